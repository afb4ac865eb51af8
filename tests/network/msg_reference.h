// msg_reference.h -- the message coder as it was before the fast paths: one
// value at a time through msg_t, Huffman codes by walking msgHuff's trees.
// Kept only for the differential tests, which hold the engine's coder to
// these bytes; it is the wire format, not a second implementation to use.
#pragma once

#include <cstring>

#include "network/network_local.h"

namespace ref {

// Codes values into and out of a msg_t, from single bits up to whole entity, player and command
// deltas. The field, entity, player and command functions end in WriteBits or ReadBits, which
// choose one of three layouts from msg->oob and msg->raw: Huffman bits, whole aligned bytes or
// plainly packed bits. No widths or tags are stored, so a reader has to ask for the same widths in
// the same order as the writer. A write that does not fit sets overflowed, which turns later
// writes into no-ops; a read past the end leaves readCount above curSize, which callers test.
inline int ReadLimit(const msg_t *msg) { return msg->curSize < msg->maxSize ? msg->curSize : msg->maxSize; }

// A byte's code from the compressor tree, first bit at the root.
inline void HuffPut(int ch, byte *buf, int *offset, int limit) {
    // The climb goes from leaf to root, so the bits are gathered backwards and sent from the end
    // of path. A leaf that is the right child of the root's left child gathers 1, 0 and is sent as
    // 0, 1.
    int path[64], depth = 0;
    for (const huffNode_t *n = msgHuff.compressor.loc[ch]; n && n->parent; n = n->parent) path[depth++] = n->parent->right == n;
    int c = *offset;
    while (depth > 0) {
        // limit counts bits. Ending exactly on it is a fit, so limit + 1 is what tells WriteBits
        // that the code was cut off.
        if (c >= limit) {
            *offset = limit + 1;
            return;
        }
        // Bits are ORed in, so each byte is cleared when its first bit is reached; otherwise old
        // buffer contents would show through.
        if ((c & 7) == 0) buf[c >> 3] = 0;
        buf[c >> 3] |= (byte)(path[--depth] << (c & 7));
        c++;
    }
    *offset = c;
}

// Walks from the root, a set bit going right, until it meets a symbol. Running out of input gives
// 0 with the offset at limit + 1, the same signal HuffPut uses.
inline int HuffGet(const byte *buf, int *offset, int limit) {
    const huffNode_t *n = msgHuff.decompressor.tree;
    int c = *offset;
    while (n && n->symbol == HUFF_INTERNAL) {
        if (c >= limit) {
            *offset = limit + 1;
            return 0;
        }
        n = (buf[c >> 3] >> (c & 7)) & 1 ? n->right : n->left;
        c++;
    }
    if (!n) return 0;
    *offset = c;
    return n->symbol;
}

// A negative width marks a signed value and only its size counts here: -2 with width -16 is sent
// as 0xfffe. The sign is put back by SignExtend on reading.
inline void WriteBits(msg_t *msg, int value, int bits) {
    if (msg->overflowed) return;
    if (bits == 0 || bits < -31 || bits > 32) Com_Error(ERRLVL_DROP, "MSG_WriteBits: bad bits %i", bits);
    int n = bits < 0 ? -bits : bits;
    uint32_t v = (uint32_t)value;
    // Shifting a 32-bit value by 32 is undefined, so the full width skips the mask.
    if (n < 32) v &= (1u << n) - 1;
    if (!msg->oob) {
        int limit = msg->maxSize * 8;
        // The low n % 8 bits go out plain, and the whole bytes above them as Huffman codes. For 10
        // bits of 0x2a5 the bits 1, 0 are sent first, then the symbol 0xa9.
        int odd = n & 7;
        if (odd) {
            if (msg->bit + odd > limit) {
                msg->overflowed = qtrue;
                return;
            }
            for (int i = 0; i < odd; i++) {
                int c = msg->bit;
                if ((c & 7) == 0) msg->data[c >> 3] = 0;
                msg->data[c >> 3] |= (byte)((v & 1) << (c & 7));
                msg->bit++;
                v >>= 1;
            }
        }
        for (int i = 0; i < n / 8; i++) {
            HuffPut((int)(v & 0xff), msg->data, &msg->bit, limit);
            v >>= 8;
            if (msg->bit > limit) {
                msg->overflowed = qtrue;
                return;
            }
        }
        // The size counts the byte that holds the next free bit, so 16 bits used give 3 bytes. A
        // message that fills its last byte completely therefore counts as overflowed.
        if ((msg->bit >> 3) + 1 > msg->maxSize) {
            msg->overflowed = qtrue;
            return;
        }
        msg->curSize = (msg->bit >> 3) + 1;
        return;
    }
    // Aligned layout: the value lands at curSize, low byte first, and only widths of 8, 16 and 32
    // are accepted. Single-bit flags cannot be written this way.
    if (!msg->raw) {
        if (msg->curSize + n / 8 > msg->maxSize) {
            msg->overflowed = qtrue;
            return;
        }
        byte *p = msg->data + msg->curSize;
        if (n == 8 || n == 16 || n == 32) {
            for (int i = 0; i < n / 8; i++) p[i] = (byte)(v >> (8 * i));
        } else {
            Com_Error(ERRLVL_DROP, "can't write %d bits", n);
        }
        msg->curSize += n / 8;
        msg->bit += n;
        return;
    }
    if (msg->bit + n > msg->maxSize * 8) {
        msg->overflowed = qtrue;
        return;
    }
    // Each pass fills the rest of the current byte or takes what is left: 10 bits starting at bit
    // position 6 go as 2 and then 8. Bits below pos are kept and those above the new ones are
    // cleared.
    for (int left = n; left > 0;) {
        int pos = msg->bit & 7;
        int k = 8 - pos < left ? 8 - pos : left;
        byte *p = msg->data + (msg->bit >> 3);
        *p = (byte)((*p & ((1u << pos) - 1)) | ((v & ((1u << k) - 1)) << pos));
        v >>= k;
        msg->bit += k;
        left -= k;
    }
    // Rounds up to whole bytes, so 16 bits used give 2 here, against 3 in the Huffman layout.
    msg->curSize = (msg->bit + 7) >> 3;
}

// For width -8, 0xfe has its top bit set and gets ones above it, which makes -2. Positive widths
// pass unchanged, and 32 bits already carry their sign.
inline int SignExtend(uint32_t value, int bits) {
    int n = bits < 0 ? -bits : bits;
    if (bits < 0 && n < 32 && (value & (1u << (n - 1)))) value |= ~0u << n;
    return (int)value;
}

inline int ReadBits(msg_t *msg, int bits) {
    // Equality has to pass: in the Huffman layout readCount reaches curSize while the last byte
    // still holds unread bits. Once a read has failed, every later one returns 0 here.
    if (msg->readCount > msg->curSize) return 0;
    int n = bits < 0 ? -bits : bits;
    uint32_t value = 0;
    if (!msg->oob) {
        int limit = ReadLimit(msg) * 8;
        int odd = n & 7;
        if (odd) {
            if (msg->bit + odd > limit) {
                msg->readCount = msg->curSize + 1;
                return 0;
            }
            for (int i = 0; i < odd; i++) {
                value |= (uint32_t)((msg->data[msg->bit >> 3] >> (msg->bit & 7)) & 1) << i;
                msg->bit++;
            }
        }
        // Byte j belongs above the plain bits, at odd + 8 * j. In the 10-bit example 0xa9 is
        // shifted by 2 and joined with 1, giving 0x2a5 again.
        for (int j = 0; odd + 8 * j < n; j++) {
            int get = HuffGet(msg->data, &msg->bit, limit);
            value |= (uint32_t)get << (odd + 8 * j);
            if (msg->bit > limit) {
                msg->readCount = msg->curSize + 1;
                return 0;
            }
        }
        msg->readCount = (msg->bit >> 3) + 1;
        return SignExtend(value, bits);
    }
    if (!msg->raw) {
        if (msg->readCount + n / 8 > ReadLimit(msg)) {
            msg->readCount = msg->curSize + 1;
            return 0;
        }
        // A 16-bit value is sign-extended in this layout even for a positive width: bytes ff ff
        // give -1, where the other two layouts give 65535.
        const byte *p = msg->data + msg->readCount;
        if (n == 8)
            value = p[0];
        else if (n == 16)
            value = (uint32_t)(int32_t)(int16_t)(p[0] | (p[1] << 8));
        else if (n == 32)
            value = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
        else
            Com_Error(ERRLVL_DROP, "can't read %d bits", n);
        msg->readCount += n / 8;
        msg->bit += n;
        return SignExtend(value, bits);
    }
    for (int got = 0; got < n;) {
        int pos = msg->bit & 7;
        int k = 8 - pos < n - got ? 8 - pos : n - got;
        int index = msg->bit >> 3;
        // Bytes beyond the buffer read as zero bits. The loop does not stop at curSize; the
        // readCount set after it shows the overrun, so the value means nothing until that is
        // checked.
        uint32_t chunk = index < msg->maxSize ? (uint32_t)(msg->data[index] >> pos) & ((1u << k) - 1) : 0;
        value |= chunk << got;
        got += k;
        msg->bit += k;
    }
    msg->readCount = (msg->bit + 7) >> 3;
    return SignExtend(value, bits);
}

// The cast keeps real bytes in 0 to 255, so -1 can only mean the end was passed. In ReadShort and
// ReadLong -1 may also be a genuine value.
inline int ReadByte(msg_t *msg) {
    int c = (byte)ReadBits(msg, 8);
    return msg->readCount > msg->curSize ? -1 : c;
}
inline int ReadShort(msg_t *msg) {
    int c = (int16_t)ReadBits(msg, 16);
    return msg->readCount > msg->curSize ? -1 : c;
}
inline int ReadLong(msg_t *msg) {
    int c = ReadBits(msg, 32);
    return msg->readCount > msg->curSize ? -1 : c;
}

// Fields are handled as raw 32-bit words; memcpy does this without breaking the aliasing rules for
// floats.
inline uint32_t Word(const void *base, int offset) {
    uint32_t v;
    memcpy(&v, (const byte *)base + offset, 4);
    return v;
}
inline void SetWord(void *base, int offset, uint32_t v) { memcpy((byte *)base + offset, &v, 4); }
inline float AsFloat(uint32_t w) {
    float f;
    memcpy(&f, &w, 4);
    return f;
}

// Whole numbers from -4096 to 4095 take a 0 bit and 13 bits biased by 4096, so 5.0 is sent as
// 4101. Anything else, NaN included, takes a 1 bit and its full word. Negative zero counts as
// whole and comes back as plain zero.
inline void WriteFloatValue(msg_t *msg, uint32_t word) {
    float f = AsFloat(word);
    if (f > -4097.0f && f < 4096.0f) {
        int trunc = (int)f;
        if ((float)trunc == f) {
            WriteBits(msg, 0, 1);
            WriteBits(msg, trunc + 4096, 13);
            return;
        }
    }
    WriteBits(msg, 1, 1);
    WriteBits(msg, (int)word, 32);
}

// Fields 0 .. count-1; flagged: a changed bit before each; zero: the entity
// table's zero shortcut.
inline void WriteFields(msg_t *msg, bool flagged, bool zero, const msgField_t *fields, int count, const void *from, const void *to) {
    for (int i = 0; i < count; i++) {
        uint32_t w = Word(to, fields[i].offset);
        bool differs = w != Word(from, fields[i].offset);
        if (flagged) WriteBits(msg, differs, 1);
        // Without flags nothing marks a skipped field, so the reader must already have the mask of
        // changed ones.
        if (!differs) continue;
        if (fields[i].bits == 0) {
            if (zero) {
                float f = AsFloat(w);
                // f != f holds only for NaN, which is thus sent as zero.
                if (f == 0.0f || f != f) {
                    WriteBits(msg, 0, 1);
                    continue;
                }
                WriteBits(msg, 1, 1);
            }
            WriteFloatValue(msg, w);
        } else {
            if (zero) {
                if (w == 0) {
                    WriteBits(msg, 0, 1);
                    continue;
                }
                WriteBits(msg, 1, 1);
            }
            WriteBits(msg, (int)w, fields[i].bits);
        }
    }
}

// Mirrors WriteFields bit for bit. All total fields of to are set: those at or past count, or not
// marked as changed, are copied from the old state without reading a value.
inline void ReadFields(msg_t *msg, bool flagged, bool zero, const msgField_t *fields, int total, int count, uint64_t mask, const void *from,
                       void *to) {
    for (int i = 0; i < total; i++) {
        int off = fields[i].offset;
        bool carried = i < count && (flagged ? ReadBits(msg, 1) != 0 : ((mask >> i) & 1) != 0);
        if (!carried) {
            SetWord(to, off, Word(from, off));
            continue;
        }
        if (zero && ReadBits(msg, 1) == 0) {
            SetWord(to, off, 0);
            continue;
        }
        if (fields[i].bits == 0) {
            if (ReadBits(msg, 1) == 0) {
                float f = (float)(ReadBits(msg, 13) - 4096);
                uint32_t w;
                memcpy(&w, &f, 4);
                SetWord(to, off, w);
            } else {
                SetWord(to, off, (uint32_t)ReadBits(msg, 32));
            }
        } else {
            SetWord(to, off, (uint32_t)ReadBits(msg, fields[i].bits));
        }
    }
}

// Bit i stands for field i, so a table may have at most 64 fields. Words are compared as bits, so
// 0.0 and -0.0 differ.
inline uint64_t Changed(const msgField_t *fields, int count, const void *from, const void *to) {
    uint64_t c = 0;
    for (int i = 0; i < count; i++)
        if (Word(from, fields[i].offset) != Word(to, fields[i].offset)) c |= 1ull << i;
    return c;
}

inline uint64_t Vector(int i) { return pVectors[i][0] | ((uint64_t)pVectors[i][1] << 32); }

// After the 10-bit number come up to two flags: removed, then whether fields follow. A null to
// means removal, and an unchanged entity is written only when force is set.
inline void WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, qboolean force) {
    static const entityState_t null{};
    if (!to) {
        if (from) {
            WriteBits(msg, from->number, 10);
            WriteBits(msg, 1, 1);
        }
        return;
    }
    if (to->number < 0 || to->number >= MAX_GENTITIES) Com_Error(ERRLVL_FATAL, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);
    if (!from) from = &null;
    uint64_t changed = Changed(entityStateFields, MSG_ENTITY_FIELDS, from, to);
    if (!changed) {
        if (!force) return;
        WriteBits(msg, to->number, 10);
        WriteBits(msg, 0, 1);
        WriteBits(msg, 0, 1);
        return;
    }
    WriteBits(msg, to->number, 10);
    WriteBits(msg, 0, 1);
    WriteBits(msg, 1, 1);
    if (!msg->raw) {
        // One more than the highest changed field: changed bits 1 and 4 give 5, so fields 0 to 4
        // each get a flag. The count is defined only because changed is not zero here.
        int lc = 64 - __builtin_clzll(changed);
        WriteBits(msg, lc, 8);
        WriteFields(msg, true, true, entityStateFields, lc, from, to);
        return;
    }
    // 0 to 30 name a common set of changed fields in pVectors; 31 says that the whole mask
    // follows, as six bytes and 2 bits, 50 in all.
    int vector = 31;
    for (int i = 0; i < 31; i++)
        if (Vector(i) == changed) {
            vector = i;
            break;
        }
    WriteBits(msg, vector, 5);
    if (vector == 31) {
        for (int i = 0; i < 6; i++) WriteBits(msg, (int)((changed >> (8 * i)) & 0xff), 8);
        WriteBits(msg, (int)((changed >> 48) & 3), 2);
    }
    WriteFields(msg, false, false, entityStateFields, MSG_ENTITY_FIELDS, from, to);
}

