// image_writer.cpp -- the image and font file writers of image_writer.h.
#include "support/image_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/pk3_writer.h"

// Builds image and font files in memory as byte strings, so tests can feed readers known contents.
// Most writers follow the same path: header fields go out through the byte-order helpers
// (little-endian Put16 and Put32, big-endian PutBig32 for PNG), then the pixels in the order and
// packing of the format. PNG is made in stages: IW_PngImageData filters the rows, IW_PngRaw
// compresses and splits them, and IW_Png closes the file. No state is kept between calls, so equal
// arguments give equal bytes, also for the seeded noise image made here.
iwImage_t IW_Pattern(int width, int height, unsigned seed) {
    iwImage_t image;
    image.width = width;
    image.height = height;
    image.rgba.resize((size_t)width * height * 4);
    unsigned s = seed * 2654435761u + 1;
    for (size_t i = 0; i < image.rgba.size(); i++) {
        s = s * 1103515245u + 12345u;
        // Takes bits 16 to 23 because the low bits of such a generator repeat after very short
        // periods.
        image.rgba[i] = (uint8_t)(s >> 16);
    }
    return image;
}

static void Put16(std::string &s, int v) {
    s += (char)(v & 0xff);
    s += (char)((v >> 8) & 0xff);
}
static void Put32(std::string &s, uint32_t v) {
    Put16(s, (int)(v & 0xffff));
    Put16(s, (int)(v >> 16));
}
static void PutBig32(std::string &s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += (char)((v >> shift) & 0xff);
}

// ===========================================================================
// TGA, BMP, PCX
// ===========================================================================

static std::string TgaPixel(const uint8_t *p, int pixelSize) {
    std::string s;
    // An 8-bit pixel keeps only the first channel; the larger sizes are stored blue, green, red,
    // then alpha at 32 bits.
    if (pixelSize == 8) return std::string(1, (char)p[0]);
    s += (char)p[2];
    s += (char)p[1];
    s += (char)p[0];
    if (pixelSize == 32) s += (char)p[3];
    return s;
}

std::string IW_Tga(const iwImage_t &image, int imageType, int pixelSize, int idLength, int attributes) {
    std::string s;
    s += (char)idLength;
    s += (char)0;  // colour-map type
    s += (char)imageType;
    Put16(s, 0), Put16(s, 0), s += (char)0;  // colour map
    Put16(s, 0), Put16(s, 0);               // origin
    Put16(s, image.width), Put16(s, image.height);
    s += (char)pixelSize;
    s += (char)attributes;
    for (int i = 0; i < idLength; i++) s += (char)('a' + i % 26);

    std::vector<std::string> pixels;  // file order: bottom row first
    for (int y = image.height - 1; y >= 0; y--)
        for (int x = 0; x < image.width; x++) pixels.push_back(TgaPixel(image.At(x, y), pixelSize));
    // Only type 10 is run-length packed; every other type number gets the plain pixels, whatever
    // the header says.
    if (imageType != 10) {
        for (const std::string &p : pixels) s += p;
        return s;
    }
    // Packets work on the flat pixel list, so a run may cross from one row into the next.
    for (size_t i = 0; i < pixels.size();) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) run++;
        if (run > 1) {
            // The high bit marks a run and the low seven bits hold its length less one: three
            // equal pixels give 0x82 and one pixel, and the limit of 128 gives 0xff.
            s += (char)(0x80 | (run - 1));
            s += pixels[i];
            i += run;
            continue;
        }
        size_t count = 1;  // literals until two equal pixels start a run
        // For pixels A B C C the count stops at 2, giving header 1 with A and B, and the next
        // round packs C C as a run. The last pixel has no successor to compare, so it joins the
        // literals.
        while (i + count < pixels.size() && count < 128 && !(i + count + 1 < pixels.size() && pixels[i + count] == pixels[i + count + 1]))
            count++;
        s += (char)(count - 1);
        for (size_t k = 0; k < count; k++) s += pixels[i + k];
        i += count;
    }
    return s;
}

