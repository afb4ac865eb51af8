// bench_msg.cpp -- message coding speed: Huffman write and read of a
// realistic message beside a plain memcpy of the same bytes (value by value,
// and as one data run), configuration strings as a game state carries them,
// and entity and player-state deltas per second with their wire size, in
// both dialects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "network/network_local.h"

namespace {

// The byte image of a typical server message: reliable commands, a snapshot
// header, a player state and a batch of moving entities, as the legacy
// dialect lays them out (so byte values have their real spread).
struct messageMix_t {
    byte bytes[16384];
    int length;
};

void BuildEntities(std::mt19937 &rng, entityState_t *base, entityState_t *moved, int count) {
    std::uniform_real_distribution<float> pos(-3000.0f, 3000.0f);
    for (int i = 0; i < count; i++) {
        entityState_t &b = base[i];
        memset(&b, 0, sizeof(b));
        b.number = 64 + i * 3;
        b.eType = i % 5;
        b.pos.trType = 2;
        b.pos.trTime = 100000;
        for (int k = 0; k < 3; k++) {
            b.pos.trBase[k] = std::round(pos(rng));
            b.origin[k] = b.pos.trBase[k];
        }
        b.modelindex = 1 + i % 40;
        b.legsAnim = i % 30;
        b.torsoAnim = i % 20;
        entityState_t &m = moved[i];
        m = b;
        switch (i % 4) {
            case 0:  // walking players: position, yaw, animation
                m.pos.trBase[0] += 12.5f;
                m.pos.trBase[1] -= 3.0f;
                m.apos.trBase[1] = pos(rng) / 20.0f;
                m.legsAnim ^= 128;
                break;
            case 1:  // a missile: new trajectory
                m.pos.trTime += 50;
                for (int k = 0; k < 3; k++) m.pos.trDelta[k] = pos(rng) / 3.0f;
                break;
            case 2:  // an event
                m.event = 1 + i % 60;
                m.eventParm = i & 255;
                break;
            default:  // a mover
                m.pos.trBase[2] += 1.0f;
                break;
        }
    }
}

void BuildPlayers(playerState_t *from, playerState_t *to) {
    memset(from, 0, sizeof(*from));
    from->commandTime = 100000;
    from->origin[0] = 512.25f;
    from->origin[2] = 24.0f;
    from->stats[0] = 100;
    from->ammo[2] = 50;
    *to = *from;
    to->commandTime += 50;
    to->origin[0] += 8.5f;
    to->velocity[0] = 320.0f;
    to->viewangles[1] = 93.515625f;
    to->bobCycle = 17;
    to->stats[0] = 97;
    to->ammo[2] = 49;
}

const messageMix_t &MessageMix() {
    static messageMix_t mix;
    if (mix.length) return mix;
    std::mt19937 rng(42);
    msg_t msg;
    MSG_InitOOB(&msg, mix.bytes, sizeof(mix.bytes));
    msg.raw = qtrue;
    MSG_WriteLong(&msg, 1234);
    for (int i = 0; i < 3; i++) {
        MSG_WriteByte(&msg, 5);
        MSG_WriteLong(&msg, 77 + i);
        MSG_WriteString(&msg, "cs 544 \"n\\Sarge\\t\\1\\model\\sarge/default\\hc\\100\\w\\0\\l\\0\"");
    }
    MSG_WriteByte(&msg, 7);
    MSG_WriteLong(&msg, 100050);
    MSG_WriteByte(&msg, 1);
    MSG_WriteByte(&msg, 0);
    byte areamask[8] = {0xff, 0xff, 0x3f, 0, 0, 0, 0, 0};
    MSG_WriteByte(&msg, sizeof(areamask));
    MSG_WriteData(&msg, areamask, sizeof(areamask));
    playerState_t pf, pt;
    BuildPlayers(&pf, &pt);
    MSG_WriteDeltaPlayerstate(&msg, &pf, &pt);
    static entityState_t base[48], moved[48];
    BuildEntities(rng, base, moved, 48);
    for (int i = 0; i < 48; i++) MSG_WriteDeltaEntity(&msg, &base[i], &moved[i], qfalse);
    MSG_WriteBits(&msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    mix.length = msg.curSize;
    return mix;
}

// The best of 5 rounds of 200 passes of write over count bytes, per byte.
template <class F>
double BestNsPerByte(int count, F &&write) {
    double best = 1e30;
    for (int round = 0; round < 5; round++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int rep = 0; rep < 200; rep++) write();
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        if (ns < best) best = ns;
    }
    return best / (200.0 * count);
}

// The bound of any byte writer that must leave the message whole after each
// byte: the same codes packed with the cursor and the pending bits in
// registers, nothing stored but the output, no msg_t between the codes.
// BM_HuffmanWrite's of_register_bound is its speed against this one, timed
// in the same run (and of_stores_bound against the next one).
double RegisterWriteNsPerByte(const byte *src, int count, byte *out) {
    return BestNsPerByte(count, [&] {
        uint64_t acc = 0;
        uint32_t pending = 0, at = 0;
        for (int i = 0; i < count; i++) {
            uint32_t entry = msgHuffTables.encode[src[i]];
            acc |= (uint64_t)(entry & 0xffff) << pending;
            pending += entry >> HUFF_LENGTH_SHIFT;
            memcpy(out + at, &acc, sizeof(acc));
            at += pending >> 3;
            acc >>= pending & ~7u;
            pending &= 7;
        }
        benchmark::DoNotOptimize(at);
        benchmark::ClobberMemory();
    });
}

// What leaving the message whole after every byte costs by itself: the
// same writes as MSG_WriteByte's (the first byte ORed into, the bytes after
// it from the code, then bit, curSize and huff_bloc), with the cursor kept
// in a register and no room or mode tests.
double StoresNsPerByte(const byte *src, int count, byte *out, int size) {
    msg_t msg;
    return BestNsPerByte(count, [&] {
        MSG_Init(&msg, out, size);
        uint32_t bit = 0;
        byte *data = msg.data;
        for (int i = 0; i < count; i++) {
            uint32_t entry = msgHuffTables.encode[src[i]];
            uint32_t pos = bit & 7, end = pos + (entry >> HUFF_LENGTH_SHIFT);
            uint32_t code = (entry & 0xffff) << pos;
            byte *p = data + (bit >> 3);
            uint32_t first = p[0];
            first = code | (pos ? first : 0);
            bit += entry >> HUFF_LENGTH_SHIFT;
            huff_bloc = (int)bit;
            msg.bit = (int)bit;
            msg.curSize = (int)(bit >> 3) + 1;
            p[0] = (byte)first;
            if (end > 8) {
                p[1] = (byte)(code >> 8);
                if (end > 16) p[2] = (byte)(code >> 16);
            }
        }
        benchmark::DoNotOptimize(msg.curSize);
    });
}

// MSG_WriteByte over the same bytes, timed beside the bounds.
double WriteByteNsPerByte(const byte *src, int count, byte *out, int size) {
    msg_t msg;
    return BestNsPerByte(count, [&] {
        MSG_Init(&msg, out, size);
        for (int i = 0; i < count; i++) MSG_WriteByte(&msg, src[i]);
        benchmark::DoNotOptimize(msg.curSize);
    });
}

void BM_HuffmanWrite(benchmark::State &state) {
    const messageMix_t &mix = MessageMix();
    static byte out[32768];
    msg_t msg;
    for (auto _ : state) {
        MSG_Init(&msg, out, sizeof(out));
        for (int i = 0; i < mix.length; i++) MSG_WriteByte(&msg, mix.bytes[i]);
        benchmark::DoNotOptimize(msg.curSize);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * mix.length);
    state.counters["coded_ratio"] = (double)msg.curSize / mix.length;
    static byte scratch[32768];
    double bound = RegisterWriteNsPerByte(mix.bytes, mix.length, scratch);
    state.counters["register_bound_MBps"] = 1000.0 / bound;
    double stores = StoresNsPerByte(mix.bytes, mix.length, scratch, sizeof(scratch));
    state.counters["stores_bound_MBps"] = 1000.0 / stores;
    double writes = WriteByteNsPerByte(mix.bytes, mix.length, out, sizeof(out));
    state.counters["of_register_bound"] = bound / writes;
    state.counters["of_stores_bound"] = stores / writes;
}
BENCHMARK(BM_HuffmanWrite);

// The bound of any reader that takes one code per dependent table lookup:
// the coded mix decoded with the window in registers, no msg_t between the
// codes. BM_HuffmanRead's of_lookup_chain is its speed against this one,
// timed in the same run.
double LookupChainNsPerByte(const byte *coded, int count) {
    return BestNsPerByte(count, [&] {
        uint64_t acc = 0;
        int avail = 0, bit = 0, sum = 0;
        for (int i = 0; i < count; i++) {
            if (avail < HUFF_DECODE_BITS) {
                memcpy(&acc, coded + (bit >> 3), sizeof(acc));
                acc >>= bit & 7;
                avail = 64 - (bit & 7);
            }
            uint32_t entry = msgHuffTables.decode[acc & (HUFF_DECODE_SIZE - 1)];
            int k = (int)(entry >> HUFF_DECODE_SHIFT);
            acc >>= k;
            avail -= k;
            bit += k;
            sum += (int)(entry & 0xff);
        }
        benchmark::DoNotOptimize(sum);
    });
}

// MSG_ReadByte over the same bytes, timed beside the bound.
double ReadByteNsPerByte(msg_t *msg, byte *coded, int size, int count) {
    return BestNsPerByte(count, [&] {
        MSG_Init(msg, coded, 32768);
        msg->curSize = size;
        int sum = 0;
        for (int i = 0; i < count; i++) sum += MSG_ReadByte(msg);
        benchmark::DoNotOptimize(sum);
    });
}

void BM_HuffmanRead(benchmark::State &state) {
    const messageMix_t &mix = MessageMix();
    static byte coded[32768];
    msg_t msg;
    MSG_Init(&msg, coded, sizeof(coded));
    for (int i = 0; i < mix.length; i++) MSG_WriteByte(&msg, mix.bytes[i]);
    int size = msg.curSize;
    for (auto _ : state) {
        MSG_Init(&msg, coded, sizeof(coded));
        msg.curSize = size;
        int sum = 0;
        for (int i = 0; i < mix.length; i++) sum += MSG_ReadByte(&msg);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * mix.length);
    double chain = LookupChainNsPerByte(coded, mix.length);
    state.counters["lookup_chain_MBps"] = 1000.0 / chain;
    state.counters["of_lookup_chain"] = chain / ReadByteNsPerByte(&msg, coded, size, mix.length);
}
BENCHMARK(BM_HuffmanRead);

// The same bytes as one data run (MSG_WriteData / MSG_ReadData).
void BM_HuffmanWriteData(benchmark::State &state) {
    const messageMix_t &mix = MessageMix();
    static byte out[32768];
    msg_t msg;
    for (auto _ : state) {
        MSG_Init(&msg, out, sizeof(out));
        MSG_WriteData(&msg, mix.bytes, mix.length);
        benchmark::DoNotOptimize(msg.curSize);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * mix.length);
}
BENCHMARK(BM_HuffmanWriteData);

// MSG_ReadData over the same bytes, timed beside the bound.
double ReadDataNsPerByte(msg_t *msg, byte *coded, int size, byte *back, int count) {
    return BestNsPerByte(count, [&] {
        MSG_Init(msg, coded, 32768);
        msg->curSize = size;
        MSG_ReadData(msg, back, count);
        benchmark::DoNotOptimize(back[count - 1]);
    });
}

// The run reader takes several codes a lookup: of_lookup_chain above 1 is
// how far it gets past the one-code-a-lookup bound, timed in the same run.
void BM_HuffmanReadData(benchmark::State &state) {
    const messageMix_t &mix = MessageMix();
    static byte coded[32768], back[16384];
    msg_t msg;
    MSG_Init(&msg, coded, sizeof(coded));
    MSG_WriteData(&msg, mix.bytes, mix.length);
    int size = msg.curSize;
    for (auto _ : state) {
        MSG_Init(&msg, coded, sizeof(coded));
        msg.curSize = size;
        MSG_ReadData(&msg, back, mix.length);
        benchmark::DoNotOptimize(back[mix.length - 1]);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * mix.length);
    double chain = LookupChainNsPerByte(coded, mix.length);
    state.counters["lookup_chain_MBps"] = 1000.0 / chain;
    state.counters["of_lookup_chain"] = chain / ReadDataNsPerByte(&msg, coded, size, back, mix.length);
}
BENCHMARK(BM_HuffmanReadData);

// A game state's configuration strings: index, then the text.
const char *ConfigString(int i) {
    static char text[64][160];
    if (!text[i][0]) {
        snprintf(text[i], sizeof(text[i]),
                 "\\n\\Player%d\\t\\%d\\model\\sarge/default\\hmodel\\sarge/default\\c1\\4\\c2\\5\\hc\\100\\w\\0\\l\\0", i, i % 3);
    }
    return text[i];
}

void BM_HuffmanWriteStrings(benchmark::State &state) {
    static byte out[32768];
    msg_t msg;
    int64_t chars = 0;
    for (int i = 0; i < 64; i++) chars += (int64_t)strlen(ConfigString(i)) + 1;
    for (auto _ : state) {
        MSG_Init(&msg, out, sizeof(out));
        for (int i = 0; i < 64; i++) {
            MSG_WriteShort(&msg, 544 + i);
            MSG_WriteBigString(&msg, ConfigString(i));
        }
        benchmark::DoNotOptimize(msg.curSize);
    }
    state.SetBytesProcessed(state.iterations() * chars);
}
BENCHMARK(BM_HuffmanWriteStrings);

void BM_HuffmanReadStrings(benchmark::State &state) {
    static byte coded[32768];
    msg_t msg;
    MSG_Init(&msg, coded, sizeof(coded));
    int64_t chars = 0;
    for (int i = 0; i < 64; i++) {
        MSG_WriteShort(&msg, 544 + i);
        MSG_WriteBigString(&msg, ConfigString(i));
        chars += (int64_t)strlen(ConfigString(i)) + 1;
    }
    int size = msg.curSize;
    for (auto _ : state) {
        MSG_Init(&msg, coded, sizeof(coded));
        msg.curSize = size;
        int sum = 0;
        for (int i = 0; i < 64; i++) {
            sum += MSG_ReadShort(&msg);
            sum += MSG_ReadBigString(&msg)[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * chars);
}
BENCHMARK(BM_HuffmanReadStrings);

// The same bytes through memcpy, for the ratio.
void BM_MemcpySameBytes(benchmark::State &state) {
    const messageMix_t &mix = MessageMix();
    static byte out[16384];
    for (auto _ : state) {
        memcpy(out, mix.bytes, mix.length);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * mix.length);
}
BENCHMARK(BM_MemcpySameBytes);

// What a process pays for the message code before its first message: the
// tables from constant data, beside the adaptive construction of the trees
// it used to run (both trees, as the code defines them).
void BM_HuffmanStartup(benchmark::State &state) {
    static huffTables_t tables;
    for (auto _ : state) {
        Huff_FixedMessageTables(&tables);
        benchmark::DoNotOptimize(tables.decode[7]);
    }
}
BENCHMARK(BM_HuffmanStartup)->Unit(benchmark::kMicrosecond);

void BM_HuffmanTreeConstruction(benchmark::State &state) {
    static huff_t trees;
    for (auto _ : state) {
        Huff_Init(&trees);
        // the frequencies reach the trees through MSG_BuildHuffmanTrees; built
        // here again from the counts the built tree holds
        MSG_BuildHuffmanTrees();
        for (int s = 0; s < 256; s++) {
            int count = msgHuff.compressor.loc[s]->weight;
            for (int j = 0; j < count; j++) {
                Huff_addRef(&trees.compressor, (byte)s);
                Huff_addRef(&trees.decompressor, (byte)s);
            }
        }
        benchmark::DoNotOptimize(trees.compressor.tree);
    }
}
BENCHMARK(BM_HuffmanTreeConstruction)->Unit(benchmark::kMillisecond);

void InitDialect(msg_t *msg, byte *buf, int size, bool legacy) {
    if (legacy) {
        MSG_InitOOB(msg, buf, size);
        msg->raw = qtrue;
    } else {
        MSG_Init(msg, buf, size);
    }
}

constexpr int kBatch = 64;  // changed entities in one snapshot

void BM_WriteDeltaEntities(benchmark::State &state) {
    bool legacy = state.range(0);
    std::mt19937 rng(7);
    static entityState_t base[kBatch], moved[kBatch];
    BuildEntities(rng, base, moved, kBatch);
    static byte buf[16384];
    msg_t msg;
    for (auto _ : state) {
        InitDialect(&msg, buf, sizeof(buf), legacy);
        for (int i = 0; i < kBatch; i++) MSG_WriteDeltaEntity(&msg, &base[i], &moved[i], qfalse);
        benchmark::DoNotOptimize(msg.bit);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kBatch);
    state.counters["bits_per_batch"] = msg.bit;
    state.SetLabel(legacy ? "legacy" : "protocol 26");
}
BENCHMARK(BM_WriteDeltaEntities)->Arg(0)->Arg(1);

void BM_ReadDeltaEntities(benchmark::State &state) {
    bool legacy = state.range(0);
    std::mt19937 rng(7);
    static entityState_t base[kBatch], moved[kBatch], got[kBatch];
    BuildEntities(rng, base, moved, kBatch);
    static byte buf[16384];
    msg_t msg;
    InitDialect(&msg, buf, sizeof(buf), legacy);
    for (int i = 0; i < kBatch; i++) MSG_WriteDeltaEntity(&msg, &base[i], &moved[i], qfalse);
    int size = msg.curSize;
    for (auto _ : state) {
        InitDialect(&msg, buf, sizeof(buf), legacy);
        msg.curSize = size;
        for (int i = 0; i < kBatch; i++) {
            int number = MSG_ReadBits(&msg, GENTITYNUM_BITS);
            MSG_ReadDeltaEntity(&msg, &base[i], &got[i], number);
        }
        benchmark::DoNotOptimize(got[kBatch - 1].number);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kBatch);
    state.SetLabel(legacy ? "legacy" : "protocol 26");
}
BENCHMARK(BM_ReadDeltaEntities)->Arg(0)->Arg(1);

void BM_WriteDeltaPlayerstate(benchmark::State &state) {
    bool legacy = state.range(0);
    playerState_t from, to;
    BuildPlayers(&from, &to);
    static byte buf[4096];
    msg_t msg;
    for (auto _ : state) {
        InitDialect(&msg, buf, sizeof(buf), legacy);
        MSG_WriteDeltaPlayerstate(&msg, &from, &to);
        benchmark::DoNotOptimize(msg.bit);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bits"] = msg.bit;
    state.SetLabel(legacy ? "legacy" : "protocol 26");
}
BENCHMARK(BM_WriteDeltaPlayerstate)->Arg(0)->Arg(1);

void BM_ReadDeltaPlayerstate(benchmark::State &state) {
    bool legacy = state.range(0);
    playerState_t from, to, got;
    BuildPlayers(&from, &to);
    static byte buf[4096];
    msg_t msg;
    InitDialect(&msg, buf, sizeof(buf), legacy);
    MSG_WriteDeltaPlayerstate(&msg, &from, &to);
    int size = msg.curSize;
    for (auto _ : state) {
        InitDialect(&msg, buf, sizeof(buf), legacy);
        msg.curSize = size;
        MSG_ReadDeltaPlayerstate(&msg, &from, &got);
        benchmark::DoNotOptimize(got.commandTime);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(legacy ? "legacy" : "protocol 26");
}
BENCHMARK(BM_ReadDeltaPlayerstate)->Arg(0)->Arg(1);

}  // namespace
