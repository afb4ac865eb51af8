// bench_cm.cpp -- collision model: map load time for a builder map of a few
// thousand brushes, and point-contents and leaf queries per second on it;
// the curved-patch build for 256 and 1,024 facets and how its time grows
// (time_1024_over_256; 4 would be linear); and the load of a map with 70
// small patches against reading the file and its checksum alone
// (load_over_read_and_checksum), and the same for a map of larger patches
// (heavy_load_over_read_and_checksum, for information).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_maps.h"
#include "collision/cm_local.h"
#include "support/harness.h"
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

// ===========================================================================
// curved patches
// ===========================================================================

// Control points of a patch whose grid keeps cols x rows cells of two
// facets each: a gently rolling surface, flat enough that no segment is
// subdivided, and no two neighbouring triangles in one plane.
std::vector<float> RollingPatch(int cols, int rows, float x0 = 0, float y0 = 0) {
    std::vector<float> pts;
    for (int j = 0; j <= 2 * rows; j++)
        for (int i = 0; i <= 2 * cols; i++)
            pts.insert(pts.end(), {x0 + i * 16.0f, y0 + j * 16.0f, (float)((i * 73 + j * 151 + i * j * 17) % 11) * 1.4f});
    return pts;
}

// Microseconds of one build (the best of `runs`); its facets.
double PatchMicroseconds(int cols, int rows, int runs, int *facets) {
    std::vector<float> pts = RollingPatch(cols, rows);
    double best = 1e30;
    Hunk_SetMark();
    for (int r = 0; r < runs; r++) {
        auto t0 = std::chrono::steady_clock::now();
        *facets = CM_GeneratePatchCollide(2 * cols + 1, 2 * rows + 1, (const vec3_t *)pts.data())->numFacets;
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        if (us < best) best = us;
        Hunk_ClearToMark();
    }
    return best;
}

void BM_PatchBuild(benchmark::State &state) {
    CoreScope core;
    int cols = (int)state.range(0), rows = (int)state.range(1), facets = 0;
    for (auto _ : state) PatchMicroseconds(cols, rows, 1, &facets);
    state.counters["facets"] = facets;
}
BENCHMARK(BM_PatchBuild)->Args({4, 2})->Args({8, 4})->Args({16, 8})->Args({32, 16})->Unit(benchmark::kMicrosecond);

