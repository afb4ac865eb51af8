// The world traversal: views of the render map rendered through the export
// table of the library in process, the surfaces they added read from the
// frame's draw-surface list and the marks from the loaded tree; the
// collision model holds the same map for R_inPVS.
#include <cmath>
#include <map>
#include <set>

#include "renderergl1/world_fixture.h"

class GL1WorldVisTest : public GL1WorldTest {
   protected:
    MapBuilder mb;
    std::vector<drawSurf_t> added;  // by the last Render

    void LoadMap(bool seeing, bool outside = false) {
        mb = GW_RenderMap(seeing, outside);
        const std::vector<uint8_t> map = mb.Build();
        thError_t e = Load(map);
        ASSERT_FALSE(e.raised) << e.text;
        int checksum;
        CM_ClearMap();
        e = TH_Catch([&] { CM_LoadMap("maps/w.bsp", qtrue, &checksum); });
        ASSERT_FALSE(e.raised) << e.text;
    }
    static renderView_t View(float x, float y, float z, float yaw = 0) {
        renderView_t view{};
        view.width = 640, view.height = 480;
        view.fov_x = 90, view.fov_y = 73.74f;
        VectorSet(view.vieworg, x, y, z);
        const float a = DEG2RAD(yaw);
        VectorSet(view.viewaxis[0], std::cos(a), std::sin(a), 0);
        VectorSet(view.viewaxis[1], -std::sin(a), std::cos(a), 0);
        VectorSet(view.viewaxis[2], 0, 0, 1);
        return view;
    }
    // The view as a frame's only scene (its queue then dropped); what it printed.
    std::string Render(const renderView_t &view, const std::function<void()> &scene = nullptr) {
        std::string out;
        thError_t e = TH_Catch([&] {
            out = TH_Printed([&] {
                R_InitNextFrame();
                if (scene) scene();
                rx->RenderScene(&view);
                added.assign(backEndData->drawSurfs, backEndData->drawSurfs + tr.refdef.numDrawSurfs);
            });
        });
        EXPECT_FALSE(e.raised) << e.text << out;
        return out;
    }
    bool Added(const int *data) const {
        for (const drawSurf_t &d : added)
            if (d.surface == data) return true;
        return false;
    }
    const int *Face(int side) const { return Surface(mb.RenderSurfaceNum(side)).data; }  // room 0's sides
    const int *Patch(void) const { return Surface(mb.SurfaceNum(0)).data; }              // in room 1
    const int *Soup(void) const { return Surface(mb.RenderSurfaceNum(6)).data; }         // in room 1
    // The records of the tree marked by the latest marking.
    static std::set<int> Marked(void) {
        std::set<int> marked;
        for (int i = 0; i < s_worldData.numnodes; i++)
            if (s_worldData.nodes[i].visStamp == tr.visCount) marked.insert(i);
        return marked;
    }
    static void Set(const char *name, const char *value) { Cvar_Set(name, value); }
};

// Rooms that do not see each other: a view in room 0 marks its leaves and
// their parents; r_novis and a view outside the map mark every record.
TEST_F(GL1WorldVisTest, VisibilityMarksAndNovis) {
    LoadMap(false, true);
    const int leaves = s_worldData.numDecisionNodes;
    Render(View(-128, 0, 0));
    std::set<int> marked = Marked();
    for (int i = leaves; i < s_worldData.numnodes; i++) {
        const worldNode_t &leaf = s_worldData.nodes[i];
        EXPECT_EQ(marked.count(i), leaf.cluster == 0 ? 1u : 0u) << i;
        if (leaf.cluster == 0) {
            EXPECT_TRUE(marked.count((int)(leaf.parent - s_worldData.nodes)));
        }
    }
    EXPECT_TRUE(Added(Face(1)));
    EXPECT_FALSE(Added(Patch()));

    // a view outside the map (cluster -1) marks every record
    Render(View(384, 0, 0, 180));
    EXPECT_EQ(Marked().size(), (size_t)s_worldData.numnodes);
    EXPECT_TRUE(Added(Patch()));
    EXPECT_TRUE(Added(Face(0)));
}

