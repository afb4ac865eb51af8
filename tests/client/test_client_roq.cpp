// RoQ cinematics in process, on clips from the writer: the decoded frames
// against the model, the sound on raw stream 0, pacing, handles, the
// "cinematic" command, paused surface videos, resampling for small
// textures, and hostile and mutated clips.
#include "client/roq_fixture.h"
#include "client/sound/sound_local.h"

#include <random>

// The frames of a 64x64 clip with every kind of block: codebook 8x8, split
// blocks with 4x4 and 2x2 entries, unchanged blocks, and motion against the
// previous frame (with and without mean motion) on the next frames.
TEST_F(RoqTest, FramesDecodeToTheColourRuleOfTheirBlocks) {
    StartRenderer();
    roqModel_t m;
    m.Start(64, 64);
    FillBook(&m.book, 16);
    std::string clip = RW_Header() + RW_Info(64, 64) + RW_Codebook(m.book);
    std::vector<std::string> expected;

    std::vector<roqBlock_t> first;
    for (int i = 0; i < 64; i++) {
        if (i % 4 == 0) first.push_back({2, i % 16, {}});
        if (i % 4 == 1) first.push_back({3, 0, {{2, {i % 16}}, {3, {1, 2, 3, 4}}, {0, {}}, {3, {31, 0, 7, 9}}}});
        if (i % 4 == 2) first.push_back({2, (i * 7) % 16, {}});
        if (i % 4 == 3) first.push_back({0, 0, {}});
    }
    clip += m.Frame(first);
    expected.push_back(m.Last());

    // motion inside the picture: from the right and from below
    std::vector<roqBlock_t> second;
    for (int i = 0; i < 64; i++) {
        int x, y;
        m.Position(i, &x, &y);
        bool inside = x >= 8 && x <= 48 && y >= 8 && y <= 48;
        if (inside && i % 3 == 0)
            second.push_back({1, RW_Motion(-5, 3), {}});
        else if (inside && i % 3 == 1)
            second.push_back({3, 0, {{1, {RW_Motion(2, -7)}}, {0, {}}, {2, {5}}, {1, {RW_Motion(7, 7)}}}});
        else
            second.push_back({i % 2 ? 0 : 2, 3, {}});
    }
    clip += m.Frame(second);
    expected.push_back(m.Last());

    // mean motion (x 4, y -3) moves every motion byte's origin
    std::vector<roqBlock_t> third;
    for (int i = 0; i < 64; i++) {
        int x, y;
        m.Position(i, &x, &y);
        third.push_back(x >= 16 && y < 48 ? roqBlock_t{1, RW_Motion(1, 2), {}} : roqBlock_t{0, 0, {}});
    }
    clip += m.Frame(third, 4, -3);
    expected.push_back(m.Last());
    WriteClip("blocks.roq", clip);

    int handle = CIN_PlayCinematic("blocks.roq", 0, 0, 256, 256, 0);
    ASSERT_GE(handle, 0);
    RunAt(handle, now);  // the geometry
    for (int f = 1; f <= 3; f++) {
        RunAt(handle, now + 34);
        CIN_UploadCinematic(handle);
    }
    std::vector<thRawFrame_t> frames = TH_RendererFrames();
    ASSERT_EQ(frames.size(), 3u);
    for (int f = 0; f < 3; f++) {
        SCOPED_TRACE(f);
        EXPECT_EQ(frames[f].call, "UploadCinematic");
        EXPECT_EQ(std::vector<int>(frames[f].args, frames[f].args + 6), (std::vector<int>{64, 64, 64, 64, handle, 1}));
        EXPECT_TRUE(frames[f].pixels == expected[f]);
    }
}

