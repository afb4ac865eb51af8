// tr_shader.cpp -- shaders of the GLSL library: the parse of a script body
// into the build area (its stages are tr_shader_stage.cpp), finishing with
// the collapse of separate diffuse, normal, specular and lightmap stages
// into single "lightall" passes, and the registry (permanent records, the
// sorted list, the name hash, "shaderlist", the built-in shaders). The
// script store, the lookups by name and handle and the registration
// exports are shared with the fixed-function library (tr_shader_text.cpp,
// tr_shader_lookup.cpp).
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "renderergl2/tr_local.h"
#include "renderergl1/shared/tr_shader_parse.h"

// The content bit of a fog volume. ParseShader accepts a body without stages when it is set, and
// GeneratePermanentShader picks the fog pass by it.
#define CONTENTS_FOG 0x40

// These two globals are one work area, so shaders are built one after another: R_ClearShaderBuild
// zeroes it, the parser or R_ImplicitStages fills it, FinishShader completes it and
// GeneratePermanentShader copies it out. Beginning another shader before that copy would wipe the
// first.
renderShader_t shader;  // the shader under construction
shaderBuild_t shaderBuild;

// Chained by hashNext. With the newest first, a later record hides an older one of the same name
// and index, which R_InitShaders relies on to replace a missing sun flare.
static renderShader_t *hashTable[SHADER_HASH_SIZE];  // registered shaders, newest first

// ===========================================================================
// shader bodies
// ===========================================================================

// "y3map_sun", "y3map_sunExt" and "y3gl2_sun": the sun's colour and
// direction, and for the last with r_sunShadows its shadow scale.
static void ParseSun(const char **text, bool shadows) {
    lineNumbers_t line{text, false, 0};
    vec3_t color;
    for (int i = 0; i < 3; i++) color[i] = line.Next();
    // Normalizing leaves just the proportions of the colour; its strength comes from the next
    // number. A colour of 3 4 0 with intensity 100 gives 60 80 0.
    VectorNormalize(color);
    const float intensity = line.Next();
    VectorScale(color, intensity, tr.sunColor);
    // Two angles in degrees: a turns about the vertical axis, b is the height above the horizon.
    // With b = 90 the direction is straight up, (0, 0, 1), whatever a is.
    const float a = line.Next() / 180 * (float)M_PI;
    const float b = line.Next() / 180 * (float)M_PI;
    VectorSet(tr.sunDirection, cosf(a) * cosf(b), sinf(a) * cosf(b), sinf(b));
    if (shadows && r_sunShadows->integer) {
        tr.sunShadowsEnabled = qtrue;
        // A further number on the line replaces the first as the scale. Without r_sunShadows these
        // numbers are left to line.Finish.
        tr.sunShadowScale = line.Next();
        if (line.More()) tr.sunShadowScale = line.last;
    }
    line.Finish();
}

static void ParseToneMap(const char **text) {
    lineNumbers_t line{text, false, 0};
    // Three levels come first, then the two exposure limits. They go into tr and not into the
    // shader, so a later body with this keyword overwrites them.
    for (float &v : tr.toneMinAvgMaxLevel) v = line.Next();
    for (float &v : tr.autoExposureMinMax) v = line.Next();
    line.Finish();
}

static void ParseCull(const char **text) {
    // qfalse keeps the parser on this line, so a missing word does not swallow the next keyword. A
    // missing or unknown word warns and leaves cullType as it was, and the body stays valid.
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing cull parms in shader '%s'\n", shader.name);
    } else if (!Y_stricmp(token, "none") || !Y_stricmp(token, "twosided") || !Y_stricmp(token, "disable")) {
        shader.cullType = FACE_CULL_NONE;
    } else if (!Y_stricmp(token, "back") || !Y_stricmp(token, "backside") || !Y_stricmp(token, "backsided")) {
        shader.cullType = FACE_CULL_BACK;
    } else {
        ri.Printf(PRINTLVL_WARNING, "WARNING: invalid cull parm '%s' in shader '%s'\n", token, shader.name);
    }
}

