// tr_backend.cpp -- the back end: the walk over the render command list and
// the handlers of its records. Divided into the view (its target, clear,
// depth pre-pass, sun shadow mask, ambient occlusion, main pass, sun and
// flares) with the walk over its sorted surfaces; 2-D pictures and raw
// cinematic frames; the frame's buffers and its end; the shadow-map capture,
// the cube-map export and the image display; the walk itself.
#include <math.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// Turns queued renderer records into GL calls, with backEnd and the open batch in tess as the
// state that handlers share. RB_ExecuteRenderCommands reads a record's id and passes its address
// to a handler, which returns the address just past the record. A view record copies its scene and
// view into backEnd, binds and clears a target, then feeds sorted surfaces through rb_surfaceTable
// into tess. Pictures collect in that same batch, so handlers that change target, mask or view
// close it first. framePostProcessed and projection2D carry the progress of the frame from one
// record to the next, and the buffer swap resets both.
backEndState_t backEnd;

// 2-D pictures and other handlers queued before a command are drawn first.
static void RB_EndOpenBatch(void) {
    // An empty batch is left alone, so handlers can call this without knowing whether something is
    // queued.
    if (tess.numIndexes) RB_EndSurface();
}

// Where 2-D pictures and raw frames go: the render target until the frame
// has been post-processed into the window.
static void RB_Bind2DTarget(void) {
    // A null framebuffer stands for the window. Once framePostProcessed is set, a picture drawn
    // into the render target would no longer reach the window this frame, because RB_SwapBuffers
    // then skips its copy.
    if (glRefConfig.useFramebuffers) FBO_Bind(backEnd.framePostProcessed ? nullptr : tr.renderFbo);
}

// The two rectangles are kept equal because glClear ignores the viewport but obeys the scissor;
// without the second call, clearing a small view would wipe its surroundings.
static void RB_SetViewportAndScissor(int x, int y, int width, int height) {
    yglViewport(x, y, width, height);
    yglScissor(x, y, width, height);
}

// ===========================================================================
// a view
// ===========================================================================

