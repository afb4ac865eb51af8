// tr_light.cpp -- entity lighting and dynamic lights. Least so far: there
// is no light grid to sample.
#include "renderergl1/tr_local.h"

int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) { return qfalse; }
