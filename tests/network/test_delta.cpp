// test_delta.cpp -- delta coding of user commands, entity states and player
// states in both dialects: random round trips against a model of what the
// wire keeps, exact bit layouts of the cases peers depend on, and hostile
// input.
#include <cmath>
#include <initializer_list>
#include <random>
#include <string>

#include "client/client_public.h"
#include "network/network_local.h"
#include "support/harness.h"

namespace {

const bool kDialects[2] = {false, true};  // protocol 26, legacy 24
const char *DialectName(bool legacy) { return legacy ? "legacy" : "protocol 26"; }

// The raw flag is set after the initialisation. Nonzero bit counts are asserted on raw messages,
// where a written bit is one bit of the message; in protocol 26 the tests compare where reading
// ends with where writing ended.
void NewMsg(msg_t *msg, byte *buf, int size, bool legacy) {
    if (legacy) {
        MSG_InitOOB(msg, buf, size);
        msg->raw = qtrue;
    } else {
        MSG_Init(msg, buf, size);
    }
}

// Writer and reader share the same position, so a message just written must be rewound before it
// is read. curSize stays and marks the end.
void StartReading(msg_t *msg) {
    msg->readCount = 0;
    msg->bit = 0;
}

// Reads the message back field by field and checks that it holds exactly
// these values, and nothing after them.
struct bits_t {
    // An item is a field width in bits and the value expected there. Just the low bits within the
    // width count.
    int width;
    uint32_t value;
};
void ExpectLayout(msg_t *msg, std::initializer_list<bits_t> layout, const char *what) {
    // The write position has to be saved before rewinding clears it. Reading all items must end
    // exactly there, which shows that nothing follows the last one.
    int written = msg->bit;
    StartReading(msg);
    int i = 0;
    for (const bits_t &b : layout) {
        // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask separately.
        uint32_t mask = b.width == 32 ? ~0u : (1u << b.width) - 1;
        EXPECT_EQ((uint32_t)MSG_ReadBits(msg, b.width) & mask, b.value & mask) << what << ": item " << i;
        i++;
    }
    EXPECT_EQ(msg->bit, written) << what << ": length";
}
// Reads on from the current position without rewinding. A failing assertion leaves this helper but
// not the test that called it.
void ExpectZeroBits(msg_t *msg, int count, const char *what) {
    for (int i = 0; i < count; i++) ASSERT_EQ(MSG_ReadBits(msg, 1), 0) << what << ": zero bit " << i;
}

// Goes through the bit pattern, so that 0.0 and -0.0 stay different and a NaN can be compared with
// itself.
uint32_t FloatWord(float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    return w;
}
float WordFloat(uint32_t w) {
    float f;
    memcpy(&f, &w, 4);
    return f;
}
// Fields are reached by byte offset from the field tables, and each is handled as one 32-bit word
// whether it holds a float or an integer.
uint32_t GetWord(const void *base, int offset) {
    uint32_t w;
    memcpy(&w, (const byte *)base + offset, 4);
    return w;
}
void SetWord(void *base, int offset, uint32_t w) { memcpy((byte *)base + offset, &w, 4); }
void SetFloat(void *base, int offset, float f) { SetWord(base, offset, FloatWord(f)); }

// What a float field becomes on the wire.
uint32_t WireFloat(uint32_t word, bool zeroShortcut) {
    // With the shortcut, which applies to entities in protocol 26, zero of either sign and NaN all
    // arrive as 0.0.
    float f = WordFloat(word);
    if (zeroShortcut && (f == 0.0f || std::isnan(f))) return 0;
    // Whole numbers from -4096 to 4095 travel in 13 bits as the value plus 4096: 3.0 goes as 4099
    // and -4096.0 as 0. That form has no negative zero, and adding 0.0f turns -0.0 into 0.0 here
    // too. Anything else travels as its full 32 bits.
    if (!std::isnan(f) && f >= -4096.0f && f <= 4095.0f && f == std::trunc(f)) return FloatWord(std::trunc(f) + 0.0f);
    return word;
}
// Keeps the low bits that fit; a negative width means a signed field whose top bit is extended
// again. With 8 bits, 300 arrives as 44. With -16, the value -5 is cut to 0xFFFB and extended back
// to -5.
uint32_t WireInt(uint32_t word, int bits) {
    int n = bits < 0 ? -bits : bits;
    uint32_t v = n == 32 ? word : word & ((1u << n) - 1);
    if (bits < 0 && (v & (1u << (n - 1)))) v |= ~0u << n;
    return v;
}

struct Rng {
    std::mt19937 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    uint32_t U() { return gen(); }
    // Gives 0 to n - 1; n must be above zero because it is the divisor.
    int Below(int n) { return (int)(gen() % (unsigned)n); }
    float AnyFloat() {
        // Six of the ten draws pick special values, so that each wire form and its edges come up
        // often. -4096 still fits the 13-bit form and 4096 does not, and 1e30 is whole but far
        // outside. The other four give multiples of 1/64, which a float holds exactly.
        switch (Below(10)) {
            case 0:
                return 0.0f;
            case 1:
                return -0.0f;
            case 2:
                return NAN;
            case 3:
                return (float)(Below(12000) - 6000);  // whole, inside and outside the 13-bit range
            case 4:
                return Below(2) ? -4096.0f : 4096.0f;
            case 5:
                return 1e30f * (Below(2) ? 1 : -1);
            default:
                return (float)(Below(200000) - 100000) / 64.0f;
        }
    }
    uint32_t IntFor(int bits) {
        uint32_t v = U();
        int n = bits < 0 ? -bits : bits;
        // One draw in four ignores the width, to exercise the cutting on the wire. Of the rest one
        // in five is zero, which protocol 26 codes in a shorter form.
        if (Below(4) == 0 || n == 32) return v;  // beyond the width too
        if (Below(5) == 0) return 0;
        return v & ((1u << n) - 1);
    }
};

// Changes a few random fields of a table-described record.
void Mutate(Rng &rng, void *rec, const msgField_t *fields, int count, int changes) {
    // The same field can be picked twice, or get the value it already had, so fewer fields than
    // asked for may change, or none at all. Callers must cope with an unchanged record.
    for (int c = 0; c < changes; c++) {
        const msgField_t *f = &fields[rng.Below(count)];
        // A width of 0 in the table marks a float field.
        if (f->bits == 0)
            SetFloat(rec, f->offset, rng.AnyFloat());
        else
            SetWord(rec, f->offset, rng.IntFor(f->bits));
    }
}

class Delta : public CoreTest {
   protected:
    // The trace test points this global at a cvar. Clearing it before the core goes down keeps
    // that pointer from reaching the next test.
    void TearDown() override {
        cl_shownet = nullptr;
        CoreTest::TearDown();
    }
};

// ===========================================================================
// user commands and single values
// ===========================================================================

usercmd_t ExpectedCmd(const usercmd_t &from, const usercmd_t &to) {
    usercmd_t e = to;
    // Unsigned subtraction wraps where the signed one could overflow. A difference below 256,
    // negative ones included, travels as its low 8 bits: a step of -5 arrives as +251. From 256 on
    // the full time is sent.
    int d = (int)((uint32_t)to.serverTime - (uint32_t)from.serverTime);
    if (d < 256) e.serverTime = (int)((uint32_t)from.serverTime + (uint32_t)(d & 255));
    // A changed angle is cut to 16 bits, while an unchanged one is copied from the old command and
    // keeps any higher bits.
    for (int i = 0; i < 3; i++) e.angles[i] = from.angles[i] == to.angles[i] ? from.angles[i] : to.angles[i] & 0xFFFF;
    signed char *moves[3] = {&e.forwardmove, &e.rightmove, &e.upmove};
    // -128 becomes -127 even when the move did not change, so the correction applies to copied
    // values as well.
    for (signed char *m : moves) {
        if (*m == -128) *m = -127;
    }
    return e;
}

// Compares member by member, so any bytes between or after the members do not matter. The tests
// fill the result with 0x55 first, and such bytes could differ.
bool SameCmd(const usercmd_t &a, const usercmd_t &b) {
    return a.serverTime == b.serverTime && a.angles[0] == b.angles[0] && a.angles[1] == b.angles[1] && a.angles[2] == b.angles[2] &&
           a.forwardmove == b.forwardmove && a.rightmove == b.rightmove && a.upmove == b.upmove && a.buttons == b.buttons &&
           a.weapon == b.weapon;
}

// The keyed form keys its fields with the sender's time, which a backward
// step reconstructs differently: keyed commands only move forward.
usercmd_t RandomCmd(Rng &rng, const usercmd_t &prev, bool forward) {
    usercmd_t c = prev;
    // Seven in ten steps are below 60 ms and use the short time. One in ten goes just past the
    // short form, by 256 to 265, or up to 9 back when backward steps are allowed. The last two in
    // ten jump far.
    int r = rng.Below(10);
    if (r < 7)
        c.serverTime = prev.serverTime + rng.Below(60);
    else if (r < 8)
        c.serverTime = forward ? prev.serverTime + 256 + rng.Below(10) : prev.serverTime - rng.Below(10);
    else
        c.serverTime = forward ? prev.serverTime + rng.Below(1 << 20) : (int)rng.U();
    for (int i = 0; i < 3; i++) {
        // Each angle changes in one of three commands, and a quarter of the changes are full
        // 32-bit values that have to be cut.
        if (rng.Below(3) == 0) c.angles[i] = rng.Below(4) ? rng.Below(65536) : (int)rng.U();
    }
    if (rng.Below(3) == 0) c.forwardmove = (signed char)rng.U();
    if (rng.Below(3) == 0) c.rightmove = (signed char)rng.U();
    // Random bytes rarely hit -128, the one move value the wire changes, so it is forced in a
    // quarter of the upmove changes.
    if (rng.Below(3) == 0) c.upmove = rng.Below(4) ? (signed char)rng.U() : -128;
    if (rng.Below(3) == 0) c.buttons = (byte)rng.U();
    if (rng.Below(4) == 0) c.weapon = (byte)rng.U();
    return c;
}

TEST_F(Delta, UsercmdsRoundTripInBothDialects) {
    Rng rng(11);
    for (bool legacy : kDialects) {
        for (bool keyed : {false, true}) {
            usercmd_t prev = {};
            for (int batch = 0; batch < 300; batch++) {
                byte buf[1024];
                msg_t msg;
                NewMsg(&msg, buf, sizeof(buf), legacy);
                usercmd_t sent[12];
                int key = (int)rng.U();
                usercmd_t from = prev;
                for (int i = 0; i < 12; i++) {
                    // Twelve commands are chained, each coded against the one before it, as a
                    // batch in one message. A reader that lost its place in one would get the
                    // following ones wrong.
                    sent[i] = RandomCmd(rng, from, keyed);
                    if (keyed)
                        MSG_WriteDeltaUsercmdKey(&msg, key, &from, &sent[i]);
                    else
                        MSG_WriteDeltaUsercmd(&msg, &from, &sent[i]);
                    from = sent[i];
                }
                ASSERT_FALSE(msg.overflowed);
                StartReading(&msg);
                from = prev;
                for (int i = 0; i < 12; i++) {
                    usercmd_t got;
                    // The filler shows up any member the reader fails to set.
                    memset(&got, 0x55, sizeof(got));
                    if (keyed)
                        MSG_ReadDeltaUsercmdKey(&msg, key, &from, &got);
                    else
                        MSG_ReadDeltaUsercmd(&msg, &from, &got);
                    ASSERT_TRUE(SameCmd(got, ExpectedCmd(from, sent[i])))
                        << DialectName(legacy) << (keyed ? " keyed" : "") << " batch " << batch << " cmd " << i;
                    from = sent[i];  // both sides delta from the same command
                }
                EXPECT_LE(msg.readCount, msg.curSize);
                // The next batch goes on from the last command, so times and out-of-width values
                // carry over into its deltas.
                prev = from;
            }
        }
    }
}

TEST_F(Delta, UsercmdCosts) {
    // The short form costs 1 flag, 8 time bits and 8 unchanged flags for three angles, three
    // moves, buttons and weapon: 17 bits. With the full time it is 1 + 32 + 8 = 41. The switch
    // lies between 255 and 256, and a step back stays short.
    const struct {
        int dt;
        int bits;
    } cases[] = {{10, 17}, {255, 17}, {256, 41}, {-5, 17}};
    for (const auto &c : cases) {
        byte buf[64];
        msg_t msg;
        NewMsg(&msg, buf, sizeof(buf), true);
        usercmd_t a = {}, b = {};
        a.serverTime = 1000;
        a.angles[1] = 0x1234;
        a.forwardmove = 127;
        b = a;
        b.serverTime = 1000 + c.dt;
        MSG_WriteDeltaUsercmd(&msg, &a, &b);
        EXPECT_EQ(msg.bit, c.bits) << "dt " << c.dt;
        StartReading(&msg);
        usercmd_t got;
        MSG_ReadDeltaUsercmd(&msg, &a, &got);
        // -5 & 255 is 251, so the reader arrives at 1251 instead of 995.
        EXPECT_EQ(got.serverTime, c.dt == -5 ? 1000 + 251 : b.serverTime);
    }

    // -128 arrives as -127, sent or copied; a full 16-bit angle is not negative.
    byte buf[64];
    msg_t msg;
    NewMsg(&msg, buf, sizeof(buf), false);
    usercmd_t a = {}, b = {};
    a.upmove = -128;
    b.upmove = -128;
    b.forwardmove = -128;
    b.angles[0] = 0xFFFF;
    MSG_WriteDeltaUsercmd(&msg, &a, &b);
    StartReading(&msg);
    usercmd_t got;
    MSG_ReadDeltaUsercmd(&msg, &a, &got);
    EXPECT_EQ(got.forwardmove, -127);
    EXPECT_EQ(got.upmove, -127);
    EXPECT_EQ(got.angles[0], 65535);

    // The keyed form with nothing but the time changed: time and one 0 bit.
    NewMsg(&msg, buf, sizeof(buf), true);
    b = a;
    b.serverTime = 10;
    MSG_WriteDeltaUsercmdKey(&msg, 0x5A5A, &a, &b);
    EXPECT_EQ(msg.bit, 1 + 8 + 1);
}

TEST_F(Delta, SingleValueFormsCutToTheirWidth) {
    byte buf[64];
    msg_t msg;
    NewMsg(&msg, buf, sizeof(buf), true);
    MSG_WriteDelta(&msg, 5, 5, 8);           // 1 bit
    MSG_WriteDelta(&msg, 0, 300, 8);         // 300 & 255
    MSG_WriteDeltaFloat(&msg, 0.0f, -0.0f);  // equal as floats: 1 bit
    MSG_WriteDeltaFloat(&msg, 1.0f, 2.5f);
    MSG_WriteDeltaKey(&msg, 0x1234, 0, 0x1AB, 8);
    MSG_WriteDeltaKey(&msg, 0x1234, 7, 7, 8);
    MSG_WriteDeltaKeyFloat(&msg, 0x7777, 1.0f, -3.75f);
    // Each unchanged value costs its flag alone. A changed one costs the flag plus its width: 9
    // bits for a byte and 33 for a float, with or without a key, 87 in all.
    EXPECT_EQ(msg.bit, 1 + 9 + 1 + 33 + 9 + 1 + 33);
    StartReading(&msg);
    EXPECT_EQ(MSG_ReadDelta(&msg, 5, 8), 5);
    // 300 does not fit into 8 bits and arrives as 300 - 256 = 44. The reader has to pass the same
    // old value, width and key as the writer, since none of them is in the message.
    EXPECT_EQ(MSG_ReadDelta(&msg, 0, 8), 44);
    EXPECT_EQ(MSG_ReadDeltaFloat(&msg, 0.0f), 0.0f);
    EXPECT_EQ(MSG_ReadDeltaFloat(&msg, 1.0f), 2.5f);
    EXPECT_EQ(MSG_ReadDeltaKey(&msg, 0x1234, 0, 8), 0xAB);
    EXPECT_EQ(MSG_ReadDeltaKey(&msg, 0x1234, 7, 8), 7);
    EXPECT_EQ(MSG_ReadDeltaKeyFloat(&msg, 0x7777, 1.0f), -3.75f);
    // At the end of the message every flag reads 0: the old value stays.
    msg.readCount = msg.curSize + 1;
    EXPECT_EQ(MSG_ReadDelta(&msg, 9, 8), 9);
    EXPECT_EQ(MSG_ReadDeltaFloat(&msg, 9.5f), 9.5f);
}

// ===========================================================================
// entity states
// ===========================================================================

entityState_t ExpectedEntity(const entityState_t &from, const entityState_t &to, bool legacy) {
    // Starts from the new state, so an unchanged field keeps its value even if that is wider than
    // the wire allows. Comparing whole words means that a step from 0.0 to -0.0 counts as a
    // change.
    entityState_t e = to;
    for (const msgField_t &f : entityStateFields) {
        uint32_t w = GetWord(&to, f.offset);
        if (w == GetWord(&from, f.offset)) continue;
        SetWord(&e, f.offset, f.bits == 0 ? WireFloat(w, !legacy) : WireInt(w, f.bits));
    }
    return e;
}

TEST_F(Delta, EntitiesRoundTripInBothDialects) {
    Rng rng(5);
    for (bool legacy : kDialects) {
        entityState_t base[8] = {};
        for (int i = 0; i < 8; i++) {
            // The numbers run from 100 to 919, all different and within the 10 bits an entity
            // number has.
            base[i].number = 100 + i * 117;
            Mutate(rng, &base[i], entityStateFields, MSG_ENTITY_FIELDS, 20);
        }
        for (int round = 0; round < 400; round++) {
            static byte buf[16384];
            msg_t msg;
            NewMsg(&msg, buf, sizeof(buf), legacy);
            entityState_t to[8];
            int kind[8];  // 0 changed, 1 unchanged and forced, 2 removed
            for (int i = 0; i < 8; i++) {
                to[i] = base[i];
                // One in ten is removed, about one in ten is sent unchanged by force, and the rest
                // are mutated.
                kind[i] = rng.Below(10) == 0 ? 2 : rng.Below(10) == 0 ? 1 : 0;
                if (kind[i] == 0) {
                    // Two thirds of the rounds change a few fields, the others up to 40, so that
                    // short and long change lists both occur.
                    int changes = rng.Below(3) == 0 ? 1 + rng.Below(40) : 1 + rng.Below(4);
                    Mutate(rng, &to[i], entityStateFields, MSG_ENTITY_FIELDS, changes);
                }
                MSG_WriteDeltaEntity(&msg, &base[i], kind[i] == 2 ? nullptr : &to[i], kind[i] == 1);
            }
            ASSERT_FALSE(msg.overflowed);
            StartReading(&msg);
            for (int i = 0; i < 8; i++) {
                // a changed entity whose mutations cancelled out sends nothing
                if (kind[i] == 0 && !memcmp(&to[i], &base[i], sizeof(to[i]))) continue;
                // The caller reads the entity number and passes it in; MSG_ReadDeltaEntity starts
                // behind it.
                int number = MSG_ReadBits(&msg, GENTITYNUM_BITS);
                ASSERT_EQ(number, base[i].number);
                entityState_t got;
                memset(&got, 0x55, sizeof(got));
                MSG_ReadDeltaEntity(&msg, &base[i], &got, number);
                entityState_t want;
                if (kind[i] == 2) {
                    // A removed entity comes back as all zeros with the number ENTITYNUM_NONE.
                    memset(&want, 0, sizeof(want));
                    want.number = ENTITYNUM_NONE;
                } else {
                    want = ExpectedEntity(base[i], to[i], legacy);
                }
                ASSERT_EQ(memcmp(&got, &want, sizeof(got)), 0)
                    << DialectName(legacy) << " round " << round << " entity " << i << " kind " << kind[i];
            }
            EXPECT_LE(msg.readCount, msg.curSize);
            for (int i = 0; i < 8; i++) {
                // The next base is what the receiver decoded, not what was sent, because values
                // may have been cut on the way. Both ends must delta from the same state. A
                // removed entity keeps its old base and can return in a later round.
                if (kind[i] == 0) base[i] = ExpectedEntity(base[i], to[i], legacy);
            }
        }
    }
}

TEST_F(Delta, EntityLayoutsOfTheLegacyChangeVectors) {
    byte buf[256];
    msg_t msg;
    entityState_t a = {}, b = {};
    a.number = b.number = 77;

    // fields 5, 6, 15 changed: vector 0, 17 header bits and three 13-bit floats
    b.pos.trBase[0] = 10.0f;
    b.pos.trBase[1] = -20.0f;
    b.apos.trBase[1] = 90.0f;
    NewMsg(&msg, buf, sizeof(buf), true);
    MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
    EXPECT_EQ(msg.bit, 10 + 1 + 1 + 5 + 3 * 14);
    // The items are the number, removed 0, changed 1 and the vector, then for each float a 0 for
    // the 13-bit form and the value plus 4096: 10 gives 4106, -20 gives 4076 and 90 gives 4186.
    ExpectLayout(&msg, {{10, 77}, {1, 0}, {1, 1}, {5, 0}, {1, 0}, {13, 4106}, {1, 0}, {13, 4076}, {1, 0}, {13, 4186}}, "vector 0");

    // fields 5 and 6 alone: vector 2
    b.apos.trBase[1] = 0.0f;
    NewMsg(&msg, buf, sizeof(buf), true);
    MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
    StartReading(&msg);
    MSG_ReadBits(&msg, 12);
    EXPECT_EQ(MSG_ReadBits(&msg, 5), 2);

    // fields 0 and 49: no vector matches, a raw mask of 50 bits follows
    b = a;
    b.eType = 3;
    b.torsoAnim = 0;
    b.torsoAnim = 200;
    NewMsg(&msg, buf, sizeof(buf), true);
    MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
    // Vector 31 says that a mask follows. Its 50 bits go out low first as six bytes and two bits:
    // field 0 sets the first byte to 1, and field 49 is bit 1 of the last group, giving 2. The two
    // values come after it in field order.
    ExpectLayout(&msg, {{10, 77}, {1, 0}, {1, 1}, {5, 31}, {8, 1}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {8, 0}, {2, 2}, {8, 3}, {8, 200}},
                 "raw mask");

    // an integer going to 0 goes in its full width; 0.0 and 3.0 as 13 bits
    a.solid = 5;
    b = a;
    b.solid = 0;
    NewMsg(&msg, buf, sizeof(buf), true);
    MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
    // 12 bits for number and flags, 5 for the vector, 50 for the mask and 24 for the value. The
    // legacy dialect has no shorter form for a zero integer.
    EXPECT_EQ(msg.bit, 12 + 5 + 50 + 24);
    a = {};
    a.number = 77;
    a.pos.trBase[0] = 1.5f;
    b = a;
    b.pos.trBase[0] = 0.0f;
    NewMsg(&msg, buf, sizeof(buf), true);
    MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
    ExpectLayout(&msg, {{10, 77}, {1, 0}, {1, 1}, {5, 9}, {1, 0}, {13, 4096}}, "legacy 0.0");
    b.pos.trBase[0] = 3.0f;
    NewMsg(&msg, buf, sizeof(buf), true);
    MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
    ExpectLayout(&msg, {{10, 77}, {1, 0}, {1, 1}, {5, 9}, {1, 0}, {13, 4099}}, "legacy 3.0");
    b.pos.trBase[0] = NAN;  // no zero shortcut: a NaN travels whole
    NewMsg(&msg, buf, sizeof(buf), true);
    MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
    ExpectLayout(&msg, {{10, 77}, {1, 0}, {1, 1}, {5, 9}, {1, 1}, {32, FloatWord(NAN)}}, "legacy NaN");
}

TEST_F(Delta, EntityLayoutsOfProtocol26) {
    byte buf[256];
    msg_t msg;
    entityState_t a = {}, b = {};
    a.number = b.number = 300;

    // only torsoAnim: count 50 and 49 unchanged bits before it
    b.torsoAnim = 9;
    NewMsg(&msg, buf, sizeof(buf), false);
    MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
    int written = msg.bit;
    StartReading(&msg);
    EXPECT_EQ(MSG_ReadBits(&msg, 10), 300);
    EXPECT_EQ(MSG_ReadBits(&msg, 1), 0);
    EXPECT_EQ(MSG_ReadBits(&msg, 1), 1);
    // The count is the index of the last changed field plus one, so torsoAnim at index 49 gives
    // 50. Every field before it costs one 0 bit. Its own bits are changed, not zero, and the 8-bit
    // value.
    EXPECT_EQ(MSG_ReadBits(&msg, 8), 50);
    ExpectZeroBits(&msg, 49, "torsoAnim");
    EXPECT_EQ(MSG_ReadBits(&msg, 1), 1);
    EXPECT_EQ(MSG_ReadBits(&msg, 1), 1);
    EXPECT_EQ(MSG_ReadBits(&msg, 8), 9);
    EXPECT_EQ(msg.bit, written);

    // one float field, pos.trBase[0] (index 5), from 1.5 to each value
    const struct {
        float value;
        // The bits after the unchanged flags: changed, then 0 if the value is zero. Otherwise a 1,
        // followed by 0 and 13 bits or by 1 and the full 32 bits.
        std::initializer_list<bits_t> tail;
    } floats[] = {
        {3.0f, {{1, 1}, {1, 1}, {1, 0}, {13, 4099}}},
        {3.25f, {{1, 1}, {1, 1}, {1, 1}, {32, FloatWord(3.25f)}}},
        {0.0f, {{1, 1}, {1, 0}}},
        {-0.0f, {{1, 1}, {1, 0}}},
        {NAN, {{1, 1}, {1, 0}}},  // NaN takes the zero shortcut: peers rely on it
        {-4096.0f, {{1, 1}, {1, 1}, {1, 0}, {13, 0}}},
        {4096.0f, {{1, 1}, {1, 1}, {1, 1}, {32, FloatWord(4096.0f)}}},
        {1e30f, {{1, 1}, {1, 1}, {1, 1}, {32, FloatWord(1e30f)}}},
    };
    // Starting at 1.5 makes each value in the table a change, 0.0 included.
    a.pos.trBase[0] = 1.5f;
    for (const auto &c : floats) {
        b = a;
        b.pos.trBase[0] = c.value;
        NewMsg(&msg, buf, sizeof(buf), false);
        MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
        written = msg.bit;
        StartReading(&msg);
        EXPECT_EQ(MSG_ReadBits(&msg, 10), 300);
        EXPECT_EQ(MSG_ReadBits(&msg, 1), 0);
        EXPECT_EQ(MSG_ReadBits(&msg, 1), 1);
        EXPECT_EQ(MSG_ReadBits(&msg, 8), 6);
        ExpectZeroBits(&msg, 5, "before field 5");
        int i = 0;
        for (const bits_t &t : c.tail) {
            uint32_t mask = t.width == 32 ? ~0u : (1u << t.width) - 1;
            EXPECT_EQ((uint32_t)MSG_ReadBits(&msg, t.width) & mask, t.value) << c.value << " item " << i++;
        }
        EXPECT_EQ(msg.bit, written) << c.value;
    }

    // an integer changing to 0 costs 2 bits
    a = {};
    a.number = 300;
    a.eType = 4;
    b = a;
    b.eType = 0;
    NewMsg(&msg, buf, sizeof(buf), false);
    MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
    // The changed flag and a 0 for the zero value are enough; the 8-bit value is left out.
    ExpectLayout(&msg, {{10, 300}, {1, 0}, {1, 1}, {8, 1}, {1, 1}, {1, 0}}, "int to 0");
}

TEST_F(Delta, ForcedRemovedAndUnchangedEntities) {
    for (bool legacy : kDialects) {
        byte buf[64];
        msg_t msg;
        entityState_t a = {};
        a.number = 7;
        a.eType = 2;
        a.origin[0] = 5.5f;

        NewMsg(&msg, buf, sizeof(buf), legacy);
        MSG_WriteDeltaEntity(&msg, &a, &a, qfalse);
        EXPECT_EQ(msg.bit, 0) << DialectName(legacy);

        // Forcing sends an unchanged entity as its number and two 0 bits, 12 in all. A removal is
        // the number and a 1, 11 bits. With no old and no new state nothing is written, even when
        // forced.
        MSG_WriteDeltaEntity(&msg, &a, &a, qtrue);
        entityState_t removed = a;
        removed.number = 12;
        MSG_WriteDeltaEntity(&msg, &removed, nullptr, qfalse);
        MSG_WriteDeltaEntity(&msg, nullptr, nullptr, qtrue);
        if (legacy) {
            EXPECT_EQ(msg.bit, 12 + 11);
        }
        ExpectLayout(&msg, {{10, 7}, {1, 0}, {1, 0}, {10, 12}, {1, 1}}, DialectName(legacy));

        StartReading(&msg);
        entityState_t got;
        memset(&got, 0x55, sizeof(got));
        int n = MSG_ReadBits(&msg, 10);
        entityState_t from = a;
        // The old state carries another number on purpose, to show that the result takes the one
        // passed in.
        from.number = 99;  // the number comes from the caller
        MSG_ReadDeltaEntity(&msg, &from, &got, n);
        from.number = 7;
        EXPECT_EQ(memcmp(&got, &from, sizeof(got)), 0);
        n = MSG_ReadBits(&msg, 10);
        EXPECT_EQ(n, 12);
        MSG_ReadDeltaEntity(&msg, &a, &got, n);
        entityState_t zero = {};
        zero.number = ENTITYNUM_NONE;
        EXPECT_EQ(memcmp(&got, &zero, sizeof(got)), 0);
    }
}

TEST_F(Delta, EntityNumberAndCountErrors) {
    byte buf[64];
    msg_t msg;
    entityState_t a = {}, b = {};
    b.number = MAX_GENTITIES;
    NewMsg(&msg, buf, sizeof(buf), false);
    thError_t e = TH_Catch([&] { MSG_WriteDeltaEntity(&msg, &a, &b, qtrue); });
    EXPECT_TRUE(e.raised);
    // A bad number is fatal on the writing side, while on the reading side it ends in a drop. 1024
    // is the first number that does not fit into 10 bits.
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "MSG_WriteDeltaEntity: Bad entity number: 1024");

