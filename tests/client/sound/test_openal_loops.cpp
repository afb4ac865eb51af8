// The OpenAL back end's sounds that outlast one play, on OpenAL Soft's null
// output with the device paused unless a test needs it to play on: ambient
// loops in step and resumed in time, entity loops, raw streams with their
// bounded buffers, music with intro and loop files, and muting.
#include <math.h>

#include "client/sound/openal_backend_fixture.h"

class OpenALLoopTest : public OpenALPlayTest {
   protected:
    // One frame: the loops named, then the update.
    std::string Frame(std::initializer_list<std::pair<int, sfxHandle_t>> ambient,
                      std::initializer_list<std::pair<int, sfxHandle_t>> entity = {}) {
        si.ClearLoopingSounds(qfalse);
        vec3_t at = {100, 0, 0};
        for (auto [e, h] : ambient) si.AddRealLoopingSound(e, at, nullptr, h);
        for (auto [e, h] : entity) si.AddLoopingSound(e, at, nullptr, h);
        return Update();
    }
    // The sources with queued buffers, i.e. the streams and the music.
    static std::vector<int> Streaming(void) {
        std::vector<int> found;
        for (int i = 0; i < kSources; i++)
            if (Int(Src(i), AL_SOURCE_TYPE) == AL_STREAMING && Int(Src(i), AL_BUFFERS_QUEUED) > 0) found.push_back(i);
        return found;
    }
};

// ===========================================================================
// looping sounds
// ===========================================================================

TEST_F(OpenALLoopTest, AmbientLoopsOfOneSoundPlayInStep) {
    sfxHandle_t hum = Sound("sound/hum.wav", 22050);
    Frame({{10, hum}, {11, hum}});
    for (int i : {0, 1}) {
        EXPECT_TRUE(Playing(i)) << i;
        EXPECT_EQ(Int(Src(i), AL_LOOPING), AL_TRUE) << i;
    }
    EXPECT_EQ(Int(Src(0), AL_SAMPLE_OFFSET), Int(Src(1), AL_SAMPLE_OFFSET));
    // the first is the master: a loop added later starts where it is
    yalSourcei(Src(0), AL_SAMPLE_OFFSET, 5000);
    Frame({{10, hum}, {11, hum}, {12, hum}});
    EXPECT_TRUE(Playing(2));
    EXPECT_EQ(Int(Src(2), AL_SAMPLE_OFFSET), 5000);
}

TEST_F(OpenALLoopTest, AmbientLoopOutOfRangeResumesWhereItWouldHaveBeen) {
    sfxHandle_t hum = Sound("sound/hum.wav", 4 * 22050);  // 4 seconds
    Frame({{10, hum}});
    ASSERT_TRUE(Playing(0));
    yalSourcef(Src(0), AL_SEC_OFFSET, 3.5f);
    // out of hearing range: stopped, keeping its source and its place in time
    Listen(0, 5000, 0, 0);
    int beforeStop = Sys_Milliseconds();
    Frame({{10, hum}});
    int afterStop = Sys_Milliseconds();
    EXPECT_FALSE(Playing(0));
    EXPECT_EQ(Holds(0), 4 * 44100);
    TH_WaitUntil([afterStop] { return Sys_Milliseconds() >= afterStop + 600; }, 5000);
    Listen(0, 0, 0, 0);
    int beforeStart = Sys_Milliseconds();
    Frame({{10, hum}});
    int afterStart = Sys_Milliseconds();
    ASSERT_TRUE(Playing(0));
    // 3.5 s plus the time out of range, modulo the sound's 4 s
    float lo = 3.5f + (beforeStart - afterStop) * 0.001f, hi = 3.5f + (afterStart - beforeStop) * 0.001f;
    float offset = Float(Src(0), AL_SEC_OFFSET);
    while (offset < lo - 0.01f) offset += 4.0f;
    EXPECT_LE(offset, hi + 0.01f) << "between " << lo << " and " << hi;
    EXPECT_LT(Float(Src(0), AL_SEC_OFFSET), 4.0f);
}

