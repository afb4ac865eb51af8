// bench_bot_reach.cpp -- the whole reachability computation of builder maps
// of 64, 256 and 1,024 areas (square grids of rooms, one step after the
// other as the frames run them), beside the client-box traces it made times
// the time of one such trace; and how the time grows from 256 to 1,024
// areas (time_1024_over_256; 4 would be linear).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_nav.h"

namespace {

// side x side areas of 64 x 64 units on one floor: rows along y, each one
// region cut into side areas along x.
template <int side>
void Grid(MapBuilder &mb) {
    const float half = side * 32.0f;
    mb.AddBox({-half, -half, -16}, {half, half, 0});
    mb.AddRegion({-half, -half, -16}, {half, half, 0}, 0, 0);
    for (int row = 0; row < side; row++) mb.AddRegion({-half, -half + row * 64, 0}, {half, -half + (row + 1) * 64, 128}, 0, 0);
}

template <int side>
const BM_NavMap &GridMap() {
    static BM_NavMap map([](MapBuilder &mb) { Grid<side>(mb); },
                         [](AasBuilder &ab) {
                             for (int row = 0; row < side; row++) ab.SetSlices(1 + row, 0, side);
                         });
    return map;
}

// Microseconds of one client-box trace over the grid.
double TraceMicroseconds() {
    vec3_t start = {-100, -50, 40}, end = {60, 70, 10};
    const int n = 200000;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        start[0] = -100.0f + (i % 64);
        aasTrace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_NORMAL, -1);
        benchmark::DoNotOptimize(trace.fraction);
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
}

// Milliseconds of one whole computation over the loaded world (the best of
// `runs`); the links and traces it made.
double ComputeOnce(int runs, int *links, int *traces) {
    double best = 1e30;
    for (int r = 0; r < runs; r++) {
        aasworld.reachabilitySize = 0;  // computed anew each time
        aasworld.numClientBBoxTraces = 0;
        auto t0 = std::chrono::steady_clock::now();
        TH_Printed([] {
            AAS_InitReachability();
            while (AAS_ContinueInitReachability(0)) {
            }
        });
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms < best) best = ms;
        *links = aasworld.reachabilitySize - 1;
        *traces = aasworld.numClientBBoxTraces;
    }
    return best;
}

template <int side>
void BM_ComputeReachability(benchmark::State &state) {
    BM_NavScope scope("grid", GridMap<side>(), true);
    if (scope.Load()) state.SkipWithError("the file did not load");
    TH_Catch([] { AAS_InitSettings(); });
    int links = 0, traces = 0;
    for (auto _ : state) ComputeOnce(1, &links, &traces);
    double one = TraceMicroseconds();
    state.counters["areas"] = aasworld.numAreas - 1;
    state.counters["links"] = links;
    state.counters["traces"] = traces;
    state.counters["traces_x_one_ms"] = traces * one / 1000.0;
}
BENCHMARK_TEMPLATE(BM_ComputeReachability, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ComputeReachability, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ComputeReachability, 32)->Unit(benchmark::kMillisecond);

// Both sizes in one run, each the best of a few computations.
template <int side>
double GridMilliseconds() {
    BM_NavScope scope("grid", GridMap<side>(), true);
    if (scope.Load()) return 0;
    TH_Catch([] { AAS_InitSettings(); });
    int links, traces;
    return ComputeOnce(3, &links, &traces);
}

void BM_ReachabilityGrowth(benchmark::State &state) {
    double small = 0, large = 0;
    for (auto _ : state) {
        small = GridMilliseconds<16>();
        large = GridMilliseconds<32>();
    }
    if (small <= 0 || large <= 0) state.SkipWithError("a grid did not load");
    state.counters["ms_256"] = small;
    state.counters["ms_1024"] = large;
    state.counters["time_1024_over_256"] = large / small;
}
BENCHMARK(BM_ReachabilityGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
