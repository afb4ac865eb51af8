// snd_main.cpp -- the sound front end: the one table of back-end operations,
// start-up with the choice between OpenAL and the software mixer, the sound
// settings and commands, the mute rule, and the S_ forwarders the client
// calls. Nothing outside the sound system calls a back end directly.
#include "client/client_public.h"
#include "client/sound/sound_local.h"

// Passes the client's sound calls through one table of function pointers, si. A forwarder whose
// slot is empty does nothing, or returns 0 where a value is due, so callers need not know whether
// sound is running. S_Init registers the settings and commands, has one back end fill the table
// and insists that a successful start leaves no slot empty; S_Shutdown empties it again. S_Update
// settles the mute state before it hands the frame to the back end.
static soundBackend_t si;  // filled by the running back end, else all empty

// S_Init starts the back ends through these two variables, so what they point to at that moment is
// what runs. Each start function receives the address of si to fill and returns whether it
// succeeded.
soundBackendStart_t s_openALStart = S_AL_Init;
soundBackendStart_t s_baseStart = S_Base_Init;

cvarRecord_t *s_volume;
cvarRecord_t *s_musicVolume;
cvarRecord_t *s_muted;
cvarRecord_t *s_doppler;
cvarRecord_t *s_backend;
static cvarRecord_t *s_muteWhenMinimized;
static cvarRecord_t *s_muteWhenUnfocused;
static cvarRecord_t *s_initsound;
// Stays null when s_initsound is 0 at the first S_Init, because that path returns before this one
// is registered.
static cvarRecord_t *s_useOpenAL;

// ===========================================================================
// forwarders
// ===========================================================================

void S_StartSound(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfx) {
    if (si.StartSound) si.StartSound(origin, entityNum, entityChannel, sfx);
}
void S_StartLocalSound(sfxHandle_t sfx, int entityChannel) {
    if (si.StartLocalSound) si.StartLocalSound(sfx, entityChannel);
}
void S_StartBackgroundTrack(const char *intro, const char *loop) {
    if (si.StartBackgroundTrack) si.StartBackgroundTrack(intro, loop);
}
void S_StopBackgroundTrack(void) {
    if (si.StopBackgroundTrack) si.StopBackgroundTrack();
}
void S_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume, int entityNum) {
    if (si.RawSamples) si.RawSamples(stream, samples, rate, width, channels, data, volume, entityNum);
}
void S_StopAllSounds(void) {
    if (si.StopAllSounds) si.StopAllSounds();
}
void S_ClearLoopingSounds(qboolean killAll) {
    if (si.ClearLoopingSounds) si.ClearLoopingSounds(killAll);
}
void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
    if (si.AddLoopingSound) si.AddLoopingSound(entityNum, origin, velocity, sfx);
}
void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
    if (si.AddRealLoopingSound) si.AddRealLoopingSound(entityNum, origin, velocity, sfx);
}
void S_StopLoopingSound(int entityNum) {
    if (si.StopLoopingSound) si.StopLoopingSound(entityNum);
}
void S_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater) {
    if (si.Respatialize) si.Respatialize(entityNum, origin, axis, inwater);
}
void S_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    if (si.UpdateEntityPosition) si.UpdateEntityPosition(entityNum, origin);
}
void S_DisableSounds(void) {
    if (si.DisableSounds) si.DisableSounds();
}
void S_BeginRegistration(void) {
    if (si.BeginRegistration) si.BeginRegistration();
}
sfxHandle_t S_RegisterSound(const char *name, qboolean compressed) {
    // 0 doubles as the "no sound" handle: S_Play_f skips it.
    return si.RegisterSound ? si.RegisterSound(name, compressed) : 0;
}
void S_ClearSoundBuffer(void) {
    if (si.ClearSoundBuffer) si.ClearSoundBuffer();
}
void S_SoundInfo(void) {
    if (si.SoundInfo) si.SoundInfo();
}
void S_SoundList(void) {
    if (si.SoundList) si.SoundList();
}
void S_StartCapture(void) {
    if (si.StartCapture) si.StartCapture();
}
int S_AvailableCaptureSamples(void) { return si.AvailableCaptureSamples ? si.AvailableCaptureSamples() : 0; }
void S_Capture(int samples, byte *data) {
    if (si.Capture) si.Capture(samples, data);
}
void S_StopCapture(void) {
    if (si.StopCapture) si.StopCapture();
}
void S_MasterGain(float gain) {
    if (si.MasterGain) si.MasterGain(gain);
}

