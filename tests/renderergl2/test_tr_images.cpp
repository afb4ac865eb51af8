// The GLSL library's image registry over the recording GL, with image files
// in a temporary install read through the file system and renderer common's
// readers: the name hash, the lookup order of formats, reuse, derived normal
// maps, the built-in images and render targets, the colour mappings, the
// filter mode, "imagelist" and deletion.
#include <gtest/gtest.h>

#include <map>

#include "renderergl2/texture_fixture.h"
#include "support/dds_writer.h"
#include "support/harness.h"
#include "support/image_writer.h"
#include "support/pk3_writer.h"
#include "support/renderer_fixture.h"

namespace {

class GL2ImagesTest : public GL2TextureFilesTest {
   protected:
    void SetUp() override {
        GL2TextureFilesTest::SetUp();
        TX_Set("r_picmip", "0");  // pictures keep their size
    }
    // A picture of one grey per column, the same in every row.
    static iwImage_t Columns(const std::vector<uint8_t> &greys, int height) {
        iwImage_t image{(int)greys.size(), height, {}};
        for (int y = 0; y < height; y++)
            for (uint8_t g : greys) image.rgba.insert(image.rgba.end(), {g, g, g, 255});
        return image;
    }
    // Level 0 as uploaded for a texture: RGBA bytes, rows from the first.
    static std::string Level0(const renderImage_t *image) {
        for (const txUpload_t &u : txUploads)
            if (u.texture == image->glName && u.level == 0) return u.bytes;
        return "";
    }
    static std::vector<int> Row(const std::string &bytes, int texels, int channel) {
        std::vector<int> v;
        for (int i = 0; i < texels; i++) v.push_back((uint8_t)bytes[i * 4 + channel]);
        return v;
    }
};

TEST_F(GL2ImagesTest, NameHashIgnoresTheExtensionAndCaseAndChainsKeepNamesApart) {
    EXPECT_EQ(R_ImageNameHash("textures/a/b.tga"), R_ImageNameHash("textures/a/b.jpg"));
    EXPECT_EQ(R_ImageNameHash("textures\\a\\b"), R_ImageNameHash("textures/a/b"));
    EXPECT_EQ(R_ImageNameHash("Textures/A/B"), R_ImageNameHash("textures/a/b"));
    EXPECT_NE(R_ImageNameHash("textures/a/b"), R_ImageNameHash("textures/a/c"));
    EXPECT_LT(R_ImageNameHash("a/very/long/name/of/many/characters/to/pass/the/bucket/count"), IMAGE_HASH_SIZE);

    renderImage_t *tga = R_CreateImage("textures/a/b.tga", nullptr, 4, 4, IMAGETYPE_COLOR, 0, GL_RGBA8);
    renderImage_t *jpg = R_CreateImage("textures/a/b.jpg", nullptr, 4, 4, IMAGETYPE_COLOR, 0, GL_RGBA8);
    EXPECT_EQ(R_FindImageFile("textures/a/b.tga", IMAGETYPE_COLOR, 0), tga);
    EXPECT_EQ(R_FindImageFile("textures/a/b.jpg", IMAGETYPE_COLOR, 0), jpg);
    EXPECT_EQ(tr.imageHashTable[R_ImageNameHash("textures/a/b")], jpg);  // newest first
    EXPECT_EQ(jpg->hashNext, tga);
    // the comparison is exact: neither another case nor a missing file answers
    EXPECT_EQ(R_FindImageFile("textures/a/B.tga", IMAGETYPE_COLOR, 0), nullptr);
    EXPECT_EQ(R_FindImageFile(nullptr, IMAGETYPE_COLOR, 0), nullptr);
}

TEST_F(GL2ImagesTest, LookupOrderOfFormats) {
    Cmd_ExecuteString("set developer 1");
    // each file a picture of its own width, so that the width tells which loaded
    auto tga = [](int w) { return IW_Tga(IW_Pattern(w, 2), 2, 32); };
    auto bmp = [](int w) { return IW_Bmp(IW_Pattern(w, 2), 32); };
    auto png = [](int w) {
        iwPngImage_t p;
        p.width = (uint32_t)w;
        p.height = 2;
        p.samples.assign((size_t)w * 2 * 4, 200);
        return IW_Png(p);
    };
    auto pcx = [](int w) { return IW_Pcx(w, 2, std::vector<uint8_t>((size_t)w * 2, 1), std::vector<uint8_t>(768, 90)); };
    auto jpeg = [](int w) {
        std::vector<byte> rgb((size_t)w * 2 * 3, 120), out(4096);
        size_t n = RE_SaveJPGToBuffer(out.data(), out.size(), 90, w, 2, rgb.data(), 0);
        return std::string((const char *)out.data(), n);
    };
    std::string dds = DDS_Write(DDS_Raw(16, 4), std::string(16 * 4 * 4, '\x40'));
    struct {
        const char *compress;
        std::vector<std::pair<std::string, std::string>> files;  // below textures/<case>/
        const char *asked;
        int width;            // of what loads, 0 for nothing
        const char *warning;  // the developer warning, or null for none
    } cases[] = {
        {"0", {{"x.png", png(2)}}, "x.tga", 2, "WARNING: textures/c0/x.tga not present, using textures/c0/x.png instead\n"},
        {"0", {{"x.tga", tga(3)}, {"x.png", png(2)}}, "x.tga", 3, nullptr},
        {"0", {{"x.png", png(2)}, {"x.tga", tga(3)}, {"x.bmp", bmp(5)}}, "x", 2, nullptr},
        {"0", {{"x.tga", tga(3)}, {"x.jpeg", jpeg(4)}, {"x.bmp", bmp(5)}}, "x", 3, nullptr},
        {"0", {{"x.jpeg", jpeg(4)}, {"x.pcx", pcx(6)}}, "x", 4, nullptr},
        {"0", {{"x.pcx", pcx(6)}, {"x.bmp", bmp(5)}}, "x", 6, nullptr},
        {"0", {{"x.bmp", bmp(5)}}, "x", 5, nullptr},
        {"0", {{"x.bmp", bmp(5)}}, "x.png", 5, "WARNING: textures/c7/x.png not present, using textures/c7/x.bmp instead\n"},
        {"1", {{"x.dds", dds}, {"x.tga", tga(3)}}, "x.tga", 16, nullptr},
        {"0", {{"x.dds", dds}, {"x.tga", tga(3)}}, "x.tga", 3, nullptr},
        // without compressed textures .dds names no reader: x.dds.<ext> is tried
        {"0", {{"x.dds", dds}}, "x.dds", 0, nullptr},
        {"0", {{"x.dds.png", png(2)}}, "x.dds", 2, nullptr},
        {"1", {{"x.dds", dds}}, "x.dds", 16, nullptr},
        {"0", {}, "x", 0, nullptr},
    };
    int n = 0;
    for (auto &c : cases) {
        const std::string folder = "textures/c" + std::to_string(n++) + "/";
        SCOPED_TRACE(folder + c.asked);
        for (auto &f : c.files) Write(folder + f.first, f.second);
        TX_Set("r_ext_compress_textures", c.compress);
        renderImage_t *image = nullptr;
        std::string out = TH_Printed([&] { image = R_FindImageFile((folder + c.asked).c_str(), IMAGETYPE_COLOR, 0); });
        if (!c.width) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr) << out;
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->name, folder + c.asked);
        EXPECT_EQ(out.find("not present") != std::string::npos, c.warning != nullptr) << out;
        if (c.warning) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        }
    }
}

