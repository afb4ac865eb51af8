// The GLSL library's texel sizing: power-of-two rounding, picmip, the size
// limit, the upsampler with its edge-directed refinement, the YCoCg-A form,
// the linear-light and normal-map halving and the box resampler's limit.
#include <gtest/gtest.h>

#include <math.h>

#include "renderergl2/texture_fixture.h"
#include "support/harness.h"
#include "support/image_writer.h"

namespace {

class GL2ScalingTest : public GL2TextureTest {
   protected:
    void SetUp() override {
        GL2TextureTest::SetUp();
        TX_Set("r_picmip", "0");
    }

    struct scaled_t {
        int width, height;
        bool scaled, buffer;
        std::vector<byte> texels;  // width x height of the result
    };
    // RawImage_ScaleToPower2 of a pattern (or the given texels).
    static scaled_t Scale(int width, int height, int type, int flags, std::vector<byte> texels = {}) {
        if (texels.empty()) texels = IW_Pattern(width, height).rgba;
        byte *data = texels.data(), *buffer = nullptr;
        scaled_t r{width, height, false, false, {}};
        r.scaled = RawImage_ScaleToPower2(&data, &r.width, &r.height, type, flags, &buffer);
        r.buffer = buffer != nullptr;
        r.texels.assign(data, data + (size_t)r.width * r.height * 4);
        if (buffer) ri.Hunk_FreeTempMemory(buffer);
        return r;
    }
};

TEST_F(GL2ScalingTest, PowerOfTwoPicmipAndTheSizeLimit) {
    struct {
        const char *roundDown, *picmip;
        int limit, width, height, flags;
        int outWidth, outHeight;
        bool scaled;
    } rows[] = {
        {"0", "0", 2048, 100, 60, TEXFLAG_MIPMAP, 128, 64, true},
        {"1", "0", 2048, 100, 60, TEXFLAG_MIPMAP, 64, 32, true},
        {"1", "0", 2048, 100, 60, 0, 100, 60, false},
        {"1", "1", 2048, 256, 256, TEXFLAG_MIPMAP | TEXFLAG_PICMIP, 128, 128, true},
        {"1", "1", 2048, 256, 256, TEXFLAG_MIPMAP, 256, 256, false},
        {"1", "2", 2048, 256, 4, TEXFLAG_PICMIP, 64, 1, true},
        {"1", "0", 2048, 4096, 4096, TEXFLAG_MIPMAP, 2048, 2048, true},
        {"1", "0", 256, 1024, 64, 0, 256, 16, true},
    };
    for (auto &r : rows) {
        TX_Set("r_roundImagesDown", r.roundDown);
        TX_Set("r_picmip", r.picmip);
        glConfig.textureSizeLimit = r.limit;
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + " round down " + r.roundDown + " picmip " + r.picmip);
        scaled_t s = Scale(r.width, r.height, IMAGETYPE_COLOR, r.flags);
        EXPECT_EQ(s.width, r.outWidth);
        EXPECT_EQ(s.height, r.outHeight);
        EXPECT_EQ(s.scaled, r.scaled);
    }

    // through the creation: the stored size, and the halving is the mip one
    TX_Set("r_picmip", "1");
    glConfig.textureSizeLimit = 2048;
    std::vector<byte> pixels(256 * 256 * 4, 200);
    renderImage_t *image = R_CreateImage("pic", pixels.data(), 256, 256, IMAGETYPE_COLOR, TEXFLAG_PICMIP | TEXFLAG_UNCOMPRESSED, 0);
    EXPECT_EQ(image->storedWidth, 128);
    EXPECT_EQ(image->width, 256);
    ASSERT_EQ(txUploads.size(), 1u);
    EXPECT_EQ(txUploads[0].width, 128);
}

TEST_F(GL2ScalingTest, UpsamplingDoublesBeforePicmip) {
    TX_Set("r_imageUpsample", "1");
    struct {
        const char *what, *picmip, *maxSize;
        int limit, width, height, flags;
        int outWidth, outHeight;
        bool upsampled, scaled;  // scaled: reduced after rounding (and doubling)
    } rows[] = {
        {"doubled", "0", "1024", 2048, 64, 64, TEXFLAG_PICMIP, 128, 128, true, false},
        {"doubled, then picmip", "1", "1024", 2048, 64, 64, TEXFLAG_PICMIP, 64, 64, true, true},
        {"not a picmip image", "0", "1024", 2048, 64, 64, TEXFLAG_MIPMAP, 64, 64, false, false},
        {"at the largest size", "0", "64", 2048, 64, 64, TEXFLAG_PICMIP, 64, 64, false, false},
        {"doubled up to the largest size", "0", "64", 2048, 32, 16, TEXFLAG_PICMIP, 64, 32, true, false},
        // a texture limit below the rounded size leaves nothing to upsample
        {"above the texture limit", "0", "1024", 16, 32, 32, TEXFLAG_PICMIP, 16, 16, false, true},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        TX_Set("r_picmip", r.picmip);
        TX_Set("r_imageUpsampleMaxSize", r.maxSize);
        glConfig.textureSizeLimit = r.limit;
        scaled_t s = Scale(r.width, r.height, IMAGETYPE_COLOR, r.flags);
        EXPECT_EQ(s.width, r.outWidth);
        EXPECT_EQ(s.height, r.outHeight);
        EXPECT_EQ(s.buffer, r.upsampled);
        EXPECT_EQ(s.scaled, r.scaled);
    }
}

