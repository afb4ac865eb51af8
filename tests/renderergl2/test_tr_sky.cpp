// The GLSL library's sky pass on the recording GL with every program built:
// sky triangles made in code (points relative to a viewer off the origin)
// run through the sky iterator; the box sides read from the log's draws and
// from the batch's arrays they were built in, the cloud dome from the batch
// the iterator leaves, and the sun drawn after a sky.
#include <cmath>

#include "renderergl2/batch_fixture.h"

namespace {

typedef std::array<float, 3> skyPoint_t;

// A small triangle 100 units along axis `axis` (sign `sign`), 10 units
// across: it projects onto the middle of that direction's side only.
std::vector<skyPoint_t> SK_Ahead(int axis, float sign) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    std::vector<skyPoint_t> out(3, skyPoint_t{0, 0, 0});
    for (auto &p : out) p[axis] = 100 * sign;
    out[0][u] = -10, out[0][v] = -10;
    out[1][u] = 10, out[1][v] = -10;
    out[2][v] = 10;
    return out;
}

// Twelve triangles of a cube around the viewer: every side seen whole.
std::vector<skyPoint_t> SK_Cube(void) {
    std::vector<skyPoint_t> out;
    for (int axis = 0; axis < 3; axis++)
        for (float sign : {-1.0f, 1.0f}) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            skyPoint_t c[4];
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int i = 0; i < 4; i++) {
                c[i][axis] = 100 * sign;
                c[i][u] = 100 * corners[i][0];
                c[i][v] = 100 * corners[i][1];
            }
            for (int i : {0, 1, 2, 0, 2, 3}) out.push_back(c[i]);
        }
    return out;
}

}  // namespace

class GL2SkyTest : public BatchTest {
   protected:
    renderImage_t box[6] = {};
    renderShader_t sun{};
    const vec3_t eye = {10, 20, 30};

    void SetUp() override {
        BatchTest::SetUp();
        for (int i = 0; i < 6; i++) {
            box[i].glName = 600 + i;
            snprintf(box[i].name, sizeof(box[i].name), "env/sky_%d", i);
            sh.sky.outerBox[i] = &box[i];
        }
        strcpy(sh.name, "textures/test/sky");
        sh.isSky = qtrue;
        sh.sort = SS_SKY;
        sh.stageIterator = RB_StageIteratorSky;
        sh.sky.cloudHeight = 512;
        R_InitSkyTexCoords(512);

        sun = sh;
        strcpy(sun.name, "sun");
        sun.isSky = qfalse;
        sun.stageIterator = RB_StageIteratorGeneric;
        memset(sun.sky.outerBox, 0, sizeof(sun.sky.outerBox));

        backEnd.viewParms.zFar = 1750;  // a box of 1000
        VectorCopy(eye, backEnd.viewParms.orient.origin);
        Mat4Identity(backEnd.viewParms.world.modelMatrix);
        mat4_t identity;
        Mat4Identity(identity);
        GL_SetProjectionMatrix(identity);
        GL_SetModelviewMatrix(identity);
    }
    void TearDown() override {
        for (const char *name : {"r_fastsky", "r_showsky"}) Cvar_Set(name, "0");
        tess.numVertexes = tess.numIndexes = tess.firstIndex = 0;
        BatchTest::TearDown();
    }

    // A sky batch of the triangles run through the sky iterator; the
    // batch it leaves stays in tess, the draws are those of the log.
    thError_t Sky(const std::vector<skyPoint_t> &points) {
        RB_BeginSurface(&sh, 0, 0);
        for (const skyPoint_t &p : points) {
            VectorAdd(p.data(), eye, tess.xyz[tess.numVertexes]);
            tess.indexes[tess.numIndexes++] = tess.numVertexes++;
        }
        GL_BindNullProgram();
        GL_BindNullTextures();
        RGL_Clear();
        return TH_Catch([] { RB_StageIteratorSky(); });
    }
    // The value last sent to a uniform of lightall variant 0 (the box's
    // program; the cache sends only changes).
    static const char *Cached(int u) {
        const glslProgram_t *sp = &tr.lightallPrograms[0];
        return sp->uniformValueCache + sp->uniformValueOffsets[u];
    }
    static std::vector<float> BoxUniform(int u, int n) {
        std::vector<float> v(n);
        memcpy(v.data(), Cached(u), n * sizeof(float));
        return v;
    }
    static bool Seen(int side) { return sky_mins[0][side] < 9999; }
    // The draws through lightall variant 0: the box sides.
    static std::vector<batchDraw_t> BoxDraws(void) {
        std::vector<batchDraw_t> out;
        for (const batchDraw_t &d : Draws())
            if (d.program == tr.lightallPrograms[0].programObject) out.push_back(d);
        return out;
    }
};

