// fuzz_server_packets.cpp -- the server's datagrams: connectionless packets
// from any address (status, info, challenges, connects, rcon) and the
// sequenced messages of a connected client (moves, commands, downloads,
// voice) through its channel, with server frames between them that answer
// with snapshots and download blocks. The sample map runs under the
// interpreted bytecode test module; the game ships in a pak, so that a
// download has something to serve.
//
// Input: one byte (bits 0..1: the state of client 0, connected, primed or
// active; bit 2: the legacy dialect), then records of a kind byte, a 16-bit
// length and that many bytes:
//   kind & 3 == 0   a connectionless packet (after the four 0xFF bytes) from
//                   the address (kind >> 2) & 3 picks: loopback, two IPv4 and
//                   one IPv6 address
//   kind & 3 == 1   a datagram from client 0 (channel header and all)
//   kind & 3 == 2   a server frame of 4 x the first byte milliseconds, then
//                   the queued packets and download blocks
//   kind & 3 == 3   a sequenced datagram from an address no client has
// Every input starts from the same server: the client slots are emptied and
// client 0 is set up anew. Bad input may end in a dropped error, never worse.
#include <arpa/inet.h>
#include <stdlib.h>

#include "fuzz/fuzz.h"
#include "network/network_public.h"
#include "server/server_local.h"
#include "server/sv_fake_client.h"
#include "support/game_modules.h"
#include "support/test_client.h"
#include "vm/vm_local.h"

#define FZ_CLIENT_CHALLENGE 1
#define FZ_CLIENT_YPORT 1000  // SV_TestFakeClient's port id of slot 0
#define FZ_MAX_RECORDS 64

static thTempDir_t fz_dir;

void FZ_Init(void) {
    FZ_StartFileSystem(&fz_dir, [](const char *root) {
        if (!TG_WriteSamplePak(root)) abort();
    });
    VM_Init();
    Netchan_Init(0x1234);
    com_dedicated = Cvar_Get("dedicated", "0", 0);
    Cvar_Set("vm_game", "1");
    Cvar_Set("sv_allowDownload", "1");
    Cvar_Set("sv_maxclients", "4");
    Cvar_Set("rconPassword", "fuzzpass");
    FZ_NoError("SV_Init", [] { SV_Init(); });
    FZ_NoError("SV_SpawnServer", [] { SV_SpawnServer("sample", qfalse); });
    if (!gvm) abort();
}

// Empties every slot and sets client 0 up in the state and dialect asked for.
static void FZ_ResetClients(int state, bool legacy) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *cl = &svs.clients[i];
        if (cl->state != CS_FREE) SV_FreeClient(cl);
        memset(cl, 0, sizeof(*cl));
    }
    memset(svs.challenges, 0, sizeof(svs.challenges));
    svClient_t *cl = SV_TestFakeClient(0, (clientState_t)state);
    cl->gentity = SV_GentityNum(0);
    cl->legacy = legacy ? qtrue : qfalse;
    cl->challenge = FZ_CLIENT_CHALLENGE;
    Netchan_Setup(NETSRC_SERVER, &cl->netchan, cl->netchan.remoteAddress, FZ_CLIENT_YPORT, FZ_CLIENT_CHALLENGE, cl->legacy);
    Y_strncpyz(cl->userinfo, "\\name\\fuzzer\\rate\\25000\\cl_voipProtocol\\opus", sizeof(cl->userinfo));
    cl->voipEnabled = cl->legacy ? qfalse : qtrue;  // as its userinfo says
    cl->gamestateMessage = -1;
}

static netadr_t FZ_Address(int which) {
    netadr_t adr{};
    switch (which) {
        case 0: adr.type = NETADR_LOOPBACK; break;
        case 1: adr.type = NETADR_IP, adr.ip[0] = 127, adr.ip[3] = 1, adr.port = htons(27961); break;
        case 2: adr.type = NETADR_IP, adr.ip[0] = 192, adr.ip[2] = 2, adr.ip[3] = 7, adr.port = htons(5000); break;
        default: adr.type = NETADR_IP6, adr.ip6[15] = 1, adr.port = htons(27962); break;
    }
    return adr;
}

