// The frame-rate limiter and game-time scaling, driven with a fake clock.
#include "support/harness.h"

class FrameTest : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        Cvar_Set2("dedicated", "0", qtrue);
    }
};

TEST_F(FrameTest, LimiterCarriesLatenessAsBias) {
    Cvar_Set("com_maxfps", "85");
    int bias = 0;
    // a 30 ms frame against 11 ms: bias 11, no wait next time
    EXPECT_EQ(Com_FrameMinMsec(30, 0, &bias), 0);
    EXPECT_EQ(bias, 11);
    // then a 2 ms frame: bias 2, a wait of 9 ms
    EXPECT_EQ(Com_FrameMinMsec(32, 30, &bias), 9);
    EXPECT_EQ(bias, 2);
    // frames shorter than the minimum make the bias negative and the wait longer
    EXPECT_EQ(Com_FrameMinMsec(33, 32, &bias), 19);
    EXPECT_EQ(bias, -8);
}

TEST_F(FrameTest, FpsRules) {
    struct {
        const char *maxfps, *unfocusedFps, *minimizedFps;
        int unfocused, minimized;
        int minMsec;  // with a frame that took exactly minMsec, bias stays 0
    } cases[] = {
        {"85", "0", "0", 0, 0, 11},
        {"0", "0", "0", 0, 0, 1},
        {"-5", "0", "0", 0, 0, 1},
        {"125", "20", "0", 1, 0, 50},
        {"125", "20", "10", 1, 1, 100},
        {"125", "0", "10", 0, 1, 100},
        {"125", "0", "0", 1, 1, 8},
    };
    for (auto &c : cases) {
        Cvar_Set("com_maxfps", c.maxfps);
        Cvar_Set("com_maxfpsUnfocused", c.unfocusedFps);
        Cvar_Set("com_maxfpsMinimized", c.minimizedFps);
        Cvar_Set2("com_unfocused", c.unfocused ? "1" : "0", qtrue);
        Cvar_Set2("com_minimized", c.minimized ? "1" : "0", qtrue);
        int bias = 0;
        EXPECT_EQ(Com_FrameMinMsec(c.minMsec, 0, &bias), c.minMsec) << c.maxfps;
        EXPECT_EQ(bias, 0);
    }
    Cvar_Set2("timedemo", "1", qtrue);
    int bias = 0;
    EXPECT_EQ(Com_FrameMinMsec(500, 0, &bias), 1);
}

TEST_F(FrameTest, ModifyMsecScalesAndClamps) {
    struct {
        const char *timescale, *fixedtime, *cameraMode, *dedicated, *svRunning;
        int in, out;
    } cases[] = {
        {"1", "0", "0", "0", "0", 16, 16},
        {"0.5", "0", "0", "0", "0", 1, 1},     // 0 scaled, raised to 1
        {"2", "0", "0", "0", "0", 10, 20},
        {"0", "0", "1", "0", "0", 16, 0},      // camera mode with timescale 0
        {"0", "0", "0", "0", "0", 16, 16},
        {"1", "7", "0", "0", "0", 100, 7},     // fixed time wins
        {"1", "0", "0", "0", "1", 1000, 200},  // listen server hitch
        {"1", "0", "0", "0", "0", 9000, 5000}, // remote client
        {"1", "0", "0", "1", "1", 9000, 5000}, // dedicated
    };
    for (auto &c : cases) {
        Cvar_Set2("timescale", c.timescale, qtrue);
        Cvar_Set2("fixedtime", c.fixedtime, qtrue);
        Cvar_Set2("com_cameraMode", c.cameraMode, qtrue);
        Cvar_Set2("dedicated", c.dedicated, qtrue);
        Cvar_Set2("sv_running", c.svRunning, qtrue);
        EXPECT_EQ(Com_ModifyMsec(c.in), c.out) << "timescale " << c.timescale << " in " << c.in;
    }
}

TEST_F(FrameTest, DedicatedHitchWarning) {
    Cvar_Set2("dedicated", "1", qtrue);
    Cvar_Set2("sv_running", "1", qtrue);
    TH_CaptureBegin();
    EXPECT_EQ(Com_ModifyMsec(600), 600);
    EXPECT_NE(strstr(TH_Captured(), "Hitch warning: 600 msec frame time"), nullptr);
}

TEST(CommandLineTest, SplitsAtPlusOutsideQuotes) {
    TH_StartCore();
    char line[MAX_STRING_CHARS];
    const char *argv[] = {"prog", "+set", "fs_game", "x", "+map", "dm1"};
    Com_JoinArgs(line, sizeof(line), 6, (char **)argv);
    Com_ParseCommandLine(line);
    ASSERT_EQ(Com_NumConsoleLines(), 3);
    EXPECT_STREQ(Com_ConsoleLine(0), "");
    EXPECT_STREQ(Com_ConsoleLine(1), "set fs_game x ");
    EXPECT_STREQ(Com_ConsoleLine(2), "map dm1 ");

    // a "+" inside a quoted argument starts no line
    const char *argv2[] = {"prog", "+echo", "a +b", "+quit"};
    Com_JoinArgs(line, sizeof(line), 4, (char **)argv2);
    Com_ParseCommandLine(line);
    ASSERT_EQ(Com_NumConsoleLines(), 3);
    EXPECT_STREQ(Com_ConsoleLine(1), "echo \"a +b\" ");

    // 32 slots: the 32nd "+" stays inside line 31
    std::string many;
    for (int i = 0; i < 33; i++) many += "+c" + std::to_string(i);
    Y_strncpyz(line, many.c_str(), sizeof(line));
    Com_ParseCommandLine(line);
    ASSERT_EQ(Com_NumConsoleLines(), MAX_CONSOLE_LINES);
    EXPECT_STREQ(Com_ConsoleLine(31), "c30+c31+c32");
    TH_StopCore();
}

TEST(CommandLineTest, StartupPassesAndSafeMode) {
    TH_StartCore();
    char line[MAX_STRING_CHARS];
    Y_strncpyz(line, "+set alpha 1 2 +SET beta 3 +seta gamma 4 +safe +echo hi", sizeof(line));
    Com_ParseCommandLine(line);
    Com_StartupVariable(nullptr);
    EXPECT_STREQ(Cvar_VariableString("alpha"), "1 2");
    EXPECT_EQ((unsigned)Cvar_Flags("beta"), CVAR_NONEXISTENT);  // "SET" is not applied early
    EXPECT_EQ((unsigned)Cvar_Flags("gamma"), CVAR_NONEXISTENT);
    EXPECT_TRUE(Cvar_Flags("alpha") & CVAR_USER_CREATED);
    EXPECT_TRUE(Com_SafeMode());
    EXPECT_FALSE(Com_SafeMode());  // the line was emptied
    Com_StartupVariable("alpha");
    EXPECT_TRUE(Com_AddStartupCommands());
    // queued: "seta gamma 4" and "echo hi"; "SET beta" is neither applied nor queued
    TH_CaptureBegin();
    Cbuf_Execute();
    EXPECT_STREQ(Cvar_VariableString("gamma"), "4");
    EXPECT_EQ((unsigned)Cvar_Flags("beta"), CVAR_NONEXISTENT);
    EXPECT_NE(strstr(TH_Captured(), "hi"), nullptr);
    TH_StopCore();
}
