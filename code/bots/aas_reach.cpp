// aas_reach.cpp -- reachabilities: the store of links the generators fill
// while a file without reachabilities is completed, the area predicates and
// geometry they share, the travel limits that follow from the movement
// settings, and the queries that find the best area for a box in the world.
// Sections: link store, predicates and geometry, limits, best areas, the
// computation's steps.
#include <cmath>
#include <cstdlib>

#include "bots/bots_local.h"

aasReachLink_t *reachabilityheap;  // AAS_MAX_REACHABILITYSIZE links
aasReachLink_t *nextreachability;  // head of the free list
int numlreachabilities;            // links in use
aasReachLink_t **areareachability; // per area: its links, newest first
int calcgrapplereach;              // grapple reachabilities are made

// ===========================================================================
// link store
// ===========================================================================

void AAS_SetupReachabilityHeap(void) {
    reachabilityheap = (aasReachLink_t *)GetClearedMemory(AAS_MAX_REACHABILITYSIZE * sizeof(aasReachLink_t));
    for (int i = 0; i < AAS_MAX_REACHABILITYSIZE - 1; i++) reachabilityheap[i].next = &reachabilityheap[i + 1];
    reachabilityheap[AAS_MAX_REACHABILITYSIZE - 1].next = nullptr;
    nextreachability = reachabilityheap;
    numlreachabilities = 0;
}

void AAS_ShutDownReachabilityHeap(void) {
    if (reachabilityheap) FreeMemory(reachabilityheap);
    reachabilityheap = nullptr;
    nextreachability = nullptr;
    numlreachabilities = 0;
}

aasReachLink_t *AAS_AllocReachability(void) {
    if (!nextreachability) return nullptr;
    if (!nextreachability->next) AAS_Error("AAS_MAX_REACHABILITYSIZE\n");  // the last one still goes out
    aasReachLink_t *r = nextreachability;
    nextreachability = r->next;
    numlreachabilities++;
    return r;
}

void AAS_FreeReachability(aasReachLink_t *lreach) {
    memset(lreach, 0, sizeof(*lreach));
    lreach->next = nextreachability;
    nextreachability = lreach;
    numlreachabilities--;
}

int AAS_ReachabilityExists(int area1num, int area2num) {
    for (aasReachLink_t *r = areareachability[area1num]; r; r = r->next)
        if (r->areaNum == area2num) return 1;
    return 0;
}

int AAS_AreaReachability(int areanum) {
    if (areanum < 0 || areanum >= aasworld.numAreas) {
        AAS_Error("AAS_AreaReachability: areanum %d out of range\n", areanum);
        return 0;
    }
    return aasworld.areaSettings[areanum].numreachableareas;
}

// ===========================================================================
// predicates and geometry
// ===========================================================================

int AAS_AreaCrouch(int areanum) { return !(aasworld.areaSettings[areanum].presencetype & PRESENCE_NORMAL); }
int AAS_AreaSwim(int areanum) { return (aasworld.areaSettings[areanum].areaflags & AREA_LIQUID) ? 1 : 0; }
int AAS_AreaLiquid(int areanum) { return (aasworld.areaSettings[areanum].areaflags & AREA_LIQUID) ? 1 : 0; }
int AAS_AreaGrounded(int areanum) { return aasworld.areaSettings[areanum].areaflags & AREA_GROUNDED; }
int AAS_AreaLadder(int areanum) { return aasworld.areaSettings[areanum].areaflags & AREA_LADDER; }
int AAS_AreaLava(int areanum) { return aasworld.areaSettings[areanum].contents & AREACONTENTS_LAVA; }
int AAS_AreaSlime(int areanum) { return aasworld.areaSettings[areanum].contents & AREACONTENTS_SLIME; }
int AAS_AreaClusterPortal(int areanum) { return aasworld.areaSettings[areanum].contents & AREACONTENTS_CLUSTERPORTAL; }
int AAS_AreaTeleporter(int areanum) { return aasworld.areaSettings[areanum].contents & AREACONTENTS_TELEPORTER; }
int AAS_AreaJumpPad(int areanum) { return aasworld.areaSettings[areanum].contents & AREACONTENTS_JUMPPAD; }
int AAS_AreaDoNotEnter(int areanum) { return aasworld.areaSettings[areanum].contents & AREACONTENTS_DONOTENTER; }

