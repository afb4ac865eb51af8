// snd_dma.cpp -- the software mixer's start and its playing state: the
// one-shot channels, the listener and spatialization, the entities' looping
// sounds and the loop channels built from them, the raw streams, the
// streamed music, and the per-frame update with the mixer's clock. The
// registry and its sample pool are snd_mem.cpp; painting is snd_mix.cpp.
#include "client/client_public.h"
#include "client/sound/sound_local.h"

static_assert((MAX_RAW_SAMPLES & (MAX_RAW_SAMPLES - 1)) == 0, "the raw rings are indexed by a mask");

mixerState_t mixer;

int (*s_getDMAPos)(void) = SNDDMA_GetDMAPos;
int (*s_mixMilliseconds)(void) = Com_Milliseconds;

static cvarRecord_t *s_mixahead;
static cvarRecord_t *s_mixPreStep;
static cvarRecord_t *s_show;
cvarRecord_t *s_testsound;

static void S_Base_StopBackgroundTrack(void);
static void S_Base_StopAllSounds(void);
static void S_AddLoopSounds(void);

// ===========================================================================
// channels
// ===========================================================================

// Chains every channel to the one before it, so channel 95 is handed out
// first and channel 0 last.
static void S_ChannelSetup(void) {
    memset(mixer.channels, 0, sizeof(mixer.channels));
    mixChannel_t *q = mixer.channels + MAX_CHANNELS;
    while (--q > mixer.channels) *(mixChannel_t **)q = q - 1;
    *(mixChannel_t **)q = NULL;
    mixer.freelist = mixer.channels + MAX_CHANNELS - 1;
    Com_DPrintf("Channel memory manager started\n");
}

static void S_ChannelFree(mixChannel_t *v) {
    v->sound = NULL;
    *(mixChannel_t **)v = mixer.freelist;
    mixer.freelist = v;
}

static mixChannel_t *S_ChannelMalloc(void) {
    if (!mixer.freelist) return NULL;
    mixChannel_t *v = mixer.freelist;
    mixer.freelist = *(mixChannel_t **)mixer.freelist;
    v->allocatedAt = Com_Milliseconds();
    return v;
}

