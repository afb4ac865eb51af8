// test_tr_image.cpp -- the TGA, BMP and PCX readers through the file system:
// every format they read, their refusals with each message, and the edge
// cases of sizes, truncation and run-length data.
#include "renderer_common/image_fixture.h"

// The picture as the reader gives it for a file that keeps fewer channels.
static iwImage_t Expected(iwImage_t image, bool keepAlpha, bool grey = false, bool fiveBits = false) {
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        uint8_t *p = &image.rgba[i];
        // Red stands for the grey level and is copied over green and blue.
        if (grey) p[1] = p[2] = p[0];
        // Five bits per channel lose the low three: 0xff comes back as 0xf8, and 0x07 as 0.
        if (fiveBits) p[0] &= 0xf8, p[1] &= 0xf8, p[2] &= 0xf8;
        if (!keepAlpha) p[3] = 255;
    }
    return image;
}

// The placeholder matches none of the expected messages, so a missing error and an error of
// another level both fail the comparison and show up in its output.
static std::string DropText(const imageResult_t &r) { return r.error.raised && r.error.level == ERRLVL_DROP ? r.error.text : "<no drop error>"; }

// ===========================================================================
// TGA
// ===========================================================================

TEST_F(ImageTest, TgaReadsEveryTypeAndDepthBottomRowFirst) {
    // Width and height differ, so a reader that swaps them or walks columns as rows cannot pass.
    const iwImage_t image = IW_Pattern(5, 3, 7);
    struct {
        int type, bits;
        bool inPk3;
        iwImage_t expected;
    } cases[] = {
        {2, 24, false, Expected(image, false)}, {2, 32, true, Expected(image, true)},  {3, 8, false, Expected(image, false, true)},
        {10, 24, true, Expected(image, false)}, {10, 32, false, Expected(image, true)},
    };
    // All files are written before the first Load, because that call starts the file system and
    // the pk3 has to be complete by then. That is why writing and reading are two separate loops
    // over the same cases.
    for (auto &c : cases) {
        std::string name = "images/t" + std::to_string(c.type) + "_" + std::to_string(c.bits) + ".tga";
        WriteGameFile(name, IW_Tga(image, c.type, c.bits, 3), c.inPk3);
    }
    for (auto &c : cases) {
        std::string name = "images/t" + std::to_string(c.type) + "_" + std::to_string(c.bits) + ".tga";
        imageResult_t r = Load(R_LoadTGA, name.c_str());
        EXPECT_TRUE(SamePicture(r, c.expected)) << name;
        EXPECT_EQ(r.printed, "") << name;
    }
}

TEST_F(ImageTest, TgaRunLengthRepeatsAndLiteralsAcrossRowsAndDropsWhatPassesTheTop) {
    iwImage_t flat = IW_Pattern(3, 2, 1);
    // The picture is red, green, blue, alpha, while the file keeps blue first. The packet below
    // therefore holds the same four bytes as 30 20 10 40.
    for (size_t i = 0; i < flat.rgba.size(); i += 4) memcpy(&flat.rgba[i], "\x10\x20\x30\x40", 4);
    // Only the 18-byte header is kept. The pixel data is written by hand so that the packet can be
    // longer than the picture.
    std::string file = IW_Tga(flat, 10, 32).substr(0, 18);
    // The high bit marks a repeat and the low seven bits hold the count less one, so 0x89 means 10
    // pixels. The picture is 3 x 2 and takes six, crossing a row end on the way.
    file += (char)(0x80 | 9);  // one repeated pixel for 10, four more than the picture holds
    file += std::string("\x30\x20\x10\x40", 4);
    EXPECT_TRUE(SamePicture(LoadBytes(R_LoadTGA, file, "images/repeat.tga"), flat));

    const iwImage_t image = IW_Pattern(3, 2, 2);
    std::string literal = IW_Tga(image, 2, 24).substr(18);  // the six pixels bottom row first
    file = IW_Tga(image, 10, 24).substr(0, 18);
    // With the high bit clear the count is again one less than the pixels that follow: 7 announces
    // 8 pixels, or 24 bytes. The picture supplies 18 of them and the filler the other 6.
    file += (char)7;  // a literal packet of 8 pixels: the last two are dropped
    file += literal + std::string(6, '\x7f');
    EXPECT_TRUE(SamePicture(LoadBytes(R_LoadTGA, file, "images/literal.tga"), Expected(image, false)));
}

