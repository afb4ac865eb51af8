// The client program with the native test client-game module against the
// dedicated program on 127.0.0.1, in both dialects: it reaches the game,
// its first snapshot sets up voice and runs activeAction, which ends it.
#include "client/client_fixture.h"
#include "support/harness.h"
#include "support/process.h"
#include "support/renderer_fixture.h"
#include "support/server_program.h"

class CgameProgramTest : public DedicatedServerTest {
   protected:
    thTempDir_t clientBase{}, clientHome{};
    void SetUp() override {
        DedicatedServerTest::SetUp();
        if (HasFatalFailure()) return;
        TH_UseDummySdl();
        TH_MakeTempDir(&clientBase);
        TH_MakeTempDir(&clientHome);
        TH_WriteFile(clientBase.path, BASEGAME "/default.cfg", "// defaults\n", 12);
        ASSERT_TRUE(TH_InstallClient(clientBase.path, "test"));
        ASSERT_TRUE(TG_InstallNativeCgame(clientBase.path));
    }
    void TearDown() override {
        TH_RemoveTempDir(&clientBase);
        TH_RemoveTempDir(&clientHome);
        DedicatedServerTest::TearDown();
    }
};

TEST_F(CgameProgramTest, ConnectsReachesTheGameAndQuitsInBothDialects) {
    for (const char *protocol : {"26", "24"}) {
        SCOPED_TRACE(protocol);
        ASSERT_TRUE(StartServer({"+set", "vm_game", "0", "+set", "sv_pure", "0", "+set", "com_protocol", protocol, "+map", "sample"}))
            << p.out << p.err;
        size_t mark = p.out.size();

        thProcess_t client;
        ASSERT_TRUE(TH_Start(&client, TH_ProgramPath("orvanetamgv"),
                             {"+set", "fs_basepath", clientBase.path, "+set", "fs_homepath", clientHome.path, "+set", "cl_renderer", "test",
                              "+set", "net_enabled", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port", "0", "+set", "vm_cgame", "0",
                              "+set", "vm_ui", "0", "+set", "activeAction", "voip; quit", "+connect", "127.0.0.1:" + std::to_string(port)}));
        bool ended = TH_Wait(&client, 30000);  // a short game: the server's output fits its pipe
        std::string all = client.out + client.err;
        ASSERT_TRUE(ended) << all;
        EXPECT_EQ(client.exitCode, 0) << all;
        EXPECT_TRUE(TH_InOrder(all, {"cgame: init message ", "cgame: map sample\n", "CL_InitCGame: ", "usage: voip"})) << all;
        EXPECT_EQ(client.err.find("AddressSanitizer"), std::string::npos) << client.err;
        EXPECT_EQ(client.err.find("runtime error"), std::string::npos) << client.err;

        // the game module had the client enter with the client game's weapon
        EXPECT_TRUE(TH_WaitForOutputAfter(&p, "yogame: usercmd 0 weapon 3\n", mark, 20000)) << p.out;
        EXPECT_TRUE(TH_WaitForOutputAfter(&p, "yogame: disconnect 0\n", mark, 20000)) << p.out;
        TC_QuitServer(&p);
    }
}
