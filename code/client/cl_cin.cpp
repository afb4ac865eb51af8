// cl_cin.cpp -- RoQ cinematics. For now no video can be opened: every
// handle asked for is -1.
#include "client/client_local.h"

void CL_PlayCinematic_f(void) {}
void SCR_RunCinematic(void) {}
void SCR_StopCinematic(void) {}
void CIN_CloseAllVideos(void) {}
void CIN_UploadCinematic(int handle) {}
int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int systemBits) { return -1; }
int CIN_RunCinematic(int handle) { return 0; }
void SCR_DrawCinematic(void) {}
