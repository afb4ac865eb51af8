// tr_image_dds.cpp -- DDS files: reading pre-compressed or raw RGBA levels
// with their GL pixel format for the texture upload, and writing raw RGBA
// images of one or six faces (the exported cube maps). DDS files can come
// with a server's download, so the reader hands on only the levels the data
// holds in full for every face.
#include <string.h>

#include "renderergl2/tr_local.h"

// The header as it lies in the file (little-endian words).
#define DDS_MAGIC 0x20534444u  // "DDS "
#define DDS_HEADER_SIZE 128
#define DDS_DX10_HEADER_SIZE 148
#define DDS_OFS_FLAGS 8
#define DDS_OFS_HEIGHT 12
#define DDS_OFS_WIDTH 16
#define DDS_OFS_MIPCOUNT 28
#define DDS_OFS_PF_FLAGS 80
#define DDS_OFS_FOURCC 84
#define DDS_OFS_BITCOUNT 88
#define DDS_OFS_MASKS 92
#define DDS_OFS_CAPS2 112
#define DDS_OFS_DXGI 128

#define DDSD_MIPMAPCOUNT 0x20000
#define DDPF_ALPHAPIXELS 0x1
#define DDPF_FOURCC 0x4
#define DDPF_RGB 0x40
#define DDSCAPS2_CUBEMAP 0x200
#define DDSCAPS2_CUBEMAP_ALLFACES 0xFC00

#define DDS_PRINT_ERROR 3  // the error print level (the client shows it nowhere)

