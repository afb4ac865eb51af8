// sound_backend.h -- a test sound back end for the front end's tests: fills
// every slot of the back-end table (or all but one), writes each call with
// its arguments to a log, and knows the sounds a test gives it.
#pragma once

#include <string>
#include <vector>

#include "client/sound/sound_local.h"

// Puts the test back end in place of the software mixer's start (and, with
// asOpenAL, of OpenAL's too); emptySlot 0..24 leaves that slot empty. The log
// and the known sounds start empty.
void TSB_Install(int emptySlot = -1, bool asOpenAL = false);
// Puts the real starts back.
void TSB_Uninstall(void);

// A sound RegisterSound finds: its handle is its place in the order of these
// calls, counted from 1; other names give 0.
void TSB_AddSound(const char *name);

// Every call since the install, one line each ("StartLocalSound(1, 6)").
std::string TSB_Log(void);
void TSB_ClearLog(void);  // the log and the raw samples

// One RawSamples call with its bytes (samples x width x channels).
struct tsbRaw_t {
    int stream, samples, rate, width, channels;
    float volume;
    int entityNum;
    std::string data;
};
std::vector<tsbRaw_t> TSB_RawCalls(void);
// Capture served from these 16-bit samples in place of the fixed 42 samples
// of 0x5a: AvailableCaptureSamples counts what is left, Capture takes from
// the front. An empty list serves nothing.
void TSB_ServeCapture(const std::vector<int16_t> &samples);

#define TSB_RAW_STREAMS 129  // 0 cinematics and music, 1..64 voice, 65..128 voice at its entity

// What RawSamples queued on one stream (16-bit data), since the install or
// the last TSB_ClearLog: the calls above gathered by stream.
struct tsbRawStream_t {
    std::vector<int16_t> samples;  // first channel
    int calls = 0;
    int rate = 0;
    float volume = 0;  // of the last call
    int entityNum = 0;
};
tsbRawStream_t TSB_RawStream(int stream);
