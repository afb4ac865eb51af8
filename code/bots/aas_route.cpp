// aas_route.cpp -- routing: the set-up tables (incoming links, in-area
// times, portal crossing times, areas passed by reachabilities), the area
// and portal caches computed per goal on first use, the route queries, the
// age list that frees the oldest caches when memory runs low, and enabling
// and disabling areas. The route cache file is still the least of it.
//
// Travel times are 16-bit and wrap; every search runs on a first-in
// first-out queue of preallocated update records.
#include <cmath>

#include "bots/bots_local.h"

#define AAS_LOW_MEMORY 1048576   // free bytes below which old caches go
#define AAS_MAX_LINKS_PER_AREA 128  // reachabilities of an area that become incoming links
#define AAS_MAX_REACHABILITYAREAS 32

aasRouting_t aasrouting;

// ===========================================================================
// cache blocks and the age list
// ===========================================================================

aasRoutingCache_t *AAS_AllocRoutingCache(int numtraveltimes) {
    int size = (int)sizeof(aasRoutingCache_t) + numtraveltimes * 3;
    aasRoutingCache_t *cache = (aasRoutingCache_t *)GetClearedMemory((uint32_t)size);
    cache->size = size;
    cache->travelTimes = (unsigned short *)(cache + 1);
    cache->reachabilities = (unsigned char *)(cache->travelTimes + numtraveltimes);
    aasrouting.routingcachesize += size;
    return cache;
}

void AAS_UnlinkCache(aasRoutingCache_t *cache) {
    if (cache->timeNext) cache->timeNext->timePrev = cache->timePrev;
    else aasworld.newestCache = cache->timePrev;
    if (cache->timePrev) cache->timePrev->timeNext = cache->timeNext;
    else aasworld.oldestCache = cache->timeNext;
    cache->timeNext = cache->timePrev = nullptr;
}

void AAS_LinkCache(aasRoutingCache_t *cache) {
    cache->timeNext = nullptr;
    cache->timePrev = aasworld.newestCache;
    if (aasworld.newestCache) aasworld.newestCache->timeNext = cache;
    else aasworld.oldestCache = cache;
    aasworld.newestCache = cache;
}

void AAS_FreeRoutingCache(aasRoutingCache_t *cache) {
    AAS_UnlinkCache(cache);
    aasrouting.routingcachesize -= cache->size;
    FreeMemory(cache);
}

static void AAS_FreeCacheList(aasRoutingCache_t **head) {
    for (aasRoutingCache_t *cache = *head, *next; cache; cache = next) {
        next = cache->next;
        AAS_FreeRoutingCache(cache);
    }
    *head = nullptr;
}

// Takes a cache out of its goal's list.
static void AAS_UnlinkFromGoalList(aasRoutingCache_t *cache, aasRoutingCache_t **head) {
    if (cache->prev) cache->prev->next = cache->next;
    else *head = cache->next;
    if (cache->next) cache->next->prev = cache->prev;
    cache->prev = cache->next = nullptr;
}

static void AAS_LinkToGoalList(aasRoutingCache_t *cache, aasRoutingCache_t **head) {
    cache->prev = nullptr;
    cache->next = *head;
    if (*head) (*head)->prev = cache;
    *head = cache;
}

void AAS_RemoveRoutingCacheInCluster(int clusternum) {
    if (!aasworld.clusterAreaCache) return;
    aasCluster_t *cluster = &aasworld.clusters[clusternum];
    for (int i = 0; i < cluster->numareas; i++) AAS_FreeCacheList(&aasworld.clusterAreaCache[clusternum][i]);
}

void AAS_FreeAllPortalCache(void) {
    if (!aasworld.portalCache) return;
    for (int i = 0; i < aasworld.numAreas; i++) AAS_FreeCacheList(&aasworld.portalCache[i]);
    FreeMemory(aasworld.portalCache);
    aasworld.portalCache = nullptr;
}