// One datagram into the server, in a buffer of exactly its size.
static void FZ_Deliver(const netadr_t &from, const uint8_t *data, size_t length, bool connectionless) {
    size_t total = length + (connectionless ? 4 : 0);
    byte *buffer = (byte *)malloc(total ? total : 1);
    if (connectionless) memset(buffer, 0xFF, 4);
    memcpy(buffer + (connectionless ? 4 : 0), data, length);
    msg_t msg;
    MSG_Init(&msg, buffer, (int)total);
    msg.curSize = (int)total;
    FZ_DropOnly("SV_PacketEvent", [&] { SV_PacketEvent(&from, &msg); });
    free(buffer);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    fzReader_t in{data, size};
    const int setup = in.Byte();
    static const int states[4] = {CS_CONNECTED, CS_PRIMED, CS_ACTIVE, CS_ACTIVE};
    FZ_ResetClients(states[setup & 3], (setup & 4) != 0);

    for (int records = 0; in.More() && records < FZ_MAX_RECORDS; records++) {
        const int kind = in.Byte();
        const uint8_t *body;
        size_t length = in.Take(in.Short(), &body);
        switch (kind & 3) {
            case 0: FZ_Deliver(FZ_Address((kind >> 2) & 3), body, length, true); break;
            case 1: FZ_Deliver(FZ_Address(0), body, length, false); break;
            case 3: FZ_Deliver(FZ_Address(1 + ((kind >> 2) % 3)), body, length, false); break;
            default: {
                const int msec = 4 * (length ? body[0] : 12);
                FZ_DropOnly("SV_Frame", [msec] {
                    SV_Frame(msec);
                    SV_SendQueuedPackets();  // download blocks, as the common frame sends them
                });
                break;
            }
        }
        if (!gvm) abort();  // the map must stay up
    }
    return 0;
}

// ===========================================================================
// seeds: what a client sends, in both dialects
// ===========================================================================

struct fzRecords_t {
    std::vector<uint8_t> bytes;
    void Add(int kind, const std::string &body) {
        bytes.push_back((uint8_t)kind);
        bytes.push_back((uint8_t)(body.size() & 0xFF));
        bytes.push_back((uint8_t)(body.size() >> 8));
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    void Frame(int msec) { Add(2, std::string(1, (char)(msec / 4))); }
};

// The test client on client 0's channel: the datagrams of what `send` makes
// it send, as records after the setup byte.
template <class F>
static void FZ_SeedClient(const char *name, int state, bool legacy, F &&send) {
    std::vector<std::string> datagrams;
    TestClient c;
    c.legacy = legacy;
    c.yport = FZ_CLIENT_YPORT;
    c.capture = &datagrams;
    c.AttachChannel(FZ_CLIENT_CHALLENGE, sv.serverId);
    fzRecords_t r;
    r.bytes.push_back((uint8_t)(state | (legacy ? 4 : 0)));
    send(c, [&] {
        for (const std::string &d : datagrams) r.Add(1, d);
        datagrams.clear();
    }, r);
    for (const std::string &d : datagrams) r.Add(1, d);
    FZ_Seed(va("%s_%s", name, legacy ? "24" : "26"), r.bytes);
}

void FZ_WriteSeeds(void) {
    // connectionless packets from every address
    fzRecords_t oob;
    oob.bytes.push_back(2);
    const char *texts[] = {"getstatus 77",
                           "getinfo xyz",
                           "getchallenge 1234",
                           "connect \"\\name\\joiner\\protocol\\26\\yport\\555\\challenge\\0\\rate\\25000\"",
                           "rcon fuzzpass status",
                           "rcon wrong status",
                           "disconnect"};
    int address = 0;
    for (const char *t : texts) oob.Add((address++ & 3) << 2, t);
    oob.Frame(100);
    FZ_Seed("connectionless", oob.bytes);

    for (bool legacy : {false, true}) {
        FZ_SeedClient("moves", 2, legacy, [](TestClient &c, auto flush, fzRecords_t &r) {
            for (int i = 0; i < 4; i++) {
                c.SendPacket(2, 100);
                flush();
                r.Frame(50);
            }
        });
        FZ_SeedClient("commands", 2, legacy, [](TestClient &c, auto flush, fzRecords_t &r) {
            c.AddCommand("userinfo \"\\name\\renamed\\rate\\9000\\snaps\\40\"");
            c.AddCommand("cp " + std::to_string(sv.serverId) + " 1 2 @ 3 4");
            c.AddCommand("vdr");
            c.AddCommand("say hello");
            c.SendPacket(1, 0);
            flush();
            r.Frame(50);
            c.AddCommand("disconnect");
            c.SendPacket();
        });
        FZ_SeedClient("download", 1, legacy, [](TestClient &c, auto flush, fzRecords_t &r) {
            c.AddCommand("download " TG_SAMPLE_PAK);
            c.SendPacket();
            flush();
            for (int block = 0; block < 3; block++) {
                r.Frame(100);
                c.AddCommand("nextdl " + std::to_string(block));
                c.SendPacket();
                flush();
            }
            c.AddCommand("stopdl");
            c.AddCommand("donedl");
            c.SendPacket();
        });
        FZ_SeedClient("voice", 2, legacy, [](TestClient &c, auto flush, fzRecords_t &r) {
            tcVoice_t voice;
            voice.data = std::string(40, '\x55');
            c.SendVoice(voice, 1);
            flush();
            r.Frame(50);
            voice.sequence = 1;
            voice.flags = 2;
            c.SendVoice(voice, ~0ull, 30);
            flush();
            r.Frame(50);
        });
    }
}
