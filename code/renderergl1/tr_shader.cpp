// tr_shader.cpp -- shaders: the parse of a body and its stages into the
// working copy, finishing (defaults that depend on the whole shader, the
// two-texture merge, the vertex-lit reduction, the stage iterator) and the
// registry (permanent records, the name hash, "shaderlist", the start-up).
// The script store, the parsers both libraries share and the sorted list's
// insertion are the shared tr_shader_text.cpp and tr_shader_parse.h;
// lookups by name and handle are the shared tr_shader_lookup.cpp.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "renderergl1/tr_local.h"
#include "renderergl1/shared/tr_shader_parse.h"

#define FILE_HASH_SIZE 1024
#define CONTENTS_FOG 0x40

// the working copy that a parse fills and FinishShader makes permanent
renderShader_t shader;
// Scratch space for one shader at a time. Until GeneratePermanentShader copies them, the tcMods
// pointers of stages[i] lead into texMods, and R_ClearWorkingShader wipes both for the next
// shader.
static shaderStage_t stages[MAX_SHADER_STAGES];
static tcMod_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];

// Chains run through renderShader_t::next with the newest record first.
static renderShader_t *hashTable[FILE_HASH_SIZE];  // registry chains

// ===========================================================================
// small parsers
// ===========================================================================

// ===========================================================================
// stages
// ===========================================================================

// The image flags of "map", "animMap" and "clampmap" (plus edge clamp).
static int R_StageImageFlags(void) {
    // The flags are read at the moment a stage loads its image, so noMipMaps and noPicMip count
    // only for stages that come after the line that sets them.
    return (shader.noMipMaps ? 0 : TEXFLAG_MIPMAP) | (shader.noPicMip ? 0 : TEXFLAG_PICMIP);
}

// The image of a stage keyword's name, or null with the stage's warning.
static renderImage_t *R_StageImage(const char *name, int flags) {
    renderImage_t *image = R_FindImageFile(name, 0, flags);
    if (!image)
        ri.Printf(PRINTLVL_WARNING, "WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", name, shader.name);
    return image;
}

// The argument of a keyword that fails the stage without one.
static const char *R_StageArgument(const char **text, const char *keyword) {
    // The token has to stand on the keyword's own line. An empty one is returned after the
    // warning, and the caller must test for it and fail the stage.
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0])
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing parameter for '%s' keyword in shader '%s'\n", keyword,
                  shader.name);
    return token;
}

static const rgbGenWord_t rgbGenWords[] = {
    {"identity", CGEN_IDENTITY, false},          {"identityLighting", CGEN_IDENTITY_LIGHTING, false},
    {"entity", CGEN_ENTITY, false},              {"oneMinusEntity", CGEN_ONE_MINUS_ENTITY, false},
    {"vertex", CGEN_VERTEX, true},               {"exactVertex", CGEN_EXACT_VERTEX, false},
    {"lightingDiffuse", CGEN_LIGHTING_DIFFUSE, false}, {"oneMinusVertex", CGEN_ONE_MINUS_VERTEX, false},
};

