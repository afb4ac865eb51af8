// Draw surfaces of the GLSL library at the record level: sort keys and the
// radix sort, the wrapping pool, the dispatch of scene entities by type and
// flags, and the mirror and portal views a visible portal surface opens
// before its own view is queued.
#include <cmath>

#include "renderergl2/gl2_scene_fixture.h"

namespace {

const byte kRed[4] = {255, 0, 0, 255};
// The far eye point of the portal cases. Being 500 units off the surface's own spot it marks a
// portal rather than a mirror, and it lies 100 units from the plane x = 100, beyond the 64 within
// which a portal entity is matched.
const vec3_t kCamera = {0, 500, 0};

}  // namespace

// The first half packs records through R_AddDrawSurf and unpacks them with R_DecomposeSort; the
// second runs the radix passes by hand over made-up keys.
TEST_F(GL2SceneTest, KeysRoundTripAndSortStably) {
    tr.refdef.drawSurfs = backEndData->drawSurfs;
    tr.refdef.numDrawSurfs = 0;
    // The second and third cases take the largest values of their fields (entities 1022 and 1023,
    // fog 31), so a field spilling into its neighbour would show when the key is taken apart.
    const struct {
        qhandle_t shader;
        int entity, fog, dlight, pshadow, cubemap;
    } cases[] = {{flat, 0, 0, 0, 0, 0}, {flat2, 1022, 31, 1, 1, 7}, {portal, 1023, 5, 0, 1, 2}, {flat, 7, 0, 1, 0, 0}};
    int surfaceIds[4];
    for (int i = 0; i < 4; i++) {
        const auto &c = cases[i];
        // R_AddDrawSurf has no entity argument: it takes the number, already shifted into place,
        // from tr, so this must be set before each call.
        tr.shiftedEntityNum = c.entity << QSORT_ENTITYNUM_SHIFT;
        R_AddDrawSurf(&surfaceIds[i], R_GetShaderByHandle(c.shader), c.fog, c.dlight, c.pshadow, c.cubemap);
        const drawSurf_t &ds = tr.refdef.drawSurfs[i];
        EXPECT_EQ(ds.sort >> 31, 0u);
        EXPECT_EQ(ds.cubemapIndex, c.cubemap);
        EXPECT_EQ(ds.surface, &surfaceIds[i]);
        int entity, fog, dlight, pshadow;
        renderShader_t *shader;
        R_DecomposeSort(ds.sort, &entity, &shader, &fog, &dlight, &pshadow);
        EXPECT_EQ(shader, R_GetShaderByHandle(c.shader)) << i;
        EXPECT_EQ(entity, c.entity) << i;
        EXPECT_EQ(fog, c.fog) << i;
        EXPECT_EQ(dlight, c.dlight) << i;
        EXPECT_EQ(pshadow, c.pshadow) << i;
    }

    // keys apart only in the light bit sort side by side, unlit first; equal
    // keys keep their order (all four bytes in play)
    std::vector<drawSurf_t> list;
    // Only the addresses of these matter. They tag each record with its starting place, which is
    // the one way to tell equal keys apart after the sort.
    int ids[8];
    const unsigned keys[8] = {0x40000081u, 0x00020000u, 0x40000080u, 0x7fffffffu, 0x00020000u, 0x40000081u, 0x01000000u, 0x00020000u};
    for (int i = 0; i < 8; i++) list.push_back({keys[i], 0, &ids[i]});
    std::vector<drawSurf_t> scratch(list.size());
    // One pass for each byte of the key, the lowest first, so each pass must keep the order left
    // by the one before. The passes swap source and target, and after the fourth the result is
    // back in list.
    R_Radix(0, 8, list.data(), scratch.data());
    R_Radix(1, 8, scratch.data(), list.data());
    R_Radix(2, 8, list.data(), scratch.data());
    R_Radix(3, 8, scratch.data(), list.data());
    const int order[8] = {1, 4, 7, 6, 2, 0, 5, 3};
    for (int i = 0; i < 8; i++) EXPECT_EQ(list[i].surface, &ids[order[i]]) << i;
}

