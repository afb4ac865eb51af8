// Reachabilities over purpose-made builder maps in the collision model: the
// link store, the area geometry, the travel limits and the best-area
// queries; then the ground, step, ledge and swim generators, one small map
// per rule.
#include <gtest/gtest.h>

#include <cmath>

#include "bots/aas_fixture.h"

class AasReachStoreTest : public AasBspTest {
  protected:
    void LoadMap(const MapBuilder &map, const std::string &entities = "{\n\"classname\" \"worldspawn\"\n}\n",
                 const std::function<void(AasBuilder &)> &configure = nullptr) {
        mb = map;
        LoadWorld(entities, nullptr, configure);
    }
    void TearDown() override {
        if (areareachability) FreeMemory(areareachability);
        areareachability = nullptr;
        AAS_ShutDownReachabilityHeap();
        AasBspTest::TearDown();
    }
    // The store of one computation: the heap and empty per-area lists.
    void SetupStore() {
        AAS_SetupReachabilityHeap();
        areareachability = (aasReachLink_t **)GetClearedMemory(aasworld.numAreas * sizeof(aasReachLink_t *));
    }
};

TEST_F(AasReachStoreTest, StoreHandsOutItsLastLinkWithAMessage) {
    LoadMap(AB_LedgeMap(250));
    SetupStore();
    aasReachLink_t *last = nullptr;
    for (int i = 0; i < AAS_MAX_REACHABILITYSIZE - 1; i++) ASSERT_NE(AAS_AllocReachability(), nullptr) << i;
    std::string said = TH_Printed([&] { last = AAS_AllocReachability(); });
    EXPECT_NE(last, nullptr);
    EXPECT_EQ(said, "^1Fatal: AAS_MAX_REACHABILITYSIZE\n");
    EXPECT_EQ(numlreachabilities, AAS_MAX_REACHABILITYSIZE);
    EXPECT_EQ(AAS_AllocReachability(), nullptr);
    last->areaNum = 2;
    last->travelTime = 7;
    AAS_FreeReachability(last);
    EXPECT_EQ(last->areaNum + last->travelTime, 0);
    EXPECT_EQ(AAS_AllocReachability(), last);

    // a link in area 1's list names area 2
    last->areaNum = 2;
    last->next = areareachability[1];
    areareachability[1] = last;
    EXPECT_EQ(AAS_ReachabilityExists(1, 2), 1);
    EXPECT_EQ(AAS_ReachabilityExists(2, 1), 0);
}

TEST_F(AasReachStoreTest, GeometryAndPredicates) {
    LoadMap(AB_LedgeMap(250), "{\n\"classname\" \"worldspawn\"\n}\n", [](AasBuilder &ab) {
        ab.SetContents(3, AREACONTENTS_LAVA | AREACONTENTS_JUMPPAD);
        ab.SetPresence(1, PRESENCE_CROUCH);
    });
    // the room: 256 x 128 x 128
    EXPECT_FLOAT_EQ(AAS_AreaVolume(1), 256.0f * 128 * 128);
    EXPECT_FLOAT_EQ(AAS_AreaGroundFaceArea(1), 256.0f * 128);
    aasArea_t *room = &aasworld.areas[1];
    int bottom = aasworld.faceIndex[room->firstface + 4];  // the -z wall
    vec3_t center;
    AAS_FaceCenter(-bottom, center);
    EXPECT_EQ(center[0], -128);
    EXPECT_EQ(center[2], 0);
    aasFace_t two = aasworld.faces[abs(bottom)];
    two.numedges = 2;
    EXPECT_EQ(AAS_FaceArea(&two), 0);
    aasworld.faces[0].numedges = 0;
    AAS_FaceCenter(0, center);
    EXPECT_EQ(center[0] + center[1] + center[2], 0);
    int faces = room->numfaces;
    room->numfaces = 0;
    EXPECT_EQ(AAS_AreaVolume(1), 0);
    room->numfaces = faces;

    EXPECT_TRUE(AAS_AreaCrouch(1));
    EXPECT_FALSE(AAS_AreaCrouch(2));
    EXPECT_TRUE(AAS_AreaGrounded(2));
    EXPECT_EQ(AAS_AreaLava(2), AREACONTENTS_LAVA);
    EXPECT_EQ(AAS_AreaJumpPad(2), AREACONTENTS_JUMPPAD);
    EXPECT_FALSE(AAS_AreaSlime(2));
    EXPECT_FALSE(AAS_AreaSwim(2));
    std::string said = TH_Printed([] { EXPECT_EQ(AAS_AreaReachability(3), 0); });
    EXPECT_EQ(said, "^1Fatal: AAS_AreaReachability: areanum 3 out of range\n");
}

