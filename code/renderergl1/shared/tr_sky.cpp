// tr_sky.cpp -- the sky cube's geometry: box points of the six sides and the
// cloud layer's texture coordinates, which the shader parser prepares for
// each sky shader with clouds. The sky's drawing comes with the sky pass.
#include <math.h>

#include "tr_local.h"

#define SKY_SUBDIVISIONS 8
#define HALF_SKY_SUBDIVISIONS (SKY_SUBDIVISIONS / 2)

float s_cloudTexCoords[6][SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];

static const float sky_min = 0.0f, sky_max = 1.0f;

// Signed 1-based picks from (s b, t b, b) giving each side's point.
static const int st_to_vec[6][3] = {
    {3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3},
};

void R_SkyBoxPoint(int side, float s, float t, vec3_t point, float st[2]) {
    const float boxSize = (float)((double)backEnd.viewParms.zFar * 0.5714285714285714);
    const vec3_t b = {s * boxSize, t * boxSize, boxSize};
    for (int j = 0; j < 3; j++) {
        const int k = st_to_vec[side][j];
        point[j] = k < 0 ? -b[-k - 1] : b[k - 1];
    }
    if (!st) return;
    s = (s + 1) * 0.5f;
    t = (t + 1) * 0.5f;
    s = s < sky_min ? sky_min : s > sky_max ? sky_max : s;
    t = t < sky_min ? sky_min : t > sky_max ? sky_max : t;
    st[0] = s;
    st[1] = 1.0f - t;
}

void R_InitSkyTexCoords(float heightCloud) {
    const float radiusWorld = 4096;
    backEnd.viewParms.zFar = 1024;  // a box size before any view set one

    for (int side = 0; side < 6; side++)
        for (int t = 0; t <= SKY_SUBDIVISIONS; t++)
            for (int s = 0; s <= SKY_SUBDIVISIONS; s++) {
                vec3_t v;
                R_SkyBoxPoint(side, (s - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS,
                              (t - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS, v, nullptr);
                // where the view ray meets a sphere of radius R + h centred R below
                const float lengthSq = DotProduct(v, v);
                const float p =
                    (1.0f / (2 * lengthSq)) *
                    (-2 * v[2] * radiusWorld +
                     2 * sqrtf(v[2] * v[2] * radiusWorld * radiusWorld + 2 * lengthSq * radiusWorld * heightCloud +
                               lengthSq * heightCloud * heightCloud));
                VectorScale(v, p, v);
                v[2] += radiusWorld;
                VectorNormalize(v);
                s_cloudTexCoords[side][t][s][0] = Y_acos(v[0]);
                s_cloudTexCoords[side][t][s][1] = Y_acos(v[1]);
            }
}
