// The back end on a real GL context: the state cache seen through the GL
// state it leaves, 2-D pictures in their colours and blending (read back
// from a screenshot of the finished frame), and cinematic frames.
#include "renderergl1/gl1_fixture.h"

namespace {

const int W = GL1_W, H = GL1_H;

}  // namespace

TEST_F(GL1Test, PicturesAreDrawnInTheirColourAndBlended) {
    Cvar_Set("r_clear", "1");  // the frame starts magenta
    Register();
    Frame();
    // a white picture takes the colour set for it
    const qhandle_t white = rx->RegisterShaderNoMip("*white");
    ASSERT_GT(white, 0);
    float red[4] = {1, 0, 0, 1}, halfGreen[4] = {0, 1, 0, 0.5f};
    rx->BeginFrame(STEREO_CENTER);
    rx->SetColor(red);
    rx->DrawStretchPic(10, 20, 30, 40, 0, 0, 1, 1, white);
    rx->SetColor(halfGreen);
    rx->DrawStretchPic(100, 100, 50, 50, 0, 0, 1, 1, white);
    Command("screenshot pictures");
    rx->EndFrame(nullptr, nullptr);

    std::string tga = HomeFile("screenshots/pictures.tga");
    ASSERT_EQ(tga.size(), 18u + W * H * 3);
    EXPECT_EQ(GL1_TgaPixel(tga, 10, 20), GL1_Rgb(255, 0, 0));  // top-left corner is inside
    EXPECT_EQ(GL1_TgaPixel(tga, 39, 59), GL1_Rgb(255, 0, 0));  // bottom-right corner too
    EXPECT_TRUE(GL1_Near(GL1_TgaPixel(tga, 40, 30), 255, 0, 128));
    EXPECT_TRUE(GL1_Near(GL1_TgaPixel(tga, 25, 60), 255, 0, 128));
    EXPECT_TRUE(GL1_Near(GL1_TgaPixel(tga, 120, 120), 128, 128, 64));  // half green over magenta
    // the picture shader leaves blending on and depth testing off
    EXPECT_TRUE(GLEnabled(GL_BLEND));
    EXPECT_EQ(GLInteger(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(GLInteger(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_FALSE(GLEnabled(GL_DEPTH_TEST));
}

TEST_F(GL1Test, TheStateCacheSendsNoUnchangedState) {
    Register();
    qhandle_t white = rx->RegisterShaderNoMip("*white");
    auto pictureFrame = [this, &white] {
        rx->BeginFrame(STEREO_CENTER);
        rx->DrawStretchPic(0, 0, 4, 4, 0, 0, 1, 1, white);
        rx->EndFrame(nullptr, nullptr);
    };
    pictureFrame();
    ASSERT_TRUE(GLEnabled(GL_BLEND));
    // behind the cache's back: the next 2-D entry asks for the same state
    // word, so the cache sends nothing and GL keeps what the test set
    auto disable = (void(APIENTRY *)(GLenum))SDL_GL_GetProcAddress("glDisable");
    auto enable = (void(APIENTRY *)(GLenum))SDL_GL_GetProcAddress("glEnable");
    disable(GL_BLEND);
    enable(GL_DEPTH_TEST);
    pictureFrame();
    EXPECT_FALSE(GLEnabled(GL_BLEND));
    EXPECT_TRUE(GLEnabled(GL_DEPTH_TEST));
    // a restart sets the default state again, and the next 2-D entry changes it
    rx->Shutdown(qfalse);
    Register();
    EXPECT_FALSE(GLEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(GLInteger(GL_DEPTH_WRITEMASK), GL_TRUE);
    white = rx->RegisterShaderNoMip("*white");
    pictureFrame();
    EXPECT_TRUE(GLEnabled(GL_BLEND));
}

TEST_F(GL1Test, RawFramesMustHavePowerOfTwoSizes) {
    Register();
    Frame();
    std::string pixels(256 * 256 * 4, '\x40');
    std::string out;
    thError_t e = Caught([&] {
        out = TH_Printed([&] { rx->DrawStretchRaw(0, 0, 640, 480, 256, 256, (const byte *)pixels.data(), 0, qtrue); });
    });
    EXPECT_FALSE(e.raised) << e.text;
    e = Caught([&] { rx->DrawStretchRaw(0, 0, 640, 480, 320, 240, (const byte *)pixels.data(), 0, qtrue); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "Draw_StretchRaw: size not a power of 2: 320 by 240");
}

// The frame is drawn at once, over the whole rectangle, from the scratch
// image of the client's cinematic.
TEST_F(GL1Test, RawFramesFillTheirRectangle) {
    Register();
    Frame();
    std::string out = TH_Printed([&] { rx->DrawStretchRaw(0, 0, 8, 8, 4, 4, (const byte *)std::string(64, '\0').data(), 1, qtrue); });
    EXPECT_EQ(out.find("GL_Bind: NULL image"), std::string::npos) << out;  // client 1 has its scratch image
    std::string frame(4 * 4 * 4, '\0');
    for (int i = 0; i < 16; i++) frame[i * 4] = (char)(i < 8 ? 255 : 0), frame[i * 4 + 2] = (char)(i < 8 ? 0 : 255);
    rx->DrawStretchRaw(0, 0, W, H, 4, 4, (const byte *)frame.data(), 1, qtrue);
    EXPECT_TRUE(GL1_Near(GLPixels(320, 480 - 60, 1, 1), 255, 0, 0));  // the top two rows are red
    EXPECT_TRUE(GL1_Near(GLPixels(320, 60, 1, 1), 0, 0, 255));        // the bottom two blue
}
