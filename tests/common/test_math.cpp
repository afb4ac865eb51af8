// Vector, angle and plane math: the box-on-plane test, angle conversions,
// perpendiculars and rotations, colours, the byte-direction table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "common/y_shared.h"

// Only the first three components are compared, so a vec4_t plane can be passed to check its
// normal. With an eps of 0 the values must be equal, though -0 still matches 0.
static void ExpectVec(const vec3_t got, float x, float y, float z, float eps, const char *what) {
    EXPECT_NEAR(got[0], x, eps) << what;
    EXPECT_NEAR(got[1], y, eps) << what;
    EXPECT_NEAR(got[2], z, eps) << what;
}

// The normal is stored as given, not normalised, so callers pass unit vectors. The sign bits must
// be derived after the normal is set, because the non-axial box test picks its corners by them.
static plane_t MakePlane(float x, float y, float z, float dist, int type) {
    plane_t p{};
    VectorSet(p.normal, x, y, z);
    p.dist = dist;
    p.type = (byte)type;
    SetPlaneSignbits(&p);
    return p;
}

// ===========================================================================
// planes and bounds
// ===========================================================================

TEST(Math, BoxOnPlaneSideCases) {
    // With this value in two components the diagonal normals have length 1.
    const float r = (float)M_SQRT1_2;
    struct {
        plane_t plane;
        vec3_t mins, maxs;
        // Bit 1 means some of the box is in front, bit 2 some of it behind, so 3 is a crossing.
        int want;
        const char *what;
    } cases[] = {
        {MakePlane(0, 0, 1, 0, PLANE_Z), {-1, -1, 0}, {1, 1, 4}, 1, "axial z, dist at mins"},
        {MakePlane(0, 0, 1, 4, PLANE_Z), {-1, -1, 0}, {1, 1, 4}, 2, "axial z, dist at maxs"},
        {MakePlane(0, 0, 1, 2, PLANE_Z), {-1, -1, 0}, {1, 1, 4}, 3, "axial z, crossing"},
        {MakePlane(1, 0, 0, -5, PLANE_X), {-1, -1, 0}, {1, 1, 4}, 1, "axial x, in front"},
        {MakePlane(0, 1, 0, 5, PLANE_Y), {-1, -1, 0}, {1, 1, 4}, 2, "axial y, behind"},
        {MakePlane(r, r, 0, 10, PLANE_NON_AXIAL), {-1, -1, -1}, {1, 1, 1}, 2, "diagonal, behind"},
        {MakePlane(r, r, 0, -10, PLANE_NON_AXIAL), {-1, -1, -1}, {1, 1, 1}, 1, "diagonal, in front"},
        {MakePlane(r, r, 0, 0, PLANE_NON_AXIAL), {-1, -1, -1}, {1, 1, 1}, 3, "diagonal, crossing"},
        {MakePlane(-r, r, 0, 0, PLANE_NON_AXIAL), {1, 1, 0}, {3, 2, 1}, 3, "negative x, crossing"},
        {MakePlane(-r, -r, 0, 0, PLANE_NON_AXIAL), {1, 1, 0}, {2, 2, 1}, 2, "negative normal, behind"},
        {MakePlane(0, 0, -1, 0, PLANE_NON_AXIAL), {0, 0, -2}, {1, 1, 0}, 1, "touching from the front"},
        {MakePlane(0, 0, -1, 0, PLANE_NON_AXIAL), {0, 0, 0}, {1, 1, 2}, 3, "touching from behind crosses"},
    };
    // Contact is judged differently by type. For the axial z plane at dist 4 the box top only
    // touches, and the result is 2. For the non-axial normal 0 0 -1 at dist 0 and a box from z 0
    // to 2, the distances run from 0 down to -2: 0 >= 0 sets bit 1 and -2 < 0 sets bit 2, giving
    // 3.
    for (auto &c : cases) EXPECT_EQ(BoxOnPlaneSide(c.mins, c.maxs, &c.plane), c.want) << c.what;

    // sign bits of 8 and up leave both distances at 0
    vec3_t mins = {-1, -1, -1}, maxs = {1, 1, 1};
    // With both distances at 0 the answer depends on dist alone: 0 >= dist gives 1 and 0 < dist
    // gives 2, so the box is never reported as crossing.
    struct {
        float dist;
        int want;
    } odd[] = {{0, 1}, {1, 2}, {-1, 1}};
    for (auto &o : odd) {
        plane_t p = MakePlane(r, r, 0, o.dist, PLANE_NON_AXIAL);
        // This has to follow MakePlane, which computes the sign bits itself.
        p.signbits = 8;
        EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), o.want) << "dist " << o.dist;
    }
}

