// snd_openal.cpp -- the OpenAL back end, reached only through the loader's
// pointers (yal.cpp). In order: the records and state; errors and the
// vector guard; registered sounds with their buffers and eviction; the
// source pool with its allocation by priority; one-shot sounds and the
// listener; looping sounds, kept in step per sound; raw streams; music; the
// per-frame update; stopping; devices and shutdown; capture and information;
// the start.
#include <math.h>

#include "client/sound/sound_local.h"
#include "client/sound/yal.h"

#define MAX_SRC 128               // sources at most
#define MIN_SRC 16                // sources at least
#define DEVICE_LIST_CHARS 16384   // the joined device names
#define DEFAULT_OPENAL_DRIVER "libopenal.so.1"
#define CAPTURE_RATE 48000
#define CAPTURE_RING_SAMPLES 11520
#define LOCAL_DISTANCE_SQUARED (48.0f * 48.0f)  // on the listener's entity and this close: local
#define MAX_RAW_STREAMS 129       // 0 cinematics and music, 1..64 voice, 65..128 voice at an entity
#define MAX_STREAM_BUFFERS 20     // buffers one raw stream creates over its life
#define NUM_MUSIC_BUFFERS 4
#define MUSIC_BUFFER_SIZE 4096

// What a source is used for; a request takes only weaker playing sources.
enum alSourcePriority_t {
    ALPRI_AMBIENT = 0,  // a loop that persists between frames
    ALPRI_ENTITY = 1,   // an entity's per-frame loop, a stream at an entity
    ALPRI_ONESHOT = 2,  // a sound at a place or on an entity
    ALPRI_LOCAL = 3,    // a sound for the listener
    ALPRI_STREAM = 4,   // a stream without entity, music
};

// One created OpenAL source; the pool is filled at the start and reused.
struct alSourceSlot_t {
    ALuint alSource;
    sfxHandle_t sfx;              // the sound in use; -1 for streams
    int lastUsedTime;             // Sys_Milliseconds at set-up
    alSourcePriority_t priority;
    int entity;                   // owner, -1 for none
    int channel;                  // entity channel, -1 for none
    qboolean isActive;            // allocated
    qboolean isPlaying;           // started and not yet seen stopped
    qboolean isLocked;            // never taken or killed (streams without entity, music)
    qboolean isLooping;           // plays an entity's loop
    qboolean isTracking;          // follows its entity's position
    qboolean isStream;            // plays a raw stream
    float curGain;                // s_alGain * s_volume
    float scaleGain;              // last given to OpenAL before muting; 0 out of range
    float lastTimePos;            // seconds into the loop when it stopped, -1 unknown
    int lastSampleTime;           // when lastTimePos was saved
    vec3_t loopSpeakerPos;        // where the loop is placed
    qboolean local;               // relative to the listener, unattenuated
};

// One registered sound; an empty name is a free entry.
struct alSoundBuffer_t {
    char filename[MAX_QPATH];
    ALuint buffer;        // its own, or the default sound's
    soundFormat_t info;   // the decoded format
    qboolean isDefault;   // plays the default sound's buffer
    qboolean checked;     // decoded once successfully
    qboolean inMemory;    // has its own filled buffer
    qboolean isLocked;    // never evicted (the default sound)
    int lastUsedTime;     // milliseconds, for eviction
    int loopCnt;          // looping sources set up on it
    int loopActiveCnt;    // of those, the playing ones
    int masterLoopSrc;    // the source its ambient loops follow, -1 for none
};

// One entity: its position and its looping sound.
struct alEntityState_t {
    vec3_t origin;
    qboolean srcAllocated;          // owns a looping source
    int srcIndex;                   // that source, -1 for none
    qboolean loopAddedThisFrame;    // added since the last clear
    alSourcePriority_t loopPriority;
    sfxHandle_t loopSfx;
    qboolean startLoopingSound;     // the source is set up in the next update
};

// The back end's state, cleared in one place (S_AL_ClearState) at every start.
struct alState_t {
    // buffers
    alSoundBuffer_t knownSfx[MAX_SFX];
    int numSfx;
    qboolean alBuffersInitialised;

    // sources
    alSourceSlot_t srcList[MAX_SRC];
    int srcCount;
    int srcActiveCnt;
    qboolean alSourcesInitialised;

    // entities and the listener
    alEntityState_t entityList[MAX_GENTITIES];
    int lastListenerNumber;  // -1 before the first respatialization
    vec3_t lastListenerOrigin;

    // raw streams
    int streamSourceHandles[MAX_RAW_STREAMS];  // source index, -1 for none
    ALuint streamSources[MAX_RAW_STREAMS];
    qboolean streamPlaying[MAX_RAW_STREAMS];
    int streamNumBuffers[MAX_RAW_STREAMS];     // buffers created
    int streamBufIndex[MAX_RAW_STREAMS];       // the next one to reuse
    ALuint streamBuffers[MAX_RAW_STREAMS][MAX_STREAM_BUFFERS];  // in queue order

    // music
    int musicSourceHandle;  // -1 for none
    ALuint musicSource;
    qboolean musicPlaying;
    ALuint musicBuffers[NUM_MUSIC_BUFFERS];
    soundStream_t *intro_stream;
    soundStream_t *mus_stream;
    char s_backgroundLoop[MAX_QPATH];

    // the devices
    ALCdevice *alDevice;
    ALCcontext *alContext;
    ALCdevice *alCaptureDevice;
    qboolean enumeration_ext;
    qboolean enumeration_all_ext;
    qboolean capture_ext;
};
static alState_t al;

static const sfxHandle_t default_sfx = 0;
static byte decode_buffer[MUSIC_BUFFER_SIZE];  // scratch of one music refill

static cvarRecord_t *s_alPrecache;
static cvarRecord_t *s_alGain;
static cvarRecord_t *s_alSources;
static cvarRecord_t *s_alDopplerFactor;
static cvarRecord_t *s_alDopplerSpeed;
static cvarRecord_t *s_alMinDistance;
static cvarRecord_t *s_alMaxDistance;
static cvarRecord_t *s_alRolloff;
static cvarRecord_t *s_alGraceDistance;
static cvarRecord_t *s_alDriver;
static cvarRecord_t *s_alInputDevice;
static cvarRecord_t *s_alDevice;
static cvarRecord_t *s_alCapture;
static cvarRecord_t *s_alAvailableDevices;
static cvarRecord_t *s_alAvailableInputDevices;

static void S_AL_StopBackgroundTrack(void);
static void S_AL_StreamForget(int stream);

// ===========================================================================
// errors, checks, the vector guard
// ===========================================================================

static const char *S_AL_ErrorMsg(ALenum error) {
    switch (error) {
        case AL_NO_ERROR: return "No error";
        case AL_INVALID_NAME: return "Invalid name";
        case AL_INVALID_ENUM: return "Invalid enumerator";
        case AL_INVALID_VALUE: return "Invalid value";
        case AL_INVALID_OPERATION: return "Invalid operation";
        case AL_OUT_OF_MEMORY: return "Out of memory";
        default: return "Unknown error";
    }
}

// Reports an error left pending by an earlier call, so that the next call's
// error is its own.
static void S_AL_ClearError(void) {
    ALenum error = yalGetError();
    if (error != AL_NO_ERROR) Com_Printf(S_COLOR_YELLOW "WARNING: unhandled AL error: %s\n", S_AL_ErrorMsg(error));
}

static qboolean S_AL_ValidEntity(int entityNum) { return (qboolean)(entityNum >= 0 && entityNum < MAX_GENTITIES); }

// An entity outside the table is the caller's fault: a drop error.
static void S_AL_CheckEntity(int entityNum) {
    if (!S_AL_ValidEntity(entityNum)) Com_Error(ERRLVL_DROP, "ERROR: S_AL_CheckInput: bad entitynum %i", entityNum);
}

// True (after the print) for a handle that names no registered sound.
static qboolean S_AL_BadHandle(sfxHandle_t sfx) {
    if (sfx >= 0 && sfx < al.numSfx) return qfalse;
    Com_Printf(S_COLOR_RED "ERROR: S_AL_CheckInput: handle %i out of range\n", sfx);
    return qtrue;
}

// OpenAL refuses NaN; the vector becomes zero, naming the place of the check.
#define S_AL_SanitizeVector(v) S_AL_SanitizeVectorAt(v, __FILE__, __LINE__)
static void S_AL_SanitizeVectorAt(vec3_t v, const char *file, int line) {
    if (!Y_isnan(v[0]) && !Y_isnan(v[1]) && !Y_isnan(v[2])) return;
    Com_DPrintf(S_COLOR_YELLOW "WARNING: vector with one or more NaN components being passed to OpenAL at %s:%d -- zeroing\n",
                file, line);
    VectorClear(v);
}

