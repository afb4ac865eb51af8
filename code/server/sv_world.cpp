// sv_world.cpp -- world sectors, entity linking and clipping.
//
// Linked entities live in a fixed tree of 31 sectors (depth 4) that halves
// the map's bounds across the longer horizontal extent at each level. The
// tree answers box queries, which serve traces and point contents against
// the world plus every solid entity. Sections: the tree, linking, box
// queries, traces and contents.
#include "server/server_local.h"

// Files each linked entity under one sector, so that a box query visits a few short lists instead
// of every entity. SV_ClearWorld has to run before the first link, because it builds the tree from
// the world model's bounds. SV_LinkEntity stores an absolute box and picks a sector from it;
// queries read only that stored box, so an entity that moves or changes size must be linked again.
// SV_Trace and SV_PointContents ask the collision model about the world first, then gather
// candidates with SV_AreaEntities and test each one's own clip model. SV_ClipToEntity bypasses the
// tree.
worldSector_t sv_worldSectors[AREA_NODES];
int sv_numworldSectors;

// ===========================================================================
// the tree
// ===========================================================================

static worldSector_t *SV_CreateworldSector(int depth, vec3_t mins, vec3_t maxs) {
    // Sectors are handed out in creation order with no bounds check, so AREA_NODES must cover the
    // full tree: 1 + 2 + 4 + 8 + 16 = 31 at depth 4. The root always takes slot 0, where linking
    // and queries start.
    worldSector_t *anode = &sv_worldSectors[sv_numworldSectors];
    sv_numworldSectors++;

    if (depth == AREA_DEPTH) {
        // Axis -1 marks a leaf; both the descent in SV_LinkEntity and the recursion in
        // SV_AreaEntities_r stop on it.
        anode->axis = -1;
        anode->children[0] = anode->children[1] = nullptr;
        return anode;
    }

    vec3_t size;
    VectorSubtract(maxs, mins, size);
    anode->axis = size[0] > size[1] ? 0 : 1;  // a tie goes to y
    // Bounds of -1024..3072 in x and -512..512 in y split on x at 1024.
    anode->dist = 0.5f * (maxs[anode->axis] + mins[anode->axis]);

    vec3_t mins1, maxs1, mins2, maxs2;
    VectorCopy(mins, mins1);
    VectorCopy(mins, mins2);
    VectorCopy(maxs, maxs1);
    VectorCopy(maxs, maxs2);
    maxs1[anode->axis] = mins2[anode->axis] = anode->dist;

    // Child 0 is the upper half and child 1 the lower. SV_LinkEntity and SV_AreaEntities_r rely on
    // this order.
    anode->children[0] = SV_CreateworldSector(depth + 1, mins2, maxs2);
    anode->children[1] = SV_CreateworldSector(depth + 1, mins1, maxs1);
    return anode;
}

void SV_ClearWorld(void) {
    // Empties every sector list, but leaves the worldSector pointers held by the entities' own
    // records as they are.
    memset(sv_worldSectors, 0, sizeof(sv_worldSectors));
    sv_numworldSectors = 0;

    vec3_t mins, maxs;
    clipHandle_t h = CM_InlineModel(0);
    CM_ModelBounds(h, mins, maxs);
    SV_CreateworldSector(0, mins, maxs);
}

void SV_SectorList_f(void) {
    for (int i = 0; i < AREA_NODES; i++) {
        int c = 0;
        // Counts only entities filed at this very sector, not those below it. A high count at
        // sector 0 means many boxes cross the first split.
        for (svEntity_t *ent = sv_worldSectors[i].entities; ent; ent = ent->nextInSector) c++;
        Com_Printf("sector %i: %i entities\n", i, c);
    }
}

// ===========================================================================
// linking
// ===========================================================================

