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

// A const at file level is private to its file in C++; "extern" makes this one visible to the rest
// of the program.
extern const qboolean com_dedicatedBuild = qfalse;

// ===========================================================================
// records
// ===========================================================================

clMap_t cl;
// Wiped whole by CL_Disconnect, so whatever must outlive a connection is kept in cls or in the
// globals below.
clConnection_t clc;
// Keeps its contents across connections and is zeroed only at the end of CL_Shutdown, which also
// takes back the "started" flags and the clock.
clPersistent_t cls;

// Arguments of the last "connect", address switch included. They lie outside clc because
// CL_Reconnect_f needs them after a disconnect has wiped that record.
char cl_reconnectArgs[FS_MAX_PATH];
char cl_oldGame[MAX_QPATH];
// This flag, not the text in cl_oldGame, decides whether CL_Disconnect goes back to the earlier
// game folder.
qboolean cl_oldGameSet;
// Makes one CL_Disconnect skip the return to the old game folder; that call clears it again.
// CL_Connect_f sets it before leaving the old server, and CL_Shutdown sets it when quitting.
qboolean noGameRestart;
int cl_connectedToPureServer;
int cl_connectedToCheatServer;

// A copy of the renderer library's function table. It is zeroed when the library is unloaded, so a
// null re.Shutdown means that no renderer is bound.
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
// In seconds; CL_CheckTimeout multiplies it by 1000 to compare it with the millisecond clock.
cvarRecord_t *cl_timeout;
cvarRecord_t *cl_autoRecordDemo;
cvarRecord_t *cl_aviFrameRate;
cvarRecord_t *cl_aviMotionJpeg;
cvarRecord_t *cl_forceavidemo;
cvarRecord_t *cl_useMumble;
cvarRecord_t *cl_mumbleScale;
cvarRecord_t *cl_renderer;
cvarRecord_t *cl_paused;
cvarRecord_t *cl_motd;
cvarRecord_t *cl_motdServer;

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
    // Both zero means that no range is set. The joystick axis rows use 0 to MAX_JOYSTICK_AXIS - 1,
    // so a typed value cannot run past the last axis.
    float min, max;
    qboolean integral;
} cl_cvarTable[] = {
    {&cl_noprint, "cl_noprint", "0", 0, 0, 0, qfalse},
    {&cl_motd, "cl_motd", "1", 0, 0, 0, qfalse},
    {&cl_timeout, "cl_timeout", "200", 0, 0, 0, qfalse},
    {nullptr, "cl_timeNudge", "0", CV_T, 0, 0, qfalse},
    {&cl_shownet, "cl_shownet", "0", CV_T, 0, 0, qfalse},
    {nullptr, "cl_showSend", "0", CV_T, 0, 0, qfalse},
    {nullptr, "cl_showTimeDelta", "0", CV_T, 0, 0, qfalse},
    {nullptr, "cl_freezeDemo", "0", CV_T, 0, 0, qfalse},
    {nullptr, "rconPassword", "", CV_T, 0, 0, qfalse},
    {nullptr, "activeAction", "", CV_T, 0, 0, qfalse},
    {nullptr, "nextmap", "", CV_T, 0, 0, qfalse},  // exists, so system info cannot create it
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
    {&cl_voipGainDuringCapture, "cl_voipGainDuringCapture", "0.2", CV_A, 0, 0, qfalse},
    {&cl_voipUseVAD, "cl_voipUseVAD", "0", CV_A, 0, 0, qfalse},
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
    // no host by default: a fresh client asks no outside server
    {&cl_motdServer, "cl_motdServer", "", CV_A, 0, 0, qfalse},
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
    {&cl_voipSend, "cl_voipSend", "0", 0, 0, 0, qfalse},
    {&cl_voipSendTarget, "cl_voipSendTarget", "spatial", 0, 0, 0, qfalse},
    {&cl_voipCaptureMult, "cl_voipCaptureMult", "2.0", CV_A, 0, 0, qfalse},
    {&cl_voipVADThreshold, "cl_voipVADThreshold", "0.25", CV_A, 0, 0, qfalse},
    {&cl_voip, "cl_voip", "1", CV_A, 0, 1, qtrue},
};

// Declared ahead because the command table below takes their addresses while their bodies stand
// near the end.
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
    // Null where the command has no argument completion.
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

// Registers variables and commands, loads the renderer library and sets up the identity key. The
// window, sound and menu are not started here; that is left to CL_StartHunkUsers, which does
// nothing until "cl_running" is set near the end.
void CL_Init(void) {
    Com_Printf("----- Client Initialization -----\n");
    Con_Init();

    if (!com_fullyInitialized) {  // a game restart keeps the connection record
        CL_ClearState();
        clc.state = CONN_DISCONNECTED;
        cl_oldGameSet = qfalse;
    }
    cls.realtime = 0;
    // With the clock at 0 this puts the last sent packet almost ten seconds back, so the first one
    // is not held up by the packet rate.
    clc.lastPacketSentTime = -9999;
    clc.lastPacketTime = 0;

    CL_InitInput();

    for (const auto &c : cl_cvarTable) {
        cvarRecord_t *cv = Cvar_Get(c.name, c.value, c.flags);
        if (c.min < c.max) Cvar_CheckRange(cv, c.min, c.max, c.integral);
        if (c.handle) *c.handle = cv;
    }
    // Its value depends on "cl_voip", so it can only be registered after the loop above. It is
    // part of the userinfo and so tells the server which voice codec is in use, or with "" that
    // there is none.
    Cvar_Get("cl_voipProtocol", Cvar_VariableIntegerValue("cl_voip") ? "opus" : "", CVAR_USERINFO | CVAR_ROM);
    cl_paused = Cvar_Get("cl_paused", "0", CVAR_ROM);

    for (const auto &c : cl_commandTable) {
        Cmd_AddCommand(c.name, c.handler);
        if (c.complete) Cmd_SetCommandCompletionFunc(c.name, c.complete);
    }
    // CL_Shutdown removes "sayto" without testing this condition again.
    if (!com_dedicated || !com_dedicated->integer) {
        Cmd_AddCommand("sayto", CL_Sayto_f);
        Cmd_SetCommandCompletionFunc("sayto", CL_CompletePlayerName);
    }

    CL_InitRef();
    SCR_Init();

    Cvar_Set("cl_running", "1");
    CL_GenerateYKey();
    // Registered before CL_UpdateGUID sets it, so that the variable has its userinfo and read-only
    // flags from the start.
    Cvar_Get("cl_guid", "", CVAR_USERINFO | CVAR_ROM);
    CL_UpdateGUID(nullptr, 0);

    Com_Printf("----- Client Initialization Complete -----\n");
}

// Takes the client down in the reverse sense of CL_Init: connection first, then renderer, sound,
// commands, input and console. It does nothing when the client is not running.
void CL_Shutdown(const char *finalmsg, qboolean disconnect, qboolean quit) {
    if (!com_cl_running || !com_cl_running->integer) return;

    Com_Printf("----- Client Shutdown (%s) -----\n", finalmsg);
    // An error raised by one of the steps below may lead back here. The inner call returns at
    // once, leaving the outer one to finish and clear the flag.
    if (clMain.shuttingDown) {
        Com_Printf("WARNING: Recursive shutdown\n");
        return;
    }
    clMain.shuttingDown = qtrue;
    // Set before the disconnect below, so that a program about to quit does not restart its file
    // system for another game folder.
    noGameRestart = quit;

    // Must come while "cl_running" is still 1 and the menu module is loaded: CL_Disconnect returns
    // early without the first and calls into the second.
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
    // Keeps an existing key file if it has exactly YKEY_SIZE bytes. A missing file or one of
    // another size gets a fresh key, which also changes the "cl_guid" made from it.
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

    // The mask removes all group and other bits: a file asked for with mode 0666 is made 0600. It
    // belongs to the whole process, so the old mask goes back right after the open.
    mode_t oldMask = umask(077);  // a new file is born owner-only
    f = FS_SV_FOpenFileWrite(YKEY_FILE);
    umask(oldMask);
    if (!f) {
        Com_Printf("YKEY could not open %s for write\n", YKEY_FILE);
        return;
    }
    // a file that was there keeps its mode when truncated
    char ospath[FS_MAX_PATH];
    // The mode is set by path and ahead of the write, so the key bytes do not land in a file that
    // others may still open.
    Com_sprintf(ospath, sizeof(ospath), "%s/%s", Cvar_VariableString("fs_homepath"), YKEY_FILE);
    chmod(ospath, 0600);
    FS_Write(buff, sizeof(buff), f);
    FS_FCloseFile(f);
    // The key is not left behind on the stack.
    memset(buff, 0, sizeof(buff));
    Com_Printf("YKEY generated\n");
}

