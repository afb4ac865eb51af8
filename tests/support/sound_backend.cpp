// sound_backend.cpp -- the test sound back end: one logging function per slot.
#include "support/sound_backend.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

// Stands in for a sound back end and records what the front end asks of it. TSB_Install clears the
// shared state and swaps the start pointers; when the front end calls the start, TSB_Start fills
// its table with the functions here, each of which appends a line to tsb_log. RawSamples calls are
// also kept with their data in tsb_raw, which TSB_RawStream gathers per stream. The state is
// global, so a test installs first and then adds sounds or capture samples, since installing drops
// both.
static std::string tsb_log;
static std::vector<std::string> tsb_sounds;
static int tsb_emptySlot = -1;
static std::vector<tsbRaw_t> tsb_raw;
static bool tsb_serving;               // capture from tsb_capture
static std::vector<int16_t> tsb_capture;

static void TSB_Printf(const char *fmt, ...) {
    // A line longer than 1023 characters is cut to fit, not rejected.
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    tsb_log += line;
    tsb_log += '\n';
}

// Track names may be null, and passing null to %s is undefined, so null gets a readable text of
// its own.
static const char *Str(const char *s) { return s ? s : "(null)"; }
// Returns a string by value so that one call can format several vectors. The temporaries behind
// c_str() live until the TSB_Printf statement ends.
static std::string Vec(const vec3_t v) {
    if (!v) return "(null)";
    char buf[96];
    snprintf(buf, sizeof(buf), "(%g %g %g)", v[0], v[1], v[2]);
    return buf;
}

static void TSB_Shutdown(void) { TSB_Printf("Shutdown"); }
static void TSB_StartSound(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfx) {
    TSB_Printf("StartSound(%s, %d, %d, %d)", Vec(origin).c_str(), entityNum, entityChannel, sfx);
}
static void TSB_StartLocalSound(sfxHandle_t sfx, int entityChannel) { TSB_Printf("StartLocalSound(%d, %d)", sfx, entityChannel); }
static void TSB_StartBackgroundTrack(const char *intro, const char *loop) {
    TSB_Printf("StartBackgroundTrack(%s, %s)", Str(intro), Str(loop));
}
static void TSB_StopBackgroundTrack(void) { TSB_Printf("StopBackgroundTrack"); }
static void TSB_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                           int entityNum) {
    // Only the first data byte goes into the log, or -1 when there is no data; the full bytes are
    // kept in tsb_raw.
    TSB_Printf("RawSamples(%d, %d, %d, %d, %d, %d, %g, %d)", stream, samples, rate, width, channels, data ? data[0] : -1, volume,
               entityNum);
    tsbRaw_t raw{stream, samples, rate, width, channels, volume, entityNum, {}};
    // The bytes are copied, so the record doesn't depend on the caller's buffer afterwards. With
    // null data or a size that isn't positive the call is still recorded, with empty data. The
    // size_t cast comes first so that the product isn't computed in int.
    if (data && samples > 0 && width > 0 && channels > 0) raw.data.assign((const char *)data, (size_t)samples * width * channels);
    tsb_raw.push_back(raw);
}
static void TSB_StopAllSounds(void) { TSB_Printf("StopAllSounds"); }
static void TSB_ClearLoopingSounds(qboolean killAll) { TSB_Printf("ClearLoopingSounds(%d)", killAll); }
static void TSB_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
    TSB_Printf("AddLoopingSound(%d, %s, %s, %d)", entityNum, Vec(origin).c_str(), Vec(velocity).c_str(), sfx);
}
static void TSB_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
    TSB_Printf("AddRealLoopingSound(%d, %s, %s, %d)", entityNum, Vec(origin).c_str(), Vec(velocity).c_str(), sfx);
}
static void TSB_StopLoopingSound(int entityNum) { TSB_Printf("StopLoopingSound(%d)", entityNum); }
static void TSB_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater) {
    // Of the three axis vectors only axis[1] is logged.
    TSB_Printf("Respatialize(%d, %s, %s, %d)", entityNum, Vec(origin).c_str(), Vec(axis[1]).c_str(), inwater);
}
static void TSB_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    TSB_Printf("UpdateEntityPosition(%d, %s)", entityNum, Vec(origin).c_str());
}
static void TSB_Update(void) { TSB_Printf("Update"); }
static void TSB_DisableSounds(void) { TSB_Printf("DisableSounds"); }
static void TSB_BeginRegistration(void) { TSB_Printf("BeginRegistration"); }
// Handles are list positions plus one, which leaves 0 for unknown names. A name added twice gives
// the handle of its first entry.
static sfxHandle_t TSB_RegisterSound(const char *name, qboolean compressed) {
    TSB_Printf("RegisterSound(%s, %d)", name, compressed);
    for (size_t i = 0; i < tsb_sounds.size(); i++)
        if (tsb_sounds[i] == name) return (sfxHandle_t)(i + 1);
    return 0;
}
static void TSB_ClearSoundBuffer(void) { TSB_Printf("ClearSoundBuffer"); }
static void TSB_SoundInfo(void) { TSB_Printf("SoundInfo"); }
static void TSB_SoundList(void) { TSB_Printf("SoundList"); }
static void TSB_StartCapture(void) { TSB_Printf("StartCapture"); }
static int TSB_AvailableCaptureSamples(void) {
    TSB_Printf("AvailableCaptureSamples");
    // Once TSB_ServeCapture has been called the real remainder counts, even when it is 0; the
    // fixed 42 is for tests that supply no samples.
    return tsb_serving ? (int)tsb_capture.size() : 42;
}
static void TSB_Capture(int samples, byte *data) {
    TSB_Printf("Capture(%d)", samples);
    if (!tsb_serving) {
        // Samples are 16-bit, hence two bytes for each one asked for.
        memset(data, 0x5a, (size_t)samples * 2);
        return;
    }
    // A request beyond what is left gets the remainder followed by silence: asking for 5 with 3
    // left copies 6 bytes and zeroes 4. The copied samples are then erased, so the next call
    // continues after them.
    size_t n = std::min((size_t)samples, tsb_capture.size());
    memcpy(data, tsb_capture.data(), n * 2);
    memset(data + n * 2, 0, ((size_t)samples - n) * 2);
    tsb_capture.erase(tsb_capture.begin(), tsb_capture.begin() + (long)n);
}
static void TSB_StopCapture(void) { TSB_Printf("StopCapture"); }
static void TSB_MasterGain(float gain) { TSB_Printf("MasterGain(%g)", gain); }

