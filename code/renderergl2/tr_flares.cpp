// tr_flares.cpp -- this library's flare tests and drawing over the shared
// pool (renderergl1/shared/tr_flares.cpp). Least so far: nothing is drawn.
#include "renderergl2/tr_local.h"

void RB_RenderFlares(void) {}
