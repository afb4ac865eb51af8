// test_trace.cpp -- box and point traces and position tests on builder maps:
// the default result, the stop in front of a face, start-solid and
// all-solid, points as zero boxes, transformed traces against rotated inline
// models, the counters, and a randomized sweep through a cluttered map that
// no trace may end inside a brush.
#include <cmath>
#include <random>

#include "cm_fixture.h"

namespace {

const vec3_t kPlayerMins = {-15, -15, -24}, kPlayerMaxs = {15, 15, 32};

traceResult_t Trace(const vec3_t start, const vec3_t end, const vec3_t mins = nullptr, const vec3_t maxs = nullptr, clipHandle_t model = 0,
                    int mask = CONTENTS_SOLID, int capsule = 0) {
    traceResult_t tr;
    CM_BoxTrace(&tr, start, end, mins, maxs, model, mask, capsule);
    return tr;
}

// The floor of CM_ThreeRooms has its top at z = -112.
const float kFloor = -112;

}  // namespace

TEST_F(CollisionTest, TraceWithoutAMapKeepsTheDefault) {
    // only the temporary models resolve without a map
    vec3_t a = {1, 2, 3}, b = {4, 5, 6}, mins = {-1, -1, -1}, maxs = {1, 1, 1};
    traceResult_t tr = Trace(a, b, mins, maxs, CM_TempBoxModel(a, b, qfalse), CONTENTS_BODY);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(tr.surfaceFlags, 16);
    EXPECT_EQ(tr.endpos[0], 0.0f);  // untouched: not even the end is copied
    EXPECT_FALSE(tr.startsolid);

    // bad handles fail even without a map
    thError_t e = TH_Catch([&] { Trace(a, b, nullptr, nullptr, 77); });
    ASSERT_TRUE(e.raised);
    Com_ClearErrorState();
    EXPECT_STREQ(e.text, "CM_ClipHandleToModel: bad handle 0 < 77 < 8192");
}

TEST_F(CollisionTest, TraceThatHitsNothing) {
    ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);
    vec3_t a = {-200, -50, 0}, b = {200, 60, 50};
    for (int sized = 0; sized < 2; sized++) {
        traceResult_t tr = sized ? Trace(a, b, kPlayerMins, kPlayerMaxs) : Trace(a, b);
        EXPECT_EQ(tr.fraction, 1.0f);
        EXPECT_EQ(tr.surfaceFlags, 16);
        EXPECT_FALSE(tr.startsolid);
        EXPECT_FALSE(tr.allsolid);
        EXPECT_EQ(tr.contents, 0);
        EXPECT_EQ(tr.entityNum, 0);
        for (int i = 0; i < 3; i++) EXPECT_EQ(tr.endpos[i], b[i]);
    }
}

