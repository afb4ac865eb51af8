// test_patch.cpp -- curved patches: the facet build (flat, bulging, wrapped,
// degenerate and refused patches, the grid limit), traces and position tests
// against facets from the front and from behind, the point-trace rule and
// its switches, and the debug drawing of the facet last hit.
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "cm_fixture.h"

namespace {

std::vector<mbVec3> FlatPoints(float z = 0) {
    std::vector<mbVec3> pts;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) pts.push_back({32.0f * i, 32.0f * j, z});
    return pts;
}

// Control points along y: z = 0, bulge, 0; flat along x.
std::vector<mbVec3> BulgePoints(float bulge) {
    std::vector<mbVec3> pts;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) pts.push_back({32.0f * i, 32.0f * j, j == 1 ? bulge : 0});
    return pts;
}

// A ring of quarter circles of radius 64 (control points on the square's
// corners), 64 high; columns of the whole ring, or of the first three
// quarters only.
std::vector<mbVec3> RingPoints(int columns) {
    static const float ring[9][2] = {{64, 0}, {64, 64}, {0, 64}, {-64, 64}, {-64, 0}, {-64, -64}, {0, -64}, {64, -64}, {64, 0}};
    std::vector<mbVec3> pts;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < columns; i++) pts.push_back({ring[i][0], ring[i][1], 32.0f * j});
    return pts;
}

patchCollision_t *Generate(int width, int height, const std::vector<mbVec3> &pts) {
    std::vector<float> flat;
    for (const mbVec3 &p : pts) flat.insert(flat.end(), {p.x, p.y, p.z});
    return CM_GeneratePatchCollide(width, height, (const vec3_t *)flat.data());
}

// The plane of a facet's border as a trace sees it: facing out of the facet.
void SeenBorder(const patchCollision_t *pc, const patchFacet_t &f, int border, float out[4]) {
    const float *p = pc->planes[f.borderPlanes[border]].plane;
    float s = f.borderInward[border] ? -1.0f : 1.0f;
    for (int i = 0; i < 4; i++) out[i] = s * p[i];
}

traceResult_t Trace(const vec3_t start, const vec3_t end, const vec3_t mins = nullptr, const vec3_t maxs = nullptr) {
    traceResult_t tr;
    CM_BoxTrace(&tr, start, end, mins, maxs, 0, CONTENTS_SOLID, 0);
    return tr;
}

struct drawnPoly_t {
    int color;
    std::vector<float> points;
};
std::vector<drawnPoly_t> g_drawn;
void DrawPoly(int color, int numPoints, float *points) { g_drawn.push_back({color, std::vector<float>(points, points + 3 * numPoints)}); }

const vec3_t kBoxMins = {-8, -8, -8}, kBoxMaxs = {8, 8, 8};

}  // namespace

// ===========================================================================
// the build
// ===========================================================================

TEST_F(CollisionTest, FlatPatchIsOneFacet) {
    const patchCollision_t *pc = Generate(3, 3, FlatPoints());
    ASSERT_EQ(pc->numFacets, 1);
    const patchFacet_t &f = pc->facets[0];
    const float *surface = pc->planes[f.surfacePlane].plane;
    EXPECT_EQ(surface[2], 1.0f);  // facing up for this point order
    EXPECT_EQ(surface[3], 0.0f);

    // four edges (no bevel is needed on an axial square), then the back plane
    ASSERT_EQ(f.numBorders, 5);
    EXPECT_EQ(f.borderPlanes[4], f.surfacePlane);
    EXPECT_TRUE(f.borderInward[4]);
    std::vector<std::vector<float>> seen;
    for (int b = 0; b < 4; b++) {
        float p[4];
        SeenBorder(pc, f, b, p);
        seen.push_back({p[0], p[1], p[2], p[3]});
        EXPECT_EQ(f.borderNoAdjust[b], 0);
    }
    // the grid's columns run along y after its transposition: top is x = 0
    std::vector<std::vector<float>> want = {{-1, 0, 0, 0}, {0, 1, 0, 64}, {1, 0, 0, 64}, {0, -1, 0, 0}};
    EXPECT_EQ(seen, want);  // top, right, bottom, left, each facing out

    // the grid's bounds widened by one
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(pc->bounds[0][i], -1.0f);
        EXPECT_EQ(pc->bounds[1][i], i == 2 ? 1.0f : 65.0f);
    }
}