void AAS_RemoveRoutingCacheUsingArea(int areanum) {
    int clusternum = aasworld.areaSettings[areanum].cluster;
    if (clusternum <= 0) {
        // a portal area (or none): both its clusters
        if (clusternum < 0 && -clusternum < aasworld.numPortals) {
            AAS_RemoveRoutingCacheInCluster(aasworld.portals[-clusternum].frontcluster);
            AAS_RemoveRoutingCacheInCluster(aasworld.portals[-clusternum].backcluster);
        }
    } else {
        AAS_RemoveRoutingCacheInCluster(clusternum);
    }
    if (aasworld.portalCache)
        for (int i = 0; i < aasworld.numAreas; i++) AAS_FreeCacheList(&aasworld.portalCache[i]);
}

void AAS_FreeAllClusterAreaCache(void) {
    if (!aasworld.clusterAreaCache) return;
    for (int i = 0; i < aasworld.numClusters; i++) AAS_RemoveRoutingCacheInCluster(i);
    FreeMemory(aasworld.clusterAreaCache);
    aasworld.clusterAreaCache = nullptr;
}

// ===========================================================================
// set-up tables
// ===========================================================================

// Area number of areanum inside cluster clusternum.
int AAS_ClusterAreaNum(int clusternum, int areanum) {
    int areacluster = aasworld.areaSettings[areanum].cluster;
    if (areacluster > 0) return aasworld.areaSettings[areanum].clusterareanum;
    aasPortal_t *portal = &aasworld.portals[-areacluster];
    return portal->frontcluster == clusternum ? portal->clusterareanum[0] : portal->clusterareanum[1];
}

unsigned short AAS_AreaTravelTime(int areanum, vec3_t start, vec3_t end) {
    vec3_t dir;
    VectorSubtract(start, end, dir);
    float dist = (float)sqrt((double)(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]));
    if (AAS_AreaCrouch(areanum)) dist *= 1.3f;
    else if (!AAS_AreaSwim(areanum)) dist *= 0.33f;
    // a point from the game may lie anywhere, even at infinity
    int intdist = dist < 2147483520.0f ? (int)dist : 0x7fffffff;
    return (unsigned short)(intdist < 1 ? 1 : intdist);
}

void AAS_InitClusterAreaCache(void) {
    int size = 0;
    for (int i = 0; i < aasworld.numClusters; i++) size += aasworld.clusters[i].numareas;
    // the row pointers, then every cluster's row of list heads
    aasRoutingCache_t ***rows = (aasRoutingCache_t ***)GetClearedMemory(
        (uint32_t)(aasworld.numClusters * sizeof(aasRoutingCache_t **) + size * sizeof(aasRoutingCache_t *)));
    aasRoutingCache_t **heads = (aasRoutingCache_t **)(rows + aasworld.numClusters);
    for (int i = 0; i < aasworld.numClusters; i++) {
        rows[i] = heads;
        heads += aasworld.clusters[i].numareas;
    }
    aasworld.clusterAreaCache = rows;
}

void AAS_InitPortalCache(void) {
    aasworld.portalCache = (aasRoutingCache_t **)GetClearedMemory((uint32_t)(aasworld.numAreas * sizeof(aasRoutingCache_t *)));
}

void AAS_InitRoutingUpdate(void) {
    if (aasworld.areaUpdate) FreeMemory(aasworld.areaUpdate);
    if (aasworld.portalUpdate) FreeMemory(aasworld.portalUpdate);
    int maxreach = 0;
    for (int i = 0; i < aasworld.numClusters; i++)
        if (aasworld.clusters[i].numreachabilityareas > maxreach) maxreach = aasworld.clusters[i].numreachabilityareas;
    aasworld.numAreaUpdates = maxreach;
    aasworld.areaUpdate = (aasRoutingUpdate_t *)GetClearedMemory((uint32_t)((maxreach + 1) * sizeof(aasRoutingUpdate_t)));
    aasworld.portalUpdate =
        (aasRoutingUpdate_t *)GetClearedMemory((uint32_t)((aasworld.numPortals + 1) * sizeof(aasRoutingUpdate_t)));
}

