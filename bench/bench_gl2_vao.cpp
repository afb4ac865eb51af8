// bench_gl2_vao.cpp -- the GLSL library's VAO cache on the offscreen context
// (its static library, started once): a batch of 500 world faces committed
// through the cache each frame, once the same batch every frame (found, no
// upload) and once a batch that changes every frame (staged and uploaded).
// Counters: "surfaces/s" and "uploaded bytes/frame".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "client/client_local.h"
#include "renderergl2/tr_local.h"
#include "support/harness.h"
#include "support/renderer_fixture.h"

extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

namespace {

constexpr int FACES = 500, FACE_VERTEXES = 16, FACE_INDEXES = 42;

// Bytes handed to glBufferSubData, counted on the way to the driver.
decltype(yglBufferSubData) realBufferSubData;
int64_t uploadedBytes;
void APIENTRY CountBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void *data) {
    uploadedBytes += size;
    realBufferSubData(target, offset, size, data);
}

struct benchLibrary_t {
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    glConfig_t config{};
    std::vector<surfaceVertex_t> verts;
    std::vector<std::vector<uint32_t>> indexes;  // one array per face: the cache knows faces by them
    bool started = false;

    void Start(void) {
        if (started) return;
        TH_StartCore();
        TH_MakeTempDir(&base);
        TH_MakeTempDir(&home);
        std::string error;
        if (!TH_StartClientFiles(base.path, home.path, &error)) abort();
        TH_UseOffscreenSdl();
        Cmd_ExecuteString("set r_mode 3");
        CL_FillRefImport(&imp);
        TH_CaptureBegin();
        GetRefAPI(REF_API_VERSION, &imp)->BeginRegistration(&config);
        TH_CaptureEnd();
        if (!tr.registered) abort();
        realBufferSubData = yglBufferSubData;
        yglBufferSubData = CountBufferSubData;

        verts.resize(FACE_VERTEXES);
        for (int i = 0; i < FACE_VERTEXES; i++) verts[i].xyz[0] = (float)i;
        indexes.assign(FACES, std::vector<uint32_t>(FACE_INDEXES));
        for (auto &face : indexes)
            for (int t = 0; t < FACE_INDEXES / 3; t++) {
                face[3 * t] = 0;
                face[3 * t + 1] = (uint32_t)t + 1;
                face[3 * t + 2] = (uint32_t)t + 2;
            }
        started = true;
    }
};
benchLibrary_t lib;

// One frame's world batch through the cache as the surface handlers feed it,
// the faces starting at `first`.
void CommitFaces(int first) {
    VaoCache_BindVao();
    VaoCache_InitQueue();
    for (int i = 0; i < FACES; i++) {
        qboolean end = qfalse, recycleVertexes = qfalse, recycleIndexes = qfalse;
        VaoCache_CheckAdd(&end, &recycleVertexes, &recycleIndexes, FACE_VERTEXES, FACE_INDEXES);
        if (end) {
            VaoCache_Commit();
            if (recycleVertexes) VaoCache_RecycleVertexBuffer();
            if (recycleIndexes) VaoCache_RecycleIndexBuffer();
            VaoCache_InitQueue();
        }
        VaoCache_AddSurface(lib.verts.data(), FACE_VERTEXES, lib.indexes[(first + i) % FACES].data(), FACE_INDEXES);
    }
    VaoCache_Commit();
}

void Report(benchmark::State &state) {
    state.counters["surfaces/s"] = benchmark::Counter((double)FACES * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["uploaded bytes/frame"] = benchmark::Counter((double)uploadedBytes, benchmark::Counter::kAvgIterations);
}

void BM_VaoCacheRepeatedBatch(benchmark::State &state) {
    lib.Start();
    CommitFaces(0);  // the first frame uploads it
    uploadedBytes = 0;
    for (auto _ : state) CommitFaces(0);
    Report(state);
}
BENCHMARK(BM_VaoCacheRepeatedBatch);

// Each frame the faces in another order: a batch the cache has not seen.
void BM_VaoCacheChangingBatch(benchmark::State &state) {
    lib.Start();
    uploadedBytes = 0;
    int frame = 0;
    for (auto _ : state) CommitFaces(++frame % FACES);
    Report(state);
}
BENCHMARK(BM_VaoCacheChangingBatch);

}  // namespace