// ===========================================================================
// the frame and the mute rule
// ===========================================================================

// Mutes while the window is minimised or unfocused and the matching setting
// asks for it. Only the integer changes: the variable is read-only and the
// back ends read nothing else.
static void S_UpdateMute(void) {
    // Each setting is paired with its own window state. With s_muteWhenUnfocused 1 and
    // s_muteWhenMinimized 0, a minimised window that still counts as focused is not muted.
    qboolean minimized = (qboolean)(s_muteWhenMinimized->integer && Cvar_VariableIntegerValue("com_minimized"));
    qboolean unfocused = (qboolean)(s_muteWhenUnfocused->integer && Cvar_VariableIntegerValue("com_unfocused"));
    // Acts only on a change, so modified is raised once per transition and not on every frame. The
    // mute lifts only when neither reason holds: a window that is restored but still unfocused
    // stays muted if both settings are on.
    if (!s_muted->integer && (minimized || unfocused)) {
        s_muted->integer = 1;
        s_muted->modified = qtrue;
    } else if (s_muted->integer && !minimized && !unfocused) {
        s_muted->integer = 0;
        s_muted->modified = qtrue;
    }
}

void S_Update(void) {
    // before the first S_Init the variables do not exist yet
    if (s_muted) S_UpdateMute();
    // Comes after the mute rule so that the back end sees a change of s_muted in the same frame.
    if (si.Update) si.Update();
}

// ===========================================================================
// commands
// ===========================================================================

static constexpr int PLAY_ENTITY_CHANNEL = 6;  // the entity channel of local sounds

// Argument 0 is the command itself, so the names start at 1. A name that fails to register yields
// 0 and is skipped, and the remaining ones still play.
static void S_Play_f(void) {
    if (!si.RegisterSound || !si.StartLocalSound) return;
    if (Cmd_Argc() < 2) {
        Com_Printf("Usage: play <sound filename> [sound filename] [sound filename] ...\n");
        return;
    }
    for (int i = 1; i < Cmd_Argc(); i++) {
        sfxHandle_t h = si.RegisterSound(Cmd_Argv(i), qfalse);
        if (h) si.StartLocalSound(h, PLAY_ENTITY_CHANNEL);
    }
}

static void S_Music_f(void) {
    if (!si.StartBackgroundTrack) return;
    // The count includes the command name: 2 means an intro alone, 3 an intro and a loop file.
    int c = Cmd_Argc();
    if (c == 2) {
        si.StartBackgroundTrack(Cmd_Argv(1), nullptr);  // the back end loops the intro
    } else if (c == 3) {
        si.StartBackgroundTrack(Cmd_Argv(1), Cmd_Argv(2));
    } else {
        Com_Printf("Usage: music <musicfile> [loopfile]\n");
    }
}

static void S_StopMusic_f(void) {
    if (si.StopBackgroundTrack) si.StopBackgroundTrack();
}

// S_Init and S_Shutdown both walk this table, so an entry added here is registered and removed
// without further changes. A handler must cope with an empty si, since the commands stay
// registered after a failed start.
static const struct {
    const char *name;
    xcommand_t fn;
} s_commands[] = {
    {"play", S_Play_f},           {"music", S_Music_f},         {"stopmusic", S_StopMusic_f},
    {"s_list", S_SoundList},      {"s_stop", S_StopAllSounds},  {"s_info", S_SoundInfo},
};

