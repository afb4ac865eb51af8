// AVI capture in process: the test renderer hands back each video frame and
// the tests feed the sound; the written files are read back chunk by chunk.
#include <limits.h>
#include <sys/stat.h>

#include "client/client_fixture.h"
#include "client/sound/sound_local.h"

namespace {

struct aviChunk_t {
    std::string id;
    uint32_t flags = 0, offset = 0, size = 0;  // offset: from the "movi" identifier
};

// What the tests look at in a written file.
struct aviRead_t {
    bool ok = false;
    std::string error;
    size_t headerLength = 0;  // up to the first movie chunk
    uint32_t riffSize = 0, fileLength = 0;
    uint32_t period = 0, maxBytesPerSec = 0, avihFlags = 0, frames = 0, streams = 0, maxRecord = 0, width = 0, height = 0;
    std::string videoHandler, videoCompression;
    uint32_t videoRate = 0, videoLength = 0, imageSize = 0;
    bool audio = false;
    uint32_t audioScale = 0, audioRate = 0, audioLength = 0, channels = 0, sampleRate = 0, bits = 0;
    uint32_t moviSize = 0;
    std::vector<aviChunk_t> chunks, index;
    std::vector<std::string> chunkData;
};

uint32_t U32(const std::string &b, size_t at) { return at + 4 <= b.size() ? (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24 : 0; }
uint32_t U16(const std::string &b, size_t at) { return at + 2 <= b.size() ? (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 : 0; }

aviRead_t ReadAvi(const std::string &path) {
    aviRead_t r;
    std::string b = TH_ReadFile(path);
    r.fileLength = (uint32_t)b.size();
    if (b.size() < 224 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "AVI ")) {
        r.error = "not a RIFF AVI file";
        return r;
    }
    r.riffSize = U32(b, 4);
    // the header list, as laid out by the writer
    if (b.compare(12, 4, "LIST") || b.compare(20, 4, "hdrl") || b.compare(24, 4, "avih") || U32(b, 28) != 56) {
        r.error = "no header list";
        return r;
    }
    r.period = U32(b, 32), r.maxBytesPerSec = U32(b, 36), r.avihFlags = U32(b, 44), r.frames = U32(b, 48);
    r.streams = U32(b, 56), r.maxRecord = U32(b, 60), r.width = U32(b, 64), r.height = U32(b, 68);
    if (b.compare(88, 4, "LIST") || U32(b, 92) != 116 || b.compare(96, 4, "strl") || b.compare(100, 4, "strh") ||
        b.compare(108, 4, "vids") || b.compare(164, 4, "strf") || U32(b, 168) != 40) {
        r.error = "no video stream list";
        return r;
    }
    r.videoHandler = b.substr(112, 4), r.videoRate = U32(b, 132), r.videoLength = U32(b, 140);
    r.videoCompression = b.substr(188, 4), r.imageSize = U32(b, 192);
    size_t at = 212;
    if (!b.compare(at, 4, "LIST") && !b.compare(at + 8, 4, "strl")) {
        if (U32(b, at + 4) != 94 || b.compare(at + 12, 4, "strh") || b.compare(at + 20, 4, "auds") || b.compare(at + 76, 4, "strf") ||
            U32(b, at + 80) != 18) {
            r.error = "bad audio stream list";
            return r;
        }
        r.audio = true;
        r.audioScale = U32(b, at + 40), r.audioRate = U32(b, at + 44), r.audioLength = U32(b, at + 52);
        r.channels = U16(b, at + 86), r.sampleRate = U32(b, at + 88), r.bits = U16(b, at + 98);
        at += 102;
    }
    if (b.compare(at, 4, "LIST") || b.compare(at + 8, 4, "movi")) {
        r.error = "no movie list";
        return r;
    }
    r.moviSize = U32(b, at + 4);
    size_t movi = at + 8;
    r.headerLength = at + 12;
    at += 12;
    while (at + 8 <= b.size() && b.compare(at, 4, "idx1")) {
        aviChunk_t c;
        c.id = b.substr(at, 4), c.size = U32(b, at + 4), c.offset = (uint32_t)(at - movi);
        if (at + 8 + c.size > b.size()) {
            r.error = "chunk past the end";
            return r;
        }
        r.chunks.push_back(c);
        r.chunkData.push_back(b.substr(at + 8, c.size));
        if ((c.size & 1) && b[at + 8 + c.size] != 0) {
            r.error = "padding byte not zero";
            return r;
        }
        at += 8 + ((c.size + 1) & ~1u);
    }
    if (at + 8 > b.size()) {
        r.error = "no index";
        return r;
    }
    uint32_t indexSize = U32(b, at + 4);
    if (at + 8 + indexSize != b.size() || indexSize % 16) {
        r.error = "index size " + std::to_string(indexSize);
        return r;
    }
    for (size_t i = at + 8; i < b.size(); i += 16) {
        aviChunk_t c;
        c.id = b.substr(i, 4), c.flags = U32(b, i + 4), c.offset = U32(b, i + 8), c.size = U32(b, i + 12);
        r.index.push_back(c);
    }
    r.ok = true;
    return r;
}

class AviTest : public ClientTest {
   protected:
    dmaState_t savedDma{};

    void SetUp() override {
        ClientTest::SetUp();
        if (HasFatalFailure()) return;
        StartClient();
        thError_t e = TH_Catch([] { CL_StartHunkUsers(qfalse); });  // the renderer's 640x480 context
        ASSERT_FALSE(e.raised) << e.text;
        savedDma = dma;
        UseSound(22050, 2, 16);
        Cvar_Set("s_initsound", "1");
        Cvar_Set2("s_backend", "base", qtrue);
        Cvar_Set("cl_aviFrameRate", "25");
        clc.demoplaying = qtrue;  // "video" serves demo playback only
    }
    void TearDown() override {
        TH_Catch([] { CL_CloseAVI(); });
        clc.demoplaying = qfalse;
        dma = savedDma;
        ClientTest::TearDown();
    }
    static void UseSound(int rate, int channels, int bits) {
        dma.speed = rate;
        dma.channels = channels;
        dma.samplebits = bits;
    }
    std::string Video(const char *name) const { return HomeFile((std::string(BASEGAME "/videos/") + name).c_str()); }
    static void Sound(int bytes) {
        std::string pcm((size_t)bytes, '\x11');
        CL_WriteAVIAudioFrame((const byte *)pcm.data(), bytes);
    }
};

TEST_F(AviTest, OnlyDuringADemoAndTheFirstFreeNumberedName) {
    clc.demoplaying = qfalse;
    EXPECT_EQ(TH_Run("video"), "The video command can only be used when playing back demos\n");
    EXPECT_FALSE(CL_VideoRecording());

    clc.demoplaying = qtrue;
    TH_WriteFile(home.path, BASEGAME "/videos/video0000.avi", "x", 1);
    TH_WriteFile(home.path, BASEGAME "/videos/video0001.avi", "x", 1);
    TH_Run("video");
    EXPECT_TRUE(CL_VideoRecording());
    EXPECT_STREQ(afd.fileName, "videos/video0002.avi");
    EXPECT_FALSE(CL_OpenAVIForWriting("videos/other.avi"));  // one capture at a time
    EXPECT_EQ(TH_Run("stopvideo"), "Wrote 0:0 frames to videos/video0002.avi\n");
    EXPECT_FALSE(CL_VideoRecording());

    aviRead_t avi = ReadAvi(Video("video0002.avi"));
    ASSERT_TRUE(avi.ok) << avi.error;
    EXPECT_TRUE(avi.chunks.empty());
    EXPECT_TRUE(avi.index.empty());
    struct stat st;
    EXPECT_NE(stat(Video("video0002.avi.index.dat").c_str(), &st), 0);  // the side file is gone
    EXPECT_EQ(TH_Run("stopvideo"), "");  // nothing open: nothing to finish
}

// Frames and sound interleave: each video frame with one audio chunk of
// 882 sample frames at 22050 Hz and 25 frames a second.
TEST_F(AviTest, FramesAndSoundInterleaveWithTheirIndex) {
    for (const char *jpeg : {"0", "1"}) {
        SCOPED_TRACE(jpeg);
        Cvar_Set("cl_aviMotionJpeg", jpeg);
        bool mjpg = jpeg[0] == '1';
        std::string out = TH_Run("video clip");
        EXPECT_EQ(out, "");  // 25 divides 22050 and the sound is 16-bit stereo
        ASSERT_TRUE(CL_VideoRecording());

        // the header at the open, with every count 0
        aviRead_t early = ReadAvi(Video("clip.avi"));
        EXPECT_EQ(early.frames, 0u);
        EXPECT_EQ(early.riffSize, 0u);

        for (int i = 0; i < 3; i++) {
            CL_TakeVideoFrame();
            Sound(1764);  // half a frame's sound: collected
            Sound(1764);  // the rest: one chunk of 3528 bytes
        }
        EXPECT_EQ(TH_Run("stopvideo"), "Wrote 3:3 frames to videos/clip.avi\n");

        aviRead_t avi = ReadAvi(Video("clip.avi"));
        ASSERT_TRUE(avi.ok) << avi.error;
        const uint32_t frameSize = mjpg ? 1001 : 640 * 480 * 3;
        EXPECT_EQ(avi.headerLength, 326u);
        EXPECT_EQ(avi.riffSize, avi.fileLength - 8);
        EXPECT_EQ(avi.period, 40000u);
        EXPECT_EQ(avi.avihFlags, 0x110u);
        EXPECT_EQ(avi.frames, 3u);
        EXPECT_EQ(avi.streams, 2u);
        EXPECT_EQ(avi.maxRecord, frameSize);
        EXPECT_EQ(avi.maxBytesPerSec, frameSize * 25);
        EXPECT_EQ(avi.width, 640u);
        EXPECT_EQ(avi.height, 480u);
        EXPECT_EQ(avi.videoHandler, mjpg ? std::string("MJPG") : std::string(4, '\0'));
        EXPECT_EQ(avi.videoCompression, avi.videoHandler);
        EXPECT_EQ(avi.imageSize, mjpg ? 640u * 480 : 640u * 480 * 3);
        EXPECT_EQ(avi.videoRate, 25u);
        EXPECT_EQ(avi.videoLength, 3u);
        EXPECT_TRUE(avi.audio);
        EXPECT_EQ(avi.audioScale, 4u);
        EXPECT_EQ(avi.audioRate, 4u * 22050);
        EXPECT_EQ(avi.audioLength, 3u * 882);
        EXPECT_EQ(avi.channels, 2u);
        EXPECT_EQ(avi.sampleRate, 22050u);
        EXPECT_EQ(avi.bits, 16u);

        ASSERT_EQ(avi.chunks.size(), 6u);
        ASSERT_EQ(avi.index.size(), 6u);
        uint32_t moviSize = 4;
        for (size_t i = 0; i < 6; i++) {
            bool video = i % 2 == 0;
            EXPECT_EQ(avi.chunks[i].id, video ? "00dc" : "01wb") << i;
            EXPECT_EQ(avi.chunks[i].size, video ? frameSize : 3528u) << i;
            // the index keeps the odd size and the chunk's place from "movi"
            EXPECT_EQ(avi.index[i].id, avi.chunks[i].id) << i;
            EXPECT_EQ(avi.index[i].flags, video ? 0x10u : 0u) << i;
            EXPECT_EQ(avi.index[i].offset, avi.chunks[i].offset) << i;
            EXPECT_EQ(avi.index[i].size, avi.chunks[i].size) << i;
            moviSize += 8 + ((avi.chunks[i].size + 1) & ~1u);
        }
        EXPECT_EQ(avi.moviSize, moviSize);
        EXPECT_EQ(avi.chunks[0].offset, 4u);
        // the renderer's frames in order
        EXPECT_EQ((uint8_t)avi.chunkData[2][mjpg ? 2 : 0], (uint8_t)avi.chunkData[0][mjpg ? 2 : 0] + 1);
    }
}

TEST_F(AviTest, SoundFormatsAndFrameRatesThatCannotBeCaptured) {
    // a frame rate that does not divide the rate: the largest smaller one that does
    Cvar_Set("cl_aviFrameRate", "60");
    EXPECT_EQ(TH_Run("video a"), S_COLOR_YELLOW "WARNING: cl_aviFrameRate is not a divisor of the audio rate, suggest 50\n");
    TH_Run("stopvideo");

    // OpenAL: one stream and the shorter header; its sound is not taken
    Cvar_Set("cl_aviFrameRate", "25");
    Cvar_Set2("s_backend", "OpenAL", qtrue);
    EXPECT_EQ(TH_Run("video b"), S_COLOR_YELLOW "WARNING: Audio capture is not supported with OpenAL. Set s_useOpenAL to 0 for audio capture\n");
    CL_TakeVideoFrame();
    Sound(3528);
    EXPECT_EQ(TH_Run("stopvideo"), "Wrote 1:0 frames to videos/b.avi\n");
    aviRead_t avi = ReadAvi(Video("b.avi"));
    ASSERT_TRUE(avi.ok) << avi.error;
    EXPECT_EQ(avi.headerLength, 224u);
    EXPECT_EQ(avi.streams, 1u);
    EXPECT_FALSE(avi.audio);
    EXPECT_EQ(avi.chunks.size(), 1u);

    // 8-bit mono: video only (the warning has no line end)
    Cvar_Set2("s_backend", "base", qtrue);
    UseSound(22050, 1, 8);
    EXPECT_EQ(TH_Run("video c"), S_COLOR_YELLOW "WARNING: Audio format of 8 bit/1 channels not supported");
    EXPECT_FALSE(afd.audio);
    TH_Run("stopvideo");

    // no sound at all
    UseSound(22050, 2, 16);
    Cvar_Set("s_initsound", "0");
    EXPECT_EQ(TH_Run("video d"), "");
    EXPECT_FALSE(afd.audio);
    TH_Run("stopvideo");

    Cvar_Set("cl_aviFrameRate", "0");
    EXPECT_EQ(TH_Run("video e"), S_COLOR_RED "cl_aviFrameRate must be >= 1\n");
    EXPECT_FALSE(CL_VideoRecording());
    struct stat st;
    EXPECT_NE(stat(Video("e.avi").c_str(), &st), 0);
}

TEST_F(AviTest, CollectedSoundIsCutAtTheBufferAndTwoGigabytesStartANewFile) {
    // more than the collection holds between two chunks is cut
    TH_Run("video fast");
    EXPECT_EQ(TH_Printed([] { Sound(50000); }), S_COLOR_YELLOW "WARNING: Audio capture buffer overflow -- truncating\n");
    EXPECT_EQ(afd.numAudioFrames, 1);
    EXPECT_EQ(afd.a.totalBytes, AVI_PCM_BUFFER_SIZE);
    TH_Run("stopvideo");

    // a slow frame rate gets chunks of a whole frame's sound: 88,200 bytes at
    // 22050 Hz and 192,000 at 48 kHz for 1 frame a second, 48,000 at 4
    const struct {
        int rate;
        const char *fps;
        int chunk;
    } slow[] = {{22050, "1", 88200}, {48000, "1", 192000}, {48000, "4", 48000}};
    for (const auto &c : slow) {
        SCOPED_TRACE(c.chunk);
        UseSound(c.rate, 2, 16);
        Cvar_Set("cl_aviFrameRate", c.fps);
        TH_Run("video slow");
        for (int i = 0; i < 2; i++) {
            CL_TakeVideoFrame();
            std::string out = TH_Printed([&] {
                Sound(c.chunk / 2);
                Sound(c.chunk / 2);
            });
            EXPECT_EQ(out, "");
        }
        EXPECT_EQ(afd.numAudioFrames, 2);
        EXPECT_EQ(afd.a.totalBytes, 2 * c.chunk);
        TH_Run("stopvideo");
    }
    UseSound(22050, 2, 16);

    // a frame that would take the file past 2 GB finishes it, is dropped, and
    // the capture goes on in the file named after it with "_" appended
    Cvar_Set("cl_aviFrameRate", "25");
    Cvar_Set("cl_aviMotionJpeg", "1");  // frames of 1,001 bytes
    TH_Run("video big");
    CL_TakeVideoFrame();
    afd.fileSize = INT_MAX - 1001 - 29;  // with the frame's header and its index entries, one byte too many
    std::string out = TH_Printed([] { CL_TakeVideoFrame(); });
    EXPECT_EQ(out, "Wrote 1:0 frames to videos/big.avi\n");
    ASSERT_TRUE(CL_VideoRecording());
    EXPECT_STREQ(afd.fileName, "videos/big.avi_");
    EXPECT_EQ(afd.numVideoFrames, 0);
    CL_TakeVideoFrame();
    EXPECT_EQ(TH_Run("stopvideo"), "Wrote 1:0 frames to videos/big.avi_\n");
    aviRead_t avi = ReadAvi(Video("big.avi_"));
    ASSERT_TRUE(avi.ok) << avi.error;
    EXPECT_EQ(avi.frames, 1u);
}

TEST_F(AviTest, ADisconnectFinishesTheCapture) {
    TH_Run("video end");
    CL_TakeVideoFrame();
    std::string out = TH_Printed([] { TH_Catch([] { CL_Disconnect(qtrue); }); });
    EXPECT_NE(out.find("Wrote 1:0 frames to videos/end.avi\n"), std::string::npos) << out;
    EXPECT_FALSE(CL_VideoRecording());
    EXPECT_TRUE(ReadAvi(Video("end.avi")).ok);
}

}  // namespace