// The gain OpenAL hears: none while muted.
static void S_AL_Gain(ALuint source, float gain) { yalSourcef(source, AL_GAIN, s_muted->integer ? 0.0f : gain); }

static const ALfloat zeroVector[3] = {0.0f, 0.0f, 0.0f};

// A source placed on the listener: no position, no attenuation.
static void S_AL_SetListenerBound(ALuint source) {
    yalSourcefv(source, AL_POSITION, zeroVector);
    yalSourcefv(source, AL_VELOCITY, zeroVector);
    yalSourcefv(source, AL_DIRECTION, zeroVector);
    yalSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    yalSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
}

static void S_AL_SetAttenuation(const alSourceSlot_t *curSource) {
    if (curSource->local) {
        yalSourcei(curSource->alSource, AL_SOURCE_RELATIVE, AL_TRUE);
        yalSourcef(curSource->alSource, AL_ROLLOFF_FACTOR, 0.0f);
    } else {
        yalSourcei(curSource->alSource, AL_SOURCE_RELATIVE, AL_FALSE);
        yalSourcef(curSource->alSource, AL_ROLLOFF_FACTOR, s_alRolloff->value);
    }
}

// ===========================================================================
// registered sounds and their buffers
// ===========================================================================

static ALenum S_AL_Format(int width, int channels) {
    if (width == 1) return channels == 2 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

static void S_AL_DeleteBuffer(alSoundBuffer_t *sfx) {
    S_AL_ClearError();
    yalDeleteBuffers(1, &sfx->buffer);
    if (yalGetError() != AL_NO_ERROR) Com_Printf(S_COLOR_RED "ERROR: Can't delete sound buffer for %s\n", sfx->filename);
    sfx->buffer = 0;
    sfx->inMemory = qfalse;
}

// A buffer a source still holds cannot go: the source would go silent.
static qboolean S_AL_BufferInUse(sfxHandle_t sfx) {
    for (int i = 0; i < al.srcCount; i++) {
        if (al.srcList[i].isActive && al.srcList[i].sfx == sfx) return qtrue;
    }
    return qfalse;
}

// Frees the least recently used buffer; false when none can go. The default
// sound, whose buffer the fallbacks share, never goes.
static qboolean S_AL_BufferEvict(void) {
    int now = Com_Milliseconds();
    int oldest = -1, oldestTime = now;
    for (int i = 0; i < al.numSfx; i++) {
        const alSoundBuffer_t *sfx = &al.knownSfx[i];
        if (!sfx->filename[0] || !sfx->inMemory || sfx->isLocked || S_AL_BufferInUse(i)) continue;
        if (sfx->lastUsedTime < oldestTime) {
            oldestTime = sfx->lastUsedTime;
            oldest = i;
        }
    }
    if (oldest < 0) return qfalse;
    S_AL_DeleteBuffer(&al.knownSfx[oldest]);
    return qtrue;
}

// Creates buffers, evicting sounds while OpenAL has none left.
static qboolean S_AL_GenBuffers(ALsizei count, ALuint *buffers, const char *name) {
    S_AL_ClearError();
    yalGenBuffers(count, buffers);
    ALenum error = yalGetError();
    while (error == AL_INVALID_VALUE) {
        if (!S_AL_BufferEvict()) {
            Com_Printf(S_COLOR_RED "ERROR: Out of audio buffers\n");
            return qfalse;
        }
        yalGenBuffers(count, buffers);
        error = yalGetError();
    }
    if (error != AL_NO_ERROR) {
        Com_Printf(S_COLOR_RED "ERROR: Can't create a sound buffer for %s - %s\n", name, S_AL_ErrorMsg(error));
        return qfalse;
    }
    return qtrue;
}

// The sound plays the default sound's buffer; without that one nothing can.
// The caller has freed its decoded data.
static void S_AL_BufferUseDefault(sfxHandle_t sfx) {
    if (sfx == default_sfx) Com_Error(ERRLVL_FATAL, "Can't load default sound effect %s", al.knownSfx[sfx].filename);
    Com_Printf(S_COLOR_YELLOW "WARNING: Using default sound for %s\n", al.knownSfx[sfx].filename);
    al.knownSfx[sfx].isDefault = qtrue;
    al.knownSfx[sfx].buffer = al.knownSfx[default_sfx].buffer;
}

static ALenum S_AL_BufferFill(ALuint buffer, const soundFormat_t *info, const void *data) {
    static const short silence = 0;
    S_AL_ClearError();
    if (info->size == 0)
        yalBufferData(buffer, AL_FORMAT_MONO16, &silence, sizeof(silence), 22050);
    else
        yalBufferData(buffer, S_AL_Format(info->width, info->channels), data, info->size, info->rate);
    return yalGetError();
}

// Decodes the sound; with cache also gives it a filled buffer.
static void S_AL_BufferLoad(sfxHandle_t sfx, qboolean cache) {
    alSoundBuffer_t *curSfx = &al.knownSfx[sfx];
    if (!curSfx->filename[0] || curSfx->inMemory || curSfx->isDefault) return;
    if (!cache && curSfx->checked) return;
    soundFormat_t info;
    void *data = S_CodecLoad(curSfx->filename, &info);
    if (!data) {
        // released: a later registration of the name tries the file again
        memset(curSfx, 0, sizeof(*curSfx));
        curSfx->masterLoopSrc = -1;
        return;
    }
    curSfx->checked = qtrue;
    if (!cache) {
        Hunk_FreeTempMemory(data);
        return;
    }
    ALuint buffer = 0;
    if (!S_AL_GenBuffers(1, &buffer, curSfx->filename)) {
        Hunk_FreeTempMemory(data);
        S_AL_BufferUseDefault(sfx);
        return;
    }
    ALenum error = S_AL_BufferFill(buffer, &info, data);
    while (error == AL_OUT_OF_MEMORY) {
        if (!S_AL_BufferEvict()) {
            yalDeleteBuffers(1, &buffer);
            Hunk_FreeTempMemory(data);
            S_AL_BufferUseDefault(sfx);
            Com_Printf(S_COLOR_RED "ERROR: Out of memory loading %s\n", curSfx->filename);
            return;
        }
        error = S_AL_BufferFill(buffer, &info, data);
    }
    if (error != AL_NO_ERROR) {
        yalDeleteBuffers(1, &buffer);
        Hunk_FreeTempMemory(data);
        S_AL_BufferUseDefault(sfx);
        Com_Printf(S_COLOR_RED "ERROR: Can't fill sound buffer for %s - %s\n", curSfx->filename, S_AL_ErrorMsg(error));
        return;
    }
    curSfx->buffer = buffer;
    curSfx->info = info;
    Hunk_FreeTempMemory(data);
    curSfx->inMemory = qtrue;
}

// The entry of a name (ignoring case), or a new one.
static sfxHandle_t S_AL_BufferFind(const char *filename) {
    for (int i = 0; i < al.numSfx; i++) {
        if (!Y_stricmp(al.knownSfx[i].filename, filename)) return i;
    }
    int sfx = 0;
    while (sfx < MAX_SFX && al.knownSfx[sfx].filename[0]) sfx++;
    if (sfx == MAX_SFX) Com_Error(ERRLVL_FATAL, "S_AL_BufferFindFree: No free sound handles");
    if (sfx >= al.numSfx) al.numSfx = sfx + 1;
    memset(&al.knownSfx[sfx], 0, sizeof(al.knownSfx[sfx]));
    al.knownSfx[sfx].masterLoopSrc = -1;
    Y_strncpyz(al.knownSfx[sfx].filename, filename, sizeof(al.knownSfx[sfx].filename));
    return sfx;
}

static void S_AL_BeginRegistration(void) {
    if (al.numSfx || al.alBuffersInitialised) return;
    memset(al.knownSfx, 0, sizeof(al.knownSfx));
    al.numSfx = 1;
    al.knownSfx[default_sfx].masterLoopSrc = -1;
    Y_strncpyz(al.knownSfx[default_sfx].filename, "sound/null.wav", sizeof(al.knownSfx[default_sfx].filename));
    S_AL_BufferLoad(default_sfx, qtrue);
    if (!al.knownSfx[default_sfx].filename[0]) {
        // no file: entry 0 stays the default sound, one buffer of silence,
        // so that the next name registered never takes handle 0
        alSoundBuffer_t *def = &al.knownSfx[default_sfx];
        def->masterLoopSrc = -1;
        Y_strncpyz(def->filename, "sound/null.wav", sizeof(def->filename));
        def->isDefault = qtrue;
        soundFormat_t silence{};
        if (S_AL_GenBuffers(1, &def->buffer, def->filename) && S_AL_BufferFill(def->buffer, &silence, nullptr) == AL_NO_ERROR) {
            def->inMemory = qtrue;
        } else if (def->buffer) {
            yalDeleteBuffers(1, &def->buffer);
            def->buffer = 0;
        }
    }
    al.knownSfx[default_sfx].lastUsedTime = Sys_Milliseconds();
    al.alBuffersInitialised = qtrue;
    al.knownSfx[default_sfx].isLocked = qtrue;
}

static sfxHandle_t S_AL_RegisterSound(const char *name, qboolean compressed) {
    if (!name) Com_Error(ERRLVL_FATAL, "Sound name is NULL");
    sfxHandle_t sfx = default_sfx;
    if (!name[0])
        Com_Printf(S_COLOR_YELLOW "WARNING: Sound name is empty\n");
    else if (strlen(name) >= MAX_QPATH)
        Com_Printf(S_COLOR_YELLOW "WARNING: Sound name is too long: %s\n", name);
    else if (name[0] == '*')
        Com_Printf(S_COLOR_YELLOW "WARNING: Tried to load player sound directly: %s\n", name);
    else
        sfx = S_AL_BufferFind(name);
    if (!al.knownSfx[sfx].inMemory && !al.knownSfx[sfx].isDefault) S_AL_BufferLoad(sfx, s_alPrecache->integer ? qtrue : qfalse);
    if (!al.knownSfx[sfx].filename[0]) return 0;
    al.knownSfx[sfx].lastUsedTime = Com_Milliseconds();
    return al.knownSfx[sfx].isDefault ? 0 : sfx;
}

static void S_AL_BufferShutdown(void) {
    if (!al.alBuffersInitialised) return;
    al.knownSfx[default_sfx].isLocked = qfalse;
    for (int i = 0; i < al.numSfx; i++) {
        if (al.knownSfx[i].filename[0] && al.knownSfx[i].inMemory) S_AL_DeleteBuffer(&al.knownSfx[i]);
    }
    memset(al.knownSfx, 0, sizeof(al.knownSfx));
    al.numSfx = 0;
    al.alBuffersInitialised = qfalse;
}

// ===========================================================================
// sources
// ===========================================================================

// Creates sources one at a time until count exist or OpenAL refuses one.
static void S_AL_SrcInit(int count) {
    memset(al.srcList, 0, sizeof(al.srcList));
    al.srcCount = 0;
    al.srcActiveCnt = 0;
    S_AL_ClearError();
    while (al.srcCount < count) {
        yalGenSources(1, &al.srcList[al.srcCount].alSource);
        if (yalGetError() != AL_NO_ERROR) break;
        al.srcList[al.srcCount].entity = al.srcList[al.srcCount].channel = -1;
        al.srcCount++;
    }
    Com_Printf("Allocated %d sources.\n", al.srcCount);
    al.alSourcesInitialised = qtrue;
}

static void S_AL_SrcShutdown(void) {
    if (!al.alSourcesInitialised) return;
    for (int i = 0; i < al.srcCount; i++) {
        alSourceSlot_t *curSource = &al.srcList[i];
        if (curSource->isLocked) Com_DPrintf(S_COLOR_YELLOW "WARNING: Source %d is locked\n", i);
        if (S_AL_ValidEntity(curSource->entity)) al.entityList[curSource->entity].srcAllocated = qfalse;
        yalSourceStop(curSource->alSource);
        yalDeleteSources(1, &curSource->alSource);
    }
    memset(al.srcList, 0, sizeof(al.srcList));
    al.srcCount = 0;
    al.srcActiveCnt = 0;
    al.alSourcesInitialised = qfalse;
}

// Prepares an allocated source for a sound (-1: a stream, no buffer).
static void S_AL_SrcSetup(int src, sfxHandle_t sfx, alSourcePriority_t priority, int entity, int channel, qboolean local) {
    alSourceSlot_t *curSource = &al.srcList[src];
    curSource->lastUsedTime = Sys_Milliseconds();
    curSource->sfx = sfx;
    curSource->priority = priority;
    curSource->entity = entity;
    curSource->channel = channel;
    curSource->local = local;
    curSource->isPlaying = curSource->isLocked = curSource->isLooping = qfalse;
    curSource->isTracking = curSource->isStream = qfalse;
    curSource->curGain = curSource->scaleGain = s_alGain->value * s_volume->value;
    if (sfx >= 0) {
        alSoundBuffer_t *curSfx = &al.knownSfx[sfx];
        if (curSfx->filename[0]) {
            // a sound registered without precaching gets its buffer now
            if (!curSfx->inMemory && !curSfx->isDefault) S_AL_BufferLoad(sfx, qtrue);
            curSfx->lastUsedTime = Sys_Milliseconds();
        }
        yalSourcei(curSource->alSource, AL_BUFFER, (ALint)curSfx->buffer);
    }
    yalSourcef(curSource->alSource, AL_PITCH, 1.0f);
    S_AL_Gain(curSource->alSource, curSource->curGain);
    yalSourcefv(curSource->alSource, AL_POSITION, zeroVector);
    yalSourcefv(curSource->alSource, AL_VELOCITY, zeroVector);
    yalSourcei(curSource->alSource, AL_LOOPING, AL_FALSE);
    yalSourcef(curSource->alSource, AL_REFERENCE_DISTANCE, s_alMinDistance->value);
    S_AL_SetAttenuation(curSource);
}

static void S_AL_NewLoopMaster(alSourceSlot_t *rmSource, qboolean iskilled);

// Frees a source (never a locked one), ending the loop or stream it plays.
static void S_AL_SrcKill(int src) {
    alSourceSlot_t *curSource = &al.srcList[src];
    if (curSource->isLocked) return;
    if (curSource->isLooping) {
        curSource->isLooping = qfalse;
        if (S_AL_ValidEntity(curSource->entity)) {
            alEntityState_t *sent = &al.entityList[curSource->entity];
            sent->srcAllocated = qfalse;
            sent->srcIndex = -1;
            sent->loopAddedThisFrame = qfalse;
            sent->startLoopingSound = qfalse;
        }
        S_AL_NewLoopMaster(curSource, qtrue);
    }
    if (curSource->isPlaying) {
        yalSourceStop(curSource->alSource);
        curSource->isPlaying = qfalse;
    }
    // a stream that loses its source to a stronger request starts over
    if (curSource->isStream) {
        for (int stream = 0; stream < MAX_RAW_STREAMS; stream++)
            if (al.streamSourceHandles[stream] == src) S_AL_StreamForget(stream);
    }
    yalSourcei(curSource->alSource, AL_BUFFER, 0);
    curSource->sfx = 0;
    curSource->lastUsedTime = 0;
    curSource->priority = ALPRI_AMBIENT;
    curSource->entity = -1;
    curSource->channel = -1;
    if (curSource->isActive) {
        curSource->isActive = qfalse;
        al.srcActiveCnt--;
    }
    curSource->isLocked = curSource->isTracking = curSource->isStream = curSource->local = qfalse;
}

// The first free source, else the weakest one a request of this priority
// may take; -1 when there is none. Once a stopped source is seen, only
// stopped sources are taken.
static int S_AL_SrcAlloc(alSourcePriority_t priority) {
    int empty = -1, weakest = -1;
    int weakestTime = Sys_Milliseconds();
    int weakestPri = 999;
    float weakestGain = 1000.0f;
    qboolean onlyPlayingSeen = qtrue;
    int weakestLoops = 0;
    for (int i = 0; i < al.srcCount; i++) {
        const alSourceSlot_t *curSource = &al.srcList[i];
        if (curSource->isLocked) continue;
        if (!curSource->isActive) {
            empty = i;
            break;
        }
        if (curSource->isPlaying) {
            if (onlyPlayingSeen && curSource->priority < priority &&
                (curSource->priority < weakestPri ||
                 (!curSource->isLooping && (curSource->scaleGain < weakestGain || curSource->lastUsedTime < weakestTime)))) {
                weakestPri = curSource->priority;
                weakestTime = curSource->lastUsedTime;
                weakestGain = curSource->scaleGain;
                weakest = i;
            }
        } else {
            onlyPlayingSeen = qfalse;
            // streams have no sound entry
            int loops = curSource->sfx >= 0 ? al.knownSfx[curSource->sfx].loopCnt : 0;
            if (weakest < 0 || loops > weakestLoops || curSource->priority < weakestPri || curSource->lastUsedTime < weakestTime) {
                weakestPri = curSource->priority;
                weakestTime = curSource->lastUsedTime;
                weakestLoops = loops;
                weakest = i;
            }
        }
    }
    if (empty < 0) empty = weakest;
    if (empty >= 0) {
        S_AL_SrcKill(empty);
        al.srcList[empty].isActive = qtrue;
        al.srcActiveCnt++;
    }
    return empty;
}

// Fades a positioned source out beyond s_alMaxDistance over
// s_alGraceDistance; OpenAL hears only changes.
static void S_AL_ScaleGain(alSourceSlot_t *chksrc, const vec3_t origin) {
    float distance = chksrc->local ? 0.0f : Distance(origin, al.lastListenerOrigin);
    float gain = chksrc->curGain;
    if (distance > s_alMaxDistance->value) {
        float beyond = distance - s_alMaxDistance->value;
        gain = beyond >= s_alGraceDistance->value ? 0.0f : chksrc->curGain * (1.0f - beyond / s_alGraceDistance->value);
    }
    if (chksrc->scaleGain != gain) {
        chksrc->scaleGain = gain;
        S_AL_Gain(chksrc->alSource, gain);
    }
}

static void S_AL_SrcPlay(alSourceSlot_t *curSource) {
    curSource->isPlaying = qtrue;
    yalSourcePlay(curSource->alSource);
}

// ===========================================================================
// one-shot sounds and the listener
// ===========================================================================

// The listener's own entity close to the listener hears its sounds unplaced.
static qboolean S_AL_HearsAsLocal(int entityNum) {
    return (qboolean)(entityNum == al.lastListenerNumber &&
                      DistanceSquared(al.entityList[entityNum].origin, al.lastListenerOrigin) <= LOCAL_DISTANCE_SQUARED);
}

static void S_AL_StartLocalSound(sfxHandle_t sfx, int entityChannel) {
    if (S_AL_BadHandle(sfx)) return;
    int src = S_AL_SrcAlloc(ALPRI_LOCAL);
    if (src < 0) return;
    S_AL_SrcSetup(src, sfx, ALPRI_LOCAL, -1, entityChannel, qtrue);
    S_AL_SrcPlay(&al.srcList[src]);
}

// At origin, else on the entity (following it while it plays).
static void S_AL_StartSound(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfx) {
    if (!origin) S_AL_CheckEntity(entityNum);
    if (S_AL_BadHandle(sfx)) return;
    if (!origin && S_AL_HearsAsLocal(entityNum)) {
        int src = S_AL_SrcAlloc(ALPRI_LOCAL);
        if (src < 0) return;
        S_AL_SrcSetup(src, sfx, ALPRI_LOCAL, -1, entityChannel, qtrue);
        S_AL_SrcPlay(&al.srcList[src]);
        return;
    }
    vec3_t sorigin;
    if (origin)
        VectorCopy(origin, sorigin);
    else
        VectorCopy(al.entityList[entityNum].origin, sorigin);
    S_AL_SanitizeVector(sorigin);
    int src = S_AL_SrcAlloc(ALPRI_ONESHOT);
    if (src < 0) return;
    alSourceSlot_t *curSource = &al.srcList[src];
    S_AL_SrcSetup(src, sfx, ALPRI_ONESHOT, entityNum, entityChannel, qfalse);
    if (!origin) curSource->isTracking = qtrue;
    yalSourcefv(curSource->alSource, AL_POSITION, sorigin);
    S_AL_ScaleGain(curSource, sorigin);
    S_AL_SrcPlay(curSource);
}

static void S_AL_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater) {
    vec3_t sorigin, forward, left, up;
    VectorCopy(origin, sorigin);
    VectorCopy(axis[0], forward);
    VectorCopy(axis[1], left);
    VectorCopy(axis[2], up);
    S_AL_SanitizeVector(sorigin);
    S_AL_SanitizeVector(forward);
    S_AL_SanitizeVector(left);
    S_AL_SanitizeVector(up);
    al.lastListenerNumber = entityNum;
    VectorCopy(sorigin, al.lastListenerOrigin);
    const ALfloat orientation[6] = {forward[0], forward[1], forward[2], up[0], up[1], up[2]};
    yalListenerfv(AL_POSITION, sorigin);
    yalListenerfv(AL_VELOCITY, zeroVector);
    yalListenerfv(AL_ORIENTATION, orientation);
}

