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
    LoadShaft(
        "{\n\"classname\" \"func_door\"\n\"model\" \"*300\"\n}\n"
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
    EXPECT_EQ(ms->moveFlags,
              MOVEFLAG_GRAPPLE_RESET | MOVEFLAG_ON_GROUND | MOVEFLAG_TELEPORTED | MOVEFLAG_WATER_JUMP | MOVEFLAG_GRAPPLE_PULL);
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

// ===========================================================================
// the driver
// ===========================================================================

// Another player: an entity the library knows with model number 0 (a
// solid one in the server's world, as the platform's model lying on the
// ledge), the bot standing on it.
TEST_F(BotMoveTest, DriverOnAnObstacleEntityDoesNothingElse) {
    LoadShaft();
    PlaceMover(2, 1, {128, 0, 128});
    botEntityUpdate_t state{};
    state.type = 1;
    state.solid = SOLID_BBOX;
    SetVec(state.origin, {128, 0, 128});
    ASSERT_EQ(be->Export_BotLibUpdateEntity(2, &state), 0);
    int h = NewBot({128, 0, 160.5f});
    botGoal_t goal = Goal({0, 0, 32}, 1);
    botMoveResult_t result{};
    be->BotMoveToGoal(&result, h, &goal, TFL_DEFAULT);
    EXPECT_EQ(result.blocked, 1);
    EXPECT_EQ(result.blockEntity, 2);
    EXPECT_EQ(result.flags, MOVERES_ON_OBSTACLE);
    EXPECT_EQ(result.failure, 0);
    EXPECT_EQ(State(h)->lastOrigin[2], 0);
    EXPECT_EQ(Input().speed, 0);
}

TEST_F(BotMoveTest, DriverReachabilityLifetimesAndTheGoalArea) {
    LoadShaft();
    int h = NewBot({128, 0, 152.5f});
    botMoveState_t *ms = State(h);
    botGoal_t goal = Goal({0, 0, 32}, 1);
    // an elevator reachability is dropped on reaching its area, time or not
    ms->lastReachNum = 1;
    ms->lastAreaNum = 1;
    ms->reachabilityTime = AAS_Time() + 100;
    botMoveResult_t result{};
    be->BotMoveToGoal(&result, h, &goal, TFL_DEFAULT);
    EXPECT_EQ(ms->lastReachNum, 2);
    EXPECT_EQ(result.travelType, TRAVEL_WALKOFFLEDGE);
    EXPECT_EQ(ms->reachabilityTime, AAS_Time() + 5);
    EXPECT_EQ(ms->avoidReach, 2);
    EXPECT_EQ(ms->avoidReachTime, AAS_Time() + 6);
    // past its 5 seconds the reachability is chosen anew and recorded again
    Frame(10);
    InitBot(h, {128, 0, 152.5f});
    be->BotMoveToGoal(&result, h, &goal, TFL_DEFAULT);
    EXPECT_EQ(ms->lastReachNum, 2);
    EXPECT_EQ(ms->reachabilityTime, AAS_Time() + 5);
    EXPECT_EQ(ms->avoidReachTime, AAS_Time() + 6);
    EXPECT_EQ(ms->avoidReachTries, 1);
    // in the goal area: a walk, speed 0 within 2.5 units
    goal = Goal({130, 0, 152.5f}, 2);
    be->BotMoveToGoal(&result, h, &goal, TFL_DEFAULT);
    EXPECT_EQ(result.travelType, TRAVEL_WALK);
    EXPECT_EQ(Input().speed, 0);
    EXPECT_EQ(ms->lastReachNum, 0);
    goal = Goal({178, 0, 152.5f}, 2);
    be->BotMoveToGoal(&result, h, &goal, TFL_DEFAULT);
    EXPECT_EQ(Input().speed, 200);
    // no goal, and a bad handle
    be->BotMoveToGoal(&result, h, nullptr, TFL_DEFAULT);
    EXPECT_EQ(result.failure, 1);
    std::string said = TH_Printed([&] { be->BotMoveToGoal(&result, 9, &goal, TFL_DEFAULT); });
    EXPECT_EQ(result.failure, 0);
    EXPECT_NE(said.find("invalid move state 9"), std::string::npos);
}

// The move state's client reaches the actions only through their check.
TEST_F(BotMoveTest, BadClientNumberReachesNoInput) {
    LoadShaft();
    int h = NewBot({128, 0, 152.5f});
    State(h)->client = 99;
    botGoal_t goal = Goal({178, 0, 152.5f}, 2);
    botMoveResult_t result{};
    std::string said = TH_Printed([&] { be->BotMoveToGoal(&result, h, &goal, TFL_DEFAULT); });
    EXPECT_NE(said.find("EA_Move: invalid client number 99"), std::string::npos) << said;
}

TEST_F(BotMoveTest, MoveInDirectionRefusesAJumpIntoLava) {
    mb = AB_LedgeMap(64);
    int lava = mb.AddShader("textures/liquids/lava", 0, 8);
    mb.AddBox({0, -64, -64}, {256, 64, -8}, lava);
    LoadReady();
    int h = NewBot({-20, 0, 24.5f});
    vec3_t dir = {1, 0, 0};
    EXPECT_EQ(be->BotMoveInDirection(h, dir, 400, MOVEDIR_JUMP), 0);
    botInput_t in = Input();
    EXPECT_EQ(in.speed, 0);
    EXPECT_EQ(in.actionFlags, 0);
    // away from the pit the way is good
    vec3_t back = {-1, 0, 0};
    EXPECT_EQ(be->BotMoveInDirection(h, back, 300, 0), 1);
    EXPECT_EQ(Input().speed, 300);
}

// ===========================================================================
// movers and weapons
// ===========================================================================

TEST_F(BotMoveTest, ElevatorWaitsForThePlatformThenStepsOn) {
    LoadShaft();
    int h = NewBot({-10, 0, 24.5f});
    aasReachability_t up = Reach(TRAVEL_ELEVATOR, 2, {20, 0, 32}, {40, 0, 152}, 1);
    PlaceMover(1, 1, {0, 0, 120});  // up
    botMoveResult_t r = Travel(h, up);
    EXPECT_EQ(r.type, RESULTKIND_ELEVATOR_UP);
    EXPECT_EQ(r.flags, MOVERES_WAITING);
    botInput_t in = Input();
    EXPECT_NEAR(in.speed, 180, 1e-3);
    EXPECT_NEAR(in.dir[0], 1, 1e-5);
    // swimming: no move, the swim view as well
    State(h)->moveFlags |= MOVEFLAG_SWIMMING;
    be->EA_ResetInput(kClient);
    r = Travel(h, up);
    EXPECT_EQ(r.flags, MOVERES_WAITING | MOVERES_SWIM_VIEW);
    EXPECT_EQ(Input().speed, 0);
    // the platform down: toward its centre, which lies nearer than the start
    PlaceMover(1, 1, {0, 0, 0});
    State(h)->moveFlags &= ~MOVEFLAG_SWIMMING;
    InitBot(h, {-10, 0, 24.5f});
    r = Travel(h, up);
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.flags, 0);
    EXPECT_NEAR(Input().speed, 60, 1e-3);
}

