// tr_image.cpp -- the image registry and texture upload: images found by
// name (hash buckets) and read through the file readers, scaled to powers of
// two, mip-mapped, passed through the light and gamma tables and uploaded;
// the built-in images, the colour tables, the filter mode, the fog table and
// the "imagelist" command.
#include <ctype.h>
#include <math.h>
#include <string.h>

#include "renderergl1/tr_local.h"

#ifndef GL_RGB4_S3TC
// Fallbacks for OpenGL headers that lack these names, which the format table or the format choice
// below uses.
#define GL_RGB4_S3TC 0x83A1
#endif
#ifndef GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT
#define GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT 0x8C72
#endif
#ifndef GL_COMPRESSED_RGBA_BPTC_UNORM_ARB
#define GL_COMPRESSED_RGBA_BPTC_UNORM_ARB 0x8E8C
#endif
#ifndef GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB
#define GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB 0x8E8D
#endif

// Bounds the two column tables that ResampleTexture keeps on the stack. R_ResampleTooWide tests
// the same limit before any work is done.
#define MAX_RESAMPLE_WIDTH 2048

// Heads of the chains linked through hashNext. The records live in the hunk, so the heads must be
// cleared whenever that memory goes away.
static renderImage_t *hashTable[IMAGE_HASH_SIZE];
// The filters for mip-mapped images, used by later uploads and applied to the existing images by
// GL_TextureMode.
static int gl_filter_min = GL_LINEAR_MIPMAP_NEAREST;
static int gl_filter_max = GL_LINEAR;

// The readers in the order a name without its file is tried.
static const imageLoader_t imageLoaders[] = {
    {"tga", R_LoadTGA}, {"jpg", R_LoadJPG}, {"jpeg", R_LoadJPG},
    {"png", R_LoadPNG}, {"pcx", R_LoadPCX}, {"bmp", R_LoadBMP},
};
static const int numImageLoaders = (int)(sizeof(imageLoaders) / sizeof(imageLoaders[0]));

// The tint of each mip level with r_colorMipLevels (level 0 untouched).
static const byte mipBlendColors[16][4] = {
    {0, 0, 0, 0},       {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128}, {255, 0, 0, 128}, {0, 255, 0, 128},
    {0, 0, 255, 128},   {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128}, {255, 0, 0, 128}, {0, 255, 0, 128},
    {0, 0, 255, 128},   {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128},
};

// ===========================================================================
// binding for uploads
// ===========================================================================

// Binds an image's own texture on the current unit for an upload or a
// parameter change (never a stand-in: r_nobind must not redirect uploads),
// and keeps the state cache true.
static void R_BindForUpload(const renderImage_t *image) {
    yglBindTexture(GL_TEXTURE_2D, image->glName);
    glState.currenttextures[glState.currenttmu] = (int)image->glName;
}

// Clears the cache entry and the binding together, so that a later bind on this unit is not judged
// against a texture that is no longer bound.
static void R_UnbindAfterUpload(void) {
    glState.currenttextures[glState.currenttmu] = 0;
    yglBindTexture(GL_TEXTURE_2D, 0);
}

// ===========================================================================
// filter mode
// ===========================================================================

void GL_TextureMode(const char *string) {
    const textureMode_t *mode = R_FindTextureMode(string);
    // An unknown mode name leaves the filters and the existing images as they were.
    if (!mode) return;
    gl_filter_min = mode->minimize;
    gl_filter_max = mode->maximize;

    for (int i = 0; i < tr.numImages; i++) {
        renderImage_t *image = tr.images[i];
        // Images without mip levels keep the plain linear filters from R_SetUploadFilters. A
        // minifying filter that reads mip levels would make a texture with only level 0
        // incomplete.
        if (!(image->flags & TEXFLAG_MIPMAP)) continue;
        R_BindForUpload(image);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)gl_filter_min);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)gl_filter_max);
    }
}

// ===========================================================================
// imagelist
// ===========================================================================

struct imageFormat_t {
    // Compared with the internal format that Upload32 stored in the image.
    int format;
    // Padded to five characters so that the columns of the list line up.
    const char *label;
    int eighths;  // bytes per pixel times 8
};