static void S_AL_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    vec3_t sanOrigin;
    VectorCopy(origin, sanOrigin);
    S_AL_SanitizeVector(sanOrigin);
    if (!S_AL_ValidEntity(entityNum)) Com_Error(ERRLVL_DROP, "S_UpdateEntityPosition: bad entitynum %i", entityNum);
    VectorCopy(sanOrigin, al.entityList[entityNum].origin);
}

static void S_AL_MasterGain(float gain) { yalListenerf(AL_GAIN, gain); }

// ===========================================================================
// looping sounds
// ===========================================================================

// Reads where source A is in its loop into D.
static void S_AL_SaveLoopPos(alSourceSlot_t *dest, ALuint alSource) {
    S_AL_ClearError();
    yalGetSourcef(alSource, AL_SEC_OFFSET, &dest->lastTimePos);
    ALenum error = yalGetError();
    if (error != AL_NO_ERROR) {
        if (error != AL_INVALID_ENUM)
            Com_Printf(S_COLOR_YELLOW "WARNING: Could not get time offset for alSource %d: %s\n", alSource, S_AL_ErrorMsg(error));
        dest->lastTimePos = -1;
    } else {
        dest->lastSampleTime = Sys_Milliseconds();
    }
}

// A loop stops (or, killed, ends): another loop of its sound takes the
// master role, or the stopped position is kept for the next one to start.
static void S_AL_NewLoopMaster(alSourceSlot_t *rmSource, qboolean iskilled) {
    if (rmSource->sfx < 0) return;
    alSoundBuffer_t *curSfx = &al.knownSfx[rmSource->sfx];
    if (rmSource->isPlaying) curSfx->loopActiveCnt--;
    if (iskilled) curSfx->loopCnt--;
    if (!curSfx->loopCnt) {
        curSfx->masterLoopSrc = -1;
        return;
    }
    if (rmSource->priority == ALPRI_ENTITY) {
        if (!iskilled && rmSource->isPlaying) S_AL_SaveLoopPos(rmSource, rmSource->alSource);
        return;
    }
    if (curSfx->masterLoopSrc < 0 || rmSource != &al.srcList[curSfx->masterLoopSrc]) return;
    int firstInactive = -1;
    if (iskilled || curSfx->loopActiveCnt) {
        for (int index = 0; index < al.srcCount; index++) {
            const alSourceSlot_t *curSource = &al.srcList[index];
            if (curSource == rmSource || curSource->sfx != rmSource->sfx || !curSource->isActive || !curSource->isLooping ||
                curSource->priority != ALPRI_AMBIENT)
                continue;
            if (curSource->isPlaying) {
                curSfx->masterLoopSrc = index;
                break;
            }
            if (firstInactive < 0) firstInactive = index;
        }
    }
    if (curSfx->loopActiveCnt) return;
    alSourceSlot_t *heir;
    if (firstInactive >= 0) {
        heir = &al.srcList[firstInactive];
    } else if (iskilled) {
        curSfx->masterLoopSrc = -1;
        return;
    } else {
        heir = rmSource;
    }
    curSfx->masterLoopSrc = (int)(heir - al.srcList);
    if (rmSource->isPlaying) {
        S_AL_SaveLoopPos(heir, rmSource->alSource);
    } else {
        heir->lastTimePos = rmSource->lastTimePos;
        heir->lastSampleTime = rmSource->lastSampleTime;
    }
}

