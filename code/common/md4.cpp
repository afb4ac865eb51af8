// md4.cpp -- the engine's block checksum: the MD4 digest (RFC 1320) of a
// buffer, folded to 32 bits. Its values identify archives and maps and travel
// in the protocol, so every build must give exactly the same numbers.
#include "common/ycommon.h"

struct md4Context_t {
    uint32_t state[4];
    uint32_t count;   // bytes fed so far (32-bit, as the checksum is defined)
    byte buffer[64];  // the block being filled
};

static inline uint32_t MD4_Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
static inline uint32_t MD4_F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
static inline uint32_t MD4_G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
static inline uint32_t MD4_H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

static void MD4_Transform(uint32_t state[4], const byte block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) {
        x[i] = (uint32_t)block[i * 4] | ((uint32_t)block[i * 4 + 1] << 8) | ((uint32_t)block[i * 4 + 2] << 16) |
               ((uint32_t)block[i * 4 + 3] << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // round 1: F, shifts 3 7 11 19, words in order
    static const int s1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; i++) {
        uint32_t t = MD4_Rotl(a + MD4_F(b, c, d) + x[i], s1[i & 3]);
        a = d, d = c, c = b, b = t;
    }
    // round 2: G, shifts 3 5 9 13, words by column, constant 0x5a827999
    static const int s2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; i++) {
        int k = (i & 3) * 4 + (i >> 2);
        uint32_t t = MD4_Rotl(a + MD4_G(b, c, d) + x[k] + 0x5a827999u, s2[i & 3]);
        a = d, d = c, c = b, b = t;
    }
    // round 3: H, shifts 3 9 11 15, words in bit-reversed order, constant 0x6ed9eba1
    static const int s3[4] = {3, 9, 11, 15};
    static const int k3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; i++) {
        uint32_t t = MD4_Rotl(a + MD4_H(b, c, d) + x[k3[i]] + 0x6ed9eba1u, s3[i & 3]);
        a = d, d = c, c = b, b = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

static void MD4_Init(md4Context_t *ctx) {
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
    ctx->count = 0;
}

static void MD4_Update(md4Context_t *ctx, const byte *input, unsigned len) {
    if (!len) return;
    unsigned index = ctx->count & 63;
    ctx->count += len;
    unsigned partLen = 64 - index;
    unsigned i = 0;
    if (len >= partLen) {
        memcpy(ctx->buffer + index, input, partLen);
        MD4_Transform(ctx->state, ctx->buffer);
        for (i = partLen; i + 63 < len; i += 64) MD4_Transform(ctx->state, input + i);
        index = 0;
    }
    memcpy(ctx->buffer + index, input + i, len - i);
}

static void MD4_Final(md4Context_t *ctx, byte digest[16]) {
    // the bit count of a 32-bit byte count, with the upper word 0
    uint32_t bits = ctx->count << 3;
    byte lengthBytes[8] = {(byte)bits, (byte)(bits >> 8), (byte)(bits >> 16), (byte)(bits >> 24), 0, 0, 0, 0};
    static const byte padding[64] = {0x80};
    unsigned index = ctx->count & 63;
    MD4_Update(ctx, padding, index < 56 ? 56 - index : 120 - index);
    MD4_Update(ctx, lengthBytes, 8);
    for (int i = 0; i < 4; i++) {
        digest[i * 4] = (byte)ctx->state[i];
        digest[i * 4 + 1] = (byte)(ctx->state[i] >> 8);
        digest[i * 4 + 2] = (byte)(ctx->state[i] >> 16);
        digest[i * 4 + 3] = (byte)(ctx->state[i] >> 24);
    }
}

unsigned Com_BlockChecksum(const void *buffer, int length) {
    md4Context_t ctx;
    byte digest[16];
    MD4_Init(&ctx);
    MD4_Update(&ctx, (const byte *)buffer, (unsigned)length);
    MD4_Final(&ctx, digest);
    uint32_t words[4];
    memcpy(words, digest, sizeof(words));
    return LittleLong(words[0]) ^ LittleLong(words[1]) ^ LittleLong(words[2]) ^ LittleLong(words[3]);
}
