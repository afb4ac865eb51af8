// tr_image_jpg.cpp -- JPEG through libjpeg: the reader (decoding from the
// file's bytes in memory into RGBA) and the writer (RGB rows, bottom row
// first as GL reads them back, into a caller's buffer or a file).
//
// libjpeg reports a fault through its error exit, which here prints the
// library's message and jumps back into the reader or writer; the jump
// crosses only libjpeg's frames and ours, none of which owns anything.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "renderer_common/tr_common.h"

#define JPG_MAX_PIXELS 536870911u  // 2^29 - 1: width x height x 4 stays an int

// ===========================================================================
// the error handler shared by both directions
// ===========================================================================

typedef struct {
    struct jpeg_error_mgr pub;  // libjpeg's part, first
    jmp_buf recovery;           // where the error exit returns to
} jpgError_t;

static void JPG_ErrorExit(j_common_ptr cinfo) {
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    ri.Printf(PRINTLVL_NORMAL, "Error: %s", buffer);
    longjmp(((jpgError_t *)cinfo->err)->recovery, 1);
}

static void JPG_OutputMessage(j_common_ptr cinfo) {
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    ri.Printf(PRINTLVL_NORMAL, "%s\n", buffer);
}

static void JPG_SetErrorHandler(jpgError_t *err) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = JPG_ErrorExit;
    err->pub.output_message = JPG_OutputMessage;
}

// ===========================================================================
// the reader
// ===========================================================================

// What the reader owns, kept outside its frame so that it survives the jump.
typedef struct {
    struct jpeg_decompress_struct cinfo;
    jpgError_t err;
    void *file;
    byte *pixels;
} jpgReader_t;

void R_LoadJPG(const char *name, byte **pic, int *width, int *height) {
    void *file;
    long length = ri.FS_ReadFile(name, &file);
    if (!file) return;

    jpgReader_t *r = (jpgReader_t *)ri.Malloc(sizeof(jpgReader_t));
    memset(r, 0, sizeof(*r));
    r->file = file;
    r->cinfo.err = &r->err.pub;
    JPG_SetErrorHandler(&r->err);
    if (setjmp(r->err.recovery)) {
        jpeg_destroy_decompress(&r->cinfo);
        if (r->pixels) ri.Free(r->pixels);
        ri.FS_FreeFile(r->file);
        ri.Free(r);
        ri.Printf(PRINTLVL_NORMAL, ", loading file %s\n", name);
        return;
    }

    // the picture's size from its header; libjpeg's own memory is given back
    // before the pixels are allocated, so an allocation that raises an error
    // leaves none of it behind
    jpeg_create_decompress(&r->cinfo);
    jpeg_mem_src(&r->cinfo, (unsigned char *)file, (unsigned long)length);
    jpeg_read_header(&r->cinfo, TRUE);
    r->cinfo.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&r->cinfo);
    const uint64_t columns = r->cinfo.output_width, rows = r->cinfo.output_height;
    const int components = r->cinfo.output_components;
    jpeg_destroy_decompress(&r->cinfo);
    if (!columns || !rows || columns * rows > JPG_MAX_PIXELS || components != 3) {
        ri.FS_FreeFile(file);
        ri.Free(r);
        ri.Error(ERRLVL_DROP, "LoadJPG: %s has an invalid image format: %dx%d*4=%d, components: %d", name, (int)columns, (int)rows,
                 (int)(uint32_t)(columns * rows * 4), components);
    }
    if (!R_ImageSizeFits(columns, rows)) {
        ri.FS_FreeFile(file);
        ri.Free(r);
        ri.Printf(PRINTLVL_WARNING, "LoadJPG: %s is too large: %dx%d\n", name, (int)columns, (int)rows);
        return;
    }
    r->pixels = (byte *)ri.Malloc((int)(columns * rows * 4));

    jpeg_create_decompress(&r->cinfo);
    jpeg_mem_src(&r->cinfo, (unsigned char *)file, (unsigned long)length);
    jpeg_read_header(&r->cinfo, TRUE);
    r->cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&r->cinfo);
    if (r->cinfo.output_width != columns || r->cinfo.output_height != rows || r->cinfo.output_components != 3)
        longjmp(r->err.recovery, 1);  // the same bytes read twice: never

    // packed RGB rows first, then spread to RGBA from the last pixel back
    const size_t rowBytes = (size_t)columns * 3;
    while (r->cinfo.output_scanline < r->cinfo.output_height) {
        JSAMPROW row = r->pixels + rowBytes * r->cinfo.output_scanline;
        jpeg_read_scanlines(&r->cinfo, &row, 1);
    }
    byte *pixels = r->pixels;
    for (size_t i = (size_t)(columns * rows); i-- > 0;) {
        pixels[i * 4 + 3] = 255;
        pixels[i * 4 + 2] = pixels[i * 3 + 2];
        pixels[i * 4 + 1] = pixels[i * 3 + 1];
        pixels[i * 4 + 0] = pixels[i * 3 + 0];
    }

    jpeg_finish_decompress(&r->cinfo);
    jpeg_destroy_decompress(&r->cinfo);
    ri.FS_FreeFile(file);
    ri.Free(r);
    if (width) *width = (int)columns;
    if (height) *height = (int)rows;
    *pic = pixels;
}

