// tr_grid_common.h -- what both libraries' curved grids do alike over their
// own vertex records (a position `xyz` each): the transpose of the working
// array and the normals of its vertexes. Header templates, instantiated by
// each library's tr_curve.cpp.
#pragma once

#include <math.h>
#include <string.h>

#include "renderer_common/tr_common.h"

// Exchanges rows and columns inside ctrl, so that a width x height grid
// becomes height x width.
template <class V, int N>
void R_GridTranspose(int width, int height, V (*ctrl)[N]) {
    if (width > height) {
        for (int i = 0; i < height; i++) {
            for (int j = i + 1; j < width; j++) {
                if (j < height) {
                    const V temp = ctrl[j][i];
                    ctrl[j][i] = ctrl[i][j];
                    ctrl[i][j] = temp;
                } else {
                    ctrl[j][i] = ctrl[i][j];
                }
            }
        }
    } else {
        for (int i = 0; i < width; i++) {
            for (int j = i + 1; j < height; j++) {
                if (j < width) {
                    const V temp = ctrl[i][j];
                    ctrl[i][j] = ctrl[j][i];
                    ctrl[j][i] = temp;
                } else {
                    ctrl[i][j] = ctrl[j][i];
                }
            }
        }
    }
}

// The normal of every vertex from its neighbours in 8 directions (1 to 3
// steps away, across the seam of a grid whose first and last column or row
// meet); store(vertex, sum) takes the unnormalised sum of the neighbour
// pairs' unit normals (zero when none).
template <class V, int N, class Store>
void R_GridNormals(int width, int height, V (*ctrl)[N], Store store) {
    static const int neighbors[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

    bool wrapWidth = true;
    for (int i = 0; i < height && wrapWidth; i++) {
        vec3_t delta;
        VectorSubtract(ctrl[i][0].xyz, ctrl[i][width - 1].xyz, delta);
        if (VectorLengthSquared(delta) > 1.0f) wrapWidth = false;
    }
    bool wrapHeight = true;
    for (int i = 0; i < width && wrapHeight; i++) {
        vec3_t delta;
        VectorSubtract(ctrl[0][i].xyz, ctrl[height - 1][i].xyz, delta);
        if (VectorLengthSquared(delta) > 1.0f) wrapHeight = false;
    }

    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            V *dv = &ctrl[j][i];
            vec3_t around[8];
            bool good[8];
            for (int k = 0; k < 8; k++) {
                good[k] = false;
                for (int dist = 1; dist <= 3; dist++) {
                    int x = i + neighbors[k][0] * dist, y = j + neighbors[k][1] * dist;
                    if (wrapWidth) {
                        if (x < 0) x = width - 1 + x;
                        else if (x >= width) x = 1 + x - width;
                    }
                    if (wrapHeight) {
                        if (y < 0) y = height - 1 + y;
                        else if (y >= height) y = 1 + y - height;
                    }
                    if (x < 0 || x >= width || y < 0 || y >= height) break;  // no neighbour this way
                    vec3_t temp;
                    VectorSubtract(ctrl[y][x].xyz, dv->xyz, temp);
                    if (VectorNormalize2(temp, temp) == 0) continue;  // a coincident point: look farther
                    good[k] = true;
                    VectorCopy(temp, around[k]);
                    break;
                }
            }
            vec3_t sum = {0, 0, 0};
            for (int k = 0; k < 8; k++) {
                if (!good[k] || !good[(k + 1) & 7]) continue;
                vec3_t normal;
                CrossProduct(around[(k + 1) & 7], around[k], normal);
                if (VectorNormalize2(normal, normal) == 0) continue;
                VectorAdd(normal, sum, sum);
            }
            store(dv, sum);
        }
    }
}

// How far the curve through ctrl[i][j .. j + 2] bends off its chord, at
// most over the height rows.
template <class V, int N>
float R_GridSpanError(int height, int j, V (*ctrl)[N]) {
    float maxLen = 0;
    for (int i = 0; i < height; i++) {
        vec3_t mid, off, dir, projected;
        for (int l = 0; l < 3; l++) mid[l] = 0.25f * (ctrl[i][j].xyz[l] + 2 * ctrl[i][j + 1].xyz[l] + ctrl[i][j + 2].xyz[l]);
        VectorSubtract(ctrl[i][j + 2].xyz, ctrl[i][j].xyz, dir);
        VectorNormalize(dir);
        VectorSubtract(mid, ctrl[i][j].xyz, off);
        const float d = DotProduct(off, dir);
        VectorScale(dir, d, projected);
        VectorSubtract(off, projected, mid);
        const float len = VectorLengthSquared(mid);
        if (len > maxLen) maxLen = len;
    }
    return sqrtf(maxLen);
}

