// sound_local.h -- the sound system's internals shared by its files: the
// back-end table the front end forwards to, the two back ends' starts, and
// the SDL device the software mixer paints into.
#pragma once

#include "common/ycommon.h"

// ===========================================================================
// snd_main.cpp -- the front end and the back-end table
// ===========================================================================

// The operations of one back end, in this order. A back end's start fills
// every slot; S_Init refuses a table with an empty one.
struct soundBackend_t {
    void (*Shutdown)(void);
    void (*StartSound)(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfx);
    void (*StartLocalSound)(sfxHandle_t sfx, int entityChannel);
    void (*StartBackgroundTrack)(const char *intro, const char *loop);
    void (*StopBackgroundTrack)(void);
    void (*RawSamples)(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                       int entityNum);
    void (*StopAllSounds)(void);
    void (*ClearLoopingSounds)(qboolean killAll);
    void (*AddLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
    void (*AddRealLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
    void (*StopLoopingSound)(int entityNum);
    void (*Respatialize)(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater);
    void (*UpdateEntityPosition)(int entityNum, const vec3_t origin);
    void (*Update)(void);
    void (*DisableSounds)(void);
    void (*BeginRegistration)(void);
    sfxHandle_t (*RegisterSound)(const char *name, qboolean compressed);
    void (*ClearSoundBuffer)(void);
    void (*SoundInfo)(void);
    void (*SoundList)(void);
    void (*StartCapture)(void);
    int (*AvailableCaptureSamples)(void);
    void (*Capture)(int samples, byte *data);
    void (*StopCapture)(void);
    void (*MasterGain)(float gain);
};

#define SOUND_BACKEND_SLOTS 25
static_assert(sizeof(soundBackend_t) == SOUND_BACKEND_SLOTS * sizeof(void (*)(void)), "one pointer per slot");

// The starts S_Init tries: OpenAL while s_useOpenAL allows, then the mixer.
// Each fills the table and returns qtrue, or returns qfalse. Tests put a
// back end of their own in either.
typedef qboolean (*soundBackendStart_t)(soundBackend_t *si);
extern soundBackendStart_t s_openALStart;
extern soundBackendStart_t s_baseStart;

// Read by the back ends.
extern cvarRecord_t *s_volume;
extern cvarRecord_t *s_musicVolume;
extern cvarRecord_t *s_muted;  // 1 while the mute rule holds (the integer only)
extern cvarRecord_t *s_doppler;
extern cvarRecord_t *s_backend;

// ===========================================================================
// snd_dma.cpp -- the software mixer's start; snd_openal.cpp -- OpenAL's
// ===========================================================================

qboolean S_Base_Init(soundBackend_t *si);
qboolean S_AL_Init(soundBackend_t *si);

// ===========================================================================
// sdl_snd.cpp -- the SDL playback device with its ring, and capture
// ===========================================================================

// The device's format as the mixer sees it.
struct dmaState_t {
    int channels;          // interleaved channel count
    int samples;           // single-channel samples in the ring, a multiple of channels
    int fullsamples;       // frames in the ring
    int submission_chunk;  // always 1
    int samplebits;        // 8, 16 or 32
    int isfloat;           // samples are 32-bit floats
    int speed;             // frames per second
    byte *buffer;          // the ring
};

extern dmaState_t dma;
extern qboolean snd_inited;  // the device is running

// The callback's state, written by the main thread only under the device
// lock (or while no device runs, as tests do).
extern int dmasize;          // ring size in bytes
extern int dmapos;           // the callback's read position in single-channel samples
extern float sdlMasterGain;  // scales the output; 1.0 after start

qboolean SNDDMA_Init(void);
void SNDDMA_Shutdown(void);
int SNDDMA_GetDMAPos(void);
void SNDDMA_BeginPainting(void);
void SNDDMA_Submit(void);
void SNDDMA_StartCapture(void);
int SNDDMA_AvailableCaptureSamples(void);
void SNDDMA_Capture(int samples, byte *data);
void SNDDMA_StopCapture(void);
void SNDDMA_MasterGain(float gain);
// SDL's audio callback: copies len bytes of the ring into stream.
void SNDDMA_AudioCallback(void *userdata, byte *stream, int len);
