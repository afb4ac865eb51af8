// tr_surface.cpp -- surface tessellation. Least so far: one quad drawn at
// once outside any batch, for blits and the image display.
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

// A scene polygon into the batch as a fan; polygons carry no normals.
void RB_SurfacePolychain(void *surface) {
    const srfPoly_t *p = (const srfPoly_t *)surface;
    const int numv = p->numVerts;
    if (numv < 3) return;
    if (tess.numVertexes + numv > SHADER_MAX_VERTEXES || tess.numIndexes + 3 * (numv - 2) > SHADER_MAX_INDEXES) {
        renderShader_t *shader = tess.shader;
        const int fogNum = tess.fogNum;
        RB_EndSurface();
        RB_BeginSurface(shader, fogNum);
    }
    const int first = tess.numVertexes;
    for (int i = 0; i < numv; i++) {
        float *xyz = tess.xyz[first + i];
        VectorCopy(p->verts[i].xyz, xyz);
        xyz[3] = 1;
        tess.texCoords[first + i][0][0] = p->verts[i].st[0];
        tess.texCoords[first + i][0][1] = p->verts[i].st[1];
        for (int c = 0; c < 4; c++) tess.color[first + i][c] = (uint16_t)(p->verts[i].modulate[c] * 257);
    }
    for (int i = 0; i < numv - 2; i++) {
        tess.indexes[tess.numIndexes + 0] = first;
        tess.indexes[tess.numIndexes + 1] = first + i + 1;
        tess.indexes[tess.numIndexes + 2] = first + i + 2;
        tess.numIndexes += 3;
    }
    tess.numVertexes += numv;
}

// Least so far: the world's, the models' and the entities' surfaces are
// tessellated by their own issues; their codes draw nothing yet.
void (*rb_surfaceTable[SURFTYPE_NUM_TYPES])(void *) = {
    RB_SurfaceBad,  RB_SurfaceSkip, RB_SurfaceSkip,  RB_SurfaceSkip,  RB_SurfaceSkip,  RB_SurfacePolychain, RB_SurfaceSkip,
    RB_SurfaceSkip, RB_SurfaceSkip, RB_SurfaceFlare, RB_SurfaceSkip,  RB_SurfaceSkip,  RB_SurfaceSkip,
};
