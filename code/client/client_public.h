// client_public.h -- what the engine core, the network layer and the server
// call of the client, the input layer and sound. The dedicated program links
// the empty versions of these from dedicated/null_client.cpp.
#pragma once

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
// sound/snd_main.cpp -- sound front end
// ===========================================================================

void S_Init(void);
void S_Shutdown(void);
void S_Update(void);  // the mute rule, then the back end's frame

// Each forwards to the running back end and does nothing (or gives 0)
// without one.
void S_StartSound(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfx);
void S_StartLocalSound(sfxHandle_t sfx, int entityChannel);
void S_StartBackgroundTrack(const char *intro, const char *loop);
void S_StopBackgroundTrack(void);
void S_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume, int entityNum);
// The software mixer's write end of a raw stream moves to its current sound
// time, dropping what was queued ahead (a cinematic's sound starts now).
void S_Base_RestartRawStream(int stream);
void S_StopAllSounds(void);
void S_ClearLoopingSounds(qboolean killAll);
void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_StopLoopingSound(int entityNum);
void S_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater);
void S_UpdateEntityPosition(int entityNum, const vec3_t origin);
void S_DisableSounds(void);
void S_BeginRegistration(void);
sfxHandle_t S_RegisterSound(const char *name, qboolean compressed);
void S_ClearSoundBuffer(void);
void S_SoundInfo(void);
void S_SoundList(void);
void S_StartCapture(void);
int S_AvailableCaptureSamples(void);
void S_Capture(int samples, byte *data);
void S_StopCapture(void);
void S_MasterGain(float gain);
