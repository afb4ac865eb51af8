// tr_image_bmp.cpp -- the BMP reader: uncompressed Windows bitmaps of 8
// (paletted), 16 (5-5-5), 24 and 32 bits per pixel, bottom row first.
//
// Every fault of the file is a drop error, raised after the file is freed.
#include "renderer_common/tr_common.h"

// Turns a BMP held in memory into a block of RGBA pixels. R_LoadBMP reads the header fields, then
// runs every check before it allocates, so the decode loop can walk the file with no bounds tests
// of its own. A failed format check leaves through LoadBMP_Fail and does not come back. The output
// pointers are written last, once the picture is complete.
#define BMP_HEADER_SIZE 54
#define BMP_PALETTE_SIZE 1024  // 256 entries of blue, green, red, unused

// The file is freed first because ri.Error does not return here. The text goes through "%s"
// because it contains a file name, where a percent sign would otherwise be read as a format.
Y_NORETURN static void LoadBMP_Fail(void *file, const char *text) {
    ri.FS_FreeFile(file);
    ri.Error(ERRLVL_DROP, "%s", text);
}

void R_LoadBMP(const char *name, byte **pic, int *width, int *height) {
    void *file;
    long length = ri.FS_ReadFile(name, &file);
    if (!file) return;
    const byte *buf = (const byte *)file;

    if (length < BMP_HEADER_SIZE) LoadBMP_Fail(file, va("LoadBMP: header too short (%s)", name));

    const uint32_t fileSize = R_LittleLongAt(buf + 2);
    const uint32_t dataOffset = R_LittleLongAt(buf + 10);
    const int32_t columns = (int32_t)R_LittleLongAt(buf + 18);
    const int32_t heightField = (int32_t)R_LittleLongAt(buf + 22);
    const unsigned short bitsPerPixel = (unsigned short)R_LittleShortAt(buf + 28);
    const uint32_t compression = R_LittleLongAt(buf + 30);

    // The palette is read straight after the header, so an 8-bit file needs at least 54 + 1024 =
    // 1078 bytes.
    if (bitsPerPixel == 8 && length < BMP_HEADER_SIZE + BMP_PALETTE_SIZE)
        LoadBMP_Fail(file, va("LoadBMP: header too short (%s)", name));
    if (dataOffset > (uint32_t)length) LoadBMP_Fail(file, va("LoadBMP: invalid offset value in header (%s)", name));
    if (buf[0] != 'B' || buf[1] != 'M') LoadBMP_Fail(file, va("LoadBMP: only Windows-style BMP files supported (%s)", name));
    if (fileSize != (uint32_t)length)
        LoadBMP_Fail(file, va("LoadBMP: header size does not match file size (%u vs. %u) (%s)", fileSize, (unsigned)length, name));
    if (compression != 0) LoadBMP_Fail(file, va("LoadBMP: only uncompressed BMP files supported (%s)", name));
    if (bitsPerPixel < 8) LoadBMP_Fail(file, va("LoadBMP: monochrome and 4-bit BMP files not supported (%s)", name));
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        LoadBMP_Fail(file, va("LoadBMP: illegal pixel_size '%hu' in file '%s'", bitsPerPixel, name));

    // a negative height (top-down storage) is still read bottom row first
    const int64_t rows = heightField < 0 ? -(int64_t)heightField : heightField;
    // A width of zero or less gives a count of 0, so a negative value is never converted to a huge
    // unsigned one.
    const uint64_t pixelCount = columns > 0 ? (uint64_t)columns * (uint64_t)rows : 0;
    // The limit keeps the byte count an int for Malloc: 536870911 * 4 = 2147483644.
    if (columns <= 0 || rows == 0 || pixelCount > 536870911u) LoadBMP_Fail(file, va("LoadBMP: %s has an invalid image size", name));
    // Computed in 64 bits, so the sum cannot wrap. This bounds every pixel read below: 4 x 2
    // pixels of 24 bits at offset 54 need 54 + 24 = 78 bytes.
    if ((uint64_t)dataOffset + pixelCount * bitsPerPixel / 8 > (uint64_t)length)
        LoadBMP_Fail(file, va("LoadBMP: file truncated (%s)", name));

    if (!R_ImageSizeFits((uint64_t)columns, (uint64_t)rows)) {
        ri.FS_FreeFile(file);
        ri.Printf(PRINTLVL_WARNING, "LoadBMP: %s is too large: %dx%d\n", name, (int)columns, (int)rows);
        return;
    }

    const byte *palette = buf + BMP_HEADER_SIZE;
    const byte *in = buf + dataOffset;
    byte *pixels = (byte *)ri.Malloc((int)(pixelCount * 4));
    // The input runs forward while the output row counts down: of 3 rows, the first stored lands
    // in row 2. The counter must be signed for the loop to end.
    for (int64_t row = rows - 1; row >= 0; row--) {
        byte *out = pixels + (size_t)row * (size_t)columns * 4;
        for (int32_t column = 0; column < columns; column++, out += 4) {
            switch (bitsPerPixel) {
                case 8: {
                    // An index of 255 reaches byte 1023 at most, inside the palette checked above.
                    const byte *entry = palette + in[0] * 4;
                    out[0] = entry[2];
                    out[1] = entry[1];
                    out[2] = entry[0];
                    out[3] = 255;
                    in += 1;
                    break;
                }
                case 16: {
                    // Bit 15 is ignored. Five bits shifted up by 3 peak at 248, so 0x7c00 becomes
                    // red 248, not 255.
                    const int word = in[0] | in[1] << 8;
                    out[0] = (byte)(((word >> 10) & 0x1f) << 3);
                    out[1] = (byte)(((word >> 5) & 0x1f) << 3);
                    out[2] = (byte)((word & 0x1f) << 3);
                    out[3] = 255;
                    in += 2;
                    break;
                }
                default:  // 24 and 32: blue, green, red (, alpha)
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = bitsPerPixel == 32 ? in[3] : 255;
                    in += bitsPerPixel / 8;
                    break;
            }
        }
    }

    ri.FS_FreeFile(file);
    if (width) *width = columns;
    // A stored height of -64 is reported as 64.
    if (height) *height = (int)rows;
    *pic = pixels;
}
