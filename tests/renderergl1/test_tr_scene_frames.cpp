// Whole frames of scenes on the loaded fixed-function library, read back
// from a screenshot of the finished frame: two scenes of one frame, and
// hostile module input.
#include <functional>

#include "renderergl1/gl1_fixture.h"
#include "renderergl1/scene_records.h"

namespace {

const byte kRed[4] = {255, 0, 0, 255}, kGreen[4] = {0, 255, 0, 255};

const int W = 640, H = 480;

std::string TgaPixel(const std::string &tga, int x, int y) {
    size_t at = 18 + ((size_t)(H - 1 - y) * W + x) * 3;
    if (tga.size() < at + 3) return "";
    return {(char)tga[at + 2], (char)tga[at + 1], (char)tga[at]};  // as RGB
}
std::string Rgb(int r, int g, int b) { return {(char)r, (char)g, (char)b}; }

}  // namespace

class GL1SceneFrameTest : public GL1Test {
   protected:
    void SetUp() override {
        GL1Test::SetUp();
        SC_WriteScripts(base.path);
    }
};

// Scene one in the left half, scene two in the right: each draws its own
// polygon, and the first scene's survives until the frame ends.
TEST_F(GL1SceneFrameTest, TwoScenesOfAFrameBothDraw) {
    Cvar_Set("r_clear", "1");  // the clear colour (255, 0, 128) where nothing is drawn
    Register();
    const qhandle_t flat = rx->RegisterShader("scenes/flat");
    ASSERT_NE(flat, 0);
    rx->BeginFrame(STEREO_CENTER);
    rx->ClearScene();
    std::vector<polyVert_t> red = SC_Square(100, 0, 0, 20, kRed);
    rx->AddPolyToScene(flat, 4, red.data(), 1);
    renderView_t left = SC_View(0, 0, W / 2, H);
    rx->RenderScene(&left);
    std::vector<polyVert_t> green = SC_Square(100, 0, 50, 20, kGreen);  // above the centre
    rx->AddPolyToScene(flat, 4, green.data(), 1);
    renderView_t right = SC_View(W / 2, 0, W / 2, H);
    rx->RenderScene(&right);
    Command("screenshot scenes");
    rx->EndFrame(nullptr, nullptr);

    std::string tga = HomeFile("screenshots/scenes.tga");
    ASSERT_EQ(tga.size(), 18u + W * H * 3);
    EXPECT_EQ(TgaPixel(tga, W / 4, H / 2), Rgb(255, 0, 0));
    EXPECT_EQ(TgaPixel(tga, W / 4, H / 2 - 120), Rgb(255, 0, 128));  // scene one has no green
    EXPECT_EQ(TgaPixel(tga, 3 * W / 4, H / 2 - 120), Rgb(0, 255, 0));
    EXPECT_EQ(TgaPixel(tga, 3 * W / 4, H / 2), Rgb(255, 0, 128));  // scene two has no red
}

// Module input that a scene must survive: degenerate views, NaN, more
// vertexes than the frame holds, handles out of range, many portal marks.
TEST_F(GL1SceneFrameTest, HostileScenesDrawWithoutFault) {
    Cvar_Set("developer", "1");
    Register();
    const qhandle_t flat = rx->RegisterShader("scenes/flat");
    std::vector<polyVert_t> square = SC_Square(100, 0, 0, 20, kRed);
    std::vector<polyVert_t> nan = square;
    nan[1].xyz[2] = NAN;
    std::vector<polyVert_t> huge(3001, square[0]);
    refEntity_t portalMark = SC_PortalEntity(vec3_origin, vec3_origin);
    refEntity_t sprite = SC_Sprite(100);
    sprite.customShader = 1000000;

    struct hostile_t {
        const char *title;
        std::function<void(renderView_t &)> change;
    };
    const hostile_t cases[] = {
        {"fov 0", [](renderView_t &v) { v.fov_x = v.fov_y = 0; }},
        {"fov 180", [](renderView_t &v) { v.fov_x = v.fov_y = 180; }},
        {"NaN axis", [](renderView_t &v) { v.viewaxis[0][0] = NAN; }},
        {"width 0", [](renderView_t &v) { v.width = 0; }},
        {"width -5", [](renderView_t &v) { v.width = -5; }},
        {"height 100000", [](renderView_t &v) { v.height = 100000; }},
    };
    for (const hostile_t &c : cases) {
        std::string out;
        thError_t e = Caught([&] {
            out = TH_Printed([&] {
                rx->BeginFrame(STEREO_CENTER);
                rx->ClearScene();
                rx->AddPolyToScene(flat, 4, square.data(), 1);
                rx->AddPolyToScene(flat, 4, nan.data(), 1);
                rx->AddPolyToScene(flat, (int)huge.size(), huge.data(), 1);
                rx->AddPolyToScene(-1, 4, square.data(), 1);
                rx->AddPolyToScene(1000000, 4, square.data(), 1);
                for (int i = 0; i < 1023 - 1; i++) rx->AddRefEntityToScene(&portalMark);
                rx->AddRefEntityToScene(&sprite);
                renderView_t view = SC_View(0, 0, W, H);
                c.change(view);
                rx->RenderScene(&view);
                rx->EndFrame(nullptr, nullptr);
            });
        });
        EXPECT_FALSE(e.raised) << c.title << ": " << e.text;
        EXPECT_NE(out.find("WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached"), std::string::npos)
            << c.title;
        if (c.title[0] != 'w') {  // a view that renders looks the handles up
            EXPECT_NE(out.find("R_GetShaderByHandle: out of range hShader '-1'"), std::string::npos) << c.title;
            EXPECT_NE(out.find("R_GetShaderByHandle: out of range hShader '1000000'"), std::string::npos) << c.title;
        }
    }
}
