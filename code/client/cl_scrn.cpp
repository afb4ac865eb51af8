// cl_scrn.cpp -- the screen: the 2D frame around the client game and the
// menu, and the debug graph. For now the entry points the client calls.
#include "client/client_local.h"

void SCR_Init(void) {}
void SCR_UpdateScreen(void) {}
void SCR_DebugGraph(float value) {}