TEST_F(ImageTest, TgaTopDownFlagIsReportedAndIgnored) {
    const iwImage_t image = IW_Pattern(2, 3, 4);
    // 0x20 is the origin bit of the header's descriptor byte. The reader warns about it but still
    // takes the rows bottom first, so the picture must come out as it does without the bit.
    imageResult_t r = LoadBytes(R_LoadTGA, IW_Tga(image, 2, 32, 0, 0x20), "images/topdown.tga");
    EXPECT_TRUE(SamePicture(r, image));
    EXPECT_EQ(r.printed, "^3WARNING: 'images/topdown.tga' TGA file header declares top-down image, ignoring\n");
}

TEST_F(ImageTest, TgaWidthAndHeightOutputsMayBeAbsent) {
    WriteGameFile("images/a.tga", IW_Tga(IW_Pattern(2, 2), 2, 32));
    StartFS();
    byte *pic = NULL;
    // This calls the reader directly because Load passes both size outputs each time.
    R_LoadTGA("images/a.tga", &pic, NULL, NULL);
    ASSERT_NE(pic, nullptr);
    // The caller owns the pixels and must give them back through the import table they were
    // allocated from.
    ri.Free(pic);
}

TEST_F(ImageTest, TgaRefusesDamagedFilesWithDropErrors) {
    const iwImage_t image = IW_Pattern(4, 2, 3);
    const std::string good = IW_Tga(image, 2, 24);
    // The string is taken by value, so each case damages its own copy and leaves the good file as
    // it was for the next.
    auto with = [](std::string s, size_t at, uint32_t v, int width) {
        PK3_Put(s, at, v, width);
        return s;
    };
    const std::string rle = IW_Tga(image, 10, 32);
    struct {
        std::string file, message;
    } cases[] = {
        {good.substr(0, 17), "LoadTGA: header too short (images/bad.tga)"},
        {with(good, 2, 1, 1), "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported"},
        {with(good, 1, 1, 1), "LoadTGA: colormaps not supported"},
        {with(good, 16, 16, 1), "LoadTGA: Only 32 or 24 bit images supported (no colormaps)"},
        {with(with(good, 2, 10, 1), 16, 8, 1), "LoadTGA: Only 32 or 24 bit images supported (no colormaps)"},
        {with(good, 12, 0, 2), "LoadTGA: images/bad.tga has an invalid image size"},
        {with(good, 14, 0, 2), "LoadTGA: images/bad.tga has an invalid image size"},
        {with(with(good, 12, 65535, 2), 14, 8193, 2), "LoadTGA: images/bad.tga has an invalid image size"},
        {with(good, 0, (uint32_t)(good.size() - 17), 1), "LoadTGA: header too short (images/bad.tga)"},
        {good.substr(0, good.size() - 1), "LoadTGA: file truncated (images/bad.tga)"},
        {with(with(good, 2, 3, 1), 16, 16, 1), "LoadTGA: illegal pixel_size '16' in file 'images/bad.tga'"},
        {rle.substr(0, rle.size() - 1), "LoadTGA: file truncated (images/bad.tga)"},
        {rle.substr(0, 18), "LoadTGA: file truncated (images/bad.tga)"},
        // the largest picture a header allows, over a few packets: refused
        // before a block for it is taken
        {with(with(rle, 12, 65535, 2), 14, 8191, 2), "LoadTGA: file truncated (images/bad.tga)"},
    };
    // The offsets are header fields: 0 ID length, 1 colour map, 2 type, 12 width, 14 height, 16
    // depth. The good file is 18 + 4 * 2 * 3 = 42 bytes, so an ID of 25 bytes would end at 43, one
    // past the file. The size limit is a signed 32-bit byte count: 65535 x 8193 x 4 is 2147713020
    // and too large, while 65535 x 8191 x 4 is 2147188740, passes that check and is then refused
    // as truncated.
    for (auto &c : cases) {
        imageResult_t r = LoadBytes(R_LoadTGA, c.file, "images/bad.tga");
        EXPECT_FALSE(r.loaded);
        EXPECT_EQ(DropText(r), c.message);
    }
}

