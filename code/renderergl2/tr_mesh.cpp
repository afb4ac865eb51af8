// tr_mesh.cpp -- MD3 model surfaces of a view. Least so far: none are added.
#include "renderergl2/tr_local.h"

void R_AddMD3Surfaces(trRefEntity_t *ent) { (void)ent; }
