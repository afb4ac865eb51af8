// fuzz_route_cache.cpp -- any bytes as the route cache file of one fixed,
// routed builder world (three rooms and two doors; the library computes the
// reachabilities and clusters once), read as routing set-up reads it, then
// route queries between every pair of areas over what was read. A file the
// reader refuses leaves no cache behind; one it takes must answer every
// query inside the world; every zone block comes back.
//
// Input: the file. Files whose header does not match the world are ignored
// whole, so the seeds are files the writer made from real queries.
#include "bots/bots_local.h"
#include "collision/cm_local.h"
#include "fuzz/fuzz.h"
#include "server/server_local.h"
#include "support/aas_builder.h"

static thTempDir_t fz_dir;

// Routing's cache directories, empty, as its set-up makes them.
static void FZ_NewDirectories(void) {
    AAS_InitClusterAreaCache();
    AAS_InitPortalCache();
}

static void FZ_FreeDirectories(void) {
    AAS_FreeAllClusterAreaCache();
    AAS_FreeAllPortalCache();
}

void FZ_Init(void) {
    FZ_StartFileSystem(&fz_dir);
    FZ_WriteBotFiles(&fz_dir);  // setup needs the weapon configuration
    MapBuilder mb = AB_ThreeRoomsMap();
    std::vector<uint8_t> bsp = mb.Build();
    AB_WriteToGame(fz_dir.path, "fuzz", AasBuilder(mb).Build(bsp));
    int checksum = FZ_LoadServerWorld("maps/fuzz.bsp", bsp);
    botlibImport_t import;
    SV_BotFillImport(&import);
    botlibExport_t *be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
    if (!be) abort();
    LibVarSet("sv_mapChecksum", va("%d", checksum));
    if (be->Export_BotLibSetup() != 0 || be->Export_BotLibLoadMap("fuzz") != 0) abort();
    for (int i = 0; i < 10000 && !AAS_Initialized(); i++) be->Export_BotLibStartFrame(1 + i * 0.05f);
    if (!AAS_Initialized() || aasworld.numPortals < 2) abort();
    FZ_FreeDirectories();  // each input starts with its own
}

// Every route between two areas, from the start's centre and without an
// origin; a reachability answered is one of the start area's own.
static void FZ_QueryAll(void) {
    for (int from = 1; from < aasworld.numAreas; from++) {
        const aasAreaSettings_t *s = &aasworld.areaSettings[from];
        for (int to = 1; to < aasworld.numAreas; to++) {
            (void)AAS_AreaTravelTimeToGoalArea(from, nullptr, to, TFL_DEFAULT);
            int reach = AAS_AreaReachabilityToGoalArea(from, aasworld.areas[from].center, to, TFL_DEFAULT);
            if (reach && (reach < s->firstreachablearea || reach >= s->firstreachablearea + s->numreachableareas)) abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    TH_WriteFile(fz_dir.path, BASEGAME "/maps/fuzz.rcd", data, size);
    int before = Z_AvailableMemory();
    FZ_NoError("AAS_ReadRouteCache", [] {
        FZ_NewDirectories();
        if (AAS_ReadRouteCache()) {
            FZ_QueryAll();
        } else if (aasrouting.routingcachesize || aasworld.oldestCache) {
            abort();  // a refused file leaves nothing
        }
        FZ_FreeDirectories();
        if (aasrouting.routingcachesize || aasworld.oldestCache) abort();
    });
    FZ_ExpectZoneBack(before, "the route cache reader");
    return 0;
}

void FZ_WriteSeeds(void) {
    std::string path = std::string(fz_dir.path) + "/" BASEGAME "/maps/fuzz.rcd";
    FZ_NewDirectories();
    AAS_WriteRouteCache();
    FZ_Seed("empty", TH_ReadFile(path));
    // caches of two flag sets, in both directions
    for (int flags : {TFL_DEFAULT, TFL_DEFAULT | TFL_LAVA}) {
        (void)AAS_AreaTravelTimeToGoalArea(1, nullptr, 5, flags);
        (void)AAS_AreaTravelTimeToGoalArea(5, nullptr, 1, flags);
    }
    (void)AAS_AreaTravelTimeToGoalArea(2, nullptr, 3, TFL_DEFAULT);
    AAS_WriteRouteCache();
    FZ_Seed("caches", TH_ReadFile(path));
    FZ_FreeDirectories();
}
