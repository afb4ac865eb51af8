// cl_voip.cpp -- voice chat over the game connection: Opus in 20 ms frames
// at 48 kHz mono. Sections: the codec's set-up and tear-down, the "voip"
// command, the send targets, capture and encoding (once per frame; the
// packet writer sends what is pending), and playback of received packets on
// the raw sound streams (sender + 1 plain, sender + 65 at its entity).
#include <opus.h>
#include <stdlib.h>

#include "client/client_local.h"

// Turns captured sound into Opus packets and received packets into sound. CL_CaptureVoip encodes
// into clc.voipOutgoingData only while no earlier packet is pending, and CL_ParseVoip decodes each
// sender with that sender's own decoder. Both wait for clc.voipCodecInitialized, which
// CL_InitVoipCodec sets once the encoder and all decoders exist. A generation number marks each
// fresh start and a sequence number counts frames within it, so the receiver can tell a restart
// from a loss. The "voip" command changes the ignore, gain and mute state that playback consults.
static_assert(MAX_RAW_STREAMS == 1 + 2 * MAX_CLIENTS, "stream 0, then two per voice sender");

#define VOIP_RATE 48000           // Hz, one channel
// 48000 samples a second times 0.020 s gives 960.
#define VOIP_FRAME_SAMPLES 960    // 20 ms
#define VOIP_MAX_PACKET_FRAMES 3  // frames in one packet
// 3 * 960 = 2880 samples, or 60 ms; both the capture buffer and the playback buffer are sized from
// it.
#define VOIP_MAX_PACKET_SAMPLES (VOIP_FRAME_SAMPLES * VOIP_MAX_PACKET_FRAMES)
#define VOIP_MAX_RECEIVED_BYTES 4000  // a bigger packet is read past
#define VOIP_MIN_RATE 25000           // "rate" voice needs
// CL_ParseVoip reads the flags as a 2-bit field, so a third flag would also need a change to the
// packet format.
#define VOIP_SPATIAL 1                // flag bits of a packet
#define VOIP_DIRECT 2

cvarRecord_t *cl_voip;
cvarRecord_t *cl_voipSend;
cvarRecord_t *cl_voipSendTarget;
// Playback volume while recording, cut to the range 0 to 1 when capture starts.
cvarRecord_t *cl_voipGainDuringCapture;
// Factor applied to the samples before encoding; a value of 0 makes a recording refuse to start.
cvarRecord_t *cl_voipCaptureMult;
cvarRecord_t *cl_voipUseVAD;
// Compared with clc.voipPower, in which a full-scale signal counts as 100.
cvarRecord_t *cl_voipVADThreshold;

// ===========================================================================
// codec
// ===========================================================================

static void CL_FreeVoipCodec(void) {
    // Any of these pointers may be null, since CL_InitVoipCodec can stop half-way. Clearing each
    // one after its destruction lets this function run again without freeing twice.
    if (clc.opusEncoder) opus_encoder_destroy((OpusEncoder *)clc.opusEncoder);
    clc.opusEncoder = nullptr;
    // The loop variable is a reference, so the assignment below clears the array slot itself and
    // not a copy.
    for (void *&decoder : clc.opusDecoder) {
        if (decoder) opus_decoder_destroy((OpusDecoder *)decoder);
        decoder = nullptr;
    }
    clc.voipCodecInitialized = qfalse;
}

void CL_InitVoipCodec(void) {
    CL_FreeVoipCodec();  // what a failed set-up left
    int error;
    clc.opusEncoder = opus_encoder_create(VOIP_RATE, 1, OPUS_APPLICATION_VOIP, &error);
    // Opus reports success as 0.
    if (error) {
        Com_DPrintf("VoIP: Error opus_encoder_create %d\n", error);
        return;
    }
    // An Opus decoder carries state from one packet to the next, so voices from different senders
    // cannot share one.
    for (int i = 0; i < MAX_CLIENTS; i++) {
        clc.opusDecoder[i] = opus_decoder_create(VOIP_RATE, 1, &error);
        if (error) {
            Com_DPrintf("VoIP: Error opus_decoder_create(%d) %d\n", i, error);
            return;  // what was made is freed at the disconnect
        }
        clc.voipIgnore[i] = qfalse;
        clc.voipGain[i] = 1.0f;
    }
    // Set only after the loop has made every decoder, so capture and playback cannot use a partly
    // built codec.
    clc.voipCodecInitialized = qtrue;
    clc.voipMuteAll = qfalse;
    Cmd_AddCommand("voip", CL_Voip_f);
    Cvar_Set("cl_voipSendTarget", "spatial");
    // Every bit set addresses every client, until CL_VoipParseTargets rebuilds the mask from the
    // cvar.
    memset(clc.voipTargets, 0xff, sizeof(clc.voipTargets));
}

