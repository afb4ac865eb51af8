// cl_ui.cpp -- the menu module host: the module's start and stop, its entry
// commands and the system calls it makes. So far the host serves only error,
// print and the screen update; the rest of the call
// table follows with the full host.
#include "client/client_local.h"

vm_t *uivm;

// The menu module's system calls; args[0] is the call number.
static intptr_t CL_UISystemCalls(intptr_t *args) {
    switch (args[0]) {
    case UI_ERROR:
        Com_Error(ERRLVL_DROP, "%s", (const char *)VM_ArgPtr(args[1]));
        return 0;
    case UI_PRINT:
        Com_Printf("%s", (const char *)VM_ArgPtr(args[1]));
        return 0;
    case UI_UPDATESCREEN:
        SCR_UpdateScreen();
        return 0;
    default:
        Com_Error(ERRLVL_DROP, "Bad UI system trap: %ld", (long)args[0]);
    }
    return 0;
}

void CL_InitUI(void) {
    vmMode_t mode = (vmMode_t)Cvar_VariableIntegerValue("vm_ui");
    if (cl_connectedToPureServer && mode != VMMODE_INTERPRETED && mode != VMMODE_COMPILED) mode = VMMODE_COMPILED;

    uivm = VM_Create("ui", CL_UISystemCalls, mode);
    if (!uivm) Com_Error(ERRLVL_FATAL, "VM_Create on UI failed");

    int version = (int)VM_Call(uivm, UI_GETAPIVERSION);
    if (version != UI_API_VERSION && version != UI_OLD_API_VERSION) {
        VM_Free(uivm);
        uivm = nullptr;
        Com_Error(ERRLVL_DROP, "User Interface is version %d, expected %d", version, UI_API_VERSION);
    }
    // a connection or a map load in progress
    VM_Call(uivm, UI_INIT, (clc.state >= CONN_RESERVED && clc.state <= CONN_PRIMED) ? 1 : 0);
}

void CL_ShutdownUI(void) {
    Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_UI);
    cls.uiStarted = qfalse;
    if (!uivm) return;
    VM_Call(uivm, UI_SHUTDOWN);
    VM_Free(uivm);
    uivm = nullptr;
}

int UI_GameCommand(void) {
    if (!uivm) return 0;
    return (int)VM_Call(uivm, UI_CONSOLE_COMMAND, cls.realtime);
}
