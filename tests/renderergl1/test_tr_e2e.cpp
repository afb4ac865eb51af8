// The fixed-function library end to end: the dedicated program serves the
// built room (render_room.h) on 127.0.0.1, the client program draws it with the library
// installed under its default name, on an X server (xvfb-run -a, SDL's X11
// driver, Mesa's software GL), through the native test client-game module's
// scene mode. The screenshots are read back from the client's home folder
// and probed at points projected from the module's fixed view; the client
// runs console text given at its start and once in the game. A map damaged
// in a lump only the renderer reads loads on the server and drops the
// connecting client, which then plays on a good server.
#include "renderergl1/e2e_fixture.h"

namespace {

// ---- the scene, as the module's setting gives it ---------------------------

// The built room (render_room.h), seen from its view pitched up: the far
// wall at the centre, the sky ceiling at the top, the cube on the pedestal
// lit by a light in front of it, a mark on the floor and the room's flare.
const float kPitch = 15;
const float kHalf = 24;  // the cube's half size: it rests on the pedestal
const float kModel[3] = {RR_MODEL_SPOT[0], RR_MODEL_SPOT[1], RR_PEDESTAL_MAXS[2] + kHalf};
const float kLight[3] = {56, 80, 56}, kLightRadius = 200;
const float kMarkPoint[3] = {100, -150, 0};  // on the floor, clear of the column
const float kBesideMark[3] = {160, -150, 0};
const float *const kFlare = RR_FLARE;

rrView_t SceneView(void) {
    rrView_t v;
    v.pitch = kPitch;
    return v;
}

// The colour of the module's cube; the room and the fixture bring the rest.
const int kSkin[3] = {255, 160, 64};

std::string SceneSetting(void) {
    const rrView_t v = SceneView();
    char text[256];
    snprintf(text, sizeof(text), "%g %g %g %g %g %g %g %g %g %g %g %g %g %g", v.eye[0], v.eye[1], v.eye[2], kPitch, kModel[0], kModel[1],
             kModel[2], kLight[0], kLight[1], kLight[2], kLightRadius, kMarkPoint[0], kMarkPoint[1], kMarkPoint[2]);
    return text;
}

// The window pixel (x right, y down) of a world point seen from the view.
rrPixel_t Project(const float p[3]) { return RR_Project(SceneView(), p); }

// The room, with the module's picture: the game's start on its floor.
MapBuilder SceneMap(void) { return RR_RoomMap(); }

// The map with its first face's third index set to the face's point count.
std::vector<uint8_t> HostileMap(void) {
    MapBuilder mb = SceneMap();
    std::vector<uint8_t> map = mb.Build();
    const size_t face = (size_t)MB_GetLump(map, BSPLUMP_SURFACES).offset + (size_t)mb.RenderSurfaceNum(0) * sizeof(bspSurface_t);
    const int firstIndex = MB_ReadInt(map, face + offsetof(bspSurface_t, firstIndex));
    const int numVerts = MB_ReadInt(map, face + offsetof(bspSurface_t, numVerts));
    MB_WriteInt(map, (size_t)MB_GetLump(map, BSPLUMP_DRAWINDEXES).offset + (size_t)(firstIndex + 2) * 4, numVerts);
    return map;
}

// "N total images" of the last "imagelist" after the mark.
int ImageCount(const std::string &text) {
    size_t at = text.rfind(" total images");
    if (at == std::string::npos) return -1;
    size_t start = text.rfind('\n', at);
    return atoi(text.c_str() + (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

class GL1EndToEndTest : public SceneClientTest {
   protected:
    void SetUp() override {
        SceneClientTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setenv("YTEST_CG_SCENE", SceneSetting().c_str(), 1);
        RR_WriteRoom(clientBase.path);
        ClientFile("models/e2e/skin.tga", RR_SolidTga(kSkin));
        ClientFile("models/e2e/cube.md3", MW_Md3(MW_Md3Cube(kHalf, "models/e2e/skin")));
        ClientFile("scripts/e2e.shader", "models/e2e/skin\n{\n{\nmap models/e2e/skin.tga\nrgbGen lightingDiffuse\n}\n}\n");
        const std::vector<uint8_t> map = SceneMap().Build(), hostile = HostileMap();
        for (const char *root : {install.path, clientBase.path}) {
            MB_WriteToGame(root, "e2e", map);
            MB_WriteToGame(root, "e2ebad", hostile);
        }
    }

    // The probe table on a screenshot of the scene.
    void ExpectProbes(const std::string &tga) {
        ASSERT_EQ(tga.size(), 18u + 640 * 480 * 3);
        struct probe_t {
            const char *name;
            rrPixel_t at;
        };
        const float sideMid[3] = {kModel[0], kModel[1] - kHalf, kModel[2]};
        const probe_t probes[] = {{"wall", {320, 240}},       {"model front", Project(kModel)}, {"model side", Project(sideMid)},
                                  {"sky", {320, 8}},          {"mark", Project(kMarkPoint)},    {"beside mark", Project(kBesideMark)},
                                  {"picture", {632, 472}}};
        std::string all;
        for (const probe_t &p : probes) all += std::string(p.name) + " (" + std::to_string(p.at.x) + ", " + std::to_string(p.at.y) + "): " + Show(Pixel(tga, p.at)) + "\n";
        SCOPED_TRACE(all);
        // the far wall at the centre: texture x lightmap (its bytes doubled)
        const std::array<int, 3> wall = RR_Lit(RR_WALL_A, RR_LIGHTMAPS[0]);
        EXPECT_TRUE(GL1_Near(Pixel(tga, probes[0].at), wall[0], wall[1], wall[2], 8));
        // the model's centre shows its front face, which faces the light:
        // the skin's colour, brighter than the side the light misses
        const std::string front = Pixel(tga, probes[1].at), side = Pixel(tga, probes[2].at);
        EXPECT_GT(Channel(front, 0), Channel(front, 1));
        EXPECT_GT(Channel(front, 1), Channel(front, 2));
        EXPECT_NEAR(Channel(front, 1) * 255.0 / std::max(1, Channel(front, 0)), kSkin[1], 24);
        EXPECT_GT(Brightness(front), Brightness(side) + 60);
        EXPECT_GT(Channel(side, 0), Channel(side, 2));
        // the sky ceiling at the top centre: the box's up image
        EXPECT_TRUE(GL1_Near(Pixel(tga, probes[3].at), RR_SKY[4][0], RR_SKY[4][1], RR_SKY[4][2], 8));
        // the mark darkens the floor by half at least
        const std::string under = Pixel(tga, probes[4].at), beside = Pixel(tga, probes[5].at);
        EXPECT_GT(Brightness(beside), 60);
        EXPECT_LE(Brightness(under) * 2, Brightness(beside));
        // the picture in the bottom right corner
        EXPECT_TRUE(GL1_Near(Pixel(tga, probes[6].at), kPic[0], kPic[1], kPic[2], 8));
    }
};

TEST_F(GL1EndToEndTest, DrawsTheServedMapSurvivesAVideoRestartAndDropsAHostileMap) {
    ASSERT_TRUE(StartServer({"+set", "vm_game", "0", "+set", "sv_pure", "0", "+map", "e2e"})) << p.out << p.err;
    const std::string good = ServerAddress();

    // a server of the damaged map, which only the renderer reads whole
    thTempDir_t badHome{};
    TH_MakeTempDir(&badHome);
    thProcess_t bad;
    int badPort = 0;
    ASSERT_TRUE(TC_StartServer(&bad, install.path, badHome.path, {"+set", "vm_game", "0", "+set", "sv_pure", "0", "+map", "e2ebad"},
                               &badPort))
        << bad.out << bad.err;
    started.push_back(bad.pid);

    // without flares: the damaged map drops the client back to the menu
    // (state 1), then it plays on the good server; 300 frames are ten
    // seconds at least
    const std::string first = RunSceneClient("wait 20; screenshot noflares; clientinfo; quit",
                                             {"+set", "r_flares", "0", "+connect", "127.0.0.1:" + std::to_string(badPort), "+wait",
                                              "300", "+clientinfo", "+connect", good});
    EXPECT_TRUE(TH_InOrder(first, {"cgame: map e2ebad\n", "LoadMap: face ", " in maps/e2ebad.bsp", "state: 1\n",
                                   "cgame: scene world maps/e2e.bsp model ", "Wrote screenshots/noflares.tga\n", "state: 8\n"}))
        << first;
    TC_QuitServer(&bad);
    TH_RemoveTempDir(&badHome);
    const std::string noFlares = Shot("screenshots/noflares.tga");

    // with flares: the probe table, a video restart, the table again, the
    // same image count, and the level shot
    const std::string second = RunSceneClient(
        "wait 20; screenshot first; clientinfo; imagelist; vid_restart; wait 20; screenshot second; imagelist; screenshot levelshot; quit",
        {"+set", "r_flares", "1", "+connect", good});
    ASSERT_TRUE(TH_InOrder(second, {"cgame: scene world maps/e2e.bsp model ", "cgame: scene fragments ", "Wrote screenshots/first.tga\n",
                                    "state: 8\n", " total images\n", "RE_Shutdown( 1 )\n", "----- R_Init -----\n",
                                    "----- finished R_Init -----\n", "cgame: scene world maps/e2e.bsp model ",
                                    "Wrote screenshots/second.tga\n", " total images\n", "Wrote levelshots/e2e.tga\n"}))
        << second;
    EXPECT_EQ(second.find("cgame: scene fragments 0\n"), std::string::npos) << second;
    const std::string shot = Shot("screenshots/first.tga");
    {
        SCOPED_TRACE("first");
        ExpectProbes(shot);
    }
    {
        SCOPED_TRACE("after vid_restart");
        ExpectProbes(Shot("screenshots/second.tga"));
    }
    // the flare has faded in over more than 150 ms of scene time
    const rrPixel_t flare = Project(kFlare);
    const std::string lit = Pixel(shot, flare), unlit = Pixel(noFlares, flare);
    for (int i = 0; i < 3; i++) EXPECT_GE(Channel(lit, i), Channel(unlit, i) + 40) << Show(lit) << " / " << Show(unlit);

    const size_t restart = second.find("RE_Shutdown( 1 )\n");
    const int before = ImageCount(second.substr(0, restart)), after = ImageCount(second);
    EXPECT_GT(before, 0);
    EXPECT_EQ(after, before);

    // the level shot of the map: 128 x 128, 24 bits
    const std::string levelshot = Shot("levelshots/e2e.tga");
    ASSERT_EQ(levelshot.size(), 18u + 128 * 128 * 3);
    EXPECT_EQ((uint8_t)levelshot[12] | (uint8_t)levelshot[13] << 8, 128);
    EXPECT_EQ((uint8_t)levelshot[14] | (uint8_t)levelshot[15] << 8, 128);
    EXPECT_EQ(levelshot[16], 24);
}
