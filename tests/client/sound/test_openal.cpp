// The OpenAL back end in-process with the client's engine: the library
// loader on the stub library and on the system's OpenAL Soft; the back end's
// start, its sound table with eviction, the source pool, one-shot sounds and
// the listener on OpenAL Soft's null output; the front end's choice of it,
// and the client program with it.
#include <math.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "client/sound/openal_backend_fixture.h"

TEST_F(OpenALTest, StubWithoutCaptureSamplesIsRefusedAndUnloaded) {
    Cvar_Set("developer", "1");
    qboolean ok = qtrue;
    std::string out = TH_Printed([&] { ok = YAL_Init(TH_OPENAL_STUB); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(OpenALLib, nullptr);
    EXPECT_EQ(Resolved(), 0);
    // each of the 73 other names was reported loaded, in table order
    std::regex loaded(" Loaded symbol (\\w+) \\(0x[0-9a-f]+\\)\n");
    std::string names;
    int count = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), loaded); it != std::sregex_iterator(); ++it, count++)
        names += (*it)[1].str() + " ";
    EXPECT_EQ(count, 73);
    EXPECT_EQ(names.substr(0, 19), "alEnable alDisable ");
    EXPECT_EQ(names.substr(names.size() - 31), "alcCaptureStart alcCaptureStop ");
    EXPECT_NE(out.find("Trying to load \"" TH_OPENAL_STUB "\""), std::string::npos) << out;
    const char *tail = " Can't load symbol alcCaptureSamples\n One or more symbols not found\n";
    EXPECT_EQ(out.substr(out.size() - strlen(tail)), tail) << out;

    // without developer mode only the miss and the verdict are printed
    Cvar_Set("developer", "0");
    out = TH_Printed([&] { ok = YAL_Init(TH_OPENAL_STUB); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out.find("Loaded symbol"), std::string::npos);
    EXPECT_NE(out.find(tail), std::string::npos);
}

TEST_F(OpenALTest, RealLibraryResolvesEveryNameOnce) {
    ASSERT_TRUE(YAL_Init(TH_OPENAL_REAL));
    void *handle = OpenALLib;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Resolved(), YAL_ENTRY_POINT_COUNT);
    // a second start keeps the loaded library and prints nothing
    qboolean again = qfalse;
    EXPECT_EQ(TH_Printed([&] { again = YAL_Init(TH_OPENAL_STUB); }), "");
    EXPECT_TRUE(again);
    EXPECT_EQ(OpenALLib, handle);
    // the pointers reach the library: a context-free query answers
    EXPECT_EQ(yalcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT"), ALC_TRUE);
    YAL_Shutdown();
    EXPECT_EQ(OpenALLib, nullptr);
    EXPECT_EQ(Resolved(), 0);
    YAL_Shutdown();  // harmless when nothing is loaded
    EXPECT_EQ(Resolved(), 0);
}

TEST_F(OpenALTest, MissingOrRefusedLibraryNamesLoadNothing) {
    for (const char *name : {"libnothere.so.1", "libopenal", "../libopenal.so.1"}) {
        qboolean ok = qtrue;
        std::string out = TH_Printed([&] { ok = YAL_Init(name); });
        EXPECT_FALSE(ok) << name;
        EXPECT_EQ(OpenALLib, nullptr) << name;
        EXPECT_EQ(Resolved(), 0) << name;
        EXPECT_EQ(out.find("symbol"), std::string::npos) << name << ": " << out;
    }
}

TEST_F(OpenALBackendTest, SourceCountIsClampedAndCappedByTheLibrary) {
    struct {
        const char *sources;
        const char *conf;  // OpenAL Soft's configuration, or null
        const char *printed;
    } cases[] = {
        {"4", nullptr, "Allocated 16 sources.\n"},
        {"500", nullptr, "Allocated 128 sources.\n"},
        {"96", "[general]\nsources = 39\n", "Allocated 39 sources.\n"},
    };
    for (const auto &c : cases) {
        std::string conf = std::string(home.path) + "/alsoft.conf";
        if (c.conf) {
            TH_WriteFile(home.path, "alsoft.conf", c.conf, strlen(c.conf));
            setenv("ALSOFT_CONF", conf.c_str(), 1);
        }
        Cvar_Set("s_alSources", c.sources);
        std::string out = Start(qtrue);
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.sources << ": " << out;
        EXPECT_STREQ(Cvar_VariableString("s_alDriver"), TH_OPENAL_REAL);  // the default
        for (int slot = 0; slot < SOUND_BACKEND_SLOTS; slot++) EXPECT_NE(((void (**)(void))&si)[slot], nullptr) << slot;
        si.MasterGain(0.5f);
        ALfloat gain = 0;
        yalGetListenerf(AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, 0.5f);
        TH_Printed([this] { si.Shutdown(); });
        si = soundBackend_t{};
        EXPECT_EQ(OpenALLib, nullptr);
        TH_UseNullOpenAL();
    }
}

