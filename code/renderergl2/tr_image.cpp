// tr_image.cpp -- textures: the internal-format choice, level sizes, the
// software RGTC2 encoder of normal maps, level allocation and upload of
// every level, cube face and sub-rectangle (scaling is tr_image_scale.cpp,
// DDS files tr_image_dds.cpp; the registry above it tr_image_registry.cpp).
#include <string.h>

#include "renderergl2/tr_local.h"

// ===========================================================================
// internal formats and level sizes
// ===========================================================================

// The filter of mipmapped images (the texture mode's pair).
int gl_filter_min = GL_LINEAR_MIPMAP_NEAREST;
int gl_filter_max = GL_LINEAR;

// The tint of each mip level while r_colorMipLevels is set: none, then red,
// green and blue at half strength.
static const byte mipBlendColors[16][4] = {
    {0, 0, 0, 0},       {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128}, {255, 0, 0, 128}, {0, 255, 0, 128},
    {0, 0, 255, 128},   {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128}, {255, 0, 0, 128}, {0, 255, 0, 128},
    {0, 0, 255, 128},   {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128},
};

// Depth formats need GL_DEPTH_COMPONENT as the client format, both when the levels are allocated
// and when texels are sent, and R_CreateImage2 gives them nearest filtering. A depth format not
// listed here is treated as colour in all three places.
static bool R_IsDepthFormat(int format) {
    return format == GL_DEPTH_COMPONENT || format == GL_DEPTH_COMPONENT16 || format == GL_DEPTH_COMPONENT24 ||
           format == GL_DEPTH_COMPONENT32;
}
// Tells raw texels from block-compressed data: RawImage_UploadTexture sends every format not
// listed here as compressed blocks, with picFormat as the block format.
static bool R_IsRGBAType(int format) { return format == GL_RGBA8 || format == GL_SRGB8_ALPHA8 || format == GL_RGBA16; }
static bool R_IsNormalImageType(int type) { return type == IMAGETYPE_NORMAL || type == IMAGETYPE_NORMAL_HEIGHT; }

// Bytes of one level. Block formats round each side up to whole 4 x 4 blocks, so a 5 x 5 DXT5
// level takes 2 * 2 * 16 = 64 bytes and a 1 x 1 DXT1 level still takes 8. The upload and the DDS
// reader both step through level chains with this size, so a change here moves both. An unknown
// format prints a message and gives 0.
int R_MipLevelSize(int format, int width, int height) {
    const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
    switch (format) {
        case GL_RGBA8:
        case GL_SRGB8_ALPHA8:
            return width * height * 4;
        case GL_RGBA16:
            return width * height * 8;
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RED_RGTC1:
        case GL_COMPRESSED_SIGNED_RED_RGTC1:
            return blocks * 8;
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_RG_RGTC2:
        case GL_COMPRESSED_SIGNED_RG_RGTC2:
        case GL_COMPRESSED_RGBA_BPTC_UNORM:
        case GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM:
        case GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT:
        case GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT:
            return blocks * 16;
        default:
            ri.Printf(PRINTLVL_NORMAL, "Unsupported texture format %08x\n", (unsigned)format);
            return 0;
    }
}

// Any r_texturebits other than 16 or 32 takes the third choice; the callers pass an unsized format
// there, which leaves the precision to the driver.
static int R_BitsFormat(int bits16, int bits32, int otherwise) {
    return r_texturebits->integer == 16 ? bits16 : r_texturebits->integer == 32 ? bits32 : otherwise;
}

