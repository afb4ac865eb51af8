// aas_reach.cpp -- reachabilities: the store of links the generators fill
// while a file without reachabilities is completed, the area predicates and
// geometry they share, the travel limits that follow from the movement
// settings, and the queries that find the best area for a box in the world.
// Sections: link store, predicates and geometry, limits, best areas, the
// ground, step, ledge and swim generators (the computation's driver is
// aas_reach_driver.cpp, the other generators aas_reach_jump.cpp,
// aas_reach_mover.cpp and aas_reach_pad.cpp).
#include <cmath>
#include <cstdlib>
#include <utility>

#include "bots/aas_local.h"

// One block owns the links. A link's next field chains it either into the free list or into one
// area's list, so a link must leave one list before it joins the other.
aasReachLink_t *reachabilityheap;  // AAS_MAX_REACHABILITYSIZE links
aasReachLink_t *nextreachability;  // head of the free list
int numlreachabilities;            // links in use
// Setting up and shutting down the heap leave this array alone. The functions here only read its
// heads and put new links in front, so it must be ready before a generator runs.
aasReachLink_t **areareachability; // per area: its links, newest first
int calcgrapplereach;              // grapple reachabilities are made

// ===========================================================================
// link store
// ===========================================================================

void AAS_SetupReachabilityHeap(void) {
    reachabilityheap = (aasReachLink_t *)GetClearedMemory(AAS_MAX_REACHABILITYSIZE * sizeof(aasReachLink_t));
    // Chains the records in ascending order, so the first links handed out lie next to each other
    // from the start of the block. The loop stops one short because the last record has no
    // successor.
    for (int i = 0; i < AAS_MAX_REACHABILITYSIZE - 1; i++) reachabilityheap[i].next = &reachabilityheap[i + 1];
    reachabilityheap[AAS_MAX_REACHABILITYSIZE - 1].next = nullptr;
    nextreachability = reachabilityheap;
    numlreachabilities = 0;
}

// Gives back the block and resets the free list; a second call finds a null heap and frees
// nothing. The lists in areareachability point into this block, so they must not be walked
// afterwards.
void AAS_ShutDownReachabilityHeap(void) {
    if (reachabilityheap) FreeMemory(reachabilityheap);
    reachabilityheap = nullptr;
    nextreachability = nullptr;
    numlreachabilities = 0;
}

// Pops the head of the free list in constant time, or returns null when the list is empty. The
// link still carries its free-list next pointer, which the caller has to overwrite, as
// AAS_NewReachability does.
aasReachLink_t *AAS_AllocReachability(void) {
    if (!nextreachability) return nullptr;
    if (!nextreachability->next) AAS_Error("AAS_MAX_REACHABILITYSIZE\n");  // the last one still goes out
    aasReachLink_t *r = nextreachability;
    nextreachability = r->next;
    numlreachabilities++;
    return r;
}

// Pushes the link back on the free list, so it is the next one handed out. It is not taken out of
// an area's list here: the caller must unhook it first, or that list would run on into the free
// links.
void AAS_FreeReachability(aasReachLink_t *lreach) {
    // The clearing has to come before next is set, since it wipes that field too.
    memset(lreach, 0, sizeof(*lreach));
    lreach->next = nextreachability;
    nextreachability = lreach;
    numlreachabilities--;
}

// Walks the links made so far for area1, not the reachabilities stored in aasworld, so the answer
// depends on which generators have already run. The link's direction counts: one from area2 back
// to area1 is not found.
int AAS_ReachabilityExists(int area1num, int area2num) {
    for (aasReachLink_t *r = areareachability[area1num]; r; r = r->next)
        if (r->areaNum == area2num) return 1;
    return 0;
}

// Reads the count stored with the area settings, not the links under construction. A result of 0
// means either no reachabilities or a number out of range; the latter also reports an error.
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
// This test and AAS_AreaLiquid give exactly 1 or 0. The flag tests below them return the masked
// bit itself, so use those as true or false and do not compare them with 1.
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
    // A negative reference walks the edge backwards. For an edge with v = {7, 9}, reference 5
    // gives 7 then 9, and reference -5 gives 9 then 7.
    const aasEdge_t *edge = &aasworld.edges[abs(edgeref)];
    *first = aasworld.vertexes[edge->v[edgeref < 0]];
    *second = aasworld.vertexes[edge->v[edgeref >= 0]];
}

