// Shadows in the built room on the offscreen context: a box's projected
// shadow on the floor under it, a dynamic light's cube views beside the lit
// room, and the column's shadow from the sun of a sky shader.
#include "renderergl2/gl2_room_fixture.h"

namespace {

// A floor point far from every other shadow caster, in front of the view.
const float kFloor[3] = {-32, -64, 0};

// Whether a is darker than b by at least a fraction of b on every channel.
::testing::AssertionResult Darker(rgb_t a, rgb_t b, float fraction) {
    for (int i = 0; i < 3; i++)
        if (a[i] > b[i] * (1 - fraction))
            return ::testing::AssertionFailure() << a[0] << "," << a[1] << "," << a[2] << " is not darker than " << b[0]
                                                 << "," << b[1] << "," << b[2];
    return ::testing::AssertionSuccess();
}

class GL2RoomShadowTest : public GL2RoomTest {
   protected:
    // Per-pixel lighting: the sun's shadow and the lit light pass need it.
    static void PerPixel(void) {
        Set("r_normalMapping", "1");
        Set("r_specularMapping", "1");
    }
};

}  // namespace

TEST_F(GL2RoomShadowTest, AFloatingBoxShadowsTheFloorUnderIt) {
    const qhandle_t box = rx->RegisterModel(RR_MODEL);
    ASSERT_NE(box, 0);
    // the grid's light from straight above (longitude 0), so that the
    // shadow falls straight down
    const worldData_t &w = s_worldData;
    for (int i = 0; i < w.lightGridBounds[0] * w.lightGridBounds[1] * w.lightGridBounds[2]; i++)
        ((byte *)w.lightGridData)[i * 8 + 6] = 0;
    // the box's bottom 24 above the floor
    refEntity_t e = RR_ModelEntity(box);
    VectorSet(e.origin, kFloor[0], kFloor[1], 40);
    VectorCopy(e.origin, e.oldorigin);

    DrawRoom();
    const rgb_t floor = PixelAt(kFloor[0], kFloor[1], 0);
    struct {
        float x, y;
        bool shadowed;
    } const points[] = {{0, 0, true}, {8, 8, true}, {-8, -8, true}, {0, 60, false}, {0, -60, false}, {48, 0, false}};

    // cg_shadows 1: nothing on the floor
    Set("cg_shadows", "1");
    DrawRoom([&] { rx->AddRefEntityToScene(&e); });
    for (const auto &p : points) EXPECT_TRUE(Near(PixelAt(kFloor[0] + p.x, kFloor[1] + p.y, 0), floor, 2)) << p.x << " " << p.y;

    Set("cg_shadows", "4");
    DrawRoom([&] { rx->AddRefEntityToScene(&e); });
    ASSERT_EQ(tr.refdef.num_pshadows, 1);
    for (const auto &p : points) {
        const rgb_t got = PixelAt(kFloor[0] + p.x, kFloor[1] + p.y, 0);
        if (p.shadowed)
            EXPECT_TRUE(Darker(got, floor, 0.5f)) << p.x << " " << p.y;
        else
            EXPECT_TRUE(Near(got, floor, 2)) << p.x << " " << p.y;
    }
}

TEST_F(GL2RoomShadowTest, ALightsCubeViewsLeaveTheLitRoomAsItWas) {
    // a light beside the column: the floor on both sides of it lit
    const float light[3] = {128, -24, 40};
    std::string frames[2];
    for (int mode = 1; mode <= 2; mode++) {
        RestartWith([&] {
            Set("r_dlightMode", mode == 1 ? "1" : "2");
            PerPixel();
        });
        if (mode == 2) {
            ASSERT_NE(tr.shadowCubemaps[0], nullptr);
        }
        DrawRoom();
        const rgb_t unlit = PixelAt(128, 112, 0);
        DrawRoom([&] { rx->AddLightToScene(light, 300, 1, 1, 1); });
        frames[mode - 1] = GLPixels(0, 0, 640, 480);
        EXPECT_TRUE(Darker(unlit, PixelAt(128, 112, 0), 0.3f)) << mode;
        EXPECT_TRUE(Darker(unlit, PixelAt(128, -160, 0), 0.3f)) << mode;
    }
    // the six depth views drawn into the render target's corner before the
    // main view, and the cube bound to the lit pass, change no pixel
    EXPECT_TRUE(frames[0] == frames[1]);
}

TEST_F(GL2RoomShadowTest, TheSunOfTheSkyShaderCastsTheColumnsShadow) {
    // the sun 75 degrees high towards +x: the column's shadow falls on the
    // floor towards the view, 69 units long
    auto withSun = [&](const char *sunShadows) {
        RestartWith([&] {
            Set("r_sunShadows", sunShadows);
            PerPixel();
            std::string script = RR_ShaderScript();
            script.insert(script.find("skyparms"), "y3gl2_sun 1 1 1 2 0 75 0.5\n");
            TH_WriteFile(base.path, BASEGAME "/scripts/room.shader", script.data(), script.size());
        });
    };
    const float inShadow[][2] = {{80, -96}, {60, -100}}, beside[][2] = {{80, -150}, {60, -150}, {40, -140}};

    withSun("0");
    ASSERT_FALSE(tr.sunShadowsEnabled);
    DrawRoom();
    const rgb_t floor = PixelAt(80, -150, 0);
    for (const auto &p : inShadow) EXPECT_TRUE(Near(PixelAt(p[0], p[1], 0), floor, 2)) << p[0] << " " << p[1];

    withSun("1");
    ASSERT_TRUE(tr.sunShadowsEnabled);
    DrawRoom();
    const rgb_t lit = PixelAt(80, -150, 0);
    for (const auto &p : beside) EXPECT_TRUE(Near(PixelAt(p[0], p[1], 0), lit, 3)) << p[0] << " " << p[1];
    EXPECT_TRUE(Near(lit, floor, 6));  // the sun nearly overhead: almost the light map alone
    // in the shadow the light map counts by the sun's shadow scale, 0.5
    for (const auto &p : inShadow) {
        const rgb_t got = PixelAt(p[0], p[1], 0);
        EXPECT_TRUE(Darker(got, lit, 0.4f)) << p[0] << " " << p[1];
        for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], floor[i] / 2, 3) << p[0] << " " << p[1];
    }
}
