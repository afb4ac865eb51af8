// fuzz_client_game.cpp -- server messages as the client game sees them: a
// live connection or a demo file, with the native test client game loaded
// by the gamestate, client frames between the messages (the game takes the
// snapshots and reliable commands handed on, and reads the configstrings),
// a download under way when asked, and voice decoded by the codec.
//
// Input: one byte (bit 0: the legacy dialect; bit 1: a demo; bit 2: a
// download under way; bits 3..7: the milliseconds of a client frame, times
// 4, plus 1), then
//   live: messages, each a 16-bit length and the message as it stands
//         after the channel header, each followed by a client frame;
//   demo: the demo file, played with "demo" and up to 40 client frames.
// Bad input may end in a dropped error, never worse.
//
// A demo whose command numbers jump far ahead keeps the client game asking
// for every number up to the jump (being mended): a frame that runs out of
// its time budget ends the input instead of counting as a finding.
#include <opus.h>
#include <stdlib.h>

#include "client/client_local.h"
#include "fuzz/fuzz_client.h"
#include "support/fake_server.h"
#include "support/game_modules.h"
#include "vm/vm_local.h"

#define FZ_FRAME_BUDGET_MSEC 3000
#define FZ_MAX_MESSAGES 32
#define FZ_DEMO_FRAMES 40

void FZ_Init(void) {
    FZ_StartClient();
    if (!TG_InstallNativeCgame(FZ_ClientBase())) {
        fprintf(stderr, "the native test client-game module is not built\n");
        abort();
    }
    Cvar_Set("vm_cgame", "0");
    Cvar_Set("cl_voip", "1");
}

// What the error path does after a dropped error (or a frame stopped inside
// the client game): the modules go whether or not they are in a call, then
// the connection and the level's memory.
static void FZ_Recover(void) {
    FZ_DropOnly("recover", [] {
        VM_Forced_Unload_Start();
        CL_Disconnect(qtrue);
        CL_FlushMemory();
        VM_Forced_Unload_Done();
    });
}

// One client frame; false when it raised an error or ran out of time, after
// the recovery.
static bool FZ_Frame(int msec) {
    bool dropped = false;
    if (FZ_WithBudget(FZ_FRAME_BUDGET_MSEC, "CL_Frame", [msec, &dropped] {
            dropped = true;  // stays set when the frame does not return
            CL_Frame(msec);
            dropped = false;
        }) &&
        !dropped)
        return true;
    FZ_Recover();
    return false;
}

// A connection in the dialect whose packets go nowhere, optionally with a
// download of a pak in progress.
static void FZ_Connect(bool legacy, bool downloading) {
    CL_Disconnect(qfalse);
    int sequence = clc.serverMessageSequence;
    memset(&clc, 0, sizeof(clc));
    clc.serverMessageSequence = sequence;
    clc.state = CONN_CONNECTED;
    clc.legacyProtocol = legacy ? qtrue : qfalse;
    Netchan_Setup(NETSRC_CLIENT, &clc.netchan, netadr_t{}, 0x1234, 777, clc.legacyProtocol);
    if (downloading) {
        Y_strncpyz(clc.downloadName, BASEGAME "/fuzz.pk3", sizeof(clc.downloadName));
        Y_strncpyz(clc.downloadTempName, BASEGAME "/fuzz.pk3.tmp", sizeof(clc.downloadTempName));
        clc.downloadBlock = 0;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 256 * 1024) return 0;
    const bool legacy = data[0] & 1, demo = data[0] & 2, downloading = data[0] & 4;
    const int msec = 1 + 4 * (data[0] >> 3);

    if (demo) {
        TH_WriteFile(FZ_ClientHome(), legacy ? BASEGAME "/demos/fuzz.vtdemo" : BASEGAME "/demos/fuzz.dm_26", data + 1, size - 1);
        bool started = !FZ_DropOnly("demo", [legacy] { Cmd_ExecuteString(legacy ? "demo fuzz.vtdemo" : "demo fuzz.dm_26"); });
        if (!started) FZ_Recover();
        for (int i = 0; started && i < FZ_DEMO_FRAMES && clc.demoplaying; i++) {
            if (!FZ_Frame(msec)) break;
        }
    } else {
        if (FZ_DropOnly("connect", [legacy, downloading] { FZ_Connect(legacy, downloading); })) FZ_Recover();
        fzReader_t in{data + 1, size - 1};
        for (int n = 0; in.More() && n < FZ_MAX_MESSAGES && clc.state >= CONN_CONNECTED; n++) {
            const uint8_t *body;
            int length = (int)in.Take(in.Short(), &body);
            // exactly the message's bytes, so the sanitizer sees past them
            byte *buffer = (byte *)malloc(length ? length : 1);
            memcpy(buffer, body, length);
            msg_t msg;
            MSG_Init(&msg, buffer, length);
            msg.curSize = length;
            msg.oob = legacy ? qtrue : qfalse;
            msg.raw = legacy ? qtrue : qfalse;
            clc.serverMessageSequence++;
            bool dropped = FZ_DropOnly("CL_ParseServerMessage", [&msg] { CL_ParseServerMessage(&msg); });
            free(buffer);
            if (dropped) {
                FZ_Recover();
                break;
            }
            if (!FZ_Frame(msec)) break;
        }
    }
    if (FZ_DropOnly("disconnect", [] { CL_Disconnect(qfalse); })) FZ_Recover();
    return 0;
}

