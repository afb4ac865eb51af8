// Lightmaps, deluxe maps and the light grid through the GLSL library's
// world load: atlas layouts by texture limit, the deluxe test, the texel
// conversions as uploaded (captured), the HDR side files in the install and
// the home folder, and the grid's extent, mismatch and HDR samples.
#include <cmath>
#include <cstring>

#include "renderergl2/texture_fixture.h"
#include "renderergl2/world_fixture.h"

namespace {

// A room -100 .. 100 whose -x face uses lightmap `faceLightmap`, with
// `count` lightmaps of the colour given (the first texel of each is `first`).
MapBuilder GL_LitRoom(int count, int faceLightmap, std::array<uint8_t, 3> color = {200, 100, 50},
                      std::array<uint8_t, 3> first = {200, 100, 50}) {
    MapBuilder mb;
    mb.AddShader("textures/w/wall", 0, 1);
    const int box = mb.AddBox({-100, -100, -100}, {100, 100, 100}, 1);
    mb.AddBoxFaces(box, 1, faceLightmap, true);
    for (int i = 0; i < count; i++) {
        std::vector<uint8_t> rgb = GW_Lightmap(color[0], color[1], color[2]);
        memcpy(rgb.data(), first.data(), 3);
        mb.AddLightmap(rgb);
    }
    return mb;
}

class GL2LightmapTest : public GL2WorldTest {
   protected:
    void SetUp() override {
        GL2WorldTest::SetUp();
        Capture();
    }
    void TearDown() override {
        GL2WorldTest::TearDown();
        TX_StopCaptures();
    }
    // Restarts the library with the texel uploads captured.
    void Restart(void) {
        Start();
        Capture();
    }
    void Capture(void) {
        yglTextureSubImage2DEXT = TX_SubImage;
        yglCompressedTextureSubImage2DEXT = TX_CompressedSubImage;
        rglDriver.forward = true;
        txUploads.clear();
    }
    static renderImage_t *Image(const char *name) {
        for (int i = 0; i < tr.numImages; i++)
            if (!strcmp(tr.images[i]->name, name)) return tr.images[i];
        return nullptr;
    }
    // The last upload into an image's texture.
    static const txUpload_t *Upload(const renderImage_t *image) {
        const txUpload_t *found = nullptr;
        for (const txUpload_t &u : txUploads)
            if (image && u.texture == image->glName) found = &u;
        return found;
    }
    void WriteHome(const std::string &path, const std::string &bytes) { TH_WriteFile(home.path, path.c_str(), bytes.data(), bytes.size()); }
    void WriteBase(const std::string &path, const std::string &bytes) { TH_WriteFile(base.path, path.c_str(), bytes.data(), bytes.size()); }
};

std::string HdrFile(float r, float g, float b, const char *header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 128 +X 128\n",
                    int texels = 128 * 128) {
    std::string s = header;
    for (int i = 0; i < texels; i++) {
        const float c[3] = {r, g, b};
        s.append((const char *)c, 12);
    }
    return s;
}

TEST_F(GL2LightmapTest, AtlasLayoutsByTextureLimit) {
    const struct {
        int lightmaps, limit;
        int atlases, columns, rows;
    } cases[] = {
        {16, 2048, 1, 4, 4},
        {17, 8192, 1, 8, 4},
        {17, 512, 2, 4, 4},
        {17, 768, 2, 4, 4},  // per 6: no doubling past the limit
        {40, 768, 3, 4, 4},
        {40, 2048, 1, 16, 4},
        {200, 2048, 1, 16, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lightmaps) + " at " + std::to_string(c.limit));
        glConfig.textureSizeLimit = c.limit;
        MapBuilder mb = GL_LitRoom(c.lightmaps, 1);  // an odd lightmap: no deluxe maps
        ASSERT_FALSE(Load(mb.Build()).raised) << printed;
        EXPECT_EQ(tr.worldDeluxeMapping, qfalse);
        EXPECT_EQ(tr.numLightmaps, c.atlases);
        EXPECT_EQ(tr.atlasColumns, c.columns);
        EXPECT_EQ(tr.atlasRows, c.rows);
        for (int i = 0; i < c.atlases; i++) {
            const renderImage_t *atlas = tr.lightmapImages[i];
            ASSERT_NE(atlas, nullptr);
            EXPECT_EQ(atlas->width, c.columns * 128);
            EXPECT_EQ(atlas->height, c.rows * 128);
            EXPECT_LE(atlas->width, c.limit);
            EXPECT_EQ(atlas, Image(("_fatlightmap" + std::to_string(i)).c_str()));
        }
        Restart();
    }
    // without merging, one image per lightmap
    Set("r_mergeLightmaps", "0");
    Restart();
    ASSERT_FALSE(Load(GL_LitRoom(3, 1).Build()).raised);
    EXPECT_EQ(tr.numLightmaps, 3);
    EXPECT_EQ(tr.atlasColumns, 0);
    EXPECT_EQ(tr.lightmapImages[2], Image("*lightmap2"));
    EXPECT_EQ(tr.lightmapImages[2]->width, 128);
    Set("r_mergeLightmaps", "1");
}

