// bench_gl2_frame.cpp -- whole frames of a built world on SDL's offscreen GL
// context (Mesa's software renderer): 6 x 6 rooms of the built room
// (render_room.h: light-mapped walls, a curved column, a triangle-soup
// crate, a pedestal and a sky ceiling each), seen from three fixed places.
// The GLSL library (its static library, linked in) prints per view the
// milliseconds of the first frame after the load and of the steady frames,
// and per frame its r_speeds counters: surfaces, batches, static and
// dynamic VAO draws and program binds. The fixed-function library (its
// shared file, loaded after the GLSL library has shut down) draws the same
// views beside it: milliseconds of the first and steady frames, surfaces
// per frame (its r_speeds 1 line). Frames end with glFinish (r_finish 1).
// The GLSL library's surfaces count its depth pre-pass too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>

// first: the library's header asks for the GL prototypes
#include "renderergl2/tr_local.h"

#include "client/client_local.h"
#include "support/render_room.h"
#include "support/renderer_fixture.h"
#include "support/renderer_lib_fixture.h"

extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

namespace {

constexpr int kRooms = 6;

// The fixed places: inside the first room as the picture tests look; over
// the rooms looking down along their diagonal; low in a corner room
// looking back across the grid.
rrView_t ViewOf(int place) {
    rrView_t v;
    if (place == 1) {
        v.eye[0] = -600, v.eye[1] = 0, v.eye[2] = 1400, v.pitch = -40;
    } else if (place == 2) {
        v.eye[0] = 2700, v.eye[1] = 0, v.eye[2] = 200, v.pitch = 0;
    }
    return v;
}
renderView_t RenderViewOf(int place, int time) {
    renderView_t rv = RR_RenderView(ViewOf(place), time);
    if (place == 2) {  // turned round to look along -x
        for (int i = 0; i < 2; i++) rv.viewaxis[0][i] = -rv.viewaxis[0][i], rv.viewaxis[1][i] = -rv.viewaxis[1][i];
    }
    return rv;
}

double Milliseconds(const std::function<void()> &fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One library at a time on the offscreen window: the GLSL library linked
// in, or the fixed-function library's file.
struct benchFrames_t {
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    renderExport_t *rx = nullptr;
    void *gl1 = nullptr;
    bool core = false;
    const char *current = nullptr;
    int time = 0;

    void Use(const char *build) {
        if (current && !strcmp(current, build)) return;
        if (!core) {
            std::string error;
            TH_StartCore();
            TH_MakeTempDir(&base);
            TH_MakeTempDir(&home);
            if (!TH_StartClientFiles(base.path, home.path, &error)) abort();
            RR_WriteRoom(base.path);
            MB_WriteToGame(base.path, "rooms", RR_RoomGridMap(kRooms).Build());
            core = true;
        }
        if (rx) {
            TH_Printed([&] { rx->Shutdown(qtrue); });
            rx = nullptr;
        }
        getRefAPI_t entry = GetRefAPI;
        if (!strcmp(build, TH_RENDERER_OPENGL1)) {
            gl1 = SDL_LoadObject(TH_RendererPath(build).c_str());
            if (!gl1) abort();
            entry = (getRefAPI_t)SDL_LoadFunction(gl1, "GetRefAPI");
        }
        thError_t e{};
        rx = RL_StartLinkedLibrary(entry, &imp, &e);
        if (!rx) abort();
        TH_Printed([&] { e = TH_Catch([&] { rx->LoadWorld("maps/rooms.bsp"); }); });
        if (e.raised) abort();
        // each frame waits for the GL, so that the time is the drawing's
        Cvar_Set("r_finish", "1");
        current = build;
    }
    // One frame of the view; what it printed.
    std::string Frame(int place) {
        return TH_Printed([&] {
            rx->BeginFrame(STEREO_CENTER);
            rx->ClearScene();
            const renderView_t view = RenderViewOf(place, time += 16);
            rx->RenderScene(&view);
            rx->EndFrame(nullptr, nullptr);
        });
    }
};
benchFrames_t bench;

const char *const kPlaces[3] = {"room", "over", "across"};
double gl2Steady[3];  // the GLSL library's steady milliseconds per frame of each view

void BM_GL2Frame(benchmark::State &state) {
    const int place = (int)state.range(0);
    bench.Use(TH_RENDERER_OPENGL2);
    state.SetLabel(kPlaces[place]);
    // the first frame of the view: programs, images and the VAO cache warm up
    const double first = Milliseconds([&] { bench.Frame(place); });
    int64_t surfaces = 0, batches = 0, staticDraws = 0, dynamicDraws = 0, binds = 0;
    double steady = 0;
    for (auto _ : state) {
        steady += Milliseconds([&] { bench.Frame(place); });
        // the back end ran in EndFrame: its counters are this frame's
        const backEndCounters_t &pc = backEnd.pc;
        surfaces += pc.c_surfaces, batches += pc.c_surfBatches;
        staticDraws += pc.c_staticVaoDraws, dynamicDraws += pc.c_dynamicVaoDraws, binds += pc.c_glslShaderBinds;
    }
    const double frames = (double)state.iterations();
    gl2Steady[place] = steady / frames;
    state.counters["first_frame_ms"] = first;
    state.counters["first_over_steady"] = first / gl2Steady[place];
    state.counters["surfaces_per_frame"] = (double)surfaces / frames;
    state.counters["batches_per_frame"] = (double)batches / frames;
    state.counters["static_vao_draws_per_frame"] = (double)staticDraws / frames;
    state.counters["dynamic_vao_draws_per_frame"] = (double)dynamicDraws / frames;
    state.counters["program_binds_per_frame"] = (double)binds / frames;
    state.counters["surfaces_per_batch"] = batches ? (double)surfaces / (double)batches : 0;
}
BENCHMARK(BM_GL2Frame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fixed-function library's r_speeds 1 line: "<shaders>/<surfaces> shaders/surfs ...".
int SurfacesOf(const std::string &printed) {
    const size_t at = printed.find(" shaders/surfs");
    if (at == std::string::npos) return -1;
    const size_t slash = printed.rfind('/', at);
    return slash == std::string::npos ? -1 : atoi(printed.c_str() + slash + 1);
}

void BM_GL1Frame(benchmark::State &state) {
    const int place = (int)state.range(0);
    bench.Use(TH_RENDERER_OPENGL1);
    state.SetLabel(kPlaces[place]);
    Cvar_Set("r_speeds", "0");
    const double first = Milliseconds([&] { bench.Frame(place); });
    Cvar_Set("r_speeds", "1");
    // the console's copy on the standard output is set aside while the
    // r_speeds lines are printed
    fflush(stdout);
    const int out = dup(1), quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    int64_t surfaces = 0;
    double steady = 0;
    for (auto _ : state) {
        // the line printed in a frame counts the frame before
        steady += Milliseconds([&] { surfaces += std::max(0, SurfacesOf(bench.Frame(place))); });
    }
    fflush(stdout);
    dup2(out, 1);
    close(out), close(quiet);
    Cvar_Set("r_speeds", "0");
    const double frames = (double)state.iterations();
    state.counters["first_frame_ms"] = first;
    state.counters["surfaces_per_frame"] = (double)surfaces / frames;
    // the GLSL library's steady frame of the same view, when it ran before
    if (gl2Steady[place] > 0) state.counters["gl2_over_gl1_ms"] = gl2Steady[place] / (steady / frames);
}
BENCHMARK(BM_GL1Frame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
