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

// The i'th of a run of distinct IPv4 addresses (10.x.y.z), port 0.
inline netadr_t SV_TestAddress(int i) {
    netadr_t a;
    memset(&a, 0, sizeof(a));
    a.type = NETADR_IP;
    a.ip[0] = 10, a.ip[1] = (byte)(i >> 16), a.ip[2] = (byte)(i >> 8), a.ip[3] = (byte)i;
    return a;
}
