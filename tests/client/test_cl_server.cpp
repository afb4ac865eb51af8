// The client's engine in this process against the real dedicated program
// over UDP on 127.0.0.1, with the sample map and the native test game: the
// handshake and the server's gamestate in protocol 26 and the legacy
// dialect, up to CONN_LOADING.
#include "client/connect_fixture.h"
#include "support/server_program.h"

class ClientServerTest : public ConnectTest {
   protected:
    thTempDir_t install{}, serverHome{};
    thProcess_t p;
    int port = 0;

    void SetUp() override {
        ConnectTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(TC_MakeServerInstall(&install, &serverHome));
    }
    void TearDown() override {
        if (p.pid > 0 && p.exitCode == -1) TC_QuitServer(&p);
        TH_RemoveTempDir(&install);
        TH_RemoveTempDir(&serverHome);
        ConnectTest::TearDown();
    }
};

TEST_F(ClientServerTest, ReachesLoadingWithTheServersGamestateInBothDialects) {
    struct {
        const char *name;
        const char *serverProtocol;
        bool legacy;
    } cases[] = {{"protocol 26", "26", false}, {"legacy", "24", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        p = thProcess_t{};
        ASSERT_TRUE(TC_StartServer(
            &p, install.path, serverHome.path,
            {"+set", "vm_game", "0", "+set", "sv_pure", "0", "+set", "com_protocol", c.serverProtocol, "+map", "sample"}, &port))
            << p.out << p.err;
        ASSERT_FALSE(Run(va("connect 127.0.0.1:%i", port)).raised);
        bool loading = PumpUntil(
            [] {
                TH_Catch([] { CL_Frame(10); });
                return clc.state >= CONN_LOADING;
            },
            20000);
        ASSERT_TRUE(loading) << "state " << clc.state << "\n" << p.out << p.err;
        EXPECT_EQ(clc.state, CONN_LOADING);
        EXPECT_EQ(clc.legacyProtocol, c.legacy ? qtrue : qfalse);
        const char *serverInfo = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO];
        EXPECT_STREQ(Info_ValueForKey(serverInfo, "mapname"), "sample") << serverInfo;
        EXPECT_NE(cl.serverId, 0);
        TH_Catch([] { CL_Disconnect(qtrue); });
        TC_QuitServer(&p);
    }
}
