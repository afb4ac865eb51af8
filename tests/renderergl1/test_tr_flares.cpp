// Light flares of the fixed-function library: the cases both libraries pass
// (flare_cases.h, on the recording GL), then this library's own: facing,
// size, coefficient, dynamic-light flares, and the depth buffer of a real
// context.
#include <cmath>

#include "renderergl1/scene_records.h"
#include "renderergl1/world_fixture.h"

#define FLARE_BASE GL1WorldTest
#define FLARE_TEST GL1FlareTest
#include "renderergl1/shared/flare_cases.h"

namespace {

void APIENTRY FL_ReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum format, GLenum, void *pixels) {
    if (format == GL_DEPTH_COMPONENT) FL_AnswerDepth(pixels);
}

void FL_RecordFlares(void) {
    for (int v = 0; v + 3 < tess.numVertexes; v += 4) {
        drawnFlare_t d{};
        for (int i = 0; i < 4; i++) d.rgba[i] = tess.vertexColors[v][i];
        d.x0 = tess.xyz[v][0], d.y0 = tess.xyz[v][1], d.x1 = tess.xyz[v + 2][0], d.y1 = tess.xyz[v + 2][1];
        fl_drawn.push_back(d);
    }
}

}  // namespace

TEST_F(GL1FlareTest, DisabledFlaresAreNeitherAddedTestedNorDrawn) {
    Cvar_Set("r_flares", "0");
    Frame(16);
    EXPECT_EQ(r_activeFlares, nullptr);
    EXPECT_EQ(fl_depthReads, 0);
    EXPECT_TRUE(fl_drawn.empty());

    Cvar_Set("r_flares", "1");
    Frame(16);
    ASSERT_NE(Active(FlareKey()), nullptr);
    EXPECT_GE(fl_depthReads, 1);
    ASSERT_EQ(fl_drawn.size(), 1u);  // the fogged one is lost in its fog
}

// Facing, the square's size and the coefficient.
TEST_F(GL1FlareTest, FacingSizeAndCoefficient) {
    Frame(16);
    ViewState();
    const vec3_t color = {1, 1, 1};
    int key = 0;
    R_ClearFlares();
    const vec3_t away = {1, 0, 0};
    RB_AddFlare(&key, 0, point, color, away);
    EXPECT_EQ(r_activeFlares, nullptr);
    const vec3_t sixty = {-0.5f, 0.8660254f, 0};
    RB_AddFlare(&key, 0, point, color, sixty);
    ASSERT_NE(Active(&key), nullptr);
    EXPECT_NEAR(Active(&key)->color[0], 0.5f, 2e-3f);  // the fast inverse square root
    EXPECT_NEAR(Active(&key)->eyeZ, -256, 1e-2f);

    // the size: viewport width x (r_flareSize / 640 + 8 / distance)
    struct {
        float eyeZ, size;
    } sizes[] = {{-0.5f, 640 * (40 / 640.0f + 8)}, {-100, 640 * (40 / 640.0f + 0.08f)}};
    for (auto &s : sizes) {
        R_ClearFlares();
        RB_AddFlare(&key, 0, point, color, nullptr);
        Active(&key)->eyeZ = s.eyeZ;
        fl_drawn.clear();
        RB_RenderFlares();
        ASSERT_EQ(fl_drawn.size(), 1u);
        EXPECT_NEAR((fl_drawn[0].x1 - fl_drawn[0].x0) / 2, s.size, 1e-2f) << s.eyeZ;
    }

    // r_flareCoeff 0 is 150; a change counts from the next rendering
    Cvar_Set("r_flareCoeff", "0");
    EXPECT_FLOAT_EQ(flareCoeff, 150);
    Cvar_Set("r_flareCoeff", "300");
    EXPECT_FLOAT_EQ(flareCoeff, 150);
    RB_RenderFlares();
    EXPECT_FLOAT_EQ(flareCoeff, 300);
    Cvar_Set("r_flareCoeff", "0");
    RB_RenderFlares();
    EXPECT_FLOAT_EQ(flareCoeff, 150);
}

