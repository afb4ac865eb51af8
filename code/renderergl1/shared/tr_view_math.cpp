// tr_view_math.cpp -- what both libraries compute alike for views: matrix
// products and transforms through the current orientation (tr.orient),
// mirror reflections, clip and window coordinates, the radix pass of the
// draw-surface sort, the fog of a sprite, and the front of R_RenderView.
#include <math.h>
#include <string.h>

#include "tr_local.h"

void myGlMultMatrix(const float *a, const float *b, float *out) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                             a[i * 4 + 3] * b[3 * 4 + j];
}

void R_LocalNormalToWorld(const vec3_t local, vec3_t world) {
    for (int i = 0; i < 3; i++)
        world[i] = local[0] * tr.orient.axis[0][i] + local[1] * tr.orient.axis[1][i] + local[2] * tr.orient.axis[2][i];
}

void R_LocalPointToWorld(const vec3_t local, vec3_t world) {
    R_LocalNormalToWorld(local, world);
    VectorAdd(world, tr.orient.origin, world);
}

void R_WorldToLocal(const vec3_t world, vec3_t local) {
    local[0] = DotProduct(world, tr.orient.axis[0]);
    local[1] = DotProduct(world, tr.orient.axis[1]);
    local[2] = DotProduct(world, tr.orient.axis[2]);
}

void R_MirrorVector(const vec3_t in, const orientationr_t *surface, const orientationr_t *camera, vec3_t out) {
    VectorClear(out);
    for (int i = 0; i < 3; i++) {
        const float d = DotProduct(in, surface->axis[i]);
        VectorMA(out, d, camera->axis[i], out);
    }
}

void R_MirrorPoint(const vec3_t in, const orientationr_t *surface, const orientationr_t *camera, vec3_t out) {
    vec3_t local, transformed;
    VectorSubtract(in, surface->origin, local);
    R_MirrorVector(local, surface, camera, transformed);
    VectorAdd(transformed, camera->origin, out);
}

void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix, vec4_t eye,
                            vec4_t dst) {
    for (int i = 0; i < 4; i++)
        eye[i] = src[0] * modelMatrix[i + 0 * 4] + src[1] * modelMatrix[i + 1 * 4] + src[2] * modelMatrix[i + 2 * 4] +
                 modelMatrix[i + 3 * 4];
    for (int i = 0; i < 4; i++)
        dst[i] = eye[0] * projectionMatrix[i + 0 * 4] + eye[1] * projectionMatrix[i + 1 * 4] +
                 eye[2] * projectionMatrix[i + 2 * 4] + eye[3] * projectionMatrix[i + 3 * 4];
}

// A window coordinate that can become an int.
static bool R_WindowCoordinateFits(float v) { return isfinite(v) && v > -2147483000.0f && v < 2147483000.0f; }

qboolean R_TransformClipToWindow(const vec4_t clip, const viewParms_t *view, vec4_t normalized, vec4_t window) {
    normalized[0] = clip[0] / clip[3];
    normalized[1] = clip[1] / clip[3];
    normalized[2] = (clip[2] + clip[3]) / (2 * clip[3]);

    window[0] = 0.5f * (1.0f + normalized[0]) * view->viewportWidth;
    window[1] = 0.5f * (1.0f + normalized[1]) * view->viewportHeight;
    window[2] = normalized[2];

    if (!R_WindowCoordinateFits(window[0] + 0.5f) || !R_WindowCoordinateFits(window[1] + 0.5f)) {
        window[0] = window[1] = -1;  // off screen
        return qfalse;
    }
    window[0] = (float)(int)(window[0] + 0.5f);
    window[1] = (float)(int)(window[1] + 0.5f);
    return qtrue;
}

void R_Radix(int byte, int size, const drawSurf_t *source, drawSurf_t *dest) {
    int count[256] = {0}, index[256];
    const int shift = byte * 8;
    for (int i = 0; i < size; i++) count[(source[i].sort >> shift) & 0xff]++;
    index[0] = 0;
    for (int i = 1; i < 256; i++) index[i] = index[i - 1] + count[i - 1];
    for (int i = 0; i < size; i++) dest[index[(source[i].sort >> shift) & 0xff]++] = source[i];
}

int R_SpriteFogNum(const trRefEntity_t *ent) {
    if ((tr.refdef.rdflags & RDF_NOWORLDMODEL) || !tr.world) return 0;
    if (ent->e.renderfx & RF_CROSSHAIR) return 0;
    for (int i = 1; i < tr.world->numfogs; i++) {
        const worldFog_t *fog = &tr.world->fogs[i];
        int j;
        for (j = 0; j < 3; j++) {
            if (ent->e.origin[j] - ent->e.radius >= fog->bounds[1][j]) break;
            if (ent->e.origin[j] + ent->e.radius <= fog->bounds[0][j]) break;
        }
        if (j == 3) return i;
    }
    return 0;
}

void R_RenderView(viewParms_t *parms) {
    if (parms->viewportWidth <= 0 || parms->viewportHeight <= 0) return;
    R_RenderViewBody(parms);
}
