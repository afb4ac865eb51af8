// The client's connection against the fake server over loopback UDP: the
// handshake in both dialects, the refused answers, the peers whose text is
// taken, runt packets, the time-out, the reliable queue, rcon and sayto.
#include "client/connect_fixture.h"

// One connectionless datagram handed to the client as if it came from
// "from"; returns what the client printed.
static std::string Deliver(const netadr_t &from, const std::string &text) {
    static byte buf[MAX_MSGLEN];
    // Four 0xFF bytes read as a sequence number of -1, which marks a packet that belongs to no
    // connection.
    std::string packet = "\xFF\xFF\xFF\xFF" + text;
    memcpy(buf, packet.data(), packet.size());
    // The buffer is static, so the lambdas need to capture only the length. The result of TH_Catch
    // is dropped: callers judge a packet by the returned text and by clc, not by a raised error.
    return TH_Printed([&from, n = (int)packet.size()] {
        TH_Catch([&from, n] {
            msg_t msg;
            MSG_Init(&msg, buf, sizeof(buf));
            msg.curSize = n;
            CL_PacketEvent(&from, &msg);
        });
    });
}

// The connect request is a word and one quoted info string, so the tokenizer puts that whole
// string into argument 1. This replaces the current command arguments.
static std::string InfoValue(const std::string &connectText, const char *key) {
    Cmd_TokenizeString(connectText.c_str());
    return Info_ValueForKey(Cmd_Argv(1), key);
}

// The reliable client commands of a client packet, after its header.
static std::vector<std::string> PacketCommands(fkMessage_t *m) {
    std::vector<std::string> commands;
    MSG_ReadLong(&m->msg);  // server id
    MSG_ReadLong(&m->msg);  // message acknowledge
    MSG_ReadLong(&m->msg);  // command acknowledge
    // Reading moves the message's position, so a message can be listed only once. The byte that
    // ends the loop is consumed too: with an empty queue on protocol 26 that is clc_EOF, which is
    // why ReachesConnectedInBothDialects then finds readCount equal to curSize.
    while (MSG_ReadByte(&m->msg) == clc_clientCommand) {
        MSG_ReadLong(&m->msg);
        commands.push_back(MSG_ReadString(&m->msg));
    }
    return commands;
}