// The initialiser is positional, so the functions must stand in the order of soundBackend_t's
// members. It succeeds even when a slot is emptied, which leaves noticing the gap to the front
// end.
static qboolean TSB_Start(soundBackend_t *si) {
    TSB_Printf("Start");
    *si = soundBackend_t{TSB_Shutdown,
                         TSB_StartSound,
                         TSB_StartLocalSound,
                         TSB_StartBackgroundTrack,
                         TSB_StopBackgroundTrack,
                         TSB_RawSamples,
                         TSB_StopAllSounds,
                         TSB_ClearLoopingSounds,
                         TSB_AddLoopingSound,
                         TSB_AddRealLoopingSound,
                         TSB_StopLoopingSound,
                         TSB_Respatialize,
                         TSB_UpdateEntityPosition,
                         TSB_Update,
                         TSB_DisableSounds,
                         TSB_BeginRegistration,
                         TSB_RegisterSound,
                         TSB_ClearSoundBuffer,
                         TSB_SoundInfo,
                         TSB_SoundList,
                         TSB_StartCapture,
                         TSB_AvailableCaptureSamples,
                         TSB_Capture,
                         TSB_StopCapture,
                         TSB_MasterGain};
    // The table is treated as an array of function pointers, so slot 2 starts two pointer sizes
    // in. This has to follow the fill above, which would otherwise set the slot again. The default
    // -1 empties nothing.
    if (tsb_emptySlot >= 0 && tsb_emptySlot < SOUND_BACKEND_SLOTS)
        memset((char *)si + tsb_emptySlot * sizeof(void (*)(void)), 0, sizeof(void (*)(void)));
    return qtrue;
}

// Only the start pointers change here; nothing is called, so the install has to come before the
// front end starts its sound.
void TSB_Install(int emptySlot, bool asOpenAL) {
    tsb_emptySlot = emptySlot;
    tsb_log.clear();
    tsb_sounds.clear();
    tsb_raw.clear();
    tsb_serving = false;
    tsb_capture.clear();
    s_baseStart = TSB_Start;
    // The real OpenAL start is set explicitly, so an earlier install with asOpenAL doesn't carry
    // over.
    s_openALStart = asOpenAL ? TSB_Start : S_AL_Init;
}

// The log and raw calls stay readable after this; the next install clears them.
void TSB_Uninstall(void) {
    s_baseStart = S_Base_Init;
    s_openALStart = S_AL_Init;
}

void TSB_AddSound(const char *name) { tsb_sounds.push_back(name); }
std::string TSB_Log(void) { return tsb_log; }
// Known sounds and capture samples are kept, so handles stay valid across a clear.
void TSB_ClearLog(void) {
    tsb_log.clear();
    tsb_raw.clear();
}
std::vector<tsbRaw_t> TSB_RawCalls(void) { return tsb_raw; }
void TSB_ServeCapture(const std::vector<int16_t> &samples) {
    // Replaces any samples still unread from an earlier call instead of adding to them.
    tsb_serving = true;
    tsb_capture = samples;
}
// Joins the calls in the order they came. Rate, volume and entity number are overwritten each
// time, so they end as the last call's; a stream without calls keeps the defaults.
tsbRawStream_t TSB_RawStream(int stream) {
    tsbRawStream_t r;
    for (const tsbRaw_t &c : tsb_raw) {
        if (c.stream != stream) continue;
        r.calls++;
        r.rate = c.rate;
        r.volume = c.volume;
        r.entityNum = c.entityNum;
        // Data of another width still counts as a call but adds no samples. The step by c.channels
        // picks the first channel: six stereo values give indices 0, 2 and 4. An incomplete last
        // frame is dropped by the division.
        if (c.width == 2 && c.channels > 0)
            for (int k = 0; k < (int)(c.data.size() / 2) / c.channels; k++) r.samples.push_back(((const int16_t *)c.data.data())[k * c.channels]);
    }
    return r;
}
