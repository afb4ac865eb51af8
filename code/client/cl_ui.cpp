// cl_ui.cpp -- the menu module host: the module's start and stop, its entry
// commands, the client state it reads and the system calls that serve it.
#include "client/client_local.h"

// Hosts one menu module in a virtual machine and answers the calls it makes back into the engine.
// CL_InitUI creates the module with CL_UISystemCalls as its callback, checks its version and only
// then initialises it; CL_ShutdownUI undoes this in reverse. A system call arrives as a raw row of
// words, VM_BridgeArgs turns it into the local row a by the rules in uiCallArgs, and the switch
// hands those words to the engine service. The shared uivm is null while no module runs, so code
// that calls into the module tests it first.
vm_t *uivm;

// Fills the caller's structure in place from three sources: the connection (clc), the latest
// snapshot (cl.snap) and the static client state (cls). The destination is the module's own
// record, whose size the SA_REC row of UI_GETCLIENTSTATE states.
static void CL_GetClientState(menuClientState_t *state) {
    state->connState = clc.state;
    state->connectPacketCount = clc.connectPacketCount;
    state->clientNum = cl.snap.ps.clientNum;
    Y_strncpyz(state->servername, clc.servername, sizeof(state->servername));  // each within 1024 characters
    Y_strncpyz(state->updateInfoString, cls.updateInfoString, sizeof(state->updateInfoString));
    Y_strncpyz(state->messageString, clc.serverMessage, sizeof(state->messageString));
}

// Configstring index into buf; 1 when it is set. An index outside the table
// leaves buf untouched.
static int CL_GetConfigString(int index, char *buf, int size) {
    // The index comes straight from the module, so it is tested before it subscripts
    // stringOffsets.
    if (index < 0 || index >= MAX_CONFIGSTRINGS) return 0;
    // Strings lie packed in stringData and are found by offset, with offset 0 meaning not set. An
    // offset of 37 copies from stringData + 37 and returns 1; an offset of 0 gives an empty buffer
    // and returns 0.
    int offset = cl.gameState.stringOffsets[index];
    if (!offset) {
        if (size > 0) buf[0] = 0;
        return 0;
    }
    if (size > 0) Y_strncpyz(buf, cl.gameState.stringData + offset, size);
    return 1;
}

// Address of server n of a list with its port; an empty string past the list.
static void CL_GetServerAddress(const serverEntry_t *list, int listSize, int n, char *buf, int size) {
    // With no room even for the terminator, nothing is written.
    if (size < 1) return;
    // The callers pass the capacity of the table as listSize, not the number of servers found so
    // far. An n past the current count but inside the table is therefore still formatted from its
    // entry.
    if (n < 0 || n >= listSize) {
        buf[0] = 0;
        return;
    }
    Y_strncpyz(buf, NET_AdrToStringwPort(list[n].adr), size);
}

// A text the module runs "now" that restarts the renderer or the sound, or
// quits, would free the module under its own call: it runs at the head of
// the buffer instead.
static void CL_UIExecuteText(int when, const char *text) {
    // The two restart commands match on their first 11 characters, so arguments after them do not
    // matter, while quit has to be the whole text. Any other text, or any other value of when,
    // goes through unchanged.
    if (when == EXEC_NOW && (!Y_strncmp(text, "snd_restart", 11) || !Y_strncmp(text, "vid_restart", 11) || !strcmp(text, "quit"))) {
        Com_Printf(S_COLOR_YELLOW "turning EXEC_NOW '%.11s' into EXEC_INSERT\n", text);
        when = EXEC_INSERT;
    }
    Cbuf_ExecuteText(when, text);
}

// The clipboard text is a block this function owns and must release with Z_Free. A null result
// gives the module an empty string.
static void CL_UIClipboard(char *buf, int size) {
    char *clip = Sys_GetClipboardData();
    Y_strncpyz(buf, clip ? clip : "", size);
    if (clip) Z_Free(clip);
}

