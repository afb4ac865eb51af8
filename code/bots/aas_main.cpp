// aas_main.cpp -- the navigation world's lifecycle: setup, map load, frame,
// entity update and shutdown. Until the navigation file and world are built,
// a map load only looks for the file and nothing is ever loaded; the query
// slots answer the neutral result.
#include "bots/bots_local.h"

BOTLIB_EXPORTS_AAS(BOTLIB_STUB)

static struct {
    int loaded;  // navigation data present
    float time;  // library time of the latest frame
} aasworld;

int AAS_Setup(void) { return BOTLIBERR_NONE; }

void AAS_Shutdown(void) { memset(&aasworld, 0, sizeof(aasworld)); }

int AAS_LoadMap(const char *mapName) {
    if (!mapName) return BOTLIBERR_NONE;
    char path[MAX_QPATH];
    Com_sprintf(path, sizeof(path), "maps/%s.aas", mapName);
    fileHandle_t fp = 0;
    botimport.FS_FOpenFile(path, &fp, FSMODE_READ);
    if (!fp) {
        botimport.Print(BOTPRINT_ERROR, "can't open %s\n", path);
        return BOTLIBERR_CANNOT_OPEN_AAS_FILE;
    }
    botimport.FS_FCloseFile(fp);
    return BOTLIBERR_NONE;
}

int AAS_StartFrame(float time) {
    aasworld.time = time;
    return BOTLIBERR_NONE;
}

int AAS_UpdateEntity(int ent, botEntityUpdate_t *state) {
    if (!aasworld.loaded) return BOTLIBERR_NO_AAS_FILE;
    return BOTLIBERR_NONE;
}