// Picks the internal format for raw RGBA8 texels; any other picFormat is returned unchanged, so
// pre-compressed data keeps its own format. data must hold numPixels texels of four bytes, or be
// null.
int RawImage_GetFormat(const byte *data, int numPixels, int picFormat, qboolean lightMap, int type, int flags) {
    if (picFormat != GL_RGBA8) return picFormat;

    // With no texels to look at, alpha is assumed, so a texture that is filled later has room for
    // it. Otherwise a single alpha other than 255 is enough.
    bool hasAlpha = !data;
    if (data)
        for (int i = 0; i < numPixels && !hasAlpha; i++)
            if (data[i * 4 + 3] != 255) hasAlpha = true;
    const bool bits = r_texturebits->integer == 16 || r_texturebits->integer == 32;
    const bool compress = !(flags & TEXFLAG_UNCOMPRESSED);
    const bool bptc = compress && (glRefConfig.compressionFormats & COMPRESS_BPTC);
    const bool rgtc = compress && (glRefConfig.compressionFormats & COMPRESS_RGTC);
    // The two kinds exclude each other: kind 2 leads to the DXT formats, while kind 1 only serves
    // opaque colour images, through GL_RGB4_S3TC. TEXFLAG_UNCOMPRESSED turns off these as well as
    // BPTC and RGTC.
    const bool s3tc = compress && glConfig.compressionKind == 2, s3 = compress && glConfig.compressionKind == 1;
    // the texels are made grey either way; a core profile has no luminance formats
    const bool greyscale = r_greyscale->integer != 0 && !glRefConfig.coreProfile;

    if (type == IMAGETYPE_COLOR || type == IMAGETYPE_DELUXE) {
        // Lightmaps are answered before alpha or compression is considered, so they are never
        // stored compressed.
        if (lightMap) return greyscale ? GL_LUMINANCE : GL_RGBA;
        if (hasAlpha) {
            if (greyscale) return bits ? GL_LUMINANCE8_ALPHA8 : GL_LUMINANCE_ALPHA;
            if (bptc) return GL_COMPRESSED_RGBA_BPTC_UNORM;
            if (s3tc) return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
            return R_BitsFormat(GL_RGBA4, GL_RGBA8, GL_RGBA);
        }
        if (greyscale) return bits ? GL_LUMINANCE8 : GL_LUMINANCE;
        if (bptc) return GL_COMPRESSED_RGBA_BPTC_UNORM;
        if (s3tc) return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        if (s3) return GL_RGB4_S3TC;
        return R_BitsFormat(GL_RGB5, GL_RGB8, GL_RGB);
    }
    // The alpha channel is wanted here for parallax mapping, so RGTC2, which keeps two channels
    // only, is not among the choices. A map whose alpha is 255 throughout falls through to the
    // plain normal-map formats below.
    if (type == IMAGETYPE_NORMAL_HEIGHT && hasAlpha && r_parallaxMapping->integer) {
        if (bptc) return GL_COMPRESSED_RGBA_BPTC_UNORM;
        if (s3tc) return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        return R_BitsFormat(GL_RGBA4, GL_RGBA8, GL_RGBA);
    }
    if (rgtc) return GL_COMPRESSED_RG_RGTC2;
    if (bptc) return GL_COMPRESSED_RGBA_BPTC_UNORM;
    if (s3tc) return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    return R_BitsFormat(GL_RGB5, GL_RGB8, GL_RGB);
}

// ===========================================================================
// the software RGTC2 encoder
// ===========================================================================

