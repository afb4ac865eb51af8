// Views of the GLSL library at the record level: the cull tests with and
// without r_nocull, entity orientations, and the perspective, stereo,
// oblique-portal and orthographic projections with their frustum planes,
// against values worked out by hand.
#include <cmath>

#include "renderergl2/gl2_scene_fixture.h"

namespace {

// A view from the origin along +x, 90 degrees both ways.
viewParms_t EyeView(stereoFrame_t eye = STEREO_CENTER) {
    viewParms_t view{};
    view.fovX = view.fovY = 90;
    view.stereoFrame = eye;
    view.orient.axis[0][0] = view.orient.axis[1][1] = view.orient.axis[2][2] = 1;
    view.viewportWidth = view.viewportHeight = 64;
    return view;
}

// Makes the view current as R_RenderView does, frustum built.
void StartView(const viewParms_t &view, float zFar = 0) {
    tr.viewParms = view;
    R_RotateForViewer();
    R_SetupProjection(&tr.viewParms, 64, zFar, qtrue);
}

}  // namespace

TEST_F(GL2SceneTest, CullsAtTheFrustumAndUnderNocull) {
    StartView(EyeView(), 1000);
    ASSERT_TRUE(tr.viewParms.flags & VIEWFL_FAR_PLANE);
    const struct {
        vec3_t mins, maxs;
        int cull;
    } boxes[] = {
        {{90, -5, -5}, {100, 5, 5}, CULL_IN},
        {{90, 80, -5}, {100, 120, 5}, CULL_CLIP},
        {{90, 100, -5}, {100, 120, 5}, CULL_CLIP},    // touches the left plane
        {{-20, -5, -5}, {-10, 5, 5}, CULL_OUT},       // behind the eye
        {{1010, -5, -5}, {1020, 5, 5}, CULL_OUT},     // past the far plane
    };
    for (const auto &b : boxes) {
        vec3_t box[2];
        VectorCopy(b.mins, box[0]);
        VectorCopy(b.maxs, box[1]);
        EXPECT_EQ(R_CullBox(box), b.cull) << b.mins[0] << " " << b.mins[1];
        EXPECT_EQ(R_CullLocalBox(box), b.cull) << b.mins[0] << " " << b.mins[1];  // the world's orientation
    }
    const struct {
        vec3_t centre;
        float radius;
        int cull;
    } spheres[] = {
        {{100, 0, 0}, 5, CULL_IN},
        {{-5, 0, 0}, 5, CULL_CLIP},  // behind the eye, reaching into the view
        {{-10, 0, 0}, 5, CULL_OUT},
        {{1100, 0, 0}, 50, CULL_OUT},
    };
    for (const auto &s : spheres) {
        EXPECT_EQ(R_CullPointAndRadius(s.centre, s.radius), s.cull) << s.centre[0];
        EXPECT_EQ(R_CullLocalPointAndRadius(s.centre, s.radius), s.cull) << s.centre[0];
    }
    EXPECT_EQ(R_CullPointAndRadiusEx(spheres[2].centre, 5, tr.viewParms.frustum, 0), CULL_IN);
    // a sphere at distance -radius from a plane is clipped, not out
    plane_t wall{};
    wall.normal[0] = 1;
    const vec3_t onEdge = {-5, 0, 0};
    EXPECT_EQ(R_CullPointAndRadiusEx(onEdge, 5, &wall, 1), CULL_CLIP);
    EXPECT_EQ(R_CullPointAndRadiusEx(onEdge, 4.99f, &wall, 1), CULL_OUT);

    // r_nocull: every local and sphere test clips; boxes in the world still cull
    Cvar_Set("r_nocull", "1");
    vec3_t behind[2] = {{-20, -5, -5}, {-10, 5, 5}}, inside[2] = {{90, -5, -5}, {100, 5, 5}};
    EXPECT_EQ(R_CullLocalBox(behind), CULL_CLIP);
    EXPECT_EQ(R_CullLocalBox(inside), CULL_CLIP);
    EXPECT_EQ(R_CullPointAndRadius(spheres[0].centre, 5), CULL_CLIP);
    EXPECT_EQ(R_CullPointAndRadius(spheres[2].centre, 5), CULL_CLIP);
    EXPECT_EQ(R_CullLocalPointAndRadius(spheres[2].centre, 5), CULL_CLIP);
    EXPECT_EQ(R_CullPointAndRadiusEx(spheres[2].centre, 5, tr.viewParms.frustum, 4), CULL_CLIP);
    EXPECT_EQ(R_CullBox(behind), CULL_OUT);
    EXPECT_EQ(R_CullBox(inside), CULL_IN);
}

