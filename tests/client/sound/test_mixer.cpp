// The software mixer under SDL's dummy driver: the sound registry (names and
// their refusals, the conversion to the device's rate and to 16 bits, the
// chunk pool with its eviction and failures) and the one-shot channels (the
// start rules, stealing, spatialization, bad entity numbers).
#include <unistd.h>

#include <functional>
#include <vector>

#include "client/sound/mixer_fixture.h"

namespace {
// Six 16-bit samples in three channels, for any name.
void *ThreeChannelLoad(const char *name, soundFormat_t *info) {
    *info = {22050, 2, 3, 2, 12, 0};
    void *buf = Hunk_AllocateTempMemory(12);
    memset(buf, 0, 12);
    return buf;
}
soundCodec_t threeChannelCodec = {"tri", ThreeChannelLoad, nullptr, nullptr, nullptr, nullptr};
}  // namespace

TEST_F(MixerTest, NamesRegisterOnceIgnoringCaseAndBadNamesAreRefused) {
    Start();
    EXPECT_STREQ(s_knownSfx[0].name, "sound/null.wav");
    EXPECT_NE(s_knownSfx[0].chunks, nullptr);

    std::string name63 = "sound/" + std::string(53, 'n') + ".wav";
    ASSERT_EQ(name63.size(), 63u);
    PutRamp(name63, 100);
    sfxHandle_t h63 = Register(name63.c_str());
    EXPECT_GT(h63, 0);
    EXPECT_EQ(Register(name63.c_str()), h63);  // found again, not reloaded

    std::string out;
    std::string name64 = "sound/" + std::string(54, 'n') + ".wav";
    PutRamp(name64, 100);
    EXPECT_EQ(Register(name64.c_str(), &out), 0);
    EXPECT_EQ(out, "^3WARNING: Sound name is too long: " + name64 + "\n");
    EXPECT_EQ(Register("", &out), 0);
    EXPECT_EQ(out, "^3WARNING: Sound name is empty\n");
    EXPECT_EQ(Register("*death1.wav", &out), 0);
    EXPECT_EQ(out, "^3WARNING: Tried to load player sound directly: *death1.wav\n");
    thError_t e = TH_Catch([this] { si.RegisterSound(nullptr, qfalse); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "Sound name is NULL");

    PutRamp("sound/a.wav", 100);
    sfxHandle_t a = Register("sound/a.wav");
    EXPECT_GT(a, 0);
    EXPECT_EQ(Register("SOUND/A.WAV"), a);

    // A missing file leaves no record behind; its slot is taken next.
    int before = s_numSfx;
    EXPECT_EQ(Register("sound/missing.wav"), 0);
    EXPECT_EQ(s_knownSfx[before].name[0], 0);
    PutRamp("sound/b.wav", 10);
    EXPECT_EQ(Register("sound/b.wav"), before);
    EXPECT_EQ(s_numSfx, before + 1);

    out = TH_Printed([this] { si.SoundList(); });
    EXPECT_NE(out.find("   100[16bit] : sound/a.wav[resident]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Total resident: 212\n"), std::string::npos) << out;  // 2 + 100 + 100 + 10
    EXPECT_NE(out.find(" bytes free sound buffer memory, "), std::string::npos) << out;
}

// Without "sound/null.wav" record 0 stays the default sound, silent: the
// first sound registered after it is heard under a handle of its own.
TEST_F(MixerTest, WithoutNullWavRecordZeroStaysTheSilentDefault) {
    Start(22050, "8", false);
    EXPECT_STREQ(s_knownSfx[0].name, "sound/null.wav");
    EXPECT_EQ(s_knownSfx[0].chunks, nullptr);
    Put("sound/full.wav", WAV_Make({}, Pcm16(std::vector<short>(3000, 32767))));
    sfxHandle_t h = Register("sound/full.wav");
    EXPECT_EQ(h, 1);
    EXPECT_EQ(Register("sound/null.wav"), 0);  // tried again, still kept
    EXPECT_STREQ(s_knownSfx[0].name, "sound/null.wav");
    PutRamp("sound/b.wav", 10);
    EXPECT_EQ(Register("sound/b.wav"), 2);

    Listen();
    si.StartLocalSound(0, 1);  // the default: plays nothing
    PaintAt(0, 100);
    EXPECT_EQ(RingLeft(50), 0);
    si.StartLocalSound(h, 1);
    for (mixChannel_t &ch : mixer.channels)
        if (ch.sound == &s_knownSfx[h]) ch.firstSample = 0;
    PaintAt(0, 100);
    EXPECT_NE(RingLeft(50), 0);
}

TEST_F(MixerTest, SamplesAreConvertedToSixteenBitsAtTheDeviceRate) {
    Start();
    // 8 bits: 0 and 255 around 128.
    wavFormat_t u8;
    u8.bits = 8;
    Put("sound/u8.wav", WAV_Make(u8, std::string("\x00\xff\x80", 3)));
    EXPECT_EQ(Stored(Register("sound/u8.wav")), (std::vector<short>{-32768, 32512, 0}));

    struct {
        int rate, frames;
        std::vector<short> first;
        int length;
        short last;
    } cases[] = {
        {44100, 8, {0, 2, 4, 6}, 4, 6},              // every second sample
        {11025, 4, {0, 0, 1, 1, 2, 2, 3, 3}, 8, 3},  // each repeated
        {22050, 3000, {0, 1, 2, 3}, 3000, 2999},     // spans three chunks
    };
    for (const auto &c : cases) {
        std::string name = "sound/r" + std::to_string(c.rate) + ".wav";
        PutRamp(name, c.frames, c.rate);
        sfxHandle_t h = Register(name.c_str());
        ASSERT_GT(h, 0) << name;
        EXPECT_EQ(s_knownSfx[h].length, c.length) << name;
        EXPECT_EQ(s_knownSfx[h].channelCount, 1);
        std::vector<short> got = Stored(h);
        got.resize(c.first.size());
        EXPECT_EQ(got, c.first) << name;
        EXPECT_EQ(Stored(h).back(), c.last) << name;
    }

    // Stereo keeps its channels apart when each frame repeats.
    wavFormat_t st;
    st.channels = 2;
    st.rate = 11025;
    Put("sound/st.wav", WAV_Make(st, Pcm16({1, -1, 2, -2, 3, -3})));
    sfxHandle_t h = Register("sound/st.wav");
    EXPECT_EQ(s_knownSfx[h].channelCount, 2);
    EXPECT_EQ(Stored(h), (std::vector<short>{1, -1, 1, -1, 2, -2, 2, -2, 3, -3, 3, -3}));

    // More than two channels is refused at load (the file codecs refuse
    // them already; a codec of the test's own delivers them).
    S_CodecRegister(&threeChannelCodec);
    std::string out;
    EXPECT_EQ(Register("sound/three.tri", &out), 0);
    EXPECT_EQ(out, "^3WARNING: sound/three.tri has 3 channels: only mono and stereo sounds are played\n");
    EXPECT_EQ(s_knownSfx[s_numSfx - 1].name[0], 0);
}

TEST_F(MixerTest, FullPoolEvictsTheOldestSoundsWhichReload) {
    Start(22050, "1");
    ASSERT_EQ(SND_PoolChunks(), 1536);
    const int frames = 600 * SND_CHUNK_SIZE;  // 600 chunks each
    for (const char *n : {"sound/a.wav", "sound/b.wav", "sound/c.wav"}) PutRamp(n, frames);
    sfxHandle_t a = Register("sound/a.wav");
    sfxHandle_t b = Register("sound/b.wav");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    sfxHandle_t c = Register("sound/c.wav");  // a goes
    ASSERT_GT(c, 0);
    EXPECT_EQ(s_knownSfx[a].chunks, nullptr);
    EXPECT_FALSE(s_knownSfx[a].isResident);
    EXPECT_NE(s_knownSfx[b].chunks, nullptr);
    EXPECT_EQ(Stored(c).back(), (short)(frames - 1));

    // Paged out, found by name again and reloaded, evicting b.
    EXPECT_EQ(Register("sound/a.wav"), a);
    EXPECT_EQ(Stored(a)[1000], 1000);
    EXPECT_EQ(s_knownSfx[b].chunks, nullptr);
    EXPECT_NE(s_knownSfx[c].chunks, nullptr);

    // A reload for playing goes through the same loader.
    EXPECT_EQ(S_LoadSound(&s_knownSfx[b]), 1);
    EXPECT_EQ(Stored(b)[5], 5);

    // Larger than the whole pool: refused at once, nothing evicted.
    PutRamp("sound/huge.wav", 1537 * SND_CHUNK_SIZE);
    int freeBefore = SND_FreeChunks();
    std::string out;
    EXPECT_EQ(Register("sound/huge.wav", &out), 0);
    EXPECT_NE(out.find("sound/huge.wav needs 1537 chunks of sound memory, the pool holds 1536"), std::string::npos) << out;
    EXPECT_EQ(SND_FreeChunks(), freeBefore);
    EXPECT_NE(s_knownSfx[b].chunks, nullptr);

    // Evicted, then its file vanishes: 0 and the record is free.
    TH_Printed([] {
        while (s_knownSfx[1].chunks || s_knownSfx[1].isResident) S_FreeOldestSound();
    });
    EXPECT_EQ(s_knownSfx[1].chunks, nullptr);
    std::string vanished = s_knownSfx[1].name;
    ASSERT_EQ(unlink((std::string(install.path) + "/" BASEGAME "/" + vanished).c_str()), 0);
    EXPECT_EQ(Register(vanished.c_str()), 0);
    EXPECT_EQ(s_knownSfx[1].name[0], 0);
}

TEST_F(MixerTest, AFailedReloadMarkGivesItsChunksBackOnRelease) {
    Start();
    PutRamp("sound/a.wav", 5000);
    sfxHandle_t a = Register("sound/a.wav");
    ASSERT_GT(a, 0);
    TH_Printed([] { while (S_FreeOldestSound()) {} });
    ASSERT_EQ(s_knownSfx[a].chunks, nullptr);
    int freeBefore = SND_FreeChunks();
    s_knownSfx[a].loadFailed = qtrue;  // as a failed reload for playing leaves it
    EXPECT_EQ(Register("sound/a.wav"), 0);
    EXPECT_EQ(s_knownSfx[a].name[0], 0);
    EXPECT_EQ(SND_FreeChunks(), freeBefore);
    EXPECT_EQ(Register("sound/a.wav"), a);  // tried afresh
    EXPECT_EQ(SND_FreeChunks(), freeBefore - 5);
}

TEST_F(MixerTest, APoolThatCannotBeAllocatedFailsTheStart) {
    Cvar_Set("com_soundMegs", "100000");
    StartFS();
    qboolean ok = qtrue;
    std::string out = TH_Printed([&] { ok = S_Base_Init(&si); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(snd_inited);
    EXPECT_NE(out.find("no sound memory"), std::string::npos) << out;
    EXPECT_EQ(si.Shutdown, nullptr);
}

TEST_F(MixerTest, AnEmptyPoolWithNothingToEvictFailsTheLoad) {
    Start(22050, "1");
    PutRamp("sound/a.wav", 100);
    TH_Printed([] { while (S_FreeOldestSound()) {} });
    std::vector<sampleChunk_t *> held;
    while (sampleChunk_t *c = SND_malloc()) held.push_back(c);  // ends: nothing left to evict
    EXPECT_EQ(held.size(), 1536u);
    std::string out;
    EXPECT_EQ(Register("sound/a.wav", &out), 0);
    EXPECT_EQ(out, "^3WARNING: not enough sound memory for sound/a.wav\n");
    for (sampleChunk_t *c : held) SND_free(c);
    EXPECT_GT(Register("sound/a.wav"), 0);
    EXPECT_EQ(SND_FreeChunks(), 1535);
}

TEST_F(MixerTest, StartsAreLimitedPerSoundAndEntity) {
    Start();
    PutRamp("sound/a.wav", 100);
    sfxHandle_t a = Register("sound/a.wav");
    Listen();
    struct {
        int entity, plays;  // a start every 100 ms: how many play at once
    } cases[] = {{5, 5}, {0, 9}};
    for (const auto &c : cases) {
        si.StartSound(nullptr, c.entity, 1, a);
        si.StartSound(nullptr, c.entity, 1, a);  // within 50 ms: refused
        EXPECT_EQ(Playing(c.entity, a), 1);
        for (int i = 0; i < 12; i++) {
            Age();
            si.StartSound(nullptr, c.entity, 1, a);
        }
        EXPECT_EQ(Playing(c.entity, a), c.plays) << c.entity;
    }
    // Channels are handed out from the last one.
    EXPECT_EQ(mixer.channels[MAX_CHANNELS - 1].entity, 5);
    EXPECT_EQ(mixer.channels[MAX_CHANNELS - 1].firstSample, SND_FIRST_SAMPLE_NEXT_MIX);

    // Disabled, nothing starts until the next registration.
    si.DisableSounds();
    si.StartSound(nullptr, 9, 1, a);
    EXPECT_EQ(Playing(9, a), 0);
    TH_Printed([this] { si.BeginRegistration(); });
    si.StartSound(nullptr, 9, 1, a);
    EXPECT_EQ(Playing(9, a), 1);

    std::string out = TH_Printed([&] { si.StartSound(nullptr, 9, 1, 77); si.StartLocalSound(-1, 1); });
    EXPECT_EQ(out, "^3S_StartSound: handle 77 out of range\n^3S_StartLocalSound: handle -1 out of range\n");
}

TEST_F(MixerTest, FullChannelsAreStolenByPass) {
    Start();
    PutRamp("sound/a.wav", 100);
    PutRamp("sound/b.wav", 100);
    PutRamp("sound/c.wav", 100);
    sfxHandle_t a = Register("sound/a.wav"), b = Register("sound/b.wav"), c = Register("sound/c.wav");
    Listen();
    for (int e = 1; e <= MAX_CHANNELS; e++) si.StartSound(nullptr, e, 1, a);
    Age();
    mixer.channels[10].allocatedAt -= 50;  // entity 86's, the oldest of all
    si.StartSound(nullptr, 3, 1, b);   // pass 1: entity 3's own channel
    EXPECT_EQ(Playing(3, a), 0);
    EXPECT_EQ(Playing(3, b), 1);
    si.StartSound(nullptr, 0, 1, b);  // the listener: pass 2 takes the oldest
    EXPECT_EQ(mixer.channels[10].entity, 0);

    // Every channel the listener's: only pass 3 finds one.
    for (mixChannel_t &ch : mixer.channels) ch.entity = 0;
    Age();
    si.StartSound(nullptr, 0, 2, c);
    EXPECT_EQ(Playing(0, c), 1);
    // Channel 0 someone else's announcer: pass 3 is not tried.
    Age();
    mixer.channels[0].entity = 3;
    mixer.channels[0].entityChannel = SND_ANNOUNCER_CHANNEL;
    std::string out = TH_Printed([&] { si.StartSound(nullptr, 0, 2, c); });
    EXPECT_EQ(out, "dropping sound\n");
}

TEST_F(MixerTest, SpatializationFadesWithDistanceAndPans) {
    Start();
    Listen();
    struct {
        vec3_t origin;
        int left, right;
    } cases[] = {
        {{80, 0, 0}, 63, 63}, {{705, 0, 0}, 31, 31}, {{1330, 0, 0}, 0, 0},  // ahead
        {{0, 80, 0}, 127, 0}, {{0, -80, 0}, 0, 127},                          // left, right
    };
    for (const auto &c : cases) {
        int l = -1, r = -1;
        S_SpatializeOrigin(c.origin, 127, &l, &r);
        EXPECT_EQ(l, c.left) << c.origin[0] << " " << c.origin[1];
        EXPECT_EQ(r, c.right) << c.origin[0] << " " << c.origin[1];
    }
    int saved = dma.channels, l, r;
    dma.channels = 1;  // a mono device: no panning
    vec3_t left = {0, 80, 0};
    S_SpatializeOrigin(left, 127, &l, &r);
    dma.channels = saved;
    EXPECT_EQ(l, 127);
    EXPECT_EQ(r, 127);

    // Respatialization sets the channels' volumes: by their own origin, by
    // their entity's position, or the master volume for local sounds.
    PutRamp("sound/a.wav", 100);
    sfxHandle_t a = Register("sound/a.wav");
    vec3_t pos = {0, -80, 0};
    si.UpdateEntityPosition(4, pos);
    si.StartSound(left, 5, 1, a);
    si.StartSound(nullptr, 4, 1, a);
    si.StartLocalSound(a, 2);
    Listen();
    EXPECT_EQ(mixer.channels[95].leftVolume, 127);
    EXPECT_EQ(mixer.channels[95].rightVolume, 0);
    EXPECT_EQ(mixer.channels[94].leftVolume, 0);
    EXPECT_EQ(mixer.channels[94].rightVolume, 127);
    EXPECT_TRUE(mixer.channels[93].unattenuated);
    EXPECT_EQ(mixer.channels[93].leftVolume, 127);
}

TEST_F(MixerTest, BadEntityNumbersAreDropErrorsAndPagedOutSoundsReloadWhenPlayed) {
    Start();
    PutRamp("sound/a.wav", 100);
    sfxHandle_t a = Register("sound/a.wav");
    Listen();
    vec3_t o = {0, 0, 0};
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    struct {
        std::function<void()> call;
        const char *error;
    } cases[] = {
        {[&] { si.StartSound(nullptr, 1024, 1, a); }, "S_StartSound: bad entitynum 1024"},
        {[&] { si.StartSound(nullptr, -1, 1, a); }, "S_StartSound: bad entitynum -1"},
        {[&] { si.UpdateEntityPosition(1024, o); }, "S_UpdateEntityPosition: bad entitynum 1024"},
        {[&] { si.Respatialize(-5, o, axis, 0); }, "S_Respatialize: bad entitynum -5"},
    };
    for (const auto &c : cases) {
        thError_t e = TH_Catch(c.call);
        EXPECT_TRUE(e.raised) << c.error;
        EXPECT_EQ(e.level, ERRLVL_DROP) << c.error;
        EXPECT_STREQ(e.text, c.error);
    }
    si.StartSound(o, 5000, 1, a);  // with an origin any entity number plays
    EXPECT_EQ(Playing(5000, a), 1);

    TH_Printed([] { while (S_FreeOldestSound()) {} });
    ASSERT_EQ(s_knownSfx[a].chunks, nullptr);
    Age();
    si.StartSound(nullptr, 6, 1, a);
    EXPECT_NE(s_knownSfx[a].chunks, nullptr);
    EXPECT_TRUE(s_knownSfx[a].isResident);
    EXPECT_EQ(Playing(6, a), 1);
}
