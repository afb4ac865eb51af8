// mixer_fixture.h -- the software mixer started through the sound front end
// under SDL's dummy driver, with the table the front end forwards to, sound
// files written below the base game folder, and the stand-ins that make
// painting a pure function of the input: the device's read position and an
// update's milliseconds come from the test, a capture's sound goes to a
// string, and the device's ring can be swapped for one of the test's own
// format while the device is held locked.
#pragma once

#include <string>
#include <vector>

#include "client/client_local.h"
#include "client/sound/sound_fixture.h"
#include "support/renderer_fixture.h"

class MixerTest : public SoundTest {
   protected:
    soundBackend_t si{};  // the table the front end filled

    // The test's clock: the device's read position (single-channel samples
    // into the ring) and the milliseconds an update reads.
    static inline int fakePos = 0;
    static inline int fakeMsec = 1000;
    static inline std::string captured;  // what a capture was handed
    static inline soundBackend_t *frontTable = nullptr;

    // The device's own ring while a test's ring stands in for it.
    dmaState_t savedDma{};
    int savedDmasize = 0;
    bool locked = false;
    std::vector<byte> testRing;

    void SetUp() override {
        TH_UseDummySdl();
        SoundTest::SetUp();
        fakePos = 0;
        fakeMsec = 1000;
        captured.clear();
    }
    void TearDown() override {
        RestoreRing();
        TH_Printed([] { S_Shutdown(); });
        if (si.Shutdown && mixer.started) TH_Printed([this] { si.Shutdown(); });
        UseRealClock();
        s_writeAVIAudio = CL_WriteAVIAudioFrame;
        memset(&afd, 0, sizeof(afd));
        memset(&clc, 0, sizeof(clc));
        SoundTest::TearDown();
    }

    static qboolean CaptureStart(soundBackend_t *table) {
        frontTable = table;
        return S_Base_Init(table);
    }

    // Starts the mixer through S_Init with a pool of megs megabytes on a
    // rate Hz device and opens registration; the test fails when it does not
    // start. Effects and music play at full volume.
    void Start(int rate = 22050, const char *megs = "8", bool withNullWav = true) {
        Cvar_Set("com_soundMegs", megs);
        Cvar_Set("s_sdlSpeed", std::to_string(rate).c_str());
        Cvar_Set("s_useOpenAL", "0");
        Cvar_Set("s_volume", "1");
        Cvar_Set("s_musicvolume", "1");
        StartFS();
        s_baseStart = CaptureStart;
        frontTable = nullptr;
        std::string out = TH_Printed([] { S_Init(); });
        s_baseStart = S_Base_Init;
        ASSERT_TRUE(mixer.started) << out;
        ASSERT_NE(frontTable, nullptr);
        si = *frontTable;
        ASSERT_EQ(dma.speed, rate);
        if (withNullWav) Put("sound/null.wav", WAV_Make({}, Pcm16({0, 0})));
        TH_Printed([this] { si.BeginRegistration(); });
    }

    static std::string Pcm16(const std::vector<short> &s) { return std::string((const char *)s.data(), s.size() * 2); }

    // A 16-bit file of frames samples numbered 0, 1, 2, ... (times scale, on
    // every channel).
    void PutRamp(const std::string &name, int frames, int rate = 22050, int channels = 1, int scale = 1) {
        std::vector<short> s((size_t)frames * channels);
        for (int i = 0; i < frames * channels; i++) s[(size_t)i] = (short)(i / channels * scale);
        wavFormat_t fmt;
        fmt.rate = (uint32_t)rate;
        fmt.channels = (uint16_t)channels;
        Put(name, WAV_Make(fmt, Pcm16(s)));
    }

    sfxHandle_t Register(const char *name, std::string *out = nullptr) {
        sfxHandle_t h = 0;
        std::string text = TH_Printed([&] { h = si.RegisterSound(name, qfalse); });
        if (out) *out = text;
        return h;
    }

    // The listener as entity 0 at the origin, facing +x with +y on its left.
    void Listen(int entity = 0) {
        vec3_t origin = {0, 0, 0};
        vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        si.Respatialize(entity, origin, axis, 0);
    }

