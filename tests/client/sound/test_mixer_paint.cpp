// The software mixer's playing and painting under SDL's dummy driver, with
// the device's position and the update's clock given by the test: looping
// sounds (merging, doppler, clearing), raw streams (resampling, volumes,
// refusals), the paint buffer's scale and clipping, loops phased by mixer
// time, every device format, the test tone, the capture's sound, and the
// clock (mix-ahead, a still device, ring wraps, the restart, the capture's
// frame rate).
#include <cmath>
#include <functional>

#include "client/sound/mixer_fixture.h"

namespace {
// 16-bit PCM value v at full side volume as it stands in the paint buffer.
stereoSample_t Frame(int left, int right) { return stereoSample_t{left * 256, right * 256}; }
// What a 16-bit sample painted at side volume vol (0..255) with snd_vol 255
// becomes in a 16-bit ring.
int Painted(int sample, int vol) { return (int)(((int64_t)sample * vol * 255) >> 8) >> 8; }
}  // namespace

TEST_F(MixerTest, PaintedChannelsScaleToJustUnderFullScaleAndClip) {
    Start();
    Put("sound/full.wav", WAV_Make({}, Pcm16(std::vector<short>(3000, 32767))));
    sfxHandle_t h = Register("sound/full.wav");
    ASSERT_GT(h, 0);
    Listen();
    si.StartLocalSound(h, 1);
    mixer.channels[95].masterVolume = 255;
    mixer.channels[95].firstSample = 0;
    Listen();  // a local sound takes its master volume on both sides
    ASSERT_EQ(mixer.channels[95].leftVolume, 255);
    PaintAt(0, 100);
    EXPECT_EQ(RingLeft(0), 32511);  // 32767 * 255 * 255 >> 16
    EXPECT_EQ(RingRight(99), 32511);

    Age();
    si.StartLocalSound(h, 1);
    mixer.channels[94].masterVolume = 255;
    mixer.channels[94].firstSample = 0;
    Listen();
    PaintAt(0, 100);
    EXPECT_EQ(RingLeft(50), 32767);  // two of them clip
    EXPECT_EQ(RingRight(50), 32767);

    // A channel starting within the block paints from its first frame on.
    mixer.channels[94].sound = nullptr;
    mixer.channels[95].firstSample = 40;
    PaintAt(0, 100);
    EXPECT_EQ(RingLeft(39), 0);
    EXPECT_EQ(RingLeft(40), 32511);

    // Muted: channels are silent, raw streams (muted at their source) still
    // reach the ring.
    Cvar_Get("s_muted", "0", CVAR_ROM)->integer = 1;
    FillRaw(0, 100, [](int) { return Frame(1000, -1000); });
    PaintAt(0, 100);
    Cvar_Get("s_muted", "0", CVAR_ROM)->integer = 0;
    EXPECT_EQ(RingLeft(60), 1000);
    EXPECT_EQ(RingRight(60), -1000);
}

TEST_F(MixerTest, LoopsPlayInStepWithMixerTimeFromAnyBlockStart) {
    Start();
    PutRamp("sound/hum.wav", 1000, 22050, 1, 10);
    sfxHandle_t h = Register("sound/hum.wav");
    vec3_t at = {0, 0, 0}, still = {0, 0, 0};
    si.AddLoopingSound(1, at, still, h);
    Listen();
    ASSERT_EQ(mixer.numLoopChannels, 1);
    const int vol = mixer.loopChannels[0].leftVolume;
    ASSERT_EQ(vol, 63);  // straight ahead at the listener: half of 127 each side
    // A 4096-frame block over a 1000-frame loop, starting at several phases
    // of it (the block then holds 5 or 6 pieces of the loop).
    for (int phase : {0, 904, 905, 999, 500}) {
        int from = 7000 + phase;
        PaintAt(from, from + PAINTBUFFER_SIZE);
        int bad = 0;
        for (int t = from; t < from + PAINTBUFFER_SIZE; t++) bad += RingLeft(t) != Painted(t % 1000 * 10, vol);
        EXPECT_EQ(bad, 0) << "phase " << phase;
    }
}

