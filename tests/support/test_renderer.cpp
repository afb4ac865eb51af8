// test_renderer.cpp -- the test renderer library: it fills all 31 operation
// slots, describes a 640x480 context, opens a window under SDL (the dummy
// video driver in tests) and hands it to the client's input, and logs every
// call it receives. Built three times: the working library, one that
// refuses interface version 8 (TESTREF_REFUSE) and one without GetRefAPI
// (TESTREF_NO_API). The log goes to the file named by YTEST_RENDERER_LOG,
// so that it survives the library's unloading and leaves a program. The
// pixels of each raw frame follow, one after another, in the file named by
// YTEST_RENDERER_PIXELS; YTEST_RENDERER_TEXTURE_LIMIT and
// YTEST_RENDERER_HARDWARE replace the context's texture size limit and
// hardware kind.
#include <SDL.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "renderer_common/tr_public.h"

// C linkage keeps the exported name unmangled, so a lookup of "GetRefAPI" by name finds it, and
// default visibility keeps it exported even when the build hides symbols.
#define TESTREF_EXPORT extern "C" __attribute__((visibility("default")))

// The client's callbacks, copied in GetRefAPI. Window, input and video calls go through this
// table, so GetRefAPI has to run before any operation that uses it.
static renderImport_t ri;
// Static because GetRefAPI returns its address: the table stays valid only while the library is
// loaded.
static renderExport_t re;
// Survives from one registration to the next. A windowWidth of 0 means that no window is open,
// which is what RE_BeginRegistration tests and what a destroying shutdown restores.
static glConfig_t glConfig;
static SDL_Window *window;
// One counter for models, skins and shaders together, so no two kinds share a handle within a
// registration.
static qhandle_t nextHandle;

static void Log(const char *fmt, ...) Y_PRINTF(1, 2);
static void Log(const char *fmt, ...) {
    // The file is opened, appended to and closed again on each call, so no handle is held between
    // calls. An unset or empty variable, or a failed open, drops the line without an error.
    const char *path = getenv("YTEST_RENDERER_LOG");
    if (!path || !path[0]) return;
    FILE *f = fopen(path, "a");
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    fputc('\n', f);
    fclose(f);
}

// Appends a frame's pixels to the pixel file, when there is one.
static void KeepPixels(const byte *data, int cols, int rows) {
    const char *path = getenv("YTEST_RENDERER_PIXELS");
    if (!path || !path[0] || !data || cols <= 0 || rows <= 0) return;
    FILE *f = fopen(path, "ab");
    if (!f) return;
    // Four bytes per pixel with no header or separator: a 2x2 frame adds 16 bytes. A reader needs
    // the cols and rows from the log to find where each frame ends. The casts make the product a
    // size_t, so it is not computed in int.
    fwrite(data, 4, (size_t)cols * (size_t)rows, f);
    fclose(f);
}

static void RE_Shutdown(qboolean destroyWindow) {
    Log("Shutdown(%d)", destroyWindow);
    // Without destroyWindow the window and glConfig stay as they are, and the next
    // RE_BeginRegistration reuses them.
    if (!destroyWindow) return;
    if (window) {
        // Input was handed this window in RE_BeginRegistration, so it is shut down while the
        // window still exists.
        ri.IN_Shutdown();
        SDL_DestroyWindow(window);
        window = nullptr;
        // Balances the SDL_InitSubSystem in RE_BeginRegistration. Only video is released, as the
        // host process may be using other parts of SDL.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Sets windowWidth back to 0, which makes the next RE_BeginRegistration open a new window.
    memset(&glConfig, 0, sizeof(glConfig));
}

static void RE_BeginRegistration(glConfig_t *config) {
    Log("BeginRegistration");
    // Handles restart at 1 with each registration, so 0 is never given out after this call and
    // handles from an earlier registration may be repeated.
    nextHandle = 1;
    // Runs on the first registration and on the first one after a destroying shutdown; otherwise
    // the window and the stored description are reused.
    if (!glConfig.windowWidth) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) ri.Error(ERRLVL_FATAL, "test renderer: %s", SDL_GetError());
        window = SDL_CreateWindow("Orvane Tamsker Gorvint", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
        if (!window) ri.Error(ERRLVL_FATAL, "test renderer: %s", SDL_GetError());
        strcpy(glConfig.rendererName, "test renderer");
        strcpy(glConfig.vendorName, "test");
        strcpy(glConfig.versionText, "1.0");
        glConfig.textureSizeLimit = 2048;
        glConfig.textureUnitCount = 2;
        glConfig.colorBitCount = 24;
        glConfig.depthBitCount = 24;
        glConfig.stencilBitCount = 8;
        glConfig.windowWidth = 640;
        glConfig.windowHeight = 480;
        glConfig.windowAspectRatio = 640.0f / 480.0f;
        // Comes last, once the window exists and the description is complete.
        ri.IN_Init(window);
    }
    *config = glConfig;
    // The overrides change only the caller's copy, and are read again at each registration. With a
    // limit of "256" the client sees 256 while glConfig keeps 2048. Text that is not a number
    // becomes 0 through atoi.
    const char *limit = getenv("YTEST_RENDERER_TEXTURE_LIMIT");
    const char *hardware = getenv("YTEST_RENDERER_HARDWARE");
    if (limit && limit[0]) config->textureSizeLimit = atoi(limit);
    if (hardware && hardware[0]) config->hardwareKind = atoi(hardware);
}

