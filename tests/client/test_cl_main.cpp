// The client's start-up, shut-down and frame in process, with the test
// renderer library: banners, variables, commands, the identity key, map
// loading, the video-capture step and the small commands.
#include <sys/stat.h>

#include "client/client_fixture.h"

// The three stages share one test because each one's checks need the state the stage before left
// behind. The start prints its banners, CL_StartHunkUsers brings up renderer, sound and menu, and
// the shut-down is then seen to undo what was really there.
TEST_F(ClientTest, StartAndShutdownPrintTheirBannersInOrder) {
    std::string out = StartClient();
    EXPECT_TRUE(
        TH_InOrder(out, {"----- Client Initialization -----\n", "----- Initializing Renderer ----\n", "-------------------------------\n",
                         "YKEY building random string\n", "----- Client Initialization Complete -----\n"}))
        << out;
    EXPECT_EQ(com_cl_running->integer, 1);

    CL_StartHunkUsers(qfalse);
    EXPECT_TRUE(cls.rendererStarted && cls.soundStarted && cls.soundRegistered && cls.uiStarted);
    EXPECT_EQ(cls.glconfig.windowWidth, 640);
    // The width of the console's input field follows from the window: 640 / 8 = 80 columns, less
    // 2, gives 78.
    EXPECT_EQ(g_console_field_width, 640 / 8 - 2);
    // The log is checked for order as well as content, since the shaders have to be registered
    // after BeginRegistration.
    EXPECT_TRUE(TH_InOrder(TH_RendererLog(), {"GetRefAPI(8)\n", "BeginRegistration\n", "RegisterShaderNoMip(gfx/2d/charsgrid_med)\n",
                                              "RegisterShader(white)\n", "RegisterShader(console)\n"}))
        << TH_RendererLog();

    out = Printed([] { CL_Shutdown("bye", qtrue, qtrue); });
    EXPECT_TRUE(TH_InOrder(out, {"----- Client Shutdown (bye) -----\n", "-----------------------\n"})) << out;
    EXPECT_EQ(com_cl_running->integer, 0);
    // The library handle and the function table have to be cleared together. A pointer kept in re
    // would lead into a library that is no longer loaded.
    EXPECT_EQ(rendererLib, nullptr);
    EXPECT_EQ(re.BeginRegistration, nullptr);
    EXPECT_NE(TH_RendererLog().find("Shutdown(1)\n"), std::string::npos);
    // a second shut-down has nothing left to do
    EXPECT_EQ(Printed([] { CL_Shutdown("again", qfalse, qfalse); }), "");
}

