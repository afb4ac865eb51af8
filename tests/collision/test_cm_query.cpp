// test_cm_query.cpp -- point, box, visibility and area queries on builder
// maps, and their answers without a map.
#include "cm_fixture.h"

TEST_F(CollisionTest, QueriesWithoutAMap) {
    vec3_t p = {1, 2, 3};
    int before = c_pointcontents;
    EXPECT_EQ(CM_PointLeafnum(p), 0);
    EXPECT_EQ(c_pointcontents, before);  // the tree is not touched
    EXPECT_EQ(CM_PointContents(p, 0), 0);

    int list[4] = {7, 7, 7, 7}, last = 9;
    EXPECT_EQ(CM_BoxLeafnums(p, p, list, 4, &last), 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(list[0], 7);

    byte bits[MAX_MAP_AREA_BYTES] = {};
    EXPECT_EQ(CM_WriteAreaBits(bits, 0), 0);
    EXPECT_EQ(CM_WriteAreaBits(bits, -1), 0);
    for (byte b : bits) EXPECT_EQ(b, 0);
}

TEST_F(CollisionTest, PointLeafnumGoesToTheFrontOnAPlane) {
    MapBuilder mb = CM_ThreeRooms();
    ASSERT_FALSE(Load(mb.Build()).raised);
    struct Case {
        float x;
        int region;
    } cases[] = {{-200, 0}, {-128.01f, 0}, {-128, 1}, {0, 1}, {128, 2}, {127.99f, 1}, {1000, 2}, {-1000, 0}};
    for (const Case &c : cases) {
        vec3_t p = {c.x, 5, 5};
        int before = c_pointcontents;
        EXPECT_EQ(CM_PointLeafnum(p), mb.RegionLeaf(c.region)) << c.x;
        EXPECT_EQ(c_pointcontents, before + 1);
    }
}

TEST_F(CollisionTest, PointContentsOnAndOffFaces) {
    MapBuilder mb = CM_ThreeRooms();
    int water = mb.AddShader("textures/liquids/water", 0, 32);
    mb.AddBox({-64, -64, -112}, {0, 0, -80}, water);  // overlaps the box's corner
    ASSERT_FALSE(Load(mb.Build()).raised);

    struct Case {
        vec3_t p;
        int contents;
    } cases[] = {
        {{0, 0, -80}, 1 | 32},                         // inside the box and the water
        {{10, 10, -60}, 1},                            // inside the box only
        {{32, 0, -80}, 1},                             // on the box's +x face
        {{32.2f, 0, -80}, 0},                          // 0.2 outside it
        {{32.1f, 0, -80}, 0},                          // within the bounds tolerance, still outside
        {{0, 0, -48}, 1},                              // on the top face
        {{0, 0, -47.8f}, 0},    {{-32, -32, -48}, 1},  // a corner
        {{-50, -50, -100}, 32},                        // water only
        {{200, 0, -120}, 1},                           // the floor in room 2
        {{200, 0, -111.8f}, 0}, {{0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CM_PointContents(c.p, 0), c.contents) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
}

TEST_F(CollisionTest, TransformedPointContents) {
    MapBuilder mb = CM_ThreeRooms();
    int door = mb.AddModel();
    mb.AddBox({0, -8, 0}, {64, 8, 8}, 0, door);  // long in x
    ASSERT_FALSE(Load(mb.Build()).raised);

    vec3_t origin = {100, 0, 0}, yaw90 = {0, 90, 0}, none = {0, 0, 0};
    vec3_t alongY = {100, 32, 4}, alongX = {132, 0, 4};
    // turned by 90 degrees the model lies along y
    EXPECT_EQ(CM_TransformedPointContents(alongY, door, origin, yaw90), 1);
    EXPECT_EQ(CM_TransformedPointContents(alongX, door, origin, yaw90), 0);
    EXPECT_EQ(CM_TransformedPointContents(alongY, door, origin, none), 0);
    EXPECT_EQ(CM_TransformedPointContents(alongX, door, origin, none), 1);

    // the temporary box ignores the angles
    vec3_t mins = {0, -8, 0}, maxs = {64, 8, 8};
    CM_TempBoxModel(mins, maxs, 0);
    EXPECT_EQ(CM_TransformedPointContents(alongY, TEMP_BOX_HANDLE, origin, yaw90), 0);
    EXPECT_EQ(CM_TransformedPointContents(alongX, TEMP_BOX_HANDLE, origin, yaw90), CONTENTS_BODY);
}

TEST_F(CollisionTest, BoxLeafnumsListsInWalkOrderAndKeepsTheLastCluster) {
    // five rooms along x; the lowest has no cluster
    MapBuilder mb;
    for (int i = 0; i < 5; i++) mb.AddRegion({(float)i * 100, 0, 0}, {(float)i * 100 + 100, 100, 100}, i == 0 ? -1 : i, 0);
    ASSERT_FALSE(Load(mb.Build()).raised);

    vec3_t mins = {10, 10, 10}, maxs = {490, 90, 90};
    int list[8], last = -5;
    ASSERT_EQ(CM_BoxLeafnums(mins, maxs, list, 8, &last), 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(list[i], mb.RegionLeaf(4 - i));  // front (higher x) first
    EXPECT_EQ(last, mb.RegionLeaf(1));

    // a short list keeps the first leaves and still reports the last cluster
    int checks = cm.checkcount;
    EXPECT_EQ(CM_BoxLeafnums(mins, maxs, list, 2, &last), 2);
    EXPECT_EQ(list[0], mb.RegionLeaf(4));
    EXPECT_EQ(list[1], mb.RegionLeaf(3));
    EXPECT_EQ(last, mb.RegionLeaf(1));
    EXPECT_EQ(cm.checkcount, checks + 1);

    // a box inside one room, and one touching a boundary from the front
    vec3_t m2 = {210, 10, 10}, x2 = {290, 20, 20};
    EXPECT_EQ(CM_BoxLeafnums(m2, x2, list, 8, &last), 1);
    EXPECT_EQ(list[0], mb.RegionLeaf(2));
    vec3_t m3 = {300, 10, 10}, x3 = {350, 20, 20};
    EXPECT_EQ(CM_BoxLeafnums(m3, x3, list, 8, &last), 1);
    EXPECT_EQ(list[0], mb.RegionLeaf(3));
}

TEST_F(CollisionTest, ClusterVisibilityRows) {
    ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);
    ASSERT_EQ(cm.clusterBytes, 1);
    EXPECT_EQ(CM_ClusterPVS(0)[0], 0x3);
    EXPECT_EQ(CM_ClusterPVS(1)[0], 0x7);
    EXPECT_EQ(CM_ClusterPVS(2)[0], 0x6);
    // out of range, -1 included: the first row
    EXPECT_EQ(CM_ClusterPVS(-1), CM_ClusterPVS(0));
    EXPECT_EQ(CM_ClusterPVS(3), CM_ClusterPVS(0));

    // without visibility data every cluster sees every other
    MapBuilder mb;
    for (int i = 0; i < 40; i++) mb.AddRegion({(float)i * 10, 0, 0}, {(float)i * 10 + 10, 10, 10}, i, 0);
    ASSERT_FALSE(Load(mb.Build()).raised);
    EXPECT_FALSE(cm.vised);
    EXPECT_EQ(cm.numClusters, 40);
    EXPECT_EQ(cm.clusterBytes, 64);  // the count rounded up to 32, in bytes
    for (int c : {-1, 0, 39, 100}) {
        const byte *row = CM_ClusterPVS(c);
        for (int i = 0; i < cm.clusterBytes; i++) EXPECT_EQ(row[i], 0xFF);
    }
}

TEST_F(CollisionTest, AreasConnectThroughOpenPortals) {
    ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);
    // after the load each area is its own group
    EXPECT_FALSE(CM_AreasConnected(0, 1));
    EXPECT_TRUE(CM_AreasConnected(1, 1));
    EXPECT_FALSE(CM_AreasConnected(-1, 1));
    EXPECT_EQ(cm.areas[0].floodnum, 1);
    EXPECT_EQ(cm.areas[2].floodnum, 3);

    CM_AdjustAreaPortalState(0, 1, qtrue);
    CM_AdjustAreaPortalState(0, 1, qtrue);
    CM_AdjustAreaPortalState(0, 1, qfalse);
    EXPECT_TRUE(CM_AreasConnected(0, 1));
    EXPECT_FALSE(CM_AreasConnected(0, 2));
    byte bits[MAX_MAP_AREA_BYTES] = {};
    EXPECT_EQ(CM_WriteAreaBits(bits, 1), 1);
    EXPECT_EQ(bits[0], 0x3);

    // through a chain
    CM_AdjustAreaPortalState(2, 1, qtrue);
    EXPECT_TRUE(CM_AreasConnected(0, 2));
    CM_AdjustAreaPortalState(1, 2, qfalse);
    EXPECT_FALSE(CM_AreasConnected(0, 2));

    CM_AdjustAreaPortalState(0, 1, qfalse);
    EXPECT_FALSE(CM_AreasConnected(0, 1));
    thError_t e = TH_Catch([] { CM_AdjustAreaPortalState(0, 1, qfalse); });
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "CM_AdjustAreaPortalState: negative reference count");
    Com_ClearErrorState();

    // negative areas are ignored; areas past the map are errors
    CM_AdjustAreaPortalState(-1, 1, qtrue);
    EXPECT_STREQ(TH_Catch([] { CM_AdjustAreaPortalState(0, 3, qtrue); }).text, "CM_ChangeAreaPortalState: bad area number");
    EXPECT_STREQ(TH_Catch([] { CM_AreasConnected(3, 0); }).text, "area >= cm.numAreas");
    Com_ClearErrorState();
}

TEST_F(CollisionTest, AreaBitsForNoneBadAreasAndNoAreas) {
    ASSERT_FALSE(Load(CM_ThreeRooms().Build()).raised);
    // area -1 and areas outside the map: every bit
    for (int area : {-1, -7, 3, 1000}) {
        byte bits[MAX_MAP_AREA_BYTES] = {};
        EXPECT_EQ(CM_WriteAreaBits(bits, area), 1);
        EXPECT_EQ(bits[0], 0xFF) << area;
        EXPECT_EQ(bits[1], 0) << area;
    }
    byte bits[MAX_MAP_AREA_BYTES] = {};
    EXPECT_EQ(CM_WriteAreaBits(bits, 2), 1);
    EXPECT_EQ(bits[0], 0x4);

    Cvar_Set2("cm_noAreas", "1", qtrue);
    EXPECT_TRUE(CM_AreasConnected(-1, 3));
    EXPECT_TRUE(CM_AreasConnected(0, 2));
    byte all[MAX_MAP_AREA_BYTES] = {};
    EXPECT_EQ(CM_WriteAreaBits(all, 2), 1);
    EXPECT_EQ(all[0], 0xFF);
}

TEST_F(CollisionTest, BoundsTestsHaveAnEighthOfAUnitTolerance) {
    vec3_t mins = {0, 0, 0}, maxs = {10, 10, 10};
    vec3_t near = {10.125f, 5, 5}, far = {10.2f, 5, 5};
    EXPECT_TRUE(CM_BoundsIntersectPoint(mins, maxs, near));
    EXPECT_FALSE(CM_BoundsIntersectPoint(mins, maxs, far));
    vec3_t m2 = {-5.1f, 0, 0}, x2 = {-0.125f, 1, 1}, x3 = {-0.2f, 1, 1};
    EXPECT_TRUE(CM_BoundsIntersect(mins, maxs, m2, x2));
    EXPECT_FALSE(CM_BoundsIntersect(mins, maxs, m2, x3));
}
