// Scenes of the fixed-function library through its static library on the
// recording GL, where the lists and views can be read: what the export
// table's scene slots keep and refuse, the main view they build, the sort
// keys and the radix sort, the projection, frustum and culls, mirrors and
// portals. test_tr_scene_frames.cpp draws whole frames on the loaded library.
#include <algorithm>
#include <cmath>

#include "renderergl1/scene_fixture.h"

namespace {

const byte kRed[4] = {255, 0, 0, 255}, kGreen[4] = {0, 255, 0, 255};



}  // namespace

// ---------------------------------------------------------------------------
// what the scene keeps
// ---------------------------------------------------------------------------

TEST_F(GL1SceneTest, EntitiesAreKeptUpToTheFrameLimit) {
    Cvar_Set("developer", "1");
    refEntity_t e = SC_Sprite(100);
    std::string out = TH_Printed([&] {
        // Two calls more than the list holds: the calls with i equal to MAX_REFENTITIES and
        // MAX_REFENTITIES + 1 are both dropped with a message, hence two occurrences below while
        // the count stays at the limit.
        for (int i = 0; i < MAX_REFENTITIES + 2; i++) rx->AddRefEntityToScene(&e);
    });
    EXPECT_EQ(r_numentities, MAX_REFENTITIES);
    EXPECT_EQ(SC_Occurrences(out, "RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n"), 2);
}

TEST_F(GL1SceneTest, EntitiesWithANaNOriginOrABadTypeAreRefused) {
    refEntity_t e = SC_Sprite(100);
    e.origin[1] = NAN;
    // Both calls are refused, yet one message is expected, so the second refusal has to be silent.
    std::string out = TH_Printed([&] {
        rx->AddRefEntityToScene(&e);
        rx->AddRefEntityToScene(&e);
    });
    EXPECT_EQ(r_numentities, 0);
    EXPECT_EQ(SC_Occurrences(out, "RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n"), 1);

    // Built afresh so that the origin is valid again and the type is the sole reason for the
    // refusal. The types tried lie on both sides of the valid range, 15 above it and -1 below.
    e = SC_Sprite(100);
    e.reType = 15;
    thError_t err = TH_Catch([&] { rx->AddRefEntityToScene(&e); });
    EXPECT_TRUE(err.raised);
    EXPECT_STREQ(err.text, "RE_AddRefEntityToScene: bad reType 15");
    e.reType = -1;
    err = TH_Catch([&] { rx->AddRefEntityToScene(&e); });
    EXPECT_STREQ(err.text, "RE_AddRefEntityToScene: bad reType -1");
    EXPECT_EQ(r_numentities, 0);
}

