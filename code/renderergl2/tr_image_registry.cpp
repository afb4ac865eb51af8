// tr_image_registry.cpp -- the image registry above the upload code: lookup
// by name through a 1024-bucket hash, loading files (a DDS file first with
// compressed textures, then the named format, then every other reader),
// normal maps derived from colour pictures, the built-in images and render
// targets, the colour mappings, the texture filter mode, "imagelist" and
// deletion at shut-down.
#include <math.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// The readers in the order they are tried.
static const imageLoader_t imageLoaders[] = {
    {"png", R_LoadPNG}, {"tga", R_LoadTGA}, {"jpg", R_LoadJPG}, {"jpeg", R_LoadJPG}, {"pcx", R_LoadPCX}, {"bmp", R_LoadBMP},
};

// ===========================================================================
// lookup and loading
// ===========================================================================

void R_LoadImage(const char *name, byte **pic, int *width, int *height, GLenum *picFormat, int *numMips) {
    *pic = nullptr;
    *width = *height = 0;
    *picFormat = GL_RGBA8;
    *numMips = 0;

    // The DDS file is tried under the same base name, so "a/wall.tga" looks for "a/wall.dds". A
    // missing or unreadable one leaves *pic null and control falls through to the ordinary
    // readers.
    if (r_ext_compress_textures->integer) {
        char ddsName[MAX_QPATH];
        COM_StripExtension(name, ddsName, sizeof(ddsName));
        Y_strcat(ddsName, sizeof(ddsName), ".dds");
        R_LoadDDS(ddsName, pic, width, height, picFormat, numMips);
        if (*pic) return;
    }

    // These readers are given no format or mip pointers; they only report pixels and a size.
    R_LoadImageWithReaders(imageLoaders, (int)ARRAY_LEN(imageLoaders), name, pic, width, height);
}

// Works in two passes over one buffer: first each texel's height goes into the alpha of normal,
// then the slopes of those heights go into its RGB. The second pass reads alpha only and writes
// RGB only, so it never sees its own results.
void R_DeriveNormalMap(const byte *color, byte *normal, int width, int height, qboolean clampToEdge) {
    const int count = width * height;
    // Starting at 1 means an all-black picture is lifted by 254, giving a flat surface of height
    // 254 instead of zero.
    int maxHeight = 1;
    for (int i = 0; i < count; i++) {
        const byte *p = color + i * 4;
        // Brightness with weights 1/4, 1/2, 1/4, then squared so that dark texels sink further.
        // White gives 63 + 127 + 63 = 253, then 253 * 253 / 255 = 251; grey 128 gives 64.
        int v = (p[0] >> 2) + (p[1] >> 1) + (p[2] >> 2);
        v = v * v / 255;
        normal[i * 4 + 3] = (byte)v;
        if (v > maxHeight) maxHeight = v;
    }
    // the heights are lifted so that the highest is 255
    if (maxHeight < 255)
        for (int i = 0; i < count; i++) normal[i * 4 + 3] = (byte)(normal[i * 4 + 3] + 255 - maxHeight);

    // Neighbours beyond the border are either the nearest edge texel or, for a tiling picture, the
    // texel on the opposite side.
    auto heightAt = [&](int x, int y) -> int {
        if (clampToEdge) {
            x = x < 0 ? 0 : x >= width ? width - 1 : x;
            y = y < 0 ? 0 : y >= height ? height - 1 : y;
        } else {
            // One added width is enough because x is never below -1: with width 8, -1 becomes 7
            // and 8 becomes 0.
            x = (x + width) % width;
            y = (y + height) % height;
        }
        return normal[(y * width + x) * 4 + 3];
    };
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // The 3x3 neighbourhood row by row, with the texel itself in s[4].
            int s[9];
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 3; i++) s[j * 3 + i] = heightAt(x + i - 1, y + j - 1);
            // Sobel differences, left minus right and top minus bottom, so the normal leans away
            // from rising ground. Z grows with the texel's own height, so the same slope tilts a
            // low texel more than a high one.
            vec3_t n = {(float)(s[0] - s[2] + 2 * s[3] - 2 * s[5] + s[6] - s[8]), (float)(s[0] + 2 * s[1] + s[2] - s[6] - 2 * s[7] - s[8]),
                        (float)(4 * s[4])};
            // A texel of height 0 whose differences cancel has no direction; it gets the
            // straight-up normal.
            if (VectorNormalize2(n, n) == 0) VectorSet(n, 0, 0, 1);
            byte *out = normal + (y * width + x) * 4;
            // Maps -1..1 to a byte: -1 gives 0, 0 gives 128 and 1 gives 255 after truncation. A
            // flat area therefore becomes 128, 128, 255.
            for (int c = 0; c < 3; c++) out[c] = (byte)(int)(n[c] * 127.5f + 128.0f);
        }
}

