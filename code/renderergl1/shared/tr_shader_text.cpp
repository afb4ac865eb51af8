// tr_shader_text.cpp -- what both libraries' shader code does the same way
// over their own records: the script store (the "scripts" files read once
// per renderer start, joined and indexed by name), the name hash, the small
// parsers of shader bodies that read only shared records (vectors, waves,
// "surfaceParm", "skyParms", the fog colour), and the sorted list's
// insertion with the renumbering of the draw surfaces already queued.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "tr_local.h"

// "name" characters are signed bytes; '.' ends the name, '\' counts as '/'.
int HashName(const char *fname, int size) {
    // The sum is unsigned so that long names wrap instead of overflowing a signed int.
    uint32_t sum = 0;
    for (int i = 0; fname[i] != '\0'; i++) {
        int letter = (signed char)fname[i];
        // Folding case puts names that Y_stricmp treats as equal in the same bucket, which the
        // lookup in FindShaderInShaderText relies on.
        if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
        if (letter == '.') break;
        if (letter == '\\') letter = '/';
        sum += (uint32_t)(letter * (i + 119));
    }
    const int32_t hash = (int32_t)sum;
    // The mask needs size to be a power of two, and it also makes the result non-negative. For
    // "ab" the sum is 97 * 119 + 98 * 120 = 23303; with size 1024, 23303 ^ 22 ^ 0 masked by 1023
    // gives 785.
    return (hash ^ (hash >> 10) ^ (hash >> 20)) & (size - 1);
}

byte R_ColorByte(float v) {
    // Values outside 0 to 1 wrap instead of clamping: 0.5 gives 127, 1.0 gives 255, 2.0 gives 510
    // and so 254, and -1.0 gives -255 and so 1.
    const double scaled = trunc((double)v * 255.0);
    // NaN and infinity have no integer value to wrap, so they become 0.
    if (!isfinite(scaled)) return 0;
    // The fmod comes before the cast because a large float would not fit in an int.
    return (byte)((int)fmod(scaled, 256.0) & 0xff);
}

// ===========================================================================
// small parsers
// ===========================================================================

qboolean ParseVector(const char **text, int count, float *v) {
    const char *token = COM_ParseExt(text, qfalse);
    // The parenthesis must be a token of its own, so "( 1 0 0 )" is accepted and "(1 0 0)" is not.
    if (strcmp(token, "(")) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing parenthesis in shader '%s'\n", shader.name);
        return qfalse;
    }
    for (int i = 0; i < count; i++) {
        token = COM_ParseExt(text, qfalse);
        if (!token[0]) {
            ri.Printf(PRINTLVL_WARNING, "WARNING: missing vector element in shader '%s'\n", shader.name);
            return qfalse;
        }
        // Elements are stored as they are read, so a false return can leave v partly or, when only
        // the closing parenthesis is missing, wholly overwritten.
        v[i] = (float)atof(token);
    }
    token = COM_ParseExt(text, qfalse);
    if (strcmp(token, ")")) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing parenthesis in shader '%s'\n", shader.name);
        return qfalse;
    }
    return qtrue;
}

int NameToGenFunc(const char *funcname) {
    static const struct {
        const char *name;
        int func;
    } funcs[] = {{"sin", GF_SIN},           {"square", GF_SQUARE},
                 {"triangle", GF_TRIANGLE}, {"sawtooth", GF_SAWTOOTH},
                 {"inversesawtooth", GF_INVERSE_SAWTOOTH}, {"noise", GF_NOISE},
                 {"random", GF_RANDOM}};
    for (const auto &f : funcs)
        if (!Y_stricmp(funcname, f.name)) return f.func;
    // An unknown word still yields a usable function, so the callers need no error path of their
    // own.
    ri.Printf(PRINTLVL_WARNING, "WARNING: invalid genfunc name '%s' in shader '%s'\n", funcname, shader.name);
    return GF_SIN;
}

