// fuzz_browser.cpp -- the server browser's reply parsers on any datagram:
// master replies (plain and extended), "infoResponse" and "statusResponse",
// from the master and a status slot's server, with a ping slot waiting.
//
// Input: one byte (bits 0..1: 0 plain master reply, 1 extended, 2 info,
// 3 status), then the datagram after the four 0xFF bytes. No input may
// raise an error.
#include <stdlib.h>

#include "client/client_local.h"
#include "fuzz/fuzz_client.h"
#include "support/renderer_fixture.h"

static netadr_t fz_from;

void FZ_Init(void) {
    FZ_StartClient();
    NET_StringToAdr("192.168.0.9:27960", &fz_from, NETADR_IP);
}

static const char *const fz_words[4] = {"getserversResponse", "getserversExtResponse", "infoResponse\n", "statusResponse\n"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_MSGLEN - 4) return 0;
    int kind = data[0] & 3;
    // the peers the parsers take replies from
    cls.globalServerMaster = fz_from;
    if (cls.numglobalservers >= MAX_GLOBAL_SERVERS - 300) cls.numglobalservers = -1;
    cls.browseSource = BROWSE_LOCAL;
    cl_pinglist[0].adr = fz_from;
    cl_pinglist[0].time = 0;
    cl_serverStatusList[0].address = fz_from;
    cl_serverStatusList[0].print = qtrue;

    // exactly the datagram's bytes, so the sanitizer sees past them
    int length = 4 + (int)size - 1;
    byte *buffer = (byte *)malloc(length);
    memset(buffer, 0xff, 4);
    memcpy(buffer + 4, data + 1, size - 1);
    msg_t msg;
    MSG_Init(&msg, buffer, length);
    msg.curSize = length;
    netadr_t from = fz_from;
    FZ_NoError("browser reply", [&] {
        MSG_BeginReadingOOB(&msg);
        MSG_ReadLong(&msg);
        MSG_ReadStringLine(&msg);  // the word, as the dispatcher reads it
        if (kind < 2)
            CL_ServersResponsePacket(&from, &msg, kind ? qtrue : qfalse);
        else if (kind == 2)
            CL_ServerInfoPacket(&from, &msg);
        else
            CL_ServerStatusResponse(&from, &msg);
    });
    free(buffer);
    (void)fz_words;
    return 0;
}

void FZ_WriteSeeds(void) {
    FZ_Seed("master", std::string("\x00", 1) + fz_words[0] + "\\c0a800016d38\\0a0000026d39\\EOT");
    FZ_Seed("master_ext", std::string("\x01", 1) + fz_words[1] + "/" + std::string(16, '\x20') + "\x6d\x38\\c0a800016d38\\EOT");
    FZ_Seed("info", std::string("\x02", 1) + fz_words[2] + "\"\\gamename\\Vantorra\\protocol\\26\\hostname\\h\"");
    FZ_Seed("info_open", std::string("\x02", 1) + fz_words[2] + "\"\\gamename\\Vantorra\\protocol\\26");
    FZ_Seed("status", std::string("\x03", 1) + fz_words[3] + "\\sv_hostname\\h\\g_needpass\\0\n5 40 \"Player\"\n0 0 \"x\"\n");
}
