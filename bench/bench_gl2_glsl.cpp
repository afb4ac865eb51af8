// bench_gl2_glsl.cpp -- the GLSL library's program catalogue on the
// offscreen context (its static library, started once): the whole
// catalogue built again on the live context, and a second renderer start
// after RE_Shutdown(0). Mesa's shader disk cache is off, so every program
// is really compiled. Counters: "programs" built per start, "ms/start",
// and "compile+link share", the part of the time spent in the driver's
// compile and link calls (and their status queries, which wait for them).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>

#include "client/client_local.h"
#include "renderergl2/tr_local.h"
#include "support/harness.h"
#include "support/renderer_fixture.h"

extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

namespace {

using benchClock = std::chrono::steady_clock;

// Time spent inside the driver's compile and link calls.
double driverSeconds;
struct driverTimer_t {
    benchClock::time_point start = benchClock::now();
    ~driverTimer_t() { driverSeconds += std::chrono::duration<double>(benchClock::now() - start).count(); }
};
decltype(yglCompileShader) realCompileShader;
decltype(yglLinkProgram) realLinkProgram;
decltype(yglGetShaderiv) realGetShaderiv;
decltype(yglGetProgramiv) realGetProgramiv;
void APIENTRY TimedCompileShader(GLuint shader) {
    driverTimer_t t;
    realCompileShader(shader);
}
void APIENTRY TimedLinkProgram(GLuint program) {
    driverTimer_t t;
    realLinkProgram(program);
}
void APIENTRY TimedGetShaderiv(GLuint shader, GLenum name, GLint *value) {
    driverTimer_t t;
    realGetShaderiv(shader, name, value);
}
void APIENTRY TimedGetProgramiv(GLuint program, GLenum name, GLint *value) {
    driverTimer_t t;
    realGetProgramiv(program, name, value);
}

struct benchLibrary_t {
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    glConfig_t config{};
    renderExport_t *re = nullptr;
    bool started = false;

    void Register(void) {
        TH_CaptureBegin();
        re->BeginRegistration(&config);
        TH_CaptureEnd();
        if (!tr.registered) abort();
        // loaded with the context, which a restart keeps
        if (yglCompileShader == TimedCompileShader) return;
        realCompileShader = yglCompileShader;
        realLinkProgram = yglLinkProgram;
        realGetShaderiv = yglGetShaderiv;
        realGetProgramiv = yglGetProgramiv;
        yglCompileShader = TimedCompileShader;
        yglLinkProgram = TimedLinkProgram;
        yglGetShaderiv = TimedGetShaderiv;
        yglGetProgramiv = TimedGetProgramiv;
    }
    void Start(void) {
        if (started) return;
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        TH_StartCore();
        TH_MakeTempDir(&base);
        TH_MakeTempDir(&home);
        std::string error;
        if (!TH_StartClientFiles(base.path, home.path, &error)) abort();
        TH_UseOffscreenSdl();
        Cmd_ExecuteString("set r_mode 3");
        CL_FillRefImport(&imp);
        re = GetRefAPI(REF_API_VERSION, &imp);
        Register();
        started = true;
    }
};
benchLibrary_t lib;

int BuiltPrograms(void) {
    const glslProgram_t *groups[] = {tr.genericPrograms, tr.fogPrograms, tr.dlightPrograms, tr.lightallPrograms,
                                     tr.shadowFillPrograms, tr.calcLevelsPrograms, tr.depthBlurPrograms};
    const int counts[] = {GENERICDEF_COUNT, FOGDEF_COUNT, DLIGHTDEF_COUNT, LIGHTDEF_COUNT, SHADOWFILLDEF_COUNT, 2, 4};
    int built = 0;
    for (int g = 0; g < (int)ARRAY_LEN(groups); g++)
        for (int i = 0; i < counts[g]; i++) built += groups[g][i].programObject != 0;
    for (const glslProgram_t *p : {&tr.textureColorProgram, &tr.pshadowProgram, &tr.down4xProgram, &tr.bokehProgram,
                                   &tr.tonemapProgram, &tr.shadowMaskProgram, &tr.ssaoProgram})
        built += p->programObject != 0;
    return built;
}

void Report(benchmark::State &state, double seconds) {
    state.counters["programs"] = BuiltPrograms();
    state.counters["ms/start"] = benchmark::Counter(seconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["compile+link share"] = seconds > 0 ? driverSeconds / seconds : 0;
}

// The catalogue alone, deleted and built again on the live context.
void BM_CatalogueStartUp(benchmark::State &state) {
    lib.Start();
    double seconds = 0;
    driverSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TH_CaptureBegin();
        GLSL_ShutdownGPUShaders();
        TH_CaptureEnd();
        state.ResumeTiming();
        auto start = benchClock::now();
        TH_CaptureBegin();
        GLSL_InitGPUShaders();
        TH_CaptureEnd();
        seconds += std::chrono::duration<double>(benchClock::now() - start).count();
    }
    Report(state, seconds);
}
BENCHMARK(BM_CatalogueStartUp)->Unit(benchmark::kMillisecond);

// A whole second start of the renderer after RE_Shutdown(0), the window kept.
void BM_SecondStartAfterShutdown(benchmark::State &state) {
    lib.Start();
    double seconds = 0;
    driverSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TH_CaptureBegin();
        lib.re->Shutdown(qfalse);
        TH_CaptureEnd();
        state.ResumeTiming();
        auto start = benchClock::now();
        lib.Register();
        seconds += std::chrono::duration<double>(benchClock::now() - start).count();
    }
    Report(state, seconds);
}
BENCHMARK(BM_SecondStartAfterShutdown)->Unit(benchmark::kMillisecond);

}  // namespace
