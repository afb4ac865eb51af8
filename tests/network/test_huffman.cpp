// test_huffman.cpp -- the fixed message code: its code words, lengths and
// weights must be exactly those peers build, the lookup tables must code
// exactly as the tree walk does, plus the adaptive compressor.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "network/network_local.h"
#include "support/harness.h"

namespace {

// The code of a symbol, first bit first, read off the tree.
std::string CodeOf(const huffTree_t *tree, int symbol) {
    // Starts at the symbol's leaf and climbs to the root, adding 1 where the node is its parent's
    // right child and 0 otherwise. The climb yields the last bit first, hence the reversal. A
    // symbol with no leaf gives an empty string.
    std::string rev;
    for (const huffNode_t *n = tree->loc[symbol]; n && n->parent; n = n->parent) rev += n->parent->right == n ? '1' : '0';
    return std::string(rev.rbegin(), rev.rend());
}

// Rebuilds the shared msgHuff trees. Tests call it first, so their results do not hang on which
// tests ran before them.
void BuildCode() { MSG_BuildHuffmanTrees(); }

// Pins a sample of literal code words, from the two-bit code of 0 to the eleven-bit codes of 247
// and 256, so a change in how the trees are built shows up as a named symbol rather than as
// garbled messages.
TEST(Huffman, CheckWordsOfTheFixedCode) {
    BuildCode();
    const struct {
        int symbol;
        const char *code;
    } words[] = {
        {0, "01"},       {1, "11011"},         {2, "0001001"},  {7, "111111"},      {8, "10101"},    {20, "1011101110"},   {32, "111011"},
        {65, "0000101"}, {97, "00111100"},     {128, "111110"}, {160, "001010001"}, {195, "000001"}, {247, "00000000101"}, {254, "1111010"},
        {255, "001001"}, {256, "00000000100"},
    };
    for (const auto &w : words) {
        EXPECT_EQ(CodeOf(&msgHuff.compressor, w.symbol), w.code) << "symbol " << w.symbol;
    }
}

// Covers the whole alphabet by shape where the test above spells out single words: how many codes
// have each length, the total weight, the node count, and that both directions use equal trees.
TEST(Huffman, LengthHistogramRootWeightAndTwinTrees) {
    BuildCode();
    int histogram[16] = {};
    for (int s = 0; s <= HUFF_NYT; s++) {
        size_t len = CodeOf(&msgHuff.compressor, s).size();
        // The length indexes the 16-entry histogram on the next line, so this must be an ASSERT,
        // which leaves the test, and not an EXPECT, which would carry on and write past the array.
        ASSERT_LT(len, 16u);
        histogram[len]++;
        EXPECT_EQ(CodeOf(&msgHuff.decompressor, s), CodeOf(&msgHuff.compressor, s)) << "symbol " << s;
    }
    // The counts add up to 257: 256 byte values and the NYT symbol. The code is also complete, as
    // the sum of count / 2^length is exactly 1, so no bit pattern is left without a symbol. The
    // single entry at length 2 is symbol 0, and the two at length 11 are 247 and NYT.
    const int expected[16] = {0, 0, 1, 0, 0, 2, 7, 24, 43, 49, 129, 2, 0, 0, 0, 0};
    for (int i = 0; i < 16; i++) EXPECT_EQ(histogram[i], expected[i]) << "length " << i;
    EXPECT_EQ(msgHuff.compressor.tree->weight, 1053340);
    // A binary tree with 257 leaves, where each inner node has two children, has 257 + 256 = 513
    // nodes.
    EXPECT_EQ(msgHuff.compressor.blocNode, 513);
    EXPECT_EQ(msgHuff.decompressor.blocNode, 513);
    // NYT is never counted as a symbol, so its weight stays 0 and its code is among the longest.
    EXPECT_EQ(msgHuff.compressor.loc[HUFF_NYT]->weight, 0);
}

// The tables messages code with come from constant data: they must be what
// the adaptive construction derives, and a message must not need the trees.
TEST(Huffman, FixedTablesAreTheAdaptiveConstructionsCode) {
    // Static storage starts as zeros, so an entry that either builder failed to fill would compare
    // as 0 and not as stack garbage.
    static huffTables_t fixed;
    // Called ahead of BuildCode and given no tree, unlike Huff_BuildTables below, which derives
    // its tables from msgHuff.
    Huff_FixedMessageTables(&fixed);
    BuildCode();
    static huffTables_t built;
    ASSERT_TRUE(Huff_BuildTables(&built, &msgHuff));
    EXPECT_EQ(0, memcmp(fixed.encode, built.encode, sizeof(fixed.encode)));
    EXPECT_EQ(0, memcmp(fixed.decode, built.decode, sizeof(fixed.decode)));
    // The live tables are checked as well, since they are what the message calls use. Matching the
    // two local copies alone would not show that.
    EXPECT_EQ(0, memcmp(msgHuffTables.encode, built.encode, sizeof(built.encode)));
    EXPECT_EQ(0, memcmp(msgHuffTables.decode, built.decode, sizeof(built.decode)));
}

TEST(Huffman, TwoCodesPackLowBitsFirst) {
    BuildCode();
    // The buffer starts with set bits so the test also shows that stale bits are cleared: bits 3
    // and 5 are 1 in 0xAA and must end up 0.
    byte buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    int offset = 0;
    Huff_offsetTransmit(&msgHuff.compressor, 0, buf, &offset, 32);
    Huff_offsetTransmit(&msgHuff.compressor, 255, buf, &offset, 32);
    // Symbol 0 is 01 and symbol 255 is 001001. Laid out from bit 0 upwards they give
    // 0,1,0,0,1,0,0,1, so bits 1, 4 and 7 are set: 2 + 16 + 128 = 0x92.
    EXPECT_EQ(buf[0], 0x92);
    EXPECT_EQ(offset, 8);
}

// Fixes what the coders do at the edges. Callers can tell a cut code by the cursor, which stands
// one past the limit, since a result of 0 alone could also be a real symbol 0.
TEST(Huffman, DecodeLimitsAndTheNYTLeaf) {
    BuildCode();
    // NYT code 00000000100: bit 8 set.
    byte nyt[2] = {0x00, 0x01};
    int offset = 0, ch = -1;
    Huff_offsetReceive(msgHuff.decompressor.tree, &ch, nyt, &offset, 16);
    EXPECT_EQ(ch, HUFF_NYT);
    // All eleven bits of the NYT code are consumed, although it stands for no byte value.
    EXPECT_EQ(offset, 11);

    // A limit inside a code: result 0, offset limit + 1.
    offset = 0;
    ch = -1;
    Huff_offsetReceive(msgHuff.decompressor.tree, &ch, nyt, &offset, 5);
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(offset, 6);

    // A transmit cut by its limit leaves the cursor at limit + 1.
    byte out[2] = {};
    offset = 0;
    Huff_offsetTransmit(&msgHuff.compressor, 247, out, &offset, 4);
    EXPECT_EQ(offset, 5);

    // No root: nothing moves.
    offset = 3;
    // The cursor starts at 3 so that an unmoved cursor can be told from one reset to 0. The result
    // is still set, to 0.
    Huff_offsetReceive(nullptr, &ch, nyt, &offset, 16);
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(offset, 3);
}

// ===========================================================================
// the lookup tables against the tree walk
// ===========================================================================

// The tables were derived and are in use; their words are the tree's.
TEST(Huffman, TablesHoldTheTreesCodes) {
    BuildCode();
    ASSERT_TRUE(msgHuffTables.active);
    for (int s = 0; s <= HUFF_NYT; s++) {
        std::string code = CodeOf(&msgHuff.compressor, s), fromTable;
        uint32_t entry = msgHuffTables.encode[s];
        // An encode entry holds its code in the low bits, first bit in bit 0, and the length from
        // HUFF_LENGTH_SHIFT upwards. For symbol 0, code 01, the bits are the value 2 and the
        // length is 2.
        for (uint32_t i = 0; i < entry >> HUFF_LENGTH_SHIFT; i++) fromTable += (entry >> i) & 1 ? '1' : '0';
        EXPECT_EQ(fromTable, code) << "symbol " << s;
        // every decode index that starts with the code gives the symbol
        uint32_t bits = entry & 0xffff, length = entry >> HUFF_LENGTH_SHIFT;
        // The code fills the low bits of the index and the bits that follow it in a stream fill
        // the rest. For symbol 0 the indexes tried are 2, then 7 << 2 | 2 = 30, then 58. Steps of
        // 7 sample these suffixes and keep the test quick.
        for (uint32_t high = 0; high < (1u << (HUFF_DECODE_BITS - length)); high += 7) {
            uint16_t d = msgHuffTables.decode[bits | high << length];
            // A decode entry carries both the symbol and the number of bits to consume. The length
            // matters as much as the symbol, because a wrong one would shift everything decoded
            // after it.
            ASSERT_EQ(d & HUFF_SYMBOL_MASK, s);
            ASSERT_EQ(d >> HUFF_DECODE_SHIFT, length);
        }
    }
}

// Results a step hands back, compared byte for byte.
struct stepResult_t {
    byte bytes[16384];
    int len;
};

// Appends raw bytes and clips at the end of the buffer, so n can shrink to 0 once it is full.
// Results past that point drop out of the comparison for both coders alike.
void Put(stepResult_t *r, const void *p, int n) {
    if (r->len + n > (int)sizeof(r->bytes)) n = (int)sizeof(r->bytes) - r->len;
    memcpy(r->bytes + r->len, p, n);
    r->len += n;
}
void PutInt(stepResult_t *r, int v) { Put(r, &v, sizeof(v)); }
// The terminator is stored too, so the end of one text cannot blend into the result that follows
// it.
void PutText(stepResult_t *r, const char *s) { Put(r, s, (int)strlen(s) + 1); }

// Steps must hold their inputs by value and draw no random numbers when run, because each is run
// twice and has to do the same both times.
typedef std::function<void(msg_t *, stepResult_t *)> step_t;

// Everything one step leaves: the message's fields, the module cursor, an
// error (its level is left out: the core raises repeated errors to fatal),
// and the step's results.
std::string Outcome(const msg_t &m, const stepResult_t &r, const thError_t &e) {
    char head[128];
    // Reads the module cursor, so it has to run straight after the step, before another coder call
    // moves that cursor.
    snprintf(head, sizeof(head), "overflowed %d curSize %d readCount %d bit %d bloc %d error %d ", m.overflowed, m.curSize, m.readCount, m.bit,
             Huff_getBloc(), e.raised);
    std::string out = std::string(head) + (e.raised ? e.text : "") + " | ";
    // Hex keeps the outcome printable, so a mismatch can be read directly in the failed assertion.
    for (int i = 0; i < r.len; i++) {
        char hex[4];
        snprintf(hex, sizeof(hex), "%02x", r.bytes[i]);
        out += hex;
    }
    return out;
}

// Runs the steps on the same start, once by the tree walk and once by the
// tables, in storage of exactly its size (the sanitizer sees any overrun),
// and requires the same outcome after every step and the same storage.
void CompareCoders(const msg_t &start, const byte *storage, int size, const std::vector<step_t> &steps, const std::string &what) {
    static stepResult_t result;
    std::vector<std::string> seen[2];
    std::vector<byte> after[2];
    // Pass 0 turns the tables off and gives the reference from the tree walk; pass 1 turns them
    // on.
    for (int tables = 0; tables < 2; tables++) {
        msgHuffTables.active = (qboolean)tables;
        // A size of 0 does occur, when a message is cut to nothing, and still gets a one-byte
        // block so there is a real pointer. Nothing is copied into or out of it.
        byte *mem = new byte[size > 0 ? size : 1];
        memcpy(mem, storage, size);
        msg_t m = start;
        // Only the fields of the start message are used. Its data pointer is replaced, which is
        // why callers may pass a message set up with a null pointer.
        m.data = mem;
        // Both passes begin from the same unlikely cursor, so a step that leaves the cursor alone
        // in one coder but sets it in the other is noticed.
        Huff_setBloc(-77);
        for (const step_t &step : steps) {
            result.len = 0;
            // An error raised by a step becomes part of its outcome, and the remaining steps still
            // run on whatever state it left behind.
            thError_t e = TH_Catch([&] { step(&m, &result); });
            seen[tables].push_back(Outcome(m, result, e));
        }
        after[tables].assign(mem, mem + size);
        delete[] mem;
    }
    // Must come before the assertions: a failing ASSERT returns at once and would otherwise leave
    // the switch to chance for later code.
    msgHuffTables.active = qtrue;
    // Comparing step by step names the first step that differs, where the final storage alone
    // would only show that something went wrong.
    for (size_t i = 0; i < steps.size(); i++) ASSERT_EQ(seen[1][i], seen[0][i]) << what << ": step " << i;
    ASSERT_EQ(after[1], after[0]) << what << ": storage";
}

// Guards the shared table switch. Setup requires that the tables are in use, since comparing the
// tree walk with itself would prove nothing, and teardown turns them on again however the test
// ended.
class HuffmanTables : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        BuildCode();
        ASSERT_TRUE(msgHuffTables.active);
    }
    void TearDown() override {
        msgHuffTables.active = qtrue;
        CoreTest::TearDown();
    }
};

