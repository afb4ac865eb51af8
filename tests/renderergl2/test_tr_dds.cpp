// The GLSL library's DDS files, read through the file system of a temporary
// install: the header's formats and refusals, what a short or lying file
// gives, the cube maps it writes, and mutated files through the upload with
// every byte an upload takes read by the captures.
#include <gtest/gtest.h>

#include <random>

#include "renderergl2/texture_fixture.h"
#include "support/dds_writer.h"
#include "support/harness.h"
#include "support/renderer_fixture.h"

namespace {

// Files of a temporary install.
class GL2DdsTest : public GL2TextureFilesTest {
   protected:
    int fileNumber = 0;

    // What R_LoadDDS gives for the bytes, as a file of a new name.
    struct read_t {
        std::string name, printed;
        bool pixels;
        std::string data;
        int width, height, levels;
        GLenum format;
    };
    // With copyData the pixels hold the whole data after the header(s).
    static size_t DataStart(const std::string &bytes) { return bytes.size() >= 88 && bytes.substr(84, 4) == "DX10" ? 148 : 128; }
    read_t Read(const std::string &bytes, bool copyData = false) {
        read_t r{"textures/dds/f" + std::to_string(fileNumber++) + ".dds", "", false, "", -1, -1, -1, 0};
        TH_WriteFile(base.path, (BASEGAME "/" + r.name).c_str(), bytes.data(), bytes.size());
        byte *pic = nullptr;
        r.printed = TH_Printed([&] { R_LoadDDS(r.name.c_str(), &pic, &r.width, &r.height, &r.format, &r.levels); });
        r.pixels = pic != nullptr;
        if (pic) {
            if (copyData) r.data.assign((const char *)pic, bytes.size() - DataStart(bytes));
            ri.Free(pic);
        }
        return r;
    }
};

ddsFile_t FourCC(const char *code, uint32_t width, uint32_t height) {
    ddsFile_t f;
    f.fourCC = code;
    f.width = width;
    f.height = height;
    return f;
}
ddsFile_t Dxgi(uint32_t format, uint32_t width, uint32_t height) {
    ddsFile_t f = FourCC("DX10", width, height);
    f.dxgiFormat = format;
    return f;
}

TEST_F(GL2DdsTest, ReadingTable) {
    ddsFile_t noAlphaFlag = DDS_Raw(4, 4), bits24 = DDS_Raw(4, 4), bgra = DDS_Raw(4, 4);
    noAlphaFlag.pixelFlags = 0x40;
    bits24.bitCount = 24;
    std::swap(bgra.masks[0], bgra.masks[2]);
    ddsFile_t unclaimed = FourCC("DXT1", 8, 8);
    unclaimed.mipCount = 5;  // without the header flag the count is not read
    const std::string block8(8, 'a'), block16(16, 'b'), raw(64, 'c'), twoLevels(32 + 16, 'd');
    struct {
        std::string bytes;
        const char *printed;  // its start after "File <name> " or "DDS File <name> "
        bool pixels;
        GLenum format;
        int levels;
    } rows[] = {
        {std::string(127, 'x'), "is too small to be a DDS file.\n", false, GL_RGBA8, 1},
        {"DDX " + std::string(124, '\0'), "is not a DDS file.\n", false, GL_RGBA8, 1},
        {DDS_Write(Dxgi(98, 4, 4), "").substr(0, 130), "indicates a DX10 header it is too small to contain.\n", false, GL_RGBA8, 1},
        {DDS_Write(Dxgi(87, 4, 4), block16), "has unsupported DXGI format 87.", false, GL_RGBA8, 1},
        {DDS_Write(Dxgi(98, 4, 4), block16), "", true, GL_COMPRESSED_RGBA_BPTC_UNORM, 1},
        {DDS_Write(Dxgi(29, 4, 4), raw), "", true, GL_SRGB8_ALPHA8, 1},
        {DDS_Write(Dxgi(95, 4, 4), block16), "", true, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 1},
        {DDS_Write(Dxgi(72, 4, 4), block8), "", true, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 1},
        {DDS_Write(FourCC("DXT2", 4, 4), block16), "", true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 1},
        {DDS_Write(FourCC("DXT3", 4, 4), block16), "", true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 1},
        {DDS_Write(FourCC("DXT4", 4, 4), block16), "", true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1},
        {DDS_Write(FourCC("ATI2", 4, 4), block16), "", true, GL_COMPRESSED_RG_RGTC2, 1},
        {DDS_Write(FourCC("BC4S", 4, 4), block8), "", true, GL_COMPRESSED_SIGNED_RED_RGTC1, 1},
        {DDS_Write(FourCC("ABCD", 4, 4), block16), "has unsupported FourCC.", false, GL_RGBA8, 1},
        {DDS_Write(DDS_Raw(4, 4), raw), "", true, GL_RGBA8, 1},
        {DDS_Write(noAlphaFlag, raw), "has unsupported RGBA format.", false, GL_RGBA8, 1},
        {DDS_Write(bits24, raw), "has unsupported RGBA format.", false, GL_RGBA8, 1},
        {DDS_Write(bgra, raw), "has unsupported RGBA format.", false, GL_RGBA8, 1},
        {DDS_Write(unclaimed, DDS_Levels(8, 8, 4, 1, 8)), "", true, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1},
        {DDS_Write(DDS_WithLevels(FourCC("DXT5", 8, 4), 2), twoLevels), "", true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 2},
    };
    for (auto &row : rows) {
        read_t r = Read(row.bytes, row.pixels);
        SCOPED_TRACE(r.name + ": " + r.printed);
        EXPECT_EQ(r.pixels, row.pixels);
        EXPECT_EQ(r.format, row.format);
        if (row.pixels) {
            EXPECT_EQ(r.levels, row.levels);
            EXPECT_EQ(r.data, row.bytes.substr(DataStart(row.bytes)));
            EXPECT_EQ(r.printed, "");
        } else {
            const std::string prefix = row.printed[0] == 'h' ? "DDS File " : "File ";
            EXPECT_EQ(r.printed, prefix + r.name + " " + row.printed);
        }
    }

    // no pixel-format output: said only at the error level, which prints nothing
    TH_WriteFile(base.path, BASEGAME "/textures/dds/plain.dds", rows[4].bytes.data(), rows[4].bytes.size());
    byte *pic = nullptr;
    EXPECT_EQ(TH_Printed([&] { R_LoadDDS("textures/dds/plain.dds", &pic, nullptr, nullptr, nullptr, nullptr); }), "");
    EXPECT_EQ(pic, nullptr);
    // a missing file gives nothing, quietly
    GLenum format = 0;
    EXPECT_EQ(TH_Printed([&] { R_LoadDDS("textures/dds/none.dds", &pic, nullptr, nullptr, &format, nullptr); }), "");
    EXPECT_EQ(pic, nullptr);
    EXPECT_EQ(format, (GLenum)GL_RGBA8);
}

TEST_F(GL2DdsTest, SixWrittenFacesReadBackAsOneRawLevel) {
    std::string texels = DDS_Levels(128, 128, 1, 6, 4, true, 3);
    R_SaveDDS("cubemaps/test/000.dds", (const byte *)texels.data(), 128, 128, 6);
    void *buffer = nullptr;
    const long length = FS_ReadFile("cubemaps/test/000.dds", &buffer);
    ASSERT_EQ(length, 128 + 393216);
    std::string file((const char *)buffer, (size_t)length);
    FS_FreeFile(buffer);
    auto word = [&](size_t o) { return (uint32_t)(byte)file[o] | (uint32_t)(byte)file[o + 1] << 8 | (uint32_t)(byte)file[o + 2] << 16 | (uint32_t)(byte)file[o + 3] << 24; };
    EXPECT_EQ(file.substr(0, 4), "DDS ");
    const std::pair<size_t, uint32_t> fields[] = {{4, 124},        {8, 0x1007},  {12, 128},        {16, 128},       {28, 0},
                                                  {76, 32},        {80, 0x41},   {84, 0},          {88, 32},        {92, 0xFF},
                                                  {96, 0xFF00},    {100, 0xFF0000}, {104, 0xFF000000}, {108, 0x1008}, {112, 0xFE00}};
    for (auto &f : fields) EXPECT_EQ(word(f.first), f.second) << "offset " << f.first;
    EXPECT_EQ(file.substr(128), texels);

    byte *pic = nullptr;
    int width = 0, height = 0, levels = 0;
    GLenum format = 0;
    R_LoadDDS("cubemaps/test/000.dds", &pic, &width, &height, &format, &levels);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(format, (GLenum)GL_RGBA8);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 128);
    EXPECT_EQ(levels, 1);
    EXPECT_EQ(std::string((const char *)pic, texels.size()), texels);
    // and the cube map made of it gets each face's texels
    R_CreateImage2("cube", pic, width, height, format, levels, IMAGETYPE_COLOR, TEXFLAG_CUBEMAP, GL_RGBA8);
    ri.Free(pic);
    ASSERT_EQ(txUploads.size(), 6u);
    for (int f = 0; f < 6; f++) EXPECT_EQ(txUploads[f].bytes, texels.substr((size_t)f * 65536, 65536)) << f;