TEST_F(GL2LightmapTest, DeluxeMapsAlternateWhenNoSurfaceNamesAnOddLightmap) {
    // three lightmaps with lightmap 1 used: three plain ones
    ASSERT_FALSE(Load(GL_LitRoom(3, 1).Build()).raised);
    EXPECT_EQ(tr.worldDeluxeMapping, qfalse);
    EXPECT_EQ(tr.deluxeImages, nullptr);

    // with lightmap 0 used: one lightmap and its deluxe map (its texel 0 is
    // (0, 0, 0), which is stored pointing along the normal)
    Restart();
    ASSERT_FALSE(Load(GL_LitRoom(3, 0, {10, 20, 30}, {0, 0, 0}).Build()).raised);
    EXPECT_EQ(tr.worldDeluxeMapping, qtrue);
    EXPECT_EQ(tr.numLightmaps, 1);
    const renderImage_t *deluxe = Image("_fatdeluxemap0");
    ASSERT_NE(deluxe, nullptr);
    EXPECT_EQ(tr.deluxeImages[0], deluxe);
    const txUpload_t *u = Upload(deluxe);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->bytes.size(), 128u * 128 * 4);
    EXPECT_EQ(u->bytes.substr(0, 8), std::string("\x7f\x7f\x7f\xff\x0a\x14\x1e\xff", 8));

    // lightmap 5 on a deluxe map is real lightmap 2: atlas 0, third slot
    Restart();
    MapBuilder mb = GL_LitRoom(12, 0);
    mbSurface s;
    s.shader = 1;
    s.lightmapNum = 4;  // even: the deluxe test still holds
    for (int i = 0; i < 3; i++) {
        mbDrawVert v = GW_Vert(10.0f * i, i == 2 ? 10.0f : 0.0f, 0);
        v.lightmap[0] = 0.5f, v.lightmap[1] = 0.25f;
        s.verts.push_back(v);
    }
    s.indexes = {0, 1, 2};
    const int face = mb.AddSurface(s);
    ASSERT_FALSE(Load(mb.Build()).raised) << printed;
    ASSERT_EQ(tr.worldDeluxeMapping, qtrue);
    const surfaceGeometry_t *geo = Geometry(mb.RenderSurfaceNum(face));
    EXPECT_EQ(Surface(mb.RenderSurfaceNum(face)).shader->lightmapIndex, 0);
    EXPECT_FLOAT_EQ(geo->verts[0].lightmap[0], (0.5f + 2) / 4);
    EXPECT_FLOAT_EQ(geo->verts[0].lightmap[1], 0.25f / 4);
}

TEST_F(GL2LightmapTest, EightBitTexelsAndTheFalseColourScale) {
    ASSERT_FALSE(Load(GL_LitRoom(2, 1, {200, 100, 50}, {255, 255, 255}).Build()).raised);
    const txUpload_t *u = Upload(tr.lightmapImages[0]);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->bytes.size(), 128u * 128 * 4);
    const int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
    int r = 200 << shift, g = 100 << shift, b = 50 << shift;
    const int max = r > 255 ? r : 255;
    r = r * 255 / max, g = g * 255 / max, b = b * 255 / max;
    EXPECT_EQ((uint8_t)u->bytes[4], r);
    EXPECT_EQ((uint8_t)u->bytes[5], g);
    EXPECT_EQ((uint8_t)u->bytes[6], b);
    EXPECT_EQ((uint8_t)u->bytes[7], 255);

    Set("r_lightmap", "2");
    Restart();
    ASSERT_FALSE(Load(GL_LitRoom(2, 1, {0, 0, 0}, {255, 255, 255}).Build()).raised);
    u = Upload(tr.lightmapImages[0]);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->bytes.substr(0, 8), std::string("\x7f\x00\x7f\xff\x7f\x00\x00\xff", 8));  // white, then black
    EXPECT_TRUE(Printed("Brightest lightmap value: 255\n")) << printed;
    Set("r_lightmap", "0");
}

