// bench_client_parse.cpp -- the client's parse of one delta snapshot with 256
// changing entities (player state, entity merge against the base snapshot,
// ring upkeep) beside as many bare MSG_ReadDeltaEntity calls on the same
// entity deltas, in both dialects (argument 0 protocol 26, 1 legacy).
#include <benchmark/benchmark.h>

#include "client/client_local.h"
#include "support/fake_server.h"
#include "support/harness.h"

namespace {

// BuildSnapshots gives entity i the number 64 + i * 3, so the last of the 256 is 829 and the
// numbers rise strictly, the order in which a snapshot merge walks its entities.
const int kEntities = 256;
const int kBaseMessage = 1000;

// Setup fills this once per run. The timed loops only rewind the two messages, so every pass
// decodes identical bytes.
struct parseBench_t {
    fkSnapshot_t base, moved;
    fkMessage_t snapshot;  // the whole server message of the delta snapshot
    fkMessage_t deltas;    // only the 256 entity deltas, numbers in front
    int parseEntitiesAfterBase;
};

void BuildSnapshots(parseBench_t *b) {
    // The benchmarks keep their parseBench_t static, so the second dialect's run finds the first
    // one's entities here; without this reset the push_back below would grow the list to 512.
    b->base = fkSnapshot_t{};
    b->base.serverTime = 50000;
    b->base.ps.commandTime = 49990;
    for (int i = 0; i < kEntities; i++) {
        entityState_t e{};
        e.number = 64 + i * 3;
        e.eType = i % 5;
        e.pos.trType = 2;
        e.pos.trTime = 100000;
        for (int k = 0; k < 3; k++) e.pos.trBase[k] = (float)((i * 37 + k * 101) % 4000 - 2000);
        e.modelindex = 1 + i % 40;
        b->base.entities.push_back(e);
    }
    b->moved = b->base;
    b->moved.serverTime += 50;
    // Counts back from the message that carries the delta: 1001 - 1 = 1000, the base's sequence
    // number.
    b->moved.deltaOffset = 1;
    b->moved.ps.commandTime += 50;
    b->moved.ps.origin[0] += 8;
    for (int i = 0; i < kEntities; i++) {
        entityState_t &m = b->moved.entities[i];
        // This shift alone changes every entity, so each one gets a delta in the message; the yaw
        // below stays 0 for entity 0.
        m.pos.trBase[0] += 12.5f;
        m.pos.trBase[1] -= 3.0f;
        m.apos.trBase[1] = (float)(i % 360);
        m.legsAnim ^= 128;
    }
}

void Setup(parseBench_t *b, bool legacy) {
    TH_StartCore();
    cl_shownet = Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    cl_paused = Cvar_Get("cl_paused", "0", CVAR_ROM);
    memset(&cl, 0, sizeof(cl));
    memset(&clc, 0, sizeof(clc));
    clc.state = CONN_ACTIVE;
    clc.legacyProtocol = legacy ? qtrue : qfalse;
    BuildSnapshots(b);

    // the base snapshot, parsed once and kept in the ring
    fkMessage_t *m = &b->snapshot;
    FK_BeginMessage(m, legacy, 0);
    FK_WriteSnapshot(&m->msg, b->base, nullptr, {});
    FK_EndMessage(m);
    // Writing left the cursor at the end of the data, and the same buffer is now read from its
    // start.
    m->msg.readCount = m->msg.bit = 0;
    m->msg.oob = legacy;
    clc.serverMessageSequence = kBaseMessage;
    CL_ParseServerMessage(&m->msg);
    b->parseEntitiesAfterBase = cl.parseEntitiesNum;

    // The buffer can be reused because the base now lives in the client's own state.
    FK_BeginMessage(m, legacy, 0);
    FK_WriteSnapshot(&m->msg, b->moved, &b->base, {});
    FK_EndMessage(m);

    fkMessage_t *d = &b->deltas;
    FK_BeginMessage(d, legacy, 0);
    d->msg.curSize = d->msg.bit = 0;  // no acknowledge in front
    // No end marker follows the last delta, so the reader must ask for exactly kEntities of them.
    for (int i = 0; i < kEntities; i++) MSG_WriteDeltaEntity(&d->msg, &b->base.entities[i], &b->moved.entities[i], qfalse);
}

void BM_ClientParseDeltaSnapshot(benchmark::State &state) {
    static parseBench_t b;
    bool legacy = state.range(0) != 0;
    Setup(&b, legacy);
    msg_t *msg = &b.snapshot.msg;
    for (auto _ : state) {
        msg->readCount = msg->bit = 0;
        msg->oob = legacy;
        clc.serverMessageSequence = kBaseMessage + 1;
        // Without this rewind each parse would move the ring on by 256 entities until the base
        // counted as too old to delta from.
        cl.parseEntitiesNum = b.parseEntitiesAfterBase;  // the base's entities stay current
        CL_ParseServerMessage(msg);
        benchmark::DoNotOptimize(cl.snap.numEntities);
    }
    // Base and delta both hold 256 entities, so only the message number, 1001 against 1000, shows
    // that the delta was accepted.
    if (cl.snap.numEntities != kEntities || cl.snap.messageNum != kBaseMessage + 1) state.SkipWithError("the snapshot was not parsed");
    state.counters["entities"] = kEntities;
    state.counters["bytes"] = msg->curSize;
    TH_StopCore();
}
BENCHMARK(BM_ClientParseDeltaSnapshot)->Arg(0)->Arg(1);

void BM_BareReadDeltaEntity(benchmark::State &state) {
    static parseBench_t b;
    bool legacy = state.range(0) != 0;
    Setup(&b, legacy);
    msg_t *msg = &b.deltas.msg;
    static entityState_t out[kEntities];
    for (auto _ : state) {
        msg->readCount = msg->bit = 0;
        msg->oob = legacy;
        for (int i = 0; i < kEntities; i++) {
            int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
            // Decoding into a separate array leaves the base entities unchanged for the next pass.
            MSG_ReadDeltaEntity(msg, &b.base.entities[i], &out[i], number);
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["entities"] = kEntities;
    state.counters["bytes"] = msg->curSize;
    TH_StopCore();
}
BENCHMARK(BM_BareReadDeltaEntity)->Arg(0)->Arg(1);

}  // namespace
