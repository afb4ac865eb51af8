// tr_sky.cpp -- the sky cube's geometry: box points of the six sides, the
// cloud layer's texture coordinates, which the shader parser prepares for
// each sky shader with clouds, and the region of each side that the batch's
// sky triangles cover; the grids of the box and of the cloud dome over that
// region. Drawing a box side and the batch is the library's.
#include <math.h>
#include <string.h>

#include "tr_local.h"

#define SKY_SUBDIVISIONS 8
#define HALF_SKY_SUBDIVISIONS (SKY_SUBDIVISIONS / 2)

float s_cloudTexCoords[6][SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];

static const float sky_min = 0.0f, sky_max = 1.0f;

// Signed 1-based picks from (s b, t b, b) giving each side's point.
static const int st_to_vec[6][3] = {
    {3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3},
};

// The box's half size: a cube that fits inside the view's far distance.
static float R_SkyBoxSize(void) { return (float)((double)backEnd.viewParms.zFar * 0.5714285714285714); }

void R_SunQuad(float scale, vec3_t origin, vec3_t side1, vec3_t side2) {
    const float dist = R_SkyBoxSize(), size = dist * scale;
    VectorScale(tr.sunDirection, dist, origin);
    PerpendicularVector(side1, tr.sunDirection);
    CrossProduct(tr.sunDirection, side1, side2);
    VectorScale(side1, size, side1);
    VectorScale(side2, size, side2);
}