// Counting in eighths lets the block-compressed formats stay whole numbers: 4 means half a byte
// per pixel, so a 256 x 256 DXT1 image counts as 32768 bytes.
static const imageFormat_t imageFormats[] = {
    {GL_RGB, "RGB  ", 24},
    {GL_RGB5, "RGB  ", 24},
    {GL_RGB8, "RGB  ", 24},
    {GL_RGBA, "RGBA ", 32},
    {GL_RGBA4, "RGBA ", 32},
    {GL_RGBA8, "RGBA ", 32},
    {GL_LUMINANCE, "L    ", 8},
    {GL_LUMINANCE8, "L    ", 8},
    {GL_LUMINANCE_ALPHA, "LA   ", 16},
    {GL_LUMINANCE8_ALPHA8, "LA   ", 16},
    {GL_RGB4_S3TC, "S3TC ", 4},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, "DXT1 ", 4},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, "DXT5 ", 8},
    {GL_SRGB_EXT, "sRGB ", 24},
    {GL_SRGB8_EXT, "sRGB ", 24},
    {GL_SRGB_ALPHA_EXT, "sRGBA", 32},
    {GL_SRGB8_ALPHA8_EXT, "sRGBA", 32},
    {GL_SLUMINANCE_ALPHA_EXT, "sLA  ", 16},
    {GL_SLUMINANCE8_ALPHA8_EXT, "sLA  ", 16},
    {GL_SLUMINANCE_EXT, "sL   ", 8},
    {GL_SLUMINANCE8_EXT, "sL   ", 8},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, "sDXT1", 4},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, "sDXT5", 8},
    {GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT, "LATC ", 8},
    {GL_COMPRESSED_RGBA_BPTC_UNORM_ARB, "BPTC ", 8},
    {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_ARB, "sBPTC", 8},
};

void R_ImageList_f(void) {
    static const char *const sizeUnits[] = {"b ", "kb", "Mb", "Gb"};
    int estTotalSize = 0;
    ri.Printf(PRINTLVL_NORMAL, "\n      -w-- -h-- type  -size- --name-------\n");
    for (int i = 0; i < tr.numImages; i++) {
        const renderImage_t *image = tr.images[i];
        const char *label = "???? ";
        // A format missing from the table is listed with question marks and counted as one byte
        // per pixel.
        int eighths = 8;
        for (const imageFormat_t &f : imageFormats)
            if (f.format == image->glFormat) {
                label = f.label;
                eighths = f.eighths;
                break;
            }
        // Uses the size after rounding and picmip, not the size of the source picture. A 256 x 256
        // RGBA8 image with mip levels comes to 262144 + 131072 = 393216 bytes and is printed as
        // 384kb.
        int estSize = image->storedWidth * image->storedHeight * eighths / 8;
        if (image->flags & TEXFLAG_MIPMAP) estSize += estSize / 2;  // the levels below add about half
        int displaySize = estSize, unit = 0;
        // Whole divisions, so the remainder is dropped, and exactly 1024 is still shown in the
        // smaller unit. The limit of 3 keeps unit inside sizeUnits.
        while (displaySize > 1024 && unit < 3) {
            displaySize /= 1024;
            unit++;
        }
        ri.Printf(PRINTLVL_NORMAL, "%4i: %4ix%4i %s %4i%s %s\n", i, image->storedWidth, image->storedHeight, label,
                  displaySize, sizeUnits[unit], image->name);
        estTotalSize += estSize;
    }
    ri.Printf(PRINTLVL_NORMAL, " ---------\n");
    ri.Printf(PRINTLVL_NORMAL, " approx %i bytes\n", estTotalSize);
    ri.Printf(PRINTLVL_NORMAL, " %i total images\n\n", tr.numImages);
}

// ===========================================================================
// scaling, mipmaps and colour tables
// ===========================================================================

