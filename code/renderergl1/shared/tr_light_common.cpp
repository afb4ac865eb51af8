// tr_light_common.cpp -- the lighting both libraries share: dynamic lights
// moved into the space of the entity being drawn, and the light at a point
// of the world for the client.
#include <string.h>

#include "tr_local.h"

void R_TransformDlights(int count, dlight_t *dl, const orientationr_t *orient) {
    for (int i = 0; i < count; i++, dl++) {
        vec3_t temp;
        VectorSubtract(dl->origin, orient->origin, temp);
        dl->transformed[0] = DotProduct(temp, orient->axis[0]);
        dl->transformed[1] = DotProduct(temp, orient->axis[1]);
        dl->transformed[2] = DotProduct(temp, orient->axis[2]);
    }
}

int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) {
    if (!tr.world || !tr.world->lightGridData) return qfalse;
    // a cleared entity at the point: no flags, no minimum, no dynamic light
    trRefEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    VectorCopy(point, ent.e.origin);
    R_SetupEntityLightingGrid(&ent);
    VectorCopy(ent.ambientLight, ambientLight);
    VectorCopy(ent.directedLight, directedLight);
    VectorCopy(ent.lightDir, lightDir);
    return qtrue;
}
