// Curved-surface grids of the GLSL library: the subdivision of control
// points, normals across a seam, and stitching of patches of one
// level-of-detail group on a loaded map.
#include <cmath>
#include <functional>

#include "renderergl2/world_fixture.h"

namespace {

class GL2CurveTest : public GL2WorldTest {
   protected:
    surfaceGeometry_t grid{};
    void TearDown() override {
        if (grid.verts) {
            ri.Free(grid.verts);
            ri.Free(grid.indexes);
            ri.Free(grid.widthLodError);
            ri.Free(grid.heightLodError);
        }
        GL2WorldTest::TearDown();
    }
    // A width x height patch whose point (column i, row j) is at(i, j).
    void Build(int width, int height, const std::function<mbVec3(int, int)> &at) {
        std::vector<surfaceVertex_t> points(width * height);
        for (int j = 0; j < height; j++) {
            for (int i = 0; i < width; i++) {
                surfaceVertex_t &v = points[j * width + i];
                v = surfaceVertex_t{};
                const mbVec3 p = at(i, j);
                VectorSet(v.xyz, p.x, p.y, p.z);
                v.st[0] = (float)i, v.st[1] = (float)j;
                v.color[0] = v.color[3] = 65535;
            }
        }
        R_SubdividePatchToGrid(&grid, width, height, points.data());
    }
};

// A 3 x 3 patch over x 0 .. 64, y 0 .. 64 whose middle column rises by b.
std::function<mbVec3(int, int)> Bulge(float b) {
    return [b](int i, int j) { return mbVec3{32.0f * i, 32.0f * j, i == 1 ? b : 0.0f}; };
}

TEST_F(GL2CurveTest, FlatPatchEndsTwoByTwo) {
    Build(3, 3, Bulge(0));
    EXPECT_EQ(grid.surfaceType, SURFTYPE_GRID);
    ASSERT_EQ(grid.width, 2);
    ASSERT_EQ(grid.height, 2);
    EXPECT_EQ(grid.numVerts, 4);
    EXPECT_EQ(grid.numIndexes, 6);
    EXPECT_EQ(grid.verts[3].xyz[0], 64.0f);
    EXPECT_EQ(grid.verts[3].xyz[1], 64.0f);
    EXPECT_EQ(grid.verts[0].normal[2], 32767);  // up
    EXPECT_EQ(grid.cullBounds[1][0], 64.0f);
    EXPECT_FLOAT_EQ(grid.cullRadius, std::sqrt(2.0f) * 32);
}

// r_subdivisions 4: a midpoint 10 units off its chord gets two columns, one
// 3 units off none (its error 1/3).
TEST_F(GL2CurveTest, SegmentsSubdivideByTheirError) {
    Build(3, 3, Bulge(20));
    ASSERT_EQ(grid.width, 5);
    EXPECT_EQ(grid.height, 2);
    EXPECT_FLOAT_EQ(grid.widthLodError[2], 0.1f);
    EXPECT_FLOAT_EQ(grid.verts[2].xyz[2], 10.0f);  // the new middle on the curve
    EXPECT_FLOAT_EQ(grid.verts[1].xyz[2], 7.5f);   // and a quarter along
    ri.Free(grid.verts), ri.Free(grid.indexes), ri.Free(grid.widthLodError), ri.Free(grid.heightLodError);

    Build(3, 3, Bulge(6));
    ASSERT_EQ(grid.width, 3);
    EXPECT_FLOAT_EQ(grid.widthLodError[1], 1.0f / 3);
    EXPECT_FLOAT_EQ(grid.verts[1].xyz[2], 3.0f);
}

// Segments that need three halvings each: once the width is above 63, the
// first segment that is not flat enough stops the subdivision with its
// error 1 / maxLen (about 10.72 here).
TEST_F(GL2CurveTest, SubdivisionStopsAtSixtyFiveColumns) {
    Build(17, 3, [](int i, int j) { return mbVec3{500.0f * i, 32.0f * j, (i & 1) ? 400.0f : 0.0f}; });
    EXPECT_EQ(grid.width, 65);
    EXPECT_EQ(grid.height, 2);
    EXPECT_NEAR(grid.widthLodError[1], 1 / 10.71866f, 1e-5f);
}

// A grid higher than wide is turned so that its rows are the longer runs;
// the row errors become the column errors, reversed.
TEST_F(GL2CurveTest, HighGridIsTransposed) {
    Build(3, 9, [](int i, int j) { return mbVec3{32.0f * i, 16.0f * j, (j & 1) ? 2.0f : 0.0f}; });
    ASSERT_EQ(grid.width, 9);
    ASSERT_EQ(grid.height, 2);
    for (int i = 1; i < 8; i += 2) EXPECT_FLOAT_EQ(grid.widthLodError[i], 1.0f) << i;
    EXPECT_EQ(grid.verts[0].xyz[1], 128.0f);  // rows reversed
}

// Of the flat columns 1 and 3 of a 5-wide patch, column 1 goes, column 2
// takes its place unexamined, and old column 3 goes next: 3 columns stay.
TEST_F(GL2CurveTest, FlatColumnRemovalSkipsTheColumnMovedIn) {
    Build(5, 3, [](int i, int j) { return mbVec3{16.0f * i, 32.0f * j, 0}; });
    ASSERT_EQ(grid.width, 3);
    EXPECT_EQ(grid.height, 2);
    EXPECT_EQ(grid.verts[1].xyz[0], 32.0f);
}

// A cylinder whose first and last columns meet: the normals at the seam see
// both sides.
TEST_F(GL2CurveTest, WrappingGridComputesNormalsAcrossTheSeam) {
    static const float ring[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    Build(9, 3, [](int i, int j) { return mbVec3{64 * ring[i][0], 64 * ring[i][1], 32.0f * j}; });
    ASSERT_GE(grid.width, 9);
    vec3_t first, last;
    R_VaoUnpackNormal(first, grid.verts[0].normal);
    R_VaoUnpackNormal(last, grid.verts[grid.width - 1].normal);
    EXPECT_GT(std::fabs(first[0]), 0.99f);
    EXPECT_LT(std::fabs(first[1]), 0.001f);
    EXPECT_LT(std::fabs(first[2]), 0.001f);
    EXPECT_NEAR(first[0], last[0], 0.001f);
    EXPECT_NEAR(first[1], last[1], 0.001f);
}

// Two patches of one group share the edge y = 0 along which the first has 5
// points and the second 3 (at the first's 1st, 3rd and 5th): stitching puts
// the 2 missing ones into the second, and their edge errors agree.
TEST_F(GL2WorldTest, StitchingClosesTheCracksOfAGroup) {
    MapBuilder mb = GW_StitchMap();
    const int pa = 0, pb = 1;
    thError_t e = Load(mb.Build());
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_TRUE(Printed("stitched 2 LoD cracks\n")) << printed;
    const surfaceGeometry_t *ga = Geometry(mb.SurfaceNum(pa)), *gb = Geometry(mb.SurfaceNum(pb));
    ASSERT_EQ(ga->width, 5);
    ASSERT_EQ(gb->width, 5);
    const surfaceVertex_t *edgeA = &ga->verts[(ga->height - 1) * ga->width];
    for (int k = 0; k < 5; k++) {
        for (int c = 0; c < 3; c++) EXPECT_NEAR(gb->verts[k].xyz[c], edgeA[k].xyz[c], 0.1f) << k;
        EXPECT_EQ(gb->widthLodError[k], ga->widthLodError[k]) << k;
    }
}

}  // namespace
