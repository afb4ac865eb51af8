// bench_trace.cpp -- collision traces per second on a builder map of a few
// thousand brushes and some curved patches: points, player boxes and
// player capsules, each over short (64 units) and long (2048 units) sweeps.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "collision/cm_local.h"
#include "support/harness.h"
#include "bench_maps.h"
#include "support/map_builder.h"

namespace {

// A 64 x 64 grid of pillars on a floor (4097 brushes), and 64 arched patches
// of 5 x 3 control points spanning between pillars.
const std::vector<uint8_t> &TraceMap() {
    static std::vector<uint8_t> map;
    if (map.empty()) {
        MapBuilder mb;
        BM_AddPillarCity(mb);
        for (int k = 0; k < 64; k++) BM_AddArch(mb, -4096 + (k % 8) * 1024 + 80, -4096 + (k / 8) * 1024 + 32);
        map = mb.Build();
    }
    return map;
}

struct CoreScope {
    CoreScope() {
        TH_StartCore();
        CM_ClearMap();
        int checksum;
        const std::vector<uint8_t> &m = TraceMap();
        CM_LoadMapFromMemory("maps/traces.bsp", m.data(), (int)m.size(), qfalse, &checksum);
    }
    ~CoreScope() {
        CM_ClearMap();
        TH_StopCore();
    }
};

// Start and end pairs: starts above the floor, ends within reach of them.
std::vector<float> Sweeps(int n, float reach) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> xy(-4000, 4000), z(8, 400), d(-1, 1);
    std::vector<float> out;
    for (int i = 0; i < n; i++) {
        float s[3] = {xy(rng), xy(rng), z(rng)};
        out.insert(out.end(), {s[0], s[1], s[2], s[0] + d(rng) * reach, s[1] + d(rng) * reach, s[2] + d(rng) * reach * 0.25f});
    }
    return out;
}

enum { SHAPE_POINT, SHAPE_BOX, SHAPE_CAPSULE };

void BM_Trace(benchmark::State &state, int shape) {
    CoreScope core;
    std::vector<float> sweeps = Sweeps(4096, (float)state.range(0));
    const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
    const float *bmins = shape == SHAPE_POINT ? nullptr : mins;
    const float *bmaxs = shape == SHAPE_POINT ? nullptr : maxs;
    size_t i = 0;
    int hits = 0;
    traceResult_t tr;
    for (auto _ : state) {
        CM_BoxTrace(&tr, &sweeps[i], &sweeps[i + 3], bmins, bmaxs, 0, CONTENTS_SOLID, shape == SHAPE_CAPSULE);
        hits += tr.fraction < 1;
        i = (i + 6) % sweeps.size();
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
    state.counters["hit%"] = 100.0 * hits / (double)state.iterations();
}

void BM_PointTrace(benchmark::State &state) { BM_Trace(state, SHAPE_POINT); }
void BM_BoxTrace(benchmark::State &state) { BM_Trace(state, SHAPE_BOX); }
void BM_CapsuleTrace(benchmark::State &state) { BM_Trace(state, SHAPE_CAPSULE); }
BENCHMARK(BM_PointTrace)->Arg(64)->Arg(2048);
BENCHMARK(BM_BoxTrace)->Arg(64)->Arg(2048);
BENCHMARK(BM_CapsuleTrace)->Arg(64)->Arg(2048);

// Player-sized position tests (start equal to end), as movement makes them.
void BM_PositionTest(benchmark::State &state) {
    CoreScope core;
    std::vector<float> sweeps = Sweeps(4096, 0);
    const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
    size_t i = 0;
    traceResult_t tr;
    for (auto _ : state) {
        CM_BoxTrace(&tr, &sweeps[i], &sweeps[i], mins, maxs, 0, CONTENTS_SOLID, 0);
        benchmark::DoNotOptimize(tr.startsolid);
        i = (i + 6) % sweeps.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PositionTest);

// The patch build on its own: a 9 x 9 patch bulging in both directions.
void BM_GeneratePatchCollide(benchmark::State &state) {
    TH_StartCore();
    vec3_t pts[81];
    for (int j = 0; j < 9; j++) {
        for (int i = 0; i < 9; i++) {
            pts[j * 9 + i][0] = i * 64.0f;
            pts[j * 9 + i][1] = j * 64.0f;
            pts[j * 9 + i][2] = ((i & 1) ? 96.0f : 0.0f) + ((j & 1) ? 96.0f : 0.0f);
        }
    }
    Hunk_SetMark();
    int facets = 0;
    for (auto _ : state) {
        facets = CM_GeneratePatchCollide(9, 9, pts)->numFacets;
        Hunk_ClearToMark();
    }
    state.counters["facets"] = facets;
    TH_StopCore();
}
BENCHMARK(BM_GeneratePatchCollide)->Unit(benchmark::kMicrosecond);

}  // namespace
