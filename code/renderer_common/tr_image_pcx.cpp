// tr_image_pcx.cpp -- the PCX reader: 8-bit run-length pictures with the
// 256-colour palette at the end of the file.
//
// A bad PCX file is never an error: the reader prints why and gives no image.
#include "renderer_common/tr_common.h"

#define PCX_HEADER_SIZE 128
#define PCX_PALETTE_TAIL 769  // the marker byte 12 and 256 red, green, blue triples
#define PCX_MAX_SIDE 1024     // width and height stay below this

void R_LoadPCX(const char *name, byte **pic, int *width, int *height) {
    void *file;
    long length = ri.FS_ReadFile(name, &file);
    if (!file) return;
    const byte *buf = (const byte *)file;

    if (length < PCX_HEADER_SIZE) {
        ri.Printf(PRINTLVL_NORMAL, "PCX truncated: %s\n", name);
        ri.FS_FreeFile(file);
        return;
    }

    // xmin and ymin are ignored; the sums do not wrap, so a maximum of 65535
    // is a picture too wide rather than an empty one
    const int columns = R_LittleShortAt(buf + 8) + 1;
    const int rows = R_LittleShortAt(buf + 10) + 1;
    const int bits = buf[3];
    if (buf[0] != 10 || buf[1] != 5 || buf[2] != 1 || buf[65] != 1 || bits != 8 || columns >= PCX_MAX_SIDE || rows >= PCX_MAX_SIDE) {
        ri.Printf(PRINTLVL_NORMAL, "Bad or unsupported pcx file %s (%dx%d@%d)\n", name, columns, rows, bits);
        ri.FS_FreeFile(file);
        return;
    }

    // one stream for the whole picture; bytes per line are not used
    const int size = columns * rows;
    byte *indexes = (byte *)ri.Malloc(size);
    long pos = PCX_HEADER_SIZE;
    int filled = 0;
    while (filled < size) {
        if (pos >= length) break;
        int value = buf[pos++];
        int count = 1;
        if ((value & 0xc0) == 0xc0) {
            count = value & 0x3f;
            if (pos >= length) break;
            value = buf[pos++];
        }
        // a run past the end of the picture fills what is left of it
        if (count > size - filled) count = size - filled;
        memset(indexes + filled, value, (size_t)count);
        filled += count;
    }
    if (filled < size) {
        ri.Printf(PRINTLVL_NORMAL, "PCX file truncated: %s\n", name);
        ri.Free(indexes);
        ri.FS_FreeFile(file);
        return;
    }

    const long paletteAt = length - PCX_PALETTE_TAIL;
    if (paletteAt < PCX_HEADER_SIZE || buf[paletteAt] != 12 || pos > paletteAt) {
        ri.Printf(PRINTLVL_NORMAL, "PCX missing palette: %s\n", name);
        ri.Free(indexes);
        ri.FS_FreeFile(file);
        return;
    }

    const byte *palette = buf + paletteAt + 1;
    byte *pixels = (byte *)ri.Malloc(size * 4);
    for (int i = 0; i < size; i++) {
        const byte *entry = palette + indexes[i] * 3;
        pixels[i * 4 + 0] = entry[0];
        pixels[i * 4 + 1] = entry[1];
        pixels[i * 4 + 2] = entry[2];
        pixels[i * 4 + 3] = 255;
    }

    ri.Free(indexes);
    ri.FS_FreeFile(file);
    if (width) *width = columns;
    if (height) *height = rows;
    *pic = pixels;
}
