// tr_shader_stage.cpp -- one braced stage of a shader script into a stage of
// the build area: its images, generators, texture-coordinate modifiers, the
// stage type and material values the GLSL collapse reads, and the blend,
// depth and alpha-test choices packed into its state bits.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "renderergl2/tr_local.h"
#include "renderergl1/shared/tr_shader_parse.h"

// ===========================================================================
// small keywords
// ===========================================================================

// The argument of a keyword that fails the stage without one.
static const char *R_StageArgument(const char **text, const char *keyword) {
    // Passing qfalse keeps the parser on the current line, so a keyword at the end of its line
    // yields an empty token rather than the next line's keyword. The empty token is still returned
    // after the warning, and callers have to test token[0] themselves.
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
    // The two shader-wide switches are read at the moment an image is requested, so a value they
    // take after that has no effect on that request.
    return (shader.noMipMaps ? 0 : TEXFLAG_MIPMAP) | (shader.noPicMip ? 0 : TEXFLAG_PICMIP);
}

// "map" or "clampmap" of an image file: a normal-map stage's type asks for
// normals (so "stage" comes first), any other stage for colour.
static renderImage_t *R_StageMapImage(const shaderStage_t *stage, const char *name, int extraFlags) {
    int flags = R_StageMipFlags() | extraFlags;
    // Colour is the default. Because stage->type is read here, when the image is requested, a
    // "stage normalMap" line placed after "map" would leave the file requested as a colour image.
    int kind = IMAGETYPE_COLOR;
    if (stage->type == STAGE_NORMALMAP || stage->type == STAGE_NORMALPARALLAXMAP) {
        kind = stage->type == STAGE_NORMALMAP ? IMAGETYPE_NORMAL : IMAGETYPE_NORMAL_HEIGHT;
        // Normal maps hold directions, not brightness, so they are requested without light
        // scaling. They also never take the branch below, which would ask for a normal map to be
        // generated from a normal map.
        flags |= TEXFLAG_NO_LIGHT_SCALE;
    } else if (r_genNormalMaps->integer) {
        flags |= TEXFLAG_GENERATE_NORMAL_MAP;
    }
    return R_StageImage(name, kind, flags);
}

// The world's image of the shader's lightmap index in a list, or white.
static renderImage_t *R_WorldMapImage(renderImage_t **images) {
    // A null list, a negative index, an index at or past tr.numLightmaps and an empty slot all
    // fall through to white. The same count bounds both the lightmap and the deluxe list, so each
    // list passed in must hold at least that many entries.
    if (images && shader.lightmapIndex >= 0 && shader.lightmapIndex < tr.numLightmaps && images[shader.lightmapIndex])
        return images[shader.lightmapIndex];
    return tr.whiteImage;
}