TEST_F(OpenALBackendTest, AnotherDriverThatFailsIsRetriedAsTheSystemLibrary) {
    for (const char *driver : {"libnothere.so.1", TH_OPENAL_STUB}) {
        Cvar_Set2("s_alDriver", driver, qtrue);
        std::string failed = std::string("Failed to load library: \"") + driver + "\".\n";
        std::string out = Start(qtrue);
        EXPECT_TRUE(TH_InOrder(out, {failed.c_str(), "Trying to load \"" TH_OPENAL_REAL "\"", "Allocated 96 sources.\n"}))
            << out;
        EXPECT_NE(OpenALLib, nullptr);
        TH_Printed([this] { si.Shutdown(); });
        si = soundBackend_t{};
    }
    // the system library's own name is not tried twice
    Cvar_Set2("s_alDriver", TH_OPENAL_REAL, qtrue);
    setenv("ALSOFT_DRIVERS", "no-such-output", 1);
    std::string out = Start(qfalse);
    EXPECT_EQ(out.find("Failed to load library"), std::string::npos) << out;
    EXPECT_NE(out.find("Failed to open OpenAL device.\n"), std::string::npos) << out;
    EXPECT_EQ(OpenALLib, nullptr);
    EXPECT_FALSE(S_AL_Init(nullptr));
}

TEST_F(OpenALBackendTest, RegisteredNamesShareOneHandleIgnoringCase) {
    Put("sound/a.wav", WAV_Make(wavFormat_t{}, SND_Signal(500, 1, 22050)));
    Put("sound/b.wav", WAV_Make(wavFormat_t{}, SND_Signal(500, 1, 22050)));
    std::string name63 = "sound/" + std::string(53, 'n') + ".wav";
    Put(name63, WAV_Make(wavFormat_t{}, SND_Signal(10, 1, 22050)));
    Start(qtrue);
    sfxHandle_t a = si.RegisterSound("sound/a.wav", qfalse);
    EXPECT_GT(a, 0);
    EXPECT_EQ(si.RegisterSound("SOUND/A.WAV", qfalse), a);
    sfxHandle_t b = si.RegisterSound("sound/b.wav", qfalse);
    EXPECT_GT(b, a);
    EXPECT_GT(si.RegisterSound(name63.c_str(), qfalse), b);

    struct {
        std::string name;
        const char *printed;
    } refused[] = {
        {"", "^3WARNING: Sound name is empty\n"},
        {name63 + "x", "^3WARNING: Sound name is too long: "},
        {"*falling1.wav", "^3WARNING: Tried to load player sound directly: *falling1.wav\n"},
        {"sound/missing.wav", ""},  // the codec layer reports it in developer mode
    };
    for (const auto &c : refused) {
        sfxHandle_t h = -1;
        std::string out = TH_Printed([&] { h = si.RegisterSound(c.name.c_str(), qfalse); });
        EXPECT_EQ(h, 0) << c.name;
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.name << ": " << out;
    }
    // the missing file left no entry: its slot is the next new sound's
    Put("sound/late.wav", WAV_Make(wavFormat_t{}, SND_Signal(10, 1, 22050)));
    EXPECT_EQ(si.RegisterSound("sound/late.wav", qfalse), b + 2);
    // and a second try looks for the file again
    Put("sound/missing.wav", WAV_Make(wavFormat_t{}, SND_Signal(10, 1, 22050)));
    EXPECT_EQ(si.RegisterSound("sound/missing.wav", qfalse), b + 3);
    thError_t e = TH_Catch([this] { si.RegisterSound(nullptr, qfalse); });
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "Sound name is NULL");
    Com_ClearErrorState();
}

