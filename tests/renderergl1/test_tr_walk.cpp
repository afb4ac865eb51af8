// The back end's walk over a view's sorted draw surfaces, driven with
// surfaces queued by hand (scene polygons under chosen entity numbers)
// through the static library on a real offscreen context whose calls the
// recording GL logs on their way: batches, depth ranges, the stereo
// projection of depth-hacked entities and the portal clip plane.
#include <cmath>

#include "renderergl1/scene_fixture.h"

namespace {

const byte kRed[4] = {255, 0, 0, 255}, kGreen[4] = {0, 255, 0, 255};

// The batches that reached a shader's stage iterator, by index count.
std::vector<int> wk_batches;
void WK_RecordBatch(void) { wk_batches.push_back(tess.numIndexes); }

// Matrices loaded into the projection, and clip planes given, as GL got them.
GLenum wk_matrixMode = GL_MODELVIEW;
std::vector<std::vector<float>> wk_projections;
std::vector<std::vector<double>> wk_clipPlanes;
decltype(yglMatrixMode) wk_nextMatrixMode;
decltype(yglLoadMatrixf) wk_nextLoadMatrixf;
decltype(yglClipPlane) wk_nextClipPlane;
void APIENTRY WK_MatrixMode(GLenum mode) {
    wk_matrixMode = mode;
    wk_nextMatrixMode(mode);
}
void APIENTRY WK_LoadMatrixf(const GLfloat *m) {
    if (wk_matrixMode == GL_PROJECTION) wk_projections.emplace_back(m, m + 16);
    wk_nextLoadMatrixf(m);
}
void APIENTRY WK_ClipPlane(GLenum plane, const GLdouble *equation) {
    wk_clipPlanes.emplace_back(equation, equation + 4);
    wk_nextClipPlane(plane, equation);
}

// One surface of the hand-made list: a polygon under an entity.
struct walkSurf_t {
    qhandle_t shader;
    int entityNum, fogNum, dlight;
    std::vector<polyVert_t> square;
};

}  // namespace

class GL1WalkTest : public GL1SceneTest {
   protected:
    std::vector<srfPoly_t> polys;
    std::vector<std::vector<polyVert_t>> verts;
    std::vector<drawSurf_t> list;
    trRefEntity_t ents[4]{};
    dlight_t dlights[2]{};
    int numDlights = 0;

    // The library on its own offscreen window (its GL logged and passed on).
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GS_StartInstall(&base, &home, &error)) << error;
        SC_WriteScripts(base.path);
        thError_t e{};
        rx = GS_StartLibraryOffscreen(&imp, &e);
        ASSERT_FALSE(e.raised) << e.text;
        wk_nextMatrixMode = yglMatrixMode, yglMatrixMode = WK_MatrixMode;
        wk_nextLoadMatrixf = yglLoadMatrixf, yglLoadMatrixf = WK_LoadMatrixf;
        wk_nextClipPlane = yglClipPlane, yglClipPlane = WK_ClipPlane;
        flat = rx->RegisterShader("scenes/flat");
        flat2 = rx->RegisterShader("scenes/flat2");
        merged = rx->RegisterShader("scenes/merged");
        ASSERT_TRUE(flat && flat2 && merged);
        for (trRefEntity_t &ent : ents) {
            ent.e.reType = RT_MODEL;
            ent.e.axis[0][0] = ent.e.axis[1][1] = ent.e.axis[2][2] = 1;
        }
    }
    void TearDown() override {
        if (rx) TH_Catch([this] { rx->Shutdown(qtrue); });
        rx = nullptr;
        rglDriver.forward = false;
        GS_StopInstall(&base, &home);
    }
    // Queues the surfaces as one view of the whole window from the origin
    // along +x (a portal view with the plane given) and runs the back end.
    void Walk(const std::vector<walkSurf_t> &surfs, stereoFrame_t stereo = STEREO_CENTER, const plane_t *portalPlane = nullptr) {
        polys.assign(surfs.size(), srfPoly_t{});
        verts.clear();
        list.clear();
        for (size_t i = 0; i < surfs.size(); i++) verts.push_back(surfs[i].square);
        for (size_t i = 0; i < surfs.size(); i++) {
            const walkSurf_t &s = surfs[i];
            polys[i] = srfPoly_t{SURFTYPE_POLYCHAIN, s.shader, s.fogNum, 4, verts[i].data()};
            const unsigned key = (unsigned)R_GetShaderByHandle(s.shader)->sortedIndex << QSORT_SHADERNUM_SHIFT |
                                 (unsigned)s.entityNum << QSORT_ENTITYNUM_SHIFT | (unsigned)s.fogNum << QSORT_FOGNUM_SHIFT |
                                 (unsigned)s.dlight;
            list.push_back(drawSurf_t{key, (int *)&polys[i]});
        }
        memset(&tr.refdef, 0, sizeof(tr.refdef));
        tr.refdef.width = 640, tr.refdef.height = 480;
        tr.refdef.rdflags = RDF_NOWORLDMODEL;
        tr.refdef.entities = ents;
        tr.refdef.num_entities = 4;
        tr.refdef.dlights = dlights;
        tr.refdef.num_dlights = numDlights;
        memset(&tr.viewParms, 0, sizeof(tr.viewParms));
        tr.viewParms.viewportWidth = 640, tr.viewParms.viewportHeight = 480;
        tr.viewParms.fovX = tr.viewParms.fovY = 90;
        tr.viewParms.stereoFrame = stereo;
        tr.viewParms.orient.axis[0][0] = tr.viewParms.orient.axis[1][1] = tr.viewParms.orient.axis[2][2] = 1;
        if (portalPlane) {
            tr.viewParms.isPortal = qtrue;
            tr.viewParms.portalPlane = *portalPlane;
        }
        R_RotateForViewer();
        R_SetupProjection(&tr.viewParms, r_zproj->value, qtrue);
        tr.viewParms.zFar = 2048;
        R_SetupProjectionZ(&tr.viewParms);
        R_AddDrawSurfCmd(list.data(), (int)list.size());
        yglClearColor(0, 0, 0, 1);
        yglClear(GL_COLOR_BUFFER_BIT);
        RGL_Clear();
        wk_projections.clear();
        wk_clipPlanes.clear();
        R_IssuePendingRenderCommands();
    }
    // The batches each of the test's shaders drew, recorded instead of drawn.
    void RecordBatches(void) {
        for (qhandle_t h : {flat, flat2, merged}) R_GetShaderByHandle(h)->stageIterator = WK_RecordBatch;
        wk_batches.clear();
    }
    static std::vector<polyVert_t> Square(float x = 100, const byte *rgba = kRed, float half = 20) {
        return SC_Square(x, 0, 0, half, rgba);
    }
    // The RGB of a window pixel (from the bottom left) of the back buffer.
    static std::string Pixel(int x, int y) {
        std::string rgba(4, '\0');  // whole words: no row padding
        yglReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba.substr(0, 3);
    }
    // Indexes into the call log of the calls of one entry point.
    static std::vector<size_t> Positions(const char *name) {
        std::vector<size_t> at;
        const std::vector<rglCall_t> &log = RGL_Log();
        for (size_t i = 0; i < log.size(); i++)
            if (!strcmp(log[i].name, name)) at.push_back(i);
        return at;
    }
};