TEST_F(CollisionTest, BulgingPatchSubdividesWithinTolerance) {
    // z = 0, 75, 100, 75, 0 along y after subdivision: four flat strips
    const patchCollision_t *pc = Generate(3, 3, BulgePoints(200));
    EXPECT_EQ(pc->numFacets, 4);
    EXPECT_EQ(pc->bounds[1][2], 101.0f);

    // traced from above, the facets lie under the curve and within 16 of it
    MapBuilder mb;
    mb.AddPatch(3, 3, BulgePoints(200));
    ASSERT_FALSE(Load(mb.Build()).raised);
    for (int s = 0; s < 64; s++) {
        float y = s + 0.37f, t = y / 64;  // off the seams between strips
        float curve = 2 * t * (1 - t) * 200;
        vec3_t a = {32, y, 400}, b = {32, y, -100};
        traceResult_t tr = Trace(a, b);
        ASSERT_LT(tr.fraction, 1.0f) << y;
        EXPECT_LT(tr.endpos[2], curve + 0.5f) << y;
        EXPECT_GT(tr.endpos[2], curve - 16) << y;
    }
}

TEST_F(CollisionTest, WrappedPatchTakesItsBordersAcrossTheSeam) {
    // the closed ring: the first cell's border at the seam is the last
    // cell's own plane
    const patchCollision_t *ring = Generate(9, 3, RingPoints(9));
    ASSERT_GE(ring->numFacets, 4);
    const patchFacet_t &first = ring->facets[0], &last = ring->facets[ring->numFacets - 1];
    EXPECT_EQ(first.borderPlanes[0], last.surfacePlane);
    EXPECT_EQ(last.borderPlanes[2], first.surfacePlane);

    // three quarters, open: the same border is an edge plane of its own,
    // upright through the end column
    const patchCollision_t *open = Generate(7, 3, RingPoints(7));
    ASSERT_GE(open->numFacets, 3);
    const patchFacet_t &o = open->facets[0];
    for (int i = 0; i < open->numFacets; i++) EXPECT_NE(o.borderPlanes[0], open->facets[i].surfacePlane);
    float p[4];
    SeenBorder(open, o, 0, p);
    EXPECT_NEAR(p[2], 0, 1e-6);
    EXPECT_NEAR(p[0] * 64 - p[3], 0, 0.01f);  // through (64, 0)
}

