// cl_avi.cpp -- AVI video capture during demo playback: the renderer hands
// over one video frame (raw 24-bit or motion JPEG) per client frame and the
// software mixer the PCM it paints. Chunks go straight to the movie file;
// the index is collected in a side file and appended when the file is
// closed, and the header is written again with the final counts.
//
// Everything in the file is little-endian; list and chunk sizes exclude their
// 8-byte headers and chunks are padded to an even size.
#include <limits.h>
#include <math.h>

#include "client/client_local.h"

aviFileData_t afd;

#define AVI_WORK_BUFFER 2048  // header and index records pass through here
#define AVI_INDEX_EXT ".index.dat"

#define PAD(x, y) (((x) + (y)-1) & ~((y)-1))

static byte buffer[AVI_WORK_BUFFER];
static int bufIndex;

static void SafeFS_Write(const void *data, int len, fileHandle_t f) {
    if (FS_Write(data, len, f) < len) Com_Error(ERRLVL_DROP, "Failed to write avi file");
}

static void WRITE_STRING(const char *s) {
    memcpy(&buffer[bufIndex], s, strlen(s));
    bufIndex += (int)strlen(s);
}

static void PUT_4BYTES(int at, int x) {
    buffer[at + 0] = (byte)(x >> 0);
    buffer[at + 1] = (byte)(x >> 8);
    buffer[at + 2] = (byte)(x >> 16);
    buffer[at + 3] = (byte)(x >> 24);
}

static void WRITE_4BYTES(int x) {
    PUT_4BYTES(bufIndex, x);
    bufIndex += 4;
}

static void WRITE_2BYTES(int x) {
    buffer[bufIndex + 0] = (byte)(x >> 0);
    buffer[bufIndex + 1] = (byte)(x >> 8);
    bufIndex += 2;
}

// A chunk whose size is filled in when it ends.
static void START_CHUNK(const char *s) {
    if (afd.chunkStackTop == AVI_MAX_CHUNKS) Com_Error(ERRLVL_DROP, "ERROR: Top of chunkstack breached");
    afd.chunkStack[afd.chunkStackTop++] = bufIndex;
    WRITE_STRING(s);
    WRITE_4BYTES(0);
}

static void END_CHUNK(void) {
    int endIndex = bufIndex;
    if (afd.chunkStackTop <= 0) Com_Error(ERRLVL_DROP, "ERROR: Bottom of chunkstack breached");
    afd.chunkStackTop--;
    int start = afd.chunkStack[afd.chunkStackTop] + 4;
    PUT_4BYTES(start, endIndex - start - 4);
    bufIndex = endIndex;
    bufIndex = PAD(bufIndex, 2);
}

