// vm_test.h -- shared helpers of the virtual machine's tests: a fixture that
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
