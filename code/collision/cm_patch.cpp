// cm_patch.cpp -- curved-patch collision: a quadratic patch is subdivided
// into a flat grid, every cell becomes one or two convex facets bounded by
// planes, bevels keep boxes from slipping between facets, and traces and
// position tests clip against the facets. Also the debug drawing of the last
// facet a trace hit.
//
// Sections: grid, planes, facets, bevels, the build, tracing, debug drawing.
#include <cmath>

#include "collision/cm_local.h"
#include "server/server_public.h"

#define SUBDIVIDE_DISTANCE 16   // a straight midpoint this far off the curve subdivides
#define PLANE_TRI_EPSILON 0.1f  // a point this close to a plane lies on it
#define POINT_EPSILON 0.1f      // points this close coincide
#define WRAP_POINT_EPSILON 0.1f
#define NORMAL_EPSILON 0.0001f
#define DIST_EPSILON 0.02f
#define CHOP_EPSILON 0.1f

// the work of the build in progress; one build runs at a time
static facetPlane_t planes[MAX_PATCH_PLANES];
static int numPlanes;
static patchFacet_t facets[MAX_FACETS];
static int numFacets;
static patchGrid_t cm_grid;                                 // too large for the stack
static int cm_gridPlanes[MAX_GRID_SIZE][MAX_GRID_SIZE][2];  // two triangle planes per cell

const patchCollision_t *debugPatchCollide;
const patchFacet_t *debugFacet;
qboolean debugBlock;
vec3_t debugBlockPoints[4];

void CM_ClearLevelPatches(void) {
    debugPatchCollide = nullptr;
    debugFacet = nullptr;
}

// ===========================================================================
// grid
// ===========================================================================

static qboolean CM_NeedsSubdivision(const vec3_t a, const vec3_t b, const vec3_t c) {
    vec3_t cmid, lmid, delta;
    for (int i = 0; i < 3; i++) {
        cmid[i] = 0.5f * (0.5f * (a[i] + b[i]) + 0.5f * (b[i] + c[i]));  // on the curve
        lmid[i] = 0.5f * (a[i] + c[i]);                                  // on the straight line
    }
    VectorSubtract(cmid, lmid, delta);
    return sqrtf(DotProduct(delta, delta)) >= SUBDIVIDE_DISTANCE ? qtrue : qfalse;  // VectorLength, inline
}

static qboolean CM_ComparePoints(const float *a, const float *b, float epsilon) {
    for (int i = 0; i < 3; i++) {
        float d = a[i] - b[i];
        if (d < -epsilon || d > epsilon) return qfalse;
    }
    return qtrue;
}

// Deletes column col; the columns after it move left by one.
static void CM_DeleteGridColumn(patchGrid_t *grid, int col) {
    for (int j = 0; j < grid->height; j++) {
        for (int k = col + 1; k < grid->width; k++) VectorCopy(grid->points[k][j], grid->points[k - 1][j]);
    }
    grid->width--;
}

static void CM_SetGridWrapWidth(patchGrid_t *grid) {
    int j;
    for (j = 0; j < grid->height; j++) {
        if (!CM_ComparePoints(grid->points[0][j], grid->points[grid->width - 1][j], WRAP_POINT_EPSILON)) break;
    }
    grid->wrapWidth = j == grid->height ? qtrue : qfalse;
}

// Columns i and i + 2 lie on the curve, i + 1 is their control column: a
// segment that is flat enough loses its control column, any other is split
// in two and tested again.
//
// The columns still to test wait at the far end of the grid, where a split
// puts its new columns in front of them, and the kept columns are written
// from the start: every column moves a bounded number of times, where
// deleting and inserting in place would shift all the columns after it.
// Only the rows in use are moved, not the whole of each column.
static void CM_SubdivideGridColumns(patchGrid_t *grid) {
    if (grid->width < 3) return;
    const size_t column = (size_t)grid->height * sizeof(grid->points[0][0]);
    int out = 1;                                   // kept columns; the last is the segment's start
    int next = MAX_GRID_SIZE - (grid->width - 1);  // the first column still to test
    for (int k = grid->width - 1; k >= 1 && next > 1; k--) memcpy(grid->points[next + k - 1], grid->points[k], column);

    while (next < MAX_GRID_SIZE - 1) {
        float(*a)[3] = grid->points[out - 1], (*b)[3] = grid->points[next], (*c)[3] = grid->points[next + 1];
        int j;
        for (j = 0; j < grid->height; j++) {
            if (CM_NeedsSubdivision(a[j], b[j], c[j])) break;
        }
        if (j == grid->height) {
            memcpy(grid->points[out++], c, column);  // the control column goes
            next += 2;
            continue;
        }

        // two more columns must fit before anything is moved
        if (out + (MAX_GRID_SIZE - next) + 2 > MAX_GRID_SIZE)
            Com_Error(ERRLVL_DROP, "CM_SubdivideGridColumns: subdivided grid is > MAX_GRID_SIZE");

        // start, control, end become start, control, middle, control, end
        next -= 2;
        for (j = 0; j < grid->height; j++) {
            vec3_t prev, mid, end;
            VectorCopy(a[j], prev);
            VectorCopy(b[j], mid);
            VectorCopy(c[j], end);
            for (int l = 0; l < 3; l++) {
                grid->points[next][j][l] = 0.5f * (prev[l] + mid[l]);
                grid->points[next + 2][j][l] = 0.5f * (mid[l] + end[l]);
                grid->points[next + 1][j][l] = 0.5f * (grid->points[next][j][l] + grid->points[next + 2][j][l]);
            }
        }
    }
    if (next < MAX_GRID_SIZE) memmove(grid->points[out++], grid->points[next], column);  // an even width's last column
    grid->width = out;
}

static void CM_RemoveDegenerateColumns(patchGrid_t *grid) {
    for (int i = 0; i < grid->width - 1; i++) {
        int j;
        for (j = 0; j < grid->height; j++) {
            if (!CM_ComparePoints(grid->points[i][j], grid->points[i + 1][j], POINT_EPSILON)) break;
        }
        if (j != grid->height) continue;
        CM_DeleteGridColumn(grid, i + 1);
        i--;  // test this column again
    }
}

static void CM_TransposeGrid(patchGrid_t *grid) {
    int n = grid->width > grid->height ? grid->width : grid->height;
    for (int i = 0; i < n; i++) {
        for (int j = i + 1; j < n; j++) {
            vec3_t temp;
            VectorCopy(grid->points[i][j], temp);
            VectorCopy(grid->points[j][i], grid->points[i][j]);
            VectorCopy(temp, grid->points[j][i]);
        }
    }
    int l = grid->width;
    grid->width = grid->height;
    grid->height = l;
    grid->wrapHeight = grid->wrapWidth;  // wrap width is found again by the caller
}

// ===========================================================================
// planes
// ===========================================================================

// As PlaneFromPoints: the normal of (c - a) x (b - a), or none.
static qboolean CM_PlaneFromPoints(float plane[4], const float *a, const float *b, const float *c) {
    vec3_t d1, d2;
    VectorSubtract(b, a, d1);
    VectorSubtract(c, a, d2);
    if (CM_UnitCross(d2, d1, plane) == 0) return qfalse;
    plane[3] = DotProduct(a, plane);
    return qtrue;
}

static int CM_SignbitsForNormal(const vec3_t normal) {
    int bits = 0;
    for (int j = 0; j < 3; j++) {
        if (normal[j] < 0) bits |= 1 << j;
    }
    return bits;
}

