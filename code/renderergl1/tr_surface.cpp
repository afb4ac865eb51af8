// tr_surface.cpp -- surface tessellation into the batch. Least so far: room
// in the batch for what a surface appends.
#include "renderergl1/tr_local.h"

void RB_CheckOverflow(int verts, int indexes) {
    if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES) return;
    RB_EndSurface();
    if (verts >= SHADER_MAX_VERTEXES)
        ri.Error(ERRLVL_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
    if (indexes >= SHADER_MAX_INDEXES)
        ri.Error(ERRLVL_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
    RB_BeginSurface(tess.shader, tess.fogNum);
}