TEST_F(OpenALLoopTest, LoopsNotAddedInAFrameEndOrStop) {
    sfxHandle_t hum = Sound("sound/hum.wav", 1300), buzz = Sound("sound/buzz.wav", 1400);
    Frame({{21, hum}}, {{20, buzz}});  // the ambient loop on source 0, the entity's on 1
    EXPECT_TRUE(Playing(0));
    EXPECT_TRUE(Playing(1));
    Frame({});
    // the ambient loop is stopped and keeps its source; the entity's is freed
    EXPECT_FALSE(Playing(0));
    EXPECT_EQ(Holds(0), 2600);
    EXPECT_FALSE(Playing(1));
    EXPECT_EQ(Holds(1), 0);
    // added again, the ambient loop plays on its source
    Frame({{21, hum}});
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(Holds(1), 0);
    // stopping it frees the source
    si.StopLoopingSound(21);
    EXPECT_EQ(Holds(0), 0);
    EXPECT_FALSE(Playing(0));
}

TEST_F(OpenALLoopTest, AChangedLoopSoundRestartsTheLoop) {
    sfxHandle_t hum = Sound("sound/hum.wav", 22050), buzz = Sound("sound/buzz.wav", 22000);
    for (bool ambient : {true, false}) {
        auto frame = [&](sfxHandle_t h) { return ambient ? Frame({{30, h}}) : Frame({}, {{30, h}}); };
        frame(hum);
        ASSERT_EQ(Holds(0), 44100) << ambient;
        yalSourcei(Src(0), AL_SAMPLE_OFFSET, 7000);
        frame(buzz);
        EXPECT_EQ(Holds(0), 44000) << ambient;
        EXPECT_TRUE(Playing(0)) << ambient;
        EXPECT_EQ(Int(Src(0), AL_LOOPING), AL_TRUE) << ambient;
        EXPECT_EQ(Int(Src(0), AL_SAMPLE_OFFSET), 0) << ambient;
        si.StopAllSounds();
    }
}

// ===========================================================================
// raw streams
// ===========================================================================

TEST_F(OpenALLoopTest, ARawStreamHoldsAtMostTwentyBuffersAndReusesThem) {
    Cvar_Set("developer", "1");
    size_t before = LiveBuffers().size();
    std::string pcm = SND_Signal(100, 1, 22050);
    const byte *data = (const byte *)pcm.data();
    for (int i = 0; i < 20; i++) si.RawSamples(1, 100, 22050, 2, 1, data, 1.0f, -1);
    ASSERT_EQ(Streaming(), std::vector<int>{0});
    EXPECT_EQ(Int(Src(0), AL_BUFFERS_QUEUED), 20);
    std::string out = TH_Printed([&] { si.RawSamples(1, 100, 22050, 2, 1, data, 1.0f, -1); });
    EXPECT_EQ(out, "^1WARNING: Steam dropping raw samples, reached MAX_STREAM_BUFFERS\n");
    EXPECT_EQ(Int(Src(0), AL_BUFFERS_QUEUED), 20);
    EXPECT_EQ(LiveBuffers().size(), before + 20);
    // without entity: on the listener, at the stream's volume
    EXPECT_EQ(Int(Src(0), AL_SOURCE_RELATIVE), AL_TRUE);
    EXPECT_NEAR(Float(Src(0), AL_GAIN), 0.8f, 1e-6);

    // played buffers come back and are filled again; no new ones are made
    Pause(false);
    EXPECT_TRUE(TH_WaitUntil([] { return Int(Src(0), AL_BUFFERS_PROCESSED) >= 5; }, 10000));
    Pause(true);
    Update();
    ALint queued = Int(Src(0), AL_BUFFERS_QUEUED);
    EXPECT_LE(queued, 15);
    for (int i = queued; i < 25; i++) si.RawSamples(1, 100, 22050, 2, 1, data, 1.0f, -1);
    EXPECT_EQ(Int(Src(0), AL_BUFFERS_QUEUED), 20);
    EXPECT_EQ(LiveBuffers().size(), before + 20);
    // a stream that ran dry is released with its buffers
    Pause(false);
    EXPECT_TRUE(TH_WaitUntil([] { return Int(Src(0), AL_SOURCE_STATE) == AL_STOPPED; }, 10000));
    Update();
    EXPECT_EQ(Streaming(), std::vector<int>{});
    EXPECT_EQ(LiveBuffers().size(), before);
}

