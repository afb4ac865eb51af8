// Cinematics drawn in shaders: a builder-map wall whose shader plays a RoQ
// clip of flat-coloured frames through the client's own cinematic code,
// rendered by the library in process on an offscreen context with the
// cinematics' clock in the test's hand.
#include "renderergl1/world_fixture.h"
#include "support/roq_writer.h"

// The client's cinematic code and renderer binding (its header's GL
// declarations do not sit beside the renderer's).
extern int (*cin_clock)(void);
int CL_ScaledMilliseconds(void);
void CIN_ResetAll(void);
void CIN_CloseAllVideos(void);
extern renderExport_t re;

namespace {

int vd_now = 100000;
int VD_Clock(void) { return vd_now; }

// The import calls of the cinematic slots, in order.
std::vector<std::string> vd_calls;
int (*vd_run)(int);
void (*vd_upload)(int);
int VD_Run(int handle) {
    vd_calls.push_back("run " + std::to_string(handle));
    return vd_run(handle);
}
void VD_Upload(int handle) {
    vd_calls.push_back("upload " + std::to_string(handle));
    vd_upload(handle);
}

// The frames' flat colours: Y, U, V of frame n.
const int kYuv[3][3] = {{200, 90, 200}, {80, 200, 60}, {120, 128, 128}};

// A 32 x 32 clip at 30 frames a second, frame n flat in colour n.
std::string VD_Clip(void) {
    rwCodebook_t book;
    for (int n = 0; n < 3; n++) {
        book.Two(n, kYuv[n][0], kYuv[n][0], kYuv[n][0], kYuv[n][0], kYuv[n][1], kYuv[n][2]);
        book.Four(n, n, n, n, n);
    }
    std::string clip = RW_Header(30) + RW_Info(32, 32) + RW_Codebook(book);
    for (int n = 0; n < 3; n++) {
        rwVq_t vq;
        for (int b = 0; b < 16; b++) vq.Code(2, {n});
        clip += RW_Vq(vq);
    }
    return clip;
}

}  // namespace

class GL1VideoTest : public GL1OffscreenWorldTest {
   protected:
    void Prepare(void) override {
        const char *scripts =
            "textures/v/video\n{\n\t{\n\t\tvideoMap clip.roq\n\t}\n}\n"
            "textures/v/missing\n{\n\t{\n\t\tvideoMap none.roq\n\t}\n}\n";
        TH_WriteFile(home.path, BASEGAME "/scripts/video.shader", scripts, strlen(scripts));
        const std::string clip = VD_Clip();
        TH_WriteFile(home.path, BASEGAME "/video/clip.roq", clip.data(), clip.size());
        CIN_ResetAll();
        vd_now = 100000;
        cin_clock = VD_Clock;
    }
    void SetUp() override {
        GL1OffscreenWorldTest::SetUp();
        if (!rx) return;
        re = *rx;  // the client's cinematics upload through its renderer
        vd_run = ri.CIN_RunCinematic, ri.CIN_RunCinematic = VD_Run;
        vd_upload = ri.CIN_UploadCinematic, ri.CIN_UploadCinematic = VD_Upload;
    }
    void TearDown() override {
        TH_Catch([] { CIN_CloseAllVideos(); });
        CIN_ResetAll();
        cin_clock = CL_ScaledMilliseconds;
        GL1OffscreenWorldTest::TearDown();
        memset(&re, 0, sizeof(re));
    }
    // The map: one wall facing the eye at the origin, with the video shader.
    void LoadMap(void) {
        MapBuilder mb;
        const int video = mb.AddShader("textures/v/video", 0, 1);
        mb.AddRegion({-512, -512, -512}, {512, 512, 512}, 0, 0);
        mb.AddBox({-512, -512, -512}, {512, 512, -500});
        mb.AddFace({GW_Vert(128, -64, -64), GW_Vert(128, 64, -64), GW_Vert(128, 64, 64), GW_Vert(128, -64, 64)}, {},
                   video);
        MB_WriteToGame(home.path, "v", mb.Build());
        thError_t e = TH_Catch([&] { TH_Printed([&] { rx->LoadWorld("maps/v.bsp"); }); });
        ASSERT_FALSE(e.raised) << e.text;
    }
    // A frame at clock time t, looking at the wall; the RGB at its centre.
    std::array<int, 3> FrameAt(int t) {
        vd_now = t;
        renderView_t view{};
        view.width = 640, view.height = 480;
        view.fov_x = 90, view.fov_y = 73.74f;
        view.time = t;
        VectorSet(view.viewaxis[0], 1, 0, 0);
        VectorSet(view.viewaxis[1], 0, 1, 0);
        VectorSet(view.viewaxis[2], 0, 0, 1);
        return Centre(view);
    }
};

TEST_F(GL1VideoTest, AWallShowsTheClipsFrameOfTheMoment) {
    LoadMap();
    renderShader_t *sh = R_GetShaderByHandle(rx->RegisterShader("textures/v/video"));
    ASSERT_TRUE(sh->stages[0] && sh->stages[0]->bundle[0].isVideoMap);
    const int handle = sh->stages[0]->bundle[0].videoMapHandle;
    EXPECT_GE(handle, 0);

    // the first run reads the clip's geometry and starts its clock; frame n
    // is shown once n + 1 frames are due
    const int start = 100050;
    FrameAt(start);
    for (int n = 0; n < 3; n++) {
        vd_calls.clear();
        const std::array<int, 3> rgb = FrameAt(start + 34 * (n + 1));
        uint8_t want[4];
        RW_YuvToRgba(kYuv[n][0], kYuv[n][1], kYuv[n][2], want);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(rgb[k], want[k], 3) << "frame " << n << " channel " << k;
        // each drawn frame runs the clip, then uploads it
        ASSERT_GE(vd_calls.size(), 2u);
        EXPECT_EQ(vd_calls[0], "run " + std::to_string(handle));
        EXPECT_EQ(vd_calls[1], "upload " + std::to_string(handle));
    }
}

TEST_F(GL1VideoTest, AMissingClipIsWarnedAndItsStageDropped) {
    std::string out;
    qhandle_t h = 0;
    TH_Catch([&] { out = TH_Printed([&] { h = rx->RegisterShader("textures/v/missing"); }); });
    EXPECT_NE(out.find("WARNING: could not load 'none.roq' for 'videoMap' keyword in shader 'textures/v/missing'"),
              std::string::npos)
        << out;
    renderShader_t *sh = R_GetShaderByHandle(h);
    EXPECT_FALSE(sh->stages[0] && sh->stages[0]->active && sh->stages[0]->bundle[0].isVideoMap);
}
