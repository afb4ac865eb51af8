// cl_main.cpp -- the client's records, start-up, frame and shut-down, the
// identity key, the small client commands, the connection's entry points and
// the renderer library binding.
//
// Sections: records; console variables and commands; start-up and shut-down;
// hunk users; the frame; small commands; connection; renderer binding.
#include <stdlib.h>
#include <sys/stat.h>

#include "client/client_local.h"
#include "collision/collision_public.h"
#include "server/server_public.h"

extern const qboolean com_dedicatedBuild = qfalse;

// ===========================================================================
// records
// ===========================================================================

clMap_t cl;
clConnection_t clc;
clPersistent_t cls;

char cl_reconnectArgs[FS_MAX_PATH];
char cl_oldGame[MAX_QPATH];
qboolean cl_oldGameSet;
qboolean noGameRestart;
int cl_connectedToPureServer;
int cl_connectedToCheatServer;

renderExport_t re;
void *rendererLib;

static struct {
    qboolean shuttingDown;  // CL_Shutdown is running
} clMain;

// ===========================================================================
// console variables and commands
// ===========================================================================

cvarRecord_t *cl_shownet;
cvarRecord_t *cl_noprint;
cvarRecord_t *cl_timeout;
cvarRecord_t *cl_autoRecordDemo;
cvarRecord_t *cl_aviFrameRate;
cvarRecord_t *cl_aviMotionJpeg;
cvarRecord_t *cl_forceavidemo;
cvarRecord_t *cl_useMumble;
cvarRecord_t *cl_mumbleScale;
cvarRecord_t *cl_renderer;
static cvarRecord_t *cl_paused;

#define CV_A CVAR_ARCHIVE
#define CV_U CVAR_USERINFO
#define CV_T CVAR_TEMP
#define CV_R CVAR_ROM
#define CV_L CVAR_LATCH