// Where a loop saved at lastTimePos would be now, within the sound's length.
static float S_AL_LoopResumeOffset(const alSourceSlot_t *saved, const alSoundBuffer_t *curSfx) {
    float secofs = saved->lastTimePos + (Sys_Milliseconds() - saved->lastSampleTime) * 0.001f;
    // a sound that plays the default buffer has no length of its own
    if (curSfx->info.rate <= 0 || curSfx->info.samples <= 0) return 0.0f;
    return fmodf(secofs, (float)curSfx->info.samples / (float)curSfx->info.rate);
}

static void S_AL_SrcLoop(alSourcePriority_t priority, sfxHandle_t sfx, const vec3_t origin, const vec3_t velocity,
                         int entityNum) {
    S_AL_CheckEntity(entityNum);
    if (S_AL_BadHandle(sfx)) return;
    alEntityState_t *sent = &al.entityList[entityNum];
    int src;
    if (!sent->srcAllocated) {
        src = S_AL_SrcAlloc(priority);
        if (src < 0) {
            Com_DPrintf(S_COLOR_YELLOW "WARNING: Failed to allocate source for loop sfx %d on entity %d\n", sfx, entityNum);
            return;
        }
        sent->startLoopingSound = qtrue;
        al.srcList[src].lastTimePos = -1.0f;
        al.srcList[src].lastSampleTime = Sys_Milliseconds();
    } else {
        src = sent->srcIndex;
    }
    alSourceSlot_t *curSource = &al.srcList[src];
    curSource->entity = entityNum;
    curSource->isLooping = qtrue;
    sent->srcAllocated = qtrue;
    sent->srcIndex = src;
    sent->loopPriority = priority;
    sent->loopSfx = sfx;
    sent->loopAddedThisFrame = qtrue;

    if (S_AL_HearsAsLocal(entityNum)) {
        curSource->local = qtrue;
        yalSourcefv(curSource->alSource, AL_POSITION, zeroVector);
        yalSourcefv(curSource->alSource, AL_VELOCITY, zeroVector);
        return;
    }
    curSource->local = qfalse;
    vec3_t sorigin, svelocity;
    if (origin)
        VectorCopy(origin, sorigin);
    else
        VectorCopy(sent->origin, sorigin);
    if (velocity)
        VectorCopy(velocity, svelocity);
    else
        VectorClear(svelocity);
    S_AL_SanitizeVector(sorigin);
    S_AL_SanitizeVector(svelocity);
    VectorCopy(sorigin, curSource->loopSpeakerPos);
    yalSourcefv(curSource->alSource, AL_POSITION, sorigin);
    yalSourcefv(curSource->alSource, AL_VELOCITY, svelocity);
}