bool R_ParseShaderFloat(const char **text, float *out, const char *warning) {
    // A missing number leaves *out as it was. The warning is a format string that must take
    // exactly one string, the shader's name. Text that is not a number counts as present and reads
    // as 0.
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, warning, shader.name);
        return false;
    }
    *out = (float)atof(token);
    return true;
}

void ParseWaveForm(const char **text, waveForm_t *wave) {
    static const char missing[] = "WARNING: missing waveform parm in shader '%s'\n";
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, missing, shader.name);
        return;
    }
    // The fields are filled in the order of the line: "sin 0.5 0.25 0 2" gives base 0.5, amplitude
    // 0.25, phase 0 and frequency 2. A line that stops early keeps what was read and leaves the
    // later fields unchanged.
    wave->func = NameToGenFunc(token);
    if (!R_ParseShaderFloat(text, &wave->base, missing)) return;
    if (!R_ParseShaderFloat(text, &wave->amplitude, missing)) return;
    if (!R_ParseShaderFloat(text, &wave->phase, missing)) return;
    R_ParseShaderFloat(text, &wave->frequency, missing);
}

void R_ParseDeform(const char **text, vertexDeform_t *deforms, int *count) {
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing deform parm in shader '%s'\n", shader.name);
        return;
    }
    // The limit is tested before a slot is taken, so deforms is never written past its end; the
    // extra deform is dropped with a warning.
    if (*count == MAX_SHADER_DEFORMS) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: MAX_SHADER_DEFORMS in '%s'\n", shader.name);
        return;
    }
    vertexDeform_t *ds = &deforms[*count];
    (*count)++;  // counted even when its parameters fail

    static const char missing[] = "WARNING: missing deformVertexes parm in shader '%s'\n";
    if (!Y_stricmp(token, "projectionShadow")) {
        ds->kind = DEFORM_PROJECTION_SHADOW;
    } else if (!Y_stricmp(token, "autosprite")) {
        ds->kind = DEFORM_AUTOSPRITE;
    } else if (!Y_stricmp(token, "autosprite2")) {
        ds->kind = DEFORM_AUTOSPRITE2;
    } else if (!Y_stricmpn(token, "text", 4)) {
        // The first four characters matched, so token[4] is at worst the terminator, which gives a
        // negative n. "text3" gives DEFORM_TEXT0 + 3, while "text" and "text9" both give
        // DEFORM_TEXT0. The eight text kinds must therefore stay consecutive.
        const int n = token[4] - '0';
        ds->kind = DEFORM_TEXT0 + (n >= 0 && n <= 7 ? n : 0);
    } else if (!Y_stricmp(token, "bulge")) {
        static const char bulge[] = "WARNING: missing deformVertexes bulge parm in shader '%s'\n";
        if (!R_ParseShaderFloat(text, &ds->bulgeWidth, bulge) || !R_ParseShaderFloat(text, &ds->bulgeHeight, bulge) ||
            !R_ParseShaderFloat(text, &ds->bulgeSpeed, bulge))
            return;
        // The kind is set last, so a bulge with a missing number leaves its counted slot with the
        // kind it had before.
        ds->kind = DEFORM_BULGE;
    } else if (!Y_stricmp(token, "wave")) {
        float div;
        if (!R_ParseShaderFloat(text, &div, missing)) return;
        // The script gives a divisor and the record keeps its reciprocal: 32 becomes 0.03125. Zero
        // cannot be inverted, so it gets a fixed spread of 100.
        if (div != 0) {
            ds->spread = 1.0f / div;
        } else {
            ds->spread = 100.0f;
            ri.Printf(PRINTLVL_WARNING, "WARNING: illegal div value of 0 in deformVertexes command for shader '%s'\n",
                      shader.name);
        }
        // ParseWaveForm reports no failure to its caller, so the kind is set even when the wave's
        // numbers run short.
        ParseWaveForm(text, &ds->wave);
        ds->kind = DEFORM_WAVE;
    } else if (!Y_stricmp(token, "normal")) {
        // This kind has no wave function; it borrows only the amplitude and frequency of the wave
        // record.
        if (!R_ParseShaderFloat(text, &ds->wave.amplitude, missing) || !R_ParseShaderFloat(text, &ds->wave.frequency, missing)) return;
        ds->kind = DEFORM_NORMAL;
    } else if (!Y_stricmp(token, "move")) {
        for (int i = 0; i < 3; i++)
            if (!R_ParseShaderFloat(text, &ds->moveVector[i], missing)) return;
        ParseWaveForm(text, &ds->wave);
        ds->kind = DEFORM_MOVE;
    } else {
        ri.Printf(PRINTLVL_WARNING, "WARNING: unknown deformVertexes subtype '%s' found in shader '%s'\n", token,
                  shader.name);
    }
}

