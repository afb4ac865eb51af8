// aas_reach_mover.cpp -- reachabilities that map entities make, run once at
// the end of the computation: teleporter triggers, platforms that go up and
// down (func_plat, "elevators"), and platforms that swing along one axis
// (func_bobbing), with the search for the floors next to a platform's top.
#include <cstdint>
#include <cstdlib>

#include "bots/aas_local.h"

// The inline model number of the entity's "model" key ("*5"); 0 after a
// message naming the class when the key is missing or names no model.
static int AAS_EntityModelNum(int ent, const char *classname) {
    char model[128];
    if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model))) {
        botimport.Print(BOTPRINT_ERROR, "%s without model\n", classname);
        return 0;
    }
    // Skips the leading star: "*5" is read from the "5" on. An empty value must not be read at
    // model + 1, which lies past its terminator.
    int modelnum = model[0] ? atoi(model + 1) : 0;
    if (modelnum <= 0) botimport.Print(BOTPRINT_ERROR, "%s with invalid model number\n", classname);
    return modelnum > 0 ? modelnum : 0;
}

// The first entity whose "targetname" is the name (of the class, when one is
// given); 0 when none.
static int AAS_FindTargetEntity(const char *name, const char *classname) {
    char value[128];
    // Entity 0 marks the end of the walk, which is why 0 can stand for "none" in the result.
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        // The class is checked first, as both lookups share one buffer. A null classname accepts
        // entities of whatever class.
        if (classname && (!AAS_ValueForBSPEpairKey(ent, "classname", value, sizeof(value)) || strcmp(value, classname))) continue;
        if (AAS_ValueForBSPEpairKey(ent, "targetname", value, sizeof(value)) && !strcmp(value, name)) return ent;
    }
    return 0;
}

// ===========================================================================
// teleporters
// ===========================================================================

