// cl_cin.cpp -- RoQ cinematics: the full-screen cinematic of the "cinematic"
// command and the videos the renderer maps onto surfaces.
//
// Up to 16 videos are open in cinTable; they share one decoder (cin) with
// two frame buffers, the chunk buffer and the block lists, so only the video
// run last is decoded and switching videos restarts the one switched to.
// Sections: tables, file and chunk reading, the frame decoder, the chunk
// step, start/run/stop, the renderer hand-over, the full-screen operations.
#include <stdlib.h>

#include "client/client_local.h"

// ===========================================================================
// records
// ===========================================================================

#define MAX_VIDEO_HANDLES 16
#define ROQ_MAX_SIDE 512                                  // frame buffer width and height in pixels
#define ROQ_BUFFER_BYTES (ROQ_MAX_SIDE * ROQ_MAX_SIDE * 4)  // one frame buffer
#define ROQ_MAX_CHUNK 65536                               // data bytes of one chunk
#define ROQ_CHUNK_SLACK 16                                // zeroed bytes past what was read
#define ROQ_CHUNK_BUFFER (ROQ_MAX_CHUNK + 8 + ROQ_CHUNK_SLACK)
#define ROQ_MAX_BLOCKS 32768  // entries of one block list
#define ROQ_LIST_END 64       // empty entries after the listed blocks
#define ROQ_FIRST_READ 16     // file header and the first chunk header
#define ROQ_SOUND_RATE 22050
#define ROQ_FRAMES_PER_100MS 3  // 30 frames per second whatever the header says
#define CIN_FIRST_FRAME_WAIT 500  // real ms "cinematic" waits for the first frame at most

// Chunk identifiers; in the file.
typedef enum {
    ROQCHUNK_SIGNATURE = 0x1084,
    ROQCHUNK_INFO = 0x1001,
    ROQCHUNK_CODEBOOK = 0x1002,
    ROQCHUNK_VQ = 0x1011,
    ROQCHUNK_JPEG = 0x1012,
    ROQCHUNK_HANG = 0x1013,
    ROQCHUNK_SOUND_MONO = 0x1020,
    ROQCHUNK_SOUND_STEREO = 0x1021,
    ROQCHUNK_PACKET = 0x1030
} roqChunkId_t;

typedef struct {
    char fileName[FS_MAX_PATH];  // empty while the slot is free
    int targetWidth, targetHeight;  // 512 by 512 until the frame geometry arrives
    int xpos, ypos, width, height;  // screen rectangle in the 640x480 virtual screen

    // flags
    qboolean looping;
    qboolean holdAtEnd;
    qboolean system;  // full screen: drives the connection state
    qboolean silent;
    qboolean shader;
    qboolean dirty;  // a new frame waits for the renderer

    fileHandle_t file;  // its own archive handle
    cinStatus_t status;
    int startTime;   // scaled ms
    int lastTime;    // scaled ms of the last run
    int framesDue;
    int bytesPlayed;
    int fileSize;

    // current chunk
    int chunkId;
    int chunkSize;
    int chunkArg;
    int chunkArgLow, chunkArgHigh;  // signed argument bytes
    int framesDecoded;              // -1 until the frame geometry
    int inMemory;                   // chunks still to take from the chunk buffer

    // geometry
    int videoWidth, videoHeight;
    int samplesPerLine;  // width times 4
    int screenDelta;     // buffer distance: samples per line times height
    int samplesPerPixel;
    int drawWidth, drawHeight;  // video size, limited to 256 on old hardware

    int motionBase;
    int bufferOffset[2];  // +/- the buffer distance

    int inWorld;  // 1 playing; counts down to -2 while r_inGameVideo is 0
    byte *frame;  // the frame decoded last, or null
    int restarts;  // resets since the start
} cinematic_t;

// The one shared decoder state, cleared whenever a cinematic starts. Its
// buffers are arrays of their own, so that the sanitizer build sees any
// access past one of them.
typedef struct {
    byte *linbuf;            // buffers 0 and 1, at the buffer distance
    byte *chunk;             // current chunk data plus the next header
    int16_t dpcm[256];       // z squared, then minus z squared
    int motion[256];         // motion byte -> byte offset to the source
    byte **blocks[2];        // block positions in buffer 0 and 1
    int listWidth, listHeight;  // the geometry the lists were built for
    int listXOff, listYOff;
    int currentHandle;
    int16_t *samples;  // decoded sound, two channels
} cinDecoder_t;

static byte cin_frames[2 * ROQ_BUFFER_BYTES];
static byte cin_chunk[ROQ_CHUNK_BUFFER];
static byte *cin_blocks[2][ROQ_MAX_BLOCKS];
static int16_t cin_samples[ROQ_MAX_CHUNK * 2];

