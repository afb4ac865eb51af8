// cl_cgame.cpp -- the client-game module host: the module's start and stop,
// its entry commands, the system-call handler that serves it, the snapshots,
// game state and reliable server commands it reads (with the reassembly of
// big configstrings), and the client's game time.
//
// Sections: snapshots and user commands; server commands and configstrings;
// module commands; the bridge and the system-call handler; start and stop;
// game time.
#include <stdlib.h>

#include "client/client_local.h"
#include "collision/collision_public.h"

// Null whenever no module is loaded. CL_InitCGame creates it, CL_ShutdownCGame frees and clears
// it, and the entry points CL_GameCommand and CL_CGameRendering test it first, so both may be
// called at any time.
vm_t *cgvm;

// Kept between calls of CL_GetServerCommand, because each piece arrives as a server command of its
// own. It holds not the bare value but a whole "cs" command, with its quote left open until the
// last piece.
static char bigConfigString[BIG_INFO_STRING];  // a configstring the server sends in pieces

// The console commands the module registered, removed again at its shutdown.
struct cgCommand_t {
    cgCommand_t *next;
    // Holds a copy of the name, so the entry stays usable after the module's own memory is freed.
    char name[1];  // allocated to fit
};
static cgCommand_t *cg_commands;

// ===========================================================================
// snapshots and user commands
// ===========================================================================

static void CL_GetCurrentSnapshotNumber(int *snapshotNumber, int *serverTime) {
    *snapshotNumber = cl.snap.messageNum;
    *serverTime = cl.snap.serverTime;
}