TEST_F(BotMoveTest, GrappleReleasesWhenNoLongerClosingIn) {
    LoadShaft();
    int h = NewBot({60, 0, 152.5f}, MOVEFLAG_ON_GROUND | MOVEFLAG_GRAPPLE_PULL);
    botMoveState_t *ms = State(h);
    aasReachability_t grapple = Reach(TRAVEL_GRAPPLE, 2, {60, 0, 152}, {100, 0, 152});
    for (int offhand : {0, 1}) {
        be->Export_BotLibVarSet("offhandgrapple", offhand ? "1" : "0");
        commands.clear();
        // closing in by 5: hold on
        ms->moveFlags = MOVEFLAG_ON_GROUND | MOVEFLAG_GRAPPLE_PULL | MOVEFLAG_GRAPPLE_ACTIVE;
        ms->lastGrappleDist = 45;
        ms->reachabilityTime = 50;
        be->EA_ResetInput(kClient);
        botMoveResult_t r = Travel(h, grapple);
        EXPECT_EQ(ms->lastGrappleDist, 40);
        EXPECT_EQ((Input().actionFlags & ACTION_ATTACK) != 0, offhand == 0);
        EXPECT_EQ(r.flags, offhand ? 0 : MOVERES_WEAPON_FOR_MOVE) << offhand;
        EXPECT_EQ(r.weapon, offhand ? 0 : 10);
        // closing in by less than 1 within 48 units: release
        ms->lastGrappleDist = 40.5f;
        r = Travel(h, grapple);
        EXPECT_EQ(ms->moveFlags & (MOVEFLAG_GRAPPLE_ACTIVE | MOVEFLAG_GRAPPLE_RESET), MOVEFLAG_GRAPPLE_RESET);
        EXPECT_EQ(ms->reachabilityTime, 0);
        EXPECT_EQ(commands, offhand ? std::string("1: grappleoff\n") : std::string());
    }
}

