// The server browser: master queries and replies, info replies, LAN
// discovery through the send hook, the ping list, and "ping" and
// "serverstatus" against the dedicated program on 127.0.0.1.
#include <vector>

#include "client/connect_fixture.h"
#include "support/process.h"
#include "support/server_program_fixture.h"

// Tests reach the client in two ways: Deliver hands a packet straight to the packet handler, with
// any sender address and no socket, while tests that talk to a real socket send and then wait with
// PumpUntil.
class BrowserTest : public ConnectTest {
   protected:
    // A received datagram as the dispatcher hands it over.
    static thError_t Deliver(const netadr_t &from, const std::string &bytes) {
        // The packet must fit this buffer, as its length is not checked before the copy.
        static byte buffer[MAX_MSGLEN + 64];
        memset(buffer, 'J', sizeof(buffer));  // junk past the received bytes
        memcpy(buffer, bytes.data(), bytes.size());
        msg_t msg;
        MSG_Init(&msg, buffer, (int)bytes.size());
        // MSG_Init only sets up the buffer; the message counts as received once curSize is set to
        // the number of bytes.
        msg.curSize = (int)bytes.size();
        netadr_t a = from;
        // An error raised while the packet is handled comes back as the return value, so the
        // caller can check it.
        return TH_Catch([&] { CL_ConnectionlessPacket(&a, &msg); });
    }
    static netadr_t Adr(const char *text) {
        netadr_t a;
        EXPECT_TRUE(NET_StringToAdr(text, &a, NETADR_IP)) << text;
        return a;
    }
    // Four 0xff bytes in front mark a connectionless packet.
    static std::string Oob(const std::string &text) { return std::string("\xff\xff\xff\xff") + text; }
    // An entry is 13 characters: the backslash, eight hex digits of address and four of port, high
    // byte first.
    static std::string Entry(int a, int b, int c, int d, int port) {
        return std::string(va("\\%02x%02x%02x%02x%02x%02x", a, b, c, d, port >> 8, port & 0xff));
    }
    // The IPv6 form is binary: a slash, 16 address bytes and two port bytes, 19 in all. The filler
    // 0x20 is neither a slash nor a backslash, so it cannot be taken for the start of another
    // entry.
    static std::string Entry6(int last, int port) {
        std::string e = "/";
        for (int i = 0; i < 15; i++) e += (char)0x20;  // no separator among the raw bytes
        e += (char)last;
        e += (char)(port >> 8);
        e += (char)(port & 0xff);
        return e;
    }
    // A master reply from the master the query named.
    std::string MasterReply(bool extended, const std::string &entries) {
        // Replies are matched against this address; without it the packet would be dropped like
        // one from a stranger.
        cls.globalServerMaster = master;
        return Printed([&] {
            EXPECT_FALSE(Deliver(master, Oob(extended ? "getserversExtResponse" : "getserversResponse") + entries + "\\EOT\0\0\0").raised);
        });
    }
    // Nothing has to listen here, because the replies are delivered in process.
    netadr_t master = Adr("127.0.0.1:27953");
};