static cinematic_t cinTable[MAX_VIDEO_HANDLES];
static cinDecoder_t cin;

static void CIN_ClearDecoder(void) {
    memset(&cin, 0, sizeof(cin));
    memset(cin_frames, 0, sizeof(cin_frames));
    memset(cin_chunk, 0, sizeof(cin_chunk));
    memset(cin_blocks, 0, sizeof(cin_blocks));
    cin.linbuf = cin_frames;
    cin.chunk = cin_chunk;
    cin.blocks[0] = cin_blocks[0];
    cin.blocks[1] = cin_blocks[1];
    cin.samples = cin_samples;
    cin.currentHandle = -1;
}
int CL_handle = -1;
int (*cin_clock)(void) = CL_ScaledMilliseconds;

// Codebooks, shared by all slots: RGBA pixels row by row.
static byte vq2[256][4 * 4];
static byte vq4[256][16 * 4];
static byte vq8[256][64 * 4];

static int ROQ_YY_tab[256];
static int ROQ_UB_tab[256];
static int ROQ_VR_tab[256];
static int ROQ_UG_tab[256];
static int ROQ_VG_tab[256];

// ===========================================================================
// tables
// ===========================================================================

static void CIN_BuildTables(void) {
    for (int i = 0; i < 256; i++) {
        float x = (float)(2 * i - 255);
        ROQ_UB_tab[i] = (int)(57.204f * x + 32);
        ROQ_VR_tab[i] = (int)(45.364f * x + 32);
        ROQ_UG_tab[i] = (int)(-11.51248f * x);
        ROQ_VG_tab[i] = (int)(-23.35248f * x + 32);
        ROQ_YY_tab[i] = (i << 6) | (i >> 2);
    }
    for (int z = 0; z < 128; z++) {
        cin.dpcm[z] = (int16_t)(z * z);
        cin.dpcm[z + 128] = (int16_t)(-(z * z));
    }
}

static byte CIN_Clamp(int v) { return (byte)(v < 0 ? 0 : v > 255 ? 255 : v); }

static void CIN_YuvToRgba(int y, int u, int v, byte *out) {
    int yy = ROQ_YY_tab[y];
    out[0] = CIN_Clamp((yy + ROQ_VR_tab[v]) >> 6);
    out[1] = CIN_Clamp((yy + ROQ_UG_tab[u] + ROQ_VG_tab[v]) >> 6);
    out[2] = CIN_Clamp((yy + ROQ_UB_tab[u]) >> 6);
    out[3] = 255;
}

// Entry counts from the argument: high byte 2x2 (0 = 256), low byte 4x4; an
// argument of 0 means 256 of each. A chunk shorter than its counts is
// ignored, so no entry is built of bytes past it.
static void CIN_DecodeCodebook(const byte *data, int size, int arg) {
    int two = 256, four = 256;
    if (arg) {
        two = (arg >> 8) & 0xff;
        if (!two) two = 256;
        four = arg & 0xff;
    }
    if (size < two * 6 + four * 4) {
        Com_DPrintf("CIN_DecodeCodebook: %i bytes for %i and %i entries\n", size, two, four);
        return;
    }
    for (int i = 0; i < two; i++, data += 6)
        for (int p = 0; p < 4; p++) CIN_YuvToRgba(data[p], data[4], data[5], vq2[i] + p * 4);
    for (int i = 0; i < four; i++, data += 4) {
        // 2x2 parts: top-left, top-right, bottom-left, bottom-right
        for (int part = 0; part < 4; part++) {
            const byte *src = vq2[data[part]];
            int px = (part & 1) * 2, py = (part >> 1) * 2;
            for (int p = 0; p < 4; p++) memcpy(vq4[i] + ((py + (p >> 1)) * 4 + px + (p & 1)) * 4, src + p * 4, 4);
        }
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) memcpy(vq8[i] + (y * 8 + x) * 4, vq4[i] + ((y >> 1) * 4 + (x >> 1)) * 4, 4);
    }
}

// ===========================================================================
// block lists and motion
// ===========================================================================