// A w x h copy of the picture in a new temporary hunk block.
static unsigned *ResampleTexture(const unsigned *in, int inwidth, int inheight, int outwidth, int outheight) {
    // Must come before the tables are filled, as they hold MAX_RESAMPLE_WIDTH entries.
    if (outwidth > MAX_RESAMPLE_WIDTH) ri.Error(ERRLVL_DROP, "ResampleTexture: max width");
    // The caller frees this block with ri.Hunk_FreeTempMemory.
    unsigned *out = (unsigned *)ri.Hunk_AllocateTempMemory(outwidth * outheight * 4);
    unsigned p1[MAX_RESAMPLE_WIDTH], p2[MAX_RESAMPLE_WIDTH];
    // Column positions in 16.16 fixed point. Each output pixel samples at one quarter and three
    // quarters of its step. Going from 6 to 8 columns the step is 0.75, so the first samples of
    // the first four pixels read columns 0, 0, 1, 2 and the second samples 0, 1, 2, 2.
    unsigned fracstep = (unsigned)inwidth * 0x10000 / (unsigned)outwidth;
    unsigned frac = fracstep >> 2;
    for (int i = 0; i < outwidth; i++) {
        // Stored as byte offsets, four bytes to a pixel, since the rows are read through byte
        // pointers.
        p1[i] = 4 * (frac >> 16);
        frac += fracstep;
    }
    frac = 3 * (fracstep >> 2);
    for (int i = 0; i < outwidth; i++) {
        p2[i] = 4 * (frac >> 16);
        frac += fracstep;
    }
    // Rows are chosen the same way, at 0.25 and 0.75 of an output row. Both factors stay below 1,
    // so the last output row still reads inside the picture.
    const double ratio = (double)inheight / (double)outheight;
    byte *o = (byte *)out;
    for (int i = 0; i < outheight; i++) {
        const byte *inrow = (const byte *)(in + inwidth * (int)(ratio * (i + 0.25)));
        const byte *inrow2 = (const byte *)(in + inwidth * (int)(ratio * (i + 0.75)));
        for (int j = 0; j < outwidth; j++, o += 4) {
            const byte *pix1 = inrow + p1[j], *pix2 = inrow + p2[j];
            const byte *pix3 = inrow2 + p1[j], *pix4 = inrow2 + p2[j];
            for (int k = 0; k < 4; k++) o[k] = (byte)((pix1[k] + pix2[k] + pix3[k] + pix4[k]) >> 2);
        }
    }
    return out;
}

// The 4 x 4 filtered halving, on power-of-two sides.
static void R_MipMap2(unsigned *in, int inWidth, int inHeight) {
    int outWidth = inWidth >> 1, outHeight = inHeight >> 1;
    if (outWidth == 0 || outHeight == 0) return;
    // The filter reads neighbours that an in-place write would already have replaced, so the
    // result is collected here and copied back at the end.
    unsigned *temp = (unsigned *)ri.Hunk_AllocateTempMemory(outWidth * outHeight * 4);
    // The masks wrap the filter around the edges, which suits repeating textures and only works
    // for powers of two. At width 8 the first output pixel reads columns 7, 0, 1 and 2.
    const int inWidthMask = inWidth - 1, inHeightMask = inHeight - 1;
    static const int weights[4] = {1, 2, 2, 1};
    for (int i = 0; i < outHeight; i++) {
        for (int j = 0; j < outWidth; j++) {
            byte *outpix = (byte *)(temp + i * outWidth + j);
            for (int k = 0; k < 4; k++) {
                int total = 0;
                for (int r = 0; r < 4; r++) {
                    const int row = (i * 2 - 1 + r) & inHeightMask;
                    for (int c = 0; c < 4; c++) {
                        const int col = (j * 2 - 1 + c) & inWidthMask;
                        const int w = weights[r] * weights[c];
                        total += w * ((const byte *)&in[row * inWidth + col])[k];
                    }
                }
                // The weights 1, 2, 2, 1 add up to 6 in each direction, 36 in all, so an even
                // colour comes out unchanged.
                outpix[k] = (byte)(total / 36);
            }
        }
    }
    memcpy(in, temp, (size_t)outWidth * outHeight * 4);
    ri.Hunk_FreeTempMemory(temp);
}