void AAS_CreateReversedReachability(void) {
    if (aasworld.reversedReachability) FreeMemory(aasworld.reversedReachability);
    uint32_t size = (uint32_t)(aasworld.numAreas * sizeof(aasReversedReachability_t) +
                               aasworld.reachabilitySize * sizeof(aasReversedLink_t));
    aasworld.reversedReachability = (aasReversedReachability_t *)GetClearedMemory(size);
    aasReversedLink_t *link = (aasReversedLink_t *)(aasworld.reversedReachability + aasworld.numAreas);
    aasworld.maxAreaLinks = 0;
    for (int i = 1; i < aasworld.numAreas; i++) {
        aasAreaSettings_t *s = &aasworld.areaSettings[i];
        if (s->numreachableareas >= AAS_MAX_LINKS_PER_AREA)
            botimport.Print(BOTPRINT_WARNING, "area %d has more than %d reachabilities\n", i, AAS_MAX_LINKS_PER_AREA);
        int n = s->numreachableareas < AAS_MAX_LINKS_PER_AREA ? s->numreachableareas : AAS_MAX_LINKS_PER_AREA;
        for (int j = 0; j < n; j++, link++) {
            int r = s->firstreachablearea + j;
            aasReversedReachability_t *rev = &aasworld.reversedReachability[aasworld.reachability[r].areanum];
            link->linkNum = r;
            link->areaNum = i;
            link->next = rev->first;
            rev->first = link;
            if (++rev->numLinks > aasworld.maxAreaLinks) aasworld.maxAreaLinks = rev->numLinks;
        }
    }
}

void AAS_CalculateAreaTravelTimes(void) {
    if (aasworld.areaTravelTimes) FreeMemory(aasworld.areaTravelTimes);
    // one block: the per-area pointers, every area's row pointers, then the
    // rows themselves (the pointers first keeps them aligned)
    uint64_t numrows = 0, numtimes = 0;
    for (int i = 0; i < aasworld.numAreas; i++) {
        int reach = aasworld.areaSettings[i].numreachableareas;
        numrows += reach;
        numtimes += (uint64_t)reach * aasworld.reversedReachability[i].numLinks;
    }
    uint64_t size = (uint64_t)aasworld.numAreas * sizeof(unsigned short **) + numrows * sizeof(unsigned short *) +
                    numtimes * sizeof(unsigned short);
    aasworld.areaTravelTimes = (unsigned short ***)GetClearedMemory((uint32_t)size);
    unsigned short **rowptr = (unsigned short **)(aasworld.areaTravelTimes + aasworld.numAreas);
    unsigned short *times = (unsigned short *)(rowptr + numrows);
    for (int i = 0; i < aasworld.numAreas; i++) {
        aasReversedReachability_t *rev = &aasworld.reversedReachability[i];
        aasAreaSettings_t *s = &aasworld.areaSettings[i];
        aasworld.areaTravelTimes[i] = rowptr;
        rowptr += s->numreachableareas;
        for (int k = 0; k < s->numreachableareas; k++) {
            unsigned short *row = times;
            aasworld.areaTravelTimes[i][k] = row;
            times += rev->numLinks;
            aasReachability_t *out = &aasworld.reachability[s->firstreachablearea + k];
            int m = 0;
            for (aasReversedLink_t *link = rev->first; link; link = link->next, m++)
                row[m] = AAS_AreaTravelTime(i, aasworld.reachability[link->linkNum].end, out->start);
        }
    }
}

int AAS_PortalMaxTravelTime(int portalnum) {
    int areanum = aasworld.portals[portalnum].areanum;
    int links = aasworld.reversedReachability[areanum].numLinks, maxt = 0;
    for (int k = 0; k < aasworld.areaSettings[areanum].numreachableareas; k++)
        for (int m = 0; m < links; m++)
            if (aasworld.areaTravelTimes[areanum][k][m] > maxt) maxt = aasworld.areaTravelTimes[areanum][k][m];
    return maxt;
}