// Declared early because CL_ShutdownVoipCodec runs a last step.
static void CL_CaptureVoipStep(qboolean allowVAD);

void CL_ShutdownVoipCodec(void) {
    if (cl_voipSend && cl_voipSend->integer) {
        // one last step with the switch off drains whole frames and stops capture
        clc.voipOutgoingDataSize = 0;
        // Setting the cvar marks it modified, which is how the step learns that the switch
        // changed. The pending size is zeroed first because the step returns early while a packet
        // waits.
        Cvar_Set("cl_voipSend", "0");
        // Voice activation is disallowed here, as it would switch sending back on. The step uses
        // the encoder, so it must run before the codec is freed.
        CL_CaptureVoipStep(qfalse);
    }
    CL_FreeVoipCodec();
    Cmd_RemoveCommand("voip");
}

// ===========================================================================
// the "voip" command
// ===========================================================================

// A player number argument: 0..63 when it starts with a digit and is in
// range, else -1 for another number and -2 for anything else.
static int CL_VoipPlayerArg(const char *arg) {
    // atoi stops at the first non-digit, so "12abc" gives 12. "70" is out of range and "-3" does
    // not start with a digit, so both go on to the number test and give -1, while "bob" gives -2.
    if (arg[0] >= '0' && arg[0] <= '9') {
        int id = atoi(arg);
        if (id >= 0 && id < MAX_CLIENTS) return id;
    }
    return Y_isanumber(arg) ? -1 : -2;
}

void CL_Voip_f(void) {
    const char *reason = nullptr;
    if (clc.state != CONN_ACTIVE)
        reason = "Not connected to a server";
    else if (!clc.voipCodecInitialized)
        reason = "Voip codec not initialized";
    else if (!clc.voipEnabled)
        reason = "Server doesn't support VoIP";
    else if (!clc.demoplaying && (Cvar_VariableIntegerValue("g_gametype") == 2 || Cvar_VariableValue("ui_singlePlayerActive")))
        reason = "running in single-player mode";
    if (reason) {
        Com_Printf("VoIP: command ignored: %s\n", reason);
        return;
    }

    const char *cmd = Cmd_Argv(1);
    if (!strcmp(cmd, "ignore") || !strcmp(cmd, "unignore")) {
        // The first letter is enough, as only the two words "ignore" and "unignore" reach this
        // line.
        qboolean ignore = cmd[0] == 'i' ? qtrue : qfalse;
        int id = CL_VoipPlayerArg(Cmd_Argv(2));
        if (id < 0) {
            Com_Printf("VoIP: invalid player ID#\n");
            return;
        }
        // The local flag makes CL_ParseVoip drop this player's packets at once, without waiting
        // for the server to act on the command sent next.
        clc.voipIgnore[id] = ignore;
        CL_AddReliableCommand(va("voip %s %d", cmd, id), qfalse);
        Com_Printf("VoIP: %s ignoring player #%d\n", ignore ? "Now" : "No longer", id);
    } else if (!strcmp(cmd, "gain")) {
        int id = CL_VoipPlayerArg(Cmd_Argv(2));
        // Four arguments are the command name, "gain", the player and a value; with fewer, the
        // current gain is shown.
        if (Cmd_Argc() >= 4) {
            float gain = (float)atof(Cmd_Argv(3));
            // Negative gains become 0, and at 0 CL_ParseVoip discards the player's packets before
            // decoding.
            if (gain < 0.0f) gain = 0.0f;
            if (id >= 0) {
                clc.voipGain[id] = gain;
                Com_Printf("VoIP: player #%d gain now set to %f\n", id, gain);
            }
        } else if (id >= 0) {
            Com_Printf("VoIP: current gain for player #%d is %f\n", id, clc.voipGain[id]);
        } else if (id == -1) {
            Com_Printf("VoIP: invalid player ID#\n");
        } else {
            Com_Printf("usage: voip gain <playerID#> [value]\n");
        }
    } else if (!strcmp(cmd, "muteall")) {
        Com_Printf("VoIP: muting incoming voice\n");
        CL_AddReliableCommand("voip muteall", qfalse);
        clc.voipMuteAll = qtrue;
    } else if (!strcmp(cmd, "unmuteall")) {
        Com_Printf("VoIP: unmuting incoming voice\n");
        CL_AddReliableCommand("voip unmuteall", qfalse);
        clc.voipMuteAll = qfalse;
    } else {
        Com_Printf("usage: voip [un]ignore <playerID#>\n       voip [un]muteall\n       voip gain <playerID#> [value]\n");
    }
}

