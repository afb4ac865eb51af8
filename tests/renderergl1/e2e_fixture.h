// e2e_fixture.h -- a renderer library end to end: the dedicated program
// serves a builder room on 127.0.0.1 and the client program draws it on an
// X server (xvfb-run -a, SDL's X11 driver, Mesa's software GL) through the
// native test client-game module's scene mode, from a fixed view. The room
// (SceneMap): lightmapped walls, floor and ceiling, a curved patch of a
// shader script, a sky box seen through an opening, a flare, a light grid;
// the module adds a lit model, a dynamic light, a decal and a picture.
// Screenshots are read back from the client's home folder and probed at
// points projected from the view.
#pragma once

#include <unistd.h>

#include <cmath>

#include "client/client_server_fixture.h"
#include "common/yfiles.h"
#include "renderergl1/gl1_fixture.h"
#include "support/model_writer.h"

// xvfb-run's path, when the build found one
#ifdef YTEST_XVFB_RUN
inline const char *const kXvfbRun = YTEST_XVFB_RUN;
#else
inline const char *const kXvfbRun = nullptr;
#endif

// ---- the scene, as the module's setting gives it ---------------------------

inline const float kEye[3] = {0, 0, 96}, kPitch = 15;     // looks along +x, pitched up
inline const float kModel[3] = {200, 80, 120}, kHalf = 24;  // the cube's centre
inline const float kLight[3] = {120, 80, 120}, kLightRadius = 200;
inline const float kMarkPoint[3] = {300, -100, 0};  // on the floor
inline const float kBesideMark[3] = {300, -40, 0};
inline const float kFlare[3] = {376, -150, 150};
// The patch stands left of the model before the far wall: three columns
// from y 280 to 180, its middle one bowed 40 units towards the eye, and
// three rows from z 40 to 200; kPatchMid is the middle of its curve.
inline const float kPatchMid[3] = {350, 230, 120};

// Colours of the textures; the lightmap's bytes are doubled at the load
// (the map's overbright bit; a window takes none for the display).
inline const int kWall[3] = {200, 160, 120}, kFloor[3] = {160, 160, 160}, kPatch[3] = {96, 200, 160}, kLightmap = 64;
inline const int kSkin[3] = {255, 160, 64}, kPic[3] = {255, 0, 255};
inline const int kSky[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 128, 0}};
inline const char *const kSkySuffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};

inline std::string SceneSetting(void) {
    char text[256];
    snprintf(text, sizeof(text), "%g %g %g %g %g %g %g %g %g %g %g %g %g %g", kEye[0], kEye[1], kEye[2], kPitch, kModel[0], kModel[1],
             kModel[2], kLight[0], kLight[1], kLight[2], kLightRadius, kMarkPoint[0], kMarkPoint[1], kMarkPoint[2]);
    return text;
}

// The window pixel (x right, y down) of a world point seen from the view: a
// 640 x 480 window with a horizontal field of view of 90, so both focal
// lengths are 320 pixels.
struct screenPoint_t {
    int x, y;
};
inline screenPoint_t Project(const float p[3]) {
    const float a = kPitch * (float)M_PI / 180;
    const float fwd[3] = {cosf(a), 0, sinf(a)}, up[3] = {-sinf(a), 0, cosf(a)};
    const float v[3] = {p[0] - kEye[0], p[1] - kEye[1], p[2] - kEye[2]};
    const float depth = v[0] * fwd[0] + v[2] * fwd[2], left = v[1], high = v[0] * up[0] + v[2] * up[2];
    return {(int)lrintf(320 - 320 * left / depth), (int)lrintf(240 - 320 * high / depth)};
}

inline iwImage_t Solid(const int rgb[3]) {
    iwImage_t image;
    image.width = image.height = 4;
    for (int i = 0; i < 16; i++) image.rgba.insert(image.rgba.end(), {(uint8_t)rgb[0], (uint8_t)rgb[1], (uint8_t)rgb[2], 255});
    return image;
}

