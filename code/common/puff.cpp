// puff.cpp -- the raw deflate decoder (RFC 1951): stored, fixed-Huffman and
// dynamic-Huffman blocks, from one memory buffer into another in one call.
//
// Divided into the bit reader, the canonical Huffman tables, the three block
// kinds and the entry point. A table keeps the counts and symbols of its
// canonical code, which decode by walking the code lengths one bit at a time,
// and beside them a lookup of the next PUFF_FAST_BITS bits that resolves the
// short codes at once; the walk serves the longer codes and the end of the
// source. Every read is checked against the source length and every write
// against the destination's capacity, whatever the stream says. Nothing is
// allocated: the dynamic tables live on the stack of the call.
#include "common/puff.h"

#include <cstring>

#define PUFF_MAXBITS 15     // longest code
#define PUFF_MAXLCODES 286  // literal/length codes a dynamic block may announce
#define PUFF_MAXDCODES 30   // distance codes a dynamic block may announce
#define PUFF_MAXCODES (PUFF_MAXLCODES + PUFF_MAXDCODES)
#define PUFF_FIXLCODES 288  // literal/length codes of the fixed table
#define PUFF_FAST_BITS 10   // bits resolved by one lookup
#define PUFF_FAST_SIZE (1 << PUFF_FAST_BITS)

// Results (see puff.h).
enum {
    PUFF_OK = 0,
    PUFF_ERR_OUTPUT = 1,      // destination too small
    PUFF_ERR_INPUT = 2,       // source ended early
    PUFF_ERR_BLOCKTYPE = -1,  // reserved block type 3
    PUFF_ERR_STORED = -2,     // stored length and complement differ
    PUFF_ERR_COUNTS = -3,     // too many literal/length or distance codes
    PUFF_ERR_CLCODE = -4,     // code-length code not complete
    PUFF_ERR_NOPREV = -5,     // repeat with no previous length
    PUFF_ERR_REPEAT = -6,     // repeat past the lengths announced
    PUFF_ERR_LCODE = -7,      // bad literal/length lengths
    PUFF_ERR_DCODE = -8,      // bad distance lengths
    PUFF_ERR_CODE = -9,       // invalid code in the data
    PUFF_ERR_DISTANCE = -10   // distance before the start of the output
};

// What a symbol decode gives besides a symbol.
enum {
    PUFF_SYM_INVALID = -1,  // no code of the table has these bits
    PUFF_SYM_SHORT = -2     // the source ended inside the code
};

// ===========================================================================
// bit reader
// ===========================================================================

struct puffState_t {
    unsigned char *out;  // destination, null to count only
    uint32_t outlen;     // its capacity (the largest count when counting)
    uint32_t outcnt;     // bytes produced

    const unsigned char *in;  // source
    uint32_t inlen;           // its length
    uint32_t incnt;           // bytes moved into the bit buffer so far

    uint64_t bitbuf;  // unread bits, the next one lowest
    int bitcnt;       // how many of them are valid (0 .. 63)
};