// The approximating points put on the curve: each odd column and row
// becomes mid(mid(it, next), mid(it, previous)).
template <class V, int N, class Mid>
void R_GridOntoCurve(int width, int height, V (*ctrl)[N], Mid mid) {
    for (int i = 0; i < width; i++) {
        for (int j = 1; j < height; j += 2) {
            V prev, next;
            mid(&ctrl[j][i], &ctrl[j + 1][i], &prev);
            mid(&ctrl[j][i], &ctrl[j - 1][i], &next);
            mid(&prev, &next, &ctrl[j][i]);
        }
    }
    for (int j = 0; j < height; j++) {
        for (int i = 1; i < width; i += 2) {
            V prev, next;
            mid(&ctrl[j][i], &ctrl[j][i + 1], &prev);
            mid(&ctrl[j][i], &ctrl[j][i - 1], &next);
            mid(&prev, &next, &ctrl[j][i]);
        }
    }
}

#define GRID_FLAT_ERROR 999.0f  // a column or row on a straight line

// Inner columns and rows marked flat go; the one that moves into a removed
// one's place is not looked at again.
template <class V, int N>
void R_GridDropFlat(int *width, int *height, V (*ctrl)[N], float (*errorTable)[N]) {
    for (int i = 1; i < *width - 1; i++) {
        if (errorTable[0][i] != GRID_FLAT_ERROR) continue;
        for (int j = i + 1; j < *width; j++) {
            for (int k = 0; k < *height; k++) ctrl[k][j - 1] = ctrl[k][j];
            errorTable[0][j - 1] = errorTable[0][j];
        }
        (*width)--;
    }
    for (int i = 1; i < *height - 1; i++) {
        if (errorTable[1][i] != GRID_FLAT_ERROR) continue;
        for (int j = i + 1; j < *height; j++) {
            for (int k = 0; k < *width; k++) ctrl[j - 1][k] = ctrl[j][k];
            errorTable[1][j - 1] = errorTable[1][j];
        }
        (*height)--;
    }
}

// A grid higher than wide turned so that its rows are the longer runs (the
// row errors become the column errors, reversed), each row reversed to keep
// the winding.
template <class V, int N>
void R_GridLongerRows(int *width, int *height, V (*ctrl)[N], float (*errorTable)[N]) {
    if (*height <= *width) return;
    R_GridTranspose(*width, *height, ctrl);
    float widthError[N] = {}, heightError[N] = {};
    for (int k = 0; k < *width; k++) heightError[k] = errorTable[0][k];
    for (int k = 0; k < *height; k++) widthError[k] = errorTable[1][*height - 1 - k];
    memcpy(errorTable[0], widthError, sizeof(widthError));
    memcpy(errorTable[1], heightError, sizeof(heightError));
    const int t = *width;
    *width = *height;
    *height = t;
    for (int j = 0; j < *height; j++) {
        for (int k = 0; k < *width / 2; k++) {
            const V tmp = ctrl[j][k];
            ctrl[j][k] = ctrl[j][*width - 1 - k];
            ctrl[j][*width - 1 - k] = tmp;
        }
    }
}

// The span ctrl[i][j .. j + 2] of every row split in two: a, mid(a, b),
// the curve's middle, mid(b, c), c (the columns after it move two places
// right; width already counts the two new columns).
template <class V, int N, class Mid>
void R_GridSplitSpan(int width, int height, int j, V (*ctrl)[N], Mid mid) {
    for (int i = 0; i < height; i++) {
        V prev, next, middle;
        mid(&ctrl[i][j], &ctrl[i][j + 1], &prev);
        mid(&ctrl[i][j + 1], &ctrl[i][j + 2], &next);
        mid(&prev, &next, &middle);
        for (int k = width - 1; k > j + 3; k--) ctrl[i][k] = ctrl[i][k - 2];
        ctrl[i][j + 1] = prev;
        ctrl[i][j + 2] = middle;
        ctrl[i][j + 3] = next;
    }
}
