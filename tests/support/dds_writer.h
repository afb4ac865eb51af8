// dds_writer.h -- DDS files for the GLSL renderer's tests, benchmark and fuzz
// seeds: the 128-byte header with its fields as given, the four-CC or the
// 20-byte DXGI extension header, then the texel bytes of every face and
// level as the caller lays them out (DDS_Levels makes them).
#pragma once

#include <cstdint>
#include <string>

struct ddsFile_t {
    uint32_t width = 4, height = 4;
    uint32_t headerFlags = 0x1007;  // caps, height, width, pixel format
    uint32_t mipCount = 0;          // with 0x20000 in headerFlags it counts
    uint32_t pixelFlags = 0x4;      // 0x4 four-CC, 0x40 RGB, 0x1 alpha
    std::string fourCC = "DXT5";    // four bytes; "DX10" adds the DXGI header
    uint32_t dxgiFormat = 0;
    uint32_t bitCount = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    uint32_t caps2 = 0;                // 0xFE00 for a cube map of six faces
};

// The header of one raw RGBA8 file (flags 0x41, 32 bits, the byte masks).
ddsFile_t DDS_Raw(uint32_t width, uint32_t height);
// Levels declared: headerFlags gains 0x20000 and mipCount is set.
ddsFile_t DDS_WithLevels(ddsFile_t file, uint32_t levels);

// The file: header, extension header when the four-CC is "DX10", then data.
std::string DDS_Write(const ddsFile_t &file, const std::string &data);

// Texel bytes of faces x levels (from width x height halving, never below
// 1), bytesPerBlock per 4 x 4 block, or bytes per texel when raw: byte i of
// the whole is (seed + i * 7) & 255, so that each level differs.
std::string DDS_Levels(uint32_t width, uint32_t height, int levels, int faces, int bytesPerBlock, bool raw = false, unsigned seed = 0);
