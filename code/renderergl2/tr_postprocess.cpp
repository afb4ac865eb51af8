// tr_postprocess.cpp -- the post-process command. Least so far: it ends the
// open batch and does nothing more, as with r_postProcess 0; the frame's
// swap then copies the render target into the window.
#include "renderergl2/tr_local.h"

const void *RB_PostProcess(const void *data) {
    if (tess.numIndexes) RB_EndSurface();
    return data ? (const void *)((const postProcessCommand_t *)data + 1) : nullptr;
}
