// image_writer.h -- writers of image and font files for the renderer common
// tests and fuzz seeds: TGA (plain and run-length), BMP, PCX, PNG (every
// colour type and depth, filtered rows, Adam7, chunks of any kind) and the
// font file. Each gives the file's bytes; tests edit fields with PK3_Put.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture: RGBA bytes, rows from the top.
struct iwImage_t {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t *At(int x, int y) const { return &rgba[((size_t)y * width + x) * 4]; }
};

// A picture of varied colours and alphas, the same for the same seed.
iwImage_t IW_Pattern(int width, int height, unsigned seed = 1);

// ===========================================================================
// TGA, BMP, PCX
// ===========================================================================

// imageType 2 (true colour, pixelSize 24 or 32), 3 (grey: pixelSize 8 takes
// the red byte) or 10 (run-length true colour: runs of equal pixels become
// repeat packets, the rest literal packets; packets cross row ends). Rows
// bottom first; idLength bytes of image id after the header.
std::string IW_Tga(const iwImage_t &image, int imageType, int pixelSize, int idLength = 0, int attributes = 0);

// bits 8 (the pixels' red byte indexes a grey palette), 16 (5-5-5), 24 or
// 32; bottom row first with no row padding; a negative height field with
// topDownField (the rows stay bottom first).
std::string IW_Bmp(const iwImage_t &image, int bits, bool topDownField = false);

// Indexes run-length coded as one stream (runs of 2 or more, and bytes of
// 0xc0 or above, become run pairs), then the byte 12 and the palette.
std::string IW_Pcx(int width, int height, const std::vector<uint8_t> &indexes, const std::vector<uint8_t> &palette768);

// ===========================================================================
// PNG
// ===========================================================================

std::string IW_PngChunk(const char *type, const std::string &data);

// Samples of a picture in a PNG format, packed into its filtered rows.
struct iwPngImage_t {
    uint32_t width = 1, height = 1;
    int depth = 8;       // bits per sample
    int colourType = 6;  // 0 grey, 2 true colour, 3 indexed, 4 grey + alpha, 6 true colour + alpha
    bool interlaced = false;
    // channels() samples per pixel, rows from the top
    std::vector<uint16_t> samples;
    int channels() const;
};

// The filtered image data: the rows of each pass (one pass unless
// interlaced), each after a filter byte; row r of the stream (counted over
// all passes) uses filter (r + filterSeed) % 5.
std::string IW_PngImageData(const iwPngImage_t &image, int filterSeed = 0);

// A whole file: signature, IHDR, the chunks given (PLTE, tRNS, tEXt ...),
// the zlib stream of the image data split into idatChunks IDAT chunks, the
// chunks after, IEND.
std::string IW_Png(const iwPngImage_t &image, const std::vector<std::string> &chunksBefore = {}, int idatChunks = 1,
                   const std::vector<std::string> &chunksAfter = {}, int filterSeed = 0);
// The same around image data given as it is (before zlib).
std::string IW_PngRaw(const iwPngImage_t &header, const std::string &imageData, const std::vector<std::string> &chunksBefore = {},
                      int idatChunks = 1);

// ===========================================================================
// font files
// ===========================================================================

// A font file of 20548 bytes: glyph i has metrics i*7 .. i*7+6, texture
// coordinates i/256 + 0.25 k (k = 0..3), shader handle -1 and shader name
// "<shaderPrefix><i>", then the scale and the name field.
std::string IW_FontFile(const std::string &shaderPrefix, float scale);