// The client's variables in registration order; a range applies where
// min < max. "cl_voipProtocol" and "cl_guid" follow by hand.
static const struct {
    cvarRecord_t **handle;  // kept for the client's own use, or null
    const char *name;
    const char *value;
    int flags;
    float min, max;
    qboolean integral;
} cl_cvarTable[] = {
    {&cl_noprint, "cl_noprint", "0", 0, 0, 0, qfalse},
    {nullptr, "cl_motd", "1", 0, 0, 0, qfalse},
    {&cl_timeout, "cl_timeout", "200", 0, 0, 0, qfalse},
    {nullptr, "cl_timeNudge", "0", CV_T, 0, 0, qfalse},
    {&cl_shownet, "cl_shownet", "0", CV_T, 0, 0, qfalse},
    {nullptr, "cl_showSend", "0", CV_T, 0, 0, qfalse},
    {nullptr, "cl_showTimeDelta", "0", CV_T, 0, 0, qfalse},
    {nullptr, "cl_freezeDemo", "0", CV_T, 0, 0, qfalse},
    {nullptr, "rconPassword", "", CV_T, 0, 0, qfalse},
    {nullptr, "activeAction", "", CV_T, 0, 0, qfalse},
    {nullptr, "timedemo", "0", 0, 0, 0, qfalse},
    {nullptr, "cl_timedemoLog", "", CV_A, 0, 0, qfalse},
    {&cl_autoRecordDemo, "cl_autoRecordDemo", "0", CV_A, 0, 0, qfalse},
    {&cl_aviFrameRate, "cl_aviFrameRate", "25", CV_A, 0, 0, qfalse},
    {&cl_aviMotionJpeg, "cl_aviMotionJpeg", "1", CV_A, 0, 0, qfalse},
    {&cl_forceavidemo, "cl_forceavidemo", "0", 0, 0, 0, qfalse},
    {nullptr, "rconAddress", "", 0, 0, 0, qfalse},
    {nullptr, "cl_yawspeed", "140", CV_A, 0, 0, qfalse},
    {nullptr, "cl_pitchspeed", "140", CV_A, 0, 0, qfalse},
    {nullptr, "cl_anglespeedkey", "1.5", 0, 0, 0, qfalse},
    {nullptr, "cl_maxpackets", "43", CV_A, 0, 0, qfalse},
    {nullptr, "cl_packetdup", "1", CV_A, 0, 0, qfalse},
    {nullptr, "cl_run", "1", CV_A, 0, 0, qfalse},
    {nullptr, "sensitivity", "5", CV_A, 0, 0, qfalse},
    {nullptr, "cl_mouseAccel", "0", CV_A, 0, 0, qfalse},
    {nullptr, "cl_freelook", "1", CV_A, 0, 0, qfalse},
    {nullptr, "cl_mouseAccelStyle", "0", CV_A, 0, 0, qfalse},
    {nullptr, "cl_mouseAccelOffset", "5", CV_A, 0.001f, 50000, qfalse},
    {nullptr, "cl_showmouserate", "0", 0, 0, 0, qfalse},
    {nullptr, "cl_allowDownload", "0", CV_A, 0, 0, qfalse},
    {nullptr, "cl_conXOffset", "0", 0, 0, 0, qfalse},
    {nullptr, "r_inGameVideo", "1", CV_A, 0, 0, qfalse},
    {nullptr, "cl_serverStatusResendTime", "750", 0, 0, 0, qfalse},
    {nullptr, "cg_autoswitch", "1", CV_A, 0, 0, qfalse},
    {nullptr, "cg_viewsize", "100", CV_A, 0, 0, qfalse},
    {nullptr, "cg_stereoSeparation", "0", CV_R, 0, 0, qfalse},
    {nullptr, "cl_voipGainDuringCapture", "0.2", CV_A, 0, 0, qfalse},
    {nullptr, "cl_voipUseVAD", "0", CV_A, 0, 0, qfalse},
    {nullptr, "cl_voipShowMeter", "1", CV_A, 0, 0, qfalse},
    {nullptr, "m_pitch", "0.022", CV_A, 0, 0, qfalse},
    {nullptr, "m_yaw", "0.022", CV_A, 0, 0, qfalse},
    {nullptr, "m_forward", "0.25", CV_A, 0, 0, qfalse},
    {nullptr, "m_side", "0.25", CV_A, 0, 0, qfalse},
    {nullptr, "m_filter", "0", CV_A, 0, 0, qfalse},
    {nullptr, "j_pitch", "0.022", CV_A, 0, 0, qfalse},
    {nullptr, "j_yaw", "-0.022", CV_A, 0, 0, qfalse},
    {nullptr, "j_forward", "-0.25", CV_A, 0, 0, qfalse},
    {nullptr, "j_side", "0.25", CV_A, 0, 0, qfalse},
    {nullptr, "j_up", "0", CV_A, 0, 0, qfalse},
    {nullptr, "j_pitch_axis", "3", CV_A, 0, MAX_JOYSTICK_AXIS - 1, qtrue},
    {nullptr, "j_yaw_axis", "2", CV_A, 0, MAX_JOYSTICK_AXIS - 1, qtrue},
    {nullptr, "j_forward_axis", "1", CV_A, 0, MAX_JOYSTICK_AXIS - 1, qtrue},
    {nullptr, "j_side_axis", "0", CV_A, 0, MAX_JOYSTICK_AXIS - 1, qtrue},
    {nullptr, "j_up_axis", "4", CV_A, 0, MAX_JOYSTICK_AXIS - 1, qtrue},
    {nullptr, "cl_motdString", "", CV_R, 0, 0, qfalse},
    {nullptr, "cl_maxPing", "800", CV_A, 0, 0, qfalse},
    {nullptr, "cl_lanForcePackets", "1", CV_A, 0, 0, qfalse},
    {nullptr, "cl_guidServerUniq", "1", CV_A, 0, 0, qfalse},
    {nullptr, "cl_consoleKeys", "~ ` 0x7e 0x60", CV_A, 0, 0, qfalse},
    {nullptr, "name", "UnnamedPlayer", CV_A | CV_U, 0, 0, qfalse},
    {nullptr, "rate", "25000", CV_A | CV_U, 0, 0, qfalse},
    {nullptr, "snaps", "20", CV_A | CV_U, 0, 0, qfalse},
    {nullptr, "model", "dorvik/red", CV_A | CV_U, 0, 0, qfalse},
    {nullptr, "color1", "4", CV_A | CV_U, 0, 0, qfalse},
    {nullptr, "color2", "5", CV_A | CV_U, 0, 0, qfalse},
    {nullptr, "handicap", "100", CV_A | CV_U, 0, 0, qfalse},
    {nullptr, "teamtask", "0", CV_U, 0, 0, qfalse},
    {nullptr, "sex", "male", CV_A | CV_U, 0, 0, qfalse},
    {nullptr, "password", "", CV_U, 0, 0, qfalse},
    {nullptr, "cg_predictItems", "1", CV_A | CV_U, 0, 0, qfalse},
    {&cl_useMumble, "cl_useMumble", "0", CV_A | CV_L, 0, 0, qfalse},
    {&cl_mumbleScale, "cl_mumbleScale", "0.0254", CV_A, 0, 0, qfalse},
    {nullptr, "cl_voipSend", "0", 0, 0, 0, qfalse},
    {nullptr, "cl_voipSendTarget", "spatial", 0, 0, 0, qfalse},
    {nullptr, "cl_voipCaptureMult", "2.0", CV_A, 0, 0, qfalse},
    {nullptr, "cl_voipVADThreshold", "0.25", CV_A, 0, 0, qfalse},
    {nullptr, "cl_voip", "1", CV_A, 0, 1, qtrue},
};

