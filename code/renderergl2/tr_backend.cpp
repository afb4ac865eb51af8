// tr_backend.cpp -- the back end: the walk over the render command list.
// Least so far: colour, draw buffer, colour mask, depth clear, swap,
// screenshot and video frame records run; stretched pictures only enter
// the 2-D mode and views draw nothing until programs exist.
#include <string.h>

#include "renderergl2/tr_local.h"

backEndState_t backEnd;

static void RB_SetGL2D(void) {
    backEnd.projection2D = qtrue;
    yglViewport(0, 0, glConfig.windowWidth, glConfig.windowHeight);
    yglScissor(0, 0, glConfig.windowWidth, glConfig.windowHeight);
    backEnd.refdef.time = ri.Milliseconds();
    backEnd.refdef.floatTime = backEnd.refdef.time * 0.001f;
}

static const void *RB_StretchPic(const void *data) {
    const stretchPicCommand_t *cmd = (const stretchPicCommand_t *)data;
    if (!backEnd.projection2D) RB_SetGL2D();
    return cmd + 1;
}

static const void *RB_DrawSurfs(const void *data) {
    const drawSurfsCommand_t *cmd = (const drawSurfsCommand_t *)data;
    if (tess.numIndexes) RB_EndSurface();
    backEnd.refdef = cmd->refdef;
    backEnd.viewParms = cmd->viewParms;
    backEnd.projection2D = qfalse;
    return cmd + 1;
}

// Least so far: the scene stays in the window as drawn.
static const void *RB_PostProcess(const void *data) {
    const postProcessCommand_t *cmd = (const postProcessCommand_t *)data;
    if (tess.numIndexes) RB_EndSurface();
    return cmd + 1;
}

static const void *RB_SwapBuffers(const void *data) {
    const swapBuffersCommand_t *cmd = (const swapBuffersCommand_t *)data;
    if (tess.numIndexes) RB_EndSurface();
    if (r_showImages->integer) RB_ShowImages();
    if (r_measureOverdraw->integer) RB_CountOverdraw();
    if (!glState.glFinishDone) yglFinish();
    GLimp_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
    GLimp_EndFrame();
    backEnd.projection2D = qfalse;
    backEnd.framePostProcessed = qfalse;
    return cmd + 1;
}

void RB_ExecuteRenderCommands(const void *data) {
    int t1 = ri.Milliseconds();
    const byte *p = (const byte *)data;
    for (;;) {
        p = R_AlignPointer((byte *)p, RENDER_COMMAND_ALIGN);
        int id;
        memcpy(&id, p, sizeof(id));
        switch (id) {
        case RCMD_SET_COLOR: p = (const byte *)RB_SetColor(p); break;
        case RCMD_STRETCH_PIC: p = (const byte *)RB_StretchPic(p); break;
        case RCMD_DRAW_SURFS: p = (const byte *)RB_DrawSurfs(p); break;
        case RCMD_DRAW_BUFFER: p = (const byte *)RB_DrawBuffer(p); break;
        case RCMD_SWAP_BUFFERS: p = (const byte *)RB_SwapBuffers(p); break;
        case RCMD_SCREENSHOT: p = (const byte *)RB_TakeScreenshotCmd(p); break;
        case RCMD_VIDEO_FRAME: p = (const byte *)RB_TakeVideoFrameCmd(p); break;
        case RCMD_COLOR_MASK: p = (const byte *)RB_ColorMask(p); break;
        case RCMD_CLEAR_DEPTH: p = (const byte *)RB_ClearDepth(p); break;
        case RCMD_POSTPROCESS: p = (const byte *)RB_PostProcess(p); break;
        default:  // the end of the list, or anything unknown
            if (tess.numIndexes) RB_EndSurface();
            backEnd.pc.msec = ri.Milliseconds() - t1;
            return;
        }
    }
}

// Least: there is no program to draw the images with yet.
void RB_ShowImages(void) {}

// Cinematic frames: least, no scratch image keeps them yet.
void RE_UploadCinematic(int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty) {}

void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty) {
    if (!tr.registered) return;
    R_IssuePendingRenderCommands();
}
