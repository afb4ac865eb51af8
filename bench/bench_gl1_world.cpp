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
#include <set>

#include "renderergl1/shader_fixture.h"
#include "support/map_builder.h"

namespace {

constexpr int kShaders = 8, kLightmaps = 4;
constexpr int kTiles = 50;    // floor tiles per side, 64 units each
constexpr int kPillars = 16;  // pillars per side

int drawCalls;
decltype(yglDrawElements) realDrawElements;
void APIENTRY BW_DrawElements(GLenum mode, GLsizei count, GLenum type, const void *indices) {
    drawCalls++;
    realDrawElements(mode, count, type, indices);
}

// Tiles, pillars and patches take shader n % 8 and lightmap n / 8 % 4.
MapBuilder BW_World(void) {
    MapBuilder mb;
    int shaders[kShaders];
    for (int i = 0; i < kShaders; i++) shaders[i] = mb.AddShader(("textures/bench/s" + std::to_string(i)).c_str(), 0, 1);
    int lightmaps[kLightmaps];
    for (int i = 0; i < kLightmaps; i++) lightmaps[i] = mb.AddLightmap(std::vector<uint8_t>(128 * 128 * 3, (uint8_t)(64 + 32 * i)));
    const float half = kTiles * 32;
    mb.AddBox({-half, -half, -16}, {half, half, 0});
    int n = 0;
    for (int y = 0; y < kTiles; y++) {
        for (int x = 0; x < kTiles; x++, n++) {
            const float x0 = -half + 64 * x, y0 = -half + 64 * y;
            std::vector<mbDrawVert> quad;
            for (const auto &c : {std::array<float, 2>{0, 0}, {0, 64}, {64, 64}, {64, 0}}) {  // clockwise from above
                mbDrawVert v{};
                v.xyz = {x0 + c[0], y0 + c[1], 0};
                v.st[0] = c[0] / 64, v.st[1] = c[1] / 64;
                v.lightmap[0] = c[0] / 64, v.lightmap[1] = c[1] / 64;
                v.normal = {0, 0, 1};
                memset(v.color, 255, 4);
                quad.push_back(v);
            }
            mb.AddFace(quad, {}, shaders[n % kShaders], lightmaps[n / kShaders % kLightmaps]);
        }
    }
    const float step = 2 * half / kPillars;
    for (int y = 0; y < kPillars; y++) {
        for (int x = 0; x < kPillars; x++, n++) {
            const float x0 = -half + step * x + 24, y0 = -half + step * y + 24;
            const int brush = mb.AddBox({x0, y0, 0}, {x0 + 24, y0 + 24, (float)(64 + (x * 7 + y * 13) % 5 * 32)}, shaders[n % kShaders]);
            mb.AddBoxFaces(brush, shaders[n % kShaders], lightmaps[n / kShaders % kLightmaps]);
        }
    }
    for (int p = 0; p < 2; p++) {
        std::vector<mbVec3> points;
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++) points.push_back({-256.0f + 512 * p + 64 * i, 64.0f * j, i == 1 ? 96.0f : 16.0f});
        const int patch = mb.AddPatch(3, 3, points, shaders[p]);
        mb.SetPatchRender(patch, lightmaps[p]);
    }
    return mb;
}

// The library on its offscreen window with the world loaded, once.
struct benchWorld_t {
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    renderExport_t *rx = nullptr;

    void Start(void) {
        if (rx) return;
        std::string error;
        if (!GS_StartInstall(&base, &home, &error)) abort();
        for (int i = 0; i < kShaders; i++) {
            const std::string tga = IW_Tga(IW_Pattern(64, 64, (unsigned)i + 1), 2, 32);
            TH_WriteFile(home.path, (BASEGAME "/textures/bench/s" + std::to_string(i) + ".tga").c_str(), tga.data(), tga.size());
        }
        const std::vector<uint8_t> map = BW_World().Build();
        MB_WriteToGame(home.path, "bench", map);
        thError_t e{};
        rx = RL_StartLinkedLibrary(GetRefAPI, &imp, &e);
        if (!rx) abort();
        TH_CaptureBegin();
        e = TH_Catch([&] { rx->LoadWorld("maps/bench.bsp"); });
        TH_CaptureEnd();
        if (e.raised) abort();
        Cvar_Set("r_primitives", "2");  // every batch one glDrawElements, the counted call
        realDrawElements = yglDrawElements;
        yglDrawElements = BW_DrawElements;
    }
    // From behind the floor's -x edge, 400 up, looking along +x and down.
    static renderView_t View(int time) {
        renderView_t view{};
        view.width = 640, view.height = 480;
        view.fov_x = 90, view.fov_y = 73.74f;
        VectorSet(view.vieworg, -2000, 0, 1400);
        const float pitch = DEG2RAD(-35.0f);
        VectorSet(view.viewaxis[0], cosf(pitch), 0, sinf(pitch));
        VectorSet(view.viewaxis[1], 0, 1, 0);
        VectorSet(view.viewaxis[2], -sinf(pitch), 0, cosf(pitch));
        view.time = time;
        return view;
    }
};
benchWorld_t world;

void BM_WorldFrame(benchmark::State &state) {
    world.Start();
    int64_t calls = 0, surfaces = 0;
    std::set<std::pair<int, int>> combinations;  // shader, fog x lightmap of the surfaces in view
    int time = 0;
    for (auto _ : state) {
        drawCalls = 0;
        TH_Printed([&] {
            world.rx->BeginFrame(STEREO_CENTER);
            world.rx->ClearScene();
            const renderView_t view = benchWorld_t::View(time += 16);
            world.rx->RenderScene(&view);
            surfaces += tr.refdef.numDrawSurfs;
            if (combinations.empty()) {
                for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
                    int entity, fog, dlight;
                    renderShader_t *shader;
                    R_DecomposeSort(tr.refdef.drawSurfs[i].sort, &entity, &shader, &fog, &dlight);
                    combinations.insert({shader->index, fog});
                }
            }
            world.rx->EndFrame(nullptr, nullptr);
        });
        calls += drawCalls;
    }
    const double frames = (double)state.iterations();
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["draw_calls_per_frame"] = (double)calls / frames;
    state.counters["surfaces_per_frame"] = (double)surfaces / frames;
    state.counters["shader_combinations"] = (double)combinations.size();
    state.counters["draw_calls_over_combinations"] = (double)calls / frames / (double)combinations.size();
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
