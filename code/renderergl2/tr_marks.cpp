// tr_marks.cpp -- decal fragments. Least so far: no surface takes a mark.
#include "renderergl2/tr_local.h"

int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, markFragment_t *fragmentBuffer) {
    return 0;
}
