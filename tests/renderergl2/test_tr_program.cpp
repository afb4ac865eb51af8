// The GLSL library as the client program's renderer on an X server (run
// under xvfb-run): the client binds it by cl_renderer, runs frames and
// quits; a missing library falls back to the default renderer.
#include <stdlib.h>

#include "client/client_fixture.h"
#include "client/client_program_fixture.h"

namespace {
// xvfb-run's display, kept before the fixtures clear it
const std::string xDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
}  // namespace

class GL2ProgramTest : public ClientProgramTest {
   protected:
    void SetUp() override {
        if (xDisplay.empty()) GTEST_SKIP() << "no X display (run under xvfb-run -a)";
        ClientProgramTest::SetUp();
        ASSERT_TRUE(TH_InstallClient(base.path));  // the test renderer as the default, "opengl1"
        setenv("DISPLAY", xDisplay.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LP_NUM_THREADS", "2", 0);
    }
};

TEST_F(GL2ProgramTest, BindsTheLibraryRunsFramesAndQuits) {
    ASSERT_TRUE(TH_InstallRenderer(base.path, TH_RENDERER_OPENGL2, "opengl2"));
    thProcess_t p = Run({"+set", "cl_renderer", "opengl2", "+set", "r_fullscreen", "0", "+set", "r_mode", "3",
                         "+wait", "20", "+quit"});
    std::string all = p.out + p.err;
    EXPECT_EQ(p.exitCode, 0) << all;
    EXPECT_TRUE(TH_InOrder(all, {"----- Initializing Renderer ----\n", "----- R_Init -----\n",
                                 "SDL using driver \"x11\"\n", "Trying to get an OpenGL 3.2 core context\n",
                                 "MODE: 3, 640 x 480 windowed hz:", "----- finished R_Init -----\n",
                                 "RE_Shutdown( 1 )\n"}))
        << all;
}

TEST_F(GL2ProgramTest, AMissingLibraryFallsBackToTheDefaultRenderer) {
    // only the default ("opengl1", here the test renderer) is installed
    thProcess_t p = Run({"+set", "cl_renderer", "opengl2", "+wait", "5", "+quit"});
    std::string all = p.out + p.err;
    EXPECT_EQ(p.exitCode, 0) << all;
    EXPECT_EQ(all.find("----- R_Init -----"), std::string::npos) << all;
}
