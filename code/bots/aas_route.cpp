// aas_route.cpp -- routing: the set-up tables (incoming links, in-area
// times, portal crossing times, areas passed by reachabilities), the area
// and portal caches computed per goal on first use, the route queries, the
// age list that frees the oldest caches when memory runs low, and enabling
// and disabling areas; last, the route cache file "maps/<name>.rcd" that saves
// the caches of one game for the next on the same navigation data.
//
// Travel times are 16-bit and wrap; every search runs on a first-in
// first-out queue of preallocated update records.
#include <cmath>

#include "bots/aas_local.h"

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

// The head of the goal list a cache belongs in: its cluster's list of its
// goal's cluster area (area caches), its goal area's (portal caches).
static aasRoutingCache_t **AAS_GoalList(const aasRoutingCache_t *cache) {
    if (cache->type == CACHETYPE_AREA)
        return &aasworld.clusterAreaCache[cache->cluster][AAS_ClusterAreaNum(cache->cluster, cache->areaNum)];
    return &aasworld.portalCache[cache->areaNum];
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
    // a point from the game or the file may lie anywhere, even at infinity:
    // a time too long for 16 bits is the longest one, never 0 ("no route")
    if (!(dist < 65535.0f)) return 65535;
    int intdist = (int)dist;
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
    // Every cache is on the age list: free them there, then the directories
    // unwalked. A map load comes here after the engine may have released the
    // hunk, so the loaded world's clusters must not be read.
    while (aasworld.oldestCache) AAS_FreeRoutingCache(aasworld.oldestCache);
    void **tables[] = {
        (void **)&aasworld.clusterAreaCache,   (void **)&aasworld.portalCache,
        (void **)&aasworld.areaTravelTimes,    (void **)&aasworld.portalMaxTravelTimes, (void **)&aasworld.reversedReachability,
        (void **)&aasworld.areaUpdate,         (void **)&aasworld.portalUpdate,         (void **)&aasworld.reachabilityAreas,
        (void **)&aasworld.reachabilityAreaIndex, (void **)&aasworld.areaContentsTravelFlags, (void **)&aasworld.zeroTravelTimes,
    };
    for (void **t : tables) {
        if (*t) FreeMemory(*t);
        *t = nullptr;
    }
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
        // area caches toward portal areas serve the portal caches
        if (cache->type == CACHETYPE_AREA && aasworld.areaSettings[cache->areaNum].cluster < 0) continue;
        AAS_UnlinkFromGoalList(cache, AAS_GoalList(cache));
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

// ===========================================================================
// the route cache file
// ===========================================================================
//
// "maps/<name>.rcd", little-endian: a 32-byte header (ident, version, the
// world's area and cluster counts, the CRCs of its area and cluster records,
// the counts of portal and area caches), then every portal cache and every
// area cache as one record of 88 + 3n bytes for n entries. Records are
// written and read field by field; the 40 bytes where the list links stand
// in memory, and the padding, are zeros. Changing the layout makes every
// saved file unreadable.

#define RCID (('C' << 24) + ('R' << 16) + ('E' << 8) + 'M')  // "MERC"
#define RCVERSION 2

enum {
    RC_HEADER_SIZE = 32,  // 8 int32: ident, version, areas, clusters, area CRC, cluster CRC, portal caches, area caches
    RC_RECORD_BASE = 88,  // a record's length without its 3 bytes an entry
    // offsets in a record
    RC_TYPE = 0,      // uint8, then 3 bytes padding
    RC_TIME = 4,      // float32
    RC_SIZE = 8,      // int32, 88 + 3n
    RC_CLUSTER = 12,  // int32
    RC_AREA = 16,     // int32
    RC_ORIGIN = 20,   // 3 float32
    RC_START = 32,    // float32
    RC_FLAGS = 36,    // int32; 40 reserved bytes follow
    RC_TIMES = 80,    // n uint16, 8 bytes padding, then n uint8 reachability choices
};

static void RC_PutLong(uint8_t *at, int32_t v) {
    v = LittleLong(v);
    memcpy(at, &v, 4);
}
static void RC_PutFloat(uint8_t *at, float f) {
    f = LittleFloat(f);
    memcpy(at, &f, 4);
}
static int32_t RC_GetLong(const uint8_t *at) {
    int32_t v;
    memcpy(&v, at, 4);
    return LittleLong(v);
}
static float RC_GetFloat(const uint8_t *at) {
    float f;
    memcpy(&f, at, 4);
    return LittleFloat(f);
}

// "maps/<name>.rcd" of the loaded map, after the navigation file's name check.
static int AAS_RouteCacheFileName(char *path, int size) {
    if (!AAS_SafeMapName(aasworld.mapName)) return 0;
    Com_sprintf(path, size, "maps/%s.rcd", aasworld.mapName);
    return 1;
}

// The header fields that tie a file to the loaded world: the area and
// cluster counts and the CRCs of their records (little-endian, as loaded).
static void AAS_RouteCacheWorldFields(int32_t fields[4]) {
    fields[0] = aasworld.numAreas;
    fields[1] = aasworld.numClusters;
    fields[2] = CRC_ProcessString((const unsigned char *)aasworld.areas, aasworld.numAreas * (int)sizeof(aasArea_t));
    fields[3] = CRC_ProcessString((const unsigned char *)aasworld.clusters, aasworld.numClusters * (int)sizeof(aasCluster_t));
}

static int AAS_RoutingSetUp(void) { return aasworld.loaded && aasworld.portalCache && aasworld.clusterAreaCache; }

// Every cache in the file's order: the portal caches of area 0, 1, ..., then
// the area caches of cluster 0, 1, ... by cluster area; each list from its head.
template <class F>
static void AAS_ForEachCache(F &&fn) {
    for (int i = 0; i < aasworld.numAreas; i++)
        for (aasRoutingCache_t *cache = aasworld.portalCache[i]; cache; cache = cache->next) fn(cache);
    for (int i = 0; i < aasworld.numClusters; i++)
        for (int j = 0; j < aasworld.clusters[i].numareas; j++)
            for (aasRoutingCache_t *cache = aasworld.clusterAreaCache[i][j]; cache; cache = cache->next) fn(cache);
}

static int AAS_CacheEntries(const aasRoutingCache_t *cache) { return (cache->size - (int)sizeof(aasRoutingCache_t)) / 3; }

// Fills rec with the cache's record; its length.
static int AAS_PutCacheRecord(uint8_t *rec, const aasRoutingCache_t *cache) {
    int n = AAS_CacheEntries(cache), size = RC_RECORD_BASE + 3 * n;
    memset(rec, 0, (size_t)size);
    rec[RC_TYPE] = cache->type;
    RC_PutFloat(rec + RC_TIME, cache->time);
    RC_PutLong(rec + RC_SIZE, size);
    RC_PutLong(rec + RC_CLUSTER, cache->cluster);
    RC_PutLong(rec + RC_AREA, cache->areaNum);
    for (int i = 0; i < 3; i++) RC_PutFloat(rec + RC_ORIGIN + 4 * i, cache->origin[i]);
    RC_PutFloat(rec + RC_START, cache->startTravelTime);
    RC_PutLong(rec + RC_FLAGS, cache->travelFlags);
    for (int i = 0; i < n; i++) {
        int16_t t = LittleShort((int16_t)cache->travelTimes[i]);
        memcpy(rec + RC_TIMES + 2 * i, &t, 2);
    }
    memcpy(rec + RC_TIMES + 2 * n + 8, cache->reachabilities, (size_t)n);
    return size;
}

void AAS_WriteRouteCache(void) {
    if (!AAS_RoutingSetUp()) return;  // nothing routed to save
    char filename[64];
    if (!AAS_RouteCacheFileName(filename, sizeof(filename))) {
        AAS_Error("can't write maps/%s.rcd (bad map name)\n", aasworld.mapName);
        return;
    }
    int numportalcaches = 0, numareacaches = 0, maxentries = 0;
    AAS_ForEachCache([&](aasRoutingCache_t *cache) {
        if (cache->type == CACHETYPE_AREA) numareacaches++;
        else numportalcaches++;
        if (AAS_CacheEntries(cache) > maxentries) maxentries = AAS_CacheEntries(cache);
    });
    fileHandle_t fp = 0;
    botimport.FS_FOpenFile(filename, &fp, FSMODE_WRITE);
    if (!fp) {
        AAS_Error("Unable to open file: %s\n", filename);
        return;
    }
    uint8_t header[RC_HEADER_SIZE];
    int32_t world[4];
    AAS_RouteCacheWorldFields(world);
    RC_PutLong(header, RCID);
    RC_PutLong(header + 4, RCVERSION);
    for (int i = 0; i < 4; i++) RC_PutLong(header + 8 + 4 * i, world[i]);
    RC_PutLong(header + 24, numportalcaches);
    RC_PutLong(header + 28, numareacaches);
    botimport.FS_Write(header, RC_HEADER_SIZE, fp);
    // one record at a time through a block the largest fits
    uint8_t *rec = (uint8_t *)GetMemory((uint32_t)(RC_RECORD_BASE + 3 * maxentries));
    int written = 0;
    AAS_ForEachCache([&](aasRoutingCache_t *cache) {
        int size = AAS_PutCacheRecord(rec, cache);
        botimport.FS_Write(rec, size, fp);
        written += size;
    });
    FreeMemory(rec);
    botimport.FS_FCloseFile(fp);
    botimport.Print(BOTPRINT_MESSAGE, "\nroute cache written to %s\n", filename);
    botimport.Print(BOTPRINT_MESSAGE, "written %d bytes of routing cache\n", written);
}

// Reads len bytes when the file has that many of its *left; 0 otherwise.
static int AAS_ReadCacheBytes(fileHandle_t fp, void *buffer, int len, int *left) {
    if (len > *left) return 0;
    *left -= len;
    return !len || botimport.FS_Read(buffer, len, fp) == len;
}

static int AAS_AreaInCluster(int areanum, int clusternum) {
    int cluster = aasworld.areaSettings[areanum].cluster;
    if (cluster >= 0) return cluster == clusternum;
    const aasPortal_t *portal = &aasworld.portals[-cluster];
    return portal->frontcluster == clusternum || portal->backcluster == clusternum;
}

// 1 when a cache of the type for this goal has its place in the directories.
static int AAS_CacheGoalFits(int type, int clusternum, int areanum) {
    if (clusternum < 1 || clusternum >= aasworld.numClusters || areanum < 1 || areanum >= aasworld.numAreas) return 0;
    if (type == CACHETYPE_PORTAL) return 1;
    if (!AAS_AreaInCluster(areanum, clusternum)) return 0;
    int i = AAS_ClusterAreaNum(clusternum, areanum);
    return i >= 0 && i < aasworld.clusters[clusternum].numareas;
}

// A reachability choice the queries add to an entry's area's first
// reachability must stay among that area's own (0 always does: it is what
// entries without a choice hold).
static int AAS_ChoiceFits(int choice, int areanum) { return !choice || choice < aasworld.areaSettings[areanum].numreachableareas; }

static int AAS_CacheChoicesFit(const aasRoutingCache_t *cache, int n) {
    if (cache->type == CACHETYPE_PORTAL) {
        for (int p = 1; p < n; p++)
            if (!AAS_ChoiceFits(cache->reachabilities[p], aasworld.portals[p].areanum)) return 0;
        return 1;
    }
    for (int a = 1; a < aasworld.numAreas; a++) {
        if (!AAS_AreaInCluster(a, cache->cluster)) continue;
        int j = AAS_ClusterAreaNum(cache->cluster, a);
        if (j >= 0 && j < n && !AAS_ChoiceFits(cache->reachabilities[j], a)) return 0;
    }
    return 1;
}

// One record of the type read back as a cache, not yet in any list; null
// when it does not fit the world or the file's *left bytes (nothing kept).
static aasRoutingCache_t *AAS_ReadCache(fileHandle_t fp, int *left, int type) {
    uint8_t fixed[RC_TIMES];
    if (!AAS_ReadCacheBytes(fp, fixed, RC_TIMES, left)) return nullptr;
    int clusternum = RC_GetLong(fixed + RC_CLUSTER), areanum = RC_GetLong(fixed + RC_AREA);
    if (fixed[RC_TYPE] != type || !AAS_CacheGoalFits(type, clusternum, areanum)) return nullptr;
    int n = type == CACHETYPE_PORTAL ? aasworld.numPortals : aasworld.clusters[clusternum].numreachabilityareas;
    if (RC_GetLong(fixed + RC_SIZE) != RC_RECORD_BASE + 3 * n || RC_RECORD_BASE + 3 * n - RC_TIMES > *left) return nullptr;
    aasRoutingCache_t *cache = AAS_AllocRoutingCache(n);
    cache->type = (unsigned char)type;
    cache->time = RC_GetFloat(fixed + RC_TIME);
    cache->cluster = clusternum;
    cache->areaNum = areanum;
    for (int i = 0; i < 3; i++) cache->origin[i] = RC_GetFloat(fixed + RC_ORIGIN + 4 * i);
    cache->startTravelTime = RC_GetFloat(fixed + RC_START);
    cache->travelFlags = RC_GetLong(fixed + RC_FLAGS);
    uint8_t padding[8];
    int ok = AAS_ReadCacheBytes(fp, cache->travelTimes, 2 * n, left) && AAS_ReadCacheBytes(fp, padding, 8, left) &&
             AAS_ReadCacheBytes(fp, cache->reachabilities, n, left);
    for (int i = 0; ok && i < n; i++) cache->travelTimes[i] = (unsigned short)LittleShort((int16_t)cache->travelTimes[i]);
    if (!ok || !AAS_CacheChoicesFit(cache, n)) {
        // in no list yet: only the byte count knows it
        aasrouting.routingcachesize -= cache->size;
        FreeMemory(cache);
        return nullptr;
    }
    return cache;
}

// Frees the count newest caches: those the reader has put in place.
static void AAS_DropNewestCaches(int count) {
    for (; count > 0 && aasworld.newestCache; count--) {
        aasRoutingCache_t *cache = aasworld.newestCache;
        AAS_UnlinkFromGoalList(cache, AAS_GoalList(cache));
        AAS_FreeRoutingCache(cache);
    }
}

// The open file of length bytes: 1 when its caches are in place.
static int AAS_ReadRouteCacheFile(fileHandle_t fp, int length, const char *filename) {
    uint8_t header[RC_HEADER_SIZE];
    if (!AAS_ReadCacheBytes(fp, header, RC_HEADER_SIZE, &length) || RC_GetLong(header) != RCID) {
        AAS_Error("%s is not a route cache dump\n", filename);
        return 0;
    }
    if (RC_GetLong(header + 4) != RCVERSION) {
        AAS_Error("route cache dump has wrong version %d, should be %d\n", RC_GetLong(header + 4), RCVERSION);
        return 0;
    }
    // written for other navigation data: silently none
    int32_t world[4];
    AAS_RouteCacheWorldFields(world);
    for (int i = 0; i < 4; i++)
        if (RC_GetLong(header + 8 + 4 * i) != world[i]) return 0;
    int numportalcaches = RC_GetLong(header + 24), numareacaches = RC_GetLong(header + 28), read = 0;
    int ok = numportalcaches >= 0 && numareacaches >= 0 &&
             ((int64_t)numportalcaches + numareacaches) * RC_RECORD_BASE <= length;
    for (int i = 0; ok && i < numportalcaches + numareacaches; i++) {
        aasRoutingCache_t *cache = AAS_ReadCache(fp, &length, i < numportalcaches ? CACHETYPE_PORTAL : CACHETYPE_AREA);
        if (!cache) {
            ok = 0;
            break;
        }
        AAS_LinkToGoalList(cache, AAS_GoalList(cache));
        AAS_LinkCache(cache);
        read++;
    }
    if (!ok) {
        AAS_DropNewestCaches(read);
        botimport.Print(BOTPRINT_WARNING, "%s is damaged, no route caches read\n", filename);
    }
    return ok;
}

int AAS_ReadRouteCache(void) {
    char filename[64];
    if (!AAS_RoutingSetUp() || !AAS_RouteCacheFileName(filename, sizeof(filename))) return 0;
    fileHandle_t fp = 0;
    int length = botimport.FS_FOpenFile(filename, &fp, FSMODE_READ);
    if (!fp) return 0;
    int result = AAS_ReadRouteCacheFile(fp, length, filename);
    botimport.FS_FCloseFile(fp);
    return result;
}