void RB_BeginDrawingView(void) {
    const viewParms_t &view = backEnd.viewParms;
    // With r_finish at 1 the wait happens in the first view that finds the flag down; the flag
    // then spares later views and the swap a second one.
    if (r_finish->integer == 1 && !glState.glFinishDone) {
        yglFinish();
        glState.glFinishDone = qtrue;
    }
    if (r_finish->integer == 0) glState.glFinishDone = qtrue;  // the swap needs none either

    // The view is about to load its own matrices and viewport, so the next picture has to set up
    // 2-D again.
    backEnd.projection2D = qfalse;

    framebuffer_t *target = nullptr;
    if (glRefConfig.useFramebuffers) {
        target = view.targetFramebuffer;
        // A view without a target of its own draws into the render target. The exception is a view
        // without the world that comes after post-processing: its target stays null, so it lands
        // in the window on top of the finished picture.
        if (!target && !(backEnd.framePostProcessed && (backEnd.refdef.rdflags & RDF_NOWORLDMODEL))) target = tr.renderFbo;
        // One framebuffer serves the faces of the probes, so the face named by targetLayer has to
        // be attached before anything is cleared or drawn. An index outside 0 .. numCubemaps - 1
        // leaves the attachment as it was.
        if (target && target == tr.renderCubeFbo && view.targetCubemap >= 0 && view.targetCubemap < tr.numCubemaps) {
            const cubemapProbe_t *probe = &tr.cubemaps[view.targetCubemap];
            if (probe->image) FBO_AttachImage(target, probe->image, GL_COLOR_ATTACHMENT0, view.targetLayer);
        }
        FBO_Bind(target);
    }

    GL_SetProjectionMatrix(view.projectionMatrix);
    // Must come before the clear below, which the scissor confines to this view's rectangle.
    RB_SetViewportAndScissor(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);

    GL_State(STATE_DEPTHMASK);  // so that depth can be cleared
    GLbitfield clearBits = RB_ViewClearBits();
    // A cube face has its colour cleared whatever RB_ViewClearBits chose, so nothing from the face
    // drawn before it shows through.
    if (target && target == tr.renderCubeFbo) clearBits |= GL_COLOR_BUFFER_BIT;
    yglClear(clearBits);

    if (backEnd.refdef.rdflags & RDF_HYPERSPACE) {
        RB_HyperspaceClear();
        // Puts the clear colour back to opaque black, so that a later clear which sets no colour
        // of its own does not inherit the one used here.
        yglClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    // Reset per view, so that a sky drawn in an earlier view does not count for this one.
    backEnd.skyRenderedThisView = qfalse;
}

// The depth hack of weapons and crosshairs: drawn in front of the world
// (depth range 0 .. 0.3); in a stereo view a weapon also gets a projection
// without a far plane, while a crosshair keeps the view's own.
struct depthHackState_t {
    // What GL has loaded at the moment, not what the next entity wants. wasCrosshair is set only
    // together with depthRange, since the caller derives it from the depth-hack flag.
    qboolean depthRange, wasCrosshair;
};

// Moves GL from the loaded state to the wanted one and touches only what differs. The projection
// matters in stereo views alone; the depth range changes just on entering or leaving the hack, so
// going from weapon to crosshair swaps the matrix and keeps the range.
static void RB_ApplyDepthHack(depthHackState_t *state, qboolean depthRange, qboolean isCrosshair) {
    if (depthRange == state->depthRange && isCrosshair == state->wasCrosshair) return;
    const viewParms_t &view = backEnd.viewParms;
    if (depthRange) {
        if (view.stereoFrame != STEREO_CENTER) {
            if (isCrosshair) {
                // Coming from a weapon, the weapon's projection is still loaded and has to be
                // replaced. Coming from an ordinary entity, the view's own is already there.
                if (state->depthRange && !state->wasCrosshair) GL_SetProjectionMatrix(view.projectionMatrix);
            } else {
                viewParms_t temp = view;
                R_SetupProjection(&temp, r_znear->value, temp.zFar, qfalse);
                GL_SetProjectionMatrix(temp.projectionMatrix);
            }
        }
        if (!state->depthRange) yglDepthRange(0, 0.3);
    } else {
        // Leaving a crosshair needs no new matrix, because it was drawn with the view's
        // projection; leaving a weapon does.
        if (!state->wasCrosshair && view.stereoFrame != STEREO_CENTER) GL_SetProjectionMatrix(view.projectionMatrix);
        yglDepthRange(0, 1);
    }
    state->depthRange = depthRange;
    state->wasCrosshair = isCrosshair;
}

// In the depth pre-pass surfaces that are not opaque must leave no depth, or they would hide what
// should show through them. A null shader is not skipped.
static bool RB_SkipInDepthFill(const renderShader_t *shader) {
    return backEnd.depthFill && shader && shader->sort != SS_OPAQUE;
}

// Walks surfaces already sorted by key, so that equal state lies together. A repeated key just
// adds geometry; a new key is decoded, and the batch and the entity state are then changed
// separately, each when its own part differs. The depth pre-pass and the main pass both run this
// over the same list.
void RB_RenderDrawSurfList(drawSurf_t *drawSurfs, int numDrawSurfs) {
    backEnd.pc.c_surfaces += numDrawSurfs;
    // Entity times are computed from this saved value and not from the running one, so the offsets
    // of successive entities do not add up.
    const double savedTime = backEnd.refdef.floatTime;
    framebuffer_t *savedFbo = glState.currentFramebuffer;
    backEnd.currentEntity = &tr.worldEntity;

    renderShader_t *oldShader = nullptr;
    int oldEntity = -1, oldFog = -1, oldCubemap = -1, oldDlight = 0, oldPshadow = 0;
    // The starting values are chosen to differ from real keys and indices, so the first surface
    // takes the full path and opens a batch.
    unsigned oldSort = ~0u;
    depthHackState_t hack = {qfalse, qfalse};

    for (int i = 0; i < numDrawSurfs; i++) {
        drawSurf_t *ds = &drawSurfs[i];
        if (ds->sort == oldSort && ds->cubemapIndex == oldCubemap) {
            // the same batch: only the geometry is new
            if (!RB_SkipInDepthFill(oldShader)) rb_surfaceTable[*ds->surface](ds->surface);
            continue;
        }
        // Stored before the skip further down, so that later surfaces with the same key take the
        // short path, where the same test skips them too.
        oldSort = ds->sort;
        int entityNum, fogNum, dlighted, pshadowed;
        renderShader_t *shader;
        R_DecomposeSort(ds->sort, &entityNum, &shader, &fogNum, &dlighted, &pshadowed);

        // A change of shader, fog, light flag, shadow flag or cube map needs a new batch. A change
        // of entity alone does not if the shader is entityMergable: surfaces of entities 5 and 6
        // with such a shader and otherwise equal keys share one batch.
        if (shader &&
            (shader != oldShader || fogNum != oldFog || dlighted != oldDlight || pshadowed != oldPshadow ||
             ds->cubemapIndex != oldCubemap || (entityNum != oldEntity && !shader->entityMergable))) {
            // The old batch is drawn before the entity step below loads new matrices and depth
            // range, because its vertices were queued under the previous ones.
            if (oldShader) RB_EndSurface();
            RB_BeginSurface(shader, fogNum, ds->cubemapIndex);
            backEnd.pc.c_surfBatches++;
            oldShader = shader;
            oldFog = fogNum;
            oldDlight = dlighted;
            oldPshadow = pshadowed;
            oldCubemap = ds->cubemapIndex;
        }
        if (RB_SkipInDepthFill(shader)) continue;

        // Tested apart from the batch, since a new entity may continue a mergable batch and a new
        // batch may stay with the same entity.
        if (entityNum != oldEntity) {
            qboolean depthRange = qfalse, isCrosshair = qfalse;
            if (entityNum == REFENTITYNUM_WORLD) {
                backEnd.refdef.floatTime = savedTime;
                backEnd.orient = backEnd.viewParms.world;
                backEnd.currentEntity = &tr.worldEntity;
                // RB_BeginSurface ran above while floatTime still belonged to the previous entity,
                // so the batch's time is worked out again here.
                if (tess.shader) tess.shaderTime = backEnd.refdef.floatTime - tess.shader->timeOffset;
                R_TransformDlights(backEnd.refdef.num_dlights, backEnd.refdef.dlights, &backEnd.orient);
            } else {
                backEnd.currentEntity = &backEnd.refdef.entities[entityNum];
                // The entity's effects run from its own start: with a view time of 100 and an
                // e.shaderTime of 97, floatTime becomes 3, and a shader timeOffset of 1 then gives
                // tess.shaderTime 2.
                backEnd.refdef.floatTime = savedTime - backEnd.currentEntity->e.shaderTime;
                if (tess.shader) tess.shaderTime = backEnd.refdef.floatTime - tess.shader->timeOffset;
                R_RotateForEntity(backEnd.currentEntity, &backEnd.viewParms, &backEnd.orient);
                // The lights are put into the entity's space only when it was marked as touched;
                // otherwise their transformed positions stay those of an earlier entity and must
                // not be relied on.
                if (backEnd.currentEntity->touchesDlight)
                    R_TransformDlights(backEnd.refdef.num_dlights, backEnd.refdef.dlights, &backEnd.orient);
                depthRange = (backEnd.currentEntity->e.renderfx & RF_DEPTHHACK) ? qtrue : qfalse;
                isCrosshair = depthRange && (backEnd.currentEntity->e.renderfx & RF_CROSSHAIR) ? qtrue : qfalse;
            }
            GL_SetModelviewMatrix(backEnd.orient.modelMatrix);
            RB_ApplyDepthHack(&hack, depthRange, isCrosshair);
            oldEntity = entityNum;
        }
        rb_surfaceTable[*ds->surface](ds->surface);
    }

    backEnd.refdef.floatTime = savedTime;
    // The last batch has no successor to close it. It is drawn here while its entity's matrix and
    // depth range are still loaded, which is why those are reset afterwards.
    if (oldShader) RB_EndSurface();
    // Drawing a surface may have bound another framebuffer, so the one found on entry is put back
    // for the caller's next pass.
    if (glRefConfig.useFramebuffers) FBO_Bind(savedFbo);
    GL_SetModelviewMatrix(backEnd.viewParms.world.modelMatrix);
    yglDepthRange(0, 1);
}

// The quad over the whole of the bound target with the given texture
// coordinates, for the screen-space passes.
static void RB_ScreenQuad(glslProgram_t *program, const vec4_t viewInfo, vec2_t texCoords[4]) {
    // Corners are in clip space, in the order top left, top right, bottom right, bottom left, and
    // texCoords must follow that order. The caller binds the target, the program and the textures
    // beforehand.
    vec4_t quad[4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}, {-1, -1, 0, 1}};
    GLSL_SetUniformVec4(program, UNIFORM_VIEWINFO, viewInfo);
    RB_InstantQuad2(quad, texCoords);
}