static void CL_Clientinfo_f(void);
static void CL_Configstrings_f(void);
static void CL_Snd_Restart_f(void);
static void CL_ShowIP_f(void);
static void CL_OpenedPK3List_f(void);
static void CL_ReferencedPK3List_f(void);
static void CL_SetModel_f(void);
static void CL_CompleteRcon(char *args, int argNum);
static void CL_CompletePlayerName(char *args, int argNum);
static void CL_ForwardToServer_f(void);
static void CL_Disconnect_f(void);
static void CL_Connect_f(void);
static void CL_Reconnect_f(void);
static void CL_Rcon_f(void);
static void CL_Sayto_f(void);

// The client's commands in registration order; CL_Shutdown removes them all.
static const struct {
    const char *name;
    xcommand_t handler;
    completionFunc_t complete;
} cl_commandTable[] = {
    {"cmd", CL_ForwardToServer_f, nullptr},
    {"configstrings", CL_Configstrings_f, nullptr},
    {"clientinfo", CL_Clientinfo_f, nullptr},
    {"snd_restart", CL_Snd_Restart_f, nullptr},
    {"vid_restart", CL_Vid_Restart_f, nullptr},
    {"disconnect", CL_Disconnect_f, nullptr},
    {"record", CL_Record_f, nullptr},
    {"demo", CL_PlayDemo_f, CL_CompleteDemoName},
    {"cinematic", CL_PlayCinematic_f, nullptr},
    {"stoprecord", CL_StopRecord_f, nullptr},
    {"connect", CL_Connect_f, nullptr},
    {"reconnect", CL_Reconnect_f, nullptr},
    {"localservers", CL_LocalServers_f, nullptr},
    {"globalservers", CL_GlobalServers_f, nullptr},
    {"rcon", CL_Rcon_f, CL_CompleteRcon},
    {"ping", CL_Ping_f, nullptr},
    {"serverstatus", CL_ServerStatus_f, nullptr},
    {"showip", CL_ShowIP_f, nullptr},
    {"fs_openedList", CL_OpenedPK3List_f, nullptr},
    {"fs_referencedList", CL_ReferencedPK3List_f, nullptr},
    {"model", CL_SetModel_f, nullptr},
    {"video", CL_Video_f, nullptr},
    {"stopvideo", CL_StopVideo_f, nullptr},
};

// ===========================================================================
// start-up and shut-down
// ===========================================================================

void CL_ClearState(void) { memset(&cl, 0, sizeof(cl)); }

void CL_Init(void) {
    Com_Printf("----- Client Initialization -----\n");
    Con_Init();

    if (!com_fullyInitialized) {  // a game restart keeps the connection record
        CL_ClearState();
        clc.state = CONN_DISCONNECTED;
        cl_oldGameSet = qfalse;
    }
    cls.realtime = 0;
    clc.lastPacketSentTime = -9999;
    clc.lastPacketTime = 0;

    CL_InitInput();

    for (const auto &c : cl_cvarTable) {
        cvarRecord_t *cv = Cvar_Get(c.name, c.value, c.flags);
        if (c.min < c.max) Cvar_CheckRange(cv, c.min, c.max, c.integral);
        if (c.handle) *c.handle = cv;
    }
    Cvar_Get("cl_voipProtocol", Cvar_VariableIntegerValue("cl_voip") ? "opus" : "", CVAR_USERINFO | CVAR_ROM);
    cl_paused = Cvar_Get("cl_paused", "0", CVAR_ROM);

    for (const auto &c : cl_commandTable) {
        Cmd_AddCommand(c.name, c.handler);
        if (c.complete) Cmd_SetCommandCompletionFunc(c.name, c.complete);
    }
    if (!com_dedicated || !com_dedicated->integer) {
        Cmd_AddCommand("sayto", CL_Sayto_f);
        Cmd_SetCommandCompletionFunc("sayto", CL_CompletePlayerName);
    }

    CL_InitRef();
    SCR_Init();

    Cvar_Set("cl_running", "1");
    CL_GenerateYKey();
    Cvar_Get("cl_guid", "", CVAR_USERINFO | CVAR_ROM);
    CL_UpdateGUID(nullptr, 0);

    Com_Printf("----- Client Initialization Complete -----\n");
}

void CL_Shutdown(const char *finalmsg, qboolean disconnect, qboolean quit) {
    if (!com_cl_running || !com_cl_running->integer) return;

    Com_Printf("----- Client Shutdown (%s) -----\n", finalmsg);
    if (clMain.shuttingDown) {
        Com_Printf("WARNING: Recursive shutdown\n");
        return;
    }
    clMain.shuttingDown = qtrue;
    noGameRestart = quit;

    if (disconnect) CL_Disconnect(qtrue);

    CL_ClearMemory(qtrue);
    CL_Snd_Shutdown();

    for (const auto &c : cl_commandTable) Cmd_RemoveCommand(c.name);
    Cmd_RemoveCommand("sayto");
    CL_ShutdownInput();
    Con_Shutdown();

    Cvar_Set("cl_running", "0");
    clMain.shuttingDown = qfalse;
    memset(&cls, 0, sizeof(cls));
    Key_SetCatcher(0);
    Com_Printf("-----------------------\n");
}

