// tr_shader.cpp -- the shader registry. Least so far: one default shader,
// handle 0, stands for every shader (the lookups by name and handle are the
// shared tr_shader_lookup.cpp).
#include "renderergl1/tr_local.h"

static renderShader_t defaultShader;

void R_InitShaders(void) {
    defaultShader = renderShader_t{};
    Y_strncpyz(defaultShader.name, "<default>", sizeof(defaultShader.name));
    defaultShader.defaultShader = qtrue;
    tr.defaultShader = &defaultShader;
}

qhandle_t RE_RegisterShader3D(const char *name) { return R_FindShader(name, -4, qtrue)->index; }

void R_ShaderList_f(void) {}