// One braced stage (the cursor just behind its "{"); false fails the shader.
static qboolean ParseStage(shaderStage_t *stage, const char **text) {
    // The state is gathered in separate parts and joined at the closing brace, because later
    // keywords may change a part and the defaults depend on the finished blend mode.
    unsigned depthMaskBits = GLS_DEPTHMASK_TRUE, blendSrcBits = 0, blendDstBits = 0, atestBits = 0,
             depthFuncBits = 0;
    bool depthMaskExplicit = false;
    textureBundle_t *bundle = &stage->bundle[0];

    stage->active = qtrue;
    for (;;) {
        const char *token = COM_ParseExt(text, qtrue);
        // Line breaks are allowed here, so an empty token means that the text has ended inside the
        // stage.
        if (!token[0]) {
            ri.Printf(PRINTLVL_WARNING, "WARNING: no matching '}' found\n");
            return qfalse;
        }
        if (token[0] == '}') break;

        if (!Y_stricmp(token, "map")) {
            token = R_StageArgument(text, "map");
            if (!token[0]) return qfalse;
            if (!Y_stricmp(token, "$whiteimage")) {
                bundle->image[0] = tr.whiteImage;
            } else if (!Y_stricmp(token, "$lightmap")) {
                // Set even when the white image stands in below, so FinishShader still counts this
                // as the lightmap stage and gives it lightmap coordinates.
                bundle->isLightmap = qtrue;
                if (shader.lightmapIndex < 0 || !tr.lightmaps || shader.lightmapIndex >= tr.numLightmaps)
                    bundle->image[0] = tr.whiteImage;
                else
                    bundle->image[0] = tr.lightmaps[shader.lightmapIndex];
            } else if (!(bundle->image[0] = R_StageImage(token, R_StageImageFlags()))) {
                return qfalse;
            }
        } else if (!Y_stricmp(token, "clampmap")) {
            token = R_StageArgument(text, "clampmap");
            if (!token[0]) return qfalse;
            if (!(bundle->image[0] = R_StageImage(token, R_StageImageFlags() | TEXFLAG_EDGE_CLAMP))) return qfalse;
        } else if (!Y_stricmp(token, "animMap")) {
            token = R_StageArgument(text, "animMap");
            if (!token[0]) return qfalse;
            // The speed comes first; the rest of the line is image names.
            bundle->imageAnimationSpeed = (float)atof(token);
            int totalImages = 0;
            for (;;) {
                token = COM_ParseExt(text, qfalse);
                if (!token[0]) break;
                totalImages++;
                // Names beyond the limit are counted for the warning but not loaded. The counter
                // is not reset here, so a second animMap in the same stage appends to the first.
                if (bundle->numImageAnimations < MAX_IMAGE_ANIMATIONS) {
                    renderImage_t *image = R_StageImage(token, R_StageImageFlags());
                    if (!image) return qfalse;
                    bundle->image[bundle->numImageAnimations++] = image;
                }
            }
            if (totalImages > MAX_IMAGE_ANIMATIONS)
                ri.Printf(PRINTLVL_WARNING,
                          "WARNING: ignoring excess images for 'animMap' (found %d, max is %d) in shader '%s'\n",
                          totalImages, MAX_IMAGE_ANIMATIONS, shader.name);
        } else if (!Y_stricmp(token, "videoMap")) {
            token = R_StageArgument(text, "videoMap");
            if (!token[0]) return qfalse;
            const int handle = ri.CIN_PlayCinematic(token, 0, 0, 256, 256, 26);  // loop, silent, shader
            bundle->videoMapHandle = handle;
            // The handle doubles as an index into the scratch images, hence the range check. A
            // failed video does not fail the stage; if no other keyword gives it an image,
            // FinishShader turns it off.
            if (handle >= 0 && handle < NUM_SCRATCH_IMAGES) {
                bundle->isVideoMap = qtrue;
                bundle->image[0] = tr.scratchImage[handle];
            } else {
                ri.Printf(PRINTLVL_WARNING, "WARNING: could not load '%s' for 'videoMap' keyword in shader '%s'\n",
                          token, shader.name);
            }
        } else if (!Y_stricmp(token, "alphaFunc")) {
            token = R_StageArgument(text, "alphaFunc");
            if (!token[0]) return qfalse;
            if (!Y_stricmp(token, "GT0"))
                atestBits = GLS_ATEST_GT_0;
            else if (!Y_stricmp(token, "LT128"))
                atestBits = GLS_ATEST_LT_80;
            else if (!Y_stricmp(token, "GE128"))
                atestBits = GLS_ATEST_GE_80;
            else {
                ri.Printf(PRINTLVL_WARNING, "WARNING: invalid alphaFunc name '%s' in shader '%s'\n", token,
                          shader.name);
                atestBits = 0;
            }
        } else if (!Y_stricmp(token, "depthfunc")) {
            token = R_StageArgument(text, "depthfunc");
            if (!token[0]) return qfalse;
            // Both words leave the depth function bits at 0; "disable" does not turn the depth
            // test off.
            if (!Y_stricmp(token, "lequal") || !Y_stricmp(token, "disable"))
                depthFuncBits = 0;
            else if (!Y_stricmp(token, "equal"))
                depthFuncBits = GLS_DEPTHFUNC_EQUAL;
            else
                ri.Printf(PRINTLVL_WARNING, "WARNING: unknown depthfunc '%s' in shader '%s'\n", token, shader.name);
        } else if (!Y_stricmp(token, "detail")) {
            // Just a mark: FinishShader drops the stage when r_detailtextures is off.
            stage->isDetail = qtrue;
        } else if (!Y_stricmp(token, "blendfunc")) {
            token = COM_ParseExt(text, qfalse);
            // Unlike a missing image name, a missing blend mode costs a warning and leaves the
            // stage as it was.
            if (!token[0]) {
                ri.Printf(PRINTLVL_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", shader.name);
                continue;
            }
            if (!Y_stricmp(token, "add")) {
                blendSrcBits = GLS_SRCBLEND_ONE;
                blendDstBits = GLS_DSTBLEND_ONE;
            } else if (!Y_stricmp(token, "filter")) {
                blendSrcBits = GLS_SRCBLEND_DST_COLOR;
                blendDstBits = GLS_DSTBLEND_ZERO;
            } else if (!Y_stricmp(token, "blend")) {
                blendSrcBits = GLS_SRCBLEND_SRC_ALPHA;
                blendDstBits = GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
            } else {
                // Any other word is taken as the source factor of an explicit pair, and the
                // destination factor must follow on the same line.
                blendSrcBits = R_BlendModeBits(token, true, false);
                token = COM_ParseExt(text, qfalse);
                if (!token[0]) {
                    ri.Printf(PRINTLVL_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", shader.name);
                    continue;
                }
                blendDstBits = R_BlendModeBits(token, false, false);
            }
            if (!depthMaskExplicit) depthMaskBits = 0;  // blended stages write no depth by default
        } else if (!Y_stricmp(token, "rgbGen")) {
            R_ParseRgbGen(text, stage, rgbGenWords, (int)(sizeof(rgbGenWords) / sizeof(rgbGenWords[0])));
        } else if (!Y_stricmp(token, "alphaGen")) {
            R_ParseAlphaGen(text, stage);
        } else if (!Y_stricmp(token, "texgen") || !Y_stricmp(token, "tcGen")) {
            R_ParseTcGen(text, &stage->bundle[0]);
        } else if (!Y_stricmp(token, "tcMod")) {
            // The parser gets the keyword's arguments as one joined string. The parsed entries go
            // to this stage's row of texMods, which R_ClearWorkingShader has to have hooked up
            // beforehand.
            char buffer[1024];
            R_JoinTcModLine(text, buffer, sizeof(buffer));
            R_ParseTexMod(buffer, bundle->tcMods, &bundle->numTcMods, &tcMod_t::type);
        } else if (!Y_stricmp(token, "depthwrite")) {
            // Wins in either order: after a blendfunc it switches depth writes back on, before one
            // the flag stops the blendfunc from switching them off.
            depthMaskBits = GLS_DEPTHMASK_TRUE;
            depthMaskExplicit = true;
        } else {
            ri.Printf(PRINTLVL_WARNING, "WARNING: unknown parameter '%s' in shader '%s'\n", token, shader.name);
            // An unknown word fails the whole shader, not just this stage; the caller then marks
            // it as a default.
            return qfalse;
        }
    }

    // No usable rgbGen was given. Stages that put down their own light get the lighting-scaled
    // colour. One whose source factor is DST_COLOR multiplies what is already drawn, and gets
    // plain identity so that the scale is not applied a second time.
    if (stage->rgbGen == CGEN_BAD)
        stage->rgbGen = (blendSrcBits == 0 || blendSrcBits == GLS_SRCBLEND_ONE || blendSrcBits == GLS_SRCBLEND_SRC_ALPHA)
                            ? CGEN_IDENTITY_LIGHTING
                            : CGEN_IDENTITY;
    // Source times one plus target times zero is the source itself, so the stage is treated as
    // opaque. It must then write depth as well, which the blendfunc keyword had switched off.
    if (blendSrcBits == GLS_SRCBLEND_ONE && blendDstBits == GLS_DSTBLEND_ZERO) {
        blendSrcBits = blendDstBits = 0;  // no blending at all
        depthMaskBits = GLS_DEPTHMASK_TRUE;
    }
    // These two colour generators fill in alpha along with the colour, so a separate alpha pass
    // would be wasted work.
    if (stage->alphaGen == AGEN_IDENTITY && (stage->rgbGen == CGEN_IDENTITY || stage->rgbGen == CGEN_LIGHTING_DIFFUSE))
        stage->alphaGen = AGEN_SKIP;
    stage->stateBits = depthFuncBits | depthMaskBits | atestBits | blendSrcBits | blendDstBits;
    return qtrue;
}

// ===========================================================================
// shader bodies
// ===========================================================================

static void ParseCull(const char **text) {
    // A missing or unknown word costs a warning; cullType keeps its value and the shader goes on.
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing cull parms in shader '%s'\n", shader.name);
    } else if (!Y_stricmp(token, "none") || !Y_stricmp(token, "twosided") || !Y_stricmp(token, "disable")) {
        shader.cullType = FACECULL_TWO_SIDED;
    } else if (!Y_stricmp(token, "back") || !Y_stricmp(token, "backside") || !Y_stricmp(token, "backsided")) {
        shader.cullType = FACECULL_BACK;
    } else {
        ri.Printf(PRINTLVL_WARNING, "WARNING: invalid cull parm '%s' in shader '%s'\n", token, shader.name);
    }
}

static void ParseSun(const char **text) {
    lineNumbers_t line{text, false, 0};
    // All six numbers must be read in order to reach the two angles; colour and intensity are not
    // used here.
    float parms[6];  // r g b intensity azimuth elevation
    for (float &p : parms) p = line.Next();
    const float a = parms[4] / 180 * (float)M_PI, e = parms[5] / 180 * (float)M_PI;
    // The angles turn into a unit vector: azimuth 90 and elevation 0 give (0, 1, 0). It goes into
    // tr rather than into the shader, so the last sun parsed decides.
    VectorSet(tr.sunDirection, cosf(a) * cosf(e), sinf(a) * cosf(e), sinf(e));
    line.Finish();
}

// One shader body into the working copy; false makes the shader a default.
static qboolean ParseShader(const char **text) {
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
            // Checked before the stage is parsed, since ParseStage writes straight into stages[s].
            if (s >= MAX_SHADER_STAGES) {
                ri.Printf(PRINTLVL_WARNING, "WARNING: too many stages in shader %s (max is %i)\n", shader.name,
                          MAX_SHADER_STAGES);
                return qfalse;
            }
            if (!ParseStage(&stages[s], text)) return qfalse;
            // Stages fill the array from 0 without gaps. FinishShader depends on that, as it stops
            // at the first inactive one.
            stages[s].active = qtrue;
            s++;
        } else if (!Y_stricmp(token, "y3map_sun") || !Y_stricmp(token, "y3map_sunExt")) {
            ParseSun(text);
        } else if (!Y_stricmp(token, "deformVertexes")) {
            R_ParseDeform(text, shader.deforms, &shader.numDeforms);
        } else if (R_ParseCommonShaderKeyword(token, text)) {
        } else if (!Y_stricmp(token, "fogParms")) {
            // A bad fog colour fails the shader, before the remaining fog parameters are read.
            if (!ParseVector(text, 3, shader.fogParms.color)) return qfalse;
            ParseFogParms(text);
        } else if (!Y_stricmp(token, "portal")) {
            // A sort set by the body is kept by FinishShader, unless the shader is a sky or ends
            // up without stages.
            shader.sort = SS_PORTAL;
        } else if (!Y_stricmp(token, "cull")) {
            ParseCull(text);
        } else {
            ri.Printf(PRINTLVL_WARNING, "WARNING: unknown general shader parameter '%s' in '%s'\n", token,
                      shader.name);
            return qfalse;
        }
    }
    // a body must draw something, be a sky or be a fog volume
    return (s > 0 || shader.isSky || (shader.contentFlags & CONTENTS_FOG)) ? qtrue : qfalse;
}

