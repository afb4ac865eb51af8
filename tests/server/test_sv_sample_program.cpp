// The sample server that "scripts/run" starts: its game ships in a pak, so
// that the pure server lets a client that reports it play, and offers the
// pak to a client that lacks it.
#include <stdlib.h>

#include "support/game_modules.h"
#include "support/harness.h"
#include "support/loopback_udp.h"
#include "support/pk3_writer.h"
#include "support/process.h"
#include "support/server_program_fixture.h"
#include "support/test_client.h"

TEST(SampleServerScript, TestClientPlaysOnThePureSampleServer) {
    TH_StartCore();
    thTempDir_t sample{};
    TH_MakeTempDir(&sample);
    setenv("RUN_SAMPLE", sample.path, 1);  // the script runs this build's programs ($YENGINE_BUILD)
    std::string wanted = std::to_string(NT_FreePort(AF_INET));
    thProcess_t p;
    ASSERT_TRUE(TH_Start(&p, YENGINE_SOURCE_DIR "/scripts/run",
                         {"--sample", "+set", "net_enabled", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port", wanted}, true));
    int port = 0;
    ASSERT_TRUE(TC_WaitForServerPort(&p, &port)) << p.out << p.err;
    EXPECT_EQ(p.out.find("sv_pure set but no PK3"), std::string::npos) << p.out;

    TestClient c;
    ASSERT_TRUE(c.Open(port));
    ASSERT_TRUE(c.Connect()) << p.out;
    ASSERT_TRUE(c.WaitForGamestate()) << p.out;
    EXPECT_NE(c.gamestate.configstrings[1].find("\\sv_pure\\1"), std::string::npos);  // the systeminfo string

    // the pak's checksum for this connection: the client game, the menu, the
    // one pak, and the encoded count
    int pure = PK3_PureChecksum(TG_SamplePakMembers(), c.gamestate.checksumFeed);
    int encoded = c.gamestate.checksumFeed ^ pure ^ 1;
    c.AddCommand("cp " + std::to_string(c.serverId) + " " + std::to_string(pure) + " " + std::to_string(pure) + " @ " +
                 std::to_string(pure) + " " + std::to_string(encoded));
    ASSERT_TRUE(c.WaitFor([&] { return c.snap.valid && !(c.snap.flags & 2); }, 20000, true)) << p.out;

    // walking forward: the game module moves the player state
    int since = c.snap.ps.commandTime;
    float from = c.snap.ps.origin[0];
    long end = TH_Now() + 20000;
    while (!(c.snap.ps.commandTime > since && c.snap.ps.origin[0] >= from + 200) && TH_Now() < end) {
        c.SendPacket(1, 100);
        c.Poll(50);
    }
    EXPECT_GT(c.snap.ps.commandTime, since) << p.out;
    EXPECT_GE(c.snap.ps.origin[0], from + 200) << p.out;
    EXPECT_EQ(p.out.find("Unpure client detected"), std::string::npos) << p.out;

    // a client without the pak fetches it
    c.StartDownload(TG_SAMPLE_PAK);
    ASSERT_TRUE(c.WaitForDownload()) << p.out;
    EXPECT_FALSE(c.download.refused) << c.download.refusal;
    EXPECT_EQ(c.download.data, TH_ReadFile(std::string(sample.path) + "/" TG_SAMPLE_PAK));

    TC_QuitServer(&p);
    TH_RemoveTempDir(&sample);
    unsetenv("RUN_SAMPLE");
    TH_StopCore();
}
