// tr_backend.cpp -- the back end: the GL state cache, the view and 2-D
// set-up, the handlers of the render commands (the colour's is the shared
// RB_SetColor; screenshots and video frames end the batch here and are read
// by the shared tr_screenshot.cpp) and the run of the queue, and
// cinematic frames, which are uploaded and drawn at once rather than queued,
// and the walk over a view's sorted draw surfaces, batched by shader.
#include <stdint.h>
#include <string.h>

#include "renderergl1/tr_local.h"

// Runs the queue of render commands against GL. RB_ExecuteRenderCommands hands each command to its
// handler, which returns where that command ends; pictures and sorted surfaces pile up in tess
// until a change of shader or view ends the batch. The GL_ setters compare a request with glState
// and call GL only on a difference, so a GL change made behind the cache makes it wrong.
// projection2D records whether the 2-D set-up holds. RE_StretchRaw draws without the queue, so it
// first runs what is pending.
glState_t glState;
backEndState_t backEnd;

// ===========================================================================
// state cache
// ===========================================================================

// The texture a bind really uses: under r_nobind every bind takes "*dlight".
static renderImage_t *GL_BindTarget(renderImage_t *image) {
    if (r_nobind->integer && tr.dlightImage) return tr.dlightImage;
    return image;
}

void GL_Bind(renderImage_t *image) {
    if (!image) {
        ri.Printf(PRINTLVL_WARNING, "GL_Bind: NULL image\n");
        image = tr.defaultImage;
    }
    image = GL_BindTarget(image);
    const int texnum = image ? (int)image->glName : 0;
    if (glState.currenttextures[glState.currenttmu] == texnum) return;
    // Stamped only when the bind reaches GL: an image that stays bound over several frames keeps
    // the number of the frame it was bound in.
    if (image) image->lastFrame = tr.frameCount;
    glState.currenttextures[glState.currenttmu] = texnum;
    yglBindTexture(GL_TEXTURE_2D, (GLuint)texnum);
}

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
    // Recorded after ri.Error has had its chance to leave, so a bad unit does not become the index
    // into currenttextures and texEnv.
    glState.currenttmu = unit;
}

// The modes are not used: each unit keeps its own texture environment.
void GL_BindMultitexture(renderImage_t *image0, GLuint env0, renderImage_t *image1, GLuint env1) {
    image0 = GL_BindTarget(image0);
    image1 = GL_BindTarget(image1);
    const int texnum0 = (int)image0->glName, texnum1 = (int)image1->glName;
    // Unit 1 goes first so that unit 0 is left selected when both change. If only unit 1 changes
    // it stays selected, and if neither does the selection is as before, so a caller must not
    // assume which unit is active.
    if (glState.currenttextures[1] != texnum1) {
        GL_SelectTexture(1);
        image1->lastFrame = tr.frameCount;
        glState.currenttextures[1] = texnum1;
        yglBindTexture(GL_TEXTURE_2D, (GLuint)texnum1);
    }
    if (glState.currenttextures[0] != texnum0) {
        GL_SelectTexture(0);
        image0->lastFrame = tr.frameCount;
        glState.currenttextures[0] = texnum0;
        yglBindTexture(GL_TEXTURE_2D, (GLuint)texnum0);
    }
}

