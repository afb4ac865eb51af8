// The sound front end in-process with the client's engine: start-up and the
// choice of back end, the table check, the forwarders, the mute rule and the
// sound commands, on the test back end or the mixer under SDL's dummy driver.
#include "client/client_fixture.h"
#include "support/sound_backend.h"

// The tests call the S_ functions and console commands and read what came out of the other side.
// In most of them TSB_Install puts a test back end in place that logs each call as a line of text,
// so a whole sequence is checked by comparing one string; two tests leave it out and let the mixer
// run on SDL. Cvars that steer the choice of back end are set before Start, which runs S_Init, and
// the log is cleared after it where only later calls matter. Sound is shut down in TearDown before
// the test back end and the core go away.
class SoundFrontTest : public CoreTest {
   protected:
    void SetUp() override {
        TH_UseDummySdl();
        CoreTest::SetUp();
    }
    void TearDown() override {
        // The shutdown is caught so that an error in it cannot skip the rest of the clean-up. It
        // comes before TSB_Uninstall because it may still call into the back end.
        TH_Catch([] { S_Shutdown(); });
        TSB_Uninstall();
        CoreTest::TearDown();
    }

    // S_Init with what it printed; the test fails on an error.
    static std::string Start() {
        // The catch sits inside the print capture, so an error raised by S_Init ends there and the
        // text printed up to that point is still returned.
        thError_t e{};
        std::string out = TH_Printed([&] { e = TH_Catch([] { S_Init(); }); });
        EXPECT_FALSE(e.raised) << e.text;
        return out;
    }
    // Clearing the log first means the result holds just the calls this command caused. What the
    // command prints is dropped, so tests of usage messages capture it themselves.
    static std::string Run(const char *command) {
        TSB_ClearLog();
        TH_Printed([command] { Cmd_ExecuteString(command); });
        return TSB_Log();
    }
};

TEST_F(SoundFrontTest, DisabledSoundRegistersNothingAndForwardsNothing) {
    TSB_Install();
    // The variable is created with "0" before S_Init runs, and that value is the one S_Init finds.
    Cvar_Get("s_initsound", "0", 0);
    std::string out = Start();
    EXPECT_EQ(out, "------ Initializing Sound ------\nSound disabled.\n--------------------------------\n");
    for (const char *cmd : {"play", "music", "stopmusic", "s_list", "s_stop", "s_info"}) EXPECT_EQ(Cmd_FindCommand(cmd), nullptr) << cmd;
    // With no back end running, the forwarders answer 0, both for a handle and for a count of
    // samples.
    EXPECT_EQ(S_RegisterSound("sound/x.wav", qfalse), 0);
    EXPECT_EQ(S_AvailableCaptureSamples(), 0);
    S_StartLocalSound(1, 6);
    S_Update();
    EXPECT_EQ(TSB_Log(), "");  // the back end was never started
    // the variables exist all the same, with their defaults and flags
    EXPECT_STREQ(Cvar_VariableString("s_volume"), "0.8");
    EXPECT_STREQ(Cvar_VariableString("s_musicvolume"), "0.25");
    // Asking for a variable that exists returns it as it is, so the empty default and zero flags
    // here change nothing.
    EXPECT_TRUE(Cvar_Get("s_muted", "", 0)->flags & CVAR_ROM);
    EXPECT_TRUE(Cvar_Get("s_backend", "", 0)->flags & CVAR_ROM);
}

TEST_F(SoundFrontTest, EveryEmptySlotIsTheFatalInterfaceError) {
    // Each pass installs the test back end with a different slot left empty, so a single gap
    // anywhere in the table has to be enough to make S_Init raise the error.
    for (int slot = 0; slot < SOUND_BACKEND_SLOTS; slot++) {
        TSB_Install(slot);
        thError_t e{};
        TH_Printed([&] { e = TH_Catch([] { S_Init(); }); });
        EXPECT_TRUE(e.raised) << "slot " << slot;
        EXPECT_EQ(e.level, ERRLVL_FATAL) << "slot " << slot;
        EXPECT_STREQ(e.text, "Sound interface invalid") << "slot " << slot;
        // The error state is cleared and the sound system shut down so that the next slot gets a
        // fresh S_Init.
        Com_ClearErrorState();
        TH_Catch([] { S_Shutdown(); });
    }
}

