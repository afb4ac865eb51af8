// fuzz_puff.cpp -- the raw deflate decoder on any bytes: results among its
// codes, counts within the buffers (untouched for 1 and 2), counting without
// a destination agreeing with decoding, and whatever zlib's raw inflate
// decodes, puff decoding to the same bytes.
//
// Input: two bytes choosing the destination's capacity (0 .. 65535; 0xffff
// means "no destination"), then the stream.
#include <zlib.h>

#include "common/puff.h"
#include "fuzz/fuzz.h"
#include "support/deflate_data.h"

void FZ_Init(void) {}

static void FZ_Fail(const char *what, int result) {
    fprintf(stderr, "puff: %s (result %d)\n", what, result);
    abort();
}

struct fzPuff_t {
    int result;
    uint32_t produced, consumed;
};

// puff with buffers of exactly the sizes given (a capacity of 0 still has a
// destination: one byte that must stay untouched), so that the sanitizer sees
// any stray access.
static fzPuff_t FZ_Puff(const uint8_t *data, size_t size, long capacity, std::vector<uint8_t> *out) {
    std::vector<uint8_t> in(data, data + size);
    if (capacity >= 0) out->assign(capacity ? (size_t)capacity : 1, 0);
    fzPuff_t r;
    r.produced = capacity >= 0 ? (uint32_t)capacity : 0;
    r.consumed = (uint32_t)size;
    r.result = puff(capacity >= 0 ? out->data() : nullptr, &r.produced, in.data(), &r.consumed);
    return r;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 0x40000) return 0;
    long capacity = data[0] | data[1] << 8;
    if (capacity == 0xffff) capacity = -1;
    data += 2, size -= 2;

    std::vector<uint8_t> out;
    fzPuff_t r = FZ_Puff(data, size, capacity, &out);
    if (r.result < -10 || r.result > 2) FZ_Fail("unknown result", r.result);
    if (r.result > 0 && (r.consumed != size || (capacity >= 0 && r.produced != (uint32_t)capacity))) {
        FZ_Fail("counts changed on 1 or 2", r.result);
    }
    if (r.result <= 0 && (r.consumed > size || (capacity >= 0 && r.produced > (uint32_t)capacity))) {
        FZ_Fail("counts past the buffers", r.result);
    }
    if (capacity < 0) return 0;

    std::vector<uint8_t> none;
    fzPuff_t counted = FZ_Puff(data, size, -1, &none);
    if (r.result != 1 && (counted.result != r.result ||
                          (r.result <= 0 && (counted.produced != r.produced || counted.consumed != r.consumed)))) {
        FZ_Fail("counting differs from decoding", counted.result);
    }

    z_stream z;
    memset(&z, 0, sizeof(z));
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    std::vector<uint8_t> reference((size_t)capacity + 1);
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = (uInt)size;
    z.next_out = reference.data();
    z.avail_out = (uInt)capacity;
    bool done = inflate(&z, Z_FINISH) == Z_STREAM_END;
    if (done && (r.result != 0 || r.produced != z.total_out || r.consumed != z.total_in ||
                 memcmp(out.data(), reference.data(), z.total_out) != 0)) {
        FZ_Fail("zlib decodes it otherwise", r.result);
    }
    inflateEnd(&z);
    return 0;
}

void FZ_WriteSeeds(void) {
    static const int packings[][2] = {{0, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {6, Z_DEFAULT_STRATEGY},
                                      {9, Z_HUFFMAN_ONLY}, {6, Z_RLE}};
    int n = 0;
    for (dfKind_t kind : {DF_TEXT, DF_RUNS, DF_MIXED}) {
        std::vector<uint8_t> data = DF_Data(kind, 3000 + 2000 * n, (unsigned)n + 1);
        for (const auto &p : packings) {
            std::vector<uint8_t> seed{(uint8_t)(data.size() & 0xff), (uint8_t)(data.size() >> 8)};
            std::vector<uint8_t> stream = DF_RawDeflate(data, p[0], p[1], n % 2 ? 1000 : 0);
            seed.insert(seed.end(), stream.begin(), stream.end());
            FZ_Seed(va("stream%d", n++), seed);
        }
    }
}
