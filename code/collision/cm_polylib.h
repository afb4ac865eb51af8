// cm_polylib.h -- convex polygons ("windings") cut by planes, for the patch
// collision build and the patch debug drawing.
#pragma once

#include "common/ycommon.h"

#define MAX_POINTS_ON_WINDING 64
#define MAX_MAP_BOUNDS 65535  // map extent: size of the base winding

// One zone block: this record, then room for the number of points chosen at
// allocation, which p addresses.
typedef struct {
    int numpoints;
    vec3_t *p;  // the points, in the same block right after the record
} polyWinding_t;

polyWinding_t *AllocWinding(int points);
void FreeWinding(polyWinding_t *w);
// Windings are work polygons that no operation keeps: an error that abandons
// one (a drop error of the chop or of the patch build) first frees every
// winding still allocated, so that no error path leaks them.
void FreeLiveWindings(void);
polyWinding_t *BaseWindingForPlane(const vec3_t normal, vec_t dist);
polyWinding_t *CopyWinding(const polyWinding_t *w);
void WindingBounds(const polyWinding_t *w, vec3_t mins, vec3_t maxs);
// Keeps the part in front of the plane; frees *inout and sets it null when
// nothing is left.
void ChopWindingInPlace(polyWinding_t **inout, const vec3_t normal, vec_t dist, vec_t epsilon);