// Raises the brightness of the colour picture where its normal leans, changing it in place. Only
// the luma is scaled, in YCoCg, so the hue is largely kept. The Z bytes of normal must already be
// filled in.
void R_BrightenForNormalMap(byte *color, const byte *normal, int count) {
    R_RGBAToYCoCgA(color, count);
    for (int i = 0; i < count; i++) {
        // A straight-up normal has Z 255, so div is 128 and the luma stays as it is. Z 191 gives
        // 64 and doubles it.
        int div = normal[i * 4 + 2] - 127;
        // The floor keeps the divisor positive for steep normals and limits the gain to 128 / 16 =
        // 8 times.
        if (div < 16) div = 16;
        const int y = color[i * 4] * 128 / div;
        color[i * 4] = (byte)(y > 255 ? 255 : y);
    }
    R_YCoCgAToRGBA(color, count);
}

// Returns the registered image of this name or loads and registers it. A null result means a null
// name or no readable file; the failure is not recorded here, so the next call tries the files
// again.
renderImage_t *R_FindImageFile(const char *name, int kind, int flags) {
    if (!name) return nullptr;

    const int hash = R_ImageNameHash(name);
    for (renderImage_t *image = tr.imageHashTable[hash]; image; image = image->hashNext)
        if (!strcmp(name, image->name)) {
            // The image keeps the flags of its first request; a later caller with other flags gets
            // it unchanged, with only a developer warning. "*white" is exempt from the warning.
            if (strcmp(name, "*white") && image->flags != flags)
                ri.Printf(PRINTLVL_DEVELOPER, "WARNING: reused image %s with mixed flags (%i vs %i)\n", name, image->flags, flags);
            return image;
        }

    byte *pic;
    int width, height, numMips;
    GLenum picFormat;
    R_LoadImage(name, &pic, &width, &height, &picFormat, &numMips);
    if (!pic) return nullptr;

    // All three flags must be set together, which is why the test compares with needed and not
    // just with zero.
    const int needed = TEXFLAG_MIPMAP | TEXFLAG_PICMIP | TEXFLAG_GENERATE_NORMAL_MAP;
    // The derivation reads four plain bytes per texel, so compressed blocks from a DDS file cannot
    // be used.
    if (r_normalMapping->integer && kind == IMAGETYPE_COLOR && picFormat == GL_RGBA8 && (flags & needed) == needed &&
        !(flags & TEXFLAG_CUBEMAP)) {
        char normalName[MAX_QPATH];
        COM_StripExtension(name, normalName, MAX_QPATH);
        Y_strcat(normalName, sizeof(normalName), "_n");
        // The generate flag is dropped for the normal map itself; its kind, IMAGETYPE_NORMAL, also
        // keeps the recursive call below from deriving again.
        const int normalFlags = (flags & ~TEXFLAG_GENERATE_NORMAL_MAP) | TEXFLAG_NO_LIGHT_SCALE;
        // A normal map already registered or found on disk ("wall_n" for "wall.tga") wins, and
        // then the colour picture is not brightened either.
        if (!R_FindImageFile(normalName, IMAGETYPE_NORMAL, normalFlags)) {
            byte *normalPic = (byte *)ri.Malloc(width * height * 4);
            R_DeriveNormalMap(pic, normalPic, width, height, (flags & TEXFLAG_EDGE_CLAMP) ? qtrue : qfalse);
            // Must follow the derivation, which needs the original colours, and precede the
            // creation of the colour image below, which uploads the changed pic.
            R_BrightenForNormalMap(pic, normalPic, width * height);
            R_CreateImage(normalName, normalPic, width, height, IMAGETYPE_NORMAL, normalFlags, 0);
            ri.Free(normalPic);
        }
    }

    // block data without its whole chain cannot be mipmapped
    if ((flags & TEXFLAG_MIPMAP) && picFormat != GL_RGBA8 && picFormat != GL_SRGB8_ALPHA8) {
        // Counts the levels down to one texel on the longer side: 256x64 needs 9, for 256, 128 and
        // so on to 1.
        int neededMips = 0;
        for (int side = width > height ? width : height; side; side >>= 1) neededMips++;
        if (numMips < neededMips) flags &= ~TEXFLAG_MIPMAP;
    }

    renderImage_t *image = R_CreateImage2(name, pic, width, height, (int)picFormat, numMips, kind, flags, 0);
    // The pixels belong to this function once loaded, and are released only after the image has
    // been made from them.
    ri.Free(pic);
    return image;
}

