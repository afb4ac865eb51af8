// msg.cpp -- the message buffer and the delta coders built on it.
//
// One msg_t is written and read in three modes: Huffman (protocol 26 traffic
// and demos), plain bytes (connectionless packets and channel headers) and
// raw bits (protocol 24 traffic and demos). Sections: set-up, bit packing,
// sized values and strings, single-value and user-command deltas, the field
// tables, and the one field walker that codes entity and player states in
// both dialects.
#include <bit>
#include <climits>
#include <initializer_list>

#include "client/client_public.h"  // cl_shownet, which switches delta traces on
#include "network/network_local.h"

huff_t msgHuff;
huffTables_t msgHuffTables;

static qboolean msgInit;
static int pcount[256];  // change-vector use counters of "changeVectors"

// The fixed frequency table of the message code (changing it breaks the
// protocol): byte value s is fed msg_hData[s] times into both trees.
// clang-format off
static const int msg_hData[256] = {
    250315, 41193, 6292, 7106, 3730, 3750, 6110, 23283, 33317, 6950, 7838, 9714, 9257, 17259, 3949, 1778,
    8288, 1604, 1590, 1663, 1100, 1213, 1238, 1134, 1749, 1059, 1246, 1149, 1273, 4486, 2805, 3472,
    21819, 1159, 1670, 1066, 1043, 1012, 1053, 1070, 1726, 888, 1180, 850, 960, 780, 1752, 3296,
    10630, 4514, 5881, 2685, 4650, 3837, 2093, 1867, 2584, 1949, 1972, 940, 1134, 1788, 1670, 1206,
    5719, 6128, 7222, 6654, 3710, 3795, 1492, 1524, 2215, 1140, 1355, 971, 2180, 1248, 1328, 1195,
    1770, 1078, 1264, 1266, 1168, 965, 1155, 1186, 1347, 1228, 1529, 1600, 2617, 2048, 2546, 3275,
    2410, 3585, 2504, 2800, 2675, 6146, 3663, 2840, 14253, 3164, 2221, 1687, 3208, 2739, 3512, 4796,
    4091, 3515, 5288, 4016, 7937, 6031, 5360, 3924, 4892, 3743, 4566, 4807, 5852, 6400, 6225, 8291,
    23243, 7838, 7073, 8935, 5437, 4483, 3641, 5256, 5312, 5328, 5370, 3492, 2458, 1694, 1821, 2121,
    1916, 1149, 1516, 1367, 1236, 1029, 1258, 1104, 1245, 1006, 1149, 1025, 1241, 952, 1287, 997,
    1713, 1009, 1187, 879, 1099, 929, 1078, 951, 1656, 930, 1153, 1030, 1262, 1062, 1214, 1060,
    1621, 930, 1106, 912, 1034, 892, 1158, 990, 1175, 850, 1121, 903, 1087, 920, 1144, 1056,
    3462, 2240, 4397, 12136, 7758, 1345, 1307, 3278, 1950, 886, 1023, 1112, 1077, 1042, 1061, 1071,
    1484, 1001, 1096, 915, 1052, 995, 1070, 876, 1111, 851, 1059, 805, 1112, 923, 1103, 817,
    1899, 1872, 976, 841, 1127, 956, 1159, 950, 7791, 954, 1289, 933, 1127, 3207, 1020, 927,
    1355, 768, 1040, 745, 952, 805, 1073, 740, 1013, 805, 1008, 796, 996, 1057, 11457, 13504,
};
// clang-format on

// ===========================================================================
// set-up and positioning
// ===========================================================================

// The code's tables come from constant data; the trees that define it take
// 1,053,340 reference additions each and are only built when asked for.
// Codes for data runs, several a lookup: the next MSG_RUN_BITS bits give
// the up to three whole codes they begin with, as length | first << 6 |
// second << 14 | third << 22 | count << 30. The length sits in the low bits
// so that it shifts the window directly, and one shift each gives the
// bytes and the count.
#define MSG_RUN_BITS 12
#define MSG_RUN_CODES 3
#define MSG_RUN_STEPS 4  // lookups between two refills of a 56-bit window
#define MSG_RUN_GROUP_BITS (MSG_RUN_STEPS * MSG_RUN_BITS)
#define MSG_RUN_GROUP_OUT ((MSG_RUN_STEPS - 1) * MSG_RUN_CODES + 4)  // bytes a group may store
static_assert(MSG_RUN_GROUP_BITS + 14 <= 62, "a group's lookups and the next group's first see MSG_RUN_BITS known bits");
static uint32_t msgHuffRuns[1 << MSG_RUN_BITS];

static void MSG_BuildRunTable(void) {
    for (uint32_t x = 0; x < (1u << MSG_RUN_BITS); x++) {
        uint32_t length = 0, count = 0, symbols = 0;
        while (count < MSG_RUN_CODES) {
            uint32_t entry = msgHuffTables.decode[(x >> length) & (HUFF_DECODE_SIZE - 1)];
            uint32_t l = entry >> HUFF_DECODE_SHIFT;
            // a prefix code: a decode whose length fits the known bits does
            // not depend on the bits past them; the first code always fits
            if (count && (length + l > MSG_RUN_BITS || (entry & HUFF_SYMBOL_MASK) >= HUFF_NYT)) break;
            symbols |= (entry & 0xff) << (8 * count);  // a NYT 256 keeps its low 8 bits
            length += l;
            count++;
        }
        msgHuffRuns[x] = length | symbols << 6 | count << 30;
    }
}

static void MSG_InitHuffman(void) {
    msgInit = qtrue;
    Huff_FixedMessageTables(&msgHuffTables);
    MSG_BuildRunTable();
}

static qboolean msgTreesBuilt;

void MSG_BuildHuffmanTrees(void) {
    if (msgTreesBuilt) return;
    msgTreesBuilt = qtrue;
    Huff_Init(&msgHuff);
    for (int s = 0; s < 256; s++) {
        for (int j = 0; j < msg_hData[s]; j++) {
            Huff_addRef(&msgHuff.compressor, (byte)s);
            Huff_addRef(&msgHuff.decompressor, (byte)s);
        }
    }
    if (!msgInit) MSG_InitHuffman();
}

void MSG_Init(msg_t *buf, byte *data, int length) {
    if (!msgInit) MSG_InitHuffman();
    memset(buf, 0, sizeof(*buf));
    buf->data = data;
    buf->maxSize = length;
}

void MSG_InitOOB(msg_t *buf, byte *data, int length) {
    MSG_Init(buf, data, length);
    buf->oob = qtrue;
}

void MSG_Clear(msg_t *buf) {
    buf->curSize = 0;
    buf->overflowed = qfalse;
    buf->bit = 0;
}

void MSG_Bitstream(msg_t *buf) { buf->oob = qfalse; }

void MSG_BeginReading(msg_t *msg) {
    msg->readCount = 0;
    msg->bit = 0;
    msg->oob = qfalse;
}

void MSG_BeginReadingOOB(msg_t *msg) {
    msg->readCount = 0;
    msg->bit = 0;
    msg->oob = qtrue;
}

void MSG_RoundBits(msg_t *msg) {
    if (msg->bit & 7) {
        msg->readCount++;
        msg->bit = msg->readCount * 8;
    }
}

void MSG_Copy(msg_t *buf, byte *data, int length, const msg_t *src) {
    if (length < src->curSize) Com_Error(ERRLVL_DROP, "MSG_Copy: can't copy into a smaller msg_t buffer");
    memcpy(buf, src, sizeof(*buf));
    buf->data = data;
    buf->maxSize = length;
    memcpy(buf->data, src->data, src->curSize);
}

// ===========================================================================
// bit packing
// ===========================================================================

// Bytes a reader may take: the data size, never past the storage.
static inline int MSG_ReadLimit(const msg_t *msg) { return msg->curSize < msg->maxSize ? msg->curSize : msg->maxSize; }

// Huffman values through the code tables: a read takes one 8-byte load at
// the cursor's byte, a write stores just the bytes it touches. A value takes
// at most 7 + 4 * 11 bits, so while the 8 bytes at the cursor lie inside the
// buffer (storage when writing, data when reading) no limit can be met;
// nearer the end the code-at-a-time path keeps every limit rule. A negative
// cursor never takes the fast path.
static_assert(std::endian::native == std::endian::little, "the 8-byte loads take the wire's byte order");
static_assert(HUFF_DECODE_BITS == 11 && 7 + 7 + 4 * HUFF_DECODE_BITS <= 64, "a value fits one 8-byte word");

