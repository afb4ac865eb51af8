// The reachability computation skips area, face and edge pairs that cannot
// link; it must store exactly what the walk over every pair stores. The
// exhaustive walk is kept here as the reference, run over the generated
// worlds of the other reachability tests and a terraced grid.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bots/aas_fixture.h"

namespace {

// The jump generator over every pair of ground edges.
void ExhaustiveJump(int area1num, int area2num) {
    if (!AAS_JumpAreasQualify(area1num, area2num)) return;
    const aasArea_t *area1 = &aasworld.areas[area1num], *area2 = &aasworld.areas[area2num];
    float bestdist = 999999;
    vec3_t beststart1 = {0, 0, 0}, beststart2 = {0, 0, 0}, bestend1 = {0, 0, 0}, bestend2 = {0, 0, 0};
    for (int i = 0; i < area1->numfaces; i++) {
        const aasFace_t *face1 = AAS_AreaFace(area1, i);
        if (!(face1->faceflags & FACE_GROUND)) continue;
        for (int j = 0; j < area2->numfaces; j++) {
            const aasFace_t *face2 = AAS_AreaFace(area2, j);
            if (!(face2->faceflags & FACE_GROUND)) continue;
            for (int k = 0; k < face1->numedges; k++) {
                const aasEdge_t *edge1 = AAS_FaceEdge(face1, k);
                for (int l = 0; l < face2->numedges; l++) {
                    const aasEdge_t *edge2 = AAS_FaceEdge(face2, l);
                    bestdist = AAS_ClosestEdgePoints(aasworld.vertexes[edge1->v[0]], aasworld.vertexes[edge1->v[1]],
                                                     aasworld.vertexes[edge2->v[0]], aasworld.vertexes[edge2->v[1]],
                                                     &aasworld.planes[face1->planenum], &aasworld.planes[face2->planenum], beststart1,
                                                     bestend1, beststart2, bestend2, bestdist);
                }
            }
        }
    }
    vec3_t start, end;
    VectorMiddle(beststart1, beststart2, start);
    VectorMiddle(bestend1, bestend2, end);
    AAS_Reachability_JumpAcross(area1num, area2num, bestdist, start, end);
}

// The whole computation with both passes over every ordered pair of areas.
void ExhaustiveComputation() {
    AAS_InitReachability();
    for (int i = 1; i < aasworld.numAreas; i++) {
        if (AAS_AreaJumpPad(i)) continue;
        for (int j = 1; j < aasworld.numAreas; j++) {
            if (i == j) continue;
            if (AAS_AreaTeleporter(i) && !AAS_AreaTeleporter(j) && !AAS_AreaJumpPad(j)) continue;
            if (AAS_ReachabilityExists(i, j)) continue;
            if (AAS_Reachability_Swim(i, j) || AAS_Reachability_EqualFloorHeight(i, j) ||
                AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(i, j) || AAS_Reachability_Ladder(i, j))
                continue;
            ExhaustiveJump(i, j);
        }
        if (AAS_AreaTeleporter(i)) continue;
        for (int j = 1; j < aasworld.numAreas; j++) {
            if (i == j || AAS_ReachabilityExists(i, j)) continue;
            if (calcgrapplereach) AAS_Reachability_Grapple(i, j);
            AAS_Reachability_WeaponJump(i, j);
        }
    }
    AAS_FinishReachability();
}

// What a computation stored: the records (with the 9 spare ones after the
// last; record 0 is the tenth) and each
// area's first record and count.
struct Stored {
    std::vector<aasReachability_t> records;
    std::vector<std::pair<int, int>> lists;
};

Stored Compute(bool exhaustive) {
    aasworld.reachabilitySize = 0;  // computed anew
    TH_Printed([&] {
        if (exhaustive) {
            ExhaustiveComputation();
        } else {
            AAS_InitReachability();
            while (AAS_ContinueInitReachability(0)) {
            }
        }
    });
    Stored s;
    s.records.assign(aasworld.reachability, aasworld.reachability + aasworld.reachabilitySize + 9);
    for (int a = 0; a < aasworld.numAreas; a++)
        s.lists.emplace_back(aasworld.areaSettings[a].firstreachablearea, aasworld.areaSettings[a].numreachableareas);
    return s;
}

// A side x side grid of 64-unit columns whose floors stand at varied
// heights (steps, barriers, ledges, jumps), some of them deep pits.
MapBuilder TerraceMap(int side) {
    MapBuilder map;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            float x0 = x * 64.0f - side * 32.0f, y0 = y * 64.0f - side * 32.0f;
            int k = (x * 37 + y * 11) % 9;
            float h = k == 8 ? -200.0f : k * 12.0f;
            map.AddBox({x0, y0, -216}, {x0 + 64, y0 + 64, h});
            map.AddRegion({x0, y0, -216}, {x0 + 64, y0 + 64, h}, 0, 0);
            map.AddRegion({x0, y0, h}, {x0 + 64, y0 + 64, 256}, 0, 0);
        }
    return map;
}

