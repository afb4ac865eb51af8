// snd_codec.cpp -- the codec layer: the list of codecs, the lookup that
// matches a name to a codec by its extension and falls back to the other
// extensions, the voice localisation rule, and the support operations the
// codecs share (opening a stream, temporary buffers, whole-file loads).
#include <climits>

#include "client/sound/sound_local.h"

static soundCodec_t *codecs;  // head of the codec list

// ===========================================================================
// the list
// ===========================================================================

void S_CodecRegister(soundCodec_t *codec) {
    codec->next = codecs;
    codecs = codec;
}

void S_CodecInit(void) {
    codecs = &wav_codec;
    wav_codec.next = &mp3_codec;
    mp3_codec.next = &ogg_codec;
    ogg_codec.next = &opus_codec;
    opus_codec.next = nullptr;
}

void S_CodecShutdown(void) { codecs = nullptr; }

// ===========================================================================
// lookup
// ===========================================================================

// Loads (info set) or opens (info null) a name with one codec.
static void *S_CodecTry(soundCodec_t *codec, const char *name, soundFormat_t *info) {
    return info ? codec->load(name, info) : (void *)codec->open(name);
}

// The name as given, else its base name with each codec's extension.
static void *S_CodecFindSound(const char *filename, soundFormat_t *info) {
    char localName[MAX_QPATH];
    char altName[MAX_QPATH];
    soundCodec_t *tried = nullptr;
    qboolean requestedFailed = qfalse;

    if (codecs) {
        Y_strncpyz(localName, filename, sizeof(localName));
        const char *ext = COM_GetExtension(localName);
        if (*ext) {
            for (soundCodec_t *codec = codecs; codec; codec = codec->next) {
                if (Y_stricmp(ext, codec->extension)) continue;
                void *result = S_CodecTry(codec, localName, info);
                if (result) return result;
                tried = codec;
                requestedFailed = qtrue;
                COM_StripExtension(localName, localName, sizeof(localName));
                break;
            }
        }
        for (soundCodec_t *codec = codecs; codec; codec = codec->next) {
            if (codec == tried) continue;
            Com_sprintf(altName, sizeof(altName), "%s.%s", localName, codec->extension);
            void *result = S_CodecTry(codec, altName, info);
            if (result) {
                if (requestedFailed) Com_DPrintf(S_COLOR_YELLOW "WARNING: %s not present, using %s instead\n", filename, altName);
                return result;
            }
        }
    }
    Com_DPrintf(S_COLOR_YELLOW "WARNING: Failed to %s sound %s!\n", info ? "load" : "open", filename);
    return nullptr;
}

// German voice files live in "sound/vox_d" in place of "sound/voice".
static void *S_CodecGetSound(const char *filename, soundFormat_t *info) {
    char localName[MAX_QPATH];
    char altName[MAX_QPATH];

    Y_strncpyz(localName, filename, sizeof(localName));
    if (!Y_strncmp(localName, "sound/voice", 11) && !Y_stricmp(Cvar_VariableString("s_language"), "DEUTSCH")) {
        Y_strncpyz(altName, localName, 54);  // the first 53 characters
        altName[8] = 'x';
        altName[9] = '_';
        altName[10] = 'd';
        void *result = S_CodecFindSound(altName, info);
        if (result) return result;
    }
    return S_CodecFindSound(localName, info);
}

void *S_CodecLoad(const char *filename, soundFormat_t *info) { return S_CodecGetSound(filename, info); }

soundStream_t *S_CodecOpenStream(const char *filename) { return (soundStream_t *)S_CodecGetSound(filename, nullptr); }

int S_CodecReadStream(soundStream_t *stream, int bytes, void *buffer) { return stream->codec->read(stream, bytes, buffer); }

void S_CodecCloseStream(soundStream_t *stream) { stream->codec->close(stream); }

// ===========================================================================
// support for the codecs
// ===========================================================================

soundStream_t *S_CodecUtilOpen(const char *filename, soundCodec_t *codec) {
    fileHandle_t file;
    long length = FS_FOpenFileRead(filename, &file, qtrue);
    if (!file) {
        Com_DPrintf("Can't read sound file %s\n", filename);
        return nullptr;
    }
    soundStream_t *stream = (soundStream_t *)Z_Malloc(sizeof(*stream));
    stream->codec = codec;
    stream->file = file;
    stream->length = (int)length;
    return stream;
}

void S_CodecUtilClose(soundStream_t **stream) {
    FS_FCloseFile((*stream)->file);
    Z_Free(*stream);
    *stream = nullptr;
}

static int S_CodecClampCount(int64_t n) {
    if (n < 0) return 0;
    return n > INT_MAX ? INT_MAX : (int)n;
}

void S_CodecUtilSetFormat16(soundFormat_t *info, int rate, int channels, int64_t samples) {
    info->rate = rate;
    info->width = 2;
    info->channels = channels;
    info->samples = S_CodecClampCount(samples);
    info->size = S_CodecClampCount((int64_t)info->samples * channels * 2);
    info->dataofs = 0;
}

void *S_CodecUtilAlloc(int size, const char *filename) {
    // the block's header and rounding take at most 64 bytes
    if (size < 0 || (int64_t)size + 64 > Hunk_MemoryRemaining()) {
        Com_Printf(S_COLOR_RED "ERROR: Out of memory reading \"%s\"\n", filename);
        return nullptr;
    }
    return Hunk_AllocateTempMemory(size);
}

void *S_CodecUtilLoad(soundCodec_t *codec, const char *filename, soundFormat_t *info) {
    soundStream_t *stream = codec->open(filename);
    if (!stream) return nullptr;
    *info = stream->info;

    void *buffer = S_CodecUtilAlloc(info->size, filename);
    if (!buffer) {
        codec->close(stream);
        return nullptr;
    }
    int bytes = codec->read(stream, info->size, buffer);
    codec->close(stream);
    if (bytes <= 0) {
        Hunk_FreeTempMemory(buffer);
        return nullptr;
    }
    // a short decode keeps only what was decoded
    info->size = bytes;
    info->samples = bytes / (info->width * info->channels);
    return buffer;
}
