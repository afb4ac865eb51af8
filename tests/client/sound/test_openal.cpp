// The OpenAL back end in-process with the client's engine: the library
// loader on the stub library and on the system's OpenAL Soft; the back end's
// start and its sound table on OpenAL Soft's null output.
#include <regex>
#include <string>

#include "client/client_fixture.h"
#include "client/sound/snd_test.h"
#include "client/sound/sound_local.h"
#include "client/sound/yal.h"
#include "support/openal_fixture.h"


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
