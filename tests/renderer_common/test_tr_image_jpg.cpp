// test_tr_image_jpg.cpp -- the JPEG writer and reader: round trips through a
// buffer and a file, the row order GL gives, chroma sampling by quality, the
// libjpeg error path of both, the size refusal and the full buffer.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "renderer_common/image_fixture.h"

// A smooth picture (JPEG keeps it close): red grows to the right, green
// downwards, and the top half is bluer than the bottom.
static iwImage_t Smooth(int w, int h) {
    iwImage_t image = IW_Pattern(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &image.rgba[((size_t)y * w + x) * 4];
            // The ramps divide by w - 1 and h - 1, so both sides must be at least 2. In a picture
            // 40 wide, red runs from 0 at x = 0 to 255 at x = 39.
            p[0] = (uint8_t)(x * 255 / (w - 1)), p[1] = (uint8_t)(y * 255 / (h - 1)), p[2] = y < h / 2 ? 200 : 40, p[3] = 255;
        }
    return image;
}

// RGB rows bottom first with padding bytes after each, as GL reads them back.
static std::vector<uint8_t> GlRows(const iwImage_t &image, int padding) {
    std::vector<uint8_t> rows;
    for (int y = image.height - 1; y >= 0; y--) {
        for (int x = 0; x < image.width; x++) rows.insert(rows.end(), image.At(x, y), image.At(x, y) + 3);
        // The filler is a value of its own, not zero, so a writer that takes padding for pixels
        // shifts the colours visibly.
        rows.insert(rows.end(), (size_t)padding, 0xee);
    }
    return rows;
}

static int MaxDifference(const imageResult_t &r, const iwImage_t &expected) {
    int worst = 0;
    // The loop runs over the expected picture's bytes, so the caller must have checked that the
    // result has the same size.
    for (size_t i = 0; i < expected.rgba.size(); i++) worst = std::max(worst, std::abs((int)r.rgba[i] - (int)expected.rgba[i]));
    return worst;
}

// libjpeg's own view of a JPEG file's header: the first component's sampling.
static void Sampling(const std::string &jpeg, int *h, int *v) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager has to be in place before the decompressor is created, since creation can
    // already report errors. The standard one ends the program on an error, so this helper is only
    // for well-formed files.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    // The library reads from the string's own memory, which must stay alive until the decompressor
    // is destroyed.
    jpeg_mem_src(&cinfo, (unsigned char *)jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    *h = cinfo.comp_info[0].h_samp_factor, *v = cinfo.comp_info[0].v_samp_factor;
    jpeg_destroy_decompress(&cinfo);
}

class JpegTest : public ImageTest {
  protected:
    std::string Encode(const iwImage_t &image, int quality, int padding = 0, size_t bufSize = 1 << 20) {
        std::vector<uint8_t> rows = GlRows(image, padding);
        std::string out(bufSize, '\0');
        size_t n = RE_SaveJPGToBuffer((byte *)out.data(), bufSize, quality, image.width, image.height, rows.data(), padding);
        // The writer returns the number of bytes used, and the buffer is cut to that. A failed
        // write returns 0 and gives an empty string.
        out.resize(n);
        return out;
    }
};

TEST_F(JpegTest, RoundTripThroughTheBufferKeepsThePictureTopRowFirst) {
    const iwImage_t image = Smooth(40, 24);
    // With padding 3 a row takes 40 * 3 + 3 = 123 bytes. A writer that ignored the padding would
    // slip three more bytes with each row.
    for (int padding : {0, 3}) {
        std::string jpeg = Encode(image, 95, padding);
        ASSERT_GT(jpeg.size(), 100u);
        imageResult_t r = LoadBytes(R_LoadJPG, jpeg, "images/smooth.jpg");
        ASSERT_TRUE(r.loaded) << r.printed;
        ASSERT_EQ(r.width, 40);
        ASSERT_EQ(r.height, 24);
        // JPEG loses detail, so the pixels are compared within a tolerance and not for equality.
        EXPECT_LE(MaxDifference(r, image), 24) << "padding " << padding;
        // Blue is 200 in rows 0 to 11 and 40 from row 12 on. Rows 2 and 21 lie well away from that
        // edge, so blurring does not matter, but an upside-down picture would swap the two values.
        EXPECT_GT(r.At(20, 2)[2], 150);  // the blue half stays on top
        EXPECT_LT(r.At(20, 21)[2], 90);
        for (size_t i = 3; i < r.rgba.size(); i += 4) ASSERT_EQ(r.rgba[i], 255);
    }
}