// The room: a lightmapped floor, walls and a ceiling with an opening onto
// a sky box (its own cluster above the room), the patch, a flare on the far
// wall, a light grid of plain ambient light and visibility between the
// clusters.
inline MapBuilder SceneMap(void) {
    MapBuilder mb;
    const int wall = mb.AddShader("textures/e2e/wall", 0, 1);
    const int floor = mb.AddShader("textures/e2e/floor", 0, 1);
    const int sky = mb.AddShader("textures/e2e/sky", 0x4, 1);
    const int patch = mb.AddShader("textures/e2e/patch", 0, 1);
    const int lightmap = mb.AddLightmap(std::vector<uint8_t>(128 * 128 * 3, kLightmap));
    mb.AddRegion({-144, -336, -16}, {400, 336, 336}, 0, 0);
    mb.AddRegion({-144, -336, 336}, {400, 336, 448}, 1, 0);
    mb.EnableVisibility();
    mb.SetVisible(0, 1);
    mb.SetVisible(1, 0);
    auto box = [&](mbVec3 mins, mbVec3 maxs, int shader, int lm) { mb.AddBoxFaces(mb.AddBox(mins, maxs, shader), shader, lm); };
    box({-144, -336, -16}, {400, 336, 0}, floor, lightmap);
    box({384, -336, 0}, {400, 336, 320}, wall, lightmap);
    box({-144, -336, 0}, {-128, 336, 320}, wall, lightmap);
    box({-128, 320, 0}, {384, 336, 320}, wall, lightmap);
    box({-128, -336, 0}, {384, -320, 320}, wall, lightmap);
    // the ceiling around the opening x 112..240, y -96..96
    box({-128, -320, 320}, {112, 320, 336}, wall, lightmap);
    box({240, -320, 320}, {384, 320, 336}, wall, lightmap);
    box({112, -320, 320}, {240, -96, 336}, wall, lightmap);
    box({112, 96, 320}, {240, 320, 336}, wall, lightmap);
    // the sky box over it
    box({96, -112, 432}, {256, 112, 448}, sky, -1);
    box({96, -112, 336}, {112, 112, 432}, sky, -1);
    box({240, -112, 336}, {256, 112, 432}, sky, -1);
    box({112, -112, 336}, {240, -96, 432}, sky, -1);
    box({112, 96, 336}, {240, 112, 432}, sky, -1);
    std::vector<mbVec3> points;
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++) points.push_back({column == 1 ? 330.0f : 370.0f, 280.0f - 50 * column, 40.0f + 80 * row});
    mb.SetPatchRender(mb.AddPatch(3, 3, points, patch), lightmap);
    mb.AddFlare({kFlare[0], kFlare[1], kFlare[2]}, {1, 1, 1}, {-1, 0, 0});
    mb.SetLightGrid({64, 64, 128}, [](int, int, int) { return std::array<uint8_t, 8>{48, 48, 48, 0, 0, 0, 0, 0}; });
    mb.SetEntities(
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 64\"\n}\n");
    return mb;
}

inline int Channel(const std::string &rgb, int i) { return rgb.size() == 3 ? (uint8_t)rgb[i] : -1; }
inline int Brightness(const std::string &rgb) { return Channel(rgb, 0) + Channel(rgb, 1) + Channel(rgb, 2); }
inline std::string Show(const std::string &rgb) {
    return rgb.size() == 3 ? std::to_string(Channel(rgb, 0)) + " " + std::to_string(Channel(rgb, 1)) + " " + std::to_string(Channel(rgb, 2))
                           : "no pixel";
}

