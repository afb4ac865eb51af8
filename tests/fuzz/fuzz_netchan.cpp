// fuzz_netchan.cpp -- the sequenced channel's receiving side, on either end
// of a connection and in both dialects, fed any run of datagrams.
//
// Input: one byte (bit 0: the server end receives, else the client end;
// bit 1: protocol 24), then datagrams, each a 16-bit little-endian length
// and its bytes. The channel is set up with a fixed challenge, so seeds from
// a real sender pass the protocol-26 check value. A bad datagram is refused
// by the result alone: any error raised is a finding.
#include "fuzz/fuzz.h"
#include "network/network_local.h"

#define FZ_CHALLENGE 0x5eed1234
#define FZ_YPORT 0x4321

void FZ_Init(void) {
    FZ_StartCore(false);
    Netchan_Init(FZ_YPORT);
}

static netadr_t FZ_Loopback(void) {
    netadr_t adr{};
    adr.type = NETADR_LOOPBACK;
    return adr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    netsrc_t side = (data[0] & 1) ? NETSRC_SERVER : NETSRC_CLIENT;
    qboolean legacy = (data[0] & 2) ? qtrue : qfalse;
    fzReader_t in{data + 1, size - 1};

    static netchan_t chan;
    Netchan_Setup(side, &chan, FZ_Loopback(), FZ_YPORT, FZ_CHALLENGE, legacy);
    // the receive buffer of the sockets, exactly, so the sanitizer sees past it
    byte *buffer = (byte *)malloc(NET_RECV_BUFFER);
    while (in.More()) {
        const uint8_t *datagram;
        int length = (int)in.Take(in.Short() % NET_RECV_BUFFER, &datagram);
        memcpy(buffer, datagram, length);
        msg_t msg;
        MSG_InitOOB(&msg, buffer, NET_RECV_BUFFER);
        msg.curSize = length;
        FZ_NoError("Netchan_Process", [&] {
            if (!Netchan_Process(&chan, &msg)) return;
            if (msg.readCount < 0 || msg.curSize > msg.maxSize || msg.readCount > msg.curSize) {
                fprintf(stderr, "accepted message with read position %d of %d bytes (capacity %d)\n", msg.readCount, msg.curSize,
                        msg.maxSize);
                abort();
            }
            // what the server or the client reads next: the whole message
            volatile unsigned sum = 0;
            while (msg.readCount < msg.curSize) sum = sum + MSG_ReadByte(&msg);
        });
    }
    free(buffer);
    return 0;
}

// ===========================================================================
// seeds: what a real channel of the other end sends, through the loopback
// ===========================================================================

void FZ_WriteSeeds(void) {
    static netchan_t sender;
    static byte message[MAX_MSGLEN];
    static byte received[NET_RECV_BUFFER];
    for (int flags = 0; flags < 4; flags++) {
        netsrc_t receiver = (flags & 1) ? NETSRC_SERVER : NETSRC_CLIENT;
        qboolean legacy = (flags & 2) ? qtrue : qfalse;
        // a short message, one fragment and an empty end, three fragments,
        // and two whole messages with a lost one between them
        const int lengths[][3] = {{100, 0, 0}, {FRAGMENT_SIZE, 0, 0}, {2700, 0, 0}, {40, -1, 60}};
        for (int s = 0; s < 4; s++) {
            Netchan_Setup(receiver == NETSRC_SERVER ? NETSRC_CLIENT : NETSRC_SERVER, &sender, FZ_Loopback(), FZ_YPORT,
                          FZ_CHALLENGE, legacy);
            for (int m = 0; m < 3 && lengths[s][m]; m++) {
                int length = lengths[s][m];
                if (length < 0) {
                    sender.outgoingSequence++;
                    continue;
                }
                for (int i = 0; i < length; i++) message[i] = (byte)(i * 7 + m);
                Netchan_Transmit(&sender, length, message);
                while (sender.unsentFragments) Netchan_TransmitNextFragment(&sender);
            }
            std::vector<uint8_t> seed{(uint8_t)flags};
            msg_t msg;
            netadr_t from;
            MSG_InitOOB(&msg, received, sizeof(received));
            while (NET_GetLoopPacket(receiver, &from, &msg)) {
                seed.push_back((uint8_t)msg.curSize);
                seed.push_back((uint8_t)(msg.curSize >> 8));
                seed.insert(seed.end(), received, received + msg.curSize);
            }
            FZ_Seed(va("chan%d_%d", flags, s), seed);
        }
    }
}
