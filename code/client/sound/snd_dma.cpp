// snd_dma.cpp -- the software mixer's start and its back-end operations.
// The registry and its sample pool are snd_mem.cpp. Playing is still the
// least form: the ring stays silent; sounds, music and streams are accepted
// and not played.
#include "client/sound/sound_local.h"

qboolean s_soundStarted;  // the device runs under this back end
qboolean s_soundMuted;    // disabled: nothing new starts until registration

// ===========================================================================
// operations that play nothing yet
// ===========================================================================

static void S_Base_StartSound(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfx) {}
static void S_Base_StartLocalSound(sfxHandle_t sfx, int entityChannel) {}
static void S_Base_StartBackgroundTrack(const char *intro, const char *loop) {}
static void S_Base_StopBackgroundTrack(void) {}
static void S_Base_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                              int entityNum) {}
static void S_Base_ClearLoopingSounds(qboolean killAll) {}
static void S_Base_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {}
static void S_Base_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {}
static void S_Base_StopLoopingSound(int entityNum) {}
static void S_Base_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater) {}
static void S_Base_UpdateEntityPosition(int entityNum, const vec3_t origin) {}
static void S_Base_Update(void) {}

// ===========================================================================
// the device
// ===========================================================================

// Silences the whole ring (unsigned 8-bit samples are silent at 128).
static void S_Base_ClearSoundBuffer(void) {
    if (!s_soundStarted) return;
    SNDDMA_BeginPainting();
    if (dma.buffer) memset(dma.buffer, dma.samplebits == 8 ? 0x80 : 0, (size_t)dma.samples * (dma.samplebits / 8));
    SNDDMA_Submit();
}

static void S_Base_StopAllSounds(void) { S_Base_ClearSoundBuffer(); }
static void S_Base_DisableSounds(void) {
    S_Base_ClearSoundBuffer();
    s_soundMuted = qtrue;
}

static void S_Base_SoundInfo(void) {
    Com_Printf("----- Sound Info -----\n");
    if (!s_soundStarted) {
        Com_Printf("sound system not started\n");
    } else {
        Com_Printf("%5d channels\n", dma.channels);
        Com_Printf("%5d samples\n", dma.samples);
        Com_Printf("%5d samplebits (%s)\n", dma.samplebits, dma.isfloat ? "float" : "int");
        Com_Printf("%5d submission_chunk\n", dma.submission_chunk);
        Com_Printf("%5d speed\n", dma.speed);
        Com_Printf("%p dma buffer\n", (void *)dma.buffer);
        Com_Printf("No background file.\n");
    }
    Com_Printf("----------------------\n");
}

static void S_Base_Shutdown(void) {
    if (!s_soundStarted) return;
    SNDDMA_Shutdown();
    SND_shutdown();
    s_soundStarted = qfalse;
    s_numSfx = 0;
}

qboolean S_Base_Init(soundBackend_t *si) {
    if (!si) return qfalse;
    if (!SNDDMA_Init()) return qfalse;
    // The sample pool is built now, so that a pool that cannot be had fails
    // the start rather than the first sound.
    s_numSfx = 0;
    if (!SND_setup()) {
        SNDDMA_Shutdown();
        return qfalse;
    }
    s_soundStarted = qtrue;
    s_soundMuted = qtrue;
    S_ClearSfxHash();
    S_Base_StopAllSounds();

    si->Shutdown = S_Base_Shutdown;
    si->StartSound = S_Base_StartSound;
    si->StartLocalSound = S_Base_StartLocalSound;
    si->StartBackgroundTrack = S_Base_StartBackgroundTrack;
    si->StopBackgroundTrack = S_Base_StopBackgroundTrack;
    si->RawSamples = S_Base_RawSamples;
    si->StopAllSounds = S_Base_StopAllSounds;
    si->ClearLoopingSounds = S_Base_ClearLoopingSounds;
    si->AddLoopingSound = S_Base_AddLoopingSound;
    si->AddRealLoopingSound = S_Base_AddRealLoopingSound;
    si->StopLoopingSound = S_Base_StopLoopingSound;
    si->Respatialize = S_Base_Respatialize;
    si->UpdateEntityPosition = S_Base_UpdateEntityPosition;
    si->Update = S_Base_Update;
    si->DisableSounds = S_Base_DisableSounds;
    si->BeginRegistration = S_Base_BeginRegistration;
    si->RegisterSound = S_Base_RegisterSound;
    si->ClearSoundBuffer = S_Base_ClearSoundBuffer;
    si->SoundInfo = S_Base_SoundInfo;
    si->SoundList = S_Base_SoundList;
    si->StartCapture = SNDDMA_StartCapture;
    si->AvailableCaptureSamples = SNDDMA_AvailableCaptureSamples;
    si->Capture = SNDDMA_Capture;
    si->StopCapture = SNDDMA_StopCapture;
    si->MasterGain = SNDDMA_MasterGain;
    return qtrue;
}
