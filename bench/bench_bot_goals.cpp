// bench_bot_goals.cpp -- long-term item choices per second over 200 level
// items on a row of 20 areas, beside as many cached travel-time queries (one
// benchmark iteration asks the travel time to each item's area once), the
// route query every candidate item costs a choice.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_nav.h"
#include "support/bot_files.h"

namespace {

constexpr int kAreas = 20;
constexpr int kItems = 200;
constexpr float kWidth = 64;

// A row of 20 areas of 64 units on a floor, walks both ways between
// neighbours, and 200 items (health, armor, launcher, rockets in turn), ten
// to an area.
const BM_NavMap &Row() {
    static BM_NavMap row(
        [](MapBuilder &mb) {
            mb.AddBox({0, -32, -16}, {kWidth * kAreas, 32, 0});
            mb.AddRegion({0, -32, -16}, {kWidth * kAreas, 32, 0}, 0, 0);
            mb.AddRegion({0, -32, 0}, {kWidth * kAreas, 32, 128}, 0, 0);
            static const char *const classes[] = {"item_health", "item_armor", "weapon_launcher", "ammo_rockets"};
            std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
            for (int i = 0; i < kItems; i++) {
                float x = kWidth * (float)(i / 10) + 5 + 5.5f * (float)(i % 10), y = (float)(i % 3) * 8 - 8;
                entities += std::string("{\n\"classname\" \"") + classes[i % 4] + "\"\n\"origin\" \"" + std::to_string(x) + " " +
                            std::to_string(y) + " 40\"\n}\n";
            }
            mb.SetEntities(entities);
        },
        [](AasBuilder &ab) {
            ab.SetSlices(1, 0, kAreas);
            ab.ReserveReachabilityZero();
            for (int a = 0; a + 1 < kAreas; a++) {
                mbVec3 wall = {kWidth * (float)(a + 1), 0, 24};
                ab.AddReachability({.fromRegion = 1, .toRegion = 1, .fromSlice = a, .toSlice = a + 1, .start = wall, .end = wall});
                ab.AddReachability({.fromRegion = 1, .toRegion = 1, .fromSlice = a + 1, .toSlice = a, .start = wall, .end = wall});
            }
        });
    return row;
}

// The library set up with the shared bot files, the map loaded through its
// map load (level items included), routing ready, and one goal state with
// the shared item weights.
struct GoalScope : BM_NavScope {
    int gs = 0;
    gentity_t ents[4] = {};
    GoalScope() : BM_NavScope("goals", Row(), true) {
        // a running server's world without entities, for the library's traces
        memset(&sv, 0, sizeof(sv));
        SV_LocateGameData(ents, 4, (int)sizeof(gentity_t), nullptr, 0);
        sv.state = SERVER_RUNNING;
        for (const pk3Member_t &f : BF_BotFiles()) TH_WriteFile(dir.path, (BASEGAME "/" + f.name).c_str(), f.data.data(), f.data.size());
        TH_Printed([this] {
            if (Export_BotLibSetup() || Export_BotLibLoadMap(name)) return;
            AAS_InitClustering();
            AAS_InitRouting();
            aasworld.initialized = 1;
            gs = BotAllocGoalState(0);
            if (BotLoadItemWeights(gs, BF_ITEM_WEIGHTS)) gs = 0;
        });
        // each item stands for a live entity, as the game's updates link them
        int ent = 100;
        for (levelItem_t *li = levelitems; li; li = li->next) li->entityNum = ent++;
    }
    ~GoalScope() {
        TH_Printed([] {
            AAS_FreeRoutingCaches();
            Export_BotLibShutdown();
        });
        memset(&sv, 0, sizeof(sv));
    }
};

vec3_t kBot = {kWidth * 10 - 2, 0, 24};  // the middle of the row

void BM_ChooseLTGItem(benchmark::State &state) {
    GoalScope scope;
    if (!scope.gs || numlevelitems != kItems) return state.SkipWithError("the map or the library did not load");
    int inventory[BOTLIB_INVENTORY_SIZE] = {};
    botGoal_t goal;
    // every route cached first, as in a running game
    BotChooseLTGItem(scope.gs, kBot, inventory, TFL_DEFAULT);
    for (auto _ : state) {
        // the stack and the avoid table as they were: each call chooses anew
        BotEmptyGoalStack(scope.gs);
        benchmark::DoNotOptimize(BotChooseLTGItem(scope.gs, kBot, inventory, TFL_DEFAULT));
        if (BotGetTopGoal(scope.gs, &goal)) BotRemoveFromAvoidGoals(scope.gs, goal.number);
    }
    state.SetItemsProcessed(state.iterations());  // choices
    state.counters["level items"] = numlevelitems;
}
BENCHMARK(BM_ChooseLTGItem);

void BM_CachedTravelTimes(benchmark::State &state) {
    GoalScope scope;
    if (!scope.gs || numlevelitems != kItems) return state.SkipWithError("the map or the library did not load");
    int area = AAS_PointAreaNum(kBot), sum = 0;
    for (levelItem_t *li = levelitems; li; li = li->next) sum += AAS_AreaTravelTimeToGoalArea(area, kBot, li->goalAreaNum, TFL_DEFAULT);
    if (!sum) return state.SkipWithError("no routes");
    for (auto _ : state) {
        for (levelItem_t *li = levelitems; li; li = li->next)
            benchmark::DoNotOptimize(AAS_AreaTravelTimeToGoalArea(area, kBot, li->goalAreaNum, TFL_DEFAULT));
    }
    state.SetItemsProcessed(state.iterations());  // sets of 200 queries, one per level item
    state.SetLabel("an item is 200 cached queries");
}
BENCHMARK(BM_CachedTravelTimes);

}  // namespace