TEST_F(BotMoveTest, WeaponJumpsFireOnlyLookingDownAtTheStart) {
    LoadShaft();
    struct {
        float dist, pitch, yawOff;
        bool fires;
    } cases[] = {{4, 90, 0, true}, {4, 86, 4, true}, {6, 90, 0, false}, {4, 84, 0, false}, {4, 90, 6, false}};
    for (int type : {TRAVEL_ROCKETJUMP, TRAVEL_BFGJUMP}) {
        for (auto &c : cases) {
            int h = NewBot({128, 0, 152.5f}, MOVEFLAG_ON_GROUND, {0, 0, 0}, {c.pitch, 180 + c.yawOff, 0});
            State(h)->lastReachNum = 7;
            botMoveResult_t r = Travel(h, Reach(type, 2, {128 - c.dist, 0, 152}, {228, 0, 300}));
            botInput_t in = Input();
            int weapon = type == TRAVEL_ROCKETJUMP ? 5 : 9;
            EXPECT_EQ((in.actionFlags & (ACTION_JUMP | ACTION_ATTACK)) == (ACTION_JUMP | ACTION_ATTACK), c.fires) << c.dist << c.pitch;
            EXPECT_EQ(State(h)->jumpReach, c.fires ? 7 : 0);
            EXPECT_EQ(in.weapon, weapon);
            EXPECT_EQ(r.weapon, weapon);
            EXPECT_EQ(r.flags, MOVERES_VIEW_SET | MOVERES_WEAPON_FOR_MOVE);
            EXPECT_EQ(in.viewAngles[0], 90);
            EXPECT_NEAR(in.speed, c.fires ? 400 : 5 * c.dist, 1e-3);
            be->BotFreeMoveState(h);
        }
    }
}

// ===========================================================================
// look-ahead
// ===========================================================================

TEST_F(BotMoveTest, LookAheadEndsOnZeroLengthLoopsAndTeleporters) {
    // areas 1 and 2 joined both ways at one point; the way on to 3 avoided
    auto at = [](int from, int to, int type, mbVec3 p) {
        AasBuilder::Reach r;
        r.fromSlice = from - 1;
        r.toSlice = to - 1;
        r.travelType = type;
        r.travelTime = 10;
        r.start = r.end = p;
        return r;
    };
    LoadRow(3, {at(1, 2, TRAVEL_WALK, {64, 0, 64}), at(2, 1, TRAVEL_WALK, {64, 0, 64}), at(2, 3, TRAVEL_WALK, {128, 0, 64}),
                at(3, 1, TRAVEL_TELEPORT, {160, 0, 64})});
    InitRouting();
    int h = NewBot({64, 0, 64});
    botMoveState_t *ms = State(h);
    ms->lastReachNum = AAS_NextAreaReachability(1, 0);
    ms->lastAreaNum = 1;
    ms->avoidReach = AAS_NextAreaReachability(2, AAS_NextAreaReachability(2, 0));
    ASSERT_EQ(aasworld.reachability[ms->avoidReach].areanum, 3);
    ms->avoidReachTime = AAS_Time() + 10;
    ms->avoidReachTries = 5;
    botGoal_t goal = Goal({160, 0, 64}, 3);
    vec3_t target;
    EXPECT_EQ(be->BotMovementViewTarget(h, &goal, TFL_DEFAULT, 100, target), 0);
    EXPECT_EQ(be->BotMovementViewTarget(h, &goal, TFL_DEFAULT, 0, target), 0);
    // a teleporter whose start is its end: its start
    ms->lastReachNum = AAS_NextAreaReachability(3, 0);
    goal = Goal({32, 0, 64}, 1);
    EXPECT_EQ(be->BotMovementViewTarget(h, &goal, TFL_DEFAULT, 100, target), 1);
    EXPECT_EQ(target[0], 160);
}