// Values with the spread of real traffic: mostly small, some of every width.
int RandomValue(std::mt19937 &rng) {
    // Each case has an equal chance, so about a quarter of the values are plain 0 and another
    // quarter span all 32 bits, including negative numbers.
    switch (rng() % 4) {
        case 0: return 0;
        case 1: return (int)(rng() % 16);
        case 2: return (int)(rng() % 256);
        default: return (int)rng();
    }
}

// Half the widths come from the common list and the rest are spread over 1 to 32, some of them
// negated. The n < 32 test means -32 is never produced.
int RandomWidth(std::mt19937 &rng) {
    static const int common[] = {1, 8, 16, 32, 10, 13, -8, -16};
    if (rng() % 2) return common[rng() % 8];
    int n = 1 + (int)(rng() % 32);
    return (rng() % 3 == 0 && n < 32) ? -n : n;
}

std::string RandomText(std::mt19937 &rng, int big) {
    int len;
    // Three in forty texts are empty and one in forty lies at 1022 to 1024 characters, or 8190 to
    // 8192 when big is set. The others have 0 to 47.
    switch (rng() % 40) {
        case 0:
        case 1:
        case 2: len = 0; break;
        case 3: len = big ? 8190 + (int)(rng() % 3) : 1022 + (int)(rng() % 3); break;  // around the limit
        default: len = (int)(rng() % 48);
    }
    std::string s;
    for (int i = 0; i < len; i++) {
        // The literal has 41 characters, so the index never reaches its terminator, and the other
        // branch starts at 1. With no zero byte inside, the text seen through c_str() has the full
        // length drawn here.
        int c = rng() % 10 == 0 ? 1 + (int)(rng() % 255) : " %\n\\\"abcdefghijklmnopqrstuvwxyz0123456789"[rng() % 41];
        s += (char)c;
    }
    return s;
}