// One channel of a 4 x 4 block: the extremes, then sixteen 3-bit indexes
// into the eight values between them, least significant bit first.
void R_EncodeRGTCChannel(byte *out, const byte values[16]) {
    int hi = values[0], lo = values[0];
    for (int i = 1; i < 16; i++) {
        if (values[i] > hi) hi = values[i];
        if (values[i] < lo) lo = values[i];
    }
    out[0] = (byte)hi;
    out[1] = (byte)lo;
    // Equal ends must leave here, since the code below divides by hi - lo. Sixteen indexes of 0
    // pick the first end, and six bytes of 255 make every index 7.
    if (hi == lo) {
        // with equal ends index 7 means 255 and index 0 the end itself
        memset(out + 2, hi == 255 ? 255 : 0, 6);
        return;
    }
    // Codes count up from lo (0) to hi (7), but the format numbers the ends first: index 0 is
    // out[0], index 1 is out[1], and 2 to 7 run from just below hi to just above lo. Storing hi
    // first is what selects this eight-value mode.
    static const int indexOfCode[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    // The bias moves lo to zero and adds half a step for rounding. With hi 200 and lo 60, diff is
    // 140 and bias 70 - 420 = -350; the value 130 gives (910 - 350) / 140 = 4, index 4, which
    // decodes to 140. The sum runs from diff / 2 at lo to 7 * diff + diff / 2 at hi, so the code
    // stays within 0 to 7.
    const int diff = hi - lo, bias = diff / 2 - 7 * lo;
    uint64_t bits = 0;
    // Sixteen 3-bit indexes fill 48 bits, so the cast has to come before the shift: the last index
    // is shifted by 45.
    for (int i = 0; i < 16; i++) bits |= (uint64_t)indexOfCode[(7 * values[i] + bias) / diff] << (3 * i);
    for (int i = 0; i < 6; i++) out[2 + i] = (byte)(bits >> (8 * i));
}

// Encodes red and green and drops blue and alpha. out needs 16 bytes for every block, with partly
// covered blocks counted as whole ones.
void R_EncodeRGTC2(byte *out, const byte *data, int width, int height) {
    for (int by = 0; by < height; by += 4) {
        const int oh = height - by < 4 ? height - by : 4;
        for (int bx = 0; bx < width; bx += 4, out += 16) {
            // Texels the block really has across. At width 6 the second block starts at 4 with ow
            // 2, so its columns read 4, 5, 4, 5. The 2 x 2 and 1 x 1 levels of a mip chain depend
            // on this too.
            const int ow = width - bx < 4 ? width - bx : 4;
            byte red[16], green[16];
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    // a block over the edge repeats the texels it has
                    const byte *texel = data + ((size_t)(by + y % oh) * width + bx + x % ow) * 4;
                    red[y * 4 + x] = texel[0];
                    green[y * 4 + x] = texel[1];
                }
            R_EncodeRGTCChannel(out, red);
            R_EncodeRGTCChannel(out + 8, green);
        }
    }
}

// ===========================================================================
// upload
// ===========================================================================

void RawImage_UploadTexture(GLuint texture, byte *data, int x, int y, int width, int height, GLenum target, int picFormat, int numMips,
                            int internalFormat, int type, int flags) {
    // Tinting, software RGTC2 encoding and software mipmapping all work on byte channels, so
    // 16-bit texels pass them by.
    const bool rgba = R_IsRGBAType(picFormat), eightBit = picFormat != GL_RGBA16;
    const GLenum dataFormat = R_IsDepthFormat(internalFormat) ? GL_DEPTH_COMPONENT : GL_RGBA;
    const GLenum dataType = picFormat == GL_RGBA16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
    // the chain is generated on the whole cube map, never on one face
    const GLenum mipTarget = target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z ? GL_TEXTURE_CUBE_MAP : target;

    // Each pass sends one level. The next one comes from the supplied chain while numMips is above
    // 1; after that GL generates the rest, or the texels are halved in place. data is therefore
    // scratch space, and the caller's texels may be changed on return.
    for (int level = 0;; level++) {
        const bool last = (width == 1 && height == 1) || !(flags & TEXFLAG_MIPMAP);
        if (!rgba) {
            yglCompressedTextureSubImage2DEXT(texture, target, level, x, y, width, height, (GLenum)picFormat,
                                              R_MipLevelSize(picFormat, width, height), data);
        } else {
            if (r_colorMipLevels->integer && level > 0 && eightBit) {
                // Level 0 keeps its own colours, and levels past the table reuse its last entry.
                // The tint is written into data itself, so levels made from it on the CPU inherit
                // it.
                const byte *blend = mipBlendColors[level < 16 ? level : 15];
                byte *p = data;
                for (int i = 0; i < width * height; i++, p += 4)
                    for (int c = 0; c < 3; c++) p[c] = (byte)((blend[c] * blend[3] + p[c] * (255 - blend[3])) >> 9);
            }
            // The texture is stored as RGTC2 but the texels are still raw, so they are compressed
            // here first, one level at a time. The temporary block is freed before the next level,
            // and before R_CreateImage2 frees its resampled buffer.
            if (eightBit && internalFormat == GL_COMPRESSED_RG_RGTC2) {
                const int size = ((width + 3) / 4) * ((height + 3) / 4) * 16;
                byte *compressed = (byte *)ri.Hunk_AllocateTempMemory(size);
                R_EncodeRGTC2(compressed, data, width, height);
                yglCompressedTextureSubImage2DEXT(texture, GL_TEXTURE_2D, level, x, y, width, height, GL_COMPRESSED_RG_RGTC2, size,
                                                  compressed);
                ri.Hunk_FreeTempMemory(compressed);
            } else {
                yglTextureSubImage2DEXT(texture, target, level, x, y, width, height, dataFormat, dataType, data);
            }
        }

        // More levels are wanted but none are supplied beyond this one. A count of 0 and a count
        // of 1 mean the same here.
        if (!last && numMips < 2) {
            if (glRefConfig.useFramebuffers) {
                // One call fills the remaining levels, so the loop ends. A cube map gets this call
                // after each face, which works because R_CreateImage2 has already allocated all
                // six faces.
                yglGenerateTextureMipmapEXT(texture, mipTarget);
                break;
            }
            if (rgba && eightBit) {
                if (R_IsNormalImageType(type))
                    R_MipMapNormalHeight(data, data, width, height, glRefConfig.swizzleNormalMaps ? qtrue : qfalse);
                else
                    R_MipMapsRGB(data, width, height);
            }
        }
        if (last) break;

        // Taken before width and height are halved, because data has to move past the level just
        // sent: an 8 x 8 DXT1 level moves it 32 bytes, the 4 x 4 one after it 8.
        const int levelSize = numMips > 1 ? R_MipLevelSize(picFormat, width, height) : 0;
        // The offset shrinks with the size, so an updated rectangle stays in place on smaller
        // levels: x 64 on level 0 is 32 on level 1.
        x >>= 1;
        y >>= 1;
        // A side stops at 1 while the other goes on: 8 x 2, 4 x 1, 2 x 1, 1 x 1. R_CreateImage2
        // allocates its levels by the same rule.
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
        if (numMips > 1) {
            data += levelSize;
            numMips--;
        }
    }
}

