// snd_codec_mp3.cpp -- the MP3 codec over libmad: a header scan at open that
// learns the length and refuses anything but one Layer III format
// throughout, frame decoding into the caller's buffer with an overflow for
// the rest of a frame, and the dithered conversion to 16 bits with its
// MT19937 generator.
#include <mad.h>

#include "client/sound/sound_local.h"

soundCodec_t mp3_codec = {"mp3", S_MP3_CodecLoad, S_MP3_CodecOpenStream, S_MP3_CodecReadStream, S_MP3_CodecCloseStream, nullptr};

#define MP3_BUFFER_SIZE 131072  // bytes the scan and the decoder read at once

// One open stream's decoder (a zero-filled main-zone block).
struct mp3Decoder_t {
    byte input[MP3_BUFFER_SIZE];  // undecoded file bytes
    mad_stream madStream;
    mad_frame madFrame;
    mad_synth madSynth;
    byte *overflow;     // decoded PCM that did not fit the last request
    int overflowBytes;  // bytes held there
    int overflowSize;   // bytes allocated
    byte *dest;         // the current request's destination
    int destWritten;    // bytes written there so far
    int destWanted;     // bytes asked for
};

// ===========================================================================
// dither: MT19937 with the fixed seed 4357, shared by every stream
// ===========================================================================

#define MT_N 624
#define MT_M 397
#define MT_MATRIX_A 0x9908b0dfu
#define MT_UPPER_MASK 0x80000000u
#define MT_LOWER_MASK 0x7fffffffu

static struct {
    uint32_t mt[MT_N];  // the state
    int mti;            // next word; MT_N + 1: not seeded yet
} mp3_rand = {{0}, MT_N + 1};

static void sgenrand(uint32_t seed) {
    mp3_rand.mt[0] = seed;
    for (mp3_rand.mti = 1; mp3_rand.mti < MT_N; mp3_rand.mti++) {
        mp3_rand.mt[mp3_rand.mti] = 69069u * mp3_rand.mt[mp3_rand.mti - 1];
    }
}

