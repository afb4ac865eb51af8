// aas_routealt.cpp -- route-level queries on top of routing: route
// prediction reachability by reachability, the walks over an area's and a
// mover's reachabilities, a random reachable goal, a hiding area away from
// an enemy, and alternative route goals half-way around the direct route.
//
// The floods here (alternative goal sets, the hiding search) run on explicit
// stacks and queues: they may visit every area.
#include "bots/aas_local.h"

// Answers routing questions by asking the router for the next reachability or a travel time and
// acting on the result. Route prediction steps from area to area, while the random goal search
// tries areas in turn with a route query and a drop trace. The hiding search keeps its own queue
// and times and frees both before it returns. Alternative goals share the static arrays below: a
// query marks suitable areas, floods each joined group into a list and reports one area per group.
// Those arrays are sized from the loaded map, so AAS_InitAlternativeRouting must run after loading
// before such a query can return goals.
typedef struct {
    int valid;
    unsigned short startTime;
    unsigned short goalTime;
} midRangeArea_t;

// The times stay readable after valid is cleared. The flood uses up the marks, and the goal query
// reads the times of the chosen area afterwards.
static midRangeArea_t *midrangeareas;  // per area, from map load to shutdown
static int *clusterareas;              // per area: the set being collected
static int numclusterareas;

// ===========================================================================
// route prediction
// ===========================================================================

int AAS_PredictRoute(aasPredictRoute_t *route, int areaNum, vec3_t origin, int goalAreaNum, int travelFlags, int maxAreas,
                     int maxTime, int stopEvent, int stopContents, int stopTfl, int stopAreaNum) {
    // The result is filled in before any test, so the early returns also leave a defined route:
    // the given origin, the goal area and no time spent.
    VectorCopy(origin, route->endPos);
    route->endArea = goalAreaNum;
    route->stopEvent = 0;
    route->endContents = 0;
    route->endTravelFlags = 0;
    route->time = 0;
    if (areaNum == goalAreaNum) return 1;
    // A negative maxAreas fails at once, while 0 means no limit of the caller's own. The number of
    // areas in the map still bounds the walk.
    if (maxAreas < 0 || aasworld.numAreas <= 0) return 0;
    if (!aasworld.initialized) {
        route->stopEvent = RSE_NOROUTE;
        return 0;
    }
    int curarea = areaNum;
    vec3_t curorigin;
    VectorCopy(origin, curorigin);
    for (int i = 0;; i++) {
        int traveltime, reachnum = 0;
        // The router is asked again from each area reached, so the prediction follows the choices
        // a bot would get there. A missing reachability counts as no route even if the call itself
        // succeeds.
        if (!AAS_RouteToGoalArea(curarea, curorigin, goalAreaNum, travelFlags, &traveltime, &reachnum) || !reachnum) {
            route->stopEvent = RSE_NOROUTE;
            return 0;
        }
        aasReachability_t *reach = &aasworld.reachability[reachnum];
        // One step costs the way inside the current area to the start of the reachability plus the
        // reachability's own time. With 30 units of time to get there and 50 to cross it, steptime
        // is 80.
        int steptime = AAS_AreaTravelTime(curarea, curorigin, reach->start) + reach->traveltime;
        if (stopEvent & RSE_USETRAVELTYPE) {
            int tfl = AAS_TravelFlagForType(reach->traveltype);
            // This stop comes before the reachability is used, so the position is its start, the
            // area is still the current one and steptime is not added.
            if (stopTfl & tfl) {
                route->stopEvent = RSE_USETRAVELTYPE;
                route->endArea = curarea;
                route->endContents = aasworld.areaSettings[curarea].contents;
                route->endTravelFlags = tfl;
                VectorCopy(reach->start, route->endPos);
                return 1;
            }
            // Here the travel flags come from the contents of the area being entered. The stop is
            // therefore placed at the far end, with the step's time included.
            int contentsTfl = AAS_AreaContentsTravelFlags(reach->areanum);
            if (stopTfl & contentsTfl) {
                route->stopEvent = RSE_USETRAVELTYPE;
                route->endArea = reach->areanum;
                route->endContents = aasworld.areaSettings[reach->areanum].contents;
                route->endTravelFlags = contentsTfl;
                VectorCopy(reach->end, route->endPos);
                route->time += steptime;
                return 1;
            }
        }
        aasReachabilityAreas_t *passed = &aasworld.reachabilityAreas[reachnum];
        // The loop runs one past the list: first the areas crossed on the way, then, at j ==
        // numAreas, the destination itself. With two areas passed, three are tested.
        for (int j = 0; j <= passed->numAreas; j++) {
            int area = j < passed->numAreas ? aasworld.reachabilityAreaIndex[passed->firstArea + j] : reach->areanum;
            int contents = aasworld.areaSettings[area].contents;
            if ((stopEvent & RSE_ENTERCONTENTS) && (contents & stopContents)) {
                route->stopEvent = RSE_ENTERCONTENTS;
                route->endArea = area;
                route->endContents = contents;
                VectorCopy(reach->end, route->endPos);
                route->time += steptime;
                return 1;
            }
            // Entering the wanted area reports the start of the reachability and leaves out the
            // step's time, unlike the contents stop above, which reports the end and counts it.
            if ((stopEvent & RSE_ENTERAREA) && area == stopAreaNum) {
                route->stopEvent = RSE_ENTERAREA;
                route->endArea = stopAreaNum;
                route->endContents = contents;
                VectorCopy(reach->start, route->endPos);
                return 1;
            }
        }
        // No event stopped this step, so it is committed. If a limit ends the walk below, the
        // route describes the last area actually reached.
        route->time += steptime;
        route->endArea = reach->areanum;
        route->endContents = aasworld.areaSettings[reach->areanum].contents;
        route->endTravelFlags = AAS_TravelFlagForType(reach->traveltype);
        VectorCopy(reach->end, route->endPos);
        curarea = reach->areanum;
        VectorCopy(reach->end, curorigin);
        // The time limit is tested after the step, so route->time may exceed it. The result is
        // still a success if that last step arrived at the goal; a maxTime of 0 turns the limit
        // off.
        if (maxTime && route->time > maxTime) return curarea == goalAreaNum;
        if (curarea == goalAreaNum) return 1;
        // i counts from 0, so with maxAreas 3 the walk gives up after the step with i == 2. The
        // second test ends a route that circles without reaching the goal.
        if ((maxAreas && i + 1 >= maxAreas) || i + 1 >= aasworld.numAreas) return 0;
    }
}

