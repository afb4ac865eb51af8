// Clusters and portals: the division of rows of areas (forced portals,
// one-way entries, failing passes) and of builder maps of rooms joined by
// doorway areas, whose portals the library finds itself.
#include <gtest/gtest.h>

#include "bots/aas_fixture.h"

class AasCluster : public AasRowTest {
  protected:
    // Clusters the loaded world; what was printed.
    std::string Cluster() {
        return TH_Printed([] { AAS_InitClustering(); });
    }
    int Contents(int area) { return aasworld.areaSettings[area].contents; }
};

// Walks both ways between the regions of each pair.
static std::function<void(AasBuilder &)> Walks(std::vector<std::pair<int, int>> pairs) {
    return [pairs](AasBuilder &ab) {
        ab.ReserveReachabilityZero();
        for (auto [a, b] : pairs) {
            ab.AddReachability({.fromRegion = a, .toRegion = b});
            ab.AddReachability({.fromRegion = b, .toRegion = a});
        }
    };
}

TEST_F(AasCluster, DoorwaysBecomePortalsBetweenRooms) {
    AF_ThreeRooms(mb);
    LoadWorld("", nullptr, Walks({{1, 2}, {2, 3}, {3, 4}, {4, 5}}));
    std::string said = Cluster();
    for (int door : {2, 4})
        EXPECT_EQ(Contents(door) & (AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL | AREACONTENTS_VIEWPORTAL),
                  AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL | AREACONTENTS_VIEWPORTAL)
            << door;
    // the middle room touches a portal: no candidate
    EXPECT_FALSE(Contents(3) & AREACONTENTS_CLUSTERPORTAL);
    EXPECT_NE(said.find("     2 possible portal areas\n"), std::string::npos) << said;
    EXPECT_NE(said.find("     3 portals created\n"), std::string::npos) << said;  // with the dummy
    EXPECT_NE(said.find("     4 clusters created\n"), std::string::npos) << said;
    EXPECT_EQ(aasworld.saveFile, 1);
    // each door between two rooms' clusters, with a number on each side
    for (int p = 1; p < 3; p++) {
        aasPortal_t *portal = &aasworld.portals[p];
        int door = portal->areanum;
        EXPECT_EQ(aasworld.areaSettings[door].cluster, -p);
        EXPECT_EQ(portal->frontcluster, aasworld.areaSettings[door - 1].cluster);
        EXPECT_EQ(portal->backcluster, aasworld.areaSettings[door + 1].cluster);
    }
    // the middle room's cluster: the room, then its two portals
    aasCluster_t *middle = &aasworld.clusters[aasworld.areaSettings[3].cluster];
    EXPECT_EQ(middle->numareas, 3);
    EXPECT_EQ(middle->numreachabilityareas, 3);
    EXPECT_EQ(middle->numportals, 2);
    EXPECT_EQ(aasworld.areaSettings[3].clusterareanum, 0);
    EXPECT_EQ(aasworld.portals[1].clusterareanum[1], 1);
    EXPECT_EQ(aasworld.portals[2].clusterareanum[0], 2);

    // already divided: left alone unless forced
    aasworld.portals[1].frontcluster = 77;
    EXPECT_EQ(Cluster(), "");
    LibVarSet("forceclustering", "1");
    Cluster();
    EXPECT_NE(aasworld.portals[1].frontcluster, 77);
    LibVarSet("forceclustering", "0");
}

TEST_F(AasCluster, CandidateOnThreePlanesIsNoPortal) {
    AF_ThreeRooms(mb, true);
    LoadWorld("", nullptr, Walks({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {2, 6}}));
    Cluster();
    EXPECT_FALSE(Contents(2) & AREACONTENTS_CLUSTERPORTAL);
    // the middle room between the two doors takes the part
    EXPECT_TRUE(Contents(3) & AREACONTENTS_CLUSTERPORTAL);
    EXPECT_FALSE(Contents(4) & AREACONTENTS_CLUSTERPORTAL);
    EXPECT_EQ(aasworld.numClusters, 3);
}

