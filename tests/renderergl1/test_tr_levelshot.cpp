// The level shot of a loaded builder map, in process on the recording GL,
// whose read-back answers a known pattern for the window: the file's name,
// size and header, each texel's average of its 4 x 3 window samples, and
// both screenshot commands' "levelshot".
#include "renderergl1/world_fixture.h"

namespace {

// The pattern's colour of window pixel (x, y), y up.
void LS_Pattern(int x, int y, byte rgb[3]) {
    rgb[0] = (byte)(x % 251);
    rgb[1] = (byte)(y % 241);
    rgb[2] = (byte)((x * y) % 239);
}
void APIENTRY LS_ReadPixels(GLint x0, GLint y0, GLsizei w, GLsizei h, GLenum format, GLenum, void *pixels) {
    if (format != GL_RGB) return;
    byte *out = (byte *)pixels;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) LS_Pattern(x0 + x, y0 + y, out + (y * w + x) * 3);
}

}  // namespace

class GL1LevelShotTest : public GL1WorldTest {
   protected:
    decltype(yglReadPixels) recordedReadPixels = nullptr;

    void SetUp() override {
        GL1WorldTest::SetUp();
        rglDriver.integers[GL_PACK_ALIGNMENT] = 4;
        recordedReadPixels = yglReadPixels;
        yglReadPixels = LS_ReadPixels;
    }
    void TearDown() override {
        if (recordedReadPixels) yglReadPixels = recordedReadPixels;
        RGL_ResetDriver();
        glConfig.windowWidth = 640, glConfig.windowHeight = 480;
        GL1WorldTest::TearDown();
    }
    std::string Command(const char *line) {
        return TH_Printed([&] { Cmd_ExecuteString(line); });
    }
    std::string LevelShot(void) const {
        return TH_ReadFile((std::string(home.path) + "/" BASEGAME "/levelshots/lvl.tga").c_str());
    }
};

TEST_F(GL1LevelShotTest, ALoadedMapsLevelShotAveragesTheWindowInto128By128) {
    const thError_t e = Load(GW_RenderMap().Build(), "lvl");
    ASSERT_FALSE(e.raised) << e.text << printed;
    glConfig.windowWidth = 1024, glConfig.windowHeight = 768;
    EXPECT_EQ(Command("screenshot levelshot"), "Wrote levelshots/lvl.tga\n");
    const std::string tga = LevelShot();
    ASSERT_EQ(tga.size(), 49170u);
    EXPECT_EQ(tga.substr(0, 18), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x80\0\x80\0\x18\0", 18));
    for (int y = 0; y < 128; y++) {
        for (int x = 0; x < 128; x++) {
            int sum[3] = {0, 0, 0};
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 4; i++) {
                    byte rgb[3];
                    LS_Pattern((4 * x + i) * 2, (3 * y + j) * 2, rgb);
                    for (int k = 0; k < 3; k++) sum[k] += rgb[k];
                }
            const size_t at = 18 + (y * 128 + x) * 3;
            ASSERT_EQ((uint8_t)tga[at + 2], sum[0] / 12) << x << "," << y;  // BGR in the file
            ASSERT_EQ((uint8_t)tga[at + 1], sum[1] / 12) << x << "," << y;
            ASSERT_EQ((uint8_t)tga[at], sum[2] / 12) << x << "," << y;
        }
    }

    // the JPEG command writes the same TGA level shot
    remove((std::string(home.path) + "/" BASEGAME "/levelshots/lvl.tga").c_str());
    EXPECT_EQ(Command("screenshotJPEG levelshot"), "Wrote levelshots/lvl.tga\n");
    EXPECT_EQ(LevelShot(), tga);
}

TEST_F(GL1LevelShotTest, WithoutAWorldNothingIsWritten) {
    EXPECT_NE(Command("screenshot levelshot").find("R_LevelShot: no world loaded"), std::string::npos);
    EXPECT_EQ(LevelShot(), "");
}