static inline uint64_t MSG_Load64(const byte *p) {
    uint64_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

static inline void MSG_Store16(byte *p, uint16_t v) { memcpy(p, &v, sizeof(v)); }
static inline void MSG_Store32(byte *p, uint32_t v) { memcpy(p, &v, sizeof(v)); }

static inline qboolean MSG_HuffFastWrite(const msg_t *msg) {
    return (qboolean)(msgHuffTables.active && (int)((uint32_t)msg->bit >> 3) + 8 <= msg->maxSize);
}

// The low n bits of v (1 <= n <= 32; higher bits are ignored), as the
// bit-at-a-time path writes them: a byte whose bit 0 is written starts from
// 0, the byte the cursor is inside is ORed into, bytes past the value stay
// untouched.
static inline void MSG_HuffWriteFast(msg_t *msg, uint32_t v, int n) {
    uint64_t acc;  // the bits in wire order
    int length;
    if (n == 8) {  // the common case: one code
        uint32_t entry = msgHuffTables.encode[v & 0xff];
        acc = entry & 0xffff;
        length = (int)(entry >> HUFF_LENGTH_SHIFT);
    } else {
        int odd = n & 7;
        acc = v & ((1u << odd) - 1);
        length = odd;
        v >>= odd;
        for (int i = n >> 3; i > 0; i--) {
            uint32_t entry = msgHuffTables.encode[v & 0xff];
            acc |= (uint64_t)(entry & 0xffff) << length;
            length += (int)(entry >> HUFF_LENGTH_SHIFT);
            v >>= 8;
        }
    }
    int pos = msg->bit & 7;
    byte *p = msg->data + (msg->bit >> 3);
    // A byte already begun is ORed into; bytes after the last one touched
    // are not stored at all, and nothing wider than the touched bytes is
    // loaded: a load overlapping the last write's store would stall.
    uint64_t word = acc << pos | (p[0] & ((1u << ((pos + 7) & 8)) - 1));
    int touched = (pos + length + 7) >> 3;  // 1..8
    if (touched == 1) {
        p[0] = (byte)word;
    } else if (touched <= 4) {  // two 2-byte stores, overlapping for 2 or 3 bytes
        MSG_Store16(p, (uint16_t)word);
        MSG_Store16(p + touched - 2, (uint16_t)(word >> (8 * touched - 16)));
    } else {
        MSG_Store32(p, (uint32_t)word);
        MSG_Store32(p + touched - 4, (uint32_t)(word >> (8 * touched - 32)));
    }
    msg->bit += length;
    msg->curSize = (msg->bit >> 3) + 1;
    Huff_setBloc(msg->bit);
}

static inline qboolean MSG_HuffFastRead(const msg_t *msg) {
    return (qboolean)(msgHuffTables.active && (int)((uint32_t)msg->bit >> 3) + 8 <= MSG_ReadLimit(msg));
}

// n (1 <= n <= 32) bits decoded as the bit-at-a-time path decodes them.
static inline uint32_t MSG_HuffReadFast(msg_t *msg, int n) {
    uint64_t acc = MSG_Load64(msg->data + (msg->bit >> 3)) >> (msg->bit & 7);  // 57 bits or more
    uint32_t value;
    int length;
    if (n == 8) {  // the common case: one code
        uint32_t entry = msgHuffTables.decode[acc & (HUFF_DECODE_SIZE - 1)];
        value = entry & HUFF_SYMBOL_MASK;
        length = (int)(entry >> HUFF_DECODE_SHIFT);
    } else {
        int odd = n & 7;
        value = (uint32_t)acc & ((1u << odd) - 1);
        length = odd;
        acc >>= odd;
        for (int j = 0; j < n >> 3; j++) {
            uint32_t entry = msgHuffTables.decode[acc & (HUFF_DECODE_SIZE - 1)];
            int k = (int)(entry >> HUFF_DECODE_SHIFT);
            value |= (entry & HUFF_SYMBOL_MASK) << (odd + 8 * j);  // a NYT 256 spills into the next byte
            acc >>= k;
            length += k;
        }
    }
    msg->bit += length;
    msg->readCount = (msg->bit >> 3) + 1;
    Huff_setBloc(msg->bit);
    return value;
}

// The low n bits of v, one code at a time, keeping every limit rule: the
// Huffman path near the end of the storage. Kept out of MSG_WriteBits so
// that its fast path stays small.
__attribute__((noinline)) static void MSG_WriteHuffman(msg_t *msg, uint32_t v, int n) {
    if (n < 32) v &= (1u << n) - 1;
    // the odd low bits raw, then each byte coded
    int limit = msg->maxSize * 8;
    int odd = n & 7;
    if (odd) {
        if (msg->bit + odd > limit) {
            msg->overflowed = qtrue;
            return;
        }
        for (int i = 0; i < odd; i++) {
            Huff_putBit(v & 1, msg->data, &msg->bit);
            v >>= 1;
        }
    }
    for (int i = 0; i < n / 8; i++) {
        Huff_messageTransmit(v & 0xff, msg->data, &msg->bit, limit);
        v >>= 8;
        if (msg->bit > limit) {
            msg->overflowed = qtrue;
            return;
        }
    }
    // curSize counts one byte past the full ones (peers' readers rely on it);
    // a write that ends on the storage's last bit would count a byte past the
    // storage, so it overflows instead.
    if ((msg->bit >> 3) + 1 > msg->maxSize) {
        msg->overflowed = qtrue;
        return;
    }
    msg->curSize = (msg->bit >> 3) + 1;
}

void MSG_WriteBits(msg_t *msg, int value, int bits) {
    if (msg->overflowed) return;
    if (bits == 0 || bits < -31 || bits > 32) Com_Error(ERRLVL_DROP, "MSG_WriteBits: bad bits %i", bits);

    int n = bits < 0 ? -bits : bits;
    if (!msg->oob) {  // Huffman
        if (MSG_HuffFastWrite(msg))
            MSG_HuffWriteFast(msg, (uint32_t)value, n);
        else
            MSG_WriteHuffman(msg, (uint32_t)value, n);
        return;
    }
    uint32_t v = (uint32_t)value;
    if (n < 32) v &= (1u << n) - 1;

    if (!msg->raw) {  // plain bytes
        if (msg->curSize + n / 8 > msg->maxSize) {
            msg->overflowed = qtrue;
            return;
        }
        byte *p = msg->data + msg->curSize;
        if (n == 8) {
            p[0] = (byte)v;
        } else if (n == 16) {
            p[0] = (byte)v;
            p[1] = (byte)(v >> 8);
        } else if (n == 32) {
            p[0] = (byte)v;
            p[1] = (byte)(v >> 8);
            p[2] = (byte)(v >> 16);
            p[3] = (byte)(v >> 24);
        } else {
            Com_Error(ERRLVL_DROP, "can't write %d bits", n);
        }
        msg->curSize += n / 8;
        msg->bit += n;
        return;
    }

    // raw bits
    if (msg->bit + n > msg->maxSize * 8) {
        msg->overflowed = qtrue;
        return;
    }
    int left = n;
    while (left > 0) {
        int pos = msg->bit & 7;
        int k = 8 - pos < left ? 8 - pos : left;
        byte *p = msg->data + (msg->bit >> 3);
        *p = (byte)((*p & ((1u << pos) - 1)) | ((v & ((1u << k) - 1)) << pos));
        v >>= k;
        msg->bit += k;
        left -= k;
    }
    msg->curSize = (msg->bit + 7) >> 3;
}

qboolean MSG_AppendBits(msg_t *msg, const byte *bits, int count) {
    if (msg->overflowed) return qtrue;  // the values' writes would be skipped
    if (msg->oob && !msg->raw) return qfalse;
    int end = msg->bit + count;
    // Huffman sizes count a byte past the full ones
    if (msg->oob ? end > msg->maxSize * 8 : (end >> 3) + 1 > msg->maxSize) return qfalse;
    if (count <= 0) return qtrue;

    byte *d = msg->data + (msg->bit >> 3);
    int pos = msg->bit & 7;
    int s = 0;  // source bit
    if (pos) {  // the byte the cursor is inside
        int k = 8 - pos < count ? 8 - pos : count;
        uint32_t v = bits[0] & ((1u << k) - 1);
        if (msg->oob)
            *d = (byte)((*d & ((1u << pos) - 1)) | v << pos);  // raw bits clear above the cursor
        else
            *d = (byte)(*d | v << pos);  // Huffman bits OR into a begun byte
        d++;
        s = k;
    }
    // Whole bytes from here; a byte is started from 0 in both modes, so the
    // last one ends with zeros above the final bit.
    int left = count - s;
    int shift = s & 7;
    const byte *src = bits + (s >> 3);
    for (; left >= 64; left -= 64, src += 8, d += 8) {
        uint64_t v = MSG_Load64(src) >> shift;
        if (shift) v |= (uint64_t)src[8] << (64 - shift);
        memcpy(d, &v, 8);
    }
    if (left > 0) {  // the last 1..8 bytes, with stores of just those bytes
        uint64_t v = MSG_Load64(src) >> shift;
        if (shift && left > 64 - shift) v |= (uint64_t)src[8] << (64 - shift);
        v &= (1ull << left) - 1;  // left is below 64 here
        int bytes = (left + 7) >> 3;
        if (bytes >= 4) {  // two 4-byte stores, overlapping below 8 bytes
            MSG_Store32(d, (uint32_t)v);
            MSG_Store32(d + bytes - 4, (uint32_t)(v >> (8 * bytes - 32)));
        } else if (bytes >= 2) {
            MSG_Store16(d, (uint16_t)v);
            MSG_Store16(d + bytes - 2, (uint16_t)(v >> (8 * bytes - 16)));
        } else {
            *d = (byte)v;
        }
    }

    msg->bit = end;
    if (msg->oob) {
        msg->curSize = (end + 7) >> 3;
    } else {
        msg->curSize = (end >> 3) + 1;
        Huff_setBloc(end);
    }
    return qtrue;
}

// A signed field's value extended from its top bit (the full width n).
static inline int MSG_SignExtend(uint32_t value, int bits) {
    int n = bits < 0 ? -bits : bits;
    if (bits < 0 && n < 32 && (value & (1u << (n - 1)))) value |= ~0u << n;
    return (int)value;
}

// The next n bits, one code at a time, keeping every limit rule (0 at the
// end, readCount then past curSize): the Huffman path near the end of the
// data. Kept out of MSG_ReadBits so that its fast path stays small.
__attribute__((noinline)) static int MSG_ReadHuffman(msg_t *msg, int bits) {
    int n = bits < 0 ? -bits : bits;
    uint32_t value = 0;
    int limit = MSG_ReadLimit(msg) * 8;
    int odd = n & 7;
    if (odd) {
        if (msg->bit + odd > limit) {
            msg->readCount = msg->curSize + 1;
            return 0;
        }
        for (int i = 0; i < odd; i++) value |= (uint32_t)Huff_getBit(msg->data, &msg->bit) << i;
    }
    for (int j = 0; odd + 8 * j < n; j++) {
        int get;
        Huff_messageReceive(&get, msg->data, &msg->bit, limit);
        value |= (uint32_t)get << (odd + 8 * j);  // a NYT 256 spills into the next byte
        if (msg->bit > limit) {
            msg->readCount = msg->curSize + 1;
            return 0;
        }
    }
    msg->readCount = (msg->bit >> 3) + 1;
    return MSG_SignExtend(value, bits);
}

int MSG_ReadBits(msg_t *msg, int bits) {
    if (msg->readCount > msg->curSize) return 0;

    int n = bits < 0 ? -bits : bits;
    if (!msg->oob) {  // Huffman
        if (n >= 1 && n <= 32 && MSG_HuffFastRead(msg)) return MSG_SignExtend(MSG_HuffReadFast(msg, n), bits);
        return MSG_ReadHuffman(msg, bits);
    }
    uint32_t value = 0;
    if (!msg->raw) {  // plain bytes
        if (msg->readCount + n / 8 > MSG_ReadLimit(msg)) {
            msg->readCount = msg->curSize + 1;
            return 0;
        }
        const byte *p = msg->data + msg->readCount;
        if (n == 8) {
            value = p[0];
        } else if (n == 16) {
            value = (uint32_t)(int32_t)(int16_t)(p[0] | (p[1] << 8));
        } else if (n == 32) {
            value = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
        } else {
            Com_Error(ERRLVL_DROP, "can't read %d bits", n);
        }
        msg->readCount += n / 8;
        msg->bit += n;
    } else {  // raw bits; storage past maxSize reads as 0
        int got = 0;
        while (got < n) {
            int pos = msg->bit & 7;
            int k = 8 - pos < n - got ? 8 - pos : n - got;
            int index = msg->bit >> 3;
            uint32_t chunk = index < msg->maxSize ? (uint32_t)(msg->data[index] >> pos) & ((1u << k) - 1) : 0;
            value |= chunk << got;
            got += k;
            msg->bit += k;
        }
        msg->readCount = (msg->bit + 7) >> 3;
    }
    return MSG_SignExtend(value, bits);
}

// ===========================================================================
// sized values
// ===========================================================================

void MSG_WriteChar(msg_t *sb, int c) { MSG_WriteBits(sb, c, 8); }
void MSG_WriteShort(msg_t *sb, int c) { MSG_WriteBits(sb, c, 16); }
void MSG_WriteLong(msg_t *sb, int c) { MSG_WriteBits(sb, c, 32); }

static inline int MSG_FloatBits(float f) {
    int i;
    memcpy(&i, &f, sizeof(i));
    return i;
}

static inline float MSG_BitsFloat(int i) {
    float f;
    memcpy(&f, &i, sizeof(f));
    return f;
}

void MSG_WriteFloat(msg_t *sb, float f) { MSG_WriteBits(sb, MSG_FloatBits(f), 32); }

// The products truncate toward zero; NaN and values out of the int range
// convert through Y_FloatToInt so the result stays defined.
void MSG_WriteAngle(msg_t *sb, float f) { MSG_WriteBits(sb, Y_FloatToInt(f * 0.71111113f) & 255, 8); }
void MSG_WriteAngle16(msg_t *sb, float f) { MSG_WriteBits(sb, Y_FloatToInt(f * 182.04445f) & 65535, 16); }

int MSG_ReadChar(msg_t *msg) {
    int c = (signed char)MSG_ReadBits(msg, 8);
    return msg->readCount > msg->curSize ? -1 : c;
}

int MSG_ReadByteBits(msg_t *msg) {
    int c = (byte)MSG_ReadBits(msg, 8);
    return msg->readCount > msg->curSize ? -1 : c;
}

int MSG_LookaheadByte(msg_t *msg) {
    int bloc = Huff_getBloc();
    int readCount = msg->readCount;
    int bit = msg->bit;
    int c = MSG_ReadByte(msg);
    Huff_setBloc(bloc);
    msg->readCount = readCount;
    msg->bit = bit;
    return c;
}

int MSG_ReadShort(msg_t *msg) {
    int c = (int16_t)MSG_ReadBits(msg, 16);
    return msg->readCount > msg->curSize ? -1 : c;
}

int MSG_ReadLong(msg_t *msg) {
    int c = MSG_ReadBits(msg, 32);
    return msg->readCount > msg->curSize ? -1 : c;
}

float MSG_ReadFloat(msg_t *msg) {
    float f = MSG_BitsFloat(MSG_ReadBits(msg, 32));
    return msg->readCount > msg->curSize ? -1.0f : f;
}

float MSG_ReadAngle16(msg_t *msg) { return (float)MSG_ReadShort(msg) * (360.0f / 65536); }

// ===========================================================================
// strings and data runs
// ===========================================================================

// Legacy raw-bit runs start on a fresh byte. curSize already counts the
// partly filled byte, so one whole byte is skipped: peers expect that gap.
// A gap that would pass the storage overflows the message instead.
static void MSG_AlignWrite(msg_t *msg) {
    if (!msg->raw || !(msg->bit & 7) || msg->overflowed) return;
    if (msg->curSize + 1 > msg->maxSize) {
        msg->overflowed = qtrue;
        return;
    }
    msg->curSize++;
    msg->bit = msg->curSize * 8;
}

static void MSG_AlignRead(msg_t *msg) {
    if (msg->raw && (msg->bit & 7)) {
        msg->readCount++;
        msg->bit = msg->readCount * 8;
    }
}

// Huffman runs of bytes, coded with the cursor and the pending bits kept in
// registers while every code starts 8 bytes or more before the end of the
// buffer (as in MSG_WriteBits and MSG_ReadBits, no limit can be met there);
// the bytes nearer the end go one by one. The result is that of a byte-by-
// byte run in every field and every stored byte.

// Plain bytes, and raw bits on a byte boundary, are the bytes themselves:
// as many as fit are copied, and the first that does not overflows.
static qboolean MSG_CopyRun(msg_t *msg, const byte *src, int length) {
    if (!msg->oob || (msg->raw && (msg->bit & 7)) || length <= 0) return qfalse;
    if (msg->overflowed) return qtrue;
    int at = msg->raw ? msg->bit >> 3 : msg->curSize;
    int room = msg->maxSize - at;
    int n = length < room ? length : room > 0 ? room : 0;
    if (n > 0) {  // a cursor set past the storage moves nothing, and the size stays inside it
        memcpy(msg->data + at, src, n);
        msg->bit += 8 * n;
        msg->curSize = msg->raw ? msg->bit >> 3 : msg->curSize + n;
    }
    if (n < length) msg->overflowed = qtrue;
    return qtrue;
}

// Writes src[0 .. length-1] as MSG_WriteByte would, one after the other.
static void MSG_WriteRun(msg_t *msg, const byte *src, int length) {
    if (MSG_CopyRun(msg, src, length)) return;
    int i = 0;
    if (!msg->oob && !msg->overflowed && MSG_HuffFastWrite(msg)) {
        byte *base = msg->data;
        int index = msg->bit >> 3;  // acc holds the bits from this byte on
        int pos = msg->bit & 7;
        uint64_t acc = base[index] & ((1u << ((pos + 7) & 8)) - 1);  // a byte already begun is ORed into
        int count = pos;
        int lastStart = msg->maxSize - 8;  // the last byte a code may start in
        for (; i < length && index + (count >> 3) <= lastStart; i++) {
            uint32_t entry = msgHuffTables.encode[src[i]];
            acc |= (uint64_t)(entry & 0xffff) << count;
            count += (int)(entry >> HUFF_LENGTH_SHIFT);
            if (count >= 32) {
                MSG_Store32(base + index, (uint32_t)acc);
                index += 4;
                acc >>= 32;
                count -= 32;
            }
        }
        if (i > 0) {
            int touched = (count + 7) >> 3;  // 0..4: only bytes that hold coded bits
            if (touched == 1) {
                base[index] = (byte)acc;
            } else if (touched > 1) {
                MSG_Store16(base + index, (uint16_t)acc);
                MSG_Store16(base + index + touched - 2, (uint16_t)(acc >> (8 * touched - 16)));
            }
            msg->bit = index * 8 + count;
            msg->curSize = (msg->bit >> 3) + 1;
            Huff_setBloc(msg->bit);
        }
    }
    for (; i < length; i++) MSG_WriteByte(msg, src[i]);
}

// A Huffman byte reader for runs: MSG_RunReadByte gives what MSG_ReadByte
// would, and MSG_RunEnd puts the cursor back into the message.
struct msgRun_t {
    const byte *data;
    uint64_t acc;  // the bits from the cursor on, first in bit 0
    int avail;     // bits in acc
    int bit;       // the cursor
    int lastLoad;  // the last byte an 8-byte load may start at; MSG_RUN_OFF when not in use
    int endBit;    // a code that ends here or later ran past the data, as in MSG_ReadByte
};

#define MSG_RUN_OFF INT_MIN

static inline void MSG_RunBegin(msgRun_t *run, const msg_t *msg) {
    run->data = msg->data;
    run->acc = 0;
    run->avail = 0;
    run->bit = msg->bit;
    qboolean fast = (qboolean)(!msg->oob && msgHuffTables.active && msg->readCount <= msg->curSize && msg->bit >= 0);
    run->lastLoad = fast ? MSG_ReadLimit(msg) - 8 : MSG_RUN_OFF;
    run->endBit = msg->curSize * 8;
}

// Hands the cursor back (once); later reads go through MSG_ReadByte.
static inline void MSG_RunEnd(msgRun_t *run, msg_t *msg) {
    if (run->lastLoad != MSG_RUN_OFF && run->bit != msg->bit) {
        msg->bit = run->bit;
        msg->readCount = (run->bit >> 3) + 1;
        Huff_setBloc(run->bit);
    }
    run->lastLoad = MSG_RUN_OFF;
    run->avail = 0;
}

static inline int MSG_RunReadByte(msgRun_t *run, msg_t *msg) {
    if (run->avail < HUFF_DECODE_BITS) {
        if ((run->bit >> 3) > run->lastLoad) {  // near the end: byte by byte
            MSG_RunEnd(run, msg);
            return MSG_ReadByte(msg);
        }
        run->acc = MSG_Load64(run->data + (run->bit >> 3)) >> (run->bit & 7);
        run->avail = 64 - (run->bit & 7);
    }
    uint32_t entry = msgHuffTables.decode[run->acc & (HUFF_DECODE_SIZE - 1)];
    int k = (int)(entry >> HUFF_DECODE_SHIFT);
    run->acc >>= k;
    run->avail -= k;
    run->bit += k;
    if (run->bit >= run->endBit) {  // the size counts a byte past the last code
        MSG_RunEnd(run, msg);
        return -1;
    }
    return (int)(entry & 0xff);  // a NYT 256 keeps its low 8 bits, as in MSG_ReadByte
}

void MSG_WriteData(msg_t *buf, const void *data, int length) {
    MSG_AlignWrite(buf);
    MSG_WriteRun(buf, (const byte *)data, length);
}

static void MSG_WriteStringLimited(msg_t *sb, const char *s, int limit, const char *complaint) {
    MSG_AlignWrite(sb);
    if (!s) {
        MSG_WriteByte(sb, 0);
        return;
    }
    size_t l = strlen(s);
    if (l >= (size_t)limit) {
        Com_Printf("%s", complaint);
        MSG_WriteByte(sb, 0);
        return;
    }
    MSG_WriteRun(sb, (const byte *)s, (int)l + 1);
}

void MSG_WriteString(msg_t *sb, const char *s) { MSG_WriteStringLimited(sb, s, MAX_STRING_CHARS, "MSG_WriteString: MAX_STRING_CHARS"); }

void MSG_WriteBigString(msg_t *sb, const char *s) { MSG_WriteStringLimited(sb, s, BIG_INFO_STRING, "MSG_WriteString: BIG_INFO_STRING"); }

// Reads into out (size bytes); stops at 0, the end, or a newline when asked.
// A full buffer drops the character just read.
static char *MSG_ReadStringInto(msg_t *msg, char *out, int size, qboolean line) {
    int l = 0;
    MSG_AlignRead(msg);
    msgRun_t run;
    MSG_RunBegin(&run, msg);
    for (;;) {
        int c = MSG_RunReadByte(&run, msg);
        if (c == -1 || c == 0) break;
        if (line && c == '\n') break;
        if (c == '%') c = '.';  // keeps received text out of format strings
        if (l >= size - 1) break;
        out[l++] = (char)c;
    }
    MSG_RunEnd(&run, msg);
    out[l] = 0;
    return out;
}

char *MSG_ReadString(msg_t *msg) {
    static char string[MAX_STRING_CHARS];
    return MSG_ReadStringInto(msg, string, sizeof(string), qfalse);
}

char *MSG_ReadBigString(msg_t *msg) {
    static char string[BIG_INFO_STRING];
    return MSG_ReadStringInto(msg, string, sizeof(string), qfalse);
}

char *MSG_ReadStringLine(msg_t *msg) {
    static char string[MAX_STRING_CHARS];
    return MSG_ReadStringInto(msg, string, sizeof(string), qtrue);
}

// Plain bytes read as themselves; past the data every byte is 255.
static qboolean MSG_CopyRunOut(msg_t *msg, byte *out, int len) {
    if (!msg->oob || msg->raw || len <= 0) return qfalse;
    int n = 0;
    if (msg->readCount <= msg->curSize) {
        int room = MSG_ReadLimit(msg) - msg->readCount;
        n = len < room ? len : room > 0 ? room : 0;
        memcpy(out, msg->data + msg->readCount, n);
        msg->readCount += n;
        msg->bit += 8 * n;
        if (n < len) msg->readCount = msg->curSize + 1;
    }
    memset(out + n, 255, len - n);
    return qtrue;
}

void MSG_ReadData(msg_t *msg, void *data, int len) {
    MSG_AlignRead(msg);
    byte *out = (byte *)data;
    if (MSG_CopyRunOut(msg, out, len)) return;
    msgRun_t run;
    MSG_RunBegin(&run, msg);
    int i = 0;
    if (run.lastLoad != MSG_RUN_OFF && (run.bit >> 3) <= run.lastLoad) {
        // Groups of MSG_RUN_STEPS lookups while as many bytes are wanted and
        // the group's refill loads 8 bytes inside the data: its codes then
        // end 16 bits or more before the data does. The window holds the
        // bits from the cursor on from its bit 2 up, so that it masks to a
        // byte offset into the table (an unscaled index loads a cycle
        // sooner). next * 8 - avail is the cursor: next is the byte after
        // the whole bytes counted in the window, avail their bits left. The
        // window may hold more of the next bits than avail counts, and every
        // group's first step fills it to 62 between its lookup and its
        // shift, so the refill waits for nothing on the chain of lookups: a
        // group takes at most 48 bits, and 14 are left for the next group's
        // first lookup.
        const byte *base = run.data;
        const byte *table = (const byte *)msgHuffRuns;
        const uint64_t mask = ((1u << MSG_RUN_BITS) - 1) << 2;
        int bit = run.bit;
        uint64_t acc = MSG_Load64(base + (bit >> 3)) >> (bit & 7) << 2;
        int next = (bit >> 3) + 7;  // counts whole bytes, fewer than the window holds
        // The steps take whole entries off avail: its low 6 bits stay the
        // count, without masking each length out.
        uint32_t avail = 56 - (bit & 7);
        byte *o = out;
        const ptrdiff_t lastStart = (ptrdiff_t)len - MSG_RUN_GROUP_OUT;  // the last byte a group may start storing at
        while (o - out <= lastStart && next <= run.lastLoad) {
            for (int s = 0; s < MSG_RUN_STEPS; s++) {
                uint32_t entry;
                memcpy(&entry, table + (acc & mask), sizeof(entry));
                if (s == 0) {  // the bytes from next on, above the counted bits (those above them are the same bits)
                    uint32_t counted = avail & 63;
                    acc |= MSG_Load64(base + next) << (counted + 2);
                    uint32_t bytes = (62 - counted) >> 3;
                    next += (int)bytes;
                    avail = counted + (bytes << 3);
                }
                uint32_t symbols = entry >> 6;
                memcpy(o, &symbols, 4);  // bytes past the count are written again next
                o += entry >> 30;
                acc >>= entry & 63;
                avail -= entry;
            }
        }
        i = (int)(o - out);
        run.acc = acc >> 2;
        run.avail = (int)(avail & 63);
        run.bit = next * 8 - run.avail;
    }
    for (; i < len; i++) out[i] = (byte)MSG_RunReadByte(&run, msg);
    MSG_RunEnd(&run, msg);
}

int MSG_HashKey(const char *string, int maxlen) {
    int32_t hash = 0;
    for (int i = 0; i < maxlen && string[i] != 0; i++) {
        int c = (unsigned char)string[i];
        if (c >= 128 || c == '%') c = '.';
        hash = (int32_t)((uint32_t)hash + (uint32_t)c * (uint32_t)(119 + i));
    }
    return hash ^ (hash >> 10) ^ (hash >> 20);
}

void MSG_ReportChangeVectors_f(void) {
    for (int i = 0; i < 256; i++) {
        if (pcount[i]) Com_Printf("%d used %d\n", i, pcount[i]);
    }
}

// ===========================================================================
// single-value deltas
// ===========================================================================

// Low-bit masks by width: entry w - 1 for width w.
// clang-format off
static const uint32_t kbitmask[33] = {
    0x00000001, 0x00000003, 0x00000007, 0x0000000F, 0x0000001F, 0x0000003F, 0x0000007F, 0x000000FF,
    0x000001FF, 0x000003FF, 0x000007FF, 0x00000FFF, 0x00001FFF, 0x00003FFF, 0x00007FFF, 0x0000FFFF,
    0x0001FFFF, 0x0003FFFF, 0x0007FFFF, 0x000FFFFF, 0x001FFFFF, 0x003FFFFF, 0x007FFFFF, 0x00FFFFFF,
    0x01FFFFFF, 0x03FFFFFF, 0x07FFFFFF, 0x0FFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF,
};
// clang-format on

void MSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits) {
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, newV, bits);
}

