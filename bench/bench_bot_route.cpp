// bench_bot_route.cpp -- routing over a row of 256 areas joined by walks
// both ways: cached route queries per second beside first queries (each
// building its caches), and the time to divide the map into clusters.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_nav.h"

namespace {

constexpr int kAreas = 256;

// Region 0 cut into 256 areas of 32 units along x; every other area turns
// out a portal between its neighbours.
const BM_NavMap &Row() {
    static BM_NavMap row([](MapBuilder &mb) { mb.AddRegion({0, -32, 0}, {32.0f * kAreas, 32, 128}, 0, 0); },
                         [](AasBuilder &ab) {
                             ab.SetSlices(0, 0, kAreas);
                             ab.ReserveReachabilityZero();
                             for (int a = 0; a + 1 < kAreas; a++) {
                                 mbVec3 wall = {32.0f * (a + 1), 0, 0};
                                 ab.AddReachability({.fromSlice = a, .toSlice = a + 1, .start = wall, .end = wall});
                                 ab.AddReachability({.fromSlice = a + 1, .toSlice = a, .start = wall, .end = wall});
                             }
                         });
    return row;
}

struct RouteScope : BM_NavScope {
    RouteScope() : BM_NavScope("row", Row(), false) {}
    // The file loaded, divided into clusters and ready for routing; 0 on success.
    int Init() {
        if (Load()) return -1;
        TH_Printed([] {
            AAS_InitClustering();
            AAS_InitRouting();
        });
        aasworld.initialized = 1;
        return 0;
    }
    ~RouteScope() { AAS_FreeRoutingCaches(); }
};

// Area pairs drawn once, the same for both query benchmarks.
std::vector<std::pair<int, int>> Pairs() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> area(1, kAreas);
    std::vector<std::pair<int, int>> pairs(4096);
    for (auto &p : pairs) p = {area(rng), area(rng)};
    return pairs;
}

// Arg 0: cached queries (every pair asked once before). Arg 1: first
// queries, each finding no cache and building the area and portal caches
// it needs.
void BM_RouteQuery(benchmark::State &state) {
    RouteScope scope;
    if (scope.Init()) return state.SkipWithError("the file did not load");
    const bool first = state.range(0);
    std::vector<std::pair<int, int>> pairs = Pairs();
    if (!first)
        for (auto [from, to] : pairs) AAS_AreaTravelTimeToGoalArea(from, nullptr, to, TFL_DEFAULT);
    size_t i = 0;
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            AAS_FreeAllClusterAreaCache();
            AAS_FreeAllPortalCache();
            AAS_InitClusterAreaCache();
            AAS_InitPortalCache();
            state.ResumeTiming();
        }
        auto [from, to] = pairs[i++ & (pairs.size() - 1)];
        benchmark::DoNotOptimize(AAS_AreaTravelTimeToGoalArea(from, nullptr, to, TFL_DEFAULT));
    }
    state.SetItemsProcessed(state.iterations());  // queries
    state.SetLabel(first ? "first (cache-building)" : "cached");
}
BENCHMARK(BM_RouteQuery)->Arg(0)->Arg(1);

// The whole division of the 256 areas, portal search included. Each pass
// starts from the file freshly loaded into an emptied hunk.
void BM_Clustering(benchmark::State &state) {
    RouteScope scope;
    int clusters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AAS_FreeRoutingCaches();
        TH_Printed([] { Hunk_Clear(); });
        AAS_ForgetAASData();
        if (scope.Load()) return state.SkipWithError("the file did not load");
        state.ResumeTiming();
        TH_Printed([] { AAS_InitClustering(); });
        clusters = aasworld.numClusters - 1;
    }
    state.counters["clusters"] = clusters;
    state.counters["areas"] = kAreas;
}
BENCHMARK(BM_Clustering)->Unit(benchmark::kMicrosecond);

}  // namespace
