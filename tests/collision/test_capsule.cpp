// test_capsule.cpp -- capsules: fitting into a box, the capsule against
// brush planes, and sweeps and position tests against the temporary capsule
// (sphere and cylinder parts, capsule against capsule, box against capsule).
#include <cmath>

#include "cm_fixture.h"

namespace {

traceResult_t Trace(const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs, clipHandle_t model, int capsule,
                    int mask = CONTENTS_SOLID | CONTENTS_BODY) {
    traceResult_t tr;
    CM_BoxTrace(&tr, start, end, mins, maxs, model, mask, capsule);
    return tr;
}

class CapsuleTest : public CollisionTest {
   protected:
    void SetUp() override {
        CollisionTest::SetUp();
        ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);  // traces need a map
    }
    clipHandle_t Capsule(vec3_t mins, vec3_t maxs) { return CM_TempBoxModel(mins, maxs, qtrue); }
};

}  // namespace

// A box wider than tall is a sphere of its half height, in both roles.
TEST_F(CapsuleTest, WideBoxFitsASphere) {
    vec3_t mins = {-16, -16, 42}, maxs = {16, 16, 58};  // centre (0, 0, 50)
    clipHandle_t h = Capsule(mins, maxs);
    EXPECT_EQ(h, TEMP_CAPSULE_HANDLE);

    // a point passing 6 above the centre touches radius 8 (+1) at x = -sqrt(81 - 36)
    vec3_t a = {-100, 0, 56}, b = {100, 0, 56};
    traceResult_t tr = Trace(a, b, nullptr, nullptr, h, 1);
    EXPECT_NEAR(tr.endpos[0], -std::sqrt(45.0f), 0.002f);
    EXPECT_NEAR(tr.plane.normal[0], -std::sqrt(45.0f) / 9, 0.001f);
    EXPECT_NEAR(tr.plane.normal[2], 6.0f / 9, 0.001f);
    EXPECT_NEAR(tr.plane.dist, tr.plane.normal[0] * tr.endpos[0] + tr.plane.normal[2] * 56, 0.01f);
    EXPECT_EQ(tr.contents, CONTENTS_BODY);
    EXPECT_FALSE(tr.startsolid);

    // the normal is the contact's offset from the centre divided by 9 (radius
    // + 1), exactly: a point's end position is the contact itself
    for (int k = 0; k < 16; k++) {
        vec3_t p = {-100, 0.3f * k, 50 + 0.4f * k}, q = {100, 0.3f * k, 50 + 0.4f * k};
        tr = Trace(p, q, nullptr, nullptr, h, 1);
        ASSERT_LT(tr.fraction, 1.0f) << k;
        const float centre[3] = {0, 0, 50};
        float want[3];
        for (int i = 0; i < 3; i++) {
            want[i] = (tr.endpos[i] - centre[i]) / 9;
            EXPECT_EQ(tr.plane.normal[i], want[i]) << k << " axis " << i;
        }
        EXPECT_EQ(tr.plane.dist, tr.endpos[0] * want[0] + tr.endpos[1] * want[1] + tr.endpos[2] * want[2]) << k;
    }

    // moving: a 32 x 16 box as a sphere of radius 8 against a sphere of 8
    vec3_t small = {-8, -8, -8}, smallMax = {8, 8, 8};
    Capsule(small, smallMax);
    vec3_t wmins = {-16, -16, -8}, wmaxs = {16, 16, 8}, c = {-100, 0, 0}, d = {100, 0, 0};
    tr = Trace(c, d, wmins, wmaxs, h, 1);
    EXPECT_NEAR(tr.endpos[0], -17, 0.002f);  // radii 8 + 8, and 1 more when solving
    EXPECT_NEAR(tr.plane.normal[0], -1, 0.001f);
}