int MSG_ReadDelta(msg_t *msg, int oldV, int bits) {
    if (MSG_ReadBits(msg, 1)) return MSG_ReadBits(msg, bits);
    return oldV;
}

void MSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV) {
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, MSG_FloatBits(newV), 32);
}

float MSG_ReadDeltaFloat(msg_t *msg, float oldV) {
    if (MSG_ReadBits(msg, 1)) return MSG_BitsFloat(MSG_ReadBits(msg, 32));
    return oldV;
}

void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits) {
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, newV ^ key, bits);  // cut to the width by the writer
}

int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits) {
    if (MSG_ReadBits(msg, 1)) return MSG_ReadBits(msg, bits) ^ (int)((uint32_t)key & kbitmask[bits - 1]);
    return oldV;
}

void MSG_WriteDeltaKeyFloat(msg_t *msg, int key, float oldV, float newV) {
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, MSG_FloatBits(newV) ^ key, 32);
}

float MSG_ReadDeltaKeyFloat(msg_t *msg, int key, float oldV) {
    if (MSG_ReadBits(msg, 1)) return MSG_BitsFloat(MSG_ReadBits(msg, 32) ^ key);
    return oldV;
}

// ===========================================================================
// record coders held in registers
// ===========================================================================

// A delta record (user command, entity, player state) is coded through one
// of two cursors with the same calls. msgValueWriter_t and msgValueReader_t
// go value by value through MSG_WriteBits and MSG_ReadBits, with every limit
// rule. msgFastWriter_t keeps the cursor and the pending bits in locals for
// the whole record and stores them once it is done; msgFastReader_t decodes
// from a 64-bit window and falls back to the value-by-value path where the
// window would pass the data. The fast writer is only chosen where the
// record cannot reach the end of the storage, so no limit can be met, and
// both produce every bit and every stored byte the value-by-value path does.

