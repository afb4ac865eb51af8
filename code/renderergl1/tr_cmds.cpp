// tr_cmds.cpp -- this library's frame start and its r_speeds counters,
// with the hooks of the shared frame start (colour writes, targets). The
// queue, the frame's settings and end are the shared tr_cmd_queue.cpp.
#include <string.h>

#include "renderergl1/tr_local.h"

// ===========================================================================
// the frame
// ===========================================================================

void RE_BeginFrame(stereoFrame_t stereoFrame) {
    if (!tr.registered) return;
    tr.frameCount++;
    tr.frameSceneNum = 0;
    glState.finishCalled = qfalse;

    R_ApplyFrameSettings();
    R_CheckFrameGLErrors();

    R_QueueFrameBuffers(stereoFrame);
}

// ===========================================================================
// r_speeds
// ===========================================================================

void R_PerformanceCounters(void) {
    const frontEndCounters_t &f = tr.pc;
    const backEndCounters_t &b = backEnd.pc;
    switch (r_speeds->integer) {
    case 1:
        ri.Printf(PRINTLVL_NORMAL, "%i/%i shaders/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n",
                  b.c_shaders, b.c_surfaces, f.c_leafs, b.c_vertexes, b.c_indexes / 3, b.c_totalIndexes / 3,
                  R_SumOfUsedImages() * 0.000001f,
                  b.c_overDraw / (float)(glConfig.windowWidth * glConfig.windowHeight));
        break;
    default: R_PrintSharedSpeeds(r_speeds->integer); break;
    }
    memset(&tr.pc, 0, sizeof(tr.pc));
    memset(&backEnd.pc, 0, sizeof(backEnd.pc));
}

// ===========================================================================
// hooks of the shared frame start
// ===========================================================================

void R_ResetColorWrites(void) { yglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }

void R_ClearOffscreenTargets(void) {}  // this library draws only into the window

void RB_ClearFrameDepth(void) { yglClear(GL_DEPTH_BUFFER_BIT); }  // the cached state keeps depth writes on