TEST_F(GL2ScalingTest, UpsampleTypeZeroGivesPlainAverages) {
    TX_Set("r_imageUpsample", "1");
    TX_Set("r_imageUpsampleType", "0");
    // light directions pass through without a colour-space change
    const iwImage_t in = IW_Pattern(64, 64, 5);
    scaled_t s = Scale(64, 64, IMAGETYPE_DELUXE, TEXFLAG_PICMIP | TEXFLAG_EDGE_CLAMP, in.rgba);
    ASSERT_EQ(s.width, 128);
    auto at = [&](int x, int y, int c) { return (int)s.texels[((size_t)y * 128 + x) * 4 + c]; };
    for (int y = 1; y < 62; y++)
        for (int x = 1; x < 62; x++)
            for (int c = 0; c < 4; c++) {
                ASSERT_EQ(at(2 * x, 2 * y, c), in.At(x, y)[c]);
                const int diagonal = (in.At(x, y)[c] + in.At(x + 1, y)[c] + in.At(x, y + 1)[c] + in.At(x + 1, y + 1)[c]) >> 2;
                ASSERT_EQ(at(2 * x + 1, 2 * y + 1, c), diagonal) << x << "," << y;
                const int axial = (at(2 * x, 2 * y, c) + at(2 * x + 2, 2 * y, c) + at(2 * x + 1, 2 * y - 1, c) + at(2 * x + 1, 2 * y + 1, c)) >> 2;
                ASSERT_EQ(at(2 * x + 1, 2 * y, c), axial) << x << "," << y;
            }

    // the refinements keep the even grid and change only the refined channel
    for (const char *type : {"1", "2"}) {
        TX_Set("r_imageUpsampleType", type);
        scaled_t r = Scale(64, 64, IMAGETYPE_DELUXE, TEXFLAG_PICMIP | TEXFLAG_EDGE_CLAMP, in.rgba);
        for (size_t i = 0; i < r.texels.size(); i++)
            if (i % 4) {
                ASSERT_EQ(r.texels[i], s.texels[i]) << type;
            }
    }
}

// A work area of 16 x 16 whose even-even texels are given by a function,
// refined at one odd-odd texel.
static int FCBI_Diagonal(void (*refine)(const byte *, byte *, int, int, int), int d, int e, int h, int i, int far) {
    static byte work[16 * 16 * 4], out[16 * 16 * 4];
    memset(work, far, sizeof(work));
    memset(out, 0, sizeof(out));
    auto set = [](int x, int y, int v) { work[(y * 16 + x) * 4] = (byte)v; };
    set(6, 6, d);
    set(8, 6, e);
    set(6, 8, h);
    set(8, 8, i);
    refine(work, out, 16, 16, 0);
    return out[(7 * 16 + 7) * 4];
}

TEST_F(GL2ScalingTest, EdgeDirectedChoices) {
    // past a difference of 100 the smaller difference wins, whatever the
    // second derivatives (the far samples would pick the other diagonal)
    EXPECT_EQ(FCBI_Diagonal(DoFCBI, 0, 50, 60, 200, 30), (50 + 60) >> 1);
    EXPECT_EQ(FCBI_Diagonal(DoFCBI, 0, 0, 150, 120, 0), (0 + 120) >> 1);
    EXPECT_EQ(FCBI_Diagonal(DoFCBI, 10, 200, 90, 30, 0), (10 + 30) >> 1);
    // below it the second derivatives choose: here the other diagonal
    EXPECT_EQ(FCBI_Diagonal(DoFCBI, 100, 130, 100, 120, 0), (130 + 100) >> 1);
    EXPECT_EQ(FCBI_Diagonal(DoFCBI, 0, 50, 60, 90, 60), (0 + 90) >> 1);
    // the quick variant always takes the smaller difference
    EXPECT_EQ(FCBI_Diagonal(DoFCBIQuick, 100, 130, 100, 120, 0), (100 + 120) >> 1);
    EXPECT_EQ(FCBI_Diagonal(DoFCBIQuick, 0, 50, 60, 200, 30), (50 + 60) >> 1);
}

