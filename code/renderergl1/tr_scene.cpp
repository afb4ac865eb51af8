// tr_scene.cpp -- scene submission. Least so far: the frame's lists are
// emptied and scenes are counted; nothing added to a scene is drawn yet.
#include "renderergl1/tr_local.h"

void R_InitNextFrame(void) { backEndData->commands.used = 0; }

void RE_ClearScene(void) {}

void RE_AddRefEntityToScene(const refEntity_t *ent) {}

void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys) {}

void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b) {}

void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b) {}

void RE_RenderScene(const renderView_t *fd) {
    if (!tr.registered) return;
    tr.frameSceneNum++;
}
