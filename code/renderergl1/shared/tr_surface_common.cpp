// tr_surface_common.cpp -- the entries of the surface table that append
// nothing to the batch: a bad surface (reported) and a placeholder.
#include "tr_local.h"

void RB_SurfaceBad(void *) { ri.Printf(PRINTLVL_NORMAL, "Bad surface tesselated.\n"); }

void RB_SurfaceSkip(void *) {}