void SV_UnlinkEntity(gentity_t *gEnt) {
    svEntity_t *ent = SV_SvEntityForGentity(gEnt);
    gEnt->r.linked = qfalse;

    worldSector_t *ws = ent->worldSector;
    if (!ws) return;  // not linked in anywhere
    ent->worldSector = nullptr;

    // The list is singly linked, so the head is replaced directly and any other entry needs a scan
    // for its predecessor.
    if (ws->entities == ent) {
        ws->entities = ent->nextInSector;
        return;
    }
    for (svEntity_t *scan = ws->entities; scan; scan = scan->nextInSector) {
        if (scan->nextInSector == ent) {
            scan->nextInSector = ent->nextInSector;
            return;
        }
    }
    Com_Printf("WARNING: SV_UnlinkEntity: not found in worldSector\n");
}

// One packed dimension: whole units, 1..255. The float is range-checked
// before the conversion, so huge or NaN boxes cannot overflow it.
static int SV_PackDimension(float v) {
    int i = Y_FloatToInt(v);
    // The floor of 1 keeps a solid box from packing to 0, the value for non-solid entities, and
    // keeps negative sign bits out of the neighbouring fields.
    if (i < 1) return 1;
    // Each field has eight bits; 300 would carry into the next one.
    if (i > 255) return 255;
    return i;
}

// The box clients predict against, packed as top << 16 | below << 8 | x.
static int SV_PackSolid(gentity_t *gEnt) {
    if (gEnt->r.bmodel) return 0xffffff;  // clients use the submodel
    if (!(gEnt->r.contents & (CONTENTS_SOLID | 0x40000 | CONTENTS_BODY))) return 0;

    float x, below, top;
    if (gEnt->r.svFlags & SVF_AXISBOX) {
        // Here x and below are the two extents along one horizontal axis, chosen by this bit, and
        // the eFlags bit records which axis it was. Packing therefore also writes to the entity's
        // state.
        if (gEnt->s.time2 & (1 << 24)) {
            x = gEnt->r.maxs[0];
            below = -gEnt->r.mins[0];
            gEnt->s.eFlags |= 0x800;
        } else {
            x = gEnt->r.maxs[1];
            below = -gEnt->r.mins[1];
            gEnt->s.eFlags |= 0x400000;
        }
        top = gEnt->r.maxs[2];
    } else {
        // assume the box is symmetric in x and y
        x = gEnt->r.maxs[0];
        below = -gEnt->r.mins[2];
        // The bias of 32 lets a top below the origin still pack, down to maxs[2] = -31. With maxs
        // 15, 15, 32 and mins[2] = -24, the fields are 64, 24 and 15, giving 0x40180f.
        top = gEnt->r.maxs[2] + 32;
    }
    return (SV_PackDimension(top) << 16) | (SV_PackDimension(below) << 8) | SV_PackDimension(x);
}