TEST_F(BotMoveTest, PredictVisiblePositionGivesUpAfter20Hops) {
    // 24 areas in a row; the goal's origin inside a closed box sees nothing
    LoadRow(24, Chain(1, 24), [&](MapBuilder &m) {
        m.AddBox({1298, -12, 96}, {1322, 12, 98});
        m.AddBox({1298, -12, 118}, {1322, 12, 120});
        m.AddBox({1298, -12, 98}, {1300, 12, 118});
        m.AddBox({1320, -12, 98}, {1322, 12, 118});
        m.AddBox({1300, -12, 98}, {1320, -10, 118});
        m.AddBox({1300, 10, 98}, {1320, 12, 118});
    });
    InitRouting();
    vec3_t origin = {32, 0, 64}, target;
    botGoal_t goal = Goal({1310, 0, 108}, 21);
    EXPECT_EQ(be->BotPredictVisiblePosition(origin, 1, &goal, TFL_DEFAULT, target), 1);
    EXPECT_EQ(target[0], 64 * 20);
    goal.areaNum = 22;
    EXPECT_EQ(be->BotPredictVisiblePosition(origin, 1, &goal, TFL_DEFAULT, target), 0);
    // a goal in plain sight: the first reachability's start
    goal = Goal({300, 0, 64}, 22);
    EXPECT_EQ(be->BotPredictVisiblePosition(origin, 1, &goal, TFL_DEFAULT, target), 1);
    EXPECT_EQ(target[0], 64);
}

// ===========================================================================
// the frame loop
// ===========================================================================

