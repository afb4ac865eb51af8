// marks_cases.h -- the decal-mark cases both libraries pass, on a builder
// map loaded in process: a floor face split across two leaves, faces whose
// shaders refuse marks, a triangle soup and a flat patch, queried through
// the export table's MarkFragments. Included by each library's test after
// its world fixture, with MARKS_BASE (that fixture), MARKS_TEST and
// MARKS_CHOP (the suites' names) defined.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

enum { MK_WALL = 1, MK_NOMARKS, MK_NOIMPACT, MK_FOG };

// A square of the floor plane (z), corners clockwise from above: a face
// facing up.
std::vector<mbDrawVert> MK_Quad(float x0, float y0, float x1, float y1, float z = 0) {
    return {GW_Vert(x0, y0, z), GW_Vert(x0, y1, z), GW_Vert(x1, y1, z), GW_Vert(x1, y0, z)};
}

struct markQuery_t {
    std::vector<markFragment_t> fragments;
    std::vector<float> points;  // 3 per point
    int returned = 0;
};

// Area of a fragment's polygon projected on the xy plane.
float MK_Area(const markQuery_t &q, const markFragment_t &f) {
    float area = 0;
    for (int i = 0; i < f.numPoints; i++) {
        const float *a = &q.points[3 * (f.firstPoint + i)], *b = &q.points[3 * (f.firstPoint + (i + 1) % f.numPoints)];
        area += a[0] * b[1] - b[0] * a[1];
    }
    return std::fabs(area) / 2;
}

}  // namespace

class MARKS_TEST : public MARKS_BASE {
   protected:
    void SetUp() override {
        MARKS_BASE::SetUp();
        const char *scripts =
            "textures/w/nomarks\n{\n\tsurfaceparm nomarks\n\t{\n\t\tmap textures/w/wall.tga\n\t}\n}\n"
            "textures/w/noimpact\n{\n\tsurfaceparm noimpact\n\t{\n\t\tmap textures/w/wall.tga\n\t}\n}\n"
            "textures/w/fogged\n{\n\tsurfaceparm fog\n}\n";
        TH_WriteFile(home.path, BASEGAME "/scripts/marks.shader", scripts, strlen(scripts));
        Start();
        MapBuilder mb;
        mb.AddShader("textures/w/wall", 0, 1);
        mb.AddShader("textures/w/nomarks", 0x20, 1);
        mb.AddShader("textures/w/noimpact", 0x10, 1);
        mb.AddShader("textures/w/fogged", 0, 0x40);
        mb.AddRegion({-1024, -1024, -512}, {0, 1024, 512}, 0, 0);
        mb.AddRegion({0, -1024, -512}, {1024, 1024, 512}, 1, 0);
        mb.AddBox({-1024, -1024, -512}, {1024, 1024, -500});
        mb.AddFace(MK_Quad(-100, -100, 100, 100), {0, 1, 2, 0, 2, 3}, MK_WALL);  // over both leaves
        mb.AddFace(MK_Quad(300, -50, 400, 50), {}, MK_NOMARKS);
        mb.AddFace(MK_Quad(500, -50, 600, 50), {}, MK_NOIMPACT);
        mb.AddFace(MK_Quad(700, -50, 800, 50), {}, MK_FOG);
        // a soup of one triangle facing up and one facing down
        mb.AddTriangleSoup(MK_Quad(-400, -50, -300, 50), {0, 1, 2, 0, 3, 2}, MK_WALL);
        mb.AddPatch(3, 3, GW_PatchPoints(-700, -32, 0), MK_WALL);
        const thError_t e = Load(mb.Build());
        ASSERT_FALSE(e.raised) << e.text << printed;
    }
    void TearDown() override {
        Cvar_Set("r_marksOnTriangleMeshes", "0");
        MARKS_BASE::TearDown();
    }
    // A query with room for maxPoints and maxFragments (the buffers one
    // larger, filled with a sentinel).
    markQuery_t Mark(const std::vector<std::array<float, 3>> &outline, std::array<float, 3> projection,
                     int maxPoints = 384, int maxFragments = 128) {
        markQuery_t q;
        q.points.assign(3 * (std::max(maxPoints, 0) + 1), -12345.0f);
        q.fragments.assign(std::max(maxFragments, 0) + 1, markFragment_t{-7, -7});
        q.returned = rx->MarkFragments((int)outline.size(), (const vec3_t *)outline.data(), projection.data(), maxPoints,
                                       q.points.data(), maxFragments, q.fragments.data());
        return q;
    }
    // An outline clockwise as seen along a downward projection.
    static std::vector<std::array<float, 3>> Square(float x0, float y0, float x1, float y1, float z = 0) {
        return {{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}};
    }
    static float TotalArea(const markQuery_t &q) {
        float area = 0;
        for (int i = 0; i < q.returned; i++) area += MK_Area(q, q.fragments[i]);
        return area;
    }
};

