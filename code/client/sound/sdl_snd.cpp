// sdl_snd.cpp -- the software mixer's SDL device: opening and closing the
// playback device, the ring the mixer paints and SDL's audio callback copies
// from (on SDL's audio thread, under the device lock), the master gain, and
// the microphone capture device that SDL queues for voice chat.
#include <SDL.h>

#include "client/sound/sound_local.h"

// Plays the mixer's sound by letting SDL's callback copy from a ring in memory. Start-up opens the
// device, takes over whatever format SDL grants, sizes the ring from it and only then lets the
// callback run. The mixer paints between SNDDMA_BeginPainting and SNDDMA_Submit, which hold off
// the callback, and follows progress through the play position. The microphone is a separate,
// optional device whose audio SDL queues until it is fetched. Shut-down closes both devices before
// the ring is freed.
dmaState_t dma;
qboolean snd_inited;
// Ring size in bytes; zero while there is no ring.
int dmasize;
// Play position in single-channel samples, not bytes or frames. With 16-bit stereo, position 784
// is byte 1568 and frame 392.
int dmapos;
float sdlMasterGain = 1.0f;

// Reports the playback format that SDL granted, not the microphone's fixed 48000 Hz mono format.
void S_CaptureFormat(soundCaptureFormat_t *format) {
    format->rate = dma.speed;
    format->channels = dma.channels;
    format->bits = dma.samplebits;
}

static SDL_AudioDeviceID sdlPlaybackDevice;
static SDL_AudioDeviceID sdlCaptureDevice;

static cvarRecord_t *s_sdlBits;
static cvarRecord_t *s_sdlSpeed;
static cvarRecord_t *s_sdlChannels;
static cvarRecord_t *s_sdlDevSamps;
static cvarRecord_t *s_sdlMixSamps;
static cvarRecord_t *s_sdlCapture;

// ===========================================================================
// the callback
// ===========================================================================

