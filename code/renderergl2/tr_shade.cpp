// tr_shade.cpp -- the batch `tess`: consecutive surfaces of one shader, fog
// volume and cube map gathered and drawn together. The generic iterator
// draws a batch's stages, each with its program variant, uniforms, textures
// and GL state, then the projected-shadow, dynamic-light and fog passes; or
// only depth, in the depth pre-pass and in dynamic-light shadow views.
#include <math.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// Draws one batch of triangles that share a shader, fog volume and cube map. RB_BeginSurface
// empties `tess` and points it at the shader, geometry is then gathered into it, and RB_EndSurface
// checks the limits and calls the stage iterator chosen at the start. RB_StageIteratorGeneric
// settles the vertex data and culling, computes the deform and fog values once, and hands them to
// each pass. The passes read `tess`, `backEnd` and `glState` directly, so these must describe the
// current entity and view before RB_EndSurface runs. The blended passes that test for equal depth
// come after the stages, since they rely on the depth already drawn.
tessBuffer_t tess;

// Starts an empty batch. A remapped shader replaces the one asked for here, once, so that the
// stages, pass count, iterator and time below come from the same shader. A cubemapIndex or fogNum
// of 0 means none, and the passes test for it. Vertex data is taken to come from `tess` itself
// until a caller changes the two Vao flags.
void RB_BeginSurface(renderShader_t *shader, int fogNum, int cubemapIndex) {
    renderShader_t *state = shader->remappedShader ? shader->remappedShader : shader;

    tess.dlightBits = 0;
    tess.pshadowBits = 0;
    tess.fogNum = fogNum;
    tess.cubemapIndex = cubemapIndex;
    tess.firstIndex = 0;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.shader = state;
    tess.stages = state->stages;
    tess.passCount = state->passCount;
    tess.stageIterator = state->stageIterator ? state->stageIterator : RB_StageIteratorGeneric;
    tess.useInternalVao = 1;
    tess.useCacheVao = 0;

    // Shader time counts from the shader's own offset. A clampTime of 0 sets no limit; otherwise
    // the time stops there: with scene time 12, offset 2 and clampTime 5, the difference 10
    // becomes 5, and the animations then hold still.
    tess.shaderTime = backEnd.refdef.floatTime - state->timeOffset;
    if (state->clampTime && tess.shaderTime >= state->clampTime) tess.shaderTime = state->clampTime;

    // a shadow view draws depth only, whatever the shader would do
    if (backEnd.viewParms.flags & VIEWFL_CUBE_SHADOW) tess.stageIterator = RB_StageIteratorGeneric;
}

// Draws from the index buffer bound at the time. GL takes the start as a byte offset disguised as
// a pointer, so the index number is scaled by the 4 bytes of an index: firstIndex 6 becomes offset
// 24.
void R_DrawElements(int numIndexes, int firstIndex) {
    yglDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, (const void *)(uintptr_t)(firstIndex * sizeof(uint32_t)));
}

// The batch's triangles outlined in white over everything.
static void RB_DrawTris(void) {
    static const vec4_t white = {1, 1, 1, 1};
    GL_BindToTMU(tr.whiteImage, TEXUNIT_DIFFUSE);
    GL_State(STATE_POLYMODE_LINE | STATE_DEPTHMASK);
    // A depth range of 0 to 0 puts each line at the nearest depth, so that nearer geometry does
    // not hide it. The normal range must be set again after the draw, or whatever follows would
    // land at the near plane too.
    yglDepthRange(0, 0);
    glslProgram_t *sp = &tr.textureColorProgram;
    GLSL_BindProgram(sp);
    GLSL_SetUniformMat4(sp, UNIFORM_MODELVIEWPROJECTIONMATRIX, glState.mvpMatrix);
    GLSL_SetUniformVec4(sp, UNIFORM_COLOR, white);
    GLSL_SetUniformInt(sp, UNIFORM_ALPHATEST, 0);
    R_DrawElements(tess.numIndexes, tess.firstIndex);
    yglDepthRange(0, 1);
}

void RB_EndSurface(void) {
    // An empty batch leaves before the limit checks and the counters, so ending a batch twice
    // draws nothing the second time.
    if (!tess.numIndexes || !tess.numVertexes) return;

    // the last slot of each array is never written within the limits; the
    // marker is cleared so that the batches after the error draw again
    if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) {
        // The counts are zeroed before the error is raised, so that the oversized batch is not
        // drawn by a later call. The vertex check below follows the same order.
        tess.indexes[SHADER_MAX_INDEXES - 1] = 0;
        tess.numIndexes = tess.numVertexes = tess.firstIndex = 0;
        ri.Error(ERRLVL_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    }
    if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) {
        tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 0;
        tess.numIndexes = tess.numVertexes = tess.firstIndex = 0;
        ri.Error(ERRLVL_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
    }

    // Batches of the shadow shader take their own path and skip the counters and the stage
    // iterator. This return and the next leave the counts in `tess` as they are; RB_BeginSurface
    // resets them for the following batch.
    if (tess.shader == tr.shadowShader) {
        RB_ShadowTessEnd();
        return;
    }
    // A debugging limit on the sort order: with r_debugSort at 3, a shader of sort 3 is drawn and
    // one of sort 4 is skipped. A value of 0 turns the limit off.
    if (r_debugSort->integer && r_debugSort->integer < tess.shader->sort) return;

    if (tess.useCacheVao) VaoCache_Commit();

    backEnd.pc.c_shaders++;
    backEnd.pc.c_vertexes += tess.numVertexes;
    backEnd.pc.c_indexes += tess.numIndexes;
    // Counts the indexes once for each stage of the shader, so 300 indexes in 2 passes add 600.
    // The projected-shadow and dynamic-light passes add their own draws to the same counter.
    backEnd.pc.c_totalIndexes += tess.numIndexes * tess.passCount;

    tess.stageIterator();

    // The outlines reuse the batch's index range, so they have to be drawn before the counts are
    // cleared below.
    if (r_showtris->integer) RB_DrawTris();

    tess.firstIndex = 0;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    GLimp_LogComment("----------\n");
}

// ===========================================================================
// stage values
// ===========================================================================

void R_OrientationModelMatrix(mat4_t out) {
    const orientationr_t *o = &backEnd.orient;
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) out[i * 4 + k] = o->axis[i][k];
        out[i * 4 + 3] = 0;
        out[12 + i] = o->origin[i];
    }
    out[15] = 1;
}

// True for an entity with its own model. Neither a missing entity nor the world's entity counts,
// so for those RB_StageProgram adds no animation bits.
static bool RB_IsModelEntity(void) { return backEnd.currentEntity && backEnd.currentEntity != &tr.worldEntity; }