#define MSG_INLINE __attribute__((always_inline)) inline

struct msgValueWriter_t {
    msg_t *msg;
    qboolean legacy;
    void Bits(uint32_t v, int n) { MSG_WriteBits(msg, (int)v, n); }
    void Finish() {}
};

struct msgFastWriter_t {
    msg_t *msg;
    qboolean legacy;
    qboolean huffman;
    byte *out;     // the byte the pending bits start in
    uint64_t acc;  // pending bits, first in bit 0
    int count;     // bits in acc, below 32 between calls
    int start;     // bit cursor at the start

    void Begin(msg_t *m) {
        msg = m;
        legacy = m->raw;
        huffman = (qboolean)!m->oob;
        start = m->bit;
        out = m->data + (m->bit >> 3);
        count = m->bit & 7;
        // a begun byte: Huffman codes OR into it, raw bits clear above the cursor
        acc = huffman ? (count ? out[0] : 0) : out[0] & ((1u << count) - 1);
    }
    MSG_INLINE void Put(uint64_t bits, int k) {  // k <= 32, bits above k clear
        acc |= bits << count;
        count += k;
        if (count >= 32) {
            MSG_Store32(out, (uint32_t)acc);
            out += 4;
            acc >>= 32;
            count -= 32;
        }
    }
    MSG_INLINE void Code(uint32_t b) {
        uint32_t entry = msgHuffTables.encode[b & 0xff];
        Put(entry & 0xffff, (int)(entry >> HUFF_LENGTH_SHIFT));
    }
    MSG_INLINE void Bits(uint32_t v, int n) {  // n 1..32; the sign only matters to readers
        if (n < 0) n = -n;
        if (n < 32) v &= (1u << n) - 1;
        if (!huffman) {
            Put(v, n);
            return;
        }
        int odd = n & 7;
        if (odd) {
            Put(v & ((1u << odd) - 1), odd);
            v >>= odd;
        }
        for (int i = n >> 3; i > 0; i--, v >>= 8) Code(v);
    }
    void Finish() {
        int end = (int)(out - msg->data) * 8 + count;
        for (int i = 0; i < count; i += 8) out[i >> 3] = (byte)(acc >> i);
        msg->bit = end;
        if (huffman) {
            msg->curSize = (end >> 3) + 1;
            Huff_setBloc(end);
        } else {
            msg->curSize = (end + 7) >> 3;
        }
    }
};

