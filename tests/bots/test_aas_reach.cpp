// Reachabilities over purpose-made builder maps in the collision model: the
// link store, the area geometry, the travel limits and the best-area
// queries; then the ground, step, ledge and swim generators, one small map
// per rule.
#include <gtest/gtest.h>

#include <cmath>

#include "bots/aas_fixture.h"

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

// ---------------------------------------------------------------------------
// ground, step, ledge and swim reachabilities
// ---------------------------------------------------------------------------

class AasReachGroundTest : public AasReachStoreTest {
  protected:
    // The links the store holds from the area, newest first.
    static std::vector<aasReachLink_t *> Links(int areanum) {
        std::vector<aasReachLink_t *> links;
        for (aasReachLink_t *r = areareachability[areanum]; r; r = r->next) links.push_back(r);
        return links;
    }
    // A room (area 1, x -256..0) beside a second one (area 2, x 0..length)
    // whose floor is `height` higher, on a solid block.
    static MapBuilder StepMap(float height, float length = 256) {
        MapBuilder map;
        map.AddBox({-256, -64, -16}, {length, 64, 0});
        map.AddRegion({-256, -64, -16}, {length, 64, 0}, 0, 0);
        map.AddRegion({-256, -64, 0}, {0, 64, 128}, 0, 0);
        if (height > 0) {
            map.AddBox({0, -64, 0}, {length, 64, height});
            map.AddRegion({0, -64, 0}, {length, 64, height}, 0, 0);
        }
        map.AddRegion({0, -64, height}, {length, 64, 128}, 0, 0);
        return map;
    }
};

// Two water areas side by side (x -32..0 and 0..x2, both y 0..y2, z 0..z2)
// that share one face, with water everywhere or all but a solid slab at the
// shared face.
TEST_F(AasReachGroundTest, SwimThroughSharedWaterFaces) {
    struct {
        float x2, y2, z2;
        bool slab;
        int result, time;
    } cases[] = {
        {20, 40, 1, false, 1, 1},    // volume 800
        {17, 47, 1, false, 1, 201},  // volume 799
        {20, 40, 1, true, 0, 0},     // the shared face's centre is solid
    };
    for (auto &c : cases) {
        MapBuilder map;
        int water = map.AddShader("textures/liquids/water", 0, 0x20);
        if (c.slab) {
            map.AddBox({-32, 0, 0}, {-2, c.y2, c.z2}, water);
            map.AddBox({-2, 0, 0}, {2, c.y2, c.z2});
            map.AddBox({2, 0, 0}, {c.x2, c.y2, c.z2}, water);
        } else {
            map.AddBox({-32, 0, 0}, {c.x2, c.y2, c.z2}, water);
        }
        map.AddRegion({-32, 0, 0}, {0, c.y2, c.z2}, 0, 0);
        map.AddRegion({0, 0, 0}, {c.x2, c.y2, c.z2}, 0, 0);
        LoadMap(map, "{\n\"classname\" \"worldspawn\"\n}\n", [](AasBuilder &ab) {
            for (int r : {0, 1}) {
                ab.SetAreaFlags(r, AREA_LIQUID);
                ab.SetContents(r, AREACONTENTS_WATER);
                ab.SetPresence(r, PRESENCE_NORMAL | PRESENCE_CROUCH);
            }
        });
        SetupStore();
        EXPECT_EQ(AAS_Reachability_Swim(1, 2), c.result) << c.x2 << " " << c.slab;
        if (c.result) {
            aasReachLink_t *r = areareachability[1];
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->travelType, TRAVEL_SWIM);
            EXPECT_EQ(r->travelTime, c.time) << AAS_AreaVolume(2);
            EXPECT_EQ(r->start[0], 0);
            EXPECT_EQ(r->end[0], 2);  // into the other area
            EXPECT_EQ(r->areaNum, 2);
        } else {
            EXPECT_EQ(areareachability[1], nullptr);
        }
        AAS_ShutDownReachabilityHeap();
        FreeMemory(areareachability);
        areareachability = nullptr;
        CM_ClearMap();
    }
}

