// sv_snapshot.cpp -- messages to clients: the reliable commands they have
// not acknowledged, then a snapshot of the world.
//
// Until visibility culling, delta compression and rate control join it, a
// snapshot carries the client's whole player state and no entities, and a
// client is limited only by its snapshot interval.
#include "server/server_local.h"

// ===========================================================================
// writing
// ===========================================================================

void SV_UpdateServerCommandsToClient(svClient_t *client, msg_t *msg) {
    for (int i = client->commandAcknowledged + 1; i <= client->commandSequence; i++) {
        MSG_WriteByte(msg, svc_serverCommand);
        MSG_WriteLong(msg, i);
        MSG_WriteString(msg, client->commandRing[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }
    client->commandSent = client->commandSequence;
}

// Fills the frame of the current outgoing sequence.
static void SV_BuildClientSnapshot(svClient_t *client) {
    sv.snapshotCount++;
    svSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    frame->areaBytes = 0;
    memset(frame->areaBits, 0, sizeof(frame->areaBits));
    frame->entityCount = 0;
    frame->firstEntity = svs.nextSnapshotEntities;
    if (!client->gentity || client->state == CS_ZOMBIE) {
        memset(&frame->playerState, 0, sizeof(frame->playerState));
        return;
    }
    frame->playerState = SV_GameClientNum((int)(client - svs.clients))->ps;
}

static void SV_WriteSnapshotToClient(svClient_t *client, msg_t *msg) {
    svSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];

    MSG_WriteByte(msg, svc_snapshot);
    if (client->legacy) MSG_WriteLong(msg, client->clientCommandSequence);
    MSG_WriteLong(msg, sv.time + client->timeShift);
    MSG_WriteByte(msg, 0);  // not delta-compressed

    int flags = svs.spawnToggle;
    if (client->rateDelayed) flags |= 1;
    if (client->state != CS_ACTIVE) flags |= 2;
    MSG_WriteByte(msg, flags);

    MSG_WriteByte(msg, frame->areaBytes);
    MSG_WriteData(msg, frame->areaBits, frame->areaBytes);
    MSG_WriteDeltaPlayerstate(msg, nullptr, &frame->playerState);
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);  // end of the entities

    for (int i = 0; i < sv_padPackets->integer; i++) MSG_WriteByte(msg, svc_nop);
}

void SV_SendMessageToClient(msg_t *msg, svClient_t *client) {
    svSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    frame->messageSize = msg->curSize;
    frame->sentTime = svs.time;
    frame->ackTime = -1;
    SV_Netchan_Transmit(client, msg);
}

void SV_SendClientSnapshot(svClient_t *client) {
    SV_BuildClientSnapshot(client);
    // bots read their state from the game directly
    if (client->gentity && (client->gentity->r.svFlags & SVF_BOTCLIENT)) return;

    byte data[MAX_MSGLEN];
    msg_t msg;
    SV_InitClientMessage(client, &msg, data, (int)sizeof(data));
    msg.allowOverflow = qtrue;

    if (!client->legacy) MSG_WriteLong(&msg, client->clientCommandSequence);
    SV_UpdateServerCommandsToClient(client, &msg);
    SV_WriteSnapshotToClient(client, &msg);

    if (msg.overflowed) {
        Com_Printf("WARNING: msg overflowed for %s\n", client->name);
        MSG_Clear(&msg);
    }
    SV_SendMessageToClient(&msg, client);
}

// ===========================================================================
// sending
// ===========================================================================

// Rate control joins with the snapshots: no client waits for bandwidth.
int SV_RateMsec(svClient_t *client) { return 0; }

void SV_SendClientMessages(void) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        svClient_t *c = &svs.clients[i];
        if (c->state == CS_FREE) continue;
        if ((float)(svs.time - c->lastSnapshotTime) < (float)c->snapshotMsec * com_timescale->value) continue;
        if (c->downloadName[0]) continue;
        if (c->netchan.unsentFragments || c->sendQueueHead) {
            c->rateDelayed = qtrue;
            continue;
        }
        SV_SendClientSnapshot(c);
        c->rateDelayed = qfalse;
        c->lastSnapshotTime = svs.time;
    }
}

int SV_SendQueuedMessages(void) {
    int wait = -1;
    for (int i = 0; svs.clients && i < sv_maxclients->integer; i++) {
        svClient_t *c = &svs.clients[i];
        if (c->state == CS_FREE) continue;
        int t = SV_RateMsec(c);
        if (!t) t = SV_Netchan_TransmitNextFragment(c);
        if (t >= 0 && (wait < 0 || t < wait)) wait = t;
    }
    return wait;
}