int AAS_Reachability_Teleport(void) {
    char classname[128], model[128], target[128];
    // For each trigger this finds the destination entity, works out where an arriving player comes
    // to rest, and links the teleporter areas under the trigger to that area.
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
        int multiple = !strcmp(classname, "trigger_multiple");
        if (!multiple && strcmp(classname, "trigger_teleport")) continue;
        AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model));
        botimport.Print(BOTPRINT_MESSAGE, "%s model = \"%s\"\n", classname, model);
        vec3_t angles = {0, 0, 0}, mins, maxs, origin;
        AAS_BSPModelMinsMaxsOrigin(model[0] ? atoi(model + 1) : 0, angles, mins, maxs, origin);
        if (!AAS_ValueForBSPEpairKey(ent, "target", target, sizeof(target))) {
            botimport.Print(BOTPRINT_ERROR, "%s at %1.0f %1.0f %1.0f without target\n", classname, origin[0], origin[1], origin[2]);
            continue;
        }
        // A trigger_multiple can serve other purposes, so one that leads to no target_teleporter
        // is passed over without a message. Otherwise target is overwritten with the teleporter's
        // own target, and both kinds of trigger share the code below.
        if (multiple) {
            // a trigger_multiple teleports through a target_teleporter
            int tele = AAS_FindTargetEntity(target, "target_teleporter");
            if (!tele) continue;
            if (!AAS_ValueForBSPEpairKey(tele, "target", target, sizeof(target))) {
                botimport.Print(BOTPRINT_ERROR, "target_teleporter without target\n");
                continue;
            }
        }
        // No class is given, so whatever entity carries the name can be the destination.
        int destent = AAS_FindTargetEntity(target, nullptr);
        if (!destent) {
            botimport.Print(BOTPRINT_ERROR, "teleporter without misc_teleporter_dest (%s)\n", target);
            continue;
        }
        vec3_t dest;
        if (!AAS_VectorForBSPEpairKey(destent, "origin", dest)) {
            botimport.Print(BOTPRINT_ERROR, "teleporter destination (%s) without origin\n", target);
            continue;
        }
        int destarea = AAS_PointAreaNum(dest);
        // A destination already inside a teleporter or jump pad area is used as it is. Elsewhere
        // the arrival is simulated, because the player may fall or be pushed into another area
        // first.
        if (!(aasworld.areaSettings[destarea].contents & (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD))) {
            vec3_t down = {dest[0], dest[1], dest[2] - 64};
            // Only the solid test of this trace is used; the resting place comes from the
            // prediction below.
            aasTrace_t trace = AAS_TraceClientBBox(dest, down, PRESENCE_CROUCH, -1);
            if (trace.startSolid) {
                botimport.Print(BOTPRINT_ERROR, "teleporter destination (%s) in solid\n", target);
                continue;
            }
            // where the arrival's push carries the bot
            vec3_t velocity = {0, 0, 0}, cmdmove = {0, 0, 0};
            float angle = 0;
            AAS_FloatForBSPEpairKey(destent, "angle", &angle);
            // Without an angle, or with angle 0, velocity stays zero and the player simply drops.
            // An angle of 90 gives a push of about 400 along y.
            if (angle) {
                vec3_t launch = {0, angle, 0};
                AngleVectors(launch, velocity, nullptr, nullptr);
                VectorScale(velocity, 400, velocity);
            }
            aasClientMove_t move;
            AAS_PredictClientMovement(&move, -1, dest, PRESENCE_NORMAL, 0, velocity, cmdmove, 0, 30, 0.1f,
                                      SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE |
                                          SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER,
                                      0, 0);
            // The link leads to where the move ended, not to where the player appeared.
            destarea = AAS_PointAreaNum(move.endPos);
            // Gives a warning and no more: the link is still made, so routes can lead there.
            if (move.stopEvent & (SE_ENTERSLIME | SE_ENTERLAVA))
                botimport.Print(BOTPRINT_WARNING, "teleported into slime or lava at dest %s\n", target);
            VectorCopy(move.endPos, dest);
        }
        vec3_t absmins, absmaxs, mid;
        // The model's bounds are relative to its origin; the area lookup needs them in world
        // space.
        VectorAdd(origin, mins, absmins);
        VectorAdd(origin, maxs, absmaxs);
        VectorMiddle(absmins, absmaxs, mid);
        // Hands back a list of areas touched by the trigger's box, which has to be released with
        // AAS_UnlinkFromAreas once the links are made.
        aasLink_t *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCE_CROUCH);
        if (!areas) botimport.Print(BOTPRINT_MESSAGE, "trigger_multiple not in any area\n");
        int teamflags = AAS_TravelFlagsForTeam(ent);
        for (aasLink_t *link = areas; link; link = link->nextOfEntity) {
            // The trigger's box can touch neighbouring areas too; those not marked as teleporter
            // areas get no link.
            if (!AAS_AreaTeleporter(link->areaNum)) continue;
            // Leaves the loop but not the function when a link cannot be made, so the area list
            // below is still released.
            if (!AAS_NewReachability(link->areaNum, destarea, 0, 0, mid, dest, TRAVEL_TELEPORT | teamflags, (int)aassettings.rs_teleport))
                break;
        }
        AAS_UnlinkFromAreas(areas);
    }
    return 1;
}

// ===========================================================================
// elevators
// ===========================================================================

// The eight points round a box: the middles of its sides, then its corners.
static void AAS_BoxRing(const vec3_t mins, const vec3_t maxs, const vec3_t mid, vec3_t points[8]) {
    // Sides come before corners, so the callers try the straight approaches first.
    const float xy[8][2] = {{mins[0], mid[1]}, {mid[0], maxs[1]}, {maxs[0], mid[1]}, {mid[0], mins[1]},
                            {mins[0], maxs[1]}, {maxs[0], maxs[1]}, {maxs[0], mins[1]}, {mins[0], mins[1]}};
    // Height is left at 0 on purpose: the callers set z after adding the origin.
    for (int i = 0; i < 8; i++) VectorSet(points[i], xy[i][0], xy[i][1], 0);
}

// The first grounded or liquid area at p or up to 60 units above it (p is
// left at the point found); 0 when none. With `from`, the crouch box must
// also get there from that point.
static int AAS_GroundedAreaAbove(vec3_t p, const float *from) {
    // 16 steps of 4 units, from 0 to 60 above the given height. p itself moves, so after a failure
    // it is 64 units higher and should not be used.
    for (int i = 0; i < 16; i++, p[2] += 4) {
        int areanum = AAS_PointAreaNum(p);
        if (!areanum || !(aasworld.areaSettings[areanum].areaflags & (AREA_GROUNDED | AREA_LIQUID))) continue;
        if (from) {
            vec3_t start = {from[0], from[1], from[2]}, end = {p[0], p[1], p[2] + 1};
            // A blocked way does not end the search: a point higher up may clear the obstacle.
            if (AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, -1).fraction < 1) continue;
        }
        return areanum;
    }
    return 0;
}

