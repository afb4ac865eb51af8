// bench_gl1_world.cpp -- the fixed-function library drawing a world: its
// static library in process on SDL's offscreen GL context (Mesa's software
// renderer), a builder world of 4,000 faces (floor tiles and pillars) over 8
// shaders and 4 lightmaps with 2 curved patches, seen from one view. It
// prints frames per second, draw calls per frame (the library's
// glDrawElements pointer wrapped), surfaces per frame (the view's draw
// surfaces) and the shader x lightmap combinations in view, which the draw
// calls should stay near when the batching works; and surfaces sorted per
// second by R_SortDrawSurfs over 65,536 random keys.
#include <benchmark/benchmark.h>

#include <random>

#include "renderergl1/world_fixture.h"

namespace {

// The library on its offscreen window with the world loaded, once.
struct benchWorld_t {
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    renderExport_t *rx = nullptr;

    void Start(void) {
        if (rx) return;
        std::string error;
        if (!GS_StartInstall(&base, &home, &error)) abort();
        GW_WriteTileFieldImages(home.path);
        const std::vector<uint8_t> map = GW_TileField().Build();
        MB_WriteToGame(home.path, "bench", map);
        thError_t e{};
        rx = RL_StartLinkedLibrary(GetRefAPI, &imp, &e);
        if (!rx) abort();
        TH_CaptureBegin();
        e = TH_Catch([&] { rx->LoadWorld("maps/bench.bsp"); });
        TH_CaptureEnd();
        if (e.raised) abort();
        Cvar_Set("r_primitives", "2");  // every batch one glDrawElements, the counted call
        GW_CountDrawCalls(true);
    }
};
benchWorld_t world;

void BM_WorldFrame(benchmark::State &state) {
    world.Start();
    int64_t calls = 0, surfaces = 0;
    size_t combinations = 0;  // of shader, fog and lightmap in view
    int time = 0;
    for (auto _ : state) {
        gw_drawCalls = 0;
        TH_Printed([&] {
            world.rx->BeginFrame(STEREO_CENTER);
            world.rx->ClearScene();
            const renderView_t view = GW_TileFieldView(time += 16);
            world.rx->RenderScene(&view);
            surfaces += tr.refdef.numDrawSurfs;
            if (!combinations) combinations = GW_FrameShaderCombinations();
            world.rx->EndFrame(nullptr, nullptr);
        });
        calls += gw_drawCalls;
    }
    const double frames = (double)state.iterations();
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["draw_calls_per_frame"] = (double)calls / frames;
    state.counters["surfaces_per_frame"] = (double)surfaces / frames;
    state.counters["shader_combinations"] = (double)combinations;
    state.counters["draw_calls_over_combinations"] = (double)calls / frames / (double)combinations;
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Random keys over the registered shaders, entities, fogs and the light bit.
void BM_SortDrawSurfs65536(benchmark::State &state) {
    world.Start();
    constexpr int kSurfs = 65536;
    std::mt19937 random(65);
    std::vector<drawSurf_t> keys(kSurfs), work(kSurfs);
    static int dummySurface = SURFTYPE_BAD;
    for (drawSurf_t &d : keys) {
        const unsigned shader = random() % (unsigned)tr.numShaders, entity = random() % 1024, fog = random() % 32;
        d.sort = shader << QSORT_SHADERNUM_SHIFT | entity << QSORT_ENTITYNUM_SHIFT | fog << QSORT_FOGNUM_SHIFT | (random() & 1);
        d.surface = &dummySurface;
    }
    // the queue takes one command a sort; it is emptied before it fills
    for (auto _ : state) {
        state.PauseTiming();
        work = keys;
        backEndData->commands.used = 0;
        state.ResumeTiming();
        R_SortDrawSurfs(work.data(), kSurfs);
        benchmark::ClobberMemory();
    }
    backEndData->commands.used = 0;
    state.counters["surfaces_sorted/s"] = benchmark::Counter((double)kSurfs * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SortDrawSurfs65536)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
