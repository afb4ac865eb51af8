// tr_shader_parse.h -- the stage keywords both libraries parse the same way
// into their own stage records, as templates over them: each library's
// shader source includes this after its tr_local.h. The fields read are
// those of the same name in both (rgbGen, rgbWave, alphaGen, alphaWave,
// constantColor, tcGen, tcGenVectors and the texture modifier's wave,
// matrix, translate, scale, scroll, rotateSpeed); the kind of a modifier
// and the modifier list are handed over, since their names differ.
#pragma once

#include <stdlib.h>
#include <string.h>

// Reads the numbers of a line that ends in SkipRestOfLine: a missing number
// reads as 0, and once the line has ended nothing more is read, so that the
// skip never takes the next line with it.
struct lineNumbers_t {
    const char **text;
    bool ended;
    float Next(void) {
        if (ended) return 0;
        const char *token = COM_ParseExt(text, qfalse);
        if (!token[0]) {
            ended = true;
            return 0;
        }
        return (float)atof(token);
    }
    bool More(void) {  // a further token on the line, read into last
        if (ended) return false;
        const char *token = COM_ParseExt(text, qfalse);
        if (!token[0]) return !(ended = true);
        last = (float)atof(token);
        return true;
    }
    void Finish(void) {
        if (!ended) SkipRestOfLine(text);
    }
    float last;
};

// A colour generator word and what it gives.
struct rgbGenWord_t {
    const char *word;
    int gen;
    bool vertexAlpha;  // also sets the alpha to the vertex's while it is the identity
};

template <class Stage>
void R_ParseRgbGen(const char **text, Stage *stage, const rgbGenWord_t *words, int numWords) {
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing parameters for rgbGen in shader '%s'\n", shader.name);
        return;
    }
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
    for (int i = 0; i < numWords; i++)
        if (!Y_stricmp(token, words[i].word)) {
            stage->rgbGen = words[i].gen;
            if (words[i].vertexAlpha && stage->alphaGen == AGEN_IDENTITY) stage->alphaGen = AGEN_VERTEX;
            return;
        }
    ri.Printf(PRINTLVL_WARNING, "WARNING: unknown rgbGen parameter '%s' in shader '%s'\n", token, shader.name);
}

template <class Stage>
void R_ParseAlphaGen(const char **text, Stage *stage) {
    const char *token = COM_ParseExt(text, qfalse);
    if (!token[0]) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing parameters for alphaGen in shader '%s'\n", shader.name);
        return;
    }
    static const struct {
        const char *word;
        int gen;
    } plain[] = {{"identity", AGEN_IDENTITY},         {"entity", AGEN_ENTITY},
                 {"oneMinusEntity", AGEN_ONE_MINUS_ENTITY}, {"vertex", AGEN_VERTEX},
                 {"lightingSpecular", AGEN_LIGHTING_SPECULAR}, {"oneMinusVertex", AGEN_ONE_MINUS_VERTEX}};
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

