// tr_curve.cpp -- curved surfaces: a patch's quadratic control grid turned
// into a grid of vertexes flat enough for r_subdivisions, with per-column and
// per-row level-of-detail errors (the back end leaves columns and rows out
// by them); single columns or rows inserted into a built grid; and, while the
// world loads, the stitching that closes the cracks between patches of one
// level-of-detail group, the sharing of their edge errors, and the move of
// every grid's arrays from the zone onto the hunk.
#include <math.h>
#include <string.h>

#include "renderergl1/shared/tr_grid_common.h"
#include "renderergl2/tr_local.h"

// A grid that starts with an odd width and gains two columns at a time can end exactly on 65.
// Every working array below is sized by this, so a larger grid must be refused before it is
// written there.
#define MAX_GRID_SIZE 65  // columns and rows are never inserted beyond this

// The working arrays of one building operation (main thread only).
typedef surfaceVertex_t gridCtrl_t[MAX_GRID_SIZE][MAX_GRID_SIZE];
// Addressed as [row][column] with a fixed stride of 65, unlike a finished grid's verts, which are
// packed at the grid's own width. It keeps its contents only until the next grid is built.
static gridCtrl_t gridCtrl;
static float gridErrors[2][MAX_GRID_SIZE];  // [0] per column, [1] per row
// Room for the largest grid: 64 by 64 cells of two triangles make 24576 indexes.
static uint32_t gridIndexes[(MAX_GRID_SIZE - 1) * (MAX_GRID_SIZE - 1) * 2 * 3];
static surfaceVertex_t gridFlat[MAX_GRID_SIZE * MAX_GRID_SIZE];  // tangent scratch

// The average of two vertexes; normal, tangent and light direction are
// computed afterwards.
static void R_GridMidpoint(const surfaceVertex_t *a, const surfaceVertex_t *b, surfaceVertex_t *out) {
    // Only a plain average, so an inserted vertex lies on the chord between its neighbours until
    // something else moves it.
    for (int k = 0; k < 3; k++) out->xyz[k] = (a->xyz[k] + b->xyz[k]) * 0.5f;
    for (int k = 0; k < 2; k++) {
        out->st[k] = (a->st[k] + b->st[k]) * 0.5f;
        out->lightmap[k] = (a->lightmap[k] + b->lightmap[k]) * 0.5f;
    }
    for (int k = 0; k < 4; k++) {
        // The sum is formed as an int, so two full channels, 65535 + 65535, halve back to 65535
        // instead of wrapping.
        out->color[k] = (uint16_t)((a->color[k] + b->color[k]) >> 1);
        out->normal[k] = out->tangent[k] = out->lightdir[k] = 0;
    }
}

void Transpose(int width, int height, gridCtrl_t ctrl) { R_GridTranspose(width, height, ctrl); }

// The shared helper supplies each vertex's summed normal; this only brings it to unit length and
// packs it into the vertex format.
void MakeMeshNormals(int width, int height, gridCtrl_t ctrl) {
    R_GridNormals(width, height, ctrl, [](surfaceVertex_t *dv, const vec3_t sum) {
        vec3_t n;
        VectorNormalize2(sum, n);
        R_VaoPackNormal(dv->normal, n);
    });
}

// The indexes count vertexes packed at width per row, while ctrl has 65 per row. The rows are
// therefore packed into gridFlat first, so that an index picks the right vertex. The copy takes
// the normals along, so those should be up to date.
void MakeMeshTangentVectors(int width, int height, gridCtrl_t ctrl, int numIndexes, const uint32_t *indexes) {
    for (int j = 0; j < height; j++) memcpy(&gridFlat[j * width], ctrl[j], width * sizeof(surfaceVertex_t));
    for (int i = 0; i + 2 < numIndexes; i += 3) {
        surfaceVertex_t *dv[3] = {&gridFlat[indexes[i]], &gridFlat[indexes[i + 1]], &gridFlat[indexes[i + 2]]};
        R_CalcTangentVectors(dv);
    }
    // Only the tangents go back; everything else in ctrl stays as it was.
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++) memcpy(ctrl[j][i].tangent, gridFlat[j * width + i].tangent, sizeof(ctrl[j][i].tangent));
}