// Every call with a pointer argument (VM_BridgeArgs checks them before any
// service runs); calls not listed take words only.
static constexpr sysCallArgs_t uiCallArgs[] = {
    {UI_ERROR, {SA_S}},
    {UI_PRINT, {SA_S}},
    {UI_CVAR_SET, {SA_S, SA_S}},
    {UI_CVAR_VARIABLEVALUE, {SA_S}},
    {UI_CVAR_VARIABLESTRINGBUFFER, {SA_S, SA_Text(3)}},
    {UI_CVAR_SETVALUE, {SA_S}},
    {UI_CVAR_RESET, {SA_S}},
    {UI_CVAR_CREATE, {SA_S, SA_S}},
    {UI_CVAR_INFOSTRINGBUFFER, {SA_I, SA_Text(3)}},
    {UI_ARGV, {SA_I, SA_Text(3)}},
    {UI_CMD_EXECUTETEXT, {SA_I, SA_S}},
    {UI_FS_FOPENFILE, {SA_S, SA_REC(fileHandle_t)}},
    {UI_FS_READ, {SA_Sized(2)}},
    {UI_FS_WRITE, {SA_Sized(2)}},
    {UI_FS_GETFILELIST, {SA_S, SA_S, SA_Sized(4)}},
    {UI_R_REGISTERMODEL, {SA_S}},
    {UI_R_REGISTERSKIN, {SA_S}},
    {UI_R_REGISTERSHADERNOMIP, {SA_S}},
    {UI_R_ADDREFENTITYTOSCENE, {SA_REC(refEntity_t)}},
    {UI_R_ADDPOLYTOSCENE, {SA_I, SA_I, SA_Array(2, (int)sizeof(polyVert_t))}},
    {UI_R_ADDLIGHTTOSCENE, {SA_V}},
    {UI_R_RENDERSCENE, {SA_REC(renderView_t)}},
    {UI_R_SETCOLOR, {SA_Opt(SA_Rec(4 * (int)sizeof(float)))}},
    {UI_R_LERPTAG, {SA_REC(tagOrientation_t), SA_I, SA_I, SA_I, SA_I, SA_S}},
    {UI_S_REGISTERSOUND, {SA_S}},
    {UI_KEY_KEYNUMTOSTRINGBUF, {SA_I, SA_Text(3)}},
    {UI_KEY_GETBINDINGBUF, {SA_I, SA_Text(3)}},
    {UI_KEY_SETBINDING, {SA_I, SA_S}},
    {UI_GETCLIPBOARDDATA, {SA_Text(2)}},
    {UI_GETGLCONFIG, {SA_REC(glConfig_t)}},
    {UI_GETCLIENTSTATE, {SA_REC(menuClientState_t)}},
    {UI_GETCONFIGSTRING, {SA_I, SA_Sized(3)}},
    {UI_LAN_GETLOCALSERVERADDRESSSTRING, {SA_I, SA_Sized(3)}},
    {UI_LAN_GETGLOBALSERVERADDRESSSTRING, {SA_I, SA_Sized(3)}},
    {UI_LAN_GETPING, {SA_I, SA_Sized(3), SA_I, SA_REC(int)}},
    {UI_LAN_GETPINGINFO, {SA_I, SA_Sized(3)}},
    {UI_CVAR_REGISTER, {SA_Opt(SA_REC(vmCvar_t)), SA_S, SA_S}},
    {UI_CVAR_UPDATE, {SA_REC(vmCvar_t)}},
    {UI_R_MODELBOUNDS, {SA_I, SA_V, SA_V}},
    {UI_MEMSET, {SA_Bytes(3)}},
    {UI_MEMCPY, {SA_Bytes(3), SA_Bytes(3)}},
    {UI_STRNCPY, {SA_Bytes(3), SA_S}},
};
// The default case of CL_UISystemCalls turns a call number into a vmCommonCall_t by subtracting
// UI_MEMSET, which works only while both enumerations keep the same order and spacing. Call 108,
// for example, becomes common call 8.
static_assert(UI_CEIL - UI_MEMSET == VMCALL_CEIL && UI_FLOOR - UI_MEMSET == VMCALL_FLOOR, "calls 100 to 108 follow vmCommonCall_t");
// Built at compile time from the table above, so a new row reaches the lookup without another
// edit.
static constexpr sysCallIndex_t<UI_LAST> uiCallIndex = VM_BuildCallIndex<UI_LAST>(uiCallArgs);

