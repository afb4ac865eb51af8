// The sky pass of the fixed-function library in process on the recording
// GL: sky triangles built in code clipped into the cube's sides (plain CPU
// work), the far box's strips and depth ranges read from the recording GL,
// the cloud dome read from the batch, and the sun drawn after a view. Then
// a builder map inside a sky box of six colours, as pixels of the loaded
// library.
#include <cmath>

#include "renderergl1/tess_fixture.h"
#include "renderergl1/model_fixture.h"
#include "renderergl1/gl1_fixture.h"

namespace {

// Two sky shaders over the six images of "env/sky": clouds 100 units up
// ("sky/low") and 900 ("sky/high", parsed last), and one without a box.
const char kSkyScripts[] =
    "sky/low\n{\n\tskyparms env/sky 100 -\n\t{\n\t\tmap img/a.tga\n\t}\n}\n"
    "sky/bare\n{\n\tskyparms - 300 -\n\t{\n\t\tmap img/a.tga\n\t}\n}\n"
    "sky/high\n{\n\tskyparms env/sky 900 -\n\t{\n\t\tmap img/a.tga\n\t}\n}\n";

const char *const kSuffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};

// A polygon's points, relative to the viewer, for ClipSkyPolygon.
struct skyPolygon_t {
    vec3_t p[64];
};

}  // namespace

class GL1SkyTest : public GL1TessTest {
   protected:
    renderShader_t *low = nullptr, *high = nullptr, *bare = nullptr;
    void SetUp() override {
        GL1TessTest::SetUp();
        TH_WriteFile(base.path, BASEGAME "/scripts/sky.shader", kSkyScripts, strlen(kSkyScripts));
        TH_WriteFile(base.path, BASEGAME "/img/a.tga", GS_Tga().data(), GS_Tga().size());
        for (int i = 0; i < 6; i++) {
            const std::string path = std::string(BASEGAME "/env/sky_") + kSuffixes[i] + ".tga", tga = GS_Tga(i + 2);
            TH_WriteFile(base.path, path.c_str(), tga.data(), tga.size());
        }
        TH_Catch([this] { rx->Shutdown(qfalse); });
        thError_t e{};
        TH_CaptureBegin();
        rx = GS_StartLibrary(&imp, &e);
        TH_CaptureEnd();
        ASSERT_FALSE(e.raised) << e.text;
        low = R_GetShaderByHandle(rx->RegisterShader("sky/low"));
        bare = R_GetShaderByHandle(rx->RegisterShader("sky/bare"));
        high = R_GetShaderByHandle(rx->RegisterShader("sky/high"));
        ASSERT_TRUE(low->isSky && bare->isSky && high->isSky);
        TS_ResetView();
        backEnd.viewParms.zFar = 1750;  // a box of 1000
        RGL_Clear();
    }
    // A sky batch of triangles (points relative to the viewer) run through
    // the sky iterator; the generic iterator's batch is left in tess.
    void Sky(renderShader_t *shader, const std::vector<std::array<float, 3>> &points) {
        RB_BeginSurface(shader, 0);
        for (const auto &p : points) {
            VectorAdd(p.data(), backEnd.viewParms.orient.origin, tess.xyz[tess.numVertexes]);
            tess.indexes[tess.numIndexes++] = tess.numVertexes++;
        }
        RGL_Clear();
        thError_t e = TH_Catch([] { RB_StageIteratorSky(); });
        EXPECT_FALSE(e.raised) << e.text;
    }
    static bool Seen(int side) { return sky_mins[0][side] < 9999; }
};