void SV_LinkEntity(gentity_t *gEnt) {
    svEntity_t *ent = SV_SvEntityForGentity(gEnt);
    if (ent->worldSector) SV_UnlinkEntity(gEnt);  // unlink from the old position

    gEnt->s.solid = SV_PackSolid(gEnt);

    // the absolute box
    float *origin = gEnt->r.currentOrigin;
    float *angles = gEnt->r.currentAngles;
    // A turned brush model gets a cube around its origin that holds it at any angle. Mins of -8,
    // -8, -8 and maxs of 64, 8, 8 give a radius of about 65. Other entities ignore their angles,
    // as the sweeps do.
    if (gEnt->r.bmodel && (angles[0] || angles[1] || angles[2])) {
        float max = RadiusFromBounds(gEnt->r.mins, gEnt->r.maxs);
        for (int i = 0; i < 3; i++) {
            gEnt->r.absmin[i] = origin[i] - max;
            gEnt->r.absmax[i] = origin[i] + max;
        }
    } else {
        VectorAdd(origin, gEnt->r.mins, gEnt->r.absmin);
        VectorAdd(origin, gEnt->r.maxs, gEnt->r.absmax);
    }
    // an epsilon, so that touching boxes count as overlapping
    for (int i = 0; i < 3; i++) {
        gEnt->r.absmin[i] -= 1;
        gEnt->r.absmax[i] += 1;
    }

    // Reset before the early return below, so an entity outside every leaf keeps no clusters or
    // areas from its former place.
    ent->clusterCount = 0;
    ent->lastCluster = 0;
    ent->area = -1;
    ent->area2 = -1;

    int leafs[128];
    int lastLeaf;
    int numLeafs = CM_BoxLeafnums(gEnt->r.absmin, gEnt->r.absmax, leafs, 128, &lastLeaf);
    if (!numLeafs) return;  // outside every leaf: not linked

    for (int i = 0; i < numLeafs; i++) {
        int area = CM_LeafArea(leafs[i]);
        if (area == -1) continue;
        // Leaf areas 3, 3, 5 end as area 3 and area2 5. A further area replaces area2, and is
        // reported only while the server is loading.
        if (ent->area != -1 && ent->area != area) {
            if (ent->area2 != -1 && ent->area2 != area && sv.state == SERVER_LOADING) {
                Com_DPrintf("Object %i touching 3 areas at %f %f %f\n", gEnt->s.number, gEnt->r.absmin[0], gEnt->r.absmin[1],
                            gEnt->r.absmin[2]);
            }
            ent->area2 = area;
        } else {
            ent->area = area;
        }
    }

    for (int i = 0; i < numLeafs; i++) {
        int cluster = CM_LeafCluster(leafs[i]);
        if (cluster == -1) continue;
        // Clusters aren't checked for duplicates, so several leafs of one cluster each use a slot.
        ent->clusters[ent->clusterCount++] = cluster;
        if (ent->clusterCount == MAX_ENT_CLUSTERS) {
            // Once the list is full, the cluster of the last leaf touched is kept too; otherwise
            // lastCluster stays 0.
            ent->lastCluster = CM_LeafCluster(lastLeaf);
            break;
        }
    }

    gEnt->r.linkcount++;

    // the deepest sector that holds the whole box
    worldSector_t *node = sv_worldSectors;
    // The comparisons are strict, so a box that just touches the plane stays at this node. With
    // dist 1024, a box from 1030 up goes to child 0, while 1000..1040 stays. SV_AreaEntities_r
    // depends on this rule.
    while (node->axis != -1) {
        if (gEnt->r.absmin[node->axis] > node->dist)
            node = node->children[0];
        else if (gEnt->r.absmax[node->axis] < node->dist)
            node = node->children[1];
        else
            break;  // crosses the node
    }

    ent->worldSector = node;
    ent->nextInSector = node->entities;
    node->entities = ent;
    gEnt->r.linked = qtrue;
}

// ===========================================================================
// box queries
// ===========================================================================

struct areaParms_t {
    const float *mins;
    const float *maxs;
    // Caller's array, filled with entity numbers; count never passes maxcount.
    int *list;
    int count, maxcount;
};

static void SV_AreaEntities_r(worldSector_t *node, areaParms_t *ap) {
    for (svEntity_t *check = node->entities; check; check = check->nextInSector) {
        gentity_t *gcheck = SV_GEntityForSvEntity(check);
        if (gcheck->r.absmin[0] > ap->maxs[0] || gcheck->r.absmin[1] > ap->maxs[1] || gcheck->r.absmin[2] > ap->maxs[2] ||
            gcheck->r.absmax[0] < ap->mins[0] || gcheck->r.absmax[1] < ap->mins[1] || gcheck->r.absmax[2] < ap->mins[2]) {
            continue;
        }
        // Tested before the write, so the list can't overrun. Only overlapping entities reach this
        // point, so an exactly full list gives no message until one more is found.
        if (ap->count == ap->maxcount) {
            Com_Printf("SV_AreaEntities: MAXCOUNT\n");
            return;
        }
        ap->list[ap->count++] = (int)(check - sv.svEntities);
    }

    if (node->axis == -1) return;
    // Entities under child 0 have absmin above dist, so a query ending at or below the plane can't
    // touch them; the next line mirrors this for child 1. A box across the plane visits both.
    if (ap->maxs[node->axis] > node->dist) SV_AreaEntities_r(node->children[0], ap);
    if (ap->mins[node->axis] < node->dist) SV_AreaEntities_r(node->children[1], ap);
}

