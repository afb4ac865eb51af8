// The render command queue and the frame on a real GL context: what a frame
// runs and swaps, the draw buffer and the anaglyph colour masks it leaves in
// GL, the stereo checks, a full queue, the discarded back end, overdraw
// measurement, GL errors at the frame start and the r_speeds lines.
#include "renderergl1/gl1_fixture.h"

TEST_F(GL1Test, FrameEntryPointsWaitForARegistration) {
    rx = GetRefAPI(REF_API_VERSION);
    ASSERT_NE(rx, nullptr);
    auto frame = [this] {
        float red[4] = {1, 0, 0, 1};
        rx->BeginFrame(STEREO_LEFT);  // would be fatal if it ran
        rx->SetColor(red);
        rx->DrawStretchPic(0, 0, 10, 10, 0, 0, 1, 1, 0);
        rx->TakeVideoFrame(8, 8, nullptr, nullptr, qfalse);
        rx->EndFrame(nullptr, nullptr);
    };
    thError_t e = Caught(frame);
    EXPECT_FALSE(e.raised) << e.text;
    Register();
    rx->Shutdown(qfalse);  // a map change: not registered until the next start
    int reads = gl1Record.clockReads;
    e = Caught(frame);
    EXPECT_FALSE(e.raised) << e.text;
    EXPECT_EQ(gl1Record.clockReads, reads);
}

TEST_F(GL1Test, AFrameRunsItsCommandsAndSwaps) {
    Register();
    Frame();  // the first one also applies the new texture mode and gamma, each after a run of the queue
    int reads = gl1Record.clockReads;
    int front = -1, back = -1;
    rx->BeginFrame(STEREO_CENTER);
    rx->SetColor(nullptr);
    rx->DrawStretchPic(0, 0, 640, 480, 0, 0, 1, 1, 0);
    rx->EndFrame(&front, &back);
    EXPECT_EQ(gl1Record.clockReads, reads + 3);  // one run of the queue, one entry into 2-D mode
    EXPECT_EQ(front, 0);                         // no scene was rendered
    EXPECT_GE(back, 0);

    // the frame's swap is where a fullscreen change is made
    Cvar_Set("r_fullscreen", "1");
    Frame();
    EXPECT_EQ(gl1Record.inRestarts, 1);
    EXPECT_NE(SDL_GetWindowFlags((SDL_Window *)gl1Record.window) & SDL_WINDOW_FULLSCREEN, 0u);
    Frame();
    EXPECT_EQ(gl1Record.inRestarts, 1);  // done once
}

TEST_F(GL1Test, TheDrawBufferFollowsTheSetting) {
    struct {
        const char *setting;
        GLint buffer;
    } cases[] = {{"GL_BACK", GL_BACK}, {"gl_front", GL_FRONT}, {"GL_FRONT", GL_FRONT}, {"front", GL_BACK}};
    Register();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        Cvar_Set("r_drawBuffer", c.setting);
        Frame();
        EXPECT_EQ(GLInteger(GL_DRAW_BUFFER), c.buffer);
    }
}

TEST_F(GL1Test, AnaglyphFramesMaskTheColours) {
    // writes of red, green, blue and alpha for the left and the right eye
    struct {
        const char *mode, *left, *right;
    } cases[] = {
        {"1", "1001", "0111"}, {"2", "1001", "0011"}, {"3", "1001", "0101"}, {"4", "0101", "1011"},
        {"5", "0111", "1001"}, {"6", "0011", "1001"}, {"7", "0101", "1001"}, {"8", "1011", "0101"},
        {"9", "0111", "1001"}, {"-1", "1001", "0111"},
    };
    Register();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        Cvar_Set("r_anaglyphMode", c.mode);
        Frame(STEREO_LEFT);
        EXPECT_EQ(GLWriteMask(), c.left);
        Frame(STEREO_RIGHT);
        EXPECT_EQ(GLWriteMask(), c.right);
    }
    // back to plain frames: every colour is written again
    Cvar_Set("r_anaglyphMode", "0");
    Frame();
    EXPECT_EQ(GLWriteMask(), "1111");
}

