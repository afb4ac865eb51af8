// cm_polylib.cpp -- windings: allocation, the base square of a plane, copy,
// bounds and the chop that keeps what lies in front of a plane.
#include "collision/cm_polylib.h"

#include <cmath>

#define WINDING_FREED ((int)0xDEADDEAD)
#define MAX_LIVE_WINDINGS 32  // far more than any operation holds at once

enum { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2 };

// The windings allocated and not yet freed. A table rather than links in the
// blocks, so that freeing a freed winding never follows a stale link.
static struct {
    polyWinding_t *windings[MAX_LIVE_WINDINGS];
    int count;
} live;

static int WindingBytes(int points) { return (int)(sizeof(polyWinding_t) + sizeof(vec3_t) * (size_t)points); }

static void ForgetWinding(const polyWinding_t *w) {
    for (int i = live.count - 1; i >= 0; i--) {
        if (live.windings[i] != w) continue;
        live.windings[i] = live.windings[--live.count];
        return;
    }
}

polyWinding_t *AllocWinding(int points) {
    int bytes = WindingBytes(points);
    polyWinding_t *w = (polyWinding_t *)Z_Malloc(bytes);
    memset(w, 0, bytes);
    w->p = (vec3_t *)(w + 1);
    if (live.count < MAX_LIVE_WINDINGS) live.windings[live.count++] = w;
    return w;
}

void FreeWinding(polyWinding_t *w) {
    if (w->numpoints == WINDING_FREED) Com_Error(ERRLVL_FATAL, "FreeWinding: freed a freed winding");
    ForgetWinding(w);
    w->numpoints = WINDING_FREED;
    Z_Free(w);
}

void FreeLiveWindings(void) {
    while (live.count > 0) FreeWinding(live.windings[live.count - 1]);
}

// A drop error of the winding code: nothing it or its caller held survives.
Y_NORETURN static void WindingDropError(const char *message);
static void WindingDropError(const char *message) {
    FreeLiveWindings();
    Com_Error(ERRLVL_DROP, "%s", message);
}

polyWinding_t *BaseWindingForPlane(const vec3_t normal, vec_t dist) {
    // the major axis; a later axis must be strictly larger to win
    int x = -1;
    vec_t max = -MAX_MAP_BOUNDS;
    for (int i = 0; i < 3; i++) {
        vec_t v = (vec_t)fabs(normal[i]);
        if (v > max) {
            x = i;
            max = v;
        }
    }
    if (x == -1) WindingDropError("BaseWindingForPlane: no axis found");

    vec3_t vup;
    VectorClear(vup);
    if (x == 0 || x == 1)
        vup[2] = 1;
    else
        vup[0] = 1;

    vec_t v = DotProduct(vup, normal);
    VectorMA(vup, -v, normal, vup);
    VectorNormalize(vup);

    vec3_t org, vright;
    VectorScale(normal, dist, org);
    CrossProduct(vup, normal, vright);
    VectorScale(vup, MAX_MAP_BOUNDS, vup);
    VectorScale(vright, MAX_MAP_BOUNDS, vright);

    polyWinding_t *w = AllocWinding(4);
    VectorSubtract(org, vright, w->p[0]);
    VectorAdd(w->p[0], vup, w->p[0]);
    VectorAdd(org, vright, w->p[1]);
    VectorAdd(w->p[1], vup, w->p[1]);
    VectorAdd(org, vright, w->p[2]);
    VectorSubtract(w->p[2], vup, w->p[2]);
    VectorSubtract(org, vright, w->p[3]);
    VectorSubtract(w->p[3], vup, w->p[3]);
    w->numpoints = 4;
    return w;
}

polyWinding_t *CopyWinding(const polyWinding_t *w) {
    polyWinding_t *c = AllocWinding(w->numpoints);
    c->numpoints = w->numpoints;
    memcpy(c->p, w->p, sizeof(vec3_t) * (size_t)w->numpoints);
    return c;
}

