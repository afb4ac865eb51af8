// tr_image_scale.cpp -- bringing RGBA8 texels to the size they get in GL:
// power-of-two rounding with the box resampler, the edge-directed upsampler
// (FCBI on the luma of YCoCg-A, or on a normal's X and Y), picmip, the
// texture size limit, and the software mip halving that also makes missing
// mip levels. All arithmetic is on bytes and exact.
#include <math.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// ===========================================================================
// box resampling
// ===========================================================================

void ResampleTexture(const byte *in, int inwidth, int inheight, byte *out, int outwidth, int outheight) {
    if (outwidth > 2048) ri.Error(ERRLVL_DROP, "ResampleTexture: max width");
    static unsigned p1[2048], p2[2048];
    // 64-bit so that wide sources cannot overflow the 16.16 steps
    const int64_t fracstep = (int64_t)inwidth * 0x10000 / outwidth;
    int64_t frac = fracstep >> 2;
    for (int i = 0; i < outwidth; i++, frac += fracstep) p1[i] = 4 * (unsigned)(frac >> 16);
    frac = 3 * (fracstep >> 2);
    for (int i = 0; i < outwidth; i++, frac += fracstep) p2[i] = 4 * (unsigned)(frac >> 16);

    const size_t rowBytes = (size_t)inwidth * 4;
    for (int j = 0; j < outheight; j++, out += (size_t)outwidth * 4) {
        const byte *row1 = in + rowBytes * (int)((j + 0.25) * inheight / outheight);
        const byte *row2 = in + rowBytes * (int)((j + 0.75) * inheight / outheight);
        for (int i = 0; i < outwidth; i++) {
            const byte *a = row1 + p1[i], *b = row1 + p2[i], *c = row2 + p1[i], *d = row2 + p2[i];
            for (int k = 0; k < 4; k++) out[i * 4 + k] = (byte)((a[k] + b[k] + c[k] + d[k]) >> 2);
        }
    }
}

// ===========================================================================
// software mip levels
// ===========================================================================

// Averaging in linear light: a quarter of each channel's linear value.
static float mipLinearQuarter[256];
static bool mipLinearBuilt;

static byte R_LinearToByte(float linear) { return (byte)(int)(255.0f * powf(linear, 1.0f / 2.2f)); }

void R_MipMapsRGB(byte *in, int width, int height) {
    if (!mipLinearBuilt) {
        for (int i = 0; i < 256; i++) mipLinearQuarter[i] = 0.25f * powf(i / 255.0f, 2.2f);
        mipLinearBuilt = true;
    }
    if (width == 1 && height == 1) return;
    const float *t = mipLinearQuarter;
    byte *out = in;
    if (width == 1 || height == 1) {
        // a row or column: texel pairs
        for (int i = (width * height) / 2; i > 0; i--, out += 4, in += 8) {
            for (int c = 0; c < 3; c++) out[c] = R_LinearToByte(2.0f * (t[in[c]] + t[in[c + 4]]));
            out[3] = (byte)((in[3] + in[7]) >> 1);
        }
        return;
    }
    const int row = width * 4;
    width >>= 1;
    height >>= 1;
    for (int y = 0; y < height; y++) {
        // rows of an odd width leave their last texel out
        const byte *src = in + (size_t)y * 2 * row;
        for (int x = 0; x < width; x++, out += 4, src += 8) {
            for (int c = 0; c < 3; c++) out[c] = R_LinearToByte(t[src[c]] + t[src[c + 4]] + t[src[row + c]] + t[src[row + c + 4]]);
            out[3] = (byte)((src[3] + src[7] + src[row + 3] + src[row + 7]) >> 2);
        }
    }
}