void AAS_InitPortalMaxTravelTimes(void) {
    if (aasworld.portalMaxTravelTimes) FreeMemory(aasworld.portalMaxTravelTimes);
    aasworld.portalMaxTravelTimes = (int *)GetClearedMemory((uint32_t)((aasworld.numPortals + 1) * sizeof(int)));
    for (int i = 0; i < aasworld.numPortals; i++) aasworld.portalMaxTravelTimes[i] = AAS_PortalMaxTravelTime(i);
}

void AAS_InitReachabilityAreas(void) {
    if (aasworld.reachabilityAreas) FreeMemory(aasworld.reachabilityAreas);
    if (aasworld.reachabilityAreaIndex) FreeMemory(aasworld.reachabilityAreaIndex);
    aasworld.reachabilityAreas =
        (aasReachabilityAreas_t *)GetClearedMemory((uint32_t)((aasworld.reachabilitySize + 1) * sizeof(aasReachabilityAreas_t)));
    aasworld.reachabilityAreaIndex =
        (int *)GetClearedMemory((uint32_t)((aasworld.reachabilitySize + 1) * AAS_MAX_REACHABILITYAREAS * sizeof(int)));
    int numareas = 0;
    for (int i = 0; i < aasworld.reachabilitySize; i++) {
        aasReachability_t *reach = &aasworld.reachability[i];
        vec3_t start, end;
        int n = 0;
        switch (reach->traveltype & TRAVELTYPE_MASK) {
            case TRAVEL_WALKOFFLEDGE:
                VectorSet(start, reach->end[0], reach->end[1], reach->start[2]);
                VectorCopy(reach->end, end);
                n = 1;
                break;
            case TRAVEL_BARRIERJUMP:
            case TRAVEL_WATERJUMP:
                VectorCopy(reach->start, start);
                VectorSet(end, reach->start[0], reach->start[1], reach->end[2]);
                n = 1;
                break;
            case TRAVEL_GRAPPLE:
                VectorCopy(reach->start, start);
                VectorCopy(reach->end, end);
                n = 1;
                break;
            default: break;
        }
        if (n) n = AAS_TraceAreas(start, end, &aasworld.reachabilityAreaIndex[numareas], nullptr, AAS_MAX_REACHABILITYAREAS);
        aasworld.reachabilityAreas[i].firstArea = numareas;
        aasworld.reachabilityAreas[i].numAreas = n;
        numareas += n;
    }
}

// The route cache file is not written or read yet.
int AAS_ReadRouteCache(void) { return 0; }
void AAS_WriteRouteCache(void) {}

void AAS_InitRouting(void) {
    if (!aasworld.loaded) return;
    AAS_InitTravelFlagFromType();
    AAS_InitAreaContentsTravelFlags();
    AAS_InitRoutingUpdate();
    AAS_CreateReversedReachability();
    AAS_InitClusterAreaCache();
    AAS_InitPortalCache();
    AAS_CalculateAreaTravelTimes();
    AAS_InitPortalMaxTravelTimes();
    AAS_InitReachabilityAreas();
    // the time inside a goal area is 0 from every incoming link
    if (aasworld.zeroTravelTimes) FreeMemory(aasworld.zeroTravelTimes);
    aasworld.zeroTravelTimes = (unsigned short *)GetClearedMemory((uint32_t)((aasworld.maxAreaLinks + 1) * sizeof(unsigned short)));
    aasrouting.numareacacheupdates = 0;
    aasrouting.numportalcacheupdates = 0;
    aasrouting.routingcachesize = 0;
    aasrouting.max_routingcachesize = 1024 * (int)LibVarValue("max_routingcache", "4096");
    AAS_ReadRouteCache();
}

void AAS_FreeRoutingCaches(void) {
    AAS_FreeAllClusterAreaCache();
    AAS_FreeAllPortalCache();
    void **tables[] = {
        (void **)&aasworld.areaTravelTimes,    (void **)&aasworld.portalMaxTravelTimes, (void **)&aasworld.reversedReachability,
        (void **)&aasworld.areaUpdate,         (void **)&aasworld.portalUpdate,         (void **)&aasworld.reachabilityAreas,
        (void **)&aasworld.reachabilityAreaIndex, (void **)&aasworld.areaContentsTravelFlags, (void **)&aasworld.zeroTravelTimes,
    };
    for (void **t : tables) {
        if (*t) FreeMemory(*t);
        *t = nullptr;
    }
    // caches of a world whose directories are gone (none normally remain)
    while (aasworld.oldestCache) AAS_FreeRoutingCache(aasworld.oldestCache);
    // the world goes next (map load, shutdown): so do the division's arrays
    AAS_FreeClustering();
}