// Binds the image a bundle shows at the batch's shader time. A video is advanced and uploaded
// before its scratch image is bound, so that the unit shows the current frame; a bundle with at
// most one image needs no time at all. Otherwise the frame number is worked out from the time and
// wraps around the image list.
void R_BindAnimatedImageToTMU(textureBundle_t *bundle, int tmu) {
    if (bundle->isVideoMap) {
        ri.CIN_RunCinematic(bundle->videoHandle);
        ri.CIN_UploadCinematic(bundle->videoHandle);
        GL_BindToTMU(tr.scratchImage[bundle->videoHandle], tmu);
        return;
    }
    if (bundle->imageCount <= 1) {
        GL_BindToTMU(bundle->images[0], tmu);
        return;
    }
    // frames of 1024 steps; a time beyond the 64-bit range shows frame 0
    const double v = tess.shaderTime * bundle->animSpeed * 1024;
    // Converting a double outside the 64-bit range is undefined in C++, so the range is tested
    // first; a NaN fails both comparisons and also gives 0.
    int64_t index = (v > -9.0e18 && v < 9.0e18) ? (int64_t)v : 0;
    index >>= 10;
    // A shader time before the shader's offset gives a negative frame, and the remainder of a
    // negative number would index before the start of the list.
    if (index < 0) index = 0;
    GL_BindToTMU(bundle->images[index % bundle->imageCount], tmu);
}

// The batch's fog volume colour as four values in 0..1.
static void RB_FogColor(vec4_t out) {
    byte bytes[4];
    // The colour is packed as four bytes and read in memory order, so byte 0 becomes out[0]; a
    // byte of 51 gives 0.2. The caller must have a fog volume in the batch and a loaded world.
    memcpy(bytes, &tr.world->fogs[tess.fogNum].colorInt, 4);
    for (int k = 0; k < 4; k++) out[k] = bytes[k] / 255.0f;
}

// Turns a stage's colour and alpha rules into two vectors, to be combined as baseColor + vertColor
// * vertex colour. A constant colour therefore sits in baseColor with vertColor 0, a plain vertex
// colour has them the other way round, and one minus the vertex colour is 1 and -1. The rgb rule
// runs first and may write alpha; the alpha rule then replaces it, unless it is AGEN_SKIP. `blend`
// is passed apart from the stage because the lit dynamic-light pass blends differently from the
// stage itself.
void ComputeShaderColors(shaderStage_t *pStage, vec4_t baseColor, vec4_t vertColor, int blend) {
    const int src = blend & STATE_SRCBLEND_BITS, dst = blend & STATE_DSTBLEND_BITS;
    float overbright;
    if (src == STATE_SRCBLEND_DST_COLOR || src == STATE_SRCBLEND_ONE_MINUS_DST_COLOR || dst == STATE_DSTBLEND_SRC_COLOR ||
        dst == STATE_DSTBLEND_ONE_MINUS_SRC_COLOR || backEnd.currentEntity == &backEnd.entity2D)
        overbright = 1.0f;  // a filter multiplies what is drawn: no overbright scale
    else
        overbright = (float)(1 << tr.overbrightBits);

    // The starting values mean opaque white with no vertex colour. Cases that find no entity, and
    // the default case, leave the rgb part this way.
    Vector4Set(baseColor, 1, 1, 1, 1);
    Vector4Set(vertColor, 0, 0, 0, 0);
    const byte *entityColor = backEnd.currentEntity ? backEnd.currentEntity->e.shaderRGBA : nullptr;

    switch (pStage->rgbGen) {
        case CGEN_EXACT_VERTEX:
        case CGEN_EXACT_VERTEX_LIT:
            Vector4Set(baseColor, 0, 0, 0, 0);
            Vector4Set(vertColor, overbright, overbright, overbright, 1);
            break;
        case CGEN_VERTEX:
        case CGEN_VERTEX_LIT:
            Vector4Set(baseColor, 0, 0, 0, 0);
            Vector4Set(vertColor, 1, 1, 1, 1);
            break;
        // Three channels only: alpha keeps its starting 1 and 0, for the alpha rule below to
        // settle.
        case CGEN_ONE_MINUS_VERTEX:
            for (int k = 0; k < 3; k++) {
                baseColor[k] = 1;
                vertColor[k] = -1;
            }
            break;
        case CGEN_CONST:
            for (int k = 0; k < 4; k++) baseColor[k] = pStage->constantColor[k] / 255.0f;
            break;
        case CGEN_FOG:
            RB_FogColor(baseColor);
            break;
        case CGEN_WAVE:
            baseColor[0] = baseColor[1] = baseColor[2] = RB_CalcWaveColorSingle(&pStage->rgbWave);
            break;
        case CGEN_ENTITY:
            if (entityColor)
                for (int k = 0; k < 4; k++) baseColor[k] = entityColor[k] / 255.0f;
            break;
        case CGEN_ONE_MINUS_ENTITY:
            if (entityColor)
                for (int k = 0; k < 4; k++) baseColor[k] = 1.0f - entityColor[k] / 255.0f;
            break;
        case CGEN_IDENTITY:
        // For diffuse lighting this is only the scale; the light itself reaches the program
        // through the ambient and directed uniforms that RB_IterateStagesGeneric sets.
        case CGEN_LIGHTING_DIFFUSE:
            baseColor[0] = baseColor[1] = baseColor[2] = overbright;
            break;
        default:  // CGEN_IDENTITY_LIGHTING, CGEN_NONE
            break;
    }

    switch (pStage->alphaGen) {
        case AGEN_SKIP:
            break;
        case AGEN_CONST:
            baseColor[3] = pStage->constantColor[3] / 255.0f;
            vertColor[3] = 0;
            break;
        case AGEN_WAVE:
            baseColor[3] = RB_CalcWaveAlphaSingle(&pStage->alphaWave);
            vertColor[3] = 0;
            break;
        case AGEN_ENTITY:
            // Without an entity the base alpha stays as the rgb rule left it, while the vertex
            // alpha is still switched off.
            if (entityColor) baseColor[3] = entityColor[3] / 255.0f;
            vertColor[3] = 0;
            break;
        case AGEN_ONE_MINUS_ENTITY:
            if (entityColor) baseColor[3] = 1.0f - entityColor[3] / 255.0f;
            vertColor[3] = 0;
            break;
        case AGEN_VERTEX:
            baseColor[3] = 0;
            vertColor[3] = 1;
            break;
        case AGEN_ONE_MINUS_VERTEX:
            baseColor[3] = 1;
            vertColor[3] = -1;
            break;
        default:  // AGEN_IDENTITY, AGEN_LIGHTING_SPECULAR, AGEN_PORTAL: the program does the rest
            baseColor[3] = 1;
            vertColor[3] = 0;
            break;
    }
}