// Halves the picture in place.
static void R_MipMap(byte *in, int width, int height) {
    // r_simpleMipMaps selects the plain average of 2 x 2 pixels below in place of the wider
    // filter. Either way the result is packed at the start of the same buffer.
    if (!r_simpleMipMaps->integer) {
        R_MipMap2((unsigned *)in, width, height);
        return;
    }
    if (width == 1 && height == 1) return;
    const int row = width * 4;
    // Writing in place works because out advances half as fast as in, or slower, and so does not
    // overtake pixels still to be read.
    byte *out = in;
    width >>= 1;
    height >>= 1;
    if (width == 0 || height == 0) {
        // One of the two sides is 0 here, so the sum is the other one: 4 x 1 becomes 2 pixels, and
        // so does 1 x 4. A single row and a single column lie in memory alike, which lets one loop
        // serve both.
        width += height;  // the one side left
        for (int i = 0; i < width; i++, out += 4, in += 8)
            for (int k = 0; k < 4; k++) out[k] = (byte)((in[k] + in[k + 4]) >> 1);
        return;
    }
    // The inner loop moves in across one source row, and the step here skips the second row that
    // was averaged with it.
    for (int i = 0; i < height; i++, in += row)
        for (int j = 0; j < width; j++, out += 4, in += 8)
            for (int k = 0; k < 4; k++) out[k] = (byte)((in[k] + in[k + 4] + in[row + k] + in[row + k + 4]) >> 2);
}

// Mixes the tint of the level into red, green and blue in place; alpha is not touched.
static void R_BlendOverTexture(byte *data, int pixelCount, int level) {
    if (level >= 16) return;  // no tint row this deep: the level stays as it is
    const byte *blend = mipBlendColors[level];
    const int alpha = blend[3], inverseAlpha = 255 - alpha;
    for (int i = 0; i < pixelCount; i++, data += 4)
        for (int k = 0; k < 3; k++) data[k] = (byte)((data[k] * inverseAlpha + blend[k] * alpha) >> 9);
}

// Changes the pixels in place, ahead of the format choice in Upload32. Zero or less does nothing.
static void R_Greyscale(byte *data, int pixelCount) {
    const float g = r_greyscale->value;
    if (g <= 0) return;
    for (int i = 0; i < pixelCount; i++, data += 4) {
        const byte luma = (byte)(0.2126f * data[0] + 0.7152f * data[1] + 0.0722f * data[2]);
        // Full grey goes by the integer value 1. A fraction such as 0.5 has the integer value 0
        // and blends instead: a channel of 200 with a brightness of 100 becomes 150. Alpha keeps
        // its value in both cases.
        if (r_greyscale->integer == 1) {
            data[0] = data[1] = data[2] = luma;
        } else {
            for (int k = 0; k < 3; k++)
                data[k] = (byte)(data[k] * (1 - r_greyscale->value) + luma * r_greyscale->value);
        }
    }
}

// Picks the internal format from the pixels themselves, not from the file type, so an opaque
// picture with an alpha channel is stored without one.
static int R_InternalFormat(const byte *data, int pixelCount, qboolean lightMap, qboolean allowCompression) {
    const qboolean grey = r_greyscale->integer == 1 ? qtrue : qfalse;
    const int bits = r_texturebits->integer;
    // Lightmaps leave before the alpha scan and are not compressed whatever the caller allows.
    if (lightMap) return grey ? GL_LUMINANCE : GL_RGB;
    qboolean alpha = qfalse;
    // One pixel with alpha below 255 is enough to need an alpha format.
    for (int i = 0; i < pixelCount; i++)
        if (data[i * 4 + 3] != 255) {
            alpha = qtrue;
            break;
        }
    if (!alpha) {
        // Single-channel storage is chosen only for full grey, where the three channels are
        // already equal and nothing is lost.
        if (grey) return bits == 16 || bits == 32 ? GL_LUMINANCE8 : GL_LUMINANCE;
        // Compression is used for opaque pictures only; those with alpha go on to the uncompressed
        // formats below.
        if (allowCompression && glConfig.compressionKind == 2) return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        if (allowCompression && glConfig.compressionKind == 1) return GL_RGB4_S3TC;
        // r_texturebits values other than 16 and 32 give the unsized format and leave the depth to
        // the driver.
        return bits == 16 ? GL_RGB5 : bits == 32 ? GL_RGB8 : GL_RGB;
    }
    if (grey) return bits == 16 || bits == 32 ? GL_LUMINANCE8_ALPHA8 : GL_LUMINANCE_ALPHA;
    return bits == 16 ? GL_RGBA4 : bits == 32 ? GL_RGBA8 : GL_RGBA;
}