// ===========================================================================
// sources, one-shot sounds, the listener
// ===========================================================================

TEST_F(OpenALPlayTest, RequestsTakeOnlyWeakerPlayingSources) {
    sfxHandle_t a = Sound("sound/a.wav", 1000), b = Sound("sound/b.wav", 1100), c = Sound("sound/c.wav", 1200);
    vec3_t at = {100, 0, 0};
    for (int i = 0; i < kSources; i++) si.StartSound(at, 1, 0, a);
    EXPECT_EQ(PlayingSize(2000), kSources);
    // a one-shot never takes a source playing at its own priority
    si.StartSound(at, 2, 0, b);
    EXPECT_EQ(PlayingSize(2200), 0);
    // a local sound takes one-shots' sources, one each, unplaced
    si.StartLocalSound(b, 0);
    EXPECT_EQ(PlayingSize(2200), 1);
    EXPECT_EQ(PlayingSize(2000), kSources - 1);
    for (int i = 0; i < kSources; i++) {
        if (Holds(i) != 2200) continue;
        EXPECT_EQ(Int(Src(i), AL_SOURCE_RELATIVE), AL_TRUE);
        EXPECT_FLOAT_EQ(Float(Src(i), AL_ROLLOFF_FACTOR), 0.0f);
    }
    for (int i = 1; i < kSources; i++) si.StartLocalSound(b, 0);
    EXPECT_EQ(PlayingSize(2200), kSources);
    // with every source holding a local sound, nothing more plays
    si.StartLocalSound(c, 0);
    si.StartSound(at, 2, 0, c);
    EXPECT_EQ(PlayingSize(2400), 0);
    EXPECT_EQ(PlayingSize(2200), kSources);
}

TEST_F(OpenALPlayTest, OnceAStoppedSourceIsSeenOnlyStoppedOnesAreTaken) {
    sfxHandle_t a = Sound("sound/a.wav", 1000), b = Sound("sound/b.wav", 1100), hum = Sound("sound/hum.wav", 1300);
    vec3_t at = {100, 0, 0}, far = {5000, 0, 0};
    for (int i = 0; i < kSources; i++) si.StartSound(at, 1, 0, a);
    // the first source ends; an ambient loop out of hearing range takes it
    // and stays stopped
    yalSourceStop(Src(0));
    Update();
    EXPECT_EQ(Holds(0), 0);
    si.ClearLoopingSounds(qfalse);
    si.AddRealLoopingSound(7, far, nullptr, hum);
    Update();
    EXPECT_EQ(Holds(0), 2600);
    EXPECT_FALSE(Playing(0));
    // the stopped loop is taken, not one of the older playing one-shots after it
    si.StartLocalSound(b, 0);
    EXPECT_EQ(Holds(0), 2200);
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(PlayingSize(2000), kSources - 1);
    // the loop's entity lost its source, and no playing source is weaker
    Cvar_Set("developer", "1");
    si.ClearLoopingSounds(qfalse);
    std::string out = TH_Printed([&] { si.AddRealLoopingSound(7, far, nullptr, hum); });
    EXPECT_EQ(out, "^3WARNING: Failed to allocate source for loop sfx " + std::to_string(hum) + " on entity 7\n");
}

TEST_F(OpenALPlayTest, ListenersOwnEntityWithin48UnitsIsHeardUnplaced) {
    sfxHandle_t a = Sound("sound/a.wav", 1000), hum = Sound("sound/hum.wav", 1300);
    struct {
        float distance;
        bool local;
    } cases[] = {{48, true}, {49, false}};
    for (const auto &c : cases) {
        Listen(5, 0, 0, 0);
        Place(5, c.distance, 0, 0);
        si.StartSound(nullptr, 5, 0, a);  // a one-shot on source 0
        si.ClearLoopingSounds(qfalse);
        si.AddLoopingSound(5, nullptr, nullptr, hum);  // a loop on source 1
        Update();
        for (int i : {0, 1}) {
            EXPECT_TRUE(Playing(i)) << c.distance << " source " << i;
            EXPECT_EQ(Int(Src(i), AL_SOURCE_RELATIVE), c.local ? AL_TRUE : AL_FALSE) << c.distance << " source " << i;
            EXPECT_FLOAT_EQ(Float(Src(i), AL_ROLLOFF_FACTOR), c.local ? 0.0f : 2.0f) << c.distance << " source " << i;
        }
        if (!c.local) {
            // a one-shot on an entity follows it while it plays
            Place(5, 60, 0, 0);
            Update();
            ALfloat pos[3] = {};
            yalGetSourcefv(Src(0), AL_POSITION, pos);
            EXPECT_FLOAT_EQ(pos[0], 60.0f);
        }
        si.StopAllSounds();
        EXPECT_EQ(Holds(0), 0);
        EXPECT_EQ(Holds(1), 0);
    }
}

