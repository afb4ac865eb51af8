// test_puff.cpp -- the raw deflate decoder against zlib's raw inflate (same
// bytes and counts on streams of every block kind), its result codes on
// crafted streams, and random and mutated streams fed to it with buffers of
// exact size (so the sanitizer build catches any stray read or write).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/puff.h"
#include "support/deflate_data.h"

namespace {

typedef std::vector<uint8_t> bytes_t;

// ---------------------------------------------------------------------------
// running the decoders
// ---------------------------------------------------------------------------

struct inflated_t {
    int result;
    uint32_t produced;  // *destLength after the call
    uint32_t consumed;  // *sourceLength after the call
    bytes_t out;
};

// puff with a destination of exactly `capacity` bytes, or none (counting)
// when capacity is negative; the source is copied to a block of its own
// size. The counts are preset to 0xdeadbeef-like marks where they are not
// inputs, so that "left as given" is visible.
inflated_t RunPuff(const bytes_t &src, long capacity) {
    inflated_t r;
    std::unique_ptr<uint8_t[]> in(new uint8_t[src.size() ? src.size() : 1]);
    if (!src.empty()) memcpy(in.get(), src.data(), src.size());
    std::unique_ptr<uint8_t[]> out(capacity >= 0 ? new uint8_t[capacity ? capacity : 1] : nullptr);
    r.produced = capacity >= 0 ? (uint32_t)capacity : 0x5eed5eedu;
    r.consumed = (uint32_t)src.size();
    r.result = puff(out.get(), &r.produced, in.get(), &r.consumed);
    if (r.result == 0 && out) r.out.assign(out.get(), out.get() + r.produced);
    return r;
}

// zlib's raw inflate into `capacity` bytes: true at the stream's end.
bool RunZlib(const bytes_t &src, size_t capacity, bytes_t *out, uint32_t *consumed) {
    z_stream z;
    memset(&z, 0, sizeof(z));
    if (inflateInit2(&z, -15) != Z_OK) return false;
    out->resize(capacity ? capacity : 1);
    z.next_in = const_cast<Bytef *>(src.data());
    z.avail_in = (uInt)src.size();
    z.next_out = out->data();
    z.avail_out = (uInt)capacity;
    int ret = inflate(&z, Z_FINISH);
    out->resize(z.total_out);
    *consumed = (uint32_t)z.total_in;
    inflateEnd(&z);
    return ret == Z_STREAM_END;
}

// ---------------------------------------------------------------------------
// writing crafted streams
// ---------------------------------------------------------------------------

struct bitWriter_t {
    bytes_t bytes;
    int used = 8;  // bits taken in the last byte

    void Bit(unsigned bit) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        bytes.back() |= (uint8_t)((bit & 1) << used++);
    }
    // a number, lowest bit first (headers, extra bits)
    void Bits(unsigned value, int count) {
        for (int i = 0; i < count; i++) Bit(value >> i);
    }
    // a Huffman code, first bit highest
    void Code(unsigned code, int length) {
        for (int i = length - 1; i >= 0; i--) Bit(code >> i);
    }
    void Byte(uint8_t b) {
        used = 8;
        bytes.push_back(b);
    }
    void Pad(int n) {
        for (int i = 0; i < n; i++) Byte(0);
    }
};

// The canonical codes of the lengths (RFC 1951 3.2.2).
std::vector<unsigned> CanonicalCodes(const std::vector<int> &lengths) {
    int count[16] = {0};
    for (int len : lengths) count[len]++;
    count[0] = 0;
    unsigned next[16] = {0};
    for (int len = 1; len < 16; len++) next[len] = (next[len - 1] + count[len - 1]) << 1;
    std::vector<unsigned> codes(lengths.size(), 0);
    for (size_t sym = 0; sym < lengths.size(); sym++) {
        if (lengths[sym]) codes[sym] = next[lengths[sym]]++;
    }
    return codes;
}

// Writes symbols of a code given by its lengths.
void WriteSymbols(bitWriter_t &w, const std::vector<int> &lengths, std::initializer_list<int> symbols) {
    std::vector<unsigned> codes = CanonicalCodes(lengths);
    for (int sym : symbols) w.Code(codes[sym], lengths[sym]);
}