TEST_F(MixerTest, LoopsOfOneSoundMergeUnlessTheLaterHasDoppler) {
    Start();
    PutRamp("sound/hum.wav", 1000);
    PutRamp("sound/fast.wav", 2000);
    sfxHandle_t h = Register("sound/hum.wav"), fast = Register("sound/fast.wav");
    Listen();
    vec3_t near = {50, 0, 0}, still = {0, 0, 0};
    si.AddLoopingSound(1, near, still, h);
    si.AddLoopingSound(2, near, still, h);
    Listen();
    ASSERT_EQ(mixer.numLoopChannels, 1);
    EXPECT_EQ(mixer.loopChannels[0].leftVolume, 126);  // 63 + 63
    EXPECT_EQ(mixer.loopChannels[0].rightVolume, 126);
    for (int e = 3; e <= 5; e++) si.AddLoopingSound(e, near, still, h);
    si.AddRealLoopingSound(10, near, still, h);  // a lasting loop: master 90
    Listen();
    ASSERT_EQ(mixer.numLoopChannels, 1);
    EXPECT_EQ(mixer.loopChannels[0].leftVolume, 255);  // capped

    // The ordinary clear ends the per-frame loops only.
    si.ClearLoopingSounds(qfalse);
    Listen();
    ASSERT_EQ(mixer.numLoopChannels, 1);
    EXPECT_EQ(mixer.loopChannels[0].leftVolume, 45);
    si.StopLoopingSound(10);
    Listen();
    EXPECT_EQ(mixer.numLoopChannels, 0);

    // Doppler: the squared distance to where the source heads over 100 times
    // the squared distance to the source. 40000 / 500 is 80, used as 50.
    vec3_t at = {1, 2, 0}, toward = {199, -2, 0};
    si.AddLoopingSound(1, at, still, h);
    si.AddLoopingSound(2, at, toward, h);
    Listen();
    EXPECT_TRUE(mixer.loopSounds[2].dopplerOn);
    EXPECT_EQ(mixer.loopSounds[2].dopplerRatio, 50.0f);
    ASSERT_EQ(mixer.numLoopChannels, 2);  // the later one with doppler stays apart
    EXPECT_TRUE(mixer.loopChannels[1].dopplerOn);
    // A ratio of at most 1 plays without doppler, the ratio kept.
    vec3_t far = {100, 0, 0}, away = {10, 0, 0};
    si.AddLoopingSound(3, far, away, h);
    EXPECT_FALSE(mixer.loopSounds[3].dopplerOn);
    EXPECT_NEAR(mixer.loopSounds[3].dopplerRatio, 12100.0f / 1000000.0f, 1e-6);
    // Without s_doppler nothing has doppler.
    Cvar_Set("s_doppler", "0");
    si.AddLoopingSound(2, at, toward, h);
    EXPECT_FALSE(mixer.loopSounds[2].dopplerOn);
    EXPECT_EQ(mixer.loopSounds[2].dopplerRatio, 1.0f);
    Cvar_Set("s_doppler", "1");

    // A ratio of 2 plays twice as fast, each frame the mean of two.
    si.ClearLoopingSounds(qtrue);
    vec3_t one = {1, 0, 0}, twice = {9, 10, 0};  // 200 / 100
    si.AddLoopingSound(4, one, twice, fast);
    Listen();
    ASSERT_EQ(mixer.numLoopChannels, 1);
    ASSERT_EQ(mixer.loopChannels[0].dopplerRatio, 2.0f);
    const int vol = mixer.loopChannels[0].leftVolume;
    PaintAt(0, 600);  // past the first chunk of 1024 samples
    int bad = 0;
    for (int i = 0; i < 600; i++) bad += RingLeft(i) != ((int)((4 * i + 1) * (float)(vol * 255) / 512.0f) >> 8);
    EXPECT_EQ(bad, 0);

    // Bad entities and handles.
    std::string out = TH_Printed([&] { si.AddLoopingSound(1, at, still, 99); si.AddRealLoopingSound(1, at, still, -1); });
    EXPECT_EQ(out, "^3S_AddLoopingSound: handle 99 out of range\n^3S_AddRealLoopingSound: handle -1 out of range\n");
    struct {
        std::function<void()> call;
        const char *error;
    } cases[] = {
        {[&] { si.AddLoopingSound(1024, at, still, h); }, "S_AddLoopingSound: bad entitynum 1024"},
        {[&] { si.AddRealLoopingSound(-1, at, still, h); }, "S_AddRealLoopingSound: bad entitynum -1"},
        {[&] { si.StopLoopingSound(4096); }, "S_StopLoopingSound: bad entitynum 4096"},
    };
    for (const auto &c : cases) {
        thError_t e = TH_Catch(c.call);
        EXPECT_TRUE(e.raised) << c.error;
        EXPECT_EQ(e.level, ERRLVL_DROP) << c.error;
        EXPECT_STREQ(e.text, c.error);
    }
}

