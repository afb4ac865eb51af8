// tr_shader.cpp -- the shader registry. Least so far: no scripts are read;
// a name becomes a record of its own with the image of that name, or a
// default record (which keeps its name) when there is no such image. The
// lookups by name and handle and the registration exports are the shared
// tr_shader_lookup.cpp.
#include <string.h>

#include "renderergl2/tr_local.h"

renderShader_t shader;  // the working copy of the shader being parsed
shaderBuild_t shaderBuild;

static renderShader_t *R_NewShader(const char *name, int lightmapIndex) {
    renderShader_t *sh = (renderShader_t *)ri.Hunk_Alloc(sizeof(renderShader_t), HUNKPREF_LOW);
    Y_strncpyz(sh->name, name, sizeof(sh->name));
    sh->lightmapIndex = lightmapIndex;
    sh->sort = SS_OPAQUE;
    sh->index = tr.numShaders;
    sh->sortedIndex = tr.numShaders;
    tr.shaders[tr.numShaders] = sh;
    tr.sortedShaders[tr.numShaders++] = sh;
    return sh;
}

void R_InitShaders(void) {
    tr.numShaders = 0;
    tr.defaultShader = R_NewShader("<default>", LIGHTMAP_NONE);
    tr.defaultShader->isDefault = qtrue;
}

renderShader_t *R_FindOrCreateShader(const char *name, int lightmapIndex, qboolean mipRawImage) {
    char strippedName[MAX_QPATH];
    COM_StripExtension(name, strippedName, sizeof(strippedName));
    for (int i = 0; i < tr.numShaders; i++) {
        renderShader_t *sh = tr.shaders[i];
        if (!Y_stricmp(sh->name, strippedName) && (sh->lightmapIndex == lightmapIndex || sh->isDefault)) return sh;
    }
    if (tr.numShaders == MAX_SHADERS) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: R_FindOrCreateShader - MAX_SHADERS hit\n");
        return tr.defaultShader;
    }
    const renderImage_t *image =
        R_FindImageFile(name, 0, mipRawImage ? TEXFLAG_MIPMAP | TEXFLAG_PICMIP : TEXFLAG_EDGE_CLAMP);
    renderShader_t *sh = R_NewShader(strippedName, lightmapIndex);
    if (!image) {
        ri.Printf(PRINTLVL_DEVELOPER, "Couldn't find image file for shader %s\n", name);
        sh->isDefault = qtrue;
    }
    return sh;
}

qhandle_t RE_RegisterShader3D(const char *name) { return R_RegisterShaderHandle(name, LIGHTMAP_NONE, qfalse); }

void R_ShaderList_f(void) {}
