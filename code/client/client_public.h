// client_public.h -- what the engine core, the network layer and the server
// call of the client and the input layer, and what sound asks of the client;
// sound's own entry points come with sound_public.h. The dedicated program
// links the empty versions of these from dedicated/null_client.cpp.
#pragma once

#include "client/sound/sound_public.h"
#include "common/ycommon.h"

struct netadr_t;
struct msg_t;

// ===========================================================================
// cl_main.cpp -- client start-up, frame, shut-down and connection
// ===========================================================================

void CL_Init(void);
void CL_Shutdown(const char *finalmsg, qboolean disconnect, qboolean quit);
void CL_Frame(int msec);
void CL_PacketEvent(const netadr_t *from, msg_t *msg);
void CL_Disconnect(qboolean showMainMenu);
void CL_FlushMemory(void);
void CL_MapLoading(void);
void CL_ShutdownAll(qboolean shutdownRef);
void CL_StartHunkUsers(qboolean rendererOnly);
void CL_ForwardCommandToServer(const char *string);

extern cvarRecord_t *cl_shownet;

// ===========================================================================
// cl_keys.cpp -- keys and bindings; cl_input.cpp -- mouse and joystick
// ===========================================================================

void CL_InitKeyCommands(void);
void CL_KeyEvent(int key, qboolean down, unsigned time);
void CL_CharEvent(int key);
void CL_MouseEvent(int dx, int dy, int time);
void CL_JoystickEvent(int axis, int value, int time);
void Key_WriteBindings(fileHandle_t f);
void Key_KeynameCompletion(void (*callback)(const char *s));

// ===========================================================================
// cl_console.cpp, cl_cgame.cpp, cl_ui.cpp, cl_cin.cpp
// ===========================================================================

void CL_ConsolePrint(const char *text);
void CL_ShutdownCGame(void);
int CL_GameCommand(void);
void CL_ShutdownUI(void);
int UI_GameCommand(void);
void CIN_CloseAllVideos(void);

// ===========================================================================
// sdl_input.cpp -- input
// ===========================================================================

void IN_Frame(void);
void IN_Restart(void);

// ===========================================================================
// cl_avi.cpp -- what the software mixer asks of a running capture
// ===========================================================================

qboolean CL_VideoRecording(void);
// The mixer's painted sound while a capture runs (16-bit stereo).
void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size);
// Mixer samples (at the device's rate) that one captured frame lasts; the
// sound clock steps by this while a capture runs, the fraction carried on.
int CL_AVISoundFrameStep(int rate);

// ===========================================================================
// cl_main.cpp -- the client's frame counter, which stamps the frame a looping
// sound was last added in
// ===========================================================================

int CL_FrameCount(void);