qboolean ParseShader(const char **text) {
    // Counts the finished stages. A keyword that R_ParseCommonShaderKeyword accepts needs no more
    // work here, hence its empty branch, while an unknown one fails the whole body. On failure
    // R_FindOrCreateShader keeps what was stored so far and marks the shader as default.
    int s = 0;
    const char *token = COM_ParseExt(text, qtrue);
    if (token[0] != '{') {
        ri.Printf(PRINTLVL_WARNING, "WARNING: expecting '{', found '%s' instead in shader '%s'\n", token, shader.name);
        return qfalse;
    }
    for (;;) {
        token = COM_ParseExt(text, qtrue);
        if (!token[0]) {
            ri.Printf(PRINTLVL_WARNING, "WARNING: no concluding '}' in shader %s\n", shader.name);
            return qfalse;
        }
        if (token[0] == '}') break;
        if (token[0] == '{') {
            // Tested before ParseStage, which would otherwise be handed a stage past the end of
            // the array.
            if (s >= MAX_SHADER_STAGES) {
                ri.Printf(PRINTLVL_WARNING, "WARNING: too many stages in shader %s (max is %i)\n", shader.name,
                          MAX_SHADER_STAGES);
                return qfalse;
            }
            if (!ParseStage(&shaderBuild.stages[s], text)) return qfalse;
            shaderBuild.stages[s].active = qtrue;
            s++;
        } else if (!Y_stricmp(token, "y3map_sun") || !Y_stricmp(token, "y3map_sunExt")) {
            ParseSun(text, false);
        } else if (!Y_stricmp(token, "y3gl2_sun")) {
            ParseSun(text, true);
        } else if (!Y_stricmp(token, "y3gl2_tonemap")) {
            ParseToneMap(text);
        } else if (!Y_stricmp(token, "deformVertexes")) {
            R_ParseDeform(text, shader.deforms, &shader.deformCount);
        } else if (R_ParseCommonShaderKeyword(token, text)) {
        } else if (!Y_stricmp(token, "fogParms")) {
            if (!ParseVector(text, 3, shader.fogParms.color)) return qfalse;
            ParseFogParms(text);
        } else if (!Y_stricmp(token, "portal")) {
            shader.sort = SS_PORTAL;
            shader.isPortal = qtrue;
        } else if (!Y_stricmp(token, "cull")) {
            ParseCull(text);
        } else {
            ri.Printf(PRINTLVL_WARNING, "WARNING: unknown general shader parameter '%s' in '%s'\n", token, shader.name);
            return qfalse;
        }
    }
    // a body must draw something, be a sky or be a fog volume
    if (s == 0 && !shader.isSky && !(shader.contentFlags & CONTENTS_FOG)) return qfalse;
    shader.fromScript = qtrue;
    return qtrue;
}

// ===========================================================================
// the GLSL collapse
// ===========================================================================

static bool R_IsFilterBlend(uint32_t stateBits) {
    // Two spellings of one product: ZERO with SRC_COLOR gives dst * src, DST_COLOR with ZERO gives
    // src * dst. That is why two such layers can change places.
    const uint32_t blend = stateBits & STATE_BLEND_BITS;
    return blend == (STATE_SRCBLEND_ZERO | STATE_DSTBLEND_SRC_COLOR) ||
           blend == (STATE_SRCBLEND_DST_COLOR | STATE_DSTBLEND_ZERO);
}

// The address also identifies a lightall stage: R_ShaderVertexAttribs compares st.program with it.
// programIndex picks the variant.
static glslProgram_t *R_LightallFamily(void) { return &tr.lightallPrograms[0]; }

// A companion image of the diffuse image: its name without extension plus
// suffix, with the diffuse image's flags less normal-map generation.
static renderImage_t *R_CompanionImage(const renderImage_t *diffuse, const char *suffix, int kind) {
    // For textures/wall.tga and the suffix _n this looks for textures/wall_n. On a null result the
    // callers try the next suffix or do without.
    char name[MAX_QPATH];
    COM_StripExtension(diffuse->name, name, sizeof(name));
    Y_strcat(name, sizeof(name), suffix);
    const int flags = (diffuse->flags & ~TEXFLAG_GENERATE_NORMAL_MAP) | TEXFLAG_NO_LIGHT_SCALE;
    return R_FindImageFile(name, kind, flags);
}

// A copy of bundle 0 showing one image (no animation).
static void R_CompanionBundle(shaderStage_t *diffuse, int bundle, renderImage_t *image) {
    // Copying the whole bundle gives the companion the diffuse image's coordinates and modifiers.
    // texMods then points at the same array; GeneratePermanentShader later gives each bundle its
    // own copy.
    diffuse->bundles[bundle] = diffuse->bundles[0];
    diffuse->bundles[bundle].imageCount = 0;
    diffuse->bundles[bundle].images[0] = image;
}

