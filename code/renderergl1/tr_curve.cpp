// tr_curve.cpp -- curved surfaces: a patch's quadratic control grid turned
// into a zone grid that is flat enough for r_subdivisions, with per-row and
// per-column level-of-detail errors; single rows or columns inserted into a
// finished grid; and, while the world loads, the stitching that closes the
// cracks between patches of one level-of-detail group and the move of every
// grid into the hunk. The sharing of edge errors walks the world in the
// shared tr_lod_share.cpp and comes back here for each grid.
#include <math.h>
#include <string.h>

#include "renderergl1/tr_local.h"
#include "renderergl1/shared/tr_grid_common.h"

// ===========================================================================
// grids
// ===========================================================================

// The average of two vertexes; the normal is recomputed later.
static void LerpDrawVert(const bspDrawVert_t *a, const bspDrawVert_t *b, bspDrawVert_t *out) {
    // Each component depends only on the same component of a and b, so out may be one of the two
    // source vertexes. The normal in out stays whatever it was, so a grid built with this needs
    // MakeMeshNormals before it is stored.
    for (int k = 0; k < 3; k++) out->xyz[k] = 0.5f * (a->xyz[k] + b->xyz[k]);
    for (int k = 0; k < 2; k++) {
        out->st[k] = 0.5f * (a->st[k] + b->st[k]);
        out->lightmap[k] = 0.5f * (a->lightmap[k] + b->lightmap[k]);
    }
    // The bytes widen to int before they are added, so 255 + 255 does not wrap, and the shift
    // rounds down: 10 and 13 give 11.
    for (int k = 0; k < 4; k++) out->color[k] = (byte)((a->color[k] + b->color[k]) >> 1);
}

// Works on ctrl in place; the caller has to swap its own width and height afterwards, as
// R_SubdividePatchToGrid does.
void Transpose(int width, int height, gridWork_t ctrl) { R_GridTranspose(width, height, ctrl); }

// The shared code hands over a summed direction for each vertex, and the lambda only scales it to
// unit length into the vertex. Positions must be final before this runs.
void MakeMeshNormals(int width, int height, gridWork_t ctrl) {
    R_GridNormals(width, height, ctrl, [](bspDrawVert_t *dv, const vec3_t sum) { VectorNormalize2(sum, dv->normal); });
}

// Makes a grid from three separate ri.Malloc blocks: the surface with its vertexes behind it and
// one error array per direction. Everything is copied, so ctrl and the error tables can be reused
// at once. R_FreeSurfaceGridMesh releases all three.
gridSurface_t *R_CreateSurfaceGridMesh(int width, int height, gridWork_t ctrl, const float *widthError,
                                       const float *heightError) {
    // The structure already holds one vertex, hence the minus one: a 3 x 3 grid adds room for 8
    // more. R_MovePatchSurfacesToHunk computes the same size and must stay in step with this.
    const int size = (int)sizeof(gridSurface_t) + (width * height - 1) * (int)sizeof(bspDrawVert_t);
    gridSurface_t *grid = (gridSurface_t *)ri.Malloc(size);
    // This also starts lodFixed and lodStitched at 0, so a new grid counts as neither fixed nor
    // stitched.
    memset(grid, 0, size);
    grid->widthLodError = (float *)ri.Malloc(width * 4);
    memcpy(grid->widthLodError, widthError, width * 4);
    grid->heightLodError = (float *)ri.Malloc(height * 4);
    memcpy(grid->heightLodError, heightError, height * 4);

    grid->width = width;
    grid->height = height;
    grid->surfaceType = SURFTYPE_GRID;
    ClearBounds(grid->cullBounds[0], grid->cullBounds[1]);
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            // ctrl is indexed by row and then column with a fixed row length, while the stored
            // vertexes are packed with width vertexes to a row.
            bspDrawVert_t *vert = &R_GridVerts(grid)[j * width + i];
            *vert = ctrl[j][i];
            AddPointToBounds(vert->xyz, grid->cullBounds[0], grid->cullBounds[1]);
        }
    }
    // The sphere sits at the middle of the bounding box and reaches to its corners. A box from
    // (0,0,0) to (8,6,0) gives the origin (4,3,0) and the radius 5.
    VectorAdd(grid->cullBounds[0], grid->cullBounds[1], grid->cullOrigin);
    VectorScale(grid->cullOrigin, 0.5f, grid->cullOrigin);
    vec3_t tmp;
    VectorSubtract(grid->cullBounds[0], grid->cullOrigin, tmp);
    grid->cullRadius = VectorLength(tmp);
    // The level-of-detail sphere starts as a copy of the cull sphere. Code that needs another one,
    // such as R_ReplaceGrid, sets it after this returns.
    VectorCopy(grid->cullOrigin, grid->lodOrigin);
    grid->lodRadius = grid->cullRadius;
    return grid;
}

