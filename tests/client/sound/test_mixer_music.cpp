// The software mixer's music: the "music" and "stopmusic" commands stream a
// file into raw stream 0 ahead of the play position, restart it (or the
// loop file) at its end, follow s_musicvolume, resample it, and refuse
// files they cannot play; WAV, Ogg Vorbis and MP3 music. And the client
// program playing a WAV with "play" on SDL's disk driver.
#include <signal.h>

#include <algorithm>

#include "client/client_fixture.h"
#include "client/sound/mixer_fixture.h"
#include "support/process.h"

namespace {
// A stream of 16-bit mono sound at rate 0, for any file with its extension.
soundStream_t *ZeroRateOpen(const char *name);
int ZeroRateRead(soundStream_t *stream, int bytes, void *buffer) {
    memset(buffer, 0, (size_t)bytes);
    return bytes;
}
void ZeroRateClose(soundStream_t *stream) { S_CodecUtilClose(&stream); }
soundCodec_t zeroRateCodec = {"zr", nullptr, ZeroRateOpen, ZeroRateRead, ZeroRateClose, nullptr};
soundStream_t *ZeroRateOpen(const char *name) {
    soundStream_t *s = S_CodecUtilOpen(name, &zeroRateCodec);
    if (s) s->info = {0, 2, 1, 1000, 2000, 0};
    return s;
}
}  // namespace

class MixerMusicTest : public MixerTest {
   protected:
    void SetUp() override {
        MixerTest::SetUp();
        Start();
        UseFakeClock();
    }
    // Raw stream 0's left sides for mixer times [0, n).
    static std::vector<int> RawLeft(int n) {
        std::vector<int> out((size_t)n);
        for (int t = 0; t < n; t++) out[(size_t)t] = mixer.rawSamples[0][t & (MAX_RAW_SAMPLES - 1)].left;
        return out;
    }
    // Mixer times in [0, n) whose left side is not want(t).
    template <class F>
    static int Mismatches(int n, F want) {
        int bad = 0;
        for (int t = 0; t < n; t++) bad += mixer.rawSamples[0][t].left != want(t);
        return bad;
    }
};

TEST_F(MixerMusicTest, MusicFillsRawStreamZeroAheadAndRestartsItsFile) {
    PutRamp("music/loop.wav", 1000, 22050, 2, 3);
    EXPECT_EQ(TH_Run("music music/loop.wav"), "");
    UpdateAt(0, 1000);
    EXPECT_EQ(mixer.rawEnd[0], MAX_RAW_SAMPLES);  // 16384 frames ahead of the play position
    EXPECT_EQ(Mismatches(MAX_RAW_SAMPLES, [](int t) { return t % 1000 * 3 * 256; }), 0);
    EXPECT_NE(TH_Printed([this] { si.SoundInfo(); }).find("Background file: music/loop.wav\n"), std::string::npos);

    // An intro plays once before its loop file.
    PutRamp("music/intro.wav", 500, 22050, 1, 5);
    EXPECT_EQ(TH_Run("stopmusic"), "");
    EXPECT_EQ(mixer.backgroundStream, nullptr);
    EXPECT_EQ(mixer.rawEnd[0], 0);
    TH_Run("music music/intro.wav music/loop.wav");
    UpdateAt(0, 1016);
    EXPECT_EQ(Mismatches(MAX_RAW_SAMPLES, [](int t) { return t < 500 ? t * 5 * 256 : (t - 500) % 1000 * 3 * 256; }), 0);

    // Later updates keep it 16384 frames ahead, from where the stream stood
    // (the music is read before the clock moves).
    UpdateAt(3000, 1032);
    UpdateAt(3000, 1048);
    EXPECT_EQ(mixer.rawEnd[0], 3000 + MAX_RAW_SAMPLES);
    EXPECT_EQ(mixer.rawSamples[0][(MAX_RAW_SAMPLES + 10) & (MAX_RAW_SAMPLES - 1)].left, (MAX_RAW_SAMPLES + 10 - 500) % 1000 * 3 * 256);
    EXPECT_EQ(TH_Run("music"), "Usage: music <musicfile> [loopfile]\n");
}