TEST_F(GL2ImagesTest, ImagesInAPk3AreFoundAndReusedByName) {
    ASSERT_TRUE(PK3_Write(std::string(base.path) + "/" BASEGAME "/pak0.pk3", {{"textures/pk/wall.tga", IW_Tga(IW_Pattern(8, 4), 2, 32)}}));
    FS_Restart(0);  // sees the archive
    Cmd_ExecuteString("set developer 1");

    renderImage_t *wall = R_FindImageFile("textures/pk/wall.tga", IMAGETYPE_COLOR, TEXFLAG_EDGE_CLAMP);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->storedWidth, 8);
    // other flags: the first registration answers, with a warning
    std::string out = TH_Printed([&] { EXPECT_EQ(R_FindImageFile("textures/pk/wall.tga", IMAGETYPE_COLOR, 0), wall); });
    EXPECT_NE(out.find("WARNING: reused image textures/pk/wall.tga with mixed flags (64 vs 0)\n"), std::string::npos) << out;
    out = TH_Printed([&] { R_FindImageFile("textures/pk/wall.tga", IMAGETYPE_COLOR, TEXFLAG_EDGE_CLAMP); });
    EXPECT_EQ(out.find("reused"), std::string::npos) << out;

    // "*white" is asked for with any flags, silently
    glConfig.windowWidth = 640;
    glConfig.windowHeight = 480;
    R_InitImages();
    out = TH_Printed([&] { EXPECT_EQ(R_FindImageFile("*white", IMAGETYPE_COLOR, TEXFLAG_MIPMAP), tr.whiteImage); });
    EXPECT_EQ(out.find("reused"), std::string::npos) << out;
    out = TH_Printed([&] { EXPECT_EQ(R_FindImageFile("*default", IMAGETYPE_COLOR, 0), tr.defaultImage); });
    EXPECT_NE(out.find("WARNING: reused image *default with mixed flags (1 vs 0)\n"), std::string::npos) << out;
}