// The key is secret: it is created owner-only and its bytes are never
// printed, only hashed into "cl_guid".
void CL_GenerateYKey(void) {
    fileHandle_t f;
    int len = (int)FS_SV_FOpenFileRead(YKEY_FILE, &f);
    if (f) FS_FCloseFile(f);
    if (len == YKEY_SIZE) {
        Com_Printf("YKEY found.\n");
        return;
    }
    if (len > 0) Com_Printf("YKEY file size != %d, regenerating\n", YKEY_SIZE);

    Com_Printf("YKEY building random string\n");
    byte buff[YKEY_SIZE];
    Com_RandomBytes(buff, sizeof(buff));

    mode_t oldMask = umask(077);  // a new file is born owner-only
    f = FS_SV_FOpenFileWrite(YKEY_FILE);
    umask(oldMask);
    if (!f) {
        Com_Printf("YKEY could not open %s for write\n", YKEY_FILE);
        return;
    }
    // a file that was there keeps its mode when truncated
    char ospath[FS_MAX_PATH];
    Com_sprintf(ospath, sizeof(ospath), "%s/%s", Cvar_VariableString("fs_homepath"), YKEY_FILE);
    chmod(ospath, 0600);
    FS_Write(buff, sizeof(buff), f);
    FS_FCloseFile(f);
    memset(buff, 0, sizeof(buff));
    Com_Printf("YKEY generated\n");
}

void CL_UpdateGUID(const char *prefix, int prefixLen) {
    fileHandle_t f;
    int len = (int)FS_SV_FOpenFileRead(YKEY_FILE, &f);
    if (f) FS_FCloseFile(f);
    if (len != YKEY_SIZE)
        Cvar_Set("cl_guid", "");
    else
        Cvar_Set("cl_guid", Com_MD5File(YKEY_FILE, YKEY_SIZE, prefix, prefixLen));
}

// ===========================================================================
// hunk users
// ===========================================================================

void CL_StartHunkUsers(qboolean rendererOnly) {
    if (!com_cl_running || !com_cl_running->integer) return;

    if (!cls.rendererStarted) {
        cls.rendererStarted = qtrue;
        CL_InitRenderer();
    }
    if (rendererOnly) return;

    if (!cls.soundStarted) {
        cls.soundStarted = qtrue;
        S_Init();
    }
    if (!cls.soundRegistered) {
        cls.soundRegistered = qtrue;
        S_BeginRegistration();
    }
    if (com_dedicated && com_dedicated->integer) return;
    if (!cls.uiStarted) {
        cls.uiStarted = qtrue;
        CL_InitUI();
    }
}

void CL_ShutdownAll(qboolean shutdownRef) {
    CL_CloseAVI();
    if (clc.demorecording) CL_StopRecord_f();
    CL_cURL_Shutdown();
    S_DisableSounds();
    CL_ShutdownCGame();
    CL_ShutdownUI();

    if (shutdownRef)
        CL_ShutdownRef();
    else if (re.Shutdown)
        re.Shutdown(qfalse);  // keep the window and context for the next map

    cls.uiStarted = qfalse;
    cls.cgameStarted = qfalse;
    cls.rendererStarted = qfalse;
    cls.soundRegistered = qfalse;
}

void CL_ClearMemory(qboolean shutdownRef) {
    CL_ShutdownAll(shutdownRef);
    if (com_sv_running && com_sv_running->integer) {
        Hunk_ClearToMark();  // the local server's map stays
    } else {
        Hunk_Clear();
        CM_ClearMap();
    }
}

void CL_FlushMemory(void) {
    CL_ClearMemory(qfalse);
    CL_StartHunkUsers(qfalse);
}

void CL_MapLoading(void) {
    if (com_dedicated && com_dedicated->integer) {
        clc.state = CONN_DISCONNECTED;
        Key_SetCatcher(KEYCATCH_CONSOLE);
        return;
    }
    if (!com_cl_running || !com_cl_running->integer) return;

    Con_Close();
    Key_SetCatcher(0);

    if (clc.state >= CONN_CONNECTED && !Y_stricmp(clc.servername, "localhost")) {
        // already on this machine's server: keep the connection
        clc.state = CONN_CONNECTED;
        memset(cls.updateInfoString, 0, sizeof(cls.updateInfoString));
        memset(clc.serverMessage, 0, sizeof(clc.serverMessage));
        memset(&cl.gameState, 0, sizeof(cl.gameState));
        clc.lastPacketSentTime = -9999;
        SCR_UpdateScreen();
    } else {
        Cvar_Set("nextmap", "");
        CL_Disconnect(qtrue);
        Y_strncpyz(clc.servername, "localhost", sizeof(clc.servername));
        clc.state = CONN_CHALLENGING;  // no challenge on this machine
        Key_SetCatcher(0);
        SCR_UpdateScreen();
        clc.connectTime = -3000;
        NET_StringToAdr(clc.servername, &clc.serverAddress, NETADR_UNSPEC);
        CL_CheckForResend();
    }
}