void R_MipMapNormalHeight(const byte *in, byte *out, int width, int height, qboolean swizzled) {
    if (width == 1 && height == 1) return;
    const int sx = swizzled ? 3 : 0, sa = swizzled ? 0 : 3;
    const int row = width * 4;
    // a level one texel wide or high reads its single row or column twice
    const int right = width > 1 ? 4 : 0, down = height > 1 ? row : 0;
    const int outWidth = width > 1 ? width >> 1 : 1, outHeight = height > 1 ? height >> 1 : 1;
    for (int y = 0; y < outHeight; y++) {
        const byte *block = in + (size_t)y * 2 * row;  // y is 0 alone when one row
        for (int x = 0; x < outWidth; x++, out += 4, block += 2 * right) {
            const byte *a = block, *b = block + right, *c = block + down, *d = block + down + right;
            vec3_t n;
            n[0] = (a[sx] + b[sx] + c[sx] + d[sx]) * (2.0f / 255.0f) - 4.0f;
            n[1] = (a[1] + b[1] + c[1] + d[1]) * (2.0f / 255.0f) - 4.0f;
            n[2] = (a[2] + b[2] + c[2] + d[2]) * (2.0f / 255.0f) - 4.0f;
            const float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            // four normals that cancel out give the flat middle, not NaN
            const float s = lengthSquared > 0 ? 127.5f / sqrtf(lengthSquared) : 0;
            byte height4 = a[sa];
            if (b[sa] > height4) height4 = b[sa];
            if (c[sa] > height4) height4 = c[sa];
            if (d[sa] > height4) height4 = d[sa];
            out[sx] = (byte)(int)(n[0] * s + 128);
            out[1] = (byte)(int)(n[1] * s + 128);
            out[2] = (byte)(int)(n[2] * s + 128);
            out[sa] = height4;
        }
    }
}

// ===========================================================================
// the upsampler
// ===========================================================================

void R_RGBAToYCoCgA(byte *texels, int count) {
    for (int i = 0; i < count; i++, texels += 4) {
        const int r = texels[0], g = texels[1], b = texels[2];
        const int s = (r + b) >> 1;
        texels[0] = (byte)((s + g) >> 1);
        texels[1] = (byte)((r - b + 256) >> 1);
        texels[2] = (byte)((g - s + 256) >> 1);
    }
}

static byte R_ClampByte(int v) { return (byte)(v < 0 ? 0 : v > 255 ? 255 : v); }

void R_YCoCgAToRGBA(byte *texels, int count) {
    for (int i = 0; i < count; i++, texels += 4) {
        const int y = texels[0], co = texels[1], cg = texels[2];
        texels[0] = R_ClampByte(y + co - cg);
        texels[1] = R_ClampByte(y + cg - 128);
        texels[2] = R_ClampByte(y - co - cg + 256);
    }
}

// The Z of every normal rebuilt from its X and Y.
static void R_RebuildNormalZ(byte *texels, int count) {
    for (int i = 0; i < count; i++, texels += 4) {
        const float x = texels[0] * (2.0f / 255.0f) - 1.0f, y = texels[1] * (2.0f / 255.0f) - 1.0f;
        const float d = x * x + y * y;
        texels[2] = d > 1.0f ? 128 : (byte)(int)(sqrtf(1.0f - d) * 127.5f + 128.0f);
    }
}

#define FCBI_BLOCK 128
#define FCBI_BORDER 4
#define FCBI_AREA (FCBI_BLOCK + 2 * FCBI_BORDER)

static inline int FC_Sample(const byte *area, int w, int x, int y, int c) { return area[(y * w + x) * 4 + c]; }

// One interpolation of the refinement: two candidate pairs of samples and,
// for the second-derivative rule, four context samples for each (offsets
// from the texel being made).
struct fcbiPass_t {
    int8_t pair1[2][2], pair2[2][2], context1[4][2], context2[4][2];
};
// odd-odd texels: the NW-SE pair, then the NE-SW pair
static constexpr fcbiPass_t fcbiDiagonal = {{{-1, -1}, {1, 1}},
                                            {{1, -1}, {-1, 1}},
                                            {{-3, 1}, {1, -3}, {-1, 3}, {3, -1}},
                                            {{-3, -1}, {-1, -3}, {3, 1}, {1, 3}}};