TEST_F(CollisionTest, PatchSizesRefused) {
    std::vector<float> pts(3 * 131 * 3, 0.0f);
    const vec3_t *p = (const vec3_t *)pts.data();
    struct Case {
        int w, h;
        const vec3_t *points;
        const char *text;
    } cases[] = {
        {1, 3, p, "CM_GeneratePatchFacets: bad parameters: (1, 3, "},
        {3, 3, nullptr, "CM_GeneratePatchFacets: bad parameters: (3, 3, "},
        {4, 3, p, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
        {3, 6, p, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
        {131, 3, p, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
        {3, 131, p, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
    };
    for (const Case &c : cases) {
        thError_t e = TH_Catch([&] { CM_GeneratePatchCollide(c.w, c.h, c.points); });
        ASSERT_TRUE(e.raised) << c.w << "x" << c.h;
        Com_ClearErrorState();
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_EQ(strncmp(e.text, c.text, strlen(c.text)), 0) << e.text;
    }
}

// Regression: subdividing a long, strongly curved patch used to widen the
// grid past its 129 columns and write beyond it.
TEST_F(CollisionTest, SubdivisionPastTheGridLimitIsRefused) {
    std::vector<mbVec3> pts;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 127; i++) pts.push_back({8.0f * i, 32.0f * j, (i & 1) ? 1000.0f : 0.0f});
    std::vector<float> flat;  // made outside: the error unwinds past the call
    for (const mbVec3 &p : pts) flat.insert(flat.end(), {p.x, p.y, p.z});
    thError_t e = TH_Catch([&] { CM_GeneratePatchCollide(127, 3, (const vec3_t *)flat.data()); });
    ASSERT_TRUE(e.raised);
    Com_ClearErrorState();
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "CM_SubdivideGridColumns: subdivided grid is > MAX_GRID_SIZE");

    // and through the loader the map load fails the same way
    MapBuilder mb;
    mb.AddPatch(127, 3, pts);
    EXPECT_STREQ(Load(mb.Build()).text, "CM_SubdivideGridColumns: subdivided grid is > MAX_GRID_SIZE");
}

// Regression: a build that ran out of planes inside a facet's bevels kept
// the bevels' polygon, so a server cycling such a map shrank its zone.
TEST_F(CollisionTest, PatchOutOfPlanesInItsBevelsLeaksNoZoneMemory) {
    // 31 x 33 jagged control points: more planes than the build has room for
    std::vector<mbVec3> pts;
    unsigned r = 2654435761u;
    for (int j = 0; j < 33; j++)
        for (int i = 0; i < 31; i++) {
            r = r * 1664525u + 1013904223u;
            pts.push_back({32.0f * i, 32.0f * j, 100.0f * (float)((r >> 8) & 0xFFFF) / 65535.0f});
        }
    MapBuilder mb;
    mb.AddPatch(31, 33, pts);
    std::vector<uint8_t> map = mb.Build();

    // the first load also sets the error cvars; each build fills the whole
    // plane table, so a few loads show any leak without a long test
    ASSERT_STREQ(Load(map).text, "MAX_PATCH_PLANES");
    int before = Z_AvailableMemory();
    for (int i = 0; i < 10; i++) ASSERT_STREQ(Load(map).text, "MAX_PATCH_PLANES");
    EXPECT_EQ(Z_AvailableMemory(), before);
}

TEST_F(CollisionTest, CollinearCellsMakeNoFacet) {
    std::vector<mbVec3> pts;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) pts.push_back({32.0f * i + 100.0f * j, 0, 0});
    TH_CaptureBegin();
    const patchCollision_t *pc = Generate(3, 3, pts);
    std::string said = TH_Captured();
    TH_CaptureEnd();
    EXPECT_EQ(pc->numFacets, 0);
    EXPECT_NE(said.find("WARNING: CM_GridPlane unresolvable\n"), std::string::npos);
}

// The plane hashes find again exactly the planes the linear search over the
// table found, both the planes through three points and the bevels: random
// patches (rolling, stepped in whole units so that planes repeat, jittered
// within the tolerances or about them, tilted and jittered so that planes
// through three points match planes of other normals, far from the origin,
// with sliver cells, or rings) get the same planes, numbered the same, and
// the same facets both ways; and all of them stay, byte for byte, as the
// build recorded in the digest made them.
TEST_F(CollisionTest, PlaneHashNumbersPlanesAsTheLinearSearch) {
    std::mt19937 rng(57);
    std::uniform_real_distribution<float> unit(0, 1);
    int repeated = 0, shared = 0;
    std::string world;
    for (int n = 0; n < 240; n++) {
        int kind = n % 8, sizes = kind == 7 ? 8 : 4;
        int width = 3 + 2 * (int)(unit(rng) * sizes), height = 3 + 2 * (int)(unit(rng) * sizes);
        float step = kind == 7 ? 8 + 16 * unit(rng) : 16 + 112 * unit(rng), amplitude = 96 * unit(rng);
        float slopeX = 0.5f * (unit(rng) - 0.5f), slopeY = 0.5f * (unit(rng) - 0.5f);
        float across = kind == 5 ? 0.3f + 2 * unit(rng) : step;  // sliver cells
        float origin = kind == 4 ? 30000 * (unit(rng) - 0.5f) : 0;
        std::vector<mbVec3> pts;
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++) {
                float z = amplitude * sinf(i * 0.9f + n) * cosf(j * 0.7f);
                if (kind == 1 || kind == 4) z = floorf(z / 16) * 16;                  // flat terraces: planes repeat
                if (kind == 2) z = floorf(z / 16) * 16 + 0.004f * unit(rng);          // within the distance tolerance
                if (kind == 6) z = floorf(z / 16) * 16 + 0.25f * (unit(rng) - 0.5f);  // about the point tolerance
                if (kind == 7) z = slopeX * step * i + slopeY * step * j + 0.18f * (unit(rng) - 0.5f);
                mbVec3 p = {origin + step * i, origin + across * j, z + origin * 0.5f};
                if (kind == 3) {  // a ring: the first and last columns meet
                    float a = 6.2831853f * i / (width - 1);
                    p = {step * cosf(a), step * sinf(a), step * j + z * 0.1f};
                    if (i == width - 1) p = {step, 0, step * j + z * 0.1f};
                }
                pts.push_back(p);
            }
        patchCollision_t *built[2];
        for (int exhaustive = 0; exhaustive < 2; exhaustive++) {
            cm_exhaustivePlaneSearch = exhaustive;
            thError_t e = TH_Catch([&] { built[exhaustive] = Generate(width, height, pts); });
            ASSERT_FALSE(e.raised) << e.text;
        }
        cm_exhaustivePlaneSearch = 0;
        const patchCollision_t *a = built[0], *b = built[1];
        ASSERT_EQ(a->numPlanes, b->numPlanes) << n;
        ASSERT_EQ(a->numFacets, b->numFacets) << n;
        EXPECT_EQ(memcmp(a->planes, b->planes, a->numPlanes * sizeof(*a->planes)), 0) << n;
        EXPECT_EQ(memcmp(a->facets, b->facets, a->numFacets * sizeof(*a->facets)), 0) << n;
        EXPECT_EQ(memcmp(a->bounds, b->bounds, sizeof(a->bounds)), 0) << n;
        world.append((const char *)a->planes, a->numPlanes * sizeof(*a->planes));
        world.append((const char *)a->facets, a->numFacets * sizeof(*a->facets));
        world.append((const char *)a->bounds, sizeof(a->bounds));
        // some borders reuse a plane found again, some facets a surface plane
        for (int f = 0; f < a->numFacets; f++) {
            for (int k = 0; k < a->facets[f].numBorders; k++) repeated += a->facets[f].borderInward[k] && k >= 4;
            shared += f > 0 && a->facets[f].surfacePlane < a->facets[f - 1].surfacePlane;
        }
    }
    EXPECT_GT(repeated, 0);
    EXPECT_GT(shared, 0);
    // and all of them as an earlier build made them
    EXPECT_EQ(Com_BlockChecksum(world.data(), (int)world.size()), 0x24e70192u);
    EXPECT_EQ(world.size(), 1406220u);
}