    // Channels playing the sound on the entity.
    static int Playing(int entity, sfxHandle_t h) {
        int n = 0;
        for (const mixChannel_t &ch : mixer.channels) n += ch.sound == &s_knownSfx[h] && ch.entity == entity;
        return n;
    }

    // Makes every playing channel look taken ms milliseconds earlier (a
    // free channel's first bytes are its free-list link).
    static void Age(int ms = 100) {
        for (mixChannel_t &ch : mixer.channels)
            if (ch.sound) ch.allocatedAt -= ms;
    }

    // The stored samples of a record, in order.
    static std::vector<short> Stored(sfxHandle_t h) {
        const sfx_t *sfx = &s_knownSfx[h];
        std::vector<short> out;
        int total = sfx->length * sfx->channelCount;
        for (const sampleChunk_t *c = sfx->chunks; c && (int)out.size() < total; c = c->next) {
            for (int i = 0; i < SND_CHUNK_SIZE && (int)out.size() < total; i++) out.push_back(c->samples[i]);
        }
        EXPECT_EQ((int)out.size(), total) << sfx->name;
        return out;
    }

    // ---- the clock ---------------------------------------------------------

    static int FakePos(void) { return fakePos; }
    static int FakeMsec(void) { return fakeMsec; }
    static void UseFakeClock() {
        s_getDMAPos = FakePos;
        s_mixMilliseconds = FakeMsec;
    }
    static void UseRealClock() {
        s_getDMAPos = SNDDMA_GetDMAPos;
        s_mixMilliseconds = Com_Milliseconds;
    }
    // One update with the device at frame (mixer time modulo the ring) and
    // the clock at msec.
    void UpdateAt(int frame, int msec) {
        fakePos = frame % dma.fullsamples * dma.channels;
        fakeMsec = msec;
        si.Update();
    }

    // ---- the capture -------------------------------------------------------

    static void Capture(const byte *pcm, int size) { captured.append((const char *)pcm, (size_t)size); }
    // Marks the capture open at fps frames a second and collects its sound.
    static void StartCapture(const char *fps) {
        Cvar_Set("cl_aviFrameRate", fps);
        afd.fileOpen = qtrue;
        s_writeAVIAudio = Capture;
    }

    // ---- the ring ----------------------------------------------------------

    // A 16-bit stereo frame of the device's ring at mixer time t.
    static short RingLeft(int t) { return ((const short *)dma.buffer)[t % dma.fullsamples * 2]; }
    static short RingRight(int t) { return ((const short *)dma.buffer)[t % dma.fullsamples * 2 + 1]; }

    // Holds the device locked (its callback stays out) and puts a ring of
    // the given format and frames in place of its own, filled with fill.
    void UseRing(int samplebits, int channels, bool isfloat, int frames, byte fill = 0xee) {
        if (!locked) {
            SNDDMA_BeginPainting();
            locked = true;
            savedDma = dma;
            savedDmasize = dmasize;
        }
        testRing.assign((size_t)frames * channels * samplebits / 8, fill);
        dma.channels = channels;
        dma.samples = frames * channels;
        dma.fullsamples = frames;
        dma.samplebits = samplebits;
        dma.isfloat = isfloat ? 1 : 0;
        dma.buffer = testRing.data();
        dmasize = (int)testRing.size();
    }
    void RestoreRing() {
        if (!locked) return;
        dma = savedDma;
        dmasize = savedDmasize;
        locked = false;
        SNDDMA_Submit();
    }

    // Raw stream 0 holds frame values (16-bit sample times 256) for mixer
    // times [from, from + n), from the values' function.
    template <class F>
    static void FillRaw(int from, int n, F value) {
        for (int t = from; t < from + n; t++) {
            mixer.rawSamples[0][t & (MAX_RAW_SAMPLES - 1)] = value(t);
        }
        mixer.rawEnd[0] = from + n;
    }

    // Paints [from, to) with the device held locked.
    static void PaintAt(int from, int to) {
        mixer.paintedTime = from;
        SNDDMA_BeginPainting();
        S_PaintChannels(to);
        SNDDMA_Submit();
    }
};