// Splits the face into a fan of triangles around the first vertex of its first edge, so the edge
// list must run around the face in order. Fewer than three edges enclose nothing and give 0.
float AAS_FaceArea(aasFace_t *face) {
    if (face->numedges < 3) return 0;
    const float *p0, *unused;
    AAS_EdgeVertexes(aasworld.edgeIndex[face->firstedge], &p0, &unused);
    float total = 0;
    // The first and last edges touch the fan's corner and would add empty triangles, so both are
    // skipped. A 10 by 10 square uses edges 1 and 2, each adding 50, for a total of 100.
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

// Adds up pyramids that have the area's faces as bases and one shared corner as apex. This holds
// for a convex area with a complete set of faces; an area without faces has volume 0.
float AAS_AreaVolume(int areanum) {
    const aasArea_t *area = &aasworld.areas[areanum];
    if (area->numfaces < 1) return 0;
    const aasFace_t *first = AAS_AreaFace(area, 0);
    const float *corner = aasworld.vertexes[AAS_FaceEdge(first, 0)->v[0]];
    float volume = 0;
    for (int i = 0; i < area->numfaces; i++) {
        aasFace_t *face = AAS_AreaFace(area, i);
        // Picks the plane of the pair whose normal points out of this area, so that the height
        // from the corner to the face comes out positive. With the wrong side, pyramids would be
        // subtracted.
        int side = face->backarea != areanum;
        const aasPlane_t *plane = &aasworld.planes[face->planenum ^ side];
        volume += (plane->dist - DotProduct(corner, plane->normal)) * AAS_FaceArea(face);
    }
    // A pyramid is a third of base times height. For a cube of side 10, the three faces at the
    // corner add 0 and the other three 10 * 100 each, so 3000 becomes 1000.
    return volume * 0.33333334f;
}

// Averages the end points of the edges. In a closed outline each vertex belongs to two edges and
// is summed twice, which the factor 0.5 undoes. The sign of facenum is ignored, and a face without
// edges gives the origin.
void AAS_FaceCenter(int facenum, vec3_t center) {
    const aasFace_t *face = &aasworld.faces[abs(facenum)];
    VectorClear(center);
    if (face->numedges < 1) return;
    for (int i = 0; i < face->numedges; i++) {
        const aasEdge_t *edge = AAS_FaceEdge(face, i);
        VectorAdd(center, aasworld.vertexes[edge->v[0]], center);
        VectorAdd(center, aasworld.vertexes[edge->v[1]], center);
    }
    float scale = 0.5f / face->numedges;
    VectorScale(center, scale, center);
}

// Counts the faces flagged as ground and no others, so an area without a floor gives 0.
float AAS_AreaGroundFaceArea(int areanum) {
    const aasArea_t *area = &aasworld.areas[areanum];
    float total = 0;
    for (int i = 0; i < area->numfaces; i++) {
        aasFace_t *face = AAS_AreaFace(area, i);
        if (face->faceflags & FACE_GROUND) total += AAS_FaceArea(face);
    }
    return total;
}

// ===========================================================================
// travel limits
// ===========================================================================

int AAS_FallDamageDistance(void) {
    // The height from which a fall reaches maxzvelocity: the time to reach that speed, then the
    // distance covered in it. At gravity 800 this is 187.5, cut to 187.
    const float maxzvelocity = 547.72253f, gravity = aassettings.phys_gravity;
    float t = maxzvelocity / gravity;
    return (int)(0.5f * gravity * t * t);
}

// In double precision, so that a fall of exactly the damage height (250
// units at the default gravity) measures exactly the threshold.
float AAS_FallDelta(float distance) {
    // The speed gained over the fall, squared and scaled. A distance of 250 at gravity 800 gives a
    // speed squared of 400000 and so 40. The sign of the distance is dropped, which lets callers
    // pass a negative height difference.
    const double gravity = aassettings.phys_gravity;
    double t = sqrt(fabs((double)distance) * 2 / gravity), delta = t * gravity;
    return (float)(delta * delta * 0.0001);
}

// The height at which gravity has used up the upward speed. With zvel 400 and gravity 800 the rise
// takes 0.5 seconds and reaches 100 units.
float AAS_MaxJumpHeight(float zvel) {
    const float gravity = aassettings.phys_gravity;
    return 0.5f * gravity * (zvel / gravity) * (zvel / gravity);
}

// Air time multiplied by the top speed: the rise to the peak plus a fall of rs_maxjumpfallheight
// from there. With zvel 400, gravity 800, a fall height of 400 and a speed of 320, that is (0.5 +
// 1) * 320 = 480.
float AAS_MaxJumpDistance(float zvel) {
    const float gravity = aassettings.phys_gravity;
    return aassettings.phys_maxvelocity * (zvel / gravity + sqrtf(aassettings.rs_maxjumpfallheight / (0.5f * gravity)));
}

// The time to the top of the jump in tenths of a second, rounded down. A jump speed of 270 at
// gravity 800 gives 3.375, hence 3.
int AAS_BarrierJumpTravelTime(void) { return (int)(aassettings.phys_jumpvel / (aassettings.phys_gravity * 0.1f)); }

// Turns the entity's bot_notteam value into a travel type flag. A missing key and values other
// than 1 and 2 both give 0, meaning no restriction.
int AAS_TravelFlagsForTeam(int ent) {
    int notteam;
    if (!AAS_IntForBSPEpairKey(ent, "bot_notteam", &notteam)) return 0;
    if (notteam == 1) return TRAVELTYPE_NOTTEAM1;
    if (notteam == 2) return TRAVELTYPE_NOTTEAM2;
    return 0;
}

// Probes the ground beyond end in the direction of travel and returns 1 for a wall or a drop. The
// height difference between start and end is left out of the direction, so a sloping path is still
// probed horizontally.
int AAS_NearbySolidOrGap(vec3_t start, vec3_t end) {
    vec3_t dir, testpoint;
    VectorSubtract(end, start, dir);
    dir[2] = 0;
    VectorNormalize(dir);
    VectorMA(end, 48, dir, testpoint);
    if (!AAS_PointAreaNum(testpoint)) {
        // A point outside the areas may just lie under a step or slope, so the probe is repeated
        // 16 units higher before it counts as solid.
        testpoint[2] += 16;
        if (!AAS_PointAreaNum(testpoint)) return 1;  // solid
    }
    VectorMA(end, 64, dir, testpoint);
    int areanum = AAS_PointAreaNum(testpoint);
    // Having no area at 64 units does not count as a gap; the answer is then 0. A gap needs a real
    // area there that has neither floor nor liquid.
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
    // With no floor or liquid among the links, any area is better than none. Area number 0 means
    // no area and is passed over.
    for (aasLink_t *link = areas; link; link = link->nextOfEntity)
        if (link->areaNum) return link->areaNum;
    return 0;
}

// The best area of the box's own links (none: 0).
static int AAS_BestReachableBoxArea(vec3_t origin, vec3_t mins, vec3_t maxs) {
    vec3_t absmins, absmaxs;
    VectorAdd(origin, mins, absmins);
    VectorAdd(origin, maxs, absmaxs);
    // The box is linked under entity -1 just to learn which areas it touches. The links are
    // temporary, so the best area must be read from them before they are released.
    aasLink_t *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCE_CROUCH);
    int best = AAS_BestReachableLinkArea(areas);
    AAS_UnlinkFromAreas(areas);
    return best;
}

