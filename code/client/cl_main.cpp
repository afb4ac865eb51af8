// cl_main.cpp -- the client's start-up, frame and shut-down. The client
// program runs its frame loop with these until the connection, screen, sound
// and input land.
#include "client/client_public.h"

extern const qboolean com_dedicatedBuild = qfalse;

cvarRecord_t *cl_shownet;

static struct {
    qboolean shuttingDown;  // CL_Shutdown is running
} cls;

void CL_Init(void) {
    Com_Printf("----- Client Initialization -----\n");
    cl_shownet = Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    Cvar_Set("cl_running", "1");
    Com_Printf("----- Client Initialization Complete -----\n");
}

void CL_Shutdown(const char *finalmsg, qboolean disconnect, qboolean quit) {
    if (!com_cl_running || !com_cl_running->integer) return;
    Com_Printf("----- Client Shutdown (%s) -----\n", finalmsg);
    if (cls.shuttingDown) {
        Com_Printf("WARNING: Recursive shutdown\n");
        return;
    }
    cls.shuttingDown = qtrue;
    if (disconnect) CL_Disconnect(qtrue);
    Cvar_Set("cl_running", "0");
    cls.shuttingDown = qfalse;
    Com_Printf("-----------------------\n");
}

void CL_Frame(int msec) {}
void CL_PacketEvent(const netadr_t *from, msg_t *msg) {}
void CL_KeyEvent(int key, qboolean down, unsigned time) {}
void CL_CharEvent(int key) {}
void CL_MouseEvent(int dx, int dy, int time) {}
void CL_JoystickEvent(int axis, int value, int time) {}
void CL_Disconnect(qboolean showMainMenu) {}
void CL_FlushMemory(void) {}
void CL_MapLoading(void) {}
void CL_ShutdownAll(qboolean shutdownRef) {}
void CL_StartHunkUsers(qboolean rendererOnly) {}
void CL_InitKeyCommands(void) {}
void CL_ConsolePrint(const char *text) {}
void CL_ShutdownCGame(void) {}
void CL_ShutdownUI(void) {}
void CIN_CloseAllVideos(void) {}
int CL_GameCommand(void) { return 0; }
int UI_GameCommand(void) { return 0; }
void CL_ForwardCommandToServer(const char *string) {}
void Key_WriteBindings(fileHandle_t f) {}
void Key_KeynameCompletion(void (*callback)(const char *s)) {}

void IN_Frame(void) {}
void IN_Restart(void) {}

void S_ClearSoundBuffer(void) {}
