// tess_fixture.h -- the batch of the fixed-function library in process (its
// static library on the recording GL, started as shader_fixture.h does),
// with a test shader whose stage iterator records every batch RB_EndSurface
// hands it, and surface records built in code: faces, triangle soups,
// polygons, grids and MD3 surfaces.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "renderergl1/shader_fixture.h"

// One batch as its stage iterator saw it.
struct tsBatch_t {
    int numVertexes, numIndexes, dlightBits, fogNum;
    std::vector<std::array<float, 4>> xyz, normal;
    std::vector<std::array<float, 4>> texCoords;  // bundle 0 s, t, bundle 1 s, t
    std::vector<std::array<byte, 4>> colors;
    std::vector<int> vertexDlightBits;
    std::vector<uint32_t> indexes;
};

inline std::vector<tsBatch_t> ts_batches;
// Run by the recording iterator before it records (deforms, stage calculations).
inline std::function<void()> ts_beforeRecord;

inline void TS_RecordBatch(void) {
    if (ts_beforeRecord) ts_beforeRecord();
    tsBatch_t b{tess.numVertexes, tess.numIndexes, tess.dlightBits, tess.fogNum, {}, {}, {}, {}, {}, {}};
    for (int i = 0; i < tess.numVertexes; i++) {
        b.xyz.push_back({tess.xyz[i][0], tess.xyz[i][1], tess.xyz[i][2], 0});
        b.normal.push_back({tess.normal[i][0], tess.normal[i][1], tess.normal[i][2], 0});
        b.texCoords.push_back({tess.texCoords[i][0][0], tess.texCoords[i][0][1], tess.texCoords[i][1][0], tess.texCoords[i][1][1]});
        b.colors.push_back({tess.vertexColors[i][0], tess.vertexColors[i][1], tess.vertexColors[i][2], tess.vertexColors[i][3]});
        b.vertexDlightBits.push_back(tess.vertexDlightBits[i]);
    }
    b.indexes.assign(tess.indexes, tess.indexes + tess.numIndexes);
    ts_batches.push_back(std::move(b));
}

// A marker the tessellators never write: a normal left as it was.
constexpr float TS_UNWRITTEN = 7.0f;

// A one-stage shader (that writes normals) drawn by the given iterator.
inline void TS_TestShader(renderShader_t *sh, shaderStage_t *stage, const char *name, void (*iterator)(void)) {
    *sh = renderShader_t{};
    *stage = shaderStage_t{};
    Y_strncpyz(sh->name, name, sizeof(sh->name));
    sh->stageIterator = iterator;
    sh->needsNormals = 1;
    stage->active = 1;
    sh->stages[0] = stage;
    sh->numStages = 1;
}

// The world seen from the origin along +x.
inline void TS_ResetView(void) {
    memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
    memset(&backEnd.orient, 0, sizeof(backEnd.orient));
    for (int k = 0; k < 3; k++) {
        backEnd.viewParms.orient.axis[k][k] = 1;
        backEnd.orient.axis[k][k] = 1;
    }
    backEnd.currentEntity = &tr.worldEntity;
}

class GL1TessTest : public ::testing::Test {
   protected:
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    renderExport_t *rx = nullptr;
    renderShader_t testShader{};
    shaderStage_t testStage{};

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GS_StartInstall(&base, &home, &error)) << error;
        thError_t e{};
        TH_CaptureBegin();
        rx = GS_StartLibrary(&imp, &e);
        TH_CaptureEnd();
        ASSERT_FALSE(e.raised) << e.text;
        ts_batches.clear();
        ts_beforeRecord = nullptr;
        TS_TestShader(&testShader, &testStage, "tess", TS_RecordBatch);
        TS_ResetView();
        ClearBatch();
    }
    void TearDown() override {
        ts_beforeRecord = nullptr;
        backEnd.currentEntity = nullptr;
        if (rx) TH_Catch([this] { rx->Shutdown(qfalse); });
        GS_StopInstall(&base, &home);
    }
    // Every array of the batch zero, the normals marked unwritten.
    static void ClearBatch(void) {
        memset(tess.indexes, 0, sizeof(tess.indexes));
        memset(tess.xyz, 0, sizeof(tess.xyz));
        for (auto &n : tess.normal) n[0] = n[1] = n[2] = n[3] = TS_UNWRITTEN;
        memset(tess.texCoords, 0, sizeof(tess.texCoords));
        memset(tess.vertexColors, 0, sizeof(tess.vertexColors));
        memset(tess.vertexDlightBits, 0, sizeof(tess.vertexDlightBits));
        tess.numIndexes = tess.numVertexes = 0;
    }
    void Begin(int fogNum = 0) { RB_BeginSurface(&testShader, fogNum); }
    // Ends the open batch (recorded when it has indexes).
    static void End(void) { RB_EndSurface(); }
    static thError_t Draw(void *surface) {
        return TH_Catch([surface] { rb_surfaceTable[*(int *)surface](surface); });
    }
};

// ---------------------------------------------------------------------------
// surface records
// ---------------------------------------------------------------------------