TEST_F(SoundFrontTest, ChoosesTheBackEndAndReportsIt) {
    // The middle case tells "not tried" from "failed": the test back end could have served as
    // OpenAL, but the setting 0 leads to "base" all the same.
    struct {
        const char *useOpenAL;
        bool testAsOpenAL;  // the test back end also stands for OpenAL
        const char *backend;
    } cases[] = {
        {"1", true, "OpenAL"},
        {"0", true, "base"},  // OpenAL not tried
        {"1", false, "base"},  // OpenAL fails to start
    };
    for (const auto &c : cases) {
        // Slot -1 leaves no slot empty, so the table passes the check.
        TSB_Install(-1, c.testAsOpenAL);
        Cvar_Set("s_useOpenAL", c.useOpenAL);
        std::string out = Start();
        EXPECT_STREQ(Cvar_VariableString("s_backend"), c.backend) << c.useOpenAL << c.testAsOpenAL;
        // One Start and no more: a back end that has started is not followed by a try of the
        // other. The SoundInfo line is S_Init's own report.
        EXPECT_EQ(TSB_Log(), "Start\nSoundInfo\n");
        EXPECT_TRUE(TH_InOrder(out, {"------ Initializing Sound ------\n", "Sound initialization successful.\n",
                                     "--------------------------------\n"}))
            << out;
        TSB_ClearLog();
        S_Shutdown();
        EXPECT_EQ(TSB_Log(), "Shutdown\n");
        EXPECT_EQ(Cmd_FindCommand("play"), nullptr);
        S_StopAllSounds();  // no back end now
        // The log was not cleared after the shutdown, so the unchanged text shows that the stop
        // call went nowhere.
        EXPECT_EQ(TSB_Log(), "Shutdown\n");
    }
}

TEST_F(SoundFrontTest, WithoutOpenALTheMixerRunsOnTheSdlDevice) {
    // OpenAL is asked for here, so reaching "base" is the fallback at work and not the setting.
    Cvar_Get("s_useOpenAL", "1", CVAR_ARCHIVE | CVAR_LATCH);
    std::string out = Start();
    EXPECT_STREQ(Cvar_VariableString("s_backend"), "base");
    EXPECT_TRUE(TH_InOrder(out, {"SDL audio driver is \"dummy\".\n", "SDL audio initialized.\n", "----- Sound Info -----\n",
                                 "    2 channels\n", "Sound initialization successful.\n"}))
        << out;
    out = TH_Printed([] { S_Shutdown(); });
    EXPECT_TRUE(TH_InOrder(out, {"Closing SDL audio playback device...\n", "SDL audio shut down.\n"})) << out;
}

TEST_F(SoundFrontTest, BothBackEndsFailingLeavesTheCommandsAndSilence) {
    // With OpenAL switched off, the mixer is the last choice, and the unknown SDL driver name
    // makes that fail as well.
    Cvar_Set("s_useOpenAL", "0");
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::string out = Start();
    TH_UseDummySdl();
    EXPECT_TRUE(TH_InOrder(out, {"FAILED (", "Sound initialization failed.\n", "--------------------------------\n"})) << out;
    // This differs from sound disabled by s_initsound, where the commands are not registered at
    // all.
    EXPECT_NE(Cmd_FindCommand("play"), nullptr);
    EXPECT_EQ(S_RegisterSound("sound/x.wav", qfalse), 0);
    Cmd_ExecuteString("play sound/x.wav");  // does nothing
}