// ===========================================================================
// finishing
// ===========================================================================

#define GLS_BLEND_BITS (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)

// One pair of blend modes that a single pass with two textures can reproduce.
struct collapseRow_t {
    int blendA, blendB;  // stage 0's and stage 1's blend bits
    int multitextureEnv;
    int multitextureBlend;  // the blend bits the merged stage keeps
};

// Searched from the top, ending at the row with blendA -1. An opaque image A multiplied by B is A
// * B in one opaque pass. Two multiplying stages become one that multiplies the target by A * B: a
// target of 0.8 with A and B both 0.5 ends at 0.2 either way. Both spellings of multiply,
// DST_COLOR/ZERO and ZERO/SRC_COLOR, are listed, and the merged stage keeps the first.
static const collapseRow_t collapse[] = {
    {0, GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO, GL_MODULATE, 0},
    {0, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR, GL_MODULATE, 0},
    {GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR, GL_MODULATE,
     GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR},
    {GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO, GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR, GL_MODULATE,
     GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR},
    {GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR, GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO, GL_MODULATE,
     GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR},
    {GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO, GLS_DSTBLEND_SRC_COLOR | GLS_SRCBLEND_ZERO, GL_MODULATE,
     GLS_DSTBLEND_ZERO | GLS_SRCBLEND_DST_COLOR},
    {0, GLS_DSTBLEND_ONE | GLS_SRCBLEND_ONE, GL_ADD, 0},
    {GLS_DSTBLEND_ONE | GLS_SRCBLEND_ONE, GLS_DSTBLEND_ONE | GLS_SRCBLEND_ONE, GL_ADD,
     GLS_DSTBLEND_ONE | GLS_SRCBLEND_ONE},
    {-1, 0, 0, 0},
};

