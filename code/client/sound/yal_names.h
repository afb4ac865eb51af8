// yal_names.h -- the OpenAL entry points the loader resolves, in the order
// it resolves them. Kept free of the OpenAL headers so that the test stub
// library can define the same names.
#pragma once

// X(name) once per entry point: state and errors (16), listener (8),
// sources (21), buffers (6), global parameters (3), contexts (7), devices
// and queries (8), capture (5).
#define YAL_ENTRY_POINTS(X)                                                                                      \
    X(alEnable) X(alDisable) X(alIsEnabled) X(alGetString) X(alGetBooleanv) X(alGetIntegerv) X(alGetFloatv)    \
    X(alGetDoublev) X(alGetBoolean) X(alGetInteger) X(alGetFloat) X(alGetDouble) X(alGetError)                 \
    X(alIsExtensionPresent) X(alGetProcAddress) X(alGetEnumValue)                                              \
    X(alListenerf) X(alListener3f) X(alListenerfv) X(alListeneri) X(alGetListenerf) X(alGetListener3f)         \
    X(alGetListenerfv) X(alGetListeneri)                                                                       \
    X(alGenSources) X(alDeleteSources) X(alIsSource) X(alSourcef) X(alSource3f) X(alSourcefv) X(alSourcei)     \
    X(alGetSourcef) X(alGetSource3f) X(alGetSourcefv) X(alGetSourcei) X(alSourcePlayv) X(alSourceStopv)        \
    X(alSourceRewindv) X(alSourcePausev) X(alSourcePlay) X(alSourceStop) X(alSourceRewind) X(alSourcePause)    \
    X(alSourceQueueBuffers) X(alSourceUnqueueBuffers)                                                          \
    X(alGenBuffers) X(alDeleteBuffers) X(alIsBuffer) X(alBufferData) X(alGetBufferf) X(alGetBufferi)           \
    X(alDopplerFactor) X(alSpeedOfSound) X(alDistanceModel)                                                    \
    X(alcCreateContext) X(alcMakeContextCurrent) X(alcProcessContext) X(alcSuspendContext)                     \
    X(alcDestroyContext) X(alcGetCurrentContext) X(alcGetContextsDevice)                                       \
    X(alcOpenDevice) X(alcCloseDevice) X(alcGetError) X(alcIsExtensionPresent) X(alcGetProcAddress)            \
    X(alcGetEnumValue) X(alcGetString) X(alcGetIntegerv)                                                       \
    X(alcCaptureOpenDevice) X(alcCaptureCloseDevice) X(alcCaptureStart) X(alcCaptureStop) X(alcCaptureSamples)

#define YAL_COUNT_ONE(name) +1
#define YAL_ENTRY_POINT_COUNT (0 YAL_ENTRY_POINTS(YAL_COUNT_ONE))
