// tr_flares.cpp -- this library's part of the flare pass of a view, after
// its surfaces, over the shared pool, test and fade
// (renderergl1/shared/tr_flares.cpp): each flare's depth pixel read back
// (from the resolve target of a multisampled one), the visible ones drawn
// as squares with the flare shader in window coordinates, in 16-bit colour.
#include "renderergl2/tr_local.h"

float RB_ReadFlareDepth(const flareState_t *f) {
    glState.glFinishDone = qfalse;  // the read-back waits like a finish
    // a multisampled target cannot be read: its resolve target is
    framebuffer_t *bound = glState.currentFramebuffer;
    if (tr.msaaResolveFbo) FBO_Bind(tr.msaaResolveFbo);
    float depth = 1;
    yglReadPixels(f->windowX, f->windowY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    if (tr.msaaResolveFbo) FBO_Bind(bound);
    return depth;
}

// A colour channel of 0..255 (times a fog factor) as the batch's 16 bits;
// a map's brighter-than-white flare saturates instead of wrapping.
static uint16_t RB_FlareChannel(float value) {
    const float c = value * 257;
    return !(c > 0) ? 0 : c >= 65535 ? 65535 : (uint16_t)c;
}

static void RB_RenderFlare(flareState_t *f) {
    float size;
    vec3_t color;
    if (!RB_FlareLook(f, &size, color)) return;
    uint16_t rgba[4];
    for (int i = 0; i < 3; i++) rgba[i] = RB_FlareChannel(color[i]);
    rgba[3] = 65535;

    RB_BeginSurface(tr.flareShader, f->fogNum, 0);
    flareCorner_t corners[4];
    RB_FlareSquare(f, size, corners);
    for (int i = 0; i < 4; i++) {
        const int n = tess.numVertexes++;
        tess.xyz[n][0] = corners[i].x;
        tess.xyz[n][1] = corners[i].y;
        tess.xyz[n][2] = 0;  // inside the orthographic depth range
        tess.xyz[n][3] = 1;
        tess.texCoords[n][0][0] = corners[i].s;
        tess.texCoords[n][0][1] = corners[i].t;
        memcpy(tess.color[n], rgba, sizeof(rgba));
    }
    for (int i = 0; i < 6; i++) tess.indexes[tess.numIndexes++] = tess.numVertexes - 4 + rb_flareIndexes[i];
    RB_EndSurface();
}

void RB_RenderFlares(void) {
    if (!RB_TestViewFlares()) return;

    const viewParms_t &view = backEnd.viewParms;
    mat4_t oldProjection, oldModelview, matrix;
    Mat4Copy(glState.projectionMatrix, oldProjection);
    Mat4Copy(glState.modelviewMatrix, oldModelview);
    Mat4Identity(matrix);
    GL_SetModelviewMatrix(matrix);
    Mat4Ortho((float)view.viewportX, (float)(view.viewportX + view.viewportWidth), (float)view.viewportY,
              (float)(view.viewportY + view.viewportHeight), -99999, 99999, matrix);
    GL_SetProjectionMatrix(matrix);

    for (flareState_t *f = r_activeFlares; f; f = f->next) {
        if (f->frameSceneNum == view.frameSceneNum && f->inPortal == view.isPortal && f->drawIntensity)
            RB_RenderFlare(f);
    }

    GL_SetProjectionMatrix(oldProjection);
    GL_SetModelviewMatrix(oldModelview);
}
