// huffman.cpp -- the adaptive Huffman tree behind the protocol's fixed code.
//
// Nodes sit in a rank list ordered by weight and grouped into blocks of equal
// weight; before a node's weight grows it is swapped with its block's leader.
// The message buffer feeds the fixed frequency table through Huff_addRef once
// and afterwards only looks codes up, so every tie-break below is part of the
// wire format. The file holds: tree upkeep, the lookup tables derived from
// the built message code, bit coding at an offset (the message code), and
// the whole-buffer adaptive compressor.
#include "network/network_local.h"

int huff_bloc;  // the module's bit cursor

// ===========================================================================
// tree upkeep
// ===========================================================================

static huffSlot_t *Huff_GetSlot(huffTree_t *huff) {
    if (huff->freelist) {
        huffSlot_t *slot = huff->freelist;
        huff->freelist = slot->nextFree;
        slot->nextFree = nullptr;
        return slot;
    }
    return &huff->nodePtrs[huff->blocPtrs++];
}

static void Huff_FreeSlot(huffTree_t *huff, huffSlot_t *slot) {
    slot->leader = nullptr;
    slot->nextFree = huff->freelist;
    huff->freelist = slot;
}

// Swaps two nodes in the tree. Done in this order, two siblings stay where
// they were: the second step finds b on a's old side and writes a back.
static void Huff_SwapTree(huffTree_t *huff, huffNode_t *a, huffNode_t *b) {
    huffNode_t *pa = a->parent, *pb = b->parent;
    if (pa) {
        if (pa->left == a)
            pa->left = b;
        else
            pa->right = b;
    } else {
        huff->tree = b;
    }
    if (pb) {
        if (pb->left == b)
            pb->left = a;
        else
            pb->right = a;
    } else {
        huff->tree = a;
    }
    a->parent = pb;
    b->parent = pa;
}

// Swaps two nodes in the rank list (neighbours included).
static void Huff_SwapList(huffNode_t *a, huffNode_t *b) {
    huffNode_t *t = a->next;
    a->next = b->next;
    b->next = t;
    t = a->prev;
    a->prev = b->prev;
    b->prev = t;
    if (a->next == a) a->next = b;
    if (b->next == b) b->next = a;
    if (a->next) a->next->prev = a;
    if (b->next) b->next->prev = b;
    if (a->prev) a->prev->next = a;
    if (b->prev) b->prev->next = b;
}

static void Huff_Increment(huffTree_t *huff, huffNode_t *node) {
    if (!node) return;
    if (node->next && node->next->weight == node->weight) {
        huffNode_t *leader = node->head->leader;
        if (leader != node->parent) Huff_SwapTree(huff, leader, node);
        Huff_SwapList(leader, node);
    }
    if (node->prev && node->prev->weight == node->weight) {
        node->head->leader = node->prev;
    } else {
        Huff_FreeSlot(huff, node->head);
    }
    node->weight++;
    if (node->next && node->next->weight == node->weight) {
        node->head = node->next->head;
    } else {
        node->head = Huff_GetSlot(huff);
        node->head->leader = node;
    }
    if (node->parent) {
        Huff_Increment(huff, node->parent);
        if (node->prev == node->parent) {
            Huff_SwapList(node, node->parent);
            if (node->head->leader == node) node->head->leader = node->parent;
        }
    }
}

// Links a fresh weight-1 node into the rank list right after the NYT leaf.
static void Huff_LinkAfterNYT(huffTree_t *huff, huffNode_t *node) {
    huffNode_t *nyt = huff->lhead;
    node->next = nyt->next;
    if (nyt->next) {
        nyt->next->prev = node;
        if (nyt->next->weight == 1) {
            node->head = nyt->next->head;
        } else {
            node->head = Huff_GetSlot(huff);
            node->head->leader = node;
        }
    } else {
        node->head = Huff_GetSlot(huff);
        node->head->leader = node;
    }
    nyt->next = node;
    node->prev = nyt;
}

