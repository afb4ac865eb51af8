// fuzz_vm.cpp -- bytecode modules: loading any file as a module, then entry
// calls into it, interpreted and compiled, each call within a CPU-time
// budget so that a module caught in a loop ends the call and not the run.
// Its system calls go through the engine's address checks and read what
// they are pointed at.
//
// Input: the ".yvm" file's bytes.
#include "fuzz/fuzz.h"
#include "support/vm_asm.h"
#include "vm/vm_local.h"
#include "vm/vm_fixture.h"

#define FZ_CALL_BUDGET_MSEC 25

void FZ_Init(void) {
    FZ_StartCore(true);
    VM_Init();
}

// System call n: 0 returns its first argument, 1 reads a buffer of the
// module (address, length) through the checked translation, 2 reads a text
// through the plain one, others return the number.
static intptr_t FZ_Syscall(intptr_t *args) {
    volatile unsigned sum = 0;
    switch (args[0]) {
        case 0: return args[1];
        case 1: {
            const byte *p = (const byte *)VM_CheckedArgPtr(args[1], (int)(args[2] & 0xffff));
            for (int i = 0; p && i < (int)(args[2] & 0xffff); i++) sum = sum + p[i];
            return sum;
        }
        case 2: {
            const char *s = (const char *)VM_ArgPtr(args[1]);
            return s ? (intptr_t)strlen(s) : -1;
        }
        default: return args[0];
    }
}

static void FZ_Unload(void) {
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
    Hunk_Clear();
}

static void FZ_RunModule(const uint8_t *file, int length, vmMode_t mode) {
    vm_t *vm = nullptr;
    FZ_DropOnly("VM_CreateFromImage", [&] { vm = VM_CreateFromImage("fuzzmod", FZ_Syscall, mode, file, length); });
    if (!vm) {
        FZ_Unload();
        return;
    }
    static const int32_t calls[][3] = {{0, 0, 0}, {1, 7, -1}, {2, 0x7fffffff, (int32_t)0x80000000}, {3, 1, 2}};
    for (const auto &c : calls) {
        bool done = FZ_WithBudget(FZ_CALL_BUDGET_MSEC, "VM_Call", [&] { VM_Call(vm, c[0], c[1], c[2]); });
        if (!done || vm->callDepth != 0) break;  // stopped inside the module, or an error left it raised
    }
    FZ_Unload();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1024 * 1024) return 0;
    // exactly the file, so a read past it is seen
    uint8_t *file = (uint8_t *)malloc(size ? size : 1);
    memcpy(file, data, size);
    FZ_RunModule(file, (int)size, VMMODE_INTERPRETED);
    FZ_RunModule(file, (int)size, VMMODE_COMPILED);
    free(file);
    return 0;
}

// ===========================================================================
// seeds: small modules of each kind, from the test assembler
// ===========================================================================

// besides the module tests' own fib and counter modules
static const char *fz_modules[] = {
    // entry commands by a version-2 jump table; system calls on data
    R"(
vmMain:
    enter 16
    push_local 24       ; the call number
    load32
    push_const 3
    br_gt_u out
    push_const table
    push_local 24
    load32
    push_const 4
    mul
    add
    load32
    jump
case0:
    push_const text
    store_arg 8
    push_const -3       ; system call 2: a text
    call
    leave 16
case1:
    push_const table
    store_arg 8
    push_const 16
    store_arg 12
    push_const -2       ; system call 1: a buffer
    call
    leave 16
case2:
    push_local 28
    load32
    int_to_float
    push_const 1.5f
    mul_f
    float_to_int
    push_local 32
    load32
    div
    leave 16
case3:
    push_const copy
    push_const text
    block_copy 8
    push_const copy
    load8
    extend8
    leave 16
out:
    push_const -1
    leave 16
.jump case0, case1, case2, case3
.data
table:
    .word case0, case1, case2, case3
text:
    .string "module text"
.bss
copy:
    .space 16
)",
    // a loop that never ends: the budget stops it
    "vmMain:\n    enter 8\nspin:\n    push_const spin\n    jump\n    leave 8\n",
    vmtFibText,
    vmtCounterText,
};

void FZ_WriteSeeds(void) {
    int n = 0;
    for (const char *text : fz_modules) {
        for (int version = 1; version <= 2; version++) {
            std::string error;
            vmAsmOutput_t module = VMA_Assemble(VMT_WithStack(text).c_str(), version, &error);
            if (module.file.empty()) {
                fprintf(stderr, "seed module %d: %s\n", n, error.c_str());
                abort();
            }
            FZ_Seed(va("module%d_v%d", n, version), module.file);
        }
        n++;
    }
}
