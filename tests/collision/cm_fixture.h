// cm_fixture.h -- the collision tests' fixture: the core with a hunk, a clean
// clip world, and loads of builder maps from memory that turn drop errors
// into results.
#pragma once

#include <vector>

#include "collision/cm_local.h"
#include "support/harness.h"
#include "support/map_builder.h"

class CollisionTest : public CoreTest {
   protected:
    void SetUp() override {
        CoreTest::SetUp();
        CM_ClearMap();
    }
    void TearDown() override {
        CM_ClearMap();
        CoreTest::TearDown();
    }

    // Loads a map image as the server does; a drop error is returned.
    thError_t Load(const std::vector<uint8_t> &map, const char *name = "maps/test.bsp", int clientload = 0) {
        thError_t e = TH_Catch([&] { CM_LoadMapFromMemory(name, map.data(), (int)map.size(), clientload, &checksum); });
        if (e.raised) Com_ClearErrorState();
        return e;
    }

    int checksum = 0;
};

// Three rooms along x, each its own region, cluster and area:
//   room 0: x -256..-128, room 1: x -128..128, room 2: x 128..256
// (y and z -128..128), a floor under all of them and a box in room 1.
// Cluster 0 sees 1, 1 sees 0 and 2, 2 sees 1.
inline MapBuilder CM_ThreeRooms(void) {
    MapBuilder mb;
    mb.AddRegion({-256, -128, -128}, {-128, 128, 128}, 0, 0);
    mb.AddRegion({-128, -128, -128}, {128, 128, 128}, 1, 1);
    mb.AddRegion({128, -128, -128}, {256, 128, 128}, 2, 2);
    mb.AddBox({-256, -128, -128}, {256, 128, -112});  // brush 0: floor
    mb.AddBox({-32, -32, -112}, {32, 32, -48});       // brush 1: box
    mb.SetVisible(0, 1);
    mb.SetVisible(1, 0);
    mb.SetVisible(1, 2);
    mb.SetVisible(2, 1);
    return mb;
}
