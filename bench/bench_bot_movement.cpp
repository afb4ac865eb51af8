// bench_bot_movement.cpp -- bot movement over four rooms in a row whose
// reachabilities the library computes: move-to-goal calls per second for 32
// bots walking toward the last room, beside as many 2-frame movement
// predictions (what one walking step of free movement asks of the
// prediction).
#include <benchmark/benchmark.h>

#include "bench_nav.h"

namespace {

constexpr int kBots = 32;

// A floor under four rooms along x (areas 1 to 4, x -512..512).
const BM_NavMap &Rooms() {
    static BM_NavMap rooms([](MapBuilder &mb) {
        mb.AddBox({-512, -128, -16}, {512, 128, 0});
        mb.AddRegion({-512, -128, -16}, {512, 128, 0}, 0, 0);
        for (int x = -512; x < 512; x += 256) mb.AddRegion({(float)x, -128, 0}, {(float)x + 256, 128, 128}, 0, 0);
        mb.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
    });
    return rooms;
}

// The library set up with the map loaded and its world ready, an empty
// server world around it, and 32 move states.
struct MovementScope : BM_NavScope {
    gentity_t ents[kBots + 1] = {};
    int handles[kBots] = {};
    MovementScope() : BM_NavScope("rooms", Rooms(), true, true) {}
    // 0 when the world is ready for routing.
    int Init() {
        memset(&sv, 0, sizeof(sv));
        SV_LocateGameData(ents, kBots + 1, (int)sizeof(gentity_t), nullptr, 0);
        sv.state = SERVER_RUNNING;
        int result = -1;
        TH_Printed([&] {
            LibVarSet("maxclients", "64");
            if (Export_BotLibSetup() || Export_BotLibLoadMap(name)) return;
            for (int i = 0; i < 10000 && !AAS_Initialized(); i++) Export_BotLibStartFrame(1 + i * 0.05f);
            for (int &h : handles) h = BotAllocMoveState();
            result = AAS_Initialized() ? 0 : -1;
        });
        return result;
    }
    ~MovementScope() {
        TH_Printed([] {
            if (botlibglobals.setup) Export_BotLibShutdown();
        });
        memset(&sv, 0, sizeof(sv));
    }
    // Bot i standing in the first room.
    void Place(int i, botInitMove_t *init) const {
        memset(init, 0, sizeof(*init));
        init->origin[0] = -480 + (float)(i % 8) * 24;
        init->origin[1] = -96 + (float)(i / 8) * 48;
        init->origin[2] = 24.5f;
        init->viewOffset[2] = 26;
        init->entityNum = init->client = i + 1;
        init->thinkTime = 0.05f;
        init->presenceType = PRESENCE_NORMAL;
        init->moveFlags = MOVEFLAG_ON_GROUND;
    }
};

// Every iteration moves all 32 bots one step toward the last room.
void BM_MoveToGoal(benchmark::State &state) {
    MovementScope scope;
    if (scope.Init()) return state.SkipWithError("the library did not set up");
    botGoal_t goal = {};
    goal.origin[0] = 384;
    goal.origin[2] = 24.5f;
    goal.areaNum = BotReachabilityArea(goal.origin, ENTITYNUM_NONE);
    botInitMove_t inits[kBots];
    for (int i = 0; i < kBots; i++) scope.Place(i, &inits[i]);
    int failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBots; i++) {
            BotInitMoveState(scope.handles[i], &inits[i]);
            botMoveResult_t result;
            BotMoveToGoal(&result, scope.handles[i], &goal, TFL_DEFAULT);
            failures += result.failure;
            EA_ResetInput(inits[i].client);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBots);  // move-to-goal calls
    state.counters["failures"] = failures;
}
BENCHMARK(BM_MoveToGoal);

// As many 2-frame predictions of a walking step.
void BM_PredictWalkStep(benchmark::State &state) {
    MovementScope scope;
    if (scope.Init()) return state.SkipWithError("the library did not set up");
    botInitMove_t inits[kBots];
    for (int i = 0; i < kBots; i++) scope.Place(i, &inits[i]);
    vec3_t cmd = {400, 0, 0};
    aasClientMove_t move;
    for (auto _ : state) {
        for (int i = 0; i < kBots; i++) {
            AAS_PredictClientMovement(&move, inits[i].entityNum, inits[i].origin, PRESENCE_NORMAL, 1, inits[i].velocity, cmd, 2, 2, 0.1f,
                                      SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE, 0, 0);
            benchmark::DoNotOptimize(move.endPos[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBots);  // predictions
}
BENCHMARK(BM_PredictWalkStep);

}  // namespace