void CL_Snd_Shutdown(void) {
    S_Shutdown();
    cls.soundStarted = qfalse;
}

static void CL_Snd_Restart_f(void) {
    S_Shutdown();
    cls.soundStarted = qfalse;
    CL_Vid_Restart_f();  // starts sound again with the other hunk users
}

// ===========================================================================
// the frame
// ===========================================================================

qboolean CL_CheckPaused(void) { return (cl_paused && (cl_paused->integer || cl_paused->modified)) ? qtrue : qfalse; }

void CL_CheckUserinfo(void) {
    if (clc.state < CONN_CONNECTED || CL_CheckPaused()) return;
    if (!(cvar_modifiedFlags & CVAR_USERINFO)) return;
    cvar_modifiedFlags &= ~CVAR_USERINFO;
    CL_AddReliableCommand(va("userinfo \"%s\"", Cvar_InfoString(CVAR_USERINFO)), qfalse);
}

// Server and map names come from the server: every character outside
// [A-Za-z0-9._-] becomes '_', so the demo name stays one plain file name.
static void CL_SafeNamePart(char *s) {
    for (; *s; s++) {
        char c = *s;
        qboolean ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) *s = '_';
    }
}

void CL_AutoRecordName(char *out, int size, const qtime_t *now, const char *servername, const char *mapname) {
    char server[FS_MAX_PATH];
    char map[MAX_QPATH];
    Y_strncpyz(server, servername, sizeof(server));
    char *colon = strchr(server, ':');
    if (colon) *colon = '.';
    CL_SafeNamePart(server);
    COM_StripExtension(COM_SkipPath(mapname), map, sizeof(map));
    CL_SafeNamePart(map);
    Com_sprintf(out, size, "record %04d%02d%02d%02d%02d%02d-%s-%s", now->tm_year + 1900, now->tm_mon + 1, now->tm_mday, now->tm_hour,
                now->tm_min, now->tm_sec, server, map);
}

void CL_Frame(int msec) {
    if (!com_cl_running || !com_cl_running->integer) return;

    if (clc.downloadCURLM) {
        CL_cURL_PerformDownload();
        // an HTTP download without the game server: only the clocks, the
        // screen, sound and the console run
        if (clc.cURLDisconnected) {
            cls.realFrametime = msec;
            cls.frametime = msec;
            cls.realtime += msec;
            SCR_UpdateScreen();
            S_Update();
            Con_RunConsole();
            cls.framecount++;
            return;
        }
    }

    if (clc.state == CONN_DISCONNECTED && !(Key_GetCatcher() & KEYCATCH_UI) && !com_sv_running->integer && uivm) {
        S_StopAllSounds();
        VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
    }

    // during a capture the whole client runs on the capture's fixed step; the
    // fraction of a millisecond is carried so that 30 fps gives 33, 33, 34
    if (CL_VideoRecording() && cl_aviFrameRate->integer && msec) {
        if (clc.state == CONN_ACTIVE || cl_forceavidemo->integer) {
            double fps = cl_aviFrameRate->value * com_timescale->value;
            if (fps > 1000.0) fps = 1000.0;
            double frameDuration = 1000.0 / fps;
            if (frameDuration < 1.0) frameDuration = 1.0;
            frameDuration += clc.aviVideoFrameRemainder;
            CL_TakeVideoFrame();
            msec = (int)frameDuration;
            clc.aviVideoFrameRemainder = (float)(frameDuration - msec);
        }
    }

    if (cl_autoRecordDemo->integer) {
        if (clc.state == CONN_ACTIVE && !clc.demorecording && !clc.demoplaying) {
            qtime_t now;
            char command[MAX_STRING_CHARS];
            Com_RealTime(&now);
            CL_AutoRecordName(command, sizeof(command), &now, clc.servername, cl.mapname);
            Cbuf_ExecuteText(EXEC_NOW, command);
        } else if (clc.state != CONN_ACTIVE && clc.demorecording) {
            CL_StopRecord_f();
        }
    }

    cls.realtime += msec;
    cls.realFrametime = msec;
    cls.frametime = msec;
    if (Cvar_VariableIntegerValue("cl_timegraph")) SCR_DebugGraph(msec * 0.25f);

    CL_CheckUserinfo();
    CL_CheckTimeout();
    CL_SendCmd();
    CL_CheckForResend();
    CL_SetCGameTime();
    SCR_UpdateScreen();
    S_Update();
    CL_CaptureVoip();

    if (cl_useMumble->integer) {
        vec3_t position, forward, up;
        AngleVectors(cl.snap.ps.viewangles, forward, nullptr, up);
        VectorScale(cl.snap.ps.origin, cl_mumbleScale->value, position);
        // the link's axes are x, z, y
        float t;
        t = position[1], position[1] = position[2], position[2] = t;
        t = forward[1], forward[1] = forward[2], forward[2] = t;
        t = up[1], up[1] = up[2], up[2] = t;
        if (cl_useMumble->integer > 1) {
            fprintf(stderr, "%f %f %f, %f %f %f, %f %f %f\n", position[0], position[1], position[2], forward[0], forward[1], forward[2],
                    up[0], up[1], up[2]);
        }
        CL_UpdateMumble(position, forward, up);
    }

    SCR_RunCinematic();
    Con_RunConsole();
    cls.framecount++;
}