uint32_t R_BlendModeBits(const char *name, bool source, bool ignoreDstAlpha) {
    // the blend codes of both libraries' state bits (source bits 0-3,
    // destination bits 4-7); 0 where the name is no factor of that side
    static const struct {
        const char *name;
        int src, dst;
        int ignoredAlpha;  // the code with destination alpha ignored, 0 for the same
    } modes[] = {{"GL_ONE", 2, 2, 0},
                 {"GL_ZERO", 1, 1, 0},
                 {"GL_DST_COLOR", 3, 0, 0},
                 {"GL_ONE_MINUS_DST_COLOR", 4, 0, 0},
                 {"GL_SRC_ALPHA", 5, 5, 0},
                 {"GL_ONE_MINUS_SRC_ALPHA", 6, 6, 0},
                 {"GL_DST_ALPHA", 7, 7, 2},
                 {"GL_ONE_MINUS_DST_ALPHA", 8, 8, 1},
                 {"GL_SRC_ALPHA_SATURATE", 9, 0, 0},
                 {"GL_SRC_COLOR", 0, 3, 0},
                 {"GL_ONE_MINUS_SRC_COLOR", 0, 4, 0}};
    for (const auto &m : modes) {
        const int code = source ? m.src : m.dst;
        // A zero code marks a factor that the asked side does not have, so GL_SRC_COLOR as a
        // source runs through the table and ends at the GL_ONE fallback.
        if (!code || Y_stricmp(name, m.name)) continue;
        // Ignoring destination alpha means treating it as 1: GL_DST_ALPHA turns into the code of
        // GL_ONE, and GL_ONE_MINUS_DST_ALPHA into that of GL_ZERO.
        const int chosen = ignoreDstAlpha && m.ignoredAlpha ? m.ignoredAlpha : code;
        // The two sides can be combined with a bitwise or: source GL_SRC_ALPHA is 5 and
        // destination GL_ONE_MINUS_SRC_ALPHA is 6 << 4, together 0x65.
        return source ? (uint32_t)chosen : (uint32_t)chosen << 4;
    }
    ri.Printf(PRINTLVL_WARNING, "WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name, shader.name);
    return source ? 2u : 2u << 4;
}

// Returns true when the keyword was one of these, even if its parameters were faulty, and false
// with text untouched so that the caller can try its own keywords.
bool R_ParseCommonShaderKeyword(const char *token, const char **text) {
    // These are matched by prefix, except tesssize, and their parameters are dropped without being
    // looked at.
    if (!Y_stricmpn(token, "yer", 3) || !Y_stricmp(token, "tesssize") || !Y_stricmpn(token, "y3map", 5)) {
        SkipRestOfLine(text);
    } else if (!Y_stricmp(token, "clampTime")) {
        token = COM_ParseExt(text, qfalse);
        if (token[0]) shader.clampTime = atof(token);
    } else if (!Y_stricmp(token, "surfaceParm")) {
        ParseSurfaceParm(text);
    } else if (!Y_stricmp(token, "nomipmaps")) {
        // Turning off mipmaps also turns off picmip; the reverse does not hold, as the next
        // keyword shows.
        shader.noMipMaps = shader.noPicMip = qtrue;
    } else if (!Y_stricmp(token, "nopicmip")) {
        shader.noPicMip = qtrue;
    } else if (!Y_stricmp(token, "polygonOffset")) {
        shader.polygonOffset = qtrue;
    } else if (!Y_stricmp(token, "entityMergable")) {
        shader.entityMergable = qtrue;
    } else if (!Y_stricmp(token, "skyparms")) {
        ParseSkyParms(text);
    } else if (!Y_stricmp(token, "light")) {
        // The parameter is read only to move past it; the value is not kept.
        COM_ParseExt(text, qfalse);
    } else if (!Y_stricmp(token, "sort")) {
        ParseSort(text);
    } else {
        return false;
    }
    return true;
}

// The surfaceParm words (clearSolid is for the map compiler).
const infoParm_t infoParms[32] = {
    {"water", 1, 0, 0x20},           {"slime", 1, 0, 0x10},          {"lava", 1, 0, 0x8},
    {"playerclip", 1, 0, 0x10000},   {"monsterclip", 1, 0, 0x20000}, {"nodrop", 1, 0, 0x80000000u},
    {"nonsolid", 1, 0x4000, 0},      {"origin", 1, 0, 0x1000000},    {"trans", 0, 0, 0x20000000},
    {"detail", 0, 0, 0x8000000},     {"structural", 0, 0, 0x10000000}, {"areaportal", 1, 0, 0x8000},
    {"clusterportal", 1, 0, 0x100000}, {"donotenter", 1, 0, 0x200000}, {"fog", 1, 0, 0x40},
    {"sky", 0, 0x4, 0},              {"lightfilter", 0, 0x8000, 0},  {"alphashadow", 0, 0x10000, 0},
    {"hint", 0, 0x100, 0},           {"slick", 0, 0x2, 0},           {"noimpact", 0, 0x10, 0},
    {"nomarks", 0, 0x20, 0},         {"ladder", 0, 0x8, 0},          {"nodamage", 0, 0x1, 0},
    {"metalsteps", 0, 0x1000, 0},    {"flesh", 0, 0x40, 0},          {"nosteps", 0, 0x2000, 0},
    {"nodraw", 0, 0x80, 0},          {"pointlight", 0, 0x800, 0},    {"nolightmap", 0, 0x400, 0},
    {"nodlight", 0, 0x20000, 0},     {"dust", 0, 0x40000, 0},
};

void ParseSurfaceParm(const char **text) {
    const char *token = COM_ParseExt(text, qfalse);
    // Flags are or-ed in, so several surfaceParm lines add up: nomarks (0x20) and nodamage (0x1)
    // leave 0x21. A word not in the table, or a missing one, changes nothing and gives no warning.
    for (const infoParm_t &p : infoParms)
        if (!Y_stricmp(token, p.name)) {
            shader.surfaceFlags |= p.surfaceFlags;
            shader.contentFlags |= p.contents;
            return;
        }
}

void ParseFogParms(const char **text) {
    // the colour's vector was read by the caller
    const float g = r_greyscale->value;
    // A reference, so the colour is changed in place and the caller must have filled it before
    // this runs.
    vec3_t &c = shader.fogParms.color;
    // The weights add up to 1, so a colour that is already grey keeps its brightness.
    const float luminance = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    // A cvar value with a non-zero whole part means full grey; a fraction below 1 has integer 0
    // and blends instead. At 0.5, red (1, 0, 0) has luminance 0.2126 and becomes about (0.606,
    // 0.106, 0.106).
    if (r_greyscale->integer) {
        VectorSet(c, luminance, luminance, luminance);
    } else if (g) {
        for (int i = 0; i < 3; i++) c[i] = g * luminance + c[i] * (1 - g);
    }
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing parm for 'fogParms' keyword in shader '%s'\n", shader.name);
        return;
    }
    shader.fogParms.depthForOpaque = (float)atof(token);
    // Skipped only after a token was found: on a line that has already ended, the skip would
    // swallow the next one.
    SkipRestOfLine(text);
}