void Huff_addRef(huffTree_t *huff, byte ch) {
    if (huff->loc[ch]) {
        Huff_Increment(huff, huff->loc[ch]);
        return;
    }
    if (huff->blocNode + 2 > HUFF_MAX_NODES) return;  // cannot happen: 513 nodes suffice
    huffNode_t *leaf = &huff->nodeList[huff->blocNode++];
    huffNode_t *inner = &huff->nodeList[huff->blocNode++];
    huffNode_t *nyt = huff->lhead;

    inner->symbol = HUFF_INTERNAL;
    inner->weight = 1;
    Huff_LinkAfterNYT(huff, inner);

    leaf->symbol = ch;
    leaf->weight = 1;
    leaf->left = leaf->right = nullptr;
    Huff_LinkAfterNYT(huff, leaf);

    // the new internal node takes the NYT leaf's place in the tree
    if (nyt->parent) {
        if (nyt->parent->left == nyt)
            nyt->parent->left = inner;
        else
            nyt->parent->right = inner;
    } else {
        huff->tree = inner;
    }
    inner->right = leaf;
    inner->left = nyt;
    inner->parent = nyt->parent;
    nyt->parent = leaf->parent = inner;

    huff->loc[ch] = leaf;
    Huff_Increment(huff, inner->parent);
}

void Huff_InitTree(huffTree_t *huff) {
    memset(huff, 0, sizeof(*huff));
    huffNode_t *nyt = &huff->nodeList[huff->blocNode++];
    nyt->symbol = HUFF_NYT;
    nyt->weight = 0;
    huff->tree = huff->lhead = huff->loc[HUFF_NYT] = nyt;
}

void Huff_Init(huff_t *huff) {
    Huff_InitTree(&huff->compressor);
    Huff_InitTree(&huff->decompressor);
}

// ===========================================================================
// lookup tables of the built message code
// ===========================================================================

// Fills the decode entries of every index whose low depth bits are code.
static qboolean Huff_FillDecode(huffTables_t *tables, const huffNode_t *node, uint32_t code, int depth) {
    if (node->symbol != HUFF_INTERNAL) {
        if (depth == 0) return qfalse;  // a lone leaf has no code
        uint16_t entry = (uint16_t)(node->symbol | depth << HUFF_DECODE_SHIFT);
        for (uint32_t high = 0; high < (1u << (HUFF_DECODE_BITS - depth)); high++) tables->decode[code | high << depth] = entry;
        return qtrue;
    }
    if (depth == HUFF_DECODE_BITS || !node->left || !node->right) return qfalse;
    return (qboolean)(Huff_FillDecode(tables, node->left, code, depth + 1) &&
                      Huff_FillDecode(tables, node->right, code | 1u << depth, depth + 1));
}

// Derives the encode table from the compressor and the decode table from the
// decompressor. The tables stay inactive (coding walks the trees) unless
// every symbol has a code of at most HUFF_DECODE_BITS bits and every inner
// node two children, as in the fixed message code.
qboolean Huff_BuildTables(huffTables_t *tables, const huff_t *huff) {
    memset(tables, 0, sizeof(*tables));
    for (int s = 0; s <= HUFF_NYT; s++) {
        const huffNode_t *node = huff->compressor.loc[s];
        if (!node) return qfalse;
        uint32_t path = 0;  // built from the leaf up, so the root's bit ends in bit 0
        int depth = 0;
        for (; node->parent; node = node->parent) {
            if (depth == HUFF_DECODE_BITS) return qfalse;
            path = path << 1 | (node->parent->right == node);
            depth++;
        }
        if (depth == 0) return qfalse;
        tables->encode[s] = path | (uint32_t)depth << HUFF_LENGTH_SHIFT;
    }
    if (!huff->decompressor.tree || !Huff_FillDecode(tables, huff->decompressor.tree, 0, 0)) {
        memset(tables, 0, sizeof(*tables));
        return qfalse;
    }
    tables->active = qtrue;
    return qtrue;
}

// ===========================================================================
// the fixed message code
// ===========================================================================