TEST_F(SoundFrontTest, ForwardersPassTheirArgumentsUnchanged) {
    TSB_Install();
    Start();
    // Start has already logged its own Start and SoundInfo lines, which would otherwise come first
    // in the comparison.
    TSB_ClearLog();
    // Neighbouring arguments get different values, so two that were swapped on the way would show
    // in the log.
    vec3_t o = {1, 2, 3}, v = {4, 5, 6};
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    byte data[4] = {7, 0, 0, 0};
    byte captured[8];
    S_StartSound(o, 3, 4, 5);
    // A null origin has to arrive as null and not as a zero vector, which the log prints
    // differently.
    S_StartSound(nullptr, 3, 4, 5);
    S_StartLocalSound(9, 2);
    S_StartBackgroundTrack("music/a", "music/b");
    S_StopBackgroundTrack();
    // The log shows the first data byte, 7, which proves that the caller's own buffer was passed
    // on.
    S_RawSamples(65, 2, 22050, 2, 1, data, 0.5f, 12);
    S_StopAllSounds();
    S_ClearLoopingSounds(qtrue);
    S_AddLoopingSound(7, o, v, 3);
    S_AddRealLoopingSound(8, o, v, 4);
    S_StopLoopingSound(8);
    S_Respatialize(1, o, axis, 1);
    S_UpdateEntityPosition(2, v);
    S_DisableSounds();
    S_BeginRegistration();
    EXPECT_EQ(S_RegisterSound("sound/x.wav", qtrue), 0);
    S_ClearSoundBuffer();
    S_SoundInfo();
    S_SoundList();
    S_StartCapture();
    // 42 and the 0x5a below come from the test back end, so these two lines check the way back: a
    // return value and a filled buffer. Four 16-bit samples take 8 bytes, so captured[7] is the
    // last one.
    EXPECT_EQ(S_AvailableCaptureSamples(), 42);
    S_Capture(4, captured);
    EXPECT_EQ(captured[7], 0x5a);
    S_StopCapture();
    S_MasterGain(0.25f);
    EXPECT_EQ(TSB_Log(),
              "StartSound((1 2 3), 3, 4, 5)\n"
              "StartSound((null), 3, 4, 5)\n"
              "StartLocalSound(9, 2)\n"
              "StartBackgroundTrack(music/a, music/b)\n"
              "StopBackgroundTrack\n"
              "RawSamples(65, 2, 22050, 2, 1, 7, 0.5, 12)\n"
              "StopAllSounds\n"
              "ClearLoopingSounds(1)\n"
              "AddLoopingSound(7, (1 2 3), (4 5 6), 3)\n"
              "AddRealLoopingSound(8, (1 2 3), (4 5 6), 4)\n"
              "StopLoopingSound(8)\n"
              "Respatialize(1, (1 2 3), (0 1 0), 1)\n"
              "UpdateEntityPosition(2, (4 5 6))\n"
              "DisableSounds\n"
              "BeginRegistration\n"
              "RegisterSound(sound/x.wav, 1)\n"
              "ClearSoundBuffer\n"
              "SoundInfo\n"
              "SoundList\n"
              "StartCapture\n"
              "AvailableCaptureSamples\n"
              "Capture(4)\n"
              "StopCapture\n"
              "MasterGain(0.25)\n");
}