    e = TH_Catch([&] { MSG_ReadDeltaEntity(&msg, &a, &b, 1024); });
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "Bad delta entity number: 1024");

    // a count of 51, and a message that ends before the count
    NewMsg(&msg, buf, sizeof(buf), false);
    // The flags are written by hand, without a number because the reader gets that as an argument.
    // Not removed, changed, then 51 where the table has 50 fields.
    MSG_WriteBits(&msg, 0, 1);
    MSG_WriteBits(&msg, 1, 1);
    MSG_WriteBits(&msg, 51, 8);
    StartReading(&msg);
    e = TH_Catch([&] { MSG_ReadDeltaEntity(&msg, &a, &b, 3); });
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "invalid entityState field count");
    NewMsg(&msg, buf, sizeof(buf), false);
    // Bits go out low first, so this is a 0 for removed and a 1 for changed, with no count behind
    // them. The reader must refuse that too, with the same error.
    MSG_WriteBits(&msg, 2, 2);
    StartReading(&msg);
    e = TH_Catch([&] { MSG_ReadDeltaEntity(&msg, &a, &b, 3); });
    EXPECT_STREQ(e.text, "invalid entityState field count");
}

// ===========================================================================
// player states
// ===========================================================================

struct arrayDesc_t {
    int offset;
    // Set for 32-bit elements; the other arrays send 16 bits that are extended with their sign.
    bool wide;
};
const arrayDesc_t kArrays[4] = {
    {(int)offsetof(playerState_t, stats), false},
    {(int)offsetof(playerState_t, persistant), false},
    {(int)offsetof(playerState_t, ammo), false},
    {(int)offsetof(playerState_t, powerups), true},
};