// Hashes the key file together with an optional prefix. CL_Connect_f passes the server's address
// and port, so each server sees a different identity; a null prefix gives the plain one.
void CL_UpdateGUID(const char *prefix, int prefixLen) {
    fileHandle_t f;
    int len = (int)FS_SV_FOpenFileRead(YKEY_FILE, &f);
    if (f) FS_FCloseFile(f);
    // Without a usable key file the identity is empty, not a hash of partial data.
    if (len != YKEY_SIZE)
        Cvar_Set("cl_guid", "");
    else
        Cvar_Set("cl_guid", Com_MD5File(YKEY_FILE, YKEY_SIZE, prefix, prefixLen));
}

// ===========================================================================
// hunk users
// ===========================================================================

void CL_StartHunkUsers(qboolean rendererOnly) {
    // Starts whatever is marked as not started, so it may be called again after a full or a
    // partial shutdown. The renderer comes first, and a caller that needs only that stops there.
    if (!com_cl_running || !com_cl_running->integer) return;

    if (!cls.rendererStarted) {
        cls.rendererStarted = qtrue;
        CL_InitRenderer();
    }
    if (rendererOnly) return;

    // Sound has two flags. CL_ShutdownAll clears only the registration, so a map change reloads
    // the sounds on a device left open; CL_Snd_Shutdown clears the started flag and forces a full
    // S_Init.
    if (!cls.soundStarted) {
        cls.soundStarted = qtrue;
        S_Init();
    }
    if (!cls.soundRegistered) {
        cls.soundRegistered = qtrue;
        S_BeginRegistration();
    }
    // A dedicated server gets no menu.
    if (com_dedicated && com_dedicated->integer) return;
    if (!cls.uiStarted) {
        cls.uiStarted = qtrue;
        CL_InitUI();
    }
}