// Folds a bundle's list of texture modifiers into one 2x2 matrix and one offset. In m, elements 0
// to 3 are the matrix by columns and 4 and 5 the shift, so s' = m[0]*s + m[2]*t + m[4] and t' =
// m[1]*s + m[3]*t + m[5]. outOffTurb carries the shift in its first two elements and the
// turbulence factors in the last two. An empty list gives the identity.
void ComputeTexMods(shaderStage_t *pStage, int bundleNum, float *outMatrix, float *outOffTurb) {
    const textureBundle_t *bundle = &pStage->bundles[bundleNum];
    float current[6] = {1, 0, 0, 1, 0, 0};
    outMatrix[0] = 1;
    outMatrix[1] = 0;
    outMatrix[2] = 0;
    outMatrix[3] = 1;
    for (int k = 0; k < 4; k++) outOffTurb[k] = 0;

    for (int i = 0; i < bundle->texModCount; i++) {
        const texMod_t *mod = &bundle->texMods[i];
        float m[6];
        switch (mod->kind) {
            case TCMOD_NONE:
                // The `continue` acts on the loop, not the switch, so moving i to the end finishes
                // the list and skips the multiplication below, which would read an unset m.
                i = bundle->texModCount;  // the list ends here
                continue;
            case TCMOD_TURB:
                // Turbulence is no matrix and stays out of the product: it fills elements 2 and 3,
                // which the steps below never touch. With two such modifiers in a list the later
                // one wins.
                RB_CalcTurbulentFactors(&mod->wave, &outOffTurb[2], &outOffTurb[3]);
                continue;
            case TCMOD_ENTITY_TRANSLATE: {
                const float zero[2] = {0, 0};
                RB_CalcScrollTexMatrix(backEnd.currentEntity ? backEnd.currentEntity->e.shaderTexCoord : zero, m);
                break;
            }
            case TCMOD_SCROLL:
                RB_CalcScrollTexMatrix(mod->scroll, m);
                break;
            case TCMOD_SCALE:
                RB_CalcScaleTexMatrix(mod->scale, m);
                break;
            case TCMOD_STRETCH:
                RB_CalcStretchTexMatrix(&mod->wave, m);
                break;
            case TCMOD_TRANSFORM:
                RB_CalcTransformTexMatrix(mod, m);
                break;
            case TCMOD_ROTATE:
                RB_CalcRotateTexMatrix(mod->rotateSpeed, m);
                break;
            default:
                ri.Error(ERRLVL_DROP, "ERROR: unknown texmod '%d' in shader '%s'", mod->kind, tess.shader->name);
                return;
        }
        // this modifier applied after the ones before it
        outMatrix[0] = m[0] * current[0] + m[2] * current[1];
        outMatrix[1] = m[1] * current[0] + m[3] * current[1];
        outMatrix[2] = m[0] * current[2] + m[2] * current[3];
        outMatrix[3] = m[1] * current[2] + m[3] * current[3];
        outOffTurb[0] = m[0] * current[4] + m[2] * current[5] + m[4];
        outOffTurb[1] = m[1] * current[4] + m[3] * current[5] + m[5];
        for (int k = 0; k < 4; k++) current[k] = outMatrix[k];
        current[4] = outOffTurb[0];
        current[5] = outOffTurb[1];
    }
}

// Expresses the fog in the model's own space, so that a program can get both fog values from an
// untransformed vertex with a dot product plus the fourth component. Without fog nothing is
// written, and with fog that has no surface fogDepthVector is left alone, so the caller must clear
// it beforehand.
void ComputeFogValues(vec4_t fogDistanceVector, vec4_t fogDepthVector, float *eyeT) {
    if (!tess.fogNum) return;
    const worldFog_t *fog = tr.world->fogs + tess.fogNum;
    const orientationr_t *o = &backEnd.orient;
    const orientationr_t *viewer = &backEnd.viewParms.orient;

    vec3_t local;
    // The first three components turn a model-space vertex into distance along the view direction,
    // and the fourth adds how far the model's origin lies ahead of the viewer. The whole is then
    // scaled by the fog's tcScale: an origin 100 units ahead with a tcScale of 0.01 contributes 1.
    VectorSubtract(o->origin, viewer->origin, local);
    fogDistanceVector[0] = -o->modelMatrix[2];
    fogDistanceVector[1] = -o->modelMatrix[6];
    fogDistanceVector[2] = -o->modelMatrix[10];
    fogDistanceVector[3] = DotProduct(local, viewer->axis[0]);
    for (int k = 0; k < 4; k++) fogDistanceVector[k] *= fog->tcScale;

    if (fog->hasSurface) {
        // Moves the fog's surface plane into model space. For a plane with normal (0,0,1) at
        // distance 64 and an unrotated model at height 100 the vector is (0,0,1,36): the model's
        // origin is 36 units to the normal's side. eyeT is the same signed distance for the eye,
        // taken from its model-space position.
        for (int k = 0; k < 3; k++) fogDepthVector[k] = DotProduct(fog->surface, o->axis[k]);
        fogDepthVector[3] = DotProduct(o->origin, fog->surface) - fog->surface[3];
        *eyeT = DotProduct(o->viewOrigin, fogDepthVector) + fogDepthVector[3];
    } else {
        *eyeT = 1;  // the eye counts as inside
    }
}

void ComputeDeformValues(int *deformGen, float deformParams[5]) {
    *deformGen = DGEN_NONE;
    const renderShader_t *shader = tess.shader;
    // A single deform that needs no processor work can be left to the vertex program. In any other
    // case the generator stays DGEN_NONE and the parameters stay unset; RB_SetDeformUniforms then
    // does not read them.
    if (shader->deformCount != 1 || ShaderNeedsCpuDeforms(shader)) return;
    const vertexDeform_t *ds = &shader->deforms[0];
    // The wave's function number is passed on as the generator, so the wave functions and the DGEN
    // values have to share one numbering. The meaning of the five parameters depends on the
    // generator: for a bulge, slots 1 to 3 hold height, width and speed, and the outer two are
    // zero.
    if (ds->kind == DEFORM_WAVE) {
        *deformGen = ds->wave.func;
        deformParams[0] = ds->wave.base;
        deformParams[1] = ds->wave.amplitude;
        deformParams[2] = ds->wave.phase;
        deformParams[3] = ds->wave.frequency;
        deformParams[4] = ds->spread;
    } else if (ds->kind == DEFORM_BULGE) {
        *deformGen = DGEN_BULGE;
        deformParams[0] = 0;
        deformParams[1] = ds->bulgeHeight;
        deformParams[2] = ds->bulgeWidth;
        deformParams[3] = ds->bulgeSpeed;
        deformParams[4] = 0;
    }
}

// ===========================================================================
// the stages and the extra passes
// ===========================================================================

// What every pass of a batch shares: the deform and the fog vectors.
struct batchValues_t {
    int deformGen;
    // Set only when deformGen is not zero.
    float deformParams[5];
    // fogDistance is set only when the batch has a fog volume, so a reader has to test tess.fogNum
    // first, as the callers of RB_SetFogUniforms do.
    vec4_t fogDistance, fogDepth;
    float eyeT;
};

static void RB_ComputeBatchValues(batchValues_t *v) {
    ComputeDeformValues(&v->deformGen, v->deformParams);
    // Cleared first because ComputeFogValues leaves this vector untouched for a fog without a
    // surface, and the programs would otherwise receive whatever was on the stack.
    Vector4Set(v->fogDepth, 0, 0, 0, 0);
    v->eyeT = 0;
    ComputeFogValues(v->fogDistance, v->fogDepth, &v->eyeT);
}

static void RB_SetDeformUniforms(glslProgram_t *sp, const batchValues_t *v) {
    GLSL_SetUniformInt(sp, UNIFORM_DEFORMGEN, v->deformGen);
    if (v->deformGen) {
        GLSL_SetUniformFloat5(sp, UNIFORM_DEFORMPARAMS, v->deformParams);
        GLSL_SetUniformFloat(sp, UNIFORM_TIME, (float)tess.shaderTime);
    }
}

static void RB_SetFogUniforms(glslProgram_t *sp, const batchValues_t *v) {
    GLSL_SetUniformVec4(sp, UNIFORM_FOGDISTANCE, v->fogDistance);
    GLSL_SetUniformVec4(sp, UNIFORM_FOGDEPTH, v->fogDepth);
    GLSL_SetUniformFloat(sp, UNIFORM_FOGEYET, v->eyeT);
}