// Merges stages 0 and 1 into one stage of two texture units.
static qboolean CollapseStagePair(void) {
    // The entry point is null where the driver has no multitexture. Each refusal from here to the
    // lightmap swap returns before anything is changed, so the caller can go on with two stages.
    if (!yglActiveTextureARB || !stages[0].active || !stages[1].active) return qfalse;
    renderImage_t *image0 = stages[0].bundle[0].image[0], *image1 = stages[1].bundle[0].image[0];
    if (!image0 || !image1) return qfalse;
    // With this driver kind the two images must already belong to different texture units.
    if (glConfig.driverKind == 2 && image0->textureUnit == image1->textureUnit) return qfalse;
    // One pass has one state, so whatever lies outside the low nine bits has to agree. The blend
    // bits are compared through the table instead.
    if ((stages[0].stateBits & ~0x1ffu) != (stages[1].stateBits & ~0x1ffu)) return qfalse;

    const int abits = (int)(stages[0].stateBits & GLS_BLEND_BITS), bbits = (int)(stages[1].stateBits & GLS_BLEND_BITS);
    const collapseRow_t *row = collapse;
    while (row->blendA != -1 && !(row->blendA == abits && row->blendB == bbits)) row++;
    if (row->blendA == -1) return qfalse;
    // Additive merging needs a texture environment that the hardware may lack.
    if (row->multitextureEnv == GL_ADD && !glConfig.envAddUsable) return qfalse;

    // The merged pass has a single set of vertex colours, so both stages must generate the same
    // ones.
    if (stages[0].rgbGen != stages[1].rgbGen || stages[0].alphaGen != stages[1].alphaGen) return qfalse;
    // The vertex colour C scales the first texture but not the added one. With C 0.5 and both
    // textures 0.4, two passes add up to 0.4 and one merged pass to 0.6; at identity the results
    // agree.
    if (row->multitextureEnv == GL_ADD && stages[0].rgbGen != CGEN_IDENTITY) return qfalse;
    // An equal generator is not enough for a wave: its function, base, amplitude, phase and
    // frequency must match too.
    if (stages[0].rgbGen == CGEN_WAVE && memcmp(&stages[0].rgbWave, &stages[1].rgbWave, sizeof(waveForm_t)))
        return qfalse;
    if (stages[0].alphaGen == AGEN_WAVE && memcmp(&stages[0].alphaWave, &stages[1].alphaWave, sizeof(waveForm_t)))
        return qfalse;

    if (stages[0].bundle[0].isLightmap) {  // the lightmap goes to the second unit
        // A copy is needed because the next line overwrites the bundle. Swapping does not change
        // the picture, as A * B and A + B do not depend on order, and R_FastPathIterator looks for
        // the lightmap in the second bundle.
        const textureBundle_t lightmap = stages[0].bundle[0];
        stages[0].bundle[0] = stages[1].bundle[0];
        stages[0].bundle[1] = lightmap;
    } else {
        stages[0].bundle[1] = stages[1].bundle[0];
    }
    shader.multitextureEnv = row->multitextureEnv;
    // Stage 0 keeps its depth and alpha test bits; the blend bits alone are replaced.
    stages[0].stateBits = (stages[0].stateBits & ~(unsigned)GLS_BLEND_BITS) | (unsigned)row->multitextureBlend;

    // Closes the gap, so stage 2 becomes stage 1, and clears the last slot so it does not stay
    // behind as a duplicate. The caller has to lower its stage count by one.
    memmove(&stages[1], &stages[2], sizeof(stages[0]) * (MAX_SHADER_STAGES - 2));
    memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(stages[0]));
    return qtrue;
}