// Stops the users of hunk memory and marks them as not started, for CL_StartHunkUsers to bring
// back. The capture and a running demo recording are closed first, while the renderer and the
// connection are still whole.
void CL_ShutdownAll(qboolean shutdownRef) {
    CL_CloseAVI();
    if (clc.demorecording) CL_StopRecord_f();
    CL_cURL_Shutdown();
    S_DisableSounds();
    // Both modules go before the renderer whose resources they use.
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

// The order is the point: the hunk may be emptied only when its users are down, otherwise they
// would keep pointers into released memory.
void CL_ClearMemory(qboolean shutdownRef) {
    CL_ShutdownAll(shutdownRef);
    if (com_sv_running && com_sv_running->integer) {
        Hunk_ClearToMark();  // the local server's map stays
    } else {
        // With no local server nothing above the mark needs saving, so the whole hunk goes and the
        // loaded collision map is forgotten with it.
        Hunk_Clear();
        CM_ClearMap();
    }
}

// Empties memory between maps and restarts its users at once. The renderer library stays loaded,
// since qfalse is passed down to CL_ShutdownAll.
void CL_FlushMemory(void) {
    CL_ClearMemory(qfalse);
    CL_StartHunkUsers(qfalse);
}

// Readies the client for a map on this machine's own server. A client already on "localhost" keeps
// its connection and goes back to waiting for a gamestate; otherwise it leaves its server and
// connects to the local one.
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
        // The old map's configuration strings are dropped, so nothing drawn from now on can read
        // them.
        memset(&cl.gameState, 0, sizeof(cl.gameState));
        clc.lastPacketSentTime = -9999;
        SCR_UpdateScreen();
    } else {
        Cvar_Set("nextmap", "");
        // Wipes the connection record, so the server name, state and address can only be filled in
        // afterwards.
        CL_Disconnect(qtrue);
        Y_strncpyz(clc.servername, "localhost", sizeof(clc.servername));
        clc.state = CONN_CHALLENGING;  // no challenge on this machine
        Key_SetCatcher(0);
        SCR_UpdateScreen();
        // Dates the last attempt three seconds before the clock's zero, so that the
        // CL_CheckForResend call below need not wait for the resend interval.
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
    // While paused or not yet connected the change flag is left set, so the new userinfo goes out
    // in a later frame instead of being lost.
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

// Builds the whole "record" command and not just a name. A server "host:1234" on "maps/a b.bsp"
// ends as "-host.1234-a_b" after the time stamp.
void CL_AutoRecordName(char *out, int size, const qtime_t *now, const char *servername, const char *mapname) {
    char server[FS_MAX_PATH];
    char map[MAX_QPATH];
    Y_strncpyz(server, servername, sizeof(server));
    // Only the first colon becomes a dot, which keeps a port readable. Further ones, as in an IPv6
    // address, turn into '_' in the next step.
    char *colon = strchr(server, ':');
    if (colon) *colon = '.';
    CL_SafeNamePart(server);
    COM_StripExtension(COM_SkipPath(mapname), map, sizeof(map));
    CL_SafeNamePart(map);
    // The C library counts years from 1900 and months from 0, so tm_mon 2 is printed as "03". The
    // zero padding makes the names sort by time.
    Com_sprintf(out, size, "record %04d%02d%02d%02d%02d%02d-%s-%s", now->tm_year + 1900, now->tm_mon + 1, now->tm_mday, now->tm_hour,
                now->tm_min, now->tm_sec, server, map);
}

int CL_FrameCount(void) { return cls.framecount; }

void CL_Frame(int msec) {
    if (!com_cl_running || !com_cl_running->integer) return;

    // A transfer is driven a step per frame. While the game connection is up the rest of the frame
    // runs as usual.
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

    // Brings up the main menu when nothing else is going on: no connection, no menu holding the
    // keys and no local server.
    if (clc.state == CONN_DISCONNECTED && !(Key_GetCatcher() & KEYCATCH_UI) && !com_sv_running->integer && uivm) {
        S_StopAllSounds();
        VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
    }

    // during a capture the whole client runs on the capture's fixed step; the
    // fraction of a millisecond is carried so that 30 fps gives 33, 33, 34
    if (CL_VideoRecording() && cl_aviFrameRate->integer && msec) {
        if (clc.state == CONN_ACTIVE || cl_forceavidemo->integer) {
            // The time scale is part of the step: 25 fps at a scale of 0.5 gives 12.5, so each
            // captured frame advances the client by 80 ms.
            double fps = cl_aviFrameRate->value * com_timescale->value;
            // A rate above 1000 would mean a step below one millisecond, which the cast to int
            // would turn into 0.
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
        // Recording starts on the first active frame and ends when the state leaves CONN_ACTIVE.
        // Demo playback is active too, so it is ruled out by its own flag.
        if (clc.state == CONN_ACTIVE && !clc.demorecording && !clc.demoplaying) {
            qtime_t now;
            char command[MAX_STRING_CHARS];
            Com_RealTime(&now);
            CL_AutoRecordName(command, sizeof(command), &now, clc.servername, cl.mapname);
            // Executed on the spot rather than queued, so the recording begins before this frame
            // goes on.
            Cbuf_ExecuteText(EXEC_NOW, command);
        } else if (clc.state != CONN_ACTIVE && clc.demorecording) {
            CL_StopRecord_f();
        }
    }

    // During a capture msec is by now the fixed step computed above and no longer the time that
    // really passed.
    cls.realtime += msec;
    cls.realFrametime = msec;
    cls.frametime = msec;
    if (Cvar_VariableIntegerValue("cl_timegraph")) SCR_DebugGraph(msec * 0.25f);

    // A userinfo change is queued and a dead connection dropped before CL_SendCmd, so the frame's
    // outgoing traffic reflects both.
    CL_CheckUserinfo();
    CL_CheckTimeout();
    CL_SendCmd();
    CL_CheckForResend();
    CL_SetCGameTime();
    SCR_UpdateScreen();
    S_Update();
    CL_CaptureVoip();

    CL_UpdateMumble();

    SCR_RunCinematic();
    Con_RunConsole();
    cls.framecount++;
}

// ===========================================================================
// small commands
// ===========================================================================

// The userinfo with the password's value masked, in its own order.
static void CL_MaskedUserinfo(char *out, int size) {
    // Static to keep two large buffers off the stack. The function is therefore not reentrant.
    static char key[BIG_INFO_KEY], value[BIG_INFO_VALUE];
    const char *s = Cvar_InfoString(CVAR_USERINFO);
    // The pairs are appended, so the result has to start as an empty string.
    out[0] = 0;
    for (;;) {
        Info_NextPair(&s, key, value);
        if (!key[0]) break;
        // The mask has eight stars whatever the password's length. An empty password stays visibly
        // empty, so the user can tell that none is set.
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
    // The printed text comes from the masked copy, which keeps the password out of the console and
    // its log.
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
        // Offset 0 marks a configuration string that is not set.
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
        // Sets the head along with the body, so the two do not drift apart. Without an argument
        // the command only shows the current model.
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
    // The number comes from the server's own text and is clamped, because it bounds writes to
    // arrays of MAX_CLIENTS entries. A missing or negative value makes the loop run zero times.
    if (maxClients > MAX_CLIENTS) maxClients = MAX_CLIENTS;
    for (int i = 0; i < maxClients; i++) {
        if (i == clc.clientNum) continue;
        const char *player = cl.gameState.stringData + cl.gameState.stringOffsets[CS_PLAYERS + i];
        Y_strncpyz(names[count], Info_ValueForKey(player, "n"), sizeof(names[count]));
        Y_CleanStr(names[count]);
        // An unused slot has an empty name. The counter does not move, so the next player
        // overwrites the same entry and the list has no gaps.
        if (!names[count][0]) continue;
        namesp[count] = names[count];
        count++;
    }
    // Sorts the pointers only; the names stay where they are.
    qsort(namesp, count, sizeof(namesp[0]), Com_strCompare);
    Field_CompletePlayerName(namesp, count);
}

static void CL_CompleteRcon(char *args, int argNum) {
    if (argNum != 2) return;
    // What follows "rcon" is completed as a command line of its own.
    char *p = (char *)Com_SkipTokens(args, 1, " ");
    if (p > args) Field_CompleteCommand(p, qtrue, qtrue);
}

// ===========================================================================
// connection: the state machine, connectionless packets, reliable commands
// ===========================================================================

// A challenge from the system's random source: a server that could guess it
// could answer for another address.
static int CL_RandomChallenge(void) {
    uint32_t c;
    Com_RandomBytes((byte *)&c, sizeof(c));
    return (int)c;
}

// Queues a command in a ring that keeps it until the server acknowledges it. With 64 slots,
// reliableSequence 70 and 7 acknowledged, 63 are waiting: the command is accepted as number 71 and
// goes into slot 71 & 63 = 7.
void CL_AddReliableCommand(const char *cmd, qboolean isDisconnectCmd) {
    int unacknowledged = clc.reliableSequence - clc.reliableAcknowledge;
    // the disconnect command may take the 65th slot, over the oldest
    if (unacknowledged > MAX_RELIABLE_COMMANDS - (isDisconnectCmd ? 0 : 1)) {
        // While an error is already being handled the command is dropped quietly, since raising a
        // second error from here would nest them.
        if (com_errorEntered) return;
        Com_Error(ERRLVL_DROP, "Client command overflow");
    }
    // Advanced before the store, so reliableSequence is the number of the newest command. The mask
    // needs MAX_RELIABLE_COMMANDS to be a power of two.
    clc.reliableSequence++;
    Y_strncpyz(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd, sizeof(clc.reliableCommands[0]));
}

// Closes what hangs on the connection, tells the server, wipes the records and then restores the
// settings used offline. Callers that prepare a new connection must fill in clc after this call,
// not before.
void CL_Disconnect(qboolean showMainMenu) {
    if (!com_cl_running || !com_cl_running->integer) return;
    SCR_AbortDraws();  // a drop error may have left a frame half drawn
    Cvar_Set("r_uiFullScreen", "1");
    // The demo file is finished while the connection record that describes it still exists.
    if (clc.demorecording) CL_StopRecord_f();

    if (clc.download) {
        FS_FCloseFile(clc.download);
        clc.download = 0;
    }
    clc.downloadTempName[0] = 0;
    clc.downloadName[0] = 0;
    Cvar_Set("cl_downloadName", "");
    CL_cURL_Cleanup();  // the connection record is cleared below: no handle may stay in it

    if (cl_useMumble->integer && mumble_islinked()) {
        Com_Printf("Mumble: Unlinking from Mumble application\n");
        mumble_unlink();
    }
    CL_ShutdownVoipCodec();

    if (clc.demofile) {
        FS_FCloseFile(clc.demofile);
        clc.demofile = 0;
    }
    if (showMainMenu && uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, 0);
    SCR_StopCinematic();
    S_ClearSoundBuffer();

    // the server hears of it at once, three times in case of loss
    if (clc.state > CONN_CHALLENGING) {
        // Done ahead of the wipe below, because CL_WritePacket works from the connection record.
        // Up to CONN_CHALLENGING the server has not accepted a client, so there is nobody to tell.
        CL_AddReliableCommand("disconnect", qtrue);
        CL_WritePacket();
        CL_WritePacket();
        CL_WritePacket();
    }

    // Lifts the limits that a pure server put on which paks may be used.
    FS_PureServerSetLoadedPaks("", "");
    FS_PureServerSetReferencedPaks("", "");
    CL_ClearState();
    memset(&clc, 0, sizeof(clc));
    clc.state = CONN_DISCONNECTED;
    // Away from a server, cheat-protected variables may be changed freely.
    Cvar_Set("sv_cheats", "1");
    cl_connectedToPureServer = 0;
    if (CL_VideoRecording()) {
        SCR_UpdateScreen();
        CL_CloseAVI();
    }
    // Goes back to the identity without a server prefix.
    CL_UpdateGUID(nullptr, 0);

    if (noGameRestart) {
        noGameRestart = qfalse;
    } else if (cl_oldGameSet) {
        // back to the game folder in force before the server changed it
        cl_oldGameSet = qfalse;
        Cvar_Set2("fs_game", cl_oldGame, qtrue);
        // The record was zeroed above, so the feed passed here is 0 and not the last server's.
        FS_ConditionalRestart(clc.checksumFeed, qfalse);
    }
}

// Drops the connection after six late frames in a row. A single long stall counts as one late
// frame, which leaves time to read the packets that piled up meanwhile. With cl_timeout at 200,
// late means more than 200000 ms without a packet.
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

// Sends the packet that fits the present stage, and again after each RETRANSMIT_TIMEOUT until an
// answer changes the state. CONN_CONNECTING asks for a challenge; CONN_CHALLENGING sends the
// userinfo with the challenge now held.
void CL_CheckForResend(void) {
    if (clc.demoplaying) return;
    if (clc.state != CONN_CONNECTING && clc.state != CONN_CHALLENGING) return;
    if (cls.realtime - clc.connectTime < RETRANSMIT_TIMEOUT) return;

    clc.connectTime = cls.realtime;
    clc.connectPacketCount++;

    if (clc.state == CONN_CONNECTING) {
        NET_OutOfBandPrint(NETSRC_CLIENT, clc.serverAddress, "getchallenge %d %s", clc.challenge, Cvar_VariableString("com_gamename"));
        return;
    }

    char info[MAX_INFO_STRING];
    // Worked on as a copy, because the protocol, port and challenge added below belong to this
    // packet only and not to the variables.
    Y_strncpyz(info, Cvar_InfoString(CVAR_USERINFO), sizeof(info));
    int protocol;
    // If both protocol numbers are the same, the connection is treated as a legacy one from the
    // start.
    if (com_legacyprotocol->integer == com_protocol->integer) {
        clc.legacyProtocol = qtrue;
        protocol = com_protocol->integer;
    } else {
        protocol = clc.legacyProtocol ? com_legacyprotocol->integer : com_protocol->integer;
    }
    Info_SetValueForKey(info, "protocol", va("%i", protocol));
    Info_SetValueForKey(info, "yport", va("%i", Cvar_VariableIntegerValue("net_yport")));
    Info_SetValueForKey(info, "challenge", va("%i", clc.challenge));
    // The ten extra bytes are for the word "connect", the blank and the two quotes; the closing
    // zero is already counted in MAX_INFO_STRING.
    char data[MAX_INFO_STRING + 10];
    Com_sprintf(data, sizeof(data), "connect \"%s\"", info);
    // Sent through "%s" so that a percent sign in a player's name is not taken as a format.
    NET_OutOfBandPrint(NETSRC_CLIENT, clc.serverAddress, "%s", data);
    // the server now has the current userinfo
    cvar_modifiedFlags &= ~CVAR_USERINFO;
}

// Leaves the present server and any local one, resolves the address and sets the starting state.
// The first packet is then left to CL_CheckForResend in the normal frame.
static void CL_Connect_f(void) {
    int argc = Cmd_Argc();
    if (argc != 2 && argc != 3) {
        Com_Printf("usage: connect [-4|-6] server\n");
        return;
    }
    netadrType_t family = NETADR_UNSPEC;
    if (argc == 3) {
        const char *sw = Cmd_Argv(1);
        if (!strcmp(sw, "-4"))
            family = NETADR_IP;
        else if (!strcmp(sw, "-6"))
            family = NETADR_IP6;
        else
            Com_Printf("warning: only -4 or -6 as address type understood.\n");
    }
    char server[FS_MAX_PATH];
    // Copied out at once, because the argument list is replaced whenever another line is
    // tokenized. An unknown switch only gives a warning, and the address is still taken from the
    // last argument.
    Y_strncpyz(server, Cmd_Argv(argc - 1), sizeof(server));

    Y_strncpyz(cl_reconnectArgs, Cmd_Args(), sizeof(cl_reconnectArgs));
    Cvar_Set("ui_singlePlayerActive", "0");
    if (cl_motd->integer) CL_RequestMotd();

    clc.serverMessage[0] = 0;
    if (com_sv_running->integer && !strcmp(server, "localhost")) SV_Shutdown("Server quit");
    // any local server stops
    Cvar_Set("sv_killserver", "1");
    // A zero-length server frame gives the request set above a chance to take effect now rather
    // than later.
    SV_Frame(0);

    // The new server may need its own game folder, so going back to the old one first would be a
    // wasted restart.
    noGameRestart = qtrue;
    CL_Disconnect(qtrue);
    Con_Close();

    Y_strncpyz(clc.servername, server, sizeof(clc.servername));
    if (!NET_StringToAdr(clc.servername, &clc.serverAddress, family)) {
        Com_Printf("Bad server address\n");
        clc.state = CONN_DISCONNECTED;
        return;
    }
    // Ports are held in network byte order, hence the swap. A port given by the user is left
    // alone.
    if (clc.serverAddress.port == 0) clc.serverAddress.port = BigShort(PORT_SERVER);

    const char *shown = NET_AdrToStringwPort(clc.serverAddress);
    Com_Printf("%s resolved to %s\n", clc.servername, shown);
    if (Cvar_VariableIntegerValue("cl_guidServerUniq"))
        CL_UpdateGUID(shown, (int)strlen(shown));
    else
        CL_UpdateGUID(nullptr, 0);

    if (NET_IsLocalAddress(clc.serverAddress)) {
        clc.state = CONN_CHALLENGING;  // no challenge on this machine
    } else {
        clc.state = CONN_CONNECTING;
        // For now this is the client's own number. CL_ChallengeResponse compares the server's echo
        // with it and then puts the server's number in its place.
        clc.challenge = CL_RandomChallenge();
    }

    Key_SetCatcher(0);
    clc.connectTime = -99999;  // the first packet goes out in this frame
    clc.connectPacketCount = 0;
    Cvar_Set("cl_currentServerAddress", server);
}

static void CL_Reconnect_f(void) {
    if (!cl_reconnectArgs[0]) return;
    Cvar_Set("ui_singlePlayerActive", "0");
    // Queued as text, so the connect runs later from the command buffer and not inside the caller,
    // which may be the end of a download.
    Cbuf_AddText(va("connect %s\n", cl_reconnectArgs));
}

static void CL_Disconnect_f(void) {
    SCR_StopCinematic();
    Cvar_Set("ui_singlePlayerActive", "0");
    // Leaves through the error path, which unwinds the running frame. With no connection, or only
    // a cinematic, the stop above is all that is needed.
    if (clc.state != CONN_DISCONNECTED && clc.state != CONN_CINEMATIC) Com_Error(ERRLVL_DISCONNECT, "Disconnected from server");
}

void CL_RequestMotd(void) {
    if (!cl_motd->integer) return;
    // the host is a setting of this client; empty means no request at all
    const char *host = cl_motdServer->string;
    if (!host[0]) return;

    Com_Printf("Resolving %s\n", host);
    // IPv4 only, as the message below prints exactly four address bytes.
    if (!NET_StringToAdr(host, &cls.updateServer, NETADR_IP)) {
        Com_Printf("Couldn't resolve address\n");
        return;
    }
    cls.updateServer.port = BigShort(PORT_MOTD);
    Com_Printf("%s resolved to %i.%i.%i.%i:%i\n", host, cls.updateServer.ip[0], cls.updateServer.ip[1], cls.updateServer.ip[2],
               cls.updateServer.ip[3], BigShort(cls.updateServer.port));

    // Kept as text, because the "motd" reply is checked against it by string comparison. A reply
    // without this number is dropped.
    Com_sprintf(cls.updateChallenge, sizeof(cls.updateChallenge), "%i", CL_RandomChallenge());
    char info[MAX_INFO_STRING];
    info[0] = 0;
    Info_SetValueForKey(info, "challenge", cls.updateChallenge);
    Info_SetValueForKey(info, "renderer", cls.glconfig.rendererName);
    Info_SetValueForKey(info, "version", Cvar_VariableString("version"));
    NET_OutOfBandPrint(NETSRC_CLIENT, cls.updateServer, "getmotd \"%s\"\n", info);
}

// "challengeResponse" server-challenge [client-challenge [protocol]]
static void CL_ChallengeResponse(const netadr_t *from) {
    if (clc.state != CONN_CONNECTING) {
        Com_DPrintf("Unwanted challenge response received. Ignored.\n");
        return;
    }
    int argc = Cmd_Argc();
    // An echo that was not sent must be told apart from an echo of 0, so its presence is kept in a
    // flag of its own.
    qboolean echoed = argc > 2 ? qtrue : qfalse;
    int echo = echoed ? atoi(Cmd_Argv(2)) : 0;

    if (argc <= 3) {
        clc.legacyProtocol = qtrue;  // a legacy server names no protocol
    } else {
        // "challengeResponse 111 222 71" has four arguments: the server's number, the echo of ours
        // and its protocol. If the protocol differs and a legacy one is configured, that one is
        // tried; otherwise the client goes on with its own.
        int ver = atoi(Cmd_Argv(3));
        if (ver != com_protocol->integer) {
            if (com_legacyprotocol->integer > 0) {
                clc.legacyProtocol = qtrue;
                Com_Printf(S_COLOR_YELLOW "Warning: Server reports protocol version %d, we have %d. Trying legacy protocol %d.\n", ver,
                           com_protocol->integer, com_legacyprotocol->integer);
            } else {
                Com_Printf(S_COLOR_YELLOW "Warning: Server reports protocol version %d, we have %d. Trying anyways.\n", ver,
                           com_protocol->integer);
            }
        }
    }

    // With the current protocol the echo of our number is required, whatever the sender's address.
    if (!clc.legacyProtocol) {
        if (!echoed || echo != clc.challenge) {
            Com_Printf("Bad challenge for challengeResponse. Ignored.\n");
            return;
        }
    } else if (!NET_CompareAdr(*from, clc.serverAddress) && (!echoed || echo != clc.challenge)) {
        // A legacy server may leave out the echo, so here a match of either the address or the
        // echo is enough.
        Com_DPrintf("Challenge response received from unexpected source. Ignored.\n");
        return;
    }

    // From here on clc.challenge is the server's number, which the "connect" packet has to return.
    // The echo check had to come before this line, as it overwrites the number compared.
    clc.challenge = atoi(Cmd_Argv(1));
    clc.state = CONN_CHALLENGING;
    // Dates the last attempt far back, so "connect" goes out on the next check without waiting for
    // the interval.
    clc.connectTime = -99999;
    clc.connectPacketCount = 0;
    clc.serverAddress = *from;  // later packets go where the answer came from
    Com_DPrintf("challengeResponse: %d\n", clc.challenge);
}

static void CL_ConnectResponse(const netadr_t *from) {
    // The "connect" packet may have been sent several times, so a second answer is normal and must
    // not set up the channel again, which would reset its sequence numbers.
    if (clc.state >= CONN_CONNECTED) {
        Com_Printf("Dup connect received. Ignored.\n");
        return;
    }
    if (clc.state != CONN_CHALLENGING) {
        Com_Printf("connectResponse packet while not connecting. Ignored.\n");
        return;
    }
    if (!NET_CompareAdr(*from, clc.serverAddress)) {
        Com_Printf("connectResponse from wrong address. Ignored.\n");
        return;
    }
    if (!clc.legacyProtocol) {
        if (Cmd_Argc() < 2) {
            Com_Printf("Bad connectResponse received. Ignored.\n");
            return;
        }
        // The current protocol must repeat the challenge, which ties the answer to this attempt.
        // Legacy servers do not send it, so for them only the address is compared.
        if (atoi(Cmd_Argv(1)) != clc.challenge) {
            Com_Printf("ConnectResponse with bad challenge received. Ignored.\n");
            return;
        }
    }
    Netchan_Setup(NETSRC_CLIENT, &clc.netchan, *from, Cvar_VariableIntegerValue("net_yport"), clc.challenge, clc.legacyProtocol);
    clc.state = CONN_CONNECTED;
    clc.lastPacketSentTime = -9999;  // the next client packet goes out at once
}

// Whether a datagram comes from the server or the rcon destination, the
// only peers whose text the client prints or echoes.
static qboolean CL_FromOwnServer(const netadr_t *from) {
    // The rcon address counts too, because the client can send rcon commands to a server it is not
    // connected to and still needs to show the reply.
    return (NET_CompareAdr(*from, clc.serverAddress) || NET_CompareAdr(*from, cls.rconAddress)) ? qtrue : qfalse;
}

// Handles packets outside the sequenced channel, which can come from any host and in any state.
// The first line is split into arguments, and each branch or the function it calls checks the
// sender as far as its effect requires.
void CL_ConnectionlessPacket(const netadr_t *from, msg_t *msg) {
    MSG_BeginReadingOOB(msg);
    MSG_ReadLong(msg);  // the -1
    const char *s = MSG_ReadStringLine(msg);
    Cmd_TokenizeString(s);
    const char *c = Cmd_Argv(0);
    Com_DPrintf("CL packet %s: %s\n", NET_AdrToStringwPort(*from), c);

    if (!Y_stricmp(c, "challengeResponse")) {
        CL_ChallengeResponse(from);
    } else if (!Y_stricmp(c, "connectResponse")) {
        CL_ConnectResponse(from);
    } else if (!Y_stricmp(c, "infoResponse")) {
        CL_ServerInfoPacket(from, msg);
    } else if (!Y_stricmp(c, "statusResponse")) {
        CL_ServerStatusResponse(from, msg);
    } else if (!Y_stricmp(c, "echo")) {
        // only to the peers the client talks to: no reflection to strangers
        if (CL_FromOwnServer(from)) NET_OutOfBandPrint(NETSRC_CLIENT, *from, "%s", Cmd_Argv(1));
    } else if (!Y_stricmp(c, "motd")) {
        if (!NET_CompareAdr(*from, cls.updateServer)) return;
        const char *info = Cmd_Argv(1);
        // The sender's address alone is not enough: the reply must also carry the random number
        // from CL_RequestMotd.
        if (strcmp(Info_ValueForKey(info, "challenge"), cls.updateChallenge)) return;
        Y_strncpyz(cls.updateInfoString, info, sizeof(cls.updateInfoString));
        Cvar_Set("cl_motdString", Info_ValueForKey(info, "motd"));
    } else if (!Y_stricmp(c, "print")) {
        if (!CL_FromOwnServer(from)) return;
        s = MSG_ReadString(msg);
        // Kept as well as printed, so the reason a server gives for refusing is still there after
        // the packet is gone.
        Y_strncpyz(clc.serverMessage, s, sizeof(clc.serverMessage));
        Com_Printf("%s", s);
    } else if (!Y_stricmpn(c, "getserversResponse", 18)) {
        // Only the 18 letters of the word are compared, because the packed address list follows
        // them without a blank. The extended form differs at the 11th letter, so it does not match
        // here.
        CL_ServersResponsePacket(from, msg, qfalse);
    } else if (!Y_stricmpn(c, "getserversExtResponse", 21)) {
        CL_ServersResponsePacket(from, msg, qtrue);
    } else {
        Com_DPrintf("Unknown connectionless packet command.\n");
    }
}

void CL_PacketEvent(const netadr_t *from, msg_t *msg) {
    clc.lastPacketTime = cls.realtime;
    msg->raw = clc.legacyProtocol;  // the legacy dialect reads raw bits

    // Both kinds of packet start with four bytes, either the sequence number or the -1 mark, and
    // both are read below.
    if (msg->curSize < 4) {
        if (clc.state >= CONN_CONNECTED) Com_Printf("%s: Runt packet\n", NET_AdrToStringwPort(*from));
        return;
    }
    // Four bytes of 0xFF mark a packet outside the channel. It is handled before the state is
    // tested, because the handshake takes place before there is a connection.
    if (!memcmp(msg->data, "\xFF\xFF\xFF\xFF", 4)) {
        CL_ConnectionlessPacket(from, msg);
        return;
    }
    if (clc.state < CONN_CONNECTED) return;
    if (!NET_CompareAdr(*from, clc.netchan.remoteAddress)) {
        Com_DPrintf("%s:sequenced packet without connection\n", NET_AdrToStringwPort(*from));
        return;
    }
    // A false result means there is no complete message to parse yet or that the packet was
    // refused.
    if (!CL_Netchan_Process(&clc.netchan, msg)) return;

    // The channel header has been read by now. Its length is kept so that the demo file gets the
    // message without it.
    int headerBytes = msg->readCount;
    // Put together byte by byte in little-endian order, whatever the machine's own: 01 02 00 00
    // gives 513.
    clc.serverMessageSequence = msg->data[0] | (msg->data[1] << 8) | (msg->data[2] << 16) | ((int)msg->data[3] << 24);
    clc.lastPacketTime = cls.realtime;
    CL_ParseServerMessage(msg);

    // Written after parsing and only once the recording is no longer waiting for its starting
    // point.
    if (clc.demorecording && !clc.demowaiting) CL_WriteDemoMessage(msg, headerBytes);
}

// Takes command lines the client does not know and passes them to the server as reliable commands.
// A '+' command is refused, as it is meant to be handled on this side.
void CL_ForwardCommandToServer(const char *string) {
    const char *cmd = Cmd_Argv(0);
    if (cmd[0] == '-') return;  // a key release of a binding the server never saw
    if (clc.demoplaying || clc.state < CONN_CONNECTED || cmd[0] == '+') {
        Com_Printf("Unknown command \"%s" S_COLOR_WHITE "\"\n", cmd);
        return;
    }
    // With arguments the raw line is sent as typed; a lone word is sent as the parsed token,
    // without stray blanks.
    CL_AddReliableCommand(Cmd_Argc() > 1 ? string : cmd, qfalse);
}

static void CL_ForwardToServer_f(void) {
    if (clc.state != CONN_ACTIVE || clc.demoplaying) {
        Com_Printf("Not connected to a server.\n");
        return;
    }
    // Sends the arguments without the word "cmd", which lets the user reach a server command whose
    // name the client uses itself.
    if (Cmd_Argc() > 1) CL_AddReliableCommand(Cmd_Args(), qfalse);
}

// Finds the slot number behind a player name and sends "tell" with that number. Colour codes and
// letter case are ignored, and if two players share a name the lower slot gets the message.
static void CL_Sayto_f(void) {
    if (Cmd_Argc() < 3) {
        Com_Printf("sayto <player name> <text>\n");
        return;
    }
    char wanted[MAX_NAME_LENGTH];
    Com_FieldStringToPlayerName(wanted, sizeof(wanted), Cmd_Argv(1));

    const char *serverInfo = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO];
    int maxClients = atoi(Info_ValueForKey(serverInfo, "sv_maxclients"));
    if (maxClients > MAX_CLIENTS) maxClients = MAX_CLIENTS;
    for (int i = 0; i < maxClients; i++) {
        const char *player = cl.gameState.stringData + cl.gameState.stringOffsets[CS_PLAYERS + i];
        char name[MAX_NAME_LENGTH];
        Y_strncpyz(name, Info_ValueForKey(player, "n"), sizeof(name));
        Y_CleanStr(name);
        if (!name[0] || Y_stricmp(name, wanted)) continue;

        char text[MAX_STRING_CHARS];
        Y_strncpyz(text, Cmd_ArgsFrom(2), sizeof(text));
        char *p = text;
        int len = (int)strlen(p);
        // The text "hello" in quotes is 7 characters: the start moves past the first quote, and
        // the length of 5 puts the zero on the last one. A lone quote would give -1, so the length
        // is raised to 0 and the text is empty.
        if (*p == '"') {  // quoted as one argument: drop both quotes
            p++;
            len -= 2;
            if (len < 0) len = 0;
            p[len] = 0;
        }
        CL_AddReliableCommand(va("tell %i \"%s\"", i, p), qfalse);
        return;
    }
    Com_Printf("No such player name: %s.\n", wanted);
}

#define MAX_RCON_MESSAGE 1024

// The datagram holds the password: it is sent, never printed or logged.
static void CL_Rcon_f(void) {
    const char *password = Cvar_VariableString("rconPassword");
    if (!password[0]) {
        Com_Printf("You must set 'rconpassword' before\nissuing an rcon command.\n");
        return;
    }

    char message[MAX_RCON_MESSAGE];
    // Four 0xFF bytes mark the datagram as outside the channel. The zero after them gives the
    // appending calls an end to find.
    message[0] = message[1] = message[2] = message[3] = (char)0xFF;
    message[4] = 0;
    Y_strcat(message, sizeof(message), "rcon ");
    Y_strcat(message, sizeof(message), password);
    Y_strcat(message, sizeof(message), " ");
    // the raw line after "rcon ", quotes and all
    const char *line = Cmd_Cmd();
    // "rcon " is 5 characters, so "rcon status" leaves "status". A shorter line has nothing after
    // the word and adds nothing.
    Y_strcat(message, sizeof(message), strlen(line) > 5 ? line + 5 : "");

    netadr_t to;
    // The connected server has precedence; "rconAddress" is used only when there is no connection.
    if (clc.state >= CONN_CONNECTED) {
        to = clc.netchan.remoteAddress;
    } else {
        const char *address = Cvar_VariableString("rconAddress");
        if (!address[0]) {
            Com_Printf("You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n");
            return;
        }
        NET_StringToAdr(address, &to, NETADR_UNSPEC);
        if (to.port == 0) to.port = BigShort(PORT_SERVER);
    }
    // One more byte than the length, so the closing zero travels along.
    NET_SendPacket(NETSRC_CLIENT, (int)strlen(message) + 1, message, to);
    // Remembered so that CL_FromOwnServer lets the answer through.
    cls.rconAddress = to;
    memset(message, 0, sizeof(message));
}

// Reports the checksums of the paks in use to a pure server. The current protocol adds the server
// id, which ties the report to one map; the legacy form lacks it.
void CL_SendPureChecksums(void) {
    char cMsg[MAX_INFO_VALUE];
    if (clc.legacyProtocol)
        Com_sprintf(cMsg, sizeof(cMsg), "cp %s", FS_ReferencedPakPureChecksums());
    else
        Com_sprintf(cMsg, sizeof(cMsg), "cp %d %s", cl.serverId, FS_ReferencedPakPureChecksums());
    CL_AddReliableCommand(cMsg, qfalse);
}

void CL_ResetPureClientAtServer(void) { CL_AddReliableCommand("vdr", qfalse); }

// ===========================================================================
// downloads: every gamestate starts the sequence; each missing pak comes
// over the game connection (cl_parse.cpp) or over HTTP (cl_curl.cpp) and
// ends in CL_NextDownload
// ===========================================================================

static int CL_AllowDownload(void) { return Cvar_VariableIntegerValue("cl_allowDownload"); }

void CL_InitDownloads(void) {
    if (CL_AllowDownload() & DOWNLOAD_ENABLE) {
        // Fills the list as "@remote@local" pairs, one after the other, which CL_NextDownload
        // takes apart from the front.
        if (FS_ComparePaks(clc.downloadList, sizeof(clc.downloadList), qtrue)) {
            Com_Printf("Need paks: %s\n", clc.downloadList);
            if (*clc.downloadList) {
                // Steps back from loading, so the client stays connected but does not start the
                // map until the missing paks are there.
                clc.state = CONN_CONNECTED;
                *clc.downloadTempName = *clc.downloadName = 0;
                Cvar_Set("cl_downloadName", "");
                CL_NextDownload();
                return;
            }
        }
    } else {
        char missingfiles[1024];
        if (FS_ComparePaks(missingfiles, sizeof(missingfiles), qfalse)) {
            Com_Printf("\nWARNING: You are missing some files referenced by the server:\n%s"
                       "You might not be able to join the game\n"
                       "Go to the setting menu to turn on autodownload, or get the file elsewhere\n\n",
                       missingfiles);
        }
    }
    CL_DownloadsComplete();
}

// Only "<game folder>/<name>.pk3" is fetched: never a library, bytecode or
// a path out of the home folder, whatever the server names.
static qboolean CL_DownloadNameIsPak(const char *name) {
    // "base/a.pk3" passes. "a.pk3" has no folder, "base/x/a.pk3" has two, "../a.pk3" climbs out
    // and "base/.pk3" has no name: all four are refused.
    const char *slash = strchr(name, '/');
    if (!slash || slash == name || strchr(slash + 1, '/') || strchr(name, '\\') || strstr(name, "..")) return qfalse;
    if (slash[1] == '.' || name[0] == '.') return qfalse;
    return COM_CompareExtension(name, ".pk3");
}

// Shared end of both kinds of download: closes the temporary file, checks it, and only then gives
// it its final name.
void CL_DownloadFinished(void) {
    if (clc.download) {
        // Closed before the check, so that buffered bytes are on disk when the checksum is read.
        FS_FCloseFile(clc.download);
        clc.download = 0;
    }
    // the check comes before the rename, so a bad pak never takes its name
    char tempPath[FS_MAX_PATH];
    Y_strncpyz(tempPath, FS_BuildOSPath(Cvar_VariableString("fs_homepath"), clc.downloadTempName, ""), sizeof(tempPath));
    // The path was built with an empty last part and so ends in a separator, which is cut off
    // here.
    tempPath[strlen(tempPath) - 1] = 0;
    if (!FS_CompareZipChecksum(tempPath)) {
        // The bad file is deleted before the error, because Com_Error leaves this function and no
        // later line would run.
        FS_Remove(tempPath);
        Com_Error(ERRLVL_DROP, "Incorrect checksum for file: %s", clc.downloadName);
    }
    FS_SV_Rename(clc.downloadTempName, clc.downloadName, qfalse);
}

// Takes the next pair off the list and starts it. For "@a/x.pk3@a/x.pk3@b/y.pk3@b/y.pk3" the first
// pair is split out in place and "b/y.pk3@b/y.pk3" is left for the next call.
void CL_NextDownload(void) {
    *clc.downloadTempName = *clc.downloadName = 0;
    Cvar_Set("cl_downloadName", "");

    char *s = clc.downloadList;
    // The leading '@' is there only on the first call; later the remainder starts directly with a
    // name.
    if (*s == '@') s++;
    char *remoteName = s;
    char *localName = strchr(s, '@');
    // An empty list, or a name without its partner, ends the sequence.
    if (!*clc.downloadList || !localName) {
        CL_DownloadsComplete();
        return;
    }
    *localName++ = 0;
    s = strchr(localName, '@');
    if (s)
        *s++ = 0;
    else
        s = localName + strlen(localName);

    if (!CL_DownloadNameIsPak(remoteName) || !CL_DownloadNameIsPak(localName)) {
        Com_Printf("WARNING: Invalid download name %s\n", remoteName);
        // A refused pair is removed before the next try, so each recursive call works on a shorter
        // list and the recursion ends. The regions overlap, which is why this is memmove.
        memmove(clc.downloadList, s, strlen(s) + 1);
        CL_NextDownload();
        return;
    }

    qboolean useCURL = qfalse;
    // HTTP is used only if neither side has forbidden it, the server has named an address and the
    // library loads. When one of these fails, the code falls back to the game connection.
    if (!(CL_AllowDownload() & DOWNLOAD_NO_REDIRECT)) {
        if (clc.sv_allowDownload & DOWNLOAD_NO_REDIRECT) {
            Com_Printf("WARNING: server does not allow download redirection (sv_allowDownload is %d)\n", clc.sv_allowDownload);
        } else if (!*clc.sv_dlURL) {
            Com_Printf("WARNING: server allows download redirection, but does not have sv_dlURL set\n");
        } else if (!CL_cURL_Init()) {
            Com_Printf("WARNING: could not load cURL library\n");
        } else {
            char url[MAX_STRING_CHARS + FS_MAX_PATH];
            Com_sprintf(url, sizeof(url), "%s/%s", clc.sv_dlURL, remoteName);
            CL_cURL_BeginDownload(localName, url);
            useCURL = qtrue;
        }
    } else if (!(clc.sv_allowDownload & DOWNLOAD_NO_REDIRECT)) {
        Com_Printf("WARNING: server allows download redirection, but it disabled by client configuration (cl_allowDownload is %d)\n",
                   CL_AllowDownload());
    }
    if (!useCURL) {
        // The user has also ruled out the game connection, so no way is left and the connection is
        // dropped with an error.
        if (CL_AllowDownload() & DOWNLOAD_NO_UDP)
            Com_Error(ERRLVL_DROP, "UDP Downloads are disabled on your client. (cl_allowDownload is %d)", CL_AllowDownload());
        CL_BeginDownload(localName, remoteName);
    }
    clc.downloadRestart = qtrue;
    // Must stay last: remoteName and localName point into this list, and moving the rest to the
    // front overwrites them.
    memmove(clc.downloadList, s, strlen(s) + 1);
}

// Common start of both kinds of download. The data goes to a ".tmp" name until CL_DownloadFinished
// has checked it; the variables set here show the progress.
void CL_DownloadStartFile(const char *localName, const char *shownName) {
    Y_strncpyz(clc.downloadName, localName, sizeof(clc.downloadName));
    Com_sprintf(clc.downloadTempName, sizeof(clc.downloadTempName), "%s.tmp", localName);
    Cvar_Set("cl_downloadName", shownName);
    Cvar_Set("cl_downloadSize", "0");
    Cvar_Set("cl_downloadCount", "0");
    // The start time on the client's clock.
    Cvar_SetValue("cl_downloadTime", (float)cls.realtime);
    clc.downloadBlock = 0;
    clc.downloadCount = 0;
}

void CL_BeginDownload(const char *localName, const char *remoteName) {
    Com_DPrintf("***** CL_BeginDownload *****\nLocalname: %s\nRemotename: %s\n****************************\n", localName, remoteName);
    CL_DownloadStartFile(localName, remoteName);
    CL_AddReliableCommand(va("download %s", remoteName), qfalse);
}

// Decides how the sequence goes on. After a transfer without the game server it reconnects, after
// other downloads it reloads the paks and reports to the server, and with nothing fetched it loads
// the map.
void CL_DownloadsComplete(void) {
    if (clc.cURLUsed) {
        clc.cURLUsed = qfalse;
        CL_cURL_Shutdown();
        if (clc.cURLDisconnected) {
            if (clc.downloadRestart) {
                // The file system is restarted before reconnecting, so the new paks are already
                // known when the server is asked again.
                FS_Restart(clc.checksumFeed);
                clc.downloadRestart = qfalse;
            }
            clc.cURLDisconnected = qfalse;
            CL_Reconnect_f();
            return;
        }
    }
    if (clc.downloadRestart) {
        clc.downloadRestart = qfalse;
        FS_Restart(clc.checksumFeed);  // the new paks load
        // Returns without loading. The server's answer is a new gamestate, which comes through
        // CL_InitDownloads again and this time finds nothing missing.
        CL_AddReliableCommand("donedl", qfalse);
        return;
    }

    clc.state = CONN_LOADING;
    // a packet handled on the way may have changed the state again
    Com_EventLoop();
    // Handling events may have disconnected the client; going on would load a map for a connection
    // that is gone.
    if (clc.state != CONN_LOADING) return;

    Cvar_Set("r_uiFullScreen", "0");
    // Memory is emptied and its users restarted before the game module is loaded on top.
    CL_FlushMemory();
    cls.cgameStarted = qtrue;
    CL_InitCGame();
    // Follows the module's start, so the paks it was loaded from are among the ones reported. The
    // three packets after it guard against loss.
    CL_SendPureChecksums();
    CL_WritePacket();
    CL_WritePacket();
    CL_WritePacket();
}

// ===========================================================================
// renderer binding
// ===========================================================================

#define RENDERER_DEFAULT "opengl1"

// A value naming a folder would load a library from outside the program's
// and the install folders: such a name counts as a missing library.
static qboolean CL_RendererNameIsPlain(const char *name) {
    return (strchr(name, '/') || strchr(name, '\\') || strstr(name, "..")) ? qfalse : qtrue;
}

// Returns null on failure with the reason in *error, so that CL_InitRef can print it and try the
// default.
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
    // Formatted here and then printed through "%s", so a percent sign in the result is not read
    // again as a format. Longer text is cut to the buffer, and other print levels are dropped.
    Y_vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    if (printLevel == PRINTLVL_NORMAL)
        Com_Printf("%s", msg);
    else if (printLevel == PRINTLVL_DEVELOPER)
        Com_DPrintf(S_COLOR_RED "%s", msg);
    else if (printLevel == PRINTLVL_WARNING)
        Com_Printf(S_COLOR_YELLOW "%s", msg);
}

// Tagged so the renderer's memory can be told from the rest. It is released through ri.Free, which
// is Z_Free.
void *CL_RefMalloc(int size) { return Z_TagMalloc(size, MEMTAG_RENDERER); }

// The renderer's clock follows the time scale: 1000 ms at a scale of 0.5 reads as 500.
int CL_ScaledMilliseconds(void) { return (int)(Sys_Milliseconds() * com_timescale->value); }

// The renderer is a separate library and calls the engine through this table. CL_InitRef passes a
// static table that starts as zeros, so a new field in renderImport_t stays null until it gets a
// line here.
void CL_FillRefImport(renderImport_t *ri) {
    ri->Printf = CL_RefPrintf;
    ri->Error = Com_Error;
    ri->Milliseconds = CL_ScaledMilliseconds;
    ri->Hunk_Alloc = Hunk_Alloc;
    ri->Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
    ri->Hunk_FreeTempMemory = Hunk_FreeTempMemory;
    ri->Malloc = CL_RefMalloc;
    ri->Free = Z_Free;
    ri->Cvar_Get = Cvar_Get;
    ri->Cvar_Set = Cvar_Set;
    ri->Cvar_SetValue = Cvar_SetValue;
    ri->Cvar_CheckRange = Cvar_CheckRange;
    ri->Cvar_SetDescription = Cvar_SetDescription;
    ri->Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
    ri->Cmd_AddCommand = Cmd_AddCommand;
    ri->Cmd_RemoveCommand = Cmd_RemoveCommand;
    ri->Cmd_Argc = Cmd_Argc;
    ri->Cmd_Argv = Cmd_Argv;
    ri->Cmd_ExecuteText = Cbuf_ExecuteText;
    ri->CM_ClusterPVS = CM_ClusterPVS;
    ri->CM_DrawDebugSurface = CM_DrawDebugSurface;
    ri->FS_FileIsInPAK = FS_FileIsInPAK;
    ri->FS_ReadFile = FS_ReadFile;
    ri->FS_FreeFile = FS_FreeFile;
    ri->FS_ListFiles = FS_ListFiles;
    ri->FS_FreeFileList = FS_FreeFileList;
    ri->FS_WriteFile = FS_WriteFile;
    ri->FS_FileExists = FS_FileExists;
    ri->CIN_UploadCinematic = CIN_UploadCinematic;
    ri->CIN_PlayCinematic = CIN_PlayCinematic;
    ri->CIN_RunCinematic = CIN_RunCinematic;
    ri->CL_WriteAVIVideoFrame = CL_WriteAVIVideoFrame;
    ri->IN_Init = IN_Init;
    ri->IN_Shutdown = IN_Shutdown;
    ri->IN_Restart = IN_Restart;
    ri->ftol = yftolsse;
    ri->Sys_SetEnv = Sys_SetEnv;
    ri->Sys_GLimpSafeInit = Sys_GLimpSafeInit;
    ri->Sys_GLimpInit = Sys_GLimpInit;
    ri->Sys_LowPhysicalMemory = Sys_LowPhysicalMemory;
}

void CL_InitRef(void) {
    Com_Printf("----- Initializing Renderer ----\n");
    cl_renderer = Cvar_Get("cl_renderer", RENDERER_DEFAULT, CVAR_ARCHIVE | CVAR_LATCH | CVAR_PROTECTED);

    const char *error = "";
    rendererLib = CL_LoadRendererLib(cl_renderer->string, &error);
    // Falls back to the default only if another renderer was asked for, since a second try with
    // the same name would fail in the same way.
    if (!rendererLib && strcmp(cl_renderer->string, cl_renderer->resetString)) {
        Com_Printf("failed:\n\"%s\"\n", error);
        // Forced, because the variable is latched and protected and a plain set would not change
        // it now. The saved setting is thereby corrected too.
        Cvar_ForceReset("cl_renderer");
        rendererLib = CL_LoadRendererLib(RENDERER_DEFAULT, &error);
    }
    if (!rendererLib) {
        Com_Printf("failed:\n\"%s\"\n", error);
        Com_Error(ERRLVL_FATAL, "Failed to load renderer");
    }

    getRefAPI_t getRefAPI = (getRefAPI_t)Sys_LoadFunction(rendererLib, "GetRefAPI");
    if (!getRefAPI) Com_Error(ERRLVL_FATAL, "Can't load symbol GetRefAPI: '%s'", Sys_LibError());

    // Static, so the table is still there if the library keeps the pointer after the call returns.
    static renderImport_t ri;
    CL_FillRefImport(&ri);

    // The version number lets a library built for another interface refuse by returning null,
    // which is fatal here.
    renderExport_t *ret = getRefAPI(REF_API_VERSION, &ri);
    Com_Printf("-------------------------------\n");
    if (!ret) Com_Error(ERRLVL_FATAL, "Couldn't initialize refresh");
    // Copied by value, so the rest of the client calls through re without a further pointer.
    re = *ret;

    Cvar_Set("cl_paused", "0");
}

// The first call fills cls.glconfig, which the console width below depends on.
void CL_InitRenderer(void) {
    re.BeginRegistration(&cls.glconfig);
    cls.charSetShader = re.RegisterShaderNoMip("gfx/2d/charsgrid_med");
    cls.whiteShader = re.RegisterShader("white");
    cls.consoleShader = re.RegisterShader("console");
    // The number of small characters that fit in a window line, less two. If a character is 8
    // wide, a 640 wide window gives 78.
    g_console_field_width = cls.glconfig.windowWidth / SMALLCHAR_WIDTH - 2;
    g_consoleField.widthInChars = g_console_field_width;
}

// The library must shut down before it is unloaded, and the table is zeroed because its pointers
// lead into that library.
void CL_ShutdownRef(void) {
    if (re.Shutdown) re.Shutdown(qtrue);
    memset(&re, 0, sizeof(re));
    if (rendererLib) {
        Sys_UnloadDll(rendererLib);
        rendererLib = nullptr;
    }
}

// Restarts the renderer, sound registration, menu and game module without leaving the server.
// Changes to latched variables such as "cl_renderer" are picked up by the new CL_InitRef.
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

    // Cleared by hand because CL_ShutdownAll is not used here. Without this CL_StartHunkUsers
    // would take them all as running and start nothing.
    cls.rendererStarted = qfalse;
    cls.uiStarted = qfalse;
    cls.cgameStarted = qfalse;
    cls.soundRegistered = qfalse;
    Cvar_Set("cl_paused", "0");

    // Binds the library again; CL_StartHunkUsers needs the function table for its first step.
    CL_InitRef();
    CL_StartHunkUsers(qfalse);

    // Past CONN_CONNECTED a game module was loaded or loading, so it is brought back and the paks
    // are reported again. A cinematic also ranks as a state but has no such module.
    if (clc.state > CONN_CONNECTED && clc.state != CONN_CINEMATIC) {
        cls.cgameStarted = qtrue;
        CL_InitCGame();
        CL_SendPureChecksums();
    }
}
