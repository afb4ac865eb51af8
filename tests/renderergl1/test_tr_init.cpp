// The fixed-function renderer library's start-up and shut-down on a real GL
// context: the window and glConfig_t, the extension switches, the settings
// and commands it registers, what a shut-down keeps or closes, and GL ES
// contexts refused. The entry point and the video modes are
// shared/test_tr_refapi.cpp.
#include <math.h>
#include <string.h>

#include "renderergl1/gl1_fixture.h"

// Two sources are checked against each other: the log that Register returns, whose lines must come
// in start-up order, and the config record filled by the same start. Mode 3 is 640 x 480, so the
// log, the record and the real SDL window must all show that size.
TEST_F(GL1Test, StartsAGLContextAndDescribesIt) {
    std::string out = Register();
    EXPECT_TRUE(TH_InOrder(out, {"----- R_Init -----\n", "SDL using driver \"offscreen\"\n", "Initializing OpenGL display\n",
                                 "...setting mode 3: 640 480\n", "Using 24 color bits, 24 depth, 8 stencil display.\n",
                                 "GL_RENDERER: ", "Initializing OpenGL extensions\n", "...using GL_ARB_multitexture\n",
                                 "\nGL_VENDOR: ", "PIXELFORMAT: color(24-bits) Z(24-bit) stencil(8-bits)\n",
                                 "MODE: 3, 640 x 480 windowed hz:N/A\n", "----- finished R_Init -----\n"}))
        << out;
    EXPECT_STREQ(Cvar_VariableString("r_sdlDriver"), "offscreen");

    const glConfig_t &c = config;
    EXPECT_GT(strlen(c.rendererName), 0u);
    EXPECT_NE(c.rendererName[strlen(c.rendererName) - 1], '\n');
    EXPECT_GT(strlen(c.vendorName), 0u);
    // A desktop GL version text starts with its number, while a GL ES one starts with the words
    // "OpenGL ES", so a digit here also tells that the context is of the right kind.
    EXPECT_TRUE(c.versionText[0] >= '1' && c.versionText[0] <= '9') << c.versionText;
    EXPECT_EQ(c.windowWidth, 640);
    EXPECT_EQ(c.windowHeight, 480);
    EXPECT_FLOAT_EQ(c.windowAspectRatio, 640.0f / 480.0f);
    EXPECT_EQ(c.colorBitCount, 24);
    EXPECT_EQ(c.depthBitCount, 24);
    EXPECT_EQ(c.stencilBitCount, 8);
    EXPECT_GT(c.textureSizeLimit, 0);
    EXPECT_GE(c.textureUnitCount, 2);
    EXPECT_EQ(c.driverKind, 0);
    EXPECT_EQ(c.hardwareKind, 0);
    EXPECT_EQ(c.compressionKind, 0);  // found, but switched off by default
    EXPECT_EQ(c.envAddUsable, 1);
    EXPECT_EQ(c.anisotropyUsable, 0);
    EXPECT_EQ(c.fullscreenFlag, 0);
    EXPECT_EQ(c.stereoFlag, 0);
    EXPECT_EQ(c.reservedFlag, 0);

    // whole names separated by single blanks, within the record
    std::string list = c.extensionList;
    // Strictly less, because the array must also hold the terminating zero.
    EXPECT_LT(list.size(), sizeof(c.extensionList));
    // Stops here on an empty list, since back() below needs at least one character.
    ASSERT_FALSE(list.empty());
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test; the tests below use it the same way.
    EXPECT_EQ(list.rfind("GL_", 0), 0u);
    EXPECT_EQ(list.find("  "), std::string::npos);
    EXPECT_NE(list.back(), ' ');
    // The blanks added at both ends let the first and the last name match too, and keep a longer
    // name that merely contains this one from counting.
    EXPECT_NE((" " + list + " ").find(" GL_ARB_multitexture "), std::string::npos) << list;

    // the window went to input, and is the current GL context's
    ASSERT_EQ(libRecord.inInits, 1);
    // An ASSERT, because the SDL calls below are given this pointer.
    ASSERT_NE(libRecord.window, nullptr);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), libRecord.window);
    int w = 0, h = 0;
    SDL_GetWindowSize((SDL_Window *)libRecord.window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_STREQ(SDL_GetWindowTitle((SDL_Window *)libRecord.window), "Orvane Tamsker Gorvint");
}