TEST_F(GL1Test, StereoFramesMustMatchTheContext) {
    Register();
    struct {
        const char *anaglyph;
        stereoFrame_t frame;
        const char *error;
    } cases[] = {
        {"0", STEREO_LEFT, "RE_BeginFrame: Stereo is disabled, but stereoFrame was 1"},
        {"0", STEREO_RIGHT, "RE_BeginFrame: Stereo is disabled, but stereoFrame was 2"},
        {"1", STEREO_CENTER, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        Cvar_Set("r_anaglyphMode", c.anaglyph);
        thError_t e = Caught([this, &c] { rx->BeginFrame(c.frame); });
        EXPECT_TRUE(e.raised);
        EXPECT_EQ(e.level, ERRLVL_FATAL);
        EXPECT_STREQ(e.text, c.error);
        rx->EndFrame(nullptr, nullptr);  // the queue is still usable
    }
}

TEST_F(GL1Test, AFullQueueDropsTheRestButStillSwaps) {
    Register();
    Frame();
    Cvar_Set("r_anaglyphMode", "1");
    Cvar_Set("r_fullscreen", "1");  // made at the swap: shows that it ran
    int reads = gl1Record.clockReads;
    rx->BeginFrame(STEREO_LEFT);    // a draw buffer and a colour mask first
    for (int i = 0; i < 20000; i++) rx->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);  // far more than 256 KiB
    rx->SetColor(nullptr);
    rx->EndFrame(nullptr, nullptr);
    EXPECT_EQ(gl1Record.clockReads, reads + 3);  // one run of the queue, one entry into 2-D mode
    EXPECT_EQ(GLWriteMask(), "1001");            // the earlier commands ran
    EXPECT_EQ(gl1Record.inRestarts, 1);
    // and the next frame starts with an empty queue
    Cvar_Set("r_anaglyphMode", "0");
    Frame();
    EXPECT_EQ(GLWriteMask(), "1111");
    EXPECT_EQ(gl1Record.clockReads, reads + 5);
}

TEST_F(GL1Test, SkippingTheBackEndDiscardsEveryCommand) {
    Register();
    Frame();
    Cvar_Set("r_skipBackEnd", "1");
    Cvar_Set("r_fullscreen", "1");
    int reads = gl1Record.clockReads;
    Frame();
    EXPECT_EQ(gl1Record.clockReads, reads);
    EXPECT_EQ(gl1Record.inRestarts, 0);  // not even swapped
    Cvar_Set("r_skipBackEnd", "0");
    Frame();
    EXPECT_EQ(gl1Record.clockReads, reads + 2);
    EXPECT_EQ(gl1Record.inRestarts, 1);
}

TEST_F(GL1Test, OverdrawMeasurementUsesTheStencilBuffer) {
    Register();
    ASSERT_GE(config.stencilBitCount, 4);
    Cvar_Set("r_measureOverdraw", "1");
    Frame();
    EXPECT_TRUE(GLEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(GLInteger(GL_STENCIL_PASS_DEPTH_PASS), GL_INCR);
    Cvar_Set("r_measureOverdraw", "0");
    Frame();
    EXPECT_FALSE(GLEnabled(GL_STENCIL_TEST));

    // stencil shadows need the stencil buffer themselves
    Cvar_Set("cg_shadows", "2");
    Cvar_Set("r_measureOverdraw", "1");
    std::string out = Frame() + Frame();
    EXPECT_EQ(out, "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
    EXPECT_STREQ(Cvar_VariableString("r_measureOverdraw"), "0");
    EXPECT_FALSE(GLEnabled(GL_STENCIL_TEST));
    rx->Shutdown(qtrue);

    // and without stencil bits there is nothing to count with
    Cvar_Set("cg_shadows", "1");
    Cvar_Set("r_stencilbits", "0");
    Register();
    if (config.stencilBitCount >= 4) GTEST_SKIP() << "the driver gave stencil bits anyway";
    Cvar_Set("r_measureOverdraw", "1");
    out = Frame() + Frame();
    EXPECT_EQ(out, "Warning: not enough stencil bits to measure overdraw: " + std::to_string(config.stencilBitCount) + "\n");
    EXPECT_STREQ(Cvar_VariableString("r_measureOverdraw"), "0");
}

TEST_F(GL1Test, GLErrorsAtTheFrameStartAreFatalOnlyWhenChecked) {
    Register();
    auto glEnable = (void(APIENTRY *)(GLenum))SDL_GL_GetProcAddress("glEnable");
    glEnable(0x1234);  // GL_INVALID_ENUM
    thError_t e = Caught([this] { Frame(); });
    EXPECT_FALSE(e.raised) << e.text;  // ignored by default

    Cvar_Set("r_ignoreGLErrors", "0");
    glEnable(0x1234);
    e = Caught([this] { rx->BeginFrame(STEREO_CENTER); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "RE_BeginFrame() - glGetError() failed (0x500)!");
}

TEST_F(GL1Test, SpeedsPrintTheCountersOfTheFrame) {
    struct {
        const char *speeds, *printed;
    } cases[] = {
        {"1", "0/0 shaders/surfs 0 leafs 0 verts 0/0 tris 0.00 mtex 0.00 dc\n"},
        {"2", "(patch) 0 sin 0 sclip  0 sout 0 bin 0 bclip 0 bout\n(md3) 0 sin 0 sclip  0 sout 0 bin 0 bclip 0 bout\n"},
        {"3", "viewcluster: -1\n"},
        {"4", ""},  // only when dynamic lights were drawn
        {"5", "zFar: 0\n"},
        {"6", "flare adds:0 tests:0 renders:0\n"},
        {"7", ""},
    };
    Register();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speeds);
        Cvar_Set("r_speeds", c.speeds);
        EXPECT_EQ(Frame(), c.printed);
    }
}