// Each side in turn: a triangle straight along its direction widens that
// side only; its box cells (grid -1 .. 1) are drawn with the side's image,
// their points on the box where the triangle is, their texture coordinates
// running across the image, and the clouds cover the same cells.
TEST_F(GL2SkyTest, ATriangleOnOneSideDrawsOnlyThatSidesCells) {
    struct {
        int axis;
        float sign;
        int image;       // outer-box image the side shows
        vec3_t corner;   // the grid point at s = t = -1/4
    } cases[6] = {
        {0, 1, 0, {1000, 250, -250}},  {0, -1, 2, {-1000, -250, -250}}, {1, 1, 1, {-250, 1000, -250}},
        {1, -1, 3, {250, -1000, -250}}, {2, 1, 4, {250, 250, 1000}},     {2, -1, 5, {-250, 250, -1000}},
    };
    for (int side = 0; side < 6; side++) {
        SCOPED_TRACE(side);
        const auto &c = cases[side];
        sh.sky.cloudHeight = 0;  // the box's vertexes stay in the batch's arrays
        thError_t e = Sky(SK_Ahead(c.axis, c.sign));
        ASSERT_FALSE(e.raised) << e.text;
        for (int other = 0; other < 6; other++) EXPECT_EQ(Seen(other), other == side) << other;

        const auto draws = BoxDraws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].units[TEXUNIT_DIFFUSE], box[c.image].glName);
        EXPECT_EQ(draws[0].count, 4 * 6);       // 2 x 2 cells
        EXPECT_EQ(draws[0].firstByte, 3 * 4);   // after the sky triangle's indexes
        EXPECT_EQ(BoxUniform(UNIFORM_BASECOLOR, 4), (std::vector<float>{1, 1, 1, 1}));
        EXPECT_EQ(BoxUniform(UNIFORM_VERTCOLOR, 4), (std::vector<float>{0, 0, 0, 0}));
        EXPECT_EQ(BoxUniform(UNIFORM_DIFFUSETEXMATRIX, 4), (std::vector<float>{1, 0, 0, 1}));
        EXPECT_EQ(BoxUniform(UNIFORM_DIFFUSETEXOFFTURB, 4), (std::vector<float>{0, 0, 0, 0}));
        int alphaTest = -1;
        memcpy(&alphaTest, Cached(UNIFORM_ALPHATEST), sizeof(alphaTest));
        EXPECT_EQ(alphaTest, 0);

        // the side's 3 x 3 points after the triangle: the corner, the centre
        // straight along the direction, each with w = 1
        const float *corner = tess.xyz[3], *centre = tess.xyz[3 + 4];
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(corner[k], c.corner[k]) << k;
            EXPECT_FLOAT_EQ(centre[k], k == c.axis ? 1000 * c.sign : 0) << k;
        }
        EXPECT_EQ(corner[3], 1);
        EXPECT_FLOAT_EQ(tess.texCoords[3][0][0], 0.375f);
        EXPECT_FLOAT_EQ(tess.texCoords[3][0][1], 0.625f);
        EXPECT_FLOAT_EQ(tess.texCoords[3 + 8][0][0], 0.625f);
        EXPECT_FLOAT_EQ(tess.texCoords[3 + 8][0][1], 0.375f);
        EXPECT_EQ(tess.numVertexes, 0);  // no clouds: an empty batch

        // with clouds: the same cells around the viewer, none under it
        sh.sky.cloudHeight = 512;
        e = Sky(SK_Ahead(c.axis, c.sign));
        ASSERT_FALSE(e.raised) << e.text;
        if (side == 5) {
            EXPECT_EQ(tess.numVertexes, 0);
            continue;
        }
        ASSERT_EQ(tess.numVertexes, 9);
        EXPECT_EQ(tess.numIndexes, 4 * 6);
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(tess.xyz[0][k], c.corner[k] + eye[k]) << k;
        EXPECT_EQ(tess.texCoords[0][0][0], s_cloudTexCoords[side][3][3][0]);
        EXPECT_EQ(tess.texCoords[8][0][1], s_cloudTexCoords[side][5][5][1]);
    }
}