// Mono and stereo DPCM: each byte steps its channel's 16-bit predictor by a
// signed square; the samples reach raw stream 0 as pairs at 22050 Hz. A
// silent video queues nothing.
TEST_F(RoqTest, SoundReachesRawStreamZeroAsSamplePairs) {
    StartRenderer();
    std::string mono = {'\x05', '\x85', '\x7f', '\x7f', '\x00', '\xff'};
    std::string stereo = {'\x10', '\x90', '\x7f', '\x01', '\x7f', '\x7f'};
    roqModel_t m;
    std::string clip = CountingClip(&m, 16, 16, 1);
    clip.insert(8, RW_SoundMono(30000, mono) + RW_SoundStereo(0x12, 0xf0, stereo));
    WriteClip("sound.roq", clip);

    // the samples the rule gives
    std::vector<int16_t> monoPairs, stereoPairs;
    int p = 30000;
    for (char c : mono) {
        p = (int16_t)(p + RW_DpcmStep((uint8_t)c));
        monoPairs.push_back((int16_t)p);
        monoPairs.push_back((int16_t)p);
    }
    int l = 0x1200, r = (int16_t)0xf000;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        l = (int16_t)(l + RW_DpcmStep((uint8_t)stereo[i]));
        r = (int16_t)(r + RW_DpcmStep((uint8_t)stereo[i + 1]));
        stereoPairs.push_back((int16_t)l);
        stereoPairs.push_back((int16_t)r);
    }

    for (int flags : {0, (int)CINFLAG_SILENT}) {
        SCOPED_TRACE(flags);
        TSB_ClearLog();
        mixer.rawEnd[0] = mixer.soundTime + 5000;  // music queued ahead: a cinematic's sound starts now
        int handle = CIN_PlayCinematic("sound.roq", 0, 0, 256, 256, flags | CINFLAG_SYSTEM);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(mixer.rawEnd[0], flags ? mixer.soundTime + 5000 : mixer.soundTime);
        for (int i = 0; i < 6; i++) RunAt(handle, now + 34);
        std::vector<tsbRaw_t> raw = TSB_RawCalls();
        if (flags) {
            EXPECT_TRUE(raw.empty());
            continue;
        }
        ASSERT_EQ(raw.size(), 2u);
        for (const tsbRaw_t &call : raw) {
            EXPECT_EQ(call.stream, 0);
            EXPECT_EQ(call.rate, 22050);
            EXPECT_EQ(call.width, 2);
            EXPECT_EQ(call.channels, 2);
            EXPECT_EQ(call.volume, 1.0f);
            EXPECT_EQ(call.entityNum, -1);
        }
        EXPECT_EQ(raw[0].samples, 6);
        EXPECT_EQ(raw[1].samples, 3);
        EXPECT_EQ(raw[0].data, std::string((const char *)monoPairs.data(), monoPairs.size() * 2));
        EXPECT_EQ(raw[1].data, std::string((const char *)stereoPairs.data(), stereoPairs.size() * 2));
        // the stereo chunk before the first frame runs a sound update first
        EXPECT_TRUE(TH_InOrder(TSB_Log(), {"RawSamples(0, 6,", "Update\n", "RawSamples(0, 3,"})) << TSB_Log();
    }
}

// 30 frames in a second whatever the header says.
TEST_F(RoqTest, PlaybackRunsThirtyFramesPerSecond) {
    StartRenderer();
    for (int rate : {15, 30, 60}) {
        SCOPED_TRACE(rate);
        roqModel_t m;
        WriteClip("pace.roq", CountingClip(&m, 16, 16, 60, rate));
        int handle = CIN_PlayCinematic("pace.roq", 0, 0, 256, 256, 0);
        ASSERT_GE(handle, 0);
        RunAt(handle, now);  // the geometry; the clock starts
        int start = now, newFrames = 0;
        ClearLogs();
        for (int t = 10; t <= 1000; t += 10) {
            RunAt(handle, start + t);
            CIN_UploadCinematic(handle);
        }
        for (const thRawFrame_t &f : TH_RendererFrames()) newFrames += f.args[5];
        EXPECT_EQ(newFrames, 30);
        CIN_StopCinematic(handle);
    }
}

