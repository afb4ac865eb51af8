// Voice chat in process, on an active connection with the native test
// client game and the test sound back end: the rate check, send targets,
// capture and encoding of served samples, the packet writer's drop, and
// playback of voice messages the test writes, through the raw streams.
#include <opus.h>

#include <cmath>
#include <set>

#include "client/cgame_fixture.h"
#include "support/sound_backend.h"

// These tests push samples and messages through the voice code and look at what comes out at each
// end. For sending, samples given to TSB_ServeCapture are encoded by CL_CaptureVoip into the
// pending packet in clc, which CL_WritePacket sends and clears. For receiving, Receive builds a
// message body, CL_ParseVoip decodes it, and the result lands in the test back end's raw streams.
// The connection state in clc and the voice cvars are shared by all of these steps, so tests that
// capture without a packet writer clear the pending packet themselves.
class VoiceTest : public CgameTest {
   protected:
    void SetUp() override {
        CgameTest::SetUp();
        // A failed ASSERT in the base class returns only from that function, so the steps here
        // have to stop by themselves.
        if (HasFatalFailure()) return;
        LoadModule(VMMODE_NATIVE);
        // The test back end has to be in place before S_Init, which starts the sound system on it.
        TSB_Install(-1, true);
        ASSERT_FALSE(TH_Catch([] { S_Init(); }).raised);
        Cvar_Set("developer", "1");
        clc.state = CONN_ACTIVE;
        clc.voipEnabled = qtrue;
        clc.clientNum = 0;
        Printed([] { CL_InitVoipCodec(); });
        ASSERT_TRUE(clc.voipCodecInitialized);
        Capture();  // settles the settings' first change marks
        // Start-up has already filled the log, and the tests compare it against their own steps
        // only.
        TSB_ClearLog();
    }
    // The codec goes first because ending a recording still calls the sound back end. Each of the
    // first two steps catches its own errors, so that the back end is removed and the base class
    // cleans up even if one of them raises.
    void TearDown() override {
        TH_Catch([] { CL_ShutdownVoipCodec(); });
        TH_Catch([] { S_Shutdown(); });
        TSB_Uninstall();
        CgameTest::TearDown();
    }

    // Runs one capture step and returns what it printed. An error raised inside is caught and not
    // passed on, so tests judge the step by its text, the log and the state in clc.
    static std::string Capture() {
        return Printed([] { TH_Catch([] { CL_CaptureVoip(); }); });
    }
    // Turns the packed target bits into a set of client numbers, which compares and prints more
    // clearly than raw bytes.
    static std::set<int> Targets() {
        std::set<int> bits;
        for (int i = 0; i < MAX_CLIENTS; i++)
            if (Com_IsVoipTarget(clc.voipTargets, (int)sizeof(clc.voipTargets), i)) bits.insert(i);
        return bits;
    }

    // An Opus packet of frames 20 ms frames of a tone.
    static std::vector<byte> Encode(int frames) {
        int error;
        OpusEncoder *e = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
        // At 48000 samples a second, 20 ms are 960 samples, so three frames would need 2880.
        std::vector<int16_t> pcm(960 * frames);
        for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(8000 * sin(i * 2 * M_PI * 440 / 48000));
        std::vector<byte> out(1024);
        int n = opus_encode(e, pcm.data(), (int)pcm.size(), out.data(), (int)out.size());
        opus_encoder_destroy(e);
        // opus_encode returns a negative code on failure, which becomes an empty packet here.
        out.resize(n > 0 ? n : 0);
        return out;
    }