// The channel to take over when none is free, or null: the oldest taken
// before now of the same entity (not the listener's), then of any entity
// but the listener, then, when channel 0 is the listener's, of all.
static mixChannel_t *S_StealChannel(int entityNum, int now) {
    for (int pass = 1; pass <= 3; pass++) {
        if (pass == 1 && entityNum == mixer.listenerNumber) continue;
        if (pass == 3 && mixer.channels[0].entity != mixer.listenerNumber) break;
        mixChannel_t *chosen = NULL;
        int oldest = now;
        for (int i = 0; i < MAX_CHANNELS; i++) {
            mixChannel_t *ch = &mixer.channels[i];
            if (ch->allocatedAt >= oldest) continue;
            if (pass < 3 && ch->entityChannel == SND_ANNOUNCER_CHANNEL) continue;
            if (pass == 1 && ch->entity != entityNum) continue;
            if (pass == 2 && ch->entity == mixer.listenerNumber) continue;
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

// Reloads a sound that was paged out; a failed load plays as silence.
static void S_MakeResident(sfx_t *sfx) {
    if (sfx->isResident) return;
    if (!S_LoadSound(sfx)) sfx->loadFailed = qtrue;
    sfx->isResident = qtrue;
}

// Starts a sound on a channel; slots 1 and 2 share it.
static void S_StartSoundEx(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfxHandle, qboolean local,
                           const char *who) {
    if (!mixer.started || mixer.muted) return;
    if (!origin) S_CheckEntityNum("S_StartSound", entityNum);
    if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
        Com_Printf(S_COLOR_YELLOW "%s: handle %i out of range\n", who, sfxHandle);
        return;
    }
    sfx_t *sfx = &s_knownSfx[sfxHandle];
    S_MakeResident(sfx);
    if (s_show->integer == 1) Com_Printf("%i : %s\n", mixer.paintedTime, sfx->name);

    int now = Com_Milliseconds();
    int allowed = entityNum == mixer.listenerNumber ? 8 : 4;
    qboolean unattenuated = local;
    if (!local && entityNum == mixer.listenerNumber) {
        const float *pos = origin ? origin : mixer.loopSounds[entityNum].origin;
        if (DistanceSquared(pos, mixer.listenerOrigin) <= 48.0f * 48.0f) unattenuated = qtrue;
    }

    // The same sound on the same entity: at most one start per 50 ms, and
    // only so many copies at once.
    int inPlay = 0;
    for (int i = 0; i < MAX_CHANNELS; i++) {
        const mixChannel_t *ch = &mixer.channels[i];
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
    if (!mixer.started || mixer.muted) return;
    if (sfx < 0 || sfx >= s_numSfx) {
        Com_Printf(S_COLOR_YELLOW "S_StartLocalSound: handle %i out of range\n", sfx);
        return;
    }
    S_StartSoundEx(NULL, mixer.listenerNumber, entityChannel, sfx, qtrue, "S_StartLocalSound");
}

// ===========================================================================
// spatialization
// ===========================================================================

void S_SpatializeOrigin(const vec3_t origin, int masterVolume, int *leftVolume, int *rightVolume) {
    vec3_t source, rotated;
    VectorSubtract(origin, mixer.listenerOrigin, source);
    float dist = VectorNormalize(source) - 80.0f;  // full volume up to 80 units
    if (dist < 0) dist = 0;
    dist *= 0.0008f;  // silent from 1330 units
    VectorRotate(source, mixer.listenerAxis, rotated);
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
    if (!mixer.started || mixer.muted) return;
    S_CheckEntityNum("S_Respatialize", entityNum);
    mixer.listenerNumber = entityNum;
    VectorCopy(origin, mixer.listenerOrigin);
    for (int i = 0; i < 3; i++) VectorCopy(axis[i], mixer.listenerAxis[i]);
    for (int i = 0; i < MAX_CHANNELS; i++) {
        mixChannel_t *ch = &mixer.channels[i];
        if (!ch->sound) continue;
        if (ch->unattenuated) {
            ch->leftVolume = ch->rightVolume = ch->masterVolume;
        } else {
            S_SpatializeOrigin(ch->hasOrigin ? ch->origin : mixer.loopSounds[ch->entity].origin, ch->masterVolume,
                               &ch->leftVolume, &ch->rightVolume);
        }
    }
    S_AddLoopSounds();
}

static void S_Base_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    S_CheckEntityNum("S_UpdateEntityPosition", entityNum);
    VectorCopy(origin, mixer.loopSounds[entityNum].origin);
}

// ===========================================================================
// looping sounds
// ===========================================================================

// Builds the loop channels from the active entries: entries of one sound
// without doppler merge into one channel with their volumes added.
static void S_AddLoopSounds(void) {
    mixer.numLoopChannels = 0;
    int now = Com_Milliseconds();
    mixer.loopFrame++;
    for (int i = 0; i < MAX_GENTITIES; i++) {
        entityLoop_t *loop = &mixer.loopSounds[i];
        if (!loop->active || loop->mergedInFrame == mixer.loopFrame) continue;
        int leftTotal, rightTotal;
        S_SpatializeOrigin(loop->origin, loop->perFrame ? 127 : 90, &leftTotal, &rightTotal);
        loop->sound->lastUsed = now;
        for (int j = i + 1; j < MAX_GENTITIES; j++) {
            entityLoop_t *other = &mixer.loopSounds[j];
            if (!other->active || other->dopplerOn || other->sound != loop->sound) continue;
            other->mergedInFrame = mixer.loopFrame;
            int left, right;
            S_SpatializeOrigin(other->origin, other->perFrame ? 127 : 90, &left, &right);
            other->sound->lastUsed = now;
            leftTotal += left;
            rightTotal += right;
        }
        if (!leftTotal && !rightTotal) continue;

        mixChannel_t *ch = &mixer.loopChannels[mixer.numLoopChannels];
        ch->leftVolume = leftTotal > 255 ? 255 : leftTotal;
        ch->rightVolume = rightTotal > 255 ? 255 : rightTotal;
        ch->masterVolume = 127;
        ch->sound = loop->sound;
        ch->dopplerOn = loop->dopplerOn;
        ch->dopplerRatio = loop->dopplerRatio;
        ch->previousDopplerRatio = loop->previousDopplerRatio;
        ch->unattenuated = qfalse;
        if (++mixer.numLoopChannels == MAX_CHANNELS) return;
    }
}

// The checks slots 8 and 9 share: the sound of a loop, loaded, or null.
static sfx_t *S_LoopSound(const char *who, int entityNum, sfxHandle_t sfxHandle) {
    if (!mixer.started || mixer.muted) return NULL;
    S_CheckEntityNum(who, entityNum);
    if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
        Com_Printf(S_COLOR_YELLOW "%s: handle %i out of range\n", who, sfxHandle);
        return NULL;
    }
    sfx_t *sfx = &s_knownSfx[sfxHandle];
    S_MakeResident(sfx);
    if (!sfx->length) Com_Error(ERRLVL_DROP, "%s has length 0", sfx->name);
    return sfx;
}

// Makes the entity's loop active, without doppler.
static entityLoop_t *S_SetLoop(int entityNum, const vec3_t origin, const vec3_t velocity, sfx_t *sfx, qboolean perFrame) {
    entityLoop_t *loop = &mixer.loopSounds[entityNum];
    VectorCopy(origin, loop->origin);
    VectorCopy(velocity, loop->velocity);
    loop->sound = sfx;
    loop->active = qtrue;
    loop->perFrame = perFrame;
    loop->dopplerOn = qfalse;
    loop->dopplerRatio = loop->previousDopplerRatio = 1.0f;
    return loop;
}

// A loop kept alive for this frame only (the next ordinary clear ends it).
static void S_Base_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfxHandle) {
    sfx_t *sfx = S_LoopSound("S_AddLoopingSound", entityNum, sfxHandle);
    if (!sfx) return;
    entityLoop_t *loop = S_SetLoop(entityNum, origin, velocity, sfx, qtrue);

    if (s_doppler->integer && (velocity[0] || velocity[1] || velocity[2])) {
        vec3_t ahead;
        VectorAdd(origin, velocity, ahead);
        const float *hearer = mixer.loopSounds[mixer.listenerNumber].origin;
        float ratio = DistanceSquared(hearer, ahead) / (DistanceSquared(hearer, origin) * 100.0f);
        loop->dopplerOn = qtrue;
        loop->dopplerRatio = ratio;
        if (!(ratio > 1.0f))
            loop->dopplerOn = qfalse;  // moving away (the ratio is kept)
        else if (ratio > 50.0f)
            loop->dopplerRatio = 50.0f;
    }
    loop->frameStamp = CL_FrameCount();
}