// Only for grids whose blocks came from ri.Malloc, not for the hunk copies made by
// R_MovePatchSurfacesToHunk. The error arrays go first because their pointers are read from the
// grid itself.
void R_FreeSurfaceGridMesh(gridSurface_t *grid) {
    ri.Free(grid->widthLodError);
    ri.Free(grid->heightLodError);
    ri.Free(grid);
}

// Takes width x height control points stored row by row and returns a grid the caller owns. The
// static work array means that two calls must not overlap.
gridSurface_t *R_SubdividePatchToGrid(int width, int height, const bspDrawVert_t *points) {
    static gridWork_t ctrl;  // 186 KB: too much for a sanitizer's stack frame
    float errorTable[2][MAX_GRID_SIZE];

    for (int i = 0; i < width; i++)
        for (int j = 0; j < height; j++) ctrl[j][i] = points[j * width + i];

    // The same loop treats columns in both passes: the transpose at the end of pass 0 turns the
    // rows into columns, and the one after pass 1 restores the first orientation. errorTable[0]
    // thus belongs to the width and errorTable[1] to the height.
    for (int dir = 0; dir < 2; dir++) {
        for (int j = 0; j < MAX_GRID_SIZE; j++) errorTable[dir][j] = 0;

        // split each span of three columns until it is flat enough
        for (int j = 0; j + 2 < width;) {
            const float m = R_GridSpanError(height, j, ctrl);
            // Taking the straight spans out here also keeps the divisions below away from zero: m
            // is at least 0.1 there, so 1 / m stays at 10 or less.
            if (m < 0.1f) {  // a straight line: the middle column goes
                errorTable[dir][j + 1] = GRID_FLAT_ERROR;
                j += 2;
                continue;
            }
            // A split adds two columns, so a span that no longer fits is accepted as it is,
            // however much it bends. Otherwise r_subdivisions decides; a span accepted with m = 2
            // stores 0.5 for its middle column.
            if (width + 2 > MAX_GRID_SIZE || m <= r_subdivisions->value) {
                errorTable[dir][j + 1] = 1.0f / m;
                j += 2;
                continue;
            }
            // After the split the old span covers columns j to j + 4, which puts its middle at j +
            // 2. With r_subdivisions at 4 and m = 8 that column gets 0.125, and j stays put so
            // that the first half is measured next.
            errorTable[dir][j + 2] = 1.0f / m;
            // The width has to grow before the call, since R_GridSplitSpan is given the new size.
            width += 2;
            R_GridSplitSpan(width, height, j, ctrl, LerpDrawVert);
            // the same span is examined again
        }
        Transpose(width, height, ctrl);
        const int t = width;
        width = height;
        height = t;
    }

    R_GridOntoCurve(width, height, ctrl, LerpDrawVert);
    // Width and height go in by address because this step and the next can change them; the
    // normals and the final mesh must use the values that come out.
    R_GridDropFlat(&width, &height, ctrl, errorTable);
    R_GridLongerRows(&width, &height, ctrl, errorTable);  // rows along the longer direction, the winding kept

    MakeMeshNormals(width, height, ctrl);
    return R_CreateSurfaceGridMesh(width, height, ctrl, errorTable[0], errorTable[1]);
}