void WindingBounds(const polyWinding_t *w, vec3_t mins, vec3_t maxs) {
    mins[0] = mins[1] = mins[2] = MAX_MAP_BOUNDS;
    maxs[0] = maxs[1] = maxs[2] = -MAX_MAP_BOUNDS;
    for (int i = 0; i < w->numpoints; i++) {
        for (int j = 0; j < 3; j++) {
            vec_t v = w->p[i][j];
            if (v < mins[j]) mins[j] = v;
            if (v > maxs[j]) maxs[j] = v;
        }
    }
}

// Appends one point to the points being chopped out, checking the room
// before writing it. The count stays in a local until the chop ends.
static inline void ChopAddPoint(vec3_t *points, int *count, int maxpts, const vec3_t p) {
    if (*count >= maxpts) WindingDropError("ClipWinding: points exceeded estimate");
    if (*count >= MAX_POINTS_ON_WINDING) WindingDropError("ClipWinding: MAX_POINTS_ON_WINDING");
    VectorCopy(p, points[*count]);
    (*count)++;
}

void ChopWindingInPlace(polyWinding_t **inout, const vec3_t normal, vec_t dist, vec_t epsilon) {
    polyWinding_t *in = *inout;
    int n = in->numpoints;
    // per-point work arrays, one extra entry closing the loop
    vec_t dists[MAX_POINTS_ON_WINDING + 4];
    int sides[MAX_POINTS_ON_WINDING + 4];
    int counts[3] = {0, 0, 0};

    if (n < 0 || n > MAX_POINTS_ON_WINDING) WindingDropError("ClipWinding: MAX_POINTS_ON_WINDING");

    for (int i = 0; i < n; i++) {
        vec_t dot = DotProduct(in->p[i], normal) - dist;
        dists[i] = dot;
        if (dot > epsilon)
            sides[i] = SIDE_FRONT;
        else if (dot < -epsilon)
            sides[i] = SIDE_BACK;
        else
            sides[i] = SIDE_ON;
        counts[sides[i]]++;
    }
    sides[n] = sides[0];
    dists[n] = dists[0];

    if (!counts[SIDE_FRONT]) {
        FreeWinding(in);
        *inout = nullptr;
        return;
    }
    if (!counts[SIDE_BACK]) return;  // entirely in front: unchanged

    int maxpts = n + 4;  // cannot use counts[SIDE_ON] + 2: tiny windings can grow
    vec3_t out[MAX_POINTS_ON_WINDING + 4];
    int count = 0;

    for (int i = 0; i < n; i++) {
        const vec_t *p1 = in->p[i];
        if (sides[i] == SIDE_ON) {
            ChopAddPoint(out, &count, maxpts, p1);
            continue;
        }
        if (sides[i] == SIDE_FRONT) ChopAddPoint(out, &count, maxpts, p1);
        if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i]) continue;

        // the crossing point; axial planes take the plane's distance exactly
        const vec_t *p2 = in->p[(i + 1) % n];
        vec_t dot = dists[i] / (dists[i] - dists[i + 1]);
        vec3_t mid;
        for (int j = 0; j < 3; j++) {
            if (normal[j] == 1)
                mid[j] = dist;
            else if (normal[j] == -1)
                mid[j] = -dist;
            else
                mid[j] = p1[j] + dot * (p2[j] - p1[j]);
        }
        ChopAddPoint(out, &count, maxpts, mid);
    }

    // no more points than before: the input's own block holds them
    if (count <= n) {
        memcpy(in->p, out, sizeof(vec3_t) * (size_t)count);
        in->numpoints = count;
        return;
    }
    polyWinding_t *f = AllocWinding(maxpts);
    memcpy(f->p, out, sizeof(vec3_t) * (size_t)count);
    f->numpoints = count;
    FreeWinding(in);
    *inout = f;
}
