// ai_move.cpp -- bot movement: the per-bot move states and their handles,
// the brush-model types that tell movers apart, the reachability areas a bot
// can route from, mover geometry, the avoid lists and the choice of the next
// reachability toward a goal; then the move-to-goal driver, free movement in
// a direction, the look-ahead queries, and the movement setup and shutdown.
// The travel handlers the driver calls are in ai_move_travel.cpp.
#include <cmath>

#include "bots/bots_local.h"

// Each used entry owns a cleared block and its index is the handle given to callers, so an entry
// must go back to null whenever its block is freed.
static botMoveState_t *botmovestates[BOTLIB_MAX_HANDLES + 1];  // entry 0 stays empty
// Indexed by brush model number. The readers here check the index against 0 and MAX_MODELTYPES
// first, because entities can have a model index outside the table.
int modeltypes[MAX_MODELTYPES];
// Filled by BotSetupMoveAI, so it must not be used before that has run.
botMoveVars_t botmovevars;

// ===========================================================================
// move states
// ===========================================================================

botMoveState_t *BotMoveStateFromHandle(int handle) { return BotStateFromHandle(botmovestates, handle, "move state"); }

// Takes the first free slot, counting from 1 so that 0 can mean that the table is full. The new
// state is all zero: no current reachability, nothing avoided, no avoid spots.
int BotAllocMoveState(void) {
    for (int i = 1; i <= BOTLIB_MAX_HANDLES; i++) {
        if (!botmovestates[i]) {
            botmovestates[i] = (botMoveState_t *)GetClearedMemory(sizeof(botMoveState_t));
            return i;
        }
    }
    return 0;
}

// Clearing the entry after the free makes the handle invalid and the slot ready for
// BotAllocMoveState. A bad handle changes nothing.
void BotFreeMoveState(int handle) {
    if (!BotMoveStateFromHandle(handle)) return;
    FreeMemory(botmovestates[handle]);
    botmovestates[handle] = nullptr;
}

// Loads the caller's view of the bot into the state. Route memory (last reachability, areas,
// deadlines, avoid data) is left alone, so this can run before each move without losing the route.
void BotInitMoveState(int handle, botInitMove_t *initmove) {
    botMoveState_t *ms = BotMoveStateFromHandle(handle);
    if (!ms || !initmove) return;
    VectorCopy(initmove->origin, ms->origin);
    VectorCopy(initmove->velocity, ms->velocity);
    VectorCopy(initmove->viewOffset, ms->viewOffset);
    ms->entityNum = initmove->entityNum;
    ms->client = initmove->client;
    ms->thinkTime = initmove->thinkTime;
    ms->presenceType = initmove->presenceType;
    VectorCopy(initmove->viewAngles, ms->viewAngles);
    // Only the bits in MOVEFLAG_FROM_GAME are taken from the caller. The other bits, such as a
    // barrier jump in progress, belong to the movement code and must survive the update.
    ms->moveFlags = (ms->moveFlags & ~MOVEFLAG_FROM_GAME) | (initmove->moveFlags & MOVEFLAG_FROM_GAME);
}

// Wipes the whole state, including client, entity number, think time and avoid spots, so
// BotInitMoveState has to fill it again before the next move.
void BotResetMoveState(int handle) {
    botMoveState_t *ms = BotMoveStateFromHandle(handle);
    if (ms) memset(ms, 0, sizeof(*ms));
}

// ===========================================================================
// reachability areas
// ===========================================================================

int BotFuzzyPointReachabilityArea(vec3_t origin) {
    // The search widens in three steps: the area at the point itself, a short trace upward, then
    // traces to a grid of points around it. The first step that finds an area with reachabilities
    // decides.
    int firstareanum = AAS_PointAreaNum(origin);
    if (firstareanum && AAS_AreaReachability(firstareanum)) return firstareanum;

    int areas[10];
    vec3_t points[10], end;
    VectorCopy(origin, end);
    // Four units up is enough to leave the floor when the origin lies slightly inside it.
    end[2] += 4;
    int numareas = AAS_TraceAreas(origin, end, areas, points, 10);
    for (int j = 0; j < numareas; j++)
        if (AAS_AreaReachability(areas[j])) return areas[j];

    float bestdist = 999999;
    int bestareanum = 0;
    // Nine end points are tried per height, 8 units apart, at 12 units above, level with, and 12
    // units below the origin.
    for (int z = 1; z >= -1; z--) {
        for (int x = 1; x >= -1; x--) {
            for (int y = 1; y >= -1; y--) {
                VectorCopy(origin, end);
                end[0] += x * 8;
                end[1] += y * 8;
                end[2] += z * 12;
                numareas = AAS_TraceAreas(origin, end, areas, points, 10);
                for (int j = 0; j < numareas; j++) {
                    if (AAS_AreaReachability(areas[j])) {
                        vec3_t v;
                        // Candidates are compared by the distance from the origin to the point the
                        // trace reported for the area, not to the area's centre.
                        VectorSubtract(points[j], origin, v);
                        float dist = VectorLength(v);
                        if (dist < bestdist) {
                            bestareanum = areas[j];
                            bestdist = dist;
                        }
                    }
                    // Remembers some area, even one without reachabilities, as the last resort for
                    // the return at the end.
                    if (!firstareanum) firstareanum = areas[j];
                }
            }
        }
        // Checked after each height, so an area found in the upper layer wins even if a lower
        // layer holds a nearer one.
        if (bestareanum) return bestareanum;
    }
    // This area may have no reachabilities, or be 0 when no trace met an area. Callers that need a
    // routable area must test it with AAS_AreaReachability.
    return firstareanum;
}

// The brush-model type of an entity's inline model (none outside the table).
static int BotModelTypeOfEntity(int entnum) {
    int modelnum = AAS_EntityModelindex(entnum);
    return modelnum >= 0 && modelnum < MAX_MODELTYPES ? modeltypes[modelnum] : BRUSHMODEL_NONE;
}

