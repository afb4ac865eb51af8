// tr_shade.cpp -- stage shading: the batch record `tess`, its begin and end,
// the three stage iterators a finished shader names (generic, vertex-lit
// single texture, lightmapped multitexture), the dynamic-light and fog
// passes over a drawn batch, and the element drawing that honours
// r_primitives. Divided into: element drawing, bundles, per-stage colours
// and coordinates, the extra passes, the iterators, begin and end.
#include <math.h>
#include <string.h>

#include "renderergl1/tr_local.h"

// Gathers triangles in one global batch and draws them when the batch ends. RB_BeginSurface
// empties tess and copies in the shader's stages, cull type, iterator and time; surface functions
// such as RB_IQMSurfaceAnim append vertexes and indexes; RB_EndSurface then calls the stored
// iterator. An iterator points GL at the positions, locks them, draws its stages through
// R_DrawElements and finishes with the light and fog passes over the same positions. The array
// helpers act on the selected texture unit, so the unit must be chosen before coordinates are
// given.
tessBuffer_t tess;

// surfaceParm bits a shader's surface flags carry
static constexpr int SURF_SKY = 0x4;
static constexpr int SURF_NODLIGHT = 0x20000;

static qboolean setArraysOnce;  // the stage arrays were given to GL for the whole batch

// ===========================================================================
// element drawing
// ===========================================================================

// What the colour and texture-coordinate arrays given to GL point at, so
// that the immediate form of r_primitives 3 sends the same values GL would
// read from them (the light pass has arrays of its own).
static struct {
    const byte *colors;
    const float *st[NUM_TEXTURE_BUNDLES];
    int stStride[NUM_TEXTURE_BUNDLES];  // in floats
} s_arrays;

// Colours are four bytes per vertex, tightly packed. The pointer is recorded as well as given to
// GL, so the memory must stay valid until the last draw that uses it.
static void RB_ColorArray(const byte *colors) {
    s_arrays.colors = colors;
    yglColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
}

// The texture-coordinate array of the current texture unit; stride in bytes.
static void RB_TexCoordArray(const float *st, int stride) {
    const int unit = glState.currenttmu == 1 ? 1 : 0;
    s_arrays.st[unit] = st;
    // To GL a stride of 0 means packed, which is two floats per pair here. A stride of 16 bytes is
    // recorded as 4 floats, stepping over the second pair of each vertex in tess.texCoords.
    s_arrays.stStride[unit] = stride ? stride / (int)sizeof(float) : 2;
    yglTexCoordPointer(2, GL_FLOAT, stride, st);
}

// Sends one vertex by hand from the recorded arrays. The position goes last because glVertex is
// what emits the vertex with the colour and coordinates set so far.
static void APIENTRY R_ArrayElementDiscrete(GLint index) {
    // Without a colour array the current GL colour stays, which DrawTris relies on for its white
    // lines.
    if (s_arrays.colors) yglColor4ubv(s_arrays.colors + 4 * index);
    // A selected unit 1 is taken to mean that both units are textured, so an iterator must go back
    // to unit 0 before it draws a single-textured pass.
    if (glState.currenttmu) {
        const float *st0 = s_arrays.st[0] + s_arrays.stStride[0] * index;
        const float *st1 = s_arrays.st[1] + s_arrays.stStride[1] * index;
        yglMultiTexCoord2fARB(GL_TEXTURE0_ARB, st0[0], st0[1]);
        yglMultiTexCoord2fARB(GL_TEXTURE1_ARB, st1[0], st1[1]);
    } else {
        yglTexCoord2fv(s_arrays.st[0] + s_arrays.stStride[0] * index);
    }
    yglVertex3fv(tess.xyz[index]);
}

static void APIENTRY R_ArrayElement(GLint index) { yglArrayElement(index); }

