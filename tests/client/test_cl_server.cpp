// The client's engine in this process against the real dedicated program
// over UDP on 127.0.0.1, with the sample map and the native test game: the
// handshake, the server's gamestate, the client game and the user commands
// in protocol 26 and the legacy dialect, up to CONN_ACTIVE.
#include "client/connect_fixture.h"
#include "support/server_program_fixture.h"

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

TEST_F(ClientServerTest, ReachesActiveAndTheServerRunsItsUserCommandsInBothDialects) {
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
        size_t mark = p.out.size();
        bool active = PumpUntil(
            [] {
                TH_Catch([] {
                    com_frameTime += 10;
                    CL_Frame(10);
                });
                return clc.state == CONN_ACTIVE;
            },
            20000);
        ASSERT_TRUE(active) << "state " << clc.state << "\n" << p.out << p.err;
        EXPECT_EQ(clc.legacyProtocol, c.legacy ? qtrue : qfalse);
        EXPECT_TRUE(clc.voipCodecInitialized);  // set up by the first snapshot
        // the client entered the world with a command carrying the client
        // game's weapon, and the game module runs the commands that follow
        EXPECT_TRUE(TH_WaitForOutputAfter(&p, "yogame: usercmd 0 weapon 3\n", mark, 20000)) << p.out;
        bool thinks = PumpUntil(
            [this, mark] {
                TH_Catch([] {
                    com_frameTime += 10;
                    CL_Frame(10);
                });
                return TH_WaitForOutputAfter(&p, "yogame: think 0 time ", mark, 1);
            },
            20000);
        EXPECT_TRUE(thinks) << p.out;
        const char *serverInfo = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO];
        EXPECT_STREQ(Info_ValueForKey(serverInfo, "mapname"), "sample") << serverInfo;
        EXPECT_NE(cl.serverId, 0);
        TH_Catch([] { CL_Disconnect(qtrue); });
        TC_QuitServer(&p);
    }
}
