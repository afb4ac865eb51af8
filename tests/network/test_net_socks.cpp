// test_net_socks.cpp -- the SOCKS5 client against a small proxy written for
// the test on 127.0.0.1: greeting, authentication, UDP association, the
// relay's wrapping both ways, the refusals; and the password's privacy.
#include <poll.h>

#include <atomic>
#include <thread>

#include "net_fixture.h"

// A scripted proxy: answers each request of the control connection with the
// next reply, records what it was sent, and runs a UDP relay socket whose
// address goes into the association reply.
struct TestProxy {
    int listenFd = -1, relayFd = -1;
    int tcpPort = 0, relayPort = 0;
    std::vector<std::vector<byte>> replies;   // one per expected request
    std::vector<std::vector<byte>> requests;  // what arrived
    std::thread thread;
    std::atomic<bool> done{false};

    static int Bind(int type, int *port) {
        int s = socket(AF_INET, type, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(s, (sockaddr *)&a, sizeof(a)) != 0) return -1;
        socklen_t len = sizeof(a);
        getsockname(s, (sockaddr *)&a, &len);
        *port = ntohs(a.sin_port);
        return s;
    }

    // The usual association reply: success, IPv4, the relay's address.
    std::vector<byte> AssociationReply() const { return {5, 0, 0, 1, 127, 0, 0, 1, (byte)(relayPort >> 8), (byte)relayPort}; }

    void Start() {
        listenFd = Bind(SOCK_STREAM, &tcpPort);
        relayFd = Bind(SOCK_DGRAM, &relayPort);
        listen(listenFd, 1);
        thread = std::thread([this] { Serve(); });
    }

    void Serve() {
        pollfd p{listenFd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        int c = accept(listenFd, nullptr, nullptr);
        for (const auto &reply : replies) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 5000) <= 0) break;
            byte buf[512];
            ssize_t n = recv(c, buf, sizeof(buf), 0);
            if (n <= 0) break;
            requests.emplace_back(buf, buf + n);
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        // hold the control connection until the engine closes it
        while (!done) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 50) > 0) {
                byte b;
                if (recv(c, &b, 1, 0) <= 0) break;
            }
        }
        close(c);
    }

    void Stop() {
        done = true;
        if (thread.joinable()) thread.join();
        if (listenFd >= 0) close(listenFd);
        if (relayFd >= 0) close(relayFd);
        listenFd = relayFd = -1;
    }

    // Ready for another script.
    void Reset() {
        Stop();
        replies.clear();
        requests.clear();
        done = false;
    }
};

class NetSocksTest : public NetTest {
   protected:
    TestProxy proxy;

    void TearDown() override {
        NET_Shutdown();
        proxy.Stop();
        NetTest::TearDown();
    }

    // Opens the IPv4 socket through the proxy; returns what was printed.
    std::string OpenThroughProxy(const char *user, const char *pass) {
        proxy.Start();
        Cvar_Set("net_socksEnabled", "1");
        Cvar_Set("net_socksServer", "127.0.0.1");
        Cvar_Set("net_socksPort", va("%i", proxy.tcpPort));
        Cvar_Set("net_socksUsername", user);
        Cvar_Set("net_socksPassword", pass);
        TH_CaptureBegin();
        OpenSockets(NETENABLE_IPV4);
        std::string out = TH_Captured();
        TH_CaptureEnd();
        done();
        return out;
    }
    void done() {
        // the exchange is over once NET_Config returned
        proxy.done = true;
        if (proxy.thread.joinable()) proxy.thread.join();
    }
};

static std::vector<byte> Bytes(std::initializer_list<int> l) { return std::vector<byte>(l.begin(), l.end()); }