// The header with the counts as they stand; the RIFF chunk and the movie
// list stay open (their sizes are written at the close). 224 bytes, 326 with
// the audio stream.
static void CL_WriteAVIHeader(void) {
    bufIndex = 0;
    afd.chunkStackTop = 0;

    START_CHUNK("RIFF");
    WRITE_STRING("AVI ");
    {
        START_CHUNK("LIST");
        WRITE_STRING("hdrl");
        WRITE_STRING("avih");
        WRITE_4BYTES(56);
        WRITE_4BYTES(afd.framePeriod);
        WRITE_4BYTES(afd.maxRecordSize * afd.frameRate);  // bytes a second at most
        WRITE_4BYTES(0);
        WRITE_4BYTES(0x110);  // has an index, interleaved
        WRITE_4BYTES(afd.numVideoFrames);
        WRITE_4BYTES(0);  // initial frames
        WRITE_4BYTES(afd.audio ? 2 : 1);
        WRITE_4BYTES(afd.maxRecordSize);
        WRITE_4BYTES(afd.width);
        WRITE_4BYTES(afd.height);
        for (int i = 0; i < 4; i++) WRITE_4BYTES(0);

        START_CHUNK("LIST");
        {
            WRITE_STRING("strl");
            WRITE_STRING("strh");
            WRITE_4BYTES(56);
            WRITE_STRING("vids");
            if (afd.motionJpeg) WRITE_STRING("MJPG");
            else WRITE_4BYTES(0);  // raw BGR
            WRITE_4BYTES(0);  // flags
            WRITE_4BYTES(0);  // priority and language
            WRITE_4BYTES(0);  // initial frames
            WRITE_4BYTES(1);  // scale
            WRITE_4BYTES(afd.frameRate);
            WRITE_4BYTES(0);  // start
            WRITE_4BYTES(afd.numVideoFrames);
            WRITE_4BYTES(afd.maxRecordSize);
            WRITE_4BYTES(-1);  // quality
            WRITE_4BYTES(0);   // sample size
            WRITE_2BYTES(0);
            WRITE_2BYTES(0);
            WRITE_2BYTES(afd.width);
            WRITE_2BYTES(afd.height);

            WRITE_STRING("strf");
            WRITE_4BYTES(40);
            WRITE_4BYTES(40);
            WRITE_4BYTES(afd.width);
            WRITE_4BYTES(afd.height);
            WRITE_2BYTES(1);   // planes
            WRITE_2BYTES(24);  // bits a pixel
            if (afd.motionJpeg) {
                WRITE_STRING("MJPG");
                WRITE_4BYTES(afd.width * afd.height);
            } else {
                WRITE_4BYTES(0);
                WRITE_4BYTES(afd.width * afd.height * 3);
            }
            for (int i = 0; i < 4; i++) WRITE_4BYTES(0);
        }
        END_CHUNK();

        if (afd.audio) {
            START_CHUNK("LIST");
            {
                WRITE_STRING("strl");
                WRITE_STRING("strh");
                WRITE_4BYTES(56);
                WRITE_STRING("auds");
                WRITE_4BYTES(0);  // handler
                WRITE_4BYTES(0);  // flags
                WRITE_4BYTES(0);  // priority and language
                WRITE_4BYTES(0);  // initial frames
                WRITE_4BYTES(afd.a.sampleSize);
                WRITE_4BYTES(afd.a.sampleSize * afd.a.rate);
                WRITE_4BYTES(0);  // start
                WRITE_4BYTES(afd.a.sampleSize ? afd.a.totalBytes / afd.a.sampleSize : 0);
                WRITE_4BYTES(0);   // suggested buffer
                WRITE_4BYTES(-1);  // quality
                WRITE_4BYTES(afd.a.sampleSize);
                for (int i = 0; i < 4; i++) WRITE_2BYTES(0);

                WRITE_STRING("strf");
                WRITE_4BYTES(18);
                WRITE_2BYTES(afd.a.format);
                WRITE_2BYTES(afd.a.channels);
                WRITE_4BYTES(afd.a.rate);
                WRITE_4BYTES(afd.a.sampleSize * afd.a.rate);
                WRITE_2BYTES(afd.a.sampleSize);
                WRITE_2BYTES(afd.a.bits);
                WRITE_2BYTES(0);
            }
            END_CHUNK();
        }
        END_CHUNK();

        afd.moviOffset = bufIndex;
        START_CHUNK("LIST");
        WRITE_STRING("movi");
    }
}

qboolean CL_VideoRecording(void) { return afd.fileOpen; }

int CL_AVISoundFrameStep(int rate) {
    // a rate below 1 counts as 1 (0 would make the step endless)
    float fps = Cvar_VariableValue("cl_aviFrameRate");
    if (fps < 1.0f) fps = 1.0f;
    if (fps > 1000.0f) fps = 1000.0f;
    float frameDuration = (float)rate / fps;
    if (frameDuration < 1.0f) frameDuration = 1.0f;
    frameDuration += clc.aviSoundFrameRemainder;
    int frames = (int)frameDuration;
    clc.aviSoundFrameRemainder = frameDuration - frames;
    return frames;
}

void CL_TakeVideoFrame(void) {
    if (!afd.fileOpen || !re.TakeVideoFrame) return;
    re.TakeVideoFrame(afd.width, afd.height, afd.cBuffer, afd.eBuffer, afd.motionJpeg);
}

