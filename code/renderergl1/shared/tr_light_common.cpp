// tr_light_common.cpp -- the lighting both libraries share: dynamic lights
// moved into the space of the entity being drawn.
#include "tr_local.h"

void R_TransformDlights(int count, dlight_t *dl, const orientationr_t *orient) {
    for (int i = 0; i < count; i++, dl++) {
        vec3_t temp;
        VectorSubtract(dl->origin, orient->origin, temp);
        dl->transformed[0] = DotProduct(temp, orient->axis[0]);
        dl->transformed[1] = DotProduct(temp, orient->axis[1]);
        dl->transformed[2] = DotProduct(temp, orient->axis[2]);
    }
}
