// Teleporter, elevator and func_bobbing reachabilities over builder maps
// whose entity text and inline models the map builder writes (the model
// bounds come through the server's import table from the collision model).
#include <gtest/gtest.h>

#include <cmath>

#include "bots/aas_fixture.h"

class AasReachMoverTest : public AasReachStoreTest {
   protected:
    // The links of an area's list, oldest first.
    static std::vector<aasReachLink_t *> Links(int areanum) {
        std::vector<aasReachLink_t *> links;
        for (aasReachLink_t *r = areareachability[areanum]; r; r = r->next) links.insert(links.begin(), r);
        return links;
    }
};

// Four rooms in a row (areas 1 to 4, x -256..256); a trigger_teleport over
// areas 1 and 2, both teleporter areas, sends to a destination in area 4
// that pushes along +y.
TEST_F(AasReachMoverTest, TeleporterLinksEveryTeleporterAreaToTheLanding) {
    int model = mb.AddModel();
    mb.AddBox({-200, -16, 8}, {-60, 16, 40}, 0, model);
    std::string said;
    LoadWorld(
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"out\"\n}\n"
        "{\n\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"out\"\n\"origin\" \"192 0 64\"\n\"angle\" \"90\"\n}\n"
        "{\n\"classname\" \"trigger_multiple\"\n\"model\" \"*1\"\n\"target\" \"nothing\"\n}\n",
        &said, [](AasBuilder &ab) {
            ab.SetContents(1, AREACONTENTS_TELEPORTER);
            ab.SetContents(2, AREACONTENTS_TELEPORTER);
        });
    SetupStore();
    said = TH_Printed([] { AAS_Reachability_Teleport(); });
    // the trigger_multiple's target is no target_teleporter: nothing more said
    EXPECT_EQ(said, "trigger_teleport model = \"*1\"\ntrigger_multiple model = \"*1\"\n");

    // the landing: the arrival predicted from the destination at (0, 400, 0)
    aasClientMove_t move;
    vec3_t dest = {192, 0, 64}, velocity = {0, 400, 0}, none = {0, 0, 0};
    AAS_PredictClientMovement(&move, -1, dest, PRESENCE_NORMAL, 0, velocity, none, 0, 30, 0.1f, 0x1BD, 0, 0);
    ASSERT_GT(move.endPos[1], 0);
    for (int area : {1, 2}) {
        std::vector<aasReachLink_t *> links = Links(area);
        ASSERT_EQ(links.size(), 1u) << area;
        aasReachLink_t *r = links[0];
        EXPECT_EQ(r->areaNum, 4);
        EXPECT_EQ(r->travelType, TRAVEL_TELEPORT);
        EXPECT_EQ(r->travelTime, (int)aassettings.rs_teleport);
        EXPECT_EQ(r->start[0], -130);  // the trigger's centre
        EXPECT_EQ(r->start[2], 24);
        EXPECT_NEAR(r->end[0], move.endPos[0], 0.01f);
        EXPECT_NEAR(r->end[1], move.endPos[1], 0.01f);
        EXPECT_NEAR(r->end[2], move.endPos[2], 0.01f);
    }
    EXPECT_EQ(areareachability[3], nullptr);
}

TEST_F(AasReachMoverTest, TeleporterDefectsAreReported) {
    int model = mb.AddModel();
    mb.AddBox({-200, -16, 8}, {-60, 16, 40}, 0, model);
    LoadWorld(
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n}\n"
        "{\n\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"gone\"\n}\n"
        "{\n\"classname\" \"trigger_multiple\"\n\"model\" \"*1\"\n\"target\" \"tele\"\n}\n"
        "{\n\"classname\" \"target_teleporter\"\n\"targetname\" \"tele\"\n}\n",
        nullptr, [](AasBuilder &ab) { ab.SetContents(1, AREACONTENTS_TELEPORTER); });
    SetupStore();
    std::string said = TH_Printed([] { AAS_Reachability_Teleport(); });
    EXPECT_NE(said.find("trigger_teleport at 0 0 0 without target\n"), std::string::npos) << said;
    EXPECT_NE(said.find("teleporter without misc_teleporter_dest (gone)\n"), std::string::npos) << said;
    EXPECT_NE(said.find("target_teleporter without target\n"), std::string::npos) << said;
    EXPECT_EQ(areareachability[1], nullptr);
}

