// tr_model.cpp -- the start of a registration, and the least of the model
// and light-grid hooks the shared registry calls (tr_model_registry.cpp).
#include <string.h>

#include "renderergl2/tr_local.h"

void RE_BeginRegistration(glConfig_t *glconfigOut) {
    R_Init();
    *glconfigOut = glConfig;
    R_IssuePendingRenderCommands();
    tr.pvsSlot = 0;
    for (int i = 0; i < 5; i++) tr.pvsClusters[i] = -2;  // no cluster cached
    tr.viewCluster = -1;
    RE_ClearScene();
    tr.registered = qtrue;
}

// Least so far: MD3 models and the light grid come with this library's
// model and world issues; the shared registry and MDR loader call these.
int R_RegisterMD3(const char *name, renderModel_t *mod) {
    (void)name;
    mod->type = MODTYPE_BAD;
    return 0;
}

int R_LerpTag(tagOrientation_t *tag, qhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName) {
    (void)handle, (void)startFrame, (void)endFrame, (void)frac, (void)tagName;
    memset(tag, 0, sizeof(*tag));
    tag->axis[0][0] = tag->axis[1][1] = tag->axis[2][2] = 1;
    return qfalse;
}

void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs) {
    (void)handle;
    VectorClear(mins);
    VectorClear(maxs);
}

// Least so far: this library's IQM loader comes with its model issue.
qboolean R_LoadIQM(renderModel_t *mod, const void *buffer, int filesize, const char *modName) {
    (void)mod, (void)buffer, (void)filesize, (void)modName;
    return qfalse;
}
