// bench_vm.cpp -- bytecode speed: five compute kernels (an integer loop, a
// float loop, calls and recursion, memory traffic with a block copy, a 64x64
// float matrix product) written with the test assembler and run interpreted
// and compiled, beside the same kernels in native C++ (bench_vm_native.cpp),
// once as the C++ compiler likes and once without auto-vectorization. The
// "ratio" benchmarks time all of them in one run and print
// compiled_over_scalar_native and interpreted_over_compiled per kernel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "bench_vm_native.h"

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
    push_local 20
    load32
    push_const 3
    br_eq k_mem
    push_local 24           ; argument 0
    load32
    store_arg 8
    push_const matmul
    call
    leave 12
k_mem:
    push_local 24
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

; n products c = a * b of 64x64 floats, row-major; r at 12, i at 16, j at
; 20, k at 24, sum at 28, n at 40; returns the bits of c's last element
matmul:
    enter 32
    push_local 12
    push_const 0
    store32
    push_const mm_r_test
    jump
mm_r:
    push_local 16
    push_const 0
    store32
    push_const mm_i_test
    jump
mm_i:
    push_local 20
    push_const 0
    store32
    push_const mm_j_test
    jump
mm_j:
    push_local 28
    push_const 0.0f
    store32
    push_local 24
    push_const 0
    store32
    push_const mm_k_test
    jump
mm_k:
    push_local 28
    push_local 28
    load32
    push_local 16           ; a[i * 64 + k]
    load32
    push_const 8
    shl
    push_const mat_a
    add
    push_local 24
    load32
    push_const 2
    shl
    add
    load32
    push_local 24           ; b[k * 64 + j]
    load32
    push_const 8
    shl
    push_const mat_b
    add
    push_local 20
    load32
    push_const 2
    shl
    add
    load32
    mul_f
    add_f
    store32
    push_local 24
    push_local 24
    load32
    push_const 1
    add
    store32
mm_k_test:
    push_local 24
    load32
    push_const 64
    br_lt mm_k
    push_local 16           ; c[i * 64 + j] = sum
    load32
    push_const 8
    shl
    push_const mat_c
    add
    push_local 20
    load32
    push_const 2
    shl
    add
    push_local 28
    load32
    store32
    push_local 20
    push_local 20
    load32
    push_const 1
    add
    store32
mm_j_test:
    push_local 20
    load32
    push_const 64
    br_lt mm_j
    push_local 16
    push_local 16
    load32
    push_const 1
    add
    store32
mm_i_test:
    push_local 16
    load32
    push_const 64
    br_lt mm_i
    push_local 12
    push_local 12
    load32
    push_const 1
    add
    store32
mm_r_test:
    push_local 12
    load32
    push_local 40
    load32
    br_lt mm_r
    push_const mat_c+16380
    load32
    leave 32

.bss
mat_a:
    .space 16384
mat_b:
    .space 16384
mat_c:
    .space 16384
arr:
    .space 4096
copy:
    .space 4096
stack:
    .space 65536
)";

// The kernels call only labels inside the module, so this handler is there to satisfy
// VM_CreateFromImage and does no work that could enter the timings.
static intptr_t BenchSyscall(intptr_t *args) { return 0; }

// Assembles the kernel text, builds one module from it in the given mode, then writes the matrix
// inputs straight into its data memory. Both modes go through here, so they run the same bytecode
// on the same numbers and differ just in how it is executed.
static vm_t *BenchModule(vmMode_t mode, const char *name) {
    static bool started;
    // Interpreted() and Compiled() each come here once. The flag makes the second of them skip the
    // core and VM start, which must come before the first VM_CreateFromImage and are shared by
    // both modules.
    if (!started) {
        TH_StartCore();
        VM_Init();
        started = true;
    }
    vmAsmOutput_t m = VMA_Assemble(kernelText, 1);
    vm_t *vm = VM_CreateFromImage(name, BenchSyscall, mode, m.file.data(), (int)m.file.size());
    // mat_a and mat_b lie in .bss, so the image carries no values for them and they have to be
    // filled after the module is created. Elements are row-major, 4 bytes each: the last, i =
    // 4095, goes to offset 16380 of the 16384 bytes reserved. The assembler text has 64 and the
    // 256-byte row (shift by 8) written in, so changing BENCH_VM_MATRIX means changing that text
    // too.
    for (int i = 0; i < BENCH_VM_MATRIX * BENCH_VM_MATRIX; i++) {
        float a = BenchMatrixA(i), b = BenchMatrixB(i);
        // The symbol is the array's address in module memory, used here as an offset into
        // dataImage. memcpy stores the float's bits, which the kernel reads back with load32.
        memcpy(vm->dataImage + m.symbols["mat_a"] + 4 * i, &a, 4);
        memcpy(vm->dataImage + m.symbols["mat_b"] + 4 * i, &b, 4);
    }
    return vm;
}

// The function static builds the module on first use and hands the same one to every later
// benchmark. Its data memory therefore lives on between runs: the matrices stay filled, and the
// memory kernel keeps adding to its old array.
static vm_t *Interpreted(void) {
    static vm_t *vm = BenchModule(VMMODE_INTERPRETED, "benchinterp");
    return vm;
}

// A second module with its own data memory, so runs of the interpreted one leave its arrays alone.
static vm_t *Compiled(void) {
    static vm_t *vm = BenchModule(VMMODE_COMPILED, "benchcompiled");
    return vm;
}

