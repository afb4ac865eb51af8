// fuzz_sound_files.cpp -- sound files as the software mixer takes them: a
// sound registered (loaded, resampled into the pool) and played, and the
// same file streamed as background music, with mixer updates on a clock the
// input paces (SDL's dummy audio device).
//
// Input: one byte (bits 0..1: the codec, WAV, MP3, Ogg Vorbis or Ogg Opus;
// bit 2: also as music; bits 3..7: updates, plus 1), one byte of
// milliseconds between updates (times 2, plus 1), then the file. Bad files
// give no sound or end the music; no error at all is expected.
//
// Music whose whole stream holds less than one sample frame makes the update
// reopen it for ever (being mended): such a file is not streamed.
#include "client/client_local.h"
#include "client/sound/sound_local.h"
#include "fuzz/fuzz.h"
#include "support/renderer_fixture.h"
#include "support/sound_writer.h"

#define FZ_NAMES 512  // file names used before the registry starts again

static thTempDir_t fz_dir;
static int fz_pos, fz_msec;
static int FZ_DmaPos(void) { return fz_pos; }
static int FZ_Msec(void) { return fz_msec; }

static const char *const fz_extensions[4] = {"wav", "mp3", "ogg", "opus"};

static void FZ_StartSound(void) {
    FZ_NoError("S_Init", [] {
        S_Init();
        S_BeginRegistration();
    });
    if (!mixer.started) {
        fprintf(stderr, "the mixer did not start\n");
        abort();
    }
}

void FZ_Init(void) {
    TH_UseDummySdl();
    FZ_StartFileSystem(&fz_dir, [](const char *root) {
        std::string silence = WAV_Make(wavFormat_t(), std::string(4, '\0'));
        TH_WriteFile(root, BASEGAME "/sound/null.wav", silence.data(), silence.size());
    });
    Cvar_Set("com_soundMegs", "4");
    Cvar_Set("s_sdlSpeed", "22050");
    Cvar_Set("s_useOpenAL", "0");
    Cvar_Set("s_volume", "1");
    Cvar_Set("s_musicvolume", "1");
    s_getDMAPos = FZ_DmaPos;
    s_mixMilliseconds = FZ_Msec;
    FZ_StartSound();
}

// Whether the stream of the file gives at least one whole sample frame.
static bool FZ_StreamHoldsAFrame(const char *name) {
    soundStream_t *stream = S_CodecOpenStream(name);
    if (!stream) return true;  // refused at the open: nothing to stream
    const int frameBytes = stream->info.width * stream->info.channels;
    static byte chunk[4096];
    int total = 0;
    for (int got; total < frameBytes && (got = S_CodecReadStream(stream, (int)sizeof(chunk), chunk)) > 0;) total += got;
    S_CodecCloseStream(stream);
    return total >= frameBytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 1024 * 1024) return 0;
    static int next;
    if (next == FZ_NAMES) {
        // every record taken: the registry starts again
        FZ_NoError("restart", [] { S_Shutdown(); });
        FZ_StartSound();
        next = 0;
    }
    const char *ext = fz_extensions[data[0] & 3];
    const bool music = data[0] & 4;
    const int updates = 1 + (data[0] >> 3);
    const int step = 1 + 2 * data[1];
    char effect[MAX_QPATH], track[MAX_QPATH];
    Com_sprintf(effect, sizeof(effect), "sound/fuzz%d.%s", next, ext);
    Com_sprintf(track, sizeof(track), "music/fuzz%d.%s", next, ext);
    next++;
    TH_WriteFile(fz_dir.path, va(BASEGAME "/%s", effect), data + 2, size - 2);
    if (music) TH_WriteFile(fz_dir.path, va(BASEGAME "/%s", track), data + 2, size - 2);

    FZ_NoError("play", [&] {
        vec3_t origin = {0, 0, 0};
        vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        S_Respatialize(0, origin, axis, 0);
        sfxHandle_t h = S_RegisterSound(effect, qfalse);
        S_StartLocalSound(h, 0);  // any channel
        vec3_t there = {200, 50, 0};
        S_StartSound(there, 1, 0, h);
        if (music && FZ_StreamHoldsAFrame(track)) S_StartBackgroundTrack(track, track);
        for (int i = 0; i < updates; i++) {
            fz_msec += step;
            fz_pos += step * 22;  // about 22 mono samples a millisecond
            S_Update();
        }
        S_StopBackgroundTrack();
        S_StopAllSounds();
    });
    return 0;
}

void FZ_WriteSeeds(void) {
    wavFormat_t stereo8;
    stereo8.channels = 2;
    stereo8.bits = 8;
    wavFormat_t fast;
    fast.rate = 44100;
    const std::string seeds[] = {
        std::string("\x0c\x08", 2) + WAV_Make(wavFormat_t(), SND_Signal(2000, 1, 22050)),
        std::string("\x14\x10", 2) + WAV_Make(stereo8, std::string(1600, '\x90')),
        std::string("\x0c\x08", 2) + WAV_Make(fast, SND_Signal(3000, 1, 44100)),
        std::string("\x0d\x08", 2) + SND_EncodeMp3(2, 44100, 3000),
        std::string("\x0e\x08", 2) + SND_EncodeVorbis(2, 44100, 3000),
        std::string("\x0f\x08", 2) + SND_EncodeOpus(1, 48000, 4800),
    };
    int n = 0;
    for (const std::string &seed : seeds) FZ_Seed(va("sound_%d", n++), seed);
}