    // One voice message with defaults that play: sender 3, the first packet of generation 1,
    // holding one encoded frame. Flag value 2 asks for direct playback and 1 for spatial. A test
    // that changes data or frames has to keep the two in step itself, since neither is derived
    // from the other.
    struct voice_t {
        int sender = 3, generation = 1, sequence = 0, frames = 1, flags = 2;
        std::vector<byte> data = Encode(1);
        int size = -1;     // the size field, when it is not the data's
        bool cut = false;  // the message ends after the generation
    };
    // Parses one svc_voipOpus body; what it printed. *after gets the long
    // written behind the packet, as the parser left the message.
    static std::string Receive(const voice_t &v, qboolean ignore = qfalse, int *after = nullptr) {
        static byte buf[MAX_MSGLEN];
        msg_t m;
        MSG_Init(&m, buf, sizeof(buf));
        // The order and widths of these writes are the message format that CL_ParseVoip reads
        // back, so they can only change together with the parser.
        MSG_WriteShort(&m, v.sender);
        MSG_WriteByte(&m, v.generation);
        if (!v.cut) {
            MSG_WriteLong(&m, v.sequence);
            MSG_WriteByte(&m, v.frames);
            MSG_WriteShort(&m, v.size >= 0 ? v.size : (int)v.data.size());
            MSG_WriteBits(&m, v.flags, 2);
            MSG_WriteData(&m, v.data.data(), (int)v.data.size());
            // This value works as a marker: it reads back intact only if the parser consumed
            // exactly the voice packet, no more and no less.
            MSG_WriteLong(&m, 0x1234567);
        }
        MSG_BeginReading(&m);
        std::string out = Printed([&] { CL_ParseVoip(&m, ignore); });
        // Has to follow the parse, because it goes on from the position where the parser stopped.
        if (after) *after = MSG_ReadLong(&m);
        return out;
    }
};

TEST_F(VoiceTest, RateBelowTheLimitTurnsVoiceOff) {
    // One below the limit; 25000 further down is the lowest rate that passes.
    Cvar_Set("rate", "24999");
    std::string out = Capture();
    EXPECT_EQ(out,
              "^3Your network rate is too slow for VoIP.\n"
              "Set 'Data Rate' to 'LAN/Cable/xDSL' in 'Setup/System/Network'.\n"
              "Until then, VoIP is disabled.\n");
    EXPECT_STREQ(Cvar_VariableString("cl_voip"), "0");
    // Switching voice off also empties the advertised protocol, which returns as "opus" once the
    // rate is high enough and voice is on again.
    EXPECT_STREQ(Cvar_VariableString("cl_voipProtocol"), "");

    // The failed check wrote 0 into the cvar, so voice has to be switched on again along with the
    // higher rate.
    Cvar_Set("cl_voip", "1");
    Cvar_Set("rate", "25000");
    EXPECT_EQ(Capture().find("too slow"), std::string::npos);
    EXPECT_STREQ(Cvar_VariableString("cl_voip"), "1");
    EXPECT_STREQ(Cvar_VariableString("cl_voipProtocol"), "opus");
}

