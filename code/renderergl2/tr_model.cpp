// tr_model.cpp -- the start of a registration, tags and bounds. Least so
// far but the registration: every model is model 0, which has no tags and
// no bounds. The registry itself is the shared tr_model_registry.cpp.
#include <string.h>

#include "renderergl2/tr_local.h"

void RE_BeginRegistration(glConfig_t *glconfigOut) {
    R_Init();
    *glconfigOut = glConfig;
    R_IssuePendingRenderCommands();
    tr.visIndex = 0;
    tr.visClusters[0] = tr.visClusters[1] = -2;  // no cluster cached
    tr.viewCluster = -1;
    RE_ClearScene();
    tr.registered = qtrue;
}

int R_LerpTag(tagOrientation_t *tag, qhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName) {
    memset(tag->origin, 0, sizeof(tag->origin));
    memset(tag->axis, 0, sizeof(tag->axis));
    tag->axis[0][0] = tag->axis[1][1] = tag->axis[2][2] = 1;
    return qfalse;
}

void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs) {
    memset(mins, 0, sizeof(vec3_t));
    memset(maxs, 0, sizeof(vec3_t));
}
