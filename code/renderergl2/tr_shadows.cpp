// tr_shadows.cpp -- stencil shadows, which this renderer never draws.
#include "renderergl2/tr_local.h"

void RB_ShadowFinish(void) {}