static renderShader_t *GeneratePermanentShader(void) {
    // With the table full, the working copy is dropped and the caller gets the default shader,
    // which R_InitShaders therefore has to create first.
    if (tr.numShaders == MAX_SHADERS) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
        return tr.defaultShader;
    }
    renderShader_t *newShader = (renderShader_t *)ri.Hunk_Alloc(sizeof(renderShader_t), HUNKPREF_LOW);
    *newShader = shader;
    // Opaque surfaces are fogged where the depth is equal to what they wrote. The choice reads the
    // sort, so the sort must be final by now.
    if (shader.sort <= SS_OPAQUE)
        newShader->fogPass = FOGPASS_EQUAL;
    else if (shader.contentFlags & CONTENTS_FOG)
        newShader->fogPass = FOGPASS_LEQUAL;
    else
        newShader->fogPass = FOGPASS_NONE;

    tr.shaders[tr.numShaders] = tr.sortedShaders[tr.numShaders] = newShader;
    newShader->index = newShader->sortedIndex = tr.numShaders;
    tr.numShaders++;

    // Stops at the first inactive stage. One that FinishShader switched off for want of an image
    // is still in numStages, so numStages can be larger than the number of stage pointers set;
    // loops over them must test the pointer as well.
    for (int i = 0; i < newShader->numStages && i < MAX_SHADER_STAGES && stages[i].active; i++) {
        shaderStage_t *stage = (shaderStage_t *)ri.Hunk_Alloc(sizeof(stages[i]), HUNKPREF_LOW);
        *stage = stages[i];
        newShader->stages[i] = stage;
        for (textureBundle_t &bundle : stage->bundle) {
            // A bundle without modifiers still points into texMods. That pointer must not survive
            // in the record, since the next shader reuses the array.
            if (!bundle.numTcMods) {
                bundle.tcMods = nullptr;
                continue;
            }
            // Sized to the modifiers in use, not to TR_MAX_TEXMODS. After a merge the second
            // bundle's list is copied here as well.
            const int size = bundle.numTcMods * (int)sizeof(tcMod_t);
            tcMod_t *mods = (tcMod_t *)ri.Hunk_Alloc(size, HUNKPREF_LOW);
            memcpy(mods, bundle.tcMods, size);
            bundle.tcMods = mods;
        }
    }

    // The record already sits at the end of sortedShaders; this moves it to the place its sort
    // calls for.
    R_InsertSortedShader(newShader);
    const int hash = HashName(newShader->name, FILE_HASH_SIZE);
    // Put at the head of its chain, so a search meets newer records before older ones of the same
    // name.
    newShader->next = hashTable[hash];
    hashTable[hash] = newShader;
    return newShader;
}

// The iterator that may draw a one-stage shader faster than the generic one.
static void (*R_FastPathIterator(void))(void) {
    // Null tells the caller to keep the generic iterator. The tests look at stage 0 alone, so they
    // hold just for a shader reduced to one stage.
    const shaderStage_t *s = &stages[0];
    // The alpha generator must be AGEN_IDENTITY itself; AGEN_SKIP, which ParseStage puts in its
    // place for some colour generators, is turned away.
    if (shader.polygonOffset || shader.numDeforms || s->alphaGen != AGEN_IDENTITY ||
        s->bundle[0].tcGen != TCGEN_TEXTURE)
        return nullptr;
    if (s->rgbGen == CGEN_LIGHTING_DIFFUSE && !shader.multitextureEnv) return RB_StageIteratorVertexLitTexture;
    // This is the shape CollapseStagePair leaves behind: the image in the first bundle and the
    // lightmap in the second.
    if (s->rgbGen == CGEN_IDENTITY && shader.multitextureEnv && s->bundle[1].tcGen == TCGEN_LIGHTMAP)
        return RB_StageIteratorLightmappedMultitexture;
    return nullptr;
}

