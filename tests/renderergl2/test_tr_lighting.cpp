// Entity lighting and the light queries over a loaded world's light grid:
// grid sampling by position, empty points, the HDR grid, dynamic lights,
// the ceiling, the fixed light without a grid, the light direction of a
// world vertex, the nearest cubemap probe, and the lights of a brush model.
#include <cmath>
#include <cstring>

#include "renderergl2/world_fixture.h"

namespace {

// A room -100 .. 100: a grid of 3 x 3 x 1 points (origin -64, -64, 0); the
// point (x, y) has ambient (10 + 40x, 10 + 40y, 5), directed 0 .. and its
// light straight up.
MapBuilder GL_GridRoom(void) {
    MapBuilder mb;
    mb.AddShader("textures/w/wall", 0, 1);
    const int box = mb.AddBox({-100, -100, -100}, {100, 100, 100}, 1);
    mb.AddBoxFaces(box, 1, -1, true);
    mb.SetLightGrid({64, 64, 128}, [](int x, int y, int) {
        return std::array<uint8_t, 8>{(uint8_t)(10 + 40 * x), (uint8_t)(10 + 40 * y), 5, 20, 20, 20, 0, 0};
    });
    return mb;
}

class GL2LightingTest : public GL2WorldTest {
   protected:
    void SetUp() override {
        GL2WorldTest::SetUp();
        Set("r_ambientScale", "1");
        Set("r_directedScale", "1");
        ASSERT_FALSE(Load(GL_GridRoom().Build()).raised) << printed;
        ASSERT_NE(s_worldData.lightGridData, nullptr);
        ASSERT_EQ(s_worldData.lightGridBounds[0], 3);
        ASSERT_EQ(s_worldData.lightGridBounds[2], 1);
    }
    void TearDown() override {
        Set("r_ambientScale", "0.6");
        Set("r_directedScale", "1");
        GL2WorldTest::TearDown();
    }
    static byte *Point(int x, int y) { return (byte *)s_worldData.lightGridData + 8 * (x + 3 * y); }
    static trRefEntity_t At(float x, float y, float z = 0) {
        trRefEntity_t ent;
        memset(&ent, 0, sizeof(ent));
        VectorSet(ent.e.origin, x, y, z);
        AxisClear(ent.e.axis);
        return ent;
    }
    trRefdef_t scene{};
    dlight_t lights[40]{};
};

TEST_F(GL2LightingTest, GridSamplingByPosition) {
    const struct {
        float x;
        float expectedRed;  // from the points' red (x) values
    } cases[] = {
        {0, (float)Point(1, 1)[0]},                                   // on a point: it alone
        {100, (float)Point(2, 1)[0]},                                 // past the last: that point, renormalised
        {-90, Point(0, 1)[0] * 0.40625f + Point(1, 1)[0] * 0.59375f},  // below the first: points 0 and 1
        {-32, (Point(0, 1)[0] + Point(1, 1)[0]) * 0.5f},               // between
    };
    for (const auto &c : cases) {
        trRefEntity_t ent = At(c.x, 0);
        R_SetupEntityLightingGrid(&ent, &s_worldData);
        EXPECT_NEAR(ent.ambientLight[0], c.expectedRed, 1e-3) << c.x;
        EXPECT_NEAR(ent.ambientLight[1], Point(1, 1)[1], 1e-3) << c.x;
        EXPECT_NEAR(ent.directedLight[2], Point(1, 1)[5], 1e-3) << c.x;
        EXPECT_NEAR(ent.lightDir[2], 1.0f, 1e-5) << c.x;
    }
    // the lighting origin instead of the origin with render flag 0x80
    trRefEntity_t ent = At(0, 0);
    ent.e.renderfx = RF_LIGHTING_ORIGIN;
    VectorSet(ent.e.lightingOrigin, 100, 0, 0);
    R_SetupEntityLightingGrid(&ent, &s_worldData);
    EXPECT_NEAR(ent.ambientLight[0], Point(2, 1)[0], 1e-3);

    // an empty point gives no weight: the other corner counts alone
    memset(Point(1, 1), 0, 8);
    ent = At(-32, 0);
    R_SetupEntityLightingGrid(&ent, &s_worldData);
    EXPECT_NEAR(ent.ambientLight[0], Point(0, 1)[0], 1e-3);

    // the HDR grid's values / 257 (the direction still from the bytes)
    std::vector<uint16_t> hdr(9 * 6, 0);
    for (int i = 0; i < 9; i++) hdr[i * 6 + 0] = 257 * 100, hdr[i * 6 + 3] = 514;
    s_worldData.lightGridDataHdr = hdr.data();
    ent = At(64, 0);
    R_SetupEntityLightingGrid(&ent, &s_worldData);
    EXPECT_NEAR(ent.ambientLight[0], 100.0f, 1e-3);
    EXPECT_NEAR(ent.directedLight[0], 2.0f, 1e-3);
    EXPECT_NEAR(ent.lightDir[2], 1.0f, 1e-5);
    s_worldData.lightGridDataHdr = nullptr;
}

TEST_F(GL2LightingTest, EntityLighting) {
    const float minimum = 32 * tr.identityLight;
    scene.dlights = lights;

    // full bright: 127 and no directed light whatever the grid says
    trRefEntity_t ent = At(0, 0);
    ent.e.renderfx = RF_FULLBRIGHT;
    R_SetupEntityLighting(&scene, &ent);
    EXPECT_EQ(ent.ambientLight[0], 127.0f);
    EXPECT_EQ(ent.directedLight[0], 0.0f);
    EXPECT_EQ(memcmp(&ent.ambientLightInt, "\x7f\x7f\x7f\xff", 4), 0);
    EXPECT_EQ(ent.modelLightDir[2], 1.0f);
    EXPECT_TRUE(ent.lightingCalculated);

    // once per scene
    ent.e.renderfx = 0;
    R_SetupEntityLighting(&scene, &ent);
    EXPECT_EQ(ent.ambientLight[0], 127.0f);

    // eight empty corners: the minimum light, the direction from the lights
    memset(s_worldData.lightGridData, 0, 9 * 8);
    scene.num_dlights = 1;
    VectorSet(lights[0].origin, 200, 0, 0);
    VectorSet(lights[0].color, 1, 1, 1);
    lights[0].radius = 10;
    ent = At(0, 0);
    R_SetupEntityLighting(&scene, &ent);
    EXPECT_NEAR(ent.ambientLight[0], minimum, 1e-4);
    EXPECT_NEAR(ent.lightDir[0], 1.0f, 1e-5);
    EXPECT_NEAR(ent.directedLight[0], 16 * 100 / 40000.0f, 1e-5);

    // a light closer than 16 units counts as at 16
    VectorSet(lights[0].origin, 4, 0, 0);
    lights[0].radius = 2;
    ent = At(0, 0);
    R_SetupEntityLighting(&scene, &ent);
    EXPECT_NEAR(ent.directedLight[1], 16 * 4 / 256.0f, 1e-5);

    // above 255: scaled down keeping the hue, then packed
    scene.num_dlights = 0;
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 3; y++) memcpy(Point(x, y), "\xc8\x64\x14\x00\x00\x00\x00\x00", 8);  // 200, 100, 20
    Set("r_ambientScale", "1.5");
    ent = At(0, 0);
    R_SetupEntityLighting(&scene, &ent);
    const float top = 300 + minimum;
    EXPECT_NEAR(ent.ambientLight[0], 255.0f, 1e-3);
    EXPECT_NEAR(ent.ambientLight[1], (150 + minimum) * 255 / top, 1e-3);
    EXPECT_NEAR(ent.ambientLight[2], (30 + minimum) * 255 / top, 1e-3);
    const byte *packed = (const byte *)&ent.ambientLightInt;
    EXPECT_EQ(packed[0], 255);
    EXPECT_EQ(packed[1], (int)lrintf((150 + minimum) * 255 / top));
    EXPECT_EQ(packed[3], 255);

