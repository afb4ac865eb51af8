// con_passive.cpp -- the client program's system console: nothing to read,
// printing goes to standard error.
#include <stdio.h>

#include "common/ycommon.h"

void CON_Init(void) {}
void CON_Shutdown(void) {}
char *CON_Input(void) { return nullptr; }
int CON_InputFd(void) { return -1; }
void CON_RestoreTerminal(void) {}

void CON_Print(const char *msg) {
    // the variable may come from the command line before its handle is taken
    const cvarRecord_t *ansiColor = com_ansiColor ? com_ansiColor : Cvar_FindVar("com_ansiColor");
    if (ansiColor && ansiColor->integer) Sys_AnsiColorPrint(msg);
    else fputs(msg, stderr);
}
