// renderer_fixture.cpp -- installing the test renderer library and reading
// its call log.
#include "support/renderer_fixture.h"

#include <stdlib.h>
#include <string.h>

#include "support/game_modules.h"
#include "support/harness.h"

// Puts renderer libraries into a test install and steers them through environment variables, which
// programs started afterwards inherit. The log variable has to be set first: the pixel file takes
// its name from it, and reading frames back walks the log and the pixel file in step. Client
// start-up combines the install and the SDL driver choice with the cvars, then brings up the file
// system.
std::string TH_RendererPath(const char *build) {
    if (strcmp(build, TH_RENDERER_OPENGL1) == 0) return YTEST_GL1_RENDERER;
    if (strcmp(build, TH_RENDERER_OPENGL2) == 0) return YTEST_GL2_RENDERER;
    return std::string(YTEST_RENDERER_DIR) + "/orvanetamgv_renderer_" + build + "_x86_64.so";
}

bool TH_InstallRenderer(const char *folder, const char *build, const char *asName) {
    std::string bytes = TH_ReadFile(TH_RendererPath(build));
    // A missing build and an empty file look the same here, and nothing is written for either.
    if (bytes.empty()) return false;
    std::string name = std::string("orvanetamgv_renderer_") + asName + "_x86_64.so";
    TH_WriteFile(folder, name.c_str(), bytes.data(), bytes.size());
    return true;
}

bool TH_InstallClient(const char *folder, const char *asName) {
    if (!TH_InstallRenderer(folder, TH_RENDERER_WORKING, asName) || !TG_InstallNativeMenu(folder)) return false;
    TG_WriteBytecodeMenu(folder);
    return true;
}

// Opening for writing empties a log left from before. The pixel variable is not touched, so after
// a change of log TH_KeepRendererPixels must be called again for its file to follow.
void TH_LogRendererCalls(const std::string &path) {
    FILE *f = fopen(path.c_str(), "w");
    if (f) fclose(f);
    setenv("YTEST_RENDERER_LOG", path.c_str(), 1);
}

std::string TH_RendererLog(void) {
    const char *path = getenv("YTEST_RENDERER_LOG");
    return path ? TH_ReadFile(path) : "";
}

void TH_KeepRendererPixels(bool keep) {
    const char *log = getenv("YTEST_RENDERER_LOG");
    // Without a log there is no path to derive, so a request to keep pixels turns them off
    // instead.
    if (!keep || !log) {
        unsetenv("YTEST_RENDERER_PIXELS");
        return;
    }
    std::string path = std::string(log) + ".pixels";
    FILE *f = fopen(path.c_str(), "wb");
    if (f) fclose(f);
    setenv("YTEST_RENDERER_PIXELS", path.c_str(), 1);
}

std::vector<thRawFrame_t> TH_RendererFrames(void) {
    std::vector<thRawFrame_t> frames;
    const char *path = getenv("YTEST_RENDERER_PIXELS");
    if (!path) return frames;
    std::string pixels = TH_ReadFile(path), log = TH_RendererLog();
    size_t at = 0, line = 0;
    while (line < log.size()) {
        size_t end = log.find('\n', line);
        if (end == std::string::npos) end = log.size();
        std::string text = log.substr(line, end - line);
        // Moved on before parsing, so that the continue below cannot loop on the same line.
        line = end + 1;
        thRawFrame_t f{};
        int *a = f.args;
        int cols, rows;
        if (sscanf(text.c_str(), "StretchRaw(%d, %d, %d, %d, %d, %d, %d, %d)", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7]) == 8) {
            f.call = "StretchRaw";
            cols = a[4];
            rows = a[5];
        } else if (sscanf(text.c_str(), "UploadCinematic(%d, %d, %d, %d, %d, %d)", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]) == 6) {
            f.call = "UploadCinematic";
            cols = a[2];
            rows = a[3];
        } else {
            continue;
        }
        // The pixel file has no headers, so the size comes from the logged call: 16 columns by 8
        // rows take 512 bytes. A size that is not positive takes none.
        size_t bytes = cols > 0 && rows > 0 ? (size_t)cols * rows * 4 : 0;
        // A frame that runs past the file's end is still returned, with empty pixels.
        if (at + bytes <= pixels.size()) f.pixels = pixels.substr(at, bytes);
        at += bytes;
        frames.push_back(f);
    }
    return frames;
}

void TH_SetRendererConfig(int textureSizeLimit, int hardwareKind) {
    if (textureSizeLimit)
        setenv("YTEST_RENDERER_TEXTURE_LIMIT", std::to_string(textureSizeLimit).c_str(), 1);
    else
        unsetenv("YTEST_RENDERER_TEXTURE_LIMIT");
    if (hardwareKind)
        setenv("YTEST_RENDERER_HARDWARE", std::to_string(hardwareKind).c_str(), 1);
    else
        unsetenv("YTEST_RENDERER_HARDWARE");
}

void TH_UseDummySdl(void) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

void TH_UseOffscreenSdl(void) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The last argument 0 keeps a thread count that the caller's environment already has.
    setenv("LP_NUM_THREADS", "2", 0);  // the software renderer's threads, under ctest -j
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

bool TH_StartClientFiles(const char *base, const char *home, std::string *error) {
    TH_UseDummySdl();
    Cvar_Get("com_basegame", BASEGAME, CVAR_INIT);
    Cvar_Get("com_standalone", "0", CVAR_ROM);
    Cvar_Set("fs_basepath", base);
    Cvar_Set("fs_homepath", home);
    // 12 is the byte length of the text, newline included.
    TH_WriteFile(base, BASEGAME "/default.cfg", "// defaults\n", 12);
    if (!TH_InstallClient(base)) {
        *error = "the test renderer library or the native test menu module is not built";
        return false;
    }
    Cvar_Get("vm_ui", "0", CVAR_ARCHIVE);
    // Cvar_Get leaves the value of an existing cvar alone, so the set forces 0.
    Cvar_Set("vm_ui", "0");
    thError_t e = TH_Catch([] { FS_InitFilesystem(); });
    if (e.raised) *error = e.text;
    return !e.raised;
}