// Two triangles per cell, returns the index count.
static int R_GridIndexes(int width, int height, uint32_t *indexes) {
    int n = 0;
    for (int i = 0; i < height - 1; i++) {
        for (int j = 0; j < width - 1; j++) {
            // For a grid 3 wide the first cell has v = 0 and gives 0, 3, 1 and 1, 3, 4. Both
            // triangles share the diagonal from v + 1 to v + width and wind the same way. A 3 by 3
            // grid yields 24 indexes; one with a single row or column yields none.
            const uint32_t v = (uint32_t)(i * width + j);
            indexes[n++] = v, indexes[n++] = v + width, indexes[n++] = v + 1;
            indexes[n++] = v + 1, indexes[n++] = v + width, indexes[n++] = v + width + 1;
        }
    }
    return n;
}

// Fills the record from working arrays and gives it four zone blocks of its own. The record is
// cleared without a look at its old pointers, so a grid that already has arrays must have them
// freed first. The clearing also resets lodStitched and lodFixed.
void R_CreateSurfaceGridMesh(surfaceGeometry_t *grid, int width, int height, gridCtrl_t ctrl, float errorTable[2][MAX_GRID_SIZE],
                             int numIndexes, const uint32_t *indexes) {
    memset(grid, 0, sizeof(*grid));
    grid->widthLodError = (float *)ri.Malloc(width * 4);
    memcpy(grid->widthLodError, errorTable[0], width * 4);
    grid->heightLodError = (float *)ri.Malloc(height * 4);
    memcpy(grid->heightLodError, errorTable[1], height * 4);
    grid->numIndexes = numIndexes;
    grid->indexes = (uint32_t *)ri.Malloc(numIndexes * (int)sizeof(uint32_t));
    memcpy(grid->indexes, indexes, numIndexes * sizeof(uint32_t));
    grid->numVerts = width * height;
    grid->verts = (surfaceVertex_t *)ri.Malloc(grid->numVerts * (int)sizeof(surfaceVertex_t));
    grid->width = width;
    grid->height = height;
    grid->surfaceType = SURFTYPE_GRID;
    ClearBounds(grid->cullBounds[0], grid->cullBounds[1]);
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            // From the 65-wide working rows to rows packed at width, the layout that the indexes
            // were made for.
            grid->verts[j * width + i] = ctrl[j][i];
            AddPointToBounds(ctrl[j][i].xyz, grid->cullBounds[0], grid->cullBounds[1]);
        }
    }
    // The sphere is centred in the box and reaches its corners. Bounds from 0 to 64 on each axis
    // give a centre of 32, 32, 32 and a radius of about 55.4.
    VectorAdd(grid->cullBounds[0], grid->cullBounds[1], grid->cullOrigin);
    VectorScale(grid->cullOrigin, 0.5f, grid->cullOrigin);
    vec3_t tmp;
    VectorSubtract(grid->cullBounds[0], grid->cullOrigin, tmp);
    grid->cullRadius = VectorLength(tmp);
    // A new grid is its own level-of-detail group to begin with; R_RebuildGrid puts the former
    // values back over these.
    VectorCopy(grid->cullOrigin, grid->lodOrigin);
    grid->lodRadius = grid->cullRadius;
}

// Frees the arrays but not the record, and leaves the pointers as they are. It works only while
// the arrays are zone blocks, so not after R_MovePatchSurfacesToHunk.
static void R_FreeSurfaceGridMesh(surfaceGeometry_t *grid) {
    ri.Free(grid->widthLodError);
    ri.Free(grid->heightLodError);
    ri.Free(grid->indexes);
    ri.Free(grid->verts);
}

