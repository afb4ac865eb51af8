// tr_scene_pool.cpp -- the frame's pool of scene entities, lights, polygons
// and draw surfaces, the marks where the current scene's items begin, and
// the dynamic lights. Items stay in the arrays until the frame ends, since
// queued draw-surface commands still point at them.
#include <string.h>

#include "tr_local.h"

int r_numentities, r_firstSceneEntity;
int r_numdlights, r_firstSceneDlight;
int r_numpolys, r_firstScenePoly;
int r_numpolyverts;
int r_firstSceneDrawSurf;

void R_InitNextFrame(void) {
    backEndData->commands.used = 0;
    r_firstSceneDrawSurf = 0;
    tr.refdef.numDrawSurfs = 0;
    r_numdlights = r_firstSceneDlight = 0;
    r_numentities = r_firstSceneEntity = 0;
    r_numpolys = r_firstScenePoly = 0;
    r_numpolyverts = 0;
}

void RE_ClearScene(void) {
    r_firstSceneDlight = r_numdlights;
    r_firstSceneEntity = r_numentities;
    r_firstScenePoly = r_numpolys;
}

void RE_AddDynamicLightToScene(const vec3_t org, float intensity, float r, float g, float b, int additive) {
    if (!tr.registered) return;
    if (r_numdlights >= MAX_DLIGHTS) return;
    if (intensity <= 0) return;
    dlight_t *dl = &backEndData->dlights[r_numdlights++];
    memset(dl, 0, sizeof(*dl));
    VectorCopy(org, dl->origin);
    dl->radius = intensity;
    dl->color[0] = r;
    dl->color[1] = g;
    dl->color[2] = b;
    dl->additive = additive;
}

void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
    RE_AddDynamicLightToScene(org, intensity, r, g, b, qfalse);
}

void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
    RE_AddDynamicLightToScene(org, intensity, r, g, b, qtrue);
}
