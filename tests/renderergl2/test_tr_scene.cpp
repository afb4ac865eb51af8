// Scenes of the GLSL library through its static code on the offscreen
// context, read at the record level: what the export table's scene slots
// keep and refuse, the scene record a view fills (sun, extension record,
// lights), and the commands a frame's scenes queue.
#include <cmath>

#include "renderergl2/gl2_scene_fixture.h"

namespace {

const byte kRed[4] = {255, 0, 0, 255};

// The n vertices lie on a circle of radius 10 about the x axis, in the plane at the given x, so a
// polygon's bounding box has no depth in x. Polygon(4, 200), for example, spans 200 .. 200 in x
// and -10 .. 10 in y and z. n must not be negative, since the vector takes it as its size.
std::vector<polyVert_t> Polygon(int n, float x = 100) {
    std::vector<polyVert_t> v(n);
    for (int i = 0; i < n; i++) {
        v[i].xyz[0] = x;
        v[i].xyz[1] = 10 * cosf(2 * (float)M_PI * i / n);
        v[i].xyz[2] = 10 * sinf(2 * (float)M_PI * i / n);
        memcpy(v[i].modulate, kRed, 4);
    }
    return v;
}

}  // namespace

// The entity count runs on through a render and a ClearScene: 600 adds before and 424 after make
// 1024, and the last of them is the one expected to be dropped with a message.
TEST_F(GL2SceneTest, EntitiesStopAtTheFrameLimitOverAllScenes) {
    Cvar_Set("developer", "1");
    refEntity_t e = SC_Sprite(100);
    std::string out = TH_Printed([&] {
        for (int i = 0; i < 600; i++) rx->AddRefEntityToScene(&e);
    });
    Render(SC_View(0, 0, 64, 64));
    out += TH_Printed([&] {
        rx->ClearScene();
        for (int i = 0; i < 424; i++) rx->AddRefEntityToScene(&e);
    });
    EXPECT_EQ(r_numentities, MAX_REFENTITIES);
    EXPECT_EQ(SC_Occurrences(out, "RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n"), 1);
}

TEST_F(GL2SceneTest, NaNOriginsAndBadTypesAreRefused) {
    refEntity_t e = SC_Sprite(100);
    e.origin[2] = NAN;
    // Both adds are refused, but the message is expected once, so a bad entity sent again and
    // again does not flood the console.
    std::string out = TH_Printed([&] {
        rx->AddRefEntityToScene(&e);
        rx->AddRefEntityToScene(&e);
    });
    EXPECT_EQ(r_numentities, 0);
    EXPECT_EQ(SC_Occurrences(out, "RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n"), 1);

    e = SC_Sprite(100);
    // A bad type raises an error, unlike the NaN origin, which is refused with a printed message;
    // the count stays 0 either way.
    e.reType = 15;
    thError_t err = TH_Catch([&] { rx->AddRefEntityToScene(&e); });
    EXPECT_TRUE(err.raised);
    EXPECT_STREQ(err.text, "RE_AddRefEntityToScene: bad reType 15");
    EXPECT_EQ(r_numentities, 0);

    // a left-handed frame is marked
    e = SC_Sprite(100);
    e.axis[1][1] = -1;
    rx->AddRefEntityToScene(&e);
    // The refused entities took no slot, so this one is entry 0.
    EXPECT_TRUE(backEndData->entities[0].axesFlipped);
}