// One diffuse stage and its partners become one lightall pass.
static void CollapseStagesToLightall(shaderStage_t *diffuse, const shaderStage_t *normal, const shaderStage_t *specular,
                                     const shaderStage_t *lightmap, bool parallax) {
    // defs collects the bits of the program variant. One light source at most is chosen, and a
    // lightmap goes before the stage's rgbGen. The partner stages are read and not changed;
    // switching them off is left to the callers.
    int defs = 0;
    diffuse->type = STAGE_LIGHTALL;
    if (lightmap) {
        diffuse->bundles[TB_LIGHTMAP] = lightmap->bundles[0];
        defs |= LIGHTDEF_USE_LIGHTMAP;
    } else if (diffuse->rgbGen == CGEN_LIGHTING_DIFFUSE) {
        defs |= LIGHTDEF_USE_LIGHT_VECTOR;
    } else if (diffuse->rgbGen == CGEN_VERTEX_LIT || diffuse->rgbGen == CGEN_EXACT_VERTEX_LIT) {
        defs |= LIGHTDEF_USE_LIGHT_VERTEX;
    }
    // An unlit pass does not look for companion image files, but it still takes over explicit
    // normal and specular stages.
    const bool lit = (defs & LIGHTDEF_LIGHTTYPE_MASK) != 0;
    const renderImage_t *diffuseImage = diffuse->bundles[0].images[0];

    // The deluxe map shares the lightmap's coordinates, so the bundle is copied and its image
    // exchanged. The range test keeps the special negative indices, and ones past the end, out of
    // deluxeImages.
    if (lightmap && r_deluxeMapping->integer && tr.worldDeluxeMapping && tr.deluxeImages && shader.lightmapIndex >= 0 &&
        shader.lightmapIndex < tr.numLightmaps) {
        diffuse->bundles[TB_DELUXEMAP] = lightmap->bundles[0];
        diffuse->bundles[TB_DELUXEMAP].images[0] = tr.deluxeImages[shader.lightmapIndex];
    }

    // A normal stage from the script goes before image files and brings its own scale. Otherwise
    // _nh, which also carries heights, is tried before _n.
    if (r_normalMapping->integer) {
        if (normal) {
            diffuse->bundles[TB_NORMALMAP] = normal->bundles[0];
            Vector4Copy(normal->normalScale, diffuse->normalScale);
            if (parallax && r_parallaxMapping->integer) defs |= LIGHTDEF_USE_PARALLAXMAP;
        } else if (lit && diffuseImage) {
            bool heights = true;
            renderImage_t *image = R_CompanionImage(diffuseImage, "_nh", IMAGETYPE_NORMAL_HEIGHT);
            if (!image) {
                heights = false;
                image = R_CompanionImage(diffuseImage, "_n", IMAGETYPE_NORMAL);
            }
            if (image) {
                R_CompanionBundle(diffuse, TB_NORMALMAP, image);
                // Parallax needs heights, so a plain _n image leaves the bit clear. With no normal
                // stage to give a scale, the cvars supply it.
                if (heights && r_parallaxMapping->integer) defs |= LIGHTDEF_USE_PARALLAXMAP;
                Vector4Set(diffuse->normalScale, r_baseNormalX->value, r_baseNormalY->value, 1.0f, r_baseParallax->value);
            }
        }
    }

    // Same order as for normals: the script's stage, then an _s image. For the image the scale
    // becomes 1, replacing the base values from R_ClearShaderBuild.
    if (r_specularMapping->integer) {
        if (specular) {
            diffuse->bundles[TB_SPECULARMAP] = specular->bundles[0];
            Vector4Copy(specular->specularScale, diffuse->specularScale);
        } else if (lit && diffuseImage) {
            renderImage_t *image = R_CompanionImage(diffuseImage, "_s", IMAGETYPE_COLOR);
            if (image) {
                R_CompanionBundle(diffuse, TB_SPECULARMAP, image);
                Vector4Set(diffuse->specularScale, 1.0f, 1.0f, 1.0f, 1.0f);
            }
        }
    }

    const textureBundle_t *b0 = &diffuse->bundles[0];
    if (b0->tcGen == TCGEN_ENVIRONMENT_MAPPED || b0->tcGen == TCGEN_VECTOR || b0->texModCount)
        defs |= LIGHTDEF_USE_TCGEN_AND_TCMOD;
    diffuse->program = R_LightallFamily();
    diffuse->programIndex = defs;
}

// Whether any active stage rules the pairing out.
static bool R_PairingRuledOut(void) {
    // One unsuitable stage is enough to leave the whole shader unpaired.
    for (const shaderStage_t &st : shaderBuild.stages) {
        if (!st.active) continue;
        const int tcGen = st.bundles[0].tcGen;
        if (st.fogAdjust != FOGADJUST_NONE) return true;
        // Pairing folds the lightmap into a product, so one that is not multiplied in rules it
        // out. An opaque lightmap in stage 0 gets past this when CollapseStagesToGLSL has already
        // swapped it with a multiplied texture.
        if (tcGen == TCGEN_LIGHTMAP && !R_IsFilterBlend(st.stateBits)) return true;
        if (tcGen != TCGEN_LIGHTMAP && tcGen != TCGEN_TEXTURE && tcGen != TCGEN_ENVIRONMENT_MAPPED && tcGen != TCGEN_VECTOR)
            return true;
        if (st.alphaGen == AGEN_LIGHTING_SPECULAR || st.alphaGen == AGEN_PORTAL) return true;
    }
    return false;
}