// Triangles as strips: a triangle continues the strip when it shares the
// strip's last edge in the winding its position expects.
static void R_DrawStripElements(int numIndexes, const uint32_t *indexes, void(APIENTRY *element)(GLint)) {
    if (numIndexes < 3) return;
    yglBegin(GL_TRIANGLE_STRIP);
    element((GLint)indexes[0]);
    element((GLint)indexes[1]);
    element((GLint)indexes[2]);
    uint32_t last[3] = {indexes[0], indexes[1], indexes[2]};
    // Tells which winding the next triangle needs, as a strip flips it at each step. For 0 1 2,
    // then 2 1 3, then 2 3 4: the second matches last[2] and last[1] and sends only 3; the third
    // matches last[0] and last[2] and sends only 4.
    bool even = false;
    for (int i = 3; i + 2 < numIndexes; i += 3) {
        const uint32_t *t = indexes + i;
        const bool continues = even ? (t[1] == last[2] && t[0] == last[0]) : (t[0] == last[2] && t[1] == last[1]);
        if (continues) {
            element((GLint)t[2]);
            even = !even;
        } else {
            // A triangle that does not fit starts a new strip with all three vertexes, and the
            // winding count starts over with it.
            yglEnd();
            yglBegin(GL_TRIANGLE_STRIP);
            element((GLint)t[0]);
            element((GLint)t[1]);
            element((GLint)t[2]);
            even = false;
        }
        last[0] = t[0];
        last[1] = t[1];
        last[2] = t[2];
    }
    yglEnd();
}

// The triangles by r_primitives: 2 one glDrawElements, 1 strips of array
// elements, 3 strips of immediate vertexes, 0 the best of 2 and 1; any other
// value draws nothing.
static void R_DrawElements(int numIndexes, const uint32_t *indexes) {
    int primitives = r_primitives->integer;
    // Array elements gain little from glDrawElements unless the vertexes can be locked, so the
    // presence of the lock extension decides.
    if (primitives == 0) primitives = yglLockArraysEXT ? 2 : 1;
    switch (primitives) {
    case 2: yglDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes); break;
    case 1: R_DrawStripElements(numIndexes, indexes, R_ArrayElement); break;
    case 3: R_DrawStripElements(numIndexes, indexes, R_ArrayElementDiscrete); break;
    default: break;
    }
}

static void RB_LockArrays(void) {
    if (!yglLockArraysEXT) return;
    // Promises GL that the enabled arrays stay unchanged for vertexes 0 to numVertexes - 1 until
    // the unlock, so that it may reuse transformed vertexes between passes. Without the extension
    // both helpers do nothing and drawing is the same.
    yglLockArraysEXT(0, tess.numVertexes);
    GLimp_LogComment("glLockArraysEXT\n");
}

static void RB_UnlockArrays(void) {
    if (!yglUnlockArraysEXT) return;
    yglUnlockArraysEXT();
    GLimp_LogComment("glUnlockArraysEXT\n");
}

// "--- <iterator>( <shader> ) ---" to the GL log with r_logFile
static void RB_LogIterator(const char *format) {
    if (!r_logFile->integer) return;
    char text[MAX_QPATH + 80];
    Com_sprintf(text, sizeof(text), format, tess.shader->name);
    GLimp_LogComment(text);
}

// ===========================================================================
// texture bundles
// ===========================================================================

// The image of a bundle at the batch's time: whole frames since the start
// (0 before it) round the bundle's images; defined for any time and speed.
int R_AnimationFrame(const textureBundle_t *bundle) {
    if (bundle->numImageAnimations <= 1) return 0;
    // The count stays a double until after fmod, so a large time cannot overflow an int. At time
    // 2.6 and speed 4 the product 10.4 gives 10 whole frames, and with 4 images that is image 2.
    const double frames = floor(tess.shaderTime * bundle->imageAnimationSpeed);
    if (!(frames > 0) || isinf(frames)) return 0;  // negative, NaN or beyond counting
    return (int)fmod(frames, bundle->numImageAnimations);
}

static void R_BindAnimatedImage(const textureBundle_t *bundle) {
    // A video map has no image list to step through: the cinematic is advanced and its current
    // picture uploaded in place of a bind.
    if (bundle->isVideoMap) {
        ri.CIN_RunCinematic(bundle->videoMapHandle);
        ri.CIN_UploadCinematic(bundle->videoMapHandle);
        return;
    }
    GL_Bind(bundle->image[R_AnimationFrame(bundle)]);
}

// ===========================================================================
// per-stage colours and texture coordinates
// ===========================================================================

static void RB_ScaleRGB(byte *colors, float scale) {
    // Only red, green and blue are scaled and the result is cut to a whole number. Alpha is left
    // alone, which the AGEN_VERTEX case of ComputeColors depends on.
    for (int i = 0; i < tess.numVertexes; i++, colors += 4)
        for (int k = 0; k < 3; k++) colors[k] = (byte)(int)(colors[k] * scale);
}

static void RB_FillColor(byte *colors, const byte color[4]) {
    for (int i = 0; i < tess.numVertexes; i++, colors += 4) memcpy(colors, color, 4);
}

