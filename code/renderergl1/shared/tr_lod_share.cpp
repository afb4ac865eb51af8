// tr_lod_share.cpp -- after stitching, coinciding edge vertexes of touching
// grids get the same level-of-detail error, so that they appear and vanish
// together. This walks the world being loaded; each library's recursive
// step compares its own grids.
#include "tr_local.h"

void R_FixSharedVertexLodError(void) {
    for (int i = 0; i < s_worldData.numsurfaces; i++) {
        int *fixed = R_GridLodFixedFlag(&s_worldData.surfaces[i]);
        if (!fixed || *fixed) continue;
        *fixed = 2;
        R_FixSharedVertexLodError_r(i + 1, &s_worldData.surfaces[i]);
    }
}
