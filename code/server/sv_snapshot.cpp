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

// Snapshots built from one game state form a generation: they share one copy
// of each entity's state and one encoding of each entity delta. The count
// only grows (never reset with the server's records), so a stamp left from
// an earlier map never matches.
static int sv_snapshotGeneration = 1;

qboolean sv_shareSnapshots = qtrue;

// What a viewer in one cluster and area can see does not depend on who the
// viewer is. Per generation the linked entities that may go to anyone are
// packed once with what the visibility tests read (svVisAll); a cluster and
// area asked for a second time gets the list of those that pass its area
// and PVS tests (or go to everyone), in entity order, and each viewer there
// applies only its own tests to it. Entities with a client mask are listed
// even when out of sight: a viewer numbered 32 or more still meets the error
// they raise.
struct svVisEntity_t {
    int number;
    int svFlags;
    int singleClient;
    int area, area2;
    int clusterCount;
    int lastCluster;
    int clusters[MAX_ENT_CLUSTERS];
};

static struct {
    int generation;
    int count;
    svVisEntity_t entities[MAX_GENTITIES];
} svVisAll;

#define SV_VIS_LISTS 64

struct svVisEntry_t {
    uint16_t index;    // in svVisAll
    uint16_t visible;  // passes the area and PVS tests, or broadcast
};

struct svVisList_t {
    int generation;
    int cluster, area;
    int busy;   // viewers walking it (portal views nest)
    int count;  // -1: asked for once, not listed
    svVisEntry_t entries[MAX_GENTITIES];
};

static svVisList_t svVisLists[SV_VIS_LISTS];

static const svVisEntity_t *SV_VisEntities(int *count) {
    if (svVisAll.generation != sv_snapshotGeneration) {
        svVisAll.generation = sv_snapshotGeneration;
        svVisAll.count = 0;
        // the module's entity count is outside input: never past the companions
        int total = sv.num_entities < MAX_GENTITIES ? sv.num_entities : MAX_GENTITIES;
        for (int e = 0; e < total; e++) {
            gentity_t *ent = SV_GentityNum(e);
            if (!ent->r.linked) continue;
            if (ent->s.number != e) {
                Com_DPrintf("FIXING ENT->S.NUMBER!!!\n");
                ent->s.number = e;
            }
            if (ent->r.svFlags & SVF_NOCLIENT) continue;
            const svEntity_t *svEnt = &sv.svEntities[e];
            svVisEntity_t *v = &svVisAll.entities[svVisAll.count++];
            v->number = e;
            v->svFlags = ent->r.svFlags;
            v->singleClient = ent->r.singleClient;
            v->area = svEnt->area;
            v->area2 = svEnt->area2;
            v->clusterCount = svEnt->clusterCount;
            v->lastCluster = svEnt->lastCluster;
            memcpy(v->clusters, svEnt->clusters, sizeof(v->clusters));
        }
    }
    *count = svVisAll.count;
    return svVisAll.entities;
}

// Whether a PVS row shows one of the entity's clusters, or one after its
// last listed cluster up to lastCluster when its list filled up.
static qboolean SV_EntityClusterVisible(const svVisEntity_t *v, const byte *pvs) {
    if (!v->clusterCount) return qfalse;
    int count = v->clusterCount < MAX_ENT_CLUSTERS ? v->clusterCount : MAX_ENT_CLUSTERS;
    for (int i = 0; i < count; i++) {
        int c = v->clusters[i];
        if (c >= 0 && (pvs[c >> 3] & (1 << (c & 7)))) return qtrue;
    }
    if (v->lastCluster) {
        for (int c = v->clusters[count - 1] + 1; c <= v->lastCluster; c++) {
            if (c >= 0 && (pvs[c >> 3] & (1 << (c & 7)))) return qtrue;
        }
    }
    return qfalse;
}

// The area and PVS tests of a viewer in that area seeing that PVS row.
static inline qboolean SV_EntityInSight(const svVisEntity_t *v, int area, const byte *pvs) {
    if (v->svFlags & SVF_BROADCAST) return qtrue;
    if (!CM_AreasConnected(area, v->area) && !CM_AreasConnected(area, v->area2)) return qfalse;
    return SV_EntityClusterVisible(v, pvs);
}

