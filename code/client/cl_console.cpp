// cl_console.cpp -- the in-game console. For now its start and stop, the
// input line's width and the print entry point.
#include "client/client_local.h"

int g_console_field_width = 78;
editField_t g_consoleField;

void Con_Init(void) {}
void Con_Shutdown(void) {}
void Con_RunConsole(void) {}
void Con_Close(void) {
    if (!com_cl_running || !com_cl_running->integer) return;
    Field_Clear(&g_consoleField);
    Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_CONSOLE);
}

void CL_ConsolePrint(const char *text) {}
