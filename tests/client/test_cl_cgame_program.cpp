// The client program with the native test client-game module against the
// dedicated program on 127.0.0.1, in both dialects: it reaches the game,
// its first snapshot sets up voice and runs activeAction, which ends it.
#include "client/client_fixture.h"
#include "client/client_server_fixture.h"

using CgameProgramTest = ClientServerTest;

TEST_F(CgameProgramTest, ConnectsReachesTheGameAndQuitsInBothDialects) {
    for (const char *protocol : {"26", "24"}) {
        SCOPED_TRACE(protocol);
        ASSERT_TRUE(StartServer({"+set", "vm_game", "0", "+set", "sv_pure", "0", "+set", "com_protocol", protocol, "+map", "sample"}))
            << p.out << p.err;
        size_t mark = p.out.size();

        thProcess_t client;
        ASSERT_TRUE(StartClient(&client, {"+set", "activeAction", "voip; quit", "+connect", ServerAddress()}));
        std::string all = TH_CleanExit(&client);  // a short game: the server's output fits its pipe
        // voice is set up on protocol 26; the legacy dialect has none
        const char *voip = !strcmp(protocol, "26") ? "usage: voip" : "VoIP: command ignored: Server doesn't support VoIP";
        EXPECT_TRUE(TH_InOrder(all, {"cgame: init message ", "cgame: map sample\n", "CL_InitCGame: ", voip})) << all;

        // the game module had the client enter with the client game's weapon
        EXPECT_TRUE(TH_WaitForOutputAfter(&p, "yogame: usercmd 0 weapon 3\n", mark, 20000)) << p.out;
        EXPECT_TRUE(TH_WaitForOutputAfter(&p, "yogame: disconnect 0\n", mark, 20000)) << p.out;
        TC_QuitServer(&p);
    }
}