// The first and second vertex of a signed edge reference.
void AAS_EdgeVertexes(int edgeref, const float **first, const float **second) {
    const aasEdge_t *edge = &aasworld.edges[abs(edgeref)];
    *first = aasworld.vertexes[edge->v[edgeref < 0]];
    *second = aasworld.vertexes[edge->v[edgeref >= 0]];
}

float AAS_FaceArea(aasFace_t *face) {
    if (face->numedges < 3) return 0;
    const float *p0, *unused;
    AAS_EdgeVertexes(aasworld.edgeIndex[face->firstedge], &p0, &unused);
    float total = 0;
    for (int i = 1; i < face->numedges - 1; i++) {
        const float *a, *b;
        AAS_EdgeVertexes(aasworld.edgeIndex[face->firstedge + i], &a, &b);
        vec3_t d1, d2, cross;
        VectorSubtract(a, p0, d1);
        VectorSubtract(b, p0, d2);
        CrossProduct(d1, d2, cross);
        total += 0.5f * (float)sqrt((double)cross[0] * cross[0] + (double)cross[1] * cross[1] + (double)cross[2] * cross[2]);
    }
    return total;
}

float AAS_AreaVolume(int areanum) {
    const aasArea_t *area = &aasworld.areas[areanum];
    if (area->numfaces < 1) return 0;
    const aasFace_t *first = &aasworld.faces[abs(aasworld.faceIndex[area->firstface])];
    const float *corner = aasworld.vertexes[aasworld.edges[abs(aasworld.edgeIndex[first->firstedge])].v[0]];
    float volume = 0;
    for (int i = 0; i < area->numfaces; i++) {
        aasFace_t *face = &aasworld.faces[abs(aasworld.faceIndex[area->firstface + i])];
        int side = face->backarea != areanum;
        const aasPlane_t *plane = &aasworld.planes[face->planenum ^ side];
        volume += (plane->dist - DotProduct(corner, plane->normal)) * AAS_FaceArea(face);
    }
    return volume * 0.33333334f;
}

void AAS_FaceCenter(int facenum, vec3_t center) {
    const aasFace_t *face = &aasworld.faces[abs(facenum)];
    VectorClear(center);
    if (face->numedges < 1) return;
    for (int i = 0; i < face->numedges; i++) {
        const aasEdge_t *edge = &aasworld.edges[abs(aasworld.edgeIndex[face->firstedge + i])];
        VectorAdd(center, aasworld.vertexes[edge->v[0]], center);
        VectorAdd(center, aasworld.vertexes[edge->v[1]], center);
    }
    float scale = 0.5f / face->numedges;
    VectorScale(center, scale, center);
}

float AAS_AreaGroundFaceArea(int areanum) {
    const aasArea_t *area = &aasworld.areas[areanum];
    float total = 0;
    for (int i = 0; i < area->numfaces; i++) {
        aasFace_t *face = &aasworld.faces[abs(aasworld.faceIndex[area->firstface + i])];
        if (face->faceflags & FACE_GROUND) total += AAS_FaceArea(face);
    }
    return total;
}

float VectorDistance(const vec3_t v1, const vec3_t v2) {
    vec3_t dir;
    VectorSubtract(v2, v1, dir);
    return VectorLength(dir);
}

int VectorBetweenVectors(const vec3_t v, const vec3_t v1, const vec3_t v2) {
    vec3_t dir1, dir2;
    VectorSubtract(v, v1, dir1);
    VectorSubtract(v, v2, dir2);
    return DotProduct(dir1, dir2) <= 0;
}

void VectorMiddle(const vec3_t v1, const vec3_t v2, vec3_t middle) {
    VectorAdd(v1, v2, middle);
    VectorScale(middle, 0.5f, middle);
}

// ===========================================================================
// travel limits
// ===========================================================================

int AAS_FallDamageDistance(void) {
    const float maxzvelocity = 547.72253f, gravity = aassettings.phys_gravity;
    float t = maxzvelocity / gravity;
    return (int)(0.5f * gravity * t * t);
}

float AAS_FallDelta(float distance) {
    const float gravity = aassettings.phys_gravity;
    float t = sqrtf(fabsf(distance) * 2 / gravity), delta = t * gravity;
    return delta * delta * 0.0001f;
}

