// bench_vm_native.cpp -- the bytecode benchmark's kernels in C++, compiled
// once per namespace (BENCH_VM_NATIVE_NS) with the flags of its object.
#include <xmmintrin.h>

#include <cstring>

#include "bench_vm_native.h"

namespace BENCH_VM_NATIVE_NS {

// Unsigned arithmetic wraps at 32 bits like the module's words; at n = 10000 the sum overflows,
// which would be undefined for int. The term for i = 9 is 81 ^ 1 = 80.
int IntLoop(int n) {
    uint32_t sum = 0;
    for (int i = 0; i < n; i++) sum += ((uint32_t)i * (uint32_t)i) ^ (uint32_t)(i >> 3);
    return (int)sum;
}

// x climbs towards 500, each step needing the one before.
int FloatLoop(int n) {
    float x = 1.0f;
    for (int i = 0; i < n; i++) x = x * 0.999f + 0.5f;
    return _mm_cvtss_si32(_mm_set_ss(x));  // to nearest, as the module's conversion
}

int Fib(int n) { return n < 2 ? n : Fib(n - 1) + Fib(n - 2); }

static uint32_t memArr[1024], memCopy[1024];
// The arrays persist between calls: element 100 gains 100 per pass, so ten passes return 1000 and
// the next ten 2000.
int Mem(int n) {
    for (int r = 0; r < n; r++) {
        for (int j = 0; j < 1024; j++) memArr[j] += (uint32_t)j;
        memcpy(memCopy, memArr, sizeof(memCopy));
    }
    return (int)memCopy[100];
}

static float matA[BENCH_VM_MATRIX * BENCH_VM_MATRIX], matB[BENCH_VM_MATRIX * BENCH_VM_MATRIX], matC[BENCH_VM_MATRIX * BENCH_VM_MATRIX];
int Matrix(int n) {
    static bool filled;
    if (!filled) {
        for (int i = 0; i < BENCH_VM_MATRIX * BENCH_VM_MATRIX; i++) {
            matA[i] = BenchMatrixA(i);
            matB[i] = BenchMatrixB(i);
        }
        filled = true;
    }
    const int m = BENCH_VM_MATRIX;
    for (int r = 0; r < n; r++) {
        for (int i = 0; i < m; i++) {
            for (int j = 0; j < m; j++) {
                float sum = 0.0f;
                // Adds in the module's order, since another order could round differently.
                for (int k = 0; k < m; k++) sum += matA[i * m + k] * matB[k * m + j];
                matC[i * m + j] = sum;
            }
        }
    }
    // Returning the bits makes the comparison with the module exact.
    int32_t bits;
    memcpy(&bits, &matC[m * m - 1], 4);
    return bits;
}

int Run(int kernel, int n) {
    switch (kernel) {
        case KERNEL_INT:
            return IntLoop(n);
        case KERNEL_FLOAT:
            return FloatLoop(n);
        case KERNEL_FIB:
            return Fib(n);
        case KERNEL_MEM:
            return Mem(n);
        // Takes every other number, as vmMain falls through to matmul.
        default:
            return Matrix(n);
    }
}

}  // namespace BENCH_VM_NATIVE_NS