TEST_F(CollisionTest, TraceStopsInFrontOfTheFace) {
    MapBuilder mb = CM_ThreeRooms();
    int slick = mb.AddShader("textures/common/slick", 0x2, CONTENTS_SOLID | 0x40);
    mb.AddBox({150, -128, -120}, {250, -100, 100}, slick);  // a wall in room 2
    ASSERT_FALSE(Load(mb.Build()).raised);

    struct Case {
        const char *what;
        vec3_t start, end;
        const float *mins, *maxs;
        float wantZ;  // where the caller's point stops
    } cases[] = {
        {"point", {200, 0, 100}, {200, 0, -200}, nullptr, nullptr, kFloor + 0.125f},
        {"player box", {200, 0, 100}, {200, 0, -200}, kPlayerMins, kPlayerMaxs, kFloor + 24 + 0.125f},
        {"point crossing rooms", {-200, 60, 100}, {200, 60, -200}, nullptr, nullptr, kFloor + 0.125f},
    };
    for (const Case &c : cases) {
        traceResult_t tr = Trace(c.start, c.end, c.mins, c.maxs);
        EXPECT_LT(tr.fraction, 1.0f) << c.what;
        EXPECT_NEAR(tr.endpos[2], c.wantZ, 0.002f) << c.what;
        EXPECT_EQ(tr.plane.normal[2], 1.0f) << c.what;
        EXPECT_EQ(tr.plane.dist, kFloor) << c.what;
        EXPECT_EQ(tr.contents, CONTENTS_SOLID) << c.what;
        EXPECT_EQ(tr.surfaceFlags, 0) << c.what;
        EXPECT_FALSE(tr.startsolid) << c.what;
    }
    // the exact fraction of the point trace: (d1 - 0.125) / (d1 - d2)
    traceResult_t tr = Trace(cases[0].start, cases[0].end);
    EXPECT_FLOAT_EQ(tr.fraction, (212 - 0.125f) / 300);

    // the wall reports its own side's flags and contents
    vec3_t a = {200, 50, 0}, b = {200, -120, 0};
    tr = Trace(a, b, kPlayerMins, kPlayerMaxs);
    EXPECT_NEAR(tr.endpos[1], -100 + 15 + 0.125f, 0.002f);
    EXPECT_EQ(tr.surfaceFlags, 0x2);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID | 0x40);
    // ... and a mask without its bits goes through it
    tr = Trace(a, b, kPlayerMins, kPlayerMaxs, 0, 0x80);
    EXPECT_EQ(tr.fraction, 1.0f);
}

TEST_F(CollisionTest, TraceEndingJustInFrontOfAFace) {
    ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);
    // ending 0.1 in front (d2 < 0.125): stopped short, 0.125 from the face
    vec3_t a = {200, 0, -100}, b = {200, 0, kFloor + 0.1f};
    traceResult_t tr = Trace(a, b);
    EXPECT_LT(tr.fraction, 1.0f);
    EXPECT_NEAR(tr.endpos[2], kFloor + 0.125f, 0.001f);
    // ending 0.2 in front: the face is never reached
    b[2] = kFloor + 0.2f;
    tr = Trace(a, b);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(tr.endpos[2], b[2]);
}

TEST_F(CollisionTest, StartSolidAndAllSolid) {
    ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);
    vec3_t inside = {0, 0, -80}, inside2 = {10, 10, -60}, out = {0, 0, 50};

    // out of the box (brush 1): start solid only, nothing else hit
    traceResult_t tr = Trace(inside, out);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_FALSE(tr.allsolid);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(tr.endpos[2], out[2]);

    // within it: all solid, fraction 0, the brush's contents
    tr = Trace(inside, inside2);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_TRUE(tr.allsolid);
    EXPECT_EQ(tr.fraction, 0.0f);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);
    for (int i = 0; i < 3; i++) EXPECT_EQ(tr.endpos[i], inside[i]);

    // out of the box and down into the floor: start solid and the floor hit
    vec3_t down = {40, 0, -200};
    tr = Trace(inside, down);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_FALSE(tr.allsolid);
    EXPECT_LT(tr.fraction, 1.0f);
    EXPECT_EQ(tr.plane.normal[2], 1.0f);
}

TEST_F(CollisionTest, PointsAreZeroBoxesWhereverTheyLie) {
    ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);
    vec3_t a = {200, 0, 100}, b = {200, 0, -200};
    vec3_t zero = {0, 0, 0}, eight = {8, 8, 8};
    traceResult_t nul = Trace(a, b), zeros = Trace(a, b, zero, zero);
    EXPECT_EQ(nul.fraction, zeros.fraction);

    // mins = maxs = (8, 8, 8): the point (a + 8) is swept, the caller's
    // point reported
    traceResult_t off = Trace(a, b, eight, eight);
    vec3_t a8 = {208, 8, 108}, b8 = {208, 8, -192};
    traceResult_t moved = Trace(a8, b8);
    EXPECT_FLOAT_EQ(off.fraction, moved.fraction);
    EXPECT_NEAR(off.endpos[2], moved.endpos[2] - 8, 0.001f);
    EXPECT_NEAR(off.endpos[2], kFloor + 0.125f - 8, 0.002f);
}