// Straight down: pieces on the floor's plane covering the square's part over
// the face, once although the face lies in both leaves.
TEST_F(MARKS_TEST, ASquareOnTheFloorIsCoveredOnceByPiecesOnItsPlane) {
    struct {
        std::vector<std::array<float, 3>> outline;
        float area;
    } cases[] = {
        {Square(80, -20, 120, 20, 8), 20 * 40},   // half over the face's +x edge
        {Square(-20, -20, 20, 20, 8), 40 * 40},   // across the leaves' split
        {Square(-150, -150, 150, 150, 8), 200 * 200},  // the whole face
    };
    for (auto &c : cases) {
        markQuery_t q = Mark(c.outline, {0, 0, -64});
        ASSERT_GT(q.returned, 0);
        for (int i = 0; i < q.returned; i++) {
            const markFragment_t &f = q.fragments[i];
            EXPECT_GE(f.numPoints, 3);
            for (int p = 0; p < f.numPoints; p++) EXPECT_NEAR(q.points[3 * (f.firstPoint + p) + 2], 0, 1e-3f);
        }
        EXPECT_NEAR(TotalArea(q), c.area, c.area * 0.01f) << c.area;
    }
}

// A face is marked when it faces the projection within 60 degrees.
TEST_F(MARKS_TEST, OnlyFacesTurnedAgainstTheProjectionAreMarked) {
    const float s60 = std::sqrt(0.75f);
    struct {
        std::array<float, 3> projection;
        bool marked;
    } cases[] = {
        {{0, 0, -64}, true},
        {{0.5f * 64, 0, -s60 * 64}, true},     // 30 degrees off
        {{s60 * 64 * 1.01f, 0, -0.5f * 64 * 0.99f}, false},  // past 60
        {{0.87f * 64, 0, -0.51f * 64}, true},  // just within (dot -0.506)
        {{0, 0, 64}, false},         // from behind
        {{64, 0, -1}, false},        // grazing
    };
    for (auto &c : cases) {
        markQuery_t q = Mark(Square(-20, -20, 20, 20, 4), c.projection);
        EXPECT_EQ(q.returned > 0, c.marked) << c.projection[0] << " " << c.projection[2];
    }
}

TEST_F(MARKS_TEST, RefusingShadersFogAndSoupsWithoutTheSettingGetNothing) {
    for (float x : {350.0f, 550.0f, 750.0f, -350.0f})  // nomarks, noimpact, fog, the soup
        EXPECT_EQ(Mark(Square(x - 20, -20, x + 20, 20, 4), {0, 0, -64}).returned, 0) << x;

    // with the setting, both of the soup's triangles, whichever way they face
    Cvar_Set("r_marksOnTriangleMeshes", "1");
    markQuery_t q = Mark(Square(-420, -70, -280, 70, 4), {0, 0, -64});
    EXPECT_EQ(q.returned, 2);
    EXPECT_NEAR(TotalArea(q), 100 * 100, 100);
}

TEST_F(MARKS_TEST, AFlatPatchIsMarkedOverItsTriangles) {
    markQuery_t q = Mark(Square(-690, -20, -650, 20, 4), {0, 0, -64});
    ASSERT_GT(q.returned, 0);
    EXPECT_NEAR(TotalArea(q), 40 * 40, 16);
}

// The buffers' limits: the fragment count stops at its maximum, a piece
// that does not fit is skipped while a smaller later one is stored.
TEST_F(MARKS_TEST, TheBuffersAreNeverWrittenPastTheirLimits) {
    const auto whole = Square(-150, -150, 150, 150, 4);
    EXPECT_EQ(Mark(whole, {0, 0, -64}).returned, 2);
    markQuery_t one = Mark(whole, {0, 0, -64}, 384, 1);
    EXPECT_EQ(one.returned, 1);
    EXPECT_EQ(one.fragments[1].firstPoint, -7);
    for (int max : {0, -1}) {
        markQuery_t none = Mark(whole, {0, 0, -64}, 384, max);
        EXPECT_EQ(none.returned, 0);
        EXPECT_EQ(none.fragments[0].firstPoint, -7);
        EXPECT_EQ(none.points[0], -12345.0f);
    }
    markQuery_t noPoints = Mark(whole, {0, 0, -64}, 0);
    EXPECT_EQ(noPoints.returned, 0);
    EXPECT_EQ(noPoints.points[0], -12345.0f);

    // the first triangle leaves a piece of 5 points, the second one of 3
    const auto corner = Square(-150, -50, 50, 150, 4);
    markQuery_t all = Mark(corner, {0, 0, -64});
    ASSERT_EQ(all.returned, 2);
    EXPECT_EQ(all.fragments[0].numPoints, 5);
    EXPECT_EQ(all.fragments[1].numPoints, 3);
    markQuery_t tight = Mark(corner, {0, 0, -64}, 4);
    ASSERT_EQ(tight.returned, 1);
    EXPECT_EQ(tight.fragments[0].firstPoint, 0);
    EXPECT_EQ(tight.fragments[0].numPoints, 3);
    EXPECT_EQ(tight.points[3 * 4], -12345.0f);
}

