// snd_dma.cpp -- the software mixer's start and its back-end operations.
// The registry and its sample pool are snd_mem.cpp. Playing is still the
// least form: the ring stays silent; sounds, music and streams are accepted
// and not played.
#include "client/sound/sound_local.h"

qboolean s_soundStarted;  // the device runs under this back end
qboolean s_soundMuted;    // disabled: nothing new starts until registration

mixChannel_t s_channels[MAX_CHANNELS];
static mixChannel_t loop_channels[MAX_CHANNELS];
static int numLoopChannels;
static mixChannel_t *freelist;  // free one-shot channels

entityLoop_t loopSounds[MAX_GENTITIES];
int listener_number;
vec3_t listener_origin;
vec3_t listener_axis[3];
int s_paintedtime;
static int s_soundtime;

static cvarRecord_t *s_mixahead;
static cvarRecord_t *s_mixPreStep;
static cvarRecord_t *s_show;
static cvarRecord_t *s_testsound;

// ===========================================================================
// channels
// ===========================================================================

// Chains every channel to the one before it, so channel 95 is handed out
// first and channel 0 last.
static void S_ChannelSetup(void) {
    memset(s_channels, 0, sizeof(s_channels));
    mixChannel_t *q = s_channels + MAX_CHANNELS;
    while (--q > s_channels) *(mixChannel_t **)q = q - 1;
    *(mixChannel_t **)q = NULL;
    freelist = s_channels + MAX_CHANNELS - 1;
    Com_DPrintf("Channel memory manager started\n");
}

static mixChannel_t *S_ChannelMalloc(void) {
    if (!freelist) return NULL;
    mixChannel_t *v = freelist;
    freelist = *(mixChannel_t **)freelist;
    v->allocatedAt = Com_Milliseconds();
    return v;
}

// The channel to take over when none is free, or null: the oldest taken
// before now of the same entity (not the listener's), then of any entity
// but the listener, then, when channel 0 is the listener's, of all.
static mixChannel_t *S_StealChannel(int entityNum, int now) {
    for (int pass = 1; pass <= 3; pass++) {
        if (pass == 1 && entityNum == listener_number) continue;
        if (pass == 3 && s_channels[0].entity != listener_number) break;
        mixChannel_t *chosen = NULL;
        int oldest = now;
        for (int i = 0; i < MAX_CHANNELS; i++) {
            mixChannel_t *ch = &s_channels[i];
            if (ch->allocatedAt >= oldest) continue;
            if (pass < 3 && ch->entityChannel == SND_ANNOUNCER_CHANNEL) continue;
            if (pass == 1 && ch->entity != entityNum) continue;
            if (pass == 2 && ch->entity == listener_number) continue;
            chosen = ch;
            oldest = ch->allocatedAt;
        }
        if (chosen) {
            chosen->allocatedAt = now;
            return chosen;
        }
    }
    return NULL;
}

static void S_CheckEntityNum(const char *who, int entityNum) {
    if (entityNum < 0 || entityNum >= MAX_GENTITIES) Com_Error(ERRLVL_DROP, "%s: bad entitynum %i", who, entityNum);
}

// Starts a sound on a channel; slots 1 and 2 share it.
static void S_StartSoundEx(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfxHandle, qboolean local,
                           const char *who) {
    if (!s_soundStarted || s_soundMuted) return;
    if (!origin) S_CheckEntityNum("S_StartSound", entityNum);
    if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
        Com_Printf(S_COLOR_YELLOW "%s: handle %i out of range\n", who, sfxHandle);
        return;
    }
    sfx_t *sfx = &s_knownSfx[sfxHandle];
    if (!sfx->isResident) {
        if (!S_LoadSound(sfx)) sfx->loadFailed = qtrue;
        sfx->isResident = qtrue;
    }
    if (s_show->integer == 1) Com_Printf("%i : %s\n", s_paintedtime, sfx->name);

    int now = Com_Milliseconds();
    int allowed = entityNum == listener_number ? 8 : 4;
    qboolean unattenuated = local;
    if (!local && entityNum == listener_number) {
        const float *pos = origin ? origin : loopSounds[entityNum].origin;
        if (DistanceSquared(pos, listener_origin) <= 48.0f * 48.0f) unattenuated = qtrue;
    }

    // The same sound on the same entity: at most one start per 50 ms, and
    // only so many copies at once.
    int inPlay = 0;
    for (int i = 0; i < MAX_CHANNELS; i++) {
        const mixChannel_t *ch = &s_channels[i];
        if (ch->entity != entityNum || ch->sound != sfx) continue;
        if (now - ch->allocatedAt < 50) return;
        inPlay++;
    }
    if (inPlay > allowed) return;

    sfx->lastUsed = now;
    mixChannel_t *ch = S_ChannelMalloc();
    if (!ch) ch = S_StealChannel(entityNum, now);
    if (!ch) {
        Com_Printf("dropping sound\n");
        return;
    }
    if (origin) {
        VectorCopy(origin, ch->origin);
        ch->hasOrigin = qtrue;
    } else {
        ch->hasOrigin = qfalse;
    }
    ch->entity = entityNum;
    ch->sound = sfx;
    ch->firstSample = SND_FIRST_SAMPLE_NEXT_MIX;
    ch->entityChannel = entityChannel;
    ch->leftVolume = ch->rightVolume = ch->masterVolume = 127;
    ch->dopplerOn = qfalse;
    ch->unattenuated = unattenuated;
}