// Copies one stored snapshot out for the module. A number newer than the latest is an error, while
// one that is too old or was not valid gives qfalse and leaves *snapshot untouched, so the caller
// must test the result before it reads anything.
qboolean CL_GetSnapshot(int snapshotNumber, cgSnapshot_t *snapshot) {
    if (snapshotNumber > cl.snap.messageNum) Com_Error(ERRLVL_DROP, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");

    // computed wide: a hostile number must not overflow the test
    if ((int64_t)cl.snap.messageNum - snapshotNumber >= PACKET_BACKUP) return qfalse;  // its slot was reused
    const clSnapshot_t *clSnap = &cl.snapshots[snapshotNumber & PACKET_MASK];
    if (!clSnap->valid) return qfalse;
    // Both numbers are running counters into a shared ring of entities. If the snapshot's entities
    // began at 4900 and the counter now stands at 5000, 100 entries were written since then, and
    // the snapshot's first one is lost once that difference reaches MAX_PARSE_ENTITIES.
    if (cl.parseEntitiesNum - clSnap->parseEntitiesNum >= MAX_PARSE_ENTITIES) return qfalse;  // its entities were overwritten

    snapshot->snapFlags = clSnap->snapFlags;
    snapshot->serverCommandSequence = clSnap->serverCommandNum;
    snapshot->ping = clSnap->ping;
    snapshot->serverTime = clSnap->serverTime;
    memcpy(snapshot->areamask, clSnap->areamask, sizeof(snapshot->areamask));
    snapshot->ps = clSnap->ps;
    int count = clSnap->numEntities;
    if (count > CG_MAX_ENTITIES_IN_SNAPSHOT) {
        Com_DPrintf("CL_GetSnapshot: truncated %i entities to %i\n", count, CG_MAX_ENTITIES_IN_SNAPSHOT);
        count = CG_MAX_ENTITIES_IN_SNAPSHOT;
    }
    if (count < 0) count = 0;
    snapshot->numEntities = count;
    // The list may start near the end of the ring and go on at its beginning, so the mask is
    // applied to every index and not just to the first.
    for (int i = 0; i < count; i++)
        snapshot->entities[i] = cl.parseEntities[(clSnap->parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
    return qtrue;
}

// Serves the newest CMD_BACKUP commands, the current one included. If CMD_BACKUP were 64 and the
// current number 100, then 37 to 100 would be served, 36 would give qfalse and 101 would be an
// error.
static qboolean CL_GetUserCmd(int cmdNumber, usercmd_t *ucmd) {
    if (cmdNumber > cl.cmdNumber) Com_Error(ERRLVL_DROP, "CL_GetUserCmd: %i >= %i", cmdNumber, cl.cmdNumber);
    if ((int64_t)cmdNumber <= (int64_t)cl.cmdNumber - CMD_BACKUP) return qfalse;  // overwritten
    *ucmd = cl.cmds[cmdNumber & CMD_MASK];
    return qtrue;
}

static void CL_SetUserCmdValue(int userCmdValue, float sensitivityScale) {
    cl.cgameUserCmdValue = userCmdValue;
    cl.cgameSensitivity = sensitivityScale;
}

// ===========================================================================
// server commands and configstrings
// ===========================================================================

void CL_ConfigstringModified(void) {
    // The arguments come from the command tokenized last, so the caller must have tokenized the
    // "cs" text before. A missing or non-numeric index reads as 0.
    int index = atoi(Cmd_Argv(1));
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERRLVL_DROP, "CL_ConfigstringModified: bad index %i", index);
    const char *s = Cmd_ArgsFrom(2);

    // An unset configstring has offset 0, which is the empty string, so this comparison needs no
    // special case for it. Setting an unset string to empty text therefore counts as no change,
    // and a repeated value also skips CL_SystemInfoChanged.
    const char *old = cl.gameState.stringData + cl.gameState.stringOffsets[index];
    if (!strcmp(old, s)) return;

    // the whole state is built again, so that a changed string leaves no gap
    static gameState_t oldGs;
    // The rebuild reads the unchanged strings from this copy, since their places in cl.gameState
    // are cleared and then written anew.
    oldGs = cl.gameState;
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    cl.gameState.dataCount = 1;  // offset 0 stays the empty string

    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        const char *dup = i == index ? s : oldGs.stringData + oldGs.stringOffsets[i];
        // Empty strings take no room: their offset stays at the 0 left by the memset.
        if (!dup[0]) continue;
        int len = (int)strlen(dup);
        if (len + 1 + cl.gameState.dataCount > MAX_GAMESTATE_CHARS) Com_Error(ERRLVL_DROP, "MAX_GAMESTATE_CHARS exceeded");
        // With dataCount at 1, a first string "abc" gets offset 1 and takes 4 bytes with its
        // terminator, so the next string starts at offset 5.
        cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
        memcpy(cl.gameState.stringData + cl.gameState.dataCount, dup, len + 1);
        cl.gameState.dataCount += len + 1;
    }

    // Done last, when cl.gameState already holds the new system info.
    if (index == CS_SYSTEMINFO) CL_SystemInfoChanged();
}

// The server's reason as the error dialog's one quoted argument: quotes,
// separators and line ends would let it add commands of its own.
static void CL_DialogSafeText(char *out, int size, const char *in) {
    int n = 0;
    // Dropped characters take no room in the output, and one byte is kept for the terminator, so
    // size must be at least 1. For example, the text bad "x";quit comes out as bad xquit.
    for (; *in && n < size - 1; in++) {
        if (*in == '"' || *in == ';' || *in == '\n' || *in == '\r') continue;
        out[n++] = *in;
    }
    out[n] = 0;
}

// Appends a piece to bigConfigString; limit is the room the final text may take.
static void CL_AppendBigConfigString(const char *piece, int closingChars) {
    int len = (int)strlen(bigConfigString);
    // closingChars counts characters the caller will still add after this piece. Text that would
    // reach exactly BIG_INFO_STRING - 1 characters passes with 0 but is refused with 1, because
    // the closing quote would then no longer fit before the terminator.
    if (len + (int)strlen(piece) + closingChars > BIG_INFO_STRING - 1) Com_Error(ERRLVL_DROP, "bcs exceeded BIG_INFO_STRING");
    Y_strcat(bigConfigString, sizeof(bigConfigString), piece);
}

// Carries out the engine's part of one reliable command. qtrue means the command is now tokenized
// and the module can read it through CG_ARGC and CG_ARGV; qfalse means there is nothing for the
// module to do. Numbers beyond the last one received are errors.
qboolean CL_GetServerCommand(int serverCommandNumber) {
    // The commands sit in a ring of MAX_RELIABLE_COMMANDS. If that were 64 and the sequence 100,
    // command 37 would be the oldest still held, and 36 would already have been replaced by 100.
    if ((int64_t)serverCommandNumber <= (int64_t)clc.serverCommandSequence - MAX_RELIABLE_COMMANDS) {
        if (clc.demoplaying) return qfalse;  // a demo may have skipped commands
        Com_Error(ERRLVL_DROP, "CL_GetServerCommand: a reliable command was cycled out");
    }
    if (serverCommandNumber > clc.serverCommandSequence) Com_Error(ERRLVL_DROP, "CL_GetServerCommand: requested a command not received");

    const char *s = clc.serverCommands[serverCommandNumber & (MAX_RELIABLE_COMMANDS - 1)];
    // Noted before the command is handled. CL_InitCGame passes this number to the module at its
    // start.
    clc.lastExecutedServerCommand = serverCommandNumber;
    Com_DPrintf("serverCommand: %i : %s\n", serverCommandNumber, s);

    // Only bcs2 goes round again, with s pointing to the assembled text; the other branches return
    // or raise an error.
    for (;;) {
        Cmd_TokenizeString(s);
        const char *cmd = Cmd_Argv(0);
        int argc = Cmd_Argc();

        if (!strcmp(cmd, "disconnect")) {
            char reason[MAX_STRING_CHARS];
            CL_DialogSafeText(reason, sizeof(reason), argc >= 2 ? Cmd_Argv(1) : "");
            // The dialog command has to be queued before Com_Error, which does not return here.
            Cbuf_AddText(va("err_dialog \"%s\"\n", reason));
            if (argc >= 2)
                Com_Error(ERRLVL_SERVERDISCONNECT, "Server disconnected - %s", Cmd_Argv(1));
            else
                Com_Error(ERRLVL_SERVERDISCONNECT, "Server disconnected");
        }

        if (!strcmp(cmd, "bcs0")) {
            // Starts a new text and throws away an unfinished earlier one. The index is taken from
            // this piece alone, as the later pieces contribute only their third token. The module
            // sees nothing until the text is complete.
            Com_sprintf(bigConfigString, BIG_INFO_STRING, "cs %s \"%s", Cmd_Argv(1), Cmd_Argv(2));
            return qfalse;
        }
        if (!strcmp(cmd, "bcs1")) {
            CL_AppendBigConfigString(Cmd_Argv(2), 0);
            return qfalse;
        }
        // The pieces bcs0 5 "ab", bcs1 5 "cd" and bcs2 5 "ef" become cs 5 "abcdef", which the next
        // pass applies like a configstring sent whole.
        if (!strcmp(cmd, "bcs2")) {
            CL_AppendBigConfigString(Cmd_Argv(2), 1);
            Y_strcat(bigConfigString, sizeof(bigConfigString), "\"");
            s = bigConfigString;  // handled as the "cs" it makes
            continue;
        }

        // The module works on its own copy of the game state, fetched with CG_GETGAMESTATE, so the
        // change is made here first and the module is then told of it by qtrue.
        if (!strcmp(cmd, "cs")) {
            CL_ConfigstringModified();
            Cmd_TokenizeString(s);  // the modification tokenized other text
            return qtrue;
        }
        if (!strcmp(cmd, "map_restart")) {
            Con_ClearNotify();
            Cmd_TokenizeString(s);
            // cl.cmdNumber is left alone, so command numbers from before the restart are still
            // accepted by CL_GetUserCmd but give zeroed commands instead of old movement.
            memset(cl.cmds, 0, sizeof(cl.cmds));
            return qtrue;
        }
        if (!strcmp(cmd, "clientLevelShot")) {
            if (!com_sv_running->integer) return qfalse;  // only for this machine's server
            Con_Close();
            // Each wait holds back the rest of the command buffer for a frame, so the screenshot
            // is taken some frames after the console was told to close.
            Cbuf_AddText("wait ; wait ; wait ; wait ; screenshot levelshot\n");
            return qtrue;
        }
        return qtrue;
    }
}

// ===========================================================================
// module commands
// ===========================================================================

// Registers a name without a handler: it completes on the console and reaches
// the module through CG_CONSOLE_COMMAND. A name the engine already has stays
// the engine's and is never removed for the module.
static void CL_AddCgameCommand(const char *name) {
    // A second registration of the same name also ends here, so the list holds each name once and
    // the shutdown removes it once.
    if (Cmd_FindCommand(name)) return;
    Cmd_AddCommand(name, nullptr);
    size_t len = strlen(name);
    // The one byte of name inside the struct already pays for the terminator. For "tell", len is 4
    // and 5 bytes are copied: 4 from the added length and 1 from the struct.
    cgCommand_t *c = (cgCommand_t *)Z_Malloc((int)(sizeof(cgCommand_t) + len));
    memcpy(c->name, name, len + 1);
    c->next = cg_commands;
    cg_commands = c;
}

static void CL_RemoveCgameCommands(void) {
    while (cg_commands) {
        cgCommand_t *c = cg_commands;
        // The entry is unlinked before it is freed, and its name is used for the removal before
        // Z_Free takes it away.
        cg_commands = c->next;
        Cmd_RemoveCommand(c->name);
        Z_Free(c);
    }
}

// ===========================================================================
// the bridge and the system-call handler
// ===========================================================================


// Every call with a pointer argument (VM_BridgeArgs checks them before any
// service runs); calls not listed take words only.
static constexpr sysCallArgs_t cgameCallArgs[] = {
    {CG_PRINT, {SA_S}},
    {CG_ERROR, {SA_S}},
    {CG_CVAR_REGISTER, {SA_Opt(SA_REC(vmCvar_t)), SA_S, SA_S}},
    {CG_CVAR_UPDATE, {SA_REC(vmCvar_t)}},
    {CG_CVAR_SET, {SA_S, SA_S}},
    {CG_CVAR_VARIABLESTRINGBUFFER, {SA_S, SA_Text(3)}},
    {CG_ARGV, {SA_I, SA_Text(3)}},
    {CG_ARGS, {SA_Text(2)}},
    {CG_FS_FOPENFILE, {SA_S, SA_REC(fileHandle_t)}},
    {CG_FS_READ, {SA_Sized(2)}},
    {CG_FS_WRITE, {SA_Sized(2)}},
    {CG_SENDCONSOLECOMMAND, {SA_S}},
    {CG_ADDCOMMAND, {SA_S}},
    {CG_SENDCLIENTCOMMAND, {SA_S}},
    {CG_CM_LOADMAP, {SA_S}},
    {CG_CM_TEMPBOXMODEL, {SA_V, SA_V}},
    {CG_CM_POINTCONTENTS, {SA_V}},
    {CG_CM_TRANSFORMEDPOINTCONTENTS, {SA_V, SA_I, SA_V, SA_V}},
    {CG_CM_BOXTRACE, {SA_REC(traceResult_t), SA_V, SA_V, SA_VO, SA_VO}},
    {CG_CM_TRANSFORMEDBOXTRACE, {SA_REC(traceResult_t), SA_V, SA_V, SA_VO, SA_VO, SA_I, SA_I, SA_V, SA_V}},
    {CG_R_MARKFRAGMENTS,
     {SA_I, SA_Array(1, (int)sizeof(vec3_t)), SA_V, SA_I, SA_Array(4, (int)sizeof(vec3_t)), SA_I, SA_Array(6, (int)sizeof(markFragment_t))}},
    {CG_S_STARTSOUND, {SA_VO}},
    {CG_S_ADDLOOPINGSOUND, {SA_I, SA_V, SA_V}},
    {CG_S_UPDATEENTITYPOSITION, {SA_I, SA_V}},
    {CG_S_RESPATIALIZE, {SA_I, SA_V, SA_Rec(3 * (int)sizeof(vec3_t))}},
    {CG_S_REGISTERSOUND, {SA_S}},
    {CG_S_STARTBACKGROUNDTRACK, {SA_S, SA_S}},
    {CG_R_LOADWORLDMAP, {SA_S}},
    {CG_R_REGISTERMODEL, {SA_S}},
    {CG_R_REGISTERSKIN, {SA_S}},
    {CG_R_REGISTERSHADER, {SA_S}},
    {CG_R_ADDREFENTITYTOSCENE, {SA_REC(refEntity_t)}},
    {CG_R_ADDPOLYTOSCENE, {SA_I, SA_I, SA_Array(2, (int)sizeof(polyVert_t))}},
    {CG_R_ADDLIGHTTOSCENE, {SA_V}},
    {CG_R_RENDERSCENE, {SA_REC(renderView_t)}},
    {CG_R_SETCOLOR, {SA_Opt(SA_Rec(4 * (int)sizeof(float)))}},
    {CG_R_MODELBOUNDS, {SA_I, SA_V, SA_V}},
    {CG_R_LERPTAG, {SA_REC(tagOrientation_t), SA_I, SA_I, SA_I, SA_I, SA_S}},
    {CG_GETGLCONFIG, {SA_REC(glConfig_t)}},
    {CG_GETGAMESTATE, {SA_REC(gameState_t)}},
    {CG_GETCURRENTSNAPSHOTNUMBER, {SA_REC(int), SA_REC(int)}},
    {CG_GETSNAPSHOT, {SA_I, SA_REC(cgSnapshot_t)}},
    {CG_GETUSERCMD, {SA_I, SA_REC(usercmd_t)}},
    {CG_R_REGISTERSHADERNOMIP, {SA_S}},
    {CG_R_REGISTERSHADER3D, {SA_S}},
    {CG_MEMSET, {SA_Bytes(3)}},
    {CG_MEMCPY, {SA_Bytes(3), SA_Bytes(3)}},
    {CG_STRNCPY, {SA_Bytes(3), SA_S}},
};
static constexpr sysCallIndex_t<CG_LAST> cgameCallIndex = VM_BuildCallIndex<CG_LAST>(cgameCallArgs);

// The handler's default case gets a vmCommonCall_t by subtracting CG_MEMSET from the call number.
// If the two enums drifted apart, that would silently pick another function, so the build stops
// instead.
static_assert(CG_CEIL - CG_MEMSET == VMCALL_CEIL && CG_FLOOR - CG_MEMSET == VMCALL_FLOOR, "calls 100 to 108 follow vmCommonCall_t");

// These read a, the array VM_BridgeArgs fills, and not the raw args, so a pointer reaches a
// service only after its check. P yields a sysPtr_t, which converts to whichever pointer type the
// service takes.
#define I(n) ((int)a[n])
#define F(n) VM_ArgFloat(a[n])
#define P(n) (sysPtr_t{a[n]})

// The argument table covers a plain renderView_t, but the flags can announce more data behind it.
// Flags 0x10 ask for 4 further bytes and 0x30 for 40, while 0x20 alone announces none. It must run
// before the renderer is given the view.
void CL_CheckRenderViewExtension(const intptr_t *args, int arg, const renderView_t *view, const char *handler) {
    if (!view) return;
    int flags;
    memcpy(&flags, (const byte *)view + offsetof(renderView_t, rdflags), sizeof(flags));  // a module's address may be unaligned
    if (!(flags & 0x10)) return;
    int extension = (flags & 0x20) ? 40 : 4;  // blur strength, then the sun's direction and colours
    VM_BridgeLength(args, arg, (int)sizeof(renderView_t) + extension, handler);
}

// Serves one call of the module: args[0] is the call number and the arguments follow from index 1.
// The result goes back to the module, with 0 for services that return nothing. Renderer functions
// are tested before use, and a missing one also gives 0, as a handle or a count.
intptr_t CL_CgameSystemCalls(intptr_t *args) {
    intptr_t a[VM_SYSCALL_ARGS + 1];
    VM_BridgeArgs(VM_CallArgsRow(cgameCallArgs, cgameCallIndex, args[0]), args, a, "CL_CgameSystemCalls");

    switch (args[0]) {
        case CG_PRINT:
            Com_Printf("%s", (const char *)P(1));
            return 0;
        case CG_ERROR:
            Com_Error(ERRLVL_DROP, "%s", (const char *)P(1));
        case CG_MILLISECONDS:
            return Sys_Milliseconds();
        case CG_CVAR_REGISTER:
            Cvar_Register(P(1), P(2), P(3), I(4));
            return 0;
        case CG_CVAR_UPDATE:
            Cvar_Update(P(1));
            return 0;
        case CG_CVAR_SET:
            Cvar_SetSafe(P(1), P(2));
            return 0;
        case CG_CVAR_VARIABLESTRINGBUFFER:
            Cvar_VariableStringBuffer(P(1), P(2), I(3));
            return 0;
        case CG_ARGC:
            return Cmd_Argc();
        case CG_ARGV:
            Cmd_ArgvBuffer(I(1), P(2), I(3));
            return 0;
        case CG_ARGS:
            Cmd_ArgsBuffer(P(1), I(2));
            return 0;
        case CG_FS_FOPENFILE:
            return FS_FOpenFileByMode(P(1), P(2), (fsMode_t)I(3));
        case CG_FS_READ:
            FS_Read(P(1), I(2), I(3));
            return 0;
        case CG_FS_WRITE:
            FS_Write(P(1), I(2), I(3));
            return 0;
        case CG_FS_FCLOSEFILE:
            FS_FCloseFile(I(1));
            return 0;
        case CG_SENDCONSOLECOMMAND:
            Cbuf_AddText(P(1));
            return 0;
        case CG_ADDCOMMAND:
            CL_AddCgameCommand(P(1));
            return 0;
        case CG_SENDCLIENTCOMMAND:
            CL_AddReliableCommand(P(1), qfalse);
            return 0;
        case CG_UPDATESCREEN:
            SCR_UpdateScreen();
            return 0;
        case CG_CM_LOADMAP: {
            // CM_LoadMap wants somewhere to put the checksum; the module is not told its value.
            int checksum;
            CM_LoadMap(P(1), qtrue, &checksum);
            return 0;
        }
        case CG_CM_NUMINLINEMODELS:
            return CM_NumInlineModels();
        case CG_CM_INLINEMODEL:
            return CM_InlineModel(I(1));
        case CG_CM_TEMPBOXMODEL:
            return CM_TempBoxModel(P(1), P(2), qfalse);
        case CG_CM_POINTCONTENTS:
            return CM_PointContents(P(1), I(2));
        case CG_CM_TRANSFORMEDPOINTCONTENTS:
            return CM_TransformedPointContents(P(1), I(2), P(3), P(4));
        case CG_CM_BOXTRACE:
            CM_BoxTrace(P(1), P(2), P(3), P(4), P(5), I(6), I(7), qfalse);
            return 0;
        case CG_CM_TRANSFORMEDBOXTRACE:
            CM_TransformedBoxTrace(P(1), P(2), P(3), P(4), P(5), I(6), I(7), P(8), P(9), qfalse);
            return 0;
        case CG_R_MARKFRAGMENTS:
            if (!re.MarkFragments) return 0;
            return re.MarkFragments(I(1), P(2), P(3), I(4), P(5), I(6), P(7));
        case CG_S_STARTSOUND:
            S_StartSound(P(1), I(2), I(3), I(4));
            return 0;
        case CG_S_STARTLOCALSOUND:
            S_StartLocalSound(I(1), I(2));
            return 0;
        case CG_S_CLEARLOOPINGSOUNDS:
            S_ClearLoopingSounds((qboolean)I(1));
            return 0;
        case CG_S_ADDLOOPINGSOUND:
            S_AddLoopingSound(I(1), P(2), P(3), I(4));
            return 0;
        case CG_S_UPDATEENTITYPOSITION:
            S_UpdateEntityPosition(I(1), P(2));
            return 0;
        case CG_S_RESPATIALIZE:
            S_Respatialize(I(1), P(2), (vec3_t *)(void *)P(3), I(4));
            return 0;
        case CG_S_REGISTERSOUND:
            return S_RegisterSound(P(1), (qboolean)I(2));
        case CG_S_STARTBACKGROUNDTRACK: {
            const char *intro = P(1);
            // A missing or empty intro is the module's way to stop the music; the second name is
            // then ignored.
            if (intro && intro[0])
                S_StartBackgroundTrack(intro, P(2));
            else
                S_StopBackgroundTrack();
            return 0;
        }
        case CG_R_LOADWORLDMAP:
            if (re.LoadWorld) re.LoadWorld(P(1));
            return 0;
        case CG_R_REGISTERMODEL:
            return re.RegisterModel ? re.RegisterModel(P(1)) : 0;
        case CG_R_REGISTERSKIN:
            return re.RegisterSkin ? re.RegisterSkin(P(1)) : 0;
        case CG_R_REGISTERSHADER:
            return re.RegisterShader ? re.RegisterShader(P(1)) : 0;
        case CG_R_CLEARSCENE:
            if (re.ClearScene) re.ClearScene();
            return 0;
        case CG_R_ADDREFENTITYTOSCENE:
            if (re.AddRefEntityToScene) re.AddRefEntityToScene(P(1));
            return 0;
        case CG_R_ADDPOLYTOSCENE:
            // The final 1 is the number of polygons, so I(2) vertices are read from the array,
            // which is the count the argument table checks.
            if (re.AddPolyToScene) re.AddPolyToScene(I(1), I(2), P(3), 1);
            return 0;
        case CG_R_ADDLIGHTTOSCENE:
            if (re.AddLightToScene) re.AddLightToScene(P(1), F(2), F(3), F(4), F(5));
            return 0;
        case CG_R_RENDERSCENE:
            CL_CheckRenderViewExtension(args, 1, P(1), "CL_CgameSystemCalls");
            if (re.RenderScene) re.RenderScene(P(1));
            return 0;
        case CG_R_SETCOLOR:
            if (re.SetColor) re.SetColor(P(1));
            return 0;
        case CG_R_DRAWSTRETCHPIC:
            if (re.DrawStretchPic) re.DrawStretchPic(F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), I(9));
            return 0;
        case CG_R_MODELBOUNDS:
            if (re.ModelBounds) re.ModelBounds(I(1), P(2), P(3));
            return 0;
        case CG_R_LERPTAG:
            return re.LerpTag ? re.LerpTag(P(1), I(2), I(3), I(4), F(5), P(6)) : 0;
        case CG_GETGLCONFIG:
            memcpy(P(1), &cls.glconfig, sizeof(glConfig_t));
            return 0;
        case CG_GETGAMESTATE:
            memcpy(P(1), &cl.gameState, sizeof(gameState_t));
            return 0;
        case CG_GETCURRENTSNAPSHOTNUMBER:
            CL_GetCurrentSnapshotNumber(P(1), P(2));
            return 0;
        case CG_GETSNAPSHOT:
            return CL_GetSnapshot(I(1), P(2));
        case CG_GETSERVERCOMMAND:
            return CL_GetServerCommand(I(1));
        case CG_GETCURRENTCMDNUMBER:
            return cl.cmdNumber;
        case CG_GETUSERCMD:
            return CL_GetUserCmd(I(1), P(2));
        case CG_SETUSERCMDVALUE:
            CL_SetUserCmdValue(I(1), F(2));
            return 0;
        case CG_R_REGISTERSHADERNOMIP:
            return re.RegisterShaderNoMip ? re.RegisterShaderNoMip(P(1)) : 0;
        case CG_MEMORY_REMAINING:
            return Hunk_MemoryRemaining();
        case CG_R_REGISTERSHADER3D:
            return re.RegisterShader3D ? re.RegisterShader3D(P(1)) : 0;
        case CG_ACCEPTED_NOP:
            return 0;
        default:
            // memory, strings and math, numbered as in the menu module
            if (args[0] >= CG_MEMSET && args[0] <= CG_CEIL) return VM_CommonCall((vmCommonCall_t)(args[0] - CG_MEMSET), args, a);
            Com_Error(ERRLVL_DROP, "Bad cgame system trap: %ld", (long)args[0]);
    }
}

