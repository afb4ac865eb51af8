// tr_shader_stage.cpp -- one braced stage of a shader script into a stage of
// the build area: its images, generators, texture-coordinate modifiers, the
// stage type and material values the GLSL collapse reads, and the blend,
// depth and alpha-test choices packed into its state bits.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// ===========================================================================
// small keywords
// ===========================================================================

static uint32_t NameToSrcBlendMode(const char *name) {
    const bool ignoreDstAlpha = r_ignoreDstAlpha->integer != 0;
    if (!Y_stricmp(name, "GL_ONE")) return STATE_SRCBLEND_ONE;
    if (!Y_stricmp(name, "GL_ZERO")) return STATE_SRCBLEND_ZERO;
    if (!Y_stricmp(name, "GL_DST_COLOR")) return STATE_SRCBLEND_DST_COLOR;
    if (!Y_stricmp(name, "GL_ONE_MINUS_DST_COLOR")) return STATE_SRCBLEND_ONE_MINUS_DST_COLOR;
    if (!Y_stricmp(name, "GL_SRC_ALPHA")) return STATE_SRCBLEND_SRC_ALPHA;
    if (!Y_stricmp(name, "GL_ONE_MINUS_SRC_ALPHA")) return STATE_SRCBLEND_ONE_MINUS_SRC_ALPHA;
    if (!Y_stricmp(name, "GL_DST_ALPHA")) return ignoreDstAlpha ? STATE_SRCBLEND_ONE : STATE_SRCBLEND_DST_ALPHA;
    if (!Y_stricmp(name, "GL_ONE_MINUS_DST_ALPHA"))
        return ignoreDstAlpha ? STATE_SRCBLEND_ZERO : STATE_SRCBLEND_ONE_MINUS_DST_ALPHA;
    if (!Y_stricmp(name, "GL_SRC_ALPHA_SATURATE")) return STATE_SRCBLEND_ALPHA_SATURATE;
    ri.Printf(PRINTLVL_WARNING, "WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name,
              shader.name);
    return STATE_SRCBLEND_ONE;
}

static uint32_t NameToDstBlendMode(const char *name) {
    const bool ignoreDstAlpha = r_ignoreDstAlpha->integer != 0;
    if (!Y_stricmp(name, "GL_ONE")) return STATE_DSTBLEND_ONE;
    if (!Y_stricmp(name, "GL_ZERO")) return STATE_DSTBLEND_ZERO;
    if (!Y_stricmp(name, "GL_SRC_ALPHA")) return STATE_DSTBLEND_SRC_ALPHA;
    if (!Y_stricmp(name, "GL_ONE_MINUS_SRC_ALPHA")) return STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    if (!Y_stricmp(name, "GL_DST_ALPHA")) return ignoreDstAlpha ? STATE_DSTBLEND_ONE : STATE_DSTBLEND_DST_ALPHA;
    if (!Y_stricmp(name, "GL_ONE_MINUS_DST_ALPHA"))
        return ignoreDstAlpha ? STATE_DSTBLEND_ZERO : STATE_DSTBLEND_ONE_MINUS_DST_ALPHA;
    if (!Y_stricmp(name, "GL_SRC_COLOR")) return STATE_DSTBLEND_SRC_COLOR;
    if (!Y_stricmp(name, "GL_ONE_MINUS_SRC_COLOR")) return STATE_DSTBLEND_ONE_MINUS_SRC_COLOR;
    ri.Printf(PRINTLVL_WARNING, "WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name,
              shader.name);
    return STATE_DSTBLEND_ONE;
}

// The argument of a keyword that fails the stage without one.
static const char *R_StageArgument(const char **text, const char *keyword) {
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0])
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing parameter for '%s' keyword in shader '%s'\n", keyword,
                  shader.name);
    return token;
}

// The image of a stage keyword's name, or null with the stage's warning.
static renderImage_t *R_StageImage(const char *name, int kind, int flags) {
    renderImage_t *image = R_FindImageFile(name, kind, flags);
    if (!image)
        ri.Printf(PRINTLVL_WARNING, "WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", name, shader.name);
    return image;
}

