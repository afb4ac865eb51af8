// bench_gl1_tess.cpp -- the fixed-function library's batch in process (its
// static library on the recording GL): appending 64-point faces, a 33 x 33
// grid at full detail and a 999-vertex MD3 surface lerped between two
// frames into a batch whose iterator only counts ("verts/s"), and one
// 999-vertex batch through a wave colour, a rotate and a scroll
// ("batches/s"), a 999-vertex MDR surface of 4 weights a vertex skinned
// between two frames, and a 999-vertex IQM surface of 4 influences a vertex
// (nearly every vertex its own weighting) skinned between two frames
// ("verts/s").
#include <benchmark/benchmark.h>

#include "renderergl1/tess_fixture.h"
#include "support/iqm_writer.h"
#include "support/model_writer.h"

namespace {

int flushes;
void CountBatch(void) { flushes++; }

// The library started once for the whole program.
struct benchLibrary_t {
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    renderShader_t shader{};
    shaderStage_t stage{};
    bool started = false;

    void Start(void) {
        if (started) return;
        std::string error;
        if (!GS_StartInstall(&base, &home, &error)) abort();
        TH_CaptureBegin();
        if (!GS_StartLibrary(&imp)) abort();
        TH_CaptureEnd();
        TS_TestShader(&shader, &stage, "bench", CountBatch);
        TS_ResetView();
        started = true;
    }
};
benchLibrary_t lib;

// Appends the surface repeatedly; vertexes appended per second.
template <class S>
void AppendSurface(benchmark::State &state, S &surface, int64_t vertexes) {
    lib.Start();
    RB_BeginSurface(&lib.shader, 0);
    for (auto _ : state) {
        rb_surfaceTable[*(int *)&surface](&surface);
        benchmark::ClobberMemory();
    }
    RB_EndSurface();
    state.counters["verts/s"] = benchmark::Counter((double)(vertexes * state.iterations()), benchmark::Counter::kIsRate);
}

// A model surface appended as frame 1 of an entity, 0.3 of the way back to
// frame 0.
template <class S>
void AppendBetweenFrames(benchmark::State &state, S &surface, int64_t vertexes) {
    trRefEntity_t ent{};
    ent.e.frame = 1;
    ent.e.backlerp = 0.3f;
    backEnd.currentEntity = &ent;
    AppendSurface(state, surface, vertexes);
    backEnd.currentEntity = &tr.worldEntity;
}

void BM_Faces64(benchmark::State &state) {
    std::vector<int> indexes;
    for (int i = 0; i < 62; i++) indexes.insert(indexes.end(), {0, i + 1, i + 2});
    tsFace_t face = TS_Face(64, indexes);
    AppendSurface(state, *face.face(), 64);
}
BENCHMARK(BM_Faces64);

void BM_Grid33(benchmark::State &state) {
    lib.Start();
    Cvar_Set("r_lodCurveError", "1e9");
    tsGrid_t grid = TS_Grid(33, 33, 1);
    AppendSurface(state, *grid.grid(), 33 * 33);
}
BENCHMARK(BM_Grid33);

void BM_Md3Lerp999(benchmark::State &state) {
    lib.Start();
    tsMd3_t md3 = TS_Md3(999, 0x1020, 0x4080);
    AppendBetweenFrames(state, *md3.surface(), 999);
}
BENCHMARK(BM_Md3Lerp999);

void BM_MdrSkin999(benchmark::State &state) {
    lib.Start();
    const std::string file = MW_Mdr(MW_MdrModel(8, 2, 1, 999, 4, "bench"));
    TH_WriteFile(lib.home.path, BASEGAME "/models/bench.mdr", file.data(), file.size());
    const renderModel_t *mod = R_GetModelByHandle(RE_RegisterModel("models/bench.mdr"));
    if (mod->type != MODTYPE_MDR) abort();
    const mdrHeader_t *mdr = (const mdrHeader_t *)mod->modelData;
    mdrLOD_t *lod = (mdrLOD_t *)((byte *)mdr + mdr->ofsLODs);
    mdrSurface_t *surface = (mdrSurface_t *)((byte *)lod + lod->ofsSurfaces);
    AppendBetweenFrames(state, *surface, 999);
}
BENCHMARK(BM_MdrSkin999);

void BM_IqmSkin999(benchmark::State &state) {
    lib.Start();
    const std::string file = MW_Iqm(MW_IqmModel(1, 999, 8, 2, 4, "bench", true));
    TH_WriteFile(lib.home.path, BASEGAME "/models/bench.iqm", file.data(), file.size());
    const renderModel_t *mod = R_GetModelByHandle(RE_RegisterModel("models/bench.iqm"));
    if (mod->type != MODTYPE_IQM) abort();
    iqmSurface_t *surface = ((iqmModelData_t *)mod->modelData)->surfaces;
    AppendBetweenFrames(state, *surface, 999);
}
BENCHMARK(BM_IqmSkin999);

void BM_WaveRotateScroll999(benchmark::State &state) {
    lib.Start();
    RB_BeginSurface(&lib.shader, 0);
    tess.numVertexes = 999;
    for (int i = 0; i < 999; i++) {
        tess.xyz[i][0] = (float)i;
        tess.svars.texcoords[0][i][0] = i / 999.0f;
    }
    const waveForm_t wave{GF_SIN, 0.5f, 0.5f, 0.1f, 2};
    const float scroll[2] = {0.5f, -0.25f};
    double time = 0;
    for (auto _ : state) {
        tess.shaderTime = time += 0.016;
        RB_CalcWaveColor(&wave, tess.svars.colors[0]);
        RB_CalcRotateTexCoords(30, tess.svars.texcoords[0][0]);
        RB_CalcScrollTexCoords(scroll, tess.svars.texcoords[0][0]);
        benchmark::ClobberMemory();
    }
    tess.numVertexes = 0;
    state.counters["batches/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveRotateScroll999);

}  // namespace
