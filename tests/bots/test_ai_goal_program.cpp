// End to end: the dedicated program with the native test module over a
// builder map holding items, the module reporting their entities each frame
// and asking the long-term item goal of a bot client.
#include <gtest/gtest.h>

#include "bots/aas_fixture.h"
#include "support/process.h"
#include "support/server_program_fixture.h"

// The three-room map with a health in the far room and a launcher out of
// reach: the map load finds both, and the bot client's long-term goal from
// the first room is the health.
TEST(BotGoalsProgram, ABotClientChoosesTheReachableItem) {
    thTempDir_t install{}, home{};
    ASSERT_TRUE(TC_MakeServerInstall(&install, &home));
    MapBuilder mb = AB_ThreeRoomsMap();
    AF_WriteBotMap(install.path, "items3", mb,
                   "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"-256 0 24\"\n}\n"
                   "{\n\"classname\" \"item_health\"\n\"origin\" \"320 0 40\"\n}\n"
                   "{\n\"classname\" \"weapon_launcher\"\n\"origin\" \"2000 0 40\"\n}\n");
    thProcess_t p;
    ASSERT_TRUE(AF_StartBotMapServer(&p, install.path, home.path, "items3"));
    ASSERT_TRUE(TH_WaitForOutputAfter(&p, "AAS initialized.\n", 0, 60000)) << p.out << p.err;
    EXPECT_NE(p.out.find("found 2 level items\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("weapon_launcher not reachable for bots"), std::string::npos) << p.out;

    // the items' entities rest after two reports: ask until the goal is chosen
    std::string line;
    for (int tries = 0; tries < 50 && line.find("result 1") == std::string::npos; tries++) {
        size_t mark = p.out.size();
        TH_Send(&p, "tg_botgoal -256 0 24\n");
        ASSERT_TRUE(TH_WaitForOutputAfter(&p, "yogame: bot 0 goal ", mark, 20000)) << p.out.substr(mark);
        size_t at = p.out.find("yogame: bot 0 goal ", mark);
        ASSERT_TRUE(TH_WaitForOutputAfter(&p, "\n", at, 20000));
        line = p.out.substr(at, p.out.find('\n', at) - at);
    }
    EXPECT_NE(p.out.find("yogame: bot client 0 goal state 1 weights 0\n"), std::string::npos) << p.out;
    EXPECT_EQ(line, "yogame: bot 0 goal result 1 number 1 Health area 5 entity 100") << p.out;
    TC_QuitServer(&p);
    TH_RemoveTempDir(&install);
    TH_RemoveTempDir(&home);
}