TEST_F(MixerTest, RawSamplesAreResampledScaledAndRefusedOutOfRange) {
    Start(44100);
    Listen();
    std::vector<short> in(20);
    for (int i = 0; i < 20; i++) in[(size_t)i] = (short)(100 * (i + 1));
    const byte *data = (const byte *)in.data();

    // 22050 Hz on 44100: each input frame twice.
    si.RawSamples(1, 4, 22050, 2, 1, data, 1.0f, -1);
    ASSERT_EQ(mixer.rawEnd[1], 8);
    for (int t = 0; t < 8; t++) EXPECT_EQ(mixer.rawSamples[1][t].left, 100 * (t / 2 + 1) * 256) << t;
    // 48000 Hz: frames dropped (input 12 is skipped), no more than the input.
    si.RawSamples(2, 20, 48000, 2, 1, data, 1.0f, -1);
    ASSERT_EQ(mixer.rawEnd[2], 19);
    EXPECT_EQ(mixer.rawSamples[2][11].left, 1200 * 256);
    EXPECT_EQ(mixer.rawSamples[2][12].left, 1400 * 256);

    // Refused: streams outside 0..128, rates of 0 or less, other layouts.
    struct {
        int stream, rate, width, channels;
    } refused[] = {{-1, 22050, 2, 1}, {129, 22050, 2, 1}, {3, 0, 2, 1}, {3, -44100, 2, 1}, {3, 22050, 3, 1}, {3, 22050, 2, 3}};
    for (const auto &r : refused) {
        int before = r.stream >= 0 && r.stream < MAX_RAW_STREAMS ? mixer.rawEnd[r.stream] : 0;
        si.RawSamples(r.stream, 4, r.rate, r.width, r.channels, data, 1.0f, -1);
        if (r.stream >= 0 && r.stream < MAX_RAW_STREAMS) {
            EXPECT_EQ(mixer.rawEnd[r.stream], before) << r.rate << " " << r.width;
        }
    }

    // 8-bit stereo around 128, half volume, and a stream placed at an entity
    // on the listener's left.
    const byte u8[2] = {0, 255};
    si.RawSamples(4, 1, 44100, 1, 2, u8, 0.5f, -1);
    EXPECT_EQ(mixer.rawSamples[4][0].left, -128 * 256 * 128);
    EXPECT_EQ(mixer.rawSamples[4][0].right, 127 * 256 * 128);
    vec3_t left = {0, 80, 0};
    si.UpdateEntityPosition(7, left);
    si.RawSamples(65, 1, 44100, 2, 1, data, 1.0f, 7);
    EXPECT_EQ(mixer.rawSamples[65][0].left, 100 * 256);
    EXPECT_EQ(mixer.rawSamples[65][0].right, 0);

    // Muted: the write end still moves, the frames are silent.
    Cvar_Get("s_muted", "0", CVAR_ROM)->integer = 1;
    si.RawSamples(5, 4, 44100, 2, 1, data, 1.0f, -1);
    Cvar_Get("s_muted", "0", CVAR_ROM)->integer = 0;
    EXPECT_EQ(mixer.rawEnd[5], 4);
    EXPECT_EQ(mixer.rawSamples[5][3].left, 0);

    // A write end behind the play position moves up to it.
    mixer.soundTime = 500;
    si.RawSamples(5, 4, 44100, 2, 1, data, 1.0f, -1);
    EXPECT_EQ(mixer.rawEnd[5], 504);
    EXPECT_EQ(mixer.rawSamples[5][500].left, 100 * 256);
    mixer.soundTime = 0;

    // Disabled, nothing is queued.
    si.DisableSounds();
    si.RawSamples(6, 4, 44100, 2, 1, data, 1.0f, -1);
    EXPECT_EQ(mixer.rawEnd[6], 0);
}

