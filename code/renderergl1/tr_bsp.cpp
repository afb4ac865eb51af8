// tr_bsp.cpp -- world map loading. Least so far: no world is loaded and its
// entity string is empty.
#include "renderergl1/tr_local.h"

void RE_LoadWorldMap(const char *name) {}

void RE_SetWorldVisData(const byte *vis) {}

qboolean R_GetEntityToken(char *buffer, int size) {
    if (size > 0) buffer[0] = 0;
    return qfalse;
}