TEST_F(GL1SceneTest, PolygonsStopAtTheVertexLimitAndBadCountsAddNothing) {
    Cvar_Set("developer", "1");
    // One polygon fills the vertex list up to its last 10 places. What it looks like does not
    // matter, so all its vertexes are copies of one corner.
    std::vector<polyVert_t> many((size_t)max_polyverts - 10, SC_Square(100, 0, 0, 10, kRed)[0]);
    rx->AddPolyToScene(flat, (int)many.size(), many.data(), 1);
    ASSERT_EQ(r_numpolys, 1);
    std::vector<polyVert_t> three;
    for (int i = 0; i < 3; i++)
        for (const polyVert_t &v : SC_Square(100, 0, 0, 10, kRed)) three.push_back(v);
    // Three squares of 4 vertexes meet 10 free places: two fit and use 8, the third would need 12.
    // That leaves 1 + 2 polygons, max_polyverts - 10 + 8 vertexes and a single warning. A call
    // that runs out part way therefore keeps the polygons already added.
    std::string out = TH_Printed([&] { rx->AddPolyToScene(flat, 4, three.data(), 3); });
    EXPECT_EQ(r_numpolys, 3);
    EXPECT_EQ(r_numpolyverts, max_polyverts - 2);
    EXPECT_EQ(SC_Occurrences(out, "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n"), 1);

    // Handle 0 stands for no shader; the call has to warn and leave the count at the 3 polygons
    // from before.
    out = TH_Printed([&] { rx->AddPolyToScene(0, 4, three.data(), 1); });
    EXPECT_NE(out.find("WARNING: RE_AddPolyToScene: NULL poly shader\n"), std::string::npos);
    EXPECT_EQ(r_numpolys, 3);

    // counts from a module that would copy a negative size
    const struct {
        int numVerts, numPolys;
    } bad[] = {{0, 1}, {-1, 1}, {4, 0}, {4, -1}};
    for (const auto &c : bad) {
        // Zero and negative values are tried for each count in turn while the other stays valid,
        // so neither check can hide behind the other.
        out = TH_Printed([&] { rx->AddPolyToScene(flat, c.numVerts, three.data(), c.numPolys); });
        EXPECT_EQ(r_numpolys, 3) << c.numVerts << " " << c.numPolys;
        EXPECT_NE(out.find("RE_AddPolyToScene: ignored"), std::string::npos);
    }
    // a count that would overflow the limit test is over the limit
    out = TH_Printed([&] { rx->AddPolyToScene(flat, 0x7fffffff, three.data(), 1); });
    EXPECT_EQ(r_numpolys, 3);
    EXPECT_NE(out.find("r_max_polys or r_max_polyverts reached"), std::string::npos);
}

TEST_F(GL1SceneTest, LightsNeedAnIntensityAndStopAtThirtyTwo) {
    const vec3_t origin = {100, 0, 0};
    rx->AddLightToScene(origin, 0, 1, 1, 1);
    rx->AddLightToScene(origin, -5, 1, 1, 1);
    EXPECT_EQ(r_numdlights, 0);
    // The radius grows with the index, so the last slot holds 100 + 31 = 131. The light of radius
    // 300 that follows comes one too late; had it overwritten the last slot instead of being
    // dropped, the check of dlights[31] would read 300.
    for (int i = 0; i < MAX_DLIGHTS; i++) rx->AddAdditiveLightToScene(origin, 100 + i, 1, 0.5f, 0);
    rx->AddLightToScene(origin, 300, 1, 1, 1);
    ASSERT_EQ(r_numdlights, MAX_DLIGHTS);
    EXPECT_EQ(backEndData->dlights[31].radius, 131);
    EXPECT_TRUE(backEndData->dlights[31].additive);
    EXPECT_EQ(backEndData->dlights[0].color[1], 0.5f);

    Render(SC_View(0, 0, 640, 480));
    EXPECT_EQ(tr.refdef.num_dlights, MAX_DLIGHTS);
    // switched off, the lights stay in the frame but the view sees none
    Cvar_Set("r_dynamiclight", "0");
    Render(SC_View(0, 0, 640, 480));
    EXPECT_EQ(r_numdlights, MAX_DLIGHTS);
    EXPECT_EQ(tr.refdef.num_dlights, 0);
}