void GL_Cull(int cullType) {
    if (glState.faceCulling == cullType) return;
    glState.faceCulling = cullType;
    if (cullType == CT_TWO_SIDED) {
        yglDisable(GL_CULL_FACE);
        return;
    }
    yglEnable(GL_CULL_FACE);
    // A mirror reverses the winding, so it swaps the culled face. CT_BACK_SIDED outside a mirror
    // gives true == false, so GL_BACK is culled; in a mirror it gives true == true, so GL_FRONT.
    // The other one-sided type gets the opposite face in both cases.
    const bool front = (cullType == CT_BACK_SIDED) == !!backEnd.viewParms.isMirror;
    yglCullFace(front ? GL_FRONT : GL_BACK);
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

void GL_State(unsigned long stateBits) {
    // A set bit in diff is a setting that changes, and the blocks below touch GL for those alone.
    // If only the blend bits differ, the depth, polygon and alpha test calls are all skipped.
    const unsigned long diff = stateBits ^ glState.glStateBits;
    if (!diff) return;

    if (diff & GLS_DEPTHFUNC_EQUAL) yglDepthFunc((stateBits & GLS_DEPTHFUNC_EQUAL) ? GL_EQUAL : GL_LEQUAL);

    if (diff & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
        // Both fields zero means no blending; one field alone is an error. A source code of 2 with
        // a destination code of 0 enters here and drops at the dst test. The destination code sits
        // four bits up, so 0x50 becomes 5 before it indexes its table.
        if (stateBits & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
            // ZERO (code 1) and the invalid code 0 both map to GL_ZERO's value 0
            const unsigned src = stateBits & GLS_SRCBLEND_BITS, dst = (stateBits & GLS_DSTBLEND_BITS) >> 4;
            if (src == 0 || src > 9) ri.Error(ERRLVL_DROP, "GL_State: invalid src blend state bits");
            if (dst == 0 || dst > 8) ri.Error(ERRLVL_DROP, "GL_State: invalid dst blend state bits");
            yglEnable(GL_BLEND);
            yglBlendFunc(srcBlendFactors[src], dstBlendFactors[dst]);
        } else {
            yglDisable(GL_BLEND);
        }
    }

    if (diff & GLS_DEPTHMASK_TRUE) yglDepthMask((stateBits & GLS_DEPTHMASK_TRUE) ? GL_TRUE : GL_FALSE);

    if (diff & GLS_POLYMODE_LINE) yglPolygonMode(GL_FRONT_AND_BACK, (stateBits & GLS_POLYMODE_LINE) ? GL_LINE : GL_FILL);

    if (diff & GLS_DEPTHTEST_DISABLE) {
        if (stateBits & GLS_DEPTHTEST_DISABLE)
            yglDisable(GL_DEPTH_TEST);
        else
            yglEnable(GL_DEPTH_TEST);
    }

    if (diff & GLS_ATEST_BITS) {
        switch (stateBits & GLS_ATEST_BITS) {
        case 0: yglDisable(GL_ALPHA_TEST); break;
        case GLS_ATEST_GT_0:
            yglEnable(GL_ALPHA_TEST);
            yglAlphaFunc(GL_GREATER, 0.0f);
            break;
        case GLS_ATEST_LT_80:
            yglEnable(GL_ALPHA_TEST);
            yglAlphaFunc(GL_LESS, 0.5f);
            break;
        case GLS_ATEST_GE_80:
            yglEnable(GL_ALPHA_TEST);
            yglAlphaFunc(GL_GEQUAL, 0.5f);
            break;
        default: break;  // combinations of the three bits change nothing
        }
    }

    glState.glStateBits = stateBits;
}

// ===========================================================================
// views and 2-D mode
// ===========================================================================

void RB_BeginDrawingView(void) {
    if (r_finish->integer == 1 && !glState.finishCalled) {
        yglFinish();
        glState.finishCalled = qtrue;
    }
    // With r_finish at 0 the flag is set without a finish, which keeps RB_SwapBuffers from calling
    // yglFinish on its account.
    if (r_finish->integer == 0) glState.finishCalled = qtrue;

    backEnd.projection2D = qfalse;
    yglMatrixMode(GL_PROJECTION);
    yglLoadMatrixf(backEnd.viewParms.projectionMatrix);
    yglMatrixMode(GL_MODELVIEW);
    yglViewport(backEnd.viewParms.viewportX, backEnd.viewParms.viewportY, backEnd.viewParms.viewportWidth,
                backEnd.viewParms.viewportHeight);
    // glClear ignores the viewport but obeys the scissor box, so this is what confines the clear
    // below to the view's own rectangle.
    yglScissor(backEnd.viewParms.viewportX, backEnd.viewParms.viewportY, backEnd.viewParms.viewportWidth,
               backEnd.viewParms.viewportHeight);

    GL_State(GLS_DEFAULT);  // depth writes, so that the depth buffer clears

    yglClear(RB_ViewClearBits());

    if (backEnd.refdef.rdflags & RDF_HYPERSPACE) {
        RB_HyperspaceClear();
        backEnd.isHyperspace = qtrue;
        return;
    }
    backEnd.isHyperspace = qfalse;

    // Makes the next GL_Cull reach GL even for the type set last, because the face it culls also
    // depends on isMirror, which may differ from the previous view's.
    glState.faceCulling = -1;
    backEnd.skyRenderedThisView = qfalse;

    // a portal view clips away what lies behind the portal's plane
    if (backEnd.viewParms.isPortal) {
        const float *normal = backEnd.viewParms.portalPlane.normal;
        const orientationr_t *eye = &backEnd.viewParms.orient;
        GLdouble plane[4];
        // The plane is put into the eye's axes. A point a, b, c along them is origin + a*axis[0] +
        // b*axis[1] + c*axis[2], and putting that into normal . point - dist gives these four
        // numbers. With the eye 10 units in front of the plane, plane[3] is 10; GL keeps the
        // points where the sum is not negative.
        plane[0] = DotProduct(eye->axis[0], normal);
        plane[1] = DotProduct(eye->axis[1], normal);
        plane[2] = DotProduct(eye->axis[2], normal);
        plane[3] = DotProduct(normal, eye->origin) - backEnd.viewParms.portalPlane.dist;
        // glClipPlane transforms the plane by the inverse of the modelview matrix in force at the
        // call, so the matrix that goes with the eye's axes must be loaded first.
        yglLoadMatrixf(s_flipMatrix);
        yglClipPlane(GL_CLIP_PLANE0, plane);
        yglEnable(GL_CLIP_PLANE0);
    } else {
        yglDisable(GL_CLIP_PLANE0);
    }
}

// The projection of the view, loaded again.
static void RB_LoadProjection(const float *matrix) {
    yglMatrixMode(GL_PROJECTION);
    yglLoadMatrixf(matrix);
    yglMatrixMode(GL_MODELVIEW);
}

// Relies on the list being sorted for its batching to pay: neighbours with equal sort numbers go
// straight into the open batch. An entity change moves currentEntity, orient and floatTime, and
// the tail puts the time and the matrix back.
void RB_RenderDrawSurfList(drawSurf_t *drawSurfs, int numDrawSurfs) {
    const float originalTime = backEnd.refdef.floatTime;
    RB_BeginDrawingView();

    renderShader_t *oldShader = nullptr;
    int oldFogNum = -1, oldEntityNum = -1, oldDlighted = qfalse;
    unsigned oldSort = ~0u;
    bool depthRange = false, oldDepthRange = false, isCrosshair = false, wasCrosshair = false;

    backEnd.currentEntity = &tr.worldEntity;
    backEnd.pc.c_surfaces += numDrawSurfs;

    for (int i = 0; i < numDrawSurfs; i++) {
        drawSurf_t *drawSurf = &drawSurfs[i];
        if (drawSurf->sort == oldSort) {
            // the same shader, entity, fog and light: only the geometry
            rb_surfaceTable[*drawSurf->surface](drawSurf->surface);
            continue;
        }
        oldSort = drawSurf->sort;
        int entityNum, fogNum, dlighted;
        renderShader_t *shader;
        R_DecomposeSort(drawSurf->sort, &entityNum, &shader, &fogNum, &dlighted);

        // a new batch for another shader, fog or light, and for another
        // entity unless the shader merges entities
        if (shader && (shader != oldShader || fogNum != oldFogNum || dlighted != oldDlighted ||
                       (entityNum != oldEntityNum && !shader->entityMergable))) {
            // The old batch is ended before the entity code below replaces the modelview matrix
            // and floatTime, because its vertexes belong with the old ones.
            if (oldShader) RB_EndSurface();
            RB_BeginSurface(shader, fogNum);
            oldShader = shader;
            oldFogNum = fogNum;
            oldDlighted = dlighted;
        }

        if (entityNum != oldEntityNum) {
            depthRange = isCrosshair = false;
            if (entityNum != REFENTITYNUM_WORLD) {
                backEnd.currentEntity = &backEnd.refdef.entities[entityNum];
                backEnd.refdef.floatTime = originalTime - backEnd.currentEntity->e.shaderTime;
                // The batch may have been begun above while floatTime still held the previous
                // entity's time, so the shader time is derived again. A view time of 12.5, an
                // entity shaderTime of 10 and a timeOffset of 0.5 give 2.0.
                if (tess.shader) tess.shaderTime = backEnd.refdef.floatTime - tess.shader->timeOffset;
                R_RotateForEntity(backEnd.currentEntity, &backEnd.viewParms, &backEnd.orient);
                if (backEnd.currentEntity->needDlights)
                    R_TransformDlights(backEnd.refdef.num_dlights, backEnd.refdef.dlights, &backEnd.orient);
                if (backEnd.currentEntity->e.renderfx & RF_DEPTHHACK) {
                    depthRange = true;
                    if (backEnd.currentEntity->e.renderfx & RF_CROSSHAIR) isCrosshair = true;
                }
            } else {
                backEnd.currentEntity = &tr.worldEntity;
                backEnd.refdef.floatTime = originalTime;
                backEnd.orient = backEnd.viewParms.world;
                if (tess.shader) tess.shaderTime = backEnd.refdef.floatTime - tess.shader->timeOffset;
                R_TransformDlights(backEnd.refdef.num_dlights, backEnd.refdef.dlights, &backEnd.orient);
            }
            yglLoadMatrixf(backEnd.orient.modelMatrix);

            // the depth hack draws weapons in front of the world; in stereo
            // it also narrows the eyes' separation to r_znear's projection
            if (oldDepthRange != depthRange || wasCrosshair != isCrosshair) {
                const bool stereo = backEnd.viewParms.stereoFrame != STEREO_CENTER;
                if (depthRange) {
                    if (stereo) {
                        if (isCrosshair) {
                            // The crosshair keeps the view's own projection. Only a depth-hacked
                            // entity just before it can have loaded another, so without one there
                            // is nothing to put back.
                            if (oldDepthRange) RB_LoadProjection(backEnd.viewParms.projectionMatrix);
                        } else {
                            viewParms_t temp = backEnd.viewParms;
                            R_SetupProjection(&temp, r_znear->value, qfalse);
                            RB_LoadProjection(temp.projectionMatrix);
                        }
                    }
                    if (!oldDepthRange) yglDepthRange(0, 0.3);
                } else {
                    // After a crosshair the view's projection is already in place; after another
                    // depth-hacked entity it has to be loaded again.
                    if (!wasCrosshair && stereo) RB_LoadProjection(backEnd.viewParms.projectionMatrix);
                    yglDepthRange(0, 1);
                }
                oldDepthRange = depthRange;
                wasCrosshair = isCrosshair;
            }
            oldEntityNum = entityNum;
        }

        rb_surfaceTable[*drawSurf->surface](drawSurf->surface);
    }

    backEnd.refdef.floatTime = originalTime;
    if (oldShader) RB_EndSurface();
    // The sun, the shadow pass and the flares belong to no entity of the list, so they start from
    // the world matrix and not the last entity's.
    yglLoadMatrixf(backEnd.viewParms.world.modelMatrix);
    if (depthRange) yglDepthRange(0, 1);

    if (r_drawSun->integer) RB_DrawSun(0.1f, tr.sunShader);
    RB_ShadowFinish();
    RB_RenderFlares();
}

void RB_SetGL2D(void) {
    backEnd.projection2D = qtrue;
    yglViewport(0, 0, glConfig.windowWidth, glConfig.windowHeight);
    yglScissor(0, 0, glConfig.windowWidth, glConfig.windowHeight);
    yglMatrixMode(GL_PROJECTION);
    yglLoadIdentity();
    // Bottom is the window height and top is 0, so y grows downward and (0, 0) is the top left
    // corner of the window.
    yglOrtho(0, glConfig.windowWidth, glConfig.windowHeight, 0, 0, 1);
    yglMatrixMode(GL_MODELVIEW);
    yglLoadIdentity();
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    GL_Cull(CT_TWO_SIDED);
    yglDisable(GL_CLIP_PLANE0);
    // No view supplies a time in 2-D, so shaders run on the clock: 2500 ms gives a floatTime of
    // 2.5.
    backEnd.refdef.time = ri.Milliseconds();
    backEnd.refdef.floatTime = backEnd.refdef.time * 0.001f;
}

// ===========================================================================
// command handlers: each returns the address just past its command
// ===========================================================================

static const void *RB_StretchPic(const void *data) {
    const stretchPicCommand_t *cmd = (const stretchPicCommand_t *)data;
    if (!backEnd.projection2D) RB_SetGL2D();
    if (cmd->shader != tess.shader) {
        if (tess.numIndexes) RB_EndSurface();
        backEnd.currentEntity = &backEnd.entity2D;
        RB_BeginSurface(cmd->shader, 0);
    }
    RB_CheckOverflow(4, 6);

    // Read after RB_CheckOverflow, so that they hold even if that call flushes the batch. With v =
    // 8 the indexes are 11, 8, 10 and 10, 8, 9: two triangles that share the edge from the top
    // left corner to the bottom right.
    const int v = tess.numVertexes, n = tess.numIndexes;
    tess.numVertexes += 4;
    tess.numIndexes += 6;
    tess.indexes[n + 0] = v + 3;
    tess.indexes[n + 1] = v + 0;
    tess.indexes[n + 2] = v + 2;
    tess.indexes[n + 3] = v + 2;
    tess.indexes[n + 4] = v + 0;
    tess.indexes[n + 5] = v + 1;

    const float xs[4] = {cmd->x, cmd->x + cmd->w, cmd->x + cmd->w, cmd->x};
    const float ys[4] = {cmd->y, cmd->y, cmd->y + cmd->h, cmd->y + cmd->h};
    const float ss[4] = {cmd->s1, cmd->s2, cmd->s2, cmd->s1};
    const float ts[4] = {cmd->t1, cmd->t1, cmd->t2, cmd->t2};
    for (int i = 0; i < 4; i++) {
        tess.xyz[v + i][0] = xs[i];
        tess.xyz[v + i][1] = ys[i];
        tess.xyz[v + i][2] = 0;
        tess.texCoords[v + i][0][0] = ss[i];
        tess.texCoords[v + i][0][1] = ts[i];
        // The colour is copied to each vertex, so pictures of different colours can share a batch.
        memcpy(tess.vertexColors[v + i], backEnd.color2D, 4);
    }
    return cmd + 1;
}

static const void *RB_DrawSurfs(const void *data) {
    const drawSurfsCommand_t *cmd = (const drawSurfsCommand_t *)data;
    // The pending batch still belongs to the old refdef and viewParms, so it must be drawn before
    // they are overwritten.
    if (tess.numIndexes) RB_EndSurface();
    backEnd.refdef = cmd->refdef;
    backEnd.viewParms = cmd->viewParms;
    RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);
    return cmd + 1;
}