// A tall room (area 1, floor at z 0, up to 400) beside a ledge on a block
// (area 2, x 64..128, floor at z 96, a wall behind it) with a rocket
// launcher: too high to jump, so the grapple and rocket-jump generators run
// their face tests for it (the hook and the launch fall short here).
MapBuilder WellMap() {
    MapBuilder map;
    map.AddBox({-64, -64, -16}, {64, 64, 0});
    map.AddBox({64, -64, -16}, {128, 64, 96});
    map.AddBox({128, -64, -16}, {144, 64, 400});
    map.AddRegion({-64, -64, -16}, {64, 64, 0}, 0, 0);
    map.AddRegion({64, -64, -16}, {128, 64, 96}, 0, 0);
    map.AddRegion({128, -64, -16}, {144, 64, 400}, 0, 0);
    map.AddRegion({-64, -64, 0}, {64, 64, 400}, 0, 0);
    map.AddRegion({64, -64, 96}, {128, 64, 400}, 0, 0);
    return map;
}

const char *const kWorldspawn = "{\n\"classname\" \"worldspawn\"\n}\n";

}  // namespace

class AasReachPruneTest : public AasReachStoreTest {};

// Every generated world: the stored records identical and in the same order,
// and each world makes the kinds of travel it was made for.
TEST_F(AasReachPruneTest, SameRecordsAsTheWalkOverEveryPair) {
    struct World {
        const char *name;
        std::function<MapBuilder()> map;
        std::string entities;
        std::function<void(AasBuilder &)> configure;
        bool grapple;
        std::vector<int> travelTypes;  // each made at least once
    };
    const World worlds[] = {
        {"rooms", [] { return AB_ThreeRoomsMap(true); }, kWorldspawn, nullptr, false, {TRAVEL_WALK}},
        {"ledge", [] { return AB_LedgeMap(100); }, kWorldspawn, nullptr, false, {TRAVEL_WALKOFFLEDGE}},
        {"deep ledge", [] { return AB_LedgeMap(300, 2); }, kWorldspawn, nullptr, false, {TRAVEL_WALKOFFLEDGE}},
        {"48-unit gap", [] { return AF_GapMap(48, 200, 0); }, kWorldspawn, nullptr, false, {TRAVEL_WALKOFFLEDGE}},
        {"run across", [] { return AF_GapMap(32, 200, 7); }, kWorldspawn, nullptr, false, {TRAVEL_WALKOFFLEDGE}},
        {"jump gap", [] { return AF_GapMap(128, 200, -16); }, kWorldspawn, nullptr, false, {}},
        {"jump pad", AF_PadMap, AF_PadEntities("0 0 300"), AF_PadContents, false, {TRAVEL_JUMPPAD}},
        {"ladder",
         AF_LadderMap,
         kWorldspawn,
         [](AasBuilder &ab) {
             ab.SetLadder(1, 1);
             ab.SetLadder(2, 1);
         },
         false,
         {TRAVEL_LADDER}},
        {"func_plat",
         [] { return AF_ShaftMap(112); },
         std::string(kWorldspawn) + "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n\"height\" \"128\"\n}\n",
         nullptr,
         false,
         {TRAVEL_ELEVATOR}},
        {"func_bobbing", AF_BobbingMap, AF_BobbingEntities(1), nullptr, false, {TRAVEL_FUNCBOB}},
        {"grapple and rocket jump",
         WellMap,
         std::string(kWorldspawn) + "{\n\"classname\" \"weapon_rocketlauncher\"\n\"origin\" \"96 0 120\"\n}\n",
         nullptr,
         true,
         {}},
        {"terraces", [] { return TerraceMap(8); }, kWorldspawn, nullptr, false, {TRAVEL_WALK, TRAVEL_BARRIERJUMP, TRAVEL_WALKOFFLEDGE}},
    };
    for (const World &w : worlds) {
        SCOPED_TRACE(w.name);
        LibVarSet("grapplereach", w.grapple ? "1" : "0");
        mb = w.map();
        LoadWorld(w.entities, nullptr, w.configure);
        Stored fast = Compute(false), full = Compute(true);
        ASSERT_EQ(fast.records.size(), full.records.size());
        EXPECT_GT(full.records.size(), 10u);
        for (size_t r = 0; r < full.records.size(); r++)
            EXPECT_EQ(memcmp(&fast.records[r], &full.records[r], sizeof(aasReachability_t)), 0)
                << "record " << r << ": to " << fast.records[r].areanum << " type " << fast.records[r].traveltype << ", not to "
                << full.records[r].areanum << " type " << full.records[r].traveltype;
        EXPECT_EQ(fast.lists, full.lists);
        for (int type : w.travelTypes) {
            bool made = false;
            for (const aasReachability_t &r : full.records) made |= (r.traveltype & TRAVELTYPE_MASK) == type;
            EXPECT_TRUE(made) << "travel type " << type;
        }
        CM_ClearMap();
    }
    LibVarSet("grapplereach", "0");
}