// Two indexes find planes of the build again without walking the table; both
// return the lowest matching number, so planes keep the numbers the walk
// gives them. Each hashes cells of (normal, distance) space.
//
// CM_FindPlane2 asks for a plane equal to a given one within fixed
// tolerances: cells many tolerances wide, each plane entered in every
// cell its tolerance box (widened a little) touches, so that a plane equal to
// a query lies in the query's own cell or in that of its opposite.
//
// CM_FindPlane asks for a plane that holds three points within 0.1: how far
// such a plane's normal and distance can lie from the points' own plane
// follows from the triangle's shape, so each plane is entered in its one cell
// and a query visits the cells of its range. Distances are taken from the
// middle of the patch, which keeps the range narrow. A range with too many
// cells, and planes whose normal is not of unit length, are left to the walk.
//
// Small tables are walked: planes enter a hash only when it is first asked,
// which most small patches never do.
#define PLANE_HASH_SIZE 4096
// cell widths as cells per unit; cells are centred on whole multiples, so
// that the zero components of axial normals lie inside one cell
#define EQUAL_HASH_NORMAL_CELLS (1 / (32 * (double)NORMAL_EPSILON))
#define EQUAL_HASH_DIST_CELLS (1 / (32 * (double)DIST_EPSILON))
#define POINT_HASH_NORMAL_CELLS 8.0
#define POINT_HASH_DIST_CELLS (1 / 16.0)
#define POINT_HASH_MAX_CELLS 64  // more, and walking the table is as quick
#define POINT_HASH_MIN_PLANES 16
#define EQUAL_HASH_MIN_PLANES 32
#define UNIT_NORMAL_SLACK 1e-4  // |normal|^2 within this of 1 counts as unit

typedef struct {
    int plane, next;
} planeHashEntry_t;

typedef struct {
    struct {
        int stamp;  // the build that set head; heads of earlier builds read as empty
        int head;
    } buckets[PLANE_HASH_SIZE];
    int build;
    planeHashEntry_t *entries;
    int numEntries;
    int numHashed;  // planes 0 .. numHashed - 1 are entered
} planeHash_t;

static planeHashEntry_t equalHashEntries[MAX_PATCH_PLANES * 16];
static planeHash_t equalHash = {{}, 0, equalHashEntries, 0, 0};
static planeHashEntry_t pointHashEntries[MAX_PATCH_PLANES];
static planeHash_t pointHash = {{}, 0, pointHashEntries, 0, 0};
static double pointHashOrigin[3];             // distances in the point hash are from here
static int unhashedPlanes[MAX_PATCH_PLANES];  // planes the point hash cannot place
static int numUnhashedPlanes;
int cm_exhaustivePlaneSearch;

static inline int64_t CM_HashCell(double v, double cellsPerUnit) {
    double x = v * cellsPerUnit + 0.5;
    if (!(fabs(x) < 1e15)) x = x > 0 ? 1e15 : -1e15;  // huge values (and NaN) share the outermost cells
    int64_t c = (int64_t)x;                            // rounds toward zero; floor it
    return c - ((double)c > x);
}

// Four products side by side rather than one chain of them.
static inline int CM_HashKey(const int64_t cell[4]) {
    uint64_t h = (uint64_t)cell[0] * 0x9E3779B97F4A7C15ull + (uint64_t)cell[1] * 0xC2B2AE3D27D4EB4Full +
                 (uint64_t)cell[2] * 0x165667B19E3779F9ull + (uint64_t)cell[3] * 0xD6E8FEB86659FD93ull;
    return (int)((h ^ h >> 29) >> 52) & (PLANE_HASH_SIZE - 1);
}

static void CM_ClearHash(planeHash_t *hash) {
    hash->build++;
    hash->numEntries = 0;
    hash->numHashed = 0;
}

static void CM_HashInsert(planeHash_t *hash, const int64_t cell[4], int planeNum) {
    auto &bucket = hash->buckets[CM_HashKey(cell)];
    if (bucket.stamp != hash->build) {
        bucket.stamp = hash->build;
        bucket.head = -1;
    }
    hash->entries[hash->numEntries].plane = planeNum;
    hash->entries[hash->numEntries].next = bucket.head;
    bucket.head = hash->numEntries++;
}

// The first entry of the cell's chain, which also holds other cells' planes.
static int CM_HashFirst(const planeHash_t *hash, const int64_t cell[4]) {
    const auto &bucket = hash->buckets[CM_HashKey(cell)];
    return bucket.stamp == hash->build ? bucket.head : -1;
}

static int CM_PlaneHasNaN(const float *plane) {
    return plane[0] != plane[0] || plane[1] != plane[1] || plane[2] != plane[2] || plane[3] != plane[3];
}

static double CM_EqualHashCells(int k) { return k < 3 ? EQUAL_HASH_NORMAL_CELLS : EQUAL_HASH_DIST_CELLS; }

static void CM_ClearPlaneHashes(const vec3_t mins, const vec3_t maxs) {
    CM_ClearHash(&equalHash);
    CM_ClearHash(&pointHash);
    numUnhashedPlanes = 0;
    for (int k = 0; k < 3; k++) {
        pointHashOrigin[k] = 0.5 * ((double)mins[k] + (double)maxs[k]);
        if (!std::isfinite(pointHashOrigin[k])) pointHashOrigin[k] = 0;
    }
}

static void CM_HashPlaneByValue(int planeNum) {
    const float *plane = planes[planeNum].plane;
    if (CM_PlaneHasNaN(plane)) return;  // equal to nothing
    int64_t lo[4], hi[4];
    for (int k = 0; k < 4; k++) {
        double eps = 1.5 * (k < 3 ? NORMAL_EPSILON : DIST_EPSILON);
        lo[k] = CM_HashCell(plane[k] - eps, CM_EqualHashCells(k));
        hi[k] = CM_HashCell(plane[k] + eps, CM_EqualHashCells(k));
    }
    int64_t cell[4];
    for (cell[0] = lo[0]; cell[0] <= hi[0]; cell[0]++)
        for (cell[1] = lo[1]; cell[1] <= hi[1]; cell[1]++)
            for (cell[2] = lo[2]; cell[2] <= hi[2]; cell[2]++)
                for (cell[3] = lo[3]; cell[3] <= hi[3]; cell[3]++) CM_HashInsert(&equalHash, cell, planeNum);
}

static void CM_HashPlaneByPoints(int planeNum) {
    const float *plane = planes[planeNum].plane;
    double length2 = 0, dist = plane[3];
    for (int k = 0; k < 3; k++) {
        length2 += (double)plane[k] * plane[k];
        dist -= (double)plane[k] * pointHashOrigin[k];
    }
    if (!(fabs(length2 - 1) <= UNIT_NORMAL_SLACK) || !std::isfinite(dist)) {
        unhashedPlanes[numUnhashedPlanes++] = planeNum;
        return;
    }
    int64_t cell[4];
    for (int k = 0; k < 3; k++) cell[k] = CM_HashCell(plane[k], POINT_HASH_NORMAL_CELLS);
    cell[3] = CM_HashCell(dist, POINT_HASH_DIST_CELLS);
    CM_HashInsert(&pointHash, cell, planeNum);
}

