// Demos: a real session with the dedicated program recorded and played back
// in both dialects, and in process the file lookup, damaged records, the
// time-demo statistics and the names that must stay in the game folder.
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "client/client_fixture.h"
#include "client/client_server_fixture.h"

// The server times of the snapshots the test client game reported.
static std::vector<int> SnapshotTimes(const std::string &out) {
    std::vector<int> times;
    size_t pos = 0;
    while ((pos = out.find("cgame: snapshot ", pos)) != std::string::npos) {
        int n, time;
        if (sscanf(out.c_str() + pos, "cgame: snapshot %d time %d", &n, &time) == 2) times.push_back(time);
        pos++;
    }
    return times;
}

struct demoRecord_t {
    int sequence, length;
};

// The records of a demo file, its end marker included.
static std::vector<demoRecord_t> DemoRecords(const std::string &path) {
    std::string bytes = TH_ReadFile(path);
    std::vector<demoRecord_t> out;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        demoRecord_t r;
        memcpy(&r.sequence, bytes.data() + at, 4);
        memcpy(&r.length, bytes.data() + at + 4, 4);
        out.push_back(r);
        at += 8;
        if (r.length < 0) break;
        at += r.length;
    }
    return out;
}

class DemoProgramTest : public ClientServerTest {
   protected:
    // Records a short session with the dedicated program in the dialect;
    // what the client printed.
    std::string RecordSession(const char *protocol) {
        EXPECT_TRUE(StartServer({"+set", "vm_game", "0", "+set", "sv_pure", "0", "+set", "com_protocol", protocol, "+map", "sample"}))
            << p.out << p.err;
        thProcess_t live;
        EXPECT_TRUE(StartClient(&live, {"+set", "activeAction", "record; wait 40; stoprecord; quit", "+connect", ServerAddress()}));
        std::string recorded = TH_CleanExit(&live);
        TC_QuitServer(&p);
        return recorded;
    }
};

TEST_F(DemoProgramTest, RecordsASessionAndPlaysItBackInBothDialects) {
    for (const char *protocol : {"26", "24"}) {
        SCOPED_TRACE(protocol);
        const std::string ext = !strcmp(protocol, "26") ? ".dm_26" : ".vtdemo";
        for (int i = 0; i < 4; i++) TH_WriteFile(clientHome.path, (BASEGAME "/demos/demo000" + std::to_string(i) + ext).c_str(), "x", 1);

        std::string recorded = RecordSession(protocol);
        EXPECT_TRUE(TH_InOrder(recorded, {("recording to demos/demo0004" + ext + ".\n").c_str(), "Stopped demo.\n"})) << recorded;

        // a gamestate record, the packets from the first full snapshot on,
        // and the end marker
        std::vector<demoRecord_t> records = DemoRecords(ClientFile("demos/demo0004" + ext));
        ASSERT_GE(records.size(), 4u);
        EXPECT_GT(records[0].length, 0);
        EXPECT_GT(records[1].sequence, records[0].sequence);
        EXPECT_EQ(records.back().sequence, -1);
        EXPECT_EQ(records.back().length, -1);

        thProcess_t replay;
        ASSERT_TRUE(StartClient(&replay, {"+set", "nextdemo", "quit", "+demo", "demo0004"}));
        std::string played = TH_CleanExit(&replay);
        EXPECT_NE(played.find("Demo file: demos/demo0004" + ext + "\n"), std::string::npos) << played;
        // nothing in the demo before a full snapshot to delta from
        EXPECT_EQ(played.find("Delta from invalid frame"), std::string::npos) << played;

        std::vector<int> liveTimes = SnapshotTimes(recorded), playedTimes = SnapshotTimes(played);
        ASSERT_FALSE(liveTimes.empty()) << recorded;
        std::set<int> seen(liveTimes.begin(), liveTimes.end());
        // the live client records every packet it parses, but may quit before
        // its client game reads the last snapshots: those play back only
        const int lastLive = *seen.rbegin();
        int compared = 0;
        for (int t : playedTimes) {
            if (t > lastLive) continue;
            compared++;
            EXPECT_TRUE(seen.count(t)) << "server time " << t << " was not in the live session";
        }
        ASSERT_GE(compared, 2) << played;
    }
}

