// sound_writer.h -- sound file fixtures for tests: WAV files with any header
// field, chunk order and length, and Ogg Vorbis, Ogg Opus and MP3 files
// encoded from a test signal with the encoder libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ===========================================================================
// WAV
// ===========================================================================

// The fields of a "fmt " chunk; byteRate and blockAlign of 0 are derived.
struct wavFormat_t {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 16;
    std::string extra;  // bytes after the 16 standard ones (a longer chunk)
};

// One chunk: tag, length (declaredLength, or the body's size when negative),
// body, and a pad byte after an odd body.
std::string WAV_Chunk(const char *tag, const std::string &body, int64_t declaredLength = -1);
std::string WAV_FmtChunk(const wavFormat_t &fmt);
// The 12-byte RIFF header followed by the chunks in the order given.
std::string WAV_File(const std::vector<std::string> &chunks);
// The usual file: fmt, then data with the PCM.
std::string WAV_Make(const wavFormat_t &fmt, const std::string &pcm);

// ===========================================================================
// test signal and encoders
// ===========================================================================

// frames x channels 16-bit little-endian samples: a sine of 440 Hz times the
// channel number (from 1), amplitude 8000.
std::string SND_Signal(int frames, int channels, int rate);
// Empty on an encoder failure (the test should fail).
std::string SND_EncodeVorbis(int channels, int rate, int frames, int serial = 1);
std::string SND_EncodeOpus(int channels, int rate, int frames);
// Layer III, constant bit rate, without the encoder's info frame; rates
// below 32000 give MPEG-2 files.
std::string SND_EncodeMp3(int channels, int rate, int frames);
// n MPEG-1 Layer II frames (128 kbit/s, 44100 Hz, stereo) of silence.
std::string SND_Mp3LayerIIFrames(int n);
// Frame headers of an MPEG audio file, walked by their lengths.
int SND_Mp3CountFrames(const std::string &file);
