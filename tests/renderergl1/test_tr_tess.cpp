// Surface tessellation of the fixed-function library in process: faces and
// the overflow rule, triangle soups, polygons, grids with their level of
// detail and their split over batches, MD3 frames and normals, quad stamps
// and the table's entries that draw nothing. A flush is seen as a batch the
// test shader's recording iterator received.
#include <map>

#include "renderergl1/tess_fixture.h"

TEST_F(GL1TessTest, FacesFitOrEndTheBatch) {
    // 999 points fit an empty batch
    tsFace_t big = TS_Face(999, {0, 1, 998});
    Begin();
    ASSERT_FALSE(Draw(big.face()).raised);
    EXPECT_TRUE(ts_batches.empty());
    EXPECT_EQ(tess.numVertexes, 999);
    End();
    ASSERT_EQ(ts_batches.size(), 1u);

    // after one vertex the same face ends that batch first
    tsFace_t one = TS_Face(1, {0, 0, 0});
    ts_batches.clear();
    Begin();
    ASSERT_FALSE(Draw(one.face()).raised);
    ASSERT_FALSE(Draw(big.face()).raised);
    ASSERT_EQ(ts_batches.size(), 1u);
    EXPECT_EQ(ts_batches[0].numVertexes, 1);
    EXPECT_EQ(tess.numVertexes, 999);
    EXPECT_EQ(tess.indexes[2], 998u);  // relative to the new batch
    End();

    // too large alone: the open batch is drawn, then the error
    const struct {
        int points, indexes;
        const char *error;
    } rows[] = {
        {1000, 3, "RB_CheckOverflow: verts > MAX (1000 > 1000)"},
        {3, 6000, "RB_CheckOverflow: indices > MAX (6000 > 6000)"},
        {1000, 6000, "RB_CheckOverflow: verts > MAX (1000 > 1000)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.error);
        ts_batches.clear();
        tsFace_t large = TS_Face(row.points, TS_Zeros(row.indexes));
        Begin();
        ASSERT_FALSE(Draw(one.face()).raised);
        thError_t e = Draw(large.face());
        EXPECT_TRUE(e.raised);
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_STREQ(e.text, row.error);
        ASSERT_EQ(ts_batches.size(), 1u);
        EXPECT_EQ(ts_batches[0].numVertexes, 1);
    }
    EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0.0f);
    EXPECT_EQ(tess.indexes[SHADER_MAX_INDEXES - 1], 0u);
}

TEST_F(GL1TessTest, AFaceAppendsItsPointsAndLightBits) {
    tsFace_t first = TS_Face(3, {0, 1, 2}, 0x1), second = TS_Face(4, {0, 1, 2, 0, 2, 3}, 0x4);
    second.face()->plane.normal[2] = 0, second.face()->plane.normal[1] = 1;
    for (int needsNormals : {1, 0}) {
        SCOPED_TRACE(needsNormals);
        ClearBatch();
        ts_batches.clear();
        testShader.needsNormals = needsNormals;
        Begin(5);
        Draw(first.face());
        Draw(second.face());
        End();
        ASSERT_EQ(ts_batches.size(), 1u);
        const tsBatch_t &b = ts_batches[0];
        EXPECT_EQ(b.numVertexes, 7);
        EXPECT_EQ(b.fogNum, 5);
        EXPECT_EQ(b.dlightBits, 0x5);
        EXPECT_EQ(b.indexes, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
        const std::array<float, 4> point5 = {2, 4, 6, 0}, coords5 = {2, -2, 1, 1};
        const std::array<byte, 4> color5 = {2, 1, 2, 3};
        EXPECT_EQ(b.xyz[5], point5);
        EXPECT_EQ(b.texCoords[5], coords5);
        EXPECT_EQ(b.colors[5], color5);
        EXPECT_EQ(b.vertexDlightBits[2], 0x1);
        EXPECT_EQ(b.vertexDlightBits[3], 0x4);
        if (needsNormals) {
            EXPECT_EQ(b.normal[0][2], 1.0f);
            EXPECT_EQ(b.normal[6][1], 1.0f);
        } else {
            EXPECT_EQ(b.normal[6][1], TS_UNWRITTEN);
        }
    }
}

TEST_F(GL1TessTest, TriangleSoupsAndPolygons) {
    // a soup whose indexes would reach 6000 ends the batch first
    std::vector<bspDrawVert_t> verts(3);
    for (int i = 0; i < 3; i++) verts[i].xyz[0] = (float)i, verts[i].normal[1] = 1, verts[i].lightmap[1] = 0.25f;
    std::vector<int> indexes(5997);
    for (size_t i = 0; i < indexes.size(); i++) indexes[i] = (int)(i % 3);
    triangleSurface_t soup{};
    soup.surfaceType = SURFTYPE_TRIANGLES;
    soup.dlightBits = 0x2;
    soup.indexCount = (int)indexes.size();
    soup.indexes = indexes.data();
    soup.vertCount = 3;
    soup.verts = verts.data();
    tsFace_t one = TS_Face(1, {0, 0, 0});
    Begin();
    Draw(one.face());
    Draw(&soup);
    ASSERT_EQ(ts_batches.size(), 1u);
    EXPECT_EQ(tess.numIndexes, 5997);
    EXPECT_EQ(tess.dlightBits, 0x2);
    EXPECT_EQ(tess.normal[2][1], 1.0f);
    EXPECT_EQ(tess.texCoords[1][1][1], 0.25f);
    End();

    // polygons: a fan, none for fewer than 3 vertexes
    polyVert_t pv[4] = {};
    for (int i = 0; i < 4; i++) pv[i].xyz[2] = (float)i, pv[i].st[0] = 0.5f, pv[i].modulate[3] = 200;
    srfPoly_t two{SURFTYPE_POLYCHAIN, 0, 0, 2, pv}, three{SURFTYPE_POLYCHAIN, 0, 0, 3, pv}, four{SURFTYPE_POLYCHAIN, 0, 0, 4, pv};
    ts_batches.clear();
    Begin();
    Draw(&two);
    EXPECT_EQ(tess.numVertexes, 2);
    EXPECT_EQ(tess.numIndexes, 0);
    Draw(&three);
    Draw(&four);
    End();
    ASSERT_EQ(ts_batches.size(), 1u);
    const tsBatch_t &b = ts_batches[0];
    EXPECT_EQ(b.indexes, (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 5, 7, 8}));
    EXPECT_EQ(b.xyz[4][2], 2.0f);
    EXPECT_EQ(b.texCoords[4][0], 0.5f);
    EXPECT_EQ(b.colors[8][3], 200);
    EXPECT_EQ(b.normal[3][0], TS_UNWRITTEN);
    EXPECT_EQ(b.dlightBits, 0);
}