// Changes about one field in three and leaves the others as they were. Callers rely on this: run
// on a copy of a state, it yields a pair that shares most fields, as a delta needs.
void RandomFields(std::mt19937 &rng, const msgField_t *fields, int count, void *state) {
    for (int i = 0; i < count; i++) {
        if (rng() % 3) continue;
        uint32_t w;
        // A width of 0 marks a float field. Half of the floats are whole numbers from -4500 to
        // 4499 and the rest are sevenths up to about 14285.6, so both whole and fractional values
        // get coded.
        if (fields[i].bits == 0) {
            float f = rng() % 2 ? (float)((int)(rng() % 9000) - 4500) : (float)(rng() % 100000) / 7.0f;
            memcpy(&w, &f, 4);
        } else {
            w = (uint32_t)RandomValue(rng);
        }
        // Each field is handled as four raw bytes at its offset, so one table-driven loop can fill
        // integers and floats in either kind of state.
        memcpy((byte *)state + fields[i].offset, &w, 4);
    }
}

void RandomEntity(std::mt19937 &rng, entityState_t *e) {
    RandomFields(rng, entityStateFields, MSG_ENTITY_FIELDS, e);
    // Set after the fields and kept below MAX_GENTITIES, so the number is always a valid index.
    e->number = (int)(rng() % MAX_GENTITIES);
}