// ===========================================================================
// send targets
// ===========================================================================

static qboolean CL_VoipSeparator(char c) { return c == ',' || c == ' ' || c == '\t' ? qtrue : qfalse; }

// The client game's answer to an entry command, or -1 without a module.
static int CL_VoipAskCgame(int command) { return cgvm ? (int)VM_Call(cgvm, command) : -1; }

static void CL_VoipAddTarget(int clientNum) {
    if (clientNum < 0 || clientNum >= MAX_CLIENTS) {
        Com_Printf("^3WARNING: VoIP target %d is not a valid client number\n", clientNum);
        return;
    }
    // One bit per client, eight to a byte: client 10 sets bit 2 of byte 1, the value 4.
    clc.voipTargets[clientNum / 8] |= (byte)(1 << (clientNum % 8));
}

// Rebuilds the target mask and the spatial flag from the cvar text. Entries may be mixed, as in
// "2, 5 spatial attacker", and an unknown word is skipped up to the next separator.
void CL_VoipParseTargets(void) {
    memset(clc.voipTargets, 0, sizeof(clc.voipTargets));
    // Only the spatial bit is rebuilt from the text; the other flags keep their values.
    clc.voipFlags &= ~VOIP_SPATIAL;
    const char *s = cl_voipSendTarget ? cl_voipSendTarget->string : "";
    while (*s) {
        if (CL_VoipSeparator(*s)) {
            s++;
            continue;
        }
        if (*s >= '0' && *s <= '9') {
            char *end;
            long n = strtol(s, &end, 10);
            s = end;
            // A long can be wider than an int, and a plain cast could wrap a huge number onto a
            // real client: 4294967301 would become 5. Cut to the largest int, it is rejected as
            // out of range.
            CL_VoipAddTarget(n > 0x7fffffff ? 0x7fffffff : (int)n);
            continue;
        }
        // Keywords match without regard to case. This one ends the parse, so text after it is not
        // read, while a spatial flag set before it stays.
        if (!Y_stricmpn(s, "all", 3)) {
            memset(clc.voipTargets, 0xff, sizeof(clc.voipTargets));
            return;
        }
        if (!Y_stricmpn(s, "spatial", 7)) {
            clc.voipFlags |= VOIP_SPATIAL;
            s += 7;
            continue;
        }
        int asked = -1;
        if (!Y_stricmpn(s, "attacker", 8)) {
            asked = CG_LAST_ATTACKER;
            s += 8;
        } else if (!Y_stricmpn(s, "crosshair", 9)) {
            asked = CG_CROSSHAIR_PLAYER;
            s += 9;
        } else {
            while (*s && !CL_VoipSeparator(*s)) s++;
            continue;
        }
        int clientNum = CL_VoipAskCgame(asked);
        // A negative answer, including the -1 given when no client game is loaded, adds nobody and
        // prints no warning.
        if (clientNum >= 0) CL_VoipAddTarget(clientNum);
    }
}

// ===========================================================================
// capture and encoding
// ===========================================================================

