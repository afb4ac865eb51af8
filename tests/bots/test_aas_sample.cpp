// Area sampling over a builder map in the collision model: points, traces
// of client boxes and lines through the area tree, face tests and the links
// of boxes into areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bots/aas_fixture.h"

// The tunnel map: the room is area 1, the crouch tunnel area 2.
class AasSampleTest : public AasBspTest {
  protected:
    void LoadTunnel(const std::function<void(AasBuilder &)> &configure = nullptr) {
        mb = AB_TunnelMap();
        LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n", nullptr, configure);
    }
};

TEST_F(AasSampleTest, PointsAndAreaInfo) {
    LoadTunnel();
    vec3_t room = {-128, 0, 24}, tunnel = {128, 0, 24}, floor = {0, 0, -8}, onSplit = {0, 0, 24};
    EXPECT_EQ(be->AAS_PointAreaNum(room), 1);
    EXPECT_EQ(be->AAS_PointAreaNum(tunnel), 2);
    EXPECT_EQ(be->AAS_PointAreaNum(floor), 0);
    EXPECT_NE(be->AAS_PointAreaNum(onSplit), 0);
    EXPECT_EQ(AAS_PointPresenceType(room), PRESENCE_NORMAL | PRESENCE_CROUCH);
    EXPECT_EQ(AAS_PointPresenceType(tunnel), PRESENCE_CROUCH);
    EXPECT_EQ(AAS_PointPresenceType(floor), PRESENCE_NONE);
    EXPECT_EQ(AAS_AreaPresenceType(2), PRESENCE_CROUCH);

    aasAreaInfo_t info;
    EXPECT_EQ(be->AAS_AreaInfo(2, &info), 52);
    EXPECT_EQ(info.presenceType, PRESENCE_CROUCH);
    EXPECT_EQ(info.flags & AREA_GROUNDED, AREA_GROUNDED);
    EXPECT_EQ(info.mins[0], 0);
    EXPECT_EQ(info.maxs[2], 48);
    EXPECT_EQ(info.center[0], 128);
    for (int area : {0, 3, -1}) {
        std::string said = TH_Printed([&] { EXPECT_EQ(be->AAS_AreaInfo(area, &info), 0); });
        EXPECT_EQ(said, "^1Error: AAS_AreaInfo: areanum " + std::to_string(area) + " out of range\n");
    }
    EXPECT_EQ(be->AAS_AreaInfo(1, nullptr), 0);

    vec3_t mins, maxs;
    be->AAS_PresenceTypeBoundingBox(PRESENCE_NORMAL, mins, maxs);
    EXPECT_EQ(maxs[2], 32);
    std::string said = TH_Printed([&] { be->AAS_PresenceTypeBoundingBox(7, mins, maxs); });
    EXPECT_EQ(said, "^1Fatal: AAS_PresenceTypeBoundingBox: unknown presence type\n");
    EXPECT_EQ(maxs[2], 8);  // the crouch box
}

TEST_F(AasSampleTest, ClientBoxTraces) {
    LoadTunnel();
    vec3_t start = {-128, 0, 24}, end = {128, 0, 24};
    // a standing box stops short of the tunnel, on the plane facing it
    aasTrace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_NORMAL, -1);
    EXPECT_FALSE(trace.startSolid);
    EXPECT_FLOAT_EQ(trace.fraction * 256, 128 - 0.125f);
    EXPECT_FLOAT_EQ(trace.endPos[0], -0.25f);  // and 0.125 back along the way
    EXPECT_EQ(trace.area, 2);
    EXPECT_EQ(trace.lastArea, 1);
    EXPECT_EQ(aasworld.planes[trace.planeNum].normal[0], -1);
    aasFace_t *wall = AAS_TraceEndFace(&trace);  // the room's wall toward the tunnel
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(std::fabs(aasworld.planes[wall->planenum].normal[0]), 1);
    EXPECT_EQ(aasworld.planes[wall->planenum].dist, 0);

    // a crouching one passes
    trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, -1);
    EXPECT_EQ(trace.fraction, 1);
    EXPECT_EQ(trace.lastArea, 2);
    EXPECT_EQ(trace.endPos[0], 128);

    // into the floor: the room's ground face
    vec3_t down = {-128, 0, -8};
    trace = AAS_TraceClientBBox(start, down, PRESENCE_NORMAL, -1);
    EXPECT_EQ(trace.area, 0);
    EXPECT_FLOAT_EQ(trace.endPos[2], 0.25f);
    EXPECT_EQ(aasworld.planes[trace.planeNum].normal[2], 1);

    // a start in solid, and a trace that does not move
    vec3_t solid = {128, 0, 64}, solidEnd = {-128, 0, 64};
    trace = AAS_TraceClientBBox(solid, solidEnd, PRESENCE_CROUCH, -1);
    EXPECT_TRUE(trace.startSolid);
    EXPECT_EQ(trace.fraction, 0);
    EXPECT_EQ(trace.endPos[0], 128);
    trace = AAS_TraceClientBBox(solid, solid, PRESENCE_CROUCH, -1);
    EXPECT_TRUE(trace.startSolid);
    EXPECT_EQ(trace.fraction, 0);
    trace = AAS_TraceClientBBox(start, start, PRESENCE_NORMAL, -1);
    EXPECT_FALSE(trace.startSolid);
    EXPECT_EQ(trace.fraction, 1);
}

