// tr_scene.cpp -- scene building. Least so far: nothing added to a scene is
// drawn yet; scenes are counted. The frame pool, the scene marks and the
// dynamic lights are the shared tr_scene_pool.cpp.
#include "renderergl2/tr_local.h"

void RE_AddRefEntityToScene(const refEntity_t *ent) {}

void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys) {}

void RE_RenderScene(const renderView_t *fd) {
    if (!tr.registered) return;
    tr.frameSceneNum++;
}

// least: views are not processed yet
void R_RenderViewBody(viewParms_t *parms) {}
