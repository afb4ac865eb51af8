// bench_vm.cpp -- bytecode speed: four compute kernels (an integer loop, a
// float loop, calls and recursion, memory traffic with a block copy) written
// with the test assembler and run interpreted and compiled, beside the same
// kernels in native C++ in the same run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "support/harness.h"
#include "support/vm_asm.h"
#include "vm/vm_local.h"

// One module holds every kernel: entry command k runs kernel k on argument 0.
static const char *kernelText = R"(
vmMain:
    enter 12
    push_local 20           ; command
    load32
    push_const 0
    br_eq k_int
    push_local 20
    load32
    push_const 1
    br_eq k_float
    push_local 20
    load32
    push_const 2
    br_eq k_fib
    push_local 24           ; argument 0
    load32
    store_arg 8
    push_const mem
    call
    leave 12
k_int:
    push_local 24
    load32
    store_arg 8
    push_const intloop
    call
    leave 12
k_float:
    push_local 24
    load32
    store_arg 8
    push_const floatloop
    call
    leave 12
k_fib:
    push_local 24
    load32
    store_arg 8
    push_const fib
    call
    leave 12

; sum of (i * i) ^ (i >> 3) for i below n; i at 12, sum at 16, n at 28
intloop:
    enter 20
    push_local 12
    push_const 0
    store32
    push_local 16
    push_const 0
    store32
    push_const il_test
    jump
il_body:
    push_local 16
    push_local 16
    load32
    push_local 12
    load32
    push_local 12
    load32
    mul
    push_local 12
    load32
    push_const 3
    shr
    xor
    add
    store32
    push_local 12
    push_local 12
    load32
    push_const 1
    add
    store32
il_test:
    push_local 12
    load32
    push_local 28
    load32
    br_lt il_body
    push_local 16
    load32
    leave 20

; x = x * 0.999 + 0.5, n times from 1; x at 12, i at 16, n at 28
floatloop:
    enter 20
    push_local 12
    push_const 1.0f
    store32
    push_local 16
    push_const 0
    store32
    push_const fl_test
    jump
fl_body:
    push_local 12
    push_local 12
    load32
    push_const 0.999f
    mul_f
    push_const 0.5f
    add_f
    store32
    push_local 16
    push_local 16
    load32
    push_const 1
    add
    store32
fl_test:
    push_local 16
    load32
    push_local 28
    load32
    br_lt fl_body
    push_local 12
    load32
    float_to_int
    leave 20

; fib(n) by double recursion; n at 20
fib:
    enter 12
    push_local 20
    load32
    push_const 2
    br_lt fib_base
    push_local 20
    load32
    push_const 1
    sub
    store_arg 8
    push_const fib
    call
    push_local 20
    load32
    push_const 2
    sub
    store_arg 8
    push_const fib
    call
    add
    leave 12
fib_base:
    push_local 20
    load32
    leave 12

; n passes of arr[j] += j over 1024 words, each followed by a 4 KiB block
; copy; r at 12, j at 16, n at 28
mem:
    enter 20
    push_local 12
    push_const 0
    store32
    push_const m_outer_test
    jump
m_outer:
    push_local 16
    push_const 0
    store32
    push_const m_inner_test
    jump
m_inner:
    push_local 16
    load32
    push_const 2
    shl
    push_const arr
    add
    push_local 16
    load32
    push_const 2
    shl
    push_const arr
    add
    load32
    push_local 16
    load32
    add
    store32
    push_local 16
    push_local 16
    load32
    push_const 1
    add
    store32
m_inner_test:
    push_local 16
    load32
    push_const 1024
    br_lt m_inner
    push_const copy
    push_const arr
    block_copy 4096
    push_local 12
    push_local 12
    load32
    push_const 1
    add
    store32
m_outer_test:
    push_local 12
    load32
    push_local 28
    load32
    br_lt m_outer
    push_const copy+400
    load32
    leave 20

.bss
arr:
    .space 4096
copy:
    .space 4096
stack:
    .space 65536
)";

enum { KERNEL_INT, KERNEL_FLOAT, KERNEL_FIB, KERNEL_MEM };

static intptr_t BenchSyscall(intptr_t *args) { return 0; }

static vm_t *BenchModule(vmMode_t mode, const char *name) {
    static bool started;
    if (!started) {
        TH_StartCore();
        VM_Init();
        started = true;
    }
    vmAsmOutput_t m = VMA_Assemble(kernelText, 1);
    return VM_CreateFromImage(name, BenchSyscall, mode, m.file.data(), (int)m.file.size());
}

// ===========================================================================
// native kernels
// ===========================================================================

static int IntLoopNative(int n) {
    uint32_t sum = 0;
    for (int i = 0; i < n; i++) sum += ((uint32_t)i * (uint32_t)i) ^ (uint32_t)(i >> 3);
    return (int)sum;
}

static int FloatLoopNative(int n) {
    float x = 1.0f;
    for (int i = 0; i < n; i++) x = x * 0.999f + 0.5f;
    return yftolsse(x);  // to nearest, as the module's conversion
}

static int FibNative(int n) { return n < 2 ? n : FibNative(n - 1) + FibNative(n - 2); }

static uint32_t memArr[1024], memCopy[1024];
static int MemNative(int n) {
    for (int r = 0; r < n; r++) {
        for (int j = 0; j < 1024; j++) memArr[j] += (uint32_t)j;
        memcpy(memCopy, memArr, sizeof(memCopy));
    }
    return (int)memCopy[100];
}

static int RunNative(int kernel, int n) {
    switch (kernel) {
        case KERNEL_INT:
            return IntLoopNative(n);
        case KERNEL_FLOAT:
            return FloatLoopNative(n);
        case KERNEL_FIB:
            return FibNative(n);
        default:
            return MemNative(n);
    }
}

// ===========================================================================
// benchmarks: argument 0 is the kernel, argument 1 its size
// ===========================================================================

static void BM_Interpreted(benchmark::State &state) {
    static vm_t *vm = BenchModule(VMMODE_INTERPRETED, "benchinterp");
    int kernel = (int)state.range(0), n = (int)state.range(1);
    if (VM_Call(vm, kernel, n) != RunNative(kernel, n) && kernel != KERNEL_MEM) state.SkipWithError("results differ");
    for (auto _ : state) benchmark::DoNotOptimize(VM_Call(vm, kernel, n));
}

static void BM_Compiled(benchmark::State &state) {
    static vm_t *vm = BenchModule(VMMODE_COMPILED, "benchcompiled");
    int kernel = (int)state.range(0), n = (int)state.range(1);
    if (VM_Call(vm, kernel, n) != RunNative(kernel, n) && kernel != KERNEL_MEM) state.SkipWithError("results differ");
    for (auto _ : state) benchmark::DoNotOptimize(VM_Call(vm, kernel, n));
}

static void BM_Native(benchmark::State &state) {
    int kernel = (int)state.range(0), n = (int)state.range(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(RunNative(kernel, n));
    }
}

#define VM_KERNELS(b) \
    b->ArgNames({"kernel", "n"})->Args({KERNEL_INT, 10000})->Args({KERNEL_FLOAT, 10000})->Args({KERNEL_FIB, 20})->Args({KERNEL_MEM, 10})

BENCHMARK(BM_Interpreted)->Apply([](benchmark::internal::Benchmark *b) { VM_KERNELS(b); });
BENCHMARK(BM_Compiled)->Apply([](benchmark::internal::Benchmark *b) { VM_KERNELS(b); });
BENCHMARK(BM_Native)->Apply([](benchmark::internal::Benchmark *b) { VM_KERNELS(b); });