TEST_F(SoundFrontTest, MuteRuleFollowsFocusAndMinimising) {
    TSB_Install();
    cvarRecord_t *unfocused = Cvar_Get("com_unfocused", "0", CVAR_ROM);
    cvarRecord_t *minimized = Cvar_Get("com_minimized", "0", CVAR_ROM);
    Start();
    cvarRecord_t *muted = Cvar_Get("s_muted", "0", CVAR_ROM);
    // Runs one S_Update with the given focus and minimised state and returns the mute value. The
    // flag is cleared first, so afterwards it tells whether this frame changed the value. Both
    // inputs are read-only variables, hence Cvar_Set2 with qtrue.
    auto frame = [&](const char *u, const char *m) {
        Cvar_Set2("com_unfocused", u, qtrue);
        Cvar_Set2("com_minimized", m, qtrue);
        muted->modified = qfalse;
        TSB_ClearLog();
        S_Update();
        EXPECT_EQ(TSB_Log(), "Update\n");  // the back end's frame follows the rule
        return muted->integer;
    };

    // with both settings 0 nothing ever mutes
    EXPECT_EQ(frame("1", "1"), 0);
    EXPECT_FALSE(muted->modified);

    Cvar_Set("s_muteWhenUnfocused", "1");
    // The flag follows changes only: going from 0 to 1 sets it, a second unfocused frame leaves it
    // clear, and regaining focus sets it again.
    EXPECT_EQ(frame("1", "0"), 1);
    EXPECT_TRUE(muted->modified);
    EXPECT_STREQ(muted->string, "0");  // only the integer changes
    EXPECT_EQ(frame("1", "0"), 1);
    EXPECT_FALSE(muted->modified);  // no change, no flag
    EXPECT_EQ(frame("0", "0"), 0);
    EXPECT_TRUE(muted->modified);
    EXPECT_EQ(frame("0", "1"), 0);  // minimising is not asked for

    Cvar_Set("s_muteWhenUnfocused", "0");
    Cvar_Set("s_muteWhenMinimized", "1");
    // The settings are independent: now minimising mutes, and losing focus alone no longer does.
    EXPECT_EQ(frame("0", "1"), 1);
    EXPECT_EQ(frame("1", "0"), 0);
    (void)unfocused;
    (void)minimized;
}

TEST_F(SoundFrontTest, PlayRegistersEachNameAndPlaysTheFoundOnesOnChannel6) {
    TSB_Install();
    Start();
    // Handles follow the order of adding, so a.wav gets 1 and c.wav gets 2. The missing file gets
    // 0, which is why no StartLocalSound line follows it and the command goes on to the next name.
    TSB_AddSound("sound/a.wav");
    TSB_AddSound("sound/c.wav");
    EXPECT_EQ(Run("play sound/a.wav sound/missing.wav sound/c.wav"),
              "RegisterSound(sound/a.wav, 0)\nStartLocalSound(1, 6)\n"
              "RegisterSound(sound/missing.wav, 0)\n"
              "RegisterSound(sound/c.wav, 0)\nStartLocalSound(2, 6)\n");
    std::string out = TH_Printed([] { Cmd_ExecuteString("play"); });
    EXPECT_EQ(out, "Usage: play <sound filename> [sound filename] [sound filename] ...\n");
}

TEST_F(SoundFrontTest, MusicAndTheOtherCommandsReachTheirSlots) {
    TSB_Install();
    Start();
    // The empty logs for "music" with no name or three names show that a wrong argument count
    // never reaches the back end.
    struct {
        const char *command;
        const char *log;
    } cases[] = {
        {"music music/intro", "StartBackgroundTrack(music/intro, (null))\n"},  // the intro loops
        {"music music/intro music/loop", "StartBackgroundTrack(music/intro, music/loop)\n"},
        {"music", ""},
        {"music a b c", ""},
        {"stopmusic", "StopBackgroundTrack\n"},
        {"s_stop", "StopAllSounds\n"},
        {"s_info", "SoundInfo\n"},
        {"s_list", "SoundList\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(Run(c.command), c.log) << c.command;
    // Run threw the printed text away, so the two wrong forms are executed once more to check the
    // usage line.
    for (const char *usage : {"music", "music a b c"}) {
        std::string out = TH_Printed([usage] { Cmd_ExecuteString(usage); });
        EXPECT_EQ(out, "Usage: music <musicfile> [loopfile]\n") << usage;
    }
}