static qhandle_t Register(const char *what, const char *name) {
    Log("%s(%s)", what, name);
    // Names are not compared: the first registration gets 1, the next 2, and the same name
    // registered twice gets two different handles.
    return nextHandle++;
}
static qhandle_t RE_RegisterModel(const char *name) { return Register("RegisterModel", name); }
static qhandle_t RE_RegisterSkin(const char *name) { return Register("RegisterSkin", name); }
static qhandle_t RE_RegisterShader(const char *name) { return Register("RegisterShader", name); }
static qhandle_t RE_RegisterShaderNoMip(const char *name) { return Register("RegisterShaderNoMip", name); }
static qhandle_t RE_RegisterShader3D(const char *name) { return Register("RegisterShader3D", name); }
static void RE_LoadWorld(const char *name) { Log("LoadWorld(%s)", name); }
static void RE_SetWorldVisData(const byte *vis) { Log("SetWorldVisData"); }
static void RE_EndRegistration(void) { Log("EndRegistration"); }
static void RE_ClearScene(void) { Log("ClearScene"); }
static void RE_AddRefEntityToScene(const refEntity_t *ent) { Log("AddRefEntityToScene"); }
static void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts, int num) {
    Log("AddPolyToScene(%d, %d, %d)", hShader, numVerts, num);
}
static int R_LightForPoint(vec3_t point, vec3_t ambient, vec3_t directed, vec3_t dir) {
    Log("LightForPoint");
    return 0;
}
static void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b) { Log("AddLightToScene(%g)", intensity); }
static void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
    Log("AddAdditiveLightToScene(%g)", intensity);
}
static void RE_RenderScene(const renderView_t *fd) { Log("RenderScene"); }
static void RE_SetColor(const float *rgba) {
    // Null is an accepted argument with its own log line, so it must be tested before the
    // components are read.
    if (rgba)
        Log("SetColor(%g, %g, %g, %g)", rgba[0], rgba[1], rgba[2], rgba[3]);
    else
        Log("SetColor(null)");
}
static void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader) {
    Log("StretchPic(%g, %g, %g, %g, %g, %g, %g, %g, %d)", x, y, w, h, s1, t1, s2, t2, hShader);
}
static void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty) {
    Log("StretchRaw(%d, %d, %d, %d, %d, %d, %d, %d)", x, y, w, h, cols, rows, client, dirty);
    // The log line holds the frame's size and the pixel file its contents, so the two are matched
    // by their order.
    KeepPixels(data, cols, rows);
}
static void RE_UploadCinematic(int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty) {
    Log("UploadCinematic(%d, %d, %d, %d, %d, %d)", w, h, cols, rows, client, dirty);
    KeepPixels(data, cols, rows);
}
static void RE_BeginFrame(stereoFrame_t stereoFrame) { Log("BeginFrame(%d)", (int)stereoFrame); }
static void RE_EndFrame(int *frontEndMsec, int *backEndMsec) {
    Log("EndFrame");
    // Either pointer may be null when the caller wants no timing.
    if (frontEndMsec) *frontEndMsec = 0;
    if (backEndMsec) *backEndMsec = 0;
}
static int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                           int maxFragments, markFragment_t *fragmentBuffer) {
    Log("MarkFragments(%d)", numPoints);
    return 0;
}
static int R_LerpTag(tagOrientation_t *tag, qhandle_t model, int startFrame, int endFrame, float frac, const char *tagName) {
    Log("LerpTag(%d, %s)", model, tagName);
    // Gives an unrotated tag at the origin: everything zero, then ones on the diagonal of the
    // axes. The tag is filled although the return value is 0.
    memset(tag, 0, sizeof(*tag));
    tag->axis[0][0] = tag->axis[1][1] = tag->axis[2][2] = 1;
    return 0;
}
static void R_ModelBounds(qhandle_t model, vec3_t mins, vec3_t maxs) {
    Log("ModelBounds(%d)", model);
    mins[0] = mins[1] = mins[2] = 0;
    maxs[0] = maxs[1] = maxs[2] = 0;
}
static void RE_RegisterFont(const char *fontName, int pointSize, fontInfo_t *font) { Log("RegisterFont(%s, %d)", fontName, pointSize); }
static void R_RemapShader(const char *oldShader, const char *newShader, const char *offsetTime) {
    Log("RemapShader(%s, %s, %s)", oldShader, newShader, offsetTime);
}
static qboolean R_GetEntityToken(char *buffer, int size) {
    Log("GetEntityToken");
    // Leaves an empty token, but only if the buffer has room for the terminator. The qfalse tells
    // a caller reading in a loop that there are no more.
    if (size > 0) buffer[0] = 0;
    return qfalse;
}
static qboolean R_inPVS(const vec3_t p1, const vec3_t p2) {
    Log("inPVS");
    return qtrue;
}
// Hands the client one frame as the back end would: raw BGR rows padded to
// 4 bytes, all of the frame's number, or a stand-in JPEG of 1,001 bytes (an
// odd size: the capture pads it).
static void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, qboolean motionJpeg) {
    // Counts the frames delivered since the library was loaded. Neither shutdown nor registration
    // resets it, and calls that return early do not advance it.
    static int frames;
    Log("TakeVideoFrame(%d, %d, %d)", width, height, motionJpeg);
    (void)captureBuffer;
    // Each row is rounded up to a multiple of 4: a width of 5 needs 15 bytes and takes 16, so two
    // rows make 32.
    int size = motionJpeg ? 1001 : height * ((width * 3 + 3) & ~3);
    if (!encodeBuffer || size <= 0) return;
    // The fill value wraps after 256 frames: the first frame is all 0, the second all 1, and the
    // 257th all 0 again.
    memset(encodeBuffer, frames++ & 0xff, (size_t)size);
    if (motionJpeg) {
        // The start and end markers of a JPEG replace the first two and last two bytes; the bytes
        // between them keep the frame's number.
        encodeBuffer[0] = 0xff, encodeBuffer[1] = 0xd8;
        encodeBuffer[size - 2] = 0xff, encodeBuffer[size - 1] = 0xd9;
    }
    ri.CL_WriteAVIVideoFrame(encodeBuffer, size);
}