qboolean CL_OpenAVIForWriting(const char *fileName) {
    if (afd.fileOpen) return qfalse;
    memset(&afd, 0, sizeof(afd));

    if (cl_aviFrameRate->integer <= 0) {
        Com_Printf(S_COLOR_RED "cl_aviFrameRate must be >= 1\n");
        return qfalse;
    }

    afd.f = FS_FOpenFileWrite(fileName);
    if (afd.f <= 0) return qfalse;
    afd.idxF = FS_FOpenFileWrite(va("%s" AVI_INDEX_EXT, fileName));
    if (afd.idxF <= 0) {
        FS_FCloseFile(afd.f);
        afd.f = 0;
        return qfalse;
    }
    Y_strncpyz(afd.fileName, fileName, sizeof(afd.fileName));

    afd.frameRate = cl_aviFrameRate->integer;
    afd.framePeriod = (int)(1000000.0f / afd.frameRate);
    afd.width = cls.glconfig.windowWidth;
    afd.height = cls.glconfig.windowHeight;
    afd.motionJpeg = cl_aviMotionJpeg->integer ? qtrue : qfalse;

    // the renderer's video-frame buffers, once a file
    afd.cBuffer = (byte *)Z_Malloc(afd.height * (afd.width * 3 + 15) + 15);
    afd.eBuffer = (byte *)Z_Malloc(((afd.width * 3 + 3) & ~3) * afd.height);

    soundCaptureFormat_t format;
    S_CaptureFormat(&format);
    afd.a.rate = format.rate;
    afd.a.format = 1;  // PCM
    afd.a.channels = format.channels;
    afd.a.bits = format.bits;
    afd.a.sampleSize = afd.a.channels * afd.a.bits / 8;
    // a slow frame rate needs a long chunk: the collection holds two
    float samplesPerFrame = (float)afd.a.rate / (float)afd.frameRate;
    afd.pcmChunkBytes = afd.a.sampleSize * (int)ceil((double)samplesPerFrame);
    afd.pcmBufferSize = afd.pcmChunkBytes > AVI_PCM_BUFFER_SIZE / 2 ? 2 * afd.pcmChunkBytes : AVI_PCM_BUFFER_SIZE;
    afd.pcmBuffer = (byte *)Z_Malloc(afd.pcmBufferSize);

    if (afd.a.rate % afd.frameRate) {
        int suggestRate = afd.frameRate;
        while ((afd.a.rate % suggestRate) && suggestRate >= 1) suggestRate--;
        Com_Printf(S_COLOR_YELLOW "WARNING: cl_aviFrameRate is not a divisor of the audio rate, suggest %d\n", suggestRate);
    }

    if (!Cvar_VariableIntegerValue("s_initsound")) {
        afd.audio = qfalse;
    } else if (!Y_stricmp(Cvar_VariableString("s_backend"), "OpenAL")) {
        afd.audio = qfalse;
        Com_Printf(S_COLOR_YELLOW "WARNING: Audio capture is not supported with OpenAL. Set s_useOpenAL to 0 for audio capture\n");
    } else if (afd.a.bits == 16 && afd.a.channels == 2) {
        afd.audio = qtrue;
    } else {
        afd.audio = qfalse;
        Com_Printf(S_COLOR_YELLOW "WARNING: Audio format of %d bit/%d channels not supported", afd.a.bits, afd.a.channels);
    }

    CL_WriteAVIHeader();
    SafeFS_Write(buffer, bufIndex, afd.f);
    afd.fileSize = bufIndex;

    bufIndex = 0;
    START_CHUNK("idx1");
    SafeFS_Write(buffer, bufIndex, afd.idxF);

    afd.moviSize = 4;  // "movi"
    afd.fileOpen = qtrue;
    return qtrue;
}

// True when a chunk of size more would take the file past 2 GB: the file is
// then finished and continued in one named after it with "_" appended, and
// the chunk is dropped.
static qboolean CL_CheckFileSize(int bytesToAdd) {
    long long newFileSize = (long long)afd.fileSize + bytesToAdd + 14 + 16LL * afd.numIndices;
    if (newFileSize <= INT_MAX) return qfalse;
    char name[MAX_OSPATH];
    Y_strncpyz(name, afd.fileName, sizeof(name));
    CL_CloseAVI();
    Y_strcat(name, sizeof(name), "_");
    CL_OpenAVIForWriting(name);
    return qtrue;
}

// One movie chunk of the data with its index entry.
static void CL_WriteAVIChunk(const char *id, int indexFlags, const byte *data, int size) {
    int chunkOffset = afd.fileSize - afd.moviOffset - 8;
    int paddingSize = PAD(size, 2) - size;
    static const byte padding[1] = {0};

    bufIndex = 0;
    WRITE_STRING(id);
    WRITE_4BYTES(size);
    SafeFS_Write(buffer, 8, afd.f);
    SafeFS_Write(data, size, afd.f);
    if (paddingSize) SafeFS_Write(padding, paddingSize, afd.f);
    afd.fileSize += size + paddingSize + 8;
    afd.moviSize += size + paddingSize + 8;

    bufIndex = 0;
    WRITE_STRING(id);
    WRITE_4BYTES(indexFlags);
    WRITE_4BYTES(chunkOffset);
    WRITE_4BYTES(size);
    SafeFS_Write(buffer, 16, afd.idxF);
    afd.numIndices++;
}

