// test_msg_differential.cpp -- the engine's delta coders held to the
// reference coder (msg_reference.h) bit for bit: random entity states,
// player states and user commands in both dialects, with NaN, -0, huge and
// tiny values and every field count, into roomy and cramped buffers full of
// noise, read back whole, cut short and as garbage. Every stored byte, every
// msg_t field and every decoded record must match.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "msg_reference.h"
#include "support/harness.h"

namespace {

struct Rng {
    std::mt19937 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    uint32_t U() { return gen(); }
    int Below(int n) { return (int)(gen() % (unsigned)n); }
    uint32_t FloatWord() {
        static const float specials[] = {0.0f, -0.0f, 1e30f, -1e30f, 1e-40f, -1e-40f, 1e-45f, INFINITY, -INFINITY, 4096.0f, -4096.0f,
                                         4095.0f, -4097.0f, 0.5f, -0.5f, 2147483648.0f, -2147483904.0f, 3.4e38f, 8191.0f};
        float f;
        switch (Below(8)) {
            case 0: {
                uint32_t nan = 0x7f800001u | (U() & 0x807fffffu);  // any NaN, either sign
                return nan;
            }
            case 1:
                f = specials[Below((int)(sizeof(specials) / sizeof(specials[0])))];
                break;
            case 2:
            case 3:
                f = (float)(Below(12000) - 6000);  // whole, inside and outside the 13-bit range
                break;
            case 4:
                return U();  // any pattern
            default:
                f = (float)(Below(2000000) - 1000000) / 64.0f;
        }
        uint32_t w;
        memcpy(&w, &f, 4);
        return w;
    }
    uint32_t IntFor(int bits) {
        int n = bits < 0 ? -bits : bits;
        switch (Below(5)) {
            case 0:
                return U();  // beyond the width too
            case 1:
                return 0;
            default:
                return n == 32 ? U() : U() & ((1u << n) - 1);
        }
    }
};

// Random changes to a table-described record; the last field changed
// decides the field count, so every count turns up.
void Mutate(Rng &rng, void *rec, const msgField_t *fields, int count) {
    int last = rng.Below(count + 1);  // 0: nothing changes
    if (!last) return;
    int changes = rng.Below(4) == 0 ? count : 1 + rng.Below(6);
    for (int c = 0; c <= changes; c++) {
        const msgField_t *f = &fields[c == changes ? last - 1 : rng.Below(last)];
        ref::SetWord(rec, f->offset, f->bits == 0 ? rng.FloatWord() : rng.IntFor(f->bits));
    }
}

void RandomEntity(Rng &rng, entityState_t *e) {
    Mutate(rng, e, entityStateFields, MSG_ENTITY_FIELDS);
    e->number = rng.Below(MAX_GENTITIES);
}

void RandomPlayer(Rng &rng, playerState_t *ps) {
    Mutate(rng, ps, playerStateFields, MSG_PLAYER_FIELDS);
    int arrays = rng.Below(3);
    int *groups[4] = {ps->stats, ps->persistant, ps->ammo, ps->powerups};
    for (int a = 0; a < arrays * 3; a++) {
        int *g = groups[rng.Below(4)];
        g[rng.Below(16)] = rng.Below(3) ? (int)(rng.U() & 0xffff) - 32768 : (int)rng.U();
    }
    if (rng.Below(4) == 0) ps->ping = (int)rng.U();  // not carried
}

void RandomUsercmd(Rng &rng, const usercmd_t &from, usercmd_t *to) {
    *to = from;
    switch (rng.Below(4)) {
        case 0:
            to->serverTime = from.serverTime + rng.Below(300);
            break;
        case 1:
            to->serverTime = from.serverTime - rng.Below(300);
            break;
        case 2:
            to->serverTime = (int)rng.U();
            break;
        default:
            break;
    }
    for (int i = 0; i < 3; i++)
        if (rng.Below(3) == 0) to->angles[i] = rng.Below(2) ? (int)rng.U() : rng.Below(65536);
    if (rng.Below(2)) to->forwardmove = (signed char)rng.U();
    if (rng.Below(2)) to->rightmove = rng.Below(4) ? (signed char)rng.U() : -128;
    if (rng.Below(3) == 0) to->upmove = (signed char)rng.U();
    if (rng.Below(3) == 0) to->buttons = (byte)rng.U();
    if (rng.Below(5) == 0) to->weapon = (byte)rng.U();
}

// Two messages over equal storage: the engine's and the reference's.
struct Pair {
    byte a[4096], b[4096];
    msg_t m, r;
    void Init(Rng &rng, int mode, int size) {
        for (int i = 0; i < (int)sizeof(a); i++) a[i] = b[i] = (byte)rng.U();  // noise where nothing is written
        if (mode == 0) {
            MSG_Init(&m, a, size);
            MSG_Init(&r, b, size);
        } else {
            MSG_InitOOB(&m, a, size);
            MSG_InitOOB(&r, b, size);
            m.raw = r.raw = (qboolean)(mode == 1);
        }
    }
    // The received form of what was written: the same bytes, read from 0.
    void StartReading(int curSize) {
        m.curSize = r.curSize = curSize;
        m.readCount = r.readCount = m.bit = r.bit = 0;
    }
};

std::string State(const msg_t &m) {
    char s[160];
    snprintf(s, sizeof(s), "cur %d bit %d read %d over %d", m.curSize, m.bit, m.readCount, m.overflowed);
    return s;
}

// Same storage, same cursor, same error.
::testing::AssertionResult Same(const Pair &p, const thError_t &ea, const thError_t &eb) {
    if (ea.raised != eb.raised || (ea.raised && strcmp(ea.text, eb.text)))
        return ::testing::AssertionFailure() << "errors: \"" << (ea.raised ? ea.text : "-") << "\" / \"" << (eb.raised ? eb.text : "-") << "\"";
    if (State(p.m) != State(p.r)) return ::testing::AssertionFailure() << State(p.m) << " / " << State(p.r);
    for (int i = 0; i < (int)sizeof(p.a); i++)
        if (p.a[i] != p.b[i]) return ::testing::AssertionFailure() << "stored byte " << i << " differs";
    return ::testing::AssertionSuccess();
}

// The buffer of a round: mostly roomy, sometimes so small that the records
// overflow at every possible place.
int RoundSize(Rng &rng) { return rng.Below(3) == 0 ? 1 + rng.Below(300) : 4096; }

class MsgDifferential : public CoreTest {
   protected:
    void SetUp() override {
        CoreTest::SetUp();
        MSG_BuildHuffmanTrees();  // the reference walks the trees
    }
};

// Writes count records with both coders, then reads them back with both
// (whole, cut at a random length, and with the bytes scrambled).
template <class T, class W, class WR, class R, class RR, class G>
void RunRecords(unsigned seed, int rounds, int modes, G generate, W write, WR refWrite, R read, RR refRead, const char *what) {
    Rng rng(seed);
    static Pair p;
    for (int round = 0; round < rounds; round++) {
        int mode = rng.Below(modes);  // 0 Huffman, 1 raw bits, 2 bytes (the flags then raise errors)
        p.Init(rng, mode, RoundSize(rng));
        const int kRecords = 12;
        T from[kRecords], to[kRecords];
        T prev{};
        for (int i = 0; i < kRecords; i++) {
            from[i] = prev;
            to[i] = prev;
            generate(rng, from[i], to[i]);
            prev = to[i];
        }
        for (int i = 0; i < kRecords; i++) {
            thError_t ea = TH_Catch([&] { write(&p.m, &from[i], &to[i], rng); });
            thError_t eb = TH_Catch([&] { refWrite(&p.r, &from[i], &to[i], rng); });
            ASSERT_TRUE(Same(p, ea, eb)) << what << " round " << round;
            if (ea.raised) break;
        }
        int written = p.m.curSize;
        for (int pass = 0; pass < 3; pass++) {
            int cut = written;
            if (pass == 1) cut = written ? rng.Below(written + 1) : 0;
            if (pass == 2) {
                for (int i = 0; i < written; i++) p.a[i] = p.b[i] = (byte)rng.U();
            }
            p.StartReading(cut);
            for (int i = 0; i < kRecords; i++) {
                T ga, gb;
                memset(&ga, 0x5a, sizeof(ga));
                memset(&gb, 0x5a, sizeof(gb));
                thError_t ea = TH_Catch([&] { read(&p.m, &from[i], &ga); });
                thError_t eb = TH_Catch([&] { refRead(&p.r, &from[i], &gb); });
                ASSERT_TRUE(Same(p, ea, eb)) << what << " round " << round;
                if (ea.raised) break;
                ASSERT_EQ(0, memcmp(&ga, &gb, sizeof(ga))) << what << " round " << round << " record " << i << " pass " << pass;
            }
        }
    }
}

TEST_F(MsgDifferential, EntityStatesInBothDialects) {
    // a record: an optional entity number read, then the delta
    auto gen = [](Rng &rng, entityState_t &from, entityState_t &to) {
        RandomEntity(rng, &from);
        to = from;
        Mutate(rng, &to, entityStateFields, MSG_ENTITY_FIELDS);
        if (rng.Below(20) == 0) to.number = rng.Below(2) ? MAX_GENTITIES : -1;  // a fatal number on both sides
    };
    auto pick = [](Rng &rng, const entityState_t *&from, const entityState_t *&to, qboolean &force) {
        int k = rng.Below(16);
        force = (qboolean)(k & 1);
        if (k == 2) from = nullptr;
        if (k == 4) to = nullptr;
        if (k == 6) from = to = nullptr;
    };
    unsigned pickSeed = 99;
    std::mt19937 pa(pickSeed), pb(pickSeed);
    auto write = [&](msg_t *m, const entityState_t *from, const entityState_t *to, Rng &) {
        Rng r(pa());
        qboolean force;
        pick(r, from, to, force);
        MSG_WriteDeltaEntity(m, from, to, force);
    };
    auto refWrite = [&](msg_t *m, const entityState_t *from, const entityState_t *to, Rng &) {
        Rng r(pb());
        qboolean force;
        pick(r, from, to, force);
        ref::WriteDeltaEntity(m, from, to, force);
    };
    auto read = [](msg_t *m, const entityState_t *from, entityState_t *to) {
        int number = MSG_ReadBits(m, GENTITYNUM_BITS);
        MSG_ReadDeltaEntity(m, from, to, number);
    };
    auto refRead = [](msg_t *m, const entityState_t *from, entityState_t *to) {
        int number = ref::ReadBits(m, GENTITYNUM_BITS);
        ref::ReadDeltaEntity(m, from, to, number);
    };
    RunRecords<entityState_t>(1, 3000, 3, gen, write, refWrite, read, refRead, "entity");
}

TEST_F(MsgDifferential, PlayerStatesInBothDialects) {
    auto gen = [](Rng &rng, playerState_t &from, playerState_t &to) {
        RandomPlayer(rng, &from);
        to = from;
        RandomPlayer(rng, &to);
    };
    unsigned seed = 7;
    std::mt19937 na(seed), nb(seed);
    auto write = [&](msg_t *m, const playerState_t *from, const playerState_t *to, Rng &) {
        MSG_WriteDeltaPlayerstate(m, na() % 8 == 0 ? nullptr : from, to);
    };
    auto refWrite = [&](msg_t *m, const playerState_t *from, const playerState_t *to, Rng &) {
        ref::WriteDeltaPlayerstate(m, nb() % 8 == 0 ? nullptr : from, to);
    };
    std::mt19937 ra(seed + 1), rb(seed + 1);
    auto read = [&](msg_t *m, const playerState_t *from, playerState_t *to) { MSG_ReadDeltaPlayerstate(m, ra() % 8 == 0 ? nullptr : from, to); };
    auto refRead = [&](msg_t *m, const playerState_t *from, playerState_t *to) {
        ref::ReadDeltaPlayerstate(m, rb() % 8 == 0 ? nullptr : from, to);
    };
    RunRecords<playerState_t>(2, 2500, 3, gen, write, refWrite, read, refRead, "player");
}

TEST_F(MsgDifferential, UserCommandsInBothDialects) {
    auto gen = [](Rng &rng, usercmd_t &from, usercmd_t &to) { RandomUsercmd(rng, from, &to); };
    auto write = [](msg_t *m, const usercmd_t *from, const usercmd_t *to, Rng &) { MSG_WriteDeltaUsercmd(m, from, to); };
    auto refWrite = [](msg_t *m, const usercmd_t *from, const usercmd_t *to, Rng &) { ref::WriteDeltaUsercmd(m, from, to); };
    auto read = [](msg_t *m, const usercmd_t *from, usercmd_t *to) { MSG_ReadDeltaUsercmd(m, from, to); };
    auto refRead = [](msg_t *m, const usercmd_t *from, usercmd_t *to) { ref::ReadDeltaUsercmd(m, from, to); };
    RunRecords<usercmd_t>(3, 4000, 3, gen, write, refWrite, read, refRead, "usercmd");
}

// Plain values between the records, in every mode: the sized writers and
// readers and their end-of-data results.
TEST_F(MsgDifferential, SizedValuesInEveryMode) {
    Rng rng(4);
    static Pair p;
    for (int round = 0; round < 3000; round++) {
        int mode = rng.Below(3);
        p.Init(rng, mode, RoundSize(rng));
        int widths[24];
        uint32_t values[24];
        for (int i = 0; i < 24; i++) {
            static const int all[] = {1, 2, 3, 5, 7, 8, 8, 8, 9, 10, 13, 16, 16, 24, 31, 32, 32, -8, -16, -31};
            widths[i] = mode == 2 ? 8 << rng.Below(3) : all[rng.Below((int)(sizeof(all) / sizeof(all[0])))];
            values[i] = rng.U();
            thError_t ea = TH_Catch([&] {
                if (widths[i] == 8 && (values[i] & 1))  // the inline byte writer beside the bit writer
                    MSG_WriteByte(&p.m, (int)values[i]);
                else
                    MSG_WriteBits(&p.m, (int)values[i], widths[i]);
            });
            thError_t eb = TH_Catch([&] { ref::WriteBits(&p.r, (int)values[i], widths[i]); });
            ASSERT_TRUE(Same(p, ea, eb)) << "bits round " << round;
        }
        int written = p.m.curSize;
        p.StartReading(rng.Below(3) ? written : rng.Below(written + 2));
        for (int i = 0; i < 24; i++) {
            int ga = 0, gb = 0;
            switch (widths[i] < 0 ? 0 : widths[i]) {
                case 8:
                    ga = MSG_ReadByte(&p.m), gb = ref::ReadByte(&p.r);
                    break;
                case 16:
                    ga = MSG_ReadShort(&p.m), gb = ref::ReadShort(&p.r);
                    break;
                case 32:
                    ga = MSG_ReadLong(&p.m), gb = ref::ReadLong(&p.r);
                    break;
                default:
                    ga = MSG_ReadBits(&p.m, widths[i]), gb = ref::ReadBits(&p.r, widths[i]);
            }
            ASSERT_EQ(ga, gb) << "round " << round << " value " << i;
            ASSERT_EQ(State(p.m), State(p.r)) << "round " << round << " value " << i;
        }
    }
}

// A record coded once at bit 0 of a scratch message and appended elsewhere
// leaves what writing it there leaves, or is refused where it could overflow.
TEST_F(MsgDifferential, AppendedRecordsMatchWrittenOnes) {
    Rng rng(5);
    static Pair p;
    static byte scratch[1024];
    for (int round = 0; round < 3000; round++) {
        int mode = rng.Below(2);
        p.Init(rng, mode, rng.Below(2) ? 1 + rng.Below(120) : 4096);
        for (int i = 0; i < 10; i++) {
            if (rng.Below(3) == 0) {  // values between the records
                int width = 1 + rng.Below(32);
                uint32_t v = rng.U();
                MSG_WriteBits(&p.m, (int)v, width);
                ref::WriteBits(&p.r, (int)v, width);
            }
            entityState_t from{}, to{};
            RandomEntity(rng, &from);
            to = from;
            Mutate(rng, &to, entityStateFields, MSG_ENTITY_FIELDS);
            qboolean force = (qboolean)rng.Below(2);
            msg_t s;
            for (int k = 0; k < (int)sizeof(scratch); k++) scratch[k] = (byte)rng.U();
            if (mode == 0) {
                MSG_Init(&s, scratch, 512);
            } else {
                MSG_InitOOB(&s, scratch, 512);
                s.raw = qtrue;
            }
            MSG_WriteDeltaEntity(&s, &from, &to, force);
            if (!MSG_AppendBits(&p.m, scratch, s.bit)) {
                EXPECT_GT(p.m.bit + s.bit + 8, p.m.maxSize * 8) << "refused with room, round " << round;
                MSG_WriteDeltaEntity(&p.m, &from, &to, force);
            }
            ref::WriteDeltaEntity(&p.r, &from, &to, force);
            thError_t none{};
            ASSERT_TRUE(Same(p, none, none)) << "round " << round << " record " << i;
        }
    }
    // byte-mode messages take no bits
    msg_t oob;
    MSG_InitOOB(&oob, p.a, 64);
    EXPECT_FALSE(MSG_AppendBits(&oob, scratch, 8));
    EXPECT_EQ(oob.curSize, 0);
}

// Data runs in every mode against the same bytes one at a time, written and
// read (the run's alignment first), near and past the ends too.
TEST_F(MsgDifferential, DataRunsAreTheirBytesOneByOne) {
    Rng rng(6);
    static Pair p;
    static byte src[600], got[2][600];
    for (int round = 0; round < 3000; round++) {
        int mode = rng.Below(3);
        p.Init(rng, mode, 1 + rng.Below(rng.Below(4) ? 700 : 40));
        for (int i = 0; i < rng.Below(4); i++) {
            int width = mode == 2 ? 8 : 1 + rng.Below(32);
            uint32_t v = rng.U();
            MSG_WriteBits(&p.m, (int)v, width);
            MSG_WriteBits(&p.r, (int)v, width);
        }
        int length = rng.Below(600);
        for (int i = 0; i < length; i++) src[i] = (byte)rng.U();
        MSG_WriteData(&p.m, src, length);
        MSG_WriteData(&p.r, src, 0);
        for (int i = 0; i < length; i++) MSG_WriteByte(&p.r, src[i]);
        thError_t none{};
        ASSERT_TRUE(Same(p, none, none)) << "write round " << round;

        p.StartReading(rng.Below(3) ? p.m.curSize : rng.Below(p.m.curSize + 3));
        if (rng.Below(2)) {
            MSG_ReadBits(&p.m, mode == 2 ? 8 : 3);
            MSG_ReadBits(&p.r, mode == 2 ? 8 : 3);
        }
        MSG_ReadData(&p.m, got[0], length);
        MSG_ReadData(&p.r, got[1], 0);
        for (int i = 0; i < length; i++) got[1][i] = (byte)ref::ReadByte(&p.r);
        ASSERT_EQ(State(p.m), State(p.r)) << "read round " << round;
        ASSERT_EQ(0, memcmp(got[0], got[1], length)) << "read round " << round;
    }
}

// Huffman data runs read from every bit offset: message-like bytes (mostly
// short codes), zeros (three codes every lookup), random bytes, the longest
// lookups (a 2-bit zero and a 10-bit code, or an 11-bit code), and noise
// with NYT codes planted in it; the data's end is cut anywhere around the run, also past
// the storage's end, so that the run's groups meet every limit.
TEST_F(MsgDifferential, DataRunReadsAtEveryOffsetAndEnd) {
    Rng rng(9);
    static Pair p;
    static byte src[600], got[2][608];
    static const int nytCode = 1280, nytLength = 11;  // the NYT leaf's code word, first bit in bit 0
    enum { kMessageLike, kZeros, kRandom, kLongest, kNoise, kSources };
    for (int source = 0; source < kSources; source++) {
        for (int offset = 0; offset < 8; offset++) {
            for (int round = 0; round < 60; round++) {
                int size = rng.Below(4) ? 4096 : 16 + rng.Below(400);
                p.Init(rng, 0, size);
                if (offset) {
                    uint32_t v = rng.U();
                    MSG_WriteBits(&p.m, (int)v, offset);  // raw bits below a byte's width
                    ref::WriteBits(&p.r, (int)v, offset);
                }
                int length = rng.Below((int)sizeof(src));
                if (source != kNoise) {
                    for (int i = 0; i < length; i++) {
                        int kind = rng.Below(4);
                        if (source == kLongest)
                            src[i] = (byte)(kind == 3 ? 231 : i & 1 ? 21 : 0);  // 231: 11 bits, 21: 10 bits
                        else if (source == kZeros)
                            src[i] = 0;
                        else
                            src[i] = (byte)(source == kRandom || kind == 3 ? rng.U() : kind == 2 ? 1 + rng.Below(15) : 0);
                    }
                    MSG_WriteData(&p.m, src, length);
                    for (int i = 0; i < length; i++) ref::WriteBits(&p.r, src[i], 8);
                } else {
                    for (int k = rng.Below(40); k > 0; k--) {  // noise and NYT codes, as raw bits
                        bool nyt = rng.Below(2);
                        uint32_t v = nyt ? (uint32_t)nytCode : rng.U();
                        int width = nyt ? nytLength : 1 + rng.Below(7);
                        for (int done = 0; done < width; done += 7) {
                            int w = width - done < 7 ? width - done : 7;
                            MSG_WriteBits(&p.m, (int)(v >> done), w);
                            ref::WriteBits(&p.r, (int)(v >> done), w);
                        }
                    }
                }
                thError_t none{};
                ASSERT_TRUE(Same(p, none, none)) << "source " << source << " offset " << offset << " round " << round;
                int written = p.m.curSize;
                int cut;
                switch (rng.Below(4)) {
                    case 0:
                        cut = written;
                        break;
                    case 1:
                        cut = rng.Below(written + 3);
                        break;
                    case 2:
                        cut = p.m.maxSize + rng.Below(16);  // more data than storage: the storage ends the run
                        break;
                    default:
                        cut = source == kNoise ? rng.Below(p.m.maxSize + 1) : std::max(0, written - rng.Below(8));  // noise past what was written
                }
                p.StartReading(cut);
                if (offset) {
                    ASSERT_EQ(MSG_ReadBits(&p.m, offset), ref::ReadBits(&p.r, offset));
                }
                int want = rng.Below(3) ? length : rng.Below((int)sizeof(src));
                memset(got, 0xa5, sizeof(got));
                MSG_ReadData(&p.m, got[0], want);
                for (int i = 0; i < want; i++) got[1][i] = (byte)ref::ReadByte(&p.r);
                ASSERT_EQ(State(p.m), State(p.r)) << "source " << source << " offset " << offset << " round " << round;
                ASSERT_EQ(0, memcmp(got[0], got[1], sizeof(got[0]))) << "source " << source << " offset " << offset << " round " << round;  // nothing past the run either
            }
        }
    }
}

// The inline byte writer against the reference at every bit offset, from
// buffer starts at every alignment, up to and past the storage's end, with
// other writers and changed bytes at the cursor between the bytes: every
// stored byte, every field and the module's bit cursor match after each byte.
TEST_F(MsgDifferential, ByteWritesAtEveryOffsetAlignmentAndEnd) {
    Rng rng(9);
    static Pair p;
    static byte run[24];
    for (int round = 0; round < 6000; round++) {
        int align = round & 7;
        int start = (round >> 3) & 63;
        int size = rng.Below(3) ? 4096 - align : start / 8 + 1 + rng.Below(24);  // cramped ones meet the end
        for (int i = 0; i < (int)sizeof(p.a); i++) p.a[i] = p.b[i] = (byte)rng.U();
        MSG_Init(&p.m, p.a + align, size);
        MSG_Init(&p.r, p.b + align, size);
        p.m.bit = p.r.bit = start;  // the bits before it are the noise, ORed into
        for (int n = 0; n < 80 && !p.m.overflowed; n++) {
            int kind = rng.Below(16);
            if (kind == 0) {  // a value between the bytes
                int w = 1 + rng.Below(32);
                uint32_t v = rng.U();
                MSG_WriteBits(&p.m, (int)v, w);
                ref::WriteBits(&p.r, (int)v, w);
            } else if (kind == 1) {  // a short data run
                int length = rng.Below((int)sizeof(run));
                for (int i = 0; i < length; i++) run[i] = (byte)rng.U();
                MSG_WriteData(&p.m, run, length);
                MSG_WriteData(&p.r, run, 0);
                for (int i = 0; i < length; i++) ref::WriteBits(&p.r, run[i], 8);
            } else if (kind == 2) {  // the byte at the cursor or the next one changed by hand
                int at = align + (p.m.bit >> 3) + rng.Below(2);
                if (at < (int)sizeof(p.a)) p.a[at] = p.b[at] = (byte)rng.U();
            } else {  // bytes of a message's spread: zeros, small values, anything
                int c = rng.Below(3) == 0 ? 0 : rng.Below(2) ? rng.Below(16) : (int)rng.U();
                MSG_WriteByte(&p.m, c);
                ref::WriteBits(&p.r, c, 8);
                if (!p.m.overflowed) {
                    ASSERT_EQ(huff_bloc, p.m.bit) << "round " << round << " byte " << n;
                }
            }
            thError_t none{};
            ASSERT_TRUE(Same(p, none, none)) << "round " << round << " op " << n << " kind " << kind << " align " << align << " start " << start
                                             << " size " << size;
        }
    }
}

// Writes and reads of bits, bytes and data runs in any order on one message,
// with the cursor, the read position, the size and the stored bytes changed
// by hand between them, as owners of a message do: nothing the byte coders
// keep between calls may outlive such a change.
TEST_F(MsgDifferential, MixedCallsAndDirectChangesOfTheCursor) {
    Rng rng(8);
    static Pair p;
    static byte src[80], got[2][80];
    for (int round = 0; round < 4000; round++) {
        int mode = rng.Below(4) ? 0 : 1;  // mostly Huffman, some raw bits
        p.Init(rng, mode, rng.Below(3) ? 4096 : 1 + rng.Below(200));
        for (int op = 0; op < 40; op++) {
            int ga = 0, gb = 0;
            int kind = rng.Below(10);
            std::string before = State(p.m) + " max " + std::to_string(p.m.maxSize);
            switch (kind) {
                case 0: {  // a value of any width
                    static const int widths[] = {1, 3, 7, 8, 9, 16, 24, 32, -16};
                    int w = widths[rng.Below((int)(sizeof(widths) / sizeof(widths[0])))];
                    uint32_t v = rng.U();
                    MSG_WriteBits(&p.m, (int)v, w);
                    ref::WriteBits(&p.r, (int)v, w);
                    break;
                }
                case 1: {  // bytes, one call each
                    for (int n = 1 + rng.Below(12); n > 0; n--) {
                        int c = rng.Below(3) ? rng.Below(4) : (int)rng.U();
                        MSG_WriteByte(&p.m, c);
                        ref::WriteBits(&p.r, c, 8);
                    }
                    break;
                }
                case 2: {  // a data run
                    int length = rng.Below((int)sizeof(src));
                    for (int i = 0; i < length; i++) src[i] = (byte)rng.U();
                    MSG_WriteData(&p.m, src, length);
                    MSG_WriteData(&p.r, src, 0);  // the alignment alone
                    for (int i = 0; i < length; i++) ref::WriteBits(&p.r, src[i], 8);
                    break;
                }
                case 3: {
                    static const int widths[] = {1, 5, 8, 11, 16, 32, -8, -31};
                    int w = widths[rng.Below((int)(sizeof(widths) / sizeof(widths[0])))];
                    ga = MSG_ReadBits(&p.m, w), gb = ref::ReadBits(&p.r, w);
                    break;
                }
                case 4:
                case 5:
                    for (int n = 1 + rng.Below(16); n > 0 && ga == gb; n--) ga = MSG_ReadByte(&p.m), gb = ref::ReadByte(&p.r);
                    break;
                case 6: {
                    int length = rng.Below((int)sizeof(src));
                    MSG_ReadData(&p.m, got[0], length);
                    MSG_ReadData(&p.r, got[1], 0);
                    for (int i = 0; i < length; i++) got[1][i] = (byte)ref::ReadByte(&p.r);
                    ga = memcmp(got[0], got[1], length);
                    break;
                }
                case 7: {  // the cursor moved by hand, the read position with it or not
                    int at = rng.Below(p.m.curSize * 8 + 16);
                    p.m.bit = p.r.bit = rng.Below(4) ? at : at & ~7;
                    if (rng.Below(2)) p.m.readCount = p.r.readCount = (p.m.bit >> 3) + rng.Below(2);
                    break;
                }
                case 8:  // a new size, as a receiver sets it
                    p.m.curSize = p.r.curSize = rng.Below(p.m.maxSize + 1);
                    if (rng.Below(2)) p.m.readCount = p.r.readCount = 0, p.m.bit = p.r.bit = 0;
                    break;
                default: {  // stored bytes changed where the cursor is, cursor kept
                    int at = (p.m.bit >> 3) + rng.Below(4) - 1;
                    if (at >= 0 && at < (int)sizeof(p.a)) p.a[at] = p.b[at] = (byte)rng.U();
                    break;
                }
            }
            thError_t none{};
            ASSERT_EQ(ga, gb) << "round " << round << " op " << op << " kind " << kind << " before " << before << " mode " << mode;
            ASSERT_TRUE(Same(p, none, none)) << "round " << round << " op " << op << " kind " << kind << " before " << before;
            if (p.m.overflowed) p.m.overflowed = p.r.overflowed = qfalse;  // keep writing
        }
    }
}

}  // namespace