TEST_F(JpegTest, QualityAbove84TurnsChromaSubsamplingOff) {
    const iwImage_t image = Smooth(16, 16);
    int h, v;
    Sampling(Encode(image, 85), &h, &v);
    // Both factors are folded into one number: 11 is one by one, meaning full-resolution chroma,
    // and 22 is two by two, meaning chroma halved in each direction.
    EXPECT_EQ(h * 10 + v, 11);
    Sampling(Encode(image, 84), &h, &v);
    EXPECT_EQ(h * 10 + v, 22);
}

TEST_F(JpegTest, SaveWritesTheFileEvenForTinyPictures) {
    StartFS();
    for (int side : {1, 2, 33}) {
        // Smooth cannot draw a side of 1, so a 2 x 2 picture is drawn and then cut down to its
        // first pixel. For the other sides the cut changes nothing.
        const iwImage_t image = Smooth(side < 2 ? 2 : side, side < 2 ? 2 : side);
        iwImage_t picture = image;
        picture.width = picture.height = side;
        picture.rgba.resize((size_t)side * side * 4);
        std::vector<uint8_t> rows = GlRows(picture, 1);
        const int blocksBefore = RC_OutstandingBlocks(), hunkBefore = Hunk_MemoryRemaining();
        thError_t e = TH_Catch([&] { RE_SaveJPG("shots/s.jpg", 90, side, side, rows.data(), 1); });
        ASSERT_FALSE(e.raised) << e.text;
        EXPECT_EQ(RC_OutstandingBlocks(), blocksBefore);
        EXPECT_EQ(Hunk_MemoryRemaining(), hunkBefore);
        // The file is written below the home path, not the install path where the fixture puts its
        // own files.
        const std::string saved = TH_ReadFile(Join(home.path, BASEGAME "/shots/s.jpg"));
        ASSERT_GT(saved.size(), 100u) << side;
        imageResult_t r = Load(R_LoadJPG, "shots/s.jpg");
        EXPECT_TRUE(r.loaded && r.width == side && r.height == side) << side;
    }
}

