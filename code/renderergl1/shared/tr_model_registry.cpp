// tr_model_registry.cpp -- the model registry: model 0, the table the
// world loader enters its inline models in, registration by name through
// the loader table (by extension first, then every other format), and
// "modellist".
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

// ===========================================================================
// registration
// ===========================================================================

struct modelLoader_t {
    const char *ext;
    int (*ModelLoader)(const char *name, renderModel_t *mod);
};

// tried in this order when a name's own extension does not load
static const modelLoader_t modelLoaders[] = {
    {"iqm", R_RegisterIQM},
    {"mdr", R_RegisterMDR},
    {"md3", R_RegisterMD3},
};
static const int numModelLoaders = (int)(sizeof(modelLoaders) / sizeof(modelLoaders[0]));

// A loader starts from no data: one that failed may have left its levels
// or its block behind (the data size it added stays).
static int R_TryModelLoader(const modelLoader_t *loader, const char *name, renderModel_t *mod) {
    memset(mod->md3, 0, sizeof(mod->md3));
    mod->modelData = nullptr;
    mod->numLods = 0;
    return loader->ModelLoader(name, mod);
}

qhandle_t RE_RegisterModel(const char *name) {
    if (!name || !name[0]) {
        ri.Printf(PRINTLVL_NORMAL, "RE_RegisterModel: NULL name\n");
        return 0;
    }
    if (strlen(name) >= MAX_QPATH) {
        ri.Printf(PRINTLVL_NORMAL, "Model name exceeds MAX_YPATH\n");
        return 0;
    }

    // a name registered before, loaded or failed, is not read again
    for (int h = 1; h < tr.numModels; h++) {
        renderModel_t *mod = tr.models[h];
        if (!strcmp(mod->name, name)) return mod->type == MODTYPE_BAD ? 0 : h;
    }

    renderModel_t *mod = R_AllocModel();
    if (!mod) {
        ri.Printf(PRINTLVL_WARNING, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
        return 0;
    }
    Y_strncpyz(mod->name, name, sizeof(mod->name));
    // loaders register shaders and upload images
    R_IssuePendingRenderCommands();
    mod->type = MODTYPE_BAD;
    mod->numLods = 0;

    char localName[MAX_QPATH];
    Y_strncpyz(localName, name, sizeof(localName));
    const char *slash = strrchr(localName, '/');
    char *dot = strrchr(localName, '.');
    if (dot && slash && dot < slash) dot = nullptr;

    int orgLoader = -1;
    qhandle_t hModel = 0;
    if (dot) {
        for (int i = 0; i < numModelLoaders; i++) {
            if (Y_stricmp(dot + 1, modelLoaders[i].ext)) continue;
            hModel = R_TryModelLoader(&modelLoaders[i], localName, mod);
            if (hModel) return mod->index;
            orgLoader = i;
            *dot = '\0';  // the other formats are tried under the bare name
            break;
        }
    }

    for (int i = 0; i < numModelLoaders; i++) {
        if (i == orgLoader) continue;
        char altName[MAX_QPATH + 8];
        Com_sprintf(altName, sizeof(altName), "%s.%s", localName, modelLoaders[i].ext);
        hModel = R_TryModelLoader(&modelLoaders[i], altName, mod);
        if (hModel) {
            if (orgLoader >= 0) ri.Printf(PRINTLVL_DEVELOPER, "WARNING: %s not present, using %s instead\n", name, altName);
            break;
        }
    }
    return hModel;
}

void R_Modellist_f(void) {
    int total = 0;
    for (int i = 1; i < tr.numModels; i++) {
        const renderModel_t *mod = tr.models[i];
        int lods = 1;
        for (int j = 1; j < 3; j++)
            if (mod->md3[j] && mod->md3[j] != mod->md3[j - 1]) lods++;
        ri.Printf(PRINTLVL_NORMAL, "%8i : (%i) %s\n", mod->dataSize, lods, mod->name);
        total += mod->dataSize;
    }
    ri.Printf(PRINTLVL_NORMAL, "%8i : Total models\n", total);
}
