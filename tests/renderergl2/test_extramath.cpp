// The GLSL renderer's matrix, sphere, half-float, packing and tangent-space
// arithmetic (no GL).
#include <gtest/gtest.h>

#include <cmath>

#include "renderergl2/tr_local.h"

namespace {

// The point gets w = 1, so translations take effect. All four results are kept because the
// projection tests look at w as well.
void Transform(const mat4_t m, float x, float y, float z, vec4_t out) {
    vec4_t in = {x, y, z, 1.0f};
    Mat4Transform(m, in, out);
}

TEST(Matrix, OrthoMapsTheScreenCornersToClipSpace) {
    mat4_t m;
    // Bottom is 480 and top is 0, so y grows downwards: the screen's top left corner lands on (-1,
    // 1), and depths 0 and 1 land on -1 and 1.
    Mat4Ortho(0, 640, 480, 0, 0, 1, m);
    vec4_t a, b;
    Transform(m, 0, 0, 0, a);
    Transform(m, 640, 480, 1, b);
    const float want[2][4] = {{-1, 1, -1, 1}, {1, -1, 1, 1}};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(a[i], want[0][i]) << i;
        EXPECT_FLOAT_EQ(b[i], want[1][i]) << i;
    }
}

TEST(Matrix, MultiplyAppliesTheRightHandMatrixFirst) {
    mat4_t scale, move, ab, ba, id, out;
    Mat4Identity(scale);
    // Elements 0 and 5 are on the diagonal, so x is scaled by 2 and y by 3, with z left alone.
    scale[0] = 2;
    scale[5] = 3;
    vec3_t v = {10, 20, 30};
    Mat4Translation(v, move);
    Mat4Identity(id);
    Mat4Multiply(id, move, out);
    // An exact comparison is fine here, as multiplying by ones and zeros does not round.
    EXPECT_EQ(Mat4Compare(out, move), 1);
    Mat4Multiply(move, id, out);
    EXPECT_EQ(Mat4Compare(out, move), 1);

    Mat4Multiply(move, scale, ab);  // scale, then move
    Mat4Multiply(scale, move, ba);  // move, then scale
    vec4_t p;
    Transform(ab, 1, 1, 1, p);
    // Scaled first: 1 * 2 + 10 = 12, 1 * 3 + 20 = 23 and 1 + 30 = 31.
    EXPECT_FLOAT_EQ(p[0], 12);
    EXPECT_FLOAT_EQ(p[1], 23);
    EXPECT_FLOAT_EQ(p[2], 31);
    Transform(ba, 1, 1, 1, p);
    // Moved first: (1 + 10) * 2 = 22 and (1 + 20) * 3 = 63. Since z is not scaled it is 31 in both
    // orders.
    EXPECT_FLOAT_EQ(p[0], 22);
    EXPECT_FLOAT_EQ(p[1], 63);
    EXPECT_FLOAT_EQ(p[2], 31);
    EXPECT_EQ(Mat4Compare(ab, ba), 0);
}

TEST(Matrix, StateKeepsTheProductOfProjectionAndModelview) {
    mat4_t ortho, move, want;
    Mat4Ortho(0, 640, 480, 0, 0, 1, ortho);
    vec3_t v = {10, 20, 0};
    Mat4Translation(v, move);
    // Each setter has to refresh the product in the global glState. The projection is set second
    // here, so the result must have kept the modelview from before.
    GL_SetModelviewMatrix(move);
    GL_SetProjectionMatrix(ortho);
    Mat4Multiply(ortho, move, want);
    EXPECT_EQ(Mat4Compare(glState.mvpMatrix, want), 1);
    mat4_t id;
    Mat4Identity(id);
    // Now the modelview alone changes, and the product has to follow it without the projection
    // being set again.
    GL_SetModelviewMatrix(id);
    EXPECT_EQ(Mat4Compare(glState.mvpMatrix, ortho), 1);
}

