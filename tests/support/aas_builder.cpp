// aas_builder.cpp -- the navigation file of a built map: areas from the
// regions, the map's node tree closed around each area, then the file in
// lump order with a plain or scrambled header.
#include "support/aas_builder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "bots/bots_local.h"
#include "support/harness.h"

// Turns the regions of a map into the bytes of a navigation file. The setters only record
// overrides per region; Build then numbers the open regions, makes their faces, copies and closes
// the map's node tree, resolves reachabilities and clusters, and appends the lumps. Later steps
// look areas and faces up in regionArea_ and wallFace_, so numbering comes first and faces come
// before reachabilities. abFile pools planes, vertexes and edges by exact float value, so
// neighbouring areas share records only when they compute identical numbers. The AB_ functions
// give small ready maps and read, patch or store finished files.
AasBuilder::Override &AasBuilder::At(int region) {
    // Regions skipped over get default settings: SetCluster(3, 1) on an empty list also creates
    // entries 0 to 2.
    if ((int)settings_.size() <= region) settings_.resize(region + 1);
    return settings_[region];
}
void AasBuilder::SetContents(int region, int contents) { At(region).contents = contents; }
void AasBuilder::SetAreaFlags(int region, int areaFlags) { At(region).areaFlags = areaFlags; }
void AasBuilder::SetPresence(int region, int presenceType) { At(region).presence = presenceType; }
void AasBuilder::SetCluster(int region, int cluster) { At(region).cluster = cluster; }
void AasBuilder::SetLadder(int region, int wall) { At(region).ladderWalls |= 1 << wall; }
// count has to be at least 1, because Build divides the region's length by it and advances the
// area numbers by it.
void AasBuilder::SetSlices(int region, int axis, int count) {
    At(region).slices = count;
    At(region).sliceAxis = axis;
}

namespace {

// The file's lumps as they are being built.
struct abFile {
    std::vector<aasBBox_t> bboxes;
    struct Vertex {
        float xyz[3];
    };
    std::vector<Vertex> vertexes;  // aasVertex_t is an array
    std::vector<aasPlane_t> planes;
    // References to edges and faces carry their direction in the sign, which number 0 could not
    // show.
    std::vector<aasEdge_t> edges{aasEdge_t{}};  // edge 0 is never used
    std::vector<int> edgeIndex;
    std::vector<aasFace_t> faces{aasFace_t{}};  // face 0 likewise
    std::vector<int> faceIndex;
    std::vector<aasArea_t> areas{aasArea_t{}};  // area 0 is no area
    std::vector<aasAreaSettings_t> settings{aasAreaSettings_t{}};
    // As a child, a positive number is a node, a negative one an area and 0 solid, so no real node
    // may be number 0.
    std::vector<aasNode_t> nodes{aasNode_t{}};  // node 1 is the root
    std::map<std::tuple<float, float, float, float>, int> planeNums;
    std::map<std::tuple<float, float, float>, int> vertexNums;
    std::map<std::pair<int, int>, int> edgeNums;