static int CM_AddPlane(const float *plane) {
    if (numPlanes == MAX_PATCH_PLANES) {
        FreeLiveWindings();  // the bevels call this with their polygon held
        Com_Error(ERRLVL_DROP, "MAX_PATCH_PLANES");
    }
    Vector4Copy(plane, planes[numPlanes].plane);
    planes[numPlanes].signbits = CM_SignbitsForNormal(plane);
    return numPlanes++;
}

// Enters the planes added since the hash was last asked, in table order.
static void CM_CatchUpHash(planeHash_t *hash, void (*enter)(int planeNum)) {
    for (; hash->numHashed < numPlanes; hash->numHashed++) enter(hash->numHashed);
}

// Plane i does not face away from the points' plane and holds all three
// points within the tolerance.
static qboolean CM_PlaneHoldsPoints(int i, const float plane[4], const float *p1, const float *p2, const float *p3) {
    const float *pl = planes[i].plane;
    if (DotProduct(plane, pl) < 0) return qfalse;  // facing away
    float d = DotProduct(p1, pl) - pl[3];
    if (d < -PLANE_TRI_EPSILON || d > PLANE_TRI_EPSILON) return qfalse;
    d = DotProduct(p2, pl) - pl[3];
    if (d < -PLANE_TRI_EPSILON || d > PLANE_TRI_EPSILON) return qfalse;
    d = DotProduct(p3, pl) - pl[3];
    if (d < -PLANE_TRI_EPSILON || d > PLANE_TRI_EPSILON) return qfalse;
    return qtrue;
}

// The lowest-numbered plane that holds the points, from the cells of the
// point hash it can lie in and the planes the hash could not place; -2 when
// the range is too wide to visit.
//
// A plane (m, e) holding p1, p2, p3 within T gives |m . a| <= 2T for every
// edge a, so the part of m along the triangle is at most
// S = 2T (|a| + |b|) / |a x b| for the two shortest edges a and b; as m does
// not face away, m lies within delta of the unit normal n, and e within
// delta |c - o| + T of n . (c - o) + m . o for the centroid c and the hash
// origin o. T covers the float rounding of the test itself.
static int CM_LookUpPlaneByPoints(const float plane[4], const float *p1, const float *p2, const float *p3) {
    const float *pts[3] = {p1, p2, p3};
    double e0[3], e1[3], e2[3], normal[3], centroid[3];
    double extent = 0;
    for (int k = 0; k < 3; k++) {
        e0[k] = (double)p2[k] - p1[k];
        e1[k] = (double)p3[k] - p1[k];
        e2[k] = (double)p3[k] - p2[k];
        centroid[k] = ((double)p1[k] + p2[k] + p3[k]) / 3 - pointHashOrigin[k];
    }
    for (int n = 0; n < 3; n++) {
        double sum = fabs((double)pts[n][0]) + fabs((double)pts[n][1]) + fabs((double)pts[n][2]);
        if (sum > extent) extent = sum;
    }
    normal[0] = e1[1] * e0[2] - e1[2] * e0[1];  // as PlaneFromPoints turns it
    normal[1] = e1[2] * e0[0] - e1[0] * e0[2];
    normal[2] = e1[0] * e0[1] - e1[1] * e0[0];
    double area2 = sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(area2 > 0) || !std::isfinite(area2) || !std::isfinite(extent)) return -2;
    double off = 0;
    for (int k = 0; k < 3; k++) {
        normal[k] /= area2;
        off += (normal[k] - plane[k]) * (normal[k] - plane[k]);
    }
    if (!(off < 1e-6)) return -2;  // the facing test's normal is not this one

    double len[3] = {sqrt(e0[0] * e0[0] + e0[1] * e0[1] + e0[2] * e0[2]), sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]),
                     sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2])};
    double longest = len[0] > len[1] ? (len[0] > len[2] ? len[0] : len[2]) : (len[1] > len[2] ? len[1] : len[2]);
    double tol = PLANE_TRI_EPSILON + 1e-4 + 1e-6 * extent;
    double along = 2 * tol * (len[0] + len[1] + len[2] - longest) / area2 * (1 + 1e-6);
    if (!(along <= 0.5)) return -2;
    double cosMin = sqrt(1 - UNIT_NORMAL_SLACK - along * along);
    double delta = sqrt((1 - cosMin) * (1 - cosMin) + 1e-8 + along * along) + 1e-6;
    double radius = sqrt(DotProduct(centroid, centroid));
    double dist = DotProduct(normal, centroid), width = delta * radius + tol + 1e-3;

    int64_t lo[4], hi[4], cells = 1;
    for (int k = 0; k < 4; k++) {
        if (k < 3) {
            lo[k] = CM_HashCell(normal[k] - delta, POINT_HASH_NORMAL_CELLS);
            hi[k] = CM_HashCell(normal[k] + delta, POINT_HASH_NORMAL_CELLS);
        } else {
            lo[k] = CM_HashCell(dist - width, POINT_HASH_DIST_CELLS);
            hi[k] = CM_HashCell(dist + width, POINT_HASH_DIST_CELLS);
        }
        if (hi[k] - lo[k] >= POINT_HASH_MAX_CELLS) return -2;
        cells *= hi[k] - lo[k] + 1;
    }
    if (cells > POINT_HASH_MAX_CELLS) return -2;

    CM_CatchUpHash(&pointHash, CM_HashPlaneByPoints);
    int best = -1;
    int64_t cell[4];
    for (cell[0] = lo[0]; cell[0] <= hi[0]; cell[0]++)
        for (cell[1] = lo[1]; cell[1] <= hi[1]; cell[1]++)
            for (cell[2] = lo[2]; cell[2] <= hi[2]; cell[2]++)
                for (cell[3] = lo[3]; cell[3] <= hi[3]; cell[3]++)
                    for (int e = CM_HashFirst(&pointHash, cell); e != -1; e = pointHash.entries[e].next) {
                        int i = pointHash.entries[e].plane;
                        if ((best == -1 || i < best) && CM_PlaneHoldsPoints(i, plane, p1, p2, p3)) best = i;
                    }
    for (int n = 0; n < numUnhashedPlanes; n++) {
        int i = unhashedPlanes[n];
        if ((best == -1 || i < best) && CM_PlaneHoldsPoints(i, plane, p1, p2, p3)) best = i;
    }
    return best;
}

// The first plane of the table that holds the three points, or a new one
// through them; -1 when they make no plane.
static int CM_FindPlane(const float *p1, const float *p2, const float *p3) {
    float plane[4];
    if (!CM_PlaneFromPoints(plane, p1, p2, p3)) return -1;

    int found = -2;
    if (!cm_exhaustivePlaneSearch && numPlanes >= POINT_HASH_MIN_PLANES) found = CM_LookUpPlaneByPoints(plane, p1, p2, p3);
    if (found == -2) {
        found = -1;
        for (int i = 0; i < numPlanes && found == -1; i++) {
            if (CM_PlaneHoldsPoints(i, plane, p1, p2, p3)) found = i;
        }
    }
    return found != -1 ? found : CM_AddPlane(plane);
}