// The list for a cluster and area; null the first time one is asked for in
// a generation (one viewer there gains nothing from a list) and when every
// list is being walked: the caller then tests directly.
static svVisList_t *SV_VisibleFrom(int cluster, int area, const byte *pvs) {
    svVisList_t *list = nullptr;
    for (int i = 0; i < SV_VIS_LISTS; i++) {
        svVisList_t *l = &svVisLists[i];
        if (l->generation == sv_snapshotGeneration && l->cluster == cluster && l->area == area) {
            if (l->count >= 0) return l;
            list = l;
            break;
        }
        // a walk cut short by an error leaves its count only for its generation
        qboolean walked = (qboolean)(l->generation == sv_snapshotGeneration && l->busy);
        if (!walked && (!list || list->generation == sv_snapshotGeneration)) list = l;
    }
    if (!list) return nullptr;
    if (list->generation != sv_snapshotGeneration || list->cluster != cluster || list->area != area) {
        list->generation = sv_snapshotGeneration;
        list->cluster = cluster;
        list->area = area;
        list->busy = 0;
        list->count = -1;
        return nullptr;
    }
    int count;
    const svVisEntity_t *all = SV_VisEntities(&count);
    list->count = 0;
    for (int i = 0; i < count; i++) {
        qboolean visible = SV_EntityInSight(&all[i], area, pvs);
        if (visible || (all[i].svFlags & SVF_CLIENTMASK)) list->entries[list->count++] = svVisEntry_t{(uint16_t)i, (uint16_t)visible};
    }
    return list;
}

static void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, svSnapshot_t *frame, snapshotEntityNumbers_t *eNums);

// The tests that depend on the viewer's number.
static qboolean SV_ViewerMaySee(const svVisEntity_t *v, int clientNum) {
    int flags = v->svFlags;
    if ((flags & SVF_SINGLECLIENT) && v->singleClient != clientNum) return qfalse;
    if ((flags & SVF_NOTSINGLECLIENT) && v->singleClient == clientNum) return qfalse;
    if (flags & SVF_CLIENTMASK) {
        if (clientNum >= 32) Com_Error(ERRLVL_DROP, "SVF_CLIENTMASK: clientNum >= 32");
        if (~v->singleClient & (1 << clientNum)) return qfalse;
    }
    return qtrue;
}

static void SV_AddVisibleEntity(const svVisEntity_t *v, svSnapshot_t *frame, snapshotEntityNumbers_t *eNums) {
    svEntity_t *svEnt = &sv.svEntities[v->number];
    if (svEnt->snapshotCount == sv.snapshotCount) return;  // already added
    SV_AddEntToSnapshot(svEnt, eNums, v->number);
    if (v->svFlags & SVF_PORTAL) {
        vec3_t portal;
        VectorCopy(SV_GentityNum(v->number)->s.origin2, portal);
        SV_AddEntitiesVisibleFromPoint(portal, frame, eNums);
    }
}

static void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, svSnapshot_t *frame, snapshotEntityNumbers_t *eNums) {
    if (!sv.state) return;

    int leafnum = CM_PointLeafnum(origin);
    int clientarea = CM_LeafArea(leafnum);
    int clientcluster = CM_LeafCluster(leafnum);

    // bits are only added: a portal's view joins the viewer's
    frame->areaBytes = CM_WriteAreaBits(frame->areaBits, clientarea);
    const byte *clientpvs = CM_ClusterPVS(clientcluster);

    int count;
    const svVisEntity_t *all = SV_VisEntities(&count);
    int clientNum = frame->playerState.clientNum;
    svVisList_t *list = sv_shareSnapshots ? SV_VisibleFrom(clientcluster, clientarea, clientpvs) : nullptr;
    if (!list) {
        for (int i = 0; i < count; i++) {
            if (!SV_ViewerMaySee(&all[i], clientNum)) continue;
            if (SV_EntityInSight(&all[i], clientarea, clientpvs)) SV_AddVisibleEntity(&all[i], frame, eNums);
        }
        return;
    }
    list->busy++;
    for (int i = 0; i < list->count; i++) {
        const svVisEntity_t *v = &all[list->entries[i].index];
        if (!SV_ViewerMaySee(v, clientNum)) continue;
        if (list->entries[i].visible) SV_AddVisibleEntity(v, frame, eNums);
    }
    list->busy--;
}