// Scales one buffer of device samples by the gain. 8-bit samples are
// unsigned around 128, the others signed around 0.
static void SNDDMA_ApplyGain(byte *stream, int len, float gain) {
    if (dma.isfloat && dma.samplebits == 32) {
        float *s = (float *)stream;
        for (int i = 0; i < len / 4; i++) s[i] *= gain;
    } else if (dma.samplebits == 16) {
        int16_t *s = (int16_t *)stream;
        for (int i = 0; i < len / 2; i++) {
            // With a gain of 1.5, a sample of 30000 becomes 45000 and is held at 32767.
            float v = s[i] * gain;
            // a gain above 1 must not wrap loud samples round
            s[i] = (int16_t)(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
        }
    } else if (dma.samplebits == 8) {
        for (int i = 0; i < len; i++) {
            // The offset from 128 is what gets scaled, so silence stays at 128. At a gain of 1.5,
            // 228 gives 128 + 150 = 278, held at 255.
            float v = 128.0f + (stream[i] - 128) * gain;
            stream[i] = (byte)(v > 255.0f ? 255.0f : v < 0.0f ? 0.0f : v);
        }
    }
}

void SNDDMA_AudioCallback(void *userdata, byte *stream, int len) {
    int sampleBytes = dma.samplebits / 8;
    int pos = dmapos * sampleBytes;
    // A position left over from a larger ring would point past the end of this one, so it starts
    // again at 0.
    if (pos >= dmasize) dmapos = pos = 0;

    // Until start-up has finished, the stream is filled with zeros and the ring is not touched.
    if (!snd_inited || dmasize <= 0) {
        memset(stream, 0, len);
        return;
    }

    // copy up to the ring's end, then go on from its start; a request longer
    // than the whole ring goes round it again
    byte *out = stream;
    int left = len;
    while (left > 0) {
        // In a 20480-byte ring at byte 20000, a 2048-byte request copies 480 bytes, then 1568 from
        // the start, and leaves dmapos at 784 for 16-bit samples.
        int run = dmasize - pos;
        if (run > left) run = left;
        memcpy(out, dma.buffer + pos, run);
        out += run;
        left -= run;
        pos += run;
        if (pos >= dmasize) pos = 0;
    }
    dmapos = pos / sampleBytes;

    // The gain goes on SDL's copy, not on the ring. Scaling the ring itself would compound the
    // gain whenever the same samples were played again.
    if (sdlMasterGain != 1.0f) SNDDMA_ApplyGain(stream, len, sdlMasterGain);
}

// ===========================================================================
// start and shut-down
// ===========================================================================

static const struct {
    SDL_AudioFormat format;
    const char *name;
} formatNames[] = {
    {AUDIO_U8, "AUDIO_U8"},         {AUDIO_S8, "AUDIO_S8"},         {AUDIO_U16LSB, "AUDIO_U16LSB"},
    {AUDIO_S16LSB, "AUDIO_S16LSB"}, {AUDIO_U16MSB, "AUDIO_U16MSB"}, {AUDIO_S16MSB, "AUDIO_S16MSB"},
    {AUDIO_F32LSB, "AUDIO_F32LSB"}, {AUDIO_F32MSB, "AUDIO_F32MSB"},
};

static void SNDDMA_PrintAudiospec(const char *str, const SDL_AudioSpec *spec) {
    Com_Printf("%s:\n", str);
    const char *fmt = nullptr;
    for (const auto &f : formatNames)
        if (f.format == spec->format) fmt = f.name;
    if (fmt) Com_Printf("  Format:   %s\n", fmt);
    else Com_Printf("  Format:   " S_COLOR_RED "UNKNOWN\n");
    Com_Printf("  Freq:     %d\n", (int)spec->freq);
    Com_Printf("  Samples:  %d\n", (int)spec->samples);
    Com_Printf("  Channels: %d\n", (int)spec->channels);
}

// Device buffer in frames for a rate, unless s_sdlDevSamps names one.
static int SNDDMA_DeviceSamples(int rate) {
    if (s_sdlDevSamps->value) return (int)s_sdlDevSamps->value;
    // The buffer grows with the rate to keep its duration near 23 ms: 256 frames at 11025 Hz, 512
    // at 22050 and 1024 at 44100.
    if (rate <= 11025) return 256;
    if (rate <= 22050) return 512;
    if (rate <= 44100) return 1024;
    return 2048;
}

static void SNDDMA_OpenCapture(void) {
    s_sdlCapture = Cvar_Get("s_sdlCapture", "1", CVAR_ARCHIVE | CVAR_LATCH);
    const char *driver = SDL_GetCurrentAudioDriver();
    // The driver name may be null, so it is tested before the comparison.
    if (driver && !Y_stricmp(driver, "pulseaudio")) {
        Com_Printf("SDL audio capture support disabled for pulseaudio (capture through this driver stalls playback)\n");
    } else if (!s_sdlCapture->integer) {
        Com_Printf("SDL audio capture support disabled by user ('+set s_sdlCapture 1' to enable)\n");
    } else if (Cvar_VariableIntegerValue("cl_useMumble")) {
        Com_Printf("SDL audio capture support disabled for Mumble support\n");
    } else {
        SDL_AudioSpec spec;
        memset(&spec, 0, sizeof(spec));
        spec.freq = 48000;
        spec.format = AUDIO_S16LSB;
        spec.channels = 1;
        spec.samples = 11520;  // SDL queues the audio: no callback
        // No format changes are allowed, so SDL converts to 16-bit mono, and the capture methods
        // can count two bytes per sample. A failure leaves the id at 0, which they take to mean no
        // microphone; playback carries on.
        sdlCaptureDevice = SDL_OpenAudioDevice(nullptr, SDL_TRUE, &spec, nullptr, 0);
        Com_Printf("SDL capture device %s.\n", sdlCaptureDevice ? "opened" : "failed to open");
    }
}

qboolean SNDDMA_Init(void) {
    if (snd_inited) return qtrue;

    // fetched at every start (a second registration only finds them), so
    // that no pointer outlives a restarted variable table
    s_sdlBits = Cvar_Get("s_sdlBits", "16", CVAR_ARCHIVE);
    s_sdlSpeed = Cvar_Get("s_sdlSpeed", "0", CVAR_ARCHIVE);
    s_sdlChannels = Cvar_Get("s_sdlChannels", "2", CVAR_ARCHIVE);
    s_sdlDevSamps = Cvar_Get("s_sdlDevSamps", "0", CVAR_ARCHIVE);
    s_sdlMixSamps = Cvar_Get("s_sdlMixSamps", "0", CVAR_ARCHIVE);

    Com_Printf("SDL_Init( SDL_INIT_AUDIO )... ");
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        Com_Printf("FAILED (%s)\n", SDL_GetError());
        return qfalse;
    }
    Com_Printf("OK\n");
    Com_Printf("SDL audio driver is \"%s\".\n", SDL_GetCurrentAudioDriver());

    SDL_AudioSpec desired, obtained;
    memset(&desired, 0, sizeof(desired));
    memset(&obtained, 0, sizeof(obtained));
    // Only a setting of exactly 8 selects 8 bits; any other value gives 16.
    int bits = (int)s_sdlBits->value == 8 ? 8 : 16;
    int rate = (int)s_sdlSpeed->value;
    if (!rate) rate = 22050;
    desired.freq = rate;
    desired.format = bits == 16 ? AUDIO_S16LSB : AUDIO_U8;
    desired.samples = (Uint16)SNDDMA_DeviceSamples(rate);
    desired.channels = (Uint8)(int)s_sdlChannels->value;
    desired.callback = SNDDMA_AudioCallback;

    // SDL may grant another rate, format or channel count, so everything below is worked out from
    // obtained, not desired.
    sdlPlaybackDevice = SDL_OpenAudioDevice(nullptr, SDL_FALSE, &desired, &obtained,
                                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                                SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (!sdlPlaybackDevice) {
        Com_Printf("SDL_OpenAudioDevice() failed: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return qfalse;
    }
    SNDDMA_PrintAudiospec("SDL_AudioSpec", &obtained);

    // a ring smaller than one frame (a negative or tiny setting) would leave
    // the callback nothing to copy from: take the default then
    int samples = (int)s_sdlMixSamps->value;
    // The default ring holds ten device buffers. 512 frames in stereo give 512 * 2 * 10 = 10240
    // samples, which is 20480 bytes at 16 bits.
    if (samples < obtained.channels) samples = obtained.samples * obtained.channels * 10;
    // Whole frames only, or the channels would swap places at each wrap: 1001 samples in stereo
    // become 1000.
    samples -= samples % obtained.channels;

    // SDL opens the device paused, so the callback cannot see these fields half filled in.
    dmapos = 0;
    dma.channels = obtained.channels;
    dma.samples = samples;
    dma.fullsamples = samples / obtained.channels;
    dma.submission_chunk = 1;
    dma.samplebits = SDL_AUDIO_BITSIZE(obtained.format);
    dma.isfloat = SDL_AUDIO_ISFLOAT(obtained.format) ? 1 : 0;
    dma.speed = obtained.freq;
    dmasize = dma.samples * (dma.samplebits / 8);
    dma.buffer = (byte *)calloc(1, (size_t)dmasize);
    if (!dma.buffer) {
        Com_Printf("Failed to allocate the %d-byte SDL audio buffer\n", dmasize);
        SDL_CloseAudioDevice(sdlPlaybackDevice);
        sdlPlaybackDevice = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        dmasize = 0;
        return qfalse;
    }

    SNDDMA_OpenCapture();

    sdlMasterGain = 1.0f;
    Com_Printf("Starting SDL audio callback...\n");
    SDL_PauseAudioDevice(sdlPlaybackDevice, 0);
    Com_Printf("SDL audio initialized.\n");
    // Set last: callbacks that run before this write zeros.
    snd_inited = qtrue;
    return qtrue;
}

void SNDDMA_Shutdown(void) {
    if (sdlPlaybackDevice) {
        Com_Printf("Closing SDL audio playback device...\n");
        // Closing the device ends its callbacks, so this must come before the ring is freed below.
        SDL_CloseAudioDevice(sdlPlaybackDevice);
        Com_Printf("SDL audio playback device closed.\n");
        sdlPlaybackDevice = 0;
    }
    if (sdlCaptureDevice) {
        Com_Printf("Closing SDL audio capture device...\n");
        SDL_CloseAudioDevice(sdlCaptureDevice);
        Com_Printf("SDL audio capture device closed.\n");
        sdlCaptureDevice = 0;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    free(dma.buffer);
    dma.buffer = nullptr;
    dmasize = 0;
    dmapos = 0;
    snd_inited = qfalse;
    Com_Printf("SDL audio shut down.\n");
}

// ===========================================================================
// painting and capture
// ===========================================================================

// Read without the lock: one aligned 32-bit value.
int SNDDMA_GetDMAPos(void) { return dmapos; }

// Keeps the callback out while the ring is painted. Each call needs a matching SNDDMA_Submit, or
// the callback stays blocked and playback stalls.
void SNDDMA_BeginPainting(void) { SDL_LockAudioDevice(sdlPlaybackDevice); }
void SNDDMA_Submit(void) { SDL_UnlockAudioDevice(sdlPlaybackDevice); }

void SNDDMA_StartCapture(void) {
    if (!sdlCaptureDevice) return;
    // Drops audio left from an earlier recording, so that the new one starts with fresh sound.
    SDL_ClearQueuedAudio(sdlCaptureDevice);
    SDL_PauseAudioDevice(sdlCaptureDevice, 0);
}

int SNDDMA_AvailableCaptureSamples(void) {
    return sdlCaptureDevice ? (int)(SDL_GetQueuedAudioSize(sdlCaptureDevice) / 2) : 0;
}

// The buffer must hold samples * 2 bytes. Without a microphone it is filled with silence.
void SNDDMA_Capture(int samples, byte *data) {
    if (sdlCaptureDevice) SDL_DequeueAudio(sdlCaptureDevice, data, (Uint32)samples * 2);
    else memset(data, 0, (size_t)samples * 2);
}

void SNDDMA_StopCapture(void) {
    // Pausing keeps what is already queued, so the tail of a recording can still be fetched until
    // the next start clears it.
    if (sdlCaptureDevice) SDL_PauseAudioDevice(sdlCaptureDevice, 1);
}

// SNDDMA_Init puts the gain back to 1, so a caller must set it again after a restart.
void SNDDMA_MasterGain(float gain) { sdlMasterGain = gain; }
