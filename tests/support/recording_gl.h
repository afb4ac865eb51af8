// recording_gl.h -- a GL dispatch without a context for the renderer's code
// linked into a test program or fuzz target (its static library): every
// ygl... pointer of renderer_common/ygl.h is set to a function that counts
// the call by name and answers like an idle driver (no error, new texture
// names counting up from 1, a 2048 texture limit, zero for other queries).
// Link the library `recordinggl` before the renderer's static library.
#pragma once

#include <map>
#include <string>

// Points every GL entry point at its recorder and clears the counts.
void RGL_Install(void);
// Calls of one entry point ("glBindTexture") since the install or clear.
int RGL_Calls(const char *name);
// Every entry point called, with its count.
std::map<std::string, int> RGL_AllCalls(void);
void RGL_Clear(void);
