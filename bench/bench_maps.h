// bench_maps.h -- the maps the collision benchmarks share.
#pragma once

#include <cmath>
#include <vector>

#include "support/map_builder.h"

// A floor and a 64 x 64 grid of pillars of varied height: 4097 brushes.
// Pillar (x, y) covers -4096 + 128 x + 32 to + 80 on x, the same on y.
inline void BM_AddPillarCity(MapBuilder &mb) {
    mb.AddBox({-4096, -4096, -16}, {4096, 4096, 0});
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            float x0 = -4096 + x * 128 + 32, y0 = -4096 + y * 128 + 32;
            float h = (float)(64 + ((x * 7 + y * 13) % 9) * 32);
            mb.AddBox({x0, y0, 0}, {x0 + 48, y0 + 48, h});
        }
    }
}

// An arch of 5 x 3 control points, 88 long on x and 48 wide, from 48 up to
// 160 and down again: placed at x0 = a pillar's far side, it spans the gap
// to the next pillar.
inline void BM_AddArch(MapBuilder &mb, float x0, float y0) {
    std::vector<mbVec3> pts;
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 5; i++) {
            float z = (i == 1 || i == 3) ? 160.0f : (i == 2 ? 128.0f : 48.0f);
            pts.push_back({x0 + i * 22.0f, y0 + j * 24.0f, z});
        }
    }
    mb.AddPatch(5, 3, pts);
}

// A hill of 9 x 9 control points, 256 units square, rising 64 in the middle
// from z0.
inline void BM_AddHill(MapBuilder &mb, float x0, float y0, float z0) {
    std::vector<mbVec3> pts;
    for (int j = 0; j < 9; j++) {
        for (int i = 0; i < 9; i++) {
            float z = z0 + 64.0f * sinf(3.14159265f * i / 8) * sinf(3.14159265f * j / 8);
            pts.push_back({x0 + i * 32.0f, y0 + j * 32.0f, z});
        }
    }
    mb.AddPatch(9, 9, pts);
}

// A bend of 3 x 3 control points: a quarter turn of wall around the corner
// (x0, y0), radius 48, from z0 up 64 (straight up, so only the turn is
// subdivided).
inline void BM_AddBend(MapBuilder &mb, float x0, float y0, float z0) {
    std::vector<mbVec3> pts;
    for (int j = 0; j < 3; j++) {
        float z = z0 + j * 32.0f;
        pts.push_back({x0 + 48, y0, z});
        pts.push_back({x0 + 48, y0 + 48, z});
        pts.push_back({x0, y0 + 48, z});
    }
    mb.AddPatch(3, 3, pts);
}