    // Plane n and n ^ 1 face opposite ways.
    int Plane(const float n[3], float dist) {
        // Both planes of a pair are registered, so asking for the opposite one finds it. If the
        // wall x = 64 facing +x is plane 0, facing -x it has distance -64 and is plane 1. A
        // negated 0 still matches, since -0 and 0 compare equal.
        auto key = std::make_tuple(n[0], n[1], n[2], dist);
        auto it = planeNums.find(key);
        if (it != planeNums.end()) return it->second;
        int axis = std::fabs(n[0]) == 1 ? 0 : std::fabs(n[1]) == 1 ? 1 : std::fabs(n[2]) == 1 ? 2 : 3;
        int num = (int)planes.size();
        aasPlane_t p{{n[0], n[1], n[2]}, dist, axis}, q{{-n[0], -n[1], -n[2]}, -dist, axis};
        planes.push_back(p);
        planes.push_back(q);
        planeNums[key] = num;
        planeNums[std::make_tuple(-n[0], -n[1], -n[2], -dist)] = num + 1;
        return num;
    }
    int AxialPlane(int axis, float sign, float dist) {
        float n[3] = {0, 0, 0};
        n[axis] = sign;
        return Plane(n, sign * dist);
    }
    int Vertex(const float v[3]) {
        auto key = std::make_tuple(v[0], v[1], v[2]);
        auto it = vertexNums.find(key);
        if (it != vertexNums.end()) return it->second;
        vertexes.push_back({{v[0], v[1], v[2]}});
        return vertexNums[key] = (int)vertexes.size() - 1;
    }
    // The signed edge from vertex a to vertex b.
    int Edge(int a, int b) {
        // An edge is stored once, lower vertex first. Edge(3, 5) returns its number and Edge(5, 3)
        // the same number negated.
        auto it = edgeNums.find({std::min(a, b), std::max(a, b)});
        int num;
        if (it != edgeNums.end()) {
            num = it->second;
        } else {
            num = (int)edges.size();
            edges.push_back({{std::min(a, b), std::max(a, b)}});
            edgeNums[{std::min(a, b), std::max(a, b)}] = num;
        }
        return edges[num].v[0] == a ? num : -num;
    }
};

// Both ends count as inside, so a region with the same bounds as a brush is contained in it.
bool Contains(const mbVec3 &mins, const mbVec3 &maxs, const float p[3]) {
    for (int i = 0; i < 3; i++)
        if (p[i] < mins[i] || p[i] > maxs[i]) return false;
    return true;
}

// Adds one lump and fills its header entry. out already begins with room for the header, so its
// size is the lump's file offset. The entries follow 12 bytes of ident, version and checksum: lump
// 2 has its offset at byte 28 and its length at 32.
template <typename T>
void Append(std::vector<uint8_t> &out, std::vector<uint8_t> &header, int lump, const std::vector<T> &records) {
    int offset = (int)out.size(), length = (int)(records.size() * sizeof(T));
    out.resize(out.size() + length);
    // An empty vector may have a null data pointer; its lump still gets an offset, with length 0.
    if (length) memcpy(out.data() + offset, records.data(), length);
    memcpy(header.data() + 12 + 8 * lump, &offset, 4);
    memcpy(header.data() + 16 + 8 * lump, &length, 4);
}

}  // namespace