int AAS_Reachability_Elevator(void) {
    char classname[128];
    // For each platform, tries places to board round its lowered top, and for each of them
    // searches rings round the raised top for floors to step off onto.
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)) || strcmp(classname, "func_plat")) continue;
        int modelnum = AAS_EntityModelNum(ent, classname);
        if (!modelnum) continue;
        vec3_t angles = {0, 0, 0}, mins, maxs, origin;
        AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
        // The entity's own origin key is read over the one that came with the model.
        AAS_VectorForBSPEpairKey(ent, "origin", origin);
        float lip = 0, height = 0, speed = 0;
        AAS_FloatForBSPEpairKey(ent, "lip", &lip);
        // A zero counts the same as a missing key here, and likewise for height and speed.
        if (!lip) lip = 8;
        AAS_FloatForBSPEpairKey(ent, "height", &height);
        // Without a height key the platform travels its own height less the lip: a model 136 tall
        // with a lip of 8 moves 128.
        if (!height) height = (maxs[2] - mins[2]) - lip;
        AAS_FloatForBSPEpairKey(ent, "speed", &speed);
        if (!speed) speed = 200;
        vec3_t top, bottom;
        top[0] = bottom[0] = origin[0] + (mins[0] + maxs[0]) * 0.5f;
        top[1] = bottom[1] = origin[1] + (mins[1] + maxs[1]) * 0.5f;
        // The model's bounds describe the raised platform, so the low position is height below its
        // top. With maxs[2] at 128 and a height of 120, bottom is at 10 and top at 130, both 2
        // units clear of the surface.
        bottom[2] = maxs[2] - height + 2;
        top[2] = maxs[2] + 2;
        for (int k = 0; k < 3; k++) {
            mins[k] -= 1;
            maxs[k] += 1;
        }
        vec3_t mid, points[8];
        // The box is later grown evenly on all sides, so this middle holds for the wider rings
        // too.
        VectorMiddle(mins, maxs, mid);
        AAS_BoxRing(mins, maxs, mid, points);
        int teamflags = AAS_TravelFlagsForTeam(ent);
        // Eight starts round the platform, then a ninth over its middle.
        for (int i = 0; i < 9; i++) {
            vec3_t p;
            int area1num;
            if (i < 8) {
                VectorAdd(origin, points[i], p);
                // Starts 16 above the lowered top and searches upwards from there.
                p[2] = bottom[2] + 16;
                area1num = AAS_GroundedAreaAbove(p, nullptr);
                if (!area1num) continue;
            } else {
                vec3_t above = {top[0], top[1], top[2] + 24};
                area1num = AAS_PointAreaNum(above);
                if (!area1num) continue;
                // The ninth start stands over the middle of the lowered platform, while its area
                // was looked up above the raised one.
                VectorCopy(bottom, p);
                p[2] += 24;
            }
            // rings round the top, wider each time (and for every later point)
            for (int ring = 0; ring < 3; ring++) {
                // The box began 1 unit larger than the platform, so the first start's rings lie 5,
                // 9 and 13 units out. The box is not reset: if those three made no link, the next
                // start begins at 17.
                for (int k = 0; k < 3; k++) {
                    mins[k] -= 4;
                    maxs[k] += 4;
                }
                vec3_t ringpoints[8];
                AAS_BoxRing(mins, maxs, mid, ringpoints);
                int created = 0;
                for (int j = 0; j < 8; j++) {
                    // Over the middle of the raised platform. A floor counts only if the crouch
                    // box can pass from here to it, which rules out floors behind walls.
                    vec3_t q, from = {top[0], top[1], top[2] + 32};
                    VectorAdd(origin, ringpoints[j], q);
                    q[2] = top[2] + 16;
                    int area2num = AAS_GroundedAreaAbove(q, from);
                    if (!area2num) continue;
                    // The search also accepts liquid areas, but stepping off needs ground. The
                    // last test keeps several ring points in the same area from making duplicate
                    // links.
                    if (area2num == area1num || !AAS_AreaGrounded(area2num) || AAS_ReachabilityExists(area1num, area2num)) continue;
                    vec3_t dir, start;
                    // Moves the start outwards, away from the platform's middle. For the ninth
                    // start the direction is straight up, so its x and y stay where they are.
                    VectorSubtract(p, bottom, dir);
                    VectorNormalize(dir);
                    VectorSet(start, p[0] + 24 * dir[0], p[1] + 24 * dir[1], p[2]);
                    int inside = 1;
                    for (int k = 0; k < 3; k++)
                        if (start[k] < origin[k] + mins[k] || start[k] > origin[k] + maxs[k]) inside = 0;
                    if (inside) continue;  // a start on the platform as it is grown now
                    // The model number and height go in the face and edge fields, which for this
                    // travel type describe the mover. The ride adds height * 100 / speed to the
                    // time: 128 units at speed 200 gives 64.
                    if (AAS_NewReachability(area1num, area2num, modelnum, (int)height, start, q, TRAVEL_ELEVATOR | teamflags,
                                            (int)(aassettings.rs_startelevator + height * 100 / speed)))
                        created = 1;
                }
                // Once a ring has produced a link, wider rings are not tried for this start.
                if (created) break;
            }
        }
    }
    return 1;
}

