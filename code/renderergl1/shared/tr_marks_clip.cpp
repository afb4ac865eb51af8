// tr_marks_clip.cpp -- the clipping of decal marks both libraries share: a
// convex polygon cut by a plane, one world triangle cut by a mark's planes
// and stored into the caller's buffers, and a query's planes, search box
// and grid triangles (each library walks its own world records).
#include "tr_local.h"

// A point within half a unit of the plane counts as on it, so an edge that ends at 0.3 is not
// split into a tiny sliver.
#define MARK_ON_EPSILON 0.5f

enum { MARK_SIDE_FRONT, MARK_SIDE_BACK, MARK_SIDE_ON };

// Cuts away what lies behind the plane and keeps the side where dot(p, normal) exceeds dist. The
// two arrays must differ, since input points are still read after output points are written. An
// output count of 0 means nothing is left, or that the input had too many points to clip.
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
    // The first point's entry is repeated after the last, so the closing edge can look at i + 1
    // like the others.
    sides[numInPoints] = sides[0];
    dists[numInPoints] = dists[0];

    // Points on the plane alone do not keep a polygon: one lying flat in the plane is dropped too.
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
        // Past this line the edge runs from front to back or back to front, so the two distances
        // differ by more than 1.
        if (sides[i + 1] == MARK_SIDE_ON || sides[i + 1] == sides[i]) continue;

        // the point where the edge crosses the plane
        const float *p2 = inPoints[(i + 1) % numInPoints];
        const float d = dists[i] - dists[i + 1];
        // Distances 3 and -1 give d = 4 and dot = 0.75: the crossing lies three quarters of the
        // way from p1 to p2.
        const float dot = d == 0 ? 0 : dists[i] / d;
        float *clip = outPoints[*numOutPoints];
        for (int j = 0; j < 3; j++) clip[j] = p1[j] + dot * (p2[j] - p1[j]);
        (*numOutPoints)++;
    }
}

