// tr_world.cpp -- the world surfaces of a view. Least so far: no map is
// loaded (tr.world stays null), so a view adds no world surface.
#include "renderergl1/tr_local.h"

void R_AddWorldSurfaces(void) {}
