// Clients of the dedicated program over UDP on 127.0.0.1, in protocol 26
// and the legacy protocol 24, with the native test game module: the
// handshake and gamestate, moves reaching the game, lost and overflowing
// reliable commands, time-outs and zombies, a client's port changing, the
// pure test, and random datagrams.
#include "server/sv_program_fixture.h"
#include "support/pk3_writer.h"

INSTANTIATE_TEST_SUITE_P(Dialects, ServerClientsTest, ::testing::Values(false, true), DialectName);

TEST_P(ServerClientsTest, ClientJoinsWithGamestateAndMovesReachTheGame) {
    // four long configstrings from the module: the gamestate is sent in fragments
    ASSERT_TRUE(Start({"+set", "tg_bigstate", "4"})) << p.out << p.err;
    TestClient c;
    Open(&c);
    ASSERT_TRUE(c.Connect()) << c.lastPrint << p.out;
    ASSERT_TRUE(Expect("", "yogame: connect 0 first 1 bot 0")) << p.out;
    ASSERT_TRUE(c.WaitForGamestate()) << c.parseError << p.out;

    // the gamestate: configstrings, the module's box as a baseline, the tail
    const tcGamestate_t &gs = c.gamestate;
    EXPECT_EQ(c.parseError, "");
    ASSERT_TRUE(gs.configstrings.count(0));
    EXPECT_NE(gs.configstrings.at(0).find("\\mapname\\sample"), std::string::npos) << gs.configstrings.at(0);
    for (int i = 100; i < 104; i++) EXPECT_EQ(gs.configstrings.count(i) ? gs.configstrings.at(i).size() : 0, 1000u) << i;
    EXPECT_GT(c.fragmentsReceived, 3);
    ASSERT_TRUE(gs.configstrings.count(1));
    EXPECT_NE(c.serverId, 0) << gs.configstrings.at(1);
    for (auto &cs : gs.configstrings) EXPECT_FALSE(cs.second.empty()) << cs.first;
    ASSERT_TRUE(gs.baselines.count(1));
    EXPECT_EQ(gs.baselines.at(1).number, 1);
    EXPECT_EQ(gs.baselines.size(), 1u);
    EXPECT_EQ(gs.clientNum, GetParam() ? -1 : 0);
    ASSERT_TRUE(Expect("", "Going from CS_CONNECTED to CS_PRIMED for tester")) << p.out;

    // moves make the client active and reach the module's think
    ASSERT_TRUE(c.WaitFor([&] { return c.snap.valid && !(c.snap.flags & 2); }, 20000, true)) << p.out;
    ASSERT_TRUE(Expect("", "Going from CS_PRIMED to CS_ACTIVE for tester")) << p.out;
    ASSERT_TRUE(Expect("", "yogame: begin 0")) << p.out;
    size_t mark = p.out.size();
    c.SendPacket(2, 7);
    int time = c.NextMoveTime() - 1;
    ASSERT_TRUE(Expect("", "yogame: think 0 time " + std::to_string(time) + " forward 7", mark)) << p.out.substr(mark);
    // the module's player state comes back in a snapshot
    EXPECT_TRUE(c.WaitFor([&] { return c.snap.ps.commandTime == time; })) << c.snap.ps.commandTime;
    EXPECT_EQ(c.snap.ps.clientNum, 0);
    std::string status = Status();
    EXPECT_NE(status.find("tester"), std::string::npos) << status;
    EXPECT_EQ(status.find(" CON "), std::string::npos) << status;

    // a reliable command reaches the game; "disconnect" drops to a zombie
    mark = p.out.size();
    c.AddCommand("hello there");
    ASSERT_TRUE(Talk(c, "yogame: command 0 hello", mark)) << p.out.substr(mark);
    c.AddCommand("disconnect");
    ASSERT_TRUE(c.WaitForCommand("disconnect")) << p.out;
    EXPECT_TRUE(c.HasCommand(GetParam() ? "disconnect disconnected" : "disconnect \"disconnected\""));
    ASSERT_TRUE(Expect("", "yogame: disconnect 0", mark)) << p.out;
    ASSERT_TRUE(Expect("", "Going to CS_ZOMBIE for tester", mark)) << p.out;
}

