// sv_snapshot.cpp -- messages to clients: the reliable commands they have
// not acknowledged, then a snapshot of the world as their player sees it,
// delta-compressed against a snapshot the client already has.
//
// Sections: building (visibility over the PVS and area portals into the
// shared entity ring); writing (both dialects); sending with rate control.
#include "server/server_local.h"

// ===========================================================================
// building
// ===========================================================================

#define SNAPSHOT_LIST_MAX MAX_SNAPSHOT_ENTITIES

struct snapshotEntityNumbers_t {
    int numSnapshotEntities;
    int snapshotEntities[SNAPSHOT_LIST_MAX];
};

// Ascending; the list comes nearly sorted (portal views add out of order),
// so an insertion sort, which also raises no error from inside a library
// callback.
static void SV_QsortEntityNumbers(int *numbers, int count) {
    for (int i = 1; i < count; i++) {
        int n = numbers[i], j = i;
        for (; j > 0 && numbers[j - 1] > n; j--) numbers[j] = numbers[j - 1];
        if (j > 0 && numbers[j - 1] == n) Com_Error(ERRLVL_DROP, "SV_QsortEntityStates: duplicated entity");
        numbers[j] = n;
    }
}

static void SV_AddEntToSnapshot(svEntity_t *svEnt, snapshotEntityNumbers_t *eNums, int number) {
    svEnt->snapshotCount = sv.snapshotCount;
    // the 257th and later visible entities are left out
    if (eNums->numSnapshotEntities >= SNAPSHOT_LIST_MAX) return;
    eNums->snapshotEntities[eNums->numSnapshotEntities++] = number;
}

// Whether a PVS row shows one of the entity's clusters, or one after its
// last listed cluster up to lastCluster when its list filled up.
static qboolean SV_EntityClusterVisible(const svEntity_t *svEnt, const byte *pvs) {
    if (!svEnt->clusterCount) return qfalse;
    int count = svEnt->clusterCount < MAX_ENT_CLUSTERS ? svEnt->clusterCount : MAX_ENT_CLUSTERS;
    for (int i = 0; i < count; i++) {
        int c = svEnt->clusters[i];
        if (c >= 0 && (pvs[c >> 3] & (1 << (c & 7)))) return qtrue;
    }
    if (svEnt->lastCluster) {
        for (int c = svEnt->clusters[count - 1] + 1; c <= svEnt->lastCluster; c++) {
            if (c >= 0 && (pvs[c >> 3] & (1 << (c & 7)))) return qtrue;
        }
    }
    return qfalse;
}