// A depth-aware blur pass of the screen-space effects.
static void RB_DepthBlurPass(framebuffer_t *dst, glslProgram_t *program, renderImage_t *src, const vec4_t viewInfo,
                             vec2_t texCoords[4]) {
    // The source must not be the image attached to dst, since GL leaves reading and writing the
    // same texture undefined. The callers therefore alternate between two targets.
    FBO_Bind(dst);
    GLSL_BindProgram(program);
    GL_BindToTMU(src, TEXUNIT_DIFFUSE);
    GL_BindToTMU(tr.hdrDepthImage, TEXUNIT_LIGHTMAP);
    RB_ScreenQuad(program, viewInfo, texCoords);
}

// The sun's shadows over the view's depth, into "_screenshadow".
static void RB_SunShadowMask(vec4_t viewInfo) {
    const viewParms_t &view = backEnd.viewParms;
    const trRefdef_t &scene = backEnd.refdef;
    framebuffer_t *fbo = tr.screenShadowFbo;
    if (!fbo) return;
    FBO_Bind(fbo);
    const int vw = glConfig.windowWidth, vh = glConfig.windowHeight;
    // Scales the view's window rectangle to the mask's size. With a 1920 wide window and a 960
    // wide mask, a view at x 960 and 960 wide becomes x 480 and 480 wide.
    RB_SetViewportAndScissor((int)((float)(fbo->width * view.viewportX) / vw), (int)((float)(fbo->height * view.viewportY) / vh),
                             (int)((float)(fbo->width * view.viewportWidth) / vw),
                             (int)((float)(fbo->height * view.viewportHeight) / vh));

    // The same rectangle as fractions of the window, to read the depth under the view: x 960 and
    // width 960 of 1920 give s0 = 0.5 and s1 = 1. The coordinates start with t1 because the quad
    // starts at its top edge.
    const float s0 = view.viewportX / (float)vw, s1 = s0 + view.viewportWidth / (float)vw;
    const float t0 = view.viewportY / (float)vh, t1 = t0 + view.viewportHeight / (float)vh;
    vec2_t texCoords[4] = {{s0, t1}, {s1, t1}, {s1, t0}, {s0, t0}};

    glslProgram_t *program = &tr.shadowMaskProgram;
    GL_State(STATE_DEPTHTEST_OFF);
    GLSL_BindProgram(program);
    GL_BindToTMU(tr.renderDepthImage, TEXUNIT_DIFFUSE);
    if (r_shadowCascadeZFar->integer) {
        // The cascades borrow texture units named for other maps. Row i of this table and row i of
        // the matrices belong together with cascade i, so the two must be changed in step.
        static const int units[MAX_SUN_SHADOW_CASCADES] = {TEXUNIT_SHADOWMAP, TEXUNIT_DELUXEMAP, TEXUNIT_LIGHTMAP,
                                                           TEXUNIT_CUBEMAP};
        static const int matrices[MAX_SUN_SHADOW_CASCADES] = {UNIFORM_SHADOWMVP, UNIFORM_SHADOWMVP2, UNIFORM_SHADOWMVP3,
                                                              UNIFORM_SHADOWMVP4};
        for (int i = 0; i < MAX_SUN_SHADOW_CASCADES; i++) {
            GL_BindToTMU(tr.sunShadowDepthImage[i], units[i]);
            GLSL_SetUniformMat4(program, matrices[i], scene.sunShadowMatrices[i]);
        }
    } else {
        // With r_shadowCascadeZFar at zero just the last map and its matrix are used.
        GL_BindToTMU(tr.sunShadowDepthImage[3], TEXUNIT_SHADOWMAP);
        GLSL_SetUniformMat4(program, UNIFORM_SHADOWMVP, scene.sunShadowMatrices[3]);
    }

    // Vectors from the eye to the far plane's centre, side and top, from which a pixel's world
    // position can be rebuilt with its depth. The angles are in degrees, so pi / 360 also halves
    // them: a fovX of 90 gives tan 45 = 1 and a left vector as long as zFar.
    vec3_t forward, left, up;
    VectorScale(scene.viewaxis[0], view.zFar, forward);
    VectorScale(scene.viewaxis[1], tanf(view.fovX * (float)M_PI / 360.0f) * view.zFar, left);
    VectorScale(scene.viewaxis[2], tanf(view.fovY * (float)M_PI / 360.0f) * view.zFar, up);
    GLSL_SetUniformVec3(program, UNIFORM_VIEWORIGIN, scene.vieworg);
    GLSL_SetUniformVec3(program, UNIFORM_VIEWFORWARD, forward);
    GLSL_SetUniformVec3(program, UNIFORM_VIEWLEFT, left);
    GLSL_SetUniformVec3(program, UNIFORM_VIEWUP, up);
    RB_ScreenQuad(program, viewInfo, texCoords);

    if (r_shadowBlur->integer && tr.screenScratchFbo) {
        // The last two elements change meaning here to the size of one texel. This writes into the
        // caller's array, but RB_AmbientOcclusion sets both again before using them.
        viewInfo[2] = 1.0f / tr.screenScratchFbo->width;
        viewInfo[3] = 1.0f / tr.screenScratchFbo->height;
        // One direction goes into the scratch target and the other comes back, so the finished
        // mask ends in the image it started in.
        RB_DepthBlurPass(tr.screenScratchFbo, &tr.depthBlurPrograms[0], tr.screenShadowImage, viewInfo, texCoords);
        RB_DepthBlurPass(tr.screenShadowFbo, &tr.depthBlurPrograms[DEPTHBLURDEF_VERTICAL], tr.screenScratchImage,
                         viewInfo, texCoords);
    }
}