// ===========================================================================
// the writer
// ===========================================================================

// The caller's buffer as libjpeg's destination: it never grows.
typedef struct {
    struct jpeg_destination_mgr pub;
    byte *buffer;
    size_t size;
} jpgDestination_t;

typedef struct {
    struct jpeg_compress_struct cinfo;
    jpgError_t err;
    jpgDestination_t dest;
} jpgWriter_t;

static void JPG_InitDestination(j_compress_ptr cinfo) {
    jpgDestination_t *dest = (jpgDestination_t *)cinfo->dest;
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->size;
}

static boolean JPG_EmptyOutputBuffer(j_compress_ptr cinfo) {
    const int size = (int)((jpgDestination_t *)cinfo->dest)->size;
    jpeg_destroy_compress(cinfo);
    ri.Free((jpgWriter_t *)cinfo);  // the compressor is the writer's first member
    ri.Error(ERRLVL_FATAL, "Output buffer for encoded JPEG image has insufficient size of %d bytes", size);
    return FALSE;  // not reached
}

static void JPG_TermDestination(j_compress_ptr cinfo) {}

size_t RE_SaveJPGToBuffer(byte *buffer, size_t bufSize, int quality, int imageWidth, int imageHeight, byte *imageBuffer, int padding) {
    jpgWriter_t *w = (jpgWriter_t *)ri.Malloc(sizeof(jpgWriter_t));
    memset(w, 0, sizeof(*w));
    w->cinfo.err = &w->err.pub;
    JPG_SetErrorHandler(&w->err);
    if (setjmp(w->err.recovery)) {
        jpeg_destroy_compress(&w->cinfo);
        ri.Free(w);
        ri.Printf(PRINTLVL_NORMAL, "\n");
        return 0;
    }

    jpeg_create_compress(&w->cinfo);
    w->dest.pub.init_destination = JPG_InitDestination;
    w->dest.pub.empty_output_buffer = JPG_EmptyOutputBuffer;
    w->dest.pub.term_destination = JPG_TermDestination;
    w->dest.buffer = buffer;
    w->dest.size = bufSize;
    w->cinfo.dest = &w->dest.pub;

    w->cinfo.image_width = (JDIMENSION)imageWidth;
    w->cinfo.image_height = (JDIMENSION)imageHeight;
    w->cinfo.input_components = 3;
    w->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&w->cinfo);
    jpeg_set_quality(&w->cinfo, quality, TRUE);
    if (quality > 84) {  // no chroma subsampling at high quality
        w->cinfo.comp_info[0].h_samp_factor = 1;
        w->cinfo.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&w->cinfo, TRUE);

    const size_t rowStride = (size_t)imageWidth * 3 + (size_t)padding;
    while (w->cinfo.next_scanline < w->cinfo.image_height) {
        JSAMPROW row = imageBuffer + rowStride * (w->cinfo.image_height - 1 - w->cinfo.next_scanline);
        jpeg_write_scanlines(&w->cinfo, &row, 1);
    }
    jpeg_finish_compress(&w->cinfo);

    const size_t written = bufSize - w->dest.pub.free_in_buffer;
    jpeg_destroy_compress(&w->cinfo);
    ri.Free(w);
    return written;
}

// Room for any JPEG of the picture: the worst case of libjpeg's baseline
// coding without subsampling (6 bytes per pixel of the picture padded to
// whole 16 x 16 blocks) and the headers, so that small pictures, whose
// headers alone outgrow 3 bytes per pixel, still fit.
size_t RE_JPGBufferSize(int imageWidth, int imageHeight) {
    const size_t w = ((size_t)imageWidth + 15) & ~(size_t)15, h = ((size_t)imageHeight + 15) & ~(size_t)15;
    return w * h * 6 + 2048;
}

void RE_SaveJPG(const char *filename, int quality, int imageWidth, int imageHeight, byte *imageBuffer, int padding) {
    const size_t bufSize = RE_JPGBufferSize(imageWidth, imageHeight);
    byte *out = (byte *)ri.Hunk_AllocateTempMemory((int)bufSize);
    const size_t size = RE_SaveJPGToBuffer(out, bufSize, quality, imageWidth, imageHeight, imageBuffer, padding);
    ri.FS_WriteFile(filename, out, (int)size);
    ri.Hunk_FreeTempMemory(out);
}