// The batch's fog volume, when it has one in a loaded world.
static const worldFog_t *RB_BatchFog(void) {
    // Fog number 0 means no fog. The range check keeps a number that does not belong to the loaded
    // world from indexing past its fogs.
    if (!tess.fogNum || !tr.world || tess.fogNum < 0 || tess.fogNum >= tr.world->numfogs) return nullptr;
    return tr.world->fogs + tess.fogNum;
}

// How far r_greyscale turns colours toward their luminance: all the way for
// a whole number, else its fraction.
float R_GreyscaleAmount(void) { return r_greyscale->integer ? 1.0f : r_greyscale->value; }

// Blends each colour with its own luminance and keeps alpha. Pure red 255 0 0 has luminance 54.2,
// so amount 0.5 gives 154 27 27 and amount 1 gives 54 54 54.
void R_GreyscaleColors(byte *colors, int count, float amount) {
    for (int i = 0; i < count; i++, colors += 4) {
        const float luminance = 0.2126f * colors[0] + 0.7152f * colors[1] + 0.0722f * colors[2];
        for (int k = 0; k < 3; k++) colors[k] = (byte)(int)((1 - amount) * colors[k] + amount * luminance);
    }
}

// Fills tess.svars.colors for one stage in a fixed order: colour, alpha, fog, greyscale. The alpha
// step may skip its work when the colour step has already written the right alpha, so the two
// switches must be changed together. The alpha generator is a parameter because the generic
// iterator can replace the stage's own.
static void ComputeColors(const shaderStage_t *stage, int alphaGen) {
    byte *colors = (byte *)tess.svars.colors;  // the whole array, not its first row
    const int n = tess.numVertexes;
    switch (stage->rgbGen) {
    case CGEN_IDENTITY: memset(colors, 0xff, (size_t)n * 4); break;
    case CGEN_ENTITY: RB_CalcColorFromEntity(colors); break;
    case CGEN_ONE_MINUS_ENTITY: RB_CalcColorFromOneMinusEntity(colors); break;
    case CGEN_EXACT_VERTEX: memcpy(colors, tess.vertexColors, (size_t)n * 4); break;
    case CGEN_VERTEX:
        memcpy(colors, tess.vertexColors, (size_t)n * 4);
        if (tr.identityLight != 1) RB_ScaleRGB(colors, tr.identityLight);
        break;
    case CGEN_ONE_MINUS_VERTEX:
        // the alpha bytes keep what they held
        for (int i = 0; i < n; i++)
            for (int k = 0; k < 3; k++) colors[4 * i + k] = (byte)(255 - tess.vertexColors[i][k]);
        if (tr.identityLight != 1) RB_ScaleRGB(colors, tr.identityLight);
        break;
    case CGEN_WAVE: RB_CalcWaveColor(&stage->rgbWave, colors); break;
    case CGEN_LIGHTING_DIFFUSE: RB_CalcDiffuseColor(colors); break;
    case CGEN_FOG:
        if (const worldFog_t *fog = RB_BatchFog()) RB_FillColor(colors, (const byte *)&fog->colorInt);
        break;
    case CGEN_CONST: RB_FillColor(colors, stage->constantColor); break;
    default: memset(colors, tr.identityLightByte, (size_t)n * 4); break;  // identity lighting, and any other
    }

    switch (alphaGen) {
    case AGEN_IDENTITY:
        // Identity colours were filled with 0xff, alpha included, so nothing is left to write.
        // Vertex colours at an identity light of 1 keep the alpha copied from the vertexes.
        if (stage->rgbGen != CGEN_IDENTITY && !(stage->rgbGen == CGEN_VERTEX && tr.identityLight == 1))
            for (int i = 0; i < n; i++) colors[4 * i + 3] = 255;
        break;
    case AGEN_SKIP: break;
    case AGEN_ENTITY: RB_CalcAlphaFromEntity(colors); break;
    case AGEN_ONE_MINUS_ENTITY: RB_CalcAlphaFromOneMinusEntity(colors); break;
    case AGEN_LIGHTING_SPECULAR: RB_CalcSpecularAlpha(colors); break;
    case AGEN_WAVE: RB_CalcWaveAlpha(&stage->alphaWave, colors); break;
    case AGEN_VERTEX:
        // CGEN_VERTEX has already copied all four bytes, and the light scaling does not touch
        // alpha.
        if (stage->rgbGen != CGEN_VERTEX)
            for (int i = 0; i < n; i++) colors[4 * i + 3] = tess.vertexColors[i][3];
        break;
    case AGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < n; i++) colors[4 * i + 3] = (byte)(255 - tess.vertexColors[i][3]);
        break;
    case AGEN_PORTAL:
        for (int i = 0; i < n; i++) {
            vec3_t v;
            VectorSubtract(tess.xyz[i], backEnd.viewParms.orient.origin, v);
            // Alpha grows with the distance from the view origin and is full at portalRange: 128
            // units away with a range of 256 gives 0.5, stored as 127.
            float len = VectorLength(v) / tess.shader->portalRange;
            len = len > 1 ? 1 : len >= 0 ? len : 0;  // NaN of a zero range reads as 0
            colors[4 * i + 3] = (byte)(int)(len * 255);
        }
        break;
    case AGEN_CONST:
        if (stage->rgbGen != CGEN_CONST)
            for (int i = 0; i < n; i++) colors[4 * i + 3] = stage->constantColor[3];
        break;
    default: break;
    }

    // Fog adjustment multiplies into finished colours, so it has to follow both generators.
    if (RB_BatchFog()) {
        switch (stage->fogAdjust) {
        case FOGADJUST_RGB: RB_CalcModulateColorsByFog(colors); break;
        case FOGADJUST_ALPHA: RB_CalcModulateAlphasByFog(colors); break;
        case FOGADJUST_RGBA: RB_CalcModulateRGBAsByFog(colors); break;
        default: break;
        }
    }

    // Greyscale comes last so that it covers the colour from whichever generator ran, fog
    // adjustment included.
    if (const float amount = R_GreyscaleAmount()) R_GreyscaleColors(colors, n, amount);
}

