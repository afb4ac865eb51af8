// Snapshots and out-of-band services of the dedicated program, end to end
// with the test client in both dialects: entities entering and leaving a
// client's view on the two-room map, delta snapshots, the 256-entity limit,
// out-of-date delta bases; the status and info queries and their rate
// limit, the remote console, and heartbeats to a fake master on 127.0.0.1.
#include <poll.h>

#include "server/sv_program_fixture.h"
#include "support/loopback_udp.h"

// These tests start the dedicated program with chosen settings, connect one test client to it, and
// judge it by what the client decodes and by the text the program prints. The fixture's p holds
// that printed text. Several tests note its length as a mark first, so that only later output is
// searched. Each test runs once per dialect, chosen by the bool parameter. The heartbeat tests add
// a local socket in the master's place, which has to exist before the program starts because its
// port goes on the command line.
class ServerSnapshotTest : public ServerClientsTest {
   protected:
    // Runs before each test body, so the map is in place by the time Start names "rooms".
    void SetUp() override {
        ServerClientsTest::SetUp();
        MB_WriteToGame(install.path, "rooms", TG_TwoRoomMap().Build());
    }
    static bool Has(const tcSnapshot_t &s, int number) {
        for (const entityState_t &e : s.entities) {
            if (e.number == number) return true;
        }
        return false;
    }
};

// The parameter also names the runs: true ends a test's name in Protocol24, false in Protocol26.
INSTANTIATE_TEST_SUITE_P(Dialects, ServerSnapshotTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Protocol24" : "Protocol26"; });

TEST_P(ServerSnapshotTest, EntityEntersAndLeavesAsItChangesRoomAndOwnEntityIsNeverSent) {
    ASSERT_TRUE(Start({"+set", "tg_entities", "1", "+set", "tg_mover", "1"}, "rooms")) << p.out << p.err;
    TestClient c;
    Open(&c);
    ASSERT_TRUE(c.Join()) << c.parseError << p.out;

    bool ownSeen = false;
    // ownSeen is updated at each check, even when the wanted state is not reached yet, so entity 0
    // turning up in an earlier checked snapshot still fails the test at the end.
    auto watch = [&](bool wanted) {
        return c.WaitFor(
            [&] {
                if (Has(c.snap, 0)) ownSeen = true;
                // Without the valid test, watch(false) could succeed on a snapshot that lacks
                // entity 64 only because it was not decoded.
                return c.snap.valid && Has(c.snap, 64) == wanted;
            },
            20000, true);
    };
    // seen in the player's room, hidden in the other, seen again
    ASSERT_TRUE(watch(true)) << c.parseError << p.out;
    ASSERT_TRUE(watch(false)) << c.parseError << p.out;
    ASSERT_TRUE(watch(true)) << c.parseError << p.out;
    EXPECT_FALSE(ownSeen);
    // A run that got nothing but full snapshots would pass the waits above, so this makes sure
    // deltas were decoded too.
    EXPECT_GT(c.deltaSnapshots, 0);
    EXPECT_TRUE(c.parseError.empty()) << c.parseError;

    // the entity's state follows it: decoded deltas carry its position
    for (const entityState_t &e : c.snap.entities) {
        // The last watch(true) required entity 64 in the snapshot, so this check is not skipped
        // for want of a match.
        if (e.number == 64) {
            EXPECT_EQ(e.pos.trBase[0], -128.0f);
        }
    }
}

TEST_P(ServerSnapshotTest, The257thVisibleEntityIsLeftOut) {
    // The entities are numbered from 64, so 300 of them take 64 to 363.
    ASSERT_TRUE(Start({"+set", "tg_entities", "300"}, "rooms")) << p.out << p.err;
    TestClient c;
    Open(&c);
    ASSERT_TRUE(c.Join()) << c.parseError << p.out;
    ASSERT_TRUE(c.WaitFor([&] { return c.deltaSnapshots > 2; }, 20000, true)) << c.parseError << p.out;
    EXPECT_EQ(c.snap.entities.size(), 256u);
    EXPECT_FALSE(Has(c.snap, 0));
    // the lowest numbers are kept
    EXPECT_TRUE(Has(c.snap, 64));
    // 64 + 299 = 363 is the highest number, the first to go missing if the list is cut at its
    // upper end.
    EXPECT_FALSE(Has(c.snap, 64 + 299));
}

TEST_P(ServerSnapshotTest, DeltaAgainstTooOldFrameGetsFullSnapshot) {
    ASSERT_TRUE(Start({"+set", "tg_entities", "1"}, "rooms")) << p.out << p.err;
    TestClient c;
    Open(&c);
    ASSERT_TRUE(c.Join()) << c.parseError << p.out;
    ASSERT_TRUE(c.WaitFor([&] { return c.deltaSnapshots > 0; }, 20000, true)) << p.out;

    size_t mark = p.out.size();
    c.messageAckLag = 30;
    // The output is looked at with a wait of only 1 inside the client's own wait loop, so the
    // client keeps running and sending while the message is awaited.
    ASSERT_TRUE(
        c.WaitFor([&] { return TH_WaitForOutputAfter(&p, "tester: Delta request from out of date packet.\n", mark, 1); }, 20000, true))
        << p.out;
    int before = c.snapshotCount;
    // Asking for more than two further snapshots, at least three, gets past those that were
    // already on their way when the message was printed.
    ASSERT_TRUE(c.WaitFor([&] { return c.snapshotCount > before + 2; }, 20000, true)) << p.out;
    // A deltaNum of -1 marks a snapshot sent without a base, so entity 64 must be in it in full.
    EXPECT_EQ(c.snap.deltaNum, -1);
    EXPECT_TRUE(Has(c.snap, 64));
}

// ===========================================================================
// out-of-band services
// ===========================================================================

TEST_P(ServerSnapshotTest, ElevenQuickStatusQueriesGetTenReplies) {
    ASSERT_TRUE(Start()) << p.out << p.err;
    TestClient c;
    Open(&c);

    size_t mark = p.out.size();
    // Numbered challenges, c0 to c10, tell the replies apart, and the loop below expects c0 to c9
    // in that order.
    for (int i = 0; i < 11; i++) c.SendText("getstatus c" + std::to_string(i));
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, "SVC_Status: rate limit from 127.0.0.1 exceeded, dropping request\n", mark, 20000)) << p.out;
    std::string reply;
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(c.WaitText("statusResponse\n", &reply)) << i;
        EXPECT_NE(reply.find("\\challenge\\c" + std::to_string(i)), std::string::npos) << reply;
    }
    EXPECT_NE(reply.find("\\protocol\\"), std::string::npos) << reply;
    // the dropped one was the eleventh: it left nothing behind
    c.Poll(0);
    // A wait of 0 is enough: the drop message was already seen, so the eleventh request has been
    // dealt with.
    EXPECT_FALSE(c.WaitText("statusResponse\n", &reply, 0));
}

