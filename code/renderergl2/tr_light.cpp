// tr_light.cpp -- light queries over the world's light grid. Least so far:
// no grid is loaded, so there is no direction to give.
#include "renderergl2/tr_local.h"

qboolean R_LightDirForPoint(vec3_t point, vec3_t lightDir, vec3_t normal, worldData_t *world) {
    (void)point, (void)lightDir, (void)normal, (void)world;
    return qfalse;
}
