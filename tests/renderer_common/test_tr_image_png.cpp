// test_tr_image_png.cpp -- the PNG reader: every colour type and depth,
// plain and interlaced, all five row filters, palettes and transparency,
// chunk order, and the refusals (silent, apart from the size warning).
#include "renderer_common/image_fixture.h"

// Random samples for a picture in the format.
static iwPngImage_t PngImage(uint32_t w, uint32_t h, int colourType, int depth, bool interlaced, unsigned seed = 3) {
    // The samples depend only on the size, the format and the seed, so a failing picture comes out
    // the same on each run. Two calls with equal arguments give equal pictures.
    iwPngImage_t image;
    image.width = w, image.height = h, image.colourType = colourType, image.depth = depth, image.interlaced = interlaced;
    image.samples.resize((size_t)w * h * image.channels());
    unsigned s = seed;
    for (uint16_t &v : image.samples) {
        // The multiply and add wrap modulo 2^32, which is why s is unsigned. The low bits of such
        // a generator repeat after a few steps, so the sample is taken from bit 8 up and masked to
        // the depth. Seed 3 gives s = 3310558080 first, which is a sample of 27 at 8 bits and 3 at
        // 2 bits.
        s = s * 1103515245u + 12345u;
        v = (uint16_t)((s >> 8) & ((1u << depth) - 1));
    }
    return image;
}

// The palette the tests give indexed pictures: entry i is (i, 255 - i, 3i).
static std::string Palette(int entries) {
    std::string p;
    // The casts keep the low byte, so the third value wraps: entry 100 stores 300 - 256 = 44.
    // Reference works out indexed colours from this same formula instead of reading the palette,
    // so the two must change together.
    for (int i = 0; i < entries; i++) p += (char)i, p += (char)(255 - i), p += (char)(3 * i);
    return p;
}

// What the reader should make of the samples, worked out sample by sample.
static iwImage_t Reference(const iwPngImage_t &png, const std::string &trns = "") {
    iwImage_t out;
    out.width = (int)png.width, out.height = (int)png.height;
    out.rgba.resize((size_t)png.width * png.height * 4);
    const int ch = png.channels();
    for (size_t i = 0; i < (size_t)png.width * png.height; i++) {
        const uint16_t *s = &png.samples[i * ch];
        uint8_t *o = &out.rgba[i * 4];
        // A 16-bit sample keeps its high byte. One below 8 bits is stretched so that the largest
        // value becomes 255: a 2-bit 1 gives 1 * 255 / 3 = 85, and a 4-bit 7 gives 119.
        auto eight = [&](uint16_t v) { return (uint8_t)(png.depth == 16 ? v >> 8 : png.depth < 8 ? v * 255 / ((1 << png.depth) - 1) : v); };
        // Opaque unless a case below says otherwise; types 4 and 6 overwrite it with the picture's
        // own alpha.
        o[3] = 255;
        switch (png.colourType) {
            case 0:
                o[0] = o[1] = o[2] = eight(s[0]);
                if (trns.size() == 2) {
                    // The key is stored high byte first and compared with the raw sample, before
                    // any scaling. At 16 bits, 0x1234 and 0x1235 are both drawn as 0x12, yet a key
                    // of 0x1234 makes only the first transparent. At lower depths just the key's
                    // low byte takes part.
                    const uint16_t t = (uint16_t)((uint8_t)trns[0] << 8 | (uint8_t)trns[1]);
                    if (png.depth == 16 ? s[0] == t : s[0] == (t & 0xff)) o[3] = 0;
                }
                break;
            case 2:
                for (int c = 0; c < 3; c++) o[c] = eight(s[c]);
                if (trns.size() == 6) {
                    // All three channels have to equal their part of the key; a pixel that shares
                    // only its red or green with it stays opaque.
                    bool match = true;
                    for (int c = 0; c < 3; c++) {
                        const uint16_t t = (uint16_t)((uint8_t)trns[c * 2] << 8 | (uint8_t)trns[c * 2 + 1]);
                        match = match && (png.depth == 16 ? s[c] == t : s[c] == (t & 0xff));
                    }
                    if (match) o[3] = 0;
                }
                break;
            case 3:
                o[0] = (uint8_t)s[0], o[1] = (uint8_t)(255 - s[0]), o[2] = (uint8_t)(3 * s[0]);
                // The chunk may hold fewer alphas than the palette has entries. With three alphas,
                // index 2 takes the last one and index 3 and up stay opaque.
                if (s[0] < trns.size()) o[3] = (uint8_t)trns[s[0]];
                break;
            case 4:
                o[0] = o[1] = o[2] = eight(s[0]);
                o[3] = eight(s[1]);
                break;
            default:
                for (int c = 0; c < 4; c++) o[c] = eight(s[c]);
        }
    }
    return out;
}