// The replacement of an insertion: normals, the old grid freed, its
// level-of-detail sphere kept.
static gridSurface_t *R_ReplaceGrid(gridSurface_t *grid, int width, int height, gridWork_t ctrl, float errorTable[2][MAX_GRID_SIZE]) {
    // ctrl already holds copies of all the vertexes, so the old grid can be freed before the new
    // one is made. The caller's old pointer is dead after this.
    MakeMeshNormals(width, height, ctrl);
    // R_CreateSurfaceGridMesh derives a new sphere from the new bounds. R_SameLodGroup compares
    // spheres exactly, so without the old values the grid would drop out of its group after one
    // insertion.
    vec3_t lodOrigin;
    VectorCopy(grid->lodOrigin, lodOrigin);
    const float lodRadius = grid->lodRadius;
    R_FreeSurfaceGridMesh(grid);
    grid = R_CreateSurfaceGridMesh(width, height, ctrl, errorTable[0], errorTable[1]);
    grid->lodRadius = lodRadius;
    VectorCopy(lodOrigin, grid->lodOrigin);
    return grid;
}

// Returns nullptr and leaves the grid alone when it is already at full width; otherwise the old
// grid is freed and the caller must store the result. The column must lie between 1 and the old
// width minus 1, because the new one is blended from its two neighbours.
gridSurface_t *R_GridInsertColumn(gridSurface_t *grid, int column, int row, const vec3_t point, float loderror) {
    static gridWork_t ctrl;
    float errorTable[2][MAX_GRID_SIZE];
    const int width = grid->width + 1, height = grid->height;
    if (width > MAX_GRID_SIZE) return nullptr;
    // i counts new columns and j old ones, with j falling one behind after the insertion. For
    // width 5 and column 2, new columns 0 and 1 copy old 0 and 1, new 2 blends old 1 and 2, and
    // new 3 to 5 copy old 2 to 4.
    for (int i = 0, j = 0; i < width; i++) {
        if (i == column) {
            for (int k = 0; k < height; k++) {
                LerpDrawVert(&R_GridVerts(grid)[k * grid->width + i - 1], &R_GridVerts(grid)[k * grid->width + i], &ctrl[k][i]);
                // Just the vertex on the stitched edge takes the exact point; the other rows keep
                // the plain average.
                if (k == row) VectorCopy(point, ctrl[k][i].xyz);
            }
            errorTable[0][i] = loderror;
            continue;
        }
        errorTable[0][i] = grid->widthLodError[j];
        for (int k = 0; k < height; k++) ctrl[k][i] = R_GridVerts(grid)[k * grid->width + j];
        j++;
    }
    for (int k = 0; k < height; k++) errorTable[1][k] = grid->heightLodError[k];
    return R_ReplaceGrid(grid, width, height, ctrl, errorTable);
}

// The counterpart of R_GridInsertColumn for rows, with the same ownership: nullptr leaves the grid
// as it was, any other result replaces it. The row must lie between 1 and the old height minus 1.
gridSurface_t *R_GridInsertRow(gridSurface_t *grid, int row, int column, const vec3_t point, float loderror) {
    static gridWork_t ctrl;
    float errorTable[2][MAX_GRID_SIZE];
    const int width = grid->width, height = grid->height + 1;
    if (height > MAX_GRID_SIZE) return nullptr;
    for (int i = 0, j = 0; i < height; i++) {
        if (i == row) {
            for (int k = 0; k < width; k++) {
                LerpDrawVert(&R_GridVerts(grid)[(i - 1) * grid->width + k], &R_GridVerts(grid)[i * grid->width + k], &ctrl[i][k]);
                if (k == column) VectorCopy(point, ctrl[i][k].xyz);
            }
            errorTable[1][i] = loderror;
            continue;
        }
        errorTable[1][i] = grid->heightLodError[j];
        for (int k = 0; k < width; k++) ctrl[i][k] = R_GridVerts(grid)[j * grid->width + k];
        j++;
    }
    for (int k = 0; k < width; k++) errorTable[0][k] = grid->widthLodError[k];
    return R_ReplaceGrid(grid, width, height, ctrl, errorTable);
}

