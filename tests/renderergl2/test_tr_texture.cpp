// The GLSL library's texture creation over the recording GL: the internal
// format chosen for each kind of image, the levels allocated and uploaded,
// texel pre-processing, cube faces, picmip of block data, sub-image updates,
// the limits, and the software RGTC2 encoder.
#include <gtest/gtest.h>

#include "renderergl2/texture_fixture.h"
#include "support/harness.h"

namespace {

// The tests create images through the library and then look at two records: the GL calls, and the
// texel uploads in txUploads. Both go on growing within a test, so one that looks at a second
// image clears what it is about to count.
class GL2UploadTest : public GL2TextureTest {
   protected:
    // A square of one colour.
    static std::vector<byte> Solid(int width, int height, byte r, byte g, byte b, byte a) {
        std::vector<byte> p((size_t)width * height * 4);
        // Four bytes to a texel, in the order red, green, blue, alpha.
        for (size_t i = 0; i < p.size(); i += 4) p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = a;
        return p;
    }
    // The internal format of each allocated level (glTextureImage2DEXT).
    static std::vector<rglCall_t> Allocations() { return RGL_CallsOf("glTextureImage2DEXT"); }
};

TEST_F(GL2UploadTest, InternalFormatTable) {
    // Short names that keep the rows of the table readable.
    enum { NONE = 0, RGTC = COMPRESS_RGTC, BPTC = COMPRESS_BPTC };
    // Each row creates one 4 x 4 image under its own settings and names the internal format
    // expected. The name matters too: "*lightmap0" stays GL_RGBA where "lightmap2", without the
    // star, is compressed under the same settings.
    struct {
        const char *name;
        int type, flags;
        // Without pixels there is no alpha to look at and the format must leave room for it:
        // "target" expects GL_RGBA8 where "opaque" with the same settings expects GL_RGB8.
        bool nullPixels;
        // A single texel of 254 is enough to move the image from an RGB format to an RGBA one.
        byte alpha;  // of one texel; the others are opaque
        // bits chooses the depth of uncompressed formats. For "alpha254", "32" gives GL_RGBA8,
        // "16" gives GL_RGBA4 and "0" the unsized GL_RGBA. Greyscale goes before compression for
        // the "grey" rows, but a normal map ignores it.
        const char *greyscale, *bits, *parallax;
        // For the plain normal maps RGTC is preferred to BPTC, then comes DXT5 when kind is 2, and
        // uncompressed RGB when kind is 0. Kind 1 has a format without alpha only, so "s3alpha"
        // falls back to GL_RGBA8.
        int formats, kind;
        // A height map needs its alpha only with parallax mapping on and an alpha that is not
        // opaque. It then takes DXT5, since RGTC2 stores just two channels; otherwise it is
        // treated as a plain normal map. TEXFLAG_UNCOMPRESSED switches compression off, but the
        // depth setting still applies.
        int expected;
    } rows[] = {
        {"*lightmap0", IMAGETYPE_COLOR, 0, false, 255, "0", "0", "0", BPTC, 2, GL_RGBA},
        {"*lightmap1", IMAGETYPE_DELUXE, 0, false, 0, "1", "0", "0", NONE, 0, GL_LUMINANCE},
        {"lightmap2", IMAGETYPE_COLOR, 0, false, 255, "0", "0", "0", BPTC, 2, GL_COMPRESSED_RGBA_BPTC_UNORM},
        {"grey", IMAGETYPE_COLOR, 0, false, 0, "1", "32", "0", BPTC, 2, GL_LUMINANCE8_ALPHA8},
        {"grey", IMAGETYPE_COLOR, 0, false, 0, "1", "0", "0", NONE, 0, GL_LUMINANCE_ALPHA},
        {"grey", IMAGETYPE_COLOR, 0, false, 255, "1", "16", "0", NONE, 0, GL_LUMINANCE8},
        {"grey", IMAGETYPE_COLOR, 0, false, 255, "1", "0", "0", BPTC, 0, GL_LUMINANCE},
        {"opaque", IMAGETYPE_COLOR, 0, false, 255, "0", "32", "0", NONE, 0, GL_RGB8},
        {"alpha254", IMAGETYPE_COLOR, 0, false, 254, "0", "32", "0", NONE, 0, GL_RGBA8},
        {"alpha254", IMAGETYPE_COLOR, 0, false, 254, "0", "16", "0", NONE, 0, GL_RGBA4},
        {"alpha254", IMAGETYPE_COLOR, 0, false, 254, "0", "0", "0", NONE, 0, GL_RGBA},
        {"opaque", IMAGETYPE_COLOR, 0, false, 255, "0", "16", "0", NONE, 0, GL_RGB5},
        {"opaque", IMAGETYPE_COLOR, 0, false, 255, "0", "0", "0", NONE, 0, GL_RGB},
        {"bptc", IMAGETYPE_COLOR, 0, false, 255, "0", "0", "0", BPTC, 2, GL_COMPRESSED_RGBA_BPTC_UNORM},
        {"bptc", IMAGETYPE_DELUXE, 0, false, 3, "0", "0", "0", BPTC, 2, GL_COMPRESSED_RGBA_BPTC_UNORM},
        {"dxt5", IMAGETYPE_COLOR, 0, false, 3, "0", "0", "0", RGTC, 2, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
        {"dxt1", IMAGETYPE_COLOR, 0, false, 255, "0", "0", "0", RGTC, 2, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
        {"s3", IMAGETYPE_COLOR, 0, false, 255, "0", "0", "0", NONE, 1, GL_RGB4_S3TC},
        {"s3alpha", IMAGETYPE_COLOR, 0, false, 3, "0", "32", "0", NONE, 1, GL_RGBA8},
        {"target", IMAGETYPE_COLOR, 0, true, 255, "0", "32", "0", NONE, 0, GL_RGBA8},
        {"normal", IMAGETYPE_NORMAL, 0, false, 255, "1", "0", "0", RGTC | BPTC, 2, GL_COMPRESSED_RG_RGTC2},
        {"normal", IMAGETYPE_NORMAL, 0, false, 255, "0", "0", "0", BPTC, 2, GL_COMPRESSED_RGBA_BPTC_UNORM},
        {"normal", IMAGETYPE_NORMAL, 0, false, 255, "0", "0", "0", NONE, 2, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
        {"normal", IMAGETYPE_NORMAL, 0, false, 0, "0", "32", "0", NONE, 0, GL_RGB8},
        {"height", IMAGETYPE_NORMAL_HEIGHT, 0, false, 9, "0", "0", "1", RGTC, 2, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
        {"height", IMAGETYPE_NORMAL_HEIGHT, 0, false, 9, "0", "32", "1", RGTC, 0, GL_RGBA8},
        {"height", IMAGETYPE_NORMAL_HEIGHT, 0, true, 255, "0", "16", "1", NONE, 0, GL_RGBA4},
        {"height", IMAGETYPE_NORMAL_HEIGHT, 0, false, 9, "0", "0", "0", RGTC, 2, GL_COMPRESSED_RG_RGTC2},
        {"height", IMAGETYPE_NORMAL_HEIGHT, 0, false, 255, "0", "0", "1", RGTC, 2, GL_COMPRESSED_RG_RGTC2},
        {"plain", IMAGETYPE_COLOR, TEXFLAG_UNCOMPRESSED, false, 3, "0", "0", "0", RGTC | BPTC, 2, GL_RGBA},
        {"plain", IMAGETYPE_COLOR, TEXFLAG_UNCOMPRESSED, false, 255, "0", "32", "0", RGTC | BPTC, 1, GL_RGB8},
        {"plain", IMAGETYPE_NORMAL, TEXFLAG_UNCOMPRESSED, false, 255, "0", "0", "0", RGTC | BPTC, 2, GL_RGB},
        {"plain", IMAGETYPE_NORMAL_HEIGHT, TEXFLAG_UNCOMPRESSED, false, 9, "0", "16", "1", RGTC | BPTC, 2, GL_RGBA4},
    };
    for (auto &r : rows) {
        // Every setting is written for every row, so no row depends on the one before it.
        TX_Set("r_greyscale", r.greyscale);
        TX_Set("r_texturebits", r.bits);
        TX_Set("r_parallaxMapping", r.parallax);
        glRefConfig.compressionFormats = r.formats;
        glConfig.compressionKind = r.kind;
        std::vector<byte> pixels = Solid(4, 4, 100, 150, 200, 255);
        // Texel 5 is at column 1, row 1, with its alpha in byte 23. As it is not the first texel,
        // the alpha is found only by scanning on through the image.
        pixels[4 * 5 + 3] = r.alpha;
        RGL_Clear();
        // The last argument is the wanted internal format; 0 leaves the choice to the library.
        renderImage_t *image = R_CreateImage(r.name, r.nullPixels ? nullptr : pixels.data(), 4, 4, r.type, r.flags, 0);
        SCOPED_TRACE(std::string(r.name) + " type " + std::to_string(r.type) + " bits " + r.bits);
        EXPECT_EQ(image->glFormat, r.expected);
        auto allocations = Allocations();
        ASSERT_EQ(allocations.size(), 1u);
        // The format must reach the GL as well as the image record. Argument 3 of the allocation
        // call is the internal format.
        EXPECT_EQ(allocations[0].Int(3), r.expected);
    }
    // a core profile has no luminance formats: grey texels go into RGB(A)
    glRefConfig.coreProfile = 1;
    glRefConfig.compressionFormats = NONE;
    glConfig.compressionKind = 0;
    TX_Set("r_greyscale", "1");
    TX_Set("r_texturebits", "32");
    std::vector<byte> grey = Solid(4, 4, 100, 150, 200, 255);
    // With the fourth argument true the result is the unsized GL_RGBA, although r_texturebits asks
    // for 32.
    EXPECT_EQ(RawImage_GetFormat(grey.data(), 16, GL_RGBA8, qtrue, IMAGETYPE_COLOR, 0), GL_RGBA);
    EXPECT_EQ(RawImage_GetFormat(grey.data(), 16, GL_RGBA8, qfalse, IMAGETYPE_COLOR, 0), GL_RGB8);
    // Byte 3 is the alpha of the first texel, so the image is no longer opaque.
    grey[3] = 7;
    EXPECT_EQ(RawImage_GetFormat(grey.data(), 16, GL_RGBA8, qfalse, IMAGETYPE_COLOR, 0), GL_RGBA8);
    glRefConfig.coreProfile = 0;
    // block data and other pixel formats are their own internal format
    EXPECT_EQ(RawImage_GetFormat(nullptr, 16, GL_COMPRESSED_RG_RGTC2, qfalse, IMAGETYPE_COLOR, 0), GL_COMPRESSED_RG_RGTC2);
    EXPECT_EQ(RawImage_GetFormat(nullptr, 16, GL_SRGB8_ALPHA8, qtrue, IMAGETYPE_COLOR, 0), GL_SRGB8_ALPHA8);
    // no texels count as opaque
    TX_Set("r_greyscale", "0");
    TX_Set("r_texturebits", "32");
    byte clear[4] = {0, 0, 0, 0};
    // The one texel passed has alpha 0 and would call for an RGBA format. With a count of 0 it
    // must not be looked at.
    EXPECT_EQ(RawImage_GetFormat(clear, 0, GL_RGBA8, qfalse, IMAGETYPE_COLOR, TEXFLAG_UNCOMPRESSED), GL_RGB8);
}

TEST_F(GL2UploadTest, LevelSizesPerFormat) {
    struct {
        // Block formats round both sides up to whole 4 x 4 blocks of 8 or 16 bytes. 5 x 5 is 2 x 2
        // blocks, so 32 bytes in DXT1 and 64 in DXT3; 9 x 1 in RGTC1 is 3 blocks, 24 bytes. Other
        // formats count texels: 3 x 5 x 4 = 60 for GL_RGBA8, 3 x 1 x 8 = 24 for GL_RGBA16.
        int format, width, height, bytes;
    } rows[] = {
        {GL_RGBA8, 3, 5, 60},
        {GL_SRGB8_ALPHA8, 2, 2, 16},
        {GL_RGBA16, 3, 1, 24},
        {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 5, 5, 32},
        {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 1, 1, 8},
        {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 8, 4, 16},
        {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 4, 4, 8},
        {GL_COMPRESSED_RED_RGTC1, 9, 1, 24},
        {GL_COMPRESSED_SIGNED_RED_RGTC1, 4, 8, 16},
        {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 5, 5, 64},
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 1, 16},
        {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 4, 4, 16},
        {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 8, 8, 64},
        {GL_COMPRESSED_RG_RGTC2, 6, 6, 64},
        {GL_COMPRESSED_SIGNED_RG_RGTC2, 4, 4, 16},
        {GL_COMPRESSED_RGBA_BPTC_UNORM, 12, 4, 48},
        {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 4, 4, 16},
        {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 4, 5, 32},
        {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 4, 4, 16},
    };
    for (auto &r : rows) EXPECT_EQ(R_MipLevelSize(r.format, r.width, r.height), r.bytes) << std::hex << r.format;
    // Starting from -1 shows that the 0 comes from the function and is not left over.
    int size = -1;
    std::string out = TH_Printed([&] { size = R_MipLevelSize(0x1234, 4, 4); });
    EXPECT_EQ(size, 0);
    EXPECT_EQ(out, "Unsupported texture format 00001234\n");
}

TEST_F(GL2UploadTest, OneTexelMipmappedAllocatesAndUploadsOnce) {
    std::vector<byte> pixels = Solid(1, 1, 9, 8, 7, 255);
    R_CreateImage("one", pixels.data(), 1, 1, IMAGETYPE_COLOR, TEXFLAG_MIPMAP, 0);
    EXPECT_EQ(Allocations().size(), 1u);
    ASSERT_EQ(txUploads.size(), 1u);
    EXPECT_EQ(txUploads[0].level, 0);
    // Level 0 is already 1 x 1, so there is nothing below it to generate even though the mipmap
    // flag is set.
    EXPECT_EQ(RGL_Calls("glGenerateTextureMipmapEXT"), 0);

    // a larger one allocates its whole chain once, each level its own size
    RGL_Clear();
    txUploads.clear();
    pixels = Solid(8, 2, 9, 8, 7, 255);
    R_CreateImage("chain", pixels.data(), 8, 2, IMAGETYPE_COLOR, TEXFLAG_MIPMAP, 0);
    auto levels = Allocations();
    ASSERT_EQ(levels.size(), 4u);
    // Each side is halved on its own and stops at 1, and the chain ends when both are 1. The
    // height gets there at level 1, the width at level 3.
    const int sizes[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(levels[i].Int(2), i);
        EXPECT_EQ(levels[i].Int(4), sizes[i][0]);
        EXPECT_EQ(levels[i].Int(5), sizes[i][1]);
        // Argument 9 is the texel pointer. It is null because allocation only reserves the level;
        // the texels follow in separate uploads.
        EXPECT_EQ(levels[i].Ptr(9), nullptr);
    }
    ASSERT_EQ(txUploads.size(), 4u);  // halved in software without framebuffers
    EXPECT_EQ(txUploads[3].width, 1);

    // with framebuffers the GL makes the chain after level 0
    RGL_Clear();
    txUploads.clear();
    // The pixels are used again here although the first image may have altered them. That does no
    // harm, since only the calls are counted.
    glRefConfig.useFramebuffers = 1;
    R_CreateImage("generated", pixels.data(), 8, 2, IMAGETYPE_COLOR, TEXFLAG_MIPMAP, 0);
    EXPECT_EQ(txUploads.size(), 1u);
    auto generate = RGL_CallsOf("glGenerateTextureMipmapEXT");
    ASSERT_EQ(generate.size(), 1u);
    EXPECT_EQ(generate[0].Int(1), GL_TEXTURE_2D);
}

TEST_F(GL2UploadTest, PicmipDropsLeadingLevelsOfBlockData) {
    TX_Set("r_picmip", "1");
    // 256 x 256 DXT5 with its 9 levels, each level's bytes marked
    std::vector<byte> data;
    std::vector<size_t> offsets;
    // Halving 256 down to 1 takes 9 levels.
    for (int l = 0, w = 256; l < 9; l++, w >>= 1) {
        offsets.push_back(data.size());
        // resize fills only the bytes it adds, so level l consists of the value l + 1: the 256
        // level is all 1, the 128 level all 2.
        data.resize(data.size() + R_MipLevelSize(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, w, w), (byte)(l + 1));
    }
    renderImage_t *image =
        R_CreateImage2("dds", data.data(), 256, 256, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 9, IMAGETYPE_COLOR, TEXFLAG_MIPMAP | TEXFLAG_PICMIP, 0);
    // r_picmip 1 drops the 256 x 256 level. The stored size is therefore that of the first level
    // kept, and 8 of the 9 levels are left.
    EXPECT_EQ(image->storedWidth, 128);
    EXPECT_EQ(image->storedHeight, 128);
    EXPECT_EQ(image->glFormat, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    EXPECT_EQ(Allocations().size(), 8u);
    ASSERT_EQ(txUploads.size(), 8u);
    for (int l = 0; l < 8; l++) {
        SCOPED_TRACE(l);
        EXPECT_TRUE(txUploads[l].compressed);
        EXPECT_EQ(txUploads[l].level, l);
        EXPECT_EQ(txUploads[l].width, 128 >> l);
        // Uploaded level l is level l + 1 of the data, whose mark is l + 2. Upload 0 is 32 x 32
        // blocks of 16 bytes, all of value 2. The 2 x 2 and 1 x 1 levels still take a whole block
        // each.
        EXPECT_EQ(txUploads[l].bytes, std::string(R_MipLevelSize(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 128 >> l, 128 >> l), (char)(l + 2)));
    }

    // without the flag all nine levels stay
    txUploads.clear();
    // r_picmip is still 1 here, so the missing TEXFLAG_PICMIP is the only difference.
    image = R_CreateImage2("dds2", data.data(), 256, 256, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 9, IMAGETYPE_COLOR, TEXFLAG_MIPMAP, 0);
    EXPECT_EQ(image->storedWidth, 256);
    EXPECT_EQ(txUploads.size(), 9u);
}

TEST_F(GL2UploadTest, CubeMapFaces) {
    std::vector<byte> pixels = Solid(4, 4, 1, 2, 3, 4);
    R_CreateImage2("cube", pixels.data(), 4, 4, GL_RGBA8, 0, IMAGETYPE_COLOR, TEXFLAG_CUBEMAP | TEXFLAG_MIPMAP, GL_RGBA8);
    // three levels of six faces, positive X first
    auto allocations = Allocations();
    // 4 x 4 has the levels 4, 2 and 1, and each is allocated for six faces.
    ASSERT_EQ(allocations.size(), 18u);
    // Argument 1 is the target. The six face targets are consecutive values, so face i is positive
    // X plus i.
    for (int i = 0; i < 6; i++) EXPECT_EQ(allocations[i].Int(1), GL_TEXTURE_CUBE_MAP_POSITIVE_X + i);
    // no supplied levels: every face gets the same texels, then its chain
    std::vector<txUpload_t> level0;
    // The uploads of the faces' smaller levels are mixed in with these, so level 0 is picked out
    // first.
    for (auto &u : txUploads)
        if (u.level == 0) level0.push_back(u);
    ASSERT_EQ(level0.size(), 6u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ((int)level0[i].target, GL_TEXTURE_CUBE_MAP_POSITIVE_X + i);
        EXPECT_EQ(level0[i].bytes, std::string((const char *)pixels.data(), 64));
    }
    // The list holds every integer parameter call. The loop searches it for the third wrap
    // direction, set on the cube map target itself and not on a face.
    auto wrapR = RGL_CallsOf("glTextureParameteriEXT");
    bool sawWrapR = false;
    for (auto &c : wrapR) sawWrapR |= c.Int(2) == GL_TEXTURE_WRAP_R && c.Int(1) == GL_TEXTURE_CUBE_MAP;
    EXPECT_TRUE(sawWrapR);
    EXPECT_EQ(RGL_CallsOf("glTextureParameterfEXT").size(), 0u);

    // with framebuffers the chain is generated on the cube map, once per face
    RGL_Clear();
    txUploads.clear();
    glRefConfig.useFramebuffers = 1;
    R_CreateImage2("cube2", pixels.data(), 4, 4, GL_RGBA8, 0, IMAGETYPE_COLOR, TEXFLAG_CUBEMAP | TEXFLAG_MIPMAP, GL_RGBA8);
    for (auto &c : RGL_CallsOf("glGenerateTextureMipmapEXT")) EXPECT_EQ(c.Int(1), GL_TEXTURE_CUBE_MAP);
    EXPECT_EQ(RGL_Calls("glGenerateTextureMipmapEXT"), 6);

    // supplied faces, one level each, follow one another
    txUploads.clear();
    std::vector<byte> faces(6 * 64);
    // A face of 4 x 4 texels is 64 bytes, so bytes 0 to 63 hold 0, the next 64 hold 1, and so on
    // up to 5.
    for (size_t i = 0; i < faces.size(); i++) faces[i] = (byte)(i / 64);
    R_CreateImage2("cube3", faces.data(), 4, 4, GL_RGBA8, 1, IMAGETYPE_COLOR, TEXFLAG_CUBEMAP, GL_RGBA8);
    ASSERT_EQ(txUploads.size(), 6u);
    // Upload i must hold nothing but the value i. A wrong step between the faces would bring in
    // bytes of a neighbour.
    for (int i = 0; i < 6; i++) EXPECT_EQ(txUploads[i].bytes, std::string(64, (char)i));
}

TEST_F(GL2UploadTest, ColorMipLevelsTintLevelOne) {
    TX_Set("r_colorMipLevels", "1");
    std::vector<byte> pixels = Solid(2, 2, 255, 255, 255, 255);
    // TEXFLAG_UNCOMPRESSED keeps the uploads as plain RGBA bytes that can be compared directly.
    R_CreateImage("tinted", pixels.data(), 2, 2, IMAGETYPE_COLOR, TEXFLAG_MIPMAP | TEXFLAG_UNCOMPRESSED, 0);
    ASSERT_EQ(txUploads.size(), 2u);
    EXPECT_EQ(txUploads[0].bytes, std::string(16, (char)255)) << "level 0 is never tinted";
    // red at half strength, then divided by 512: (255 * 128 + 255 * 127) >> 9 and (255 * 127) >> 9
    const byte level1[4] = {127, 63, 63, 255};
    // The sums are 65025 and 32385, which shift down to 127 and 63. Alpha is not blended and stays
    // 255.
    EXPECT_EQ(txUploads[1].bytes, std::string((const char *)level1, 4));
}

TEST_F(GL2UploadTest, GreyscaleAndItsFraction) {
    struct {
        const char *greyscale;
        // Grey is about 0.2126 red + 0.7152 green + 0.0722 blue, rounded down: 54, 182 and 18 for
        // the pure colours. A fraction mixes the grey with the original: at 0.5 pure red gives
        // (255 + 54) / 2 = 154 in red and 27 in the other two channels.
        byte in[3], out[3];
    } rows[] = {
        {"1", {255, 0, 0}, {54, 54, 54}},     {"1", {0, 255, 0}, {182, 182, 182}},
        {"1", {0, 0, 255}, {18, 18, 18}},     {"1", {255, 255, 255}, {255, 255, 255}},
        {"0.5", {255, 0, 0}, {154, 27, 27}},  {"0.5", {0, 0, 255}, {9, 9, 136}},
        {"0", {10, 20, 30}, {10, 20, 30}},
    };
    for (auto &r : rows) {
        TX_Set("r_greyscale", r.greyscale);
        // A single texel without mipmaps gives exactly one upload of four bytes, so the result is
        // not touched by any halving.
        std::vector<byte> pixels = Solid(1, 1, r.in[0], r.in[1], r.in[2], 255);
        txUploads.clear();
        R_CreateImage("grey", pixels.data(), 1, 1, IMAGETYPE_COLOR, TEXFLAG_UNCOMPRESSED, 0);
        ASSERT_EQ(txUploads.size(), 1u);
        const byte *got = (const byte *)txUploads[0].bytes.data();
        EXPECT_EQ(std::vector<int>({got[0], got[1], got[2], got[3]}), std::vector<int>({r.out[0], r.out[1], r.out[2], 255}))
            << r.greyscale << " " << (int)r.in[0] << "," << (int)r.in[1] << "," << (int)r.in[2];
    }
    // other types keep their texels
    TX_Set("r_greyscale", "1");
    std::vector<byte> pixels = Solid(1, 1, 255, 0, 0, 255);
    txUploads.clear();
    R_CreateImage("deluxe", pixels.data(), 1, 1, IMAGETYPE_DELUXE, 0, 0);
    // Green was 0 in the source. Had the texel been turned grey it would be 54.
    EXPECT_EQ((byte)txUploads[0].bytes[1], 0);
}

TEST_F(GL2UploadTest, NormalMapsSwizzledWhenAsked) {
    const byte texel[4] = {10, 20, 30, 40};
    // Swizzling exchanges red and alpha and leaves green and blue in place. The four values
    // differ, so any other order would show.
    for (int swizzle : {0, 1}) {
        glRefConfig.swizzleNormalMaps = swizzle;
        // A fresh copy for each pass, because creating an image may change the texels it is given.
        std::vector<byte> pixels(texel, texel + 4);
        txUploads.clear();
        R_CreateImage("normal", pixels.data(), 1, 1, IMAGETYPE_NORMAL, 0, GL_RGBA8);
        ASSERT_EQ(txUploads.size(), 1u);
        const byte swapped[4] = {40, 20, 30, 10};
        EXPECT_EQ(txUploads[0].bytes, std::string((const char *)(swizzle ? swapped : texel), 4));
    }
}

TEST_F(GL2UploadTest, SubImageUpdateRegeneratesTheChain) {
    std::vector<byte> pixels = Solid(8, 8, 0, 0, 0, 255);
    renderImage_t *image = R_CreateImage("target", pixels.data(), 8, 8, IMAGETYPE_COLOR, TEXFLAG_MIPMAP | TEXFLAG_UNCOMPRESSED, 0);
    std::vector<byte> patch = Solid(4, 4, 255, 255, 255, 255);
    // Creating the image uploaded its own chain. Clearing that leaves only what the update does.
    txUploads.clear();
    R_UpdateSubImage(image, patch.data(), 4, 0, 4, 4, GL_RGBA8);
    // level 0's rectangle, then the halved rectangle on every further level
    ASSERT_EQ(txUploads.size(), 3u);
    // Position and size are halved together, so the patch at x = 4 moves to 2 and then to 1. The
    // uploads end when the rectangle is down to one texel.
    const int rect[3][4] = {{4, 0, 4, 4}, {2, 0, 2, 2}, {1, 0, 1, 1}};
    for (int l = 0; l < 3; l++) {
        EXPECT_EQ(txUploads[l].level, l);
        EXPECT_EQ(std::vector<int>({txUploads[l].x, txUploads[l].y, txUploads[l].width, txUploads[l].height}),
                  std::vector<int>(rect[l], rect[l] + 4));
    }
    // Averaging white texels gives white, so the last level shows that it was made from the patch
    // and not from the black image.
    EXPECT_EQ((byte)txUploads[2].bytes[0], 255);

    glRefConfig.useFramebuffers = 1;
    txUploads.clear();
    RGL_Clear();
    R_UpdateSubImage(image, patch.data(), 0, 4, 4, 4, GL_RGBA8);
    EXPECT_EQ(txUploads.size(), 1u);
    // With framebuffers only the rectangle of level 0 is sent, and one call has the GL rebuild the
    // levels below it.
    EXPECT_EQ(RGL_Calls("glGenerateTextureMipmapEXT"), 1);

    // an image without mipmaps updates level 0 alone
    image = R_CreateImage("flat", pixels.data(), 8, 8, IMAGETYPE_COLOR, 0, 0);
    // Clearing after the creation leaves out the upload that creating the image made.
    txUploads.clear();
    R_UpdateSubImage(image, patch.data(), 0, 0, 4, 4, GL_RGBA8);
    EXPECT_EQ(txUploads.size(), 1u);
}

TEST_F(GL2UploadTest, LongNameAndTheImageLimitAreDropErrors) {
    // 64 characters are one too many; the 63 left after pop_back below are accepted.
    std::string name(64, 'n');
    thError_t e = TH_Catch([&] { R_CreateImage(name.c_str(), nullptr, 1, 1, IMAGETYPE_COLOR, 0, GL_RGBA8); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_EQ(std::string(e.text), "R_CreateImage: \"" + name + "\" is too long");
    name.pop_back();
    e = TH_Catch([&] {
        // The same name may be used for any number of images, as creation does not look for an
        // existing one. That all MAX_DRAWIMAGES calls succeed also shows that the refused long
        // name took up no place.
        for (int i = 0; i < MAX_DRAWIMAGES; i++) R_CreateImage(name.c_str(), nullptr, 1, 1, IMAGETYPE_COLOR, 0, GL_RGBA8);
    });
    EXPECT_FALSE(e.raised) << e.text;
    EXPECT_EQ(tr.numImages, MAX_DRAWIMAGES);
    e = TH_Catch([&] { R_CreateImage("one too many", nullptr, 1, 1, IMAGETYPE_COLOR, 0, GL_RGBA8); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "R_CreateImage: MAX_DRAWIMAGES hit");
}

// ===========================================================================
// the software RGTC2 encoder
// ===========================================================================

TEST_F(GL2UploadTest, RgtcChannelBlocks) {
    // An encoded channel is 8 bytes: two end values, then sixteen 3-bit codes.
    byte out[8];
    byte values[16];
    memset(values, 255, 16);
    R_EncodeRGTCChannel(out, values);
    // With equal end values the block is read in the mode where code 6 means 0 and code 7 means
    // 255. Codes of all ones therefore still decode to 255.
    const byte full[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(memcmp(out, full, 8), 0);
    memset(values, 7, 16);
    R_EncodeRGTCChannel(out, values);
    // Here code 0 stands for the first end value, so zero codes give 7 for every texel.
    const byte seven[8] = {7, 7, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(out, seven, 8), 0);

    // a gradient 0, 17 .. 255: its codes 0 .. 7 go through the index map
    for (int i = 0; i < 16; i++) values[i] = (byte)(17 * i);
    R_EncodeRGTCChannel(out, values);
    // The larger end value comes first, which selects the mode with eight steps. In it code 0 is
    // the maximum, code 1 the minimum, and 2 to 7 go down from the maximum.
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    uint64_t bits = 0;
    // The six code bytes are joined with the lowest first, so the code of texel i is found at bit
    // 3 x i.
    for (int i = 0; i < 6; i++) bits |= (uint64_t)out[2 + i] << (8 * i);
    const int expected[16] = {1, 1, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 0, 0};
    // The steps are 255 / 7 = 36.4 apart. Texel 2 has the value 34, nearest to the step at 36.4,
    // which is code 7; texel 14 with 238 is nearest to 255, code 0.
    for (int i = 0; i < 16; i++) EXPECT_EQ((int)((bits >> (3 * i)) & 7), expected[i]) << i;
}

TEST_F(GL2UploadTest, NormalMapCompressedInSoftwareWithEdgeBlocksRepeated) {
    glRefConfig.compressionFormats = COMPRESS_RGTC;
    // 6 is no multiple of 4, so the blocks at the right and bottom edges are only partly covered
    // by the image.
    std::vector<byte> pixels(6 * 6 * 4);
    for (int i = 0; i < 36; i++) {
        // Both ramps stay within a byte: red ends at 35 x 7 = 245 and green at 255 - 175 = 80. No
        // two texels are alike, so a block made from the wrong texels would differ.
        pixels[i * 4] = (byte)(i * 7);
        pixels[i * 4 + 1] = (byte)(255 - i * 5);
        pixels[i * 4 + 2] = 255;
        pixels[i * 4 + 3] = 255;
    }
    renderImage_t *image = R_CreateImage("normals", pixels.data(), 6, 6, IMAGETYPE_NORMAL, 0, 0);
    EXPECT_EQ(image->glFormat, GL_COMPRESSED_RG_RGTC2);
    ASSERT_EQ(txUploads.size(), 1u);
    EXPECT_TRUE(txUploads[0].compressed);
    EXPECT_EQ(txUploads[0].format, GL_COMPRESSED_RG_RGTC2);
    EXPECT_EQ(txUploads[0].target, (GLenum)GL_TEXTURE_2D);
    ASSERT_EQ(txUploads[0].bytes.size(), 64u);  // 2 x 2 blocks of 16 bytes

    // the bottom right block holds texels 4..5 x 4..5, repeated over 4 x 4
    byte red[16], green[16], expect[16];
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            // y % 2 and x % 2 run 0, 1, 0, 1, so rows and columns 4 and 5 are each used twice to
            // fill the block.
            const byte *t = &pixels[((4 + y % 2) * 6 + 4 + x % 2) * 4];
            red[y * 4 + x] = t[0];
            green[y * 4 + x] = t[1];
        }
    // An RGTC2 block is two independent channel blocks, red in the first 8 bytes and green in the
    // last 8.
    R_EncodeRGTCChannel(expect, red);
    R_EncodeRGTCChannel(expect + 8, green);
    // Blocks are stored row by row, so the bottom right one is the fourth and starts at byte 48.
    EXPECT_EQ(txUploads[0].bytes.substr(48), std::string((const char *)expect, 16));
}

}  // namespace

// ===========================================================================
// on Mesa's software GL
// ===========================================================================

#include "renderergl2/gl2_fixture.h"

namespace {

// The static library started on the offscreen context (window, context,
// entry points and features as at a real start).
class GL2TextureMesaTest : public GL2StaticTest {};

TEST_F(GL2TextureMesaTest, CompressedNormalMapReadsBackWithinTheFormatsError) {
    // The setting is made before Register so that it is already in place when the renderer starts.
    Cmd_ExecuteString("set r_ext_compress_textures 1");
    Register();
    // Whether the format exists depends on the GL at hand, so its absence skips the test instead
    // of failing it.
    if (!(glRefConfig.compressionFormats & COMPRESS_RGTC)) GTEST_SKIP() << "no RGTC on this GL";
    const int size = 16;
    std::vector<byte> pixels((size_t)size * size * 4);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            byte *t = &pixels[((size_t)y * size + x) * 4];
            // The values stay in range without wrapping: red runs from 40 to 40 + 165 + 9 = 214,
            // green from 230 down to 230 - 135 - 10 = 85. The small terms in x and y keep a block
            // from being a plain ramp.
            t[0] = (byte)(40 + x * 11 + (y & 3) * 3);
            t[1] = (byte)(230 - y * 9 - (x % 3) * 5);
            t[2] = 255;
            t[3] = 255;
        }
    std::vector<byte> source = pixels;  // the upload works in place
    renderImage_t *image = R_CreateImage("normals", pixels.data(), size, size, IMAGETYPE_NORMAL, 0, 0);
    ASSERT_EQ(image->glFormat, GL_COMPRESSED_RG_RGTC2);

    auto getTexImage = (void(APIENTRY *)(GLenum, GLint, GLenum, GLenum, void *))SDL_GL_GetProcAddress("glGetTexImage");
    ASSERT_NE(getTexImage, nullptr);
    yglBindTexture(GL_TEXTURE_2D, image->glName);
    std::vector<byte> back((size_t)size * size * 4);
    // Asking for RGBA bytes makes the GL decode the blocks. The format does not store blue and
    // alpha, so only the first two channels are compared below.
    getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(yglGetError(), (GLenum)GL_NO_ERROR);

    // each channel of a block holds eight steps between its extremes
    for (int by = 0; by < size; by += 4)
        for (int bx = 0; bx < size; bx += 4)
            for (int c = 0; c < 2; c++) {
                // The limits start the wrong way round, so the first texel of the block sets both.
                int lo = 255, hi = 0;
                for (int y = 0; y < 4; y++)
                    for (int x = 0; x < 4; x++) {
                        const int v = source[((size_t)(by + y) * size + bx + x) * 4 + c];
                        lo = v < lo ? v : lo;
                        hi = v > hi ? v : hi;
                    }
                // Eight values leave seven intervals, and the nearest value is at most half an
                // interval away, which is (hi - lo) / 14. The 2 allows for rounding. Red in the
                // first block runs from 40 to 82, so the tolerance there is 42 / 14 + 2 = 5.
                const int tolerance = (hi - lo) / 14 + 2;
                for (int y = 0; y < 4; y++)
                    for (int x = 0; x < 4; x++) {
                        const size_t i = ((size_t)(by + y) * size + bx + x) * 4 + c;
                        EXPECT_LE(abs((int)back[i] - (int)source[i]), tolerance) << "texel " << bx + x << "," << by + y << " channel " << c;
                    }
            }
}

}  // namespace