// A code-length symbol and the value of its extra bits.
struct clSymbol_t {
    int symbol;
    unsigned extra;
};

// The header of a dynamic block with the literal/length and distance
// counts as given (nlen 257.., ndist 1..), the code-length code's 19
// lengths (by symbol) and the code-length symbols that follow.
void WriteDynamicRaw(bitWriter_t &w, bool last, int nlen, int ndist, const std::vector<int> &clLengths,
                     const std::vector<clSymbol_t> &run) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.Bits(last, 1);
    w.Bits(2, 2);
    w.Bits(nlen - 257, 5);
    w.Bits(ndist - 1, 5);
    w.Bits(15, 4);  // all 19 code-length lengths
    for (int i = 0; i < 19; i++) w.Bits(clLengths[order[i]], 3);
    std::vector<unsigned> codes = CanonicalCodes(clLengths);
    for (const clSymbol_t &s : run) {
        w.Code(codes[s.symbol], clLengths[s.symbol]);
        if (s.symbol == 16) w.Bits(s.extra, 2);
        if (s.symbol == 17) w.Bits(s.extra, 3);
        if (s.symbol == 18) w.Bits(s.extra, 7);
    }
}

// Code-length code lengths giving the first n symbols 4 bits (16: complete).
std::vector<int> FourBitCodeLengths(int n) {
    std::vector<int> cl(19, 0);
    for (int i = 0; i < n; i++) cl[i] = 4;
    return cl;
}

// A dynamic block header for these literal/length and distance lengths,
// each length sent as is by a code-length code of sixteen 4-bit codes.
void WriteDynamicHeader(bitWriter_t &w, bool last, const std::vector<int> &lit, const std::vector<int> &dist) {
    std::vector<int> cl = FourBitCodeLengths(16);
    std::vector<clSymbol_t> run;
    for (int len : lit) run.push_back({len, 0});
    for (int len : dist) run.push_back({len, 0});
    WriteDynamicRaw(w, last, (int)lit.size(), (int)dist.size(), cl, run);
}

// Literal/length lengths: 257 or more entries, these symbols set.
std::vector<int> Lengths(size_t n, std::initializer_list<std::pair<int, int>> symbolLengths) {
    std::vector<int> lengths(n, 0);
    for (const auto &p : symbolLengths) lengths[p.first] = p.second;
    return lengths;
}

// A small complete literal/length code: 'a' 1 bit, 'b' 2, end of block and
// length 3 (symbol 257) 3 each.
std::vector<int> SmallLit(void) { return Lengths(258, {{'a', 1}, {'b', 2}, {256, 3}, {257, 3}}); }

// The fixed code's literal/length codes (RFC 1951 3.2.6).
void WriteFixedLit(bitWriter_t &w, int sym) {
    if (sym < 144)
        w.Code(0x30 + sym, 8);
    else if (sym < 256)
        w.Code(0x190 + sym - 144, 9);
    else if (sym < 280)
        w.Code(sym - 256, 7);
    else
        w.Code(0xc0 + sym - 280, 8);
}

// ---------------------------------------------------------------------------
// against zlib
// ---------------------------------------------------------------------------

struct packing_t {
    const char *name;
    int level;
    int strategy;
    size_t syncEvery;
};

const packing_t packings[] = {
    {"stored", 0, Z_DEFAULT_STRATEGY, 0},
    {"fast", 1, Z_DEFAULT_STRATEGY, 0},
    {"default", 6, Z_DEFAULT_STRATEGY, 0},
    {"best", 9, Z_DEFAULT_STRATEGY, 0},
    {"fixed", 6, Z_FIXED, 0},
    {"huffman", 6, Z_HUFFMAN_ONLY, 0},
    {"rle", 6, Z_RLE, 0},
    {"synced", 6, Z_DEFAULT_STRATEGY, 5000},
};