// A loop that lasts until it is stopped; never with doppler.
static void S_Base_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfxHandle) {
    sfx_t *sfx = S_LoopSound("S_AddRealLoopingSound", entityNum, sfxHandle);
    if (sfx) S_SetLoop(entityNum, origin, velocity, sfx, qfalse);
}

static void S_Base_StopLoopingSound(int entityNum) {
    S_CheckEntityNum("S_StopLoopingSound", entityNum);
    mixer.loopSounds[entityNum].active = qfalse;
    mixer.loopSounds[entityNum].perFrame = qfalse;
}

// Ends the per-frame loops (and those of empty sounds), or all of them.
static void S_Base_ClearLoopingSounds(qboolean killAll) {
    for (int i = 0; i < MAX_GENTITIES; i++) {
        entityLoop_t *loop = &mixer.loopSounds[i];
        if (killAll || loop->perFrame == qtrue || (loop->sound && loop->sound->length == 0)) {
            loop->active = qfalse;
            loop->perFrame = qfalse;
        }
    }
    mixer.numLoopChannels = 0;
}

// ===========================================================================
// raw streams
// ===========================================================================

// Queues PCM on a raw stream at its write end, resampled to the device's
// rate by the nearest sample and scaled by the stream's volumes.
void S_Base_RestartRawStream(int stream) {
    if (stream < 0 || stream >= MAX_RAW_STREAMS) return;
    mixer.rawEnd[stream] = mixer.soundTime;
}