TEST_F(GL2SceneTest, ThePoolWrapsAndAViewPastItsEndQueuesNoSurfaces) {
    tr.refdef.drawSurfs = backEndData->drawSurfs;
    // Five past the end: the record lands in slot 5, while the count itself goes on unwrapped to
    // MAX_DRAWSURFS + 6.
    tr.refdef.numDrawSurfs = MAX_DRAWSURFS + 5;
    int surface = 0;
    R_AddDrawSurf(&surface, tr.defaultShader, 0, 0, 0, 0);
    EXPECT_EQ(backEndData->drawSurfs[5].surface, &surface);
    EXPECT_EQ(tr.refdef.numDrawSurfs, MAX_DRAWSURFS + 6);

    // an earlier view of the frame overflowed the pool
    std::vector<polyVert_t> square = SC_Square(100, 0, 0, 10, kRed);
    // Two slots left, none left, and already past the end. With four polys added the first case
    // queues 2 surfaces, and the other two queue none and point at the pool's start.
    for (int first : {MAX_DRAWSURFS - 2, MAX_DRAWSURFS, MAX_DRAWSURFS + 3}) {
        R_InitNextFrame();
        // Set after R_InitNextFrame, which begins the frame's counts again and would otherwise
        // undo it.
        r_firstSceneDrawSurf = first;
        for (int i = 0; i < 4; i++) AddPoly(flat, square);
        Render(SC_View(0, 0, 64, 64));
        std::vector<gl2Queued_t> views = QueuedViews();
        ASSERT_EQ(views.size(), 1u) << first;
        EXPECT_EQ(views[0].numDrawSurfs, first < MAX_DRAWSURFS ? MAX_DRAWSURFS - first : 0) << first;
        EXPECT_EQ(views[0].drawSurfs, backEndData->drawSurfs + (first < MAX_DRAWSURFS ? first : 0)) << first;
    }
}

TEST_F(GL2SceneTest, APortalSortedShaderOfSortZeroIsADropError) {
    AddPoly(bad, SC_Square(100, 0, 0, 10, kRed));
    thError_t e{};
    Render(SC_View(0, 0, 64, 64), &e);
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "Shader 'made/bad'with sort == SS_BAD");
}

TEST_F(GL2SceneTest, EntitiesAreDispatchedByTypeAndFlags) {
    trRefEntity_t ents[1]{};
    tr.refdef = trRefdef_t{};
    tr.refdef.drawSurfs = backEndData->drawSurfs;
    tr.refdef.entities = ents;
    tr.refdef.num_entities = 1;
    tr.refdef.rdflags = SC_NO_WORLD;
    // Third person entities depend on isPortal alone, which the last row shows by leaving the
    // first person flag clear. First person ones are dropped in a view that carries
    // VIEWFL_NO_FIRST_PERSON. A portal surface entity adds nothing in either kind of view.
    const struct {
        int reType, renderfx;
        bool portalView, noFirstPerson;
        int surfaces;
    } cases[] = {
        {RT_SPRITE, 0, false, false, 1},
        {RT_SPRITE, RF_THIRD_PERSON, false, false, 0},
        {RT_SPRITE, RF_THIRD_PERSON, true, true, 1},
        {RT_LIGHTNING, RF_FIRST_PERSON, false, false, 1},
        {RT_LIGHTNING, RF_FIRST_PERSON, true, true, 0},
        {RT_ELECTRICITY, 0, false, false, 1},
        {RT_PORTALSURFACE, 0, false, false, 0},
        {RT_PORTALSURFACE, 0, true, true, 0},
        {RT_MODEL, 0, false, false, 1},  // no model: the default surface
        {RT_MODEL, RF_THIRD_PERSON, false, false, 0},
        {RT_MODEL, RF_THIRD_PERSON, true, false, 1},
    };
    for (const auto &c : cases) {
        ents[0] = trRefEntity_t{};
        ents[0].e = SC_Sprite(100);
        ents[0].e.reType = c.reType;
        ents[0].e.renderfx = c.renderfx;
        // Set beforehand so that the check below proves the call clears it, also for entities that
        // end up adding no surface.
        ents[0].touchesDlight = qtrue;
        tr.viewParms = viewParms_t{};
        tr.viewParms.isPortal = c.portalView;
        tr.viewParms.flags = c.noFirstPerson ? VIEWFL_NO_FIRST_PERSON : 0;
        tr.refdef.numDrawSurfs = 0;
        R_AddEntitySurface(0);
        EXPECT_EQ(tr.refdef.numDrawSurfs, c.surfaces) << c.reType << " " << c.renderfx << " " << c.portalView;
        EXPECT_FALSE(ents[0].touchesDlight);
        if (c.surfaces) {
            EXPECT_EQ(tr.refdef.drawSurfs[0].surface, &entitySurface);
            EXPECT_EQ((tr.refdef.drawSurfs[0].sort >> QSORT_ENTITYNUM_SHIFT) & 1023, 0u);
        }
    }

    // r_drawentities 0 adds none
    Cvar_Set("r_drawentities", "0");
    ents[0].e = SC_Sprite(100);
    tr.refdef.numDrawSurfs = 0;
    R_AddEntitySurfaces();
    EXPECT_EQ(tr.refdef.numDrawSurfs, 0);

    // These calls go straight to R_AddEntitySurface, which still dispatches with r_drawentities at
    // 0; only the loop over the entities heeds that setting.
    ents[0].e.reType = 15;
    thError_t e = TH_Catch([] { R_AddEntitySurface(0); });
    EXPECT_STREQ(e.text, "R_AddEntitySurfaces: Bad reType");
    ents[0].e.reType = RT_MODEL;
    renderModel_t *model = R_GetModelByHandle(0);
    const int type = model->type;
    // The model behind handle 0 is shared, so its type is put back as soon as the error is caught
    // and before anything is checked.
    model->type = 5;
    e = TH_Catch([] { R_AddEntitySurface(0); });
    model->type = type;
    EXPECT_STREQ(e.text, "R_AddEntitySurfaces: Bad modeltype");
}

