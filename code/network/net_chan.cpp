// net_chan.cpp -- the sequenced network channel, loopback, delayed packets
// and out-of-band messages.
//
// Sections: the legacy scrambler; the channel (set-up, sending whole
// messages and fragments, receiving with reassembly); the one dispatch every
// datagram leaves through (loopback rings, delay queue, sockets); the
// connectionless senders.
//
// Packet header, plain little-endian bytes (changing it breaks the protocol):
//   32 bits  sequence; bit 31 marks a fragment
//   16 bits  yport, only from the client side
//   32 bits  check value challenge ^ (sequence * challenge), protocol 26 only
//   16 bits  fragment start   } fragments only
//   16 bits  fragment length  }
// In protocol 24 the datagram is scrambled from byte 6 on.
#include "network/network_local.h"

#define MAX_LOOPBACK 16                 // datagrams a loopback ring holds
#define MAX_LOOPBACK_PACKET MAX_MSGLEN  // the largest datagram the engine sends
#define MAX_PACKET_DELAY 999            // cap of "cl_packetdelay" and "sv_packetdelay"

const char *const netsrcString[2] = {"client", "server"};

// One side's loopback inbox.
struct loopback_t {
    struct {
        byte data[MAX_LOOPBACK_PACKET];
        int datalen;
    } msgs[MAX_LOOPBACK];  // slot = counter & (MAX_LOOPBACK - 1)
    int get;               // datagrams taken out; only grows
    int send;              // datagrams put in; only grows
};

// A datagram held back to simulate latency; small-zone blocks.
struct delayedPacket_t {
    delayedPacket_t *next;
    int length;
    byte *data;
    netadr_t to;
    int release;  // Sys_Milliseconds after which it may leave
};

static struct {
    loopback_t loopbacks[2];       // indexed by netsrc_t
    delayedPacket_t *packetQueue;  // oldest first
    cvarRecord_t *showpackets;
    cvarRecord_t *showdrop;
    cvarRecord_t *yport;  // "net_yport"
} chan;

static qboolean Netchan_ShowPackets(void) { return chan.showpackets && chan.showpackets->integer ? qtrue : qfalse; }

static qboolean Netchan_ShowDrop(void) { return Netchan_ShowPackets() || (chan.showdrop && chan.showdrop->integer) ? qtrue : qfalse; }

void Netchan_Init(int port) {
    port &= 0xFFFF;
    chan.showpackets = Cvar_Get("showpackets", "0", CVAR_TEMP);
    chan.showdrop = Cvar_Get("showdrop", "0", CVAR_TEMP);
    chan.yport = Cvar_Get("net_yport", va("%i", port), CVAR_INIT);
}

// ===========================================================================
// legacy scrambler
// ===========================================================================

struct scrambleKey_t {
    uint32_t k[MAX_PACKETLEN];  // one key word per byte
    int mask;                   // swap distance mask
};

static void Netchan_ScrambleKey(const msg_t *buf, scrambleKey_t *key) {
    uint32_t n = (uint32_t)buf->curSize;
    uint32_t word0 =
        (uint32_t)buf->data[0] | ((uint32_t)buf->data[1] << 8) | ((uint32_t)buf->data[2] << 16) | ((uint32_t)buf->data[3] << 24);
    uint32_t state = n * SCRAMBLE_LENGTH_MUL ^ SCRAMBLE_SEED_XOR ^ word0 * SCRAMBLE_WORD_MUL;
    for (uint32_t i = 0; i < n; i++) {
        state = state * SCRAMBLE_LCG_MUL + SCRAMBLE_LCG_ADD;
        key->k[i] = state;
    }
    // the largest 2^j - 1 below the scrambled length
    int span = (int)n - SCRAMBLE_PLAIN_BYTES;
    int mask = 0;
    while (mask * 2 + 1 < span) mask = mask * 2 + 1;
    key->mask = mask;
}