static inline qboolean CM_PlaneEqual(const facetPlane_t *p, const float plane[4], int *flipped) {
    // most planes differ in the first component either way round; the
    // difference of magnitudes is the smaller of the two differences
    if (!(fabsf(fabsf(p->plane[0]) - fabsf(plane[0])) < NORMAL_EPSILON)) return qfalse;
    if (fabsf(p->plane[0] - plane[0]) < NORMAL_EPSILON && fabsf(p->plane[1] - plane[1]) < NORMAL_EPSILON &&
        fabsf(p->plane[2] - plane[2]) < NORMAL_EPSILON && fabsf(p->plane[3] - plane[3]) < DIST_EPSILON) {
        *flipped = qfalse;
        return qtrue;
    }
    float invplane[4];
    VectorNegate(plane, invplane);
    invplane[3] = -plane[3];
    if (fabsf(p->plane[0] - invplane[0]) < NORMAL_EPSILON && fabsf(p->plane[1] - invplane[1]) < NORMAL_EPSILON &&
        fabsf(p->plane[2] - invplane[2]) < NORMAL_EPSILON && fabsf(p->plane[3] - invplane[3]) < DIST_EPSILON) {
        *flipped = qtrue;
        return qtrue;
    }
    return qfalse;
}

// The lowest-numbered plane of the build in the query's cell, or in that of
// its opposite, that equals the plane.
static int CM_LookUpPlane(const float plane[4], int *flipped) {
    int best = -1;
    for (int side = 0; side < 2; side++) {
        int64_t cell[4];
        for (int k = 0; k < 4; k++) cell[k] = CM_HashCell(side ? -(double)plane[k] : plane[k], CM_EqualHashCells(k));
        for (int e = CM_HashFirst(&equalHash, cell); e != -1; e = equalHash.entries[e].next) {
            int i = equalHash.entries[e].plane, f;
            if ((best == -1 || i < best) && CM_PlaneEqual(&planes[i], plane, &f)) {
                best = i;
                *flipped = f;
            }
        }
    }
    return best;
}

// The lowest-numbered plane equal to the plane, through the hash, or a new
// one. Small tables (and the exhaustive search) are walked by
// CM_FacetHasPlane, which asks this only of hashed tables.
static int CM_FindPlane2(const float plane[4], int *flipped) {
    if (!CM_PlaneHasNaN(plane)) {
        CM_CatchUpHash(&equalHash, CM_HashPlaneByValue);
        int i = CM_LookUpPlane(plane, flipped);
        if (i != -1) return i;
    }
    *flipped = qfalse;
    return CM_AddPlane(plane);
}

static void CM_SnapVector(vec3_t normal) {
    for (int i = 0; i < 3; i++) {
        if (fabsf(normal[i] - 1) < NORMAL_EPSILON) {
            VectorClear(normal);
            normal[i] = 1;
            break;
        }
        if (fabsf(normal[i] - -1) < NORMAL_EPSILON) {
            VectorClear(normal);
            normal[i] = -1;
            break;
        }
    }
}

// The facet plane as it bounds the facet when polygons are cut: flipped
// when the border's inward flag is clear.
static void CM_BorderCutPlane(int planeNum, int inward, float plane[4]) {
    Vector4Copy(planes[planeNum].plane, plane);
    if (!inward) {
        VectorNegate(plane, plane);
        plane[3] = -plane[3];
    }
}

// ===========================================================================
// facets
// ===========================================================================

enum { EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT };

// The plane of triangle tri of a cell, or of the other triangle.
static int CM_GridPlane(int i, int j, int tri) {
    int p = cm_gridPlanes[i][j][tri];
    if (p != -1) return p;
    p = cm_gridPlanes[i][j][!tri];
    if (p != -1) return p;
    Com_Printf("WARNING: CM_GridPlane unresolvable\n");
    return -1;
}

// A plane through an edge, standing 4 units up off the cell's plane: k is
// top 0, right 1, bottom 2, left 3, the diagonal out of triangle 0 4 and out
// of triangle 1 5.
static int CM_EdgePlaneNum(const patchGrid_t *grid, int i, int j, int k) {
    const float *p1, *p2;
    vec3_t up;
    int p;

    switch (k) {
        case 0:  // top
            p1 = grid->points[i][j];
            p2 = grid->points[i + 1][j];
            p = CM_GridPlane(i, j, 0);
            if (p == -1) return -1;
            VectorMA(p1, 4, planes[p].plane, up);
            return CM_FindPlane(p1, p2, up);
        case 2:  // bottom
            p1 = grid->points[i][j + 1];
            p2 = grid->points[i + 1][j + 1];
            p = CM_GridPlane(i, j, 1);
            if (p == -1) return -1;
            VectorMA(p1, 4, planes[p].plane, up);
            return CM_FindPlane(p2, p1, up);
        case 3:  // left
            p1 = grid->points[i][j];
            p2 = grid->points[i][j + 1];
            p = CM_GridPlane(i, j, 1);
            if (p == -1) return -1;
            VectorMA(p1, 4, planes[p].plane, up);
            return CM_FindPlane(p2, p1, up);
        case 1:  // right
            p1 = grid->points[i + 1][j];
            p2 = grid->points[i + 1][j + 1];
            p = CM_GridPlane(i, j, 0);
            if (p == -1) return -1;
            VectorMA(p1, 4, planes[p].plane, up);
            return CM_FindPlane(p1, p2, up);
        case 4:  // diagonal out of triangle 0
            p1 = grid->points[i + 1][j + 1];
            p2 = grid->points[i][j];
            p = CM_GridPlane(i, j, 0);
            if (p == -1) return -1;
            VectorMA(p1, 4, planes[p].plane, up);
            return CM_FindPlane(p1, p2, up);
        case 5:  // diagonal out of triangle 1
            p1 = grid->points[i][j];
            p2 = grid->points[i + 1][j + 1];
            p = CM_GridPlane(i, j, 1);
            if (p == -1) return -1;
            VectorMA(p1, 4, planes[p].plane, up);
            return CM_FindPlane(p1, p2, up);
    }
    Com_Error(ERRLVL_DROP, "CM_EdgePlaneNum: bad k");
}

static int CM_PointOnPlaneSide(const float *p, int planeNum) {
    if (planeNum == -1) return 2;  // on
    const float *plane = planes[planeNum].plane;
    float d = DotProduct(p, plane) - plane[3];
    if (d > PLANE_TRI_EPSILON) return 0;   // front
    if (d < -PLANE_TRI_EPSILON) return 1;  // back
    return 2;
}

// Which side of each border the facet lies on. which: -1 the whole cell,
// 0 triangle 0, 1 triangle 1.
static void CM_SetBorderInward(patchFacet_t *facet, const patchGrid_t *grid, int i, int j, int which) {
    const float *points[4];
    int numPoints;
    switch (which) {
        case -1:
            points[0] = grid->points[i][j];
            points[1] = grid->points[i + 1][j];
            points[2] = grid->points[i + 1][j + 1];
            points[3] = grid->points[i][j + 1];
            numPoints = 4;
            break;
        case 0:
            points[0] = grid->points[i][j];
            points[1] = grid->points[i + 1][j];
            points[2] = grid->points[i + 1][j + 1];
            numPoints = 3;
            break;
        default:
            points[0] = grid->points[i + 1][j + 1];
            points[1] = grid->points[i][j + 1];
            points[2] = grid->points[i][j];
            numPoints = 3;
            break;
    }

    for (int k = 0; k < facet->numBorders; k++) {
        int front = 0, back = 0;
        for (int l = 0; l < numPoints; l++) {
            int side = CM_PointOnPlaneSide(points[l], facet->borderPlanes[k]);
            if (side == 0) front++;
            if (side == 1) back++;
        }
        if (front && !back) {
            facet->borderInward[k] = qtrue;
        } else if (back && !front) {
            facet->borderInward[k] = qfalse;
        } else if (!front && !back) {
            facet->borderPlanes[k] = -1;  // the edge lies in a flat side
        } else {
            Com_DPrintf("WARNING: CM_SetBorderInward: mixed plane sides\n");
            facet->borderInward[k] = qfalse;
            if (!debugBlock) {
                debugBlock = qtrue;
                VectorCopy(grid->points[i][j], debugBlockPoints[0]);
                VectorCopy(grid->points[i + 1][j], debugBlockPoints[1]);
                VectorCopy(grid->points[i + 1][j + 1], debugBlockPoints[2]);
                VectorCopy(grid->points[i][j + 1], debugBlockPoints[3]);
            }
        }
    }
}