TEST(Matrix, ViewAndSimpleInverseUndoEachOther) {
    // The rows are forward, left and up, turned a quarter circle about z, so a mix-up of rows and
    // columns would show.
    const vec3_t axes[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    vec3_t origin = {5, -7, 9};
    mat4_t view, inv, both, id;
    Mat4View(axes, origin, view);
    vec4_t p;
    Transform(view, origin[0], origin[1] + 2, origin[2], p);  // 2 units along the forward axis
    // Distance along the forward axis comes out in x: the view matrix keeps the engine's axes and
    // does not turn them to GL's.
    EXPECT_FLOAT_EQ(p[0], 2);
    EXPECT_NEAR(p[1], 0, 1e-6);
    EXPECT_NEAR(p[2], 0, 1e-6);
    Mat4SimpleInverse(view, inv);
    Mat4Multiply(inv, view, both);
    Mat4Identity(id);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(both[i], id[i], 1e-5) << i;
}

TEST(Geometry, NextPowerOfTwo) {
    // Zero and negative sizes give 1, an exact power is returned as it is, and anything between
    // goes up, as 65 to 128.
    const int cases[][2] = {{-5, 1}, {0, 1}, {1, 1}, {3, 4}, {64, 64}, {65, 128}};
    for (auto &c : cases) EXPECT_EQ(NextPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(Geometry, Spheres) {
    vec3_t a = {0, 0, 0}, b = {3, 4, 0}, centre;
    EXPECT_EQ(SpheresIntersect(a, 2, b, 3), 1);  // touching: distance 5
    EXPECT_EQ(SpheresIntersect(a, 2, b, 2.9f), 0);
    float radius;
    // Equal centres are the edge case: the distance is 0, and the sphere itself must come back.
    BoundingSphereOfSpheres(b, 7, b, 7, centre, &radius);
    EXPECT_FLOAT_EQ(radius, 7);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(centre[i], b[i]);
    BoundingSphereOfSpheres(a, 1, b, 2, centre, &radius);
    // The centre is midway between the two, and the radius is half their distance plus the larger
    // radius: 2.5 + 2 = 4.5. This encloses both but is not the tightest fit, which would be 4.
    EXPECT_FLOAT_EQ(radius, 4.5f);
    EXPECT_FLOAT_EQ(centre[0], 1.5f);
    vec3_t mid;
    VectorLerp(a, b, 0.25f, mid);
    EXPECT_FLOAT_EQ(mid[0], 0.75f);
    EXPECT_FLOAT_EQ(mid[1], 1.0f);
}

TEST(Geometry, HalfFloatsBothWays) {
    struct {
        float f;
        uint16_t h;
    } cases[] = {{1.0f, 0x3c00}, {-2.0f, 0xc000}, {0.5f, 0x3800}, {1.5f, 0x3e00}, {65504.0f, 0x7bff}};
    // These values are exact in half precision, so they must survive both directions. 65504 is the
    // largest finite half.
    for (auto &c : cases) {
        EXPECT_EQ(FloatToHalf(c.f), c.h) << c.f;
        EXPECT_FLOAT_EQ(HalfToFloat(c.h), c.f) << c.h;
    }
    EXPECT_EQ(FloatToHalf(1.0f + 1.0f / 4096), 0x3c00);  // mantissa truncated
    // Just the exponent bits are compared in the two range cases, so the mantissa is left open.
    EXPECT_EQ(FloatToHalf(1e-10f) & 0x7c00, 0);          // exponent below range
    EXPECT_EQ(FloatToHalf(1e10f) & 0x7c00, 0x7c00);      // exponent above range
}

TEST(Packing, RoundsHalvesAwayFromZero) {
    int16_t n[4];
    vec3_t down = {0, 0, -1};
    R_VaoPackNormal(n, down);
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n[1], 0);
    // The scale is 32767 on both sides of zero, so -1 does not reach -32768.
    EXPECT_EQ(n[2], -32767);
    EXPECT_EQ(n[3], 0);
    uint16_t c[4];
    vec4_t colour = {1, 0.5f, 0, 1};
    R_VaoPackColor(c, colour);
    EXPECT_EQ(c[0], 65535);
    // 0.5 * 65535 is 32767.5, which rounds up.
    EXPECT_EQ(c[1], 32768);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(c[3], 65535);
    // The first two scale to exactly half a step either way. Adding 0.5 and truncating would turn
    // the negative one into 0 and not -1.
    vec4_t t = {0.5f / 32767, -0.5f / 32767, 0.5f, -1};
    R_VaoPackTangent(n, t);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], -1);
    EXPECT_EQ(n[2], 16384);
    EXPECT_EQ(n[3], -32767);
    vec4_t back;
    R_VaoUnpackTangent(back, n);
    EXPECT_FLOAT_EQ(back[3], -1);
}