static void CIN_ListQuad(cinematic_t *c, int *count, int x, int y, int size, int xOff, int yOff) {
    int bigx = c->videoWidth < c->targetWidth ? c->videoWidth : c->targetWidth;
    int bigy = c->videoHeight < c->targetHeight ? c->videoHeight : c->targetHeight;
    if (x >= 0 && x + size <= bigx && y >= 0 && y + size <= bigy && size <= 8 && *count < ROQ_MAX_BLOCKS - ROQ_LIST_END) {
        byte *at = cin.linbuf + (y + ((c->targetHeight - bigy) >> 1) + yOff) * c->samplesPerLine + (x + xOff) * c->samplesPerPixel;
        cin.blocks[0][*count] = at;
        cin.blocks[1][*count] = at + c->screenDelta;
        (*count)++;
    }
    if (size == 4) return;
    size >>= 1;
    CIN_ListQuad(c, count, x, y, size, xOff, yOff);
    CIN_ListQuad(c, count, x + size, y, size, xOff, yOff);
    CIN_ListQuad(c, count, x, y + size, size, xOff, yOff);
    CIN_ListQuad(c, count, x + size, y + size, size, xOff, yOff);
}

static void CIN_SetupBlocks(cinematic_t *c, int xOff, int yOff) {
    if (xOff == cin.listXOff && yOff == cin.listYOff && c->videoWidth == cin.listWidth && c->videoHeight == cin.listHeight) return;
    cin.listXOff = xOff;
    cin.listYOff = yOff;
    cin.listWidth = c->videoWidth;
    cin.listHeight = c->videoHeight;
    int count = 0;
    for (int y = 0; y < c->videoHeight; y += 16)
        for (int x = 0; x < c->videoWidth; x += 16) CIN_ListQuad(c, &count, x, y, 16, xOff, yOff);
    for (int i = count; i < count + ROQ_LIST_END; i++) cin.blocks[0][i] = cin.blocks[1][i] = nullptr;
}

static void CIN_PrepMotion(const cinematic_t *c, int meanX, int meanY) {
    int step = c->samplesPerPixel, line = c->samplesPerLine;
    if (c->videoWidth == c->videoHeight * 4) {
        step += step;
        line += line;
    }
    for (int a = 0; a < 16; a++)
        for (int b = 0; b < 16; b++) cin.motion[a * 16 + b] = c->motionBase - ((a + meanX - 8) * step + (b + meanY - 8) * line);
}

// ===========================================================================
// the frame decoder
// ===========================================================================

// The codes and argument bytes of one VQ chunk; nothing is read past its end.
typedef struct {
    const byte *data, *end;
    unsigned codes;  // 2-bit codes, most significant pair first
    int left;        // codes left in codes
} roqReader_t;

static qboolean CIN_NextCode(roqReader_t *r, int *code) {
    if (!r->left) {
        if (r->end - r->data < 2) return qfalse;
        r->codes = r->data[0] | r->data[1] << 8;
        r->data += 2;
        r->left = 8;
    }
    *code = (int)(r->codes >> 14) & 3;
    r->codes = (r->codes << 2) & 0xffff;
    r->left--;
    return qtrue;
}

static qboolean CIN_NextByte(roqReader_t *r, int *value) {
    if (r->data >= r->end) return qfalse;
    *value = *r->data++;
    return qtrue;
}

// Where the decoded frame and the other frame buffer lie.
typedef struct {
    const byte *start, *end;              // buffer being decoded into
    const byte *otherStart, *otherEnd;    // the previous frame
    int spl;                              // bytes per line
} roqTarget_t;

static qboolean CIN_BlockFits(const byte *at, int n, int spl, const byte *start, const byte *end) {
    return at >= start && at <= end && (end - at) >= (ptrdiff_t)(n - 1) * spl + n * 4 ? qtrue : qfalse;
}

// Copies an n x n block of pixels from src (rows srcStride bytes apart).
static void CIN_Blit(byte *dst, const byte *src, int n, int srcStride, const roqTarget_t *t) {
    if (!CIN_BlockFits(dst, n, t->spl, t->start, t->end)) return;
    for (int y = 0; y < n; y++) memcpy(dst + y * t->spl, src + y * srcStride, n * 4);
}

// A motion-compensated block whose source leaves the other frame is skipped.
static void CIN_Move(byte *dst, int motionByte, int n, const roqTarget_t *t) {
    const byte *src = dst + cin.motion[motionByte];
    if (!CIN_BlockFits(src, n, t->spl, t->otherStart, t->otherEnd)) return;
    CIN_Blit(dst, src, n, t->spl, t);
}