TEST(Puff, MatchesZlibRawInflate) {
    const size_t sizes[] = {0, 1, 2, 3, 7, 64, 255, 258, 1000, 4095, 32768, 32769, 65535, 65536, 65537, 100000, 333333};
    const dfKind_t kinds[] = {DF_RANDOM, DF_TEXT, DF_RUNS, DF_MIXED};
    const char *kindNames[] = {"random", "text", "runs", "mixed"};
    for (dfKind_t kind : kinds) {
        for (size_t size : sizes) {
            bytes_t data = DF_Data(kind, size, (unsigned)size + 7);
            for (const packing_t &p : packings) {
                SCOPED_TRACE(std::string(kindNames[kind]) + " " + std::to_string(size) + " " + p.name);
                bytes_t stream = DF_RawDeflate(data, p.level, p.strategy, p.syncEvery);
                ASSERT_FALSE(stream.empty());
                bytes_t reference;
                uint32_t referenceConsumed = 0;
                ASSERT_TRUE(RunZlib(stream, size, &reference, &referenceConsumed));
                ASSERT_EQ(reference, data);

                // trailing bytes after the stream are not consumed
                bytes_t trailing = stream;
                trailing.insert(trailing.end(), {0xde, 0xad, 0xbe, 0xef, 0x55});
                inflated_t r = RunPuff(trailing, (long)size);
                ASSERT_EQ(r.result, 0);
                ASSERT_EQ(r.produced, reference.size());
                ASSERT_EQ(r.consumed, referenceConsumed);
                ASSERT_TRUE(r.out == reference);

                inflated_t counted = RunPuff(trailing, -1);
                EXPECT_EQ(counted.result, 0);
                EXPECT_EQ(counted.produced, r.produced);
                EXPECT_EQ(counted.consumed, r.consumed);

                // one byte short of the destination: 1, counts as given
                if (size > 0) {
                    inflated_t shortOut = RunPuff(stream, (long)size - 1);
                    EXPECT_EQ(shortOut.result, 1);
                    EXPECT_EQ(shortOut.produced, size - 1);
                    EXPECT_EQ(shortOut.consumed, stream.size());
                }
                // the stream cut by one byte: 2, counts as given (also when counting)
                bytes_t cut(stream.begin(), stream.end() - 1);
                for (long capacity : {(long)size, -1L}) {
                    inflated_t truncated = RunPuff(cut, capacity);
                    EXPECT_EQ(truncated.result, 2);
                    EXPECT_EQ(truncated.consumed, cut.size());
                    if (capacity >= 0) {
                        EXPECT_EQ(truncated.produced, size);
                    }
                }
            }
        }
    }
}

TEST(Puff, MatchesZlibOnAMegabyteOfMixedData) {
    bytes_t data = DF_Data(DF_MIXED, 1 << 20, 99);
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        bytes_t stream = DF_RawDeflate(data, level, Z_DEFAULT_STRATEGY);
        inflated_t r = RunPuff(stream, (long)data.size());
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.consumed, stream.size());
        EXPECT_TRUE(r.out == data);
    }
}

// ---------------------------------------------------------------------------
// crafted streams
// ---------------------------------------------------------------------------

struct craftedCase_t {
    const char *name;
    bytes_t stream;
    int result;
    std::string out;  // on success
};

