// tr_flares.cpp -- this library's part of the flare pass of a view, after
// its surfaces: each flare's depth pixel read back for the shared test and
// fade (shared/tr_flares.cpp), the visible ones drawn as squares with the
// flare shader in window coordinates.
#include "renderergl1/tr_local.h"

float RB_ReadFlareDepth(const flareState_t *f) {
    glState.finishCalled = qfalse;  // the read-back waits like a finish
    float depth = 1;
    yglReadPixels(f->windowX, f->windowY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

static void RB_RenderFlare(flareState_t *f) {
    float size;
    vec3_t color;
    if (!RB_FlareLook(f, &size, color)) return;
    byte rgba[4];
    for (int i = 0; i < 3; i++) rgba[i] = (byte)(color[i] < 0 ? 0 : color[i] > 255 ? 255 : (int)color[i]);
    rgba[3] = 255;

    RB_BeginSurface(tr.flareShader, f->fogNum);
    flareCorner_t corners[4];
    RB_FlareSquare(f, size, corners);
    for (int i = 0; i < 4; i++) {
        const int n = tess.numVertexes++;
        tess.xyz[n][0] = corners[i].x;
        tess.xyz[n][1] = corners[i].y;
        tess.xyz[n][2] = 0;  // inside the ortho projection's depth range
        tess.texCoords[n][0][0] = corners[i].s;
        tess.texCoords[n][0][1] = corners[i].t;
        memcpy(tess.vertexColors[n], rgba, 4);
    }
    for (int i = 0; i < 6; i++) tess.indexes[tess.numIndexes++] = rb_flareIndexes[i];
    RB_EndSurface();
}

void RB_RenderFlares(void) {
    if (!RB_TestViewFlares()) return;

    const viewParms_t &view = backEnd.viewParms;
    if (view.isPortal) yglDisable(GL_CLIP_PLANE0);
    yglPushMatrix();
    yglLoadIdentity();
    yglMatrixMode(GL_PROJECTION);
    yglPushMatrix();
    yglLoadIdentity();
    yglOrtho(view.viewportX, view.viewportX + view.viewportWidth, view.viewportY, view.viewportY + view.viewportHeight,
             -99999, 99999);

    for (flareState_t *f = r_activeFlares; f; f = f->next) {
        if (f->frameSceneNum == view.frameSceneNum && f->inPortal == view.isPortal && f->drawIntensity)
            RB_RenderFlare(f);
    }

    yglPopMatrix();
    yglMatrixMode(GL_MODELVIEW);
    yglPopMatrix();
}