class AasReachBobbingTest : public AasReachMoverTest {
   protected:
    // The bobbing map (AF_BobbingMap) with the spawnflags, its links made.
    void LoadBobbing(int spawnflags) {
        mb = AF_BobbingMap();
        LoadWorld(AF_BobbingEntities(spawnflags));
        ASSERT_EQ(aasworld.numAreas, 4);
        SetupStore();
        AAS_Reachability_FuncBobbing();
    }
    // Every func_bobbing link: from-area, to-area, edgeNum.
    static std::vector<std::tuple<int, int, uint32_t>> BobLinks() {
        std::vector<std::tuple<int, int, uint32_t>> links;
        for (int a = 1; a < aasworld.numAreas; a++)
            for (aasReachLink_t *r : Links(a)) {
                EXPECT_EQ(r->travelType, TRAVEL_FUNCBOB);
                EXPECT_EQ(r->travelTime, (int)aassettings.rs_funcbob);
                links.emplace_back(a, r->areaNum, (uint32_t)r->edgeNum);
            }
        return links;
    }
};

// Along x: from each floor across to the other; the ride's ends packed in
// 16-bit halves (-100 and 100 along x), exchanged for the way back.
TEST_F(AasReachBobbingTest, AlongXBothWays) {
    LoadBobbing(1);
    auto links = BobLinks();
    EXPECT_EQ(links, (std::vector<std::tuple<int, int, uint32_t>>{{1, 3, 0xFF9C0064u}, {3, 1, 0x0064FF9Cu}}));
    aasReachLink_t *r = areareachability[1];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->faceNum, (1 << 16) | 1);
    // the links the search took are back in the heap
    EXPECT_EQ(numlreachabilities, 2);
}

// Along z: up from the ride's low end only.
TEST_F(AasReachBobbingTest, AlongZOneWayOnly) {
    LoadBobbing(0);
    auto links = BobLinks();
    ASSERT_FALSE(links.empty());
    const uint32_t up = ((uint32_t)(int)-108 << 16) | (92 & 0xffff);
    for (auto &l : links) EXPECT_EQ(std::get<2>(l), up) << std::get<0>(l) << " " << std::get<1>(l);
    EXPECT_EQ(areareachability[1]->faceNum, 1);
}

// A shaft (area 1, x and y -32..32, up to z 256) beside a ledge (area 2, x
// 32..256, floor at z 128); the func_plat is model 1 in the shaft, its top
// level with the ledge, travelling 128 or 112 units. A thin platform gets
// one link from the shaft to the ledge, from above its lowered middle; a
// platform filling the shaft has that start inside its bounds: none.
TEST_F(AasReachMoverTest, ElevatorFromTheShaftOntoTheLedge) {
    struct {
        float bottom, height;
        int links;
    } cases[] = {{112, 128, 1}, {0, 112, 0}};
    for (auto &c : cases) {
        mb = AF_ShaftMap(c.bottom);
        const int model = 1;
        LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n\"height\" \"" +
                  std::to_string((int)c.height) + "\"\n}\n");
        ASSERT_EQ(aasworld.numAreas, 3);
        SetupStore();
        AAS_Reachability_Elevator();
        std::vector<aasReachLink_t *> links = Links(1);
        ASSERT_EQ((int)links.size(), c.links) << c.bottom;
        EXPECT_EQ(areareachability[2], nullptr);
        if (!c.links) {
            CM_ClearMap();
            continue;
        }
        aasReachLink_t *r = links[0];
        EXPECT_EQ(r->areaNum, 2);
        EXPECT_EQ(r->travelType, TRAVEL_ELEVATOR);
        EXPECT_EQ(r->faceNum, model);
        EXPECT_EQ(r->edgeNum, 128);
        EXPECT_EQ(r->travelTime, (int)(aassettings.rs_startelevator + 128 * 100 / 200.0f));
        // the model's bounds as the collision model gives them
        vec3_t angles = {0, 0, 0}, mins, maxs, origin;
        AAS_BSPModelMinsMaxsOrigin(model, angles, mins, maxs, origin);
        EXPECT_EQ(r->start[0], 0);
        EXPECT_EQ(r->start[2], maxs[2] - 128 + 2 + 24);  // above the lowered platform
        EXPECT_EQ(r->end[0], maxs[0] + 1 + 4);           // the first ring, 4 units out
        EXPECT_EQ(r->end[2], maxs[2] + 2 + 16);
        CM_ClearMap();
    }
}