TEST_F(GL1WalkTest, EqualKeysShareOneBatchAndOneDrawCall) {
    Walk({{flat, REFENTITYNUM_WORLD, 0, 0, Square()},
          {flat, REFENTITYNUM_WORLD, 0, 0, Square(110)},
          {flat, REFENTITYNUM_WORLD, 0, 0, Square(120)}});
    EXPECT_EQ(RGL_Calls("glDrawElements"), 1);
    ASSERT_EQ(RGL_CallsOf("glDrawElements").size(), 1u);
    EXPECT_EQ(RGL_CallsOf("glDrawElements")[0].Int(1), 18);  // three squares of two triangles
}

TEST_F(GL1WalkTest, AChangeOfShaderFogLightOrUnmergeableEntityStartsABatch) {
    const struct {
        const char *title;
        walkSurf_t second;
        size_t batches;
    } cases[] = {
        {"shader", {flat2, REFENTITYNUM_WORLD, 0, 0, Square()}, 2},
        {"fog", {flat, REFENTITYNUM_WORLD, 1, 0, Square()}, 2},
        {"light bit", {flat, REFENTITYNUM_WORLD, 0, 1, Square()}, 2},
        {"entity", {flat, 0, 0, 0, Square()}, 2},
        {"entity, mergeable shader", {merged, 0, 0, 0, Square()}, 1},
    };
    for (const auto &c : cases) {
        RecordBatches();
        const qhandle_t first = c.second.shader == merged ? merged : flat;
        Walk({{first, REFENTITYNUM_WORLD, 0, 0, Square()}, c.second});
        EXPECT_EQ(wk_batches.size(), c.batches) << c.title;
        if (c.batches == 1 && !wk_batches.empty()) {
            EXPECT_EQ(wk_batches[0], 12) << c.title;
        }
    }
}

// A far polygon of a depth-hacked entity is drawn in front of a nearer one
// of the world; without the hack the nearer one hides it.
TEST_F(GL1WalkTest, ADepthHackedEntityDrawsInFrontOfNearerSurfaces) {
    for (int renderfx : {0, RF_DEPTHHACK}) {
        ents[0].e.renderfx = renderfx;
        Walk({{flat, 0, 0, 0, Square(100, kGreen, 60)}, {flat2, REFENTITYNUM_WORLD, 0, 0, Square(50, kRed, 20)}});
        const std::string rgb = Pixel(320, 240);
        if (renderfx) {
            EXPECT_EQ(rgb, std::string("\0\xff\0", 3));
            std::vector<rglCall_t> ranges = RGL_CallsOf("glDepthRange");
            ASSERT_EQ(ranges.size(), 2u);
            EXPECT_EQ(ranges[0].Float(0), 0);
            EXPECT_FLOAT_EQ((float)ranges[0].Float(1), 0.3f);
            EXPECT_EQ(ranges[1].Float(1), 1);  // back for the world
            // the entity's batch is drawn inside the narrowed range
            std::vector<size_t> draws = Positions("glDrawElements"), depth = Positions("glDepthRange");
            ASSERT_EQ(draws.size(), 2u);
            EXPECT_LT(depth[0], draws[0]);
            EXPECT_LT(draws[0], depth[1]);
        } else {
            EXPECT_EQ(rgb, std::string("\xff\0\0", 3));
            EXPECT_TRUE(RGL_CallsOf("glDepthRange").empty());
        }
    }
}