TEST_F(RoqTest, HandlesFollowTheSystemFlagAndRunOut) {
    StartRenderer();
    roqModel_t m;
    WriteClip("one.roq", CountingClip(&m, 16, 16, 4));
    int first = CIN_PlayCinematic("one.roq", 0, 0, 256, 256, 0);
    ASSERT_GE(first, 0);
    RunAt(first, now + 70);
    EXPECT_EQ(CIN_PlayCinematic("one.roq", 0, 0, 256, 256, 0), first);
    EXPECT_EQ(CIN_PlayCinematic("video/one.roq", 0, 0, 256, 256, 0), first);  // a path is taken as it is
    int second = CIN_PlayCinematic("one.roq", 0, 0, 256, 256, CINFLAG_SYSTEM);
    EXPECT_GE(second, 0);
    EXPECT_NE(second, first);

    // missing and foreign files give -1 and keep no slot
    Cvar_Set("developer", "1");
    std::string out = Printed([] { EXPECT_EQ(CIN_PlayCinematic("missing.roq", 0, 0, 256, 256, 0), -1); });
    EXPECT_NE(out.find("play(missing.roq), ROQSize<=0\n"), std::string::npos) << out;
    std::string foreign = RW_Header() + RW_Info(16, 16);
    foreign[0] = 0x42;
    WriteClip("foreign.roq", foreign);
    for (int i = 0; i < 20; i++) {
        out = Printed([] { EXPECT_EQ(CIN_PlayCinematic("foreign.roq", 0, 0, 256, 256, 0), -1); });
        ASSERT_NE(out.find("trFMV::play(), invalid RoQ ID\n"), std::string::npos) << out;
    }

    for (int i = 2; i < 16; i++) ASSERT_GE(CIN_PlayCinematic("one.roq", 0, 0, 256, 256, CINFLAG_SYSTEM), 0) << i;
    thError_t e = TH_Catch([] { CIN_PlayCinematic("one.roq", 0, 0, 256, 256, CINFLAG_SYSTEM); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "CIN_HandleForVideo: none free");
}

// The full-screen path: "cinematic" sets CONN_CINEMATIC, draws through
// StretchRaw, and at the end goes back to CONN_DISCONNECTED and runs
// "nextmap" once; a server's system info cannot plant a command there.
TEST_F(RoqTest, FullScreenCinematicEndsInNextmap) {
    StartRenderer();
    clc.state = CONN_DISCONNECTED;
    roqModel_t m;
    std::vector<std::string> expected;
    WriteClip("intro.roq", CountingClip(&m, 32, 32, 3, 30, &expected));

    const char *info = "\\sv_serverid\\7\\nextmap\\quit";
    cl.gameState.stringOffsets[CS_SYSTEMINFO] = 1;
    memcpy(cl.gameState.stringData + 1, info, strlen(info) + 1);
    cl.gameState.dataCount = 2 + (int)strlen(info);
    std::string out = Printed([] { CL_SystemInfoChanged(); });
    EXPECT_NE(out.find("server is not allowed to set nextmap=quit"), std::string::npos) << out;
    EXPECT_STREQ(Cvar_VariableString("nextmap"), "");

    Cvar_Set("nextmap", "set roq_after done");
    autoStep = 1;
    Cmd_ExecuteString("cinematic intro.roq");
    autoStep = 0;
    ASSERT_GE(CL_handle, 0);
    EXPECT_EQ(clc.state, CONN_CINEMATIC);
    SCR_DrawCinematic();
    std::vector<thRawFrame_t> frames = TH_RendererFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].call, "StretchRaw");
    EXPECT_EQ(std::vector<int>(frames[0].args, frames[0].args + 8), (std::vector<int>{0, 0, 640, 480, 32, 32, CL_handle, 1}));
    EXPECT_TRUE(frames[0].pixels == expected[0]);

    for (int i = 0; i < 10 && CL_handle >= 0; i++) {
        now += 34;
        SCR_RunCinematic();
    }
    EXPECT_EQ(CL_handle, -1);
    EXPECT_EQ(clc.state, CONN_DISCONNECTED);
    EXPECT_STREQ(Cvar_VariableString("nextmap"), "");
    Cbuf_Execute();
    EXPECT_STREQ(Cvar_VariableString("roq_after"), "done");
}