// Geometry within 20 units beyond point 0 along the projection and within
// the box before it is marked; further away it is not.
TEST_F(MARKS_TEST, OnlyGeometryNearPointZeroAlongTheProjectionIsMarked) {
    struct {
        float z;  // of the outline over the floor at 0
        bool marked;
    } cases[] = {{19, true}, {21, false}, {-19, true}, {-33, false}};
    for (auto &c : cases) EXPECT_EQ(Mark(Square(-20, -20, 20, 20, c.z), {0, 0, -64}).returned > 0, c.marked) << c.z;
}

// A 70-point outline is cut to its first 64: a circle of radius 50 whose
// last 6 points stand outside it.
TEST_F(MARKS_TEST, OnlyTheFirst64PointsMakeTheOutline) {
    std::vector<std::array<float, 3>> outline;
    for (int i = 0; i < 64; i++) {
        const float a = -2 * (float)M_PI * i / 64;
        outline.push_back({50 * std::cos(a), 50 * std::sin(a), 4});
    }
    for (int i = 0; i < 6; i++) outline.push_back({95, 60.0f - 24 * i, 4});
    markQuery_t q = Mark(outline, {0, 0, -64});
    const float polygon = 64 * 0.5f * 2500 * std::sin(2 * (float)M_PI / 64);
    EXPECT_NEAR(TotalArea(q), polygon, polygon * 0.01f);
}

TEST_F(MARKS_TEST, HostileQueriesReturnCleanly) {
    EXPECT_EQ(Mark({}, {0, 0, -64}).returned, 0);
    const float nan = std::nanf("");
    struct {
        std::vector<std::array<float, 3>> outline;
        std::array<float, 3> projection;
    } cases[] = {
        {{{nan, 0, 4}, {10, nan, 4}, {0, 10, nan}}, {0, 0, -64}},
        {Square(-20, -20, 20, 20, 4), {nan, nan, nan}},
        {Square(-20, -20, 20, 20, 4), {0, 0, 0}},
    };
    for (auto &c : cases) {
        markQuery_t q = Mark(c.outline, c.projection);
        EXPECT_GE(q.returned, 0);
        EXPECT_LE(q.returned, 128);
    }
    const vec3_t point = {0, 0, 0}, down = {0, 0, -1};
    markFragment_t f;
    vec3_t buffer[4];
    EXPECT_EQ(rx->MarkFragments(-1, &point, down, 4, buffer[0], 1, &f), 0);
    EXPECT_EQ(rx->MarkFragments(0, &point, down, 4, buffer[0], 1, &f), 0);
}

TEST_F(MARKS_TEST, WithoutAWorldNothingIsMarked) {
    Start();
    EXPECT_EQ(Mark(Square(-20, -20, 20, 20, 4), {0, 0, -64}).returned, 0);
}

// Chopping keeps points within 0.5 of the plane; 62 points give none.
TEST(MARKS_CHOP, KeepsPointsOnThePlaneAndRefusesLongPolygons) {
    vec3_t in[MAX_VERTS_ON_POLY] = {{0, 0, 0.4f}, {10, 0, -0.4f}, {10, 10, 5}, {0, 10, 5}}, out[MAX_VERTS_ON_POLY];
    const vec3_t up = {0, 0, 1};
    int n = -1;
    R_ChopPolyBehindPlane(4, in, &n, out, up, 0);
    EXPECT_EQ(n, 4);  // nothing behind: a copy
    EXPECT_EQ(out[1][2], -0.4f);

    in[1][2] = -2;  // now behind: replaced by its crossing toward the front
    R_ChopPolyBehindPlane(4, in, &n, out, up, 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(out[0][2], 0.4f);
    for (int i = 0; i < n; i++) EXPECT_GE(out[i][2], -0.5f);

    vec3_t many[MAX_VERTS_ON_POLY];
    for (int i = 0; i < MAX_VERTS_ON_POLY; i++) {
        const float a = 2 * (float)M_PI * i / MAX_VERTS_ON_POLY;
        VectorSet(many[i], std::cos(a), std::sin(a), std::cos(a));
    }
    R_ChopPolyBehindPlane(62, many, &n, out, up, 0);
    EXPECT_EQ(n, 0);
    R_ChopPolyBehindPlane(61, many, &n, out, up, 0);
    EXPECT_GT(n, 0);
}
