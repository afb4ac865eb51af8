// flare_cases.h -- the flare cases both libraries pass, on a builder map
// loaded in process on the recording GL (a flare facing the eye, another in
// the thickest fog): the depth pixel each test reads back is the test's
// answer (an eye-space depth), the scene clock is the test's, and the flare
// shader's batches are recorded (FL_RecordFlares, each library's) instead
// of drawn. Included by each library's test after its world fixture, with
// FLARE_BASE (that fixture) and FLARE_TEST (the suite's name) defined;
// the library's own cases follow on FLARE_TEST.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const mbVec3 kFlare{256, 0, 0}, kFoggedFlare{256, 0, 100};

// The flare shader and the fog's, as a script file's text.
const char *const FL_SCRIPTS =
    "flareShader\n{\n\t{\n\t\tmap textures/w/a.tga\n\t\tblendfunc add\n\t}\n}\n"
    "textures/f/fog\n{\n\tfogparms ( 1 1 1 ) 1\n}\n";

// One room; a flare facing the eye at the origin, another in a fog volume.
inline void FL_BuildMap(MapBuilder &mb) {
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
}

// The whole window from the origin, looking along yaw degrees.
inline renderView_t FL_View(float yaw = 0) {
    renderView_t view{};
    view.width = 640, view.height = 480;
    view.fov_x = 90, view.fov_y = 73.74f;
    const float a = DEG2RAD(yaw);
    VectorSet(view.viewaxis[0], std::cos(a), std::sin(a), 0);
    VectorSet(view.viewaxis[1], -std::sin(a), std::cos(a), 0);
    VectorSet(view.viewaxis[2], 0, 0, 1);
    return view;
}

// The depth the read-back answers, as an eye-space z (negative in front;
// below -1e8 the far plane), and how many depth reads there were.
float fl_depthEyeZ = -1e9f;
int fl_depthReads = 0;
// A read of the depth pixel: fl_depthEyeZ through the view's projection,
// inverted from the flare test's screen z.
inline void FL_AnswerDepth(void *pixels) {
    fl_depthReads++;
    float d = 1;
    if (fl_depthEyeZ > -1e8f) {
        const float *p = backEnd.viewParms.projectionMatrix;
        const float ndc = (p[14] / fl_depthEyeZ + p[10]) / p[11];
        d = (ndc + 1) / 2;
    }
    *(float *)pixels = d;
}

// The active flare of a key (null when it has none), and the list's length.
inline flareState_t *FL_Active(const void *key) {
    for (flareState_t *f = r_activeFlares; f; f = f->next)
        if (f->surface == key) return f;
    return nullptr;
}
inline int FL_ActiveCount(void) {
    int n = 0;
    for (flareState_t *f = r_activeFlares; f; f = f->next) n++;
    return n;
}
// The map's flare record facing the eye.
inline const void *FL_FlareKey(void) {
    for (int i = 0; i < s_worldData.numsurfaces; i++) {
        const flareSurface_t *f = (const flareSurface_t *)s_worldData.surfaces[i].data;
        if (f->surfaceType == SURFTYPE_FLARE && f->origin[2] == kFlare.z) return f;
    }
    return nullptr;
}

// One drawn flare: its colour (16 bits here, 8 in the fixed-function
// library), its square's corners, and the projection it was drawn with (the
// GLSL library's; zero in the other).
struct drawnFlare_t {
    uint16_t rgba[4];
    float x0, y0, x1, y1;
    float projection[16];
};
std::vector<drawnFlare_t> fl_drawn;
// the flare shader's stage iterator: the batch's squares into fl_drawn
void FL_RecordFlares(void);

void APIENTRY FL_ReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum format, GLenum, void *pixels);

}  // namespace

class FLARE_TEST : public FLARE_BASE {
   protected:
    MapBuilder mb;
    int time = 10000;
    decltype(yglReadPixels) recordedReadPixels = nullptr;
    const vec3_t point = {kFlare.x, kFlare.y, kFlare.z};
    const vec3_t white = {1, 1, 1};