// Whether a record of at most maxBits raw bits may go through the fast
// writer: tables built, a bit mode, and room for the longest coding (a raw
// byte becomes at most HUFF_DECODE_BITS) and the final stores.
static inline qboolean MSG_FastWriteRoom(const msg_t *msg, int maxBits) {
    if (msg->overflowed) return qfalse;
    if (!msg->oob) return (qboolean)(msgHuffTables.active && msg->bit >= 0 && (msg->bit >> 3) + maxBits * HUFF_DECODE_BITS / 64 + 8 < msg->maxSize);
    return (qboolean)(msg->raw && msg->bit >= 0 && (msg->bit >> 3) + maxBits / 8 + 8 < msg->maxSize);
}

struct msgValueReader_t {
    msg_t *msg;
    qboolean legacy;
    int Bits(int n) { return MSG_ReadBits(msg, n); }
    int Byte() { return MSG_ReadByte(msg); }
    int Short() { return MSG_ReadShort(msg); }
    int Long() { return MSG_ReadLong(msg); }
    qboolean Past() { return (qboolean)(msg->readCount > msg->curSize); }
    void Finish() {}
};

struct msgFastReader_t {
    msg_t *msg;
    qboolean legacy;
    qboolean huffman;
    qboolean fast;  // the window is in use; off for good once it would pass the data
    qboolean moved;
    const byte *data;
    int bit;
    int lastLoad;   // the last byte a window may start at
    uint64_t acc;   // the bits from the cursor on
    int avail;      // valid bits in acc

    void Begin(msg_t *m) {
        msg = m;
        legacy = m->raw;
        huffman = (qboolean)!m->oob;
        fast = (qboolean)((huffman ? msgHuffTables.active : m->raw) && m->readCount <= m->curSize && m->bit >= 0);
        moved = qfalse;
        data = m->data;
        bit = m->bit;
        lastLoad = MSG_ReadLimit(m) - 8;
        avail = 0;
        acc = 0;
    }
    // Hands the cursor back to the message and reads value by value from here.
    void Sync() {
        if (moved) {
            msg->bit = bit;
            if (huffman) {
                msg->readCount = (bit >> 3) + 1;
                Huff_setBloc(bit);
            } else {
                msg->readCount = (bit + 7) >> 3;
            }
        }
        moved = qfalse;
        fast = qfalse;
    }
    MSG_INLINE qboolean Window(int need) {
        if (avail >= need) return qtrue;
        if ((bit >> 3) > lastLoad) return qfalse;
        acc = MSG_Load64(data + (bit >> 3)) >> (bit & 7);
        avail = 64 - (bit & 7);
        return qtrue;
    }
    // Past the window's reach: value by value from here on.
    __attribute__((noinline)) int Slow(int bits) {
        Sync();
        return MSG_ReadBits(msg, bits);
    }
    MSG_INLINE void Skip(int k) {
        acc >>= k;
        avail -= k;
        bit += k;
    }
    MSG_INLINE uint32_t Code() {
        uint32_t entry = msgHuffTables.decode[acc & (HUFF_DECODE_SIZE - 1)];
        Skip((int)(entry >> HUFF_DECODE_SHIFT));
        return entry & HUFF_SYMBOL_MASK;
    }
    MSG_INLINE int Bits(int bits) {  // bits -31..32, not 0
        int n = bits < 0 ? -bits : bits;
        // the bits this value may take: the window is refilled only when short of them
        int need = huffman ? (n & 7) + (n >> 3) * HUFF_DECODE_BITS : n;
        if (__builtin_expect(!fast || !Window(need), 0)) return Slow(bits);
        moved = qtrue;
        uint32_t value;
        if (!huffman) {
            value = n == 32 ? (uint32_t)acc : (uint32_t)acc & ((1u << n) - 1);
            Skip(n);
        } else {
            int odd = n & 7;
            value = (uint32_t)acc & ((1u << odd) - 1);
            Skip(odd);
            for (int j = 0; j < n >> 3; j++) value |= Code() << (odd + 8 * j);  // a NYT 256 spills into the next byte
        }
        return MSG_SignExtend(value, bits);
    }
    // While the window is in use no read passes the data.
    qboolean Past() { return fast ? qfalse : (qboolean)(msg->readCount > msg->curSize); }
    int Byte() {
        int c = (byte)Bits(8);
        return Past() ? -1 : c;
    }
    int Short() {
        int c = (int16_t)Bits(16);
        return Past() ? -1 : c;
    }
    int Long() {
        int c = Bits(32);
        return Past() ? -1 : c;
    }
    void Finish() { Sync(); }
};

// Codes one record through the fast writer where it cannot reach the end of
// the storage, value by value elsewhere; write is called with the writer.
template <class F>
static inline void MSG_WriteRecord(msg_t *msg, int maxBits, F &&write) {
    if (MSG_FastWriteRoom(msg, maxBits)) {
        msgFastWriter_t w;
        w.Begin(msg);
        write(w);
    } else {
        msgValueWriter_t w{msg, msg->raw};
        write(w);
    }
}

// Reads one record through the window, or value by value while traces print
// the message's own cursor.
template <class F>
static inline void MSG_ReadRecord(msg_t *msg, qboolean print, F &&read) {
    if (print) {
        msgValueReader_t r{msg, msg->raw};
        read(r);
    } else {
        msgFastReader_t r;
        r.Begin(msg);
        read(r);
    }
}

// ===========================================================================
// user commands
// ===========================================================================

static inline int MSG_AddWrap(int a, int b) { return (int)((uint32_t)a + (uint32_t)b); }

// -128 never arrives as a movement value: it becomes -127.
static inline signed char MSG_ClampMove(int v) {
    signed char c = (signed char)v;
    return c == -128 ? -127 : c;
}

template <class W>
static inline void MSG_WriteUsercmdTime(W &w, const usercmd_t *from, const usercmd_t *to) {
    int d = (int)((uint32_t)to->serverTime - (uint32_t)from->serverTime);
    if (d < 256) {  // negative differences too: the reader adds them back as 0..255
        w.Bits(1, 1);
        w.Bits((uint32_t)d, 8);
    } else {
        w.Bits(0, 1);
        w.Bits((uint32_t)to->serverTime, 32);
    }
}