// "end.roq" holds its last frame; a second argument 2 loops.
TEST_F(RoqTest, CommandHoldsEndAndLoopsOnTwo) {
    StartRenderer();
    roqModel_t m;
    std::vector<std::string> expected;
    std::string clip = CountingClip(&m, 16, 16, 3, 30, &expected);
    WriteClip("end.roq", clip);
    WriteClip("loop.roq", clip);

    autoStep = 1;
    Cmd_ExecuteString("cinematic end.roq");
    autoStep = 0;
    int held = CL_handle;
    ASSERT_GE(held, 0);
    for (int i = 0; i < 10; i++) RunAt(held, now + 34);
    EXPECT_EQ(CIN_RunCinematic(held), CIN_STATUS_IDLE);
    EXPECT_EQ(CL_handle, held);
    EXPECT_EQ(clc.state, CONN_CINEMATIC);
    ClearLogs();
    SCR_DrawCinematic();
    std::vector<thRawFrame_t> frames = TH_RendererFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].pixels == expected[2]);

    autoStep = 1;
    Cmd_ExecuteString("cinematic loop.roq 2");  // stops the held one first
    autoStep = 0;
    int looping = CL_handle;
    ASSERT_GE(looping, 0);
    ClearLogs();
    for (int i = 0; i < 12; i++) {
        RunAt(looping, now + 34);
        SCR_DrawCinematic();
    }
    EXPECT_EQ(clc.state, CONN_CINEMATIC);
    EXPECT_EQ(CIN_RunCinematic(looping), CIN_STATUS_PLAY);
    int firstAgain = 0;
    for (const thRawFrame_t &f : TH_RendererFrames())
        if (f.args[7] && f.pixels == expected[0]) firstAgain++;
    EXPECT_GE(firstAgain, 2);
}

// At timescale 0 the scaled clock stands still: the command waits for the
// first frame a bounded time, and the frame comes once the clock moves.
TEST_F(RoqTest, CommandReturnsWhenTheClockStandsStill) {
    StartRenderer();
    clc.state = CONN_DISCONNECTED;
    roqModel_t m;
    WriteClip("still.roq", CountingClip(&m, 16, 16, 3));
    cin_clock = CL_ScaledMilliseconds;
    Cvar_Set("timescale", "0");
    Cmd_ExecuteString("cinematic still.roq");
    Cvar_Set("timescale", "1");
    cin_clock = Clock;
    ASSERT_GE(CL_handle, 0);
    EXPECT_EQ(clc.state, CONN_CINEMATIC);
    SCR_DrawCinematic();
    EXPECT_TRUE(TH_RendererFrames().empty());
    // the video's start time was taken on the stopped clock (0)
    now = 34;
    SCR_RunCinematic();
    SCR_DrawCinematic();
    EXPECT_EQ(TH_RendererFrames().size(), 1u);
}

// A surface video that nobody ran for 5 s goes on from where it stopped; a
// full-screen one has no such pause.
TEST_F(RoqTest, UnseenShaderVideoResumesWhereItStopped) {
    StartRenderer();
    roqModel_t m;
    std::vector<std::string> expected;
    WriteClip("wall.roq", CountingClip(&m, 16, 16, 100, 30, &expected));
    int handle = CIN_PlayCinematic("wall.roq", 0, 0, 256, 256, CINFLAG_LOOP | CINFLAG_SILENT | CINFLAG_SHADER);
    ASSERT_GE(handle, 0);
    RunAt(handle, now);
    for (int i = 0; i < 4; i++) RunAt(handle, now + 34);  // frames 1..4
    RunAt(handle, now + 5000);
    RunAt(handle, now + 34);
    ClearLogs();
    CIN_UploadCinematic(handle);
    std::vector<thRawFrame_t> frames = TH_RendererFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].pixels == expected[4]);
}