// The first door with its faces altered: its front and back faces touching
// at an edge, or its floor turned into a second front face opening on the
// far room, which no face joins to the first room.
TEST_F(AasCluster, TouchingSidesOrUnconnectedNeighboursAreNoPortals) {
    for (int mutation = 0; mutation < 2; mutation++) {
        AF_ThreeRooms(mb);
        LoadWorld("", nullptr, Walks({{1, 2}, {2, 3}, {3, 4}, {4, 5}}));
        aasArea_t *door = &aasworld.areas[2];
        auto wall = [&](int n) { return &aasworld.faces[abs(aasworld.faceIndex[door->firstface + n])]; };
        aasFace_t *front = wall(0), *back = wall(1), *floor = wall(4);  // -x, +x, -z
        auto other = [](const aasFace_t *f) { return f->frontarea == 2 ? f->backarea : f->frontarea; };
        ASSERT_EQ(other(front), 1);
        ASSERT_EQ(other(back), 3);
        ASSERT_TRUE(floor->faceflags & FACE_SOLID);
        if (mutation == 0) {
            aasworld.edgeIndex[back->firstedge] = -aasworld.edgeIndex[front->firstedge];
        } else {
            floor->faceflags &= ~FACE_SOLID;
            floor->planenum = front->planenum;
            floor->frontarea = 2;
            floor->backarea = 5;
        }
        Cluster();
        EXPECT_FALSE(Contents(2) & AREACONTENTS_CLUSTERPORTAL) << mutation;
        EXPECT_TRUE(Contents(3) & AREACONTENTS_CLUSTERPORTAL) << mutation;  // the middle room takes its part
    }
}