// The mip flags of "map", "clampmap" and "animMap".
static int R_StageMipFlags(void) {
    return (shader.noMipMaps ? 0 : TEXFLAG_MIPMAP) | (shader.noPicMip ? 0 : TEXFLAG_PICMIP);
}

// "map" or "clampmap" of an image file: a normal-map stage's type asks for
// normals (so "stage" comes first), any other stage for colour.
static renderImage_t *R_StageMapImage(const shaderStage_t *stage, const char *name, int extraFlags) {
    int flags = R_StageMipFlags() | extraFlags;
    int kind = IMAGETYPE_COLOR;
    if (stage->type == STAGE_NORMALMAP || stage->type == STAGE_NORMALPARALLAXMAP) {
        kind = stage->type == STAGE_NORMALMAP ? IMAGETYPE_NORMAL : IMAGETYPE_NORMAL_HEIGHT;
        flags |= TEXFLAG_NO_LIGHT_SCALE;
    } else if (r_genNormalMaps->integer) {
        flags |= TEXFLAG_GENERATE_NORMAL_MAP;
    }
    return R_StageImage(name, kind, flags);
}

// The world's image of the shader's lightmap index in a list, or white.
static renderImage_t *R_WorldMapImage(renderImage_t **images) {
    if (images && shader.lightmapIndex >= 0 && shader.lightmapIndex < tr.numLightmaps && images[shader.lightmapIndex])
        return images[shader.lightmapIndex];
    return tr.whiteImage;
}

static qboolean ParseMap(const char **text, shaderStage_t *stage) {
    textureBundle_t *bundle = &stage->bundles[0];
    const char *token = R_StageArgument(text, "map");
    if (!token[0]) return qfalse;
    if (!Y_stricmp(token, "$whiteimage")) {
        bundle->images[0] = tr.whiteImage;
    } else if (!Y_stricmp(token, "$lightmap")) {
        bundle->isLightmap = qtrue;
        bundle->images[0] = R_WorldMapImage(tr.lightmapImages);
    } else if (!Y_stricmp(token, "$deluxemap")) {
        if (!tr.worldDeluxeMapping) {
            ri.Printf(PRINTLVL_WARNING, "WARNING: shader '%s' wants a deluxe map in a map compiled without them\n",
                      shader.name);
            return qfalse;
        }
        bundle->isLightmap = qtrue;
        bundle->images[0] = R_WorldMapImage(tr.deluxeImages);
    } else if (!(bundle->images[0] = R_StageMapImage(stage, token, 0))) {
        return qfalse;
    }
    return qtrue;
}

static qboolean ParseAnimMap(const char **text, textureBundle_t *bundle) {
    const char *token = R_StageArgument(text, "animMap");
    if (!token[0]) return qfalse;
    bundle->animSpeed = (float)atof(token);
    // names past the eighth are counted for the warning only, so that the
    // frame choice at draw time stays inside images[]
    int totalImages = 0;
    for (;;) {
        token = COM_ParseExt(text, qfalse);
        if (!token[0]) break;
        totalImages++;
        if (bundle->imageCount < MAX_IMAGE_ANIMATIONS) {
            renderImage_t *image = R_StageImage(token, IMAGETYPE_COLOR, R_StageMipFlags());
            if (!image) return qfalse;
            bundle->images[bundle->imageCount++] = image;
        }
    }
    if (totalImages > MAX_IMAGE_ANIMATIONS)
        ri.Printf(PRINTLVL_WARNING, "WARNING: ignoring excess images for 'animMap' (found %d, max is %d) in shader '%s'\n",
                  totalImages, MAX_IMAGE_ANIMATIONS, shader.name);
    return qtrue;
}