TEST_F(OpenALPlayTest, FarOneShotsFadeOutOverTheGraceDistance) {
    sfxHandle_t a = Sound("sound/a.wav", 1000);
    struct {
        float distance;
        float gain;  // s_volume 0.8 times the fade
    } cases[] = {{1024, 0.8f}, {1280, 0.4f}, {1536, 0.0f}};
    for (const auto &c : cases) {
        vec3_t at = {c.distance, 0, 0};
        si.StartSound(at, 1, 0, a);
        EXPECT_NEAR(Float(Src(0), AL_GAIN), c.gain, 1e-5) << c.distance;
        si.StopAllSounds();
    }
}

TEST_F(OpenALPlayTest, NanVectorsAreZeroedBeforeOpenALSeesThem) {
    Cvar_Set("developer", "1");
    std::string out = TH_Printed([this] { Listen(0, NAN, 1, 2); });
    EXPECT_NE(out.find("^3WARNING: vector with one or more NaN components being passed to OpenAL at "), std::string::npos)
        << out;
    EXPECT_NE(out.find(" -- zeroing\n"), std::string::npos) << out;
    ALfloat pos[3] = {9, 9, 9};
    yalGetListenerfv(AL_POSITION, pos);
    EXPECT_EQ(pos[0], 0.0f);
    EXPECT_EQ(pos[1], 0.0f);
    EXPECT_EQ(pos[2], 0.0f);
    // an entity's NaN position is zeroed too: its one-shot plays at the origin
    sfxHandle_t a = Sound("sound/a.wav", 1000);
    TH_Printed([this] { Place(3, 1, NAN, 1); });
    si.StartSound(nullptr, 3, 0, a);
    yalGetSourcefv(Src(0), AL_POSITION, pos);
    EXPECT_EQ(pos[0] + pos[1] + pos[2], 0.0f);
    EXPECT_EQ(yalGetError(), AL_NO_ERROR);
}

TEST_F(OpenALPlayTest, WithoutPrecachingASoundIsBufferedAtItsFirstPlay) {
    Cvar_Set("s_alPrecache", "0");
    size_t before = LiveBuffers().size();
    sfxHandle_t a = Sound("sound/a.wav", 1000);
    EXPECT_EQ(LiveBuffers().size(), before);
    si.StartLocalSound(a, 0);
    EXPECT_EQ(LiveBuffers().size(), before + 1);
    EXPECT_EQ(Holds(0), 2000);
    EXPECT_TRUE(Playing(0));
    // buffered once: playing and registering again add nothing
    si.StartLocalSound(a, 0);
    EXPECT_EQ(si.RegisterSound("sound/a.wav", qfalse), a);
    EXPECT_EQ(LiveBuffers().size(), before + 1);
}

// ===========================================================================
// eviction: OpenAL refuses a buffer beyond a limit, as when it runs out
// ===========================================================================

static size_t g_bufferLimit;
static ALenum g_fakeError;
static decltype(yalGenBuffers) g_realGenBuffers;
static decltype(yalGetError) g_realGetError;

static void LimitedGenBuffers(ALsizei n, ALuint *buffers) {
    size_t live = 0;
    for (ALuint b = 1; b < 512; b++) live += yalIsBuffer(b) ? 1 : 0;
    if (live + (size_t)n > g_bufferLimit) {
        g_fakeError = AL_INVALID_VALUE;
        return;
    }
    g_realGenBuffers(n, buffers);
}
static ALenum FakedGetError(void) {
    ALenum real = g_realGetError();
    ALenum e = g_fakeError ? g_fakeError : real;
    g_fakeError = AL_NO_ERROR;
    return e;
}

