// test_cm_polylib.cpp -- windings: the base square, chops, copies, bounds and
// the double-free check.
#include "collision/cm_polylib.h"

#include <cmath>

#include "support/harness.h"

class WindingTest : public CoreTest {};

static void ExpectPoint(const vec3_t p, float x, float y, float z) {
    EXPECT_FLOAT_EQ(p[0], x);
    EXPECT_FLOAT_EQ(p[1], y);
    EXPECT_FLOAT_EQ(p[2], z);
}

// A square from (0,0) to (10,10) in the plane z = 0, counter-clockwise.
static polyWinding_t *Square(void) {
    polyWinding_t *w = AllocWinding(4);
    VectorSet(w->p[0], 0, 0, 0);
    VectorSet(w->p[1], 10, 0, 0);
    VectorSet(w->p[2], 10, 10, 0);
    VectorSet(w->p[3], 0, 10, 0);
    w->numpoints = 4;
    return w;
}

TEST_F(WindingTest, BaseWindingForPlane) {
    vec3_t up = {0, 0, 1};
    polyWinding_t *w = BaseWindingForPlane(up, 10);
    ASSERT_EQ(w->numpoints, 4);
    ExpectPoint(w->p[0], 65535, 65535, 10);
    ExpectPoint(w->p[1], 65535, -65535, 10);
    ExpectPoint(w->p[2], -65535, -65535, 10);
    ExpectPoint(w->p[3], -65535, 65535, 10);
    FreeWinding(w);

    // a tilted plane: every point lies in it
    vec3_t n = {0.6f, 0, 0.8f};
    w = BaseWindingForPlane(n, 5);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(DotProduct(w->p[i], n), 5, 0.05);
    FreeWinding(w);

    // only a normal without a comparable component has no major axis
    vec3_t bad = {NAN, NAN, NAN};
    thError_t e = TH_Catch([&] { BaseWindingForPlane(bad, 0); });
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "BaseWindingForPlane: no axis found");
}

TEST_F(WindingTest, ChopCases) {
    vec3_t x = {1, 0, 0}, diag = {0.70710678f, 0.70710678f, 0};

    // through the middle: four points, two on the cut, in the input's order
    polyWinding_t *w = Square();
    ChopWindingInPlace(&w, x, 5, 0.1f);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->numpoints, 4);
    ExpectPoint(w->p[0], 5, 0, 0);
    ExpectPoint(w->p[1], 10, 0, 0);
    ExpectPoint(w->p[2], 10, 10, 0);
    ExpectPoint(w->p[3], 5, 10, 0);
    FreeWinding(w);

    // all in front: unchanged, the same block
    w = Square();
    polyWinding_t *same = w;
    ChopWindingInPlace(&w, x, -1, 0.1f);
    EXPECT_EQ(w, same);
    EXPECT_EQ(w->numpoints, 4);
    FreeWinding(w);

    // all on the plane within the epsilon: no point lies in front, so
    // nothing is kept (the patch build relies on this)
    vec3_t z = {0, 0, 1};
    w = Square();
    ChopWindingInPlace(&w, z, 0.05f, 0.1f);
    EXPECT_EQ(w, nullptr);

    // on the plane and in front: unchanged
    w = Square();
    same = w;
    ChopWindingInPlace(&w, x, 0.05f, 0.1f);
    EXPECT_EQ(w, same);
    EXPECT_EQ(w->numpoints, 4);
    FreeWinding(w);

    // all behind: nothing is left
    w = Square();
    ChopWindingInPlace(&w, x, 20, 0.1f);
    EXPECT_EQ(w, nullptr);

    // through a corner point on the plane: a triangle
    w = Square();
    ChopWindingInPlace(&w, diag, 10 * 0.70710678f, 0.1f);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->numpoints, 3);
    ExpectPoint(w->p[0], 10, 0, 0);
    ExpectPoint(w->p[1], 10, 10, 0);
    ExpectPoint(w->p[2], 0, 10, 0);
    FreeWinding(w);

    // a negative axial normal takes the distance exactly
    vec3_t negx = {-1, 0, 0};
    w = Square();
    ChopWindingInPlace(&w, negx, -3, 0.1f);
    ASSERT_EQ(w->numpoints, 4);
    ExpectPoint(w->p[0], 0, 0, 0);
    ExpectPoint(w->p[1], 3, 0, 0);
    ExpectPoint(w->p[2], 3, 10, 0);
    ExpectPoint(w->p[3], 0, 10, 0);
    FreeWinding(w);
}

TEST_F(WindingTest, ChopChecksRoomBeforeWritingAndLeaksNothingWhenItRefuses) {
    // a zig-zag (not convex) that crosses the plane at every edge makes twice
    // as many points as it has: more than count + 4 is refused; near the
    // 64-point limit the limit is refused first
    struct {
        int points;
        const char *error;
    } cases[] = {{12, "ClipWinding: points exceeded estimate"}, {62, "ClipWinding: MAX_POINTS_ON_WINDING"}};
    for (const auto &c : cases) {
        auto chop = [&] {
            polyWinding_t *w = AllocWinding(c.points);
            for (int i = 0; i < c.points; i++) VectorSet(w->p[i], (float)i, (i & 1) ? 10.0f : -10.0f, 0);
            w->numpoints = c.points;
            polyWinding_t *held = Square();  // a caller's other winding
            (void)held;
            vec3_t y = {0, 1, 0};
            return TH_Catch([&] { ChopWindingInPlace(&w, y, 0, 0.1f); });
        };
        thError_t e = chop();  // the first error also sets the error cvars
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_STREQ(e.text, c.error);
        int before = Z_AvailableMemory();
        for (int i = 0; i < 10; i++) EXPECT_STREQ(chop().text, c.error);
        EXPECT_EQ(Z_AvailableMemory(), before) << c.points;
        Com_ClearErrorState();
    }
}

TEST_F(WindingTest, CopyAndBounds) {
    polyWinding_t *w = Square();
    polyWinding_t *c = CopyWinding(w);
    ASSERT_EQ(c->numpoints, 4);
    ExpectPoint(c->p[2], 10, 10, 0);
    vec3_t mins, maxs;
    WindingBounds(c, mins, maxs);
    ExpectPoint(mins, 0, 0, 0);
    ExpectPoint(maxs, 10, 10, 0);
    FreeWinding(w);
    FreeWinding(c);

    polyWinding_t *empty = AllocWinding(3);
    EXPECT_EQ(empty->numpoints, 0);
    WindingBounds(empty, mins, maxs);
    ExpectPoint(mins, 65535, 65535, 65535);
    ExpectPoint(maxs, -65535, -65535, -65535);
    FreeWinding(empty);
}

TEST_F(WindingTest, FreeingTwiceIsFatal) {
    polyWinding_t *w = Square();
    FreeWinding(w);
    thError_t e = TH_Catch([&] { FreeWinding(w); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    // the zone fills freed blocks, so its own double-free check may be the
    // one that ends the program
    EXPECT_TRUE(!strcmp(e.text, "FreeWinding: freed a freed winding") || !strcmp(e.text, "Z_Free: freed a freed pointer")) << e.text;
    Com_ClearErrorState();
}