// the rest: the horizontal pair, then the vertical one
static constexpr fcbiPass_t fcbiAxial = {{{-1, 0}, {1, 0}},
                                         {{0, -1}, {0, 1}},
                                         {{-1, -2}, {1, -2}, {-1, 2}, {1, 2}},
                                         {{-2, -1}, {2, -1}, {-2, 1}, {2, 1}}};

// Across a strong edge (or always, when quick) the pair with the smaller
// difference is averaged; otherwise the pair whose second derivative is
// smaller (ties go to the second pair).
static inline byte FC_Interpolate(const byte *work, int w, int x, int y, int c, const fcbiPass_t &p, bool quick) {
    const auto at = [&](const int8_t o[2]) { return FC_Sample(work, w, x + o[0], y + o[1], c); };
    const int a1 = at(p.pair1[0]), b1 = at(p.pair1[1]), a2 = at(p.pair2[0]), b2 = at(p.pair2[1]);
    const int sum1 = a1 + b1, sum2 = a2 + b2, diff1 = abs(a1 - b1), diff2 = abs(a2 - b2);
    if (quick || diff1 > 100 || diff2 > 100 || abs(sum1 - sum2) > 200) return (byte)(diff1 < diff2 ? sum1 >> 1 : sum2 >> 1);
    int context1 = 0, context2 = 0;
    for (int i = 0; i < 4; i++) {
        context1 += at(p.context1[i]);
        context2 += at(p.context2[i]);
    }
    const int s1 = abs(context1 + sum1 - 3 * sum2), s2 = abs(context2 + sum2 - 3 * sum1);
    return (byte)(s1 < s2 ? sum1 >> 1 : sum2 >> 1);
}

// One refinement of byte component c: the odd-odd texels, then the rest.
static void FC_Refine(const byte *work, byte *out, int w, int h, int c, bool quick) {
    for (int y = 2; y < h - 2; y += 2)
        for (int x = 2; x < w - 2; x += 2) out[(y * w + x) * 4 + c] = work[(y * w + x) * 4 + c];
    for (int y = 3; y < h - 3; y += 2)
        for (int x = 3; x < w - 3; x += 2) out[(y * w + x) * 4 + c] = FC_Interpolate(work, w, x, y, c, fcbiDiagonal, quick);
    // the odd-odd results feed the axial pass
    byte *writable = (byte *)work;
    for (int y = 3; y < h - 3; y += 2)
        for (int x = 3; x < w - 3; x += 2) writable[(y * w + x) * 4 + c] = out[(y * w + x) * 4 + c];
    for (int y = 2; y < h - 3; y++)
        for (int x = (y & 1) ? 2 : 3; x < w - 3; x += 2) out[(y * w + x) * 4 + c] = FC_Interpolate(work, w, x, y, c, fcbiAxial, quick);
}

void DoFCBI(const byte *work, byte *out, int w, int h, int c) { FC_Refine(work, out, w, h, c, false); }
void DoFCBIQuick(const byte *work, byte *out, int w, int h, int c) { FC_Refine(work, out, w, h, c, true); }

// An image coordinate of the even grid outside the image: clamped to the
// last even texel, or wrapped.
static int FC_Source(int v, int size, qboolean clampToEdge) {
    if (clampToEdge) return v < 0 ? 0 : v > size - 2 ? size - 2 : v;
    return ((v % size) + size) % size;
}