// Chooses which channels of a stage the fog acts on: colour and alpha, alpha alone, colour alone,
// or none for any other setting.
static void RB_SetFogColorMask(glslProgram_t *sp, int fogAdjust) {
    vec4_t mask;
    switch (fogAdjust) {
        case FOGADJUST_RGBA:
            Vector4Set(mask, 1, 1, 1, 1);
            break;
        case FOGADJUST_ALPHA:
            Vector4Set(mask, 0, 0, 0, 1);
            break;
        case FOGADJUST_RGB:
            Vector4Set(mask, 1, 1, 1, 0);
            break;
        default:
            Vector4Set(mask, 0, 0, 0, 0);
            break;
    }
    GLSL_SetUniformVec4(sp, UNIFORM_FOGCOLORMASK, mask);
}

static void RB_SetMatrixUniforms(glslProgram_t *sp) {
    GLSL_SetUniformMat4(sp, UNIFORM_MODELVIEWPROJECTIONMATRIX, glState.mvpMatrix);
    GLSL_SetUniformVec3(sp, UNIFORM_VIEWORIGIN, backEnd.viewParms.orient.origin);
    GLSL_SetUniformVec3(sp, UNIFORM_LOCALVIEWORIGIN, backEnd.orient.viewOrigin);
    GLSL_SetUniformFloat(sp, UNIFORM_VERTEXLERP, glState.attribLerp);
}

// Translates the alpha test in the state bits into the number the programs take, with 0 for no
// test. A pass that sets its own state has to send the matching number itself.
static int RB_AlphaTestOf(uint32_t stateBits) {
    switch (stateBits & STATE_ALPHATEST_MASK) {
        case STATE_ALPHATEST_GT0:
            return 1;
        case STATE_ALPHATEST_LT128:
            return 2;
        case STATE_ALPHATEST_GE128:
            return 3;
        default:
            return 0;
    }
}

static bool RB_BundleHasImage(const textureBundle_t *bundle) { return bundle->images[0] != nullptr || bundle->isVideoMap; }

// The program of stage i.
static glslProgram_t *RB_StageProgram(shaderStage_t *pStage, int stage) {
    const bool lightall = pStage->program == tr.lightallPrograms;
    const bool alphaTest = (pStage->stateBits & STATE_ALPHATEST_MASK) != 0;
    const int entityBits = !RB_IsModelEntity() ? 0 : glState.boneCount ? LIGHTDEF_ENTITY_BONE_ANIMATION : LIGHTDEF_ENTITY_VERTEX_ANIMATION;

    if (backEnd.depthFill) {
        if (lightall) {
            int index = entityBits;
            if (alphaTest) index |= LIGHTDEF_USE_TCGEN_AND_TCMOD;
            return &tr.lightallPrograms[index];
        }
        int index = 0;
        // Geometry deformed on the processor arrives already moved, so the deform variant is
        // chosen only when the vertex program is to do the work.
        if (tess.shader->deformCount && !ShaderNeedsCpuDeforms(tess.shader)) index |= GENERICDEF_USE_DEFORM_VERTEXES;
        if (glState.vertexAnimating)
            index |= GENERICDEF_USE_VERTEX_ANIMATION;
        else if (glState.boneCount)
            index |= GENERICDEF_USE_BONE_ANIMATION;
        if (alphaTest) index |= GENERICDEF_USE_TCGEN_AND_TCMOD;
        return &tr.genericPrograms[index];
    }
    if (lightall) {
        int index = pStage->programIndex | entityBits;
        const int lightType = pStage->programIndex & LIGHTDEF_LIGHTTYPE_MASK;
        // RB_BindLightallTextures repeats this condition to set the sun's uniforms and the shadow
        // image. The two must stay alike, or the shadowed variant would run without its inputs.
        if (r_sunlightMode->integer && (backEnd.viewParms.flags & VIEWFL_SUN_LIGHT) && lightType) index |= LIGHTDEF_USE_SHADOWMAP;
        // Replaces the index instead of adding to it: to show a light map alone, the lighting,
        // shadow and animation bits are dropped.
        if (r_lightmap->integer && lightType == LIGHTDEF_USE_LIGHTMAP) index = LIGHTDEF_USE_TCGEN_AND_TCMOD;
        backEnd.pc.c_lightallDraws++;
        return &tr.lightallPrograms[index];
    }
    backEnd.pc.c_genericDraws++;
    return GLSL_GetGenericShaderProgram(stage);
}

// A lightall stage's textures; r_lightmap shows a light map alone.
static void RB_BindLightallTextures(glslProgram_t *sp, shaderStage_t *pStage) {
    const int lightType = pStage->programIndex & LIGHTDEF_LIGHTTYPE_MASK;
    if (r_sunlightMode->integer && (backEnd.viewParms.flags & VIEWFL_SUN_LIGHT) && lightType) {
        if (tr.screenShadowImage) GL_BindToTMU(tr.screenShadowImage, TEXUNIT_SHADOWMAP);
        vec3_t color;
        VectorCopy(backEnd.refdef.sunLight, color);
        // With r_pbr the sun's colour is squared, so 0.5 becomes 0.25; the ambient colour is sent
        // unchanged. The change is made on a copy because refdef.sunLight serves the other batches
        // of the view too.
        if (r_pbr->integer)
            for (int k = 0; k < 3; k++) color[k] *= color[k];
        GLSL_SetUniformVec3(sp, UNIFORM_PRIMARYLIGHTAMBIENT, backEnd.refdef.sunAmbient);
        GLSL_SetUniformVec3(sp, UNIFORM_PRIMARYLIGHTCOLOR, color);
        // The fourth component 0 marks a direction; the dynamic lights send 1 for a position.
        vec4_t origin = {backEnd.refdef.sunDir[0], backEnd.refdef.sunDir[1], backEnd.refdef.sunDir[2], 0};
        GLSL_SetUniformVec4(sp, UNIFORM_PRIMARYLIGHTORIGIN, origin);
    }

    // The four switches are, in order, normal map, deluxe map, specular map and cube map.
    vec4_t enable = {0, 0, 0, 0};
    int lightmapBundle = -1;
    // r_lightmap 1 and 2 show the light map and 3 the deluxe map. A stage without the wanted image
    // falls through to the normal binding below.
    if ((r_lightmap->integer == 1 || r_lightmap->integer == 2) && RB_BundleHasImage(&pStage->bundles[TB_LIGHTMAP]))
        lightmapBundle = TB_LIGHTMAP;
    else if (r_lightmap->integer == 3 && RB_BundleHasImage(&pStage->bundles[TB_DELUXEMAP]))
        lightmapBundle = TB_DELUXEMAP;
    if (lightmapBundle >= 0) {
        R_BindAnimatedImageToTMU(&pStage->bundles[lightmapBundle], TEXUNIT_DIFFUSE);
        // The shown map sits in the diffuse unit, and white in the others keeps images of an
        // earlier batch out of the result. The loop needs the unit numbers from TEXUNIT_LIGHTMAP
        // to TEXUNIT_CUBEMAP to be consecutive.
        for (int unit = TEXUNIT_LIGHTMAP; unit <= TEXUNIT_CUBEMAP; unit++) GL_BindToTMU(tr.whiteImage, unit);
        GLSL_SetUniformVec4(sp, UNIFORM_ENABLETEXTURES, enable);
        return;
    }

    if (RB_BundleHasImage(&pStage->bundles[TB_DIFFUSEMAP])) R_BindAnimatedImageToTMU(&pStage->bundles[TB_DIFFUSEMAP], TEXUNIT_DIFFUSE);
    if (RB_BundleHasImage(&pStage->bundles[TB_LIGHTMAP])) R_BindAnimatedImageToTMU(&pStage->bundles[TB_LIGHTMAP], TEXUNIT_LIGHTMAP);
    if (lightType && (r_normalMapping->integer || r_specularMapping->integer)) {
        // The rows must keep this order, since the row number is also the element of `enable` that
        // is switched on.
        struct {
            int bundle, unit;
            cvarRecord_t *setting;
        } maps[3] = {{TB_NORMALMAP, TEXUNIT_NORMALMAP, r_normalMapping},
                     {TB_DELUXEMAP, TEXUNIT_DELUXEMAP, r_deluxeMapping},
                     {TB_SPECULARMAP, TEXUNIT_SPECULARMAP, r_specularMapping}};
        for (int m = 0; m < 3; m++) {
            if (RB_BundleHasImage(&pStage->bundles[maps[m].bundle])) {
                R_BindAnimatedImageToTMU(&pStage->bundles[maps[m].bundle], maps[m].unit);
                enable[m] = 1;
            } else if (maps[m].setting->integer) {
                // A map that is missing while its setting is on gets white in its unit, and its
                // switch stays 0.
                GL_BindToTMU(tr.whiteImage, maps[m].unit);
            }
        }
    } else if (r_normalMapping->integer) {
        GL_BindToTMU(tr.whiteImage, TEXUNIT_NORMALMAP);
    }
    if (r_cubeMapping->integer && !(tr.viewParms.flags & VIEWFL_NO_CUBEMAPS) && tess.cubemapIndex) enable[3] = 1;
    GLSL_SetUniformVec4(sp, UNIFORM_ENABLETEXTURES, enable);
}