static void CIN_DecodeFrame(byte **list, const byte *data, int size, const roqTarget_t *t) {
    roqReader_t r = {data, data + size, 0, 0};
    int index = 0, code, arg;
    while (list[index]) {
        if (!CIN_NextCode(&r, &code)) return;
        switch (code) {
            case 0:  // unchanged
                index += 5;
                break;
            case 1:  // motion copy 8x8
                if (!CIN_NextByte(&r, &arg)) return;
                CIN_Move(list[index], arg, 8, t);
                index += 5;
                break;
            case 2:  // codebook 8x8
                if (!CIN_NextByte(&r, &arg)) return;
                CIN_Blit(list[index], vq8[arg], 8, 8 * 4, t);
                index += 5;
                break;
            case 3:  // four 4x4 blocks, each with its own code
                index++;
                for (int i = 0; i < 4; i++, index++) {
                    byte *at = list[index];
                    if (!at || !CIN_NextCode(&r, &code)) return;
                    if (code == 1) {
                        if (!CIN_NextByte(&r, &arg)) return;
                        CIN_Move(at, arg, 4, t);
                    } else if (code == 2) {
                        if (!CIN_NextByte(&r, &arg)) return;
                        CIN_Blit(at, vq4[arg], 4, 4 * 4, t);
                    } else if (code == 3) {
                        const int offsets[4] = {0, 8, 2 * t->spl, 2 * t->spl + 8};
                        for (int part = 0; part < 4; part++) {
                            if (!CIN_NextByte(&r, &arg)) return;
                            CIN_Blit(at + offsets[part], vq2[arg], 2, 2 * 4, t);
                        }
                    }
                }
                break;
        }
    }
}

// ===========================================================================
// sound
// ===========================================================================

static int CIN_DecodeMono(const byte *data, int size, int arg) {
    int pred = arg;
    for (int z = 0; z < size; z++) {
        pred = (int16_t)(pred + cin.dpcm[data[z]]);
        cin.samples[z * 2] = cin.samples[z * 2 + 1] = (int16_t)pred;
    }
    return size;
}

static int CIN_DecodeStereo(const byte *data, int size, int arg) {
    int left = arg & 0xff00, right = (arg & 0xff) << 8;
    int pairs = size / 2;
    for (int z = 0; z < pairs; z++) {
        left = (int16_t)(left + cin.dpcm[data[z * 2]]);
        right = (int16_t)(right + cin.dpcm[data[z * 2 + 1]]);
        cin.samples[z * 2] = (int16_t)left;
        cin.samples[z * 2 + 1] = (int16_t)right;
    }
    return pairs;
}

// ===========================================================================
// file and chunk reading
// ===========================================================================

static void CIN_TakeHeader(cinematic_t *c, const byte *h) {
    c->chunkId = h[0] | h[1] << 8;
    c->chunkSize = h[2] | h[3] << 8 | h[4] << 16;
    c->chunkArg = h[6] | h[7] << 8;
    c->chunkArgLow = (signed char)h[6];
    c->chunkArgHigh = (signed char)h[7];
}

// Reads len bytes into the chunk buffer; what the file did not give reads
// as zeros, so a header past the end of the file is chunk 0.
static int CIN_ReadChunk(cinematic_t *c, int len) {
    int got = FS_Read(cin.chunk, len, c->file);
    if (got < 0) got = 0;
    memset(cin.chunk + got, 0, (size_t)(len - got) + ROQ_CHUNK_SLACK);
    return got;
}

static void CIN_Init(cinematic_t *c) {
    c->startTime = c->lastTime = cin_clock();
    c->bytesPlayed = 24;
    c->framesDecoded = -1;
    c->inMemory = 0;
    CIN_TakeHeader(c, cin.chunk + 8);
}

static void CIN_Reset(cinematic_t *c) {
    FS_FCloseFile(c->file);
    c->file = 0;
    FS_FOpenFileRead(c->fileName, &c->file, qtrue);
    CIN_ReadChunk(c, ROQ_FIRST_READ);
    CIN_Init(c);
    c->status = CIN_STATUS_LOOPED;
    c->restarts++;
}

// End of the file: hold, loop or end.
static void CIN_AtEnd(cinematic_t *c) {
    if (c->holdAtEnd)
        c->status = CIN_STATUS_IDLE;
    else if (c->looping)
        CIN_Reset(c);
    else
        c->status = CIN_STATUS_EOF;
}

static qboolean CIN_BadHeader(cinematic_t *c) {
    if (c->chunkSize <= ROQ_MAX_CHUNK && c->chunkId != ROQCHUNK_SIGNATURE) return qfalse;
    Com_DPrintf("roq_size>65536||roq_id==0x1084\n");
    c->status = CIN_STATUS_EOF;
    if (c->looping) CIN_Reset(c);
    return qtrue;
}

