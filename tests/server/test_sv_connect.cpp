// Connects in process that a dedicated program never sees: a local player
// (loopback) asking a full server for a slot.
#include "server/sv_fixture.h"

// Runs the server's connect and userinfo handling in process on a started and spawned server. The
// connect tests first occupy every slot, then pass a loopback connect to SV_DirectConnect and read
// the answer from the client side of the loopback queue. The last test skips connecting and calls
// SV_UserinfoChanged on a client built by hand.
class ServerConnectTest : public ServerTest {
   protected:
    void SetUp() override {
        ServerTest::SetUp();
        StartServer();
        ASSERT_FALSE(Spawn().raised);
    }
    // Fills every slot with connected clients of the address type.
    void Fill(netadrType_t type) {
        for (int i = 0; i < sv_maxclients->integer; i++) {
            svClient_t *cl = &svs.clients[i];
            netadr_t adr;
            memset(&adr, 0, sizeof(adr));
            adr.type = type;
            adr.ip[0] = 10;
            // Slot i gets the address 10.0.0.i, so no two occupants look alike.
            adr.ip[3] = (byte)i;
            Netchan_Setup(NETSRC_SERVER, &cl->netchan, adr, 100 + i, 1, qfalse);
            cl->state = CS_ACTIVE;
            cl->gentity = SV_GentityNum(i);
        }
    }
    // The local connect, and the connectionless reply the local client got.
    std::string LocalConnect() {
        netadr_t local;
        memset(&local, 0, sizeof(local));
        local.type = NETADR_LOOPBACK;
        // SV_DirectConnect takes only the address, so the userinfo has to be in the tokenized
        // command before the call. The inner quotes keep it one argument.
        Cmd_TokenizeString("connect \"\\name\\me\\protocol\\26\\yport\\7\\challenge\\5\"");
        thError_t e = TH_Catch([&] { SV_DirectConnect(local); });
        EXPECT_FALSE(e.raised) << e.text;
        byte data[MAX_MSGLEN];
        msg_t msg;
        MSG_InitOOB(&msg, data, (int)sizeof(data));
        netadr_t from;
        // Stays empty if nothing was sent. The loop drains the queue, so the last packet wins,
        // without the four bytes that mark it as connectionless.
        std::string reply;
        while (NET_GetLoopPacket(NETSRC_CLIENT, &from, &msg)) reply = std::string((const char *)data + 4, msg.curSize - 4);
        return reply;
    }
};

TEST_F(ServerConnectTest, LocalConnectToAServerFullOfHumansIsAnsweredLikeARemoteOne) {
    Fill(NETADR_IP);
    EXPECT_EQ(LocalConnect(), "print\nServer is full.\n");
    // The refusal must not take the running server down.
    EXPECT_EQ(com_sv_running->integer, 1);
}

TEST_F(ServerConnectTest, LocalConnectToAServerFullOfBotsTakesTheLastBotsSlot) {
    Fill(NETADR_BOT);
    // The 5 is the challenge from the connect string, sent back.
    EXPECT_EQ(LocalConnect(), "connectResponse 5");
    svClient_t *last = &svs.clients[sv_maxclients->integer - 1];
    EXPECT_EQ(last->state, CS_CONNECTED);
    EXPECT_EQ(last->netchan.remoteAddress.type, NETADR_LOOPBACK);
    EXPECT_STREQ(last->name, "me");
    EXPECT_STREQ(Info_ValueForKey(last->userinfo, "ip"), "localhost");
}

TEST_F(ServerConnectTest, UserinfoSetsRateSnapshotIntervalHandicapVoiceAndAddress) {
    // A rate of 500 is raised to 1000, 100000 is lowered to 90000, and a missing one becomes 3000.
    // The interval is 1000 / snaps, with snaps kept between 1 and sv_fps: 40 counts as 20 and
    // gives 50 ms, 0 counts as 1 and gives 1000 ms. Handicap 150 becomes "100", and so does
    // "00050", although its number is in range. The voice protocol name matches in either case,
    // but a legacy client gets no voice.
    struct {
        const char *address, *userinfo;
        qboolean legacy;
        int rate, snapshotMsec;
        const char *handicap;
        qboolean voip;
    } cases[] = {
        {"203.0.113.5", "\\rate\\500", qfalse, 1000, 50, "", qfalse},
        {"203.0.113.5", "\\rate\\100000\\snaps\\40", qfalse, 90000, 50, "", qfalse},  // snaps above sv_fps 20
        {"203.0.113.5", "\\snaps\\0\\handicap\\150", qfalse, 3000, 1000, "100", qfalse},
        {"203.0.113.5", "\\snaps\\10\\handicap\\00050\\cl_voipProtocol\\OPUS", qfalse, 3000, 100, "100", qtrue},
        {"203.0.113.5", "\\handicap\\50\\cl_voipProtocol\\opus", qtrue, 3000, 50, "50", qfalse},
        {"10.0.0.7", "\\rate\\500", qfalse, 99999, 50, "", qfalse},  // a LAN client with "sv_lanForceRate" 1
    };
    Cvar_Set("sv_fps", "20");
    svClient_t *cl = &svs.clients[0];
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.address) + c.userinfo);
        // Clears the slot so that no rate, handicap or voice setting carries over from the
        // previous case.
        memset(cl, 0, sizeof(*cl));
        netadr_t adr;
        ASSERT_NE(NET_StringToAdr(c.address, &adr, NETADR_IP), 0);
        // The address must be in the netchan before SV_UserinfoChanged runs, since the LAN rate
        // and the "ip" key depend on it.
        Netchan_Setup(NETSRC_SERVER, &cl->netchan, adr, 1, 1, c.legacy);
        cl->legacy = c.legacy;
        Y_strncpyz(cl->userinfo, (std::string("\\name\\someone") + c.userinfo).c_str(), sizeof(cl->userinfo));
        SV_UserinfoChanged(cl);
        EXPECT_EQ(cl->rate, c.rate);
        EXPECT_EQ(cl->snapshotMsec, c.snapshotMsec);
        EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "handicap"), c.handicap);
        EXPECT_EQ(cl->voipEnabled, c.voip);
        // The userinfo passed in has no "ip" key, so the call itself must have added it.
        EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "ip"), NET_AdrToString(adr));
        EXPECT_STREQ(cl->name, "someone");
    }
}