// 256x256 under a 256 texture limit goes as it is; 512x512 is averaged 2x2
// (also on hardware kind 3), with the message.
TEST_F(RoqTest, LargeVideosAreAveragedForSmallTextures) {
    roqModel_t m;
    m.Start(512, 512);
    FillBook(&m.book, 128);
    // every 2x2 part its own entry, so that averages differ from samples
    std::vector<roqBlock_t> blocks;
    for (int i = 0; i < 64 * 64; i++) blocks.push_back({3, 0, {{3, {i % 256, (i + 1) % 256, (i + 2) % 256, (i + 3) % 256}}, {3, {i % 251, 9, 17, 200}}, {2, {i % 128}}, {3, {5, 4, 3, i % 255}}}});
    WriteClip("big.roq", RW_Header() + RW_Info(512, 512) + RW_Codebook(m.book) + m.Frame(blocks));
    std::string big = m.Last();
    std::string averaged(256 * 256 * 4, '\0');
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            for (int c = 0; c < 4; c++) {
                auto px = [&](int xx, int yy) { return (uint8_t)big[((size_t)yy * 512 + xx) * 4 + c]; };
                averaged[((size_t)y * 256 + x) * 4 + c] = (char)((px(2 * x, 2 * y) + px(2 * x + 1, 2 * y) + px(2 * x, 2 * y + 1) + px(2 * x + 1, 2 * y + 1)) >> 2);
            }
    roqModel_t small;
    std::vector<std::string> smallFrames;
    WriteClip("small.roq", CountingClip(&small, 256, 256, 1, 30, &smallFrames));

    struct {
        int limit, hardware;
        const char *clip;
        bool message;
        std::vector<int> args;
    } cases[] = {
        {256, 0, "small.roq", false, {256, 256, 256, 256}},
        {256, 0, "big.roq", true, {512, 512, 256, 256}},
        {2048, 3, "big.roq", true, {512, 512, 256, 256}},
        {2048, 0, "big.roq", false, {512, 512, 512, 512}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " limit " + std::to_string(c.limit) + " kind " + std::to_string(c.hardware));
        StartRenderer(c.limit, c.hardware);
        int handle = CIN_PlayCinematic(c.clip, 0, 0, 256, 256, 0);
        ASSERT_GE(handle, 0);
        std::string out = Printed([&] {
            RunAt(handle, now);
            RunAt(handle, now + 34);
        });
        EXPECT_EQ(out.find("HACK: approxmimating cinematic for Rage Pro or Voodoo\n") != std::string::npos, c.message) << out;
        CIN_UploadCinematic(handle);
        std::vector<thRawFrame_t> frames = TH_RendererFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(std::vector<int>(frames[0].args, frames[0].args + 4), c.args);
        const std::string &want = c.clip[0] == 's' ? smallFrames[0] : c.args[2] == 256 ? averaged : big;
        EXPECT_TRUE(frames[0].pixels == want);
        CIN_StopCinematic(handle);
        cls.rendererStarted = qfalse;  // registers again with the next limits
    }
}