TEST_F(AasReachStoreTest, TravelLimits) {
    // the pit's air is no ground
    LoadMap(AB_LedgeMap(250),
            "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"a\"\n\"bot_notteam\" \"1\"\n}\n"
            "{\n\"classname\" \"b\"\n\"bot_notteam\" \"2\"\n}\n{\n\"classname\" \"c\"\n\"bot_notteam\" \"3\"\n}\n",
            [](AasBuilder &ab) { ab.SetAreaFlags(3, 0); });
    EXPECT_EQ(AAS_FallDamageDistance(), 187);
    EXPECT_FLOAT_EQ(AAS_MaxJumpHeight(270), 45.5625f);
    EXPECT_NEAR(AAS_MaxJumpDistance(270), 447.4, 0.05);
    EXPECT_EQ(AAS_BarrierJumpTravelTime(), 3);
    EXPECT_NEAR(AAS_FallDelta(250), 40, 1e-3);
    EXPECT_NEAR(AAS_FallDelta(-375), 60, 1e-3);
    EXPECT_EQ(AAS_TravelFlagsForTeam(1), 0);
    EXPECT_EQ(AAS_TravelFlagsForTeam(2), TRAVELTYPE_NOTTEAM1);
    EXPECT_EQ(AAS_TravelFlagsForTeam(3), TRAVELTYPE_NOTTEAM2);
    EXPECT_EQ(AAS_TravelFlagsForTeam(4), 0);

    // beyond the ledge there is a gap; toward the room's back wall solid
    vec3_t start = {-128, 0, 0.25f}, edge = {-40, 0, 0.25f}, back = {-220, 0, 0.25f}, mid = {-100, 0, 0.25f};
    EXPECT_EQ(AAS_NearbySolidOrGap(start, edge), 1);
    EXPECT_EQ(AAS_NearbySolidOrGap(start, back), 1);
    EXPECT_EQ(AAS_NearbySolidOrGap(start, mid), 0);

    vec3_t a = {0, 0, 0}, b = {10, 0, 0}, inside = {5, 4, 0}, outside = {5, 6, 0}, m;
    EXPECT_EQ(VectorDistance(a, b), 10);
    EXPECT_TRUE(VectorBetweenVectors(inside, a, b));
    EXPECT_FALSE(VectorBetweenVectors(outside, a, b));
    VectorMiddle(a, b, m);
    EXPECT_EQ(m[0], 5);
}

// In the floor's solid, 16 units from the pit and 4 below the room: every
// ring of one height comes before the next height.
TEST_F(AasReachStoreTest, BestReachableAreaSearchesRingsFirst) {
    LoadMap(AB_LedgeMap(250));
    vec3_t origin = {-14, 0, -3}, mins = {-8, -8, -8}, maxs = {8, 8, 8}, goal;
    EXPECT_EQ(AAS_BestReachableArea(origin, mins, maxs, goal), 2);
    EXPECT_EQ(goal[0], 2);
    EXPECT_LT(goal[2], -40);  // dropped into the pit
    // deep in the floor: nothing near, the box touches nothing
    vec3_t deep = {-128, 0, -200};
    EXPECT_EQ(AAS_BestReachableArea(deep, mins, maxs, goal), 0);
    EXPECT_EQ(goal[2], -200);
    // in the room: its own area, the goal on its floor
    vec3_t air = {-128, 0, 40};
    EXPECT_EQ(AAS_BestReachableArea(air, mins, maxs, goal), 1);
    EXPECT_NEAR(goal[2], 0, 0.5);
    int links = aasworld.numaaslinks;
    EXPECT_EQ(links, 6144);  // nothing left linked
}

TEST_F(AasReachStoreTest, JumpPadInformation) {
    MapBuilder map = AB_LedgeMap(250);
    map.AddBox({-200, -16, 0}, {-168, 16, 8}, 0, map.AddModel());
    const std::string pad = "{\n\"classname\" \"trigger_push\"\n\"model\" \"*1\"\n\"target\" \"t1\"\n}\n";
    LoadMap(map, "{\n\"classname\" \"worldspawn\"\n}\n" + pad + "{\n\"targetname\" \"t1\"\n\"origin\" \"100 0 -100\"\n}\n");
    vec3_t stand, absmins, absmaxs, velocity;
    std::string said = TH_Printed([&] { EXPECT_EQ(AAS_GetJumpPadInfo(2, stand, absmins, absmaxs, velocity), 0); });
    EXPECT_EQ(said, "trigger_push without time\n");
    CM_ClearMap();

    LoadMap(map, "{\n\"classname\" \"worldspawn\"\n}\n" + pad + "{\n\"targetname\" \"t1\"\n\"origin\" \"100 0 104\"\n}\n");
    ASSERT_EQ(AAS_GetJumpPadInfo(2, stand, absmins, absmaxs, velocity), 1);
    EXPECT_NEAR(absmins[0], -200, 1);  // the model's bounds, widened by the collision model
    EXPECT_FLOAT_EQ(velocity[2], sqrtf(100 / 400.0f) * 800);  // just reaches the target's height
    EXPECT_GT(velocity[0], 0);
    CM_ClearMap();

    LoadMap(map, "{\n\"classname\" \"worldspawn\"\n}\n" + pad + "{\n\"targetname\" \"t2\"\n}\n");
    said = TH_Printed([&] { EXPECT_EQ(AAS_GetJumpPadInfo(2, stand, absmins, absmaxs, velocity), 0); });
    EXPECT_EQ(said, "trigger_push without target entity t1\n");
}