// Draws the batch once for each stage, up to the first empty slot. Each round picks the program,
// sends the uniforms, binds the images and draws. The same loop serves the depth pre-pass, where
// one stage is enough.
static void RB_IterateStagesGeneric(const batchValues_t *values) {
    const bool renderToCubemap = tr.renderCubeFbo && glState.currentFramebuffer == tr.renderCubeFbo;
    mat4_t modelMatrix;
    R_OrientationModelMatrix(modelMatrix);

    for (int stage = 0; stage < MAX_SHADER_STAGES; stage++) {
        shaderStage_t *pStage = tess.stages[stage];
        if (!pStage) break;

        // an entity faded by its module: the stage blends with its alpha,
        // put back as it was once drawn
        const int savedAlphaGen = pStage->alphaGen;
        const uint32_t savedStateBits = pStage->stateBits;
        // This must come before the program, the state and the colours are chosen, because they
        // read the two fields changed here. Blending is switched on only for an entity alpha other
        // than 255, so a fully opaque entity keeps the stage's state, and so does an alpha-tested
        // stage.
        if (backEnd.currentEntity && (backEnd.currentEntity->e.renderfx & RF_FORCE_ENT_ALPHA)) {
            pStage->alphaGen = AGEN_ENTITY;
            if (backEnd.currentEntity->e.shaderRGBA[3] != 255 && !(pStage->stateBits & STATE_ALPHATEST_MASK))
                pStage->stateBits = STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA;
        }

        glslProgram_t *sp = RB_StageProgram(pStage, stage);
        const bool lightall = pStage->program == tr.lightallPrograms;
        GLSL_BindProgram(sp);

        RB_SetMatrixUniforms(sp);
        if (glState.boneCount) GLSL_SetUniformMat4BoneMatrix(sp, UNIFORM_BONEMATRIX, glState.boneMatrices, glState.boneCount);
        RB_SetDeformUniforms(sp, values);
        if (tess.fogNum) RB_SetFogUniforms(sp, values);

        GL_State(pStage->stateBits);
        GLSL_SetUniformInt(sp, UNIFORM_ALPHATEST, RB_AlphaTestOf(pStage->stateBits));

        vec4_t baseColor, vertColor;
        ComputeShaderColors(pStage, baseColor, vertColor, pStage->stateBits);
        GLSL_SetUniformVec4(sp, UNIFORM_BASECOLOR, baseColor);
        GLSL_SetUniformVec4(sp, UNIFORM_VERTCOLOR, vertColor);
        // The entity's light is kept on a 0 to 255 scale and sent as 0 to 1. The light's direction
        // has a fourth component of 0 and goes with a radius of 0, unlike the point lights of the
        // dynamic-light pass.
        if (pStage->rgbGen == CGEN_LIGHTING_DIFFUSE && backEnd.currentEntity) {
            const trRefEntity_t *ent = backEnd.currentEntity;
            vec3_t ambient, directed;
            VectorScale(ent->ambientLight, 1.0f / 255, ambient);
            VectorScale(ent->directedLight, 1.0f / 255, directed);
            GLSL_SetUniformVec3(sp, UNIFORM_AMBIENTLIGHT, ambient);
            GLSL_SetUniformVec3(sp, UNIFORM_DIRECTEDLIGHT, directed);
            const vec4_t lightOrigin = {ent->lightDir[0], ent->lightDir[1], ent->lightDir[2], 0};
            GLSL_SetUniformVec4(sp, UNIFORM_LIGHTORIGIN, lightOrigin);
            GLSL_SetUniformVec3(sp, UNIFORM_MODELLIGHTDIR, ent->modelLightDir);
            GLSL_SetUniformFloat(sp, UNIFORM_LIGHTRADIUS, 0);
        }
        if (pStage->alphaGen == AGEN_PORTAL) GLSL_SetUniformFloat(sp, UNIFORM_PORTALRANGE, tess.shader->portalRange);
        GLSL_SetUniformInt(sp, UNIFORM_COLORGEN, pStage->rgbGen);
        GLSL_SetUniformInt(sp, UNIFORM_ALPHAGEN, pStage->alphaGen);
        if (tess.fogNum) RB_SetFogColorMask(sp, pStage->fogAdjust);

        float texMatrix[4], texOffTurb[4];
        // The light map shown by r_lightmap is bound as the diffuse image, so it needs the light
        // map's coordinates and none of the stage's texture modifiers.
        if (r_lightmap->integer) {
            const float identity[4] = {1, 0, 0, 1}, zero[4] = {0, 0, 0, 0};
            GLSL_SetUniformVec4(sp, UNIFORM_DIFFUSETEXMATRIX, identity);
            GLSL_SetUniformVec4(sp, UNIFORM_DIFFUSETEXOFFTURB, zero);
            GLSL_SetUniformInt(sp, UNIFORM_TCGEN0, TCGEN_LIGHTMAP);
        } else {
            ComputeTexMods(pStage, TB_DIFFUSEMAP, texMatrix, texOffTurb);
            GLSL_SetUniformVec4(sp, UNIFORM_DIFFUSETEXMATRIX, texMatrix);
            GLSL_SetUniformVec4(sp, UNIFORM_DIFFUSETEXOFFTURB, texOffTurb);
            GLSL_SetUniformInt(sp, UNIFORM_TCGEN0, pStage->bundles[0].tcGen);
            if (pStage->bundles[0].tcGen == TCGEN_VECTOR) {
                GLSL_SetUniformVec3(sp, UNIFORM_TCGEN0VECTOR0, pStage->bundles[0].tcGenVectors[0]);
                GLSL_SetUniformVec3(sp, UNIFORM_TCGEN0VECTOR1, pStage->bundles[0].tcGenVectors[1]);
            }
        }

        GLSL_SetUniformMat4(sp, UNIFORM_MODELMATRIX, modelMatrix);
        GLSL_SetUniformVec4(sp, UNIFORM_NORMALSCALE, pStage->normalScale);
        vec4_t specularScale;
        Vector4Copy(pStage->specularScale, specularScale);
        // Changed in the copy, so the shader's stage keeps its own scale for views that are not
        // drawn into a cube map.
        if (renderToCubemap && r_pbr->integer) specularScale[1] = 0;
        GLSL_SetUniformVec4(sp, UNIFORM_SPECULARSCALE, specularScale);

        if (backEnd.depthFill) {
            // Depth fill needs an image only to discard texels by their alpha; an opaque stage
            // gets plain white.
            if (!(pStage->stateBits & STATE_ALPHATEST_MASK))
                GL_BindToTMU(tr.whiteImage, TEXUNIT_DIFFUSE);
            else if (RB_BundleHasImage(&pStage->bundles[0]))
                R_BindAnimatedImageToTMU(&pStage->bundles[0], TEXUNIT_DIFFUSE);
        } else if (lightall) {
            RB_BindLightallTextures(sp, pStage);
        } else if (RB_BundleHasImage(&pStage->bundles[1])) {
            R_BindAnimatedImageToTMU(&pStage->bundles[0], TEXUNIT_DIFFUSE);
            R_BindAnimatedImageToTMU(&pStage->bundles[1], TEXUNIT_LIGHTMAP);
        } else {
            R_BindAnimatedImageToTMU(&pStage->bundles[0], TEXUNIT_DIFFUSE);
        }

        if (!(tr.viewParms.flags & VIEWFL_NO_CUBEMAPS) && tess.cubemapIndex && r_cubeMapping->integer &&
            tess.cubemapIndex <= tr.numCubemaps) {
            // The batch's index counts from 1, with 0 for none, so index 3 reads element 2.
            const cubemapProbe_t *probe = &tr.cubemaps[tess.cubemapIndex - 1];
            if (probe->image) GL_BindToTMU(probe->image, TEXUNIT_CUBEMAP);
            vec4_t info;
            VectorSubtract(probe->origin, backEnd.viewParms.orient.origin, info);
            // The vector from the viewer to the probe is measured in parallax radii: with a radius
            // of 500 and a probe 250 units away its length is 0.5, and the fourth component is
            // 0.002. A radius of 0 gives zeros instead of a division by zero.
            const float scale = probe->parallaxRadius ? 1.0f / probe->parallaxRadius : 0.0f;
            VectorScale(info, scale, info);
            info[3] = scale;
            GLSL_SetUniformVec4(sp, UNIFORM_CUBEMAPINFO, info);
        }

        R_DrawElements(tess.numIndexes, tess.firstIndex);
        // The stage belongs to the shader and is used again by other entities, so its fields are
        // put back before either `break` can leave the loop.
        pStage->alphaGen = savedAlphaGen;
        pStage->stateBits = savedStateBits;

        if (backEnd.depthFill) break;
        // Once the light map has been shown, further stages would draw over it.
        if (r_lightmap->integer && (pStage->bundles[0].isLightmap || pStage->bundles[1].isLightmap)) break;
    }
}