// Traces a crouch-sized box 3 units down to learn what the client stands on. On the world, on
// nothing, or when starting in solid, the point lookup alone decides; on another entity the area
// may have to be taken from the mover or from the floor below.
int BotReachabilityArea(vec3_t origin, int client) {
    vec3_t mins, maxs, end;
    AAS_PresenceTypeBoundingBox(PRESENCE_CROUCH, mins, maxs);
    VectorCopy(origin, end);
    end[2] -= 3;
    botTrace_t bsptrace = AAS_Trace(origin, mins, maxs, end, client, MOVE_MASK_SOLID);
    if (!bsptrace.startSolid && bsptrace.fraction < 1 && bsptrace.entityNum != ENTITYNUM_NONE_TRACE &&
        bsptrace.entityNum != ENTITYNUM_WORLD_TRACE) {
        int modeltype = BotModelTypeOfEntity(bsptrace.entityNum);
        if (modeltype == BRUSHMODEL_PLAT || modeltype == BRUSHMODEL_BOBBING) {
            // A plat or bobbing platform carries the client through areas that say little about
            // its route, so the area its first reachability leads to is used instead. Without such
            // a reachability the code goes on as for other entities.
            int reachnum = AAS_NextModelReachability(0, AAS_EntityModelindex(bsptrace.entityNum));
            if (reachnum) {
                aasReachability_t reach;
                AAS_ReachabilityFromNum(reachnum, &reach);
                return reach.areanum;
            }
        }
        // A swimmer is not dropped to the floor below, since it can route from where it is.
        if (AAS_Swimming(origin)) return BotFuzzyPointReachabilityArea(origin);
        int areanum = BotFuzzyPointReachabilityArea(origin);
        // The lookup can return an area without reachabilities, hence the second test before it is
        // accepted.
        if (areanum && AAS_AreaReachability(areanum)) return areanum;
        VectorCopy(origin, end);
        // Nothing routable near the entity's top, so look for the floor up to 800 units below it.
        end[2] -= 800;
        aasTrace_t trace = AAS_TraceClientBBox(origin, end, PRESENCE_CROUCH, -1);
        // When the drop starts in solid its end position is no use, so the lookup falls back to
        // the origin.
        if (!trace.startSolid)
            VectorCopy(trace.endPos, end);
        else
            VectorCopy(origin, end);
        return BotFuzzyPointReachabilityArea(end);
    }
    return BotFuzzyPointReachabilityArea(origin);
}

// ===========================================================================
// brush model types
// ===========================================================================

void BotSetBrushModelTypes(void) {
    static const struct {
        const char *classname;
        int type;
    } kinds[] = {{"func_bobbing", BRUSHMODEL_BOBBING},
                 {"func_plat", BRUSHMODEL_PLAT},
                 {"func_door", BRUSHMODEL_DOOR},
                 {"func_static", BRUSHMODEL_STATIC}};
    // Types from an earlier map must not survive, because the loop below writes only the models it
    // recognises.
    memset(modeltypes, 0, sizeof(modeltypes));
    // Entity 0 only starts the walk and is not examined itself; a return of 0 ends it.
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        char classname[128], model[128];
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
        if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model))) continue;
        // Inline models are named with a leading character before the number, so \"*12\" gives 12.
        // The test for an empty string keeps model + 1 from pointing past the terminator.
        int modelnum = model[0] ? atoi(model + 1) : 0;
        // The number comes from map data and is used as an index below, so it has to be checked
        // first.
        if (modelnum < 0 || modelnum >= MAX_MODELTYPES) {
            botimport.Print(BOTPRINT_MESSAGE, "entity %s model number out of range\n", classname);
            continue;
        }
        // Classes not in the table leave the entry at its cleared value.
        for (const auto &k : kinds)
            if (!Y_stricmp(classname, k.classname)) modeltypes[modelnum] = k.type;
    }
}

// ===========================================================================
// mover geometry
// ===========================================================================

// The mover's bounds and current origin by the reachability's model; 0
// (after the message, origin 0 0 0) when no entity has that model.
static int BotMoverBoundsAndOrigin(int modelnum, vec3_t mins, vec3_t maxs, vec3_t origin, const char *missing) {
    // Zero angles ask for the unrotated bounds. They are fetched before the entity lookup, so a
    // caller that ignores a failure still has bounds to work with.
    vec3_t angles = {0, 0, 0}, unused;
    AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, unused);
    if (!AAS_OriginOfMoverWithModelNum(modelnum, origin)) {
        // The text in missing is used as the format, so it must contain exactly one %d for the
        // model number.
        botimport.Print(BOTPRINT_MESSAGE, missing, modelnum);
        VectorClear(origin);
        return 0;
    }
    return 1;
}

// Two tests: the origin must be within the mover's horizontal bounds plus 16 units, then a box
// traced downward must hit an entity with that model. The first rejects bots that are merely near.
int BotOnMover(vec3_t origin, int entnum, aasReachability_t *reach) {
    // The low 16 bits hold the model number and the high bits hold spawnflags, as
    // BotFuncBobStartEnd reads them: 0x00020007 is model 7 with spawnflags 2.
    int modelnum = reach->facenum & 0x0000ffff;
    vec3_t mins, maxs, modelorigin;
    if (!BotMoverBoundsAndOrigin(modelnum, mins, maxs, modelorigin, "no entity with model %d\n")) return qfalse;
    for (int i = 0; i < 2; i++) {
        // With a mover origin of 100 and maxs of 64, for example, the bot counts as over it up to
        // 180 on that axis.
        if (origin[i] > modelorigin[i] + maxs[i] + 16) return qfalse;
        if (origin[i] < modelorigin[i] + mins[i] - 16) return qfalse;
    }
    vec3_t org, end, boxmins = {-16, -16, -8}, boxmaxs = {16, 16, 8};
    VectorCopy(origin, org);
    // The trace runs from 24 units above the origin to 48 below, so it finds the mover even when
    // the bot stands slightly above or inside its surface.
    org[2] += 24;
    VectorCopy(origin, end);
    end[2] -= 48;
    botTrace_t trace = AAS_Trace(org, boxmins, boxmaxs, end, entnum, MOVE_MASK_SOLID);
    return !trace.startSolid && !trace.allSolid && trace.entityNum != ENTITYNUM_NONE_TRACE &&
           AAS_EntityModelNum(trace.entityNum) == modelnum;
}

// The mover is down when its top lies below the height where the reachability starts. With an
// origin z of -100 and maxs z of 32 the top is at -68, which is down for a start at 0. A mover
// that cannot be found counts as not down.
int MoverDown(aasReachability_t *reach) {
    int modelnum = reach->facenum;
    vec3_t mins, maxs, origin;
    if (!BotMoverBoundsAndOrigin(modelnum, mins, maxs, origin, "no entity with model %d\n")) return qfalse;
    return origin[2] + maxs[2] < reach->start[2];
}

// Gives the point in the middle of the mover horizontally, at the height of the reachability's
// start rather than of the mover itself. The result of the bounds call is ignored, which works
// because it clears the origin on failure.
void MoverBottomCenter(aasReachability_t *reach, vec3_t bottomcenter) {
    int modelnum = reach->facenum & 0x0000ffff;
    vec3_t mins, maxs, origin;
    BotMoverBoundsAndOrigin(modelnum, mins, maxs, origin, "no entity with model %d\n");
    VectorAdd(mins, maxs, bottomcenter);
    VectorScale(bottomcenter, 0.5f, bottomcenter);
    VectorAdd(bottomcenter, origin, bottomcenter);
    bottomcenter[2] = reach->start[2];
}