// The playback captured into an AVI file: one video frame a client frame
// from the renderer, finished when the demo ends.
TEST_F(DemoProgramTest, CapturesThePlaybackIntoAnAviFile) {
    RecordSession("26");
    ASSERT_GE(DemoRecords(ClientFile("demos/demo0000.dm_26")).size(), 4u);

    thProcess_t replay;
    ASSERT_TRUE(StartClient(&replay, {"+set", "nextdemo", "quit", "+set", "cl_aviMotionJpeg", "0", "+demo", "demo0000", "+video", "clip"}));
    std::string played = TH_CleanExit(&replay);
    int frames = 0, audioChunks = 0;
    size_t at = played.find("Wrote ");
    ASSERT_NE(at, std::string::npos) << played;
    ASSERT_EQ(sscanf(played.c_str() + at, "Wrote %d:%d frames to videos/clip.avi", &frames, &audioChunks), 2) << played;
    EXPECT_GE(frames, 2) << played;
    EXPECT_GE(audioChunks, 1) << played;

    // as many frames as chunks in the file; each a raw 640x480 picture
    std::string avi = TH_ReadFile(ClientFile("videos/clip.avi"));
    ASSERT_GT(avi.size(), 224u);
    EXPECT_EQ(avi.compare(0, 4, "RIFF"), 0);
    uint32_t riff, avihFrames;
    memcpy(&riff, avi.data() + 4, 4);
    memcpy(&avihFrames, avi.data() + 48, 4);
    EXPECT_EQ(riff, avi.size() - 8);
    EXPECT_EQ(avihFrames, (uint32_t)frames);
    size_t chunks = 0, pos = 0;
    const std::string frameHeader = std::string("00dc") + std::string("\x00\x10\x0e\x00", 4);  // 921,600 bytes
    while ((pos = avi.find(frameHeader, pos)) != std::string::npos) chunks++, pos += 8;
    EXPECT_EQ(chunks, (size_t)frames);
    struct stat st;
    EXPECT_NE(stat(ClientFile("videos/clip.avi.index.dat").c_str(), &st), 0);
}

// A demo whose server command numbers jump far past the command ring (the
// outside review's input after its first byte, which chose the harness's
// path): the playback ends with the drop error the live
// path raises instead of the client game asking for every number up to it.
TEST_F(DemoProgramTest, ACommandNumberJumpingPastTheRingEndsThePlayback) {
    static const char jump[] =
        "\x0a\x00\x00\x00\x75\x00\x00\x00\xaa\xc8\xad\xb2\xf5\x58\xde\x05\xf6\x23\x9e\xa5\xc7\x98\x28\x30"
        "\x86\x6c\xde\xb1\x03\xc7\x1e\xf1\x14\x32\xf0\x3c\x82\x1d\xff\xff\xff\xff\x88\x09\x93\xbd\x3d\x96"
        "\x77\x81\xbd\x07\x3b\xba\x80\x1d\xa1\x5c\x3a\x76\x39\xec\xe9\x74\x3a\x96\x77\x81\x5d\x08\x3c\x82"
        "\x1d\x3b\x1d\xcb\xbb\xc0\xbe\x98\x45\x29\x64\x79\x34\x9b\x9d\x7d\x3c\x8b\x79\x6c\xed\x17\x98\x27"
        "\xfb\x46\x1e\x63\x38\xc6\x12\x93\x27\x1c\x76\x74\x2c\x7b\xec\x64\xe8\x4a\x09\x00\x00\x00\x00\x30"
        "\xb2\xaa\x3e\x56\x2b\x0b\x00\x00\x00\x1a\x00\x00\x00\xaa\x7f\x92\xad\xba\xc9\x1d\x5f\xb6\x5a\x7f"
        "\x60\xe3\x83\x2d\x25\x60\xec\x03\x00\x00\x00\x18\x38\x59\x01\x0c\x00\x00\x00\x2a\x00\x00\x00\xaa"
        "\x11\x6d\xb5\xf0\x08\x85\x21\x7b\x13\x7e\x78\x30\x83\xee\x0c\x9e\x70\x22\xfe\xdd\x45\xe8\x76\x93"
        "\x90\x22\x14\x82\x29\xeb\x0f\x6c\x7f\xb0\xfd\x81\x91\xd4\x64\x05\x12";
    TH_WriteFile(clientHome.path, BASEGAME "/demos/jump.dm_26", jump, sizeof(jump) - 1);
    thProcess_t replay;
    ASSERT_TRUE(StartClient(&replay, {"+demo", "jump", "+wait", "30", "+quit"}));
    EXPECT_TRUE(TH_Wait(&replay, 30000));
    std::string played = replay.out + replay.err;
    EXPECT_NE(played.find("CL_GetServerCommand: a reliable command was cycled out"), std::string::npos) << played;
    EXPECT_EQ(replay.exitCode, 0) << played;
}