    // a scene without the world: the fixed light and the sun's direction
    scene.rdflags = RDF_NOWORLDMODEL;
    ent = At(0, 0);
    R_SetupEntityLighting(&scene, &ent);
    EXPECT_NEAR(ent.ambientLight[0], 150 * tr.identityLight + minimum, 1e-4);
    EXPECT_NEAR(ent.directedLight[0], 150 * tr.identityLight, 1e-4);
    EXPECT_NEAR(DotProduct(ent.lightDir, tr.sunDirection), 1.0f, 1e-5);

    // r_debuglight prints first-person entities' light
    Set("r_debuglight", "1");
    ent = At(0, 0);
    ent.e.renderfx = RF_FIRST_PERSON;
    const std::string out = TH_Printed([&] { R_SetupEntityLighting(&scene, &ent); });
    EXPECT_NE(out.find("amb:" + std::to_string((int)ent.ambientLight[0]) + "  dir:"), std::string::npos) << out;
    Set("r_debuglight", "0");
}

TEST_F(GL2LightingTest, PointQueries) {
    // the light direction at a vertex: the grid's within 0.2 of the normal
    vec3_t up = {0, 0, 1}, side = {1, 0, 0}, dir, point = {0, 0, 0};
    ASSERT_TRUE(R_LightDirForPoint(point, dir, side, &s_worldData));
    EXPECT_EQ(dir[0], 1.0f);  // the grid is at 90 degrees: the normal
    ASSERT_TRUE(R_LightDirForPoint(point, dir, up, &s_worldData));
    EXPECT_NEAR(dir[2], 1.0f, 1e-5);

    vec3_t ambient, directed;
    EXPECT_TRUE(R_LightForPoint(point, ambient, directed, dir));
    void *grid = s_worldData.lightGridData;
    s_worldData.lightGridData = nullptr;  // no grid: the queries answer 0
    EXPECT_FALSE(R_LightDirForPoint(point, dir, up, &s_worldData));
    EXPECT_FALSE(R_LightForPoint(point, ambient, directed, dir));
    s_worldData.lightGridData = grid;

    // the nearest cubemap probe: of equal distances the first
    cubemapProbe_t probes[3]{};
    VectorSet(probes[0].origin, 500, 0, 0);
    VectorSet(probes[1].origin, 10, 0, 0);
    VectorSet(probes[2].origin, -10, 0, 0);
    tr.cubemaps = probes;
    tr.numCubemaps = 3;
    EXPECT_EQ(R_CubemapForPoint(point), 0);  // r_cubeMapping 0
    r_cubeMapping->integer = 1;
    EXPECT_EQ(R_CubemapForPoint(point), 2);
    const vec3_t far = {1e6f, 0, 0};
    VectorSet(probes[0].origin, 1e6f + 300000, 0, 0);
    EXPECT_EQ(R_CubemapForPoint(far), 0);  // none within 2^36 squared
    r_cubeMapping->integer = 0;
    tr.cubemaps = nullptr;
    tr.numCubemaps = 0;
}