TEST_F(ClientTest, VariablesHaveTheirDefaultsAndFlags) {
    StartClient();
    const int A = CVAR_ARCHIVE, U = CVAR_USERINFO, T = CVAR_TEMP, R = CVAR_ROM, L = CVAR_LATCH;
    struct {
        const char *name, *value;
        int flags;
    } table[] = {
        {"cl_noprint", "0", 0},
        {"cl_motd", "1", 0},
        {"cl_timeout", "200", 0},
        {"cl_timeNudge", "0", T},
        {"cl_shownet", "0", T},
        {"cl_showSend", "0", T},
        {"cl_showTimeDelta", "0", T},
        {"cl_freezeDemo", "0", T},
        {"rconPassword", "", T},
        {"activeAction", "", T},
        {"nextmap", "", T},
        {"timedemo", "0", 0},
        {"cl_timedemoLog", "", A},
        {"cl_autoRecordDemo", "0", A},
        {"cl_aviFrameRate", "25", A},
        {"cl_aviMotionJpeg", "1", A},
        {"cl_forceavidemo", "0", 0},
        {"rconAddress", "", 0},
        {"cl_yawspeed", "140", A},
        {"cl_pitchspeed", "140", A},
        {"cl_anglespeedkey", "1.5", 0},
        {"cl_maxpackets", "43", A},
        {"cl_packetdup", "1", A},
        {"cl_run", "1", A},
        {"sensitivity", "5", A},
        {"cl_mouseAccel", "0", A},
        {"cl_freelook", "1", A},
        {"cl_mouseAccelStyle", "0", A},
        {"cl_mouseAccelOffset", "5", A},
        {"cl_showmouserate", "0", 0},
        {"cl_allowDownload", "0", A},
        {"cl_conXOffset", "0", 0},
        {"r_inGameVideo", "1", A},
        {"cl_serverStatusResendTime", "750", 0},
        {"cg_autoswitch", "1", A},
        {"cg_viewsize", "100", A},
        {"cg_stereoSeparation", "0", R},
        {"cl_voipGainDuringCapture", "0.2", A},
        {"cl_voipUseVAD", "0", A},
        {"cl_voipShowMeter", "1", A},
        {"m_pitch", "0.022", A},
        {"m_yaw", "0.022", A},
        {"m_forward", "0.25", A},
        {"m_side", "0.25", A},
        {"m_filter", "0", A},
        {"j_pitch", "0.022", A},
        {"j_yaw", "-0.022", A},
        {"j_forward", "-0.25", A},
        {"j_side", "0.25", A},
        {"j_up", "0", A},
        {"j_pitch_axis", "3", A},
        {"j_yaw_axis", "2", A},
        {"j_forward_axis", "1", A},
        {"j_side_axis", "0", A},
        {"j_up_axis", "4", A},
        {"cl_motdString", "", R},
        {"cl_motdServer", "", A},
        {"cl_maxPing", "800", A},
        {"cl_lanForcePackets", "1", A},
        {"cl_guidServerUniq", "1", A},
        {"cl_consoleKeys", "~ ` 0x7e 0x60", A},
        {"name", "UnnamedPlayer", A | U},
        {"rate", "25000", A | U},
        {"snaps", "20", A | U},
        {"model", "dorvik/red", A | U},
        {"color1", "4", A | U},
        {"color2", "5", A | U},
        {"handicap", "100", A | U},
        {"teamtask", "0", U},
        {"sex", "male", A | U},
        {"password", "", U},
        {"cg_predictItems", "1", A | U},
        {"cl_useMumble", "0", A | L},
        {"cl_mumbleScale", "0.0254", A},
        {"cl_voipSend", "0", 0},
        {"cl_voipSendTarget", "spatial", 0},
        {"cl_voipCaptureMult", "2.0", A},
        {"cl_voipVADThreshold", "0.25", A},
        {"cl_voip", "1", A},
        {"cl_voipProtocol", "opus", U | R},
        {"cl_guid", "", U | R},
        {"cl_renderer", "opengl1", A | L | CVAR_PROTECTED},
    };
    // Flags outside this mask are not compared. CVAR_SERVERINFO and CVAR_SYSTEMINFO are in it
    // although no row names them, so a variable that gained one of them by mistake fails its row.
    const int mask = A | U | T | R | L | CVAR_PROTECTED | CVAR_SERVERINFO | CVAR_SYSTEMINFO;
    for (const auto &c : table) {
        SCOPED_TRACE(c.name);
        const cvarRecord_t *cv = Cvar_FindVar(c.name);
        // A missing variable ends the test here, because the next two checks read through the
        // pointer.
        ASSERT_NE(cv, nullptr);
        // The default is read from resetString, not from the current value, which the start may
        // already have changed. cl_guid shows the difference: its default is empty, while after
        // the start it holds the 32 characters of the hash.
        EXPECT_STREQ(cv->resetString, c.value);
        EXPECT_EQ(cv->flags & mask, c.flags);
    }
    // the ranges hold at once and for later values
    struct {
        // A value outside the range is moved to the nearer end, not refused. So 16 becomes 15 for
        // j_up_axis, -1 becomes 0 for j_side_axis, and 60000 becomes 50000. The lower end of
        // cl_mouseAccelOffset is a fraction and comes back with six decimals.
        const char *name, *set, *after;
    } ranges[] = {{"j_up_axis", "16", "15"},
                  {"j_side_axis", "-1", "0"},
                  {"cl_voip", "2", "1"},
                  {"cl_mouseAccelOffset", "0", "0.001000"},
                  {"cl_mouseAccelOffset", "60000", "50000"}};
    for (const auto &r : ranges) {
        Cvar_Set(r.name, r.set);
        EXPECT_STREQ(Cvar_VariableString(r.name), r.after) << r.name << " " << r.set;
    }
}

