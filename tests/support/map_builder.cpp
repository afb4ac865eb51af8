// map_builder.cpp -- the world-map builder: turns a description of brushes,
// patches, models, regions and visibility into the bytes of a map file.
//
// Sections: content, tree (regions or automatic kd tree), file writing, and
// the helpers that read and change built maps.
#include "support/map_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "common/yfiles.h"
#include "support/harness.h"

// Collects map content through the Add and Set methods, then turns it into one byte vector in
// Build. Indexes handed back while adding are in order of insertion; Build first regroups brushes
// and surfaces by model and records the file number of each, because leaves and fogs refer to file
// numbers. The tree is built next and adds planes to a shared pool, brush sides add more to the
// same pool, and the pool is written last of the records it serves. Content is kept between builds
// while planes, nodes and leaves are rebuilt, so content can be added and Build called again.
// Queries such as NodePlane, LeafRegion and LightGridBounds read what the latest Build left
// behind.
static const float MB_INFINITE = 1e9f;

// Aborts instead of returning an error, so a wrong description stops the run at the point of the
// mistake. Being noreturn also lets BuildRegions end in this call without a return value.
[[noreturn]] static void MB_Fail(const char *what) {
    fprintf(stderr, "map builder: %s\n", what);
    abort();
}

// ===========================================================================
// content
// ===========================================================================

MapBuilder::MapBuilder() {
    // Takes shader index 0 with contents bit 1 set, the bit that SolidWorldBox tests. Shaders
    // added later start at index 1.
    AddShader("textures/common/solid", 0, 1);
    entities_ = "{\n\"classname\" \"worldspawn\"\n}\n";
}

// The three lists run in parallel and share one index, so they must grow together; Build reads
// them side by side to fill a shader record.
int MapBuilder::AddShader(const char *name, int surfaceFlags, int contents) {
    shaderNames_.push_back(name);
    shaderFlags_.push_back(surfaceFlags);
    shaderContents_.push_back(contents);
    return (int)shaderNames_.size() - 1;
}

// Hands out the old count as the new model's number. Model 0 is the world: only its content goes
// into the tree, while other models are reached through their model record.
int MapBuilder::AddModel() { return numModels_++; }

int MapBuilder::AddBox(mbVec3 mins, mbVec3 maxs, int shader, int model) { return AddBrush(mins, maxs, {}, shader, model); }

// The box is stored apart from the extra sides. Build writes the six box planes first and the
// extra ones after them, and the tree, the leaves and the model bounds look at the box alone, so
// mins and maxs must enclose the brush after its extra sides have cut it.
int MapBuilder::AddBrush(mbVec3 mins, mbVec3 maxs, const std::vector<mbPlane> &extraSides, int shader, int model) {
    if (model < 0 || model >= numModels_) MB_Fail("brush of an unknown model");
    brushes_.push_back({mins, maxs, extraSides, shader, model});
    return (int)brushes_.size() - 1;
}

// Points are row by row, width per row, as writePatch reads them with j * width + i. A 3 x 5 patch
// therefore needs exactly 15 points.
int MapBuilder::AddPatch(int width, int height, const std::vector<mbVec3> &points, int shader, int model) {
    if (model < 0 || model >= numModels_) MB_Fail("patch of an unknown model");
    if ((size_t)width * (size_t)height != points.size()) MB_Fail("patch point count is not width x height");
    Patch p{width, height, points, shader, model, {0, 0, 0}, {0, 0, 0}, -1, -1, {0, 0, 0}, {0, 0, 0}};
    if (!points.empty()) {
        // Starting from the first point rather than from zero keeps the origin out of the box of a
        // patch that lies away from it. A patch without points keeps zero bounds.
        p.mins = p.maxs = points[0];
        for (const mbVec3 &v : points) {
            p.mins = {std::min(p.mins.x, v.x), std::min(p.mins.y, v.y), std::min(p.mins.z, v.z)};
            p.maxs = {std::max(p.maxs.x, v.x), std::max(p.maxs.y, v.y), std::max(p.maxs.z, v.z)};
        }
    }
    // The patch's own box is the default for the pair that SetPatchGroup can replace.
    p.lodMins = p.mins;
    p.lodMaxs = p.maxs;
    patches_.push_back(p);
    return (int)patches_.size() - 1;
}

// ---- render content --------------------------------------------------------

int MapBuilder::AddSurface(const mbSurface &surface) {
    if (surface.model < 0 || surface.model >= numModels_) MB_Fail("surface of an unknown model");
    surfaces_.push_back(surface);
    return (int)surfaces_.size() - 1;
}

