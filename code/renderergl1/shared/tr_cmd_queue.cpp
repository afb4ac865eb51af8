// tr_cmd_queue.cpp -- the render command queue between the front end and
// the back end: commands allocated in the frame's fixed buffer, the run of
// the queue, the 2-D colour and picture commands with the colour's back-end
// handler, the anaglyph colour masks, the end of a frame and video frames.
// Each library's back end runs the queue (RB_ExecuteRenderCommands) and
// prints its counters (R_PerformanceCounters).
#include <string.h>

#include "tr_local.h"

// ===========================================================================
// the queue
// ===========================================================================

void *R_GetCommandBufferReserved(int bytes, int reservedBytes) {
    renderCommandList_t *cmdList = &backEndData->commands;
    bytes = R_PadCommandSize(bytes);
    // 4 bytes always stay free for the end-of-list marker
    if (cmdList->used + bytes + (int)sizeof(int) + reservedBytes > MAX_RENDER_COMMANDS) {
        if (bytes > MAX_RENDER_COMMANDS - (int)sizeof(int))
            ri.Error(ERRLVL_FATAL, "R_GetCommandBuffer: bad size %i", bytes);
        return nullptr;  // dropped; the rest of the frame still runs
    }
    void *cmd = cmdList->cmds + cmdList->used;
    cmdList->used += bytes;
    return cmd;
}

// Keeps room for the swap-buffers command, so that a frame can always end.
void *R_GetCommandBuffer(int bytes) {
    return R_GetCommandBufferReserved(bytes, R_PadCommandSize((int)sizeof(swapBuffersCommand_t)));
}

void R_IssueRenderCommands(qboolean runPerformanceCounters) {
    renderCommandList_t *cmdList = &backEndData->commands;
    int endOfList = RCMD_END_OF_LIST;
    memcpy(cmdList->cmds + cmdList->used, &endOfList, sizeof(endOfList));
    cmdList->used = 0;
    if (runPerformanceCounters) R_PerformanceCounters();
    if (!r_skipBackEnd->integer) RB_ExecuteRenderCommands(cmdList->cmds);
}

void R_IssuePendingRenderCommands(void) {
    if (!tr.registered) return;
    R_IssueRenderCommands(qfalse);
}

// ===========================================================================
// commands of the front end
// ===========================================================================

