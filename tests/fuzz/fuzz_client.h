// fuzz_client.h -- the start of the client's fuzz targets: the client's
// files on a temporary install and home (FZ_StartClientFiles), the channel's
// port and CL_Init.
#pragma once

#include "client/client_local.h"
#include "fuzz/fuzz.h"

inline void FZ_StartClient(void) {
    FZ_StartClientFiles();
    Netchan_Init(0x1234);
    CL_Init();
}