// The distance is measured from the mirror's plane x = 100 and the limit is inclusive: 164 and 36
// open the mirror, 164.01 and 35.99 leave just the main view.
TEST_F(GL2SceneTest, AMirrorNeedsItsEntityWithin64Units) {
    const struct {
        float entityX;
        size_t views;
    } cases[] = {{100 + 64, 2}, {100 + 64.01f, 1}, {100 - 64, 2}, {100 - 64.01f, 1}};
    for (const auto &c : cases) {
        R_InitNextFrame();
        rx->ClearScene();
        AddPoly(mirror, SC_Square(100, 0, 0, 10, kRed));
        const vec3_t at = {c.entityX, 0, 0};
        // The same point for the entity and its camera is what makes the surface a mirror; a
        // different camera point makes it a portal.
        refEntity_t e = SC_PortalEntity(at, at);
        rx->AddRefEntityToScene(&e);
        Render(SC_View(0, 0, 64, 64));
        std::vector<gl2Queued_t> views = QueuedViews();
        ASSERT_EQ(views.size(), c.views) << c.entityX;
        // The eye at x = 0 reflected in the plane x = 100 lands at x = 200. The result is the same
        // for entities at 164 and 36, since the plane and not the entity sets the reflection.
        if (c.views == 2) {
            // the mirror's view is queued first, then the outer one
            EXPECT_TRUE(views[0].viewParms.isPortal);
            EXPECT_TRUE(views[0].viewParms.isMirror);
            EXPECT_TRUE(views[0].viewParms.flags & VIEWFL_NO_FIRST_PERSON);
            EXPECT_FALSE(views[1].viewParms.isPortal);
            // the mirrored eye stands behind the mirror, looking back
            EXPECT_NEAR(views[0].viewParms.orient.origin[0], 200, 1e-3);
            EXPECT_NEAR(views[0].viewParms.orient.axis[0][0], -1, 1e-5);
            // it clips at the mirror: what lies on the viewer's side of it is seen
            EXPECT_NEAR(views[0].viewParms.portalPlane.normal[0], -1, 1e-5);
            // With normal (-1, 0, 0) and distance -100 the kept side is -x >= -100, that is x <=
            // 100, where the viewer is.
            EXPECT_NEAR(views[0].viewParms.portalPlane.dist, -100, 1e-3);
        }
    }
}

