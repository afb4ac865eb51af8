// Goal states: handles, the goal stack, avoid goals, item weights, the
// long-term and nearby item choices over a row of areas whose walks have
// known travel times, and the goal tests.
#include <gtest/gtest.h>

#include <cmath>

#include "bots/goal_fixture.h"

// Plain item weights, so that scores are exact.
static const char *const kWeights =
    "weight \"item_health\" { return 100; }\n"
    "weight \"item_armor\" { return 100; }\n"
    "weight \"weapon_launcher\" { return 50; }\n"
    "weight \"item_botroam\" { return 2; }\n";

class BotGoalsTest : public BotItemsTest {
  protected:
    int inventory[BOTLIB_INVENTORY_SIZE] = {};
    int gs = 0;
    vec3_t bot = {126, 0, 24};  // in area 1, 2 units from the walk into area 2

    void SetUp() override {
        BotItemsTest::SetUp();
        WriteBotFile("bots/test_i.c", kWeights);
        gs = be->BotAllocGoalState(0);
        ASSERT_EQ(gs, 1);
    }

    // A row of three 128-unit areas on a floor, walks both ways between
    // neighbours at z 24 (area 1 to 2 taking `time`, the others 100), with
    // these entities; ready for routing, the state's weights loaded.
    void LoadGoalRow(const std::string &entities, int time = 100) {
        width = 128;
        reachZ = 24;
        std::vector<AasBuilder::Reach> walks = {Walk(1, 2, time), Walk(2, 1, 100), Walk(2, 3, 100), Walk(3, 2, 100)};
        LoadRow(3, walks, nullptr, true, "{\n\"classname\" \"worldspawn\"\n}\n" + entities);
        InitRouting();
        ASSERT_TRUE(AAS_Initialized());
        ASSERT_EQ(be->BotLoadItemWeights(gs, "bots/test_i.c"), 0);
        ASSERT_EQ(be->Export_BotLibStartFrame(time), 0);
    }

    // Reports the entity at rest at the point (two frames).
    void Rest(int ent, int model, mbVec3 at) {
        for (int i = 0; i < 2; i++) ReportItem(time += 0.05f, ent, model, at);
    }

    int ChooseLTG() { return be->BotChooseLTGItem(gs, bot, inventory, TFL_DEFAULT); }
    int TopNumber() {
        botGoal_t goal{};
        return be->BotGetTopGoal(gs, &goal) ? goal.number : 0;
    }

    float time = 10;
};

TEST_F(BotGoalsTest, HandlesAndTheGoalStack) {
    std::string said;
    for (int bad : {0, 65, -1}) {
        said = TH_Printed([&] { be->BotPopGoal(bad); });
        EXPECT_EQ(said, "^1Fatal: goal state handle " + std::to_string(bad) + " out of range\n");
    }
    said = TH_Printed([&] { be->BotEmptyGoalStack(5); });
    EXPECT_EQ(said, "^1Fatal: invalid goal state 5\n");
    said = TH_Printed([&] { be->BotFreeGoalState(5); });
    EXPECT_EQ(said, "^1Fatal: invalid goal state handle 5\n");
    for (int i = 2; i <= 64; i++) ASSERT_EQ(be->BotAllocGoalState(i), i);
    EXPECT_EQ(be->BotAllocGoalState(99), 0);
    be->BotFreeGoalState(3);
    EXPECT_EQ(be->BotAllocGoalState(7), 3);

    botGoal_t goal{}, got{};
    EXPECT_EQ(be->BotGetTopGoal(gs, &got), 0);
    be->BotPopGoal(gs);  // empty: stays empty
    goal.number = 1;
    be->BotPushGoal(gs, &goal);
    EXPECT_EQ(be->BotGetSecondGoal(gs, &got), 0);
    for (int n = 2; n <= 7; n++) {
        goal.number = n;
        be->BotPushGoal(gs, &goal);
    }
    goal.number = 8;
    said = TH_Printed([&] { be->BotPushGoal(gs, &goal); });
    EXPECT_NE(said.find("goal heap overflow\n"), std::string::npos) << said;
    ASSERT_EQ(be->BotGetTopGoal(gs, &got), 1);
    EXPECT_EQ(got.number, 7);
    ASSERT_EQ(be->BotGetSecondGoal(gs, &got), 1);
    EXPECT_EQ(got.number, 6);
    be->BotPopGoal(gs);
    EXPECT_EQ(TopNumber(), 6);
    // emptied, the next push takes entry 1 again
    be->BotEmptyGoalStack(gs);
    EXPECT_EQ(be->BotGetTopGoal(gs, &got), 0);
    goal.number = 9;
    be->BotPushGoal(gs, &goal);
    EXPECT_EQ(TopNumber(), 9);
    EXPECT_EQ(be->BotGetSecondGoal(gs, &got), 0);
    be->BotResetGoalState(gs);
    EXPECT_EQ(be->BotGetTopGoal(gs, &got), 0);
}

