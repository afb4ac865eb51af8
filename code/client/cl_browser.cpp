// cl_browser.cpp -- the server browser: LAN and master queries, pings and
// server status. For now only its commands' and answers' entry points.
#include "client/client_local.h"

void CL_LocalServers_f(void) {}
void CL_GlobalServers_f(void) {}
void CL_Ping_f(void) {}
void CL_ServerStatus_f(void) {}
void CL_ServerInfoPacket(const netadr_t *from, msg_t *msg) {}
void CL_ServerStatusResponse(const netadr_t *from, msg_t *msg) {}
void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, qboolean extended) {}