// Two fog volumes after the unused fog 0: polygons take the first whose box
// their bounds touch, sprites the first their cube overlaps strictly.
TEST_F(GL1SceneTest, PolygonsAndSpritesTakeTheFirstFogTheyTouch) {
    // The volumes share the plane x = 50: fog 1 covers x from 0 to 50, fog 2 from 50 to 200. A
    // polygon at x = 50 touches both and gets the lower index, and one at 300 touches neither and
    // gets 0, the value for no fog.
    worldFog_t fogs[3]{};
    VectorSet(fogs[1].bounds[0], 0, -100, -100), VectorSet(fogs[1].bounds[1], 50, 100, 100);
    VectorSet(fogs[2].bounds[0], 50, -100, -100), VectorSet(fogs[2].bounds[1], 200, 100, 100);
    worldData_t world{};
    world.numfogs = 3;
    world.fogs = fogs;
    tr.world = &world;
    const struct {
        float x;
        int fog;
    } cases[] = {{100, 2}, {25, 1}, {50, 1}, {300, 0}};
    for (const auto &c : cases) {
        AddPoly(flat, SC_Square(c.x, 0, 0, 10, kRed));
        EXPECT_EQ(backEndData->polys[r_numpolys - 1].fogIndex, c.fog) << c.x;
    }
    // R_SpriteFogNum is called directly here, without a scene being rendered, so the flags it
    // reads from tr.refdef are set by hand.
    tr.refdef.rdflags = 0;
    trRefEntity_t sprite{};
    sprite.e = SC_Sprite(100);
    EXPECT_EQ(R_SpriteFogNum(&sprite), 2);
    sprite.e.origin[0] = 46;  // the cube reaches into both: the first
    EXPECT_EQ(R_SpriteFogNum(&sprite), 1);
    // The sprite still stands at x = 46, inside fog 1. The crosshair flag alone, and after it the
    // view's RDF_NOWORLDMODEL flag alone, must be enough to give fog 0.
    sprite.e.renderfx = RF_CROSSHAIR;
    EXPECT_EQ(R_SpriteFogNum(&sprite), 0);
    tr.refdef.rdflags = RDF_NOWORLDMODEL;
    sprite.e.renderfx = 0;
    EXPECT_EQ(R_SpriteFogNum(&sprite), 0);
    // The world and its fogs live on this test's stack, so the global pointer must be cleared
    // before they go. The checks above are EXPECT, not ASSERT, so a failed one does not return
    // early and skip this line.
    tr.world = nullptr;
}

// ---------------------------------------------------------------------------
// the main view
// ---------------------------------------------------------------------------

TEST_F(GL1SceneTest, TheMainViewCountsRowsFromTheBottomAndNeedsAWorldUnlessFlagged) {
    thError_t e;
    // The last 0 leaves the view without the flag that permits a scene with no world, and no world
    // is loaded, so the render must end in the error caught in e.
    Render(SC_View(0, 0, 640, 480, 0), &e);
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "R_RenderScene: NULL worldmodel");

    const struct {
        int y, height, viewportY;
    } cases[] = {{0, 480, 0}, {100, 200, 180}, {0, 100000, 480 - 100000}};
    for (const auto &c : cases) {
        // The scene's y counts down from the top of the 480-row window, and the viewport's counts
        // up from the bottom: 480 - (100 + 200) = 180. The oversized height is not clamped, so its
        // viewport starts at 480 - 100000 = -99520.
        Render(SC_View(0, c.y, 640, c.height));
        EXPECT_EQ(tr.viewParms.viewportY, c.viewportY) << c.y << " " << c.height;
        EXPECT_EQ(tr.viewParms.viewportHeight, c.height);
    }
    EXPECT_EQ(tr.viewParms.zFar, 2048);  // no world: a fixed far plane
}

TEST_F(GL1SceneTest, EmptyViewportsRenderNothing) {
    AddPoly(flat, SC_Square(100, 0, 0, 10, kRed));
    for (int width : {0, -5}) {
        // A view that gets under way raises tr.viewCount, so an unchanged count shows that the
        // render stopped before that, for zero as well as for a negative width.
        const int views = tr.viewCount;
        Render(SC_View(0, 0, width, 480));
        EXPECT_EQ(tr.viewCount, views) << width;
    }
    EXPECT_TRUE(QueuedViews().empty());
}

