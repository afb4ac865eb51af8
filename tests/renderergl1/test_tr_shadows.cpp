// Shadows of the fixed-function library in process on the recording GL:
// stencil volumes of batches built in code (a closed cube, an open quad, a
// fan whose centre has too many edges), read from the strips GL got; the
// darkening pass after a view; the projection onto the shadow plane. Then a
// writer cube's stencil shadow on a floor, as pixels of the loaded library.
#include <cmath>
#include <set>

#include "renderergl1/tess_fixture.h"
#include "renderergl1/model_fixture.h"
#include "renderergl1/gl1_fixture.h"

class GL1ShadowTest : public GL1TessTest {
   protected:
    trRefEntity_t ent{};
    void SetUp() override {
        GL1TessTest::SetUp();
        ent.e.axis[0][0] = ent.e.axis[1][1] = ent.e.axis[2][2] = 1;
        backEnd.currentEntity = &ent;
        glConfig.stencilBitCount = 8;
        RGL_Clear();
    }
    void TearDown() override {
        Cvar_Set("cg_shadows", "1");
        GL1TessTest::TearDown();
    }
    // Points and triangles into the batch; each triangle turned to face away
    // from `inside` when one is given.
    static void Fill(const std::vector<std::array<float, 3>> &points, std::vector<std::array<int, 3>> tris,
                     const float *inside = nullptr) {
        tess.numVertexes = tess.numIndexes = 0;
        for (const auto &p : points) {
            VectorCopy(p.data(), tess.xyz[tess.numVertexes]);
            tess.numVertexes++;
        }
        for (auto &t : tris) {
            if (inside) {
                vec3_t d1, d2, n, c;
                VectorSubtract(tess.xyz[t[1]], tess.xyz[t[0]], d1);
                VectorSubtract(tess.xyz[t[2]], tess.xyz[t[0]], d2);
                CrossProduct(d1, d2, n);
                VectorSubtract(tess.xyz[t[0]], inside, c);
                if (DotProduct(n, c) < 0) std::swap(t[1], t[2]);
            }
            for (int k = 0; k < 3; k++) tess.indexes[tess.numIndexes++] = (uint32_t)t[k];
        }
    }
    static int VertexOf(const void *p) { return (int)(((const float *)p - tess.xyz[0]) / 4); }
    // The edges (lower vertex first) of the strips of the first counting pass.
    static std::set<std::pair<int, int>> FirstPassEdges(void) {
        std::set<std::pair<int, int>> edges;
        const auto &log = RGL_Log();
        bool inFirst = false;
        std::vector<const void *> strip;
        for (const rglCall_t &c : log) {
            if (!strcmp(c.name, "glStencilOp")) {
                if (inFirst) break;
                inFirst = true;
            } else if (inFirst && !strcmp(c.name, "glVertex3fv")) {
                strip.push_back(c.Ptr(0));
                if (strip.size() == 4) {
                    const int a = VertexOf(strip[0]), b = VertexOf(strip[2]);
                    edges.insert({std::min(a, b), std::max(a, b)});
                    strip.clear();
                }
            }
        }
        return edges;
    }
};

