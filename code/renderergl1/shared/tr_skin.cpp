// tr_skin.cpp -- skins: model surface names mapped to shaders, read from
// ".skin" text files or made of a single shader for any other name; the
// skin list of the renderer record (handle 0 the default skin) and the
// "skinlist" command.
#include <string.h>

#include "tr_local.h"

// Hands out handles that index tr.skins and later turns a handle and a surface name into a shader.
// R_InitSkins has to run first: it sets the count to 1 and fills slot 0, which R_GetSkinByHandle
// falls back on. RE_RegisterSkin appends records after it, reading skin text through CommaParse,
// and R_EntitySurfaceShader picks the shader for one surface of an entity.
#define SKIN_TOKEN_SIZE 1024

// The next token of a skin text: commas and white space separate tokens,
// comments are skipped, double quotes hold a token with blanks in it.
char *CommaParse(char **data_p) {
    // The result lives in this one buffer, so the next call overwrites it; copy a token that must
    // outlast that.
    static char com_token[SKIN_TOKEN_SIZE];
    int len = 0;
    com_token[0] = 0;
    char *data = *data_p;
    if (!data) {
        *data_p = nullptr;
        return com_token;
    }

    int c;
    for (;;) {
        // bytes of 128 and above count as white space too
        while ((c = (signed char)*data) <= ' ') {
            // *data_p is not written on this path, so callers must stop on the empty token.
            if (!c) return com_token;  // the cursor stays at the end
            data++;
        }
        c = *data;
        if (c == '/' && data[1] == '/') {
            data += 2;
            while (*data && *data != '\n') data++;
        } else if (c == '/' && data[1] == '*') {
            data += 2;
            while (*data && (*data != '*' || data[1] != '/')) data++;
            if (*data) data += 2;
        } else {
            break;
        }
    }

    if (c == '\"') {
        data++;
        for (;;) {
            c = *data;
            // The terminator is not stepped over, so an unclosed quote ends with the text.
            if (c) data++;
            if (c == '\"' || !c) {
                com_token[len] = 0;
                *data_p = data;
                return com_token;
            }
            // An overlong token keeps its first 1023 characters; the rest is consumed and dropped.
            if (len < SKIN_TOKEN_SIZE - 1) com_token[len++] = (char)c;
        }
    }

    // The first character is taken untested, so a leading comma becomes part of the token: ",abc"
    // comes back whole. Callers step over the comma themselves.
    do {
        if (len < SKIN_TOKEN_SIZE - 1) com_token[len++] = (char)c;
        data++;
        c = (signed char)*data;
    } while (c > ' ' && c != ',');
    com_token[len] = 0;
    *data_p = data;
    return com_token;
}