// Each picture is written to a file, read back and compared with Reference: 15 formats, 4 sizes,
// plain and interlaced, 120 files in all.
TEST_F(ImageTest, PngReadsEveryColourTypeAndDepthPlainAndInterlaced) {
    struct {
        int colourType, depth;
    } formats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                   {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    // odd sizes leave bits over in a row's last byte and passes without rows
    struct {
        // At 1 bit, a row of 13 pixels fills two bytes with 3 bits to spare. An interlaced 1 x 1
        // picture has its single pixel in the first pass and nothing in the other six.
        uint32_t w, h;
    } sizes[] = {{13, 7}, {1, 1}, {3, 2}, {9, 17}};
    int n = 0;
    for (auto &f : formats)
        for (auto &size : sizes)
            for (bool interlaced : {false, true}) {
                // n counts the files and is also the seed, so no two share a sample sequence. It
                // varies the writer's arguments below as well, the third going 2, 3, 1 and round
                // again.
                iwPngImage_t png = PngImage(size.w, size.h, f.colourType, f.depth, interlaced, (unsigned)++n);
                std::vector<std::string> before;
                // 256 entries cover any index an 8-bit sample can hold, so no index at any depth
                // falls outside the palette.
                if (f.colourType == 3) before.push_back(IW_PngChunk("PLTE", Palette(256)));
                std::string file = IW_Png(png, before, 1 + n % 3, {}, n);
                imageResult_t r = LoadBytes(R_LoadPNG, file, "images/p.png");
                EXPECT_TRUE(SamePicture(r, Reference(png))) << "type " << f.colourType << " depth " << f.depth << " " << size.w << "x"
                                                            << size.h << (interlaced ? " interlaced" : "");
                EXPECT_EQ(r.printed, "");
            }
}

TEST_F(ImageTest, PngTransparentColoursAndPaletteAlphas) {
    // the grey value 3 of a 2-bit picture is transparent exactly where the
    // sample is 3, drawn as 255
    iwPngImage_t grey2 = PngImage(8, 4, 0, 2, false);
    // The length is given because the key begins with a zero byte; built from the bare literal,
    // the string would be empty.
    imageResult_t r = LoadBytes(R_LoadPNG, IW_Png(grey2, {IW_PngChunk("tRNS", std::string("\0\3", 2))}), "images/g2.png");
    // An assertion that stops the test, since the loop below indexes r.rgba by the sample count
    // and needs a picture of the right size.
    ASSERT_TRUE(SamePicture(r, Reference(grey2, std::string("\0\3", 2))));
    int transparent = 0;
    for (size_t i = 0; i < grey2.samples.size(); i++) {
        const uint8_t *p = &r.rgba[i * 4];
        // Checked against the samples directly, without Reference, so a mistake shared by
        // Reference and the reader would still show.
        EXPECT_EQ(p[3] == 0, grey2.samples[i] == 3);
        if (p[3] == 0) {
            EXPECT_EQ(p[0], 255);
            transparent++;
        }
    }
    // Without a single 3 among the samples the loop would prove nothing about transparency.
    EXPECT_GT(transparent, 0);

    struct {
        iwPngImage_t png;
        std::string trns;
    } cases[] = {
        {PngImage(6, 5, 0, 8, false), std::string("\x01\x00", 2)},
        {PngImage(6, 5, 0, 16, true), ""},
        {PngImage(6, 5, 2, 8, false), ""},
        {PngImage(6, 5, 2, 16, false), ""},
        {PngImage(6, 5, 3, 4, false), std::string("\x00\x40\x80", 3)},
    };
    // the transparent colour is one the picture holds
    for (int i = 1; i <= 3; i++) {
        // Pixel 7 of the 30 supplies the key, so at least that pixel must turn transparent.
        const uint16_t *s = &cases[i].png.samples[7 * cases[i].png.channels()];
        // Each channel adds two bytes, high byte first: 2 bytes for the grey case and 6 for the
        // true colour ones, the lengths Reference looks for.
        for (int c = 0; c < cases[i].png.channels(); c++) cases[i].trns += (char)(s[c] >> 8), cases[i].trns += (char)s[c];
        if (cases[i].png.depth == 8) cases[i].trns[0] = 0x55;  // only the low byte counts at 8 bits
    }
    // The key's high byte stays 1 from the table, so a reader comparing all 16 bits would find no
    // match at 8 bits.
    cases[0].trns[1] = (char)cases[0].png.samples[2];
    for (auto &c : cases) {
        std::vector<std::string> before;
        // 16 entries suffice for 4-bit indexes. PLTE goes in ahead of tRNS, the order PNG
        // requires.
        if (c.png.colourType == 3) before.push_back(IW_PngChunk("PLTE", Palette(16)));
        before.push_back(IW_PngChunk("tRNS", c.trns));
        r = LoadBytes(R_LoadPNG, IW_Png(c.png, before), "images/t.png");
        iwImage_t expected = Reference(c.png, c.trns);
        EXPECT_TRUE(SamePicture(r, expected)) << "type " << c.png.colourType << " depth " << c.png.depth;
        bool any = false;
        // Steps over the alpha bytes alone. It makes sure that the expected picture has a pixel
        // that is not opaque, so a case cannot pass with its transparency ignored.
        for (size_t i = 3; i < expected.rgba.size(); i += 4) any = any || expected.rgba[i] != 255;
        EXPECT_TRUE(any) << "type " << c.png.colourType << " depth " << c.png.depth;
    }
}

TEST_F(ImageTest, PngChunksBeforeAndAfterTheImageDataAreSkipped) {
    iwPngImage_t png = PngImage(5, 4, 6, 8, false);
    // an empty chunk's CRC is skipped like any other; a bad CRC is not checked
    std::string text = IW_PngChunk("tEXt", "");
    std::string badCrc = IW_PngChunk("zTXt", "abc");
    // Flips bits in the last of the four CRC bytes that end the chunk; a nonzero mask is sure to
    // change the value.
    badCrc[badCrc.size() - 1] ^= 0x5a;
    imageResult_t r = LoadBytes(R_LoadPNG, IW_Png(png, {text, badCrc}, 2, {IW_PngChunk("tEXt", "after")}), "images/c.png");
    EXPECT_TRUE(SamePicture(r, Reference(png)));

    // an indexed picture with more than 256 palette entries uses the first 256
    iwPngImage_t indexed = PngImage(4, 4, 3, 8, false);
    // 771 bytes is still a multiple of three, so the length is that of a 257-entry palette. No
    // 8-bit sample can reach the last entry.
    r = LoadBytes(R_LoadPNG, IW_Png(indexed, {IW_PngChunk("PLTE", Palette(256) + "xyz")}), "images/big.png");
    EXPECT_TRUE(SamePicture(r, Reference(indexed)));
}

TEST_F(ImageTest, PngSizeWarning) {
    struct {
        uint32_t w, h;
    } sizes[] = {{0, 4}, {4, 0}, {65536, 8192}, {536870912, 1}};
    // The two large sizes both come to 2^29 pixels, which at four bytes each is 2^31, one more
    // than a signed 32-bit int holds.
    for (auto &s : sizes) {
        iwPngImage_t png = PngImage(2, 2, 6, 8, false);
        std::string file = IW_Png(png);
        // The width sits at byte 16, after the 8-byte signature and the chunk's length and type,
        // and the height follows at 20. The swap gives the big-endian order PNG uses. The header's
        // CRC is left stale, which works because the reader does not check it.
        PK3_Put(file, 16, __builtin_bswap32(s.w), 4);
        PK3_Put(file, 20, __builtin_bswap32(s.h), 4);
        imageResult_t r = LoadBytes(R_LoadPNG, file, "images/size.png");
        EXPECT_FALSE(r.loaded);
        EXPECT_EQ(r.printed, "^3images/size.png: invalid image size\n") << s.w << "x" << s.h;
    }
    // the widest picture the readers accept is not refused for its size
    iwPngImage_t png = PngImage(2, 2, 0, 1, false);
    std::string file = IW_Png(png);
    PK3_Put(file, 16, __builtin_bswap32(R_MAX_IMAGE_SIDE), 4);
    PK3_Put(file, 20, __builtin_bswap32(1u), 4);
    imageResult_t r = LoadBytes(R_LoadPNG, file, "images/size.png");
    // The load still fails, as the image data was written for 2 x 2 pixels. The empty output is
    // what shows that the size itself was accepted.
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.printed, "");

    // a side past it, and a picture of 64 MB deflated into a few kilobytes:
    // refused before anything is inflated or allocated
    PK3_Put(file, 16, __builtin_bswap32(R_MAX_IMAGE_SIDE + 1), 4);
    // The height is still 1 from the step before, so only the width, one past the limit, can bring
    // the warning.
    r = LoadBytes(R_LoadPNG, file, "images/size.png");
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.printed, "^3images/size.png: invalid image size\n");
    iwPngImage_t huge;
    // The samples stay empty because the rows are passed in ready made: 4096 rows of one filter
    // byte and 512 bytes of pixels, about 2 MB of zeros. As RGBA the picture would take 4096 *
    // 4096 * 4 = 67108864 bytes.
    huge.width = huge.height = 4096, huge.colourType = 0, huge.depth = 1;
    r = LoadBytes(R_LoadPNG, IW_PngRaw(huge, std::string((size_t)(4096 / 8 + 1) * 4096, '\0')), "images/size.png");
    EXPECT_FALSE(r.loaded);
    EXPECT_FALSE(r.error.raised) << r.error.text;
    EXPECT_EQ(r.printed, "^3images/size.png: invalid image size\n");
}

