// Whole frames of scenes on the offscreen context, read back from the
// window: polygons of a scene without the world drawn where they project,
// nearer ones in front, and a mirror made of a portal-shader polygon and
// its portal entity showing what lies behind the viewer.
#include "renderergl2/gl2_scene_fixture.h"

namespace {

const byte kRed[4] = {255, 0, 0, 255}, kGreen[4] = {0, 255, 0, 255}, kBlue[4] = {0, 0, 255, 255};

::testing::AssertionResult Near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 8) {
    for (int i = 0; i < 3; i++)
        if (abs(got[i] - want[i]) > tolerance)
            return ::testing::AssertionFailure() << got[0] << "," << got[1] << "," << got[2] << " is not " << want[0] << ","
                                                 << want[1] << "," << want[2];
    return ::testing::AssertionSuccess();
}

}  // namespace

class GL2SceneFrameTest : public GL2SceneTest {
   protected:
    qhandle_t red = 0, green = 0, glass = 0;
    void SetUp() override {
        GL2SceneTest::SetUp();
        Cvar_Set2("r_ignoreGLErrors", "0", qtrue);
        red = rx->RegisterShader("scenes/flat");
        green = rx->RegisterShader("scenes/flat2");
        glass = rx->RegisterShader("scenes/glass");
        ASSERT_TRUE(red && green && glass);
        ASSERT_EQ(R_GetShaderByHandle(glass)->sort, SS_PORTAL);
    }
    // The window pixel at x, y counted from the top left.
    static std::array<int, 3> Pixel(int x, int y) {
        std::string rgb = GLPixels(x, 479 - y, 1, 1);
        return {(uint8_t)rgb[0], (uint8_t)rgb[1], (uint8_t)rgb[2]};
    }
    // One frame of one scene over the whole window; fill adds its contents.
    template <class F>
    void Frame(F &&fill) {
        thError_t e = TH_Catch([&] {
            rx->BeginFrame(STEREO_CENTER);
            rx->ClearScene();
            fill();
            renderView_t view = SC_View(0, 0, 640, 480);
            view.fov_y = 73.739795f;  // 4:3 with 90 across
            rx->RenderScene(&view);
            rx->EndFrame(nullptr, nullptr);
        });
        ASSERT_FALSE(e.raised) << e.text;
    }
};

TEST_F(GL2SceneFrameTest, PolygonsDrawWhereTheyProjectNearerInFront) {
    Frame([&] {
        AddPoly(red, SC_Square(100, 0, 0, 20, kRed));      // x 256 .. 384, y 176 .. 304
        AddPoly(green, SC_Square(50, -10, 0, 5, kGreen));  // x 352 .. 416, y 208 .. 272, nearer
    });
    EXPECT_TRUE(Near(Pixel(300, 240), {255, 0, 0}));
    EXPECT_TRUE(Near(Pixel(260, 180), {255, 0, 0}));
    EXPECT_TRUE(Near(Pixel(370, 240), {0, 255, 0}));  // over the red one
    EXPECT_TRUE(Near(Pixel(400, 240), {0, 255, 0}));
    EXPECT_FALSE(Near(Pixel(250, 240), {255, 0, 0}));  // just left of the red square
    EXPECT_FALSE(Near(Pixel(300, 172), {255, 0, 0}));  // and above it
    EXPECT_FALSE(Near(Pixel(370, 204), {0, 255, 0}));  // above the green one

    // the other order of adding draws the same picture
    Frame([&] {
        AddPoly(green, SC_Square(50, -10, 0, 5, kGreen));
        AddPoly(red, SC_Square(100, 0, 0, 20, kRed));
    });
    EXPECT_TRUE(Near(Pixel(370, 240), {0, 255, 0}));
    EXPECT_TRUE(Near(Pixel(300, 240), {255, 0, 0}));
}

TEST_F(GL2SceneFrameTest, AMirrorShowsWhatIsBehindTheViewer) {
    // a mirror 100 ahead; behind the viewer a red square on the left and a
    // blue one on the right, facing the mirror
    auto scene = [&](bool withMirror) {
        Frame([&] {
            if (withMirror) {
                AddPoly(glass, SC_Square(100, 0, 0, 60, kRed));
                const vec3_t at = {100, 0, 0};
                refEntity_t mark = SC_PortalEntity(at, at);
                rx->AddRefEntityToScene(&mark);
            }
            AddPoly(red, SC_Square(-50, 30, 0, 20, kRed, false));
            AddPoly(green, SC_Square(-50, -30, 0, 20, kBlue, false));
        });
    };
    const int leftX = 320 - (int)(320 * 30.0f / 250), rightX = 320 + (int)(320 * 30.0f / 250);
    // without the mirror nothing of them is seen
    scene(false);
    EXPECT_FALSE(Near(Pixel(leftX, 240), {255, 0, 0}));
    EXPECT_FALSE(Near(Pixel(rightX, 240), {0, 0, 255}));

    // the mirrored eye stands 200 ahead looking back: the squares lie 250
    // from it, 30 to either side, and the left one stays on the left
    scene(true);
    EXPECT_TRUE(Near(Pixel(leftX, 240), {255, 0, 0}));
    EXPECT_TRUE(Near(Pixel(rightX, 240), {0, 0, 255}));
    EXPECT_FALSE(Near(Pixel(320, 240), {255, 0, 0}));  // between them
}