TEST_F(GL1WorldVisTest, NovisMarksEveryRecord) {
    LoadMap(false);
    Set("r_novis", "1");
    Render(View(-128, 0, 0));
    Set("r_novis", "0");
    EXPECT_EQ(Marked().size(), (size_t)s_worldData.numnodes);
}

// r_nocull: no frustum, sphere, box or face-plane test; the marks still hold.
TEST_F(GL1WorldVisTest, NocullSkipsEveryTestButTheMarks) {
    LoadMap(true);
    // looking at room 0's -x wall: room 1 lies behind the view
    Render(View(-128, 0, 0, 180));
    EXPECT_FALSE(Added(Patch()));
    EXPECT_FALSE(Added(Soup()));
    Set("r_nocull", "1");
    memset(&tr.pc, 0, sizeof(tr.pc));
    Render(View(-128, 0, 0, 180));
    EXPECT_TRUE(Added(Patch()));
    EXPECT_TRUE(Added(Soup()));
    EXPECT_EQ(tr.pc.c_sphere_cull_patch_in + tr.pc.c_sphere_cull_patch_clip + tr.pc.c_sphere_cull_patch_out, 0);
    Set("r_nocull", "0");

    Start();
    LoadMap(false);
    Set("r_nocull", "1");
    Render(View(-128, 0, 0));
    Set("r_nocull", "0");
    EXPECT_TRUE(Added(Face(0)));
    EXPECT_FALSE(Added(Patch()));  // room 1 is not in room 0's set
}

TEST_F(GL1WorldVisTest, MarksAreReusedUntilTheClusterMaskOrShowclusterChange) {
    LoadMap(true);
    Render(View(-128, 0, 0));
    const int stamp = tr.visCount;
    Render(View(-100, 10, 0, 90));  // the same cluster and area mask
    EXPECT_EQ(tr.visCount, stamp);

    Set("r_showcluster", "1");
    std::string out = Render(View(-100, 10, 0, 90));
    EXPECT_EQ(tr.visCount, stamp + 1);
    EXPECT_NE(out.find("cluster:0  area:0\n"), std::string::npos) << out;
    Set("r_showcluster", "0");
    Render(View(-100, 10, 0, 90));
    EXPECT_EQ(tr.visCount, stamp + 2);
    Render(View(-100, 10, 0, 90));
    EXPECT_EQ(tr.visCount, stamp + 2);

    renderView_t masked = View(-100, 10, 0, 90);
    masked.areamask[0] = 0x2;
    Render(masked);
    EXPECT_EQ(tr.visCount, stamp + 3);
    Render(View(128, 0, 0));  // another cluster
    EXPECT_EQ(tr.visCount, stamp + 4);
}

// Room 0's -x wall (plane x = -256 facing +x, culled on its back) seen from
// behind it: 5 units is within the slack, 9 is not.
TEST_F(GL1WorldVisTest, FacePlaneCullingHasEightUnitsOfSlack) {
    LoadMap(true);
    ASSERT_EQ(Surface(mb.RenderSurfaceNum(0)).shader->cullType, FACECULL_FRONT);
    Render(View(-261, 0, 0));
    EXPECT_TRUE(Added(Face(0)));
    Render(View(-265, 0, 0));
    EXPECT_FALSE(Added(Face(0)));
    EXPECT_TRUE(Added(Face(1)));
}

TEST_F(GL1WorldVisTest, NocurvesDropsPatchesUnlessNocull) {
    LoadMap(true);
    Set("r_nocurves", "1");
    Render(View(-128, 0, 0));
    EXPECT_FALSE(Added(Patch()));
    EXPECT_TRUE(Added(Soup()));
    Set("r_nocull", "1");
    Render(View(-128, 0, 0));
    EXPECT_TRUE(Added(Patch()));
    Set("r_nocull", "0");
    Set("r_nocurves", "0");
    Render(View(-128, 0, 0));
    EXPECT_TRUE(Added(Patch()));
}