TEST_F(GL1SceneTest, ASecondSceneSeesOnlyWhatWasAddedAfterTheFirst) {
    AddPoly(flat, SC_Square(100, 0, 0, 10, kRed));
    refEntity_t e = SC_Sprite(100);
    rx->AddRefEntityToScene(&e);
    Render(SC_View(0, 0, 320, 480));
    AddPoly(flat2, SC_Square(100, 0, 0, 10, kGreen));
    Render(SC_View(320, 0, 320, 480));
    std::vector<drawSurfsCommand_t> views = QueuedViews();
    ASSERT_EQ(views.size(), 2u);
    ASSERT_EQ(views[0].numDrawSurfs, 2);  // the polygon and the sprite
    ASSERT_EQ(views[1].numDrawSurfs, 1);
    // Both scenes share one surface list. The second view's part starts right behind the two
    // entries of the first, which must stay intact until the frame's queued commands are carried
    // out.
    EXPECT_EQ(views[1].drawSurfs, views[0].drawSurfs + 2);
    EXPECT_EQ(((srfPoly_t *)views[1].drawSurfs[0].surface)->hShader, flat2);
    EXPECT_EQ(views[1].refdef.num_entities, 0);
}

// ---------------------------------------------------------------------------
// keys and the sort
// ---------------------------------------------------------------------------

TEST_F(GL1SceneTest, KeysPackShaderEntityFogAndLight) {
    renderShader_t *shader = tr.sortedShaders[5];
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->sortedIndex, 5);
    // The list is pointed at the frame's storage and emptied by hand, since R_AddDrawSurf is
    // called here without a view having set these up.
    tr.refdef.drawSurfs = backEndData->drawSurfs;
    tr.refdef.numDrawSurfs = 0;
    // R_AddDrawSurf takes the entity number already shifted into its place in the key.
    tr.shiftedEntityNum = 3 << QSORT_ENTITYNUM_SHIFT;
    int surface = SURFTYPE_SKIP;
    R_AddDrawSurf(&surface, shader, 2, 1);
    // The shader index sits at bit 17, the entity at bit 7, the fog at bit 2 and the light flag at
    // bit 0: 5 * 131072 + 3 * 128 + 2 * 4 + 1 = 655753. With the shader on top, sorting by key
    // groups surfaces by shader first.
    EXPECT_EQ(backEndData->drawSurfs[0].sort, 655753u);

    int entityNum, fogNum, dlight;
    renderShader_t *back;
    R_DecomposeSort(655753u, &entityNum, &back, &fogNum, &dlight);
    EXPECT_EQ(entityNum, 3);
    EXPECT_EQ(back, shader);
    EXPECT_EQ(fogNum, 2);
    EXPECT_EQ(dlight, 1);

    // past the list's end the write position wraps to the first entry
    tr.refdef.numDrawSurfs = MAX_DRAWSURFS + 1;
    // With a list of 65,536 entries, position 65,537 wraps to 1, so entry 1 is the one checked.
    // The entity number 3 set above is still in force and shows up in this key too.
    R_AddDrawSurf(&surface, shader, 0, 0);
    EXPECT_EQ(backEndData->drawSurfs[1].sort, 5u << QSORT_SHADERNUM_SHIFT | 3u << QSORT_ENTITYNUM_SHIFT);
}

TEST_F(GL1SceneTest, TheRadixSortIsStable) {
    // keys that differ in every byte, many of them equal; the surface
    // pointer marks the insertion order
    std::vector<int> order(3000);
    std::vector<drawSurf_t> list(order.size()), scratch(order.size());
    int seed = 7;
    // 0x12345678 and 0x12345677 differ in the lowest byte alone, so they test the first pass.
    // 0x80000000 and 0xffffffff must come last, which a signed comparison would get wrong.
    const unsigned keys[] = {0, 1, 0x100, 0x10000, 0x1000000, 0xffffffff, 0x12345678, 0x12345677, 0x80000000};
    for (size_t i = 0; i < list.size(); i++) {
        // The cast comes before the remainder because a negative random number would otherwise
        // give a negative index. The fixed seed makes the list the same on each run.
        list[i].sort = keys[(unsigned)Y_rand(&seed) % 9];
        list[i].surface = &order[i];
    }
    std::vector<drawSurf_t> expected = list;
    std::stable_sort(expected.begin(), expected.end(), [](const drawSurf_t &a, const drawSurf_t &b) { return a.sort < b.sort; });
    const int n = (int)list.size();
    // Each pass sorts by one byte, lowest first, from one array into the other, so after four
    // passes the result is back in list. The order matters: a later pass must keep the order of
    // entries whose byte is equal, or the work of the earlier passes is lost.
    R_Radix(0, n, list.data(), scratch.data());
    R_Radix(1, n, scratch.data(), list.data());
    R_Radix(2, n, list.data(), scratch.data());
    R_Radix(3, n, scratch.data(), list.data());
    for (size_t i = 0; i < list.size(); i++) {
        ASSERT_EQ(list[i].sort, expected[i].sort) << i;
        // Equal keys cannot show whether entries were swapped; the surface pointers can, since
        // each points to a different element of order.
        ASSERT_EQ(list[i].surface, expected[i].surface) << i;
    }
}

