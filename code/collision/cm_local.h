// cm_local.h -- the collision model's internals: the clip world record `cm`
// and its parts, the temporary box, the box-to-leaves walk, the trace work
// record and capsules, the curved-patch collision records, and the loader
// entry that reads a map from memory.
#pragma once

#include <cmath>

#include "collision/cm_polylib.h"
#include "collision/collision_public.h"
#include "common/yfiles.h"

#define CLIP_BOX_EPSILON 0.125f  // tolerance of the bounds overlap tests
#define MAX_PATCH_VERTS 1024     // control points of one patch surface

// ===========================================================================
// the clip world
// ===========================================================================

typedef struct {
    plane_t *plane;
    int children[2];  // node index, or -1 - leaf index
} clipNode_t;

typedef struct {
    int cluster;
    int area;
    int firstLeafBrush;  // index into cm.leafbrushes
    int numLeafBrushes;
    int firstLeafSurface;  // index into cm.leafsurfaces
    int numLeafSurfaces;
} clipLeaf_t;

typedef struct {
    plane_t *plane;
    int surfaceFlags;  // the side's shader's
    int shaderNum;
} clipBrushSide_t;

typedef struct {
    int shaderNum;
    int contents;      // the shader's content flags
    vec3_t bounds[2];  // minimum and maximum corner
    int numsides;
    clipBrushSide_t *sides;
    int checkcount;  // stamp of the query that last tested it
} clipBrush_t;

typedef struct {
    int floodnum;    // group of connected areas
    int floodvalid;  // valid when equal to cm.floodvalid
} clipArea_t;

struct patchCollision_t;

typedef struct {
    int checkcount;
    int surfaceFlags;
    int contents;
    patchCollision_t *pc;
} clipPatch_t;

typedef struct {
    vec3_t mins, maxs;
    clipLeaf_t leaf;  // lists the model's own brushes and surfaces
} clipModel_t;

typedef struct {
    char name[MAX_QPATH];  // map loaded for the server; empty after a client-only load

    int numShaders;
    bspShader_t *shaders;

    int numBrushSides;
    clipBrushSide_t *brushsides;  // + 6 spare for the temporary box

    int numPlanes;
    plane_t *planes;  // + 12 spare for the temporary box

    int numNodes;
    clipNode_t *nodes;

    int numLeafs;
    clipLeaf_t *leafs;

    int numLeafBrushes;
    int *leafbrushes;  // + 1 spare for the temporary box

    int numLeafSurfaces;
    int *leafsurfaces;

    int numSubModels;
    clipModel_t *cmodels;

    int numBrushes;
    clipBrush_t *brushes;  // + 1 spare for the temporary box

    int numClusters;
    int clusterBytes;  // bytes per visibility row
    byte *visibility;
    qboolean vised;  // the map carried visibility data

    int numEntityChars;
    char *entityString;  // zero-terminated even when the file's text is not

    int numAreas;
    clipArea_t *areas;
    int *areaPortals;  // numAreas x numAreas open-portal counts, row-major

    int numSurfaces;
    clipPatch_t **surfaces;  // null for every surface that is not a patch

    int floodvalid;  // raised by each area flood
    int checkcount;  // raised by each trace and box query
} clipWorld_t;

extern clipWorld_t cm;
extern int last_checksum;

extern cvarRecord_t *cm_noAreas;
extern cvarRecord_t *cm_noCurves;
extern cvarRecord_t *cm_playerCurveClip;

// the one temporary model, rebuilt after every map load
extern clipModel_t box_model;
extern plane_t *box_planes;
extern clipBrush_t *box_brush;

// ===========================================================================
// cm_load.cpp
// ===========================================================================

// Loads a whole map file image: every step of CM_LoadMap after the read.
// The buffer stays the caller's. name is used in messages and, for a server
// load, remembered.
void CM_LoadMapFromMemory(const char *name, const void *data, int length, qboolean clientload, int *checksum);
clipModel_t *CM_ClipHandleToModel(clipHandle_t handle);
void CM_InitBoxHull(void);

// ===========================================================================
// cm_test.cpp
// ===========================================================================

struct leafCollector_t {
    int count;
    int maxcount;
    qboolean overflowed;
    int *list;
    vec3_t bounds[2];
    int lastLeaf;  // last stored leaf whose cluster is not -1
    void (*storeLeafs)(leafCollector_t *ll, int nodenum);
};

int CM_PointLeafnum_r(const vec3_t p, int num);
void CM_BoxLeafnums_r(leafCollector_t *ll, int nodenum);
void CM_StoreLeafs(leafCollector_t *ll, int nodenum);
void CM_FloodAreaConnections(void);
void CM_FloodArea_r(int areaNum, int floodnum);

// ===========================================================================
// cm_trace.cpp -- box, point and capsule traces and position tests
// ===========================================================================

#define SURFACE_CLIP_EPSILON 0.125f  // a trace stops this far in front of a surface
#define RADIUS_EPSILON 1.0f          // capsule radius growth when solving for contact

typedef struct {
    qboolean use;  // the moving shape is a capsule
    float radius;
    float halfheight;  // half the capsule's whole height
    vec3_t offset;     // centre to the centre of the upper sphere
} capsuleShape_t;

// The work record of one trace.
typedef struct {
    vec3_t start;  // the caller's points moved by the box's centre offset
    vec3_t end;
    vec3_t size[2];     // the box made symmetric about its centre
    vec3_t offsets[8];  // corners: bit 0 of the index picks the maximum x, bit 1 y, bit 2 z
    vec3_t extents;     // size[1] for a box sweep, zero for a point
    vec3_t bounds[2];   // encloses the whole sweep
    vec3_t modelOrigin;
    int contents;  // the caller's mask
    qboolean isPoint;
    traceResult_t trace;
    capsuleShape_t sphere;
} traceSweep_t;