TEST_F(CollisionTest, PositionTests) {
    MapBuilder mb = CM_ThreeRooms();
    // a wedge in room 0: the box -240..-140 cut by a 45 degree side
    const float r = std::sqrt(0.5f);
    mb.AddBrush({-240, -100, -112}, {-140, 0, -12}, {{{r, 0, r}, r * (-190 - 62)}});
    int door = mb.AddModel();
    mb.AddBox({0, 60, -112}, {8, 120, 0}, 0, door);
    ASSERT_FALSE(Load(mb.Build()).raised);
    vec3_t small = {-1, -1, -1}, smallMax = {1, 1, 1};

    struct Case {
        const char *what;
        vec3_t p;
        const float *mins, *maxs;
        clipHandle_t model;
        bool solid;
    } cases[] = {
        {"point in the box", {0, 0, -80}, nullptr, nullptr, 0, true},
        {"point on the box's face", {32, 0, -80}, nullptr, nullptr, 0, true},
        {"point 0.05 off the face", {32.05f, 0, -80}, nullptr, nullptr, 0, false},
        {"box grazing the face", {33, 0, -80}, small, smallMax, 0, true},
        {"box 0.05 off the face", {33.05f, 0, -80}, small, smallMax, 0, false},
        {"player standing on the floor", {200, 0, kFloor + 24.125f}, kPlayerMins, kPlayerMaxs, 0, false},
        {"player in the floor", {200, 0, kFloor + 23}, kPlayerMins, kPlayerMaxs, 0, true},
        {"under the wedge's slope", {-230, -50, -100}, nullptr, nullptr, 0, true},
        {"inside the wedge's bounds, above its slope", {-150, -50, -20}, nullptr, nullptr, 0, false},
        {"in the inline model", {4, 90, -50}, nullptr, nullptr, door, true},
        {"outside the inline model", {40, 90, -50}, nullptr, nullptr, door, false},
    };
    for (const Case &c : cases) {
        traceResult_t tr = Trace(c.p, c.p, c.mins, c.maxs, c.model);
        EXPECT_EQ((bool)tr.startsolid, c.solid) << c.what;
        EXPECT_EQ((bool)tr.allsolid, c.solid) << c.what;
        EXPECT_EQ(tr.fraction, c.solid ? 0.0f : 1.0f) << c.what;
        if (c.solid) {
            EXPECT_EQ(tr.contents, CONTENTS_SOLID) << c.what;
        }
    }

    // the temporary box: a body
    vec3_t bmins = {-16, -16, 0}, bmaxs = {16, 16, 56}, in = {0, 10, 20}, far = {0, 40, 20};
    clipHandle_t h = CM_TempBoxModel(bmins, bmaxs, qfalse);
    traceResult_t tr = Trace(in, in, small, smallMax, h, CONTENTS_BODY);
    EXPECT_TRUE(tr.allsolid);
    EXPECT_EQ(tr.contents, CONTENTS_BODY);
    EXPECT_FALSE(Trace(far, far, small, smallMax, h, CONTENTS_BODY).startsolid);
    EXPECT_FALSE(Trace(in, in, small, smallMax, h, CONTENTS_SOLID).startsolid);  // masked out
}