TEST_F(GL1SkyTest, ClippingWidensTheSidesTheTrianglesReach) {
    // straight ahead along +x: side 0 only
    tess.numVertexes = tess.numIndexes = 0;
    for (const auto &p : std::vector<std::array<float, 3>>{{100, -10, -10}, {100, 10, -10}, {100, 0, 10}}) {
        VectorCopy(p.data(), tess.xyz[tess.numVertexes]);
        tess.indexes[tess.numIndexes++] = tess.numVertexes++;
    }
    RB_ClipSkyPolygons();
    EXPECT_FLOAT_EQ(sky_mins[0][0], -0.1f);
    EXPECT_FLOAT_EQ(sky_maxs[0][0], 0.1f);
    EXPECT_FLOAT_EQ(sky_mins[1][0], -0.1f);
    EXPECT_FLOAT_EQ(sky_maxs[1][0], 0.1f);
    for (int side = 1; side < 6; side++) EXPECT_FALSE(Seen(side)) << side;

    // across the +x/+y edge: split by {1, -1, 0}, both sides widened
    for (int i = 0; i < 6; i++) sky_mins[0][i] = sky_mins[1][i] = 9999, sky_maxs[0][i] = sky_maxs[1][i] = -9999;
    skyPolygon_t edge{{{100, 80, -10}, {80, 100, -10}, {90, 90, 10}}};
    ClipSkyPolygon(3, edge.p[0], 0);
    EXPECT_TRUE(Seen(0));
    EXPECT_TRUE(Seen(2));
    EXPECT_FLOAT_EQ(sky_mins[0][0], -1);  // both meet on the edge
    EXPECT_FLOAT_EQ(sky_maxs[0][2], 1);
    for (int side : {1, 3, 4, 5}) EXPECT_FALSE(Seen(side)) << side;

    // a point too close to its side's plane leaves the region alone
    for (int i = 0; i < 6; i++) sky_mins[0][i] = sky_mins[1][i] = 9999, sky_maxs[0][i] = sky_maxs[1][i] = -9999;
    skyPolygon_t shallow{{{100, 0, 0}, {100, 10, 0}, {0.0005f, 50, 0}}};
    ClipSkyPolygon(3, shallow.p[0], 6);
    EXPECT_FLOAT_EQ(sky_mins[0][0], -0.1f);
    EXPECT_FLOAT_EQ(sky_maxs[0][0], 0);

    // 63 points are refused
    skyPolygon_t many{};
    for (int i = 0; i < 63; i++) VectorSet(many.p[i], 100, (float)i, 0);
    thError_t e = TH_Catch([&] { ClipSkyPolygon(63, many.p[0], 0); });
    EXPECT_TRUE(e.raised);
    EXPECT_NE(strstr(e.text, "ClipSkyPolygon: MAX_CLIP_VERTS"), nullptr) << e.text;
}

TEST_F(GL1SkyTest, TheBoxIsDrawnOverTheWidenedRegionAtTheFarDepth) {
    // s and t -0.3 .. 0.2 on side 0: grid columns and rows -2 .. 1 (no
    // clouds, whose coordinates would take the box's place)
    high->sky.cloudHeight = 0;
    Sky(high, {{100, 30, -30}, {100, -20, -30}, {100, 0, 20}});
    high->sky.cloudHeight = 900;
    EXPECT_EQ(RGL_Calls("glBegin"), 3);  // one strip per row
    EXPECT_EQ(RGL_Calls("glVertex3fv"), 3 * 8);
    const auto texCoords = RGL_CallsOf("glTexCoord2fv");
    ASSERT_FALSE(texCoords.empty());
    const float *first = (const float *)texCoords[0].Ptr(0), *last = (const float *)texCoords.back().Ptr(0);
    EXPECT_FLOAT_EQ(first[0], 0.25f);  // s = -0.5
    EXPECT_FLOAT_EQ(last[0], 0.625f);  // s = 0.25
    const auto ranges = RGL_CallsOf("glDepthRange");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].Float(0), 1);
    EXPECT_EQ(ranges[0].Float(1), 1);
    EXPECT_EQ(ranges[1].Float(0), 0);
    EXPECT_EQ(ranges[1].Float(1), 1);
    EXPECT_TRUE(backEnd.skyRenderedThisView);

    // r_showsky: in front of everything, and the range restored after
    Cvar_Set("r_showsky", "1");
    Sky(high, {{100, 30, -30}, {100, -20, -30}, {100, 0, 20}});
    Cvar_Set("r_showsky", "0");
    ASSERT_EQ(RGL_CallsOf("glDepthRange").size(), 2u);
    EXPECT_EQ(RGL_CallsOf("glDepthRange")[0].Float(1), 0);
    EXPECT_EQ(RGL_CallsOf("glDepthRange")[1].Float(1), 1);

    // a region that widens to a line is not drawn
    Sky(high, {{100, -25, -10}, {100, -25, 10}, {100, -25, 0}});
    EXPECT_EQ(RGL_Calls("glBegin"), 0);

    // r_fastsky: nothing at all, and no sky for the sun
    backEnd.skyRenderedThisView = qfalse;
    Cvar_Set("r_fastsky", "1");
    Sky(high, {{100, 30, -30}, {100, -20, -30}, {100, 0, 20}});
    Cvar_Set("r_fastsky", "0");
    EXPECT_TRUE(RGL_AllCalls().empty());
    EXPECT_FALSE(backEnd.skyRenderedThisView);
}