TEST_F(GL2ImagesTest, NormalMapsAreDerivedFromAHeightStep) {
    const int stage = TEXFLAG_MIPMAP | TEXFLAG_PICMIP | TEXFLAG_GENERATE_NORMAL_MAP;
    Write("textures/n/wrap.tga", IW_Tga(Columns({64, 64, 200, 200}, 4), 2, 32));
    Write("textures/n/clamp.tga", IW_Tga(Columns({64, 64, 200, 200}, 4), 2, 32));
    struct {
        const char *name;
        int flags;
        std::vector<int> x, z, height, brightened;  // one row: normal x and z bytes, heights, colour after
    } cases[] = {
        {"textures/n/wrap.tga", stage, {226, 29, 66, 189}, {208, 208, 239, 239}, {115, 115, 255, 255}, {101, 101, 228, 228}},
        {"textures/n/clamp.tga",
         stage | TEXFLAG_EDGE_CLAMP,
         {128, 29, 66, 128},
         {255, 208, 239, 255},
         {115, 115, 255, 255},
         {64, 101, 228, 200}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        renderImage_t *color = R_FindImageFile(c.name, IMAGETYPE_COLOR, c.flags);
        ASSERT_NE(color, nullptr);
        std::string normalName = std::string(c.name).substr(0, strlen(c.name) - 4) + "_n";
        renderImage_t *normal =
            R_FindImageFile(normalName.c_str(), IMAGETYPE_NORMAL, (c.flags & ~TEXFLAG_GENERATE_NORMAL_MAP) | TEXFLAG_NO_LIGHT_SCALE);
        ASSERT_NE(normal, nullptr);
        EXPECT_EQ(normal->kind, IMAGETYPE_NORMAL);
        EXPECT_EQ(normal->flags, (c.flags & ~TEXFLAG_GENERATE_NORMAL_MAP) | TEXFLAG_NO_LIGHT_SCALE);
        const std::string n = Level0(normal), rgba = Level0(color);
        ASSERT_EQ(n.size(), 64u);
        EXPECT_EQ(Row(n, 4, 0), c.x);
        EXPECT_EQ(Row(n, 4, 1), std::vector<int>(4, 128));
        EXPECT_EQ(Row(n, 4, 2), c.z);
        EXPECT_EQ(Row(n, 4, 3), c.height);
        EXPECT_EQ(Row(n.substr(48), 4, 0), c.x);  // every row alike
        EXPECT_EQ(Row(rgba, 4, 0), c.brightened);
        EXPECT_EQ(Row(rgba, 4, 2), c.brightened);
    }

    // an "_n" file is used as found, and the colour is uploaded as it is
    Write("textures/n/found.tga", IW_Tga(Columns({64, 64, 200, 200}, 4), 2, 32));
    Write("textures/n/found_n.tga", IW_Tga(Columns({10, 20, 30, 40}, 4), 2, 32));
    renderImage_t *color = R_FindImageFile("textures/n/found.tga", IMAGETYPE_COLOR, stage);
    ASSERT_NE(color, nullptr);
    renderImage_t *normal = tr.imageHashTable[R_ImageNameHash("textures/n/found_n")];
    ASSERT_NE(normal, nullptr);
    EXPECT_STREQ(normal->name, "textures/n/found_n");
    EXPECT_EQ(Row(Level0(normal), 4, 0), std::vector<int>({10, 20, 30, 40}));
    EXPECT_EQ(Row(Level0(color), 4, 0), std::vector<int>({64, 64, 200, 200}));

    // none without the setting, the flag, or for block data
    Write("textures/n/plain.tga", IW_Tga(Columns({64, 200}, 2), 2, 32));
    TX_Set("r_normalMapping", "0");
    ASSERT_NE(R_FindImageFile("textures/n/plain.tga", IMAGETYPE_COLOR, stage), nullptr);
    TX_Set("r_normalMapping", "1");
    Write("textures/n/plain2.tga", IW_Tga(Columns({64, 200}, 2), 2, 32));
    ASSERT_NE(R_FindImageFile("textures/n/plain2.tga", IMAGETYPE_COLOR, TEXFLAG_MIPMAP | TEXFLAG_GENERATE_NORMAL_MAP), nullptr);
    for (int i = 0; i < tr.numImages; i++) EXPECT_STRNE(tr.images[i]->name, "textures/n/plain_n");
    for (int i = 0; i < tr.numImages; i++) EXPECT_STRNE(tr.images[i]->name, "textures/n/plain2_n");
}

TEST_F(GL2ImagesTest, DdsWithoutItsWholeChainLosesMipmaps) {
    TX_Set("r_ext_compress_textures", "1");
    ddsFile_t header = DDS_WithLevels(ddsFile_t{}, 5);
    header.width = header.height = 256;
    Write("textures/d/five.dds", DDS_Write(header, DDS_Levels(256, 256, 5, 1, 16)));
    ddsFile_t full = DDS_WithLevels(ddsFile_t{}, 9);
    full.width = full.height = 256;
    Write("textures/d/nine.dds", DDS_Write(full, DDS_Levels(256, 256, 9, 1, 16)));

    renderImage_t *five = R_FindImageFile("textures/d/five.tga", IMAGETYPE_COLOR, TEXFLAG_MIPMAP | TEXFLAG_PICMIP);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->flags, TEXFLAG_PICMIP);
    EXPECT_EQ(five->glFormat, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    renderImage_t *nine = R_FindImageFile("textures/d/nine.tga", IMAGETYPE_COLOR, TEXFLAG_MIPMAP | TEXFLAG_PICMIP);
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->flags, TEXFLAG_MIPMAP | TEXFLAG_PICMIP);
}

