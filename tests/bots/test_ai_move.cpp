// Move states, movers, avoid lists and the reachability choice over builder
// maps in the collision model, with movers placed in the server's world and
// reported to the library as the game would.
#include <gtest/gtest.h>

#include <cmath>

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

// ===========================================================================
// move states and avoidance
// ===========================================================================

TEST_F(BotMoveTest, StatesHandlesInitFlagsAndAvoidance) {
    LoadShaft();
    std::vector<int> handles;
    for (int i = 0; i < 64; i++) handles.push_back(be->BotAllocMoveState());
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 64);
    EXPECT_EQ(be->BotAllocMoveState(), 0);
    be->BotFreeMoveState(3);
    EXPECT_EQ(be->BotAllocMoveState(), 3);
    std::string said = TH_Printed([&] {
        be->BotResetMoveState(65);
        be->BotFreeMoveState(0);
        be->BotFreeMoveState(3);
        be->BotFreeMoveState(3);
    });
    EXPECT_NE(said.find("move state handle 65 out of range\n"), std::string::npos) << said;
    EXPECT_NE(said.find("move state handle 0 out of range\n"), std::string::npos) << said;
    EXPECT_NE(said.find("invalid move state 3\n"), std::string::npos) << said;

    // only the five flags the game reports are taken from the record
    int h = 1;
    botMoveState_t *ms = State(h);
    ms->moveFlags = 0;
    InitBot(h, {0, 0, 24}, MOVEFLAG_BARRIER_JUMP | MOVEFLAG_GRAPPLE_ACTIVE | MOVEFLAG_WALK);
    EXPECT_EQ(ms->moveFlags, MOVEFLAG_WALK);
    ms->moveFlags |= MOVEFLAG_GRAPPLE_RESET;
    InitBot(h, {0, 0, 24}, MOVEFLAG_ON_GROUND | MOVEFLAG_TELEPORTED | MOVEFLAG_WATER_JUMP | MOVEFLAG_GRAPPLE_PULL);
    EXPECT_EQ(ms->moveFlags, MOVEFLAG_GRAPPLE_RESET | MOVEFLAG_ON_GROUND | MOVEFLAG_TELEPORTED | MOVEFLAG_WATER_JUMP |
                                 MOVEFLAG_GRAPPLE_PULL);
    EXPECT_EQ(ms->client, kClient);
    EXPECT_EQ(ms->origin[2], 24);

    // 32 avoid spots; the 33rd is ignored, type 0 clears whatever else it says
    vec3_t spot = {0, 0, 0};
    for (int i = 0; i < 33; i++) be->BotAddAvoidSpot(h, spot, (float)i, 2);
    EXPECT_EQ(ms->numAvoidSpots, 32);
    EXPECT_EQ(ms->avoidSpots[31].radius, 31);
    be->BotAddAvoidSpot(h, spot, 100, AVOIDSPOT_CLEAR);
    EXPECT_EQ(ms->numAvoidSpots, 0);

    // the avoided reachability: a running slot keeps its reachability
    BotAddToAvoidReach(ms, 7, 6);
    BotAddToAvoidReach(ms, 7, 6);
    EXPECT_EQ(ms->avoidReachTries, 2);
    BotAddToAvoidReach(ms, 8, 6);
    EXPECT_EQ(ms->avoidReach, 7);
    be->BotResetLastAvoidReach(h);
    EXPECT_EQ(ms->avoidReachTime, 0);
    EXPECT_EQ(ms->avoidReachTries, 1);
    BotAddToAvoidReach(ms, 8, 6);
    EXPECT_EQ(ms->avoidReach, 8);
    be->BotResetAvoidReach(h);
    EXPECT_EQ(ms->avoidReach, 0);
}

TEST_F(BotMoveTest, ReachabilityChoiceSkipsTheOftenTakenKeepsTheFirstOfEqualTimes) {
    // a row of three areas, two equal ways from area 2 to area 3
    std::vector<AasBuilder::Reach> list = Chain(1, 3);
    list.push_back(Walk(2, 3, 10));
    LoadRow(3, list);
    InitRouting();
    botGoal_t goal = Goal({160, 0, 64}, 3);
    vec3_t origin = {96, 0, 64};
    std::vector<int> toGoal;
    for (int r = AAS_NextAreaReachability(2, 0); r; r = AAS_NextAreaReachability(2, r))
        if (aasworld.reachability[r].areanum == 3) toGoal.push_back(r);
    ASSERT_EQ(toGoal.size(), 2u);
    int first = toGoal[0], second = toGoal[1];
    float now = AAS_Time();
    EXPECT_EQ(BotGetReachabilityToGoal(origin, 2, 0, 0, 0, 0, 0, &goal, TFL_DEFAULT, nullptr, 0, nullptr), first);
    // taken 5 times while its time runs: skipped; 4 times: still considered
    EXPECT_EQ(BotGetReachabilityToGoal(origin, 2, 0, 0, first, now + 1, 5, &goal, TFL_DEFAULT, nullptr, 0, nullptr), second);
    EXPECT_EQ(BotGetReachabilityToGoal(origin, 2, 0, 0, first, now + 1, 4, &goal, TFL_DEFAULT, nullptr, 0, nullptr), first);
    EXPECT_EQ(BotGetReachabilityToGoal(origin, 2, 0, 0, first, now - 1, 5, &goal, TFL_DEFAULT, nullptr, 0, nullptr), first);
    // an avoid spot on the way passes both over (and says so): the way back round is left
    botAvoidSpot_t spots[1] = {{{112, 0, 32}, 20, AVOIDSPOT_ALWAYS}};
    int flags = 0;
    int r = BotGetReachabilityToGoal(origin, 2, 0, 0, 0, 0, 0, &goal, TFL_DEFAULT, spots, 1, &flags);
    EXPECT_EQ(aasworld.reachability[r].areanum, 1);
    EXPECT_EQ(flags, MOVERES_AVOID_SPOT_BLOCKED);
    // no turning back toward the last area while the goal stays the same
    goal = Goal({32, 0, 64}, 1);
    r = BotGetReachabilityToGoal(origin, 2, 0, 1, 0, 0, 0, &goal, TFL_DEFAULT, nullptr, 0, nullptr);
    EXPECT_EQ(aasworld.reachability[r].areanum, 1);
    r = BotGetReachabilityToGoal(origin, 2, 1, 1, 0, 0, 0, &goal, TFL_DEFAULT, nullptr, 0, nullptr);
    EXPECT_EQ(aasworld.reachability[r].areanum, 3);
}