// ===========================================================================
// crack stitching (while the world loads)
// ===========================================================================

static gridSurface_t *R_WorldGrid(int surfaceNum) {
    // Surface data begins with its type as an int, which is what allows the cast. The data pointer
    // must not be null here.
    int *data = s_worldData.surfaces[surfaceNum].data;
    return *data == SURFTYPE_GRID ? (gridSurface_t *)data : nullptr;
}

// Patches the map compiler grouped share exactly one level-of-detail sphere.
static bool R_SameLodGroup(const gridSurface_t *a, const gridSurface_t *b) {
    // The comparison is exact on purpose: grids of one group carry identical floats, and a
    // tolerance could join groups that merely lie close.
    return a->lodRadius == b->lodRadius && a->lodOrigin[0] == b->lodOrigin[0] && a->lodOrigin[1] == b->lodOrigin[1] &&
           a->lodOrigin[2] == b->lodOrigin[2];
}

// Edge vertexes of two grids match within 0.1 on each axis.
static bool R_EdgePointsMatch(const float *a, const float *b) {
    return fabsf(a[0] - b[0]) <= 0.1f && fabsf(a[1] - b[1]) <= 0.1f && fabsf(a[2] - b[2]) <= 0.1f;
}

// Two vertexes of one grid are the same point within 0.01 on each axis.
static bool R_SamePoint(const float *a, const float *b) {
    return fabsf(a[0] - b[0]) < 0.01f && fabsf(a[1] - b[1]) < 0.01f && fabsf(a[2] - b[2]) < 0.01f;
}

// Does the row starting at vertex offset touch itself between its ends?
static bool R_MergedWidthPoints(const gridSurface_t *grid, int offset) {
    // The two ends are left out, so a closed row whose first and last vertexes coincide does not
    // count as touching itself. A row of three has one inner vertex and gives false.
    for (int i = 1; i < grid->width - 1; i++)
        for (int j = i + 1; j < grid->width - 1; j++)
            if (R_EdgePointsMatch(R_GridVerts(grid)[i + offset].xyz, R_GridVerts(grid)[j + offset].xyz)) return true;
    return false;
}

// Does the column touch itself between its ends?
static bool R_MergedHeightPoints(const gridSurface_t *grid, int column) {
    for (int i = 1; i < grid->height - 1; i++)
        for (int j = i + 1; j < grid->height - 1; j++)
            if (R_EdgePointsMatch(R_GridVerts(grid)[grid->width * i + column].xyz, R_GridVerts(grid)[grid->width * j + column].xyz))
                return true;
    return false;
}

