// bench_cm.cpp -- collision model: map load time for a builder map of a few
// thousand brushes, and point-contents and leaf queries per second on it.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "collision/cm_local.h"
#include "support/harness.h"
#include "bench_maps.h"
#include "support/map_builder.h"

namespace {

// A 64 x 64 grid of pillars on a floor, with ledges: 4097 brushes.
const std::vector<uint8_t> &CityMap() {
    static std::vector<uint8_t> map;
    if (map.empty()) {
        MapBuilder mb;
        BM_AddPillarCity(mb);
        map = mb.Build();
    }
    return map;
}

struct CoreScope {
    CoreScope() {
        TH_StartCore();
        CM_ClearMap();
    }
    ~CoreScope() {
        CM_ClearMap();
        TH_StopCore();
    }
};

void LoadCity() {
    int checksum;
    const std::vector<uint8_t> &m = CityMap();
    CM_LoadMapFromMemory("maps/city.bsp", m.data(), (int)m.size(), qfalse, &checksum);
}

std::vector<float> RandomPoints(int n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> xy(-4096, 4096), z(-16, 400);
    std::vector<float> pts;
    for (int i = 0; i < n; i++) pts.insert(pts.end(), {xy(rng), xy(rng), z(rng)});
    return pts;
}

void BM_LoadMap(benchmark::State &state) {
    CoreScope core;
    CityMap();
    Hunk_SetMark();
    for (auto _ : state) {
        CM_ClearMap();
        Hunk_ClearToMark();
        LoadCity();
    }
    state.counters["brushes"] = cm.numBrushes;
    state.counters["bytes"] = (double)CityMap().size();
}
BENCHMARK(BM_LoadMap)->Unit(benchmark::kMillisecond);

void BM_PointContents(benchmark::State &state) {
    CoreScope core;
    LoadCity();
    std::vector<float> pts = RandomPoints(4096);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CM_PointContents(&pts[i], 0));
        i = (i + 3) % pts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointContents);

void BM_PointLeafnum(benchmark::State &state) {
    CoreScope core;
    LoadCity();
    std::vector<float> pts = RandomPoints(4096);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CM_PointLeafnum(&pts[i]));
        i = (i + 3) % pts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointLeafnum);

// An entity-sized box, as the server links entities.
void BM_BoxLeafnums(benchmark::State &state) {
    CoreScope core;
    LoadCity();
    std::vector<float> pts = RandomPoints(4096);
    int list[128], last;
    size_t i = 0;
    for (auto _ : state) {
        vec3_t mins = {pts[i] - 16, pts[i + 1] - 16, pts[i + 2] - 24};
        vec3_t maxs = {pts[i] + 16, pts[i + 1] + 16, pts[i + 2] + 32};
        benchmark::DoNotOptimize(CM_BoxLeafnums(mins, maxs, list, 128, &last));
        i = (i + 3) % pts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoxLeafnums);

}  // namespace