static void S_Base_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                              int entityNum) {
    if (!mixer.started || mixer.muted) return;
    if (stream < 0 || stream >= MAX_RAW_STREAMS) return;
    if (rate <= 0) return;  // a zero step would never end the copy

    int leftvol = 0, rightvol = 0;
    if (!s_muted->integer) {
        if (entityNum >= 0 && entityNum < MAX_GENTITIES) {
            S_SpatializeOrigin(mixer.loopSounds[entityNum].origin, 256, &leftvol, &rightvol);
        } else {
            leftvol = rightvol = 256;
        }
        leftvol = (int)(leftvol * (volume * s_volume->value));
        rightvol = (int)(rightvol * (volume * s_volume->value));
    }

    if (mixer.rawEnd[stream] < mixer.soundTime) {
        Com_DPrintf("S_Base_RawSamples: resetting minimum: %i < %i\n", mixer.rawEnd[stream], mixer.soundTime);
        mixer.rawEnd[stream] = mixer.soundTime;
    }

    stereoSample_t *ring = mixer.rawSamples[stream];
    float step = (float)rate / (float)dma.speed;
    if ((width != 1 && width != 2) || (channels != 1 && channels != 2)) return;
    for (int i = 0;; i++) {
        int src = (int)(i * step);
        if (src >= samples) break;
        stereoSample_t *dst = &ring[mixer.rawEnd[stream]++ & (MAX_RAW_SAMPLES - 1)];
        int left, right;
        if (width == 2) {
            short pcm[2];
            memcpy(pcm, data + (size_t)src * channels * 2, (size_t)channels * 2);
            left = pcm[0];
            right = pcm[channels - 1];
        } else {
            left = ((int)data[src * channels] - 128) * 256;
            right = ((int)data[src * channels + channels - 1] - 128) * 256;
        }
        dst->left = left * leftvol;
        dst->right = right * rightvol;
    }

    if (mixer.rawEnd[stream] > mixer.soundTime + MAX_RAW_SAMPLES)
        Com_DPrintf("S_Base_RawSamples: overflowed %i > %i\n", mixer.rawEnd[stream], mixer.soundTime);
}

// ===========================================================================
// music
// ===========================================================================

// Opens the music file as the stream, closing the one before; a file the
// raw stream cannot carry is refused like one that is missing.
static void S_OpenBackgroundStream(const char *filename) {
    if (mixer.backgroundStream) {
        S_CodecCloseStream(mixer.backgroundStream);
        mixer.backgroundStream = NULL;
    }
    mixer.backgroundStream = S_CodecOpenStream(filename);
    if (!mixer.backgroundStream) {
        Com_Printf(S_COLOR_YELLOW "WARNING: couldn't open music file %s\n", filename);
        return;
    }
    const soundFormat_t *info = &mixer.backgroundStream->info;
    if (info->rate <= 0 || (info->width != 1 && info->width != 2) || (info->channels != 1 && info->channels != 2)) {
        Com_Printf(S_COLOR_YELLOW "WARNING: music file %s is not mono or stereo 8 or 16-bit sound at a positive rate\n",
                   filename);
        S_CodecCloseStream(mixer.backgroundStream);
        mixer.backgroundStream = NULL;
    }
}

static void S_Base_StartBackgroundTrack(const char *intro, const char *loop) {
    if (!intro) intro = "";
    if (!loop || !loop[0]) loop = intro;
    Com_DPrintf("S_StartBackgroundTrack( %s, %s )\n", intro, loop);
    if (!intro[0]) {
        S_Base_StopBackgroundTrack();
        return;
    }
    Y_strncpyz(mixer.backgroundLoop, loop, sizeof(mixer.backgroundLoop));
    S_OpenBackgroundStream(intro);
}

static void S_Base_StopBackgroundTrack(void) {
    if (!mixer.backgroundStream) return;
    S_CodecCloseStream(mixer.backgroundStream);
    mixer.backgroundStream = NULL;
    mixer.rawEnd[0] = 0;
}

#define MUSIC_READ_BYTES 30000  // the most one read of the music decodes