// A datagram of at most SCRAMBLE_PLAIN_BYTES is left alone; one above
// MAX_PACKETLEN is a drop error.
static qboolean Netchan_ScrambleCheck(const msg_t *buf) {
    if (buf->curSize > MAX_PACKETLEN) Com_Error(ERRLVL_DROP, "MAX_PACKETLEN");
    return buf->curSize > SCRAMBLE_PLAIN_BYTES ? qtrue : qfalse;
}

void Netchan_ScramblePacket(msg_t *buf) {
    if (!Netchan_ScrambleCheck(buf)) return;
    scrambleKey_t key;
    Netchan_ScrambleKey(buf, &key);
    byte *d = buf->data;
    int n = buf->curSize;
    for (int i = SCRAMBLE_PLAIN_BYTES; i < n; i++) d[i] ^= (byte)key.k[i];
    for (int i = SCRAMBLE_PLAIN_BYTES; i < n; i++) {
        int j = SCRAMBLE_PLAIN_BYTES + (int)(key.k[i] & (uint32_t)key.mask);
        byte t = d[i];
        d[i] = d[j];
        d[j] = t;
    }
}

void Netchan_UnScramblePacket(msg_t *buf) {
    if (!Netchan_ScrambleCheck(buf)) return;
    scrambleKey_t key;
    Netchan_ScrambleKey(buf, &key);
    byte *d = buf->data;
    int n = buf->curSize;
    for (int i = n - 1; i >= SCRAMBLE_PLAIN_BYTES; i--) {
        int j = SCRAMBLE_PLAIN_BYTES + (int)(key.k[i] & (uint32_t)key.mask);
        byte t = d[i];
        d[i] = d[j];
        d[j] = t;
    }
    for (int i = SCRAMBLE_PLAIN_BYTES; i < n; i++) d[i] ^= (byte)key.k[i];
}

// ===========================================================================
// the channel
// ===========================================================================

static int Netchan_CheckValue(int challenge, int sequence) {
    return (int)((uint32_t)challenge ^ ((uint32_t)sequence * (uint32_t)challenge));
}

void Netchan_Setup(netsrc_t side, netchan_t *c, netadr_t adr, int yport, int challenge, qboolean legacy) {
    memset(c, 0, sizeof(*c));
    c->side = side;
    c->remoteAddress = adr;
    c->yport = yport;
    c->incomingSequence = 0;
    c->outgoingSequence = 1;
    c->challenge = challenge;
    c->legacy = legacy;
}

// Header common to whole messages and fragments.
static void Netchan_WriteHeader(netchan_t *c, msg_t *send, uint32_t sequenceField) {
    MSG_WriteLong(send, (int)sequenceField);
    if (c->side == NETSRC_CLIENT) MSG_WriteShort(send, chan.yport ? chan.yport->integer : 0);
    if (!c->legacy) MSG_WriteLong(send, Netchan_CheckValue(c->challenge, c->outgoingSequence));
}

static void Netchan_SendDatagram(netchan_t *c, msg_t *send) {
    if (c->legacy) Netchan_ScramblePacket(send);
    NET_SendPacket(c->side, send->curSize, send->data, c->remoteAddress);
    c->lastSentTime = Sys_Milliseconds();
    c->lastSentSize = send->curSize;
}