// Depth of a dynamic-light shadow view: opaque surfaces only.
static void RB_ShadowFillPass(const batchValues_t *values) {
    // An exact comparison, so shaders that sort before or after the opaque ones write no shadow
    // depth.
    if (tess.shader->sort != SS_OPAQUE) return;
    const int index = glState.vertexAnimating ? SHADOWFILLDEF_VERTEX_ANIMATION : glState.boneCount ? SHADOWFILLDEF_BONE_ANIMATION : 0;
    glslProgram_t *sp = &tr.shadowFillPrograms[index];
    GLSL_BindProgram(sp);
    mat4_t modelMatrix;
    R_OrientationModelMatrix(modelMatrix);
    GLSL_SetUniformMat4(sp, UNIFORM_MODELVIEWPROJECTIONMATRIX, glState.mvpMatrix);
    GLSL_SetUniformMat4(sp, UNIFORM_MODELMATRIX, modelMatrix);
    GLSL_SetUniformFloat(sp, UNIFORM_VERTEXLERP, glState.attribLerp);
    if (glState.boneCount) GLSL_SetUniformMat4BoneMatrix(sp, UNIFORM_BONEMATRIX, glState.boneMatrices, glState.boneCount);
    RB_SetDeformUniforms(sp, values);
    // In this view the camera stands at the light, so the view's origin is the light's position
    // and its far plane is the light's reach.
    const vec4_t lightOrigin = {backEnd.viewParms.orient.origin[0], backEnd.viewParms.orient.origin[1], backEnd.viewParms.orient.origin[2],
                                1};
    GLSL_SetUniformVec4(sp, UNIFORM_LIGHTORIGIN, lightOrigin);
    GLSL_SetUniformFloat(sp, UNIFORM_LIGHTRADIUS, backEnd.viewParms.zFar);
    GL_State(0);
    GLSL_SetUniformInt(sp, UNIFORM_ALPHATEST, 0);
    R_DrawElements(tess.numIndexes, tess.firstIndex);
}

// Surface flags that keep lights and shadows off a surface.
#define SURF_NODLIGHT_BITS (0x20000 | 0x4)  // "nodlight", "sky"

// Shaders sorted after the opaque ones are left out: the light and shadow passes match the depth
// that opaque surfaces have written.
static bool RB_TakesLights(void) { return tess.shader->sort <= SS_OPAQUE && !(tess.shader->surfaceFlags & SURF_NODLIGHT_BITS); }