// The box is drawn moved to the viewer at the far depth (r_showsky: in
// front of everything), the model-view put back after it; r_fastsky draws
// nothing and leaves no sky for the sun.
TEST_F(GL2SkyTest, DepthRangesTheViewersBoxAndFastSky) {
    ASSERT_FALSE(Sky(SK_Ahead(0, 1)).raised);
    auto ranges = RGL_CallsOf("glDepthRange");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].Float(0), 1);
    EXPECT_EQ(ranges[0].Float(1), 1);
    EXPECT_EQ(ranges[1].Float(0), 0);
    EXPECT_EQ(ranges[1].Float(1), 1);
    EXPECT_TRUE(backEnd.skyRenderedThisView);
    const std::vector<float> mvp = BoxUniform(UNIFORM_MODELVIEWPROJECTIONMATRIX, 16);
    for (int k = 0; k < 3; k++) EXPECT_EQ(mvp[12 + k], eye[k]) << k;  // drawn moved to the viewer
    EXPECT_EQ(glState.modelviewMatrix[12], 0);                        // and put back

    Cvar_Set("r_showsky", "1");
    ASSERT_FALSE(Sky(SK_Ahead(0, 1)).raised);
    ranges = RGL_CallsOf("glDepthRange");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].Float(0), 0);
    EXPECT_EQ(ranges[0].Float(1), 0);
    EXPECT_EQ(ranges[1].Float(1), 1);
    Cvar_Set("r_showsky", "0");

    backEnd.skyRenderedThisView = qfalse;
    Cvar_Set("r_fastsky", "1");
    ASSERT_FALSE(Sky(SK_Ahead(0, 1)).raised);
    EXPECT_TRUE(RGL_AllCalls().empty());
    EXPECT_FALSE(backEnd.skyRenderedThisView);
    RB_DrawSun(0.1f, &sun);
    EXPECT_TRUE(RGL_AllCalls().empty());
}

// "-" for the box: no box even where every side is seen, the clouds over
// the five upper sides; a box whose first image failed to load is the same.
// With the box and no clouds, six whole sides and an empty batch.
TEST_F(GL2SkyTest, NoBoxDrawsCloudsOverTheFiveUpperSides) {
    memset(sh.sky.outerBox, 0, sizeof(sh.sky.outerBox));
    ASSERT_FALSE(Sky(SK_Cube()).raised);
    EXPECT_TRUE(BoxDraws().empty());
    for (int side = 0; side < 6; side++) EXPECT_TRUE(Seen(side)) << side;
    EXPECT_EQ(tess.numVertexes, 5 * 81);
    EXPECT_EQ(tess.numIndexes, 5 * 64 * 6);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);  // the shader's one stage over the dome
    EXPECT_EQ(draws[0].count, 5 * 64 * 6);

    sh.sky.outerBox[0] = tr.defaultImage;
    ASSERT_FALSE(Sky(SK_Cube()).raised);
    EXPECT_TRUE(BoxDraws().empty());
    EXPECT_EQ(tess.numVertexes, 5 * 81);

    for (int i = 0; i < 6; i++) sh.sky.outerBox[i] = &box[i];
    sh.sky.cloudHeight = 0;
    ASSERT_FALSE(Sky(SK_Cube()).raised);
    const auto sides = BoxDraws();
    ASSERT_EQ(sides.size(), 6u);
    for (const batchDraw_t &d : sides) EXPECT_EQ(d.count, 64 * 6);
    EXPECT_EQ(tess.numVertexes, 0);
    EXPECT_EQ(Draws().size(), 6u);  // nothing for the stages
}

// Each stage after the first appends the dome's vertexes again; the first
// stage's indexes serve every stage.
TEST_F(GL2SkyTest, EveryStageGetsTheDomesVertexes) {
    UseStages(2);
    ASSERT_FALSE(Sky(SK_Ahead(0, 1)).raised);
    EXPECT_EQ(tess.numVertexes, 2 * 9);
    EXPECT_EQ(tess.numIndexes, 4 * 6);
    for (int k = 0; k < 3; k++) EXPECT_EQ(tess.xyz[9][k], tess.xyz[0][k]) << k;
    EXPECT_EQ(tess.texCoords[9][0][0], tess.texCoords[0][0][0]);
    size_t stageDraws = 0;
    for (const batchDraw_t &d : Draws())
        if (d.program != tr.lightallPrograms[0].programObject) {
            stageDraws++;
            EXPECT_EQ(d.count, 4 * 6);
        }
    EXPECT_EQ(stageDraws, 2u);
}

