// fuzz.h -- what every fuzz target shares: the start of the engine core, the
// error catch with its policy, the time budget of one call, seed writing.
//
// A target is one source file with three functions:
//   void FZ_Init(void);          once, before the first input (start the core)
//   void FZ_WriteSeeds(void);    its seed corpus, through FZ_Seed
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// and one line in tests/fuzz/CMakeLists.txt: yengine_fuzz(fuzz_<name> <file>).
// The build runs "fuzz_<name> -write_seeds=DIR" to write the seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/harness.h"

void FZ_Init(void);
void FZ_WriteSeeds(void);

// Writes one seed file of the corpus being built.
void FZ_Seed(const char *name, const void *data, size_t length);
inline void FZ_Seed(const char *name, const std::string &data) { FZ_Seed(name, data.data(), data.size()); }
inline void FZ_Seed(const char *name, const std::vector<uint8_t> &data) { FZ_Seed(name, data.data(), data.size()); }

// The least of the core, as the tests start it, with printing kept quiet.
void FZ_StartCore(bool withHunk);
// The core with the hunk and the file system over a new temporary folder as
// both install and home root (with "default.cfg"); the folder is removed at
// exit. write, when given, adds files to the folder before the file system
// starts.
void FZ_StartFileSystem(thTempDir_t *dir, void (*write)(const char *root) = nullptr);

// The file system as FZ_StartFileSystem starts it, with the bot library bound
// over it through the server's import table.
void FZ_StartBotLibrary(thTempDir_t *dir);

// The map into the collision model and a running server's world over it
// with no entities, for the bot library's traces; the map's checksum.
int FZ_LoadServerWorld(const char *path, const std::vector<uint8_t> &bsp);

// Writes the shared bot files (support/bot_files.h) as loose files under
// "botfiles" in the folder's game folder: the library's setup needs them.
void FZ_WriteBotFiles(const thTempDir_t *dir);

// Aborts with a message naming who kept the blocks unless the zone has as
// many free bytes as before.
void FZ_ExpectZoneBack(int before, const char *who);
// A world load of a renderer library started in process: load() between a
// hunk mark and its clearing, then the library's shut-down (shutDown());
// aborts when the load kept zone blocks (the error path's message aside) or
// the hunk did not come back to its mark.
void FZ_ExpectWorldLoadGivesBack(void (*load)(void), void (*shutDown)(void));

// The core with the hunk, and an install (the test renderer library under
// the default name) and home folder for an in-process client with the file
// system up on them, as the client tests have it; both folders are removed
// at exit. The client itself is started by the target.
void FZ_StartClientFiles(void);
const char *FZ_ClientHome(void);
const char *FZ_ClientBase(void);

// Runs fn() as TH_Catch does, after forgetting the error storm (every input
// may end in an error). Outside input may make the engine drop what it was
// doing, but never end the process: a fatal error aborts, which libFuzzer
// reports as a finding with the input that caused it. Returns whether a
// (dropped) error was raised.
bool FZ_DropOnly(const char *what, void (*fn)(void *), void *arg);
template <class F>
bool FZ_DropOnly(const char *what, F &&fn) {
    return FZ_DropOnly(what, [](void *p) { (*(F *)p)(); }, (void *)&fn);
}

// Runs fn() for a parser that reports bad input by its result alone: any
// Com_Error aborts.
void FZ_NoError(const char *what, void (*fn)(void *), void *arg);
template <class F>
void FZ_NoError(const char *what, F &&fn) {
    FZ_NoError(what, [](void *p) { (*(F *)p)(); }, (void *)&fn);
}

// Runs fn() with a budget of CPU time; false when the budget ran out and fn
// was left where it stood (bytecode caught in a loop). The caller then frees
// what fn was using. Errors inside fn are caught as by FZ_DropOnly.
bool FZ_WithBudget(int msec, const char *what, void (*fn)(void *), void *arg);
template <class F>
bool FZ_WithBudget(int msec, const char *what, F &&fn) {
    return FZ_WithBudget(msec, what, [](void *p) { (*(F *)p)(); }, (void *)&fn);
}

// Reads input bytes in order; past the end every value is 0.
struct fzReader_t {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;

    bool More() const { return pos < size; }
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    uint16_t Short() { return (uint16_t)(Byte() | Byte() << 8); }
    uint32_t Long() { return (uint32_t)Short() | (uint32_t)Short() << 16; }
    float Float() {
        uint32_t bits = Long();
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }
    // Up to n bytes from the current position.
    size_t Take(size_t n, const uint8_t **out) {
        if (n > size - pos) n = size - pos;
        *out = data + pos;
        pos += n;
        return n;
    }
};
