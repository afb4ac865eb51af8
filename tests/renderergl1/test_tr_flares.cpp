// Light flares on a builder map with flare surfaces, rendered through the
// library in process on the recording GL: the scene clock is the test's
// (the view's time), the depth pixel each test reads back is the test's
// answer, and the flare shader's batches are recorded instead of drawn.
#include <cmath>

#include "renderergl1/scene_records.h"
#include "renderergl1/world_fixture.h"

namespace {

// The depth the read-back answers, as an eye-space z (negative in front).
float fl_depthEyeZ = -1e9f;
int fl_depthReads = 0;
const float *fl_projection = nullptr;  // the view's projection matrix
void APIENTRY FL_ReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum format, GLenum, void *pixels) {
    if (format != GL_DEPTH_COMPONENT) return;
    fl_depthReads++;
    float d = 1;
    if (fl_depthEyeZ > -1e8f) {  // inverted from the flare test's screen z
        const float *p = fl_projection;
        const float ndc = (p[14] / fl_depthEyeZ + p[10]) / p[11];
        d = (ndc + 1) / 2;
    }
    *(float *)pixels = d;
}

// One drawn flare: its colour and its square's corners.
struct drawnFlare_t {
    byte rgba[4];
    float x0, y0, x1, y1;
};
std::vector<drawnFlare_t> fl_drawn;
void FL_RecordFlares(void) {
    for (int v = 0; v + 3 < tess.numVertexes; v += 4) {
        drawnFlare_t d{};
        memcpy(d.rgba, tess.vertexColors[v], 4);
        d.x0 = tess.xyz[v][0], d.y0 = tess.xyz[v][1], d.x1 = tess.xyz[v + 2][0], d.y1 = tess.xyz[v + 2][1];
        fl_drawn.push_back(d);
    }
}

const mbVec3 kFlare{256, 0, 0}, kFoggedFlare{256, 0, 100};

// The whole window from the origin, looking along yaw degrees.
renderView_t FL_View(float yaw = 0) {
    renderView_t view{};
    view.width = 640, view.height = 480;
    view.fov_x = 90, view.fov_y = 73.74f;
    const float a = DEG2RAD(yaw);
    VectorSet(view.viewaxis[0], std::cos(a), std::sin(a), 0);
    VectorSet(view.viewaxis[1], -std::sin(a), std::cos(a), 0);
    VectorSet(view.viewaxis[2], 0, 0, 1);
    return view;
}

}  // namespace

class GL1FlareTest : public GL1WorldTest {
   protected:
    MapBuilder mb;
    int time = 10000;
    decltype(yglReadPixels) recordedReadPixels = nullptr;