TEST_F(AasReachGroundTest, WalkOverTheCommonFloorEdge) {
    LoadMap(StepMap(0, 128), "{\n\"classname\" \"worldspawn\"\n}\n", [](AasBuilder &ab) { ab.SetPresence(2, PRESENCE_CROUCH); });
    SetupStore();
    ASSERT_EQ(AAS_Reachability_EqualFloorHeight(1, 2), 1);
    aasReachLink_t *r = areareachability[1];
    EXPECT_EQ(r->travelType, TRAVEL_WALK);
    EXPECT_EQ(r->travelTime, 1 + 300);  // into a crouch-only area
    EXPECT_FLOAT_EQ(r->start[0], 0.1f);
    EXPECT_FLOAT_EQ(r->end[0], 5);
    EXPECT_FLOAT_EQ(r->end[2], 0.125f);
    const aasEdge_t *edge = &aasworld.edges[abs(r->edgeNum)];
    EXPECT_EQ(aasworld.vertexes[edge->v[0]][0], 0);
    EXPECT_EQ(aasworld.vertexes[edge->v[1]][0], 0);

    // a second common edge at the same height, twice as long (the second
    // room's floor made to name the first room's side edge): the longer wins
    const aasFace_t *floor1 = &aasworld.faces[abs(aasworld.faceIndex[aasworld.areas[1].firstface + 4])];
    const aasFace_t *floor2 = &aasworld.faces[abs(aasworld.faceIndex[aasworld.areas[2].firstface + 4])];
    int side = 0;
    for (int k = 0; k < floor1->numedges; k++) {
        int e = aasworld.edgeIndex[floor1->firstedge + k];
        const aasEdge_t *ed = &aasworld.edges[abs(e)];
        if (aasworld.vertexes[ed->v[0]][1] == -64 && aasworld.vertexes[ed->v[1]][1] == -64) side = e;
    }
    ASSERT_NE(side, 0);
    int &patched = aasworld.edgeIndex[floor2->firstedge + 2];
    int kept = patched;
    patched = -side;
    ASSERT_EQ(AAS_Reachability_EqualFloorHeight(1, 2), 1);
    EXPECT_EQ(areareachability[1]->edgeNum, side);
    patched = kept;
}

TEST_F(AasReachGroundTest, StepsAndBarriers) {
    struct {
        float height;
        bool crouchOnly;
        int result, type, time;
    } cases[] = {
        {16, false, 1, TRAVEL_WALK, 0},
        {19, false, 1, TRAVEL_BARRIERJUMP, 100},  // as high as a step may be: no step
        {32, false, 1, TRAVEL_BARRIERJUMP, 100},
        {19.5f, true, 0, 0, 0},                   // a barrier into a crouch-only area
        {40, false, 0, 0, 0},
    };
    for (auto &c : cases) {
        LoadMap(StepMap(c.height), "{\n\"classname\" \"worldspawn\"\n}\n", [&](AasBuilder &ab) {
            if (c.crouchOnly) ab.SetPresence(3, PRESENCE_CROUCH);
        });
        SetupStore();
        EXPECT_EQ(AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(1, 2), c.result) << c.height;
        if (c.result) {
            aasReachLink_t *r = areareachability[1];
            EXPECT_EQ(r->travelType, c.type) << c.height;
            EXPECT_EQ(r->travelTime, c.time) << c.height;
            EXPECT_FLOAT_EQ(r->start[0], 0.1f) << c.height;
            EXPECT_FLOAT_EQ(r->end[0], 5) << c.height;
            EXPECT_FLOAT_EQ(r->end[2], c.height) << c.height;
        }
        if (c.height == 16) {
            // and back down: a walk
            ASSERT_EQ(AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(2, 1), 1);
            EXPECT_EQ(areareachability[2]->travelType, TRAVEL_WALK);
            EXPECT_EQ(areareachability[2]->travelTime, 1);
        }
        AAS_ShutDownReachabilityHeap();
        FreeMemory(areareachability);
        areareachability = nullptr;
        CM_ClearMap();
    }
}