// Hostile clips end the video or skip the bad part; the sanitizer build
// watches every byte they make the decoder touch.
TEST_F(RoqTest, HostileClipsStopOrSkip) {
    StartRenderer();
    Cvar_Set("developer", "1");
    roqModel_t m;
    std::string good = CountingClip(&m, 32, 32, 2);
    std::string head = RW_Header();
    rwCodebook_t book{};
    FillBook(&book, 4);
    std::string codebook = RW_Codebook(book);

    // motion far out of the frame: every block is skipped
    rwVq_t away;
    for (int i = 0; i < 16; i++) away.Code(1, {0x00});
    // codes that want more bytes than the chunk holds
    rwVq_t cut;
    cut.Code(3);
    cut.Code(3, {1, 2});
    std::string shortBook = RW_Chunk(RW_CODEBOOK, 0, std::string(100, '\x40'));
    std::string packetLies = RW_Packet(5, RW_Vq(away));

    struct {
        const char *name;
        std::string clip;
        bool ends;  // the video ends before a second frame
    } cases[] = {
        {"zero width", head + RW_Info(0, 32) + codebook + RW_Vq(away), true},
        {"zero height", head + RW_Info(32, 0) + codebook + RW_Vq(away), true},
        {"too wide", head + RW_Info(513, 16) + codebook + RW_Vq(away), true},
        {"too high", head + RW_Info(16, 513) + codebook + RW_Vq(away), true},
        {"four times wide", head + RW_Info(512, 128) + codebook + RW_Vq(away, 100, 100) + RW_Vq(away, -100, -100), false},
        {"chunk of 65536", head + RW_Info(32, 32) + RW_Chunk(RW_JPEG, 0, std::string(65536, '\x7f')) + codebook + RW_Vq(away) + RW_Vq(away), false},
        {"chunk above 65536", head + RW_Info(32, 32) + RW_Chunk(RW_JPEG, 0, std::string(65537, '\x7f')) + RW_Vq(away) + RW_Vq(away), true},
        {"first chunk above 65536", head + RW_Chunk(RW_JPEG, 0, std::string(70000, '\x01')), true},
        {"short codebook", head + RW_Info(32, 32) + codebook + shortBook + RW_Vq(away) + RW_Vq(away), false},
        {"motion out of the frame", head + RW_Info(32, 32) + RW_Vq(away, -128, 127) + RW_Vq(away, 127, -128), false},
        {"codes past the chunk", head + RW_Info(32, 32) + codebook + RW_Vq(cut) + RW_Vq(cut), false},
        {"frame before the geometry", head + RW_Vq(away) + RW_Info(32, 32) + RW_Vq(away), true},
        {"packet counting too many", head + RW_Info(32, 32) + packetLies + RW_Vq(away), true},
        {"size past the file", head + RW_Info(32, 32) + RW_Chunk(RW_VQ, 0, "", 60000), true},
        {"file identifier inside", head + RW_Info(32, 32) + RW_Vq(away) + RW_Chunk(0x1084, 0, "") + RW_Vq(away), true},
        {"unknown chunk", head + RW_Info(32, 32) + RW_Vq(away) + RW_Chunk(0x2222, 0, "xx") + RW_Vq(away), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteClip("hostile.roq", c.clip);
        ClearLogs();
        int handle = CIN_PlayCinematic("hostile.roq", 0, 0, 256, 256, CINFLAG_SYSTEM);
        ASSERT_GE(handle, 0);
        clc.state = CONN_CINEMATIC;
        int status = CIN_STATUS_PLAY, uploads = 0;
        for (int i = 0; i < 8 && status == CIN_STATUS_PLAY; i++) {
            TH_Printed([&] { status = RunAt(handle, now + 34); });
            TH_Printed([&] { CIN_UploadCinematic(handle); });
        }
        for (const thRawFrame_t &f : TH_RendererFrames()) uploads += f.args[5];
        if (c.ends)
            EXPECT_LT(uploads, 2) << "status " << status;
        else
            EXPECT_GE(uploads, 2) << "status " << status;
        CIN_CloseAllVideos();
        CIN_ResetAll();
    }
    // a good clip plays on after them all
    WriteClip("good.roq", good);
    int handle = CIN_PlayCinematic("good.roq", 0, 0, 256, 256, 0);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(RunAt(handle, now + 100), CIN_STATUS_PLAY);
}

// Mutated clips (bytes changed, cut, chunks repeated) under the sanitizer
// build: each plays to its end or stops, and nothing is touched outside
// the decoder's buffers.
TEST_F(RoqTest, MutatedClipsNeverLeaveTheBuffers) {
    StartRenderer();
    roqModel_t m;
    m.Start(64, 64);
    FillBook(&m.book, 16);
    std::string seed = RW_Header() + RW_Info(64, 64) + RW_Codebook(m.book) + RW_SoundMono(3, std::string(40, '\x11'));
    for (int f = 0; f < 3; f++) {
        std::vector<roqBlock_t> blocks;
        for (int i = 0; i < 64; i++) blocks.push_back(roqBlock_t{(i + f) % 4, i % 16, {{1, {0x88}}, {2, {3}}, {3, {1, 2, 3, 4}}, {0, {}}}});
        for (auto &b : blocks)
            if (b.code == 1) b.arg = 0x88;
        seed += m.Frame(blocks);
    }
    seed += RW_Packet(2, RW_SoundStereo(1, 2, "abcd") + m.Frame(Fill(m, 2))) + RW_Chunk(RW_HANG, 0, "");

    std::mt19937 rng(1234);
    for (int round = 0; round < 300; round++) {
        std::string clip = seed;
        int edits = 1 + (int)(rng() % 8);
        for (int e = 0; e < edits; e++) {
            size_t at = 8 + rng() % (clip.size() - 8);
            switch (rng() % 4) {
                case 0: clip[at] = (char)rng(); break;
                case 1: clip[at] ^= (char)(1 << (rng() % 8)); break;
                case 2: clip.resize(at); break;
                case 3: clip.insert(at, clip.substr(at, rng() % 64)); break;
            }
            if (clip.size() <= 8) clip = seed;
        }
        WriteClip("mutant.roq", clip);
        int handle = CIN_PlayCinematic("mutant.roq", 0, 0, 256, 256, round % 2 ? CINFLAG_LOOP : 0);
        if (handle < 0) continue;
        for (int i = 0; i < 6; i++) {
            RunAt(handle, now + 34);
            CIN_UploadCinematic(handle);
        }
        CIN_CloseAllVideos();
        CIN_ResetAll();
    }
}