// Without "sound/null.wav" entry 0 stays the default sound, one buffer of
// silence: the first sound registered after it is heard under its own handle.
TEST_F(OpenALPlayTest, WithoutNullWavEntryZeroStaysTheSilentDefault) {
    TH_Printed([this] { si.Shutdown(); });
    ASSERT_EQ(unlink((std::string(install.path) + "/" BASEGAME "/sound/null.wav").c_str()), 0);
    Start(qtrue);
    Pause(true);
    Listen(0, 0, 0, 0);
    sfxHandle_t a = Sound("sound/a.wav", 1000);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(si.RegisterSound("sound/null.wav", qfalse), 0);
    EXPECT_EQ(Sound("sound/b.wav", 1100), 2);
    si.StartLocalSound(a, 0);
    EXPECT_EQ(PlayingSize(2000), 1);
    si.StartLocalSound(0, 0);
    EXPECT_EQ(PlayingSize(2), 1);  // one silent sample
}

TEST_F(OpenALPlayTest, EvictionTakesTheOldestSparingTheDefaultAndPlayingSounds) {
    sfxHandle_t a = Sound("sound/a.wav", 1000);
    si.StartLocalSound(a, 0);  // the oldest use, but playing
    NextMillisecond();
    Sound("sound/b.wav", 1100);
    NextMillisecond();
    Sound("sound/c.wav", 1200);
    NextMillisecond();
    EXPECT_EQ(LiveSizes(), (std::vector<int>{200, 2000, 2200, 2400}));

    g_realGenBuffers = yalGenBuffers;
    g_realGetError = yalGetError;
    g_bufferLimit = 4;
    yalGenBuffers = LimitedGenBuffers;
    yalGetError = FakedGetError;
    // the default sound is older still, but locked
    Sound("sound/d.wav", 1300);
    EXPECT_EQ(LiveSizes(), (std::vector<int>{200, 2000, 2400, 2600}));
    NextMillisecond();
    // once a's source is free, a is the oldest
    si.StopAllSounds();
    Sound("sound/e.wav", 1400);
    EXPECT_EQ(LiveSizes(), (std::vector<int>{200, 2400, 2600, 2800}));
    // an evicted sound is buffered again when it plays
    g_bufferLimit = 5;
    si.StartLocalSound(a, 0);
    EXPECT_EQ(Holds(0), 2000);
    // nothing left to evict: the default sound plays instead
    g_bufferLimit = 1;
    si.StopAllSounds();
    NextMillisecond();
    Put("sound/f.wav", WAV_Make(wavFormat_t{}, SND_Signal(1500, 1, 22050)));
    sfxHandle_t f = -1;
    std::string out = TH_Printed([&] { f = si.RegisterSound("sound/f.wav", qfalse); });
    EXPECT_EQ(f, 0);
    EXPECT_TRUE(TH_InOrder(out, {"^1ERROR: Out of audio buffers\n", "^3WARNING: Using default sound for sound/f.wav\n"})) << out;
    EXPECT_EQ(LiveSizes(), (std::vector<int>{200}));
    yalGenBuffers = g_realGenBuffers;
    yalGetError = g_realGetError;
}

// ===========================================================================
// entity and stream numbers outside the tables
// ===========================================================================