// A face of n points (point i at (i, 2i, 3i), st (i, -i), lightmap (i/2, 1),
// colour (i, 1, 2, 3) low bytes) with the given indexes.
struct tsFace_t {
    std::vector<byte> data;
    faceSurface_t *face() { return (faceSurface_t *)data.data(); }
};
inline tsFace_t TS_Face(int points, const std::vector<int> &indexes, int dlightBits = 0) {
    const size_t pointBytes = sizeof(float) * FACE_VERTEX_SIZE * (size_t)(points > 0 ? points : 1);
    const size_t offset = offsetof(faceSurface_t, points) + pointBytes;
    tsFace_t f;
    f.data.assign(offset + indexes.size() * sizeof(int), 0);
    faceSurface_t *face = f.face();
    face->surfaceType = SURFTYPE_FACE;
    face->plane.normal[2] = 1;
    face->dlightBits = dlightBits;
    face->pointCount = points;
    face->indexCount = (int)indexes.size();
    face->indexOffset = (int)offset;
    float *p = face->points[0];
    for (int i = 0; i < points; i++, p += FACE_VERTEX_SIZE) {
        p[0] = (float)i, p[1] = 2.0f * i, p[2] = 3.0f * i;
        p[3] = (float)i, p[4] = -(float)i, p[5] = i * 0.5f, p[6] = 1;
        const byte color[4] = {(byte)i, 1, 2, 3};
        memcpy(p + 7, color, 4);
    }
    if (!indexes.empty()) memcpy(f.data.data() + offset, indexes.data(), indexes.size() * sizeof(int));
    return f;
}
// n indexes that all name vertex 0 (a surface short of vertexes).
inline std::vector<int> TS_Zeros(int n) { return std::vector<int>((size_t)n, 0); }

// A grid of width x height vertexes; vertex (r, c) at (0, c, r) with
// st (c, r); the thresholds of inner columns and rows as given (the rest 0).
struct tsGrid_t {
    std::vector<byte> data;
    std::vector<float> widthError, heightError;
    gridSurface_t *grid() { return (gridSurface_t *)data.data(); }
};
inline tsGrid_t TS_Grid(int width, int height, float innerError, int dlightBits = 0) {
    tsGrid_t g;
    g.data.assign(sizeof(gridSurface_t) + sizeof(bspDrawVert_t) * (size_t)(width * height), 0);
    g.widthError.assign((size_t)width, innerError);
    g.heightError.assign((size_t)height, innerError);
    gridSurface_t *grid = g.grid();
    grid->surfaceType = SURFTYPE_GRID;
    grid->dlightBits = dlightBits;
    grid->lodOrigin[0] = 100;  // 100 units ahead of the eye
    grid->width = width;
    grid->height = height;
    grid->widthLodError = g.widthError.data();
    grid->heightLodError = g.heightError.data();
    bspDrawVert_t *verts = grid->verts;  // width * height of them past the record's one
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++) {
            bspDrawVert_t &v = verts[r * width + c];
            v.xyz[1] = (float)c, v.xyz[2] = (float)r;
            v.st[0] = (float)c, v.st[1] = (float)r;
            v.normal[0] = -1;
        }
    return g;
}

// An MD3 surface of n vertexes and n - 2 fan triangles over two frames:
// frame f puts vertex i at (i + 64 f, -i, 2 f) in units of 1/64, with the
// packed normal of each frame given.
struct tsMd3_t {
    std::vector<byte> data;
    md3Surface_t *surface() { return (md3Surface_t *)data.data(); }
};
inline tsMd3_t TS_Md3(int n, int16_t normal0, int16_t normal1) {
    const int triangles = n - 2;
    const size_t triOffset = sizeof(md3Surface_t), stOffset = triOffset + 12 * (size_t)triangles, xyzOffset = stOffset + 8 * (size_t)n,
                 end = xyzOffset + 2 * 8 * (size_t)n;
    tsMd3_t m;
    m.data.assign(end, 0);
    md3Surface_t *s = m.surface();
    s->ident = SURFTYPE_MESH;
    s->frameCount = 2;
    s->vertCount = n;
    s->triangleCount = triangles;
    s->triangleOffset = (int)triOffset;
    s->stOffset = (int)stOffset;
    s->xyzNormalOffset = (int)xyzOffset;
    s->endOffset = (int)end;
    int *tri = (int *)(m.data.data() + triOffset);
    for (int t = 0; t < triangles; t++) tri[3 * t] = 0, tri[3 * t + 1] = t + 1, tri[3 * t + 2] = t + 2;
    float *st = (float *)(m.data.data() + stOffset);
    for (int i = 0; i < n; i++) st[2 * i] = (float)i, st[2 * i + 1] = 0.5f;
    md3XyzNormal_t *v = (md3XyzNormal_t *)(m.data.data() + xyzOffset);
    for (int f = 0; f < 2; f++)
        for (int i = 0; i < n; i++) {
            md3XyzNormal_t &x = v[f * n + i];
            x.xyz[0] = (int16_t)(i + 64 * f), x.xyz[1] = (int16_t)-i, x.xyz[2] = (int16_t)(2 * f);
            x.normal = f ? normal1 : normal0;
        }
    return m;
}
