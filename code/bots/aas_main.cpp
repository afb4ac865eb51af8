// aas_main.cpp -- the navigation world's lifecycle: setup, map load, frame,
// entity update and shutdown. A map load reads and checks the navigation
// file; the frame step that completes and initialises the world, and the
// query slots, answer the neutral result until they are built.
#include "bots/bots_local.h"

// The slots built so far live in their own files (AAS_BUILT_<slot>); the
// others answer the neutral result.
#define AAS_BUILT_PROBE ~, 1
#define AAS_BUILT_3 AAS_BUILT_PROBE   // below: the library time
#define AAS_BUILT_9 AAS_BUILT_PROBE   // aas_bsp.cpp: point contents and map entities
#define AAS_BUILT_10 AAS_BUILT_PROBE
#define AAS_BUILT_11 AAS_BUILT_PROBE
#define AAS_BUILT_12 AAS_BUILT_PROBE
#define AAS_BUILT_13 AAS_BUILT_PROBE
#define AAS_BUILT_14 AAS_BUILT_PROBE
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

int AAS_Setup(void) { return BOTLIBERR_NONE; }

void AAS_Shutdown(void) {
    AAS_DumpBSPData();
    AAS_DumpAASData();
    if (aasworld.areaContentsTravelFlags) FreeMemory(aasworld.areaContentsTravelFlags);
    memset(&aasworld, 0, sizeof(aasworld));
}

// A map name reaches the file system only when it names a file in "maps".
static int AAS_SafeMapName(const char *name) {
    return name[0] != '.' && !strchr(name, '/') && !strchr(name, '\\') && !strchr(name, ':') && !strstr(name, "..");
}

int AAS_LoadMap(const char *mapName) {
    if (!mapName) return BOTLIBERR_NONE;
    if (!AAS_SafeMapName(mapName)) {
        AAS_Error("can't open maps/%s.aas (bad map name)\n", mapName);
        return BOTLIBERR_CANNOT_OPEN_AAS_FILE;
    }
    AAS_LoadBSPFile();
    char path[MAX_QPATH];
    Com_sprintf(path, sizeof(path), "maps/%s.aas", mapName);
    int errnum = AAS_LoadAASFile(path);
    if (errnum) return errnum;
    AAS_InitTravelFlagFromType();
    AAS_InitAreaContentsTravelFlags();
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", path);
    return BOTLIBERR_NONE;
}

int AAS_StartFrame(float time) {
    aasworld.time = time;
    return BOTLIBERR_NONE;
}

// The time given to the latest frame start.
float AAS_Time(void) { return aasworld.time; }

int AAS_UpdateEntity(int ent, botEntityUpdate_t *state) {
    (void)ent;
    (void)state;
    if (!aasworld.loaded) return BOTLIBERR_NO_AAS_FILE;
    return BOTLIBERR_NONE;
}