TEST_F(BotGoalsTest, AvoidGoals) {
    LoadGoalRow(Entity("item_health", "192 0 40") + Entity("item_armor", "320 0 40"));
    ASSERT_EQ(be->Export_BotLibStartFrame(time), 0);
    be->BotSetAvoidGoalTime(gs, 5, 4);
    EXPECT_FLOAT_EQ(be->BotAvoidGoalTime(gs, 5), 4);
    be->BotSetAvoidGoalTime(gs, 5, 6);  // the same entry, renewed
    EXPECT_FLOAT_EQ(be->BotAvoidGoalTime(gs, 5), 6);
    be->BotRemoveFromAvoidGoals(gs, 5);
    EXPECT_EQ(be->BotAvoidGoalTime(gs, 5), 0);
    // a negative time takes the item's: respawn 5 s gives 10, 0 gives 30;
    // a number without level item changes nothing
    be->BotSetAvoidGoalTime(gs, 1, -1);
    EXPECT_FLOAT_EQ(be->BotAvoidGoalTime(gs, 1), 10);
    be->BotSetAvoidGoalTime(gs, 2, -1);
    EXPECT_FLOAT_EQ(be->BotAvoidGoalTime(gs, 2), 30);
    be->BotSetAvoidGoalTime(gs, 40, -1);
    EXPECT_EQ(be->BotAvoidGoalTime(gs, 40), 0);
    // entries run out with the time
    ASSERT_EQ(be->Export_BotLibStartFrame(time + 11), 0);
    EXPECT_EQ(be->BotAvoidGoalTime(gs, 1), 0);
    EXPECT_FLOAT_EQ(be->BotAvoidGoalTime(gs, 2), 19);
    // a full table records no more
    for (int n = 100; n < 100 + MAX_AVOIDGOALS; n++) be->BotSetAvoidGoalTime(gs, n, 50);
    EXPECT_EQ(be->BotAvoidGoalTime(gs, 99 + MAX_AVOIDGOALS), 0);
    EXPECT_GT(be->BotAvoidGoalTime(gs, 100 + MAX_AVOIDGOALS - 3), 0);
    be->BotResetAvoidGoals(gs);
    EXPECT_EQ(be->BotAvoidGoalTime(gs, 2), 0);
}

// An item still avoided 5 s with a 5 s way (travel time 500) is skipped; with
// a 6 s way (600) it is considered.
TEST_F(BotGoalsTest, AvoidedAfterNineTenthsOfTheWay) {
    for (int way : {500, 600}) {
        LoadGoalRow(Entity("item_health", "192 0 40"), way - 2);  // the walk and 2 units to it
        ASSERT_EQ(AAS_AreaTravelTimeToGoalArea(1, bot, 2, TFL_DEFAULT), way);
        Rest(10, MODEL_HEALTH, {192, 0, 15});
        be->BotResetGoalState(gs);
        be->BotSetAvoidGoalTime(gs, 1, 5);
        EXPECT_EQ(ChooseLTG(), way == 600) << way;
        CM_ClearMap();
    }
}