void R_AddDrawSurfCmd(drawSurf_t *drawSurfs, int numDrawSurfs) {
    drawSurfsCommand_t *cmd = (drawSurfsCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RCMD_DRAW_SURFS;
    cmd->drawSurfs = drawSurfs;
    cmd->numDrawSurfs = numDrawSurfs;
    // the back end sees the view as it is now; the front end goes on changing both
    cmd->refdef = tr.refdef;
    cmd->viewParms = tr.viewParms;
}

void RE_SetColor(const float *rgba) {
    if (!tr.registered) return;
    setColorCommand_t *cmd = (setColorCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RCMD_SET_COLOR;
    static const float white[4] = {1, 1, 1, 1};
    memcpy(cmd->color, rgba ? rgba : white, sizeof(cmd->color));
}

void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader) {
    if (!tr.registered) return;
    stretchPicCommand_t *cmd = (stretchPicCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RCMD_STRETCH_PIC;
    cmd->shader = R_GetShaderByHandle(hShader);
    cmd->x = x;
    cmd->y = y;
    cmd->w = w;
    cmd->h = h;
    cmd->s1 = s1;
    cmd->t1 = t1;
    cmd->s2 = s2;
    cmd->t2 = t2;
}

void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, qboolean motionJpeg) {
    if (!tr.registered) return;
    videoFrameCommand_t *cmd = (videoFrameCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RCMD_VIDEO_FRAME;
    cmd->width = width;
    cmd->height = height;
    cmd->captureBuffer = captureBuffer;
    cmd->encodeBuffer = encodeBuffer;
    cmd->motionJpeg = motionJpeg;
}


// The back end of RCMD_SET_COLOR: the colour of the pictures that follow.
const void *RB_SetColor(const void *data) {
    const setColorCommand_t *cmd = (const setColorCommand_t *)data;
    for (int i = 0; i < 4; i++) backEnd.color2D[i] = (byte)(cmd->color[i] * 255);
    return cmd + 1;
}

// ===========================================================================
// anaglyph masks
// ===========================================================================

enum { MASK_RED = 1, MASK_GREEN = 2, MASK_BLUE = 4 };

// Colour writes of each eye by anaglyph mode 1..8.
static const struct {
    int left, right;
} anaglyphMasks[9] = {
    {MASK_RED | MASK_GREEN | MASK_BLUE, MASK_RED | MASK_GREEN | MASK_BLUE},  // 0: not anaglyph
    {MASK_RED, MASK_GREEN | MASK_BLUE},
    {MASK_RED, MASK_BLUE},
    {MASK_RED, MASK_GREEN},
    {MASK_GREEN, MASK_RED | MASK_BLUE},
    {MASK_GREEN | MASK_BLUE, MASK_RED},
    {MASK_BLUE, MASK_RED},
    {MASK_GREEN, MASK_RED},
    {MASK_RED | MASK_BLUE, MASK_GREEN},
};

void R_SetColorMode(GLboolean *rgba, stereoFrame_t stereoFrame, int colormode) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = GL_TRUE;  // alpha always stays enabled
    if (colormode > 8) colormode = 5;
    if (colormode < 0) colormode = 1;
    int mask;
    if (stereoFrame == STEREO_LEFT)
        mask = anaglyphMasks[colormode].left;
    else if (stereoFrame == STEREO_RIGHT)
        mask = anaglyphMasks[colormode].right;
    else
        return;
    rgba[0] = (mask & MASK_RED) ? GL_TRUE : GL_FALSE;
    rgba[1] = (mask & MASK_GREEN) ? GL_TRUE : GL_FALSE;
    rgba[2] = (mask & MASK_BLUE) ? GL_TRUE : GL_FALSE;
}

// ===========================================================================
// the end of a frame
// ===========================================================================

void RE_EndFrame(int *frontEndMsec, int *backEndMsec) {
    if (!tr.registered) return;
    swapBuffersCommand_t *cmd = (swapBuffersCommand_t *)R_GetCommandBufferReserved(sizeof(*cmd), 0);
    if (!cmd) return;
    cmd->commandId = RCMD_SWAP_BUFFERS;

    R_IssueRenderCommands(qtrue);
    R_InitNextFrame();

    if (frontEndMsec) *frontEndMsec = tr.frontEndMsec;
    tr.frontEndMsec = 0;
    if (backEndMsec) *backEndMsec = backEnd.pc.msec;
    backEnd.pc.msec = 0;
}

// The r_speeds lines both libraries print alike.
void R_PrintSharedSpeeds(int speeds) {
    const frontEndCounters_t &f = tr.pc;
    const backEndCounters_t &b = backEnd.pc;
    switch (speeds) {
    case 2:
        ri.Printf(PRINTLVL_NORMAL, "(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n",
                  f.c_sphere_cull_patch_in, f.c_sphere_cull_patch_clip, f.c_sphere_cull_patch_out,
                  f.c_box_cull_patch_in, f.c_box_cull_patch_clip, f.c_box_cull_patch_out);
        ri.Printf(PRINTLVL_NORMAL, "(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n",
                  f.c_sphere_cull_md3_in, f.c_sphere_cull_md3_clip, f.c_sphere_cull_md3_out, f.c_box_cull_md3_in,
                  f.c_box_cull_md3_clip, f.c_box_cull_md3_out);
        break;
    case 3: ri.Printf(PRINTLVL_NORMAL, "viewcluster: %i\n", tr.viewCluster); break;
    case 4:
        if (b.c_dlightVertexes)
            ri.Printf(PRINTLVL_NORMAL, "dlight srf:%i  culled:%i  verts:%i  tris:%i\n", f.c_dlightSurfaces,
                      f.c_dlightSurfacesCulled, b.c_dlightVertexes, b.c_dlightIndexes / 3);
        break;
    case 5: ri.Printf(PRINTLVL_NORMAL, "zFar: %.0f\n", tr.viewParms.zFar); break;
    case 6:
        ri.Printf(PRINTLVL_NORMAL, "flare adds:%i tests:%i renders:%i\n", b.c_flareAdds, b.c_flareTests,
                  b.c_flareRenders);
        break;
    default: break;
    }
}

// Texels of the images bound in this frame, for the r_speeds counters.
int R_SumOfUsedImages(void) {
    int total = 0;
    for (int i = 0; i < tr.numImages; i++)
        if (tr.images[i]->lastFrame == tr.frameCount) total += tr.images[i]->storedWidth * tr.images[i]->storedHeight;
    return total;
}

// ===========================================================================
// the frame's start: settings, GL errors, draw buffer
// ===========================================================================

static void R_MeasureOverdrawSetting(void) {
    if (r_measureOverdraw->integer) {
        if (glConfig.stencilBitCount < 4) {
            ri.Printf(PRINTLVL_NORMAL, "Warning: not enough stencil bits to measure overdraw: %d\n",
                      glConfig.stencilBitCount);
            ri.Cvar_Set("r_measureOverdraw", "0");
        } else if (cg_shadows->integer == 2) {
            ri.Printf(PRINTLVL_NORMAL, "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
            ri.Cvar_Set("r_measureOverdraw", "0");
        } else {
            // every drawn pixel counts up its stencil value
            R_IssuePendingRenderCommands();
            yglEnable(GL_STENCIL_TEST);
            yglStencilMask(~0U);
            yglClearStencil(0);
            yglStencilFunc(GL_ALWAYS, 0, ~0U);
            yglStencilOp(GL_KEEP, GL_INCR, GL_INCR);
        }
    } else if (r_measureOverdraw->modified) {
        R_IssuePendingRenderCommands();
        yglDisable(GL_STENCIL_TEST);
    }
    r_measureOverdraw->modified = qfalse;
}

void R_ApplyFrameSettings(void) {
    R_MeasureOverdrawSetting();
    if (r_textureMode->modified) {
        R_IssuePendingRenderCommands();
        GL_TextureMode(r_textureMode->string);
        r_textureMode->modified = qfalse;
    }
    if (r_gamma->modified) {
        r_gamma->modified = qfalse;
        R_IssuePendingRenderCommands();
        R_SetColorMappings();
    }
}

// Unless r_ignoreGLErrors is set, a GL error pending at a frame's start is
// fatal (what was queued runs first).
void R_CheckFrameGLErrors(void) {
    if (r_ignoreGLErrors->integer) return;
    R_IssuePendingRenderCommands();
    int err = (int)yglGetError();
    if (err != GL_NO_ERROR) ri.Error(ERRLVL_FATAL, "RE_BeginFrame() - glGetError() failed (0x%x)!", err);
}

// Queues the draw-buffer command of a frame outside a stereo context.
static bool R_QueueDrawBuffer(void) {
    drawBufferCommand_t *cmd = (drawBufferCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return false;
    if (r_anaglyphMode->modified) {
        R_ResetColorWrites();
        r_anaglyphMode->modified = qfalse;
    }
    cmd->commandId = RCMD_DRAW_BUFFER;
    cmd->buffer = Y_stricmp(r_drawBuffer->string, "GL_FRONT") == 0 ? (int)GL_FRONT : (int)GL_BACK;
    return true;
}

// The commands that choose the frame's draw buffer and colour writes: the
// stereo context's back buffers, the anaglyph eyes' masks or the plain
// buffer; a wrong eye is fatal. Stops where a command does not fit.
void R_QueueFrameBuffers(stereoFrame_t stereoFrame) {
    if (glConfig.stereoFlag) {
        if (stereoFrame != STEREO_LEFT && stereoFrame != STEREO_RIGHT)
            ri.Error(ERRLVL_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
        drawBufferCommand_t *cmd = (drawBufferCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
        if (!cmd) return;
        cmd->commandId = RCMD_DRAW_BUFFER;
        cmd->buffer = stereoFrame == STEREO_LEFT ? (int)GL_BACK_LEFT : (int)GL_BACK_RIGHT;
    } else if (r_anaglyphMode->integer) {
        if (stereoFrame != STEREO_LEFT && stereoFrame != STEREO_RIGHT)
            ri.Error(ERRLVL_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
        if (r_anaglyphMode->modified) {
            // a fresh start for every target in the new mode
            R_ResetColorWrites();
            yglClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            R_ClearOffscreenTargets();
            yglDrawBuffer(GL_FRONT);
            yglClear(GL_COLOR_BUFFER_BIT);
            yglDrawBuffer(GL_BACK);
            yglClear(GL_COLOR_BUFFER_BIT);
            r_anaglyphMode->modified = qfalse;
        }
        if (stereoFrame == STEREO_LEFT) {
            if (!R_QueueDrawBuffer()) return;
        } else {
            clearDepthCommand_t *cmd = (clearDepthCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
            if (!cmd) return;
            cmd->commandId = RCMD_CLEAR_DEPTH;
        }
        colorMaskCommand_t *mask = (colorMaskCommand_t *)R_GetCommandBuffer(sizeof(*mask));
        if (!mask) return;
        mask->commandId = RCMD_COLOR_MASK;
        R_SetColorMode(mask->rgba, stereoFrame, r_anaglyphMode->integer);
    } else {
        if (stereoFrame != STEREO_CENTER)
            ri.Error(ERRLVL_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
        if (!R_QueueDrawBuffer()) return;
    }

    tr.refdef.stereoFrame = stereoFrame;
}

// ===========================================================================
// the back end's draw-buffer, colour-mask and depth-clear commands
// ===========================================================================

const void *RB_DrawBuffer(const void *data) {
    const drawBufferCommand_t *cmd = (const drawBufferCommand_t *)data;
    yglDrawBuffer((GLenum)cmd->buffer);
    if (r_clear->integer) {
        yglClearColor(1, 0, 0.5f, 1);
        yglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    return cmd + 1;
}

const void *RB_ColorMask(const void *data) {
    const colorMaskCommand_t *cmd = (const colorMaskCommand_t *)data;
    yglColorMask(cmd->rgba[0], cmd->rgba[1], cmd->rgba[2], cmd->rgba[3]);
    return cmd + 1;
}

const void *RB_ClearDepth(const void *data) {
    const clearDepthCommand_t *cmd = (const clearDepthCommand_t *)data;
    if (tess.numIndexes) RB_EndSurface();
    if (r_showImages->integer) RB_ShowImages();
    RB_ClearFrameDepth();
    return cmd + 1;
}

// ===========================================================================
// the clear of a view
// ===========================================================================

// The buffers a view's start clears besides what the library adds: depth,
// the stencil while overdraw is measured or stencil shadows are on, and
// colour for the plain sky (whose clear colour is set here).
GLbitfield RB_ViewClearBits(void) {
    GLbitfield clearBits = GL_DEPTH_BUFFER_BIT;
    if (r_measureOverdraw->integer || cg_shadows->integer == 2) clearBits |= GL_STENCIL_BUFFER_BIT;
    if (r_fastsky->integer && !(backEnd.refdef.rdflags & RDF_NOWORLDMODEL)) {
        clearBits |= GL_COLOR_BUFFER_BIT;
        if (r_origfastsky->integer)
            yglClearColor(0.8f, 0.7f, 0.4f, 1.0f);
        else
            yglClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    }
    return clearBits;
}

// A hyperspace view: its colour cleared to the grey of its time's low byte.
void RB_HyperspaceClear(void) {
    const float grey = (backEnd.refdef.time & 255) / 255.0f;
    yglClearColor(grey, grey, grey, 1.0f);
    yglClear(GL_COLOR_BUFFER_BIT);
}
