// test_huffman.cpp -- the fixed message code: its code words, lengths and
// weights must be exactly those peers build, plus the adaptive compressor.
#include <random>
#include <string>

#include "network/network_local.h"
#include "support/harness.h"

namespace {

// The code of a symbol, first bit first, read off the tree.
std::string CodeOf(const huffTree_t *tree, int symbol) {
    std::string rev;
    for (const huffNode_t *n = tree->loc[symbol]; n && n->parent; n = n->parent) rev += n->parent->right == n ? '1' : '0';
    return std::string(rev.rbegin(), rev.rend());
}

void BuildCode() {
    static byte scratch[4];
    msg_t msg;
    MSG_Init(&msg, scratch, sizeof(scratch));
}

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

TEST(Huffman, LengthHistogramRootWeightAndTwinTrees) {
    BuildCode();
    int histogram[16] = {};
    for (int s = 0; s <= HUFF_NYT; s++) {
        size_t len = CodeOf(&msgHuff.compressor, s).size();
        ASSERT_LT(len, 16u);
        histogram[len]++;
        EXPECT_EQ(CodeOf(&msgHuff.decompressor, s), CodeOf(&msgHuff.compressor, s)) << "symbol " << s;
    }
    const int expected[16] = {0, 0, 1, 0, 0, 2, 7, 24, 43, 49, 129, 2, 0, 0, 0, 0};
    for (int i = 0; i < 16; i++) EXPECT_EQ(histogram[i], expected[i]) << "length " << i;
    EXPECT_EQ(msgHuff.compressor.tree->weight, 1053340);
    EXPECT_EQ(msgHuff.compressor.blocNode, 513);
    EXPECT_EQ(msgHuff.decompressor.blocNode, 513);
    EXPECT_EQ(msgHuff.compressor.loc[HUFF_NYT]->weight, 0);
}

TEST(Huffman, TwoCodesPackLowBitsFirst) {
    BuildCode();
    byte buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    int offset = 0;
    Huff_offsetTransmit(&msgHuff.compressor, 0, buf, &offset, 32);
    Huff_offsetTransmit(&msgHuff.compressor, 255, buf, &offset, 32);
    EXPECT_EQ(buf[0], 0x92);
    EXPECT_EQ(offset, 8);
}

TEST(Huffman, DecodeLimitsAndTheNYTLeaf) {
    BuildCode();
    // NYT code 00000000100: bit 8 set.
    byte nyt[2] = {0x00, 0x01};
    int offset = 0, ch = -1;
    Huff_offsetReceive(msgHuff.decompressor.tree, &ch, nyt, &offset, 16);
    EXPECT_EQ(ch, HUFF_NYT);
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
    Huff_offsetReceive(nullptr, &ch, nyt, &offset, 16);
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(offset, 3);
}

// The adaptive compressor: round trips, and hostile input stays in bounds.
class HuffmanCompress : public CoreTest {};

TEST_F(HuffmanCompress, RoundTripsFromAnOffset) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; round++) {
        const int cap = 4096;
        byte *data = new byte[cap];
        byte original[2048];
        int len = 1 + (int)(rng() % 2000);
        int alphabet = round % 2 ? 256 : 12;  // varied and repetitive text
        for (int i = 0; i < len; i++) original[i] = (byte)(rng() % alphabet);
        msg_t msg;
        MSG_Init(&msg, data, cap);
        memset(data, 0xEE, 12);
        memcpy(data + 12, original, len);
        msg.curSize = 12 + len;
        Huff_Compress(&msg, 12);
        ASSERT_FALSE(msg.overflowed);
        EXPECT_EQ(data[12], (byte)(len >> 8));
        EXPECT_EQ(data[13], (byte)len);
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
        int end = Huff_getBloc();
        if (end & 7) continue;  // want a stream that ends on a byte boundary
        cut[0] = (byte)((len + 1) >> 8);  // one byte more than was coded
        cut[1] = (byte)(len + 1);
        memcpy(padded, cut, end / 8);
        memset(padded + end / 8, 0, 8);
        MSG_Init(&msg, cut, sizeof(cut));
        msg.curSize = end / 8;  // without the compressor's trailing byte
        Huff_Decompress(&msg, 0);
        msg_t full;
        MSG_Init(&full, padded, sizeof(padded));
        full.curSize = end / 8 + 8;
        Huff_Decompress(&full, 0);
        ASSERT_EQ(msg.curSize, len + 1);
        ASSERT_EQ(memcmp(cut, padded, len + 1), 0) << "round " << round;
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
        msg.curSize = 2 + (int)(rng() % (cap - 1));
        Huff_Decompress(&msg, 0);
        EXPECT_LE(msg.curSize, cap);
        delete[] data;
    }
}

}  // namespace
