// tr_cmds.cpp -- this library's frame start, its r_speeds counters, the
// commands only it queues (shadow-map capture, post-processing, cube-map
// export) and the hooks of the shared frame start. The queue itself, the
// frame's settings and its end are the shared tr_cmd_queue.cpp.
#include <string.h>

#include "renderergl2/tr_local.h"

// ===========================================================================
// the frame
// ===========================================================================

void RE_BeginFrame(stereoFrame_t stereoFrame) {
    if (!tr.registered) return;
    tr.frameCount++;
    tr.frameSceneNum = 0;
    glState.glFinishDone = qfalse;

    R_ApplyFrameSettings();
    R_CheckFrameGLErrors();

    R_QueueFrameBuffers(stereoFrame);
}

// ===========================================================================
// hooks of the shared frame start
// ===========================================================================

void R_ResetColorWrites(void) {
    yglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    memset(backEnd.colorMask, 0, sizeof(backEnd.colorMask));
}

// What an earlier anaglyph mode left in the render targets goes too.
void R_ClearOffscreenTargets(void) {
    if (!glRefConfig.useFramebuffers) return;
    framebuffer_t *targets[2] = {tr.msaaResolveFbo, tr.renderFbo};
    for (framebuffer_t *fbo : targets) {
        if (!fbo) continue;
        FBO_Bind(fbo);
        yglClear(GL_COLOR_BUFFER_BIT);
    }
    FBO_Bind(nullptr);
}

// ===========================================================================
// r_speeds
// ===========================================================================

void R_PerformanceCounters(void) {
    const frontEndCounters_t &f = tr.pc;
    const backEndCounters_t &b = backEnd.pc;
    switch (r_speeds->integer) {
    case 1:
        ri.Printf(PRINTLVL_NORMAL, "%i/%i/%i shaders/batches/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n",
                  b.c_shaders, b.c_surfBatches, b.c_surfaces, f.c_leafs, b.c_vertexes, b.c_indexes / 3,
                  b.c_totalIndexes / 3, R_SumOfUsedImages() * 0.000001f,
                  b.c_overDraw / (float)(glConfig.windowWidth * glConfig.windowHeight));
        break;
    case 7:
        ri.Printf(PRINTLVL_NORMAL, "VAO draws: static %i dynamic %i\n", b.c_staticVaoDraws, b.c_dynamicVaoDraws);
        ri.Printf(PRINTLVL_NORMAL, "GLSL binds: %i  draws: gen %i light %i fog %i dlight %i\n", b.c_glslShaderBinds,
                  b.c_genericDraws, b.c_lightallDraws, b.c_fogDraws, b.c_dlightDraws);
        break;
    default: R_PrintSharedSpeeds(r_speeds->integer); break;
    }
    memset(&tr.pc, 0, sizeof(tr.pc));
    memset(&backEnd.pc, 0, sizeof(backEnd.pc));
}

// ===========================================================================
// this library's own commands
// ===========================================================================

void R_AddCapShadowmapCmd(int map, int cubeSide) {
    capShadowmapCommand_t *cmd = (capShadowmapCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RCMD_CAPTURE_SHADOWMAP;
    cmd->map = map;
    cmd->cubeSide = cubeSide;
}

void R_AddPostProcessCmd(void) {
    postProcessCommand_t *cmd = (postProcessCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RCMD_POSTPROCESS;
    // as they stand now: the front end goes on with the next scene
    cmd->refdef = tr.refdef;
    cmd->viewParms = tr.viewParms;
}

void R_ExportCubemaps(void) {
    exportCubemapsCommand_t *cmd = (exportCubemapsCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RCMD_EXPORT_CUBEMAPS;
}

void R_ExportCubemaps_f(void) { R_ExportCubemaps(); }

int R_LibraryCommandSize(int commandId) {
    switch (commandId) {
    case RCMD_CAPTURE_SHADOWMAP: return (int)sizeof(capShadowmapCommand_t);
    case RCMD_POSTPROCESS: return (int)sizeof(postProcessCommand_t);
    case RCMD_EXPORT_CUBEMAPS: return (int)sizeof(exportCubemapsCommand_t);
    default: return 0;
    }
}
