// null_client.cpp -- the dedicated program's empty client, input and sound
// entry points: each returns at once (or 0), except CL_Init, which only
// creates "cl_shownet".
#include "client/client_public.h"

// In C++ a const at namespace scope has internal linkage by default, so without extern here other
// files could not link to this flag.
extern const qboolean com_dedicatedBuild = qtrue;

// The message coders in msg.cpp read this pointer for their delta traces and test it for null
// first, so decoding before CL_Init simply prints no trace.
cvarRecord_t *cl_shownet;

// The default 0 keeps traces off; 2 or more traces entities and players, -1 entities alone, -2
// players alone.
void CL_Init(void) { cl_shownet = Cvar_Get("cl_shownet", "0", CVAR_TEMP); }
void CL_Shutdown(const char *finalmsg, qboolean disconnect, qboolean quit) {}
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
// The callback is never called, so completion gets no key names from here.
void Key_KeynameCompletion(void (*callback)(const char *s)) {}

void IN_Frame(void) {}
void IN_Restart(void) {}

void S_ClearSoundBuffer(void) {}