// A facet is valid when its surface plane, cut by its borders, keeps a
// polygon of sane size; the polygon of a valid facet is handed back with its
// bounds.
static qboolean CM_ValidateFacet(const patchFacet_t *facet, polyWinding_t **polygon, vec3_t bounds[2]) {
    if (facet->surfacePlane == -1) return qfalse;

    float plane[4];
    Vector4Copy(planes[facet->surfacePlane].plane, plane);
    polyWinding_t *w = BaseWindingForPlane(plane, plane[3]);
    for (int j = 0; j < facet->numBorders && w; j++) {
        if (facet->borderPlanes[j] == -1) {
            FreeWinding(w);
            return qfalse;
        }
        CM_BorderCutPlane(facet->borderPlanes[j], facet->borderInward[j], plane);
        ChopWindingInPlace(&w, plane, plane[3], CHOP_EPSILON);
    }
    if (!w) return qfalse;  // cut away entirely

    WindingBounds(w, bounds[0], bounds[1]);
    for (int j = 0; j < 3; j++) {
        if (bounds[1][j] - bounds[0][j] > MAX_MAP_BOUNDS || bounds[0][j] >= MAX_MAP_BOUNDS || bounds[1][j] <= -MAX_MAP_BOUNDS) {
            FreeWinding(w);  // a bad border
            return qfalse;
        }
    }
    *polygon = w;
    return qtrue;
}

// ===========================================================================
// bevels
// ===========================================================================

// The facet whose bevels are being added stamps its own planes, so that one
// walk of a small table tells whether a bevel is one of them and which plane
// of the table it is.
static unsigned facetStamps[MAX_PATCH_PLANES];
static unsigned facetStamp;

static void CM_NewFacetStamp(void) {
    if (++facetStamp == 0) {
        memset(facetStamps, 0, sizeof(facetStamps));
        facetStamp = 1;
    }
}

static qboolean CM_FacetPlanesHold(const patchFacet_t *facet, const float plane[4]) {
    int f;
    if (CM_PlaneEqual(&planes[facet->surfacePlane], plane, &f)) return qtrue;
    for (int i = 0; i < facet->numBorders; i++) {
        if (CM_PlaneEqual(&planes[facet->borderPlanes[i]], plane, &f)) return qtrue;
    }
    return qfalse;
}

// Whether the facet has the plane already, either way round. When it has
// not, *found is the lowest-numbered plane equal to it (*flipped set), -1
// for a new plane, or -2 when the table is hashed and CM_FindPlane2 is to ask.
// A small table is walked up to its first equal plane, which is either the
// facet's own or leaves only the facet's planes to ask.
static qboolean CM_FacetHasPlane(const patchFacet_t *facet, const float plane[4], int *found, int *flipped) {
    if (cm_exhaustivePlaneSearch || numPlanes < EQUAL_HASH_MIN_PLANES) {
        *found = -1;
        for (int i = 0; i < numPlanes; i++) {
            if (!CM_PlaneEqual(&planes[i], plane, flipped)) continue;
            if (facetStamps[i] == facetStamp) return qtrue;
            *found = i;
            return CM_FacetPlanesHold(facet, plane);
        }
        return qfalse;
    }
    *found = -2;
    return CM_FacetPlanesHold(facet, plane);
}

// The bevel's plane number, from what CM_FacetHasPlane found.
static int CM_BevelPlaneNum(const float plane[4], int found, int *flipped) {
    if (found >= 0) return found;
    if (found == -2) return CM_FindPlane2(plane, flipped);
    *flipped = qfalse;
    return CM_AddPlane(plane);
}

// Whether cutting the polygon by the plane would leave anything: some point
// lies in front of it by more than epsilon, as ChopWindingInPlace decides.
static qboolean CM_WindingKeepsFront(const polyWinding_t *w, const float plane[4], float epsilon) {
    for (int i = 0; i < w->numpoints; i++) {
        vec_t dot = DotProduct(w->p[i], plane) - plane[3];
        if (dot > epsilon) return qtrue;
    }
    return qfalse;
}