void AAS_RoutingInfo(void) {
    botimport.Print(BOTPRINT_MESSAGE, "%d area cache updates\n", aasrouting.numareacacheupdates);
    botimport.Print(BOTPRINT_MESSAGE, "%d portal cache updates\n", aasrouting.numportalcacheupdates);
    botimport.Print(BOTPRINT_MESSAGE, "%d bytes routing cache\n", aasrouting.routingcachesize);
}

// ===========================================================================
// cache computation
// ===========================================================================

static void AAS_QueueUpdate(aasRoutingUpdate_t **first, aasRoutingUpdate_t **last, aasRoutingUpdate_t *u) {
    if (u->inList) return;
    u->inList = 1;
    u->next = nullptr;
    u->prev = *last;
    if (*last) (*last)->next = u;
    else *first = u;
    *last = u;
}

static aasRoutingUpdate_t *AAS_DequeueUpdate(aasRoutingUpdate_t **first, aasRoutingUpdate_t **last) {
    aasRoutingUpdate_t *u = *first;
    if (!u) return nullptr;
    *first = u->next;
    if (*first) (*first)->prev = nullptr;
    else *last = nullptr;
    return u;
}

static void AAS_UpdateAreaRoutingCache(aasRoutingCache_t *cache) {
    int clusternum = cache->cluster;
    int n = aasworld.clusters[clusternum].numreachabilityareas;
    int j0 = AAS_ClusterAreaNum(clusternum, cache->areaNum);
    if (j0 >= n) return;
    int bad = ~cache->travelFlags;
    for (int i = 0; i < n; i++) aasworld.areaUpdate[i].inList = 0;
    aasRoutingUpdate_t *first = nullptr, *last = nullptr;
    aasRoutingUpdate_t *cur = &aasworld.areaUpdate[j0];
    cur->areaNum = cache->areaNum;
    cur->tmpTravelTime = (unsigned short)cache->startTravelTime;
    cur->areaTravelTimes = aasworld.zeroTravelTimes;
    cache->travelTimes[j0] = (unsigned short)cache->startTravelTime;
    while (cur) {
        cur->inList = 0;
        aasReversedReachability_t *rev = &aasworld.reversedReachability[cur->areaNum];
        int k = 0;
        for (aasReversedLink_t *link = rev->first; link; link = link->next, k++) {
            aasReachability_t *reach = &aasworld.reachability[link->linkNum];
            if (AAS_TravelFlagForType(reach->traveltype) & bad) continue;
            if (aasworld.areaSettings[reach->areanum].areaflags & AREA_DISABLED) continue;
            if (AAS_AreaContentsTravelFlags(reach->areanum) & bad) continue;
            int a = link->areaNum;
            int acluster = aasworld.areaSettings[a].cluster;
            if (acluster > 0 && acluster != clusternum) continue;
            int j = AAS_ClusterAreaNum(clusternum, a);
            if (j >= n) continue;
            unsigned short t = (unsigned short)(cur->tmpTravelTime + cur->areaTravelTimes[k] + reach->traveltime);
            if (cache->travelTimes[j] && cache->travelTimes[j] <= t) continue;
            cache->travelTimes[j] = t;
            cache->reachabilities[j] = (unsigned char)(link->linkNum - aasworld.areaSettings[a].firstreachablearea);
            aasRoutingUpdate_t *u = &aasworld.areaUpdate[j];
            u->areaNum = a;
            u->tmpTravelTime = t;
            u->areaTravelTimes = aasworld.areaTravelTimes[a][link->linkNum - aasworld.areaSettings[a].firstreachablearea];
            AAS_QueueUpdate(&first, &last, u);
        }
        cur = AAS_DequeueUpdate(&first, &last);
    }
}