static void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, svSnapshot_t *frame, snapshotEntityNumbers_t *eNums) {
    if (!sv.state) return;

    int leafnum = CM_PointLeafnum(origin);
    int clientarea = CM_LeafArea(leafnum);
    int clientcluster = CM_LeafCluster(leafnum);

    // bits are only added: a portal's view joins the viewer's
    frame->areaBytes = CM_WriteAreaBits(frame->areaBits, clientarea);
    const byte *clientpvs = CM_ClusterPVS(clientcluster);

    const playerState_t *ps = &frame->playerState;
    // the module's entity count is outside input: never past the companions
    int count = sv.num_entities < MAX_GENTITIES ? sv.num_entities : MAX_GENTITIES;
    for (int e = 0; e < count; e++) {
        gentity_t *ent = SV_GentityNum(e);
        if (!ent->r.linked) continue;

        if (ent->s.number != e) {
            Com_DPrintf("FIXING ENT->S.NUMBER!!!\n");
            ent->s.number = e;
        }

        int flags = ent->r.svFlags;
        if (flags & SVF_NOCLIENT) continue;
        if ((flags & SVF_SINGLECLIENT) && ent->r.singleClient != ps->clientNum) continue;
        if ((flags & SVF_NOTSINGLECLIENT) && ent->r.singleClient == ps->clientNum) continue;
        if (flags & SVF_CLIENTMASK) {
            if (ps->clientNum >= 32) Com_Error(ERRLVL_DROP, "SVF_CLIENTMASK: clientNum >= 32");
            if (~ent->r.singleClient & (1 << ps->clientNum)) continue;
        }

        svEntity_t *svEnt = &sv.svEntities[e];
        if (svEnt->snapshotCount == sv.snapshotCount) continue;  // already added

        if (!(flags & SVF_BROADCAST)) {
            if (!CM_AreasConnected(clientarea, svEnt->area)) {
                if (!CM_AreasConnected(clientarea, svEnt->area2)) continue;
            }
            if (!SV_EntityClusterVisible(svEnt, clientpvs)) continue;
        }

        SV_AddEntToSnapshot(svEnt, eNums, e);

        if (flags & SVF_PORTAL) SV_AddEntitiesVisibleFromPoint(ent->s.origin2, frame, eNums);
    }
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

    // the client's own entity travels as its player state
    int clientNum = frame->playerState.clientNum;
    if (clientNum < 0 || clientNum >= MAX_GENTITIES) Com_Error(ERRLVL_DROP, "SV_SvEntityForGentity: bad gEnt");
    sv.svEntities[clientNum].snapshotCount = sv.snapshotCount;

    vec3_t org;
    VectorCopy(frame->playerState.origin, org);
    org[2] += frame->playerState.viewheight;

    snapshotEntityNumbers_t entityNumbers;
    entityNumbers.numSnapshotEntities = 0;
    SV_AddEntitiesVisibleFromPoint(org, frame, &entityNumbers);

    SV_QsortEntityNumbers(entityNumbers.snapshotEntities, entityNumbers.numSnapshotEntities);

    // the collision model marks connected areas; the snapshot marks hidden ones
    for (int i = 0; i < MAX_MAP_AREA_BYTES / 4; i++) ((int *)frame->areaBits)[i] ^= -1;

    frame->firstEntity = svs.nextSnapshotEntities;
    for (int i = 0; i < entityNumbers.numSnapshotEntities; i++) {
        gentity_t *ent = SV_GentityNum(entityNumbers.snapshotEntities[i]);
        svs.snapshotEntities[svs.nextSnapshotEntities % svs.numSnapshotEntities] = ent->s;
        svs.nextSnapshotEntities++;
        if (svs.nextSnapshotEntities >= 0x7FFFFFFE) Com_Error(ERRLVL_FATAL, "svs.nextSnapshotEntities wrapped");
        frame->entityCount++;
    }
}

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

static const entityState_t *SV_RingEntity(int index) { return &svs.snapshotEntities[index % svs.numSnapshotEntities]; }

