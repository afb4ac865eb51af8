// Routing and route queries over rows of areas and small builder maps:
// caches, flags, wrapping times, eviction against the engine's real zone,
// prediction, reachability walks and alternative goals.
#include <gtest/gtest.h>

#include "bots/aas_fixture.h"

class AasRouting : public AasRowTest {
  protected:
    void Init() { InitRouting(); }
    static int Time(int from, int to, int flags = TFL_DEFAULT) { return AAS_AreaTravelTimeToGoalArea(from, nullptr, to, flags); }
};
using AasRoutePredict = AasRouting;

TEST_F(AasRouting, StartIsGoalAndCachesPerFlags) {
    LoadRow(4, Chain(1, 4));
    Init();
    int t = -1, r = -1;
    EXPECT_EQ(AAS_AreaRouteToGoalArea(2, nullptr, 2, TFL_DEFAULT, &t, &r), 1);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(AAS_AreaReachabilityToGoalArea(2, nullptr, 2, TFL_DEFAULT), 0);
    // 1 -> 4: three walks of 10 and two crossings of 64 * 0.33, plus the goal's 1
    EXPECT_EQ(Time(1, 4), 1 + 3 * 10 + 2 * 21);
    EXPECT_EQ(AAS_AreaReachabilityToGoalArea(1, nullptr, 4, TFL_DEFAULT), aasworld.areaSettings[1].firstreachablearea);
    EXPECT_EQ(aasrouting.numareacacheupdates, 1);
    Time(2, 4);
    EXPECT_EQ(aasrouting.numareacacheupdates, 1);  // the same cache
    Time(1, 4, TFL_DEFAULT | TFL_LAVA);
    EXPECT_EQ(aasrouting.numareacacheupdates, 2);
    EXPECT_EQ(Time(1, 4, TFL_AIR), 0);  // walking left out: the portal route is tried too
    EXPECT_EQ(TH_Printed([] { AAS_RoutingInfo(); }), "3 area cache updates\n1 portal cache updates\n" +
                                                         std::to_string(aasrouting.routingcachesize) + " bytes routing cache\n");
    // a record and 3 bytes an entry: four areas, one (dummy) portal
    EXPECT_EQ(aasrouting.routingcachesize, 3 * (int)(sizeof(aasRoutingCache_t) + 4 * 3) + (int)sizeof(aasRoutingCache_t) + 3);
}

TEST_F(AasRouting, DisabledLavaAndDoNotEnterAreas) {
    LoadRow(4, Chain(1, 4));
    aasworld.areaSettings[4].contents = AREACONTENTS_LAVA;
    aasworld.areaSettings[1].contents = AREACONTENTS_DONOTENTER;
    Init();
    EXPECT_EQ(Time(2, 4), 0);  // lava left out
    EXPECT_GT(Time(2, 4, TFL_DEFAULT | TFL_LAVA), 0);
    // a do-not-enter start is allowed its own area
    EXPECT_GT(Time(1, 3), 0);
    EXPECT_GT(Time(3, 1), 0);
    EXPECT_EQ(Time(2, 1, TFL_DEFAULT & ~TFL_DONOTENTER), Time(2, 1));
    // asking changes nothing; disabling frees the cluster's caches
    EXPECT_EQ(AAS_EnableRoutingArea(3, -1), 1);
    EXPECT_GT(Time(2, 3), 0);
    int size = aasrouting.routingcachesize;
    EXPECT_EQ(AAS_EnableRoutingArea(3, -1), 1);
    EXPECT_EQ(aasrouting.routingcachesize, size);
    EXPECT_EQ(AAS_EnableRoutingArea(3, 0), 1);
    EXPECT_EQ(aasrouting.routingcachesize, 0);
    EXPECT_EQ(Time(2, 3), 0);
    EXPECT_EQ(AAS_EnableRoutingArea(3, 1), 0);
    EXPECT_GT(Time(2, 3), 0);
    EXPECT_EQ(AAS_EnableRoutingArea(99, 1), 0);
}