static void R_PairStages(void) {
    shaderStage_t *stages = shaderBuild.stages;
    // Remembers that a pass has taken the light. With stage A, a stage B multiplied onto it and
    // then a lightmap, A takes the lightmap and B does not, or the light would be multiplied in
    // twice. A later stage that is not multiplied still takes one.
    bool usedLightmap = false;
    for (int i = 0; i < MAX_SHADER_STAGES; i++) {
        shaderStage_t *diffuse = &stages[i];
        // A diffuse stage leads and looks for partners among the stages after it. Without partners
        // it still becomes a lightall pass.
        if (!diffuse->active || diffuse->type != STAGE_DIFFUSEMAP || diffuse->bundles[0].tcGen == TCGEN_LIGHTMAP) continue;
        const shaderStage_t *normal = nullptr, *specular = nullptr, *lightmap = nullptr;
        bool parallax = false;
        for (int j = i + 1; j < MAX_SHADER_STAGES; j++) {
            const shaderStage_t *st = &stages[j];
            if (!st->active) continue;
            if ((st->type == STAGE_NORMALMAP || st->type == STAGE_NORMALPARALLAXMAP) && !normal) {
                normal = st;
                parallax = st->type == STAGE_NORMALPARALLAXMAP;
            } else if (st->type == STAGE_SPECULARMAP && !specular) {
                specular = st;
            } else if (st->type == STAGE_DIFFUSEMAP && st->bundles[0].tcGen == TCGEN_LIGHTMAP &&
                       (!usedLightmap || !R_IsFilterBlend(diffuse->stateBits))) {
                lightmap = st;
                usedLightmap = true;
            }
        }
        CollapseStagesToLightall(diffuse, normal, specular, lightmap, parallax);
    }
    // Waits for the end of the loop, because several diffuse stages may read one lightmap stage. A
    // merged pass holds its lightmap in TB_LIGHTMAP and its own coordinates in bundle 0, so it
    // stays active.
    for (shaderStage_t &st : shaderBuild.stages)
        if (st.active && st.bundles[0].tcGen == TCGEN_LIGHTMAP) st.active = qfalse;
}

int CollapseStagesToGLSL(void) {
    // The result is the number of passes, packed to the front of the array. A shader with deforms
    // gets no pairing and no lightall program here, just the removal of map stages and the
    // packing.
    shaderStage_t *stages = shaderBuild.stages;
    if (!shader.deformCount) {
        // a lightmap under a multiplied texture: the texture leads
        if (stages[0].active && stages[0].bundles[0].tcGen == TCGEN_LIGHTMAP && stages[1].active &&
            R_IsFilterBlend(stages[1].stateBits)) {
            // The state bits stay with the position and not with the stage, so the first pass
            // keeps its blend and depth state and the second still multiplies. The product is the
            // same, and R_PairStages needs the lightmap behind the texture it belongs to.
            const uint32_t bits0 = stages[0].stateBits, bits1 = stages[1].stateBits;
            const shaderStage_t swap = stages[0];
            stages[0] = stages[1];
            stages[1] = swap;
            stages[0].stateBits = bits0;
            stages[1].stateBits = bits1;
        }
        if (!R_PairingRuledOut()) R_PairStages();
    }

    // Normal and specular maps get no pass of their own. Whether merged or left over, their stages
    // would otherwise be drawn as pictures.
    for (shaderStage_t &st : shaderBuild.stages)
        if (st.active && (st.type == STAGE_NORMALMAP || st.type == STAGE_NORMALPARALLAXMAP || st.type == STAGE_SPECULARMAP))
            st.active = qfalse;

    int numStages = 0;
    for (int i = 0; i < MAX_SHADER_STAGES; i++) {
        if (!stages[i].active) continue;
        if (i != numStages) {
            // With stages 0 and 2 active, 2 moves to 1 and its old slot is cleared. A stage
            // already in place must skip this, as the memset would erase it.
            stages[numStages] = stages[i];
            memset(&stages[i], 0, sizeof(stages[i]));
        }
        numStages++;
    }

    if (!shader.deformCount) {
        for (int i = 0; i < numStages; i++) {
            shaderStage_t *st = &stages[i];
            if (st->fogAdjust != FOGADJUST_NONE) continue;
            // A lightmap stage left unpaired becomes a lightall pass over a white image. Bundle 0
            // has to be copied to TB_LIGHTMAP before its image and coordinates are replaced.
            if (r_sunlightMode->integer && st->bundles[0].tcGen == TCGEN_LIGHTMAP) {
                st->program = R_LightallFamily();
                st->programIndex = LIGHTDEF_USE_LIGHTMAP;
                st->bundles[TB_LIGHTMAP] = st->bundles[0];
                st->bundles[0].images[0] = tr.whiteImage;
                st->bundles[0].isLightmap = qfalse;
                st->bundles[0].tcGen = TCGEN_TEXTURE;
            }
            // a merged pass already holds its light vector and its parallax bit
            if (st->rgbGen == CGEN_LIGHTING_DIFFUSE && st->type != STAGE_LIGHTALL) {
                st->program = R_LightallFamily();
                st->programIndex = LIGHTDEF_USE_LIGHT_VECTOR;
                if (st->bundles[0].tcGen != TCGEN_TEXTURE || st->bundles[0].texModCount)
                    st->programIndex |= LIGHTDEF_USE_TCGEN_AND_TCMOD;
            }
        }
    }
    return numStages;
}

// ===========================================================================
// finishing
// ===========================================================================

