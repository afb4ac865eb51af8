// fuzz_ban_file.cpp -- the server's ban file ("serverbans.dat" in the game
// folder): read by "rehashbans", then listed, asked about addresses of both
// families, edited (which writes it back whole) and read again.
//
// Input: the file. No error at all is expected.
#include <arpa/inet.h>

#include "fuzz/fuzz.h"
#include "network/network_public.h"
#include "server/server_local.h"

static thTempDir_t fz_dir;

void FZ_Init(void) {
    FZ_StartFileSystem(&fz_dir);
    com_dedicated = Cvar_Get("dedicated", "1", 0);
    FZ_NoError("SV_Init", [] { SV_Init(); });
}

static netadr_t FZ_Address(int which) {
    netadr_t adr{};
    if (which == 0) {
        adr.type = NETADR_IP, adr.ip[0] = 10, adr.ip[3] = 5, adr.port = htons(27960);
    } else if (which == 1) {
        adr.type = NETADR_IP, adr.ip[0] = 192, adr.ip[1] = 168, adr.ip[2] = 1, adr.ip[3] = 77;
    } else {
        adr.type = NETADR_IP6, adr.ip6[0] = 0x20, adr.ip6[1] = 0x01, adr.ip6[2] = 0x0d, adr.ip6[3] = 0xb8, adr.ip6[15] = 9;
    }
    return adr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    TH_WriteFile(fz_dir.path, BASEGAME "/serverbans.dat", data, size);
    FZ_NoError("bans", [] {
        Cmd_ExecuteString("rehashbans");
        Cmd_ExecuteString("listbans");
        for (int i = 0; i < 3; i++) SV_IsBanned(FZ_Address(i));
        Cmd_ExecuteString("banaddr 10.0.0.0 8");
        Cmd_ExecuteString("exceptaddr 2001:db8::9");
        Cmd_ExecuteString("bandel 1");
        Cmd_ExecuteString("rehashbans");
        for (int i = 0; i < 3; i++) SV_IsBanned(FZ_Address(i));
        Cmd_ExecuteString("flushbans");
    });
    return 0;
}

void FZ_WriteSeeds(void) {
    FZ_Seed("list", "0 10.0.0.5 32\n1 10.0.0.0 8\n0 2001:db8::9 128\n0 192.168.1.0 24\n");
    FZ_Seed("damaged", "0 not-an-address 8\n1\n\n0 10.1.2.3\n0 10.1.2.3 999\nx ::1 -4\n0 10.0.0.1 8");
}