TEST_F(GL1SceneTest, AViewStartingPastTheListsEndQueuesAnEmptyList) {
    // a frame of exactly 65,536 surfaces, then one more scene
    rx->Shutdown(qfalse);
    rx = nullptr;
    GS_StopInstall(&base, &home);
    // The polygon limits are given at start-up, so the running library is taken down first. 65,600
    // polygons of 3 vertexes make 196,800, which leaves room for 64 more triangles after the
    // 65,536 of the first scene.
    Start({{"r_maxpolys", "65600"}, {"r_maxpolyverts", "196800"}});
    std::vector<polyVert_t> tri = SC_Square(100, 0, 0, 10, kRed);
    tri.resize(3);
    std::vector<polyVert_t> all;
    for (int i = 0; i < MAX_DRAWSURFS; i++) all.insert(all.end(), tri.begin(), tri.end());
    rx->AddPolyToScene(flat, 3, all.data(), MAX_DRAWSURFS);
    ASSERT_EQ(r_numpolys, MAX_DRAWSURFS);
    Render(SC_View(0, 0, 640, 480));
    rx->AddPolyToScene(flat, 3, all.data(), 1);
    Render(SC_View(0, 0, 640, 480));
    std::vector<drawSurfsCommand_t> views = QueuedViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].numDrawSurfs, MAX_DRAWSURFS);
    // The second scene's polygon was accepted, but the surface list is already full, so its view
    // has nothing to draw.
    EXPECT_EQ(views[1].numDrawSurfs, 0);
    EXPECT_EQ(views[1].drawSurfs, backEndData->drawSurfs);  // inside the list, never past it
}

// ---------------------------------------------------------------------------
// projection, frustum and culls
// ---------------------------------------------------------------------------

TEST_F(GL1SceneTest, StereoEyesShiftTheProjection) {
    // With both cvars at 64 the expected shift s is 1 for the left eye, -1 for the right and 0 for
    // the centre.
    Cvar_Set("r_stereoSeparation", "64");
    Cvar_Set("r_zproj", "64");
    const struct {
        stereoFrame_t eye;
        float s;
    } cases[] = {{STEREO_LEFT, 1}, {STEREO_RIGHT, -1}, {STEREO_CENTER, 0}};
    for (const auto &c : cases) {
        viewParms_t view{};
        view.fovX = view.fovY = 90;
        view.stereoFrame = c.eye;
        view.orient.axis[0][0] = view.orient.axis[1][1] = view.orient.axis[2][2] = 1;
        R_SetupProjection(&view, 64, qtrue);
        // At a field of view of 90 degrees the near plane at 64 is 2 * 64 * tan(45) = 128 wide.
        // The left eye then expects 2 / 128 = 0.015625 in element 8 and 128 / 128 = 1 in element
        // 12.
        const float width = 2 * 64 * tanf((float)M_PI / 4);
        EXPECT_FLOAT_EQ(view.projectionMatrix[8], 2 * c.s / width) << c.eye;
        EXPECT_FLOAT_EQ(view.projectionMatrix[12], 2 * 64 * c.s / width) << c.eye;
        EXPECT_FLOAT_EQ(view.projectionMatrix[0], 2 * 64 / width);
        EXPECT_EQ(view.projectionMatrix[11], -1);
        // the side planes pass through the eye moved by s along the left axis
        EXPECT_NEAR(view.frustum[0].dist, view.frustum[0].normal[1] * c.s, 1e-5) << c.eye;
    }
}