// ===========================================================================
// in process
// ===========================================================================

class DemoFileTest : public ClientTest {
   protected:
    void SetUp() override {
        ClientTest::SetUp();
        if (HasFatalFailure()) return;
        StartClient();
    }
    void WriteDemo(const char *name, const std::string &bytes) {
        TH_WriteFile(home.path, (std::string(BASEGAME "/demos/") + name).c_str(), bytes.data(), bytes.size());
    }
    static std::string Record(int sequence, int length, const std::string &data = "") {
        std::string r(8, 0);
        memcpy(&r[0], &sequence, 4);
        memcpy(&r[4], &length, 4);
        return r + data;
    }
};

TEST_F(DemoFileTest, ALookupByExtensionTriesBothDialects) {
    thError_t e{};
    std::string out = TH_Run("demo x.dm_99", &e);
    EXPECT_TRUE(TH_InOrder(out, {"Protocol 99 not supported for demos\n", "Not found: demos/x.dm_26\n"})) << out;
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "couldn't open demos/x.dm_26");

    // the legacy file is looked for first and found
    WriteDemo("y.vtdemo", Record(-1, -1));
    out = TH_Run("demo y.dm_99", &e);
    EXPECT_FALSE(e.raised) << e.text;
    EXPECT_NE(out.find("Demo file: demos/y.vtdemo\n"), std::string::npos) << out;
    EXPECT_EQ(clc.state, CONN_DISCONNECTED);  // its end marker ended it
}

TEST_F(DemoFileTest, DamagedRecordsAreDropErrorsAndAShortOneEndsTheDemo) {
    for (int length : {-2, 16385}) {
        WriteDemo("bad.dm_26", Record(1, length));
        thError_t e{};
        TH_Run("demo bad", &e);
        EXPECT_TRUE(e.raised) << length;
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_STREQ(e.text, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");
        Com_ClearErrorState();
        CL_Disconnect(qfalse);
    }

    WriteDemo("short.dm_26", Record(1, 100, std::string(10, 'x')));
    Cvar_Set("nextdemo", "echo next one");
    thError_t e{};
    std::string out = TH_Run("demo short", &e);
    EXPECT_FALSE(e.raised) << e.text;
    EXPECT_TRUE(TH_InOrder(out, {"Demo file was truncated.\n", "next one\n"})) << out;
    EXPECT_EQ(clc.state, CONN_DISCONNECTED);
    EXPECT_STREQ(Cvar_VariableString("nextdemo"), "");
}

TEST_F(DemoFileTest, TimeDemoStatisticsDivideByNothingEmpty) {
    Cvar_Set("timedemo", "1");
    Cvar_Set("cl_timedemoLog", "timedemo.log");
    struct {
        int frames;
        float minimum, maximum, deviation;  // the mean and the rate follow the real clock
    } cases[] = {
        {10, 1, 9, 2.6f},
        {1, 0, 0, 0},
        {0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frames);
        clc.timeDemoFrames = c.frames;
        clc.timeDemoStart = Sys_Milliseconds() - 1000;  // a second ago, give or take the clock's step
        clc.timeDemoMinDuration = c.frames > 1 ? 1 : INT32_MAX;
        clc.timeDemoMaxDuration = c.frames > 1 ? 9 : 0;
        for (int i = 0; i < 9; i++) clc.timeDemoDurations[i] = (byte)(i + 1);
        std::string out = Printed([] { CL_DemoCompleted(); });
        EXPECT_NE(out.find(std::to_string(c.frames) + " frames "), std::string::npos) << out;
        EXPECT_NE(out.find(" seconds "), std::string::npos) << out;
        EXPECT_EQ(out.find("nan"), std::string::npos) << out;
        EXPECT_EQ(out.find("inf"), std::string::npos) << out;
        float seconds = -1, fps = -1, minimum = -1, mean = -1, maximum = -1, deviation = -1;
        size_t at = out.find(" frames ");
        ASSERT_NE(at, std::string::npos) << out;
        ASSERT_EQ(sscanf(out.c_str() + at, " frames %f seconds %f fps %f/%f/%f/%f ms", &seconds, &fps, &minimum, &mean,
                         &maximum, &deviation),
                  6)
            << out;
        EXPECT_GE(seconds, 1.0f);
        // the seconds are printed to a tenth, so the rate can be 5% off them
        EXPECT_NEAR(fps, c.frames / seconds, 0.06f * c.frames + 0.06f) << out;
        EXPECT_FLOAT_EQ(minimum, c.minimum) << out;
        EXPECT_FLOAT_EQ(maximum, c.maximum) << out;
        EXPECT_FLOAT_EQ(deviation, c.deviation) << out;
        // about 100 ms a frame for 10, the whole time for 1, nothing for none
        EXPECT_NEAR(mean, c.frames ? seconds * 1000 / c.frames : 0, c.frames ? 100.0f / c.frames + 0.1f : 0) << out;
        EXPECT_NE(out.find("timedemo.log written\n"), std::string::npos) << out;

        // the header and one line per measured frame
        std::ifstream log(HomeFile(BASEGAME "/timedemo.log"));
        std::string line;
        std::vector<std::string> lines;
        while (std::getline(log, line)) lines.push_back(line);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind("# " + std::to_string(c.frames) + " frames ", 0), 0u) << lines[0];
        EXPECT_EQ(lines.size(), 1u + (c.frames > 1 ? c.frames - 1 : 0));
        if (c.frames == 10) {
            EXPECT_EQ(lines[1], "1");
            EXPECT_EQ(lines[9], "9");
            EXPECT_NE(out.find("/9.0/2.6 ms\n"), std::string::npos) << out;  // deviation of 1..9
        }
    }
}