// A forced portal (area 4) reached from three clusters: dropped, logged,
// and the division redone without it.
TEST_F(AasCluster, PortalBetweenThreeClustersIsDropped) {
    std::vector<AasBuilder::Reach> reach = Chain(1, 2);
    for (int a : {2, 5, 7}) {
        reach.push_back(Walk(a, 4));
        reach.push_back(Walk(4, a));
    }
    reach.push_back(Walk(5, 6));
    reach.push_back(Walk(6, 5));
    LoadRow(7, reach);
    aasworld.areaSettings[4].contents = AREACONTENTS_CLUSTERPORTAL;
    LibVarSet("log", "1");
    TH_Printed([] { Log_Open("botlib.log"); });
    ASSERT_NE(Log_FilePointer(), nullptr);
    std::string said = Cluster();
    TH_Printed([] { Log_Close(); });
    std::string log = TH_ReadFile(FS_BuildOSPath(Cvar_VariableString("fs_homepath"), Cvar_VariableString("fs_game"), "botlib.log"));
    EXPECT_NE(log.find("area 4 is a forced portal area\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("portal area 4 is separating more than two clusters\r\n"), std::string::npos) << log;
    EXPECT_NE(said.find("     1 forced portal areas\n"), std::string::npos) << said;
    EXPECT_FALSE(Contents(4) & AREACONTENTS_CLUSTERPORTAL);
    EXPECT_TRUE(Contents(4) & AREACONTENTS_VIEWPORTAL);  // kept for a later forced division
    EXPECT_EQ(aasworld.numPortals, 1);
    EXPECT_EQ(aasworld.numClusters, 2);
    for (int a = 1; a < 8; a++) EXPECT_EQ(aasworld.areaSettings[a].cluster, a == 3 ? 0 : 1) << a;
}

// Numbering inside a cluster: areas with reachabilities in area order, then
// portals with them, then areas without, then portals without. Area 5 leads
// one way into the cluster and joins it.
TEST_F(AasCluster, OneWayEntryJoinsAndNumberingOrder) {
    std::vector<AasBuilder::Reach> reach = Chain(1, 2);
    reach.push_back(Walk(2, 3));  // 3 has none of its own
    reach.push_back(Walk(2, 4));
    reach.push_back(Walk(4, 2));
    reach.push_back(Walk(4, 6));
    reach.push_back(Walk(6, 4));
    reach.push_back(Walk(7, 2));  // nothing leads into 7
    reach.push_back(Walk(2, 5));  // the forced portal 5 has none
    LoadRow(7, reach);
    aasworld.areaSettings[4].contents = AREACONTENTS_CLUSTERPORTAL;
    aasworld.areaSettings[5].contents = AREACONTENTS_CLUSTERPORTAL;
    Cluster();
    // portal 5 has one cluster only: dropped; 4 parts 1-2-3-7 from 6
    EXPECT_FALSE(Contents(5) & AREACONTENTS_CLUSTERPORTAL);
    EXPECT_EQ(aasworld.numClusters, 3);
    int c = aasworld.areaSettings[1].cluster;
    for (int a : {2, 3, 5, 7}) EXPECT_EQ(aasworld.areaSettings[a].cluster, c) << a;
    EXPECT_EQ(aasworld.areaSettings[4].cluster, -1);
    aasCluster_t *cluster = &aasworld.clusters[c];
    EXPECT_EQ(cluster->numareas, 6);
    EXPECT_EQ(cluster->numreachabilityareas, 4);
    EXPECT_EQ(aasworld.areaSettings[1].clusterareanum, 0);
    EXPECT_EQ(aasworld.areaSettings[2].clusterareanum, 1);
    EXPECT_EQ(aasworld.areaSettings[7].clusterareanum, 2);
    EXPECT_EQ(AAS_ClusterAreaNum(c, 4), 3);  // the portal, on this side
    EXPECT_EQ(aasworld.areaSettings[3].clusterareanum, 4);
    EXPECT_EQ(aasworld.areaSettings[5].clusterareanum, 5);
    EXPECT_EQ(AAS_ClusterAreaNum(aasworld.areaSettings[6].cluster, 4), 1);
}

// Data no pass can divide (a reachability made to lead into an area that
// does not exist): one message, the data dropped, and no retry.
TEST_F(AasCluster, DivisionThatAlwaysFailsUnloadsWithinOneFrame) {
    LoadRow(3, Chain(1, 3));
    aasworld.reachability[aasworld.reachabilitySize - 1].areanum = 9999;
    std::string said = TH_Printed([&] { be->Export_BotLibStartFrame(1.0f); });
    EXPECT_EQ(Count(said, "AAS_FloodClusterAreas_r: areanum out of range\n"), 1) << said;
    EXPECT_NE(said.find("navigation data dropped"), std::string::npos) << said;
    EXPECT_EQ(said.find("AAS initialized."), std::string::npos) << said;
    EXPECT_EQ(aasworld.loaded, 0);
    EXPECT_EQ(be->AAS_Initialized(), 0);
    EXPECT_EQ(TH_Printed([&] { be->Export_BotLibStartFrame(2.0f); }), "");
    EXPECT_EQ(be->AAS_AreaTravelTimeToGoalArea(1, nullptr, 2, TFL_DEFAULT), 0);
}

// A 20,000-area chain: the floods run without deep calls.
TEST_F(AasCluster, LongChainFloods) {
    const int n = 20000;
    width = 8;
    LoadRow(n, Chain(1, n, 1));
    InitRouting();
    EXPECT_EQ(aasworld.numClusters, 2);
    EXPECT_EQ(aasworld.clusters[1].numreachabilityareas, n);
    int t = AAS_AreaTravelTimeToGoalArea(1, nullptr, n, TFL_DEFAULT);
    EXPECT_GT(t, n);
    vec3_t enemy = {-1000, 0, 24};
    EXPECT_GT(AAS_NearestHideArea(0, aasworld.areas[1].center, 1, 0, enemy, 0, TFL_DEFAULT), 1);
}

// The division runs in a frame step, after the server has closed the hunk:
// its arrays come from the zone, and routing's tear-down at the next map
// load frees them.
TEST_F(AasCluster, DividesAfterTheHunkIsClosed) {
    std::vector<AasBuilder::Reach> reach = Chain(1, 3);
    LoadRow(3, reach);
    aasworld.areaSettings[2].contents = AREACONTENTS_CLUSTERPORTAL;
    Hunk_SetMark();
    std::string said;
    thError_t e = TH_Catch([&] { said = TH_Printed([&] { be->Export_BotLibStartFrame(1.0f); }); });
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_NE(said.find("AAS initialized."), std::string::npos) << said;
    EXPECT_EQ(aasworld.numClusters, 3);
    int before = AvailableMemory();
    AAS_FreeRoutingCaches();
    EXPECT_GT(AvailableMemory(), before + 65536 * (int)(sizeof(aasPortal_t) + sizeof(aasCluster_t)));
    EXPECT_EQ(aasworld.portals, nullptr);
    EXPECT_EQ(aasworld.clusters, nullptr);
}
