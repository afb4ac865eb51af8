// tr_model.cpp -- the start of a registration. The registry, tags and
// bounds are the shared tr_model_registry.cpp.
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