// The grid cells (row, column of their first corner) each recorded
// triangle covers, counted; the rows each batch spans.
static std::map<std::pair<int, int>, int> TS_GridCells(void) {
    std::map<std::pair<int, int>, int> cells;
    for (const tsBatch_t &b : ts_batches) {
        for (size_t t = 0; t + 2 < b.indexes.size(); t += 3) {
            int r = 1 << 30, c = 1 << 30;
            for (int k = 0; k < 3; k++) {
                const auto &st = b.texCoords[b.indexes[t + k]];
                c = std::min(c, (int)st[0]);
                r = std::min(r, (int)st[1]);
            }
            cells[{r, c}]++;
        }
    }
    return cells;
}

TEST_F(GL1TessTest, GridsChooseTheirDetail) {
    const struct {
        const char *lodCurveError;
        int width, height;
        float innerError;
        int usedWidth, usedHeight;
    } rows[] = {
        {"-1", 2, 2, 0, 2, 2},                                // a 2 x 2 grid always draws its quad
        {"1e9", 2, 2, 0, 2, 2},    {"-1", 5, 3, 0.5f, 2, 2},  // thresholds above 0 drop every inner one
        {"-1", 5, 3, 0, 5, 3},                                // a threshold of 0 is reached by an error of 0
        {"1e9", 9, 9, 1e5f, 9, 9},                            // a large error keeps all
        {"250", 9, 9, 10, 2, 2},                              // 250 / 100 reaches no threshold of 10
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.lodCurveError << " " << row.width << "x" << row.height);
        Cvar_Set("r_lodCurveError", row.lodCurveError);
        ts_batches.clear();
        tsGrid_t g = TS_Grid(row.width, row.height, row.innerError);
        Begin();
        Draw(g.grid());
        End();
        ASSERT_EQ(ts_batches.size(), 1u);
        EXPECT_EQ(ts_batches[0].numVertexes, row.usedWidth * row.usedHeight);
        EXPECT_EQ(ts_batches[0].numIndexes, (row.usedWidth - 1) * (row.usedHeight - 1) * 6);
        EXPECT_EQ(ts_batches[0].xyz.back()[1], (float)(row.width - 1));  // the last column always ends the list
    }
}