// In stereo the depth-hacked entity's eye shift shrinks to the near plane's
// projection; a crosshair entity after it gets the view's own back.
TEST_F(GL1WalkTest, StereoDepthHackUsesTheNearPlaneProjection) {
    Cvar_Set("r_stereoSeparation", "64");
    Cvar_Set("r_zproj", "64");
    Cvar_Set("r_znear", "4");
    ents[0].e.renderfx = RF_DEPTHHACK;
    ents[1].e.renderfx = RF_DEPTHHACK | RF_CROSSHAIR;
    Walk({{flat, 0, 0, 0, Square()}, {flat, 1, 0, 0, Square()}}, STEREO_LEFT);
    ASSERT_EQ(wk_projections.size(), 3u);  // the view's, the entity's, the view's
    const std::vector<float> &view = wk_projections[0], &near = wk_projections[1];
    EXPECT_FLOAT_EQ(view[12], 1);              // s = 64 / 64
    EXPECT_FLOAT_EQ(near[12], 1 * 4.0f / 64);  // scaled by r_znear / r_zproj
    EXPECT_EQ(near[10], view[10]);             // the depth entries stay the view's
    EXPECT_EQ(near[14], view[14]);
    EXPECT_EQ(wk_projections[2], view);

    // in the centre view the depth hack keeps the projection
    Walk({{flat, 0, 0, 0, Square()}, {flat, 1, 0, 0, Square()}});
    EXPECT_EQ(wk_projections.size(), 1u);
}

TEST_F(GL1WalkTest, PortalViewsClipAtTheirPlaneAndOthersDoNot) {
    plane_t plane{};
    plane.normal[0] = 1;
    plane.dist = 50;
    Walk({{flat, REFENTITYNUM_WORLD, 0, 0, Square()}}, STEREO_CENTER, &plane);
    ASSERT_EQ(wk_clipPlanes.size(), 1u);
    EXPECT_EQ(wk_clipPlanes[0], (std::vector<double>{1, 0, 0, -50}));
    std::vector<rglCall_t> enables = RGL_CallsOf("glEnable");
    EXPECT_TRUE(std::any_of(enables.begin(), enables.end(), [](const rglCall_t &c) { return c.Int(0) == GL_CLIP_PLANE0; }));
    EXPECT_EQ(Pixel(320, 240), std::string("\xff\0\0", 3));
    // a plane beyond the square clips it away
    plane.dist = 150;
    Walk({{flat, REFENTITYNUM_WORLD, 0, 0, Square()}}, STEREO_CENTER, &plane);
    EXPECT_EQ(Pixel(320, 240), std::string("\0\0\0", 3));

    Walk({{flat, REFENTITYNUM_WORLD, 0, 0, Square()}});
    EXPECT_TRUE(wk_clipPlanes.empty());
    std::vector<rglCall_t> disables = RGL_CallsOf("glDisable");
    EXPECT_TRUE(std::any_of(disables.begin(), disables.end(), [](const rglCall_t &c) { return c.Int(0) == GL_CLIP_PLANE0; }));
    enables = RGL_CallsOf("glEnable");
    EXPECT_FALSE(std::any_of(enables.begin(), enables.end(), [](const rglCall_t &c) { return c.Int(0) == GL_CLIP_PLANE0; }));
}

// The lights are moved into the space of each entity that needs them, and
// back into the world's for world surfaces.
TEST_F(GL1WalkTest, DynamicLightsFollowTheEntityBeingDrawn) {
    numDlights = 2;
    VectorSet(dlights[0].origin, 110, 5, 0);
    VectorSet(dlights[1].origin, 100, 0, 30);
    // entity 0 stands at (100, 0, 0), turned a quarter to the left
    VectorSet(ents[0].e.origin, 100, 0, 0);
    VectorSet(ents[0].e.axis[0], 0, 1, 0);
    VectorSet(ents[0].e.axis[1], -1, 0, 0);
    ents[0].needDlights = qtrue;
    Walk({{flat, REFENTITYNUM_WORLD, 0, 0, Square()}, {flat, 0, 0, 0, Square()}});
    EXPECT_NEAR(dlights[0].transformed[0], 5, 1e-4);
    EXPECT_NEAR(dlights[0].transformed[1], -10, 1e-4);
    EXPECT_NEAR(dlights[1].transformed[2], 30, 1e-4);

    // an entity that needs none leaves them in the world's space
    ents[0].needDlights = qfalse;
    Walk({{flat, REFENTITYNUM_WORLD, 0, 0, Square()}, {flat, 0, 0, 0, Square()}});
    EXPECT_TRUE(VectorCompare(dlights[0].transformed, dlights[0].origin));
}