std::vector<craftedCase_t> CraftedCases(void) {
    std::vector<craftedCase_t> cases;
    auto add = [&](const char *name, const bitWriter_t &w, int result, std::string out = "") {
        cases.push_back({name, w.bytes, result, out});
    };
    const std::vector<int> noDist = {0};
    const std::vector<int> oneDist = {1};
    std::vector<int> cl19(19, 0);

    {
        bitWriter_t w;
        w.Bits(1, 1);
        w.Bits(3, 2);
        add("reserved block type", w, -1);
    }
    {
        bitWriter_t w;
        w.Bits(1, 1);
        w.Bits(0, 2);
        for (uint8_t b : {0x00, 0x00, 0xff, 0xff}) w.Byte(b);
        add("empty stored block", w, 0);
    }
    {
        bitWriter_t w;
        w.Bits(1, 1);
        w.Bits(0, 2);
        for (uint8_t b : {0x05, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65}) w.Byte(b);
        add("stored length and complement differ", w, -2);
    }
    {
        bitWriter_t w;
        w.Bits(1, 1);
        w.Bits(0, 2);
        for (uint8_t b : {0x05, 0x00, 0xfa, 0xff, 0x61, 0x62, 0x63}) w.Byte(b);
        add("stored data past the source", w, 2);
    }
    {
        bitWriter_t w;
        w.Bits(1, 1);
        w.Bits(0, 2);
        for (uint8_t b : {0x05, 0x00, 0xfa}) w.Byte(b);
        add("stored header past the source", w, 2);
    }
    {
        bitWriter_t w;  // an empty stored block and an empty fixed block, neither last
        w.Bits(0, 3);
        for (uint8_t b : {0x00, 0x00, 0xff, 0xff}) w.Byte(b);
        w.Bits(0, 1);
        w.Bits(1, 2);
        WriteFixedLit(w, 256);
        add("only blocks that are not last", w, 2);
    }
    // dynamic headers that fail before any data (padded, so that only the
    // header can be at fault)
    std::vector<int> clRepeat(19, 5);  // the repeat symbols 16, 17, 18 at 2, 3, 3 bits
    clRepeat[16] = 2;
    clRepeat[17] = 3;
    clRepeat[18] = 3;
    const struct {
        const char *name;
        int nlen, ndist;
        std::vector<int> cl;
        std::vector<clSymbol_t> run;
        int result;
    } headers[] = {
        {"287 literal/length codes", 287, 1, cl19, {}, -3},
        {"31 distance codes", 257, 31, cl19, {}, -3},
        {"incomplete code-length code", 257, 1, FourBitCodeLengths(15), {}, -4},
        {"over-subscribed code-length code", 257, 1, FourBitCodeLengths(17), {}, -4},
        {"empty code-length code", 257, 1, cl19, {}, -9},
        {"repeat with no previous length", 257, 1, clRepeat, {{16, 0}}, -5},
        {"repeat past the lengths announced", 257, 1, clRepeat, {{18, 127}, {18, 127}}, -6},  // 276 of 258
    };
    for (const auto &h : headers) {
        bitWriter_t w;
        WriteDynamicRaw(w, true, h.nlen, h.ndist, h.cl, h.run);
        w.Pad(16);
        add(h.name, w, h.result);
    }
    {
        bitWriter_t w;  // 'a', 'b' and 256 as 1, 1 and 2 bits
        WriteDynamicHeader(w, true, Lengths(257, {{'a', 1}, {'b', 1}, {256, 2}}), oneDist);
        w.Pad(16);
        add("over-subscribed literal/length code", w, -7);
    }
    {
        bitWriter_t w;  // two codes of 2 bits
        WriteDynamicHeader(w, true, Lengths(257, {{'a', 2}, {256, 2}}), oneDist);
        w.Pad(16);
        add("incomplete literal/length code of two codes", w, -7);
    }
    {
        bitWriter_t w;
        WriteDynamicHeader(w, true, SmallLit(), {1, 1, 1});
        w.Pad(16);
        add("over-subscribed distance code", w, -8);
    }
    {
        bitWriter_t w;
        WriteDynamicHeader(w, true, SmallLit(), {2, 2});
        w.Pad(16);
        add("incomplete distance code of two codes", w, -8);
    }
    {
        bitWriter_t w;  // the single code 0 ends the block
        WriteDynamicHeader(w, true, Lengths(257, {{256, 1}}), noDist);
        w.Bits(0, 1);
        add("end of block as the only code", w, 0);
    }
    {
        bitWriter_t w;  // a single code need not be one bit long
        WriteDynamicHeader(w, true, Lengths(257, {{256, 3}}), noDist);
        w.Code(0, 3);
        add("single code of three bits", w, 0);
    }
    {
        bitWriter_t w;
        WriteDynamicHeader(w, true, Lengths(257, {{256, 1}}), noDist);
        w.Bits(1, 1);
        w.Pad(2);
        add("bits outside a single-code table", w, -9);
    }
    {
        bitWriter_t w;  // the same, but the source ends before 15 bits
        WriteDynamicHeader(w, true, Lengths(257, {{256, 1}}), noDist);
        w.Bits(1, 1);
        add("bits outside a single-code table at the end", w, 2);
    }
    {
        bitWriter_t w;  // "aba": a distance table with no codes is fine for literals
        std::vector<int> lit = Lengths(258, {{'a', 1}, {'b', 2}, {256, 2}});
        WriteDynamicHeader(w, true, lit, noDist);
        WriteSymbols(w, lit, {'a', 'b', 'a', 256});
        add("literals without distance codes", w, 0, "aba");
    }
    {
        bitWriter_t w;
        std::vector<int> lit = SmallLit();
        WriteDynamicHeader(w, true, lit, noDist);
        WriteSymbols(w, lit, {'a', 'b', 257});
        w.Pad(2);
        add("match without distance codes", w, -9);
    }
    {
        bitWriter_t w;  // "ab" then a copy of 3 from distance 2, over itself
        std::vector<int> lit = SmallLit();
        WriteDynamicHeader(w, true, lit, {1, 1});
        WriteSymbols(w, lit, {'a', 'b', 257});
        w.Code(1, 1);  // distance symbol 1: distance 2
        WriteSymbols(w, lit, {256});
        add("overlapping copy", w, 0, "ababa");
    }
    {
        bitWriter_t w;
        std::vector<int> lit = SmallLit();
        WriteDynamicHeader(w, true, lit, {1, 1});
        WriteSymbols(w, lit, {'a', 257});
        w.Code(1, 1);  // distance 2 after one byte
        WriteSymbols(w, lit, {256});
        add("distance before the output (dynamic)", w, -10);
    }
    for (int sym : {286, 287}) {
        bitWriter_t w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        WriteFixedLit(w, sym);
        w.Pad(2);
        add("fixed length symbol 286 or 287", w, -9);
    }
    for (int dsym : {30, 31}) {
        bitWriter_t w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        WriteFixedLit(w, 'a');
        WriteFixedLit(w, 257);
        w.Code(dsym, 5);
        w.Pad(2);
        add("fixed distance symbol 30 or 31", w, -9);
    }
    {
        bitWriter_t w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        WriteFixedLit(w, 257);
        w.Code(0, 5);  // distance 1 with no output yet
        WriteFixedLit(w, 256);
        add("distance before the output (fixed)", w, -10);
    }
    {
        bitWriter_t w;  // length 258 (symbol 285) from distance 1, after one literal
        w.Bits(1, 1);
        w.Bits(1, 2);
        WriteFixedLit(w, 'z');
        WriteFixedLit(w, 285);
        w.Code(0, 5);
        WriteFixedLit(w, 256);
        add("longest match", w, 0, std::string(259, 'z'));
    }
    return cases;
}