// A right triangle in the xy plane with normal +z; `mirror` flips t.
void Triangle(surfaceVertex_t v[3], float mirror, float offset) {
    const float xyz[3][3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    const float st[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    vec3_t up = {0, 0, 1};
    for (int i = 0; i < 3; i++) {
        // The zeroed tangent matters later: the collinear case checks that its fourth component is
        // still 0.
        memset(&v[i], 0, sizeof(v[i]));
        VectorCopy(xyz[i], v[i].xyz);
        v[i].st[0] = st[i][0] + offset;
        v[i].st[1] = st[i][1] * mirror + offset;
        R_VaoPackNormal(v[i].normal, up);
    }
}

TEST(Tangent, VectorsOfATriangle) {
    surfaceVertex_t v[3], w[3];
    surfaceVertex_t *pv[3] = {&v[0], &v[1], &v[2]}, *pw[3] = {&w[0], &w[1], &w[2]};
    Triangle(v, 1, 0);
    ASSERT_TRUE(R_CalcTangentVectors(pv));
    for (int i = 0; i < 3; i++) {
        // s grows along x, so the tangent is +x at full scale. The fourth component is the
        // handedness, which turns negative when t is mirrored below.
        EXPECT_EQ(v[i].tangent[0], 32767) << i;
        EXPECT_EQ(v[i].tangent[1], 0) << i;
        EXPECT_EQ(v[i].tangent[2], 0) << i;
        EXPECT_EQ(v[i].tangent[3], 32767) << i;
    }
    Triangle(w, -1, 0);
    ASSERT_TRUE(R_CalcTangentVectors(pw));
    for (int i = 0; i < 3; i++) EXPECT_EQ(w[i].tangent[3], -32767) << i;

    // The extrapolation is linear: offsetting the mapping changes nothing.
    Triangle(w, 1, 0.37f);
    ASSERT_TRUE(R_CalcTangentVectors(pw));
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++) EXPECT_NEAR(w[i].tangent[k], v[i].tangent[k], 1) << i << k;

    // Collinear texture coordinates: false, tangents untouched.
    Triangle(w, 1, 0);
    // All three points now lie on the line t = 0, so the mapping has no area and no direction can
    // be solved from it.
    w[2].st[0] = 2;
    w[2].st[1] = 0;
    // A marker value that a failed call must leave in place.
    for (auto &x : w) x.tangent[0] = 1234;
    EXPECT_FALSE(R_CalcTangentVectors(pw));
    for (auto &x : w) {
        EXPECT_EQ(x.tangent[0], 1234);
        EXPECT_EQ(x.tangent[3], 0);
    }
}

TEST(Tangent, DirectionsAndSpace) {
    vec3_t a = {0, 0, 0}, b = {4, 0, 0}, c = {0, 4, 0}, normal = {0, 0, 1}, sdir, tdir, tangent, bitangent;
    vec2_t ta = {0, 0}, tb = {1, 0}, tc = {0, 1};
    R_CalcTexDirs(sdir, tdir, a, b, c, ta, tb, tc);
    // The directions are not normalized: s goes from 0 to 1 over 4 units, so the length is 4.
    // R_CalcTangentSpace brings it down to 1.
    EXPECT_FLOAT_EQ(sdir[0], 4);
    EXPECT_FLOAT_EQ(tdir[1], 4);
    EXPECT_FLOAT_EQ(R_CalcTangentSpace(tangent, bitangent, normal, sdir, tdir), 1);
    EXPECT_FLOAT_EQ(tangent[0], 1);
    EXPECT_FLOAT_EQ(bitangent[1], 1);
    vec2_t mc = {0, -1};
    R_CalcTexDirs(sdir, tdir, a, b, c, ta, tb, mc);
    // The bitangent is optional, and the handedness is returned without it.
    EXPECT_FLOAT_EQ(R_CalcTangentSpace(tangent, nullptr, normal, sdir, tdir), -1);

    // r = 0: zero directions, a zero tangent and handedness +1.
    vec2_t same = {1, 0};
    R_CalcTexDirs(sdir, tdir, a, b, c, ta, tb, same);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(sdir[i], 0);
        EXPECT_EQ(tdir[i], 0);
    }
    EXPECT_FLOAT_EQ(R_CalcTangentSpace(tangent, bitangent, normal, sdir, tdir), 1);
    // The zero vector stays zero when normalized, with no division by its length.
    for (int i = 0; i < 3; i++) EXPECT_EQ(tangent[i], 0);
}

}  // namespace