static uint32_t DDS_Word(const byte *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
static void DDS_PutWord(byte *p, uint32_t v) {
    p[0] = (byte)v;
    p[1] = (byte)(v >> 8);
    p[2] = (byte)(v >> 16);
    p[3] = (byte)(v >> 24);
}
static constexpr uint32_t DDS_FourCC(const char (&s)[5]) {
    return (uint32_t)(byte)s[0] | (uint32_t)(byte)s[1] << 8 | (uint32_t)(byte)s[2] << 16 | (uint32_t)(byte)s[3] << 24;
}

struct ddsFormat_t {
    uint32_t code;  // four-CC or DXGI number
    int glFormat;
};

static const ddsFormat_t ddsFourCCFormats[] = {
    {DDS_FourCC("DXT1"), GL_COMPRESSED_RGB_S3TC_DXT1_EXT}, {DDS_FourCC("DXT2"), GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
    {DDS_FourCC("DXT3"), GL_COMPRESSED_RGBA_S3TC_DXT3_EXT}, {DDS_FourCC("DXT4"), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
    {DDS_FourCC("DXT5"), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT}, {DDS_FourCC("ATI1"), GL_COMPRESSED_RED_RGTC1},
    {DDS_FourCC("BC4U"), GL_COMPRESSED_RED_RGTC1},          {DDS_FourCC("BC4S"), GL_COMPRESSED_SIGNED_RED_RGTC1},
    {DDS_FourCC("ATI2"), GL_COMPRESSED_RG_RGTC2},           {DDS_FourCC("BC5U"), GL_COMPRESSED_RG_RGTC2},
    {DDS_FourCC("BC5S"), GL_COMPRESSED_SIGNED_RG_RGTC2},
};

static const ddsFormat_t ddsDxgiFormats[] = {
    {28, GL_RGBA8},
    {31, GL_RGBA8},
    {29, GL_SRGB8_ALPHA8},
    {70, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
    {71, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
    {72, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT},
    {73, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
    {74, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
    {75, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT},
    {76, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
    {77, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
    {78, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT},
    {79, GL_COMPRESSED_RED_RGTC1},
    {80, GL_COMPRESSED_RED_RGTC1},
    {81, GL_COMPRESSED_SIGNED_RED_RGTC1},
    {82, GL_COMPRESSED_RG_RGTC2},
    {83, GL_COMPRESSED_RG_RGTC2},
    {84, GL_COMPRESSED_SIGNED_RG_RGTC2},
    {94, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT},
    {95, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT},
    {96, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT},
    {97, GL_COMPRESSED_RGBA_BPTC_UNORM},
    {98, GL_COMPRESSED_RGBA_BPTC_UNORM},
    {99, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM},
};

template <size_t N>
static int DDS_Lookup(const ddsFormat_t (&table)[N], uint32_t code) {
    for (const ddsFormat_t &f : table)
        if (f.code == code) return f.glFormat;
    return 0;
}

// The file lays out each face's levels in turn, largest first, each face
// as long as the levels the header claims. A level is complete when the
// data holds it for every face.
struct ddsLayout_t {
    size_t levelStart[64];  // of each level within a face
    size_t faceStride;      // bytes of one face as the file lays it out
    int levels;             // levels claimed (at most 64)
    int complete;           // levels the data holds for every face
};

static void DDS_Layout(ddsLayout_t *layout, int format, int width, int height, int levels, int faces, size_t length) {
    layout->levels = levels;
    layout->faceStride = 0;
    for (int level = 0; level < levels; level++) {
        layout->levelStart[level] = layout->faceStride;
        layout->faceStride += (size_t)R_MipLevelSize(format, width, height);
        if (width > 1) width >>= 1;
        if (height > 1) height >>= 1;
    }
    layout->complete = 0;
    for (int level = 0; level < levels; level++) {
        const size_t end = level + 1 < levels ? layout->levelStart[level + 1] : layout->faceStride;
        if ((size_t)(faces - 1) * layout->faceStride + end > length) break;
        layout->complete++;
    }
}

void R_LoadDDS(const char *filename, byte **pic, int *width, int *height, GLenum *picFormat, int *numMips) {
    if (!picFormat) {
        ri.Printf(DDS_PRINT_ERROR, "R_LoadDDS() called without picFormat parameter!");
        return;
    }
    if (width) *width = 0;
    if (height) *height = 0;
    *picFormat = GL_RGBA8;
    if (numMips) *numMips = 1;
    *pic = nullptr;

    byte *buffer;
    const long length = ri.FS_ReadFile(filename, (void **)&buffer);
    if (!buffer) return;

    if (length < DDS_HEADER_SIZE) {
        ri.Printf(PRINTLVL_NORMAL, "File %s is too small to be a DDS file.\n", filename);
        ri.FS_FreeFile(buffer);
        return;
    }
    if (DDS_Word(buffer) != DDS_MAGIC) {
        ri.Printf(PRINTLVL_NORMAL, "File %s is not a DDS file.\n", filename);
        ri.FS_FreeFile(buffer);
        return;
    }
    const uint32_t pfFlags = DDS_Word(buffer + DDS_OFS_PF_FLAGS), fourCC = DDS_Word(buffer + DDS_OFS_FOURCC);
    const bool dx10 = (pfFlags & DDPF_FOURCC) && fourCC == DDS_FourCC("DX10");
    if (dx10 && length < DDS_DX10_HEADER_SIZE) {
        ri.Printf(PRINTLVL_NORMAL, "File %s indicates a DX10 header it is too small to contain.\n", filename);
        ri.FS_FreeFile(buffer);
        return;
    }
    const long dataStart = dx10 ? DDS_DX10_HEADER_SIZE : DDS_HEADER_SIZE;

    const uint32_t fileWidth = DDS_Word(buffer + DDS_OFS_WIDTH), fileHeight = DDS_Word(buffer + DDS_OFS_HEIGHT);
    const uint32_t fileLevels = (DDS_Word(buffer + DDS_OFS_FLAGS) & DDSD_MIPMAPCOUNT) ? DDS_Word(buffer + DDS_OFS_MIPCOUNT) : 1;
    if (width) *width = (int)fileWidth;
    if (height) *height = (int)fileHeight;
    if (numMips) *numMips = (int)fileLevels;

    int format = 0;
    if (dx10) {
        const uint32_t dxgi = DDS_Word(buffer + DDS_OFS_DXGI);
        format = DDS_Lookup(ddsDxgiFormats, dxgi);
        if (!format) ri.Printf(PRINTLVL_NORMAL, "DDS File %s has unsupported DXGI format %d.", filename, (int)dxgi);
    } else if (pfFlags & DDPF_FOURCC) {
        format = DDS_Lookup(ddsFourCCFormats, fourCC);
        if (!format) ri.Printf(PRINTLVL_NORMAL, "DDS File %s has unsupported FourCC.", filename);
    } else {
        const byte *masks = buffer + DDS_OFS_MASKS;
        if (pfFlags == (DDPF_RGB | DDPF_ALPHAPIXELS) && DDS_Word(buffer + DDS_OFS_BITCOUNT) == 32 && DDS_Word(masks) == 0x000000FF &&
            DDS_Word(masks + 4) == 0x0000FF00 && DDS_Word(masks + 8) == 0x00FF0000 && DDS_Word(masks + 12) == 0xFF000000)
            format = GL_RGBA8;
        else
            ri.Printf(PRINTLVL_NORMAL, "DDS File %s has unsupported RGBA format.", filename);
    }
    if (!format) {
        ri.FS_FreeFile(buffer);
        return;
    }
    *picFormat = (GLenum)format;

    // The header's size and level count are only claims: a size the GL
    // cannot hold is refused, and only the levels the data holds in full
    // are handed on.
    const int limit = glConfig.textureSizeLimit > 0 ? glConfig.textureSizeLimit : 2048;
    if (fileWidth == 0 || fileHeight == 0 || fileWidth > (uint32_t)limit || fileHeight > (uint32_t)limit) {
        ri.Printf(PRINTLVL_NORMAL, "DDS File %s has an unusable size %u x %u.\n", filename, fileWidth, fileHeight);
        ri.FS_FreeFile(buffer);
        return;
    }
    const uint32_t caps2 = DDS_Word(buffer + DDS_OFS_CAPS2);
    const int faces = (caps2 & DDSCAPS2_CUBEMAP) && (caps2 & DDSCAPS2_CUBEMAP_ALLFACES) == DDSCAPS2_CUBEMAP_ALLFACES ? 6 : 1;
    const size_t dataLength = (size_t)(length - dataStart);
    // no chain the GL can hold is longer
    const int claimed = fileLevels > 64 ? 64 : (int)fileLevels;
    ddsLayout_t layout;
    DDS_Layout(&layout, format, (int)fileWidth, (int)fileHeight, claimed, faces, dataLength);
    if (layout.complete == 0) {
        ri.Printf(PRINTLVL_NORMAL, "DDS File %s holds no complete level.\n", filename);
        ri.FS_FreeFile(buffer);
        return;
    }
    if (layout.complete < (int)fileLevels)
        ri.Printf(PRINTLVL_DEVELOPER, "DDS File %s holds %d of its %u levels.\n", filename, layout.complete, fileLevels);
    if (numMips) *numMips = layout.complete;

    const byte *data = buffer + dataStart;
    if (layout.complete == layout.levels) {
        *pic = (byte *)ri.Malloc((int)dataLength);
        memcpy(*pic, data, dataLength);
    } else {
        // the faces' complete levels, one face after the other, as the
        // upload walks them
        const size_t kept = layout.levelStart[layout.complete];
        *pic = (byte *)ri.Malloc((int)(kept * faces));
        for (int f = 0; f < faces; f++) memcpy(*pic + kept * f, data + layout.faceStride * f, kept);
    }
    ri.FS_FreeFile(buffer);
}

void R_SaveDDS(const char *filename, const byte *pic, int width, int height, int depth) {
    if (depth == 0) depth = 1;
    const int size = DDS_HEADER_SIZE + width * height * depth * 4;
    byte *data = (byte *)ri.Malloc(size);
    memset(data, 0, DDS_HEADER_SIZE);
    DDS_PutWord(data, DDS_MAGIC);
    DDS_PutWord(data + 4, 124);
    DDS_PutWord(data + DDS_OFS_FLAGS, 0x1007);
    DDS_PutWord(data + DDS_OFS_HEIGHT, (uint32_t)height);
    DDS_PutWord(data + DDS_OFS_WIDTH, (uint32_t)width);
    DDS_PutWord(data + 76, 32);
    DDS_PutWord(data + DDS_OFS_PF_FLAGS, DDPF_RGB | DDPF_ALPHAPIXELS);
    DDS_PutWord(data + DDS_OFS_BITCOUNT, 32);
    DDS_PutWord(data + DDS_OFS_MASKS, 0x000000FF);
    DDS_PutWord(data + DDS_OFS_MASKS + 4, 0x0000FF00);
    DDS_PutWord(data + DDS_OFS_MASKS + 8, 0x00FF0000);
    DDS_PutWord(data + DDS_OFS_MASKS + 12, 0xFF000000);
    DDS_PutWord(data + 108, 0x1008);
    if (depth == 6) DDS_PutWord(data + DDS_OFS_CAPS2, 0xFE00);
    memcpy(data + DDS_HEADER_SIZE, pic, (size_t)size - DDS_HEADER_SIZE);
    ri.FS_WriteFile(filename, data, size);
    ri.Free(data);
}