// Three rooms in a row (areas 1, 3, 5 joined by doorways 2 and 4): a bot in
// the first walks to a goal in the last, each frame's input applied through
// the library's movement prediction.
TEST_F(BotMoveTest, WalksThroughThreeRoomsToTheGoal) {
    AF_ThreeRooms(mb);
    LoadReady();
    Body bot{NewBot({-300, 0, 24.5f}), {-300, 0, 24.5f}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_LT(MoveUntilInGoalArea(bot, Goal({300, 0, 24.5f}, 5)), 300);
    EXPECT_GT(bot.origin[0], 192);
}

// A room beside a pit 64 units deep (areas 1 and 2): the bot walks off the
// ledge and lands in the pit.
TEST_F(BotMoveTest, WalksOffALedgeIntoThePit) {
    mb = AB_LedgeMap(64);
    LoadReady();
    Body bot{NewBot({-200, 0, 24.5f}), {-200, 0, 24.5f}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_LT(MoveUntilInGoalArea(bot, Goal({128, 0, -39.5f}, 2)), 300);
    EXPECT_GT(bot.origin[0], 0);
    EXPECT_LT(bot.origin[2], -30);
}

// A room (area 1) beside a block 28 units high (the floor above it is area
// 2): the bot barrier-jumps onto it.
TEST_F(BotMoveTest, JumpsOntoABarrier) {
    mb = MapBuilder();
    mb.AddBox({-256, -64, -16}, {256, 64, 0});
    mb.AddBox({0, -64, 0}, {256, 64, 28});
    mb.AddRegion({-256, -64, -16}, {256, 64, 0}, 0, 0);
    mb.AddRegion({-256, -64, 0}, {0, 64, 128}, 0, 0);
    mb.AddRegion({0, -64, 0}, {256, 64, 28}, 0, 0);
    mb.AddRegion({0, -64, 28}, {256, 64, 128}, 0, 0);
    LoadReady();
    int r = AAS_NextAreaReachability(1, 0);
    ASSERT_NE(r, 0);
    EXPECT_EQ(aasworld.reachability[r].traveltype & TRAVELTYPE_MASK, TRAVEL_BARRIERJUMP);
    Body bot{NewBot({-200, 0, 24.5f}), {-200, 0, 24.5f}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_LT(MoveUntilInGoalArea(bot, Goal({128, 0, 52.5f}, 2)), 300);
    EXPECT_GT(bot.origin[0], 0);
    EXPECT_GT(bot.origin[2], 27);  // on the block
}

// The shaft map's plat moved through entity updates: it rises 20 units a
// frame to the ledge's height while the bot stands on it, carrying it (the
// simulated game stands the bot on it); the bot rides up and walks off onto
// the ledge.
TEST_F(BotMoveTest, RidesThePlatUpToTheLedge) {
    LoadShaft();
    float platZ = 0;
    Body bot{NewBot({0, 0, 32.5f}), {0, 0, 32.5f}, {0, 0, 0}, {0, 0, 0}};
    movers = [&] {
        if (bot.onMover && platZ < 120) {
            float step = platZ + 20 > 120 ? 120 - platZ : 20;
            platZ += step;
            bot.origin[2] += step;
        }
        PlaceMover(1, 1, {0, 0, platZ});
    };
    standOnMovers = [&](Body &b) {
        float top = platZ + 8 + 24;
        if (fabsf(b.origin[0]) >= 32 + 15 || fabsf(b.origin[1]) >= 32 + 15 || b.origin[2] > top + 1 || b.origin[2] < top - 24) return false;
        b.origin[2] = top + 0.5f;
        b.velocity[2] = 0;
        return true;
    };
    PlaceMover(1, 1, {0, 0, 0});
    bot.onMover = true;
    EXPECT_LT(MoveUntilInGoalArea(bot, Goal({128, 0, 152.5f}, 2)), 300);
    EXPECT_GE(platZ, 100);  // stepped off within the barrier height of the top
    EXPECT_GT(bot.origin[0], 32);
}

// A floor (area 1), a jump pad (area 2, a trigger_push aimed straight up)
// with the air above it (area 3), and a ledge 64 units up (area 4): the bot
// walks onto the pad, the simulated game throws it as the pad does, and
// the driver steers the flight onto the ledge.
TEST_F(BotMoveTest, JumpPadThrowsTheBotOntoTheLedge) {
    mb = AF_PadMap();
    LoadReady(AF_PadEntities("0 0 300"), AF_PadContents);
    int pad = 0;
    for (int e = AAS_NextBSPEntity(0); e; e = AAS_NextBSPEntity(e)) {
        char classname[64];
        if (AAS_ValueForBSPEpairKey(e, "classname", classname, sizeof(classname)) && !strcmp(classname, "trigger_push")) pad = e;
    }
    vec3_t areastart, absmins, absmaxs, push;
    ASSERT_TRUE(AAS_GetJumpPadInfo(pad, areastart, absmins, absmaxs, push));
    Body bot{NewBot({-200, 0, 0.5f}), {-200, 0, 0.5f}, {0, 0, 0}, {0, 0, 0}};
    int thrown = 0;
    movers = [&] {
        // the trigger's touch, as the game applies it
        bool inside = true;
        for (int i = 0; i < 3; i++) inside = inside && bot.origin[i] > absmins[i] - 16 && bot.origin[i] < absmaxs[i] + 16;
        if (inside && bot.velocity[2] < push[2] / 2) VectorCopy(push, bot.velocity), thrown++;
    };
    EXPECT_LT(MoveUntilInGoalArea(bot, Goal({160, 0, 64.5f}, 4)), 300);
    EXPECT_GE(thrown, 1);
    EXPECT_GT(bot.origin[0], 64);
}

// ===========================================================================
// swimming, ladders, bobbing platforms, the grapple's aim
// ===========================================================================

TEST_F(BotMoveTest, SwimLadderAndBobbingHandlers) {
    LoadShaft("{\n\"classname\" \"func_bobbing\"\n\"model\" \"*1\"\n}\n");
    int h = NewBot({0, 0, 100});
    // swimming: straight at the start in 3D, the swim view
    botMoveResult_t r = Travel(h, Reach(TRAVEL_SWIM, 2, {0, 0, 200}, {40, 0, 200}));
    EXPECT_EQ(r.flags, MOVERES_SWIM_VIEW);
    EXPECT_EQ(r.moveDir[2], 1);
    EXPECT_EQ(r.idealViewAngles[0], -90);
    EXPECT_EQ(Input().speed, 400);
    // a ladder: no move of its own, forward with the view up the ladder
    be->EA_ResetInput(kClient);
    r = Travel(h, Reach(TRAVEL_LADDER, 2, {0, 0, 100}, {0, 10, 200}));
    EXPECT_EQ(r.flags, MOVERES_VIEW_FOR_MOVE);
    EXPECT_TRUE(Input().actionFlags & ACTION_MOVEFORWARD);
    EXPECT_EQ(Input().speed, 0);
    EXPECT_LT(r.idealViewAngles[0], -80);  // looking up
    // a bobbing platform along z (spawn flags 0) between 0 and 120; away from
    // its start the bot waits, at its start it steps on
    aasReachability_t bob = Reach(TRAVEL_FUNCBOB, 2, {20, 0, 32}, {40, 0, 152}, 1, (0 << 16) | 120);
    PlaceMover(1, 1, {0, 0, 60});
    InitBot(h, {-10, 0, 24.5f});
    r = Travel(h, bob);
    EXPECT_EQ(r.type, RESULTKIND_WAIT_FOR_BOBBING);
    EXPECT_EQ(r.flags, MOVERES_WAITING);
    EXPECT_NEAR(Input().speed, 180, 1e-3);
    PlaceMover(1, 1, {0, 0, 0});
    InitBot(h, {-10, 0, 24.5f});
    r = Travel(h, bob);
    EXPECT_EQ(r.type, 0);
    EXPECT_NEAR(Input().speed, 60, 1e-3);  // toward the platform's centre
    // no entity with the model any more: the message, the platform at its spawn place
    botEntityUpdate_t gone{};
    ASSERT_EQ(be->Export_BotLibUpdateEntity(1, &gone), 0);
    vec3_t s, e, o;
    std::string said = TH_Printed([&] { BotFuncBobStartEnd(&bob, s, e, o); });
    EXPECT_EQ(said, "BotFuncBobStartEnd: no entity with model 1\n");
    EXPECT_EQ(s[2], 0);
    EXPECT_EQ(o[2], 4);
}

TEST_F(BotMoveTest, GrappleAimsFiresAndFailsOnACutLine) {
    LoadShaft();
    // the grapple wall: the ledge's face, the hook's target on it
    aasReachability_t grapple = Reach(TRAVEL_GRAPPLE, 2, {0, 0, 32}, {32, 0, 100});
    vec3_t eye = {0, 0, 32 + 26}, dir, angles;
    VectorSubtract(grapple.end, eye, dir);
    vectoangles(dir, angles);
    // far from the start: toward it, aiming
    int h = NewBot({-16, 0, 32});
    botMoveResult_t r = Travel(h, grapple);
    EXPECT_EQ(r.flags, MOVERES_VIEW_FOR_MOVE | MOVERES_WEAPON_FOR_MOVE);
    EXPECT_NEAR(Input().speed, 64, 1e-3);
    EXPECT_FALSE(State(h)->moveFlags & MOVEFLAG_GRAPPLE_ACTIVE);
    // at the start facing the target: fire
    InitBot(h, {0, 0, 32}, MOVEFLAG_ON_GROUND, {0, 0, 0}, {angles[0], angles[1], 0});
    r = Travel(h, grapple);
    EXPECT_EQ(r.failure, 0);
    EXPECT_TRUE(Input().actionFlags & ACTION_ATTACK);
    EXPECT_TRUE(State(h)->moveFlags & MOVEFLAG_GRAPPLE_ACTIVE);
    EXPECT_EQ(State(h)->lastGrappleDist, 999999);
    // a target behind the ledge, the line cut by it: failure, nothing fired
    aasReachability_t hidden = Reach(TRAVEL_GRAPPLE, 2, {0, 0, 32}, {200, 0, 100});
    VectorSubtract(hidden.end, eye, dir);
    vectoangles(dir, angles);
    InitBot(h, {0, 0, 32}, MOVEFLAG_ON_GROUND, {0, 0, 0}, {angles[0], angles[1], 0});
    State(h)->moveFlags &= ~MOVEFLAG_GRAPPLE_ACTIVE;
    r = Travel(h, hidden);
    EXPECT_EQ(r.failure, 1);
    EXPECT_FALSE(Input().actionFlags & ACTION_ATTACK);
    EXPECT_FALSE(State(h)->moveFlags & MOVEFLAG_GRAPPLE_ACTIVE);
}