// ===========================================================================
// walking handlers and the shared checks
// ===========================================================================

// The tunnel map: a room (area 1, x -256..0) beside a crouch-only tunnel
// (area 2); the ledge map: a room beside a pit 64 units deep.
TEST_F(BotMoveTest, WalkAimsCrouchesSlowsForGaps) {
    mb = AB_TunnelMap();
    LoadReady();
    int h = NewBot({-15, 0, 24});
    // 5 units short of the start: toward the end, crouching into the tunnel
    Travel(h, Reach(TRAVEL_WALK, 2, {-10, 0, 24}, {0, 10, 24}));
    botInput_t in = Input();
    EXPECT_TRUE(in.actionFlags & ACTION_CROUCH);
    EXPECT_NEAR(in.dir[0], 15 / sqrtf(15 * 15 + 10 * 10), 1e-4);
    EXPECT_EQ(in.speed, 400);
    // far from the start: toward it, upright; walking slowly at 200
    InitBot(h, {-100, 0, 24}, MOVEFLAG_ON_GROUND | MOVEFLAG_WALK);
    botMoveResult_t r = Travel(h, Reach(TRAVEL_WALK, 2, {-10, 0, 24}, {0, 0, 24}));
    in = Input();
    EXPECT_FALSE(in.actionFlags & ACTION_CROUCH);
    EXPECT_TRUE(in.actionFlags & ACTION_WALK);
    EXPECT_EQ(in.speed, 200);
    EXPECT_EQ(r.moveDir[0], 1);
    // nothing below within 60 units: gap distance 1, speed 42
    InitBot(h, {-100, 0, 100}, 0);
    EXPECT_EQ(BotGapDistance(State(h)->origin, r.moveDir, kClient), 1);
    Travel(h, Reach(TRAVEL_WALK, 2, {-10, 0, 24}, {0, 0, 24}));
    EXPECT_EQ(Input().speed, 42);
    // a barrier jump's start 8.9 units away jumps, 9 units away runs at 54
    InitBot(h, {-108.9f, 0, 24});
    Travel(h, Reach(TRAVEL_BARRIERJUMP, 1, {-100, 0, 24}, {-90, 0, 56}));
    in = Input();
    EXPECT_TRUE(in.actionFlags & ACTION_JUMP);
    EXPECT_EQ(in.speed, 0);
    InitBot(h, {-109, 0, 24});
    Travel(h, Reach(TRAVEL_BARRIERJUMP, 1, {-100, 0, 24}, {-90, 0, 56}));
    in = Input();
    EXPECT_FALSE(in.actionFlags & ACTION_JUMP);
    EXPECT_NEAR(in.speed, 54, 1e-3);
    // air control without a landing in 50 steps: 400, no direction
    vec3_t origin = {0, 0, 0}, velocity = {0, 0, 100}, goal = {100, 0, -1e6f}, dir;
    float speed = 0;
    EXPECT_FALSE(BotAirControl(origin, velocity, goal, dir, &speed));
    EXPECT_EQ(speed, 400);
    goal[2] = -100;
    EXPECT_TRUE(BotAirControl(origin, velocity, goal, dir, &speed));
    EXPECT_LE(speed, 13 * 32);
}

TEST_F(BotMoveTest, GapDistancesAtTheLedge) {
    mb = AB_LedgeMap(64);
    LoadReady();
    vec3_t hordir = {1, 0, 0};
    // 12 units before the edge the gap is 16 units ahead
    int h = NewBot({-12, 0, 24}, MOVEFLAG_ON_GROUND | MOVEFLAG_WALK);
    EXPECT_EQ(BotGapDistance(State(h)->origin, hordir, kClient), 16);
    Travel(h, Reach(TRAVEL_WALK, 2, {100, 0, -40}, {120, 0, -40}));
    EXPECT_EQ(Input().speed, 36);
    InitBot(h, {-12, 0, 24});
    Travel(h, Reach(TRAVEL_WALK, 2, {100, 0, -40}, {120, 0, -40}));
    EXPECT_EQ(Input().speed, 72);
    // far from the edge there is none
    InitBot(h, {-200, 0, 24});
    EXPECT_EQ(BotGapDistance(State(h)->origin, hordir, kClient), 0);
}