TEST_P(ServerClientsTest, LostAndOverflowingReliableCommandsDropTheClient) {
    ASSERT_TRUE(Start()) << p.out << p.err;

    TestClient a;
    Open(&a, 101);
    ASSERT_TRUE(a.Join()) << p.out;

    // move counts outside 1..32 are refused
    for (int count : {0, 33}) {
        size_t mark = p.out.size();
        a.SendCustom([&](msg_t *msg) {
            MSG_WriteByte(msg, clc_moveNoDelta);
            MSG_WriteByte(msg, count);
        });
        ASSERT_TRUE(Expect("", count ? "cmdCount > MAX_PACKET_USERCMDS\n" : "cmdCount < 1\n", mark)) << p.out.substr(mark);
    }

    // an acknowledgement of server commands never sent ends the message:
    // its command does not run, and the same number runs later
    size_t mark = p.out.size();
    a.commandAckOverride = a.serverCommandSequence + 1000;
    a.SendCustom([&](msg_t *msg) {
        MSG_WriteByte(msg, clc_clientCommand);
        MSG_WriteLong(msg, 1);
        MSG_WriteString(msg, "alpha");
    });
    a.commandAckOverride = -1;
    a.AddCommand("beta");
    ASSERT_TRUE(Talk(a, "yogame: command 0 beta", mark)) << p.out.substr(mark);
    EXPECT_EQ(p.out.find("alpha", mark), std::string::npos) << p.out.substr(mark);

    // client command 3 after 1: one lost
    a.SendCustom([](msg_t *msg) {
        MSG_WriteByte(msg, clc_clientCommand);
        MSG_WriteLong(msg, 3);
        MSG_WriteString(msg, "say skipped one");
    });
    ASSERT_TRUE(Expect("", "Client tester lost 1 clientCommands\n")) << p.out;
    ASSERT_TRUE(Expect("", "broadcast: print \"tester Lost reliable commands\\n\"")) << p.out;

    // 65 server commands without an acknowledgement
    TestClient b;
    Open(&b, 202);
    ASSERT_TRUE(b.Join()) << p.out;
    b.commandAckOverride = b.serverCommandSequence;
    b.AddCommand("spam 70");
    mark = p.out.size();
    ASSERT_TRUE(Talk(b, "Server command overflow", mark)) << p.out.substr(mark);
    EXPECT_NE(p.out.find("===== pending server commands =====\n", mark), std::string::npos);
    EXPECT_NE(p.out.find("cmd ", mark), std::string::npos);
}

TEST_P(ServerClientsTest, SilentClientTimesOutAndDroppedClientIsAZombieUntilFreed) {
    // a time-out long enough that a loaded machine's hitch during the join drops nobody
    ASSERT_TRUE(Start({"+set", "sv_timeout", "5", "+set", "sv_zombietime", "3"})) << p.out << p.err;
    TestClient a;
    Open(&a, 303);
    ASSERT_TRUE(a.Join()) << p.out;
    // silence: dropped, the slot free at once
    ASSERT_TRUE(Expect("", "broadcast: print \"tester timed out\\n\"")) << p.out;
    EXPECT_EQ(Status(), "");

    TestClient b;
    Open(&b, 404);
    ASSERT_TRUE(b.Join()) << p.out;
    b.AddCommand("disconnect");
    ASSERT_TRUE(b.WaitForCommand("disconnect")) << p.out;
    size_t mark = p.out.size();
    std::string status = Status();
    EXPECT_NE(status.find("ZMB"), std::string::npos) << status;
    ASSERT_TRUE(Expect("", "Going from CS_ZOMBIE to CS_FREE for client 0", mark)) << p.out.substr(mark);
    EXPECT_EQ(Status(), "");
}