TEST_F(GL1SceneTest, BoxesAndSpheresAreCulledByTheFrustum) {
    Render(SC_View(0, 0, 640, 480));  // the eye at the origin along +x
    // The local culls work in the current orientation. Setting it to the world's makes local and
    // world coordinates the same, so one expected result serves all three functions.
    R_RotateForViewer();
    const struct {
        vec3_t mins, maxs;
        int cull;
    } boxes[] = {
        {{90, -5, -5}, {100, 5, 5}, CULL_IN},
        {{0, 200, -5}, {10, 210, 5}, CULL_OUT},  // behind the left plane
        {{-50, -5, -5}, {-40, 5, 5}, CULL_OUT},  // behind the eye
        {{90, -5, -5}, {100, 200, 5}, CULL_CLIP},
    };
    for (const auto &b : boxes) {
        vec3_t bounds[2];
        VectorCopy(b.mins, bounds[0]);
        VectorCopy(b.maxs, bounds[1]);
        EXPECT_EQ(R_CullLocalBox(bounds), b.cull) << b.mins[0] << " " << b.mins[1];
        vec3_t centre;
        VectorAdd(b.mins, b.maxs, centre);
        VectorScale(centre, 0.5f, centre);
        // Half the diagonal gives the sphere around the whole box: for the first box sqrt(300) /
        // 2, about 8.66. The boxes are chosen so that this larger shape still falls on the same
        // side of the planes as the box itself.
        const float radius = Distance(b.mins, b.maxs) / 2;
        EXPECT_EQ(R_CullPointAndRadius(centre, radius), b.cull) << b.mins[0] << " " << b.mins[1];
        EXPECT_EQ(R_CullLocalPointAndRadius(centre, radius), b.cull);
    }
    Cvar_Set("r_nocull", "1");
    for (const auto &b : boxes) {
        vec3_t bounds[2];
        VectorCopy(b.mins, bounds[0]);
        VectorCopy(b.maxs, bounds[1]);
        // With culling off even the boxes behind the eye count as partly visible: nothing is
        // thrown away, and nothing is declared wholly inside either.
        EXPECT_EQ(R_CullLocalBox(bounds), CULL_CLIP);
        EXPECT_EQ(R_CullPointAndRadius(b.mins, 1), CULL_CLIP);
        EXPECT_EQ(R_CullLocalPointAndRadius(b.mins, 1), CULL_CLIP);
    }
}

TEST_F(GL1SceneTest, ClipPointsBecomeWholeWindowPixelsOrOffScreen) {
    // Dividing by w and mapping -1..1 onto the viewport gives the expected pixels: 0.5 / 2 = 0.25
    // becomes (1 + 0.25) / 2 * 640 = 400, and -0.25 becomes (1 - 0.25) / 2 * 480 = 180.
    viewParms_t view{};
    view.viewportWidth = 640;
    view.viewportHeight = 480;
    const struct {
        vec4_t clip;
        qboolean onScreen;
        float x, y;
    } cases[] = {
        {{0, 0, 0, 1}, qtrue, 320, 240},
        {{0.5f, -0.5f, 0, 2}, qtrue, 400, 180},
        {{1, 1, 1, 0}, qfalse, -1, -1},      // a zero w: infinite
        {{NAN, 0, 0, 1}, qfalse, -1, -1},    // a NaN view axis
        {{1e30f, 0, 0, 1}, qfalse, -1, -1},  // beyond an int
    };
    for (const auto &c : cases) {
        vec4_t normalized, window;
        // Converting a NaN or a float too large for an int is undefined in C++, so such points
        // have to be reported as off screen, with -1 in both coordinates, rather than converted.
        EXPECT_EQ(R_TransformClipToWindow(c.clip, &view, normalized, window), c.onScreen) << c.clip[0];
        EXPECT_EQ(window[0], c.x) << c.clip[0];
        EXPECT_EQ(window[1], c.y) << c.clip[0];
    }
}

