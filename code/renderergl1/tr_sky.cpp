// tr_sky.cpp -- the sky pass: a sky shader's batch only tells which part of
// the sky cube the viewer sees; the far box is drawn over that part at the
// far depth, and the batch is refilled with the cloud dome drawn by the
// shader's own stages. The sun is one quad at the far depth after the view.
#include <math.h>

#include "renderergl1/tr_local.h"

#define SKY_SUBDIVISIONS 8
#define HALF_SKY_SUBDIVISIONS (SKY_SUBDIVISIONS / 2)

static float s_skyPoints[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][3];
static float s_skyTexCoords[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];

// Which of the shader's six box images each side shows.
static const int sky_texorder[6] = {0, 2, 1, 3, 4, 5};

// The grid rectangle of a side's seen region widened to quarter steps, in
// grid units -4..4; false when nothing of the side is left to draw.
static bool SkySideBounds(int side, int *sMin, int *sMax, int *tMin, int *tMax) {
    const double lo[2] = {floor(sky_mins[0][side] * (double)HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS,
                          floor(sky_mins[1][side] * (double)HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS};
    const double hi[2] = {ceil(sky_maxs[0][side] * (double)HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS,
                          ceil(sky_maxs[1][side] * (double)HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS};
    if (lo[0] >= hi[0] || lo[1] >= hi[1]) return false;
    // an unseen side keeps its reset values (9999 .. -9999) and is refused above
    auto grid = [](double v) {
        v *= HALF_SKY_SUBDIVISIONS;
        return v < -HALF_SKY_SUBDIVISIONS ? -HALF_SKY_SUBDIVISIONS : v > HALF_SKY_SUBDIVISIONS ? HALF_SKY_SUBDIVISIONS : (int)v;
    };
    *sMin = grid(lo[0]), *sMax = grid(hi[0]);
    *tMin = grid(lo[1]), *tMax = grid(hi[1]);
    return true;
}

static void DrawSkySide(renderImage_t *image, int sMin, int sMax, int tMin, int tMax) {
    GL_Bind(image);
    for (int t = tMin + HALF_SKY_SUBDIVISIONS; t < tMax + HALF_SKY_SUBDIVISIONS; t++) {
        yglBegin(GL_TRIANGLE_STRIP);
        for (int s = sMin + HALF_SKY_SUBDIVISIONS; s <= sMax + HALF_SKY_SUBDIVISIONS; s++) {
            yglTexCoord2fv(s_skyTexCoords[t][s]);
            yglVertex3fv(s_skyPoints[t][s]);
            yglTexCoord2fv(s_skyTexCoords[t + 1][s]);
            yglVertex3fv(s_skyPoints[t + 1][s]);
        }
        yglEnd();
    }
}

static void DrawSkyBox(renderShader_t *shader) {
    memset(s_skyTexCoords, 0, sizeof(s_skyTexCoords));
    for (int side = 0; side < 6; side++) {
        int sMin, sMax, tMin, tMax;
        if (!SkySideBounds(side, &sMin, &sMax, &tMin, &tMax)) continue;
        for (int t = tMin; t <= tMax; t++)
            for (int s = sMin; s <= sMax; s++)
                R_SkyBoxPoint(side, s / (float)HALF_SKY_SUBDIVISIONS, t / (float)HALF_SKY_SUBDIVISIONS,
                              s_skyPoints[t + HALF_SKY_SUBDIVISIONS][s + HALF_SKY_SUBDIVISIONS],
                              s_skyTexCoords[t + HALF_SKY_SUBDIVISIONS][s + HALF_SKY_SUBDIVISIONS]);
        DrawSkySide(shader->sky.outerBox[sky_texorder[side]], sMin, sMax, tMin, tMax);
    }
}

// Appends one side's grid (box points moved to the viewer) and its cells.
static void FillCloudySkySide(int sMin, int sMax, int tMin, int tMax) {
    const int first = tess.numVertexes;
    const float *eye = backEnd.viewParms.orient.origin;
    for (int t = tMin + HALF_SKY_SUBDIVISIONS; t <= tMax + HALF_SKY_SUBDIVISIONS; t++)
        for (int s = sMin + HALF_SKY_SUBDIVISIONS; s <= sMax + HALF_SKY_SUBDIVISIONS; s++) {
            VectorAdd(s_skyPoints[t][s], eye, tess.xyz[tess.numVertexes]);
            tess.texCoords[tess.numVertexes][0][0] = s_skyTexCoords[t][s][0];
            tess.texCoords[tess.numVertexes][0][1] = s_skyTexCoords[t][s][1];
            if (++tess.numVertexes >= SHADER_MAX_VERTEXES) ri.Error(ERRLVL_DROP, "SHADER_MAX_VERTEXES hit in FillCloudySkySide()");
        }

    const int width = sMax - sMin + 1;
    for (int t = 0; t < tMax - tMin; t++)
        for (int s = 0; s < sMax - sMin; s++) {
            const uint32_t a = first + s + t * width;
            uint32_t *index = tess.indexes + tess.numIndexes;
            index[0] = a, index[1] = a + width, index[2] = a + 1;
            index[3] = a + width, index[4] = a + width + 1, index[5] = a + 1;
            tess.numIndexes += 6;
        }
}

void R_BuildCloudData(tessBuffer_t *input) {
    const renderShader_t *shader = input->shader;
    input->numIndexes = 0;
    input->numVertexes = 0;
    if (!shader->sky.cloudHeight || !shader->stages[0]) return;

    for (int side = 0; side < 5; side++) {  // never under the viewer
        int sMin, sMax, tMin, tMax;
        if (!SkySideBounds(side, &sMin, &sMax, &tMin, &tMax)) continue;
        for (int t = tMin + HALF_SKY_SUBDIVISIONS; t <= tMax + HALF_SKY_SUBDIVISIONS; t++)
            for (int s = sMin + HALF_SKY_SUBDIVISIONS; s <= sMax + HALF_SKY_SUBDIVISIONS; s++) {
                R_SkyBoxPoint(side, (s - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS,
                              (t - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS, s_skyPoints[t][s], nullptr);
                s_skyTexCoords[t][s][0] = s_cloudTexCoords[side][t][s][0];
                s_skyTexCoords[t][s][1] = s_cloudTexCoords[side][t][s][1];
            }
        FillCloudySkySide(sMin, sMax, tMin, tMax);
    }
}

void RB_StageIteratorSky(void) {
    if (r_fastsky->integer) return;

    RB_ClipSkyPolygons();
    yglDepthRange(r_showsky->integer ? 0 : 1, r_showsky->integer ? 0 : 1);

    renderShader_t *shader = tess.shader;
    if (shader->sky.outerBox[0] && shader->sky.outerBox[0] != tr.defaultImage) {
        yglColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
        yglPushMatrix();
        GL_State(0);
        GL_Cull(CT_FRONT_SIDED);
        const float *eye = backEnd.viewParms.orient.origin;
        yglTranslatef(eye[0], eye[1], eye[2]);
        DrawSkyBox(shader);
        yglPopMatrix();
    }

    R_BuildCloudData(&tess);
    RB_StageIteratorGeneric();

    yglDepthRange(0, 1);
    backEnd.skyRenderedThisView = qtrue;
}

void RB_DrawSun(float scale, renderShader_t *shader) {
    if (!backEnd.skyRenderedThisView) return;

    yglLoadMatrixf(backEnd.viewParms.world.modelMatrix);
    const float *eye = backEnd.viewParms.orient.origin;
    yglTranslatef(eye[0], eye[1], eye[2]);

    const float dist = (float)((double)backEnd.viewParms.zFar * 0.5714285714285714);
    const float size = dist * scale;
    vec3_t origin, vec1, vec2;
    VectorScale(tr.sunDirection, dist, origin);
    PerpendicularVector(vec1, tr.sunDirection);
    CrossProduct(tr.sunDirection, vec1, vec2);
    VectorScale(vec1, size, vec1);
    VectorScale(vec2, size, vec2);

    yglDepthRange(1, 1);
    byte white[4] = {255, 255, 255, 255};
    RB_BeginSurface(shader, 0);
    RB_AddQuadStamp(origin, vec1, vec2, white);
    RB_EndSurface();
    yglDepthRange(0, 1);
}