TEST_F(ConnectTest, ReachesConnectedInBothDialects) {
    // The third row's server answers 26 like the first, yet the channel must be legacy, because
    // com_legacyprotocol equals the client's own protocol there. The number sent is 26 in both
    // rows.
    struct {
        const char *name;
        const char *answerProtocol;  // "" : a legacy server names none
        const char *legacySetting;   // com_legacyprotocol
        bool legacy;
        const char *sentProtocol;
    } cases[] = {
        {"protocol 26", "26", "24", false, "26"},
        {"legacy server", "", "24", true, "24"},
        {"every connection legacy", "26", "26", true, "26"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Cvar_Set("com_legacyprotocol", c.legacySetting);
        std::string connect = Handshake(c.legacy, c.answerProtocol);
        ASSERT_EQ(clc.state, CONN_CONNECTED);
        EXPECT_EQ(clc.legacyProtocol, c.legacy ? qtrue : qfalse);
        EXPECT_EQ(clc.netchan.legacy, c.legacy ? qtrue : qfalse);
        EXPECT_TRUE(NET_CompareAdr(clc.netchan.remoteAddress, server.adr[FK_V4]));
        // A send time this far back makes the first packet due at once, so the single 1 ms frame
        // below is enough to send it.
        EXPECT_EQ(clc.lastPacketSentTime, -9999);
        EXPECT_EQ(InfoValue(connect, "protocol"), c.sentProtocol) << connect;
        EXPECT_EQ(InfoValue(connect, "challenge"), "777") << connect;
        EXPECT_EQ(InfoValue(connect, "yport"), std::to_string(0x1234)) << connect;
        EXPECT_EQ(InfoValue(connect, "name"), "UnnamedPlayer") << connect;

        // the first client packet goes out in the next frame, through the
        // channel; protocol 26 closes it with clc_EOF
        ASSERT_FALSE(Frame(1).raised);
        fkMessage_t m;
        ASSERT_TRUE(server.ReceiveMessage(&m, 5000));
        EXPECT_TRUE(PacketCommands(&m).empty());
        if (!c.legacy) {
            EXPECT_EQ(m.msg.readCount, m.msg.curSize);
        }

        // "disconnect" unwinds; the disconnect tells the server
        thError_t e = Run("disconnect");
        EXPECT_TRUE(e.raised);
        EXPECT_EQ(e.level, ERRLVL_DISCONNECT);
        EXPECT_STREQ(e.text, "Disconnected from server");
        // Run has already caught the error, so the teardown is called by hand. It sends a last
        // packet whose command list is just the disconnect.
        TH_Catch([] { CL_Disconnect(qtrue); });
        EXPECT_EQ(clc.state, CONN_DISCONNECTED);
        ASSERT_TRUE(server.ReceiveMessage(&m, 5000));
        EXPECT_EQ(PacketCommands(&m), std::vector<std::string>{"disconnect"});
    }
}

TEST_F(ConnectTest, GetchallengeIsResentEveryThreeSecondsWithARandomChallenge) {
    fkDatagram_t d;
    ASSERT_TRUE(ConnectAndGetChallenge(FK_V4, &d));
    EXPECT_EQ(clc.state, CONN_CONNECTING);
    EXPECT_EQ(d.Text(), "getchallenge " + std::to_string(clc.challenge) + " Vantorra");
    // A resend must repeat this number, so that an answer to either request still echoes what the
    // client expects. Only the new connect at the end draws another one.
    int first = clc.challenge;
    ASSERT_FALSE(Frame(2999).raised);  // 2999 ms after the first one
    EXPECT_EQ(clc.connectPacketCount, 1);
    ASSERT_FALSE(Frame(1).raised);
    EXPECT_EQ(clc.connectPacketCount, 2);
    ASSERT_TRUE(server.ReceiveText(&d, 5000));
    EXPECT_EQ(d.Text(), "getchallenge " + std::to_string(first) + " Vantorra");
    ASSERT_TRUE(ConnectAndGetChallenge(FK_V4, &d));
    EXPECT_NE(clc.challenge, first);
}

TEST_F(ConnectTest, ConnectsOverIPv6AndReadsTheAddressSwitch) {
    if (server.fd[FK_V6] < 0) GTEST_SKIP() << "no ::1 on this machine";
    std::string out = Printed([this] { Run(va("connect -6 %s", server.AdrText(FK_V6).c_str())); });
    EXPECT_NE(out.find(server.AdrText(FK_V6) + " resolved to " + server.AdrText(FK_V6)), std::string::npos) << out;
    EXPECT_EQ(clc.serverAddress.type, NETADR_IP6);
    ASSERT_FALSE(Frame(1).raised);
    fkDatagram_t d;
    ASSERT_TRUE(server.ReceiveText(&d, 5000));
    EXPECT_EQ(d.socket, FK_V6);
    // an unknown switch warns and allows either family
    out = Printed([this] { Run(va("connect -5 %s", server.AdrText(FK_V4).c_str())); });
    EXPECT_NE(out.find("warning: only -4 or -6 as address type understood.\n"), std::string::npos) << out;
    EXPECT_EQ(clc.state, CONN_CONNECTING);
    EXPECT_EQ(Printed([] { Run("connect"); }), "usage: connect [-4|-6] server\n");
    // The invalid top-level domain is reserved and never resolves, so the lookup fails with or
    // without a network. The state was CONN_CONNECTING before, and the failure must take it back.
    out = Printed([] { Run("connect -4 no.such.host.invalid"); });
    EXPECT_NE(out.find("Bad server address\n"), std::string::npos) << out;
    EXPECT_EQ(clc.state, CONN_DISCONNECTED);
}

TEST_F(ConnectTest, AnswerFromASecondAddressWithTheRightEchoIsFollowed) {
    fkDatagram_t d;
    ASSERT_TRUE(ConnectAndGetChallenge(FK_V4, &d));
    // The three values are the server's challenge, the echo of the client's own and the server's
    // protocol. The request went to FK_V4 and this comes from FK_V4B; the matching echo is what
    // lets the client move its server address there.
    server.SendText(FK_V4B, d.from, "challengeResponse 55 " + std::to_string(clc.challenge) + " 26");
    ASSERT_TRUE(PumpUntil([] { return clc.state == CONN_CHALLENGING; }));
    EXPECT_TRUE(NET_CompareAdr(clc.serverAddress, server.adr[FK_V4B]));
    ASSERT_FALSE(Frame(1).raised);
    fkDatagram_t c;
    ASSERT_TRUE(server.ReceiveText(&c, 5000));
    EXPECT_EQ(c.socket, FK_V4B);
    EXPECT_EQ(InfoValue(c.Text(), "challenge"), "55");
}

TEST_F(ConnectTest, RefusedAnswersPrintTheirTextAndLeaveTheState) {
    Cvar_Set("developer", "1");
    const netadr_t &own = server.adr[FK_V4], &other = server.adr[FK_V4B];
    struct {
        const char *name;
        connState_t state;
        bool legacy;
        const char *legacySetting;
        bool fromOther;
        const char *packet;
        const char *printed;
        connState_t after;
    } cases[] = {
        {"unwanted", CONN_CHALLENGING, false, "24", false, "challengeResponse 1 100 26", "Unwanted challenge response received. Ignored.\n",
         CONN_CHALLENGING},
        {"bad echo", CONN_CONNECTING, false, "24", false, "challengeResponse 1 101 26", "Bad challenge for challengeResponse. Ignored.\n",
         CONN_CONNECTING},
        {"no echo", CONN_CONNECTING, false, "24", false, "challengeResponse 1", "",  // legacy: accepted from the server
         CONN_CHALLENGING},
        {"legacy stranger", CONN_CONNECTING, false, "24", true, "challengeResponse 1 101",
         "Challenge response received from unexpected source. Ignored.\n", CONN_CONNECTING},
        {"other protocol", CONN_CONNECTING, false, "24", false, "challengeResponse 1 100 71",
         "^3Warning: Server reports protocol version 71, we have 26. Trying legacy protocol 24.\n", CONN_CHALLENGING},
        {"other protocol, no legacy", CONN_CONNECTING, false, "0", false, "challengeResponse 1 100 71",
         "^3Warning: Server reports protocol version 71, we have 26. Trying anyways.\n", CONN_CHALLENGING},
        {"dup", CONN_CONNECTED, false, "24", false, "connectResponse 100", "Dup connect received. Ignored.\n", CONN_CONNECTED},
        {"not connecting", CONN_CONNECTING, false, "24", false, "connectResponse 100",
         "connectResponse packet while not connecting. Ignored.\n", CONN_CONNECTING},
        {"wrong address", CONN_CHALLENGING, false, "24", true, "connectResponse 100", "connectResponse from wrong address. Ignored.\n",
         CONN_CHALLENGING},
        {"no challenge", CONN_CHALLENGING, false, "24", false, "connectResponse", "Bad connectResponse received. Ignored.\n",
         CONN_CHALLENGING},
        {"bad challenge", CONN_CHALLENGING, false, "24", false, "connectResponse 99",
         "ConnectResponse with bad challenge received. Ignored.\n", CONN_CHALLENGING},
        {"legacy without challenge", CONN_CHALLENGING, true, "24", false, "connectResponse", "", CONN_CONNECTED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Cvar_Set("com_legacyprotocol", c.legacySetting);
        clc.state = c.state;
        // The rows count from this number: in "challengeResponse 1 101 26" the echo 101 misses it
        // and the answer is refused, while "1 100 71" passes and only the protocol warning
        // follows. In connectResponse the first value is compared, so 99 is refused.
        clc.challenge = 100;
        clc.legacyProtocol = c.legacy ? qtrue : qfalse;
        clc.serverAddress = own;
        std::string out = Deliver(c.fromOther ? other : own, c.packet);
        // find returns 0 for an empty string, so the rows that expect no text check the state
        // alone.
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_EQ(clc.state, c.after);
        // Wiping the struct drops a channel that a row may have opened and, unlike a disconnect,
        // sends nothing, so the next row starts from zero.
        memset(&clc, 0, sizeof(clc));
    }
}

TEST_F(ConnectTest, PrintAndEchoAreTakenOnlyFromTheServerOrTheRconAddress) {
    fkDatagram_t d;
    ASSERT_TRUE(ConnectAndGetChallenge(FK_V4, &d));

    EXPECT_EQ(Deliver(server.adr[FK_V4B], "print\nfrom a stranger\n"), "");
    EXPECT_STREQ(clc.serverMessage, "");
    EXPECT_EQ(Deliver(server.adr[FK_V4], "print\nServer is full.\n"), "Server is full.\n");
    EXPECT_STREQ(clc.serverMessage, "Server is full.\n");

    // the stranger's echo is dropped: the first echo out is the server's
    Deliver(server.adr[FK_V4B], "echo stranger");
    Deliver(server.adr[FK_V4], "echo fromserver");
    ASSERT_TRUE(server.ReceiveText(&d, 5000));
    EXPECT_EQ(d.socket, FK_V4);
    EXPECT_EQ(d.Text(), "fromserver");

    // the rcon destination counts as well
    cls.rconAddress = server.adr[FK_V4B];
    EXPECT_EQ(Deliver(server.adr[FK_V4B], "print\nrcon reply\n"), "rcon reply\n");
}

TEST_F(ConnectTest, RuntPacketsAreIgnoredUntilConnected) {
    static byte three[3] = {1, 2, 3};
    auto deliver = [this] {
        return Printed([this] {
            TH_Catch([this] {
                msg_t msg;
                MSG_Init(&msg, three, sizeof(three));
                msg.curSize = 3;
                CL_PacketEvent(&server.adr[FK_V4], &msg);
            });
        });
    };
    EXPECT_EQ(deliver(), "");
    // Only the state changes between the two deliveries, so it alone decides whether the same
    // three bytes are dropped in silence or reported.
    clc.state = CONN_CONNECTED;
    EXPECT_EQ(deliver(), server.AdrText(FK_V4) + ": Runt packet\n");
}

TEST_F(ConnectTest, SilenceTimesOutAfterMoreThanFiveLateFrames) {
    Handshake(false);
    Cvar_Set("cl_timeout", "1");
    // The silence is measured from here. cl_timeout is in seconds, so the first frame of 1001 ms
    // already lies past the limit of 1000. Each late frame adds one to timeoutcount, and five
    // leave the client connected.
    clc.lastPacketTime = cls.realtime;
    for (int frame = 1; frame <= 5; frame++) {
        std::string out = Printed([] { Frame(1001); });
        EXPECT_EQ(out.find("timed out"), std::string::npos) << frame;
        EXPECT_EQ(cl.timeoutcount, frame);
    }
    // The sixth late frame takes the count past five and disconnects. Counting frames means that
    // one long stall cannot end the connection by itself.
    std::string out = Printed([] { Frame(1001); });
    EXPECT_NE(out.find("\nServer connection timed out.\n"), std::string::npos) << out;
    EXPECT_EQ(clc.state, CONN_DISCONNECTED);

    // a packet in between starts the count again
    Handshake(false);
    Cvar_Set("cl_timeout", "1");
    clc.lastPacketTime = cls.realtime;
    Frame(1001);
    Frame(1001);
    EXPECT_EQ(cl.timeoutcount, 2);
    clc.lastPacketTime = cls.realtime;
    // 10 ms after the last packet is well within the second, so the count of 2 falls straight to
    // 0, not by one.
    Frame(10);
    EXPECT_EQ(cl.timeoutcount, 0);
}

TEST_F(ConnectTest, FullCommandQueueOverflowsButDisconnectStillFits) {
    Handshake(false);
    // qfalse says that the command is not the disconnect. The fake server acknowledges nothing
    // here, so the 64 commands stay queued and fill the limit.
    for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) ASSERT_FALSE(TH_Catch([i] { CL_AddReliableCommand(va("say %i", i), qfalse); }).raised);
    thError_t e = TH_Catch([] { CL_AddReliableCommand("say one more", qfalse); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "Client command overflow");
    EXPECT_EQ(clc.reliableSequence, MAX_RELIABLE_COMMANDS);

    TH_Catch([] { CL_Disconnect(qtrue); });
    fkMessage_t m;
    ASSERT_TRUE(server.ReceiveMessage(&m, 5000));
    std::vector<std::string> sent = PacketCommands(&m);
    // 64 queued commands and the disconnect, which is let in one past the limit so that a client
    // with a full queue can still tell the server it leaves.
    ASSERT_EQ(sent.size(), 65u);
    EXPECT_EQ(sent.back(), "disconnect");
}

TEST_F(ConnectTest, RconSendsOneDatagramAndNeverPrintsThePassword) {
    // The password is checked before the destination: with neither set this message comes first,
    // and the other one follows once the password is there.
    EXPECT_NE(Printed([] { Run("rcon status"); }).find("You must set 'rconpassword' before\nissuing an rcon command.\n"),
              std::string::npos);
    Cvar_Set("rconPassword", "s3cret");
    EXPECT_EQ(Cvar_Flags("rconPassword") & CVAR_TEMP, CVAR_TEMP);
    EXPECT_NE(Printed([] { Run("rcon status"); }).find("You must either be connected,\nor set the 'rconAddress' cvar\n"),
              std::string::npos);

    Cvar_Set("rconAddress", server.AdrText(FK_V4B).c_str());
    // With developer output on, a debug print of the outgoing command would land in out, so the
    // search for the password covers those prints too.
    Cvar_Set("developer", "1");
    std::string out = Printed([] { Run("rcon kick \"Some One\""); });
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
    fkDatagram_t d;
    ASSERT_TRUE(server.ReceiveText(&d, 5000));
    EXPECT_EQ(d.socket, FK_V4B);
    // An array and not a pointer, so that sizeof counts the terminating zero, which the datagram
    // carries as well. The quotes around the name must survive, or the server would see two
    // arguments.
    const char expected[] = "\xFF\xFF\xFF\xFFrcon s3cret kick \"Some One\"";
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), std::string(expected, sizeof(expected)));
    EXPECT_TRUE(NET_CompareAdr(cls.rconAddress, server.adr[FK_V4B]));
}