static uint32_t genrand(void) {
    static const uint32_t mag01[2] = {0, MT_MATRIX_A};
    uint32_t *mt = mp3_rand.mt;
    uint32_t y;

    if (mp3_rand.mti >= MT_N) {
        if (mp3_rand.mti == MT_N + 1) sgenrand(4357);
        int kk;
        for (kk = 0; kk < MT_N - MT_M; kk++) {
            y = (mt[kk] & MT_UPPER_MASK) | (mt[kk + 1] & MT_LOWER_MASK);
            mt[kk] = mt[kk + MT_M] ^ (y >> 1) ^ mag01[y & 1];
        }
        for (; kk < MT_N - 1; kk++) {
            y = (mt[kk] & MT_UPPER_MASK) | (mt[kk + 1] & MT_LOWER_MASK);
            mt[kk] = mt[kk + (MT_M - MT_N)] ^ (y >> 1) ^ mag01[y & 1];
        }
        y = (mt[MT_N - 1] & MT_UPPER_MASK) | (mt[0] & MT_LOWER_MASK);
        mt[MT_N - 1] = mt[MT_M - 1] ^ (y >> 1) ^ mag01[y & 1];
        mp3_rand.mti = 0;
    }
    y = mt[mp3_rand.mti++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

// libmad's 28-bit fixed point to a 16-bit sample: round, add triangular
// dither, clip, shift.
static int16_t S_MP3_Scale(mad_fixed_t sample) {
    const uint32_t first = genrand();
    const uint32_t second = genrand();
    const int32_t dither = (int32_t)(first / 2 - second / 2) / 262144;
    int64_t v = (int64_t)sample + (1 << (MAD_F_FRACBITS - 16)) + dither;
    if (v >= MAD_F_ONE)
        v = MAD_F_ONE - 1;
    else if (v < -MAD_F_ONE)
        v = -MAD_F_ONE;
    return (int16_t)(v >> (MAD_F_FRACBITS + 1 - 16));
}

// ===========================================================================
// reading the file
// ===========================================================================

// Keeps the bytes from the next unread frame on and reads after them; false
// at the end of the file.
static qboolean S_MP3_Refill(soundStream_t *stream, mad_stream *ms, byte *buffer) {
    int kept = 0;
    if (ms->next_frame) {
        kept = (int)(ms->bufend - ms->next_frame);
        memmove(buffer, ms->next_frame, (size_t)kept);
    }
    const int got = FS_Read(buffer + kept, MP3_BUFFER_SIZE - kept, stream->file);
    if (got <= 0) return qfalse;
    mad_stream_buffer(ms, buffer, (unsigned long)(kept + got));
    ms->error = MAD_ERROR_NONE;
    return qtrue;
}

// Learns the format and length from every frame header.
static qboolean S_MP3_Scanfile(soundStream_t *stream) {
    byte *buffer = (byte *)Z_Malloc(MP3_BUFFER_SIZE);
    mad_stream ms;
    mad_header header;
    int64_t samples = 0;
    int rate = 0, channels = 0;
    qboolean first = qtrue, ok = qtrue;

    mad_stream_init(&ms);
    mad_header_init(&header);
    if (!S_MP3_Refill(stream, &ms, buffer)) ok = qfalse;
    while (ok) {
        if (mad_header_decode(&header, &ms)) {
            if (ms.error == MAD_ERROR_BUFLEN) {
                if (!S_MP3_Refill(stream, &ms, buffer)) break;
                continue;
            }
            if (MAD_RECOVERABLE(ms.error)) continue;
            ok = qfalse;
            break;
        }
        const int headerChannels = header.mode == MAD_MODE_SINGLE_CHANNEL ? 1 : 2;
        if (header.layer != MAD_LAYER_III) {
            ok = qfalse;
            break;
        }
        if (first) {
            rate = (int)header.samplerate;
            channels = headerChannels;
            first = qfalse;
        } else if (rate != (int)header.samplerate || channels != headerChannels) {
            ok = qfalse;
            break;
        }
        samples += (header.flags & MAD_FLAG_LSF_EXT) ? 576 : 1152;
    }
    mad_header_finish(&header);
    mad_stream_finish(&ms);
    Z_Free(buffer);

    S_CodecUtilSetFormat16(&stream->info, rate, channels, samples);
    FS_Seek(stream->file, 0, FS_ORIGIN_START);
    return ok && !first;
}

// ===========================================================================
// codec operations
// ===========================================================================

soundStream_t *S_MP3_CodecOpenStream(const char *filename) {
    soundStream_t *stream = S_CodecUtilOpen(filename, &mp3_codec);
    if (!stream) return nullptr;
    if (stream->length <= 0 || !S_MP3_Scanfile(stream)) {
        S_CodecUtilClose(&stream);
        return nullptr;
    }

    mp3Decoder_t *dec = (mp3Decoder_t *)Z_Malloc(sizeof(*dec));
    mad_stream_init(&dec->madStream);
    mad_frame_init(&dec->madFrame);
    mad_synth_init(&dec->madSynth);
    stream->decoder = dec;
    if (!S_MP3_Refill(stream, &dec->madStream, dec->input)) {
        S_MP3_CodecCloseStream(stream);
        return nullptr;
    }
    return stream;
}

// Appends a synthesised frame to the request, the rest to the overflow.
static void S_MP3_TakeFrame(mp3Decoder_t *dec, int channels) {
    const mad_pcm *pcm = &dec->madSynth.pcm;
    const int frameBytes = channels * 2 * pcm->length;
    if (frameBytes > dec->overflowSize) {
        byte *grown = (byte *)Z_Malloc(frameBytes);
        if (dec->overflowBytes) memcpy(grown, dec->overflow, (size_t)dec->overflowBytes);
        if (dec->overflow) Z_Free(dec->overflow);
        dec->overflow = grown;
        dec->overflowSize = frameBytes;
    }
    for (int i = 0; i < pcm->length; i++) {
        for (int ch = 0; ch < channels; ch++) {
            const int16_t s = S_MP3_Scale(pcm->samples[ch][i]);
            byte *out;
            if (dec->destWritten < dec->destWanted) {
                out = dec->dest + dec->destWritten;
                dec->destWritten += 2;
            } else {
                out = dec->overflow + dec->overflowBytes;
                dec->overflowBytes += 2;
            }
            out[0] = (byte)(s & 0xff);
            out[1] = (byte)((uint16_t)s >> 8);
        }
    }
}

int S_MP3_CodecReadStream(soundStream_t *stream, int bytes, void *buffer) {
    mp3Decoder_t *dec = (mp3Decoder_t *)stream->decoder;
    const int channels = stream->info.channels;
    const int frameBytes = channels * 2;
    bytes -= bytes % frameBytes;
    if (bytes <= 0) return 0;

    if (dec->overflowBytes > bytes) {
        memcpy(buffer, dec->overflow, (size_t)bytes);
        dec->overflowBytes -= bytes;
        memmove(dec->overflow, dec->overflow + bytes, (size_t)dec->overflowBytes);
        return bytes;
    }
    dec->dest = (byte *)buffer;
    dec->destWanted = bytes;
    dec->destWritten = dec->overflowBytes;
    if (dec->overflowBytes) memcpy(buffer, dec->overflow, (size_t)dec->overflowBytes);
    dec->overflowBytes = 0;

    while (dec->destWritten < dec->destWanted) {
        if (mad_frame_decode(&dec->madFrame, &dec->madStream)) {
            if (dec->madStream.error == MAD_ERROR_BUFLEN) {
                if (!S_MP3_Refill(stream, &dec->madStream, dec->input)) break;
                continue;
            }
            if (MAD_RECOVERABLE(dec->madStream.error)) continue;
            return 0;
        }
        if (dec->madFrame.header.layer != MAD_LAYER_III) return 0;
        mad_synth_frame(&dec->madSynth, &dec->madFrame);
        if ((int)dec->madSynth.pcm.samplerate != stream->info.rate || dec->madSynth.pcm.channels != channels) return 0;
        S_MP3_TakeFrame(dec, channels);
    }
    return dec->destWritten;
}

void S_MP3_CodecCloseStream(soundStream_t *stream) {
    mp3Decoder_t *dec = (mp3Decoder_t *)stream->decoder;
    if (dec) {
        mad_synth_finish(&dec->madSynth);
        mad_frame_finish(&dec->madFrame);
        mad_stream_finish(&dec->madStream);
        if (dec->overflow) Z_Free(dec->overflow);
        Z_Free(dec);
    }
    S_CodecUtilClose(&stream);
}

void *S_MP3_CodecLoad(const char *filename, soundFormat_t *info) { return S_CodecUtilLoad(&mp3_codec, filename, info); }