// ===========================================================================
// reachability walks
// ===========================================================================

void AAS_ReachabilityFromNum(int num, aasReachability_t *reach) {
    // A number out of range, or a world not yet initialized, gives a zeroed reachability, so the
    // caller never reads stale contents.
    if (!aasworld.initialized || num < 0 || num >= aasworld.reachabilitySize) {
        memset(reach, 0, sizeof(*reach));
        return;
    }
    *reach = aasworld.reachability[num];
}

int AAS_NextAreaReachability(int areanum, int reachnum) {
    if (!aasworld.initialized) return 0;
    if (areanum < 1 || areanum >= aasworld.numAreas) {
        botimport.Print(BOTPRINT_ERROR, "AAS_NextAreaReachability: areanum %d out of range\n", areanum);
        return 0;
    }
    aasAreaSettings_t *s = &aasworld.areaSettings[areanum];
    // Passing 0 starts the walk and a return of 0 ends it. An area with firstreachablearea 10 and
    // three reachabilities yields 10, 11 and 12, then 0 because 13 is past its range.
    if (!reachnum) return s->firstreachablearea;
    if (reachnum < s->firstreachablearea) {
        botimport.Print(BOTPRINT_FATAL, "AAS_NextAreaReachability: reachnum < settings->firstreachableara");
        return 0;
    }
    reachnum++;
    return reachnum < s->firstreachablearea + s->numreachableareas ? reachnum : 0;
}

int AAS_NextModelReachability(int num, int modelnum) {
    // This is an iterator as well: 0 starts at entry 1, and passing the last result continues with
    // the entry after it.
    if (num < 1) num = 1;
    else if (num >= aasworld.reachabilitySize) return 0;
    else num++;
    for (int i = num; i < aasworld.reachabilitySize; i++) {
        aasReachability_t *reach = &aasworld.reachability[i];
        int type = reach->traveltype & TRAVELTYPE_MASK;
        if (type == TRAVEL_ELEVATOR && reach->facenum == modelnum) return i;
        // For this travel type only the low 16 bits of facenum are compared with the model number,
        // whereas an elevator is compared by the whole value.
        if (type == TRAVEL_FUNCBOB && (reach->facenum & 0x0000ffff) == modelnum) return i;
    }
    return 0;
}

// ===========================================================================
// random goals and hiding areas
// ===========================================================================