#undef I
#undef F
#undef P

// ===========================================================================
// start and stop
// ===========================================================================

void CL_InitCGame(void) {
    // Needs the game state to be in place already, since the map name comes from it. The
    // connection goes to CONN_LOADING while the module initializes and to CONN_PRIMED afterwards,
    // where CL_SetCGameTime waits for the first active snapshot.
    int t1 = Sys_Milliseconds();
    Con_Close();

    const char *info = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO];
    Com_sprintf(cl.mapname, sizeof(cl.mapname), "maps/%s.bsp", Info_ValueForKey(info, "mapname"));

    // a pure server never runs a native module
    int mode = Cvar_VariableIntegerValue("vm_cgame");
    // The two bytecode modes are kept as the player set them; any other value, such as the native
    // one, becomes VMMODE_COMPILED.
    if (cl_connectedToPureServer && mode != VMMODE_INTERPRETED && mode != VMMODE_COMPILED) mode = VMMODE_COMPILED;
    cgvm = VM_Create(CGAME_MODULE_NAME, CL_CgameSystemCalls, (vmMode_t)mode);
    if (!cgvm) Com_Error(ERRLVL_DROP, "VM_Create on cgame failed");

    clc.state = CONN_LOADING;
    VM_Call(cgvm, CG_INIT, clc.serverMessageSequence, clc.lastExecutedServerCommand, clc.clientNum);

    // Comes after CG_INIT, so that cheat-protected cvars the module registered there are reset as
    // well. Demos and servers that allow cheats keep their values.
    if (!clc.demoplaying && !cl_connectedToCheatServer) Cvar_SetCheatState();

    clc.state = CONN_PRIMED;
    int t2 = Sys_Milliseconds();
    Com_Printf("CL_InitCGame: %5.2f seconds\n", (t2 - t1) * 0.001);

    // The module registers its models and shaders during CG_INIT, so registration can end only
    // now.
    if (re.EndRegistration) re.EndRegistration();
    if (!Sys_LowPhysicalMemory()) Com_TouchMemory();
    Con_ClearNotify();
}

