// tr_grid_common.h -- what both libraries' curved grids do alike over their
// own vertex records (a position `xyz` each): the transpose of the working
// array and the normals of its vertexes. Header templates, instantiated by
// each library's tr_curve.cpp.
#pragma once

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