void CM_Trace(traceResult_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs, clipHandle_t model,
              const vec3_t origin, int brushmask, int capsule, const capsuleShape_t *sphere);
void CM_TraceThroughTree(traceSweep_t *tw, int num, float p1f, float p2f, const vec3_t p1, const vec3_t p2);
void CM_TraceThroughLeaf(traceSweep_t *tw, const clipLeaf_t *leaf);
void CM_TraceThroughBrush(traceSweep_t *tw, clipBrush_t *brush);
void CM_PositionTest(traceSweep_t *tw);
void CM_TestInLeaf(traceSweep_t *tw, const clipLeaf_t *leaf);
void CM_TestBoxInBrush(traceSweep_t *tw, const clipBrush_t *brush);

// capsules
float SquareRootFloat(float number);
float CM_DistanceFromLineSquared(const vec3_t p, const vec3_t lp1, const vec3_t lp2, const vec3_t dir);
void CM_TraceThroughSphere(traceSweep_t *tw, const vec3_t origin, float radius, const vec3_t start, const vec3_t end);
void CM_TraceThroughVerticalCylinder(traceSweep_t *tw, const vec3_t origin, float radius, float halfheight, const vec3_t start,
                                     const vec3_t end);
void CM_TraceCapsuleThroughCapsule(traceSweep_t *tw, clipHandle_t model);
void CM_TestCapsuleInCapsule(traceSweep_t *tw, clipHandle_t model);
void CM_TraceBoundingBoxThroughCapsule(traceSweep_t *tw, clipHandle_t model);
void CM_TestBoundingBoxInCapsule(traceSweep_t *tw, clipHandle_t model);

// ===========================================================================
// cm_patch.cpp -- curved-patch collision
// ===========================================================================

#define MAX_FACETS 4096
#define MAX_PATCH_PLANES 8192
#define MAX_GRID_SIZE 129
#define MAX_FACET_BORDERS 26  // 4 edges, 6 axial bevels, 16 edge bevels

typedef struct {
    float plane[4];  // normal, then distance
    int signbits;
} facetPlane_t;

typedef struct {
    int surfacePlane;
    int numBorders;
    int borderPlanes[MAX_FACET_BORDERS];  // -1 for none
    int borderInward[MAX_FACET_BORDERS];
    int borderNoAdjust[MAX_FACET_BORDERS];
} patchFacet_t;

struct patchCollision_t {
    vec3_t bounds[2];
    int numPlanes;
    facetPlane_t *planes;
    int numFacets;
    patchFacet_t *facets;
};

typedef struct {
    int width;
    int height;
    qboolean wrapWidth;
    qboolean wrapHeight;
    vec3_t points[MAX_GRID_SIZE][MAX_GRID_SIZE];  // [column][row]
} patchGrid_t;

// Builds a patch's collision data in the hunk from width x height control
// points, point (i, j) at index j * width + i.
patchCollision_t *CM_GeneratePatchCollide(int width, int height, const vec3_t *points);
void CM_ClearLevelPatches(void);
// Tests only: find planes again by the linear search the plane hash
// replaced, to compare the two builds.
extern int cm_exhaustivePlaneSearch;

// VectorNormalize's and CrossProduct's arithmetic, inline: the patch build
// makes a unit vector for every plane through three points and every bevel
// it tries, and a call keeps the vector in memory. The results are the
// library's to the bit (CollisionMath.InlineVectorMathMatchesTheLibrary).
static inline vec_t CM_NormalizeInPlace(float &x, float &y, float &z) {
    float length = sqrtf(x * x + y * y + z * z);
    if (length) {
        x /= length;
        y /= length;
        z /= length;
    }
    return length;
}

static inline vec_t CM_Normalize(vec3_t v) {
    float x = v[0], y = v[1], z = v[2];
    vec_t length = CM_NormalizeInPlace(x, y, z);
    VectorSet(v, x, y, z);
    return length;
}

// The cross product a x b made unit; its length.
static inline vec_t CM_UnitCross(const vec3_t a, const vec3_t b, vec3_t out) {
    float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    vec_t length = CM_NormalizeInPlace(x, y, z);
    VectorSet(out, x, y, z);
    return length;
}

// tracing against a patch's facets
void CM_TraceThroughPatchCollide(traceSweep_t *tw, const patchCollision_t *pc);
void CM_TracePointThroughPatchCollide(traceSweep_t *tw, const patchCollision_t *pc);
qboolean CM_PositionTestInPatchCollide(traceSweep_t *tw, const patchCollision_t *pc);
// False when the sweep passes wholly in front of the plane.
qboolean CM_CheckFacetPlane(const float *plane, const vec3_t start, const vec3_t end, float *enterFrac, float *leaveFrac, qboolean *hit);

extern const patchCollision_t *debugPatchCollide;
extern const patchFacet_t *debugFacet;
extern qboolean debugBlock;
extern vec3_t debugBlockPoints[4];

// A capsule against a plane: the plane moves out by the radius and the test
// point is the centre of the sphere nearer to it.
inline void CM_CapsulePoints(const traceSweep_t *tw, const vec3_t normal, vec3_t startp, vec3_t endp) {
    float t = DotProduct(normal, tw->sphere.offset);
    if (t > 0) {
        VectorSubtract(tw->start, tw->sphere.offset, startp);
        VectorSubtract(tw->end, tw->sphere.offset, endp);
    } else {
        VectorAdd(tw->start, tw->sphere.offset, startp);
        VectorAdd(tw->end, tw->sphere.offset, endp);
    }
}