// The permanent record of the working copy.
static renderShader_t *FinishShader(void) {
    // Sky overrides a sort from the body, while polygon offset supplies one only if none was
    // given. Both come before the stage loop, which fills in a sort where it is still 0.
    if (shader.isSky)
        shader.sort = SS_SKY;
    else if (shader.polygonOffset && !shader.sort)
        shader.sort = SS_DECAL;

    bool hasLightmapStage = false;
    int stage = 0;
    // The index doubles as the stage count: when the loop ends, it is the number of stages kept or
    // still counted.
    while (stage < MAX_SHADER_STAGES) {
        shaderStage_t *pStage = &stages[stage];
        if (!pStage->active) break;
        if (!pStage->bundle[0].image[0]) {
            ri.Printf(PRINTLVL_WARNING, "Shader %s has a stage with no image\n", shader.name);
            pStage->active = qfalse;  // still counted; the stages behind it go on
            stage++;
            continue;
        }
        if (pStage->isDetail && !r_detailtextures->integer) {
            // Finds the end of the active run and moves the later stages down by one. With stage 1
            // dropped out of four, last is 4, stages 2 and 3 move to 1 and 2, and slot 3 is
            // cleared.
            int last = stage + 1;
            while (last < MAX_SHADER_STAGES && stages[last].active) last++;
            memmove(&stages[stage], &stages[stage + 1], sizeof(stages[0]) * (last - stage - 1));
            memset(&stages[last - 1], 0, sizeof(stages[0]));
            // The index stays, because the next stage has just moved into this slot and needs the
            // same checks.
            continue;
        }
        textureBundle_t *bundle = &pStage->bundle[0];
        // Decided here rather than in the parser, so stages without a script get their coordinates
        // the same way.
        if (bundle->tcGen == TCGEN_BAD) bundle->tcGen = bundle->isLightmap ? TCGEN_LIGHTMAP : TCGEN_TEXTURE;
        if (bundle->isLightmap) hasLightmapStage = true;

        // Stage 0 must blend too. If it is opaque, the surface as a whole covers what lies behind
        // it, and it needs neither a fog adjustment per stage nor a blended sort.
        if ((pStage->stateBits & GLS_BLEND_BITS) && (stages[0].stateBits & GLS_BLEND_BITS)) {
            // Fog has to weaken what the stage adds to the target. An additive or inverse-multiply
            // stage has no effect at black, so its colours fade; an alpha blend has none at alpha
            // 0, so its alpha fades; ONE with ONE_MINUS_SRC_ALPHA uses both, so all four channels
            // fade.
            const unsigned src = pStage->stateBits & GLS_SRCBLEND_BITS, dst = pStage->stateBits & GLS_DSTBLEND_BITS;
            if ((src == GLS_SRCBLEND_ONE && dst == GLS_DSTBLEND_ONE) ||
                (src == GLS_SRCBLEND_ZERO && dst == GLS_DSTBLEND_ONE_MINUS_SRC_COLOR))
                pStage->fogAdjust = FOGADJUST_RGB;
            else if (src == GLS_SRCBLEND_SRC_ALPHA && dst == GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA)
                pStage->fogAdjust = FOGADJUST_ALPHA;
            else if (src == GLS_SRCBLEND_ONE && dst == GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA)
                pStage->fogAdjust = FOGADJUST_RGBA;
            // The first blended stage settles the sort. One that writes depth, such as a grate
            // with an alpha test, sorts as see-through and not with the plain blends.
            if (!shader.sort) shader.sort = (pStage->stateBits & GLS_DEPTHMASK_TRUE) ? SS_SEE_THROUGH : SS_BLEND;
        }
        stage++;
    }
    if (!shader.sort) shader.sort = SS_OPAQUE;

    if (stage > 1) {
        // Vertex lighting folds all stages into stage 0. The lightmap is gone after that, so the
        // flag is cleared and the check below resets the lightmap index as well.
        if ((r_vertexLight->integer && !r_uifullscreen->integer) || glConfig.hardwareKind == 4) {
            R_CollapseToVertexLit(stages, &shaderStage_t::bundle, &textureBundle_t::numTcMods);
            stage = 1;
            hasLightmapStage = false;
        } else if (CollapseStagePair()) {
            stage--;
        }
    }

    // Without a lightmap stage the index has no use, and the record must not claim a lightmap it
    // does not draw.
    if (shader.lightmapIndex >= 0 && !hasLightmapStage) {
        ri.Printf(PRINTLVL_DEVELOPER, "WARNING: shader '%s' has lightmap but no lightmap stage!\n", shader.name);
        shader.lightmapIndex = LIGHTMAP_NONE;
    }

    // Nothing left to draw with: a sky, a fog volume, or a default whose image or body failed.
    // Whatever is not a sky is sorted as fog, whatever sort it had before.
    if (stage == 0) {
        if (shader.isSky) {
            shader.stageIterator = RB_StageIteratorSky;
        } else {
            shader.sort = SS_FOG;
            shader.stageIterator = RB_StageIteratorGeneric;
        }
    } else {
        shader.stageIterator = shader.isSky ? RB_StageIteratorSky : RB_StageIteratorGeneric;
        // Tested after the merge, so a pair of stages that became one counts here.
        if (stage == 1 && !shader.isSky && !r_ignoreFastPath->integer)
            if (void (*fast)(void) = R_FastPathIterator()) shader.stageIterator = fast;
    }
    // Both the count and the iterator must be in the working copy before the next call, which
    // copies it as it stands.
    shader.numStages = stage;
    return GeneratePermanentShader();
}