// 40 scene lights (a test array): only the first 32 light the world, and
// the scene keeps 32.
TEST_F(GL1WorldVisTest, FortyLightsLightWithTheFirstThirtyTwo) {
    LoadMap(true);
    Render(View(-128, 0, 0));  // the view's state for the walk below
    dlight_t lights[40]{};
    for (int i = 0; i < 40; i++) {
        // lights 32 and on touch room 0's ceiling (near x = 0: the leaves of
        // both rooms hold it); the others none
        VectorSet(lights[i].origin, -8, 0, i >= 32 ? 120.0f : -10000.0f);
        lights[i].radius = 16;
    }
    for (bool lit : {false, true}) {
        if (lit) lights[3].origin[2] = 120;
        tr.refdef.dlights = lights;
        tr.refdef.num_dlights = 40;
        tr.refdef.numDrawSurfs = 0;
        tr.viewCount += 2;
        R_AddWorldSurfaces();
        EXPECT_EQ(tr.refdef.num_dlights, 32);
        const faceSurface_t *ceiling = (const faceSurface_t *)Face(5);
        EXPECT_EQ(ceiling->dlightBits, lit ? 1 << 3 : 0);
        bool found = false;
        for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
            if (tr.refdef.drawSurfs[i].surface != (const int *)ceiling) continue;
            found = true;
            EXPECT_EQ(tr.refdef.drawSurfs[i].sort & 3, lit ? 1u : 0u);
        }
        EXPECT_TRUE(found);
    }
    tr.refdef.num_dlights = 0;
}

TEST_F(GL1WorldVisTest, InPVSAsksTheCollisionModel) {
    LoadMap(false, true);
    const vec3_t room0 = {-128, 0, 0}, room0b = {-100, 50, 0}, room1 = {128, 0, 0}, outside = {384, 0, 0};
    EXPECT_TRUE(rx->inPVS(room0, room0b));
    EXPECT_FALSE(rx->inPVS(room0, room1));
    EXPECT_FALSE(rx->inPVS(room0, outside));
    Start();
    LoadMap(true, true);
    EXPECT_TRUE(rx->inPVS(room0, room1));
    EXPECT_FALSE(rx->inPVS(room0, outside));

    Start();  // no world
    thError_t e = TH_Catch([&] { rx->inPVS(room0, room1); });
    EXPECT_STREQ(e.text, "R_PointInLeaf: bad model");
}

// A brush-model entity exactly a light's radius away on one axis gets the
// light's bit; one unit farther it does not.
TEST_F(GL1WorldVisTest, BrushModelEntitiesTakeTheLightsThatReachThem) {
    MapBuilder door = GW_RenderMap();
    const int model = door.AddModel();
    const int brush = door.AddBox({-200, -16, -16}, {-168, 16, 16}, GW_SHADER_WALL, model);
    door.AddBoxFaces(brush, GW_SHADER_WALL, -1);
    thError_t e = Load(door.Build());
    ASSERT_FALSE(e.raised) << e.text;
    ASSERT_EQ(tr.models[2]->type, MODTYPE_BRUSH);
    const brushModel_t *bmodel = tr.models[2]->bmodel;
    ASSERT_EQ(bmodel->numSurfaces, 6);
    const faceSurface_t *side = (const faceSurface_t *)bmodel->firstSurface[1].data;  // +x, facing the light

    for (float beyond : {0.0f, 1.0f}) {
        SCOPED_TRACE(beyond);
        Render(View(-128, 0, 0, 180), [&] {
            refEntity_t ent{};
            ent.reType = RT_MODEL;
            ent.hModel = 2;
            ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
            rx->AddRefEntityToScene(&ent);
            const vec3_t origin = {-168 + 50 + beyond, 0, 0};  // 50 past the maxs on x
            rx->AddLightToScene(origin, 50, 1, 1, 1);
        });
        EXPECT_EQ(side->dlightBits, beyond == 0 ? 1 : 0);
        EXPECT_EQ(backEndData->entities[0].needDlights, beyond == 0 ? qtrue : qfalse);
        EXPECT_TRUE(Added((const int *)side));
    }
}

