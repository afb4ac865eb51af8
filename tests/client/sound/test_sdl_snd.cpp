// The software mixer's SDL device: the format it asks for and the ring it
// sizes (SDL's dummy driver), the callback and the master gain driven
// directly on a ring of the test's own, capture through the disk driver's
// input file, and the client program starting and stopping sound on the
// disk driver.
#include <sys/stat.h>

#include <vector>

#include "client/client_fixture.h"
#include "client/sound/sound_local.h"
#include "support/process.h"

// The tests reach the SDL sound device at two levels that share the globals dma, dmasize, dmapos,
// snd_inited and sdlMasterGain. SoundDeviceTest sets cvars and SDL environment variables, runs
// SNDDMA_Init and compares those globals and the printed text with what was asked for.
// SoundCallbackTest opens no device: it points dma at a vector of known bytes and calls
// SNDDMA_AudioCallback itself, so each output byte can be predicted. Settings have to be in place
// before Init, and each case has to shut down before the next, because Init on a running device
// changes nothing.
class SoundDeviceTest : public ::testing::Test {
   protected:
    thTempDir_t dir{};
    void SetUp() override {
        TH_UseDummySdl();
        TH_StartCore();
        TH_MakeTempDir(&dir);
    }
    // A failed ASSERT can leave the device running, so it is closed here, while the core is still
    // up. The dummy driver is chosen again at the end because some tests switch the environment to
    // the disk driver.
    void TearDown() override {
        if (snd_inited) TH_Printed([] { SNDDMA_Shutdown(); });
        TH_StopCore();
        TH_RemoveTempDir(&dir);
        TH_UseDummySdl();
    }
    // The result comes back through a captured variable because TH_Printed returns the printed
    // text, which also serves as the message when the result is not the expected one.
    static std::string Init(bool expectOk = true) {
        qboolean ok = qfalse;
        std::string out = TH_Printed([&] { ok = SNDDMA_Init(); });
        EXPECT_EQ(ok != 0, expectOk) << out;
        return out;
    }
    std::string Path(const char *name) const { return std::string(dir.path) + "/" + name; }
};

TEST_F(SoundDeviceTest, AsksForTheFormatTheSettingsName) {
    // A speed of "0" gives 22050 Hz. With devSamps "0" the device buffer grows with the rate, from
    // 256 frames at 11025 Hz to 2048 at 48000 Hz; any other devSamps, such as 333, is used as it
    // is, with no rounding to a power of two.
    struct {
        const char *bits, *speed, *devSamps;
        int samplebits, rate, frames;
        const char *format;
    } cases[] = {
        {"16", "0", "0", 16, 22050, 512, "AUDIO_S16LSB"},
        {"24", "0", "0", 16, 22050, 512, "AUDIO_S16LSB"},  // anything but 8 is 16
        {"8", "0", "0", 8, 22050, 512, "AUDIO_U8"},
        {"16", "11025", "0", 16, 11025, 256, "AUDIO_S16LSB"},
        {"16", "44100", "0", 16, 44100, 1024, "AUDIO_S16LSB"},
        {"16", "48000", "0", 16, 48000, 2048, "AUDIO_S16LSB"},
        {"16", "48000", "333", 16, 48000, 333, "AUDIO_S16LSB"},
    };
    for (const auto &c : cases) {
        Cvar_Set("s_sdlBits", c.bits);
        Cvar_Set("s_sdlSpeed", c.speed);
        Cvar_Set("s_sdlDevSamps", c.devSamps);
        std::string out = Init();
        // The four fields are searched for as one block, so a value printed under another field or
        // in another order does not match.
        std::string spec = std::string("SDL_AudioSpec:\n  Format:   ") + c.format + "\n  Freq:     " + std::to_string(c.rate) +
                           "\n  Samples:  " + std::to_string(c.frames) + "\n  Channels: 2\n";
        EXPECT_NE(out.find(spec), std::string::npos) << c.bits << " " << c.speed << "\n" << out;
        EXPECT_EQ(dma.samplebits, c.samplebits);
        EXPECT_EQ(dma.speed, c.rate);
        EXPECT_EQ(dma.channels, 2);
        EXPECT_EQ(dma.samples, c.frames * 2 * 10);  // ten device buffers
        EXPECT_EQ(dma.fullsamples, c.frames * 10);
        EXPECT_EQ(dma.submission_chunk, 1);
        // dma.samples counts single channel values and dmasize counts bytes. For the first case
        // that is 512 * 2 * 10 = 10240 samples and 10240 * 16 / 8 = 20480 bytes; the 8-bit case
        // has the same samples in 10240 bytes.
        EXPECT_EQ(dmasize, dma.samples * c.samplebits / 8);
        EXPECT_EQ(sdlMasterGain, 1.0f);
        EXPECT_TRUE(TH_InOrder(out, {"SDL_Init( SDL_INIT_AUDIO )... OK\n", "SDL audio driver is \"dummy\".\n",
                                     "Starting SDL audio callback...\n", "SDL audio initialized.\n"}))
            << out;
        EXPECT_TRUE(SNDDMA_Init());  // running already: nothing happens
        // Without this the next case's Init would find the device running and keep the old format.
        TH_Printed([] { SNDDMA_Shutdown(); });
    }
}