// A bridged pointer word, converted to whichever pointer type the service takes.
struct uiPtr_t {
    intptr_t word;
    // The parameter type of the called service picks T, so P(1) can serve as a string in one case
    // and a refEntity_t pointer in another. Nothing compares that type with the table, so a case
    // and its row in uiCallArgs must be changed together.
    template <class T>
    operator T *() const {
        return (T *)word;
    }
};

// These macros read the bridged row a, not the module's raw args, and so work only inside
// CL_UISystemCalls. They are undefined again after it.
#define I(n) ((int)a[n])
#define F(n) VM_ArgFloat(a[n])
#define P(n) (uiPtr_t{a[n]})

static intptr_t CL_UISystemCalls(intptr_t *args) {
    // Slot 0 belongs to the call number and the arguments start at 1, hence the extra element.
    intptr_t a[VM_SYSCALL_ARGS + 1];
    // This has to come before the switch: the pointer words in args are still in the module's
    // terms, and the services below take theirs from a.
    VM_BridgeArgs(VM_CallArgsRow(uiCallArgs, uiCallIndex, args[0]), args, a, "CL_UISystemCalls");

    switch (args[0]) {
        case UI_ERROR:
            // There is no return here because Com_Error with a drop level does not come back;
            // otherwise control would fall into UI_PRINT. The cast is needed because a variadic
            // argument gives uiPtr_t no type to convert to.
            Com_Error(ERRLVL_DROP, "%s", (const char *)P(1));
        case UI_PRINT:
            Com_Printf("%s", (const char *)P(1));
            return 0;
        case UI_MILLISECONDS:
            return Sys_Milliseconds();
        case UI_CVAR_SET:
            Cvar_SetSafe(P(1), P(2));
            return 0;
        case UI_CVAR_VARIABLEVALUE:
            // The result travels in an integer word. Returning the float directly would convert
            // it, turning 0.5 into 0.
            return VM_FloatResult(Cvar_VariableValue(P(1)));
        case UI_CVAR_VARIABLESTRINGBUFFER:
            Cvar_VariableStringBuffer(P(1), P(2), I(3));
            return 0;
        case UI_CVAR_SETVALUE:
            Cvar_SetValueSafe(P(1), F(2));
            return 0;
        case UI_CVAR_RESET:
            Cvar_Reset(P(1));
            return 0;
        case UI_CVAR_CREATE:
            // A null first argument registers the variable without a module-side vmCvar_t, whereas
            // UI_CVAR_REGISTER can pass one.
            Cvar_Register(nullptr, P(1), P(2), I(3));
            return 0;
        case UI_CVAR_INFOSTRINGBUFFER:
            Cvar_InfoStringBuffer(I(1), P(2), I(3));
            return 0;
        case UI_ARGC:
            return Cmd_Argc();
        case UI_ARGV:
            Cmd_ArgvBuffer(I(1), P(2), I(3));
            return 0;
        case UI_CMD_EXECUTETEXT:
            CL_UIExecuteText(I(1), P(2));
            return 0;
        case UI_FS_FOPENFILE:
            return FS_FOpenFileByMode(P(1), P(2), (fsMode_t)I(3));
        case UI_FS_READ:
            // Word 2 is the byte count that SA_Sized(2) ties to the buffer in word 1, so the
            // argument order here and in the table must agree.
            FS_Read(P(1), I(2), I(3));
            return 0;
        case UI_FS_WRITE:
            FS_Write(P(1), I(2), I(3));
            return 0;
        case UI_FS_FCLOSEFILE:
            FS_FCloseFile(I(1));
            return 0;
        case UI_FS_GETFILELIST:
            return FS_GetFileList(P(1), P(2), P(3), I(4));
        case UI_R_REGISTERMODEL:
            // The renderer is a table of function pointers, and an entry may be empty. A missing
            // registration function yields handle 0, and missing drawing functions make their
            // calls do nothing.
            return re.RegisterModel ? re.RegisterModel(P(1)) : 0;
        case UI_R_REGISTERSKIN:
            return re.RegisterSkin ? re.RegisterSkin(P(1)) : 0;
        case UI_R_REGISTERSHADERNOMIP:
            return re.RegisterShaderNoMip ? re.RegisterShaderNoMip(P(1)) : 0;
        case UI_R_CLEARSCENE:
            if (re.ClearScene) re.ClearScene();
            return 0;
        case UI_R_ADDREFENTITYTOSCENE:
            if (re.AddRefEntityToScene) re.AddRefEntityToScene(P(1));
            return 0;
        case UI_R_ADDPOLYTOSCENE:
            if (re.AddPolyToScene) re.AddPolyToScene(I(1), I(2), P(3), 1);
            return 0;
        case UI_R_ADDLIGHTTOSCENE:
            if (re.AddLightToScene) re.AddLightToScene(P(1), F(2), F(3), F(4), F(5));
            return 0;
        case UI_R_RENDERSCENE:
            // The view is checked before the renderer reads it. The check gets the raw args as
            // well as the bridged pointer.
            CL_CheckRenderViewExtension(args, 1, P(1), "CL_UISystemCalls");
            if (re.RenderScene) re.RenderScene(P(1));
            return 0;
        case UI_R_SETCOLOR:
            // The colour may be null, which its SA_Opt row permits.
            if (re.SetColor) re.SetColor(P(1));
            return 0;
        case UI_R_DRAWSTRETCHPIC:
            // Takes nine words and no pointer, so it needs no row in uiCallArgs.
            if (re.DrawStretchPic) re.DrawStretchPic(F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), I(9));
            return 0;
        case UI_UPDATESCREEN:
            // This can re-enter the module while its present call is unfinished. When the module
            // asks during a normal screen update, the depth counter in SCR_UpdateScreen reaches 2,
            // which is allowed; a further level is fatal.
            SCR_UpdateScreen();
            return 0;
        case UI_R_LERPTAG:
            if (re.LerpTag) re.LerpTag(P(1), I(2), I(3), I(4), F(5), P(6));
            return 0;
        case UI_S_REGISTERSOUND:
            return S_RegisterSound(P(1), (qboolean)I(2));
        case UI_S_STARTLOCALSOUND:
            S_StartLocalSound(I(1), I(2));
            return 0;
        case UI_KEY_KEYNUMTOSTRINGBUF:
            Y_strncpyz(P(2), Key_KeynumToString(I(1)), I(3));
            return 0;
        case UI_KEY_GETBINDINGBUF: {
            // A null binding is handed over as an empty string.
            const char *binding = Key_GetBinding(I(1));
            Y_strncpyz(P(2), binding ? binding : "", I(3));
            return 0;
        }
        case UI_KEY_SETBINDING:
            Key_SetBinding(I(1), P(2));
            return 0;
        case UI_KEY_ISDOWN:
            return Key_IsDown(I(1));
        case UI_KEY_GETOVERSTRIKEMODE:
            return key_overstrikeMode;
        case UI_KEY_SETOVERSTRIKEMODE:
            key_overstrikeMode = I(1) ? qtrue : qfalse;
            return 0;
        case UI_KEY_CLEARSTATES:
            Key_ClearStates();
            return 0;
        case UI_KEY_GETCATCHER:
            return Key_GetCatcher();
        case UI_KEY_SETCATCHER:
            // the module can neither open nor close the console
            Key_SetCatcher(I(1) | (Key_GetCatcher() & KEYCATCH_CONSOLE));
            return 0;
        case UI_GETCLIPBOARDDATA:
            CL_UIClipboard(P(1), I(2));
            return 0;
        case UI_GETGLCONFIG:
            // Copies the whole structure, so its layout is part of the interface with the module.
            memcpy(P(1), &cls.glconfig, sizeof(glConfig_t));
            return 0;
        case UI_GETCLIENTSTATE:
            CL_GetClientState(P(1));
            return 0;
        case UI_GETCONFIGSTRING:
            return CL_GetConfigString(I(1), P(2), I(3));
        case UI_LAN_GETLOCALCOUNT:
            return cls.numlocalservers;
        case UI_LAN_GETLOCALSERVERADDRESSSTRING:
            CL_GetServerAddress(cls.localServers, MAX_OTHER_SERVERS, I(1), P(2), I(3));
            return 0;
        case UI_LAN_GETGLOBALCOUNT:
            return cls.numglobalservers;
        case UI_LAN_GETGLOBALSERVERADDRESSSTRING:
            CL_GetServerAddress(cls.globalServers, MAX_GLOBAL_SERVERS, I(1), P(2), I(3));
            return 0;
        case UI_LAN_GETPINGQUEUECOUNT:
            return CL_GetPingQueueCount();
        case UI_LAN_CLEARPING:
            CL_ClearPing(I(1));
            return 0;
        case UI_LAN_GETPING:
            CL_GetPing(I(1), P(2), I(3), P(4));
            return 0;
        case UI_LAN_GETPINGINFO:
            CL_GetPingInfo(I(1), P(2), I(3));
            return 0;
        case UI_CVAR_REGISTER:
            Cvar_Register(P(1), P(2), P(3), I(4));
            return 0;
        case UI_CVAR_UPDATE:
            Cvar_Update(P(1));
            return 0;
        case UI_MEMORY_REMAINING:
            return Hunk_MemoryRemaining();
        case UI_R_MODELBOUNDS:
            if (re.ModelBounds) re.ModelBounds(I(1), P(2), P(3));
            return 0;
        default:
            // memory, strings and math, numbered as in the client game
            if (args[0] >= UI_MEMSET && args[0] <= UI_CEIL) return VM_CommonCall((vmCommonCall_t)(args[0] - UI_MEMSET), args, a);
            // A number that neither a case nor the common range covers ends in a drop error.
            Com_Error(ERRLVL_DROP, "Bad UI system trap: %ld", (long)args[0]);
    }
    return 0;
}