    void SetUp() override {
        GL1WorldTest::SetUp();
        const char *scripts =
            "flareShader\n{\n\t{\n\t\tmap textures/w/a.tga\n\t\tblendfunc add\n\t}\n}\n"
            "textures/f/fog\n{\n\tfogparms ( 1 1 1 ) 1\n}\n";
        TH_WriteFile(home.path, BASEGAME "/scripts/flares.shader", scripts, strlen(scripts));
        Cvar_Set("r_flares", "1");
        Start();
        // one room; a flare facing the eye at the origin, another in a fog
        // volume of the thickest fog
        mb.AddShader("textures/f/fog", 0, 0x40);
        mb.AddRegion({-1024, -1024, -1024}, {1024, 1024, 1024}, 0, 0);
        mb.AddBox({-1024, -1024, -1024}, {1024, 1024, -1000});
        mb.AddFlare(kFlare, {1, 0.5f, 0.25f}, {-1, 0, 0});
        const int fogBrush = mb.AddBox({200, -50, 50}, {300, 50, 150}, 1);
        mbSurface fogged;
        fogged.type = 4;
        fogged.fog = mb.AddFog(fogBrush, "textures/f/fog");
        fogged.lightmapOrigin = kFoggedFlare;
        fogged.lightmapVecs[0] = {1, 1, 1};
        mb.AddSurface(fogged);
        const thError_t e = Load(mb.Build());
        ASSERT_FALSE(e.raised) << e.text << printed;
        recordedReadPixels = yglReadPixels;
        yglReadPixels = FL_ReadPixels;
        tr.flareShader->stageIterator = FL_RecordFlares;
        fl_depthEyeZ = -1e9f;
        fl_depthReads = 0;
        fl_projection = backEnd.viewParms.projectionMatrix;
    }
    void TearDown() override {
        Cvar_Set("r_flares", "0");
        Cvar_Set("r_flareFade", "7");
        Cvar_Set("r_flareCoeff", "150");
        if (recordedReadPixels) yglReadPixels = recordedReadPixels;  // for the next start's recorder
        GL1WorldTest::TearDown();
    }
    // One frame (its back end run, no window to swap) at the current time (advanced by step ms first), the view
    // looking along yaw (180: away from the flares), or no view at all.
    void Frame(int step, bool render = true, float yaw = 0) {
        time += step;
        fl_drawn.clear();
        thError_t e = TH_Catch([&] {
            TH_Printed([&] {
                rx->BeginFrame(STEREO_CENTER);
                if (render) {
                    renderView_t view = FL_View(yaw);
                    view.time = time;
                    rx->RenderScene(&view);
                }
                R_IssuePendingRenderCommands();  // the back end, without a swap
                R_InitNextFrame();
            });
        });
        ASSERT_FALSE(e.raised) << e.text;
    }
    // The active flare of a key (null when it has none).
    static flareState_t *Active(const void *key) {
        for (flareState_t *f = r_activeFlares; f; f = f->next)
            if (f->surface == key) return f;
        return nullptr;
    }
    static int ActiveCount(void) {
        int n = 0;
        for (flareState_t *f = r_activeFlares; f; f = f->next) n++;
        return n;
    }
    // The map's first flare record (the one facing the eye).
    static const void *FlareKey(void) {
        for (int i = 0; i < s_worldData.numsurfaces; i++) {
            const flareSurface_t *f = (const flareSurface_t *)s_worldData.surfaces[i].data;
            if (f->surfaceType == SURFTYPE_FLARE && f->origin[2] == kFlare.z) return f;
        }
        return nullptr;
    }
    // The back end as the last view left it, for adding flares by hand.
    static void ViewState(void) { backEnd.orient = backEnd.viewParms.world; }
};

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

// 1 / r_flareFade seconds in, and as long out once something stands before
// it; the fade follows the scene clock, not the frame count.
TEST_F(GL1FlareTest, FadesInAndOutOverTheFadeTime) {
    Frame(16);
    flareState_t *f = Active(FlareKey());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->visible);
    EXPECT_NEAR(f->drawIntensity, 0.007f, 1e-4f);  // (t - (t - 1)) * 0.001 * 7
    Frame(71);
    EXPECT_NEAR(f->drawIntensity, 0.504f, 1e-3f);
    Frame(72);  // 144 ms after the fade began
    EXPECT_FLOAT_EQ(f->drawIntensity, 1);
    ASSERT_EQ(fl_drawn.size(), 1u);
    // the flare's colour (1, 0.5, 0.25) at full intensity
    EXPECT_GT(fl_drawn[0].rgba[0], fl_drawn[0].rgba[1]);

    // a polygon before it: fades out as long, then is freed
    fl_depthEyeZ = -100;
    Frame(16);
    EXPECT_FALSE(f->visible);
    EXPECT_NEAR(f->drawIntensity, 0.993f, 1e-3f);
    Frame(71);
    EXPECT_NEAR(f->drawIntensity, 0.496f, 1e-3f);
    Frame(72);
    EXPECT_EQ(Active(FlareKey()), nullptr);
    EXPECT_TRUE(fl_drawn.empty());
}

