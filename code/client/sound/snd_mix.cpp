// snd_mix.cpp -- painting: a stretch of mixer time is summed from the raw
// streams, the one-shot channels and the loop channels into a 32-bit stereo
// paint buffer, block by block, and each block is converted into the
// device's sample format and written into its ring (and, while a capture
// runs, handed to the capture). Runs under the device lock.
#include <cmath>

#include "client/client_public.h"
#include "client/sound/sound_local.h"

static_assert(sizeof(stereoSample_t) == 2 * sizeof(int), "the paint buffer is read as a run of ints");

void (*s_writeAVIAudio)(const byte *pcm, int size) = CL_WriteAVIAudioFrame;

static stereoSample_t paintbuffer[PAINTBUFFER_SIZE];
static int snd_vol;  // effect volume of this paint: 0 while muted, else s_volume * 255

// The 16-bit stereo transfer's state.
static int *snd_p;             // read position in the paint buffer
static short *snd_out;         // write position in the ring
static int snd_linear_count;   // values in one straight run

// ===========================================================================
// painters
// ===========================================================================

// The next chunk of a sound, the first again after the last.
static const sampleChunk_t *S_NextChunk(const sfx_t *sc, const sampleChunk_t *chunk) {
    return chunk->next ? chunk->next : sc->chunks;
}

// Adds count frames of a 16-bit sound, from sampleOffset frames into it, to
// the paint buffer at bufferOffset.
static void S_PaintChannelFrom16_scalar(const mixChannel_t *ch, const sfx_t *sc, int count, int sampleOffset,
                                        int bufferOffset) {
    const int nch = sc->channelCount;
    if (nch < 1) return;
    stereoSample_t *samp = &paintbuffer[bufferOffset];

    if (ch->dopplerOn) sampleOffset = (int)(sampleOffset * ch->previousDopplerRatio);
    sampleOffset *= nch;  // interleaved samples
    const sampleChunk_t *chunk = sc->chunks;
    while (sampleOffset >= SND_CHUNK_SIZE) {
        chunk = S_NextChunk(sc, chunk);
        sampleOffset -= SND_CHUNK_SIZE;
    }

    const int64_t leftvol = (int64_t)ch->leftVolume * snd_vol;
    const int64_t rightvol = (int64_t)ch->rightVolume * snd_vol;
    const short *samples = chunk->samples;

    if (!ch->dopplerOn || ch->dopplerRatio == 1.0f) {
        for (int i = 0; i < count; i++) {
            int left = samples[sampleOffset];
            int right = samples[sampleOffset + nch - 1];
            samp[i].left += (int)((left * leftvol) >> 8);
            samp[i].right += (int)((right * rightvol) >> 8);
            sampleOffset += nch;
            if (sampleOffset == SND_CHUNK_SIZE) {
                chunk = S_NextChunk(sc, chunk);
                samples = chunk->samples;
                sampleOffset = 0;
            }
        }
        return;
    }

    // Doppler: the sound plays faster by the ratio, each output frame the
    // average of the frames it passes over. Positions count frames within
    // the current chunk, so a stereo sound keeps its channels apart.
    const int chunkFrames = SND_CHUNK_SIZE / nch;
    const float fleftvol = (float)leftvol, frightvol = (float)rightvol;
    float pos = (float)(sampleOffset / nch);
    for (int i = 0; i < count; i++) {
        int a = (int)pos;
        pos += ch->dopplerRatio;
        int b = (int)pos;
        int frames = b - a;
        if (frames <= 0) continue;
        int leftTotal = 0, rightTotal = 0;
        for (int k = a; k < b; k++) {
            while (k >= chunkFrames) {
                chunk = S_NextChunk(sc, chunk);
                samples = chunk->samples;
                k -= chunkFrames;
                b -= chunkFrames;
                pos -= chunkFrames;
            }
            leftTotal += samples[k * nch];
            rightTotal += samples[k * nch + nch - 1];
        }
        float div = 256.0f * frames;
        samp[i].left += (int)(leftTotal * fleftvol / div);
        samp[i].right += (int)(rightTotal * frightvol / div);
    }
}

// Adds the part of a one-shot channel that falls into the block from
// mixer.paintedTime to end.
static void S_PaintOneShot(const mixChannel_t *ch, int end) {
    const sfx_t *sc = ch->sound;
    int sampleOffset = mixer.paintedTime - ch->firstSample;
    int bufferOffset = 0;
    int count = end - mixer.paintedTime;
    if (sampleOffset < 0) {
        // starts within the block (or after it): nothing before its start
        bufferOffset = -sampleOffset;
        count += sampleOffset;
        sampleOffset = 0;
    }
    if (sampleOffset + count > sc->length) count = sc->length - sampleOffset;
    if (count > 0 && sc->storageKind == SFX_STORAGE_16BIT)
        S_PaintChannelFrom16_scalar(ch, sc, count, sampleOffset, bufferOffset);
}