TEST_F(GL2LightingTest, DynamicLightsOfABrushModel) {
    // the world model's bounds are -100 .. 100; light 1 is 150 beyond them
    // with radius 100, light 0 and 33 reach them
    tr.refdef.dlights = lights;
    tr.refdef.num_dlights = 34;
    for (int i = 0; i < 34; i++) {
        VectorSet(lights[i].origin, 500, 0, 0);
        lights[i].radius = 10;
    }
    VectorSet(lights[0].origin, 150, 0, 0);
    lights[0].radius = 60;
    VectorSet(lights[33].origin, 0, 0, 0);
    VectorSet(lights[1].origin, 250, 0, 0);
    lights[1].radius = 100;
    trRefEntity_t ent = At(0, 0);
    tr.currentEntity = &ent;
    memset(&tr.orient, 0, sizeof(tr.orient));
    AxisClear(tr.orient.axis);
    brushModel_t *bmodel = &s_worldData.bmodels[0];
    R_DlightBmodel(bmodel);
    EXPECT_TRUE(ent.touchesDlight);
    EXPECT_EQ(((surfaceGeometry_t *)bmodel->firstSurface[0].data)->dlightBits, 1 | (1 << 1));  // 0, and 33 as bit 1
    EXPECT_EQ(lights[0].transformed[0], 150.0f);

    // moved by the entity's orientation: none reaches
    VectorSet(tr.orient.origin, 5000, 0, 0);
    R_DlightBmodel(bmodel);
    EXPECT_FALSE(ent.touchesDlight);
    EXPECT_EQ(((surfaceGeometry_t *)bmodel->firstSurface[0].data)->dlightBits, 0);
    tr.refdef.num_dlights = 0;
    tr.currentEntity = nullptr;
}

}  // namespace
