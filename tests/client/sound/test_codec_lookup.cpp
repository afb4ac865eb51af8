// The codec layer's lookup: which names it tries in which order, the
// substitute and failure warnings, and the German voice folder, on codec
// records that log the names they are asked for.
#include <set>
#include <vector>

#include "client/sound/sound_fixture.h"

namespace {

// Shared by the logging callbacks and the tests, since the codec records hold plain function
// pointers that cannot carry a test's own state. Both outlive a single test, so UseLogCodecs has
// to empty them.
std::vector<std::string> tried;  // "load NAME" or "open NAME", in order
std::set<std::string> present;   // names the logging codecs accept
// Only the address counts, as a non-null result. It is neither loaded sound nor a real stream, so
// the tests just compare the pointer and never free, read or close it.
int dummyData;

void *LogLoad(const char *name, soundFormat_t *info) {
    // Logged before the answer is known, so that refused names are recorded as well.
    tried.push_back(std::string("load ") + name);
    return present.count(name) ? &dummyData : nullptr;
}

soundStream_t *LogOpen(const char *name) {
    tried.push_back(std::string("open ") + name);
    return present.count(name) ? (soundStream_t *)&dummyData : nullptr;
}

// UseLogCodecs relies on these positions: 0 to 3 are the usual formats in list order, 4 is the
// extra one.
soundCodec_t logCodecs[] = {
    {"wav", LogLoad, LogOpen, nullptr, nullptr, nullptr}, {"mp3", LogLoad, LogOpen, nullptr, nullptr, nullptr},
    {"ogg", LogLoad, LogOpen, nullptr, nullptr, nullptr}, {"opus", LogLoad, LogOpen, nullptr, nullptr, nullptr},
    {"tst", LogLoad, LogOpen, nullptr, nullptr, nullptr},
};

class LookupTest : public SoundTest {
   protected:
    // The list reads [tst,] wav, mp3, ogg, opus.
    void UseLogCodecs(bool withTest) {
        // Drops the real codecs that SetUp registered, so that only logging ones answer.
        S_CodecShutdown();
        // A newly registered codec goes to the head of the list, hence the backward loop: opus,
        // ogg, mp3, wav leaves wav first, and tst, registered last, comes before it.
        for (int i = 3; i >= 0; i--) S_CodecRegister(&logCodecs[i]);
        if (withTest) S_CodecRegister(&logCodecs[4]);
        tried.clear();
        present.clear();
    }
};

// A known extension is tried first, then the other codecs in list order with the extension
// swapped; an unknown one such as .foo is kept and extended. A dot in a folder name is no
// extension. With s_language set to deutsch in any case of letters, a complete search of
// sound/vox_d comes first and may print its own failure before sound/voice is tried.
TEST_F(LookupTest, NamesAreTriedInTheListsOrderWithWarningsInDeveloperMode) {
    const std::string a44(44, 'a'), a41(41, 'a');
    // 12 + 44 + 4 = 60 characters. In the last case the German lookup is expected to ask for a
    // name with 41 letters, 57 characters in all, with its extension whole.
    const std::string long60 = "sound/voice/" + a44 + ".wav";
    ASSERT_EQ(long60.size(), 60u);
    struct {
        bool withTest;
        const char *language;
        std::string name;
        std::vector<std::string> present;
        std::vector<std::string> tried;  // without the "load " prefix
        bool found;
        const char *warning;  // printed in developer mode, or ""
    } cases[] = {
        {false,
         "",
         "sound/x.foo",
         {},
         {"sound/x.foo.wav", "sound/x.foo.mp3", "sound/x.foo.ogg", "sound/x.foo.opus"},
         false,
         "^3WARNING: Failed to load sound sound/x.foo!\n"},
        {false, "", "music/theme", {"music/theme.ogg"}, {"music/theme.wav", "music/theme.mp3", "music/theme.ogg"}, true, ""},
        {false, "", "sound/x.WAV", {"sound/x.WAV"}, {"sound/x.WAV"}, true, ""},
        {false,
         "",
         "sound/x.ogg",
         {"sound/x.wav"},
         {"sound/x.ogg", "sound/x.wav"},
         true,
         "^3WARNING: sound/x.ogg not present, using sound/x.wav instead\n"},
        {true,
         "",
         "sound/x.wav",
         {"sound/x.tst"},
         {"sound/x.wav", "sound/x.tst"},
         true,
         "^3WARNING: sound/x.wav not present, using sound/x.tst instead\n"},
        {false,
         "",
         "sound.d/x",
         {},
         {"sound.d/x.wav", "sound.d/x.mp3", "sound.d/x.ogg", "sound.d/x.opus"},
         false,
         "Failed to load sound sound.d/x!"},
        {false, "deutsch", "sound/voice/a.wav", {"sound/vox_d/a.wav"}, {"sound/vox_d/a.wav"}, true, ""},
        {false,
         "DeUtScH",
         "sound/voice/a.wav",
         {"sound/voice/a.wav"},
         {"sound/vox_d/a.wav", "sound/vox_d/a.mp3", "sound/vox_d/a.ogg", "sound/vox_d/a.opus", "sound/voice/a.wav"},
         true,
         "Failed to load sound sound/vox_d/a.wav!"},
        {false,
         "english",
         "sound/voice/a.wav",
         {},
         {"sound/voice/a.wav", "sound/voice/a.mp3", "sound/voice/a.ogg", "sound/voice/a.opus"},
         false,
         ""},
        {false, "deutsch", long60, {"sound/vox_d/" + a41 + ".wav"}, {"sound/vox_d/" + a41 + ".wav"}, true, ""},
    };
    Cvar_Set("developer", "1");
    for (const auto &c : cases) {
        UseLogCodecs(c.withTest);
        Cvar_Set("s_language", c.language);
        // Must follow UseLogCodecs, which empties the set.
        present.insert(c.present.begin(), c.present.end());
        void *result = nullptr;
        soundFormat_t info;
        // No StartFS is needed, as the logging codecs open no files.
        std::string out = TH_Printed([&] { result = S_CodecLoad(c.name.c_str(), &info); });
        std::vector<std::string> expect;
        for (const std::string &n : c.tried) expect.push_back("load " + n);
        // An exact match also proves that the search stops at the first hit.
        EXPECT_EQ(tried, expect) << c.name;
        EXPECT_EQ(result != nullptr, c.found) << c.name;
        if (c.warning[0]) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << c.name << ": " << out;
        }
        // A hit on the first try must print nothing at all, even in developer mode.
        if (c.found && c.tried.size() == 1) {
            EXPECT_EQ(out, "") << c.name;
        }
    }
}

