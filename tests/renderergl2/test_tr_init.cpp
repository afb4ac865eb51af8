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
    // The text is matched by fragments in their order, as vendor and limits vary by driver.
    // "GL_EXTENSIONS: GL_" asks for at least one extension name, so an empty list fails. The mode
    // line is not the one the defaults in the next test would give (r_mode -2, r_fullscreen 1).
    EXPECT_TRUE(TH_InOrder(out, {"----- R_Init -----\n", "Trying to get an OpenGL 3.2 core context\n", "\nGL_VENDOR: ",
                                 "GL_EXTENSIONS: GL_", "GL_MAX_TEXTURE_SIZE: ", "GL_MAX_TEXTURE_IMAGE_UNITS: ",
                                 "MODE: 3, 640 x 480 windowed hz:N/A\n", "GAMMA: software w/ 1 overbright bits\n",
                                 "texturemode: GL_LINEAR_MIPMAP_NEAREST\n", "texenv add: enabled\n",
                                 "----- finished R_Init -----\n"}))
        << out;
    // GL2CompatibilityTest expects this very message, so here it must be absent: the core context
    // was obtained at the first attempt.
    EXPECT_EQ(out.find("Reverting to default context"), std::string::npos) << out;
    // The limits are compared with what the live context answers, so the test fixes no number of a
    // certain driver.
    EXPECT_EQ(config.textureSizeLimit, GLInteger(GL_MAX_TEXTURE_SIZE));
    // The comparison above would also hold if both sides were 0, so a real size is asked for.
    EXPECT_GT(config.textureSizeLimit, 0);
    EXPECT_EQ(config.textureUnitCount, GLInteger(GL_MAX_TEXTURE_IMAGE_UNITS));
    EXPECT_EQ(config.envAddUsable, 1);
    // the default state
    EXPECT_TRUE(GLEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(GLEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(GLEnabled(GL_BLEND));
    // GL itself starts with GL_LESS, GL_BACK and the scissor test off, so GL_LEQUAL here, GL_FRONT
    // below and the scissor test above show that the start-up set its own state. The depth
    // function can be read although the depth test is off, as GL keeps the two apart.
    EXPECT_EQ(GLInteger(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(GLInteger(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_EQ(Command("gfxmeminfo"), "No extension found for GPU memory info.\n");
}

TEST_F(GL2Test, RegistersItsSettingsInOrderAndItsCommands) {
    // Set before Register, so the variable already holds 20 when the library registers it. Its
    // default in the table stays "1", while the value read further down is 16, the upper end of
    // the range.
    Cmd_ExecuteString("set r_picmip 20");  // the range applies at the registration
    Register();
    // every variable in registration order: name, default, flags (A archive,
    // L latch, C cheat, T temporary, - none)
    struct {
        // The value is the default, compared with resetString and not with the current value; that
        // is why r_picmip passes with "1" while it holds 16. The order of the letters in flags
        // does not matter.
        const char *name, *value, *flags;
    } cvars[] = {
        {"com_altivec", "1", "A"},
        {"r_allowExtensions", "1", "AL"},
        {"r_ext_compress_textures", "0", "AL"},
        {"r_ext_multitexture", "1", "AL"},
        {"r_ext_compiled_vertex_array", "1", "AL"},
        {"r_ext_texture_env_add", "1", "AL"},
        {"r_ext_framebuffer_object", "1", "AL"},
        {"r_ext_texture_float", "1", "AL"},
        {"r_ext_framebuffer_multisample", "0", "AL"},
        {"r_arb_seamless_cube_map", "0", "AL"},
        {"r_arb_vertex_array_object", "1", "AL"},
        {"r_ext_direct_state_access", "1", "AL"},
        {"r_ext_texture_filter_anisotropic", "0", "AL"},
        {"r_ext_max_anisotropy", "2", "AL"},
        {"r_picmip", "1", "AL"},
        {"r_roundImagesDown", "1", "AL"},
        {"r_colorMipLevels", "0", "L"},
        {"r_detailtextures", "1", "AL"},
        {"r_texturebits", "0", "AL"},
        {"r_colorbits", "0", "AL"},
        {"r_stencilbits", "8", "AL"},
        {"r_depthbits", "0", "AL"},
        {"r_ext_multisample", "0", "AL"},
        {"r_overBrightBits", "1", "AL"},
        {"r_ignorehwgamma", "0", "AL"},
        {"r_mode", "-2", "AL"},
        {"r_fullscreen", "1", "A"},
        {"r_noborder", "0", "AL"},
        {"r_customwidth", "1600", "AL"},
        {"r_customheight", "1024", "AL"},
        {"r_customPixelAspect", "1", "AL"},
        {"r_simpleMipMaps", "1", "AL"},
        {"r_vertexLight", "0", "AL"},
        {"r_uifullscreen", "0", "-"},
        {"r_subdivisions", "4", "AL"},
        {"r_stereoEnabled", "0", "AL"},
        {"r_greyscale", "0", "AL"},
        {"r_externalGLSL", "0", "L"},
        {"r_hdr", "1", "AL"},
        {"r_floatLightmap", "0", "AL"},
        {"r_postProcess", "1", "A"},
        {"r_toneMap", "1", "A"},
        {"r_forceToneMap", "0", "C"},
        {"r_forceToneMapMin", "-8.0", "C"},
        {"r_forceToneMapAvg", "-2.0", "C"},
        {"r_forceToneMapMax", "0.0", "C"},
        {"r_autoExposure", "1", "A"},
        {"r_forceAutoExposure", "0", "C"},
        {"r_forceAutoExposureMin", "-2.0", "C"},
        {"r_forceAutoExposureMax", "2.0", "C"},
        {"r_cameraExposure", "1", "C"},
        {"r_depthPrepass", "1", "A"},
        {"r_ssao", "0", "AL"},
        {"r_normalMapping", "1", "AL"},
        {"r_specularMapping", "1", "AL"},
        {"r_deluxeMapping", "1", "AL"},
        {"r_parallaxMapping", "0", "AL"},
        {"r_cubeMapping", "0", "AL"},
        {"r_cubemapSize", "128", "AL"},
        {"r_deluxeSpecular", "0.3", "AL"},
        {"r_pbr", "0", "AL"},
        {"r_baseNormalX", "1.0", "AL"},
        {"r_baseNormalY", "1.0", "AL"},
        {"r_baseParallax", "0.05", "AL"},
        {"r_baseSpecular", "0.04", "AL"},
        {"r_baseGloss", "0.3", "AL"},
        {"r_glossType", "1", "AL"},
        {"r_dlightMode", "0", "AL"},
        {"r_pshadowDist", "128", "A"},
        {"r_mergeLightmaps", "1", "AL"},
        {"r_imageUpsample", "0", "AL"},
        {"r_imageUpsampleMaxSize", "1024", "AL"},
        {"r_imageUpsampleType", "1", "AL"},
        {"r_genNormalMaps", "0", "AL"},
        {"r_forceSun", "0", "C"},
        {"r_forceSunLightScale", "1.0", "C"},
        {"r_forceSunAmbientScale", "0.5", "C"},
        {"r_drawSunRays", "0", "AL"},
        {"r_sunlightMode", "1", "AL"},
        {"r_sunShadows", "1", "AL"},
        {"r_shadowFilter", "1", "AL"},
        {"r_shadowBlur", "0", "AL"},
        {"r_shadowMapSize", "1024", "AL"},
        {"r_shadowCascadeZNear", "8", "AL"},
        {"r_shadowCascadeZFar", "1024", "AL"},
        {"r_shadowCascadeZBias", "0", "AL"},
        {"r_ignoreDstAlpha", "1", "AL"},
        {"r_displayRefresh", "0", "L"},
        {"r_fullbright", "0", "CL"},
        {"r_mapOverBrightBits", "1", "L"},
        {"r_intensity", "1", "L"},
        {"r_singleShader", "0", "CL"},
        {"r_lodCurveError", "250", "AC"},
        {"r_lodbias", "0", "A"},
        {"r_flares", "0", "A"},
        {"r_znear", "4", "C"},
        {"r_zproj", "64", "A"},
        {"r_stereoSeparation", "64", "A"},
        {"r_ignoreGLErrors", "1", "A"},
        {"r_fastsky", "0", "A"},
        {"r_origfastsky", "0", "A"},
        {"r_inGameVideo", "1", "A"},
        {"r_drawSun", "0", "A"},
        {"r_dynamiclight", "1", "A"},
        {"r_dlightBacks", "1", "A"},
        {"r_finish", "0", "A"},
        {"r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", "A"},
        {"r_swapInterval", "0", "AL"},
        {"r_gamma", "1", "A"},
        {"r_facePlaneCull", "1", "A"},
        {"r_railWidth", "16", "A"},
        {"r_railCoreWidth", "6", "A"},
        {"r_railSegmentLength", "32", "A"},
        {"r_ambientScale", "0.6", "C"},
        {"r_directedScale", "1", "C"},
        {"r_anaglyphMode", "0", "A"},
        {"r_showImages", "0", "T"},
        {"r_debuglight", "0", "T"},
        {"r_debugSort", "0", "C"},
        {"r_printShaders", "0", "-"},
        {"r_saveFontData", "0", "-"},
        {"r_nocurves", "0", "C"},
        {"r_drawworld", "1", "C"},
        {"r_lightmap", "0", "-"},
        {"r_portalOnly", "0", "C"},
        {"r_flareSize", "40", "C"},
        {"r_flareFade", "7", "C"},
        {"r_flareCoeff", "150", "C"},
        {"r_skipBackEnd", "0", "C"},
        {"r_measureOverdraw", "0", "C"},
        {"r_lodscale", "5", "C"},
        {"r_norefresh", "0", "C"},
        {"r_drawentities", "1", "C"},
        {"r_ignore", "1", "C"},
        {"r_nocull", "0", "C"},
        {"r_novis", "0", "C"},
        {"r_showcluster", "0", "C"},
        {"r_speeds", "0", "C"},
        {"r_verbose", "0", "C"},
        {"r_logFile", "0", "C"},
        {"r_debugSurface", "0", "C"},
        {"r_nobind", "0", "C"},
        {"r_showtris", "0", "C"},
        {"r_showsky", "0", "C"},
        {"r_shownormals", "0", "C"},
        {"r_clear", "0", "C"},
        {"r_offsetfactor", "-1", "C"},
        {"r_offsetunits", "-2", "C"},
        {"r_drawBuffer", "GL_BACK", "C"},
        {"r_lockpvs", "0", "C"},
        {"r_noportals", "0", "C"},
        {"cg_shadows", "1", "-"},
        {"r_marksOnTriangleMeshes", "0", "A"},
        {"r_aviMotionJpegQuality", "90", "A"},
        {"r_screenshotJpegQuality", "90", "A"},
        {"r_maxpolys", "600", "-"},
        {"r_maxpolyverts", "3000", "-"},
    };
    // A row added or lost is noticed here. A new variable needs this number changed, its row in
    // the right place, and the latched count below raised if it has an L.
    ASSERT_EQ(ARRAY_LEN(cvars), 157u);
    std::vector<std::string> expected;
    int latched = 0;
    for (const auto &c : cvars) {
        SCOPED_TRACE(c.name);
        expected.push_back(c.name);
        cvarRecord_t *cv = Cvar_FindVar(c.name);
        // Stops the test at the first missing variable, as the lines below read through the
        // pointer.
        ASSERT_NE(cv, nullptr);
        EXPECT_STREQ(cv->resetString, c.value);
        int flags = 0;
        // Each letter adds its bit: "AL" gives CVAR_ARCHIVE | CVAR_LATCH, and "-" adds 0, so it
        // stands for no flag at all.
        for (const char *f = c.flags; *f; f++)
            flags |= *f == 'A' ? CVAR_ARCHIVE : *f == 'L' ? CVAR_LATCH : *f == 'C' ? CVAR_CHEAT : *f == 'T' ? CVAR_TEMP : 0;
        // Only these four bits are compared; others that the variable may carry are masked out and
        // do not fail the test.
        EXPECT_EQ(cv->flags & (CVAR_ARCHIVE | CVAR_LATCH | CVAR_CHEAT | CVAR_TEMP), flags);
        if (flags & CVAR_LATCH) latched++;
    }
    EXPECT_EQ(latched, 74);
    // first, before the window layer's own
    ASSERT_GE(registered.size(), expected.size());
    // Cuts off the names registered after the library's own. The size check above has to come
    // first, since resize would fill a shorter list with empty names.
    registered.resize(expected.size());
    EXPECT_EQ(registered, expected);

    // the ranges
    EXPECT_EQ(Cvar_VariableIntegerValue("r_picmip"), 16);
    // A value below the range is raised to its lower end: 0 becomes 0.001.
    Cvar_Set("r_znear", "0");
    EXPECT_FLOAT_EQ(Cvar_VariableValue("r_znear"), 0.001f);
    // A fraction is kept as it is, so this variable's range is not limited to whole numbers.
    Cvar_Set("r_greyscale", "0.5");
    EXPECT_FLOAT_EQ(Cvar_VariableValue("r_greyscale"), 0.5f);
    // The variable is latched, yet Cvar_Set takes effect at once: the next line already reads the
    // value, cut from 9 to 4.
    Cvar_Set("r_ext_multisample", "9");
    EXPECT_EQ(Cvar_VariableIntegerValue("r_ext_multisample"), 4);
    Cvar_Set("r_displayRefresh", "500");
    EXPECT_EQ(Cvar_VariableIntegerValue("r_displayRefresh"), 200);

    const std::vector<std::string> commands = {"imagelist",      "shaderlist", "skinlist", "modellist",
                                               "modelist",       "screenshot", "screenshotJPEG", "gfxinfo",
                                               "minimize",       "gfxmeminfo", "exportCubemaps"};
    // Whole lists are compared, so a command in another place, an extra one or a missing one
    // fails. Both spellings, modellist and modelist, are expected.
    EXPECT_EQ(added, commands);
    for (const std::string &name : commands) EXPECT_NE(Cmd_FindCommand(name.c_str()), nullptr) << name;
    // Even the shut-down that keeps the window has to take the commands away, since the next start
    // adds them again.
    rx->Shutdown(qfalse);
    for (const std::string &name : commands) EXPECT_EQ(Cmd_FindCommand(name.c_str()), nullptr) << name;
}

// The pools' size is not read directly. It is inferred from how much hunk memory a start-up takes,
// compared with the first case, where both settings are 0. That 600 and 3000 take the same shows
// these to be the minimum.
TEST_F(GL2Test, PolygonPoolsNeverShrinkBelowTheirMinimum) {
    struct {
        const char *polys, *verts;
        // Compared with a difference in bytes: 700 polygons are 100 above the minimum of 600, at
        // 24 bytes each, so 2400.
        int hunkGrowth;  // in pool records beyond the minimum
    } cases[] = {{"0", "0", 0}, {"600", "3000", 0}, {"700", "3000", 100 * 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.polys);
        // Both settings must be in place before Register, which allocates the pools from them.
        Cmd_ExecuteString(va("set r_maxpolys %s", c.polys));
        Cmd_ExecuteString(va("set r_maxpolyverts %s", c.verts));
        int before = Hunk_MemoryRemaining();
        // The renderer of the round before is shut down ahead of the clearing of the hunk. Each
        // round then starts from an equally empty hunk, without which the amounts used could not
        // be compared.
        if (rx) rx->Shutdown(qfalse);
        Hunk_Clear();
        before = Hunk_MemoryRemaining();
        Register();
        // The minimum applies to the pool and not to the variable, which still reads 0 in the
        // first case.
        EXPECT_EQ(Cvar_VariableIntegerValue("r_maxpolys"), atoi(c.polys));
        int used = before - Hunk_MemoryRemaining();
        // Holds the first round's use as the baseline for the later ones, so the case with both
        // settings at 0 must stay first in the table.
        static int minimum = 0;
        if (!minimum) minimum = used;
        EXPECT_GE(used - minimum, c.hunkGrowth);
        // Leaves less than 64 bytes of slack: the last case passes from 2400 to 2463 bytes.
        EXPECT_LT(used - minimum, c.hunkGrowth + 64);
    }
}

TEST_F(GL2Test, AMapChangeKeepsTheWindowAndAShutDownClosesIt) {
    Register();
    void *window = libRecord.window;
    // A copy, because the next Register fills config again and the two are compared byte for byte.
    glConfig_t first = config;

    // qfalse is the shut-down of a map change. The next start finds the window still there, so it
    // does not ask for a context and the count of input starts stays at 1.
    rx->Shutdown(qfalse);
    std::string out = Register();
    EXPECT_EQ(out.find("Trying to get"), std::string::npos) << out;
    EXPECT_EQ(libRecord.inInits, 1);
    EXPECT_EQ(libRecord.inRestarts, 0);
    EXPECT_EQ(memcmp(&first, &config, sizeof(config)), 0);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), window);

    // qtrue closes the window as well: input is shut down and no GL context is current any more.
    rx->Shutdown(qtrue);
    EXPECT_EQ(libRecord.inShutdowns, 1);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    // Measured after one full start and shut-down, so that whatever stays allocated from the first
    // start is already counted. A second full cycle has to come back to exactly this amount, or it
    // has leaked zone memory.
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
        // Mesa reads this variable and reports GL 2.1, below the 3.2 that is asked for. It has to
        // be set before the base class's SetUp, so that it is in place before any context is
        // created.
        setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
        GL2Test::SetUp();
    }
    // The reverse order of SetUp: the override lasts until the base class has finished, and is
    // then removed so that later tests in this process get the driver's real version.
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
    // The fallback must be usable and not merely started: a frame drawn on it gives no message.
    EXPECT_EQ(Frame(), "");
}

// The start-up's arithmetic, on the library's code linked into this test.
TEST(GL2StartUp, TriangleWave) {
    R_NoiseInit();
    R_InitWaveTables();
    // The wave peaks a quarter of the way through a period of 1024 entries, crosses zero at 512
    // and is lowest at 768.
    EXPECT_EQ(tr.triangleTable[256], 1.0f);
    // One step before the crossing: 1 - 255/256 = 1/256, so the fall is linear in steps of 1/256.
    EXPECT_EQ(tr.triangleTable[511], 1.0f - 255.0f / 256.0f);
    EXPECT_EQ(tr.triangleTable[512], 0.0f);
    // The zero at 512 is a negative one, as when the second half is the first half negated. The
    // comparison above cannot tell, since -0.0 equals 0.0.
    EXPECT_TRUE(std::signbit(tr.triangleTable[512]));
    EXPECT_EQ(tr.triangleTable[768], -1.0f);
    EXPECT_EQ(tr.squareTable[511], 1.0f);
    EXPECT_EQ(tr.squareTable[512], -1.0f);
    EXPECT_EQ(tr.sinTable[0], 0.0f);
    // Half way through the period the falling ramp has come from 1 to 1 - 512/1024 = 0.5.
    EXPECT_EQ(tr.inverseSawToothTable[512], 0.5f);
}

TEST(GL2StartUp, BonesFromVertexUniformComponents) {
    struct {
        // The cases fit 160 components held back and 16 for each bone's matrix: (1024 - 160) / 16
        // = 54. 4096 would give 246 and is capped at 128. 352 gives exactly 12, the fewest
        // accepted; 351 gives 11 and so 0, as do 160 and 100, where nothing is left for bones.
        int components, bones;
    } cases[] = {{1024, 54}, {4096, 128}, {352, 12}, {351, 0}, {100, 0}, {160, 0}};
    for (const auto &c : cases) EXPECT_EQ(R_MaxAnimatedBones(c.components), c.bones) << c.components;
}

// A known code gives its name, any other its number in decimal. 0x0506 and 0x04ff lie just past
// either end of the named codes: 0x0506 is 1286 and 0x04ff is 1279.
TEST(GL2StartUp, GLErrorNames) {
    struct {
        int code;
        const char *name;
    } cases[] = {{0x0500, "GL_INVALID_ENUM"},   {0x0502, "GL_INVALID_OPERATION"}, {0x0505, "GL_OUT_OF_MEMORY"},
                 {0x0506, "1286"},              {0x04ff, "1279"}};
    for (const auto &c : cases) {
        char s[64];
        R_GLErrorName(c.code, s, sizeof(s));
        EXPECT_STREQ(s, c.name) << c.code;
    }
}