// Looks for an area at the origin, then at points close to it, and drops a crouching box from the
// point found to reach the floor. If that yields no area, the areas touched by the whole box
// decide. On every path past the loaded check goalorigin is set, to the landing point, the trace
// start or the origin.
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
        // The offsets grow by 4 units sideways, up to 16, and then the height grows by 4, also up
        // to 16. The areanum test in each loop ends the search at once, so p keeps the point that
        // was found.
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
        // The trace starts a quarter unit higher so that a point right on the floor does not begin
        // in solid. It looks 50 units down for the floor.
        vec3_t start = {p[0], p[1], p[2] + 0.25f}, end = {p[0], p[1], p[2] - 50};
        aasTrace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, -1);
        // A box that does not fit here cannot be dropped, but the point itself did lie in an area,
        // so that area is returned.
        if (trace.startSolid) {
            VectorCopy(start, goalorigin);
            return areanum;
        }
        VectorCopy(trace.endPos, goalorigin);
        // The landing point can be in another area than the point above it, and the lower one is
        // preferred. If it is in none, control falls through to the box search.
        int a = AAS_PointAreaNum(trace.endPos);
        if (a) return a;
    }
    VectorCopy(origin, goalorigin);
    return AAS_BestReachableBoxArea(origin, mins, maxs);
}

// Works out where a player stands on a push trigger and the launch velocity that carries him to
// the trigger's target. It returns 0 without a usable target; areastart and the bounds are filled
// by then, but velocity must not be used.
int AAS_GetJumpPadInfo(int ent, vec3_t areastart, vec3_t absmins, vec3_t absmaxs, vec3_t velocity) {
    char model[128], target[128], targetname[128];
    vec3_t angles = {0, 0, 0}, origin, mins, maxs, center, teststart, dest;
    AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model));
    // A brush model is named by a mark and its number, such as "*12", so the number is read from
    // the second character.
    int modelnum = model[0] ? atoi(model + 1) : 0;
    AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
    VectorAdd(mins, origin, absmins);
    VectorAdd(maxs, origin, absmaxs);
    VectorMiddle(absmins, absmaxs, center);
    VectorCopy(center, teststart);
    teststart[2] += 64;
    // Drops a crouching box from 64 units above the trigger's centre to find where it comes to
    // rest. A start in solid is reported but not fatal: the centre is used instead.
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
    // The first entity with a matching targetname wins. The loop ends with ent2 at 0 when none
    // matches, which is what the check after it relies on.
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
    // The time to fall from the target's height back to the trigger, which is also the time to
    // rise to it. A target below the centre gives the root of a negative number, not a number, and
    // a level one gives 0; both are rejected before the division by time.
    float time = sqrtf(height / (0.5f * gravity));
    if (time == 0 || std::isnan(time)) {
        botimport.Print(BOTPRINT_MESSAGE, "trigger_push without time\n");
        return 0;
    }
    VectorSubtract(dest, center, velocity);
    float dist = VectorNormalize(velocity);
    // After normalizing, direction times dist is the original offset, so the sideways speed is the
    // offset over time plus a tenth. With a target 200 across and 100 up at gravity 800, time is
    // 0.5, giving 440 across and 400 up.
    float forward = dist / time * 1.1f;
    velocity[0] *= forward;
    velocity[1] *= forward;
    velocity[2] = time * gravity;
    return 1;
}

// Links the trigger's box and hands back the whole list if at least one area in it is a jump pad.
// The list can therefore hold other areas too, and the caller has to unlink it. On null the links
// are already released.
aasLink_t *AAS_LinkJumpPadAreas(vec3_t absmins, vec3_t absmaxs) {
    aasLink_t *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCE_CROUCH);
    for (aasLink_t *link = areas; link; link = link->nextOfEntity)
        if (AAS_AreaJumpPad(link->areaNum)) return areas;
    botimport.Print(BOTPRINT_MESSAGE, "trigger_push not in any jump pad area\n");
    AAS_UnlinkFromAreas(areas);
    return nullptr;
}