// ---------------------------------------------------------------------------
// mirrors and portals
// ---------------------------------------------------------------------------

// The main view plus a mirror or portal view make two views.
TEST_F(GL1SceneTest, AMirrorNeedsItsEntityWithin64Units) {
    const struct {
        float entityX;
        size_t views;
    } cases[] = {{100 + 64, 2}, {100 + 65, 1}, {100 - 64, 2}};
    for (const auto &c : cases) {
        // Empties the lists and the queued commands, so that the views counted below belong to
        // this case alone.
        R_InitNextFrame();
        rx->ClearScene();
        AddPoly(mirror, SC_Square(100, 0, 0, 10, kRed));
        const vec3_t at = {c.entityX, 0, 0};
        // The same point for the entity and its camera makes a mirror; the portal tests pass a
        // camera elsewhere. The mirror lies at x = 100, so entities at 164 and 36 are exactly 64
        // away and still count, while 165 is too far.
        refEntity_t e = SC_PortalEntity(at, at);
        rx->AddRefEntityToScene(&e);
        Render(SC_View(0, 0, 640, 480));
        std::vector<drawSurfsCommand_t> views = QueuedViews();
        ASSERT_EQ(views.size(), c.views) << c.entityX;
        if (c.views == 2) {
            // The mirror's view is queued ahead of the main view, because it is rendered while the
            // main view's surfaces are still being handled. The eye at x = 0 reflects in the plane
            // x = 100 to 200, and its forward axis turns from 1 to -1.
            EXPECT_TRUE(views[0].viewParms.isPortal);
            EXPECT_TRUE(views[0].viewParms.isMirror);
            EXPECT_FALSE(views[1].viewParms.isPortal);
            // the mirrored eye stands behind the mirror, looking back
            EXPECT_NEAR(views[0].viewParms.orient.origin[0], 200, 1e-3);
            EXPECT_NEAR(views[0].viewParms.orient.axis[0][0], -1, 1e-5);
        }
    }
}

TEST_F(GL1SceneTest, PortalsFacingAwayOrOutOfRangeRenderNoView) {
    const vec3_t origin = {100, 0, 0}, camera = {0, 500, 0};
    const struct {
        const char *title;
        float distance;
        bool facing;
        size_t views;
    } cases[] = {
        {"in range, facing", 100, true, 2},
        {"in range, facing away", 100, false, 1},
        {"beyond the range of 256", 300, true, 1},
    };
    for (const auto &c : cases) {
        R_InitNextFrame();
        rx->ClearScene();
        // The entity below moves along with the surface, so a missing view is due to the distance
        // or the facing and not to an entity out of reach.
        AddPoly(portal, SC_Square(c.distance, 0, 0, 10, kRed, c.facing));
        vec3_t at = {c.distance, 0, 0};
        refEntity_t e = SC_PortalEntity(at, camera);
        (void)origin;
        rx->AddRefEntityToScene(&e);
        Render(SC_View(0, 0, 640, 480));
        EXPECT_EQ(QueuedViews().size(), c.views) << c.title;
        // Indexes left in the shared tess would be mixed into whatever is drawn next.
        EXPECT_EQ(tess.numIndexes, 0) << "the off-screen test leaves no batch";
    }
}

