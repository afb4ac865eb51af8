// sound_local.h -- the sound system's internals shared by its files: the
// codec layer's records (decoded PCM formats, open streams, codec records)
// and the operations both back ends read sound files with.
#pragma once

#include "common/ycommon.h"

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