// Returns the number of entries written. Edges count as overlap, so a box of zero size, as
// SV_PointContents passes, still finds entities.
int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *entityList, int maxcount) {
    areaParms_t ap = {mins, maxs, entityList, 0, maxcount};
    SV_AreaEntities_r(sv_worldSectors, &ap);
    return ap.count;
}

// ===========================================================================
// traces and contents
// ===========================================================================

struct moveclip_t {
    vec3_t boxmins, boxmaxs;  // encloses the whole move
    const float *mins;
    const float *maxs;
    // Start, mins and maxs point at the caller's vectors and are valid only during the trace; end
    // is a copy.
    const float *start;
    vec3_t end;
    // Nearest hit so far, beginning with the world's result.
    traceResult_t trace;
    int passEntityNum;
    int contentmask;
    int capsule;
};

clipHandle_t SV_ClipHandleForEntity(const gentity_t *ent) {
    // The handle describes the shape around the entity's own origin, so callers supply position
    // and angles separately.
    if (ent->r.bmodel) return CM_InlineModel(ent->s.modelindex);
    return CM_TempBoxModel(ent->r.mins, ent->r.maxs, (ent->r.svFlags & SVF_CAPSULEBOX) ? qtrue : qfalse);
}

// One sweep against one entity's clip model at its place.
static void SV_SweepEntity(traceResult_t *trace, const gentity_t *touch, const float *start, const float *mins, const float *maxs,
                           const float *end, int contentmask, int capsule) {
    clipHandle_t clipHandle = SV_ClipHandleForEntity(touch);
    // Only brush models turn; a plain box stays aligned to the axes whatever way its entity faces.
    const float *angles = touch->r.bmodel ? touch->r.currentAngles : vec3_origin;
    CM_TransformedBoxTrace(trace, start, end, mins, maxs, clipHandle, contentmask, touch->r.currentOrigin, angles, capsule);
}

void SV_ClipToEntity(traceResult_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int entityNum,
                     int contentmask, int capsule) {
    memset(trace, 0, sizeof(*trace));
    // a number outside the game's entities names nothing to clip against
    if (entityNum < 0 || entityNum >= sv.num_entities) {
        trace->fraction = 1.0f;
        trace->entityNum = ENTITYNUM_NONE;
        VectorCopy(end, trace->endpos);
        return;
    }
    gentity_t *touch = SV_GentityNum(entityNum);
    // nothing of this entity stops this mask
    if (!(contentmask & touch->r.contents)) {
        trace->fraction = 1.0f;
        return;
    }
    SV_SweepEntity(trace, touch, start, mins, maxs, end, contentmask, capsule);
    // The sweep isn't told which entity it tests, so a hit gets its number here.
    if (trace->fraction < 1) trace->entityNum = touch->s.number;
}