TEST_F(MixerTest, TransferWritesEachDeviceFormat) {
    Start();
    StartCapture("30");
    const int kFrames = 64, kFrom = 60;  // the stretch wraps round the ring
    auto values = [](int t) { return t == kFrom ? Frame(32767, -32768) : Frame(1000, -2000); };
    struct {
        const char *name;
        int bits, channels;
        bool isfloat;
        std::vector<double> full, sound, silence;  // one frame each
    } cases[] = {
        {"16-bit stereo", 16, 2, false, {32767, -32768}, {1000, -2000}, {0, 0}},
        {"16-bit mono", 16, 1, false, {32767}, {1000}, {0}},
        {"16-bit 6 channels", 16, 6, false, {32767, -32768, 0, 0, 0, 0}, {1000, -2000, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"8-bit stereo", 8, 2, false, {255, 0}, {131, 120}, {128, 128}},
        {"float stereo", 32, 2, true, {1.0, -1.0}, {1000 / 32767.0, -2000 / 32767.0}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseRing(c.bits, c.channels, c.isfloat, kFrames);
        captured.clear();
        FillRaw(kFrom, 10, values);
        PaintAt(kFrom, kFrom + 16);  // ten frames of sound, six of silence
        auto sample = [&](int t, int ch) -> double {
            int i = t % kFrames * c.channels + ch;
            if (c.isfloat) return ((const float *)testRing.data())[i];
            if (c.bits == 16) return ((const short *)testRing.data())[i];
            return testRing[(size_t)i];
        };
        for (int ch = 0; ch < c.channels; ch++) {
            EXPECT_NEAR(sample(kFrom, ch), c.full[(size_t)ch], 1e-6) << ch;
            for (int t = kFrom + 1; t < kFrom + 10; t++) EXPECT_NEAR(sample(t, ch), c.sound[(size_t)ch], 1e-6) << t << " " << ch;
            for (int t = kFrom + 10; t < kFrom + 16; t++) EXPECT_NEAR(sample(t, ch), c.silence[(size_t)ch], 1e-6) << t << " " << ch;
        }
        EXPECT_EQ(sample(kFrom + 16, 0), c.isfloat ? sample(kFrom + 16, 0) : (c.bits == 16 ? (short)0xeeee : 0xee));  // untouched
        // only the 16-bit stereo layout goes to a capture
        EXPECT_EQ(captured.size(), c.bits == 16 && c.channels == 2 ? 16u * 4 : 0u);
    }
}

TEST_F(MixerTest, TestToneReplacesTheMix) {
    Start();
    FillRaw(0, 400, [](int) { return Frame(5000, 5000); });
    Cvar_Set("s_testsound", "1");
    PaintAt(100, 300);
    Cvar_Set("s_testsound", "0");
    int bad = 0;
    for (int t = 100; t < 300; t++) {
        int want = (int)(sin(t * 0.1) * 5120000) >> 8;
        bad += RingLeft(t) != want || RingRight(t) != want;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(RingLeft(116), (int)(sin(11.6) * 5120000) >> 8);
}

TEST_F(MixerTest, CaptureGetsEveryPaintedFrameOnceInOrderOnItsOwnClock) {
    Start();
    UseFakeClock();
    FillRaw(0, 16000, [](int t) { return Frame(t, -t); });
    StartCapture("30");
    for (int i = 1; i <= 12; i++) {
        UpdateAt(0, 1000 + 33 * i);  // the device's position does not count
        ASSERT_EQ(mixer.soundTime, 735 * i);
    }
    ASSERT_EQ(mixer.paintedTime, 735 * 12 + 4410);
    ASSERT_EQ(captured.size(), (size_t)mixer.paintedTime * 4);
    const short *pcm = (const short *)captured.data();
    int bad = 0;
    for (int t = 0; t < mixer.paintedTime; t++) bad += pcm[t * 2] != t || pcm[t * 2 + 1] != -t;
    EXPECT_EQ(bad, 0);

    // The frame's length in mixer frames, its fraction carried; a rate below
    // 1 counts as 1.
    struct {
        const char *fps;
        std::vector<int> steps;
    } cases[] = {{"40", {551, 551, 551, 552}}, {"0", {22050, 22050}}, {"-3", {22050}}, {"5000", {22, 22}}};
    for (const auto &c : cases) {
        Cvar_Set("cl_aviFrameRate", c.fps);
        clc.aviSoundFrameRemainder = 0;
        for (int step : c.steps) {
            int before = mixer.soundTime;
            UpdateAt(0, fakeMsec + 25);
            EXPECT_EQ(mixer.soundTime - before, step) << c.fps;
        }
    }
}

TEST_F(MixerTest, ClockMixesAheadByTheFrameRate) {
    Start();
    UseFakeClock();
    PutRamp("sound/a.wav", 100);
    sfxHandle_t a = Register("sound/a.wav");
    Listen();

    // 60 frames a second on a 22050 Hz device: s_mixPreStep plus ten times
    // the frame's frames, about 3675 ahead; the ring wraps every 5120 frames.
    ASSERT_EQ(dma.fullsamples, 5120);
    long sum = 0;
    for (int i = 0; i <= 60; i++) {
        int frames = i * 22050 / 60;
        UpdateAt(frames, 1000 + i * 1000 / 60);
        ASSERT_EQ(mixer.soundTime, frames) << i;
        int ahead = mixer.paintedTime - mixer.soundTime;
        if (i == 0) {
            EXPECT_EQ(ahead, 4410);  // the first update: the cap of s_mixahead
            continue;
        }
        EXPECT_TRUE(ahead == 3528 || ahead == 3748) << i << ": " << ahead;  // 16 or 17 ms
        sum += ahead;
    }
    EXPECT_NEAR(sum / 60.0, 3675, 10);
    int now = mixer.soundTime;
    UpdateAt(now + 2205, fakeMsec + 100);  // a long frame: the cap again
    EXPECT_EQ(mixer.paintedTime - mixer.soundTime, 4410);

    // A sound starts at the next update's first painted frame and is retired
    // once painted to its end.
    si.StartLocalSound(a, 1);
    mixChannel_t *ch = &mixer.channels[95];
    ASSERT_EQ(ch->sound, &s_knownSfx[a]);
    now = mixer.soundTime + 10;
    UpdateAt(now, fakeMsec + 16);
    EXPECT_EQ(ch->firstSample, now + 1102);
    UpdateAt(now + 50, fakeMsec + 16);
    EXPECT_EQ(ch->sound, &s_knownSfx[a]);
    UpdateAt(now + 200, fakeMsec + 16);
    EXPECT_EQ(ch->sound, nullptr);

    // The device has not moved: nothing is painted.
    SNDDMA_BeginPainting();
    memset(dma.buffer, 0x55, (size_t)dmasize);
    SNDDMA_Submit();
    UpdateAt(now + 200, fakeMsec + 16);
    EXPECT_EQ(mixer.paintedTime, mixer.soundTime + 1102);
    int changed = 0;
    for (int i = 0; i < dmasize; i++) changed += dma.buffer[i] != 0x55;
    EXPECT_EQ(changed, 0);

    // Past 2^30 painted frames the next wrap restarts the clock and stops
    // every sound and the music.
    Put("music/m.wav", WAV_Make({}, Pcm16(std::vector<short>(1000, 7))));
    TH_Printed([] { Cmd_ExecuteString("music music/m.wav"); });
    ASSERT_NE(mixer.backgroundStream, nullptr);
    mixer.clock.buffers = (1 << 30) / dma.fullsamples + 1;
    mixer.clock.oldsamplepos = 0;
    UpdateAt(100, fakeMsec + 16);
    ASSERT_GT(mixer.paintedTime, 1 << 30);
    Age();
    si.StartLocalSound(a, 1);
    UpdateAt(50, fakeMsec + 16);
    EXPECT_EQ(mixer.clock.buffers, 0);
    EXPECT_EQ(mixer.soundTime, 50);
    EXPECT_EQ(mixer.backgroundStream, nullptr);
    EXPECT_EQ(Playing(0, a), 0);
}