template <class R>
static inline void MSG_ReadUsercmdTime(R &r, const usercmd_t *from, usercmd_t *to) {
    if (r.Bits(1))
        to->serverTime = MSG_AddWrap(from->serverTime, r.Bits(8));
    else
        to->serverTime = r.Bits(32);
}

template <class W>
static inline void MSG_WriteDeltaValue(W &w, int oldV, int newV, int bits) {
    if (oldV == newV) {
        w.Bits(0, 1);
        return;
    }
    w.Bits(1, 1);
    w.Bits((uint32_t)newV, bits);
}

template <class R>
static inline int MSG_ReadDeltaValue(R &r, int oldV, int bits) {
    if (r.Bits(1)) return r.Bits(bits);
    return oldV;
}

template <class W>
static void MSG_WriteUsercmdRecord(W &w, const usercmd_t *from, const usercmd_t *to) {
    MSG_WriteUsercmdTime(w, from, to);
    MSG_WriteDeltaValue(w, from->angles[0], to->angles[0], 16);
    MSG_WriteDeltaValue(w, from->angles[1], to->angles[1], 16);
    MSG_WriteDeltaValue(w, from->angles[2], to->angles[2], 16);
    MSG_WriteDeltaValue(w, from->forwardmove, to->forwardmove, 8);
    MSG_WriteDeltaValue(w, from->rightmove, to->rightmove, 8);
    MSG_WriteDeltaValue(w, from->upmove, to->upmove, 8);
    MSG_WriteDeltaValue(w, from->buttons, to->buttons, 8);
    MSG_WriteDeltaValue(w, from->weapon, to->weapon, 8);
    w.Finish();
}

template <class R>
static void MSG_ReadUsercmdRecord(R &r, const usercmd_t *from, usercmd_t *to) {
    MSG_ReadUsercmdTime(r, from, to);
    to->angles[0] = MSG_ReadDeltaValue(r, from->angles[0], 16);
    to->angles[1] = MSG_ReadDeltaValue(r, from->angles[1], 16);
    to->angles[2] = MSG_ReadDeltaValue(r, from->angles[2], 16);
    to->forwardmove = MSG_ClampMove(MSG_ReadDeltaValue(r, from->forwardmove, 8));
    to->rightmove = MSG_ClampMove(MSG_ReadDeltaValue(r, from->rightmove, 8));
    to->upmove = MSG_ClampMove(MSG_ReadDeltaValue(r, from->upmove, 8));
    to->buttons = (byte)MSG_ReadDeltaValue(r, from->buttons, 8);
    to->weapon = (byte)MSG_ReadDeltaValue(r, from->weapon, 8);
    r.Finish();
}

#define MSG_USERCMD_MAX_BITS (1 + 32 + 9 * 17)

void MSG_WriteDeltaUsercmd(msg_t *msg, const usercmd_t *from, const usercmd_t *to) {
    MSG_WriteRecord(msg, MSG_USERCMD_MAX_BITS, [&](auto &w) { MSG_WriteUsercmdRecord(w, from, to); });
}

void MSG_ReadDeltaUsercmd(msg_t *msg, const usercmd_t *from, usercmd_t *to) {
    MSG_ReadRecord(msg, qfalse, [&](auto &r) { MSG_ReadUsercmdRecord(r, from, to); });
}

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to) {
    msgValueWriter_t w{msg, msg->raw};
    MSG_WriteUsercmdTime(w, from, to);
    if (from->angles[0] == to->angles[0] && from->angles[1] == to->angles[1] && from->angles[2] == to->angles[2] &&
        from->forwardmove == to->forwardmove && from->rightmove == to->rightmove && from->upmove == to->upmove &&
        from->buttons == to->buttons && from->weapon == to->weapon) {
        MSG_WriteBits(msg, 0, 1);  // nothing else changed
        return;
    }
    key ^= to->serverTime;
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteDeltaKey(msg, key, from->angles[0], to->angles[0], 16);
    MSG_WriteDeltaKey(msg, key, from->angles[1], to->angles[1], 16);
    MSG_WriteDeltaKey(msg, key, from->angles[2], to->angles[2], 16);
    MSG_WriteDeltaKey(msg, key, from->forwardmove, to->forwardmove, 8);
    MSG_WriteDeltaKey(msg, key, from->rightmove, to->rightmove, 8);
    MSG_WriteDeltaKey(msg, key, from->upmove, to->upmove, 8);
    MSG_WriteDeltaKey(msg, key, from->buttons, to->buttons, 8);
    MSG_WriteDeltaKey(msg, key, from->weapon, to->weapon, 8);
}

void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to) {
    msgValueReader_t r{msg, msg->raw};
    MSG_ReadUsercmdTime(r, from, to);
    if (MSG_ReadBits(msg, 1)) {
        key ^= to->serverTime;
        to->angles[0] = MSG_ReadDeltaKey(msg, key, from->angles[0], 16);
        to->angles[1] = MSG_ReadDeltaKey(msg, key, from->angles[1], 16);
        to->angles[2] = MSG_ReadDeltaKey(msg, key, from->angles[2], 16);
        to->forwardmove = MSG_ClampMove(MSG_ReadDeltaKey(msg, key, from->forwardmove, 8));
        to->rightmove = MSG_ClampMove(MSG_ReadDeltaKey(msg, key, from->rightmove, 8));
        to->upmove = MSG_ClampMove(MSG_ReadDeltaKey(msg, key, from->upmove, 8));
        to->buttons = (byte)MSG_ReadDeltaKey(msg, key, from->buttons, 8);
        to->weapon = (byte)MSG_ReadDeltaKey(msg, key, from->weapon, 8);
    } else {
        for (int i = 0; i < 3; i++) to->angles[i] = from->angles[i];
        to->forwardmove = MSG_ClampMove(from->forwardmove);
        to->rightmove = MSG_ClampMove(from->rightmove);
        to->upmove = MSG_ClampMove(from->upmove);
        to->buttons = from->buttons;
        to->weapon = from->weapon;
    }
}

// ===========================================================================
// field tables (changing an entry breaks the protocol)
// ===========================================================================