// Indexes, normals and tangents of the working grid, then the record.
static void R_FinishGrid(surfaceGeometry_t *grid, int width, int height) {
    // The indexes come first because the tangents are summed over the triangles they describe.
    const int numIndexes = R_GridIndexes(width, height, gridIndexes);
    MakeMeshNormals(width, height, gridCtrl);
    MakeMeshTangentVectors(width, height, gridCtrl, numIndexes, gridIndexes);
    R_CreateSurfaceGridMesh(grid, width, height, gridCtrl, gridErrors, numIndexes, gridIndexes);
}

// The grid rebuilt from the working arrays, keeping its group.
static void R_RebuildGrid(surfaceGeometry_t *grid, int width, int height) {
    // Group membership is decided by exact equality of these values. An inserted point can change
    // the bounds, and with them the computed centre and radius, which would drop the grid out of
    // its group.
    vec3_t lodOrigin;
    VectorCopy(grid->lodOrigin, lodOrigin);
    const float lodRadius = grid->lodRadius;
    // By now the working arrays must hold everything wanted from the old grid, both error tables
    // included, since its arrays end here.
    R_FreeSurfaceGridMesh(grid);
    R_FinishGrid(grid, width, height);
    VectorCopy(lodOrigin, grid->lodOrigin);
    grid->lodRadius = lodRadius;
}

// ===========================================================================
// subdivision
// ===========================================================================

void R_SubdividePatchToGrid(surfaceGeometry_t *grid, int width, int height, const surfaceVertex_t *points) {
    // The width and height passed in should be odd and at least 3: spans are three columns wide
    // and start on even columns.
    gridCtrl_t &ctrl = gridCtrl;
    for (int i = 0; i < width; i++)
        for (int j = 0; j < height; j++) ctrl[j][i] = points[j * width + i];

    // The first pass refines columns. The transpose at its end turns rows into columns for the
    // second pass, whose own transpose restores the orientation, so gridErrors[0] belongs to
    // columns and gridErrors[1] to rows.
    for (int dir = 0; dir < 2; dir++) {
        for (int j = 0; j < MAX_GRID_SIZE; j++) gridErrors[dir][j] = 0;
        int consecutive = 0;
        // Walks the spans j, j + 1, j + 2 round and round: with width 5, j goes 0, 2, 0, 2. The
        // pass ends after at least width visits in a row without a split, which is more than one
        // full round, or when the grid is full.
        for (int j = 0;; j = (j + 2) % (width - 1)) {
            const float maxLen = R_GridSpanError(height, j, ctrl);
            if (maxLen < 0.1f) {
                // A span this flat gets the fixed constant for its middle column, which also keeps
                // a maxLen of 0 from becoming a divisor.
                gridErrors[dir][j + 1] = GRID_FLAT_ERROR;
                if (++consecutive >= width) break;
                continue;
            }
            // two more columns would pass the limit
            if (width + 2 > MAX_GRID_SIZE) {
                // At width 65 a further split would write past the working arrays. The pass for
                // this direction stops here, even when other spans are still coarser than
                // r_subdivisions asks.
                gridErrors[dir][j + 1] = 1.0f / maxLen;
                break;
            }
            if (maxLen <= r_subdivisions->value) {
                // The stored error is the reciprocal of the deviation: 2.5 units give 0.4, so a
                // smaller number means a column that matters more.
                gridErrors[dir][j + 1] = 1.0f / maxLen;
                if (++consecutive >= width) break;
                continue;
            }
            // insert two columns: a, prev, mid, next, c
            gridErrors[dir][j + 2] = 1.0f / maxLen;
            // The halves of the split span have not been measured yet, so the count of good spans
            // starts again.
            consecutive = 0;
            width += 2;
            R_GridSplitSpan(width, height, j, ctrl, R_GridMidpoint);
            // Together with the loop's own step this skips both halves. Splitting j = 0 at width 5
            // makes width 7 and goes on at j = 4, the next old span; at width 3 it makes width 5
            // and wraps to j = 0, the first half.
            j += 2;  // the new columns are examined on a later pass
        }
        Transpose(width, height, ctrl);
        const int t = width;
        width = height;
        height = t;
    }

    R_GridOntoCurve(width, height, ctrl, R_GridMidpoint);
    // The sizes go by address because they can change here, which is why indexes, normals and
    // tangents wait for R_FinishGrid.
    R_GridDropFlat(&width, &height, ctrl, gridErrors);
    R_GridLongerRows(&width, &height, ctrl, gridErrors);  // longer runs along the rows
    R_FinishGrid(grid, width, height);
}