// The six images of a sky box named by a word ("-" for none).
static void R_LoadSkyBox(const char *word, renderImage_t **box, int flags) {
    static const char *suf[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
    // The box is left as it was, so its entries are not reset here.
    if (!strcmp(word, "-")) return;
    char baseName[MAX_QPATH];
    Y_strncpyz(baseName, word, sizeof(baseName));
    for (int i = 0; i < 6; i++) {
        char pathname[MAX_QPATH];
        // "env/hills" gives "env/hills_rt.tga", "env/hills_bk.tga" and so on; the position in suf
        // is also the position in box.
        Com_sprintf(pathname, sizeof(pathname), "%s_%s.tga", baseName, suf[i]);
        box[i] = R_FindImageFile(pathname, 0, flags);
        // A missing side falls back to the default image, so a box that was named has no null
        // entries from this loop.
        if (!box[i]) box[i] = tr.defaultImage;
    }
}

void ParseSkyParms(const char **text) {
    static const char missing[] = "WARNING: 'skyParms' missing parameter in shader '%s'\n";
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, missing, shader.name);
        return;
    }
    // The outer box is stored at once and stays stored even when a later parameter turns out to be
    // missing.
    R_LoadSkyBox(token, shader.sky.outerBox, TEXFLAG_MIPMAP | TEXFLAG_PICMIP | TEXFLAG_EDGE_CLAMP);
    token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, missing, shader.name);
        return;
    }
    shader.sky.cloudHeight = (float)atof(token);
    // Zero stands for the default height. A "-" also reads as 0 through atof, so it selects 512 as
    // well.
    if (!shader.sky.cloudHeight) shader.sky.cloudHeight = 512;
    // This has to follow the default above, since the coordinates are built from the final height.
    R_InitSkyTexCoords(shader.sky.cloudHeight);
    token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, missing, shader.name);
        return;
    }
    R_LoadSkyBox(token, shader.sky.innerBox, TEXFLAG_MIPMAP | TEXFLAG_PICMIP);
    // Set only after all three parameters were present; the early returns leave the shader
    // unmarked as a sky.
    shader.isSky = qtrue;
}

