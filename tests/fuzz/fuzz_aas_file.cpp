// fuzz_aas_file.cpp -- any bytes as a map's navigation file, loaded through
// the library's map load over the real file system beside a fixed world
// (the three rooms of the navigation builder, in the collision model), then
// the queries over what loaded (points, traces, box links and face tests),
// the library's frames that complete it (reachabilities, clusters, routing)
// and route and hiding-area queries between every pair of areas. A damaged
// file must end in a result code: no crash, no read outside a lump, no
// search that never ends.
//
// Input: the file. Its header's map checksum is made the library's, so that
// inputs reach the lumps.
#include "bots/bots_local.h"
#include "collision/collision_public.h"
#include "fuzz/fuzz.h"
#include "server/server_public.h"
#include "support/aas_builder.h"

static thTempDir_t fz_dir;
static botlibExport_t *fz_be;
static std::vector<uint8_t> fz_bsp;

// Worlds larger than this are loaded and queried, but not completed and
// routed: the reachability computation is quadratic in the areas.
#define FZ_MAX_ROUTED_AREAS 256

void FZ_Init(void) {
    FZ_StartFileSystem(&fz_dir);
    FZ_WriteBotFiles(&fz_dir);  // setup needs the weapon configuration
    fz_bsp = AB_ThreeRoomsMap().Build();
    (void)FZ_LoadServerWorld("maps/fuzz.bsp", fz_bsp);
    botlibImport_t import;
    SV_BotFillImport(&import);
    fz_be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
    if (!fz_be || fz_be->Export_BotLibSetup() != 0) abort();
}

// The library's frames until the world is ready, then every route between
// two areas (from the start's centre and without an origin) and the hiding
// area from each area away from each other.
static void FZ_RouteEverything(void) {
    for (int i = 0; i < 200 && !AAS_Initialized(); i++) fz_be->Export_BotLibStartFrame(1 + i * 0.05f);
    if (!AAS_Initialized()) return;
    for (int from = 1; from < aasworld.numAreas; from++) {
        const aasAreaSettings_t *s = &aasworld.areaSettings[from];
        for (int to = 1; to < aasworld.numAreas; to++) {
            (void)AAS_AreaTravelTimeToGoalArea(from, aasworld.areas[from].center, to, TFL_DEFAULT);
            int reach = AAS_AreaReachabilityToGoalArea(from, nullptr, to, TFL_DEFAULT);
            if (reach && (reach < s->firstreachablearea || reach >= s->firstreachablearea + s->numreachableareas)) abort();
            (void)AAS_NearestHideArea(0, aasworld.areas[from].center, from, 1, aasworld.areas[to].center, to, TFL_DEFAULT);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    // a level change: the engine releases the hunk and loads the map again,
    // the library stays set up and forgets what it kept there
    CM_ClearMap();
    Hunk_Clear();
    (void)FZ_LoadServerWorld("maps/fuzz.bsp", fz_bsp);
    TH_WriteFile(fz_dir.path, BASEGAME "/maps/fuzz.aas", data, size);
    // the checksum as the reader will see it
    uint8_t header[AAS_HEADER_SIZE] = {};
    memcpy(header, data, size < sizeof(header) ? size : sizeof(header));
    int version, checksum;
    memcpy(&version, header + 4, 4);
    if (version == AASVERSION) AAS_DData(header + 8, AAS_HEADER_SIZE - 8);
    memcpy(&checksum, header + 8, 4);
    LibVarSet("sv_mapChecksum", va("%d", checksum));

    FZ_NoError("Export_BotLibLoadMap", [] {
        if (fz_be->Export_BotLibLoadMap("fuzz") != BOTLIBERR_NONE) {
            if (aasworld.loaded || aasworld.areas) abort();  // a refused file leaves nothing
            return;
        }
        for (int i = 0; i < aasworld.numAreas; i++) (void)AAS_AreaAllowed(i, TFL_DEFAULT);
        for (int i = 0; i < aasworld.reachabilitySize; i++) (void)AAS_ReachabilityAllowed(aasworld.reachability[i].traveltype, TFL_DEFAULT);
        // the area queries from every area's centre toward the next one's
        for (int i = 1; i < aasworld.numAreas && i < 64; i++) {
            aasArea_t *a = &aasworld.areas[i], *b = &aasworld.areas[i + 1 < aasworld.numAreas ? i + 1 : 1];
            int areas[8];
            (void)AAS_PointAreaNum(a->center);
            (void)AAS_TraceClientBBox(a->center, b->center, PRESENCE_NORMAL, -1);
            (void)AAS_TraceAreas(a->center, b->center, areas, nullptr, 8);
            (void)AAS_BBoxAreas(a->mins, a->maxs, areas, 8);
            (void)AAS_AreaGroundFace(i, a->center);
        }
        for (int i = 0; i < aasworld.numFaces && i < 256; i++) (void)AAS_PointInsideFace(i, aasworld.areas[0].center, 0.01f);
        if (aasworld.numAreas <= FZ_MAX_ROUTED_AREAS) FZ_RouteEverything();
    });
    return 0;
}

void FZ_WriteSeeds(void) {
    MapBuilder mb;
    mb.AddBox({-128, -64, -16}, {128, 64, 0});
    mb.AddRegion({-128, -64, -16}, {128, 64, 0}, 0, 0);
    mb.AddRegion({-128, -64, 0}, {0, 64, 96}, 0, 0);
    mb.AddRegion({0, -64, 0}, {128, 64, 40}, 0, 0);
    std::vector<uint8_t> bsp = mb.Build();
    for (int version : {4, 5}) {
        AasBuilder ab(mb);
        ab.SetVersion(version);
        ab.SetContents(1, AREACONTENTS_WATER);
        FZ_Seed(va("rooms%d", version), ab.Build(bsp));
    }
    // the fixed world's own file, completed by the library and written back:
    // reachabilities, portals and clusters for the mutations to change
    MapBuilder rooms = AB_ThreeRoomsMap();
    std::vector<uint8_t> roomsBsp = rooms.Build();
    AB_WriteToGame(fz_dir.path, "fuzz", AasBuilder(rooms).Build(roomsBsp));
    LibVarSet("sv_mapChecksum", va("%d", (int)Com_BlockChecksum(roomsBsp.data(), (int)roomsBsp.size())));
    if (fz_be->Export_BotLibLoadMap("fuzz") != BOTLIBERR_NONE) abort();
    for (int i = 0; i < 10000 && !AAS_Initialized(); i++) fz_be->Export_BotLibStartFrame(1 + i * 0.05f);
    if (!AAS_Initialized()) abort();
    FZ_Seed("routed", TH_ReadFile(std::string(fz_dir.path) + "/" BASEGAME "/maps/fuzz.aas"));
}
