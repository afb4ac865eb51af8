// The dedicated program with the native test module over a builder map whose
// navigation file the library completes, writes and reads back.
#include <gtest/gtest.h>

#include "bots/aas_fixture.h"
#include "support/process.h"
#include "support/server_program_fixture.h"

// End to end: the dedicated program completes a three-room map's navigation
// file that lacks reachabilities (computed over frames, divided into
// clusters, written), and after a restart the written file initialises in
// the first frame; the game's travel time between the end rooms is the same
// in both runs.
TEST(AasRoutingProgram, CompletesWritesAndReusesTheNavigationFile) {
    thTempDir_t install{}, home{};
    ASSERT_TRUE(TC_MakeServerInstall(&install, &home));
    MapBuilder mb = AB_ThreeRoomsMap();
    AF_WriteBotMap(install.path, "rooms3", mb,
                   "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"-256 0 24\"\n}\n");

    std::string times[2];
    for (int run = 0; run < 2; run++) {
        thProcess_t p;
        ASSERT_TRUE(AF_StartBotMapServer(&p, install.path, home.path, "rooms3"));
        ASSERT_TRUE(TH_WaitForOutputAfter(&p, "AAS initialized.\n", 0, 60000)) << p.out << p.err;
        if (run == 0) {
            EXPECT_NE(p.out.find("maps/rooms3.aas written successfully\n"), std::string::npos) << p.out;
        } else {
            EXPECT_EQ(p.out.find("calculating reachability"), std::string::npos) << p.out;
            EXPECT_EQ(p.out.find("written successfully"), std::string::npos) << p.out;
            // initialised by the library's first frame, which the module's load report follows
            size_t init = p.out.find("AAS initialized.\n"), report = p.out.find("yogame: bot map rooms3 result 0\n");
            EXPECT_LT(init, report) << p.out;
        }
        size_t mark = p.out.size();
        TH_Send(&p, "tg_travel -256 0 24 320 0 24\n");
        ASSERT_TRUE(TH_WaitForOutputAfter(&p, "yogame: travel ", mark, 20000)) << p.out.substr(mark);
        size_t at = p.out.find("yogame: travel ", mark);
        ASSERT_NE(at, std::string::npos) << p.out.substr(mark);
        ASSERT_TRUE(TH_WaitForOutputAfter(&p, "\n", at, 20000));  // the whole line
        times[run] = p.out.substr(at, p.out.find('\n', at) - at);
        TC_QuitServer(&p);
    }
    EXPECT_EQ(times[0], times[1]);
    EXPECT_EQ(times[0].find(" time 0"), std::string::npos) << times[0];
    EXPECT_NE(times[0].find("travel 1 -> 5 time "), std::string::npos) << times[0];
    TH_RemoveTempDir(&install);
    TH_RemoveTempDir(&home);
}