    // one face, and a face count of 0 counting as one
    R_SaveDDS("one.dds", (const byte *)texels.data(), 4, 2, 0);
    EXPECT_EQ(FS_ReadFile("one.dds", nullptr), 128 + 32);
}

TEST_F(GL2DdsTest, ShortOrLyingFilesGiveOnlyWhatTheyHold) {
    const std::string chain7 = DDS_Levels(64, 64, 7, 1, 16);  // DXT5 64 x 64 down to 1 x 1
    ddsFile_t cube = DDS_WithLevels(DDS_Raw(8, 8), 2);
    cube.caps2 = 0xFE00;
    const std::string cubeData = DDS_Levels(8, 8, 2, 6, 4, true);  // each face 256 + 64 bytes
    struct {
        const char *what;
        std::string bytes;
        int levels;  // 0: no pixels
        const char *printed;
    } rows[] = {
        {"whole chain", DDS_Write(DDS_WithLevels(FourCC("DXT5", 64, 64), 7), chain7), 7, ""},
        {"a byte short of the last level", DDS_Write(DDS_WithLevels(FourCC("DXT5", 64, 64), 7), chain7.substr(0, chain7.size() - 1)), 6, ""},
        {"short of level 0", DDS_Write(DDS_WithLevels(FourCC("DXT5", 64, 64), 7), chain7.substr(0, 4095)), 0, "holds no complete level.\n"},
        {"no data", DDS_Write(FourCC("DXT5", 4, 4), ""), 0, "holds no complete level.\n"},
        {"width 0", DDS_Write(FourCC("DXT5", 0, 4), std::string(16, 'z')), 0, "has an unusable size 0 x 4.\n"},
        {"height above the limit", DDS_Write(FourCC("DXT1", 4, 4096), std::string(8192, 'z')), 0, "has an unusable size 4 x 4096.\n"},
        {"a count of 40", DDS_Write(DDS_WithLevels(FourCC("DXT1", 256, 256), 40), DDS_Levels(256, 256, 9, 1, 8)), 9, ""},
        {"a count of 0", DDS_Write(DDS_WithLevels(FourCC("DXT1", 4, 4), 0), std::string(8, 'z')), 0, "holds no complete level.\n"},
        {"a whole cube", DDS_Write(cube, cubeData), 2, ""},
        {"a cube a byte short", DDS_Write(cube, cubeData.substr(0, cubeData.size() - 1)), 1, ""},
        {"a cube short of its last face", DDS_Write(cube, cubeData.substr(0, 5 * 320 + 255)), 0, "holds no complete level.\n"},
    };
    for (auto &row : rows) {
        read_t r = Read(row.bytes);
        SCOPED_TRACE(row.what);
        EXPECT_EQ(r.pixels, row.levels > 0);
        if (row.levels) {
            EXPECT_EQ(r.levels, row.levels);
        }
        EXPECT_EQ(r.printed, row.printed[0] ? "DDS File " + r.name + " " + row.printed : "");
    }

    // a cube map cut in its levels keeps each face's first level, face after face
    TH_WriteFile(base.path, BASEGAME "/textures/dds/cube.dds", rows[9].bytes.data(), rows[9].bytes.size());
    byte *pic = nullptr;
    int levels = 0, width = 0, height = 0;
    GLenum format = 0;
    R_LoadDDS("textures/dds/cube.dds", &pic, &width, &height, &format, &levels);
    ASSERT_NE(pic, nullptr);
    R_CreateImage2("cube", pic, width, height, format, levels, IMAGETYPE_COLOR, TEXFLAG_CUBEMAP, GL_RGBA8);
    ri.Free(pic);
    ASSERT_EQ(txUploads.size(), 6u);
    for (int f = 0; f < 6; f++) EXPECT_EQ(txUploads[f].bytes, cubeData.substr((size_t)f * 320, 256)) << f;

    // the six-level remainder of a short chain goes up as six levels
    txUploads.clear();
    TH_WriteFile(base.path, BASEGAME "/textures/dds/short.dds", rows[1].bytes.data(), rows[1].bytes.size());
    R_LoadDDS("textures/dds/short.dds", &pic, &width, &height, &format, &levels);
    ASSERT_NE(pic, nullptr);
    R_CreateImage2("short", pic, width, height, format, levels, IMAGETYPE_COLOR, TEXFLAG_MIPMAP, 0);
    ri.Free(pic);
    EXPECT_EQ(txUploads.size(), 7u);  // the last level again from the sixth's bytes
    EXPECT_EQ(txUploads[5].bytes, chain7.substr(4096 + 1024 + 256 + 64 + 16, 16));
}