static qboolean ParseVideoMap(const char **text, textureBundle_t *bundle) {
    const char *token = R_StageArgument(text, "videoMap");
    if (!token[0]) return qfalse;
    const int handle = ri.CIN_PlayCinematic(token, 0, 0, 256, 256, 26);  // loop, silent, drawn as a shader
    bundle->videoHandle = handle;
    if (handle >= 0 && handle < NUM_SCRATCH_IMAGES) {
        bundle->isVideoMap = qtrue;
        bundle->images[0] = tr.scratchImage[handle];
    } else {
        ri.Printf(PRINTLVL_WARNING, "WARNING: could not load '%s' for 'videoMap' keyword in shader '%s'\n", token,
                  shader.name);
    }
    return qtrue;
}

static void ParseStageType(const char **text, shaderStage_t *stage) {
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing parameters for stage in shader '%s'\n", shader.name);
        return;
    }
    const bool normal = !Y_stricmp(token, "normalMap") || !Y_stricmp(token, "bumpMap");
    const bool parallax = !Y_stricmp(token, "normalParallaxMap") || !Y_stricmp(token, "bumpParallaxMap");
    if (!Y_stricmp(token, "diffuseMap")) {
        stage->type = STAGE_DIFFUSEMAP;
    } else if (normal || parallax) {
        stage->type = parallax && r_parallaxMapping->integer ? STAGE_NORMALPARALLAXMAP : STAGE_NORMALMAP;
        Vector4Set(stage->normalScale, r_baseNormalX->value, r_baseNormalY->value, 1.0f, r_baseParallax->value);
    } else if (!Y_stricmp(token, "specularMap")) {
        stage->type = STAGE_SPECULARMAP;
        Vector4Set(stage->specularScale, 1.0f, 1.0f, 1.0f, 1.0f);
    } else {
        ri.Printf(PRINTLVL_WARNING, "WARNING: unknown stage parameter '%s' in shader '%s'\n", token, shader.name);
    }
}

// The material keywords with one number; false when the word is none of them.
static bool ParseMaterialValue(const char *keyword, const char **text, shaderStage_t *stage) {
    const bool pbr = r_pbr->integer != 0;
    float *spec = stage->specularScale;
    float v;
    if (!Y_stricmp(keyword, "specularreflectance")) {
        if (!R_ParseShaderFloat(text, &v, "WARNING: missing parameter for specular reflectance in shader '%s'\n"))
            return true;
        if (pbr)
            spec[1] = v < 0.5f ? 0.0f : 1.0f;
        else
            spec[0] = spec[1] = spec[2] = v;
    } else if (!Y_stricmp(keyword, "specularexponent")) {
        if (!R_ParseShaderFloat(text, &v, "WARNING: missing parameter for specular exponent in shader '%s'\n"))
            return true;
        if (pbr) {
            spec[0] = 1.0f - powf(2.0f / (v + 2.0f), 0.25f);
        } else {
            v = v < 0 ? 0 : v > 8190 ? 8190 : v;
            spec[3] = (log2f(v + 2.0f) - 1.0f) / 12.0f;
        }
    } else if (!Y_stricmp(keyword, "gloss")) {
        if (!R_ParseShaderFloat(text, &v, "WARNING: missing parameter for gloss in shader '%s'\n")) return true;
        if (pbr)
            spec[0] = 1.0f - exp2f(-3.0f * v);
        else
            spec[3] = v;
    } else if (!Y_stricmp(keyword, "roughness")) {
        if (!R_ParseShaderFloat(text, &v, "WARNING: missing parameter for roughness in shader '%s'\n")) return true;
        if (pbr)
            spec[0] = 1.0f - v;
        else
            spec[3] = v >= 0.125f ? log2f(1.0f / v) / 3.0f : 1.0f;
    } else if (!Y_stricmp(keyword, "parallaxdepth")) {
        if (!R_ParseShaderFloat(text, &v, "WARNING: missing parameter for parallaxDepth in shader '%s'\n")) return true;
        stage->normalScale[3] = v;
    } else {
        return false;
    }
    return true;
}

