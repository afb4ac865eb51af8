// md5.cpp -- the MD5 digest (RFC 1321) of a file, optionally prefixed by a
// short text, as 32 upper-case hexadecimal digits; the client's identity value
// is made this way.
#include "common/ycommon.h"

struct md5Context_t {
    uint32_t state[4];
    uint64_t count;   // bytes fed so far
    byte buffer[64];  // the block being filled
};

static inline uint32_t MD5_Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

static void MD5_Transform(uint32_t state[4], const byte block[64]) {
    // per-step shifts and the sine-derived constants of RFC 1321
    static const int shifts[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                                   14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                                   4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1,
        0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453,
        0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942,
        0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
        0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d,
        0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    uint32_t x[16];
    for (int i = 0; i < 16; i++) {
        x[i] = (uint32_t)block[i * 4] | ((uint32_t)block[i * 4 + 1] << 8) | ((uint32_t)block[i * 4 + 2] << 16) |
               ((uint32_t)block[i * 4 + 3] << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        switch (i >> 4) {
            case 0:
                f = (b & c) | (~b & d), g = i;
                break;
            case 1:
                f = (d & b) | (~d & c), g = (5 * i + 1) & 15;
                break;
            case 2:
                f = b ^ c ^ d, g = (3 * i + 5) & 15;
                break;
            default:
                f = c ^ (b | ~d), g = (7 * i) & 15;
                break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + MD5_Rotl(a + f + k[i] + x[g], shifts[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

static void MD5_Init(md5Context_t *ctx) {
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
    ctx->count = 0;
}

static void MD5_Update(md5Context_t *ctx, const byte *input, unsigned len) {
    if (!len) return;
    unsigned index = (unsigned)(ctx->count & 63);
    ctx->count += len;
    unsigned partLen = 64 - index;
    unsigned i = 0;
    if (len >= partLen) {
        memcpy(ctx->buffer + index, input, partLen);
        MD5_Transform(ctx->state, ctx->buffer);
        for (i = partLen; i + 63 < len; i += 64) MD5_Transform(ctx->state, input + i);
        index = 0;
    }
    memcpy(ctx->buffer + index, input + i, len - i);
}

static void MD5_Final(md5Context_t *ctx, byte digest[16]) {
    uint64_t bits = ctx->count << 3;
    byte lengthBytes[8];
    for (int i = 0; i < 8; i++) lengthBytes[i] = (byte)(bits >> (8 * i));
    static const byte padding[64] = {0x80};
    unsigned index = (unsigned)(ctx->count & 63);
    MD5_Update(ctx, padding, index < 56 ? 56 - index : 120 - index);
    MD5_Update(ctx, lengthBytes, 8);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) digest[i * 4 + j] = (byte)(ctx->state[i] >> (8 * j));
    }
}

char *Com_MD5File(const char *fn, int length, const char *prefix, int prefix_len) {
    static char final[33];
    final[0] = 0;

    fileHandle_t f;
    int filelen = FS_SV_FOpenFileRead(fn, &f);
    if (!f) return final;
    if (filelen < 1) {
        FS_FCloseFile(f);
        return final;
    }
    if (filelen < length || !length) length = filelen;

    md5Context_t md5;
    MD5_Init(&md5);
    if (prefix_len && prefix && *prefix) MD5_Update(&md5, (const byte *)prefix, (unsigned)prefix_len);

    byte buffer[2048];
    int total = 0;
    for (;;) {
        int r = FS_Read(buffer, sizeof(buffer), f);
        if (r < 1) break;
        if (r + total > length) r = length - total;
        total += r;
        MD5_Update(&md5, buffer, (unsigned)r);
        if (r < (int)sizeof(buffer) || total >= length) break;
    }
    FS_FCloseFile(f);

    byte digest[16];
    MD5_Final(&md5, digest);
    for (int i = 0; i < 16; i++) Y_strcat(final, sizeof(final), va("%02X", digest[i]));
    return final;
}