void CL_ShutdownCGame(void) {
    // The catcher and the started flag are cleared even when no module is loaded.
    Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_CGAME);
    cls.cgameStarted = qfalse;
    if (!cgvm) return;
    // The module gets its shutdown call while it can still run. Its console commands go last,
    // using the engine's own copies of the names.
    VM_Call(cgvm, CG_SHUTDOWN);
    VM_Free(cgvm);
    cgvm = nullptr;
    CL_RemoveCgameCommands();
}

// The module reads the tokenized command itself through CG_ARGV. Without a module the answer is 0,
// as for a command it does not know.
int CL_GameCommand(void) {
    if (!cgvm) return 0;
    return (int)VM_Call(cgvm, CG_CONSOLE_COMMAND);
}

void CL_CGameRendering(stereoFrame_t stereo) {
    if (!cgvm) return;  // a loading screen drawn before the module starts
    VM_Call(cgvm, CG_DRAW_ACTIVE_FRAME, cl.serverTime, (int)stereo, (int)clc.demoplaying);
    VM_Debug(0);
}

// ===========================================================================
// game time
// ===========================================================================

#define RESET_TIME 500  // ms of difference that reset the time delta

// Brings serverTimeDelta, the server's time minus cls.realtime, closer to what the newest snapshot
// shows. From -1000, a measured -400 is 600 off and is taken at once; -800 is 200 off and gives
// the average, -900; -950 is only 50 off, so the delta moves to -999, or to -1002 after
// extrapolation.
static void CL_AdjustTimeDelta(void) {
    cl.newSnapshots = qfalse;
    if (clc.demoplaying) return;

    int newDelta = cl.snap.serverTime - cls.realtime;
    int deltaDelta = abs(newDelta - cl.serverTimeDelta);
    qboolean show = Cvar_VariableIntegerValue("cl_showTimeDelta") ? qtrue : qfalse;

    if (deltaDelta > RESET_TIME) {
        cl.serverTimeDelta = newDelta;
        // oldServerTime must move too: CL_SetCGameTime never goes below it, so after a jump back
        // the clock would otherwise stand still until it caught up.
        cl.oldServerTime = cl.snap.serverTime;
        cl.serverTime = cl.snap.serverTime;
        if (show) Com_Printf("<RESET> ");
    } else if (deltaDelta > 100) {
        if (show) Com_Printf("<FAST> ");
        cl.serverTimeDelta = (cl.serverTimeDelta + newDelta) >> 1;
    } else if (com_timescale->value == 0 || com_timescale->value == 1) {
        // drift slowly towards the server, a little behind rather than ahead
        if (cl.extrapolatedSnapshot) {
            // The flag may have been set in any frame since the last snapshot; clearing it makes
            // one stretch of extrapolation count once.
            cl.extrapolatedSnapshot = qfalse;
            cl.serverTimeDelta -= 2;
        } else {
            cl.serverTimeDelta++;
        }
    }
    if (show) Com_Printf("%i ", cl.serverTimeDelta);
}

