// Entity lighting on builder maps with a light grid: the grid sample
// through R_LightForPoint (a table of points), full-bright entities,
// scenes without a world, dynamic lights, brush-model entities, hostile
// lighting points, and a lit MD3 cube read back as pixels on the loaded
// library.
#include <cmath>

// the renderer's own GL declarations come before the fixture's SDL ones
#include "renderergl1/model_fixture.h"
#include "renderergl1/gl1_fixture.h"

namespace {

// The grid of the render map (origin -256 -128 -128, 9 x 5 x 3 points of
// 64 x 64 x 128): ambient and directed light vary with the point; points
// x 4..5, y 1..2, z 1 and x 6..7, y 1..2, z 0..1 lie in walls (ambient 0).
std::array<uint8_t, 8> Cell(int x, int y, int z) {
    const bool wall = (x >= 4 && x <= 5 && y >= 1 && y <= 2 && z == 1) || (x >= 6 && x <= 7 && y >= 1 && y <= 2 && z <= 1);
    if (wall) return {0, 0, 0, 0, 0, 0, 0, 0};
    return {(uint8_t)(4 + 4 * x), (uint8_t)(2 + 5 * y), (uint8_t)(1 + 9 * z), (uint8_t)(3 * x), (uint8_t)(2 * y), 40,
            (uint8_t)(16 * x), (uint8_t)(8 * y)};
}

}  // namespace

class GL1LightTest : public GL1ModelTest {
   protected:
    void LoadGridMap(void) {
        MapBuilder mb = GW_RenderMap();
        mb.SetLightGrid({64, 64, 128}, Cell);
        ASSERT_FALSE(Load(mb.Build()).raised) << printed;
        ASSERT_NE(tr.world->lightGridData, nullptr);
        ASSERT_EQ(tr.world->lightGridBounds[0], 9);
        ASSERT_EQ(tr.world->lightGridBounds[2], 3);
    }
    // A grid point as loaded (the loader shifts the colours).
    static const lightGridPoint_t &Point(int x, int y, int z) {
        const int *b = tr.world->lightGridBounds;
        return tr.world->lightGridData[x + y * b[0] + z * b[0] * b[1]];
    }
    // The world position of grid coordinates.
    static void At(float gx, float gy, float gz, vec3_t out) {
        VectorSet(out, -256 + 64 * gx, -128 + 64 * gy, -128 + 128 * gz);
    }
    // The light direction of a grid point, as the sample decodes it.
    static void Direction(const lightGridPoint_t &p, vec3_t out) {
        const float lat = p.latLong[1] * (2 * M_PI / 256), lng = p.latLong[0] * (2 * M_PI / 256);
        VectorSet(out, std::cos(lat) * std::sin(lng), std::sin(lat) * std::sin(lng), std::cos(lng));
    }
};