TEST_F(NetSocksTest, AuthenticatesAssociatesAndRelaysBothWays) {
    proxy.replies = {Bytes({5, 2}), Bytes({1, 0}), {}};
    // the association reply needs the relay port, known after Start
    std::string out;
    {
        proxy.Start();
        proxy.replies[2] = proxy.AssociationReply();
        Cvar_Set("net_socksEnabled", "1");
        Cvar_Set("net_socksServer", "127.0.0.1");
        Cvar_Set("net_socksPort", va("%i", proxy.tcpPort));
        Cvar_Set("net_socksUsername", "alice");
        Cvar_Set("net_socksPassword", "s3cret");
        TH_CaptureBegin();
        OpenSockets(NETENABLE_IPV4);
        out = TH_Captured();
        TH_CaptureEnd();
    }
    EXPECT_NE(out.find("Opening connection to SOCKS server.\n"), std::string::npos);
    EXPECT_EQ(out.find("NET_OpenSocks"), std::string::npos) << out;

    // what the proxy saw: greeting, RFC 1929 credentials, UDP association
    proxy.done = true;
    proxy.thread.join();
    ASSERT_EQ(proxy.requests.size(), 3u);
    EXPECT_EQ(proxy.requests[0], Bytes({5, 2, 0, 2}));
    EXPECT_EQ(proxy.requests[1], Bytes({1, 5, 'a', 'l', 'i', 'c', 'e', 6, 's', '3', 'c', 'r', 'e', 't'}));
    EXPECT_EQ(proxy.requests[2], Bytes({5, 3, 0, 1, 0, 0, 0, 0, (byte)(port4 >> 8), (byte)port4}));

    // out: wrapped for the relay, with the real destination in front
    netadr_t dest = NT_Adr("10.9.8.7:1234");
    NET_SendPacket(NETSRC_CLIENT, 5, "hello", dest);
    byte buf[NET_RECV_BUFFER];
    pollfd p{proxy.relayFd, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 2000), 0);
    sockaddr_in engine{};
    socklen_t len = sizeof(engine);
    ssize_t n = recvfrom(proxy.relayFd, buf, sizeof(buf), 0, (sockaddr *)&engine, &len);
    EXPECT_EQ(std::vector<byte>(buf, buf + n), Bytes({0, 0, 0, 1, 10, 9, 8, 7, 0x04, 0xD2, 'h', 'e', 'l', 'l', 'o'}));

    // in: the relay's wrapping names the sender; the payload starts the message
    const byte wrapped[] = {0, 0, 0, 1, 10, 9, 8, 7, 0x04, 0xD2, 0xFF, 0xFF, 0xFF, 0xFF, 'x'};
    sendto(proxy.relayFd, wrapped, sizeof(wrapped), 0, (sockaddr *)&engine, len);
    msg_t msg;
    MSG_Init(&msg, buf, sizeof(buf));
    netadr_t from;
    ASSERT_TRUE(NT_Receive(&from, &msg));
    EXPECT_STREQ(NET_AdrToStringwPort(from), "10.9.8.7:1234");
    EXPECT_EQ(msg.readCount, 0);
    ASSERT_EQ(msg.curSize, 5);
    EXPECT_EQ(memcmp(buf, "\xFF\xFF\xFF\xFFx", 5), 0);

    // a relay datagram without the wrapping yields nothing
    sendto(proxy.relayFd, "\x01\x02", 2, 0, (sockaddr *)&engine, len);
    fd_set fdr;
    ASSERT_GT(NET_WaitForPackets(2000, &fdr), 0);
    MSG_Init(&msg, buf, sizeof(buf));
    EXPECT_FALSE(NET_GetPacket(&from, &msg, &fdr));

    // a datagram that does not fit the wrapping buffer is refused
    std::vector<byte> big(4087, 1);
    TH_CaptureBegin();
    NET_SendPacket(NETSRC_CLIENT, (int)big.size(), big.data(), dest);
    EXPECT_STREQ(TH_Captured(), "Sys_SendPacket: WSAEMSGSIZE\n");
    TH_CaptureEnd();
    std::vector<byte> fits(4086, 2);
    NET_SendPacket(NETSRC_CLIENT, (int)fits.size(), fits.data(), dest);
    ASSERT_GT(poll(&p, 1, 2000), 0);
    EXPECT_EQ(recv(proxy.relayFd, buf, sizeof(buf), 0), 4096);
}

TEST_F(NetSocksTest, WithoutCredentialsOffersOnlyNoAuthentication) {
    proxy.replies = {Bytes({5, 0}), {}};
    proxy.Start();
    proxy.replies[1] = proxy.AssociationReply();
    Cvar_Set("net_socksEnabled", "1");
    Cvar_Set("net_socksServer", "127.0.0.1");
    Cvar_Set("net_socksPort", va("%i", proxy.tcpPort));
    TH_CaptureBegin();
    OpenSockets(NETENABLE_IPV4);
    std::string out = TH_Captured();
    TH_CaptureEnd();
    EXPECT_EQ(out.find("NET_OpenSocks"), std::string::npos) << out;
    done();
    ASSERT_EQ(proxy.requests.size(), 2u);
    EXPECT_EQ(proxy.requests[0], Bytes({5, 1, 0}));
    EXPECT_EQ(proxy.requests[1][1], 3);
}

