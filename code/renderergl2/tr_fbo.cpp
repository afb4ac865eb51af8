// tr_fbo.cpp -- framebuffer objects. Least so far: start-up announces
// itself and makes none, so every view draws straight into the window.
#include "renderergl2/tr_local.h"

void FBO_Init(void) {
    ri.Printf(PRINTLVL_NORMAL, "------- FBO_Init -------\n");
    if (!glRefConfig.useFramebuffers) return;
}

void FBO_Shutdown(void) {}
