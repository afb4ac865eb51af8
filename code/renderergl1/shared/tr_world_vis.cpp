// tr_world_vis.cpp -- what the world map tells the modules: the collision
// model's visibility rows, the entity text and the PVS test. Least so far:
// without a world the entity text is empty and every point sees every other.
#include "tr_local.h"

void RE_SetWorldVisData(const byte *vis) {}

qboolean R_GetEntityToken(char *buffer, int size) {
    if (size > 0) buffer[0] = 0;
    return qfalse;
}

qboolean R_inPVS(const vec3_t p1, const vec3_t p2) { return qtrue; }