// The vertex attributes the shader's batches need.
static uint32_t R_ShaderVertexAttribs(void) {
    uint32_t attribs = ATTR_POSITION | ATTR_NORMAL;
    // A default shader gets this fixed set, whatever stages a failed parse left behind.
    if (shader.isDefault) return attribs | ATTR_TEXCOORD;
    for (int i = 0; i < shader.deformCount; i++) {
        const int kind = shader.deforms[i].kind;
        if (kind == DEFORM_WAVE || kind == DEFORM_NORMAL || (kind >= DEFORM_TEXT0 && kind <= DEFORM_TEXT7))
            attribs |= ATTR_NORMAL;
        else if (kind == DEFORM_AUTOSPRITE)
            attribs |= ATTR_NORMAL | ATTR_COLOR;
        else if (kind == DEFORM_BULGE)
            attribs |= ATTR_NORMAL | ATTR_TEXCOORD;
    }
    for (const shaderStage_t &st : shaderBuild.stages) {
        if (!st.active) continue;
        if (st.program == R_LightallFamily()) {
            const int lightType = st.programIndex & LIGHTDEF_LIGHTTYPE_MASK;
            attribs |= ATTR_NORMAL;
            // Tangents serve normal and specular mapping of a lit pass, so they are left out when
            // both cvars are off. Lightmapped and vertex-lit passes also read a light direction
            // per vertex.
            if (lightType && (r_normalMapping->integer || r_specularMapping->integer)) attribs |= ATTR_TANGENT;
            if (lightType == LIGHTDEF_USE_LIGHTMAP || lightType == LIGHTDEF_USE_LIGHT_VERTEX) attribs |= ATTR_LIGHTDIRECTION;
        }
        for (const textureBundle_t &b : st.bundles) {
            // An empty bundle draws nothing, so its tcGen must not ask for coordinates.
            if (!b.images[0]) continue;
            if (b.tcGen == TCGEN_TEXTURE)
                attribs |= ATTR_TEXCOORD;
            else if (b.tcGen == TCGEN_LIGHTMAP)
                attribs |= ATTR_LIGHTCOORD;
            else if (b.tcGen == TCGEN_ENVIRONMENT_MAPPED)
                attribs |= ATTR_NORMAL;
        }
        switch (st.rgbGen) {
        case CGEN_EXACT_VERTEX:
        case CGEN_VERTEX:
        case CGEN_EXACT_VERTEX_LIT:
        case CGEN_VERTEX_LIT:
        case CGEN_ONE_MINUS_VERTEX: attribs |= ATTR_COLOR; break;
        case CGEN_LIGHTING_DIFFUSE: attribs |= ATTR_NORMAL; break;
        default: break;
        }
        if (st.alphaGen == AGEN_VERTEX || st.alphaGen == AGEN_ONE_MINUS_VERTEX)
            attribs |= ATTR_COLOR;
        else if (st.alphaGen == AGEN_LIGHTING_SPECULAR)
            attribs |= ATTR_NORMAL;
    }
    return attribs;
}

static renderShader_t *GeneratePermanentShader(void) {
    // A full table hands out the default shader instead. Nothing enters the hash, so the next
    // request for this name builds the shader and warns again.
    if (tr.numShaders == MAX_SHADERS) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
        return tr.defaultShader;
    }
    renderShader_t *newShader = (renderShader_t *)ri.Hunk_Alloc(sizeof(renderShader_t), HUNKPREF_LOW);
    *newShader = shader;
    if (shader.sort <= SS_OPAQUE)
        newShader->fogPass = FOGPASS_EQUAL;
    else if (shader.contentFlags & CONTENTS_FOG)
        newShader->fogPass = FOGPASS_LEQUAL;
    else
        newShader->fogPass = FOGPASS_NONE;
    // The record starts at the end of both lists. index serves as the handle that
    // RE_RegisterShaderFromImage returns; the place in sortedShaders is settled by
    // R_InsertSortedShader below.
    tr.shaders[tr.numShaders] = tr.sortedShaders[tr.numShaders] = newShader;
    newShader->index = newShader->sortedIndex = tr.numShaders;
    tr.numShaders++;

    for (int i = 0; i < newShader->passCount; i++) {
        if (!shaderBuild.stages[i].active) break;
        shaderStage_t *stage = (shaderStage_t *)ri.Hunk_Alloc(sizeof(shaderStage_t), HUNKPREF_LOW);
        *stage = shaderBuild.stages[i];
        newShader->stages[i] = stage;
        for (textureBundle_t &bundle : stage->bundles) {
            if (!bundle.texModCount) {
                bundle.texMods = nullptr;  // no pointer into the build area survives it
                continue;
            }
            const int size = bundle.texModCount * (int)sizeof(texMod_t);
            // Sized for the modifiers in use. Bundles that shared one array in the build area get
            // separate copies.
            texMod_t *mods = (texMod_t *)ri.Hunk_Alloc(size, HUNKPREF_LOW);
            memcpy(mods, bundle.texMods, size);
            bundle.texMods = mods;
        }
    }
    R_InsertSortedShader(newShader);

    const int hash = HashName(newShader->name, SHADER_HASH_SIZE);
    newShader->hashNext = hashTable[hash];
    hashTable[hash] = newShader;
    return newShader;
}