// ===========================================================================
// inserting into a built grid
// ===========================================================================

void R_GridInsertColumn(surfaceGeometry_t *grid, int column, int row, const vec3_t point, float loderror) {
    // Column counts in the new grid. Inserting column 1 into a grid 3 wide keeps old column 0 and
    // moves old columns 1 and 2 to 2 and 3.
    const int oldWidth = grid->width, width = oldWidth + 1, height = grid->height;
    // The new column needs an old neighbour on both sides, so it can never become the first or
    // last. A request out of range or beyond the size limit leaves the grid unchanged, with no
    // sign to the caller.
    if (width > MAX_GRID_SIZE || column < 1 || column > oldWidth - 1) return;
    const surfaceVertex_t *old = grid->verts;
    // i counts new columns and j old ones; j stands still at the inserted column and lags one
    // behind from there on.
    for (int i = 0, j = 0; i < width; i++) {
        if (i == column) {
            // a new column between old columns column - 1 and column
            for (int k = 0; k < height; k++) {
                R_GridMidpoint(&old[k * oldWidth + i - 1], &old[k * oldWidth + i], &gridCtrl[k][i]);
                // Only the vertex in the given row takes the exact point; the other rows keep the
                // average, so their shape along the chord does not change.
                if (k == row) VectorCopy(point, gridCtrl[k][i].xyz);
            }
            gridErrors[0][i] = loderror;
            continue;
        }
        gridErrors[0][i] = grid->widthLodError[j];
        for (int k = 0; k < height; k++) gridCtrl[k][i] = old[k * oldWidth + j];
        j++;
    }
    // The row errors do not change, but the rebuild takes them from the working table and frees
    // the grid's own.
    for (int k = 0; k < height; k++) gridErrors[1][k] = grid->heightLodError[k];

    R_RebuildGrid(grid, width, height);
}

// The same as R_GridInsertColumn with the axes exchanged: row must lie from 1 to the old height
// less 1, and only the vertex at column takes the exact point.
void R_GridInsertRow(surfaceGeometry_t *grid, int row, int column, const vec3_t point, float loderror) {
    const int width = grid->width, oldHeight = grid->height, height = oldHeight + 1;
    if (height > MAX_GRID_SIZE || row < 1 || row > oldHeight - 1) return;
    const surfaceVertex_t *old = grid->verts;
    for (int i = 0, j = 0; i < height; i++) {
        if (i == row) {
            // a new row between old rows row - 1 and row
            for (int k = 0; k < width; k++) {
                R_GridMidpoint(&old[(i - 1) * width + k], &old[i * width + k], &gridCtrl[i][k]);
                if (k == column) VectorCopy(point, gridCtrl[i][k].xyz);
            }
            gridErrors[1][i] = loderror;
            continue;
        }
        gridErrors[1][i] = grid->heightLodError[j];
        for (int k = 0; k < width; k++) gridCtrl[i][k] = old[j * width + k];
        j++;
    }
    for (int k = 0; k < width; k++) gridErrors[0][k] = grid->widthLodError[k];

    R_RebuildGrid(grid, width, height);
}

// ===========================================================================
// stitching and level-of-detail sharing (while the world loads)
// ===========================================================================

static surfaceGeometry_t *R_SurfaceGrid(int surfaceNum) {
    // The first int at data tells the surface's type, so it is tested before the pointer is taken
    // for a grid.
    int *data = s_worldData.surfaces[surfaceNum].data;
    return data && *data == SURFTYPE_GRID ? (surfaceGeometry_t *)data : nullptr;
}

// Compared bit for bit in effect, with no tolerance: members of a group must hold copies of the
// same values, not values worked out separately.
static bool R_SameLodGroup(const surfaceGeometry_t *a, const surfaceGeometry_t *b) {
    return a->lodRadius == b->lodRadius && a->lodOrigin[0] == b->lodOrigin[0] && a->lodOrigin[1] == b->lodOrigin[1] &&
           a->lodOrigin[2] == b->lodOrigin[2];
}

