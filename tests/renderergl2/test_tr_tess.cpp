// Surface tessellation over the recording GL: the batch's room, polygons,
// grids, meshes, the choice between the VAO cache and the batch arrays, the
// VAO-backed mesh and the instant quads.
#include <gtest/gtest.h>

#include "renderergl2/batch_fixture.h"

namespace {

// SetUp leaves an empty batch of sh open. The tests hand surfaces to rb_surfaceTable by type, then
// look at what gathered in tess and at the draws recorded since the last RGL_Clear. A test that
// changes sh begins the batch again afterwards.
class Tess : public BatchTest {
   protected:
    void SetUp() override {
        BatchTest::SetUp();
        RB_BeginSurface(&sh, 0, 0);
    }
    // A polygon of n vertexes, vertex i at (i, 0, 0).
    static void Polygon(int n) {
        std::vector<polyVert_t> v(n);
        for (int i = 0; i < n; i++) v[i].xyz[0] = (float)i;
        // The surface points at the local vector, which is gone when Polygon returns. What the
        // tests read later are the values written into the arrays of tess.
        srfPoly_t poly{SURFTYPE_POLYCHAIN, 0, 0, n, v.data()};
        rb_surfaceTable[SURFTYPE_POLYCHAIN](&poly);
    }
    // The batch's indexes from first on.
    static std::vector<uint32_t> Indexes(int first = 0) {
        // The copy runs up to numIndexes, so first must not be greater than that.
        return std::vector<uint32_t>(tess.indexes + first, tess.indexes + tess.numIndexes);
    }
};

TEST_F(Tess, BatchRoomAndOverflow) {
    // A batch must stay below 1000 vertexes. 996 + 4 reaches 1000, so the batch is drawn and the
    // polygon starts a new one with 4 vertexes; 995 + 4 = 999 still fits and nothing is drawn.
    struct {
        int filled;
        int wantVertexes;
        size_t wantDraws;
    } cases[] = {{996, 4, 1}, {995, 999, 0}};
    for (auto &c : cases) {
        RB_BeginSurface(&sh, 0, 0);
        // The batch is only declared to be this full, no vertexes are written. The six indexes
        // give a flush something to draw.
        tess.numVertexes = c.filled;
        tess.numIndexes = 6;
        RGL_Clear();
        Polygon(4);
        EXPECT_EQ(tess.numVertexes, c.wantVertexes) << c.filled;
        EXPECT_EQ(Draws().size(), c.wantDraws) << c.filled;
    }

    // a piece larger than a batch ends the batch, then is refused
    RB_BeginSurface(&sh, 0, 0);
    Quad();
    RGL_Clear();
    thError_t e = TH_Catch([] { RB_CheckOverflow(1000, 0); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "RB_CheckOverflow: verts > MAX (1000 > 1000)");
    EXPECT_EQ(Draws().size(), 1u);
    // The index limit is exclusive as well: 6000 is refused, although 3 vertexes would fit.
    e = TH_Catch([] { RB_CheckOverflow(3, 6000); });
    EXPECT_STREQ(e.text, "RB_CheckOverflow: indices > MAX (6000 > 6000)");
    // the largest piece on an empty batch: nothing happens
    RB_BeginSurface(&sh, 0, 0);
    RGL_Clear();
    e = TH_Catch([] { RB_CheckOverflow(999, 0); });
    EXPECT_FALSE(e.raised);
    EXPECT_TRUE(RGL_AllCalls().empty());
}

TEST_F(Tess, PolygonsBecomeFans) {
    Polygon(3);
    EXPECT_EQ(Indexes(), (std::vector<uint32_t>{0, 1, 2}));
    Polygon(5);
    // A polygon of n vertexes gives n - 2 triangles that share its first vertex. The second
    // polygon starts at vertex 3, so its three triangles all begin with 3, and its indexes follow
    // the 3 already there.
    EXPECT_EQ(Indexes(3), (std::vector<uint32_t>{3, 4, 5, 3, 5, 6, 3, 6, 7}));
    EXPECT_EQ(tess.numVertexes, 8);
    // Vertex 7 is the fifth of the second polygon, whose own number is 4.
    EXPECT_EQ(tess.xyz[7][0], 4);
    EXPECT_EQ(tess.color[7][0], 0);
}

// A grid of width x height vertexes, vertex (c, r) at (c, r, 0), its
// level-of-detail centre 100 units ahead of the eye.
struct grid_t {
    surfaceGeometry_t srf{};
    std::vector<surfaceVertex_t> verts;
    std::vector<float> widthErrors, heightErrors;
    grid_t(int width, int height, std::vector<float> we, std::vector<float> he) : verts(width * height), widthErrors(we), heightErrors(he) {
        for (int r = 0; r < height; r++)
            for (int c = 0; c < width; c++) {
                verts[r * width + c].xyz[0] = (float)c;
                verts[r * width + c].xyz[1] = (float)r;
            }
        srf.surfaceType = SURFTYPE_GRID;
        srf.width = width;
        srf.height = height;
        srf.numVerts = width * height;
        // The surface points into the vectors of this same object. A copied grid_t would still
        // point at the vectors of the one it was copied from, so build it in place and keep it
        // alive while the surface is in use.
        srf.verts = verts.data();
        srf.widthLodError = widthErrors.data();
        srf.heightLodError = heightErrors.data();
        srf.lodOrigin[0] = 100;
    }
};

TEST_F(Tess, GridsDropColumnsByTheirError) {
    sh.isPortal = qtrue;  // never through the cache
    RB_BeginSurface(&sh, 0, 0);
    // at 100 units the allowed error is 250 / 100
    grid_t grid(5, 3, {0, 5, 5, 5, 0}, {0, 1, 0});
    rb_surfaceTable[SURFTYPE_GRID](&grid.srf);
    // The allowed error is 2.5, so the three inner columns with error 5 go, while the middle row
    // with error 1 stays. That leaves 2 columns x 3 rows.
    ASSERT_EQ(tess.numVertexes, 6);
    // Vertexes are stored row by row: entry 1 is the last column of row 0, entry 3 the last column
    // of row 1.
    EXPECT_EQ(tess.xyz[1][0], 4);
    EXPECT_EQ(tess.xyz[3][1], 1);
    // Each cell becomes two triangles. With two columns left the cell at vertex 0 has corners 0,
    // 1, 2 and 3, giving 0 2 1 and 1 2 3; the next cell adds 2 to each.
    EXPECT_EQ(Indexes(), (std::vector<uint32_t>{0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5}));

    // a negative setting allows no error: only columns of error 0 or less
    Cvar_Set2("r_lodCurveError", "-1", qtrue);
    RB_BeginSurface(&sh, 0, 0);
    grid_t flat(5, 2, {0, 0, 3, -1, 0}, {0, 0});
    rb_surfaceTable[SURFTYPE_GRID](&flat.srf);
    // Column 2 with error 3 is dropped, the column with -1 is kept, so 4 columns x 2 rows remain.
    ASSERT_EQ(tess.numVertexes, 8);
    const float columns[4] = {0, 1, 3, 4};
    for (int j = 0; j < 4; j++) EXPECT_EQ(tess.xyz[j][0], columns[j]) << j;
}

TEST_F(Tess, LargeGridsSplitIntoStripsSharingARow) {
    sh.isPortal = qtrue;
    RB_BeginSurface(&sh, 0, 0);
    // Zero errors keep every row and column: 65 x 20 = 1300 vertexes, more than one batch can
    // hold.
    grid_t grid(65, 20, std::vector<float>(65, 0), std::vector<float>(20, 0));
    RGL_Clear();
    rb_surfaceTable[SURFTYPE_GRID](&grid.srf);
    // 14 rows fill the first batch; the second starts again at row 13
    std::vector<batchDraw_t> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // 14 rows of vertexes enclose 13 strips of 64 cells, with 6 indexes to a cell.
    EXPECT_EQ(draws[0].count, 13 * 64 * 6);
    // Rows 13 to 19 are 7 rows and 6 strips. Were row 13 not repeated, the strip between rows 13
    // and 14 would belong to neither batch and leave a gap.
    EXPECT_EQ(tess.numVertexes, 7 * 65);
    EXPECT_EQ(tess.xyz[0][1], 13);
    EXPECT_EQ(tess.xyz[7 * 65 - 1][1], 19);
    EXPECT_EQ(tess.numIndexes, 6 * 64 * 6);
}

TEST_F(Tess, MeshesBlendTheirFramesOnlyWhenTheyDiffer) {
    // Frames lie one after another in verts, numVerts entries each. With one vertex, verts[0] is
    // frame 0 and verts[1] is frame 1.
    mdvVertex_t verts[2] = {};  // one vertex, two frames
    verts[0].xyz[0] = 10;
    verts[0].normal[0] = 1000;
    verts[1].xyz[0] = 20;
    verts[1].normal[0] = 3000;
    verts[0].tangent[3] = verts[1].tangent[3] = -32767;
    vec2_t st[1] = {{0.25f, 0.75f}};
    uint32_t indexes[3] = {0, 0, 0};
    mdvSurface_t srf{};
    srf.surfaceType = SURFTYPE_MESH;
    srf.numVerts = 1;
    srf.verts = verts;
    srf.st = st;
    srf.numIndexes = 3;
    srf.indexes = indexes;
    trRefEntity_t ent{};
    backEnd.currentEntity = &ent;

    // backlerp is the weight of the old frame. The second case gives 10 x 0.75 + 20 x 0.25 = 12.5
    // and 1000 x 0.75 + 3000 x 0.25 = 1500. In the first both frames are 1, so its values are
    // taken as they are, whatever backlerp says.
    struct {
        int frame, oldframe;
        float backlerp;
        float x;
        int16_t normal;
    } cases[] = {{1, 1, 0.5f, 20, 3000}, {0, 1, 0.25f, 12.5f, 1500}};
    for (auto &c : cases) {
        RB_BeginSurface(&sh, 0, 0);
        ent.e.frame = c.frame;
        ent.e.oldframe = c.oldframe;
        ent.e.backlerp = c.backlerp;
        rb_surfaceTable[SURFTYPE_MESH](&srf);
        EXPECT_EQ(tess.xyz[0][0], c.x) << c.frame;
        EXPECT_EQ(tess.normal[0][0], c.normal) << c.frame;
        EXPECT_EQ(tess.tangent[0][3], -32767);
        EXPECT_EQ(tess.texCoords[0][0][1], 0.75f);
        EXPECT_EQ(tess.numIndexes, 3);
    }
}

TEST_F(Tess, WorldSurfacesStreamIntoTheCacheWhenTheProgramsCanDeform) {
    sh.deformCount = 1;
    sh.deforms[0].kind = DEFORM_WAVE;
    sh.deforms[0].wave = {GF_SIN, 0, 1, 0, 1};
    surfaceVertex_t verts[3] = {};
    verts[2].xyz[0] = 7;
    uint32_t indexes[3] = {0, 1, 2};
    surfaceGeometry_t srf{};
    srf.numVerts = 3;
    srf.verts = verts;
    srf.numIndexes = 3;
    srf.indexes = indexes;
    srf.dlightBits = 4;

    // 1.0 is exact as a float and 1.001 is not; with the inexact time the same deform is expected
    // to go through the batch arrays. Sky and portal shaders take the arrays at either time, so
    // those rows use 1.0 to show that the flag alone decides.
    struct {
        int type;
        double time;
        qboolean sky, portal;
        bool cached;
    } cases[] = {
        {SURFTYPE_FACE, 1.0, qfalse, qfalse, true},    {SURFTYPE_TRIANGLES, 1.0, qfalse, qfalse, true},
        {SURFTYPE_FACE, 1.001, qfalse, qfalse, false}, {SURFTYPE_TRIANGLES, 1.001, qfalse, qfalse, false},
        {SURFTYPE_FACE, 1.0, qtrue, qfalse, false},    {SURFTYPE_TRIANGLES, 1.0, qfalse, qtrue, false},
    };
    for (auto &c : cases) {
        backEnd.refdef.floatTime = c.time;
        sh.isSky = c.sky;
        sh.isPortal = c.portal;
        srf.surfaceType = c.type;
        RB_BeginSurface(&sh, 0, 0);
        rb_surfaceTable[c.type](&srf);
        EXPECT_EQ(tess.useCacheVao, c.cached ? 1 : 0) << c.type << " " << c.time;
        EXPECT_EQ(tess.useInternalVao, c.cached ? 0 : 1) << c.type << " " << c.time;
        EXPECT_EQ(tess.numVertexes, 3);
        EXPECT_EQ(tess.dlightBits, 4u);
        // The cache path does not write tess.xyz, so the entry is still 0 there. The cached rows
        // stand first in the table, before a row stores 7 in that entry.
        EXPECT_EQ(tess.xyz[2][0], c.cached ? 0 : 7) << c.type << " " << c.time;
    }

    // a grid takes the same choice
    grid_t grid(2, 2, {0, 0}, {0, 0});
    // The grid's own three indexes serve the cache path. Through the batch arrays the 2 x 2 grid
    // is tessellated afresh into one cell of 6 indexes, which the last check sees.
    grid.srf.numIndexes = 3;
    grid.srf.indexes = indexes;
    backEnd.refdef.floatTime = 1.0;
    sh.isSky = sh.isPortal = qfalse;
    RB_BeginSurface(&sh, 0, 0);
    rb_surfaceTable[SURFTYPE_GRID](&grid.srf);
    EXPECT_EQ(tess.useCacheVao, 1);
    backEnd.refdef.floatTime = 1.001;
    RB_BeginSurface(&sh, 0, 0);
    rb_surfaceTable[SURFTYPE_GRID](&grid.srf);
    EXPECT_EQ(tess.useCacheVao, 0);
    EXPECT_EQ(tess.numIndexes, 6);
}

TEST_F(Tess, VaoMeshesPointBothFramesIntoTheirVao) {
    vao_t *vao = R_CreateVao("mesh", nullptr, 4096, nullptr, 64, VAO_USAGE_STATIC);
    // A frame takes 640 bytes, so the data of frame f starts f x 640 bytes after each attribute's
    // own offset.
    vao->frameSize = 640;
    vao->attribs[ATTR_INDEX_POSITION] = {1, 3, GL_FLOAT, GL_FALSE, 12, 0};
    vao->attribs[ATTR_INDEX_NORMAL] = {1, 4, GL_SHORT, GL_TRUE, 8, 256};
    vao->attribs[ATTR_INDEX_TANGENT] = {1, 4, GL_SHORT, GL_TRUE, 8, 384};
    mdvModel_t model{};
    model.numFrames = 3;
    mdvVaoSurface_t srf{SURFTYPE_VAO_MDV_MESH, &model, nullptr, 36, 20, vao};
    trRefEntity_t ent{};
    // Frame 2 lies at 1280 and old frame 1 at 640. The normals start at 256 within a frame, so
    // they are expected at 1536 and 896.
    ent.e.frame = 2;
    ent.e.oldframe = 1;
    ent.e.backlerp = 0.25f;
    backEnd.currentEntity = &ent;
    RGL_Clear();
    rb_surfaceTable[SURFTYPE_VAO_MDV_MESH](&srf);

    std::map<long long, long long> offsets;  // by attribute
    // The map keeps the last pointer set for each attribute. Comparing it whole also catches an
    // attribute that should not have been set.
    for (const rglCall_t &c : RGL_CallsOf("glVertexAttribPointer")) offsets[c.Int(0)] = (long long)(uintptr_t)c.Ptr(5);
    const std::map<long long, long long> want = {{ATTR_INDEX_POSITION, 1280},      {ATTR_INDEX_NORMAL, 256 + 1280},
                                                 {ATTR_INDEX_TANGENT, 384 + 1280}, {ATTR_INDEX_POSITION2, 640},
                                                 {ATTR_INDEX_NORMAL2, 256 + 640},  {ATTR_INDEX_TANGENT2, 384 + 640}};
    EXPECT_EQ(offsets, want);
    std::vector<batchDraw_t> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 36);
    EXPECT_EQ(ProgramName(draws[0].program), "generic 4");  // vertex animation
    // The blend weight stays in glState after the draw, but the animating flag is cleared again,
    // so later draws are not taken for animated ones.
    EXPECT_EQ(glState.attribLerp, 0.25f);
    EXPECT_FALSE(glState.vertexAnimating);
    EXPECT_EQ(backEnd.pc.c_staticVaoDraws, 1);

    // without a VAO nothing is drawn
    srf.vao = nullptr;
    RGL_Clear();
    rb_surfaceTable[SURFTYPE_VAO_MDV_MESH](&srf);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(Tess, InstantQuadsDrawSixIndexesOutsideTheBatch) {
    vec4_t corners[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    RGL_Clear();
    RB_InstantQuad(corners);
    std::vector<batchDraw_t> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 6);
    EXPECT_EQ(draws[0].firstByte, 0);
    EXPECT_EQ(ProgramName(draws[0].program), "texturecolor");
    EXPECT_EQ(tess.numVertexes, 0);
    EXPECT_EQ(tess.numIndexes, 0);
    // The quad borrows the batch's index array while its counts end at zero. The values are still
    // there to read, though the batch counts as empty.
    EXPECT_EQ(std::vector<uint32_t>(tess.indexes, tess.indexes + 6), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));

    // the bad surface says so and draws nothing
    std::string out = TH_Printed([] { rb_surfaceTable[SURFTYPE_BAD](nullptr); });
    EXPECT_EQ(out, "Bad surface tesselated.\n");
}

}  // namespace