// ===========================================================================
// start and shut-down
// ===========================================================================

// Whether the back end filled every slot.
static qboolean S_ValidateInterface(const soundBackend_t *table) {
    // Views the table as a plain array of function pointers. This holds only while soundBackend_t
    // consists of exactly SOUND_BACKEND_SLOTS such pointers: change the count together with the
    // struct, or the copy misses slots or reads past the end.
    void (*slots[SOUND_BACKEND_SLOTS])(void);
    memcpy(slots, table, sizeof(slots));
    for (int i = 0; i < SOUND_BACKEND_SLOTS; i++)
        if (!slots[i]) return qfalse;
    return qtrue;
}

void S_Init(void) {
    Com_Printf("------ Initializing Sound ------\n");

    // Registered before the s_initsound test so that they exist even with sound disabled. S_Update
    // tests s_muted alone and then relies on both mute settings, so no return may come between
    // these lines.
    s_volume = Cvar_Get("s_volume", "0.8", CVAR_ARCHIVE);
    s_musicVolume = Cvar_Get("s_musicvolume", "0.25", CVAR_ARCHIVE);
    s_muted = Cvar_Get("s_muted", "0", CVAR_ROM);
    s_doppler = Cvar_Get("s_doppler", "1", CVAR_ARCHIVE);
    s_backend = Cvar_Get("s_backend", "", CVAR_ROM);
    s_muteWhenMinimized = Cvar_Get("s_muteWhenMinimized", "0", CVAR_ARCHIVE);
    s_muteWhenUnfocused = Cvar_Get("s_muteWhenUnfocused", "0", CVAR_ARCHIVE);
    s_initsound = Cvar_Get("s_initsound", "1", 0);

    if (!s_initsound->integer) {
        Com_Printf("Sound disabled.\n");
        Com_Printf("--------------------------------\n");
        return;
    }

    // Must precede the back end's start: loading a sound goes through the codecs.
    S_CodecInit();
    for (const auto &c : s_commands) Cmd_AddCommand(c.name, c.fn);

    s_useOpenAL = Cvar_Get("s_useOpenAL", "1", CVAR_ARCHIVE | CVAR_LATCH);
    qboolean started = qfalse;
    // OpenAL is tried first and the software mixer is the fallback. With s_useOpenAL 0, or when
    // the OpenAL start returns false, started is still qfalse below and the mixer gets its turn.
    if (s_useOpenAL->integer) {
        started = s_openALStart(&si);
        if (started) Cvar_Set("s_backend", "OpenAL");
    }
    if (!started) {
        // a half-filled table of a failed start must not be forwarded to
        memset(&si, 0, sizeof(si));
        started = s_baseStart(&si);
        if (started) Cvar_Set("s_backend", "base");
    }
    if (!started) {
        // Leaves every forwarder idle. The codecs and commands remain set up until S_Shutdown.
        memset(&si, 0, sizeof(si));
        Com_Printf("Sound initialization failed.\n");
        Com_Printf("--------------------------------\n");
        return;
    }

    // A back end without some operation has to supply an empty function, not a null slot.
    if (!S_ValidateInterface(&si)) Com_Error(ERRLVL_FATAL, "Sound interface invalid");

    // Needs no test of the slot, as the check above has passed.
    si.SoundInfo();
    Com_Printf("Sound initialization successful.\n");
    Com_Printf("--------------------------------\n");
}

void S_Shutdown(void) {
    // The back end stops while its slots and the codecs are still there. Clearing the table next
    // turns later S_ calls into no-ops, and the slot test lets this run when no back end ever
    // started.
    if (si.Shutdown) si.Shutdown();
    memset(&si, 0, sizeof(si));
    for (const auto &c : s_commands) Cmd_RemoveCommand(c.name);
    S_CodecShutdown();
}
