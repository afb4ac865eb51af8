// tr_shader.cpp -- the shader registry. Least so far: the default shader,
// handle 0, stands for every shader (the lookups by name and handle are the
// shared tr_shader_lookup.cpp).
#include <string.h>

#include "renderergl2/tr_local.h"

void R_InitShaders(void) {
    renderShader_t *shader = (renderShader_t *)ri.Hunk_Alloc(sizeof(renderShader_t), HUNKPREF_LOW);
    Y_strncpyz(shader->name, "<default>", sizeof(shader->name));
    shader->lightmapIndex = -1;  // LIGHTMAP_NONE
    shader->defaultShader = qtrue;
    shader->index = tr.numShaders;
    tr.shaders[tr.numShaders++] = shader;
    tr.defaultShader = shader;
}

qhandle_t RE_RegisterShader3D(const char *name) {
    if (name && strlen(name) >= MAX_QPATH) return 0;
    renderShader_t *shader = R_FindShader(name, -4, qtrue);  // LIGHTMAP_UI
    return shader->defaultShader ? 0 : shader->index;
}

void R_ShaderList_f(void) {}