TEST_F(GL2SceneTest, AThirdPersonEntityIsSeenInTheMirrorOnly) {
    AddPoly(mirror, SC_Square(100, 0, 0, 10, kRed));
    const vec3_t at = {100, 0, 0};
    refEntity_t mark = SC_PortalEntity(at, at);
    rx->AddRefEntityToScene(&mark);
    // The order of adding gives the entity numbers checked below: the portal entity is 0, the
    // player 1 and the gun 2. The mirror poly belongs to no entity and carries the world's number,
    // 1023.
    refEntity_t player = SC_Sprite(50), gun = SC_Sprite(20);
    player.renderfx = RF_THIRD_PERSON;
    gun.renderfx = RF_FIRST_PERSON;
    rx->AddRefEntityToScene(&player);
    rx->AddRefEntityToScene(&gun);
    Render(SC_View(0, 0, 64, 64));
    std::vector<gl2Queued_t> views = QueuedViews();
    ASSERT_EQ(views.size(), 2u);
    auto entities = [](const gl2Queued_t &v) {
        std::vector<int> n;
        for (int i = 0; i < v.numDrawSurfs; i++) n.push_back((v.drawSurfs[i].sort >> QSORT_ENTITYNUM_SHIFT) & 1023);
        // The queue is ordered by sort key, so the numbers are sorted here to compare which
        // entities are present and not their drawing order.
        std::sort(n.begin(), n.end());
        return n;
    };
    EXPECT_EQ(entities(views[0]), (std::vector<int>{1, 1023}));  // the mirror: the player and the mirror
    EXPECT_EQ(entities(views[1]), (std::vector<int>{2, 1023}));  // the main view: the gun and the mirror
}

TEST_F(GL2SceneTest, PortalViewsOpenOnlyWhenSeenAndAllowed) {
    // The recursion warning counted below is a developer message and is printed only with this on.
    Cvar_Set("developer", "1");
    // The range of 256 closes the portal shader at 300 but not the mirror at 1500. The view looks
    // along +x, so a distance of -100 puts the surface behind the eye.
    const struct {
        const char *title;
        qhandle_t shader;
        float distance;
        bool facing;
        const char *setting;
        size_t views;
    } cases[] = {
        {"portal in range", portal, 100, true, nullptr, 2},
        {"portal seen from behind", portal, 100, false, nullptr, 1},
        {"portal beyond its range of 256", portal, 300, true, nullptr, 1},
        {"mirror far away", mirror, 1500, true, nullptr, 2},
        {"mirror seen from behind", mirror, 100, false, nullptr, 1},
        {"mirror off screen", mirror, -100, true, nullptr, 1},
        {"r_noportals", mirror, 100, true, "r_noportals", 1},
        {"r_fastsky 1", mirror, 100, true, "r_fastsky", 1},
    };
    for (const auto &c : cases) {
        R_InitNextFrame();
        rx->ClearScene();
        // Both settings go back to 0 in every round, so that one case's setting can't close the
        // portal of the next.
        Cvar_Set("r_noportals", "0");
        Cvar_Set("r_fastsky", "0");
        if (c.setting) Cvar_Set(c.setting, "1");
        AddPoly(c.shader, SC_Square(c.distance, 0, 0, 10, kRed, c.facing));
        const vec3_t at = {c.distance, 0, 0};
        refEntity_t e = SC_PortalEntity(at, c.shader == mirror ? at : kCamera);
        rx->AddRefEntityToScene(&e);
        // An opened portal queues its own view, which meets the same surface again and refuses it
        // with one warning. A portal that stays shut never gets that far, so it gives none.
        std::string out = Render(SC_View(0, 0, 64, 64));
        EXPECT_EQ(QueuedViews().size(), c.views) << c.title;
        EXPECT_EQ(tess.numIndexes, 0) << "the off-screen test leaves no batch";
        // inside the portal's view its own surface is refused once
        EXPECT_EQ(SC_Occurrences(out, "WARNING: recursive mirror/portal found\n"), c.views == 2 ? 1 : 0) << c.title;
    }
    // The last case leaves r_fastsky at 1, which would keep the mirror below from opening.
    Cvar_Set("r_noportals", "0");
    Cvar_Set("r_fastsky", "0");

    // r_portalOnly: the mirrored picture replaces the main view
    R_InitNextFrame();
    rx->ClearScene();
    AddPoly(mirror, SC_Square(100, 0, 0, 10, kRed));
    const vec3_t at = {100, 0, 0};
    refEntity_t e = SC_PortalEntity(at, at);
    rx->AddRefEntityToScene(&e);
    Cvar_Set("r_portalOnly", "1");
    Render(SC_View(0, 0, 64, 64));
    std::vector<gl2Queued_t> views = QueuedViews();
    // One view alone could also mean that the mirror never opened, so isMirror is checked to tell
    // which of the two was kept.
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(views[0].viewParms.isMirror);
}