TEST_F(GL2SceneTest, PolygonVertexCountsAndThePoolLimits) {
    Cvar_Set("developer", "1");
    const struct {
        int verts;
        bool kept;
    } cases[] = {{0, false}, {-5, false}, {2, false}, {3, true}, {999, true}, {1000, false}};
    for (const auto &c : cases) {
        // The counts start from zero again for each case, so they can be compared with that case's
        // polygon alone.
        R_InitNextFrame();
        // For the counts 0 and -5 one vertex is still built: v.data() then points at a real
        // vertex, and the vector never gets a negative size.
        std::vector<polyVert_t> v = Polygon(c.verts > 0 ? c.verts : 1);
        std::string out = TH_Printed([&] { rx->AddPolyToScene(flat, c.verts, v.data(), 1); });
        EXPECT_EQ(r_numpolys, c.kept ? 1 : 0) << c.verts;
        EXPECT_EQ(r_numpolyverts, c.kept ? c.verts : 0) << c.verts;
        // A warning is expected exactly when the polygon is refused: both a missing and a needless
        // one fail.
        EXPECT_EQ(out.find("WARNING: RE_AddPolyToScene") != std::string::npos, !c.kept) << c.verts << out;
    }

    // a polygon count of 0 adds nothing
    R_InitNextFrame();
    std::vector<polyVert_t> four = Polygon(999);
    rx->AddPolyToScene(flat, 3, four.data(), 0);
    EXPECT_EQ(r_numpolys, 0);

    // a batch that overflows the vertex pool halfway keeps what fitted
    std::vector<polyVert_t> many;
    for (int i = 0; i < 4; i++) many.insert(many.end(), four.begin(), four.end());
    // The pool must hold three polygons of 999 vertices (2997) but not four (3996); with another
    // limit the batch below would not overflow at its fourth polygon.
    ASSERT_LT(3 * 999, max_polyverts);
    ASSERT_GT(4 * 999, max_polyverts);
    std::string out = TH_Printed([&] { rx->AddPolyToScene(flat, 999, many.data(), 4); });
    EXPECT_EQ(r_numpolys, 3);
    EXPECT_EQ(r_numpolyverts, 3 * 999);
    EXPECT_NE(out.find("WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n"), std::string::npos);
}

TEST_F(GL2SceneTest, PolygonsTakeTheLowestFogTheirBoxTouches) {
    // fog 1 ends where the polygon begins; 2 and 3 both hold the second one
    UseWorld({{{{0, -50, -50}}, {{100, 50, 50}}}, {{{190, -50, -50}}, {{300, 50, 50}}}, {{{150, -50, -50}}, {{300, 50, 50}}}});
    AddPoly(flat, Polygon(4, 100));
    AddPoly(flat, Polygon(4, 200));
    AddPoly(flat, Polygon(4, 500));
    // The polygon at x 100 just touches the far side of fog 1, and touching counts. The one at 200
    // lies in both 2 and 3 and takes the lower number; the one at 500 meets none and gets 0.
    EXPECT_EQ(backEndData->polys[0].fogIndex, 1);
    EXPECT_EQ(backEndData->polys[1].fogIndex, 2);
    EXPECT_EQ(backEndData->polys[2].fogIndex, 0);

    // the scene's no-fog flag keeps the fog out of the keys, not the polygon
    Render(SC_View(0, 0, 64, 64, 0x8 | SC_NO_WORLD));
    std::vector<gl2Queued_t> views = QueuedViews();
    ASSERT_EQ(views.size(), 1u);
    // The fog number sits in five bits of the sort key, from bit 2 up.
    for (int i = 0; i < views[0].numDrawSurfs; i++) EXPECT_EQ((views[0].drawSurfs[i].sort >> 2) & 31, 0u);
}

TEST_F(GL2SceneTest, ASceneWithoutTheWorld) {
    UseWorld();
    // A sun and a shadow scale other than zero, so that the zeros expected below show the scene
    // leaving them out.
    tr.sunColor[0] = tr.sunColor[1] = tr.sunColor[2] = 255;
    tr.sunShadowScale = 0.5f;
    // Different patterns in the old mask and in the view's tell which of them the scene ended up
    // with: 0xaa means that the view's 0x55 was not copied.
    memset(tr.refdef.areamask, 0xaa, sizeof(tr.refdef.areamask));
    renderView_t view = SC_View(0, 0, 64, 64);
    memset(view.areamask, 0x55, sizeof(view.areamask));
    Render(view);
    std::vector<gl2Queued_t> q = Queued();
    ASSERT_EQ(q.size(), 1u);  // the main view alone: no extra view, no post-processing
    EXPECT_EQ(q[0].id, RCMD_DRAW_SURFS);
    EXPECT_EQ(q[0].refdef.areamask[0], 0xaa);
    EXPECT_FALSE(q[0].refdef.areamaskModified);
    EXPECT_EQ(q[0].refdef.sunLight[0], 0);
    EXPECT_EQ(q[0].refdef.sunAmbient[2], 0);
    EXPECT_EQ(q[0].viewParms.zFar, 2048);
    EXPECT_EQ(q[0].refdef.blurFactor, 0);

    // with the world: the mask is taken, the sun lit, post-processing queued
    R_InitNextFrame();
    Render(SC_View(0, 0, 64, 64, 0), nullptr);
    q = Queued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].id, RCMD_DRAW_SURFS);
    EXPECT_EQ(q[1].id, RCMD_POSTPROCESS);
    EXPECT_TRUE(q[0].refdef.areamaskModified);
    // With r_mapOverBrightBits at 2, for example, scale is 4 / 255: the sun colour 255 gives a
    // light of 4 and an ambient of 2, or plainly 0.5 when r_sunlightMode is 1.
    const float scale = (float)(1 << r_mapOverBrightBits->integer) / 255.0f;
    EXPECT_FLOAT_EQ(q[0].refdef.sunLight[0], 255 * scale);
    EXPECT_FLOAT_EQ(q[0].refdef.sunAmbient[0], r_sunlightMode->integer == 1 ? 0.5f : 255 * scale * 0.5f);
}