TEST_F(AasSampleTest, ClientBoxTracesMeetLinkedEntities) {
    LoadTunnel();
    ASSERT_EQ(be->Export_BotLibStartFrame(1), 0);
    PlaceMover(1);
    vec3_t start = {-200, 0, 24}, end = {-10, 0, 24};
    aasTrace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_NORMAL, 0);
    EXPECT_EQ(trace.entityNum, 1);
    EXPECT_FALSE(trace.startSolid);
    EXPECT_NEAR(trace.endPos[0], -64 - 8 - 15, 0.2);
    EXPECT_NEAR(trace.fraction, (trace.endPos[0] + 200) / 190, 1e-4);
    // pass entity -1 ignores every entity, the entity's own number that one
    for (int pass : {-1, 1}) {
        trace = AAS_TraceClientBBox(start, end, PRESENCE_NORMAL, pass);
        EXPECT_EQ(trace.entityNum, 0) << pass;
        EXPECT_EQ(trace.fraction, 1) << pass;
    }
    // a trace that does not move, outside the entity, is not stopped
    trace = AAS_TraceClientBBox(start, start, PRESENCE_NORMAL, 0);
    EXPECT_EQ(trace.fraction, 1);
}

TEST_F(AasSampleTest, LineAndBoxAreas) {
    LoadTunnel();
    vec3_t start = {-128, 0, 24}, end = {128, 0, 24};
    int areas[4] = {-1, -1, -1, -1};
    vec3_t points[4];
    ASSERT_EQ(be->AAS_TraceAreas(start, end, areas, points, 4), 2);
    EXPECT_EQ(areas[0], 1);
    EXPECT_EQ(areas[1], 2);
    EXPECT_EQ(points[0][0], -128);
    EXPECT_EQ(points[1][0], 0);
    EXPECT_EQ(be->AAS_TraceAreas(start, end, areas, nullptr, 1), 1);
    vec3_t near = {-100, 0, 24};
    ASSERT_EQ(be->AAS_TraceAreas(start, near, areas, points, 4), 1);
    EXPECT_EQ(points[0][0], -128);
    // no room: nothing written
    areas[0] = -1;
    EXPECT_EQ(be->AAS_TraceAreas(start, end, areas, points, 0), 0);
    EXPECT_EQ(areas[0], -1);

    // a box over the room, the tunnel and the block above: two areas, and
    // the heap gets every link back
    vec3_t mins = {-16, -8, 8}, maxs = {16, 8, 100};
    int before = aasworld.numaaslinks;
    EXPECT_EQ(be->AAS_BBoxAreas(mins, maxs, areas, 4), 2);
    EXPECT_EQ(aasworld.numaaslinks, before);
    EXPECT_EQ(be->AAS_BBoxAreas(mins, maxs, areas, 1), 1);
    areas[0] = -1;
    EXPECT_EQ(be->AAS_BBoxAreas(mins, maxs, areas, 0), 0);
    EXPECT_EQ(areas[0], -1);
    EXPECT_EQ(aasworld.numaaslinks, before);
}

TEST_F(AasBspTest, BoxOverThreeAreas) {
    LoadWorld("{\n\"classname\" \"worldspawn\"\n}\n");
    vec3_t mins = {-200, -8, 8}, maxs = {10, 8, 100};
    int areas[8];
    int before = aasworld.numaaslinks;
    ASSERT_EQ(be->AAS_BBoxAreas(mins, maxs, areas, 8), 3);
    std::sort(areas, areas + 3);
    EXPECT_EQ(areas[0], 1);
    EXPECT_EQ(areas[2], 3);
    EXPECT_EQ(aasworld.numaaslinks, before);
    EXPECT_EQ(before, 6144);
}

