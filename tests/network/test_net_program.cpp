// test_net_program.cpp -- the dedicated program's sockets on 127.0.0.1 and
// ::1: opened from the command line's cvars, the port walk of a second
// instance, datagrams received during the frame's wait, and the wait cut
// short by a termination signal.
#include <net/if.h>
#include <signal.h>

#include "net_fixture.h"
#include "support/process.h"
#include "support/program_fixture.h"

class NetProgramTest : public ProgramTest {
   protected:
    NetProgramTest() { defaultCfg = "\n"; }
    // With sockets on the loopback addresses at these ports.
    std::vector<std::string> Args(int port, int port6) {
        return {"+set", "fs_basepath", install.path,         "+set", "fs_homepath", home.path,
                "+set", "net_ip",      "127.0.0.1",          "+set", "net_ip6",     "::1",
                "+set", "net_port",    std::to_string(port), "+set", "net_port6",   std::to_string(port6),
                "+set", "net_mcast6iface", std::to_string(if_nametoindex("lo"))};
    }
};

static void SendUdp(int family, int port, const char *text) {
    int s = socket(family, SOCK_DGRAM, 0);
    sockaddr_storage ss;
    socklen_t len = NT_LoopbackAddr(family, port, &ss);
    sendto(s, text, strlen(text), 0, (sockaddr *)&ss, len);
    close(s);
}

TEST_F(NetProgramTest, OpensLoopbackSocketsReceivesAndWakesOnSignal) {
    int port = NT_FreePort(AF_INET, 2), port6 = NT_FreePort(AF_INET6, 2);
    thProcess_t first, second;
    ASSERT_TRUE(TH_Start(&first, TH_ProgramPath("orvanetamgv_ded"), Args(port, port6), true));
    ASSERT_TRUE(TH_WaitForOutput(&first, "Opening IP socket: 127.0.0.1:" + std::to_string(port) + "\n", 20000)) << first.out << first.err;
    EXPECT_NE(first.out.find("Opening IP6 socket: [::1]:" + std::to_string(port6) + "\n"), std::string::npos) << first.out;
    TH_Send(&first, "echo sockets open\n");
    ASSERT_TRUE(TH_WaitForOutput(&first, "sockets open", 20000));

    // a second program finds the ports taken and binds the next ones
    ASSERT_TRUE(TH_Start(&second, TH_ProgramPath("orvanetamgv_ded"), Args(port, port6), true));
    EXPECT_TRUE(TH_WaitForOutput(&second, "Opening IP socket: 127.0.0.1:" + std::to_string(port + 1) + "\n", 20000))
        << second.out << second.err;
    EXPECT_NE(second.out.find("WARNING: NET_IPSocket: bind: WSAEADDRINUSE\n"), std::string::npos) << second.out;
    TH_Signal(&second, SIGTERM);
    EXPECT_TRUE(TH_Wait(&second, 20000));

    // datagrams arriving while the frame waits are read and handed on
    SendUdp(AF_INET, port, "\xFF\xFF\xFF\xFFgetinfo");
    SendUdp(AF_INET6, port6, "\xFF\xFF\xFF\xFFgetinfo");
    TH_Send(&first, "echo still serving\n");
    ASSERT_TRUE(TH_WaitForOutput(&first, "still serving", 20000)) << first.out << first.err;

    // a termination signal ends the wait on the sockets
    TH_Signal(&first, SIGTERM);
    ASSERT_TRUE(TH_Wait(&first, 20000));
    EXPECT_EQ(first.exitCode, 1) << first.out << first.err;
}
