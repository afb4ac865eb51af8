// fuzz_huffman.cpp -- the whole-buffer adaptive Huffman decoder on any bytes,
// and compression followed by decompression giving the bytes back.
//
// Input: one byte choosing the offset (0, or the 12 of connectionless data)
// and the spare capacity behind the data, then the buffer.
#include "fuzz/fuzz.h"
#include "network/network_local.h"
#include "support/pk3_writer.h"

void FZ_Init(void) { FZ_StartCore(false); }

// The bytes in a buffer of exactly the capacity, so that the sanitizer sees
// a write past it.
static msg_t FZ_Buffer(std::vector<byte> *buf, const uint8_t *data, size_t size, int capacity) {
    buf->assign(data, data + size);
    buf->resize(capacity);
    msg_t msg;
    MSG_Init(&msg, buf->data(), capacity);
    msg.curSize = (int)size;
    return msg;
}

static void FZ_Decompress(int offset, int spare, const uint8_t *data, size_t size) {
    std::vector<byte> buf;
    msg_t msg = FZ_Buffer(&buf, data, size, (int)size + spare);
    Huff_Decompress(&msg, offset);
    if (msg.curSize > msg.maxSize) {
        fprintf(stderr, "Huff_Decompress: %d bytes in a buffer of %d\n", msg.curSize, msg.maxSize);
        abort();
    }
}

static void FZ_RoundTrip(int offset, const uint8_t *data, size_t size) {
    std::vector<byte> buf;
    msg_t msg = FZ_Buffer(&buf, data, size, (int)size * 2 + 64);  // room for any expansion
    Huff_Compress(&msg, offset);
    if (msg.overflowed) return;
    Huff_Decompress(&msg, offset);
    if (msg.curSize != (int)size || memcmp(buf.data(), data, size) != 0) {
        fprintf(stderr, "Huffman round trip of %zu bytes gave %d different bytes\n", size, msg.curSize);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 0x10000) return 0;
    int offset = (data[0] & 1) ? 12 : 0;
    int spare = (data[0] >> 1) * 64;
    data++, size--;
    if ((int)size < offset) return 0;
    FZ_Decompress(offset, spare, data, size);
    FZ_RoundTrip(offset, data, size);
    return 0;
}

void FZ_WriteSeeds(void) {
    const std::string texts[] = {"getstatus", "connect \"\\challenge\\12345\\qport\\777\\protocol\\26\"",
                                 PK3_Pattern(3000), PK3_Pattern(70, 3)};
    int n = 0;
    for (const std::string &text : texts) {
        for (int offset : {0, 12}) {
            std::string plain = std::string(offset, '\xff') + text;
            std::vector<byte> buf;
            msg_t msg = FZ_Buffer(&buf, (const uint8_t *)plain.data(), plain.size(), (int)plain.size() * 2 + 64);
            Huff_Compress(&msg, offset);
            std::vector<uint8_t> seed{(uint8_t)(offset ? 1 : 0)};
            seed.insert(seed.end(), buf.begin(), buf.begin() + msg.curSize);
            FZ_Seed(va("compressed%d", n++), seed);
        }
    }
}
