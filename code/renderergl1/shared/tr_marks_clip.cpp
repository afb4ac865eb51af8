// tr_marks_clip.cpp -- the clipping of decal marks both libraries share: a
// convex polygon cut by a plane, and one world triangle cut by a mark's
// planes and stored into the caller's buffers.
#include "tr_local.h"

#define MARK_ON_EPSILON 0.5f

enum { MARK_SIDE_FRONT, MARK_SIDE_BACK, MARK_SIDE_ON };

void R_ChopPolyBehindPlane(int numInPoints, vec3_t inPoints[MAX_VERTS_ON_POLY], int *numOutPoints,
                           vec3_t outPoints[MAX_VERTS_ON_POLY], const vec3_t normal, vec_t dist) {
    *numOutPoints = 0;
    // a crossing can add a point for each, so the output keeps its bounds
    if (numInPoints >= MAX_VERTS_ON_POLY - 2) return;

    float dists[MAX_VERTS_ON_POLY + 4];
    int sides[MAX_VERTS_ON_POLY + 4];
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < numInPoints; i++) {
        const float d = DotProduct(inPoints[i], normal) - dist;
        dists[i] = d;
        sides[i] = d > MARK_ON_EPSILON ? MARK_SIDE_FRONT : d < -MARK_ON_EPSILON ? MARK_SIDE_BACK : MARK_SIDE_ON;
        counts[sides[i]]++;
    }
    sides[numInPoints] = sides[0];
    dists[numInPoints] = dists[0];

    if (!counts[MARK_SIDE_FRONT]) return;
    if (!counts[MARK_SIDE_BACK]) {
        *numOutPoints = numInPoints;
        memcpy(outPoints, inPoints, numInPoints * sizeof(vec3_t));
        return;
    }

    for (int i = 0; i < numInPoints; i++) {
        const float *p1 = inPoints[i];
        if (sides[i] == MARK_SIDE_ON) {
            VectorCopy(p1, outPoints[*numOutPoints]);
            (*numOutPoints)++;
            continue;
        }
        if (sides[i] == MARK_SIDE_FRONT) {
            VectorCopy(p1, outPoints[*numOutPoints]);
            (*numOutPoints)++;
        }
        if (sides[i + 1] == MARK_SIDE_ON || sides[i + 1] == sides[i]) continue;

        // the point where the edge crosses the plane
        const float *p2 = inPoints[(i + 1) % numInPoints];
        const float d = dists[i] - dists[i + 1];
        const float dot = d == 0 ? 0 : dists[i] / d;
        float *clip = outPoints[*numOutPoints];
        for (int j = 0; j < 3; j++) clip[j] = p1[j] + dot * (p2[j] - p1[j]);
        (*numOutPoints)++;
    }
}

void R_AddMarkFragments(int numClipPoints, vec3_t clipPoints[2][MAX_VERTS_ON_POLY], int numPlanes,
                        const vec3_t *normals, const float *dists, int maxPoints, vec3_t pointBuffer,
                        int maxFragments, markFragment_t *fragmentBuffer, int *returnedPoints,
                        int *returnedFragments) {
    int pingPong = 0;
    for (int i = 0; i < numPlanes; i++) {
        R_ChopPolyBehindPlane(numClipPoints, clipPoints[pingPong], &numClipPoints, clipPoints[!pingPong], normals[i],
                              dists[i]);
        pingPong ^= 1;
        if (numClipPoints == 0) return;
    }
    if (numClipPoints == 0) return;
    // no room for the piece: a smaller one found later may still fit
    if (numClipPoints + *returnedPoints > maxPoints) return;
    if (*returnedFragments >= maxFragments) return;

    markFragment_t *mf = fragmentBuffer + *returnedFragments;
    mf->firstPoint = *returnedPoints;
    mf->numPoints = numClipPoints;
    memcpy(pointBuffer + 3 * *returnedPoints, clipPoints[pingPong], numClipPoints * sizeof(vec3_t));  // in points
    *returnedPoints += numClipPoints;
    (*returnedFragments)++;
}