TEST_F(GL1SkyTest, CloudsCoverTheSeenSidesAboveTheHorizon) {
    // ahead: the dome over side 0's grid columns and rows -2 .. 1
    Sky(high, {{100, 30, -30}, {100, -20, -30}, {100, 0, 20}});
    EXPECT_EQ(tess.numVertexes, 16);
    EXPECT_EQ(tess.numIndexes, 9 * 6);
    // the box point plus the view origin, with the table's coordinates
    EXPECT_FLOAT_EQ(tess.xyz[0][0], 1000);
    EXPECT_FLOAT_EQ(tess.xyz[0][1], 500);  // s -0.5 is +y on side 0
    EXPECT_EQ(tess.texCoords[0][0][0], s_cloudTexCoords[0][2][2][0]);

    // below: the box, never clouds
    Sky(high, {{-10, -10, -100}, {10, -10, -100}, {0, 10, -100}});
    EXPECT_GT(RGL_Calls("glBegin"), 0);
    EXPECT_EQ(tess.numVertexes, 0);

    // a missing box still draws the clouds
    Sky(bare, {{100, 30, -30}, {100, -20, -30}, {100, 0, 20}});
    EXPECT_EQ(RGL_Calls("glBegin"), 0);
    EXPECT_EQ(tess.numVertexes, 16);

    // cloud height 0: the box only, an empty batch for the stages
    high->sky.cloudHeight = 0;
    Sky(high, {{100, 30, -30}, {100, -20, -30}, {100, 0, 20}});
    high->sky.cloudHeight = 900;
    EXPECT_GT(RGL_Calls("glBegin"), 0);
    EXPECT_EQ(tess.numVertexes, 0);
    EXPECT_EQ(tess.numIndexes, 0);
    for (const rglCall_t &draw : RGL_CallsOf("glDrawElements")) EXPECT_EQ(draw.Int(1), 0);
}

TEST_F(GL1SkyTest, TheSkyShaderParsedLastSetsEveryonesCloudCoordinates) {
    static float table[6][9][9][2];
    memcpy(table, s_cloudTexCoords, sizeof(table));
    R_InitSkyTexCoords(900);
    EXPECT_EQ(memcmp(table, s_cloudTexCoords, sizeof(table)), 0);
    R_InitSkyTexCoords(100);
    EXPECT_NE(memcmp(table, s_cloudTexCoords, sizeof(table)), 0);
    memcpy(s_cloudTexCoords, table, sizeof(table));

    // the low shader's dome uses the high one's coordinates
    Sky(low, {{100, 30, -30}, {100, -20, -30}, {100, 0, 20}});
    ASSERT_EQ(tess.numVertexes, 16);
    EXPECT_EQ(tess.texCoords[6][0][0], table[0][3][4][0]);  // row t -1, column s 0
    EXPECT_EQ(tess.texCoords[6][0][1], table[0][3][4][1]);
}

TEST_F(GL1SkyTest, TheSunIsAQuadAtTheFarDepthAfterASky) {
    VectorSet(tr.sunDirection, 0, 0, 1);
    backEnd.skyRenderedThisView = qfalse;
    RB_DrawSun(0.1f, &testShader);
    EXPECT_TRUE(ts_batches.empty());
    EXPECT_EQ(RGL_Calls("glDepthRange"), 0);

    backEnd.skyRenderedThisView = qtrue;
    RB_DrawSun(0.1f, &testShader);
    ASSERT_EQ(ts_batches.size(), 1u);
    const tsBatch_t &b = ts_batches[0];
    ASSERT_EQ(b.numVertexes, 4);
    float centre[3] = {0, 0, 0};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) centre[k] += b.xyz[i][k] / 4;
    EXPECT_NEAR(centre[0], 0, 1e-3);
    EXPECT_NEAR(centre[1], 0, 1e-3);
    EXPECT_NEAR(centre[2], 1000, 1e-3);  // zFar / 1.75 along the sun
    for (int i = 0; i < 4; i++) EXPECT_NEAR(b.xyz[i][2], 1000, 1e-3);
    const float side = sqrtf((b.xyz[0][0] - b.xyz[1][0]) * (b.xyz[0][0] - b.xyz[1][0]) +
                             (b.xyz[0][1] - b.xyz[1][1]) * (b.xyz[0][1] - b.xyz[1][1]));
    EXPECT_NEAR(side, 200, 1e-2);  // a half-size of a tenth of the distance
    const auto ranges = RGL_CallsOf("glDepthRange");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].Float(0), 1);
    EXPECT_EQ(ranges[1].Float(0), 0);
}