// ===========================================================================
// small commands
// ===========================================================================

// The userinfo with the password's value masked, in its own order.
static void CL_MaskedUserinfo(char *out, int size) {
    static char key[BIG_INFO_KEY], value[BIG_INFO_VALUE];
    const char *s = Cvar_InfoString(CVAR_USERINFO);
    out[0] = 0;
    for (;;) {
        Info_NextPair(&s, key, value);
        if (!key[0]) break;
        const char *shown = (!Y_stricmp(key, "password") && value[0]) ? "********" : value;
        Y_strcat(out, size, va("\\%s\\%s", key, shown));
    }
}

static void CL_Clientinfo_f(void) {
    char info[MAX_INFO_STRING];
    Com_Printf("--------- Client Information ---------\n");
    Com_Printf("state: %i\n", clc.state);
    Com_Printf("Server: %s\n", clc.servername);
    Com_Printf("User info settings:\n");
    CL_MaskedUserinfo(info, sizeof(info));
    Info_Print(info);
    Com_Printf("--------------------------------------\n");
}

static void CL_Configstrings_f(void) {
    if (clc.state != CONN_ACTIVE) {
        Com_Printf("Not connected to a server.\n");
        return;
    }
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        int ofs = cl.gameState.stringOffsets[i];
        if (!ofs) continue;
        Com_Printf("%4i: %s\n", i, cl.gameState.stringData + ofs);
    }
}

static void CL_ShowIP_f(void) { Sys_ShowIP(); }
static void CL_OpenedPK3List_f(void) { Com_Printf("Opened PK3 Names: %s\n", FS_LoadedPakNames()); }
static void CL_ReferencedPK3List_f(void) { Com_Printf("Referenced PK3 Names: %s\n", FS_ReferencedPakNames()); }

static void CL_SetModel_f(void) {
    const char *arg = Cmd_Argv(1);
    if (arg[0]) {
        Cvar_Set("model", arg);
        Cvar_Set("headmodel", arg);
    } else {
        char name[256];
        Cvar_VariableStringBuffer("model", name, sizeof(name));
        Com_Printf("model is set to %s\n", name);
    }
}

static void CL_CompletePlayerName(char *args, int argNum) {
    if (argNum != 2) return;
    static char names[MAX_CLIENTS][32];
    const char *namesp[MAX_CLIENTS];
    int count = 0;
    const char *info = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO];
    int maxClients = atoi(Info_ValueForKey(info, "sv_maxclients"));
    if (maxClients > MAX_CLIENTS) maxClients = MAX_CLIENTS;
    for (int i = 0; i < maxClients; i++) {
        if (i == clc.clientNum) continue;
        const char *player = cl.gameState.stringData + cl.gameState.stringOffsets[CS_PLAYERS + i];
        Y_strncpyz(names[count], Info_ValueForKey(player, "n"), sizeof(names[count]));
        Y_CleanStr(names[count]);
        if (!names[count][0]) continue;
        namesp[count] = names[count];
        count++;
    }
    qsort(namesp, count, sizeof(namesp[0]), Com_strCompare);
    Field_CompletePlayerName(namesp, count);
}

static void CL_CompleteRcon(char *args, int argNum) {
    if (argNum != 2) return;
    char *p = (char *)Com_SkipTokens(args, 1, " ");
    if (p > args) Field_CompleteCommand(p, qtrue, qtrue);
}

// ===========================================================================
// connection: the state machine and connectionless packets land here
// ===========================================================================

void CL_AddReliableCommand(const char *cmd, qboolean isDisconnectCmd) {
    int unacknowledged = clc.reliableSequence - clc.reliableAcknowledge;
    // the disconnect command may take the 65th slot, over the oldest
    if (unacknowledged > MAX_RELIABLE_COMMANDS - (isDisconnectCmd ? 0 : 1)) {
        if (com_errorEntered) return;
        Com_Error(ERRLVL_DROP, "Client command overflow");
    }
    clc.reliableSequence++;
    Y_strncpyz(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd, sizeof(clc.reliableCommands[0]));
}