TEST_F(OpenALPlayTest, EntityAndStreamNumbersOutsideTheTablesAreRefused) {
    sfxHandle_t a = Sound("sound/a.wav", 1000);
    vec3_t at = {10, 0, 0};
    for (int entity : {-1, MAX_GENTITIES}) {
        std::string bad = "ERROR: S_AL_CheckInput: bad entitynum " + std::to_string(entity);
        struct {
            std::function<void()> call;
            std::string text;
        } drops[] = {
            {[&] { si.StartSound(nullptr, entity, 0, a); }, bad},
            {[&] { si.AddLoopingSound(entity, at, nullptr, a); }, bad},
            {[&] { si.AddRealLoopingSound(entity, at, nullptr, a); }, bad},
            {[&] { si.UpdateEntityPosition(entity, at); }, "S_UpdateEntityPosition: bad entitynum " + std::to_string(entity)},
        };
        for (const auto &d : drops) {
            thError_t e = TH_Catch(d.call);
            EXPECT_TRUE(e.raised) << d.text;
            EXPECT_EQ(e.level, ERRLVL_DROP) << d.text;
            EXPECT_EQ(std::string(e.text), d.text);
            Com_ClearErrorState();
        }
        si.StopLoopingSound(entity);  // nothing to stop
        // a sound at a place names its entity without being tied to it
        si.StartSound(at, entity, 0, a);
        byte pcm[400] = {};
        for (int stream : {-1, 129}) si.RawSamples(stream, 100, 22050, 2, 1, pcm, 1.0f, -1);
        si.RawSamples(70, 100, 22050, 2, 1, pcm, 1.0f, entity == -1 ? -1 : entity);
    }
    // the two one-shots, and stream 70 without entity (entity -1); the
    // stream at entity 1024 and the streams -1 and 129 got nothing
    EXPECT_EQ(PlayingSize(2000), 2);
    int streams = 0;
    for (int i = 0; i < kSources; i++) streams += Int(Src(i), AL_BUFFERS_QUEUED) > 0 && Int(Src(i), AL_SOURCE_TYPE) == AL_STREAMING;
    EXPECT_EQ(streams, 1);
    for (sfxHandle_t h : {-1, 99}) {
        std::string out = TH_Printed([&] { si.StartLocalSound(h, 0); });
        EXPECT_EQ(out, "^1ERROR: S_AL_CheckInput: handle " + std::to_string(h) + " out of range\n");
    }
    Update();
    TH_Printed([this] { si.Shutdown(); });
    si = soundBackend_t{};
}

// ===========================================================================
// the front end and the client program
// ===========================================================================

TEST_F(OpenALBackendTest, FrontEndStartsOpenALAndFallsBackToTheMixer) {
    TH_UseDummySdl();
    std::string out = TH_Printed([] { S_Init(); });
    EXPECT_STREQ(Cvar_VariableString("s_backend"), "OpenAL");
    EXPECT_TRUE(TH_InOrder(out, {"Allocated 96 sources.\n", "OpenAL info:\n", "  Vendor:         OpenAL Community\n",
                                 "Sound initialization successful.\n"}))
        << out;
    // the front end's forwarders reach it
    S_StartLocalSound(0, 0);
    S_Update();
    TH_Printed([] { S_Shutdown(); });
    EXPECT_EQ(OpenALLib, nullptr);

    setenv("ALSOFT_DRIVERS", "no-such-output", 1);
    out = TH_Printed([] { S_Init(); });
    EXPECT_STREQ(Cvar_VariableString("s_backend"), "base");
    EXPECT_TRUE(TH_InOrder(out, {"Failed to open OpenAL device.\n", "SDL audio initialized.\n", "Sound initialization successful.\n"}))
        << out;
    TH_Printed([] { S_Shutdown(); });
    TH_UseNullOpenAL();
}

// The client program on an install with the test renderer and the default
// sound, OpenAL Soft on its null output.
class OpenALProgramTest : public ClientTest {};

TEST_F(OpenALProgramTest, ClientProgramStartsAndStopsOpenALCleanly) {
    TH_UseDummySdl();
    TH_UseNullOpenAL();
    std::string wav = WAV_Make(wavFormat_t{}, std::string(200, '\0'));
    TH_WriteFile(base.path, BASEGAME "/sound/null.wav", wav.data(), wav.size());
    thProcess_t p;
    ASSERT_TRUE(TH_Start(&p, TH_ProgramPath("orvanetamgv"), TH_OfflineArgs(base.path, home.path, {"+quit"})));
    EXPECT_TRUE(TH_Wait(&p, 30000));
    std::string all = p.out + p.err;
    EXPECT_EQ(p.exitCode, 0) << all;
    EXPECT_TRUE(TH_InOrder(all, {"------ Initializing Sound ------\n", "Allocated 96 sources.\n", "OpenAL info:\n",
                                 "Sound initialization successful.\n", "----- Client Shutdown ("}))
        << all;
    EXPECT_EQ(all.find("WARNING"), std::string::npos) << all;
}