static mbVec3 MB_Sub(mbVec3 a, mbVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static mbVec3 MB_Cross(mbVec3 a, mbVec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero-length vector comes back unchanged, so a face with collinear points gets a zero normal
// instead of a division by zero.
static mbVec3 MB_Normalize(mbVec3 v) {
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? mbVec3{v.x / l, v.y / l, v.z / l} : v;
}

// A surface of the type with its vertexes and indexes.
static mbSurface MB_Surface(int type, const std::vector<mbDrawVert> &verts, const std::vector<int> &indexes, int shader,
                            int model) {
    mbSurface s;
    s.type = type;
    s.shader = shader;
    s.model = model;
    s.verts = verts;
    s.indexes = indexes;
    return s;
}

// With no indexes given, the points are taken as a convex polygon and cut into a fan around point
// 0: four points give 0,1,2 and 0,2,3. Fewer than three points give no triangles and leave the
// normal at its default.
int MapBuilder::AddFace(const std::vector<mbDrawVert> &points, const std::vector<int> &indexes, int shader, int lightmapNum,
                        int model) {
    mbSurface s = MB_Surface(1, points, indexes, shader, model);
    s.lightmapNum = lightmapNum;
    if (s.indexes.empty()) {
        for (int i = 2; i < (int)points.size(); i++) s.indexes.insert(s.indexes.end(), {0, i - 1, i});
    }
    // clockwise seen from the front, as the file's faces wind
    if (points.size() >= 3)
        s.lightmapVecs[2] = MB_Normalize(MB_Cross(MB_Sub(points[2].xyz, points[0].xyz), MB_Sub(points[1].xyz, points[0].xyz)));
    s.lightmapOrigin = points.empty() ? mbVec3{0, 0, 0} : points[0].xyz;
    return AddSurface(s);
}

// Makes six faces from the brush's box, in the order -x, +x, -y, +y, -z, +z, and returns their
// surface indexes in that order. Extra sides of the brush are not followed. The faces join the
// brush's model, and inward turns both normal and winding, as for a room seen from inside.
std::vector<int> MapBuilder::AddBoxFaces(int brush, int shader, int lightmapNum, bool inward) {
    const Brush &b = brushes_.at(brush);
    const float lo[3] = {b.mins.x, b.mins.y, b.mins.z}, hi[3] = {b.maxs.x, b.maxs.y, b.maxs.z};
    std::vector<int> out;
    for (int side = 0; side < 6; side++) {
        // Side 3, for example, gives axis 1 and positive, with u = 2 and v = 0. Taking u and v in
        // cyclic order makes u x v point along +axis, which the winding rule further down depends
        // on.
        const int axis = side / 2, u = (axis + 1) % 3, v = (axis + 2) % 3;
        const bool positive = side & 1;
        // corners in the side's plane; wound so that the face looks out
        const float uv[4][2] = {{lo[u], lo[v]}, {hi[u], lo[v]}, {hi[u], hi[v]}, {lo[u], hi[v]}};
        std::vector<mbDrawVert> pts;
        for (int k = 0; k < 4; k++) {
            float p[3];
            p[axis] = positive ? hi[axis] : lo[axis];
            p[u] = uv[k][0];
            p[v] = uv[k][1];
            mbDrawVert d{};
            d.xyz = {p[0], p[1], p[2]};
            // Texture coordinates come from the world position, one repeat per 64 units, so
            // neighbouring boxes line up and a 128 unit wide face spans two repeats.
            d.st[0] = p[u] / 64;
            d.st[1] = p[v] / 64;
            // The exact float compare works because uv holds copies of lo and hi. The lightmap is
            // stretched once over the whole face, from 0 to 1 each way.
            d.lightmap[0] = (uv[k][0] == lo[u]) ? 0.0f : 1.0f;
            d.lightmap[1] = (uv[k][1] == lo[v]) ? 0.0f : 1.0f;
            float n[3] = {0, 0, 0};
            n[axis] = (positive != inward) ? 1.0f : -1.0f;
            d.normal = {n[0], n[1], n[2]};
            memset(d.color, 255, sizeof(d.color));
            pts.push_back(d);
        }
        // faces wind clockwise seen from the front; (u, v) counter-clockwise
        // is clockwise seen from -axis
        if (positive != inward) std::reverse(pts.begin(), pts.end());
        out.push_back(AddFace(pts, {0, 1, 2, 0, 2, 3}, shader, lightmapNum, b.model));
    }
    return out;
}

int MapBuilder::AddTriangleSoup(const std::vector<mbDrawVert> &verts, const std::vector<int> &indexes, int shader, int model) {
    return AddSurface(MB_Surface(3, verts, indexes, shader, model));
}

// A flare has no vertexes; its position, colour and normal travel in the lightmap fields.
// SurfaceBounds then falls back to lightmapOrigin, so the flare is placed in leaves as a single
// point.
int MapBuilder::AddFlare(mbVec3 origin, mbVec3 color, mbVec3 normal, int shader) {
    mbSurface s;
    s.type = 4;
    s.shader = shader;
    s.lightmapOrigin = origin;
    s.lightmapVecs[0] = color;
    s.lightmapVecs[2] = normal;
    return AddSurface(s);
}

// Keeps the brush index as AddBrush returned it. Build translates it through brushFile_, so
// brushes of other models added later do not disturb the fog's reference.
int MapBuilder::AddFog(int brush, const char *shader, int visibleSide) {
    fogs_.push_back({brush, shader, visibleSide});
    return (int)fogs_.size() - 1;
}

// Replaces the -1 that AddPatch gives to both values.
void MapBuilder::SetPatchRender(int patch, int lightmapNum, int fog) {
    patches_.at(patch).lightmapNum = lightmapNum;
    patches_.at(patch).fog = fog;
}

// Changes only the box written to the patch's lightmapVecs[0] and [1]. Leaf membership and model
// bounds go on using the box of the patch's own points.
void MapBuilder::SetPatchGroup(int patch, mbVec3 lodMins, mbVec3 lodMaxs) {
    patches_.at(patch).lodMins = lodMins;
    patches_.at(patch).lodMaxs = lodMaxs;
}

// Pages lie end to end in one byte vector, so the page number follows from its size: with two
// pages of 49152 bytes stored, 98304 / 49152 - 1 = 1 is returned. The size check keeps that
// division exact.
int MapBuilder::AddLightmap(const std::vector<uint8_t> &rgb) {
    if (rgb.size() != BSP_LIGHTMAP_BYTES) MB_Fail("a lightmap is 128 x 128 RGB");
    lightmaps_.insert(lightmaps_.end(), rgb.begin(), rgb.end());
    return (int)(lightmaps_.size() / BSP_LIGHTMAP_BYTES) - 1;
}

// The callback is stored and runs during Build, once per grid point, so whatever it captures by
// reference must live until then. It receives grid indexes, not world coordinates.
void MapBuilder::SetLightGrid(mbVec3 spacing, std::function<std::array<uint8_t, 8>(int x, int y, int z)> cell) {
    lightGrid_ = true;
    gridSpacing_ = spacing;
    gridCell_ = std::move(cell);
}

// Valid after Build, which derives the counts from the world's bounds whether or not a light grid
// was set.
void MapBuilder::LightGridBounds(int bounds[3]) const {
    for (int i = 0; i < 3; i++) bounds[i] = gridBounds_[i];
}

// The box starts as the point lightmapOrigin, which serves surfaces without vertexes. When there
// are vertexes the first one replaces it, so an origin outside the surface does not stretch the
// box.
void MapBuilder::SurfaceBounds(int surface, float *mins, float *maxs) const {
    const mbSurface &s = surfaces_[surface];
    for (int i = 0; i < 3; i++) mins[i] = maxs[i] = s.lightmapOrigin[i];
    if (!s.verts.empty())
        for (int i = 0; i < 3; i++) mins[i] = maxs[i] = s.verts[0].xyz[i];
    for (const mbDrawVert &v : s.verts) {
        for (int i = 0; i < 3; i++) {
            mins[i] = std::min(mins[i], v.xyz[i]);
            maxs[i] = std::max(maxs[i], v.xyz[i]);
        }
    }
}

// Adding even one region switches Build from the automatic tree to BuildRegions, where each region
// becomes a leaf with the cluster and area given here.
int MapBuilder::AddRegion(mbVec3 mins, mbVec3 maxs, int cluster, int area) {
    regions_.push_back({mins, maxs, cluster, area});
    return (int)regions_.size() - 1;
}

// Works in one direction only; mutual sight needs a second call with the clusters swapped. Build
// applies the hidden pairs after the visible ones, so hiding wins whatever the order of calls.
// Even a hiding call turns the visibility lump on.
void MapBuilder::SetVisible(int fromCluster, int toCluster, bool visible) {
    vis_ = true;
    (visible ? visPairs_ : hiddenPairs_).push_back({fromCluster, toCluster});
}

// ===========================================================================
// tree
// ===========================================================================

int MapBuilder::FindPlane(float nx, float ny, float nz, float dist) {
    for (size_t i = 0; i < planes_.size(); i += 4) {
        if (planes_[i] == nx && planes_[i + 1] == ny && planes_[i + 2] == nz && planes_[i + 3] == dist) return (int)(i / 4);
    }
    planes_.insert(planes_.end(), {nx, ny, nz, dist});
    return (int)(planes_.size() / 4) - 1;
}

// Items of the automatic tree: world brushes first, then world patches.
void MapBuilder::ItemBounds(int item, float *mins, float *maxs) const {
    const mbVec3 *lo, *hi;
    if (item < (int)brushes_.size()) {
        lo = &brushes_[item].mins;
        hi = &brushes_[item].maxs;
    } else {
        lo = &patches_[item - brushes_.size()].mins;
        hi = &patches_[item - brushes_.size()].maxs;
    }
    for (int i = 0; i < 3; i++) {
        mins[i] = (*lo)[i];
        maxs[i] = (*hi)[i];
    }
}

// A leaf lists every world brush and patch that overlaps or touches its cell.
int MapBuilder::MakeLeaf(int cluster, int area, const Cell &cell, const float *fileMins, const float *fileMaxs) {
    Leaf leaf;
    leaf.cluster = cluster;
    leaf.area = area;
    for (int i = 0; i < 3; i++) {
        leaf.mins[i] = fileMins[i];
        leaf.maxs[i] = fileMaxs[i];
    }
    int items = (int)(brushes_.size() + patches_.size());
    for (int item = 0; item < items; item++) {
        bool world = item < (int)brushes_.size() ? brushes_[item].model == 0 : patches_[item - brushes_.size()].model == 0;
        if (!world) continue;
        float mins[3], maxs[3];
        ItemBounds(item, mins, maxs);
        bool touches = true;
        for (int i = 0; i < 3; i++) {
            // One unit of slack on each side: an item ending at 64 still joins a cell that starts
            // at 65, but not one that starts at 65.5.
            if (mins[i] > cell.maxs[i] + 1 || maxs[i] < cell.mins[i] - 1) touches = false;
        }
        if (!touches) continue;
        if (item < (int)brushes_.size())
            leaf.brushes.push_back(brushFile_[item]);
        else
            leaf.surfaces.push_back(patchFile_[item - brushes_.size()]);
    }
    // Render surfaces are sorted into leaves here but are not items, so they have no influence on
    // where BuildAuto cuts.
    for (size_t si = 0; si < surfaces_.size(); si++) {
        if (surfaces_[si].model != 0) continue;
        float mins[3], maxs[3];
        SurfaceBounds((int)si, mins, maxs);
        bool touches = true;
        for (int i = 0; i < 3; i++) {
            if (mins[i] > cell.maxs[i] + 1 || maxs[i] < cell.mins[i] - 1) touches = false;
        }
        if (touches) leaf.surfaces.push_back(surfaceFile_[si]);
    }
    leafs_.push_back(leaf);
    // A child number below zero means a leaf: leaf 0 is -1, leaf 1 is -2. The same formula, -1 -
    // child, turns it back.
    return -1 - (int)(leafs_.size() - 1);
}

// Cuts the list in two until one region is left, which becomes a leaf. The list must not be empty.
// Where regions leave gaps, the leaf's cell also covers the empty space beside its region.
int MapBuilder::BuildRegions(const std::vector<int> &list, Cell cell) {
    if (list.size() == 1) {
        const Region &r = regions_[list[0]];
        float mins[3] = {r.mins.x, r.mins.y, r.mins.z}, maxs[3] = {r.maxs.x, r.maxs.y, r.maxs.z};
        int child = MakeLeaf(r.cluster, r.area, cell, mins, maxs);
        // Remembers which leaf came from this region, for LeafRegion.
        regionLeaf_[list[0]] = -1 - child;
        return child;
    }
    // the first region boundary that no region of the list crosses
    for (int axis = 0; axis < 3; axis++) {
        for (int r : list) {
            for (float s : {regions_[r].mins[axis], regions_[r].maxs[axis]}) {
                std::vector<int> front, back;
                bool crosses = false;
                for (int o : list) {
                    // For regions spanning 0..64 and 64..128 on x, a cut at 0 puts both in front
                    // and is rejected; a cut at 64 puts the second in front and the first at the
                    // back, and is taken.
                    if (regions_[o].mins[axis] >= s)
                        front.push_back(o);
                    else if (regions_[o].maxs[axis] <= s)
                        back.push_back(o);
                    else
                        crosses = true;
                }
                // Demanding a region on both sides makes each recursive list shorter, so the
                // recursion ends.
                if (crosses || front.empty() || back.empty()) continue;

                // The node takes its number before its children are built. The root is therefore
                // node 0 and a child node's number is higher than its parent's, which the bounds
                // pass in Build relies on.
                int node = (int)nodes_.size();
                nodes_.push_back({});
                float n[3] = {0, 0, 0};
                n[axis] = 1;
                nodes_[node].plane = FindPlane(n[0], n[1], n[2], s);
                Cell fc = cell, bc = cell;
                fc.mins[axis] = s;
                bc.maxs[axis] = s;
                // The recursion appends to nodes_ and may move its storage, so the results wait in
                // locals and the node is looked up again by index.
                int c0 = BuildRegions(front, fc);
                int c1 = BuildRegions(back, bc);
                nodes_[node].children[0] = c0;
                nodes_[node].children[1] = c1;
                return node;
            }
        }
    }
    MB_Fail("regions cannot be separated by straight cuts");
}

// The item list only steers the cuts. MakeLeaf searches the whole world again for the final cell,
// so an item that falls out of both lists, such as a flat patch lying in the cutting plane, still
// reaches its leaves.
int MapBuilder::BuildAuto(const std::vector<int> &items, Cell cell, int depth) {
    // Items that straddle a cut go to both sides and multiply, so the depth limit bounds the tree
    // even when the lists stay larger than leafSize_.
    if ((int)items.size() > leafSize_ && depth < 24) {
        // split near the median centre on the axis of widest spread, at the
        // nearest item face so that planes lie on brush faces
        int order[3] = {0, 1, 2};
        float spread[3];
        for (int a = 0; a < 3; a++) {
            float lo = MB_INFINITE, hi = -MB_INFINITE;
            for (int it : items) {
                float mins[3], maxs[3];
                ItemBounds(it, mins, maxs);
                float c = (mins[a] + maxs[a]) * 0.5f;
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
            spread[a] = hi - lo;
        }
        // The widest axis is tried first; the others remain as fallbacks when it offers no usable
        // cut.
        std::sort(order, order + 3, [&](int a, int b) { return spread[a] > spread[b]; });
        for (int axis : order) {
            std::vector<float> centres, faces;
            for (int it : items) {
                float mins[3], maxs[3];
                ItemBounds(it, mins, maxs);
                centres.push_back((mins[axis] + maxs[axis]) * 0.5f);
                for (float f : {mins[axis], maxs[axis]}) {
                    // Faces on the cell's border are left out, since a cut there would make a cell
                    // of no thickness.
                    if (f > cell.mins[axis] && f < cell.maxs[axis]) faces.push_back(f);
                }
            }
            if (faces.empty()) continue;
            // Only the middle element needs to be in place, so no full sort is done. With an even
            // count the upper middle is used: centres 32 and 96 give 96.
            std::nth_element(centres.begin(), centres.begin() + centres.size() / 2, centres.end());
            float median = centres[centres.size() / 2];
            // For boxes 0..64 and 64..128 the median is 96; faces 64 and 128 are equally near, and
            // min_element keeps the first, 64, which parts the two boxes.
            float s = *std::min_element(faces.begin(), faces.end(),
                                        [&](float a, float b) { return std::fabs(a - median) < std::fabs(b - median); });
            std::vector<int> front, back;
            for (int it : items) {
                float mins[3], maxs[3];
                ItemBounds(it, mins, maxs);
                if (maxs[axis] > s) front.push_back(it);
                if (mins[axis] < s) back.push_back(it);
            }
            // A cut that leaves either side with the full list gains nothing, so the next axis is
            // tried. If no axis helps, the items stay together in one leaf.
            if (front.size() >= items.size() || back.size() >= items.size()) continue;

            int node = (int)nodes_.size();
            nodes_.push_back({});
            float n[3] = {0, 0, 0};
            n[axis] = 1;
            nodes_[node].plane = FindPlane(n[0], n[1], n[2], s);
            Cell fc = cell, bc = cell;
            fc.mins[axis] = s;
            bc.maxs[axis] = s;
            int c0 = BuildAuto(front, fc, depth + 1);
            int c1 = BuildAuto(back, bc, depth + 1);
            nodes_[node].children[0] = c0;
            nodes_[node].children[1] = c1;
            return node;
        }
    }
    float mins[3], maxs[3];
    for (int i = 0; i < 3; i++) {
        // Outer cells still carry the huge root bounds; the leaf's file bounds are limited to
        // 65536 each way, while the unlimited cell is what selects the contents.
        mins[i] = std::max(cell.mins[i], -65536.0f);
        maxs[i] = std::min(cell.maxs[i], 65536.0f);
    }
    // The cluster is the leaf's own index, because the size is read before MakeLeaf appends. Each
    // automatic leaf thus starts as its own cluster, all in area 0.
    return MakeLeaf((int)leafs_.size(), 0, cell, mins, maxs);
}

// ===========================================================================
// file writing
// ===========================================================================

namespace {
struct Writer {
    std::vector<uint8_t> out;
    // Pads with zeros to the next multiple of 4: 45 bytes become 48.
    void Align() {
        while (out.size() & 3) out.push_back(0);
    }
    void Bytes(const void *p, size_t n) {
        const uint8_t *b = (const uint8_t *)p;
        out.insert(out.end(), b, b + n);
    }
    template <class T>
    void Records(const std::vector<T> &v) {
        if (!v.empty()) Bytes(v.data(), v.size() * sizeof(T));
    }
};
}  // namespace

std::vector<uint8_t> MapBuilder::Build() {
    // Derived data from an earlier build is dropped; the content lists are left alone.
    planes_.clear();
    nodes_.clear();
    leafs_.clear();
    regionLeaf_.assign(regions_.size(), -1);

    // file order: each model's brushes and patches together, world first
    brushOrder_.clear();
    patchOrder_.clear();
    surfaceOrder_.clear();
    brushFile_.assign(brushes_.size(), -1);
    patchFile_.assign(patches_.size(), -1);
    surfaceFile_.assign(surfaces_.size(), -1);
    // file surfaces: each model's patches, then its render surfaces
    std::vector<int> modelFirstSurface(numModels_), modelSurfaces(numModels_);
    int fileSurfaces = 0;
    // Grouping by model is needed because a model record names its brushes and surfaces as a first
    // number and a count. Patches and render surfaces share one numbering, and the writing loop
    // below must walk them in this same order or the leaves would point at the wrong surfaces.
    for (int m = 0; m < numModels_; m++) {
        for (size_t i = 0; i < brushes_.size(); i++) {
            if (brushes_[i].model == m) {
                brushFile_[i] = (int)brushOrder_.size();
                brushOrder_.push_back((int)i);
            }
        }
        modelFirstSurface[m] = fileSurfaces;
        for (size_t i = 0; i < patches_.size(); i++) {
            if (patches_[i].model == m) {
                patchFile_[i] = fileSurfaces++;
                patchOrder_.push_back((int)i);
            }
        }
        for (size_t i = 0; i < surfaces_.size(); i++) {
            if (surfaces_[i].model == m) {
                surfaceFile_[i] = fileSurfaces++;
                surfaceOrder_.push_back((int)i);
            }
        }
        modelSurfaces[m] = fileSurfaces - modelFirstSurface[m];
    }

    // tree
    Cell root;
    for (int i = 0; i < 3; i++) {
        root.mins[i] = -MB_INFINITE;
        root.maxs[i] = MB_INFINITE;
    }
    int top;
    if (!regions_.empty()) {
        std::vector<int> all;
        for (size_t i = 0; i < regions_.size(); i++) all.push_back((int)i);
        top = BuildRegions(all, root);
    } else {
        std::vector<int> items;
        for (size_t i = 0; i < brushes_.size(); i++)
            if (brushes_[i].model == 0) items.push_back((int)i);
        for (size_t i = 0; i < patches_.size(); i++)
            if (patches_[i].model == 0) items.push_back((int)(brushes_.size() + i));
        top = BuildAuto(items, root, 0);
    }
    if (top < 0) {
        // a single leaf: the file needs a node, so split it at x = 0 into two
        // copies (the second gets the next cluster in the automatic tree)
        Leaf copy = leafs_[0];
        if (regions_.empty()) copy.cluster = 1;
        leafs_.push_back(copy);
        if (!regions_.empty()) regionLeaf_[0] = 0;
        nodes_.push_back({FindPlane(1, 0, 0, 0), {-1, -2}, {}, {}});
    }

    // node bounds for the renderers: the union of their leaves'
    for (int n = (int)nodes_.size() - 1; n >= 0; n--) {
        for (int i = 0; i < 3; i++) {
            nodes_[n].mins[i] = 65536;
            nodes_[n].maxs[i] = -65536;
        }
        for (int c : nodes_[n].children) {
            const float *mins = c >= 0 ? nodes_[c].mins : leafs_[-1 - c].mins;
            const float *maxs = c >= 0 ? nodes_[c].maxs : leafs_[-1 - c].maxs;
            for (int i = 0; i < 3; i++) {
                nodes_[n].mins[i] = std::min(nodes_[n].mins[i], mins[i]);
                nodes_[n].maxs[i] = std::max(nodes_[n].maxs[i], maxs[i]);
            }
        }
    }

    // records
    std::vector<bspShader_t> shaders(shaderNames_.size());
    for (size_t i = 0; i < shaders.size(); i++) {
        memset(&shaders[i], 0, sizeof(shaders[i]));
        snprintf(shaders[i].shader, sizeof(shaders[i].shader), "%s", shaderNames_[i].c_str());
        shaders[i].surfaceFlags = shaderFlags_[i];
        shaders[i].contentFlags = shaderContents_[i];
    }

    std::vector<bspBrush_t> brushes;
    std::vector<bspBrushSide_t> sides;
    for (int bi : brushOrder_) {
        const Brush &b = brushes_[bi];
        bspBrush_t out = {(int32_t)sides.size(), 0, b.shader};
        // The planes face outwards, so the low sides have negated distances: mins.x = -64 becomes
        // normal -x with distance 64. The order is low then high for x, y and z, with extra sides
        // after these six.
        const float bounds[6][4] = {{-1, 0, 0, -b.mins.x}, {1, 0, 0, b.maxs.x},   {0, -1, 0, -b.mins.y},
                                    {0, 1, 0, b.maxs.y},   {0, 0, -1, -b.mins.z}, {0, 0, 1, b.maxs.z}};
        for (const auto &p : bounds) sides.push_back({FindPlane(p[0], p[1], p[2], p[3]), b.shader});
        for (const mbPlane &p : b.extra) sides.push_back({FindPlane(p.normal.x, p.normal.y, p.normal.z, p.dist), b.shader});
        // The count is known only after the sides are appended: six for a plain box, plus one for
        // each extra side.
        out.numSides = (int32_t)(sides.size() - out.firstSide);
        brushes.push_back(out);
    }

    std::vector<bspDrawVert_t> verts;
    std::vector<int32_t> drawIndexes;
    std::vector<bspSurface_t> surfaces;
    auto writePatch = [&](const Patch &p) {
        bspSurface_t s;
        memset(&s, 0, sizeof(s));
        s.shaderNum = p.shader;
        s.fogNum = p.fog;
        s.surfaceType = BSPSURF_PATCH;
        s.firstVert = (int32_t)verts.size();
        s.numVerts = (int32_t)p.points.size();
        s.lightmapNum = p.lightmapNum;
        s.patchWidth = p.width;
        s.patchHeight = p.height;
        for (int i = 0; i < 3; i++) {
            // A patch's lightmapVecs carry the two corners of its lod box instead of directions.
            s.lightmapVecs[0][i] = p.lodMins[i];
            s.lightmapVecs[1][i] = p.lodMaxs[i];
        }
        for (int j = 0; j < p.height; j++) {
            for (int i = 0; i < p.width; i++) {
                bspDrawVert_t v;
                memset(&v, 0, sizeof(v));
                const mbVec3 &pt = p.points[(size_t)j * p.width + i];
                v.xyz[0] = pt.x;
                v.xyz[1] = pt.y;
                v.xyz[2] = pt.z;
                // Texture coordinates run from 0 to 1 across the patch, so width 3 gives 0, 0.5
                // and 1. A single column or row gets 0, which avoids dividing by zero.
                v.st[0] = p.width > 1 ? (float)i / (p.width - 1) : 0;
                v.st[1] = p.height > 1 ? (float)j / (p.height - 1) : 0;
                v.normal[2] = 1;
                memset(v.color, 255, sizeof(v.color));
                verts.push_back(v);
            }
        }
        surfaces.push_back(s);
    };
    auto writeSurface = [&](const mbSurface &in) {
        bspSurface_t s;
        memset(&s, 0, sizeof(s));
        s.shaderNum = in.shader;
        s.fogNum = in.fog;
        s.surfaceType = in.type;
        s.firstVert = (int32_t)verts.size();
        s.numVerts = (int32_t)in.verts.size();
        s.firstIndex = (int32_t)drawIndexes.size();
        s.numIndexes = (int32_t)in.indexes.size();
        s.lightmapNum = in.lightmapNum;
        s.patchWidth = in.patchWidth;
        s.patchHeight = in.patchHeight;
        for (int i = 0; i < 3; i++) {
            s.lightmapOrigin[i] = in.lightmapOrigin[i];
            for (int k = 0; k < 3; k++) s.lightmapVecs[k][i] = in.lightmapVecs[k][i];
        }
        for (const mbDrawVert &d : in.verts) {
            bspDrawVert_t v;
            memset(&v, 0, sizeof(v));
            for (int i = 0; i < 3; i++) {
                v.xyz[i] = d.xyz[i];
                v.normal[i] = d.normal[i];
            }
            for (int i = 0; i < 2; i++) {
                v.st[i] = d.st[i];
                v.lightmap[i] = d.lightmap[i];
            }
            memcpy(v.color, d.color, sizeof(v.color));
            verts.push_back(v);
        }
        // Indexes are copied unchanged and count from the surface's own first vertex, not from the
        // start of the vertex lump.
        drawIndexes.insert(drawIndexes.end(), in.indexes.begin(), in.indexes.end());
        surfaces.push_back(s);
    };
    // Repeats the numbering order from the start of Build: for each model its patches, then its
    // render surfaces.
    for (int m = 0; m < numModels_; m++) {
        for (int pi : patchOrder_)
            if (patches_[pi].model == m) writePatch(patches_[pi]);
        for (int si : surfaceOrder_)
            if (surfaces_[si].model == m) writeSurface(surfaces_[si]);
    }

    std::vector<bspFog_t> fogs;
    for (const Fog &f : fogs_) {
        bspFog_t out;
        memset(&out, 0, sizeof(out));
        snprintf(out.shader, sizeof(out.shader), "%s", f.shader.c_str());
        // The brush must exist by now; an index outside the list makes at() throw.
        out.brushNum = brushFile_.at(f.brush);
        out.visibleSide = f.visibleSide;
        fogs.push_back(out);
    }

    // models: bounds of their content; the world's include the regions
    std::vector<bspModel_t> models(numModels_);
    for (int m = 0; m < numModels_; m++) {
        bspModel_t &out = models[m];
        memset(&out, 0, sizeof(out));
        bool any = false;
        // The first box replaces the zeros left by memset and later ones widen it, so the origin
        // is not drawn in. A model without content keeps zero bounds.
        auto add = [&](const mbVec3 &lo, const mbVec3 &hi) {
            for (int i = 0; i < 3; i++) {
                out.mins[i] = any ? std::min(out.mins[i], lo[i]) : lo[i];
                out.maxs[i] = any ? std::max(out.maxs[i], hi[i]) : hi[i];
            }
            any = true;
        };
        // -1 marks that no brush was found yet. Since the model's brushes are contiguous in
        // brushOrder_, the first hit and the count describe them fully; a model without brushes
        // ends with 0 and 0.
        out.firstBrush = -1;
        for (size_t f = 0; f < brushOrder_.size(); f++) {
            const Brush &b = brushes_[brushOrder_[f]];
            if (b.model != m) continue;
            if (out.firstBrush < 0) out.firstBrush = (int32_t)f;
            out.numBrushes++;
            add(b.mins, b.maxs);
        }
        for (const Patch &p : patches_)
            if (p.model == m) add(p.mins, p.maxs);
        for (size_t si = 0; si < surfaces_.size(); si++) {
            if (surfaces_[si].model != m) continue;
            float lo[3], hi[3];
            SurfaceBounds((int)si, lo, hi);
            add({lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
        }
        out.numSurfaces = modelSurfaces[m];
        out.firstSurface = out.numSurfaces ? modelFirstSurface[m] : 0;
        if (m == 0)
            for (const Region &r : regions_) add(r.mins, r.maxs);
        if (out.firstBrush < 0) out.firstBrush = 0;
    }

    // the light grid over the world model's bounds, as the renderer spans it
    std::vector<uint8_t> lightGrid;
    for (int i = 0; i < 3; i++) {
        const float size = gridSpacing_[i];
        // Grid points lie on multiples of the spacing inside the world's box, hence ceil below and
        // floor above. With spacing 64 and a range of -100..200 they run from -64 to 192, and (192
        // + 64) / 64 + 1 gives 5 points.
        const float origin = size * std::ceil(models[0].mins[i] / size), top = size * std::floor(models[0].maxs[i] / size);
        gridBounds_[i] = (int)((top - origin) / size + 1);
    }
    if (lightGrid_) {
        // x changes fastest, then y, then z, with eight bytes per point.
        for (int z = 0; z < gridBounds_[2]; z++)
            for (int y = 0; y < gridBounds_[1]; y++)
                for (int x = 0; x < gridBounds_[0]; x++) {
                    std::array<uint8_t, 8> c = gridCell_(x, y, z);
                    lightGrid.insert(lightGrid.end(), c.begin(), c.end());
                }
    }

    std::vector<bspNode_t> nodes;
    for (const Node &n : nodes_) {
        bspNode_t out;
        out.planeNum = n.plane;
        out.children[0] = n.children[0];
        out.children[1] = n.children[1];
        for (int i = 0; i < 3; i++) {
            // Rounded outwards so that the integer box still holds the float one: -10.5 becomes
            // -11 and 10.2 becomes 11.
            out.mins[i] = (int32_t)std::floor(n.mins[i]);
            out.maxs[i] = (int32_t)std::ceil(n.maxs[i]);
        }
        nodes.push_back(out);
    }

    std::vector<bspLeaf_t> leafs;
    std::vector<int32_t> leafBrushes, leafSurfaces;
    numClusters_ = 0;
    for (const Leaf &l : leafs_) {
        bspLeaf_t out;
        out.cluster = l.cluster;
        out.area = l.area;
        for (int i = 0; i < 3; i++) {
            out.mins[i] = (int32_t)std::floor(l.mins[i]);
            out.maxs[i] = (int32_t)std::ceil(l.maxs[i]);
        }
        // Leaves refer to ranges in two shared lists, so the start must be taken before this
        // leaf's entries are appended.
        out.firstLeafBrush = (int32_t)leafBrushes.size();
        out.numLeafBrushes = (int32_t)l.brushes.size();
        leafBrushes.insert(leafBrushes.end(), l.brushes.begin(), l.brushes.end());
        out.firstLeafSurface = (int32_t)leafSurfaces.size();
        out.numLeafSurfaces = (int32_t)l.surfaces.size();
        leafSurfaces.insert(leafSurfaces.end(), l.surfaces.begin(), l.surfaces.end());
        leafs.push_back(out);
        // The highest cluster in use plus one; a leaf with a negative cluster does not raise it.
        numClusters_ = std::max(numClusters_, l.cluster + 1);
    }

    std::vector<uint8_t> vis;
    if (vis_) {
        // One bit per target cluster, rounded up to whole bytes: 10 clusters need (10 + 7) >> 3 =
        // 2 bytes a row. The bit for 1 seeing 9 is then in byte 1 * 2 + 1 after the header, at
        // position 1.
        int rowSize = (numClusters_ + 7) >> 3;
        int32_t head[2] = {numClusters_, rowSize};
        vis.resize(BSP_VIS_HEADER_BYTES + (size_t)numClusters_ * rowSize);
        memcpy(vis.data(), head, sizeof(head));
        auto bit = [&](int from, int to, bool on) {
            if (from < 0 || from >= numClusters_ || to < 0 || to >= numClusters_) MB_Fail("visibility of a bad cluster");
            uint8_t &b = vis[BSP_VIS_HEADER_BYTES + (size_t)from * rowSize + (to >> 3)];
            if (on)
                b |= (uint8_t)(1 << (to & 7));
            else
                b &= (uint8_t) ~(1 << (to & 7));
        };
        // Clusters see themselves from the start; a hidden pair naming the same cluster twice can
        // still clear that bit.
        for (int c = 0; c < numClusters_; c++) bit(c, c, true);
        for (auto &p : visPairs_) bit(p.first, p.second, true);
        for (auto &p : hiddenPairs_) bit(p.first, p.second, false);
    }

    // Must follow the brush loop, since FindPlane still adds planes there.
    std::vector<bspPlane_t> planes;
    for (size_t i = 0; i < planes_.size(); i += 4) planes.push_back({{planes_[i], planes_[i + 1], planes_[i + 2]}, planes_[i + 3]});

    // the file: header, then the lumps in index order, each 4-byte aligned
    Writer w;
    bspFileHeader_t header;
    memset(&header, 0, sizeof(header));
    memcpy(header.ident, BSP_IDENT, 4);
    header.version = BSP_VERSION;
    // Reserves room with a blank header. The offsets are known only once the lumps are written,
    // and the finished header is copied over this one at the end.
    w.Bytes(&header, sizeof(header));
    auto lump = [&](int index, auto writeIt) {
        // Padding goes in before the start is taken, so it belongs to no lump's length. An empty
        // lump still gets an offset, with length 0.
        w.Align();
        size_t start = w.out.size();
        writeIt();
        header.lumps[index].fileofs = (int32_t)start;
        header.lumps[index].filelen = (int32_t)(w.out.size() - start);
    };
    // The extra byte is the terminating zero, so a reader can treat the lump as a C string.
    lump(BSPLUMP_ENTITIES, [&] { w.Bytes(entities_.c_str(), entities_.size() + 1); });
    lump(BSPLUMP_SHADERS, [&] { w.Records(shaders); });
    lump(BSPLUMP_PLANES, [&] { w.Records(planes); });
    lump(BSPLUMP_NODES, [&] { w.Records(nodes); });
    lump(BSPLUMP_LEAFS, [&] { w.Records(leafs); });
    lump(BSPLUMP_LEAFSURFACES, [&] { w.Records(leafSurfaces); });
    lump(BSPLUMP_LEAFBRUSHES, [&] { w.Records(leafBrushes); });
    lump(BSPLUMP_MODELS, [&] { w.Records(models); });
    lump(BSPLUMP_BRUSHES, [&] { w.Records(brushes); });
    lump(BSPLUMP_BRUSHSIDES, [&] { w.Records(sides); });
    lump(BSPLUMP_DRAWVERTS, [&] { w.Records(verts); });
    lump(BSPLUMP_DRAWINDEXES, [&] { w.Records(drawIndexes); });
    lump(BSPLUMP_FOGS, [&] { w.Records(fogs); });
    lump(BSPLUMP_SURFACES, [&] { w.Records(surfaces); });
    lump(BSPLUMP_LIGHTMAPS, [&] { w.Records(lightmaps_); });
    lump(BSPLUMP_LIGHTGRID, [&] { w.Records(lightGrid); });
    lump(BSPLUMP_VISIBILITY, [&] { w.Records(vis); });
    memcpy(w.out.data(), &header, sizeof(header));
    return w.out;
}

// ===========================================================================
// reading and changing built maps
// ===========================================================================

int32_t MB_ReadInt(const std::vector<uint8_t> &map, size_t offset) {
    int32_t v = 0;
    if (offset + 4 <= map.size()) memcpy(&v, map.data() + offset, 4);
    return v;
}

// A write that would pass the end is dropped without notice and the map never grows.
void MB_WriteInt(std::vector<uint8_t> &map, size_t offset, int32_t value) {
    if (offset + 4 <= map.size()) memcpy(map.data() + offset, &value, 4);
}

// A directory entry is the offset followed by the length. A map too short to hold the entry reads
// as zeros.
mbLump MB_GetLump(const std::vector<uint8_t> &map, int lump) {
    size_t at = offsetof(bspFileHeader_t, lumps) + (size_t)lump * sizeof(bspLump_t);
    return {MB_ReadInt(map, at), MB_ReadInt(map, at + 4)};
}

// Changes only the directory entry. No data is moved and the values are not checked, so an entry
// can be made to point anywhere, even past the end of the map.
void MB_SetLump(std::vector<uint8_t> &map, int lump, int offset, int length) {
    size_t at = offsetof(bspFileHeader_t, lumps) + (size_t)lump * sizeof(bspLump_t);
    MB_WriteInt(map, at, offset);
    MB_WriteInt(map, at + 4, length);
}

// The name goes without folder or extension; both are added here.
void MB_WriteToGame(const char *root, const char *name, const std::vector<uint8_t> &map) {
    std::string rel = std::string(BASEGAME) + "/maps/" + name + ".bsp";
    TH_WriteFile(root, rel.c_str(), map.data(), map.size());
}

// True only for a world brush that is a plain box with contents bit 1, where mins and maxs
// describe its whole shape. On false the outputs are left untouched. Needs no Build, as it reads
// content alone.
bool MapBuilder::SolidWorldBox(int brush, mbVec3 *mins, mbVec3 *maxs) const {
    const Brush &b = brushes_.at(brush);
    if (b.model != 0 || !b.extra.empty() || !(shaderContents_.at(b.shader) & 1)) return false;
    *mins = b.mins;
    *maxs = b.maxs;
    return true;
}

// Takes a node number of the last build; a plane number times 4 is its place in the flat list.
mbPlane MapBuilder::NodePlane(int node) const {
    const float *p = &planes_.at(4 * nodes_.at(node).plane);
    return {{p[0], p[1], p[2]}, p[3]};
}

// Returns -1 when no region owns the leaf, as with the automatic tree, where regionLeaf_ is empty.
int MapBuilder::LeafRegion(int leaf) const {
    for (size_t r = 0; r < regionLeaf_.size(); r++)
        if (regionLeaf_[r] == leaf) return (int)r;
    // the second copy of a lone leaf
    return regions_.size() == 1 && leaf == 1 ? 0 : -1;
}