// Walks both frames' entity lists by number: changed, entered and left.
static void SV_EmitPacketEntities(const svSnapshot_t *from, const svSnapshot_t *to, msg_t *msg) {
    int fromCount = from ? from->entityCount : 0;
    int oldindex = 0, newindex = 0;
    while (newindex < to->entityCount || oldindex < fromCount) {
        const entityState_t *newent = nullptr, *oldent = nullptr;
        int newnum = 9999, oldnum = 9999;
        if (newindex < to->entityCount) {
            newent = SV_RingEntity(to->firstEntity + newindex);
            newnum = newent->number;
        }
        if (oldindex < fromCount) {
            oldent = SV_RingEntity(from->firstEntity + oldindex);
            oldnum = oldent->number;
        }
        if (newnum == oldnum) {
            MSG_WriteDeltaEntity(msg, oldent, newent, qfalse);
            oldindex++;
            newindex++;
        } else if (newnum < oldnum) {
            // entered: from the baseline
            MSG_WriteDeltaEntity(msg, &sv.svEntities[newnum].baseline, newent, qtrue);
            newindex++;
        } else {
            // left
            MSG_WriteDeltaEntity(msg, oldent, nullptr, qtrue);
            oldindex++;
        }
    }
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

static int SV_SnapshotFlags(const svClient_t *client) {
    int flags = svs.spawnToggle;
    if (client->rateDelayed) flags |= 1;
    if (client->state != CS_ACTIVE) flags |= 2;
    return flags;
}

// The frame the client asked to delta against, or null for a full snapshot.
static const svSnapshot_t *SV_DeltaBase(svClient_t *client) {
    if (client->deltaFrame <= 0 || client->state != CS_ACTIVE) return nullptr;
    if (client->netchan.outgoingSequence - client->deltaFrame >= PACKET_BACKUP - 3) {
        Com_DPrintf("%s: Delta request from out of date packet.\n", client->name);
        return nullptr;
    }
    const svSnapshot_t *old = &client->frames[client->deltaFrame & PACKET_MASK];
    if (old->firstEntity <= svs.nextSnapshotEntities - svs.numSnapshotEntities) {
        Com_DPrintf("%s: Delta request from out of date entities.\n", client->name);
        return nullptr;
    }
    return old;
}

static void SV_WriteSnapshotToClient(svClient_t *client, msg_t *msg) {
    const svSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    const svSnapshot_t *oldframe = SV_DeltaBase(client);
    int lastframe = oldframe ? client->netchan.outgoingSequence - client->deltaFrame : 0;

    MSG_WriteByte(msg, svc_snapshot);
    if (client->legacy) MSG_WriteLong(msg, client->clientCommandSequence);
    MSG_WriteLong(msg, sv.time + client->timeShift);
    MSG_WriteByte(msg, lastframe);
    MSG_WriteByte(msg, SV_SnapshotFlags(client));

    MSG_WriteByte(msg, frame->areaBytes);
    MSG_WriteData(msg, frame->areaBits, frame->areaBytes);
    MSG_WriteDeltaPlayerstate(msg, oldframe ? &oldframe->playerState : nullptr, &frame->playerState);
    SV_EmitPacketEntities(oldframe, frame, msg);

    for (int i = 0; i < sv_padPackets->integer; i++) MSG_WriteByte(msg, svc_nop);
}

void SV_WriteDummySnapshotToClient(svClient_t *client, msg_t *msg) {
    playerState_t ps;
    memset(&ps, 0, sizeof(ps));
    MSG_WriteByte(msg, svc_snapshot);
    if (client->legacy) MSG_WriteLong(msg, client->clientCommandSequence);
    MSG_WriteLong(msg, sv.time + client->timeShift);
    MSG_WriteByte(msg, 0);
    MSG_WriteByte(msg, SV_SnapshotFlags(client));
    MSG_WriteByte(msg, 0);
    MSG_WriteDeltaPlayerstate(msg, &ps, &ps);
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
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

int SV_RateMsecAt(svClient_t *client, int now) {
    int rate = client->rate;
    if (sv_maxRate->integer) {
        if (sv_maxRate->integer < 1000) Cvar_Set("sv_MaxRate", "1000");
        if (sv_maxRate->integer < rate) rate = sv_maxRate->integer;
    }
    if (sv_minRate->integer) {
        if (sv_minRate->integer < 1000) Cvar_Set("sv_minRate", "1000");
        if (sv_minRate->integer > rate) rate = sv_minRate->integer;
    }

    int headerSize = client->netchan.remoteAddress.type == NETADR_IP6 ? 48 : 28;
    int64_t messageSize = (int64_t)client->netchan.lastSentSize + headerSize;
    // a small or zero "timescale" would make the divisor 0
    int divisor = (int)(rate * com_timescale->value);
    if (divisor < 1) divisor = 1;
    int64_t rateMsec = messageSize * 1000 / divisor - (now - client->netchan.lastSentTime);
    if (rateMsec < 0) return 0;
    return rateMsec > 0x7fffffff ? 0x7fffffff : (int)rateMsec;
}

int SV_RateMsec(svClient_t *client) { return SV_RateMsecAt(client, Sys_Milliseconds()); }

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
        netadr_t adr = c->netchan.remoteAddress;
        qboolean unlimited = adr.type == NETADR_LOOPBACK || (sv_lanForceRate->integer && Sys_IsLANAddress(adr)) ? qtrue : qfalse;
        if (!unlimited && SV_RateMsec(c) > 0) {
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