// The patch build's inline unit vectors and cross products give the library
// helpers' results to the bit: random vectors of every scale, the bevels'
// edge-by-axis products, and zeros of both signs, subnormals, overflowing
// squares, infinities and NaNs.
TEST(CollisionMath, InlineVectorMathMatchesTheLibrary) {
    std::mt19937 rng(57);
    std::uniform_real_distribution<float> unit(-1, 1), power(-40, 40);
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-41f, -1e-41f, 3e19f, -3e19f, 1e38f, INFINITY, -INFINITY, NAN};
    auto pick = [&](int k) {
        int n = (int)(sizeof(special) / sizeof(special[0]));
        return k % 3 == 0 ? special[rng() % n] : unit(rng) * exp2f(power(rng));
    };
    auto same = [](const void *a, const void *b, size_t n) { return memcmp(a, b, n) == 0; };
    for (int n = 0; n < 20000; n++) {
        vec3_t a, b;
        for (int k = 0; k < 3; k++) {
            a[k] = pick(n + k + (int)(rng() % 3));
            b[k] = pick(n + k + (int)(rng() % 3));
        }
        if (n % 4 == 0) {  // a unit edge by a signed axis, as the bevels try
            VectorNormalize(a);
            VectorClear(b);
            b[n / 4 % 3] = n / 12 % 2 ? 1.0f : -1.0f;
        }
        vec3_t libUnit, inlUnit, libCross, inlCross;
        VectorCopy(a, libUnit);
        VectorCopy(a, inlUnit);
        vec_t libLength = VectorNormalize(libUnit), inlLength = CM_Normalize(inlUnit);
        ASSERT_TRUE(same(libUnit, inlUnit, sizeof(vec3_t)) && same(&libLength, &inlLength, sizeof(vec_t))) << n;
        CrossProduct(a, b, libCross);
        libLength = VectorNormalize(libCross);
        inlLength = CM_UnitCross(a, b, inlCross);
        ASSERT_TRUE(same(libCross, inlCross, sizeof(vec3_t)) && same(&libLength, &inlLength, sizeof(vec_t))) << n;
    }
}