static void ParseNormalScale(const char **text, shaderStage_t *stage) {
    if (!R_ParseShaderFloat(text, &stage->normalScale[0], "WARNING: missing parameter for normalScale in shader '%s'\n"))
        return;
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        stage->normalScale[1] = stage->normalScale[0];
        return;
    }
    stage->normalScale[1] = (float)atof(token);
    token = COM_ParseExt(text, qfalse);
    if (token[0]) stage->normalScale[3] = (float)atof(token);
}

static void ParseSpecularScale(const char **text, shaderStage_t *stage) {
    static const char missing[] = "WARNING: missing parameter for specularScale in shader '%s'\n";
    float *spec = stage->specularScale;
    if (!R_ParseShaderFloat(text, &spec[0], missing)) return;
    if (!R_ParseShaderFloat(text, &spec[1], missing)) return;
    const float a = spec[0], b = spec[1];
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        if (r_pbr->integer) {
            // metalness and smoothness
            spec[1] = a < 0.5f ? 0.0f : 1.0f;
            spec[0] = b;
        } else {
            // a grey reflectance and the gloss
            spec[3] = b;
            spec[1] = spec[2] = a;
        }
        return;
    }
    spec[2] = (float)atof(token);
    token = COM_ParseExt(text, qfalse);
    if (token[0]) spec[3] = (float)atof(token);
}

static void ParseRgbGen(const char **text, shaderStage_t *stage) {
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing parameters for rgbGen in shader '%s'\n", shader.name);
        return;
    }
    static const struct {
        const char *word;
        int gen;
    } plain[] = {{"identity", CGEN_IDENTITY},
                 {"identityLighting", CGEN_IDENTITY_LIGHTING},
                 {"entity", CGEN_ENTITY},
                 {"oneMinusEntity", CGEN_ONE_MINUS_ENTITY},
                 {"exactVertex", CGEN_EXACT_VERTEX},
                 {"exactVertexLit", CGEN_EXACT_VERTEX_LIT},
                 {"lightingDiffuse", CGEN_LIGHTING_DIFFUSE},
                 {"oneMinusVertex", CGEN_ONE_MINUS_VERTEX},
                 {"vertex", CGEN_VERTEX},
                 {"vertexLit", CGEN_VERTEX_LIT}};
    if (!Y_stricmp(token, "wave")) {
        ParseWaveForm(text, &stage->rgbWave);
        stage->rgbGen = CGEN_WAVE;
        return;
    }
    if (!Y_stricmp(token, "const")) {
        vec3_t color = {0, 0, 0};
        ParseVector(text, 3, color);
        for (int i = 0; i < 3; i++) stage->constantColor[i] = R_ColorByte(color[i]);
        stage->rgbGen = CGEN_CONST;
        return;
    }
    for (const auto &p : plain)
        if (!Y_stricmp(token, p.word)) {
            stage->rgbGen = p.gen;
            if ((p.gen == CGEN_VERTEX || p.gen == CGEN_VERTEX_LIT) && stage->alphaGen == AGEN_IDENTITY)
                stage->alphaGen = AGEN_VERTEX;
            return;
        }
    ri.Printf(PRINTLVL_WARNING, "WARNING: unknown rgbGen parameter '%s' in shader '%s'\n", token, shader.name);
}