// The code words the adaptive construction gives the protocol's frequency
// table (see msg.cpp), for byte values 0..255 and the NYT leaf 256: bits in
// wire order (the first bit in bit 0) and lengths. Changing one breaks the
// protocol; a test rebuilds the trees and compares.
// clang-format off
static const uint16_t huffFixedCodes[HUFF_NYT + 1] = {
       2,   27,   72,  108,  161,   17,   16,   63,   21,   52,  105,   11,   19,   45,   57,  172,
      37,   88,  496,  504,  477, 1011,  555,  803,  244,  397,  171,  867,  491,   67,   79,  212,
      55,  211,   68,  717,  965, 1017,  781,  973,  148,  428,   51,   20,  625,  752,  500,  120,
      39,  195,  239,  407,   83,  177,   13,  353,    7,  241,  409,  401,  291,  188,  324,  499,
     207,   80,  124,    4,   33,   81,  128,  112,  317,   99,  727,  881,  413,  683,  455,  819,
     300,  157,  363,  875,  467,  369,  483,  563,  215,  715,  368,  168,  199,  261,  235,  216,
     243,   60,  427,  399,  151,   48,   65,  335,   28,   40,  189,  196,  152,  143,   12,  179,
     133,  140,   71,  121,   89,   64,   23,   25,   75,  225,  163,  115,  111,  104,    8,  101,
      31,   41,   76,  125,   15,  131,    1,  135,  103,  231,   87,  116,  459,  452,  129,   77,
     305,  355,  384,  983,   43,  325,  107,   61,  811,  249,  227,  581,  299,   49, 1003,  441,
     276,  505,  307,   44,  733,  449,  797,  465,  312,   97,  739,  837,  619,  205,  203,  333,
      56,  961,  573,  956,  197,  940,  995,  665,  979,  532,  515,  444,  669,  897,  611,  141,
      84,  259,   93,   32,    9,  967,  775,  184,  497,  556,   69,    3,  285,  453,  845,   29,
       0,  953,  221,  385,  269,  185,  461,  916,  445,  404,  909,  344,  957,  193,  989,  248,
     209,  145,  153,  760,   35,  113,  723,  913,   73,  561,  263,  609,  547,   24,  517,  705,
     471,  240,  709,  768,  977,  936,  541, 1280,    5,  856,  761,  424,  697,  653,   47,   36,
     256,
};
static const uint8_t huffFixedLengths[HUFF_NYT + 1] = {
     2,  5,  7,  7,  8,  8,  7,  6,  5,  7,  7,  7,  7,  6,  8,  9,
     7,  9,  9,  9, 10, 10, 10, 10,  9, 10, 10, 10, 10,  8,  9,  8,
     6, 10,  9, 10, 10, 10, 10, 10,  9, 10, 10, 10, 10, 10,  9,  8,
     7,  8,  8,  9,  8,  8,  9,  9,  9,  9,  9, 10, 10,  9,  9, 10,
     8,  7,  7,  7,  8,  8,  9,  9,  9, 10, 10, 10,  9, 10, 10, 10,
     9, 10, 10, 10, 10, 10, 10, 10, 10, 10,  9,  9,  9,  9,  9,  8,
     9,  8,  9,  9,  9,  7,  8,  9,  6,  8,  9,  9,  8,  9,  8,  8,
     8,  8,  8,  8,  7,  7,  8,  8,  8,  8,  8,  8,  8,  7,  7,  7,
     6,  7,  7,  7,  8,  8,  8,  8,  8,  8,  8,  8,  9,  9,  9,  9,
     9, 10,  9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
     9, 10, 10, 10, 10, 10, 10, 10,  9, 10, 10, 10, 10, 10, 10, 10,
     9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
     8,  9,  8,  6,  7, 10, 10,  8,  9, 10, 10, 10, 10, 10, 10, 10,
     9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
     9,  9, 10, 10, 10, 10, 10, 10,  7, 10, 10, 10, 10,  8, 10, 10,
    10, 10, 10, 10, 10, 10, 10, 11, 10, 10, 10, 10, 10, 10,  7,  6,
    11,
};
// clang-format on

void Huff_FixedMessageTables(huffTables_t *tables) {
    memset(tables, 0, sizeof(*tables));
    for (int s = 0; s <= HUFF_NYT; s++) {
        uint32_t code = huffFixedCodes[s];
        int length = huffFixedLengths[s];
        tables->encode[s] = code | (uint32_t)length << HUFF_LENGTH_SHIFT;
        uint16_t entry = (uint16_t)(s | length << HUFF_DECODE_SHIFT);
        for (uint32_t high = 0; high < (1u << (HUFF_DECODE_BITS - length)); high++) tables->decode[code | high << length] = entry;
    }
    tables->active = qtrue;
}

// ===========================================================================
// bit coding at an offset
// ===========================================================================

static inline void Huff_AddBit(int bit, byte *fout) {
    if ((huff_bloc & 7) == 0) fout[huff_bloc >> 3] = 0;
    fout[huff_bloc >> 3] |= (byte)(bit << (huff_bloc & 7));
    huff_bloc++;
}

static inline int Huff_GetBitAt(const byte *fin) {
    int t = (fin[huff_bloc >> 3] >> (huff_bloc & 7)) & 1;
    huff_bloc++;
    return t;
}

void Huff_putBit(int bit, byte *fout, int *offset) {
    huff_bloc = *offset;
    Huff_AddBit(bit, fout);
    *offset = huff_bloc;
}

int Huff_getBit(const byte *fin, int *offset) {
    huff_bloc = *offset;
    int t = Huff_GetBitAt(fin);
    *offset = huff_bloc;
    return t;
}

