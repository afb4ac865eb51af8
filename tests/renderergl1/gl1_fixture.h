// gl1_fixture.h -- the fixed-function renderer library in process, on a real
// GL context (SDL's offscreen driver): loaded by its file, given the client's
// import table with the input slots and the clock replaced by recorders, so
// that a test sees the window the library hands to input, input restarts
// and each run of the render queue (the back end reads the clock twice per
// run). GL state is read back through the test's own entry points on the
// library's current context.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include <string>

#include "client/client_local.h"
#include "client/client_fixture.h"
#include "support/harness.h"
#include "support/renderer_fixture.h"

struct gl1Record_t {
    void *window;      // handed to IN_Init
    int inInits, inShutdowns, inRestarts;
    int clockReads;    // ri.Milliseconds calls
};
inline gl1Record_t gl1Record;

inline void GL1_InInit(void *window) {
    gl1Record.window = window;
    gl1Record.inInits++;
}
inline void GL1_InShutdown(void) { gl1Record.inShutdowns++; }
inline void GL1_InRestart(void) { gl1Record.inRestarts++; }
inline int GL1_Milliseconds(void) {
    gl1Record.clockReads++;
    return CL_ScaledMilliseconds();
}

class GL1Test : public ::testing::Test {
   protected:
    thTempDir_t base{}, home{};
    void *lib = nullptr;
    renderExport_t *rx = nullptr;  // the library's export table
    renderImport_t imp{};
    glConfig_t config{};

    void SetUp() override {
        TH_StartCore();
        TH_MakeTempDir(&base);
        TH_MakeTempDir(&home);
        std::string error;
        ASSERT_TRUE(TH_StartClientFiles(base.path, home.path, &error)) << error;
        TH_UseOffscreenSdl();
        gl1Record = gl1Record_t{};
        // windowed unless a test asks otherwise
        Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE);
        Cvar_Set("r_fullscreen", "0");
        lib = SDL_LoadObject(TH_RendererPath(TH_RENDERER_OPENGL1).c_str());
        ASSERT_NE(lib, nullptr) << SDL_GetError();
        CL_FillRefImport(&imp);
        imp.Milliseconds = GL1_Milliseconds;
        imp.IN_Init = GL1_InInit;
        imp.IN_Shutdown = GL1_InShutdown;
        imp.IN_Restart = GL1_InRestart;
    }

    void TearDown() override {
        if (rx) TH_Catch([this] { rx->Shutdown(qtrue); });
        if (lib) SDL_UnloadObject(lib);
        TH_StopCore();
        TH_RemoveTempDir(&base);
        TH_RemoveTempDir(&home);
    }

    renderExport_t *GetRefAPI(int version) {
        getRefAPI_t getRefAPI = (getRefAPI_t)SDL_LoadFunction(lib, "GetRefAPI");
        return getRefAPI ? getRefAPI(version, &imp) : nullptr;
    }

    // The export table, then a registration (window and context on the
    // first); what it printed, with any error in e.
    std::string Register(thError_t *e = nullptr) {
        if (!rx) rx = GetRefAPI(REF_API_VERSION);
        EXPECT_NE(rx, nullptr);
        TH_CaptureBegin();
        thError_t err = TH_Catch([this] { rx->BeginRegistration(&config); });
        std::string out = TH_Captured();
        TH_CaptureEnd();
        if (e)
            *e = err;
        else
            EXPECT_FALSE(err.raised) << err.text << "\n" << out;
        return out;
    }

    // One whole frame; what it printed.
    std::string Frame(stereoFrame_t stereo = STEREO_CENTER) {
        return TH_Printed([this, stereo] {
            rx->BeginFrame(stereo);
            rx->EndFrame(nullptr, nullptr);
        });
    }

    // Runs fn and returns its error, if any.
    template <class F>
    static thError_t Caught(F &&fn) {
        return TH_Catch(fn);
    }

    // GL state of the library's context, read with the test's own pointers.
    static GLint GLInteger(GLenum name) {
        auto getIntegerv = (void(APIENTRY *)(GLenum, GLint *))SDL_GL_GetProcAddress("glGetIntegerv");
        GLint v = -1;
        getIntegerv(name, &v);
        return v;
    }
    static std::string GLWriteMask(void) {
        auto getBooleanv = (void(APIENTRY *)(GLenum, GLboolean *))SDL_GL_GetProcAddress("glGetBooleanv");
        GLboolean m[4] = {9, 9, 9, 9};
        getBooleanv(GL_COLOR_WRITEMASK, m);
        std::string s;
        for (GLboolean b : m) s += b ? '1' : '0';
        return s;
    }
    // RGB rows of the window, bottom row first, read from the back buffer.
    static std::string GLPixels(int x, int y, int w, int h) {
        auto pixelStorei = (void(APIENTRY *)(GLenum, GLint))SDL_GL_GetProcAddress("glPixelStorei");
        auto readPixels = (void(APIENTRY *)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *))SDL_GL_GetProcAddress(
            "glReadPixels");
        std::string rgb((size_t)w * h * 3, '\0');
        GLint align = GLInteger(GL_PACK_ALIGNMENT);
        pixelStorei(GL_PACK_ALIGNMENT, 1);
        readPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        pixelStorei(GL_PACK_ALIGNMENT, align);
        return rgb;
    }
    // Runs a console line; what it printed.
    static std::string Command(const char *text) {
        return TH_Printed([text] { Cmd_ExecuteString(text); });
    }
    // A file of the home game folder ("" when absent).
    std::string HomeFile(const std::string &name) const {
        return TH_ReadFile(std::string(home.path) + "/" BASEGAME "/" + name);
    }
    static bool GLEnabled(GLenum cap) {
        auto isEnabled = (GLboolean(APIENTRY *)(GLenum))SDL_GL_GetProcAddress("glIsEnabled");
        return isEnabled(cap) != 0;
    }
};