// Acts on the texture bound at the moment, so it has to run between R_BindForUpload and
// R_UnbindAfterUpload.
static void R_SetUploadFilters(qboolean mipmap) {
    if (mipmap) {
        if (textureFilterAnisotropic) {
            // Brought into the range from 1 to maxAnisotropy, where 1 means no anisotropic
            // filtering. A setting of 0 or below therefore becomes 1.
            int a = r_ext_max_anisotropy->integer;
            if (a > maxAnisotropy) a = maxAnisotropy;
            if (a < 1) a = 1;
            yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
        }
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)gl_filter_min);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)gl_filter_max);
    } else {
        if (textureFilterAnisotropic) yglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
}

// The power of two a side is resampled to: the next one up, or with
// r_roundImagesDown the one below, and for a width further down until the
// resample can hold it.
static int R_PowerOfTwoSide(int side, bool isWidth) {
    // A side of 300 gives 512, or 256 with r_roundImagesDown, while 256 stays 256 either way. When
    // rounding down, a width of 5000 goes from 8192 to 4096 and then to 2048; a height stops at
    // 4096.
    int scaled;
    for (scaled = 1; scaled < side; scaled <<= 1) {}
    if (!r_roundImagesDown->integer) return scaled;
    if (scaled > side) scaled >>= 1;
    while (isWidth && scaled > MAX_RESAMPLE_WIDTH) scaled >>= 1;
    return scaled;
}

// Whether the picture needs a resample wider than ResampleTexture makes
// (only without r_roundImagesDown).
static bool R_ResampleTooWide(int width, int height) {
    // A picture whose sides are already powers of two is not resampled and so passes at any width.
    // Without rounding down, 3000 x 256 would need 4096 columns and is refused.
    const int scaledWidth = R_PowerOfTwoSide(width, true), scaledHeight = R_PowerOfTwoSide(height, false);
    return (scaledWidth != width || scaledHeight != height) && scaledWidth > MAX_RESAMPLE_WIDTH;
}