// ===========================================================================
// the registry
// ===========================================================================

// A clear working copy named for a new shader.
static void R_ClearWorkingShader(const char *name, int lightmapIndex) {
    memset(&shader, 0, sizeof(shader));
    memset(stages, 0, sizeof(stages));
    memset(texMods, 0, sizeof(texMods));
    Y_strncpyz(shader.name, name, sizeof(shader.name));
    shader.lightmapIndex = lightmapIndex;
    // Done after the clearing, which would null the pointers again. The second bundle gets no row
    // of its own, as it is filled by CollapseStagePair from another stage's first bundle.
    for (int i = 0; i < MAX_SHADER_STAGES; i++) stages[i].bundle[0].tcMods = texMods[i];
}

// The implicit stages of a shader made of the image of its name.
static void R_ImplicitStages(renderImage_t *image) {
    // This does the parser's part: it sets the generators and state bits directly, and
    // FinishShader adds coordinates, sort and iterator as it does for a script.
    shaderStage_t *s0 = &stages[0], *s1 = &stages[1];
    s0->active = qtrue;
    switch (shader.lightmapIndex) {
    case LIGHTMAP_NONE:
        s0->bundle[0].image[0] = image;
        s0->rgbGen = CGEN_LIGHTING_DIFFUSE;
        s0->stateBits = GLS_DEFAULT;
        break;
    case LIGHTMAP_VERTEX:
        s0->bundle[0].image[0] = image;
        s0->rgbGen = CGEN_EXACT_VERTEX;
        s0->alphaGen = AGEN_SKIP;
        s0->stateBits = GLS_DEFAULT;
        break;
    case LIGHTMAP_2D:
        s0->bundle[0].image[0] = image;
        s0->rgbGen = CGEN_VERTEX;
        s0->alphaGen = AGEN_VERTEX;
        // Pictures on the screen blend by alpha and skip the depth test, so the order of drawing
        // decides which one is on top.
        s0->stateBits = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
        break;
    default:  // LIGHTMAP_WHITE or a lightmap, then the image multiplied in
        if (shader.lightmapIndex == LIGHTMAP_WHITE) {
            s0->bundle[0].image[0] = tr.whiteImage;
            s0->rgbGen = CGEN_IDENTITY_LIGHTING;
        } else {
            // The index is a real one here, since R_FindOrCreateShader has turned anything from
            // numLightmaps up into LIGHTMAP_VERTEX.
            s0->bundle[0].image[0] = tr.lightmaps[shader.lightmapIndex];
            s0->bundle[0].isLightmap = qtrue;
            s0->rgbGen = CGEN_IDENTITY;
        }
        s0->stateBits = GLS_DEFAULT;
        s1->active = qtrue;
        s1->bundle[0].image[0] = image;
        s1->rgbGen = CGEN_IDENTITY;
        // The same factors as the script word "filter", so CollapseStagePair can merge this stage
        // with the opaque one below it.
        s1->stateBits = GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO;
        break;
    }
}

renderShader_t *R_FindOrCreateShader(const char *name, int lightmapIndex, qboolean mipRawImage) {
    // LIGHTMAP_2D is the lowest special value. Anything below it is a caller's mistake and gets a
    // warning; an index past the loaded lightmaps falls back quietly, so index 5 with 3 lightmaps
    // is drawn vertex lit.
    if (lightmapIndex < LIGHTMAP_2D) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: shader '%s' has invalid lightmap index of %d\n", name, lightmapIndex);
        lightmapIndex = LIGHTMAP_VERTEX;
    } else if (lightmapIndex >= tr.numLightmaps) {
        lightmapIndex = LIGHTMAP_VERTEX;
    }

    // The registry and the scripts know a shader without its extension, so "a/b.tga" and "a/b"
    // share one record.
    char strippedName[MAX_QPATH];
    COM_StripExtension(name, strippedName, sizeof(strippedName));
    // The same name with another lightmap is a separate record. A default matches any lightmap
    // index, so a name that failed once is not parsed or loaded again for each lightmap.
    for (renderShader_t *sh = hashTable[HashName(strippedName, FILE_HASH_SIZE)]; sh; sh = sh->next)
        if (!Y_stricmp(sh->name, strippedName) && (sh->lightmapIndex == lightmapIndex || sh->isDefault)) return sh;

    R_ClearWorkingShader(strippedName, lightmapIndex);
    // Must follow the clearing, which sets it to 0.
    shader.needsNormals = qtrue;

    const char *shaderText = FindShaderInShaderText(strippedName);
    // A script wins over an image of the same name, and when its body fails the image is not tried
    // either.
    if (shaderText) {
        if (r_printShaders->integer) ri.Printf(PRINTLVL_NORMAL, "*SHADER* %s\n", name);
        if (ParseShader(&shaderText))
            shader.explicitlyDefined = qtrue;
        else
            shader.isDefault = qtrue;  // the stages parsed so far stay
        return FinishShader();
    }

    // The full name goes in here, extension included. A raw image without mipmaps has its edges
    // clamped, so its border does not pick up colour from the opposite side.
    renderImage_t *image = R_FindImageFile(name, 0, mipRawImage ? TEXFLAG_MIPMAP | TEXFLAG_PICMIP : TEXFLAG_EDGE_CLAMP);
    if (!image) {
        ri.Printf(PRINTLVL_DEVELOPER, "Couldn't find image file for shader %s\n", name);
        // The failure is registered too, as a default without stages, so the next request ends at
        // the registry search.
        shader.isDefault = qtrue;
        return FinishShader();
    }
    R_ImplicitStages(image);
    return FinishShader();
}