// The entity number is not read here; the caller must have taken it from the message already and
// passes it in.
inline void ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number) {
    static const entityState_t null{};
    if (number < 0 || number >= MAX_GENTITIES) Com_Error(ERRLVL_DROP, "Bad delta entity number: %i", number);
    if (!from) from = &null;
    if (ReadBits(msg, 1) == 1) {
        // A removed entity is left zeroed, with ENTITYNUM_NONE as its mark for the caller.
        memset(to, 0, sizeof(*to));
        to->number = ENTITYNUM_NONE;
        return;
    }
    if (ReadBits(msg, 1) == 0) {
        if (to != from) *to = *from;
        to->number = number;
        return;
    }
    int count = MSG_ENTITY_FIELDS;
    uint64_t mask = 0;
    if (!msg->raw) {
        count = ReadBits(msg, 8);
        // Checked before any field is read, since the count comes from the message and may be
        // larger than the table.
        if (count > MSG_ENTITY_FIELDS || msg->readCount > msg->curSize) Com_Error(ERRLVL_DROP, "invalid entityState field count");
    } else {
        int vector = ReadBits(msg, 5);
        if (vector == 31) {
            // The cast matters past the end, where ReadByte gives -1: without it the sign would
            // spread over all higher bits of the mask.
            for (int i = 0; i < 6; i++) mask |= (uint64_t)(byte)ReadByte(msg) << (8 * i);
            mask |= (uint64_t)ReadBits(msg, 2) << 48;
        } else {
            mask = Vector(vector);
        }
    }
    to->number = number;
    ReadFields(msg, !msg->raw, !msg->raw, entityStateFields, MSG_ENTITY_FIELDS, count, mask, from, to);
}

