// harness.cpp -- starting and stopping the least of the engine core for
// tests, capturing printed text, temporary folders.
#include "support/harness.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Brings the engine core up and down around a test and gathers what it prints in one shared
// string. TH_StartCore installs the print hook, and the hook appends only while the capture flag
// is on. TH_Run uses the same string and flag, so calling it inside an open capture drops the text
// gathered so far and leaves capturing off. The folder and file helpers use none of this state.
static std::string th_captured;
static bool th_capturing;

static void TH_PrintHook(const char *text) {
    if (th_capturing) th_captured += text;
}

void TH_StartCore(bool withHunk) {
    Com_ClearErrorState();
    com_printHook = TH_PrintHook;
    Com_InitSmallZoneMemory();
    Cvar_Init();
    Cbuf_Init();
    Com_InitZoneMemory();
    Cmd_Init();
    com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
    if (withHunk) {
        com_dedicated = Cvar_Get("dedicated", com_dedicatedBuild ? "1" : "0", CVAR_INIT);
        Com_InitHunkMemory();
    }
    Com_InitCommonCvars();
}

// Capturing ends first, so shutdown messages are not added, yet the text stays readable until the
// next TH_CaptureBegin.
void TH_StopCore(void) {
    TH_CaptureEnd();
    if (FS_Initialized()) FS_Shutdown(qtrue);
    Cmd_Shutdown();
    Cvar_Shutdown();
    Com_ShutdownMemory();
    Com_ClearCoreHandles();
    Com_ClearErrorState();
}

void TH_CaptureBegin(void) {
    th_captured.clear();
    th_capturing = true;
}

const char *TH_Captured(void) { return th_captured.c_str(); }

void TH_CaptureEnd(void) { th_capturing = false; }

void TH_MakeTempDir(thTempDir_t *dir) {
    const char *base = getenv("TMPDIR");
    snprintf(dir->path, sizeof(dir->path), "%s/ygvtest.XXXXXX", base && base[0] ? base : "/tmp");
    // mkdtemp fills in the X characters in place; on failure the path is emptied, which makes
    // TH_RemoveTempDir do nothing.
    if (!mkdtemp(dir->path)) {
        ADD_FAILURE() << "mkdtemp failed";
        dir->path[0] = 0;
    }
}

static int TH_RemoveEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

void TH_RemoveTempDir(thTempDir_t *dir) {
    // FTW_DEPTH visits contents before their folder, since remove() takes only empty folders;
    // FTW_PHYS keeps the walk from following symbolic links out of the tree.
    if (dir->path[0]) nftw(dir->path, TH_RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    dir->path[0] = 0;
}

std::string TH_Run(const std::string &line, thError_t *error) {
    TH_CaptureBegin();
    thError_t e = TH_Catch([&] {
        Cbuf_AddText(line.c_str());
        Cbuf_Execute();
    });
    std::string out = TH_Captured();
    TH_CaptureEnd();
    if (error)
        *error = e;
    else
        EXPECT_FALSE(e.raised) << line << ": " << e.text;
    return out;
}

std::string TH_ReadFile(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

void TH_WriteFile(const char *root, const char *relpath, const void *data, size_t len) {
    std::string full = std::string(root) + "/" + relpath;
    // Creates each parent in turn: "a/b/c.txt" makes root/a, then root/a/b. An existing folder
    // just makes mkdir fail, which is ignored.
    for (size_t i = strlen(root) + 1; i < full.size(); i++) {
        if (full[i] == '/') mkdir(full.substr(0, i).c_str(), 0755);
    }
    FILE *f = fopen(full.c_str(), "wb");
    ASSERT_NE(f, nullptr) << full;
    if (len) fwrite(data, 1, len, f);
    fclose(f);
}
