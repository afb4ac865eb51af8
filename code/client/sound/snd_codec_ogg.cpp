// snd_codec_ogg.cpp -- the Ogg Vorbis codec over vorbisfile, and the file
// callbacks through which vorbisfile reads the engine's file system.
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <climits>

#include "client/sound/sound_local.h"

// Decodes Ogg Vorbis into 16-bit PCM through vorbisfile. Opening makes the stream the decoder's
// data source and keeps the OggVorbis_File in stream->decoder; reads then pull compressed bytes
// back through the callbacks, which work on stream->file. Closing releases the decoder first, then
// the stream.
soundCodec_t ogg_codec = {"ogg", S_OGG_CodecLoad, S_OGG_CodecOpenStream, S_OGG_CodecReadStream, S_OGG_CodecCloseStream, nullptr};

// ===========================================================================
// file callbacks (the data source is the stream)
// ===========================================================================

size_t S_OGG_Callback_read(void *ptr, size_t size, size_t nmemb, void *datasource) {
    // vorbisfile reads errno to tell a failed read from the end of the data, as both return 0, so
    // each early exit sets it.
    if (!ptr) {
        errno = EFAULT;
        return 0;
    }
    if (!size || !nmemb) {
        errno = 0;
        return 0;
    }
    soundStream_t *stream = (soundStream_t *)datasource;
    if (!stream) {
        errno = EBADF;
        return 0;
    }
    size_t want = size * nmemb;
    // Dividing keeps the test itself from overflowing; a product that wrapped in the line above is
    // replaced here.
    if (nmemb > (size_t)INT_MAX / size) want = (size_t)INT_MAX;  // more than FS_Read takes
    const int got = FS_Read(ptr, (int)want, stream->file);
    stream->pos += got;
    // The result counts items, a partial one as whole: 6 bytes read at size 4 give (6 + 3) / 4 =
    // 2.
    return ((size_t)got + size - 1) / size;
}

// Seeks through the engine's origins (opusfile's seek is the same).
int S_OGG_Callback_seek(void *datasource, int64_t offset, int whence) {
    soundStream_t *stream = (soundStream_t *)datasource;
    if (!stream) {
        errno = EBADF;
        return -1;
    }
    int origin;
    int64_t pos;
    switch (whence) {
        case SEEK_SET:
            origin = FS_ORIGIN_START;
            pos = offset;
            break;
        case SEEK_CUR:
            origin = FS_ORIGIN_CURRENT;
            pos = (int64_t)stream->pos + offset;
            break;
        case SEEK_END:
            origin = FS_ORIGIN_END;
            pos = (int64_t)stream->length + offset;
            break;
        default:
            errno = EINVAL;
            return -1;
    }
    if (offset < INT_MIN || offset > INT_MAX) {  // no file here is that long
        errno = EINVAL;
        return -1;
    }
    const int result = FS_Seek(stream->file, (int)offset, origin);
    // A failed seek leaves stream->pos unchanged. After a good one it is clamped to the file:
    // length 1000 and SEEK_END with -200 give 800.
    if (result < 0) return result;
    if (pos < 0) pos = 0;
    if (pos > stream->length) pos = stream->length;
    stream->pos = (int)pos;
    return 0;
}

int S_OGG_Callback_close(void *datasource) { return 0; }  // the codec's close closes the file

long S_OGG_Callback_tell(void *datasource) {
    soundStream_t *stream = (soundStream_t *)datasource;
    if (!stream) {
        errno = EBADF;
        return -1;
    }
    return FS_FTell(stream->file);
}

static const ov_callbacks S_OGG_Callbacks = {S_OGG_Callback_read, S_OGG_Callback_seek, S_OGG_Callback_close, S_OGG_Callback_tell};

// ===========================================================================
// codec operations
// ===========================================================================

soundStream_t *S_OGG_CodecOpenStream(const char *filename) {
    soundStream_t *stream = S_CodecUtilOpen(filename, &ogg_codec);
    if (!stream) return nullptr;

    OggVorbis_File *vf = (OggVorbis_File *)Z_Malloc(sizeof(*vf));
    // A failed open has already cleared vf and leaves the data source open, so only the memory and
    // the stream remain to be released.
    if (ov_open_callbacks(stream, vf, nullptr, 0, S_OGG_Callbacks) != 0) {
        Z_Free(vf);
        S_CodecUtilClose(&stream);
        return nullptr;
    }
    vorbis_info *vi = nullptr;
    // The format is set once, from link 0, so a chained file, whose rate or channels could change
    // midway, is refused.
    if (ov_seekable(vf) && ov_streams(vf) == 1) vi = ov_info(vf, 0);
    if (!vi) {
        ov_clear(vf);
        Z_Free(vf);
        S_CodecUtilClose(&stream);
        return nullptr;
    }
    // the back ends play mono and stereo only
    if (vi->channels < 1 || vi->channels > 2) {
        ov_clear(vf);
        Z_Free(vf);
        S_CodecUtilClose(&stream);
        Com_Printf("Only mono and stereo Ogg Vorbis files are supported\n");
        return nullptr;
    }
    S_CodecUtilSetFormat16(&stream->info, (int)vi->rate, vi->channels, ov_pcm_total(vf, 0));
    // Opening moved this counter through the callbacks. Resetting it does not move the file, and
    // tell asks the file system instead.
    stream->pos = 0;
    stream->decoder = vf;
    return stream;
}

int S_OGG_CodecReadStream(soundStream_t *stream, int bytes, void *buffer) {
    if (!stream || !buffer || bytes <= 0) return 0;
    OggVorbis_File *vf = (OggVorbis_File *)stream->decoder;
    int delivered = 0;
    while (delivered < bytes) {
        int section;
        // 0, 2, 1 ask for little-endian, 16-bit, signed samples. A call may deliver less than
        // asked: after 1024 of 4096 bytes, the next asks for 3072 at offset 1024.
        const long got = ov_read(vf, (char *)buffer + delivered, bytes - delivered, 0, 2, 1, &section);
        if (got <= 0) break;
        delivered += (int)got;
    }
    return delivered;
}

void S_OGG_CodecCloseStream(soundStream_t *stream) {
    OggVorbis_File *vf = (OggVorbis_File *)stream->decoder;
    if (vf) {
        ov_clear(vf);
        Z_Free(vf);
    }
    // This gets the address of the parameter, so the caller's own pointer is not cleared.
    S_CodecUtilClose(&stream);
}

void *S_OGG_CodecLoad(const char *filename, soundFormat_t *info) { return S_CodecUtilLoad(&ogg_codec, filename, info); }
