// tr_surface.cpp -- surface tessellation. Least so far: one quad drawn at
// once outside any batch, for blits and the image display; the handler
// table tessellates nothing but flares; the batch's overflow rule.
#include <string.h>

#include "renderergl2/tr_local.h"

void RB_InstantQuad2(vec4_t quadVerts[4], vec2_t texCoords[4]) {
    GLimp_LogComment("--- RB_InstantQuad2 ---\n");
    tess.numVertexes = 0;
    tess.numIndexes = 0;
    tess.firstIndex = 0;
    for (int i = 0; i < 4; i++) {
        memcpy(tess.xyz[i], quadVerts[i], sizeof(vec4_t));
        tess.texCoords[i][0][0] = texCoords[i][0];
        tess.texCoords[i][0][1] = texCoords[i][1];
    }
    tess.numVertexes = 4;
    static const uint32_t quadIndexes[6] = {0, 1, 2, 0, 2, 3};
    memcpy(tess.indexes, quadIndexes, sizeof(quadIndexes));
    tess.numIndexes = 6;

    RB_UpdateTessVao(ATTR_POSITION | ATTR_TEXCOORD);
    R_DrawElements(tess.numIndexes, tess.firstIndex);

    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.firstIndex = 0;
}

void RB_InstantQuad(vec4_t quadVerts[4]) {
    vec2_t texCoords[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const vec4_t white = {1, 1, 1, 1};
    GLSL_BindProgram(&tr.textureColorProgram);
    GLSL_SetUniformMat4(&tr.textureColorProgram, UNIFORM_MODELVIEWPROJECTIONMATRIX, glState.mvpMatrix);
    GLSL_SetUniformVec4(&tr.textureColorProgram, UNIFORM_COLOR, white);
    RB_InstantQuad2(quadVerts, texCoords);
}

// Least: the handlers of world, model and scene geometry come with the
// tessellation issue; until then their surfaces draw nothing.
void (*rb_surfaceTable[NUM_SURFACE_TYPES])(void *) = {
    RB_SurfaceBad,  RB_SurfaceSkip, RB_SurfaceSkip,   RB_SurfaceSkip, RB_SurfaceSkip, RB_SurfaceSkip, RB_SurfaceSkip,
    RB_SurfaceSkip, RB_SurfaceSkip, RB_SurfaceFlare,  RB_SurfaceSkip, RB_SurfaceSkip, RB_SurfaceSkip,
};

void RB_CheckOverflow(int verts, int indexes) {
    if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES) return;
    RB_EndSurface();
    if (verts >= SHADER_MAX_VERTEXES)
        ri.Error(ERRLVL_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
    if (indexes >= SHADER_MAX_INDEXES)
        ri.Error(ERRLVL_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
    RB_BeginSurface(tess.shader, tess.fogNum, tess.cubemapIndex);
}
