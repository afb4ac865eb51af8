// tr_screenshot.cpp -- what is on screen, written out: the "screenshot" and
// "screenshotJPEG" commands with their numbered names, the queued shot with
// the TGA and JPEG writers its back-end handler calls when the frame is
// finished, and the 128 x 128 level shot. Every capture reads the window
// through RB_ReadPixels; the handlers of the screenshot and video-frame
// commands belong to each library's back end.
#include <stdint.h>
#include <string.h>

#include "tr_local.h"

#define SHOT_NAME_SIZE 260
#define TGA_HEADER_SIZE 18
#define LEVELSHOT_SIZE 128

// Next number to try, TGA and JPEG; only moves forward while the library is loaded.
static int lastNumber[2] = {-1, -1};
// The name a queued screenshot command points at.
static char screenshotName[SHOT_NAME_SIZE];

// ===========================================================================
// reading the window
// ===========================================================================

// A temporary block with the rectangle as RGB rows, bottom row first, each
// padded to GL's pack alignment. On entry *offset is the room to keep in
// front of the pixels; on return the pixels' offset in the block.
byte *RB_ReadPixels(int x, int y, int width, int height, size_t *offset, int *padlen) {
    GLint packAlign = 1;
    yglGetIntegerv(GL_PACK_ALIGNMENT, &packAlign);
    const int lineLen = width * 3, padWidth = R_PadTo(lineLen, packAlign);
    byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(padWidth * height + (int)*offset + packAlign - 1);
    byte *start = R_AlignPointer(buffer + *offset, packAlign);
    yglReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, start);
    *offset = (size_t)(start - buffer);
    *padlen = padWidth - lineLen;
    return buffer;
}

static void R_WriteTGAHeader(byte *header, int width, int height) {
    memset(header, 0, TGA_HEADER_SIZE);
    header[2] = 2;  // uncompressed true colour
    header[12] = (byte)(width & 255);
    header[13] = (byte)(width >> 8);
    header[14] = (byte)(height & 255);
    header[15] = (byte)(height >> 8);
    header[16] = 24;
}

// RGB rows with padLen bytes after each into BGR rows with dstPad zero bytes
// after each; the destination may be the source (it never runs ahead).
void R_RowsToBGR(byte *dst, const byte *src, int width, int height, int srcPad, int dstPad) {
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++, src += 3, dst += 3) {
            const byte r = src[0], g = src[1], b = src[2];
            dst[0] = b;
            dst[1] = g;
            dst[2] = r;
        }
        src += srcPad;
        for (int i = 0; i < dstPad; i++) *dst++ = 0;
    }
}

// ===========================================================================
// back end: the captures the screenshot command's handler takes
// ===========================================================================

void RB_TakeScreenshot(int x, int y, int width, int height, const char *fileName) {
    size_t offset = TGA_HEADER_SIZE;
    int padlen;
    byte *buffer = RB_ReadPixels(x, y, width, height, &offset, &padlen);
    byte *pixels = buffer + offset;
    R_WriteTGAHeader(pixels - TGA_HEADER_SIZE, width, height);
    R_RowsToBGR(pixels, pixels, width, height, padlen, 0);
    if (glConfig.hardwareGamma) R_GammaCorrect(pixels, width * height * 3);  // the picture as the screen shows it
    ri.FS_WriteFile(fileName, pixels - TGA_HEADER_SIZE, TGA_HEADER_SIZE + width * height * 3);
    ri.Hunk_FreeTempMemory(buffer);
}

void RB_TakeScreenshotJPEG(int x, int y, int width, int height, const char *fileName) {
    size_t offset = 0;
    int padlen;
    byte *buffer = RB_ReadPixels(x, y, width, height, &offset, &padlen);
    if (glConfig.hardwareGamma) R_GammaCorrect(buffer + offset, (width * 3 + padlen) * height);
    RE_SaveJPG(fileName, r_screenshotJpegQuality->integer, width, height, buffer + offset, padlen);
    ri.Hunk_FreeTempMemory(buffer);
}

// ===========================================================================
// front end: commands and names
// ===========================================================================