qhandle_t RE_RegisterShader3D(const char *name) { return R_RegisterShaderHandle(name, LIGHTMAP_NONE, qfalse); }

void R_ShaderList_f(void) {
    ri.Printf(PRINTLVL_NORMAL, "-----------------------\n");
    // Any argument at all switches the list from creation order to sorted order.
    const bool sorted = ri.Cmd_Argc() > 1;
    for (int i = 0; i < tr.numShaders; i++) {
        const renderShader_t *sh = sorted ? tr.sortedShaders[i] : tr.shaders[i];
        const char *iterator = "    ";
        if (sh->stageIterator == RB_StageIteratorGeneric)
            iterator = "gen ";
        else if (sh->stageIterator == RB_StageIteratorSky)
            iterator = "sky ";
        else if (sh->stageIterator == RB_StageIteratorLightmappedMultitexture)
            iterator = "lmmt";
        else if (sh->stageIterator == RB_StageIteratorVertexLitTexture)
            iterator = "vlt ";
        // The columns are the stage count, L for a lightmap, the texture environment of a merged
        // pair, E for a script, the iterator and the name.
        ri.Printf(PRINTLVL_NORMAL, "%i %s%s%s%s: %s%s\n", sh->numStages, sh->lightmapIndex >= 0 ? "L " : "  ",
                  sh->multitextureEnv == GL_ADD        ? "MT(a) "
                  : sh->multitextureEnv == GL_MODULATE ? "MT(m) "
                                                       : "      ",
                  sh->explicitlyDefined ? "E " : "  ", iterator, sh->name, sh->isDefault ? " (DEFAULTED)" : "");
    }
    ri.Printf(PRINTLVL_NORMAL, "%i total shaders\n", tr.numShaders);
    ri.Printf(PRINTLVL_NORMAL, "------------------\n");
}

// ===========================================================================
// the script store
// ===========================================================================

void ScanAndLoadShaderFiles(void) { R_LoadShaderScripts(nullptr); }

// The fixed-function library queues no render command of its own.
int R_LibraryCommandSize(int) { return 0; }

// ===========================================================================
// start-up
// ===========================================================================

void R_InitShaders(void) {
    ri.Printf(PRINTLVL_NORMAL, "Initializing Shaders\n");
    // The old chains lead to records of an earlier start, so they must go before the first shader
    // is registered.
    memset(hashTable, 0, sizeof(hashTable));
    tr.numShaders = 0;

    // the internal shaders (needsNormals stays 0 on both)
    R_ClearWorkingShader("<default>", LIGHTMAP_NONE);
    // The default shader is built by hand, because no lookup can fall back on it yet. It becomes
    // the first record, with index 0.
    stages[0].bundle[0].image[0] = tr.defaultImage;
    stages[0].active = qtrue;
    stages[0].stateBits = GLS_DEFAULT;
    tr.defaultShader = FinishShader();

    // Builds on the working copy that the default shader left behind, so it shares that stage and
    // image. The sort must be set here, as the previous FinishShader already wrote one into the
    // copy.
    Y_strncpyz(shader.name, "<stencil shadow>", sizeof(shader.name));
    shader.sort = SS_STENCIL_SHADOW;
    tr.shadowShader = FinishShader();

    // Has to come before the named look-ups below; without the script text they would find just
    // images of these names.
    ScanAndLoadShaderFiles();

    tr.projectionShadowShader = R_FindShader("projectionShadow", LIGHTMAP_NONE, qtrue);
    tr.flareShader = R_FindShader("flareShader", LIGHTMAP_NONE, qtrue);
    // A default is left alone, since changing the stages is meant for a flare shader that was
    // really found.
    if (!tr.flareShader->isDefault) {
        // flare colours are fogged by the flare code already
        for (int i = 0; i < tr.flareShader->numStages && tr.flareShader->stages[i]; i++) {
            // This edits the permanent record after FinishShader, which may have chosen a fog
            // adjustment from the blend mode.
            tr.flareShader->stages[i]->fogAdjust = FOGADJUST_NONE;
            // With the depth test off, the flare is drawn whole instead of being cut by nearby
            // geometry.
            tr.flareShader->stages[i]->stateBits |= GLS_DEPTHTEST_DISABLE;
        }
    }
    tr.sunShader = R_FindShader("sun", LIGHTMAP_NONE, qtrue);
}
