// network_public.h -- the network protocol: message buffer and Huffman code,
// delta coding, addresses and sockets, the sequenced channel, loopback.
#pragma once

#include <cstddef>
#include <cstring>

#include "common/ycommon.h"

// ===========================================================================
// huffman.cpp -- the fixed Huffman code of protocol 26
// ===========================================================================
// The code is reached only through the message buffer below; its trees and
// the whole-buffer compressor are declared in network_local.h. Its lookup
// tables are here for the inline byte coders of the message buffer. Bits are
// in wire order: a code's first bit is bit 0.

#define HUFF_NYT 256         // symbol of the not-yet-transmitted leaf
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

// ===========================================================================
// msg.cpp -- message buffer and bit packing
// ===========================================================================

// One message being built or parsed; the caller owns the storage.
// Modes: oob 0 = Huffman; oob 1 and raw 0 = plain bytes; oob 1 and raw 1 =
// raw bits (the legacy dialect). The bit order is part of the protocol.
struct msg_t {
    qboolean allowOverflow;  // the owner accepts a cut-off message (never read here)
    qboolean overflowed;     // a write did not fit; later writes are skipped
    qboolean oob;            // byte or raw-bit mode instead of Huffman
    qboolean raw;            // with oob: raw-bit mode; strings start on a fresh byte
    byte *data;
    int maxSize;    // capacity of data in bytes
    int curSize;    // bytes holding data
    int readCount;  // read position in bytes; > curSize after a read past the end
    int bit;        // bit cursor shared by writing and reading
    int readAhead;  // byte where the last inline byte read began: a hint, any value is safe
};

void MSG_Init(msg_t *buf, byte *data, int length);
void MSG_InitOOB(msg_t *buf, byte *data, int length);
void MSG_Clear(msg_t *buf);
void MSG_Bitstream(msg_t *buf);
void MSG_BeginReading(msg_t *msg);
void MSG_BeginReadingOOB(msg_t *msg);
void MSG_RoundBits(msg_t *msg);
void MSG_Copy(msg_t *buf, byte *data, int length, const msg_t *src);

void MSG_WriteBits(msg_t *msg, int value, int bits);
void MSG_WriteChar(msg_t *sb, int c);
void MSG_WriteShort(msg_t *sb, int c);
void MSG_WriteLong(msg_t *sb, int c);
void MSG_WriteFloat(msg_t *sb, float f);
void MSG_WriteAngle(msg_t *sb, float f);
void MSG_WriteAngle16(msg_t *sb, float f);
void MSG_WriteData(msg_t *buf, const void *data, int length);
void MSG_WriteString(msg_t *sb, const char *s);
void MSG_WriteBigString(msg_t *sb, const char *s);
// Appends count bits (from bit 0 of bits on; 8 bytes past them must be
// readable) that a message of the same mode got from writing some values at
// its bit 0: the storage and the fields end as writing those values here
// would leave them. Refuses (qfalse, nothing changed) on a byte-mode message
// and where the values could overflow the storage; the caller then writes
// the values themselves. A message already overflowed takes nothing.
qboolean MSG_AppendBits(msg_t *msg, const byte *bits, int count);

int MSG_ReadBits(msg_t *msg, int bits);
int MSG_ReadChar(msg_t *msg);
int MSG_LookaheadByte(msg_t *msg);
int MSG_ReadShort(msg_t *msg);
int MSG_ReadLong(msg_t *msg);
float MSG_ReadFloat(msg_t *msg);
float MSG_ReadAngle16(msg_t *msg);
void MSG_ReadData(msg_t *msg, void *buffer, int size);
char *MSG_ReadString(msg_t *msg);
char *MSG_ReadBigString(msg_t *msg);
char *MSG_ReadStringLine(msg_t *msg);

// The byte coders, inline: a Huffman-mode byte far enough from the end that
// no limit can be met is one table lookup and a store or an 8-byte load;
// everything else goes through MSG_WriteBits and MSG_ReadBits.
int MSG_ReadByteBits(msg_t *msg);  // MSG_ReadByte's every-mode path

