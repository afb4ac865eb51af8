// aas_builder.h -- writes the navigation file ("maps/%s.aas") that matches a
// map built by the map builder, for every bot test that needs one.
//
// Each region of the map's description that no solid world box fills becomes
// one area (numbered 1, 2, ... in region order) with its six faces, their
// corners and edges, and its settings; the planes come in opposite pairs; the
// node tree is the map's own, each area's leaf closed by those of its box
// planes that lie on the world's bounds, so that everything outside the
// regions is solid. A wall that is the whole of a neighbour's wall is one face
// of both. The header carries the checksum of the ".bsp" built from the same
// description. There are no reachabilities, portals or clusters unless a test
// adds them (the library computes those): reachability records and a cluster
// number per region; a test may also make ladder walls and cut a region into
// a row of areas for large worlds.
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
    // The region's areas belong to the cluster (> 0); the file then holds
    // empty cluster records up to the highest number given.
    void SetCluster(int region, int cluster);
    // Walls are numbered -x, +x, -y, +y, -z, +z (0 .. 5). A ladder wall's face
    // has FACE_LADDER and its area AREA_LADDER (unless the flags are set).
    void SetLadder(int region, int wall);
    // The region becomes count areas of equal length along the axis, numbered
    // in a row from its area (each with the region's settings).
    void SetSlices(int region, int axis, int count);

    // A reachability from one area to another. The records are stored grouped
    // by their from-area. facenum and edgenum are stored as given (jump pads
    // keep speeds there) unless wallRegion names a wall: then they are that
    // wall's face, as its area lists it, and the face's first edge entry.
    struct Reach {
        int fromRegion = 0, toRegion = 0;
        int fromSlice = 0, toSlice = 0;
        int travelType = 2;  // walk
        mbVec3 start{}, end{};
        int facenum = 0, edgenum = 0;
        int wallRegion = -1, wall = 0, wallSlice = 0;
        int travelTime = 100;
    };
    void AddReachability(const Reach &reach) { reaches_.push_back(reach); }
    // Stores an empty record 0 before the others, as the computation does:
    // routing and its callers take reachability number 0 for none.
    void ReserveReachabilityZero() { reserveZero_ = true; }

    std::vector<uint8_t> Build(const std::vector<uint8_t> &bsp);

    // After Build: the area of a region (0 when solid; its first when sliced),
    // and a wall's face as the area lists it.
    int RegionArea(int region) const { return regionArea_.at(region); }
    int WallFace(int region, int wall, int slice = 0) const { return wallFace_.at((RegionArea(region) + slice) * 6 + wall); }

   private:
    struct Override {
        int contents = 0, areaFlags = -1, presence = -1;
        int cluster = 0, ladderWalls = 0;
        int slices = 1, sliceAxis = 0;
    };
    Override &At(int region);

    const MapBuilder &mb_;
    int version_ = 5;
    std::vector<Override> settings_;
    std::vector<Reach> reaches_;
    bool reserveZero_ = false;
    std::vector<int> regionArea_;
    std::vector<int> wallFace_;  // 6 per area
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

// Three rooms along x joined by two doorway areas on a solid floor (region
// 0): rooms are regions 1, 3, 5 (areas 1, 3, 5), doors regions 2 and 4;
// with sideRoom a sixth room beside the first door.
MapBuilder AB_ThreeRoomsMap(bool sideRoom = false);

// Two rooms on a solid floor (region 0) meeting at x = 0: regions 1 (x
// -256..0, area 1) and 2 (x 0..256, area 2, the map's cluster 1), 128 high.
MapBuilder AB_TwoRoomsMap(void);

// Lump entries of a version 4 (plain) file, for tests that damage files.
enum { AB_HEADER_SIZE = 124 };
mbLump AB_GetLump(const std::vector<uint8_t> &aas, int lump);
void AB_SetLump(std::vector<uint8_t> &aas, int lump, int offset, int length);

// Writes the file as <root>/zuvaZU/maps/<name>.aas, creating the folders.
void AB_WriteToGame(const char *root, const char *name, const std::vector<uint8_t> &aas);

