// tr_sky.cpp -- the sky pass: a sky shader's batch only tells which part of
// the sky cube the viewer sees; the far box is drawn over that part at the
// far depth, and the batch is refilled with the cloud dome drawn by the
// shader's own stages. The sun is one quad at the far depth after the view.
#include "renderergl1/tr_local.h"

#define HALF_SKY_SUBDIVISIONS 4

static void DrawSkySide(renderImage_t *image, const skySideRange_t &r) {
    GL_Bind(image);
    for (int t = r.tMin + HALF_SKY_SUBDIVISIONS; t < r.tMax + HALF_SKY_SUBDIVISIONS; t++) {
        yglBegin(GL_TRIANGLE_STRIP);
        for (int s = r.sMin + HALF_SKY_SUBDIVISIONS; s <= r.sMax + HALF_SKY_SUBDIVISIONS; s++) {
            yglTexCoord2fv(s_skyTexCoords[t][s]);
            yglVertex3fv(s_skyPoints[t][s]);
            yglTexCoord2fv(s_skyTexCoords[t + 1][s]);
            yglVertex3fv(s_skyPoints[t + 1][s]);
        }
        yglEnd();
    }
}

void R_BuildCloudData(tessBuffer_t *input) {
    const renderShader_t *shader = input->shader;
    input->numIndexes = 0;
    input->numVertexes = 0;
    if (!shader->sky.cloudHeight || !shader->stages[0]) return;
    R_AddCloudDome(true);
}

// The box around the viewer in the identity light.
static void DrawSkyBox(renderShader_t *shader) {
    yglColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
    yglPushMatrix();
    GL_State(0);
    GL_Cull(CT_FRONT_SIDED);
    const float *eye = backEnd.viewParms.orient.origin;
    yglTranslatef(eye[0], eye[1], eye[2]);
    R_DrawSkyBoxSides(shader, DrawSkySide);
    yglPopMatrix();
}

void RB_StageIteratorSky(void) { RB_DrawSkyPass(DrawSkyBox); }

void RB_DrawSun(float scale, renderShader_t *shader) {
    if (!backEnd.skyRenderedThisView) return;

    yglLoadMatrixf(backEnd.viewParms.world.modelMatrix);
    const float *eye = backEnd.viewParms.orient.origin;
    yglTranslatef(eye[0], eye[1], eye[2]);

    vec3_t origin, vec1, vec2;
    R_SunQuad(scale, origin, vec1, vec2);

    yglDepthRange(1, 1);
    byte white[4] = {255, 255, 255, 255};
    RB_BeginSurface(shader, 0);
    RB_AddQuadStamp(origin, vec1, vec2, white);
    RB_EndSurface();
    yglDepthRange(0, 1);
}
