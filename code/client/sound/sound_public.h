// sound_public.h -- what the client and the engine core call of the sound
// system: the front end, which forwards to the running back end, and the
// capture format the AVI writer records sound in.
#pragma once

#include "common/ycommon.h"

// ===========================================================================
// snd_main.cpp -- sound front end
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
#define MAX_RAW_STREAMS 129  // 0 cinematics and music, 1..64 voice, 65..128 voice at its sender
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

// The software mixer's device format, which a capture records sound in.
struct soundCaptureFormat_t {
    int rate;      // sample frames a second
    int channels;  // interleaved channels
    int bits;      // bits of one sample
};
void S_CaptureFormat(soundCaptureFormat_t *format);
