// gl2_room_fixture.h -- GL2RoomTest: the GLSL library's static code on the
// offscreen context with the built room (render_room.h) in its install,
// loaded through the export table, and frames of one scene read back from
// the window at projected pixels.
#pragma once

// first: the library's header asks for the GL prototypes
#include "renderergl2/tr_local.h"

#include <array>
#include <functional>
#include <string>

#include "renderergl2/gl2_fixture.h"
#include "support/render_room.h"

typedef std::array<int, 3> rgb_t;

inline ::testing::AssertionResult Near(rgb_t got, rgb_t want, int tolerance) {
    for (int i = 0; i < 3; i++)
        if (abs(got[i] - want[i]) > tolerance)
            return ::testing::AssertionFailure() << got[0] << "," << got[1] << "," << got[2] << " is not " << want[0] << ","
                                                 << want[1] << "," << want[2] << " within " << tolerance;
    return ::testing::AssertionSuccess();
}

class GL2RoomTest : public GL2StaticTest {
   protected:
    rrView_t view{};

    // Settings of the start (latched ones count), given before it: the
    // plain light-mapped look, without per-pixel lighting and its
    // specular part, and copied to the window as drawn (no tone mapping),
    // unless a test asks for it.
    virtual void Settings() {
        Set("r_normalMapping", "0");
        Set("r_specularMapping", "0");
        Set("r_postProcess", "0");
    }
    static void Set(const char *name, const char *value) { Cvar_Set2(name, value, qtrue); }

    void SetUp() override {
        GL2StaticTest::SetUp();
        RR_WriteRoom(base.path);
        Cvar_Set2("r_ignoreGLErrors", "0", qtrue);
        Settings();
        thError_t e{};
        const std::string out = Register(&e);
        ASSERT_FALSE(e.raised) << e.text << out;
        LoadRoom();
    }
    void TearDown() override {
        tr.world = nullptr;
        GL2StaticTest::TearDown();
    }
    void LoadRoom(void) {
        thError_t e{};
        const std::string out = TH_Printed([&] { e = TH_Catch([&] { rx->LoadWorld("maps/" RR_MAP ".bsp"); }); });
        ASSERT_FALSE(e.raised) << e.text << out;
    }
    // A fresh start with the latched settings given, the room loaded again.
    void RestartWith(const std::function<void()> &settings) {
        TH_Catch([this] { TH_Printed([this] { rx->Shutdown(qfalse); }); });
        settings();
        thError_t e{};
        const std::string out = Register(&e);
        ASSERT_FALSE(e.raised) << e.text << out;
        LoadRoom();
    }
    // One frame of the room seen from the view; fill adds to the scene.
    // What it printed.
    std::string DrawRoom(const std::function<void()> &fill = {}) {
        std::string out;
        thError_t e = TH_Catch([&] {
            out = TH_Printed([&] {
                rx->BeginFrame(STEREO_CENTER);
                rx->ClearScene();
                if (fill) fill();
                const renderView_t rv = RR_RenderView(view, ++time);
                rx->RenderScene(&rv);
                rx->EndFrame(nullptr, nullptr);
            });
        });
        EXPECT_FALSE(e.raised) << e.text << out;
        return out;
    }
    // The window pixel at a point from the top left.
    static rgb_t Pixel(rrPixel_t at) {
        const std::string rgb = GLPixels(at.x, 479 - at.y, 1, 1);
        return {(uint8_t)rgb[0], (uint8_t)rgb[1], (uint8_t)rgb[2]};
    }
    rgb_t PixelAt(float x, float y, float z) const { return Pixel(RR_Project(view, x, y, z)); }

   private:
    int time = 0;
};