template <class Bundle>
void R_ParseTcGen(const char **text, Bundle *bundle) {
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

// The rest of a "tcMod" line, joined with one space after each token (at
// most 1023 characters).
inline void R_JoinTcModLine(const char **text, char *buffer, int size) {
    buffer[0] = '\0';
    for (;;) {
        const char *token = COM_ParseExt(text, qfalse);
        if (!token[0]) break;
        Y_strcat(buffer, size, token);
        Y_strcat(buffer, size, " ");
    }
}

// One joined "tcMod" line into the next of *count modifiers (at most 4, a
// fifth is a drop error); a warning leaves it counted with kind TCMOD_NONE.
template <class Mod>
void R_ParseTexMod(const char *buffer, Mod *mods, int *count, int Mod::*kind) {
    if (*count == TR_MAX_TEXMODS) ri.Error(ERRLVL_DROP, "ERROR: too many tcMod stages in shader '%s'", shader.name);
    Mod *tmi = &mods[*count];
    (*count)++;

    const char **text = &buffer;
    const char *token = COM_ParseExt(text, qfalse);
    if (!Y_stricmp(token, "turb")) {
        if (!R_ParseShaderFloat(text, &tmi->wave.base, "WARNING: missing tcMod turb parms in shader '%s'\n")) return;
        static const char missing[] = "WARNING: missing tcMod turb in shader '%s'\n";
        if (!R_ParseShaderFloat(text, &tmi->wave.amplitude, missing) || !R_ParseShaderFloat(text, &tmi->wave.phase, missing) ||
            !R_ParseShaderFloat(text, &tmi->wave.frequency, missing))
            return;
        tmi->*kind = TCMOD_TURB;
    } else if (!Y_stricmp(token, "scale")) {
        static const char missing[] = "WARNING: missing scale parms in shader '%s'\n";
        if (!R_ParseShaderFloat(text, &tmi->scale[0], missing) || !R_ParseShaderFloat(text, &tmi->scale[1], missing)) return;
        tmi->*kind = TCMOD_SCALE;
    } else if (!Y_stricmp(token, "scroll")) {
        static const char missing[] = "WARNING: missing scale scroll parms in shader '%s'\n";
        if (!R_ParseShaderFloat(text, &tmi->scroll[0], missing) || !R_ParseShaderFloat(text, &tmi->scroll[1], missing))
            return;
        tmi->*kind = TCMOD_SCROLL;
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
        tmi->*kind = TCMOD_STRETCH;
    } else if (!Y_stricmp(token, "transform")) {
        static const char missing[] = "WARNING: missing transform parms in shader '%s'\n";
        float *fields[6] = {&tmi->matrix[0][0], &tmi->matrix[0][1], &tmi->matrix[1][0],
                            &tmi->matrix[1][1], &tmi->translate[0], &tmi->translate[1]};
        for (float *f : fields)
            if (!R_ParseShaderFloat(text, f, missing)) return;
        tmi->*kind = TCMOD_TRANSFORM;
    } else if (!Y_stricmp(token, "rotate")) {
        if (!R_ParseShaderFloat(text, &tmi->rotateSpeed, "WARNING: missing tcMod rotate parms in shader '%s'\n")) return;
        tmi->*kind = TCMOD_ROTATE;
    } else if (!Y_stricmp(token, "entityTranslate")) {
        tmi->*kind = TCMOD_ENTITY_TRANSLATE;
    } else {
        ri.Printf(PRINTLVL_WARNING, "WARNING: unknown tcMod '%s' in shader '%s'\n", token, shader.name);
    }
}

// The vertex-lit reduction of a shader's stages to the one stage vertex
// lighting draws: an opaque shader keeps the best-ranked stage's texture,
// any other its first non-lightmap stage; every later stage is cleared.
// bundles names the stage's bundle array, texModCount a bundle's count.
template <class Stage, class Bundle, int N>
void R_CollapseToVertexLit(Stage *stages, Bundle (Stage::*bundles)[N], int Bundle::*texModCount) {
    const uint32_t blendBits = 0xff, depthMask = 0x100;  // the same state bits in both libraries
    if (shader.sort == SS_OPAQUE) {
        int bestRank = -999999, best = 0;
        for (int i = 0; i < MAX_SHADER_STAGES && stages[i].active; i++) {
            const Stage *s = &stages[i];
            const Bundle &b = (s->*bundles)[0];
            int rank = 0;
            if (b.isLightmap) rank -= 100;
            if (b.tcGen != TCGEN_TEXTURE) rank -= 5;
            if (b.*texModCount) rank -= 5;
            if (s->rgbGen != CGEN_IDENTITY && s->rgbGen != CGEN_IDENTITY_LIGHTING) rank -= 3;
            if (rank > bestRank) {
                bestRank = rank;
                best = i;
            }
        }
        (stages[0].*bundles)[0] = (stages[best].*bundles)[0];
        stages[0].stateBits = (stages[0].stateBits & ~blendBits) | depthMask;
        stages[0].rgbGen = shader.lightmapIndex == LIGHTMAP_NONE ? CGEN_LIGHTING_DIFFUSE : CGEN_EXACT_VERTEX;
        stages[0].alphaGen = AGEN_SKIP;
    } else {
        if ((stages[0].*bundles)[0].isLightmap) stages[0] = stages[1];
        const int gen0 = stages[0].rgbGen, gen1 = stages[1].rgbGen;
        const int f0 = stages[0].rgbWave.func, f1 = stages[1].rgbWave.func;
        if (gen0 == CGEN_ONE_MINUS_ENTITY || gen1 == CGEN_ONE_MINUS_ENTITY ||
            (gen0 == CGEN_WAVE && gen1 == CGEN_WAVE &&
             ((f0 == GF_SAWTOOTH && f1 == GF_INVERSE_SAWTOOTH) || (f0 == GF_INVERSE_SAWTOOTH && f1 == GF_SAWTOOTH))))
            stages[0].rgbGen = CGEN_IDENTITY_LIGHTING;
    }
    for (int i = 1; i < MAX_SHADER_STAGES && stages[i].active; i++) memset(&stages[i], 0, sizeof(stages[i]));
}
