// sound_local.h -- the sound system's internals shared by its files: the
// back-end table the front end forwards to with the two back ends' starts,
// the codec layer's records (decoded PCM formats, open streams, codec
// records) with the operations both back ends read sound files with, and the
// SDL device the software mixer paints into.
#pragma once

#include "client/sound/sound_public.h"
#include "common/ycommon.h"

// ===========================================================================
// snd_main.cpp -- the front end and the back-end table
// ===========================================================================

// The operations of one back end, in this order. A back end's start fills
// every slot; S_Init refuses a table with an empty one.
struct soundBackend_t {
    void (*Shutdown)(void);
    void (*StartSound)(const vec3_t origin, int entityNum, int entityChannel, sfxHandle_t sfx);
    void (*StartLocalSound)(sfxHandle_t sfx, int entityChannel);
    void (*StartBackgroundTrack)(const char *intro, const char *loop);
    void (*StopBackgroundTrack)(void);
    void (*RawSamples)(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                       int entityNum);
    void (*StopAllSounds)(void);
    void (*ClearLoopingSounds)(qboolean killAll);
    void (*AddLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
    void (*AddRealLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
    void (*StopLoopingSound)(int entityNum);
    void (*Respatialize)(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater);
    void (*UpdateEntityPosition)(int entityNum, const vec3_t origin);
    void (*Update)(void);
    void (*DisableSounds)(void);
    void (*BeginRegistration)(void);
    sfxHandle_t (*RegisterSound)(const char *name, qboolean compressed);
    void (*ClearSoundBuffer)(void);
    void (*SoundInfo)(void);
    void (*SoundList)(void);
    void (*StartCapture)(void);
    int (*AvailableCaptureSamples)(void);
    void (*Capture)(int samples, byte *data);
    void (*StopCapture)(void);
    void (*MasterGain)(float gain);
};

#define SOUND_BACKEND_SLOTS 25
static_assert(sizeof(soundBackend_t) == SOUND_BACKEND_SLOTS * sizeof(void (*)(void)), "one pointer per slot");

// The starts S_Init tries: OpenAL while s_useOpenAL allows, then the mixer.
// Each fills the table and returns qtrue, or returns qfalse. Tests put a
// back end of their own in either.
typedef qboolean (*soundBackendStart_t)(soundBackend_t *si);
extern soundBackendStart_t s_openALStart;
extern soundBackendStart_t s_baseStart;

// Read by the back ends.
extern cvarRecord_t *s_volume;
extern cvarRecord_t *s_musicVolume;
extern cvarRecord_t *s_muted;  // 1 while the mute rule holds (the integer only)
extern cvarRecord_t *s_doppler;
extern cvarRecord_t *s_backend;

// ===========================================================================
// snd_dma.cpp -- the software mixer's start; snd_openal.cpp -- OpenAL's
// ===========================================================================

qboolean S_Base_Init(soundBackend_t *si);
qboolean S_AL_Init(soundBackend_t *si);

// ===========================================================================
// snd_mem.cpp -- the software mixer's sound registry and its sample pool
// ===========================================================================

#define SND_CHUNK_SIZE 1024           // 16-bit samples in one pool chunk
#define SND_CHUNKS_PER_MEG 1536       // chunks per megabyte of com_soundMegs
#define MAX_SFX 4096                  // records in the registry
#define SFX_HASH_SIZE 128             // buckets of the name hash
#define MAX_SFX_NAME 64               // a name's room, with its terminator

// The predictor state an ADPCM chunk starts from.
struct adpcmCursor_t {
    short sample;
    char index;
};

// One pool chunk. While free, its first bytes hold the next free chunk.
struct sampleChunk_t {
    short samples[SND_CHUNK_SIZE];  // a stereo sound's channels interleaved, left first
    sampleChunk_t *next;            // the sound's next chunk, or null
    int byteCount;                  // bytes used (mu-law storage)
    adpcmCursor_t adpcmState;       // start state (ADPCM storage)
};

// Storage kinds; only 16-bit samples are ever stored.
enum { SFX_STORAGE_16BIT, SFX_STORAGE_ADPCM, SFX_STORAGE_DAUB4, SFX_STORAGE_MULAW };

// One registered sound; an empty name marks a free record.
struct sfx_t {
    sampleChunk_t *chunks;  // its samples; null while not in memory
    qboolean loadFailed;    // a load made for playing failed
    qboolean isResident;    // a load was tried since the samples were last dropped
    qboolean compressed;    // asks for ADPCM storage; registration clears it
    int storageKind;        // SFX_STORAGE_*
    int length;             // sample frames at the device rate
    int channelCount;       // 1 or 2
    char name[MAX_SFX_NAME];
    int lastUsed;           // Com_Milliseconds when last loaded or played
    sfx_t *hashNext;        // next record of its bucket
};

extern sfx_t s_knownSfx[MAX_SFX];
extern int s_numSfx;  // records ever taken since the mixer started
extern cvarRecord_t *com_soundMegs;

void S_Base_BeginRegistration(void);
sfxHandle_t S_Base_RegisterSound(const char *name, qboolean compressed);
void S_Base_SoundList(void);
void S_DisplayFreeMemory(void);
// Clears the 128 buckets.
void S_ClearSfxHash(void);
// Decodes and stores one record's samples: 1, or 0 with loadFailed set.
int S_LoadSound(sfx_t *sfx);
// Builds the pool once (qfalse when it cannot be allocated); frees it.
qboolean SND_setup(void);
void SND_shutdown(void);
// A chunk, evicting the oldest sounds for room; null when nothing is left
// to evict.
sampleChunk_t *SND_malloc(void);
void SND_free(sampleChunk_t *chunk);
// Drops the samples of the least recently used sound; qfalse when no chunk
// came free.
qboolean S_FreeOldestSound(void);
// Chunks in the pool and chunks free in it (0 while it is not built).
int SND_PoolChunks(void);
int SND_FreeChunks(void);

// ===========================================================================
// snd_dma.cpp -- the mixer's playing state: channels, entities, listener
// ===========================================================================

#define MAX_CHANNELS 96          // one-shot channels, and as many loop channels
#define SND_FIRST_SAMPLE_NEXT_MIX 0x7fffffff  // a channel that starts at the next mix
#define SND_ANNOUNCER_CHANNEL 7  // never stolen by the first two passes

// One playing sound. While free, its first bytes hold the next free channel.
struct mixChannel_t {
    int allocatedAt;  // Com_Milliseconds when taken
    int firstSample;  // mixer time of the sound's first frame
    int entity;
    int entityChannel;
    int leftVolume, rightVolume;  // 0..255 after spatialization
    int masterVolume;             // 0..255 before it
    float dopplerRatio, previousDopplerRatio;
    vec3_t origin;
    qboolean hasOrigin;  // origin rather than the entity's position
    sfx_t *sound;        // null when free
    qboolean dopplerOn;
    qboolean unattenuated;  // both sides always the master volume
};

// One entity's position and looping sound.
struct entityLoop_t {
    vec3_t origin;
    vec3_t velocity;
    sfx_t *sound;
    int mergedInFrame;
    qboolean active;
    qboolean perFrame;
    qboolean dopplerOn;
    float dopplerRatio, previousDopplerRatio;
    int frameStamp;
};

#define MAX_RAW_SAMPLES 16384  // frames in one raw stream's ring (a power of two)

// One frame of the paint buffer or of a raw stream: 16-bit PCM scaled by up
// to 256.
struct stereoSample_t {
    int left, right;
};

struct soundStream_t;

// The mixer's clock beside mixer.soundTime and mixer.paintedTime.
struct mixClock_t {
    int buffers;       // times the device's read position wrapped
    int oldsamplepos;  // the read position at the last update
    int ot;            // mixer.soundTime of the last update that painted; -1 at start
    float lastTime;    // milliseconds of the last paint
};

// The mixer's playing state, cleared in one place (S_Base_ClearState) at
// every start.
struct mixerState_t {
    qboolean started;  // the mixer runs
    qboolean muted;    // disabled: set at start and by slot 14, cleared by registration

    // channels
    mixChannel_t channels[MAX_CHANNELS];
    mixChannel_t loopChannels[MAX_CHANNELS];  // rebuilt at every respatialization
    int numLoopChannels;
    mixChannel_t *freelist;  // free one-shot channels

    // entities and the listener
    entityLoop_t loopSounds[MAX_GENTITIES];
    int loopFrame;  // numbers the passes that build the loop channels
    int listenerNumber;
    vec3_t listenerOrigin;
    vec3_t listenerAxis[3];  // row 1 points to the left

    // raw streams
    stereoSample_t rawSamples[MAX_RAW_STREAMS][MAX_RAW_SAMPLES];  // frame of time t at t % MAX_RAW_SAMPLES
    int rawEnd[MAX_RAW_STREAMS];                                  // write ends in mixer time

    // the clock
    int soundTime;    // mixer time the device plays now, in frames
    int paintedTime;  // mixer time painted up to
    mixClock_t clock;

    // the music
    soundStream_t *backgroundStream;  // the music, or null
    char backgroundLoop[MAX_QPATH];   // the file that follows the intro, again and again
};
extern mixerState_t mixer;
extern cvarRecord_t *s_testsound;

// Where the mixer's clock reads the device's position (SNDDMA_GetDMAPos) and
// an update's milliseconds (Com_Milliseconds), and where a capture's sound
// goes (CL_WriteAVIAudioFrame); tests put stand-ins here.
extern int (*s_getDMAPos)(void);
extern int (*s_mixMilliseconds)(void);
extern void (*s_writeAVIAudio)(const byte *pcm, int size);

// Left and right volumes of a source at origin for the listener.
void S_SpatializeOrigin(const vec3_t origin, int masterVolume, int *leftVolume, int *rightVolume);

// ===========================================================================
// snd_mix.cpp -- painting the channels and streams into the device's ring
// ===========================================================================

#define PAINTBUFFER_SIZE 4096  // frames painted in one block

// Paints from mixer.paintedTime up to endtime (mixer frames) and leaves
// mixer.paintedTime there. The caller holds the device lock.
void S_PaintChannels(int endtime);

// ===========================================================================
// snd_codec.cpp -- the codec list, the lookup by extension, whole-file loads
// and streams
// ===========================================================================

// The format of decoded PCM: 8-bit data is unsigned with 128 as zero, 16-bit
// data signed little-endian, channels interleaved.
struct soundFormat_t {
    int rate;      // sample frames per second
    int width;     // bytes per sample: 1 or 2
    int channels;  // interleaved channel count
    int samples;   // sample frames
    int size;      // bytes of PCM
    int dataofs;   // offset of the PCM within a loaded buffer (always 0)
};

struct soundCodec_t;

// One open stream, a zero-filled main-zone block.
struct soundStream_t {
    soundCodec_t *codec;  // the codec that opened it
    fileHandle_t file;    // the engine's file handle
    soundFormat_t info;   // format of the PCM it delivers
    int length;           // the file's length in bytes when opened
    int pos;              // codec's read position (PCM bytes for WAV, file bytes for Ogg)
    void *decoder;        // the codec's own decoder state, or null
};

// A whole file's PCM in temporary hunk memory (the caller frees it with
// Hunk_FreeTempMemory), or null.
typedef void *(*soundCodecLoad_t)(const char *filename, soundFormat_t *info);
typedef soundStream_t *(*soundCodecOpen_t)(const char *filename);
// Bytes of PCM delivered, 0 at the end of the data.
typedef int (*soundCodecRead_t)(soundStream_t *stream, int bytes, void *buffer);
typedef void (*soundCodecClose_t)(soundStream_t *stream);

// One kind of sound file.
struct soundCodec_t {
    const char *extension;  // lower case, without the dot
    soundCodecLoad_t load;
    soundCodecOpen_t open;
    soundCodecRead_t read;
    soundCodecClose_t close;
    soundCodec_t *next;  // next codec of the list
};

extern soundCodec_t wav_codec;
extern soundCodec_t mp3_codec;
extern soundCodec_t ogg_codec;
extern soundCodec_t opus_codec;

// The list reads wav, mp3, ogg, opus after S_CodecInit; empty after
// S_CodecShutdown.
void S_CodecInit(void);
void S_CodecShutdown(void);
void S_CodecRegister(soundCodec_t *codec);  // pushes the codec at the head

void *S_CodecLoad(const char *filename, soundFormat_t *info);
soundStream_t *S_CodecOpenStream(const char *filename);
int S_CodecReadStream(soundStream_t *stream, int bytes, void *buffer);
void S_CodecCloseStream(soundStream_t *stream);

// For the codecs: open the file (unique handle) into a new stream, or null;
// close the file and free the stream, clearing the caller's pointer.
soundStream_t *S_CodecUtilOpen(const char *filename, soundCodec_t *codec);
void S_CodecUtilClose(soundStream_t **stream);
// A temporary hunk block of size bytes, or null with "Out of memory reading"
// when the hunk cannot hold it (never a drop error).
void *S_CodecUtilAlloc(int size, const char *filename);
// The whole-file load of a streaming codec: open, read all, close; size and
// samples are cut to what was decoded; null when nothing was.
void *S_CodecUtilLoad(soundCodec_t *codec, const char *filename, soundFormat_t *info);
// Sets a format of 16-bit samples; counts the fields cannot hold become
// INT_MAX (which no hunk holds), negative ones 0.
void S_CodecUtilSetFormat16(soundFormat_t *info, int rate, int channels, int64_t samples);

// ===========================================================================
// snd_codec_wav.cpp, snd_codec_mp3.cpp, snd_codec_ogg.cpp, snd_codec_opus.cpp
// ===========================================================================

void *S_WAV_CodecLoad(const char *filename, soundFormat_t *info);
soundStream_t *S_WAV_CodecOpenStream(const char *filename);
int S_WAV_CodecReadStream(soundStream_t *stream, int bytes, void *buffer);
void S_WAV_CodecCloseStream(soundStream_t *stream);

void *S_MP3_CodecLoad(const char *filename, soundFormat_t *info);
soundStream_t *S_MP3_CodecOpenStream(const char *filename);
int S_MP3_CodecReadStream(soundStream_t *stream, int bytes, void *buffer);
void S_MP3_CodecCloseStream(soundStream_t *stream);

void *S_OGG_CodecLoad(const char *filename, soundFormat_t *info);
soundStream_t *S_OGG_CodecOpenStream(const char *filename);
int S_OGG_CodecReadStream(soundStream_t *stream, int bytes, void *buffer);
void S_OGG_CodecCloseStream(soundStream_t *stream);

void *S_OggOpus_CodecLoad(const char *filename, soundFormat_t *info);
soundStream_t *S_OggOpus_CodecOpenStream(const char *filename);
int S_OggOpus_CodecReadStream(soundStream_t *stream, int bytes, void *buffer);
void S_OggOpus_CodecCloseStream(soundStream_t *stream);

// The file callbacks vorbisfile and opusfile read through, the stream as
// their data source (exposed for tests). Seek origins are the C library's.
size_t S_OGG_Callback_read(void *ptr, size_t size, size_t nmemb, void *datasource);
int S_OGG_Callback_seek(void *datasource, int64_t offset, int whence);
int S_OGG_Callback_close(void *datasource);
long S_OGG_Callback_tell(void *datasource);
int S_OggOpus_Callback_read(void *datasource, unsigned char *ptr, int nbytes);
int S_OggOpus_Callback_seek(void *datasource, int64_t offset, int whence);
int64_t S_OggOpus_Callback_tell(void *datasource);
int S_OggOpus_Callback_close(void *datasource);

// ===========================================================================
// sdl_snd.cpp -- the SDL playback device with its ring, and capture
// ===========================================================================

// The device's format as the mixer sees it.
struct dmaState_t {
    int channels;          // interleaved channel count
    int samples;           // single-channel samples in the ring, a multiple of channels
    int fullsamples;       // frames in the ring
    int submission_chunk;  // always 1
    int samplebits;        // 8, 16 or 32
    int isfloat;           // samples are 32-bit floats
    int speed;             // frames per second
    byte *buffer;          // the ring
};

extern dmaState_t dma;
extern qboolean snd_inited;  // the device is running

// The callback's state, written by the main thread only under the device
// lock (or while no device runs, as tests do).
extern int dmasize;          // ring size in bytes
extern int dmapos;           // the callback's read position in single-channel samples
extern float sdlMasterGain;  // scales the output; 1.0 after start

qboolean SNDDMA_Init(void);
void SNDDMA_Shutdown(void);
int SNDDMA_GetDMAPos(void);
void SNDDMA_BeginPainting(void);
void SNDDMA_Submit(void);
void SNDDMA_StartCapture(void);
int SNDDMA_AvailableCaptureSamples(void);
void SNDDMA_Capture(int samples, byte *data);
void SNDDMA_StopCapture(void);
void SNDDMA_MasterGain(float gain);
// SDL's audio callback: copies len bytes of the ring into stream.
void SNDDMA_AudioCallback(void *userdata, byte *stream, int len);
