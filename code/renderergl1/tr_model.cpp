// tr_model.cpp -- the start of a registration. The registry, tags and
// bounds are the shared tr_model_registry.cpp.
#include "renderergl1/tr_local.h"

void RE_BeginRegistration(glConfig_t *glconfigOut) {
    R_Init();
    *glconfigOut = glConfig;
    R_IssuePendingRenderCommands();
    tr.viewCluster = -1;  // the world traversal finds its leaves again
    R_ClearFlares();
    RE_ClearScene();
    tr.registered = qtrue;
}