void RandomPlayer(std::mt19937 &rng, playerState_t *ps) {
    RandomFields(rng, playerStateFields, MSG_PLAYER_FIELDS, ps);
    // These arrays are filled on their own, each slot with a small chance, so a pair of states
    // usually differs in a few slots only.
    for (int i = 0; i < 16; i++) {
        if (rng() % 6 == 0) ps->stats[i] = RandomValue(rng);
        if (rng() % 8 == 0) ps->ammo[i] = RandomValue(rng);
        if (rng() % 10 == 0) ps->powerups[i] = RandomValue(rng);
    }
}

void RandomCmd(std::mt19937 &rng, usercmd_t *cmd) {
    // Time is added to, not replaced, so a second call on a copy moves it on by 0 to 299. A step
    // of 0 gives two commands with equal times.
    cmd->serverTime += (int)(rng() % 300);
    if (rng() % 2) cmd->angles[rng() % 3] = (int)(rng() % 65536);
    if (rng() % 2) cmd->forwardmove = (signed char)rng();
    if (rng() % 3 == 0) cmd->buttons = (byte)rng();
    if (rng() % 4 == 0) cmd->weapon = (byte)rng();
}

// Draws every random value now and captures it by copy, which gives CompareCoders identical input
// for both passes. Bit writes take three of the fourteen cases as they reach the most widths and
// alignments.
step_t RandomWrite(std::mt19937 &rng) {
    switch (rng() % 14) {
        case 0:
        case 1:
        case 2: {
            int v = RandomValue(rng), bits = RandomWidth(rng);
            return [=](msg_t *m, stepResult_t *) { MSG_WriteBits(m, v, bits); };
        }
        case 3: {
            int v = RandomValue(rng);
            return [=](msg_t *m, stepResult_t *) { MSG_WriteByte(m, v); };
        }
        case 4: {
            int v = RandomValue(rng);
            return [=](msg_t *m, stepResult_t *) { MSG_WriteShort(m, v); };
        }
        case 5: {
            int v = RandomValue(rng);
            return [=](msg_t *m, stepResult_t *) { MSG_WriteLong(m, v); };
        }
        case 6: {
            std::string s = RandomText(rng, 0);
            // One string in twenty is passed as a null pointer, to compare that path too.
            bool null = rng() % 20 == 0;
            return [=](msg_t *m, stepResult_t *) { MSG_WriteString(m, null ? nullptr : s.c_str()); };
        }
        case 7: {
            std::string s = RandomText(rng, rng() % 4 == 0);
            return [=](msg_t *m, stepResult_t *) { MSG_WriteBigString(m, s.c_str()); };
        }
        case 8: {
            std::vector<byte> d(rng() % 70);
            for (byte &b : d) b = (byte)RandomValue(rng);
            return [=](msg_t *m, stepResult_t *) { MSG_WriteData(m, d.data(), (int)d.size()); };
        }
        case 9: {
            entityState_t from{}, to{};
            RandomEntity(rng, &from);
            // Copying first leaves most fields equal, so the delta has both changed and unchanged
            // fields to code.
            to = from;
            RandomEntity(rng, &to);
            // A null target stands for an entity that is gone and takes the place of the new state
            // in one case out of eight.
            bool removed = rng() % 8 == 0, force = rng() % 2;
            return [=](msg_t *m, stepResult_t *) { MSG_WriteDeltaEntity(m, &from, removed ? nullptr : &to, (qboolean)force); };
        }
        case 10: {
            playerState_t from{}, to{};
            RandomPlayer(rng, &from);
            to = from;
            RandomPlayer(rng, &to);
            return [=](msg_t *m, stepResult_t *) { MSG_WriteDeltaPlayerstate(m, &from, &to); };
        }
        case 11: {
            usercmd_t from{}, to{};
            RandomCmd(rng, &from);
            to = from;
            RandomCmd(rng, &to);
            int key = (int)rng();
            return [=](msg_t *m, stepResult_t *) { MSG_WriteDeltaUsercmdKey(m, key, &from, &to); };
        }
        case 12: {
            float f = (float)((int)(rng() % 100000) - 50000) / 13.0f;
            int which = (int)(rng() % 3);
            return [=](msg_t *m, stepResult_t *) {
                if (which == 0) MSG_WriteFloat(m, f);
                if (which == 1) MSG_WriteAngle16(m, f);
                if (which == 2) MSG_WriteAngle(m, f);
            };
        }
        default: {
            // Half the time b equals a, so the unchanged path of the delta calls is taken as often
            // as the changed one. Declarators are evaluated from left to right, so a seed always
            // yields the same values.
            int a = RandomValue(rng), b = rng() % 2 ? a : RandomValue(rng), key = (int)rng(), bits = 1 + (int)(rng() % 32);
            return [=](msg_t *m, stepResult_t *) {
                MSG_WriteDelta(m, a, b, bits);
                MSG_WriteDeltaKey(m, key, a, b, bits);
            };
        }
    }
}

