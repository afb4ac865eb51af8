// tr_image_png.cpp -- the PNG reader: every colour type and bit depth of the
// PNG standard, plain or Adam7-interlaced, with palette and tRNS
// transparency; the image data is inflated with the engine's raw deflate
// decoder (puff), neither chunk CRCs nor the zlib check value are verified.
//
// Sections: the read cursor, chunks, the pixel formats, un-filtering and
// conversion, the reader. A bad file gives no image and, apart from the
// size warning (also for pictures larger than the readers accept), no
// message.
#include <stdlib.h>

#include "common/puff.h"
#include "renderer_common/tr_common.h"

#define PNG_SIGNATURE_SIZE 8
#define PNG_CHUNK_HEADER 8  // length and type
#define PNG_CHUNK_CRC 4
#define PNG_IHDR_SIZE 13
#define PNG_MAX_PIXELS 536870911u  // 2^29 - 1: width x height x 4 stays an int

#define PNG_TYPE(a, b, c, d) ((uint32_t)(a) << 24 | (uint32_t)(b) << 16 | (uint32_t)(c) << 8 | (uint32_t)(d))
#define PNG_IHDR PNG_TYPE('I', 'H', 'D', 'R')
#define PNG_PLTE PNG_TYPE('P', 'L', 'T', 'E')
#define PNG_TRNS PNG_TYPE('t', 'R', 'N', 'S')
#define PNG_IDAT PNG_TYPE('I', 'D', 'A', 'T')

// Colour types of the IHDR chunk.
enum { PNG_GREY = 0, PNG_TRUECOLOUR = 2, PNG_INDEXED = 3, PNG_GREY_ALPHA = 4, PNG_TRUECOLOUR_ALPHA = 6 };

static const byte pngSignature[PNG_SIGNATURE_SIZE] = {137, 'P', 'N', 'G', 13, 10, 26, 10};

// ===========================================================================
// the read cursor
// ===========================================================================

typedef struct {
    const byte *buffer;  // the whole file
    uint32_t length;     // its length
    uint32_t pos;        // next byte to read
    uint32_t left;       // bytes after pos
} pngCursor_t;

// The next n bytes, or null when n is 0 or more than are left.
static const byte *PNG_Read(pngCursor_t *c, uint64_t n) {
    if (n == 0 || n > c->left) return NULL;
    const byte *span = c->buffer + c->pos;
    c->pos += (uint32_t)n;
    c->left -= (uint32_t)n;
    return span;
}

static bool PNG_Skip(pngCursor_t *c, uint64_t n) {
    if (n > c->left) return false;
    c->pos += (uint32_t)n;
    c->left -= (uint32_t)n;
    return true;
}

// Back by n bytes, or to the start of the file when full is set.
static bool PNG_Rewind(pngCursor_t *c, uint32_t n, bool full) {
    if (full) n = c->pos;
    if (n > c->pos) return false;
    c->pos -= n;
    c->left += n;
    return true;
}