static void RB_ProjectedShadowPass(void) {
    if (!glRefConfig.useFramebuffers || cg_shadows->integer != 4 || !tess.pshadowBits || !RB_TakesLights() || !backEnd.refdef.num_pshadows)
        return;
    glslProgram_t *sp = &tr.pshadowProgram;
    for (int l = 0; l < backEnd.refdef.num_pshadows && l < MAX_DRAWN_PSHADOWS; l++) {
        // The same number l selects the bit, the shadow record and the shadow image, so the three
        // lists have to stay in the same order.
        if (!(tess.pshadowBits & (1u << l))) continue;
        const pshadow_t *ps = &backEnd.refdef.pshadows[l];
        GLSL_BindProgram(sp);
        GLSL_SetUniformMat4(sp, UNIFORM_MODELVIEWPROJECTIONMATRIX, glState.mvpMatrix);
        const vec4_t origin = {ps->lightOrigin[0], ps->lightOrigin[1], ps->lightOrigin[2], 1};
        GLSL_SetUniformVec4(sp, UNIFORM_LIGHTORIGIN, origin);
        vec3_t axis;
        // Dividing the axes by the view radius makes a dot product run from -1 to 1 across the
        // shadow's extent: with a radius of 64, a point 32 units along an axis gives 0.5.
        VectorScale(ps->lightAxis[0], 1.0f / ps->viewRadius, axis);
        GLSL_SetUniformVec3(sp, UNIFORM_LIGHTFORWARD, axis);
        VectorScale(ps->lightAxis[1], 1.0f / ps->viewRadius, axis);
        GLSL_SetUniformVec3(sp, UNIFORM_LIGHTRIGHT, axis);
        VectorScale(ps->lightAxis[2], 1.0f / ps->viewRadius, axis);
        GLSL_SetUniformVec3(sp, UNIFORM_LIGHTUP, axis);
        GLSL_SetUniformFloat(sp, UNIFORM_LIGHTRADIUS, ps->lightRadius);
        // The equal-depth test limits the darkening to the fragments this surface has already
        // drawn and that are still visible.
        GL_State(STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA | STATE_DEPTHFUNC_EQUAL);
        GLSL_SetUniformInt(sp, UNIFORM_ALPHATEST, 0);
        GL_BindToTMU(tr.shadowmapImage[l], TEXUNIT_DIFFUSE);
        R_DrawElements(tess.numIndexes, tess.firstIndex);
        backEnd.pc.c_totalIndexes += tess.numIndexes;
    }
}

static void RB_CountDlightDraw(void) {
    backEnd.pc.c_totalIndexes += tess.numIndexes;
    backEnd.pc.c_dlightIndexes += tess.numIndexes;
    backEnd.pc.c_dlightVertexes += tess.numVertexes;
}

// Each light drawn through the lit program of the batch's one lightall stage.
static void RB_LitDlightPass(shaderStage_t *pStage, const batchValues_t *values) {
    mat4_t modelMatrix;
    R_OrientationModelMatrix(modelMatrix);
    for (int l = 0; l < backEnd.refdef.num_dlights && l < MAX_DLIGHTS; l++) {
        if (!(tess.dlightBits & (1u << l))) continue;
        const dlight_t *dl = &backEnd.refdef.dlights[l];
        // The stage's light type is taken out and the light-vector type put in its place, while
        // the other bits of its program index are kept.
        const int index = (pStage->programIndex & ~LIGHTDEF_LIGHTTYPE_MASK) | LIGHTDEF_USE_LIGHT_VECTOR;
        glslProgram_t *sp = &tr.lightallPrograms[index];
        backEnd.pc.c_lightallDraws++;
        GLSL_BindProgram(sp);
        RB_SetMatrixUniforms(sp);
        RB_SetDeformUniforms(sp, values);
        if (tess.fogNum) {
            RB_SetFogUniforms(sp, values);
            RB_SetFogColorMask(sp, pStage->fogAdjust);
        }
        vec4_t baseColor, vertColor;
        // The additive blend of this pass is given in place of the stage's own bits, so the
        // overbright scale is applied even when the stage itself is a filter.
        ComputeShaderColors(pStage, baseColor, vertColor, STATE_SRCBLEND_ONE | STATE_DSTBLEND_ONE);
        GLSL_SetUniformVec4(sp, UNIFORM_BASECOLOR, baseColor);
        GLSL_SetUniformVec4(sp, UNIFORM_VERTCOLOR, vertColor);
        if (pStage->alphaGen == AGEN_PORTAL) GLSL_SetUniformFloat(sp, UNIFORM_PORTALRANGE, tess.shader->portalRange);
        GLSL_SetUniformInt(sp, UNIFORM_COLORGEN, pStage->rgbGen);
        GLSL_SetUniformInt(sp, UNIFORM_ALPHAGEN, pStage->alphaGen);
        GLSL_SetUniformVec3(sp, UNIFORM_DIRECTEDLIGHT, dl->color);
        // Ambient light was already drawn by the stage; adding it again here would brighten the
        // surface once more for each light.
        const vec3_t black = {0, 0, 0};
        GLSL_SetUniformVec3(sp, UNIFORM_AMBIENTLIGHT, black);
        const vec4_t origin = {dl->origin[0], dl->origin[1], dl->origin[2], 1};
        GLSL_SetUniformVec4(sp, UNIFORM_LIGHTORIGIN, origin);
        GLSL_SetUniformFloat(sp, UNIFORM_LIGHTRADIUS, dl->radius);
        GLSL_SetUniformVec4(sp, UNIFORM_NORMALSCALE, pStage->normalScale);
        GLSL_SetUniformVec4(sp, UNIFORM_SPECULARSCALE, pStage->specularScale);
        GL_State(STATE_SRCBLEND_ONE | STATE_DSTBLEND_ONE | STATE_DEPTHFUNC_EQUAL);
        GLSL_SetUniformInt(sp, UNIFORM_ALPHATEST, 0);
        GLSL_SetUniformMat4(sp, UNIFORM_MODELMATRIX, modelMatrix);

        if (RB_BundleHasImage(&pStage->bundles[TB_DIFFUSEMAP])) R_BindAnimatedImageToTMU(&pStage->bundles[TB_DIFFUSEMAP], TEXUNIT_DIFFUSE);
        if (RB_BundleHasImage(&pStage->bundles[TB_NORMALMAP]))
            R_BindAnimatedImageToTMU(&pStage->bundles[TB_NORMALMAP], TEXUNIT_NORMALMAP);
        else if (r_normalMapping->integer)
            GL_BindToTMU(tr.whiteImage, TEXUNIT_NORMALMAP);
        if (RB_BundleHasImage(&pStage->bundles[TB_SPECULARMAP]))
            R_BindAnimatedImageToTMU(&pStage->bundles[TB_SPECULARMAP], TEXUNIT_SPECULARMAP);
        else if (r_specularMapping->integer)
            GL_BindToTMU(tr.whiteImage, TEXUNIT_SPECULARMAP);
        const vec4_t noTextures = {0, 0, 0, 0};
        GLSL_SetUniformVec4(sp, UNIFORM_ENABLETEXTURES, noTextures);
        // Matches RE_RenderScene, which draws the lights' shadow cube maps only from r_dlightMode
        // 2 upwards. The image is found by the light's number.
        if (r_dlightMode->integer >= 2) GL_BindToTMU(tr.shadowCubemaps[l], TEXUNIT_SHADOWMAP);

        float texMatrix[4], texOffTurb[4];
        ComputeTexMods(pStage, TB_DIFFUSEMAP, texMatrix, texOffTurb);
        GLSL_SetUniformVec4(sp, UNIFORM_DIFFUSETEXMATRIX, texMatrix);
        GLSL_SetUniformVec4(sp, UNIFORM_DIFFUSETEXOFFTURB, texOffTurb);
        GLSL_SetUniformInt(sp, UNIFORM_TCGEN0, pStage->bundles[0].tcGen);

        R_DrawElements(tess.numIndexes, tess.firstIndex);
        RB_CountDlightDraw();
    }
}