// The cache of a goal's list computed for exactly these flags, taken out of
// the age list; null when there is none.
static aasRoutingCache_t *AAS_FindCache(aasRoutingCache_t *head, int travelflags) {
    for (aasRoutingCache_t *cache = head; cache; cache = cache->next)
        if (cache->travelFlags == travelflags) {
            AAS_UnlinkCache(cache);
            return cache;
        }
    return nullptr;
}

// A new, empty cache at the head of a goal's list.
static aasRoutingCache_t *AAS_NewCache(aasRoutingCache_t **head, int entries, int clusternum, int areanum, int travelflags) {
    aasRoutingCache_t *cache = AAS_AllocRoutingCache(entries);
    cache->cluster = clusternum;
    cache->areaNum = areanum;
    VectorCopy(aasworld.areas[areanum].center, cache->origin);
    cache->startTravelTime = 1;
    cache->travelFlags = travelflags;
    AAS_LinkToGoalList(cache, head);
    return cache;
}

// Every use stamps the cache and makes it the newest.
static aasRoutingCache_t *AAS_UseCache(aasRoutingCache_t *cache, int type) {
    cache->time = AAS_Time();
    cache->type = (unsigned char)type;
    AAS_LinkCache(cache);
    return cache;
}

aasRoutingCache_t *AAS_GetAreaRoutingCache(int clusternum, int areanum, int travelflags) {
    aasRoutingCache_t **head = &aasworld.clusterAreaCache[clusternum][AAS_ClusterAreaNum(clusternum, areanum)];
    aasRoutingCache_t *cache = AAS_FindCache(*head, travelflags);
    if (!cache) {
        cache = AAS_NewCache(head, aasworld.clusters[clusternum].numreachabilityareas, clusternum, areanum, travelflags);
        aasrouting.numareacacheupdates++;
        aasworld.frameRoutingUpdates++;
        AAS_UpdateAreaRoutingCache(cache);
    }
    return AAS_UseCache(cache, CACHETYPE_AREA);
}

static void AAS_UpdatePortalRoutingCache(aasRoutingCache_t *cache) {
    for (int i = 0; i <= aasworld.numPortals; i++) aasworld.portalUpdate[i].inList = 0;
    aasRoutingUpdate_t *first = nullptr, *last = nullptr;
    aasRoutingUpdate_t *cur = &aasworld.portalUpdate[aasworld.numPortals];
    cur->cluster = cache->cluster;
    cur->areaNum = cache->areaNum;
    cur->tmpTravelTime = (unsigned short)cache->startTravelTime;
    int goalcluster = aasworld.areaSettings[cache->areaNum].cluster;
    if (goalcluster < 0) cache->travelTimes[-goalcluster] = (unsigned short)cache->startTravelTime;
    while (cur) {
        cur->inList = 0;
        aasCluster_t *cluster = &aasworld.clusters[cur->cluster];
        aasRoutingCache_t *areacache = AAS_GetAreaRoutingCache(cur->cluster, cur->areaNum, cache->travelFlags);
        for (int i = 0; i < cluster->numportals; i++) {
            int portalnum = aasworld.portalIndex[cluster->firstportal + i];
            aasPortal_t *portal = &aasworld.portals[portalnum];
            if (portal->areanum == cur->areaNum) continue;
            int j = AAS_ClusterAreaNum(cur->cluster, portal->areanum);
            if (j >= cluster->numreachabilityareas || !areacache->travelTimes[j]) continue;
            unsigned short t = (unsigned short)(areacache->travelTimes[j] + cur->tmpTravelTime);
            if (cache->travelTimes[portalnum] && cache->travelTimes[portalnum] <= t) continue;
            cache->travelTimes[portalnum] = t;
            aasRoutingUpdate_t *u = &aasworld.portalUpdate[portalnum];
            u->cluster = portal->frontcluster == cur->cluster ? portal->backcluster : portal->frontcluster;
            u->areaNum = portal->areanum;
            u->tmpTravelTime = (unsigned short)(t + aasworld.portalMaxTravelTimes[portalnum]);
            AAS_QueueUpdate(&first, &last, u);
        }
        cur = AAS_DequeueUpdate(&first, &last);
    }
}