static inline uint32_t PNG_BigLong(const byte *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// ===========================================================================
// chunks
// ===========================================================================

// Reads the next chunk header: its length and type.
static bool PNG_ChunkHeader(pngCursor_t *c, uint32_t *length, uint32_t *type) {
    const byte *header = PNG_Read(c, PNG_CHUNK_HEADER);
    if (!header) return false;
    *length = PNG_BigLong(header);
    *type = PNG_BigLong(header + 4);
    return true;
}

// Searches forward from the cursor for a chunk of the type and leaves the
// cursor on its header; on failure the cursor stays where it was.
static bool PNG_FindChunk(pngCursor_t *c, uint32_t wanted) {
    const uint32_t start = c->pos;
    uint32_t length = 0, type = 0;
    while (PNG_ChunkHeader(c, &length, &type)) {
        if (type == wanted) return PNG_Rewind(c, PNG_CHUNK_HEADER, false);
        if (!PNG_Skip(c, (uint64_t)length + PNG_CHUNK_CRC)) break;
    }
    PNG_Rewind(c, c->pos - start, false);
    return false;
}

// The data of the chunk at the cursor (of the type found), its CRC skipped.
static const byte *PNG_ChunkData(pngCursor_t *c, uint32_t *length) {
    uint32_t type = 0;
    if (!PNG_ChunkHeader(c, length, &type)) return NULL;
    const byte *data = PNG_Read(c, *length);
    if (!data || !PNG_Skip(c, PNG_CHUNK_CRC)) return NULL;
    return data;
}

// Concatenates the data of the run of IDAT chunks that starts at the cursor
// into a new block; null when the run does not fit the file.
static byte *PNG_ReadImageData(pngCursor_t *c, uint32_t *size) {
    const uint32_t start = c->pos;
    uint64_t total = 0;
    uint32_t length = 0, type = 0;
    while (PNG_ChunkHeader(c, &length, &type) && type == PNG_IDAT) {
        total += length;
        if (!PNG_Skip(c, (uint64_t)length + PNG_CHUNK_CRC)) return NULL;
    }
    if (total == 0 || total > c->length) return NULL;
    PNG_Rewind(c, c->pos - start, false);

    byte *data = (byte *)ri.Malloc((int)total);
    uint32_t filled = 0;
    while (filled < total) {
        PNG_ChunkHeader(c, &length, &type);
        if (length) memcpy(data + filled, PNG_Read(c, length), length);  // measured above: present
        PNG_Skip(c, PNG_CHUNK_CRC);
        filled += length;
    }
    *size = (uint32_t)total;
    return data;
}

// ===========================================================================
// pixel formats
// ===========================================================================

typedef struct {
    int colourType;
    int depth;             // bits per sample
    int bytesPerPixel;     // B: byte distance to the left neighbour
    int pixelsPerByte;     // P: above 1 for samples below 8 bits
    byte palette[256][4];  // indexed images: RGBA entries
    bool transparent;      // a tRNS chunk was found
    byte transparency[6];  // its grey or red, green, blue values, big-endian
} pngFormat_t;

// Bytes and pixels per byte for a colour type and depth; false for the
// combinations the standard does not allow.
static bool PNG_SetFormat(pngFormat_t *f) {
    const int d = f->depth;
    switch (f->colourType) {
        case PNG_GREY:
            if (d == 1 || d == 2 || d == 4) {
                f->bytesPerPixel = 1, f->pixelsPerByte = 8 / d;
                return true;
            }
            if (d == 8 || d == 16) {
                f->bytesPerPixel = d / 8, f->pixelsPerByte = 1;
                return true;
            }
            return false;
        case PNG_TRUECOLOUR:
            if (d != 8 && d != 16) return false;
            f->bytesPerPixel = 3 * d / 8, f->pixelsPerByte = 1;
            return true;
        case PNG_INDEXED:
            if (d != 1 && d != 2 && d != 4 && d != 8) return false;
            f->bytesPerPixel = 1, f->pixelsPerByte = 8 / d;
            return true;
        case PNG_GREY_ALPHA:
            if (d != 8 && d != 16) return false;
            f->bytesPerPixel = 2 * d / 8, f->pixelsPerByte = 1;
            return true;
        case PNG_TRUECOLOUR_ALPHA:
            if (d != 8 && d != 16) return false;
            f->bytesPerPixel = 4 * d / 8, f->pixelsPerByte = 1;
            return true;
        default:
            return false;
    }
}

// Bytes of one row of w pixels, without the filter byte.
static inline uint64_t PNG_RowBytes(const pngFormat_t *f, uint32_t w) {
    return ((uint64_t)f->bytesPerPixel * w + f->pixelsPerByte - 1) / f->pixelsPerByte;
}

// The Adam7 passes: start column and row, column and row step.
typedef struct {
    uint32_t x0, y0, dx, dy;
} pngPass_t;
static const pngPass_t adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
static const pngPass_t wholeImage = {0, 0, 1, 1};

static inline uint32_t PNG_PassSide(uint32_t side, uint32_t start, uint32_t step) {
    return side > start ? (side - start + step - 1) / step : 0;
}

// ===========================================================================
// un-filtering and conversion
// ===========================================================================

static inline int PNG_Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Un-filters rows rows of rowBytes bytes, each after its filter byte, in place.
static bool PNG_Unfilter(byte *data, uint64_t rowBytes, uint32_t rows, int bpp) {
    const byte *up = NULL;
    for (uint32_t y = 0; y < rows; y++) {
        const int filter = data[0];
        byte *row = data + 1;
        for (uint64_t i = 0; i < rowBytes; i++) {
            const int a = i >= (uint64_t)bpp ? row[i - bpp] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= (uint64_t)bpp ? up[i - bpp] : 0;
            switch (filter) {
                case 0: break;
                case 1: row[i] = (byte)(row[i] + a); break;
                case 2: row[i] = (byte)(row[i] + b); break;
                case 3: row[i] = (byte)(row[i] + ((a + b) >> 1)); break;
                case 4: row[i] = (byte)(row[i] + PNG_Paeth(a, b, c)); break;
                default: return false;
            }
        }
        up = row;
        data += rowBytes + 1;
    }
    return true;
}

// The sample of pixel x in a row of samples below 8 bits, most significant first.
static inline int PNG_SmallSample(const byte *row, uint32_t x, int depth) {
    const uint32_t bit = x * (uint32_t)depth;
    return row[bit >> 3] >> (8 - depth - (int)(bit & 7)) & ((1 << depth) - 1);
}

// Converts one pixel of an un-filtered row to RGBA.
static void PNG_ConvertPixel(const pngFormat_t *f, const byte *row, uint32_t x, byte *out) {
    const byte *tr = f->transparency;
    const byte *p = row + (size_t)x * f->bytesPerPixel;
    out[3] = 255;
    switch (f->colourType) {
        case PNG_GREY:
            if (f->depth < 8) {
                static const int scale[5] = {0, 255, 85, 0, 17};
                const int sample = PNG_SmallSample(row, x, f->depth);
                out[0] = out[1] = out[2] = (byte)(sample * scale[f->depth]);
                if (f->transparent && sample == tr[1]) out[3] = 0;
            } else if (f->depth == 8) {
                out[0] = out[1] = out[2] = p[0];
                if (f->transparent && p[0] == tr[1]) out[3] = 0;
            } else {
                out[0] = out[1] = out[2] = p[0];
                if (f->transparent && p[0] == tr[0] && p[1] == tr[1]) out[3] = 0;
            }
            break;
        case PNG_TRUECOLOUR:
            if (f->depth == 8) {
                out[0] = p[0], out[1] = p[1], out[2] = p[2];
                if (f->transparent && p[0] == tr[1] && p[1] == tr[3] && p[2] == tr[5]) out[3] = 0;
            } else {
                out[0] = p[0], out[1] = p[2], out[2] = p[4];
                if (f->transparent && !memcmp(p, tr, 6)) out[3] = 0;
            }
            break;
        case PNG_INDEXED: {
            const int index = f->depth < 8 ? PNG_SmallSample(row, x, f->depth) : p[0];
            memcpy(out, f->palette[index], 4);
            break;
        }
        case PNG_GREY_ALPHA: {
            const int step = f->depth / 8;
            out[0] = out[1] = out[2] = p[0];
            out[3] = p[step];
            break;
        }
        default: {  // true colour with alpha
            const int step = f->depth / 8;
            out[0] = p[0], out[1] = p[step], out[2] = p[2 * step], out[3] = p[3 * step];
            break;
        }
    }
}

// ===========================================================================
// the reader
// ===========================================================================

// Reads the palette and transparency chunks after IHDR.
static bool PNG_ReadPalette(pngCursor_t *c, pngFormat_t *f) {
    for (int i = 0; i < 256; i++) f->palette[i][0] = f->palette[i][1] = f->palette[i][2] = 0, f->palette[i][3] = 255;
    uint32_t length = 0;
    if (f->colourType == PNG_INDEXED) {
        const byte *data;
        if (!PNG_FindChunk(c, PNG_PLTE) || !(data = PNG_ChunkData(c, &length)) || length % 3) return false;
        // entries past the 256th cannot be indexed by 8-bit samples
        const uint32_t entries = length / 3 > 256 ? 256 : length / 3;
        for (uint32_t i = 0; i < entries; i++) memcpy(f->palette[i], data + i * 3, 3);
    }
    if (!PNG_FindChunk(c, PNG_TRNS)) return true;
    const byte *data = PNG_ChunkData(c, &length);
    if (!data) return false;
    switch (f->colourType) {
        case PNG_GREY:
            if (length != 2) return false;
            memcpy(f->transparency, data, 2);
            break;
        case PNG_TRUECOLOUR:
            if (length != 6) return false;
            memcpy(f->transparency, data, 6);
            break;
        case PNG_INDEXED:
            if (length > 256) return false;
            for (uint32_t i = 0; i < length; i++) f->palette[i][3] = data[i];
            break;
        default:
            return false;
    }
    f->transparent = true;
    return true;
}

// Bytes the inflated image must have: each row of each pass after its
// filter byte, a pass whose rows hold no bytes having none at all.
static uint64_t PNG_ImageBytes(const pngFormat_t *f, uint32_t w, uint32_t h, bool interlaced) {
    const pngPass_t *passes = interlaced ? adam7 : &wholeImage;
    uint64_t total = 0;
    for (int i = 0; i < (interlaced ? 7 : 1); i++) {
        const uint64_t rowBytes = PNG_RowBytes(f, PNG_PassSide(w, passes[i].x0, passes[i].dx));
        if (rowBytes) total += (rowBytes + 1) * PNG_PassSide(h, passes[i].y0, passes[i].dy);
    }
    return total;
}

// Un-filters and converts the inflated image into pixels, pass by pass.
static bool PNG_Decode(const pngFormat_t *f, byte *data, uint32_t w, uint32_t h, bool interlaced, byte *pixels) {
    const pngPass_t *passes = interlaced ? adam7 : &wholeImage;
    for (int i = 0; i < (interlaced ? 7 : 1); i++) {
        const pngPass_t *pass = &passes[i];
        const uint32_t pw = PNG_PassSide(w, pass->x0, pass->dx), ph = PNG_PassSide(h, pass->y0, pass->dy);
        const uint64_t rowBytes = PNG_RowBytes(f, pw);
        if (!rowBytes || !ph) continue;
        if (!PNG_Unfilter(data, rowBytes, ph, f->bytesPerPixel)) return false;
        for (uint32_t y = 0; y < ph; y++) {
            const byte *row = data + y * (rowBytes + 1) + 1;
            const size_t outRow = (size_t)(pass->y0 + y * pass->dy) * w;
            for (uint32_t x = 0; x < pw; x++) PNG_ConvertPixel(f, row, x, pixels + (outRow + pass->x0 + (size_t)x * pass->dx) * 4);
        }
        data += (rowBytes + 1) * ph;
    }
    return true;
}

void R_LoadPNG(const char *name, byte **pic, int *width, int *height) {
    void *file;
    long length = ri.FS_ReadFile(name, &file);
    if (!file) return;
    if (length < 0 || length > 0x7fffffff) {
        ri.FS_FreeFile(file);
        return;
    }

    pngCursor_t *c = (pngCursor_t *)ri.Malloc(sizeof(pngCursor_t));
    c->buffer = (const byte *)file;
    c->length = (uint32_t)length;
    c->pos = 0;
    c->left = c->length;
    pngFormat_t *f = (pngFormat_t *)ri.Malloc(sizeof(pngFormat_t));
    memset(f, 0, sizeof(*f));
    byte *compressed = NULL, *inflated = NULL, *pixels = NULL;
    uint32_t w = 0, h = 0;

    do {
        const byte *signature = PNG_Read(c, PNG_SIGNATURE_SIZE);
        if (!signature || memcmp(signature, pngSignature, PNG_SIGNATURE_SIZE)) break;
        uint32_t chunkLength = 0, type = 0;
        if (!PNG_ChunkHeader(c, &chunkLength, &type) || type != PNG_IHDR || chunkLength != PNG_IHDR_SIZE) break;
        const byte *ihdr = PNG_Read(c, PNG_IHDR_SIZE);
        if (!ihdr || !PNG_Skip(c, PNG_CHUNK_CRC)) break;

        w = PNG_BigLong(ihdr);
        h = PNG_BigLong(ihdr + 4);
        if (!w || !h || PNG_MAX_PIXELS / h < w || !R_ImageSizeFits(w, h)) {
            ri.Printf(PRINTLVL_WARNING, "%s: invalid image size\n", name);
            break;
        }
        f->depth = ihdr[8];
        f->colourType = ihdr[9];
        const int interlace = ihdr[12];
        if (ihdr[10] != 0 || ihdr[11] != 0 || (interlace != 0 && interlace != 1)) break;
        if (!PNG_SetFormat(f)) break;
        if (!PNG_ReadPalette(c, f)) break;

        // the image data, from the first IDAT on; the zlib header and the
        // check value around the deflate stream are left aside
        PNG_Rewind(c, 0, true);
        PNG_Skip(c, PNG_SIGNATURE_SIZE);
        uint32_t compressedSize = 0;
        if (!PNG_FindChunk(c, PNG_IDAT) || !(compressed = PNG_ReadImageData(c, &compressedSize)) || compressedSize < 6) break;
        uint32_t streamLength = compressedSize - 6, inflatedSize = 0;
        if (puff(NULL, &inflatedSize, compressed + 2, &streamLength) != 0 || inflatedSize == 0) break;
        if (inflatedSize > 0x7fffffff || inflatedSize != PNG_ImageBytes(f, w, h, interlace == 1)) break;
        inflated = (byte *)ri.Malloc((int)inflatedSize);
        streamLength = compressedSize - 6;
        if (puff(inflated, &inflatedSize, compressed + 2, &streamLength) != 0) break;
        ri.Free(compressed);
        compressed = NULL;

        pixels = (byte *)ri.Malloc((int)((uint64_t)w * h * 4));
        if (!PNG_Decode(f, inflated, w, h, interlace == 1, pixels)) {
            ri.Free(pixels);
            pixels = NULL;
        }
    } while (0);

    if (compressed) ri.Free(compressed);
    if (inflated) ri.Free(inflated);
    ri.Free(f);
    ri.Free(c);
    ri.FS_FreeFile(file);
    if (!pixels) return;
    if (width) *width = (int)w;
    if (height) *height = (int)h;
    *pic = pixels;
}