renderShader_t *FinishShader(void) {
    shaderStage_t *stages = shaderBuild.stages;
    // The order of steps matters: sort and fog adjustment are settled from the separate stages,
    // then the stages are merged, and pass count, iterator and vertex attributes follow from the
    // merged result.
    bool hasLightmapStage = false;

    // A sky overrides a sort the script gave, while polygonOffset gives way to it. SS_BAD stands
    // for not set.
    if (shader.isSky)
        shader.sort = SS_SKY;
    else if (shader.polygonOffset && shader.sort == SS_BAD)
        shader.sort = SS_DECAL;

    int stage = 0;
    while (stage < MAX_SHADER_STAGES && stages[stage].active) {
        shaderStage_t *pStage = &stages[stage];
        // The stage is switched off but the walk goes on behind it; the collapse closes the gap
        // later.
        if (!pStage->bundles[0].images[0]) {
            ri.Printf(PRINTLVL_WARNING, "Shader %s has a stage with no image\n", shader.name);
            pStage->active = qfalse;
            stage++;
            continue;
        }
        // The stages behind move down over this one, so the index stays put to examine the one
        // that has just arrived. Clearing the last slot keeps its stage from appearing twice.
        if (pStage->isDetail && !r_detailTextures->integer) {
            memmove(pStage, pStage + 1, sizeof(shaderStage_t) * (MAX_SHADER_STAGES - stage - 1));
            memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(shaderStage_t));
            continue;
        }
        textureBundle_t *b0 = &pStage->bundles[0];
        if (b0->isLightmap) {
            if (b0->tcGen == TCGEN_NONE) b0->tcGen = TCGEN_LIGHTMAP;
            hasLightmapStage = true;
        } else if (b0->tcGen == TCGEN_NONE) {
            b0->tcGen = TCGEN_TEXTURE;
        }
        // Fog adjustment is for shaders that blend from their first stage on. What fades depends
        // on the blend: an added pass loses colour, an alpha-blended one alpha, a premultiplied
        // one both.
        if ((pStage->stateBits & STATE_BLEND_BITS) && (stages[0].stateBits & STATE_BLEND_BITS)) {
            const uint32_t src = pStage->stateBits & STATE_SRCBLEND_BITS, dst = pStage->stateBits & STATE_DSTBLEND_BITS;
            if ((src == STATE_SRCBLEND_ONE && dst == STATE_DSTBLEND_ONE) ||
                (src == STATE_SRCBLEND_ZERO && dst == STATE_DSTBLEND_ONE_MINUS_SRC_COLOR))
                pStage->fogAdjust = FOGADJUST_RGB;
            else if (src == STATE_SRCBLEND_SRC_ALPHA && dst == STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA)
                pStage->fogAdjust = FOGADJUST_ALPHA;
            else if (src == STATE_SRCBLEND_ONE && dst == STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA)
                pStage->fogAdjust = FOGADJUST_RGBA;
            // The first blended stage decides, since the sort is no longer SS_BAD for those after
            // it.
            if (shader.sort == SS_BAD) shader.sort = (pStage->stateBits & STATE_DEPTHMASK) ? SS_SEE_THROUGH : SS_BLEND;
        }
        stage++;
    }
    if (shader.sort == SS_BAD) shader.sort = SS_OPAQUE;

    if (stage > 1 && r_vertexLight->integer && !r_uiFullScreen->integer) {
        // Runs before the GLSL collapse, while the stages are still separate. The member pointers
        // tell the shared routine where this library's stages keep their bundles and modifier
        // counts.
        R_CollapseToVertexLit(shaderBuild.stages, &shaderStage_t::bundles, &textureBundle_t::texModCount);
        hasLightmapStage = false;
    }

    shader.passCount = CollapseStagesToGLSL();
    if (shader.lightmapIndex >= 0 && !hasLightmapStage)
        ri.Printf(PRINTLVL_DEVELOPER, "WARNING: shader '%s' has lightmap but no lightmap stage!\n", shader.name);

    shader.stageIterator = shader.isSky ? RB_StageIteratorSky : RB_StageIteratorGeneric;
    // A fog volume passes ParseShader without stages and gets its sort here. The test has to
    // follow the collapse, which gives the final passCount.
    if (shader.passCount == 0 && !shader.isSky) shader.sort = SS_FOG;

    shader.vertexAttribs = R_ShaderVertexAttribs();
    return GeneratePermanentShader();
}

// ===========================================================================
// the registry
// ===========================================================================

// Clears the build area for a new shader of that name and lightmap index.
static void R_ClearShaderBuild(const char *name, int lightmapIndex) {
    memset(&shader, 0, sizeof(shader));
    memset(&shaderBuild, 0, sizeof(shaderBuild));
    Y_strncpyz(shader.name, name, sizeof(shader.name));
    shader.lightmapIndex = lightmapIndex;
    for (int i = 0; i < MAX_SHADER_STAGES; i++) {
        shaderStage_t *st = &shaderBuild.stages[i];
        // Points into the build area, so it must be set again after each memset. The other bundles
        // start with null and get a pointer when a bundle is copied over them.
        st->bundles[0].texMods = shaderBuild.texMods[i];
        if (r_pbr->integer) {
            // With r_pbr the gloss goes into component 0 and the others stay zero; otherwise the
            // first three hold the specular strength and component 3 the gloss.
            st->specularScale[0] = r_baseGloss->value;
        } else {
            st->specularScale[0] = st->specularScale[1] = st->specularScale[2] = r_baseSpecular->value;
            st->specularScale[3] = r_baseGloss->value;
        }
    }
}