static void S_AL_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
    S_AL_SrcLoop(ALPRI_ENTITY, sfx, origin, velocity, entityNum);
}

static void S_AL_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
    S_AL_SrcLoop(ALPRI_AMBIENT, sfx, origin, velocity, entityNum);
}

static void S_AL_ClearLoopingSounds(qboolean killAll) {
    for (int i = 0; i < al.srcCount; i++) {
        if (al.srcList[i].isLooping && S_AL_ValidEntity(al.srcList[i].entity)) al.entityList[al.srcList[i].entity].loopAddedThisFrame = qfalse;
    }
}

static void S_AL_StopLoopingSound(int entityNum) {
    if (!S_AL_ValidEntity(entityNum)) return;
    if (al.entityList[entityNum].srcAllocated) S_AL_SrcKill(al.entityList[entityNum].srcIndex);
}

// Stops a playing loop, keeping its source (and, for an ambient loop, its
// sound's position in time).
static void S_AL_LoopStop(alSourceSlot_t *curSource) {
    S_AL_NewLoopMaster(curSource, qfalse);
    yalSourceStop(curSource->alSource);
    curSource->isPlaying = qfalse;
}

// Starts a loop: an ambient one in step with the other loops of its sound,
// else where it stopped, as far on as the time since.
static void S_AL_LoopStart(int src) {
    alSourceSlot_t *curSource = &al.srcList[src];
    alSoundBuffer_t *curSfx = &al.knownSfx[curSource->sfx];
    yalSourcei(curSource->alSource, AL_LOOPING, AL_TRUE);
    S_AL_SrcPlay(curSource);
    if (curSource->priority == ALPRI_AMBIENT) {
        if (curSfx->loopActiveCnt && curSfx->masterLoopSrc >= 0) {
            ALint offset = 0;
            S_AL_ClearError();
            yalGetSourcei(al.srcList[curSfx->masterLoopSrc].alSource, AL_SAMPLE_OFFSET, &offset);
            ALenum error = yalGetError();
            if (error == AL_NO_ERROR)
                yalSourcei(curSource->alSource, AL_SAMPLE_OFFSET, offset);
            else if (error != AL_INVALID_ENUM)
                Com_Printf(S_COLOR_YELLOW "WARNING: Cannot get sample offset from source %d: %s\n", src, S_AL_ErrorMsg(error));
        } else if (!curSfx->loopActiveCnt) {
            if (curSfx->loopCnt && curSfx->masterLoopSrc >= 0 && al.srcList[curSfx->masterLoopSrc].lastTimePos >= 0)
                yalSourcef(curSource->alSource, AL_SEC_OFFSET, S_AL_LoopResumeOffset(&al.srcList[curSfx->masterLoopSrc], curSfx));
            curSfx->masterLoopSrc = src;
        }
    } else if (curSource->lastTimePos >= 0) {
        yalSourcef(curSource->alSource, AL_SEC_OFFSET, S_AL_LoopResumeOffset(curSource, curSfx));
    }
    curSfx->loopActiveCnt++;
}

// One frame of a looping source.
static void S_AL_LoopStep(int src) {
    alSourceSlot_t *curSource = &al.srcList[src];
    alEntityState_t *sent = &al.entityList[curSource->entity];
    if (!sent->loopAddedThisFrame) {
        // an ambient loop keeps its source; an entity's loop ends
        if (curSource->priority == ALPRI_AMBIENT) {
            if (curSource->isPlaying) S_AL_LoopStop(curSource);
        } else {
            S_AL_SrcKill(src);
        }
        return;
    }
    if (!sent->startLoopingSound && curSource->sfx != sent->loopSfx) {
        // the entity's sound changed: start over with the new one
        S_AL_NewLoopMaster(curSource, qtrue);
        curSource->isPlaying = qfalse;
        yalSourceStop(curSource->alSource);
        yalSourcei(curSource->alSource, AL_BUFFER, 0);
        sent->startLoopingSound = qtrue;
    }
    if (sent->startLoopingSound) {
        S_AL_SrcSetup(src, sent->loopSfx, sent->loopPriority, curSource->entity, -1, curSource->local);
        curSource->isLooping = qtrue;
        al.knownSfx[curSource->sfx].loopCnt++;
        sent->startLoopingSound = qfalse;
    }
    alSoundBuffer_t *curSfx = &al.knownSfx[curSource->sfx];
    S_AL_ScaleGain(curSource, curSource->loopSpeakerPos);
    if (!curSource->scaleGain) {
        // out of hearing range
        if (curSource->isPlaying)
            S_AL_LoopStop(curSource);
        else if (!curSfx->loopActiveCnt && curSfx->masterLoopSrc < 0)
            curSfx->masterLoopSrc = src;
        return;
    }
    if (!curSource->isPlaying) S_AL_LoopStart(src);
    S_AL_SetAttenuation(curSource);
}

// ===========================================================================
// raw streams
// ===========================================================================

// A source for the stream: placed at an entity and following it, else on
// the listener and locked.
static void S_AL_AllocateStreamChannel(int stream, int entityNum) {
    int cursrc;
    if (entityNum >= 0) {
        cursrc = S_AL_SrcAlloc(ALPRI_ENTITY);
        if (cursrc < 0) return;
        S_AL_SrcSetup(cursrc, -1, ALPRI_ENTITY, entityNum, 0, qfalse);
        al.srcList[cursrc].isTracking = qtrue;
        al.srcList[cursrc].isStream = qtrue;
    } else {
        cursrc = S_AL_SrcAlloc(ALPRI_STREAM);
        if (cursrc < 0) return;
        alSourceSlot_t *curSource = &al.srcList[cursrc];
        curSource->isLocked = qtrue;
        curSource->scaleGain = 0.0f;
        yalSourcei(curSource->alSource, AL_BUFFER, 0);
        yalSourcei(curSource->alSource, AL_LOOPING, AL_FALSE);
        S_AL_SetListenerBound(curSource->alSource);
    }
    al.streamSourceHandles[stream] = cursrc;
    al.streamSources[stream] = al.srcList[cursrc].alSource;
    al.streamNumBuffers[stream] = 0;
    al.streamBufIndex[stream] = 0;
}