TEST_F(MixerMusicTest, MusicVolumeZeroDecodesNothingAndRaisingItResumes) {
    PutRamp("music/loop.wav", 1000, 22050, 1, 3);
    Cvar_Set("s_musicvolume", "0");
    TH_Run("music music/loop.wav");
    UpdateAt(0, 1000);
    ASSERT_NE(mixer.backgroundStream, nullptr);
    EXPECT_EQ(mixer.backgroundStream->pos, 0);
    EXPECT_EQ(mixer.rawEnd[0], 0);
    Cvar_Set("s_musicvolume", "0.5");
    UpdateAt(0, 1016);
    EXPECT_EQ(mixer.rawEnd[0], MAX_RAW_SAMPLES);
    EXPECT_EQ(mixer.rawSamples[0][50].left, 50 * 3 * 128);  // from the file's start, at 256 times 0.5
}

TEST_F(MixerMusicTest, FasterMusicIsReadAtItsRateAndResampled) {
    PutRamp("music/fast.wav", 4000, 44100);
    TH_Run("music music/fast.wav");
    UpdateAt(0, 1000);
    EXPECT_EQ(mixer.rawEnd[0], MAX_RAW_SAMPLES);
    EXPECT_EQ(Mismatches(MAX_RAW_SAMPLES, [](int t) { return t % 2000 * 2 * 256; }), 0);  // every second frame
}

TEST_F(MixerMusicTest, MusicThatCannotPlayIsRefused) {
    EXPECT_EQ(TH_Run("music music/none.wav"), "^3WARNING: couldn't open music file music/none.wav\n");
    EXPECT_EQ(mixer.backgroundStream, nullptr);
    // A missing intro means no music, even with its loop file there.
    PutRamp("music/loop.wav", 1000);
    TH_Run("music music/none.wav music/loop.wav");
    EXPECT_EQ(mixer.backgroundStream, nullptr);

    // A loop file without sound ends the music rather than being reopened
    // for ever.
    Put("music/empty.wav", WAV_Make({}, ""));
    TH_Run("music music/loop.wav music/empty.wav");
    std::string out = TH_Printed([this] { UpdateAt(0, 1000); });
    EXPECT_EQ(out, "^3WARNING: music file music/empty.wav holds no sound\n");
    EXPECT_EQ(mixer.backgroundStream, nullptr);
    EXPECT_EQ(mixer.rawEnd[0], 0);

    // Music whose data holds half of its one 16-bit frame (the review's input
    // after its first byte, which chose the harness's path): a read without a
    // whole frame is the file's end, so the file is not reopened for ever.
    static const char shortFrame[] =
        "\xff\x06\x03\xe3\x06\xa5\x0a\x3d\x0e\x9b\x11\xb2\x66\x6d\x74\x20\x10\x00\x00\x00\x01\x00"
        "\x01\x00\x22\x56\x00\x00\x44\xac\x00\x00\x02\x00\x10\x00\x64\x61\x74\x61\x01\x00\xf5\x76\xf9";
    Put("music/short.wav", std::string(shortFrame, sizeof(shortFrame) - 1));
    for (const char *command : {"music music/short.wav", "music music/loop.wav music/short.wav"}) {
        SCOPED_TRACE(command);
        out = TH_Run(command);
        ASSERT_NE(mixer.backgroundStream, nullptr) << out;
        out = TH_Printed([this] { UpdateAt(0, 1000); });
        EXPECT_EQ(out, "^3WARNING: music file music/short.wav holds no sound\n");
        EXPECT_EQ(mixer.backgroundStream, nullptr);
    }

    // A stream at a rate of 0 is refused at its start.
    S_CodecRegister(&zeroRateCodec);
    Put("music/zero.zr", "x");
    out = TH_Run("music music/zero.zr");
    EXPECT_NE(out.find("music/zero.zr is not mono or stereo 8 or 16-bit sound at a positive rate"), std::string::npos) << out;
    EXPECT_EQ(mixer.backgroundStream, nullptr);
    UpdateAt(10, 1016);
    EXPECT_EQ(mixer.rawEnd[0], 0);
}