static void CL_VoipNewGeneration(void) {
    clc.voipOutgoingGeneration++;
    if (clc.voipOutgoingGeneration == 0) clc.voipOutgoingGeneration = 1;  // never 0
    // The sequence can restart because a receiver that sees a new generation accepts whatever
    // number comes with it.
    clc.voipOutgoingSequence = 0;
    clc.voipPower = 0.0f;
    // The receiver resets its decoder on a new generation, so the encoder drops its history too
    // and both ends start level.
    opus_encoder_ctl((OpusEncoder *)clc.opusEncoder, OPUS_RESET_STATE);
}

// The samples a step encodes of those captured: 0, or whole frames.
static int CL_VoipSamplesToTake(int available, qboolean finalFrame) {
    // During a recording the result is 0 or a full 2880: 2000 samples wait, and 3000 give 2880. On
    // the final frame 2000 give 1920, two whole frames, and 500 give 0.
    if (available < (finalFrame ? VOIP_FRAME_SAMPLES : VOIP_MAX_PACKET_SAMPLES)) return 0;
    if (available > VOIP_MAX_PACKET_SAMPLES) return VOIP_MAX_PACKET_SAMPLES;
    return available - available % VOIP_FRAME_SAMPLES;
}

// The rate check and the codec name the server is told; on every change of
// either setting.
static void CL_VoipCheckRate(void) {
    cvarRecord_t *rate = Cvar_FindVar("rate");
    // The modified flags keep the check from repeating each frame.
    if (!cl_voip->modified && (!rate || !rate->modified)) return;
    if (cl_voip->integer && rate && rate->integer < VOIP_MIN_RATE) {
        Com_Printf("^3Your network rate is too slow for VoIP.\n");
        Com_Printf("Set 'Data Rate' to 'LAN/Cable/xDSL' in 'Setup/System/Network'.\n");
        Com_Printf("Until then, VoIP is disabled.\n");
        Cvar_Set("cl_voip", "0");
    }
    // Reads the integer again after the possible Cvar_Set above, so a rate that is too low also
    // clears the codec name.
    Cvar_Set("cl_voipProtocol", cl_voip->integer ? "opus" : "");
    // Cleared last, since setting cl_voip above marks it modified again and would bring the next
    // frame back here.
    cl_voip->modified = qfalse;
    if (rate) rate->modified = qfalse;
}

