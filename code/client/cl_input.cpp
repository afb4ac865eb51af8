// cl_input.cpp -- user commands from input and the client's packets to the
// server. For now only the entry points the frame and start-up call.
#include "client/client_local.h"

void CL_InitInput(void) {}
void CL_ShutdownInput(void) {}
void CL_SendCmd(void) {}
void CL_MouseEvent(int dx, int dy, int time) {}
void CL_JoystickEvent(int axis, int value, int time) {}