static bool R_PointsMatch(const vec3_t a, const vec3_t b, float tolerance) {
    return fabsf(a[0] - b[0]) <= tolerance && fabsf(a[1] - b[1]) <= tolerance && fabsf(a[2] - b[2]) <= tolerance;
}

// Tells whether two inner points of one row coincide; offset is 0 for the first row and (height -
// 1) * width for the last. On such an edge a position does not name a single column, so the
// callers leave it out.
int R_MergedWidthPoints(const surfaceGeometry_t *grid, int offset) {
    for (int i = 1; i < grid->width - 1; i++)
        for (int j = i + 1; j < grid->width - 1; j++)
            if (R_PointsMatch(grid->verts[i + offset].xyz, grid->verts[j + offset].xyz, 0.1f)) return 1;
    return 0;
}

// The same test down a column, stepping by the width; offset is 0 for the first column and width -
// 1 for the last.
int R_MergedHeightPoints(const surfaceGeometry_t *grid, int offset) {
    for (int i = 1; i < grid->height - 1; i++)
        for (int j = i + 1; j < grid->height - 1; j++)
            if (R_PointsMatch(grid->verts[grid->width * i + offset].xyz, grid->verts[grid->width * j + offset].xyz, 0.1f)) return 1;
    return 0;
}

// Grid 2 gets p between the two vertexes of one of its edges that match the
// segment a..b of grid 1; true when it did.
static bool R_StitchSegment(surfaceGeometry_t *grid2, const vec3_t a, const vec3_t b, const vec3_t p, float error) {
    // Points into the grid's current array, which an insertion frees. Each insertion below is
    // therefore followed by a return.
    const surfaceVertex_t *v = grid2->verts;
    const int w = grid2->width, h = grid2->height;
    // A full grid is skipped here because R_GridInsertColumn would do nothing, and true would then
    // report a point that was never added.
    for (int m = 0; m < 2 && w < MAX_GRID_SIZE; m++) {
        const int offset = m ? (h - 1) * w : 0;
        for (int l = 0; l < w - 1; l++) {
            // The segment matches in one direction only, a at l and b at l + 1. A neighbour whose
            // edge runs the other way is found when R_StitchPatches walks backwards.
            if (!R_PointsMatch(a, v[l + offset].xyz, 0.1f) || !R_PointsMatch(b, v[l + 1 + offset].xyz, 0.1f)) continue;
            if (R_PointsMatch(v[l + offset].xyz, v[l + 1 + offset].xyz, 0.01f)) continue;  // a degenerate edge
            // The new column goes between l and l + 1, and the point is set in the row of the edge
            // that matched: the first or the last.
            R_GridInsertColumn(grid2, l + 1, m ? h - 1 : 0, p, error);
            grid2->lodStitched = 0;
            return true;
        }
    }
    for (int m = 0; m < 2 && h < MAX_GRID_SIZE; m++) {
        const int offset = m ? w - 1 : 0;
        for (int l = 0; l < h - 1; l++) {
            // Down a column, neighbouring vertexes are w apart.
            if (!R_PointsMatch(a, v[w * l + offset].xyz, 0.1f) || !R_PointsMatch(b, v[w * (l + 1) + offset].xyz, 0.1f)) continue;
            if (R_PointsMatch(v[w * l + offset].xyz, v[w * (l + 1) + offset].xyz, 0.01f)) continue;
            R_GridInsertRow(grid2, l + 1, m ? w - 1 : 0, p, error);
            grid2->lodStitched = 0;
            return true;
        }
    }
    return false;
}

// One segment of grid 1's edge tried on grid 2 (the points copied, as the
// insertion frees grid 1's arrays when grid 2 is grid 1).
static bool R_StitchFrom(const surfaceGeometry_t *grid1, int ia, int ib, int ip, float error, surfaceGeometry_t *grid2) {
    vec3_t a, b, p;
    VectorCopy(grid1->verts[ia].xyz, a);
    VectorCopy(grid1->verts[ib].xyz, b);
    VectorCopy(grid1->verts[ip].xyz, p);
    return R_StitchSegment(grid2, a, b, p, error);
}