struct array_t {
    int offset, bits;
};
// The order of this table is the order on the wire, and both directions use it.
inline const array_t *Arrays() {
    static const array_t a[4] = {{(int)offsetof(playerState_t, stats), 16},
                                 {(int)offsetof(playerState_t, persistant), 16},
                                 {(int)offsetof(playerState_t, ammo), 16},
                                 {(int)offsetof(playerState_t, powerups), 32}};
    return a;
}

inline void WriteDeltaPlayerstate(msg_t *msg, const playerState_t *from, const playerState_t *to) {
    static const playerState_t null{};
    if (!from) from = &null;
    uint64_t changed = Changed(playerStateFields, MSG_PLAYER_FIELDS, from, to);
    int count = MSG_PLAYER_FIELDS;
    if (!msg->raw) {
        // __builtin_clzll is undefined for 0, so an unchanged state gets the count 0 by hand.
        count = changed ? 64 - __builtin_clzll(changed) : 0;
        WriteBits(msg, count, 8);
    }
    WriteFields(msg, true, false, playerStateFields, count, from, to);
    int masks[4], any = 0;
    for (int a = 0; a < 4; a++) {
        masks[a] = 0;
        for (int i = 0; i < 16; i++)
            if (Word(from, Arrays()[a].offset + 4 * i) != Word(to, Arrays()[a].offset + 4 * i)) masks[a] |= 1 << i;
        any |= masks[a];
    }
    // The raw form has no shared "any array changed" bit; it always sends one bit per array, four
    // zeros when nothing changed.
    if (!msg->raw) {
        WriteBits(msg, any ? 1 : 0, 1);
        if (!any) return;
    }
    for (int a = 0; a < 4; a++) {
        if (!masks[a]) {
            WriteBits(msg, 0, 1);
            continue;
        }
        WriteBits(msg, 1, 1);
        WriteBits(msg, masks[a], 16);
        for (int i = 0; i < 16; i++)
            if (masks[a] & (1 << i)) WriteBits(msg, (int)Word(to, Arrays()[a].offset + 4 * i), Arrays()[a].bits);
    }
}