// ===========================================================================
// built-in images
// ===========================================================================

struct builtin_t {
    std::string name;
    int width, height, flags, format;
};

class GL2BuiltinTest : public GL2ImagesTest {
   protected:
    void SetUp() override {
        GL2ImagesTest::SetUp();
        glConfig.windowWidth = 640;
        glConfig.windowHeight = 480;
        glRefConfig.floatTextures = 1;
        R_InitFogTable();
    }
    // A start after a shut-down: the records cleared as R_Init does.
    static void Restart(void) {
        R_DeleteTextures();
        tr = trGlobals_t{};
        R_InitImages();
    }
    static std::vector<builtin_t> Made(void) {
        std::vector<builtin_t> made;
        for (int i = 0; i < tr.numImages; i++) {
            const renderImage_t *im = tr.images[i];
            made.push_back({im->name, im->storedWidth, im->storedHeight, im->flags, im->glFormat});
        }
        return made;
    }
    static void ExpectTable(const std::vector<builtin_t> &want) {
        std::vector<builtin_t> made = Made();
        ASSERT_EQ(made.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE(want[i].name);
            EXPECT_EQ(made[i].name, want[i].name);
            EXPECT_EQ(made[i].width, want[i].width);
            EXPECT_EQ(made[i].height, want[i].height);
            EXPECT_EQ(made[i].flags, want[i].flags);
            if (want[i].format) {
                EXPECT_EQ(made[i].format, want[i].format);
            }
        }
    }
    // The table with these settings, the rest of the library's defaults.
    static std::vector<builtin_t> Table(bool framebuffers, int dlightMode, bool ssao, bool sunlight, bool cubeMapping) {
        const int N = TEXFLAG_UNCOMPRESSED, Cl = TEXFLAG_EDGE_CLAMP;
        std::vector<builtin_t> t = {{"*default", 16, 16, TEXFLAG_MIPMAP, 0}, {"*white", 8, 8, 0, 0}};
        if (dlightMode >= 2)
            for (int i = 0; i < 32; i++) t.push_back({"*shadowcubemap" + std::to_string(i), 512, 512, TEXFLAG_CUBEMAP | Cl, 0});
        t.push_back({"*identityLight", 8, 8, 0, 0});
        for (int i = 0; i < 32; i++) t.push_back({"*scratch", 16, 16, TEXFLAG_PICMIP | Cl, 0});
        t.push_back({"*dlight", 16, 16, Cl, 0});
        t.push_back({"*fog", 256, 32, Cl, 0});
        if (!framebuffers) return t;
        t.push_back({"_render", 640, 480, N | Cl, GL_RGBA16F});
        if (ssao) t.push_back({"*hdrDepth", 640, 480, N | Cl, GL_R32F});
        t.push_back({"*renderdepth", 640, 480, N | Cl, GL_DEPTH_COMPONENT24});
        t.push_back({"*texturedepth", 512, 512, N | Cl, GL_DEPTH_COMPONENT24});
        for (const char *l : {"*calcLevels", "*targetLevels", "*fixedLevels"}) t.push_back({l, 1, 1, N | Cl, GL_RGBA16F});
        for (int i = 0; i < 2; i++) t.push_back({"*textureScratch" + std::to_string(i), 256, 256, N | Cl, GL_RGBA8});
        for (int i = 0; i < 2; i++) t.push_back({"*quarter" + std::to_string(i), 320, 240, N | Cl, GL_RGBA8});
        if (ssao) t.push_back({"*screenSsao", 320, 240, N | Cl, GL_RGBA8});
        for (int i = 0; i < 16; i++) t.push_back({"*shadowmap" + std::to_string(i), 512, 512, N | Cl, GL_DEPTH_COMPONENT24});
        if (sunlight) {
            for (int i = 0; i < 4; i++) t.push_back({"*sunshadowdepth" + std::to_string(i), 1024, 1024, N | Cl, GL_DEPTH_COMPONENT24});
            t.push_back({"*screenShadow", 640, 480, N | Cl, GL_RGBA8});
        }
        if (cubeMapping) t.push_back({"*renderCube", 128, 128, TEXFLAG_MIPMAP | TEXFLAG_CUBEMAP | N | Cl, GL_RGBA8});
        return t;
    }
};