// ===========================================================================
// traces
// ===========================================================================

class PatchTraceTest : public CollisionTest {
   protected:
    void SetUp() override {
        CollisionTest::SetUp();
        MapBuilder mb;
        int shader = mb.AddShader("textures/curvy/patch", 0x80, CONTENTS_SOLID);
        mb.AddPatch(3, 3, FlatPoints(), shader);  // z = 0 over 0..64, facing up
        ASSERT_FALSE(Load(mb.Build()).raised);
    }
};

TEST_F(PatchTraceTest, BoxesStopInFrontAndPassFromBehind) {
    int patchTraces = c_patch_traces;
    vec3_t above = {32, 32, 100}, below = {32, 32, -100};
    traceResult_t tr = Trace(above, below, kBoxMins, kBoxMaxs);
    EXPECT_EQ(c_patch_traces, patchTraces + 1);
    EXPECT_NEAR(tr.endpos[2], 8.125f, 0.001f);
    EXPECT_EQ(tr.plane.normal[2], 1.0f);
    EXPECT_EQ(tr.plane.dist, 8.0f);  // the plane moved out by the box
    EXPECT_EQ(tr.surfaceFlags, 0x80);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);

    tr = Trace(below, above, kBoxMins, kBoxMaxs);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(tr.surfaceFlags, 16);

    // the edges reach out by the box's half size
    struct Case {
        float x;
        bool hit;
    } edges[] = {{70, true}, {-6, true}, {73, false}, {-9, false}};
    for (const Case &c : edges) {
        vec3_t a = {c.x, 32, 100}, b = {c.x, 32, -100};
        EXPECT_EQ(Trace(a, b, kBoxMins, kBoxMaxs).fraction < 1, c.hit) << c.x;
    }
}

TEST_F(PatchTraceTest, PointTracesFollowPlayerCurveClip) {
    vec3_t above = {32, 32, 100}, below = {32, 32, -100};
    traceResult_t tr = Trace(above, below);
    EXPECT_NEAR(tr.endpos[2], 0.125f, 0.001f);
    EXPECT_EQ(tr.plane.dist, 0.0f);
    EXPECT_EQ(tr.surfaceFlags, 0x80);
    EXPECT_EQ(Trace(below, above).fraction, 1.0f);  // from behind

    Cvar_Set2("cm_playerCurveClip", "0", qtrue);
    EXPECT_EQ(Trace(above, below).fraction, 1.0f);                      // points pass
    EXPECT_LT(Trace(above, below, kBoxMins, kBoxMaxs).fraction, 1.0f);  // boxes do not

    Cvar_Set2("cm_playerCurveClip", "1", qtrue);
    Cvar_Set2("cm_noCurves", "1", qtrue);
    EXPECT_EQ(Trace(above, below).fraction, 1.0f);
    EXPECT_EQ(Trace(above, below, kBoxMins, kBoxMaxs).fraction, 1.0f);
    vec3_t on = {32, 32, 0};
    EXPECT_FALSE(Trace(on, on, kBoxMins, kBoxMaxs).startsolid);
    Cvar_Set2("cm_noCurves", "0", qtrue);
}