    void SetUp() override {
        FLARE_BASE::SetUp();
        TH_WriteFile(home.path, BASEGAME "/scripts/flares.shader", FL_SCRIPTS, strlen(FL_SCRIPTS));
        Cvar_Set("r_flares", "1");
        Start();  // again, with the scripts
        FL_BuildMap(mb);
        const thError_t e = Load(mb.Build());
        ASSERT_FALSE(e.raised) << e.text << printed;
        recordedReadPixels = yglReadPixels;
        yglReadPixels = FL_ReadPixels;
        tr.flareShader->stageIterator = FL_RecordFlares;
        fl_depthEyeZ = -1e9f;
        fl_depthReads = 0;
    }
    void TearDown() override {
        Cvar_Set("r_flares", "0");
        Cvar_Set("r_flareFade", "7");
        Cvar_Set("r_flareCoeff", "150");
        if (recordedReadPixels) yglReadPixels = recordedReadPixels;  // for the next start's recorder
        FLARE_BASE::TearDown();
    }
    // One frame (its back end run, no window to swap) at the current time
    // (advanced by step ms first), the view looking along yaw (180: away
    // from the flares), or no view at all.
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
    static flareState_t *Active(const void *key) { return FL_Active(key); }
    static int ActiveCount(void) { return FL_ActiveCount(); }
    static const void *FlareKey(void) { return FL_FlareKey(); }
    // The back end as the last view left it, for adding flares by hand.
    static void ViewState(void) { backEnd.orient = backEnd.viewParms.world; }
    // A fresh pool with one flare of the key at point, added and tested in
    // the same view frame.
    void AddOne(const void *key, int fogNum = 0, const vec3_t at = nullptr) {
        R_ClearFlares();
        RB_AddFlare((void *)key, fogNum, at ? at : point, white, nullptr);
        ASSERT_NE(Active(key), nullptr);
        backEnd.viewParms.frameCount = Active(key)->addedFrame;
    }
};

// 1 / r_flareFade seconds in, and as long out once something stands before
// it; the fade follows the scene clock, not the frame count.
TEST_F(FLARE_TEST, FadesInAndOutOverTheFadeTime) {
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
    EXPECT_GT(fl_drawn[0].rgba[1], fl_drawn[0].rgba[2]);

    // something before it: fades out as long, then is freed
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
TEST_F(FLARE_TEST, AFlareBackAfterAGapStartsHidden) {
    Frame(16);
    Frame(150);
    ASSERT_NE(Active(FlareKey()), nullptr);
    Frame(16, true, 180);  // looking away: not added this frame
    Frame(16);
    flareState_t *f = Active(FlareKey());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fadeTime, time - 1);  // hidden, then seen: a fresh fade in
    EXPECT_NEAR(f->drawIntensity, 0.007f, 1e-4f);

    // occluded at once after the gap: 1 - 2 x r_flareFade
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
            EXPECT_NEAR(Active(FlareKey())->drawIntensity, 0.2f, 1e-4f);  // 1 - 2000 x 0.001 x 0.4
        }
    }
}

// Less than 24 units of depth before the flare still leave it visible.
TEST_F(FLARE_TEST, TheDepthMarginIs24Units) {
    Frame(16);
    ViewState();
    int key = 0;
    struct {
        float margin;
        bool visible;
    } depths[] = {{23.5f, true}, {24.5f, false}, {100, false}, {-500, true}};
    for (auto &d : depths) {
        AddOne(&key);
        EXPECT_NEAR(Active(&key)->eyeZ, -256, 1e-2f);
        fl_depthEyeZ = -256 + d.margin;
        RB_RenderFlares();
        flareState_t *f = Active(&key);
        EXPECT_EQ(f != nullptr && f->visible, d.visible) << d.margin;
    }
}

// A flare lost in its fog is not drawn but still counted; fog 0 and numbers
// past the world's fogs draw without fog.
TEST_F(FLARE_TEST, FogHidesAFlareAndOutOfRangeFogNumbersDrawPlain) {
    Frame(16);
    ViewState();
    ASSERT_EQ(s_worldData.numfogs, 2);
    const vec3_t fogged = {kFoggedFlare.x, kFoggedFlare.y, kFoggedFlare.z};
    struct {
        int fogNum;
        bool drawn;
    } cases[] = {{1, false}, {0, true}, {2, true}, {-1, true}};
    int key = 0;
    for (auto &c : cases) {
        AddOne(&key, c.fogNum, fogged);
        Active(&key)->eyeZ = -100;
        fl_drawn.clear();
        const int renders = backEnd.pc.c_flareRenders;
        RB_RenderFlares();
        EXPECT_EQ(fl_drawn.size(), c.drawn ? 1u : 0u) << c.fogNum;
        EXPECT_EQ(backEnd.pc.c_flareRenders, renders + 1) << c.fogNum;
    }
}

// With every record of the pool in use a further distinct flare of the view
// is not shown.
TEST_F(FLARE_TEST, AFullPoolShowsNoFurtherFlare) {
    Frame(16);
    ViewState();
    R_ClearFlares();
    EXPECT_EQ(r_inactiveFlares, &r_flareStructs[MAX_FLARES - 1]);  // the free list starts at the last
    static int keys[MAX_FLARES + 20];
    for (int &k : keys) RB_AddFlare(&k, 0, point, white, nullptr);
    EXPECT_EQ(ActiveCount(), MAX_FLARES);
    EXPECT_EQ(Active(&keys[MAX_FLARES]), nullptr);
    EXPECT_NE(Active(&keys[MAX_FLARES - 1]), nullptr);
    backEnd.viewParms.frameCount = Active(&keys[0])->addedFrame;
    fl_drawn.clear();
    RB_RenderFlares();
    EXPECT_EQ(fl_drawn.size(), (size_t)MAX_FLARES);
}