// Headers that choose a block the zone cannot give (a side past the limit,
// or a run-length picture of 64 MB in half a megabyte): a warning, no image,
// nothing left allocated.
TEST_F(ImageTest, TgaAndBmpPicturesLargerThanTheReadersAcceptAreRefusedWithAWarning) {
    // The header is built by hand from zeros, with only type, depth and the two sides set. Every
    // other field stays 0, so the packets start right after it.
    std::string rle(18, '\0');
    rle[2] = 10, rle[16] = 24;
    PK3_Put(rle, 12, 4096, 2);
    PK3_Put(rle, 14, 4096, 2);
    // 0xff is a repeat packet for 127 + 1 pixels. 4096 * 4096 / 128 gives 131072 packets of 4
    // bytes, 524288 bytes in all, so the file really holds the full picture and cannot be refused
    // as truncated.
    for (int i = 0; i < 4096 * 4096 / 128; i++) rle += std::string("\xff\x10\x20\x30", 4);  // 128 pixels each
    // One pixel past the limit in one direction only. The picture itself is tiny, so it is the
    // side and not the memory needed that gets it refused.
    const std::string wide = IW_Tga(IW_Pattern(R_MAX_IMAGE_SIDE + 1, 1), 2, 24);
    struct {
        imageReader_t reader;
        std::string file, warning;
    } cases[] = {
        {R_LoadTGA, rle, "^3LoadTGA: images/big.img is too large: 4096x4096\n"},
        {R_LoadTGA, wide, "^3LoadTGA: images/big.img is too large: 8193x1\n"},
        {R_LoadBMP, IW_Bmp(IW_Pattern(1, R_MAX_IMAGE_SIDE + 1), 24), "^3LoadBMP: images/big.img is too large: 1x8193\n"},
    };
    for (auto &c : cases) {
        imageResult_t r = LoadBytes(c.reader, c.file, "images/big.img");
        EXPECT_FALSE(r.loaded);
        // Unlike a damaged header, a picture that is merely too large must not raise an error: the
        // reader prints its warning and returns without pixels.
        EXPECT_FALSE(r.error.raised) << r.error.text;
        EXPECT_EQ(r.printed, c.warning);
    }
    // the largest side is read
    imageResult_t r = LoadBytes(R_LoadTGA, IW_Tga(IW_Pattern(R_MAX_IMAGE_SIDE, 1), 2, 24), "images/big.img");
    EXPECT_TRUE(r.loaded);
    // Read together with the refusals above, this fixes the limit as inclusive: 8192 is accepted
    // and 8193 is not.
    EXPECT_EQ(r.width, R_MAX_IMAGE_SIDE);
}

TEST_F(ImageTest, MissingFilesAreNoErrorForAnyReader) {
    // Absence is silent for all five readers. The caller learns of it only from the pixel pointer
    // staying NULL, with neither an error nor a line printed.
    for (imageReader_t reader : {R_LoadTGA, R_LoadBMP, R_LoadPCX, R_LoadPNG, R_LoadJPG}) {
        imageResult_t r = Load(reader, "images/none.img");
        EXPECT_FALSE(r.loaded);
        EXPECT_FALSE(r.error.raised) << r.error.text;
        EXPECT_EQ(r.printed, "");
    }
}

// ===========================================================================
// BMP
// ===========================================================================

TEST_F(ImageTest, BmpReadsEveryDepthBottomRowFirstWhateverTheHeightSign) {
    const iwImage_t image = IW_Pattern(3, 4, 5);
    struct {
        int bits;
        bool topDown;
        iwImage_t expected;
    } cases[] = {
        {8, false, Expected(image, false, true)}, {16, false, Expected(image, false, false, true)}, {24, false, Expected(image, false)},
        {32, false, Expected(image, true)},       {32, true, Expected(image, true)},
    };
    for (auto &c : cases) {
        // What survives depends on the depth: 8 bits gives grey, 16 bits keeps five bits per
        // channel, 24 bits loses alpha and 32 bits keeps all four. The two 32-bit cases differ
        // only in the top-down argument and expect the same picture.
        imageResult_t r = LoadBytes(R_LoadBMP, IW_Bmp(image, c.bits, c.topDown), "images/p.bmp");
        EXPECT_TRUE(SamePicture(r, c.expected)) << c.bits << (c.topDown ? " top-down" : "");
    }
}