// Unpacks the two ends of a bobbing platform's path and its present centre. All three points share
// the model's centre on two axes and differ only along the axis of movement.
void BotFuncBobStartEnd(aasReachability_t *reach, vec3_t start, vec3_t end, vec3_t origin) {
    int modelnum = reach->facenum & 0x0000ffff;
    vec3_t mins, maxs, angles = {0, 0, 0}, unused, moverorigin;
    AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, unused);
    vec3_t mid;
    VectorAdd(mins, maxs, mid);
    VectorScale(mid, 0.5f, mid);
    if (!AAS_OriginOfMoverWithModelNum(modelnum, moverorigin)) {
        botimport.Print(BOTPRINT_MESSAGE, "BotFuncBobStartEnd: no entity with model %d\n", modelnum);
        VectorClear(start);
        VectorClear(end);
        VectorCopy(mid, origin);  // as if at its spawn place
        return;
    }
    // The high half of facenum holds the spawnflags: bit 1 means movement along x, bit 2 along y,
    // and neither means z.
    int spawnflags = reach->facenum >> 16;
    int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
    VectorCopy(mid, start);
    VectorCopy(mid, end);
    // edgenum packs both ends as signed 16-bit coordinates, the start in the high half. For
    // 0xFF380064 the start is -200 and the end 100. The int16_t cast restores the sign; without it
    // -200 would read as 65336.
    start[axis] = (float)(int16_t)((uint32_t)reach->edgenum >> 16);
    end[axis] = (float)(int16_t)(reach->edgenum & 0x0000ffff);
    VectorCopy(mid, origin);
    // The mover's origin is an offset from its spawn place, so it is added to the centre, and only
    // along the moving axis.
    origin[axis] += moverorigin[axis];
}

// Returns the number of the entity within 3 units under the bot, or -1. Standing on the world, on
// nothing, or starting in solid all give -1.
int BotOnTopOfEntity(botMoveState_t *ms) {
    vec3_t mins, maxs, end;
    AAS_PresenceTypeBoundingBox(ms->presenceType, mins, maxs);
    VectorCopy(ms->origin, end);
    end[2] -= 3;
    botTrace_t trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entityNum, MOVE_MASK_SOLID);
    if (!trace.startSolid && trace.entityNum != ENTITYNUM_WORLD_TRACE && trace.entityNum != ENTITYNUM_NONE_TRACE) return trace.entityNum;
    return -1;
}

// ===========================================================================
// avoided reachability and avoid spots
// ===========================================================================

int BotValidTravel(vec3_t origin, aasReachability_t *reach, int travelflags) {
    (void)origin;
    // Two conditions: the travel type must be allowed, and the destination area must not need any
    // flag the caller left out. If its contents need two flags and travelflags has one of them,
    // the other remains after the mask and the travel is refused.
    return AAS_ReachabilityAllowed(reach->traveltype, travelflags) && !(AAS_AreaContentsTravelFlags(reach->areanum) & ~travelflags);
}

// There is a single avoid slot. It counts how often the same reachability is chosen while its time
// still runs; BotGetReachabilityToGoal skips it once the count passes 4.
void BotAddToAvoidReach(botMoveState_t *ms, int number, float avoidtime) {
    float now = AAS_Time();
    if (ms->avoidReach == number) {
        // Chosen at time 10 with avoidtime 6, it runs until 16. Chosen again at 12 it has 2 tries
        // and runs until 18; chosen next at 20 it starts again at 1.
        ms->avoidReachTries = ms->avoidReachTime > now ? ms->avoidReachTries + 1 : 1;
        ms->avoidReachTime = now + avoidtime;
        return;
    }
    // Another reachability takes the slot only after the old time has run out, so a running count
    // is not lost when the bot switches between two routes.
    if (now > ms->avoidReachTime) {
        ms->avoidReach = number;
        ms->avoidReachTime = now + avoidtime;
        ms->avoidReachTries = 1;
    }
}

// Frees the slot at once, so the next reachability chosen can take it without waiting for the old
// time to run out.
void BotResetAvoidReach(int handle) {
    botMoveState_t *ms = BotMoveStateFromHandle(handle);
    if (!ms) return;
    ms->avoidReach = 0;
    ms->avoidReachTime = 0;
    ms->avoidReachTries = 0;
}

// Ends the running avoidance and takes back one try, but keeps the number. A time of 0 means there
// is nothing to undo, so a second call in a row does nothing.
void BotResetLastAvoidReach(int handle) {
    botMoveState_t *ms = BotMoveStateFromHandle(handle);
    if (!ms || ms->avoidReachTime <= 0) return;
    ms->avoidReachTime = 0;
    if (ms->avoidReachTries > 0) ms->avoidReachTries--;
}

// AVOIDSPOT_CLEAR empties the list and ignores origin and radius. Once MAX_AVOIDSPOTS are stored,
// further spots are dropped without a message.
void BotAddAvoidSpot(int handle, vec3_t origin, float radius, int type) {
    botMoveState_t *ms = BotMoveStateFromHandle(handle);
    if (!ms) return;
    if (type == AVOIDSPOT_CLEAR) {
        ms->numAvoidSpots = 0;
        return;
    }
    if (ms->numAvoidSpots >= MAX_AVOIDSPOTS) return;
    botAvoidSpot_t *spot = &ms->avoidSpots[ms->numAvoidSpots++];
    VectorCopy(origin, spot->origin);
    spot->radius = radius;
    spot->type = type;
}

// Left squared to save the root; compare it with a squared radius.
float VectorDistanceSquared(const vec3_t v1, const vec3_t v2) {
    vec3_t dir;
    VectorSubtract(v2, v1, dir);
    return DotProduct(dir, dir);
}

// Measures to the segment between lp1 and lp2, not the endless line. The point is projected onto
// the line, and if that lands outside the segment the nearer end is used.
float DistanceFromLineSquared(vec3_t p, vec3_t lp1, vec3_t lp2) {
    vec3_t proj;
    AAS_ProjectPointOntoVector(p, lp1, lp2, proj);
    for (int j = 0; j < 3; j++) {
        // For lp1 (0,0,0), lp2 (10,0,0) and p (13,4,0) the projection (13,0,0) is beyond both ends
        // on x. lp2 is nearer, so the result is 9 + 16 = 25, not the 16 of the endless line.
        if ((proj[j] > lp1[j] && proj[j] > lp2[j]) || (proj[j] < lp1[j] && proj[j] < lp2[j])) {
            if (fabsf(proj[j] - lp1[j]) < fabsf(proj[j] - lp2[j])) return VectorDistanceSquared(p, lp1);
            return VectorDistanceSquared(p, lp2);
        }
    }
    return VectorDistanceSquared(p, proj);
}