TEST_F(OpenALLoopTest, AStreamAtAnEntityFollowsItAndStartsOverWhenItsSourceIsTaken) {
    sfxHandle_t a = Sound("sound/a.wav", 1000);
    size_t before = LiveBuffers().size();
    std::string pcm = SND_Signal(100, 1, 22050);
    Place(3, 200, 0, 0);
    si.RawSamples(70, 100, 22050, 2, 1, (const byte *)pcm.data(), 1.0f, 3);
    ASSERT_EQ(Streaming(), std::vector<int>{0});
    EXPECT_EQ(Int(Src(0), AL_SOURCE_RELATIVE), AL_FALSE);
    Place(3, 300, 0, 0);
    Update();
    ALfloat pos[3] = {};
    yalGetSourcefv(Src(0), AL_POSITION, pos);
    EXPECT_FLOAT_EQ(pos[0], 300.0f);
    // one-shots fill the pool; the next takes the stream's source, and the
    // stream lets go of it with its buffers
    vec3_t at = {10, 0, 0};
    for (int i = 0; i < kSources; i++) si.StartSound(at, 1, 0, a);
    EXPECT_EQ(PlayingSize(2000), kSources);
    EXPECT_EQ(LiveBuffers().size(), before);
    std::string out = TH_Printed([&] { si.RawSamples(70, 100, 22050, 2, 1, (const byte *)pcm.data(), 1.0f, 3); });
    EXPECT_EQ(out, "^1ERROR: Can't allocate streaming streamSource\n");
    Update();
    EXPECT_EQ(PlayingSize(2000), kSources);

    // the stream plays as the other streams do: a request of its own priority
    // (an entity's loop) finds no source rather than breaking the voice up
    for (int i = 0; i < kSources; i++) yalSourceStop(Src(i));
    Update();
    si.RawSamples(70, 100, 22050, 2, 1, (const byte *)pcm.data(), 1.0f, 3);
    ASSERT_EQ(Streaming(), std::vector<int>{0});
    for (int i = 1; i < kSources; i++) si.StartSound(at, 1, 0, a);
    EXPECT_EQ(PlayingSize(2000), kSources - 1);
    si.ClearLoopingSounds(qfalse);
    si.AddLoopingSound(5, at, nullptr, a);
    Update();
    EXPECT_EQ(Streaming(), std::vector<int>{0});
    EXPECT_TRUE(Playing(0));
    EXPECT_EQ(PlayingSize(2000), kSources - 1);
}

// ===========================================================================
// music
// ===========================================================================

