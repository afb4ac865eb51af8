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
#include <vector>

// Points every GL entry point at its recorder and clears the counts and the
// log. The pointers set before (a real context's) are kept for forwarding.
void RGL_Install(void);
// Calls of one entry point ("glBindTexture") since the install or clear.
int RGL_Calls(const char *name);
// Every entry point called, with its count.
std::map<std::string, int> RGL_AllCalls(void);
// Clears the counts and the log.
void RGL_Clear(void);

// One logged call: its entry point and its arguments in order. Numbers
// (integers, enums, floats) are kept as values, pointers as addresses.
struct rglArg_t {
    double value = 0;
    const void *pointer = nullptr;
};
struct rglCall_t {
    const char *name;
    std::vector<rglArg_t> args;
    long long Int(size_t i) const { return i < args.size() ? (long long)args[i].value : 0; }
    double Float(size_t i) const { return i < args.size() ? args[i].value : 0; }
    const void *Ptr(size_t i) const { return i < args.size() ? args[i].pointer : nullptr; }
};
// Every call since the install or clear, in order: the first rglLogLimit
// (65,536 unless a test raises it); the counts go on past it.
const std::vector<rglCall_t> &RGL_Log(void);
extern size_t rglLogLimit;
// The logged calls of one entry point, in order.
std::vector<rglCall_t> RGL_CallsOf(const char *name);
// The logged entry points' names in order, those of `only` when it is given
// ({"glEnable", "glDisable"}), for comparing call sequences.
std::vector<std::string> RGL_Sequence(const std::set<std::string> &only = {});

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
    // Shaders and programs: glGetShaderiv and glGetProgramiv answer by name
    // (compiles and links succeed unless a test says otherwise; the info-log
    // and source lengths are those of the texts below plus the zero),
    // glGetUniformLocation by uniform name (-1 for any other), and the logs
    // and the source with these texts.
    std::map<unsigned, int> objectIntegers = {{0x8B81 /* GL_COMPILE_STATUS */, 1}, {0x8B82 /* GL_LINK_STATUS */, 1}};
    std::map<std::string, int> uniformLocations;
    std::string infoLog;
    std::string shaderSource;
    // What glCheckFramebufferStatus answers (0 as an idle driver's).
    unsigned framebufferStatus = 0;
    // Forward every call to the pointer that was set before RGL_Install (a
    // real context) and answer with its result; the calls are still counted
    // and logged. Entry points without a real pointer answer from the table.
    bool forward = false;
    // Called with every logged call before it is answered or forwarded (so a
    // forwarding test can read the real context's state at a draw).
    void (*onCall)(const rglCall_t &call) = nullptr;
};
extern rglDriver_t rglDriver;
void RGL_ResetDriver(void);
// Lookups over the table, for the renderer's extension and entry-point seams:
// an installed recorder by name, null for names listed missing or unknown.
bool RGL_ExtensionSupported(const char *name);
void *RGL_GetProcAddress(const char *name);