// The pixel data is built first because the header needs its size. topDownField changes only the
// sign of the stored height; the row order stays the same.
std::string IW_Bmp(const iwImage_t &image, int bits, bool topDownField) {
    std::string data;
    for (int y = image.height - 1; y >= 0; y--)
        for (int x = 0; x < image.width; x++) {
            const uint8_t *p = image.At(x, y);
            if (bits == 8) {
                data += (char)p[0];
            } else if (bits == 16) {
                // Five bits per channel with red highest: 255, 128, 0 becomes 31, 16, 0 and is
                // stored as 0x7e00.
                Put16(data, (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
            } else {
                data += (char)p[2], data += (char)p[1], data += (char)p[0];
                if (bits == 32) data += (char)p[3];
            }
        }
    std::string palette;
    // A grey ramp of four-byte entries, so a pixel's index is also its grey level.
    if (bits == 8)
        for (int i = 0; i < 256; i++) palette += (char)i, palette += (char)i, palette += (char)i, palette += (char)0;

    // The two headers take 14 and 40 bytes; with the 1024-byte palette of an 8-bit image the
    // pixels start at 1078.
    const uint32_t offset = 54 + (uint32_t)palette.size();
    std::string s = "BM";
    Put32(s, offset + (uint32_t)data.size());
    Put32(s, 0);
    Put32(s, offset);
    Put32(s, 40);
    Put32(s, (uint32_t)image.width);
    Put32(s, (uint32_t)(topDownField ? -image.height : image.height));
    Put16(s, 1);
    Put16(s, bits);
    Put32(s, 0);  // compression
    Put32(s, (uint32_t)data.size());
    Put32(s, 2835), Put32(s, 2835), Put32(s, 0), Put32(s, 0);
    return s + palette + data;
}

std::string IW_Pcx(int width, int height, const std::vector<uint8_t> &indexes, const std::vector<uint8_t> &palette768) {
    std::string s(128, '\0');
    s[0] = 10, s[1] = 5, s[2] = 1, s[3] = 8;
    // The header stores the last column and row, not the size, hence the minus one.
    PK3_Put(s, 8, (uint32_t)(width - 1), 2);
    PK3_Put(s, 10, (uint32_t)(height - 1), 2);
    s[65] = 1;
    PK3_Put(s, 66, (uint32_t)width, 2);
    for (size_t i = 0; i < indexes.size();) {
        size_t run = 1;
        while (i + run < indexes.size() && run < 63 && indexes[i + run] == indexes[i]) run++;
        // A byte with both top bits set is read as a count, so a single value from 0xc0 up needs a
        // count of one: 0xc5 is written as 0xc1 0xc5. Six bits are left for the count, which
        // limits a run to 63.
        if (run > 1 || indexes[i] >= 0xc0) {
            s += (char)(0xc0 | run);
            s += (char)indexes[i];
        } else {
            s += (char)indexes[i];
        }
        i += run;
    }
    // This marker byte precedes the 256-colour palette, which readers look for 769 bytes before
    // the end of the file, so nothing may follow the palette.
    s += (char)12;
    s.append((const char *)palette768.data(), palette768.size());
    return s;
}

// ===========================================================================
// PNG
// ===========================================================================

std::string IW_PngChunk(const char *type, const std::string &data) {
    std::string s;
    PutBig32(s, (uint32_t)data.size());
    // The checksum covers the type and the data but not the length, so those two are joined first.
    // The type must have four characters.
    std::string body = std::string(type, 4) + data;
    s += body;
    PutBig32(s, (uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size()));
    return s;
}

// Samples per pixel: three for RGB, two for grey with alpha, four for RGBA, and one for grey or
// palette indexes.
int iwPngImage_t::channels() const {
    switch (colourType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Each interlace pass as first column, first row, column step and row step.
static const int adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For 10, 20 and 15 the
// estimate is 15, so c wins.
static int Paeth(int a, int b, int c) {
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

std::string IW_PngImageData(const iwPngImage_t &image, int filterSeed) {
    const int channels = image.channels();
    // Filters compare whole bytes, so pixels smaller than a byte still use a distance of one.
    const int bpp = std::max(1, channels * image.depth / 8);
    std::string out;
    int streamRow = 0;
    const int passes = image.interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; pass++) {
        const int x0 = image.interlaced ? adam7[pass][0] : 0, y0 = image.interlaced ? adam7[pass][1] : 0;
        const int dx = image.interlaced ? adam7[pass][2] : 1, dy = image.interlaced ? adam7[pass][3] : 1;
        // Starts empty in every pass, so a pass's first row is filtered against zeros and not
        // against the pass before.
        std::vector<uint8_t> previous;
        for (uint32_t y = y0; y < image.height; y += dy) {
            std::vector<uint8_t> row;
            int bitPos = 0;
            for (uint32_t x = x0; x < image.width; x += dx)
                for (int c = 0; c < channels; c++) {
                    const uint16_t v = image.samples[((size_t)y * image.width + x) * channels + c];
                    if (image.depth == 16) {
                        row.push_back((uint8_t)(v >> 8));
                        row.push_back((uint8_t)v);
                    } else if (image.depth == 8) {
                        row.push_back((uint8_t)v);
                    } else {
                        if (bitPos == 0) row.push_back(0);
                        // Small samples fill a byte from the high bits down: at depth 2, the
                        // values 1 and 2 give 0x40 and 0x20, together 0x60. A sample too large for
                        // the depth would spill into its neighbours' bits.
                        row.back() |= (uint8_t)(v << (8 - image.depth - bitPos));
                        bitPos = (bitPos + image.depth) % 8;
                    }
                }
            if (row.empty()) break;  // an empty pass has no rows at all
            // The row count runs on across passes, so five successive rows use all five filter
            // types. The seed shifts the starting type and must not be negative.
            const int filter = (streamRow++ + filterSeed) % 5;
            out += (char)filter;
            for (size_t i = 0; i < row.size(); i++) {
                const int a = i >= (size_t)bpp ? row[i - bpp] : 0;
                const int b = previous.empty() ? 0 : previous[i];
                const int c = !previous.empty() && i >= (size_t)bpp ? previous[i - bpp] : 0;
                const int predictor[5] = {0, a, b, (a + b) / 2, Paeth(a, b, c)};
                // The prediction uses the unfiltered bytes in row and previous, and the difference
                // wraps at 256: 5 less a prediction of 250 is stored as 11, and 11 + 250 wraps
                // back to 5.
                out += (char)(uint8_t)(row[i] - predictor[filter]);
            }
            previous = row;
        }
    }
    return out;
}

// Takes the image data as given, so it need not match the header, and leaves the end chunk to the
// caller.
std::string IW_PngRaw(const iwPngImage_t &header, const std::string &imageData, const std::vector<std::string> &chunksBefore,
                      int idatChunks) {
    std::string ihdr;
    PutBig32(ihdr, header.width);
    PutBig32(ihdr, header.height);
    ihdr += (char)header.depth;
    ihdr += (char)header.colourType;
    ihdr += (char)0, ihdr += (char)0;
    ihdr += (char)(header.interlaced ? 1 : 0);

    // compressBound gives the largest possible result; compress2 then sets the real size, and the
    // buffer is cut to it.
    uLongf packedSize = compressBound((uLong)imageData.size());
    std::string packed(packedSize, '\0');
    compress2((Bytef *)packed.data(), &packedSize, (const Bytef *)imageData.data(), (uLong)imageData.size(), 9);
    packed.resize(packedSize);

    std::string s = "\x89PNG\r\n\x1a\n";
    s += IW_PngChunk("IHDR", ihdr);
    for (const std::string &c : chunksBefore) s += c;
    // Rounds up so that the chunks together hold all the data; idatChunks must be at least 1. Five
    // bytes in four chunks give pieces of 2, 2, 1 and 0, and the clamp below keeps the last start
    // within the string.
    const size_t piece = (packed.size() + idatChunks - 1) / idatChunks;
    for (int i = 0; i < idatChunks; i++) {
        const size_t at = std::min(packed.size(), i * piece);
        s += IW_PngChunk("IDAT", packed.substr(at, std::min(piece, packed.size() - at)));
    }
    return s;
}

std::string IW_Png(const iwPngImage_t &image, const std::vector<std::string> &chunksBefore, int idatChunks,
                   const std::vector<std::string> &chunksAfter, int filterSeed) {
    std::string s = IW_PngRaw(image, IW_PngImageData(image, filterSeed), chunksBefore, idatChunks);
    for (const std::string &c : chunksAfter) s += c;
    return s + IW_PngChunk("IEND", "");
}

// ===========================================================================
// font files
// ===========================================================================

std::string IW_FontFile(const std::string &shaderPrefix, float scale) {
    std::string s;
    auto putFloat = [&](float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        Put32(s, bits);
    };
    // Each of the 256 glyph records takes 80 bytes: seven integers, four floats, one more integer
    // and a 32-byte name. With the scale and the 64-byte name at the end, the file is 20548 bytes.
    for (int i = 0; i < 256; i++) {
        // Every integer in the table differs, so a swapped field or glyph shows: glyph 2 holds 14
        // to 20.
        for (int m = 0; m < 7; m++) Put32(s, (uint32_t)(i * 7 + m));
        for (int k = 0; k < 4; k++) putFloat(i / 256.0f + 0.25f * k);
        Put32(s, 0xffffffffu);
        std::string name = shaderPrefix + std::to_string(i);
        // Pads with zeros to the fixed field; a longer name is cut and then has no terminator.
        name.resize(32, '\0');
        s += name;
    }
    putFloat(scale);
    std::string name = "file's own name";
    name.resize(64, '\0');
    return s + name;
}
