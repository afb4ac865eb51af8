// Light flares in the built room on the offscreen context: the depth the
// flare pass reads back is the room's own, so the flare just before the far
// wall glows and one behind the crate does not.
#include "renderergl2/gl2_room_fixture.h"

namespace {

// A flare in the room's middle, hidden from the view by the crate.
const float kHiddenFlare[3] = {110, -8, 32};

}  // namespace

class GL2RoomFlareTest : public GL2RoomTest {
   protected:
    void SetUp() override {
        GL2RoomTest::SetUp();
        // the room again, with the hidden flare
        TH_Catch([this] { TH_Printed([this] { rx->Shutdown(qfalse); }); });
        MapBuilder mb = RR_RoomMap();
        mb.AddFlare({kHiddenFlare[0], kHiddenFlare[1], kHiddenFlare[2]}, {1, 1, 1}, {-1, 0, 0});
        MB_WriteToGame(base.path, "flares", mb.Build());
        thError_t e{};
        const std::string out = Register(&e);
        ASSERT_FALSE(e.raised) << e.text << out;
        e = TH_Catch([&] { TH_Printed([&] { rx->LoadWorld("maps/flares.bsp"); }); });
        ASSERT_FALSE(e.raised) << e.text;
    }
    void TearDown() override {
        Cvar_Set("r_flares", "0");
        Cvar_Set("r_flareFade", "7");
        GL2RoomTest::TearDown();
    }
};

TEST_F(GL2RoomFlareTest, AFlareBeforeTheWallGlowsAndOneBehindTheCrateDoesNot) {
    const rrPixel_t shown = RR_Project(view, RR_FLARE), hidden = RR_Project(view, kHiddenFlare);
    DrawRoom();
    const rgb_t wall = Pixel(shown), crate = Pixel(hidden);

    Cvar_Set("r_flares", "1");
    Cvar_Set("r_flareFade", "1000");  // in at once: the frames are a millisecond apart
    for (int frame = 0; frame < 3; frame++) DrawRoom();
    const rgb_t glow = Pixel(shown);
    for (int i = 0; i < 3; i++) EXPECT_GE(glow[i], std::min(255, wall[i] + 40)) << i;
    EXPECT_TRUE(Near(Pixel(hidden), crate, 2));

    // the hidden flare faded out and left the list; the shown one stays
    int active = 0;
    for (flareState_t *f = r_activeFlares; f; f = f->next) {
        active++;
        EXPECT_TRUE(f->visible);
        EXPECT_FLOAT_EQ(f->drawIntensity, 1);
    }
    EXPECT_EQ(active, 1);
}