// Writes count bits of bits (first in bit 0) at bit pos as single-bit writes
// would: a byte is zeroed when its bit 0 is written, else ORed into.
static void Huff_PutBits(byte *fout, int pos, uint32_t bits, int count) {
    while (count > 0) {
        int p = pos & 7;
        int k = 8 - p < count ? 8 - p : count;
        byte *q = fout + (pos >> 3);
        if (p == 0) *q = 0;
        *q |= (byte)((bits & ((1u << k) - 1)) << p);
        bits >>= k;
        pos += k;
        count -= k;
    }
}

// The count (at most 24) bits at pos, first in bit 0; bits at or past limit
// read as 0 and their bytes are not touched.
static uint32_t Huff_PeekBits(const byte *fin, int pos, int count, int limit) {
    if (count > limit - pos) count = limit - pos;
    uint32_t v = 0;
    for (int got = 0; got < count;) {
        int p = (pos + got) & 7;
        int k = 8 - p < count - got ? 8 - p : count - got;
        v |= (uint32_t)((fin[(pos + got) >> 3] >> p) & ((1u << k) - 1)) << got;
        got += k;
    }
    return v;
}

// Writes the path from the root to node at the module cursor, never at or
// past maxoffset; a cut code leaves the cursor at maxoffset + 1.
static void Huff_SendPath(const huffNode_t *node, byte *fout, int maxoffset) {
    byte path[HUFF_MAX_NODES];
    int depth = 0;
    for (; node->parent && depth < HUFF_MAX_NODES; node = node->parent) {
        path[depth++] = node->parent->right == node;
    }
    while (depth > 0) {
        if (huff_bloc >= maxoffset) {
            huff_bloc = maxoffset + 1;
            return;
        }
        Huff_AddBit(path[--depth], fout);
    }
}

// The message code's tables at the module cursor (set by the caller).
static void Huff_TableTransmit(int ch, byte *fout, int maxoffset) {
    uint32_t entry = msgHuffTables.encode[ch];
    int length = (int)(entry >> HUFF_LENGTH_SHIFT);
    int room = maxoffset - huff_bloc;
    if (length <= room) {
        Huff_PutBits(fout, huff_bloc, entry & 0xffff, length);
        huff_bloc += length;
    } else {  // the bits below the limit go out, as the tree walk sends them
        if (room > 0) Huff_PutBits(fout, huff_bloc, entry & 0xffff, room);
        huff_bloc = maxoffset + 1;
    }
}

void Huff_offsetTransmit(huffTree_t *huff, int ch, byte *fout, int *offset, int maxoffset) {
    huff_bloc = *offset;
    if (huff == &msgHuff.compressor && msgHuffTables.active) {
        Huff_TableTransmit(ch, fout, maxoffset);
        *offset = huff_bloc;
        return;
    }
    if (huff->loc[ch]) Huff_SendPath(huff->loc[ch], fout, maxoffset);
    *offset = huff_bloc;
}

void Huff_messageTransmit(int ch, byte *fout, int *offset, int maxoffset) {
    if (!msgHuffTables.active) MSG_BuildHuffmanTrees();
    Huff_offsetTransmit(&msgHuff.compressor, ch, fout, offset, maxoffset);
}

// One symbol of the message code through its tables.
static void Huff_TableReceive(int *ch, const byte *fin, int *offset, int maxoffset) {
    int start = *offset;
    // Bits past the limit read as 0 do not change a code that ends before
    // it, and one that does not end before it is longer than the room.
    uint32_t entry = msgHuffTables.decode[Huff_PeekBits(fin, start, HUFF_DECODE_BITS, maxoffset)];
    int length = (int)(entry >> HUFF_DECODE_SHIFT);
    if (length > maxoffset - start) {  // the tree walk stops on the limit
        huff_bloc = start > maxoffset ? start : maxoffset;
        *ch = 0;
        *offset = maxoffset + 1;
        return;
    }
    huff_bloc = start + length;
    *ch = (int)(entry & HUFF_SYMBOL_MASK);
    *offset = huff_bloc;
}

void Huff_offsetReceive(huffNode_t *node, int *ch, const byte *fin, int *offset, int maxoffset) {
    if (!node) {
        *ch = 0;
        return;
    }
    if (node == msgHuff.decompressor.tree && msgHuffTables.active) {
        Huff_TableReceive(ch, fin, offset, maxoffset);
        return;
    }
    huff_bloc = *offset;
    while (node && node->symbol == HUFF_INTERNAL) {
        if (huff_bloc >= maxoffset) {
            *ch = 0;
            *offset = maxoffset + 1;
            return;
        }
        node = Huff_GetBitAt(fin) ? node->right : node->left;
    }
    if (!node) {
        *ch = 0;  // a missing child: not possible in a fully built tree
        return;
    }
    *ch = node->symbol;
    *offset = huff_bloc;
}