TEST_F(OpenALLoopTest, MusicPlaysTheIntroOnceThenTheLoopFileOverAndOver) {
    // an intro that fits one buffer's fill, and a loop file of 3000 bytes;
    // one queue holds one format, so they differ only in length
    Put("music/intro.wav", WAV_Make(wavFormat_t{}, SND_Signal(1000, 1, 22050)));
    Put("music/loop.wav", WAV_Make(wavFormat_t{}, SND_Signal(1500, 1, 22050)));
    struct {
        const char *intro, *loop;
        std::vector<int> sizes;  // of the four buffers, in queue order
    } cases[] = {
        {"music/intro.wav", "music/loop.wav", {2000, 3000, 3000, 3000}},
        {"music/loop.wav", "music/loop.wav", {3000, 3000, 3000, 3000}},
        {"music/intro.wav", nullptr, {2000, 2000, 2000, 2000}},
        {"", "music/loop.wav", {3000, 3000, 3000, 3000}},
    };
    size_t before = LiveBuffers().size();
    for (const auto &c : cases) {
        std::string what = std::string(c.intro) + " " + (c.loop ? c.loop : "(none)");
        si.StartBackgroundTrack(c.intro, c.loop);
        std::vector<ALuint> live = LiveBuffers();
        ASSERT_EQ(live.size(), before + 4) << what;
        std::vector<int> sizes;
        for (size_t i = before; i < live.size(); i++) sizes.push_back(BufferInt(live[i], AL_SIZE));
        EXPECT_EQ(sizes, c.sizes) << what;
        ASSERT_EQ(Streaming().size(), 1u) << what;
        int music = Streaming()[0];
        EXPECT_TRUE(Playing(music)) << what;
        EXPECT_EQ(Int(Src(music), AL_BUFFERS_QUEUED), 4) << what;
        EXPECT_NEAR(Float(Src(music), AL_GAIN), 0.25f, 1e-6) << what;
        EXPECT_EQ(Int(Src(music), AL_SOURCE_RELATIVE), AL_TRUE) << what;
        // played buffers are refilled from the loop file, which reopens at its end
        Pause(false);
        EXPECT_TRUE(TH_WaitUntil([music] { return Int(Src(music), AL_BUFFERS_PROCESSED) >= 1; }, 10000)) << what;
        Pause(true);
        ALuint first = live[before];
        Update();
        EXPECT_EQ(Int(Src(music), AL_BUFFERS_QUEUED), 4) << what;
        EXPECT_EQ(BufferInt(first, AL_SIZE), c.loop && c.loop[0] ? 3000 : 2000) << what;
        si.StopBackgroundTrack();
        EXPECT_EQ(LiveBuffers().size(), before) << what;
        EXPECT_EQ(Streaming().size(), 0u) << what;
        EXPECT_EQ(Holds(music), 0) << what;
    }
    // no music: stopping does nothing; a missing file plays nothing
    si.StopBackgroundTrack();
    si.StartBackgroundTrack("music/none.wav", nullptr);
    si.StartBackgroundTrack(nullptr, "");
    EXPECT_EQ(LiveBuffers().size(), before);
    // and leaves no source locked: the pool is whole for one-shots
    sfxHandle_t a = Sound("sound/a.wav", 1000);
    vec3_t at = {10, 0, 0};
    for (int i = 0; i < kSources; i++) si.StartSound(at, 1, 0, a);
    EXPECT_EQ(PlayingSize(2000), kSources);
}

// ===========================================================================
// muting
// ===========================================================================

TEST_F(OpenALLoopTest, MutingSilencesEverySourceAndUnmutingRestoresThem) {
    sfxHandle_t a = Sound("sound/a.wav", 1000), hum = Sound("sound/hum.wav", 1300);
    Put("music/loop.wav", WAV_Make(wavFormat_t{}, SND_Signal(1500, 1, 22050)));
    vec3_t at = {10, 0, 0};
    si.StartSound(at, 1, 0, a);
    si.StartLocalSound(a, 0);
    Frame({{40, hum}});
    std::string pcm = SND_Signal(100, 1, 22050);
    si.RawSamples(0, 100, 22050, 2, 1, (const byte *)pcm.data(), 0.5f, -1);
    si.StartBackgroundTrack("music/loop.wav", nullptr);
    const float unmuted[5] = {0.8f, 0.8f, 0.8f, 0.4f, 0.25f};  // one-shot, local, loop, stream, music
    for (int i = 0; i < 5; i++) ASSERT_NEAR(Float(Src(i), AL_GAIN), unmuted[i], 1e-6) << i;

    s_muted->integer = 1;
    s_muted->modified = qtrue;
    Frame({{40, hum}});
    for (int i = 0; i < 5; i++) EXPECT_EQ(Float(Src(i), AL_GAIN), 0.0f) << i;
    // what starts while muted is silent too
    si.RawSamples(0, 100, 22050, 2, 1, (const byte *)pcm.data(), 0.5f, -1);
    si.StartLocalSound(a, 0);
    EXPECT_EQ(Float(Src(3), AL_GAIN), 0.0f);
    EXPECT_EQ(Float(Src(5), AL_GAIN), 0.0f);

    s_muted->integer = 0;
    s_muted->modified = qtrue;
    Frame({{40, hum}});
    for (int i : {0, 1, 2, 4}) EXPECT_NEAR(Float(Src(i), AL_GAIN), unmuted[i], 1e-6) << i;
    EXPECT_NEAR(Float(Src(5), AL_GAIN), 0.8f, 1e-6);
}