// The counterpart of RandomWrite. Reads are picked without regard to what was written, so they
// often start inside another value; only agreement between the coders is judged, not the values.
step_t RandomRead(std::mt19937 &rng) {
    switch (rng() % 15) {
        case 0:
        case 1:
        case 2: {
            int bits = rng() % 40 == 0 ? 0 : RandomWidth(rng);
            return [=](msg_t *m, stepResult_t *r) { PutInt(r, MSG_ReadBits(m, bits)); };
        }
        case 3: return [](msg_t *m, stepResult_t *r) { PutInt(r, MSG_ReadByte(m)); };
        case 4: return [](msg_t *m, stepResult_t *r) { PutInt(r, MSG_ReadChar(m)); };
        case 5: return [](msg_t *m, stepResult_t *r) { PutInt(r, MSG_ReadShort(m)); };
        case 6: return [](msg_t *m, stepResult_t *r) { PutInt(r, MSG_ReadLong(m)); };
        case 7: {
            int which = (int)(rng() % 3);
            return [=](msg_t *m, stepResult_t *r) {
                // The text is copied into the result at once, so nothing depends on how long the
                // returned pointer stays valid.
                PutText(r, which == 0 ? MSG_ReadString(m) : which == 1 ? MSG_ReadStringLine(m) : MSG_ReadBigString(m));
            };
        }
        case 8: {
            int len = (int)(rng() % 70);
            return [=](msg_t *m, stepResult_t *r) {
                byte d[70];
                MSG_ReadData(m, d, len);
                Put(r, d, len);
            };
        }
        case 9: {
            entityState_t from{};
            RandomEntity(rng, &from);
            int number = (int)(rng() % MAX_GENTITIES);
            return [=](msg_t *m, stepResult_t *r) {
                entityState_t to;
                // Filling the target with a known pattern makes a field the reader does not set
                // compare equal in both passes, and not by the luck of old stack contents.
                memset(&to, 0xCC, sizeof(to));
                MSG_ReadDeltaEntity(m, &from, &to, number);
                Put(r, &to, sizeof(to));
            };
        }
        case 10: {
            playerState_t from{};
            RandomPlayer(rng, &from);
            return [=](msg_t *m, stepResult_t *r) {
                static playerState_t to;
                memset(&to, 0xCC, sizeof(to));
                MSG_ReadDeltaPlayerstate(m, &from, &to);
                Put(r, &to, sizeof(to));
            };
        }
        case 11: {
            usercmd_t from{};
            RandomCmd(rng, &from);
            int key = (int)rng();
            return [=](msg_t *m, stepResult_t *r) {
                usercmd_t to;
                memset(&to, 0xCC, sizeof(to));
                MSG_ReadDeltaUsercmdKey(m, key, &from, &to);
                Put(r, &to, sizeof(to));
            };
        }
        case 12: return [](msg_t *m, stepResult_t *r) { PutInt(r, MSG_LookaheadByte(m)); };
        case 13: {
            int a = RandomValue(rng), key = (int)rng(), bits = 1 + (int)(rng() % 32);
            return [=](msg_t *m, stepResult_t *r) {
                PutInt(r, MSG_ReadDelta(m, a, bits));
                PutInt(r, MSG_ReadDeltaKey(m, key, a, bits));
            };
        }
        default:
            return [](msg_t *m, stepResult_t *r) {
                float f = MSG_ReadFloat(m), g = MSG_ReadAngle16(m);
                // Floats are stored as raw bytes because random bits can form a NaN, which is
                // unequal to itself when compared as a number.
                Put(r, &f, 4);
                Put(r, &g, 4);
            };
    }
}

// Storage sizes from a few bytes (every limit close) to a gamestate's.
int RandomSize(std::mt19937 &rng) {
    // The ranges are 1 to 24, 25 to 224 (twice as likely), 200 to 1199 and 3000 to 16999 bytes.
    switch (rng() % 5) {
        case 0: return 1 + (int)(rng() % 24);
        case 1:
        case 2: return 25 + (int)(rng() % 200);
        case 3: return 200 + (int)(rng() % 1000);
        default: return 3000 + (int)(rng() % 14000);
    }
}

std::vector<step_t> RandomSteps(std::mt19937 &rng, bool reads, int count) {
    std::vector<step_t> steps;
    for (int i = 0; i < count; i++) steps.push_back(reads ? RandomRead(rng) : RandomWrite(rng));
    return steps;
}

TEST_F(HuffmanTables, RandomWritesMatchTheTreeWalk) {
    // A fixed seed gives the same rounds on each run, so a failure reported as a round number can
    // be reproduced.
    std::mt19937 rng(2024);
    for (int round = 0; round < 1200; round++) {
        int size = RandomSize(rng);
        std::vector<byte> storage(size);
        for (byte &b : storage) b = (byte)rng();  // what lies past the cursor must stay
        msg_t start;
        MSG_Init(&start, nullptr, size);
        if (rng() % 4 == 0) {  // a cursor inside a byte that already holds bits
            // The cursor may lie up to 15 bits past the end of the storage, so writes that start
            // beyond the limit are compared as well. For bit 13, curSize becomes 2, the bytes
            // needed to hold it.
            start.bit = (int)(rng() % (size * 8 + 16));
            start.curSize = (start.bit >> 3) + 1;
        }
        int count = size > 3000 ? 400 : 1 + (int)(rng() % 60);
        CompareCoders(start, storage.data(), size, RandomSteps(rng, false, count), "round " + std::to_string(round));
        // A failed ASSERT inside CompareCoders leaves only that function, so the loop has to check
        // and stop by itself.
        if (HasFatalFailure()) return;
    }
}

