// snd_openal.cpp -- the OpenAL back end, reached only through the loader's
// pointers (yal.cpp). Built so far: the start (library, device, context,
// sources, capture device), the table of registered sounds with their
// buffers and eviction, the shutdown, capture, the listener's gain and the
// information print. Sounds, loops, streams and music are registered or
// accepted and not played yet.
#include "client/client_local.h"
#include "client/sound/sound_local.h"
#include "client/sound/yal.h"

#define MAX_SRC 128               // sources at most
#define MAX_SFX 4096              // registered sounds at most
#define MIN_SRC 16                // sources at least
#define DEVICE_LIST_CHARS 16384   // the joined device names
#define DEFAULT_OPENAL_DRIVER "libopenal.so.1"
#define CAPTURE_RATE 48000
#define CAPTURE_RING_SAMPLES 11520

// One created OpenAL source; the pool is filled at the start and reused.
struct alSourceSlot_t {
    ALuint source;
    sfxHandle_t sfx;  // the sound it plays
    qboolean active;  // allocated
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
    int loopCnt;
    int loopActiveCnt;
    int masterLoopSrc;    // -1 for none
};

static alSoundBuffer_t knownSfx[MAX_SFX];
static int numSfx;
static const sfxHandle_t default_sfx = 0;
static qboolean alBuffersInitialised;

static alSourceSlot_t srcList[MAX_SRC];
static int srcCount;
static qboolean alSourcesInitialised;

static ALCdevice *alDevice;
static ALCcontext *alContext;
static ALCdevice *alCaptureDevice;
static qboolean enumeration_ext;
static qboolean enumeration_all_ext;
static qboolean capture_ext;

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

// ===========================================================================
// errors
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

// ===========================================================================
// operations that play nothing yet
// ===========================================================================

static void S_AL_StartSound(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfx) {}
static void S_AL_StartLocalSound(sfxHandle_t sfx, int entityChannel) {}
static void S_AL_StartBackgroundTrack(const char *intro, const char *loop) {}
static void S_AL_StopBackgroundTrack(void) {}
static void S_AL_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                            int entityNum) {}
static void S_AL_ClearLoopingSounds(qboolean killAll) {}
static void S_AL_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {}
static void S_AL_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {}
static void S_AL_StopLoopingSound(int entityNum) {}
static void S_AL_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater) {}
static void S_AL_UpdateEntityPosition(int entityNum, const vec3_t origin) {}
static void S_AL_Update(void) {}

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
    for (int i = 0; i < srcCount; i++) {
        if (srcList[i].active && srcList[i].sfx == sfx) return qtrue;
    }
    return qfalse;
}

// Frees the least recently used buffer; false when none can go. The default
// sound, whose buffer the fallbacks share, never goes.
static qboolean S_AL_BufferEvict(void) {
    int now = Com_Milliseconds();
    int oldest = -1, oldestTime = now;
    for (int i = 0; i < numSfx; i++) {
        const alSoundBuffer_t *sfx = &knownSfx[i];
        if (!sfx->filename[0] || !sfx->inMemory || sfx->isLocked || S_AL_BufferInUse(i)) continue;
        if (sfx->lastUsedTime < oldestTime) {
            oldestTime = sfx->lastUsedTime;
            oldest = i;
        }
    }
    if (oldest < 0) return qfalse;
    S_AL_DeleteBuffer(&knownSfx[oldest]);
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
    if (sfx == default_sfx) Com_Error(ERRLVL_FATAL, "Can't load default sound effect %s", knownSfx[sfx].filename);
    Com_Printf(S_COLOR_YELLOW "WARNING: Using default sound for %s\n", knownSfx[sfx].filename);
    knownSfx[sfx].isDefault = qtrue;
    knownSfx[sfx].buffer = knownSfx[default_sfx].buffer;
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
    alSoundBuffer_t *curSfx = &knownSfx[sfx];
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
    for (int i = 0; i < numSfx; i++) {
        if (!Y_stricmp(knownSfx[i].filename, filename)) return i;
    }
    int sfx = 0;
    while (sfx < MAX_SFX && knownSfx[sfx].filename[0]) sfx++;
    if (sfx == MAX_SFX) Com_Error(ERRLVL_FATAL, "S_AL_BufferFindFree: No free sound handles");
    if (sfx >= numSfx) numSfx = sfx + 1;
    memset(&knownSfx[sfx], 0, sizeof(knownSfx[sfx]));
    knownSfx[sfx].masterLoopSrc = -1;
    Y_strncpyz(knownSfx[sfx].filename, filename, sizeof(knownSfx[sfx].filename));
    return sfx;
}