// Greyscale, light scaling and the normal-map swizzle, in place.
static void R_PreprocessTexels(byte *data, int width, int height, int type, int flags, qboolean scaled) {
    const int count = width * height;
    if (type == IMAGETYPE_COLOR) {
        // A whole number of 1 or more makes the image fully grey; a fraction has integer 0 and
        // takes the blending branch instead.
        if (r_greyscale->integer) {
            for (byte *p = data; p < data + (size_t)count * 4; p += 4) {
                const byte luma = (byte)(int)(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]);
                p[0] = p[1] = p[2] = luma;
            }
        } else if (r_greyscale->value) {
            // The blend runs from colour at 0 to grey at 1: with v 0.25, a channel of 200 and luma
            // 100 become 25 + 150 = 175.
            const float v = r_greyscale->value;
            for (byte *p = data; p < data + (size_t)count * 4; p += 4) {
                const float luma = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
                for (int c = 0; c < 3; c++) p[c] = (byte)(int)(v * luma + (1 - v) * p[c]);
            }
        }
        if (!(flags & TEXFLAG_NO_LIGHT_SCALE) && (scaled || (flags & TEXFLAG_MIPMAP)))
            R_LightScaleTexture(data, width, height, (flags & TEXFLAG_MIPMAP) ? qfalse : qtrue);
    } else if (R_IsNormalImageType(type) && glRefConfig.swizzleNormalMaps) {
        // Swaps red and alpha. A second pass over the same texels would undo it, so they must come
        // through here only once. R_MipMapNormalHeight is told of the swap when it makes the
        // smaller levels.
        for (byte *p = data; p < data + (size_t)count * 4; p += 4) {
            const byte t = p[0];
            p[0] = p[3];
            p[3] = t;
        }
    }
}

// The order is also the order of the faces in the supplied data, which Upload32 walks alongside
// this table.
static const GLenum cubeFaceTargets[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
                                          GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};