TEST_F(AasRouting, TimesWrapPast65535) {
    LoadRow(3, {Walk(1, 2, 65000), Walk(2, 3, 1000), Walk(3, 2), Walk(2, 1)});
    Init();
    // 1 + 1000 + 21 (across area 2) + 65000 wraps to 486
    EXPECT_EQ(Time(1, 3), (1 + 1000 + 21 + 65000) & 0xffff);
}

TEST_F(AasRouting, ThroughPortalsAndFromAPortalStart) {
    TwoClusters();
    int t12 = Time(1, 5);
    EXPECT_GT(t12, 0);
    EXPECT_EQ(aasrouting.numportalcacheupdates, 1);
    EXPECT_GT(Time(3, 5), 0);  // a portal start inside the goal's cluster
    EXPECT_GT(Time(5, 3), 0);
    EXPECT_GT(Time(1, 3), 0);
    // the island: no route, also not from the portal (no first reachability taken)
    EXPECT_EQ(Time(1, 6), 0);
    int t = -1, r = -1;
    EXPECT_EQ(AAS_AreaRouteToGoalArea(3, nullptr, 7, TFL_DEFAULT, &t, &r), 0);
    EXPECT_EQ(AAS_AreaReachabilityToGoalArea(3, aasworld.areas[3].center, 7, TFL_DEFAULT), 0);
}

TEST_F(AasRouting, LowMemoryFreesOldestButKeepsPortalGoalCaches) {
    TwoClusters();
    Time(1, 5);
    Time(1, 4);
    Time(5, 1);
    int c1 = aasworld.areaSettings[1].cluster;
    ASSERT_NE(aasworld.portalCache[5], nullptr);
    ASSERT_NE(aasworld.clusterAreaCache[c1][AAS_ClusterAreaNum(c1, 3)], nullptr);
    // leave the engine's zone with less than 1 MB free
    int avail = AvailableMemory();
    ASSERT_GT(avail, 1048576 + 65536);
    void *block = Z_Malloc(avail - 1048576 + 65536);
    ASSERT_LT(AvailableMemory(), 1048576);
    Time(1, 2);
    EXPECT_EQ(aasworld.portalCache[5], nullptr);
    EXPECT_EQ(aasworld.portalCache[4], nullptr);
    EXPECT_EQ(aasworld.portalCache[1], nullptr);
    EXPECT_NE(aasworld.clusterAreaCache[c1][AAS_ClusterAreaNum(c1, 3)], nullptr);
    EXPECT_NE(aasworld.clusterAreaCache[c1][AAS_ClusterAreaNum(c1, 2)], nullptr);  // the query's own
    int kept = 0;
    for (aasRoutingCache_t *c = aasworld.oldestCache; c; c = c->timeNext) {
        kept++;
        EXPECT_TRUE(c->areaNum == 2 || aasworld.areaSettings[c->areaNum].cluster < 0) << c->areaNum;
    }
    EXPECT_GE(kept, 2);
    Z_Free(block);
}