TEST_F(GL2BuiltinTest, TableWithAndWithoutFramebuffers) {
    R_InitImages();
    ExpectTable(Table(false, 0, false, true, false));
    EXPECT_EQ(tr.renderImage, nullptr);
    EXPECT_EQ(tr.shadowmapImage[0], nullptr);

    glRefConfig.useFramebuffers = 1;
    Restart();
    ExpectTable(Table(true, 0, false, true, false));
    EXPECT_STREQ(tr.renderImage->name, "_render");
    EXPECT_STREQ(tr.sunShadowDepthImage[3]->name, "*sunshadowdepth3");
    // the sun's shadow maps are sampled with a depth comparison
    int compares = 0;
    for (const rglCall_t &c : RGL_CallsOf("glTextureParameteriEXT"))
        if (c.Int(0) == tr.sunShadowDepthImage[0]->glName && c.Int(2) == GL_TEXTURE_COMPARE_MODE && c.Int(3) == GL_COMPARE_REF_TO_TEXTURE)
            compares++;
    EXPECT_EQ(compares, 1);

    TX_Set("r_dlightMode", "2");
    TX_Set("r_ssao", "1");
    TX_Set("r_sunlightMode", "0");
    TX_Set("r_cubeMapping", "1");
    Restart();
    ExpectTable(Table(true, 2, true, false, true));
    EXPECT_EQ(tr.sunShadowDepthImage[0], nullptr);
    EXPECT_STREQ(tr.screenSsaoImage->name, "*screenSsao");

    // without float textures the HDR format is RGBA8
    glRefConfig.floatTextures = 0;
    Restart();
    EXPECT_EQ(tr.renderImage->glFormat, GL_RGBA8);
    EXPECT_EQ(tr.calcLevelsImage->glFormat, GL_RGBA8);
}