// Tests the way from origin to the reachability's start and, for some travel types, on to its end.
// The result is the type of the last spot hit, or AVOIDSPOT_CLEAR for none.
// BotGetReachabilityToGoal refuses the route on any nonzero type.
int BotAvoidSpots(vec3_t origin, aasReachability_t *reach, botAvoidSpot_t *avoidspots, int numavoidspots) {
    int checkbetween;
    // For the types listed here the line from start to end is not tested; the bot jumps, drops,
    // teleports or is carried there instead of walking it.
    switch (reach->traveltype & TRAVELTYPE_MASK) {
        case TRAVEL_JUMP:
        case TRAVEL_WALKOFFLEDGE:
        case TRAVEL_TELEPORT:
        case TRAVEL_ELEVATOR:
        case TRAVEL_ROCKETJUMP:
        case TRAVEL_BFGJUMP:
        case TRAVEL_GRAPPLE:
        case TRAVEL_JUMPPAD:
        case TRAVEL_FUNCBOB:
            checkbetween = qfalse;
            break;
        default:
            checkbetween = qtrue;
            break;
    }
    int type = AVOIDSPOT_CLEAR;
    for (int i = 0; i < numavoidspots; i++) {
        botAvoidSpot_t *spot = &avoidspots[i];
        float squaredradius = spot->radius * spot->radius;
        float squareddist = DistanceFromLineSquared(spot->origin, origin, reach->start);
        // A hit needs the path to enter the radius and also to come closer than the bot already
        // is. With radius 100, a bot 80 away and a nearest point at 50, it is a hit; if the
        // nearest point is the bot's own place at 80, it is not, so a bot inside a spot can walk
        // out.
        if (squareddist < squaredradius && VectorDistanceSquared(origin, spot->origin) > squareddist) {
            type = spot->type;
        } else if (checkbetween) {
            // The same test for the second leg, measured from the reachability's start. It is
            // reached only if the first leg did not hit.
            float squareddist2 = DistanceFromLineSquared(spot->origin, reach->start, reach->end);
            if (squareddist2 < squaredradius && VectorDistanceSquared(reach->start, spot->origin) > squareddist2) type = spot->type;
        } else if (squareddist < squaredradius && VectorDistanceSquared(reach->start, spot->origin) > squareddist) {
            type = spot->type;
        }
        // Nothing can outrank this type, so the search stops. Otherwise a later hit replaces an
        // earlier one.
        if (type == AVOIDSPOT_ALWAYS) return type;
    }
    return type;
}

// ===========================================================================
// reachability choice
// ===========================================================================

int BotGetReachabilityToGoal(vec3_t origin, int areanum, int lastgoalareanum, int lastareanum, int avoidreach, float avoidreachtime,
                             int avoidreachtries, botGoal_t *goal, int travelflags, botAvoidSpot_t *avoidspots, int numavoidspots,
                             int *flags) {
    (void)origin;
    // Area 0 is no area, so there is nothing to route from.
    if (!areanum) return 0;
    // If the bot already stands in a do-not-enter area, or the goal is in one, refusing such areas
    // would leave it without a route, so they are allowed for this search.
    if (AAS_AreaDoNotEnter(areanum) || AAS_AreaDoNotEnter(goal->areaNum)) travelflags |= TFL_DONOTENTER;
    int bestreachnum = 0, besttime = 0;
    float now = AAS_Time();
    for (int reachnum = AAS_NextAreaReachability(areanum, 0); reachnum; reachnum = AAS_NextAreaReachability(areanum, reachnum)) {
        // The first four tries are tolerated. A fifth choice within the time makes the count 5,
        // and the reachability is then skipped until the time runs out.
        if (avoidreach == reachnum && avoidreachtime >= now && avoidreachtries > 4) continue;
        aasReachability_t reach;
        AAS_ReachabilityFromNum(reachnum, &reach);
        // no turning back while the goal stays the same
        if (lastgoalareanum == goal->areaNum && reach.areanum == lastareanum) continue;
        if (!BotValidTravel(origin, &reach, travelflags)) continue;
        // The time from the far end of this reachability to the goal area. 0 means no route with
        // these travel flags.
        int t = AAS_AreaTravelTimeToGoalArea(reach.areanum, reach.end, goal->areaNum, travelflags);
        if (!t) continue;
        // Tested after the route checks, so the blocked flag is raised only for a reachability
        // that would otherwise have been usable.
        if (BotAvoidSpots(origin, &reach, avoidspots, numavoidspots)) {
            if (flags) *flags |= MOVERES_AVOID_SPOT_BLOCKED;
            continue;
        }
        // The cost of the reachability itself counts too: 30 plus 50 beyond it beats 5 plus 90.
        t += reach.traveltime;
        // A besttime of 0 means none has been found yet. On equal times the first one found is
        // kept.
        if (!besttime || t < besttime) {
            besttime = t;
            bestreachnum = reachnum;
        }
    }
    return bestreachnum;
}

// How long the bot may spend on a reachability before it must choose again. Callers add it to
// AAS_Time for the deadline in reachabilityTime, so waiting for a mover gets more time than a
// plain walk.
float BotReachabilityTime(aasReachability_t *reach) {
    switch (reach->traveltype & TRAVELTYPE_MASK) {
        case TRAVEL_WALK:
        case TRAVEL_CROUCH:
        case TRAVEL_BARRIERJUMP:
        case TRAVEL_JUMP:
        case TRAVEL_WALKOFFLEDGE:
        case TRAVEL_SWIM:
        case TRAVEL_WATERJUMP:
        case TRAVEL_TELEPORT:
            return 5;
        case TRAVEL_LADDER:
        case TRAVEL_ROCKETJUMP:
        case TRAVEL_BFGJUMP:
            return 6;
        case TRAVEL_ELEVATOR:
        case TRAVEL_JUMPPAD:
        case TRAVEL_FUNCBOB:
            return 10;
        case TRAVEL_GRAPPLE:
            return 8;
        default:
            // An unknown type is reported but still gets a usable limit, so the caller needs no
            // error path.
            botimport.Print(BOTPRINT_ERROR, "travel type %d not implemented yet\n", reach->traveltype & TRAVELTYPE_MASK);
            return 8;
    }
}

