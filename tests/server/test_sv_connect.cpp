// Connects in process that a dedicated program never sees: a local player
// (loopback) asking a full server for a slot.
#include "server/sv_test.h"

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
        Cmd_TokenizeString("connect \"\\name\\me\\protocol\\26\\yport\\7\\challenge\\5\"");
        thError_t e = TH_Catch([&] { SV_DirectConnect(local); });
        EXPECT_FALSE(e.raised) << e.text;
        byte data[MAX_MSGLEN];
        msg_t msg;
        MSG_InitOOB(&msg, data, (int)sizeof(data));
        netadr_t from;
        std::string reply;
        while (NET_GetLoopPacket(NETSRC_CLIENT, &from, &msg)) reply = std::string((const char *)data + 4, msg.curSize - 4);
        return reply;
    }
};

TEST_F(ServerConnectTest, LocalConnectToAServerFullOfHumansIsAnsweredLikeARemoteOne) {
    Fill(NETADR_IP);
    EXPECT_EQ(LocalConnect(), "print\nServer is full.\n");
    EXPECT_EQ(com_sv_running->integer, 1);
}

TEST_F(ServerConnectTest, LocalConnectToAServerFullOfBotsTakesTheLastBotsSlot) {
    Fill(NETADR_BOT);
    EXPECT_EQ(LocalConnect(), "connectResponse 5");
    svClient_t *last = &svs.clients[sv_maxclients->integer - 1];
    EXPECT_EQ(last->state, CS_CONNECTED);
    EXPECT_EQ(last->netchan.remoteAddress.type, NETADR_LOOPBACK);
    EXPECT_STREQ(last->name, "me");
    EXPECT_STREQ(Info_ValueForKey(last->userinfo, "ip"), "localhost");
}