TEST_F(CapsuleTest, SweepsAgainstTheTemporaryCapsule) {
    // radius 8, sphere centres at z = 32 and -32, straight part between
    vec3_t mins = {-8, -8, -40}, maxs = {8, 8, 40};
    clipHandle_t h = Capsule(mins, maxs);

    struct Case {
        const char *what;
        vec3_t start, end;
        float fraction;
        bool startsolid;
        vec3_t normal;
    } cases[] = {
        {"from inside the upper sphere", {0, 0, 36}, {100, 0, 36}, 0, true, {0, 0, 0}},
        {"straight down onto the top", {0, 0, 100}, {0, 0, -100}, (100 - 41) / 200.0f, false, {0, 0, 1}},
        {"down, off the axis: spheres only",
         {5, 0, 100},
         {5, 0, -100},
         (100 - 32 - std::sqrt(56.0f)) / 200,
         false,
         {5.0f / 9, 0, std::sqrt(56.0f) / 9}},
        {"sideways into the straight part", {-100, 0, 0}, {100, 0, 0}, 91 / 200.0f, false, {-1, 0, 0}},
        {"sideways past it", {-100, 20, 0}, {100, 20, 0}, 1, false, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        traceResult_t tr = Trace(c.start, c.end, nullptr, nullptr, h, 1);
        EXPECT_NEAR(tr.fraction, c.fraction, 1e-4) << c.what;
        EXPECT_EQ((bool)tr.startsolid, c.startsolid) << c.what;
        EXPECT_FALSE(tr.allsolid) << c.what;
        if (c.fraction > 0 && c.fraction < 1) {
            for (int i = 0; i < 3; i++) EXPECT_NEAR(tr.plane.normal[i], c.normal[i], 1e-3) << c.what;
            EXPECT_EQ(tr.contents, CONTENTS_BODY) << c.what;
        }
    }

    // starting and ending inside: all solid
    vec3_t a = {0, 0, 30}, b = {0, 0, 34};
    traceResult_t tr = Trace(a, b, nullptr, nullptr, h, 1);
    EXPECT_TRUE(tr.allsolid);
    EXPECT_EQ(tr.fraction, 0.0f);
}

TEST_F(CapsuleTest, CapsuleInCapsulePositionTests) {
    // radius 8, sphere centres 40 apart
    vec3_t mins = {-8, -8, -28}, maxs = {8, 8, 28};
    clipHandle_t h = Capsule(mins, maxs);
    vec3_t ball = {-8, -8, -8}, ballMax = {8, 8, 8};

    struct Case {
        const char *what;
        vec3_t p;
        bool overlaps;
    } cases[] = {
        // no two sphere centres within 16: only the straight part touches
        {"5 beside the middle", {5, 0, 0}, true},
        {"17 beside the middle", {17, 0, 0}, false},
        {"15 above the top sphere", {0, 0, 35}, true},
        {"35 above the top sphere", {0, 0, 55}, false},
    };
    for (const Case &c : cases) {
        traceResult_t tr = Trace(c.p, c.p, ball, ballMax, h, 1);
        EXPECT_EQ((bool)tr.startsolid, c.overlaps) << c.what;
        EXPECT_EQ((bool)tr.allsolid, c.overlaps) << c.what;
        EXPECT_EQ(tr.fraction, c.overlaps ? 0.0f : 1.0f) << c.what;
        EXPECT_EQ(tr.contents, 0) << c.what;  // not set by the capsule test
    }
}

// A box (capsule flag clear) against the temporary capsule: the capsule moves
// against the box instead, and the box replaces the temporary model.
TEST_F(CapsuleTest, BoxAgainstTheTemporaryCapsule) {
    vec3_t mins = {-8, -8, -28}, maxs = {8, 8, 28};
    clipHandle_t h = Capsule(mins, maxs);
    vec3_t box = {-16, -16, -16}, boxMax = {16, 16, 16}, a = {-100, 0, 0}, b = {100, 0, 0};

    traceResult_t tr = Trace(a, b, box, boxMax, h, 0);
    EXPECT_NEAR(tr.endpos[0], -16 - 8 - 0.125f, 0.002f);
    EXPECT_EQ(tr.plane.normal[0], -1.0f);
    EXPECT_EQ(tr.contents, CONTENTS_BODY);
    EXPECT_EQ(tr.surfaceFlags, 0);

    vec3_t bmins, bmaxs;
    CM_ModelBounds(TEMP_CAPSULE_HANDLE, bmins, bmaxs);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(bmins[i], -16.0f);
        EXPECT_EQ(bmaxs[i], 16.0f);
    }

    // position tests the same way round
    Capsule(mins, maxs);
    vec3_t touching = {-23, 0, 30}, apart = {-25, 0, 0};
    tr = Trace(touching, touching, box, boxMax, h, 0);
    EXPECT_TRUE(tr.allsolid);
    EXPECT_EQ(tr.contents, CONTENTS_BODY);
    Capsule(mins, maxs);
    EXPECT_FALSE(Trace(apart, apart, box, boxMax, h, 0).startsolid);

    // the capsule's own place and size count: a sphere of radius 20 far
    // from the world origin, touched by a small box and by a point sweep
    vec3_t smins = {480, -20, 80}, smaxs = {520, 20, 120};
    h = CM_TempBoxModel(smins, smaxs, qtrue);
    vec3_t tiny = {-2, -2, -2}, tinyMax = {2, 2, 2}, inSphere = {505, 0, 100};
    EXPECT_TRUE(Trace(inSphere, inSphere, tiny, tinyMax, h, 0).allsolid);
    CM_TempBoxModel(smins, smaxs, qtrue);
    vec3_t c = {500, 0, 200}, d = {500, 0, 0};
    tr = Trace(c, d, nullptr, nullptr, h, 0);
    EXPECT_NEAR(tr.endpos[2], 120.125f, 0.002f);
}