TEST_F(GL2BuiltinTest, DefaultDlightFogAndLevelsTexels) {
    glRefConfig.useFramebuffers = 1;
    TX_Set("r_overBrightBits", "1");
    TX_Set("r_mapOverBrightBits", "2");
    R_InitImages();
    const std::string def = Level0(tr.defaultImage);
    ASSERT_EQ(def.size(), 16u * 16 * 4);
    EXPECT_EQ((uint8_t)def[0], 255);                      // corner
    EXPECT_EQ((uint8_t)def[(15 * 16 + 8) * 4 + 1], 255);  // top edge
    EXPECT_EQ((uint8_t)def[(8 * 16 + 8) * 4 + 3], 32);    // inside, alpha too
    EXPECT_EQ((uint8_t)Level0(tr.identityLightImage)[0], 127);
    EXPECT_EQ((uint8_t)Level0(tr.scratchImage[31])[3], 255);

    // the falloff: 4000 / d clamped at 255, nothing below 75
    const std::string dl = Level0(tr.dlightImage);
    auto dlight = [&](int x, int y) { return (uint8_t)dl[(y * 16 + x) * 4]; };
    EXPECT_EQ(dlight(7, 7), 255);
    EXPECT_EQ(dlight(8, 8), 255);
    EXPECT_EQ(dlight(4, 7), 255);  // 320
    EXPECT_EQ(dlight(2, 7), 131);  // d 30.5
    EXPECT_EQ(dlight(1, 7), 94);   // d 42.5
    EXPECT_EQ(dlight(0, 7), 0);    // 70 is below 75
    EXPECT_EQ(dlight(0, 0), 0);
    EXPECT_EQ((uint8_t)dl[(0 * 16 + 0) * 4 + 3], 255);

    // the fog ramp is R_FogFactor at texel centres, white
    const std::string fog = Level0(tr.fogImage);
    ASSERT_EQ(fog.size(), 256u * 32 * 4);
    auto fogAlpha = [&](int x, int y) { return (uint8_t)fog[(y * 256 + x) * 4 + 3]; };
    EXPECT_EQ(fogAlpha(0, 31), 0);     // s at 1/512: none
    EXPECT_EQ(fogAlpha(31, 31), 250);  // the table's entry 247
    EXPECT_EQ(fogAlpha(40, 31), 255);  // past an eighth: full
    EXPECT_EQ(fogAlpha(40, 0), 0);     // t below 1/32
    EXPECT_NEAR(fogAlpha(40, 16), 204, 1);
    EXPECT_EQ((uint8_t)fog[(16 * 256 + 40) * 4], 255);
    EXPECT_FLOAT_EQ(R_FogFactor(0.5f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(R_FogFactor(0.001f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(R_FogFactor(0.5f, 0.02f), 0.0f);

    const std::string levels = Level0(tr.calcLevelsImage);
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(std::vector<int>({(uint8_t)levels[0], (uint8_t)levels[1], (uint8_t)levels[2], (uint8_t)levels[3]}),
              std::vector<int>({0, 114, 255, 255}));
}

// ===========================================================================
// colour mappings, filter mode, list, deletion
// ===========================================================================

TEST_F(GL2ImagesTest, ColorMappingsCorrectTheSettings) {
    struct {
        const char *gamma, *intensity, *overBright, *mapOverBright;
        const char *gammaAfter, *intensityAfter;
        int shift, byte;
    } rows[] = {
        {"0.3", "0.5", "3", "1", "0.5", "1", 1, 127}, {"4", "2", "1", "2", "3.0", "2", 1, 127}, {"1", "1.5", "2", "2", "1", "1.5", 2, 63},
        {"1", "1", "-1", "2", "1", "1", 0, 255},      {"1", "1", "2", "0", "1", "1", 0, 255},
    };
    for (auto &r : rows) {
        TX_Set("r_gamma", r.gamma);
        TX_Set("r_intensity", r.intensity);
        TX_Set("r_overBrightBits", r.overBright);
        TX_Set("r_mapOverBrightBits", r.mapOverBright);
        R_SetColorMappings();
        SCOPED_TRACE(std::string("gamma ") + r.gamma);
        EXPECT_STREQ(Cvar_VariableString("r_gamma"), r.gammaAfter);
        EXPECT_STREQ(Cvar_VariableString("r_intensity"), r.intensityAfter);
        EXPECT_EQ(tr.overbrightBits, r.shift);
        EXPECT_EQ(tr.identityLightByte, r.byte);
    }
    TX_Set("r_gamma", "2");
    TX_Set("r_intensity", "2");
    R_SetColorMappings();
    EXPECT_EQ(s_gammatable[0], 0);
    EXPECT_EQ(s_gammatable[64], 128);  // 255 x (64 / 255)^0.5 rounded
    EXPECT_EQ(s_gammatable[255], 255);
    EXPECT_EQ(s_intensitytable[100], 200);
    EXPECT_EQ(s_intensitytable[200], 255);
    TX_Set("r_gamma", "1");
    R_SetColorMappings();
    for (int i = 0; i < 256; i++) ASSERT_EQ(s_gammatable[i], i);
}

TEST_F(GL2ImagesTest, TextureModeRefiltersOnlyMipmappedFlatImages) {
    renderImage_t *mip = R_CreateImage("mip", nullptr, 4, 4, IMAGETYPE_COLOR, TEXFLAG_MIPMAP, GL_RGBA8);
    renderImage_t *flat = R_CreateImage("flat", nullptr, 4, 4, IMAGETYPE_COLOR, 0, GL_RGBA8);
    renderImage_t *cube = R_CreateImage("cube", nullptr, 4, 4, IMAGETYPE_COLOR, TEXFLAG_MIPMAP | TEXFLAG_CUBEMAP, GL_RGBA8);
    (void)flat;
    (void)cube;
    RGL_Clear();
    EXPECT_EQ(TH_Printed([] { GL_TextureMode("gl_linear"); }), "");
    EXPECT_EQ(gl_filter_min, GL_LINEAR);
    EXPECT_EQ(gl_filter_max, GL_LINEAR);
    auto calls = RGL_CallsOf("glTextureParameteriEXT");
    ASSERT_EQ(calls.size(), 2u);
    for (auto &c : calls) {
        EXPECT_EQ(c.Int(0), mip->glName);
        EXPECT_EQ(c.Int(1), GL_TEXTURE_2D);
        EXPECT_EQ(c.Int(3), GL_LINEAR);
    }
    EXPECT_EQ(calls[0].Int(2), GL_TEXTURE_MIN_FILTER);
    EXPECT_EQ(calls[1].Int(2), GL_TEXTURE_MAG_FILTER);

    RGL_Clear();
    EXPECT_EQ(TH_Printed([] { GL_TextureMode("bilinear"); }), "bad filter name\n");
    EXPECT_EQ(gl_filter_min, GL_LINEAR);
    EXPECT_EQ(RGL_Calls("glTextureParameteriEXT"), 0);
    GL_TextureMode("GL_NEAREST_MIPMAP_LINEAR");
    EXPECT_EQ(gl_filter_min, GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(gl_filter_max, GL_NEAREST);
    GL_TextureMode("GL_LINEAR_MIPMAP_NEAREST");
}

TEST_F(GL2ImagesTest, ImageListLabelsSizesAndUnits) {
    struct {
        const char *name;
        int width, height, flags, format;
        const char *line;
    } rows[] = {
        {"big", 256, 256, TEXFLAG_MIPMAP, GL_RGBA8, "   0:  256x 256 RGBA     384kb big\n"},
        {"kilo", 16, 16, 0, GL_RGBA8, "   1:   16x  16 RGBA    1024b  kilo\n"},
        {"over", 16, 17, 0, GL_RGB8, "   2:   16x  17 RGB      816b  over\n"},
        {"kb", 16, 17, 0, GL_RGBA8, "   3:   16x  17 RGBA       1kb kb\n"},
        {"mega", 512, 512, 0, GL_RGBA8, "   4:  512x 512 RGBA    1024kb mega\n"},
        {"mb", 512, 513, 0, GL_RGBA8, "   5:  512x 513 RGBA       1Mb mb\n"},
        {"depth", 64, 64, 0, GL_DEPTH_COMPONENT24, "   6:   64x  64 Depth24   12kb depth\n"},
        {"half", 8, 8, 0, GL_RGBA16F, "   7:    8x   8 RGBA16F  512b  half\n"},
        {"dxt1", 8, 8, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, "   8:    8x   8 DXT1      32b  dxt1\n"},
        {"other", 8, 8, 0, GL_R32F, "   9:    8x   8 ????      64b  other\n"},
    };
    int total = 0;
    for (auto &r : rows) R_CreateImage2(r.name, nullptr, r.width, r.height, GL_RGBA8, 0, IMAGETYPE_COLOR, r.flags, r.format);
    for (int bytes : {393216, 1024, 816, 1088, 1048576, 1050624, 12288, 512, 32, 64}) total += bytes;
    std::string out = TH_Printed([] { Cmd_ExecuteString("imagelist"); });
    EXPECT_EQ(out.rfind("\n      -w-- -h-- -type-- -size- --name-------\n", 0), 0u) << out;
    for (auto &r : rows) EXPECT_NE(out.find(r.line), std::string::npos) << r.line << out;
    EXPECT_NE(out.find(" ---------\n approx " + std::to_string(total) + " bytes\n 10 total images\n\n"), std::string::npos) << out;
}

TEST_F(GL2ImagesTest, DeleteTexturesEmptiesTheRegistry) {
    glConfig.windowWidth = 640;
    glConfig.windowHeight = 480;
    R_InitImages();
    const int made = tr.numImages;
    ASSERT_GT(made, 0);
    RGL_Clear();
    R_DeleteTextures();
    EXPECT_EQ(tr.numImages, 0);
    EXPECT_EQ(RGL_Calls("glDeleteTextures"), made);
    for (renderImage_t *image : tr.images) ASSERT_EQ(image, nullptr);
    // the next start empties the hash, so old records are not found
    R_InitImages();
    EXPECT_EQ(tr.numImages, made);
    EXPECT_EQ(R_FindImageFile("*white", IMAGETYPE_COLOR, 0), tr.whiteImage);
}

}  // namespace
