// network_local.h -- internals of the network layer: the adaptive Huffman
// tree behind the fixed message code, the delta field tables, the legacy
// scrambler's constants, and the receive steps the frame's wait is made of.
#pragma once

#include <sys/select.h>

#include "network/network_public.h"

// ===========================================================================
// huffman.cpp -- fixed Huffman code and whole-buffer adaptive compression
// ===========================================================================

#define HUFF_NYT 256       // symbol of the not-yet-transmitted leaf
#define HUFF_INTERNAL 257  // symbol of an internal node
#define HUFF_MAX_NODES 768

struct huffNode_t;

// The slot shared by the nodes of one block; it names the block's leader.
struct huffSlot_t {
    huffNode_t *leader;
    huffSlot_t *nextFree;  // link while on the tree's free list
};

struct huffNode_t {
    huffNode_t *left, *right;  // a 1 bit goes right, a 0 bit left
    huffNode_t *parent;        // none for the root
    huffNode_t *next, *prev;   // rank list; next points toward higher weight
    huffSlot_t *head;          // the node's block
    int weight;                // occurrences counted below this node
    int symbol;                // 0..255 a byte, HUFF_NYT, or HUFF_INTERNAL
};

struct huffTree_t {
    int blocNode;                   // nodes taken from the pool
    int blocPtrs;                   // slots taken from the slot pool
    huffNode_t *tree;               // root
    huffNode_t *lhead;              // lowest-ranked node: always the NYT leaf
    huffNode_t *ltail;              // set in a decoder tree only; unused
    huffNode_t *loc[HUFF_NYT + 1];  // leaf of each symbol
    huffSlot_t *freelist;           // returned slots
    huffNode_t nodeList[HUFF_MAX_NODES];
    huffSlot_t nodePtrs[HUFF_MAX_NODES];
};

// An encoder tree and a decoder tree built the same way.
struct huff_t {
    huffTree_t compressor;
    huffTree_t decompressor;
};

// The fixed message code's trees: built only on demand (tests, and coding
// with msgHuffTables inactive); messages code through msgHuffTables, which
// the first MSG_Init fills from constant data.
extern huff_t msgHuff;
void MSG_BuildHuffmanTrees(void);  // builds msgHuff now when it is not built yet

// Lookup tables of the message code. Bits are in wire order: a code's first
// bit is bit 0.
#define HUFF_DECODE_BITS 11  // the longest message code word
#define HUFF_DECODE_SIZE (1 << HUFF_DECODE_BITS)
#define HUFF_LENGTH_SHIFT 16  // encode entry: code | length << 16
#define HUFF_SYMBOL_MASK 0x1ff
#define HUFF_DECODE_SHIFT 9  // decode entry: symbol | length << 9

struct huffTables_t {
    qboolean active;                    // built and in use; tests clear it to code by the tree walk
    uint32_t encode[HUFF_NYT + 1];      // the compressor's code of each symbol
    uint16_t decode[HUFF_DECODE_SIZE];  // the next HUFF_DECODE_BITS bits -> decompressor's symbol and length
};

extern huffTables_t msgHuffTables;

extern int huff_bloc;  // the module's bit cursor, set by every coding call
inline int Huff_getBloc(void) { return huff_bloc; }
inline void Huff_setBloc(int bloc) { huff_bloc = bloc; }

void Huff_InitTree(huffTree_t *tree);
void Huff_Init(huff_t *huff);
void Huff_addRef(huffTree_t *tree, byte ch);
void Huff_offsetTransmit(huffTree_t *tree, int ch, byte *fout, int *offset, int maxoffset);
void Huff_offsetReceive(huffNode_t *node, int *ch, const byte *fin, int *offset, int maxoffset);
// The same in the fixed message code, whether or not msgHuff is built.
void Huff_messageTransmit(int ch, byte *fout, int *offset, int maxoffset);
void Huff_messageReceive(int *ch, const byte *fin, int *offset, int maxoffset);
void Huff_putBit(int bit, byte *fout, int *offset);
int Huff_getBit(const byte *fin, int *offset);
qboolean Huff_BuildTables(huffTables_t *tables, const huff_t *huff);
// The tables of the fixed message code from its constant code words, which
// are what Huff_BuildTables derives from the built msgHuff.
void Huff_FixedMessageTables(huffTables_t *tables);
void Huff_transmit(huffTree_t *tree, int ch, byte *fout, int maxoffset);
void Huff_Receive(huffNode_t *node, int *ch, const byte *fin, int maxoffset);
void Huff_Compress(msg_t *mbuf, int offset);
void Huff_Decompress(msg_t *mbuf, int offset);

// ===========================================================================
// msg.cpp -- delta field tables
// ===========================================================================

// One entry of a delta field table. bits: positive an unsigned integer of
// that width, 0 a float, negative a signed integer of that width.
struct msgField_t {
    const char *name;  // for trace prints only
    int offset;        // byte offset of the member in its record
    int bits;
};

#define MSG_ENTITY_FIELDS 50
#define MSG_PLAYER_FIELDS 48
#define MSG_CHANGE_VECTORS 32  // the last one is empty and announces a raw mask

// 13-bit integral floats: whole values -4096..4095, sent biased by 4096.
#define FLOAT_INT_BITS 13
#define FLOAT_INT_BIAS (1 << (FLOAT_INT_BITS - 1))

extern const msgField_t entityStateFields[MSG_ENTITY_FIELDS];
extern const msgField_t playerStateFields[MSG_PLAYER_FIELDS];
extern const uint32_t pVectors[MSG_CHANGE_VECTORS][2];  // low word first

// ===========================================================================
// net_chan.cpp -- legacy (protocol 24) scrambler
// ===========================================================================
// Both ends of a protocol-24 connection use these values: changing any of
// them breaks the protocol. All arithmetic is unsigned 32-bit.
//   seed  = n * SCRAMBLE_LENGTH_MUL ^ SCRAMBLE_SEED_XOR ^ word0 * SCRAMBLE_WORD_MUL
//   state = state * SCRAMBLE_LCG_MUL + SCRAMBLE_LCG_ADD, one key word per byte

#define SCRAMBLE_LENGTH_MUL 0x9E3779B1u  // times the datagram length n
#define SCRAMBLE_SEED_XOR 0x5A17C3E5u    // fixed seed term
#define SCRAMBLE_WORD_MUL 0x85EBCA77u    // times the first 32-bit word (the sequence field)
#define SCRAMBLE_LCG_MUL 1664525u        // key generator multiplier
#define SCRAMBLE_LCG_ADD 1013904223u     // key generator increment
#define SCRAMBLE_PLAIN_BYTES 6           // bytes 0..5 stay readable (sequence, yport)

// ===========================================================================
// net_ip.cpp -- waiting and receiving
// ===========================================================================

#define NET_RECV_BUFFER (MAX_MSGLEN + 1)  // a datagram that fills it is oversize
static_assert(NETCHAN_RECV_STORAGE >= NET_RECV_BUFFER, "a received message's storage holds every datagram read");

// Waits at most msec for a readable socket (or the signal wake-up); fills
// fdr and returns the number of ready descriptors, 0 on timeout or error.
int NET_WaitForPackets(int msec, fd_set *fdr);
// Reads one datagram from a socket that fdr marks; qfalse when none came.
qboolean NET_GetPacket(netadr_t *net_from, msg_t *net_message, const fd_set *fdr);
// Hands every datagram of the ready sockets to the server or the client.
void NET_Event(const fd_set *fdr);