TEST_F(ImageTest, PngDamagedFilesGiveNoImageAndNoMessage) {
    const iwPngImage_t rgba = PngImage(4, 3, 6, 8, false);
    const std::string good = IW_Png(rgba);
    // From here the depth is at +8, the colour type at +9, then compression, filter and interlace
    // methods at +10 to +12. The cases that patch bytes 11 and 12 of the file hit the end of the
    // chunk's length and the first letter of its type.
    const size_t ihdr = 8 + 8;  // the IHDR data
    // Takes the string by value, so good stays intact for the next case and calls can be nested to
    // patch two bytes.
    auto with = [](std::string s, size_t at, uint8_t v) {
        s[at] = (char)v;
        return s;
    };
    std::string data = IW_PngImageData(rgba);
    std::string badFilter = data;
    // The first byte of the data is the first row's filter type; PNG defines 0 to 4, so 5 is the
    // lowest invalid one.
    badFilter[0] = 5;
    iwPngImage_t grey = PngImage(4, 3, 0, 8, false), indexed = PngImage(4, 3, 3, 8, false), rgb = PngImage(4, 3, 2, 8, false);
    std::string deflateBroken = good;
    // Position of the chunk's type: its length field starts 4 bytes earlier, where the cases cut
    // the file, and its data 4 bytes later. The further 2 used below step over the zlib header to
    // the first deflate block.
    const size_t idat = good.find("IDAT");
    deflateBroken[idat + 4 + 2] = (char)0xff;  // reserved block type 3

    // A row of the 4 x 3 RGBA picture is 1 + 4 * 4 = 17 bytes, so the whole data is 51; the raw
    // cases hand over 68, 50 and 0 bytes to miss that size on either side.
    std::vector<std::pair<const char *, std::string>> cases = {
        {"signature", with(good, 1, 'Q')},
        {"first chunk not IHDR", with(good, 12, 'i')},
        {"IHDR length 12", with(good, 11, 12)},
        {"compression method", with(good, ihdr + 10, 1)},
        {"filter method", with(good, ihdr + 11, 1)},
        {"interlace method", with(good, ihdr + 12, 2)},
        {"grey of 3 bits", with(good, ihdr + 8, 3) .replace(ihdr + 9, 1, 1, '\0')},
        {"true colour of 4 bits", with(with(good, ihdr + 8, 4), ihdr + 9, 2)},
        {"indexed of 16 bits", with(with(good, ihdr + 8, 16), ihdr + 9, 3)},
        {"colour type 5", with(good, ihdr + 9, 5)},
        {"indexed without a palette", IW_Png(indexed)},
        {"palette of 4 bytes", IW_Png(indexed, {IW_PngChunk("PLTE", "abcd")})},
        {"empty palette", IW_Png(indexed, {IW_PngChunk("PLTE", "")})},
        {"transparency with alpha", IW_Png(rgba, {IW_PngChunk("tRNS", std::string("\0\1", 2))})},
        {"grey transparency of 3 bytes", IW_Png(grey, {IW_PngChunk("tRNS", std::string("\0\1\2", 3))})},
        {"colour transparency of 2 bytes", IW_Png(rgb, {IW_PngChunk("tRNS", std::string("\0\1", 2))})},
        {"empty transparency", IW_Png(grey, {IW_PngChunk("tRNS", "")})},
        {"palette alphas past 256", IW_Png(indexed, {IW_PngChunk("PLTE", Palette(256)), IW_PngChunk("tRNS", std::string(257, 'a'))})},
        {"no image data", good.substr(0, idat - 4)},
        {"image data of 5 bytes", good.substr(0, idat - 4) + IW_PngChunk("IDAT", "abcde")},
        {"cut inside the image data", good.substr(0, idat + 10)},
        {"bad deflate stream", deflateBroken},
        {"a row too many", IW_PngRaw(rgba, data + data.substr(0, 17))},
        {"a byte too few", IW_PngRaw(rgba, data.substr(0, data.size() - 1))},
        {"empty image data", IW_PngRaw(rgba, "")},
        {"filter byte 5", IW_PngRaw(rgba, badFilter)},
    };
    for (auto &c : cases) {
        // Three things are asked of each file: no image, no raised error and no output. The case's
        // name is printed on failure, as the image name is the same for all.
        imageResult_t r = LoadBytes(R_LoadPNG, c.second, "images/bad.png");
        EXPECT_FALSE(r.loaded) << c.first;
        EXPECT_FALSE(r.error.raised) << c.first << ": " << r.error.text;
        EXPECT_EQ(r.printed, "") << c.first;
    }
}
