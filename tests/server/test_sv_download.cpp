// Downloads over the game protocol and the voice relay, end to end: the
// dedicated program serves a mod's referenced pk3 files in numbered blocks
// to test clients in both dialects, refuses what it must not serve, and
// relays voice packets between current-protocol clients.
#include <sys/stat.h>
#include <time.h>

#include "server/sv_program_fixture.h"
#include "support/pk3_writer.h"

static long DL_Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static std::string DL_Random(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        s[i] = (char)(seed >> 16);
    }
    return s;
}

class ServerDownloadTest : public ServerClientsTest {
   protected:
    std::string small, large;  // the pk3 files' bytes

    // A stored archive of exactly the size, or of about it when too small.
    std::string WritePak(const std::string &relpath, size_t size, unsigned seed) {
        std::string path = std::string(install.path) + "/" + relpath;
        size_t member = 100;
        for (int pass = 0; pass < 2; pass++) {
            EXPECT_TRUE(PK3_Write(path, {{"data.bin", DL_Random(member, seed), false}}));
            std::string bytes = TH_ReadFile(path);
            if (bytes.size() == size) return bytes;
            member += size - bytes.size();
        }
        ADD_FAILURE() << relpath << " is not " << size << " bytes";
        return "";
    }
    void SetUp() override {
        ServerClientsTest::SetUp();
        mkdir((std::string(install.path) + "/mymod").c_str(), 0755);
        small = WritePak("mymod/small.pk3", 2048, 1);
        large = WritePak("mymod/large.pk3", 200 * 1024 + 77, 2);
        // a base-game pak, referenced on a pure server by its client modules
        ASSERT_TRUE(PK3_Write(std::string(install.path) + "/" BASEGAME "/pak0.pk3", {{"vm/cgame.yvm", "cgame"}, {"vm/ui.yvm", "ui"}}));
    }
    // Sets a server cvar and waits until the server shows the new value.
    bool SetCvar(const std::string &name, const std::string &value) {
        return Expect(name + " " + value + "\n" + name, "\"" + name + "\" is:\"" + value);
    }
    // A client connected with its gamestate, not yet active.
    void Primed(TestClient *c) {
        Open(c);
        ASSERT_TRUE(c->Connect()) << c->lastPrint << p.out;
        ASSERT_TRUE(c->WaitForGamestate()) << p.out;
    }
    bool StartMod(std::vector<std::string> extra) {
        std::vector<std::string> args = {"+set", "fs_game", "mymod", "+set", "sv_allowDownload", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Start(args);
    }
};

INSTANTIATE_TEST_SUITE_P(Dialects, ServerDownloadTest, ::testing::Values(false, true), DialectName);

TEST_P(ServerDownloadTest, ReferencedPaksArriveWholeInBlocksAlsoWithLoss) {
    ASSERT_TRUE(StartMod({"+set", "sv_dlRate", "0"})) << p.out << p.err;
    TestClient c;
    ASSERT_NO_FATAL_FAILURE(Primed(&c));

    // 2048 bytes: two full blocks and the empty end block; block 0 alone carries the size
    size_t mark = p.out.size();
    c.StartDownload("mymod/small.pk3");
    ASSERT_TRUE(c.WaitForDownload()) << p.out.substr(mark) << c.download.blocks.size() << c.parseError;
    EXPECT_TRUE(c.download.done) << c.download.refusal;
    EXPECT_EQ(c.download.blocks, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(c.download.blockSizes, (std::vector<int>{1024, 1024, 0}));
    EXPECT_EQ(c.download.size, 2048);
    EXPECT_TRUE(c.download.data == small);
    ASSERT_TRUE(Talk(c, "clientDownload: 0 : file \"mymod/small.pk3\" completed\n", mark)) << p.out.substr(mark);
    EXPECT_NE(p.out.find("clientDownload: 0 : beginning \"mymod/small.pk3\"\n", mark), std::string::npos);
    EXPECT_EQ(c.parseError, "");

    // a few hundred blocks through a lossy line: resends fill the gaps
    c.lossPercent = 5;
    mark = p.out.size();
    c.StartDownload("mymod/large.pk3");
    bool whole = c.WaitForDownload(120000);
    c.lossPercent = 0;
    ASSERT_TRUE(whole) << c.download.data.size() << " of " << large.size();
    EXPECT_TRUE(c.download.done);
    EXPECT_EQ(c.download.size, (int)large.size());
    EXPECT_TRUE(c.download.data == large) << c.download.data.size();
    EXPECT_EQ(c.download.nextBlock, (int)large.size() / 1024 + 2);
    EXPECT_GT(c.download.blocks.size(), (size_t)c.download.nextBlock);  // lost blocks came again
    EXPECT_EQ(c.parseError, "");

    // done: a fresh gamestate
    c.gamestate.received = false;
    c.AddCommand("donedl");
    ASSERT_TRUE(c.WaitForGamestate()) << p.out.substr(mark);
    ASSERT_TRUE(Expect("", "clientDownload: tester Done\n", mark)) << p.out.substr(mark);

    // downloads switched off on a server that is not pure
    ASSERT_TRUE(SetCvar("sv_allowDownload", "0"));
    c.StartDownload("mymod/small.pk3");
    ASSERT_TRUE(c.WaitForDownload()) << p.out.substr(mark);
    EXPECT_TRUE(c.download.refused);
    if (!GetParam()) {
        EXPECT_NE(c.download.refusal.find("The server you are connecting to is not a pure server"), std::string::npos);
    }
}

TEST_P(ServerDownloadTest, UnacknowledgedWindowIsResentAfterASecond) {
    ASSERT_TRUE(StartMod({"+set", "sv_dlRate", "0"})) << p.out << p.err;
    TestClient c;
    ASSERT_NO_FATAL_FAILURE(Primed(&c));
    c.acknowledgeDownloads = false;

    c.StartDownload("mymod/large.pk3");
    ASSERT_TRUE(c.WaitFor([&] { return c.download.blocks.size() >= 48; })) << c.download.blocks.size();
    long windowFull = DL_Now();
    ASSERT_TRUE(c.WaitFor([&] { return c.download.blocks.size() >= 50; })) << c.download.blocks.size();
    long resent = DL_Now();

    // the window: blocks 0..47, then the same window again from block 0
    std::vector<int> expected;
    for (int i = 0; i < 48; i++) expected.push_back(i);
    expected.push_back(0);
    expected.push_back(1);
    EXPECT_EQ(std::vector<int>(c.download.blocks.begin(), c.download.blocks.begin() + 50), expected);
    EXPECT_GE(resent - windowFull, 800);

    // an acknowledgement of a block other than the oldest one breaks the download
    size_t mark = p.out.size();
    c.AddCommand("nextdl 5");
    ASSERT_TRUE(c.WaitForCommand("broken download")) << p.out.substr(mark);
}

TEST_P(ServerDownloadTest, RefusalsCarryTheirTextsExceptToLegacyClients) {
    ASSERT_TRUE(StartMod({"+set", "sv_pure", "1"})) << p.out << p.err;
    TestClient c;
    ASSERT_NO_FATAL_FAILURE(Primed(&c));

    auto refusal = [&](const std::string &name) {
        c.StartDownload(name);
        if (!c.WaitForDownload()) return std::string("(no answer)");
        if (!c.download.refused) return std::string("(served)");
        EXPECT_EQ(c.download.blockSizes, std::vector<int>{-1}) << name;
        return c.download.refusal;
    };
    auto notReferenced = [](const std::string &name) { return "File \"" + name + "\" is not referenced and cannot be downloaded."; };

    // names that are not a referenced pk3 of a game folder, though the files exist
    for (const std::string name : {"zuvaZU/maps/sample.bsp", "mymod/../mymod/small.pk3", "mymod\\small.pk3", "/mymod/small.pk3",
                                   "mymod/small.pk3/", "C:mymod/small.pk3", "mymod/missing.pk3"}) {
        size_t mark = p.out.size();
        EXPECT_EQ(refusal(name), GetParam() ? "" : notReferenced(name)) << name;
        EXPECT_TRUE(Expect("", "\" is not referenced and cannot be downloaded.\n", mark)) << name;
    }

    // the base game's own pak, though referenced and downloads allowed
    size_t mark = p.out.size();
    EXPECT_EQ(refusal(BASEGAME "/pak0.pk3"), GetParam() ? "" : "Cannot autodownload Pellory pk3 file \"" BASEGAME "/pak0.pk3\"");
    EXPECT_TRUE(Expect("", "\"" BASEGAME "/pak0.pk3\" cannot download Pellory pk3 files\n", mark));

    // bit value 4 forbids downloads over the game protocol
    ASSERT_TRUE(SetCvar("sv_allowDownload", "5"));
    mark = p.out.size();
    EXPECT_EQ(refusal("mymod/small.pk3"), GetParam() ? ""
                                                     : "Could not download \"mymod/small.pk3\" because autodownloading is disabled on the "
                                                       "server.\n\nYou will need to get this file elsewhere before you can connect to this "
                                                       "pure server.\n");
    EXPECT_TRUE(Expect("", "clientDownload: 0 : \"mymod/small.pk3\" download disabled\n", mark));
    EXPECT_EQ(c.parseError, "");

    // "stopdl" ends a running download
    ASSERT_TRUE(SetCvar("sv_allowDownload", "1"));
    c.acknowledgeDownloads = false;
    c.StartDownload("mymod/large.pk3");
    ASSERT_TRUE(c.WaitFor([&] { return !c.download.blocks.empty(); })) << p.out.substr(mark);
    c.AddCommand("stopdl");
    ASSERT_TRUE(Talk(c, "clientDownload: 0 : file \"mymod/large.pk3\" aborted\n", mark)) << p.out.substr(mark);
}

// ===========================================================================
// voice
// ===========================================================================

class ServerVoiceTest : public ServerClientsTest {
   protected:
    // The sequence numbers the client received, in order.
    static std::vector<int> Sequences(const TestClient &c) {
        std::vector<int> s;
        for (const tcVoice_t &v : c.voices) s.push_back(v.sequence);
        return s;
    }
    // Talks with the client until the server executed its commands.
    static bool Executed(TestClient &c) {
        return c.WaitFor([&] { return c.reliableAcknowledge >= c.reliableSequence; });
    }
};

INSTANTIATE_TEST_SUITE_P(Current, ServerVoiceTest, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool> &) { return "Protocol26"; });

TEST_P(ServerVoiceTest, VoiceReachesTheAddressedListenersOnly) {
    ASSERT_TRUE(Start()) << p.out << p.err;
    const std::string opus = "\\cl_voipProtocol\\opus";
    TestClient a, b, c, d;
    Open(&a, 11);
    Open(&b, 12);
    Open(&c, 13);
    Open(&d, 14);
    d.legacy = true;
    ASSERT_TRUE(a.Join(opus)) << p.out;
    ASSERT_TRUE(b.Join(opus)) << p.out;
    ASSERT_TRUE(c.Join(opus)) << p.out;
    ASSERT_TRUE(d.Join(opus)) << p.out;  // slots 0..3

    auto say = [&](TestClient &from, int sequence, int flags, uint64_t recipients) {
        tcVoice_t v;
        v.sequence = sequence;
        v.flags = flags;
        v.generation = 3;
        v.frames = 2;
        v.data = "voice " + std::to_string(sequence);
        from.SendVoice(v, recipients);
    };
    // every packet up to the marker has arrived at both listeners
    auto heard = [&](int marker) {
        auto has = [&](TestClient &t) { return t.WaitFor([&] { return !t.voices.empty() && t.voices.back().sequence == marker; }); };
        return has(b) && has(c);
    };

    say(a, 1, 1, 0);       // positional: everyone eligible
    say(a, 2, 0, 1 << 2);  // direct to slot 2
    say(a, 3, 0, 0);       // neither: nobody
    say(a, 4, 1, 1 << 1);
    ASSERT_TRUE(heard(4)) << p.out;
    EXPECT_EQ(Sequences(b), (std::vector<int>{1, 4}));
    EXPECT_EQ(Sequences(c), (std::vector<int>{1, 2, 4}));
    ASSERT_EQ(c.voices.size(), 3u);
    EXPECT_EQ(c.voices[0].flags, 1);
    EXPECT_EQ(c.voices[1].flags, 2);
    EXPECT_EQ(c.voices[2].flags, 1);
    EXPECT_EQ(b.voices[1].flags, 3);
    EXPECT_EQ(c.voices[0].sender, 0);
    EXPECT_EQ(c.voices[0].generation, 3);
    EXPECT_EQ(c.voices[0].frames, 2);
    EXPECT_EQ(c.voices[0].data, "voice 1");

    // mute and ignore; a bad slot argument changes nothing
    b.AddCommand("voip muteall");
    c.AddCommand("voip ignore 0");
    c.AddCommand("voip unignore x");
    c.AddCommand("voip ignore 64");
    ASSERT_TRUE(Executed(b) && Executed(c));
    say(a, 5, 1, ~0ull);
    say(d, 6, 1, ~0ull);  // a legacy client's voice is not relayed
    b.AddCommand("voip unmuteall");
    c.AddCommand("voip unignore 0");
    ASSERT_TRUE(Executed(b) && Executed(c));
    say(a, 7, 1, 0);
    ASSERT_TRUE(heard(7)) << p.out;
    EXPECT_EQ(Sequences(b), (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(Sequences(c), (std::vector<int>{1, 2, 4, 7}));
    ASSERT_TRUE(d.WaitFor([&] { return d.snap.serverTime > 0; }));
    EXPECT_TRUE(d.voices.empty());
    EXPECT_EQ(d.parseError, "");

    // too long, and a forged length beyond the packet: consumed and dropped
    tcVoice_t big;
    big.sequence = 8;
    big.data = std::string(4001, 'v');
    a.SendVoice(big, 0);
    tcVoice_t forged;
    forged.sequence = 9;
    forged.data = "short";
    a.SendVoice(forged, 0, 0xFFFF);
    say(a, 10, 1, 0);
    ASSERT_TRUE(heard(10)) << p.out;
    EXPECT_EQ(Sequences(b), (std::vector<int>{1, 4, 7, 10}));
    EXPECT_EQ(b.parseError, "");

    // a listener that takes one snapshot a second: its 65th queued packet is lost
    TestClient e;
    Open(&e, 15);
    ASSERT_TRUE(e.Join(opus + "\\snaps\\1")) << p.out;  // slot 4
    size_t mark = p.out.size();
    for (int i = 0; i < 140; i++) say(a, 100 + i, 1, 0);
    ASSERT_TRUE(Expect("", "Too many VoIP packets queued for client #4\n", mark)) << p.out.substr(mark);
}