aasRoutingCache_t *AAS_GetPortalRoutingCache(int clusternum, int areanum, int travelflags) {
    aasRoutingCache_t **head = &aasworld.portalCache[areanum];
    aasRoutingCache_t *cache = AAS_FindCache(*head, travelflags);
    if (!cache) {
        cache = AAS_NewCache(head, aasworld.numPortals, clusternum, areanum, travelflags);
        aasrouting.numportalcacheupdates++;
        AAS_UpdatePortalRoutingCache(cache);
    }
    return AAS_UseCache(cache, CACHETYPE_PORTAL);
}

// ===========================================================================
// queries
// ===========================================================================

int AAS_FreeOldestCache(void) {
    for (aasRoutingCache_t *cache = aasworld.oldestCache; cache; cache = cache->timeNext) {
        if (cache->type == CACHETYPE_AREA) {
            // area caches toward portal areas serve the portal caches
            if (aasworld.areaSettings[cache->areaNum].cluster < 0) continue;
            int i = AAS_ClusterAreaNum(cache->cluster, cache->areaNum);
            AAS_UnlinkFromGoalList(cache, &aasworld.clusterAreaCache[cache->cluster][i]);
        } else {
            AAS_UnlinkFromGoalList(cache, &aasworld.portalCache[cache->areaNum]);
        }
        AAS_FreeRoutingCache(cache);
        return 1;
    }
    return 0;
}

static int AAS_PortalHasCluster(int portalnum, int clusternum) {
    return aasworld.portals[portalnum].frontcluster == clusternum || aasworld.portals[portalnum].backcluster == clusternum;
}

// The query after its initialised and same-area tests.
int AAS_RouteToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags, int *traveltime, int *reachnum) {
    if (areanum < 1 || areanum >= aasworld.numAreas) {
        if (botDeveloper)
            botimport.Print(BOTPRINT_ERROR, "AAS_AreaTravelTimeToGoalArea: areanum %d out of range\n", areanum);
        return 0;
    }
    if (goalareanum < 1 || goalareanum >= aasworld.numAreas) {
        if (botDeveloper)
            botimport.Print(BOTPRINT_ERROR, "AAS_AreaTravelTimeToGoalArea: goalareanum %d out of range\n", goalareanum);
        return 0;
    }
    if (!AAS_AreaReachability(areanum) || !AAS_AreaReachability(goalareanum)) return 0;
    while (AvailableMemory() < AAS_LOW_MEMORY)
        if (!AAS_FreeOldestCache()) break;
    if (AAS_AreaDoNotEnter(areanum) || AAS_AreaDoNotEnter(goalareanum)) travelflags |= TFL_DONOTENTER;
    int cs = aasworld.areaSettings[areanum].cluster, cg = aasworld.areaSettings[goalareanum].cluster;
    if (!cs || !cg) return 0;  // outside every cluster: no route
    int inside = 0;
    if (cs < 0 && cg > 0 && AAS_PortalHasCluster(-cs, cg)) inside = cg;
    else if (cg < 0 && cs > 0 && AAS_PortalHasCluster(-cg, cs)) inside = cs;
    else if (cs > 0 && cs == cg) inside = cs;
    if (inside) {
        aasRoutingCache_t *cache = AAS_GetAreaRoutingCache(inside, goalareanum, travelflags);
        int j = AAS_ClusterAreaNum(inside, areanum);
        if (j >= aasworld.clusters[inside].numreachabilityareas) return 0;
        if (cache->travelTimes[j]) {
            *reachnum = aasworld.areaSettings[areanum].firstreachablearea + cache->reachabilities[j];
            int t = cache->travelTimes[j];
            if (origin) t += AAS_AreaTravelTime(areanum, origin, aasworld.reachability[*reachnum].start);
            *traveltime = t;
            return 1;
        }
    }
    if (cg < 0) cg = aasworld.portals[-cg].frontcluster;
    aasRoutingCache_t *portalcache = AAS_GetPortalRoutingCache(cg, goalareanum, travelflags);
    if (cs < 0) {
        // a start on a portal: the portal cache holds its time; none is no route
        if (!portalcache->travelTimes[-cs]) return 0;
        *traveltime = portalcache->travelTimes[-cs];
        *reachnum = aasworld.areaSettings[areanum].firstreachablearea + portalcache->reachabilities[-cs];
        return 1;
    }
    aasCluster_t *cluster = &aasworld.clusters[cs];
    int besttime = 0, bestreachnum = -1;
    for (int i = 0; i < cluster->numportals; i++) {
        int portalnum = aasworld.portalIndex[cluster->firstportal + i];
        if (!portalcache->travelTimes[portalnum]) continue;
        aasRoutingCache_t *areacache = AAS_GetAreaRoutingCache(cs, aasworld.portals[portalnum].areanum, travelflags);
        int j = AAS_ClusterAreaNum(cs, areanum);
        if (j >= cluster->numreachabilityareas || !areacache->travelTimes[j]) continue;
        unsigned short t = (unsigned short)(portalcache->travelTimes[portalnum] + areacache->travelTimes[j] +
                                            aasworld.portalMaxTravelTimes[portalnum]);
        if (origin) {
            *reachnum = aasworld.areaSettings[areanum].firstreachablearea + areacache->reachabilities[j];
            t = (unsigned short)(t + AAS_AreaTravelTime(areanum, origin, aasworld.reachability[*reachnum].start));
        }
        if (!besttime || t < besttime) {
            besttime = t;
            bestreachnum = *reachnum;
        }
    }
    if (bestreachnum < 0) return 0;
    *reachnum = bestreachnum;
    *traveltime = besttime;
    return 1;
}

