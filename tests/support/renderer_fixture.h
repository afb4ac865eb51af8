// renderer_fixture.h -- the renderer libraries for client tests: putting one
// of the test renderer's builds (or the real fixed-function library) into a
// temporary install, the test renderer's call log, and SDL's dummy or
// offscreen drivers for windows and sound.
#pragma once

#include <string>
#include <vector>

// Builds of the test renderer library.
#define TH_RENDERER_WORKING "test"         // fills all 31 slots
#define TH_RENDERER_REFUSING "testrefuse"  // refuses interface version 8
#define TH_RENDERER_NO_API "testnoapi"     // has no GetRefAPI
#define TH_RENDERER_OPENGL1 "opengl1"      // the real fixed-function library
#define TH_RENDERER_OPENGL2 "opengl2"      // the real GLSL library

// Where a build of a renderer library is.
std::string TH_RendererPath(const char *build);

// Copies a build into folder under the library name of the renderer asName
// ("orvanetamgv_renderer_<asName>_x86_64.so"); true on success.
bool TH_InstallRenderer(const char *folder, const char *build, const char *asName);

// What the client program needs of a test install to start: the working
// test renderer under the renderer name asName, the native test menu module
// (which runs with "vm_ui" 0, as TH_OfflineArgs sets) and the bytecode one
// (for pure servers); true on success.
bool TH_InstallClient(const char *folder, const char *asName = "opengl1");

// Sends the test renderer's call log (one line per call) to a new empty
// file, for this process and the programs it starts; and reads it.
void TH_LogRendererCalls(const std::string &path);
std::string TH_RendererLog(void);

// With keep, each raw frame's pixels are kept from now on in a new empty
// file beside the call log; TH_RendererFrames reads them back.
void TH_KeepRendererPixels(bool keep);
// One StretchRaw or UploadCinematic call with its pixels (cols x rows RGBA).
struct thRawFrame_t {
    std::string call;  // "StretchRaw" or "UploadCinematic"
    int args[8];       // the call's numbers in the log's order
    std::string pixels;
};
// Every raw frame since the pixel file was started, in the order of calls.
std::vector<thRawFrame_t> TH_RendererFrames(void);
// The texture size limit and hardware kind the next BeginRegistration
// reports; 0 keeps the library's own.
void TH_SetRendererConfig(int textureSizeLimit, int hardwareKind);

// SDL's dummy video and audio drivers, and no display for message boxes,
// for this process and the programs it starts.
void TH_UseDummySdl(void);

// SDL's offscreen video driver, which gives a real GL context (Mesa's
// software renderer through EGL) without a display, and the dummy audio
// driver, for this process and the programs it starts.
void TH_UseOffscreenSdl(void);

// With the core started: an install folder (an empty default.cfg and the
// working test renderer under the default name) and a home folder for an
// in-process client, SDL's dummy drivers, and the file system up on them;
// what CL_Init needs. False with the reason in error.
bool TH_StartClientFiles(const char *base, const char *home, std::string *error);
