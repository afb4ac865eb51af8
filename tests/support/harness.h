// harness.h -- the shared test harness: starts the least of the engine core
// (zones, console variables, command buffer and table), turns a Com_Error
// into a checkable result through its own recovery point, and captures the
// text the engine prints.
#pragma once

#include <csetjmp>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/ycommon.h"

// ===========================================================================
// core start and stop
// ===========================================================================

// Small zone, cvars, command buffer, main zone (com_zoneMegs), command table,
// and, with withHunk, the hunk (com_hunkMegs, dedicated sizes allowed).
void TH_StartCore(bool withHunk = true);
void TH_StopCore(void);

// ===========================================================================
// errors
// ===========================================================================

struct thError_t {
    bool raised;     // a Com_Error happened
    int level;       // its level after the storm rule and com_buildScript
    char text[4096]; // its message
};

// Runs fn(); a Com_Error inside it returns here instead of unwinding to the
// frame or ending the process.
template <class F>
thError_t TH_Catch(F &&fn) {
    thError_t result{};
    jmp_buf trap;
    jmp_buf *volatile saved = com_errorTrap;
    int code = setjmp(trap);
    if (code == 0) {
        com_errorTrap = &trap;
        fn();
        com_errorTrap = saved;
        return result;
    }
    com_errorTrap = saved;
    result.raised = true;
    result.level = code - 1;
    Y_strncpyz(result.text, com_errorText, sizeof(result.text));
    return result;
}

// ===========================================================================
// printed text
// ===========================================================================

void TH_CaptureBegin(void);
const char *TH_Captured(void);  // everything printed since TH_CaptureBegin
void TH_CaptureEnd(void);

// Runs fn and returns what it printed.
template <class F>
std::string TH_Printed(F &&fn) {
    TH_CaptureBegin();
    fn();
    std::string out = TH_Captured();
    TH_CaptureEnd();
    return out;
}

// Runs console text as if typed (through the command buffer, so ';' and new
// lines split it) and returns what it printed. A Com_Error stops it: with
// error it is reported there, without it the test fails.
std::string TH_Run(const std::string &line, thError_t *error = nullptr);

// A test fixture that starts the core before each test and stops it after.
class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override { TH_StartCore(); }
    void TearDown() override { TH_StopCore(); }
};

// Temporary folder, removed with its contents at the end of the test.
struct thTempDir_t {
    char path[256];
};
void TH_MakeTempDir(thTempDir_t *dir);
void TH_RemoveTempDir(thTempDir_t *dir);
// Writes a whole file below a folder, creating the folders on the way.
void TH_WriteFile(const char *root, const char *relpath, const void *data, size_t len);
// A whole file's bytes, or "" when it cannot be read.
std::string TH_ReadFile(const std::string &path);