// Two starts, each asking for fullscreen and each getting a window. The first takes the
// abnormal-exit path, which puts mode, fullscreen and centring back to 3, 0, 0 and clears its own
// flag. That clearing matters to the second start: with the flag still at 1, fullscreen could be
// dropped for the wrong reason and in_nograb would not be what is tested.
TEST_F(GL1Test, SafeStartsAfterAnAbnormalExitOrWithoutGrab) {
    Cvar_Get("com_abnormalExit", "0", CVAR_ROM);
    Cvar_Set("com_abnormalExit", "1");
    Cvar_Set("r_mode", "6");
    Cvar_Set("r_fullscreen", "1");
    Cvar_Set("r_centerWindow", "1");
    Register();
    EXPECT_EQ(config.windowWidth, 640);
    EXPECT_EQ(config.fullscreenFlag, 0);
    EXPECT_STREQ(Cvar_VariableString("r_mode"), "3");
    EXPECT_STREQ(Cvar_VariableString("r_fullscreen"), "0");
    EXPECT_STREQ(Cvar_VariableString("r_centerWindow"), "0");
    EXPECT_STREQ(Cvar_VariableString("com_abnormalExit"), "0");
    // A full shut-down, so that the next Register sets the video mode anew instead of taking over
    // the open window.
    rx->Shutdown(qtrue);

    Cvar_Get("in_nograb", "0", 0);
    Cvar_Set("in_nograb", "1");
    // Asked for again, as the safe start has left it at 0.
    Cvar_Set("r_fullscreen", "1");
    std::string out = Register();
    EXPECT_NE(out.find("Fullscreen not allowed with in_nograb 1\n"), std::string::npos) << out;
    EXPECT_EQ(config.fullscreenFlag, 0);
    EXPECT_STREQ(Cvar_VariableString("r_fullscreen"), "0");
}