TEST_F(VoiceTest, SendTargetsParse) {
    std::set<int> all;
    for (int i = 0; i < MAX_CLIENTS; i++) all.insert(i);
    // "ALLx" shows that the word is matched without regard to case and by its beginning only. In
    // "crosshair,2" the 7 is the client game's answer and the 2 comes from the text. An unknown
    // word such as "nobody" is skipped without a warning, and a bad number warns but sets no bit.
    struct {
        const char *text;
        std::set<int> bits;
        bool spatial;
        const char *printed;
    } cases[] = {
        {"all,3 5 spatial", all, false, ""},  // "all" ends the parse
        {"ALLx", all, false, ""},
        {"1,5 spatial", {1, 5}, true, ""},
        {"spatial", {}, true, ""},
        {"", {}, false, ""},
        {"70", {}, false, "^3WARNING: VoIP target 70 is not a valid client number\n"},
        {"attacker", {9}, false, ""},  // the test client game's answers
        {"crosshair,2", {2, 7}, false, ""},
        {"nobody 4", {4}, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Cvar_Set("cl_voipSendTarget", c.text);
        // The spatial flag starts out set, so the cases that expect it clear prove that the parser
        // resets it.
        clc.voipFlags = 1;
        EXPECT_EQ(Printed([] { CL_VoipParseTargets(); }), c.printed);
        EXPECT_EQ(Targets(), c.bits);
        EXPECT_EQ((clc.voipFlags & 1) != 0, c.spatial);
    }
}

TEST_F(VoiceTest, PacketWriterDropsVoiceWithoutListeners) {
    netadr_t loop{};
    loop.type = NETADR_LOOPBACK;
    // A loopback channel keeps the datagram inside this process, where the server side of the loop
    // can pick it up.
    Netchan_Setup(NETSRC_CLIENT, &clc.netchan, loop, 1, 0, qfalse);
    // the datagram the writer sends with the given pending voice and target
    auto Sent = [](int bytes, const char *target) {
        Cvar_Set("cl_voipSendTarget", target);
        // The writer looks at the parsed target bits and flags, so the new cvar text has to be
        // parsed before the packet is written.
        CL_VoipParseTargets();
        memset(clc.voipOutgoingData, 0x33, sizeof(clc.voipOutgoingData));
        clc.voipOutgoingDataSize = bytes;
        // Two frames pending move the sequence from 10 to 12. It advances even when the voice is
        // dropped for want of a target, and the pending size is cleared in both cases.
        clc.voipOutgoingDataFrames = bytes ? 2 : 0;
        clc.voipOutgoingSequence = 10;
        EXPECT_FALSE(TH_Catch([] { CL_WritePacket(); }).raised);
        EXPECT_EQ(clc.voipOutgoingDataSize, 0);
        EXPECT_EQ(clc.voipOutgoingSequence, bytes ? 12 : 10);  // sent or not
        static byte data[MAX_MSGLEN + 64];
        msg_t m;
        MSG_Init(&m, data, sizeof(data));
        netadr_t from;
        // Taking the datagram out each time also empties the loop, so the next call measures its
        // own packet.
        EXPECT_TRUE(NET_GetLoopPacket(NETSRC_SERVER, &from, &m));
        return m.curSize;
    };
    int without = Sent(0, "spatial");
    // With 300 bytes pending but no target, the datagram is as long as one without voice, which
    // shows that nothing of the packet was written.
    EXPECT_EQ(Sent(300, ""), without);
    // A margin of 100 is enough to tell the added voice from no voice without fixing the exact
    // length of the encoded message.
    EXPECT_GT(Sent(300, "spatial"), without + 100);
    EXPECT_GT(Sent(300, "5"), without + 100);
}

TEST_F(VoiceTest, CaptureEncodesWholeFramesOnly) {
    // A frame is 960 samples. While recording goes on, a packet waits for three frames: 2879
    // samples give nothing although two frames are there, and 3000 give 2880 encoded and 120 left.
    // The final step takes whatever whole frames exist, so 2000 samples give two frames and leave
    // 80, while 959 give none.
    struct {
        int served;
        bool finalFrame;  // the switch goes off before the step
        int frames;       // of the pending packet, 0 for none
        int left;         // captured samples still waiting
    } cases[] = {
        {1000, true, 1, 40}, {959, true, 0, 959}, {3000, false, 3, 120}, {2879, false, 0, 2879}, {2000, true, 2, 80},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.served);
        clc.voipOutgoingDataSize = clc.voipOutgoingDataFrames = 0;  // as the packet writer leaves them
        Cvar_Set("cl_voipSend", "1");
        // Samples left over from the previous case would otherwise count towards this one and
        // change the frame numbers.
        TSB_ServeCapture({});
        TSB_ClearLog();
        Capture();  // the first frame of the recording
        EXPECT_TRUE(TH_InOrder(TSB_Log(), {"MasterGain(0.2)\n", "StartCapture\n"})) << TSB_Log();
        std::vector<int16_t> tone(c.served);
        for (size_t i = 0; i < tone.size(); i++) tone[i] = (int16_t)(6000 * sin(i * 0.05));
        TSB_ServeCapture(tone);
        if (c.finalFrame) Cvar_Set("cl_voipSend", "0");
        // Cleared again so that the search for StopCapture below sees this step alone.
        TSB_ClearLog();
        std::string out = Capture();
        EXPECT_EQ(clc.voipOutgoingDataFrames, c.frames);
        EXPECT_EQ(clc.voipOutgoingDataSize > 0, c.frames > 0);
        EXPECT_EQ(S_AvailableCaptureSamples(), c.left);
        if (c.frames) {
            EXPECT_NE(out.find(va("VoIP: Send %d frames, %d bytes, ", c.frames, clc.voipOutgoingDataSize)), std::string::npos) << out;
        }
        bool stopped = TSB_Log().find("StopCapture\nMasterGain(1)\n") != std::string::npos;
        EXPECT_EQ(stopped, c.finalFrame) << TSB_Log();
        // A case that kept recording is stopped here, so that the next one begins with
        // StartCapture again. Any frames this last step encodes are thrown away at the top of the
        // loop.
        if (!c.finalFrame) {
            clc.voipOutgoingDataSize = clc.voipOutgoingDataFrames = 0;
            Cvar_Set("cl_voipSend", "0");
            Capture();
        }
        EXPECT_EQ(clc.voipPower, 0.0f);
    }
}