// Both sizes in one run, each the best of 100 builds; the sizes take turns,
// so that a busy spell of the machine slows both alike.
void BM_PatchGrowth(benchmark::State &state) {
    CoreScope core;
    double small = 0, large = 0;
    int smallFacets = 0, largeFacets = 0;
    for (auto _ : state) {
        small = large = 1e30;
        for (int r = 0; r < 100; r++) {
            small = std::min(small, PatchMicroseconds(16, 8, 1, &smallFacets));
            large = std::min(large, PatchMicroseconds(32, 16, 1, &largeFacets));
        }
    }
    state.counters["facets_small"] = smallFacets;
    state.counters["facets_large"] = largeFacets;
    state.counters["time_1024_over_256"] = large / small;
}
BENCHMARK(BM_PatchGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

// The pillar city (4097 brushes) with 70 patches of ordinary size: 35
// arches of 5 x 3 control points spanning gaps between pillars (4 facets
// each) and 35 bends of 3 x 3, curved walls at street level (2 facets each):
// 210 facets.
const std::vector<uint8_t> &PatchMap() {
    static std::vector<uint8_t> map;
    if (map.empty()) {
        MapBuilder mb;
        BM_AddPillarCity(mb);
        for (int k = 0; k < 35; k++) {
            float x0 = -4096 + (k % 7) * 1152 + 80, y0 = -4096 + (k / 7) * 1536 + 32;
            BM_AddArch(mb, x0, y0);
            BM_AddBend(mb, x0 + 128, y0, 0);
        }
        map = mb.Build();
    }
    return map;
}

// The pillar city with 35 of the arches and 35 hills of 9 x 9 above the
// roofs (32 facets each): 1,260 facets, the large patches' share of a load.
const std::vector<uint8_t> &HeavyPatchMap() {
    static std::vector<uint8_t> map;
    if (map.empty()) {
        MapBuilder mb;
        BM_AddPillarCity(mb);
        for (int k = 0; k < 35; k++) {
            BM_AddArch(mb, -4096 + (k % 7) * 1152 + 80, -4096 + (k / 7) * 1536 + 32);
            BM_AddHill(mb, -4096 + (k % 7) * 1152 + 512, -4096 + (k / 7) * 1536 + 512, 400);
        }
        map = mb.Build();
    }
    return map;
}

// The map's file read into memory: one buffer of the file's size and one
// read, which is what reading a file costs (a buffer grown block by block
// would add the allocator's moves, whose time varies from run to run).
std::vector<uint8_t> ReadFile(const char *path) {
    std::vector<uint8_t> data;
    FILE *f = fopen(path, "rb");
    if (!f) return data;
    if (fseek(f, 0, SEEK_END) == 0) {
        long size = ftell(f);
        if (size > 0 && fseek(f, 0, SEEK_SET) == 0) {
            data.resize((size_t)size);
            data.resize(fread(data.data(), 1, data.size(), f));
        }
    }
    fclose(f);
    return data;
}

// Loads the map from a file against reading it and taking its checksum,
// each the best of 30 rounds that take turns; the ratio goes to `ratio`.
void MeasurePatchMapLoad(benchmark::State &state, const std::vector<uint8_t> &map, const char *ratio) {
    CoreScope core;
    thTempDir_t dir;
    TH_MakeTempDir(&dir);
    std::string path = std::string(dir.path) + "/patches.bsp";
    TH_WriteFile(dir.path, "patches.bsp", map.data(), (int)map.size());
    Hunk_SetMark();
    double read = 1e30, load = 1e30;
    int patches = 0, facets = 0;
    for (auto _ : state) {
        for (int r = 0; r < 30; r++) {
            auto t0 = std::chrono::steady_clock::now();
            std::vector<uint8_t> data = ReadFile(path.c_str());
            benchmark::DoNotOptimize(Com_BlockChecksum(data.data(), (int)data.size()));
            auto t1 = std::chrono::steady_clock::now();
            std::vector<uint8_t> again = ReadFile(path.c_str());
            int checksum;
            CM_LoadMapFromMemory("maps/patches.bsp", again.data(), (int)again.size(), qfalse, &checksum);
            auto t2 = std::chrono::steady_clock::now();
            patches = facets = 0;
            for (int s = 0; s < cm.numSurfaces; s++) {
                if (!cm.surfaces[s]) continue;
                patches++;
                facets += cm.surfaces[s]->pc->numFacets;
            }
            CM_ClearMap();
            Hunk_ClearToMark();
            read = std::min(read, std::chrono::duration<double, std::milli>(t1 - t0).count());
            load = std::min(load, std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
    }
    TH_RemoveTempDir(&dir);
    state.counters["patches"] = patches;
    state.counters["facets"] = facets;
    state.counters["bytes"] = (double)map.size();
    state.counters["read_and_checksum_ms"] = read;
    state.counters["load_ms"] = load;
    state.counters[ratio] = load / read;
}

void BM_PatchMapLoad(benchmark::State &state) { MeasurePatchMapLoad(state, PatchMap(), "load_over_read_and_checksum"); }
BENCHMARK(BM_PatchMapLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

// Informational: how much large patches still weigh in a load.
void BM_HeavyPatchMapLoad(benchmark::State &state) {
    MeasurePatchMapLoad(state, HeavyPatchMap(), "heavy_load_over_read_and_checksum");
}
BENCHMARK(BM_HeavyPatchMapLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