void R_TakeScreenshot(int x, int y, int width, int height, const char *name, qboolean jpeg) {
    screenshotCommand_t *cmd = (screenshotCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RCMD_SCREENSHOT;
    cmd->x = x;
    cmd->y = y;
    cmd->width = width;
    cmd->height = height;
    Y_strncpyz(screenshotName, name, sizeof(screenshotName));
    cmd->fileName = screenshotName;
    cmd->jpeg = jpeg;
}

static void R_NumberedFilename(int lastNumber, char *fileName, const char *extension) {
    if (lastNumber < 0 || lastNumber > 9999) {
        Com_sprintf(fileName, SHOT_NAME_SIZE, "screenshots/shot9999.%s", extension);
        return;
    }
    Com_sprintf(fileName, SHOT_NAME_SIZE, "screenshots/shot%i%i%i%i.%s", lastNumber / 1000, lastNumber / 100 % 10,
                lastNumber / 10 % 10, lastNumber % 10, extension);
}

void R_ScreenshotFilename(int lastNumber, char *fileName) { R_NumberedFilename(lastNumber, fileName, "tga"); }

void R_ScreenshotFilenameJPEG(int lastNumber, char *fileName) { R_NumberedFilename(lastNumber, fileName, "jpg"); }

void R_LevelShot(void) {
    if (!tr.world) {  // the picture is named after the loaded world
        ri.Printf(PRINTLVL_WARNING, "R_LevelShot: no world loaded\n");
        return;
    }
    char checkname[SHOT_NAME_SIZE];
    Com_sprintf(checkname, sizeof(checkname), "levelshots/%s.tga", tr.world->baseName);

    const int width = glConfig.windowWidth, height = glConfig.windowHeight;
    size_t offset = 0;
    int padlen;
    byte *allsource = RB_ReadPixels(0, 0, width, height, &offset, &padlen);
    const byte *source = allsource + offset;
    const int stride = width * 3 + padlen;

    const int size = TGA_HEADER_SIZE + LEVELSHOT_SIZE * LEVELSHOT_SIZE * 3;
    byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(size);
    R_WriteTGAHeader(buffer, LEVELSHOT_SIZE, LEVELSHOT_SIZE);

    // each output pixel averages 4 x 3 samples of the window
    const float xScale = width / 512.0f, yScale = height / 384.0f;
    for (int y = 0; y < LEVELSHOT_SIZE; y++) {
        for (int x = 0; x < LEVELSHOT_SIZE; x++) {
            int r = 0, g = 0, b = 0;
            for (int yy = 0; yy < 3; yy++) {
                for (int xx = 0; xx < 4; xx++) {
                    const byte *src =
                        source + 3 * (int)((x * 4 + xx) * xScale) + (int)((y * 3 + yy) * yScale) * stride;
                    r += src[0];
                    g += src[1];
                    b += src[2];
                }
            }
            byte *dst = buffer + TGA_HEADER_SIZE + (y * LEVELSHOT_SIZE + x) * 3;
            dst[0] = (byte)(b / 12);
            dst[1] = (byte)(g / 12);
            dst[2] = (byte)(r / 12);
        }
    }
    if (glConfig.hardwareGamma) R_GammaCorrect(buffer + TGA_HEADER_SIZE, LEVELSHOT_SIZE * LEVELSHOT_SIZE * 3);
    ri.FS_WriteFile(checkname, buffer, size);
    ri.Hunk_FreeTempMemory(buffer);
    ri.Hunk_FreeTempMemory(allsource);
    ri.Printf(PRINTLVL_NORMAL, "Wrote %s\n", checkname);
}

// The two commands: "levelshot", "silent", a name, or the next free number.
static void R_ScreenShotCommand(qboolean jpeg) {
    const char *arg = ri.Cmd_Argv(1);
    if (!strcmp(arg, "levelshot")) {
        R_LevelShot();
        return;
    }
    const bool silent = !strcmp(arg, "silent");
    char checkname[SHOT_NAME_SIZE];
    if (!silent && ri.Cmd_Argc() == 2) {
        Com_sprintf(checkname, sizeof(checkname), "screenshots/%s.%s", arg, jpeg ? "jpg" : "tga");
    } else {
        int *number = &lastNumber[jpeg ? 1 : 0];
        if (*number == -1) *number = 0;
        for (; *number <= 9999; (*number)++) {
            R_NumberedFilename(*number, checkname, jpeg ? "jpg" : "tga");
            if (!ri.FS_FileExists(checkname)) break;
        }
        // a TGA shot never takes the last number, a JPEG shot can
        if (*number > (jpeg ? 9999 : 9998)) {
            ri.Printf(PRINTLVL_NORMAL, "ScreenShot: Couldn't create a file\n");
            return;
        }
        (*number)++;
    }
    R_TakeScreenshot(0, 0, glConfig.windowWidth, glConfig.windowHeight, checkname, jpeg);
    if (!silent) ri.Printf(PRINTLVL_NORMAL, "Wrote %s\n", checkname);
}

void R_ScreenShot_f(void) { R_ScreenShotCommand(qfalse); }

void R_ScreenShotJPEG_f(void) { R_ScreenShotCommand(qtrue); }

// ===========================================================================
// the back end's screenshot and video frame commands
// ===========================================================================

const void *RB_TakeScreenshotCmd(const void *data) {
    const screenshotCommand_t *cmd = (const screenshotCommand_t *)data;
    if (tess.numIndexes) RB_EndSurface();  // the pictures queued before the shot belong in it
    if (cmd->jpeg)
        RB_TakeScreenshotJPEG(cmd->x, cmd->y, cmd->width, cmd->height, cmd->fileName);
    else
        RB_TakeScreenshot(cmd->x, cmd->y, cmd->width, cmd->height, cmd->fileName);
    return cmd + 1;
}

const void *RB_TakeVideoFrameCmd(const void *data) {
    const videoFrameCommand_t *cmd = (const videoFrameCommand_t *)data;
    if (tess.numIndexes) RB_EndSurface();
    GLint packAlign = 1;
    yglGetIntegerv(GL_PACK_ALIGNMENT, &packAlign);
    const int lineLen = cmd->width * 3, padWidth = R_PadTo(lineLen, packAlign);
    const int aviPadWidth = R_PadTo(lineLen, 4);
    byte *capture = R_AlignPointer(cmd->captureBuffer, packAlign);
    yglReadPixels(0, 0, cmd->width, cmd->height, GL_RGB, GL_UNSIGNED_BYTE, capture);
    if (glConfig.hardwareGamma) R_GammaCorrect(capture, padWidth * cmd->height);

    if (cmd->motionJpeg) {
        // sized for libjpeg's worst case: the headers of a small frame alone
        // outgrow 3 bytes per pixel, which is all the encode buffer holds
        const size_t size = RE_JPGBufferSize(cmd->width, cmd->height);
        byte *jpeg = (byte *)ri.Hunk_AllocateTempMemory((int)size);
        const size_t written = RE_SaveJPGToBuffer(jpeg, size, r_aviMotionJpegQuality->integer, cmd->width, cmd->height,
                                                  capture, padWidth - lineLen);
        ri.CL_WriteAVIVideoFrame(jpeg, (int)written);
        ri.Hunk_FreeTempMemory(jpeg);
    } else {
        R_RowsToBGR(cmd->encodeBuffer, capture, cmd->width, cmd->height, padWidth - lineLen, aviPadWidth - lineLen);
        ri.CL_WriteAVIVideoFrame(cmd->encodeBuffer, aviPadWidth * cmd->height);
    }
    return cmd + 1;
}

// Adds the frame's overdraw (the stencil values counted up by every drawn
// pixel) to the back end's counters.
void RB_CountOverdraw(void) {
    GLint packAlign = 1;
    yglGetIntegerv(GL_PACK_ALIGNMENT, &packAlign);
    const int w = glConfig.windowWidth, h = glConfig.windowHeight;
    const int rowLength = (w + packAlign - 1) & ~(packAlign - 1);
    byte *stencil = (byte *)ri.Hunk_AllocateTempMemory(rowLength * h);
    yglReadPixels(0, 0, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
    long sum = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) sum += stencil[y * rowLength + x];
    backEnd.pc.c_overDraw += sum;
    ri.Hunk_FreeTempMemory(stencil);
}