// The dropped launcher weighs most (its weight plus "droppedweight"), then
// two items of equal score, the earlier in the list first; each chosen item
// is avoided for its time: dropped 10 s, respawn 5 s 10 s, respawn 0 30 s.
TEST_F(BotGoalsTest, LongTermChoice) {
    LoadGoalRow(Entity("item_health", "160 0 40") + Entity("item_armor", "224 0 40") + Entity("ammo_rockets", "200 0 40"));
    EXPECT_EQ(ChooseLTG(), 0);  // no item has an entity yet
    Rest(10, MODEL_HEALTH, {160, 0, 15});
    Rest(11, MODEL_ARMOR, {224, 0, 15});
    Rest(12, 4, {200, 0, 15});  // the rockets have no weight
    Rest(20, MODEL_LAUNCHER, {210, 20, 15});
    ASSERT_EQ(Items().size(), 4u);
    ASSERT_EQ(Items()[1].number, 3);  // the map's rockets, then armor and health

    const struct {
        int number;
        float avoid;
        int flags;
    } picks[] = {{numlevelitems + 20, 10, GOALFLAG_ITEM | GOALFLAG_DROPPED}, {2, 30, GOALFLAG_ITEM}, {1, 10, GOALFLAG_ITEM}};
    for (auto &p : picks) {
        ASSERT_EQ(ChooseLTG(), 1) << p.number;
        botGoal_t goal{};
        ASSERT_EQ(be->BotGetTopGoal(gs, &goal), 1);
        EXPECT_EQ(goal.number, p.number);
        EXPECT_EQ(goal.flags, p.flags);
        EXPECT_EQ(goal.areaNum, 2);
        EXPECT_EQ(goal.mins[0], -15.0f);
        EXPECT_EQ(goal.entityNum, Item(p.number)->entityNum);
        EXPECT_EQ(goal.itemInfo, Item(p.number)->itemInfo);
        EXPECT_EQ(goal.origin[0], Item(p.number)->goalOrigin[0]);
        EXPECT_FLOAT_EQ(be->BotAvoidGoalTime(gs, p.number), p.avoid) << p.number;
    }
    EXPECT_EQ(ChooseLTG(), 0);  // all avoided now
    EXPECT_EQ(TopNumber(), 1);

    // without weights, or without an area, nothing is chosen
    be->BotResetAvoidGoals(gs);
    vec3_t nowhere = {2000, 0, 24};
    int fresh = be->BotAllocGoalState(1);
    EXPECT_EQ(be->BotChooseLTGItem(fresh, nowhere, inventory, TFL_DEFAULT), 0);
    ASSERT_EQ(be->BotLoadItemWeights(fresh, "bots/test_i.c"), 0);
    EXPECT_EQ(be->BotChooseLTGItem(fresh, nowhere, inventory, TFL_DEFAULT), 0);
    // once seen in an area, that area serves where there is none
    EXPECT_EQ(be->BotChooseLTGItem(fresh, bot, inventory, TFL_DEFAULT), 1);
    EXPECT_EQ(be->BotChooseLTGItem(fresh, nowhere, inventory, TFL_DEFAULT), 1);
    be->BotFreeItemWeights(gs);
    EXPECT_EQ(ChooseLTG(), 0);
}

