// tr_lod_share.cpp -- the walks over the grids of the world being loaded:
// stitching, which closes the cracks between grids of one level-of-detail
// group, and then the sharing of edge errors, so that coinciding edge
// vertexes of touching grids appear and vanish together. Each library's
// hooks see its own grids.
#include "tr_local.h"

void R_FixSharedVertexLodError(void) {
    for (int i = 0; i < s_worldData.numsurfaces; i++) {
        int *fixed = R_GridLodFixedFlag(&s_worldData.surfaces[i]);
        if (!fixed || *fixed) continue;
        *fixed = 2;
        R_FixSharedVertexLodError_r(i + 1, &s_worldData.surfaces[i]);
    }
}

int R_TryStitchingPatch(int grid1num) {
    int stitches = 0;
    for (int j = 0; j < s_worldData.numsurfaces; j++) {
        if (!R_GridsShareGroup(grid1num, j)) continue;
        while (R_StitchPatches(grid1num, j)) stitches++;
    }
    return stitches;
}

void R_StitchAllPatches(void) {
    int stitches = 0;
    bool stitched;
    do {
        // a grid that was stitched into is taken up again in the next pass
        stitched = false;
        for (int i = 0; i < s_worldData.numsurfaces; i++) {
            int *done = R_GridStitchedFlag(&s_worldData.surfaces[i]);
            if (!done || *done) continue;
            *done = 1;
            stitched = true;
            stitches += R_TryStitchingPatch(i);
        }
    } while (stitched);
    ri.Printf(PRINTLVL_NORMAL, "stitched %d LoD cracks\n", stitches);
}
