// sv_snapshot.cpp -- snapshots of the world for each client. Building and
// sending them joins it with the connection code; until then no client
// receives one.
#include "server/server_local.h"

void SV_SendClientSnapshot(svClient_t *client) {}
