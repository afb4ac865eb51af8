// Curved-surface grids and their crack stitching: control grids subdivided
// by the library in process, and stitching over builder maps and over
// grids made by hand in the world being loaded.
#include <cmath>

#include "renderergl1/world_fixture.h"

static std::vector<bspDrawVert_t> GC_Controls(int width, int height, const std::function<mbVec3(int i, int j)> &at) {
    std::vector<bspDrawVert_t> points((size_t)width * height);
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++) {
            bspDrawVert_t &v = points[(size_t)j * width + i];
            v = bspDrawVert_t{};
            const mbVec3 p = at(i, j);
            v.xyz[0] = p.x, v.xyz[1] = p.y, v.xyz[2] = p.z;
            memset(v.color, 255, 4);
        }
    return points;
}

class GL1CurveTest : public GL1WorldTest {
   protected:
    std::vector<gridSurface_t *> grids;  // zone grids to free
    std::vector<worldSurface_t> surfaces;
    void TearDown() override {
        for (gridSurface_t *g : grids) R_FreeSurfaceGridMesh(g);
        memset(&s_worldData, 0, sizeof(s_worldData));
        GL1WorldTest::TearDown();
    }
    gridSurface_t *Subdivide(int width, int height, const std::function<mbVec3(int, int)> &at) {
        std::vector<bspDrawVert_t> points = GC_Controls(width, height, at);
        grids.push_back(R_SubdividePatchToGrid(width, height, points.data()));
        return grids.back();
    }
    // A grid exactly as given (rows of points), its errors 0.5.
    gridSurface_t *Grid(int width, int height, const std::function<mbVec3(int, int)> &at) {
        static gridWork_t ctrl;
        float errors[2][MAX_GRID_SIZE];
        for (int k = 0; k < MAX_GRID_SIZE; k++) errors[0][k] = errors[1][k] = 0.5f;
        std::vector<bspDrawVert_t> points = GC_Controls(width, height, at);
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++) ctrl[j][i] = points[(size_t)j * width + i];
        gridSurface_t *grid = R_CreateSurfaceGridMesh(width, height, ctrl, errors[0], errors[1]);
        VectorClear(grid->lodOrigin);  // one group
        grid->lodRadius = 1;
        return grid;
    }
    // The grids as the world being loaded; they are stitched and freed there.
    std::string Stitch(std::vector<gridSurface_t *> list) {
        surfaces.assign(list.size(), worldSurface_t{});
        for (size_t i = 0; i < list.size(); i++) surfaces[i].data = (int *)list[i];
        s_worldData.surfaces = surfaces.data();
        s_worldData.numsurfaces = (int)surfaces.size();
        std::string out = TH_Printed([] { R_StitchAllPatches(); });
        grids.clear();
        for (worldSurface_t &s : surfaces) grids.push_back((gridSurface_t *)s.data);
        return out;
    }
    static const float *Vert(const gridSurface_t *g, int i, int j) { return R_GridVerts(g)[j * g->width + i].xyz; }
};

TEST_F(GL1CurveTest, FlatPatchKeepsItsCorners) {
    gridSurface_t *g = Subdivide(3, 3, [](int i, int j) { return mbVec3{32.0f * i, 32.0f * j, 0}; });
    ASSERT_EQ(g->width, 2);
    ASSERT_EQ(g->height, 2);
    EXPECT_EQ(Vert(g, 1, 0)[0], 64.0f);
    EXPECT_EQ(Vert(g, 0, 1)[1], 64.0f);
    EXPECT_EQ(Vert(g, 1, 1)[0], 64.0f);
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(std::fabs(R_GridVerts(g)[k].normal[2]), 1.0f);
    EXPECT_EQ(g->surfaceType, SURFTYPE_GRID);
    EXPECT_FLOAT_EQ(g->cullRadius, std::sqrt(2.0f) * 32);
    EXPECT_EQ(g->lodRadius, g->cullRadius);
}

// A span bulging 3 units stays whole with error 1/3; one bulging 8 units is
// split until every span bulges at most 4; a huge one stops at 65 columns.
TEST_F(GL1CurveTest, SubdivisionFollowsTheTolerance) {
    const float saved = r_subdivisions->value;
    r_subdivisions->value = 4;
    struct row_t {
        float bulge;  // of the curve; the control point lies twice as far out
        float length;
        int width;
    } rows[] = {{3, 64, 3}, {8, 64, 5}, {16384, 65536, 65}};
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.bulge);
        gridSurface_t *g =
            Subdivide(3, 3, [&](int i, int j) { return mbVec3{row.length / 2 * i, 32.0f * j, i == 1 ? 2 * row.bulge : 0}; });
        EXPECT_EQ(g->width, row.width);
        EXPECT_EQ(g->height, 2);
        if (row.width == 3) {
            EXPECT_FLOAT_EQ(g->widthLodError[1], 1.0f / 3);
        }
        if (row.width == 5) {
            EXPECT_FLOAT_EQ(g->widthLodError[2], 1.0f / 8);  // the split span's
            EXPECT_GE(g->widthLodError[1], 1.0f / 4);
            EXPECT_GE(g->widthLodError[3], 1.0f / 4);
            EXPECT_FLOAT_EQ(Vert(g, 2, 0)[2], 8.0f);  // the middle on the curve
        }
    }
    r_subdivisions->value = saved;
}