// A command left registered by the shut-down would make the second start print "already defined".
// The test therefore looks both at the command table after the shut-down and at the output of the
// second start.
TEST_F(ClientTest, ShutdownRemovesEveryCommandSoThatInitRegistersThemAgain) {
    const char *commands[] = {
        "cmd",          "configstrings", "clientinfo",    "snd_restart",       "vid_restart",  "disconnect",    "record",    "demo",
        "cinematic",    "stoprecord",    "connect",       "reconnect",         "localservers", "globalservers", "rcon",      "ping",
        "serverstatus", "showip",        "fs_openedList", "fs_referencedList", "model",        "video",         "stopvideo", "sayto"};
    StartClient();
    for (const char *c : commands) EXPECT_NE(Cmd_FindCommand(c), nullptr) << c;
    CL_Shutdown("restart", qfalse, qfalse);
    for (const char *c : commands) EXPECT_EQ(Cmd_FindCommand(c), nullptr) << c;

    std::string out = StartClient();
    EXPECT_EQ(out.find("already defined"), std::string::npos) << out;
    // The key file outlives the shut-down, so the second start has to find the key of the first
    // and must not make a new one.
    EXPECT_NE(out.find("YKEY found.\n"), std::string::npos) << out;
    for (const char *c : commands) EXPECT_NE(Cmd_FindCommand(c), nullptr) << c;
}

TEST_F(ClientTest, IdentityKeyIsMadeOwnerOnlyAndHashedIntoTheGuid) {
    struct {
        int existing;  // bytes of the key before the start, -1 none
        const char *message;
        // True if the start has to leave other content than it found. With no file before, the
        // content to compare with is the empty string, so a newly made key counts as replaced too.
        bool replaced;
    } cases[] = {
        {-1, "YKEY building random string\nYKEY generated\n", true},
        {100, "YKEY file size != 2048, regenerating\nYKEY building random string\nYKEY generated\n", true},
        {2048, "YKEY found.\n", false},
    };
    std::string path = HomeFile("ykey");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.existing);
        // The cases share one home directory. Without the removal a case would start with the key
        // of the case before.
        remove(path.c_str());
        std::string before;
        if (c.existing >= 0) {
            before.assign(c.existing, 'k');
            TH_WriteFile(home.path, "ykey", before.data(), before.size());
            // The mode is widened first, so that the 0600 seen later on a remade key has to be the
            // client's work and not a mode left over from the old file.
            chmod(path.c_str(), 0644);
        }
        std::string out = StartClient();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        std::string key = TH_ReadFile(path);
        ASSERT_EQ(key.size(), 2048u);
        EXPECT_EQ(key != before, c.replaced);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        if (c.replaced) {
            // The mask keeps the permission bits and drops the file type, which st_mode holds as
            // well. A key that was found valid keeps its file, and its mode is not looked at.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }

        std::string guid = Cvar_VariableString("cl_guid");
        EXPECT_EQ(guid.size(), 32u);
        // An MD5 digest has 16 bytes, which makes 32 hexadecimal characters. The expected value is
        // hashed from the file as it is on disk now, so the check holds for a kept key and for a
        // new one.
        EXPECT_EQ(guid, Com_MD5File("ykey", 2048, nullptr, 0));
        // The key is looked for while the client starts, so the next case needs a client that is
        // shut down.
        CL_Shutdown("next", qfalse, qfalse);
    }
}