// Frame geometry; handled only before the first frame. The frame buffers
// hold 512x512 and the lists 32768 blocks: a larger or empty video ends.
static void CIN_ReadInfo(cinematic_t *c, const byte *data) {
    int w = data[0] | data[1] << 8, h = data[2] | data[3] << 8;
    int stride = w * 4 * (w == h * 4 ? 2 : 1);
    if (w <= 0 || h <= 0 || w > ROQ_MAX_SIDE || h > ROQ_MAX_SIDE || stride * h > ROQ_BUFFER_BYTES) {
        Com_DPrintf("CIN_ReadInfo: bad frame size %ix%i\n", w, h);
        c->status = CIN_STATUS_EOF;
        return;
    }
    c->videoWidth = c->targetWidth = c->drawWidth = w;
    c->videoHeight = c->targetHeight = c->drawHeight = h;
    c->samplesPerLine = w * c->samplesPerPixel;
    c->screenDelta = c->samplesPerLine * h;
    c->bufferOffset[0] = c->screenDelta;
    c->bufferOffset[1] = -c->screenDelta;
    // old hardware takes at most 256 each way
    if (cls.glconfig.hardwareKind == 3 || cls.glconfig.textureSizeLimit <= 256) {
        if (c->drawWidth > 256) c->drawWidth = 256;
        if (c->drawHeight > 256) c->drawHeight = 256;
        if (w != 256 || h != 256) Com_Printf("HACK: approxmimating cinematic for Rage Pro or Voodoo\n");
    }
}

// ===========================================================================
// the chunk step
// ===========================================================================

static void CIN_HandleChunk(cinematic_t *c, const byte *data) {
    switch (c->chunkId) {
        case ROQCHUNK_VQ: {
            int odd = c->framesDecoded & 1;
            c->motionBase = c->bufferOffset[odd];
            CIN_PrepMotion(c, c->chunkArgHigh, c->chunkArgLow);
            roqTarget_t t;
            t.spl = c->samplesPerLine;
            t.start = cin.linbuf + (odd ? c->screenDelta : 0);
            t.end = t.start + c->screenDelta;
            t.otherStart = cin.linbuf + (odd ? 0 : c->screenDelta);
            t.otherEnd = t.otherStart + c->screenDelta;
            CIN_DecodeFrame(cin.blocks[odd], data, c->chunkSize, &t);
            c->frame = cin.linbuf + (odd ? c->screenDelta : 0);
            if (c->framesDecoded == 0) memcpy(cin.linbuf + c->screenDelta, cin.linbuf, (size_t)c->screenDelta);
            c->framesDecoded++;
            c->dirty = qtrue;
            break;
        }
        case ROQCHUNK_CODEBOOK:
            CIN_DecodeCodebook(data, c->chunkSize, c->chunkArg);
            break;
        case ROQCHUNK_SOUND_MONO:
            if (!c->silent) {
                int pairs = CIN_DecodeMono(data, c->chunkSize, c->chunkArg);
                S_RawSamples(0, pairs, ROQ_SOUND_RATE, 2, 2, (const byte *)cin.samples, 1.0f, -1);
            }
            break;
        case ROQCHUNK_SOUND_STEREO:
            if (!c->silent) {
                if (c->framesDecoded == -1) {
                    S_Update();
                    S_Base_RestartRawStream(0);
                }
                int pairs = CIN_DecodeStereo(data, c->chunkSize, c->chunkArg);
                S_RawSamples(0, pairs, ROQ_SOUND_RATE, 2, 2, (const byte *)cin.samples, 1.0f, -1);
            }
            break;
        case ROQCHUNK_INFO:
            if (c->framesDecoded == -1) {
                CIN_ReadInfo(c, data);
                if (c->status == CIN_STATUS_EOF) return;
                CIN_SetupBlocks(c, 0, 0);
                c->startTime = c->lastTime = cin_clock();
            }
            if (c->framesDecoded != 1) c->framesDecoded = 0;
            break;
        case ROQCHUNK_PACKET:
            c->inMemory = c->chunkArg;
            c->chunkSize = 0;  // the next header starts its data
            break;
        case ROQCHUNK_HANG:
            c->chunkSize = 0;
            break;
        case ROQCHUNK_JPEG:
            break;
        default:
            c->status = CIN_STATUS_EOF;
            break;
    }
}

static void CIN_Interrupt(cinematic_t *c) {
    if (CIN_BadHeader(c)) return;
    // The count of bytes played runs a chunk ahead of the reads: at the last
    // chunk it has reached the file size already. The end is where a
    // chunk's data is missing, or after the chunk that reached the size.
    int read = CIN_ReadChunk(c, c->chunkSize + 8);
    if (read < c->chunkSize) {
        CIN_AtEnd(c);
        return;
    }
    int at = 0;  // the current chunk's data in the chunk buffer
    for (;;) {
        CIN_HandleChunk(c, cin.chunk + at);
        if (c->bytesPlayed >= c->fileSize) {
            CIN_AtEnd(c);
            return;
        }
        at += c->chunkSize;
        CIN_TakeHeader(c, cin.chunk + at);
        if (CIN_BadHeader(c)) return;
        if (!c->inMemory || c->status == CIN_STATUS_EOF) break;
        // a chunk inside a packet: its data must be in the buffer already
        if (at + 8 + c->chunkSize > read) {
            Com_DPrintf("CIN_Interrupt: packed chunk past its packet\n");
            c->status = CIN_STATUS_EOF;
            return;
        }
        c->inMemory--;
        at += 8;
    }
    c->bytesPlayed += c->chunkSize + 8;
}

