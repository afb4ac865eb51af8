// tr_image_tga.cpp -- the TGA reader: uncompressed true-colour and grey
// pictures and run-length true colour, bottom row first in the file.
//
// Every fault of the file is a drop error; the file and any pixel block are
// released before it is raised, so a refused file leaves nothing behind. A
// picture larger than the readers accept is refused with a warning.
#include "renderer_common/tr_common.h"

#define TGA_HEADER_SIZE 18

// Raises the drop error after releasing the file and the pixel block.
Y_NORETURN static void LoadTGA_Fail(void *file, byte *pixels, const char *text) {
    if (pixels) ri.Free(pixels);
    ri.FS_FreeFile(file);
    ri.Error(ERRLVL_DROP, "%s", text);
}

// One 24- or 32-bit pixel stored blue, green, red (, alpha).
static inline void LoadTGA_Pixel(const byte *in, int bytes, byte *out) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = bytes == 4 ? in[3] : 255;
}

void R_LoadTGA(const char *name, byte **pic, int *width, int *height) {
    void *file;
    long length = ri.FS_ReadFile(name, &file);
    if (!file) return;
    const byte *buf = (const byte *)file;

    if (length < TGA_HEADER_SIZE) LoadTGA_Fail(file, NULL, va("LoadTGA: header too short (%s)", name));

    const int idLength = buf[0];
    const int colormapType = buf[1];
    const int imageType = buf[2];
    const int columns = R_LittleShortAt(buf + 12);
    const int rows = R_LittleShortAt(buf + 14);
    const int pixelSize = buf[16];
    const int attributes = buf[17];

    if (imageType != 2 && imageType != 3 && imageType != 10)
        LoadTGA_Fail(file, NULL, "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported");
    if (colormapType != 0) LoadTGA_Fail(file, NULL, "LoadTGA: colormaps not supported");
    if ((imageType == 2 || imageType == 10) && pixelSize != 32 && pixelSize != 24)
        LoadTGA_Fail(file, NULL, "LoadTGA: Only 32 or 24 bit images supported (no colormaps)");

    const uint64_t pixelCount = (uint64_t)columns * (uint64_t)rows;
    if (!columns || !rows || pixelCount * 4 > 0x7fffffffu) LoadTGA_Fail(file, NULL, va("LoadTGA: %s has an invalid image size", name));

    long pos = TGA_HEADER_SIZE + idLength;
    if (pos > length) LoadTGA_Fail(file, NULL, va("LoadTGA: header too short (%s)", name));
    const uint64_t left = (uint64_t)(length - pos);
    const int pixelBytes = pixelSize / 8;

    if (imageType == 10) {
        // Each packet covers at most 128 pixels with at least a header byte and
        // one pixel, so a file this short cannot fill the picture: refuse it
        // before the block for the whole picture is taken.
        if ((pixelCount + 127) / 128 * (uint64_t)(1 + pixelBytes) > left)
            LoadTGA_Fail(file, NULL, va("LoadTGA: file truncated (%s)", name));
    } else if (pixelCount * (uint64_t)pixelSize / 8 > left) {
        LoadTGA_Fail(file, NULL, va("LoadTGA: file truncated (%s)", name));
    }
    if (imageType != 10 && pixelSize != 8 && pixelSize != 24 && pixelSize != 32)
        LoadTGA_Fail(file, NULL, va("LoadTGA: illegal pixel_size '%d' in file '%s'", pixelSize, name));

    if (!R_ImageSizeFits((uint64_t)columns, (uint64_t)rows)) {
        ri.FS_FreeFile(file);
        ri.Printf(PRINTLVL_WARNING, "LoadTGA: %s is too large: %dx%d\n", name, columns, rows);
        return;
    }

    if (attributes & 0x20) ri.Printf(PRINTLVL_WARNING, "WARNING: '%s' TGA file header declares top-down image, ignoring\n", name);

    byte *pixels = (byte *)ri.Malloc((int)(pixelCount * 4));

    if (imageType != 10) {
        const byte *in = buf + pos;
        for (int row = rows - 1; row >= 0; row--) {
            byte *out = pixels + (size_t)row * columns * 4;
            for (int column = 0; column < columns; column++, out += 4) {
                if (pixelBytes == 1) {
                    out[0] = out[1] = out[2] = *in;
                    out[3] = 255;
                } else {
                    LoadTGA_Pixel(in, pixelBytes, out);
                }
                in += pixelBytes;
            }
        }
    } else {
        // Packets run on across row ends; what follows the top row is dropped.
        int row = rows - 1, column = 0;
        byte *out = pixels + (size_t)row * columns * 4;
        while (row >= 0) {
            if (pos + 1 > length) LoadTGA_Fail(file, pixels, va("LoadTGA: file truncated (%s)", name));
            const int header = buf[pos++];
            const int count = (header & 0x7f) + 1;
            const bool repeated = (header & 0x80) != 0;
            const long need = repeated ? pixelBytes : (long)count * pixelBytes;
            if (pos + need > length) LoadTGA_Fail(file, pixels, va("LoadTGA: file truncated (%s)", name));
            const byte *in = buf + pos;
            pos += need;
            for (int i = 0; i < count && row >= 0; i++) {
                LoadTGA_Pixel(repeated ? in : in + i * pixelBytes, pixelBytes, out);
                out += 4;
                if (++column == columns) {
                    column = 0;
                    if (--row >= 0) out = pixels + (size_t)row * columns * 4;
                }
            }
        }
    }

    ri.FS_FreeFile(file);
    if (width) *width = columns;
    if (height) *height = rows;
    *pic = pixels;
}
