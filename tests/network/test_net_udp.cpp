// test_net_udp.cpp -- the engine's UDP sockets on 127.0.0.1 and ::1: opening
// from the cvars, sending and receiving, busy ports, oversize datagrams, the
// multicast group and the bad-type send.
#include <ifaddrs.h>
#include <net/if.h>

#include "net_fixture.h"

class NetUdpTest : public NetTest {};

TEST_F(NetUdpTest, SendsAndReceivesOnBothFamilies) {
    TH_CaptureBegin();
    OpenSockets(NETENABLE_IPV4 | NETENABLE_IPV6);
    std::string opened = TH_Captured();
    TH_CaptureEnd();
    EXPECT_NE(opened.find(va("Opening IP socket: 127.0.0.1:%i\n", port4)), std::string::npos) << opened;
    EXPECT_NE(opened.find(va("Opening IP6 socket: [::1]:%i\n", port6)), std::string::npos) << opened;
    EXPECT_NE(opened.find("Hostname: "), std::string::npos);

    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        netadr_t self = Self(family);
        const char payload[] = "\xFF\xFF\xFF\xFFgetinfo xyz";
        NET_SendPacket(NETSRC_SERVER, (int)sizeof(payload) - 1, payload, self);

        byte buf[NET_RECV_BUFFER];
        msg_t msg;
        MSG_Init(&msg, buf, sizeof(buf));
        netadr_t from;
        ASSERT_TRUE(NT_Receive(&from, &msg));
        EXPECT_TRUE(NET_CompareAdr(from, self)) << NET_AdrToStringwPort(from);
        EXPECT_EQ(msg.readCount, 0);
        ASSERT_EQ(msg.curSize, (int)sizeof(payload) - 1);
        EXPECT_EQ(memcmp(buf, payload, msg.curSize), 0);
    }
}

TEST_F(NetUdpTest, TriesTenPortsThenGivesUpOnTheFamily) {
    int first = NT_FreePort(AF_INET, 11);
    ASSERT_NE(first, 0);
    std::vector<int> held;
    auto hold = [&](int port) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        EXPECT_EQ(bind(s, (sockaddr *)&a, sizeof(a)), 0);
        held.push_back(s);
    };

    // three taken: the fourth port is bound and written back
    for (int i = 0; i < 3; i++) hold(first + i);
    Cvar_Set("net_enabled", "1");
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", va("%i", first));
    NET_Config(qtrue);
    EXPECT_EQ(Cvar_VariableIntegerValue("net_port"), first + 3);
    NET_Config(qfalse);

    // all ten taken: one warning, the family stays closed, the cvar unchanged
    for (int i = 3; i < 10; i++) hold(first + i);
    Cvar_Set("net_port", va("%i", first));
    TH_CaptureBegin();
    NET_Config(qtrue);
    std::string out = TH_Captured();
    TH_CaptureEnd();
    size_t at = out.find("WARNING: Couldn't bind to a v4 ip address.\n");
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING: Couldn't bind", at + 1), std::string::npos);
    EXPECT_NE(out.find("WARNING: NET_IPSocket: bind: WSAEADDRINUSE\n"), std::string::npos) << out;
    EXPECT_EQ(Cvar_VariableIntegerValue("net_port"), first);
    fd_set fdr;
    EXPECT_EQ(NET_WaitForPackets(0, &fdr), 0);

    for (int s : held) close(s);
}

TEST_F(NetUdpTest, AnOversizeDatagramIsReportedAndEndsTheRead) {
    OpenSockets(NETENABLE_IPV4);
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(Cvar_VariableIntegerValue("net_port"));
    std::vector<byte> big(NET_RECV_BUFFER, 7), small(NET_RECV_BUFFER - 1, 8);
    ASSERT_EQ(sendto(s, big.data(), big.size(), 0, (sockaddr *)&to, sizeof(to)), (ssize_t)big.size());
    ASSERT_EQ(sendto(s, small.data(), small.size(), 0, (sockaddr *)&to, sizeof(to)), (ssize_t)small.size());

    byte buf[NETCHAN_RECV_STORAGE];  // the engine's storage: larger than a datagram may be
    msg_t msg;
    netadr_t from;
    fd_set fdr;
    ASSERT_GT(NET_WaitForPackets(2000, &fdr), 0);
    MSG_Init(&msg, buf, sizeof(buf));
    TH_CaptureBegin();
    EXPECT_FALSE(NET_GetPacket(&from, &msg, &fdr));
    EXPECT_STREQ(TH_Captured(), "Oversize packet from 127.0.0.1\n");
    TH_CaptureEnd();

    // the largest datagram that fits comes through whole
    MSG_Init(&msg, buf, sizeof(buf));
    ASSERT_TRUE(NT_Receive(&from, &msg));
    EXPECT_EQ(msg.curSize, NET_RECV_BUFFER - 1);
    EXPECT_EQ(buf[0], 8);
    close(s);
}