// Puts a configstring into the client's gamestate.
static void SetConfigstring(int index, const char *text) {
    gameState_t *gs = &cl.gameState;
    // Offset 0 is left for configstrings that are not set, so the text starts at 1. Strings are
    // packed with their zeros: in the sayto test the 16 characters of the server info take 1 to
    // 17, the next string starts at 18 and the third at 27.
    if (!gs->dataCount) gs->dataCount = 1;
    gs->stringOffsets[index] = gs->dataCount;
    strcpy(gs->stringData + gs->dataCount, text);
    gs->dataCount += (int)strlen(text) + 1;
}

TEST_F(ConnectTest, SaytoQueuesATellToThePlayerOfThatName) {
    SetConfigstring(CS_SERVERINFO, "\\sv_maxclients\\8");
    SetConfigstring(CS_PLAYERS + 1, "\\n\\Alice");
    SetConfigstring(CS_PLAYERS + 3, "\\n\\^1B^7ob");
    ASSERT_FALSE(Run("sayto bob hi").raised);
    EXPECT_EQ(clc.reliableSequence, 1);
    // The first command sits at index 1, not 0, matching its sequence number. Names are compared
    // without colour codes or case: "^1B^7ob" answers to bob, and the tell carries the slot number
    // 3.
    EXPECT_STREQ(clc.reliableCommands[1], "tell 3 \"hi\"");
    ASSERT_FALSE(Run("sayto Alice \"how are you\"").raised);
    EXPECT_STREQ(clc.reliableCommands[2], "tell 1 \"how are you\"");
    EXPECT_EQ(Printed([] { Run("sayto carol hi"); }), "No such player name: carol.\n");
    EXPECT_EQ(Printed([] { Run("sayto bob"); }), "sayto <player name> <text>\n");
}