void FCBIByBlock(byte *data, int width, int height, qboolean clampToEdge, qboolean normalMap) {
    static byte workArea[FCBI_AREA * FCBI_AREA * 4], outArea[FCBI_AREA * FCBI_AREA * 4];

    // the half-size image onto the even grid, last texel first
    const int halfWidth = width / 2, halfHeight = height / 2;
    for (int y = halfHeight - 1; y >= 0; y--)
        for (int x = halfWidth - 1; x >= 0; x--)
            memmove(data + ((size_t)(2 * y) * width + 2 * x) * 4, data + ((size_t)y * halfWidth + x) * 4, 4);

    for (int by = 0; by < height; by += FCBI_BLOCK) {
        const int bh = height - by < FCBI_BLOCK ? height - by : FCBI_BLOCK;
        for (int bx = 0; bx < width; bx += FCBI_BLOCK) {
            const int bw = width - bx < FCBI_BLOCK ? width - bx : FCBI_BLOCK;
            const int aw = bw + 2 * FCBI_BORDER, ah = bh + 2 * FCBI_BORDER;

            for (int y = 0; y < ah; y += 2) {
                const int sy = FC_Source(by + y - FCBI_BORDER, height, clampToEdge);
                for (int x = 0; x < aw; x += 2) {
                    const int sx = FC_Source(bx + x - FCBI_BORDER, width, clampToEdge);
                    memcpy(workArea + (y * aw + x) * 4, data + ((size_t)sy * width + sx) * 4, 4);
                }
            }

            // the plain average: diagonals first, then the axial neighbours
            for (int y = 0; y < ah; y += 2)
                for (int x = 0; x < aw; x += 2) memcpy(outArea + (y * aw + x) * 4, workArea + (y * aw + x) * 4, 4);
            for (int y = 1; y < ah - 1; y += 2) {
                for (int x = 1; x < aw - 1; x += 2) {
                    byte *o = outArea + (y * aw + x) * 4;
                    for (int k = 0; k < 4; k++)
                        o[k] = (byte)((FC_Sample(workArea, aw, x - 1, y - 1, k) + FC_Sample(workArea, aw, x + 1, y - 1, k) +
                                       FC_Sample(workArea, aw, x - 1, y + 1, k) + FC_Sample(workArea, aw, x + 1, y + 1, k)) >>
                                      2);
                    memcpy(workArea + (y * aw + x) * 4, o, 4);
                }
            }
            for (int y = 1; y < ah - 1; y++) {
                for (int x = (y & 1) ? 2 : 1; x < aw - 1; x += 2) {
                    byte *o = outArea + (y * aw + x) * 4;
                    for (int k = 0; k < 4; k++)
                        o[k] = (byte)((FC_Sample(outArea, aw, x, y - 1, k) + FC_Sample(outArea, aw, x, y + 1, k) +
                                       FC_Sample(outArea, aw, x - 1, y, k) + FC_Sample(outArea, aw, x + 1, y, k)) >>
                                      2);
                }
            }

            const int type = r_imageUpsampleType->integer;
            if (type) {
                void (*refine)(const byte *, byte *, int, int, int) = type == 1 ? DoFCBIQuick : DoFCBI;
                refine(workArea, outArea, aw, ah, 0);
                if (normalMap) refine(workArea, outArea, aw, ah, 1);
            }

            for (int y = 0; y < bh; y++)
                memcpy(data + ((size_t)(by + y) * width + bx) * 4, outArea + ((y + FCBI_BORDER) * aw + FCBI_BORDER) * 4, (size_t)bw * 4);
        }
    }
}

// ===========================================================================
// the size in GL
// ===========================================================================

static bool R_IsNormalType(int type) { return type == IMAGETYPE_NORMAL || type == IMAGETYPE_NORMAL_HEIGHT; }

// Halves in place with the routine of the image's type.
static void R_HalveInPlace(byte *pixels, int *width, int *height, int type) {
    if (R_IsNormalType(type))
        R_MipMapNormalHeight(pixels, pixels, *width, *height, qfalse);
    else
        R_MipMapsRGB(pixels, *width, *height);
    if (*width > 1) *width >>= 1;
    if (*height > 1) *height >>= 1;
}