// A roam point needs no entity and scores its weight times its own; an item
// without entity is no candidate.
TEST_F(BotGoalsTest, RoamPoints) {
    LoadGoalRow(Entity("item_health", "192 0 40") + Entity("item_botroam", "320 0 40", "\"weight\" \"10\"\n"));
    ASSERT_EQ(ChooseLTG(), 1);
    botGoal_t goal{};
    ASSERT_EQ(be->BotGetTopGoal(gs, &goal), 1);
    EXPECT_EQ(goal.number, 2);
    EXPECT_EQ(goal.flags, GOALFLAG_ITEM | GOALFLAG_ROAM);
    EXPECT_EQ(goal.entityNum, 0);
    EXPECT_EQ(goal.areaNum, 3);
    EXPECT_FLOAT_EQ(be->BotAvoidGoalTime(gs, 2), 30);
    EXPECT_EQ(ChooseLTG(), 0);
}

// The nearby choice: within the time budget only, and only when the way
// back to the long-term goal takes no longer than the way there from the
// bot; without a long-term goal the way back is never asked.
TEST_F(BotGoalsTest, NearbyChoice) {
    LoadGoalRow(Entity("item_health", "192 0 40"));
    Rest(10, MODEL_HEALTH, {192, 0, 15});
    int t = AAS_AreaTravelTimeToGoalArea(1, bot, 2, TFL_DEFAULT);
    ASSERT_GT(t, 0);
    auto nbg = [&](botGoal_t *ltg, float maxtime) {
        be->BotResetGoalState(gs);
        return be->BotChooseNBGItem(gs, bot, inventory, TFL_DEFAULT, ltg, maxtime);
    };
    EXPECT_EQ(nbg(nullptr, (float)t), 0);
    EXPECT_EQ(nbg(nullptr, (float)t + 1), 1);
    EXPECT_EQ(TopNumber(), 1);
    botGoal_t ltg{};
    ltg.areaNum = 3;  // beyond the item: no detour
    EXPECT_EQ(nbg(&ltg, 1000), 1);
    ltg.areaNum = 1;  // where the bot stands: the way back is a detour
    EXPECT_EQ(nbg(&ltg, 1000), 0);
    EXPECT_EQ(nbg(nullptr, 1000), 1);
    ltg.areaNum = 0;  // no route to it: the long-term time is 0, any way back too
    EXPECT_EQ(nbg(&ltg, 1000), 1);
}

TEST_F(BotGoalsTest, TouchingGoal) {
    vec3_t pmins, pmaxs;
    AAS_PresenceTypeBoundingBox(PRESENCE_NORMAL, pmins, pmaxs);
    botGoal_t goal{};
    VectorSet(goal.origin, 100, 0, 50);
    VectorSet(goal.mins, -8, -8, -8);
    VectorSet(goal.maxs, 8, 8, 8);
    struct {
        vec3_t at;
        int touching;
    } cases[] = {
        {{100 + 8 - pmins[0], 0, 50}, 1},           // on the widened box's face
        {{100 - 8 - pmaxs[0], 0, 50}, 1},
        {{100, 0, 50 - 8 - pmaxs[2]}, 1},
        {{100, 8 - pmins[1], 50 + 8 - pmins[2]}, 1},  // a corner
        {{100 + 8 - pmins[0] + 0.01f, 0, 50}, 0},
        {{100, 0, 50 + 8 - pmins[2] + 0.01f}, 0},
    };
    for (auto &c : cases) EXPECT_EQ(be->BotTouchingGoal(c.at, &goal), c.touching) << c.at[0] << " " << c.at[1] << " " << c.at[2];
}

static int traces;
static void (*realTrace)(botTrace_t *, vec3_t, vec3_t, vec3_t, vec3_t, int, int);
static void CountedTrace(botTrace_t *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passEnt, int contentMask) {
    traces++;
    realTrace(trace, start, mins, maxs, end, passEnt, contentMask);
}

