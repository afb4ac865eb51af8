// cl_net_chan.cpp -- the client's side of the sequenced channel: the closing
// operation of protocol 26 and the rest of a fragmented message.
#include "client/client_local.h"

qboolean CL_Netchan_TransmitNextFragment(netchan_t *chan) {
    if (!chan->unsentFragments) return qfalse;
    Netchan_TransmitNextFragment(chan);
    return qtrue;
}

void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg) {
    if (!chan->legacy) MSG_WriteByte(msg, clc_EOF);
    Netchan_Transmit(chan, msg->curSize, msg->data);
    // a client message is never meant to need fragments; send them all now
    while (CL_Netchan_TransmitNextFragment(chan)) Com_DPrintf("WARNING: #462 unsent fragments (not supposed to happen!)\n");
}

qboolean CL_Netchan_Process(netchan_t *chan, msg_t *msg) { return Netchan_Process(chan, msg) ? qtrue : qfalse; }
