// vm_fixture.h -- shared helpers of the virtual machine's tests: a fixture that
// starts the core and the module table, and one-call module loading from the
// assembler's text form.
#pragma once

#include <string>

#include "support/harness.h"
#include "support/vm_asm.h"
#include "vm/vm_local.h"

// Core and module table per test. Modules left behind are freed with a forced
// unload, since a call that failed leaves its module's call depth raised.
class VmTest : public CoreTest {
   protected:
    void SetUp() override {
        CoreTest::SetUp();
        VM_Init();
    }
    void TearDown() override {
        VM_Forced_Unload_Start();
        VM_Clear();
        VM_Forced_Unload_Done();
        CoreTest::TearDown();
    }
};

// A handler that answers every system call with 0.
intptr_t VMT_NullSyscall(intptr_t *args);

// The text with a 64 KiB call stack appended to its bss, so that every test
// module has room for its frames (and a 64 KiB or larger data image).
std::string VMT_WithStack(const char *text);

// Assembles VMT_WithStack(text) and creates the module from memory.
vm_t *VMT_Load(const char *name, const char *text, vmSystemCall_t handler = VMT_NullSyscall, int version = 1,
               vmMode_t mode = VMMODE_INTERPRETED);

// Creates the module, calls entry command 0 with a0 and a1, and reports either
// the result or the error raised on the way.
struct vmtRun_t {
    thError_t error;
    int32_t result;
};
vmtRun_t VMT_Run(const char *text, int32_t a0 = 0, int32_t a1 = 0, vmSystemCall_t handler = VMT_NullSyscall);

// Float bit patterns.
int32_t VMT_Bits(float f);
float VMT_Float(int32_t bits);

// fib(n) by double recursion: procedure calls, frames and argument passing;
// shared by the interpreter tests and the compiled-against-interpreted tests.
extern const char *const vmtFibText;

// A module whose entry command adds arg0 to a counter in its data image and
// returns the sum: data images, restarts and reloads.
extern const char *const vmtCounterText;

// VmTest with a temporary install folder holding "default.cfg", the file
// system started over it on request, and modules written into it.
class VmFilesFixture : public VmTest {
   protected:
    thTempDir_t dir;

    void SetUp() override {
        VmTest::SetUp();
        TH_MakeTempDir(&dir);
        TH_WriteFile(dir.path, BASEGAME "/default.cfg", "\n", 1);
    }
    // The file system over the temporary folder, with an optional mod folder.
    void StartFiles(const char *game = "") {
        Cvar_Get("com_basegame", BASEGAME, CVAR_INIT);
        Cvar_Get("com_standalone", "0", CVAR_ROM);
        Cvar_Set("fs_basepath", dir.path);
        Cvar_Set("fs_homepath", dir.path);
        Cvar_Set("fs_game", game);
        thError_t e = TH_Catch([] { FS_InitFilesystem(); });
        ASSERT_FALSE(e.raised) << e.text;
    }
    void TearDown() override {
        VM_Forced_Unload_Start();
        VM_Clear();
        VM_Forced_Unload_Done();
        if (FS_Initialized()) {
            thError_t e = TH_Catch([] { FS_Shutdown(qtrue); });
            EXPECT_FALSE(e.raised) << e.text;
        }
        TH_RemoveTempDir(&dir);
        VmTest::TearDown();
    }
    void WriteModule(const char *game, const char *name, const char *text, int version = 1) {
        vmAsmOutput_t m = VMA_Assemble(VMT_WithStack(text).c_str(), version);
        VMA_WriteModule(dir.path, game, name, m);
    }
};