// Fills tess.svars.texcoords for each bundle in turn: first the generator writes the pairs, then
// the modifiers change them in place.
static void ComputeTexCoords(const shaderStage_t *stage) {
    for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
        const textureBundle_t *bundle = &stage->bundle[b];
        float *st = tess.svars.texcoords[b][0];
        switch (bundle->tcGen) {
        case TCGEN_ZERO: memset(st, 0, sizeof(float) * 2 * (size_t)tess.numVertexes); break;
        case TCGEN_LIGHTMAP:
        case TCGEN_TEXTURE: {
            // Each vertex carries two coordinate pairs, the texture's at 0 and the lightmap's at
            // 1.
            const int pair = bundle->tcGen == TCGEN_LIGHTMAP ? 1 : 0;
            for (int i = 0; i < tess.numVertexes; i++) {
                st[2 * i] = tess.texCoords[i][pair][0];
                st[2 * i + 1] = tess.texCoords[i][pair][1];
            }
            break;
        }
        case TCGEN_ENVIRONMENT_MAPPED: RB_CalcEnvironmentTexCoords(st); break;
        case TCGEN_FOG:
            if (RB_BatchFog()) RB_CalcFogTexCoords(st);
            break;
        case TCGEN_VECTOR:
            for (int i = 0; i < tess.numVertexes; i++) {
                st[2 * i] = DotProduct(tess.xyz[i], bundle->tcGenVectors[0]);
                st[2 * i + 1] = DotProduct(tess.xyz[i], bundle->tcGenVectors[1]);
            }
            break;
        default: return;  // an unset generator ends the stage's coordinates
        }

        // Each modifier works on what the one before it left, so their order matters: a scale
        // after a scroll also scales the scroll. The list ends at its count, at TCMOD_NONE or at
        // TR_MAX_TEXMODS, whichever comes first.
        for (int tm = 0; tm < bundle->numTcMods && tm < TR_MAX_TEXMODS; tm++) {
            const tcMod_t *mod = &bundle->tcMods[tm];
            if (mod->type == TCMOD_NONE) break;
            switch (mod->type) {
            case TCMOD_TRANSFORM: RB_CalcTransformTexCoords(mod, st); break;
            case TCMOD_TURB: RB_CalcTurbulentTexCoords(&mod->wave, st); break;
            case TCMOD_SCROLL: RB_CalcScrollTexCoords(mod->scroll, st); break;
            case TCMOD_SCALE: RB_CalcScaleTexCoords(mod->scale, st); break;
            case TCMOD_STRETCH: RB_CalcStretchTexCoords(&mod->wave, st); break;
            case TCMOD_ROTATE: RB_CalcRotateTexCoords(mod->rotateSpeed, st); break;
            case TCMOD_ENTITY_TRANSLATE:
                if (backEnd.currentEntity) RB_CalcScrollTexCoords(backEnd.currentEntity->e.shaderTexCoord, st);
                break;
            default:
                ri.Error(ERRLVL_DROP, "ERROR: unknown texmod '%d' in shader '%s'", mod->type, tess.shader->name);
            }
        }
    }
}