// Ogg Vorbis and MP3 music stream through raw stream 0 and start again at
// their end; the queued frames are the codec's own decode of the file (MP3's
// dither differs in the lowest bits from one decode to the next).
TEST_F(MixerMusicTest, OggVorbisAndMp3MusicStreamAndRestart) {
    struct {
        const char *name;
        std::string file;
        int tolerance;
    } cases[] = {
        {"music/tune.ogg", SND_EncodeVorbis(2, 22050, 4000), 0},
        {"music/tune.mp3", SND_EncodeMp3(2, 22050, 4000), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        Put(c.name, c.file);
        std::string pcm;
        soundFormat_t info{};
        ASSERT_TRUE(Stream(c.name, 4096, &pcm, &info));
        ASSERT_EQ(info.channels, 2);
        ASSERT_EQ(info.rate, 22050);
        const short *ref = (const short *)pcm.data();
        const int frames = (int)(pcm.size() / 4);
        ASSERT_GE(frames, 4000);
        ASSERT_LT(frames * 2, MAX_RAW_SAMPLES);  // starts again at least twice

        TH_Run("stopmusic");
        TH_Run((std::string("music ") + c.name).c_str());
        ASSERT_NE(mixer.backgroundStream, nullptr);
        UpdateAt(0, fakeMsec + 16);
        ASSERT_EQ(mixer.rawEnd[0], MAX_RAW_SAMPLES);
        int bad = 0, loud = 0;
        for (int t = 0; t < MAX_RAW_SAMPLES; t++) {
            const stereoSample_t &s = mixer.rawSamples[0][t];
            int i = t % frames;
            bad += std::abs(s.left - ref[i * 2] * 256) > c.tolerance * 256 || std::abs(s.right - ref[i * 2 + 1] * 256) > c.tolerance * 256;
            loud += std::abs(s.left) > 1000 * 256;
        }
        EXPECT_EQ(bad, 0);
        EXPECT_GT(loud, MAX_RAW_SAMPLES / 4);  // the signal, not silence
    }
}

// The client program mixes a sound that "play" starts into SDL's disk
// driver's file: the tone's frames appear there, scaled by the local sound's
// volume.
TEST(MixerProgramTest, ClientPlaysAWavIntoTheDiskDriversFile) {
    thTempDir_t base{}, home{};
    TH_MakeTempDir(&base);
    TH_MakeTempDir(&home);
    TH_UseDummySdl();
    ASSERT_TRUE(TH_InstallClient(base.path));
    const int kFrames = 22050;
    std::vector<short> tone(kFrames);
    for (int i = 0; i < kFrames; i++) tone[(size_t)i] = (short)(i * 73 % 20000 - 10000);
    std::string wav = WAV_Make({}, std::string((const char *)tone.data(), tone.size() * 2));
    TH_WriteFile(base.path, BASEGAME "/sound/tone.wav", wav.data(), wav.size());
    // handle 0, the default sound every game's data holds
    std::string null = WAV_Make({}, std::string(4, '\0'));
    TH_WriteFile(base.path, BASEGAME "/sound/null.wav", null.data(), null.size());
    TH_WriteFile(base.path, BASEGAME "/default.cfg", "// defaults\n", 12);
    std::string outFile = std::string(home.path) + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", outFile.c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (std::string(home.path) + "/missing-in.raw").c_str(), 1);

    // A disconnected client whose menu has not taken the keys opens the main
    // menu and stops all sounds every frame (the test menu module never takes
    // them), so the client waits on a local server that does not answer.
    thProcess_t p;
    ASSERT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv"),
                         TH_OfflineArgs(base.path, home.path,
                                        {"+set", "s_useOpenAL", "0", "+set", "s_volume", "1", "+set", "s_sdlSpeed", "22050",
                                         "+connect", "localhost", "+play", "sound/tone.wav"})));
    TH_UseDummySdl();

    // 256 frames from the middle of the tone, as the local sound's volume of
    // 127 at s_volume 1 paints them, on both sides.
    const int kFrom = 5000, kRun = 256;
    std::vector<short> want(kRun);
    for (int i = 0; i < kRun; i++) want[(size_t)i] = (short)((int)(((int64_t)tone[(size_t)(kFrom + i)] * 127 * 255) >> 8) >> 8);
    auto found = [&] {
        std::string disk = TH_ReadFile(outFile);
        const short *s = (const short *)disk.data();
        size_t n = disk.size() / 4;
        for (size_t f = 0; f + kRun <= n; f++) {
            if (s[f * 2] != want[0]) continue;
            bool all = true;
            for (int i = 0; i < kRun && all; i++) all = s[(f + i) * 2] == want[(size_t)i] && s[(f + i) * 2 + 1] == want[(size_t)i];
            if (all) return true;
        }
        return false;
    };
    bool heard = TH_WaitUntil(found, 30000);
    TH_Signal(&p, SIGTERM);
    EXPECT_TRUE(TH_Wait(&p, 20000));
    std::string all = p.out + p.err;
    EXPECT_TRUE(heard) << all;
    EXPECT_TRUE(TH_InOrder(all, {"SDL audio driver is \"disk\".\n", "Sound initialization successful.\n"})) << all;
    TH_RemoveTempDir(&base);
    TH_RemoveTempDir(&home);
}