static void CL_FirstSnapshot(void) {
    clc.state = CONN_ACTIVE;
    // Makes cls.realtime plus the delta equal the snapshot's time at this moment, the starting
    // point for later adjustments.
    cl.serverTimeDelta = cl.snap.serverTime - cls.realtime;
    cl.oldServerTime = cl.snap.serverTime;
    clc.timeDemoBaseTime = cl.snap.serverTime;

    // a command the player gave to run once in the game
    const char *action = Cvar_VariableString("activeAction");
    if (action[0]) {
        Cbuf_AddText(action);
        Cbuf_AddText("\n");  // ends its last command before the next text queued
        // Emptied after queuing, so the next connection does not run it again.
        Cvar_Set("activeAction", "");
    }

    if (cl_useMumble->integer && !mumble_islinked()) {
        int ret = mumble_link("Orvane Tamsker Gorvint");
        Com_Printf("Mumble: Linking to Mumble application %s\n", ret == 0 ? "ok" : "failed");
    }

    if (!clc.voipCodecInitialized) CL_InitVoipCodec();
}

// Sets cl.serverTime for the frame to be drawn. A primed connection first has to become active;
// after that the time follows the real clock plus the delta, and for a demo further messages are
// read until the latest snapshot lies ahead of it.
void CL_SetCGameTime(void) {
    if (clc.state != CONN_ACTIVE) {
        if (clc.state != CONN_PRIMED) return;
        if (clc.demoplaying) {
            // the first frame only shows the loading screen
            if (!clc.firstDemoFrameSkipped) {
                clc.firstDemoFrameSkipped = qtrue;
                return;
            }
            CL_ReadDemoMessage();
        }
        if (cl.newSnapshots) {
            // A snapshot marked not active is used up here and the connection stays primed. For an
            // active one, clearing the flag also keeps CL_AdjustTimeDelta from running on the
            // delta that was just set.
            cl.newSnapshots = qfalse;
            if (!(cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE)) CL_FirstSnapshot();
        }
        if (clc.state != CONN_ACTIVE) return;
    }

    if (!cl.snap.valid) Com_Error(ERRLVL_DROP, "CL_SetCGameTime: !cl.snap.valid");

    // a paused local server holds the game time
    if (Cvar_VariableIntegerValue("sv_paused") && CL_CheckPaused() && com_sv_running->integer) return;

    // Equal times are fine, as several frames may pass between two snapshots; only a step back is
    // an error.
    if (cl.snap.serverTime < cl.oldFrameServerTime) Com_Error(ERRLVL_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
    cl.oldFrameServerTime = cl.snap.serverTime;

    if (!clc.demoplaying || !Cvar_VariableIntegerValue("cl_freezeDemo")) {
        int tn = Cvar_VariableIntegerValue("cl_timeNudge");
        if (tn < -30) tn = -30;
        if (tn > 30) tn = 30;
        // t is the time without the nudge, and the extrapolation test uses it, so the nudge does
        // not affect the drift. With realtime 1000, delta 5000 and nudge 20, t is 6000 and the
        // drawn time 5980.
        int t = cls.realtime + cl.serverTimeDelta;
        cl.serverTime = t - tn;
        if (cl.serverTime < cl.oldServerTime) cl.serverTime = cl.oldServerTime;  // the drawn time never runs back
        cl.oldServerTime = cl.serverTime;
        // ran past the latest snapshot: the drift slows the clock down
        if (t >= cl.snap.serverTime - 5) cl.extrapolatedSnapshot = qtrue;
    }

    // Runs after this frame's time is set, so a changed delta counts from the next frame on; only
    // a reset changes cl.serverTime at once.
    if (cl.newSnapshots) CL_AdjustTimeDelta();

    if (!clc.demoplaying) return;

    if (Cvar_VariableIntegerValue("timedemo")) {
        // every frame advances the demo by exactly 50 ms
        int now = Sys_Milliseconds();
        // A start of 0 means the timing has not begun. The minimum starts at the largest int so
        // that the first measured frame replaces it.
        if (!clc.timeDemoStart) {
            clc.timeDemoStart = clc.timeDemoLastFrame = now;
            clc.timeDemoMinDuration = INT32_MAX;
            clc.timeDemoMaxDuration = 0;
        }
        int frameDuration = now - clc.timeDemoLastFrame;
        clc.timeDemoLastFrame = now;
        // The first frame has no earlier one to be measured against. From the second on, frame 1
        // goes to slot 0 and so forth, wrapping at the array's end, with durations over 255 ms
        // stored as 255.
        if (clc.timeDemoFrames > 0) {
            if (frameDuration > clc.timeDemoMaxDuration) clc.timeDemoMaxDuration = frameDuration;
            if (frameDuration < clc.timeDemoMinDuration) clc.timeDemoMinDuration = frameDuration;
            clc.timeDemoDurations[(clc.timeDemoFrames - 1) & (MAX_TIMEDEMO_DURATIONS - 1)] =
                (byte)(frameDuration > 255 ? 255 : frameDuration);
        }
        clc.timeDemoFrames++;
        // Replaces the clock-based time set above, so the demo runs as fast as frames can be
        // drawn: frame 1 is at the base plus 50, frame 2 at the base plus 100.
        cl.serverTime = clc.timeDemoBaseTime + clc.timeDemoFrames * 50;
    }

    // Several messages may be needed to get past the current time. Leaving when the state changes
    // is essential, since no further snapshot would then end the loop.
    while (cl.serverTime >= cl.snap.serverTime) {
        CL_ReadDemoMessage();
        if (clc.state != CONN_ACTIVE) return;  // the demo ended
    }
}