// Each row is one start with its own settings on top of a common base. The row for
// r_allowExtensions 0 shows that this switch outranks the others: texture env add ends at 0
// although its own switch is still 1.
TEST_F(GL1Test, ExtensionSwitches) {
    struct {
        const char *settings;
        // Lines that must appear in this order; others may stand between them.
        std::initializer_list<const char *> printed;
        int compressionKind, envAddUsable, anisotropyUsable;
        const char *multitexture;
    } cases[] = {
        {"", {"...ignoring GL_EXT_texture_compression_s3tc\n", "...ignoring GL_S3_s3tc\n", "...using GL_EXT_texture_env_add\n",
              "...using GL_ARB_multitexture\n", "...using GL_EXT_compiled_vertex_array\n",
              "...ignoring GL_EXT_texture_filter_anisotropic\n"},
         0, 1, 0, "multitexture: enabled\n"},
        {"set r_allowExtensions 0", {"* IGNORING OPENGL EXTENSIONS *\n"}, 0, 0, 0, "multitexture: disabled\n"},
        {"set r_ext_compress_textures 1", {"...using GL_EXT_texture_compression_s3tc\n"}, 2, 1, 0, "multitexture: enabled\n"},
        {"set r_ext_multitexture 0; set r_ext_texture_env_add 0",
         {"...ignoring GL_EXT_texture_env_add\n", "...ignoring GL_ARB_multitexture\n"}, 0, 0, 0, "multitexture: disabled\n"},
        {"set r_ext_texture_filter_anisotropic 1", {"...using GL_EXT_texture_filter_anisotropic (max: "}, 0, 1, 1,
         "multitexture: enabled\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        // Settings outlive a shut-down, so all five switches are put back first; otherwise the 0
        // of the second row would still rule the third.
        Cbuf_AddText("set r_allowExtensions 1; set r_ext_compress_textures 0; set r_ext_multitexture 1; "
                     "set r_ext_texture_env_add 1; set r_ext_texture_filter_anisotropic 0\n");
        // Queued behind the base settings and run after them, so the row's values win. The first
        // row adds an empty line and tests the base itself.
        Cbuf_AddText(va("%s\n", c.settings));
        Cbuf_Execute();
        std::string out = Register();
        EXPECT_TRUE(TH_InOrder(out, c.printed)) << out;
        EXPECT_NE(out.find(c.multitexture), std::string::npos) << out;
        if (c.compressionKind == 2) {  // GL_S3_s3tc is not probed then
            for (const char *line : {"...using GL_S3_s3tc", "...ignoring GL_S3_s3tc", "...GL_S3_s3tc not found"})
                EXPECT_EQ(out.find(line), std::string::npos) << out;
        }
        EXPECT_EQ(config.compressionKind, c.compressionKind);
        EXPECT_EQ(config.envAddUsable, c.envAddUsable);
        EXPECT_EQ(config.anisotropyUsable, c.anisotropyUsable);
        // Closes the window as well, so the next row starts with a new context and looks for the
        // extensions again.
        rx->Shutdown(qtrue);
    }
}

TEST_F(GL1Test, RegistersItsSettingsAndCommands) {
    Register();
    struct {
        const char *name, *value;
        int flags;
    } cvars[] = {
        {"com_altivec", "1", CVAR_ARCHIVE},
        {"r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", CVAR_ARCHIVE},
        {"r_screenshotJpegQuality", "90", CVAR_ARCHIVE},
        {"r_mode", "3", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_swapInterval", "0", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_intensity", "1", CVAR_LATCH},
        {"r_maxpolys", "600", 0},
        {"r_maxpolyverts", "3000", 0},
        {"r_singleShader", "0", CVAR_CHEAT | CVAR_LATCH},
        {"r_lodCurveError", "250", CVAR_ARCHIVE | CVAR_CHEAT},
        {"r_drawBuffer", "GL_BACK", CVAR_CHEAT},
        {"r_offsetunits", "-2", CVAR_CHEAT},
        {"r_debuglight", "0", CVAR_TEMP},
        {"r_allowResize", "0", CVAR_ARCHIVE | CVAR_LATCH},
        {"r_availableModes", "", CVAR_ROM},
    };
    for (const auto &c : cvars) {
        SCOPED_TRACE(c.name);
        // The variable exists already, so the empty default and the zero flags given here serve
        // just to fetch its record. resetString is the default it was registered with, whatever
        // its current value.
        cvarRecord_t *cv = Cvar_Get(c.name, "", 0);
        EXPECT_STREQ(cv->resetString, c.value);
        // Masked to the five kinds in the table, so other bits don't matter; an expected 0 means
        // that none of the five is set.
        EXPECT_EQ(cv->flags & (CVAR_ARCHIVE | CVAR_LATCH | CVAR_CHEAT | CVAR_TEMP | CVAR_ROM), c.flags);
    }
    // ranges hold from the registration on
    Cvar_Set("r_picmip", "20");
    // Values above the range are held to its upper end: 20 becomes 16, and below 9 becomes 4 and
    // 500 becomes 200. The gfxinfo check further down relies on this 16.
    EXPECT_EQ(Cvar_VariableIntegerValue("r_picmip"), 16);
    Cvar_Set("r_ext_multisample", "9");
    EXPECT_EQ(Cvar_VariableIntegerValue("r_ext_multisample"), 4);
    Cvar_Set("r_displayRefresh", "500");
    EXPECT_EQ(Cvar_VariableIntegerValue("r_displayRefresh"), 200);

    const char *commands[] = {"imagelist", "shaderlist", "skinlist", "modellist", "modelist",
                              "screenshot", "screenshotJPEG", "gfxinfo", "minimize"};
    for (const char *name : commands) EXPECT_NE(Cmd_FindCommand(name), nullptr) << name;
    std::string modes = TH_Printed([] { Cmd_ExecuteString("modelist"); });
    EXPECT_EQ(modes.rfind("\nMode  0: 320x240\nMode  1: 400x300\n", 0), 0u) << modes;
    EXPECT_NE(modes.find("Mode 10: 2048x1536\nMode 11: 856x480 (wide)\n\n"), std::string::npos) << modes;
    std::string info = TH_Printed([] { Cmd_ExecuteString("gfxinfo"); });
    EXPECT_TRUE(TH_InOrder(info, {"\nGL_VENDOR: ", "GL_EXTENSIONS: GL_", "GL_MAX_TEXTURE_SIZE: ", "GL_MAX_TEXTURE_UNITS_ARB: ",
                                  "rendering primitives: single glDrawElements\n", "texturemode: GL_LINEAR_MIPMAP_NEAREST\n",
                                  "picmip: 16\n", "compiled vertex arrays: enabled\n", "texenv add: enabled\n",
                                  "compressed textures: disabled\n"}))
        << info;
    // These three have no output to compare; they are run to show that they get through on a live
    // context.
    Cmd_ExecuteString("minimize");
    Cmd_ExecuteString("imagelist");
    Cmd_ExecuteString("screenshot");

    // Even the shut-down that keeps the window must take the commands away, as their functions
    // belong to the library.
    rx->Shutdown(qfalse);
    for (const char *name : commands) EXPECT_EQ(Cmd_FindCommand(name), nullptr) << name;
}

// Follows one window through three starts. The counters in libRecord add up over the whole test,
// so inInits stays at 1 over the map change and reaches 2 with the new window.
TEST_F(GL1Test, AMapChangeKeepsTheWindowAndAShutDownClosesIt) {
    Register();
    void *window = libRecord.window;
    glConfig_t first = config;

    // a map change: the registration starts over in the same window and context
    rx->Shutdown(qfalse);
    EXPECT_EQ(libRecord.inShutdowns, 0);
    std::string out = Register();
    EXPECT_EQ(out.find("Initializing OpenGL display"), std::string::npos) << out;
    EXPECT_EQ(libRecord.inInits, 1);
    // Compared byte by byte, so even the unused ends of the text fields must come out the same
    // after the second registration.
    EXPECT_EQ(memcmp(&first, &config, sizeof(config)), 0);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), window);

    // the end: input first, then the window and SDL video go
    rx->Shutdown(qtrue);
    EXPECT_EQ(libRecord.inShutdowns, 1);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    EXPECT_EQ(Cmd_FindCommand("gfxinfo"), nullptr);

    // and a new window on the next start, as after a video restart, with
    // nothing of the renderer's left in the zone
    int zoneFree = Z_AvailableMemory();
    out = Register();
    EXPECT_NE(out.find("Initializing OpenGL display"), std::string::npos) << out;
    EXPECT_EQ(libRecord.inInits, 2);
    EXPECT_EQ(config.windowWidth, 640);
    rx->Shutdown(qtrue);
    rx = nullptr;
    EXPECT_EQ(Z_AvailableMemory(), zoneFree);
}

