// tr_fog_coords.cpp -- the fog texture coordinates of the batch: s runs with
// the distance from the eye, t with the depth below the fog volume's surface
// (the fog image fades in along both).
#include "tr_local.h"

void RB_CalcFogTexCoords(float *st) {
    const worldFog_t *fog = tr.world->fogs + tess.fogNum;
    const orientationr_t *ori = &backEnd.orient;
    const orientationr_t *eye = &backEnd.viewParms.orient;

    // the distance vector: the eye's forward axis in the object frame
    vec3_t local;
    VectorSubtract(ori->origin, eye->origin, local);
    vec4_t fogDistanceVector, fogDepthVector = {0, 0, 0, 0};
    fogDistanceVector[0] = -ori->modelMatrix[2];
    fogDistanceVector[1] = -ori->modelMatrix[6];
    fogDistanceVector[2] = -ori->modelMatrix[10];
    fogDistanceVector[3] = DotProduct(local, eye->axis[0]);
    for (int i = 0; i < 3; i++) fogDistanceVector[i] *= fog->tcScale;
    fogDistanceVector[3] *= fog->tcScale;
    fogDistanceVector[3] += 1.0f / 512;

    // the depth vector: the fog surface's plane in the object frame
    float eyeT;
    bool eyeOutside;
    if (fog->hasSurface) {
        fogDepthVector[0] = fog->surface[0] * ori->axis[0][0] + fog->surface[1] * ori->axis[0][1] + fog->surface[2] * ori->axis[0][2];
        fogDepthVector[1] = fog->surface[0] * ori->axis[1][0] + fog->surface[1] * ori->axis[1][1] + fog->surface[2] * ori->axis[1][2];
        fogDepthVector[2] = fog->surface[0] * ori->axis[2][0] + fog->surface[1] * ori->axis[2][1] + fog->surface[2] * ori->axis[2][2];
        fogDepthVector[3] = -fog->surface[3] + DotProduct(ori->origin, fog->surface);
        eyeT = DotProduct(ori->viewOrigin, fogDepthVector) + fogDepthVector[3];
        eyeOutside = eyeT < 0;
    } else {
        eyeT = 1;  // the eye counts as inside
        eyeOutside = false;
    }

    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        const float *v = tess.xyz[i];
        const float s = DotProduct(v, fogDistanceVector) + fogDistanceVector[3];
        float t = DotProduct(v, fogDepthVector) + fogDepthVector[3];
        if (eyeOutside) {
            t = t < 1.0f ? 1.0f / 32 : 1.0f / 32 + 30.0f / 32 * t / (t - eyeT);
        } else {
            t = t < 0 ? 1.0f / 32 : 31.0f / 32;
        }
        st[0] = s;
        st[1] = t;
    }
}
