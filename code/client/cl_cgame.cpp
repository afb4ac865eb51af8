// cl_cgame.cpp -- the client-game module host. For now no module is loaded.
#include "client/client_local.h"

vm_t *cgvm;

void CL_InitCGame(void) {}
void CL_ShutdownCGame(void) {
    Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_CGAME);
    cls.cgameStarted = qfalse;
    if (!cgvm) return;
    VM_Free(cgvm);
    cgvm = nullptr;
}
void CL_SetCGameTime(void) {}
void CL_CGameRendering(stereoFrame_t stereo) { (void)stereo; }
int CL_GameCommand(void) { return 0; }