static void CL_CaptureVoipStep(qboolean allowVAD) {
    static int16_t samples[VOIP_MAX_PACKET_SAMPLES];

    if (cl_useMumble && cl_useMumble->integer) return;  // the outside program carries voice
    // Runs ahead of the codec test, so the codec name is kept up to date even when no codec is set
    // up.
    CL_VoipCheckRate();
    // A packet not yet sent blocks the step, because encoding another would overwrite it in
    // voipOutgoingData.
    if (!clc.voipCodecInitialized || clc.voipOutgoingDataSize > 0) return;

    qboolean useVAD = allowVAD && cl_voipUseVAD->integer ? qtrue : qfalse;
    // Changing the voice activation setting also switches sending on or off to match.
    if (allowVAD && cl_voipUseVAD->modified) {
        Cvar_Set("cl_voipSend", useVAD ? "1" : "0");
        cl_voipUseVAD->modified = qfalse;
    }
    if (useVAD && !cl_voipSend->integer) Cvar_Set("cl_voipSend", "1");

    qboolean finalFrame = qfalse;
    // Starting and stopping are both recognised by the modified flag: now on means a recording
    // begins, now off means this step is its last.
    if (cl_voipSend->modified) {
        cl_voipSend->modified = qfalse;
        if (clc.state != CONN_ACTIVE || !clc.voipEnabled || clc.demoplaying || !cl_voip->integer || cl_voipCaptureMult->value == 0.0f) {
            Cvar_Set("cl_voipSend", "0");
            return;
        }
        if (cl_voipSend->integer) {
            // the first frame of a recording
            float gain = cl_voipGainDuringCapture->value;
            S_MasterGain(gain < 0.0f ? 0.0f : gain > 1.0f ? 1.0f : gain);
            S_StartCapture();
            CL_VoipNewGeneration();
            CL_VoipParseTargets();
        } else {
            finalFrame = qtrue;
        }
    }

    if (cl_voipSend->integer || finalFrame) {
        int count = CL_VoipSamplesToTake(S_AvailableCaptureSamples(), finalFrame);
        if (count > 0) {
            S_Capture(count, (byte *)samples);
            double power = 0.0;
            float mult = cl_voipCaptureMult->value;
            for (int i = 0; i < count; i++) {
                // Power is summed before the multiplier is applied, so cl_voipCaptureMult affects
                // neither the meter nor the voice activation threshold.
                power += (double)samples[i] * samples[i];
                float v = samples[i] * mult;
                // A NaN becomes 0, and the limits of 4.0e18 stay inside the 64-bit range, beyond
                // which the conversion to an integer would be undefined.
                v = v != v ? 0.0f : v > 4.0e18f ? 4.0e18f : v < -4.0e18f ? -4.0e18f : v;  // keeps the cut defined
                samples[i] = (int16_t)(uint16_t)(int64_t)v;
            }

            int bytes =
                opus_encode((OpusEncoder *)clc.opusEncoder, samples, count, clc.voipOutgoingData, (opus_int32)sizeof(clc.voipOutgoingData));
            // opus_encode returns a byte count, or a negative code on failure. Counting a failure
            // as 0 bytes leaves no packet pending.
            if (bytes <= 0) {
                Com_DPrintf("VoIP: Error encoding %d samples\n", count);
                bytes = 0;
            }
            // 1073741824 is 32768 squared, so this is the mean square as a percentage of full
            // scale. A steady level of a tenth of full scale gives 0.01 * 100 = 1.
            clc.voipPower = (float)(power / (1073741824.0 * count) * 100.0);
            if (useVAD && clc.voipPower < cl_voipVADThreshold->value) {
                CL_VoipNewGeneration();  // silence: the next words start afresh
            } else {
                // A size above 0 marks the packet as pending and holds back further capture steps.
                clc.voipOutgoingDataSize = bytes;
                clc.voipOutgoingDataFrames = count / VOIP_FRAME_SAMPLES;
                Com_DPrintf("VoIP: Send %d frames, %d bytes, %f power\n", clc.voipOutgoingDataFrames, bytes, clc.voipPower);
            }
        }
    }

    // Reached even when too few samples were left to encode, so the capture is closed and the
    // volume restored either way.
    if (finalFrame) {
        S_StopCapture();
        S_MasterGain(1.0f);
        clc.voipPower = 0.0f;
    }
}

void CL_CaptureVoip(void) { CL_CaptureVoipStep(qtrue); }

// ===========================================================================
// playback
// ===========================================================================

