// The shared render command queue on each renderer library: the entry
// points that wait for a registration, the anaglyph colour masks, a full
// queue and the discarded back end.
#include "support/renderer_lib_fixture.h"

class RendererQueueTest : public RendererLibTest {};

TEST_P(RendererQueueTest, FrameEntryPointsWaitForARegistration) {
    rx = GetRefAPI(REF_API_VERSION);
    ASSERT_NE(rx, nullptr);
    auto frame = [this] {
        float red[4] = {1, 0, 0, 1};
        rx->BeginFrame(STEREO_LEFT);  // would be fatal if it ran
        rx->SetColor(red);
        rx->DrawStretchPic(0, 0, 10, 10, 0, 0, 1, 1, 0);
        rx->TakeVideoFrame(8, 8, nullptr, nullptr, qfalse);
        rx->EndFrame(nullptr, nullptr);
    };
    thError_t e = Caught(frame);
    EXPECT_FALSE(e.raised) << e.text;
    Register();
    rx->Shutdown(qfalse);  // a map change: not registered until the next start
    int reads = libRecord.clockReads;
    e = Caught(frame);
    EXPECT_FALSE(e.raised) << e.text;
    EXPECT_EQ(libRecord.clockReads, reads);
}

TEST_P(RendererQueueTest, AnaglyphFramesMaskTheColours) {
    // writes of red, green, blue and alpha for the left and the right eye
    struct {
        const char *mode, *left, *right;
    } cases[] = {
        {"1", "1001", "0111"}, {"2", "1001", "0011"}, {"3", "1001", "0101"}, {"4", "0101", "1011"},
        {"5", "0111", "1001"}, {"6", "0011", "1001"}, {"7", "0101", "1001"}, {"8", "1011", "0101"},
        {"9", "0111", "1001"}, {"-1", "1001", "0111"},
    };
    Register();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        Cvar_Set("r_anaglyphMode", c.mode);
        Frame(STEREO_LEFT);
        EXPECT_EQ(GLWriteMask(), c.left);
        Frame(STEREO_RIGHT);
        EXPECT_EQ(GLWriteMask(), c.right);
    }
    // back to plain frames: every colour is written again
    Cvar_Set("r_anaglyphMode", "0");
    Frame();
    EXPECT_EQ(GLWriteMask(), "1111");
}

TEST_P(RendererQueueTest, AFullQueueDropsTheRestButStillSwaps) {
    Register();
    Frame();
    Cvar_Set("r_anaglyphMode", "1");
    Cvar_Set("r_fullscreen", "1");  // made at the swap: shows that it ran
    int reads = libRecord.clockReads;
    rx->BeginFrame(STEREO_LEFT);    // a draw buffer and a colour mask first
    for (int i = 0; i < 20000; i++) rx->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);  // far more than 256 KiB
    rx->SetColor(nullptr);
    rx->EndFrame(nullptr, nullptr);
    EXPECT_EQ(libRecord.clockReads, reads + 3);  // one run of the queue, one entry into 2-D mode
    EXPECT_EQ(GLWriteMask(), "1001");            // the earlier commands ran
    EXPECT_EQ(libRecord.inRestarts, 1);
    // and the next frame starts with an empty queue
    Cvar_Set("r_anaglyphMode", "0");
    Frame();
    EXPECT_EQ(GLWriteMask(), "1111");
    EXPECT_EQ(libRecord.clockReads, reads + 5);
}

TEST_P(RendererQueueTest, SkippingTheBackEndDiscardsEveryCommand) {
    Register();
    Frame();
    Cvar_Set("r_skipBackEnd", "1");
    Cvar_Set("r_fullscreen", "1");
    int reads = libRecord.clockReads;
    Frame();
    EXPECT_EQ(libRecord.clockReads, reads);
    EXPECT_EQ(libRecord.inRestarts, 0);  // not even swapped
    Cvar_Set("r_skipBackEnd", "0");
    Frame();
    EXPECT_EQ(libRecord.clockReads, reads + 2);
    EXPECT_EQ(libRecord.inRestarts, 1);
}

INSTANTIATE_TEST_SUITE_P(Lib, RendererQueueTest, YTEST_RENDERER_LIBRARIES, RendererLibName());