TEST_F(VoiceTest, CaptureFactorsOutsideTheIntegersStayDefined) {
    // The samples are scaled by this factor. With 1e30 a sample of 1000 lies far outside any
    // integer type, and nan fails every comparison with a bound; converting such a float to an
    // integer directly is undefined in C.
    for (const char *mult : {"1e30", "-1e30", "nan"}) {
        SCOPED_TRACE(mult);
        Cvar_Set("cl_voipCaptureMult", mult);
        clc.voipOutgoingDataSize = 0;
        Cvar_Set("cl_voipSend", "1");
        Capture();
        // Exactly three frames, so the packet is formed in this step and the frame count can be
        // checked.
        TSB_ServeCapture(std::vector<int16_t>(2880, 1000));
        Capture();
        EXPECT_EQ(clc.voipOutgoingDataFrames, 3);  // what the samples became is the codec's
        clc.voipOutgoingDataSize = 0;
        Cvar_Set("cl_voipSend", "0");
        Capture();
    }
    Cvar_Set("cl_voipCaptureMult", "2");
}

TEST_F(VoiceTest, GenerationsStartWithRecordingsAndSilence) {
    // The largest value the generation byte can hold, so the new recording has to wrap.
    clc.voipOutgoingGeneration = 255;
    Cvar_Set("cl_voipSend", "1");
    Capture();
    EXPECT_EQ(clc.voipOutgoingGeneration, 1);  // never 0
    EXPECT_EQ(clc.voipOutgoingSequence, 0);

    // under voice-activity detection a silent packet is dropped
    Cvar_Set("cl_voipUseVAD", "1");
    TSB_ServeCapture(std::vector<int16_t>(2880, 0));
    Capture();
    EXPECT_EQ(clc.voipOutgoingDataSize, 0);
    // Dropping the silent packet begins a new generation, so the receiver takes the next packet as
    // a fresh start and not as a continuation.
    EXPECT_EQ(clc.voipOutgoingGeneration, 2);
    EXPECT_STREQ(Cvar_VariableString("cl_voipSend"), "1");  // detection keeps the switch on
    // a loud one is kept
    std::vector<int16_t> loud(2880);
    // A square wave that changes sign every 8 samples, loud enough to count as speech.
    for (size_t i = 0; i < loud.size(); i++) loud[i] = (i & 8) ? 20000 : -20000;
    TSB_ServeCapture(loud);
    Capture();
    EXPECT_GT(clc.voipOutgoingDataSize, 0);
    // The silence already moved the generation on to 2, so the first packet after it must not move
    // it again.
    EXPECT_EQ(clc.voipOutgoingGeneration, 2);
    EXPECT_GT(clc.voipPower, 0.25f);
    Cvar_Set("cl_voipUseVAD", "0");
}

