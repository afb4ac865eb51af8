// tr_cmds.cpp -- this library's frame start and its r_speeds counters, and
// the cube-map export command. Least so far: the frame start counts the
// frame, checks for GL errors and queues the draw buffer and colour
// writes; the counters print nothing; there are no cube maps to export.
// The queue itself and the frame's end are the shared tr_cmd_queue.cpp.
#include <string.h>

#include "renderergl2/tr_local.h"

void RE_BeginFrame(stereoFrame_t stereoFrame) {
    if (!tr.registered) return;
    tr.frameCount++;
    tr.frameSceneNum = 0;
    glState.glFinishDone = qfalse;

    R_CheckFrameGLErrors();
    R_QueueFrameBuffers(stereoFrame);
}

void R_PerformanceCounters(void) {
    memset(&tr.pc, 0, sizeof(tr.pc));
    memset(&backEnd.pc, 0, sizeof(backEnd.pc));
}

void R_ExportCubemaps_f(void) {}

int R_LibraryCommandSize(int commandId) {
    switch (commandId) {
    case RCMD_CAPTURE_SHADOWMAP: return (int)sizeof(capShadowmapCommand_t);
    case RCMD_POSTPROCESS: return (int)sizeof(postProcessCommand_t);
    case RCMD_EXPORT_CUBEMAPS: return (int)sizeof(exportCubemapsCommand_t);
    default: return 0;
    }
}