// For a box that cannot be reached on foot, tries the push triggers one after another by
// simulating the flight from each. The first whose flight meets the box supplies the answer; 0
// means none does.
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
        aasLink_t *areas = AAS_LinkJumpPadAreas(padmins, padmaxs), *link;
        if (!areas) continue;
        aasClientMove_t move;
        // Simulates up to 30 frames of 0.1 seconds, about three seconds of flight, with no
        // movement input. A frame count below 30 means that it stopped early, which is taken as
        // having met the box.
        AAS_ClientMovementHitBBox(&move, -1, areastart, PRESENCE_NORMAL, 0, velocity, cmdmove, 0, 30, 0.1f, absmins, absmaxs, visualize);
        if (move.frames < 30) {
            int bestareanum = 0;
            float bestvolume = 0;
            for (link = areas; link; link = link->nextOfEntity) {
                if (!AAS_AreaJumpPad(link->areaNum)) continue;
                float volume = AAS_AreaVolume(link->areaNum);
                // The largest jump pad area under the trigger is chosen. Comparing with >= lets an
                // area of volume 0 be chosen too, and gives ties to the later link.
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
// ground, step, ledge and swim reachabilities
// ===========================================================================

// The two areas' boxes lie within 10 units of each other on the axis.
int AAS_AreasNearOnAxis(const aasArea_t *a1, const aasArea_t *a2, int axis) {
    // Touching the limit still counts as near: with a1 ending at 100, a2 may start at 110 but not
    // at 111. It is a cheap rejection before the loops over faces and edges.
    return !(a1->mins[axis] > a2->maxs[axis] + 10) && !(a2->mins[axis] - 10 > a1->maxs[axis]);
}

// Puts a new link at the head of area1's list; null when none is left.
aasReachLink_t *AAS_NewReachability(int area1num, int area2num, int facenum, int edgenum, const vec3_t start, const vec3_t end,
                                           int traveltype, int traveltime) {
    aasReachLink_t *lreach = AAS_AllocReachability();
    if (!lreach) return nullptr;
    lreach->areaNum = area2num;
    lreach->faceNum = facenum;
    lreach->edgeNum = edgenum;
    VectorCopy(start, lreach->start);
    VectorCopy(end, lreach->end);
    lreach->travelType = traveltype;
    // The time is stored in 16 bits, so values above 65535 would wrap around.
    lreach->travelTime = (unsigned short)traveltime;
    // This replaces the free-list pointer left by the allocation and must come before the head is
    // changed, or the area's older links would be lost.
    lreach->next = areareachability[area1num];
    areareachability[area1num] = lreach;
    return lreach;
}

// Adds to a stored travel time through float, as the generators do.
void AAS_AddTravelTime(aasReachLink_t *lreach, float add) { lreach->travelTime = (unsigned short)(int)((float)lreach->travelTime + add); }

// True just for going from an area with room to stand into one without it. Crouch to crouch costs
// nothing extra, since the player is already down.
static int AAS_CrouchEntry(int area1num, int area2num) { return !AAS_AreaCrouch(area1num) && AAS_AreaCrouch(area2num); }

// The fall-damage scores of a fall into the area; with both, a long fall
// pays the two.
static float AAS_FallDamageScore(int areanum, float drop, int both) {
    // Water and jump pads take up the fall, so no damage is scored. The thresholds are strict:
    // with a limit of 40 and gravity 800, a drop of exactly 250 still scores nothing.
    if (AAS_AreaLiquid(areanum) || AAS_AreaJumpPad(areanum)) return 0;
    float fd = AAS_FallDelta(drop), score = 0;
    if (fd > aassettings.phys_falldelta5) score += aassettings.rs_falldamage5;
    if ((both || score == 0) && fd > aassettings.phys_falldelta10) score += aassettings.rs_falldamage10;
    return score;
}

// The falling path holds a cluster-portal area.
int AAS_PathCrossesClusterPortal(vec3_t start, vec3_t end) {
    // Looks at no more than the first 10 areas along the line. Callers reject the fall on a hit,
    // so no link passes through a portal without naming it.
    int areas[10];
    int numareas = AAS_TraceAreas(start, end, areas, nullptr, 10);
    for (int i = 0; i < numareas; i++)
        if (AAS_AreaClusterPortal(areas[i])) return 1;
    return 0;
}

// Links two liquid areas that share a face whose centre is in a liquid. The first such face is
// enough, so at most one link is made for the pair.
int AAS_Reachability_Swim(int area1num, int area2num) {
    if (!AAS_AreaSwim(area1num) || !AAS_AreaSwim(area2num)) return 0;
    if (!(aasworld.areaSettings[area2num].presencetype & PRESENCE_NORMAL)) return 0;
    const aasArea_t *area1 = &aasworld.areas[area1num], *area2 = &aasworld.areas[area2num];
    for (int axis = 0; axis < 3; axis++)
        if (!AAS_AreasNearOnAxis(area1, area2, axis)) return 0;
    for (int i = 0; i < area1->numfaces; i++) {
        int face1num = aasworld.faceIndex[area1->firstface + i], side1 = face1num < 0;
        for (int j = 0; j < area2->numfaces; j++) {
            // The two areas can refer to a shared face with opposite signs, so the numbers are
            // compared without them.
            if (abs(face1num) != abs(aasworld.faceIndex[area2->firstface + j])) continue;
            vec3_t start, end;
            AAS_FaceCenter(face1num, start);
            if (!(AAS_PointContents(start) & (REACH_CONTENTS_LAVA | REACH_CONTENTS_SLIME | REACH_CONTENTS_WATER))) continue;
            const aasPlane_t *plane = &aasworld.planes[aasworld.faces[abs(face1num)].planenum ^ side1];
            // Puts the end 2 units through the face. Turning the plane by the sign of area1's
            // reference makes the step lead out of area1 whichever side of the face it is on.
            VectorMA(start, -2, plane->normal, end);
            // Entering a small area costs 200 more. The limit is strict: a space of 10 by 10 by 8
            // has volume 800 and costs 1.
            int traveltime = AAS_AreaVolume(area2num) < 800 ? 201 : 1;
            return AAS_NewReachability(area1num, area2num, abs(face1num), 0, start, end, TRAVEL_SWIM, traveltime) ? 1 : 0;
        }
    }
    return 0;
}

// Links two grounded areas whose floors share an edge, so the player can simply walk across. Of
// several shared edges one is chosen, and a single link is made.
int AAS_Reachability_EqualFloorHeight(int area1num, int area2num) {
    if (!AAS_AreaGrounded(area1num) || !AAS_AreaGrounded(area2num)) return 0;
    const aasArea_t *area1 = &aasworld.areas[area1num], *area2 = &aasworld.areas[area2num];
    if (!AAS_AreasNearOnAxis(area1, area2, 0) || !AAS_AreasNearOnAxis(area1, area2, 1)) return 0;
    // If area2 starts above the top of area1, the two cannot share a floor edge.
    if (area2->mins[2] > area1->maxs[2]) return 0;
    float bestheight = 99999, bestlength = 0;
    int found = 0, bestedge = 0;
    vec3_t beststart = {0, 0, 0}, bestend = {0, 0, 0};
    for (int i = 0; i < area1->numfaces; i++) {
        const aasFace_t *face1 = AAS_AreaFace(area1, i);
        if (!(face1->faceflags & FACE_GROUND)) continue;
        for (int j = 0; j < area2->numfaces; j++) {
            const aasFace_t *face2 = AAS_AreaFace(area2, j);
            if (!(face2->faceflags & FACE_GROUND)) continue;
            for (int k = 0; k < face1->numedges; k++) {
                int edge1num = aasworld.edgeIndex[face1->firstedge + k];
                for (int l = 0; l < face2->numedges; l++) {
                    if (abs(edge1num) != abs(aasworld.edgeIndex[face2->firstedge + l])) continue;
                    const float *v1, *v2;
                    AAS_EdgeVertexes(edge1num, &v1, &v2);
                    float length = VectorDistance(v1, v2);
                    vec3_t mid, edgevec, normal, start, end;
                    VectorMiddle(v1, v2, mid);
                    VectorSubtract(v1, v2, edgevec);
                    // The edge crossed with the floor normal gives a horizontal or sloping
                    // direction leading from area1's floor into area2's. The edge must be read
                    // with area1's sign, as the other sign would turn the direction back.
                    CrossProduct(edgevec, aasworld.planes[face2->planenum].normal, normal);
                    VectorNormalize(normal);
                    VectorMA(mid, 0.1f, normal, start);
                    VectorMA(mid, 5, normal, end);
                    end[2] += 0.125f;
                    float height = start[2];
                    // The lowest edge wins, but within one unit of height the longer one is
                    // preferred. Against a best of height 24 and length 16, an edge at 24.5 of
                    // length 40 wins, while one at 25 does not.
                    if (height < bestheight || (height < bestheight + 1 && length > bestlength)) {
                        bestheight = height;
                        bestlength = length;
                        bestedge = edge1num;
                        VectorCopy(start, beststart);
                        VectorCopy(end, bestend);
                        found = 1;
                    }
                }
            }
        }
    }
    if (!found) return 0;
    aasReachLink_t *lreach = AAS_NewReachability(area1num, area2num, 0, bestedge, beststart, bestend, TRAVEL_WALK, 1);
    if (!lreach) return 0;
    if (AAS_CrouchEntry(area1num, area2num)) AAS_AddTravelTime(lreach, aassettings.rs_startcrouch);
    return 1;
}

// The best facing edge pair of one kind (ground or water surface) of
// AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge.
typedef struct {
    int found;
    float dist, length;
    int edgenum;
    vec3_t start, end, normal;
} aasEdgeCandidate_t;

// Height of area2's floor edge above the edge P1-P2 of area1 (lying in the
// vertical plane normal . x = dist), where the two overlap: 0 when they do
// not, else 1 with the height, the travel's start and end, and the length
// of the overlap.
static int AAS_FacingEdges(vec3_t p1, vec3_t p2, vec3_t p3, vec3_t p4, const vec3_t normal, float *height, vec3_t start, vec3_t end,
                           float *length) {
    // A horizontal axis along the edges' common plane. Projecting the four points on it reduces
    // the problem to two lines of height over position.
    vec3_t ort = {-normal[1], normal[0], 0};
    double n2 = (double)normal[0] * normal[0] + (double)normal[1] * normal[1];
    float x1 = (float)(DotProduct(p1, ort) / n2), x2 = (float)(DotProduct(p2, ort) / n2);
    float x3 = (float)(DotProduct(p3, ort) / n2), x4 = (float)(DotProduct(p4, ort) / n2);
    float y1 = p1[2], y2 = p2[2], y3 = p3[2], y4 = p4[2];
    vec3_t tmp;
    // Sorts both edges by position, heights and points together, so the overlap can be found by
    // comparing ends. This reorders the caller's points, which is why the caller passes copies.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        VectorCopy(p1, tmp);
        VectorCopy(p2, p1);
        VectorCopy(tmp, p2);
    }
    if (x3 > x4) {
        std::swap(x3, x4);
        std::swap(y3, y4);
        VectorCopy(p3, tmp);
        VectorCopy(p4, p3);
        VectorCopy(tmp, p4);
    }
    // Meeting in a single point is no overlap: edges from 0 to 64 and from 64 to 128 are rejected.
    // It also ensures that the divisions below have a nonzero length.
    if (x2 <= x3 || x4 <= x1) return 0;
    float dist1, dist2;
    vec3_t p1area1, p1area2, p2area1, p2area2;
    // Edges whose ends match within half a unit are treated as equal, and their own end points are
    // used without interpolation.
    if ((double)x1 - 0.5 < x3 && x4 < (double)x2 + 0.5 && (double)x3 - 0.5 < x1 && x2 < (double)x4 + 0.5) {
        dist1 = y3 - y1;
        dist2 = y4 - y2;
        VectorCopy(p1, p1area1);
        VectorCopy(p3, p1area2);
        VectorCopy(p2, p2area1);
        VectorCopy(p4, p2area2);
    } else {
        if ((double)x3 - 0.1 < x1 && x1 < (double)x3 + 0.1) {
            dist1 = y3 - y1;
            VectorCopy(p1, p1area1);
            VectorCopy(p3, p1area2);
        } else if (x1 < x3) {
            // The overlap starts inside area1's edge, so its height there is interpolated. If that
            // edge rises from 0 to 50 over positions 0 to 100 and the other starts at 40 with
            // height 30, y is 20 and dist1 is 10.
            float y = y1 + (x3 - x1) * (y2 - y1) / (x2 - x1);
            dist1 = y3 - y;
            VectorCopy(p3, p1area1);
            p1area1[2] = y;
            VectorCopy(p3, p1area2);
        } else {
            float y = y3 + (x1 - x3) * (y4 - y3) / (x4 - x3);
            dist1 = y - y1;
            VectorCopy(p1, p1area1);
            VectorCopy(p1, p1area2);
            p1area2[2] = y;
        }
        // The far end is handled like the near one, with whichever edge ends first setting the
        // position and the other edge interpolated to it.
        if ((double)x4 - 0.1 < x2 && x2 < (double)x4 + 0.1) {
            dist2 = y4 - y2;
            VectorCopy(p2, p2area1);
            VectorCopy(p4, p2area2);
        } else if (x2 < x4) {
            float y = y3 + (x2 - x3) * (y4 - y3) / (x4 - x3);
            dist2 = y - y2;
            VectorCopy(p2, p2area1);
            VectorCopy(p2, p2area2);
            p2area2[2] = y;
        } else {
            float y = y1 + (x4 - x1) * (y2 - y1) / (x2 - x1);
            dist2 = y4 - y;
            VectorCopy(p4, p2area1);
            p2area1[2] = y;
            VectorCopy(p4, p2area2);
        }
    }
    // With nearly equal differences at both ends the crossing goes through the middle; otherwise
    // it goes where area2 is lowest relative to area1. Differences of 10 and 10.5 give height 10
    // at the middle, while 4 and 20 give 4 at the first end.
    if (dist2 - 1 < dist1 && dist1 < dist2 + 1) {
        *height = dist1;
        VectorMiddle(p1area1, p2area1, start);
        VectorMiddle(p1area2, p2area2, end);
    } else if (dist1 < dist2) {
        *height = dist1;
        VectorCopy(p1area1, start);
        VectorCopy(p1area2, end);
    } else {
        *height = dist2;
        VectorCopy(p2area1, start);
        VectorCopy(p2area2, end);
    }
    *length = VectorDistance(p1area2, p2area2);
    return 1;
}

// Finds the best facing pair of edges for area1's floor and for its water surface, then turns the
// height difference into at most one link. The cases are tried in a fixed order and the first that
// applies returns, so later ones can rely on the earlier ones having failed.
int AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(int area1num, int area2num) {
    const aasAreaSettings_t *s1 = &aasworld.areaSettings[area1num], *s2 = &aasworld.areaSettings[area2num];
    if (!(s1->areaflags & (AREA_GROUNDED | AREA_LIQUID)) || !(s2->areaflags & (AREA_GROUNDED | AREA_LIQUID))) return 0;
    const aasArea_t *area1 = &aasworld.areas[area1num], *area2 = &aasworld.areas[area2num];
    if (!AAS_AreasNearOnAxis(area1, area2, 0) || !AAS_AreasNearOnAxis(area1, area2, 1)) return 0;
    aasEdgeCandidate_t ground, water;
    memset(&ground, 0, sizeof(ground));
    memset(&water, 0, sizeof(water));
    // A start value larger than real height differences, so that the first pair found is taken.
    ground.dist = water.dist = 99999;
    for (int i = 0; i < area1->numfaces; i++) {
        int face1num = aasworld.faceIndex[area1->firstface + i], faceside1 = face1num < 0;
        const aasFace_t *face1 = &aasworld.faces[abs(face1num)];
        aasEdgeCandidate_t *candidate = &ground;
        if (!(face1->faceflags & FACE_GROUND)) {
            // a roughly horizontal water surface of a liquid area
            if (!(s1->areaflags & AREA_LIQUID) || aasworld.planes[face1->planenum ^ (face1num > 0)].normal[2] < 0.7f) continue;
            candidate = &water;
        }
        for (int k = 0; k < face1->numedges; k++) {
            int edge1num = aasworld.edgeIndex[face1->firstedge + k];
            int side = edge1num < 0;
            // The direction around a water face also depends on which side of it area1 lies.
            // Without this the normal could point back over the water instead of towards the
            // ledge.
            if (candidate == &water) side = (edge1num < 0) == faceside1;
            const aasEdge_t *edge1 = &aasworld.edges[abs(edge1num)];
            vec3_t p1, p2, up = {0, 0, 1}, dir, normal;
            VectorCopy(aasworld.vertexes[edge1->v[1 - side]], p1);
            VectorCopy(aasworld.vertexes[edge1->v[side]], p2);
            VectorSubtract(p2, p1, dir);
            // Crossing with the up vector makes the normal horizontal even for a sloping edge, so
            // the plane through the edge is vertical and edges at other heights can lie in it.
            CrossProduct(dir, up, normal);
            VectorNormalize(normal);
            float dist = DotProduct(normal, p1);
            for (int j = 0; j < area2->numfaces; j++) {
                const aasFace_t *face2 = AAS_AreaFace(area2, j);
                if (!(face2->faceflags & FACE_GROUND)) continue;
                for (int l = 0; l < face2->numedges; l++) {
                    const aasEdge_t *edge2 = AAS_FaceEdge(face2, l);
                    vec3_t p3, p4, q1, q2, start, end;
                    VectorCopy(aasworld.vertexes[edge2->v[0]], p3);
                    VectorCopy(aasworld.vertexes[edge2->v[1]], p4);
                    double d3 = (double)DotProduct(normal, p3) - dist, d4 = (double)DotProduct(normal, p4) - dist;
                    // Both ends of the other edge must lie within 0.1 of this vertical plane.
                    // Edges that cross it or run beside it do not face each other.
                    if (d3 < -0.1 || d3 > 0.1 || d4 < -0.1 || d4 > 0.1) continue;
                    // AAS_FacingEdges may swap its points, and p1 and p2 are needed again for the
                    // next edge of area2. The points p3 and p4 are loaded anew each time and need
                    // no copy.
                    VectorCopy(p1, q1);
                    VectorCopy(p2, q2);
                    float height, length;
                    if (!AAS_FacingEdges(q1, q2, p3, p4, normal, &height, start, end, &length)) continue;
                    // The height is signed, so an edge 40 below area1 beats one level with it.
                    // Within one unit the longer overlap is preferred.
                    if (height < candidate->dist || (height < candidate->dist + 1 && length > candidate->length)) {
                        candidate->found = 1;
                        candidate->dist = height;
                        candidate->length = length;
                        candidate->edgenum = abs(edge1num);
                        VectorCopy(start, candidate->start);
                        VectorCopy(end, candidate->end);
                        VectorCopy(normal, candidate->normal);
                    }
                }
            }
        }
    }
    const aasSettings_t *set = &aassettings;
    // The water jump and the barrier jump need room to stand in both areas. The barrier case is
    // reached after the step case has failed, so its height is from phys_maxstep up to
    // phys_maxbarrier, and where a water edge was found too it must be less than 16 above that
    // height.
    int bothStand = (s1->presencetype & PRESENCE_NORMAL) && (s2->presencetype & PRESENCE_NORMAL);
    vec3_t start, end;
    if (ground.found) {
        // Start and end are set for a ground pair alone; the cases that use them test ground.found
        // first.
        VectorMA(ground.start, 0.1f, ground.normal, start);
        VectorMA(ground.end, 5, ground.normal, end);
    }
    // a step up
    if (ground.found && ground.dist >= 0 && ground.dist < set->phys_maxstep) {
        // A floor at the same height or less than phys_maxstep above is simply walked, at no cost
        // but that of starting to crouch.
        aasReachLink_t *lreach = AAS_NewReachability(area1num, area2num, 0, ground.edgenum, start, end, TRAVEL_WALK, 0);
        if (!lreach) return 0;
        if (AAS_CrouchEntry(area1num, area2num)) AAS_AddTravelTime(lreach, set->rs_startcrouch);
        return 1;
    }
    // a jump out of the water onto the ledge
    if (water.found) {
        vec3_t testpoint;
        // Checks that the water is deep enough to jump from: a point 2 units back from the ledge
        // and phys_maxwaterjump lower must still be in liquid. With a value of 18 the ledge may be
        // less than 42 above the surface. If the test fails, the barrier case is still tried.
        VectorMA(water.end, -2, water.normal, testpoint);
        testpoint[2] -= set->phys_maxwaterjump;
        int areanum = AAS_PointAreaNum(testpoint);
        if ((aasworld.areaSettings[areanum].areaflags & AREA_LIQUID) && water.dist < set->phys_maxwaterjump + 24 && bothStand) {
            vec3_t wend;
            VectorMA(water.end, 15, water.normal, wend);
            return AAS_NewReachability(area1num, area2num, 0, water.edgenum, water.start, wend, TRAVEL_WATERJUMP, (int)set->rs_waterjump)
                       ? 1
                       : 0;
        }
    }
    // a jump onto a barrier
    if (ground.found && ground.dist > 0 && ground.dist < set->phys_maxbarrier && (!water.found || ground.dist - water.dist < 16) &&
        bothStand)
        return AAS_NewReachability(area1num, area2num, 0, ground.edgenum, start, end, TRAVEL_BARRIERJUMP, (int)set->rs_barrierjump) ? 1
                                                                                                                                   : 0;
    // a walk down
    if (ground.found && ground.dist < 0 && ground.dist > -set->phys_maxstep)
        return AAS_NewReachability(area1num, area2num, 0, ground.edgenum, start, end, TRAVEL_WALK, 1) ? 1 : 0;
    // a walk off the ledge
    if (ground.found && ground.dist <= -set->phys_maxstep && (set->rs_maxfallheight == 0 || set->rs_maxfallheight > fabsf(ground.dist))) {
        // The drop is checked by lowering a standing box just past the edge. A rs_maxfallheight of
        // 0 means no limit on the height.
        vec3_t e, tracestart, traceend;
        VectorMA(ground.end, 2, ground.normal, e);
        VectorSet(tracestart, e[0], e[1], ground.start[2]);
        VectorCopy(e, traceend);
        traceend[2] += 4;
        aasTrace_t trace = AAS_TraceClientBBox(tracestart, traceend, PRESENCE_NORMAL, -1);
        // The box has to come down unhindered to 4 units above the lower edge; anything in the way
        // means that the ledge cannot be left here.
        if (trace.startSolid || trace.fraction < 1) return 0;
        vec3_t below = {trace.endPos[0], trace.endPos[1], trace.endPos[2] + 1};
        // The landing point is tested 1 unit up, so that it does not fall on the boundary between
        // areas. Landing anywhere but in area2 would make the link lead to the wrong place.
        if (AAS_PointAreaNum(below) != area2num) return 0;
        if (AAS_PathCrossesClusterPortal(tracestart, trace.endPos)) return 0;
        // The time grows with the height of the drop: 160 units at gravity 800 add 10 to the
        // starting cost. Fall damage is added afterwards, once the link exists.
        int traveltime = (int)(50.0 * fabsf(ground.dist) / set->phys_gravity + set->rs_startwalkoffledge);
        aasReachLink_t *lreach = AAS_NewReachability(area1num, area2num, 0, ground.edgenum, ground.start, e, TRAVEL_WALKOFFLEDGE, traveltime);
        if (!lreach) return 0;
        AAS_AddTravelTime(lreach, AAS_FallDamageScore(area2num, ground.dist, 1));
        return 1;
    }
    // Reached when no facing edges were found, the ledge is too high, or the drop exceeds the
    // permitted height.
    return 0;
}

// The first face of the area, but the one given, with an edge reference
// naming the edge; null when none.
static const aasFace_t *AAS_OtherFaceWithEdge(int areanum, int exceptface, int edgenum) {
    const aasArea_t *area = &aasworld.areas[areanum];
    for (int i = 0; i < area->numfaces; i++) {
        // Compares without signs, so both exceptface and edgenum must be passed as positive
        // numbers.
        int facenum = abs(aasworld.faceIndex[area->firstface + i]);
        if (facenum == exceptface) continue;
        const aasFace_t *face = &aasworld.faces[facenum];
        for (int k = 0; k < face->numedges; k++)
            if (abs(aasworld.edgeIndex[face->firstedge + k]) == edgenum) return face;
    }
    return nullptr;
}

// Finds drops to areas that need not share a facing edge with this one. It walks the floor edges
// that also border a face that is not ground, steps over the edge and traces down. It skips pairs
// already linked, so its result depends on the links made before it.
void AAS_Reachability_WalkOffLedge(int areanum) {
    if (!AAS_AreaGrounded(areanum) || AAS_AreaSwim(areanum)) return;
    const aasArea_t *area = &aasworld.areas[areanum];
    for (int i = 0; i < area->numfaces; i++) {
        const aasFace_t *face1 = AAS_AreaFace(area, i);
        if (!(face1->faceflags & FACE_GROUND)) continue;
        for (int k = 0; k < face1->numedges; k++) {
            int edge1num = aasworld.edgeIndex[face1->firstedge + k];
            for (int j = 0; j < area->numfaces; j++) {
                int face2num = abs(aasworld.faceIndex[area->firstface + j]);
                const aasFace_t *face2 = &aasworld.faces[face2num];
                if (face2->faceflags & FACE_GROUND) continue;
                for (int l = 0; l < face2->numedges; l++) {
                    if (abs(aasworld.edgeIndex[face2->firstedge + l]) != abs(edge1num)) continue;
                    // The area on the far side of the bordering face, whichever side of the face
                    // this area is on.
                    int otherareanum = face2->frontarea == areanum ? face2->backarea : face2->frontarea;
                    if (AAS_AreaGrounded(otherareanum)) {
                        // a floor goes on beyond the wall: no gap there
                        const aasFace_t *face3 = AAS_OtherFaceWithEdge(otherareanum, face2num, abs(edge1num));
                        // Having no other face at this edge, or a solid floor there, rules out a
                        // drop. The break leaves just the edge loop, so the next face of the area
                        // is still examined.
                        if (!face3 || (face3->faceflags & (FACE_SOLID | FACE_GROUND)) == (FACE_SOLID | FACE_GROUND)) break;
                    }
                    const float *v1, *v2;
                    AAS_EdgeVertexes(edge1num, &v1, &v2);
                    vec3_t edgevec, dir, mid, end;
                    VectorSubtract(v2, v1, edgevec);
                    CrossProduct(aasworld.planes[face1->planenum].normal, edgevec, dir);
                    VectorNormalize(dir);
                    VectorMiddle(v1, v2, mid);
                    // Moves the start 8 units out from the middle of the edge, beyond the floor.
                    // The direction comes from the floor normal and the edge with its sign, so it
                    // leads away from the floor face.
                    VectorMA(mid, 8, dir, mid);
                    VectorCopy(mid, end);
                    // Looks up to 1000 units down; rs_maxfallheight, when set, can narrow this
                    // further below.
                    end[2] -= 1000;
                    aasTrace_t trace = AAS_TraceClientBBox(mid, end, PRESENCE_CROUCH, -1);
                    if (trace.startSolid) break;
                    int reachareanum = AAS_PointAreaNum(trace.endPos);
                    // Landing in the same area needs no link, and an existing link to the landing
                    // area is kept rather than doubled. This also stops several edges of one floor
                    // from adding the same pair again.
                    if (reachareanum == areanum || AAS_ReachabilityExists(areanum, reachareanum)) break;
                    if (!(aasworld.areaSettings[reachareanum].areaflags & (AREA_GROUNDED | AREA_LIQUID))) break;
                    if (aasworld.areaSettings[reachareanum].contents & (AREACONTENTS_LAVA | AREACONTENTS_SLIME)) break;
                    if (AAS_PathCrossesClusterPortal(mid, end)) break;
                    // Measured from the point past the edge to where the box stops, so it is the
                    // real fall and not the height difference of two edges.
                    float drop = fabsf(mid[2] - trace.endPos[2]);
                    if (aassettings.rs_maxfallheight && drop > aassettings.rs_maxfallheight) break;
                    int traveltime = (int)(50.0 * drop / aassettings.phys_gravity + aassettings.rs_startwalkoffledge);
                    aasReachLink_t *lreach =
                        AAS_NewReachability(areanum, reachareanum, 0, edge1num, mid, trace.endPos, TRAVEL_WALKOFFLEDGE, traveltime);
                    // Without a free link this edge is given up, and the outer loops go on to the
                    // next one.
                    if (!lreach) break;
                    AAS_AddTravelTime(lreach, AAS_FallDamageScore(reachareanum, drop, 0));
                }
            }
        }
    }
}
