// test_cl_screen.cpp -- the screen: what each frame draws, read from the
// test renderer's call log and the native test menu module's lines.
#include <stdlib.h>

#include "client/cgame_fixture.h"
#include "client/console_fixture.h"

// The client with its menu module started (the native test module) and the
// native test client game loaded, the renderer's log emptied.
class ScreenTest : public CgameTest {
   protected:
    void SetUp() override {
        unsetenv("YTEST_UI_FULLSCREEN");
        unsetenv("YTEST_UI_NEST");
        setenv("YTEST_CG_DRAWS", "1", 1);
        CgameTest::SetUp();
        if (HasFatalFailure()) return;
        Key_SetCatcher(0);
        TH_CaptureBegin();
        thError_t e = TH_Catch([] { CL_StartHunkUsers(qfalse); });
        TH_CaptureEnd();
        ASSERT_FALSE(e.raised) << e.text;
        ASSERT_NE(uivm, nullptr);
        LoadModule(0);
        ClearLog();
    }
    void TearDown() override {
        unsetenv("YTEST_UI_FULLSCREEN");
        unsetenv("YTEST_UI_NEST");
        unsetenv("YTEST_CG_DRAWS");
        CgameTest::TearDown();
    }

    void ClearLog() { TH_LogRendererCalls(HomeFile("renderer.log")); }
    static std::string TextAt(float y) { return TH_TextAt(y); }
    static bool Drawn(int ch, float x, float y) { return TH_Drawn(ch, x, y); }

    // One frame in the given state: what the modules printed, and the
    // error it raised, if any.
    static std::string Frame(connState_t state, thError_t *error = nullptr) {
        clc.state = state;
        std::string out;
        thError_t e{};
        out = TH_Printed([&] { e = TH_Catch([] { SCR_UpdateScreen(); }); });
        if (error) *error = e;
        else EXPECT_FALSE(e.raised) << e.text;
        return out;
    }
};