TEST_F(AasRoutePredict, StopsBeforeAJumpAndAtATimeLimit) {
    AasBuilder::Reach jump = Walk(2, 3, 50, TRAVEL_JUMP);
    jump.start = {90, 8, 0};
    jump.end = {170, 0, 0};
    LoadRow(4, {Walk(1, 2), jump, Walk(3, 4), Walk(4, 3), Walk(3, 2), Walk(2, 1)});
    Init();
    aasPredictRoute_t route;
    vec3_t origin = {32, 0, 0};
    ASSERT_EQ(AAS_PredictRoute(&route, 1, origin, 4, TFL_DEFAULT, 0, 0, RSE_USETRAVELTYPE, 0, TFL_JUMP, 0), 1);
    EXPECT_EQ(route.stopEvent, RSE_USETRAVELTYPE);
    EXPECT_EQ(route.endArea, 2);
    EXPECT_EQ(route.endTravelFlags, TFL_JUMP);
    EXPECT_EQ(route.endPos[0], 90);
    EXPECT_EQ(route.endPos[1], 8);
    // only the walk into area 2: from the start point to its start (32 * 0.33) and its 10
    EXPECT_EQ(route.time, 10 + 10);

    // no event: to the goal, every step's time
    ASSERT_EQ(AAS_PredictRoute(&route, 1, origin, 4, TFL_DEFAULT, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(route.endArea, 4);
    EXPECT_EQ(route.stopEvent, 0);
    int full = route.time;
    // a limit the second step passes: not the goal
    EXPECT_EQ(AAS_PredictRoute(&route, 1, origin, 4, TFL_DEFAULT, 0, 30, 0, 0, 0, 0), 0);
    EXPECT_EQ(route.endArea, 3);
    // the last step passes it in the goal
    EXPECT_EQ(AAS_PredictRoute(&route, 1, origin, 4, TFL_DEFAULT, 0, full - 1, 0, 0, 0, 0), 1);
    // an area limit
    EXPECT_EQ(AAS_PredictRoute(&route, 1, origin, 4, TFL_DEFAULT, 1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(route.endArea, 2);
    // jumping left out: no route
    EXPECT_EQ(AAS_PredictRoute(&route, 1, origin, 4, TFL_WALK | TFL_AIR, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(route.stopEvent, RSE_NOROUTE);
    // the start is the goal
    EXPECT_EQ(AAS_PredictRoute(&route, 2, origin, 2, TFL_DEFAULT, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(route.endArea, 2);
    EXPECT_EQ(route.endPos[0], 32);
}

// A walk off the ledge into the pit's lower half (area 3) passes its upper
// half (area 2).
TEST_F(AasRoutePredict, EnterAreaInTheMiddleOfAWalkOffLedge) {
    mb = AB_LedgeMap(250, 2);
    LoadWorld("", nullptr, [](AasBuilder &ab) {
        ab.ReserveReachabilityZero();
        ab.AddReachability({.fromRegion = 1, .toRegion = 4, .travelType = TRAVEL_WALKOFFLEDGE, .start = {-8, 0, 8},
                            .end = {24, 0, -250}, .travelTime = 30});
        // routing needs reachabilities in the goal
        ab.AddReachability({.fromRegion = 4, .toRegion = 1, .travelType = TRAVEL_JUMP});
    });
    Init();
    aasReachabilityAreas_t *passed = &aasworld.reachabilityAreas[1];
    ASSERT_GE(passed->numAreas, 2);
    EXPECT_EQ(aasworld.reachabilityAreaIndex[passed->firstArea], 2);
    aasPredictRoute_t route;
    vec3_t origin = {-128, 0, 24};
    ASSERT_EQ(AAS_PredictRoute(&route, 1, origin, 3, TFL_DEFAULT, 0, 0, RSE_ENTERAREA, 0, 0, 2), 1);
    EXPECT_EQ(route.stopEvent, RSE_ENTERAREA);
    EXPECT_EQ(route.endArea, 2);
    EXPECT_EQ(route.endPos[0], -8);
    EXPECT_EQ(route.time, 0);
}

TEST_F(AasRoutePredict, ReachabilityWalks) {
    AasBuilder::Reach bob = Walk(3, 4, 10, TRAVEL_FUNCBOB), lift = Walk(2, 3, 10, TRAVEL_ELEVATOR);
    bob.facenum = 0x50003;
    lift.facenum = 3;
    LoadRow(4, {Walk(1, 2), Walk(1, 3), lift, bob});
    Init();
    EXPECT_EQ(AAS_NextAreaReachability(1, 0), 1);
    EXPECT_EQ(AAS_NextAreaReachability(1, 1), 2);
    EXPECT_EQ(AAS_NextAreaReachability(1, 2), 0);
    EXPECT_EQ(TH_Printed([] { EXPECT_EQ(AAS_NextAreaReachability(9, 0), 0); }),
              "^1Error: AAS_NextAreaReachability: areanum 9 out of range\n");
    EXPECT_EQ(AAS_NextModelReachability(0, 3), 3);
    EXPECT_EQ(AAS_NextModelReachability(3, 3), 4);  // the bobbing model, high bits set
    EXPECT_EQ(AAS_NextModelReachability(4, 3), 0);
    EXPECT_EQ(AAS_NextModelReachability(0, 5), 0);
    aasReachability_t r;
    AAS_ReachabilityFromNum(4, &r);
    EXPECT_EQ(r.facenum, 0x50003);
    AAS_ReachabilityFromNum(99, &r);
    EXPECT_EQ(r.areanum + r.facenum + r.traveltype, 0);
}

// Four rooms in a row (areas 1-4, sharing their walls): the mid-range
// areas 2 to 4 touch and give one goal. In a row whose areas do not touch
// (walls between them cut away) each area is one.
TEST_F(AasRoutePredict, AlternativeGoals) {
    LoadWorld("", nullptr, [](AasBuilder &ab) {
        ab.ReserveReachabilityZero();
        for (int a = 1; a < 4; a++) {
            ab.AddReachability({.fromRegion = a, .toRegion = a + 1});
            ab.AddReachability({.fromRegion = a + 1, .toRegion = a});
        }
    });
    Init();
    aasAltRouteGoal_t goals[8];
    vec3_t start = {-192, 0, 24};
    int n = AAS_AlternativeRouteGoals(start, 1, nullptr, 4, TFL_DEFAULT, goals, 8, ALTROUTEGOAL_ALL);
    ASSERT_EQ(n, 1);
    int T = AAS_AreaTravelTimeToGoalArea(1, start, 4, TFL_DEFAULT);
    EXPECT_EQ(goals[0].extraTravelTime, (uint16_t)(goals[0].startTravelTime + goals[0].goalTravelTime - T));
    EXPECT_EQ(AAS_AlternativeRouteGoals(start, 0, nullptr, 4, TFL_DEFAULT, goals, 8, ALTROUTEGOAL_ALL), 0);
    // only portal areas: the second room, the one portal found
    ASSERT_TRUE(aasworld.areaSettings[2].contents & AREACONTENTS_CLUSTERPORTAL);
    ASSERT_EQ(AAS_AlternativeRouteGoals(start, 1, nullptr, 4, TFL_DEFAULT, goals, 8, ALTROUTEGOAL_CLUSTERPORTALS), 1);
    EXPECT_EQ(goals[0].areaNum, 2);
    EXPECT_EQ(AAS_AlternativeRouteGoals(start, 1, nullptr, 4, TFL_DEFAULT, goals, 8, ALTROUTEGOAL_VIEWPORTALS), 1);

    // a random goal: an area with ground under its centre, reachable from 1
    int goal = 0;
    vec3_t point;
    srand(3);
    ASSERT_EQ(AAS_RandomGoalArea(1, TFL_DEFAULT, &goal, point), 1);
    EXPECT_GE(goal, 1);
    EXPECT_LE(goal, 4);
    EXPECT_EQ(AAS_PointAreaNum(point), goal);
    EXPECT_LT(point[2], aasworld.areas[goal].center[2]);  // dropped to the floor

    LoadRow(11, Chain(1, 11));
    for (int f = 1; f < aasworld.numFaces; f++) aasworld.faces[f].faceflags |= FACE_SOLID;
    for (int f = 1; f < aasworld.numFaces; f++) aasworld.faces[f].frontarea = aasworld.faces[f].backarea = 0;
    Init();
    EXPECT_EQ(AAS_AlternativeRouteGoals(aasworld.areas[1].center, 1, nullptr, 11, TFL_DEFAULT, goals, 3, ALTROUTEGOAL_ALL), 3);
}