TEST_P(ServerClientsTest, OnlyAPacketTheChannelAcceptsMovesTheClientToAnotherPort) {
    ASSERT_TRUE(Start()) << p.out << p.err;
    TestClient c;
    Open(&c);
    ASSERT_TRUE(c.Join()) << p.out;

    // a forger on another port knows the port id but not the check value
    // (protocol 26) or sends a sequence the channel had already (24)
    TestClient forger;
    forger.legacy = GetParam();
    ASSERT_TRUE(forger.Open(port));
    byte packet[64] = {};
    int sequence = GetParam() ? 1 : c.chan.outgoingSequence;
    memcpy(packet, &sequence, 4);
    packet[4] = (byte)(c.yport & 0xFF);
    packet[5] = (byte)(c.yport >> 8);
    int check = 0x12345678;
    memcpy(packet + 6, &check, 4);
    for (int i = 0; i < 5; i++) forger.SendRaw(packet, (int)sizeof(packet));

    // the server keeps sending to the client's own port, none to the forger
    int before = c.snapshotCount;
    ASSERT_TRUE(c.WaitFor([&] { return c.snapshotCount > before + 5; })) << p.out;
    EXPECT_FALSE(forger.Poll(100));
    EXPECT_EQ(p.out.find("fixing up a translated port"), std::string::npos) << p.out;

    // the real client behind a new port: the server follows it
    ASSERT_TRUE(c.Rebind());
    before = c.snapshotCount;
    ASSERT_TRUE(c.WaitFor([&] { return c.snapshotCount > before + 2; })) << p.out;
    ASSERT_TRUE(Expect("", "SV_PacketEvent: fixing up a translated port\n")) << p.out;
}

TEST_P(ServerClientsTest, ChallengesDifferAndAWrongOneIsRefused) {
    ASSERT_TRUE(Start()) << p.out << p.err;
    TestClient c;
    Open(&c);
    int first = c.GetChallenge(), second = c.GetChallenge();
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);

    std::string userinfo = "\\name\\tester\\protocol\\" + std::to_string(GetParam() ? 24 : 26) + "\\yport\\" + std::to_string(c.yport) +
                           "\\challenge\\" + std::to_string(first ^ second ^ 1);
    c.SendText("connect \"" + userinfo + "\"");
    std::string reply;
    ASSERT_TRUE(c.WaitText("print\n", &reply)) << p.out;
    EXPECT_EQ(reply, "print\nNo or bad challenge for your address.\n");

    // the protocol 25 text names both versions
    c.SendText("connect \"\\protocol\\25\\challenge\\" + std::to_string(second) + "\"");
    ASSERT_TRUE(c.WaitText("print\n", &reply));
    EXPECT_EQ(reply, "print\nServer uses protocol version 24.\nand protocol version 26 (yours is 25).\n");

    // the first challenge is still good: its slot was not reused
    c.SendText("connect \"" + userinfo.substr(0, userinfo.rfind('\\') + 1) + std::to_string(first) + "\"");
    EXPECT_TRUE(c.WaitText("connectResponse " + std::to_string(first), nullptr)) << p.out;
}