TEST_F(ImageTest, BmpRefusesDamagedFilesWithDropErrors) {
    const std::string good = IW_Bmp(IW_Pattern(4, 2, 3), 24);
    const std::string paletted = IW_Bmp(IW_Pattern(4, 2, 3), 8);
    auto with = [](std::string s, size_t at, uint32_t v, int width) {
        PK3_Put(s, at, v, width);
        // The header also records the file's length at offset 2. It is set again after each
        // change, or a shortened file would be refused for a length mismatch before reaching the
        // check under test. The case that changes the length itself must keep its wrong value.
        if (at != 2) PK3_Put(s, 2, (uint32_t)s.size(), 4);
        return s;
    };
    struct {
        std::string file, message;
    } cases[] = {
        {good.substr(0, 53), "LoadBMP: header too short (images/bad.bmp)"},
        {with(paletted.substr(0, 54 + 1023), 10, 54, 4), "LoadBMP: header too short (images/bad.bmp)"},
        {with(good, 10, (uint32_t)good.size() + 1, 4), "LoadBMP: invalid offset value in header (images/bad.bmp)"},
        {with(good, 0, 'B' | 'X' << 8, 2), "LoadBMP: only Windows-style BMP files supported (images/bad.bmp)"},
        {with(good, 2, 1000, 4), "LoadBMP: header size does not match file size (1000 vs. 78) (images/bad.bmp)"},
        {with(good, 30, 1, 4), "LoadBMP: only uncompressed BMP files supported (images/bad.bmp)"},
        {with(good, 28, 4, 2), "LoadBMP: monochrome and 4-bit BMP files not supported (images/bad.bmp)"},
        {with(good, 28, 12, 2), "LoadBMP: illegal pixel_size '12' in file 'images/bad.bmp'"},
        {with(good, 18, 0, 4), "LoadBMP: images/bad.bmp has an invalid image size"},
        {with(good, 18, (uint32_t)-4, 4), "LoadBMP: images/bad.bmp has an invalid image size"},
        {with(good, 22, 0, 4), "LoadBMP: images/bad.bmp has an invalid image size"},
        {with(good, 22, 0x80000000u, 4), "LoadBMP: images/bad.bmp has an invalid image size"},
        {with(with(good, 18, 65536, 4), 22, 8192, 4), "LoadBMP: images/bad.bmp has an invalid image size"},
        {with(good, 22, 3, 4), "LoadBMP: file truncated (images/bad.bmp)"},
        {with(with(good, 18, 65535, 4), 22, 8191, 4), "LoadBMP: file truncated (images/bad.bmp)"},
    };
    // The good file is 54 + 4 * 2 * 3 = 78 bytes. The paletted one is cut one byte short of its
    // 1024-byte palette. A height of 0x80000000 is the lowest 32-bit integer, which has no
    // positive counterpart. 65536 x 8192 x 4 is exactly 2^31, one more than a signed int holds,
    // while 65535 x 8191 x 4 fits and fails later for want of data. With height 3 the picture
    // needs 36 bytes and only 24 follow.
    for (auto &c : cases) {
        imageResult_t r = LoadBytes(R_LoadBMP, c.file, "images/bad.bmp");
        EXPECT_FALSE(r.loaded);
        EXPECT_EQ(DropText(r), c.message);
    }
}

// ===========================================================================
// PCX
// ===========================================================================

static std::vector<uint8_t> PcxPalette(void) {
    std::vector<uint8_t> palette(768);
    // Each channel follows its own rule, so swapped channels or a wrong index change the colour.
    // Index 200 gives red 200, green 55 and blue 1400 mod 256 = 120.
    for (int i = 0; i < 256; i++) palette[i * 3] = (uint8_t)i, palette[i * 3 + 1] = (uint8_t)(255 - i), palette[i * 3 + 2] = (uint8_t)(i * 7);
    return palette;
}

static iwImage_t PcxExpected(int w, int h, const std::vector<uint8_t> &indexes) {
    const std::vector<uint8_t> palette = PcxPalette();
    // The pattern only supplies a picture of the right size. Its pixels are overwritten below,
    // provided there are w * h indexes.
    iwImage_t image = IW_Pattern(w, h);
    for (size_t i = 0; i < indexes.size(); i++) {
        // Three bytes come from the palette entry. PCX has no alpha, so the fourth is set to
        // opaque.
        memcpy(&image.rgba[i * 4], &palette[indexes[i] * 3], 3);
        image.rgba[i * 4 + 3] = 255;
    }
    return image;
}