// Keeps raw stream 0 filled up to MAX_RAW_SAMPLES frames beyond the play
// position, reopening the loop file at each end of the music.
static void S_UpdateBackgroundTrack(void) {
    static byte raw[MUSIC_READ_BYTES];
    if (!mixer.backgroundStream || s_musicVolume->value <= 0) return;
    if (mixer.rawEnd[0] < mixer.soundTime) mixer.rawEnd[0] = mixer.soundTime;

    qboolean reopened = qfalse;  // the loop file was opened and gave nothing yet
    while (mixer.rawEnd[0] < mixer.soundTime + MAX_RAW_SAMPLES) {
        const soundFormat_t info = mixer.backgroundStream->info;
        int frameBytes = info.width * info.channels;
        int wanted = MAX_RAW_SAMPLES - (mixer.rawEnd[0] - mixer.soundTime);
        int fileSamples = (int)((int64_t)wanted * info.rate / dma.speed);
        if (!fileSamples) return;
        int fileBytes = fileSamples * frameBytes;
        if (fileBytes > MUSIC_READ_BYTES) {
            fileBytes = MUSIC_READ_BYTES;
            fileSamples = fileBytes / frameBytes;
        }
        int got = S_CodecReadStream(mixer.backgroundStream, fileBytes, raw);
        if (got < fileBytes) fileSamples = got / frameBytes;
        if (fileSamples > 0) {  // a read without a whole frame is the file's end
            S_Base_RawSamples(0, fileSamples, info.rate, info.width, info.channels, raw, s_musicVolume->value, -1);
            reopened = qfalse;
            continue;
        }
        // the end of the file: on to the loop file, or the music is over
        if (!mixer.backgroundLoop[0] || reopened) {
            // a loop file that holds no sound would be reopened for ever
            if (reopened) Com_Printf(S_COLOR_YELLOW "WARNING: music file %s holds no sound\n", mixer.backgroundLoop);
            S_Base_StopBackgroundTrack();
            return;
        }
        S_OpenBackgroundStream(mixer.backgroundLoop);
        if (!mixer.backgroundStream) return;
        reopened = qtrue;
    }
}

// ===========================================================================
// the update and the clock
// ===========================================================================

// Sets mixer.soundTime from the device's read position (or, while a capture
// runs, from the capture's frame rate) and mixer.paintedTime a step ahead of it.
static void S_GetSoundtime(void) {
    if (CL_VideoRecording()) {
        mixer.soundTime += CL_AVISoundFrameStep(dma.speed);
        return;
    }

    int fullsamples = dma.samples / dma.channels;
    int samplepos = s_getDMAPos();
    if (samplepos < mixer.clock.oldsamplepos) {
        mixer.clock.buffers++;  // the ring wrapped
        if (mixer.paintedTime > 0x40000000) {
            // long before the clock overflows, start it again
            mixer.clock.buffers = 0;
            mixer.paintedTime = fullsamples;
            if (mixer.started) S_Base_StopAllSounds();
        }
    }
    mixer.clock.oldsamplepos = samplepos;
    mixer.soundTime = mixer.clock.buffers * fullsamples + samplepos / dma.channels;

    if (dma.submission_chunk < 256)
        mixer.paintedTime = mixer.soundTime + (int)(s_mixPreStep->value * dma.speed);
    else
        mixer.paintedTime = mixer.soundTime + dma.submission_chunk;
}

// Starts the new channels, retires the finished ones and paints ahead of the
// play position.
static void S_Update_(void) {
    if (!mixer.started || mixer.muted) return;
    float thisTime = (float)s_mixMilliseconds();
    S_GetSoundtime();
    if (mixer.soundTime == mixer.clock.ot) return;  // the device has not moved
    mixer.clock.ot = mixer.soundTime;

    for (int i = 0; i < MAX_CHANNELS; i++) {
        mixChannel_t *ch = &mixer.channels[i];
        if (!ch->sound) continue;
        if (ch->firstSample == SND_FIRST_SAMPLE_NEXT_MIX)
            ch->firstSample = mixer.paintedTime;
        else if (ch->firstSample + ch->sound->length <= mixer.paintedTime)
            S_ChannelFree(ch);
    }

    // ten times the last frame's length ahead, at most s_mixahead seconds
    float sane = thisTime - mixer.clock.lastTime;
    if (sane < 11.0f) sane = 11.0f;
    float ma = s_mixahead->value * dma.speed;
    float op = s_mixPreStep->value + sane * dma.speed * 0.01f;
    if (op < ma) ma = op;

    int endtime = mixer.soundTime + (int)ma;
    endtime = (endtime + dma.submission_chunk - 1) & ~(dma.submission_chunk - 1);
    if (endtime - mixer.soundTime > dma.fullsamples) endtime = mixer.soundTime + dma.fullsamples;

    SNDDMA_BeginPainting();
    S_PaintChannels(endtime);
    SNDDMA_Submit();
    mixer.clock.lastTime = thisTime;
}

