// tr_shader_lookup.cpp -- shaders found by name and by handle, the
// registration exports and remapping. Least so far: every name gives the
// default shader, after registering the image of that name (which its
// shader will be made of), so that images are reached through shaders.
#include "tr_local.h"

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

void R_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset) {}