TEST_F(GL2SceneTest, EntityOrientationsScaleTheEyeByAxisZero) {
    viewParms_t view = EyeView();
    StartView(view);
    const struct {
        float scale;
        int nonNormalized;
        float eyeX;
    } cases[] = {{1, 0, -10}, {2, 1, -10}, {2, 0, -20}, {0, 1, 0}};
    for (const auto &c : cases) {
        trRefEntity_t ent{};
        ent.e.reType = RT_MODEL;
        ent.e.origin[0] = 10;
        ent.e.nonNormalizedAxes = c.nonNormalized;
        ent.e.axis[0][0] = ent.e.axis[1][1] = ent.e.axis[2][2] = c.scale;
        orientationr_t o{};
        R_RotateForEntity(&ent, &tr.viewParms, &o);
        EXPECT_FLOAT_EQ(o.viewOrigin[0], c.eyeX) << c.scale << " " << c.nonNormalized;
        EXPECT_EQ(o.transformMatrix[12], 10);
        EXPECT_EQ(o.transformMatrix[15], 1);
        // model to eye: the entity's origin lies 10 units down GL's -z
        vec4_t eye, clip;
        const vec3_t zero = {0, 0, 0};
        R_TransformModelToClip(zero, o.modelMatrix, tr.viewParms.projectionMatrix, eye, clip);
        EXPECT_NEAR(eye[2], -10, 1e-5);
    }
    trRefEntity_t sprite{};
    sprite.e.reType = RT_SPRITE;
    orientationr_t o{};
    R_RotateForEntity(&sprite, &tr.viewParms, &o);
    EXPECT_EQ(memcmp(&o, &tr.viewParms.world, sizeof(o)), 0);
}

TEST_F(GL2SceneTest, PerspectiveAndStereoProjections) {
    const float width = 2 * 64 * tanf((float)M_PI / 4);  // 128
    for (const char *separation : {"0", "64"}) {
        Cvar_Set("r_stereoSeparation", separation);
        const struct {
            stereoFrame_t eye;
            float s;
        } cases[] = {{STEREO_LEFT, 1}, {STEREO_RIGHT, -1}, {STEREO_CENTER, 0}};
        for (const auto &c : cases) {
            const float s = atoi(separation) ? c.s : 0;
            viewParms_t view = EyeView(c.eye);
            R_SetupProjection(&view, 64, 0, qtrue);
            EXPECT_FLOAT_EQ(view.projectionMatrix[0], 2 * 64 / width);
            EXPECT_FLOAT_EQ(view.projectionMatrix[5], 2 * 64 / width);
            EXPECT_FLOAT_EQ(view.projectionMatrix[8], 2 * s / width) << separation << " " << c.eye;
            EXPECT_FLOAT_EQ(view.projectionMatrix[12], 2 * 64 * s / width) << separation << " " << c.eye;
            EXPECT_EQ(view.projectionMatrix[11], -1);
            EXPECT_EQ(view.projectionMatrix[15], 0);
            // the side planes pass through the eye moved by s; symmetric without it
            EXPECT_NEAR(view.frustum[0].dist, view.frustum[0].normal[1] * s, 1e-5);
            if (s == 0) {
                EXPECT_FLOAT_EQ(view.frustum[0].normal[0], view.frustum[1].normal[0]);
                EXPECT_FLOAT_EQ(view.frustum[0].normal[1], -view.frustum[1].normal[1]);
            }
            // no far distance: four planes
            EXPECT_FALSE(view.flags & VIEWFL_FAR_PLANE);
        }
    }
    viewParms_t view = EyeView();
    R_SetupProjection(&view, 64, 500, qtrue);
    ASSERT_TRUE(view.flags & VIEWFL_FAR_PLANE);
    EXPECT_EQ(view.frustum[4].normal[0], -1);
    EXPECT_EQ(view.frustum[4].dist, -500);

    // depth rows from r_znear and the far distance
    view.zFar = 1000;
    R_SetupProjectionZ(&view);
    const float n = r_znear->value;
    EXPECT_FLOAT_EQ(view.projectionMatrix[10], -(1000 + n) / (1000 - n));
    EXPECT_FLOAT_EQ(view.projectionMatrix[14], -2 * 1000 * n / (1000 - n));
}