// Every refusal prints its line and leaves IPv4 traffic direct.
TEST_F(NetSocksTest, RefusalsLeaveTrafficDirect) {
    struct Case {
        const char *name;
        std::vector<std::vector<byte>> replies;
        const char *user, *pass;
        const char *line;
        size_t requests;
    } cases[] = {
        {"method 01", {Bytes({5, 1})}, "", "", "NET_OpenSocks: request denied\n", 1},
        {"long greeting reply", {Bytes({5, 0, 0})}, "", "", "NET_OpenSocks: bad response\n", 1},
        {"wrong version", {Bytes({4, 0})}, "", "", "NET_OpenSocks: bad response\n", 1},
        {"authentication failed", {Bytes({5, 2}), Bytes({1, 1})}, "bob", "pw", "NET_OpenSocks: authentication failed\n", 2},
        {"association denied", {Bytes({5, 0}), Bytes({5, 1, 0, 1, 0, 0, 0, 0, 0, 0})}, "", "", "NET_OpenSocks: request denied: 1\n", 2},
        {"relay not IPv4",
         {Bytes({5, 0}), Bytes({5, 0, 0, 3, 0, 0, 0, 0, 0, 0})},
         "",
         "",
         "NET_OpenSocks: relay address is not IPV4: 3\n",
         2},
        // the relay address and port are needed whole
        {"short association reply", {Bytes({5, 0}), Bytes({5, 0, 0, 1})}, "", "", "NET_OpenSocks: bad response\n", 2},
        // 3 + 40 + 30 bytes do not fit the 64-byte exchange: nothing is sent
        {"credentials too long",
         {Bytes({5, 2})},
         "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu",
         "pppppppppppppppppppppppppppppp",
         "NET_OpenSocks: send: WSAEMSGSIZE\n",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        proxy.Reset();
        proxy.replies = c.replies;
        std::string out = OpenThroughProxy(c.user, c.pass);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(proxy.requests.size(), c.requests);

        // direct: the datagram reaches the engine's own socket unwrapped
        netadr_t self = Self(AF_INET);
        NET_SendPacket(NETSRC_SERVER, 3, "abc", self);
        byte buf[NET_RECV_BUFFER];
        msg_t msg;
        MSG_Init(&msg, buf, sizeof(buf));
        netadr_t from;
        ASSERT_TRUE(NT_Receive(&from, &msg));
        EXPECT_EQ(msg.curSize, 3);

        NET_Shutdown();
        proxy.Stop();
        Cvar_Set("net_socksUsername", "");
        Cvar_Set("net_socksPassword", "");
    }
}

TEST_F(NetSocksTest, AnUnreachableProxyIsReported) {
    int port = 0;
    int s = TestProxy::Bind(SOCK_STREAM, &port);  // bound, not listening
    Cvar_Set("net_socksEnabled", "1");
    Cvar_Set("net_socksServer", "127.0.0.1");
    Cvar_Set("net_socksPort", va("%i", port));
    TH_CaptureBegin();
    OpenSockets(NETENABLE_IPV4);
    EXPECT_NE(std::string(TH_Captured()).find("NET_OpenSocks: connect: WSAECONNREFUSED\n"), std::string::npos) << TH_Captured();
    TH_CaptureEnd();
    close(s);
}

// The proxy password is a secret: masked in listings, empty for modules,
// never written to the configuration file.
TEST_F(NetSocksTest, ThePasswordStaysPrivate) {
    thTempDir_t home{};
    TH_MakeTempDir(&home);
    Cvar_Get("com_basegame", BASEGAME, CVAR_INIT);
    Cvar_Set("fs_basepath", home.path);
    Cvar_Set("fs_homepath", home.path);
    TH_WriteFile(home.path, BASEGAME "/default.cfg", "\n", 1);
    ASSERT_FALSE(TH_Catch([] { FS_InitFilesystem(); }).raised);

    Cvar_Set("net_enabled", "0");
    NET_Config(qtrue);  // registers the network cvars
    Cbuf_ExecuteText(EXEC_NOW, "seta net_socksPassword hunter2\n");
    Cbuf_ExecuteText(EXEC_NOW, "seta net_socksUsername alice\n");
    NET_Config(qtrue);  // the latched values apply
    EXPECT_STREQ(Cvar_FindVar("net_socksPassword")->string, "hunter2");

    TH_CaptureBegin();
    Cbuf_ExecuteText(EXEC_NOW, "cvarlist net_socks*\n");
    Cbuf_ExecuteText(EXEC_NOW, "net_socksPassword\n");
    Cbuf_ExecuteText(EXEC_NOW, "cvar_modified net_socks*\n");
    std::string listed = TH_Captured();
    TH_CaptureEnd();
    EXPECT_EQ(listed.find("hunter2"), std::string::npos) << listed;
    EXPECT_NE(listed.find("net_socksPassword \"********\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("alice"), std::string::npos);

    char buf[64] = "x";
    Cvar_VariableStringBuffer("net_socksPassword", buf, sizeof(buf));
    EXPECT_STREQ(buf, "");
    vmCvar_t vmc{};
    Cvar_Register(&vmc, "net_socksPassword", "", 0);
    EXPECT_STREQ(vmc.string, "");

    fileHandle_t f = FS_FOpenFileWrite("written.cfg");
    ASSERT_NE(f, 0);
    Cvar_WriteVariables(f);
    FS_FCloseFile(f);
    FILE *in = fopen(va("%s/%s/written.cfg", home.path, BASEGAME), "rb");
    ASSERT_NE(in, nullptr);
    char text[8192];
    size_t n = fread(text, 1, sizeof(text) - 1, in);
    text[n] = 0;
    fclose(in);
    EXPECT_EQ(strstr(text, "hunter2"), nullptr) << text;
    EXPECT_EQ(strstr(text, "net_socksPassword"), nullptr) << text;
    EXPECT_NE(strstr(text, "seta net_socksUsername \"alice\""), nullptr) << text;

    FS_Shutdown(qtrue);
    TH_RemoveTempDir(&home);
}