// Uploads to the texture bound at the moment and reports the format and the size of level 0
// through the last three pointers. Unless a resample made a copy, the caller's pixels are
// themselves turned grey and halved in place.
static void Upload32(unsigned *data, int width, int height, qboolean mipmap, qboolean picmip, qboolean lightMap,
                     qboolean allowCompression, int *format, int *pUploadWidth, int *pUploadHeight) {
    unsigned *resampledBuffer = nullptr;

    // powers of two, rounded down with r_roundImagesDown
    int scaledWidth = R_PowerOfTwoSide(width, true), scaledHeight = R_PowerOfTwoSide(height, false);
    if (scaledWidth != width || scaledHeight != height) {
        resampledBuffer = ResampleTexture(data, width, height, scaledWidth, scaledHeight);
        data = resampledBuffer;
        width = scaledWidth;
        height = scaledHeight;
    }

    // Each picmip step halves both sides: with r_picmip at 2, 256 x 64 becomes 64 x 16.
    if (picmip) {
        scaledWidth >>= r_picmip->integer;
        scaledHeight >>= r_picmip->integer;
    }
    if (scaledWidth < 1) scaledWidth = 1;
    if (scaledHeight < 1) scaledHeight = 1;
    // Both sides are halved together to keep the proportions, even when only one is over the
    // limit. With a limit of 2048, 4096 x 1 becomes 2048 x 0, which is why the clamp to 1 is
    // repeated below.
    while (scaledWidth > glConfig.textureSizeLimit || scaledHeight > glConfig.textureSizeLimit) {
        scaledWidth >>= 1;
        scaledHeight >>= 1;
    }
    if (scaledWidth < 1) scaledWidth = 1;
    if (scaledHeight < 1) scaledHeight = 1;

    unsigned *scaledBuffer = (unsigned *)ri.Hunk_AllocateTempMemory(sizeof(unsigned) * scaledWidth * scaledHeight);

    // Must run before the format is chosen, because the luminance formats assume pixels that are
    // already grey.
    R_Greyscale((byte *)data, width * height);
    const int internalFormat = R_InternalFormat((const byte *)data, width * height, lightMap, allowCompression);

    if (scaledWidth == width && scaledHeight == height && !mipmap) {
        // already the size to store: as it is, without the light scale
        yglTexImage2D(GL_TEXTURE_2D, 0, internalFormat, scaledWidth, scaledHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    } else {
        // Halves until the stored size is reached. Both targets came from the same number of
        // shifts with a floor of 1, so the loop lands on them exactly, and the copy below fits
        // scaledBuffer. Going from 512 x 256 to 128 x 64 takes two rounds.
        while (width > scaledWidth || height > scaledHeight) {
            R_MipMap((byte *)data, width, height);
            width = width >> 1 ? width >> 1 : 1;
            height = height >> 1 ? height >> 1 : 1;
        }
        memcpy(scaledBuffer, data, (size_t)width * height * 4);
        R_LightScaleTexture((byte *)scaledBuffer, scaledWidth, scaledHeight, mipmap ? qfalse : qtrue);
        yglTexImage2D(GL_TEXTURE_2D, 0, internalFormat, scaledWidth, scaledHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      scaledBuffer);
    }
    *format = internalFormat;
    *pUploadWidth = scaledWidth;
    *pUploadHeight = scaledHeight;

    // Each level is made in scaledBuffer from the one before, down to 1 x 1; a mipmap filter needs
    // the whole chain. 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
    if (mipmap) {
        int miplevel = 0;
        while (scaledWidth > 1 || scaledHeight > 1) {
            R_MipMap((byte *)scaledBuffer, scaledWidth, scaledHeight);
            scaledWidth = scaledWidth >> 1 ? scaledWidth >> 1 : 1;
            scaledHeight = scaledHeight >> 1 ? scaledHeight >> 1 : 1;
            miplevel++;
            if (r_colorMipLevels->integer)
                R_BlendOverTexture((byte *)scaledBuffer, scaledWidth * scaledHeight, miplevel);
            yglTexImage2D(GL_TEXTURE_2D, miplevel, internalFormat, scaledWidth, scaledHeight, 0, GL_RGBA,
                          GL_UNSIGNED_BYTE, scaledBuffer);
        }
    }
    R_SetUploadFilters(mipmap);
    GL_CheckErrors();

    // Released in the reverse order of their allocation. Without a resample there is just this one
    // block.
    ri.Hunk_FreeTempMemory(scaledBuffer);
    if (resampledBuffer) ri.Hunk_FreeTempMemory(resampledBuffer);
}

// ===========================================================================
// the registry
// ===========================================================================

renderImage_t *R_CreateImage(const char *name, byte *pic, int width, int height, int kind, int flags) {
    // A name of exactly MAX_QPATH characters is refused too, since the terminator needs room.
    if (strlen(name) >= MAX_QPATH) ri.Error(ERRLVL_DROP, "R_CreateImage: \"%s\" is too long", name);
    // Just the first 9 characters are compared, so numbered lightmap names match as well.
    const qboolean isLightmap = !strncmp(name, "*lightmap", 9) ? qtrue : qfalse;
    if (tr.numImages == MAX_DRAWIMAGES) ri.Error(ERRLVL_DROP, "R_CreateImage: MAX_DRAWIMAGES hit");
    // The limits are tested before a texture name or a slot in tr.images is taken, so a refused
    // picture leaves no half-made image behind.
    if (R_ResampleTooWide(width, height)) ri.Error(ERRLVL_DROP, "ResampleTexture: max width");

    renderImage_t *image = (renderImage_t *)ri.Hunk_Alloc(sizeof(renderImage_t), HUNKPREF_LOW);
    memset(image, 0, sizeof(*image));
    yglGenTextures(1, &image->glName);
    tr.images[tr.numImages++] = image;
    image->kind = kind;
    image->flags = flags;
    Y_strncpyz(image->name, name, sizeof(image->name));
    image->width = width;
    image->height = height;

    // Lightmaps are uploaded on unit 1 when multitexturing is there, everything else on unit 0.
    // Unit 0 is selected again before returning.
    image->textureUnit = isLightmap && yglActiveTextureARB ? 1 : 0;
    if (yglActiveTextureARB) GL_SelectTexture(image->textureUnit);
    R_BindForUpload(image);

    // pic stays the caller's to release, but its pixels may have been changed in place by the
    // upload.
    Upload32((unsigned *)pic, width, height, (flags & TEXFLAG_MIPMAP) ? qtrue : qfalse,
             (flags & TEXFLAG_PICMIP) ? qtrue : qfalse, isLightmap, (flags & TEXFLAG_UNCOMPRESSED) ? qfalse : qtrue,
             &image->glFormat, &image->storedWidth, &image->storedHeight);

    // The wrap mode is a parameter of the bound texture, so it must be set before the unbind
    // below.
    const GLfloat wrap = (flags & TEXFLAG_EDGE_CLAMP) ? (GLfloat)GL_CLAMP_TO_EDGE : (GLfloat)GL_REPEAT;
    yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    yglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);

    R_UnbindAfterUpload();
    if (image->textureUnit) GL_SelectTexture(0);

    // New images go to the head of their chain, so of several with one name the newest is found
    // first.
    const int hash = R_ImageNameHash(name);
    image->hashNext = hashTable[hash];
    hashTable[hash] = image;
    return image;
}