float AAS_MaxJumpHeight(float zvel) {
    const float gravity = aassettings.phys_gravity;
    return 0.5f * gravity * (zvel / gravity) * (zvel / gravity);
}

float AAS_MaxJumpDistance(float zvel) {
    const float gravity = aassettings.phys_gravity;
    return aassettings.phys_maxvelocity * (zvel / gravity + sqrtf(aassettings.rs_maxjumpfallheight / (0.5f * gravity)));
}

int AAS_BarrierJumpTravelTime(void) { return (int)(aassettings.phys_jumpvel / (aassettings.phys_gravity * 0.1f)); }

int AAS_TravelFlagsForTeam(int ent) {
    int notteam;
    if (!AAS_IntForBSPEpairKey(ent, "bot_notteam", &notteam)) return 0;
    if (notteam == 1) return TRAVELTYPE_NOTTEAM1;
    if (notteam == 2) return TRAVELTYPE_NOTTEAM2;
    return 0;
}

int AAS_NearbySolidOrGap(vec3_t start, vec3_t end) {
    vec3_t dir, testpoint;
    VectorSubtract(end, start, dir);
    dir[2] = 0;
    VectorNormalize(dir);
    VectorMA(end, 48, dir, testpoint);
    if (!AAS_PointAreaNum(testpoint)) {
        testpoint[2] += 16;
        if (!AAS_PointAreaNum(testpoint)) return 1;  // solid
    }
    VectorMA(end, 64, dir, testpoint);
    int areanum = AAS_PointAreaNum(testpoint);
    if (!areanum) return 0;
    return !(aasworld.areaSettings[areanum].areaflags & (AREA_GROUNDED | AREA_LIQUID));  // a gap
}

// ===========================================================================
// best areas
// ===========================================================================

// The first grounded or liquid area of the list, else its first area.
int AAS_BestReachableLinkArea(aasLink_t *areas) {
    for (aasLink_t *link = areas; link; link = link->nextOfEntity)
        if (aasworld.areaSettings[link->areaNum].areaflags & (AREA_GROUNDED | AREA_LIQUID)) return link->areaNum;
    for (aasLink_t *link = areas; link; link = link->nextOfEntity)
        if (link->areaNum) return link->areaNum;
    return 0;
}

// The best area of the box's own links (none: 0).
static int AAS_BestReachableBoxArea(vec3_t origin, vec3_t mins, vec3_t maxs) {
    vec3_t absmins, absmaxs;
    VectorAdd(origin, mins, absmins);
    VectorAdd(origin, maxs, absmaxs);
    aasLink_t *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCE_CROUCH);
    int best = AAS_BestReachableLinkArea(areas);
    AAS_UnlinkFromAreas(areas);
    return best;
}

int AAS_BestReachableArea(vec3_t origin, vec3_t mins, vec3_t maxs, vec3_t goalorigin) {
    if (!aasworld.loaded) {
        botimport.Print(BOTPRINT_ERROR, "AAS_BestReachableArea: aas not loaded\n");
        return 0;
    }
    vec3_t p;
    VectorCopy(origin, p);
    int areanum = AAS_PointAreaNum(p);
    // nearby: the rings of one height outward, then the next height up
    for (int z = 0; !areanum && z <= 4; z++) {
        for (int n = 0; !areanum && n <= 4; n++) {
            for (int x = -1; !areanum && x <= 1; x++) {
                for (int y = -1; !areanum && y <= 1; y++) {
                    VectorSet(p, origin[0] + 4 * n * x, origin[1] + 4 * n * y, origin[2] + 4 * z);
                    areanum = AAS_PointAreaNum(p);
                }
            }
        }
    }
    if (areanum) {
        vec3_t start = {p[0], p[1], p[2] + 0.25f}, end = {p[0], p[1], p[2] - 50};
        aasTrace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, -1);
        if (trace.startSolid) {
            VectorCopy(start, goalorigin);
            return areanum;
        }
        VectorCopy(trace.endPos, goalorigin);
        int a = AAS_PointAreaNum(trace.endPos);
        if (a) return a;
    }
    VectorCopy(origin, goalorigin);
    return AAS_BestReachableBoxArea(origin, mins, maxs);
}