TEST_F(JpegTest, WriterErrorsGiveZeroAndAnEmptyFile) {
    StartFS();
    byte pixel[3] = {1, 2, 3}, out[4096];
    std::string printed;
    // Starting at 1 makes sure the 0 expected below was returned by the writer.
    size_t n = 1;
    // A width of 0 is an error to libjpeg. The writer must come back from it with a printed
    // message rather than let it end the program.
    printed = TH_Printed([&] { n = RE_SaveJPGToBuffer(out, sizeof(out), 90, 0, 1, pixel, 0); });
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(printed.rfind("Error: ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');

    // An older file is put in place first, to show that a failed save leaves an empty file behind
    // and not the previous contents.
    TH_WriteFile(home.path, BASEGAME "/shots/e.jpg", "old", 3);
    thError_t e = TH_Catch([&] { RE_SaveJPG("shots/e.jpg", 90, 0, 1, pixel, 0); });
    EXPECT_FALSE(e.raised) << e.text;
    EXPECT_EQ(TH_ReadFile(Join(home.path, BASEGAME "/shots/e.jpg")), "");
}

TEST_F(JpegTest, FullBufferIsFatal) {
    const iwImage_t image = Smooth(32, 32);
    std::vector<uint8_t> rows = GlRows(image, 0);
    // 100 bytes cannot hold even the tables at the head of a JPEG, so the buffer fills up early.
    // This raises a fatal error, unlike the library errors above, which are printed and return 0.
    std::vector<uint8_t> out(100);
    const int blocksBefore = RC_OutstandingBlocks();
    thError_t e = TH_Catch([&] { RE_SaveJPGToBuffer(out.data(), out.size(), 90, 32, 32, rows.data(), 0); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_STREQ(e.text, "Output buffer for encoded JPEG image has insufficient size of 100 bytes");
    // The error leaves the writer part-way through, so its working memory must still have been
    // given back.
    EXPECT_EQ(RC_OutstandingBlocks(), blocksBefore);
}

// A four-component (CMYK) JPEG made by libjpeg directly.
static std::string CmykJpeg(void) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = NULL;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one with malloc and enlarges it as needed. The
    // pointer and size are final only after jpeg_finish_compress, and freeing the buffer is left
    // to the caller.
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = 8, cinfo.image_height = 8, cinfo.input_components = 4, cinfo.in_color_space = JCS_CMYK;
    // The defaults depend on the input colour space, so that has to be set before this call.
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(8 * 4, 0x40);
    // The library advances next_scanline itself, so the same grey row is written eight times.
    while (cinfo.next_scanline < 8) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out((const char *)mem, size);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

TEST_F(JpegTest, LibraryErrorsArePrintedWithTheFileAndGiveNoImage) {
    const std::string good = Encode(Smooth(16, 16), 90);
    std::string badMarker = good;
    // A JPEG opens with the bytes FF D8. Clearing the second one leaves the rest of the file
    // intact, so only the opening marker is at fault.
    badMarker[1] = 0x00;  // no start-of-image marker
    struct {
        const char *what;
        std::string file;
    } cases[] = {{"CMYK", CmykJpeg()}, {"empty file", ""}, {"not a JPEG", "hello, world"}, {"bad marker", badMarker}};
    for (auto &c : cases) {
        imageResult_t r = LoadBytes(R_LoadJPG, c.file, "images/e.jpg");
        EXPECT_FALSE(r.loaded) << c.what;
        EXPECT_FALSE(r.error.raised) << c.what << ": " << r.error.text;
        EXPECT_EQ(r.printed.rfind("Error: ", 0), 0u) << c.what << ": " << r.printed;
        const std::string tail = ", loading file images/e.jpg\n";
        // Only the start and the end of the line are compared. The text between them is libjpeg's
        // own and may differ from one library to another.
        EXPECT_TRUE(r.printed.size() > tail.size() && r.printed.compare(r.printed.size() - tail.size(), tail.size(), tail) == 0)
            << c.what << ": " << r.printed;
    }
    // a file cut short is decoded as far as it goes, with libjpeg's warning
    const std::string big = Encode(Smooth(64, 64), 90);
    // Cutting off the last tenth removes picture data but leaves the header, so the size is known
    // and an image can still be returned.
    imageResult_t r = LoadBytes(R_LoadJPG, big.substr(0, big.size() * 9 / 10), "images/cut.jpg");
    EXPECT_TRUE(r.loaded);
    EXPECT_NE(r.printed, "");
}

TEST_F(JpegTest, PicturesTooLargeAreDropErrors) {
    std::string jpeg = Encode(Smooth(16, 16), 90);
    // FF C0 opens the baseline frame header. Two length bytes and one precision byte follow it,
    // which puts the height at +5 and the width at +7.
    const size_t sof = jpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    // height and width of the frame header, big-endian
    jpeg[sof + 5] = (char)0xff, jpeg[sof + 6] = (char)0xdc, jpeg[sof + 7] = (char)0xff, jpeg[sof + 8] = (char)0xdc;
    imageResult_t r = LoadBytes(R_LoadJPG, jpeg, "images/huge.jpg");
    EXPECT_FALSE(r.loaded);
    ASSERT_TRUE(r.error.raised);
    EXPECT_EQ(r.error.level, ERRLVL_DROP);
    // 0xffdc is 65500, the largest side libjpeg takes, so the refusal has to come from the reader
    // itself. 65500 * 65500 * 4 is 17161000000, which wraps in 32 bits to the negative number
    // shown.
    EXPECT_STREQ(r.error.text, "LoadJPG: images/huge.jpg has an invalid image format: 65500x65500*4=-18869184, components: 3");
}

// 4096 x 4096 declared in a file of a few hundred bytes: 64 MB of pixels,
// more than the zone can spare, refused with a warning before they are
// allocated.
TEST_F(JpegTest, PicturesTheZoneCannotHoldAreRefusedWithAWarning) {
    std::string jpeg = Encode(Smooth(16, 16), 90);
    const size_t sof = jpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    // 0x1000 is 4096. The byte count, 67108864, fits an int, so the format check that stopped the
    // previous picture passes and the later size refusal is reached.
    jpeg[sof + 5] = 0x10, jpeg[sof + 6] = 0, jpeg[sof + 7] = 0x10, jpeg[sof + 8] = 0;
    imageResult_t r = LoadBytes(R_LoadJPG, jpeg, "images/huge.jpg");
    EXPECT_FALSE(r.loaded);
    EXPECT_FALSE(r.error.raised) << r.error.text;
    EXPECT_EQ(r.printed, "^3LoadJPG: images/huge.jpg is too large: 4096x4096\n");
}
