// net_local.h -- internals of the sockets and the channel: the legacy
// scrambler's constants and the receive steps the frame's wait is made of.
#pragma once

#include <sys/select.h>

#include "network/network_public.h"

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