TEST_F(CollisionTest, TransformedTraceAgainstRotatedModel) {
    MapBuilder mb = CM_ThreeRooms();
    int door = mb.AddModel();
    mb.AddBox({0, -8, 0}, {64, 8, 8}, 0, door);  // long in x
    ASSERT_FALSE(Load(mb.Build()).raised);

    vec3_t origin = {100, 0, 0}, yaw90 = {0, 90, 0}, none = {0, 0, 0};
    vec3_t a = {50, 32, 4}, b = {150, 32, 4};
    traceResult_t tr;

    // turned by 90 degrees the door lies along y and is hit at x = 92
    CM_TransformedBoxTrace(&tr, a, b, nullptr, nullptr, door, CONTENTS_SOLID, origin, yaw90, 0);
    EXPECT_LT(tr.fraction, 1.0f);
    EXPECT_NEAR(tr.endpos[0], 100 - 8 - 0.125f, 0.01f);
    EXPECT_NEAR(tr.plane.normal[0], -1, 1e-5);  // turned back to the world
    EXPECT_NEAR(tr.plane.normal[1], 0, 1e-5);
    EXPECT_EQ(tr.plane.dist, 8.0f);  // in the model's frame

    // with a box, the box's half width more
    vec3_t mins = {-4, -4, -4}, maxs = {4, 4, 4};
    CM_TransformedBoxTrace(&tr, a, b, mins, maxs, door, CONTENTS_SOLID, origin, yaw90, 0);
    EXPECT_NEAR(tr.endpos[0], 100 - 8 - 4 - 0.125f, 0.01f);

    // unturned it lies along x and the line passes beside it
    CM_TransformedBoxTrace(&tr, a, b, nullptr, nullptr, door, CONTENTS_SOLID, origin, none, 0);
    EXPECT_EQ(tr.fraction, 1.0f);
    for (int i = 0; i < 3; i++) EXPECT_EQ(tr.endpos[i], b[i]);
    vec3_t c = {50, 0, 4}, d = {150, 0, 4};
    CM_TransformedBoxTrace(&tr, c, d, nullptr, nullptr, door, CONTENTS_SOLID, origin, none, 0);
    EXPECT_NEAR(tr.endpos[0], 100 - 0.125f, 0.01f);
    EXPECT_EQ(tr.plane.normal[0], -1.0f);

    // the temporary box never turns: the angles are ignored
    vec3_t bmins = {0, -8, 0}, bmaxs = {64, 8, 8};
    clipHandle_t h = CM_TempBoxModel(bmins, bmaxs, qfalse);
    CM_TransformedBoxTrace(&tr, a, b, nullptr, nullptr, h, CONTENTS_BODY, origin, yaw90, 0);
    EXPECT_EQ(tr.fraction, 1.0f);
    CM_TransformedBoxTrace(&tr, c, d, nullptr, nullptr, h, CONTENTS_BODY, origin, yaw90, 0);
    EXPECT_NEAR(tr.endpos[0], 100 - 0.125f, 0.01f);
    EXPECT_EQ(tr.contents, CONTENTS_BODY);
    EXPECT_EQ(tr.surfaceFlags, 0);
}

TEST_F(CollisionTest, TraceCounters) {
    ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);
    int traces = c_traces, brushes = c_brush_traces;
    vec3_t a = {0, 0, 100}, b = {0, 0, -200};
    Trace(a, b);  // through the box, stopped by it
    EXPECT_EQ(c_traces, traces + 1);
    EXPECT_GE(c_brush_traces, brushes + 1);
    int after = c_brush_traces;
    vec3_t c = {0, 0, 100}, d = {0, 0, 90};
    Trace(c, d);  // nothing near: no brush is clipped
    EXPECT_EQ(c_traces, traces + 2);
    EXPECT_EQ(c_brush_traces, after);
}