TEST_F(NetUdpTest, MulticastGroupJoinsLeavesAndToleratesRefusal) {
    OpenSockets(NETENABLE_IPV6);
    // a join on a bound ::1 socket opens a socket of its own or is refused
    // with a warning; either way the program runs on
    NET_JoinMulticast6();
    NET_LeaveMulticast6();

    // a bogus interface: the own socket cannot be scoped and is given up
    Cvar_Set("net_mcast6iface", "987654");
    Cvar_Set("net_port6", va("%i", NT_FreePort(AF_INET6)));
    NET_Config(qtrue);
    TH_CaptureBegin();
    NET_JoinMulticast6();
    EXPECT_NE(std::string(TH_Captured()).find("NET_JoinMulticast6: Couldn't set scope on multicast socket: "), std::string::npos)
        << TH_Captured();
    TH_CaptureEnd();
    NET_LeaveMulticast6();

    // bound to the group address itself the main socket joins; refused, it
    // stays the multicast socket, so a second join tries nothing
    Cvar_Set("net_ip6", "ff04::7a6b:6d71");
    Cvar_Set("net_port6", va("%i", NT_FreePort(AF_INET6)));
    NET_Config(qtrue);
    TH_CaptureBegin();
    NET_JoinMulticast6();
    std::string first = TH_Captured();
    EXPECT_EQ(first.find("Opening IP6 socket"), std::string::npos) << first;
    EXPECT_NE(first.find("NET_JoinMulticast6: Couldn't join multicast group: "), std::string::npos) << first;
    NET_JoinMulticast6();
    EXPECT_EQ(std::string(TH_Captured()), first);
    TH_CaptureEnd();
    NET_LeaveMulticast6();
    Cvar_Set("net_ip6", "::1");

    // an unusable group address switches multicast off
    Cvar_Set("net_mcast6addr", "not-an-ipv6-address");
    TH_CaptureBegin();
    NET_Config(qtrue);
    EXPECT_NE(std::string(TH_Captured())
                  .find("WARNING: NET_JoinMulticast6: Incorrect multicast address given, please "
                        "set cvar net_mcast6addr to a sane value.\n"),
              std::string::npos)
        << TH_Captured();
    TH_CaptureEnd();
    EXPECT_TRUE(Cvar_VariableIntegerValue("net_enabled") & NETENABLE_NO_MULTICAST);
    NET_JoinMulticast6();  // nothing to do
    netadr_t group{};
    group.type = NETADR_MULTICAST6;
    group.port = htons(27960);
    TH_CaptureBegin();
    NET_SendPacket(NETSRC_SERVER, 4, "abcd", group);
    EXPECT_STREQ(TH_Captured(), "");
    TH_CaptureEnd();
}

TEST_F(NetUdpTest, SendingToAnUnsendableTypeIsFatal) {
    netadr_t bad{};
    bad.type = NETADR_UNSPEC;
    thError_t e = TH_Catch([&] { Sys_SendPacket(4, "abcd", bad); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "Sys_SendPacket: bad address type");
}

TEST_F(NetUdpTest, NetworkingOffClosesAndRestartReopensOnlyOnChange) {
    OpenSockets(NETENABLE_IPV4);
    fd_set fdr;
    netadr_t self = Self(AF_INET);

    // nothing changed: net_restart keeps the sockets (no "Opening" line)
    TH_CaptureBegin();
    NET_Restart_f();
    EXPECT_EQ(std::string(TH_Captured()).find("Opening IP socket"), std::string::npos);
    TH_CaptureEnd();

    // a latched change applies at the restart
    int newPort = NT_FreePort(AF_INET);
    Cvar_SetLatched("net_port", va("%i", newPort));
    NET_Restart_f();
    EXPECT_EQ(Cvar_VariableIntegerValue("net_port"), newPort);

    Cvar_Set("net_enabled", "0");
    NET_Config(qtrue);
    NET_SendPacket(NETSRC_SERVER, 4, "abcd", self);
    EXPECT_EQ(NET_WaitForPackets(50, &fdr), 0);
}

// The machine's own interface addresses count as LAN once the sockets
// opened, also outside the private ranges.
TEST_F(NetUdpTest, OwnInterfaceAddressesAreLan) {
    TH_CaptureBegin();
    OpenSockets(NETENABLE_IPV4);
    std::string shown = TH_Captured();
    TH_CaptureEnd();
    ifaddrs *list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    int checked = 0;
    for (ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP) || (ifa->ifa_flags & IFF_LOOPBACK)) continue;
        int family = ifa->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        char text[INET6_ADDRSTRLEN];
        const void *raw = family == AF_INET ? (const void *)&((sockaddr_in *)ifa->ifa_addr)->sin_addr
                                            : (const void *)&((sockaddr_in6 *)ifa->ifa_addr)->sin6_addr;
        inet_ntop(family, raw, text, sizeof(text));
        netadr_t a;
        ASSERT_TRUE(NET_StringToAdr(text, &a, family == AF_INET ? NETADR_IP : NETADR_IP6)) << text;
        EXPECT_TRUE(Sys_IsLANAddress(a)) << text;
        EXPECT_NE(shown.find(std::string(family == AF_INET ? "IP: " : "IP6: ") + text), std::string::npos) << shown;
        checked++;
    }
    freeifaddrs(list);
    netadr_t far = NT_Adr("198.51.100.77");  // a documentation address, not ours
    EXPECT_FALSE(Sys_IsLANAddress(far));
    RecordProperty("ownAddresses", checked);
}
