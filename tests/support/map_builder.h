// map_builder.h -- writes real version-46 world map files ("maps/%s.bsp")
// from a short description, for every test that needs a map.
//
// A description is made of:
//   - shaders (name, surface flags, content flags); shader 0 is
//     "textures/common/solid", solid, and is the default everywhere;
//   - brushes: axial boxes become brushes with their six bounding sides in the
//     file's order (-x, +x, -y, +y, -z, +z), optionally followed by further
//     side planes that cut the box (ramps, wedges);
//   - curved patches: width x height control points, row by row;
//   - inline models (AddModel) that own brushes and patches; model 0 is the
//     world;
//   - regions: axial boxes of space, each with a cluster and an area. When
//     regions are given they must tile the world by straight cuts (each split
//     separates the remaining regions into two groups); every region becomes
//     one leaf. Without regions the builder makes a kd tree over the world's
//     brushes and patches, one cluster per leaf, all in area 0;
//   - visibility rows (optional; each cluster sees itself plus the pairs set);
//   - the entity text.
// Area portals are not stored in map files: the game opens them at run time
// between the areas on either side of a door (CM_AdjustAreaPortalState).
//
// Example:
//   MapBuilder mb;
//   mb.AddBox({-64, -64, -16}, {64, 64, 0});     // a floor
//   std::vector<uint8_t> bsp = mb.Build();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct mbVec3 {
    float x, y, z;
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

struct mbPlane {
    mbVec3 normal;  // unit length, facing out of the brush
    float dist;
};

class MapBuilder {
   public:
    MapBuilder();

    // ---- content ----------------------------------------------------------
    int AddShader(const char *name, int surfaceFlags, int contents);
    // A new inline model; returns its number (1, 2, ...).
    int AddModel();
    // An axial box brush. Brushes and patches are numbered in the order they
    // are added; the file keeps each model's together, so the numbers are the
    // file's when content is added model by model (else see BrushNum).
    int AddBox(mbVec3 mins, mbVec3 maxs, int shader = 0, int model = 0);
    // A box cut by further sides (their planes face out of the brush).
    int AddBrush(mbVec3 mins, mbVec3 maxs, const std::vector<mbPlane> &extraSides, int shader = 0, int model = 0);
    // A curved patch.
    int AddPatch(int width, int height, const std::vector<mbVec3> &points, int shader = 0, int model = 0);

    // ---- partition, clusters, areas --------------------------------------
    // Returns the region number; after Build, RegionLeaf gives its leaf.
    int AddRegion(mbVec3 mins, mbVec3 maxs, int cluster, int area);
    // Largest brush and patch count of one leaf of the automatic tree.
    void SetLeafSize(int items) { leafSize_ = items; }

    // ---- visibility and entities ------------------------------------------
    void EnableVisibility() { vis_ = true; }
    void SetVisible(int fromCluster, int toCluster, bool visible = true);
    // The entity text without its final zero byte (Build adds it).
    void SetEntities(const std::string &text) { entities_ = text; }

    // ---- output -------------------------------------------------------------
    std::vector<uint8_t> Build();

    // After Build:
    int RegionLeaf(int region) const { return regionLeaf_.at(region); }
    int NumLeafs() const { return (int)leafs_.size(); }
    int NumClusters() const { return numClusters_; }
    int BrushNum(int brush) const { return brushFile_.at(brush); }
    int SurfaceNum(int patch) const { return patchFile_.at(patch); }

    // The description and the built tree, for fixtures that derive other
    // files from the same map (the navigation file builder).
    int NumRegions() const { return (int)regions_.size(); }
    void RegionBounds(int region, mbVec3 *mins, mbVec3 *maxs) const {
        *mins = regions_.at(region).mins;
        *maxs = regions_.at(region).maxs;
    }
    int NumBrushes() const { return (int)brushes_.size(); }
    // An axial world brush of a solid shader (no extra sides): its box.
    bool SolidWorldBox(int brush, mbVec3 *mins, mbVec3 *maxs) const;
    int NumNodes() const { return (int)nodes_.size(); }
    // A built node: its plane, and children (>= 0 a node, < 0 -1 - leaf).
    mbPlane NodePlane(int node) const;
    int NodeChild(int node, int side) const { return nodes_.at(node).children[side]; }
    // The region a built leaf belongs to, or -1.
    int LeafRegion(int leaf) const;

   private:
    struct Brush {
        mbVec3 mins, maxs;
        std::vector<mbPlane> extra;
        int shader, model;
    };
    struct Patch {
        int width, height;
        std::vector<mbVec3> points;
        int shader, model;
        mbVec3 mins, maxs;
    };
    struct Region {
        mbVec3 mins, maxs;
        int cluster, area;
    };
    struct Node {
        int plane;
        int children[2];
        float mins[3], maxs[3];
    };
    struct Leaf {
        int cluster, area;
        float mins[3], maxs[3];
        std::vector<int> brushes;   // file brush numbers
        std::vector<int> surfaces;  // file surface numbers
    };
    struct Cell {
        float mins[3], maxs[3];
    };

    int FindPlane(float nx, float ny, float nz, float dist);
    int BuildRegions(const std::vector<int> &regions, Cell cell);
    int BuildAuto(const std::vector<int> &items, Cell cell, int depth);
    int MakeLeaf(int cluster, int area, const Cell &cell, const float *fileMins, const float *fileMaxs);
    void ItemBounds(int item, float *mins, float *maxs) const;

    std::vector<std::string> shaderNames_;
    std::vector<int> shaderFlags_, shaderContents_;
    int numModels_ = 1;
    std::vector<Brush> brushes_;
    std::vector<Patch> patches_;
    std::vector<Region> regions_;
    std::vector<std::pair<int, int>> visPairs_;
    std::vector<std::pair<int, int>> hiddenPairs_;
    bool vis_ = false;
    int leafSize_ = 8;
    std::string entities_;

    // build state
    std::vector<float> planes_;  // 4 per plane
    std::vector<Node> nodes_;
    std::vector<Leaf> leafs_;
    std::vector<int> regionLeaf_;
    std::vector<int> brushOrder_, patchOrder_;  // file order -> builder index
    std::vector<int> brushFile_, patchFile_;    // builder index -> file number
    int numClusters_ = 0;
};

// ===========================================================================
// reading and changing built maps (for tests that damage them)
// ===========================================================================

struct mbLump {
    int offset;
    int length;
};
mbLump MB_GetLump(const std::vector<uint8_t> &map, int lump);
void MB_SetLump(std::vector<uint8_t> &map, int lump, int offset, int length);
int32_t MB_ReadInt(const std::vector<uint8_t> &map, size_t offset);
void MB_WriteInt(std::vector<uint8_t> &map, size_t offset, int32_t value);

// Writes the map as <root>/zuvaZU/maps/<name>.bsp, creating the folders.
void MB_WriteToGame(const char *root, const char *name, const std::vector<uint8_t> &map);
