// bench_maps.h -- the maps the collision benchmarks share.
#pragma once

#include "support/map_builder.h"

// A floor and a 64 x 64 grid of pillars of varied height: 4097 brushes.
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