// ===========================================================================
// move to goal
// ===========================================================================

botMoveResult_t BotMoveInGoalArea(botMoveState_t *ms, botGoal_t *goal) {
    botMoveResult_t result;
    memset(&result, 0, sizeof(result));
    int swimming = (ms->moveFlags & MOVEFLAG_SWIMMING) != 0;
    vec3_t dir;
    // Fills dir and returns the distance that sets the speed below.
    float dist = BotMoveDir(ms->origin, goal->origin, dir, swimming);
    result.travelType = swimming ? TRAVEL_SWIM : TRAVEL_WALK;
    // Full speed beyond 100 units, then slowing with distance: 50 units gives 200. Below 2.5 units
    // the result is under 10 and becomes 0, so the bot stops instead of jittering around the goal.
    float speed = dist > 100 ? 400 : 4 * dist;
    if (speed < 10) speed = 0;
    BotCheckBlocked(ms, dir, qtrue, &result);
    EA_Move(ms->client, dir, speed);
    VectorCopy(dir, result.moveDir);
    if (swimming) {
        // Under water the view steers the movement, so the caller is told where to look and that
        // the angles matter.
        vectoangles(dir, result.idealViewAngles);
        result.flags |= MOVERES_SWIM_VIEW;
    }
    // Inside the goal area no reachability is being travelled. Clearing it makes BotMoveToGoal
    // choose a new one as soon as the bot leaves the area or the goal moves.
    ms->lastReachNum = 0;
    ms->lastAreaNum = 0;
    ms->lastGoalAreaNum = goal->areaNum;
    VectorCopy(ms->origin, ms->lastOrigin);
    return result;
}

// The entity the bot stands on decides whether it may move: a plat or a
// bobbing platform puts its reachability in place, a door or static model
// must lie in a reachability area, anything else blocks. 0 when the move
// ends here.
static int BotMoveOnEntity(botMoveState_t *ms, botMoveResult_t *result) {
    vec3_t mins, maxs, end;
    AAS_PresenceTypeBoundingBox(ms->presenceType, mins, maxs);
    VectorCopy(ms->origin, end);
    end[2] -= 3;
    botTrace_t trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entityNum, MOVE_MASK_SOLID);
    int ent = trace.entityNum;
    // World, air or a start in solid leave the decision to the normal movement code.
    if (trace.startSolid || ent == ENTITYNUM_WORLD_TRACE || ent == ENTITYNUM_NONE_TRACE || ent == -1) return qtrue;
    int modelnum = AAS_EntityModelindex(ent);
    if (modelnum < 0 || modelnum >= MAX_MODELTYPES) return qtrue;
    int modeltype = modeltypes[modelnum];
    if (modeltype == BRUSHMODEL_PLAT || modeltype == BRUSHMODEL_BOBBING) {
        int plat = modeltype == BRUSHMODEL_PLAT;
        int traveltype = plat ? TRAVEL_ELEVATOR : TRAVEL_FUNCBOB, onflag = plat ? MOVERES_ON_ELEVATOR : MOVERES_ON_BOBBING;
        aasReachability_t reach;
        AAS_ReachabilityFromNum(ms->lastReachNum, &reach);
        // The bot is already travelling on this very platform, so its reachability and deadline
        // stay. The test of lastReachNum matters because reach means nothing when that is 0.
        if (ms->lastReachNum && (reach.traveltype & TRAVELTYPE_MASK) == traveltype && (reach.facenum & 0x0000ffff) == modelnum) {
            result->flags |= onflag;
            return qtrue;
        }
        // The bot got onto the platform some other way. The model's first reachability becomes the
        // current one with a fresh deadline, so BotMoveToGoal goes on with the ride instead of
        // choosing a route from the ground.
        int reachnum = AAS_NextModelReachability(0, modelnum);
        if (reachnum) {
            AAS_ReachabilityFromNum(reachnum, &reach);
            ms->lastReachNum = reachnum;
            ms->reachabilityTime = AAS_Time() + BotReachabilityTime(&reach);
            result->flags |= onflag;
            return qtrue;
        }
        if (botDeveloper)
            botimport.Print(BOTPRINT_MESSAGE,
                            plat ? "client %d: on func_plat without reachability\n" : "client %d: on func_bobbing without reachability\n",
                            ms->client);
    } else if (modeltype == BRUSHMODEL_DOOR || modeltype == BRUSHMODEL_STATIC) {
        ms->areaNum = BotFuzzyPointReachabilityArea(ms->origin);
        if (AAS_AreaReachability(ms->areaNum)) return qtrue;
    }
    // Also reached by a plat or bobbing platform without a reachability, and by a door or static
    // model outside the reachable areas.
    result->blocked = qtrue;
    result->blockEntity = ent;
    result->flags |= MOVERES_ON_OBSTACLE;
    return qfalse;
}

// Whether the reachability being travelled stays the current one.
static int BotKeepReachability(botMoveState_t *ms, aasReachability_t *reach, botGoal_t *goal, int travelflags, int resultflags) {
    float now = AAS_Time();
    // The caller's travel flags can differ from those in force when the reachability was chosen.
    if (!AAS_ReachabilityAllowed(reach->traveltype, travelflags)) return qfalse;
    switch (reach->traveltype & TRAVELTYPE_MASK) {
        case TRAVEL_GRAPPLE:
            return !(now > ms->reachabilityTime || (ms->moveFlags & MOVEFLAG_GRAPPLE_RESET));
        case TRAVEL_ELEVATOR:
        case TRAVEL_FUNCBOB:
            // riding: time enough to arrive
            if (resultflags & (MOVERES_ON_ELEVATOR | MOVERES_ON_BOBBING)) ms->reachabilityTime = now + 5;
            // A ride ends on arrival in the destination area or at the deadline. A change of goal
            // does not end it, since the bot cannot simply step off.
            return !(ms->areaNum == reach->areanum || now > ms->reachabilityTime);
        default:
            // Other travel lasts while the goal area and the bot's own area stay the same.
            // Crossing into a new area forces a new choice, which is how the bot moves from one
            // reachability to the next.
            return !(ms->lastGoalAreaNum != goal->areaNum || now > ms->reachabilityTime || ms->lastAreaNum != ms->areaNum);
    }
}

