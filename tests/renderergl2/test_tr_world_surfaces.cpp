// World surfaces and their vertexes in the GLSL library: face limits and
// bad triangles, the lightmap index each kind asks for, patches that are
// refused or skipped, vertex colours with and without HDR colours.
#include <cmath>

#include "renderergl2/world_fixture.h"

namespace {

// A map of one room (for a tree) and the surfaces a test adds.
MapBuilder GW2_Room(void) {
    MapBuilder mb;
    mb.AddShader("textures/w/wall", 0, 1);
    mb.AddShader("textures/w/nodraw", 0x80, 0);
    mb.AddBox({-256, -256, -256}, {256, 256, -192}, 1);
    return mb;
}

// A planar face of the given points (a fan) or indexes.
mbSurface GW2_Face(int points, const std::vector<int> &indexes = {}) {
    mbSurface s;
    s.shader = 1;
    for (int i = 0; i < points; i++) {
        const float a = 2 * (float)M_PI * i / points;
        s.verts.push_back(GW_Vert(64 * std::cos(a), 64 * std::sin(a), 0));
    }
    s.indexes = indexes;
    if (indexes.empty())
        for (int i = 1; i + 1 < points; i++) s.indexes.insert(s.indexes.end(), {0, i, i + 1});
    s.lightmapVecs[2] = {0, 0, 1};
    return s;
}

TEST_F(GL2WorldTest, FaceOfSixtyFiveVertexesKeepsSixtyFour) {
    MapBuilder mb = GW2_Room();
    const int face = mb.AddSurface(GW2_Face(65, {0, 1, 2, 0, 2, 63}));
    ASSERT_FALSE(Load(mb.Build()).raised);
    EXPECT_TRUE(Printed("WARNING: MAX_FACE_POINTS exceeded: 65\n")) << printed;
    const int n = mb.RenderSurfaceNum(face);
    EXPECT_EQ(Geometry(n)->numVerts, 64);
    EXPECT_EQ(Surface(n).shader, tr.defaultShader);

    // an index of the 65th point is past the 64 kept
    mb = GW2_Room();
    mb.AddSurface(GW2_Face(65, {0, 1, 64}));
    Start();
    thError_t e = Load(mb.Build());
    EXPECT_STREQ(e.text, "Bad index in face surface");
    EXPECT_EQ(tr.world, nullptr);
}

TEST_F(GL2WorldTest, TrianglesWithRepeatedIndexesAreDropped) {
    MapBuilder mb = GW2_Room();
    const int face = mb.AddSurface(GW2_Face(3, {0, 1, 1, 0, 1, 2, 2}));  // the last index is left over
    mbSurface soup = GW2_Face(3, {0, 0, 1, 0, 1, 2});
    soup.type = 3;
    const int trisurf = mb.AddSurface(soup);
    ASSERT_FALSE(Load(mb.Build()).raised);
    EXPECT_TRUE(Printed("Face has bad triangles, originally shader textures/w/wall 2 tris 3 verts, now 1 tris\n")) << printed;
    EXPECT_TRUE(Printed("Trisurf has bad triangles, originally shader textures/w/wall 2 tris 3 verts, now 1 tris\n")) << printed;
    for (int s : {face, trisurf}) {
        const surfaceGeometry_t *geo = Geometry(mb.RenderSurfaceNum(s));
        ASSERT_EQ(geo->numIndexes, 3);
        EXPECT_EQ(geo->indexes[0], 0u);
        EXPECT_EQ(geo->indexes[2], 2u);
    }
}

// The lightmap index each surface kind asks for under r_fullbright and
// r_vertexLight.
TEST_F(GL2WorldTest, LightmapIndexBySettings) {
    const struct {
        const char *fullbright, *vertexLight;
        int face, patch, soup;
    } cases[] = {
        {"0", "0", 0, LIGHTMAP_NONE, LIGHTMAP_VERTEX},
        {"0", "1", LIGHTMAP_VERTEX, LIGHTMAP_VERTEX, LIGHTMAP_VERTEX},
        {"1", "0", LIGHTMAP_WHITE, LIGHTMAP_WHITE, LIGHTMAP_WHITE},
    };
    for (const auto &c : cases) {
        Set("r_fullbright", c.fullbright);
        Set("r_vertexLight", c.vertexLight);
        Start();
        MapBuilder mb = GW_RenderMap();
        ASSERT_FALSE(Load(mb.Build()).raised);
        EXPECT_EQ(Surface(mb.RenderSurfaceNum(0)).shader->lightmapIndex, c.face) << c.fullbright << c.vertexLight;
        EXPECT_EQ(Surface(mb.SurfaceNum(0)).shader->lightmapIndex, c.patch) << c.fullbright << c.vertexLight;
        EXPECT_EQ(Surface(mb.RenderSurfaceNum(6)).shader->lightmapIndex, c.soup) << c.fullbright << c.vertexLight;
    }
    Set("r_fullbright", "0");
    Set("r_vertexLight", "0");
}

TEST_F(GL2WorldTest, PatchSizes) {
    // wider than 32 is refused; a nodraw patch is skipped but counted
    MapBuilder mb = GW2_Room();
    mb.AddPatch(33, 3, GW_PatchPoints(0, 0, 8, 33, 3), 1);
    thError_t e = Load(mb.Build());
    EXPECT_STREQ(e.text, "ParseMesh: bad size");

    mb = GW2_Room();
    const int nodraw = mb.AddPatch(3, 3, GW_PatchPoints(0, 0, 8), 2);
    Start();
    ASSERT_FALSE(Load(mb.Build()).raised);
    EXPECT_EQ(Surface(mb.SurfaceNum(nodraw)).data, &skipData);
    EXPECT_EQ(Surface(mb.SurfaceNum(nodraw)).cullinfo.type, 0);
    EXPECT_TRUE(Printed("...loaded 0 faces, 1 meshes, 0 trisurfs, 0 flares\n")) << printed;
}

// r_hdr: colours from "vertlight.raw", one float triple per map vertex, or
// from the bytes raised to 0.499 first; without r_hdr, shifted and brought
// back under 1 by the largest channel.
TEST_F(GL2WorldTest, VertexColours) {
    auto colourMap = [](void) {
        MapBuilder mb = GW2_Room();
        mbSurface s = GW2_Face(3);
        s.verts[0].color[0] = 255, s.verts[0].color[1] = 128, s.verts[0].color[2] = 0;
        s.verts[1].color[0] = 0, s.verts[1].color[1] = 0, s.verts[1].color[2] = 0;
        mb.AddSurface(s);
        return mb;
    };
    // the map shifts one bit more than the display
    Set("r_hdr", "0");
    Set("r_mapOverBrightBits", "2");
    Start();
    ASSERT_EQ(tr.overbrightBits, 1);
    MapBuilder mb = colourMap();
    ASSERT_FALSE(Load(mb.Build()).raised);
    const surfaceGeometry_t *geo = Geometry(mb.RenderSurfaceNum(0));
    EXPECT_EQ(geo->verts[0].color[0], 65535);
    EXPECT_NEAR(geo->verts[0].color[1], 32896, 1);  // 0.502
    EXPECT_EQ(geo->verts[0].color[2], 0);
    EXPECT_EQ(geo->verts[0].color[3], 65535);

    // r_hdr without the file: each byte raised to 0.499 first (no shift)
    Set("r_hdr", "1");
    Set("r_mapOverBrightBits", "1");
    Start();
    ASSERT_FALSE(Load(mb.Build()).raised);
    geo = Geometry(mb.RenderSurfaceNum(0));
    EXPECT_NEAR(geo->verts[1].color[0], 0.499f / 255 * 65535, 1);
    EXPECT_EQ(geo->verts[0].color[0], 65535);

    // with the file: its floats, vertex by vertex in map order
    const mbLump verts = MB_GetLump(mb.Build(), BSPLUMP_DRAWVERTS);
    const int numVerts = verts.length / 44;
    std::vector<float> raw(3 * numVerts, 0.0f);
    const int first = MB_ReadInt(mb.Build(), MB_GetLump(mb.Build(), BSPLUMP_SURFACES).offset + 104 * mb.RenderSurfaceNum(0) + 12);
    raw[3 * (first + 1) + 0] = 0.25f * 255;
    raw[3 * (first + 1) + 2] = 0.5f * 255;
    TH_WriteFile(home.path, BASEGAME "/maps/w/vertlight.raw", raw.data(), raw.size() * 4);
    Start();
    ASSERT_FALSE(Load(mb.Build()).raised);
    geo = Geometry(mb.RenderSurfaceNum(0));
    EXPECT_NEAR(geo->verts[1].color[0], 0.25f * 65535, 1);
    EXPECT_EQ(geo->verts[1].color[1], 0);
    EXPECT_NEAR(geo->verts[1].color[2], 0.5f * 65535, 1);

    // a file of the wrong size
    TH_WriteFile(home.path, BASEGAME "/maps/w/vertlight.raw", raw.data(), raw.size() * 4 - 4);
    Start();
    thError_t e = Load(mb.Build());
    EXPECT_EQ(std::string(e.text),
              "Bad size for maps/w/vertlight.raw (" + std::to_string(numVerts * 12 - 4) + ", expected " + std::to_string(numVerts * 12) + ")!");
    Set("r_hdr", "1");
}

}  // namespace
