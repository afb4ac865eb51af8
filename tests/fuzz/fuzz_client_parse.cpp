// fuzz_client_parse.cpp -- the client's server-message parser on any message
// of either dialect, with the client started as a connection in
// CONN_CONNECTED: gamestates (and the loading they lead to), reliable
// commands, snapshots against the snapshots earlier inputs left, downloads
// and voice.
//
// Input: one byte (bit 0: the legacy dialect; bits 1..7: added to the
// message sequence, so that snapshots find or miss their delta bases), then
// the message as it stands after the channel header. Bad input may end in a
// dropped error, never worse.
#include <stdlib.h>

#include "client/client_local.h"
#include "fuzz/fuzz_client.h"
#include "support/fake_server.h"

void FZ_Init(void) {
    FZ_StartClient();
}

// A connection in the dialect whose packets go nowhere; the map records stay
// from input to input.
static void FZ_Connect(bool legacy) {
    if (clc.state != CONN_CONNECTED) CL_Disconnect(qfalse);
    int sequence = clc.serverMessageSequence;
    memset(&clc, 0, sizeof(clc));
    clc.state = CONN_CONNECTED;
    clc.legacyProtocol = legacy ? qtrue : qfalse;
    Netchan_Setup(NETSRC_CLIENT, &clc.netchan, netadr_t{}, 0x1234, 777, clc.legacyProtocol);
    clc.serverMessageSequence = sequence;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_MSGLEN) return 0;
    bool legacy = data[0] & 1;
    FZ_DropOnly("reconnect", [legacy] { FZ_Connect(legacy); });
    clc.serverMessageSequence += 1 + (data[0] >> 1);

    // exactly the message's bytes, so the sanitizer sees past them
    int length = (int)size - 1;
    byte *buffer = (byte *)malloc(length ? length : 1);
    memcpy(buffer, data + 1, length);
    msg_t msg;
    MSG_Init(&msg, buffer, length);
    msg.curSize = length;
    msg.oob = legacy ? qtrue : qfalse;
    msg.raw = legacy ? qtrue : qfalse;
    FZ_DropOnly("CL_ParseServerMessage", [&msg] { CL_ParseServerMessage(&msg); });
    free(buffer);
    return 0;
}

// ===========================================================================
// seeds: what a server writes, in both dialects
// ===========================================================================

static void FZ_SeedMessage(const char *name, bool legacy, fkMessage_t *m) {
    std::vector<uint8_t> bytes;
    bytes.push_back(legacy ? 1 : 0);
    bytes.insert(bytes.end(), m->data, m->data + m->msg.curSize);
    FZ_Seed(va("%s_%s", name, legacy ? "24" : "26"), bytes);
}

void FZ_WriteSeeds(void) {
    static fkMessage_t m;
    entityState_t base{};
    base.number = 3;
    base.modelindex = 2;
    base.pos.trBase[0] = 128;
    for (bool legacy : {false, true}) {
        fkGamestate_t gs = FZ_SeedGamestate(base, false);
        FK_BeginMessage(&m, legacy, 0);
        FK_WriteServerCommand(&m.msg, 1, "print \"welcome\"");
        FK_WriteGamestate(&m.msg, gs);
        FK_EndMessage(&m);
        FZ_SeedMessage("gamestate", legacy, &m);

        fkSnapshot_t full;
        full.serverTime = 1000;
        full.areamask = {0xFF, 0x01};
        full.ps.commandTime = 990;
        full.ps.stats[0] = 100;
        for (int num : {3, 9, 40}) {
            entityState_t e = base;
            e.number = num;
            full.entities.push_back(e);
        }
        FK_BeginMessage(&m, legacy, 0);
        FK_WriteSnapshot(&m.msg, full, nullptr, gs.baselines);
        FK_EndMessage(&m);
        FZ_SeedMessage("snapshot", legacy, &m);

        fkSnapshot_t delta = full;
        delta.serverTime = 1050;
        delta.deltaOffset = 1;
        delta.entities[1].pos.trBase[1] = 64;
        delta.entities.erase(delta.entities.begin());
        FK_BeginMessage(&m, legacy, 0);
        FK_WriteServerCommand(&m.msg, 2, "cs 5 \"x\"");
        FK_WriteSnapshot(&m.msg, delta, &full, gs.baselines);
        FK_EndMessage(&m);
        FZ_SeedMessage("delta", legacy, &m);

        FK_BeginMessage(&m, legacy, 0);
        MSG_WriteByte(&m.msg, svc_voipOpus);
        MSG_WriteShort(&m.msg, 1);
        MSG_WriteByte(&m.msg, 0);
        MSG_WriteLong(&m.msg, 5);
        MSG_WriteByte(&m.msg, 1);
        MSG_WriteShort(&m.msg, 3);
        MSG_WriteBits(&m.msg, 1, 2);
        MSG_WriteData(&m.msg, "abc", 3);
        MSG_WriteByte(&m.msg, svc_download);
        FK_EndMessage(&m);
        FZ_SeedMessage("voice", legacy, &m);
    }
}
