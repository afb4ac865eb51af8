// Move states, movers, avoid lists and the reachability choice over builder
// maps in the collision model, with movers placed in the server's world and
// reported to the library as the game would.
#include <gtest/gtest.h>

#include "bots/move_fixture.h"

// A shaft (area 1, x and y -32..32, z 0..256) beside a ledge (area 2, x
// 32..256 above z 128); the func_plat is model 1, an 8-unit platform on the
// shaft floor; the file holds its elevator reachability from the shaft to
// the ledge.
TEST_F(BotMoveTest, ReachabilityAreaOnAPlatIsThePlatReachabilitysArea) {
    LoadShaft();
    vec3_t onPlat = {0, 0, 33};
    // beside the platform's entity the shaft itself is the area
    EXPECT_EQ(be->BotReachabilityArea(onPlat, 0), 1);
    PlaceMover(1, 1, {0, 0, 0});
    EXPECT_EQ(be->BotReachabilityArea(onPlat, 0), 2);
    // a bot standing on the world's floor gets its own area
    vec3_t onLedge = {128, 0, 153};
    EXPECT_EQ(be->BotReachabilityArea(onLedge, 0), 2);
}

TEST_F(BotMoveTest, BrushModelTypesByClassname) {
    std::string said;
    LoadShaft("{\n\"classname\" \"func_door\"\n\"model\" \"*300\"\n}\n"
              "{\n\"classname\" \"FUNC_Static\"\n\"model\" \"*2\"\n}\n"
              "{\n\"classname\" \"func_bobbing\"\n\"model\" \"*3\"\n}\n"
              "{\n\"classname\" \"func_door\"\n\"model\" \"*4\"\n}\n"
              "{\n\"classname\" \"func_train\"\n\"model\" \"*5\"\n}\n"
              "{\n\"classname\" \"func_door\"\n}\n",
              &said);
    EXPECT_NE(said.find("entity func_door model number out of range\n"), std::string::npos) << said;
    int expected[MAX_MODELTYPES] = {};
    expected[1] = BRUSHMODEL_PLAT;
    expected[2] = BRUSHMODEL_STATIC;
    expected[3] = BRUSHMODEL_BOBBING;
    expected[4] = BRUSHMODEL_DOOR;
    for (int i = 0; i < MAX_MODELTYPES; i++) EXPECT_EQ(modeltypes[i], expected[i]) << i;
}