// Ambient occlusion at a quarter of the size, blurred both ways into
// "_screenssao".
static void RB_AmbientOcclusion(vec4_t viewInfo) {
    const viewParms_t &view = backEnd.viewParms;
    renderImage_t *quarter = tr.quarterImage[0];
    if (!quarter || !tr.quarterFbo[0] || !tr.quarterFbo[1] || !tr.screenSsaoFbo) return;
    // Half a texel divided by the tangent of half the view angle: a fovX of 90 and an image 480
    // wide give 0.5 / 480, about 0.00104. The vertical value is also scaled by the view's height
    // over its width.
    viewInfo[2] = 0.5f / (tanf(view.fovX * (float)M_PI / 360.0f) * quarter->storedWidth);
    viewInfo[3] = 0.5f / (tanf(view.fovY * (float)M_PI / 360.0f) * quarter->storedHeight) *
                  ((float)view.viewportHeight / view.viewportWidth);
    vec2_t texCoords[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

    FBO_Bind(tr.quarterFbo[0]);
    RB_SetViewportAndScissor(0, 0, tr.quarterFbo[0]->width, tr.quarterFbo[0]->height);
    GL_State(STATE_DEPTHTEST_OFF);
    GLSL_BindProgram(&tr.ssaoProgram);
    GL_BindToTMU(tr.hdrDepthImage, TEXUNIT_DIFFUSE);
    RB_ScreenQuad(&tr.ssaoProgram, viewInfo, texCoords);

    // The blur wants plain texel steps instead, 1 / 480 in the same example, so both elements are
    // replaced before the first pass.
    viewInfo[2] = 1.0f / quarter->storedWidth;
    viewInfo[3] = 1.0f / quarter->storedHeight;
    RB_SetViewportAndScissor(0, 0, tr.quarterFbo[1]->width, tr.quarterFbo[1]->height);
    RB_DepthBlurPass(tr.quarterFbo[1], &tr.depthBlurPrograms[0], tr.quarterImage[0], viewInfo, texCoords);
    FBO_Bind(tr.screenSsaoFbo);
    RB_SetViewportAndScissor(0, 0, tr.screenSsaoFbo->width, tr.screenSsaoFbo->height);
    RB_DepthBlurPass(tr.screenSsaoFbo, &tr.depthBlurPrograms[DEPTHBLURDEF_VERTICAL], tr.quarterImage[1], viewInfo,
                     texCoords);
}

// The view's depth where the screen-space passes read it.
static void RB_CopyDepth(void) {
    // Three cases: a multisampled target is resolved, a missing one has the window's depth copied,
    // and a plain one needs nothing here. On Intel hardware the window copy is left out. GL
    // accepts only GL_NEAREST when blitting depth.
    if (tr.msaaResolveFbo) {
        FBO_FastBlit(tr.renderFbo, nullptr, tr.msaaResolveFbo, nullptr, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    } else if (!tr.renderFbo && tr.renderDepthImage && !glRefConfig.vendorIsIntel) {
        // without a render target the window's depth is copied
        yglCopyTextureSubImage2DEXT(tr.renderDepthImage->glName, GL_TEXTURE_2D, 0, 0, 0, 0, 0, glConfig.windowWidth,
                                    glConfig.windowHeight);
    }
    // The occlusion and blur passes sample this second copy, while the sun mask reads
    // renderDepthImage itself.
    if (tr.hdrDepthFbo) {
        static const vec4_t corners = {0, 0, 1, 1};
        FBO_BlitFromTexture(tr.renderDepthImage, corners, nullptr, tr.hdrDepthFbo, nullptr, nullptr, nullptr, 0);
    }
}

// The depth pre-pass (opaque surfaces, depth only) and, for a view that
// shades, the passes that read its depth.
static void RB_DepthPrepass(const drawSurfsCommand_t *cmd, bool depthOnly) {
    const viewParms_t &view = backEnd.viewParms;
    // The first two elements, the far-to-near ratio and the far distance, stay fixed through the
    // passes; each pass fills the last two for itself.
    vec4_t viewInfo = {view.zFar / r_znear->value, view.zFar, 0, 0};
    framebuffer_t *savedFbo = glState.currentFramebuffer;

    // depthFill makes the surface walk drop surfaces that are not opaque. It has to be lowered
    // again before the main pass, which would otherwise lose them as well.
    backEnd.depthFill = qtrue;
    yglColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);
    // backEnd.colorMask holds 1 for a channel that is switched off, hence the negations: a stored
    // {0, 0, 0, 1} restores writing of red, green and blue but not alpha.
    yglColorMask(!backEnd.colorMask[0], !backEnd.colorMask[1], !backEnd.colorMask[2], !backEnd.colorMask[3]);
    backEnd.depthFill = qfalse;

    if (!depthOnly) {
        RB_CopyDepth();
        if (r_sunlightMode->integer && (view.flags & VIEWFL_SUN_LIGHT)) RB_SunShadowMask(viewInfo);
        if (r_ssao->integer) RB_AmbientOcclusion(viewInfo);
    }

    // The passes above bind targets and set viewports of their own, and the surface walk can end
    // with a stereo weapon's projection loaded. The main pass relies on finding the view's state
    // here.
    FBO_Bind(savedFbo);
    GL_SetProjectionMatrix(view.projectionMatrix);
    RB_SetViewportAndScissor(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
}

// The sun into "_sunRays", counted by the occlusion query that the
// post-process reads.
static void RB_SunOcclusion(void) {
    if (!tr.sunRaysFbo) return;
    framebuffer_t *savedFbo = glState.currentFramebuffer;
    FBO_Bind(tr.sunRaysFbo);
    yglClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    yglClear(GL_COLOR_BUFFER_BIT);
    if (glRefConfig.occlusionQueries) {
        // Marks this query slot as begun, so that a reader can tell a slot with a result from one
        // that was not used.
        tr.sunFlareQueryActive[tr.sunFlareQueryIndex] = qtrue;
        yglBeginQuery(GL_SAMPLES_PASSED, tr.sunFlareQuery[tr.sunFlareQueryIndex]);
    }
    // The query counts the samples that pass between its begin and its end, so nothing but the sun
    // may be drawn between the two calls.
    RB_DrawSun(0.3f, tr.sunFlareShader);
    if (glRefConfig.occlusionQueries) yglEndQuery(GL_SAMPLES_PASSED);
    FBO_Bind(savedFbo);
}

static const void *RB_DrawSurfs(const void *data) {
    const drawSurfsCommand_t *cmd = (const drawSurfsCommand_t *)data;
    // Has to precede the two copies below: the queued geometry belongs to the refdef and viewParms
    // that they overwrite.
    RB_EndOpenBatch();
    backEnd.refdef = cmd->refdef;
    backEnd.viewParms = cmd->viewParms;
    const viewParms_t &view = backEnd.viewParms;
    const bool depthOnly = (view.flags & VIEWFL_DEPTH_ONLY) != 0;

    RB_BeginDrawingView();
    if (backEnd.refdef.rdflags & RDF_HYPERSPACE) return cmd + 1;  // only the grey clear

    if (glRefConfig.useFramebuffers) {
        // Clamping keeps geometry beyond the near or far plane in the depth image instead of
        // clipping it away. It covers the pre-pass alone and is switched off before the main pass.
        const bool clamp = (view.flags & VIEWFL_DEPTH_CLAMP) && glRefConfig.depthClamp;
        if (clamp) yglEnable(GL_DEPTH_CLAMP);
        if (!(backEnd.refdef.rdflags & RDF_NOWORLDMODEL) && (depthOnly || r_depthPrepass->integer))
            RB_DepthPrepass(cmd, depthOnly);
        if (clamp) yglDisable(GL_DEPTH_CLAMP);
    }

    // A depth-only view was already drawn completely by the pre-pass; without framebuffers it gets
    // no more than its clear.
    if (!depthOnly) {
        RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);
        if (r_drawSun->integer) RB_DrawSun(0.1f, tr.sunShader);
        if (glRefConfig.useFramebuffers && r_drawSunRays->integer) RB_SunOcclusion();
        RB_ShadowFinish();
        RB_RenderFlares();
    }

    if (glRefConfig.useFramebuffers && tr.renderCubeFbo && view.targetFramebuffer == tr.renderCubeFbo) {
        // The face is finished, so the target is released before the smaller mip levels are built
        // from it. This repeats for each face drawn, keeping the levels in step with the image.
        FBO_Bind(nullptr);
        if (view.targetCubemap >= 0 && view.targetCubemap < tr.numCubemaps) {
            const cubemapProbe_t *probe = &tr.cubemaps[view.targetCubemap];
            if (probe->image) yglGenerateTextureMipmapEXT(probe->image->glName, GL_TEXTURE_CUBE_MAP);
        }
    }
    return cmd + 1;
}

// ===========================================================================
// 2-D pictures and raw frames
// ===========================================================================

void RB_SetGL2D(void) {
    // The framebuffer is compared as well as the flag, because viewport and projection depend on
    // the target's size. While both match, a run of pictures costs no state changes and keeps its
    // time.
    if (backEnd.projection2D && backEnd.last2DFramebuffer == glState.currentFramebuffer) return;
    backEnd.projection2D = qtrue;
    backEnd.last2DFramebuffer = glState.currentFramebuffer;
    framebuffer_t *fbo = glState.currentFramebuffer;
    const int width = fbo ? fbo->width : glConfig.windowWidth, height = fbo ? fbo->height : glConfig.windowHeight;

    RB_SetViewportAndScissor(0, 0, width, height);
    mat4_t matrix;
    // Bottom and top are passed as height and 0, which makes y grow downwards: one unit is a pixel
    // and (0, 0) is the top-left corner.
    Mat4Ortho(0, (float)width, (float)height, 0, 0, 1, matrix);
    GL_SetProjectionMatrix(matrix);
    Mat4Identity(matrix);
    GL_SetModelviewMatrix(matrix);
    GL_State(STATE_DEPTHTEST_OFF | STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    GL_Cull(FACE_CULL_NONE);

    // Pictures animate by real time, not by the time of the last scene. The second line turns
    // milliseconds into seconds, 2500 into 2.5.
    backEnd.refdef.time = ri.Milliseconds();
    backEnd.refdef.floatTime = backEnd.refdef.time * 0.001;
}

// Appends one rectangle to the batch. Pictures that follow each other with the same shader are
// drawn together, and a different shader closes the batch and opens a new one.
static const void *RB_StretchPic(const void *data) {
    const stretchPicCommand_t *cmd = (const stretchPicCommand_t *)data;
    RB_Bind2DTarget();
    RB_SetGL2D();

    if (cmd->shader != tess.shader) {
        RB_EndOpenBatch();
        backEnd.currentEntity = &backEnd.entity2D;
        RB_BeginSurface(cmd->shader, 0, 0);
    }
    // True exactly when four more vertices or six more indices would reach the limit, so at least
    // one slot stays free. Were the vertex limit 1000, 995 queued would still pass and 996 would
    // not.
    if (tess.numVertexes > SHADER_MAX_VERTEXES - 5 || tess.numIndexes > SHADER_MAX_INDEXES - 7) RB_CheckOverflow(4, 6);

    // Read after the overflow check, so that the new corners follow whatever counts it leaves
    // behind.
    const int v = tess.numVertexes;
    uint32_t *index = tess.indexes + tess.numIndexes;
    // Two triangles sharing the diagonal from corner 0, top left, to corner 2, bottom right; the
    // corners below are listed clockwise as seen on the screen.
    const uint32_t order[6] = {3, 0, 2, 2, 0, 1};
    for (int i = 0; i < 6; i++) index[i] = v + order[i];

    const float corners[4][2] = {{cmd->x, cmd->y}, {cmd->x + cmd->w, cmd->y}, {cmd->x + cmd->w, cmd->y + cmd->h},
                                 {cmd->x, cmd->y + cmd->h}};
    const float st[4][2] = {{cmd->s1, cmd->t1}, {cmd->s2, cmd->t1}, {cmd->s2, cmd->t2}, {cmd->s1, cmd->t2}};
    for (int i = 0; i < 4; i++) {
        tess.xyz[v + i][0] = corners[i][0];
        tess.xyz[v + i][1] = corners[i][1];
        tess.xyz[v + i][2] = 0;
        tess.texCoords[v + i][0][0] = st[i][0];
        tess.texCoords[v + i][0][1] = st[i][1];
        // Widens 0 .. 255 to the full 16-bit range: 255 * 257 = 65535. The colour is stored with
        // the vertices, so pictures of different colours can share a batch.
        for (int c = 0; c < 4; c++) tess.color[v + i][c] = (uint16_t)(backEnd.color2D[c] * 257);
    }
    tess.numVertexes += 4;
    tess.numIndexes += 6;
    return cmd + 1;
}

// A power of two has a single bit set, which n - 1 clears: 64 & 63 is 0, while 96 & 95 is 64. Zero
// and negative sizes are refused by the first test.
static bool R_IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The frame holds four bytes a pixel, cols * rows of them. Each client has its own scratch image,
// and w and h, the size on the screen, play no part in the upload.
void RE_UploadCinematic(int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty) {
    (void)w, (void)h;
    renderImage_t *image = client >= 0 && client < NUM_SCRATCH_IMAGES ? tr.scratchImage[client] : nullptr;
    if (!image) {
        ri.Printf(PRINTLVL_WARNING, "RE_UploadCinematic: scratch images not initialized\n");
        return;
    }
    // A changed size needs new storage, so the frame is uploaded even if dirty is not set. At an
    // unchanged size a frame that is not dirty leaves the texture as it is.
    if (cols != image->width || rows != image->height) {
        image->width = image->storedWidth = cols;
        image->height = image->storedHeight = rows;
        yglTextureImage2DEXT(image->glName, GL_TEXTURE_2D, 0, GL_RGB8, cols, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        // Only level 0 is filled, so the filter must be one that uses no mip levels; GL would
        // otherwise treat the texture as incomplete.
        yglTextureParameterfEXT(image->glName, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        yglTextureParameterfEXT(image->glName, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        yglTextureParameterfEXT(image->glName, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        yglTextureParameterfEXT(image->glName, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else if (dirty) {
        yglTextureSubImage2DEXT(image->glName, GL_TEXTURE_2D, 0, 0, 0, cols, rows, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
}

void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty) {
    if (!tr.registered) return;
    // This draws at once instead of queueing a record, so everything queued earlier has to be
    // drawn first or it would end up on top of the frame.
    R_IssuePendingRenderCommands();
    RB_EndOpenBatch();
    yglFinish();

    // The clock is read only when r_speeds will print the upload time.
    const int start = r_speeds->integer ? ri.Milliseconds() : 0;
    if (!R_IsPowerOfTwo(cols) || !R_IsPowerOfTwo(rows))
        ri.Error(ERRLVL_DROP, "Draw_StretchRaw: size not a power of 2: %i by %i", cols, rows);

    RE_UploadCinematic(w, h, cols, rows, data, client, dirty);
    GL_BindToTMU(client >= 0 && client < NUM_SCRATCH_IMAGES ? tr.scratchImage[client] : nullptr, TEXUNIT_DIFFUSE);
    if (r_speeds->integer)
        ri.Printf(PRINTLVL_NORMAL, "yglTexSubImage2D %i, %i: %i msec\n", cols, rows, ri.Milliseconds() - start);

    RB_Bind2DTarget();
    RB_SetGL2D();

    vec4_t quad[4] = {{(float)x, (float)y, 0, 1},
                      {(float)(x + w), (float)y, 0, 1},
                      {(float)(x + w), (float)(y + h), 0, 1},
                      {(float)x, (float)(y + h), 0, 1}};
    // the edge texels are sampled at their centres
    const float s0 = 0.5f / cols, s1 = (cols - 0.5f) / cols, t0 = 0.5f / rows, t1 = (rows - 0.5f) / rows;
    vec2_t texCoords[4] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
    static const vec4_t white = {1, 1, 1, 1};
    GLSL_BindProgram(&tr.textureColorProgram);
    // Read after RB_SetGL2D, so that the quad's pixel coordinates go through the 2-D matrices.
    GLSL_SetUniformMat4(&tr.textureColorProgram, UNIFORM_MODELVIEWPROJECTIONMATRIX, glState.mvpMatrix);
    GLSL_SetUniformVec4(&tr.textureColorProgram, UNIFORM_COLOR, white);
    RB_InstantQuad2(quad, texCoords);
}

// ===========================================================================
// the frame's buffers and its end
// ===========================================================================

static const void *RB_DrawBufferCmd(const void *data) {
    // GL keeps the choice of draw buffer with each framebuffer, so the window's is bound before
    // RB_DrawBuffer runs; what was queued for the old target is drawn before that.
    RB_EndOpenBatch();
    if (glRefConfig.useFramebuffers) FBO_Bind(nullptr);
    return RB_DrawBuffer(data);
}

static const void *RB_ColorMaskCmd(const void *data) {
    const colorMaskCommand_t *cmd = (const colorMaskCommand_t *)data;
    // Queued geometry has to be drawn under the old mask. The new one is remembered inverted, 1
    // meaning off, so a zeroed colorMask means that all channels are written.
    RB_EndOpenBatch();
    // the depth pre-pass puts this mask back after writing depth alone
    if (glRefConfig.useFramebuffers)
        for (int i = 0; i < 4; i++) backEnd.colorMask[i] = cmd->rgba[i] ? 0 : 1;
    return RB_ColorMask(data);
}

// Clears the depth of whichever target the frame is drawing into. If there is a resolve target it
// is cleared too and stays bound, so the next drawing has to bind its own target, as views and
// pictures do.
void RB_ClearFrameDepth(void) {
    if (glRefConfig.useFramebuffers)
        FBO_Bind(tr.renderFbo && !backEnd.framePostProcessed ? tr.renderFbo : nullptr);
    yglClear(GL_DEPTH_BUFFER_BIT);
    if (tr.msaaResolveFbo) {
        FBO_Bind(tr.msaaResolveFbo);
        yglClear(GL_DEPTH_BUFFER_BIT);
    }
}

static const void *RB_SwapBuffers(const void *data) {
    const swapBuffersCommand_t *cmd = (const swapBuffersCommand_t *)data;
    RB_EndOpenBatch();
    if (r_showImages->integer) RB_ShowImages();
    if (r_measureOverdraw->integer) RB_CountOverdraw();

    // Without a post-process the picture is still in the render target. With multisampling and
    // r_hdr it is resolved into a target of its own first and then copied; otherwise one blit does
    // both.
    if (glRefConfig.useFramebuffers && !backEnd.framePostProcessed) {
        // what the frame drew into the render target reaches the window
        if (tr.msaaResolveFbo && r_hdr->integer) {
            FBO_FastBlit(tr.renderFbo, nullptr, tr.msaaResolveFbo, nullptr, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            FBO_FastBlit(tr.msaaResolveFbo, nullptr, nullptr, nullptr, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else if (tr.renderFbo) {
            FBO_FastBlit(tr.renderFbo, nullptr, nullptr, nullptr, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }

    if (!glState.glFinishDone) yglFinish();
    GLimp_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
    GLimp_EndFrame();
    // The next frame starts in the render target again, and its first picture sets up 2-D anew.
    backEnd.framePostProcessed = qfalse;
    backEnd.projection2D = qfalse;
    return cmd + 1;
}

// ===========================================================================
// shadow maps, cube maps and the image display's cells
// ===========================================================================

static const void *RB_CapShadowMap(const void *data) {
    const capShadowmapCommand_t *cmd = (const capShadowmapCommand_t *)data;
    RB_EndOpenBatch();
    if (cmd->map < 0) return cmd + 1;

    renderImage_t *image = nullptr;
    GLenum target = GL_TEXTURE_2D;
    if (cmd->cubeSide == -1) {
        if (cmd->map < MAX_DRAWN_PSHADOWS) image = tr.shadowmapImage[cmd->map];
    } else if (cmd->map < MAX_DLIGHTS && cmd->cubeSide >= 0 && cmd->cubeSide < 6) {
        image = tr.shadowCubemaps[cmd->map];
        // GL numbers the six faces consecutively from positive X, so side 3 is negative Y.
        target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + cmd->cubeSide;
    }
    if (!image) return cmd + 1;
    // the 512 x 512 rectangle at the scene's top-left corner, where the
    // shadow view was drawn
    yglCopyTextureSubImage2DEXT(image->glName, target, 0, 0, 0, backEnd.refdef.x,
                                glConfig.windowHeight - (backEnd.refdef.y + 512), 512, 512);
    return cmd + 1;
}

// The file of a probe: its own name when it has a usable one, else its
// number. A name comes from the map's files, so only its last path element
// is taken, and only when it is made of letters, digits, '_', '-' and '.':
// a map cannot make the export write outside its own folder.
void R_CubemapFileName(char *out, int size, const char *mapName, const char *probeName, int number) {
    // The path goes first and then the extension, so "env/lobby.tga" becomes "lobby". The two dot
    // names need their own test, because the character check below lets dots through.
    char base[MAX_QPATH];
    COM_StripExtension(COM_SkipPath((char *)probeName), base, sizeof(base));
    bool usable = base[0] != '\0' && strcmp(base, ".") && strcmp(base, "..");
    for (const char *c = base; usable && *c; c++)
        usable = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' ||
                 *c == '-' || *c == '.';
    // "lobby" gives cubemaps/<map>/lobby.dds. An empty name, or one with a space in it, falls back
    // to the number, padded to three digits: probe 7 becomes 007.dds.
    if (usable)
        Com_sprintf(out, size, "cubemaps/%s/%s.dds", mapName, base);
    else
        Com_sprintf(out, size, "cubemaps/%s/%03d.dds", mapName, number);
}

static const void *RB_ExportCubemaps(const void *data) {
    const exportCubemapsCommand_t *cmd = (const exportCubemapsCommand_t *)data;
    RB_EndOpenBatch();
    if (!glRefConfig.useFramebuffers || !tr.world || !tr.numCubemaps || !tr.renderCubeFbo) {
        ri.Printf(PRINTLVL_NORMAL, "Nothing to export!\n");
        return cmd + 1;
    }

    // Four bytes a pixel: a size of 128 gives 65536 bytes a face and 393216 for the six. One
    // buffer serves all the probes in turn and is freed after the loop.
    const int size = r_cubemapSize->integer, faceBytes = size * size * 4;
    byte *cubemapPixels = (byte *)ri.Malloc(faceBytes * 6);
    framebuffer_t *savedFbo = glState.currentFramebuffer;
    FBO_Bind(tr.renderCubeFbo);
    for (int i = 0; i < tr.numCubemaps; i++) {
        const cubemapProbe_t *probe = &tr.cubemaps[i];
        // Probes without an image are passed over, but i still counts them, so a number in a file
        // name remains the probe's index.
        if (!probe->image) continue;
        for (int j = 0; j < 6; j++) {
            // glReadPixels reads from the bound framebuffer, so each face is attached in turn and
            // stored behind the previous one, in the order R_SaveDDS receives them.
            FBO_AttachImage(tr.renderCubeFbo, probe->image, GL_COLOR_ATTACHMENT0, j);
            yglReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, cubemapPixels + j * faceBytes);
        }
        char fileName[MAX_QPATH];
        R_CubemapFileName(fileName, sizeof(fileName), tr.world->baseName, probe->name, i);
        R_SaveDDS(fileName, cubemapPixels, size, size, 6);
        ri.Printf(PRINTLVL_NORMAL, "Saved cubemap %d as %s\n", i, fileName);
    }
    FBO_Bind(savedFbo);
    ri.Free(cubemapPixels);
    return cmd + 1;
}

void RB_Enter2D(void) { RB_SetGL2D(); }  // it knows when it is in force

// Draws immediately and outside the batch, in the projection in force; after RB_Enter2D the
// coordinates are pixels from the top-left corner.
void RB_DrawImageCell(renderImage_t *image, float x, float y, float w, float h) {
    vec4_t quad[4] = {{x, y, 0, 1}, {x + w, y, 0, 1}, {x + w, y + h, 0, 1}, {x, y + h, 0, 1}};
    GL_BindToTMU(image, TEXUNIT_DIFFUSE);
    RB_InstantQuad(quad);
}

// ===========================================================================
// the walk over the command list
// ===========================================================================

void RB_ExecuteRenderCommands(const void *data) {
    const int t1 = ri.Milliseconds();
    const byte *p = (const byte *)data;
    for (;;) {
        // Handlers return the first byte after their record, which need not be aligned, so the
        // pointer is rounded up before each id. Whoever writes the list has to pad records in the
        // same way.
        p = R_AlignPointer((byte *)p, RENDER_COMMAND_ALIGN);
        int id;
        // Copied out bytewise because the record's type is not known until its id has been read;
        // each record must therefore begin with that id.
        memcpy(&id, p, sizeof(id));
        switch (id) {
        case RCMD_SET_COLOR: p = (const byte *)RB_SetColor(p); break;
        case RCMD_STRETCH_PIC: p = (const byte *)RB_StretchPic(p); break;
        case RCMD_DRAW_SURFS: p = (const byte *)RB_DrawSurfs(p); break;
        case RCMD_DRAW_BUFFER: p = (const byte *)RB_DrawBufferCmd(p); break;
        case RCMD_SWAP_BUFFERS: p = (const byte *)RB_SwapBuffers(p); break;
        case RCMD_SCREENSHOT: p = (const byte *)RB_TakeScreenshotCmd(p); break;
        case RCMD_VIDEO_FRAME: p = (const byte *)RB_TakeVideoFrameCmd(p); break;
        case RCMD_COLOR_MASK: p = (const byte *)RB_ColorMaskCmd(p); break;
        case RCMD_CLEAR_DEPTH: p = (const byte *)RB_ClearDepth(p); break;
        case RCMD_CAPTURE_SHADOWMAP: p = (const byte *)RB_CapShadowMap(p); break;
        case RCMD_POSTPROCESS: p = (const byte *)RB_PostProcess(p); break;
        case RCMD_EXPORT_CUBEMAPS: p = (const byte *)RB_ExportCubemaps(p); break;
        default:  // the end of the list, or anything unknown
            // An unknown id gives no record size to step over, so the walk has to stop there.
            // Pictures still queued are drawn first and so count towards the measured time.
            RB_EndOpenBatch();
            backEnd.pc.msec = ri.Milliseconds() - t1;
            return;
        }
    }
}