inline void MSG_WriteByte(msg_t *msg, int c) {
    static_assert(offsetof(msg_t, oob) == offsetof(msg_t, overflowed) + sizeof(qboolean) && sizeof(qboolean) == 4,
                  "overflowed and oob are tested with one load");
    uint32_t bit = (uint32_t)msg->bit;  // a negative cursor fails the room test
    uint64_t stopped;                   // overflowed and oob
    memcpy(&stopped, (const char *)msg + offsetof(msg_t, overflowed), sizeof(stopped));
    if (!stopped && msgHuffTables.active && (int)(bit >> 3) + 8 <= msg->maxSize) {
        uint32_t entry = msgHuffTables.encode[(byte)c];
        uint32_t length = entry >> HUFF_LENGTH_SHIFT;
        uint32_t pos = bit & 7;
        byte *p = msg->data + (bit >> 3);
        uint32_t code = (entry & 0xffff) << pos;
        // A byte already begun is ORed into, a byte whose bit 0 is written
        // starts from 0, and bytes past the code are not touched. The bytes
        // after the first come from the code alone, so the next call's load
        // of its first byte does not wait for this one's.
        uint32_t first = p[0];
        first = code | (pos ? first : 0);
        uint32_t end = pos + length;
        bit += length;
        // The cursor's three stores before the data's: stores to one cache
        // line kept together retire faster than stores that alternate lines.
        huff_bloc = (int)bit;
        msg->bit = (int)bit;
        msg->curSize = (int)(bit >> 3) + 1;
        p[0] = (byte)first;
        if (end > 8) {
            p[1] = (byte)(code >> 8);
            if (end > 16) p[2] = (byte)(code >> 16);
        }
        return;
    }
    MSG_WriteBits(msg, c, 8);
}

// 0..255, or -1 at or past the end.
inline int MSG_ReadByte(msg_t *msg) {
    int bit = msg->bit;
    int limit = msg->curSize < msg->maxSize ? msg->curSize : msg->maxSize;
    if (!msg->oob && msgHuffTables.active && msg->readCount <= msg->curSize && (int)((uint32_t)bit >> 3) + 8 <= limit) {
        // The 8 bytes from where the previous byte read began still hold
        // this code, and their address is known before the cursor is: the
        // load does not wait for the last decode. Any other cursor loads at
        // its own byte.
        int base = msg->readAhead;
        uint32_t off = (uint32_t)bit - ((uint32_t)base << 3);
        if (__builtin_expect((uint32_t)base > ((uint32_t)bit >> 3) || off > 64 - HUFF_DECODE_BITS, 0)) {
            base = bit >> 3;
            off = (uint32_t)bit & 7;
        }
        uint64_t acc;
        memcpy(&acc, msg->data + base, sizeof(acc));  // little-endian: the wire's bit order
        uint32_t entry = msgHuffTables.decode[(acc >> off) & (HUFF_DECODE_SIZE - 1)];
        msg->readAhead = bit >> 3;
        bit += (int)(entry >> HUFF_DECODE_SHIFT);
        msg->bit = bit;
        msg->readCount = (bit >> 3) + 1;
        huff_bloc = bit;
        return (int)(entry & 0xff);  // a NYT 256 keeps its low 8 bits
    }
    return MSG_ReadByteBits(msg);
}

int MSG_HashKey(const char *string, int maxlen);
void MSG_ReportChangeVectors_f(void);

// ===========================================================================
// msg.cpp -- delta coding of user commands, entity states, player states
// ===========================================================================
// The dialect follows the message's raw flag: set means legacy protocol 24.

void MSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits);
int MSG_ReadDelta(msg_t *msg, int oldV, int bits);
void MSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV);
float MSG_ReadDeltaFloat(msg_t *msg, float oldV);
void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits);
int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits);
void MSG_WriteDeltaKeyFloat(msg_t *msg, int key, float oldV, float newV);
float MSG_ReadDeltaKeyFloat(msg_t *msg, int key, float oldV);

void MSG_WriteDeltaUsercmd(msg_t *msg, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUsercmd(msg_t *msg, const usercmd_t *from, usercmd_t *to);
void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to);