static void S_Base_Update(void) {
    if (!mixer.started || mixer.muted) return;
    if (s_show->integer == 2) {
        int total = 0;
        for (int i = 0; i < MAX_CHANNELS; i++) {
            const mixChannel_t *ch = &mixer.channels[i];
            if (ch->sound && (ch->leftVolume || ch->rightVolume)) {
                Com_Printf("%d %d %s\n", ch->leftVolume, ch->rightVolume, ch->sound->name);
                total++;
            }
        }
        Com_Printf("----(%i)---- painted: %i\n", total, mixer.paintedTime);
    }
    S_UpdateBackgroundTrack();
    S_Update_();
}

// ===========================================================================
// the device
// ===========================================================================

// Silences the whole ring (unsigned 8-bit samples are silent at 128).
static void S_Base_ClearSoundBuffer(void) {
    if (!mixer.started) return;
    memset(mixer.loopSounds, 0, sizeof(mixer.loopSounds));
    memset(mixer.loopChannels, 0, sizeof(mixer.loopChannels));
    mixer.numLoopChannels = 0;
    S_ChannelSetup();
    memset(mixer.rawEnd, 0, sizeof(mixer.rawEnd));
    SNDDMA_BeginPainting();
    if (dma.buffer) memset(dma.buffer, dma.samplebits == 8 ? 0x80 : 0, (size_t)dma.samples * (dma.samplebits / 8));
    SNDDMA_Submit();
}

static void S_Base_StopAllSounds(void) {
    if (!mixer.started) return;
    S_Base_StopBackgroundTrack();
    S_Base_ClearSoundBuffer();
}

static void S_Base_DisableSounds(void) {
    S_Base_StopAllSounds();
    mixer.muted = qtrue;
}

static void S_Base_SoundInfo(void) {
    Com_Printf("----- Sound Info -----\n");
    if (!mixer.started) {
        Com_Printf("sound system not started\n");
    } else {
        Com_Printf("%5d channels\n", dma.channels);
        Com_Printf("%5d samples\n", dma.samples);
        Com_Printf("%5d samplebits (%s)\n", dma.samplebits, dma.isfloat ? "float" : "int");
        Com_Printf("%5d submission_chunk\n", dma.submission_chunk);
        Com_Printf("%5d speed\n", dma.speed);
        Com_Printf("%p dma buffer\n", (void *)dma.buffer);
        if (mixer.backgroundStream)
            Com_Printf("Background file: %s\n", mixer.backgroundLoop);
        else
            Com_Printf("No background file.\n");
    }
    Com_Printf("----------------------\n");
}

static void S_Base_Shutdown(void) {
    if (!mixer.started) return;
    // the music's file handle must not outlive the back end
    S_Base_StopBackgroundTrack();
    SNDDMA_Shutdown();
    SND_shutdown();
    mixer.started = qfalse;
    s_numSfx = 0;
    Cmd_RemoveCommand("s_info");
}

// Forgets whatever an earlier start left: no channels, loops, streams or
// music, and the clock at its start.
static void S_Base_ClearState(void) {
    memset(&mixer, 0, sizeof(mixer));
    mixer.clock.ot = -1;
}

qboolean S_Base_Init(soundBackend_t *si) {
    if (!si) return qfalse;
    S_Base_ClearState();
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
    mixer.started = qtrue;
    mixer.muted = qtrue;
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