static void S_AL_BeginRegistration(void) {
    if (numSfx || alBuffersInitialised) return;
    memset(knownSfx, 0, sizeof(knownSfx));
    numSfx = 1;
    knownSfx[default_sfx].masterLoopSrc = -1;
    Y_strncpyz(knownSfx[default_sfx].filename, "sound/null.wav", sizeof(knownSfx[default_sfx].filename));
    S_AL_BufferLoad(default_sfx, qtrue);
    knownSfx[default_sfx].lastUsedTime = Sys_Milliseconds();
    alBuffersInitialised = qtrue;
    knownSfx[default_sfx].isLocked = qtrue;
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
    if (!knownSfx[sfx].inMemory && !knownSfx[sfx].isDefault) S_AL_BufferLoad(sfx, s_alPrecache->integer ? qtrue : qfalse);
    if (!knownSfx[sfx].filename[0]) return 0;
    knownSfx[sfx].lastUsedTime = Com_Milliseconds();
    return knownSfx[sfx].isDefault ? 0 : sfx;
}

static void S_AL_BufferShutdown(void) {
    if (!alBuffersInitialised) return;
    knownSfx[default_sfx].isLocked = qfalse;
    for (int i = 0; i < numSfx; i++) {
        if (knownSfx[i].filename[0] && knownSfx[i].inMemory) S_AL_DeleteBuffer(&knownSfx[i]);
    }
    memset(knownSfx, 0, sizeof(knownSfx));
    numSfx = 0;
    alBuffersInitialised = qfalse;
}

// ===========================================================================
// sources
// ===========================================================================

// Creates sources one at a time until count exist or OpenAL refuses one.
static void S_AL_SrcInit(int count) {
    memset(srcList, 0, sizeof(srcList));
    srcCount = 0;
    S_AL_ClearError();
    while (srcCount < count) {
        yalGenSources(1, &srcList[srcCount].source);
        if (yalGetError() != AL_NO_ERROR) break;
        srcCount++;
    }
    Com_Printf("Allocated %d sources.\n", srcCount);
    alSourcesInitialised = qtrue;
}

static void S_AL_SrcShutdown(void) {
    if (!alSourcesInitialised) return;
    for (int i = 0; i < srcCount; i++) {
        yalSourceStop(srcList[i].source);
        yalDeleteSources(1, &srcList[i].source);
    }
    memset(srcList, 0, sizeof(srcList));
    srcCount = 0;
    alSourcesInitialised = qfalse;
}

static void S_AL_StopAllSounds(void) {
    for (int i = 0; i < srcCount; i++) {
        if (srcList[i].active) yalSourceStop(srcList[i].source);
    }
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
    return yalcGetString(device, enumeration_all_ext ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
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
    if (!yalcIsExtensionPresent(alDevice, "ALC_EXT_capture")) {
        Com_Printf("No ALC_EXT_capture support, can't record audio.\n");
        return;
    }
    capture_ext = qtrue;
    S_AL_JoinDeviceList(yalcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER), inputDevicesList, sizeof(inputDevicesList));
    s_alAvailableInputDevices = Cvar_Get("s_alAvailableInputDevices", inputDevicesList, CVAR_ROM | CVAR_NORESTART);
    const char *defaultDevice = yalcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
    Com_Printf("OpenAL default capture device is '%s'\n", defaultDevice ? defaultDevice : "none");
    alCaptureDevice = yalcCaptureOpenDevice(inputdevice, CAPTURE_RATE, AL_FORMAT_MONO16, CAPTURE_RING_SAMPLES);
    if (!alCaptureDevice && inputdevice) {
        Com_Printf("Failed to open OpenAL Input device '%s', trying default.\n", inputdevice);
        alCaptureDevice = yalcCaptureOpenDevice(nullptr, CAPTURE_RATE, AL_FORMAT_MONO16, CAPTURE_RING_SAMPLES);
    }
    Com_Printf("OpenAL capture device %s.\n", alCaptureDevice ? "opened" : "failed to open");
}

static void S_AL_Shutdown(void) {
    S_AL_SrcShutdown();
    S_AL_BufferShutdown();
    if (alContext) {
        yalcMakeContextCurrent(nullptr);
        yalcDestroyContext(alContext);
        alContext = nullptr;
    }
    if (alDevice) {
        yalcCloseDevice(alDevice);
        alDevice = nullptr;
    }
    if (alCaptureDevice) {
        yalcCaptureStop(alCaptureDevice);
        yalcCaptureCloseDevice(alCaptureDevice);
        alCaptureDevice = nullptr;
        Com_Printf("OpenAL capture device closed.\n");
    }
    enumeration_ext = enumeration_all_ext = capture_ext = qfalse;
    YAL_Shutdown();
}

