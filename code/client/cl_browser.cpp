// cl_browser.cpp -- the server browser: LAN and master queries, pings and
// server status. For now only its commands' entry points.
#include "client/client_local.h"

void CL_LocalServers_f(void) {}
void CL_GlobalServers_f(void) {}
void CL_Ping_f(void) {}
void CL_ServerStatus_f(void) {}
