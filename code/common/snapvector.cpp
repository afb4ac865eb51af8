// snapvector.cpp -- rounds the three components of a vector in place to
// whole-number floats under the current rounding mode.
#include <cmath>

#include "common/ycommon.h"

void ysnapvectorsse(float *vec) {
    // nearbyint rounds with the current mode and keeps values beyond the
    // integer range (already whole) as they are; a fourth lane is not touched
    vec[0] = nearbyintf(vec[0]);
    vec[1] = nearbyintf(vec[1]);
    vec[2] = nearbyintf(vec[2]);
}
