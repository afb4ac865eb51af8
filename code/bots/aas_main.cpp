// aas_main.cpp -- the navigation world's lifecycle: setup, map load, the
// frame step that completes and initialises a loaded world, and shutdown.
#include "bots/aas_local.h"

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
// the hunk releases of map changes. "maxentities" is cut to the game's
// entities, so the array never asks the zone for more than it can give.
int AAS_Setup(void) {
    aasworld.maxClients = BotLibMaxClients();
    aasworld.maxEntities = BotLibMaxEntities();
    saveroutingcache = LibVar("saveroutingcache", "0");
    if (aasworld.entities) FreeMemory(aasworld.entities);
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
