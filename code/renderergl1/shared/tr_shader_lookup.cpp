// tr_shader_lookup.cpp -- shaders found by name and by handle, the
// registration exports, remapping and the "sort" keyword. Finding or making
// the record of a name and lightmap index is each library's registry
// (R_FindOrCreateShader).
#include <stdlib.h>

#include "tr_local.h"

// Resolves shader names and integer handles to records in tr.shaders, with tr.defaultShader
// standing in where the lookups find nothing. Registration runs through R_FindShader into the
// library's registry and hands out the record's index, which R_GetShaderByHandle later turns back
// into the record. Remapping links existing records through remappedShader and registers a name
// first when no record carries it. The sort keyword is separate from these: it writes to the
// global shader that is being parsed.
renderShader_t *R_FindShader(const char *name, int lightmapIndex, qboolean mipRawImage) {
    if (!name || !name[0]) return tr.defaultShader;
    return R_FindOrCreateShader(name, lightmapIndex, mipRawImage);
}

// Does the shader's name equal the name without its extension?
static bool R_ShaderNamed(const renderShader_t *sh, const char *strippedName) {
    return Y_stricmp(sh->name, strippedName) == 0;
}

renderShader_t *R_FindShaderByName(const char *name) {
    if (!name || !name[0]) return tr.defaultShader;
    char strippedName[MAX_QPATH];
    COM_StripExtension(name, strippedName, sizeof(strippedName));
    // The lightmap index plays no part here, so of several variants of a name the one with the
    // lowest index wins. Nothing is registered on a miss.
    for (int i = 0; i < tr.numShaders; i++)
        if (R_ShaderNamed(tr.shaders[i], strippedName)) return tr.shaders[i];
    return tr.defaultShader;
}

renderShader_t *R_GetShaderByHandle(qhandle_t hShader) {
    if (hShader < 0 || hShader >= tr.numShaders) {
        ri.Printf(PRINTLVL_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", hShader);
        return tr.defaultShader;
    }
    return tr.shaders[hShader];
}

// ===========================================================================
// registration exports
// ===========================================================================

qhandle_t R_RegisterShaderHandle(const char *name, int lightmapIndex, qboolean mipRawImage) {
    if (!tr.registered || !name) return 0;
    // A name of exactly MAX_QPATH characters is refused too, since the terminator needs a byte.
    if (strlen(name) >= MAX_QPATH) {
        ri.Printf(PRINTLVL_NORMAL, "Shader name exceeds MAX_YPATH\n");
        return 0;
    }
    renderShader_t *sh = R_FindShader(name, lightmapIndex, mipRawImage);
    // A record marked as default gives 0, so a caller can test the handle for failure.
    return sh->isDefault ? 0 : sh->index;
}

qhandle_t RE_RegisterShaderLightMap(const char *name, int lightmapIndex) {
    return R_RegisterShaderHandle(name, lightmapIndex, qtrue);
}

qhandle_t RE_RegisterShader(const char *name) { return R_RegisterShaderHandle(name, LIGHTMAP_2D, qtrue); }

qhandle_t RE_RegisterShaderNoMip(const char *name) { return R_RegisterShaderHandle(name, LIGHTMAP_2D, qfalse); }

// ===========================================================================
// remapping
// ===========================================================================

// The latest registered record of a name (the head of its registry chain),
// registered now when there is none; null or the default when it cannot be.
static renderShader_t *R_RemapTarget(const char *name) {
    if (name && name[0]) {
        char strippedName[MAX_QPATH];
        COM_StripExtension(name, strippedName, sizeof(strippedName));
        // Walking down from the highest index finds the newest variant, whereas R_FindShaderByName
        // finds the oldest.
        for (int i = tr.numShaders - 1; i >= 0; i--)
            if (R_ShaderNamed(tr.shaders[i], strippedName)) return tr.shaders[i];
    }
    if (!name || !name[0]) return nullptr;
    if (strlen(name) >= MAX_QPATH) {
        ri.Printf(PRINTLVL_NORMAL, "Shader name exceeds MAX_YPATH\n");
        return R_GetShaderByHandle(0);
    }
    renderShader_t *sh = R_FindShader(name, 0, qtrue);
    return R_GetShaderByHandle(sh->isDefault ? 0 : sh->index);
}

void R_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset) {
    renderShader_t *sh = R_RemapTarget(oldShader);
    // Both names are resolved before any record is changed, so a failure on either side leaves the
    // existing remaps alone.
    if (!sh || sh == tr.defaultShader) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: R_RemapShader: shader %s not found\n", oldShader ? oldShader : "");
        return;
    }
    renderShader_t *sh2 = R_RemapTarget(newShader);
    if (!sh2 || sh2 == tr.defaultShader) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: R_RemapShader: new shader %s not found\n", newShader ? newShader : "");
        return;
    }

    // every lightmap variant of the old name
    char strippedName[MAX_QPATH];
    COM_StripExtension(oldShader, strippedName, sizeof(strippedName));
    for (int i = 0; i < tr.numShaders; i++) {
        renderShader_t *s = tr.shaders[i];
        // The target never points at itself: remapping a name to itself clears the link of its
        // newest variant and points the older variants at that one.
        if (R_ShaderNamed(s, strippedName)) s->remappedShader = s == sh2 ? nullptr : sh2;
    }
    // The offset is stored on the target, so it is shared by every shader remapped to it; a null
    // timeOffset keeps the value already there.
    if (timeOffset) sh2->timeOffset = atof(timeOffset);
}

// ===========================================================================
// the "sort" keyword of a shader body
// ===========================================================================

void ParseSort(const char **text) {
    static const struct {
        const char *word;
        float sort;
    } sortNames[] = {
        {"portal", SS_PORTAL}, {"sky", SS_SKY},       {"opaque", SS_OPAQUE},   {"decal", SS_DECAL},
        {"seeThrough", SS_SEE_THROUGH}, {"banner", SS_BANNER}, {"additive", SS_ADDITIVE}, {"nearest", SS_NEAREST},
        {"underwater", SS_UNDERWATER},
    };
    const char *token = COM_ParseExt(text, qfalse);
    if (token[0] == 0) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: missing sort parameter in shader '%s'\n", shader.name);
        return;
    }
    for (const auto &row : sortNames)
        if (!Y_stricmp(token, row.word)) {
            shader.sort = row.sort;
            return;
        }
    // Any other word is read as a number, so "sort 5.5" gives 5.5, and text that does not start
    // with a number gives 0.
    shader.sort = (float)atof(token);
}