// Until the connection's packets land, nothing is sent to the server here.
void CL_Disconnect(qboolean showMainMenu) {
    if (!com_cl_running || !com_cl_running->integer) return;
    Cvar_Set("r_uiFullScreen", "1");
    if (clc.demorecording) CL_StopRecord_f();
    if (clc.demofile) {
        FS_FCloseFile(clc.demofile);
        clc.demofile = 0;
    }
    if (showMainMenu && uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, 0);
    SCR_StopCinematic();
    S_ClearSoundBuffer();
    FS_PureServerSetLoadedPaks("", "");
    FS_PureServerSetReferencedPaks("", "");
    CL_ClearState();
    memset(&clc, 0, sizeof(clc));
    clc.state = CONN_DISCONNECTED;
    Cvar_Set("sv_cheats", "1");
    cl_connectedToPureServer = 0;
    if (CL_VideoRecording()) {
        SCR_UpdateScreen();
        CL_CloseAVI();
    }
    CL_UpdateGUID(nullptr, 0);
    noGameRestart = qfalse;
}

void CL_CheckTimeout(void) {
    if ((CL_CheckPaused() && Cvar_VariableIntegerValue("sv_paused")) || clc.state < CONN_CONNECTED || clc.state == CONN_CINEMATIC ||
        cls.realtime - clc.lastPacketTime <= cl_timeout->value * 1000) {
        cl.timeoutcount = 0;
        return;
    }
    if (++cl.timeoutcount > 5) {
        Com_Printf("\nServer connection timed out.\n");
        CL_Disconnect(qtrue);
    }
}

void CL_CheckForResend(void) {}
void CL_ResetPureClientAtServer(void) { CL_AddReliableCommand("vdr", qfalse); }
void CL_SendPureChecksums(void) {}
void CL_PacketEvent(const netadr_t *from, msg_t *msg) {}
void CL_ForwardCommandToServer(const char *string) {}

static void CL_ForwardToServer_f(void) {}
static void CL_Disconnect_f(void) { CL_Disconnect(qtrue); }
static void CL_Connect_f(void) {}
static void CL_Reconnect_f(void) {}
static void CL_Rcon_f(void) {}
static void CL_Sayto_f(void) {}

// ===========================================================================
// renderer binding
// ===========================================================================

#define RENDERER_DEFAULT "opengl1"

// A value naming a folder would load a library from outside the program's
// and the install folders: such a name counts as a missing library.
static qboolean CL_RendererNameIsPlain(const char *name) {
    return (strchr(name, '/') || strchr(name, '\\') || strstr(name, "..")) ? qfalse : qtrue;
}

static void *CL_LoadRendererLib(const char *renderer, const char **error) {
    if (!CL_RendererNameIsPlain(renderer)) {
        *error = "renderer names may not hold a path";
        return nullptr;
    }
    char dllName[FS_MAX_PATH];
    Com_sprintf(dllName, sizeof(dllName), "orvanetamgv_renderer_%s_x86_64.so", renderer);
    void *lib = Sys_LoadDll(dllName, qfalse);
    *error = lib ? "" : Sys_LibError();
    return lib;
}

void CL_RefPrintf(int printLevel, const char *fmt, ...) {
    char msg[4096];
    va_list ap;
    va_start(ap, fmt);
    Y_vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    if (printLevel == PRINTLVL_NORMAL)
        Com_Printf("%s", msg);
    else if (printLevel == PRINTLVL_DEVELOPER)
        Com_DPrintf(S_COLOR_RED "%s", msg);
    else if (printLevel == PRINTLVL_WARNING)
        Com_Printf(S_COLOR_YELLOW "%s", msg);
}

void *CL_RefMalloc(int size) { return Z_TagMalloc(size, MEMTAG_RENDERER); }

int CL_ScaledMilliseconds(void) { return (int)(Sys_Milliseconds() * com_timescale->value); }