static void ParseAlphaGen(const char **text, shaderStage_t *stage) {
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing parameters for alphaGen in shader '%s'\n", shader.name);
        return;
    }
    static const struct {
        const char *word;
        int gen;
    } plain[] = {{"identity", AGEN_IDENTITY},
                 {"entity", AGEN_ENTITY},
                 {"oneMinusEntity", AGEN_ONE_MINUS_ENTITY},
                 {"vertex", AGEN_VERTEX},
                 {"lightingSpecular", AGEN_LIGHTING_SPECULAR},
                 {"oneMinusVertex", AGEN_ONE_MINUS_VERTEX}};
    if (!Y_stricmp(token, "wave")) {
        ParseWaveForm(text, &stage->alphaWave);
        stage->alphaGen = AGEN_WAVE;
    } else if (!Y_stricmp(token, "const")) {
        token = COM_ParseExt(text, qfalse);
        stage->constantColor[3] = R_ColorByte((float)atof(token));
        stage->alphaGen = AGEN_CONST;
    } else if (!Y_stricmp(token, "portal")) {
        stage->alphaGen = AGEN_PORTAL;
        token = COM_ParseExt(text, qfalse);
        if (!token[0]) {
            shader.portalRange = 256;
            ri.Printf(PRINTLVL_WARNING,
                      "WARNING: missing range parameter for alphaGen portal in shader '%s', defaulting to 256\n",
                      shader.name);
        } else {
            shader.portalRange = (float)atof(token);
        }
    } else {
        for (const auto &p : plain)
            if (!Y_stricmp(token, p.word)) {
                stage->alphaGen = p.gen;
                return;
            }
        ri.Printf(PRINTLVL_WARNING, "WARNING: unknown alphaGen parameter '%s' in shader '%s'\n", token, shader.name);
    }
}

static void ParseTcGen(const char **text, textureBundle_t *bundle) {
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing texgen parm in shader '%s'\n", shader.name);
    } else if (!Y_stricmp(token, "environment")) {
        bundle->tcGen = TCGEN_ENVIRONMENT_MAPPED;
    } else if (!Y_stricmp(token, "lightmap")) {
        bundle->tcGen = TCGEN_LIGHTMAP;
    } else if (!Y_stricmp(token, "texture") || !Y_stricmp(token, "base")) {
        bundle->tcGen = TCGEN_TEXTURE;
    } else if (!Y_stricmp(token, "vector")) {
        ParseVector(text, 3, bundle->tcGenVectors[0]);
        ParseVector(text, 3, bundle->tcGenVectors[1]);
        bundle->tcGen = TCGEN_VECTOR;
    } else {
        ri.Printf(PRINTLVL_WARNING, "WARNING: unknown texgen parm in shader '%s'\n", shader.name);
    }
}

// One "tcMod" line (already gathered into buffer) into bundle 0's next
// modifier; a warning leaves it counted as TCMOD_NONE.
static void ParseTexMod(const char *buffer, textureBundle_t *bundle) {
    if (bundle->texModCount == TR_MAX_TEXMODS)
        ri.Error(ERRLVL_DROP, "ERROR: too many tcMod stages in shader '%s'", shader.name);
    texMod_t *tmi = &bundle->texMods[bundle->texModCount];
    bundle->texModCount++;

    const char **text = &buffer;
    const char *token = COM_ParseExt(text, qfalse);
    if (!Y_stricmp(token, "turb")) {
        if (!R_ParseShaderFloat(text, &tmi->wave.base, "WARNING: missing tcMod turb parms in shader '%s'\n")) return;
        static const char missing[] = "WARNING: missing tcMod turb in shader '%s'\n";
        if (!R_ParseShaderFloat(text, &tmi->wave.amplitude, missing) || !R_ParseShaderFloat(text, &tmi->wave.phase, missing) ||
            !R_ParseShaderFloat(text, &tmi->wave.frequency, missing))
            return;
        tmi->kind = TCMOD_TURB;
    } else if (!Y_stricmp(token, "scale")) {
        static const char missing[] = "WARNING: missing scale parms in shader '%s'\n";
        if (!R_ParseShaderFloat(text, &tmi->scale[0], missing) || !R_ParseShaderFloat(text, &tmi->scale[1], missing)) return;
        tmi->kind = TCMOD_SCALE;
    } else if (!Y_stricmp(token, "scroll")) {
        static const char missing[] = "WARNING: missing scale scroll parms in shader '%s'\n";
        if (!R_ParseShaderFloat(text, &tmi->scroll[0], missing) || !R_ParseShaderFloat(text, &tmi->scroll[1], missing))
            return;
        tmi->kind = TCMOD_SCROLL;
    } else if (!Y_stricmp(token, "stretch")) {
        static const char missing[] = "WARNING: missing stretch parms in shader '%s'\n";
        token = COM_ParseExt(text, qfalse);
        if (!token[0]) {
            ri.Printf(PRINTLVL_WARNING, missing, shader.name);
            return;
        }
        tmi->wave.func = NameToGenFunc(token);
        if (!R_ParseShaderFloat(text, &tmi->wave.base, missing) || !R_ParseShaderFloat(text, &tmi->wave.amplitude, missing) ||
            !R_ParseShaderFloat(text, &tmi->wave.phase, missing) || !R_ParseShaderFloat(text, &tmi->wave.frequency, missing))
            return;
        tmi->kind = TCMOD_STRETCH;
    } else if (!Y_stricmp(token, "transform")) {
        static const char missing[] = "WARNING: missing transform parms in shader '%s'\n";
        float *fields[6] = {&tmi->matrix[0][0], &tmi->matrix[0][1], &tmi->matrix[1][0],
                            &tmi->matrix[1][1], &tmi->translate[0], &tmi->translate[1]};
        for (float *f : fields)
            if (!R_ParseShaderFloat(text, f, missing)) return;
        tmi->kind = TCMOD_TRANSFORM;
    } else if (!Y_stricmp(token, "rotate")) {
        if (!R_ParseShaderFloat(text, &tmi->rotateSpeed, "WARNING: missing tcMod rotate parms in shader '%s'\n")) return;
        tmi->kind = TCMOD_ROTATE;
    } else if (!Y_stricmp(token, "entityTranslate")) {
        tmi->kind = TCMOD_ENTITY_TRANSLATE;
    } else {
        ri.Printf(PRINTLVL_WARNING, "WARNING: unknown tcMod '%s' in shader '%s'\n", token, shader.name);
    }
}

