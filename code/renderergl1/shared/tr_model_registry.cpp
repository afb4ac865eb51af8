// tr_model_registry.cpp -- the model registry: model 0, registration by
// name through the loader table, "modellist", and the tag and bounds
// queries. Least so far: no model is loaded, every name gives handle 0,
// which has no tags and no bounds.
#include <string.h>

#include "tr_local.h"

void R_ModelInit(void) {}

qhandle_t RE_RegisterModel(const char *name) { return 0; }

void R_Modellist_f(void) {}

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