TEST_F(PatchTraceTest, PositionTests) {
    struct Case {
        const char *what;
        vec3_t p;
        const float *mins, *maxs;
        bool solid;
    } cases[] = {
        {"a point on the facet", {32, 32, 0}, nullptr, nullptr, false},
        {"a zero box on the facet", {32, 32, 0}, vec3_origin, vec3_origin, false},
        {"a box across the facet", {32, 32, 0}, kBoxMins, kBoxMaxs, true},
        {"a box just under it", {32, 32, -7.9f}, kBoxMins, kBoxMaxs, true},
        {"a box above it", {32, 32, 8.2f}, kBoxMins, kBoxMaxs, false},
        {"a box beside it", {75, 32, 0}, kBoxMins, kBoxMaxs, false},
    };
    for (const Case &c : cases) {
        traceResult_t tr = Trace(c.p, c.p, c.mins, c.maxs);
        EXPECT_EQ((bool)tr.startsolid, c.solid) << c.what;
        EXPECT_EQ((bool)tr.allsolid, c.solid) << c.what;
        if (c.solid) {
            EXPECT_EQ(tr.contents, CONTENTS_SOLID) << c.what;
        }
    }
}

// ===========================================================================
// debug drawing
// ===========================================================================

TEST_F(PatchTraceTest, DebugDrawingShowsTheFacetLastHit) {
    g_drawn.clear();
    Cvar_Set("r_debugSurface", "1");
    CM_DrawDebugSurface(DrawPoly);
    EXPECT_TRUE(g_drawn.empty());  // nothing hit yet: not even the block

    vec3_t above = {32, 32, 100}, below = {32, 32, -100};
    Trace(above, below, kBoxMins, kBoxMaxs);
    ASSERT_NE(debugPatchCollide, nullptr);
    CM_DrawDebugSurface(DrawPoly);

    // one polygon per border and one for the surface, in the colour of the
    // facet hit, then the block's two triangles
    ASSERT_EQ(g_drawn.size(), 5u + 1 + 2);
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(g_drawn[i].color, 4) << i;
    EXPECT_EQ(g_drawn[6].color, 2);
    EXPECT_EQ(g_drawn[7].color, 2);
    EXPECT_EQ(g_drawn[6].points.size(), 9u);

    // the surface's polygon: pushed up by the debug size (2) and the debug
    // box's half height (28), cut by the borders pushed out by 2 + 15
    const std::vector<float> &top = g_drawn[5].points;
    ASSERT_EQ(top.size(), 12u);
    for (size_t k = 0; k < 4; k++) {
        EXPECT_NEAR(top[3 * k + 2], 30, 0.01f);
        EXPECT_NEAR(std::fabs(top[3 * k] - 32), 49, 0.01f);
        EXPECT_NEAR(std::fabs(top[3 * k + 1] - 32), 49, 0.01f);
    }

    // the debug pointers go at the next load
    g_drawn.clear();
    CM_ClearMap();
    CM_DrawDebugSurface(DrawPoly);
    EXPECT_TRUE(g_drawn.empty());
}

TEST_F(PatchTraceTest, DebugDrawingHandsOtherValuesToTheBots) {
    vec3_t above = {32, 32, 100}, below = {32, 32, -100};
    Trace(above, below, kBoxMins, kBoxMaxs);
    g_drawn.clear();
    Cvar_Set("r_debugSurface", "2");
    CM_DrawDebugSurface(DrawPoly);
    EXPECT_TRUE(g_drawn.empty());  // nothing of its own; the bot library has nothing yet
    Cvar_Set("r_debugSurface", "0");
}