// The stages of a shader made of an image, by the shader's lightmap index.
static void R_ImplicitStages(renderImage_t *image) {
    shaderStage_t *s0 = &shaderBuild.stages[0], *s1 = &shaderBuild.stages[1];
    s0->active = qtrue;
    switch (shader.lightmapIndex) {
    case LIGHTMAP_NONE:
        s0->bundles[0].images[0] = image;
        s0->rgbGen = CGEN_LIGHTING_DIFFUSE;
        s0->stateBits = STATE_DEPTHMASK;
        break;
    case LIGHTMAP_VERTEX:
        s0->bundles[0].images[0] = image;
        s0->rgbGen = CGEN_EXACT_VERTEX;
        s0->alphaGen = AGEN_SKIP;
        s0->stateBits = STATE_DEPTHMASK;
        break;
    case LIGHTMAP_2D:
        s0->bundles[0].images[0] = image;
        s0->rgbGen = CGEN_VERTEX;
        s0->alphaGen = AGEN_VERTEX;
        // 2D images are blended by alpha over what is there and neither test nor write depth.
        s0->stateBits = STATE_DEPTHTEST_OFF | STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA;
        break;
    default:  // LIGHTMAP_WHITE or a lightmap, then the image multiplied in
        // An index of zero or more picks the lightmap, so callers must have checked it against
        // tr.numLightmaps. isLightmap makes FinishShader assign lightmap coordinates, after which
        // CollapseStagesToGLSL can swap the two stages and merge them into one pass.
        if (shader.lightmapIndex == LIGHTMAP_WHITE || !tr.lightmapImages) {
            s0->bundles[0].images[0] = tr.whiteImage;
            s0->rgbGen = CGEN_IDENTITY_LIGHTING;
        } else {
            s0->bundles[0].images[0] = tr.lightmapImages[shader.lightmapIndex];
            s0->bundles[0].isLightmap = qtrue;
            s0->rgbGen = CGEN_IDENTITY;
        }
        s0->stateBits = STATE_DEPTHMASK;
        s1->active = qtrue;
        s1->bundles[0].images[0] = image;
        s1->rgbGen = CGEN_IDENTITY;
        s1->stateBits = STATE_SRCBLEND_DST_COLOR | STATE_DSTBLEND_ZERO;
        break;
    }
}

// The registered shader of a name (as hashed) and lightmap index, or of the
// name alone when that one is a default.
static renderShader_t *R_RegisteredShader(const char *name, int lightmapIndex) {
    // A default matches under another lightmap index as well, so a name that was not found is not
    // searched for again for each index.
    for (renderShader_t *sh = hashTable[HashName(name, SHADER_HASH_SIZE)]; sh; sh = sh->hashNext)
        if (!Y_stricmp(sh->name, name) && (sh->lightmapIndex == lightmapIndex || sh->isDefault)) return sh;
    return nullptr;
}

renderShader_t *R_FindOrCreateShader(const char *name, int lightmapIndex, qboolean mipRawImage) {
    // LIGHTMAP_2D is the lowest index accepted. Both bad cases fall back to vertex light; without
    // the upper bound R_ImplicitStages would read past lightmapImages.
    if (lightmapIndex < LIGHTMAP_2D) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: shader '%s' has invalid lightmap index of %d\n", name, lightmapIndex);
        lightmapIndex = LIGHTMAP_VERTEX;
    } else if (lightmapIndex >= tr.numLightmaps) {
        lightmapIndex = LIGHTMAP_VERTEX;
    }

    char strippedName[MAX_QPATH];
    // wall.tga and wall are one shader, since the script look-up and the registry get the name
    // without extension. The image look-up further down still gets the full name.
    COM_StripExtension(name, strippedName, sizeof(strippedName));
    if (renderShader_t *sh = R_RegisteredShader(strippedName, lightmapIndex)) return sh;

    R_ClearShaderBuild(strippedName, lightmapIndex);
    const char *shaderText = FindShaderInShaderText(strippedName);
    if (shaderText) {
        if (r_printShaders->integer) ri.Printf(PRINTLVL_NORMAL, "*SHADER* %s\n", name);
        if (!ParseShader(&shaderText)) shader.isDefault = qtrue;  // what was parsed stays
        return FinishShader();
    }

    // A raw image is clamped at its edges unless mipRawImage asks for mipmaps and picmip, in which
    // case the clamp is dropped.
    int flags = TEXFLAG_EDGE_CLAMP;
    if (mipRawImage) flags = TEXFLAG_MIPMAP | TEXFLAG_PICMIP | (r_genNormalMaps->integer ? TEXFLAG_GENERATE_NORMAL_MAP : 0);
    renderImage_t *image = R_FindImageFile(name, IMAGETYPE_COLOR, flags);
    if (!image) {
        ri.Printf(PRINTLVL_DEVELOPER, "Couldn't find image file for shader %s\n", name);
        // The failure is registered as a default too, so the next request finds it in the hash.
        shader.isDefault = qtrue;
        return FinishShader();
    }
    R_ImplicitStages(image);
    return FinishShader();
}

