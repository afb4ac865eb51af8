// tr_world.cpp -- the world traversal. Least so far: without a world every
// point sees every other.
#include "renderergl1/tr_local.h"

qboolean R_inPVS(const vec3_t p1, const vec3_t p2) { return qtrue; }