// The geometry comes from mb_, held by reference, so that map must still exist here; the bytes of
// bsp serve only for the checksum.
std::vector<uint8_t> AasBuilder::Build(const std::vector<uint8_t> &bsp) {
    abFile f;
    const int numRegions = mb_.NumRegions();
    if (numRegions == 0) {
        fprintf(stderr, "aas builder: the map has no regions\n");
        abort();
    }
    settings_.resize(std::max((int)settings_.size(), numRegions));

    // which regions are open space
    regionArea_.assign(numRegions, 0);
    std::vector<mbVec3> rmins(numRegions), rmaxs(numRegions);
    int numAreas = 0;
    for (int r = 0; r < numRegions; r++) {
        mb_.RegionBounds(r, &rmins[r], &rmaxs[r]);
        bool solid = false;
        for (int b = 0; b < mb_.NumBrushes() && !solid; b++) {
            mbVec3 bmins, bmaxs;
            if (!mb_.SolidWorldBox(b, &bmins, &bmaxs)) continue;
            float lo[3] = {rmins[r].x, rmins[r].y, rmins[r].z}, hi[3] = {rmaxs[r].x, rmaxs[r].y, rmaxs[r].z};
            // Both extreme corners in one brush mean the whole region lies in it. Two brushes that
            // fill it only together do not make it solid.
            solid = Contains(bmins, bmaxs, lo) && Contains(bmins, bmaxs, hi);
        }
        if (!solid) {
            // A sliced region takes one number per slice: a first open region with 3 slices gets
            // areas 1 to 3, and the next open region starts at 4.
            regionArea_[r] = numAreas + 1;
            numAreas += settings_[r].slices;
        }
    }
    // a region's slice boundary k (0 .. slices), the same value for both sides
    auto SliceEdge = [&](int r, int k) {
        const Override &o = settings_[r];
        int axis = o.sliceAxis;
        // The last boundary is not multiplied out, since rounding could miss the neighbour's value
        // and break the exact matches of vertexes and walls. For x 0 to 256 in 4 slices, k = 1
        // gives 64.
        if (k == o.slices) return rmaxs[r][axis];
        return rmins[r][axis] + k * ((rmaxs[r][axis] - rmins[r][axis]) / o.slices);
    };
    auto SliceBounds = [&](int r, int k, float lo[3], float hi[3]) {
        for (int i = 0; i < 3; i++) {
            lo[i] = rmins[r][i];
            hi[i] = rmaxs[r][i];
        }
        lo[settings_[r].sliceAxis] = SliceEdge(r, k);
        hi[settings_[r].sliceAxis] = SliceEdge(r, k + 1);
    };
    // the area on the far side of a point, or 0
    auto AreaAt = [&](const float p[3]) {
        for (int r = 0; r < numRegions; r++) {
            if (!regionArea_[r] || !Contains(rmins[r], rmaxs[r], p)) continue;
            const Override &o = settings_[r];
            const float x = p[o.sliceAxis], width = (rmaxs[r][o.sliceAxis] - rmins[r][o.sliceAxis]) / o.slices;
            // The division may round into the wrong slice, and a point on the far end gives the
            // slice count itself, hence the clamp. The two loops then settle k by the same
            // SliceEdge values the areas use; a point on an inner boundary goes to the higher
            // slice.
            int k = std::clamp((int)((x - rmins[r][o.sliceAxis]) / width), 0, o.slices - 1);
            while (k > 0 && x < SliceEdge(r, k)) k--;
            while (k + 1 < o.slices && x >= SliceEdge(r, k + 1)) k++;
            return regionArea_[r] + k;
        }
        return 0;
    };

    // areas with their faces; a wall that is the whole of a neighbour's wall
    // is one face of both (the neighbour lies on its back side)
    std::map<std::tuple<int, float, float, float, float, float>, int> walls;
    wallFace_.assign((numAreas + 1) * 6, 0);
    for (int r = 0; r < numRegions; r++) {
        if (!regionArea_[r]) continue;
        const Override &o = settings_[r];
        for (int slice = 0; slice < o.slices; slice++) {
            const int area = regionArea_[r] + slice;
            float lo[3], hi[3];
            SliceBounds(r, slice, lo, hi);
            aasArea_t a{};
            a.areanum = area;
            a.firstface = (int)f.faceIndex.size();
            int areaFlags = 0;
            for (int axis = 0; axis < 3; axis++) {
                for (int side = 0; side < 2; side++) {
                    // the face on the low (side 0) or high (side 1) wall; its plane faces into the area
                    const int wallNum = axis * 2 + side;
                    const bool ladder = (o.ladderWalls >> wallNum) & 1;
                    if (ladder) areaFlags |= AREA_LADDER;
                    float d = side ? hi[axis] : lo[axis];
                    aasFace_t face{};
                    face.planenum = f.AxialPlane(axis, side ? -1.0f : 1.0f, d);
                    float centre[3];
                    for (int i = 0; i < 3; i++) centre[i] = (lo[i] + hi[i]) * 0.5f;
                    // Moves the wall's centre half a unit outside; that one point decides what
                    // lies behind. In AB_TunnelMap the room's +x wall is probed at z 64, inside
                    // the solid block, and the tunnel's -x wall at z 24, where it finds the room.
                    centre[axis] = d + (side ? 0.5f : -0.5f);
                    face.frontarea = area;
                    face.backarea = AreaAt(centre);
                    int u = (axis + 1) % 3, v = (axis + 2) % 3, corners[4];
                    auto wall = std::make_tuple(axis, d, lo[u], lo[v], hi[u], hi[v]);
                    auto shared = walls.find(wall);
                    // In AB_TwoRoomsMap area 1's +x wall is face 2 with area 2 behind it. Area 2's
                    // -x wall then has the same key and is listed as -2, the minus meaning that
                    // this area is on the back side.
                    if (shared != walls.end() && f.faces[shared->second].frontarea == face.backarea && f.faces[shared->second].backarea == area) {
                        if (ladder) f.faces[shared->second].faceflags |= FACE_LADDER;
                        f.faceIndex.push_back(-shared->second);
                        wallFace_[area * 6 + wallNum] = -shared->second;
                        a.numfaces++;
                        continue;
                    }
                    if (face.backarea) walls[wall] = (int)f.faces.size();
                    if (!face.backarea) face.faceflags |= FACE_SOLID;
                    if (axis == 2 && side == 0 && !face.backarea) {
                        face.faceflags |= FACE_GROUND;
                        areaFlags |= AREA_GROUNDED;
                    }
                    if (ladder) face.faceflags |= FACE_LADDER;
                    // the four corners, round the wall clockwise as seen from the
                    // side the face's plane faces (the library's face tests rely on it)
                    const float cu0[4] = {lo[u], lo[u], hi[u], hi[u]}, cv0[4] = {lo[v], hi[v], hi[v], lo[v]};
                    // The high wall's plane faces the other way, so u and v change places in the
                    // walk to keep it clockwise.
                    const float cu1[4] = {lo[u], hi[u], hi[u], lo[u]}, cv1[4] = {lo[v], lo[v], hi[v], hi[v]};
                    const float *cu = side ? cu1 : cu0, *cv = side ? cv1 : cv0;
                    for (int k = 0; k < 4; k++) {
                        float p[3];
                        p[axis] = d;
                        p[u] = cu[k];
                        p[v] = cv[k];
                        corners[k] = f.Vertex(p);
                    }
                    face.firstedge = (int)f.edgeIndex.size();
                    face.numedges = 4;
                    for (int k = 0; k < 4; k++) f.edgeIndex.push_back(f.Edge(corners[k], corners[(k + 1) % 4]));
                    wallFace_[area * 6 + wallNum] = (int)f.faces.size();
                    f.faceIndex.push_back((int)f.faces.size());
                    f.faces.push_back(face);
                    a.numfaces++;
                }
            }
            for (int i = 0; i < 3; i++) {
                a.mins[i] = lo[i];
                a.maxs[i] = hi[i];
                a.center[i] = (lo[i] + hi[i]) * 0.5f;
            }
            // Areas are made in the order they were numbered, so the index here equals areanum,
            // and settings stays parallel to it.
            f.areas.push_back(a);

            float height = hi[2] - lo[2];
            aasAreaSettings_t s{};
            s.contents = o.contents;
            // -1 means not set; an override of 0 is valid and also drops the grounded and ladder
            // flags found above.
            s.areaflags = o.areaFlags >= 0 ? o.areaFlags : areaFlags;
            // The limits are the heights of the two client boxes, 24 + 32 = 56 and 24 + 16 = 40: a
            // height of 128 gives 6, 48 gives 4 and 32 gives 0.
            s.presencetype = o.presence >= 0 ? o.presence : (height >= 56 ? 2 : 0) | (height >= 40 ? 4 : 0);
            s.cluster = o.cluster;
            f.settings.push_back(s);
        }
    }

    // the map's tree; an area's leaf becomes a chain of its walls on the
    // world's bounds with solid beyond each (inside the bounds the map's own
    // splits already part the regions), a sliced region's leaf a balanced
    // tree of its slices
    mbVec3 wmins = rmins[0], wmaxs = rmaxs[0];
    for (int r = 1; r < numRegions; r++) {
        wmins = {std::min(wmins.x, rmins[r].x), std::min(wmins.y, rmins[r].y), std::min(wmins.z, rmins[r].z)};
        wmaxs = {std::max(wmaxs.x, rmaxs[r].x), std::max(wmaxs.y, rmaxs[r].y), std::max(wmaxs.z, rmaxs[r].z)};
    }
    // Returns the child value for an area's leaf: -area when it touches no outer wall, else the
    // first node of a chain. The room of AB_TunnelMap touches the bounds at -x, -y, +y and +z, so
    // it gets four nodes, the last leading to the area.
    auto LeafChain = [&](int area, const float lo[3], const float hi[3]) {
        std::vector<int> outer;
        for (int wall = 0; wall < 6; wall++) {
            int axis = wall / 2, high = wall % 2;
            if (high ? hi[axis] == wmaxs[axis] : lo[axis] == wmins[axis]) outer.push_back(wall);
        }
        if (outer.empty()) return -area;
        int first = (int)f.nodes.size();
        for (size_t k = 0; k < outer.size(); k++) {
            int axis = outer[k] / 2, high = outer[k] % 2;
            aasNode_t node{};
            // This plane faces out of the area, unlike the face on the same wall, so child 0 is
            // the outside.
            node.planenum = f.AxialPlane(axis, high ? 1.0f : -1.0f, high ? hi[axis] : lo[axis]);
            node.children[0] = 0;  // outside the wall: solid
            node.children[1] = k + 1 == outer.size() ? -area : (int)f.nodes.size() + 1;
            f.nodes.push_back(node);
        }
        return first;
    };
    std::function<int(int, int, int)> SliceTree = [&](int r, int k0, int k1) {
        if (k1 - k0 == 1) {
            float lo[3], hi[3];
            SliceBounds(r, k0, lo, hi);
            return LeafChain(regionArea_[r] + k0, lo, hi);
        }
        // The node is held by number, not by reference, because the recursive calls append and may
        // move the vector. Four slices split at boundary 2, then at 3 and 1.
        int mid = (k0 + k1) / 2, node = (int)f.nodes.size();
        f.nodes.push_back({});
        f.nodes[node].planenum = f.AxialPlane(settings_[r].sliceAxis, 1.0f, SliceEdge(r, mid));
        int front = SliceTree(r, mid, k1), back = SliceTree(r, k0, mid);
        f.nodes[node].children[0] = front;
        f.nodes[node].children[1] = back;
        return node;
    };
    const int numMapNodes = mb_.NumNodes();
    // Map node n becomes node n + 1. Making room for all of them first lets chains and slice trees
    // be appended behind them without disturbing these numbers.
    f.nodes.resize(1 + numMapNodes);
    for (int n = 0; n < numMapNodes; n++) {
        mbPlane p = mb_.NodePlane(n);
        const float normal[3] = {p.normal.x, p.normal.y, p.normal.z};
        f.nodes[1 + n].planenum = f.Plane(normal, p.dist);
        for (int side = 0; side < 2; side++) {
            int c = mb_.NodeChild(n, side);
            if (c >= 0) {
                f.nodes[1 + n].children[side] = 1 + c;
                continue;
            }
            // Leaves are stored as -1 - number, so -1 is leaf 0 and -4 is leaf 3. A leaf with no
            // region or a solid one becomes 0.
            int region = mb_.LeafRegion(-1 - c), area = region >= 0 ? regionArea_[region] : 0;
            if (!area) {
                f.nodes[1 + n].children[side] = 0;
                continue;
            }
            int child = SliceTree(region, 0, settings_[region].slices);
            f.nodes[1 + n].children[side] = child;
        }
    }

    // reachabilities, grouped by the area they leave
    std::vector<std::pair<int, aasReachability_t>> reaches;
    for (const Reach &in : reaches_) {
        aasReachability_t out{};
        out.areanum = RegionArea(in.toRegion) + in.toSlice;
        out.facenum = in.facenum;
        out.edgenum = in.edgenum;
        if (in.wallRegion >= 0) {
            out.facenum = WallFace(in.wallRegion, in.wall, in.wallSlice);
            // The face number is negative where the wall is shared and seen from behind, so its
            // sign is dropped to index the record; the edge entry keeps its own sign.
            out.edgenum = f.edgeIndex[f.faces[std::abs(out.facenum)].firstedge];
        }
        const mbVec3 ends[2] = {in.start, in.end};
        for (int i = 0; i < 3; i++) {
            out.start[i] = ends[0][i];
            out.end[i] = ends[1][i];
        }
        out.traveltype = in.travelType;
        out.traveltime = (unsigned short)in.travelTime;
        reaches.push_back({RegionArea(in.fromRegion) + in.fromSlice, out});
    }
    // Each area stores only a first number and a count, so its records must be adjacent. The
    // stable sort keeps them in the order they were added.
    std::stable_sort(reaches.begin(), reaches.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<aasReachability_t> reachability;
    if (reserveZero_) reachability.push_back(aasReachability_t{});
    for (const auto &[from, reach] : reaches) {
        // With record 0 reserved, records from areas 1, 1 and 3 give area 1 first 1 and count 2,
        // and area 3 first 3 and count 1.
        if (!f.settings[from].numreachableareas) f.settings[from].firstreachablearea = (int)reachability.size();
        f.settings[from].numreachableareas++;
        reachability.push_back(reach);
    }

    // cluster records up to the highest cluster number, without portals: each
    // cluster's areas numbered as routing expects them, those with
    // reachabilities first
    int maxCluster = 0;
    for (const aasAreaSettings_t &s : f.settings) maxCluster = std::max(maxCluster, s.cluster);
    std::vector<aasCluster_t> clusters(maxCluster ? maxCluster + 1 : 0, aasCluster_t{});
    for (int withReach : {1, 0}) {
        for (aasAreaSettings_t &s : f.settings) {
            // Areas with reachabilities are taken in the first pass, the others in the second: if
            // area 1 has none and area 2 has some, area 2 gets number 0 and area 1 number 1.
            if (s.cluster <= 0 || (s.numreachableareas > 0) != (withReach == 1)) continue;
            aasCluster_t &c = clusters[s.cluster];
            s.clusterareanum = c.numareas++;
            if (withReach) c.numreachabilityareas++;
        }
    }

    // the client boxes the data are for: normal and crouch
    f.bboxes.push_back({2, 0, {-15, -15, -24}, {15, 15, 32}});
    f.bboxes.push_back({4, 0, {-15, -15, -24}, {15, 15, 16}});

    std::vector<uint8_t> header(AAS_HEADER_SIZE, 0), out(AAS_HEADER_SIZE, 0);
    const int ident = AASID, checksum = (int)Com_BlockChecksum(bsp.data(), (int)bsp.size());
    memcpy(header.data(), &ident, 4);
    memcpy(header.data() + 4, &version_, 4);
    memcpy(header.data() + 8, &checksum, 4);
    const std::vector<int> none;
    Append(out, header, AASLUMP_BBOXES, f.bboxes);
    Append(out, header, AASLUMP_VERTEXES, f.vertexes);
    Append(out, header, AASLUMP_PLANES, f.planes);
    Append(out, header, AASLUMP_EDGES, f.edges);
    Append(out, header, AASLUMP_EDGEINDEX, f.edgeIndex);
    Append(out, header, AASLUMP_FACES, f.faces);
    Append(out, header, AASLUMP_FACEINDEX, f.faceIndex);
    Append(out, header, AASLUMP_AREAS, f.areas);
    Append(out, header, AASLUMP_AREASETTINGS, f.settings);
    Append(out, header, AASLUMP_REACHABILITY, reachability);
    Append(out, header, AASLUMP_NODES, f.nodes);
    Append(out, header, AASLUMP_PORTALS, std::vector<aasPortal_t>());
    Append(out, header, AASLUMP_PORTALINDEX, none);
    Append(out, header, AASLUMP_CLUSTERS, clusters);
    // Runs after the last Append, which writes its entries plain. Ident and version, the first 8
    // bytes, stay readable so that a loader can tell which form follows.
    if (version_ == AASVERSION) AAS_DData(header.data() + 8, AAS_HEADER_SIZE - 8);
    memcpy(out.data(), header.data(), AAS_HEADER_SIZE);
    return out;
}

MapBuilder AB_TunnelMap(void) {
    MapBuilder mb;
    mb.AddBox({-256, -64, -16}, {256, 64, 0});
    // Region 3 has exactly these bounds and so counts as solid. The tunnel under it is 48 high,
    // which gives presence type 4 alone.
    mb.AddBox({0, -64, 48}, {256, 64, 128});
    mb.AddRegion({-256, -64, -16}, {256, 64, 0}, 0, 0);
    mb.AddRegion({-256, -64, 0}, {0, 64, 128}, 0, 0);
    mb.AddRegion({0, -64, 0}, {256, 64, 48}, 0, 0);
    mb.AddRegion({0, -64, 48}, {256, 64, 128}, 0, 0);
    mb.AddBox({-72, -8, 16}, {-56, 8, 32}, 0, mb.AddModel());
    return mb;
}

MapBuilder AB_ThreeRoomsMap(bool sideRoom) {
    MapBuilder mb;
    mb.AddBox({-448, -64, -16}, {448, 192, 0});
    mb.AddRegion({-448, -64, -16}, {448, 192, 0}, 0, 0);
    mb.AddRegion({-448, -64, 0}, {-64, 64, 128}, 0, 0);
    mb.AddRegion({-64, -64, 0}, {0, 64, 128}, 0, 0);
    mb.AddRegion({0, -64, 0}, {128, 64, 128}, 0, 0);
    mb.AddRegion({128, -64, 0}, {192, 64, 128}, 0, 0);
    mb.AddRegion({192, -64, 0}, {448, 64, 128}, 0, 0);
    // a room beside the first door: its outside faces then lie on three planes
    if (sideRoom) mb.AddRegion({-64, 64, 0}, {0, 192, 128}, 0, 0);
    return mb;
}

MapBuilder AB_TwoRoomsMap(void) {
    MapBuilder mb;
    mb.AddBox({-256, -64, -16}, {256, 64, 0});
    mb.AddRegion({-256, -64, -16}, {256, 64, 0}, 0, 0);
    mb.AddRegion({-256, -64, 0}, {0, 64, 128}, 0, 0);
    // The 1 is the cluster in the map itself; Build does not read it, and the area's own cluster
    // comes from SetCluster.
    mb.AddRegion({0, -64, 0}, {256, 64, 128}, 1, 0);
    return mb;
}

MapBuilder AB_LedgeMap(float drop, int pitLayers) {
    MapBuilder mb;
    mb.AddBox({-256, -64, -drop - 16}, {0, 64, 0});
    mb.AddBox({0, -64, -drop - 16}, {256, 64, -drop});
    mb.AddRegion({-256, -64, -drop - 16}, {0, 64, 0}, 0, 0);
    mb.AddRegion({-256, -64, 0}, {0, 64, 128}, 0, 0);
    mb.AddRegion({0, -64, -drop - 16}, {256, 64, -drop}, 0, 0);
    // the pit from the top down, cut at the room's floor and half way down
    const float cuts[4] = {128, pitLayers > 1 ? 0 : -drop, pitLayers > 2 ? -drop / 2 : -drop, -drop};
    // Equal neighbouring cuts make no region. With drop 64 the cuts are 128, -64, -64, -64 for one
    // layer, 128, 0, -64, -64 for two and 128, 0, -32, -64 for three.
    for (int k = 0; k < 3; k++)
        if (cuts[k] > cuts[k + 1]) mb.AddRegion({0, -64, cuts[k + 1]}, {256, 64, cuts[k]}, 0, 0);
    return mb;
}

// Reads the positions that Append writes, so the header must not be scrambled.
mbLump AB_GetLump(const std::vector<uint8_t> &aas, int lump) { return {MB_ReadInt(aas, 12 + 8 * lump), MB_ReadInt(aas, 16 + 8 * lump)}; }

// Only the header entry changes; the lump's bytes stay where they are.
void AB_SetLump(std::vector<uint8_t> &aas, int lump, int offset, int length) {
    MB_WriteInt(aas, 12 + 8 * lump, offset);
    MB_WriteInt(aas, 16 + 8 * lump, length);
}

void AB_WriteToGame(const char *root, const char *name, const std::vector<uint8_t> &aas) {
    std::string rel = std::string(BASEGAME) + "/maps/" + name + ".aas";
    TH_WriteFile(root, rel.c_str(), aas.data(), aas.size());
}