// Prepares the texels and sends them to the 2D texture or to all six cube faces. Cube maps and
// formats other than 8-bit RGBA skip the preparation; for the rest, data is modified in place.
void Upload32(byte *data, int x, int y, int width, int height, int picFormat, int numMips, renderImage_t *image, qboolean scaled) {
    const bool cube = (image->flags & TEXFLAG_CUBEMAP) != 0;
    if (!cube && (picFormat == GL_RGBA8 || picFormat == GL_SRGB8_ALPHA8))
        R_PreprocessTexels(data, width, height, image->kind, image->flags, scaled);

    if (cube) {
        for (GLenum face : cubeFaceTargets) {
            RawImage_UploadTexture(image->glName, data, x, y, width, height, face, picFormat, numMips, image->glFormat, image->kind,
                                   image->flags);
            // each face's supplied levels, one after the other
            for (int level = 0, w = width, h = height; level < numMips; level++) {
                // Moves data past every supplied level of this face, giving the start of the next.
                // R_LoadDDS packs the levels it keeps in this way, so numMips has to be the count
                // per face, not the total.
                data += R_MipLevelSize(picFormat, w, h);
                if (w > 1) w >>= 1;
                if (h > 1) h >>= 1;
            }
        }
    } else {
        RawImage_UploadTexture(image->glName, data, x, y, width, height, GL_TEXTURE_2D, picFormat, numMips, image->glFormat, image->kind,
                               image->flags);
    }
    GL_CheckErrs(__FILE__, __LINE__);
}