// The non-axial test against all eight corners of the box.
TEST(Math, BoxOnPlaneSideMatchesCorners) {
    // A fixed seed repeats the same cases on each run, so a failing case number can be traced.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-10, 10);
    for (int n = 0; n < 2000; n++) {
        plane_t p{};
        VectorSet(p.normal, u(rng), u(rng), u(rng));
        // A zero vector has no direction and cannot serve as a normal.
        if (VectorNormalize(p.normal) == 0) continue;
        p.dist = u(rng);
        p.type = PLANE_NON_AXIAL;
        SetPlaneSignbits(&p);
        vec3_t mins, maxs;
        // Order the two random values on each axis, as the box test expects mins not above maxs.
        for (int i = 0; i < 3; i++) {
            float a = u(rng), b = u(rng);
            mins[i] = fminf(a, b);
            maxs[i] = fmaxf(a, b);
        }
        double hi = -1e30, lo = 1e30;
        for (int c = 0; c < 8; c++) {
            double d = 0;
            // The bits of c choose the corner: c = 5 is binary 101 and takes maxs for x and z but
            // mins for y. The sum is kept in double to be more exact than the code under test.
            for (int i = 0; i < 3; i++) d += (double)p.normal[i] * ((c >> i) & 1 ? maxs[i] : mins[i]);
            hi = std::max(hi, d);
            lo = std::min(lo, d);
        }
        if (fabs(hi - p.dist) < 1e-4 || fabs(lo - p.dist) < 1e-4) continue;  // too close to call in float
        // The farthest corner decides the front bit, with contact included, and the nearest
        // decides the back bit, with contact excluded.
        int want = (hi >= p.dist ? 1 : 0) | (lo < p.dist ? 2 : 0);
        ASSERT_EQ(BoxOnPlaneSide(mins, maxs, &p), want) << "case " << n;
    }
}

