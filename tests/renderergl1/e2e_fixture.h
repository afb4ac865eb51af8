// e2e_fixture.h -- a renderer library end to end: the dedicated program
// serves a builder map on 127.0.0.1 and the client program draws it on an
// X server (xvfb-run -a, SDL's X11 driver, Mesa's software GL) through the
// native test client-game module's scene mode (YTEST_CG_SCENE, set by the
// test with its map). Screenshots are read back from the client's home
// folder and probed at pixels projected from the module's fixed view.
#pragma once

#include <unistd.h>

#include <cmath>

#include "client/client_server_fixture.h"
#include "common/yfiles.h"
#include "renderergl1/gl1_fixture.h"
#include "support/render_room.h"

// xvfb-run's path, when the build found one
#ifdef YTEST_XVFB_RUN
inline const char *const kXvfbRun = YTEST_XVFB_RUN;
#else
inline const char *const kXvfbRun = nullptr;
#endif

// The picture the module draws over the 64 x 64 pixels at the bottom right.
inline const int kPic[3] = {255, 0, 255};

inline int Channel(const std::string &rgb, int i) { return rgb.size() == 3 ? (uint8_t)rgb[i] : -1; }
inline int Brightness(const std::string &rgb) { return Channel(rgb, 0) + Channel(rgb, 1) + Channel(rgb, 2); }
inline std::string Show(const std::string &rgb) {
    return rgb.size() == 3 ? std::to_string(Channel(rgb, 0)) + " " + std::to_string(Channel(rgb, 1)) + " " + std::to_string(Channel(rgb, 2))
                           : "no pixel";
}

// The client of a scene: the fixed-function library installed under its
// default name, and the module's own media besides the model (the mark's
// shader and the picture).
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
        ClientFile("e2e/pic.tga", RR_SolidTga(kPic));
        ClientFile("scripts/e2e_module.shader",
                   "e2e/mark\n{\npolygonOffset\n{\nmap $whiteimage\nblendfunc GL_ZERO GL_SRC_COLOR\nrgbGen const ( 0.25 0.25 0.25 )\n}\n}\n");
    }
    void TearDown() override {
        unsetenv("YTEST_CG_SCENE");
        ClientServerTest::TearDown();
    }

    void ClientFile(const std::string &rel, const std::string &data) {
        TH_WriteFile(clientBase.path, (BASEGAME "/" + rel).c_str(), data.data(), data.size());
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
    static std::string Pixel(const std::string &tga, rrPixel_t at) { return GL1_TgaPixel(tga, at.x, at.y); }
};