// Each light projected through the falloff image and added to the surface.
static void RB_ProjectedDlightPass(const batchValues_t *values) {
    for (int l = 0; l < backEnd.refdef.num_dlights && l < MAX_DLIGHTS; l++) {
        if (!(tess.dlightBits & (1u << l))) continue;
        const dlight_t *dl = &backEnd.refdef.dlights[l];
        backEnd.pc.c_dlightDraws++;
        glslProgram_t *sp = &tr.dlightPrograms[values->deformGen ? DLIGHTDEF_USE_DEFORM_VERTEXES : 0];
        GLSL_BindProgram(sp);
        GLSL_SetUniformMat4(sp, UNIFORM_MODELVIEWPROJECTIONMATRIX, glState.mvpMatrix);
        GLSL_SetUniformFloat(sp, UNIFORM_VERTEXLERP, glState.attribLerp);
        RB_SetDeformUniforms(sp, values);
        const vec4_t color = {dl->color[0], dl->color[1], dl->color[2], 1};
        GLSL_SetUniformVec4(sp, UNIFORM_COLOR, color);
        // The fourth component is the inverse radius, 0.005 for a radius of 200, so the program
        // can scale distances without dividing.
        const vec4_t info = {dl->transformed[0], dl->transformed[1], dl->transformed[2], 1.0f / dl->radius};
        GLSL_SetUniformVec4(sp, UNIFORM_DLIGHTINFO, info);
        GL_BindToTMU(tr.dlightImage, TEXUNIT_DIFFUSE);
        // An additive light is added as it is; any other is first multiplied by the colour already
        // on screen. Light 0.5 over a surface of 0.4 gives 0.9 in the first case and 0.4 + 0.5 *
        // 0.4 = 0.6 in the second. The alpha test in the state goes with the 1 sent below, the
        // number RB_AlphaTestOf gives for it.
        GL_State(STATE_ALPHATEST_GT0 | STATE_DEPTHFUNC_EQUAL | STATE_DSTBLEND_ONE |
                 (dl->additive ? STATE_SRCBLEND_ONE : STATE_SRCBLEND_DST_COLOR));
        GLSL_SetUniformInt(sp, UNIFORM_ALPHATEST, 1);
        R_DrawElements(tess.numIndexes, tess.firstIndex);
        RB_CountDlightDraw();
    }
}

static void RB_DlightPass(const batchValues_t *values) {
    if (!tess.dlightBits || !RB_TakesLights() || r_lightmap->integer) return;
    shaderStage_t *first = tess.stages[0];
    // The lit pass redraws the surface with its own maps, which works only if a single lightall
    // stage with a light type makes up the whole shader and r_dlightMode is on. Everything else
    // gets the simpler projected light.
    if (tess.passCount == 1 && first && first->program == tr.lightallPrograms && (first->programIndex & LIGHTDEF_LIGHTTYPE_MASK) &&
        r_dlightMode->integer)
        RB_LitDlightPass(first, values);
    else
        RB_ProjectedDlightPass(values);
}

// Blends the fog's colour over the finished surface, for shaders that ask for a separate pass. It
// comes after the lights so that they are fogged as well. The program variant has to follow the
// same deform and animation as the stages, or the fog would not lie on the surface.
static void RB_FogPass(const batchValues_t *values) {
    if (!tess.fogNum || tess.shader->fogPass == FOGPASS_NONE) return;
    int index = values->deformGen ? FOGDEF_USE_DEFORM_VERTEXES : 0;
    if (glState.vertexAnimating)
        index |= FOGDEF_USE_VERTEX_ANIMATION;
    else if (glState.boneCount)
        index |= FOGDEF_USE_BONE_ANIMATION;
    glslProgram_t *sp = &tr.fogPrograms[index];
    backEnd.pc.c_fogDraws++;
    GLSL_BindProgram(sp);
    GLSL_SetUniformMat4(sp, UNIFORM_MODELVIEWPROJECTIONMATRIX, glState.mvpMatrix);
    GLSL_SetUniformFloat(sp, UNIFORM_VERTEXLERP, glState.attribLerp);
    if (glState.boneCount) GLSL_SetUniformMat4BoneMatrix(sp, UNIFORM_BONEMATRIX, glState.boneMatrices, glState.boneCount);
    RB_SetDeformUniforms(sp, values);
    vec4_t color;
    RB_FogColor(color);
    GLSL_SetUniformVec4(sp, UNIFORM_COLOR, color);
    RB_SetFogUniforms(sp, values);
    uint32_t state = STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    // Shaders with the equal setting restrict the fog to fragments whose depth they wrote
    // themselves; the others use the ordinary depth test.
    if (tess.shader->fogPass == FOGPASS_EQUAL) state |= STATE_DEPTHFUNC_EQUAL;
    GL_State(state);
    GLSL_SetUniformInt(sp, UNIFORM_ALPHATEST, 0);
    R_DrawElements(tess.numIndexes, tess.firstIndex);
}

void RB_StageIteratorGeneric(void) {
    if (!tess.numVertexes || !tess.numIndexes) return;
    const renderShader_t *shader = tess.shader;

    if (tess.useInternalVao) {
        // Deforms done on the processor change the arrays in `tess`, so they must be finished
        // before the arrays are uploaded. Geometry from another buffer skips both steps.
        RB_DeformTessGeometry();
        uint32_t attribs = shader->vertexAttribs;
        if (glState.vertexAnimating) {
            // Vertex animation blends two frames, so the second position is needed, and the second
            // normal and tangent only if the shader uses normals.
            attribs |= ATTR_POSITION2;
            if (attribs & ATTR_NORMAL) attribs |= ATTR_NORMAL2 | ATTR_TANGENT2;
        }
        RB_UpdateTessVao(attribs);
    } else {
        backEnd.pc.c_staticVaoDraws++;
    }

    if (r_logFile->integer) GLimp_LogComment(va("--- RB_StageIteratorGeneric( %s ) ---\n", shader->name));

    if (shader->cullType == FACE_CULL_NONE) {
        GL_Cull(FACE_CULL_NONE);
    } else {
        // Each of these conditions swaps front and back, so two together cancel out: a model with
        // flipped axes seen in a mirror is culled like a plain one. RE_AddRefEntityToScene sets
        // axesFlipped when an entity's third axis points against the cross product of the first
        // two.
        bool cullFront = shader->cullType == FACE_CULL_FRONT;
        if (backEnd.viewParms.flags & VIEWFL_DEPTH_ONLY) cullFront = !cullFront;
        if (backEnd.viewParms.isMirror) cullFront = !cullFront;
        if (backEnd.currentEntity && backEnd.currentEntity->axesFlipped) cullFront = !cullFront;
        GL_Cull(cullFront ? FACE_CULL_FRONT : FACE_CULL_BACK);
    }

    // Stays on through the extra passes too. They compare for equal depth, and without the same
    // offset their fragments would miss the depth the stages wrote.
    if (shader->polygonOffset) yglEnable(GL_POLYGON_OFFSET_FILL);

    batchValues_t values;
    RB_ComputeBatchValues(&values);
    // Depth fill is tested first, so it wins when both conditions hold. Neither depth branch runs
    // the shadow, light or fog passes, which only add colour.
    if (backEnd.depthFill) {
        RB_IterateStagesGeneric(&values);
    } else if (backEnd.viewParms.flags & VIEWFL_CUBE_SHADOW) {
        RB_ShadowFillPass(&values);
    } else {
        RB_IterateStagesGeneric(&values);
        RB_ProjectedShadowPass();
        RB_DlightPass(&values);
        RB_FogPass(&values);
    }

    if (shader->polygonOffset) yglDisable(GL_POLYGON_OFFSET_FILL);
}