inline void ReadDeltaPlayerstate(msg_t *msg, const playerState_t *from, playerState_t *to) {
    static const playerState_t null{};
    if (!from) from = &null;
    // Copied first because only changed array elements are sent; the others keep their old values
    // from here.
    if (to != from) *to = *from;
    int count = MSG_PLAYER_FIELDS;
    if (!msg->raw) {
        count = ReadBits(msg, 8);
        if (count > MSG_PLAYER_FIELDS || msg->readCount > msg->curSize) Com_Error(ERRLVL_DROP, "invalid playerState field count");
    }
    ReadFields(msg, true, false, playerStateFields, MSG_PLAYER_FIELDS, count, 0, from, to);
    if (msg->raw || ReadBits(msg, 1)) {
        for (int a = 0; a < 4; a++) {
            if (!ReadBits(msg, 1)) continue;
            int bits = ReadBits(msg, 16);
            for (int i = 0; i < 16; i++) {
                if (!(bits & (1 << i))) continue;
                // ReadShort restores the sign of 16-bit elements, so 0xffff becomes -1. Larger
                // values do not survive that width: 70000 arrives as 4464.
                int v = Arrays()[a].bits == 32 ? ReadLong(msg) : ReadShort(msg);
                SetWord(to, Arrays()[a].offset + 4 * i, (uint32_t)v);
            }
        }
    }
}

