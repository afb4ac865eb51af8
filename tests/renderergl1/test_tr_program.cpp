// The real fixed-function renderer library as the client's renderer on SDL's
// offscreen driver: the client program opens its window, runs frames,
// restarts the video, takes a screenshot and quits cleanly; and the client's
// binding in process.
#include "client/client_fixture.h"
#include "client/client_program_fixture.h"

class GL1ProgramTest : public ClientProgramTest {
   protected:
    void SetUp() override {
        ClientProgramTest::SetUp();
        ASSERT_TRUE(TH_InstallClient(base.path, "test"));
        ASSERT_TRUE(TH_InstallRenderer(base.path, TH_RENDERER_OPENGL1, "opengl1"));
        TH_UseOffscreenSdl();
    }
    static int Count(const std::string &text, const std::string &part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
        return n;
    }
};

TEST_F(GL1ProgramTest, RunsFramesAndQuits) {
    // r_speeds 3 prints one line at the end of every frame
    thProcess_t p = Run({"+set", "r_fullscreen", "0", "+set", "r_speeds", "3", "+wait", "20", "+quit"});
    std::string all = p.out + p.err;
    EXPECT_EQ(p.exitCode, 0) << all;
    EXPECT_TRUE(TH_InOrder(all, {"----- Initializing Renderer ----\n", "----- R_Init -----\n", "SDL using driver \"offscreen\"\n",
                                 "...setting mode 3: 640 480\n", "MODE: 3, 640 x 480 windowed hz:N/A\n",
                                 "----- finished R_Init -----\n", "viewcluster: -1\n", "RE_Shutdown( 1 )\n"}))
        << all;
    EXPECT_GE(Count(all, "viewcluster: -1\n"), 10) << all;
}

TEST_F(GL1ProgramTest, VideoRestartOpensANewWindow) {
    thProcess_t p = Run({"+set", "r_fullscreen", "0", "+wait", "5", "+r_mode", "4", "+vid_restart", "+wait", "5", "+quit"});
    std::string all = p.out + p.err;
    EXPECT_EQ(p.exitCode, 0) << all;
    EXPECT_TRUE(TH_InOrder(all, {"...setting mode 3: 640 480\n", "RE_Shutdown( 1 )\n", "----- Initializing Renderer ----\n",
                                 "...setting mode 4: 800 600\n", "----- finished R_Init -----\n", "RE_Shutdown( 1 )\n"}))
        << all;
}

TEST_F(GL1ProgramTest, TheClientTakesAScreenshotAndQuits) {
    thProcess_t p = Run({"+set", "r_fullscreen", "0", "+wait", "3", "+screenshot", "+wait", "3", "+quit"});
    std::string all = p.out + p.err;
    EXPECT_EQ(p.exitCode, 0) << all;
    EXPECT_NE(all.find("Wrote screenshots/shot0000.tga\n"), std::string::npos) << all;
    EXPECT_EQ(TH_ReadFile(std::string(home.path) + "/" BASEGAME "/screenshots/shot0000.tga").size(), 18u + 640 * 480 * 3);
}

// Through the client's own binding in process: the registration fills the
// client's copy of glConfig_t, and a video restart reloads the library and
// opens a window in the new mode.
class GL1ClientTest : public ClientTest {
   protected:
    void SetUp() override {
        ClientTest::SetUp();
        ASSERT_TRUE(TH_InstallRenderer(base.path, TH_RENDERER_OPENGL1, "opengl1"));
        TH_UseOffscreenSdl();
        Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE);
        Cvar_Set("r_fullscreen", "0");
    }
};

TEST_F(GL1ClientTest, TheClientBindsTheLibraryAndRestartsIt) {
    StartClient();
    thError_t e = TH_Catch([] { CL_StartHunkUsers(qfalse); });
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_TRUE(cls.rendererStarted);
    EXPECT_EQ(cls.glconfig.windowWidth, 640);
    EXPECT_EQ(cls.glconfig.stencilBitCount, 8);
    EXPECT_NE(std::string(cls.glconfig.versionText), "");
    EXPECT_EQ(g_console_field_width, 640 / SMALLCHAR_WIDTH - 2);

    Cvar_Set("r_mode", "4");
    std::string out = Printed([] {
        thError_t err = TH_Catch([] { Cmd_ExecuteString("vid_restart"); });
        EXPECT_FALSE(err.raised) << err.text;
    });
    EXPECT_TRUE(TH_InOrder(out, {"RE_Shutdown( 1 )\n", "----- Initializing Renderer ----\n", "...setting mode 4: 800 600\n"}))
        << out;
    EXPECT_EQ(cls.glconfig.windowWidth, 800);
    EXPECT_EQ(cls.glconfig.windowHeight, 600);
}
