// Light flares of the GLSL library on a builder map with flare surfaces,
// rendered in process on the recording GL: the scene clock is the test's
// (the view's time), the depth pixel each test reads back is the test's
// answer, and the flare shader's batches are recorded instead of drawn.
#include <cmath>

#include "renderergl2/world_fixture.h"

namespace {

// The depth the read-back answers, as an eye-space z (negative in front).
float fl_depthEyeZ = -1e9f;
int fl_depthReads = 0;
std::vector<framebuffer_t *> fl_readFrom;  // the bound target of each read
void APIENTRY FL_ReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum format, GLenum, void *pixels) {
    if (format != GL_DEPTH_COMPONENT) return;
    fl_depthReads++;
    fl_readFrom.push_back(glState.currentFramebuffer);
    float d = 1;
    if (fl_depthEyeZ > -1e8f) {  // inverted from the flare test's screen z
        const float *p = backEnd.viewParms.projectionMatrix;
        const float ndc = (p[14] / fl_depthEyeZ + p[10]) / p[11];
        d = (ndc + 1) / 2;
    }
    *(float *)pixels = d;
}

// One drawn flare: its 16-bit colour, its square's corners and the
// projection it was drawn with.
struct drawnFlare_t {
    uint16_t rgba[4];
    float x0, y0, x1, y1;
    float projection[16];
};
std::vector<drawnFlare_t> fl_drawn;
void FL_RecordFlares(void) {
    for (int v = 0; v + 3 < tess.numVertexes; v += 4) {
        drawnFlare_t d{};
        memcpy(d.rgba, tess.color[v], sizeof(d.rgba));
        d.x0 = tess.xyz[v][0], d.y0 = tess.xyz[v][1], d.x1 = tess.xyz[v + 2][0], d.y1 = tess.xyz[v + 2][1];
        memcpy(d.projection, glState.projectionMatrix, sizeof(d.projection));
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

class GL2FlareTest : public GL2WorldTest {
   protected:
    MapBuilder mb;
    int time = 10000;
    decltype(yglReadPixels) recordedReadPixels = nullptr;
    const vec3_t point = {kFlare.x, kFlare.y, kFlare.z};
    const vec3_t white = {1, 1, 1};

    void SetUp() override {
        GL2WorldTest::SetUp();
        const char *scripts =
            "flareShader\n{\n\t{\n\t\tmap textures/w/a.tga\n\t\tblendfunc add\n\t}\n}\n"
            "textures/f/fog\n{\n\tfogparms ( 1 1 1 ) 1\n}\n";
        TH_WriteFile(home.path, BASEGAME "/scripts/flares.shader", scripts, strlen(scripts));
        Cvar_Set("r_flares", "1");
        Start();  // again, with the scripts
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
        fl_readFrom.clear();
    }
    void TearDown() override {
        Cvar_Set("r_flares", "0");
        Cvar_Set("r_flareFade", "7");
        Cvar_Set("r_flareCoeff", "150");
        if (recordedReadPixels) yglReadPixels = recordedReadPixels;  // for the next start's recorder
        GL2WorldTest::TearDown();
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
    // The map's flare record facing the eye.
    static const void *FlareKey(void) {
        for (int i = 0; i < s_worldData.numsurfaces; i++) {
            const flareSurface_t *f = (const flareSurface_t *)s_worldData.surfaces[i].data;
            if (f->surfaceType == SURFTYPE_FLARE && f->origin[2] == kFlare.z) return f;
        }
        return nullptr;
    }
    // The back end as the last view left it, for adding flares by hand.
    static void ViewState(void) { backEnd.orient = backEnd.viewParms.world; }
    // A fresh pool with one flare of the key at point, added and tested in
    // the same view frame.
    void AddOne(const void *key, int fogNum = 0) {
        R_ClearFlares();
        RB_AddFlare((void *)key, fogNum, point, white, nullptr);
        ASSERT_NE(Active(key), nullptr);
        backEnd.viewParms.frameCount = Active(key)->addedFrame;
    }
};

TEST_F(GL2FlareTest, MapFlaresAreAddedTestedAndDrawnOnlyWhenEnabled) {
    Cvar_Set("r_flares", "0");
    Frame(16);
    EXPECT_EQ(r_activeFlares, nullptr);
    EXPECT_EQ(fl_depthReads, 0);
    EXPECT_TRUE(fl_drawn.empty());

    Cvar_Set("r_flares", "1");
    Frame(16);
    ASSERT_NE(Active(FlareKey()), nullptr);
    EXPECT_EQ(fl_depthReads, 2);      // both map flares are tested
    ASSERT_EQ(fl_drawn.size(), 1u);   // the fogged one is lost in its fog
    EXPECT_EQ(backEnd.pc.c_flareTests, 2);
    EXPECT_EQ(backEnd.pc.c_flareRenders, 2);  // counted though skipped
    // drawn in window coordinates over the viewport, the view's matrices
    // back afterwards
    EXPECT_NEAR(fl_drawn[0].projection[0], 2.0f / 640, 1e-6f);
    EXPECT_NEAR(fl_drawn[0].projection[5], 2.0f / 480, 1e-6f);
    EXPECT_NEAR(std::fabs(fl_drawn[0].projection[10]), 1.0f / 99999, 1e-9f);
}

// 1 / r_flareFade seconds in, and as long out once something stands before
// it; the fade follows the scene clock, not the frame count.
TEST_F(GL2FlareTest, FadesInAndOutOverTheFadeTime) {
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
    // the flare's colour (1, 0.5, 0.25) at full intensity, in 16 bits
    EXPECT_GT(fl_drawn[0].rgba[0], fl_drawn[0].rgba[1]);
    EXPECT_GT(fl_drawn[0].rgba[1], fl_drawn[0].rgba[2]);
    EXPECT_EQ(fl_drawn[0].rgba[3], 65535);

    // a wall before it: fades out as long, then is freed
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
TEST_F(GL2FlareTest, AFlareBackAfterAGapStartsHidden) {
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

// The depth margin, the distance floor of 1, the coefficient, the colour's
// 16 bits.
TEST_F(GL2FlareTest, DepthMarginNearFlaresCoefficientAndChannels) {
    Frame(16);
    ViewState();
    int key = 0;
    struct {
        float margin;
        bool visible;
    } depths[] = {{23.5f, true}, {24.5f, false}, {100, false}, {-500, true}};
    for (auto &d : depths) {
        AddOne(&key);
        fl_depthEyeZ = -256 + d.margin;
        RB_RenderFlares();
        flareState_t *f = Active(&key);
        EXPECT_EQ(f != nullptr && f->visible, d.visible) << d.margin;
    }

    // nearer than 1 unit: the size and colour of a flare at 1
    fl_depthEyeZ = -1e9f;
    struct {
        float eyeZ;
    } near[] = {{-0.5f}, {0}, {-1}};
    std::vector<drawnFlare_t> drawn;
    for (auto &n : near) {
        AddOne(&key);
        Active(&key)->eyeZ = n.eyeZ;
        Active(&key)->fadeTime = backEnd.refdef.time - 1000;  // fully faded in
        Active(&key)->visible = qtrue;
        fl_drawn.clear();
        RB_RenderFlares();
        ASSERT_EQ(fl_drawn.size(), 1u) << n.eyeZ;
        drawn.push_back(fl_drawn[0]);
    }
    const float size = 640 * (40 / 640.0f + 8);
    for (const drawnFlare_t &d : drawn) {
        EXPECT_NEAR((d.x1 - d.x0) / 2, size, 1e-2f);
        EXPECT_EQ(memcmp(d.rgba, drawn[2].rgba, sizeof(d.rgba)), 0);
    }
    // white at distance 1: 150 x size^2 / (1 + size x sqrt 150)^2 of 255, x 257
    const float factor = 1 + size * sqrtf(150), intensity = 150 * size * size / (factor * factor);
    EXPECT_EQ(drawn[0].rgba[0], (uint16_t)(intensity * 255 * 257));

    // r_flareCoeff 0 is 150; a change counts from the next pass
    struct {
        const char *value;
        float coeff;
    } coeffs[] = {{"0", 150}, {"300", 300}, {"0", 150}, {"20", 20}};
    for (auto &c : coeffs) {
        Cvar_Set("r_flareCoeff", c.value);
        RB_RenderFlares();
        EXPECT_FLOAT_EQ(flareCoeff, c.coeff) << c.value;
    }
    Cvar_Set("r_flareCoeff", "150");
    RB_RenderFlares();

    // a map's brighter-than-white flare saturates at 65535, never wraps
    AddOne(&key);
    VectorSet(Active(&key)->color, 1000, 0.5f, -3);
    Active(&key)->eyeZ = -1;
    Active(&key)->visible = qtrue;
    Active(&key)->fadeTime = backEnd.refdef.time - 1000;
    fl_drawn.clear();
    RB_RenderFlares();
    ASSERT_EQ(fl_drawn.size(), 1u);
    EXPECT_EQ(fl_drawn[0].rgba[0], 65535);
    EXPECT_GT(fl_drawn[0].rgba[1], 0);
    EXPECT_EQ(fl_drawn[0].rgba[2], 0);
}

// A flare lost in its fog is not drawn but still counted; fog 0 and numbers
// past the world's fogs draw without fog.
TEST_F(GL2FlareTest, FogHidesAFlareAndOutOfRangeFogNumbersDrawPlain) {
    Frame(16);
    ViewState();
    ASSERT_EQ(s_worldData.numfogs, 2);
    int key = 0;
    struct {
        int fogNum;
        bool drawn;
    } cases[] = {{1, false}, {0, true}, {2, true}, {-1, true}};
    for (auto &c : cases) {
        R_ClearFlares();
        const vec3_t fogged = {kFoggedFlare.x, kFoggedFlare.y, kFoggedFlare.z};
        RB_AddFlare(&key, c.fogNum, fogged, white, nullptr);
        ASSERT_NE(Active(&key), nullptr);
        backEnd.viewParms.frameCount = Active(&key)->addedFrame;
        Active(&key)->eyeZ = -100;
        fl_drawn.clear();
        const int renders = backEnd.pc.c_flareRenders;
        RB_RenderFlares();
        EXPECT_EQ(fl_drawn.size(), c.drawn ? 1u : 0u) << c.fogNum;
        EXPECT_EQ(backEnd.pc.c_flareRenders, renders + 1) << c.fogNum;
    }
}

// A portal view's flares are neither tested nor drawn in the main view and
// the reverse; they stay in the list untouched.
TEST_F(GL2FlareTest, PortalAndMainViewFlaresKeepApart) {
    Frame(16);
    ViewState();
    R_ClearFlares();
    int mainKey = 0, portalKey = 0;
    backEnd.viewParms.isPortal = qtrue;
    RB_AddFlare(&portalKey, 0, point, white, nullptr);
    backEnd.viewParms.isPortal = qfalse;
    RB_AddFlare(&mainKey, 0, point, white, nullptr);
    backEnd.viewParms.frameCount = Active(&mainKey)->addedFrame;
    ASSERT_EQ(ActiveCount(), 2);

    for (qboolean portal : {qfalse, qtrue}) {
        backEnd.viewParms.isPortal = portal;
        flareState_t *own = Active(portal ? &portalKey : &mainKey), *other = Active(portal ? &mainKey : &portalKey);
        const int otherFade = other->fadeTime;
        fl_depthReads = 0;
        fl_drawn.clear();
        RB_RenderFlares();
        EXPECT_EQ(fl_depthReads, 1) << portal;
        EXPECT_EQ(fl_drawn.size(), 1u) << portal;
        EXPECT_TRUE(own->visible) << portal;
        EXPECT_EQ(other->fadeTime, otherFade) << portal;
        EXPECT_EQ(ActiveCount(), 2) << portal;
    }
    backEnd.viewParms.isPortal = qfalse;
}

// The pool holds 128: a further distinct flare of a view is not shown.
TEST_F(GL2FlareTest, ThePoolHolds128FlaresAView) {
    Frame(16);
    ViewState();
    R_ClearFlares();
    EXPECT_EQ(r_inactiveFlares, &r_flareStructs[MAX_FLARES - 1]);  // the free list starts at the last
    static int keys[MAX_FLARES + 20];
    for (int &k : keys) RB_AddFlare(&k, 0, point, white, nullptr);
    EXPECT_EQ(ActiveCount(), 128);
    EXPECT_EQ(Active(&keys[128]), nullptr);
    EXPECT_NE(Active(&keys[127]), nullptr);
    backEnd.viewParms.frameCount = Active(&keys[0])->addedFrame;
    fl_drawn.clear();
    mat4_t projection, modelview;
    Mat4Copy(glState.projectionMatrix, projection);
    Mat4Copy(glState.modelviewMatrix, modelview);
    RB_RenderFlares();
    EXPECT_EQ(fl_drawn.size(), 128u);
    // the view's matrices are back after the pass
    EXPECT_EQ(memcmp(projection, glState.projectionMatrix, sizeof(projection)), 0);
    EXPECT_EQ(memcmp(modelview, glState.modelviewMatrix, sizeof(modelview)), 0);
}

// With a multisampled target the depth is read from its resolve target,
// and the target bound before is bound again.
TEST_F(GL2FlareTest, DepthIsReadFromTheResolveTargetWhenThereIsOne) {
    Frame(16);
    ViewState();
    int key = 0;
    framebuffer_t resolve{}, render{};
    resolve.frameBuffer = 7, render.frameBuffer = 8;
    const qboolean framebuffers = glRefConfig.useFramebuffers;
    glRefConfig.useFramebuffers = qtrue;
    struct {
        framebuffer_t *resolve, *readFrom;
    } cases[] = {{nullptr, &render}, {&resolve, &resolve}};
    for (auto &c : cases) {
        tr.msaaResolveFbo = c.resolve;
        glState.currentFramebuffer = &render;
        AddOne(&key);
        fl_readFrom.clear();
        RB_RenderFlares();
        ASSERT_EQ(fl_readFrom.size(), 1u);
        EXPECT_EQ(fl_readFrom[0], c.readFrom);
        EXPECT_EQ(glState.currentFramebuffer, &render);
    }
    tr.msaaResolveFbo = nullptr;
    glState.currentFramebuffer = nullptr;
    glRefConfig.useFramebuffers = framebuffers;
}