int AAS_GetJumpPadInfo(int ent, vec3_t areastart, vec3_t absmins, vec3_t absmaxs, vec3_t velocity) {
    char model[128], target[128], targetname[128];
    vec3_t angles = {0, 0, 0}, origin, mins, maxs, center, teststart, dest;
    AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model));
    int modelnum = model[0] ? atoi(model + 1) : 0;
    AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
    VectorAdd(mins, origin, absmins);
    VectorAdd(maxs, origin, absmaxs);
    VectorMiddle(absmins, absmaxs, center);
    VectorCopy(center, teststart);
    teststart[2] += 64;
    aasTrace_t trace = AAS_TraceClientBBox(teststart, center, PRESENCE_CROUCH, -1);
    if (trace.startSolid) {
        botimport.Print(BOTPRINT_MESSAGE, "trigger_push start solid\n");
        VectorCopy(center, areastart);
    } else {
        VectorCopy(trace.endPos, areastart);
    }
    areastart[2] += 0.125f;
    AAS_ValueForBSPEpairKey(ent, "target", target, sizeof(target));
    int ent2;
    for (ent2 = AAS_NextBSPEntity(0); ent2; ent2 = AAS_NextBSPEntity(ent2)) {
        if (!AAS_ValueForBSPEpairKey(ent2, "targetname", targetname, sizeof(targetname))) continue;
        if (!strcmp(targetname, target)) break;
    }
    if (!ent2) {
        botimport.Print(BOTPRINT_MESSAGE, "trigger_push without target entity %s\n", target);
        return 0;
    }
    AAS_VectorForBSPEpairKey(ent2, "origin", dest);
    const float gravity = aassettings.phys_gravity;
    float height = dest[2] - center[2];
    float time = sqrtf(height / (0.5f * gravity));
    if (time == 0 || std::isnan(time)) {
        botimport.Print(BOTPRINT_MESSAGE, "trigger_push without time\n");
        return 0;
    }
    VectorSubtract(dest, center, velocity);
    float dist = VectorNormalize(velocity);
    float forward = dist / time * 1.1f;
    velocity[0] *= forward;
    velocity[1] *= forward;
    velocity[2] = time * gravity;
    return 1;
}

int AAS_BestReachableFromJumpPadArea(vec3_t origin, vec3_t mins, vec3_t maxs) {
    int visualize = (int)LibVarValue("bot_visualizejumppads", "0");
    vec3_t absmins, absmaxs;
    VectorAdd(origin, mins, absmins);
    VectorAdd(origin, maxs, absmaxs);
    char classname[128];
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)) || strcmp(classname, "trigger_push")) continue;
        vec3_t areastart, padmins, padmaxs, velocity, cmdmove = {0, 0, 0};
        if (!AAS_GetJumpPadInfo(ent, areastart, padmins, padmaxs, velocity)) continue;
        aasLink_t *areas = AAS_LinkEntityClientBBox(padmins, padmaxs, -1, PRESENCE_CROUCH);
        aasLink_t *link;
        for (link = areas; link; link = link->nextOfEntity)
            if (AAS_AreaJumpPad(link->areaNum)) break;
        if (!link) {
            botimport.Print(BOTPRINT_MESSAGE, "trigger_push not in any jump pad area\n");
            AAS_UnlinkFromAreas(areas);
            continue;
        }
        aasClientMove_t move;
        AAS_ClientMovementHitBBox(&move, -1, areastart, PRESENCE_NORMAL, 0, velocity, cmdmove, 0, 30, 0.1f, absmins, absmaxs, visualize);
        if (move.frames < 30) {
            int bestareanum = 0;
            float bestvolume = 0;
            for (link = areas; link; link = link->nextOfEntity) {
                if (!AAS_AreaJumpPad(link->areaNum)) continue;
                float volume = AAS_AreaVolume(link->areaNum);
                if (volume >= bestvolume) {
                    bestareanum = link->areaNum;
                    bestvolume = volume;
                }
            }
            AAS_UnlinkFromAreas(areas);
            return bestareanum;
        }
        AAS_UnlinkFromAreas(areas);
    }
    return 0;
}

// ===========================================================================
// the computation's steps (the generators still to come)
// ===========================================================================

void AAS_InitReachability(void) { aasworld.numReachabilityAreas = aasworld.numAreas; }

// Nothing is computed yet: no work is ever pending.
int AAS_ContinueInitReachability(float time) {
    (void)time;
    return 0;
}
