// cl_ui.cpp -- the menu module host. For now no module is loaded.
#include "client/client_local.h"

vm_t *uivm;

void CL_InitUI(void) {}
void CL_ShutdownUI(void) {
    Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_UI);
    cls.uiStarted = qfalse;
    if (!uivm) return;
    VM_Free(uivm);
    uivm = nullptr;
}
int UI_GameCommand(void) { return 0; }
