// tr_view_math.cpp -- what both libraries compute alike for views: matrix
// products and transforms through the current orientation (tr.orient),
// mirror reflections, clip and window coordinates, entity orientations,
// the perspective projection with its side planes, the radix pass of the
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

// ===========================================================================
// orientations and projection
// ===========================================================================

void R_RotateForEntity(const trRefEntity_t *ent, const viewParms_t *viewParms, orientationr_t *orient) {
    if (ent->e.reType != RT_MODEL) {
        *orient = viewParms->world;
        return;
    }
    VectorCopy(ent->e.origin, orient->origin);
    VectorCopy(ent->e.axis[0], orient->axis[0]);
    VectorCopy(ent->e.axis[1], orient->axis[1]);
    VectorCopy(ent->e.axis[2], orient->axis[2]);

    float glMatrix[16];
    for (int row = 0; row < 3; row++) {
        glMatrix[row + 0] = orient->axis[0][row];
        glMatrix[row + 4] = orient->axis[1][row];
        glMatrix[row + 8] = orient->axis[2][row];
        glMatrix[row + 12] = orient->origin[row];
    }
    glMatrix[3] = glMatrix[7] = glMatrix[11] = 0;
    glMatrix[15] = 1;
    myGlMultMatrix(glMatrix, viewParms->world.modelMatrix, orient->modelMatrix);

    // the eye in the entity's space; a scaled axis scales the distances
    vec3_t delta;
    VectorSubtract(viewParms->orient.origin, orient->origin, delta);
    float axisLength = 1;
    if (ent->e.nonNormalizedAxes) {
        axisLength = VectorLength(ent->e.axis[0]);
        axisLength = axisLength ? 1.0f / axisLength : 0;
    }
    for (int k = 0; k < 3; k++) orient->viewOrigin[k] = DotProduct(delta, orient->axis[k]) * axisLength;
}

// A frustum plane through `origin` whose normal is a * forward + b * side.
static void R_SetFrustumPlane(plane_t *plane, float a, const vec3_t forward, float b, const vec3_t side,
                              const vec3_t origin) {
    VectorScale(forward, a, plane->normal);
    VectorMA(plane->normal, b, side, plane->normal);
    plane->type = PLANE_NON_AXIAL;
    plane->dist = DotProduct(origin, plane->normal);
    SetPlaneSignbits(plane);
}

void R_SetupFrustum(viewParms_t *dest, float xmin, float xmax, float ymax, float zProj, float stereoSep) {
    const vec3_t *axis = dest->orient.axis;
    vec3_t ofsorigin;
    VectorCopy(dest->orient.origin, ofsorigin);

    if (stereoSep == 0 && xmin == -xmax) {
        const float length = sqrtf(xmax * xmax + zProj * zProj);
        R_SetFrustumPlane(&dest->frustum[0], xmax / length, axis[0], zProj / length, axis[1], ofsorigin);
        R_SetFrustumPlane(&dest->frustum[1], xmax / length, axis[0], -zProj / length, axis[1], ofsorigin);
    } else {
        // both eyes' planes pass through the eye moved along the left axis
        VectorMA(ofsorigin, stereoSep, axis[1], ofsorigin);
        float o = xmax + stereoSep, length = sqrtf(o * o + zProj * zProj);
        R_SetFrustumPlane(&dest->frustum[0], o / length, axis[0], zProj / length, axis[1], ofsorigin);
        o = xmin + stereoSep;
        length = sqrtf(o * o + zProj * zProj);
        R_SetFrustumPlane(&dest->frustum[1], -o / length, axis[0], -zProj / length, axis[1], ofsorigin);
    }

    const float length = sqrtf(ymax * ymax + zProj * zProj);
    R_SetFrustumPlane(&dest->frustum[2], ymax / length, axis[0], zProj / length, axis[2], ofsorigin);
    R_SetFrustumPlane(&dest->frustum[3], ymax / length, axis[0], -zProj / length, axis[2], ofsorigin);
}

void R_SetupProjection(viewParms_t *dest, float zProj, qboolean computeFrustum) {
    float stereoSep = r_stereoSeparation->value;
    if (stereoSep != 0) {
        if (dest->stereoFrame == STEREO_LEFT)
            stereoSep = zProj / stereoSep;
        else if (dest->stereoFrame == STEREO_RIGHT)
            stereoSep = zProj / -stereoSep;
        else
            stereoSep = 0;
    }

    const float ymax = zProj * tanf(dest->fovY * (float)M_PI / 360.0f);
    const float xmax = zProj * tanf(dest->fovX * (float)M_PI / 360.0f);
    const float width = 2 * xmax, height = 2 * ymax;

    float *m = dest->projectionMatrix;
    m[0] = 2 * zProj / width;
    m[4] = 0;
    m[8] = 2 * stereoSep / width;
    m[12] = 2 * zProj * stereoSep / width;
    m[1] = 0;
    m[5] = 2 * zProj / height;
    m[9] = 0;
    m[13] = 0;
    m[3] = 0;
    m[7] = 0;
    m[11] = -1;
    m[15] = 0;

    if (computeFrustum) R_SetupFrustum(dest, -xmax, xmax, ymax, zProj, stereoSep);
}