// The capsule as the moving shape against brush sides: its lower sphere
// rests on a 45 degree slope lower than the box's corner does.
TEST_F(CollisionTest, CapsuleAgainstASlope) {
    const float r = std::sqrt(0.5f);
    MapBuilder mb;
    mb.AddBrush({-64, -64, -112}, {64, 64, 0}, {{{r, 0, r}, 0}});
    ASSERT_FALSE(Load(mb.Build()).raised);

    vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32}, a = {50, 0, 200}, b = {50, 0, -200};
    traceResult_t box = Trace(a, b, mins, maxs, 0, 0), capsule = Trace(a, b, mins, maxs, 0, 1);
    // the box's corner reaches 43 r from its centre, the capsule's sphere 15
    EXPECT_NEAR(box.endpos[2], -10.82f, 0.01f);
    EXPECT_NEAR(capsule.endpos[2], -19.61f, 0.01f);
    EXPECT_NEAR(capsule.plane.normal[0], r, 1e-6);
    EXPECT_EQ(capsule.contents, CONTENTS_SOLID);

    // at z = -15 the box overlaps the slope, the capsule does not
    vec3_t p = {50, 0, -15};
    EXPECT_TRUE(Trace(p, p, mins, maxs, 0, 0).startsolid);
    EXPECT_FALSE(Trace(p, p, mins, maxs, 0, 1).startsolid);
    vec3_t deep = {50, 0, -30};
    EXPECT_TRUE(Trace(deep, deep, mins, maxs, 0, 1).allsolid);
}

// Regression: against a turned inline model the capsule's axis was taken
// with the wrong sign of one component, so capsules ended inside its
// slanted brush sides.
TEST_F(CollisionTest, CapsulesNeverEndInsideATurnedInlineModel) {
    MapBuilder mb = CM_ThreeRooms();
    int model = mb.AddModel();
    // in the model's frame: a box cut by a side that leans across y and z
    const float planes[7][4] = {{-1, 0, 0, 64}, {1, 0, 0, 64}, {0, -1, 0, 32}, {0, 1, 0, 32}, {0, 0, -1, 48}, {0, 0, 1, 48}, {0, 0.6f, 0.8f, 0}};
    mb.AddBrush({-64, -32, -48}, {64, 32, 48}, {{{0, 0.6f, 0.8f}, 0}}, 0, model);
    ASSERT_FALSE(Load(mb.Build()).raised);

    const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};  // radius 15, spheres 13 from the centre
    const float radius = 15, t = 13;
    const vec3_t origin = {40, -20, 10};
    // A capsule is clear of the convex brush by the largest distance that
    // one side keeps both sphere centres away from it.
    auto clearance = [&](const vec3_t angles, const float *centre) {
        vec3_t f, r, u;
        AngleVectors(angles, f, r, u);
        vec3_t local[2];
        for (int s = 0; s < 2; s++) {
            vec3_t d;
            VectorSubtract(centre, origin, d);
            d[2] += s ? t : -t;
            // rows forward, -right, up turn the world into the model's frame
            VectorSet(local[s], DotProduct(d, f), -DotProduct(d, r), DotProduct(d, u));
        }
        float best = -1e9f;
        for (const float *pl : planes) {
            float d0 = DotProduct(local[0], pl) - pl[3], d1 = DotProduct(local[1], pl) - pl[3];
            best = std::max(best, std::min(d0, d1));
        }
        return best;
    };

    unsigned r = 12345;
    auto uniform = [&](float lo, float hi) {
        r = r * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)(r >> 8) / 16777216.0f;
    };
    int stopped = 0;
    for (int n = 0; n < 2000; n++) {
        vec3_t angles = {uniform(0, 360), uniform(0, 360), uniform(0, 360)};
        vec3_t start, end, centre;
        for (int k = 0; k < 3; k++) {
            start[k] = origin[k] + uniform(-160, 160);
            end[k] = origin[k] + uniform(-160, 160);
        }
        VectorSet(centre, start[0], start[1], start[2] + 4);
        if (clearance(angles, centre) < radius + 1) continue;  // starts touching

        traceResult_t tr;
        CM_TransformedBoxTrace(&tr, start, end, mins, maxs, model, CONTENTS_SOLID, origin, angles, 1);
        ASSERT_FALSE(tr.startsolid) << n;
        if (tr.fraction < 1) stopped++;
        VectorSet(centre, tr.endpos[0], tr.endpos[1], tr.endpos[2] + 4);
        ASSERT_GT(clearance(angles, centre), radius - 0.05f)
            << "trace " << n << " angles " << angles[0] << " " << angles[1] << " " << angles[2];
    }
    EXPECT_GT(stopped, 200);
}