#define NETF(x, bits) \
    { #x, (int)offsetof(entityState_t, x), bits }

// clang-format off
const msgField_t entityStateFields[MSG_ENTITY_FIELDS] = {
    NETF(eType, 8),            NETF(eFlags, 24),          NETF(pos.trType, 8),       NETF(pos.trTime, 32),
    NETF(pos.trDuration, 32),  NETF(pos.trBase[0], 0),    NETF(pos.trBase[1], 0),    NETF(pos.trBase[2], 0),
    NETF(pos.trDelta[0], 0),   NETF(pos.trDelta[1], 0),   NETF(pos.trDelta[2], 0),   NETF(apos.trType, 8),
    NETF(apos.trTime, 32),     NETF(apos.trDuration, 32), NETF(apos.trBase[0], 0),   NETF(apos.trBase[1], 0),
    NETF(apos.trBase[2], 0),   NETF(apos.trDelta[0], 0),  NETF(apos.trDelta[1], 0),  NETF(apos.trDelta[2], 0),
    NETF(time, 32),            NETF(time2, 32),           NETF(origin[0], 0),        NETF(origin[1], 0),
    NETF(origin[2], 0),        NETF(origin2[0], 0),       NETF(origin2[1], 0),       NETF(origin2[2], 0),
    NETF(angles[0], 0),        NETF(angles[1], 0),        NETF(angles[2], 0),        NETF(angles2[0], 0),
    NETF(angles2[1], 0),       NETF(angles2[2], 0),       NETF(otherEntityNum, 10),  NETF(otherEntityNum2, 10),
    NETF(groundEntityNum, 10), NETF(loopSound, 16),       NETF(constantLight, 32),   NETF(modelindex, 8),
    NETF(modelindex2, 8),      NETF(frame, 16),           NETF(clientNum, 8),        NETF(solid, 24),
    NETF(event, 10),           NETF(eventParm, 8),        NETF(powerups, 16),        NETF(weapon, 8),
    NETF(legsAnim, 8),         NETF(torsoAnim, 8),
};
// clang-format on

#undef NETF
#define PSF(x, bits) \
    { #x, (int)offsetof(playerState_t, x), bits }

// clang-format off
const msgField_t playerStateFields[MSG_PLAYER_FIELDS] = {
    PSF(commandTime, 32),      PSF(pm_type, 8),           PSF(bobCycle, 8),          PSF(pm_flags, 16),
    PSF(pm_time, -16),         PSF(origin[0], 0),         PSF(origin[1], 0),         PSF(origin[2], 0),
    PSF(velocity[0], 0),       PSF(velocity[1], 0),       PSF(velocity[2], 0),       PSF(weaponTime, -16),
    PSF(gravity, 16),          PSF(speed, 16),            PSF(delta_angles[0], 16),  PSF(delta_angles[1], 16),
    PSF(delta_angles[2], 16),  PSF(groundEntityNum, 10),  PSF(legsTimer, 8),         PSF(torsoTimer, 12),
    PSF(legsAnim, 8),          PSF(torsoAnim, 8),         PSF(movementDir, 4),       PSF(eFlags, 16),
    PSF(eventSequence, 16),    PSF(events[0], 8),         PSF(events[1], 8),         PSF(events[2], 8),
    PSF(events[3], 8),         PSF(eventParms[0], 8),     PSF(eventParms[1], 8),     PSF(eventParms[2], 8),
    PSF(eventParms[3], 8),     PSF(externalEvent, 10),    PSF(externalEventParm, 8), PSF(clientNum, 8),
    PSF(weapon, 5),            PSF(weaponstate, 4),       PSF(viewangles[0], 0),     PSF(viewangles[1], 0),
    PSF(viewangles[2], 0),     PSF(viewheight, -8),       PSF(damageEvent, 8),       PSF(damageYaw, 8),
    PSF(damagePitch, 8),       PSF(damageCount, 8),       PSF(damageShieldCount, 8), PSF(introTime, 32),
};
// clang-format on

#undef PSF

// Legacy change vectors: the entity fields most often changed together.
static constexpr uint64_t MSG_FieldMask(std::initializer_list<int> fields) {
    uint64_t m = 0;
    for (int f : fields) m |= 1ull << f;
    return m;
}
#define PV(...) \
    { (uint32_t) MSG_FieldMask({__VA_ARGS__}), (uint32_t)(MSG_FieldMask({__VA_ARGS__}) >> 32) }

// clang-format off
const uint32_t pVectors[MSG_CHANGE_VECTORS][2] = {
    PV(5, 6, 15),                            // 0
    PV(5, 6, 14, 15),                        // 1
    PV(5, 6),                                // 2
    PV(6, 15),                               // 3
    PV(5, 15),                               // 4
    PV(1),                                   // 5
    PV(5, 14, 15),                           // 6
    PV(6, 14, 15),                           // 7
    PV(5, 6, 14),                            // 8
    PV(5),                                   // 9
    PV(6),                                   // 10
    PV(5, 6, 15, 44),                        // 11
    PV(5, 6, 15, 32),                        // 12
    PV(44),                                  // 13
    PV(14, 15),                              // 14
    PV(5, 6, 7, 14, 15),                     // 15
    PV(5, 6, 14, 15, 32),                    // 16
    PV(5, 6, 14, 15, 44),                    // 17
    PV(15),                                  // 18
    PV(5, 6, 14, 15, 32, 48),                // 19
    PV(5, 6, 14, 15, 44, 49),                // 20
    PV(5, 6, 15, 32, 48),                    // 21
    PV(5, 6, 44),                            // 22
    PV(0, 5, 6, 7, 22, 23, 24, 36, 39),      // 23
    PV(0, 2, 3, 5, 6, 7, 8, 9, 10, 44, 45),  // 24
    PV(5, 6, 14, 15, 49),                    // 25
    PV(1, 5, 6, 14, 15, 49),                 // 26
    PV(1, 44),                               // 27
    PV(5, 6, 7, 15),                         // 28
    PV(5, 6, 7),                             // 29
    PV(5, 6, 15, 49),                        // 30
    {0, 0},                                  // 31: a raw mask follows
};
// clang-format on

#undef PV
static_assert(MSG_FieldMask({5, 6, 15}) == 0x8060 && MSG_FieldMask({48}) == 0x1000000000000ull, "mask bit order");

#define MSG_RAW_VECTOR 31

static inline uint64_t MSG_VectorMask(int index) { return pVectors[index][0] | ((uint64_t)pVectors[index][1] << 32); }

// The player state's arrays, in wire order.
struct msgArray_t {
    const char *label;  // trace label
    int offset;         // of element 0 in playerState_t
    int bits;           // per element on the wire
};

static const msgArray_t playerStateArrays[4] = {
    {"PS_STATS", (int)offsetof(playerState_t, stats), 16},
    {"PS_PERSISTANT", (int)offsetof(playerState_t, persistant), 16},
    {"PS_AMMO", (int)offsetof(playerState_t, ammo), 16},
    {"PS_POWERUPS", (int)offsetof(playerState_t, powerups), 32},
};
static_assert(MAX_STATS == 16 && MAX_PERSISTANT == 16 && MAX_WEAPONS == 16 && MAX_POWERUPS == 16, "array change masks are 16 bits");

// ===========================================================================
// the field walker, shared by entity and player states in both dialects
// ===========================================================================

// How one table travels in one dialect.
struct msgFieldCoding_t {
    qboolean flagged;       // a changed bit precedes every field up to the count
    qboolean zeroShortcut;  // a changed value of zero goes as one 0 bit
};

static const msgFieldCoding_t msgEntityCoding = {qtrue, qtrue};
static const msgFieldCoding_t msgEntityLegacyCoding = {qfalse, qfalse};  // fields by change mask
static const msgFieldCoding_t msgPlayerCoding = {qtrue, qfalse};         // both dialects

static inline uint32_t MSG_FieldWord(const void *base, const msgField_t *field) {
    uint32_t v;
    memcpy(&v, (const byte *)base + field->offset, sizeof(v));
    return v;
}

static inline void MSG_SetFieldWord(void *base, const msgField_t *field, uint32_t v) {
    memcpy((byte *)base + field->offset, &v, sizeof(v));
}

// Fields that differ as 32-bit patterns (so 0.0 and -0.0 differ).
static inline uint64_t MSG_ChangedFields(const msgField_t *fields, int count, const void *from, const void *to) {
    uint64_t changed = 0;
    for (int i = 0; i < count; i++) {
        if (MSG_FieldWord(from, &fields[i]) != MSG_FieldWord(to, &fields[i])) changed |= 1ull << i;
    }
    return changed;
}

// Whole values -4096..4095 go as 13-bit integers. The range is tested in
// float before converting: NaN and huge values would be undefined as int.
template <class W>
static inline void MSG_WriteFloatValue(W &w, uint32_t word) {
    float f = MSG_BitsFloat((int)word);
    if (f > -(float)(FLOAT_INT_BIAS + 1) && f < (float)FLOAT_INT_BIAS) {
        int trunc = (int)f;
        if ((float)trunc == f) {
            w.Bits(0, 1);
            w.Bits((uint32_t)(trunc + FLOAT_INT_BIAS), FLOAT_INT_BITS);
            return;
        }
    }
    w.Bits(1, 1);
    w.Bits(word, 32);
}

// Writes fields 0 .. count-1 of the table; changed has a bit per field.
template <class W>
static inline void MSG_WriteFields(W &w, const msgFieldCoding_t *coding, const msgField_t *fields, int count, const void *to, uint64_t changed) {
    for (int i = 0; i < count; i++) {
        qboolean differs = (changed >> i) & 1;
        if (coding->flagged) w.Bits(differs, 1);
        if (!differs) continue;

        const msgField_t *field = &fields[i];
        uint32_t word = MSG_FieldWord(to, field);
        if (field->bits == 0) {
            if (coding->zeroShortcut) {
                float f = MSG_BitsFloat((int)word);
                if (f == 0.0f || f != f) {  // -0.0 and NaN count as zero: peers rely on it
                    w.Bits(0, 1);
                    continue;
                }
                w.Bits(1, 1);
            }
            MSG_WriteFloatValue(w, word);
        } else {
            if (coding->zeroShortcut) {
                if (word == 0) {
                    w.Bits(0, 1);
                    continue;
                }
                w.Bits(1, 1);
            }
            w.Bits(word, field->bits);
        }
    }
}

// One field the message carries, read into to.
template <class R>
static MSG_INLINE void MSG_ReadField(R &r, const msgFieldCoding_t *coding, const msgField_t *field, void *to, qboolean print) {
    if (coding->zeroShortcut && r.Bits(1) == 0) {
        MSG_SetFieldWord(to, field, 0);  // 0 and 0.0 share the pattern
        return;
    }
    if (field->bits == 0) {
        if (r.Bits(1) == 0) {
            int trunc = r.Bits(FLOAT_INT_BITS) - FLOAT_INT_BIAS;
            float f = (float)trunc;
            MSG_SetFieldWord(to, field, (uint32_t)MSG_FloatBits(f));
            if (print) Com_Printf("%s:%i ", field->name, trunc);
        } else {
            uint32_t word = (uint32_t)r.Bits(32);
            MSG_SetFieldWord(to, field, word);
            if (print) Com_Printf("%s:%f ", field->name, MSG_BitsFloat((int)word));
        }
    } else {
        int v = r.Bits(field->bits);
        MSG_SetFieldWord(to, field, (uint32_t)v);
        if (print) Com_Printf("%s:%i ", field->name, v);
    }
}

// Reads the fields of a table into to: those below count that the message
// carries (a changed bit, or the change mask when not flagged), the others
// copied from from. With copied, to already holds from's fields and only the
// carried ones are visited.
template <class R>
static inline void MSG_ReadFields(R &r, const msgFieldCoding_t *coding, const msgField_t *fields, int total, int count, uint64_t mask,
                                  const void *from, void *to, qboolean print, qboolean copied = qfalse) {
    if (copied) {
        if (coding->flagged) {
            for (int i = 0; i < count; i++) {
                if (r.Bits(1)) MSG_ReadField(r, coding, &fields[i], to, print);
            }
        } else {
            if (count < 64) mask &= (1ull << count) - 1;
            for (; mask; mask &= mask - 1) MSG_ReadField(r, coding, &fields[__builtin_ctzll(mask)], to, print);
        }
        return;
    }
    for (int i = 0; i < total; i++) {
        const msgField_t *field = &fields[i];
        qboolean carried;
        if (i >= count)
            carried = qfalse;
        else if (coding->flagged)
            carried = r.Bits(1);
        else
            carried = (mask >> i) & 1;
        if (!carried) {
            MSG_SetFieldWord(to, field, MSG_FieldWord(from, field));
            continue;
        }
        MSG_ReadField(r, coding, field, to, print);
    }
}

// Read position in bits for the trace's cost figure.
static inline int MSG_TracePosition(const msg_t *msg) { return msg->bit ? msg->readCount * 8 + msg->bit - 18 : msg->readCount * 8 - 10; }

// ===========================================================================
// entity states
// ===========================================================================

static const entityState_t msgNullEntity = {};
static const playerState_t msgNullPlayer = {};

static qboolean MSG_TraceEntities(void) { return cl_shownet && (cl_shownet->integer >= 2 || cl_shownet->integer == -1); }

static qboolean MSG_TracePlayers(void) { return cl_shownet && (cl_shownet->integer >= 2 || cl_shownet->integer == -2); }

// The longest entity record in raw bits: the header with a raw mask, then
// every field changed as a 32-bit float with its flags.
#define MSG_ENTITY_MAX_BITS (GENTITYNUM_BITS + 2 + 8 + 50 + MSG_ENTITY_FIELDS * 35)

template <class W>
static void MSG_WriteEntityRecord(W &w, const entityState_t *to, uint64_t changed) {
    w.Bits((uint32_t)to->number, GENTITYNUM_BITS);
    w.Bits(0, 1);
    w.Bits(1, 1);
    if (!w.legacy) {
        int lc = 64 - __builtin_clzll(changed);  // one past the last changed field
        w.Bits((uint32_t)lc, 8);
        MSG_WriteFields(w, &msgEntityCoding, entityStateFields, lc, to, changed);
        w.Finish();
        return;
    }

    int vector = MSG_RAW_VECTOR;
    for (int i = 0; i < MSG_RAW_VECTOR; i++) {
        if (MSG_VectorMask(i) == changed) {
            vector = i;
            break;
        }
    }
    w.Bits((uint32_t)vector, 5);
    if (vector == MSG_RAW_VECTOR) {
        for (int i = 0; i < 6; i++) w.Bits((uint32_t)((changed >> (8 * i)) & 0xff), 8);
        w.Bits((uint32_t)((changed >> 48) & 3), 2);
    }
    MSG_WriteFields(w, &msgEntityLegacyCoding, entityStateFields, MSG_ENTITY_FIELDS, to, changed);
    w.Finish();
}

void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, qboolean force) {
    if (!to) {
        if (from) {
            MSG_WriteBits(msg, from->number, GENTITYNUM_BITS);
            MSG_WriteBits(msg, 1, 1);  // removed
        }
        return;
    }
    if (to->number < 0 || to->number >= MAX_GENTITIES) Com_Error(ERRLVL_FATAL, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);
    if (!from) from = &msgNullEntity;

    uint64_t changed = MSG_ChangedFields(entityStateFields, MSG_ENTITY_FIELDS, from, to);
    if (!changed) {
        if (!force) return;
        MSG_WriteBits(msg, to->number, GENTITYNUM_BITS);
        MSG_WriteBits(msg, 0, 1);  // not removed
        MSG_WriteBits(msg, 0, 1);  // no fields
        return;
    }
    MSG_WriteRecord(msg, MSG_ENTITY_MAX_BITS, [&](auto &w) { MSG_WriteEntityRecord(w, to, changed); });
}

// The entry after its number; the removed and unchanged cases are done.
template <class R>
static void MSG_ReadEntityFields(R &r, msg_t *msg, const entityState_t *from, entityState_t *to, int number, qboolean print, int startBit) {
    int count;
    uint64_t mask = 0;
    if (!r.legacy) {
        count = r.Bits(8);
        if (count > MSG_ENTITY_FIELDS || r.Past()) {
            r.Finish();
            Com_Error(ERRLVL_DROP, "invalid entityState field count");
        }
    } else {
        count = MSG_ENTITY_FIELDS;
        int vector = r.Bits(5);
        if (vector == MSG_RAW_VECTOR) {
            for (int i = 0; i < 6; i++) mask |= (uint64_t)(byte)r.Byte() << (8 * i);  // past the end: 255
            mask |= (uint64_t)r.Bits(2) << 48;
        } else {
            mask = MSG_VectorMask(vector);
        }
    }

    if (print) Com_Printf("%3i: #%-3i ", msg->readCount, number);
    // the table and the number are the whole record: from's copy is every
    // field the message does not carry
    static_assert(sizeof(entityState_t) == 4 * (MSG_ENTITY_FIELDS + 1), "every member of entityState_t but the number is in the field table");
    if (to != from) *to = *from;
    to->number = number;
    MSG_ReadFields(r, r.legacy ? &msgEntityLegacyCoding : &msgEntityCoding, entityStateFields, MSG_ENTITY_FIELDS, count, mask, from, to, print, qtrue);
    r.Finish();
    if (print) Com_Printf(" (%i bits)\n", MSG_TracePosition(msg) - startBit);
}

template <class R>
static void MSG_ReadEntityRecord(R &r, msg_t *msg, const entityState_t *from, entityState_t *to, int number, qboolean print) {
    int startBit = MSG_TracePosition(msg);
    if (r.Bits(1) == 1) {  // removed
        r.Finish();
        memset(to, 0, sizeof(*to));
        to->number = ENTITYNUM_NONE;
        if (print) Com_Printf("%3i: #%-3i remove\n", msg->readCount, number);
        return;
    }
    if (r.Bits(1) == 0) {  // no fields: a copy of from
        r.Finish();
        if (to != from) *to = *from;
        to->number = number;
        return;
    }
    MSG_ReadEntityFields(r, msg, from, to, number, print, startBit);
}

void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number) {
    if (number < 0 || number >= MAX_GENTITIES) Com_Error(ERRLVL_DROP, "Bad delta entity number: %i", number);
    if (!from) from = &msgNullEntity;

    qboolean print = MSG_TraceEntities();
    MSG_ReadRecord(msg, print, [&](auto &r) { MSG_ReadEntityRecord(r, msg, from, to, number, print); });
}