// ===========================================================================
// start, run and stop
// ===========================================================================

// A slot freed and its file closed, without the end of a cinematic.
static void CIN_FreeSlot(int handle) {
    cinematic_t *c = &cinTable[handle];
    if (c->file) FS_FCloseFile(c->file);
    c->file = 0;
    c->fileName[0] = 0;
    if (cin.currentHandle == handle) cin.currentHandle = -1;
}

// The end of a slot. A video that ended before its first frame is shut
// down too, so that its slot and file do not stay taken.
static void CIN_Shutdown(int handle) {
    cinematic_t *c = &cinTable[handle];
    if (c->frame && c->status == CIN_STATUS_IDLE) return;
    if (!c->frame && c->status != CIN_STATUS_EOF) return;
    Com_DPrintf("finished cinematic\n");
    c->status = CIN_STATUS_IDLE;
    if (c->file) {
        FS_FCloseFile(c->file);
        c->file = 0;
    }
    if (c->system) {
        clc.state = CONN_DISCONNECTED;
        // read now: a map command during the cinematic may have set it since
        const char *s = Cvar_VariableString("nextmap");
        if (s[0]) {
            Cbuf_AddText(va("%s\n", s));
            Cvar_Set("nextmap", "");
        }
        CL_handle = -1;
    }
    c->fileName[0] = 0;
    if (cin.currentHandle == handle) cin.currentHandle = -1;
}

// The slot of an open handle, or null for an invalid or free one.
static cinematic_t *CIN_Open(int handle) {
    if (handle < 0 || handle >= MAX_VIDEO_HANDLES || !cinTable[handle].fileName[0]) return nullptr;
    return &cinTable[handle];
}

// The slot of a handle with a frame, or null. A video that just ended keeps
// its last frame for the renderer.
static cinematic_t *CIN_WithFrame(int handle) {
    if (handle < 0 || handle >= MAX_VIDEO_HANDLES || !cinTable[handle].frame) return nullptr;
    return &cinTable[handle];
}

static int CIN_HandleForVideo(void) {
    for (int i = 0; i < MAX_VIDEO_HANDLES; i++)
        if (!cinTable[i].fileName[0]) return i;
    Com_Error(ERRLVL_DROP, "CIN_HandleForVideo: none free");
    return -1;
}

int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int systemBits) {
    char path[FS_MAX_PATH];
    if (strchr(name, '/') || strchr(name, '\\'))
        Com_sprintf(path, sizeof(path), "%s", name);
    else
        Com_sprintf(path, sizeof(path), "video/%s", name);

    if (!(systemBits & CINFLAG_SYSTEM)) {
        for (int i = 0; i < MAX_VIDEO_HANDLES; i++)
            if (cinTable[i].fileName[0] && !strcmp(cinTable[i].fileName, path)) return i;
    }

    Com_DPrintf("CIN_PlayCinematic( %s )\n", name);
    CIN_ClearDecoder();
    int handle = CIN_HandleForVideo();
    cin.currentHandle = handle;
    cinematic_t *c = &cinTable[handle];
    Y_strncpyz(c->fileName, path, sizeof(c->fileName));
    c->file = 0;
    c->frame = nullptr;
    c->videoWidth = c->videoHeight = c->drawWidth = c->drawHeight = 0;
    c->samplesPerLine = c->screenDelta = 0;
    c->bufferOffset[0] = c->bufferOffset[1] = 0;
    c->restarts = 0;
    c->fileSize = (int)FS_FOpenFileRead(c->fileName, &c->file, qtrue);
    if (c->fileSize <= 0) {
        Com_DPrintf("play(%s), ROQSize<=0\n", name);
        CIN_FreeSlot(handle);
        return -1;
    }

    if (c->status != CIN_STATUS_EOF) {
        c->xpos = x;
        c->ypos = y;
        c->width = w;
        c->height = h;
        c->dirty = qtrue;
        c->looping = (systemBits & CINFLAG_LOOP) ? qtrue : qfalse;
    }
    c->targetWidth = c->targetHeight = ROQ_MAX_SIDE;
    c->holdAtEnd = (systemBits & CINFLAG_HOLD) ? qtrue : qfalse;
    c->system = (systemBits & CINFLAG_SYSTEM) ? qtrue : qfalse;
    c->silent = (systemBits & CINFLAG_SILENT) ? qtrue : qfalse;
    c->shader = (systemBits & CINFLAG_SHADER) ? qtrue : qfalse;
    c->inWorld = 1;
    if (c->system) {
        if (uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, 0);  // no menu over the cinematic
    } else {
        c->inWorld = Cvar_VariableIntegerValue("r_inGameVideo");
    }

    c->samplesPerPixel = 4;
    CIN_BuildTables();

    CIN_ReadChunk(c, ROQ_FIRST_READ);
    if ((cin.chunk[0] | cin.chunk[1] << 8) != ROQCHUNK_SIGNATURE) {
        Com_DPrintf("trFMV::play(), invalid RoQ ID\n");
        CIN_FreeSlot(handle);
        return -1;
    }

    CIN_Init(c);
    c->status = CIN_STATUS_PLAY;
    Com_DPrintf("trFMV::play(), playing %s\n", name);
    if (c->system) clc.state = CONN_CINEMATIC;
    Con_Close();
    if (!c->silent) S_Base_RestartRawStream(0);
    return handle;
}