void R_LoadImage(const char *name, byte **pic, int *width, int *height) {
    *pic = nullptr;
    *width = 0;
    *height = 0;
    // The outputs were cleared above, so a pic that is still null tells the caller that no picture
    // was loaded.
    R_LoadImageWithReaders(imageLoaders, numImageLoaders, name, pic, width, height);
}

// Returns the registered image, or loads and registers it; nullptr means an empty name or no
// picture. Kind and flags take effect on the first load only, and a later request gets the image
// as it was made.
renderImage_t *R_FindImageFile(const char *name, int kind, int flags) {
    if (!name || !name[0]) return nullptr;
    const int hash = R_ImageNameHash(name);
    for (renderImage_t *image = hashTable[hash]; image; image = image->hashNext) {
        if (strcmp(name, image->name)) continue;
        // Different flags are only reported to developers, and the existing image is still
        // returned. The white image is exempt from the report.
        if (strcmp(name, "*white") && image->flags != flags)
            ri.Printf(PRINTLVL_DEVELOPER, "WARNING: reused image %s with mixed flags (%i vs %i)\n", name, image->flags,
                      flags);
        return image;
    }

    byte *pic;
    int width, height;
    R_LoadImage(name, &pic, &width, &height);
    if (!pic) return nullptr;
    // R_CreateImage makes the same test, but raising the error here allows the pixels to be freed
    // first.
    if (R_ResampleTooWide(width, height)) {
        ri.Free(pic);
        ri.Error(ERRLVL_DROP, "ResampleTexture: max width");
    }
    renderImage_t *image = R_CreateImage(name, pic, width, height, kind, flags);
    ri.Free(pic);
    return image;
}

// ===========================================================================
// built-in images
// ===========================================================================

#define DEFAULT_SIZE BUILTIN_IMAGE_SIZE

// Needs the values from R_SetColorMappings, because the identity light image is filled with
// tr.identityLightByte.
static void R_CreateBuiltinImages(void) {
    byte data[DEFAULT_SIZE][DEFAULT_SIZE][4];
    R_DefaultImageTexels((byte *)data);
    tr.defaultImage = R_CreateImage("*default", (byte *)data, DEFAULT_SIZE, DEFAULT_SIZE, 0, TEXFLAG_MIPMAP);

    memset(data, 255, sizeof(data));
    tr.whiteImage = R_CreateImage("*white", (byte *)data, 8, 8, 0, TEXFLAG_NONE);

    // 8 x 8 taken from the start of the 16 x 16 block
    for (int x = 0; x < DEFAULT_SIZE; x++)
        for (int y = 0; y < DEFAULT_SIZE; y++) {
            data[y][x][0] = data[y][x][1] = data[y][x][2] = (byte)tr.identityLightByte;
            data[y][x][3] = 255;
        }
    tr.identityLightImage = R_CreateImage("*identityLight", (byte *)data, 8, 8, 0, TEXFLAG_NONE);

    // These share one name and are therefore reached through tr.scratchImage, not by a search.
    // They start out with the identity light pixels left in data.
    for (int i = 0; i < NUM_SCRATCH_IMAGES; i++)
        tr.scratchImage[i] = R_CreateImage("*scratch", (byte *)data, DEFAULT_SIZE, DEFAULT_SIZE, 0,
                                           TEXFLAG_PICMIP | TEXFLAG_EDGE_CLAMP);

    R_DlightImageTexels((byte *)data);
    tr.dlightImage = R_CreateImage("*dlight", (byte *)data, DEFAULT_SIZE, DEFAULT_SIZE, 0, TEXFLAG_EDGE_CLAMP);

    // The pixels are needed only until the upload, so they go into temporary hunk memory that is
    // freed right after.
    byte *fog = (byte *)ri.Hunk_AllocateTempMemory(FOG_IMAGE_S * FOG_IMAGE_T * 4);
    R_FogImageTexels(fog);
    tr.fogImage = R_CreateImage("*fog", fog, FOG_IMAGE_S, FOG_IMAGE_T, 0, TEXFLAG_EDGE_CLAMP);
    ri.Hunk_FreeTempMemory(fog);
}