TEST_F(VoiceTest, CaptureWaitsForAnActiveVoiceConnection) {
    // Each case breaks just one condition: the connection is not active, voice is not enabled, or
    // the capture factor is zero. In all three the step switches cl_voipSend off itself and never
    // opens the capture device.
    struct {
        connState_t state;
        qboolean enabled;
        const char *mult;
    } cases[] = {{CONN_PRIMED, qtrue, "2"}, {CONN_ACTIVE, qfalse, "2"}, {CONN_ACTIVE, qtrue, "0"}};
    for (const auto &c : cases) {
        clc.state = c.state;
        clc.voipEnabled = c.enabled;
        Cvar_Set("cl_voipCaptureMult", c.mult);
        Cvar_Set("cl_voipSend", "1");
        TSB_ClearLog();
        Capture();
        EXPECT_STREQ(Cvar_VariableString("cl_voipSend"), "0");
        EXPECT_EQ(TSB_Log().find("StartCapture"), std::string::npos);
    }
    Cvar_Set("cl_voipCaptureMult", "2");
}

TEST_F(VoiceTest, GapsAreConcealedAndBreaksResetTheDecoder) {
    voice_t v;
    std::string out = Receive(v);
    EXPECT_TRUE(
        TH_InOrder(out, {"VoIP: packet accepted!\n", "VoIP: new generation 1!\n", "VoIP: playback 1920 bytes, 960 samples, 1 frames\n"}))
        << out;
    // Direct voice plays on stream sender + 1, so sender 3 is heard on stream 4. The 960 samples
    // of 16 bits are the 1920 bytes printed above.
    EXPECT_EQ(TSB_RawStream(4).samples.size(), 960u);

    v.sequence = 4;  // 1 expected: 3 frames lost
    out = Receive(v);
    // Each lost frame is filled with 2880 samples, so three of them plus the 960 received make
    // 9600 samples, or 19200 bytes.
    EXPECT_NE(out.find("VoIP: Dropped 3 frames from client #3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("VoIP: playback 19200 bytes, 9600 samples, 1 frames\n"), std::string::npos) << out;  // 3 concealed, then 960

    v.sequence = 9;  // 5 expected: 4 lost
    out = Receive(v);
    // Four lost frames are too many to conceal. Only the 960 samples of the packet itself are
    // played.
    EXPECT_NE(out.find("VoIP: Dropped way too many (4) frames from client #3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("VoIP: playback 1920 bytes, 960 samples"), std::string::npos) << out;

    v.sequence = 2;
    out = Receive(v);
    // Sequence 9 carried one frame, so 10 was expected. The late packet is reported but still
    // played.
    EXPECT_NE(out.find("VoIP: misordered sequence! 2 < 10!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("VoIP: playback 1920 bytes"), std::string::npos) << out;

    v.sequence = 0x7fffffff;  // the expected sequence passes INT_MAX
    Receive(v);
    v.sequence = 0;
    // After the wrap the parser must still see 0 as out of order and not take it for the next
    // packet.
    out = Receive(v);
    EXPECT_NE(out.find("misordered"), std::string::npos) << out;
}

TEST_F(VoiceTest, PlaybackStreamsAndWhatIsNotPlayed) {
    voice_t v;
    v.sender = 5;
    v.flags = 3;  // direct and spatial
    clc.voipGain[5] = 0.5f;
    Receive(v);
    // For sender 5 the direct stream is 5 + 1 = 6 and the spatial one 5 + 65 = 70.
    const tsbRawStream_t &direct = TSB_RawStream(6), &spatial = TSB_RawStream(70);
    EXPECT_EQ(direct.calls, 1);
    EXPECT_EQ(direct.rate, 48000);
    // The listener's gain for this player scales the direct stream only; the spatial one stays at
    // full volume and is placed at the sender's entity.
    EXPECT_FLOAT_EQ(direct.volume, 0.5f);
    EXPECT_EQ(direct.entityNum, -1);
    EXPECT_EQ(spatial.calls, 1);
    EXPECT_FLOAT_EQ(spatial.volume, 1.0f);
    EXPECT_EQ(spatial.entityNum, 5);
    EXPECT_EQ(direct.samples, spatial.samples);
    EXPECT_EQ(direct.samples.size(), 960u);

    // packets that are read but not played
    clc.voipIgnore[6] = qtrue;
    clc.voipGain[7] = 0;
    // Client 0 is this client's own number from SetUp, and 64 is one past the last client. The
    // rest are refused for a local setting, for the packet's size, for an early end, or because
    // the caller asked to skip the data.
    struct {
        const char *why;
        int sender;
        int size;
        bool cut;
        qboolean ignore;
    } cases[] = {
        {"own number", 0, -1, false, qfalse}, {"sender 64", 64, -1, false, qfalse},   {"ignored", 6, -1, false, qfalse},
        {"gain 0", 7, -1, false, qfalse},     {"4001 bytes", 3, 4001, false, qfalse}, {"short", 3, -1, true, qfalse},
        {"ignore data", 3, -1, false, qtrue},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        TSB_ClearLog();
        voice_t w;
        w.sender = c.sender;
        w.cut = c.cut;
        // The size field is left to follow the data, so the message really holds 4001 bytes and
        // the parser has to step over all of them.
        if (c.size >= 0) w.data.assign(c.size, 0x41);
        int after = 0;
        Receive(w, c.ignore, &after);
        EXPECT_EQ(TSB_Log(), "");
        if (!c.cut) {
            EXPECT_EQ(after, 0x1234567);  // read past whole
        }
    }
    Cmd_ExecuteString("voip muteall");
    TSB_ClearLog();
    Receive(v);
    EXPECT_EQ(TSB_Log(), "");

    // a demo plays the client's own voice
    Cmd_ExecuteString("voip unmuteall");
    // Sender 0 was refused above as the client's own number, and in a demo the same packet plays.
    // Both flags are still set, so its spatial stream is 0 + 65.
    clc.demoplaying = qtrue;
    v.sender = 0;
    Receive(v);
    EXPECT_EQ(TSB_RawStream(65).calls, 1);
    clc.demoplaying = qfalse;
}

TEST_F(VoiceTest, VoipCommand) {
    // Marks the reliable commands so far as acknowledged, which leaves room in the queue for those
    // this test adds.
    clc.reliableAcknowledge = clc.reliableSequence;
    // The lines run in order and build on each other: the gain of 0.5 set by one is read back by
    // the next, and -3 is then clamped to 0. Ignoring and muting are passed on to the server,
    // while the gain stays local.
    struct {
        const char *line;
        const char *printed;
        const char *queued;  // reliable command, "" for none
    } cases[] = {
        {"voip ignore 3", "VoIP: Now ignoring player #3\n", "voip ignore 3"},
        {"voip unignore 3", "VoIP: No longer ignoring player #3\n", "voip unignore 3"},
        {"voip ignore 64", "VoIP: invalid player ID#\n", ""},
        {"voip ignore x", "VoIP: invalid player ID#\n", ""},
        {"voip gain 4 0.5", "VoIP: player #4 gain now set to 0.500000\n", ""},
        {"voip gain 4", "VoIP: current gain for player #4 is 0.500000\n", ""},
        {"voip gain 4 -3", "VoIP: player #4 gain now set to 0.000000\n", ""},
        {"voip gain x 2", "", ""},
        {"voip gain 70", "VoIP: invalid player ID#\n", ""},
        {"voip gain x", "usage: voip gain <playerID#> [value]\n", ""},
        {"voip muteall", "VoIP: muting incoming voice\n", "voip muteall"},
        {"voip unmuteall", "VoIP: unmuting incoming voice\n", "voip unmuteall"},
        {"voip Muteall", "usage: voip [un]ignore <playerID#>\n       voip [un]muteall\n       voip gain <playerID#> [value]\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        int before = clc.reliableSequence;
        EXPECT_EQ(TH_Run(c.line), c.printed);
        if (c.queued[0]) {
            ASSERT_EQ(clc.reliableSequence, before + 1);
            // The command buffer is a ring. Masking the sequence picks the slot, which works
            // because the buffer size is a power of two.
            EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], c.queued);
        } else {
            EXPECT_EQ(clc.reliableSequence, before);
        }
    }
    EXPECT_FALSE(clc.voipIgnore[3]);
    EXPECT_EQ(clc.voipGain[4], 0.0f);

    // refusals, in their order
    Cvar_Set("g_gametype", "2");
    EXPECT_EQ(TH_Run("voip muteall"), "VoIP: command ignored: running in single-player mode\n");
    clc.demoplaying = qtrue;  // a demo is no single-player game
    EXPECT_EQ(TH_Run("voip muteall"), "VoIP: muting incoming voice\n");
    clc.demoplaying = qfalse;
    Cvar_Set("g_gametype", "0");
    Cvar_Set("ui_singlePlayerActive", "1");
    EXPECT_EQ(TH_Run("voip muteall"), "VoIP: command ignored: running in single-player mode\n");
    Cvar_Set("ui_singlePlayerActive", "0");
    // From here on each new obstacle is added while the earlier ones stay, so the changing message
    // shows the order of the checks: the connection before the codec, and the codec before the
    // server's support.
    clc.voipEnabled = qfalse;
    EXPECT_EQ(TH_Run("voip muteall"), "VoIP: command ignored: Server doesn't support VoIP\n");
    clc.voipCodecInitialized = qfalse;
    EXPECT_EQ(TH_Run("voip muteall"), "VoIP: command ignored: Voip codec not initialized\n");
    clc.state = CONN_PRIMED;
    EXPECT_EQ(TH_Run("voip muteall"), "VoIP: command ignored: Not connected to a server\n");
    // The flag was cleared by hand while the codec still existed, so it is put back for the
    // shutdown to see the true state.
    clc.voipCodecInitialized = qtrue;

    // the disconnect's tear-down removes the command
    CL_ShutdownVoipCodec();
    EXPECT_EQ(Cmd_FindCommand("voip"), nullptr);
}

TEST_F(VoiceTest, TearDownEndsARecording) {
    Cvar_Set("cl_voipSend", "1");
    Capture();
    std::vector<int16_t> tone(1500, 3000);
    TSB_ServeCapture(tone);
    clc.voipOutgoingDataSize = 5;  // a packet still waiting is dropped
    TSB_ClearLog();
    CL_ShutdownVoipCodec();
    EXPECT_STREQ(Cvar_VariableString("cl_voipSend"), "0");
    // The tear-down takes one last whole frame of 960 from the 1500 samples, then stops the
    // device, and restores the volume last.
    EXPECT_TRUE(TH_InOrder(TSB_Log(), {"Capture(960)\n", "StopCapture\n", "MasterGain(1)\n"})) << TSB_Log();
    EXPECT_FALSE(clc.voipCodecInitialized);
    EXPECT_EQ(clc.opusEncoder, nullptr);
}

TEST_F(VoiceTest, LegacyConnectionHasNoVoice) {
    clc.legacyProtocol = qtrue;
    // The server offers opus here, so only the legacy flag can be the reason that voice stays off.
    SetGamestate("\\mapname\\arena", "\\sv_serverid\\7\\sv_voipProtocol\\opus");
    CL_SystemInfoChanged();
    EXPECT_FALSE(clc.voipEnabled);
    EXPECT_EQ(TH_Run("voip muteall"), "VoIP: command ignored: Server doesn't support VoIP\n");
    Cvar_Set("cl_voipSend", "1");
    TSB_ClearLog();
    Capture();
    EXPECT_EQ(TSB_Log().find("StartCapture"), std::string::npos);
    voice_t v;
    // The parser is told to skip the data, as suits a connection without voice, so stream 4 gets
    // no call.
    Receive(v, !clc.voipEnabled);
    EXPECT_EQ(TSB_RawStream(4).calls, 0);

    // The same system info is read again with only the flag changed, and voice comes on.
    clc.legacyProtocol = qfalse;
    CL_SystemInfoChanged();
    EXPECT_TRUE(clc.voipEnabled);
}
