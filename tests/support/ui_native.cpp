// ui_native.cpp -- the native test menu module, built as "uix86_64.so" and
// loaded with "vm_ui" 0. It prints each entry command it receives as
// "ui: <command> <arguments>", so tests can follow the screen's order of
// calls. Settings from the environment: YTEST_UI_VERSION, the interface
// version it answers (6 when unset); YTEST_UI_FULLSCREEN, whether it covers
// the whole screen; YTEST_UI_NEST n, how many screen updates deep its
// refresh asks for one more (menu call 28). Entry TG_CMD_SYSCALL makes the
// call in tgRequest, as the test game modules do.
#include <stdlib.h>

enum { UIX_PRINT = 1, UIX_UPDATESCREEN = 28 };
#define TG_PRINT_CALL UIX_PRINT
#include "support/native_module.h"

#define UIX_EXPORT extern "C" __attribute__((visibility("default")))

static int UIX_Setting(const char *name, int unset) {
    const char *v = getenv(name);
    return v && v[0] ? atoi(v) : unset;
}

static int nesting;  // screen updates this module asked for and still inside

UIX_EXPORT intptr_t vmMain(int command, int a0, int a1, int, int, int, int, int, int, int, int, int, int) {
    switch (command) {
    case 0:  // interface version
        return UIX_Setting("YTEST_UI_VERSION", 6);
    case 3:  // key
    case 4:  // mouse
        TG_Print("ui: %d %d %d\n", command, a0, a1);
        return 0;
    case 5:  // refresh
        TG_Print("ui: 5\n");
        if (nesting < UIX_Setting("YTEST_UI_NEST", 0)) {
            nesting++;
            TG_Call(UIX_UPDATESCREEN);
            nesting--;
        }
        return 0;
    case 6:  // covers the screen?
        TG_Print("ui: 6\n");
        return UIX_Setting("YTEST_UI_FULLSCREEN", 0);
    case 8:  // console command: none handled
        TG_Print("ui: 8\n");
        return 0;
    case TG_CMD_SYSCALL:
        TG_RunRequest();
        return 0;
    default:  // 1 init, 2 shutdown, 7 menu, 9 connection screen
        TG_Print("ui: %d %d\n", command, a0);
        return 0;
    }
}
