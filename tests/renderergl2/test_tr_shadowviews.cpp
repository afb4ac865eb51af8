// The shadow and cube views of the GLSL library, read from the command
// buffer on the recording GL over a loaded room with a light grid: the
// dynamic-light cube faces and their captures, the choice, merging and aim
// of projected shadows with each model kind's radius, the sun cascades'
// axes, depth and matrices, the moving forced sun, and the faces of a
// cubemap probe.
#include <algorithm>
#include <cmath>

#include "renderergl2/gl2_model_fixture.h"
#include "renderergl2/gl2_queue_reader.h"
#include "support/iqm_writer.h"

namespace {

// A room x -1024 .. 1024, y -512 .. 512, z -128 .. 256 whose grid lights
// the half x < 0 from 45 degrees between up and +x, and leaves the other
// half dark (points in a wall).
MapBuilder SV_Room(void) {
    MapBuilder mb;
    mb.AddShader("textures/w/wall", 0, 1);
    const int box = mb.AddBox({-1024, -512, -128}, {1024, 512, 256}, 1);
    mb.AddBoxFaces(box, 1, -1, true);
    mb.SetLightGrid({64, 64, 128}, [](int x, int, int) {
        if (x >= 16) return std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 0};
        return std::array<uint8_t, 8>{40, 40, 40, 100, 100, 100, 32, 0};
    });
    return mb;
}

bool Near(const float *a, const std::array<float, 3> &b, float eps = 1e-4f) {
    return fabsf(a[0] - b[0]) < eps && fabsf(a[1] - b[1]) < eps && fabsf(a[2] - b[2]) < eps;
}

class GL2ShadowViewTest : public GL2ModelTest {
   protected:
    qhandle_t cube = 0;  // a cube of half size 16
    float radius = 0;    // its frame's radius

    void SetUp() override {
        GL2ModelTest::SetUp();
        ASSERT_FALSE(Load(SV_Room().Build()).raised) << printed;
        Write("models/cube.md3", MW_Md3(MW_Md3Cube(16, "textures/w/wall")));
        cube = Model("models/cube.md3");
        ASSERT_GT(cube, 0);
        radius = Record(cube).md3[0]->frames[0].radius;
        ASSERT_GT(radius, 20.0f);
        glRefConfig.useFramebuffers = 1;
    }
    void TearDown() override {
        glRefConfig = glRefConfig_t{};  // the next start finds its own
        GL2ModelTest::TearDown();
    }
    static renderView_t WorldView(int time = 0) {
        renderView_t view = GM2_View();
        view.rdflags = 0;
        view.time = time;
        return view;
    }
    // One world scene of the entities and lights; what it queued.
    std::vector<gl2Queued_t> Scene(const std::vector<refEntity_t> &ents, const std::vector<std::array<float, 3>> &lights = {},
                                   const renderView_t &view = WorldView()) {
        R_InitNextFrame();
        rx->ClearScene();
        for (const refEntity_t &ent : ents) rx->AddRefEntityToScene(&ent);
        for (const auto &l : lights) rx->AddLightToScene(l.data(), 200, 1, 1, 1);
        thError_t e = TH_Catch([&] { printed = TH_Printed([&] { rx->RenderScene(&view); }); });
        EXPECT_FALSE(e.raised) << e.text << printed;
        return GL2_Queued();
    }
    static std::vector<gl2Queued_t> Views(const std::vector<gl2Queued_t> &q, int flags, int without = 0) {
        std::vector<gl2Queued_t> views;
        for (const gl2Queued_t &c : q)
            if (c.id == RCMD_DRAW_SURFS && (c.viewParms.flags & flags) == flags && !(c.viewParms.flags & without))
                views.push_back(c);
        return views;
    }
    static std::vector<gl2Queued_t> PshadowViews(const std::vector<gl2Queued_t> &q) {
        return Views(q, VIEWFL_DEPTH_ONLY, VIEWFL_CUBE_SHADOW | VIEWFL_ORTHOGRAPHIC);
    }
    // The shadows the scene kept, each as its casters' entity numbers.
    static std::vector<std::vector<int>> Shadows(void) {
        std::vector<std::vector<int>> list;
        for (int i = 0; i < tr.refdef.num_pshadows; i++) {
            const pshadow_t &ps = tr.refdef.pshadows[i];
            list.emplace_back(ps.entityNumbers, ps.entityNumbers + ps.entityCount);
        }
        return list;
    }
};