int CIN_RunCinematic(int handle) {
    cinematic_t *c = CIN_Open(handle);
    if (!c || c->status == CIN_STATUS_EOF) return CIN_STATUS_EOF;

    if (cin.currentHandle != handle) {
        // the decoder holds one video: this one starts again from its start
        cin.currentHandle = handle;
        c->status = CIN_STATUS_EOF;
        CIN_Reset(c);
    }

    if (c->inWorld < -1) return c->status;
    if (c->system && clc.state != CONN_CINEMATIC) return c->status;
    if (c->status == CIN_STATUS_IDLE) return c->status;

    int now = cin_clock();
    if (c->shader && abs(now - c->lastTime) > 100) c->startTime += now - c->lastTime;  // paused while unseen

    c->framesDue = ((now - c->startTime) * ROQ_FRAMES_PER_100MS) / 100;
    int start = c->startTime;
    while (c->framesDue != c->framesDecoded && c->status == CIN_STATUS_PLAY) {
        CIN_Interrupt(c);
        if (start != c->startTime) {
            c->framesDue = ((cin_clock() - c->startTime) * ROQ_FRAMES_PER_100MS) / 100;
            start = c->startTime;
        }
    }

    c->lastTime = now;
    if (c->status == CIN_STATUS_LOOPED) c->status = CIN_STATUS_PLAY;
    if (c->status == CIN_STATUS_EOF) {
        if (c->looping) {
            CIN_Reset(c);
        } else {
            CIN_Shutdown(handle);
            return CIN_STATUS_EOF;
        }
    }
    return c->status;
}

cinStatus_t CIN_StopCinematic(int handle) {
    cinematic_t *c = CIN_Open(handle);
    if (!c || c->status == CIN_STATUS_EOF) return CIN_STATUS_EOF;
    Com_DPrintf("trFMV::stop(), closing %s\n", c->fileName);
    if (c->system && clc.state != CONN_CINEMATIC) return c->status;
    c->status = CIN_STATUS_EOF;
    CIN_Shutdown(handle);
    return CIN_STATUS_EOF;
}

void CIN_CloseAllVideos(void) {
    for (int i = 0; i < MAX_VIDEO_HANDLES; i++)
        if (cinTable[i].fileName[0] && cinTable[i].status != CIN_STATUS_EOF) CIN_StopCinematic(i);
}

// ===========================================================================
// the renderer hand-over
// ===========================================================================

void CIN_ResampleCinematic(int handle, int *out) {
    const cinematic_t *c = CIN_WithFrame(handle);
    if (!c) {
        memset(out, 0, 256 * 256 * 4);
        return;
    }
    const byte *src = c->frame;
    byte *dst = (byte *)out;
    int sx = c->targetWidth / 256, sy = c->targetHeight / 256;
    if (sx == 2 && sy == 2) {
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
                for (int ch = 0; ch < 4; ch++) {
                    const byte *p = src + (y * 2 * 512 + x * 2) * 4 + ch;
                    *dst++ = (byte)((p[0] + p[4] + p[512 * 4] + p[512 * 4 + 4]) >> 2);
                }
    } else if (sx == 2 && sy == 1) {
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
                for (int ch = 0; ch < 4; ch++) {
                    const byte *p = src + (y * 512 + x * 2) * 4 + ch;
                    *dst++ = (byte)((p[0] + p[4]) >> 1);
                }
    } else {
        int row = c->targetWidth == 512 ? 512 : 256;
        const int *s = (const int *)src;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) out[y * 256 + x] = s[y * sy * row + x * sx];
    }
}