// One flare per dynamic light, in the fog volume around it.
TEST_F(GL1FlareTest, DynamicLightFlares) {
    Frame(16);
    ViewState();
    R_ClearFlares();
    dlight_t lights[2]{};
    VectorSet(lights[0].origin, 256, 0, 0);
    VectorSet(lights[1].origin, 256, 0, 100);  // in the fog volume
    for (dlight_t &l : lights) VectorSet(l.color, 1, 1, 1);
    backEnd.refdef.dlights = lights;
    backEnd.refdef.num_dlights = 2;
    RB_AddDlightFlares();
    ASSERT_NE(Active(&lights[0]), nullptr);
    ASSERT_NE(Active(&lights[1]), nullptr);
    EXPECT_EQ(Active(&lights[0])->fogNum, 0);
    EXPECT_EQ(Active(&lights[1])->fogNum, 1);
    EXPECT_EQ(ActiveCount(), 2);

    R_ClearFlares();
    Cvar_Set("r_flares", "0");
    RB_AddDlightFlares();
    EXPECT_EQ(r_activeFlares, nullptr);
    backEnd.refdef.num_dlights = 0;
}

// The same flare on a real context: the depth buffer itself tells a clear
// view from a scene polygon standing before the flare.
class GL1FlareDepthTest : public GL1OffscreenWorldTest {
   protected:
    qhandle_t flat = 0;
    int time = 10000;

    void Prepare(void) override { SC_WriteScripts(base.path); }
    void SetUp() override {
        GL1OffscreenWorldTest::SetUp();
        if (!rx) return;
        Cvar_Set("r_flares", "1");
        flat = rx->RegisterShader("scenes/flat");
        MapBuilder mb;
        mb.AddRegion({-1024, -1024, -1024}, {1024, 1024, 1024}, 0, 0);
        mb.AddBox({-1024, -1024, -1024}, {1024, 1024, -1000});
        mb.AddFlare(kFlare, {1, 1, 1}, {-1, 0, 0});
        MB_WriteToGame(home.path, "f", mb.Build());
        thError_t e = TH_Catch([&] { TH_Printed([&] { rx->LoadWorld("maps/f.bsp"); }); });
        ASSERT_FALSE(e.raised) << e.text;
    }
    void TearDown() override {
        Cvar_Set("r_flares", "0");
        GL1OffscreenWorldTest::TearDown();
    }
    // A frame step ms later, with a polygon between the eye and the flare
    // when occluded.
    void Frame(int step, bool occluded) {
        time += step;
        tr.frameCount++;
        tr.frameSceneNum = 0;
        thError_t e = TH_Catch([&] {
            TH_Printed([&] {
                yglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                R_InitNextFrame();
                const byte grey[4] = {128, 128, 128, 255};
                const std::vector<polyVert_t> square = SC_Square(128, 0, 0, 32, grey);
                if (occluded) rx->AddPolyToScene(flat, 4, square.data(), 1);
                renderView_t view = FL_View();
                view.time = time;
                rx->RenderScene(&view);
                R_IssuePendingRenderCommands();
            });
        });
        ASSERT_FALSE(e.raised) << e.text;
    }
};

TEST_F(GL1FlareDepthTest, APolygonBeforeTheFlareFadesItOut) {
    Frame(16, false);
    ASSERT_NE(r_activeFlares, nullptr);
    flareState_t *f = r_activeFlares;
    EXPECT_TRUE(f->visible);
    Frame(150, false);
    EXPECT_FLOAT_EQ(f->drawIntensity, 1);
    Frame(16, true);
    EXPECT_FALSE(f->visible);
    EXPECT_NEAR(f->drawIntensity, 0.993f, 1e-3f);
    Frame(150, true);
    EXPECT_EQ(r_activeFlares, nullptr);  // faded out and freed
}