// Makes at most one insertion and returns 1 for it, or 0 when nothing was left to add. Returning
// at once matters when both numbers name the same surface, as w, h and the edge tests then
// describe a grid that has just been replaced.
int R_StitchPatches(int grid1num, int grid2num) {
    const surfaceGeometry_t *g1 = R_SurfaceGrid(grid1num);
    surfaceGeometry_t *g2 = R_SurfaceGrid(grid2num);
    if (!g1 || !g2) return 0;
    const int w = g1->width, h = g1->height;
    // first and last row, then column, forwards; then both backwards
    for (int backwards = 0; backwards < 2; backwards++) {
        for (int n = 0; n < 2; n++) {
            const int offset = n ? (h - 1) * w : 0;
            if (R_MergedWidthPoints(g1, offset)) continue;
            if (!backwards) {
                // With w = 5 this tries points 0 and 2 with 1 between, then 2 and 4 with 3
                // between. If grid 2 already has the middle point, its vertexes at the two ends
                // are not neighbours and nothing matches.
                for (int k = 0; k < w - 2; k += 2)
                    if (R_StitchFrom(g1, k + offset, k + 2 + offset, k + 1 + offset, g1->widthLodError[k + 1], g2)) return 1;
            } else {
                // Besides reversing the direction, this reaches points the forward walk misses on
                // an even width: with w = 4 forwards offers only point 1, backwards only point 2.
                for (int k = w - 1; k > 1; k -= 2)
                    if (R_StitchFrom(g1, k + offset, k - 2 + offset, k - 1 + offset, g1->widthLodError[k - 1], g2)) return 1;
            }
        }
        for (int n = 0; n < 2; n++) {
            const int offset = n ? w - 1 : 0;
            if (R_MergedHeightPoints(g1, offset)) continue;
            if (!backwards) {
                for (int k = 0; k < h - 2; k += 2)
                    if (R_StitchFrom(g1, w * k + offset, w * (k + 2) + offset, w * (k + 1) + offset, g1->heightLodError[k + 1], g2))
                        return 1;
            } else {
                for (int k = h - 1; k > 1; k -= 2)
                    if (R_StitchFrom(g1, w * k + offset, w * (k - 2) + offset, w * (k - 1) + offset, g1->heightLodError[k - 1], g2))
                        return 1;
            }
        }
    }
    return 0;
}

// Hands out the address of the flag, so the caller can both read and set it; null for a surface
// that is not a grid.
int *R_GridStitchedFlag(worldSurface_t *surface) {
    int *data = surface->data;
    return data && *data == SURFTYPE_GRID ? &((surfaceGeometry_t *)data)->lodStitched : nullptr;
}

qboolean R_GridsShareGroup(int surface1, int surface2) {
    const surfaceGeometry_t *a = R_SurfaceGrid(surface1), *b = R_SurfaceGrid(surface2);
    return a && b && R_SameLodGroup(a, b) ? qtrue : qfalse;
}

// The value 2 marks a grid that has already taken over errors in R_FixGridLodError_r and is not
// visited again.
int *R_GridLodFixedFlag(worldSurface_t *surface) {
    int *data = surface->data;
    return data && *data == SURFTYPE_GRID ? &((surfaceGeometry_t *)data)->lodFixed : nullptr;
}

