// The reachability computation spread over frames: its steps and their
// slicing, the final stage and the stored layout, and "forcereachability".
#include <gtest/gtest.h>

#include "bots/aas_fixture.h"

class AasReachDriverTest : public AasReachStoreTest {
  protected:
    // One step; its result, and what it printed in *said.
    static int Step(std::string *said = nullptr) {
        int result = -1;
        std::string text = TH_Printed([&] { result = AAS_ContinueInitReachability(0); });
        if (said) *said = text;
        return result;
    }
};

// Four rooms in a row (areas 1 to 4): one step per area, the 100 % step, the
// storing step, then nothing; each room walks to its neighbours.
TEST_F(AasReachDriverTest, StepsThenStoresNewestFirst) {
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    ASSERT_EQ(aasworld.numAreas, 5);
    EXPECT_EQ(aasworld.numReachabilityAreas, 1);
    EXPECT_EQ(aasworld.saveFile, 1);
    std::string said, all;
    const char *progress[] = {"calculating reachability...\n\r  40.0%", "\r  60.0%", "\r  80.0%",
                              "\r 100.0%\nplease wait while storing reachability...\n", "calculating clusters...\n"};
    for (const char *expect : progress) {
        ASSERT_EQ(Step(&said), 1);
        EXPECT_EQ(said, expect);
    }
    EXPECT_EQ(aasworld.numReachabilityAreas, 7);
    EXPECT_EQ(Step(&said), 0);
    EXPECT_EQ(said, "");
    EXPECT_EQ(reachabilityheap, nullptr);
    EXPECT_EQ(areareachability, nullptr);

    // 6 links, record 0 empty, 10 spare zero records
    EXPECT_EQ(aasworld.reachabilitySize, 7);
    struct {
        int first, num;
    } lists[] = {{1, 0}, {1, 1}, {2, 2}, {4, 2}, {6, 1}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(aasworld.areaSettings[i].firstreachablearea, lists[i].first) << i;
        EXPECT_EQ(aasworld.areaSettings[i].numreachableareas, lists[i].num) << i;
    }
    // the later j first
    EXPECT_EQ(aasworld.reachability[2].areanum, 3);
    EXPECT_EQ(aasworld.reachability[3].areanum, 1);
    EXPECT_EQ(aasworld.reachability[1].traveltype, TRAVEL_WALK);
    static const aasReachability_t zero = {};
    for (int i : {0, 7, 8, 15}) EXPECT_EQ(memcmp(&aasworld.reachability[i], &zero, sizeof(zero)), 0) << i;

    // through the frames the world is ready and written back
    said = FramesUntilInitialized();
    EXPECT_NE(said.find("maps/rooms.aas written successfully\n"), std::string::npos) << said;
}

// Every area sliced alone but jump-pad and teleporter areas, which never end
// a step; a world of the dummy area only still stores.
TEST_F(AasReachDriverTest, StepsNeverEndOnPadOrTeleporterAreas) {
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n", nullptr, [](AasBuilder &ab) {
        ab.SetContents(2, AREACONTENTS_JUMPPAD);
        ab.SetContents(3, AREACONTENTS_TELEPORTER);
    });
    ASSERT_EQ(Step(), 1);
    EXPECT_EQ(aasworld.numReachabilityAreas, 2);
    ASSERT_EQ(Step(), 1);
    EXPECT_EQ(aasworld.numReachabilityAreas, 6);  // 2, 3 and 4 in one step, then 100 %
    ASSERT_EQ(Step(), 1);
    EXPECT_EQ(Step(), 0);
    // the pad has no links of its own; the teleporter area none to plain areas
    EXPECT_EQ(aasworld.areaSettings[2].numreachableareas, 0);
    for (int k = 0; k < aasworld.areaSettings[3].numreachableareas; k++)
        EXPECT_EQ(aasworld.reachability[aasworld.areaSettings[3].firstreachablearea + k].areanum, 2);

    aasworld.numAreas = 1;
    aasworld.reachabilitySize = 0;
    AAS_InitReachability();
    std::string said;
    ASSERT_EQ(Step(&said), 1);
    EXPECT_EQ(said, "calculating reachability...\n\r 100.0%\nplease wait while storing reachability...\n");
    ASSERT_EQ(Step(), 1);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(aasworld.reachabilitySize, 1);
    EXPECT_EQ(aasworld.areaSettings[0].numreachableareas, 0);
}

// A file with reachabilities is used as it is, unless "forcereachability"
// asks for them again.
TEST_F(AasReachDriverTest, ForceReachabilityReplacesTheFilesLinks) {
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    FramesUntilInitialized();
    ASSERT_TRUE(AAS_Initialized());
    int size = aasworld.reachabilitySize;
    ASSERT_EQ(size, 7);

    ASSERT_EQ(be->Export_BotLibLoadMap("rooms"), 0);
    EXPECT_EQ(aasworld.reachabilitySize, size);
    EXPECT_EQ(aasworld.numReachabilityAreas, aasworld.numAreas + 2);
    EXPECT_EQ(aasworld.saveFile, 0);
    EXPECT_EQ(Step(), 0);

    be->Export_BotLibVarSet("forcereachability", "1");
    ASSERT_EQ(be->Export_BotLibLoadMap("rooms"), 0);
    EXPECT_EQ(aasworld.numReachabilityAreas, 1);
    EXPECT_EQ(aasworld.saveFile, 1);
    aasworld.reachability[1].traveltime = 999;  // the file's record, replaced
    std::string said = FramesUntilInitialized();
    EXPECT_NE(said.find("calculating reachability...\n"), std::string::npos) << said;
    EXPECT_NE(said.find("maps/rooms.aas written successfully\n"), std::string::npos) << said;
    EXPECT_EQ(aasworld.reachabilitySize, size);
    EXPECT_EQ(aasworld.reachability[1].traveltime, 1);
}

// A computation cut short by a new map load or the shutdown gives its
// memory back.
TEST_F(AasReachDriverTest, AnUnfinishedComputationIsFreed) {
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    ASSERT_EQ(Step(), 1);
    ASSERT_NE(reachabilityheap, nullptr);
    ASSERT_NE(areareachability, nullptr);
    int during = Z_AvailableMemory();
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");  // the same map again: a new computation
    EXPECT_EQ(Z_AvailableMemory(), during);
    AAS_Shutdown();
    EXPECT_EQ(reachabilityheap, nullptr);
    EXPECT_EQ(areareachability, nullptr);
}