// A GL ES context is never enough for the fixed-function library, whatever
// groups of entry points it resolves.
TEST_F(GL1Test, RefusesGLESContexts) {
    // The error text is matched at its start and its end, since what stands between them is the
    // driver's own version text. The two versions fail with different messages: 1.1 is named as
    // ES-CM, 2.0 is told which desktop version is required.
    struct {
        int major, minor;
        const char *start, *end;
    } cases[] = {
        {1, 1, "Unsupported OpenGL Version: OpenGL ES-CM 1.1", "\n"},
        {2, 0, "Unsupported OpenGL Version (OpenGL ES ", "), OpenGL 1.2 is required\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        // the library's mode setting keeps the profile asked for here
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL accepts GL attributes only while its video subsystem is up, so these calls must
        // follow the SDL_InitSubSystem above and come before Register creates the context.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, c.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, c.minor);
        thError_t e;
        std::string out = Register(&e);
        ASSERT_TRUE(e.raised) << out;
        EXPECT_EQ(e.level, ERRLVL_FATAL);
        std::string text = e.text;
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
        // The length is tested first: for a text shorter than the ending, the unsigned subtraction
        // would wrap and compare would throw.
        EXPECT_TRUE(text.size() >= strlen(c.end) && text.compare(text.size() - strlen(c.end), strlen(c.end), c.end) == 0)
            << text;
        // Needed after a refused start too: it takes SDL video down, so the next case begins from
        // a fresh subsystem with its own attributes.
        rx->Shutdown(qtrue);
    }
}