TEST_F(GL2SceneTest, PortalCamerasAndTheirRotation) {
    std::vector<polyVert_t> square = SC_Square(100, 0, 0, 10, kRed);
    srfPoly_t poly{SURFTYPE_POLYCHAIN, portal, 0, 4, square.data()};
    // The surface pointer leads to the poly's first field, its surface type, by which the reader
    // learns what kind of surface it has.
    drawSurf_t surf{0, 0, (int *)&poly};
    const vec3_t at = {100, 0, 0};
    trRefEntity_t ents[1]{};
    tr.refdef.entities = ents;
    tr.refdef.num_entities = 1;
    orientationr_t s, c;
    vec3_t pvs;
    qboolean isMirror = qfalse;

    // a mirror: the camera on the surface, looking back
    ents[0].e = SC_PortalEntity(at, at);
    ASSERT_TRUE(R_GetPortalOrientations(&surf, REFENTITYNUM_WORLD, &s, &c, pvs, &isMirror));
    EXPECT_TRUE(isMirror);
    EXPECT_NEAR(fabsf(s.axis[0][0]), 1, 1e-5);
    EXPECT_NEAR(c.origin[0], 100, 1e-3);
    EXPECT_NEAR(c.axis[0][0], -s.axis[0][0], 1e-5);

    // Yields the portal camera's up axis for one setting of the entity's rotation fields. The
    // result goes out through axis2 because ASSERT_TRUE needs a function returning void.
    auto cameraUp = [&](int oldframe, int frame, int skin, int time, vec3_t axis2) {
        ents[0].e = SC_PortalEntity(at, kCamera);
        ents[0].e.oldframe = oldframe, ents[0].e.frame = frame, ents[0].e.skinNum = skin;
        tr.refdef.time = time;
        // Starts as the opposite of the expected answer, so the check proves that the call wrote
        // it.
        isMirror = qtrue;
        ASSERT_TRUE(R_GetPortalOrientations(&surf, REFENTITYNUM_WORLD, &s, &c, pvs, &isMirror));
        EXPECT_FALSE(isMirror);
        EXPECT_TRUE(VectorCompare(pvs, kCamera));
        EXPECT_TRUE(VectorCompare(c.origin, kCamera));
        VectorCopy(c.axis[2], axis2);
    };
    // Rounding can lift the product of two unit vectors just above 1, where acos gives NaN, hence
    // the cap. The angle carries no sign.
    auto degrees = [](const vec3_t a, const vec3_t b) { return acos(std::min(1.0, (double)DotProduct(a, b))) * 180 / M_PI; };
    vec3_t still, rolled;
    cameraUp(0, 0, 0, 0, still);
    EXPECT_EQ(still[2], 1);
    cameraUp(0, 0, 30, 999, rolled);  // fixed
    EXPECT_NEAR(degrees(still, rolled), 30, 0.01);
    // At 1500 ms, 20 degrees a second makes 30 degrees.
    cameraUp(1, 20, 0, 1500, rolled);  // continuous: 20 degrees a second
    EXPECT_NEAR(degrees(still, rolled), 30, 0.01);
    // With a speed of 0 the roll swings by up to 4 degrees: 10 at time 0, about 13.99 at 500 and
    // about 7.87 at 1234.
    for (int t : {0, 500, 1234}) {  // swinging around the skin number
        cameraUp(1, 0, 10, t, rolled);
        EXPECT_NEAR(degrees(still, rolled), fabs(10 + 4 * sin(0.003 * t)), 0.01) << t;
    }

    // no portal entity near the plane
    ents[0].e = SC_PortalEntity(kCamera, kCamera);
    EXPECT_FALSE(R_GetPortalOrientations(&surf, REFENTITYNUM_WORLD, &s, &c, pvs, &isMirror));
}