// The walk draws the sun only with r_drawSun set and a sky in that view.
TEST_F(GL1SkyTest, TheWalkDrawsTheSunOnlyWhenAskedAfterASky) {
    tr.sunShader->stageIterator = TS_RecordBatch;
    VectorSet(tr.sunDirection, 1, 0, 0);
    memset(&backEnd.refdef, 0, sizeof(backEnd.refdef));
    for (const char *drawSun : {"0", "1"}) {
        Cvar_Set("r_drawSun", drawSun);
        ts_batches.clear();
        backEnd.skyRenderedThisView = qtrue;  // from an earlier view
        RB_RenderDrawSurfList(nullptr, 0);
        EXPECT_TRUE(ts_batches.empty()) << drawSun;
    }
    Cvar_Set("r_drawSun", "0");
}

// A room whose six inner sides are sky, seen from its centre, with a wall
// 100 units ahead along +x, sorted before the sky so that the sky is drawn
// after it; the box's six images each of one colour.
class GL1SkyPixelTest : public GL1Test {
   protected:
    void SetUp() override {
        GL1Test::SetUp();
        static const int colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
        for (int i = 0; i < 6; i++) {
            iwImage_t image;
            image.width = image.height = 4;
            for (int p = 0; p < 16; p++) image.rgba.insert(image.rgba.end(), {(uint8_t)colours[i][0], (uint8_t)colours[i][1], (uint8_t)colours[i][2], 255});
            WriteGameFile(std::string("env/sky_") + kSuffixes[i] + ".tga", IW_Tga(image, 2, 32));
        }
        iwImage_t grey;
        grey.width = grey.height = 4;
        for (int p = 0; p < 16; p++) grey.rgba.insert(grey.rgba.end(), {128, 128, 128, 255});
        WriteGameFile("textures/s/wall.tga", IW_Tga(grey, 2, 32));
        WriteGameFile("scripts/skyroom.shader", "textures/s/sky\n{\nskyparms env/sky - -\n}\n"
                                                "textures/s/wall\n{\nsort 1.5\n{\nmap textures/s/wall.tga\n}\n}\n");
        MapBuilder mb;
        const int sky = mb.AddShader("textures/s/sky", 0x4, 1);
        const int wall = mb.AddShader("textures/s/wall", 0, 1);
        mb.AddRegion({-256, -256, -256}, {256, 256, 256}, 0, 0);
        const int room = mb.AddBox({-256, -256, -256}, {256, 256, 256}, sky);
        mb.AddBoxFaces(room, sky, -1, true);
        mb.AddBoxFaces(mb.AddBox({100, -20, -20}, {108, 20, 20}, wall), wall);
        const std::vector<uint8_t> map = mb.Build();
        WriteGameFile("maps/skyroom.bsp", std::string(map.begin(), map.end()));
        Register();
        rx->LoadWorld("maps/skyroom.bsp");
    }
    void TearDown() override {
        for (const char *name : {"r_fastsky", "r_showsky"}) Cvar_Set(name, "0");
        GL1Test::TearDown();
    }
    // The screen centre's colour seen along forward with the up axis given.
    std::string Centre(const vec3_t forward, const vec3_t up) {
        renderView_t view = GM_View(true);
        VectorCopy(forward, view.viewaxis[0]);
        VectorCopy(up, view.viewaxis[2]);
        CrossProduct(view.viewaxis[2], view.viewaxis[0], view.viewaxis[1]);
        rx->BeginFrame(STEREO_CENTER);
        rx->ClearScene();
        rx->RenderScene(&view);
        Command("screenshot sky");
        rx->EndFrame(nullptr, nullptr);
        return GL1_TgaPixel(HomeFile("screenshots/sky.tga"), GL1_W / 2, GL1_H / 2);
    }
};

TEST_F(GL1SkyPixelTest, TheBoxShowsEachSidesImage) {
    const vec3_t up = {0, 0, 1}, ahead = {1, 0, 0}, back = {-1, 0, 0}, north = {0, 1, 0};
    EXPECT_TRUE(GL1_Near(Centre(up, back), 0, 255, 255));  // the "up" image
    EXPECT_TRUE(GL1_Near(Centre(north, up), 0, 255, 0));   // +y shows "bk"
    // straight ahead the wall hides the box, unless r_showsky draws it over
    EXPECT_TRUE(GL1_Near(Centre(ahead, up), 128, 128, 128, 8));
    Cvar_Set("r_showsky", "1");
    EXPECT_TRUE(GL1_Near(Centre(ahead, up), 255, 0, 0));  // +x shows "rt"
    Cvar_Set("r_showsky", "0");
    // r_fastsky: no sky, a black clear
    Cvar_Set("r_fastsky", "1");
    EXPECT_TRUE(GL1_Near(Centre(up, back), 0, 0, 0));
}