// ===========================================================================
// built-in images
// ===========================================================================

#define DEFAULT_SIZE BUILTIN_IMAGE_SIZE

// Needs tr.identityLightByte, so R_SetColorMappings has to run first. The one data buffer is
// refilled between images, so each must be created before the next fill.
void R_CreateBuiltinImages(void) {
    byte data[DEFAULT_SIZE][DEFAULT_SIZE][4];
    R_DefaultImageTexels((byte *)data);
    tr.defaultImage = R_CreateImage("*default", (byte *)data, DEFAULT_SIZE, DEFAULT_SIZE, IMAGETYPE_COLOR, TEXFLAG_MIPMAP, 0);

    memset(data, 255, sizeof(data));
    // Every byte is equal, so an 8x8 image can be taken from the start of the buffer without
    // regard to its row length.
    tr.whiteImage = R_CreateImage("*white", (byte *)data, 8, 8, IMAGETYPE_COLOR, TEXFLAG_NONE, 0);

    if (r_dlightMode->integer >= 2)
        for (int i = 0; i < MAX_DLIGHTS; i++)
            tr.shadowCubemaps[i] =
                R_CreateImage(va("*shadowcubemap%i", i), nullptr, 512, 512, IMAGETYPE_COLOR, TEXFLAG_CUBEMAP | TEXFLAG_EDGE_CLAMP, 0);

    // with overbright bits, the identity light is not 1
    for (int x = 0; x < DEFAULT_SIZE; x++)
        for (int y = 0; y < DEFAULT_SIZE; y++) {
            data[y][x][0] = data[y][x][1] = data[y][x][2] = (byte)tr.identityLightByte;
            data[y][x][3] = 255;
        }
    tr.identityLightImage = R_CreateImage("*identityLight", (byte *)data, 8, 8, IMAGETYPE_COLOR, TEXFLAG_NONE, 0);

    // scratch images for cinematics, resized on their first frame
    for (int x = 0; x < NUM_SCRATCH_IMAGES; x++)
        tr.scratchImage[x] =
            R_CreateImage("*scratch", (byte *)data, DEFAULT_SIZE, DEFAULT_SIZE, IMAGETYPE_COLOR, TEXFLAG_PICMIP | TEXFLAG_EDGE_CLAMP, 0);

    R_DlightImageTexels((byte *)data);
    tr.dlightImage = R_CreateImage("*dlight", (byte *)data, DEFAULT_SIZE, DEFAULT_SIZE, IMAGETYPE_COLOR, TEXFLAG_EDGE_CLAMP, 0);

    byte *fog = (byte *)ri.Hunk_AllocateTempMemory(FOG_IMAGE_S * FOG_IMAGE_T * 4);
    R_FogImageTexels(fog);
    tr.fogImage = R_CreateImage("*fog", fog, FOG_IMAGE_S, FOG_IMAGE_T, IMAGETYPE_COLOR, TEXFLAG_EDGE_CLAMP, 0);
    ri.Hunk_FreeTempMemory(fog);

    // Without framebuffers none of the render targets below is created.
    if (!glRefConfig.useFramebuffers) return;

    const int width = glConfig.windowWidth, height = glConfig.windowHeight;
    const int hdrFormat = r_hdr->integer && glRefConfig.floatTextures ? GL_RGBA16F : GL_RGBA8;
    const int target = TEXFLAG_UNCOMPRESSED | TEXFLAG_EDGE_CLAMP;
    // Null pixels reserve storage without a picture. The explicit format decides what is stored,
    // so depth targets also pass IMAGETYPE_COLOR.
    auto Target = [&](const char *name, int w, int h, int format) {
        return R_CreateImage(name, nullptr, w, h, IMAGETYPE_COLOR, target, format);
    };

    tr.renderImage = Target("_render", width, height, hdrFormat);
    // Targets behind a setting are made only if it is on at this moment; code that uses them has
    // to test for the same condition.
    if (r_shadowBlur->integer) tr.screenScratchImage = Target("screenScratch", width, height, GL_RGBA8);
    if (r_shadowBlur->integer || r_ssao->integer) tr.hdrDepthImage = Target("*hdrDepth", width, height, GL_R32F);
    if (r_drawSunRays->integer) tr.sunRaysImage = Target("*sunRays", width, height, GL_RGBA8);
    tr.renderDepthImage = Target("*renderdepth", width, height, GL_DEPTH_COMPONENT24);
    tr.textureDepthImage = Target("*texturedepth", 512, 512, GL_DEPTH_COMPONENT24);

    // the levels measured for auto exposure start mid-grey
    byte levels[4] = {0, 114, 255, 255};
    // These start with real texels, so they are created directly and not through Target, which
    // passes none.
    tr.calcLevelsImage = R_CreateImage("*calcLevels", levels, 1, 1, IMAGETYPE_COLOR, target, hdrFormat);
    tr.targetLevelsImage = R_CreateImage("*targetLevels", levels, 1, 1, IMAGETYPE_COLOR, target, hdrFormat);
    tr.fixedLevelsImage = R_CreateImage("*fixedLevels", levels, 1, 1, IMAGETYPE_COLOR, target, hdrFormat);

    for (int x = 0; x < 2; x++) tr.textureScratchImage[x] = Target(va("*textureScratch%d", x), 256, 256, GL_RGBA8);
    // Half the window each way, a quarter of its area: 1920x1080 gives 960x540.
    for (int x = 0; x < 2; x++) tr.quarterImage[x] = Target(va("*quarter%d", x), width / 2, height / 2, GL_RGBA8);
    if (r_ssao->integer) tr.screenSsaoImage = Target("*screenSsao", width / 2, height / 2, GL_RGBA8);

    for (int x = 0; x < MAX_DRAWN_PSHADOWS; x++) tr.shadowmapImage[x] = Target(va("*shadowmap%i", x), 512, 512, GL_DEPTH_COMPONENT24);

    if (r_sunlightMode->integer) {
        for (int x = 0; x < MAX_SUN_SHADOW_CASCADES; x++) {
            renderImage_t *image =
                Target(va("*sunshadowdepth%i", x), r_shadowMapSize->integer, r_shadowMapSize->integer, GL_DEPTH_COMPONENT24);
            // sampled with a depth comparison
            yglTextureParameteriEXT(image->glName, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            // A lookup passes where the reference depth is no greater than the stored one, that
            // is, where nothing nearer to the light was drawn.
            yglTextureParameteriEXT(image->glName, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            tr.sunShadowDepthImage[x] = image;
        }
        tr.screenShadowImage = Target("*screenShadow", width, height, GL_RGBA8);
    }

    if (r_cubeMapping->integer)
        tr.renderCubeImage = R_CreateImage("*renderCube", nullptr, r_cubemapSize->integer, r_cubemapSize->integer, IMAGETYPE_COLOR,
                                           TEXFLAG_MIPMAP | TEXFLAG_CUBEMAP | target, GL_RGBA8);
}

// ===========================================================================
// colour mappings, filter mode
// ===========================================================================

void R_SetColorMappings(void) {
    // overbright shift: no more than the map was lit for
    tr.overbrightBits = r_overBrightBits->integer;
    if (tr.overbrightBits > 2) tr.overbrightBits = 2;
    if (tr.overbrightBits < 0) tr.overbrightBits = 0;
    // Applied after the clamp to 0..2, so the map's own setting can lower the shift but never
    // raise it.
    if (tr.overbrightBits > r_mapOverBrightBits->integer) tr.overbrightBits = r_mapOverBrightBits->integer;
    // One bit gives 0.5 and a byte of 127; two bits give 0.25 and 63.
    tr.identityLight = 1.0f / (float)(1 << tr.overbrightBits);
    tr.identityLightByte = (int)(255 * tr.identityLight);

    float g, intensity;
    R_CorrectColorSettings(&g, &intensity);
    for (int i = 0; i < 256; i++) {
        int inf = i;
        if (g != 1) {
            // The usual gamma curve, rounded to the nearest byte: with g = 2, entry 64 becomes
            // 128. A g of exactly 1 skips this and leaves the identity table.
            inf = (int)(255 * pow((double)(i / 255.0f), (double)(1.0f / g)) + 0.5);
            if (inf < 0) inf = 0;
            if (inf > 255) inf = 255;
        }
        s_gammatable[i] = (byte)inf;
    }
    for (int i = 0; i < 256; i++) {
        // Intensity scales linearly and saturates: at 1.5, entry 100 becomes 150 and entry 200
        // stops at 255.
        const int j = (int)(i * intensity);
        s_intensitytable[i] = (byte)(j > 255 ? 255 : j);
    }

    if (glConfig.hardwareGamma) GLimp_SetGamma(s_gammatable, s_gammatable, s_gammatable);
}

void R_InitImages(void) {
    // The table is emptied before any image is created, so that no lookup can reach entries from
    // an earlier start.
    memset(tr.imageHashTable, 0, sizeof(tr.imageHashTable));
    R_SetColorMappings();
    R_CreateBuiltinImages();
}

void GL_TextureMode(const char *string) {
    const textureMode_t *mode = R_FindTextureMode(string);
    // An unknown mode name changes nothing.
    if (!mode) return;
    gl_filter_min = mode->minimize;
    gl_filter_max = mode->maximize;
    for (int i = 0; i < tr.numImages; i++) {
        renderImage_t *image = tr.images[i];
        // Images without mip levels keep their own filters, and cubemaps are skipped because the
        // calls below address GL_TEXTURE_2D.
        if ((image->flags & TEXFLAG_MIPMAP) && !(image->flags & TEXFLAG_CUBEMAP)) {
            yglTextureParameteriEXT(image->glName, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter_min);
            yglTextureParameteriEXT(image->glName, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter_max);
        }
    }
}

// ===========================================================================
// "imagelist", deletion
// ===========================================================================

const char *R_ImageFormatLabel(int internalFormat, int *twiceBytesPerTexel) {
    // Sizes are stored doubled so that DXT1, at half a byte per texel, stays an integer. A second
    // format of 0 means the row has only one.
    static const struct {
        int formats[2];
        const char *label;
        int twiceBytes;
    } rows[] = {
        {{GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32}, "Depth32", 8},
        {{GL_DEPTH_COMPONENT16, 0}, "Depth16", 4},
        {{GL_DEPTH_COMPONENT24, 0}, "Depth24", 6},
        {{GL_RGB, GL_RGB5}, "RGB    ", 6},
        {{GL_RGB8, 0}, "RGB    ", 6},
        {{GL_RGBA, GL_RGBA4}, "RGBA   ", 8},
        {{GL_RGBA8, 0}, "RGBA   ", 8},
        {{GL_LUMINANCE, GL_LUMINANCE8}, "L      ", 2},
        {{GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8}, "LA     ", 4},
        {{GL_RGBA16, 0}, "RGBA16 ", 16},
        {{GL_RGBA16F, 0}, "RGBA16F", 16},
        {{GL_RGB4_S3TC, 0}, "S3TC   ", 1},
        {{GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0}, "DXT1   ", 1},
        {{GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0}, "DXT1a  ", 1},
        {{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0}, "DXT5   ", 2},
        {{GL_SRGB, GL_SRGB8}, "sRGB   ", 6},
        {{GL_SRGB_ALPHA, GL_SRGB8_ALPHA8}, "sRGBA  ", 8},
        {{GL_SLUMINANCE_ALPHA, GL_SLUMINANCE8_ALPHA8}, "sLA    ", 4},
        {{GL_SLUMINANCE, GL_SLUMINANCE8}, "sL     ", 2},
        {{GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0}, "sDXT1  ", 1},
        {{GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0}, "sDXT5  ", 2},
        {{GL_COMPRESSED_RG_RGTC2, 0}, "RGTC2  ", 2},
        {{GL_COMPRESSED_RGBA_BPTC_UNORM, 0}, "BPTC   ", 2},
        {{GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0}, "sBPTC  ", 2},
    };
    for (const auto &r : rows)
        if (internalFormat == r.formats[0] || (r.formats[1] && internalFormat == r.formats[1])) {
            *twiceBytesPerTexel = r.twiceBytes;
            return r.label;
        }
    *twiceBytesPerTexel = 2;
    // Unknown formats are counted as one byte per texel.
    return "????   ";
}

void R_ImageList_f(void) {
    static const char *units[] = {"b ", "kb", "Mb", "Gb"};
    ri.Printf(PRINTLVL_NORMAL, "\n      -w-- -h-- -type-- -size- --name-------\n");
    int total = 0;
    for (int i = 0; i < tr.numImages; i++) {
        const renderImage_t *image = tr.images[i];
        int twiceBytes;
        const char *label = R_ImageFormatLabel(image->glFormat, &twiceBytes);
        // A 256x256 DXT1 image gives 65536 * 1 / 2 = 32768 bytes, and 49152 with the half added
        // for mip levels, a rough allowance since a full chain takes about a third.
        int estimate = image->storedWidth * image->storedHeight * twiceBytes / 2;
        if (image->flags & TEXFLAG_MIPMAP) estimate += estimate / 2;
        total += estimate;

        int size = estimate, unit = 0;
        // Integer division drops the remainder, so 49152 prints as 48kb; exactly 1024 is still
        // shown in bytes.
        while (unit < 3 && size > 1024) {
            size /= 1024;
            unit++;
        }
        ri.Printf(PRINTLVL_NORMAL, "%4i: %4ix%4i %s %4i%s %s\n", i, image->storedWidth, image->storedHeight, label, size, units[unit],
                  image->name);
    }
    ri.Printf(PRINTLVL_NORMAL, " ---------\n");
    ri.Printf(PRINTLVL_NORMAL, " approx %i bytes\n", total);
    ri.Printf(PRINTLVL_NORMAL, " %i total images\n\n", tr.numImages);
}

void R_DeleteTextures(void) {
    // The GL names are read through tr.images, so this loop must come before the array is cleared.
    // The hash table is left alone here; R_InitImages empties it.
    for (int i = 0; i < tr.numImages; i++) yglDeleteTextures(1, &tr.images[i]->glName);
    memset(tr.images, 0, sizeof(tr.images));
    tr.numImages = 0;
    GL_BindNullTextures();
}
