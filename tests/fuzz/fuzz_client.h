// fuzz_client.h -- the start of the client's fuzz targets: the core, a
// temporary install and home (removed at exit), the client's files and
// CL_Init.
#pragma once

#include <stdlib.h>

#include "client/client_local.h"
#include "fuzz/fuzz.h"
#include "support/renderer_fixture.h"

inline thTempDir_t fz_clientBase, fz_clientHome;

inline void FZ_StartClient(void) {
    FZ_StartCore(true);
    TH_MakeTempDir(&fz_clientBase);
    TH_MakeTempDir(&fz_clientHome);
    atexit([] {
        TH_RemoveTempDir(&fz_clientBase);
        TH_RemoveTempDir(&fz_clientHome);
    });
    std::string error;
    if (!TH_StartClientFiles(fz_clientBase.path, fz_clientHome.path, &error)) Com_Error(ERRLVL_FATAL, "%s", error.c_str());
    Netchan_Init(0x1234);
    CL_Init();
}
