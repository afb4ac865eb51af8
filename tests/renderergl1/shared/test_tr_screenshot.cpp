// Screenshots and video frames on each renderer library: the numbered, silent
// and named shots with their limits, TGA and JPEG files of the finished
// frame, video frames handed to the client's AVI writer (raw rows and
// motion JPEG, small frames included).
#include <sys/stat.h>

#include "support/renderer_lib_fixture.h"

namespace {

std::string Shot(int n, const char *ext) {
    char name[64];
    snprintf(name, sizeof(name), "screenshots/shot%04d.%s", n, ext);
    return name;
}

uint32_t U32(const std::string &b, size_t at) {
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

// The video chunks of an AVI file, in order.
std::vector<std::string> VideoChunks(const std::string &avi) {
    std::vector<std::string> chunks;
    size_t at = avi.find("movi");
    if (at == std::string::npos) return chunks;
    for (at += 4; at + 8 <= avi.size() && avi.compare(at, 4, "idx1"); at += 8 + ((U32(avi, at + 4) + 1) & ~1u))
        if (!avi.compare(at, 4, "00dc")) chunks.push_back(avi.substr(at + 8, U32(avi, at + 4)));
    return chunks;
}

bool IsJpeg(const std::string &b) {
    return b.size() > 4 && (uint8_t)b[0] == 0xFF && (uint8_t)b[1] == 0xD8 && (uint8_t)b[b.size() - 2] == 0xFF &&
           (uint8_t)b[b.size() - 1] == 0xD9;
}

}  // namespace

class RendererShotTest : public RendererLibTest {
   protected:
    void SetUp() override {
        RendererLibTest::SetUp();
        Cvar_Set("r_clear", "1");  // every frame magenta: known pixels
        Register();
        Frame();
    }
    void Touch(const std::string &name) {
        TH_WriteFile(home.path, (BASEGAME "/" + name).c_str(), "x", 1);
    }
    // A console line in a frame; what the line printed.
    std::string ShotFrame(const char *line) {
        rx->BeginFrame(STEREO_CENTER);
        std::string out = Command(line);
        rx->EndFrame(nullptr, nullptr);
        return out;
    }
    static constexpr size_t tgaSize = 18 + 640 * 480 * 3;
};

TEST_P(RendererShotTest, NumberedShotsTakeTheNextFreeNumberAndKeepCounting) {
    Touch(Shot(0, "tga"));
    Touch(Shot(1, "tga"));
    EXPECT_EQ(ShotFrame("screenshot"), "Wrote screenshots/shot0002.tga\n");
    std::string tga = HomeFile(Shot(2, "tga"));
    ASSERT_EQ(tga.size(), tgaSize);
    EXPECT_EQ(tga.substr(0, 18), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x80\x02\xe0\x01\x18\0", 18));
    EXPECT_EQ(tga.substr(18, 3), std::string("\x80\0\xff", 3));  // magenta, blue first
    // the count goes on from there: a freed lower number is not taken again
    remove((std::string(home.path) + "/" BASEGAME "/" + Shot(0, "tga")).c_str());
    EXPECT_EQ(ShotFrame("screenshot silent"), "");
    EXPECT_EQ(HomeFile(Shot(3, "tga")).size(), tgaSize);
    EXPECT_EQ(HomeFile(Shot(0, "tga")), "");
    // JPEG counts on its own
    EXPECT_EQ(ShotFrame("screenshotJPEG"), "Wrote screenshots/shot0000.jpg\n");
    EXPECT_TRUE(IsJpeg(HomeFile(Shot(0, "jpg"))));
}

TEST_P(RendererShotTest, ANamedShotIsWrittenOverAnOldFile) {
    Touch("screenshots/mine.tga");
    EXPECT_EQ(ShotFrame("screenshot mine"), "Wrote screenshots/mine.tga\n");
    EXPECT_EQ(HomeFile("screenshots/mine.tga").size(), tgaSize);
    EXPECT_EQ(ShotFrame("screenshotJPEG mine"), "Wrote screenshots/mine.jpg\n");
    EXPECT_TRUE(IsJpeg(HomeFile("screenshots/mine.jpg")));
    // three words are not a name: the next number
    EXPECT_EQ(ShotFrame("screenshot a b"), "Wrote screenshots/shot0000.tga\n");
    // a name cannot leave the home folder
    ShotFrame("screenshot ../../escaped");
    struct stat st;
    EXPECT_NE(stat((std::string(home.path) + "/escaped.tga").c_str(), &st), 0);
}

TEST_P(RendererShotTest, TheLastNumberIsForJpegOnly) {
    for (int n = 0; n <= 9998; n++) {
        Touch(Shot(n, "tga"));
        Touch(Shot(n, "jpg"));
    }
    EXPECT_EQ(ShotFrame("screenshot"), "ScreenShot: Couldn't create a file\n");
    EXPECT_EQ(HomeFile(Shot(9999, "tga")), "");
    EXPECT_EQ(ShotFrame("screenshotJPEG"), "Wrote screenshots/shot9999.jpg\n");
    EXPECT_TRUE(IsJpeg(HomeFile(Shot(9999, "jpg"))));
    EXPECT_EQ(ShotFrame("screenshotJPEG"), "ScreenShot: Couldn't create a file\n");
}

TEST_P(RendererShotTest, TheLevelShotNeedsAWorld) {
    std::string out = ShotFrame("screenshotJPEG levelshot");
    EXPECT_NE(out.find("R_LevelShot: no world loaded\n"), std::string::npos) << out;
}

// Video frames through the client's own AVI writer, as the client's capture
// asks for them: its buffers, the size it opened the file with.
class RendererVideoTest : public RendererShotTest {
   protected:
    void TearDown() override {
        TH_Catch([] { CL_CloseAVI(); });
        RendererShotTest::TearDown();
    }
    std::vector<std::string> Capture(int width, int height, bool motionJpeg, int frames) {
        cl_aviFrameRate = Cvar_Get("cl_aviFrameRate", "25", 0);
        cl_aviMotionJpeg = Cvar_Get("cl_aviMotionJpeg", "1", 0);
        Cvar_Set("cl_aviMotionJpeg", motionJpeg ? "1" : "0");
        cls.glconfig.windowWidth = width;
        cls.glconfig.windowHeight = height;
        EXPECT_TRUE(CL_OpenAVIForWriting("videos/clip.avi"));
        for (int i = 0; i < frames; i++) {
            thError_t e = Caught([&] {
                rx->BeginFrame(STEREO_CENTER);
                rx->TakeVideoFrame(afd.width, afd.height, afd.cBuffer, afd.eBuffer, afd.motionJpeg);
                rx->EndFrame(nullptr, nullptr);
            });
            EXPECT_FALSE(e.raised) << e.text;
        }
        CL_CloseAVI();
        return VideoChunks(HomeFile("videos/clip.avi"));
    }
};

TEST_P(RendererVideoTest, RawFramesHaveBgrRowsPaddedToFourBytes) {
    std::vector<std::string> chunks = Capture(13, 5, false, 2);  // 39-byte rows padded to 40
    ASSERT_EQ(chunks.size(), 2u);
    for (const std::string &c : chunks) {
        ASSERT_EQ(c.size(), 40u * 5);
        for (int y = 0; y < 5; y++) {
            SCOPED_TRACE(y);
            for (int x = 0; x < 13; x++) EXPECT_EQ(c.substr(y * 40 + x * 3, 3), std::string("\x80\0\xff", 3));
            EXPECT_EQ(c[y * 40 + 39], '\0');
        }
    }
}

TEST_P(RendererVideoTest, MotionJpegFramesFitEvenWhenSmall) {
    // 8 x 8: the headers alone outgrow 3 bytes per pixel
    for (auto size : {std::pair{8, 8}, std::pair{640, 480}}) {
        SCOPED_TRACE(size.first);
        std::vector<std::string> chunks = Capture(size.first, size.second, true, 2);
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_TRUE(IsJpeg(chunks[0]));
        EXPECT_EQ(chunks[0], chunks[1]);  // the same picture twice
    }
}

INSTANTIATE_TEST_SUITE_P(Lib, RendererShotTest, YTEST_RENDERER_LIBRARIES, RendererLibName());
INSTANTIATE_TEST_SUITE_P(Lib, RendererVideoTest, YTEST_RENDERER_LIBRARIES, RendererLibName());