// ===========================================================================
// func_bobbing
// ===========================================================================

aasReachLink_t *AAS_FindFaceReachabilities(vec3_t *facepoints, int numpoints, aasPlane_t *plane, int towardsface) {
    // Builds a list of the areas whose floor lies close enough to the given outline to step or
    // drop across, with at most one entry per area. The caller owns the list and must free it.
    // towardsface set means from the floor onto the outline; clear means the other way.
    aasReachLink_t *list = nullptr;
    int bestfacenum = 0;
    aasPlane_t *bestfaceplane = nullptr;
    vec3_t beststart = {0, 0, 0}, beststart2 = {0, 0, 0}, bestend = {0, 0, 0}, bestend2 = {0, 0, 0};
    // Area 0 is not a real area, so the walk starts at 1.
    for (int areanum = 1; areanum < aasworld.numAreas; areanum++) {
        const aasArea_t *area = &aasworld.areas[areanum];
        // Reset for each area, unlike the points and face above. Those are used only after
        // bestdist has dropped, so values from an earlier area are not read.
        float bestdist = 999999;
        for (int i = 0; i < area->numfaces; i++) {
            int facenum = aasworld.faceIndex[area->firstface + i];
            const aasFace_t *face = &aasworld.faces[abs(facenum)];
            if (!(face->faceflags & FACE_GROUND)) continue;
            aasPlane_t *faceplane = &aasworld.planes[face->planenum];
            for (int j = 0; j < face->numedges; j++) {
                const aasEdge_t *edge = AAS_FaceEdge(face, j);
                // The modulo closes the outline: with 4 points the last edge runs from point 3
                // back to point 0.
                for (int k = 0; k < numpoints; k++) {
                    float dist = AAS_ClosestEdgePoints(aasworld.vertexes[edge->v[0]], aasworld.vertexes[edge->v[1]], facepoints[k],
                                                       facepoints[(k + 1) % numpoints], faceplane, plane, beststart, bestend,
                                                       beststart2, bestend2, bestdist);
                    // The routine gives back the old best when nothing is nearer, so the face is
                    // replaced only by a real improvement and not by a tie.
                    if (dist < bestdist) {
                        bestfacenum = facenum;
                        bestfaceplane = faceplane;
                        bestdist = dist;
                    }
                }
            }
        }
        if (bestdist > 192) continue;
        vec3_t start, end, tmp;
        VectorMiddle(beststart, beststart2, start);
        VectorMiddle(bestend, bestend2, end);
        // The search puts start on the floor and end on the outline, which suits boarding; leaving
        // needs them swapped.
        if (!towardsface) {
            VectorCopy(start, tmp);
            VectorCopy(end, start);
            VectorCopy(tmp, end);
        }
        vec3_t hordir = {end[0] - start[0], end[1] - start[1], 0};
        float hordist = VectorLength(hordir), speed;
        if (hordist > 2 * AAS_MaxJumpDistance(aassettings.phys_jumpvel)) continue;
        // The target may be up to 32 units higher or 128 units lower than the start.
        if (end[2] - 32 > start[2]) continue;   // too high
        if (end[2] < start[2] - 128) continue;  // too deep
        // Gaps of up to 32 units are taken as a step. Wider ones must be crossable by running off
        // the edge, without a jump.
        if (hordist > 32 && !AAS_HorizontalVelocityForJump(0, start, end, &speed)) continue;
        start[2] += 1;
        end[2] += 1;
        vec3_t testpoint;
        // The point on the outline in both directions, as start and end may have been swapped
        // above. Its height is then moved onto the floor's plane so that it can be tested against
        // the floor face.
        VectorCopy(towardsface ? end : start, testpoint);
        testpoint[2] = bestfaceplane ? (bestfaceplane->dist - DotProduct(bestfaceplane->normal, testpoint)) / bestfaceplane->normal[2] : 0;
        // A climb of more than 16 units is accepted only where the outline's point lies over the
        // floor face itself.
        if (!AAS_PointInsideFace(abs(bestfacenum), testpoint, 0.1f) && end[2] - 16 > start[2]) continue;
        aasReachLink_t *lreach = AAS_AllocReachability();
        // Out of links: what was found so far is still returned and usable.
        if (!lreach) return list;
        lreach->areaNum = areanum;
        lreach->faceNum = 0;
        lreach->edgeNum = 0;
        VectorCopy(start, lreach->start);
        VectorCopy(end, lreach->end);
        lreach->travelType = 0;
        // The type and time stay 0, as these are working records: the caller reads the area and
        // the two points and makes the real links itself.
        lreach->travelTime = 0;
        lreach->next = list;
        list = lreach;
        AAS_PermanentLine(start, end, towardsface ? 1 : 2);
    }
    return list;
}