void Netchan_TransmitNextFragment(netchan_t *c) {
    byte send_buf[MAX_PACKETLEN];
    msg_t send;
    MSG_InitOOB(&send, send_buf, sizeof(send_buf));

    int fragmentLength = FRAGMENT_SIZE;
    if (c->unsentFragmentStart + fragmentLength > c->unsentLength) fragmentLength = c->unsentLength - c->unsentFragmentStart;

    Netchan_WriteHeader(c, &send, (uint32_t)c->outgoingSequence | FRAGMENT_BIT);
    MSG_WriteShort(&send, c->unsentFragmentStart);
    MSG_WriteShort(&send, fragmentLength);
    MSG_WriteData(&send, c->unsentBuffer + c->unsentFragmentStart, fragmentLength);
    Netchan_SendDatagram(c, &send);

    if (Netchan_ShowPackets()) {
        Com_Printf("%s send %4i : s=%i fragment=%i,%i\n", netsrcString[c->side], send.curSize, c->outgoingSequence, c->unsentFragmentStart,
                   fragmentLength);
    }

    c->unsentFragmentStart += fragmentLength;
    // a fragment shorter than FRAGMENT_SIZE (maybe empty) ends the message
    if (c->unsentFragmentStart == c->unsentLength && fragmentLength != FRAGMENT_SIZE) {
        c->outgoingSequence++;
        c->unsentFragments = qfalse;
    }
}

void Netchan_Transmit(netchan_t *c, int length, const byte *data) {
    if (length > MAX_MSGLEN) Com_Error(ERRLVL_DROP, "Netchan_Transmit: length = %i", length);
    c->unsentFragmentStart = 0;

    if (length >= FRAGMENT_SIZE) {
        c->unsentFragments = qtrue;
        c->unsentLength = length;
        memcpy(c->unsentBuffer, data, length);
        Netchan_TransmitNextFragment(c);
        return;
    }

    byte send_buf[MAX_PACKETLEN];
    msg_t send;
    MSG_InitOOB(&send, send_buf, sizeof(send_buf));
    Netchan_WriteHeader(c, &send, (uint32_t)c->outgoingSequence);
    c->outgoingSequence++;
    MSG_WriteData(&send, data, length);
    Netchan_SendDatagram(c, &send);

    if (Netchan_ShowPackets()) {
        Com_Printf("%s send %4i : s=%i ack=%i\n", netsrcString[c->side], send.curSize, c->outgoingSequence - 1, c->incomingSequence);
    }
}

