// aas_builder.h -- writes the navigation file ("maps/%s.aas") that matches a
// map built by the map builder, for every bot test that needs one.
//
// Each region of the map's description that no solid world box fills becomes
// one area (numbered 1, 2, ... in region order) with its six faces, their
// corners and edges, and its settings; the planes come in opposite pairs; the
// node tree is the map's own, each area's leaf closed by those of its box
// planes that lie on the world's bounds, so that everything outside the
// regions is solid. The header carries the
// checksum of the ".bsp" built from the same description. There are no
// reachabilities, portals or clusters: the library computes those.
//
// Example:
//   MapBuilder mb;
//   mb.AddRegion({-64, -64, 0}, {64, 64, 128}, 0, 0);
//   std::vector<uint8_t> bsp = mb.Build();
//   std::vector<uint8_t> aas = AasBuilder(mb).Build(bsp);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/map_builder.h"

class AasBuilder {
   public:
    explicit AasBuilder(const MapBuilder &mb) : mb_(mb) {}  // mb after its Build

    void SetVersion(int version) { version_ = version; }  // 4 (plain header) or 5
    // Area settings of a region's area; unset, contents are 0, the presence
    // types are those whose box fits the region's height (normal 56 units,
    // crouch 40), and the area is grounded when no area lies below its floor.
    void SetContents(int region, int contents);
    void SetAreaFlags(int region, int areaFlags);
    void SetPresence(int region, int presenceType);
    // Makes a solid wall of a region's area a ladder face (wall 0..5: -x, +x,
    // -y, +y, -z, +z); the area gets the ladder flag.
    void SetLadderWall(int region, int wall);

    std::vector<uint8_t> Build(const std::vector<uint8_t> &bsp);

    // After Build: the area of a region (0 when solid).
    int RegionArea(int region) const { return regionArea_.at(region); }

   private:
    struct Override {
        int contents = 0, areaFlags = -1, presence = -1, ladderWalls = 0;
    };
    Override &At(int region);

    const MapBuilder &mb_;
    int version_ = 5;
    std::vector<Override> settings_;
    std::vector<int> regionArea_;
};

// A room (region 1, x -256..0, 128 high) beside a tunnel only a crouching
// box fits (region 2, x 0..256, 48 high) under a solid block (region 3), on
// a solid floor (region 0); inline model 1 is a 16-unit block at -64 0 24 in
// the room.
MapBuilder AB_TunnelMap(void);

// A room (region 1, x -256..0, 128 high) on a floor (region 0, solid) at the
// edge of a pit (x 0..256) whose solid floor (region 2) lies `drop` units
// lower. The pit is region 3, or with pitLayers 2 regions 3 (above the
// room's floor) and 4 (below it), with 3 also region 5, the lower half.
MapBuilder AB_LedgeMap(float drop, int pitLayers = 1);

// Lump entries of a version 4 (plain) file, for tests that damage files.
enum { AB_HEADER_SIZE = 124 };
mbLump AB_GetLump(const std::vector<uint8_t> &aas, int lump);
void AB_SetLump(std::vector<uint8_t> &aas, int lump, int offset, int length);

// Writes the file as <root>/zuvaZU/maps/<name>.aas, creating the folders.
void AB_WriteToGame(const char *root, const char *name, const std::vector<uint8_t> &aas);