// Drops the stream's hold on its source: stopped, its buffers deleted.
static void S_AL_StreamForget(int stream) {
    ALuint source = al.streamSources[stream];
    yalSourceStop(source);
    al.streamPlaying[stream] = qfalse;
    yalSourcei(source, AL_BUFFER, 0);
    if (al.streamNumBuffers[stream]) yalDeleteBuffers(al.streamNumBuffers[stream], al.streamBuffers[stream]);
    memset(al.streamBuffers[stream], 0, sizeof(al.streamBuffers[stream]));
    al.streamNumBuffers[stream] = 0;
    al.streamBufIndex[stream] = 0;
    al.streamSources[stream] = 0;
    al.streamSourceHandles[stream] = -1;
}

static void S_AL_FreeStreamChannel(int stream) {
    int src = al.streamSourceHandles[stream];
    if (src < 0) return;
    S_AL_StreamForget(stream);
    al.srcList[src].isLocked = qfalse;
    S_AL_SrcKill(src);
}

static void S_AL_ResetStreams(void) {
    for (int i = 0; i < MAX_RAW_STREAMS; i++) al.streamSourceHandles[i] = -1;
    memset(al.streamSources, 0, sizeof(al.streamSources));
    memset(al.streamPlaying, 0, sizeof(al.streamPlaying));
    memset(al.streamNumBuffers, 0, sizeof(al.streamNumBuffers));
    memset(al.streamBufIndex, 0, sizeof(al.streamBufIndex));
    memset(al.streamBuffers, 0, sizeof(al.streamBuffers));
}

// Starts the stream's source. Its slot counts as playing, as a one-shot's
// does, so that a request of no higher priority never takes it mid-stream.
static void S_AL_StreamPlay(int stream) {
    yalSourcePlay(al.streamSources[stream]);
    al.streamPlaying[stream] = qtrue;
    al.srcList[al.streamSourceHandles[stream]].isPlaying = qtrue;
}

// Queues samples on a stream (entity -1: none); its buffers are created as
// needed, at most 20, and reused in queue order.
static void S_AL_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                            int entityNum) {
    if (stream < 0 || stream >= MAX_RAW_STREAMS) return;
    // an entity the table does not hold cannot be followed
    if (entityNum >= MAX_GENTITIES) return;
    ALenum format = S_AL_Format(width, channels);
    if (al.streamSourceHandles[stream] == -1) {
        S_AL_AllocateStreamChannel(stream, entityNum);
        if (al.streamSourceHandles[stream] == -1) {
            Com_Printf(S_COLOR_RED "ERROR: Can't allocate streaming streamSource\n");
            return;
        }
    }
    ALuint source = al.streamSources[stream];
    ALint queued = 0;
    yalGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    if (queued >= MAX_STREAM_BUFFERS) {
        Com_DPrintf(S_COLOR_RED "WARNING: Steam dropping raw samples, reached MAX_STREAM_BUFFERS\n");
        return;
    }
    ALuint *buffers = al.streamBuffers[stream];
    ALuint buffer;
    if (queued == al.streamNumBuffers[stream]) {
        // every buffer is queued: one more, after the others in queue order
        if (!S_AL_GenBuffers(1, &buffer, "stream")) return;
        ALuint rotated[MAX_STREAM_BUFFERS];
        int count = al.streamNumBuffers[stream];
        for (int i = 0; i < count; i++) rotated[i] = buffers[(al.streamBufIndex[stream] + i) % count];
        memcpy(buffers, rotated, count * sizeof(ALuint));
        buffers[count] = buffer;
        al.streamNumBuffers[stream] = count + 1;
        al.streamBufIndex[stream] = 0;
    } else {
        buffer = buffers[al.streamBufIndex[stream]];
        al.streamBufIndex[stream] = (al.streamBufIndex[stream] + 1) % al.streamNumBuffers[stream];
    }
    yalBufferData(buffer, format, data, samples * width * channels, rate);
    yalSourceQueueBuffers(source, 1, &buffer);
    if (entityNum < 0) S_AL_Gain(source, volume * s_volume->value * s_alGain->value);
    if (!al.streamPlaying[stream]) S_AL_StreamPlay(stream);
}

// Takes back played buffers; a stream that ran dry is released.
static void S_AL_StreamUpdate(int stream) {
    if (al.streamSourceHandles[stream] == -1) return;
    ALuint source = al.streamSources[stream];
    ALint processed = 0;
    yalGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint buffer;
        yalSourceUnqueueBuffers(source, 1, &buffer);
    }
    ALint state = 0, queued = 0;
    yalGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    yalGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
        al.streamPlaying[stream] = qfalse;
        al.srcList[al.streamSourceHandles[stream]].isPlaying = qfalse;
        if (!queued) {
            S_AL_FreeStreamChannel(stream);
            return;
        }
    }
    if (!al.streamPlaying[stream] && queued) S_AL_StreamPlay(stream);
}

// ===========================================================================
// music
// ===========================================================================

static float S_AL_MusicGain(void) { return s_muted->integer ? 0.0f : s_alGain->value * s_musicVolume->value; }

// Refills one music buffer: the intro once, then the loop file over and over.
static void S_AL_MusicProcess(ALuint b) {
    S_AL_ClearError();
    soundStream_t *curstream = al.intro_stream ? al.intro_stream : al.mus_stream;
    if (!curstream) return;
    int l = S_CodecReadStream(curstream, MUSIC_BUFFER_SIZE, decode_buffer);
    if (l <= 0) {
        S_CodecCloseStream(curstream);
        if (curstream == al.intro_stream)
            al.intro_stream = nullptr;
        else
            al.mus_stream = S_CodecOpenStream(al.s_backgroundLoop);
        curstream = al.intro_stream ? al.intro_stream : al.mus_stream;
        if (!curstream) {
            S_AL_StopBackgroundTrack();
            return;
        }
        l = S_CodecReadStream(curstream, MUSIC_BUFFER_SIZE, decode_buffer);
    }
    if (l <= 0) {
        static const short silence = 0;
        yalBufferData(b, AL_FORMAT_MONO16, &silence, sizeof(silence), 22050);
    } else {
        yalBufferData(b, S_AL_Format(curstream->info.width, curstream->info.channels), decode_buffer, l, curstream->info.rate);
    }
    ALenum error = yalGetError();
    if (error != AL_NO_ERROR) {
        S_AL_StopBackgroundTrack();
        Com_Printf(S_COLOR_RED "ERROR: while buffering data for music stream - %s\n", S_AL_ErrorMsg(error));
    }
}

static void S_AL_StopBackgroundTrack(void) {
    if (!al.musicPlaying) return;
    yalSourceStop(al.musicSource);
    yalSourcei(al.musicSource, AL_BUFFER, 0);
    yalDeleteBuffers(NUM_MUSIC_BUFFERS, al.musicBuffers);
    memset(al.musicBuffers, 0, sizeof(al.musicBuffers));
    al.srcList[al.musicSourceHandle].isLocked = qfalse;
    S_AL_SrcKill(al.musicSourceHandle);
    al.musicSource = 0;
    al.musicSourceHandle = -1;
    if (al.intro_stream) S_CodecCloseStream(al.intro_stream);
    if (al.mus_stream) S_CodecCloseStream(al.mus_stream);
    al.intro_stream = al.mus_stream = nullptr;
    al.musicPlaying = qfalse;
}

// Plays intro (if any) once, then loop over and over; a lone name loops.
static void S_AL_StartBackgroundTrack(const char *intro, const char *loop) {
    S_AL_StopBackgroundTrack();
    qboolean hasIntro = (qboolean)(intro && intro[0]);
    qboolean hasLoop = (qboolean)(loop && loop[0]);
    if (!hasIntro && !hasLoop) return;

    al.musicSourceHandle = S_AL_SrcAlloc(ALPRI_STREAM);
    if (al.musicSourceHandle < 0) return;
    alSourceSlot_t *curSource = &al.srcList[al.musicSourceHandle];
    curSource->isLocked = qtrue;
    curSource->scaleGain = 0.0f;
    al.musicSource = curSource->alSource;
    S_AL_SetListenerBound(al.musicSource);

    const char *loopName = hasLoop ? loop : intro;
    if (hasIntro && hasLoop && strcmp(intro, loop)) al.intro_stream = S_CodecOpenStream(intro);
    Y_strncpyz(al.s_backgroundLoop, loopName, sizeof(al.s_backgroundLoop));
    al.mus_stream = S_CodecOpenStream(al.s_backgroundLoop);
    if (!al.mus_stream || !S_AL_GenBuffers(NUM_MUSIC_BUFFERS, al.musicBuffers, "music")) {
        if (al.intro_stream) S_CodecCloseStream(al.intro_stream);
        if (al.mus_stream) S_CodecCloseStream(al.mus_stream);
        al.intro_stream = al.mus_stream = nullptr;
        curSource->isLocked = qfalse;
        S_AL_SrcKill(al.musicSourceHandle);
        al.musicSource = 0;
        al.musicSourceHandle = -1;
        return;
    }
    // playing from here, so that a fill that fails stops and releases it all
    al.musicPlaying = qtrue;
    for (int i = 0; i < NUM_MUSIC_BUFFERS; i++) {
        S_AL_MusicProcess(al.musicBuffers[i]);
        if (!al.musicPlaying) return;
    }
    yalSourceQueueBuffers(al.musicSource, NUM_MUSIC_BUFFERS, al.musicBuffers);
    yalSourcef(al.musicSource, AL_GAIN, S_AL_MusicGain());
    yalSourcePlay(al.musicSource);
}