// The grid sample: the expected light is the weighted mean of the lit
// corners given, times the scales.
TEST_F(GL1LightTest, GridSamples) {
    LoadGridMap();
    struct corner_t {
        int x, y, z;
        float weight;
    };
    struct {
        const char *what;
        float gx, gy, gz;
        std::vector<corner_t> corners;  // empty: nothing lit
    } cases[] = {
        {"on a grid point", 2, 1, 1, {{2, 1, 1, 1}}},
        {"half way along x", 2.5f, 1, 1, {{2, 1, 1, 0.5f}, {3, 1, 1, 0.5f}}},
        {"four corners in walls", 4.5f, 1.5f, 1.5f,
         {{4, 1, 2, 0.25f}, {5, 1, 2, 0.25f}, {4, 2, 2, 0.25f}, {5, 2, 2, 0.25f}}},
        {"all eight in walls", 6.5f, 1.5f, 0.5f, {}},
        {"beyond the far edge", 8.5f, 0, 0, {{8, 0, 0, 1}}},
        {"far beyond every edge", 40, 30, 20, {{8, 4, 2, 1}}},
        {"below the origin", -3, -2, -1, {{0, 0, 0, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vec3_t point, ambient, directed, dir;
        At(c.gx, c.gy, c.gz, point);
        ASSERT_TRUE(R_LightForPoint(point, ambient, directed, dir));
        vec3_t wantA = {0, 0, 0}, wantD = {0, 0, 0}, wantDir = {0, 0, 0};
        for (const corner_t &k : c.corners) {
            const lightGridPoint_t &p = Point(k.x, k.y, k.z);
            vec3_t n;
            Direction(p, n);
            for (int i = 0; i < 3; i++) {
                wantA[i] += k.weight * p.ambient[i] * 0.6f;
                wantD[i] += k.weight * p.directed[i];
            }
            VectorMA(wantDir, k.weight, n, wantDir);
        }
        VectorNormalize(wantDir);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(ambient[i], wantA[i], 0.01f) << i;
            EXPECT_NEAR(directed[i], wantD[i], 0.01f) << i;
            EXPECT_NEAR(dir[i], wantDir[i], 0.01f) << i;
        }
    }
    // the scales
    Cvar_Set("r_ambientScale", "1");
    Cvar_Set("r_directedScale", "0.5");
    vec3_t point, ambient, directed, dir;
    At(2, 1, 1, point);
    R_LightForPoint(point, ambient, directed, dir);
    EXPECT_FLOAT_EQ(ambient[0], Point(2, 1, 1).ambient[0]);
    EXPECT_FLOAT_EQ(directed[2], Point(2, 1, 1).directed[2] * 0.5f);
    Cvar_Set("r_ambientScale", "0.6");
    Cvar_Set("r_directedScale", "1");
}

TEST_F(GL1LightTest, NoGridNoLightForPoint) {
    MapBuilder mb;
    mb.AddShader("textures/w/wall", 0, 1);
    const int box = mb.AddBox({-64, -64, -64}, {64, 64, 64}, 1);
    mb.AddBoxFaces(box, 1, -1, true);
    ASSERT_FALSE(Load(mb.Build()).raised) << printed;
    ASSERT_EQ(tr.world->lightGridData, nullptr);
    vec3_t point = {0, 0, 0}, ambient = {7, 7, 7}, directed = {7, 7, 7}, dir = {7, 7, 7};
    EXPECT_FALSE(R_LightForPoint(point, ambient, directed, dir));
    EXPECT_EQ(ambient[0], 7);  // left as it was

    // entities there get the fixed light of a world without a grid
    Write("models/c.md3", MW_Md3(MW_Md3Cube(8, "textures/w/wall")));
    renderView_t view = View(true);
    VectorSet(view.vieworg, -50, 0, 0);
    Render({Entity(Model("models/c.md3"), 0, 0, 0)}, view);
    ASSERT_TRUE(SceneEntity().lightingCalculated);
    EXPECT_FLOAT_EQ(SceneEntity().directedLight[0], tr.identityLight * 150);
}

// Full bright, a scene without a world, and a dynamic light inside 16 units.
TEST_F(GL1LightTest, EntityLighting) {
    Write("models/c.md3", MW_Md3(MW_Md3Cube(8, "textures/w/wall")));
    refEntity_t ent = Entity(Model("models/c.md3"));
    ent.renderfx = RF_FULLBRIGHT;
    Render({ent}, View(), [] {
        vec3_t org = {100, 0, 0};
        RE_AddLightToScene(org, 300, 1, 1, 1);
    });
    const trRefEntity_t &full = SceneEntity();
    ASSERT_TRUE(full.lightingCalculated);
    EXPECT_EQ(full.ambientLight[0], 127);
    EXPECT_EQ(full.directedLight[0], 0);
    const byte *packed = (const byte *)&full.ambientLightInt;
    EXPECT_EQ(std::vector<int>(packed, packed + 4), (std::vector<int>{127, 127, 127, 255}));
    EXPECT_EQ(full.lightDir[2], 1);

    // no world: 150 + 32 ambient, 150 directed from the sun, plus the light
    // of radius 100 at distance 8, counted at 16: weight 625
    VectorSet(tr.sunDirection, 0, 0, 1);
    ent.renderfx = 0;
    Render({ent}, View(), [] {
        vec3_t org = {100, 0, 8};
        RE_AddLightToScene(org, 100, 1, 0, 0);
    });
    const trRefEntity_t &lit = SceneEntity();
    const float id = tr.identityLight;
    EXPECT_FLOAT_EQ(lit.ambientLight[1], std::min(id * 182, (float)tr.identityLightByte));
    EXPECT_FLOAT_EQ(lit.directedLight[0], id * 150 + 625);
    EXPECT_FLOAT_EQ(lit.directedLight[1], id * 150);
    EXPECT_NEAR(lit.lightDir[2], 1, 1e-5);  // both lights lie above

    // the light direction ends in the entity's own axes
    ent.axis[0][0] = 0, ent.axis[0][2] = 1;  // forward is up
    ent.axis[2][0] = -1, ent.axis[2][2] = 0;
    Render({ent});
    EXPECT_NEAR(SceneEntity().lightDir[0], 1, 1e-5);
    EXPECT_NEAR(SceneEntity().lightDir[2], 0, 1e-5);
}

// Lighting points a module may send: huge and NaN with the lighting-origin
// flag stay on the grid's edge cells, and brush-model entities are lit.
TEST_F(GL1LightTest, HostileLightingPointsAndBrushModels) {
    LoadGridMap();
    Write("models/c.md3", MW_Md3(MW_Md3Cube(8, "textures/w/wall")));
    refEntity_t ent = Entity(Model("models/c.md3"), -128, 0, 0);
    ent.renderfx = RF_LIGHTING_ORIGIN;
    renderView_t view = View(true);
    VectorSet(view.vieworg, -200, 0, 0);
    struct {
        float v;
        float gx, gy, gz;  // the grid point it is lit by
    } cases[] = {{1e30f, 8, 4, 2}, {-1e30f, 0, 0, 0}, {NAN, 0, 0, 0}, {INFINITY, 8, 4, 2}, {-INFINITY, 0, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        VectorSet(ent.lightingOrigin, c.v, c.v, c.v);
        Render({ent}, view);
        const trRefEntity_t &e = SceneEntity();
        ASSERT_TRUE(e.lightingCalculated);
        vec3_t point, ambient, directed, dir;
        At(c.gx, c.gy, c.gz, point);
        R_LightForPoint(point, ambient, directed, dir);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(e.ambientLight[i], std::min(ambient[i] + 32 * tr.identityLight, (float)tr.identityLightByte),
                        1e-3);
            EXPECT_NEAR(e.directedLight[i], directed[i], 1e-3);
        }
    }

    // an inline model's entity is lit before its surfaces are added
    refEntity_t door{};
    door.reType = RT_MODEL;
    door.hModel = rx->RegisterModel("*0");
    for (int k = 0; k < 3; k++) door.axis[k][k] = 1;
    ASSERT_EQ(R_GetModelByHandle(door.hModel)->type, MODTYPE_BRUSH);
    Render({door}, view);
    EXPECT_TRUE(SceneEntity().lightingCalculated);
}

// On a real context: a cube lit by the grid's light from +z is brighter on
// top than on its side.
TEST_F(GL1Test, AGridLitCubeIsBrighterOnTop) {
    MapBuilder mb = GW_RenderMap();
    mb.SetLightGrid({64, 64, 128}, [](int, int, int) { return std::array<uint8_t, 8>{10, 10, 10, 40, 40, 40, 0, 0}; });
    const std::vector<uint8_t> map = mb.Build();
    WriteGameFile("maps/lit.bsp", std::string(map.begin(), map.end()));
    WriteGameFile("scripts/lit.shader", "models/lit\n{\n{\nmap $whiteimage\nrgbGen lightingDiffuse\n}\n}\n");
    WriteGameFile("models/cube.md3", MW_Md3(MW_Md3Cube(16, "models/lit")));
    Register();
    rx->LoadWorld("maps/lit.bsp");
    const qhandle_t h = rx->RegisterModel("models/cube.md3");
    ASSERT_GT(h, 0);

    const refEntity_t ent = GM_Entity(h, -100, 0, 0);
    renderView_t view = GM_View(true);
    VectorSet(view.vieworg, -200, 0, 60);
    // looking at the cube's centre, down by atan(60 / 100)
    const float c = 100 / std::sqrt(100.0f * 100 + 60 * 60), s = 60 / std::sqrt(100.0f * 100 + 60 * 60);
    VectorSet(view.viewaxis[0], c, 0, -s);
    VectorSet(view.viewaxis[1], 0, 1, 0);
    VectorSet(view.viewaxis[2], s, 0, c);

    rx->BeginFrame(STEREO_CENTER);
    rx->ClearScene();
    rx->AddRefEntityToScene(&ent);
    rx->RenderScene(&view);
    Command("screenshot lit");
    rx->EndFrame(nullptr, nullptr);
    const std::string tga = HomeFile("screenshots/lit.tga");
    const std::string top = GL1_TgaPixel(tga, GL1_W / 2, 200), side = GL1_TgaPixel(tga, GL1_W / 2, 266);
    ASSERT_EQ(top.size(), 3u);
    ASSERT_EQ(side.size(), 3u);
    EXPECT_EQ(top[0], top[2]);  // white light on white
    EXPECT_GT((uint8_t)top[0], (uint8_t)side[0] + 40) << (int)(uint8_t)top[0] << " " << (int)(uint8_t)side[0];
    EXPECT_GT((uint8_t)side[0], 0);
}