TEST_F(DemoFileTest, NamesFromTheConsoleStayInTheGameFolder) {
    clc.state = CONN_ACTIVE;
    thError_t e{};
    std::string out = TH_Run("record ../escaped", &e);
    EXPECT_FALSE(e.raised) << e.text;
    EXPECT_NE(out.find("ERROR: couldn't open.\n"), std::string::npos) << out;
    EXPECT_FALSE(clc.demorecording);
    struct stat st;
    EXPECT_NE(stat(HomeFile("escaped.dm_26").c_str(), &st), 0);

    Cvar_Set("timedemo", "1");
    Cvar_Set("cl_timedemoLog", "../escaped.log");
    clc.timeDemoFrames = 3;
    clc.timeDemoStart = Sys_Milliseconds() - 100;
    out = Printed([] { CL_DemoCompleted(); });
    EXPECT_NE(out.find("Couldn't open ../escaped.log for writing\n"), std::string::npos) << out;
    EXPECT_NE(stat(HomeFile("escaped.log").c_str(), &st), 0);
}

TEST_F(DemoFileTest, RecordWithoutANameTakesTheFirstFreeNumberAndNeverOverwrites) {
    EXPECT_EQ(Printed([] { Cmd_ExecuteString("record"); }), "You must be in a level to record.\n");
    clc.state = CONN_ACTIVE;
    clc.spDemoRecording = qtrue;
    clc.demorecording = qtrue;
    EXPECT_EQ(Printed([] { Cmd_ExecuteString("record"); }), "");  // the menu's own recording runs
    clc.demorecording = clc.spDemoRecording = qfalse;

    for (int i = 0; i < 10000; i++) {
        char name[MAX_QPATH];
        CL_DemoFilename(i, name, sizeof(name));
        WriteDemo((std::string(name) + ".dm_26").c_str(), "old");
    }
    std::string out = Printed([] { Cmd_ExecuteString("record"); });
    EXPECT_NE(out.find("ERROR: no free file names to create demo\n"), std::string::npos) << out;
    EXPECT_FALSE(clc.demorecording);
    EXPECT_EQ(TH_ReadFile(HomeFile(BASEGAME "/demos/demo9999.dm_26")), "old");
}