// The slot of entity e's state in this generation's shared copy: the first
// frame of the generation that lists the entity copies it, the others name
// the same slot.
static int SV_SharedEntityState(int e, const entityState_t *state) {
    svEntity_t *svEnt = &sv.svEntities[e];
    if (svEnt->sharedGeneration != sv_snapshotGeneration) {
        int slot = svs.nextSnapshotState;
        svs.snapshotStates[slot] = *state;
        if (++svs.nextSnapshotState == svs.numSnapshotStates) svs.nextSnapshotState = 0;
        svEnt->sharedGeneration = sv_snapshotGeneration;
        svEnt->sharedState = slot;
    }
    return svEnt->sharedState;
}

const entityState_t *SV_SnapshotEntity(const svSnapshot_t *frame, int i) {
    int slot = frame->firstSlot + i;
    if (slot >= svs.numSnapshotEntities) slot -= svs.numSnapshotEntities;
    return &svs.snapshotStates[svs.snapshotEntities[slot]];
}

void SV_AllocSnapshotRings(void) {
    svs.numSnapshotStates = svs.numSnapshotEntities + sv_maxclients->integer * MAX_SNAPSHOT_ENTITIES;
    svs.snapshotEntities = (int *)Hunk_Alloc((int)sizeof(int) * svs.numSnapshotEntities, HUNKPREF_HIGH);
    svs.snapshotStates = (entityState_t *)Hunk_Alloc((int)sizeof(entityState_t) * svs.numSnapshotStates, HUNKPREF_HIGH);
    svs.nextSnapshotEntities = 0;
    svs.nextSnapshotSlot = 0;
    svs.nextSnapshotState = 0;
}

