// Compaction of the navigation data: builder files loaded through the map
// load, compacted, and compared with what they held before.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bots/aas_fixture.h"

namespace {

// The six lumps compaction replaces and the reachabilities, as bytes.
struct Geometry {
    std::vector<uint8_t> vertexes, edges, edgeIndex, faces, faceIndex, areas, reachability;
    bool operator==(const Geometry &) const = default;
};

template <typename T>
std::vector<uint8_t> Bytes(const T *array, int count) {
    const uint8_t *p = (const uint8_t *)array;
    return std::vector<uint8_t>(p, p + (size_t)count * sizeof(T));
}

Geometry Snapshot() {
    const aasWorld_t &w = aasworld;
    return {Bytes(w.vertexes, w.numVertexes), Bytes(w.edges, w.numEdges), Bytes(w.edgeIndex, w.edgeIndexSize),
            Bytes(w.faces, w.numFaces),       Bytes(w.faceIndex, w.faceIndexSize), Bytes(w.areas, w.numAreas),
            Bytes(w.reachability, w.reachabilitySize)};
}

// The corners of a face in the order its edge list walks them.
std::vector<std::vector<float>> Corners(int facenum) {
    std::vector<std::vector<float>> out;
    const aasFace_t &face = aasworld.faces[facenum < 0 ? -facenum : facenum];
    for (int i = 0; i < face.numedges; i++) {
        int e = aasworld.edgeIndex[face.firstedge + i];
        const float *v = aasworld.vertexes[aasworld.edges[e < 0 ? -e : e].v[e < 0]];
        out.push_back({v[0], v[1], v[2]});
    }
    return out;
}

}  // namespace

// The four rooms of the fixture's map (regions 1 to 4, areas 1 to 4).
class AasOptimize : public AasBspTest {
  protected:
    enum { FLOOR, ROOM1, ROOM2, ROOM3, ROOM4 };

    // Builds and loads the navigation file; the test fails unless it loads.
    void Load(const std::function<void(AasBuilder &)> &configure) { LoadWorld("", nullptr, configure); }

    // The counts of the compacted lumps.
    static void ExpectCounts(int vertexes, int edges, int edgeIndex, int faces, int faceIndex) {
        EXPECT_EQ(aasworld.numVertexes, vertexes);
        EXPECT_EQ(aasworld.numEdges, edges);
        EXPECT_EQ(aasworld.edgeIndexSize, edgeIndex);
        EXPECT_EQ(aasworld.numFaces, faces);
        EXPECT_EQ(aasworld.faceIndexSize, faceIndex);
    }

    static std::string Optimize() {
        return TH_Printed([] { AAS_Optimize(); });
    }

    // Reachabilities of every kind, in file order: walks and a jump that name
    // walls, and the three kinds that keep their own data in the face and
    // edge fields.
    static void AddReachabilities(AasBuilder &ab) {
        ab.AddReachability({.fromRegion = ROOM1, .toRegion = ROOM2, .wallRegion = ROOM1, .wall = 1});
        ab.AddReachability({.fromRegion = ROOM1, .toRegion = ROOM3, .travelType = TRAVEL_FUNCBOB, .facenum = -5, .edgenum = 6});
        ab.AddReachability({.fromRegion = ROOM2, .toRegion = ROOM1, .wallRegion = ROOM2, .wall = 0});
        ab.AddReachability({.fromRegion = ROOM2, .toRegion = ROOM3, .travelType = TRAVEL_JUMP, .wallRegion = ROOM2, .wall = 1});
        ab.AddReachability({.fromRegion = ROOM3, .toRegion = ROOM1, .travelType = TRAVEL_JUMPPAD, .facenum = 400, .edgenum = -300});
        ab.AddReachability({.fromRegion = ROOM3, .toRegion = ROOM2, .travelType = TRAVEL_ELEVATOR, .facenum = 7, .edgenum = 9});
    }

    static bool KeepsOwnData(const aasReachability_t &r) {
        int type = r.traveltype & TRAVELTYPE_MASK;
        return type == TRAVEL_ELEVATOR || type == TRAVEL_JUMPPAD || type == TRAVEL_FUNCBOB;
    }
};

TEST_F(AasOptimize, WithoutLaddersOnlyTheDummiesRemain) {
    Load(AddReachabilities);
    ASSERT_EQ(aasworld.reachabilitySize, 6);
    const std::vector<aasReachability_t> reaches(aasworld.reachability, aasworld.reachability + 6);
    const int numPlanes = aasworld.numPlanes, numNodes = aasworld.numNodes, numAreas = aasworld.numAreas;
    std::vector<uint8_t> settings = Bytes(aasworld.areaSettings, aasworld.numAreaSettings);

    EXPECT_EQ(Optimize(), "AAS data optimized.\n");
    ExpectCounts(0, 1, 0, 1, 0);
    EXPECT_EQ(aasworld.edges[0].v[0] | aasworld.edges[0].v[1], 0);
    EXPECT_EQ(aasworld.faces[0].numedges | aasworld.faces[0].faceflags, 0);
    ASSERT_EQ(aasworld.numAreas, numAreas);
    for (int i = 1; i < numAreas; i++) {
        EXPECT_EQ(aasworld.areas[i].numfaces, 0) << i;
        EXPECT_EQ(aasworld.areas[i].firstface, 0) << i;
        EXPECT_EQ(aasworld.areas[i].areanum, i);
    }
    // the rest stays as it was
    EXPECT_EQ(aasworld.numPlanes, numPlanes);
    EXPECT_EQ(aasworld.numNodes, numNodes);
    EXPECT_EQ(Bytes(aasworld.areaSettings, aasworld.numAreaSettings), settings);
    for (int i = 0; i < 6; i++) {
        const aasReachability_t &r = aasworld.reachability[i];
        ASSERT_EQ(r.traveltype, reaches[i].traveltype);
        if (KeepsOwnData(r)) {
            EXPECT_EQ(r.facenum, reaches[i].facenum) << i;
            EXPECT_EQ(r.edgenum, reaches[i].edgenum) << i;
        } else {
            EXPECT_NE(reaches[i].facenum, 0) << i;
            EXPECT_EQ(r.facenum, 0) << i;
            EXPECT_EQ(r.edgenum, 0) << i;
        }
    }
}