TEST_F(GL1SceneTest, PortalsDoNotNestAndPortalOnlyHidesTheMainView) {
    Cvar_Set("developer", "1");
    const vec3_t at = {100, 0, 0}, camera = {0, 500, 0};
    AddPoly(portal, SC_Square(100, 0, 0, 10, kRed));
    // The second square lies in the same plane as the first, so the one entity serves both. The
    // main view still follows just one of them, which makes two views in all.
    AddPoly(portal, SC_Square(100, 30, 0, 10, kRed));
    refEntity_t e = SC_PortalEntity(at, camera);
    rx->AddRefEntityToScene(&e);
    std::string out = Render(SC_View(0, 0, 640, 480));
    EXPECT_EQ(QueuedViews().size(), 2u);
    // inside the portal's view each of its two portal surfaces is refused once
    EXPECT_EQ(SC_Occurrences(out, "WARNING: recursive mirror/portal found\n"), 2);

    R_InitNextFrame();
    rx->ClearScene();
    AddPoly(portal, SC_Square(100, 0, 0, 10, kRed));
    rx->AddRefEntityToScene(&e);
    Cvar_Set("r_portalOnly", "1");
    Render(SC_View(0, 0, 640, 480));
    std::vector<drawSurfsCommand_t> views = QueuedViews();
    // The portal's view is queued and the main view that led to it is not. It is no mirror because
    // the camera stands apart from the entity.
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(views[0].viewParms.isPortal);
    EXPECT_FALSE(views[0].viewParms.isMirror);
}

TEST_F(GL1SceneTest, APortalCameraSwingsAroundItsSkinNumber) {
    std::vector<polyVert_t> square = SC_Square(100, 0, 0, 10, kRed);
    srfPoly_t poly{SURFTYPE_POLYCHAIN, portal, 0, 4, square.data()};
    // The cast works because a surface begins with its type value, which is what code reads
    // through this pointer to tell the kinds apart.
    drawSurf_t surf{0, (int *)&poly};
    const vec3_t at = {100, 0, 0}, camera = {0, 500, 0};
    trRefEntity_t ents[1]{};
    tr.refdef.entities = ents;
    tr.refdef.num_entities = 1;

    auto cameraUp = [&](int oldframe, int frame, int skin, int time, vec3_t axis2) {
        // Rebuilt on each call, so no frame or skin number carries over. An oldframe other than 0
        // turns the roll on, and with frame at 0 the camera swings around the skin number instead
        // of turning steadily.
        ents[0].e = SC_PortalEntity(at, camera);
        ents[0].e.oldframe = oldframe, ents[0].e.frame = frame, ents[0].e.skinNum = skin;
        tr.refdef.time = time;
        orientationr_t s, c;
        vec3_t pvs;
        // Starts out true so that the check for false below proves the function wrote it.
        qboolean isMirror = qtrue;
        ASSERT_TRUE(R_GetPortalOrientations(&surf, REFENTITYNUM_WORLD, &s, &c, pvs, &isMirror));
        EXPECT_FALSE(isMirror);
        EXPECT_TRUE(VectorCompare(pvs, camera));
        VectorCopy(c.axis[2], axis2);
    };
    vec3_t still;
    cameraUp(0, 0, 0, 0, still);
    for (int t : {0, 500, 1234}) {
        vec3_t rolled;
        cameraUp(1, 0, 10, t, rolled);
        // Rounding can push the dot product of two unit vectors just above 1, where acos gives
        // NaN, hence the min. The expected angle is 10 degrees at time 0, about 13.99 at 500 and
        // about 7.87 at 1234.
        const double degrees = acos(std::min(1.0, (double)DotProduct(still, rolled))) * 180 / M_PI;
        EXPECT_NEAR(degrees, fabs(10 + 4 * sin(0.003 * t)), 0.01) << t;
    }
    // no portal entity near the plane: no orientations
    ents[0].e.origin[0] = 300;
    orientationr_t s, c;
    vec3_t pvs;
    qboolean isMirror;
    // The entity now stands 200 units from the plane at x = 100, well over the 64 allowed, so the
    // surface finds no partner.
    EXPECT_FALSE(R_GetPortalOrientations(&surf, REFENTITYNUM_WORLD, &s, &c, pvs, &isMirror));
}