static qboolean CIN_NeedsResample(const cinematic_t *c) {
    return c->dirty && (c->targetWidth != c->drawWidth || c->targetHeight != c->drawHeight) ? qtrue : qfalse;
}

#define CIN_RESAMPLE_BYTES (256 * 256 * 4)

static void CIN_DrawCinematic(int handle) {
    cinematic_t *c = CIN_WithFrame(handle);
    if (!c || c->status == CIN_STATUS_EOF || !re.DrawStretchRaw) return;
    float x = (float)c->xpos, y = (float)c->ypos, w = (float)c->width, h = (float)c->height;
    SCR_AdjustFrom640(&x, &y, &w, &h);
    if (CIN_NeedsResample(c)) {
        int *block = (int *)Hunk_AllocateTempMemory(CIN_RESAMPLE_BYTES);
        CIN_ResampleCinematic(handle, block);
        re.DrawStretchRaw((int)x, (int)y, (int)w, (int)h, 256, 256, (const byte *)block, handle, qtrue);
        Hunk_FreeTempMemory(block);
    } else {
        re.DrawStretchRaw((int)x, (int)y, (int)w, (int)h, c->drawWidth, c->drawHeight, c->frame, handle, c->dirty);
    }
    c->dirty = qfalse;
}

void CIN_UploadCinematic(int handle) {
    cinematic_t *c = CIN_WithFrame(handle);
    if (!c || !re.UploadCinematic) return;
    if (c->inWorld <= 0 && c->dirty) {
        if (c->inWorld == 0)
            c->inWorld = -1;
        else if (c->inWorld == -1)
            c->inWorld = -2;
        else
            c->dirty = qfalse;
    }
    if (CIN_NeedsResample(c)) {
        int *block = (int *)Hunk_AllocateTempMemory(CIN_RESAMPLE_BYTES);
        CIN_ResampleCinematic(handle, block);
        re.UploadCinematic(c->targetWidth, c->targetHeight, 256, 256, (const byte *)block, handle, qtrue);
        Hunk_FreeTempMemory(block);
    } else {
        re.UploadCinematic(c->targetWidth, c->targetHeight, c->drawWidth, c->drawHeight, c->frame, handle, c->dirty);
    }
    c->dirty = qfalse;
    int inGame = Cvar_VariableIntegerValue("r_inGameVideo");
    if (!inGame && c->inWorld == 1)
        c->inWorld = 0;
    else if (inGame && c->inWorld != 1)
        c->inWorld = 1;
}

// ===========================================================================
// the full-screen cinematic
// ===========================================================================

void CL_PlayCinematic_f(void) {
    Com_DPrintf("CL_PlayCinematic_f\n");
    if (clc.state == CONN_CINEMATIC) SCR_StopCinematic();

    const char *name = Cmd_Argv(1);
    const char *option = Cmd_Argv(2);
    int bits = CINFLAG_SYSTEM;
    if (option[0] == '1' || !Y_stricmp(name, "demoend.roq") || !Y_stricmp(name, "end.roq")) bits |= CINFLAG_HOLD;
    if (option[0] == '2') bits |= CINFLAG_LOOP;

    S_StopAllSounds();
    CL_handle = CIN_PlayCinematic(name, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, bits);
    if (CL_handle < 0) return;
    // codebook and sound come before the first picture; a looping video
    // without one would restart for ever. The video runs on the scaled clock,
    // which stands still at timescale 0: the wait is bounded by the real one,
    // and a frame not due by then comes with the client's frames.
    int giveUp = Sys_Milliseconds() + CIN_FIRST_FRAME_WAIT;
    do {
        SCR_RunCinematic();
    } while (CL_handle >= 0 && !cinTable[CL_handle].frame && cinTable[CL_handle].status == CIN_STATUS_PLAY &&
             !cinTable[CL_handle].restarts && Sys_Milliseconds() - giveUp < 0);
}

void SCR_RunCinematic(void) {
    if (CL_handle >= 0 && CL_handle < MAX_VIDEO_HANDLES) CIN_RunCinematic(CL_handle);
}

void SCR_DrawCinematic(void) { CIN_DrawCinematic(CL_handle); }

void SCR_StopCinematic(void) {
    if (CL_handle < 0 || CL_handle >= MAX_VIDEO_HANDLES) return;
    CIN_StopCinematic(CL_handle);
    S_StopAllSounds();
    CL_handle = -1;
}

void CIN_ResetAll(void) {
    for (int i = 0; i < MAX_VIDEO_HANDLES; i++)
        if (cinTable[i].file) FS_FCloseFile(cinTable[i].file);
    memset(cinTable, 0, sizeof(cinTable));
    CIN_ClearDecoder();
    CL_handle = -1;
}