// Adds a loop channel over the whole block, phased by absolute mixer time so
// that every loop of one sound plays in step.
static void S_PaintLoop(const mixChannel_t *ch, int end) {
    const sfx_t *sc = ch->sound;
    if (sc->storageKind != SFX_STORAGE_16BIT) return;
    for (int t = mixer.paintedTime; t < end;) {
        int sampleOffset = t % sc->length;
        int count = end - t;
        if (count > sc->length - sampleOffset) count = sc->length - sampleOffset;
        S_PaintChannelFrom16_scalar(ch, sc, count, sampleOffset, t - mixer.paintedTime);
        t += count;
    }
}

// ===========================================================================
// transfer
// ===========================================================================

static int S_Clamp16(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

static void S_WriteLinearBlastStereo16(void) {
    for (int i = 0; i < snd_linear_count; i++) snd_out[i] = (short)S_Clamp16(snd_p[i] >> 8);
}

// 16-bit stereo: straight runs up to the ring's end, each handed to a
// running capture as it is written.
static void S_TransferStereo16(int endtime) {
    snd_p = (int *)paintbuffer;
    int lpaintedtime = mixer.paintedTime;
    while (lpaintedtime < endtime) {
        int lpos = lpaintedtime % dma.fullsamples;
        snd_out = (short *)dma.buffer + lpos * 2;
        snd_linear_count = dma.fullsamples - lpos;
        if (snd_linear_count > endtime - lpaintedtime) snd_linear_count = endtime - lpaintedtime;
        snd_linear_count *= 2;
        S_WriteLinearBlastStereo16();
        snd_p += snd_linear_count;
        lpaintedtime += snd_linear_count / 2;
        if (CL_VideoRecording()) s_writeAVIAudio((const byte *)snd_out, snd_linear_count * 2);
    }
}

// Any other layout: left and right on the first two channels (the left alone
// on a mono device), silence on the others.
static void S_TransferOther(int endtime) {
    const int *p = (const int *)paintbuffer;
    const int channels = dma.channels;
    int count = (endtime - mixer.paintedTime) * channels;
    int out_idx = (int)((int64_t)mixer.paintedTime * channels % dma.samples);
    for (int i = 0; i < count; i++, out_idx = (out_idx + 1) % dma.samples) {
        int c = i % channels;
        int val = 0;
        if (c < 2) {
            val = *p;
            p += channels == 1 ? 2 : 1;
        }
        if (dma.isfloat && dma.samplebits == 32) {
            int v = val >> 8;
            if (v > 32767) v = 32767;
            if (v < -32767) v = -32767;
            ((float *)dma.buffer)[out_idx] = v * (1.0f / 32767.0f);
        } else if (dma.samplebits == 16) {
            ((short *)dma.buffer)[out_idx] = (short)S_Clamp16(val >> 8);
        } else if (dma.samplebits == 8) {
            dma.buffer[out_idx] = (byte)((S_Clamp16(val >> 8) >> 8) + 128);
        }
    }
}

static void S_TransferPaintBuffer(int endtime) {
    if (s_testsound->integer) {
        // a pure tone of 16-bit amplitude 20000 in place of the mix
        for (int i = 0; i < endtime - mixer.paintedTime; i++) {
            int v = (int)(sin((mixer.paintedTime + i) * 0.1) * 5120000.0);
            paintbuffer[i].left = paintbuffer[i].right = v;
        }
    }
    if (dma.samplebits == 16 && dma.channels == 2 && !dma.isfloat)
        S_TransferStereo16(endtime);
    else
        S_TransferOther(endtime);
}

// ===========================================================================
// painting
// ===========================================================================

void S_PaintChannels(int endtime) {
    snd_vol = s_muted->integer ? 0 : (int)(s_volume->value * 255);

    while (mixer.paintedTime < endtime) {
        int end = endtime;
        if (end - mixer.paintedTime > PAINTBUFFER_SIZE) end = mixer.paintedTime + PAINTBUFFER_SIZE;
        memset(paintbuffer, 0, (size_t)(end - mixer.paintedTime) * sizeof(stereoSample_t));

        for (int stream = 0; stream < MAX_RAW_STREAMS; stream++) {
            if (mixer.rawEnd[stream] < mixer.paintedTime) continue;
            const stereoSample_t *ring = mixer.rawSamples[stream];
            int stop = end < mixer.rawEnd[stream] ? end : mixer.rawEnd[stream];
            for (int t = mixer.paintedTime; t < stop; t++) {
                const stereoSample_t *in = &ring[t & (MAX_RAW_SAMPLES - 1)];
                paintbuffer[t - mixer.paintedTime].left += in->left;
                paintbuffer[t - mixer.paintedTime].right += in->right;
            }
        }

        for (int i = 0; i < MAX_CHANNELS; i++) {
            const mixChannel_t *ch = &mixer.channels[i];
            if (!ch->sound || (!ch->leftVolume && !ch->rightVolume)) continue;
            if (!ch->sound->chunks || !ch->sound->length) continue;
            S_PaintOneShot(ch, end);
        }

        for (int i = 0; i < mixer.numLoopChannels; i++) {
            const mixChannel_t *ch = &mixer.loopChannels[i];
            if (!ch->sound || (!ch->leftVolume && !ch->rightVolume)) continue;
            if (!ch->sound->chunks || !ch->sound->length) continue;
            S_PaintLoop(ch, end);
        }

        S_TransferPaintBuffer(end);
        mixer.paintedTime = end;
    }
}