TEST_F(HuffmanTables, RandomReadsMatchTheTreeWalk) {
    std::mt19937 rng(4048);
    for (int round = 0; round < 1500; round++) {
        int size = RandomSize(rng);
        std::vector<byte> storage(size);
        msg_t start;
        // This message points at the real storage, since the branch below writes its stream
        // straight into it. CompareCoders then works on copies.
        MSG_Init(&start, storage.data(), size);
        if (rng() % 3 == 0) {  // noise: corrupt codes, NYT leaves
            for (byte &b : storage) b = (byte)rng();
            start.curSize = (int)(rng() % (size + 1));
        } else {  // a real stream, often cut short
            std::vector<step_t> writes = RandomSteps(rng, false, size > 3000 ? 400 : 1 + (int)(rng() % 60));
            static stepResult_t unused;
            for (const step_t &w : writes) TH_Catch([&] { w(&start, &unused); });
            // The writes may have run out of room. The flag is cleared so that the reads start as
            // on a received message and not on one already marked as overflowed.
            start.overflowed = qfalse;
            if (rng() % 2) start.curSize = (int)(rng() % (start.curSize + 1));
        }
        // Only curSize goes past the end, by 1 to 4 bytes; maxSize and the allocation keep the
        // true size. Both coders must then agree on where reading stops.
        if (rng() % 8 == 0) start.curSize = size + 1 + (int)(rng() % 4);  // a data size past the storage
        // The writes moved the cursor, so it is set back before reading. One round in six starts
        // at a random bit instead, perhaps in the middle of a code or past the end.
        start.readCount = 0;
        start.bit = rng() % 6 == 0 ? (int)(rng() % (size * 8 + 16)) : 0;
        int count = size > 3000 ? 400 : 1 + (int)(rng() % 60);
        CompareCoders(start, storage.data(), size, RandomSteps(rng, true, count), "round " + std::to_string(round));
        if (HasFatalFailure()) return;
    }
}

// A server message as the game sends it, written and read back in full and
// cut at every length: each read must meet the end exactly as the tree walk
// does, mid-code included.
TEST_F(HuffmanTables, RealisticMessageCutAtEveryLength) {
    std::mt19937 rng(7);
    // The two lists run in parallel: each read step takes back exactly what the write step at the
    // same place put in, so a change to one needs the same change in the other.
    std::vector<step_t> writes, reads;
    for (int i = 0; i < 3; i++) {
        writes.push_back([i](msg_t *m, stepResult_t *) {
            MSG_WriteByte(m, 5);  // a server command
            MSG_WriteLong(m, 77 + i);
            MSG_WriteString(m, "cs 544 \"n\\Sarge\\t\\1\\model\\sarge/default\\hc\\100%\\w\\0\\l\\0\"");
        });
        reads.push_back([](msg_t *m, stepResult_t *r) {
            PutInt(r, MSG_ReadByte(m));
            PutInt(r, MSG_ReadLong(m));
            PutText(r, MSG_ReadString(m));
        });
    }
    writes.push_back([](msg_t *m, stepResult_t *) {
        static const byte areamask[8] = {0xff, 0xff, 0x3f, 0, 0, 0, 0, 0};
        MSG_WriteByte(m, 7);  // the snapshot
        MSG_WriteLong(m, 100050);
        MSG_WriteByte(m, 1);
        MSG_WriteByte(m, 0);
        MSG_WriteByte(m, sizeof(areamask));
        MSG_WriteData(m, areamask, sizeof(areamask));
    });
    reads.push_back([](msg_t *m, stepResult_t *r) {
        // Mirrors the snapshot header written above: one byte, a long at index 1, then three more
        // bytes.
        for (int i = 0; i < 5; i++) PutInt(r, i == 1 ? MSG_ReadLong(m) : MSG_ReadByte(m));
        byte mask[8];
        MSG_ReadData(m, mask, sizeof(mask));
        Put(r, mask, sizeof(mask));
    });
    playerState_t pf{}, pt{};
    RandomPlayer(rng, &pf);
    pt = pf;
    RandomPlayer(rng, &pt);
    writes.push_back([=](msg_t *m, stepResult_t *) { MSG_WriteDeltaPlayerstate(m, &pf, &pt); });
    reads.push_back([=](msg_t *m, stepResult_t *r) {
        static playerState_t got;
        MSG_ReadDeltaPlayerstate(m, &pf, &got);
        Put(r, &got, sizeof(got));
    });
    for (int i = 0; i < 24; i++) {
        entityState_t base{}, moved{};
        RandomEntity(rng, &base);
        moved = base;
        RandomEntity(rng, &moved);
        // Both states get the same number, 64 to 87 over the loop, because a delta describes one
        // entity and RandomEntity drew a different number for each.
        moved.number = base.number = 64 + i;
        writes.push_back([=](msg_t *m, stepResult_t *) { MSG_WriteDeltaEntity(m, &base, &moved, qtrue); });
        reads.push_back([=](msg_t *m, stepResult_t *r) {
            int number = MSG_ReadBits(m, GENTITYNUM_BITS);
            PutInt(r, number);
            entityState_t got{};
            // In a cut message the number can come back out of range. The delta is skipped then,
            // but the zeroed state is still recorded so the result keeps its layout.
            if (number >= 0 && number < MAX_GENTITIES) MSG_ReadDeltaEntity(m, &base, &got, number);
            Put(r, &got, sizeof(got));
        });
    }
    writes.push_back([](msg_t *m, stepResult_t *) { MSG_WriteBits(m, ENTITYNUM_NONE, GENTITYNUM_BITS); });
    reads.push_back([](msg_t *m, stepResult_t *r) { PutInt(r, MSG_ReadBits(m, GENTITYNUM_BITS)); });

    static byte out[8192];
    memset(out, 0x5A, sizeof(out));
    msg_t start;
    MSG_Init(&start, nullptr, sizeof(out));
    // Works on copies, so out still holds only its fill pattern afterwards. The loop further down
    // writes the real message into it.
    CompareCoders(start, out, sizeof(out), writes, "writing");
    ASSERT_FALSE(HasFatalFailure());

    msg_t written;
    MSG_Init(&written, out, sizeof(out));
    static stepResult_t unused;
    for (const step_t &w : writes) w(&written, &unused);
    ASSERT_FALSE(written.overflowed);
    // Makes sure the message is long enough for the cuts below to fall in many different places.
    ASSERT_GT(written.curSize, 400);

    // in full the reads give back what was written
    msg_t full = written;
    full.readCount = full.bit = 0;
    reads[0](&full, &unused);
    // The text starts at 8, after the two four-byte integers of the same step; this needs
    // unused.len to be 0, which holds as the write steps add no results. The % in 100% comes back
    // as a dot, so the text differs from the one written in that character.
    EXPECT_EQ(std::string((const char *)unused.bytes + 8), "cs 544 \"n\\Sarge\\t\\1\\model\\sarge/default\\hc\\100.\\w\\0\\l\\0\"");
    EXPECT_LE(full.readCount, full.curSize);

    // Runs from an empty message to one byte more than was written. In that last case curSize
    // claims a byte which the storage, capped at the written size, does not have.
    for (int cut = 0; cut <= written.curSize + 1; cut++) {
        msg_t m = written;
        m.readCount = m.bit = 0;
        m.curSize = cut;
        m.maxSize = cut < written.curSize ? cut : written.curSize;  // no storage past the cut either
        CompareCoders(m, out, m.maxSize, reads, "cut at " + std::to_string(cut));
        if (HasFatalFailure()) return;
    }
}