TEST(Math, PlanesAndBounds) {
    // A negative x adds 1, y adds 2 and z adds 4, so three negative components give 7. Negative
    // zero is not below zero and sets no bit.
    struct {
        vec3_t normal;
        int want;
    } signs[] = {{{1, 1, 1}, 0}, {{-1, 0, 0}, 1}, {{0, -1, 0}, 2}, {{0, 0, -1}, 4}, {{-1, -1, -1}, 7}, {{-0.0f, 0, 0}, 0}};
    for (auto &s : signs) {
        plane_t p{};
        VectorCopy(s.normal, p.normal);
        SetPlaneSignbits(&p);
        EXPECT_EQ(p.signbits, s.want);
    }

    vec4_t plane;
    // Here c-a is 1 0 0 and b-a is 0 1 0, so the cross product points up z, and the distance is
    // the common height of 5. Swapping b and c would flip the normal.
    vec3_t a = {0, 0, 5}, b = {0, 1, 5}, c = {1, 0, 5};
    ASSERT_TRUE(PlaneFromPoints(plane, a, b, c));
    ExpectVec(plane, 0, 0, 1, 1e-6f, "normal of (c-a) x (b-a)");
    EXPECT_FLOAT_EQ(plane[3], 5);
    vec3_t d = {2, 0, 5};
    // The points lie on one line, so the cross product vanishes and there is no plane to return.
    EXPECT_FALSE(PlaneFromPoints(plane, a, c, d));
    ExpectVec(plane, 0, 0, 0, 0, "collinear points leave a zero normal");

    vec3_t mins, maxs;
    // Cleared bounds are inside out, so the first point added replaces both ends.
    ClearBounds(mins, maxs);
    ExpectVec(mins, 99999, 99999, 99999, 0, "cleared mins");
    vec3_t p1 = {1, -2, 3}, p2 = {-4, 5, 0};
    AddPointToBounds(p1, mins, maxs);
    AddPointToBounds(p2, mins, maxs);
    ExpectVec(mins, -4, -2, 0, 0, "mins");
    ExpectVec(maxs, 1, 5, 3, 0, "maxs");
    // The radius reaches the farthest corner from the origin, using the larger magnitude on each
    // axis: 4, 5 and 3.
    EXPECT_FLOAT_EQ(RadiusFromBounds(mins, maxs), sqrtf(16 + 25 + 9));

    vec3_t m2 = {1, 5, 3}, x2 = {9, 9, 9};  // touching at a corner
    EXPECT_TRUE(BoundsIntersect(mins, maxs, m2, x2));
    // The box now starts just beyond the x maximum of 1, and a gap on one axis is enough to
    // separate the two.
    m2[0] = 1.01f;
    EXPECT_FALSE(BoundsIntersect(mins, maxs, m2, x2));
    // The point lies 2 units outside the x maximum of 1, so radius 2 just touches and counts,
    // while 1.9 stops at x = 1.1.
    vec3_t o = {3, 0, 0};
    EXPECT_TRUE(BoundsIntersectSphere(mins, maxs, o, 2));
    EXPECT_FALSE(BoundsIntersectSphere(mins, maxs, o, 1.9f));
    EXPECT_TRUE(BoundsIntersectPoint(mins, maxs, maxs));
    EXPECT_FALSE(BoundsIntersectPoint(mins, maxs, o));
}

// ===========================================================================
// vectors
// ===========================================================================

TEST(Math, NormalizeAndPerpendicular) {
    // The sevens in out show that a zero input still writes the result and does not leave old
    // values behind.
    vec3_t zero = {0, 0, 0}, out = {7, 7, 7};
    EXPECT_EQ(VectorNormalize(zero), 0);
    ExpectVec(zero, 0, 0, 0, 0, "zero stays zero");
    EXPECT_EQ(VectorNormalize2(zero, out), 0);
    ExpectVec(out, 0, 0, 0, 0, "zero normalised into out");
    vec3_t v = {3, 4, 0};
    // The old length is the return value, and the vector is scaled in place.
    EXPECT_FLOAT_EQ(VectorNormalize(v), 5);
    ExpectVec(v, 0.6f, 0.8f, 0, 1e-7f, "3 4 0");

    const float h = 0.70710678f;
    struct {
        vec3_t in;
        vec3_t want;
    } cases[] = {
        {{0, 0, 1}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}},
        {{0.5f, 0.5f, h}, {-0.288675f, 0.866025f, -0.408248f}},  // the x/y tie goes to y
    };
    // The expected vectors are the axis with the smallest component, projected onto the plane and
    // normalised. For the last case, y minus 0.5 times the input is -0.25 0.75 -0.354 with length
    // 0.866, which gives -0.289 0.866 -0.408.
    for (auto &c : cases) {
        vec3_t p;
        PerpendicularVector(p, c.in);
        ExpectVec(p, c.want[0], c.want[1], c.want[2], 1e-5f, "perpendicular");
        EXPECT_NEAR(DotProduct(p, c.in), 0, 1e-6f);
    }

    vec3_t fwd = {0.267f, 0.534f, 0.802f}, right, up;
    // The rounded literals are slightly off unit length, and the dot product checks assume a unit
    // vector.
    VectorNormalize(fwd);
    MakeNormalVectors(fwd, right, up);
    EXPECT_NEAR(DotProduct(fwd, right), 0, 1e-6f);
    EXPECT_NEAR(DotProduct(fwd, up), 0, 1e-6f);
    EXPECT_NEAR(DotProduct(right, up), 0, 1e-6f);
    EXPECT_NEAR(VectorLength(right), 1, 1e-6f);
    EXPECT_NEAR(VectorLength(up), 1, 1e-6f);
}