static inline uint64_t PUFF_Load64(const unsigned char *p) {
    uint64_t word;
    memcpy(&word, p, sizeof(word));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// Tops the bit buffer up to at least 56 bits, or with what the source has
// left. With 8 bytes left it loads a whole word and counts only the bytes
// that fit; the bits above bitcnt then hold the start of the next byte,
// which the next load puts in the same place again.
static inline void PUFF_Refill(puffState_t *s) {
    if (s->inlen - s->incnt >= 8) {
        s->bitbuf |= PUFF_Load64(s->in + s->incnt) << s->bitcnt;
        s->incnt += (uint32_t)(63 - s->bitcnt) >> 3;
        s->bitcnt |= 56;
        return;
    }
    while (s->bitcnt < 56 && s->incnt < s->inlen) {
        s->bitbuf |= (uint64_t)s->in[s->incnt++] << s->bitcnt;
        s->bitcnt += 8;
    }
}

static inline void PUFF_Drop(puffState_t *s, int count) {
    s->bitbuf >>= count;
    s->bitcnt -= count;
}

// The next `need` (0 .. 16) bits as a number, or -1 when the source ends first.
static inline int PUFF_Bits(puffState_t *s, int need) {
    if (s->bitcnt < need) {
        PUFF_Refill(s);
        if (s->bitcnt < need) return -1;
    }
    int value = (int)(s->bitbuf & ((1u << need) - 1));
    PUFF_Drop(s, need);
    return value;
}

// ===========================================================================
// canonical Huffman tables
// ===========================================================================

struct puffHuffman_t {
    uint16_t count[PUFF_MAXBITS + 1];  // codes of each length; [0] unused symbols
    uint16_t symbol[PUFF_FIXLCODES];   // symbols by code length, then value
    uint16_t fast[PUFF_FAST_SIZE];     // next bits -> symbol << 4 | length; 0: walk
};

static unsigned PUFF_Reverse(unsigned code, int length) {
    unsigned reversed = 0;
    for (int i = 0; i < length; i++, code >>= 1) reversed = (reversed << 1) | (code & 1);
    return reversed;
}

// Builds the table of n symbols from their code lengths (0 .. 15, 0 for an
// unused symbol). Returns 0 for a complete code (or one with no codes at
// all, which every decode then refuses), a negative value for an
// over-subscribed one and a positive value (the codes missing) for an
// incomplete one.
static int PUFF_Build(puffHuffman_t *h, const short *length, int n) {
    memset(h->count, 0, sizeof(h->count));
    memset(h->fast, 0, sizeof(h->fast));
    for (int sym = 0; sym < n; sym++) h->count[length[sym]]++;
    if (h->count[0] == n) return 0;

    int left = 1;  // codes of the current length still free
    for (int len = 1; len <= PUFF_MAXBITS; len++) {
        left <<= 1;
        left -= h->count[len];
        if (left < 0) return left;
    }

    uint16_t offs[PUFF_MAXBITS + 1];
    offs[1] = 0;
    for (int len = 1; len < PUFF_MAXBITS; len++) offs[len + 1] = (uint16_t)(offs[len] + h->count[len]);
    for (int sym = 0; sym < n; sym++) {
        if (length[sym] != 0) h->symbol[offs[length[sym]]++] = (uint16_t)sym;
    }

    // Short codes: each fills every lookup slot whose low bits are its
    // bit-reversed code (the stream sends a code's first bit first).
    unsigned code = 0;
    int index = 0;
    for (int len = 1; len <= PUFF_FAST_BITS; len++) {
        for (int k = 0; k < h->count[len]; k++, code++, index++) {
            uint16_t entry = (uint16_t)(h->symbol[index] << 4 | len);
            for (unsigned slot = PUFF_Reverse(code, len); slot < PUFF_FAST_SIZE; slot += 1u << len) {
                h->fast[slot] = entry;
            }
        }
        code <<= 1;
    }
    return left;
}

// Walks the code one bit at a time over the `avail` bits given; sets *used
// to the bits taken (15 for an invalid code).
static int PUFF_Walk(const puffHuffman_t *h, uint64_t bits, int avail, int *used) {
    int code = 0;   // the bits so far, first bit highest
    int first = 0;  // first code of the current length
    int index = 0;  // its symbol's index
    for (int len = 1; len <= PUFF_MAXBITS; len++) {
        if (len > avail) return PUFF_SYM_SHORT;
        code |= (int)(bits & 1);
        bits >>= 1;
        int count = h->count[len];
        if ((unsigned)(code - first) < (unsigned)count) {
            *used = len;
            return h->symbol[index + (code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    *used = PUFF_MAXBITS;
    return PUFF_SYM_INVALID;
}

// The next symbol, or PUFF_SYM_INVALID / PUFF_SYM_SHORT.
static inline int PUFF_Decode(puffState_t *s, const puffHuffman_t *h) {
    if (s->bitcnt < PUFF_MAXBITS) PUFF_Refill(s);
    unsigned entry = h->fast[s->bitbuf & (PUFF_FAST_SIZE - 1)];
    // An entry depends only on its code's own bits, so it holds even when
    // the bits above bitcnt are not yet the source's.
    if (entry != 0 && (int)(entry & 15) <= s->bitcnt) {
        PUFF_Drop(s, entry & 15);
        return (int)(entry >> 4);
    }
    int used = 0;
    int symbol = PUFF_Walk(h, s->bitbuf, s->bitcnt < PUFF_MAXBITS ? s->bitcnt : PUFF_MAXBITS, &used);
    if (symbol != PUFF_SYM_SHORT) PUFF_Drop(s, used);
    return symbol;
}

// ===========================================================================
// blocks
// ===========================================================================

// Base lengths and extra bits of the length symbols 257 .. 285.
static const uint16_t puffLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t puffLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Base distances and extra bits of the distance symbols 0 .. 29.
static const uint16_t puffDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                          193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t puffDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

static inline int PUFF_SymbolError(int symbol) { return symbol == PUFF_SYM_SHORT ? PUFF_ERR_INPUT : PUFF_ERR_CODE; }

// Decodes literals and matches up to the end-of-block symbol.
static int PUFF_Codes(puffState_t *s, const puffHuffman_t *lencode, const puffHuffman_t *distcode) {
    for (;;) {
        int symbol = PUFF_Decode(s, lencode);
        if (symbol < 0) return PUFF_SymbolError(symbol);
        if (symbol < 256) {
            if (s->outcnt == s->outlen) return PUFF_ERR_OUTPUT;
            if (s->out) s->out[s->outcnt] = (unsigned char)symbol;
            s->outcnt++;
            continue;
        }
        if (symbol == 256) return PUFF_OK;

        symbol -= 257;
        if (symbol >= 29) return PUFF_ERR_CODE;  // 286 and 287
        int extra = PUFF_Bits(s, puffLengthExtra[symbol]);
        if (extra < 0) return PUFF_ERR_INPUT;
        uint32_t len = puffLengthBase[symbol] + (uint32_t)extra;

        symbol = PUFF_Decode(s, distcode);
        if (symbol < 0) return PUFF_SymbolError(symbol);
        if (symbol >= 30) return PUFF_ERR_CODE;  // no table holds more; guards the index
        extra = PUFF_Bits(s, puffDistExtra[symbol]);
        if (extra < 0) return PUFF_ERR_INPUT;
        uint32_t dist = puffDistBase[symbol] + (uint32_t)extra;

        if (dist > s->outcnt) return PUFF_ERR_DISTANCE;
        if (s->outlen - s->outcnt < len) return PUFF_ERR_OUTPUT;
        if (s->out) {
            unsigned char *to = s->out + s->outcnt;
            const unsigned char *from = to - dist;
            if (dist >= len) {
                memcpy(to, from, len);
            } else {
                for (uint32_t i = 0; i < len; i++) to[i] = from[i];  // overlapping: repeats the last dist bytes
            }
        }
        s->outcnt += len;
    }
}

static int PUFF_Stored(puffState_t *s) {
    // Skip the rest of the current byte; the whole bytes still in the bit
    // buffer go back to the source.
    s->incnt -= (uint32_t)(s->bitcnt >> 3);
    s->bitbuf = 0;
    s->bitcnt = 0;

    if (s->inlen - s->incnt < 4) return PUFF_ERR_INPUT;
    const unsigned char *header = s->in + s->incnt;
    uint32_t len = header[0] | (uint32_t)header[1] << 8;
    uint32_t nlen = header[2] | (uint32_t)header[3] << 8;
    if (len != (~nlen & 0xffff)) return PUFF_ERR_STORED;
    s->incnt += 4;

    if (s->inlen - s->incnt < len) return PUFF_ERR_INPUT;
    if (s->outlen - s->outcnt < len) return PUFF_ERR_OUTPUT;
    if (s->out && len != 0) memcpy(s->out + s->outcnt, s->in + s->incnt, len);
    s->incnt += len;
    s->outcnt += len;
    return PUFF_OK;
}

struct puffFixed_t {
    puffHuffman_t lencode;
    puffHuffman_t distcode;
};

static puffFixed_t PUFF_BuildFixed(void) {
    puffFixed_t fixed;
    short lengths[PUFF_FIXLCODES];
    int sym = 0;
    for (; sym < 144; sym++) lengths[sym] = 8;
    for (; sym < 256; sym++) lengths[sym] = 9;
    for (; sym < 280; sym++) lengths[sym] = 7;
    for (; sym < PUFF_FIXLCODES; sym++) lengths[sym] = 8;
    PUFF_Build(&fixed.lencode, lengths, PUFF_FIXLCODES);
    for (sym = 0; sym < PUFF_MAXDCODES; sym++) lengths[sym] = 5;
    PUFF_Build(&fixed.distcode, lengths, PUFF_MAXDCODES);
    return fixed;
}

static int PUFF_Fixed(puffState_t *s) {
    static const puffFixed_t fixed = PUFF_BuildFixed();  // built on first use
    return PUFF_Codes(s, &fixed.lencode, &fixed.distcode);
}

static int PUFF_Dynamic(puffState_t *s) {
    // the permuted order of the code-length code's lengths
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    short lengths[PUFF_MAXCODES];
    puffHuffman_t lencode, distcode;

    int nlen = PUFF_Bits(s, 5);
    int ndist = PUFF_Bits(s, 5);
    int ncode = PUFF_Bits(s, 4);
    if (nlen < 0 || ndist < 0 || ncode < 0) return PUFF_ERR_INPUT;
    nlen += 257;
    ndist += 1;
    ncode += 4;
    if (nlen > PUFF_MAXLCODES || ndist > PUFF_MAXDCODES) return PUFF_ERR_COUNTS;

    int index;
    for (index = 0; index < ncode; index++) {
        int len = PUFF_Bits(s, 3);
        if (len < 0) return PUFF_ERR_INPUT;
        lengths[order[index]] = (short)len;
    }
    for (; index < 19; index++) lengths[order[index]] = 0;
    if (PUFF_Build(&lencode, lengths, 19) != 0) return PUFF_ERR_CLCODE;

    // the literal/length and distance code lengths, as one run
    index = 0;
    while (index < nlen + ndist) {
        int symbol = PUFF_Decode(s, &lencode);
        if (symbol < 0) return PUFF_SymbolError(symbol);
        if (symbol < 16) {
            lengths[index++] = (short)symbol;
            continue;
        }
        short len = 0;  // the length to repeat
        int repeat;
        if (symbol == 16) {
            if (index == 0) return PUFF_ERR_NOPREV;
            len = lengths[index - 1];
            repeat = PUFF_Bits(s, 2);
            if (repeat < 0) return PUFF_ERR_INPUT;
            repeat += 3;
        } else if (symbol == 17) {
            repeat = PUFF_Bits(s, 3);
            if (repeat < 0) return PUFF_ERR_INPUT;
            repeat += 3;
        } else {
            repeat = PUFF_Bits(s, 7);
            if (repeat < 0) return PUFF_ERR_INPUT;
            repeat += 11;
        }
        if (index + repeat > nlen + ndist) return PUFF_ERR_REPEAT;
        while (repeat--) lengths[index++] = len;
    }

    // An incomplete code is taken only when it has a single code.
    int err = PUFF_Build(&lencode, lengths, nlen);
    if (err < 0 || (err > 0 && nlen - lencode.count[0] != 1)) return PUFF_ERR_LCODE;
    err = PUFF_Build(&distcode, lengths + nlen, ndist);
    if (err < 0 || (err > 0 && ndist - distcode.count[0] != 1)) return PUFF_ERR_DCODE;

    return PUFF_Codes(s, &lencode, &distcode);
}

// ===========================================================================
// entry
// ===========================================================================

int puff(unsigned char *dest, uint32_t *destLength, const unsigned char *source, uint32_t *sourceLength) {
    puffState_t s;
    s.out = dest;
    s.outlen = dest ? *destLength : UINT32_MAX;  // counting stops where the count would wrap
    s.outcnt = 0;
    s.in = source;
    s.inlen = *sourceLength;
    s.incnt = 0;
    s.bitbuf = 0;
    s.bitcnt = 0;

    int err;
    int last;
    do {
        last = PUFF_Bits(&s, 1);
        int type = PUFF_Bits(&s, 2);
        if (last < 0 || type < 0) {
            err = PUFF_ERR_INPUT;
            break;
        }
        switch (type) {
            case 0:
                err = PUFF_Stored(&s);
                break;
            case 1:
                err = PUFF_Fixed(&s);
                break;
            case 2:
                err = PUFF_Dynamic(&s);
                break;
            default:
                err = PUFF_ERR_BLOCKTYPE;
                break;
        }
    } while (err == PUFF_OK && !last);

    if (err <= 0) {
        *destLength = s.outcnt;
        *sourceLength = s.incnt - (uint32_t)(s.bitcnt >> 3);
    }
    return err;
}