// The polygon the facet was validated with is the one the bevels start
// from, unless a border is the surface plane, which the bevels do not cut by.
static void CM_AddFacetBevels(patchFacet_t *facet, polyWinding_t *validated, const vec3_t validatedBounds[2]) {
    float plane[4];
    int flipped;

    polyWinding_t *w = validated;
    for (int j = 0; j < facet->numBorders; j++) {
        if (facet->borderPlanes[j] == facet->surfacePlane) w = nullptr;
    }
    const bool cutAgain = !w;  // a polygon of its own, which the validated bounds do not describe
    if (cutAgain) {
        FreeWinding(validated);
        Vector4Copy(planes[facet->surfacePlane].plane, plane);
        w = BaseWindingForPlane(plane, plane[3]);
        for (int j = 0; j < facet->numBorders && w; j++) {
            if (facet->borderPlanes[j] == facet->surfacePlane) continue;
            CM_BorderCutPlane(facet->borderPlanes[j], facet->borderInward[j], plane);
            ChopWindingInPlace(&w, plane, plane[3], CHOP_EPSILON);
        }
        if (!w) return;
    }

    CM_NewFacetStamp();
    facetStamps[facet->surfacePlane] = facetStamp;
    for (int j = 0; j < facet->numBorders; j++) facetStamps[facet->borderPlanes[j]] = facetStamp;
    int found;

    // axial bevels: -x, +x, -y, +y, -z, +z
    vec3_t mins, maxs;
    if (cutAgain) {
        WindingBounds(w, mins, maxs);
    } else {
        VectorCopy(validatedBounds[0], mins);
        VectorCopy(validatedBounds[1], maxs);
    }
    for (int axis = 0; axis < 3; axis++) {
        for (int dir = -1; dir <= 1; dir += 2) {
            VectorClear(plane);
            plane[axis] = (float)dir;
            plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
            if (CM_FacetHasPlane(facet, plane, &found, &flipped)) continue;
            if (facet->numBorders >= MAX_FACET_BORDERS) {
                Com_Printf("ERROR: too many bevels\n");
                continue;
            }
            facet->borderPlanes[facet->numBorders] = CM_BevelPlaneNum(plane, found, &flipped);
            facet->borderNoAdjust[facet->numBorders] = 0;
            facet->borderInward[facet->numBorders] = flipped;
            facetStamps[facet->borderPlanes[facet->numBorders]] = facetStamp;
            facet->numBorders++;
        }
    }

    // edge bevels: planes through the polygon's slanted edges that lean along an axis
    for (int j = 0; j < w->numpoints; j++) {
        vec3_t vec;
        VectorSubtract(w->p[j], w->p[(j + 1) % w->numpoints], vec);
        if (CM_Normalize(vec) < 0.5f) continue;  // too short
        CM_SnapVector(vec);
        int k;
        for (k = 0; k < 3; k++) {
            if (vec[k] == -1 || vec[k] == 1) break;
        }
        if (k < 3) continue;  // axial: the axial bevels cover it

        for (int axis = 0; axis < 3; axis++) {
            // the planes leaning along -axis and +axis, as CM_UnitCross makes
            // them: opposite, so one length and one division serve both
            float lean[2][4];
            for (int side = 0; side < 2; side++) {
                // the axis vector in registers, its zeros included in the
                // products as the cross product takes them
                float sign = side ? 1.0f : -1.0f;
                float a0 = axis == 0 ? sign : 0.0f, a1 = axis == 1 ? sign : 0.0f, a2 = axis == 2 ? sign : 0.0f;
                lean[side][0] = vec[1] * a2 - vec[2] * a1;
                lean[side][1] = vec[2] * a0 - vec[0] * a2;
                lean[side][2] = vec[0] * a1 - vec[1] * a0;
            }
            float length = sqrtf(lean[0][0] * lean[0][0] + lean[0][1] * lean[0][1] + lean[0][2] * lean[0][2]);
            if (length < 0.5f) continue;
            for (int k = 0; k < 3; k++) {
                lean[0][k] /= length;
                // a finite length means a finite edge, whose two products
                // differ only in sign, or are both zero
                if (!std::isfinite(length))
                    lean[1][k] /= length;
                else if (lean[1][k] != 0)
                    lean[1][k] = -lean[0][k];
            }

            for (int side = 0; side < 2; side++) {
                Vector4Copy(lean[side], plane);
                plane[3] = DotProduct(w->p[j], plane);

                // every point of the polygon must lie behind it
                int l;
                for (l = 0; l < w->numpoints; l++) {
                    float d = DotProduct(w->p[l], plane) - plane[3];
                    if (d > 0.1f) break;
                }
                if (l < w->numpoints) continue;

                if (CM_FacetHasPlane(facet, plane, &found, &flipped)) continue;
                if (facet->numBorders >= MAX_FACET_BORDERS) {
                    Com_Printf("ERROR: too many bevels\n");
                    continue;
                }
                int n = facet->numBorders;
                facet->borderPlanes[n] = CM_BevelPlaneNum(plane, found, &flipped);
                for (int m = 0; m < n; m++) {
                    if (facet->borderPlanes[n] == facet->borderPlanes[m]) Com_Printf("WARNING: bevel plane already used\n");
                }
                facet->borderNoAdjust[n] = 0;
                facet->borderInward[n] = flipped;

                float newplane[4];
                CM_BorderCutPlane(facet->borderPlanes[n], facet->borderInward[n], newplane);
                if (!CM_WindingKeepsFront(w, newplane, CHOP_EPSILON)) {
                    Com_DPrintf("WARNING: CM_AddFacetBevels... invalid bevel\n");
                    continue;
                }
                facetStamps[facet->borderPlanes[n]] = facetStamp;
                facet->numBorders++;
            }
        }
    }
    FreeWinding(w);

    // the back plane: a facet is never hit from behind
    if (facet->numBorders >= MAX_FACET_BORDERS) {
        Com_Printf("ERROR: too many bevels\n");
        return;
    }
    facet->borderPlanes[facet->numBorders] = facet->surfacePlane;
    facet->borderNoAdjust[facet->numBorders] = 0;
    facet->borderInward[facet->numBorders] = qtrue;
    facet->numBorders++;
}

// ===========================================================================
// the build
// ===========================================================================

// A full table is an error before a facet is started.
static patchFacet_t *CM_StartFacet(void) {
    if (numFacets == MAX_FACETS) Com_Error(ERRLVL_DROP, "MAX_FACETS");
    patchFacet_t *facet = &facets[numFacets];
    memset(facet, 0, sizeof(*facet));
    return facet;
}

static void CM_FinishFacet(patchFacet_t *facet) {
    polyWinding_t *polygon;
    vec3_t bounds[2];
    if (!CM_ValidateFacet(facet, &polygon, bounds)) return;
    CM_AddFacetBevels(facet, polygon, bounds);
    numFacets++;
}

static void CM_PatchCollideFromGrid(const patchGrid_t *grid, patchCollision_t *pf) {
    numPlanes = 0;
    numFacets = 0;
    CM_ClearPlaneHashes(pf->bounds[0], pf->bounds[1]);

    // two triangle planes per cell
    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            cm_gridPlanes[i][j][0] = CM_FindPlane(grid->points[i][j], grid->points[i + 1][j], grid->points[i + 1][j + 1]);
            cm_gridPlanes[i][j][1] = CM_FindPlane(grid->points[i + 1][j + 1], grid->points[i][j + 1], grid->points[i][j]);
        }
    }

    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            int borders[4], noAdjust[4];
            const int *cell = cm_gridPlanes[i][j];

            borders[EN_TOP] = -1;
            if (j > 0)
                borders[EN_TOP] = cm_gridPlanes[i][j - 1][1];
            else if (grid->wrapHeight)
                borders[EN_TOP] = cm_gridPlanes[i][grid->height - 2][1];
            noAdjust[EN_TOP] = borders[EN_TOP] == cell[0];
            if (borders[EN_TOP] == -1 || noAdjust[EN_TOP]) borders[EN_TOP] = CM_EdgePlaneNum(grid, i, j, 0);

            borders[EN_BOTTOM] = -1;
            if (j < grid->height - 2)
                borders[EN_BOTTOM] = cm_gridPlanes[i][j + 1][0];
            else if (grid->wrapHeight)
                borders[EN_BOTTOM] = cm_gridPlanes[i][0][0];
            noAdjust[EN_BOTTOM] = borders[EN_BOTTOM] == cell[1];
            if (borders[EN_BOTTOM] == -1 || noAdjust[EN_BOTTOM]) borders[EN_BOTTOM] = CM_EdgePlaneNum(grid, i, j, 2);

            borders[EN_LEFT] = -1;
            if (i > 0)
                borders[EN_LEFT] = cm_gridPlanes[i - 1][j][0];
            else if (grid->wrapWidth)
                borders[EN_LEFT] = cm_gridPlanes[grid->width - 2][j][0];
            noAdjust[EN_LEFT] = borders[EN_LEFT] == cell[1];
            if (borders[EN_LEFT] == -1 || noAdjust[EN_LEFT]) borders[EN_LEFT] = CM_EdgePlaneNum(grid, i, j, 3);

            borders[EN_RIGHT] = -1;
            if (i < grid->width - 2)
                borders[EN_RIGHT] = cm_gridPlanes[i + 1][j][1];
            else if (grid->wrapWidth)
                borders[EN_RIGHT] = cm_gridPlanes[0][j][1];
            noAdjust[EN_RIGHT] = borders[EN_RIGHT] == cell[0];
            if (borders[EN_RIGHT] == -1 || noAdjust[EN_RIGHT]) borders[EN_RIGHT] = CM_EdgePlaneNum(grid, i, j, 1);

            patchFacet_t *facet = CM_StartFacet();
            if (cell[0] == cell[1]) {
                // one flat quad
                if (cell[0] == -1) continue;  // degenerate
                facet->surfacePlane = cell[0];
                facet->numBorders = 4;
                facet->borderPlanes[0] = borders[EN_TOP];
                facet->borderNoAdjust[0] = noAdjust[EN_TOP];
                facet->borderPlanes[1] = borders[EN_RIGHT];
                facet->borderNoAdjust[1] = noAdjust[EN_RIGHT];
                facet->borderPlanes[2] = borders[EN_BOTTOM];
                facet->borderNoAdjust[2] = noAdjust[EN_BOTTOM];
                facet->borderPlanes[3] = borders[EN_LEFT];
                facet->borderNoAdjust[3] = noAdjust[EN_LEFT];
                CM_SetBorderInward(facet, grid, i, j, -1);
                CM_FinishFacet(facet);
            } else {
                // two triangles
                facet->surfacePlane = cell[0];
                facet->numBorders = 3;
                facet->borderPlanes[0] = borders[EN_TOP];
                facet->borderNoAdjust[0] = noAdjust[EN_TOP];
                facet->borderPlanes[1] = borders[EN_RIGHT];
                facet->borderNoAdjust[1] = noAdjust[EN_RIGHT];
                facet->borderPlanes[2] = cell[1];
                if (facet->borderPlanes[2] == -1) {
                    facet->borderPlanes[2] = borders[EN_BOTTOM];
                    if (facet->borderPlanes[2] == -1) facet->borderPlanes[2] = CM_EdgePlaneNum(grid, i, j, 4);
                }
                CM_SetBorderInward(facet, grid, i, j, 0);
                CM_FinishFacet(facet);

                facet = CM_StartFacet();
                facet->surfacePlane = cell[1];
                facet->numBorders = 3;
                facet->borderPlanes[0] = borders[EN_BOTTOM];
                facet->borderNoAdjust[0] = noAdjust[EN_BOTTOM];
                facet->borderPlanes[1] = borders[EN_LEFT];
                facet->borderNoAdjust[1] = noAdjust[EN_LEFT];
                facet->borderPlanes[2] = cell[0];
                if (facet->borderPlanes[2] == -1) {
                    facet->borderPlanes[2] = borders[EN_TOP];
                    if (facet->borderPlanes[2] == -1) facet->borderPlanes[2] = CM_EdgePlaneNum(grid, i, j, 5);
                }
                CM_SetBorderInward(facet, grid, i, j, 1);
                CM_FinishFacet(facet);
            }
        }
    }

    // the final copies
    pf->numPlanes = numPlanes;
    pf->numFacets = numFacets;
    // the copies write every byte
    pf->planes = (facetPlane_t *)Hunk_AllocUncleared(numPlanes * (int)sizeof(*pf->planes), HUNKPREF_HIGH);
    memcpy(pf->planes, planes, (size_t)numPlanes * sizeof(*pf->planes));
    pf->facets = (patchFacet_t *)Hunk_AllocUncleared(numFacets * (int)sizeof(*pf->facets), HUNKPREF_HIGH);
    memcpy(pf->facets, facets, (size_t)numFacets * sizeof(*pf->facets));
}