TEST_F(GL1ShadowTest, SilhouetteEdgesAloneAreExtruded) {
    // a cube of corners x + 2y + 4z, lit along the diagonal: the six edges
    // between its three lit faces and the three others
    std::vector<std::array<float, 3>> corners;
    for (int i = 0; i < 8; i++) corners.push_back({(float)(i & 1), (float)(i >> 1 & 1), (float)(i >> 2 & 1)});
    const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    std::vector<std::array<int, 3>> tris;
    for (const auto &f : faces) tris.push_back({f[0], f[1], f[2]}), tris.push_back({f[0], f[2], f[3]});
    const vec3_t centre = {0.5f, 0.5f, 0.5f};
    VectorSet(ent.lightDir, 1, 1, 1);
    VectorNormalize(ent.lightDir);
    RB_BeginSurface(tr.shadowShader, 0);
    Fill(corners, tris, centre);
    RB_EndSurface();  // the shadow shader's batch counts into the stencil buffer
    EXPECT_EQ(RGL_Calls("glDrawElements"), 0);
    EXPECT_EQ(RGL_Calls("glBegin"), 12);  // six strips in each pass
    const std::set<std::pair<int, int>> silhouette = {{1, 3}, {2, 3}, {2, 6}, {4, 6}, {4, 5}, {1, 5}};
    EXPECT_EQ(FirstPassEdges(), silhouette);
    // each strip runs from the edge to its copy 512 units away from the light
    const float *far = (const float *)RGL_CallsOf("glVertex3fv")[1].Ptr(0);
    const int near = VertexOf(RGL_CallsOf("glVertex3fv")[0].Ptr(0));
    for (int k = 0; k < 3; k++) EXPECT_NEAR(far[k], tess.xyz[near][k] - 512 * ent.lightDir[k], 1e-3);
    const auto ops = RGL_CallsOf("glStencilOp");
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].Int(2), GL_INCR);
    EXPECT_EQ(ops[1].Int(2), GL_DECR);

    // an open quad lit from above: its four border edges, not its diagonal
    RGL_Clear();
    VectorSet(ent.lightDir, 0, 0, 1);
    Fill({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    RB_ShadowTessEnd();
    const std::set<std::pair<int, int>> border = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
    EXPECT_EQ(FirstPassEdges(), border);
    EXPECT_EQ(RGL_Calls("glBegin"), 8);

    // a fan whose centre has 33 outgoing edges keeps 32: the dropped one's
    // reverse edge is drawn as well
    RGL_Clear();
    std::vector<std::array<float, 3>> fan = {{0, 0, 0}};
    std::vector<std::array<int, 3>> fanTris;
    for (int i = 0; i <= 34; i++) fan.push_back({cosf(i * 0.1f), sinf(i * 0.1f), 0});
    for (int i = 1; i <= 33; i++) fanTris.push_back({0, i, i + 1});
    Fill(fan, fanTris);
    RB_ShadowTessEnd();
    EXPECT_EQ(RGL_Calls("glBegin"), 2 * (1 + 33 + 1 + 1));

    // too few stencil bits: nothing
    RGL_Clear();
    glConfig.stencilBitCount = 2;
    RB_ShadowTessEnd();
    EXPECT_TRUE(RGL_AllCalls().empty());
}

TEST_F(GL1ShadowTest, TheFinishDarkensOnlyForStencilShadows) {
    for (const char *mode : {"0", "1", "3"}) {
        Cvar_Set("cg_shadows", mode);
        RGL_Clear();
        RB_ShadowFinish();
        EXPECT_TRUE(RGL_AllCalls().empty()) << mode;
    }
    Cvar_Set("cg_shadows", "2");
    RGL_Clear();
    RB_ShadowFinish();
    ASSERT_EQ(RGL_CallsOf("glBegin").size(), 1u);
    EXPECT_EQ(RGL_CallsOf("glBegin")[0].Int(0), GL_QUADS);
    EXPECT_EQ(RGL_CallsOf("glStencilFunc")[0].Int(0), GL_NOTEQUAL);
    glConfig.stencilBitCount = 3;
    RGL_Clear();
    RB_ShadowFinish();
    EXPECT_TRUE(RGL_AllCalls().empty());

    // the end of a view's walk
    glConfig.stencilBitCount = 8;
    memset(&backEnd.refdef, 0, sizeof(backEnd.refdef));
    RGL_Clear();
    RB_RenderDrawSurfList(nullptr, 0);
    EXPECT_EQ(RGL_Calls("glBegin"), 1);
}

TEST_F(GL1ShadowTest, ProjectionFlattensOntoTheShadowPlane) {
    ent.e.shadowPlane = -10;
    backEnd.orient.origin[2] = 0;
    // straight above: straight down onto the plane
    VectorSet(ent.lightDir, 0, 0, 1);
    Fill({{5, 3, 20}, {-4, 2, 0}}, {});
    RB_ProjectionShadowDeform();
    EXPECT_FLOAT_EQ(tess.xyz[0][0], 5);
    EXPECT_FLOAT_EQ(tess.xyz[0][1], 3);
    EXPECT_FLOAT_EQ(tess.xyz[0][2], -10);
    EXPECT_FLOAT_EQ(tess.xyz[1][0], -4);
    EXPECT_FLOAT_EQ(tess.xyz[1][2], -10);

    // a light near the ground is tilted up: a shadow 19.9 long, not 100
    VectorSet(ent.lightDir, 1, 0, 0.1f);
    VectorNormalize(ent.lightDir);
    const float d = ent.lightDir[2], lx = ent.lightDir[0], lz = d + (0.5f - d);
    Fill({{0, 0, 0}}, {});
    RB_ProjectionShadowDeform();
    EXPECT_NEAR(tess.xyz[0][2], -10, 1e-4);
    EXPECT_NEAR(tess.xyz[0][0], -10 * lx / lz, 1e-3);
    EXPECT_NEAR(tess.xyz[0][0], -19.9, 0.05);
}

// A cube lit straight from above (full bright) hangs over a floor polygon:
// the floor inside its shadow volume is darkened to 0.6, the rest unchanged.
TEST_F(GL1Test, AStencilShadowDarkensTheFloorUnderACube) {
    WriteGameFile("scripts/shadow.shader",
                  "shadow/floor\n{\n{\nmap $whiteimage\nrgbGen vertex\n}\n}\n"
                  "shadow/cube\n{\n{\nmap $whiteimage\n}\n}\n");
    WriteGameFile("models/cube.md3", MW_Md3(MW_Md3Cube(16, "shadow/cube")));
    Register();
    int stencilBits = 0;
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencilBits);
    if (stencilBits < 8) GTEST_SKIP() << "the GL test context has " << stencilBits << " stencil bits, not 8";
    const qhandle_t cube = rx->RegisterModel("models/cube.md3"), floor = rx->RegisterShader("shadow/floor");
    ASSERT_GT(cube, 0);
    ASSERT_GT(floor, 0);
    Command("set cg_shadows 2");

    refEntity_t ent = GM_Entity(cube, 200, 0, -40);
    ent.renderfx = RF_FULLBRIGHT;  // its light straight above
    std::vector<polyVert_t> ground(4);
    const float corners[4][2] = {{0, -300}, {0, 300}, {600, 300}, {600, -300}};
    for (int i = 0; i < 4; i++) {
        VectorSet(ground[i].xyz, corners[i][0], corners[i][1], -100);
        const byte colour[4] = {200, 150, 100, 255};
        memcpy(ground[i].modulate, colour, 4);
    }
    const renderView_t view = GM_View();
    rx->BeginFrame(STEREO_CENTER);
    rx->ClearScene();
    rx->AddRefEntityToScene(&ent);
    rx->AddPolyToScene(floor, 4, ground.data(), 1);
    rx->RenderScene(&view);
    Command("screenshot shadow");
    rx->EndFrame(nullptr, nullptr);
    Command("set cg_shadows 1");
    const std::string tga = HomeFile("screenshots/shadow.tga");

    // the floor at x 186 (in the shadow square x 184 .. 216, in front of the
    // cube) and at x 300 and 150 (outside it), on the screen's centre column
    auto row = [](float x) { return (int)(GL1_H / 2 + (100 / x) / 0.75f * (GL1_H / 2)); };
    const std::string lit = GL1_TgaPixel(tga, GL1_W / 2, row(300)), near = GL1_TgaPixel(tga, GL1_W / 2, row(150));
    const std::string shaded = GL1_TgaPixel(tga, GL1_W / 2, row(187));
    ASSERT_EQ(lit.size(), 3u);
    ASSERT_EQ(shaded.size(), 3u);
    EXPECT_EQ(lit, near);
    EXPECT_GT((uint8_t)lit[0], 100);
    EXPECT_TRUE(GL1_Near(shaded, (int)((uint8_t)lit[0] * 0.6f), (int)((uint8_t)lit[1] * 0.6f), (int)((uint8_t)lit[2] * 0.6f)));
}