// Runs the travel (or finish) handler of the reachability into *result.
static void BotRunTravelHandler(botMoveState_t *ms, aasReachability_t *reach, int finish, botMoveResult_t *result) {
    // finish selects the handler for the last part of a travel, used while the bot is in the air.
    // A known type may have no handler, and then *result keeps what it held.
    int traveltype = reach->traveltype & TRAVELTYPE_MASK;
    botTravelHandler_t handler;
    if (!BotTravelHandler(traveltype, finish, &handler))
        botimport.Print(BOTPRINT_FATAL, finish ? "(last) travel type %d not implemented yet\n" : "travel type %d not implemented yet\n",
                        traveltype);
    else if (handler)
        *result = handler(ms, reach);
    // The handler's result replaces the whole struct, so this has to come after it, and
    // BotMoveToGoal has to add its own flags after this function returns. The travel type is
    // stored with its high bits.
    result->travelType = reach->traveltype;
}

// Flying: a jump pad crossed on the way here may offer a route, else the
// last reachability's finish handler steers the flight.
static void BotMoveInAir(botMoveState_t *ms, botGoal_t *goal, botMoveResult_t *result) {
    vec3_t end, points[16];
    int areas[16];
    // Goes back along the velocity by two think times: with a think time of 0.1 and 300 units per
    // second, 60 units. That covers a pad crossed between two calls.
    VectorMA(ms->origin, -2 * ms->thinkTime, ms->velocity, end);
    int numareas = AAS_TraceAreas(ms->origin, end, areas, points, 16);
    int found = qfalse, jumppadseen = qfalse;
    // The trace runs backward from the bot, so counting down meets the areas crossed earliest
    // first.
    for (int i = numareas - 1; i >= 0 && !found; i--) {
        if (!AAS_AreaJumpPad(areas[i])) continue;
        // With TFL_JUMPPAD as the only flag, just jump pad reachabilities can be chosen.
        int reachnum = BotGetReachabilityToGoal(end, areas[i], ms->lastGoalAreaNum, ms->lastAreaNum, ms->avoidReach, ms->avoidReachTime,
                                                ms->avoidReachTries, goal, TFL_JUMPPAD, ms->avoidSpots, ms->numAvoidSpots, nullptr);
        if (reachnum) {
            ms->lastReachNum = reachnum;
            ms->lastAreaNum = areas[i];
            found = qtrue;
            break;
        }
        // No pad here leads to the goal, but the bot is flying anyway. A jump pad reachability is
        // still remembered so that the finish handler has one to steer by; the search goes on to
        // the other areas.
        for (reachnum = AAS_NextAreaReachability(areas[i], 0); reachnum; reachnum = AAS_NextAreaReachability(areas[i], reachnum)) {
            aasReachability_t reach;
            AAS_ReachabilityFromNum(reachnum, &reach);
            if ((reach.traveltype & TRAVELTYPE_MASK) != TRAVEL_JUMPPAD) continue;
            ms->lastReachNum = reachnum;
            ms->lastAreaNum = areas[i];
        }
        jumppadseen = qtrue;
    }
    if (!found && botDeveloper && jumppadseen && !ms->lastReachNum)
        botimport.Print(BOTPRINT_MESSAGE, "client %d didn't find jumppad reachability\n", ms->client);
    // This may also be a reachability from before take-off, such as a jump. With none there is
    // nothing to steer by and the result stays empty.
    if (ms->lastReachNum) {
        aasReachability_t reach;
        AAS_ReachabilityFromNum(ms->lastReachNum, &reach);
        BotRunTravelHandler(ms, &reach, qtrue, result);
    }
}

// Runs one think of movement: settle what the bot stands on, find its area, keep or choose a
// reachability, and let its handler issue the input. The state must hold the current origin and
// velocity from BotInitMoveState, and its last* fields carry the route to the next call.
void BotMoveToGoal(botMoveResult_t *result, int movestate, botGoal_t *goal, int travelflags) {
    result->failure = 0;
    result->type = 0;
    result->blocked = 0;
    result->blockEntity = 0;
    result->travelType = 0;
    result->flags = 0;
    botMoveState_t *ms = BotMoveStateFromHandle(movestate);
    if (!ms) return;
    // Comes before the goal check, so the grapple is handled even when there is no goal.
    BotResetGrapple(ms);
    if (!goal) {
        result->failure = qtrue;
        return;
    }
    // These two are worked out afresh on each call. The ground flag is only added here, never
    // cleared.
    ms->moveFlags &= ~(MOVEFLAG_SWIMMING | MOVEFLAG_AGAINST_LADDER);
    if (AAS_OnGround(ms->origin, ms->presenceType, ms->entityNum)) ms->moveFlags |= MOVEFLAG_ON_GROUND;
    // Standing on something that blocks ends the move here, with the result already filled in.
    if ((ms->moveFlags & MOVEFLAG_ON_GROUND) && !BotMoveOnEntity(ms, result)) return;
    if (AAS_Swimming(ms->origin)) ms->moveFlags |= MOVEFLAG_SWIMMING;
    if (AAS_AgainstLadder(ms->origin)) ms->moveFlags |= MOVEFLAG_AGAINST_LADDER;

    // Only a bot with ground, water or a ladder to push against can follow a route; otherwise it
    // is in flight.
    if (ms->moveFlags & (MOVEFLAG_ON_GROUND | MOVEFLAG_SWIMMING | MOVEFLAG_AGAINST_LADDER)) {
        ms->areaNum = BotFuzzyPointReachabilityArea(ms->origin);
        if (!ms->areaNum) {
            result->failure = qtrue;
            result->type = RESULTKIND_IN_SOLID_AREA;
            result->blocked = qtrue;
            result->blockEntity = 0;
            return;
        }
        // Reachabilities lead between areas, so within the goal area the bot heads straight for
        // the goal.
        if (ms->areaNum == goal->areaNum) {
            *result = BotMoveInGoalArea(ms, goal);
            return;
        }
        aasReachability_t reach;
        int reachnum = ms->lastReachNum;
        if (reachnum) {
            AAS_ReachabilityFromNum(reachnum, &reach);
            // A 0 from here on means that a new reachability must be chosen.
            if (!BotKeepReachability(ms, &reach, goal, travelflags, result->flags)) reachnum = 0;
        }
        // Kept apart from result->flags, because the travel handler overwrites those.
        int resultflags = 0;
        if (!reachnum) {
            reachnum =
                BotGetReachabilityToGoal(ms->origin, ms->areaNum, ms->lastGoalAreaNum, ms->lastAreaNum, ms->avoidReach, ms->avoidReachTime,
                                         ms->avoidReachTries, goal, travelflags, ms->avoidSpots, ms->numAvoidSpots, &resultflags);
            // The grapple reset has done its work by ending the old reachability; left set, it
            // would end the next grapple travel too.
            ms->moveFlags &= ~MOVEFLAG_GRAPPLE_RESET;
            ms->jumpReach = 0;
            ms->reachAreaNum = ms->areaNum;
            if (reachnum) {
                AAS_ReachabilityFromNum(reachnum, &reach);
                ms->reachabilityTime = AAS_Time() + BotReachabilityTime(&reach);
                // Each fresh choice is counted for 6 time units, so a bot that keeps choosing the
                // same reachability without getting on is eventually sent another way.
                BotAddToAvoidReach(ms, reachnum, 6);
            }
        }
        if (!reachnum) {
            // The area and goal are recorded on failure as well, so the next call compares against
            // this one.
            ms->lastReachNum = 0;
            ms->lastAreaNum = ms->areaNum;
            ms->lastGoalAreaNum = goal->areaNum;
            result->failure = qtrue;
            result->flags |= resultflags;
        } else {
            // Written only after the keep test and the choice, since both compare against the
            // values of the previous call.
            ms->lastReachNum = reachnum;
            ms->lastGoalAreaNum = goal->areaNum;
            ms->lastAreaNum = ms->areaNum;
            BotRunTravelHandler(ms, &reach, qfalse, result);
            result->flags |= resultflags;
        }
    } else {
        BotMoveInAir(ms, goal, result);
    }
    // a bot that stays blocked chooses again sooner
    if (result->blocked) ms->reachabilityTime -= 10 * ms->thinkTime;
    VectorCopy(ms->origin, ms->lastOrigin);
}

