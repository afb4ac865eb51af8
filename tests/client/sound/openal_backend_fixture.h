// openal_backend_fixture.h -- the OpenAL back end's fixtures: the stub library in the
// install folder; the back end's start on OpenAL Soft's null output with the
// default sound; and a started back end on a paused device, where nothing
// plays on, so that offsets and queues stay where the back end put them
// until a test resumes the device. State is read back through OpenAL's own
// queries: OpenAL Soft names a new context's sources 1, 2, ... in the order
// they are created, so the pool's source i is OpenAL's source i + 1.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "client/sound/sound_fixture.h"
#include "client/sound/sound_local.h"
#include "client/sound/yal.h"
#include "client/sound/openal_fixture.h"
#include "support/process.h"

// The stub library in the install folder, searched as fs_basepath.
class OpenALTest : public SoundTest {
   protected:
    void SetUp() override {
        TH_UseNullOpenAL();
        SoundTest::SetUp();
        ASSERT_TRUE(TH_InstallOpenALStub(install.path));
    }
    void TearDown() override {
        YAL_Shutdown();
        SoundTest::TearDown();
    }

    // How many entry-point pointers are set.
    static int Resolved(void) {
        int n = 0;
#define COUNT_SET(name) n += y##name != nullptr;
        YAL_ENTRY_POINTS(COUNT_SET)
#undef COUNT_SET
        return n;
    }
};

// The back end's start on OpenAL Soft's null output, with the default
// sound in the base game.
class OpenALBackendTest : public OpenALTest {
   protected:
    soundBackend_t si{};

    void SetUp() override {
        OpenALTest::SetUp();
        Put("sound/null.wav", WAV_Make(wavFormat_t{}, std::string(200, '\0')));
        StartFS();
    }

    void TearDown() override {
        if (si.Shutdown) TH_Printed([this] { si.Shutdown(); });
        OpenALTest::TearDown();
    }

    // S_AL_Init with what it printed; the test fails on an error.
    std::string Start(qboolean expect) {
        qboolean ok = !expect;
        thError_t e{};
        std::string out = TH_Printed([&] { e = TH_Catch([&] { ok = S_AL_Init(&si); }); });
        if (!ok) si = soundBackend_t{};
        EXPECT_FALSE(e.raised) << e.text;
        EXPECT_EQ(ok, expect) << out;
        return out;
    }
};

// 16 sources on a paused device, the front end's settings at their
// defaults, the listener on entity 0 at the origin.
class OpenALPlayTest : public OpenALBackendTest {
   protected:
    static constexpr int kSources = 16;

    void SetUp() override {
        OpenALBackendTest::SetUp();
        s_volume = Cvar_Get("s_volume", "0.8", CVAR_ARCHIVE);
        s_musicVolume = Cvar_Get("s_musicvolume", "0.25", CVAR_ARCHIVE);
        s_muted = Cvar_Get("s_muted", "0", CVAR_ROM);
        s_doppler = Cvar_Get("s_doppler", "1", CVAR_ARCHIVE);
        Cvar_Set("s_alSources", "16");
        Start(qtrue);
        Pause(true);
        Listen(0, 0, 0, 0);
    }
    void TearDown() override {
        OpenALBackendTest::TearDown();
        s_volume = s_musicVolume = s_muted = s_doppler = nullptr;
    }

    static void Pause(bool paused) {
        ALCdevice *device = yalcGetContextsDevice(yalcGetCurrentContext());
        auto fn = (void (*)(ALCdevice *))yalcGetProcAddress(device, paused ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT");
        ASSERT_NE(fn, nullptr);
        fn(device);
    }

    // A mono 16-bit sound of frames at rate, registered; its buffer holds
    // 2 * frames bytes, which tells it apart from the test's other sounds.
    sfxHandle_t Sound(const char *name, int frames, int rate = 22050) {
        wavFormat_t fmt;
        fmt.rate = (uint32_t)rate;
        Put(name, WAV_Make(fmt, SND_Signal(frames, 1, rate)));
        sfxHandle_t h = si.RegisterSound(name, qfalse);
        EXPECT_GT(h, 0) << name;
        return h;
    }

    void Listen(int entity, float x, float y, float z) {
        vec3_t origin = {x, y, z};
        vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        si.Respatialize(entity, origin, axis, 0);
    }
    void Place(int entity, float x, float y, float z) {
        vec3_t origin = {x, y, z};
        si.UpdateEntityPosition(entity, origin);
    }
    // One frame's update with what it printed.
    std::string Update() {
        return TH_Printed([this] { si.Update(); });
    }

    static ALuint Src(int i) { return (ALuint)(i + 1); }
    static ALint Int(ALuint src, ALenum param) {
        ALint v = 0;
        yalGetSourcei(src, param, &v);
        return v;
    }
    static float Float(ALuint src, ALenum param) {
        ALfloat v = -1;
        yalGetSourcef(src, param, &v);
        return v;
    }
    static ALint BufferInt(ALuint buffer, ALenum param) {
        ALint v = 0;
        yalGetBufferi(buffer, param, &v);
        return v;
    }
    // Bytes in the buffer the source holds (0: none).
    static int Holds(int i) {
        ALint buffer = Int(Src(i), AL_BUFFER);
        return buffer ? BufferInt((ALuint)buffer, AL_SIZE) : 0;
    }
    static bool Playing(int i) { return Int(Src(i), AL_SOURCE_STATE) == AL_PLAYING; }
    // How many sources play a buffer of that many bytes.
    static int PlayingSize(int bytes) {
        int n = 0;
        for (int i = 0; i < kSources; i++) n += Playing(i) && Holds(i) == bytes;
        return n;
    }
    // The buffers that exist, in the order OpenAL created them.
    static std::vector<ALuint> LiveBuffers(void) {
        std::vector<ALuint> live;
        for (ALuint b = 1; b < 512; b++)
            if (yalIsBuffer(b)) live.push_back(b);
        return live;
    }
    static std::vector<int> LiveSizes(void) {
        std::vector<int> sizes;
        for (ALuint b : LiveBuffers()) sizes.push_back(BufferInt(b, AL_SIZE));
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }
    // Waits until the clock has moved on, so that time stamps differ.
    static void NextMillisecond(void) {
        int t = Sys_Milliseconds();
        TH_WaitUntil([t] { return Sys_Milliseconds() > t; }, 1000);
    }
};