TEST_F(ConnectTest, UnclaimedCommandsGoToTheServerOnlyWhenConnected) {
    EXPECT_EQ(Printed([] { Run("say hello"); }), "Unknown command \"say^7\"\n");
    clc.state = CONN_CONNECTED;
    EXPECT_EQ(Printed([] { Run("+zoom"); }), "Unknown command \"+zoom^7\"\n");
    // An unclaimed release is ignored in silence while a press is reported. Neither reaches the
    // queue, so the count below is 2, for say and score.
    EXPECT_EQ(Printed([] { Run("-zoom"); }), "");
    Run("say hello there");
    Run("score");
    EXPECT_EQ(clc.reliableSequence, 2);
    EXPECT_STREQ(clc.reliableCommands[1], "say hello there");
    EXPECT_STREQ(clc.reliableCommands[2], "score");
    // cmd asks for more than an unclaimed command does: CONN_CONNECTED is not enough, it needs
    // CONN_ACTIVE. It also drops its own name, so just "vote yes" is queued.
    EXPECT_EQ(Printed([] { Run("cmd vote yes"); }), "Not connected to a server.\n");
    clc.state = CONN_ACTIVE;
    Run("cmd vote yes");
    EXPECT_STREQ(clc.reliableCommands[3], "vote yes");
}