TEST_F(SoundDeviceTest, RingSizeIsAMultipleOfTheChannels) {
    // The count is rounded down to whole frames: 1001 becomes 1000 for two channels and stays 1001
    // for one. A count of 1 with two channels rounds down to 0, so it ends up at the default just
    // as the negative one does.
    struct {
        const char *mixSamps, *channels;
        int samples;
    } cases[] = {
        {"1001", "2", 1000},
        {"1001", "1", 1001},
        {"-5", "2", 512 * 2 * 10},  // no usable ring: the default
        {"1", "2", 512 * 2 * 10},
    };
    for (const auto &c : cases) {
        Cvar_Set("s_sdlMixSamps", c.mixSamps);
        Cvar_Set("s_sdlChannels", c.channels);
        Init();
        EXPECT_EQ(dma.samples, c.samples) << c.mixSamps << " " << c.channels;
        EXPECT_EQ(dma.fullsamples, c.samples / atoi(c.channels));
        // s_sdlBits is left alone here, so samples are 16-bit and take two bytes each.
        EXPECT_EQ(dmasize, c.samples * 2);
        std::string out = TH_Printed([] { SNDDMA_Shutdown(); });
        // The whole text is compared, which fixes the order too: playback closes before capture,
        // and the closing line for SDL audio comes last.
        EXPECT_EQ(out,
                  "Closing SDL audio playback device...\nSDL audio playback device closed.\n"
                  "Closing SDL audio capture device...\nSDL audio capture device closed.\nSDL audio shut down.\n");
        EXPECT_FALSE(snd_inited);
        EXPECT_EQ(dmasize, 0);
        EXPECT_EQ(dma.buffer, nullptr);
    }
}

// A ring of the test's own with no device behind it: the callback runs on
// the test's thread.
class SoundCallbackTest : public ::testing::Test {
   protected:
    // Copy of the global taken before a test replaces it; TearDown puts it back.
    dmaState_t saved{};
    std::vector<byte> ring;
    void SetUp() override { saved = dma; }
    // dma.buffer points into the ring vector, which dies with the fixture, so the saved state has
    // to return before then. The gain goes back to 1 because it is a global that would scale the
    // output of later tests.
    void TearDown() override {
        dma = saved;
        dmasize = dmapos = 0;
        snd_inited = qfalse;
        sdlMasterGain = 1.0f;
    }
    // Fills the ring so that each byte holds its index plus one, which lets a test read the source
    // position straight from the output. Marking the device as initialised is what makes the
    // callback play the ring instead of silence.
    void Ring(int samplebits, int samples, int channels = 2, bool isfloat = false) {
        ring.resize((size_t)samples * samplebits / 8);
        for (size_t i = 0; i < ring.size(); i++) ring[i] = (byte)(i + 1);
        // The initialiser is positional, so it depends on the field order of dmaState_t. The
        // buffer pointer is taken after the resize, which may move the vector's memory.
        dma = dmaState_t{channels, samples, samples / channels, 1, samplebits, isfloat ? 1 : 0, 22050, ring.data()};
        dmasize = (int)ring.size();
        dmapos = 0;
        snd_inited = qtrue;
    }
    // The output starts as 0xee, a value the small counting rings do not contain, so bytes the
    // callback failed to write stand out.
    std::vector<byte> Pull(int len) {
        std::vector<byte> out((size_t)len, 0xee);
        SNDDMA_AudioCallback(nullptr, out.data(), len);
        return out;
    }
};