// Refills the played buffers and keeps the source going.
static void S_AL_MusicUpdate(void) {
    if (!al.musicPlaying) return;
    ALint processed = 0;
    yalGetSourcei(al.musicSource, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint b;
        yalSourceUnqueueBuffers(al.musicSource, 1, &b);
        S_AL_MusicProcess(b);
        if (!al.musicPlaying) return;
        yalSourceQueueBuffers(al.musicSource, 1, &b);
    }
    ALint state = 0, queued = 0;
    yalGetSourcei(al.musicSource, AL_SOURCE_STATE, &state);
    yalGetSourcei(al.musicSource, AL_BUFFERS_QUEUED, &queued);
    if (state == AL_STOPPED && queued) {
        Com_DPrintf(S_COLOR_YELLOW "Restarted OpenAL music\n");
        yalSourcePlay(al.musicSource);
    }
    yalSourcef(al.musicSource, AL_GAIN, S_AL_MusicGain());
}

// ===========================================================================
// the frame
// ===========================================================================

static void S_AL_Update(void) {
    if (s_muted->modified) {
        for (int i = 0; i < al.srcCount; i++)
            if (al.srcList[i].isActive) S_AL_Gain(al.srcList[i].alSource, al.srcList[i].scaleGain);
        s_muted->modified = qfalse;
    }

    for (int i = 0; i < al.srcCount; i++) {
        alSourceSlot_t *curSource = &al.srcList[i];
        if (!curSource->isActive || curSource->isLocked) continue;
        if (s_alGain->modified || s_volume->modified) curSource->curGain = s_alGain->value * s_volume->value;
        if (s_alRolloff->modified && !curSource->local) yalSourcef(curSource->alSource, AL_ROLLOFF_FACTOR, s_alRolloff->value);
        if (s_alMinDistance->modified) yalSourcef(curSource->alSource, AL_REFERENCE_DISTANCE, s_alMinDistance->value);
        if (curSource->isLooping) {
            S_AL_LoopStep(i);
            continue;
        }
        if (!curSource->isStream) {
            ALint state = 0;
            yalGetSourcei(curSource->alSource, AL_SOURCE_STATE, &state);
            if (state == AL_STOPPED) {
                curSource->isPlaying = qfalse;
                S_AL_SrcKill(i);
                continue;
            }
        }
        ALint relative = 0;
        yalGetSourcei(curSource->alSource, AL_SOURCE_RELATIVE, &relative);
        if (curSource->isTracking && !relative && S_AL_ValidEntity(curSource->entity)) {
            vec3_t sorigin;
            VectorCopy(al.entityList[curSource->entity].origin, sorigin);
            S_AL_SanitizeVector(sorigin);
            yalSourcefv(curSource->alSource, AL_POSITION, sorigin);
            S_AL_ScaleGain(curSource, sorigin);
        }
    }

    for (int stream = 0; stream < MAX_RAW_STREAMS; stream++) S_AL_StreamUpdate(stream);
    S_AL_MusicUpdate();

    if (s_doppler->modified) {
        s_alDopplerFactor->modified = qtrue;
        s_doppler->modified = qfalse;
    }
    if (s_alDopplerFactor->modified) {
        yalDopplerFactor(s_doppler->integer ? s_alDopplerFactor->value : 0.0f);
        s_alDopplerFactor->modified = qfalse;
    }
    if (s_alDopplerSpeed->modified) {
        yalSpeedOfSound(s_alDopplerSpeed->value);
        s_alDopplerSpeed->modified = qfalse;
    }
    s_alGain->modified = qfalse;
    s_volume->modified = qfalse;
    s_musicVolume->modified = qfalse;
    s_alMinDistance->modified = qfalse;
    s_alRolloff->modified = qfalse;
}

// ===========================================================================
// stopping and shutdown
// ===========================================================================

static void S_AL_StopAllSounds(void) {
    for (int i = 0; i < al.srcCount; i++) {
        if (!al.srcList[i].isLocked) S_AL_SrcKill(i);
    }
    S_AL_StopBackgroundTrack();
    for (int stream = 0; stream < MAX_RAW_STREAMS; stream++) S_AL_FreeStreamChannel(stream);
}

// ===========================================================================
// devices
// ===========================================================================


// A list of names, each ended by a zero and the whole by a second one,
// joined with each name followed by a newline (cut at the buffer's size).
static void S_AL_JoinDeviceList(const char *list, char *out, int outSize) {
    out[0] = '\0';
    while (list && *list) {
        Y_strcat(out, outSize, list);
        Y_strcat(out, outSize, "\n");
        list += strlen(list) + 1;
    }
}

// The device's name: the "all" specifier when the extension has it.
static const char *S_AL_DeviceName(ALCdevice *device) {
    return yalcGetString(device, al.enumeration_all_ext ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
}

static void S_AL_CaptureInit(const char *inputdevice) {
    static char inputDevicesList[DEVICE_LIST_CHARS];
    s_alCapture = Cvar_Get("s_alCapture", "1", CVAR_ARCHIVE | CVAR_LATCH);
    if (!s_alCapture->integer) {
        Com_Printf("OpenAL capture support disabled by user ('+set s_alCapture 1' to enable)\n");
        return;
    }
    if (Cvar_VariableIntegerValue("cl_useMumble")) {
        Com_Printf("OpenAL capture support disabled for Mumble support\n");
        return;
    }
    if (!yalcIsExtensionPresent(al.alDevice, "ALC_EXT_capture")) {
        Com_Printf("No ALC_EXT_capture support, can't record audio.\n");
        return;
    }
    al.capture_ext = qtrue;
    S_AL_JoinDeviceList(yalcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER), inputDevicesList, sizeof(inputDevicesList));
    s_alAvailableInputDevices = Cvar_Get("s_alAvailableInputDevices", inputDevicesList, CVAR_ROM | CVAR_NORESTART);
    const char *defaultDevice = yalcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
    Com_Printf("OpenAL default capture device is '%s'\n", defaultDevice ? defaultDevice : "none");
    al.alCaptureDevice = yalcCaptureOpenDevice(inputdevice, CAPTURE_RATE, AL_FORMAT_MONO16, CAPTURE_RING_SAMPLES);
    if (!al.alCaptureDevice && inputdevice) {
        Com_Printf("Failed to open OpenAL Input device '%s', trying default.\n", inputdevice);
        al.alCaptureDevice = yalcCaptureOpenDevice(nullptr, CAPTURE_RATE, AL_FORMAT_MONO16, CAPTURE_RING_SAMPLES);
    }
    Com_Printf("OpenAL capture device %s.\n", al.alCaptureDevice ? "opened" : "failed to open");
}

static void S_AL_Shutdown(void) {
    for (int stream = 0; stream < MAX_RAW_STREAMS; stream++) S_AL_FreeStreamChannel(stream);
    S_AL_StopBackgroundTrack();
    S_AL_SrcShutdown();
    S_AL_BufferShutdown();
    if (al.alContext) {
        yalcMakeContextCurrent(nullptr);
        yalcDestroyContext(al.alContext);
        al.alContext = nullptr;
    }
    if (al.alDevice) {
        yalcCloseDevice(al.alDevice);
        al.alDevice = nullptr;
    }
    if (al.alCaptureDevice) {
        yalcCaptureStop(al.alCaptureDevice);
        yalcCaptureCloseDevice(al.alCaptureDevice);
        al.alCaptureDevice = nullptr;
        Com_Printf("OpenAL capture device closed.\n");
    }
    al.enumeration_ext = al.enumeration_all_ext = al.capture_ext = qfalse;
    S_AL_ResetStreams();
    YAL_Shutdown();
}

// ===========================================================================
// capture, gain, information
// ===========================================================================