playerState_t ExpectedPlayer(const playerState_t &from, const playerState_t &to) {
    // Unlike an entity, a player state has members outside the field table, such as ping, so the
    // model starts from the old state and applies what travels.
    playerState_t e = from;  // members that do not travel stay as they were
    for (const msgField_t &f : playerStateFields) {
        uint32_t w = GetWord(&to, f.offset);
        if (w == GetWord(&from, f.offset)) continue;
        // Player floats have no zero shortcut in either dialect: a NaN arrives as it was, and 0.0
        // uses the 13-bit form.
        SetWord(&e, f.offset, f.bits == 0 ? WireFloat(w, false) : WireInt(w, f.bits));
    }
    for (const arrayDesc_t &a : kArrays) {
        for (int i = 0; i < 16; i++) {
            uint32_t w = GetWord(&to, a.offset + 4 * i);
            if (w == GetWord(&from, a.offset + 4 * i)) continue;
            // 70000 does not fit into 16 bits and arrives as 70000 - 65536 = 4464. A value such as
            // 40000 would come back negative, as -25536.
            SetWord(&e, a.offset + 4 * i, a.wide ? w : (uint32_t)(int32_t)(int16_t)w);
        }
    }
    return e;
}

void MutatePlayer(Rng &rng, playerState_t *ps, int changes) {
    Mutate(rng, ps, playerStateFields, MSG_PLAYER_FIELDS, changes);
    for (int c = rng.Below(4); c > 0; c--) {
        const arrayDesc_t &a = kArrays[rng.Below(4)];
        // Two thirds of the values run from -35000 to 34999, a little past the signed 16-bit range
        // on both sides; the rest are any 32 bits.
        SetWord(ps, a.offset + 4 * rng.Below(16), rng.Below(3) ? (uint32_t)(rng.Below(70000) - 35000) : rng.U());
    }
    if (rng.Below(4) == 0) ps->ping = rng.Below(999);  // never sent
    if (rng.Below(4) == 0) ps->gameReserved[1] = (int)rng.U();
}