#undef I
#undef F
#undef P

// ===========================================================================
// start and stop
// ===========================================================================

void CL_InitUI(void) {
    vmMode_t mode = (vmMode_t)Cvar_VariableIntegerValue("vm_ui");
    // On a pure server only the two bytecode modes remain: interpreted is kept if chosen, and any
    // other setting becomes compiled.
    if (cl_connectedToPureServer && mode != VMMODE_INTERPRETED && mode != VMMODE_COMPILED) mode = VMMODE_COMPILED;

    uivm = VM_Create(UI_MODULE_NAME, CL_UISystemCalls, mode);
    if (!uivm) Com_Error(ERRLVL_FATAL, "VM_Create on UI failed");

    // The version is asked for before UI_INIT, so a module with an unknown interface is not asked
    // to start up.
    int version = (int)VM_Call(uivm, UI_GETAPIVERSION);
    if (version != UI_API_VERSION && version != UI_OLD_API_VERSION) {
        // The module is freed and the pointer cleared before the error, because Com_Error does not
        // return and a rejected module must not stay reachable through uivm.
        VM_Free(uivm);
        uivm = nullptr;
        Com_Error(ERRLVL_DROP, "User Interface is version %d, expected %d", version, UI_API_VERSION);
    }
    // a connection or a map load in progress
    VM_Call(uivm, UI_INIT, (clc.state >= CONN_RESERVED && clc.state <= CONN_PRIMED) ? 1 : 0);
}

// The key catcher bit and the started flag are cleared even when no module exists, so a repeated
// call does no harm. The other catcher bits keep their values.
void CL_ShutdownUI(void) {
    Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_UI);
    cls.uiStarted = qfalse;
    if (!uivm) return;
    // The module needs its virtual machine to run its own shutdown, so this call precedes VM_Free.
    VM_Call(uivm, UI_SHUTDOWN);
    VM_Free(uivm);
    uivm = nullptr;
}

// Passes the current console command to the module and returns its answer, or 0 when no module is
// running.
int UI_GameCommand(void) {
    if (!uivm) return 0;
    return (int)VM_Call(uivm, UI_CONSOLE_COMMAND, cls.realtime);
}