// The coders at an offset, for every symbol, at every cursor and limit near
// a code's end: the same bytes, cursor, result and module cursor.
TEST_F(HuffmanTables, OffsetCodersMatchTheTreeWalk) {
    std::mt19937 rng(11);
    for (int round = 0; round < 4000; round++) {
        int ch = (int)(rng() % (HUFF_NYT + 1));
        byte noise[8];
        for (byte &b : noise) b = (byte)rng();
        // The limit lies from 3 bits before the cursor to 12 after it. With codes of 2 to 11 bits,
        // this covers limits already passed, limits inside a code and limits beyond it.
        int offset = (int)(rng() % 40), limit = offset + (int)(rng() % 16) - 3;
        if (limit < 0) limit = 0;
        std::string seen[2];
        for (int tables = 0; tables < 2; tables++) {
            msgHuffTables.active = (qboolean)tables;
            byte buf[8];
            memcpy(buf, noise, sizeof(buf));
            int o = offset;
            Huff_setBloc(-1);
            // NYT is not sent. The cursor and the module cursor then keep their starting values in
            // both passes, and only the decoding is compared.
            if (ch < 256) Huff_offsetTransmit(&msgHuff.compressor, ch, buf, &o, limit);
            // Saved here because the receive call below may move the module cursor.
            int written = o, bloc = Huff_getBloc();
            // decode the noise with a limit inside the storage
            int r = offset, got = -5;
            // Decodes the untouched noise and not buf, so a fault in sending cannot hide or cause
            // a difference in receiving. The -5 shows whether the result was set at all.
            Huff_offsetReceive(msgHuff.decompressor.tree, &got, noise, &r, limit < 64 ? limit : 64);
            char line[128];
            snprintf(line, sizeof(line), "%d %d | %d %d %d | %02x%02x%02x%02x%02x%02x%02x%02x", written, bloc, r, got, Huff_getBloc(), buf[0],
                     buf[1], buf[2], buf[3], buf[4], buf[5], buf[6], buf[7]);
            seen[tables] = line;
        }
        msgHuffTables.active = qtrue;
        ASSERT_EQ(seen[1], seen[0]) << "round " << round << " symbol " << ch << " offset " << offset << " limit " << limit;
    }
}

// The adaptive compressor: round trips, and hostile input stays in bounds.
class HuffmanCompress : public CoreTest {};