TEST_F(Delta, PlayerStatesRoundTripInBothDialects) {
    Rng rng(17);
    for (bool legacy : kDialects) {
        playerState_t from = {};
        for (int round = 0; round < 3000; round++) {
            byte buf[4096];
            msg_t msg;
            NewMsg(&msg, buf, sizeof(buf), legacy);
            playerState_t to = from;
            MutatePlayer(rng, &to, rng.Below(8) == 0 ? 40 : rng.Below(5));
            // Writer and reader must agree on having no old state. It then counts as all zeros,
            // which the expected value is built from.
            bool fromNull = rng.Below(20) == 0;
            MSG_WriteDeltaPlayerstate(&msg, fromNull ? nullptr : &from, &to);
            ASSERT_FALSE(msg.overflowed);
            StartReading(&msg);
            playerState_t got;
            memset(&got, 0x55, sizeof(got));
            MSG_ReadDeltaPlayerstate(&msg, fromNull ? nullptr : &from, &got);
            playerState_t zero = {};
            playerState_t want = ExpectedPlayer(fromNull ? zero : from, to);
            ASSERT_EQ(memcmp(&got, &want, sizeof(got)), 0) << DialectName(legacy) << " round " << round;
            EXPECT_LE(msg.readCount, msg.curSize);
            // Going on from the decoded state keeps both ends on the same base, even where values
            // were cut.
            from = got;
        }
    }
}

