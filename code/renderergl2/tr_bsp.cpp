// tr_bsp.cpp -- world map loading. Least so far: no world is loaded.
#include "renderergl2/tr_local.h"

void RE_LoadWorldMap(const char *name) {}

worldData_t s_worldData;

// No grids are built yet.
int *R_GridLodFixedFlag(worldSurface_t *surface) { return nullptr; }
void R_FixSharedVertexLodError_r(int start, worldSurface_t *surface) {}