void CL_WriteAVIVideoFrame(const byte *imageBuffer, int size) {
    if (!afd.fileOpen || !imageBuffer || size < 0) return;
    if (CL_CheckFileSize(size)) return;
    CL_WriteAVIChunk("00dc", 0x10, imageBuffer, size);
    afd.numVideoFrames++;
    if (size > afd.maxRecordSize) afd.maxRecordSize = size;
}

void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size) {
    if (!afd.audio || !afd.fileOpen || !pcmBuffer || size < 0) return;
    if (CL_CheckFileSize(afd.pcmBytes + size)) return;

    if (afd.pcmBytes + size > afd.pcmBufferSize) {
        Com_Printf(S_COLOR_YELLOW "WARNING: Audio capture buffer overflow -- truncating\n");
        size = afd.pcmBufferSize - afd.pcmBytes;
    }
    memcpy(&afd.pcmBuffer[afd.pcmBytes], pcmBuffer, size);
    afd.pcmBytes += size;

    // one audio chunk a video frame
    if (afd.pcmBytes >= afd.pcmChunkBytes) {
        CL_WriteAVIChunk("01wb", 0, afd.pcmBuffer, afd.pcmBytes);
        afd.a.totalBytes += afd.pcmBytes;
        afd.numAudioFrames++;
        afd.pcmBytes = 0;
    }
}

// The buffers allocated once per file.
static void CL_FreeAVIBuffers(void) {
    byte **buffers[] = {&afd.cBuffer, &afd.eBuffer, &afd.pcmBuffer};
    for (byte **b : buffers) {
        if (*b) Z_Free(*b);
        *b = nullptr;
    }
}

qboolean CL_CloseAVI(void) {
    if (!afd.fileOpen) return qfalse;
    afd.fileOpen = qfalse;

    char idxFileName[MAX_OSPATH + 16];
    Com_sprintf(idxFileName, sizeof(idxFileName), "%s" AVI_INDEX_EXT, afd.fileName);

    FS_Seek(afd.idxF, 4, FS_ORIGIN_START);
    bufIndex = 0;
    WRITE_4BYTES(afd.numIndices * 16);
    SafeFS_Write(buffer, 4, afd.idxF);
    FS_FCloseFile(afd.idxF);

    // the index follows the chunks
    long indexSize = FS_FOpenFileRead(idxFileName, &afd.idxF, qtrue);
    if (indexSize <= 0) {
        if (afd.idxF) FS_FCloseFile(afd.idxF);
        FS_FCloseFile(afd.f);
        CL_FreeAVIBuffers();
        return qfalse;
    }
    long remaining = indexSize;
    while (remaining > 0) {
        int n = remaining > AVI_WORK_BUFFER ? AVI_WORK_BUFFER : (int)remaining;
        if (FS_Read(buffer, n, afd.idxF) != n) break;
        SafeFS_Write(buffer, n, afd.f);
        afd.fileSize += n;
        remaining -= n;
    }
    FS_FCloseFile(afd.idxF);
    FS_HomeRemove(idxFileName);

    // the header again, with the final counts and sizes
    FS_Seek(afd.f, 0, FS_ORIGIN_START);
    CL_WriteAVIHeader();
    PUT_4BYTES(4, afd.fileSize - 8);
    PUT_4BYTES(afd.moviOffset + 4, afd.moviSize);
    SafeFS_Write(buffer, afd.moviOffset + 8, afd.f);

    CL_FreeAVIBuffers();
    FS_FCloseFile(afd.f);

    Com_Printf("Wrote %d:%d frames to %s\n", afd.numVideoFrames, afd.numAudioFrames, afd.fileName);
    return qtrue;
}

// "video" [name]: capture the demo being played.
void CL_Video_f(void) {
    if (!clc.demoplaying) {
        Com_Printf("The video command can only be used when playing back demos\n");
        return;
    }
    char filename[MAX_OSPATH];
    if (Cmd_Argc() == 2) {
        Com_sprintf(filename, sizeof(filename), "videos/%s.avi", Cmd_Argv(1));
    } else {
        int i = 0;
        for (; i <= 9999; i++) {
            Com_sprintf(filename, sizeof(filename), "videos/video%d%d%d%d.avi", i / 1000 % 10, i / 100 % 10, i / 10 % 10, i % 10);
            if (!FS_FileExists(filename)) break;
        }
        if (i > 9999) {
            Com_Printf(S_COLOR_RED "ERROR: no free file names to create video\n");
            return;
        }
    }
    CL_OpenAVIForWriting(filename);
}

void CL_StopVideo_f(void) { CL_CloseAVI(); }