// Registers the image, fixes its format and size, allocates every level, then uploads and sets the
// sampling state. A null pic gives allocated but unfilled storage. width and height in the image
// keep the requested size, while storedWidth and storedHeight hold what GL was given.
renderImage_t *R_CreateImage2(const char *name, byte *pic, int width, int height, int picFormat, int numMips, int type, int flags,
                              int internalFormat) {
    if (strlen(name) >= MAX_QPATH) ri.Error(ERRLVL_DROP, "R_CreateImage: \"%s\" is too long", name);
    if (tr.numImages == MAX_DRAWIMAGES) ri.Error(ERRLVL_DROP, "R_CreateImage: MAX_DRAWIMAGES hit");
    const bool cube = (flags & TEXFLAG_CUBEMAP) != 0;
    const bool mipmap = (flags & TEXFLAG_MIPMAP) != 0;

    renderImage_t *image = (renderImage_t *)ri.Hunk_Alloc(sizeof(renderImage_t), HUNKPREF_LOW);
    tr.images[tr.numImages++] = image;
    yglGenTextures(1, &image->glName);
    image->kind = type;
    image->flags = flags;
    Y_strncpyz(image->name, name, sizeof(image->name));
    image->width = width;
    image->height = height;
    const GLint wrap = (flags & TEXFLAG_EDGE_CLAMP) ? GL_CLAMP_TO_EDGE : GL_REPEAT;

    // An internalFormat of 0 asks for a choice by content. This has to happen before scaling,
    // while width * height still matches the texels in pic. Names that start with *lightmap are
    // treated as lightmaps.
    image->glFormat = internalFormat
                          ? internalFormat
                          : RawImage_GetFormat(pic, width * height, picFormat, !Y_strncmp(name, "*lightmap", 9) ? qtrue : qfalse, type, flags);

    qboolean scaled = qfalse;
    byte *resampledBuffer = nullptr;
    if (!cube) {
        if (picFormat == GL_RGBA8 || picFormat == GL_SRGB8_ALPHA8) {
            const int sourceWidth = width, sourceHeight = height;
            scaled = RawImage_ScaleToPower2(&pic, &width, &height, type, flags, &resampledBuffer);
            // levels handed in belong to the source size: once it changed,
            // the chain is made again from level 0
            if (width != sourceWidth || height != sourceHeight || resampledBuffer) numMips = 0;
        } else if (pic && (flags & TEXFLAG_PICMIP) && numMips > 1 && r_picmip->integer > 0) {
            // Compressed levels cannot be resampled here, so picmip skips the largest supplied
            // ones and always leaves one. For a 256 x 256 DXT1 chain of 3 levels and r_picmip 2,
            // pic moves 32768 and then 8192 bytes, and the 64 x 64 level becomes level 0.
            for (int dropped = 0; dropped < r_picmip->integer && numMips > 1; dropped++, numMips--) {
                pic += R_MipLevelSize(picFormat, width, height);
                if (width > 1) width >>= 1;
                if (height > 1) height >>= 1;
            }
        }
    }
    image->storedWidth = width;
    image->storedHeight = height;

    const GLenum textureTarget = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    const GLenum dataFormat = R_IsDepthFormat(image->glFormat) ? GL_DEPTH_COMPONENT : GL_RGBA;
    // The upload uses only sub-image calls, which need levels that already exist, so storage is
    // defined first for the whole chain and every face. No texels are passed, so the data type has
    // no effect here.
    for (int level = 0, w = width, h = height;; level++) {
        if (cube)
            for (GLenum face : cubeFaceTargets)
                yglTextureImage2DEXT(image->glName, face, level, image->glFormat, w, h, 0, dataFormat, GL_UNSIGNED_BYTE, nullptr);
        else
            yglTextureImage2DEXT(image->glName, GL_TEXTURE_2D, level, image->glFormat, w, h, 0, dataFormat, GL_UNSIGNED_BYTE, nullptr);
        if (!mipmap || (w == 1 && h == 1)) break;
        if (w > 1) w >>= 1;
        if (h > 1) h >>= 1;
    }

    if (pic) {
        // width and height are the scaled ones by now. pic may point into resampledBuffer, so the
        // buffer is freed only after the upload.
        Upload32(pic, 0, 0, width, height, picFormat, numMips, image, scaled);
        if (resampledBuffer) ri.Hunk_FreeTempMemory(resampledBuffer);
    }

    yglTextureParameteriEXT(image->glName, textureTarget, GL_TEXTURE_WRAP_S, wrap);
    yglTextureParameteriEXT(image->glName, textureTarget, GL_TEXTURE_WRAP_T, wrap);
    if (cube) yglTextureParameteriEXT(image->glName, textureTarget, GL_TEXTURE_WRAP_R, wrap);
    if (!cube && textureFilterAnisotropic) {
        float anisotropy = 1;
        if (mipmap) {
            anisotropy = r_ext_max_anisotropy->value;
            // The cap comes before the floor, so the result is at least 1 even if the reported
            // maximum is lower. Images without mipmaps stay at 1.
            if (anisotropy > maxAnisotropy) anisotropy = (float)maxAnisotropy;
            if (anisotropy < 1) anisotropy = 1;
        }
        yglTextureParameterfEXT(image->glName, textureTarget, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    }
    // Tested before mipmap, so a depth texture gets nearest filtering even when it has a mip
    // chain. GL_DEPTH_TEXTURE_MODE does not exist in a core profile.
    if (R_IsDepthFormat(image->glFormat)) {
        if (!glRefConfig.coreProfile) yglTextureParameteriEXT(image->glName, textureTarget, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
        yglTextureParameteriEXT(image->glName, textureTarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        yglTextureParameteriEXT(image->glName, textureTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    } else if (mipmap) {
        yglTextureParameteriEXT(image->glName, textureTarget, GL_TEXTURE_MIN_FILTER, gl_filter_min);
        yglTextureParameteriEXT(image->glName, textureTarget, GL_TEXTURE_MAG_FILTER, gl_filter_max);
    } else {
        // GL's default minifying filter reads mipmaps, and a texture with only level 0 would be
        // incomplete under it, so a plain filter has to be set.
        yglTextureParameteriEXT(image->glName, textureTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        yglTextureParameteriEXT(image->glName, textureTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    GL_CheckErrs(__FILE__, __LINE__);

    const int hash = R_ImageNameHash(name);
    // The image goes to the head of its chain, ahead of any older one with the same hash or even
    // the same name.
    image->hashNext = tr.imageHashTable[hash];
    tr.imageHashTable[hash] = image;
    return image;
}

renderImage_t *R_CreateImage(const char *name, byte *pic, int width, int height, int type, int flags, int internalFormat) {
    // The 0 says that no smaller levels come with pic, so a mipmapped image has its chain made
    // from level 0.
    return R_CreateImage2(name, pic, width, height, GL_RGBA8, 0, type, flags, internalFormat);
}

// Replaces a rectangle of an existing image, and its smaller levels too if it is mipmapped. No
// scaling takes place, so the rectangle is in stored texels and must fit storedWidth and
// storedHeight. pic gets the same in-place preparation as in Upload32, so it should not be sent
// twice.
void R_UpdateSubImage(renderImage_t *image, byte *pic, int x, int y, int width, int height, int picFormat) {
    Upload32(pic, x, y, width, height, picFormat, 0, image, qfalse);
}