TEST_P(ServerSnapshotTest, InfoAndStatusCountPlayersAndInfoRefusesLongChallenges) {
    ASSERT_TRUE(Start({"+set", "sv_maxclients", "8", "+set", "sv_privateClients", "2"})) << p.out << p.err;
    TestClient c;
    Open(&c);
    ASSERT_TRUE(c.Join()) << p.out;
    // The two lengths lie on either side of the limit: 129 characters get no answer, 128 do.
    c.SendText("getinfo " + std::string(129, 'x'));
    c.SendText("getinfo " + std::string(128, 'y'));
    std::string reply;
    ASSERT_TRUE(c.WaitText("infoResponse \"", &reply)) << p.out;
    // replies come in order: the first is the second request's
    EXPECT_NE(reply.find("\\challenge\\" + std::string(128, 'y')), std::string::npos) << reply;
    EXPECT_EQ(reply.find(std::string(129, 'x')), std::string::npos);
    // The sv_maxclients value reported is 6 because the 2 private slots are taken off the 8, and
    // the one client counted is the tester.
    for (const char *key : {"\\gamename\\Vantorra", "\\hostname\\sample server", "\\mapname\\sample", "\\clients\\1", "\\g_humanplayers\\1",
                            "\\sv_maxclients\\6", "\\pure\\0", "\\g_needpass\\0"}) {
        EXPECT_NE(reply.find(key), std::string::npos) << key << " in " << reply;
    }
    EXPECT_EQ(reply.back(), '"');

    // the player list: score, ping and name
    c.SendText("getstatus");
    ASSERT_TRUE(c.WaitText("statusResponse\n", &reply)) << p.out;
    EXPECT_NE(reply.find(" \"tester\"\n"), std::string::npos) << reply;
}

TEST_P(ServerSnapshotTest, RemoteConsoleRunsCommandsWithTheRightPasswordOnly) {
    ASSERT_TRUE(Start({"+set", "rconPassword", "secret"})) << p.out << p.err;
    TestClient c;
    Open(&c);
    std::string reply;

    size_t mark = p.out.size();
    // The extra spaces check that the command is found after any gap: the log line below shows
    // plain "status".
    c.SendText("rcon secret    status");
    ASSERT_TRUE(c.WaitText("print\n", &reply)) << p.out;
    EXPECT_NE(reply.find("map: sample"), std::string::npos) << reply;
    EXPECT_TRUE(TH_WaitForOutputAfter(&p, "Rcon from 127.0.0.1: status\n", mark, 20000)) << p.out;
    // the output went back, not to the console
    EXPECT_EQ(p.out.find("map: sample", mark), std::string::npos);

    c.SendText("rcon wrong status");
    ASSERT_TRUE(c.WaitText("print\n", &reply)) << p.out;
    EXPECT_EQ(reply, "print\nBad rconpassword.\n");
    EXPECT_TRUE(TH_WaitForOutputAfter(&p, "Bad rcon from 127.0.0.1: status\n", mark, 20000)) << p.out;

    // long output comes in packets of at most 1007 characters
    c.SendText("rcon secret cvarlist");
    std::string all;
    int packets = 0;
    // The end is searched for in the joined text, not in each packet, so it is found even when
    // split between two packets.
    while (all.find(" total cvars") == std::string::npos) {
        ASSERT_TRUE(c.WaitText("print\n", &reply)) << all;
        // The 6 is the length of the "print\n" header, which is not part of the 1007 and is cut
        // off before joining.
        EXPECT_LE(reply.size(), 6u + 1007u);
        all += reply.substr(6);
        packets++;
    }
    // A listing that fitted one packet would leave the splitting untested.
    EXPECT_GT(packets, 1);
    EXPECT_NE(all.find("rconPassword"), std::string::npos);
}

