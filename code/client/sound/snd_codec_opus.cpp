// snd_codec_opus.cpp -- the Ogg Opus codec over opusfile (always 48000 Hz
// out), and the file callbacks through which opusfile reads the engine's
// file system.
#include <opusfile.h>

#include <cerrno>
#include <type_traits>

#include "client/sound/sound_local.h"

// Decodes Ogg Opus into 16-bit PCM through opusfile, with the stream as data source and the
// OggOpusFile in stream->decoder. Seek and tell forward to the Vorbis callbacks, which expect the
// same soundStream_t. Those signatures use int64_t and go straight into opusfile's table, hence
// the assertion. Chained files are accepted, so the read function checks the channel count of each
// link it meets.
static_assert(std::is_same_v<opus_int64, int64_t>, "the callbacks' offsets are int64_t");

soundCodec_t opus_codec = {"opus", S_OggOpus_CodecLoad, S_OggOpus_CodecOpenStream, S_OggOpus_CodecReadStream, S_OggOpus_CodecCloseStream,
                           nullptr};

// ===========================================================================
// file callbacks (the data source is the stream; seek and tell are the
// vorbisfile ones)
// ===========================================================================

int S_OggOpus_Callback_read(void *datasource, unsigned char *ptr, int nbytes) {
    soundStream_t *stream = (soundStream_t *)datasource;
    if (!ptr) {
        // Unlike the Vorbis read callback, failure is a negative return here, and 0 means the end
        // of the data.
        errno = EFAULT;
        return -1;
    }
    if (!nbytes) {
        errno = 0;
        return 0;
    }
    if (nbytes < 0) {
        errno = EINVAL;
        return -1;
    }
    if (!stream) {
        errno = EBADF;
        return -1;
    }
    const int got = FS_Read(ptr, nbytes, stream->file);
    stream->pos += got;
    return got;
}

int S_OggOpus_Callback_seek(void *datasource, int64_t offset, int whence) { return S_OGG_Callback_seek(datasource, offset, whence); }

int64_t S_OggOpus_Callback_tell(void *datasource) { return S_OGG_Callback_tell(datasource); }

int S_OggOpus_Callback_close(void *datasource) { return 0; }  // the codec's close closes the file

// Filled by position: opusfile wants tell before close, vorbisfile close before tell.
static const OpusFileCallbacks S_OggOpus_Callbacks = {S_OggOpus_Callback_read, S_OggOpus_Callback_seek, S_OggOpus_Callback_tell,
                                                      S_OggOpus_Callback_close};

// ===========================================================================
// codec operations
// ===========================================================================

soundStream_t *S_OggOpus_CodecOpenStream(const char *filename) {
    soundStream_t *stream = S_CodecUtilOpen(filename, &opus_codec);
    if (!stream) return nullptr;

    OggOpusFile *of = op_open_callbacks(stream, &S_OggOpus_Callbacks, nullptr, 0, nullptr);
    if (!of) {
        S_CodecUtilClose(&stream);
        return nullptr;
    }
    // -1 asks for the current link's header. It belongs to the decoder, so it must not be used
    // after op_free.
    const OpusHead *head = op_seekable(of) ? op_head(of, -1) : nullptr;
    if (!head) {
        op_free(of);
        S_CodecUtilClose(&stream);
        return nullptr;
    }
    const char *refusal = nullptr;
    if (head->channel_count != 1 && head->channel_count != 2) {
        refusal = "Only mono and stereo Ogg Opus files are supported\n";
    } else if (head->stream_count != 1) {
        refusal = "Only Ogg Opus files with one stream are support\n";
    }
    if (refusal) {
        op_free(of);
        S_CodecUtilClose(&stream);
        Com_Printf("%s", refusal);
        return nullptr;
    }
    // With -1 the total covers all links, in samples per channel.
    S_CodecUtilSetFormat16(&stream->info, 48000, head->channel_count, op_pcm_total(of, -1));
    stream->pos = 0;
    stream->decoder = of;
    return stream;
}

int S_OggOpus_CodecReadStream(soundStream_t *stream, int bytes, void *buffer) {
    if (!stream || !buffer) return 0;
    OggOpusFile *of = (OggOpusFile *)stream->decoder;
    const int channels = stream->info.channels;
    // Whole frames only: 4098 bytes of stereo make 1024 frames, and the last 2 bytes stay
    // unwritten. A negative count ends in the return below.
    const int wanted = bytes / 2 / channels;
    if (wanted <= 0) return 0;
    opus_int16 *out = (opus_int16 *)buffer;
    int delivered = 0;
    while (delivered < wanted) {
        int link;
        // The size passed counts values over all channels, but the result counts frames. In
        // stereo, 960 of 1024 frames delivered puts the next write at out + 1920 with room for 128
        // values.
        const int got = op_read(of, out + delivered * channels, (wanted - delivered) * channels, &link);
        if (got <= 0) break;
        // a chained link of another channel count is not this stream's PCM
        const OpusHead *head = op_head(of, link);
        // The frames just decoded are already in the buffer, but leaving before the addition keeps
        // them out of the returned byte count.
        if (!head || head->channel_count != channels) break;
        delivered += got;
    }
    return delivered * channels * 2;
}

void S_OggOpus_CodecCloseStream(soundStream_t *stream) {
    // The decoder goes first, while the stream it holds as data source still exists.
    if (stream->decoder) op_free((OggOpusFile *)stream->decoder);
    S_CodecUtilClose(&stream);
}

void *S_OggOpus_CodecLoad(const char *filename, soundFormat_t *info) { return S_CodecUtilLoad(&opus_codec, filename, info); }
