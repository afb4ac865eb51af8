// bench_nav.h -- what the navigation benchmarks share: the core with its
// file system over a temporary folder holding a builder map's ".aas", the
// bot library bound through the server's import table, and (withMap) the
// map in the collision model with an empty server world around it.
#pragma once

#include <vector>

#include "bots/bots_local.h"
#include "collision/cm_local.h"
#include "server/server_local.h"
#include "support/aas_builder.h"
#include "support/bot_files.h"
#include "support/harness.h"

// A builder map and its navigation file, built once from the description
// the function gives.
struct BM_NavMap {
    std::vector<uint8_t> bsp, aas;
    // configure (optional) sets the navigation file's areas and records.
    explicit BM_NavMap(void (*describe)(MapBuilder &), void (*configure)(AasBuilder &) = nullptr) {
        MapBuilder mb;
        describe(mb);
        bsp = mb.Build();
        AasBuilder ab(mb);
        if (configure) configure(ab);
        aas = ab.Build(bsp);
    }
};

struct BM_NavScope {
    thTempDir_t dir{};
    const char *name;
    // botFiles: the shared bot files as a pk3 too, for a full library setup.
    BM_NavScope(const char *mapName, const BM_NavMap &map, bool withMap, bool botFiles = false) : name(mapName) {
        const std::vector<uint8_t> &bsp = map.bsp, &aas = map.aas;
        TH_StartCore();
        TH_MakeTempDir(&dir);
        TH_WriteFile(dir.path, BASEGAME "/default.cfg", "\n", 1);
        if (botFiles) BF_WritePk3(std::string(dir.path) + "/" BASEGAME "/botfiles.pk3");
        Cvar_Get("com_basegame", BASEGAME, CVAR_INIT);
        Cvar_Set("fs_basepath", dir.path);
        Cvar_Set("fs_homepath", dir.path);
        AB_WriteToGame(dir.path, mapName, aas);
        TH_Catch([] { FS_InitFilesystem(); });
        botlibImport_t import;
        SV_BotFillImport(&import);
        GetBotLibAPI(BOTLIB_API_VERSION, &import);
        int checksum = (int)Com_BlockChecksum(bsp.data(), (int)bsp.size());
        if (withMap) {
            CM_LoadMapFromMemory(va("maps/%s.bsp", mapName), bsp.data(), (int)bsp.size(), qfalse, &checksum);
            SV_ClearWorld();  // the server's world, empty, for contents and traces
        }
        LibVarSet("sv_mapChecksum", va("%d", checksum));
        LibVarSet("bot_developer", "0");
    }
    ~BM_NavScope() {
        AAS_DumpAASData();
        LibVarDeAllocAll();
        CM_ClearMap();
        TH_Catch([] { FS_Shutdown(qtrue); });
        TH_RemoveTempDir(&dir);
        TH_StopCore();
    }
    // Loads the map's file quietly; its result code (-1 after an engine error).
    int Load() const {
        int result = -1;
        const char *path = va("maps/%s.aas", name);
        TH_Printed([&] { TH_Catch([&] { result = AAS_LoadAASFile(path); }); });
        return result;
    }
};
