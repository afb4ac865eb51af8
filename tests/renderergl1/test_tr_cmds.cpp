// The fixed-function library's frame on a real GL context: what a frame
// runs and swaps, the draw buffer it leaves in GL, the stereo checks,
// overdraw measurement, GL errors at the frame start and the r_speeds lines.
// The queue's own tests are shared/test_tr_cmd_queue.cpp.
#include "renderergl1/gl1_fixture.h"

TEST_F(GL1Test, AFrameRunsItsCommandsAndSwaps) {
    Register();
    Frame();  // the first one also applies the new texture mode and gamma, each after a run of the queue
    int reads = libRecord.clockReads;
    int front = -1, back = -1;
    rx->BeginFrame(STEREO_CENTER);
    rx->SetColor(nullptr);
    rx->DrawStretchPic(0, 0, 640, 480, 0, 0, 1, 1, 0);
    rx->EndFrame(&front, &back);
    EXPECT_EQ(libRecord.clockReads, reads + 3);  // one run of the queue, one entry into 2-D mode
    EXPECT_EQ(front, 0);                         // no scene was rendered
    EXPECT_GE(back, 0);

    // the frame's swap is where a fullscreen change is made
    Cvar_Set("r_fullscreen", "1");
    Frame();
    EXPECT_EQ(libRecord.inRestarts, 1);
    EXPECT_NE(SDL_GetWindowFlags((SDL_Window *)libRecord.window) & SDL_WINDOW_FULLSCREEN, 0u);
    Frame();
    EXPECT_EQ(libRecord.inRestarts, 1);  // done once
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
