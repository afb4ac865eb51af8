// The renderer library binding in process: the fallback to the default
// library, hostile "cl_renderer" values, the libraries that refuse, the video
// restart and the renderer's print levels.
#include "client/client_fixture.h"

// A failed load does not stop the start: the default library is tried next, and its name replaces
// the missing one in the cvar, so "cl_renderer" ends up naming what was really loaded.
TEST_F(ClientTest, MissingRendererFallsBackToTheDefault) {
    Cmd_ExecuteString("set cl_renderer missing");
    std::string out = StartClient();
    EXPECT_TRUE(TH_InOrder(out, {"Loading \"orvanetamgv_renderer_missing_x86_64.so\" failed\n", "failed:\n\"",
                                 "Trying to load \"orvanetamgv_renderer_opengl1_x86_64.so\""}))
        << out;
    EXPECT_STREQ(Cvar_VariableString("cl_renderer"), "opengl1");
    EXPECT_NE(rendererLib, nullptr);
    EXPECT_NE(re.BeginRegistration, nullptr);
}

TEST_F(ClientTest, RendererNamesWithAPathCountAsMissing) {
    // a library the hostile names could reach, were they followed
    ASSERT_TRUE(TH_InstallRenderer(base.path, TH_RENDERER_WORKING, "evil"));
    // Either kind of slash or a ".." is enough to refuse a name: "..evil" has no separator and
    // "sub\evil" has no dots, yet both must fall back.
    const char *hostile[] = {"../opengl1", "x/../../evil", "sub\\evil", "..evil", ".."};
    for (const char *name : hostile) {
        SCOPED_TRACE(name);
        Cmd_ExecuteString(va("set cl_renderer \"%s\"", name));
        std::string out = StartClient();
        // The name must never appear behind the library prefix in the output, which would show
        // that a file name had been built from it. The fallback's own line ends in "opengl1" and
        // cannot match.
        EXPECT_EQ(out.find(std::string("orvanetamgv_renderer_") + name), std::string::npos) << out;
        EXPECT_NE(out.find("failed:\n\""), std::string::npos) << out;
        EXPECT_STREQ(Cvar_VariableString("cl_renderer"), "opengl1");
        EXPECT_NE(rendererLib, nullptr);
        // Each pass needs a client that is down again, since the next one calls StartClient with
        // another name.
        CL_Shutdown("next", qfalse, qfalse);
    }
    // modules may not choose the library
    thError_t e = TH_Catch([] { Cvar_SetSafe("cl_renderer", "evil"); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "Restricted source tried to set \"cl_renderer\" to \"evil\"");
}

TEST_F(ClientTest, LibrariesThatRefuseEndTheProgram) {
    ASSERT_TRUE(TH_InstallRenderer(base.path, TH_RENDERER_REFUSING, "refusing"));
    ASSERT_TRUE(TH_InstallRenderer(base.path, TH_RENDERER_NO_API, "noapi"));
    struct {
        // The error is compared as a prefix and the printed text as a substring, so the empty
        // string for "noapi" matches whatever was printed.
        const char *renderer, *error, *printed;
    } cases[] = {
        {"refusing", "Couldn't initialize refresh", "Mismatched REF_API_VERSION: expected 7, got 8\n"},
        {"noapi", "Can't load symbol GetRefAPI: '", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.renderer);
        Cmd_ExecuteString(va("set cl_renderer %s", c.renderer));
        TH_CaptureBegin();
        thError_t e = TH_Catch([] { CL_Init(); });
        std::string out = TH_Captured();
        TH_CaptureEnd();
        EXPECT_TRUE(e.raised);
        EXPECT_EQ(e.level, ERRLVL_FATAL);
        EXPECT_EQ(std::string(e.text).rfind(c.error, 0), 0u) << e.text;
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        // A refused library must leave no entry points behind in re.
        EXPECT_EQ(re.BeginRegistration, nullptr);
        CL_ShutdownRef();
    }
}

TEST_F(ClientTest, VidRestartReloadsTheLibrary) {
    StartClient();
    CL_StartHunkUsers(qfalse);
    // Logging is directed to this file only after the first start, so the sequence below can come
    // only from the restart: the old renderer shuts down before the new library is asked for its
    // interface.
    TH_LogRendererCalls(HomeFile("restart.log"));
    thError_t e = TH_Catch([] { Cmd_ExecuteString("vid_restart"); });
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_TRUE(TH_InOrder(TH_RendererLog(),
                           {"Shutdown(1)\n", "GetRefAPI(8)\n", "BeginRegistration\n", "RegisterShaderNoMip(gfx/2d/charsgrid_med)\n"}))
        << TH_RendererLog();
    EXPECT_TRUE(cls.rendererStarted && cls.uiStarted && cls.soundRegistered);
    EXPECT_STREQ(Cvar_VariableString("cl_paused"), "0");
}

TEST_F(ClientTest, RendererPrintLevels) {
    // Levels 3 and -1 match no known level and run with developer on, so their silence cannot be
    // put down to the developer filter. Warnings appear even with developer off.
    struct {
        int level;
        int developer;
        const char *printed;
    } cases[] = {
        {PRINTLVL_NORMAL, 0, "text 1\n"},
        {PRINTLVL_DEVELOPER, 0, ""},
        {PRINTLVL_DEVELOPER, 1, "^1text 1\n"},
        {PRINTLVL_WARNING, 0, "^3text 1\n"},
        {3, 1, ""},
        {-1, 1, ""},
    };
    for (const auto &c : cases) {
        Cvar_SetValue("developer", (float)c.developer);
        std::string out = Printed([&] { CL_RefPrintf(c.level, "text %d\n", 1); });
        EXPECT_EQ(out, c.printed) << c.level << " " << c.developer;
    }
}

TEST_F(ClientTest, InputRestartsOnlyWhileTheRendererWindowIsOpen) {
    StartClient();
    // StartClient alone opens no window, so the restart is refused with a message.
    EXPECT_EQ(Printed([] { Sys_In_Restart_f(); }), "in_restart: Cannot restart input while video is shutdown\n");
    CL_StartHunkUsers(qtrue);  // opens the window
    EXPECT_EQ(Printed([] { Sys_In_Restart_f(); }), "");
}