// Off the room's floor into a pit cut at the floor's height: the pair
// generator adds both fall-damage scores for a long fall, the per-area
// generator one.
TEST_F(AasReachGroundTest, WalkOffLedges) {
    struct {
        float drop;
        int pairDamage, areaDamage;
    } cases[] = {{250, 0, 0}, {400, 800, 300}};
    for (auto &c : cases) {
        LoadMap(AB_LedgeMap(c.drop, 2));  // the room 1, the pit above the floor 2, below it 3
        SetupStore();
        ASSERT_EQ(AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(1, 3), 1) << c.drop;
        aasReachLink_t *r = areareachability[1];
        EXPECT_EQ(r->travelType, TRAVEL_WALKOFFLEDGE);
        EXPECT_EQ(r->travelTime, (int)(50.0 * c.drop / 800 + 70) + c.pairDamage) << c.drop;
        EXPECT_EQ(r->end[0], 2);
        EXPECT_EQ(r->end[2], -c.drop);
        EXPECT_EQ(AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(1, 2), 0);  // the pit's air is no ground

        // the per-area generator finds the same ledge, unless the pair's link is there
        AAS_Reachability_WalkOffLedge(1);
        EXPECT_EQ(Links(1).size(), 1u);
        areareachability[1] = nullptr;
        AAS_Reachability_WalkOffLedge(1);
        ASSERT_EQ(Links(1).size(), 1u) << c.drop;
        r = areareachability[1];
        EXPECT_EQ(r->areaNum, 3);
        EXPECT_EQ(r->start[0], 8);
        float drop = r->start[2] - r->end[2];
        EXPECT_NEAR(drop, c.drop, 0.5);
        EXPECT_EQ(r->travelTime, (int)(50.0 * drop / 800 + 70) + c.areaDamage) << c.drop;
        AAS_ShutDownReachabilityHeap();
        FreeMemory(areareachability);
        areareachability = nullptr;
        CM_ClearMap();
    }
}

// A fall through a cluster-portal area makes no ledge reachability.
TEST_F(AasReachGroundTest, NoLedgeThroughAClusterPortal) {
    for (int portal : {0, 1}) {
        // the room 1, the pit's layers from the top 2, 3 (the portal) and 4
        LoadMap(AB_LedgeMap(400, 3), "{\n\"classname\" \"worldspawn\"\n}\n", [portal](AasBuilder &ab) {
            if (portal) ab.SetContents(4, AREACONTENTS_CLUSTERPORTAL);
        });
        SetupStore();
        EXPECT_EQ(AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(1, 4), 1 - portal);
        areareachability[1] = nullptr;
        AAS_Reachability_WalkOffLedge(1);
        EXPECT_EQ(Links(1).size(), portal ? 0u : 1u);
        AAS_ShutDownReachabilityHeap();
        FreeMemory(areareachability);
        areareachability = nullptr;
        CM_ClearMap();
    }
}

// Out of a pool (area 1, water up to z 0) onto a ledge (area 3) beside it:
// a water jump needs water under the surface's edge and a ledge less than
// phys_maxwaterjump + 24 above the surface.
TEST_F(AasReachGroundTest, WaterJumpOntoALedge) {
    for (float height : {10.0f, 30.0f, 50.0f}) {
        MapBuilder map;
        map.AddBox({-128, -64, -80}, {0, 64, -64});
        map.AddBox({0, -64, -80}, {128, 64, height});
        map.AddRegion({-128, -64, -80}, {0, 64, -64}, 0, 0);
        map.AddRegion({-128, -64, -64}, {0, 64, 0}, 0, 0);
        map.AddRegion({-128, -64, 0}, {0, 64, 128}, 0, 0);
        map.AddRegion({0, -64, -80}, {128, 64, height}, 0, 0);
        map.AddRegion({0, -64, height}, {128, 64, 128}, 0, 0);
        LoadMap(map, "{\n\"classname\" \"worldspawn\"\n}\n", [](AasBuilder &ab) {
            ab.SetAreaFlags(1, AREA_LIQUID | AREA_GROUNDED);
            ab.SetContents(1, AREACONTENTS_WATER);
        });
        SetupStore();
        int made = AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(1, 3);
        if (height < 18) {
            // the point 18 below the edge, 2 back into the pool, is water
            ASSERT_EQ(made, 1) << height;
            aasReachLink_t *r = areareachability[1];
            EXPECT_EQ(r->travelType, TRAVEL_WATERJUMP);
            EXPECT_EQ(r->travelTime, 400);
            EXPECT_EQ(r->start[2], 0);
            EXPECT_EQ(r->end[0], 15);
            EXPECT_EQ(r->end[2], height);
        } else {
            // the test point is in the air above the pool, or the ledge too high
            EXPECT_EQ(made, 0) << height;
        }
        AAS_ShutDownReachabilityHeap();
        FreeMemory(areareachability);
        areareachability = nullptr;
        CM_ClearMap();
    }
}