TEST_F(AasOptimize, SharedLadderFaceIsCopiedOnce) {
    // the wall between rooms 1 and 2 is one ladder face; room 3 has a ladder
    // on its +y wall against the solid
    Load([](AasBuilder &ab) {
        ab.SetLadder(ROOM1, 1);
        ab.SetLadder(ROOM3, 3);
        AddReachabilities(ab);
    });
    const int shared = aasworld.faceIndex[aasworld.areas[1].firstface + 1];
    ASSERT_GT(shared, 0);
    ASSERT_TRUE(aasworld.faces[shared].faceflags & FACE_LADDER);
    const auto sharedCorners = Corners(shared), room3Corners = Corners(aasworld.faceIndex[aasworld.areas[3].firstface + 3]);
    const int oldEdge = aasworld.reachability[0].edgenum;

    EXPECT_EQ(Optimize(), "AAS data optimized.\n");
    ExpectCounts(8, 9, 8, 3, 3);
    // each area lists its ladder faces, the shared one with its own sign
    const aasArea_t *a = aasworld.areas;
    ASSERT_EQ(a[1].numfaces, 1);
    ASSERT_EQ(a[2].numfaces, 1);
    ASSERT_EQ(a[3].numfaces, 1);
    EXPECT_EQ(aasworld.faceIndex[a[1].firstface], 1);
    EXPECT_EQ(aasworld.faceIndex[a[2].firstface], -1);
    EXPECT_EQ(aasworld.faceIndex[a[3].firstface], 2);
    EXPECT_EQ(aasworld.faces[1].frontarea, 1);
    EXPECT_EQ(aasworld.faces[1].backarea, 2);
    EXPECT_EQ(Corners(1), sharedCorners);
    EXPECT_EQ(Corners(2), room3Corners);
    // references follow the faces they name; the room 2 to 3 wall is gone
    const aasReachability_t *r = aasworld.reachability;
    EXPECT_EQ(r[0].facenum, 1);
    EXPECT_EQ(r[0].edgenum, oldEdge < 0 ? -1 : 1);
    EXPECT_EQ(r[2].facenum, -1);
    EXPECT_EQ(r[3].facenum, 0);
    EXPECT_EQ(r[3].edgenum, 0);
    EXPECT_EQ(r[4].facenum, 400);
    EXPECT_EQ(r[4].edgenum, -300);
}

TEST_F(AasOptimize, TwiceGivesTheSameData) {
    Load([](AasBuilder &ab) {
        ab.SetLadder(ROOM1, 1);
        ab.SetLadder(ROOM2, 4);
        ab.SetLadder(ROOM3, 3);
        AddReachabilities(ab);
    });
    Optimize();
    Geometry once = Snapshot();
    ASSERT_GT(aasworld.numFaces, 1);
    EXPECT_EQ(Optimize(), "AAS data optimized.\n");
    EXPECT_TRUE(Snapshot() == once);
}

// Every face a ladder: all geometry survives, each vertex once (the first
// vertex copied is number 0, which must not read as "not copied yet").
TEST_F(AasOptimize, AllLadderFacesKeepEveryVertexOnce) {
    Load([](AasBuilder &ab) {
        for (int region : {ROOM1, ROOM2, ROOM3, ROOM4})
            for (int wall = 0; wall < 6; wall++) ab.SetLadder(region, wall);
    });
    const int numVertexes = aasworld.numVertexes, numEdges = aasworld.numEdges, numFaces = aasworld.numFaces;
    const int edgeIndexSize = aasworld.edgeIndexSize, faceIndexSize = aasworld.faceIndexSize;
    std::vector<std::vector<std::vector<float>>> corners;
    for (int f = 1; f < numFaces; f++) corners.push_back(Corners(f));

    Optimize();
    ExpectCounts(numVertexes, numEdges, edgeIndexSize, numFaces, faceIndexSize);
    ASSERT_EQ(aasworld.numFaces, numFaces);
    for (int f = 1; f < numFaces; f++) EXPECT_EQ(Corners(f), corners[f - 1]) << f;
}

// Faces whose edge lists overlap would need a longer list than the old one:
// the data stay as they are.
TEST_F(AasOptimize, OverlappingEdgeListsAreLeftAlone) {
    Load([](AasBuilder &ab) {
        for (int wall = 0; wall < 6; wall++) ab.SetLadder(ROOM1, wall);
    });
    aasworld.faces[1].firstedge = 0;
    aasworld.faces[1].numedges = aasworld.edgeIndexSize;
    Geometry before = Snapshot();
    const aasFace_t *faces = aasworld.faces;

    std::string said = Optimize();
    EXPECT_NE(said.find("AAS data not optimized"), std::string::npos) << said;
    EXPECT_EQ(said.find("AAS data optimized."), std::string::npos) << said;
    EXPECT_EQ(aasworld.faces, faces);
    EXPECT_TRUE(Snapshot() == before);
}
