// bench_vm_native.h -- the bytecode benchmark's kernels in C++. The same
// source is compiled twice: `vmnative` as the compiler likes it, `vmscalar`
// without auto-vectorization, which is the fair measure for bytecode (whose
// instructions are scalar).
#pragma once

#include <cstdint>

#define BENCH_VM_KERNEL_PROTOTYPES            \
    int IntLoop(int n);                       \
    int FloatLoop(int n);                     \
    int Fib(int n);                           \
    int Mem(int n);                           \
    int Matrix(int n);                        \
    int Run(int kernel, int n);

// Kernel numbers: the module's entry command and argument 0 of each benchmark.
enum { KERNEL_INT, KERNEL_FLOAT, KERNEL_FIB, KERNEL_MEM, KERNEL_MATRIX, KERNEL_COUNT };

#define BENCH_VM_MATRIX 64

// The matrix kernel's inputs, the same for the module and native code.
inline float BenchMatrixA(int i) { return (float)((i * 7) % 13) * 0.25f; }
inline float BenchMatrixB(int i) { return (float)((i * 5) % 11) * 0.5f - 2.0f; }

namespace vmnative {
BENCH_VM_KERNEL_PROTOTYPES
}
namespace vmscalar {
BENCH_VM_KERNEL_PROTOTYPES
}