// Grid 2's errors at the inner points of its edges that coincide with inner
// point k of grid 1's edge (first + k * step) become grid 1's error there.
static bool R_ShareEdgeError(const surfaceGeometry_t *g1, int first, int step, int count, const float *errors, surfaceGeometry_t *g2) {
    bool touched = false;
    const int w = g2->width, h = g2->height;
    // The ends are left out, as corners carry no error to share. For the last column of a grid 3
    // wide and 5 high, first is 2, step 3 and count 5, so k visits vertexes 5, 8 and 11.
    for (int k = 1; k < count - 1; k++) {
        const float *p = g1->verts[first + k * step].xyz;
        for (int m = 0; m < 2; m++) {
            const int offset = m ? (h - 1) * w : 0;
            if (R_MergedWidthPoints(g2, offset)) continue;
            // An error belongs to a whole column, so one matching edge point sets it for every row
            // of grid 2. With equal errors on both sides, the shared point is kept or left out in
            // both grids alike.
            for (int l = 1; l < w - 1; l++)
                if (R_PointsMatch(p, g2->verts[l + offset].xyz, 0.1f)) g2->widthLodError[l] = errors[k], touched = true;
        }
        for (int m = 0; m < 2; m++) {
            const int offset = m ? w - 1 : 0;
            if (R_MergedHeightPoints(g2, offset)) continue;
            for (int l = 1; l < h - 1; l++)
                if (R_PointsMatch(p, g2->verts[w * l + offset].xyz, 0.1f)) g2->heightLodError[l] = errors[k], touched = true;
        }
    }
    return touched;
}

// Spreads the errors of grid 1 through its group: each grid that takes any over becomes a source
// in turn, so they also reach patches that do not touch grid 1 itself.
static void R_FixGridLodError_r(int start, const surfaceGeometry_t *g1) {
    const int w = g1->width, h = g1->height;
    for (int j = start; j < s_worldData.numsurfaces; j++) {
        surfaceGeometry_t *g2 = R_SurfaceGrid(j);
        if (!g2 || g2->lodFixed == 2 || !R_SameLodGroup(g1, g2)) continue;
        bool touched = false;
        for (int n = 0; n < 2; n++) {
            const int offset = n ? (h - 1) * w : 0;
            if (R_MergedWidthPoints(g1, offset)) continue;
            // The |= always makes the call, so an edge that matched does not keep the later ones
            // from being shared.
            touched |= R_ShareEdgeError(g1, offset, 1, w, g1->widthLodError, g2);
        }
        for (int n = 0; n < 2; n++) {
            const int offset = n ? w - 1 : 0;
            if (R_MergedHeightPoints(g1, offset)) continue;
            touched |= R_ShareEdgeError(g1, offset, w, h, g1->heightLodError, g2);
        }
        if (touched) {
            // Set before the recursion: two neighbours would otherwise hand their errors back and
            // forth without end.
            g2->lodFixed = 2;
            // Begins at start again rather than at j, because g2 may touch surfaces that this loop
            // passed before g2 changed.
            R_FixGridLodError_r(start, g2);
        }
    }
}

// The surface must hold a grid, as its data is taken for one without a test.
void R_FixSharedVertexLodError_r(int start, worldSurface_t *surface) {
    R_FixGridLodError_r(start, (const surfaceGeometry_t *)surface->data);
}

// Copies a zone block onto the hunk and frees it.
template <class T>
static T *R_ZoneToHunk(T *block, int count) {
    // A plain byte copy, so T must be a type that can be copied that way. The caller has to store
    // the returned pointer, since the old block is gone.
    T *out = (T *)ri.Hunk_Alloc(count * (int)sizeof(T), HUNKPREF_LOW);
    memcpy(out, block, count * sizeof(T));
    ri.Free(block);
    return out;
}

// Has to run after all stitching: an insertion frees a grid's arrays with ri.Free, which is meant
// for zone blocks and not for hunk memory. The error tables can still be changed in place
// afterwards.
void R_MovePatchSurfacesToHunk(void) {
    for (int i = 0; i < s_worldData.numsurfaces; i++) {
        surfaceGeometry_t *grid = R_SurfaceGrid(i);
        if (!grid) continue;
        grid->widthLodError = R_ZoneToHunk(grid->widthLodError, grid->width);
        grid->heightLodError = R_ZoneToHunk(grid->heightLodError, grid->height);
        grid->indexes = R_ZoneToHunk(grid->indexes, grid->numIndexes);
        grid->verts = R_ZoneToHunk(grid->verts, grid->numVerts);
    }
}