// A box side past the batch's limits and a dome of too many stages are drop
// errors that leave an empty batch, the overflow markers clear: the next
// batch draws.
TEST_F(GL2SkyTest, OverflowsAreDropErrorsAndTheNextBatchDraws) {
    struct {
        const char *what;
        int copies;  // whole side 0 that many times (3 vertexes a triangle); 0: the whole cube once
        bool shared;  // the copies index the first six vertexes
        int stages;
        const char *message;
    } cases[] = {
        {"box vertexes", 155, false, 1, "SHADER_MAX_VERTEXES hit in DrawSkySideVBO()"},   // 930 + 81
        {"box indexes", 997, true, 1, "SHADER_MAX_INDEXES hit in DrawSkySideVBO()"},      // 5982 + 3 x 6
        {"cloud vertexes", 0, false, 3, "SHADER_MAX_VERTEXES hit in FillCloudySkySide()"},  // 3 x 405
    };
    const auto cube = SK_Cube();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UseStages(c.stages);
        std::vector<skyPoint_t> points = cube;
        if (c.copies) {
            points.clear();
            for (int i = 0; i < 6 * c.copies; i++) points.push_back(cube[6 + i % 6]);  // +x
        }
        thError_t e;
        if (c.shared) {
            RB_BeginSurface(&sh, 0, 0);
            for (int i = 0; i < 6; i++) VectorAdd(points[i].data(), eye, tess.xyz[i]);
            tess.numVertexes = 6;
            for (size_t i = 0; i < points.size(); i++) tess.indexes[tess.numIndexes++] = i % 6;
            RGL_Clear();
            e = TH_Catch([] { RB_StageIteratorSky(); });
        } else {
            e = Sky(points);
        }
        ASSERT_TRUE(e.raised);
        EXPECT_NE(strstr(e.text, c.message), nullptr) << e.text;
        const auto ranges = RGL_CallsOf("glDepthRange");
        ASSERT_FALSE(ranges.empty());
        EXPECT_EQ(ranges.back().Float(0), 0);  // the far depth is not left behind
        EXPECT_EQ(ranges.back().Float(1), 1);
        EXPECT_EQ(tess.numVertexes, 0);
        EXPECT_EQ(tess.numIndexes, 0);
        EXPECT_EQ(tess.firstIndex, 0);
        EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0);
        EXPECT_EQ(tess.indexes[SHADER_MAX_INDEXES - 1], 0u);

        renderShader_t saved = sh;
        sh = sun;
        UseStages(1);
        EXPECT_EQ(DrawBatch().size(), 1u);
        sh = saved;
    }
}

// The sun: nothing before a sky in the view (the flag each view clears);
// after one a quad of the sun shader at the far depth along the sun
// direction, the model-view moved to the viewer.
TEST_F(GL2SkyTest, TheSunIsDrawnOnlyAfterASkyInTheSameView) {
    VectorSet(tr.sunDirection, 0, 0, 1);
    backEnd.skyRenderedThisView = qfalse;
    RGL_Clear();
    RB_DrawSun(0.1f, &sun);
    EXPECT_TRUE(RGL_AllCalls().empty());

    ASSERT_FALSE(Sky(SK_Ahead(0, 1)).raised);
    GL_BindNullProgram();
    GL_BindNullTextures();
    RGL_Clear();
    thError_t e = TH_Catch([this] { RB_DrawSun(0.1f, &sun); });
    ASSERT_FALSE(e.raised) << e.text;
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 6);
    EXPECT_EQ(draws[0].units[TEXUNIT_DIFFUSE], Image(IMG_A));  // the sun shader's stage
    const auto ranges = RGL_CallsOf("glDepthRange");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].Float(0), 1);
    EXPECT_EQ(ranges[0].Float(1), 1);
    EXPECT_EQ(ranges[1].Float(0), 0);
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(glState.modelviewMatrix[12 + k], eye[k]) << k;
    // the quad's corners lie 1000 along the sun, 100 from its centre each way
    float centre[3] = {0, 0, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(tess.xyz[i][2], 1000, 1e-3) << i;
        for (int k = 0; k < 3; k++) centre[k] += tess.xyz[i][k] / 4;
    }
    EXPECT_NEAR(centre[0], 0, 1e-3);
    EXPECT_NEAR(centre[1], 0, 1e-3);
    EXPECT_NEAR(hypotf(tess.xyz[0][0], tess.xyz[0][1]), 100 * sqrtf(2), 1e-2);

    // the next view starts without sky
    TH_Printed([] { RB_BeginDrawingView(); });
    EXPECT_FALSE(backEnd.skyRenderedThisView);
}
