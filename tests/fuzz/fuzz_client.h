// fuzz_client.h -- the start of the client's fuzz targets: the client's
// files on a temporary install and home (FZ_StartClientFiles), the channel's
// port and CL_Init.
#pragma once

#include "client/client_local.h"
#include "fuzz/fuzz.h"
#include "support/fake_server.h"

inline void FZ_StartClient(void) {
    FZ_StartClientFiles();
    Netchan_Init(0x1234);
    CL_Init();
}

// The gamestate the client seeds start from: an eight-player server on
// "arena" with voice, client 0, one baseline.
inline fkGamestate_t FZ_SeedGamestate(const entityState_t &baseline, bool allowDownload) {
    fkGamestate_t gs;
    gs.commandSequence = 2;
    gs.configstrings = {{0, std::string("\\sv_maxclients\\8\\mapname\\arena\\sv_allowDownload\\") + (allowDownload ? "1" : "0")},
                        {1, "\\sv_serverid\\42\\sv_pure\\0\\sv_cheats\\0\\pmove_msec\\8\\sv_voipProtocol\\opus"},
                        {544, "\\n\\Player\\t\\0"}};
    gs.baselines = {baseline};
    gs.clientNum = 0;
    gs.checksumFeed = 1234;
    return gs;
}