// to NULL sends the removal of from; force sends an unchanged entity.
void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, qboolean force);
// The caller has read the 10-bit entity number and passes it.
void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number);

// from NULL is an all-zero base.
void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState_t *from, const playerState_t *to);
void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState_t *from, playerState_t *to);

// ===========================================================================
// operations of sequenced messages (one byte each; changing them breaks the
// protocol)
// ===========================================================================

// Server to client.
typedef enum {
    svc_bad = 0,
    svc_nop = 1,
    svc_gamestate = 2,
    svc_configstring = 3,  // only inside a gamestate
    svc_baseline = 4,      // only inside a gamestate
    svc_serverCommand = 5,
    svc_download = 6,
    svc_snapshot = 7,
    svc_EOF = 8,
    svc_voipSpeex = 9,  // never sent
    svc_voipOpus = 10
} svcOp_t;

// Client to server.
typedef enum {
    clc_move = 2,         // user commands, the acknowledged snapshot may be a delta base
    clc_moveNoDelta = 3,  // user commands, a full snapshot wanted
    clc_clientCommand = 4,
    clc_EOF = 5,
    clc_voipSpeex = 6,  // read and ignored
    clc_voipOpus = 7
} clcOp_t;

#define MAX_PACKET_USERCMDS 32  // user commands in one client message

// ===========================================================================
// net_ip.cpp -- addresses and UDP sockets
// ===========================================================================

#define PORT_SERVER 27960  // default UDP port of a server

// netadrType_t: kind of a network address.
typedef enum {
    NETADR_BAD = 0,         // unusable; never sent
    NETADR_BOT = 1,         // a bot client; never sent
    NETADR_LOOPBACK = 2,    // the in-process loopback
    NETADR_BROADCAST = 3,   // IPv4 255.255.255.255
    NETADR_IP = 4,
    NETADR_IP6 = 5,
    NETADR_MULTICAST6 = 6,  // the LAN discovery group
    NETADR_UNSPEC = 7       // only as the wanted family of a lookup
} netadrType_t;

// netsrc_t: which side a channel or loopback ring belongs to.
typedef enum { NETSRC_CLIENT = 0, NETSRC_SERVER = 1 } netsrc_t;
extern const char *const netsrcString[2];  // "client", "server"

// One network address, copied by value (no pointers inside).
struct netadr_t {
    netadrType_t type;
    byte ip[4];         // IPv4, network order
    byte ip6[16];       // IPv6, network order
    uint16_t port;      // network order; 0 for loopback
    uint32_t scope_id;  // IPv6 scope (interface) id
};

// Bits of "net_enabled".
#define NETENABLE_IPV4 0x01
#define NETENABLE_IPV6 0x02
#define NETENABLE_PREFER_IPV6 0x04
#define NETENABLE_NO_MULTICAST 0x08

void NET_Init(void);
void NET_Shutdown(void);
void NET_Restart_f(void);
void NET_Config(qboolean enableNetworking);
// Waits up to msec for datagrams (or a termination signal) and hands each
// received one to the server or the client.
void NET_Sleep(int msec);

// 0 failure (type NETADR_BAD), 1 parsed with a port, 2 without (PORT_SERVER).
// family: NETADR_IP, NETADR_IP6 or NETADR_UNSPEC.
int NET_StringToAdr(const char *s, netadr_t *a, netadrType_t family);
int Sys_StringToAdr(const char *s, netadr_t *a, netadrType_t family);
// The same into an operating-system socket address of at most sadr_len
// bytes; family AF_INET, AF_INET6 or 0 for either (by "net_enabled").
struct sockaddr;
int Sys_StringToSockaddr(const char *s, sockaddr *sadr, int sadr_len, int family);
// Two separate static buffers, each overwritten by its next call.
const char *NET_AdrToString(netadr_t a);
const char *NET_AdrToStringwPort(netadr_t a);
qboolean NET_CompareAdr(netadr_t a, netadr_t b);
qboolean NET_CompareBaseAdr(netadr_t a, netadr_t b);
qboolean NET_CompareBaseAdrMask(netadr_t a, netadr_t b, int netmask);
qboolean NET_IsLocalAddress(netadr_t adr);
qboolean Sys_IsLANAddress(netadr_t adr);
void Sys_ShowIP(void);
// Sends one datagram on the socket of the destination's family; only the
// dispatch of net_chan.cpp calls it.
void Sys_SendPacket(int length, const void *data, netadr_t to);
void NET_JoinMulticast6(void);
void NET_LeaveMulticast6(void);
const char *NET_ErrorString(void);