// Fills the frame of the current outgoing sequence.
static void SV_BuildClientSnapshot(svClient_t *client) {
    sv.snapshotCount++;
    svSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    frame->areaBytes = 0;
    memset(frame->areaBits, 0, sizeof(frame->areaBits));
    frame->entityCount = 0;
    frame->firstEntity = svs.nextSnapshotEntities;
    frame->firstSlot = svs.nextSnapshotSlot;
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
    frame->firstSlot = svs.nextSnapshotSlot;
    for (int i = 0; i < entityNumbers.numSnapshotEntities; i++) {
        int e = entityNumbers.snapshotEntities[i];
        svs.snapshotEntities[svs.nextSnapshotSlot] = SV_SharedEntityState(e, &SV_GentityNum(e)->s);
        if (++svs.nextSnapshotSlot == svs.numSnapshotEntities) svs.nextSnapshotSlot = 0;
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

// Entity deltas are encoded once per generation, base and dialect; every
// client whose snapshot needs the same delta gets a copy of its bits. Within
// a generation neither the shared states nor the baselines change, so a
// delta is known by its two state pointers.
#define SV_DELTA_VARIANTS 4       // distinct bases cached per entity
#define SV_DELTA_RECORD_MAX 512   // bytes: more than the longest entity delta
#define SV_DELTA_POOL (1 << 20)

struct svDeltaEncoding_t {
    const entityState_t *from, *to;
    int generation;  // the snapshot generation it belongs to
    int kind;        // force | legacy << 1
    int offset;      // in the pool
    int bits;
};

static struct {
    svDeltaEncoding_t encodings[MAX_GENTITIES][SV_DELTA_VARIANTS];
    int generation;  // of the pool's contents
    int used;
    byte pool[SV_DELTA_POOL + SV_DELTA_RECORD_MAX];
} svDeltas;


static void SV_WriteEntityDelta(msg_t *msg, const entityState_t *from, const entityState_t *to, qboolean force) {
    if (!sv_shareSnapshots || msg->overflowed || (msg->oob && !msg->raw) || (unsigned)to->number >= MAX_GENTITIES) {
        MSG_WriteDeltaEntity(msg, from, to, force);
        return;
    }
    if (svDeltas.generation != sv_snapshotGeneration) {
        svDeltas.generation = sv_snapshotGeneration;
        svDeltas.used = 0;
    }
    int kind = (force ? 1 : 0) | (msg->raw ? 2 : 0);
    svDeltaEncoding_t *variants = svDeltas.encodings[to->number], *unused = nullptr;
    for (int v = 0; v < SV_DELTA_VARIANTS; v++) {
        svDeltaEncoding_t *enc = &variants[v];
        if (enc->generation != sv_snapshotGeneration) {
            if (!unused) unused = enc;
            continue;
        }
        if (enc->from == from && enc->to == to && enc->kind == kind) {
            // near the end of the message the values go one by one, so that
            // an overflow happens where it would have
            if (!MSG_AppendBits(msg, svDeltas.pool + enc->offset, enc->bits)) MSG_WriteDeltaEntity(msg, from, to, force);
            return;
        }
    }
    if (!unused || svDeltas.used > SV_DELTA_POOL) {
        MSG_WriteDeltaEntity(msg, from, to, force);
        return;
    }
    msg_t scratch;
    if (msg->raw) {
        MSG_InitOOB(&scratch, svDeltas.pool + svDeltas.used, SV_DELTA_RECORD_MAX);
        scratch.raw = qtrue;
    } else {
        MSG_Init(&scratch, svDeltas.pool + svDeltas.used, SV_DELTA_RECORD_MAX);
    }
    MSG_WriteDeltaEntity(&scratch, from, to, force);
    if (scratch.overflowed) {  // cannot happen: the record is shorter
        MSG_WriteDeltaEntity(msg, from, to, force);
        return;
    }
    *unused = svDeltaEncoding_t{from, to, sv_snapshotGeneration, kind, svDeltas.used, scratch.bit};
    svDeltas.used += (scratch.bit + 7) >> 3;
    if (!MSG_AppendBits(msg, svDeltas.pool + unused->offset, unused->bits)) MSG_WriteDeltaEntity(msg, from, to, force);
}

// Walks both frames' entity lists by number: changed, entered and left.
static void SV_EmitPacketEntities(const svSnapshot_t *from, const svSnapshot_t *to, msg_t *msg) {
    int fromCount = from ? from->entityCount : 0;
    int oldindex = 0, newindex = 0;
    while (newindex < to->entityCount || oldindex < fromCount) {
        const entityState_t *newent = nullptr, *oldent = nullptr;
        int newnum = 9999, oldnum = 9999;
        if (newindex < to->entityCount) {
            newent = SV_SnapshotEntity(to, newindex);
            newnum = newent->number;
        }
        if (oldindex < fromCount) {
            oldent = SV_SnapshotEntity(from, oldindex);
            oldnum = oldent->number;
        }
        if (newnum == oldnum) {
            SV_WriteEntityDelta(msg, oldent, newent, qfalse);
            oldindex++;
            newindex++;
        } else if (newnum < oldnum) {
            // entered: from the baseline
            SV_WriteEntityDelta(msg, &sv.svEntities[newnum].baseline, newent, qtrue);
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
    SV_WriteVoipToClient(client, msg);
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

// One snapshot of the current generation (SV_SendClientMessages starts one
// for all the clients it serves).
static void SV_SendSnapshotOfGeneration(svClient_t *client) {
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

void SV_SendClientSnapshot(svClient_t *client) {
    // the game may have run since the last snapshot: nothing shared is current
    sv_snapshotGeneration++;
    SV_SendSnapshotOfGeneration(client);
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
    sv_snapshotGeneration++;
    int now = Sys_Milliseconds();  // once for all the clients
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
        if (!unlimited && SV_RateMsecAt(c, now) > 0) {
            c->rateDelayed = qtrue;
            continue;
        }
        SV_SendSnapshotOfGeneration(c);
        c->rateDelayed = qfalse;
        c->lastSnapshotTime = svs.time;
    }
}

// Runs in every wake of the frame's network wait: the clock is read once
// for all the clients, not once per client.
int SV_SendQueuedMessages(void) {
    int wait = -1;
    int now = svs.clients ? Sys_Milliseconds() : 0;
    for (int i = 0; svs.clients && i < sv_maxclients->integer; i++) {
        svClient_t *c = &svs.clients[i];
        if (c->state == CS_FREE) continue;
        int t = SV_RateMsecAt(c, now);
        if (!t) t = SV_Netchan_TransmitNextFragment(c);
        if (t >= 0 && (wait < 0 || t < wait)) wait = t;
    }
    return wait;
}
