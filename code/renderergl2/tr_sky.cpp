// tr_sky.cpp -- the sky pass: a sky shader's batch only tells which part of
// the sky cube the viewer sees (the shared clipping); the far box is drawn
// over that part through the lightall program at the far depth, and the
// batch is refilled with the cloud dome that the shader's own stages draw.
// The sun is one quad at the far depth after a view that drew sky.
#include "renderergl2/tr_local.h"

#define HALF_SKY_SUBDIVISIONS 4

// One box side's cells appended after the batch's vertexes, drawn with its
// image and taken off the batch again.
static void DrawSkySideVBO(renderImage_t *image, const skySideRange_t &r) {
    const int firstVertex = tess.numVertexes;
    tess.firstIndex = tess.numIndexes;
    GL_BindToTMU(image, TEXUNIT_DIFFUSE);
    GL_Cull(FACE_CULL_NONE);

    for (int t = r.tMin + HALF_SKY_SUBDIVISIONS; t <= r.tMax + HALF_SKY_SUBDIVISIONS; t++)
        for (int s = r.sMin + HALF_SKY_SUBDIVISIONS; s <= r.sMax + HALF_SKY_SUBDIVISIONS; s++) {
            if (tess.numVertexes + 1 >= SHADER_MAX_VERTEXES) {
                tess.firstIndex = 0;
                R_SkyBatchOverflow("SHADER_MAX_VERTEXES hit in DrawSkySideVBO()");
            }
            float *xyz = tess.xyz[tess.numVertexes];
            VectorCopy(s_skyPoints[t][s], xyz);
            xyz[3] = 1;
            tess.texCoords[tess.numVertexes][0][0] = s_skyTexCoords[t][s][0];
            tess.texCoords[tess.numVertexes][0][1] = s_skyTexCoords[t][s][1];
            tess.numVertexes++;
        }

    const int width = r.sMax - r.sMin + 1;
    for (int t = 0; t < r.tMax - r.tMin; t++)
        for (int s = 0; s < r.sMax - r.sMin; s++) {
            if (tess.numIndexes + 6 >= SHADER_MAX_INDEXES) {
                tess.firstIndex = 0;
                R_SkyBatchOverflow("SHADER_MAX_INDEXES hit in DrawSkySideVBO()");
            }
            const uint32_t v = firstVertex + s + t * width;
            uint32_t *index = tess.indexes + tess.numIndexes;
            index[0] = v, index[1] = v + width, index[2] = v + 1;
            index[3] = v + 1, index[4] = v + width, index[5] = v + width + 1;
            tess.numIndexes += 6;
        }

    RB_UpdateTessVao(ATTR_POSITION | ATTR_TEXCOORD);

    glslProgram_t *sp = &tr.lightallPrograms[0];
    GLSL_BindProgram(sp);
    GLSL_SetUniformMat4(sp, UNIFORM_MODELVIEWPROJECTIONMATRIX, glState.mvpMatrix);
    const vec4_t white = {1, 1, 1, 1}, zero = {0, 0, 0, 0}, identity = {1, 0, 0, 1};
    GLSL_SetUniformVec4(sp, UNIFORM_BASECOLOR, white);
    GLSL_SetUniformVec4(sp, UNIFORM_VERTCOLOR, zero);
    GLSL_SetUniformVec4(sp, UNIFORM_DIFFUSETEXMATRIX, identity);
    GLSL_SetUniformVec4(sp, UNIFORM_DIFFUSETEXOFFTURB, zero);
    GLSL_SetUniformInt(sp, UNIFORM_ALPHATEST, 0);

    R_DrawElements(tess.numIndexes - tess.firstIndex, tess.firstIndex);

    tess.numIndexes = tess.firstIndex;
    tess.numVertexes = firstVertex;
    tess.firstIndex = 0;
}

void R_BuildCloudData(tessBuffer_t *input) {
    input->firstIndex = 0;
    input->numIndexes = 0;
    input->numVertexes = 0;
    if (!input->shader->sky.cloudHeight) return;
    // each stage after the first draws the same cells again: its vertexes
    // are appended, the first stage's indexes draw them
    for (int i = 0; i < MAX_SHADER_STAGES && input->stages[i]; i++) R_AddCloudDome(i == 0);
}

// The box around the viewer: the model-view moved there while the sides
// are drawn.
static void DrawSkyBox(renderShader_t *shader) {
    GL_State(0);
    GL_Cull(FACE_CULL_FRONT);
    mat4_t saved, translation, moved;
    Mat4Copy(glState.modelviewMatrix, saved);
    Mat4Translation(backEnd.viewParms.orient.origin, translation);
    Mat4Multiply(saved, translation, moved);
    GL_SetModelviewMatrix(moved);
    R_DrawSkyBoxSides(shader, DrawSkySideVBO);
    GL_SetModelviewMatrix(saved);
}

void RB_StageIteratorSky(void) { RB_DrawSkyPass(DrawSkyBox); }

void RB_DrawSun(float scale, renderShader_t *shader) {
    if (!backEnd.skyRenderedThisView) return;

    mat4_t translation, modelview;
    Mat4Translation(backEnd.viewParms.orient.origin, translation);
    Mat4Multiply(backEnd.viewParms.world.modelMatrix, translation, modelview);
    GL_SetModelviewMatrix(modelview);

    vec3_t origin, side1, side2;
    R_SunQuad(scale, origin, side1, side2);

    yglDepthRange(1, 1);
    const vec4_t white = {1, 1, 1, 1};
    RB_BeginSurface(shader, 0, 0);
    RB_AddQuadStamp(origin, side1, side2, white);
    RB_EndSurface();
    yglDepthRange(0, 1);
}
