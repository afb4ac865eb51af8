// aas_main.cpp -- the navigation world's lifecycle: setup, map load, the
// frame step that completes and initialises a loaded world, and shutdown.
// The query slots not built yet answer the neutral result.
#include "bots/bots_local.h"

// The slots built so far live in their own files (AAS_BUILT_<slot>); the
// others answer the neutral result.
#define AAS_BUILT_PROBE ~, 1
#define AAS_BUILT_0 AAS_BUILT_PROBE   // aas_entity.cpp: entity information
#define AAS_BUILT_1 AAS_BUILT_PROBE   // below: the world's state and time
#define AAS_BUILT_2 AAS_BUILT_PROBE   // aas_sample.cpp: boxes, points, traces, areas
#define AAS_BUILT_3 AAS_BUILT_PROBE
#define AAS_BUILT_4 AAS_BUILT_PROBE
#define AAS_BUILT_5 AAS_BUILT_PROBE
#define AAS_BUILT_6 AAS_BUILT_PROBE
#define AAS_BUILT_7 AAS_BUILT_PROBE
#define AAS_BUILT_8 AAS_BUILT_PROBE
#define AAS_BUILT_9 AAS_BUILT_PROBE   // aas_bsp.cpp: point contents and map entities
#define AAS_BUILT_10 AAS_BUILT_PROBE
#define AAS_BUILT_11 AAS_BUILT_PROBE
#define AAS_BUILT_12 AAS_BUILT_PROBE
#define AAS_BUILT_13 AAS_BUILT_PROBE
#define AAS_BUILT_14 AAS_BUILT_PROBE
#define AAS_BUILT_15 AAS_BUILT_PROBE  // aas_reach.cpp: reachabilities of an area
#define AAS_BUILT_16 AAS_BUILT_PROBE  // aas_route.cpp: travel times and enabling areas
#define AAS_BUILT_17 AAS_BUILT_PROBE
#define AAS_BUILT_18 AAS_BUILT_PROBE  // aas_routealt.cpp: route prediction and alternative goals
#define AAS_BUILT_19 AAS_BUILT_PROBE
#define AAS_BUILT_20 AAS_BUILT_PROBE  // aas_move.cpp: swimming and movement prediction
#define AAS_BUILT_21 AAS_BUILT_PROBE
#define AAS_SECOND(x, n, ...) n
#define AAS_CHECK(...) AAS_SECOND(__VA_ARGS__, 0, )
#define AAS_IS_BUILT(slot) AAS_CHECK(AAS_BUILT_##slot)
#define AAS_STUB_SEL_0(...) BOTLIB_STUB(__VA_ARGS__)
#define AAS_STUB_SEL_1(...)
#define AAS_STUB_SEL_I(built, ...) AAS_STUB_SEL_##built(__VA_ARGS__)
#define AAS_STUB_SEL(built, ...) AAS_STUB_SEL_I(built, __VA_ARGS__)
#define AAS_STUB(slot, ret, name, params, neutral) AAS_STUB_SEL(AAS_IS_BUILT(slot), slot, ret, name, params, neutral)
BOTLIB_EXPORTS_AAS(AAS_STUB)

aasWorld_t aasworld;
libVar_t *saveroutingcache;

// ===========================================================================
// setup and shutdown
// ===========================================================================

// The integer part of a count variable, cut to what an int holds.
int AAS_CountVariable(const char *name, const char *value) {
    float v = LibVarValue(name, value);
    return v <= 0 ? 0 : v >= 2147483520.0f ? 0x7fffff80 : (int)v;
}

// The entity array is a zone block: it lives from setup to shutdown, across
// the hunk releases of map changes.
int AAS_Setup(void) {
    aasworld.maxClients = AAS_CountVariable("maxclients", "128");
    aasworld.maxEntities = AAS_CountVariable("maxentities", "1024");
    saveroutingcache = LibVar("saveroutingcache", "0");
    if (aasworld.entities) FreeMemory(aasworld.entities);
    // an array no allocation can hold means no entities at all
    if ((uint64_t)aasworld.maxEntities * sizeof(aasEntity_t) > 0x7fff0000) {
        botimport.Print(BOTPRINT_ERROR, "AAS_Setup: %d entities do not fit in memory\n", aasworld.maxEntities);
        aasworld.maxEntities = 0;
    }
    aasworld.entities = (aasEntity_t *)GetClearedMemory((uint32_t)(aasworld.maxEntities * sizeof(aasEntity_t)));
    AAS_InvalidateEntities();
    aasworld.numFrames = 0;
    return BOTLIBERR_NONE;
}

void AAS_Shutdown(void) {
    AAS_AbortReachability();
    AAS_ShutdownAlternativeRouting();
    AAS_DumpBSPData();
    AAS_FreeRoutingCaches();
    AAS_FreeAASLinkHeap();
    AAS_FreeAASLinkedEntities();
    AAS_DumpAASData();
    if (aasworld.entities) FreeMemory(aasworld.entities);
    if (aasworld.areaContentsTravelFlags) FreeMemory(aasworld.areaContentsTravelFlags);
    memset(&aasworld, 0, sizeof(aasworld));
    saveroutingcache = nullptr;  // the variables go right after
    botimport.Print(BOTPRINT_MESSAGE, "AAS shutdown.\n");
}

