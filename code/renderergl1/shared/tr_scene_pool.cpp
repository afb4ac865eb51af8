// tr_scene_pool.cpp -- the frame's pool of scene entities, lights and
// polygons with the scene marks, and the dynamic lights. Least so far: the
// frame starts with an empty command list; nothing is pooled yet.
#include "tr_local.h"

void R_InitNextFrame(void) { backEndData->commands.used = 0; }

void RE_ClearScene(void) {}

void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b) {}

void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b) {}