qhandle_t RE_RegisterSkin(const char *name) {
    if (!tr.registered) return 0;  // no skin list before a start
    if (!name || !name[0]) {
        ri.Printf(PRINTLVL_DEVELOPER, "Empty name passed to RE_RegisterSkin\n");
        return 0;
    }
    if (strlen(name) >= MAX_QPATH) {
        ri.Printf(PRINTLVL_DEVELOPER, "Skin name exceeds MAX_YPATH\n");
        return 0;
    }

    // The search ignores case and starts past the default skin. A record without surfaces marks an
    // earlier failed load, which returns 0 again without rereading the file.
    for (qhandle_t hSkin = 1; hSkin < tr.numSkins; hSkin++) {
        renderSkin_t *skin = tr.skins[hSkin];
        if (!Y_stricmp(skin->name, name)) return skin->numSurfaces ? hSkin : 0;
    }

    if (tr.numSkins == MAX_SKINS) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: RE_RegisterSkin( '%s' ) MAX_SKINS hit\n", name);
        return 0;
    }
    const qhandle_t hSkin = tr.numSkins;
    renderSkin_t *skin = (renderSkin_t *)ri.Hunk_Alloc(sizeof(renderSkin_t), HUNKPREF_LOW);
    memset(skin, 0, sizeof(*skin));
    // The record joins the list before its file is read, so a failed load still uses up a slot.
    tr.skins[tr.numSkins++] = skin;
    Y_strncpyz(skin->name, name, sizeof(skin->name));

    R_IssuePendingRenderCommands();  // shaders may load images

    const size_t len = strlen(name);
    // The length test keeps name + len - 5 from pointing before the string.
    if (len < 5 || strcmp(name + len - 5, ".skin")) {
        skin->surfaces = (skinSurface_t *)ri.Hunk_Alloc(sizeof(skinSurface_t), HUNKPREF_LOW);
        memset(skin->surfaces, 0, sizeof(skinSurface_t));
        skin->surfaces[0].shader = R_FindShader(name, -1, qtrue);
        skin->numSurfaces = 1;
        return hSkin;
    }

    char *text = nullptr;
    ri.FS_ReadFile(name, (void **)&text);
    if (!text) return 0;

    // surfaces gather here, then move into one hunk array of their number
    skinSurface_t parsed[MAX_SKIN_SURFACES];
    int numSurfaces = 0, totalSurfaces = 0;
    char *text_p = text;
    while (text_p && *text_p) {
        char surfName[MAX_QPATH];
        Y_strncpyz(surfName, CommaParse(&text_p), sizeof(surfName));
        if (!surfName[0]) break;
        // R_SkinSurfaceShader compares with strcmp, so names from a skin file match only
        // lower-case surface names.
        Y_strlwr(surfName);
        if (*text_p == ',') text_p++;
        // No second token is read here, so an entry like "tag_head," must end at its comma; text
        // after it would be taken as a surface name.
        if (strstr(surfName, "tag_")) continue;

        const char *shaderName = CommaParse(&text_p);
        // Surfaces past the limit are still parsed and counted, so the warning can give the full
        // total.
        if (numSurfaces < MAX_SKIN_SURFACES) {
            skinSurface_t *surf = &parsed[numSurfaces++];
            Y_strncpyz(surf->name, surfName, sizeof(surf->name));
            surf->shader = R_FindShader(shaderName, -1, qtrue);
        }
        totalSurfaces++;
    }
    ri.FS_FreeFile(text);

    if (totalSurfaces > MAX_SKIN_SURFACES)
        ri.Printf(PRINTLVL_WARNING, "WARNING: Ignoring excess surfaces (found %d, max is %d) in skin '%s'!\n",
                  totalSurfaces, MAX_SKIN_SURFACES, name);
    if (numSurfaces) {
        skin->surfaces = (skinSurface_t *)ri.Hunk_Alloc((int)(sizeof(skinSurface_t) * numSurfaces), HUNKPREF_LOW);
        memcpy(skin->surfaces, parsed, sizeof(skinSurface_t) * numSurfaces);
        skin->numSurfaces = numSurfaces;
    }
    return numSurfaces ? hSkin : 0;
}

// Copies the tr.defaultShader pointer, so that shader must be set up before this call.
void R_InitSkins(void) {
    tr.numSkins = 1;
    renderSkin_t *skin = tr.skins[0] = (renderSkin_t *)ri.Hunk_Alloc(sizeof(renderSkin_t), HUNKPREF_LOW);
    memset(skin, 0, sizeof(*skin));
    Y_strncpyz(skin->name, "<default skin>", sizeof(skin->name));
    skin->numSurfaces = 1;
    skin->surfaces = (skinSurface_t *)ri.Hunk_Alloc(sizeof(skinSurface_t), HUNKPREF_LOW);
    memset(skin->surfaces, 0, sizeof(skinSurface_t));
    skin->surfaces[0].shader = tr.defaultShader;
}

renderSkin_t *R_GetSkinByHandle(qhandle_t hSkin) {
    if (hSkin < 1 || hSkin >= tr.numSkins) return tr.skins[0];
    return tr.skins[hSkin];
}

void R_SkinList_f(void) {
    ri.Printf(PRINTLVL_NORMAL, "------------------\n");
    for (int i = 0; i < tr.numSkins; i++) {
        const renderSkin_t *skin = tr.skins[i];
        ri.Printf(PRINTLVL_NORMAL, "%3i:%s (%d surfaces)\n", i, skin->name, skin->numSurfaces);
        for (int j = 0; j < skin->numSurfaces; j++)
            ri.Printf(PRINTLVL_NORMAL, "       %s = %s\n", skin->surfaces[j].name, skin->surfaces[j].shader->name);
    }
    ri.Printf(PRINTLVL_NORMAL, "------------------\n");
}

// Among duplicate names the first entry wins.
renderShader_t *R_SkinSurfaceShader(const renderSkin_t *skin, const char *surfaceName) {
    for (int i = 0; i < skin->numSurfaces; i++)
        if (!strcmp(skin->surfaces[i].name, surfaceName)) return skin->surfaces[i].shader;
    return tr.defaultShader;
}

// A custom shader beats a custom skin. With a valid skin, a surface it doesn't name gets the
// default shader, not its own; own is returned only when neither override applies, including a
// skin handle out of range.
renderShader_t *R_EntitySurfaceShader(const trRefEntity_t *ent, const char *surfaceName, renderShader_t *own) {
    if (ent->e.customShader) return R_GetShaderByHandle(ent->e.customShader);
    if (ent->e.customSkin > 0 && ent->e.customSkin < tr.numSkins)
        return R_SkinSurfaceShader(R_GetSkinByHandle(ent->e.customSkin), surfaceName);
    return own;
}