// In sight but not updated for half a second: only item goals, the goal box
// corner seen from the eye, its entity lately not reported.
TEST_F(BotGoalsTest, ItemGoalInSightButNotVisible) {
    LoadGoalRow(Entity("item_health", "192 0 40"));
    Rest(10, MODEL_HEALTH, {192, 0, 15});
    botGoal_t goal{};
    ASSERT_EQ(be->BotGetLevelItemGoal(-1, "Health", &goal), 1);
    VectorClear(goal.mins);
    vec3_t eye = {20, 0, 60}, angles = {0, 0, 0};
    realTrace = botimport.Trace;
    botimport.Trace = CountedTrace;
    traces = 0;
    EXPECT_EQ(be->BotItemGoalInVisButNotVisible(0, eye, angles, &goal), 0);  // just reported
    EXPECT_EQ(traces, 1);
    ASSERT_EQ(be->Export_BotLibStartFrame(time + 0.6f), 0);
    EXPECT_EQ(be->BotItemGoalInVisButNotVisible(0, eye, angles, &goal), 1);
    goal.flags = 0;
    traces = 0;
    EXPECT_EQ(be->BotItemGoalInVisButNotVisible(0, eye, angles, &goal), 0);
    EXPECT_EQ(traces, 0);
    goal.flags = GOALFLAG_ITEM;
    VectorSet(goal.mins, 0, 0, -40);  // the tested point lies in the floor
    EXPECT_EQ(be->BotItemGoalInVisButNotVisible(0, eye, angles, &goal), 0);
    VectorClear(goal.mins);
    goal.entityNum = 0;
    EXPECT_EQ(be->BotItemGoalInVisButNotVisible(0, eye, angles, &goal), 0);
    botimport.Trace = realTrace;
}

TEST_F(BotGoalsTest, ItemWeights) {
    std::string said = TH_Printed([&] { EXPECT_EQ(be->BotLoadItemWeights(gs, "bots/missing_i.c"), BOTLIBERR_CANNOT_LOAD_ITEM_WEIGHTS); });
    EXPECT_NE(said.find("couldn't load weights\n"), std::string::npos) << said;
    // the shared weights: every item but the roam point has one
    ASSERT_EQ(be->BotLoadItemWeights(gs, BF_ITEM_WEIGHTS), 0);
    botGoalState_t *state = BotGoalStateFromHandle(gs);
    ASSERT_EQ(state->numItemWeightIndexes, 5);
    for (int i = 0; i < 4; i++) EXPECT_GE(state->itemWeightIndex[i], 0) << i;
    EXPECT_EQ(state->itemWeightIndex[4], -1);
    ASSERT_EQ(be->BotLoadItemWeights(gs, "bots/test_i.c"), 0);  // replaces them
    EXPECT_EQ(state->itemWeightIndex[4], 3);
    int other = be->BotAllocGoalState(1), child = be->BotAllocGoalState(2);
    ASSERT_EQ(be->BotLoadItemWeights(other, "bots/test_i.c"), 0);
    // breeding and mutation need weights on every state involved
    be->BotInterbreedGoalFuzzyLogic(gs, other, child);
    be->BotMutateGoalFuzzyLogic(child, 1);
    be->BotFreeItemWeights(gs);
    be->BotFreeItemWeights(gs);
    EXPECT_EQ(state->itemWeightConfig, nullptr);
    be->BotSaveGoalFuzzyLogic(99, "x");  // does nothing, not even the handle test
    be->BotFreeGoalState(child);
}

// A bot's origin comes from the game and may lie anywhere: the in-area part
// of a travel time from a point at infinity (or no point) is the longest.
TEST_F(BotGoalsTest, TravelTimeFromAPointAtInfinity) {
    LoadGoalRow(Entity("item_health", "192 0 40"));
    vec3_t far = {INFINITY, 0, 24}, nan = {NAN, 0, 24}, end = {128, 0, 24};
    EXPECT_EQ(AAS_AreaTravelTime(1, far, end), 65535);
    EXPECT_EQ(AAS_AreaTravelTime(1, nan, end), 65535);
    EXPECT_EQ(AAS_AreaTravelTime(1, bot, end), 1);
}
