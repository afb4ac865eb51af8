// tr_shader.cpp -- the shader registry. Least so far: one default shader,
// whose handle 0 every registration answers.
#include "renderergl1/tr_local.h"

static renderShader_t defaultShader;

void R_InitShaders(void) {
    defaultShader = renderShader_t{};
    Y_strncpyz(defaultShader.name, "<default>", sizeof(defaultShader.name));
    defaultShader.defaultShader = qtrue;
    tr.defaultShader = &defaultShader;
}

renderShader_t *R_GetShaderByHandle(qhandle_t hShader) {
    if (hShader != 0) ri.Printf(PRINTLVL_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", hShader);
    return tr.defaultShader;
}

qhandle_t RE_RegisterShader(const char *name) { return 0; }

qhandle_t RE_RegisterShaderNoMip(const char *name) { return 0; }

qhandle_t RE_RegisterShader3D(const char *name) { return 0; }

void R_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset) {}

void R_ShaderList_f(void) {}