TEST_F(AasSampleTest, FaceTests) {
    LoadTunnel();
    vec3_t above = {-128, 10, 30}, outside = {10, 0, 30};
    aasFace_t *ground = AAS_AreaGroundFace(1, above);
    ASSERT_NE(ground, nullptr);
    EXPECT_TRUE(ground->faceflags & FACE_GROUND);
    EXPECT_EQ(AAS_AreaGroundFace(1, outside), nullptr);
    int facenum = (int)(ground - aasworld.faces);
    EXPECT_EQ(AAS_PointInsideFace(facenum, above, 0.01f), 1);
    EXPECT_EQ(AAS_PointInsideFace(facenum, outside, 0.01f), 0);
    vec3_t normal;
    float dist;
    AAS_FacePlane(facenum, normal, &dist);
    EXPECT_EQ(normal[2], 1);
    EXPECT_EQ(dist, 0);

    // a trace into the floor ends on the ground face
    vec3_t start = {-128, 0, 24}, end = {-128, 0, -24};
    aasTrace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_NORMAL, -1);
    EXPECT_EQ(AAS_TraceEndFace(&trace), ground);

    aasPlane_t plane = {{0, 0, 1}, 10, 2};
    struct {
        vec3_t mins, maxs;
        int side;
    } boxes[] = {{{0, 0, 20}, {1, 1, 30}, 1}, {{0, 0, -5}, {1, 1, 15}, 3}, {{0, 0, 0}, {1, 1, 9}, 2}, {{0, 0, 10}, {1, 1, 12}, 1}};
    for (auto &b : boxes) EXPECT_EQ(AAS_BoxOnPlaneSide2(b.mins, b.maxs, &plane), b.side) << b.mins[2];
    vec3_t n = {0, 0, 1}, bmins = {-15, -15, -24}, bmaxs = {15, 15, 32};
    EXPECT_EQ(AAS_BoxOriginDistanceFromPlane(n, bmins, bmaxs, 0), 24);
    EXPECT_EQ(AAS_BoxOriginDistanceFromPlane(n, bmins, bmaxs, 1), -32);
}

// A heap of fewer than two links hands out none; everything else still works.
TEST_F(AasSampleTest, TinyLinkHeaps) {
    for (const char *size : {"0", "1", "-3"}) {
        be->Export_BotLibVarSet("max_aaslinks", size);
        LoadTunnel();
        EXPECT_EQ(aasworld.numaaslinks, 0) << size;
        vec3_t mins = {-16, -8, 8}, maxs = {16, 8, 40};
        int areas[4];
        EXPECT_EQ(be->AAS_BBoxAreas(mins, maxs, areas, 4), 0) << size;
        ASSERT_EQ(be->Export_BotLibStartFrame(1), 0);
        PlaceMover(1);
        EXPECT_EQ(aasworld.entities[1].areaLinks, nullptr) << size;
        vec3_t start = {-200, 0, 24}, end = {-10, 0, 24};
        EXPECT_EQ(AAS_TraceClientBBox(start, end, PRESENCE_NORMAL, 0).fraction, 1) << size;
        // the library starts again for the next size
        be->Export_BotLibShutdown();
        CM_ClearMap();
        Setup();
    }
}

// A link heap larger than a level needs is cut before it is made: a count of
// ten million asked the zone for more than it holds, a fatal error that ended
// the server.
TEST_F(AasSampleTest, HugeLinkHeapIsCut) {
    be->Export_BotLibVarSet("max_aaslinks", "10000000");
    thError_t e = TH_Catch([&] { LoadTunnel(); });
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_EQ(aasworld.linkHeapSize, 64 * MAX_GENTITIES);
    vec3_t mins = {-16, -8, 8}, maxs = {16, 8, 40};
    int areas[4];
    EXPECT_GT(be->AAS_BBoxAreas(mins, maxs, areas, 4), 0);
    be->Export_BotLibVarSet("max_aaslinks", "6144");
}

// Queries before any map and after a refused one answer nothing.
TEST_F(AasSampleTest, NothingLoadedAnswersNothing) {
    vec3_t p = {0, 0, 24}, q = {10, 0, 24};
    int areas[2] = {-1, -1};
    std::string said = TH_Printed([&] {
        EXPECT_EQ(be->AAS_PointAreaNum(p), 0);
        EXPECT_EQ(be->AAS_TraceAreas(p, q, areas, nullptr, 2), 0);
        EXPECT_EQ(be->AAS_BBoxAreas(p, q, areas, 2), 0);
    });
    EXPECT_NE(said.find("Error: AAS_PointAreaNum: aas not loaded\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Error: AAS_LinkEntity: aas not loaded\n"), std::string::npos) << said;
    EXPECT_EQ(areas[0], 0);
    aasTrace_t trace = AAS_TraceClientBBox(p, q, PRESENCE_NORMAL, -1);
    EXPECT_EQ(trace.fraction, 0);
    EXPECT_EQ(trace.area + trace.lastArea + trace.startSolid, 0);
    EXPECT_EQ(AAS_PointPresenceType(p), 0);
    EXPECT_EQ(be->AAS_PointReachabilityAreaIndex(p), 0);
    EXPECT_EQ(be->AAS_PointReachabilityAreaIndex(nullptr), 0);
}