// The size of each kernel's run.
static const int kernelSize[KERNEL_COUNT] = {10000, 10000, 20, 10, 1};
// Indexed by the KERNEL_ numbers, as kernelSize is, so the order must follow that enum. For
// example kernel 2 is "calls" with size 20, which computes fib(20) = 6765.
static const char *kernelName[KERNEL_COUNT] = {"int", "float", "calls", "memory", "matrix"};

// The memory kernel's result depends on the runs before (its arrays stay).
static bool Checked(int kernel) { return kernel != KERNEL_MEM; }

// ===========================================================================
// benchmarks: argument 0 is the kernel
// ===========================================================================

static void RunModule(benchmark::State &state, vm_t *vm) {
    // The kernel number serves twice: as the index into the size table and as the command vmMain
    // branches on.
    int kernel = (int)state.range(0), n = kernelSize[kernel];
    // One untimed run is compared with native code before measuring, so a wrong but fast result is
    // not reported as a speed. On a mismatch SkipWithError keeps the timed loop from running. The
    // && leaves the memory kernel out of both calls.
    if (Checked(kernel) && VM_Call(vm, kernel, n) != vmnative::Run(kernel, n)) state.SkipWithError("results differ");
    for (auto _ : state) benchmark::DoNotOptimize(VM_Call(vm, kernel, n));
    state.SetLabel(kernelName[kernel]);
}

// Takes the kernel runner as a pointer, so the same loop measures either build of the native
// kernels.
static void RunNative(benchmark::State &state, int (*run)(int kernel, int n)) {
    int kernel = (int)state.range(0), n = kernelSize[kernel];
    for (auto _ : state) {
        // Makes the compiler treat n as unknown in each iteration. Otherwise it could work out a
        // kernel's result for a fixed n once and leave nothing to time.
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(run(kernel, n));
    }
    state.SetLabel(kernelName[kernel]);
}

// The module is fetched as an argument, before the timed loop starts, so assembling and loading it
// are not measured.
static void BM_Interpreted(benchmark::State &state) { RunModule(state, Interpreted()); }
static void BM_Compiled(benchmark::State &state) { RunModule(state, Compiled()); }
static void BM_Native(benchmark::State &state) { RunNative(state, vmnative::Run); }
static void BM_ScalarNative(benchmark::State &state) { RunNative(state, vmscalar::Run); }

// The fastest of `reps` timed runs of f, in nanoseconds.
template <typename F>
static double Fastest(int reps, F f) {
    // Starts above any real duration, so the first run always replaces it.
    double best = 1e30;
    for (int k = 0; k < reps; k++) {
        auto t0 = std::chrono::steady_clock::now();
        // The result is consumed so that the call can't be dropped as unused. Only this call lies
        // between the two clock reads.
        benchmark::DoNotOptimize(f());
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    return best;
}

// Compiled, interpreted and scalar native runs of one kernel interleaved in
// one run, each ratio from the fastest of its runs (the least disturbed by
// a loaded machine).
static void BM_Ratio(benchmark::State &state) {
    // Both modules are obtained before any timing, since the first request for one assembles and
    // loads it.
    vm_t *interp = Interpreted(), *compiled = Compiled();
    int kernel = (int)state.range(0), n = kernelSize[kernel];
    // Both modes are held against the same scalar native result, so passing also means that they
    // agree with each other.
    if (Checked(kernel) && (VM_Call(compiled, kernel, n) != vmscalar::Run(kernel, n) || VM_Call(interp, kernel, n) != vmscalar::Run(kernel, n))) {
        state.SkipWithError("results differ");
    }
    // Minimums over the whole benchmark, in nanoseconds; each iteration can only lower them.
    double tc = 1e30, ti = 1e30, tn = 1e30;
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        // With 40 iterations the compiled and native minimums come from 320 runs each and the
        // interpreted one from 40. Taking turns within an iteration spreads a slow spell of the
        // machine over all three. The time the library prints for this benchmark covers the three
        // together, so the counters are the figures to read.
        tc = std::min(tc, Fastest(8, [&] { return VM_Call(compiled, kernel, n); }));
        tn = std::min(tn, Fastest(8, [&] { return vmscalar::Run(kernel, n); }));
        ti = std::min(ti, Fastest(1, [&] { return VM_Call(interp, kernel, n); }));
    }
    // Above 1 the first-named side is slower. With tc = 2000, tn = 1000 and ti = 20000 the
    // counters read 2 and 10: compiled code takes twice the native time, and the interpreter ten
    // times the compiled time.
    state.counters["compiled_over_scalar_native"] = tc / tn;
    state.counters["interpreted_over_compiled"] = ti / tc;
    state.counters["compiled_ns"] = tc;
    state.SetLabel(kernelName[kernel]);
}

// DenseRange includes both ends, hence the - 1: kernels 0 to 4. A new kernel needs an enum value
// before KERNEL_COUNT, a size, a name, a branch in vmMain and a case in Run.
#define VM_KERNELS(b) b->ArgName("kernel")->DenseRange(0, KERNEL_COUNT - 1)

BENCHMARK(BM_Interpreted)->Apply([](benchmark::internal::Benchmark *b) { VM_KERNELS(b); });
BENCHMARK(BM_Compiled)->Apply([](benchmark::internal::Benchmark *b) { VM_KERNELS(b); });
BENCHMARK(BM_Native)->Apply([](benchmark::internal::Benchmark *b) { VM_KERNELS(b); });
BENCHMARK(BM_ScalarNative)->Apply([](benchmark::internal::Benchmark *b) { VM_KERNELS(b); });
// The count is fixed because the minimums depend on how many runs they are drawn from.
BENCHMARK(BM_Ratio)->Apply([](benchmark::internal::Benchmark *b) { VM_KERNELS(b); })->Iterations(40);