TEST_F(ImageTest, PcxDecodesRunsAndPaletteUpToTheWidthLimit) {
    // 0xc5 and 200 (0xc8) have both top bits set, which PCX reserves for run counts. Written bare,
    // 0xc5 would read as a run of five, so such values must be stored as runs even when they occur
    // once.
    std::vector<uint8_t> indexes = {1, 1, 1, 0xc5, 7, 200, 200, 9, 9, 9, 9, 3};
    imageResult_t r = LoadBytes(R_LoadPCX, IW_Pcx(4, 3, indexes, PcxPalette()), "images/p.pcx");
    EXPECT_TRUE(SamePicture(r, PcxExpected(4, 3, indexes)));
    EXPECT_EQ(r.printed, "");

    // 1023 is the widest picture accepted. One pixel more is refused, and the message repeats the
    // size as the reader worked it out.
    std::vector<uint8_t> wide(1023, 42);
    EXPECT_TRUE(SamePicture(LoadBytes(R_LoadPCX, IW_Pcx(1023, 1, wide, PcxPalette()), "images/wide.pcx"), PcxExpected(1023, 1, wide)));
    r = LoadBytes(R_LoadPCX, IW_Pcx(1024, 1, std::vector<uint8_t>(1024, 42), PcxPalette()), "images/wider.pcx");
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.printed, "Bad or unsupported pcx file images/wider.pcx (1024x1@8)\n");
}

TEST_F(ImageTest, PcxRunPastThePictureFillsWhatIsLeft) {
    std::string file = IW_Pcx(2, 2, {}, PcxPalette());
    // The run goes in right after the 128-byte header. 0xff is 0xc0 | 63, so the decoder has to
    // stop after four pixels although 59 copies remain.
    file.insert(128, "\xff\x05", 2);  // 63 copies of 5 for four pixels
    EXPECT_TRUE(SamePicture(LoadBytes(R_LoadPCX, file, "images/run.pcx"), PcxExpected(2, 2, {5, 5, 5, 5})));
}

TEST_F(ImageTest, PcxProblemsArePrintedAndGiveNoImage) {
    const std::vector<uint8_t> indexes = {1, 2, 3, 4};
    const std::string good = IW_Pcx(2, 2, indexes, PcxPalette());
    auto with = [](std::string s, size_t at, uint32_t v, int width) {
        PK3_Put(s, at, v, width);
        return s;
    };
    struct {
        std::string file, printed;
    } cases[] = {
        {good.substr(0, 127), "PCX truncated: images/bad.pcx\n"},
        {with(good, 0, 11, 1), "Bad or unsupported pcx file images/bad.pcx (2x2@8)\n"},
        {with(good, 1, 4, 1), "Bad or unsupported pcx file images/bad.pcx (2x2@8)\n"},
        {with(good, 2, 0, 1), "Bad or unsupported pcx file images/bad.pcx (2x2@8)\n"},
        {with(good, 3, 4, 1), "Bad or unsupported pcx file images/bad.pcx (2x2@4)\n"},
        {with(good, 65, 3, 1), "Bad or unsupported pcx file images/bad.pcx (2x2@8)\n"},
        {with(good, 10, 1023, 2), "Bad or unsupported pcx file images/bad.pcx (2x1024@8)\n"},
        // a maximum of 65535 is a picture too wide, not an empty one
        {with(good, 8, 65535, 2), "Bad or unsupported pcx file images/bad.pcx (65536x2@8)\n"},
        {good.substr(0, 130), "PCX file truncated: images/bad.pcx\n"},
        {good.substr(0, 128) + "\x01\x02\x03\xc4", "PCX file truncated: images/bad.pcx\n"},
        {with(good, good.size() - 769, 13, 1), "PCX missing palette: images/bad.pcx\n"},
        // the picture's data runs into the last 769 bytes
        {good.substr(0, 128) + "\x01\x02\x03" + good.substr(good.size() - 769), "PCX missing palette: images/bad.pcx\n"},
    };
    // Offsets 8 and 10 hold the last column and row, so the size is one more than the value: 1023
    // gives 1024 rows. A file ending in 0xc4 announces four copies but has no byte to repeat. The
    // palette is the last 768 bytes with a marker byte of 12 before it, so storing 13 there makes
    // it missing. In the last case only three of four pixels come before the marker.
    for (auto &c : cases) {
        imageResult_t r = LoadBytes(R_LoadPCX, c.file, "images/bad.pcx");
        EXPECT_FALSE(r.loaded);
        // PCX problems are reported by printing alone, where the TGA and BMP readers raise a drop
        // error for damaged files.
        EXPECT_FALSE(r.error.raised) << r.error.text;
        EXPECT_EQ(r.printed, c.printed);
    }
}