TEST_F(Delta, PlayerStateCostsAndWidths) {
    byte buf[1024];
    msg_t msg;
    playerState_t a = {}, b = {};
    a.commandTime = 5;
    a.origin[2] = 24.0f;
    b = a;
    for (bool legacy : kDialects) {
        NewMsg(&msg, buf, sizeof(buf), legacy);
        MSG_WriteDeltaPlayerstate(&msg, &a, &b);
        if (!legacy) {
            // An identical state costs 9 bits in protocol 26, a field count of 0 and one bit for
            // all the arrays. The legacy form spends a flag on each of the 48 fields and 4 arrays,
            // 52 bits.
            ExpectLayout(&msg, {{8, 0}, {1, 0}}, "identical");
        } else {
            EXPECT_EQ(msg.bit, 52);
            StartReading(&msg);
            ExpectZeroBits(&msg, 52, "identical legacy");
        }
    }

    b.stats[3] = -2;
    NewMsg(&msg, buf, sizeof(buf), false);
    MSG_WriteDeltaPlayerstate(&msg, &a, &b);
    // No fields, some array changed, stats changed, then a 16-bit mask with bit 3 set, which is 8,
    // and -2 as 0xFFFE. The three closing zeros stand for the other arrays.
    ExpectLayout(&msg, {{8, 0}, {1, 1}, {1, 1}, {16, 0x0008}, {16, 0xFFFE}, {1, 0}, {1, 0}, {1, 0}}, "stats[3]");

    b = a;
    b.pm_time = -5;
    b.weapon = 40;
    b.torsoTimer = 5000;
    b.powerups[2] = 100000;
    b.ammo[1] = 70000;
    b.ping = 123;
    b.gameReserved2 = 9;
    for (bool legacy : kDialects) {
        NewMsg(&msg, buf, sizeof(buf), legacy);
        MSG_WriteDeltaPlayerstate(&msg, &a, &b);
        StartReading(&msg);
        playerState_t got;
        MSG_ReadDeltaPlayerstate(&msg, &a, &got);
        EXPECT_EQ(got.pm_time, -5);
        // Values wider than their field lose the upper bits: 40 - 32 = 8 and 5000 - 4096 = 904,
        // while ammo goes from 70000 to 4464. pm_time is signed and powerups are 32 bits wide, so
        // those arrive intact.
        EXPECT_EQ(got.weapon, 8);
        EXPECT_EQ(got.torsoTimer, 904);
        EXPECT_EQ(got.powerups[2], 100000);
        EXPECT_EQ(got.ammo[1], 4464);
        EXPECT_EQ(got.ping, 0);
        EXPECT_EQ(got.gameReserved2, 0);
        EXPECT_EQ(got.origin[2], 24.0f);

        // from NULL: the sent fields on an all-zero background
        NewMsg(&msg, buf, sizeof(buf), legacy);
        MSG_WriteDeltaPlayerstate(&msg, nullptr, &b);
        StartReading(&msg);
        // The filler proves that reading without an old state clears the members that do not
        // travel, rather than leaving what was in the result.
        memset(&got, 0x55, sizeof(got));
        MSG_ReadDeltaPlayerstate(&msg, nullptr, &got);
        EXPECT_EQ(got.commandTime, 5);
        EXPECT_EQ(got.ping, 0);
        EXPECT_EQ(got.gameReserved[0], 0);
        EXPECT_EQ(got.gameReserved3, 0);
        EXPECT_EQ(got.stats[0], 0);
    }
}

