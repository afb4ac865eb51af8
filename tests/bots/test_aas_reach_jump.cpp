// Jump and ladder reachabilities, each rule on a small purpose-made map.
#include <gtest/gtest.h>

#include <cmath>

#include "bots/aas_fixture.h"

class AasReachJumpTest : public AasReachStoreTest {};

// Across the gap: none when the floors nearly touch or standable floor lies
// within barrier height just past the edge; a run across a short one.
TEST_F(AasReachJumpTest, JumpsAcrossGaps) {
    struct {
        float gap, depth, lower;
        int traveltype;  // 0: none
    } cases[] = {
        {4, 200, 0, 0},                     // 4 units apart or closer
        {32, 200, 7, TRAVEL_WALKOFFLEDGE},  // run across at 400 (no speed computed)
        {32, 30, 7, 0},                     // the pit's floor within barrier height
    };
    for (auto &c : cases) {
        LoadMap(AF_GapMap(c.gap, c.depth, c.lower));
        ASSERT_EQ(aasworld.numAreas, 4);
        SetupStore();
        EXPECT_EQ(AAS_Reachability_Jump(1, 3), 0);  // also after a creation
        aasReachLink_t *r = areareachability[1];
        if (!c.traveltype) {
            EXPECT_EQ(r, nullptr) << c.gap << " " << c.depth;
        } else {
            ASSERT_NE(r, nullptr) << c.gap;
            EXPECT_EQ(r->areaNum, 3);
            EXPECT_EQ(r->travelType, c.traveltype) << c.gap;
            EXPECT_EQ(r->start[0], 0);
            EXPECT_EQ(r->end[0], c.gap);
            EXPECT_EQ(r->start[1], 0);  // the middle of the equally near stretch
            EXPECT_EQ(r->end[2], -c.lower);
            EXPECT_EQ(r->travelTime,
                      (int)(VectorDistance(r->start, r->end) * 240 / aassettings.phys_maxwalkvelocity + aassettings.rs_startjump));
            EXPECT_EQ(r->faceNum + r->edgeNum, 0);
            EXPECT_EQ(r->next, nullptr);
        }
        CM_ClearMap();
    }
}

// Closest points of two edges: the running best and the stretch along
// which they are equally near.
TEST_F(AasReachJumpTest, ClosestEdgePointsWidenTheStretch) {
    aasPlane_t floor = {{0, 0, 1}, 0, 2};
    vec3_t s1 = {0, 0, 0}, e1 = {0, 0, 0}, s2 = {0, 0, 0}, e2 = {0, 0, 0};
    vec3_t a = {0, -64, 0}, b = {0, 64, 0}, c = {40, -32, 0}, d = {40, 32, 0};
    float best = AAS_ClosestEdgePoints(a, b, c, d, &floor, &floor, s1, e1, s2, e2, 999999);
    EXPECT_FLOAT_EQ(best, 40);
    EXPECT_EQ(s1[1] + s2[1], 0);  // the stretch -32 .. 32 on the first edge
    EXPECT_EQ(fabsf(s1[1]), 32);
    EXPECT_EQ(e1[0], 40);
    // parallel edges that do not overlap: the nearest corners
    vec3_t f = {40, 100, 0}, g = {40, 200, 0};
    best = AAS_ClosestEdgePoints(a, b, f, g, &floor, &floor, s1, e1, s2, e2, 999999);
    EXPECT_FLOAT_EQ(best, sqrtf(40 * 40 + 36 * 36));
    EXPECT_EQ(s1[1], 64);
    EXPECT_EQ(e1[1], 100);
}

class AasReachLadderTest : public AasReachStoreTest {};

// A ladder up the +x wall of two stacked areas (1 below, 2 above, x -64..0):
// one link each way, both ending 3 units off area 1's ladder plane.
TEST_F(AasReachLadderTest, LadderToLadderAcrossTheCommonEdge) {
    LoadMap(AF_LadderMap(), "{\n\"classname\" \"worldspawn\"\n}\n", [](AasBuilder &ab) {
        ab.SetLadder(1, 1);
        ab.SetLadder(2, 1);
    });
    ASSERT_TRUE(AAS_AreaLadder(1) && AAS_AreaLadder(2));
    SetupStore();
    ASSERT_EQ(AAS_Reachability_Ladder(1, 2), 1);
    aasReachLink_t *up = areareachability[1], *down = areareachability[2];
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(up->areaNum, 2);
    EXPECT_EQ(down->areaNum, 1);
    for (aasReachLink_t *r : {up, down}) {
        EXPECT_EQ(r->travelType, TRAVEL_LADDER);
        EXPECT_EQ(r->travelTime, 10);
        EXPECT_EQ(r->end[0], 3);  // minus the plane's normal (-1 0 0) from x 0
        EXPECT_EQ(r->start[0], 0);
        EXPECT_NE(r->edgeNum, 0);
        EXPECT_EQ(r->next, nullptr);
    }
    EXPECT_EQ(up->edgeNum, down->edgeNum);
    EXPECT_FLOAT_EQ(fabsf(up->start[2] - 64), 32);
    EXPECT_EQ(up->start[2] + up->end[2], 128);  // 32 below and above the edge
    EXPECT_NE(up->faceNum, down->faceNum);
    EXPECT_EQ(up->faceNum, aasworld.faceIndex[aasworld.areas[1].firstface + 1]);
}

// Ladder walls meeting at a right angle (area 1's +x wall, area 2's +y wall,
// sharing the vertical edge at x 0, y 0): no ladder-to-ladder links, and the
// floor below area 1's ladder is area 1 itself.
TEST_F(AasReachLadderTest, NoLinksRoundASharpCorner) {
    MapBuilder map;
    map.AddBox({-64, -64, -16}, {64, 64, 0});
    map.AddBox({-64, -64, 0}, {0, 0, 128});
    map.AddBox({0, 0, 0}, {64, 64, 128});
    map.AddRegion({-64, -64, -16}, {64, 64, 0}, 0, 0);
    map.AddRegion({-64, 0, 0}, {0, 64, 128}, 0, 0);
    map.AddRegion({-64, -64, 0}, {0, 0, 128}, 0, 0);
    map.AddRegion({0, -64, 0}, {64, 0, 128}, 0, 0);
    map.AddRegion({0, 0, 0}, {64, 64, 128}, 0, 0);
    LoadMap(map, "{\n\"classname\" \"worldspawn\"\n}\n", [](AasBuilder &ab) {
        ab.SetLadder(1, 1);
        ab.SetLadder(3, 3);
    });
    ASSERT_EQ(aasworld.numAreas, 3);
    ASSERT_TRUE(AAS_AreaLadder(1) && AAS_AreaLadder(2));
    SetupStore();
    EXPECT_EQ(AAS_Reachability_Ladder(1, 2), 0);
    EXPECT_EQ(AAS_Reachability_Ladder(2, 1), 0);
    EXPECT_EQ(areareachability[1], nullptr);
    EXPECT_EQ(areareachability[2], nullptr);
}