TEST_F(SoundCallbackTest, CopiesFromTheReadPositionAndWrapsAtTheRingsEnd) {
    Ring(16, 8);  // 16 bytes
    // The position counts samples, not bytes: 6 * 2 = 12. Four bytes remain before the end, so a
    // pull of 8 takes 13 to 16, then 1 to 4, and leaves the position at sample 2.
    dmapos = 6;   // byte 12
    EXPECT_EQ(Pull(8), (std::vector<byte>{13, 14, 15, 16, 1, 2, 3, 4}));
    EXPECT_EQ(SNDDMA_GetDMAPos(), 2);
    EXPECT_EQ(Pull(12), (std::vector<byte>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(dmapos, 0);  // reached the end: back to the start
    dmapos = 8;            // past the end: restarts at 0
    EXPECT_EQ(Pull(2), (std::vector<byte>{1, 2}));
    EXPECT_EQ(dmapos, 1);
    // a request longer than the ring goes round it again, within the ring
    std::vector<byte> got = Pull(36);
    // The pull starts at sample 1, which is byte 2 and holds 3. At i = 14 the index (2 + 14) % 16
    // is 0, so the value is 1 again; 36 bytes pass the end twice.
    for (int i = 0; i < 36; i++) EXPECT_EQ(got[i], (byte)((2 + i) % 16 + 1)) << i;
    // (2 + 36) % 16 is byte 6, which is sample 3.
    EXPECT_EQ(dmapos, (2 + 36) % 16 / 2);
}

TEST_F(SoundCallbackTest, SilenceBeforeTheDeviceRuns) {
    Ring(16, 8);
    snd_inited = qfalse;
    dmapos = 3;
    EXPECT_EQ(Pull(6), std::vector<byte>(6, 0));
    // The position stays put, so playback would begin where it was set and not after the silent
    // stretch.
    EXPECT_EQ(dmapos, 3);
}

TEST_F(SoundCallbackTest, MasterGainScalesEachSampleFormat) {
    // float
    Ring(32, 4, 2, true);
    // Float samples are scaled without any rounding to integers, so a nearly equal comparison is
    // enough.
    float f[4] = {0.8f, -0.5f, 1.0f, 0.0f};
    memcpy(ring.data(), f, sizeof(f));
    SNDDMA_MasterGain(0.5f);
    std::vector<byte> got = Pull(16);
    float g[4];
    memcpy(g, got.data(), sizeof(g));
    EXPECT_FLOAT_EQ(g[0], 0.4f);
    EXPECT_FLOAT_EQ(g[1], -0.25f);
    EXPECT_FLOAT_EQ(g[2], 0.5f);
    EXPECT_FLOAT_EQ(g[3], 0.0f);

    // 16-bit: multiplied and truncated, clamped where a gain above 1 overflows
    struct {
        // Truncation goes toward zero: -1001 * 0.5 = -500.5 gives -500, and 32767 * 0.25 = 8191.75
        // gives 8191. At gain 2, 30000 would be 60000 and is held at 32767 rather than wrapping to
        // a negative value.
        float gain;
        int16_t in, out;
    } s16[] = {{0.5f, 1000, 500}, {0.5f, -1001, -500}, {0.25f, 32767, 8191}, {2.0f, 30000, 32767}, {2.0f, -30000, -32768},
               {0.0f, 1234, 0}};
    for (const auto &c : s16) {
        // A new ring per case also returns dmapos to 0, so the pull of 4 bytes covers exactly the
        // two samples written below.
        Ring(16, 2);
        int16_t in[2] = {c.in, c.in};
        memcpy(ring.data(), in, sizeof(in));
        SNDDMA_MasterGain(c.gain);
        got = Pull(4);
        int16_t out[2];
        memcpy(out, got.data(), sizeof(out));
        EXPECT_EQ(out[0], c.out) << c.gain << " " << c.in;
        EXPECT_EQ(out[1], c.out);
    }

    // 8-bit unsigned: scaled around 128, its silence
    struct {
        // The distance from 128 is what gets scaled: (200 - 128) * 0.5 + 128 = 164 and (0 - 128) *
        // 0.5 + 128 = 64. At gain 2, 250 would reach 372 and is held at 255, while 10 would reach
        // -108 and is held at 0.
        float gain;
        byte in, out;
    } u8[] = {{0.5f, 200, 164}, {0.5f, 0, 64}, {0.5f, 128, 128}, {0.0f, 255, 128}, {2.0f, 250, 255}, {2.0f, 10, 0}};
    for (const auto &c : u8) {
        Ring(8, 2);
        ring[0] = ring[1] = c.in;
        SNDDMA_MasterGain(c.gain);
        got = Pull(2);
        EXPECT_EQ(got[0], c.out) << c.gain << " " << (int)c.in;
        EXPECT_EQ(got[1], c.out);
    }

    // a gain of exactly 1 copies
    Ring(16, 4);
    // The last 8-bit case left the gain at 2, so it has to be set back explicitly.
    SNDDMA_MasterGain(1.0f);
    EXPECT_EQ(Pull(8), (std::vector<byte>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(SoundDeviceTest, CaptureRefusedByTheSettingsReadsSilence) {
    // Either setting is enough to refuse capture: the second case has capture switched on and is
    // refused for Mumble alone.
    struct {
        const char *capture, *mumble, *line;
    } cases[] = {
        {"0", "0", "SDL audio capture support disabled by user ('+set s_sdlCapture 1' to enable)\n"},
        {"1", "1", "SDL audio capture support disabled for Mumble support\n"},
    };
    for (const auto &c : cases) {
        // The variable is latched, so it is created first and then set through Cvar_Set2 with
        // qtrue, to have the new value in force by the Init below.
        Cvar_Get("s_sdlCapture", "1", CVAR_ARCHIVE | CVAR_LATCH);
        Cvar_Set2("s_sdlCapture", c.capture, qtrue);
        Cvar_Set("cl_useMumble", c.mumble);
        std::string out = Init();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(out.find("SDL capture device"), std::string::npos) << out;
        SNDDMA_StartCapture();
        EXPECT_EQ(SNDDMA_AvailableCaptureSamples(), 0);
        byte buf[8];
        // The fill shows that SNDDMA_Capture writes the silence itself: 4 samples of 16 bits cover
        // all 8 bytes.
        memset(buf, 0x77, sizeof(buf));
        SNDDMA_Capture(4, buf);
        EXPECT_EQ(std::vector<byte>(buf, buf + 8), std::vector<byte>(8, 0));
        SNDDMA_StopCapture();
        out = TH_Printed([] { SNDDMA_Shutdown(); });
        // With no capture device opened, shutdown has none to close and prints nothing about one.
        EXPECT_EQ(out.find("capture device"), std::string::npos) << out;
    }
}

TEST_F(SoundDeviceTest, DiskDriverPlaysToItsFileAndCapturesFromItsInput) {
    // one second of a known 16-bit mono ramp as the microphone
    std::vector<int16_t> mic(48000);
    // The values wrap at 16 bits: i = 7538 gives 32766 and i = 7539 gives 32773, stored as -32763.
    // As 7 is odd, no value repeats within 65536 samples, so a capture that began at the wrong
    // place would not match.
    for (size_t i = 0; i < mic.size(); i++) mic[i] = (int16_t)(i * 7 - 20000);
    TH_WriteFile(dir.path, "in.raw", mic.data(), mic.size() * 2);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    // setenv copies its value, so passing the temporary string from Path is fine. The variables
    // have to be set before Init opens the devices.
    setenv("SDL_DISKAUDIOFILE", Path("out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", Path("in.raw").c_str(), 1);

    std::string out = Init();
    EXPECT_NE(out.find("SDL audio driver is \"disk\".\n"), std::string::npos) << out;
    ASSERT_NE(out.find("SDL capture device opened.\n"), std::string::npos) << out;
    EXPECT_EQ(SNDDMA_AvailableCaptureSamples(), 0);  // paused until started
    SNDDMA_StartCapture();
    const int want = 11520;  // one capture buffer
    int avail = 0;
    // The lambda stores the last count in avail, and the ASSERT below checks that, so the wait's
    // own result is not needed.
    TH_WaitUntil([&] { return (avail = SNDDMA_AvailableCaptureSamples()) >= want; }, 20000);
    ASSERT_GE(avail, want);
    std::vector<int16_t> got(want);
    SNDDMA_Capture(want, (byte *)got.data());
    // The samples have to be the first ones in the input file, in order, with nothing lost between
    // the start of capture and the first read.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), mic.begin()));
    // Recording goes on while the test reads, so the remainder has only an upper bound: what was
    // left plus 48000 samples of slack.
    EXPECT_LE(SNDDMA_AvailableCaptureSamples(), avail - want + 48000);
    SNDDMA_StopCapture();

    // the callback has been writing the ring to the output file
    struct stat st {};
    // The file is written as the device plays, not by this thread, so its size is polled until
    // some data has arrived.
    TH_WaitUntil([&] { return stat(Path("out.raw").c_str(), &st) == 0 && st.st_size > 0; }, 20000);
    EXPECT_GT(st.st_size, 0);
    out = TH_Printed([] { SNDDMA_Shutdown(); });
    EXPECT_TRUE(TH_InOrder(out, {"SDL audio playback device closed.\n", "Closing SDL audio capture device...\n",
                                 "SDL audio capture device closed.\n", "SDL audio shut down.\n"}))
        << out;
}

// Runs the real program as a child process that inherits the SDL variables set here. The input
// file named is never created, so opening the capture device fails, and the expected output shows
// that sound initialises all the same.
TEST_F(SoundDeviceTest, ClientProgramStartsAndStopsSoundOnTheDiskDriver) {
    thTempDir_t base{}, home{};
    TH_MakeTempDir(&base);
    TH_MakeTempDir(&home);
    TH_WriteFile(base.path, BASEGAME "/default.cfg", "// defaults\n", 12);
    ASSERT_TRUE(TH_InstallClient(base.path));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", Path("out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", Path("missing-in.raw").c_str(), 1);
    thProcess_t p;
    // The +quit at the end makes the program go through start-up and shutdown without a user, so
    // the wait can expect exit code 0.
    ASSERT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv"),
                         {"+set", "net_enabled", "0", "+set", "fs_basepath", base.path, "+set", "fs_homepath", home.path, "+set", "vm_ui", "0", "+quit"}));
    EXPECT_TRUE(TH_Wait(&p, 30000));
    std::string all = p.out + p.err;
    EXPECT_EQ(p.exitCode, 0) << all;
    EXPECT_TRUE(TH_InOrder(all, {"------ Initializing Sound ------\n", "SDL audio driver is \"disk\".\n", "SDL capture device failed to open.\n",
                                 "SDL audio initialized.\n", "Sound initialization successful.\n", "----- Client Shutdown (",
                                 "SDL audio playback device closed.\n", "SDL audio shut down.\n"}))
        << all;
    TH_RemoveTempDir(&base);
    TH_RemoveTempDir(&home);
}