// ===========================================================================
// free movement
// ===========================================================================

int BotSwimInDirection(botMoveState_t *ms, vec3_t dir, float speed, int type) {
    (void)type;
    // Works on a copy so the caller's dir is not changed. There is no look-ahead in water, so this
    // never reports failure.
    vec3_t normdir;
    VectorCopy(dir, normdir);
    VectorNormalize(normdir);
    EA_Move(ms->client, normdir, speed);
    return qtrue;
}

// Simulates the move before giving any input for it. When the prediction ends badly it returns
// qfalse with no movement sent, so the caller can try another direction.
int BotWalkInDirection(botMoveState_t *ms, vec3_t dir, float speed, int type) {
    if (AAS_OnGround(ms->origin, ms->presenceType, ms->entityNum)) ms->moveFlags |= MOVEFLAG_ON_GROUND;
    if (!(ms->moveFlags & MOVEFLAG_ON_GROUND)) {
        // in the air: only a barrier jump going down still steers
        if ((ms->moveFlags & MOVEFLAG_BARRIER_JUMP) && ms->velocity[2] < 50) EA_Move(ms->client, dir, speed);
        // In the air there is nothing to test, so this counts as success even when no input was
        // given.
        return qtrue;
    }
    // When this returns true it has taken over the move.
    if (BotCheckBarrierJump(ms, dir, speed)) return qtrue;
    ms->moveFlags &= ~MOVEFLAG_BARRIER_JUMP;
    // A jump overrides the crouch, so the prediction uses the standing box when both are asked
    // for.
    int presencetype = (type & MOVEDIR_CROUCH) && !(type & MOVEDIR_JUMP) ? PRESENCE_CROUCH : PRESENCE_NORMAL;
    vec3_t hordir = {dir[0], dir[1], 0};
    VectorNormalize(hordir);
    // A gap ahead turns a walk into a jump; the prediction below then decides whether the jump
    // lands well.
    if (!(type & MOVEDIR_JUMP) && BotGapDistance(ms->origin, hordir, ms->entityNum) > 0) type |= MOVEDIR_JUMP;
    vec3_t cmdmove, origin;
    VectorScale(hordir, speed, cmdmove);
    int cmdframes, maxframes, stopevent;
    if (type & MOVEDIR_JUMP) {
        // Jump for one frame, then let the prediction run up to 30 frames of 0.1, which is 3
        // seconds of flight.
        cmdmove[2] = 400;
        cmdframes = 1;
        maxframes = 30;
        stopevent = SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE;
    } else {
        // A walk needs only two frames. Touching the ground is left out of its stop events,
        // because the bot is already on it and the prediction would end at once.
        cmdframes = 2;
        maxframes = 2;
        stopevent = SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE;
    }
    VectorCopy(ms->origin, origin);
    // Half a unit up keeps the prediction from starting in the floor.
    origin[2] += 0.5f;
    aasClientMove_t move;
    AAS_PredictClientMovement(&move, ms->entityNum, origin, presencetype, qtrue, ms->velocity, cmdmove, cmdframes, maxframes, 0.1f,
                              stopevent, 0, qfalse);
    // All 30 frames passed without a stop event, so no landing was found.
    if ((type & MOVEDIR_JUMP) && move.frames >= 30) return qfalse;
    if (move.stopEvent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE)) return qfalse;
    if (move.stopEvent & SE_HITGROUND) {
        vec3_t tmpdir;
        VectorCopy(move.velocity, tmpdir);
        VectorNormalize(tmpdir);
        // Looks for a gap past the landing point, both where the speed carries the bot and where
        // it wants to go.
        if (BotGapDistance(move.endPos, tmpdir, ms->entityNum) > 0) return qfalse;
        if (BotGapDistance(move.endPos, hordir, ms->entityNum) > 0) return qfalse;
    }
    vec3_t moved;
    VectorSubtract(move.endPos, ms->origin, moved);
    moved[2] = 0;
    // Less than half the distance one think should cover counts as blocked: at speed 400 and a
    // think time of 0.1 the bot must get at least 20 units. Height is left out, so falling does
    // not pass for progress.
    if (VectorLength(moved) < speed * ms->thinkTime * 0.5f) return qfalse;  // blocked
    if (type & MOVEDIR_JUMP) EA_Jump(ms->client);
    if (type & MOVEDIR_CROUCH) EA_Crouch(ms->client);
    EA_Move(ms->client, hordir, speed);
    return qtrue;
}

// Moves without a goal or a route. qfalse means a bad handle or a direction the walking test
// refused; swimming always succeeds.
int BotMoveInDirection(int movestate, vec3_t dir, float speed, int type) {
    botMoveState_t *ms = BotMoveStateFromHandle(movestate);
    if (!ms) return qfalse;
    if (AAS_Swimming(ms->origin)) return BotSwimInDirection(ms, dir, speed, type);
    return BotWalkInDirection(ms, dir, speed, type);
}

// ===========================================================================
// look-ahead
// ===========================================================================