TEST(Math, RotationsAndMatrices) {
    struct {
        vec3_t dir, point;
        float degrees;
        vec3_t want;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, 90, {0, 1, 0}},  // right-handed
        {{0, 0, 1}, {1, 0, 0}, -90, {0, -1, 0}},  {{1, 0, 0}, {0, 1, 0}, 90, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}, 90, {1, 0, 0}},
        {{0, 0, 1}, {1, 2, 3}, 180, {-1, -2, 3}}, {{0, 0, 1}, {1, 2, 3}, 0, {1, 2, 3}},
    };
    for (auto &c : cases) {
        vec3_t out;
        RotatePointAroundVector(out, c.dir, c.point, c.degrees);
        ExpectVec(out, c.want[0], c.want[1], c.want[2], 1e-5f, "rotation");
    }

    // a tilted axis against the rotation formula
    vec3_t k = {1, 2, 2}, p = {0.3f, -1, 2}, out;
    // The length is 3, so the axis becomes 1/3 2/3 2/3. The formula below holds only for a unit
    // axis.
    VectorNormalize(k);
    // The function takes degrees, while cos and sin below need radians.
    double th = 37 * M_PI / 180, kp = DotProduct(k, p);
    vec3_t kxp;
    CrossProduct(k, p, kxp);
    RotatePointAroundVector(out, k, p, 37);
    // Rodrigues' formula: the part of p along the axis stays, and the rest turns towards the cross
    // product of axis and point.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], p[i] * cos(th) + kxp[i] * sin(th) + k[i] * kp * (1 - cos(th)), 1e-5);

    float a[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, m[3][3];
    MatrixMultiply(a, id, m);
    EXPECT_EQ(memcmp(a, m, sizeof(m)), 0);
    MatrixMultiply(a, a, m);
    // Row times column gives 30 here and 134 below. Small whole numbers are exact in float, so
    // plain equality is fine.
    EXPECT_EQ(m[0][0], 1 * 1 + 2 * 4 + 3 * 7);
    EXPECT_EQ(m[2][1], 7 * 2 + 8 * 5 + 10 * 8);

    vec3_t axis[3], in = {1, 2, 3}, rot;
    AxisClear(axis);
    VectorRotate(in, axis, rot);
    ExpectVec(rot, 1, 2, 3, 0, "identity rotate");
    // The bytes are compared, so even a negative zero in the cleared axis would fail.
    EXPECT_EQ(memcmp(axis, axisDefault, sizeof(axis)), 0);
}

// ===========================================================================
// angles
// ===========================================================================

