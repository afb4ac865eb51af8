// The GLSL library's start-up and shut-down on the offscreen context: its
// settings and commands, the window it keeps over a map change, the
// information commands and the compatibility-context fallback; and the
// start-up's own arithmetic (wave tables, bone count) on the static library.
// (first: the library's header asks for the GL prototypes)
#include "renderergl2/tr_local.h"

#include <cmath>

#include "renderergl2/gl2_fixture.h"

TEST_F(GL2Test, StartsAGLContextAndDescribesIt) {
    std::string out = Register();
    EXPECT_TRUE(TH_InOrder(out, {"----- R_Init -----\n", "Trying to get an OpenGL 3.2 core context\n", "\nGL_VENDOR: ",
                                 "GL_EXTENSIONS: GL_", "GL_MAX_TEXTURE_SIZE: ", "GL_MAX_TEXTURE_IMAGE_UNITS: ",
                                 "MODE: 3, 640 x 480 windowed hz:N/A\n", "GAMMA: software w/ 0 overbright bits\n",
                                 "texturemode: GL_LINEAR_MIPMAP_NEAREST\n", "texenv add: enabled\n",
                                 "----- finished R_Init -----\n"}))
        << out;
    EXPECT_EQ(out.find("Reverting to default context"), std::string::npos) << out;
    EXPECT_EQ(config.textureSizeLimit, GLInteger(GL_MAX_TEXTURE_SIZE));
    EXPECT_GT(config.textureSizeLimit, 0);
    EXPECT_EQ(config.textureUnitCount, GLInteger(GL_MAX_TEXTURE_IMAGE_UNITS));
    EXPECT_EQ(config.envAddUsable, 1);
    // the default state
    EXPECT_TRUE(GLEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(GLEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(GLEnabled(GL_BLEND));
    EXPECT_EQ(GLInteger(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(GLInteger(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_EQ(Command("gfxmeminfo"), "No extension found for GPU memory info.\n");
}

TEST_F(GL2Test, RegistersItsSettingsInOrderAndItsCommands) {
    std::vector<std::string> names;
    Cmd_ExecuteString("set r_picmip 20");  // before the ranges exist: kept as it is until then
    Register();
    // a sample of the table; every latched variable is counted
    struct {
        const char *name, *value;
        int flags;
    } cvars[] = {
        {"com_altivec", "1", CVAR_ARCHIVE},
        {"r_ext_compress_textures", "0", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_colorMipLevels", "0", CVAR_LATCH},
        {"r_detailtextures", "1", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_mode", "-2", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_fullscreen", "1", CVAR_ARCHIVE},
        {"r_uifullscreen", "0", 0},
        {"r_externalGLSL", "0", CVAR_LATCH},
        {"r_hdr", "1", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_postProcess", "1", CVAR_ARCHIVE},
        {"r_forceToneMapMin", "-8.0", CVAR_CHEAT},
        {"r_deluxeSpecular", "0.3", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_pshadowDist", "128", CVAR_ARCHIVE},
        {"r_forceSunAmbientScale", "0.5", CVAR_CHEAT},
        {"r_shadowCascadeZFar", "1024", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_displayRefresh", "0", CVAR_LATCH},
        {"r_fullbright", "0", CVAR_CHEAT | CVAR_LATCH},
        {"r_lodCurveError", "250", CVAR_ARCHIVE | CVAR_CHEAT},
        {"r_znear", "4", CVAR_CHEAT},
        {"r_ignoreGLErrors", "1", CVAR_ARCHIVE},
        {"r_finish", "0", CVAR_ARCHIVE},
        {"r_swapInterval", "0", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_showImages", "0", CVAR_TEMP},
        {"r_debuglight", "0", CVAR_TEMP},
        {"r_printShaders", "0", 0},
        {"r_offsetfactor", "-1", CVAR_CHEAT},
        {"r_offsetunits", "-2", CVAR_CHEAT},
        {"r_drawBuffer", "GL_BACK", CVAR_CHEAT},
        {"cg_shadows", "1", 0},
        {"r_marksOnTriangleMeshes", "0", CVAR_ARCHIVE},
        {"r_maxpolys", "600", 0},
        {"r_maxpolyverts", "3000", 0},
    };
    for (const auto &c : cvars) {
        SCOPED_TRACE(c.name);
        cvarRecord_t *cv = Cvar_FindVar(c.name);
        ASSERT_NE(cv, nullptr);
        EXPECT_STREQ(cv->resetString, c.value);
        EXPECT_EQ(cv->flags & (CVAR_ARCHIVE | CVAR_LATCH | CVAR_CHEAT | CVAR_TEMP), c.flags);
    }
    // the whole list in order, through the static library's table
    int latched = 0, count = 0;
#define R_CVAR_COUNT(pointer, name, value, flags) \
    count++;                                       \
    if ((flags) & CVAR_LATCH) latched++;           \
    EXPECT_NE(Cvar_FindVar(name), nullptr) << name;
    R_CVARS(R_CVAR_COUNT)
#undef R_CVAR_COUNT
    EXPECT_EQ(count, 157);
    EXPECT_EQ(latched, 74);

    // the ranges
    EXPECT_EQ(Cvar_VariableIntegerValue("r_picmip"), 16);
    Cvar_Set("r_znear", "0");
    EXPECT_FLOAT_EQ(Cvar_VariableValue("r_znear"), 0.001f);
    Cvar_Set("r_greyscale", "0.5");
    EXPECT_FLOAT_EQ(Cvar_VariableValue("r_greyscale"), 0.5f);
    Cvar_Set("r_ext_multisample", "9");
    EXPECT_EQ(Cvar_VariableIntegerValue("r_ext_multisample"), 4);
    Cvar_Set("r_displayRefresh", "500");
    EXPECT_EQ(Cvar_VariableIntegerValue("r_displayRefresh"), 200);

    const char *commands[] = {"imagelist", "shaderlist", "skinlist",   "modellist",      "modelist",
                              "screenshot", "screenshotJPEG", "gfxinfo", "minimize", "gfxmeminfo", "exportCubemaps"};
    for (const char *name : commands) EXPECT_NE(Cmd_FindCommand(name), nullptr) << name;
    rx->Shutdown(qfalse);
    for (const char *name : commands) EXPECT_EQ(Cmd_FindCommand(name), nullptr) << name;
}

TEST_F(GL2Test, PolygonPoolsNeverShrinkBelowTheirMinimum) {
    struct {
        const char *polys, *verts;
        int hunkGrowth;  // in pool records beyond the minimum
    } cases[] = {{"0", "0", 0}, {"600", "3000", 0}, {"700", "3000", 100 * 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.polys);
        Cmd_ExecuteString(va("set r_maxpolys %s", c.polys));
        Cmd_ExecuteString(va("set r_maxpolyverts %s", c.verts));
        int before = Hunk_MemoryRemaining();
        if (rx) rx->Shutdown(qfalse);
        Hunk_Clear();
        before = Hunk_MemoryRemaining();
        Register();
        EXPECT_EQ(Cvar_VariableIntegerValue("r_maxpolys"), atoi(c.polys));
        int used = before - Hunk_MemoryRemaining();
        static int minimum = 0;
        if (!minimum) minimum = used;
        EXPECT_GE(used - minimum, c.hunkGrowth);
        EXPECT_LT(used - minimum, c.hunkGrowth + 64);
    }
}

TEST_F(GL2Test, AMapChangeKeepsTheWindowAndAShutDownClosesIt) {
    Register();
    void *window = libRecord.window;
    glConfig_t first = config;

    rx->Shutdown(qfalse);
    std::string out = Register();
    EXPECT_EQ(out.find("Trying to get"), std::string::npos) << out;
    EXPECT_EQ(libRecord.inInits, 1);
    EXPECT_EQ(libRecord.inRestarts, 0);
    EXPECT_EQ(memcmp(&first, &config, sizeof(config)), 0);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), window);

    rx->Shutdown(qtrue);
    EXPECT_EQ(libRecord.inShutdowns, 1);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    int zoneFree = Z_AvailableMemory();
    out = Register();
    EXPECT_NE(out.find("Trying to get an OpenGL 3.2 core context\n"), std::string::npos) << out;
    EXPECT_EQ(libRecord.inInits, 2);
    rx->Shutdown(qtrue);
    rx = nullptr;
    EXPECT_EQ(Z_AvailableMemory(), zoneFree);
}

// A driver that gives no 3.2 core context: the compatibility one is taken.
class GL2CompatibilityTest : public GL2Test {
   protected:
    void SetUp() override {
        setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
        GL2Test::SetUp();
    }
    void TearDown() override {
        GL2Test::TearDown();
        unsetenv("MESA_GL_VERSION_OVERRIDE");
    }
};

TEST_F(GL2CompatibilityTest, RevertsToTheDefaultContext) {
    std::string out = Register();
    EXPECT_TRUE(TH_InOrder(out, {"Trying to get an OpenGL 3.2 core context\n", "Reverting to default context\n",
                                 "GL_VERSION: 2.1", "----- finished R_Init -----\n"}))
        << out;
    EXPECT_EQ(Frame(), "");
}

// The start-up's arithmetic, on the library's code linked into this test.
TEST(GL2StartUp, TriangleWave) {
    R_NoiseInit();
    R_InitWaveTables();
    EXPECT_EQ(tr.triangleTable[256], 1.0f);
    EXPECT_EQ(tr.triangleTable[511], 1.0f - 255.0f / 256.0f);
    EXPECT_EQ(tr.triangleTable[512], 0.0f);
    EXPECT_TRUE(std::signbit(tr.triangleTable[512]));
    EXPECT_EQ(tr.triangleTable[768], -1.0f);
    EXPECT_EQ(tr.squareTable[511], 1.0f);
    EXPECT_EQ(tr.squareTable[512], -1.0f);
    EXPECT_EQ(tr.sinTable[0], 0.0f);
    EXPECT_EQ(tr.inverseSawToothTable[512], 0.5f);
}

TEST(GL2StartUp, BonesFromVertexUniformComponents) {
    struct {
        int components, bones;
    } cases[] = {{1024, 54}, {4096, 128}, {352, 12}, {351, 0}, {100, 0}, {160, 0}};
    for (const auto &c : cases) EXPECT_EQ(R_MaxAnimatedBones(c.components), c.bones) << c.components;
}