int AAS_RandomGoalArea(int areanum, int travelflags, int *goalareanum, vec3_t goalorigin) {
    if (!AAS_AreaReachability(areanum)) return 0;
    // The random value is scaled to 0 up to numAreas inclusive. With 1000 areas, a draw of 16384
    // gives 500; the two ends, 0 and 1000, are not usable areas and become 1 in the loop.
    int n = (int)((float)(rand() & 0x7fff) * (float)aasworld.numAreas * (1.0f / 32767.0f));
    // Starting at the random area and wrapping round to 1, numAreas passes are enough to try every
    // area once, so 0 is returned only when none qualifies.
    for (int i = 0; i < aasworld.numAreas; i++, n++) {
        if (n < 1 || n >= aasworld.numAreas) n = 1;
        if (!AAS_AreaReachability(n) || !aasworld.initialized) continue;
        // The area the bot is in needs no route to itself and may be chosen as the goal.
        if (n != areanum) {
            int t = AAS_AreaTravelTimeToGoalArea(areanum, aasworld.areas[areanum].center, n, travelflags);
            if (t < 1) continue;
        }
        // A swim area needs no floor, so its center serves as the goal without a drop trace.
        if (AAS_AreaSwim(n)) {
            *goalareanum = n;
            VectorCopy(aasworld.areas[n].center, goalorigin);
            return 1;
        }
        vec3_t start, end;
        VectorCopy(aasworld.areas[n].center, start);
        // A center in solid is only logged. The trace below decides whether the area can be used.
        if (!AAS_PointAreaNum(start)) Log_Write("area %d center %f %f %f in solid?", n, start[0], start[1], start[2]);
        VectorCopy(start, end);
        // The center may hang in the air, so a crouching box is dropped up to 300 units to find a
        // place to stand. The -1 leaves entities out of the trace.
        end[2] -= 300;
        aasTrace_t trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, -1);
        // The drop must hit something, end in the same area and find more than 300 square units of
        // ground there. Otherwise the goal could lie in a neighbouring area or on a sliver of
        // floor.
        if (!trace.startSolid && trace.fraction < 1 && AAS_PointAreaNum(trace.endPos) == n &&
            AAS_AreaGroundFaceArea(n) > 300) {
            *goalareanum = n;
            VectorCopy(trace.endPos, goalorigin);
            return 1;
        }
    }
    return 0;
}

// Reports every pair of areas as not visible to each other, whatever the arguments.
int AAS_AreaVisible(int srcarea, int destarea) {
    (void)srcarea;
    (void)destarea;
    return 0;
}

int AAS_BridgeWalkable(int areanum) {
    (void)areanum;
    return 0;
}

// The distance runs from the point to its projection on the line through v1 and v2.
float DistancePointToLine(vec3_t v1, vec3_t v2, vec3_t point) {
    vec3_t vec, proj;
    AAS_ProjectPointOntoVector(point, v1, v2, proj);
    VectorSubtract(point, proj, vec);
    return VectorLength(vec);
}