void CL_ParseVoip(msg_t *msg, qboolean ignoreData) {
    // 4 * 2880 = 11520 samples. It is static, so this large buffer stays off the stack.
    static int16_t decoded[VOIP_MAX_PACKET_SAMPLES * 4];  // up to three lost packets and the one received
    static byte encoded[VOIP_MAX_RECEIVED_BYTES];

    // The whole header is read before any decision, because the fields must be consumed in the
    // order they were written.
    int sender = MSG_ReadShort(msg);
    int generation = MSG_ReadByte(msg);
    int sequence = MSG_ReadLong(msg);
    int frames = MSG_ReadByte(msg);
    int packetsize = MSG_ReadShort(msg);
    int flags = MSG_ReadBits(msg, 2);
    Com_DPrintf("VoIP: %d-byte packet from client %d\n", packetsize, sender);
    if (sender < 0 || generation < 0 || sequence < 0 || frames < 0 || packetsize < 0) return;  // a short message

    if (packetsize > (int)sizeof(encoded)) {  // too big: read in pieces and discarded
        // A size of 9000 is read as 4000, 4000 and 1000, which leaves the message at whatever
        // follows the packet.
        while (packetsize > 0) {
            int bytes = packetsize > (int)sizeof(encoded) ? (int)sizeof(encoded) : packetsize;
            MSG_ReadData(msg, encoded, bytes);
            packetsize -= bytes;
        }
        return;
    }
    MSG_ReadData(msg, encoded, packetsize);
    if (msg->readCount > msg->curSize) return;  // the message did not hold the data

    // Packets are refused only after their bytes have been read, so the rest of the message stays
    // in step. The sender is also bounded here, before it indexes the per-client arrays below.
    if (ignoreData || !clc.voipCodecInitialized || sender >= MAX_CLIENTS || !cl_voip->integer) return;
    // One's own voice is skipped in live play but heard when a demo is played back.
    if ((sender == clc.clientNum && !clc.demoplaying) || clc.voipMuteAll || clc.voipIgnore[sender] || clc.voipGain[sender] == 0.0f) return;
    Com_DPrintf("VoIP: packet accepted!\n");

    OpusDecoder *decoder = (OpusDecoder *)clc.opusDecoder[sender];
    // counted wide: the expected sequence may have passed INT_MAX
    int64_t missing = (int64_t)sequence - clc.voipIncomingSequence[sender];
    // A new generation starts from the sequence number received, so no gap is computed against the
    // old one.
    if (generation != clc.voipIncomingGeneration[sender]) {
        Com_DPrintf("VoIP: new generation %d!\n", generation);
        opus_decoder_ctl(decoder, OPUS_RESET_STATE);
        clc.voipIncomingGeneration[sender] = generation;
        missing = 0;
    } else if (missing < 0) {
        Com_DPrintf("VoIP: misordered sequence! %d < %d!\n", sequence, (int)clc.voipIncomingSequence[sender]);
        opus_decoder_ctl(decoder, OPUS_RESET_STATE);
        // The late packet is still decoded and played; only the decoder's history is dropped.
        missing = 0;
    } else if (missing >= 4) {
        Com_DPrintf("VoIP: Dropped way too many (%d) frames from client #%d\n", (int)(missing > 0x7fffffff ? 0x7fffffff : missing), sender);
        opus_decoder_ctl(decoder, OPUS_RESET_STATE);
        // A gap of four or more is not filled in, which keeps the loop below to at most three
        // passes.
        missing = 0;
    }

    int written = 0;
    if (missing > 0) {
        Com_DPrintf("VoIP: Dropped %d frames from client #%d\n", (int)missing, sender);
        for (int i = 0; i < missing; i++) {
            // A null packet asks Opus to conceal a loss by extending the earlier sound. Three
            // passes write at most 8640 samples, leaving 2880 for the packet received.
            int n = opus_decode(decoder, nullptr, 0, decoded + written, VOIP_MAX_PACKET_SAMPLES, 0);
            if (n <= 0) {
                Com_DPrintf("VoIP: Error decoding frame %d from client #%d\n", i, sender);
                continue;
            }
            written += n;
        }
    }

    int n = opus_decode(decoder, encoded, packetsize, decoded + written, (int)(sizeof(decoded) / sizeof(decoded[0])) - written, 0);
    // A failed decode adds nothing, but concealed samples already written are still played.
    if (n < 0) {
        Com_DPrintf("VoIP: Error decoding voip data from client #%d\n", sender);
    } else {
        written += n;
    }
    Com_DPrintf("VoIP: playback %d bytes, %d samples, %d frames\n", written * 2, written, frames);

    if (written > 0) {
        // Sender 5 plays plainly on stream 6 with the listener's chosen gain, and spatially on
        // stream 70 at full gain from the sender's entity. With both flags set the same samples go
        // to both streams.
        if (flags & VOIP_DIRECT) S_RawSamples(sender + 1, written, VOIP_RATE, 2, 1, (const byte *)decoded, clc.voipGain[sender], -1);
        if (flags & VOIP_SPATIAL) S_RawSamples(sender + MAX_CLIENTS + 1, written, VOIP_RATE, 2, 1, (const byte *)decoded, 1.0f, sender);
    }
    // The next sequence number expected. After sequence 30 with 3 frames it is 33, so a packet
    // numbered 35 shows 2 missing. It advances even when decoding failed.
    clc.voipIncomingSequence[sender] = (int64_t)sequence + frames;
}