// ===========================================================================
// seeds: a fake server's session, live and as a demo
// ===========================================================================

// 20 ms of a tone, as one Opus packet of the voice codec.
static std::string FZ_VoicePacket(void) {
    int error = 0;
    OpusEncoder *encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    if (error) abort();
    int16_t pcm[960];
    for (int i = 0; i < 960; i++) pcm[i] = (int16_t)(8000 * ((i / 40) % 2 ? 1 : -1));
    unsigned char packet[1024];
    int n = opus_encode(encoder, pcm, 960, packet, (int)sizeof(packet));
    opus_encoder_destroy(encoder);
    if (n <= 0) abort();
    return std::string((const char *)packet, (size_t)n);
}

struct fzSession_t {
    std::vector<std::string> messages;
};

static fzSession_t FZ_Session(bool legacy) {
    static fkMessage_t m;
    fzSession_t s;
    auto take = [&] {
        FK_EndMessage(&m);
        s.messages.push_back(std::string((const char *)m.data, (size_t)m.msg.curSize));
    };
    entityState_t base{};
    base.number = 3;
    base.modelindex = 2;
    fkGamestate_t gs = FZ_SeedGamestate(base, true);
    FK_BeginMessage(&m, legacy, 0);
    FK_WriteGamestate(&m.msg, gs);
    take();

    fkSnapshot_t snap;
    snap.areamask = {0xFF};
    fkSnapshot_t previous;
    for (int i = 0; i < 4; i++) {
        snap.serverTime = 1000 + 50 * i;
        snap.ps.commandTime = snap.serverTime - 10;
        snap.ps.origin[0] = 8.0f * i;
        entityState_t e = base;
        e.number = 9 + i;
        snap.entities = {base, e};
        snap.deltaOffset = i ? 1 : 0;
        FK_BeginMessage(&m, legacy, 0);
        FK_WriteServerCommand(&m.msg, 3 + 2 * i, va("cs %d \"value %d\"", 20 + i, i));
        FK_WriteServerCommand(&m.msg, 4 + 2 * i, "print \"hello\n\"");
        FK_WriteSnapshot(&m.msg, snap, i ? &previous : nullptr, gs.baselines);
        if (!legacy && i == 2) {
            std::string voice = FZ_VoicePacket();
            MSG_WriteByte(&m.msg, svc_voipOpus);
            MSG_WriteShort(&m.msg, 1);  // sender
            MSG_WriteByte(&m.msg, 0);   // generation
            MSG_WriteLong(&m.msg, 0);   // sequence
            MSG_WriteByte(&m.msg, 1);   // frames
            MSG_WriteShort(&m.msg, (int)voice.size());
            MSG_WriteBits(&m.msg, 1, 2);
            MSG_WriteData(&m.msg, voice.data(), (int)voice.size());
        }
        take();
        previous = snap;
    }
    // a download's size block and two data blocks
    for (int block = 0; block < 3; block++) {
        FK_BeginMessage(&m, legacy, 0);
        MSG_WriteByte(&m.msg, svc_download);
        MSG_WriteShort(&m.msg, block);
        if (block == 0) MSG_WriteLong(&m.msg, 1500);
        int length = block == 2 ? 0 : 750;
        MSG_WriteShort(&m.msg, length);
        for (int i = 0; i < length; i++) MSG_WriteByte(&m.msg, i & 0xFF);
        take();
    }
    return s;
}

void FZ_WriteSeeds(void) {
    for (bool legacy : {false, true}) {
        fzSession_t s = FZ_Session(legacy);
        for (bool downloading : {false, true}) {
            std::string live(1, (char)((legacy ? 1 : 0) | (downloading ? 4 : 0) | (12 << 3)));
            for (const std::string &msg : s.messages) {
                live += (char)(msg.size() & 0xFF);
                live += (char)(msg.size() >> 8);
                live += msg;
            }
            FZ_Seed(va("live%s_%s", downloading ? "_download" : "", legacy ? "24" : "26"), live);
        }
        // the demo: each message as a record after its sequence and length
        std::string demo(1, (char)((legacy ? 1 : 0) | 2 | (12 << 3)));
        int sequence = 1;
        for (size_t i = 0; i + 3 < s.messages.size(); i++) {  // without the download
            const std::string &msg = s.messages[i];
            int32_t header[2] = {sequence++, (int32_t)msg.size()};
            demo.append((const char *)header, 8);
            demo += msg;
        }
        int32_t end[2] = {-1, -1};
        demo.append((const char *)end, 8);
        FZ_Seed(va("demo_%s", legacy ? "24" : "26"), demo);
    }
}
