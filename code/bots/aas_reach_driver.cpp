// aas_reach_driver.cpp -- the reachability computation of a navigation file
// that lacks them (or when "forcereachability" asks), spread over the
// library's frames: the start after a map load, one step per frame running
// the pair and weapon generators over a slice of the areas, and the final
// stage that runs the entity generators and stores the links in the file's
// layout.
#include "bots/aas_local.h"

// Stepping of the running computation, set at its first step.
static struct {
    float framereachability;   // areas per step at most
    float reachability_delay;  // milliseconds per step at most
    int lastpercentage;        // progress in tenths of a percent printed last
} reachstep;

void AAS_AbortReachability(void) {
    AAS_ShutDownReachabilityHeap();
    if (areareachability) FreeMemory(areareachability);
    areareachability = nullptr;
}

void AAS_InitReachability(void) {
    AAS_AbortReachability();  // a computation of the previous map still running
    if (!aasworld.loaded) return;
    if (aasworld.reachabilitySize && !(int)LibVarGetValue("forcereachability")) {
        aasworld.numReachabilityAreas = aasworld.numAreas + 2;
        return;
    }
    calcgrapplereach = (int)LibVarGetValue("grapplereach");
    aasworld.saveFile = 1;
    aasworld.numReachabilityAreas = 1;
    AAS_SetupReachabilityHeap();
    areareachability = (aasReachLink_t **)GetClearedMemory(aasworld.numAreas * sizeof(aasReachLink_t *));
    AAS_SetWeaponJumpAreaFlags();
}

void AAS_StoreReachability(void) {
    if (aasworld.reachability) FreeMemory(aasworld.reachability);
    aasworld.reachability = (aasReachability_t *)GetClearedMemory((numlreachabilities + 10) * sizeof(aasReachability_t));
    aasworld.reachabilitySize = 1;
    for (int i = 0; i < aasworld.numAreas; i++) {
        aasAreaSettings_t *settings = &aasworld.areaSettings[i];
        settings->firstreachablearea = aasworld.reachabilitySize;
        settings->numreachableareas = 0;
        for (aasReachLink_t *lreach = areareachability[i]; lreach; lreach = lreach->next) {
            aasReachability_t *reach = &aasworld.reachability[settings->firstreachablearea + settings->numreachableareas];
            reach->areanum = lreach->areaNum;
            reach->facenum = lreach->faceNum;
            reach->edgenum = lreach->edgeNum;
            VectorCopy(lreach->start, reach->start);
            VectorCopy(lreach->end, reach->end);
            reach->traveltype = lreach->travelType;
            reach->traveltime = lreach->travelTime;
            settings->numreachableareas++;
        }
        aasworld.reachabilitySize += settings->numreachableareas;
    }
}

// The pair pass of area i: the first generator that makes a link wins.
static void AAS_PairReachabilities(int i) {
    for (int j = 1; j < aasworld.numAreas; j++) {
        if (i == j) continue;
        if (AAS_AreaTeleporter(i) && !AAS_AreaTeleporter(j) && !AAS_AreaJumpPad(j)) continue;
        if (AAS_ReachabilityExists(i, j)) continue;
        if (AAS_Reachability_Swim(i, j)) continue;
        if (AAS_Reachability_EqualFloorHeight(i, j)) continue;
        if (AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(i, j)) continue;
        if (AAS_Reachability_Ladder(i, j)) continue;
        AAS_Reachability_Jump(i, j);
    }
}

// The weapon pass of area i: grapple (when asked for) and rocket jumps.
static void AAS_WeaponReachabilities(int i) {
    for (int j = 1; j < aasworld.numAreas; j++) {
        if (i == j || AAS_ReachabilityExists(i, j)) continue;
        if (calcgrapplereach) AAS_Reachability_Grapple(i, j);
        AAS_Reachability_WeaponJump(i, j);
    }
}

// The entity generators, the store, and the end of the link heap.
static void AAS_FinishReachability(void) {
    for (int i = 1; i < aasworld.numAreas; i++)
        if (!AAS_AreaJumpPad(i)) AAS_Reachability_WalkOffLedge(i);
    AAS_Reachability_JumpPad();
    AAS_Reachability_Teleport();
    AAS_Reachability_Elevator();
    AAS_Reachability_FuncBobbing();
    AAS_StoreReachability();
    AAS_ShutDownReachabilityHeap();
    FreeMemory(areareachability);
    areareachability = nullptr;
}

int AAS_ContinueInitReachability(float time) {
    (void)time;
    if (!aasworld.loaded || aasworld.numReachabilityAreas >= aasworld.numAreas + 2) return 0;
    if (aasworld.numReachabilityAreas == 1) {
        botimport.Print(BOTPRINT_MESSAGE, "calculating reachability...\n");
        reachstep.lastpercentage = 0;
        reachstep.framereachability = 2000;
        reachstep.reachability_delay = 1000;
    }
    int todo = aasworld.numReachabilityAreas + (int)reachstep.framereachability;
    int start = Sys_MilliSeconds();
    for (int i = aasworld.numReachabilityAreas; i < aasworld.numAreas && i < todo; i++) {
        aasworld.numReachabilityAreas = i + 1;
        if (AAS_AreaJumpPad(i)) continue;
        AAS_PairReachabilities(i);
        if (AAS_AreaTeleporter(i)) continue;
        AAS_WeaponReachabilities(i);
        if (Sys_MilliSeconds() - start > (int)reachstep.reachability_delay) break;
        if (aasworld.numReachabilityAreas * 1000 / aasworld.numAreas > reachstep.lastpercentage) break;
    }
    if (aasworld.numReachabilityAreas == aasworld.numAreas) {
        botimport.Print(BOTPRINT_MESSAGE, "\r%6.1f%%", 100.0);
        botimport.Print(BOTPRINT_MESSAGE, "\nplease wait while storing reachability...\n");
        aasworld.numReachabilityAreas++;
        return 1;
    }
    if (aasworld.numReachabilityAreas == aasworld.numAreas + 1) {
        AAS_FinishReachability();
        aasworld.numReachabilityAreas++;
        botimport.Print(BOTPRINT_MESSAGE, "calculating clusters...\n");
        return 1;
    }
    reachstep.lastpercentage = aasworld.numReachabilityAreas * 1000 / aasworld.numAreas;
    botimport.Print(BOTPRINT_MESSAGE, "\r%6.1f%%", (double)(reachstep.lastpercentage * 0.1f));
    return 1;
}
