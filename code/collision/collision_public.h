// collision_public.h -- the collision model: world map loading, inline models
// and the temporary box, point, box, visibility and area queries, traces.
#pragma once

#include "common/ycommon.h"

// ===========================================================================
// clip handles and limits
// ===========================================================================

#define MAX_SUBMODELS 8192        // inline models of one map, the world included
#define TEMP_BOX_HANDLE 8191      // the temporary box of CM_TempBoxModel
#define TEMP_CAPSULE_HANDLE 8189  // the same temporary model used as a capsule
#define MAX_MAP_AREA_BYTES 32     // area bits in a snapshot (on the wire)
#define MAX_MAP_AREAS (MAX_MAP_AREA_BYTES * 8)

// Content bits the collision model itself gives meaning to; the rest belong
// to the game module and its shader scripts.
#define CONTENTS_SOLID 1
#define CONTENTS_BODY 0x2000000  // the temporary box and capsule

// ===========================================================================
// traceResult_t -- on the module interface (system calls): layout fixed
// ===========================================================================

typedef struct {
    qboolean allsolid;    // the whole sweep lies in solid; the plane is not valid
    qboolean startsolid;  // the start lies in solid
    float fraction;       // share of the sweep done before the hit; 1.0 when nothing hit
    vec3_t endpos;        // where the shape stopped
    plane_t plane;        // surface hit
    int surfaceFlags;     // of the side or patch hit; 16 when nothing set them
    int contents;         // of the brush or patch hit
    int entityNum;        // filled by the server's trace
} traceResult_t;
static_assert(sizeof(traceResult_t) == 56, "traceResult_t is shared with modules");
static_assert(offsetof(traceResult_t, plane) == 24 && offsetof(traceResult_t, surfaceFlags) == 44, "traceResult_t layout");

// ===========================================================================
// cm_load.cpp -- clip world loading, inline models and the temporary box
// ===========================================================================

// Loads "name" (a full path such as "maps/x.bsp") through the file system and
// writes the file's checksum. A client load (clientload set) of the name the
// server loaded last keeps the clip world.
void CM_LoadMap(const char *name, qboolean clientload, int *checksum);
void CM_ClearMap(void);
clipHandle_t CM_InlineModel(int index);
int CM_NumInlineModels(void);
char *CM_EntityString(void);
int CM_LeafCluster(int leafnum);
int CM_LeafArea(int leafnum);
void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs);
clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, int capsule);

// ===========================================================================
// cm_test.cpp -- point, box, visibility and area queries
// ===========================================================================

int CM_PointLeafnum(const vec3_t p);
// Stores at most listsize leaf numbers; lastLeaf (may be null) receives the
// last leaf reached that has a cluster.
int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf);
int CM_PointContents(const vec3_t p, clipHandle_t model);
int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin, const vec3_t angles);
byte *CM_ClusterPVS(int cluster);
void CM_AdjustAreaPortalState(int area1, int area2, qboolean open);
qboolean CM_AreasConnected(int area1, int area2);
// Sets the bits of the areas connected to area in a zeroed buffer of at least
// MAX_MAP_AREA_BYTES; returns the byte count used.
int CM_WriteAreaBits(byte *buffer, int area);
qboolean CM_BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2);
qboolean CM_BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t point);

// ===========================================================================
// cm_trace.cpp -- box, point and capsule traces and position tests
// ===========================================================================

// Sweeps the box mins..maxs (null: a point) from start to end through a clip
// model at the world origin, stopping at brushes whose contents meet
// brushmask and at curved patches; start equal to end tests the position.
// capsule sweeps the capsule fitted into the box instead.
void CM_BoxTrace(traceResult_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs, clipHandle_t model,
                 int brushmask, int capsule);
// The same through a model placed at origin and turned by angles (pitch, yaw,
// roll in degrees). The plane's distance stays in the model's frame.
void CM_TransformedBoxTrace(traceResult_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                            clipHandle_t model, int brushmask, const vec3_t origin, const vec3_t angles, int capsule);

// ===========================================================================
// cm_patch.cpp -- curved-patch debug drawing
// ===========================================================================

// The renderer's polygon drawing: colour code, point count, points (3 floats each).
typedef void (*cmDrawPoly_t)(int color, int numPoints, float *points);
// Draws the facets of the patch a trace last hit ("r_debugSurface" 1), or
// hands the drawing to the bot library (other values).
void CM_DrawDebugSurface(cmDrawPoly_t drawPoly);

// ===========================================================================
// counters reported by "com_showtrace"
// ===========================================================================

extern int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;