TEST_F(HuffmanCompress, RoundTripsFromAnOffset) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; round++) {
        // Twice the largest possible input, so even varied bytes that grow when coded still fit
        // and the overflow path stays out of this test.
        const int cap = 4096;
        byte *data = new byte[cap];
        byte original[2048];
        int len = 1 + (int)(rng() % 2000);
        int alphabet = round % 2 ? 256 : 12;  // varied and repetitive text
        for (int i = 0; i < len; i++) original[i] = (byte)(rng() % alphabet);
        msg_t msg;
        MSG_Init(&msg, data, cap);
        // These twelve bytes stand for a header in front of the compressed part, which an offset
        // of 12 must leave alone.
        memset(data, 0xEE, 12);
        memcpy(data + 12, original, len);
        msg.curSize = 12 + len;
        Huff_Compress(&msg, 12);
        ASSERT_FALSE(msg.overflowed);
        // The compressed part opens with the original length, high byte first: 1000 is 0x03E8 and
        // gives 03, then E8.
        EXPECT_EQ(data[12], (byte)(len >> 8));
        EXPECT_EQ(data[13], (byte)len);
        // Shrinking is only required of the 12-letter alphabet, at about 3.6 bits a symbol, and
        // only past 200 bytes, where the cost of first sending each letter has been earned back.
        // Random bytes over all 256 values have nothing to gain.
        if (alphabet == 12 && len > 200) {
            EXPECT_LT(msg.curSize, 12 + len);
        }
        Huff_Decompress(&msg, 12);
        ASSERT_EQ(msg.curSize, 12 + len);
        EXPECT_EQ(memcmp(data + 12, original, len), 0) << "round " << round;
        EXPECT_EQ(data[0], 0xEE);
        delete[] data;
    }
}

TEST_F(HuffmanCompress, OutputThatDoesNotFitLeavesTheMessage) {
    // Distinct bytes each cost the NYT code plus 8 bits: more than the input.
    byte *data = new byte[256];
    for (int i = 0; i < 256; i++) data[i] = (byte)i;
    msg_t msg;
    MSG_Init(&msg, data, 256);
    msg.curSize = 256;
    // At 8 bits for each new byte plus two bytes of length, the output needs at least 258 bytes
    // and there is room for 256. The message must be marked and otherwise stay as it was.
    Huff_Compress(&msg, 0);
    EXPECT_TRUE(msg.overflowed);
    EXPECT_EQ(msg.curSize, 256);
    for (int i = 0; i < 256; i++) ASSERT_EQ(data[i], (byte)i);
    delete[] data;
}

// Decoding stops only once the cursor has passed the end: a cursor sitting
// exactly on it still decodes one more symbol, from bits that read as 0 --
// the same bytes as when real zero bytes follow.
TEST_F(HuffmanCompress, CursorOnTheEndOfInputIsNotPastIt) {
    std::mt19937 rng(77);
    int discriminating = 0;
    for (int round = 0; round < 400; round++) {
        byte cut[600], padded[600];
        int len = 1 + (int)(rng() % 200);
        for (int i = 0; i < len; i++) cut[i] = (byte)(rng() % 6);
        msg_t msg;
        MSG_Init(&msg, cut, 300);
        msg.curSize = len;
        Huff_Compress(&msg, 0);
        ASSERT_FALSE(msg.overflowed);
        // The bit position after the last symbol, counted from the start of the message, so the
        // two length bytes are included.
        int end = Huff_getBloc();
        if (end & 7) continue;  // want a stream that ends on a byte boundary
        cut[0] = (byte)((len + 1) >> 8);  // one byte more than was coded
        cut[1] = (byte)(len + 1);
        // Copied after the length was changed, so both inputs ask for len + 1 symbols and differ
        // only in what follows the stream.
        memcpy(padded, cut, end / 8);
        memset(padded + end / 8, 0, 8);
        MSG_Init(&msg, cut, sizeof(cut));
        // After len symbols the cursor equals the end exactly, which is the case under test; the
        // extra symbol has to come from beyond it.
        msg.curSize = end / 8;  // without the compressor's trailing byte
        Huff_Decompress(&msg, 0);
        msg_t full;
        MSG_Init(&full, padded, sizeof(padded));
        full.curSize = end / 8 + 8;
        Huff_Decompress(&full, 0);
        ASSERT_EQ(msg.curSize, len + 1);
        ASSERT_EQ(memcmp(cut, padded, len + 1), 0) << "round " << round;
        // Counts the rounds whose extra byte is not 0. In the others, a decoder that stopped early
        // and left a 0 there would give the same bytes, so they could not tell the two behaviours
        // apart.
        if (padded[len]) discriminating++;
    }
    EXPECT_GT(discriminating, 0);
}

TEST_F(HuffmanCompress, RandomInputToTheDecompressorStaysInBounds) {
    std::mt19937 rng(99);
    for (int round = 0; round < 300; round++) {
        int cap = 2 + (int)(rng() % 300);
        byte *data = new byte[cap];  // exact size: the sanitizer sees any overrun
        for (int i = 0; i < cap; i++) data[i] = (byte)rng();
        msg_t msg;
        MSG_Init(&msg, data, cap);
        // Gives 2 up to cap, so the length bytes are always present. Those are random as well and
        // may announce up to 65535 bytes, far more than the storage holds.
        msg.curSize = 2 + (int)(rng() % (cap - 1));
        Huff_Decompress(&msg, 0);
        EXPECT_LE(msg.curSize, cap);
        delete[] data;
    }
}

}  // namespace