// ===========================================================================
// map load
// ===========================================================================

// A map name reaches the file system only when it names a file in "maps",
// whole: "maps/<name>.aas" (and ".rcd") fit a game path untruncated.
int AAS_SafeMapName(const char *name) {
    return name[0] != '.' && !strchr(name, '/') && !strchr(name, '\\') && !strchr(name, ':') && !strstr(name, "..") &&
           strlen(name) + sizeof("maps/.aas") <= MAX_QPATH;
}

int AAS_LoadFiles(const char *mapName) {
    AAS_ResetEntityLinks();
    // what the previous map left in the hunk may be gone with it: forget it
    // unread (zone blocks, the link heap and the entities, stay)
    AAS_ForgetAASData();
    AAS_FreeAASLinkedEntities();
    AAS_LoadBSPFile();
    char path[MAX_QPATH];
    Com_sprintf(path, sizeof(path), "maps/%s.aas", mapName);
    int errnum = AAS_LoadAASFile(path);
    if (errnum) {
        aasworld.loaded = 0;
        return errnum;
    }
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", path);
    Y_strncpyz(aasworld.fileName, path, sizeof(aasworld.fileName));
    AAS_InitTravelFlagFromType();
    AAS_InitAreaContentsTravelFlags();
    AAS_InitSettings();
    AAS_InitAASLinkHeap();
    AAS_InitAASLinkedEntities();
    AAS_InitReachability();
    AAS_InitAlternativeRouting();
    return BOTLIBERR_NONE;
}

int AAS_LoadMap(const char *mapName) {
    if (!mapName) return BOTLIBERR_NONE;
    if (!AAS_SafeMapName(mapName)) {
        AAS_Error("can't open maps/%s.aas (bad map name)\n", mapName);
        return BOTLIBERR_CANNOT_OPEN_AAS_FILE;
    }
    aasworld.initialized = 0;
    AAS_FreeRoutingCaches();
    Y_strncpyz(aasworld.mapName, mapName, sizeof(aasworld.mapName));
    return AAS_LoadFiles(mapName);
}

// ===========================================================================
// frame
// ===========================================================================

// Once the reachabilities are complete: clusters, the file written back when
// it lacked data (or "forcewrite" asks), then routing.
void AAS_ContinueInit(float time) {
    if (!aasworld.loaded || aasworld.initialized) return;
    if (AAS_ContinueInitReachability(time)) return;
    AAS_InitClustering();
    if (!aasworld.loaded) return;  // the division failed and dropped the data
    if (aasworld.saveFile || (int)LibVarGetValue("forcewrite")) {
        if ((int)LibVarValue("aasoptimize", "0")) AAS_Optimize();
        if (AAS_WriteAASFile(aasworld.fileName)) botimport.Print(BOTPRINT_MESSAGE, "%s written successfully\n", aasworld.fileName);
        else botimport.Print(BOTPRINT_ERROR, "couldn't write %s\n", aasworld.fileName);
    }
    AAS_InitRouting();
    AAS_SetInitialized();
}

// Developer switches: each does its job once and turns itself off.
static int AAS_TakeSwitch(const char *name) {
    if (!(int)LibVarGetValue(name)) return 0;
    LibVarSet(name, "0");
    return 1;
}

int AAS_StartFrame(float time) {
    aasworld.time = time;
    AAS_UnlinkInvalidEntities();
    AAS_InvalidateEntities();
    AAS_ContinueInit(time);
    aasworld.frameRoutingUpdates = 0;
    if (botDeveloper) {
        if (AAS_TakeSwitch("showcacheupdates")) AAS_RoutingInfo();
        if (AAS_TakeSwitch("showmemoryusage")) PrintUsedMemorySize();
        if (AAS_TakeSwitch("memorydump")) PrintMemoryLabels();
    }
    if (saveroutingcache && saveroutingcache->value) {
        AAS_WriteRouteCache();
        LibVarSet("saveroutingcache", "0");
    }
    aasworld.numFrames++;
    return BOTLIBERR_NONE;
}

// ===========================================================================
// state
// ===========================================================================

float AAS_Time(void) { return aasworld.time; }
int AAS_Loaded(void) { return aasworld.loaded; }
int AAS_Initialized(void) { return aasworld.initialized; }

void AAS_SetInitialized(void) {
    aasworld.initialized = 1;
    botimport.Print(BOTPRINT_MESSAGE, "AAS initialized.\n");
}

void AAS_ProjectPointOntoVector(vec3_t point, vec3_t vStart, vec3_t vEnd, vec3_t vProj) {
    vec3_t pVec, vec;
    VectorSubtract(point, vStart, pVec);
    VectorSubtract(vEnd, vStart, vec);
    VectorNormalize(vec);
    VectorMA(vStart, DotProduct(pVec, vec), vec, vProj);
}
