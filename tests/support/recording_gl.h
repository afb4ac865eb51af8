// recording_gl.h -- a GL dispatch without a context for the renderer's code
// linked into a test program or fuzz target (its static library): every
// ygl... pointer of renderer_common/ygl.h is set to a function that counts
// the call by name and answers like an idle driver (no error, new texture
// names counting up from 1, a 2048 texture limit, zero for other queries).
// Link the library `recordinggl` before the renderer's static library.
#pragma once

#include <map>
#include <set>
#include <string>

// Points every GL entry point at its recorder and clears the counts.
void RGL_Install(void);
// Calls of one entry point ("glBindTexture") since the install or clear.
int RGL_Calls(const char *name);
// Every entry point called, with its count.
std::map<std::string, int> RGL_AllCalls(void);
void RGL_Clear(void);

// What the recorded driver answers: the strings of glGetString, integer
// limits of glGetIntegerv, the extensions it lists and entry points it
// cannot resolve. RGL_Install keeps the table; RGL_ResetDriver restores the
// idle driver's answers.
struct rglDriver_t {
    std::string version = "1.4 recording";
    std::string vendor = "tests";
    std::string renderer = "recording GL";
    std::string glslVersion = "";
    std::set<std::string> extensions;
    std::set<std::string> missingProcs;
    std::map<unsigned, int> integers;  // overrides by GL enum
    unsigned error = 0;                // the next glGetError answer, once
};
extern rglDriver_t rglDriver;
void RGL_ResetDriver(void);
// Lookups over the table, for the renderer's extension and entry-point seams:
// an installed recorder by name, null for names listed missing or unknown.
bool RGL_ExtensionSupported(const char *name);
void *RGL_GetProcAddress(const char *name);