// ===========================================================================
// net_chan.cpp -- sequenced channel, loopback, delayed packets
// ===========================================================================

// Sizes of the protocol (changing them breaks it).
#define MAX_MSGLEN 16384     // one message, also a reassembled one
#define MAX_PACKETLEN 1400   // one sequenced datagram
#define FRAGMENT_SIZE (MAX_PACKETLEN - 100)  // 1300: fragment payload; a full one means more follow
#define FRAGMENT_BIT (1u << 31)              // marks a fragment in the sequence field
// Storage of a message that Netchan_Process may fill: the largest reassembled
// message comes back behind its 4-byte sequence.
#define NETCHAN_RECV_STORAGE (MAX_MSGLEN + 4)

// One sequenced channel; owned and zeroed by the connection that uses it.
struct netchan_t {
    netsrc_t side;              // NETSRC_CLIENT or NETSRC_SERVER: which end this is
    int dropped;                // packets missing before the last accepted one
    netadr_t remoteAddress;
    int yport;                  // the client's port id (the server side matches on it)

    int incomingSequence;       // last accepted
    int outgoingSequence;       // next to send

    // reassembly of a fragmented incoming message
    int fragmentSequence;
    int fragmentLength;
    byte fragmentBuffer[MAX_MSGLEN];

    // a long outgoing message still being sent in fragments
    qboolean unsentFragments;
    int unsentFragmentStart;    // offset of the next fragment
    int unsentLength;
    byte unsentBuffer[MAX_MSGLEN];

    int challenge;              // key of the protocol-26 check value
    int lastSentTime;           // Sys_Milliseconds at the last send
    int lastSentSize;           // length of the last datagram sent
    qboolean legacy;            // protocol 24: no check value, scrambled
};

void Netchan_Init(int port);
void Netchan_Setup(netsrc_t side, netchan_t *chan, netadr_t adr, int yport, int challenge, qboolean legacy);
// From FRAGMENT_SIZE bytes on only the first fragment goes out; while
// unsentFragments is set the caller sends the rest with
// Netchan_TransmitNextFragment and starts no new message.
void Netchan_Transmit(netchan_t *chan, int length, const byte *data);
void Netchan_TransmitNextFragment(netchan_t *chan);
// qtrue when msg holds a new, complete message; its read position then
// stands after the header (a reassembled message: 4-byte sequence, then the
// payload, readCount 4).
qboolean Netchan_Process(netchan_t *chan, msg_t *msg);
// The protocol-24 scrambler over a finished datagram, in place.
void Netchan_ScramblePacket(msg_t *buf);
void Netchan_UnScramblePacket(msg_t *buf);

// Every datagram leaves through NET_SendPacket: loopback ring, delay queue
// ("cl_packetdelay", "sv_packetdelay") or socket, by the destination.
void NET_SendPacket(netsrc_t side, int length, const void *data, netadr_t to);
// Test hook: when set, receives every datagram bound for the network instead
// of the socket (broadcasts and multicasts never leave a test).
extern void (*net_sendHook)(netsrc_t side, int length, const void *data, netadr_t to);
void NET_SendLoopPacket(netsrc_t side, int length, const void *data);
// 1 when a datagram was taken from this side's loopback ring into msg.
qboolean NET_GetLoopPacket(netsrc_t side, netadr_t *from, msg_t *msg);
void NET_FlushPacketQueue(void);
// Connectionless datagrams: FF FF FF FF and a text or (Huffman-coded) bytes.
void NET_OutOfBandPrint(netsrc_t side, netadr_t adr, const char *format, ...) Y_PRINTF(3, 4);
void NET_OutOfBandData(netsrc_t side, netadr_t adr, const byte *data, int len);