patchCollision_t *CM_GeneratePatchCollide(int width, int height, const vec3_t *points) {
    if (width <= 2 || height <= 2 || !points)
        Com_Error(ERRLVL_DROP, "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height, (const void *)points);
    if (!(width & 1) || !(height & 1)) Com_Error(ERRLVL_DROP, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE) Com_Error(ERRLVL_DROP, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");

    patchGrid_t *grid = &cm_grid;
    grid->width = width;
    grid->height = height;
    grid->wrapWidth = qfalse;
    grid->wrapHeight = qfalse;
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) VectorCopy(points[j * width + i], grid->points[i][j]);
    }

    // flat along the columns, then along the rows
    CM_SetGridWrapWidth(grid);
    CM_SubdivideGridColumns(grid);
    CM_RemoveDegenerateColumns(grid);

    CM_TransposeGrid(grid);
    CM_SetGridWrapWidth(grid);
    CM_SubdivideGridColumns(grid);
    CM_RemoveDegenerateColumns(grid);

    patchCollision_t *pf = (patchCollision_t *)Hunk_Alloc(sizeof(*pf), HUNKPREF_HIGH);
    ClearBounds(pf->bounds[0], pf->bounds[1]);
    for (int i = 0; i < grid->width; i++) {
        for (int j = 0; j < grid->height; j++) AddPointToBounds(grid->points[i][j], pf->bounds[0], pf->bounds[1]);
    }

    CM_PatchCollideFromGrid(grid, pf);

    for (int i = 0; i < 3; i++) {
        pf->bounds[0][i] -= 1;
        pf->bounds[1][i] += 1;
    }
    return pf;
}

// ===========================================================================
// tracing
// ===========================================================================

// The plane as the moving shape sees it: a box moves a surface plane back by
// its corner and a border out by it; a capsule moves every plane out by its
// radius and tests the centre of the nearer sphere.
static void CM_AdjustFacetPlane(const traceSweep_t *tw, const facetPlane_t *fp, qboolean border, qboolean inward, float plane[4],
                                vec3_t startp, vec3_t endp) {
    Vector4Copy(fp->plane, plane);
    if (inward) {
        VectorNegate(plane, plane);
        plane[3] = -plane[3];
    }
    if (tw->sphere.use) {
        plane[3] += tw->sphere.radius;
        CM_CapsulePoints(tw, plane, startp, endp);
    } else {
        float offset = DotProduct(tw->offsets[fp->signbits], plane);
        if (border)
            plane[3] += fabsf(offset);
        else
            plane[3] -= offset;
        VectorCopy(tw->start, startp);
        VectorCopy(tw->end, endp);
    }
}

qboolean CM_CheckFacetPlane(const float *plane, const vec3_t start, const vec3_t end, float *enterFrac, float *leaveFrac, qboolean *hit) {
    *hit = qfalse;
    float d1 = DotProduct(start, plane) - plane[3];
    float d2 = DotProduct(end, plane) - plane[3];

    // wholly in front of the plane
    if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1)) return qfalse;
    // wholly behind it
    if (d1 <= 0 && d2 <= 0) return qtrue;

    if (d1 > d2) {  // entering
        float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f < 0) f = 0;
        if (f > *enterFrac) {
            *enterFrac = f;
            *hit = qtrue;
        }
    } else {  // leaving
        float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f > 1) f = 1;
        if (f < *leaveFrac) *leaveFrac = f;
    }
    return qtrue;
}

static void CM_RecordDebugFacet(const patchCollision_t *pc, const patchFacet_t *facet) {
    cvarRecord_t *update = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
    if (update->integer) {
        debugPatchCollide = pc;
        debugFacet = facet;
    }
}

