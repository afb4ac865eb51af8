// Images and skins of the fixed-function renderer library on a real GL
// context: images found by name in loose files and pk3s (through the shader
// exports, which register the image of a name), their upload sizes and mip
// levels read back from GL, the built-in images, the filter mode, the
// "imagelist" command and the registry's bounds.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <sstream>
#include <vector>

#include "renderergl1/gl1_fixture.h"
#include "support/image_writer.h"
#include "support/pk3_writer.h"

namespace {

class GL1ImageTest : public GL1Test {
   protected:
    static std::string Png(int w, int h) {
        iwPngImage_t png;
        png.width = (uint32_t)w;
        png.height = (uint32_t)h;
        png.colourType = 2;
        png.samples.assign((size_t)w * h * 3, 200);
        return IW_Png(png);
    }

    // The newest GL texture (names are handed out in rising order).
    static GLuint NewestTexture(void) {
        auto isTexture = (GLboolean(APIENTRY *)(GLuint))SDL_GL_GetProcAddress("glIsTexture");
        GLuint newest = 0;
        for (GLuint n = 1; n < 4096; n++)
            if (isTexture(n)) newest = n;
        return newest;
    }
    // The count "imagelist" ends with.
    int ImageCount(void) {
        std::string text;
        ImageList(&text);
        size_t at = text.rfind(" total images");
        size_t start = text.rfind('\n', at);
        return at == std::string::npos ? -1 : atoi(text.c_str() + start + 1);
    }
    // Width and height of each level of a texture, up to the first empty one.
    static std::vector<std::pair<int, int>> Levels(GLuint texture) {
        auto bind = (void(APIENTRY *)(GLenum, GLuint))SDL_GL_GetProcAddress("glBindTexture");
        auto level = (void(APIENTRY *)(GLenum, GLint, GLenum, GLint *))SDL_GL_GetProcAddress(
            "glGetTexLevelParameteriv");
        std::vector<std::pair<int, int>> sizes;
        bind(GL_TEXTURE_2D, texture);
        for (int l = 0; l < 20; l++) {
            GLint w = 0, h = 0;
            level(GL_TEXTURE_2D, l, GL_TEXTURE_WIDTH, &w);
            level(GL_TEXTURE_2D, l, GL_TEXTURE_HEIGHT, &h);
            if (!w) break;
            sizes.push_back({w, h});
        }
        bind(GL_TEXTURE_2D, 0);
        return sizes;
    }
    static GLint TexParameter(GLuint texture, GLenum name) {
        auto bind = (void(APIENTRY *)(GLenum, GLuint))SDL_GL_GetProcAddress("glBindTexture");
        auto get = (void(APIENTRY *)(GLenum, GLenum, GLint *))SDL_GL_GetProcAddress("glGetTexParameteriv");
        GLint v = -1;
        bind(GL_TEXTURE_2D, texture);
        get(GL_TEXTURE_2D, name, &v);
        bind(GL_TEXTURE_2D, 0);
        return v;
    }
    // The RGBA bytes of a texture's level 0.
    static std::vector<uint8_t> Pixels(GLuint texture, int w, int h) {
        auto bind = (void(APIENTRY *)(GLenum, GLuint))SDL_GL_GetProcAddress("glBindTexture");
        auto get = (void(APIENTRY *)(GLenum, GLint, GLenum, GLenum, void *))SDL_GL_GetProcAddress("glGetTexImage");
        std::vector<uint8_t> px((size_t)w * h * 4);
        bind(GL_TEXTURE_2D, texture);
        get(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        bind(GL_TEXTURE_2D, 0);
        return px;
    }
};

TEST_F(GL1ImageTest, FindsImagesByNameInLooseFilesAndPk3s) {
    WriteGameFile("textures/a.tga", Tga(16, 16));
    WriteGameFile("textures/d.tga", Tga(16, 16));
    WriteGameFile("textures/d.png", Png(32, 32));
    ASSERT_TRUE(PK3_Write(std::string(base.path) + "/" BASEGAME "/zz_images.pk3", {{"textures/b.png", Png(32, 16)}}));
    FS_Restart(0);
    Cvar_Set("developer", "1");
    Register();

    std::string out = TH_Printed([this] {
        EXPECT_NE(rx->RegisterShader("textures/a"), 0);       // every loader in turn
        rx->RegisterShader3D("textures/a.tga");                // a name of its own (another lightmap index)
        rx->RegisterShaderNoMip("textures/b.jpg");             // .jpg missing: the PNG in the pk3
        rx->RegisterShader("textures/d");                      // TGA before PNG
        rx->RegisterShader("textures/missing");
        rx->RegisterShader("textures/a");                      // found again
    });
    EXPECT_NE(out.find("WARNING: textures/b.jpg not present, using textures/b.png instead\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("textures/a not present"), std::string::npos) << out;  // no extension asked, no warning
    EXPECT_EQ(out.find("mixed flags"), std::string::npos) << out;

    auto images = ImageList();
    ASSERT_EQ(images.count("textures/a"), 1u);
    ASSERT_EQ(images.count("textures/a.tga"), 1u);
    ASSERT_EQ(images.count("textures/b.jpg"), 1u);
    ASSERT_EQ(images.count("textures/d"), 1u);
    EXPECT_EQ(images.count("textures/missing"), 0u);
    EXPECT_EQ(images["textures/b.jpg"].width, 32);  // no picmip without mipmaps
    EXPECT_EQ(images["textures/b.jpg"].height, 16);
    EXPECT_EQ(images["textures/d"].width, 8);  // the 16 x 16 TGA, halved by r_picmip 1
    EXPECT_EQ(images["textures/a"].index, 37);  // after the 37 built-in images
    EXPECT_EQ(ImageCount(), 37 + 4);

    // the same name with other flags is the same image, with a warning
    // (a shader of another lightmap index looks the image up again)
    out = TH_Printed([this] { rx->RegisterShader3D("textures/d"); });
    EXPECT_NE(out.find("WARNING: reused image textures/d with mixed flags (3 vs 64)\n"), std::string::npos) << out;
    EXPECT_EQ(ImageCount(), 37 + 4);
}

TEST_F(GL1ImageTest, UploadSizesFollowPowersOfTwoAndPicmip) {
    struct {
        int width, height;
        const char *roundDown, *picmip;
        bool mipmapped;
        int storedWidth, storedHeight;
    } cases[] = {
        {300, 300, "1", "0", true, 256, 256},   {300, 300, "0", "0", true, 512, 512},
        {256, 256, "1", "1", true, 128, 128},   {256, 256, "1", "1", false, 256, 256},
        {256, 64, "1", "2", true, 64, 16},      {100, 3, "1", "0", false, 64, 2},
        {3000, 1, "1", "0", false, 2048, 1},    {1, 1, "1", "4", true, 1, 1},
        {5000, 3, "1", "0", false, 2048, 2},
    };
    Register();
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n);
        Cvar_Set("r_roundImagesDown", c.roundDown);
        Cvar_Set("r_picmip", c.picmip);
        Restart();
        std::string name = "pics/p" + std::to_string(n++) + ".tga";
        WriteGameFile(name, Tga(c.width, c.height));
        if (c.mipmapped)
            rx->RegisterShader(name.c_str());
        else
            rx->RegisterShaderNoMip(name.c_str());
        auto images = ImageList();
        ASSERT_EQ(images.count(name), 1u);
        EXPECT_EQ(images[name].width, c.storedWidth);
        EXPECT_EQ(images[name].height, c.storedHeight);
        auto levels = Levels(NewestTexture());
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels[0], std::make_pair(c.storedWidth, c.storedHeight));
    }
}

TEST_F(GL1ImageTest, MipLevelsAndFormats) {
    Cvar_Set("r_picmip", "0");
    WriteGameFile("m/wide.tga", Tga(64, 16));
    WriteGameFile("m/alpha.tga", Tga(4, 4, true));
    iwImage_t one = IW_Pattern(4, 4);
    for (size_t i = 3; i < one.rgba.size(); i += 4) one.rgba[i] = 255;
    one.rgba[7] = 254;  // a single pixel not quite opaque
    WriteGameFile("m/one.tga", IW_Tga(one, 2, 32));
    WriteGameFile("m/dot.tga", Tga(1, 1));
    Register();

    rx->RegisterShader("m/wide.tga");
    std::vector<std::pair<int, int>> wide = {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    EXPECT_EQ(Levels(NewestTexture()), wide);
    EXPECT_EQ(TexParameter(NewestTexture(), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(TexParameter(NewestTexture(), GL_TEXTURE_WRAP_S), GL_REPEAT);
    rx->RegisterShader("m/dot.tga");
    EXPECT_EQ(Levels(NewestTexture()).size(), 1u);  // a 1 x 1 picture has level 0 only
    rx->RegisterShaderNoMip("m/alpha.tga");
    EXPECT_EQ(Levels(NewestTexture()).size(), 1u);
    EXPECT_EQ(TexParameter(NewestTexture(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(NewestTexture(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    rx->RegisterShader("m/one.tga");

    auto images = ImageList();
    EXPECT_EQ(images["m/wide.tga"].type, "RGB  ");
    EXPECT_EQ(images["m/alpha.tga"].type, "RGBA ");
    EXPECT_EQ(images["m/one.tga"].type, "RGBA ");
    EXPECT_EQ(images["m/dot.tga"].type, "RGB  ");
}

TEST_F(GL1ImageTest, GreyscaleAndTextureBitsChooseTheFormat) {
    auto internalFormat = [](GLuint texture) {
        auto bind = (void(APIENTRY *)(GLenum, GLuint))SDL_GL_GetProcAddress("glBindTexture");
        auto level = (void(APIENTRY *)(GLenum, GLint, GLenum, GLint *))SDL_GL_GetProcAddress(
            "glGetTexLevelParameteriv");
        GLint f = 0;
        bind(GL_TEXTURE_2D, texture);
        level(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
        bind(GL_TEXTURE_2D, 0);
        return f;
    };
    struct {
        const char *greyscale, *bits;
        GLint opaque, translucent;
        const char *opaqueLabel, *translucentLabel;
    } cases[] = {
        {"0", "0", GL_RGB, GL_RGBA, "RGB  ", "RGBA "},
        {"0", "16", GL_RGB5, GL_RGBA4, "RGB  ", "RGBA "},
        {"0", "32", GL_RGB8, GL_RGBA8, "RGB  ", "RGBA "},
        {"1", "0", GL_LUMINANCE, GL_LUMINANCE_ALPHA, "L    ", "LA   "},
        {"1", "32", GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8, "L    ", "LA   "},
    };
    WriteGameFile("g/opaque.tga", Tga(4, 4));
    WriteGameFile("g/translucent.tga", Tga(4, 4, true));
    Register();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.greyscale) + " " + c.bits);
        Cvar_Set("r_greyscale", c.greyscale);
        Cvar_Set("r_texturebits", c.bits);
        Restart();
        rx->RegisterShaderNoMip("g/opaque.tga");
        EXPECT_EQ(internalFormat(NewestTexture()), c.opaque);
        rx->RegisterShaderNoMip("g/translucent.tga");
        EXPECT_EQ(internalFormat(NewestTexture()), c.translucent);
        auto images = ImageList();
        EXPECT_EQ(images["g/opaque.tga"].type, c.opaqueLabel);
        EXPECT_EQ(images["g/translucent.tga"].type, c.translucentLabel);
    }
}

TEST_F(GL1ImageTest, BuiltInImagesAndTheList) {
    Register();
    std::string text;
    auto images = ImageList(&text);
    EXPECT_EQ(text.rfind("\n      -w-- -h-- type  -size- --name-------\n", 0), 0u) << text;
    EXPECT_NE(text.find("   0:   16x  16 RGBA     1kb *default\n"), std::string::npos) << text;  // 1536 bytes
    EXPECT_NE(text.find("   1:    8x   8 RGB    192b  *white\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   2:    8x   8 RGB    192b  *identityLight\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   3:    8x   8 RGB    192b  *scratch\n"), std::string::npos) << text;  // picmip 1
    EXPECT_NE(text.find("  34:    8x   8 RGB    192b  *scratch\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  35:   16x  16 RGB    768b  *dlight\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  36:  256x  32 RGBA    32kb *fog\n"), std::string::npos) << text;
    EXPECT_TRUE(TH_InOrder(text, {" ---------\n", " approx ", " bytes\n", " 37 total images\n\n"})) << text;

    // texture names follow the creation order from 1
    auto dflt = Pixels(1, 16, 16);
    EXPECT_EQ(dflt[0], 255);                         // the border
    EXPECT_EQ(dflt[(8 * 16 + 8) * 4], 32);           // the inside
    EXPECT_EQ(dflt[(8 * 16 + 8) * 4 + 3], 32);
    auto dlight = Pixels(36, 16, 16);
    EXPECT_EQ(dlight[0], 0);                         // far from the centre
    EXPECT_EQ(dlight[(7 * 16 + 7) * 4], 255);        // at it
    EXPECT_EQ(dlight[3], 255);
    auto fog = Pixels(37, 256, 32);
    EXPECT_EQ(fog[3], 0);                            // no fog at the near edge
    EXPECT_EQ(fog[(16 * 256 + 255) * 4 + 3], 255);   // full fog deep in
    EXPECT_EQ(fog[(16 * 256 + 255) * 4], 255);
}

TEST_F(GL1ImageTest, FilterModeChangesMipmappedImagesOnly) {
    WriteGameFile("f/mip.tga", Tga(8, 8));
    WriteGameFile("f/flat.tga", Tga(8, 8));
    Register();
    rx->RegisterShader("f/mip.tga");
    GLuint mip = NewestTexture();
    rx->RegisterShaderNoMip("f/flat.tga");
    GLuint flat = NewestTexture();

    Cvar_Set("r_textureMode", "gl_nearest_mipmap_linear");  // case ignored
    Frame();
    EXPECT_EQ(TexParameter(mip, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(TexParameter(mip, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(TexParameter(flat, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(1, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);  // "*default" is mipmapped

    Cvar_Set("r_textureMode", "GL_CUBIC");
    std::string out = Frame();
    EXPECT_NE(out.find("bad filter name\n"), std::string::npos) << out;
    EXPECT_EQ(TexParameter(mip, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);

    // a new image takes the mode in force
    WriteGameFile("f/late.tga", Tga(8, 8));
    rx->RegisterShader("f/late.tga");
    EXPECT_EQ(TexParameter(NewestTexture(), GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
}

TEST_F(GL1ImageTest, RegistryBoundsAndErrors) {
    Cvar_Set("r_roundImagesDown", "0");
    std::string dot = Tga(1, 1);
    for (int i = 0; i < 2048 - 37 + 1; i++) WriteGameFile("n/" + std::to_string(i) + ".tga", dot);
    WriteGameFile("w/wide.tga", Tga(3000, 1));
    // 63 characters, the most a lookup keeps, with the extension
    std::string longName = "l/" + std::string(57, 'x') + ".tga";
    WriteGameFile(longName, dot);
    WriteGameFile("scripts/long.shader", "l/long\n{\n{\nmap " + longName + "y\n}\n}\n");
    Register();

    // a resample wider than 2048, refused before the picture takes a slot:
    // nothing is kept, however often it is asked for
    thError_t e = Caught([this] { rx->RegisterShaderNoMip("w/wide.tga"); });
    EXPECT_TRUE(e.raised);
    EXPECT_NE(std::string(e.text).find("ResampleTexture: max width"), std::string::npos) << e.text;
    const int zoneFree = Z_AvailableMemory();
    e = Caught([this] { rx->RegisterShaderNoMip("w/wide.tga"); });
    EXPECT_NE(std::string(e.text).find("ResampleTexture: max width"), std::string::npos) << e.text;
    EXPECT_EQ(Z_AvailableMemory(), zoneFree);
    // an image name of 64 characters (only a script can give one) finds the
    // file of its first 63, then is refused
    e = Caught([this] { rx->RegisterShaderNoMip("l/long"); });
    EXPECT_TRUE(e.raised);
    EXPECT_NE(std::string(e.text).find("\" is too long"), std::string::npos) << e.text;

    int have = ImageCount();
    EXPECT_EQ(have, 37);  // neither the refused wide image nor the long name has a place
    int i = 0;
    for (; have < 2048; i++, have++) {
        e = Caught([this, i] { rx->RegisterShaderNoMip(("n/" + std::to_string(i) + ".tga").c_str()); });
        ASSERT_FALSE(e.raised) << have << ": " << e.text;
    }
    EXPECT_EQ(ImageCount(), 2048);
    e = Caught([this, i] { rx->RegisterShaderNoMip(("n/" + std::to_string(i) + ".tga").c_str()); });
    EXPECT_TRUE(e.raised);
    EXPECT_NE(std::string(e.text).find("R_CreateImage: MAX_DRAWIMAGES hit"), std::string::npos) << e.text;
    // every image goes at shut-down, and a new start has the built-ins again
    Restart();
    EXPECT_EQ(ImageCount(), 37);
}

TEST_F(GL1ImageTest, GammaIsClampedBeforeTheTableIsBuilt) {
    Cvar_Set("r_gamma", "5");
    Cvar_Set("r_intensity", "0.5");
    Register();
    EXPECT_STREQ(Cvar_VariableString("r_gamma"), "3.0");
    // the latched intensity waits for the next start, but the table is built with 1 already; without
    // hardware gamma both tables reach mipmapped uploads: 32 -> 255 * (32/255)^(1/3)
    auto dflt = Pixels(1, 16, 16);
    EXPECT_EQ(dflt[(8 * 16 + 8) * 4], (int)(255 * pow(32 / 255.0, 1 / 3.0) + 0.5));
    EXPECT_EQ(dflt[(8 * 16 + 8) * 4 + 3], 32);  // alpha keeps its value
}

}  // namespace
