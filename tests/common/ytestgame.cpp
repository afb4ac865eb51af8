// ytestgame.cpp -- a tiny native module for the library-loading tests: its
// vmMain answers through the system-call function handed to dllEntry, so a
// test sees both ends of the link. Built without vmMain as "ytestnovm".
#include <stdint.h>

typedef intptr_t (*testSyscall_t)(intptr_t arg, ...);

static testSyscall_t testSyscall;

extern "C" __attribute__((visibility("default"))) void dllEntry(testSyscall_t syscallptr) { testSyscall = syscallptr; }

#ifndef YTEST_NO_VMMAIN
// The system call's answer for (command, arg0), plus arg1.
extern "C" __attribute__((visibility("default"))) intptr_t vmMain(int command, int arg0, int arg1, int, int, int, int, int, int, int, int,
                                                                  int, int) {
    if (!testSyscall) return -1;
    return testSyscall(command, (intptr_t)arg0) + arg1;
}
#endif