void CM_TracePointThroughPatchCollide(traceSweep_t *tw, const patchCollision_t *pc) {
    if (!tw->isPoint || !cm_playerCurveClip || !cm_playerCurveClip->integer) return;

    // every plane classified once
    qboolean frontFacing[MAX_PATCH_PLANES];
    float intersection[MAX_PATCH_PLANES];
    for (int i = 0; i < pc->numPlanes; i++) {
        const facetPlane_t *fp = &pc->planes[i];
        float offset = DotProduct(tw->offsets[fp->signbits], fp->plane);
        float d1 = DotProduct(tw->start, fp->plane) - fp->plane[3] + offset;
        float d2 = DotProduct(tw->end, fp->plane) - fp->plane[3] + offset;
        frontFacing[i] = d1 > 0 ? qtrue : qfalse;
        if (d1 == d2) {
            intersection[i] = 99999;
        } else {
            intersection[i] = d1 / (d1 - d2);
            if (intersection[i] <= 0) intersection[i] = 99999;
        }
    }

    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        if (!frontFacing[facet->surfacePlane]) continue;
        float intersect = intersection[facet->surfacePlane];
        if (intersect < 0) continue;                   // would be behind the start
        if (intersect > tw->trace.fraction) continue;  // beyond what was already hit

        // the crossing must lie inside every border
        int j;
        for (j = 0; j < facet->numBorders; j++) {
            int k = facet->borderPlanes[j];
            if (frontFacing[k] ^ facet->borderInward[j]) {
                if (intersection[k] > intersect) break;
            } else {
                if (intersection[k] < intersect) break;
            }
        }
        if (j != facet->numBorders) continue;

        CM_RecordDebugFacet(pc, facet);
        const facetPlane_t *fp = &pc->planes[facet->surfacePlane];
        float offset = DotProduct(tw->offsets[fp->signbits], fp->plane);
        float d1 = DotProduct(tw->start, fp->plane) - fp->plane[3] + offset;
        float d2 = DotProduct(tw->end, fp->plane) - fp->plane[3] + offset;
        tw->trace.fraction = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (tw->trace.fraction < 0) tw->trace.fraction = 0;
        VectorCopy(fp->plane, tw->trace.plane.normal);
        tw->trace.plane.dist = fp->plane[3];
    }
}

void CM_TraceThroughPatchCollide(traceSweep_t *tw, const patchCollision_t *pc) {
    if (!CM_BoundsIntersect(tw->bounds[0], tw->bounds[1], pc->bounds[0], pc->bounds[1])) return;

    if (tw->isPoint) {
        CM_TracePointThroughPatchCollide(tw, pc);
        return;
    }

    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        float enterFrac = -1.0f, leaveFrac = 1.0f;
        int hitnum = -1;
        float plane[4], bestplane[4] = {0, 0, 0, 0};
        vec3_t startp, endp;
        qboolean hit;

        CM_AdjustFacetPlane(tw, &pc->planes[facet->surfacePlane], qfalse, qfalse, plane, startp, endp);
        if (!CM_CheckFacetPlane(plane, startp, endp, &enterFrac, &leaveFrac, &hit)) continue;
        if (hit) Vector4Copy(plane, bestplane);

        int j;
        for (j = 0; j < facet->numBorders; j++) {
            CM_AdjustFacetPlane(tw, &pc->planes[facet->borderPlanes[j]], qtrue, facet->borderInward[j], plane, startp, endp);
            if (!CM_CheckFacetPlane(plane, startp, endp, &enterFrac, &leaveFrac, &hit)) break;
            if (hit) {
                hitnum = j;
                Vector4Copy(plane, bestplane);
            }
        }
        if (j < facet->numBorders) continue;
        // entered through the back plane: never hit from behind
        if (hitnum == facet->numBorders - 1) continue;

        if (enterFrac < leaveFrac && enterFrac >= 0 && enterFrac < tw->trace.fraction) {
            CM_RecordDebugFacet(pc, facet);
            tw->trace.fraction = enterFrac;
            VectorCopy(bestplane, tw->trace.plane.normal);
            tw->trace.plane.dist = bestplane[3];
        }
    }
}

qboolean CM_PositionTestInPatchCollide(traceSweep_t *tw, const patchCollision_t *pc) {
    if (tw->isPoint) return qfalse;  // a point never overlaps a patch

    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];
        float plane[4];
        vec3_t startp, endp;

        CM_AdjustFacetPlane(tw, &pc->planes[facet->surfacePlane], qfalse, qfalse, plane, startp, endp);
        if (DotProduct(startp, plane) - plane[3] > 0) continue;

        int j;
        for (j = 0; j < facet->numBorders; j++) {
            CM_AdjustFacetPlane(tw, &pc->planes[facet->borderPlanes[j]], qtrue, facet->borderInward[j], plane, startp, endp);
            if (DotProduct(startp, plane) - plane[3] > 0) break;
        }
        if (j < facet->numBorders) continue;
        return qtrue;
    }
    return qfalse;
}

// ===========================================================================
// debug drawing
// ===========================================================================

// The distance of a plane widened by the debug box: |corner . normal| with
// the corner on the side the normal points to.
static float CM_DebugBoxReach(const float *plane) {
    static const vec3_t mins = {-15, -15, -28}, maxs = {15, 15, 28};
    vec3_t v;
    for (int n = 0; n < 3; n++) v[n] = plane[n] > 0 ? maxs[n] : mins[n];
    return fabsf(DotProduct(v, plane));
}

void CM_DrawDebugSurface(cmDrawPoly_t drawPoly) {
    cvarRecord_t *surface = Cvar_Get("r_debugSurface", "0", 0);
    if (surface->integer != 1) {
        BotDrawDebugPolygons(drawPoly, surface->integer);
        return;
    }
    if (!debugPatchCollide) return;

    cvarRecord_t *size = Cvar_Get("cm_debugSize", "2", 0);
    const patchCollision_t *pc = debugPatchCollide;
    for (int i = 0; i < pc->numFacets; i++) {
        const patchFacet_t *facet = &pc->facets[i];

        // one polygon per plane: the borders, then the surface plane
        for (int k = 0; k < facet->numBorders + 1; k++) {
            int planenum, inward;
            if (k < facet->numBorders) {
                planenum = facet->borderPlanes[k];
                inward = facet->borderInward[k];
            } else {
                planenum = facet->surfacePlane;
                inward = qfalse;
            }

            float plane[4];
            Vector4Copy(pc->planes[planenum].plane, plane);
            if (inward) {
                VectorNegate(plane, plane);
                plane[3] = -plane[3];
            }
            plane[3] += size->value;
            plane[3] += CM_DebugBoxReach(plane);
            polyWinding_t *w = BaseWindingForPlane(plane, plane[3]);

            for (int j = 0; j < facet->numBorders + 1 && w; j++) {
                int curplanenum, curinward;
                if (j < facet->numBorders) {
                    curplanenum = facet->borderPlanes[j];
                    curinward = facet->borderInward[j];
                } else {
                    curplanenum = facet->surfacePlane;
                    curinward = qfalse;
                }
                if (curplanenum == planenum) continue;

                Vector4Copy(pc->planes[curplanenum].plane, plane);
                if (!curinward) {
                    VectorNegate(plane, plane);
                    plane[3] = -plane[3];
                }
                plane[3] -= size->value;
                plane[3] -= CM_DebugBoxReach(plane);
                ChopWindingInPlace(&w, plane, plane[3], 0.1f);
            }
            if (w) {
                drawPoly(facet == debugFacet ? 4 : 1, w->numpoints, w->p[0]);
                FreeWinding(w);
            } else {
                Com_Printf("winding chopped away by border planes\n");
            }
        }
    }

    // the first cell whose border sides were mixed
    vec3_t v[3];
    VectorCopy(debugBlockPoints[0], v[0]);
    VectorCopy(debugBlockPoints[1], v[1]);
    VectorCopy(debugBlockPoints[2], v[2]);
    drawPoly(2, 3, v[0]);
    VectorCopy(debugBlockPoints[2], v[0]);
    VectorCopy(debugBlockPoints[3], v[1]);
    VectorCopy(debugBlockPoints[0], v[2]);
    drawPoly(2, 3, v[0]);
}
