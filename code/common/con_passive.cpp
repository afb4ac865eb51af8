// con_passive.cpp -- the client program's system console: nothing to read,
// printing goes to standard error.
#include <stdio.h>

#include "common/ycommon.h"

void CON_Init(void) {}
void CON_Shutdown(void) {}
char *CON_Input(void) { return nullptr; }
int CON_InputFd(void) { return -1; }

void CON_Print(const char *msg) {
    if (com_ansiColor && com_ansiColor->integer) Sys_AnsiColorPrint(msg);
    else fputs(msg, stderr);
}