// ===========================================================================
// dynamic lights and fog
// ===========================================================================

void ProjectDlightTexture_scalar(void) {
    if (!backEnd.refdef.dlights) return;
    for (int l = 0; l < backEnd.refdef.num_dlights && l < MAX_DLIGHTS; l++) {
        // Bit l of dlightBits says that light l may touch the batch. Each such light is a pass of
        // its own, with its own colours, coordinates and triangle list.
        if (!(tess.dlightBits & (1 << l))) continue;
        const dlight_t *dl = &backEnd.refdef.dlights[l];
        const float radius = dl->radius, scale = 1.0f / radius;
        vec3_t floatColor;
        VectorScale(dl->color, 255.0f, floatColor);
        if (const float amount = R_GreyscaleAmount()) {
            const float luminance = 0.2126f * floatColor[0] + 0.7152f * floatColor[1] + 0.0722f * floatColor[2];
            for (int k = 0; k < 3; k++) floatColor[k] = (1 - amount) * floatColor[k] + amount * luminance;
        }

        float texCoords[SHADER_MAX_VERTEXES][2];
        byte colors[SHADER_MAX_VERTEXES][4];
        byte clipBits[SHADER_MAX_VERTEXES];
        uint32_t hitIndexes[SHADER_MAX_INDEXES];
        float modulate = 0;  // a vertex facing away keeps the previous strength
        for (int i = 0; i < tess.numVertexes; i++) {
            vec3_t dist;
            VectorSubtract(dl->transformed, tess.xyz[i], dist);
            backEnd.pc.c_dlightVertexes++;
            // The light's image is projected along z, with its middle at the light. At radius 200
            // an offset of 50 gives 0.75, and an offset of 100 reaches the image's edge at 1.
            texCoords[i][0] = 0.5f + dist[0] * scale;
            texCoords[i][1] = 0.5f + dist[1] * scale;
            int clip = 0;
            if (!r_dlightBacks->integer && DotProduct(dist, tess.normal[i]) < 0) {
                // A vertex facing away sets all six bits, so it never keeps a triangle alive by
                // itself: the other two vertexes decide.
                clip = 63;
            } else {
                if (texCoords[i][0] < 0) clip |= 1;
                else if (texCoords[i][0] > 1) clip |= 2;
                if (texCoords[i][1] < 0) clip |= 4;
                else if (texCoords[i][1] > 1) clip |= 8;
                // The z distance has no texture coordinate, so it dims the colour instead, and
                // beyond the radius it counts as outside.
                if (dist[2] > radius) {
                    clip |= 16;
                    modulate = 0;
                } else if (dist[2] < -radius) {
                    clip |= 32;
                    modulate = 0;
                } else {
                    const float d = fabsf(dist[2]);
                    // Full strength up to half the radius, then a straight fall to zero. At radius
                    // 200 a height of 50 gives 1 and a height of 150 gives 2 * 50 / 200 = 0.5.
                    modulate = d < radius * 0.5f ? 1.0f : 2.0f * (radius - d) * scale;
                }
            }
            clipBits[i] = (byte)clip;
            colors[i][0] = (byte)ri.ftol(floatColor[0] * modulate);
            colors[i][1] = (byte)ri.ftol(floatColor[1] * modulate);
            colors[i][2] = (byte)ri.ftol(floatColor[2] * modulate);
            colors[i][3] = 255;
        }

        int numIndexes = 0;
        for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
            const uint32_t a = tess.indexes[i], b = tess.indexes[i + 1], c = tess.indexes[i + 2];
            // The bits are and-ed, so a triangle is dropped only when all three vertexes share an
            // outside. Bits 1, 5 and 1 leave 1 and drop it; bits 1, 2 and 4 leave 0 and keep it,
            // as it may cross the light.
            if (clipBits[a] & clipBits[b] & clipBits[c]) continue;  // wholly outside on one side
            hitIndexes[numIndexes++] = a;
            hitIndexes[numIndexes++] = b;
            hitIndexes[numIndexes++] = c;
        }
        if (!numIndexes) continue;

        yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // From here the recorded arrays point at buffers local to this loop. A later draw has to
        // give arrays of its own, as the fog pass and DrawTris do.
        RB_TexCoordArray(texCoords[0], 0);
        yglEnableClientState(GL_COLOR_ARRAY);
        RB_ColorArray(colors[0]);
        GL_Bind(tr.dlightImage);
        // The equal depth test lights only the pixels the batch itself left in front. An additive
        // light is added as it is; any other is first multiplied by the colour already on screen,
        // so dark surfaces stay dark.
        GL_State(dl->additive ? GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL
                              : GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL);
        R_DrawElements(numIndexes, hitIndexes);
        backEnd.pc.c_totalIndexes += numIndexes;
        backEnd.pc.c_dlightIndexes += numIndexes;
    }
}