TEST_F(GL2SceneTest, AWorldSceneNeedsAWorld) {
    thError_t e{};
    Render(SC_View(0, 0, 64, 64, 0), &e);
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "R_RenderScene: NULL worldmodel");
    // The error comes before anything is queued, so no half-made view is left for the back end.
    EXPECT_TRUE(Queued().empty());
}

TEST_F(GL2SceneTest, TheViewExtensionGivesBlurAndSun) {
    // The extension has no pointer of its own: it is found right behind the view in memory, so the
    // two must share one record with no padding between them.
    struct {
        renderView_t view;
        viewExtension_t extension;
    } record{};
    record.view = SC_View(0, 0, 64, 64);
    record.extension = {0.75f, {0, 0, 1}, {1, 0.5f, 0.25f}, {0.1f, 0.2f, 0.3f}};
    static_assert(offsetof(decltype(record), extension) == sizeof(renderView_t), "the record follows the view");

    // Flag 0x10 alone announces the blur strength; 0x30 adds 0x20 for the sun's direction, light
    // and ambient. The same record serves both renders, so the flags make the difference.
    record.view.rdflags = SC_NO_WORLD | 0x10;
    Render(record.view);
    record.view.rdflags = SC_NO_WORLD | 0x30;
    Render(record.view);
    std::vector<gl2Queued_t> views = QueuedViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].refdef.blurFactor, 0.75f);
    EXPECT_EQ(views[0].refdef.sunLight[0], 0);  // sun values only with 0x20
    EXPECT_EQ(views[1].refdef.sunDir[2], 1);
    EXPECT_EQ(views[1].refdef.sunLight[1], 0.5f);
    EXPECT_EQ(views[1].refdef.sunAmbient[2], 0.3f);
}

// Each scene takes the polygons and lights added since the previous render, while the pools and
// the surface list keep growing over the frame.
TEST_F(GL2SceneTest, ASecondSceneSeesOnlyWhatCameAfterTheFirst) {
    AddPoly(flat, Polygon(4));
    AddPoly(flat, Polygon(4, 110));
    const vec3_t origin = {0, 0, 0};
    rx->AddLightToScene(origin, 100, 1, 1, 1);
    Render(SC_View(0, 0, 64, 64));
    AddPoly(flat2, Polygon(4, 120));  // no clear: the marks moved with the render
    Cvar_Set("r_dynamiclight", "0");
    rx->AddLightToScene(origin, 100, 1, 1, 1);
    rx->AddAdditiveLightToScene(origin, 100, 1, 1, 1);
    Render(SC_View(0, 0, 64, 64));

    std::vector<gl2Queued_t> views = QueuedViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].numDrawSurfs, 2);
    EXPECT_EQ(views[0].refdef.num_dlights, 1);
    EXPECT_EQ(views[1].numDrawSurfs, 1);
    // The first scene's two surfaces take entries 0 and 1, so the second scene's begin at entry 2.
    EXPECT_EQ(views[1].drawSurfs, backEndData->drawSurfs + 2);  // appended after the first scene's
    EXPECT_EQ(views[1].refdef.numPolys, 1);
    EXPECT_EQ(views[1].refdef.num_dlights, 0);  // r_dynamiclight 0
    // One light from before the first render and two from after it: the cvar empties the scene's
    // light list, not the pool.
    EXPECT_EQ(r_numdlights, 3);                 // the lights still pooled
    EXPECT_EQ(tr.frameSceneNum, 2);
}
