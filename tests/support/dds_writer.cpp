// dds_writer.cpp -- the DDS file writer of the tests (see dds_writer.h).
#include "support/dds_writer.h"

// Builds DDS files in memory as byte strings. A ddsFile_t carries the header fields, DDS_Levels
// makes texel bytes, and DDS_Write joins the two without checking that they agree. DW_Put stores
// numbers low byte first on any host and needs the four bytes at offset to exist already.
static void DW_Put(std::string &s, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; i++) s[offset + i] = (char)(v >> (8 * i));
}

ddsFile_t DDS_Raw(uint32_t width, uint32_t height) {
    ddsFile_t f;
    f.width = width;
    f.height = height;
    f.pixelFlags = 0x41;
    // Clears the default "DXT5", which DDS_Write would otherwise store even though the flags no
    // longer announce a four-CC.
    f.fourCC = std::string(4, '\0');
    f.bitCount = 32;
    f.masks[0] = 0x000000FF;
    f.masks[1] = 0x0000FF00;
    f.masks[2] = 0x00FF0000;
    f.masks[3] = 0xFF000000;
    return f;
}

ddsFile_t DDS_WithLevels(ddsFile_t file, uint32_t levels) {
    file.headerFlags |= 0x20000;
    file.mipCount = levels;
    return file;
}

std::string DDS_Write(const ddsFile_t &f, const std::string &data) {
    // Both the flag and the text are needed; "DX10" without flag 0x4 gets the plain 128-byte
    // header.
    const bool dx10 = (f.pixelFlags & 0x4) && f.fourCC == "DX10";
    std::string s(dx10 ? 148 : 128, '\0');
    s.replace(0, 4, "DDS ");
    DW_Put(s, 4, 124);
    DW_Put(s, 8, f.headerFlags);
    DW_Put(s, 12, f.height);
    DW_Put(s, 16, f.width);
    DW_Put(s, 28, f.mipCount);
    DW_Put(s, 76, 32);
    DW_Put(s, 80, f.pixelFlags);
    for (size_t i = 0; i < 4 && i < f.fourCC.size(); i++) s[84 + i] = f.fourCC[i];
    DW_Put(s, 88, f.bitCount);
    for (int i = 0; i < 4; i++) DW_Put(s, 92 + 4 * i, f.masks[i]);
    DW_Put(s, 108, 0x1008);
    DW_Put(s, 112, f.caps2);
    if (dx10) {
        DW_Put(s, 128, f.dxgiFormat);
        DW_Put(s, 132, 3);  // a 2-D texture
        DW_Put(s, 140, 1);
    }
    return s + data;
}

std::string DDS_Levels(uint32_t width, uint32_t height, int levels, int faces, int bytesPerBlock, bool raw, unsigned seed) {
    size_t perFace = 0;
    for (int l = 0; l < levels; l++) {
        const uint32_t w = width >> l ? width >> l : 1, h = height >> l ? height >> l : 1;
        // Blocks round up, so a 5 x 5 level takes 2 x 2 blocks and a 1 x 1 level still takes a
        // whole one.
        perFace += raw ? (size_t)w * h * bytesPerBlock : (size_t)((w + 3) / 4) * ((h + 3) / 4) * bytesPerBlock;
    }
    std::string s(perFace * faces, '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = (char)((seed + i * 7) & 255);
    return s;
}