// ===========================================================================
// the stage
// ===========================================================================

qboolean ParseStage(shaderStage_t *stage, const char **text) {
    uint32_t depthMaskBits = STATE_DEPTHMASK, blendSrcBits = 0, blendDstBits = 0, atestBits = 0, depthFuncBits = 0;
    bool depthMaskExplicit = false;
    textureBundle_t *bundle = &stage->bundles[0];

    stage->active = qtrue;
    for (;;) {
        const char *token = COM_ParseExt(text, qtrue);
        if (!token[0]) {
            ri.Printf(PRINTLVL_WARNING, "WARNING: no matching '}' found\n");
            return qfalse;
        }
        if (token[0] == '}') break;

        if (!Y_stricmp(token, "map")) {
            if (!ParseMap(text, stage)) return qfalse;
        } else if (!Y_stricmp(token, "clampmap")) {
            token = R_StageArgument(text, "clampmap");
            if (!token[0]) return qfalse;
            if (!(bundle->images[0] = R_StageMapImage(stage, token, TEXFLAG_EDGE_CLAMP))) return qfalse;
        } else if (!Y_stricmp(token, "animMap")) {
            if (!ParseAnimMap(text, bundle)) return qfalse;
        } else if (!Y_stricmp(token, "videoMap")) {
            if (!ParseVideoMap(text, bundle)) return qfalse;
        } else if (!Y_stricmp(token, "alphaFunc")) {
            token = R_StageArgument(text, "alphaFunc");
            if (!token[0]) return qfalse;
            if (!Y_stricmp(token, "GT0")) {
                atestBits = STATE_ALPHATEST_GT0;
            } else if (!Y_stricmp(token, "LT128")) {
                atestBits = STATE_ALPHATEST_LT128;
            } else if (!Y_stricmp(token, "GE128")) {
                atestBits = STATE_ALPHATEST_GE128;
            } else {
                ri.Printf(PRINTLVL_WARNING, "WARNING: invalid alphaFunc name '%s' in shader '%s'\n", token, shader.name);
                atestBits = 0;
            }
        } else if (!Y_stricmp(token, "depthfunc")) {
            token = R_StageArgument(text, "depthfunc");
            if (!token[0]) return qfalse;
            if (!Y_stricmp(token, "lequal") || !Y_stricmp(token, "disable"))
                depthFuncBits = 0;
            else if (!Y_stricmp(token, "equal"))
                depthFuncBits = STATE_DEPTHFUNC_EQUAL;
            else
                ri.Printf(PRINTLVL_WARNING, "WARNING: unknown depthfunc '%s' in shader '%s'\n", token, shader.name);
        } else if (!Y_stricmp(token, "detail")) {
            stage->isDetail = qtrue;
        } else if (!Y_stricmp(token, "blendfunc")) {
            token = COM_ParseExt(text, qfalse);
            if (!token[0]) {
                ri.Printf(PRINTLVL_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", shader.name);
                continue;
            }
            if (!Y_stricmp(token, "add")) {
                blendSrcBits = STATE_SRCBLEND_ONE;
                blendDstBits = STATE_DSTBLEND_ONE;
            } else if (!Y_stricmp(token, "filter")) {
                blendSrcBits = STATE_SRCBLEND_DST_COLOR;
                blendDstBits = STATE_DSTBLEND_ZERO;
            } else if (!Y_stricmp(token, "blend")) {
                blendSrcBits = STATE_SRCBLEND_SRC_ALPHA;
                blendDstBits = STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA;
            } else {
                blendSrcBits = NameToSrcBlendMode(token);
                token = COM_ParseExt(text, qfalse);
                if (!token[0]) {
                    ri.Printf(PRINTLVL_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", shader.name);
                    continue;
                }
                blendDstBits = NameToDstBlendMode(token);
            }
            if (!depthMaskExplicit) depthMaskBits = 0;  // blended stages write no depth unless asked
        } else if (!Y_stricmp(token, "stage")) {
            ParseStageType(text, stage);
        } else if (ParseMaterialValue(token, text, stage)) {
        } else if (!Y_stricmp(token, "normalscale")) {
            ParseNormalScale(text, stage);
        } else if (!Y_stricmp(token, "specularscale")) {
            ParseSpecularScale(text, stage);
        } else if (!Y_stricmp(token, "rgbGen")) {
            ParseRgbGen(text, stage);
        } else if (!Y_stricmp(token, "alphaGen")) {
            ParseAlphaGen(text, stage);
        } else if (!Y_stricmp(token, "texgen") || !Y_stricmp(token, "tcGen")) {
            ParseTcGen(text, bundle);
        } else if (!Y_stricmp(token, "tcMod")) {
            char buffer[1024] = "";
            for (;;) {
                token = COM_ParseExt(text, qfalse);
                if (!token[0]) break;
                Y_strcat(buffer, sizeof(buffer), token);
                Y_strcat(buffer, sizeof(buffer), " ");
            }
            ParseTexMod(buffer, bundle);
        } else if (!Y_stricmp(token, "depthwrite")) {
            depthMaskBits = STATE_DEPTHMASK;
            depthMaskExplicit = true;
        } else {
            ri.Printf(PRINTLVL_WARNING, "WARNING: unknown parameter '%s' in shader '%s'\n", token, shader.name);
            return qfalse;
        }
    }

    if (stage->rgbGen == CGEN_NONE)
        stage->rgbGen = (blendSrcBits == 0 || blendSrcBits == STATE_SRCBLEND_ONE || blendSrcBits == STATE_SRCBLEND_SRC_ALPHA)
                            ? CGEN_IDENTITY_LIGHTING
                            : CGEN_IDENTITY;
    if (blendSrcBits == STATE_SRCBLEND_ONE && blendDstBits == STATE_DSTBLEND_ZERO) {
        blendSrcBits = blendDstBits = 0;  // no blending at all
        depthMaskBits = STATE_DEPTHMASK;
    }
    if (stage->alphaGen == AGEN_IDENTITY && (stage->rgbGen == CGEN_IDENTITY || stage->rgbGen == CGEN_LIGHTING_DIFFUSE))
        stage->alphaGen = AGEN_SKIP;
    stage->stateBits = depthMaskBits | blendSrcBits | blendDstBits | atestBits | depthFuncBits;
    return qtrue;
}