// A tall patch comes out with its rows along the longer side, its normals
// on the face the control grid's own normals are on.
TEST_F(GL1CurveTest, TallPatchIsTransposedWithItsFaceKept) {
    auto at = [](int i, int j) { return mbVec3{32.0f * i, 16.0f * j, (j & 1) ? 6.0f : 0.0f}; };
    static gridWork_t ctrl;
    std::vector<bspDrawVert_t> points = GC_Controls(3, 9, at);
    for (int j = 0; j < 9; j++)
        for (int i = 0; i < 3; i++) ctrl[j][i] = points[(size_t)j * 3 + i];
    MakeMeshNormals(3, 9, ctrl);
    const float face = ctrl[0][0].normal[2];
    ASSERT_NE(face, 0.0f);

    gridSurface_t *g = Subdivide(3, 9, at);
    EXPECT_EQ(g->width, 9);
    EXPECT_EQ(g->height, 2);
    for (int k = 0; k < g->width * g->height; k++) EXPECT_GT(R_GridVerts(g)[k].normal[2] * face, 0) << k;
}

// A cylinder around z: its first and last columns meet, its normals run on
// across the seam.
TEST_F(GL1CurveTest, CylinderNormalsAreContinuousAcrossTheSeam) {
    auto at = [](int i, int j) {
        // quarter arcs: corners on the circle at even columns, the square's
        // corners at odd ones
        static const float xy[9][2] = {{64, 0}, {64, 64}, {0, 64}, {-64, 64}, {-64, 0}, {-64, -64}, {0, -64}, {64, -64}, {64, 0.5f}};
        return mbVec3{xy[i][0], xy[i][1], 32.0f * j};
    };
    gridSurface_t *g = Subdivide(9, 3, at);
    const bspDrawVert_t &first = R_GridVerts(g)[0], &last = R_GridVerts(g)[g->width - 1];
    EXPECT_GT(DotProduct(first.normal, last.normal), 0.999f);
    EXPECT_NEAR(first.normal[2], 0, 1e-4);
    EXPECT_NEAR(std::fabs(first.normal[0]), 1, 1e-3);
}

TEST_F(GL1CurveTest, InsertionLimitsAndLevelOfDetailSphere) {
    gridSurface_t *wide = Grid(65, 2, [](int i, int j) { return mbVec3{(float)i, 10.0f * j, 0}; });
    grids.push_back(wide);
    const vec3_t point = {0.5f, 0, 0};
    EXPECT_EQ(R_GridInsertColumn(wide, 1, 0, point, 1), nullptr);
    EXPECT_EQ(wide->width, 65);

    gridSurface_t *g = Grid(3, 2, [](int i, int j) { return mbVec3{32.0f * i, 32.0f * j, 0}; });
    VectorSet(g->lodOrigin, 1, 2, 3);
    g->lodRadius = 7;
    const vec3_t far = {16, 100, 0};
    g = R_GridInsertRow(g, 1, 1, far, 0.25f);
    grids.push_back(g);
    ASSERT_EQ(g->height, 3);
    EXPECT_EQ(g->lodOrigin[1], 2.0f);
    EXPECT_EQ(g->lodRadius, 7.0f);
    EXPECT_EQ(g->cullBounds[1][1], 100.0f);
    EXPECT_EQ(g->heightLodError[1], 0.25f);
    EXPECT_EQ(Vert(g, 1, 1)[1], 100.0f);
    EXPECT_EQ(Vert(g, 0, 1)[1], 16.0f);  // the rest of the row halfway
}

// A 3 x 3 patch over x 0 .. 64 and y0 .. y0 + 64 whose middle column rises
// away from its straight edge at y = 0, so that its far row's curve bulges
// farBulge units.
static std::vector<mbVec3> GC_PatchPoints(float y0, float farBulge) {
    std::vector<mbVec3> pts;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) {
            const float y = y0 + 32.0f * j;
            pts.push_back({32.0f * i, y, i == 1 ? 2 * farBulge * std::fabs(y) / 64 : 0.0f});
        }
    return pts;
}

// Two patches of one group along y = 0: one subdivided into 5 columns, the
// other into 3, as a real map.
static MapBuilder GC_StitchMap(bool sameGroup) {
    MapBuilder mb;
    const int wall = mb.AddShader("textures/w/wall", 0, 1);
    // a: y -64 .. 0, its far row bulging 8 (split), its edge at y = 0 straight
    const int a = mb.AddPatch(3, 3, GC_PatchPoints(-64, 8), wall);
    // b: y 0 .. 64, its far row bulging 3 (kept), its edge straight
    const int b = mb.AddPatch(3, 3, GC_PatchPoints(0, 3), wall);
    mb.SetPatchGroup(a, {0, -64, 0}, {64, 64, 16});
    mbVec3 hi = {64, 64, 16};
    if (!sameGroup) hi.x = std::nextafter(64.0f, 100.0f);
    mb.SetPatchGroup(b, {0, -64, 0}, hi);
    mb.AddBox({-128, -128, -128}, {128, 128, -64});
    return mb;
}