static const void *RB_SwapBuffers(const void *data) {
    const swapBuffersCommand_t *cmd = (const swapBuffersCommand_t *)data;
    if (tess.numIndexes) RB_EndSurface();
    if (r_showImages->integer) RB_ShowImages();
    if (r_measureOverdraw->integer) RB_CountOverdraw();
    if (!glState.finishCalled) yglFinish();
    GLimp_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
    GLimp_EndFrame();
    // Makes the next picture run RB_SetGL2D again, with the window size and the clock of that
    // moment.
    backEnd.projection2D = qfalse;
    return cmd + 1;
}

void RB_ExecuteRenderCommands(const void *data) {
    int t1 = ri.Milliseconds();
    const byte *p = (const byte *)data;
    for (;;) {
        // Rounds up to a multiple of the alignment, which must be a power of two: with 8, address
        // 20 becomes 27 & ~7 = 24. Handlers return the plain end of their command, so this is done
        // before each id is read.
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

// One textured quad in window pixels, corners from the top left clockwise.
static void RB_DrawQuad(float x, float y, float w, float h, float s1, float t1, float s2, float t2) {
    yglBegin(GL_QUADS);
    yglTexCoord2f(s1, t1);
    yglVertex2f(x, y);
    yglTexCoord2f(s2, t1);
    yglVertex2f(x + w, y);
    yglTexCoord2f(s2, t2);
    yglVertex2f(x + w, y + h);
    yglTexCoord2f(s1, t2);
    yglVertex2f(x, y + h);
    yglEnd();
}

void RB_Enter2D(void) {
    if (!backEnd.projection2D) RB_SetGL2D();
}

void RB_DrawImageCell(renderImage_t *image, float x, float y, float w, float h) {
    GL_Bind(image);
    RB_DrawQuad(x, y, w, h, 0, 0, 1, 1);
}

// ===========================================================================
// cinematic frames
// ===========================================================================

void RE_UploadCinematic(int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty) {
    renderImage_t *image = tr.scratchImage[client];
    GL_Bind(image);
    if (!image) return;  // no scratch image to keep the frame in
    // A new size needs new storage, and the filters and wrap modes are set with it. At the same
    // size the texels are replaced only if dirty; otherwise the texture keeps its last frame. w
    // and h play no part here.
    if (cols != image->width || rows != image->height) {
        image->width = image->storedWidth = cols;
        image->height = image->storedHeight = rows;
        yglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, cols, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else if (dirty) {
        yglTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cols, rows, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
}

// n & (n - 1) clears the lowest set bit, which leaves 0 for a power of two: 64 & 63 = 0, but 48 &
// 47 = 32. The first test rejects 0, by which RE_StretchRaw would otherwise divide.
static bool RB_IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty) {
    if (!tr.registered) return;
    // The frame is drawn at once, so queued commands and the open batch must go first or they
    // would land on top of it.
    R_IssuePendingRenderCommands();
    if (tess.numIndexes) RB_EndSurface();
    yglFinish();
    int start = 0;
    if (r_speeds->integer) start = ri.Milliseconds();

    if (!RB_IsPowerOfTwo(cols) || !RB_IsPowerOfTwo(rows))
        ri.Error(ERRLVL_DROP, "Draw_StretchRaw: size not a power of 2: %i by %i", cols, rows);

    RE_UploadCinematic(w, h, cols, rows, data, client, dirty);
    GL_Bind(tr.scratchImage[client]);
    if (r_speeds->integer)
        ri.Printf(PRINTLVL_NORMAL, "yglTexSubImage2D %i, %i: %i msec\n", cols, rows, ri.Milliseconds() - start);

    RB_SetGL2D();
    yglColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
    // The coordinates are pulled in by half a texel, so that linear filtering at the border
    // samples texel centres. For 256 columns s runs from 0.5/256 to 255.5/256.
    RB_DrawQuad((float)x, (float)y, (float)w, (float)h, 0.5f / cols, 0.5f / rows, (cols - 0.5f) / cols,
                (rows - 0.5f) / rows);
}