// ===========================================================================
// colour tables, fog, start and stop
// ===========================================================================

void R_SetColorMappings(void) {
    int shift = r_overBrightBits->integer;
    // The extra brightness comes from the gamma ramp of the display, so without hardware gamma or
    // in a window there is no shift.
    if (!glConfig.hardwareGamma || !glConfig.fullscreenFlag) shift = 0;
    // Up to 16 colour bits allow a shift of 1, deeper modes 2, and a negative setting counts as 0.
    if (glConfig.colorBitCount <= 16) {
        if (shift > 1) shift = 1;
    } else if (shift > 2) {
        shift = 2;
    }
    if (shift < 0) shift = 0;
    tr.overbrightBits = shift;
    // The light level that the shifted ramp brings back to full: a shift of 1 gives 0.5 and the
    // byte 127, a shift of 2 gives 0.25 and 63.
    tr.identityLight = 1.0f / (float)(1 << shift);
    tr.identityLightByte = (int)(255 * tr.identityLight);

    float g, intensity;
    R_CorrectColorSettings(&g, &intensity);

    for (int i = 0; i < 256; i++) {
        // The gamma curve comes first, then the shift, then the limit of 255. With g at 1 and a
        // shift of 1, 100 becomes 200 and values from 128 up all end at 255.
        int inf = g == 1 ? i : (int)(255 * pow(i / 255.0, 1.0 / g) + 0.5);
        inf <<= shift;
        if (inf < 0) inf = 0;
        if (inf > 255) inf = 255;
        s_gammatable[i] = (byte)inf;
    }
    for (int i = 0; i < 256; i++) {
        // Values past the top saturate instead of wrapping: with an intensity of 1.5, 200 would be
        // 300 and is stored as 255.
        int j = (int)(i * intensity);
        s_intensitytable[i] = (byte)(j > 255 ? 255 : j);
    }
    if (glConfig.hardwareGamma) GLimp_SetGamma(s_gammatable, s_gammatable, s_gammatable);
}

void R_InitImages(void) {
    // Old chain heads would point to records of an earlier start. The colour mappings follow,
    // because the built-in images and their upload depend on them.
    memset(hashTable, 0, sizeof(hashTable));
    R_SetColorMappings();
    R_CreateBuiltinImages();
}

void R_DeleteTextures(void) {
    // The texture names are read from the records, so they must be deleted before the list is
    // cleared.
    for (int i = 0; i < tr.numImages; i++) yglDeleteTextures(1, &tr.images[i]->glName);
    memset(tr.images, 0, sizeof(tr.images));
    tr.numImages = 0;
    memset(hashTable, 0, sizeof(hashTable));  // the records go with the hunk

    // The cache would otherwise still name deleted textures. The real bindings of the units are
    // set to 0 below to agree with it, ending with unit 0 selected.
    memset(glState.currenttextures, 0, sizeof(glState.currenttextures));
    if (yglActiveTextureARB) {
        GL_SelectTexture(1);
        yglBindTexture(GL_TEXTURE_2D, 0);
        GL_SelectTexture(0);
    }
    yglBindTexture(GL_TEXTURE_2D, 0);
}
