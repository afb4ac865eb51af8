// tr_world.cpp -- the world traversal. Least so far: no world surfaces and
// no brush-model surfaces are added to a view.
#include "renderergl2/tr_local.h"

void R_AddWorldSurfaces(void) {}

void R_AddBrushModelSurfaces(trRefEntity_t *ent) { (void)ent; }
