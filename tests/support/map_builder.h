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
//   - the entity text;
//   - render content (only the renderers read it): planar faces (AddFace,
//     AddBoxFaces), triangle soups, flares, fog volumes, the render data of
//     patches, lightmaps and a light grid. A description without render
//     content gives the same bytes as before render content existed.
// Area portals are not stored in map files: the game opens them at run time
// between the areas on either side of a door (CM_AdjustAreaPortalState).
//
// Example:
//   MapBuilder mb;
//   mb.AddBox({-64, -64, -16}, {64, 64, 0});     // a floor
//   std::vector<uint8_t> bsp = mb.Build();
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct mbVec3 {
    float x, y, z;
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

// A draw vertex of the render lumps.
struct mbDrawVert {
    mbVec3 xyz;
    float st[2];
    float lightmap[2];
    mbVec3 normal;
    uint8_t color[4];
};

// A render surface of the file: a planar face (type 1), a triangle soup (3)
// or a flare (4). Patches write their surfaces from AddPatch.
struct mbSurface {
    int type = 1;
    int shader = 0;
    int fog = -1;  // a fog volume number (AddFog), -1 none
    int lightmapNum = -1;
    std::vector<mbDrawVert> verts;
    std::vector<int> indexes;  // relative to the first vertex
    mbVec3 lightmapOrigin{0, 0, 0};  // flares: the origin
    mbVec3 lightmapVecs[3]{};  // faces: [2] the plane normal; flares: [0] colour, [2] normal
    int patchWidth = 0, patchHeight = 0;  // written as they are (damaged maps)
    int model = 0;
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

    // ---- render content ---------------------------------------------------
    // Returns the surface's number among the render surfaces; after Build,
    // RenderSurfaceNum gives its file number.
    int AddSurface(const mbSurface &surface);
    // A planar face of the points (a fan when no indexes are given), its
    // plane normal from the winding.
    int AddFace(const std::vector<mbDrawVert> &points, const std::vector<int> &indexes = {}, int shader = 0,
                int lightmapNum = -1, int model = 0);
    // The six sides of an axial box brush as faces facing out of it (or into
    // it when inward), texture st in units / 64, lightmap st over the side;
    // returns their surface numbers (-x, +x, -y, +y, -z, +z).
    std::vector<int> AddBoxFaces(int brush, int shader = 0, int lightmapNum = -1, bool inward = false);
    int AddTriangleSoup(const std::vector<mbDrawVert> &verts, const std::vector<int> &indexes, int shader = 0,
                        int model = 0);
    int AddFlare(mbVec3 origin, mbVec3 color, mbVec3 normal, int shader = 0);
    // A fog volume filling a box brush; visibleSide -1 for none. Returns its
    // fog number.
    int AddFog(int brush, const char *shader, int visibleSide = -1);
    // The render data of a patch: lightmap, fog, and the level-of-detail
    // group bounds the map compiler writes (by default its own bounds).
    void SetPatchRender(int patch, int lightmapNum, int fog = -1);
    void SetPatchGroup(int patch, mbVec3 lodMins, mbVec3 lodMaxs);
    // A 128 x 128 RGB lightmap (49152 bytes); returns its number.
    int AddLightmap(const std::vector<uint8_t> &rgb);
    // The light grid over the world model's bounds at the given spacing (the
    // entity text's "gridsize" must say the same when it is not 64 64 128):
    // point (x, y, z) is cell(x, y, z), 8 bytes.
    void SetLightGrid(mbVec3 spacing, std::function<std::array<uint8_t, 8>(int x, int y, int z)> cell);
    // After Build: cells of the light grid per axis, as the renderer
    // computes them from the world model's bounds.
    void LightGridBounds(int bounds[3]) const;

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
    int RenderSurfaceNum(int surface) const { return surfaceFile_.at(surface); }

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
        int lightmapNum = -1, fog = -1;
        mbVec3 lodMins, lodMaxs;
    };
    struct Fog {
        int brush;
        std::string shader;
        int visibleSide;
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
    std::vector<mbSurface> surfaces_;
    std::vector<Fog> fogs_;
    std::vector<uint8_t> lightmaps_;
    bool lightGrid_ = false;
    mbVec3 gridSpacing_{64, 64, 128};
    std::function<std::array<uint8_t, 8>(int, int, int)> gridCell_;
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
    std::vector<int> surfaceOrder_;              // render surfaces in file order
    std::vector<int> surfaceFile_;               // render surface -> file number
    void SurfaceBounds(int surface, float *mins, float *maxs) const;
    int gridBounds_[3] = {0, 0, 0};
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