TEST_F(GL1CurveTest, StitchingClosesCracksOfOneGroupAndSharesErrors) {
    for (bool sameGroup : {true, false}) {
        SCOPED_TRACE(sameGroup);
        Start();
        MapBuilder mb = GC_StitchMap(sameGroup);
        thError_t e = Load(mb.Build());
        ASSERT_FALSE(e.raised) << e.text;
        const gridSurface_t *a = (const gridSurface_t *)Surface(mb.SurfaceNum(0)).data;
        const gridSurface_t *b = (const gridSurface_t *)Surface(mb.SurfaceNum(1)).data;
        ASSERT_EQ(a->width, 5);
        EXPECT_NE(printed.find(sameGroup ? "stitched 2 LoD cracks\n" : "stitched 0 LoD cracks\n"), std::string::npos) << printed;
        if (!sameGroup) {
            EXPECT_EQ(b->width, 3);
            continue;
        }
        ASSERT_EQ(b->width, 5);
        // b's edge row is a's, vertex for vertex, and the errors agree
        const int aEdge = Vert(a, 0, 0)[1] == 0 ? 0 : a->height - 1, bEdge = Vert(b, 0, 0)[1] == 0 ? 0 : b->height - 1;
        for (int k = 0; k < 5; k++) {
            EXPECT_FLOAT_EQ(Vert(a, k, aEdge)[0], Vert(b, k, bEdge)[0]) << k;
            EXPECT_FLOAT_EQ(Vert(b, k, bEdge)[1], 0) << k;
        }
        for (int k = 1; k < 4; k++) EXPECT_EQ(a->widthLodError[k], b->widthLodError[k]) << k;
        EXPECT_EQ(a->lodFixed, 2);
        EXPECT_EQ(b->lodFixed, 2);
    }
}

// A model row whose inner vertexes touch each other is never used.
TEST_F(GL1CurveTest, RowsThatTouchThemselvesAreNoModel) {
    for (float third : {48.0f, 16.05f}) {
        SCOPED_TRACE(third);
        const float xs[5] = {0, 16, 32, third, 64};
        gridSurface_t *a = Grid(5, 2, [&](int i, int j) { return mbVec3{xs[i], -64.0f * (1 - j), 0}; });
        gridSurface_t *b = Grid(3, 2, [](int i, int j) { return mbVec3{32.0f * i, 64.0f * j, 0}; });
        const std::string out = Stitch({a, b});
        const gridSurface_t *b2 = grids[1];
        EXPECT_EQ(b2->width, third == 48 ? 5 : 3);
        EXPECT_NE(out.find(third == 48 ? "stitched 2 LoD cracks\n" : "stitched 0 LoD cracks\n"), std::string::npos) << out;
        for (gridSurface_t *g : grids) R_FreeSurfaceGridMesh(g);
        grids.clear();
    }
}

// A 65-column grid takes a row but no column.
TEST_F(GL1CurveTest, FullWidthGridStillTakesRows) {
    gridSurface_t *wide = Grid(65, 2, [](int i, int j) { return mbVec3{(float)i, 64.0f * j, 0}; });
    gridSurface_t *small = Grid(3, 3, [](int i, int j) { return mbVec3{0.5f * i, 32.0f * j, 0}; });
    const std::string out = Stitch({small, wide});
    EXPECT_NE(out.find("stitched 1 LoD cracks\n"), std::string::npos) << out;
    const gridSurface_t *w = grids[1];
    EXPECT_EQ(w->width, 65);
    ASSERT_EQ(w->height, 3);
    EXPECT_EQ(Vert(w, 0, 1)[1], 32.0f);
}

// A patch is stitched against itself too: its first row (5 vertexes) lies
// along its first column (3), which takes the two it lacks.
TEST_F(GL1CurveTest, PatchIsStitchedAgainstItself) {
    const float rowX[5] = {0, 16, 32, 48, 64};
    const float colX[3] = {0, 32, 64};
    gridSurface_t *g = Grid(5, 3, [&](int i, int j) {
        if (j == 0) return mbVec3{rowX[i], 0, 0};
        if (i == 0) return mbVec3{colX[j], 0, 0};
        return mbVec3{rowX[i], 0, 40.0f + 10 * j};
    });
    const std::string out = Stitch({g});
    EXPECT_NE(out.find("stitched 2 LoD cracks\n"), std::string::npos) << out;
    const gridSurface_t *s = grids[0];
    ASSERT_EQ(s->height, 5);
    for (int j = 0; j < 5; j++) EXPECT_EQ(Vert(s, 0, j)[0], rowX[j]) << j;
}
