// bench_bot_aas.cpp -- the navigation file of a 2,000-area builder map:
// loading and checking it through the file system beside a bare read of its
// bytes, and client-box traces through its area tree beside the collision
// model's box traces over the same map.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_nav.h"

namespace {

// A floor under a 50 x 40 grid of 64-unit rooms: 2,000 areas. Every fifth
// room holds a pillar, so traces also stop.
const BM_NavMap &Grid() {
    static BM_NavMap grid([](MapBuilder &mb) {
        mb.AddBox({-1600, -1280, -16}, {1600, 1280, 0});
        mb.AddRegion({-1600, -1280, -16}, {1600, 1280, 0}, 0, 0);
        for (int y = 0; y < 40; y++) {
            for (int x = 0; x < 50; x++) {
                float x0 = -1600 + x * 64.0f, y0 = -1280 + y * 64.0f;
                mb.AddRegion({x0, y0, 0}, {x0 + 64, y0 + 64, 128}, 0, 0);
                if ((x + y * 3) % 5 == 0) mb.AddBox({x0 + 24, y0 + 24, 0}, {x0 + 40, y0 + 40, 96});
            }
        }
    });
    return grid;
}

struct NavScope : BM_NavScope {
    explicit NavScope(bool withMap) : BM_NavScope("grid", Grid(), withMap) {}
};

// Load and check, with the hunk released after each load (nothing else is
// in it, so the library may allocate under the mark).
void BM_LoadAndCheck(benchmark::State &state) {
    NavScope nav(false);
    Hunk_SetMark();
    int result = 0;
    for (auto _ : state) {
        result = nav.Load();
        AAS_ForgetAASData();
        Hunk_ClearToMark();
    }
    if (result) state.SkipWithError("the file did not load");
    state.SetBytesProcessed(state.iterations() * (int64_t)Grid().aas.size());
    state.counters["areas"] = 2000;
}
BENCHMARK(BM_LoadAndCheck)->Unit(benchmark::kMicrosecond);

// The same bytes read whole, nothing more.
void BM_BareRead(benchmark::State &state) {
    NavScope nav(false);
    for (auto _ : state) {
        void *buffer = nullptr;
        long length = FS_ReadFile("maps/grid.aas", &buffer);
        benchmark::DoNotOptimize(length);
        FS_FreeFile(buffer);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)Grid().aas.size());
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMicrosecond);

// Start and end pairs over the grid, within reach.
std::vector<float> Sweeps(int n, float reach) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-1580, 1580), y(-1260, 1260), d(-1, 1);
    std::vector<float> out;
    for (int i = 0; i < n; i++) {
        float s[3] = {x(rng), y(rng), 40};  // the box clear of the floor
        out.insert(out.end(), {s[0], s[1], s[2], s[0] + d(rng) * reach, s[1] + d(rng) * reach, s[2]});
    }
    return out;
}

void BM_ClientBoxTrace(benchmark::State &state) {
    NavScope nav(true);
    if (nav.Load()) state.SkipWithError("the file did not load");
    std::vector<float> sweeps = Sweeps(4096, (float)state.range(0));
    size_t i = 0;
    int stops = 0;
    for (auto _ : state) {
        aasTrace_t trace = AAS_TraceClientBBox(&sweeps[i], &sweeps[i + 3], PRESENCE_NORMAL, -1);
        stops += trace.fraction < 1;
        i = (i + 6) % sweeps.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["stop%"] = 100.0 * stops / (double)state.iterations();
}
BENCHMARK(BM_ClientBoxTrace)->Arg(64)->Arg(1024);

void BM_CollisionBoxTrace(benchmark::State &state) {
    NavScope nav(true);
    std::vector<float> sweeps = Sweeps(4096, (float)state.range(0));
    const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
    size_t i = 0;
    int stops = 0;
    traceResult_t tr;
    for (auto _ : state) {
        CM_BoxTrace(&tr, &sweeps[i], &sweeps[i + 3], mins, maxs, 0, CONTENTS_SOLID, 0);
        stops += tr.fraction < 1;
        i = (i + 6) % sweeps.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["stop%"] = 100.0 * stops / (double)state.iterations();
}
BENCHMARK(BM_CollisionBoxTrace)->Arg(64)->Arg(1024);

}  // namespace