TEST(Puff, CraftedStreamsGiveTheirResults) {
    for (const craftedCase_t &c : CraftedCases()) {
        SCOPED_TRACE(c.name);
        inflated_t r = RunPuff(c.stream, 1024);
        EXPECT_EQ(r.result, c.result);
        inflated_t counted = RunPuff(c.stream, -1);
        EXPECT_EQ(counted.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.out);
            EXPECT_EQ(r.consumed, c.stream.size());
            EXPECT_EQ(counted.produced, c.out.size());
            EXPECT_EQ(counted.consumed, c.stream.size());
        }
        if (c.result <= 0) {
            EXPECT_LE(r.produced, 1024u);
            EXPECT_LE(r.consumed, c.stream.size());
        } else {
            EXPECT_EQ(r.produced, 1024u);
            EXPECT_EQ(r.consumed, c.stream.size());
        }
    }
}

TEST(Puff, EmptySourceIsTruncated) {
    inflated_t r = RunPuff({}, 16);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.produced, 16u);
    EXPECT_EQ(r.consumed, 0u);
}

// Counting has no destination, but the count is 32 bits: a stream that
// inflates past 4 GiB (here 27 MB of fixed-code copies of 258 bytes) must
// not wrap it into a small, wrong size.
TEST(Puff, CountingStopsBeforeTheCountWraps) {
    bitWriter_t w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    WriteFixedLit(w, 'z');
    auto copy = [&w]() {
        WriteFixedLit(w, 285);  // length 258
        w.Code(0, 5);           // distance 1
    };
    copy();  // 24 bits so far: from here eight copies make 13 whole bytes
    size_t start = w.bytes.size();
    for (int i = 0; i < 8; i++) copy();
    bytes_t period(w.bytes.begin() + (long)start, w.bytes.end());
    const uint64_t copies = 1 + 8 * ((UINT64_C(0xffffffff) / 258) / 8 + 1);
    ASSERT_GT(1 + copies * 258, UINT64_C(0xffffffff));
    while (w.bytes.size() < start + (copies - 1) / 8 * period.size()) {
        w.bytes.insert(w.bytes.end(), period.begin(), period.end());
    }
    WriteFixedLit(w, 256);

    inflated_t r = RunPuff(w.bytes, -1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.consumed, w.bytes.size());
}

