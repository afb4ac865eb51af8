// script_handles.cpp -- global defines and source handles. Until built, the export slots answer the
// neutral result.
#include "bots/bots_local.h"

BOTLIB_EXPORTS_SCRIPT(BOTLIB_STUB)

void PC_RemoveAllGlobalDefines(void) {}
void PC_CheckOpenSourceHandles(void) {}