TEST_F(ScreenTest, EachConnectionStateDrawsItsFields) {
    struct {
        connState_t state;
        const char *menu;  // the menu module's lines for the frame
    } cases[] = {
        {CONN_DISCONNECTED, "ui: 6\nui: 7 1\n"},  // the main menu
        {CONN_CONNECTING, "ui: 6\nui: 5\nui: 9 0\n"},
        {CONN_CHALLENGING, "ui: 6\nui: 5\nui: 9 0\n"},
        {CONN_CONNECTED, "ui: 6\nui: 5\nui: 9 0\n"},
        // the connection screen over the client game's loading screen
        {CONN_LOADING, "ui: 6\ncgame: draw stereo 0 demo 0\nui: 5\nui: 9 1\n"},
        {CONN_PRIMED, "ui: 6\ncgame: draw stereo 0 demo 0\nui: 5\nui: 9 1\n"},
        {CONN_ACTIVE, "ui: 6\ncgame: draw stereo 0 demo 0\n"},
        {CONN_CINEMATIC, "ui: 6\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        ClearLog();
        EXPECT_EQ(Frame(c.state), c.menu);
        std::string log = TH_RendererLog();
        EXPECT_EQ(log.find("BeginFrame(0)\n"), 0u) << log;
        EXPECT_EQ(log.substr(log.size() - 9), "EndFrame\n") << log;
    }

    // with the menu catcher set it refreshes over the game
    Key_SetCatcher(KEYCATCH_UI);
    EXPECT_EQ(Frame(CONN_ACTIVE), "ui: 6\ncgame: draw stereo 0 demo 0\nui: 5\n");
    // a menu covering the screen draws alone
    setenv("YTEST_UI_FULLSCREEN", "1", 1);
    Key_SetCatcher(0);
    EXPECT_EQ(Frame(CONN_CONNECTING), "ui: 6\n");

    for (int bad : {(int)CONN_RESERVED, 10}) {
        unsetenv("YTEST_UI_FULLSCREEN");
        thError_t e{};
        Frame((connState_t)bad, &e);
        EXPECT_TRUE(e.raised && e.level == ERRLVL_FATAL) << bad;
        EXPECT_STREQ(e.text, "SCR_DrawScreenField: bad clc.state");
        SCR_AbortDraws();
    }
}

TEST_F(ScreenTest, AWideWindowGetsBlackSideBarsAroundTheMenu) {
    const char *bars = "SetColor(0, 0, 0, 1)\nStretchPic(0, 0, 1280, 720, 0, 0, 0, 0, 2)\nSetColor(null)\n";
    cls.glconfig.windowWidth = 1280;
    cls.glconfig.windowHeight = 720;
    setenv("YTEST_UI_FULLSCREEN", "1", 1);
    Frame(CONN_ACTIVE);
    EXPECT_NE(TH_RendererLog().find(bars), std::string::npos) << TH_RendererLog();

    // in the game, the menu not covering the screen: no bars
    unsetenv("YTEST_UI_FULLSCREEN");
    ClearLog();
    Frame(CONN_ACTIVE);
    EXPECT_EQ(TH_RendererLog().find("StretchPic(0, 0, 1280, 720"), std::string::npos) << TH_RendererLog();

    // a 4:3 window needs none
    cls.glconfig.windowWidth = 640;
    cls.glconfig.windowHeight = 480;
    ClearLog();
    Frame(CONN_DISCONNECTED);
    EXPECT_EQ(TH_RendererLog().find("SetColor(0, 0, 0, 1)\nStretchPic(0, 0, 640, 480, 0, 0, 0, 0, 2)"), std::string::npos) << TH_RendererLog();
}

TEST_F(ScreenTest, StereoDrawsBothEyesBeforeOneEndOfFrame) {
    Cvar_Set("r_anaglyphMode", "1");
    EXPECT_EQ(Frame(CONN_ACTIVE), "ui: 6\ncgame: draw stereo 1 demo 0\nui: 6\ncgame: draw stereo 2 demo 0\n");
    std::string log = TH_RendererLog();
    EXPECT_TRUE(TH_InOrder(log, {"BeginFrame(1)\n", "BeginFrame(2)\n", "EndFrame\n"})) << log;
    EXPECT_EQ(log.find("EndFrame"), log.rfind("EndFrame")) << log;
    Cvar_Set("r_anaglyphMode", "0");
}

TEST_F(ScreenTest, OneNestedUpdateIsAllowedAndAThirdLevelIsFatal) {
    setenv("YTEST_UI_NEST", "1", 1);  // the menu's refresh asks for one update more
    EXPECT_EQ(Frame(CONN_CONNECTING), "ui: 6\nui: 5\nui: 6\nui: 5\nui: 9 0\nui: 9 0\n");
    std::string log = TH_RendererLog();
    EXPECT_TRUE(TH_InOrder(log, {"BeginFrame(0)\n", "BeginFrame(0)\n", "EndFrame\n", "EndFrame\n"})) << log;
    // and the next frame starts at the top again
    unsetenv("YTEST_UI_NEST");
    EXPECT_EQ(Frame(CONN_CONNECTING), "ui: 6\nui: 5\nui: 9 0\n");

    setenv("YTEST_UI_NEST", "2", 1);
    thError_t e{};
    Frame(CONN_CONNECTING, &e);
    EXPECT_TRUE(e.raised && e.level == ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "SCR_UpdateScreen: recursively called");
    SCR_AbortDraws();
}

TEST_F(ScreenTest, ARecordedDemoShowsItsSizeInWholeKilobytes) {
    clc.demofile = FS_FOpenFileWrite("demos/long.dm_26");
    ASSERT_NE(clc.demofile, 0);
    std::string bytes(102399, 'x');  // one byte short of 100 KiB
    FS_Write(bytes.data(), (int)bytes.size(), clc.demofile);
    Y_strncpyz(clc.demoName, "long", sizeof(clc.demoName));
    clc.demorecording = qtrue;
    Frame(CONN_ACTIVE);
    EXPECT_EQ(TextAt(20), "RECORDINGlong:99k");  // "RECORDING long: 99k", blanks not drawn
    EXPECT_TRUE(Drawn('R', 320 - 4 * 19, 20));

    // a single-player recording shows nothing
    clc.spDemoRecording = qtrue;
    ClearLog();
    Frame(CONN_ACTIVE);
    EXPECT_EQ(TextAt(20), "");
    clc.demorecording = qfalse;
    FS_FCloseFile(clc.demofile);
    clc.demofile = 0;
}

TEST_F(ScreenTest, TheVoiceMeterShowsTheSendingLevel) {
    Cvar_Set("cl_voipSend", "1");
    clc.voipEnabled = qtrue;
    clc.voipPower = 0.35f;
    Frame(CONN_ACTIVE);
    EXPECT_EQ(TextAt(10), "VoIP:[***]");  // blanks are not drawn
    EXPECT_TRUE(Drawn('V', 320 - 4 * 18, 10));

    clc.voipPower = 4.0f;  // at most ten stars
    ClearLog();
    Frame(CONN_ACTIVE);
    EXPECT_EQ(TextAt(10), "VoIP:[**********]");

    Cvar_Set("cl_voipSend", "0");
    ClearLog();
    Frame(CONN_ACTIVE);
    EXPECT_EQ(TextAt(10), "");
}

TEST_F(ScreenTest, TheDebugGraphDrawsOneBarPerColumnFromTheNewestValue) {
    cls.glconfig.windowWidth = 4;  // four columns
    Cvar_Set("debuggraph", "1");
    for (float v : {0.0f, 0.0f, 0.0f, 5.0f, 40.0f, -3.0f}) SCR_DebugGraph(v);  // newest last
    Frame(CONN_DISCONNECTED);
    std::string log = TH_RendererLog();
    // the black band, then columns from the right: -3 wraps to 29, 40 to 8, 5, 0
    EXPECT_TRUE(TH_InOrder(log, {"SetColor(0, 0, 0, 1)\nStretchPic(0, 448, 4, 32, 0, 0, 0, 0, 2)\nSetColor(null)\n",
                                 "StretchPic(3, 451, 1, 29, 0, 0, 0, 0, 2)\n", "StretchPic(2, 472, 1, 8, 0, 0, 0, 0, 2)\n",
                                 "StretchPic(1, 475, 1, 5, 0, 0, 0, 0, 2)\n", "StretchPic(0, 480, 1, 0, 0, 0, 0, 0, 2)\n"}))
        << log;
    Cvar_Set("debuggraph", "0");
}