TEST_F(Delta, PlayerStateCountErrors) {
    byte buf[64];
    msg_t msg;
    playerState_t got;
    NewMsg(&msg, buf, sizeof(buf), false);
    // The table has 48 fields, so 49 is the first count out of range.
    MSG_WriteBits(&msg, 49, 8);
    StartReading(&msg);
    thError_t e = TH_Catch([&] { MSG_ReadDeltaPlayerstate(&msg, nullptr, &got); });
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "invalid playerState field count");
    // With the position already behind the end there is no count to read, which must give the same
    // error as one too large.
    msg.curSize = 0;
    msg.readCount = 1;
    e = TH_Catch([&] { MSG_ReadDeltaPlayerstate(&msg, nullptr, &got); });
    EXPECT_STREQ(e.text, "invalid playerState field count");

    // a legacy message that ends inside the arrays: elements read as -1
    playerState_t a = {}, b = {};
    b.stats[0] = 3;
    b.powerups[0] = 7;
    NewMsg(&msg, buf, sizeof(buf), true);
    MSG_WriteDeltaPlayerstate(&msg, &a, &b);
    // 48 field flags, then 1 + 16 + 16 for stats, a 0 each for the two arrays between, and 1 + 16
    // + 32 for powerups.
    EXPECT_EQ(msg.bit, 48 + 1 + 16 + 16 + 1 + 1 + 1 + 16 + 32);
    StartReading(&msg);
    // 11 bytes are 88 bits. The stats end at bit 81 and the powerups flag still fits, but its mask
    // runs over the end. No error is raised here; the read position behind curSize is the sign
    // that the message was cut.
    msg.curSize = 11;  // cut after the stats element (bit 81)
    MSG_ReadDeltaPlayerstate(&msg, &a, &got);
    EXPECT_EQ(got.stats[0], 3);
    EXPECT_EQ(got.powerups[0], -1);
    EXPECT_GT(msg.readCount, msg.curSize);
}

