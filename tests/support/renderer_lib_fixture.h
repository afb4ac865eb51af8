// renderer_lib_fixture.h -- a renderer library in process, on a real GL
// context (SDL's offscreen driver): loaded by its file, given the client's
// import table with the input slots and the clock replaced by recorders, so
// that a test sees the window the library hands to input, input restarts
// and each run of the render queue (the back end reads the clock twice per
// run). GL state is read back through the test's own entry points on the
// library's current context. RendererLibTest takes the library's build name
// as its parameter: the tests of the operations both libraries share are
// TEST_P instantiated over YTEST_RENDERER_LIBRARIES.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include <stdio.h>

#include <map>
#include <sstream>
#include <string>

#include "client/client_fixture.h"  // TH_InOrder
#include "client/client_local.h"
#include "support/harness.h"
#include "support/image_writer.h"
#include "support/renderer_fixture.h"

struct rendererLibRecord_t {
    void *window;      // handed to IN_Init
    int inInits, inShutdowns, inRestarts;
    int clockReads;    // ri.Milliseconds calls
};
inline rendererLibRecord_t libRecord;

inline void RL_InInit(void *window) {
    libRecord.window = window;
    libRecord.inInits++;
}
inline void RL_InShutdown(void) { libRecord.inShutdowns++; }
inline void RL_InRestart(void) { libRecord.inRestarts++; }
inline int RL_Milliseconds(void) {
    libRecord.clockReads++;
    return CL_ScaledMilliseconds();
}

// The window of a library started in process: SDL's offscreen driver,
// windowed, 640 x 480 (the GLSL library's default is the desktop's size).
inline void RL_UseOffscreenWindow(void) {
    TH_UseOffscreenSdl();
    Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE);
    Cvar_Set("r_fullscreen", "0");
    Cmd_ExecuteString("set r_mode 3");
}

// A library's static form started in process on that window over the
// client's import table (the level memory of a previous start cleared): its
// export table after the first registration, null when that raised an
// error (in *e). What the start printed is not shown.
inline renderExport_t *RL_StartLinkedLibrary(getRefAPI_t entry, renderImport_t *imp, thError_t *e) {
    RL_UseOffscreenWindow();
    Hunk_Clear();
    CL_FillRefImport(imp);
    renderExport_t *rx = entry(REF_API_VERSION, imp);
    glConfig_t config;
    TH_CaptureBegin();
    *e = TH_Catch([&] { rx->BeginRegistration(&config); });
    TH_CaptureEnd();
    return e->raised ? nullptr : rx;
}

// The build names of the renderer libraries that the shared operations' tests
// run on (TH_RendererPath names their files).
#define YTEST_RENDERER_LIBRARIES ::testing::Values(TH_RENDERER_OPENGL1, TH_RENDERER_OPENGL2)

// Test names end in the library's build name ("/opengl1").
struct RendererLibName {
    std::string operator()(const ::testing::TestParamInfo<const char *> &info) const { return info.param; }
};

// One line of "imagelist".
struct listedImage_t {
    int index, width, height;
    std::string type;
};

// Parameterised by the build name; a fixture of one library's own tests
// sets `build` in its constructor instead.
class RendererLibTest : public ::testing::TestWithParam<const char *> {
   protected:
    const char *build = nullptr;
    // A library's static form linked into the test program: its GetRefAPI
    // is used in place of loading the library's file.
    getRefAPI_t linkedEntry = nullptr;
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
        libRecord = rendererLibRecord_t{};
        RL_UseOffscreenWindow();  // a test may ask for other settings
        if (!build) build = GetParam();
        if (!linkedEntry) {
            lib = SDL_LoadObject(TH_RendererPath(build).c_str());
            ASSERT_NE(lib, nullptr) << SDL_GetError();
        }
        CL_FillRefImport(&imp);
        imp.Milliseconds = RL_Milliseconds;
        imp.IN_Init = RL_InInit;
        imp.IN_Shutdown = RL_InShutdown;
        imp.IN_Restart = RL_InRestart;
    }

    void TearDown() override {
        if (rx) TH_Catch([this] { rx->Shutdown(qtrue); });
        if (lib) SDL_UnloadObject(lib);
        TH_StopCore();
        TH_RemoveTempDir(&base);
        TH_RemoveTempDir(&home);
    }

    renderExport_t *GetRefAPI(int version) {
        getRefAPI_t getRefAPI = linkedEntry ? linkedEntry : (getRefAPI_t)SDL_LoadFunction(lib, "GetRefAPI");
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

    // A file of the install's game folder.
    void WriteGameFile(const std::string &rel, const std::string &data) {
        TH_WriteFile(base.path, (std::string(BASEGAME "/") + rel).c_str(), data.data(), data.size());
    }
    // A 32-bit TGA of a test pattern, opaque unless alpha.
    static std::string Tga(int w, int h, bool alpha = false, unsigned seed = 1) {
        iwImage_t image = IW_Pattern(w, h, seed);
        if (!alpha)
            for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
        return IW_Tga(image, 2, 32);
    }
    // "imagelist" parsed: name -> index, stored size and type label; the
    // whole text in text.
    std::map<std::string, listedImage_t> ImageList(std::string *text = nullptr) {
        std::string out = TH_Printed([] { Cmd_ExecuteString("imagelist"); });
        if (text) *text = out;
        std::map<std::string, listedImage_t> images;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            listedImage_t li{};
            if (line.size() < 30 || sscanf(line.c_str(), "%d: %dx%d", &li.index, &li.width, &li.height) != 3) continue;
            li.type = line.substr(16, 5);
            images[line.substr(line.rfind(' ') + 1)] = li;
        }
        return images;
    }
    // A fresh start of the library after latched settings changed.
    void Restart(void) {
        rx->Shutdown(qfalse);
        Register();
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
