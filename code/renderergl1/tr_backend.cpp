// tr_backend.cpp -- the back end: the GL state cache and the run of the
// render command queue. Least so far: the queue is walked and timed, colours
// are kept, draw buffers, colour masks and depth clears reach GL and the
// swap ends the frame; pictures and views are not drawn yet.
#include <stdint.h>
#include <string.h>

#include "renderergl1/tr_local.h"

glState_t glState;
backEndState_t backEnd;

// ===========================================================================
// state cache
// ===========================================================================

void GL_SelectTexture(int unit) {
    if (glState.currenttmu == unit) return;
    if (unit == 0) {
        yglActiveTextureARB(GL_TEXTURE0_ARB);
        GLimp_LogComment("glActiveTextureARB( GL_TEXTURE0_ARB )\n");
        yglClientActiveTextureARB(GL_TEXTURE0_ARB);
        GLimp_LogComment("glClientActiveTextureARB( GL_TEXTURE0_ARB )\n");
    } else if (unit == 1) {
        yglActiveTextureARB(GL_TEXTURE1_ARB);
        GLimp_LogComment("glActiveTextureARB( GL_TEXTURE1_ARB )\n");
        yglClientActiveTextureARB(GL_TEXTURE1_ARB);
        GLimp_LogComment("glClientActiveTextureARB( GL_TEXTURE1_ARB )\n");
    } else {
        ri.Error(ERRLVL_DROP, "GL_SelectTexture: unit = %i", unit);
    }
    glState.currenttmu = unit;
}

void GL_TexEnv(int env) {
    if (env == glState.texEnv[glState.currenttmu]) return;
    switch (env) {
    case GL_MODULATE:
    case GL_REPLACE:
    case GL_DECAL:
    case GL_ADD: break;
    default: ri.Error(ERRLVL_DROP, "GL_TexEnv: invalid env '%d' passed", env);
    }
    glState.texEnv[glState.currenttmu] = env;
    yglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLfloat)env);
}

// ===========================================================================
// command handlers: each returns the address just past its command
// ===========================================================================

static const void *RB_SetColor(const void *data) {
    const setColorCommand_t *cmd = (const setColorCommand_t *)data;
    for (int i = 0; i < 4; i++) backEnd.color2D[i] = (byte)(cmd->color[i] * 255);
    return cmd + 1;
}

static const void *RB_StretchPic(const void *data) { return (const stretchPicCommand_t *)data + 1; }

static const void *RB_DrawSurfs(const void *data) { return (const drawSurfsCommand_t *)data + 1; }

static const void *RB_DrawBuffer(const void *data) {
    const drawBufferCommand_t *cmd = (const drawBufferCommand_t *)data;
    yglDrawBuffer((GLenum)cmd->buffer);
    return cmd + 1;
}

static const void *RB_ColorMask(const void *data) {
    const colorMaskCommand_t *cmd = (const colorMaskCommand_t *)data;
    yglColorMask(cmd->rgba[0], cmd->rgba[1], cmd->rgba[2], cmd->rgba[3]);
    return cmd + 1;
}

static const void *RB_ClearDepth(const void *data) {
    const clearDepthCommand_t *cmd = (const clearDepthCommand_t *)data;
    if (r_showImages->integer) RB_ShowImages();
    yglClear(GL_DEPTH_BUFFER_BIT);  // the cached state keeps depth writes on
    return cmd + 1;
}

static const void *RB_SwapBuffers(const void *data) {
    const swapBuffersCommand_t *cmd = (const swapBuffersCommand_t *)data;
    if (r_showImages->integer) RB_ShowImages();
    if (!glState.finishCalled) yglFinish();
    GLimp_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
    GLimp_EndFrame();
    backEnd.projection2D = qfalse;
    return cmd + 1;
}

void RB_ExecuteRenderCommands(const void *data) {
    int t1 = ri.Milliseconds();
    const byte *p = (const byte *)data;
    for (;;) {
        p = (const byte *)(((uintptr_t)p + RENDER_COMMAND_ALIGN - 1) & ~(uintptr_t)(RENDER_COMMAND_ALIGN - 1));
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
        default:  // the end of the list, or anything unknown
            backEnd.pc.msec = ri.Milliseconds() - t1;
            return;
        }
    }
}

// Draws every registered image once; there are none yet.
void RB_ShowImages(void) {}

// Cinematic frames are not drawn yet; the queue still runs first.
void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty) {
    if (!tr.registered) return;
    R_IssuePendingRenderCommands();
}

void RE_UploadCinematic(int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty) {}
