// tr_common.h -- what both renderer libraries share: the engine's import
// table, the window and GL context, the GL entry points and the common
// helpers of code/renderer_common. Each renderer library defines `ri`, the
// console variables below (registered by its R_Register) and the operations
// at the end of this header.
#pragma once

#include "renderer_common/tr_public.h"
#include "renderer_common/ygl.h"

// The library's copy of the engine's import table, filled by GetRefAPI.
extern renderImport_t ri;

// ===========================================================================
// the renderer library's console variables read by the common code
// ===========================================================================

extern cvarRecord_t *r_allowExtensions;
extern cvarRecord_t *r_ext_compress_textures;
extern cvarRecord_t *r_ext_texture_env_add;
extern cvarRecord_t *r_ext_multitexture;
extern cvarRecord_t *r_ext_compiled_vertex_array;
extern cvarRecord_t *r_ext_texture_filter_anisotropic;
extern cvarRecord_t *r_ext_max_anisotropy;
extern cvarRecord_t *r_mode;
extern cvarRecord_t *r_fullscreen;
extern cvarRecord_t *r_noborder;
extern cvarRecord_t *r_colorbits;
extern cvarRecord_t *r_depthbits;
extern cvarRecord_t *r_stencilbits;
extern cvarRecord_t *r_ext_multisample;
extern cvarRecord_t *r_stereoEnabled;
extern cvarRecord_t *r_swapInterval;
extern cvarRecord_t *r_ignorehwgamma;
extern cvarRecord_t *r_drawBuffer;

// ===========================================================================
// sdl_glimp.cpp -- window and GL context
// ===========================================================================

// The renderer's description of its GL context (copied to the modules).
extern glConfig_t glConfig;
extern float displayAspect;  // desktop width / height, orders the display modes

// GLimp_SetMode results.
enum { RSERR_OK = 0, RSERR_INVALID_MODE = 2 };

void GLimp_Init(qboolean fixedFunction);
qboolean GLimp_StartDriverAndSetMode(int mode, qboolean fullscreen, qboolean noborder, qboolean fixedFunction);
int GLimp_SetMode(int mode, qboolean fullscreen, qboolean noborder, qboolean fixedFunction);
void GLimp_DetectAvailableModes(void);
int GLimp_CompareModes(const void *a, const void *b);
void GLimp_EndFrame(void);
void GLimp_SetGamma(const unsigned char red[256], const unsigned char green[256], const unsigned char blue[256]);
void GLimp_Shutdown(void);
void GLimp_Minimize(void);
void GLimp_LogComment(const char *comment);

// ===========================================================================
// ygl.cpp -- GL entry points and extensions
// ===========================================================================

// Resolves the entry points of the current context; fatal for a GL version
// below the library's need, false when a name is missing.
qboolean GLimp_GetProcAddresses(qboolean fixedFunction);
void GLimp_ClearProcAddresses(void);
// The extension checks, once per GLimp_Init.
void GLimp_InitExtensions(qboolean fixedFunction);

// ===========================================================================
// image file readers (tr_image_tga/bmp/pcx/png/jpg.cpp) and the JPEG writer
// ===========================================================================

// Each reads an image file through the file system into a new Malloc block
// of width x height RGBA pixels, rows from the top; *pic stays as it was
// when there is no image (a missing file is not an error). TGA, BMP and JPEG
// faults are drop errors. width and height may be null except for JPEG.
void R_LoadTGA(const char *name, byte **pic, int *width, int *height);
void R_LoadBMP(const char *name, byte **pic, int *width, int *height);
void R_LoadPCX(const char *name, byte **pic, int *width, int *height);
void R_LoadPNG(const char *name, byte **pic, int *width, int *height);
void R_LoadJPG(const char *name, byte **pic, int *width, int *height);

// The widest and tallest picture a reader accepts.
#define R_MAX_IMAGE_SIDE 8192
// Whether a picture of that size may be decoded: its sides within
// R_MAX_IMAGE_SIDE and its RGBA pixels within what the zone can spare. The
// readers ask before they allocate; one that is refused prints its warning
// and gives no image, as for a missing file.
bool R_ImageSizeFits(uint64_t width, uint64_t height);

// Encodes RGB rows (bottom row first, each followed by padding bytes) into
// the buffer; the bytes written, 0 after a libjpeg error. A buffer too
// small for the result is a fatal error.
size_t RE_SaveJPGToBuffer(byte *buffer, size_t bufSize, int quality, int imageWidth, int imageHeight, byte *imageBuffer, int padding);
// Bytes that hold any JPEG of a picture of that size, headers included.
size_t RE_JPGBufferSize(int imageWidth, int imageHeight);
// The same into a file of the home game folder.
void RE_SaveJPG(const char *filename, int quality, int imageWidth, int imageHeight, byte *imageBuffer, int padding);

// Little-endian fields of the image and font files.
static inline int R_LittleShortAt(const byte *p) { return p[0] | p[1] << 8; }
static inline uint32_t R_LittleLongAt(const byte *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// ===========================================================================
// tr_font.cpp -- registered fonts
// ===========================================================================

void R_InitFreeType(void);  // forgets the registered fonts
void R_DoneFreeType(void);
void RE_RegisterFont(const char *fontName, int pointSize, fontInfo_t *font);

// ===========================================================================
// tr_noise.cpp -- noise tables
// ===========================================================================

extern float s_noise_table[1024];
extern int s_noise_perm[1024];
extern int s_random[1024];
void R_NoiseInit(void);
float R_NoiseGet4f(float x, float y, float z, double t);  // in [-1, 1]
int R_RandomOn(double t);                                 // 0 or 1

// ===========================================================================
// served by each renderer library (its shared/ operations)
// ===========================================================================

// Runs what the render queue holds (before GL is touched outside it).
void R_IssuePendingRenderCommands(void);
// Handle of a 2-D shader without mipmaps.
qhandle_t RE_RegisterShaderNoMip(const char *name);
// Width, height and window aspect of video mode `mode` (-1 the custom size,
// 0..11 the mode table); 0 for any other mode, the outputs untouched.
int R_GetModeInfo(int *width, int *height, float *windowAspect, int mode);