// Thousands of random boxes and points through a cluttered map: no trace
// may end inside a brush, and no trace that starts clear is start-solid.
TEST_F(CollisionTest, RandomTracesNeverEndInsideABrush) {
    struct Box {
        float mins[3], maxs[3];
    };
    std::vector<Box> boxes;
    struct Wedge {
        Box box;
        float n[3], d;
    };
    std::vector<Wedge> wedges;

    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(-900, 900), size(8, 160), unit(0, 1);
    MapBuilder mb;
    mb.SetLeafSize(4);
    mb.AddBox({-1024, -1024, -1040}, {1024, 1024, -1024});
    boxes.push_back({{-1024, -1024, -1040}, {1024, 1024, -1024}});
    for (int i = 0; i < 300; i++) {
        Box b;
        for (int k = 0; k < 3; k++) {
            b.mins[k] = std::floor(pos(rng));
            b.maxs[k] = b.mins[k] + std::floor(size(rng));
        }
        if (i % 5 == 0) {
            // a wedge: cut by a slanted side through the box's centre
            float n[3] = {unit(rng) - 0.5f, unit(rng) - 0.5f, 0.7f};
            float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            Wedge w;
            w.box = b;
            float centre[3];
            for (int k = 0; k < 3; k++) {
                w.n[k] = n[k] / len;
                centre[k] = (b.mins[k] + b.maxs[k]) * 0.5f;
            }
            w.d = w.n[0] * centre[0] + w.n[1] * centre[1] + w.n[2] * centre[2];
            mb.AddBrush({b.mins[0], b.mins[1], b.mins[2]}, {b.maxs[0], b.maxs[1], b.maxs[2]}, {{{w.n[0], w.n[1], w.n[2]}, w.d}});
            wedges.push_back(w);
        } else {
            mb.AddBox({b.mins[0], b.mins[1], b.mins[2]}, {b.maxs[0], b.maxs[1], b.maxs[2]});
            boxes.push_back(b);
        }
    }
    ASSERT_FALSE(Load(mb.Build()).raised);

    // by how much a box at p overlaps a box brush (< 0: apart)
    auto depth = [](const Box &b, const float *p, const float *mins, const float *maxs) {
        float least = 1e9f;
        for (int k = 0; k < 3; k++) {
            float d = std::min(b.maxs[k] - (p[k] + mins[k]), (p[k] + maxs[k]) - b.mins[k]);
            least = std::min(least, d);
        }
        return least;
    };
    auto pointInWedge = [](const Wedge &w, const float *p, float margin) {
        for (int k = 0; k < 3; k++) {
            if (p[k] < w.box.mins[k] + margin || p[k] > w.box.maxs[k] - margin) return false;
        }
        return w.n[0] * p[0] + w.n[1] * p[1] + w.n[2] * p[2] - w.d < -margin;
    };

    const float sizes[3][2][3] = {{{0, 0, 0}, {0, 0, 0}}, {{-4, -4, -4}, {4, 4, 4}}, {{-15, -15, -24}, {15, 15, 32}}};
    int traced = 0, stopped = 0;
    for (int n = 0; n < 6000; n++) {
        const float *mins = sizes[n % 3][0], *maxs = sizes[n % 3][1];
        bool point = n % 3 == 0;
        vec3_t start, end;
        for (int k = 0; k < 3; k++) start[k] = pos(rng);
        float reach = (n & 4) ? 64 : 1500;  // short and long
        for (int k = 0; k < 3; k++) end[k] = start[k] + (unit(rng) - 0.5f) * reach;

        // only starts clear of everything by a unit
        bool clear = true;
        for (const Box &b : boxes) clear = clear && depth(b, start, mins, maxs) < -1;
        for (const Wedge &w : wedges) clear = clear && depth(w.box, start, mins, maxs) < -1;
        if (!clear) continue;
        traced++;

        traceResult_t tr = Trace(start, end, mins, maxs);
        ASSERT_FALSE(tr.startsolid) << "trace " << n;
        if (tr.fraction < 1) stopped++;
        for (const Box &b : boxes) {
            ASSERT_LT(depth(b, tr.endpos, mins, maxs), 0.01f) << "trace " << n << " ends inside a box";
        }
        if (point) {
            for (const Wedge &w : wedges) ASSERT_FALSE(pointInWedge(w, tr.endpos, 0.01f)) << "trace " << n << " ends inside a wedge";
        }
    }
    EXPECT_GT(traced, 2000);
    EXPECT_GT(stopped, 300);
}
