// fake_server.h -- a scripted fake game server for in-process client tests.
// It owns UDP sockets of its own on 127.0.0.1 and ::1 and speaks through the
// engine's message, delta and channel code in either dialect: the test reads
// what the client sent and answers step by step.
//
// Also the writers of server messages (gamestate, reliable commands,
// snapshots), usable without sockets: a parser test builds a message and
// hands it to the client directly.
#pragma once

#include <string>
#include <vector>

#include "network/network_public.h"

// ===========================================================================
// server messages
// ===========================================================================

// Storage and buffer of one server message.
struct fkMessage_t {
    byte data[MAX_MSGLEN];
    msg_t msg;
};

// Starts a message: protocol 26 in Huffman bits led by the reliable
// acknowledge, the legacy dialect in raw bits without one.
void FK_BeginMessage(fkMessage_t *m, bool legacy, int reliableAcknowledge);
// Closes it with svc_EOF (the legacy dialect may leave it out).
void FK_EndMessage(fkMessage_t *m);

struct fkConfigstring_t {
    int index;
    std::string text;
};

struct fkGamestate_t {
    int commandSequence = 0;
    std::vector<fkConfigstring_t> configstrings;
    std::vector<entityState_t> baselines;  // numbers from each state
    int clientNum = 0;                     // protocol 26 only
    int checksumFeed = 0;
};
void FK_WriteGamestate(msg_t *msg, const fkGamestate_t &gs);

void FK_WriteServerCommand(msg_t *msg, int sequence, const char *text);

struct fkSnapshot_t {
    int reliableAcknowledge = 0;  // legacy only: carried in the snapshot
    int serverTime = 0;
    int deltaOffset = 0;  // 0: not delta-compressed
    int snapFlags = 0;
    std::vector<byte> areamask;
    playerState_t ps{};
    std::vector<entityState_t> entities;  // ascending numbers
};
// Writes the snapshot, its player state and entities delta-coded against
// from (none: the all-zero player state and the baselines).
void FK_WriteSnapshot(msg_t *msg, const fkSnapshot_t &snap, const fkSnapshot_t *from, const std::vector<entityState_t> &baselines);

// ===========================================================================
// the server on sockets
// ===========================================================================

// One datagram the fake server received.
// The server's sockets: two addresses on 127.0.0.1 (a second one to answer
// from elsewhere) and one on ::1.
enum { FK_V4 = 0, FK_V4B = 1, FK_V6 = 2, FK_SOCKETS = 3 };

struct fkDatagram_t {
    int socket = 0;  // which of the server's sockets (FK_V4 ...)
    netadr_t from{};
    std::vector<byte> bytes;
    bool Connectionless() const;
    std::string Text() const;  // after the four 0xFF bytes
};

struct fkServer_t {
    int fd[FK_SOCKETS] = {-1, -1, -1};
    netadr_t adr[FK_SOCKETS]{};  // their addresses, ports included
    // the channel once the client is accepted
    int chanSocket = 0;
    netchan_t chan{};

    // Opens the sockets at ports the system chooses (the IPv6 one only when
    // the machine has ::1); true when both IPv4 ones opened.
    bool Open();
    void Close();
    ~fkServer_t() { Close(); }
    std::string AdrText(int socket) const;  // "127.0.0.1:port" or "[::1]:port"

    bool Receive(fkDatagram_t *d, int timeoutMsec);
    // The next connectionless datagram, skipping sequenced ones.
    bool ReceiveText(fkDatagram_t *d, int timeoutMsec);
    void SendBytes(int socket, const netadr_t &to, const void *data, int len);
    void SendText(int socket, const netadr_t &to, const std::string &text);

    // Sets the channel up towards the client.
    void Accept(int socket, const netadr_t &client, int challenge, bool legacy);
    // Sends a finished message through the channel (fragments included).
    void SendMessage(const msg_t *msg);
    // The next sequenced client packet accepted by the channel; its read
    // position stands after the header, in the dialect's bit mode.
    bool ReceiveMessage(fkMessage_t *m, int timeoutMsec);
};
