// The world traversal over the two-room render map loaded by the GLSL
// library: the five-slot cluster cache, area-mask changes, the light cap,
// the projected-shadow cap, face-plane culling in normal and shadow views,
// r_nocull with the visibility marks, surfaces listed by two leaves, the
// leaf of a point without a world, R_inPVS over the collision model's
// rows, and the lights on a brush model's surfaces.
#include <cstring>

#include "renderergl2/world_fixture.h"

namespace {

class GL2TraversalTest : public GL2WorldTest {
   protected:
    MapBuilder mb = GW_RenderMap(false);  // the rooms do not see each other
    dlight_t lights[40]{};
    pshadow_t shadows[20]{};
    drawSurf_t *surfs = nullptr;

    void SetUp() override {
        GL2WorldTest::SetUp();
        ASSERT_FALSE(Load(mb.Build()).raised) << printed;
        surfs = backEndData->drawSurfs;
    }
    // A view from a point: a frustum that keeps everything, the world's
    // orientation at the eye.
    void View(float x, float y, float z, int flags = 0) {
        tr.viewCount++;
        tr.viewParms = viewParms_t{};
        tr.viewParms.flags = flags;
        VectorSet(tr.viewParms.pvsOrigin, x, y, z);
        AxisClear(tr.viewParms.orient.axis);
        for (plane_t &p : tr.viewParms.frustum) {
            p = plane_t{};
            p.normal[0] = 1, p.dist = -1e6f, p.type = PLANE_X;
        }
        tr.orient = orientationr_t{};
        AxisClear(tr.orient.axis);
        VectorSet(tr.orient.viewOrigin, x, y, z);
        tr.refdef.drawSurfs = surfs;
        tr.refdef.numDrawSurfs = 0;
        tr.refdef.dlights = lights;
        tr.refdef.pshadows = shadows;
        tr.refdef.rdflags = 0;
        R_AddWorldSurfaces();
    }
    // A projected shadow of a light at a point reaching `radius` around it,
    // culling nothing.
    static pshadow_t Shadow(float x, float y, float z, float radius) {
        pshadow_t ps{};
        VectorSet(ps.lightOrigin, x, y, z);
        VectorCopy(ps.lightOrigin, ps.viewCenter);
        ps.lightRadius = ps.viewRadius = radius;
        ps.cullPlane.normal[0] = 1, ps.cullPlane.dist = -1e6f, ps.cullPlane.type = PLANE_X;
        return ps;
    }
    int Added(int fileSurface) const {
        int n = 0;
        for (int i = 0; i < tr.refdef.numDrawSurfs; i++)
            if (tr.refdef.drawSurfs[i].surface == s_worldData.surfaces[fileSurface].data) n++;
        return n;
    }
};

TEST_F(GL2TraversalTest, ClusterCacheAndAreaMasks) {
    View(-128, -64, 0);  // room 0, cluster 0
    const int slot0 = tr.pvsSlot, mark0 = tr.pvsMarks[slot0];
    EXPECT_EQ(tr.pvsClusters[slot0], 0);
    EXPECT_EQ(Added(mb.RenderSurfaceNum(0)), 1);  // a wall of room 0
    EXPECT_EQ(Added(mb.SurfaceNum(0)), 0);        // room 1's patch is not seen

    View(128, -64, 0);  // room 1 takes the next slot
    const int slot1 = tr.pvsSlot;
    EXPECT_EQ(slot1, (slot0 + 1) % 5);
    EXPECT_EQ(Added(mb.SurfaceNum(0)), 1);
    EXPECT_EQ(Added(mb.RenderSurfaceNum(0)), 0);

    View(-128, 64, 0);  // cluster 0 again: its slot, no re-marking
    EXPECT_EQ(tr.pvsSlot, slot0);
    EXPECT_EQ(tr.pvsMarks[slot0], mark0);
    EXPECT_EQ(Added(mb.RenderSurfaceNum(0)), 1);

    // a sixth distinct cluster cycles to the slot after the current one
    for (int i = 0; i < 5; i++)
        if (i != slot0) tr.pvsClusters[i] = 10 + i;
    View(128, 64, 0);
    EXPECT_EQ(tr.pvsSlot, (slot0 + 1) % 5);
    EXPECT_EQ(tr.pvsClusters[tr.pvsSlot], 1);

    // an area-mask change re-marks a cached cluster; a closed area is hidden
    tr.refdef.areamaskModified = qtrue;
    tr.refdef.areamask[0] = 1 << 1;
    const int marks = tr.pvsMarks[(tr.pvsSlot + 1) % 5];
    View(128, 64, 0);
    EXPECT_EQ(tr.pvsMarks[tr.pvsSlot], marks + 1);
    EXPECT_EQ(Added(mb.SurfaceNum(0)), 0);
    tr.refdef.areamaskModified = qfalse;
    tr.refdef.areamask[0] = 0;

    // r_lockpvs keeps the last marks wherever the view goes
    View(-128, -64, 0);
    Set("r_lockpvs", "1");
    View(128, -64, 0);
    EXPECT_EQ(Added(mb.RenderSurfaceNum(0)), 1);
    EXPECT_EQ(Added(mb.SurfaceNum(0)), 0);
    Set("r_lockpvs", "0");

    // r_nocull culls nothing but the marks still hold
    Set("r_nocull", "1");
    View(-128, -64, 0);
    EXPECT_EQ(Added(mb.SurfaceNum(0)), 0);
    for (int s = 0; s < 6; s++) EXPECT_EQ(Added(mb.RenderSurfaceNum(s)), 1) << s;
    Set("r_nocull", "0");

    // without the world the leaf of a point is a drop error
    worldData_t *world = tr.world;
    tr.world = nullptr;
    vec3_t p = {0, 0, 0};
    thError_t e = TH_Catch([&] { R_PointInLeaf(p); });
    EXPECT_STREQ(e.text, "R_PointInLeaf: bad model");
    tr.world = world;
}

TEST_F(GL2TraversalTest, FacePlanesLightsAndShadowViews) {
    const int wall = mb.RenderSurfaceNum(0);  // x = -256, facing +x
    ASSERT_EQ(Surface(wall).cullinfo.type & CULL_PLANE, CULL_PLANE);
    // the eye is moved behind the wall; the cluster stays room 0's
    const auto from = [&](float x, int flags) {
        tr.viewCount++;
        View(-128, -64, 0, flags);
        tr.refdef.numDrawSurfs = 0;
        tr.viewCount++;
        VectorSet(tr.orient.viewOrigin, x, -64, 0);
        R_AddWorldSurfaces();
        return Added(wall);
    };
    EXPECT_EQ(from(-200, 0), 1);
    EXPECT_EQ(from(-263, 0), 1);  // edge-on within 8 units behind
    EXPECT_EQ(from(-265, 0), 0);
    EXPECT_EQ(from(-300, VIEWFL_DEPTH_ONLY), 1);  // a shadow view draws it from behind
    EXPECT_EQ(from(-200, VIEWFL_DEPTH_ONLY), 0);

    // 33 lights: the first 32 take part; a light near the wall reaches it
    // alone among the room's faces
    for (int i = 0; i < 33; i++) {
        VectorSet(lights[i].origin, 10000, 0, 0);
        lights[i].radius = 1;
    }
    VectorSet(lights[2].origin, -250, -64, 0);
    lights[2].radius = 20;
    tr.refdef.num_dlights = 33;
    View(-128, -64, 0);
    EXPECT_EQ(tr.refdef.num_dlights, 32);
    EXPECT_EQ(s_worldData.surfacesDlightBits[wall] & (1 << 2), 1 << 2);
    EXPECT_EQ(Geometry(wall)->dlightBits, 1 << 2);
    EXPECT_EQ(Geometry(mb.RenderSurfaceNum(1))->dlightBits, 0);  // the +x wall, 236 units off
    EXPECT_EQ(tr.refdef.dlightMask & (1u << 2), 0u);

    // the wall lies in both of room 0's leaves (split at y = 0): a light in
    // each leaf, out of the other's reach, and the wall is added once with
    // both
    VectorSet(lights[5].origin, -250, 64, 0);
    lights[5].radius = 20;
    View(-128, -64, 0);
    EXPECT_EQ(Added(wall), 1);
    EXPECT_EQ(Geometry(wall)->dlightBits, (1 << 2) | (1 << 5));
    tr.refdef.num_dlights = 0;

    // 17 projected shadows: the first 16 take part; the 16th and the 17th
    // both reach the wall, only the 16th marks it
    for (int i = 0; i < 17; i++) shadows[i] = Shadow(10000, 0, 0, 1);
    shadows[15] = shadows[16] = Shadow(-250, -64, 0, 20);
    tr.refdef.num_pshadows = 17;
    View(-128, -64, 0);
    EXPECT_EQ(tr.refdef.num_pshadows, 16);
    EXPECT_EQ(s_worldData.surfacesPshadowBits[wall], 1 << 15);
    EXPECT_EQ(Geometry(wall)->pshadowBits, 1 << 15);
    EXPECT_EQ(Geometry(mb.RenderSurfaceNum(1))->pshadowBits, 0);
    tr.refdef.num_pshadows = 0;
}

// Only the engine's collision model knows which clusters see which: rooms
// apart do not see each other across the wall, rooms that see each other
// do, a point outside the map sees nothing.
TEST_F(GL2TraversalTest, InPVSAcrossTheWall) {
    ASSERT_FALSE(LoadCollision().raised);
    const vec3_t room0 = {-128, 0, 0}, room0b = {-100, 50, 0}, room1 = {128, 0, 0};
    EXPECT_TRUE(rx->inPVS(room0, room0b));
    EXPECT_FALSE(rx->inPVS(room0, room1));
    EXPECT_FALSE(rx->inPVS(room1, room0));

    Start();
    ASSERT_FALSE(Load(GW_RenderMap(true, true).Build()).raised) << printed;
    ASSERT_FALSE(LoadCollision().raised);
    const vec3_t outside = {384, 0, 0};
    EXPECT_TRUE(rx->inPVS(room0, room1));
    EXPECT_FALSE(rx->inPVS(room0, outside));
}

// A door (a brush model in room 0) that only the third of three lights
// reaches, and that light only near the door's +x face: of the two faces
// the view sees, the +x one gets the light's bit and is added lit, the -y
// one (inside the door's reach, beyond the light's from its plane) none.
TEST_F(GL2TraversalTest, BrushModelSurfacesTakeTheLightsThatReachThem) {
    MapBuilder door = GW_RenderMap(false);
    const int model = door.AddModel();
    door.AddBoxFaces(door.AddBox({-200, -16, -16}, {-168, 16, 16}, GW_SHADER_WALL, model), GW_SHADER_WALL, -1);
    Start();
    ASSERT_FALSE(Load(door.Build()).raised) << printed;
    const renderModel_t *mod = R_GetModelByHandle(2);
    ASSERT_EQ(mod->type, MODTYPE_BRUSH);
    brushModel_t *bmodel = mod->bmodel;
    ASSERT_EQ(bmodel->numSurfaces, 6);

    VectorSet(lights[0].origin, 10000, 0, 0);
    VectorSet(lights[1].origin, -10000, 0, 0);
    VectorSet(lights[2].origin, -160, 8, 0);  // 8 units off the +x face, 24 off the -y face's plane
    for (int i = 0; i < 3; i++) lights[i].radius = 16;
    tr.refdef.num_dlights = 3;
    View(-128, -100, 0);
    tr.refdef.numDrawSurfs = 0;

    trRefEntity_t ent{};
    ent.e.reType = RT_MODEL;
    ent.e.hModel = 2;
    AxisClear(ent.e.axis);
    tr.currentEntity = &ent;
    tr.currentEntityNumber = 0;
    tr.shiftedEntityNum = 0;
    VectorSet(tr.viewParms.orient.origin, -128, -100, 0);  // the eye the door's faces are culled from
    R_RotateForEntity(&ent, &tr.viewParms, &tr.orient);
    thError_t e = TH_Catch([&] { R_AddBrushModelSurfaces(&ent); });
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_TRUE(ent.touchesDlight);

    std::vector<std::string> added;
    for (int i = 0; i < 6; i++) {
        const surfaceGeometry_t *face = (const surfaceGeometry_t *)bmodel->firstSurface[i].data;
        const bool plusX = face->cullPlane.normal[0] > 0.5f, minusY = face->cullPlane.normal[1] < -0.5f;
        for (int d = 0; d < tr.refdef.numDrawSurfs; d++) {
            if (tr.refdef.drawSurfs[d].surface != bmodel->firstSurface[i].data) continue;
            added.push_back(plusX ? "+x" : minusY ? "-y" : "other");
            EXPECT_EQ(face->dlightBits, plusX ? 1 << 2 : 0) << added.back();
            EXPECT_EQ(tr.refdef.drawSurfs[d].sort & 1, plusX ? 1u : 0u) << added.back();
        }
    }
    EXPECT_EQ(added, (std::vector<std::string>{"+x", "-y"}));
    tr.refdef.num_dlights = 0;
}

}  // namespace
