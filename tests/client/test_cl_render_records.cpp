// The render records bytecode modules hand the renderer: a refEntity_t or a
// renderView_t (with the view-extension record its flags announce) that does
// not lie whole inside the module's data image is refused by both client
// module hosts before the renderer sees it; native modules pass their own.
// The records sit at the very end of the image, where a running module's
// stack is, so each call is made as the module's trap makes it: the host's
// handler with the loaded module current.
#include <string>

#include "client/cgame_fixture.h"
#include "client/ui_fixture.h"

namespace {

int Count(const std::string &log, const std::string &line) {
    int n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
    return n;
}

// A record that starts `back` bytes before the end of the module's image.
struct recordCase_t {
    int call;       // the host's call number
    int flags;      // renderView_t flags written into the record (views only)
    int back;       // where it starts, bytes before the image's end
    bool accepted;  // reaches the renderer, or is the drop error
};

// The cases of one host, with its call numbers for entities and views.
std::vector<recordCase_t> Cases(int entityCall, int viewCall) {
    return {
        {entityCall, 0, 159, false},  {entityCall, 0, 160, true},   //
        {viewCall, 0, 111, false},    {viewCall, 0, 112, true},     //
        {viewCall, 0x10, 115, false}, {viewCall, 0x10, 116, true},  // blur strength
        {viewCall, 0x30, 151, false}, {viewCall, 0x30, 152, true},  // and the sun's values
        {viewCall, 0x30, 116, false},                               // blur strength only
        {viewCall, 0x20, 112, true},                                // sun values alone are not read
    };
}

// Runs every case through a host: load() starts its bytecode module in
// *slot, and its system-call handler takes the record's address.
template <class Load>
void ExpectRecordChecks(const std::vector<recordCase_t> &cases, vm_t *const *slot, const char *handler, Load load) {
    for (const recordCase_t &c : cases) {
        SCOPED_TRACE(testing::Message() << "call " << c.call << " flags " << c.flags << " at " << c.back << " before the end");
        load();
        vm_t *vm = *slot;
        ASSERT_NE(vm, nullptr);
        ASSERT_NE(vm->dataImage, nullptr);
        int imageSize = vm->addressMask + 1;
        int start = imageSize - c.back;
        memset(vm->dataImage + start, 0, (size_t)c.back);
        if (c.back >= 80) memcpy(vm->dataImage + start + 76, &c.flags, sizeof(int));
        const char *reached =
            c.call == CG_R_ADDREFENTITYTOSCENE || c.call == UI_R_ADDREFENTITYTOSCENE ? "AddRefEntityToScene\n" : "RenderScene\n";
        int before = Count(TH_RendererLog(), reached);
        thError_t e = TH_Catch([&] {
            intptr_t args[VM_SYSCALL_ARGS + 1] = {c.call, start};
            currentVM = vm;
            vm->systemCallHandler(args);
            currentVM = nullptr;
        });
        currentVM = nullptr;
        if (c.accepted) {
            EXPECT_FALSE(e.raised) << e.text;
            EXPECT_EQ(Count(TH_RendererLog(), reached), before + 1);
        } else {
            EXPECT_TRUE(e.raised);
            EXPECT_EQ(e.level, ERRLVL_DROP);
            std::string wanted = std::string(handler) + ": call " + std::to_string(c.call) + ": ";
            EXPECT_EQ(std::string(e.text).rfind(wanted, 0), 0u) << e.text;
            EXPECT_NE(std::string(e.text).find("leave the data image"), std::string::npos) << e.text;
            EXPECT_EQ(Count(TH_RendererLog(), reached), before);
        }
    }
}

}  // namespace

TEST_F(CgameTest, BytecodeRenderRecordsMustLieInsideTheImage) {
    ExpectRecordChecks(Cases(CG_R_ADDREFENTITYTOSCENE, CG_R_RENDERSCENE), &cgvm, "CL_CgameSystemCalls",
                       [&] { Reload(VMMODE_INTERPRETED); });
}

TEST_F(UiTest, BytecodeRenderRecordsMustLieInsideTheImage) {
    ExpectRecordChecks(Cases(UI_R_ADDREFENTITYTOSCENE, UI_R_RENDERSCENE), &uivm, "CL_UISystemCalls", [&] {
        Unload();
        Hunk_Clear();
        Start(VMMODE_COMPILED);
    });
}

TEST_F(CgameTest, NativeModulesPassTheirOwnRecords) {
    LoadModule(VMMODE_NATIVE);
    ASSERT_TRUE(m.native);
    refEntity_t entity{};
    renderView_t view{};
    view.rdflags = 0x30;  // the extension is the module's business
    int entities = Count(TH_RendererLog(), "AddRefEntityToScene\n"), views = Count(TH_RendererLog(), "RenderScene\n");
    TG_SystemCall(m, CG_R_ADDREFENTITYTOSCENE, {(intptr_t)&entity});
    TG_SystemCall(m, CG_R_RENDERSCENE, {(intptr_t)&view});
    EXPECT_EQ(Count(TH_RendererLog(), "AddRefEntityToScene\n"), entities + 1);
    EXPECT_EQ(Count(TH_RendererLog(), "RenderScene\n"), views + 1);
}