// The four corners of the platform's top at a place, and their plane.
static void AAS_PlatformTop(const vec3_t place, const vec3_t mins, const vec3_t maxs, const vec3_t mid, vec3_t corners[4],
                            aasPlane_t *plane, vec3_t top) {
    // place is the platform's centre, so half its thickness reaches the top, and 24 more lifts the
    // outline above it. A platform 16 thick centred at z 100 gives 132.
    const float z = place[2] + (maxs[2] - mid[2]) + 24;
    // The corners go round in order, so that neighbours in the array share an edge, as
    // AAS_FindFaceReachabilities expects.
    const float offsets[4][2] = {{maxs[0] - mid[0], maxs[1] - mid[1]},
                                 {maxs[0] - mid[0], mins[1] - mid[1]},
                                 {mins[0] - mid[0], mins[1] - mid[1]},
                                 {mins[0] - mid[0], maxs[1] - mid[1]}};
    for (int i = 0; i < 4; i++) VectorSet(corners[i], place[0] + offsets[i][0], place[1] + offsets[i][1], z);
    VectorSet(plane->normal, 0, 0, 1);
    // With a normal straight up, the plane's distance is simply its height.
    plane->dist = z;
    plane->type = 0;
    VectorSet(top, place[0], place[1], z);
}

static void AAS_FreeReachabilityList(aasReachLink_t *list) {
    while (list) {
        // The next pointer must be read before the link is given back.
        aasReachLink_t *next = list->next;
        AAS_FreeReachability(list);
        list = next;
    }
}