// ===========================================================================
// the sorted list
// ===========================================================================

// The padded size of a queued record, or 0 for an id no library queues.
static int R_QueuedCommandSize(int id) {
    switch (id) {
    case RCMD_SET_COLOR: return R_PadCommandSize(sizeof(setColorCommand_t));
    case RCMD_STRETCH_PIC: return R_PadCommandSize(sizeof(stretchPicCommand_t));
    case RCMD_DRAW_SURFS: return R_PadCommandSize(sizeof(drawSurfsCommand_t));
    case RCMD_DRAW_BUFFER: return R_PadCommandSize(sizeof(drawBufferCommand_t));
    case RCMD_SWAP_BUFFERS: return R_PadCommandSize(sizeof(swapBuffersCommand_t));
    case RCMD_SCREENSHOT: return R_PadCommandSize(sizeof(screenshotCommand_t));
    case RCMD_VIDEO_FRAME: return R_PadCommandSize(sizeof(videoFrameCommand_t));
    case RCMD_COLOR_MASK: return R_PadCommandSize(sizeof(colorMaskCommand_t));
    case RCMD_CLEAR_DEPTH: return R_PadCommandSize(sizeof(clearDepthCommand_t));
    default: {
        // Ids not listed above are put to the library, whose own commands share the same buffer. A
        // result of zero or less marks the id as unknown.
        const int size = R_LibraryCommandSize(id);
        return size > 0 ? R_PadCommandSize(size) : 0;
    }
    }
}

