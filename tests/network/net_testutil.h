// net_testutil.h -- shared pieces of the socket and channel tests: a fixture
// that starts the core and the channel cvars and opens the engine's sockets
// on 127.0.0.1 and ::1, a receive loop with a time limit, and free ports.
#pragma once

#include <net/if.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/net_local.h"
#include "support/harness.h"

// The loopback address of a family with a port; returns its length.
inline socklen_t NT_LoopbackAddr(int family, int port, sockaddr_storage *ss) {
    *ss = sockaddr_storage{};
    if (family == AF_INET) {
        auto *a = (sockaddr_in *)ss;
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(port);
        return sizeof(*a);
    }
    auto *a = (sockaddr_in6 *)ss;
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(port);
    return sizeof(*a);
}

// A UDP port of the loopback address that was free a moment ago; with
// count, the first of that many consecutive free ports.
inline int NT_FreePort(int family, int count = 1) {
    for (int attempt = 0; attempt < 50; attempt++) {
        int s = socket(family, SOCK_DGRAM, 0);
        sockaddr_storage ss{};
        socklen_t len = NT_LoopbackAddr(family, 0, &ss);
        bind(s, (sockaddr *)&ss, len);
        getsockname(s, (sockaddr *)&ss, &len);
        close(s);
        int port = ntohs(family == AF_INET ? ((sockaddr_in *)&ss)->sin_port : ((sockaddr_in6 *)&ss)->sin6_port);
        if (port + count > 65535) continue;
        // the following ones must be free too
        bool allFree = true;
        std::vector<int> held;
        for (int i = 1; i < count && allFree; i++) {
            int t = socket(family, SOCK_DGRAM, 0);
            if (family == AF_INET)
                ((sockaddr_in *)&ss)->sin_port = htons(port + i);
            else
                ((sockaddr_in6 *)&ss)->sin6_port = htons(port + i);
            if (bind(t, (sockaddr *)&ss, len) != 0) allFree = false;
            held.push_back(t);
        }
        for (int t : held) close(t);
        if (allFree) return port;
    }
    return 0;
}

inline netadr_t NT_Adr(const char *text) {
    netadr_t a;
    EXPECT_NE(NET_StringToAdr(text, &a, NETADR_UNSPEC), 0) << text;
    return a;
}

// Waits up to timeoutMsec for one datagram on the engine's sockets.
inline bool NT_Receive(netadr_t *from, msg_t *msg, int timeoutMsec = 2000) {
    int end = Sys_Milliseconds() + timeoutMsec;
    for (;;) {
        int left = end - Sys_Milliseconds();
        if (left < 0) return false;
        fd_set fdr;
        if (NET_WaitForPackets(left, &fdr) > 0 && NET_GetPacket(from, msg, &fdr)) return true;
    }
}

// Core, channel cvars, and the engine's sockets closed again afterwards.
class NetTest : public CoreTest {
   protected:
    int port4 = 0, port6 = 0;

    void SetUp() override {
        CoreTest::SetUp();
        Netchan_Init(0x4321);
    }
    void TearDown() override {
        NET_Shutdown();
        DrainLoopback();
        CoreTest::TearDown();
    }

    static void DrainLoopback() {
        byte buf[MAX_MSGLEN];
        msg_t m;
        netadr_t from;
        for (netsrc_t side : {NETSRC_CLIENT, NETSRC_SERVER}) {
            MSG_InitOOB(&m, buf, sizeof(buf));
            while (NET_GetLoopPacket(side, &from, &m)) {
            }
        }
    }

    // Opens the engine's sockets on 127.0.0.1 and/or ::1 (bits of
    // "net_enabled") at free ports.
    void OpenSockets(int enabled) {
        port4 = NT_FreePort(AF_INET);
        port6 = NT_FreePort(AF_INET6);
        Cvar_Set("net_enabled", va("%i", enabled));
        Cvar_Set("net_ip", "127.0.0.1");
        Cvar_Set("net_ip6", "::1");
        Cvar_Set("net_port", va("%i", port4));
        Cvar_Set("net_port6", va("%i", port6));
        // the LAN group is joined on the loopback interface only
        Cvar_Set("net_mcast6iface", va("%u", if_nametoindex("lo")));
        NET_Config(qtrue);
    }

    // The engine's own bound address of a family.
    netadr_t Self(int family) {
        return NT_Adr(family == AF_INET ? va("127.0.0.1:%i", Cvar_VariableIntegerValue("net_port"))
                                        : va("[::1]:%i", Cvar_VariableIntegerValue("net_port6")));
    }
};