TEST_F(GL2LightmapTest, HdrLightmapFiles) {
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 128 +X 128\n";
    const float s = ldexpf(1.0f, r_mapOverBrightBits->integer - tr.overbrightBits) / 255.0f;

    // only in the install: the home folder decides, so 8-bit
    WriteBase(BASEGAME "/maps/w/lm_0000.hdr", HdrFile(1, 2, 3));
    ASSERT_FALSE(Load(GL_LitRoom(2, 1).Build()).raised) << printed;
    const txUpload_t *u = Upload(tr.lightmapImages[0]);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->bytes.size(), 128u * 128 * 4);

    // in the home folder: 16-bit; lightmap 1 has no file and is built from
    // the dim bytes (3, 3, 3), which turn grey
    Restart();
    WriteHome(BASEGAME "/maps/w/lm_0000.hdr", HdrFile(1, 2, 300));
    ASSERT_FALSE(Load(GL_LitRoom(2, 1, {3, 3, 3}, {3, 3, 3}).Build()).raised) << printed;
    ASSERT_EQ(tr.atlasColumns, 4);
    std::vector<const txUpload_t *> parts;
    for (const txUpload_t &up : txUploads)
        if (up.texture == tr.lightmapImages[0]->glName && up.width == 128) parts.push_back(&up);
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(parts[0]->bytes.size(), 128u * 128 * 8);
    uint16_t texel[4];
    memcpy(texel, parts[0]->bytes.data(), 8);
    const float top = 300 * s > 1 ? 300 * s : 1;
    EXPECT_EQ(texel[0], (uint16_t)(1 * s / top * 65535 + 0.5f));
    EXPECT_EQ(texel[2], (uint16_t)(300 * s / top * 65535 + 0.5f));
    EXPECT_EQ(texel[3], 65535);
    memcpy(texel, parts[1]->bytes.data(), 8);
    const float grey = 9 * 0.3333f * s;
    EXPECT_EQ(texel[0], (uint16_t)(grey * 65535 + 0.5f));
    EXPECT_EQ(texel[1], texel[0]);
    EXPECT_EQ(parts[1]->x, 128);

    // damaged files
    const struct {
        std::string file, expected;
    } bad[] = {
        {std::string("#?RADIANCE\n-Y 128 +X 128\n") + std::string(128 * 128 * 12, '\0'), "Bad header for maps/w/lm_0000.hdr!"},
        {header, "Bad header for maps/w/lm_0000.hdr!"},
        {header.substr(0, header.size() - 1), "Bad header for maps/w/lm_0000.hdr!"},
        {HdrFile(1, 1, 1, header.c_str(), 100), "Bad size for maps/w/lm_0000.hdr (" + std::to_string(header.size() + 1200) + ")!"},
        {HdrFile(1, 1, 1) + "x", "Bad size for maps/w/lm_0000.hdr (" + std::to_string(header.size() + 128 * 128 * 12 + 1) + ")!"},
    };
    for (const auto &c : bad) {
        Restart();
        WriteHome(BASEGAME "/maps/w/lm_0000.hdr", c.file);
        thError_t e = Load(GL_LitRoom(2, 1).Build());
        EXPECT_TRUE(e.raised);
        EXPECT_EQ(std::string(e.text), c.expected);
    }
    // a value that is not a number or below 0 packs as the nearest end
    const vec3_t odd = {NAN, -1.0f, 2.0f};
    uint16_t packed[3];
    ColorToRGB16(odd, packed);
    EXPECT_EQ(packed[0], 0);
    EXPECT_EQ(packed[1], 0);
    EXPECT_EQ(packed[2], 65535);
}

// A room -100 .. 100 with a light grid of the default spacing.
MapBuilder GL_GridRoom(void) {
    MapBuilder mb = GL_LitRoom(1, 0);
    mb.SetLightGrid({64, 64, 128}, [](int x, int y, int z) {
        return std::array<uint8_t, 8>{(uint8_t)(10 + x), (uint8_t)(20 + y), (uint8_t)(30 + z), 200, 100, 50, 7, 9};
    });
    return mb;
}