// Keeps the frame's queued draw surfaces drawing their own shaders after the
// sorted list moved every position from p on up by one. Only the bytes in
// use are walked (a frame's buffer is not terminated while it fills); every
// record is stepped over by its own padded size.
static void RekeyQueuedDrawSurfaces(int p) {
    // Without back end data there is no queue and so nothing to renumber.
    if (!backEndData) return;
    byte *cmds = backEndData->commands.cmds;
    const int used = backEndData->commands.used;
    for (int pos = 0; pos + (int)sizeof(int) <= used;) {
        int id;
        // The id is the first int of each record; it is copied out before the record's type is
        // known.
        memcpy(&id, cmds + pos, sizeof(id));
        const int size = R_QueuedCommandSize(id);
        // An unknown id gives no length to step by, and a size of 0 would keep the loop on the
        // same record, so the walk ends here. A record that would run past the used bytes ends it
        // too.
        if (!size || pos + size > used) return;
        if (id == RCMD_DRAW_SURFS) {
            drawSurfsCommand_t *ds = (drawSurfsCommand_t *)(cmds + pos);
            for (int i = 0; i < ds->numDrawSurfs; i++) {
                unsigned &key = ds->drawSurfs[i].sort;
                const int index = (int)((key >> QSORT_SHADERNUM_SHIFT) & QSORT_SHADERNUM_MASK);
                // Positions before p did not move, so their keys are still right.
                if (index < p) continue;
                // Only the shader field of the key is rewritten and the other bits are kept. With
                // p at 5, a surface keyed 7 becomes 8 and one keyed 4 stays 4, so surfaces already
                // queued keep their relative order.
                key = (key & ~(QSORT_SHADERNUM_MASK << QSORT_SHADERNUM_SHIFT)) |
                      (((unsigned)(index + 1) & QSORT_SHADERNUM_MASK) << QSORT_SHADERNUM_SHIFT);
            }
        }
        pos += size;
    }
}

void R_InsertSortedShader(renderShader_t *newShader) {
    int j;
    // tr.numShaders must already count newShader, so the older records fill positions 0 to
    // numShaders - 2 and the last position is free to shift into.
    for (j = tr.numShaders - 2; j >= 0; j--) {
        // Stopping at an equal sort puts the new shader after its equals, which keeps registration
        // order among them. With sorts 3, 3, 9 and 16, adding a 3 moves 16 and 9 up and places the
        // new one at position 2.
        if (tr.sortedShaders[j]->sort <= newShader->sort) break;
        tr.sortedShaders[j + 1] = tr.sortedShaders[j];
        tr.sortedShaders[j + 1]->sortedIndex++;
    }
    // The gap at j + 1 is the first position that moved, even when j ran down to -1 and the whole
    // list shifted. Queued keys hold list positions, so without this they would draw a
    // neighbouring shader.
    RekeyQueuedDrawSurfaces(j + 1);
    newShader->sortedIndex = j + 1;
    tr.sortedShaders[j + 1] = newShader;
}

// ===========================================================================
// the script store
// ===========================================================================

static char *s_shaderText;
// Each bucket points to a null-terminated run of positions in s_shaderText, each just before a
// definition's name.
static const char **shaderTextHashTable[MAX_SHADERTEXT_HASH];

// Checks the braces of one file; false (with the warnings) rejects it.
static bool R_CheckShaderFile(const char *filename, const char *text) {
    COM_BeginParseSession(filename);
    for (;;) {
        const char *token = COM_ParseExt(&text, qtrue);
        if (!token[0]) return true;
        char shaderName[MAX_QPATH];
        // The name is copied because the next COM_ParseExt call overwrites the token; the line
        // number is taken now for the same reason.
        Y_strncpyz(shaderName, token, sizeof(shaderName));
        const int shaderLine = COM_GetCurrentParseLine();

        token = COM_ParseExt(&text, qtrue);
        if (strcmp(token, "{")) {
            ri.Printf(PRINTLVL_WARNING, "WARNING: Ignoring shader file %s. Shader \"%s\" on line %d missing opening brace",
                      filename, shaderName, shaderLine);
            // At the end of the file the token is empty and there is nothing to quote.
            if (token[0]) ri.Printf(PRINTLVL_WARNING, " (found \"%s\" on line %d)", token, COM_GetCurrentParseLine());
            ri.Printf(PRINTLVL_WARNING, ".\n");
            return false;
        }
        // The opening brace has been read already, so the skip starts at depth 1; the index loops
        // below start at 0 because they leave that brace unread.
        if (!SkipBracedSection(&text, 1)) {
            ri.Printf(PRINTLVL_WARNING,
                      "WARNING: Ignoring shader file %s. Shader \"%s\" on line %d missing closing brace.\n", filename,
                      shaderName, shaderLine);
            return false;
        }
    }
}