void RB_FogPass(void) {
    const worldFog_t *fog = RB_BatchFog();
    if (!fog) return;
    yglEnableClientState(GL_COLOR_ARRAY);
    RB_ColorArray(tess.svars.colors[0]);
    yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    RB_TexCoordArray(tess.svars.texcoords[0][0], 0);
    // The fog colour and coordinates overwrite those of the last stage in tess.svars, so this pass
    // can only run once the stages are drawn.
    RB_FillColor(tess.svars.colors[0], (const byte *)&fog->colorInt);
    RB_CalcFogTexCoords(tess.svars.texcoords[0][0]);
    GL_Bind(tr.fogImage);
    // The equal test limits fog to pixels whose depth the batch has written. The other form uses
    // the ordinary depth test, for shaders whose stages may not have written depth.
    if (tess.shader->fogPass == FOGPASS_EQUAL)
        GL_State(GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA | GLS_DEPTHFUNC_EQUAL);
    else
        GL_State(GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    R_DrawElements(tess.numIndexes, tess.indexes);
}

// The light and fog passes after a batch's stages; the generic iterator
// also honours the shader's surface flags.
static void RB_ExtraPasses(bool checkSurfaceFlags) {
    const renderShader_t *sh = tess.shader;
    // Lights are added only over shaders sorted as opaque or earlier. Fog follows the lights so
    // that it also covers the light they added.
    if (tess.dlightBits && sh->sort <= SS_OPAQUE &&
        !(checkSurfaceFlags && (sh->surfaceFlags & (SURF_NODLIGHT | SURF_SKY))))
        ProjectDlightTexture_scalar();
    if (tess.fogNum && sh->fogPass) RB_FogPass();
}

// ===========================================================================
// stage iterators
// ===========================================================================

static void DrawMultitextured(const shaderStage_t *stage) {
    // Draws both bundles in one pass. Unit 0 is set up first, then unit 1, and unit 1 stays
    // selected for the draw so that the immediate form sends both coordinate pairs.
    GL_State(stage->stateBits);
    if (backEnd.viewParms.isPortal) yglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    GL_SelectTexture(0);
    RB_TexCoordArray(tess.svars.texcoords[0][0], 0);
    R_BindAnimatedImage(&stage->bundle[0]);

    GL_SelectTexture(1);
    yglEnable(GL_TEXTURE_2D);
    yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // With r_lightmap the second unit replaces the first one's result, so the lightmap shows by
    // itself.
    GL_TexEnv(r_lightmap->integer ? GL_REPLACE : tess.shader->multitextureEnv);
    RB_TexCoordArray(tess.svars.texcoords[1][0], 0);
    R_BindAnimatedImage(&stage->bundle[1]);

    R_DrawElements(tess.numIndexes, tess.indexes);

    // The next stage or extra pass may use one texture, so unit 1 is switched off and unit 0
    // selected again.
    yglDisable(GL_TEXTURE_2D);
    GL_SelectTexture(0);
}

void RB_StageIteratorGeneric(void) {
    const renderShader_t *sh = tess.shader;
    // Deforming comes before the positions are given to GL and locked, so every pass draws the
    // same deformed shape.
    RB_DeformTessGeometry();
    RB_LogIterator("--- RB_StageIteratorGeneric( %s ) ---\n");

    GL_Cull(tess.cullType);
    if (sh->polygonOffset) {
        yglEnable(GL_POLYGON_OFFSET_FILL);
        yglPolygonOffset(r_offsetfactor->value, r_offsetunits->value);
    }

    // one pass without multitexture: the stage arrays go to GL once, before the lock
    if (tess.numPasses > 1 || sh->multitextureEnv) {
        setArraysOnce = qfalse;
        // With several passes, colours and coordinates are rewritten for each stage. They are
        // switched off here so that the lock covers the positions alone, and switched on again
        // right after it.
        yglDisableClientState(GL_COLOR_ARRAY);
        yglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        setArraysOnce = qtrue;
        yglEnableClientState(GL_COLOR_ARRAY);
        RB_ColorArray(tess.svars.colors[0]);
        yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        RB_TexCoordArray(tess.svars.texcoords[0][0], 0);
    }

    // A position takes 16 bytes, of which GL reads the first three floats.
    yglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    RB_LockArrays();
    if (!setArraysOnce) {
        yglEnableClientState(GL_COLOR_ARRAY);
        yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    const bool forceEntityAlpha = backEnd.currentEntity && (backEnd.currentEntity->e.renderfx & RF_FORCE_ENT_ALPHA);
    for (int s = 0; s < MAX_SHADER_STAGES; s++) {
        // The stage list ends at its first null entry or at MAX_SHADER_STAGES.
        const shaderStage_t *stage = tess.stages[s];
        if (!stage) break;

        ComputeColors(stage, forceEntityAlpha ? AGEN_ENTITY : stage->alphaGen);
        ComputeTexCoords(stage);
        if (!setArraysOnce) RB_ColorArray(tess.svars.colors[0]);

        if (stage->bundle[1].image[0]) {
            DrawMultitextured(stage);
        } else {
            if (!setArraysOnce) RB_TexCoordArray(tess.svars.texcoords[0][0], 0);
            R_BindAnimatedImage(&stage->bundle[0]);
            unsigned long stateBits = stage->stateBits;
            // an entity faded below opaque blends stages that do not alpha-test
            if (forceEntityAlpha && backEnd.currentEntity->e.shaderRGBA[3] < 255 && !(stateBits & GLS_ATEST_BITS))
                stateBits = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
            GL_State(stateBits);
            R_DrawElements(tess.numIndexes, tess.indexes);
        }

        // With r_lightmap the stages after the lightmap are left out, as they would draw over it.
        if (r_lightmap->integer && (stage->bundle[0].isLightmap || stage->bundle[1].isLightmap)) break;
    }

    // The extra passes run before the unlock and before the polygon offset is switched off. Their
    // depth must equal that of the stages, or the equal depth test would reject them.
    RB_ExtraPasses(true);

    RB_UnlockArrays();
    if (sh->polygonOffset) yglDisable(GL_POLYGON_OFFSET_FILL);
}

void RB_StageIteratorVertexLitTexture(void) {
    // The diffuse light is worked out once, as this path draws a single stage with coordinates
    // taken straight from the batch.
    RB_CalcDiffuseColor(tess.svars.colors[0]);
    RB_LogIterator("--- RB_StageIteratorVertexLitTexturedUnfogged( %s ) ---\n");
    GL_Cull(tess.cullType);

    yglEnableClientState(GL_COLOR_ARRAY);
    yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    RB_ColorArray(tess.svars.colors[0]);
    // 16 bytes is one vertex's two pairs, so the stride walks the texture pairs and skips the
    // lightmap pairs.
    RB_TexCoordArray(tess.texCoords[0][0], 16);
    yglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    RB_LockArrays();

    R_BindAnimatedImage(&tess.stages[0]->bundle[0]);
    GL_State(tess.stages[0]->stateBits);
    R_DrawElements(tess.numIndexes, tess.indexes);

    RB_ExtraPasses(false);
    RB_UnlockArrays();
}

void RB_StageIteratorLightmappedMultitexture(void) {
    RB_LogIterator("--- RB_StageIteratorLightmappedMultitexture( %s ) ---\n");
    GL_Cull(tess.cullType);
    GL_State(GLS_DEFAULT);
    yglVertexPointer(3, GL_FLOAT, 16, tess.xyz);

    yglEnableClientState(GL_COLOR_ARRAY);
    RB_ColorArray(tess.constantColor255[0]);  // opaque white

    GL_SelectTexture(0);
    yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    R_BindAnimatedImage(&tess.stages[0]->bundle[0]);
    RB_TexCoordArray(tess.texCoords[0][0], 16);

    GL_SelectTexture(1);
    yglEnable(GL_TEXTURE_2D);
    GL_TexEnv(r_lightmap->integer ? GL_REPLACE : GL_MODULATE);
    R_BindAnimatedImage(&tess.stages[0]->bundle[1]);
    yglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Same rows as unit 0, starting one pair later, so nothing is copied for the lightmap.
    RB_TexCoordArray(tess.texCoords[0][1], 16);

    RB_LockArrays();
    R_DrawElements(tess.numIndexes, tess.indexes);

    // Unit 1 is shut down before the extra passes, which draw with one texture on unit 0.
    yglDisable(GL_TEXTURE_2D);
    yglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL_SelectTexture(0);

    RB_ExtraPasses(false);
    RB_UnlockArrays();
}

// ===========================================================================
// begin and end of a batch
// ===========================================================================

void RB_BeginSurface(renderShader_t *shader, int fogNum) {
    // A remapped shader takes over completely: stages, iterator, cull type, time offset and clamp
    // all come from the replacement.
    renderShader_t *state = shader->remappedShader ? shader->remappedShader : shader;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.dlightBits = 0;
    tess.shader = state;
    tess.fogNum = fogNum;
    tess.stages = state->stages;
    tess.numPasses = state->numStages;
    tess.currentStageIteratorFunc = state->stageIterator;
    tess.cullType = state->cullType;
    // Time runs from the shader's own offset: at scene time 12.5 and offset 2 it is 10.5, and a
    // clamp of 5 holds it at 5. A clamp of 0 means no limit.
    tess.shaderTime = backEnd.refdef.floatTime - state->timeOffset;
    if (state->clampTime && tess.shaderTime >= state->clampTime) tess.shaderTime = state->clampTime;
}

// The batch's triangles as lines over everything (r_showtris).
static void DrawTris(void) {
    GL_Bind(tr.whiteImage);
    yglColor3f(1, 1, 1);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
    // A depth range of zero width puts the lines at the nearest depth, in front of the scene. It
    // is set back to 0 to 1 afterwards, or later drawing would be flattened too.
    yglDepthRange(0, 0);
    yglDisableClientState(GL_COLOR_ARRAY);
    yglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    yglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    s_arrays.colors = nullptr;  // the immediate form keeps the white colour
    // The immediate form reads a coordinate pair for every vertex, even for plain lines. This
    // gives it readable memory in place of the light pass's local arrays.
    s_arrays.st[0] = tess.svars.texcoords[0][0];
    s_arrays.stStride[0] = 2;
    RB_LockArrays();
    R_DrawElements(tess.numIndexes, tess.indexes);
    RB_UnlockArrays();
    yglDepthRange(0, 1);
}

// A line along each vertex normal (r_shownormals).
static void DrawNormals(void) {
    GL_Bind(tr.whiteImage);
    yglColor3f(1, 1, 1);
    yglDepthRange(0, 0);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
    yglBegin(GL_LINES);
    for (int i = 0; i < tess.numVertexes; i++) {
        vec3_t end;
        // The line is two units long when the normal has unit length.
        VectorMA(tess.xyz[i], 2, tess.normal[i], end);
        yglVertex3fv(tess.xyz[i]);
        yglVertex3fv(end);
    }
    yglEnd();
    yglDepthRange(0, 1);
}

void RB_EndSurface(void) {
    if (tess.numIndexes == 0) return;
    // The last slot of each array is a guard that must stay zero. A nonzero value there means the
    // batch was filled to its very end, and the error drops out before anything is drawn.
    if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) ri.Error(ERRLVL_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) ri.Error(ERRLVL_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");

    // shadow volumes count into the stencil buffer instead of drawing
    if (tess.shader == tr.shadowShader) {
        // Leaves before the counters and the stage iterator, so shadow batches do not appear in
        // the shader and vertex counts.
        RB_ShadowTessEnd();
        return;
    }

    // batches sorted after r_debugSort stay undrawn (the next begin resets them)
    if (r_debugSort->integer && r_debugSort->integer < tess.shader->sort) return;

    backEnd.pc.c_shaders++;
    backEnd.pc.c_vertexes += tess.numVertexes;
    backEnd.pc.c_indexes += tess.numIndexes;
    // Counts the indexes once per stage: 300 indexes with 2 stages add 600. The light pass adds
    // its own on top.
    backEnd.pc.c_totalIndexes += tess.numIndexes * tess.numPasses;

    tess.currentStageIteratorFunc();

    // The debug lines come after the iterator so that they follow the deformed positions and lie
    // over the finished batch.
    if (r_showtris->integer) DrawTris();
    if (r_shownormals->integer) DrawNormals();

    // An empty index count makes a second call return at once. The vertex count is left for
    // RB_BeginSurface to clear.
    tess.numIndexes = 0;
    GLimp_LogComment("----------\n");
}
