// test_chan_loop.cpp -- the dispatch every datagram leaves through: the
// loopback rings, the delay queue (over real UDP on 127.0.0.1) and the
// connectionless senders.
#include "net_fixture.h"
#include "network/network_local.h"  // Huff_Decompress

class LoopTest : public NetTest {
   protected:
    void SetUp() override {
        NetTest::SetUp();
        // the message code is built on its first use: not inside a timing
        byte b[1];
        msg_t m;
        MSG_Init(&m, b, sizeof(b));
    }

    static netadr_t Loop() {
        netadr_t a{};
        a.type = NETADR_LOOPBACK;
        return a;
    }

    // Flushes the delay queue until a datagram arrives; the milliseconds
    // from start to its arrival, or -1.
    static int ArrivalAfter(int start, std::string *text) {
        byte buf[NET_RECV_BUFFER];
        while (Sys_Milliseconds() - start < 5000) {
            NET_FlushPacketQueue();
            msg_t m;
            MSG_Init(&m, buf, sizeof(buf));
            netadr_t from;
            if (NT_Receive(&from, &m, 2)) {
                *text = std::string((char *)buf, m.curSize);
                return Sys_Milliseconds() - start;
            }
        }
        return -1;
    }
};

TEST_F(LoopTest, SeventeenDatagramsBeforeAReadLoseTheOldest) {
    for (int i = 0; i < 17; i++) {
        char d[8];
        snprintf(d, sizeof(d), "dg%02d", i);
        NET_SendPacket(NETSRC_CLIENT, 4, d, Loop());
    }
    byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_InitOOB(&m, buf, sizeof(buf));
    netadr_t from;
    EXPECT_FALSE(NET_GetLoopPacket(NETSRC_CLIENT, &from, &m));  // the client's own ring is empty
    for (int i = 1; i < 17; i++) {
        ASSERT_TRUE(NET_GetLoopPacket(NETSRC_SERVER, &from, &m));
        EXPECT_EQ(from.type, NETADR_LOOPBACK);
        EXPECT_EQ(std::string((char *)buf, m.curSize), va("dg%02d", i));
    }
    EXPECT_FALSE(NET_GetLoopPacket(NETSRC_SERVER, &from, &m));

    // and the other way
    NET_SendLoopPacket(NETSRC_SERVER, 3, "abc");
    ASSERT_TRUE(NET_GetLoopPacket(NETSRC_CLIENT, &from, &m));
    EXPECT_EQ(m.curSize, 3);
}

TEST_F(LoopTest, LongConnectionlessTextIsCutAndCarriedWholeByLoopback) {
    std::string text(20000, 'x');
    NET_OutOfBandPrint(NETSRC_SERVER, Loop(), "print\n%s", text.c_str());
    byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_InitOOB(&m, buf, sizeof(buf));
    netadr_t from;
    ASSERT_TRUE(NET_GetLoopPacket(NETSRC_CLIENT, &from, &m));
    ASSERT_EQ(m.curSize, 16383);  // the marker and 16379 characters
    EXPECT_EQ(memcmp(buf, "\xFF\xFF\xFF\xFFprint\nxxx", 13), 0);
    EXPECT_EQ(buf[16382], 'x');

    // a datagram larger than the reader's storage is skipped, not overrun
    NET_OutOfBandPrint(NETSRC_SERVER, Loop(), "%s", text.c_str());
    NET_OutOfBandPrint(NETSRC_SERVER, Loop(), "short");
    byte small[100];
    MSG_InitOOB(&m, small, sizeof(small));
    ASSERT_TRUE(NET_GetLoopPacket(NETSRC_CLIENT, &from, &m));
    EXPECT_EQ(std::string((char *)small, m.curSize), "\xFF\xFF\xFF\xFFshort");
}