// Re-added after a frame without it: it starts hidden, its fade 2000 ms back.
TEST_F(GL1FlareTest, AFlareBackAfterAPauseStartsLongHidden) {
    Frame(16);
    Frame(150);
    ASSERT_NE(Active(FlareKey()), nullptr);
    Frame(16, true, 180);  // looking away: not added this frame
    Frame(16);
    flareState_t *f = Active(FlareKey());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fadeTime, time - 1);  // hidden, then seen: a fresh fade in
    EXPECT_NEAR(f->drawIntensity, 0.007f, 1e-4f);

    struct {
        const char *fade;
        bool freed;
    } cases[] = {{"0.5", true}, {"7", true}, {"0.4", false}};
    for (auto &c : cases) {
        Cvar_Set("r_flareFade", c.fade);
        fl_depthEyeZ = -1e9f;
        Frame(16);
        Frame(16, false);  // a frame without the flare
        fl_depthEyeZ = -100;
        Frame(16);
        EXPECT_EQ(Active(FlareKey()) == nullptr, c.freed) << c.fade;
        if (!c.freed) {
            EXPECT_NEAR(Active(FlareKey())->drawIntensity, 0.2f, 1e-4f);  // 1 - 2000 * 0.001 * 0.4
        }
    }
}

// Facing, the depth margin, the square's size and the coefficient.
TEST_F(GL1FlareTest, FacingDepthMarginSizeAndCoefficient) {
    Frame(16);
    ViewState();
    const vec3_t point = {kFlare.x, kFlare.y, kFlare.z}, color = {1, 1, 1};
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

    // 24 units of depth before the flare still leave it visible
    struct {
        float margin;
        bool visible;
    } depths[] = {{23.5f, true}, {24.5f, false}, {-500, true}};
    for (auto &d : depths) {
        R_ClearFlares();
        RB_AddFlare(&key, 0, point, color, nullptr);
        backEnd.viewParms.frameCount = Active(&key)->addedFrame;
        fl_depthEyeZ = -256 + d.margin;
        RB_RenderFlares();
        flareState_t *f = Active(&key);
        EXPECT_EQ(f != nullptr && f->visible, d.visible) << d.margin;
    }

    // the size: viewport width x (r_flareSize / 640 + 8 / distance)
    fl_depthEyeZ = -1e9f;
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

// A flare lost in its fog is not drawn; fog 0 and a number past the world's
// fogs draw without fog.
TEST_F(GL1FlareTest, FogHidesAFlareAndOutOfRangeFogNumbersDrawPlain) {
    Frame(16);
    ViewState();
    ASSERT_EQ(s_worldData.numfogs, 2);
    const vec3_t point = {kFoggedFlare.x, kFoggedFlare.y, kFoggedFlare.z}, color = {1, 1, 1};
    struct {
        int fogNum;
        bool drawn;
    } cases[] = {{1, false}, {0, true}, {2, true}, {-1, true}};
    int key = 0;
    for (auto &c : cases) {
        R_ClearFlares();
        RB_AddFlare(&key, c.fogNum, point, color, nullptr);
        Active(&key)->eyeZ = -100;
        fl_drawn.clear();
        RB_RenderFlares();
        EXPECT_EQ(fl_drawn.size(), c.drawn ? 1u : 0u) << c.fogNum;
    }
}

// The pool holds 256: the 257th distinct flare of a view (and any past it)
// is not shown.
TEST_F(GL1FlareTest, ThePoolHolds256FlaresAView) {
    Frame(16);
    ViewState();
    R_ClearFlares();
    const vec3_t point = {kFlare.x, kFlare.y, kFlare.z}, color = {1, 1, 1};
    static int keys[300];
    for (int &k : keys) RB_AddFlare(&k, 0, point, color, nullptr);
    EXPECT_EQ(ActiveCount(), MAX_FLARES);
    EXPECT_EQ(Active(&keys[256]), nullptr);
    EXPECT_NE(Active(&keys[255]), nullptr);
    fl_drawn.clear();
    RB_RenderFlares();
    EXPECT_EQ(fl_drawn.size(), (size_t)MAX_FLARES);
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
