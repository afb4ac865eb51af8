// openal_stub.cpp -- a library exporting every OpenAL entry point's name but
// the last, alcCaptureSamples, so that the loader must refuse it. The
// bodies are never called.
#include "client/sound/yal_names.h"

// The list's alcCaptureSamples expands to this other name, which no loader
// asks for.
#define alcCaptureSamples stub_alcCaptureSamples_left_out
#define STUB_DEFINE(name) extern "C" __attribute__((visibility("default"))) void name(void) {}
YAL_ENTRY_POINTS(STUB_DEFINE)
