// connect_fixture.h -- a started client with the engine's sockets on
// 127.0.0.1 and ::1 and the fake server beside it, all in this process: the
// test runs the client's frame with chosen frame times and hands the
// client's received datagrams over while it waits.
#pragma once

#include <net/if.h>

#include <functional>

#include "client/client_fixture.h"
#include "server/server_public.h"
#include "support/fake_server.h"
#include "support/game_modules.h"

class ConnectTest : public ClientTest {
   protected:
    fkServer_t server;

    void SetUp() override {
        ClientTest::SetUp();
        if (HasFatalFailure()) return;
        Netchan_Init(0x1234);
        Cvar_Get("com_gamename", "Vantorra", CVAR_SERVERINFO | CVAR_INIT);
        SV_Init();
        StartClient();
        // a finished gamestate starts the client game: the native test
        // module, or the bytecode one where the server is pure
        ASSERT_TRUE(TG_InstallNativeCgame(base.path)) << "the native test client-game module is not built";
        TG_WriteBytecodeCgame(base.path);
        Cvar_Set("vm_cgame", "0");
        // IPv4 and IPv6 on loopback at ports the system picks, no LAN group
        Cvar_Set("net_enabled", va("%i", NETENABLE_IPV4 | NETENABLE_IPV6 | NETENABLE_NO_MULTICAST));
        Cvar_Set("net_ip", "127.0.0.1");
        Cvar_Set("net_ip6", "::1");
        Cvar_Set("net_port", "0");
        Cvar_Set("net_port6", "0");
        NET_Config(qtrue);
        ASSERT_TRUE(server.Open());
    }

    void TearDown() override {
        server.Close();
        NET_Shutdown();
        ClientTest::TearDown();
    }

    // A connection in the state and dialect, its channel pointed at the
    // fake server's first socket.
    void ChannelToServer(bool legacy, connState_t state) {
        clc.state = state;
        clc.legacyProtocol = legacy ? qtrue : qfalse;
        Netchan_Setup(NETSRC_CLIENT, &clc.netchan, server.adr[FK_V4], 0x1234, 777, clc.legacyProtocol);
        server.Accept(FK_V4, netadr_t{}, 777, legacy);
    }

    static thError_t Run(const char *command) {
        return TH_Catch([command] { Cmd_ExecuteString(command); });
    }
    static thError_t Frame(int msec) {
        return TH_Catch([msec] { CL_Frame(msec); });
    }

    // Hands the client every datagram that arrives until done() holds or
    // the time runs out.
    static bool PumpUntil(const std::function<bool()> &done, int timeoutMsec = 5000) {
        int end = Sys_Milliseconds() + timeoutMsec;
        while (!done()) {
            if (Sys_Milliseconds() > end) return false;
            thError_t e = TH_Catch([] { NET_Sleep(20); });
            if (e.raised) return false;
        }
        return true;
    }

    // "connect" to the fake server's socket and the "getchallenge" it gets.
    bool ConnectAndGetChallenge(int socket, fkDatagram_t *d) {
        thError_t e = Run(va("connect %s", server.AdrText(socket).c_str()));
        if (e.raised) return false;
        if (Frame(1).raised) return false;
        return server.ReceiveText(d, 5000) && d->Text().rfind("getchallenge ", 0) == 0;
    }

    // The whole handshake from the server's side: challengeResponse (with
    // the protocol word unless protocol is empty), then connectResponse.
    // Returns the client's "connect" text.
    std::string Handshake(bool legacy, const char *protocol = "26") {
        fkDatagram_t d;
        EXPECT_TRUE(ConnectAndGetChallenge(0, &d));
        Cmd_TokenizeString(d.Text().c_str());
        std::string echo = Cmd_Argv(1);
        std::string reply = "challengeResponse 777 " + echo;
        if (protocol[0]) reply += std::string(" ") + protocol;
        server.SendText(0, d.from, reply);
        EXPECT_TRUE(PumpUntil([] { return clc.state == CONN_CHALLENGING; }));
        EXPECT_FALSE(Frame(1).raised);
        fkDatagram_t c;
        EXPECT_TRUE(server.ReceiveText(&c, 5000));
        server.SendText(0, c.from, legacy ? "connectResponse" : "connectResponse 777");
        EXPECT_TRUE(PumpUntil([] { return clc.state == CONN_CONNECTED; }));
        server.Accept(0, c.from, 777, legacy);
        return c.Text();
    }
};
