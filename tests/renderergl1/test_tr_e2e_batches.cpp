// The batching over a whole world: the tile field of about 3,300 faces in
// view, drawn by the static library on an offscreen context, takes one
// glDrawElements per shader, fog and lightmap combination in view, not one
// per surface.
#include "renderergl1/world_fixture.h"

class GL1BatchTest : public GL1OffscreenWorldTest {
   protected:
    void Prepare(void) override {
        GW_WriteTileFieldImages(home.path);
        MB_WriteToGame(home.path, "field", GW_TileField().Build());
    }
    void TearDown() override {
        GW_CountDrawCalls(false);
        Cvar_Set("r_primitives", "0");
        GL1OffscreenWorldTest::TearDown();
    }
};

TEST_F(GL1BatchTest, DrawCallsFollowTheShaderCombinationsInViewNotTheSurfaces) {
    thError_t e = TH_Catch([&] { TH_Printed([&] { rx->LoadWorld("maps/field.bsp"); }); });
    ASSERT_FALSE(e.raised) << e.text;
    Cvar_Set("r_primitives", "2");  // a batch is one glDrawElements
    GW_CountDrawCalls(true);
    gw_drawCalls = 0;
    int surfaces = 0;
    size_t combinations = 0;
    e = TH_Catch([&] {
        TH_Printed([&] {
            R_InitNextFrame();
            const renderView_t view = GW_TileFieldView(1000);
            rx->RenderScene(&view);
            surfaces = tr.refdef.numDrawSurfs;
            combinations = GW_FrameShaderCombinations();
            R_IssuePendingRenderCommands();
        });
    });
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_GT(surfaces, 3000);
    EXPECT_EQ(combinations, (size_t)GW_FIELD_SHADERS * GW_FIELD_LIGHTMAPS);
    EXPECT_EQ(gw_drawCalls, (int)combinations) << surfaces << " surfaces";
}
