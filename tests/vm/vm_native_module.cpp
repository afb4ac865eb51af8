// vm_native_module.cpp -- a native game module for the loader's tests, built
// as "ynattestx86_64.so": its vmMain sums arguments and makes system calls
// through the function the engine hands to dllEntry.
#include <stdint.h>

typedef intptr_t (*nativeSyscall_t)(intptr_t arg, ...);

static nativeSyscall_t syscallFn;
static char greeting[16] = "native";

extern "C" __attribute__((visibility("default"))) void dllEntry(nativeSyscall_t syscallptr) { syscallFn = syscallptr; }

extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int a0, int a1, int a2, int a3, int a4, int a5, int a6,
                                                                  int a7, int a8, int a9, int a10, int a11) {
    switch (command) {
        case 0:  // the sum of the 12 arguments
            return (intptr_t)a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11;
        case 1:  // system call a0 with the arguments 1 to 15
            return syscallFn(a0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        case 2:  // system call a0 with a pointer into the module
            return syscallFn(a0, (intptr_t)greeting);
        default:
            return -1;
    }
}