TEST_F(GL2LightmapTest, LightGridExtentSamplesAndSideFile) {
    MapBuilder mb = GL_GridRoom();
    std::vector<uint8_t> map = mb.Build();
    ASSERT_FALSE(Load(map).raised) << printed;
    EXPECT_EQ(s_worldData.lightGridOrigin[0], -64.0f);
    EXPECT_EQ(s_worldData.lightGridBounds[0], 3);
    EXPECT_EQ(s_worldData.lightGridBounds[1], 3);
    EXPECT_EQ(s_worldData.lightGridBounds[2], 1);  // z: 0 .. 0 at 128
    const byte *grid = (const byte *)s_worldData.lightGridData;
    ASSERT_NE(grid, nullptr);
    const byte in[4] = {200, 100, 50, 0};
    byte shifted[4];
    R_ColorShiftLightingBytes(in, shifted);
    EXPECT_EQ(grid[8 * 4 + 3], shifted[0]);
    EXPECT_EQ(grid[8 * 4 + 6], 7);
    EXPECT_EQ(grid[8 * 4 + 7], 9);
    EXPECT_EQ(s_worldData.lightGridDataHdr, nullptr);

    // the HDR grid: 9 points of 24 bytes
    const float s = ldexpf(1.0f, r_mapOverBrightBits->integer - tr.overbrightBits) / 255.0f;
    std::string raw;
    for (int i = 0; i < 9; i++) {
        const float p[6] = {(float)i, 1, 1, 1000, 0, 0};
        raw.append((const char *)p, 24);
    }
    Restart();
    WriteBase(BASEGAME "/maps/w/lightgrid.raw", raw);
    ASSERT_FALSE(Load(map).raised) << printed;
    ASSERT_NE(s_worldData.lightGridDataHdr, nullptr);
    EXPECT_EQ(s_worldData.lightGridDataHdr[6 * 4 + 0], (uint16_t)(4 * s * 65535 + 0.5f));
    EXPECT_EQ(s_worldData.lightGridDataHdr[6 * 4 + 3], 65535);  // scaled to its largest
    EXPECT_EQ(s_worldData.lightGridDataHdr[6 * 4 + 4], 0);

    // a side file of the wrong size drops
    Restart();
    WriteBase(BASEGAME "/maps/w/lightgrid.raw", raw.substr(1));
    thError_t e = Load(map);
    EXPECT_EQ(std::string(e.text), "Bad size for maps/w/lightgrid.raw (215, expected 216)!");

    // without r_hdr the side file is not read
    Set("r_hdr", "0");
    Restart();
    ASSERT_FALSE(Load(map).raised) << printed;
    EXPECT_EQ(s_worldData.lightGridDataHdr, nullptr);
    Set("r_hdr", "1");
}

TEST_F(GL2LightmapTest, NoGridForAMismatchOrNoWorldModel) {
    // a grid spacing the lump was not built for: one warning, the map loads
    MapBuilder mb = GL_GridRoom();
    mb.SetEntities("{\n\"classname\" \"worldspawn\"\n\"gridsize\" \"32 32 32\"\n}\n");
    ASSERT_FALSE(Load(mb.Build()).raised) << printed;
    EXPECT_EQ(s_worldData.lightGridData, nullptr);
    size_t first = printed.find("WARNING: light grid mismatch\n");
    EXPECT_NE(first, std::string::npos) << printed;
    EXPECT_EQ(printed.find("WARNING: light grid mismatch", first + 1), std::string::npos) << printed;

    // grid counts below 1 (a spacing wider than the world): nothing matches,
    // not even an empty lump
    Restart();
    MapBuilder thin = GL_LitRoom(1, 0);
    thin.SetEntities("{\n\"classname\" \"worldspawn\"\n\"gridsize\" \"64 64 -128\"\n}\n");
    ASSERT_FALSE(Load(thin.Build()).raised) << printed;
    EXPECT_EQ(s_worldData.lightGridData, nullptr);
    EXPECT_TRUE(Printed("WARNING: light grid mismatch\n"));

    // no submodels: no grid (and the raw side file is not read)
    Restart();
    WriteBase(BASEGAME "/maps/w/lightgrid.raw", "xx");
    std::vector<uint8_t> map = GL_GridRoom().Build();
    MB_SetLump(map, BSPLUMP_MODELS, MB_GetLump(map, BSPLUMP_MODELS).offset, 0);
    ASSERT_FALSE(Load(map).raised) << printed;
    EXPECT_EQ(s_worldData.numBModels, 0);
    EXPECT_EQ(s_worldData.lightGridData, nullptr);
    EXPECT_EQ(s_worldData.lightGridDataHdr, nullptr);
}

}  // namespace
