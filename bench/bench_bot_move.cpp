// bench_bot_move.cpp -- client movement prediction on a builder floor: the
// frames of a 30-frame running jump predicted per second, beside the
// client-box traces per second each frame is made of.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_nav.h"

namespace {

// A 2048-unit square room on a floor.
const BM_NavMap &Floor() {
    static BM_NavMap floor([](MapBuilder &mb) {
        mb.AddBox({-1024, -1024, -16}, {1024, 1024, 0});
        mb.AddRegion({-1024, -1024, -16}, {1024, 1024, 0}, 0, 0);
        mb.AddRegion({-1024, -1024, 0}, {1024, 1024, 512}, 0, 0);
    });
    return floor;
}

struct MoveScope : BM_NavScope {
    MoveScope() : BM_NavScope("floor", Floor(), true) {
        TH_Catch([] { AAS_InitSettings(); });
    }
};

// A jump from standing, running forward, followed for 30 frames of 0.1 s.
void BM_PredictJump(benchmark::State &state) {
    MoveScope scope;
    if (scope.Load()) state.SkipWithError("the file did not load");
    vec3_t origin = {-600, 0, 0}, velocity = {0, 0, 0}, cmd = {400, 0, 100};
    aasClientMove_t move;
    int frames = 0;
    for (auto _ : state) {
        AAS_PredictClientMovement(&move, -1, origin, PRESENCE_NORMAL, 1, velocity, cmd, 30, 30, 0.1f, 0, 0, 0);
        frames += move.frames;
    }
    state.SetItemsProcessed(frames);  // predicted frames
    state.counters["frames"] = move.frames;
}
BENCHMARK(BM_PredictJump);

// Client-box traces of one frame's length (up to 40 units) over the floor.
void BM_ClientBoxTrace(benchmark::State &state) {
    MoveScope scope;
    if (scope.Load()) state.SkipWithError("the file did not load");
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> xy(-1000, 1000), z(1, 200), d(-40, 40);
    std::vector<float> sweeps;
    for (int i = 0; i < 4096; i++) {
        float s[3] = {xy(rng), xy(rng), z(rng)};
        sweeps.insert(sweeps.end(), {s[0], s[1], s[2], s[0] + d(rng), s[1] + d(rng), s[2] + d(rng)});
    }
    size_t i = 0;
    for (auto _ : state) {
        aasTrace_t trace = AAS_TraceClientBBox(&sweeps[i], &sweeps[i + 3], PRESENCE_NORMAL, -1);
        benchmark::DoNotOptimize(trace.fraction);
        i = (i + 6) % sweeps.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClientBoxTrace);

}  // namespace