int BotAddToTarget(vec3_t start, vec3_t end, float maxdist, float *dist, vec3_t target) {
    vec3_t dir;
    VectorSubtract(end, start, dir);
    float curdist = VectorNormalize(dir);
    // With maxdist 100 and 60 already used, a leg of 30 fits: target becomes its end, *dist
    // becomes 90, and the walk goes on. A leg of 70 does not fit, so target lies 40 units along it
    // and qtrue ends the walk.
    if (maxdist > *dist + curdist) {
        VectorCopy(end, target);
        *dist += curdist;
        return qfalse;
    }
    VectorMA(start, maxdist - *dist, dir, target);
    *dist = maxdist;
    return qtrue;
}

// Follows the planned route from the bot and puts target the lookahead distance along it. target
// can be written even when qfalse is returned, so use it only on qtrue.
int BotMovementViewTarget(int movestate, botGoal_t *goal, int travelflags, float lookahead, vec3_t target) {
    botMoveState_t *ms = BotMoveStateFromHandle(movestate);
    if (!ms || !goal || !ms->lastReachNum) return qfalse;
    // Local copies, so looking ahead does not change the route the bot is on.
    int reachnum = ms->lastReachNum, lastareanum = ms->lastAreaNum;
    vec3_t end;
    VectorCopy(ms->origin, end);
    float dist = 0;
    // zero-length reachabilities and routing loops do not advance the
    // distance: the walk ends after as many steps as there are areas
    int maxsteps = aasworld.numAreas < 100 ? aasworld.numAreas : 100;
    for (int steps = 0; reachnum && dist < lookahead && steps < maxsteps; steps++) {
        aasReachability_t reach;
        AAS_ReachabilityFromNum(reachnum, &reach);
        if (BotAddToTarget(end, reach.start, lookahead, &dist, target)) return qtrue;
        int traveltype = reach.traveltype & TRAVELTYPE_MASK;
        // The path does not continue in a straight line past these, so the bot looks at the place
        // where they begin.
        if (traveltype == TRAVEL_TELEPORT || traveltype == TRAVEL_ROCKETJUMP || traveltype == TRAVEL_BFGJUMP) {
            VectorCopy(reach.start, target);
            return qtrue;
        }
        // The ride on a jump pad, elevator or bobbing platform is skipped and adds nothing to the
        // distance.
        if (traveltype != TRAVEL_JUMPPAD && traveltype != TRAVEL_ELEVATOR && traveltype != TRAVEL_FUNCBOB &&
            BotAddToTarget(reach.start, reach.end, lookahead, &dist, target))
            return qtrue;
        // Chooses the next step as BotMoveToGoal would, but without avoid spots.
        reachnum = BotGetReachabilityToGoal(reach.end, reach.areanum, ms->lastGoalAreaNum, lastareanum, ms->avoidReach, ms->avoidReachTime,
                                            ms->avoidReachTries, goal, travelflags, nullptr, 0, nullptr);
        VectorCopy(reach.end, end);
        lastareanum = reach.areanum;
        // The route ends here, so target goes toward the goal itself, and this is a success even
        // if the lookahead distance is not used up.
        if (lastareanum == goal->areaNum) {
            BotAddToTarget(end, goal->origin, lookahead, &dist, target);
            return qtrue;
        }
    }
    return qfalse;
}

// A line trace with no width. The target is visible only if the trace gets all the way; the entity
// ent is passed along to be ignored.
int BotVisible(int ent, vec3_t eye, vec3_t target) {
    vec3_t zero = {0, 0, 0};
    botTrace_t trace = AAS_Trace(eye, zero, zero, target, ent, MOVE_MASK_SOLID);
    return trace.fraction >= 1;
}

// Follows the route toward the goal and returns the first reachability start or end that can be
// seen from the goal's origin.
int BotPredictVisiblePosition(vec3_t origin, int areanum, botGoal_t *goal, int travelflags, vec3_t target) {
    if (!goal || !areanum || !goal->areaNum) return qfalse;
    // a private avoid slot: the prediction avoids nothing
    int avoidreach = 0, avoidreachtries = 0;
    float avoidreachtime = 0;
    int lastareanum = areanum;
    vec3_t end;
    VectorCopy(origin, end);
    // Limited to 20 reachabilities, so a loop in the routing cannot hang it. If the bot starts in
    // the goal area the loop does not run and the result is qfalse.
    for (int i = 0; i < 20 && areanum && areanum != goal->areaNum; i++) {
        // Passing the goal's own area as the last goal keeps the rule against turning back in
        // force at every step.
        int reachnum = BotGetReachabilityToGoal(end, areanum, goal->areaNum, lastareanum, avoidreach, avoidreachtime, avoidreachtries, goal,
                                                travelflags, nullptr, 0, nullptr);
        if (!reachnum) return qfalse;
        aasReachability_t reach;
        AAS_ReachabilityFromNum(reachnum, &reach);
        if (BotVisible(goal->entityNum, goal->origin, reach.start)) {
            VectorCopy(reach.start, target);
            return qtrue;
        }
        // Arriving in the goal area is good enough even if the line of sight is blocked.
        if (BotVisible(goal->entityNum, goal->origin, reach.end) || reach.areanum == goal->areaNum) {
            VectorCopy(reach.end, target);
            return qtrue;
        }
        lastareanum = areanum;
        areanum = reach.areanum;
        VectorCopy(reach.end, end);
    }
    return qfalse;
}

// ===========================================================================
// setup and shutdown
// ===========================================================================

int BotSetupMoveAI(void) {
    // Reads the map's entities, so the map has to be loaded before setup.
    BotSetBrushModelTypes();
    // The second argument is the default, used when the variable has not been set.
    botmovevars.sv_step = LibVar("sv_step", "18");
    botmovevars.sv_maxbarrier = LibVar("sv_maxbarrier", "32");
    botmovevars.sv_gravity = LibVar("sv_gravity", "800");
    botmovevars.weapindex_rocketlauncher = LibVar("weapindex_rocketlauncher", "5");
    botmovevars.weapindex_bfg10k = LibVar("weapindex_bfg10k", "9");
    botmovevars.weapindex_grapple = LibVar("weapindex_grapple", "10");
    botmovevars.entitytypemissile = LibVar("entitytypemissile", "3");
    botmovevars.offhandgrapple = LibVar("offhandgrapple", "0");
    botmovevars.cmd_grappleon = LibVar("cmd_grappleon", "grappleon");
    botmovevars.cmd_grappleoff = LibVar("cmd_grappleoff", "grappleoff");
    return BOTLIBERR_NONE;
}

// Frees the states that are still allocated, which makes all handles invalid. Clearing each entry
// means a second call finds nothing to free.
void BotShutdownMoveAI(void) {
    for (int i = 1; i <= BOTLIB_MAX_HANDLES; i++) {
        if (botmovestates[i]) {
            FreeMemory(botmovestates[i]);
            botmovestates[i] = nullptr;
        }
    }
}