static void SV_ClipMoveToEntities(moveclip_t *clip) {
    int touchlist[MAX_GENTITIES];
    int num = SV_AreaEntities(clip->boxmins, clip->boxmaxs, touchlist, MAX_GENTITIES);

    int passOwnerNum = -1;
    // only an entity of the game's array has an owner to read
    if (clip->passEntityNum != ENTITYNUM_NONE && clip->passEntityNum < sv.num_entities) {
        passOwnerNum = SV_GentityNum(clip->passEntityNum)->r.ownerNum;
        // Ownerless entities hold ENTITYNUM_NONE as well. Without the change to -1, a mover with
        // no owner would match all of them at the shared owner test and pass through them.
        if (passOwnerNum == ENTITYNUM_NONE) passOwnerNum = -1;
    }

    for (int i = 0; i < num; i++) {
        if (clip->trace.allsolid) return;
        gentity_t *touch = SV_GentityNum(touchlist[i]);

        // the mover itself, what it owns and what shares its owner
        if (clip->passEntityNum != ENTITYNUM_NONE) {
            if (touchlist[i] == clip->passEntityNum) continue;
            if (touch->r.ownerNum == clip->passEntityNum) continue;
            // If entities 70 and 71 both belong to 3, a trace for 70 ignores 71. Entity 3 itself
            // isn't skipped by this test.
            if (touch->r.ownerNum == passOwnerNum) continue;
        }
        if (!(clip->contentmask & touch->r.contents)) continue;

        traceResult_t trace;
        SV_SweepEntity(&trace, touch, clip->start, clip->mins, clip->maxs, clip->end, clip->contentmask, clip->capsule);

        if (trace.allsolid) {
            clip->trace.allsolid = qtrue;
            trace.entityNum = touch->s.number;
        } else if (trace.startsolid) {
            clip->trace.startsolid = qtrue;
            trace.entityNum = touch->s.number;
        }
        // Strictly less, so on a tie the earlier result stays, be it the world or another entity.
        if (trace.fraction < clip->trace.fraction) {
            qboolean oldStart = clip->trace.startsolid;
            trace.entityNum = touch->s.number;
            clip->trace = trace;
            // The assignment above replaced the whole result, so a start inside an earlier entity
            // has to be merged back in.
            clip->trace.startsolid |= oldStart;
        }
    }
}

void SV_Trace(traceResult_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int passEntityNum,
              int contentmask, int capsule) {
    // Null mins and maxs make the trace a point.
    if (!mins) mins = vec3_origin;
    if (!maxs) maxs = vec3_origin;

    moveclip_t clip;
    memset(&clip, 0, sizeof(clip));

    // the world first: a move it stops at once needs no entities
    CM_BoxTrace(&clip.trace, start, end, mins, maxs, 0, contentmask, capsule);
    clip.trace.entityNum = clip.trace.fraction != 1.0f ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
    if (clip.trace.fraction == 0) {
        *results = clip.trace;
        return;
    }

    clip.contentmask = contentmask;
    clip.start = start;
    VectorCopy(end, clip.end);
    clip.mins = mins;
    clip.maxs = maxs;
    // modules may pass any number: one outside the entities passes none
    clip.passEntityNum = passEntityNum >= 0 && passEntityNum < MAX_GENTITIES ? passEntityNum : ENTITYNUM_NONE;
    clip.capsule = capsule;

    // Encloses both ends of the move on each axis, with a unit to spare. Moving x from 0 to 100
    // with mins -15 and maxs 15 gives -16..116; the reverse move gives the same range.
    for (int i = 0; i < 3; i++) {
        if (end[i] > start[i]) {
            clip.boxmins[i] = clip.start[i] + clip.mins[i] - 1;
            clip.boxmaxs[i] = clip.end[i] + clip.maxs[i] + 1;
        } else {
            clip.boxmins[i] = clip.end[i] + clip.mins[i] - 1;
            clip.boxmaxs[i] = clip.start[i] + clip.maxs[i] + 1;
        }
    }

    SV_ClipMoveToEntities(&clip);
    *results = clip.trace;
}

int SV_PointContents(const vec3_t p, int passEntityNum) {
    int contents = CM_PointContents(p, 0);

    int touch[MAX_GENTITIES];
    int num = SV_AreaEntities(p, p, touch, MAX_GENTITIES);
    for (int i = 0; i < num; i++) {
        // Only the entity itself is left out; unlike in a trace, owners play no part.
        if (touch[i] == passEntityNum) continue;
        gentity_t *hit = SV_GentityNum(touch[i]);
        clipHandle_t clipHandle = SV_ClipHandleForEntity(hit);
        const float *angles = hit->r.bmodel ? hit->r.currentAngles : vec3_origin;
        // The query matched only the enlarged absolute box, so the point is tested against the
        // real shape, and its contents are merged with those of the world and other entities.
        contents |= CM_TransformedPointContents(p, clipHandle, hit->r.currentOrigin, angles);
    }
    return contents;
}