// "scripts/<listed>" with everything from its last '.' replaced by
// sideExtension, when that file exists.
static bool R_SideScriptName(const char *listed, const char *sideExtension, char *filename, int size) {
    // A null extension means that the caller has no side scripts, and the listed file is used.
    if (!sideExtension) return false;
    char base[MAX_QPATH];
    Com_sprintf(base, sizeof(base), "scripts/%s", listed);
    // With sideExtension ".side", a listed "walls.shader" becomes "scripts/walls.side".
    char *dot = strrchr(base, '.');
    if (dot) *dot = '\0';
    if (strlen(base) + strlen(sideExtension) >= (size_t)size) return false;
    Com_sprintf(filename, size, "%s%s", base, sideExtension);
    // A null buffer asks only for the length. An empty side script counts as absent, so the listed
    // file is loaded instead.
    return ri.FS_ReadFile(filename, nullptr) > 0;
}

void R_LoadShaderScripts(const char *sideExtension) {
    static char *buffers[MAX_SHADER_FILES];
    // Text and index are cleared before anything can return early, so that with no script files
    // FindShaderInShaderText gives null instead of following pointers from an earlier load.
    s_shaderText = nullptr;
    memset(shaderTextHashTable, 0, sizeof(shaderTextHashTable));

    int numShaderFiles = 0;
    char **shaderFiles = ri.FS_ListFiles("scripts", ".shader", &numShaderFiles);
    if (!shaderFiles || !numShaderFiles) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: no shader files found\n");
        if (shaderFiles) ri.FS_FreeFileList(shaderFiles);
        return;
    }
    if (numShaderFiles > MAX_SHADER_FILES) numShaderFiles = MAX_SHADER_FILES;

    long sum = 0;
    for (int i = 0; i < numShaderFiles; i++) {
        // A null entry marks a file that was skipped or rejected; the cleanup and joining loops
        // both test for it.
        buffers[i] = nullptr;
        char filename[MAX_QPATH];
        if (strlen("scripts/") + strlen(shaderFiles[i]) >= sizeof(filename)) {
            // a cut path would name another file, or none
            ri.Printf(PRINTLVL_WARNING, "WARNING: Ignoring shader file scripts/%s: the path is longer than %d characters\n",
                      shaderFiles[i], MAX_QPATH - 1);
            continue;
        }
        if (!R_SideScriptName(shaderFiles[i], sideExtension, filename, sizeof(filename)))
            Com_sprintf(filename, sizeof(filename), "scripts/%s", shaderFiles[i]);
        ri.Printf(PRINTLVL_DEVELOPER, "...loading '%s'\n", filename);
        const int length = ri.FS_ReadFile(filename, (void **)&buffers[i]);
        if (!buffers[i]) {
            // what was read goes back first: a file left loaded would make
            // the next start's hunk reset fatal
            for (int j = 0; j < i; j++)
                if (buffers[j]) ri.FS_FreeFile(buffers[j]);
            ri.FS_FreeFileList(shaderFiles);
            ri.Error(ERRLVL_DROP, "Couldn't load %s", filename);
        }
        // One badly braced definition rejects the whole file, because an unbalanced brace would
        // also mislead the skipping over everything joined after it.
        if (!R_CheckShaderFile(filename, buffers[i])) {
            ri.FS_FreeFile(buffers[i]);
            buffers[i] = nullptr;
            continue;
        }
        // Only accepted files are summed; the allocation adds room for a newline after each and
        // for the final terminator.
        sum += length;
    }

    // the last listed file first, so that its definitions are found first
    s_shaderText = (char *)ri.Hunk_Alloc((int)(sum + numShaderFiles * 2 + 1), HUNKPREF_LOW);
    char *textEnd = s_shaderText;
    for (int i = numShaderFiles - 1; i >= 0; i--) {
        if (!buffers[i]) continue;
        const size_t length = strlen(buffers[i]);
        // The newline added after each file keeps its last token, or a trailing line comment, from
        // running into the next file.
        memcpy(textEnd, buffers[i], length);
        textEnd += length;
        *textEnd++ = '\n';
        ri.FS_FreeFile(buffers[i]);
        buffers[i] = nullptr;
    }
    *textEnd = '\0';
    // Compressing moves the text in place, so it must be done before the index stores pointers
    // into it.
    COM_Compress(s_shaderText);
    ri.FS_FreeFileList(shaderFiles);

    // index: count each bucket, then store each definition's position
    static int bucketSizes[MAX_SHADERTEXT_HASH];
    memset(bucketSizes, 0, sizeof(bucketSizes));
    int size = 0;
    const char *p = s_shaderText;
    for (;;) {
        const char *token = COM_ParseExt(&p, qtrue);
        if (!token[0]) break;
        // The first pass only counts, so that one allocation can hold all buckets back to back.
        bucketSizes[HashName(token, MAX_SHADERTEXT_HASH)]++;
        size++;
        SkipBracedSection(&p, 0);
    }
    // One extra slot per bucket holds its null terminator, so even an empty bucket has a valid run
    // of one null.
    size += MAX_SHADERTEXT_HASH;
    const char **slots = (const char **)ri.Hunk_Alloc(size * (int)sizeof(char *), HUNKPREF_LOW);
    for (int i = 0; i < MAX_SHADERTEXT_HASH; i++) {
        shaderTextHashTable[i] = slots;
        slots += bucketSizes[i] + 1;  // the last slot stays null
    }
    // The counts are reused as fill positions and must start from zero again.
    memset(bucketSizes, 0, sizeof(bucketSizes));
    p = s_shaderText;
    for (;;) {
        // The position is kept from before the name, because the lookup reads the name again to
        // compare it.
        const char *oldp = p;
        const char *token = COM_ParseExt(&p, qtrue);
        if (!token[0]) break;
        const int hash = HashName(token, MAX_SHADERTEXT_HASH);
        // Both passes walk the same text in the same way, so no bucket receives more entries than
        // were counted. Entries keep text order, so of two definitions with one name the earlier
        // in the text is found.
        shaderTextHashTable[hash][bucketSizes[hash]++] = oldp;
        SkipBracedSection(&p, 0);
    }
}

// Returns the position just after the name, where the definition's body begins, or null when there
// is no such definition.
const char *FindShaderInShaderText(const char *shadername) {
    if (!s_shaderText) return nullptr;
    // A bucket can mix names: hashing stops at the first '.', so "wall" and "wall.tga" share one,
    // and the full comparison below tells them apart.
    const int hash = HashName(shadername, MAX_SHADERTEXT_HASH);
    for (int i = 0; shaderTextHashTable[hash] && shaderTextHashTable[hash][i]; i++) {
        const char *p = shaderTextHashTable[hash][i];
        const char *token = COM_ParseExt(&p, qtrue);
        if (!Y_stricmp(token, shadername)) return p;
    }
    // not indexed: walk the whole text
    const char *p = s_shaderText;
    for (;;) {
        const char *token = COM_ParseExt(&p, qtrue);
        if (!token[0]) return nullptr;
        if (!Y_stricmp(token, shadername)) return p;
        // Skipping the body keeps words inside it from being taken for shader names.
        SkipBracedSection(&p, 0);
    }
}