void AAS_Reachability_FuncBobbing(void) {
    char classname[128];
    // For each platform, finds the floors near one end of its swing and the floors near the other,
    // then links every usable pair of them.
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)) || strcmp(classname, "func_bobbing")) continue;
        float height = 0;
        AAS_FloatForBSPEpairKey(ent, "height", &height);
        if (!height) height = 32;
        int modelnum = AAS_EntityModelNum(ent, classname);
        if (!modelnum) continue;
        vec3_t origin, angles = {0, 0, 0}, mins, maxs, modelorigin, mid, movestart, moveend;
        AAS_VectorForBSPEpairKey(ent, "origin", origin);
        AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, modelorigin);
        // From here on the bounds are in world space and based on the entity's origin key; the
        // model's own origin is not used.
        VectorAdd(mins, origin, mins);
        VectorAdd(maxs, origin, maxs);
        VectorMiddle(mins, maxs, mid);
        int spawnflags = 0;
        AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
        // Bit 1 moves along x and bit 2 along y; with both set x wins, and with neither the
        // platform moves up and down.
        int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
        VectorCopy(mid, movestart);
        // height is the swing to one side of the middle, so the whole path is twice as long: a
        // height of 32 covers 64 units.
        movestart[axis] -= height;
        VectorCopy(mid, moveend);
        moveend[axis] += height;
        Log_Write("funcbob model %d, start = {%1.1f, %1.1f, %1.1f} end = {%1.1f, %1.1f, %1.1f}\n", modelnum, movestart[0], movestart[1],
                  movestart[2], moveend[0], moveend[1], moveend[2]);
        vec3_t startpoints[4], endpoints[4], starttop, endtop;
        aasPlane_t startplane, endplane;
        AAS_PlatformTop(movestart, mins, maxs, mid, startpoints, &startplane, starttop);
        AAS_PlatformTop(moveend, mins, maxs, mid, endpoints, &endplane, endtop);
        // Both ends of the swing must lie in the area map, or the platform gets no links.
        if (!AAS_PointAreaNum(starttop) || !AAS_PointAreaNum(endtop)) continue;
        int teamflags = AAS_TravelFlagsForTeam(ent);
        // Sideways movers get links in both directions. A vertical one gets a single pass, from
        // its low end to its high end.
        for (int pass = 0; pass < ((spawnflags & 3) ? 2 : 1); pass++) {
            // Boarding happens where the pass begins and leaving at the opposite end, so the two
            // lists swap places in the second pass.
            aasReachLink_t *boarding = pass ? AAS_FindFaceReachabilities(endpoints, 4, &endplane, 1)
                                            : AAS_FindFaceReachabilities(startpoints, 4, &startplane, 1);
            aasReachLink_t *leaving = pass ? AAS_FindFaceReachabilities(startpoints, 4, &startplane, 0)
                                           : AAS_FindFaceReachabilities(endpoints, 4, &endplane, 0);
            // the ride's start and end along the axis, packed as 16-bit halves
            uint32_t from = (uint32_t)(int)(pass ? moveend : movestart)[axis], to = (uint32_t)(int)(pass ? movestart : moveend)[axis];
            // The mask keeps a negative end from spilling into the upper half. From -64 to 192
            // packs as 0xFFC0 and 0x00C0, giving 0xFFC000C0. Both ends must fit in 16 bits.
            int edgenum = (int)((from << 16) | (to & 0xffff));
            const float *org = pass ? endtop : starttop;
            for (aasReachLink_t *b = boarding; b; b = b->next) {
                for (aasReachLink_t *l = leaving; l; l = l->next) {
                    Log_Write("funcbob reach from area %d to %d\n", b->areaNum, l->areaNum);
                    // Points from the platform's centre out through the boarding point, so the
                    // start is moved back onto the floor, away from the platform's edge.
                    vec3_t dir = {b->start[0] - org[0], b->start[1] - org[1], 0}, p, q;
                    VectorNormalize(dir);
                    VectorAdd(b->start, dir, p);
                    p[2] += 1;
                    VectorMA(b->start, 16, dir, q);
                    q[2] += 1;
                    int areas[10];
                    vec3_t points[10];
                    int numareas = AAS_TraceAreas(p, q, areas, points, 10);
                    if (numareas <= 0) continue;
                    // With one area along the 16 units the start moves the full way out; otherwise
                    // it goes to where the second area is entered.
                    if (numareas == 1) VectorCopy(q, b->start);
                    else VectorCopy(points[1], b->start);
                    if (!AAS_PointAreaNum(b->start) || !AAS_PointAreaNum(l->end)) continue;
                    // The face field holds the model number in its low half and the spawnflags,
                    // which tell the axis, above it: flags 1 and model 5 give 65541.
                    AAS_NewReachability(b->areaNum, l->areaNum, (spawnflags << 16) | modelnum, edgenum, b->start, l->end,
                                        TRAVEL_FUNCBOB | teamflags, (int)aassettings.rs_funcbob);
                }
            }
            // Both lists belong to this pass and are freed here; the links made above are separate
            // records and stay.
            AAS_FreeReachabilityList(boarding);
            AAS_FreeReachabilityList(leaving);
        }
    }
}
