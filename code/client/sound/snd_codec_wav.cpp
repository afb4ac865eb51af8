// snd_codec_wav.cpp -- the WAV codec: the RIFF chunk walk that finds the
// format and the PCM, then whole-file loads and streams of plain 8- and
// 16-bit PCM.
#include "client/sound/sound_local.h"

soundCodec_t wav_codec = {"wav", S_WAV_CodecLoad, S_WAV_CodecOpenStream, S_WAV_CodecReadStream, S_WAV_CodecCloseStream, nullptr};

// ===========================================================================
// header
// ===========================================================================

// Little-endian numbers; false on a short read.
static qboolean S_WAV_ReadBytes(fileHandle_t f, void *out, int n) { return FS_Read(out, n, f) == n; }

static int S_WAV_Short(const byte *p) { return (int16_t)(p[0] | (p[1] << 8)); }
static int S_WAV_Long(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// Walks the chunks from the current position to the one tagged `name`;
// returns its length, or -1 when the walk ended without it.
static int S_WAV_FindChunk(fileHandle_t f, const char *name) {
    byte head[8];
    for (;;) {
        if (!S_WAV_ReadBytes(f, head, 8)) return -1;
        int length = S_WAV_Long(head + 4);
        if (length < 0) {
            Com_Printf(S_COLOR_YELLOW "WARNING: Negative chunk length\n");
            return -1;
        }
        if (!memcmp(head, name, 4)) return length;
        // chunks are padded to an even length (in two steps: INT_MAX + 1 is no int)
        FS_Seek(f, length, FS_ORIGIN_CURRENT);
        if (length & 1) FS_Seek(f, 1, FS_ORIGIN_CURRENT);
    }
}

// Reads the header of a file of fileLength bytes into info and leaves the
// file at the first PCM byte.
static qboolean S_ReadRIFFHeader(fileHandle_t f, int fileLength, soundFormat_t *info) {
    byte riff[12];
    byte fmt[16];

    S_WAV_ReadBytes(f, riff, sizeof(riff));  // the RIFF header tells nothing we use

    int fmtLength = S_WAV_FindChunk(f, "fmt ");
    if (fmtLength < 0) {
        Com_Printf(S_COLOR_RED "ERROR: Couldn't find \"fmt\" chunk\n");
        return qfalse;
    }
    memset(fmt, 0, sizeof(fmt));
    S_WAV_ReadBytes(f, fmt, sizeof(fmt));
    // every format tag is read as plain PCM; byte rate and alignment are unused
    const int channels = S_WAV_Short(fmt + 2);
    const int rate = S_WAV_Long(fmt + 4);
    const int bits = S_WAV_Short(fmt + 14);
    if (bits < 8) {
        Com_Printf(S_COLOR_RED "ERROR: Less than 8 bit sound is not supported\n");
        return qfalse;
    }
    // only what the mixer can play: other widths and channel counts, and a
    // rate of 0, would divide by zero or reach painters that do not exist
    if ((bits != 8 && bits != 16) || channels < 1 || channels > 2 || rate <= 0) return qfalse;
    info->rate = rate;
    info->channels = channels;
    info->width = bits / 8;
    info->dataofs = 0;
    if (fmtLength > 16) FS_Seek(f, fmtLength - 16, FS_ORIGIN_CURRENT);

    int dataLength = S_WAV_FindChunk(f, "data");
    if (dataLength < 0) {
        info->size = -1;
        Com_Printf(S_COLOR_RED "ERROR: Couldn't find \"data\" chunk\n");
        return qfalse;
    }
    // a length past the end of the file keeps what the file holds
    const int left = fileLength - FS_FTell(f);
    if (dataLength > left) dataLength = left > 0 ? left : 0;
    info->size = dataLength;
    info->samples = dataLength / info->width / info->channels;
    return qtrue;
}

// ===========================================================================
// codec operations
// ===========================================================================

void *S_WAV_CodecLoad(const char *filename, soundFormat_t *info) {
    fileHandle_t file;
    long length = FS_FOpenFileRead(filename, &file, qtrue);
    if (!file) return nullptr;  // the lookup reports it

    if (!S_ReadRIFFHeader(file, (int)length, info)) {
        FS_FCloseFile(file);
        Com_Printf(S_COLOR_RED "ERROR: Incorrect/unsupported format in \"%s\"\n", filename);
        return nullptr;
    }
    void *buffer = S_CodecUtilAlloc(info->size, filename);
    if (!buffer) {
        FS_FCloseFile(file);
        return nullptr;
    }
    const int got = FS_Read(buffer, info->size, file);
    FS_FCloseFile(file);
    if (got < info->size) {  // a damaged archive member reads short
        info->size = got;
        info->samples = got / info->width / info->channels;
    }
    return buffer;
}

soundStream_t *S_WAV_CodecOpenStream(const char *filename) {
    soundStream_t *stream = S_CodecUtilOpen(filename, &wav_codec);
    if (!stream) return nullptr;
    if (!S_ReadRIFFHeader(stream->file, stream->length, &stream->info)) {
        S_CodecUtilClose(&stream);
        return nullptr;
    }
    stream->pos = 0;
    return stream;
}

int S_WAV_CodecReadStream(soundStream_t *stream, int bytes, void *buffer) {
    const int remaining = stream->info.size - stream->pos;
    if (remaining <= 0 || bytes <= 0) return 0;
    if (bytes > remaining) bytes = remaining;
    const int got = FS_Read(buffer, bytes, stream->file);
    stream->pos += got;
    return got;
}

void S_WAV_CodecCloseStream(soundStream_t *stream) { S_CodecUtilClose(&stream); }
