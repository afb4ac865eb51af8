// The server frame in process with a clock of its own: frame lengths from
// "sv_fps" and "timescale", SV_FrameMsec, pausing, time-outs and zombies,
// and the reliable command ring's overflow.
#include "server/sv_fixture.h"

class ServerFrameTest : public ServerTest {
   protected:
    void SetUp() override {
        ServerTest::SetUp();
        StartServer();
        ASSERT_FALSE(Spawn().raised);
    }
    void Frame(int msec) {
        thError_t e = TH_Catch([&] { SV_Frame(msec); });
        ASSERT_FALSE(e.raised) << e.text;
    }
};

TEST_F(ServerFrameTest, FrameLengthFollowsSvFpsAndTimescale) {
    struct {
        const char *fps, *timescale;
        int msec;          // given to one SV_Frame
        int advance;       // game time that passed
        const char *fpsAfter, *timescaleAfter;
    } cases[] = {
        {"0", "1", 100, 100, "10", "1"},           // repaired to 10: one 100 ms frame
        {"30", "1", 99, 99, "30", "1"},            // three 33 ms frames
        {"30", "1", 32, 0, "30", "1"},             // not yet one
        {"30", "0.5", 32, 32, "30", "0.5"},        // 16 ms frames
        {"2000", "1", 3, 3, "2000", "2.000000"},   // 0 ms frames: timescale raised, 1 ms frames
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.fps) + " fps, timescale " + c.timescale);
        Cvar_Set("sv_fps", c.fps);
        Cvar_Set("timescale", c.timescale);
        sv.pendingTime = 0;
        int before = sv.time, beforeSvs = svs.time;
        Frame(c.msec);
        EXPECT_EQ(sv.time - before, c.advance);
        EXPECT_EQ(svs.time - beforeSvs, c.advance);
        EXPECT_STREQ(Cvar_VariableString("sv_fps"), c.fpsAfter);
        EXPECT_STREQ(Cvar_VariableString("timescale"), c.timescaleAfter);
    }
}

TEST_F(ServerFrameTest, FrameMsecCountsDownToTheNextFrameIgnoringTimescale) {
    Cvar_Set("sv_fps", "20");
    Cvar_Set("timescale", "0.5");
    sv.pendingTime = 0;
    EXPECT_EQ(SV_FrameMsec(), 50);
    sv.pendingTime = 30;
    EXPECT_EQ(SV_FrameMsec(), 20);
    sv.pendingTime = 60;
    EXPECT_EQ(SV_FrameMsec(), 0);
    Cvar_Set("timescale", "1");
    sv.pendingTime = 0;
    Frame(30);  // pending 30 after the frame: 0 frames of 50 ms
    EXPECT_EQ(sv.pendingTime, 30);
    EXPECT_EQ(SV_FrameMsec(), 20);
}

TEST_F(ServerFrameTest, PausedListenServerWithOneHumanRunsNoFrames) {
    FakeClient(0, CS_ACTIVE);
    Cvar_Get("cl_paused", "0", CVAR_ROM);
    Cvar_Get("sv_paused", "0", CVAR_ROM);
    Cvar_Set("cl_paused", "1");
    int before = sv.time;
    Frame(500);
    EXPECT_EQ(sv.time, before);
    EXPECT_EQ(sv.pendingTime, 0);
    EXPECT_STREQ(Cvar_VariableString("sv_paused"), "1");

    // a second human: time runs again
    FakeClient(1, CS_CONNECTED);
    Frame(100);
    EXPECT_EQ(sv.time, before + 100);
    EXPECT_STREQ(Cvar_VariableString("sv_paused"), "0");
}

TEST_F(ServerFrameTest, SilentClientIsDroppedOnTheSixthFrameAndZombiesAreFreed) {
    Cvar_Set("sv_fps", "20");
    Cvar_Set("sv_timeout", "1");
    Cvar_Set("sv_zombietime", "1");
    Cvar_Set("developer", "1");
    svClient_t *quiet = FakeClient(0, CS_CONNECTED);
    int lastPacket = quiet->lastPacketTime;
    svClient_t *bot = FakeClient(2, CS_ACTIVE);  // sends nothing and stays
    bot->netchan.remoteAddress.type = NETADR_BOT;

    // frames up to the limit, then five past it keep the client
    while (svs.time - 1000 <= lastPacket) Frame(50);
    EXPECT_EQ(quiet->state, CS_CONNECTED);
    EXPECT_EQ(quiet->timeoutCount, 1);
    for (int i = 0; i < 4; i++) Frame(50);
    EXPECT_EQ(quiet->state, CS_CONNECTED);
    TH_CaptureBegin();
    Frame(50);
    EXPECT_EQ(quiet->state, CS_FREE);  // dropped, and no zombie state after a time-out
    EXPECT_EQ(bot->state, CS_ACTIVE);
    EXPECT_NE(std::string(TH_Captured()).find("Going to CS_ZOMBIE for quiet\n"), std::string::npos) << TH_Captured();

    // a zombie absorbs packets for "sv_zombietime", then the slot is free
    svClient_t *gone = FakeClient(1, CS_ZOMBIE);
    int dropped = gone->lastPacketTime;
    TH_CaptureBegin();
    while (svs.time - 1000 <= dropped) {
        EXPECT_EQ(gone->state, CS_ZOMBIE);
        Frame(50);
    }
    EXPECT_EQ(gone->state, CS_FREE);
    EXPECT_NE(std::string(TH_Captured()).find("Going from CS_ZOMBIE to CS_FREE for client 1\n"), std::string::npos) << TH_Captured();
}

TEST_F(ServerFrameTest, SixtyFiveUnacknowledgedServerCommandsDropTheClient) {
    svClient_t *cl = FakeClient(0, CS_ACTIVE);
    for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) SV_AddServerCommand(cl, va("print \"%d\"", i));
    EXPECT_EQ(cl->state, CS_ACTIVE);
    EXPECT_EQ(cl->commandSequence, 64);

    TH_CaptureBegin();
    SV_AddServerCommand(cl, "one too many");
    std::string out = TH_Captured();
    EXPECT_EQ(cl->state, CS_ZOMBIE);
    EXPECT_NE(out.find("===== pending server commands =====\ncmd     1: print \"0\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cmd    64: print \"63\"\ncmd    65: one too many\n"), std::string::npos) << out;
    // the drop's own commands do not drop it a second time
    EXPECT_EQ(out.find("=====", out.find("=====") + 40), std::string::npos) << out;
}