static qboolean Netchan_ProcessBytes(netchan_t *c, msg_t *msg) {
    if (c->legacy) {
        // nothing that long is sent on a channel; refusing it here keeps a
        // stray datagram from raising the scrambler's error
        if (msg->curSize > MAX_PACKETLEN) {
            if (Netchan_ShowDrop()) {
                Com_Printf("%s:illegal packet length %i\n", NET_AdrToString(c->remoteAddress), msg->curSize);
            }
            return qfalse;
        }
        Netchan_UnScramblePacket(msg);
    }

    MSG_BeginReadingOOB(msg);
    uint32_t field = (uint32_t)MSG_ReadLong(msg);
    qboolean fragmented = (field & FRAGMENT_BIT) ? qtrue : qfalse;
    int sequence = (int)(field & ~FRAGMENT_BIT);

    if (c->side == NETSRC_SERVER) MSG_ReadShort(msg);  // yport: matched by the server already

    if (!c->legacy) {
        int check = MSG_ReadLong(msg);
        if (check != Netchan_CheckValue(c->challenge, sequence)) return qfalse;
    }

    int fragmentStart = 0, fragmentLength = 0;
    if (fragmented) {
        fragmentStart = MSG_ReadShort(msg);
        fragmentLength = MSG_ReadShort(msg);
    }

    // a datagram shorter than its own header carries no message: the fields
    // above were read past its end
    if (msg->readCount > msg->curSize) {
        if (Netchan_ShowDrop()) Com_Printf("%s:runt packet of %i bytes\n", NET_AdrToString(c->remoteAddress), msg->curSize);
        return qfalse;
    }

    if (Netchan_ShowPackets()) {
        if (fragmented) {
            Com_Printf("%s recv %4i : s=%i fragment=%i,%i\n", netsrcString[c->side], msg->curSize, sequence, fragmentStart, fragmentLength);
        } else {
            Com_Printf("%s recv %4i : s=%i\n", netsrcString[c->side], msg->curSize, sequence);
        }
    }

    // late or duplicated
    if (sequence <= c->incomingSequence) {
        if (Netchan_ShowDrop()) {
            Com_Printf("%s:Out of order packet %i at %i\n", NET_AdrToString(c->remoteAddress), sequence, c->incomingSequence);
        }
        return qfalse;
    }

    c->dropped = sequence - (c->incomingSequence + 1);
    if (c->dropped > 0 && Netchan_ShowDrop()) {
        Com_Printf("%s:Dropped %i packets at %i\n", NET_AdrToString(c->remoteAddress), c->dropped, sequence);
    }

    if (!fragmented) {
        c->incomingSequence = sequence;
        return qtrue;
    }

    // reassembly: a new sequence discards a partial message
    if (sequence != c->fragmentSequence) {
        c->fragmentSequence = sequence;
        c->fragmentLength = 0;
    }
    if (fragmentStart != c->fragmentLength) {
        if (Netchan_ShowDrop()) Com_Printf("%s:Dropped a message fragment\n", NET_AdrToString(c->remoteAddress));
        return qfalse;
    }
    if (fragmentLength < 0 || msg->readCount + fragmentLength > msg->curSize ||
        c->fragmentLength + fragmentLength > (int)sizeof(c->fragmentBuffer)) {
        if (Netchan_ShowDrop()) Com_Printf("%s:illegal fragment length\n", NET_AdrToString(c->remoteAddress));
        return qfalse;
    }

    memcpy(c->fragmentBuffer + c->fragmentLength, msg->data + msg->readCount, fragmentLength);
    c->fragmentLength += fragmentLength;

    if (fragmentLength == FRAGMENT_SIZE) return qfalse;  // more follow

    if (c->fragmentLength + 4 > msg->maxSize) {
        Com_Printf("%s:fragmentLength %i > msg->maxsize\n", NET_AdrToString(c->remoteAddress), c->fragmentLength);
        return qfalse;
    }

    // the whole message: its sequence, then the payload
    uint32_t seq = (uint32_t)sequence;
    msg->data[0] = (byte)seq;
    msg->data[1] = (byte)(seq >> 8);
    msg->data[2] = (byte)(seq >> 16);
    msg->data[3] = (byte)(seq >> 24);
    memcpy(msg->data + 4, c->fragmentBuffer, c->fragmentLength);
    msg->curSize = c->fragmentLength + 4;
    c->fragmentLength = 0;
    msg->readCount = 4;
    msg->bit = 32;

    // the legacy dialect leaves the incoming sequence where it was
    if (!c->legacy) c->incomingSequence = sequence;
    return qtrue;
}

// The header is plain bytes whatever mode the owner set for the payload.
qboolean Netchan_Process(netchan_t *c, msg_t *msg) {
    qboolean raw = msg->raw;
    msg->raw = qfalse;
    qboolean accepted = Netchan_ProcessBytes(c, msg);
    msg->raw = raw;
    return accepted;
}

// ===========================================================================
// loopback
// ===========================================================================

void NET_SendLoopPacket(netsrc_t side, int length, const void *data) {
    if (length < 0 || length > MAX_LOOPBACK_PACKET) return;  // larger than anything the engine sends
    loopback_t *loop = &chan.loopbacks[side ^ 1];
    int i = loop->send & (MAX_LOOPBACK - 1);
    loop->send++;
    memcpy(loop->msgs[i].data, data, length);
    loop->msgs[i].datalen = length;
}

qboolean NET_GetLoopPacket(netsrc_t side, netadr_t *from, msg_t *msg) {
    loopback_t *loop = &chan.loopbacks[side];

    for (;;) {
        if (loop->send - loop->get > MAX_LOOPBACK) loop->get = loop->send - MAX_LOOPBACK;  // the oldest were overwritten
        if (loop->get >= loop->send) return qfalse;

        int i = loop->get & (MAX_LOOPBACK - 1);
        loop->get++;
        if (loop->msgs[i].datalen > msg->maxSize) continue;  // does not fit the reader's storage

        memcpy(msg->data, loop->msgs[i].data, loop->msgs[i].datalen);
        msg->curSize = loop->msgs[i].datalen;
        memset(from, 0, sizeof(*from));
        from->type = NETADR_LOOPBACK;
        return qtrue;
    }
}

