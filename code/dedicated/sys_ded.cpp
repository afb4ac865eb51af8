// sys_ded.cpp -- the dedicated program's own platform pieces: the system
// loader for libraries (its failure text is "unknown"), the dialog as a
// prompt on standard error, "in_restart" without input to restart, no
// clipboard, and an exit without anything to close.
#include <dlfcn.h>

#include "common/ycommon.h"

void *Sys_LibOpen(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void *Sys_LoadFunction(void *handle, const char *name) { return dlsym(handle, name); }
void Sys_LibClose(void *handle) { dlclose(handle); }
const char *Sys_LibError(void) { return "unknown"; }

dialogResult_t Sys_Dialog(dialogType_t type, const char *message, const char *title) {
    Sys_BeginDialogSignals();
    dialogResult_t r = Sys_TerminalDialog(type, message, title);
    Sys_EndDialogSignals();
    return r;
}

void Sys_In_Restart_f(void) {}

// No clipboard without a window system.
char *Sys_GetClipboardData(void) { return nullptr; }

void Sys_PlatformExit(void) {}