TEST_F(LoopTest, NothingGoesToBotsOrBadAddresses) {
    OpenSockets(NETENABLE_IPV4);
    netadr_t bot{}, bad{};
    bot.type = NETADR_BOT;
    bad.type = NETADR_BAD;
    Cvar_Set("showpackets", "1");
    TH_CaptureBegin();
    NET_OutOfBandPrint(NETSRC_SERVER, bot, "disconnect");
    NET_OutOfBandPrint(NETSRC_SERVER, bad, "x");
    EXPECT_STREQ(TH_Captured(), "send packet   14\nsend packet    5\n");
    TH_CaptureEnd();
    fd_set fdr;
    EXPECT_EQ(NET_WaitForPackets(50, &fdr), 0);
}

TEST_F(LoopTest, OutOfBandDataIsCodedAfterItsTwelfthByte) {
    byte data[64];
    for (int i = 0; i < 64; i++) data[i] = (byte)(i < 8 ? 'a' + i : 0);
    NET_OutOfBandData(NETSRC_CLIENT, Loop(), data, sizeof(data));
    byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_InitOOB(&m, buf, sizeof(buf));
    netadr_t from;
    ASSERT_TRUE(NET_GetLoopPacket(NETSRC_SERVER, &from, &m));
    ASSERT_GT(m.curSize, 12);
    EXPECT_LT(m.curSize, 4 + 64);  // the zeros compress
    EXPECT_EQ(memcmp(buf,
                     "\xFF\xFF\xFF\xFF"
                     "abcdefgh",
                     12),
              0);
    Huff_Decompress(&m, 12);
    ASSERT_EQ(m.curSize, 4 + 64);
    EXPECT_EQ(memcmp(buf + 4, data, 64), 0);
}

TEST_F(LoopTest, DelayedPacketsLeaveCappedScaledAndInOrder) {
    OpenSockets(NETENABLE_IPV4);
    netadr_t self = Self(AF_INET);
    std::string got;

    // capped at 999 ms
    Cvar_Set("timescale", "1");
    Cvar_Set("sv_packetdelay", "5000");
    int start = Sys_Milliseconds();
    NET_SendPacket(NETSRC_SERVER, 1, "a", self);
    int t = ArrivalAfter(start, &got);
    EXPECT_GE(t, 999);
    EXPECT_LT(t, 4000);  // not the 5000 asked for
    EXPECT_EQ(got, "a");

    // divided by the timescale
    Cvar_Set("timescale", "2");
    Cvar_Set("sv_packetdelay", "1000");
    start = Sys_Milliseconds();
    NET_SendPacket(NETSRC_SERVER, 1, "b", self);
    t = ArrivalAfter(start, &got);
    EXPECT_GE(t, 499);
    EXPECT_LT(t, 990);

    // a stopped clock takes the delay undivided
    Cvar_Set("timescale", "0");
    Cvar_Set("sv_packetdelay", "200");
    start = Sys_Milliseconds();
    NET_SendPacket(NETSRC_SERVER, 1, "c", self);
    t = ArrivalAfter(start, &got);
    EXPECT_GE(t, 200);
    EXPECT_LT(t, 2000);
    Cvar_Set("timescale", "1");

    // queue order holds when the delay shrinks; the client side has its own
    Cvar_Set("sv_packetdelay", "0");
    Cvar_Set("cl_packetdelay", "500");
    start = Sys_Milliseconds();
    NET_SendPacket(NETSRC_CLIENT, 1, "1", self);
    Cvar_Set("cl_packetdelay", "100");
    NET_SendPacket(NETSRC_CLIENT, 1, "2", self);
    t = ArrivalAfter(start, &got);
    EXPECT_GE(t, 500);
    EXPECT_EQ(got, "1");
    t = ArrivalAfter(start, &got);
    EXPECT_GE(t, 500);
    EXPECT_EQ(got, "2");
    Cvar_Set("cl_packetdelay", "0");

    // without a delay the datagram goes straight out
    NET_SendPacket(NETSRC_CLIENT, 1, "3", self);
    byte buf[16];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    netadr_t from;
    EXPECT_TRUE(NT_Receive(&from, &m, 1000));
}