inline void WriteDelta(msg_t *msg, int o, int n, int bits) {
    if (o == n) {
        WriteBits(msg, 0, 1);
        return;
    }
    WriteBits(msg, 1, 1);
    WriteBits(msg, n, bits);
}
inline int ReadDelta(msg_t *msg, int o, int bits) { return ReadBits(msg, 1) ? ReadBits(msg, bits) : o; }
// Keeps moves symmetric, from -127 to 127. An 8-bit read gives 0 to 255, so 251 becomes -5 and 128
// becomes -127.
inline signed char Clamp(int v) { return (signed char)v == -128 ? -127 : (signed char)v; }

inline void WriteDeltaUsercmd(msg_t *msg, const usercmd_t *from, const usercmd_t *to) {
    // Unsigned subtraction avoids signed overflow. From 1000 to 1050 the gap is 50, sent as a 1
    // bit and 8 bits instead of the full time.
    int d = (int)((uint32_t)to->serverTime - (uint32_t)from->serverTime);
    if (d < 256) {
        WriteBits(msg, 1, 1);
        WriteBits(msg, d, 8);
    } else {
        WriteBits(msg, 0, 1);
        WriteBits(msg, to->serverTime, 32);
    }
    for (int i = 0; i < 3; i++) WriteDelta(msg, from->angles[i], to->angles[i], 16);
    WriteDelta(msg, from->forwardmove, to->forwardmove, 8);
    WriteDelta(msg, from->rightmove, to->rightmove, 8);
    WriteDelta(msg, from->upmove, to->upmove, 8);
    WriteDelta(msg, from->buttons, to->buttons, 8);
    WriteDelta(msg, from->weapon, to->weapon, 8);
}

// Fields must be read in the order WriteDeltaUsercmd wrote them; an unchanged one costs a single 0
// bit and is taken from the old command.
inline void ReadDeltaUsercmd(msg_t *msg, const usercmd_t *from, usercmd_t *to) {
    if (ReadBits(msg, 1))
        to->serverTime = (int)((uint32_t)from->serverTime + (uint32_t)ReadBits(msg, 8));
    else
        to->serverTime = ReadBits(msg, 32);
    for (int i = 0; i < 3; i++) to->angles[i] = ReadDelta(msg, from->angles[i], 16);
    to->forwardmove = Clamp(ReadDelta(msg, from->forwardmove, 8));
    to->rightmove = Clamp(ReadDelta(msg, from->rightmove, 8));
    to->upmove = Clamp(ReadDelta(msg, from->upmove, 8));
    to->buttons = (byte)ReadDelta(msg, from->buttons, 8);
    to->weapon = (byte)ReadDelta(msg, from->weapon, 8);
}

}  // namespace ref