// ===========================================================================
// delayed packets and the dispatch
// ===========================================================================

static void NET_QueuePacket(int length, const void *data, netadr_t to, int offset) {
    delayedPacket_t *newp = (delayedPacket_t *)S_Malloc(sizeof(delayedPacket_t));
    newp->data = (byte *)S_Malloc(length > 0 ? length : 1);
    memcpy(newp->data, data, length);
    newp->length = length;
    newp->to = to;

    if (offset > MAX_PACKET_DELAY) offset = MAX_PACKET_DELAY;
    float timescale = com_timescale ? com_timescale->value : Cvar_VariableValue("timescale");
    // a stopped or reversed clock would make the delay endless or negative
    if (timescale > 0) offset = (int)((float)offset / timescale);
    newp->release = Sys_Milliseconds() + offset;
    newp->next = NULL;

    delayedPacket_t **tail = &chan.packetQueue;
    while (*tail) tail = &(*tail)->next;
    *tail = newp;
}

void NET_FlushPacketQueue(void) {
    while (chan.packetQueue) {
        if (chan.packetQueue->release >= Sys_Milliseconds()) break;
        delayedPacket_t *last = chan.packetQueue;
        chan.packetQueue = last->next;
        Sys_SendPacket(last->length, last->data, last->to);
        Z_Free(last->data);
        Z_Free(last);
    }
}

void (*net_sendHook)(netsrc_t side, int length, const void *data, netadr_t to);

void NET_SendPacket(netsrc_t side, int length, const void *data, netadr_t to) {
    if (Netchan_ShowPackets() && length >= 4 && !memcmp(data, "\xFF\xFF\xFF\xFF", 4)) {
        Com_Printf("send packet %4i\n", length);
    }

    if (to.type == NETADR_LOOPBACK) {
        NET_SendLoopPacket(side, length, data);
        return;
    }
    if (to.type == NETADR_BOT || to.type == NETADR_BAD) return;
    if (net_sendHook) {
        net_sendHook(side, length, data, to);
        return;
    }

    int delay = Cvar_VariableIntegerValue(side == NETSRC_CLIENT ? "cl_packetdelay" : "sv_packetdelay");
    if (delay > 0) {
        NET_QueuePacket(length, data, to, delay);
        return;
    }
    Sys_SendPacket(length, data, to);
}

// ===========================================================================
// connectionless messages
// ===========================================================================

void NET_OutOfBandPrint(netsrc_t side, netadr_t adr, const char *format, ...) {
    char string[MAX_MSGLEN];
    string[0] = string[1] = string[2] = string[3] = (char)0xFF;

    va_list argptr;
    va_start(argptr, format);
    Y_vsnprintf(string + 4, sizeof(string) - 4, format, argptr);
    va_end(argptr);

    NET_SendPacket(side, 4 + (int)strlen(string + 4), string, adr);
}

void NET_OutOfBandData(netsrc_t side, netadr_t adr, const byte *data, int len) {
    byte string[MAX_MSGLEN * 2];
    if (len < 0 || len > (int)sizeof(string) - 4) return;  // does not fit the datagram buffer
    string[0] = string[1] = string[2] = string[3] = 0xFF;
    memcpy(string + 4, data, len);

    msg_t mbuf;
    memset(&mbuf, 0, sizeof(mbuf));
    mbuf.data = string;
    mbuf.maxSize = (int)sizeof(string);
    mbuf.curSize = len + 4;
    Huff_Compress(&mbuf, 12);
    NET_SendPacket(side, mbuf.curSize, mbuf.data, adr);
}