// A raw DDS of a size that is rounded, upsampled or reduced drops the levels
// it brought, which belong to the old size, and makes its chain again.
TEST_F(GL2DdsTest, RawLevelsOfAResizedImageAreMadeAgain) {
    TX_Set("r_picmip", "0");
    TX_Set("r_roundImagesDown", "0");
    std::string data = DDS_Levels(100, 60, 2, 1, 4, true);
    renderImage_t *image = R_CreateImage2("odd", (byte *)data.data(), 100, 60, GL_RGBA8, 2, IMAGETYPE_COLOR, TEXFLAG_MIPMAP, 0);
    EXPECT_EQ(image->storedWidth, 128);
    ASSERT_EQ(txUploads.size(), 8u);  // 128 x 64 down to 1 x 1, halved in software
    EXPECT_EQ(txUploads[1].width, 64);
    std::string halved = txUploads[0].bytes;
    R_MipMapsRGB((byte *)halved.data(), 128, 64);
    EXPECT_EQ(txUploads[1].bytes, halved.substr(0, 64 * 32 * 4)) << "level 1 is level 0 halved, not the file's level";
}

// Mutated files of every kind through the reader into the upload: nothing
// may read past the data (the sanitizer preset sees each byte an upload
// takes, as the captures copy them).
TEST_F(GL2DdsTest, MutatedFilesThroughTheUpload) {
    ddsFile_t cube = DDS_WithLevels(DDS_Raw(8, 8), 4);
    cube.caps2 = 0xFE00;
    const std::string seeds[] = {
        DDS_Write(DDS_WithLevels(FourCC("DXT5", 64, 32), 7), DDS_Levels(64, 32, 7, 1, 16)),
        DDS_Write(DDS_WithLevels(FourCC("DXT1", 16, 16), 5), DDS_Levels(16, 16, 5, 1, 8)),
        DDS_Write(DDS_WithLevels(Dxgi(98, 32, 8), 6), DDS_Levels(32, 8, 6, 1, 16)),
        DDS_Write(DDS_WithLevels(DDS_Raw(16, 8), 5), DDS_Levels(16, 8, 5, 1, 4, true)),
        DDS_Write(cube, DDS_Levels(8, 8, 4, 6, 4, true)),
    };
    std::mt19937 random(70);
    const size_t fieldOffsets[] = {8, 12, 16, 28, 80, 84, 88, 112, 128};
    TX_Set("r_picmip", "1");
    for (int i = 0; i < 600; i++) {
        std::string bytes = seeds[i % 5];
        const int edits = 1 + (int)(random() % 4);
        for (int e = 0; e < edits; e++) {
            switch (random() % 4) {
                case 0:  // a header word
                    bytes[fieldOffsets[random() % 9] + random() % 2] = (char)(random() % 256);
                    break;
                case 1:  // a small count or size
                    bytes[fieldOffsets[random() % 4]] = (char)(random() % 20);
                    break;
                case 2:  // the data cut
                    bytes.resize(128 + random() % (bytes.size() - 127));
                    break;
                default:  // a byte anywhere
                    bytes[random() % bytes.size()] ^= (char)(1 + random() % 255);
            }
        }
        const int flags = (i & 1 ? TEXFLAG_MIPMAP : 0) | (i & 2 ? TEXFLAG_PICMIP : 0) | (i % 5 == 4 ? TEXFLAG_CUBEMAP : 0);
        txUploads.clear();
        read_t r{"textures/dds/m" + std::to_string(i) + ".dds", "", false, "", 0, 0, 0, 0};
        TH_WriteFile(base.path, (BASEGAME "/" + r.name).c_str(), bytes.data(), bytes.size());
        thError_t e = TH_Catch([&] {
            byte *pic = nullptr;
            R_LoadDDS(r.name.c_str(), &pic, &r.width, &r.height, &r.format, &r.levels);
            if (!pic) return;
            // a cube map is asked for only of a file marked as one
            const int use = (flags & TEXFLAG_CUBEMAP) && (byte)bytes[113] != 0xFE ? flags & ~TEXFLAG_CUBEMAP : flags;
            R_CreateImage2(r.name.c_str(), pic, r.width, r.height, (int)r.format, r.levels, i % 3, use, 0);
            ri.Free(pic);
        });
        ASSERT_FALSE(e.raised) << i << ": " << e.text;
    }
    EXPECT_GT(tr.numImages, 150) << "most mutations still reach the upload";
}

}  // namespace