// ===========================================================================
// traces and hostile input
// ===========================================================================

TEST_F(Delta, TracesFollowClShownet) {
    cl_shownet = Cvar_Get("cl_shownet", "2", 0);
    byte buf[256];
    msg_t msg;
    entityState_t a = {}, b = {};
    a.number = b.number = 7;
    b.eType = 3;
    b.origin[0] = 1.25f;
    NewMsg(&msg, buf, sizeof(buf), false);
    MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
    StartReading(&msg);
    entityState_t got;
    TH_CaptureBegin();
    MSG_ReadDeltaEntity(&msg, &a, &got, MSG_ReadBits(&msg, 10));
    std::string text = TH_Captured();
    EXPECT_NE(text.find(": #7   eType:3 origin[0]:1.250000  ("), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');

    playerState_t pa = {}, pb = {};
    pb.stats[1] = 4;
    pb.commandTime = 60;
    NewMsg(&msg, buf, sizeof(buf), false);
    MSG_WriteDeltaPlayerstate(&msg, &pa, &pb);
    const struct {
        const char *value;
        // What each cl_shownet value should print: 0 nothing, -1 entities, -2 player states, and 4
        // both, with the array labels in addition.
        bool entity, player, label;
    } levels[] = {{"0", false, false, false}, {"-1", true, false, false}, {"-2", false, true, false}, {"4", true, true, true}};
    for (const auto &l : levels) {
        Cvar_Set("cl_shownet", l.value);
        TH_CaptureBegin();
        StartReading(&msg);
        playerState_t pg;
        MSG_ReadDeltaPlayerstate(&msg, &pa, &pg);
        text = TH_Captured();
        EXPECT_EQ(text.find("playerstate commandTime:60 ") != std::string::npos, l.player) << l.value << text;
        EXPECT_EQ(text.find("PS_STATS ") != std::string::npos, l.label) << l.value;
        // One buffer serves both kinds of message, so the player state is written again at the end
        // of each turn for the next one.
        NewMsg(&msg, buf, sizeof(buf), false);
        MSG_WriteDeltaEntity(&msg, &a, &b, qfalse);
        StartReading(&msg);
        // Beginning a capture again discards the player trace, so the check below sees the entity
        // output alone.
        TH_CaptureBegin();
        MSG_ReadDeltaEntity(&msg, &a, &got, MSG_ReadBits(&msg, 10));
        EXPECT_EQ(std::string(TH_Captured()).empty(), !l.entity) << l.value;
        NewMsg(&msg, buf, sizeof(buf), false);
        MSG_WriteDeltaPlayerstate(&msg, &pa, &pb);
    }
    TH_CaptureEnd();
}

TEST_F(Delta, RandomBytesIntoTheDeltaReaders) {
    Rng rng(31337);
    int dropped = 0;
    for (int round = 0; round < 4000; round++) {
        // At 1 to 96 bytes many messages end in the middle of a read, which tests the readers at
        // the end of their data.
        int cap = 1 + rng.Below(96);
        byte *buf = new byte[cap];  // exact size: the sanitizer sees any overrun
        for (int i = 0; i < cap; i++) buf[i] = (byte)rng.U();
        msg_t msg;
        bool legacy = round & 1;
        NewMsg(&msg, buf, cap, legacy);
        msg.curSize = cap;
        entityState_t ent = {}, entOut;
        playerState_t ps = {}, psOut;
        usercmd_t cmd = {}, cmdOut;
        Com_ClearErrorState();  // a burst of drops would turn fatal
        thError_t e = TH_Catch([&] {
            // Six reads share one message, so later ones begin at odd bit positions or already
            // past the end.
            for (int op = 0; op < 6; op++) {
                switch (rng.Below(5)) {
                    case 0:
                        MSG_ReadDeltaEntity(&msg, &ent, &entOut, MSG_ReadBits(&msg, 10));
                        break;
                    case 1:
                        MSG_ReadDeltaPlayerstate(&msg, &ps, &psOut);
                        break;
                    case 2:
                        MSG_ReadDeltaUsercmd(&msg, &cmd, &cmdOut);
                        break;
                    case 3:
                        MSG_ReadDeltaUsercmdKey(&msg, 0x3C3C, &cmd, &cmdOut);
                        break;
                    case 4:
                        MSG_ReadDelta(&msg, 1, 1 + rng.Below(32));
                        MSG_ReadDeltaKey(&msg, 77, 1, 1 + rng.Below(32));
                        MSG_ReadDeltaFloat(&msg, 1.0f);
                        MSG_ReadDeltaKeyFloat(&msg, 77, 1.0f);
                        break;
                }
            }
        });
        if (e.raised) {
            // Bad input may cost the connection through a drop, but a fatal error fails the test.
            EXPECT_EQ(e.level, ERRLVL_DROP) << e.text;
            dropped++;
        }
        // Freed outside the lambda, since an error leaves that early.
        delete[] buf;
    }
    // Random counts are often out of range, so if nothing was dropped the readers were not
    // checking them.
    EXPECT_GT(dropped, 0);
}

}  // namespace
