// aas_reach.cpp -- reachabilities: the store the generators fill, the area
// predicates, and the computation that completes a file without them. So
// far it holds the queries over stored reachabilities; a file that lacks
// them stays without (the computation is still to come).
#include "bots/bots_local.h"

int AAS_AreaReachability(int areanum) {
    if (areanum < 0 || areanum >= aasworld.numAreas) {
        AAS_Error("AAS_AreaReachability: areanum %d out of range\n", areanum);
        return 0;
    }
    return aasworld.areaSettings[areanum].numreachableareas;
}

// The first grounded or liquid area of the list, else its first area.
int AAS_BestReachableLinkArea(aasLink_t *areas) {
    for (aasLink_t *link = areas; link; link = link->nextOfEntity)
        if (aasworld.areaSettings[link->areaNum].areaflags & (AREA_GROUNDED | AREA_LIQUID)) return link->areaNum;
    for (aasLink_t *link = areas; link; link = link->nextOfEntity)
        if (link->areaNum) return link->areaNum;
    return 0;
}

void AAS_InitReachability(void) { aasworld.numReachabilityAreas = aasworld.numAreas; }

// Nothing is computed yet: no work is ever pending.
int AAS_ContinueInitReachability(float time) {
    (void)time;
    return 0;
}