// The connection is kept if the server is this machine, in upper or lower case, and the state is
// at least CONN_CONNECTED. In the third case the name fits but the state is still
// CONN_CHALLENGING, so the client connects anew just as it does when it leaves another server.
TEST_F(ClientTest, MapLoadingStaysOnThisMachineAndLeavesAnyOtherServer) {
    StartClient();
    struct {
        const char *server;
        connState_t state;
        connState_t after;
        bool kept;  // the connection record survives
    } cases[] = {
        {"LocalHost", CONN_ACTIVE, CONN_CONNECTED, true},
        {"localhost", CONN_CONNECTED, CONN_CONNECTED, true},
        {"localhost", CONN_CHALLENGING, CONN_CHALLENGING, false},
        {"example.org:27960", CONN_ACTIVE, CONN_CHALLENGING, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        Y_strncpyz(clc.servername, c.server, sizeof(clc.servername));
        clc.state = c.state;
        // The number is a marker. It is still there if the record was kept and 0 if the record was
        // cleared on the way to a new connection.
        clc.challenge = 1234;
        Y_strncpyz(clc.serverMessage, "old message", sizeof(clc.serverMessage));
        cl.gameState.dataCount = 7;
        // The console is opened first, so that the check for 0 below shows that loading a map
        // closes it.
        Key_SetCatcher(KEYCATCH_CONSOLE);

        CL_MapLoading();
        EXPECT_EQ(clc.state, c.after);
        EXPECT_EQ(clc.challenge, c.kept ? 1234 : 0);
        EXPECT_STREQ(clc.serverMessage, "");
        EXPECT_EQ(cl.gameState.dataCount, 0);
        EXPECT_EQ(Key_GetCatcher(), 0);
        if (c.kept) {
            EXPECT_STREQ(clc.servername, c.server);
            // A last send time far in the past makes the next packet due at once.
            EXPECT_EQ(clc.lastPacketSentTime, -9999);
        } else {
            EXPECT_STREQ(clc.servername, "localhost");
            // the resend was due at once: the first "connect" went out
            EXPECT_EQ(clc.connectTime, cls.realtime);
            EXPECT_EQ(clc.connectPacketCount, 1);
            EXPECT_EQ(clc.serverAddress.type, NETADR_LOOPBACK);
        }
    }
}

TEST_F(ClientTest, VideoCaptureRunsTheFrameOnItsFixedStep) {
    StartClient();
    // Setting the flag by hand makes the client take a capture as running, with no video file
    // behind it.
    afd.fileOpen = qtrue;
    // No connection is active in this test. With this variable set the capture step runs all the
    // same.
    Cvar_Set("cl_forceavidemo", "1");
    struct {
        // At 25 frames a second a frame lasts 1000 / 25 = 40 ms exactly. At 30 it lasts 33.33 ms,
        // and the fraction is carried on: 33 leaves 0.33, the next 33 leaves 0.67, and the third
        // frame reaches 34. Three frames make 100 ms, so the video doesn't drift.
        const char *rate;
        std::vector<int> steps;
    } cases[] = {{"25", {40, 40, 40}}, {"30", {33, 33, 34, 33, 33, 34}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        Cvar_Set("cl_aviFrameRate", c.rate);
        // A fraction left from the rate before would move the place where the 34 falls.
        clc.aviVideoFrameRemainder = 0;
        std::vector<int> got;
        for (size_t i = 0; i < c.steps.size(); i++) {
            int before = cls.realtime;
            // The 16 ms passed in must not show in the result: while a capture runs, the frame
            // rate of the video sets the length of the frame.
            CL_Frame(16);
            EXPECT_EQ(cls.realtime - before, cls.frametime);
            got.push_back(cls.frametime);
        }
        EXPECT_EQ(got, c.steps);
    }
    EXPECT_NE(TH_RendererLog().find("TakeVideoFrame("), std::string::npos);

    // without the capture the frame keeps its own length
    afd.fileOpen = qfalse;
    CL_Frame(16);
    EXPECT_EQ(cls.frametime, 16);
}

TEST(ClientAutoRecord, NameKeepsOnlyPlainFileCharacters) {
    qtime_t t{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 stand for December 2026. The
    // minute 5 and the second 9 are there to show the padding to two digits.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 26;
    t.tm_hour = 23;
    t.tm_min = 5;
    t.tm_sec = 9;
    struct {
        // In the server name the first colon becomes a dot and later ones an underscore, so
        // "x:1:2" gives "x.1_2". Letters, digits and dots stay, and slashes, brackets and
        // backslashes become underscores. The map loses its directory and extension before its own
        // characters are replaced.
        const char *server, *map, *expected;
    } cases[] = {
        {"example.org:27960", "maps/dm1.bsp", "record 20261226230509-example.org.27960-dm1"},
        {"a\\..:b", "maps/dm1.bsp", "record 20261226230509-a_...b-dm1"},
        {"../../x:1:2", "maps/e vil/m;ap.bsp", "record 20261226230509-.._.._x.1_2-m_ap"},
        {"[::1]:27960", "dm 2", "record 20261226230509-_._1__27960-dm_2"},
    };
    for (const auto &c : cases) {
        char out[MAX_STRING_CHARS];
        // The result is a whole console command, not just a name. A space or semicolon let through
        // from the server or map name would split it, which is why "m;ap" has to come out as
        // "m_ap".
        CL_AutoRecordName(out, sizeof(out), &t, c.server, c.map);
        EXPECT_STREQ(out, c.expected) << c.server;
    }
}

TEST_F(ClientTest, ClientinfoMasksThePassword) {
    StartClient();
    Cvar_Set("password", "hunter2");
    Cvar_Set("name", "Player");
    std::string out = Printed([] { Cmd_ExecuteString("clientinfo"); });
    EXPECT_TRUE(TH_InOrder(out, {"--------- Client Information ---------\n", "state: 1\n", "Server: \n", "User info settings:\n", "name",
                                 "Player", "--------------------------------------\n"}))
        << out;
    EXPECT_NE(out.find("password"), std::string::npos) << out;
    EXPECT_NE(out.find("********"), std::string::npos) << out;
    // The name of the variable must be shown and its value must not, so the stars alone would not
    // prove enough.
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
    // the server still gets the real value
    EXPECT_STREQ(Info_ValueForKey(Cvar_InfoString(CVAR_USERINFO), "password"), "hunter2");

    EXPECT_EQ(Printed([] { Cmd_ExecuteString("configstrings"); }), "Not connected to a server.\n");
    // One argument sets the model and the head model together. The head is read here, and the
    // model itself by the call without an argument, which prints the current value.
    Cmd_ExecuteString("model visitor/blue");
    EXPECT_STREQ(Cvar_VariableString("headmodel"), "visitor/blue");
    EXPECT_EQ(Printed([] { Cmd_ExecuteString("model"); }), "model is set to visitor/blue\n");
}

TEST_F(ClientTest, ChangedUserinfoIsQueuedOnceAndAFullQueueIsADropError) {
    StartClient();
    // Userinfo is sent to a server from this state on. Below it the changed name would queue
    // nothing.
    clc.state = CONN_CONNECTED;
    cvarRecord_t *paused = Cvar_FindVar("cl_paused");
    paused->modified = qfalse;  // as every parsed snapshot leaves it
    Cvar_Set("name", "Changed");
    int before = clc.reliableSequence;
    CL_Frame(10);
    ASSERT_EQ(clc.reliableSequence, before + 1);
    // The commands lie in a ring of 64, a power of two, so the mask gives the slot: number 65 lies
    // in slot 1.
    std::string cmd = clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)];
    // With 0 as its start position rfind can match nowhere but at the beginning, so this tests the
    // prefix.
    EXPECT_EQ(cmd.rfind("userinfo \"", 0), 0u) << cmd;
    EXPECT_NE(cmd.find("\\name\\Changed"), std::string::npos) << cmd;
    CL_Frame(10);  // nothing changed since
    EXPECT_EQ(clc.reliableSequence, before + 1);

    // while paused the update waits
    Cvar_Set("cl_paused", "1");
    Cvar_Set("name", "Paused");
    CL_Frame(10);
    EXPECT_EQ(clc.reliableSequence, before + 1);
    Cvar_Set("cl_paused", "0");
    // Setting the variable back to 0 marks it as modified, and the client takes a fresh change as
    // still paused. With the mark cleared, the next frame sends the update that was held back.
    paused->modified = qfalse;
    CL_Frame(10);
    EXPECT_EQ(clc.reliableSequence, before + 2);

    // With 64 commands open, the next one would land in the slot of the oldest command that the
    // server has not confirmed, and that command could no longer be resent.
    clc.reliableAcknowledge = clc.reliableSequence - MAX_RELIABLE_COMMANDS;  // 64 unacknowledged
    thError_t e = TH_Catch([] { CL_AddReliableCommand("one too many", qfalse); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "Client command overflow");
    // a disconnect command still fits into the 65th slot
    e = TH_Catch([] { CL_AddReliableCommand("disconnect", qtrue); });
    EXPECT_FALSE(e.raised) << e.text;
}
