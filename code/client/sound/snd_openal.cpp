// snd_openal.cpp -- the OpenAL back end, reached only through the loader's
// pointers (yal.cpp). Built so far: the start (library, device, context,
// sources, capture device), the shutdown, capture, the listener's gain and
// the information print. Sounds, loops, streams and music are accepted and
// not played yet.
#include "client/client_local.h"
#include "client/sound/sound_local.h"
#include "client/sound/yal.h"

#define MAX_SRC 128               // sources at most
#define MIN_SRC 16                // sources at least
#define DEVICE_LIST_CHARS 16384   // the joined device names
#define DEFAULT_OPENAL_DRIVER "libopenal.so.1"
#define CAPTURE_RATE 48000
#define CAPTURE_RING_SAMPLES 11520

// One created OpenAL source; the pool is filled at the start and reused.
struct alSourceSlot_t {
    ALuint source;
    qboolean active;  // allocated
};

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
static void S_AL_BeginRegistration(void) {}
static sfxHandle_t S_AL_RegisterSound(const char *name, qboolean compressed) { return 0; }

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
