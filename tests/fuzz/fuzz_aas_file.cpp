// fuzz_aas_file.cpp -- any bytes as a navigation file, read through the real
// file system, then the queries over what loaded (points, traces, box links
// and face tests between the areas it holds). A damaged file must end in
// a result code: no crash, no read outside a lump.
//
// Input: the file. Its header's map checksum is made the library's, so that
// inputs reach the lumps.
#include "bots/bots_local.h"
#include "fuzz/fuzz.h"
#include "server/server_public.h"
#include "support/aas_builder.h"

static thTempDir_t fz_dir;

void FZ_Init(void) {
    FZ_StartFileSystem(&fz_dir);
    botlibImport_t import;
    SV_BotFillImport(&import);
    if (!GetBotLibAPI(BOTLIB_API_VERSION, &import)) abort();
    Hunk_SetMark();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    TH_WriteFile(fz_dir.path, BASEGAME "/maps/fuzz.aas", data, size);
    // the checksum as the reader will see it
    uint8_t header[AAS_HEADER_SIZE] = {};
    memcpy(header, data, size < sizeof(header) ? size : sizeof(header));
    int version, checksum;
    memcpy(&version, header + 4, 4);
    if (version == AASVERSION) AAS_DData(header + 8, AAS_HEADER_SIZE - 8);
    memcpy(&checksum, header + 8, 4);
    LibVarSet("sv_mapChecksum", va("%d", checksum));

    FZ_NoError("AAS_LoadAASFile", [] {
        if (AAS_LoadAASFile("maps/fuzz.aas") != BOTLIBERR_NONE) {
            if (aasworld.loaded || aasworld.areas) abort();  // a refused file leaves nothing
            return;
        }
        AAS_InitTravelFlagFromType();
        AAS_InitAreaContentsTravelFlags();
        for (int i = 0; i < aasworld.numAreas; i++) (void)AAS_AreaAllowed(i, TFL_DEFAULT);
        for (int i = 0; i < aasworld.reachabilitySize; i++) (void)AAS_ReachabilityAllowed(aasworld.reachability[i].traveltype, TFL_DEFAULT);
        // the area queries from every area's centre toward the next one's
        AAS_InitAASLinkHeap();
        AAS_InitAASLinkedEntities();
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
        AAS_Shutdown();
    });
    AAS_DumpAASData();
    Hunk_ClearToMark();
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
}
