// fuzz_sound_codecs.cpp -- the sound codecs: a whole-file load and a stream
// read to its end in pieces of 1001 bytes, through the codec the first input
// byte chooses (WAV, MP3, Ogg Vorbis, Ogg Opus).
//
// Input: one byte for the codec, then the file's bytes. The file system runs
// over a temporary install folder; each input is written there as one file.
#include "client/sound/sound_local.h"
#include "fuzz/fuzz.h"
#include "support/sound_writer.h"

static thTempDir_t fz_dir;
static soundCodec_t *fz_codecs[] = {&wav_codec, &mp3_codec, &ogg_codec, &opus_codec};

void FZ_Init(void) {
    FZ_StartFileSystem(&fz_dir);
    S_CodecInit();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    soundCodec_t *codec = fz_codecs[data[0] % 4];
    static char name[MAX_QPATH];
    Com_sprintf(name, sizeof(name), "sound/fuzz.%s", codec->extension);
    TH_WriteFile(fz_dir.path, va(BASEGAME "/%s", name), data + 1, size - 1);

    // bad files are reported by a null result or a short read, never an error
    FZ_NoError("load", [&] {
        soundFormat_t info;
        void *pcm = codec->load(name, &info);
        if (pcm) Hunk_FreeTempMemory(pcm);
    });
    FZ_NoError("stream", [&] {
        soundStream_t *stream = codec->open(name);
        if (!stream) return;
        static byte chunk[1001];
        for (int total = 0; total < (8 << 20);) {
            const int got = codec->read(stream, sizeof(chunk), chunk);
            if (got <= 0) break;
            if (got > (int)sizeof(chunk)) abort();
            total += got;
        }
        codec->close(stream);
    });
    Hunk_ClearTempMemory();
    return 0;
}

void FZ_WriteSeeds(void) {
    wavFormat_t stereo8;
    stereo8.channels = 2;
    stereo8.bits = 8;
    const std::string seeds[] = {
        std::string(1, '\0') + WAV_Make(wavFormat_t(), SND_Signal(600, 1, 22050)),
        std::string(1, '\0') + WAV_Make(stereo8, std::string(800, '\x80')),
        std::string(1, '\1') + SND_EncodeMp3(2, 44100, 3000),
        std::string(1, '\1') + SND_EncodeMp3(1, 22050, 2000),
        std::string(1, '\2') + SND_EncodeVorbis(2, 44100, 3000),
        std::string(1, '\2') + SND_EncodeVorbis(1, 22050, 2000),
        std::string(1, '\3') + SND_EncodeOpus(2, 48000, 4800),
        std::string(1, '\3') + SND_EncodeOpus(1, 16000, 1600),
    };
    int n = 0;
    for (const std::string &seed : seeds) FZ_Seed(va("sound_%d", n++), seed);
}