// ---------------------------------------------------------------------------
// hostile input
// ---------------------------------------------------------------------------

// One hostile stream: the results must be among the known codes, the counts
// within the buffers (or untouched for 1 and 2), counting must agree with
// decoding, and whatever zlib decodes, puff must decode the same.
void CheckHostile(const bytes_t &stream, size_t capacity) {
    inflated_t r = RunPuff(stream, (long)capacity);
    ASSERT_TRUE(r.result >= -10 && r.result <= 2) << r.result;
    if (r.result <= 0) {
        ASSERT_LE(r.produced, capacity);
        ASSERT_LE(r.consumed, stream.size());
    } else {
        ASSERT_EQ(r.produced, capacity);
        ASSERT_EQ(r.consumed, stream.size());
    }
    inflated_t counted = RunPuff(stream, -1);
    if (r.result != 1) {
        ASSERT_EQ(counted.result, r.result);
        if (r.result <= 0) {
            ASSERT_EQ(counted.produced, r.produced);
            ASSERT_EQ(counted.consumed, r.consumed);
        }
    } else {
        ASSERT_NE(counted.result, 1);
    }
    bytes_t reference;
    uint32_t referenceConsumed = 0;
    if (RunZlib(stream, capacity, &reference, &referenceConsumed)) {
        ASSERT_EQ(r.result, 0);
        ASSERT_TRUE(r.out == reference);
        ASSERT_EQ(r.consumed, referenceConsumed);
    }
}

TEST(Puff, HostileStreamsStayInBounds) {
    std::mt19937 rng(20240611);

    // random bytes, led by the header bits of each block kind
    for (int i = 0; i < 3000; i++) {
        bytes_t stream(rng() % 400);
        for (uint8_t &b : stream) b = (uint8_t)rng();
        if (!stream.empty()) stream[0] = (uint8_t)((stream[0] & ~6) | (i % 4) << 1);
        ASSERT_NO_FATAL_FAILURE(CheckHostile(stream, rng() % 2048));
    }

    // valid streams of each block kind, damaged
    std::vector<bytes_t> seeds;
    std::vector<size_t> sizes;
    for (const packing_t &p : packings) {
        bytes_t data = DF_Data(DF_MIXED, 6000, (unsigned)p.level + 1);
        seeds.push_back(DF_RawDeflate(data, p.level, p.strategy, p.syncEvery ? 1500 : 0));
        sizes.push_back(data.size());
    }
    for (int i = 0; i < 6000; i++) {
        size_t k = rng() % seeds.size();
        bytes_t stream = seeds[k];
        switch (rng() % 4) {
            case 0:  // flip a few bits
                for (int n = 1 + rng() % 4; n > 0; n--) stream[rng() % stream.size()] ^= (uint8_t)(1 << (rng() % 8));
                break;
            case 1:  // overwrite a byte
                stream[rng() % stream.size()] = (uint8_t)rng();
                break;
            case 2:  // cut
                stream.resize(rng() % stream.size());
                break;
            default:  // insert a byte
                stream.insert(stream.begin() + rng() % stream.size(), (uint8_t)rng());
                break;
        }
        // mostly room for the whole output, sometimes too little
        size_t capacity = rng() % 4 ? sizes[k] + rng() % 64 : rng() % sizes[k];
        ASSERT_NO_FATAL_FAILURE(CheckHostile(stream, capacity));
    }
}

}  // namespace