TEST(Math, AngleVectorsCases) {
    struct {
        // The order is pitch, yaw, roll, in degrees. Positive pitch looks down, and yaw turns from
        // x towards y.
        vec3_t angles;
        vec3_t f, r, u;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},    {{0, 90, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{90, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},  // pitch down
        {{-90, 0, 0}, {0, 0, 1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
        {{0, 180, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (auto &c : cases) {
        vec3_t f, r, u;
        AngleVectors(c.angles, f, r, u);
        ExpectVec(f, c.f[0], c.f[1], c.f[2], 1e-6f, "forward");
        ExpectVec(r, c.r[0], c.r[1], c.r[2], 1e-6f, "right");
        ExpectVec(u, c.u[0], c.u[1], c.u[2], 1e-6f, "up");
        vec3_t only;
        AngleVectors(c.angles, nullptr, only, nullptr);  // outputs may be null
        // Asking for one output must give exactly the same values as asking for all three.
        ExpectVec(only, r[0], r[1], r[2], 0, "right alone");

        vec3_t axis[3];
        AnglesToAxis(c.angles, axis);
        // The second axis points left, so it is the right vector negated.
        ExpectVec(axis[1], -r[0], -r[1], -r[2], 0, "left");
    }
}

TEST(Math, VectorToAngles) {
    struct {
        vec3_t v;
        vec3_t want;
    } cases[] = {
        {{0, 0, 1}, {-90, 0, 0}},   {{0, 0, -1}, {-270, 0, 0}}, {{1, 0, 1}, {-45, 0, 0}},
        {{0, -1, 0}, {-0, 270, 0}}, {{0, 1, 0}, {-0, 90, 0}},   {{-1, 0, 0}, {-0, 180, 0}},
        {{1, -1, 0}, {-0, 315, 0}}, {{1, 0, -1}, {-315, 0, 0}}, {{0, 0, 0}, {-270, 0, 0}},
    };
    // Pitch comes back negated and never positive: straight up is -90, straight down is -270, and
    // 45 degrees down is -315. A zero vector gets the same answer as straight down.
    for (auto &c : cases) {
        vec3_t a;
        vectoangles(c.v, a);
        ExpectVec(a, c.want[0], c.want[1], c.want[2], 1e-4f, "vectoangles");
    }
    // back and forth through AngleVectors
    for (float pitch : {-60.0f, 0.0f, 30.0f}) {
        for (float yaw : {0.0f, 45.0f, 200.0f, 359.0f}) {
            // Roll stays at 0 because a direction alone cannot carry it back.
            vec3_t angles = {pitch, yaw, 0}, f, back;
            AngleVectors(angles, f, nullptr, nullptr);
            vectoangles(f, back);
            // Compare through AngleDelta, since the pitch may differ by a full turn: 30 returns as
            // -330.
            EXPECT_NEAR(AngleDelta(back[PITCH], pitch), 0, 0.01f);
            EXPECT_NEAR(AngleDelta(back[YAW], yaw), 0, 0.01f);
        }
    }
}

TEST(Math, AngleWrapping) {
    struct {
        float in, mod, n180;
    } cases[] = {
        {0, 0, 0}, {90, 90, 90}, {360, 0, 0}, {-90, 270, -90}, {540, 180, 180}, {190, 190, -170}, {-720.5f, 359.5f, -0.5f},
    };
    for (auto &c : cases) {
        // The tolerance is just above one step of the quantised angle, 360 / 65536 or about 0.0055
        // degrees.
        EXPECT_NEAR(AngleMod(c.in), c.mod, 0.006f) << c.in;
        EXPECT_NEAR(AngleNormalize360(c.in), c.mod, 0.006f) << c.in;
        // The upper end is included: 540 reduces to 180 and stays there, while 190 becomes -170.
        EXPECT_NEAR(AngleNormalize180(c.in), c.n180, 0.006f) << c.in;
    }
    // 1 * 65536 / 360 is 182.04, cut to 182, so the result is slightly under 1 degree.
    EXPECT_EQ(AngleMod(1.0f), (360.0f / 65536) * 182);  // quantised to 1/65536 of a turn

    // NaN and huge angles are range-checked before the integer conversion
    EXPECT_EQ(AngleMod(NAN), 0);
    for (float huge : {1e30f, -1e30f, INFINITY}) {
        float m = AngleMod(huge);
        EXPECT_GE(m, 0) << huge;
        EXPECT_LT(m, 360) << huge;
    }

    // 10 - 350 is -340, and adding a full turn gives the short way, 20.
    EXPECT_FLOAT_EQ(AngleSubtract(10, 350), 20);
    EXPECT_FLOAT_EQ(AngleSubtract(350, 10), -20);
    EXPECT_FLOAT_EQ(AngleSubtract(725, 0), 5);
    EXPECT_NEAR(AngleDelta(10, 350), 20, 0.006f);
    // The target 10 is taken as 370 to go the short way, and the midpoint 360 is not wrapped back
    // to 0. In the other direction 350 becomes -10, so the midpoint is 0.
    EXPECT_FLOAT_EQ(LerpAngle(350, 10, 0.5f), 360);
    EXPECT_FLOAT_EQ(LerpAngle(10, 350, 0.5f), 0);
    vec3_t a = {10, 20, 30}, b = {350, 200, 30}, d;
    AnglesSubtract(a, b, d);
    // The yaw difference 20 - 200 is exactly -180 and keeps its sign, so both -180 and 180 can
    // turn up as a half turn.
    ExpectVec(d, 20, -180, 0, 1e-4f, "angles subtract");
}

// ===========================================================================
// colours, scalars, byte directions
// ===========================================================================

TEST(Math, ColoursAndClamps) {
    struct {
        float r, g, b, a;
        // Red is the lowest byte and alpha the highest. Fractions are cut, not rounded: 0.5 * 255
        // is 127.5 and gives 0x7F.
        unsigned want;
    } cases[] = {
        {1, 0.5f, 0, 1, 0xFF007FFFu}, {0, 0, 0, 0, 0}, {2.0f, 0, 0, 0, 0xFEu},  // 510 cut to 8 bits
        {-0.5f, 0, 0, 0, 0x81u},                                                // -127 cut to 8 bits
        {NAN, 1, 0, 0, 0xFF00u},                                                // NaN converts to 0
        {1e30f, 0, 0, 0, 0xFFu},                                                // saturated, then cut
    };
    for (auto &c : cases) EXPECT_EQ(ColorBytes4(c.r, c.g, c.b, c.a), c.want) << c.r << " " << c.g;
    // 0.25 * 255 is 63.75, cut to 63 or 0x3F.
    EXPECT_EQ(ColorBytes3(1, 0.5f, 0.25f), 0x3F7FFFu);

    vec3_t in = {2, 4, 1}, out;
    // The largest component is returned and the colour is divided by it, so the 4 becomes 1.
    EXPECT_EQ(NormalizeColor(in, out), 4);
    ExpectVec(out, 0.5f, 1, 0.25f, 0, "normalised colour");
    vec3_t black = {0, 0, 0};
    // Black has no largest component to divide by, so the result 0 tells the caller that nothing
    // was scaled.
    EXPECT_EQ(NormalizeColor(black, out), 0);

    EXPECT_EQ(ClampChar(300), 127);
    EXPECT_EQ(ClampChar(-300), -128);
    EXPECT_EQ(ClampChar(5), 5);
    EXPECT_EQ(ClampShort(40000), 32767);
    EXPECT_EQ(ClampShort(-40000), -32768);
}

TEST(Math, Scalars) {
    EXPECT_FLOAT_EQ(Y_acos(1.5f), (float)M_PI);
    EXPECT_FLOAT_EQ(Y_acos(-1.5f), (float)M_PI);
    EXPECT_FLOAT_EQ(Y_acos(NAN), (float)M_PI);
    EXPECT_FLOAT_EQ(Y_acos(1), 0);
    EXPECT_NEAR(Y_acos(0.5f), M_PI / 3, 1e-6);

    // Multiplying by the true root makes this a relative error, so one tolerance fits small and
    // large inputs alike.
    for (float x : {0.25f, 1.0f, 4.0f, 1000.0f}) EXPECT_NEAR(Y_rsqrt(x) * sqrtf(x), 1, 0.002f) << x;
    EXPECT_EQ(Y_fabs(-2.5f), 2.5f);
    // Comparing with 0 could not tell -0 from 0, so the sign bit is read directly.
    EXPECT_FALSE(std::signbit(Y_fabs(-0.0f)));
    EXPECT_TRUE(Y_isnan(NAN));
    EXPECT_FALSE(Y_isnan(INFINITY));
    EXPECT_FALSE(Y_isnan(-INFINITY));
    EXPECT_FALSE(Y_isnan(1));

    EXPECT_EQ(Y_log2(1), 0);
    EXPECT_EQ(Y_log2(1024), 10);
    // The result is rounded down, so 1023 still gives 9. An input of 0 gives 0 and not an error.
    EXPECT_EQ(Y_log2(1023), 9);
    EXPECT_EQ(Y_log2(0), 0);

    int seed = 1;
    // The next seed is 69069 * seed + 1, which is stored back and also returned.
    EXPECT_EQ(Y_rand(&seed), 69070);
    EXPECT_EQ(seed, 69070);
    seed = 1;
    // Only the low 16 bits are used: 69070 & 0xffff is 3534, so the value is about 0.054 and stays
    // below 1.
    EXPECT_FLOAT_EQ(Y_random(&seed), (69070 & 0xffff) / 65536.0f);
    for (int i = 0; i < 100; i++) {
        float c = Y_crandom(&seed);
        EXPECT_GE(c, -1);
        EXPECT_LT(c, 1);
    }
}

TEST(Math, ByteDirectionTable) {
    for (int i = 0; i < NUMVERTEXNORMALS; i++) {
        // the documented formula, here through the math library
        double z = 1.0 - (2.0 * i + 1.0) / NUMVERTEXNORMALS, r = sqrt(1 - z * z);
        // Each entry turns by the golden angle, about 137.5 degrees, from the one before.
        double theta = i * M_PI * (3 - sqrt(5.0));
        ExpectVec(bytedirs[i], (float)(r * cos(theta)), (float)(r * sin(theta)), (float)z, 2e-7f, "formula");
        EXPECT_NEAR(VectorLength(bytedirs[i]), 1, 1e-6f);

        vec3_t dir;
        ByteToDir(i, dir);
        // Each direction must find its own index again, which would fail if two entries were
        // equal.
        EXPECT_EQ(DirToByte(dir), i);
    }
    // pinned: the index is on the wire, so these bits must never change
    EXPECT_EQ(bytedirs[0][2], (float)(1.0 - 1.0 / 162));
    EXPECT_EQ(bytedirs[0][1], 0.0f);
    // For i = 161 the formula gives 1 - 323/162 = -161/162, the mirror image of the first entry.
    EXPECT_EQ(bytedirs[161][2], -(float)(1.0 - 1.0 / 162));

    vec3_t dir, zero = {0, 0, 0};
    // Indices just below and just above the table give a zero vector instead of reading outside
    // it.
    ByteToDir(-1, dir);
    ExpectVec(dir, 0, 0, 0, 0, "index -1");
    ByteToDir(NUMVERTEXNORMALS, dir);
    ExpectVec(dir, 0, 0, 0, 0, "index 162");
    // A zero vector and a null pointer both map to index 0, the same byte as the first real
    // direction.
    EXPECT_EQ(DirToByte(zero), 0);
    EXPECT_EQ(DirToByte(nullptr), 0);
    vec3_t down = {0, 0, -1};
    EXPECT_EQ(DirToByte(down), 161);
}

TEST(Math, VectorHelpers) {
    vec3_t a = {1, 2, 3}, b = {4, 6, 3}, c;
    // The difference is 3 4 0, so the length is 5.
    EXPECT_FLOAT_EQ(Distance(a, b), 5);
    EXPECT_FLOAT_EQ(DistanceSquared(a, b), 25);
    EXPECT_FLOAT_EQ(_DotProduct(a, b), 4 + 12 + 9);
    _VectorMA(a, 2, b, c);
    ExpectVec(c, 9, 14, 9, 0, "ma");
    // The products give -12 9 -2, which VectorInverse then negates in place.
    CrossProduct(a, b, c);
    ExpectVec(c, 2 * 3 - 3 * 6, 3 * 4 - 1 * 3, 1 * 6 - 2 * 4, 0, "cross");
    EXPECT_TRUE(VectorCompare(a, a));
    EXPECT_FALSE(VectorCompare(a, b));
    VectorInverse(c);
    ExpectVec(c, 12, -9, 2, 0, "inverse");
    vec4_t v4 = {1, 2, 3, 4}, o4;
    Vector4Scale(v4, 2, o4);
    EXPECT_EQ(o4[3], 8);

    // Only the first axis is set; the call fills in the other two from it.
    vec3_t axis[3] = {{0, 0, 1}};
    RotateAroundDirection(axis, 90);
    // The perpendicular of 0 0 1 is 0 1 0, and turning that by 90 degrees about z gives -1 0 0.
    ExpectVec(axis[1], -1, 0, 0, 1e-6f, "rotated perpendicular");
    CrossProduct(axis[0], axis[1], c);
    // The third axis is the first crossed with the second, in that order, here 0 -1 0.
    ExpectVec(axis[2], c[0], c[1], c[2], 0, "third axis");
}
