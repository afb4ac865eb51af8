// A bytecode client-game module's render views reaching the GLSL library
// through the client's bridge: the library's static code takes the test
// renderer's place on the offscreen context, so that what a scene read of
// the view and of the extension record behind it can be seen. A view whose
// extension record would run past the module's image is refused before the
// library sees it; the same view further in renders with its blur and sun.
// (first: the library's header asks for the GL prototypes)
#include "renderergl2/tr_local.h"

#include "client/cgame_fixture.h"
#include "renderergl1/scene_records.h"

extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

class GL2BridgeTest : public CgameTest {
   protected:
    renderImport_t imp{};
    void SetUp() override {
        CgameTest::SetUp();
        if (HasFatalFailure()) return;
        CL_ShutdownRef();  // the test renderer out, the library in
        TH_UseOffscreenSdl();
        Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE);
        Cvar_Set("r_fullscreen", "0");
        Cmd_ExecuteString("set r_mode 3");
        CL_FillRefImport(&imp);
        re = *::GetRefAPI(REF_API_VERSION, &imp);
        TH_CaptureBegin();
        thError_t e = TH_Catch([] { re.BeginRegistration(&cls.glconfig); });
        TH_CaptureEnd();
        ASSERT_FALSE(e.raised) << e.text;
        LoadModule(VMMODE_INTERPRETED);
    }
    // The module renders the view it holds `back` bytes before its image's end.
    thError_t RenderAt(int back, int flags, const viewExtension_t &extension) {
        vm_t *vm = cgvm;
        const int start = vm->addressMask + 1 - back;
        renderView_t view = SC_View(0, 0, 64, 64);
        view.rdflags |= flags;
        memset(vm->dataImage + start, 0, (size_t)back);
        memcpy(vm->dataImage + start, &view, sizeof(view));
        const size_t tail = std::min((size_t)back - sizeof(view), sizeof(extension));
        memcpy(vm->dataImage + start + sizeof(view), &extension, tail);
        return TH_Catch([&] {
            intptr_t args[VM_SYSCALL_ARGS + 1] = {CG_R_RENDERSCENE, start};
            currentVM = vm;
            vm->systemCallHandler(args);
            currentVM = nullptr;
        });
    }
};

TEST_F(GL2BridgeTest, AViewExtensionMustLieInsideTheModule) {
    const viewExtension_t extension = {0.5f, {0, 0, 1}, {1, 0.5f, 0.25f}, {0.1f, 0.2f, 0.3f}};
    const int scenes = tr.sceneCount;

    // the blur strength fits, the sun's values do not
    thError_t e = RenderAt((int)sizeof(renderView_t) + 4, 0x30, extension);
    currentVM = nullptr;
    EXPECT_TRUE(e.raised);
    EXPECT_NE(std::string(e.text).find("leave the data image"), std::string::npos) << e.text;
    EXPECT_EQ(tr.sceneCount, scenes);  // the library never saw it
    Reload(VMMODE_INTERPRETED);

    // the same view further in
    tr.refdef.blurFactor = -1;
    e = RenderAt(512, 0x30, extension);
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_EQ(tr.sceneCount, scenes + 1);
    EXPECT_EQ(tr.refdef.blurFactor, 0.5f);
    EXPECT_EQ(tr.refdef.sunDir[2], 1);
    EXPECT_EQ(tr.refdef.sunLight[1], 0.5f);
    EXPECT_EQ(tr.refdef.sunAmbient[2], 0.3f);

    // blur alone right at the end is enough
    e = RenderAt((int)sizeof(renderView_t) + 4, 0x10, extension);
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_EQ(tr.sceneCount, scenes + 2);
    EXPECT_EQ(tr.refdef.blurFactor, 0.5f);
}