// forward, left and up of each cube face
const std::array<std::array<std::array<float, 3>, 3>, 6> kFaces = {{
    {{{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
    {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
    {{{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}},
    {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}},
    {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}},
    {{{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}},
}};

}  // namespace

TEST_F(GL2ShadowViewTest, DynamicLightsGetSixCubeFacesUnlessMasked) {
    Set("r_dlightMode", "2");
    const std::vector<std::array<float, 3>> lights = {{100, 0, 0}, {-300, 0, 0}, {500, 100, 0}};
    tr.refdef.dlightMask = 1u << 1;  // light 1 reached no world surface in the last view
    const std::vector<gl2Queued_t> q = Scene({}, lights);

    // each unmasked light: a face view, then its capture, six times over
    std::vector<std::pair<int, int>> captures;
    int faces = 0;
    for (size_t i = 0; i < q.size(); i++) {
        if (q[i].id != RCMD_DRAW_SURFS || !(q[i].viewParms.flags & VIEWFL_CUBE_SHADOW)) continue;
        ASSERT_LT(i + 1, q.size());
        ASSERT_EQ(q[i + 1].id, RCMD_CAPTURE_SHADOWMAP);
        const int light = q[i + 1].map, face = q[i + 1].cubeSide;
        captures.push_back({light, face});
        const viewParms_t &v = q[i].viewParms;
        EXPECT_EQ(v.flags, VIEWFL_NO_FIRST_PERSON | VIEWFL_CUBE_SHADOW | VIEWFL_DEPTH_ONLY | VIEWFL_FAR_PLANE);
        EXPECT_TRUE(v.isMirror);
        EXPECT_EQ(v.viewportWidth, 512);
        EXPECT_EQ(v.viewportY, glConfig.windowHeight - 512);
        EXPECT_EQ(v.zFar, 200.0f);
        EXPECT_EQ(v.targetFramebuffer, nullptr);
        EXPECT_TRUE(Near(v.orient.origin, lights[light]));
        for (int k = 0; k < 3; k++) EXPECT_TRUE(Near(v.orient.axis[k], kFaces[face][k])) << face << " axis " << k;
        faces++;
    }
    std::vector<std::pair<int, int>> expected;
    for (int light : {0, 2})
        for (int face = 0; face < 6; face++) expected.push_back({light, face});
    EXPECT_EQ(captures, expected);
    EXPECT_EQ(faces, 12);

    // r_dlightMode 1: no cube views
    Set("r_dlightMode", "1");
    EXPECT_TRUE(Views(Scene({}, lights), VIEWFL_CUBE_SHADOW).empty());
}

TEST_F(GL2ShadowViewTest, ProjectedShadowsMergeOverlappingCasters) {
    Set("cg_shadows", "4");
    // two overlapping cubes share a shadow; a third one far away has its own
    std::vector<gl2Queued_t> q = Scene({GM2_Entity(cube, 200), GM2_Entity(cube, 230), GM2_Entity(cube, 200, 400)});
    EXPECT_EQ(Shadows(), (std::vector<std::vector<int>>{{0, 1}, {2}}));
    const pshadow_t &pair = tr.refdef.pshadows[0];
    EXPECT_NEAR(pair.viewCenter[0], 215, 1e-3);
    EXPECT_NEAR(pair.viewRadius, 15 + radius, 1e-3);
    EXPECT_NEAR(pair.entityOrigins[1][0], 230, 1e-4);
    EXPECT_EQ(pair.entityRadii[1], radius);
    ASSERT_EQ(PshadowViews(q).size(), 2u);
    // each view draws only its casters' surfaces
    EXPECT_EQ(PshadowViews(q)[0].numDrawSurfs, 2);
    EXPECT_EQ(PshadowViews(q)[1].numDrawSurfs, 1);

    // nine in a row: eight in the first shadow, the ninth starts another
    std::vector<refEntity_t> row;
    for (int i = 0; i < 9; i++) row.push_back(GM2_Entity(cube, 200 + 5.0f * i));
    Scene(row);
    EXPECT_EQ(Shadows(), (std::vector<std::vector<int>>{{0, 1, 2, 3, 4, 5, 6, 7}, {8}}));

    // no shadows from the first person's model, one with no shadow, a
    // sprite, a model without geometry
    refEntity_t gun = GM2_Entity(cube, 200), noShadow = GM2_Entity(cube, 300), sprite = GM2_Entity(cube, 400),
                none = GM2_Entity(0, 500);
    gun.renderfx = RF_FIRST_PERSON;
    noShadow.renderfx = RF_NOSHADOW;
    sprite.reType = RT_SPRITE;
    sprite.radius = 10;
    q = Scene({gun, noShadow, sprite, none});
    EXPECT_EQ(tr.refdef.num_pshadows, 0);
    EXPECT_TRUE(PshadowViews(q).empty());

    // cg_shadows other than 4, or no framebuffers: no projected shadows
    Set("cg_shadows", "1");
    EXPECT_TRUE(PshadowViews(Scene({GM2_Entity(cube, 200)})).empty());
    Set("cg_shadows", "4");
    glRefConfig.useFramebuffers = 0;
    EXPECT_TRUE(PshadowViews(Scene({GM2_Entity(cube, 200)})).empty());
}

TEST_F(GL2ShadowViewTest, EachModelKindCastsWithItsFramesRadius) {
    Set("cg_shadows", "4");
    // MDR: the frame header's radius, not scaled with the axes
    mwMdr mdr = MW_MdrModel(2, 2, 1, 4, 1, "textures/w/wall");
    mdr.frames[0].radius = 10, mdr.frames[1].radius = 30;
    Write("models/m.mdr", MW_Mdr(mdr));
    // IQM: half the diagonal of the frame's bounds
    mwIqm iqm = MW_IqmTangents(MW_IqmModel(1, 8, 2, 2, 2, "textures/w/wall"));
    iqm.bounds[1].mins = {-3, -4, 0}, iqm.bounds[1].maxs = {3, 4, 10};
    Write("models/i.iqm", MW_Iqm(iqm));
    const qhandle_t m = Model("models/m.mdr"), i = Model("models/i.iqm");
    ASSERT_EQ(Record(m).type, MODTYPE_MDR);
    ASSERT_EQ(Record(i).type, MODTYPE_IQM);

    refEntity_t scaled = GM2_Entity(m, 200, -300), skinned = GM2_Entity(i, 200, 300);
    scaled.frame = skinned.frame = 1;
    for (int k = 0; k < 3; k++) VectorScale(scaled.axis[k], 2, scaled.axis[k]);
    scaled.nonNormalizedAxes = qtrue;
    Scene({scaled, skinned});
    ASSERT_EQ(tr.refdef.num_pshadows, 2);
    EXPECT_EQ(tr.refdef.pshadows[0].entityRadii[0], 30.0f);
    EXPECT_FLOAT_EQ(tr.refdef.pshadows[1].entityRadii[0], sqrtf(36 + 64 + 100) / 2);
}

TEST_F(GL2ShadowViewTest, TheNearestSixteenOfSeventeenCastShadows) {
    Set("cg_shadows", "4");
    // seventeen cubes 100 units apart at distances not in entity order; the
    // one with the largest distance-to-radius ratio is entity 12
    std::vector<refEntity_t> ents;
    std::vector<float> distances;
    for (int i = 0; i < 17; i++) {
        const float x = 150.0f + 100.0f * ((i * 7) % 17);
        ents.push_back(GM2_Entity(cube, x, -200));
        distances.push_back(x * x + 200.0f * 200.0f);
    }
    const std::vector<gl2Queued_t> q = Scene(ents);
    ASSERT_EQ(tr.refdef.num_pshadows, 16);
    std::vector<int> order(17);
    for (int i = 0; i < 17; i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return distances[a] < distances[b]; });
    EXPECT_EQ(order.back(), 12);
    for (int i = 0; i < 16; i++) {
        const pshadow_t &ps = tr.refdef.pshadows[i];
        EXPECT_EQ(ps.entityCount, 1);
        EXPECT_EQ(ps.entityNumbers[0], order[i]) << i;
        const float ratio = distances[order[i]] / (radius * radius);
        EXPECT_NEAR(ps.sortValue, ratio, ratio * 1e-5f) << i;
    }
    // one 512 x 512 view per shadow into its own framebuffer slot
    const std::vector<gl2Queued_t> views = PshadowViews(q);
    ASSERT_EQ(views.size(), 16u);
    for (const gl2Queued_t &v : views) {
        EXPECT_EQ(v.viewParms.viewportX, 0);
        EXPECT_EQ(v.viewParms.viewportWidth, 512);
        EXPECT_EQ(v.viewParms.flags, VIEWFL_NO_FIRST_PERSON | VIEWFL_DEPTH_ONLY | VIEWFL_FAR_PLANE);
    }
}

TEST_F(GL2ShadowViewTest, ProjectedShadowsBehindTheViewerAndTheirLight) {
    Set("cg_shadows", "4");
    // r_pshadowDist 128 behind the eye (looking along +x) is the limit
    Scene({GM2_Entity(cube, -129, 0)});
    EXPECT_EQ(tr.refdef.num_pshadows, 0);
    Scene({GM2_Entity(cube, -127, 0)});
    EXPECT_EQ(tr.refdef.num_pshadows, 1);

    // the lit half: the grid's light from 45 degrees; the dark half: from
    // straight above, the shadow falling straight down
    const float h = sqrtf(0.5f);
    const struct {
        float x;
        std::array<float, 3> light;
    } cases[] = {{-600, {h, 0, h}}, {600, {0, 0, 1}}};
    for (const auto &c : cases) {
        renderView_t view = WorldView();
        view.vieworg[0] = c.x - 300;
        const std::vector<gl2Queued_t> q = Scene({GM2_Entity(cube, c.x, 0, 40)}, {}, view);
        ASSERT_EQ(tr.refdef.num_pshadows, 1) << c.x;
        const pshadow_t &ps = tr.refdef.pshadows[0];
        // (the grid's directions come from the sine table)
        EXPECT_TRUE(Near(ps.lightAxis[0], {-c.light[0], -c.light[1], -c.light[2]}, 3e-3f)) << c.x;
        const std::array<float, 3> eye = {c.x + radius * c.light[0], radius * c.light[1], 40 + radius * c.light[2]};
        EXPECT_TRUE(Near(ps.lightOrigin, eye, 0.1f)) << c.x;
        EXPECT_EQ(ps.lightRadius, 128.0f) << c.x;  // r_pshadowDist, above three radii
        EXPECT_NEAR(DotProduct(ps.lightAxis[1], ps.lightAxis[0]), 0, 1e-5) << c.x;
        EXPECT_NEAR(VectorLength(ps.lightAxis[1]), 1, 1e-5) << c.x;
        EXPECT_NEAR(ps.cullPlane.dist, DotProduct(ps.lightOrigin, ps.lightAxis[0]), 1e-3) << c.x;

        // the view: a box of the sphere across, lightRadius deep
        const std::vector<gl2Queued_t> views = PshadowViews(q);
        ASSERT_EQ(views.size(), 1u);
        const viewParms_t &v = views[0].viewParms;
        EXPECT_FLOAT_EQ(v.projectionMatrix[0], 1 / radius);
        EXPECT_FLOAT_EQ(v.projectionMatrix[5], 1 / radius);
        EXPECT_FLOAT_EQ(v.projectionMatrix[10], 2 / ps.lightRadius);
        EXPECT_EQ(v.projectionMatrix[14], 0.0f);
        EXPECT_EQ(v.zFar, ps.lightRadius);
        EXPECT_NEAR(v.frustum[4].dist, DotProduct(ps.lightOrigin, v.frustum[4].normal) - ps.lightRadius, 1e-2);
        EXPECT_EQ(views[0].numDrawSurfs, 1);
    }
    // a cube scaled three times: its radius too, and a depth of three radii
    refEntity_t big = GM2_Entity(cube, 200);
    for (int k = 0; k < 3; k++) VectorScale(big.axis[k], 3, big.axis[k]);
    big.nonNormalizedAxes = qtrue;
    Scene({big});
    EXPECT_FLOAT_EQ(tr.refdef.pshadows[0].viewRadius, 3 * radius);
    EXPECT_FLOAT_EQ(tr.refdef.pshadows[0].lightRadius, 9 * radius);
}

TEST_F(GL2ShadowViewTest, SunCascadeAxesDepthAndMatrices) {
    Set("r_forceSun", "1");
    const struct {
        std::array<float, 3> sun;
        std::array<std::array<float, 3>, 4> up;  // each cascade's view up
    } cases[] = {
        // overhead: the whole-world cascade falls back to (0, 1, 0) and,
        // the view's up being the sun's line, cascades 1 and 2 to its left
        {{0, 0, 1}, {{{sqrtf(0.5f), sqrtf(0.5f), 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}}}},
        // ahead, the view looking into the sun: cascade 0 falls back to
        // forward + up (without, its up would be (0, 1, 0)); the others keep theirs
        {{1, 0, 0}, {{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}}},
    };
    for (const auto &c : cases) {
        VectorCopy(c.sun.data(), tr.sunDirection);
        const std::vector<gl2Queued_t> cascades = Views(Scene({}), VIEWFL_ORTHOGRAPHIC);
        ASSERT_EQ(cascades.size(), 4u);
        for (int level = 0; level < 4; level++) {
            const viewParms_t &v = cascades[level].viewParms;
            EXPECT_EQ(v.flags, 0x1D | VIEWFL_FAR_PLANE);
            EXPECT_TRUE(Near(v.orient.axis[0], {-c.sun[0], -c.sun[1], -c.sun[2]})) << level;
            EXPECT_TRUE(Near(v.orient.axis[2], c.up[level], 1e-5f)) << c.sun[0] << " level " << level;
            // world to the cascade's clip space: the view's projection times its model-view
            mat4_t mvp;
            Mat4Multiply(v.projectionMatrix, v.world.modelMatrix, mvp);
            for (int i = 0; i < 16; i++) EXPECT_EQ(tr.refdef.sunShadowMatrices[level][i], mvp[i]) << level;
        }
        // the whole-world cascade holds the light grid's box
        const worldData_t &w = s_worldData;
        for (int corner = 0; corner < 8; corner++) {
            vec4_t p = {0, 0, 0, 1}, clip;
            for (int k = 0; k < 3; k++) p[k] = w.lightGridOrigin[k] + (((corner >> k) & 1) ? w.lightGridBounds[k] * w.lightGridSize[k] : 0);
            Mat4Transform(tr.refdef.sunShadowMatrices[3], p, clip);
            for (int k = 0; k < 3; k++) EXPECT_LE(fabsf(clip[k]), 1.0001f) << corner << " " << k;
        }
        tr.lastCascadeSunDirection[0] = 9;  // the next case draws the world's cascade again
    }

    // without depth clamping a slice reaches 8192 units towards the sun
    for (int clamp : {0, 1}) {
        glRefConfig.depthClamp = clamp;
        tr.lastCascadeSunDirection[0] = 9;
        const std::vector<gl2Queued_t> cascades = Views(Scene({}), VIEWFL_ORTHOGRAPHIC);
        ASSERT_EQ(cascades.size(), 4u);
        const float depth = -2 / cascades[1].viewParms.projectionMatrix[10];
        if (clamp)
            EXPECT_LT(depth, 1000.0f);
        else
            EXPECT_FLOAT_EQ(depth, 8192.0f);
    }
}

TEST_F(GL2ShadowViewTest, TheForcedSunMovesWithTime) {
    Set("r_forceSun", "2");
    for (int time : {0, 32768, 65536}) {
        Scene({}, {}, WorldView(time));
        EXPECT_EQ(tr.refdef.sunLight[0], 0.0f) << time;
        EXPECT_EQ(tr.refdef.sunAmbient[2], 0.0f) << time;
        EXPECT_TRUE(Near(tr.refdef.sunDir, {1, 0.57357645f, 0}, 1e-5f)) << time;
    }
    // a quarter of the way: the sun high and at full strength
    Scene({}, {}, WorldView(16384));
    EXPECT_TRUE(Near(tr.refdef.sunDir, {0, 0.57357645f, 0.81915204f}, 1e-5f));
    EXPECT_EQ(tr.refdef.sunLight[1], 2.0f);
    EXPECT_FLOAT_EQ(tr.refdef.sunAmbient[1], 0.4f);
    // every scene draws the whole-world cascade again
    EXPECT_EQ(Views(Scene({}, {}, WorldView(16384)), VIEWFL_ORTHOGRAPHIC).size(), 4u);
}

TEST_F(GL2ShadowViewTest, CubemapProbeFaces) {
    cubemapProbe_t probes[2]{};
    Y_strncpyz(probes[0].name, "lit", sizeof(probes[0].name));
    VectorSet(probes[0].origin, -600, 0, 0);
    Y_strncpyz(probes[1].name, "walled", sizeof(probes[1].name));
    VectorSet(probes[1].origin, 600, 0, 0);
    framebuffer_t fbo{};
    fbo.width = fbo.height = 128;
    tr.cubemaps = probes;
    tr.numCubemaps = 2;
    tr.renderCubeFbo = &fbo;

    std::string out;
    R_InitNextFrame();
    for (int p = 0; p < 2; p++)
        for (int face = 0; face < 6; face++)
            out += TH_Printed([&] { R_RenderCubemapSide(p, face, qfalse); });
    EXPECT_EQ(out, "cubemap 1 walled (600.000000, 0.000000, 0.000000) is outside the lightgrid or inside a wall!\n");

    const std::vector<gl2Queued_t> views = Views(GL2_Queued(), 0);
    ASSERT_EQ(views.size(), 12u);
    for (int i = 0; i < 12; i++) {
        const viewParms_t &v = views[i].viewParms;
        const int face = i % 6;
        EXPECT_EQ(v.flags & ~VIEWFL_FAR_PLANE, VIEWFL_NO_FIRST_PERSON | VIEWFL_NO_CUBEMAPS);
        EXPECT_TRUE(v.isMirror);
        EXPECT_EQ(v.targetFramebuffer, &fbo);
        EXPECT_EQ(v.targetLayer, face);
        EXPECT_EQ(v.targetCubemap, i / 6);
        EXPECT_EQ(v.viewportWidth, 128);
        EXPECT_EQ(v.fovX, 90.0f);
        EXPECT_TRUE(Near(v.pvsOrigin, {i < 6 ? -600.0f : 600.0f, 0, 0}));
        for (int k = 0; k < 3; k++) EXPECT_TRUE(Near(v.orient.axis[k], kFaces[face][k])) << face;
        // a scene of its own, seen from the probe
        EXPECT_TRUE(Near(views[i].refdef.vieworg, {i < 6 ? -600.0f : 600.0f, 0, 0}));
    }
    tr.cubemaps = nullptr;
    tr.numCubemaps = 0;
    tr.renderCubeFbo = nullptr;
}