// Scene polygons take the fog volume they touch; the far clip reaches the
// farthest corner of the visible leaves.
TEST_F(GL1WorldVisTest, PolygonFogAndFarClipFromTheVisibleLeaves) {
    MapBuilder mb2;
    mb2.AddRegion({-100, -100, -100}, {100, 100, 100}, 0, 0);
    mb2.AddBox({-100, -100, -100}, {100, 100, -90});
    const int fogA = mb2.AddBox({-100, -100, -90}, {-50, 100, 100});
    const int fogB = mb2.AddBox({50, -100, -90}, {100, 100, 100});
    mb2.AddFog(fogA, "textures/w/fog");
    mb2.AddFog(fogB, "textures/w/fog");
    thError_t e = Load(mb2.Build());
    ASSERT_FALSE(e.raised) << e.text;
    const qhandle_t shader = rx->RegisterShader("textures/w/wall");
    const byte white[4] = {255, 255, 255, 255};
    auto square = [&](float x) {
        std::vector<polyVert_t> v(4);
        const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 4; i++) {
            VectorSet(v[i].xyz, x, c[i][0] * 4, c[i][1] * 4);
            memcpy(v[i].modulate, white, 4);
        }
        return v;
    };
    Render(View(0, 0, 0), [&] {
        const std::vector<polyVert_t> inB = square(75), none = square(0);
        rx->AddPolyToScene(shader, 4, inB.data(), 1);
        rx->AddPolyToScene(shader, 4, none.data(), 1);
    });
    std::map<float, int> fogs;  // by the polygon's x
    for (const drawSurf_t &d : added) {
        if (*d.surface != SURFTYPE_POLYCHAIN) continue;
        const srfPoly_t *poly = (const srfPoly_t *)d.surface;
        fogs[poly->verts[0].xyz[0]] = poly->fogIndex;
    }
    ASSERT_EQ(fogs.size(), 2u);
    EXPECT_EQ(fogs[75], 2);
    EXPECT_EQ(fogs[0], 0);
    EXPECT_NEAR(tr.viewParms.zFar, std::sqrt(30000.0f), 0.01f);
}

// A lightmapped wall on a real offscreen context (the recording GL passing
// every call on): its colour at the screen centre is the texture times the
// colour-shifted lightmap, and its area's bit in the mask hides it.
class GL1WorldPixelTest : public GL1OffscreenWorldTest {
   protected:
    void Prepare(void) override {
        iwImage_t texture = IW_Pattern(4, 4, 1);
        for (size_t i = 0; i < texture.rgba.size(); i += 4)
            texture.rgba[i] = 255, texture.rgba[i + 1] = 128, texture.rgba[i + 2] = 64, texture.rgba[i + 3] = 255;
        const std::string tga = IW_Tga(texture, 2, 32);
        TH_WriteFile(home.path, BASEGAME "/textures/w/wall.tga", tga.data(), tga.size());
    }
};

TEST_F(GL1WorldPixelTest, LightmappedWallAndItsAreaHidden) {
    MapBuilder mb;
    const int wall = mb.AddShader("textures/w/wall", 0, 1);
    mb.AddRegion({-256, -128, -128}, {0, 128, 128}, 0, 0);
    mb.AddRegion({0, -128, -128}, {256, 128, 128}, 1, 1);
    mb.EnableVisibility();
    const int room = mb.AddBox({-256, -128, -128}, {0, 128, 128}, wall);
    mb.AddBoxFaces(room, wall, 0, true);
    mb.AddLightmap(GW_Lightmap(64, 32, 16));
    MB_WriteToGame(home.path, "w", mb.Build());
    thError_t e = TH_Catch([&] { rx->LoadWorld("maps/w.bsp"); });
    ASSERT_FALSE(e.raised) << e.text;

    byte lm[4] = {64, 32, 16, 255}, shifted[4];
    R_ColorShiftLightingBytes(lm, shifted);
    renderView_t view{};
    view.width = 640, view.height = 480;
    view.fov_x = 90, view.fov_y = 73.74f;
    VectorSet(view.vieworg, -128, 0, 0);
    VectorSet(view.viewaxis[0], -1, 0, 0);  // facing the -x wall
    VectorSet(view.viewaxis[1], 0, -1, 0);
    VectorSet(view.viewaxis[2], 0, 0, 1);
    const std::array<int, 3> seen = Centre(view);
    const float texture[3] = {255, 128, 64};
    for (int c = 0; c < 3; c++) EXPECT_NEAR(seen[c], shifted[c] * tr.identityLight * texture[c] / 255, 8) << c;
    EXPECT_GT(seen[0], 32);

    view.areamask[0] = 1;  // area 0 closed
    const std::array<int, 3> hidden = Centre(view);
    for (int c = 0; c < 3; c++) EXPECT_EQ(hidden[c], 0) << c;
}