void CL_InitRef(void) {
    Com_Printf("----- Initializing Renderer ----\n");
    cl_renderer = Cvar_Get("cl_renderer", RENDERER_DEFAULT, CVAR_ARCHIVE | CVAR_LATCH | CVAR_PROTECTED);

    const char *error = "";
    rendererLib = CL_LoadRendererLib(cl_renderer->string, &error);
    if (!rendererLib && strcmp(cl_renderer->string, cl_renderer->resetString)) {
        Com_Printf("failed:\n\"%s\"\n", error);
        Cvar_ForceReset("cl_renderer");
        rendererLib = CL_LoadRendererLib(RENDERER_DEFAULT, &error);
    }
    if (!rendererLib) {
        Com_Printf("failed:\n\"%s\"\n", error);
        Com_Error(ERRLVL_FATAL, "Failed to load renderer");
    }

    getRefAPI_t getRefAPI = (getRefAPI_t)Sys_LoadFunction(rendererLib, "GetRefAPI");
    if (!getRefAPI) Com_Error(ERRLVL_FATAL, "Can't load symbol GetRefAPI: '%s'", Sys_LibError());

    static renderImport_t ri;
    ri.Printf = CL_RefPrintf;
    ri.Error = Com_Error;
    ri.Milliseconds = CL_ScaledMilliseconds;
    ri.Hunk_Alloc = Hunk_Alloc;
    ri.Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
    ri.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
    ri.Malloc = CL_RefMalloc;
    ri.Free = Z_Free;
    ri.Cvar_Get = Cvar_Get;
    ri.Cvar_Set = Cvar_Set;
    ri.Cvar_SetValue = Cvar_SetValue;
    ri.Cvar_CheckRange = Cvar_CheckRange;
    ri.Cvar_SetDescription = Cvar_SetDescription;
    ri.Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
    ri.Cmd_AddCommand = Cmd_AddCommand;
    ri.Cmd_RemoveCommand = Cmd_RemoveCommand;
    ri.Cmd_Argc = Cmd_Argc;
    ri.Cmd_Argv = Cmd_Argv;
    ri.Cmd_ExecuteText = Cbuf_ExecuteText;
    ri.CM_ClusterPVS = CM_ClusterPVS;
    ri.CM_DrawDebugSurface = CM_DrawDebugSurface;
    ri.FS_FileIsInPAK = FS_FileIsInPAK;
    ri.FS_ReadFile = FS_ReadFile;
    ri.FS_FreeFile = FS_FreeFile;
    ri.FS_ListFiles = FS_ListFiles;
    ri.FS_FreeFileList = FS_FreeFileList;
    ri.FS_WriteFile = FS_WriteFile;
    ri.FS_FileExists = FS_FileExists;
    ri.CIN_UploadCinematic = CIN_UploadCinematic;
    ri.CIN_PlayCinematic = CIN_PlayCinematic;
    ri.CIN_RunCinematic = CIN_RunCinematic;
    ri.CL_WriteAVIVideoFrame = CL_WriteAVIVideoFrame;
    ri.IN_Init = IN_Init;
    ri.IN_Shutdown = IN_Shutdown;
    ri.IN_Restart = IN_Restart;
    ri.ftol = yftolsse;
    ri.Sys_SetEnv = Sys_SetEnv;
    ri.Sys_GLimpSafeInit = Sys_GLimpSafeInit;
    ri.Sys_GLimpInit = Sys_GLimpInit;
    ri.Sys_LowPhysicalMemory = Sys_LowPhysicalMemory;

    renderExport_t *ret = getRefAPI(REF_API_VERSION, &ri);
    Com_Printf("-------------------------------\n");
    if (!ret) Com_Error(ERRLVL_FATAL, "Couldn't initialize refresh");
    re = *ret;

    Cvar_Set("cl_paused", "0");
}

void CL_InitRenderer(void) {
    re.BeginRegistration(&cls.glconfig);
    cls.charSetShader = re.RegisterShaderNoMip("gfx/2d/charsgrid_med");
    cls.whiteShader = re.RegisterShader("white");
    cls.consoleShader = re.RegisterShader("console");
    g_console_field_width = cls.glconfig.windowWidth / SMALLCHAR_WIDTH - 2;
    g_consoleField.widthInChars = g_console_field_width;
}

void CL_ShutdownRef(void) {
    if (re.Shutdown) re.Shutdown(qtrue);
    memset(&re, 0, sizeof(re));
    if (rendererLib) {
        Sys_UnloadDll(rendererLib);
        rendererLib = nullptr;
    }
}

void CL_Vid_Restart_f(void) {
    CL_CloseAVI();
    if (clc.demorecording) CL_StopRecord_f();
    S_StopAllSounds();

    if (FS_ConditionalRestart(clc.checksumFeed, qtrue)) return;  // the whole game restarted

    if (com_sv_running->integer)
        Hunk_ClearToMark();
    else
        Hunk_Clear();

    CL_ShutdownUI();
    CL_ShutdownCGame();
    CL_ShutdownRef();
    CL_ResetPureClientAtServer();
    FS_ClearPakReferences(PAKREF_UI | PAKREF_CGAME);

    cls.rendererStarted = qfalse;
    cls.uiStarted = qfalse;
    cls.cgameStarted = qfalse;
    cls.soundRegistered = qfalse;
    Cvar_Set("cl_paused", "0");

    CL_InitRef();
    CL_StartHunkUsers(qfalse);

    if (clc.state > CONN_CONNECTED && clc.state != CONN_CINEMATIC) {
        cls.cgameStarted = qtrue;
        CL_InitCGame();
        CL_SendPureChecksums();
    }
}