// Clips the polygon in clipPoints[0] by one plane after another and appends what is left to the
// caller's buffers. Both halves of clipPoints serve as work space. A piece that does not fit is
// left out whole, with the counts unchanged.
void R_AddMarkFragments(int numClipPoints, vec3_t clipPoints[2][MAX_VERTS_ON_POLY], int numPlanes,
                        const vec3_t *normals, const float *dists, int maxPoints, vec3_t pointBuffer,
                        int maxFragments, markFragment_t *fragmentBuffer, int *returnedPoints,
                        int *returnedFragments) {
    int pingPong = 0;
    for (int i = 0; i < numPlanes; i++) {
        R_ChopPolyBehindPlane(numClipPoints, clipPoints[pingPong], &numClipPoints, clipPoints[!pingPong], normals[i],
                              dists[i]);
        // The array just written is the next plane's input, and after the last plane pingPong
        // names the one that holds the result.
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
    // The buffer is addressed as floats, so with 4 points stored the next piece starts at float
    // 12.
    memcpy(pointBuffer + 3 * *returnedPoints, clipPoints[pingPong], numClipPoints * sizeof(vec3_t));  // in points
    *returnedPoints += numClipPoints;
    (*returnedFragments)++;
}

// ===========================================================================
// a query
// ===========================================================================

void R_MarkNormalize(vec3_t v) {
    const float lengthSq = DotProduct(v, v);
    if (lengthSq > 0) VectorScale(v, Y_rsqrt(lengthSq), v);
}

// Prepares q and the box the caller searches with. On qfalse neither is set; after qtrue
// R_MarkTriangle and R_MarkGrid can be called. q keeps the buffer pointers, so the buffers must
// outlive the query.
qboolean R_MarkBegin(markSearch_t *q, int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                     vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer, vec3_t mins, vec3_t maxs) {
    if (numPoints <= 0) return qfalse;
    // no room for any piece: the buffers are not touched
    if (maxFragments <= 0 || maxPoints <= 0) return qfalse;

    VectorNormalize2(projection, q->dir);
    // the box over every point, its projection and a little behind it
    ClearBounds(mins, maxs);
    for (int i = 0; i < numPoints; i++) {
        vec3_t temp;
        AddPointToBounds(points[i], mins, maxs);
        VectorAdd(points[i], projection, temp);
        AddPointToBounds(temp, mins, maxs);
        VectorMA(points[i], -20, q->dir, temp);
        AddPointToBounds(temp, mins, maxs);
    }

    // Two end planes follow the side planes, so q needs room for MAX_VERTS_ON_POLY + 2. The modulo
    // below uses the reduced count, which closes a shortened outline on its first point.
    if (numPoints > MAX_VERTS_ON_POLY) numPoints = MAX_VERTS_ON_POLY;
    // a side plane for each edge of the outline, then near and far
    for (int i = 0; i < numPoints; i++) {
        vec3_t v1, negProjection;
        VectorSubtract(points[(i + 1) % numPoints], points[i], v1);
        VectorNegate(projection, negProjection);
        // The normal points inward when the outline runs clockwise seen along the projection. Edge
        // (1,0,0) with projection (0,0,-1) gives (0,-1,0), so the side toward -y is kept.
        CrossProduct(v1, negProjection, q->normals[i]);
        R_MarkNormalize(q->normals[i]);
        q->dists[i] = DotProduct(q->normals[i], points[i]);
    }
    VectorCopy(q->dir, q->normals[numPoints]);
    // Together the end planes keep what lies from 32 units before the first point to 20 units past
    // it, measured along dir.
    q->dists[numPoints] = DotProduct(q->normals[numPoints], points[0]) - 32;
    VectorNegate(q->dir, q->normals[numPoints + 1]);
    q->dists[numPoints + 1] = DotProduct(q->normals[numPoints + 1], points[0]) - 20;
    q->numPlanes = numPoints + 2;

    q->maxPoints = maxPoints;
    q->pointBuffer = pointBuffer;
    q->maxFragments = maxFragments;
    q->fragmentBuffer = fragmentBuffer;
    q->returnedPoints = q->returnedFragments = 0;
    return qtrue;
}

// Clips copies of the corners, so the world's vertexes stay as they are. Returns qtrue once the
// fragment buffer is full, which tells the caller to stop its walk.
qboolean R_MarkTriangle(markSearch_t *q, const float *a, const float *b, const float *c) {
    vec3_t clipPoints[2][MAX_VERTS_ON_POLY];
    VectorCopy(a, clipPoints[0][0]);
    VectorCopy(b, clipPoints[0][1]);
    VectorCopy(c, clipPoints[0][2]);
    R_AddMarkFragments(3, clipPoints, q->numPlanes, q->normals, q->dists, q->maxPoints, q->pointBuffer,
                       q->maxFragments, q->fragmentBuffer, &q->returnedPoints, &q->returnedFragments);
    return q->returnedFragments == q->maxFragments;
}

qboolean R_MarkGrid(markSearch_t *q, const float *firstXyz, int stride, int width, int height) {
    const byte *base = (const byte *)firstXyz;
    auto at = [&](int n) { return (const float *)(base + (size_t)n * stride); };
    for (int m = 0; m < height - 1; m++) {
        for (int c = 0; c < width - 1; c++) {
            // With width 3, row 1 and column 0 give v = 3: the cell's corners are vertexes 3, 4, 6
            // and 7.
            const int v = m * width + c;
            const float *p0 = at(v), *p1 = at(v + 1), *pw = at(v + width), *pw1 = at(v + width + 1);
            vec3_t e1, e2, normal;
            VectorSubtract(p0, pw, e1);
            VectorSubtract(p1, pw, e2);
            CrossProduct(e1, e2, normal);
            R_MarkNormalize(normal);
            // The dot product is the cosine between normal and projection, so only triangles
            // facing the mark pass. A triangle without area has a zero normal and is skipped.
            if (DotProduct(normal, q->dir) < -0.1f && R_MarkTriangle(q, p0, pw, p1)) return qtrue;

            VectorSubtract(p1, pw, e1);
            VectorSubtract(pw1, pw, e2);
            CrossProduct(e1, e2, normal);
            R_MarkNormalize(normal);
            // This limit is looser than the first triangle's: at -0.07 this one is clipped, the
            // other is not.
            if (DotProduct(normal, q->dir) < -0.05f && R_MarkTriangle(q, p1, pw, pw1)) return qtrue;
        }
    }
    return qfalse;
}