// ===========================================================================
// player states
// ===========================================================================

static inline int MSG_ArrayElement(const void *ps, const msgArray_t *array, int i) {
    int v;
    memcpy(&v, (const byte *)ps + array->offset + 4 * i, sizeof(v));
    return v;
}

// The longest player-state record in raw bits.
#define MSG_PLAYER_MAX_BITS (8 + MSG_PLAYER_FIELDS * 34 + 1 + 4 * 17 + 16 * (16 + 16 + 16 + 32))

template <class W>
static void MSG_WritePlayerRecord(W &w, const playerState_t *from, const playerState_t *to) {
    uint64_t changed = MSG_ChangedFields(playerStateFields, MSG_PLAYER_FIELDS, from, to);
    int count = MSG_PLAYER_FIELDS;
    if (!w.legacy) {
        count = changed ? 64 - __builtin_clzll(changed) : 0;
        w.Bits((uint32_t)count, 8);
    }
    MSG_WriteFields(w, &msgPlayerCoding, playerStateFields, count, to, changed);

    int masks[4];
    int any = 0;
    for (int a = 0; a < 4; a++) {
        masks[a] = 0;
        for (int i = 0; i < 16; i++) {
            if (MSG_ArrayElement(from, &playerStateArrays[a], i) != MSG_ArrayElement(to, &playerStateArrays[a], i)) masks[a] |= 1 << i;
        }
        any |= masks[a];
    }
    if (!w.legacy) {
        if (!any) {
            w.Bits(0, 1);
            w.Finish();
            return;
        }
        w.Bits(1, 1);
    }
    for (int a = 0; a < 4; a++) {
        if (!masks[a]) {
            w.Bits(0, 1);
            continue;
        }
        w.Bits(1, 1);
        w.Bits((uint32_t)masks[a], 16);
        for (int i = 0; i < 16; i++) {
            if (masks[a] & (1 << i)) w.Bits((uint32_t)MSG_ArrayElement(to, &playerStateArrays[a], i), playerStateArrays[a].bits);
        }
    }
    w.Finish();
}

void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState_t *from, const playerState_t *to) {
    if (!from) from = &msgNullPlayer;
    MSG_WriteRecord(msg, MSG_PLAYER_MAX_BITS, [&](auto &w) { MSG_WritePlayerRecord(w, from, to); });
}

template <class R>
static void MSG_ReadPlayerRecord(R &r, msg_t *msg, const playerState_t *from, playerState_t *to, qboolean print) {
    int startBit = MSG_TracePosition(msg);
    if (print) Com_Printf("%3i: playerstate ", msg->readCount);

    int count = MSG_PLAYER_FIELDS;
    if (!r.legacy) {
        count = r.Bits(8);
        if (count > MSG_PLAYER_FIELDS || r.Past()) {
            r.Finish();
            Com_Error(ERRLVL_DROP, "invalid playerState field count");
        }
    }
    MSG_ReadFields(r, &msgPlayerCoding, playerStateFields, MSG_PLAYER_FIELDS, count, 0, from, to, print);

    if (r.legacy || r.Bits(1)) {
        for (int a = 0; a < 4; a++) {
            const msgArray_t *array = &playerStateArrays[a];
            if (!r.Bits(1)) continue;
            if (cl_shownet && cl_shownet->integer == 4) Com_Printf("%s ", array->label);
            int bits = r.Bits(16);
            for (int i = 0; i < 16; i++) {
                if (!(bits & (1 << i))) continue;
                // past the end of the message an element reads as -1
                int v = array->bits == 32 ? r.Long() : r.Short();
                memcpy((byte *)to + array->offset + 4 * i, &v, sizeof(v));
            }
        }
    }
    r.Finish();
    if (print) Com_Printf(" (%i bits)\n", MSG_TracePosition(msg) - startBit);
}

void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState_t *from, playerState_t *to) {
    if (!from) from = &msgNullPlayer;
    if (to != from) *to = *from;

    qboolean print = MSG_TracePlayers();
    MSG_ReadRecord(msg, print, [&](auto &r) { MSG_ReadPlayerRecord(r, msg, from, to, print); });
}