TEST_F(BrowserTest, GlobalServersAsksTheMasterAndTakesOnlyItsReplies) {
    // Master numbers on the command line start at 0, so 0 asks sv_master1, and 1 has no address
    // although sv_master1 is set.
    Cvar_Set("sv_master1", server.AdrText(FK_V4).c_str());
    EXPECT_EQ(Printed([] { Run("globalservers"); }), "usage: globalservers <master# 0-4> <protocol> [keywords]\n");
    EXPECT_EQ(Printed([] { Run("globalservers 5 26"); }), "usage: globalservers <master# 0-4> <protocol> [keywords]\n");
    EXPECT_EQ(Printed([] { Run("globalservers 1 26"); }), "CL_GlobalServers_f: Error: No master server address given.\n");

    ASSERT_FALSE(Run("globalservers 0 26 full empty").raised);
    // -1 means that no reply has been taken yet. The first accepted reply makes the count zero or
    // more, which is what the wait below looks for.
    EXPECT_EQ(cls.numglobalservers, -1);
    EXPECT_EQ(cls.browseSource, BROWSE_GLOBAL);
    fkDatagram_t d;
    ASSERT_TRUE(server.ReceiveText(&d, 5000));
    EXPECT_EQ(d.Text(), "getservers 26 full empty");  // the legacy game name is left out

    // a reply from another port first (it arrives first): ignored
    std::string other = Oob("getserversResponse" + Entry(10, 9, 9, 9, 27960) + "\\EOT");
    std::string reply = Oob("getserversResponse" + Entry(192, 168, 0, 1, 27960) + Entry(10, 0, 0, 2, 27961) + "\\EOT");
    server.SendBytes(FK_V4B, d.from, other.data(), (int)other.size());
    server.SendBytes(FK_V4, d.from, reply.data(), (int)reply.size());
    ASSERT_TRUE(PumpUntil([] { return cls.numglobalservers >= 0; }));
    EXPECT_EQ(cls.numglobalservers, 2);
    EXPECT_STREQ(NET_AdrToStringwPort(cls.globalServers[0].adr), "192.168.0.1:27960");
    EXPECT_EQ(cls.globalServers[0].ping, -1);
}