TEST_F(GL2ScalingTest, YCoCgRoundTripChangesEachChannelByAtMostOne) {
    std::vector<byte> row(256 * 256 * 4);
    for (int r = 0; r < 256; r++) {
        for (int g = 0; g < 256; g++)
            for (int b = 0; b < 256; b++) {
                byte *t = &row[((size_t)g * 256 + b) * 4];
                t[0] = (byte)r, t[1] = (byte)g, t[2] = (byte)b, t[3] = (byte)(r ^ g);
            }
        R_RGBAToYCoCgA(row.data(), 256 * 256);
        R_YCoCgAToRGBA(row.data(), 256 * 256);
        for (int g = 0; g < 256; g++)
            for (int b = 0; b < 256; b++) {
                const byte *t = &row[((size_t)g * 256 + b) * 4];
                ASSERT_LE(abs(t[0] - r), 1);
                ASSERT_LE(abs(t[1] - g), 1);
                ASSERT_LE(abs(t[2] - b), 1);
                ASSERT_EQ(t[3], (byte)(r ^ g));
            }
    }
    byte texel[4] = {200, 100, 50, 7};
    R_RGBAToYCoCgA(texel, 1);
    EXPECT_EQ(std::vector<int>({texel[0], texel[1], texel[2], texel[3]}), std::vector<int>({112, 203, 115, 7}));
}

TEST_F(GL2ScalingTest, MipMapsAverageInLinearLight) {
    byte checker[16] = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    R_MipMapsRGB(checker, 2, 2);
    EXPECT_EQ(std::vector<int>({checker[0], checker[1], checker[2], checker[3]}), std::vector<int>({186, 186, 186, 255}));

    // a row halves by pairs
    byte row[16] = {0, 0, 0, 0, 255, 255, 255, 100, 255, 255, 255, 255, 255, 255, 255, 255};
    R_MipMapsRGB(row, 4, 1);
    EXPECT_EQ(std::vector<int>(row, row + 8), std::vector<int>({186, 186, 186, 50, 255, 255, 255, 255}));
    // an odd width leaves its last column out: 3 x 4 gives 1 x 2
    std::vector<byte> odd(3 * 4 * 4, 0);
    for (int y = 2; y < 4; y++)
        for (int x = 0; x < 2; x++) memset(&odd[(y * 3 + x) * 4], 255, 4);
    R_MipMapsRGB(odd.data(), 3, 4);
    EXPECT_EQ(std::vector<int>(odd.begin(), odd.begin() + 8), std::vector<int>({0, 0, 0, 0, 255, 255, 255, 255}));
    // a single texel stays
    byte one[4] = {1, 2, 3, 4};
    R_MipMapsRGB(one, 1, 1);
    EXPECT_EQ(one[0], 1);
}

TEST_F(GL2ScalingTest, NormalHalvingRenormalisesAndKeepsTheHighest) {
    // four normals of a 45 degree slope in x and y, heights 10 .. 200
    const byte in[16] = {255, 128, 128, 10, 128, 255, 128, 200, 255, 128, 128, 30, 128, 255, 128, 40};
    for (bool swizzled : {false, true}) {
        byte src[16], out[4];
        memcpy(src, in, 16);
        if (swizzled)
            for (int t = 0; t < 4; t++) std::swap(src[t * 4], src[t * 4 + 3]);
        R_MipMapNormalHeight(src, out, 2, 2, swizzled ? qtrue : qfalse);
        const int xi = swizzled ? 3 : 0, hi = swizzled ? 0 : 3;
        const float x = (out[xi] - 128) / 127.5f, y = (out[1] - 128) / 127.5f, z = (out[2] - 128) / 127.5f;
        EXPECT_NEAR(sqrtf(x * x + y * y + z * z), 1.0f, 0.02f) << swizzled;
        EXPECT_EQ(out[xi], out[1]);
        EXPECT_GT(out[xi], 200);
        EXPECT_EQ(out[hi], 200);
    }
    // normals that cancel out give the middle rather than an undefined byte
    const byte flat[16] = {127, 128, 127, 1, 128, 127, 128, 2, 127, 128, 127, 3, 128, 127, 128, 4};
    byte out[4];
    R_MipMapNormalHeight(flat, out, 2, 2, qfalse);
    EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>({128, 128, 128, 4}));
    // one row: its pairs
    const byte row[8] = {255, 128, 128, 5, 255, 128, 128, 9};
    R_MipMapNormalHeight(row, out, 2, 1, qfalse);
    EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>({255, 128, 128, 9}));
}

TEST_F(GL2ScalingTest, ResamplerRefusesWidthsAbove2048) {
    std::vector<byte> in(4 * 4 * 4, 9), out(2049 * 4);
    thError_t e = TH_Catch([&] { ResampleTexture(in.data(), 4, 4, out.data(), 2049, 1); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "ResampleTexture: max width");
    // a box filter of a flat image is flat
    e = TH_Catch([&] { ResampleTexture(in.data(), 4, 4, out.data(), 8, 2); });
    EXPECT_FALSE(e.raised);
    for (int i = 0; i < 8 * 2 * 4; i++) EXPECT_EQ(out[i], 9);
}

}  // namespace