static void S_AL_StartCapture(void) {
    if (al.alCaptureDevice) yalcCaptureStart(al.alCaptureDevice);
}

static void S_AL_StopCapture(void) {
    if (al.alCaptureDevice) yalcCaptureStop(al.alCaptureDevice);
}

static int S_AL_AvailableCaptureSamples(void) {
    ALCint samples = 0;
    if (al.alCaptureDevice) yalcGetIntegerv(al.alCaptureDevice, ALC_CAPTURE_SAMPLES, 1, &samples);
    return samples;
}

static void S_AL_Capture(int samples, byte *data) {
    if (al.alCaptureDevice) yalcCaptureSamples(al.alCaptureDevice, data, samples);
}

static void S_AL_ClearSoundBuffer(void) {}
static void S_AL_SoundList(void) {}

static void S_AL_SoundInfo(void) {
    Com_Printf("OpenAL info:\n");
    Com_Printf("  Vendor:         %s\n", yalGetString(AL_VENDOR));
    Com_Printf("  Version:        %s\n", yalGetString(AL_VERSION));
    Com_Printf("  Renderer:       %s\n", yalGetString(AL_RENDERER));
    Com_Printf("  AL Extensions:  %s\n", yalGetString(AL_EXTENSIONS));
    Com_Printf("  ALC Extensions: %s\n", yalcGetString(al.alDevice, ALC_EXTENSIONS));
    if (al.enumeration_all_ext || al.enumeration_ext) {
        Com_Printf("  Device:         %s\n", S_AL_DeviceName(al.alDevice));
        Com_Printf("  Available Devices:\n%s", s_alAvailableDevices ? s_alAvailableDevices->string : "");
    }
    if (al.capture_ext) {
        Com_Printf("  Input Device:   %s\n", al.alCaptureDevice ? yalcGetString(al.alCaptureDevice, ALC_CAPTURE_DEVICE_SPECIFIER) : "");
        Com_Printf("  Available Input Devices:\n%s", s_alAvailableInputDevices ? s_alAvailableInputDevices->string : "");
    }
}

// ===========================================================================
// start
// ===========================================================================

// Forgets whatever an earlier start left: no buffers, sources, streams, music
// or devices, and no listener yet.
static void S_AL_ClearState(void) {
    memset(&al, 0, sizeof(al));
    for (int i = 0; i < MAX_RAW_STREAMS; i++) al.streamSourceHandles[i] = -1;
    for (int i = 0; i < MAX_GENTITIES; i++) al.entityList[i].srcIndex = -1;
    al.lastListenerNumber = -1;
    al.musicSourceHandle = -1;
}

qboolean S_AL_Init(soundBackend_t *si) {
    static char devicesList[DEVICE_LIST_CHARS];
    if (!si) return qfalse;

    S_AL_ClearState();

    s_alPrecache = Cvar_Get("s_alPrecache", "1", CVAR_ARCHIVE);
    s_alGain = Cvar_Get("s_alGain", "1.0", CVAR_ARCHIVE);
    s_alSources = Cvar_Get("s_alSources", "96", CVAR_ARCHIVE);
    s_alDopplerFactor = Cvar_Get("s_alDopplerFactor", "1.0", CVAR_ARCHIVE);
    s_alDopplerSpeed = Cvar_Get("s_alDopplerSpeed", "9000", CVAR_ARCHIVE);
    s_alMinDistance = Cvar_Get("s_alMinDistance", "120", CVAR_CHEAT);
    s_alMaxDistance = Cvar_Get("s_alMaxDistance", "1024", CVAR_CHEAT);
    s_alRolloff = Cvar_Get("s_alRolloff", "2", CVAR_CHEAT);
    s_alGraceDistance = Cvar_Get("s_alGraceDistance", "512", CVAR_CHEAT);
    s_alDriver = Cvar_Get("s_alDriver", DEFAULT_OPENAL_DRIVER, CVAR_ARCHIVE | CVAR_LATCH | CVAR_PROTECTED);
    s_alInputDevice = Cvar_Get("s_alInputDevice", "", CVAR_ARCHIVE | CVAR_LATCH);
    s_alDevice = Cvar_Get("s_alDevice", "", CVAR_ARCHIVE | CVAR_LATCH);

    // the library, once more under the system's own name when another fails
    if (!YAL_Init(s_alDriver->string)) {
        Com_Printf("Failed to load library: \"%s\".\n", s_alDriver->string);
        if (!Y_stricmp(s_alDriver->string, DEFAULT_OPENAL_DRIVER) || !YAL_Init(DEFAULT_OPENAL_DRIVER)) return qfalse;
    }

    const char *device = s_alDevice->string[0] ? s_alDevice->string : nullptr;
    const char *inputdevice = s_alInputDevice->string[0] ? s_alInputDevice->string : nullptr;
    al.enumeration_all_ext = yalcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") ? qtrue : qfalse;
    al.enumeration_ext = yalcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") ? qtrue : qfalse;
    if (al.enumeration_all_ext || al.enumeration_ext) {
        const char *list, *defaultDevice;
        if (al.enumeration_all_ext) {
            list = yalcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
            defaultDevice = yalcGetString(nullptr, ALC_DEFAULT_ALL_DEVICES_SPECIFIER);
        } else {
            list = yalcGetString(nullptr, ALC_DEVICE_SPECIFIER);
            defaultDevice = yalcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
            al.enumeration_ext = qtrue;
        }
        // a default hardware device is known to misbehave: take its software twin
        if (!device && defaultDevice && !strcmp(defaultDevice, "Generic Hardware")) device = "Generic Software";
        S_AL_JoinDeviceList(list, devicesList, sizeof(devicesList));
        s_alAvailableDevices = Cvar_Get("s_alAvailableDevices", devicesList, CVAR_ROM | CVAR_NORESTART);
    }

    al.alDevice = yalcOpenDevice(device);
    if (!al.alDevice && device) {
        Com_Printf("Failed to open OpenAL device '%s', trying default.\n", device);
        al.alDevice = yalcOpenDevice(nullptr);
    }
    if (!al.alDevice) {
        YAL_Shutdown();
        Com_Printf("Failed to open OpenAL device.\n");
        return qfalse;
    }
    al.alContext = yalcCreateContext(al.alDevice, nullptr);
    if (!al.alContext) {
        yalcCloseDevice(al.alDevice);
        al.alDevice = nullptr;
        YAL_Shutdown();
        Com_Printf("Failed to create OpenAL context.\n");
        return qfalse;
    }
    yalcMakeContextCurrent(al.alContext);

    if (!al.alBuffersInitialised) S_AL_BeginRegistration();

    int sources = s_alSources->integer;
    S_AL_SrcInit(sources < MIN_SRC ? MIN_SRC : sources > MAX_SRC ? MAX_SRC : sources);

    yalDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    yalDopplerFactor(s_alDopplerFactor->value);
    yalSpeedOfSound(s_alDopplerSpeed->value);

    S_AL_CaptureInit(inputdevice);

    si->Shutdown = S_AL_Shutdown;
    si->StartSound = S_AL_StartSound;
    si->StartLocalSound = S_AL_StartLocalSound;
    si->StartBackgroundTrack = S_AL_StartBackgroundTrack;
    si->StopBackgroundTrack = S_AL_StopBackgroundTrack;
    si->RawSamples = S_AL_RawSamples;
    si->StopAllSounds = S_AL_StopAllSounds;
    si->ClearLoopingSounds = S_AL_ClearLoopingSounds;
    si->AddLoopingSound = S_AL_AddLoopingSound;
    si->AddRealLoopingSound = S_AL_AddRealLoopingSound;
    si->StopLoopingSound = S_AL_StopLoopingSound;
    si->Respatialize = S_AL_Respatialize;
    si->UpdateEntityPosition = S_AL_UpdateEntityPosition;
    si->Update = S_AL_Update;
    si->DisableSounds = S_AL_StopAllSounds;
    si->BeginRegistration = S_AL_BeginRegistration;
    si->RegisterSound = S_AL_RegisterSound;
    si->ClearSoundBuffer = S_AL_ClearSoundBuffer;
    si->SoundInfo = S_AL_SoundInfo;
    si->SoundList = S_AL_SoundList;
    si->StartCapture = S_AL_StartCapture;
    si->AvailableCaptureSamples = S_AL_AvailableCaptureSamples;
    si->Capture = S_AL_Capture;
    si->StopCapture = S_AL_StopCapture;
    si->MasterGain = S_AL_MasterGain;
    return qtrue;
}