// The client of the scene: the fixed-function library installed under its
// default name, the room written to the server's and the client's install,
// the textures, model and shader script to the client's.
class SceneClientTest : public ClientServerTest {
   protected:
    void SetUp() override {
        if (!kXvfbRun) GTEST_SKIP() << "xvfb-run is missing: the client needs an X server";
        ClientServerTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(TH_InstallRenderer(clientBase.path, TH_RENDERER_OPENGL1, "opengl1"));
        clientRenderer = "opengl1";
        // -a takes the first free display from -n on: a start of its own
        // keeps xvfb-runs of tests running at once from racing for one
        clientWrapper = {kXvfbRun, "-a", "-n", std::to_string(100 + getpid() % 20000), "-s", "-screen 0 1024x768x24"};
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LP_NUM_THREADS", "2", 0);
        setenv("YTEST_CG_SCENE", SceneSetting().c_str(), 1);
        WriteClientFiles();
        const std::vector<uint8_t> map = SceneMap().Build();
        for (const char *root : {install.path, clientBase.path}) MB_WriteToGame(root, "e2e", map);
    }
    void TearDown() override {
        unsetenv("YTEST_CG_SCENE");
        ClientServerTest::TearDown();
    }

    void ClientFile(const std::string &rel, const std::string &data) {
        TH_WriteFile(clientBase.path, (BASEGAME "/" + rel).c_str(), data.data(), data.size());
    }
    void WriteClientFiles(void) {
        ClientFile("textures/e2e/wall.tga", IW_Tga(Solid(kWall), 2, 32));
        ClientFile("textures/e2e/floor.tga", IW_Tga(Solid(kFloor), 2, 32));
        ClientFile("textures/e2e/patch.tga", IW_Tga(Solid(kPatch), 2, 32));
        for (int i = 0; i < 6; i++) ClientFile(std::string("env/e2e_") + kSkySuffixes[i] + ".tga", IW_Tga(Solid(kSky[i]), 2, 32));
        ClientFile("models/e2e/skin.tga", IW_Tga(Solid(kSkin), 2, 32));
        ClientFile("e2e/pic.tga", IW_Tga(Solid(kPic), 2, 32));
        ClientFile("models/e2e/cube.md3", MW_Md3(MW_Md3Cube(kHalf, "models/e2e/skin")));
        ClientFile("scripts/e2e.shader",
                   "textures/e2e/sky\n{\nsurfaceparm sky\nskyparms env/e2e - -\n}\n"
                   "textures/e2e/patch\n{\ncull none\n{\nmap $lightmap\nrgbGen identity\n}\n"
                   "{\nmap textures/e2e/patch.tga\nblendFunc GL_DST_COLOR GL_ZERO\nrgbGen identity\n}\n}\n"
                   "models/e2e/skin\n{\n{\nmap models/e2e/skin.tga\nrgbGen lightingDiffuse\n}\n}\n"
                   "e2e/mark\n{\npolygonOffset\n{\nmap $whiteimage\nblendfunc GL_ZERO GL_SRC_COLOR\nrgbGen const ( 0.25 0.25 0.25 )\n}\n}\n"
                   "flareShader\n{\n{\nmap $whiteimage\nblendfunc add\nrgbGen vertex\n}\n}\n");
    }

    // One run of the client under xvfb-run to its "quit": the console text
    // run once in the game (activeAction) and further arguments, at 30
    // frames a second at most, so that each "wait" is a known least time,
    // and no notify lines over the scene.
    std::string RunSceneClient(const std::string &inGame, const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"+set", "r_fullscreen", "0",  "+set", "r_mode", "3", "+set",
                                         "r_drawSun", "0", "+set", "com_maxfps", "30", "+set", "com_maxfpsUnfocused",
                                         "30", "+set", "con_notifytime", "-1", "+set", "activeAction", inGame};
        args.insert(args.end(), extra.begin(), extra.end());
        thProcess_t client;
        if (!StartClient(&client, args)) {
            ADD_FAILURE() << "the client did not start";
            return "";
        }
        return TH_CleanExit(&client, 240000);
    }
    std::string Shot(const std::string &name) const { return TH_ReadFile(std::string(clientHome.path) + "/" BASEGAME "/" + name); }
    static std::string Pixel(const std::string &tga, screenPoint_t at) { return GL1_TgaPixel(tga, at.x, at.y); }
};