qhandle_t RE_RegisterShader3D(const char *name) { return R_RegisterShaderHandle(name, LIGHTMAP_NONE, qfalse); }

qhandle_t RE_RegisterShaderFromImage(const char *name, int lightmapIndex, renderImage_t *image) {
    // Too high an index means white light here, not vertex light as in R_FindOrCreateShader. A
    // record already registered under this name is returned without looking at the image.
    if (lightmapIndex >= tr.numLightmaps) lightmapIndex = LIGHTMAP_WHITE;
    if (renderShader_t *sh = R_RegisteredShader(name, lightmapIndex)) return sh->index;
    R_ClearShaderBuild(name, lightmapIndex);
    R_ImplicitStages(image);
    return FinishShader()->index;
}

void R_ShaderList_f(void) {
    ri.Printf(PRINTLVL_NORMAL, "-----------------------\n");
    // An argument, whatever its text, selects the sorted order. In the rows L marks a shader with
    // a lightmap and E one from a script.
    const bool sorted = ri.Cmd_Argc() > 1;
    for (int i = 0; i < tr.numShaders; i++) {
        const renderShader_t *sh = sorted ? tr.sortedShaders[i] : tr.shaders[i];
        const char *iterator = "    ";
        if (sh->stageIterator == RB_StageIteratorGeneric)
            iterator = "gen ";
        else if (sh->stageIterator == RB_StageIteratorSky)
            iterator = "sky ";
        ri.Printf(PRINTLVL_NORMAL, "%i %s%s%s: %s%s\n", sh->passCount, sh->lightmapIndex >= 0 ? "L " : "  ",
                  sh->fromScript ? "E " : "  ", iterator, sh->name, sh->isDefault ? " (DEFAULTED)" : "");
    }
    ri.Printf(PRINTLVL_NORMAL, "%i total shaders\n", tr.numShaders);
    ri.Printf(PRINTLVL_NORMAL, "------------------\n");
}

void ScanAndLoadShaderFiles(void) { R_LoadShaderScripts(".mtr"); }

// ===========================================================================
// start-up
// ===========================================================================

// A built-in shader of one image stage with depth writes.
static renderShader_t *R_OneStageShader(const char *name, renderImage_t *image) {
    R_ClearShaderBuild(name, LIGHTMAP_NONE);
    shaderBuild.stages[0].bundles[0].images[0] = image;
    shaderBuild.stages[0].active = qtrue;
    shaderBuild.stages[0].stateBits = STATE_DEPTHMASK;
    return FinishShader();
}

void R_InitShaders(void) {
    ri.Printf(PRINTLVL_NORMAL, "Initializing Shaders\n");
    // Has to come before the first record is made; chains kept from an earlier start would lead
    // look-ups to old records.
    memset(hashTable, 0, sizeof(hashTable));
    tr.numShaders = 0;

    // Comes first because GeneratePermanentShader falls back on it when the table is full.
    tr.defaultShader = R_OneStageShader("<default>", tr.defaultImage);
    // the same build area again: it keeps the default shader's stage
    Y_strncpyz(shader.name, "<stencil shadow>", sizeof(shader.name));
    shader.sort = SS_STENCIL_SHADOW;
    tr.shadowShader = FinishShader();

    // The scripts must be loaded before the names below are looked up, or their bodies would not
    // be found.
    ScanAndLoadShaderFiles();

    tr.projectionShadowShader = R_FindShader("projectionShadow", LIGHTMAP_NONE, qtrue);
    tr.flareShader = R_FindShader("flareShader", LIGHTMAP_NONE, qtrue);
    tr.sunShader = R_FindShader("sun", LIGHTMAP_NONE, qtrue);
    tr.sunFlareShader = R_FindShader("gfx/2d/sunflare", LIGHTMAP_NONE, qtrue);

    if (!tr.flareShader->isDefault) {
        // flares are fogged by the flare code itself
        for (int i = 0; i < tr.flareShader->passCount && tr.flareShader->stages[i]; i++) {
            // Changes the permanent stages, since the shader has already been copied out of the
            // build area.
            tr.flareShader->stages[i]->fogAdjust = FOGADJUST_NONE;
            tr.flareShader->stages[i]->stateBits |= STATE_DEPTHTEST_OFF;
        }
    }
    // Falls back on the flare's first image, or on the dynamic light image when the flare is a
    // default itself. The new record goes in front of the default one in its hash chain, so later
    // look-ups by name find it.
    if (tr.sunFlareShader->isDefault) {
        renderImage_t *image = tr.dlightImage;
        const renderShader_t *flare = tr.flareShader;
        if (!flare->isDefault && flare->passCount > 0 && flare->stages[0] && flare->stages[0]->bundles[0].images[0])
            image = flare->stages[0]->bundles[0].images[0];
        tr.sunFlareShader = R_OneStageShader("gfx/2d/sunflare", image);
    }
}
