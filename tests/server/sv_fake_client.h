// sv_fake_client.h -- a server client slot made by hand for in-process
// tests and benchmarks: on the loopback address, in the given state.
#pragma once

#include "server/server_local.h"

inline svClient_t *SV_TestFakeClient(int slot, clientState_t state) {
    svClient_t *cl = &svs.clients[slot];
    netadr_t adr;
    memset(&adr, 0, sizeof(adr));
    adr.type = NETADR_LOOPBACK;
    Netchan_Setup(NETSRC_SERVER, &cl->netchan, adr, 1000 + slot, 1, qfalse);
    cl->state = state;
    cl->lastPacketTime = svs.time;
    cl->snapshotMsec = 50;
    Y_strncpyz(cl->name, "quiet", sizeof(cl->name));
    return cl;
}