int AAS_NearestHideArea(int srcnum, vec3_t origin, int areanum, int enemynum, vec3_t enemyorigin, int enemyareanum,
                        int travelflags) {
    (void)srcnum;
    (void)enemynum;
    if (areanum < 1 || areanum >= aasworld.numAreas) return 0;
    // A zero in this array means that no time has been stored for the area yet, which is why
    // computed times are kept at 1 or more.
    unsigned short *hidetraveltimes = (unsigned short *)GetClearedMemory((uint32_t)(aasworld.numAreas * sizeof(unsigned short)));
    // Each area has one fixed entry that doubles as its queue node, so an area can be in the queue
    // only once and the queue needs no allocations of its own.
    aasRoutingUpdate_t *updates = (aasRoutingUpdate_t *)GetClearedMemory((uint32_t)(aasworld.numAreas * sizeof(aasRoutingUpdate_t)));
    int besttraveltime = 0, bestarea = 0;
    aasRoutingUpdate_t *first = nullptr, *last = nullptr;
    aasRoutingUpdate_t *cur = &updates[areanum];
    cur->areaNum = areanum;
    VectorCopy(origin, cur->start);
    cur->tmpTravelTime = 0;
    while (cur) {
        // The mark is cleared on leaving the queue, so that a shorter time found later can queue
        // the area again.
        cur->inList = 0;
        aasAreaSettings_t *s = &aasworld.areaSettings[cur->areaNum];
        for (int i = 0; i < s->numreachableareas; i++) {
            aasReachability_t *reach = &aasworld.reachability[s->firstreachablearea + i];
            if (AAS_TravelFlagForType(reach->traveltype) & ~travelflags) continue;
            if (AAS_AreaContentsTravelFlags(reach->areanum) & ~travelflags) continue;
            // The enemy's own area is never entered, neither as a hiding place nor on the way to
            // one.
            if (reach->areanum == enemyareanum) continue;
            // times saturate: a sum wrapped to 0 would read as "none yet" and
            // two areas could requeue each other for ever
            float t = (float)cur->tmpTravelTime + (float)reach->traveltime + (float)AAS_AreaTravelTime(cur->areaNum, cur->start, reach->start);
            vec3_t p, v1, v2;
            // p is the enemy's position projected on the path from cur->start to reach->end. It
            // serves as the closest point of approach only if it lies between those ends on all
            // three axes; otherwise the distance to reach->end is used.
            AAS_ProjectPointOntoVector(enemyorigin, cur->start, reach->end, p);
            int j;
            for (j = 0; j < 3; j++)
                if ((p[j] > cur->start[j] && p[j] > reach->end[j]) || (p[j] < cur->start[j] && p[j] < reach->end[j]))
                    break;
            if (j < 3) VectorSubtract(enemyorigin, reach->end, v2);
            else VectorSubtract(enemyorigin, p, v2);
            float dist2 = VectorLength(v2);
            // A path passing within 40 units of the enemy is dropped. From (0,0,0) to (100,0,0)
            // with the enemy at (50,30,0), p is (50,0,0) and the distance 30, so this reachability
            // is skipped.
            if (dist2 < 40) continue;
            VectorSubtract(enemyorigin, cur->start, v1);
            float dist1 = VectorLength(v1);
            // Moving nearer to the enemy costs 10 per unit: going from 200 to 150 units away adds
            // 500 to the time, which favours paths leading away.
            if (dist2 < dist1) t += (dist1 - dist2) * 10.0f;
            // The negated comparison also sends a NaN to 65535, and the lower bound keeps 0 free
            // for its meaning of no time.
            unsigned short time = !(t < 65535.0f) ? 65535 : t < 1 ? 1 : (unsigned short)t;
            int target = reach->areanum;
            // An area is accepted only if it beats both the best time overall and its own stored
            // time, so besttraveltime only falls and the search runs out of work.
            if ((!besttraveltime || time < besttraveltime) && (!hidetraveltimes[target] || hidetraveltimes[target] > time)) {
                hidetraveltimes[target] = time;
                aasRoutingUpdate_t *u = &updates[target];
                u->areaNum = target;
                u->tmpTravelTime = time;
                VectorCopy(reach->end, u->start);
                besttraveltime = time;
                bestarea = target;  // every area counts as hidden: there is no visibility data
                if (!u->inList) {
                    u->inList = 1;
                    u->next = nullptr;
                    u->prev = last;
                    if (last) last->next = u;
                    else first = u;
                    last = u;
                }
            }
        }
        // The head is taken off before its area is expanded, so that area can be appended again
        // without damaging the list.
        cur = first;
        if (first) {
            first = first->next;
            if (first) first->prev = nullptr;
            else last = nullptr;
        }
    }
    FreeMemory(updates);
    FreeMemory(hidetraveltimes);
    return bestarea;
}

// ===========================================================================
// alternative route goals
// ===========================================================================

void AAS_InitAlternativeRouting(void) {
    // Running this for another map replaces the old arrays, since the number of areas may differ.
    // The contents need no clearing here because each goal query resets the marks itself.
    if (midrangeareas) FreeMemory(midrangeareas);
    midrangeareas = (midRangeArea_t *)GetMemory((uint32_t)((aasworld.numAreas + 1) * sizeof(midRangeArea_t)));
    if (clusterareas) FreeMemory(clusterareas);
    clusterareas = (int *)GetMemory((uint32_t)((aasworld.numAreas + 1) * sizeof(int)));
    numclusterareas = 0;
}

void AAS_ShutdownAlternativeRouting(void) {
    if (midrangeareas) FreeMemory(midrangeareas);
    // The null pointer also makes later goal queries return 0 instead of using freed memory.
    midrangeareas = nullptr;
    if (clusterareas) FreeMemory(clusterareas);
    clusterareas = nullptr;
    numclusterareas = 0;
}

// Collects the valid mid-range areas joined to areanum through faces into
// clusterareas, clearing their marks.
void AAS_AltRoutingFloodCluster_r(int areanum) {
    // The caller resets numclusterareas first. Marks are cleared as areas are collected, so none
    // is listed twice and numAreas entries are enough for the list.
    int(*stack)[2] = (int(*)[2])GetMemory((uint32_t)(aasworld.numAreas * 2 * sizeof(int)));
    clusterareas[numclusterareas++] = areanum;
    midrangeareas[areanum].valid = 0;
    AAS_FloodFaces(areanum, stack, aasworld.numAreas, [](int, const aasFace_t *, int other) {
        if (other < 1 || other >= aasworld.numAreas || !midrangeareas[other].valid) return 0;
        clusterareas[numclusterareas++] = other;
        midrangeareas[other].valid = 0;
        return 1;
    });
    FreeMemory(stack);
}