int AAS_AreaRouteToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags, int *traveltime, int *reachnum) {
    if (!aasworld.initialized) return 0;
    if (areanum == goalareanum) {
        *traveltime = 1;
        *reachnum = 0;
        return 1;
    }
    return AAS_RouteToGoalArea(areanum, origin, goalareanum, travelflags, traveltime, reachnum);
}

int AAS_AreaTravelTimeToGoalArea(int areaNum, vec3_t origin, int goalAreaNum, int travelFlags) {
    int traveltime, reachnum = 0;
    if (AAS_AreaRouteToGoalArea(areaNum, origin, goalAreaNum, travelFlags, &traveltime, &reachnum)) return traveltime;
    return 0;
}

int AAS_AreaReachabilityToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags) {
    int traveltime, reachnum = 0;
    if (AAS_AreaRouteToGoalArea(areanum, origin, goalareanum, travelflags, &traveltime, &reachnum)) return reachnum;
    return 0;
}

int AAS_EnableRoutingArea(int areaNum, int enable) {
    if (areaNum < 1 || areaNum >= aasworld.numAreas) {
        if (botDeveloper) botimport.Print(BOTPRINT_ERROR, "AAS_EnableRoutingArea: areanum %d out of range\n", areaNum);
        return 0;
    }
    int *flags = &aasworld.areaSettings[areaNum].areaflags;
    int old = *flags;
    if (enable >= 0) {
        if (enable) *flags &= ~AREA_DISABLED;
        else *flags |= AREA_DISABLED;
        if ((old ^ *flags) & AREA_DISABLED) AAS_RemoveRoutingCacheUsingArea(areaNum);
    }
    return !(old & AREA_DISABLED);
}

void AAS_CreateAllRoutingCache(void) {
    aasworld.initialized = 1;
    botimport.Print(BOTPRINT_MESSAGE, "AAS_CreateAllRoutingCache\n");
    for (int i = 1; i < aasworld.numAreas; i++) {
        if (!AAS_AreaReachability(i)) continue;
        for (int j = 1; j < aasworld.numAreas; j++) {
            if (i == j || !AAS_AreaReachability(j)) continue;
            AAS_AreaTravelTimeToGoalArea(i, aasworld.areas[i].center, j, TFL_DEFAULT);
        }
    }
    aasworld.initialized = 0;
}