TEST_F(ConnectTest, MotdWithoutAHostAsksNobody) {
    std::string out = Printed([this] { Run(va("connect %s", server.AdrText(FK_V4).c_str())); });
    EXPECT_EQ(out.find("Resolving"), std::string::npos) << out;
    EXPECT_EQ(cls.updateServer.type, NETADR_BAD);

    // with a host the request carries a fresh challenge, and only the reply
    // with that challenge from that host is taken
    Cvar_Set("cl_motdServer", "127.0.0.1");
    out = Printed([] { CL_RequestMotd(); });
    EXPECT_NE(out.find("Resolving 127.0.0.1\n127.0.0.1 resolved to 127.0.0.1:27951\n"), std::string::npos) << out;
    std::string challenge = cls.updateChallenge;
    EXPECT_FALSE(challenge.empty());
    // Both replies come from the right address, so this one fails on its challenge alone and must
    // leave the string empty.
    Deliver(cls.updateServer, "motd \"\\challenge\\wrong\\motd\\no\"");
    EXPECT_STREQ(Cvar_VariableString("cl_motdString"), "");
    Deliver(cls.updateServer, "motd \"\\challenge\\" + challenge + "\\motd\\Welcome\"");
    EXPECT_STREQ(Cvar_VariableString("cl_motdString"), "Welcome");
}
