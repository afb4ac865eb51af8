// ui_native.cpp -- the native test menu module, built as "uix86_64.so" and
// loaded with "vm_ui" 0. It prints each entry command it receives as
// "ui: <command> <arguments>", so tests can follow the screen's order of
// calls. Settings from the environment: YTEST_UI_VERSION, the interface
// version it answers (6 when unset); YTEST_UI_FULLSCREEN, whether it covers
// the whole screen; YTEST_UI_NEST n, how many screen updates deep its
// refresh asks for one more (menu call 28).
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define UIX_EXPORT extern "C" __attribute__((visibility("default")))

typedef intptr_t (*nativeSyscall_t)(intptr_t arg, ...);
static nativeSyscall_t syscallFn;

enum { UIX_PRINT = 1, UIX_UPDATESCREEN = 28 };

// The engine reads all 15 argument words of every call.
static intptr_t UIX_Call(int num, intptr_t a1 = 0) {
    return syscallFn(num, a1, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0,
                     (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0);
}

static void UIX_Print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void UIX_Print(const char *fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    UIX_Call(UIX_PRINT, (intptr_t)text);
}

static int UIX_Setting(const char *name, int unset) {
    const char *v = getenv(name);
    return v && v[0] ? atoi(v) : unset;
}

static int nesting;  // screen updates this module asked for and still inside

UIX_EXPORT void dllEntry(nativeSyscall_t syscallptr) { syscallFn = syscallptr; }

UIX_EXPORT intptr_t vmMain(int command, int a0, int a1, int, int, int, int, int, int, int, int, int, int) {
    switch (command) {
    case 0:  // interface version
        return UIX_Setting("YTEST_UI_VERSION", 6);
    case 3:  // key
    case 4:  // mouse
        UIX_Print("ui: %d %d %d\n", command, a0, a1);
        return 0;
    case 5:  // refresh
        UIX_Print("ui: 5\n");
        if (nesting < UIX_Setting("YTEST_UI_NEST", 0)) {
            nesting++;
            UIX_Call(UIX_UPDATESCREEN);
            nesting--;
        }
        return 0;
    case 6:  // covers the screen?
        UIX_Print("ui: 6\n");
        return UIX_Setting("YTEST_UI_FULLSCREEN", 0);
    case 8:  // console command: none handled
        UIX_Print("ui: 8\n");
        return 0;
    default:  // 1 init, 2 shutdown, 7 menu, 9 connection screen
        UIX_Print("ui: %d %d\n", command, a0);
        return 0;
    }
}