#ifndef TESTREF_NO_API
#ifdef TESTREF_REFUSE
// One below the client's version, so a client that passes REF_API_VERSION takes the mismatch path
// in GetRefAPI.
#define TESTREF_VERSION (REF_API_VERSION - 1)  // an older library
#else
#define TESTREF_VERSION REF_API_VERSION
#endif

TESTREF_EXPORT renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp) {
    // Copied before the version check, because the refusal below already prints through ri.
    ri = *rimp;
    memset(&re, 0, sizeof(re));
    Log("GetRefAPI(%d)", apiVersion);
    // On a mismatch the caller gets null and no slot is filled. The call is logged before this, so
    // a refused load shows up in the log as well.
    if (apiVersion != TESTREF_VERSION) {
        ri.Printf(PRINTLVL_NORMAL, "Mismatched REF_API_VERSION: expected %i, got %i\n", TESTREF_VERSION, apiVersion);
        return nullptr;
    }
    re.Shutdown = RE_Shutdown;
    re.BeginRegistration = RE_BeginRegistration;
    re.RegisterModel = RE_RegisterModel;
    re.RegisterSkin = RE_RegisterSkin;
    re.RegisterShader = RE_RegisterShader;
    re.RegisterShaderNoMip = RE_RegisterShaderNoMip;
    re.RegisterShader3D = RE_RegisterShader3D;
    re.LoadWorld = RE_LoadWorld;
    re.SetWorldVisData = RE_SetWorldVisData;
    re.EndRegistration = RE_EndRegistration;
    re.ClearScene = RE_ClearScene;
    re.AddRefEntityToScene = RE_AddRefEntityToScene;
    re.AddPolyToScene = RE_AddPolyToScene;
    re.LightForPoint = R_LightForPoint;
    re.AddLightToScene = RE_AddLightToScene;
    re.AddAdditiveLightToScene = RE_AddAdditiveLightToScene;
    re.RenderScene = RE_RenderScene;
    re.SetColor = RE_SetColor;
    re.DrawStretchPic = RE_StretchPic;
    re.DrawStretchRaw = RE_StretchRaw;
    re.UploadCinematic = RE_UploadCinematic;
    re.BeginFrame = RE_BeginFrame;
    re.EndFrame = RE_EndFrame;
    re.MarkFragments = R_MarkFragments;
    re.LerpTag = R_LerpTag;
    re.ModelBounds = R_ModelBounds;
    re.RegisterFont = RE_RegisterFont;
    re.RemapShader = R_RemapShader;
    re.GetEntityToken = R_GetEntityToken;
    re.inPVS = R_inPVS;
    re.TakeVideoFrame = RE_TakeVideoFrame;
    return &re;
}
#endif