TEST_F(GL2SceneTest, APortalViewClipsAtItsPlane) {
    Cvar_Set("r_znear", "4");
    viewParms_t view = EyeView();
    view.isPortal = qtrue;
    view.portalPlane.normal[0] = 1;
    view.portalPlane.dist = 50;
    view.zFar = 1000;
    StartView(view);
    R_SetupProjectionZ(&tr.viewParms);
    // worked by hand: the eye-space plane (0, 0, -1, -50) scaled by 2 / 0.95
    const float *m = tr.viewParms.projectionMatrix;
    EXPECT_NEAR(m[2], 0, 1e-6);
    EXPECT_NEAR(m[6], 0, 1e-6);
    EXPECT_NEAR(m[10], 1 - 2 / 0.95, 1e-4);
    EXPECT_NEAR(m[14], -100 / 0.95, 1e-2);
    for (float x : {10.0f, 30.0f, 49.0f, 51.0f, 100.0f, 900.0f}) {
        const vec3_t p = {x, 3, -2};
        vec4_t eye, clip;
        R_TransformModelToClip(p, tr.viewParms.world.modelMatrix, m, eye, clip);
        const float z = clip[2] / clip[3];
        if (x < 50)
            EXPECT_LT(z, -1) << x;  // behind the portal plane: out of the depth range
        else
            EXPECT_TRUE(z >= -1 && z <= 1) << x << " " << z;
    }
}

TEST_F(GL2SceneTest, OrthographicProjectionOfALightBox) {
    viewParms_t view = EyeView();
    view.orient.origin[0] = 5;
    const vec3_t box[2] = {{10, -20, -30}, {110, 40, 50}};
    R_SetupProjectionOrtho(&view, box);
    const float expected[16] = {2.0f / 60, 0, 0, 0, 0, 2.0f / 80, 0, 0, 0, 0, -2.0f / 100, 0, 20.0f / 60, -20.0f / 80, -120.0f / 100, 1};
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(view.projectionMatrix[i], expected[i]) << i;
    ASSERT_TRUE(view.flags & VIEWFL_FAR_PLANE);
    const struct {
        vec3_t normal;
        float dist;
    } planes[5] = {{{0, 1, 0}, -20}, {{0, -1, 0}, -40}, {{0, 0, 1}, -30}, {{0, 0, -1}, -50}, {{-1, 0, 0}, -115}};
    for (int i = 0; i < 5; i++) {
        EXPECT_TRUE(VectorCompare(view.frustum[i].normal, planes[i].normal)) << i;
        EXPECT_FLOAT_EQ(view.frustum[i].dist, planes[i].dist) << i;
        EXPECT_EQ(view.frustum[i].type, PLANE_NON_AXIAL);
    }
}
