// net_fixture.h -- shared pieces of the socket and channel tests: a fixture
// that starts the core and the channel cvars and opens the engine's sockets
// on 127.0.0.1 and ::1, and a receive loop with a time limit.
#pragma once

#include <net/if.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/network_local.h"
#include "support/harness.h"
#include "support/loopback_udp.h"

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