TEST_P(ServerSnapshotTest, RemoteConsoleWithoutPasswordRunsNothing) {
    ASSERT_TRUE(Start()) << p.out << p.err;
    TestClient c;
    Open(&c);
    std::string reply;
    // The command is quit because running it would show: an ended program could not answer the
    // status command below.
    c.SendText("rcon \"\" quit");
    ASSERT_TRUE(c.WaitText("print\n", &reply)) << p.out;
    EXPECT_EQ(reply, "print\nNo rconpassword set on the server.\n");
    EXPECT_TRUE(Expect("status", "map: sample")) << p.out;  // still running
}

// A UDP socket on 127.0.0.1 standing for a master server.
struct FakeMaster {
    int sock = -1, port = 0;
    // Binding to port 0 lets the system pick a free port, and getsockname then reads back which
    // one. From then on datagrams queue in the socket until Take reads them.
    FakeMaster() {
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_storage ss;
        socklen_t len = NT_LoopbackAddr(AF_INET, 0, &ss);
        bind(sock, (sockaddr *)&ss, len);
        getsockname(sock, (sockaddr *)&ss, &len);
        port = ntohs(((sockaddr_in *)&ss)->sin_port);
    }
    ~FakeMaster() { close(sock); }
    // Every datagram waiting now.
    std::vector<std::string> Take() {
        std::vector<std::string> got;
        char data[2048];
        struct pollfd pfd = {sock, POLLIN, 0};
        // The zero timeout makes poll return at once when the queue is empty, so Take does not
        // wait for datagrams still to come. Each recv removes one datagram, and its length is
        // kept, so zero bytes inside survive.
        while (poll(&pfd, 1, 0) > 0) {
            ssize_t n = recv(sock, data, sizeof(data), 0);
            if (n < 0) break;
            got.emplace_back(data, (size_t)n);
        }
        return got;
    }
};

TEST_P(ServerSnapshotTest, PublicServerSendsHeartbeats) {
    FakeMaster master;
    ASSERT_TRUE(Start({"+set", "dedicated", "2", "+set", "sv_master1", "127.0.0.1:" + std::to_string(master.port)})) << p.out << p.err;
    TestClient c;
    Open(&c);
    ASSERT_TRUE(c.Join()) << p.out;  // frames have run
    TH_Send(&p, "quit\n");
    // Waiting for the program to end before Take makes sure the shut-down heartbeats have been
    // sent.
    ASSERT_TRUE(TH_Wait(&p, 20000));
    std::vector<std::string> got = master.Take();
    // the map start's, and two at shut-down
    ASSERT_GE(got.size(), 3u) << p.out;
    // The port inside the message is the game server's own, not the master's.
    std::string expected = "\xFF\xFF\xFF\xFF\\heartbeat\\" + std::to_string(port) + "\\gamename\\KORM1\\";
    for (const std::string &g : got) EXPECT_EQ(g, expected);
    EXPECT_NE(p.out.find("Sending heartbeat to 127.0.0.1:" + std::to_string(master.port)), std::string::npos) << p.out;
}

TEST_P(ServerSnapshotTest, LanServerSendsNoHeartbeat) {
    FakeMaster master;
    // The settings match the previous test except for dedicated 1, so a master is configured here
    // too and the silence comes from that value.
    ASSERT_TRUE(Start({"+set", "dedicated", "1", "+set", "sv_master1", "127.0.0.1:" + std::to_string(master.port)})) << p.out << p.err;
    TestClient c;
    Open(&c);
    ASSERT_TRUE(c.Join()) << p.out;
    TH_Send(&p, "quit\n");
    ASSERT_TRUE(TH_Wait(&p, 20000));
    // The program has ended by now, so no heartbeat can arrive after this look.
    EXPECT_TRUE(master.Take().empty());
    EXPECT_EQ(p.out.find("heartbeat"), std::string::npos) << p.out;
}