void R_SkyBoxPoint(int side, float s, float t, vec3_t point, float st[2]) {
    const float boxSize = R_SkyBoxSize();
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

// ===========================================================================
// the box and the cloud dome over the seen part of each side
// ===========================================================================

float s_skyPoints[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][3];
float s_skyTexCoords[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];

// Which of the shader's six box images each side shows.
static const int sky_texorder[6] = {0, 2, 1, 3, 4, 5};

bool R_SkySideRange(int side, skySideRange_t *range) {
    const double lo[2] = {floor(sky_mins[0][side] * (double)HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS,
                          floor(sky_mins[1][side] * (double)HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS};
    const double hi[2] = {ceil(sky_maxs[0][side] * (double)HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS,
                          ceil(sky_maxs[1][side] * (double)HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS};
    // an unseen side keeps its reset values (9999 .. -9999) and is refused here
    if (lo[0] >= hi[0] || lo[1] >= hi[1]) return false;
    // the snapped bounds are whole quarters: the grid units are exact
    auto grid = [](double v) {
        v *= HALF_SKY_SUBDIVISIONS;
        return v < -HALF_SKY_SUBDIVISIONS ? -HALF_SKY_SUBDIVISIONS : v > HALF_SKY_SUBDIVISIONS ? HALF_SKY_SUBDIVISIONS : (int)v;
    };
    range->sMin = grid(lo[0]), range->sMax = grid(hi[0]);
    range->tMin = grid(lo[1]), range->tMax = grid(hi[1]);
    return true;
}

void R_DrawSkyBoxSides(renderShader_t *shader, void (*drawSide)(renderImage_t *image, const skySideRange_t &range)) {
    memset(s_skyTexCoords, 0, sizeof(s_skyTexCoords));
    for (int side = 0; side < 6; side++) {
        skySideRange_t r;
        if (!R_SkySideRange(side, &r)) continue;
        for (int t = r.tMin; t <= r.tMax; t++)
            for (int s = r.sMin; s <= r.sMax; s++)
                R_SkyBoxPoint(side, s / (float)HALF_SKY_SUBDIVISIONS, t / (float)HALF_SKY_SUBDIVISIONS,
                              s_skyPoints[t + HALF_SKY_SUBDIVISIONS][s + HALF_SKY_SUBDIVISIONS],
                              s_skyTexCoords[t + HALF_SKY_SUBDIVISIONS][s + HALF_SKY_SUBDIVISIONS]);
        drawSide(shader->sky.outerBox[sky_texorder[side]], r);
    }
}

void R_SkyBatchOverflow(const char *message) {
    tess.numVertexes = tess.numIndexes = 0;
    yglDepthRange(0, 1);
    ri.Error(ERRLVL_DROP, "%s", message);
}

// Appends one side's grid (box points moved to the viewer) and, when asked,
// its cells.
static void FillCloudySkySide(const skySideRange_t &r, bool withIndexes) {
    const int first = tess.numVertexes;
    const float *eye = backEnd.viewParms.orient.origin;
    for (int t = r.tMin + HALF_SKY_SUBDIVISIONS; t <= r.tMax + HALF_SKY_SUBDIVISIONS; t++)
        for (int s = r.sMin + HALF_SKY_SUBDIVISIONS; s <= r.sMax + HALF_SKY_SUBDIVISIONS; s++) {
            if (tess.numVertexes + 1 >= SHADER_MAX_VERTEXES) R_SkyBatchOverflow("SHADER_MAX_VERTEXES hit in FillCloudySkySide()");
            VectorAdd(s_skyPoints[t][s], eye, tess.xyz[tess.numVertexes]);
            tess.xyz[tess.numVertexes][3] = 1;
            tess.texCoords[tess.numVertexes][0][0] = s_skyTexCoords[t][s][0];
            tess.texCoords[tess.numVertexes][0][1] = s_skyTexCoords[t][s][1];
            tess.numVertexes++;
        }
    if (!withIndexes) return;

    const int width = r.sMax - r.sMin + 1;
    for (int t = 0; t < r.tMax - r.tMin; t++)
        for (int s = 0; s < r.sMax - r.sMin; s++) {
            const uint32_t a = first + s + t * width;
            uint32_t *index = tess.indexes + tess.numIndexes;
            index[0] = a, index[1] = a + width, index[2] = a + 1;
            index[3] = a + width, index[4] = a + width + 1, index[5] = a + 1;
            tess.numIndexes += 6;
        }
}

void R_AddCloudDome(bool withIndexes) {
    for (int side = 0; side < 5; side++) {  // never under the viewer
        skySideRange_t r;
        if (!R_SkySideRange(side, &r)) continue;
        for (int t = r.tMin + HALF_SKY_SUBDIVISIONS; t <= r.tMax + HALF_SKY_SUBDIVISIONS; t++)
            for (int s = r.sMin + HALF_SKY_SUBDIVISIONS; s <= r.sMax + HALF_SKY_SUBDIVISIONS; s++) {
                R_SkyBoxPoint(side, (s - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS,
                              (t - HALF_SKY_SUBDIVISIONS) / (float)HALF_SKY_SUBDIVISIONS, s_skyPoints[t][s], nullptr);
                s_skyTexCoords[t][s][0] = s_cloudTexCoords[side][t][s][0];
                s_skyTexCoords[t][s][1] = s_cloudTexCoords[side][t][s][1];
            }
        FillCloudySkySide(r, withIndexes);
    }
}

void RB_DrawSkyPass(void (*drawBox)(renderShader_t *shader)) {
    if (r_fastsky->integer) return;  // the batch's triangles are dropped; no sky for the sun

    RB_ClipSkyPolygons();
    const float depth = r_showsky->integer ? 0.0f : 1.0f;
    yglDepthRange(depth, depth);

    renderShader_t *shader = tess.shader;
    if (shader->sky.outerBox[0] && shader->sky.outerBox[0] != tr.defaultImage) drawBox(shader);

    R_BuildCloudData(&tess);
    RB_StageIteratorGeneric();

    yglDepthRange(0, 1);
    backEnd.skyRenderedThisView = qtrue;
}

// ===========================================================================
// the seen part of the sky: sky triangles clipped into the six side pyramids
// ===========================================================================

float sky_mins[2][6], sky_maxs[2][6];

// Plane normals through the viewer that part the six side pyramids.
static const vec3_t sky_clip[6] = {
    {1, 1, 0}, {1, -1, 0}, {0, -1, 1}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 1},
};

// Signed 1-based picks giving each side's s and t (over the depth, the third).
static const int vec_to_st[6][3] = {
    {-2, 3, 1}, {2, 3, -1}, {1, 3, 2}, {-1, 3, -2}, {-2, -1, 3}, {-2, 1, -3},
};

static inline float SkyPick(const float *v, int k) { return k < 0 ? -v[-k - 1] : v[k - 1]; }

// Widens the region of the side the polygon falls in.
static void AddSkyPolygon(int count, const float *points) {
    vec3_t sum = {0, 0, 0};
    for (int i = 0; i < count; i++) VectorAdd(points + 3 * i, sum, sum);
    const float ax = fabsf(sum[0]), ay = fabsf(sum[1]), az = fabsf(sum[2]);
    int side;
    if (ax > ay && ax > az)
        side = sum[0] < 0 ? 1 : 0;
    else if (ay > ax && ay > az)
        side = sum[1] < 0 ? 3 : 2;
    else
        side = sum[2] < 0 ? 5 : 4;

    for (int i = 0; i < count; i++) {
        const float *v = points + 3 * i;
        const float dv = SkyPick(v, vec_to_st[side][2]);
        if ((double)dv < 0.001) continue;  // behind the side, or too close to its plane
        const float s = SkyPick(v, vec_to_st[side][0]) / dv, t = SkyPick(v, vec_to_st[side][1]) / dv;
        if (s < sky_mins[0][side]) sky_mins[0][side] = s;
        if (t < sky_mins[1][side]) sky_mins[1][side] = t;
        if (s > sky_maxs[0][side]) sky_maxs[0][side] = s;
        if (t > sky_maxs[1][side]) sky_maxs[1][side] = t;
    }
}

#define ON_EPSILON 0.1f
#define MAX_CLIP_VERTS 64

void ClipSkyPolygon(int count, vec3_t points, int stage) {
    if (count > MAX_CLIP_VERTS - 2) ri.Error(ERRLVL_DROP, "ClipSkyPolygon: MAX_CLIP_VERTS");
    if (stage == 6) {
        AddSkyPolygon(count, points);
        return;
    }

    const float *normal = sky_clip[stage];
    float dists[MAX_CLIP_VERTS];
    int sides[MAX_CLIP_VERTS];
    bool front = false, back = false;
    const float *v = points;
    for (int i = 0; i < count; i++, v += 3) {
        const float d = DotProduct(v, normal);
        if (d > ON_EPSILON) {
            front = true;
            sides[i] = 0;
        } else if (d < -ON_EPSILON) {
            back = true;
            sides[i] = 1;
        } else {
            sides[i] = 2;
        }
        dists[i] = d;
    }
    if (!front || !back) {
        ClipSkyPolygon(count, points, stage + 1);
        return;
    }

    // the first point again after the last (the array has room for it)
    sides[count] = sides[0];
    dists[count] = dists[0];
    VectorCopy(points, points + 3 * count);

    // a bent polygon can cross the plane at every edge: room for twice the
    // points, which the next stage refuses
    vec3_t newv[2][2 * MAX_CLIP_VERTS];
    int newc[2] = {0, 0};
    v = points;
    for (int i = 0; i < count; i++, v += 3) {
        switch (sides[i]) {
        case 0: VectorCopy(v, newv[0][newc[0]]), newc[0]++; break;
        case 1: VectorCopy(v, newv[1][newc[1]]), newc[1]++; break;
        default:
            VectorCopy(v, newv[0][newc[0]]), newc[0]++;
            VectorCopy(v, newv[1][newc[1]]), newc[1]++;
            continue;
        }
        if (sides[i + 1] == 2 || sides[i + 1] == sides[i]) continue;
        const float d = dists[i] / (dists[i] - dists[i + 1]);
        for (int j = 0; j < 3; j++) {
            const float e = v[j] + d * (v[j + 3] - v[j]);
            newv[0][newc[0]][j] = e;
            newv[1][newc[1]][j] = e;
        }
        newc[0]++, newc[1]++;
    }
    ClipSkyPolygon(newc[0], newv[0][0], stage + 1);
    ClipSkyPolygon(newc[1], newv[1][0], stage + 1);
}

void RB_ClipSkyPolygons(void) {
    for (int i = 0; i < 6; i++) {
        sky_mins[0][i] = sky_mins[1][i] = 9999;
        sky_maxs[0][i] = sky_maxs[1][i] = -9999;
    }
    const float *eye = backEnd.viewParms.orient.origin;
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
        vec3_t p[MAX_CLIP_VERTS];
        for (int j = 0; j < 3; j++) VectorSubtract(tess.xyz[tess.indexes[i + j]], eye, p[j]);
        ClipSkyPolygon(3, p[0], 0);
    }
}