TEST_F(GL1TessTest, AFullGridSpansBatchesWithoutGaps) {
    Cvar_Set("r_lodCurveError", "1e9");
    tsGrid_t g = TS_Grid(65, 65, 1, 0x9);
    testShader.needsNormals = 0;
    Begin();
    ASSERT_FALSE(Draw(g.grid()).raised);
    End();
    ASSERT_GE(ts_batches.size(), 5u);  // 65 x 65 vertexes need at least 5 batches
    for (size_t i = 0; i < ts_batches.size(); i++) {
        const tsBatch_t &b = ts_batches[i];
        EXPECT_EQ(b.dlightBits & 0x9, 0x9) << "batch " << i;
        EXPECT_EQ(b.vertexDlightBits[0], 0x9);
        EXPECT_LT(b.numVertexes, SHADER_MAX_VERTEXES);
        EXPECT_EQ(b.normal[0][0], TS_UNWRITTEN);
        if (i) {
            EXPECT_EQ(b.texCoords.front()[1], ts_batches[i - 1].texCoords.back()[1]) << "batches overlap by a row";
        }
    }
    auto cells = TS_GridCells();
    EXPECT_EQ(cells.size(), 64u * 64u);
    for (auto &cell : cells) ASSERT_EQ(cell.second, 2) << cell.first.first << "," << cell.first.second;
}

TEST_F(GL1TessTest, Md3SurfacesLerpBetweenFrames) {
    // normals: frame 0 straight up (latitude 0, longitude 0), frame 1 along
    // +x (longitude 64 steps, a quarter turn)
    tsMd3_t m = TS_Md3(5, 0, 64);
    trRefEntity_t ent{};
    backEnd.currentEntity = &ent;

    ent.e.frame = ent.e.oldframe = 1;
    ent.e.backlerp = 0.7f;
    Begin();
    Draw(m.surface());
    End();
    ASSERT_EQ(ts_batches.size(), 1u);
    EXPECT_EQ(ts_batches[0].xyz[2][0], (2 + 64) / 64.0f);  // frame 1 alone
    EXPECT_EQ(ts_batches[0].xyz[2][2], 2 / 64.0f);
    EXPECT_NEAR(ts_batches[0].normal[2][0], 1, 1e-5);  // the table's sine, not exact
    EXPECT_EQ(ts_batches[0].indexes, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
    EXPECT_EQ(ts_batches[0].texCoords[3][0], 3.0f);

    ts_batches.clear();
    ent.e.frame = 1, ent.e.oldframe = 0, ent.e.backlerp = 0.5f;
    Begin();
    Draw(m.surface());
    End();
    ASSERT_EQ(ts_batches.size(), 1u);
    for (int i = 0; i < 5; i++) {
        const auto &p = ts_batches[0].xyz[i], &n = ts_batches[0].normal[i];
        EXPECT_FLOAT_EQ(p[0], (i + 32) / 64.0f);
        EXPECT_FLOAT_EQ(p[1], -i / 64.0f);
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1, 0.001);
        EXPECT_NEAR(n[0], n[2], 0.005);  // halfway between up and +x
    }
}

TEST_F(GL1TessTest, QuadStampsAndSurfacesThatDrawNothing) {
    tsFace_t filler = TS_Face(996, {0, 1, 2});
    Begin();
    Draw(filler.face());
    vec3_t origin = {10, 0, 0}, left = {0, 1, 0}, up = {0, 0, 2};
    byte color[4] = {1, 2, 3, 4};
    RB_AddQuadStampExt(origin, left, up, color, 0.25f, 0.5f, 0.75f, 1);
    ASSERT_EQ(ts_batches.size(), 1u);
    EXPECT_EQ(ts_batches[0].numVertexes, 996);
    EXPECT_EQ(tess.numVertexes, 4);
    EXPECT_EQ(tess.numIndexes, 6);
    const uint32_t quad[6] = {0, 1, 3, 3, 1, 2};
    for (int i = 0; i < 6; i++) EXPECT_EQ(tess.indexes[i], quad[i]);
    EXPECT_EQ(tess.xyz[1][1], -1.0f);
    EXPECT_EQ(tess.xyz[1][2], 2.0f);
    EXPECT_EQ(tess.xyz[3][2], -2.0f);
    EXPECT_EQ(tess.normal[2][0], -1.0f);  // facing the viewer
    EXPECT_EQ(tess.texCoords[2][1][0], 0.75f);
    EXPECT_EQ(tess.texCoords[3][0][1], 1.0f);
    EXPECT_EQ(tess.vertexColors[3][3], 4);

    // type 0 is reported; the flare (r_flares 0) and the skip append nothing
    int bad = SURFTYPE_BAD, skip = SURFTYPE_SKIP;
    flareSurface_t flare{SURFTYPE_FLARE, {0, 0, 0}, {1, 0, 0}, {1, 1, 1}};
    ASSERT_EQ(r_flares->integer, 0);
    std::string printed = TH_Printed([&] {
        Draw(&bad);
        Draw(&skip);
        Draw(&flare);
    });
    EXPECT_EQ(printed, "Bad surface tesselated.\n");
    EXPECT_EQ(tess.numVertexes, 4);
    EXPECT_EQ(tess.numIndexes, 6);
}