// The named format goes first and is not tried again at its place in the list: mp3, then wav, ogg,
// opus.
TEST_F(LookupTest, OpeningSaysOpenAndTheWarningsNeedDeveloperMode) {
    UseLogCodecs(false);
    present.insert("music/theme.opus");
    std::string out = TH_Printed([] { EXPECT_NE(S_CodecOpenStream("music/theme.mp3"), nullptr); });
    EXPECT_EQ(tried,
              (std::vector<std::string>{"open music/theme.mp3", "open music/theme.wav", "open music/theme.ogg", "open music/theme.opus"}));
    EXPECT_EQ(out, "");  // developer is 0

    Cvar_Set("developer", "1");
    // Without this the four names of the first search would be counted again below.
    tried.clear();
    out = TH_Printed([] { EXPECT_EQ(S_CodecOpenStream("music/none"), nullptr); });
    EXPECT_EQ(tried.size(), 4u);
    EXPECT_EQ(out, "^3WARNING: Failed to open sound music/none!\n");
}

TEST_F(LookupTest, AnEmptyListFailsAtOnce) {
    UseLogCodecs(false);
    // Leaves no codec at all. TearDown shuts the list down once more, so a shutdown must also work
    // on an empty list.
    S_CodecShutdown();
    Cvar_Set("developer", "1");
    soundFormat_t info;
    std::string out = TH_Printed([&] { EXPECT_EQ(S_CodecLoad("sound/x.wav", &info), nullptr); });
    EXPECT_TRUE(tried.empty());
    EXPECT_EQ(out, "^3WARNING: Failed to load sound sound/x.wav!\n");
}

// The real codecs: a missing WAV is replaced by an Ogg Vorbis file.
TEST_F(LookupTest, AMissingWavIsReplacedByTheOggFileOfTheSameName) {
    const std::string ogg = SND_EncodeVorbis(1, 22050, 4000);
    ASSERT_FALSE(ogg.empty());
    Put("sound/x.ogg", ogg);
    StartFS();
    Cvar_Set("developer", "1");
    loaded_t r;
    std::string out = TH_Printed([&] { r = Load("sound/x.wav"); });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.rate, 22050);
    EXPECT_EQ(r.info.samples, 4000);
    EXPECT_NE(out.find("^3WARNING: sound/x.wav not present, using sound/x.ogg instead\n"), std::string::npos) << out;
}

// The fill byte tells which file was read. b.wav exists only in sound/voice, so the German lookup
// has to fall back to it.
TEST_F(LookupTest, GermanVoiceFilesComeFromTheirOwnFolder) {
    wavFormat_t mono16;
    Put("sound/voice/a.wav", WAV_Make(mono16, std::string(100, 'v')));
    Put("sound/vox_d/a.wav", WAV_Make(mono16, std::string(100, 'd')));
    Put("sound/voice/b.wav", WAV_Make(mono16, std::string(100, 'b')));
    StartFS();
    struct {
        const char *language, *name;
        char fill;
    } cases[] = {{"deutsch", "sound/voice/a.wav", 'd'}, {"english", "sound/voice/a.wav", 'v'}, {"deutsch", "sound/voice/b.wav", 'b'}};
    for (const auto &c : cases) {
        Cvar_Set("s_language", c.language);
        loaded_t r = Load(c.name);
        ASSERT_TRUE(r.ok) << c.language << " " << c.name;
        EXPECT_EQ(r.pcm, std::string(100, c.fill)) << c.language << " " << c.name;
    }
}

}  // namespace