// Names beginning with '$' that match one of the three words pick a built-in image, and anything
// else is looked up as a file. A false return makes ParseStage fail the whole stage.
static qboolean ParseMap(const char **text, shaderStage_t *stage) {
    textureBundle_t *bundle = &stage->bundles[0];
    const char *token = R_StageArgument(text, "map");
    if (!token[0]) return qfalse;
    if (!Y_stricmp(token, "$whiteimage")) {
        bundle->images[0] = tr.whiteImage;
    } else if (!Y_stricmp(token, "$lightmap")) {
        // The flag is set even when the lookup falls back to the white image, so isLightmap
        // records what the script asked for and not what was found.
        bundle->isLightmap = qtrue;
        bundle->images[0] = R_WorldMapImage(tr.lightmapImages);
    } else if (!Y_stricmp(token, "$deluxemap")) {
        // Unlike "$lightmap", which falls back to white, this fails the stage outright when the
        // world has no deluxe maps.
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

// Reads a speed and then image names up to the end of the line, appending them to images[] at
// imageCount. One name that cannot be found fails the stage, but names beyond the limit are never
// looked up, so a bad one there does no harm. With ten names on a fresh bundle, eight are loaded
// and the warning reports ten.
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
    // The handle is stored whatever its value. It is isVideoMap that tells whether the handle
    // passed the range check below.
    bundle->videoHandle = handle;
    // The handle doubles as the index into tr.scratchImage, hence both bounds. A video that cannot
    // be started costs only a warning: the function still returns true and parsing of the stage
    // goes on.
    if (handle >= 0 && handle < NUM_SCRATCH_IMAGES) {
        bundle->isVideoMap = qtrue;
        bundle->images[0] = tr.scratchImage[handle];
    } else {
        ri.Printf(PRINTLVL_WARNING, "WARNING: could not load '%s' for 'videoMap' keyword in shader '%s'\n", token,
                  shader.name);
    }
    return qtrue;
}

// Sets the type and resets the scale vector that goes with it, so it must come before any
// normalScale, parallaxDepth, specularScale or similar line, whose values it would otherwise
// overwrite. A missing or unknown type gives a warning and leaves the stage as it was.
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
        // With parallax mapping switched off, a parallax type becomes a plain normal map, and
        // R_StageMapImage then asks for an image without height.
        stage->type = parallax && r_parallaxMapping->integer ? STAGE_NORMALPARALLAXMAP : STAGE_NORMALMAP;
        // The fourth component is the parallax depth, the same slot that "parallaxDepth" and the
        // third number of "normalScale" write.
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
    // The same keywords fill specularScale in two layouts. With r_pbr on, [0] is smoothness and
    // [1] is metalness; with it off, [0] to [2] are the reflectance colour and [3] is the gloss.
    const bool pbr = r_pbr->integer != 0;
    float *spec = stage->specularScale;
    float v;
    if (!Y_stricmp(keyword, "specularreflectance")) {
        // A keyword without its number still returns true: the word was recognised, and false
        // would send ParseStage on to its unknown-parameter branch, which fails the stage.
        if (!R_ParseShaderFloat(text, &v, "WARNING: missing parameter for specular reflectance in shader '%s'\n"))
            return true;
        // Metalness is forced to one end or the other: a reflectance of 0.04 gives 0, and 0.5 or
        // more gives 1.
        if (pbr)
            spec[1] = v < 0.5f ? 0.0f : 1.0f;
        else
            spec[0] = spec[1] = spec[2] = v;
    } else if (!Y_stricmp(keyword, "specularexponent")) {
        if (!R_ParseShaderFloat(text, &v, "WARNING: missing parameter for specular exponent in shader '%s'\n"))
            return true;
        // Turns the exponent into smoothness, with 0 giving 0. An exponent of 30 gives 2/32 =
        // 1/16, whose fourth root is 0.5, so the smoothness is 0.5.
        if (pbr) {
            spec[0] = 1.0f - powf(2.0f / (v + 2.0f), 0.25f);
        } else {
            // The clamp keeps the logarithm's result within 0 to 1: exponent 0 gives (1 - 1) / 12
            // = 0, and 8190 gives (13 - 1) / 12 = 1.
            v = v < 0 ? 0 : v > 8190 ? 8190 : v;
            spec[3] = (log2f(v + 2.0f) - 1.0f) / 12.0f;
        }
    } else if (!Y_stricmp(keyword, "gloss")) {
        if (!R_ParseShaderFloat(text, &v, "WARNING: missing parameter for gloss in shader '%s'\n")) return true;
        // In the smoothness layout a gloss of 1 becomes 1 - 1/8 = 0.875, and a gloss of 0 stays 0.
        // The other layout stores the number unchanged.
        if (pbr)
            spec[0] = 1.0f - exp2f(-3.0f * v);
        else
            spec[3] = v;
    } else if (!Y_stricmp(keyword, "roughness")) {
        if (!R_ParseShaderFloat(text, &v, "WARNING: missing parameter for roughness in shader '%s'\n")) return true;
        // Without r_pbr, roughness 0.5 gives log2(2) / 3, about 0.33, and 0.125 gives exactly 1.
        // Smaller values are held at 1, which also avoids dividing by zero for roughness 0.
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

// Accepts one to three numbers. "normalScale 2" sets both [0] and [1] to 2, while "normalScale 1
// 0.5 0.05" sets them to 1 and 0.5 and puts 0.05 in [3] as the parallax depth. Component [2] is
// never touched.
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

// The count of numbers decides their meaning: two are a reflectance and a gloss, three are a
// colour, and a fourth is stored in [3]. With three, [3] keeps its earlier value.
static void ParseSpecularScale(const char **text, shaderStage_t *stage) {
    static const char missing[] = "WARNING: missing parameter for specularScale in shader '%s'\n";
    float *spec = stage->specularScale;
    if (!R_ParseShaderFloat(text, &spec[0], missing)) return;
    if (!R_ParseShaderFloat(text, &spec[1], missing)) return;
    // Both numbers are copied first because the two-number form writes them back to other slots.
    // "specularScale 0.8 0.3" ends as [0] = 0.3, [1] = 1 with r_pbr, and as 0.8, 0.8, 0.8, 0.3
    // without it.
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

// The rgbGen words passed to R_ParseRgbGen. The row count is taken with sizeof at the call, so a
// new row needs no other change there.
static const rgbGenWord_t rgbGenWords[] = {
    {"identity", CGEN_IDENTITY, false},          {"identityLighting", CGEN_IDENTITY_LIGHTING, false},
    {"entity", CGEN_ENTITY, false},              {"oneMinusEntity", CGEN_ONE_MINUS_ENTITY, false},
    {"exactVertex", CGEN_EXACT_VERTEX, false},   {"exactVertexLit", CGEN_EXACT_VERTEX_LIT, false},
    {"lightingDiffuse", CGEN_LIGHTING_DIFFUSE, false}, {"oneMinusVertex", CGEN_ONE_MINUS_VERTEX, false},
    {"vertex", CGEN_VERTEX, true},               {"vertexLit", CGEN_VERTEX_LIT, true},
};

// ===========================================================================
// the stage
// ===========================================================================

qboolean ParseStage(shaderStage_t *stage, const char **text) {
    // The state choices are gathered in locals and packed into stateBits only after the closing
    // brace, because later keywords can change them and the final fix-ups compare them separately.
    // A false return leaves the stage active and partly filled, with stateBits unwritten, so the
    // caller must not use it as a finished stage.
    uint32_t depthMaskBits = STATE_DEPTHMASK, blendSrcBits = 0, blendDstBits = 0, atestBits = 0, depthFuncBits = 0;
    bool depthMaskExplicit = false;
    textureBundle_t *bundle = &stage->bundles[0];

    stage->active = qtrue;
    for (;;) {
        // Keywords may start on a new line, hence qtrue here, while their arguments are read with
        // qfalse. An empty token therefore means the text ended before the stage's '}'.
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
            // The '$' names belong to "map" alone; here the word goes straight to the file lookup.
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
                // An invalid name also clears a test set by an earlier alphaFunc line, whereas an
                // unknown depthfunc leaves the earlier choice standing.
                atestBits = 0;
            }
        } else if (!Y_stricmp(token, "depthfunc")) {
            token = R_StageArgument(text, "depthfunc");
            if (!token[0]) return qfalse;
            // Zero bits stand for the default comparison, and "disable" is handled exactly like
            // "lequal".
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
            // The three short words set both factors at once. Any other word is taken as the
            // source factor, and a destination factor must follow on the same line.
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
                blendSrcBits = R_BlendModeBits(token, true, r_ignoreDstAlpha->integer != 0);
                token = COM_ParseExt(text, qfalse);
                if (!token[0]) {
                    ri.Printf(PRINTLVL_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", shader.name);
                    continue;
                }
                blendDstBits = R_BlendModeBits(token, false, r_ignoreDstAlpha->integer != 0);
            }
            // The flag makes the order of keywords irrelevant: "depthwrite" before the blend keeps
            // the mask here, and "depthwrite" after it sets the mask again.
            if (!depthMaskExplicit) depthMaskBits = 0;  // blended stages write no depth unless asked
        } else if (!Y_stricmp(token, "stage")) {
            ParseStageType(text, stage);
        } else if (ParseMaterialValue(token, text, stage)) {
        } else if (!Y_stricmp(token, "normalscale")) {
            ParseNormalScale(text, stage);
        } else if (!Y_stricmp(token, "specularscale")) {
            ParseSpecularScale(text, stage);
        } else if (!Y_stricmp(token, "rgbGen")) {
            R_ParseRgbGen(text, stage, rgbGenWords, (int)(sizeof(rgbGenWords) / sizeof(rgbGenWords[0])));
        } else if (!Y_stricmp(token, "alphaGen")) {
            R_ParseAlphaGen(text, stage);
        } else if (!Y_stricmp(token, "texgen") || !Y_stricmp(token, "tcGen")) {
            R_ParseTcGen(text, bundle);
        } else if (!Y_stricmp(token, "tcMod")) {
            char buffer[1024];
            // The modifier's words are first joined into a local buffer, and R_ParseTexMod reads
            // that copy instead of the script. The array and its counter belong to the bundle, so
            // they carry over from one tcMod line to the next.
            R_JoinTcModLine(text, buffer, sizeof(buffer));
            R_ParseTexMod(buffer, bundle->texMods, &bundle->texModCount, &texMod_t::kind);
        } else if (!Y_stricmp(token, "depthwrite")) {
            depthMaskBits = STATE_DEPTHMASK;
            depthMaskExplicit = true;
        } else {
            ri.Printf(PRINTLVL_WARNING, "WARNING: unknown parameter '%s' in shader '%s'\n", token, shader.name);
            return qfalse;
        }
    }

    // Fills in a colour generator only if the script chose none. Opaque stages and those with
    // source factor ONE or SRC_ALPHA get identity lighting; the others, such as "blendfunc filter"
    // with its DST_COLOR source, get plain identity.
    if (stage->rgbGen == CGEN_NONE)
        stage->rgbGen = (blendSrcBits == 0 || blendSrcBits == STATE_SRCBLEND_ONE || blendSrcBits == STATE_SRCBLEND_SRC_ALPHA)
                            ? CGEN_IDENTITY_LIGHTING
                            : CGEN_IDENTITY;
    // ONE and ZERO together simply replace the destination, so the stage is treated as opaque. The
    // depth mask must be restored as well, since the blendfunc line had cleared it.
    if (blendSrcBits == STATE_SRCBLEND_ONE && blendDstBits == STATE_DSTBLEND_ZERO) {
        blendSrcBits = blendDstBits = 0;  // no blending at all
        depthMaskBits = STATE_DEPTHMASK;
    }
    // This has to follow the rgbGen default above, which may be what sets CGEN_IDENTITY. A
    // "filter" stage without rgbGen, for example, gets that value there and then has an identity
    // alphaGen turned into AGEN_SKIP here.
    if (stage->alphaGen == AGEN_IDENTITY && (stage->rgbGen == CGEN_IDENTITY || stage->rgbGen == CGEN_LIGHTING_DIFFUSE))
        stage->alphaGen = AGEN_SKIP;
    stage->stateBits = depthMaskBits | blendSrcBits | blendDstBits | atestBits | depthFuncBits;
    return qtrue;
}