qboolean RawImage_ScaleToPower2(byte **data, int *inout_width, int *inout_height, int type, int flags, byte **resampledBuffer) {
    const int width = *inout_width, height = *inout_height;
    const int limit = glConfig.textureSizeLimit > 0 ? glConfig.textureSizeLimit : 2048;
    *resampledBuffer = nullptr;

    int scaledWidth = width, scaledHeight = height;
    if (flags & TEXFLAG_MIPMAP) {
        scaledWidth = NextPowerOfTwo(width);
        scaledHeight = NextPowerOfTwo(height);
        if (r_roundImagesDown->integer) {
            if (scaledWidth > width) scaledWidth >>= 1;
            if (scaledHeight > height) scaledHeight >>= 1;
        }
    }
    qboolean scaled = scaledWidth != width || scaledHeight != height ? qtrue : qfalse;

    const int maxSize = r_imageUpsampleMaxSize->integer;
    bool upsampled = false;
    if ((flags & TEXFLAG_PICMIP) && r_imageUpsample->integer > 0 && scaledWidth < maxSize && scaledHeight < maxSize) {
        const int shift = r_imageUpsample->integer < 8 ? r_imageUpsample->integer : 8;
        int finalWidth = scaledWidth << shift, finalHeight = scaledHeight << shift;
        while (finalWidth > maxSize || finalHeight > maxSize) finalWidth >>= 1, finalHeight >>= 1;
        while (finalWidth > limit || finalHeight > limit) finalWidth >>= 1, finalHeight >>= 1;
        // a size limit below the rounded size leaves nothing to upsample
        if (finalWidth >= scaledWidth && finalHeight >= scaledHeight) {
            byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(finalWidth * finalHeight * 4);
            if (scaled)
                ResampleTexture(*data, width, height, buffer, scaledWidth, scaledHeight);
            else
                memcpy(buffer, *data, (size_t)width * height * 4);
            if (type == IMAGETYPE_COLOR) R_RGBAToYCoCgA(buffer, scaledWidth * scaledHeight);
            int w = scaledWidth, h = scaledHeight;
            while (w < finalWidth || h < finalHeight) {
                w <<= 1;
                h <<= 1;
                FCBIByBlock(buffer, w, h, (flags & TEXFLAG_EDGE_CLAMP) ? qtrue : qfalse, R_IsNormalType(type) ? qtrue : qfalse);
            }
            if (type == IMAGETYPE_COLOR)
                R_YCoCgAToRGBA(buffer, w * h);
            else if (R_IsNormalType(type))
                R_RebuildNormalZ(buffer, w * h);
            *data = *resampledBuffer = buffer;
            scaledWidth = w;
            scaledHeight = h;
            upsampled = true;
        }
    }
    if (!upsampled && scaled) {
        byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(scaledWidth * scaledHeight * 4);
        ResampleTexture(*data, width, height, buffer, scaledWidth, scaledHeight);
        *data = *resampledBuffer = buffer;
    }
    // the size of the pixels in *data now
    int currentWidth = scaledWidth, currentHeight = scaledHeight;

    if ((flags & TEXFLAG_PICMIP) && r_picmip->integer > 0) {
        const int picmip = r_picmip->integer < 16 ? r_picmip->integer : 16;
        scaledWidth >>= picmip;
        scaledHeight >>= picmip;
    }
    while (scaledWidth > limit || scaledHeight > limit) scaledWidth >>= 1, scaledHeight >>= 1;
    if (scaledWidth < 1) scaledWidth = 1;
    if (scaledHeight < 1) scaledHeight = 1;
    if (scaledWidth != currentWidth || scaledHeight != currentHeight) scaled = qtrue;

    while (currentWidth > scaledWidth || currentHeight > scaledHeight) R_HalveInPlace(*data, &currentWidth, &currentHeight, type);

    *inout_width = scaledWidth;
    *inout_height = scaledHeight;
    return scaled;
}
