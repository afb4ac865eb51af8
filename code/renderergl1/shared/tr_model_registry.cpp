// tr_model_registry.cpp -- the model registry: model 0, the table the
// world loader enters its inline models in, registration by name through
// the loader table, "modellist", and the tag and bounds queries. Least so
// far: no model file is loaded, every name gives handle 0, which has no
// tags and no bounds.
#include <string.h>

#include "tr_local.h"

void R_ModelInit(void) {
    tr.numModels = 0;
    renderModel_t *mod = R_AllocModel();
    mod->type = MODTYPE_BAD;
}

renderModel_t *R_AllocModel(void) {
    if (tr.numModels == MAX_MOD_KNOWN) return nullptr;
    renderModel_t *mod = (renderModel_t *)ri.Hunk_Alloc(sizeof(*tr.models[tr.numModels]), HUNKPREF_LOW);
    memset(mod, 0, sizeof(*mod));
    mod->index = tr.numModels;
    tr.models[tr.numModels] = mod;
    tr.numModels++;
    return mod;
}

renderModel_t *R_GetModelByHandle(qhandle_t handle) {
    if (handle < 1 || handle >= tr.numModels) return tr.models[0];
    return tr.models[handle];
}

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