int AAS_AlternativeRouteGoals(vec3_t start, int startAreaNum, vec3_t goal, int goalAreaNum, int travelFlags,
                              aasAltRouteGoal_t *altRouteGoals, int maxAltRouteGoals, int type) {
    (void)goal;
    if (!startAreaNum || !goalAreaNum || !midrangeareas) return 0;
    if (startAreaNum < 0 || startAreaNum >= aasworld.numAreas || goalAreaNum < 0 || goalAreaNum >= aasworld.numAreas) return 0;
    // If there is no direct route this is 0, every nonzero start time then exceeds the limit
    // below, and no goals are returned.
    int goaltraveltime = AAS_AreaTravelTimeToGoalArea(startAreaNum, start, goalAreaNum, travelFlags);
    memset(midrangeareas, 0, aasworld.numAreas * sizeof(midRangeArea_t));
    int nummidrangeareas = 0;
    for (int i = 1; i < aasworld.numAreas; i++) {
        int contents = aasworld.areaSettings[i].contents;
        if (!(type & ALTROUTEGOAL_ALL) && !((type & ALTROUTEGOAL_CLUSTERPORTALS) && (contents & AREACONTENTS_CLUSTERPORTAL)) &&
            !((type & ALTROUTEGOAL_VIEWPORTALS) && (contents & AREACONTENTS_VIEWPORTAL)))
            continue;
        if (!AAS_AreaReachability(i)) continue;
        int starttime = AAS_AreaTravelTimeToGoalArea(startAreaNum, start, i, travelFlags);
        // An area qualifies if reaching it takes at most 1.1 times the direct route and going on
        // from it at most 0.8 times. For a direct time of 1000 these limits are 1100 and 800,
        // which excludes places about as far from the goal as the start.
        if (!starttime || (float)starttime > (float)goaltraveltime * 1.1f) continue;
        int goaltime = AAS_AreaTravelTimeToGoalArea(i, nullptr, goalAreaNum, travelFlags);
        if (!goaltime || (float)goaltime > (float)goaltraveltime * 0.8f) continue;
        midrangeareas[i].valid = 1;
        midrangeareas[i].startTime = (unsigned short)starttime;
        midrangeareas[i].goalTime = (unsigned short)goaltime;
        Log_Write("%d midrange area %d", nummidrangeareas, i);
        nummidrangeareas++;
    }
    int numaltroutegoals = 0;
    for (int i = 1; i < aasworld.numAreas && numaltroutegoals < maxAltRouteGoals; i++) {
        if (!midrangeareas[i].valid) continue;
        numclusterareas = 0;
        // The flood clears the marks of the whole group, so the outer loop meets each group once,
        // at its lowest numbered area.
        AAS_AltRoutingFloodCluster_r(i);
        vec3_t mid;
        VectorClear(mid);
        // The average of the centers may fall outside the group. The member nearest to it is
        // therefore taken, so that the goal is a real area.
        for (int j = 0; j < numclusterareas; j++) VectorAdd(mid, aasworld.areas[clusterareas[j]].center, mid);
        VectorScale(mid, 1.0f / numclusterareas, mid);
        float bestdist = 999999;
        int bestareanum = 0;
        for (int j = 0; j < numclusterareas; j++) {
            vec3_t dir;
            VectorSubtract(mid, aasworld.areas[clusterareas[j]].center, dir);
            float dist = VectorLength(dir);
            if (dist < bestdist) {
                bestdist = dist;
                bestareanum = clusterareas[j];
            }
        }
        aasAltRouteGoal_t *g = &altRouteGoals[numaltroutegoals++];
        VectorCopy(aasworld.areas[bestareanum].center, g->origin);
        g->areaNum = bestareanum;
        g->startTravelTime = midrangeareas[bestareanum].startTime;
        g->goalTravelTime = midrangeareas[bestareanum].goalTime;
        // This is the cost of the detour: 700 to the area and 500 onward against a direct 1000
        // gives 200.
        g->extraTravelTime = (uint16_t)(midrangeareas[bestareanum].startTime + midrangeareas[bestareanum].goalTime - goaltraveltime);
    }
    return numaltroutegoals;
}