// Copies the column and row errors of the given grid to matching edge vertexes of its group, then
// repeats from each grid it changed. The surface must be a grid, since the cast is not checked.
void R_FixSharedVertexLodError_r(int start, worldSurface_t *surface) {
    gridSurface_t *grid1 = (gridSurface_t *)surface->data;
    for (int j = start; j < s_worldData.numsurfaces; j++) {
        gridSurface_t *grid2 = R_WorldGrid(j);
        if (!grid2 || grid2->lodFixed == 2 || !R_SameLodGroup(grid1, grid2)) continue;
        bool touched = false;
        // grid 1's first and last rows, then its first and last columns,
        // against grid 2's rows and columns
        for (int edge = 0; edge < 4; edge++) {
            const bool row1 = edge < 2;
            int offset1, count1, stride1;
            const float *error1;
            if (row1) {
                offset1 = (edge & 1) ? (grid1->height - 1) * grid1->width : 0;
                if (R_MergedWidthPoints(grid1, offset1)) continue;
                count1 = grid1->width, stride1 = 1, error1 = grid1->widthLodError;
            } else {
                offset1 = (edge & 1) ? grid1->width - 1 : 0;
                if (R_MergedHeightPoints(grid1, offset1)) continue;
                count1 = grid1->height, stride1 = grid1->width, error1 = grid1->heightLodError;
            }
            // Corners are skipped on both sides; only inner edge vertexes pass on an error.
            for (int k = 1; k < count1 - 1; k++) {
                const float *v1 = R_GridVerts(grid1)[offset1 + k * stride1].xyz;
                for (int m = 0; m < 2; m++) {
                    const int offset2 = m ? (grid2->height - 1) * grid2->width : 0;
                    if (R_MergedWidthPoints(grid2, offset2)) continue;
                    for (int l = 1; l < grid2->width - 1; l++) {
                        if (!R_EdgePointsMatch(v1, R_GridVerts(grid2)[l + offset2].xyz)) continue;
                        // The error belongs to the whole column, so this also changes the opposite
                        // edge of grid 2. That is why a touched grid has to pass its errors on to
                        // its own neighbours.
                        grid2->widthLodError[l] = error1[k];
                        touched = true;
                    }
                }
                for (int m = 0; m < 2; m++) {
                    const int offset2 = m ? grid2->width - 1 : 0;
                    if (R_MergedHeightPoints(grid2, offset2)) continue;
                    for (int l = 1; l < grid2->height - 1; l++) {
                        if (!R_EdgePointsMatch(v1, R_GridVerts(grid2)[grid2->width * l + offset2].xyz)) continue;
                        grid2->heightLodError[l] = error1[k];
                        touched = true;
                    }
                }
            }
        }
        if (touched) {
            // The mark must be set before the recursion, or two neighbours would call each other
            // without end. Each deeper call marks one more grid, which bounds the depth by the
            // number of grids.
            grid2->lodFixed = 2;
            R_FixSharedVertexLodError_r(start, &s_worldData.surfaces[j]);
        }
    }
}

int *R_GridLodFixedFlag(worldSurface_t *surface) {
    return *surface->data == SURFTYPE_GRID ? &((gridSurface_t *)surface->data)->lodFixed : nullptr;
}

// One edge of grid 2 that a vertex could go into: its vertexes from offset
// by stride, and where the insertion goes.
static bool R_StitchInto(int grid2num, const float *a, const float *b, const float *m, float loderror) {
    gridSurface_t *grid2 = R_WorldGrid(grid2num);
    vec3_t point;
    VectorCopy(m, point);  // m may lie in grid 2, which the insertion frees
    // With this check R_GridInsertColumn cannot return nullptr below; the height check does the
    // same for the rows.
    if (grid2->width < MAX_GRID_SIZE) {
        for (int n = 0; n < 2; n++) {
            const int row = n ? grid2->height - 1 : 0, offset = row * grid2->width;
            for (int l = 0; l < grid2->width - 1; l++) {
                const float *v1 = R_GridVerts(grid2)[offset + l].xyz, *v2 = R_GridVerts(grid2)[offset + l + 1].xyz;
                // The pair must match in the order a, b. R_StitchPatches offers the reversed order
                // in its backward passes. An edge of no length is passed over, as nothing can go
                // between its ends.
                if (!R_EdgePointsMatch(a, v1) || !R_EdgePointsMatch(b, v2) || R_SamePoint(v1, v2)) continue;
                grid2 = R_GridInsertColumn(grid2, l + 1, row, point, loderror);
                grid2->lodStitched = 0;
                // The insertion freed the old grid, so the surface must point to the new one
                // before anything else reads it.
                s_worldData.surfaces[grid2num].data = (int *)grid2;
                return true;
            }
        }
    }
    if (grid2->height < MAX_GRID_SIZE) {
        for (int n = 0; n < 2; n++) {
            const int column = n ? grid2->width - 1 : 0;
            for (int l = 0; l < grid2->height - 1; l++) {
                const float *v1 = R_GridVerts(grid2)[grid2->width * l + column].xyz;
                const float *v2 = R_GridVerts(grid2)[grid2->width * (l + 1) + column].xyz;
                if (!R_EdgePointsMatch(a, v1) || !R_EdgePointsMatch(b, v2) || R_SamePoint(v1, v2)) continue;
                grid2 = R_GridInsertRow(grid2, l + 1, column, point, loderror);
                grid2->lodStitched = 0;
                s_worldData.surfaces[grid2num].data = (int *)grid2;
                return true;
            }
        }
    }
    return false;
}

