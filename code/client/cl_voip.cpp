// cl_voip.cpp -- voice chat: capture, encoding and playback. For now the
// frame's capture step does nothing.
#include "client/client_local.h"

void CL_CaptureVoip(void) {}