static void S_Base_StartSound(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfx) {
    S_StartSoundEx(origin, entityNum, entityChannel, sfx, qfalse, "S_StartSound");
}

static void S_Base_StartLocalSound(sfxHandle_t sfx, int entityChannel) {
    if (!s_soundStarted || s_soundMuted) return;
    if (sfx < 0 || sfx >= s_numSfx) {
        Com_Printf(S_COLOR_YELLOW "S_StartLocalSound: handle %i out of range\n", sfx);
        return;
    }
    S_StartSoundEx(NULL, listener_number, entityChannel, sfx, qtrue, "S_StartLocalSound");
}

// ===========================================================================
// spatialization
// ===========================================================================

void S_SpatializeOrigin(const vec3_t origin, int masterVolume, int *leftVolume, int *rightVolume) {
    vec3_t source, rotated;
    VectorSubtract(origin, listener_origin, source);
    float dist = VectorNormalize(source) - 80.0f;  // full volume up to 80 units
    if (dist < 0) dist = 0;
    dist *= 0.0008f;  // silent from 1330 units
    VectorRotate(source, listener_axis, rotated);
    float dot = -rotated[1];
    float rscale = 1.0f, lscale = 1.0f;
    if (dma.channels != 1) {
        rscale = 0.5f * (1.0f + dot);
        lscale = 0.5f * (1.0f - dot);
        if (rscale < 0) rscale = 0;
        if (lscale < 0) lscale = 0;
    }
    int right = (int)(masterVolume * ((1.0f - dist) * rscale));
    int left = (int)(masterVolume * ((1.0f - dist) * lscale));
    *rightVolume = right < 0 ? 0 : right;
    *leftVolume = left < 0 ? 0 : left;
}

static void S_Base_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater) {
    (void)inwater;
    if (!s_soundStarted || s_soundMuted) return;
    S_CheckEntityNum("S_Respatialize", entityNum);
    listener_number = entityNum;
    VectorCopy(origin, listener_origin);
    for (int i = 0; i < 3; i++) VectorCopy(axis[i], listener_axis[i]);
    for (int i = 0; i < MAX_CHANNELS; i++) {
        mixChannel_t *ch = &s_channels[i];
        if (!ch->sound) continue;
        if (ch->unattenuated) {
            ch->leftVolume = ch->rightVolume = ch->masterVolume;
        } else {
            S_SpatializeOrigin(ch->hasOrigin ? ch->origin : loopSounds[ch->entity].origin, ch->masterVolume,
                               &ch->leftVolume, &ch->rightVolume);
        }
    }
}

static void S_Base_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    S_CheckEntityNum("S_UpdateEntityPosition", entityNum);
    VectorCopy(origin, loopSounds[entityNum].origin);
}

// ===========================================================================
// operations that play nothing yet
// ===========================================================================

static void S_Base_StartBackgroundTrack(const char *intro, const char *loop) {}
static void S_Base_StopBackgroundTrack(void) {}
static void S_Base_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                              int entityNum) {}
static void S_Base_ClearLoopingSounds(qboolean killAll) {}
static void S_Base_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {}
static void S_Base_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {}
static void S_Base_StopLoopingSound(int entityNum) {}
static void S_Base_Update(void) {}

// ===========================================================================
// the device
// ===========================================================================

// Silences the whole ring (unsigned 8-bit samples are silent at 128).
static void S_Base_ClearSoundBuffer(void) {
    if (!s_soundStarted) return;
    memset(loopSounds, 0, sizeof(loopSounds));
    memset(loop_channels, 0, sizeof(loop_channels));
    numLoopChannels = 0;
    S_ChannelSetup();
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
    s_mixahead = Cvar_Get("s_mixahead", "0.2", CVAR_ARCHIVE);
    s_mixPreStep = Cvar_Get("s_mixPreStep", "0.05", CVAR_ARCHIVE);
    s_show = Cvar_Get("s_show", "0", CVAR_CHEAT);
    s_testsound = Cvar_Get("s_testsound", "0", CVAR_CHEAT);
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
    s_soundtime = s_paintedtime = 0;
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
