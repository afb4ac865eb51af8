// tr_main.cpp -- views. Least so far: the parts of a draw surface's sort
// key, which the back end reads; views themselves come with the scene issue.
#include "renderergl2/tr_local.h"

// Sort key: shader's sorted index in bits 17-30, entity 7-16, fog 2-6,
// projected shadow 1, dynamic light 0.
void R_DecomposeSort(unsigned sort, int *entityNum, renderShader_t **shader, int *fogNum, int *dlightMap,
                     int *pshadowMap) {
    *fogNum = (sort >> 2) & 31;
    *shader = tr.sortedShaders[(sort >> QSORT_SHADERNUM_SHIFT) & QSORT_SHADERNUM_MASK];
    *entityNum = (sort >> 7) & 1023;
    *pshadowMap = (sort >> 1) & 1;
    *dlightMap = sort & 1;
}
