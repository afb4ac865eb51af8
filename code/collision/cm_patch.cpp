// cm_patch.cpp -- curved-patch collision: the build of a patch's facets from
// its control points, and the debug state of the last facet hit.
//
// For now the build checks its parameters and keeps the patch's bounds only,
// with no facets: patches load and are listed in leaves, but nothing collides
// with them yet.
#include "collision/cm_local.h"

const patchCollision_t *debugPatchCollide;
const patchFacet_t *debugFacet;
qboolean debugBlock;
vec3_t debugBlockPoints[4];

void CM_ClearLevelPatches(void) {
    debugPatchCollide = nullptr;
    debugFacet = nullptr;
}

patchCollision_t *CM_GeneratePatchCollide(int width, int height, const vec3_t *points) {
    if (width <= 2 || height <= 2 || !points)
        Com_Error(ERRLVL_DROP, "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height, (const void *)points);
    if (!(width & 1) || !(height & 1)) Com_Error(ERRLVL_DROP, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE) Com_Error(ERRLVL_DROP, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");

    patchCollision_t *pf = (patchCollision_t *)Hunk_Alloc(sizeof(*pf), HUNKPREF_HIGH);
    ClearBounds(pf->bounds[0], pf->bounds[1]);
    for (int i = 0; i < width * height; i++) AddPointToBounds(points[i], pf->bounds[0], pf->bounds[1]);
    for (int i = 0; i < 3; i++) {
        pf->bounds[0][i] -= 1;
        pf->bounds[1][i] += 1;
    }
    return pf;
}