TEST_F(BrowserTest, MasterRepliesFollowTheEntryRules) {
    // In the last case twelve good hex digits are followed by an x where the next separator
    // belongs. The entry before it is kept; the bad entry and the one after it are not, which
    // leaves 1.
    struct {
        const char *name;
        bool extended;
        std::string entries;
        int parsed;
    } cases[] = {
        {"a backslash and fewer than 13 bytes", false, "\\c0a800016d3", 0},
        {"slash entries in a plain reply are skipped", false, Entry6(1, 27960) + Entry(192, 168, 0, 1, 27960), 1},
        {"slash entries in an extended reply count", true, Entry6(1, 27960) + Entry(192, 168, 0, 1, 27960), 2},
        {"a bad entry ends the parse", false, Entry(1, 2, 3, 4, 5) + "\\c0a800016d38x" + Entry(5, 6, 7, 8, 9), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from -1, so the printed total equals the number parsed. Without
        // the reset the servers of the previous case would be added in.
        cls.numglobalservers = -1;
        std::string out = MasterReply(c.extended, c.entries);
        EXPECT_NE(out.find(va("%d servers parsed (total %d)\n", c.parsed, c.parsed)), std::string::npos) << out;
        EXPECT_EQ(cls.numglobalservers, c.parsed);
    }

    // the lower-case hex entry
    cls.numglobalservers = -1;
    MasterReply(false, "\\c0a800016d38");
    ASSERT_EQ(cls.numglobalservers, 1);
    EXPECT_STREQ(NET_AdrToStringwPort(cls.globalServers[0].adr), "192.168.0.1:27960");
    EXPECT_EQ(cls.globalServers[0].adr.type, NETADR_IP);

    // 257 entries: the last is never read; a duplicate is stored once
    std::string many;
    for (int i = 0; i < 257; i++) many += Entry(10, 1, i >> 8, i & 0xff, 27960);
    cls.numglobalservers = -1;
    MasterReply(false, many);
    EXPECT_EQ(cls.numglobalservers, 256);
    MasterReply(false, Entry(10, 1, 0, 0, 27960) + Entry(10, 9, 9, 9, 27960) + Entry(10, 9, 9, 9, 27960));
    EXPECT_EQ(cls.numglobalservers, 257);

    // with a full list the rest go to the overflow list, duplicates too
    cls.numglobalservers = MAX_GLOBAL_SERVERS - 1;
    cls.numGlobalServerAddresses = 0;
    std::string out = MasterReply(false, Entry(10, 7, 7, 7, 1) + Entry(10, 8, 8, 8, 1) + Entry(10, 8, 8, 8, 1));
    EXPECT_EQ(cls.numglobalservers, MAX_GLOBAL_SERVERS);
    EXPECT_EQ(cls.numGlobalServerAddresses, 2);
    EXPECT_NE(out.find(va("3 servers parsed (total %d)", MAX_GLOBAL_SERVERS + 2)), std::string::npos) << out;

    // a reply from anyone else changes nothing
    cls.numglobalservers = -1;
    // The sender has the master's host and differs in the port alone, so the port must be part of
    // the comparison.
    EXPECT_FALSE(Deliver(Adr("127.0.0.1:27954"), Oob("getserversResponse" + Entry(1, 2, 3, 4, 5) + "\\EOT")).raised);
    EXPECT_EQ(cls.numglobalservers, -1);
}

TEST_F(BrowserTest, InfoResponsesPassTheGameAndProtocolTests) {
    Cvar_Set("com_protocol", "26");
    netadr_t from = Adr("127.0.0.1:27970");
    // The game name is compared with case, so "vantorra" is refused. A reply without a game name
    // passes only while a legacy protocol is set, and the info must open with a quote.
    struct {
        const char *name;
        const char *legacy;
        std::string packet;
        bool accepted;
    } cases[] = {
        {"same game and protocol", "24", "infoResponse\n\"\\gamename\\Vantorra\\protocol\\26\\hostname\\h\"", true},
        {"legacy protocol", "24", "infoResponse\n\"\\gamename\\Vantorra\\protocol\\24\"", true},
        {"other protocol", "24", "infoResponse\n\"\\gamename\\Vantorra\\protocol\\25\"", false},
        {"other game", "24", "infoResponse\n\"\\gamename\\vantorra\\protocol\\26\"", false},
        {"no game name, legacy mode", "24", "infoResponse\n\"\\protocol\\26\"", true},
        {"no game name, no legacy mode", "0", "infoResponse\n\"\\protocol\\26\"", false},
        {"no quote", "24", "infoResponse\n\\gamename\\Vantorra\\protocol\\26", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Cvar_Set("com_legacyprotocol", c.legacy);
        // The slot is made to look like a ping sent 5 ms ago and still open, with time 0. An
        // accepted reply is then seen by its time becoming nonzero.
        memset(cl_pinglist, 0, sizeof(cl_pinglist));
        cl_pinglist[0].adr = from;
        cl_pinglist[0].start = Sys_Milliseconds() - 5;
        ASSERT_FALSE(Deliver(from, Oob(c.packet)).raised);
        EXPECT_EQ(cl_pinglist[0].time != 0, c.accepted);
    }

    // a ping reply fills the slot with the sender's net type and the list entries
    Cvar_Set("com_legacyprotocol", "24");
    memset(cl_pinglist, 0, sizeof(cl_pinglist));
    // Slot 3 and list entry 5 are used, not the first ones, because the reply has to find both by
    // the sender's address.
    cl_pinglist[3].adr = from;
    cl_pinglist[3].start = Sys_Milliseconds() - 40;
    cls.localServers[5].adr = from;
    // without the closing quote the info ends with the received bytes
    ASSERT_FALSE(Deliver(from, Oob("infoResponse\n\"\\gamename\\Vantorra\\protocol\\26\\hostname\\far\\clients\\3")).raised);
    // At least 40, not exactly, since the clock runs on between setting the start and handling the
    // reply.
    EXPECT_GE(cl_pinglist[3].time, 40);
    EXPECT_STREQ(Info_ValueForKey(cl_pinglist[3].info, "nettype"), "udp");
    // The filler that Deliver puts behind the packet would turn this value into "3JJJ..." if the
    // reader went past the received bytes.
    EXPECT_STREQ(Info_ValueForKey(cl_pinglist[3].info, "clients"), "3");  // and nothing past it
    EXPECT_STREQ(cls.localServers[5].hostName, "far");
    EXPECT_EQ(cls.localServers[5].clients, 3);
    EXPECT_EQ(cls.localServers[5].ping, cl_pinglist[3].time);

    // a reply within the millisecond of the request still counts as a reply
    memset(cl_pinglist, 0, sizeof(cl_pinglist));
    cl_pinglist[2].adr = from;
    // The elapsed time comes out negative here. It has to be stored as 1, because a time of 0
    // means the ping is still waiting.
    cl_pinglist[2].start = Sys_Milliseconds() + 1000;  // any reading at or before the start
    ASSERT_FALSE(Deliver(from, Oob("infoResponse\n\"\\gamename\\Vantorra\\protocol\\26\"")).raised);
    EXPECT_EQ(cl_pinglist[2].time, 1);
}

// The send hook is a plain function pointer and cannot carry captures, so the record lives at file
// scope and the test empties it before use.
static std::vector<std::pair<netadr_t, std::string>> bt_sent;
static void BT_RecordSend(netsrc_t side, int length, const void *data, netadr_t to) {
    if (side == NETSRC_CLIENT) bt_sent.push_back({to, std::string((const char *)data, length)});
}

TEST_F(BrowserTest, LocalServersAsksTheLanAndListsOnlyLanRepliers) {
    // Marks an old entry to see what a new scan resets: the ping goes back to 0, while the visible
    // flag is kept.
    cls.localServers[7].visible = 1;
    cls.localServers[7].ping = 5;
    bt_sent.clear();
    net_sendHook = BT_RecordSend;
    std::string out = Printed([] { Run("localservers"); });
    // The hook is taken out before the first check, so a failed ASSERT cannot leave it in place
    // for later tests.
    net_sendHook = nullptr;
    EXPECT_EQ(out, "Scanning for servers on the local network...\n");
    // Two rounds over four ports, each port asked by broadcast and then by multicast: 2 * 4 * 2 =
    // 16.
    ASSERT_EQ(bt_sent.size(), 16u);
    for (size_t i = 0; i < bt_sent.size(); i++) {
        EXPECT_EQ(bt_sent[i].first.type, i % 2 ? NETADR_MULTICAST6 : NETADR_BROADCAST);
        // The port is held in network byte order. Packets 0 and 1 go to 27960, packets 6 and 7 to
        // 27963, and packet 8 starts the second round at 27960 again.
        EXPECT_EQ(BigShort(bt_sent[i].first.port), 27960 + (int)(i / 2) % 4);
        EXPECT_EQ(bt_sent[i].second, Oob("getinfo xxx"));
    }
    EXPECT_EQ(cls.localServers[7].visible, 1);
    EXPECT_EQ(cls.localServers[7].ping, 0);

    const std::string reply = Oob("infoResponse\n\"\\gamename\\Vantorra\\protocol\\26\"");
    // Text behind the closing quote of the info is printed after the sender's address. The length
    // 6 takes the terminating zero along, so the text ends before the filler.
    std::string printed = Printed([&] { Deliver(Adr("192.168.1.9:27960"), reply + std::string("hello", 6)); });
    EXPECT_EQ(printed, "192.168.1.9:27960: hello\n");
    Deliver(Adr("192.168.1.9:27960"), reply);  // known
    Deliver(Adr("8.8.8.8:27960"), reply);      // not on the local network
    EXPECT_EQ(cls.numlocalservers, 1);
    EXPECT_STREQ(NET_AdrToStringwPort(cls.localServers[0].adr), "192.168.1.9:27960");
    EXPECT_EQ(cls.localServers[0].ping, -1);
}

TEST_F(BrowserTest, PingReusesTheOldestBusySlotAndTimesOut) {
    EXPECT_EQ(Printed([] { Run("ping"); }), "usage: ping [-4|-6] server\n");
    // Only the start of the output is compared: rfind with position 0 can match nowhere else.
    EXPECT_EQ(Printed([] { Run("ping -5 256.1.1.1.1"); }).rfind("warning: only -4 or -6 as address type understood.\n", 0), 0u);

    int now = Sys_Milliseconds();
    for (int i = 0; i < MAX_PINGREQUESTS; i++) {
        cl_pinglist[i].adr = Adr(va("10.0.0.%d:27960", i + 1));
        // Every slot is busy, with an address and no time. Slot i is 100 + i ms old, but slot 17
        // is 400 ms old, so choosing it shows that age decides and not the position.
        cl_pinglist[i].start = now - 100 - (i == 17 ? 300 : i);
        cl_pinglist[i].time = 0;
        Y_strncpyz(cl_pinglist[i].info, va("\\slot\\%d", i), sizeof(cl_pinglist[i].info));
    }
    cls.globalServers[2].adr = Adr(server.AdrText(FK_V4).c_str());
    // A stale ping in the server list must drop to 0 when the new request goes out. The count of 3
    // makes index 2 part of the list.
    cls.globalServers[2].ping = 77;
    cls.numglobalservers = 3;
    ASSERT_FALSE(Run(va("ping -4 %s", server.AdrText(FK_V4).c_str())).raised);
    fkDatagram_t d;
    ASSERT_TRUE(server.ReceiveText(&d, 5000));
    EXPECT_EQ(d.Text(), "getinfo xxx");
    EXPECT_TRUE(NET_CompareAdr(cl_pinglist[17].adr, server.adr[FK_V4]));
    EXPECT_STREQ(cl_pinglist[17].info, "\\slot\\17");  // not freed: the old text stays until a reply
    // The queue is as full as before: the request replaced an old one and was not added to it.
    EXPECT_EQ(CL_GetPingQueueCount(), MAX_PINGREQUESTS);
    EXPECT_EQ(cls.globalServers[2].ping, 0);

    // the time-out is max(cl_maxPing, 100)
    Cvar_Set("cl_maxPing", "50");
    char buf[64];
    int pingTime = -1;
    // 60 ms is over cl_maxPing but under the floor of 100, so the ping is still open and reads 0.
    // At 150 ms it has timed out and the elapsed time is reported.
    cl_pinglist[17].start = Sys_Milliseconds() - 60;
    CL_GetPing(17, buf, sizeof(buf), &pingTime);
    EXPECT_EQ(pingTime, 0);
    EXPECT_EQ(std::string(buf), server.AdrText(FK_V4));
    cl_pinglist[17].start = Sys_Milliseconds() - 150;
    CL_GetPing(17, buf, sizeof(buf), &pingTime);
    EXPECT_GE(pingTime, 150);
    EXPECT_EQ(cls.globalServers[2].ping, 0);
    CL_ClearPing(17);
    CL_GetPing(17, buf, sizeof(buf), &pingTime);
    EXPECT_EQ(pingTime, 0);
    // An open ping also reads 0, so the empty address is what tells a cleared slot from a waiting
    // one.
    EXPECT_STREQ(buf, "");
}

TEST_F(BrowserTest, ServerStatusWithoutArgumentsOutsideAGame) {
    EXPECT_EQ(Printed([] { Run("serverstatus"); }), "Not connected to a server.\nusage: serverstatus [-4|-6] server\n");
}

TEST_F(BrowserTest, PingAndServerStatusAskTheDedicatedProgram) {
    thTempDir_t install{}, serverHome{};
    ASSERT_TRUE(TC_MakeServerInstall(&install, &serverHome));
    thProcess_t p;
    // TC_StartServer fills in the port, so the address can be built only after it returns.
    int port = 0;
    ASSERT_TRUE(TC_StartServer(&p, install.path, serverHome.path, {"+set", "sv_hostname", "browsed", "+map", "sample"}, &port)) << p.out;
    std::string adr = "127.0.0.1:" + std::to_string(port);

    ASSERT_FALSE(Run(("ping " + adr).c_str()).raised);
    EXPECT_TRUE(PumpUntil([] { return cl_pinglist[0].time != 0; }, 10000));
    EXPECT_STREQ(Info_ValueForKey(cl_pinglist[0].info, "hostname"), "browsed");
    EXPECT_STREQ(Info_ValueForKey(cl_pinglist[0].info, "nettype"), "udp");

    // The capture spans the wait as well, because the answer is printed when the reply is handled
    // and not by the command itself.
    TH_CaptureBegin();
    ASSERT_FALSE(Run(("serverstatus -4 " + adr).c_str()).raised);
    EXPECT_TRUE(PumpUntil([] { return cl_serverStatusList[0].retrieved; }, 10000));
    std::string out = TH_Captured();
    TH_CaptureEnd();
    // Only the order is checked, as the server sends other settings in between. Names are padded
    // to 24 columns: the 11 letters of sv_hostname and 13 spaces.
    EXPECT_TRUE(TH_InOrder(out, {"Server settings:\n", "sv_hostname             browsed\n", "\nPlayers:\n", "num: score: ping: name:\n"})) << out;
    EXPECT_FALSE(cl_serverStatusList[0].pending);
    EXPECT_NE(std::string(cl_serverStatusList[0].string).find("\\sv_hostname\\browsed"), std::string::npos);

    // The program has to quit before the folders it runs from are removed.
    TC_QuitServer(&p);
    TH_RemoveTempDir(&install);
    TH_RemoveTempDir(&serverHome);
}

TEST_F(BrowserTest, StatusRepliesComeOnlyFromAskedServersAndPrintTheirLines) {
    netadr_t from = Adr("127.0.0.1:27971");
    std::string longValue(1000, 'v');  // a line is read up to 1023 characters
    std::string reply = Oob("statusResponse\n\\k\\" + longValue + "\\g\\1\n5 40 \"Player One\"\n7\n\n");
    EXPECT_EQ(Printed([&] { Deliver(from, reply); }), "");  // not asked

    // Filling in a slot by hand stands for having asked: the address lets the reply in, and print
    // makes it write its lines.
    cl_serverStatusList[4].address = from;
    cl_serverStatusList[4].print = qtrue;
    std::string out = Printed([&] { Deliver(from, reply); });
    std::string k = "k                       " + longValue + "\n";
    // A player line is score, ping and name. The line with just "7" gives score 7, and the missing
    // fields show as ping 0 and "unknown".
    EXPECT_TRUE(TH_InOrder(out, {"Server settings:\n", k.c_str(), "g                       1\n", "\nPlayers:\nnum: score: ping: name:\n",
                                 "0    5      40    \"Player One\"\n", "1    7      0     unknown\n"}))
        << out;
    EXPECT_TRUE(cl_serverStatusList[4].retrieved);
    // In the stored text a backslash replaces each line end. One more stands between the settings
    // and the players, hence the two in a row after the value of g.
    EXPECT_EQ(std::string(cl_serverStatusList[4].string), "\\k\\" + longValue + "\\g\\1\\\\5 40 \"Player One\"\\7\\");

    // a settings line past 1023 characters is read whole: none of it reaches the players
    std::string longer(3000, 'w');
    reply = Oob("statusResponse\n\\k\\" + longer + "\\g\\2\n5 40 \"Player One\"\n\n");
    out = Printed([&] { Deliver(from, reply); });
    EXPECT_TRUE(TH_InOrder(out, {"g                       2\n", "\nPlayers:\nnum: score: ping: name:\n", "0    5      40    \"Player One\"\n"})) << out;
    // The reply has one player, so a row numbered 1 would mean that a leftover piece of the
    // settings line was read as a player.
    EXPECT_EQ(out.find("1    "), std::string::npos) << out;
    EXPECT_EQ(std::string(cl_serverStatusList[4].string), "\\k\\" + longer + "\\g\\2\\\\5 40 \"Player One\"\\");
    // past the status text's 8192 characters the rest of the line is dropped
    std::string huge(9000, 'h');
    // 9000 characters do not fit the status text, yet the line must still be read to its end, or
    // the player after it would not come out as row 0.
    reply = Oob("statusResponse\n\\k\\" + huge + "\n5 40 \"Player One\"\n\n");
    out = Printed([&] { Deliver(from, reply); });
    EXPECT_TRUE(TH_InOrder(out, {"\nPlayers:\nnum: score: ping: name:\n", "0    5      40    \"Player One\"\n"})) << out;
    EXPECT_EQ(out.find("1    "), std::string::npos) << out;
}