// ===========================================================================
// capture, gain, information
// ===========================================================================

static void S_AL_StartCapture(void) {
    if (alCaptureDevice) yalcCaptureStart(alCaptureDevice);
}

static void S_AL_StopCapture(void) {
    if (alCaptureDevice) yalcCaptureStop(alCaptureDevice);
}

static int S_AL_AvailableCaptureSamples(void) {
    ALCint samples = 0;
    if (alCaptureDevice) yalcGetIntegerv(alCaptureDevice, ALC_CAPTURE_SAMPLES, 1, &samples);
    return samples;
}

static void S_AL_Capture(int samples, byte *data) {
    if (alCaptureDevice) yalcCaptureSamples(alCaptureDevice, data, samples);
}

static void S_AL_MasterGain(float gain) { yalListenerf(AL_GAIN, gain); }

static void S_AL_ClearSoundBuffer(void) {}
static void S_AL_SoundList(void) {}

static void S_AL_SoundInfo(void) {
    Com_Printf("OpenAL info:\n");
    Com_Printf("  Vendor:         %s\n", yalGetString(AL_VENDOR));
    Com_Printf("  Version:        %s\n", yalGetString(AL_VERSION));
    Com_Printf("  Renderer:       %s\n", yalGetString(AL_RENDERER));
    Com_Printf("  AL Extensions:  %s\n", yalGetString(AL_EXTENSIONS));
    Com_Printf("  ALC Extensions: %s\n", yalcGetString(alDevice, ALC_EXTENSIONS));
    if (enumeration_all_ext || enumeration_ext) {
        Com_Printf("  Device:         %s\n", S_AL_DeviceName(alDevice));
        Com_Printf("  Available Devices:\n%s", s_alAvailableDevices ? s_alAvailableDevices->string : "");
    }
    if (capture_ext) {
        Com_Printf("  Input Device:   %s\n", alCaptureDevice ? yalcGetString(alCaptureDevice, ALC_CAPTURE_DEVICE_SPECIFIER) : "");
        Com_Printf("  Available Input Devices:\n%s", s_alAvailableInputDevices ? s_alAvailableInputDevices->string : "");
    }
}

// ===========================================================================
// start
// ===========================================================================

qboolean S_AL_Init(soundBackend_t *si) {
    static char devicesList[DEVICE_LIST_CHARS];
    if (!si) return qfalse;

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
    enumeration_all_ext = yalcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") ? qtrue : qfalse;
    enumeration_ext = yalcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") ? qtrue : qfalse;
    if (enumeration_all_ext || enumeration_ext) {
        const char *list, *defaultDevice;
        if (enumeration_all_ext) {
            list = yalcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
            defaultDevice = yalcGetString(nullptr, ALC_DEFAULT_ALL_DEVICES_SPECIFIER);
        } else {
            list = yalcGetString(nullptr, ALC_DEVICE_SPECIFIER);
            defaultDevice = yalcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
            enumeration_ext = qtrue;
        }
        // a default hardware device is known to misbehave: take its software twin
        if (!device && defaultDevice && !strcmp(defaultDevice, "Generic Hardware")) device = "Generic Software";
        S_AL_JoinDeviceList(list, devicesList, sizeof(devicesList));
        s_alAvailableDevices = Cvar_Get("s_alAvailableDevices", devicesList, CVAR_ROM | CVAR_NORESTART);
    }

    alDevice = yalcOpenDevice(device);
    if (!alDevice && device) {
        Com_Printf("Failed to open OpenAL device '%s', trying default.\n", device);
        alDevice = yalcOpenDevice(nullptr);
    }
    if (!alDevice) {
        YAL_Shutdown();
        Com_Printf("Failed to open OpenAL device.\n");
        return qfalse;
    }
    alContext = yalcCreateContext(alDevice, nullptr);
    if (!alContext) {
        yalcCloseDevice(alDevice);
        alDevice = nullptr;
        YAL_Shutdown();
        Com_Printf("Failed to create OpenAL context.\n");
        return qfalse;
    }
    yalcMakeContextCurrent(alContext);

    if (!alBuffersInitialised) S_AL_BeginRegistration();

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