void Huff_messageReceive(int *ch, const byte *fin, int *offset, int maxoffset) {
    if (msgHuffTables.active) {
        Huff_TableReceive(ch, fin, offset, maxoffset);
        return;
    }
    MSG_BuildHuffmanTrees();
    Huff_offsetReceive(msgHuff.decompressor.tree, ch, fin, offset, maxoffset);
}

// ===========================================================================
// whole-buffer adaptive compression
// ===========================================================================

// Sends ch at the module cursor; a byte without a leaf goes as the NYT code
// and its 8 bits, highest first.
void Huff_transmit(huffTree_t *huff, int ch, byte *fout, int maxoffset) {
    if (huff->loc[ch]) {
        Huff_SendPath(huff->loc[ch], fout, maxoffset);
        return;
    }
    Huff_SendPath(huff->loc[HUFF_NYT], fout, maxoffset);
    for (int i = 7; i >= 0; i--) {
        if (huff_bloc >= maxoffset) {
            huff_bloc = maxoffset + 1;
            return;
        }
        Huff_AddBit((ch >> i) & 1, fout);
    }
}

// Decodes one symbol at the module cursor; bits at or past maxoffset read
// as 0 so that a short input never reads outside its buffer.
void Huff_Receive(huffNode_t *node, int *ch, const byte *fin, int maxoffset) {
    while (node && node->symbol == HUFF_INTERNAL) {
        int bit = huff_bloc < maxoffset ? Huff_GetBitAt(fin) : (huff_bloc++, 0);
        node = bit ? node->right : node->left;
    }
    *ch = node ? node->symbol : 0;
}

#define HUFF_SCRATCH 65536

void Huff_Compress(msg_t *mbuf, int offset) {
    int size = mbuf->curSize - offset;
    if (size <= 0) return;
    const byte *in = mbuf->data + offset;
    int room = mbuf->maxSize - offset;
    if (room > HUFF_SCRATCH) room = HUFF_SCRATCH;
    if (size > 0xFFFF || room < 2) {
        mbuf->overflowed = qtrue;  // the count does not fit its two bytes
        return;
    }

    static huffTree_t tree;  // too big for every stack; one call at a time
    static byte seq[HUFF_SCRATCH];
    Huff_InitTree(&tree);
    seq[0] = (byte)(size >> 8);
    seq[1] = (byte)(size & 0xff);
    huff_bloc = 16;
    int limit = room * 8;
    for (int i = 0; i < size; i++) {
        Huff_transmit(&tree, in[i], seq, limit);
        Huff_addRef(&tree, in[i]);
        if (huff_bloc > limit) break;
    }
    int coded = (huff_bloc + 8) >> 3;
    if (huff_bloc > limit || coded > room) {
        // the coded form is larger than the storage: leave the data as it was
        mbuf->overflowed = qtrue;
        return;
    }
    if ((huff_bloc & 7) == 0) seq[coded - 1] = 0;  // the counted byte past a full last byte
    mbuf->curSize = offset + coded;
    memcpy(mbuf->data + offset, seq, coded);
}

void Huff_Decompress(msg_t *mbuf, int offset) {
    int size = mbuf->curSize - offset;
    if (size < 2 || mbuf->curSize > mbuf->maxSize) return;
    const byte *in = mbuf->data + offset;
    int count = (in[0] << 8) | in[1];
    if (count > mbuf->maxSize - offset) count = mbuf->maxSize - offset;

    static huffTree_t tree;
    static byte seq[HUFF_SCRATCH];
    Huff_InitTree(&tree);
    memset(seq, 0, count);
    int limit = size * 8;
    huff_bloc = 16;
    for (int j = 0; j < count; j++) {
        if (huff_bloc > limit) break;  // past the end of the input (bits there read as 0)
        int ch;
        Huff_Receive(tree.tree, &ch, in, limit);
        if (ch == HUFF_NYT) {
            ch = 0;
            for (int i = 0; i < 8; i++) {
                int bit = huff_bloc < limit ? Huff_GetBitAt(in) : (huff_bloc++, 0);
                ch = (ch << 1) | bit;
            }
        }
        seq[j] = (byte)ch;
        Huff_addRef(&tree, (byte)ch);
    }
    mbuf->curSize = offset + count;
    memcpy(mbuf->data + offset, seq, count);
}
