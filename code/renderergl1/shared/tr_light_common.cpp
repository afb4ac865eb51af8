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

void R_AddDlightsToEntityLight(int count, const dlight_t *dlights, const vec3_t origin, vec3_t directed, vec3_t lightDir) {
    for (int i = 0; i < count; i++) {
        const dlight_t *dl = &dlights[i];
        vec3_t dir;
        VectorSubtract(dl->origin, origin, dir);
        float d = VectorNormalize(dir);
        // a light inside the entity counts as if 16 units away
        if (d < 16) d = 16;
        const float weight = 16 * (dl->radius * dl->radius) / (d * d);
        VectorMA(directed, weight, dl->color, directed);
        VectorMA(lightDir, weight, dir, lightDir);
    }
}
