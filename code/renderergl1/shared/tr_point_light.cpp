// tr_point_light.cpp -- the light at a point of the world, sampled from
// the light grid. Least so far: there is no light grid to sample.
#include "tr_local.h"

int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) { return qfalse; }