// Looks for a vertex on an edge of grid 1 that grid 2 lacks, and inserts it there. Returns 1 after
// a single insertion, 0 if nothing fitted. Both numbers must name grids.
int R_StitchPatches(int grid1num, int grid2num) {
    gridSurface_t *grid1 = R_WorldGrid(grid1num);
    // rows forward, columns forward, rows backward, columns backward; an
    // edge that touches itself never serves as the model
    for (int pass = 0; pass < 4; pass++) {
        const bool rows = (pass & 1) == 0, backward = pass >= 2;
        for (int n = 0; n < 2; n++) {
            int offset, count, stride;
            const float *error;
            if (rows) {
                offset = n ? (grid1->height - 1) * grid1->width : 0;
                if (R_MergedWidthPoints(grid1, offset)) continue;
                count = grid1->width, stride = 1, error = grid1->widthLodError;
            } else {
                offset = n ? grid1->width - 1 : 0;
                if (R_MergedHeightPoints(grid1, offset)) continue;
                count = grid1->height, stride = grid1->width, error = grid1->heightLodError;
            }
            // Walks in steps of two, taking the vertex between as the candidate. With 5 vertexes,
            // forward tries 0-1-2 and 2-3-4, and backward tries 4-3-2 and 2-1-0.
            const int first = backward ? count - 1 : 0, step = backward ? -2 : 2;
            for (int k = first; backward ? k > 1 : k < count - 2; k += step) {
                const float *a = R_GridVerts(grid1)[offset + k * stride].xyz;
                const float *b = R_GridVerts(grid1)[offset + (k + step) * stride].xyz;
                const float *m = R_GridVerts(grid1)[offset + (k + step / 2) * stride].xyz;
                // Stops at the first insertion because grid 2 was freed and replaced; if both
                // numbers name the same surface, grid1 and the pointers taken from it are dead
                // too.
                if (R_StitchInto(grid2num, a, b, m, error[k + step / 2])) return 1;
            }
        }
    }
    return 0;
}

// Gives the address of the flag so the caller can both read and set it, or nullptr when there is
// no data or it is no grid.
int *R_GridStitchedFlag(worldSurface_t *surface) {
    int *data = surface->data;
    return data && *data == SURFTYPE_GRID ? &((gridSurface_t *)data)->lodStitched : nullptr;
}

qboolean R_GridsShareGroup(int surface1, int surface2) {
    const gridSurface_t *a = R_WorldGrid(surface1), *b = R_WorldGrid(surface2);
    return a && b && R_SameLodGroup(a, b) ? qtrue : qfalse;
}

// Stitching has to be finished before this runs, because an insertion hands the old grid to
// ri.Free and hunk memory must not go there.
void R_MovePatchSurfacesToHunk(void) {
    for (int i = 0; i < s_worldData.numsurfaces; i++) {
        gridSurface_t *grid = R_WorldGrid(i);
        if (!grid) continue;
        const int size = (int)sizeof(gridSurface_t) + (grid->width * grid->height - 1) * (int)sizeof(bspDrawVert_t);
        gridSurface_t *hunkgrid = (gridSurface_t *)ri.Hunk_Alloc(size, HUNKPREF_LOW);
        // This copies the pointers to the old error arrays as well. Both are replaced by hunk
        // copies before the old grid, which is still the source, is freed.
        memcpy(hunkgrid, grid, size);
        hunkgrid->widthLodError = (float *)ri.Hunk_Alloc(grid->width * 4, HUNKPREF_LOW);
        memcpy(hunkgrid->widthLodError, grid->widthLodError, grid->width * 4);
        hunkgrid->heightLodError = (float *)ri.Hunk_Alloc(grid->height * 4, HUNKPREF_LOW);
        memcpy(hunkgrid->heightLodError, grid->heightLodError, grid->height * 4);
        R_FreeSurfaceGridMesh(grid);
        s_worldData.surfaces[i].data = (int *)hunkgrid;
    }
}