TEST_P(ServerClientsTest, PureServerDropsAWrongPakListAndPlaysARightOne) {
    std::vector<pk3Member_t> members = {{"vm/cgame.yvm", "client game bytes"}, {"vm/ui.yvm", "menu bytes"}};
    ASSERT_TRUE(PK3_Write(std::string(install.path) + "/" BASEGAME "/pure.pk3", members));
    ASSERT_TRUE(Start({"+set", "sv_pure", "1"})) << p.out << p.err;

    auto cp = [&](TestClient &c, int pakSum, int encodedExtra) {
        int pure = PK3_PureChecksum(members, c.gamestate.checksumFeed);
        int encoded = c.gamestate.checksumFeed ^ pakSum ^ 1 ^ encodedExtra;
        std::string list = std::to_string(pure) + " " + std::to_string(pure) + " @ " + std::to_string(pakSum) + " " + std::to_string(encoded);
        c.AddCommand(GetParam() ? "cp " + list : "cp " + std::to_string(c.serverId) + " " + list);
        return pure;
    };

    // a client that lists a pak the server does not have
    TestClient bad;
    Open(&bad, 505);
    ASSERT_TRUE(bad.Connect()) << p.out;
    ASSERT_TRUE(bad.WaitForGamestate()) << p.out;
    cp(bad, 12345, 0);
    ASSERT_TRUE(bad.WaitForCommand("Unpure client detected")) << p.out;
    ASSERT_TRUE(Expect("", "tester Unpure client detected. Invalid .PK3 files referenced!")) << p.out;

    // the right list: moves are accepted
    TestClient good;
    Open(&good, 606);
    ASSERT_TRUE(good.Connect()) << p.out;
    ASSERT_TRUE(good.WaitForGamestate()) << p.out;
    int pure = PK3_PureChecksum(members, good.gamestate.checksumFeed);
    cp(good, pure, 0);
    ASSERT_TRUE(good.WaitFor([&] { return good.snap.valid && !(good.snap.flags & 2); }, 20000, true)) << p.out;
    size_t mark = p.out.size();
    good.SendPacket(1, 3);
    ASSERT_TRUE(Talk(good, "forward 3", mark)) << p.out.substr(mark);
}

// Random datagrams, out of band and through connected clients' channels
// (so that they reach the message parser), then a client joins as usual.
TEST_P(ServerClientsTest, RandomDatagramsLeaveTheServerServing) {
    ASSERT_TRUE(Start({"+set", "sv_reconnectlimit", "0"})) << p.out << p.err;
    // victims whose channels carry random contents; a dropped one joins again
    TestClient victims[3];
    for (int v = 0; v < 3; v++) {
        Open(&victims[v], 700 + v);
        ASSERT_TRUE(victims[v].Join()) << p.out;
    }

    unsigned seed = 12345u + (GetParam() ? 1 : 0);
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (int)(seed >> 8);
    };
    const char *words[] = {"getchallenge", "connect", "getstatus", "getinfo", "rcon", "disconnect", "junk"};
    TestClient fuzzer;
    fuzzer.legacy = GetParam();
    ASSERT_TRUE(fuzzer.Open(port));
    byte data[1500];
    for (int round = 0; round < 1500; round++) {
        TestClient &victim = victims[round % 3];
        int kind = next() % 4;
        int len = 1 + next() % (int)sizeof(data);
        for (int i = 0; i < len; i++) data[i] = (byte)next();
        if (kind == 0) {
            // connectionless: a known word and noise
            fuzzer.SendText(std::string(words[next() % 7]) + " " + std::string((const char *)data, len % 300));
        } else if (kind == 1) {
            // sequenced with a victim's port id
            if (len < 6) len = 6;
            data[4] = (byte)(victim.yport & 0xFF);
            data[5] = (byte)(victim.yport >> 8);
            fuzzer.SendRaw(data, len);
        } else {
            // through a victim's channel: a valid header and random contents,
            // half of them behind an operation the parser follows
            static const byte ops[] = {clc_clientCommand, clc_move, clc_moveNoDelta, clc_voipOpus, clc_voipSpeex};
            if (kind == 3) data[0] = ops[next() % 5];
            int count = len % 200;
            victim.SendCustom([&](msg_t *msg) {
                for (int i = 0; i < count; i++) MSG_WriteByte(msg, data[i]);
            });
        }
        if (round % 50 == 49) {
            for (TestClient &v : victims) {
                v.Poll(1);
                if (v.HasCommand("disconnect")) {
                    ASSERT_TRUE(v.Join()) << p.out;
                }
            }
        }
    }

    // still serving: a new client joins and plays
    TestClient c;
    Open(&c, 808);
    ASSERT_TRUE(c.Join()) << p.out << p.err;
    size_t mark = p.out.size();
    c.SendPacket(1, 9);
    ASSERT_TRUE(Talk(c, "forward 9", mark)) << p.out.substr(mark) << p.err;
}
