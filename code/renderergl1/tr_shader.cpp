// tr_shader.cpp -- the shader registry. Least so far: one default shader,
// handle 0, stands for every shader; a name still registers the image of
// that name, which its shader will be made of.
#include "renderergl1/tr_local.h"

static renderShader_t defaultShader;

void R_InitShaders(void) {
    defaultShader = renderShader_t{};
    Y_strncpyz(defaultShader.name, "<default>", sizeof(defaultShader.name));
    defaultShader.defaultShader = qtrue;
    tr.defaultShader = &defaultShader;
}

renderShader_t *R_FindShader(const char *name, int lightmapIndex, qboolean mipRawImage) {
    if (!name || !name[0] || !tr.registered) return tr.defaultShader;
    R_IssuePendingRenderCommands();  // an image may be uploaded
    R_FindImageFile(name, 0, mipRawImage ? TEXFLAG_MIPMAP | TEXFLAG_PICMIP : TEXFLAG_EDGE_CLAMP);
    return tr.defaultShader;
}

renderShader_t *R_GetShaderByHandle(qhandle_t hShader) {
    if (hShader != 0) ri.Printf(PRINTLVL_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", hShader);
    return tr.defaultShader;
}

qhandle_t RE_RegisterShader(const char *name) { return R_FindShader(name, -4, qtrue)->index; }

qhandle_t RE_RegisterShaderNoMip(const char *name) { return R_FindShader(name, -4, qfalse)->index; }

qhandle_t RE_RegisterShader3D(const char *name) { return R_FindShader(name, -4, qtrue)->index; }

void R_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset) {}

void R_ShaderList_f(void) {}
