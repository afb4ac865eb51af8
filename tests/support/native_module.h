// native_module.h -- what the native test modules share: the engine's
// system-call entry (dllEntry), calls with all 15 argument words, printing
// (call TG_PRINT_CALL: 0 unless the module defines it before including
// this), and the request record and scratch area of TG_CMD_SYSCALL that
// tests find by name. Each module's one source file includes it once.
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "support/game_modules.h"

#ifndef TG_PRINT_CALL
#define TG_PRINT_CALL 0  // print in the game's and the client game's calls
#endif

typedef intptr_t (*nativeSyscall_t)(intptr_t arg, ...);

static nativeSyscall_t syscallFn;

// The engine reads all 15 argument words of every call, so each call passes
// them all.
static inline intptr_t TG_Call(int num, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0,
                               intptr_t a6 = 0, intptr_t a7 = 0, intptr_t a8 = 0, intptr_t a9 = 0, intptr_t a10 = 0, intptr_t a11 = 0,
                               intptr_t a12 = 0, intptr_t a13 = 0) {
    return syscallFn(num, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, (intptr_t)0, (intptr_t)0);
}

static inline void TG_Print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static inline void TG_Print(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    TG_Call(TG_PRINT_CALL, (intptr_t)text);
}

extern "C" __attribute__((visibility("default"))) intptr_t tgRequest[17];  // call number, 15 arguments, result
extern "C" __attribute__((visibility("default"))) unsigned char tgScratch[TG_SCRATCH_SIZE];
intptr_t tgRequest[17];
unsigned char tgScratch[TG_SCRATCH_SIZE];

extern "C" __attribute__((visibility("default"))) void dllEntry(nativeSyscall_t syscallptr) { syscallFn = syscallptr; }

// Entry TG_CMD_SYSCALL: the call in tgRequest, its result behind it.
static inline void TG_RunRequest(void) {
    tgRequest[16] = syscallFn(tgRequest[0], tgRequest[1], tgRequest[2], tgRequest[3], tgRequest[4], tgRequest[5], tgRequest[6], tgRequest[7],
                              tgRequest[8], tgRequest[9], tgRequest[10], tgRequest[11], tgRequest[12], tgRequest[13], tgRequest[14],
                              tgRequest[15]);
}
