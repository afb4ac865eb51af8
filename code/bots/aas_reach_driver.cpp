// aas_reach_driver.cpp -- the reachability computation of a navigation file
// that lacks them (or when "forcereachability" asks), spread over the
// library's frames: the start after a map load, one step per frame running
// the pair and weapon generators over a slice of the areas, and the final
// stage that runs the entity generators and stores the links in the file's
// layout.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bots/aas_local.h"

// Stepping of the running computation, set at its first step.
static struct {
    float framereachability;   // areas per step at most
    float reachability_delay;  // milliseconds per step at most
    int lastpercentage;        // progress in tenths of a percent printed last
} reachstep;

// Where each area's geometry lies, so that the pair pass visits only the
// areas a pair generator could link: those within 10 units (swims, walks,
// steps and ladders test that on the area boxes; a ladder's shared edge
// lies in both) and those whose floor lies within jumping range. Areas are
// kept in square cells over x and y; an area spanning too many cells, or
// with bounds that are not finite, is a candidate of every area.
#define REACHGRID_MAXCELLS 64       // per axis
#define REACHGRID_MAXSPAN 64        // cells one area may take
#define REACHGRID_NEAR (10 + 1.0f)  // the box tests' 10 units and some room
static struct {
    vec3_t (*bounds)[2];  // the area box with its faces' edge spheres
    vec3_t (*floor)[2];   // its ground edges' spheres; mins > maxs when none
    float floorMinZ;      // lowest floor of the world
    float origin[2], cellSize;
    int cols, rows;
    int *cellFirst, *cellAreas;  // the areas of cell c are cellAreas[cellFirst[c] .. cellFirst[c + 1])
    int *everywhere, numEverywhere;
    int *stamp, *candidates;
} reachgrid;

static void AAS_FreeReachGrid(void) {
    void *blocks[] = {reachgrid.bounds,     reachgrid.floor, reachgrid.cellFirst, reachgrid.cellAreas,
                      reachgrid.everywhere, reachgrid.stamp, reachgrid.candidates};
    for (void *block : blocks)
        if (block) FreeMemory(block);
    memset(&reachgrid, 0, sizeof(reachgrid));
}

static int AAS_BoundsFinite(const vec3_t mins, const vec3_t maxs) {
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(mins[k]) || !std::isfinite(maxs[k]) || mins[k] > maxs[k]) return 0;
    return 1;
}

// The cells the box covers, widened by `margin`; 0 when it spans too many.
static int AAS_GridCells(const vec3_t mins, const vec3_t maxs, float margin, int cells[4]) {
    for (int k = 0; k < 2; k++) {
        int n = k ? reachgrid.rows : reachgrid.cols;
        double lo = floor((mins[k] - margin - reachgrid.origin[k]) / reachgrid.cellSize);
        double hi = floor((maxs[k] + margin - reachgrid.origin[k]) / reachgrid.cellSize);
        if (lo < 0) lo = 0;
        if (hi > n - 1) hi = n - 1;
        cells[k] = (int)lo;
        cells[2 + k] = (int)hi;
    }
    return (cells[2] - cells[0] + 1) * (cells[3] - cells[1] + 1) <= REACHGRID_MAXSPAN;
}

static void AAS_BuildReachGrid(void) {
    int n = aasworld.numAreas;
    reachgrid.bounds = (vec3_t(*)[2])GetClearedMemory(n * sizeof(*reachgrid.bounds));
    reachgrid.floor = (vec3_t(*)[2])GetClearedMemory(n * sizeof(*reachgrid.floor));
    reachgrid.stamp = (int *)GetClearedMemory(n * sizeof(int));
    reachgrid.candidates = (int *)GetClearedMemory(n * sizeof(int));
    reachgrid.everywhere = (int *)GetClearedMemory(n * sizeof(int));
    reachgrid.floorMinZ = INFINITY;
    vec3_t worldMins, worldMaxs;
    ClearBounds(worldMins, worldMaxs);
    for (int a = 1; a < n; a++) {
        const aasArea_t *area = &aasworld.areas[a];
        float *mins = reachgrid.bounds[a][0], *maxs = reachgrid.bounds[a][1];
        VectorCopy(area->mins, mins);
        VectorCopy(area->maxs, maxs);
        ClearBounds(reachgrid.floor[a][0], reachgrid.floor[a][1]);
        for (int i = 0; i < area->numfaces; i++) {
            const aasFace_t *face = AAS_AreaFace(area, i);
            for (int k = 0; k < face->numedges; k++) {
                vec3_t emins, emaxs;
                AAS_EdgeBallBounds(AAS_FaceEdge(face, k), emins, emaxs);
                AddPointToBounds(emins, mins, maxs);
                AddPointToBounds(emaxs, mins, maxs);
                if (!(face->faceflags & FACE_GROUND)) continue;
                AddPointToBounds(emins, reachgrid.floor[a][0], reachgrid.floor[a][1]);
                AddPointToBounds(emaxs, reachgrid.floor[a][0], reachgrid.floor[a][1]);
            }
        }
        if (reachgrid.floor[a][0][2] < reachgrid.floorMinZ) reachgrid.floorMinZ = reachgrid.floor[a][0][2];
        if (AAS_BoundsFinite(mins, maxs)) {
            AddPointToBounds(mins, worldMins, worldMaxs);
            AddPointToBounds(maxs, worldMins, worldMaxs);
        }
    }
    float extent = 0;
    for (int k = 0; k < 2; k++)
        if (worldMaxs[k] - worldMins[k] > extent) extent = worldMaxs[k] - worldMins[k];
    reachgrid.cellSize = extent / REACHGRID_MAXCELLS;
    if (!(reachgrid.cellSize >= 128)) reachgrid.cellSize = 128;
    reachgrid.origin[0] = worldMins[0];
    reachgrid.origin[1] = worldMins[1];
    reachgrid.cols = reachgrid.rows = 1;
    if (extent > 0) {
        reachgrid.cols = (int)((worldMaxs[0] - worldMins[0]) / reachgrid.cellSize) + 1;
        reachgrid.rows = (int)((worldMaxs[1] - worldMins[1]) / reachgrid.cellSize) + 1;
        if (reachgrid.cols > REACHGRID_MAXCELLS + 1) reachgrid.cols = REACHGRID_MAXCELLS + 1;
        if (reachgrid.rows > REACHGRID_MAXCELLS + 1) reachgrid.rows = REACHGRID_MAXCELLS + 1;
    }

    // count the areas of each cell, then fill
    int numCells = reachgrid.cols * reachgrid.rows;
    reachgrid.cellFirst = (int *)GetClearedMemory((numCells + 1) * sizeof(int));
    for (int pass = 0; pass < 2; pass++) {
        if (pass) {
            for (int c = 0; c < numCells; c++) reachgrid.cellFirst[c + 1] += reachgrid.cellFirst[c];
            reachgrid.cellAreas = (int *)GetClearedMemory((reachgrid.cellFirst[numCells] + 1) * sizeof(int));
        }
        reachgrid.numEverywhere = 0;
        for (int a = 1; a < n; a++) {
            int cells[4];
            if (!AAS_BoundsFinite(reachgrid.bounds[a][0], reachgrid.bounds[a][1]) ||
                !AAS_GridCells(reachgrid.bounds[a][0], reachgrid.bounds[a][1], 0, cells)) {
                reachgrid.everywhere[reachgrid.numEverywhere++] = a;
                continue;
            }
            for (int y = cells[1]; y <= cells[3]; y++)
                for (int x = cells[0]; x <= cells[2]; x++) {
                    int c = y * reachgrid.cols + x;
                    if (pass)
                        reachgrid.cellAreas[reachgrid.cellFirst[c]++] = a;
                    else
                        reachgrid.cellFirst[c + 1]++;
                }
        }
        if (pass)  // filling moved each start to the next cell's
            for (int c = numCells; c > 0; c--) reachgrid.cellFirst[c] = reachgrid.cellFirst[c - 1];
    }
    reachgrid.cellFirst[0] = 0;
}

// Whether a pair generator could link area i to area j: j's box within 10
// units of i's on x and y, or j's floor within jumping range of i's. NaN
// bounds count as near.
static int AAS_MayReach(int i, int j) {
    const vec3_t *bi = reachgrid.bounds[i], *bj = reachgrid.bounds[j];
    int near = 1;
    for (int k = 0; k < 2; k++)
        if (bj[0][k] - bi[1][k] > REACHGRID_NEAR || bi[0][k] - bj[1][k] > REACHGRID_NEAR) near = 0;
    if (near) return 1;
    const vec3_t *fi = reachgrid.floor[i], *fj = reachgrid.floor[j];
    if (fi[0][0] > fi[1][0] || fj[0][0] > fj[1][0]) return 0;  // no floor: no jump
    return !(AAS_BoxGap(fi[0], fi[1], fj[0], fj[1], 2) > AAS_JumpRange(fi[1][2] - fj[0][2]));
}

static int AAS_CompareAreaNums(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }

// The areas the pair pass of area i visits, ascending; their number.
static int AAS_PairCandidates(int i) {
    int count = 0;
    const vec3_t *fi = reachgrid.floor[i];
    float range = REACHGRID_NEAR;
    if (fi[0][0] <= fi[1][0]) {
        float jump = AAS_JumpRange(fi[1][2] - reachgrid.floorMinZ);
        if (!(jump <= range)) range = jump;  // NaN as infinite
    }
    int cells[4];
    if (!std::isfinite(range) || !AAS_BoundsFinite(reachgrid.bounds[i][0], reachgrid.bounds[i][1])) {
        for (int j = 1; j < aasworld.numAreas; j++)
            if (j != i && AAS_MayReach(i, j)) reachgrid.candidates[count++] = j;
        return count;
    }
    AAS_GridCells(reachgrid.bounds[i][0], reachgrid.bounds[i][1], range, cells);
    for (int y = cells[1]; y <= cells[3]; y++)
        for (int x = cells[0]; x <= cells[2]; x++) {
            int c = y * reachgrid.cols + x;
            for (int k = reachgrid.cellFirst[c]; k < reachgrid.cellFirst[c + 1]; k++) {
                int j = reachgrid.cellAreas[k];
                if (reachgrid.stamp[j] == i || j == i) continue;
                reachgrid.stamp[j] = i;
                if (AAS_MayReach(i, j)) reachgrid.candidates[count++] = j;
            }
        }
    for (int k = 0; k < reachgrid.numEverywhere; k++) {
        int j = reachgrid.everywhere[k];
        if (reachgrid.stamp[j] == i || j == i) continue;
        reachgrid.stamp[j] = i;
        if (AAS_MayReach(i, j)) reachgrid.candidates[count++] = j;
    }
    qsort(reachgrid.candidates, count, sizeof(int), AAS_CompareAreaNums);
    return count;
}

void AAS_AbortReachability(void) {
    AAS_ShutDownReachabilityHeap();
    if (areareachability) FreeMemory(areareachability);
    areareachability = nullptr;
    AAS_FreeReachGrid();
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
    AAS_BuildReachGrid();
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
    int count = AAS_PairCandidates(i);
    for (int c = 0; c < count; c++) {
        int j = reachgrid.candidates[c];
        if (AAS_AreaTeleporter(i) && !AAS_AreaTeleporter(j) && !AAS_AreaJumpPad(j)) continue;
        if (AAS_ReachabilityExists(i, j)) continue;
        if (AAS_Reachability_Swim(i, j)) continue;
        if (AAS_Reachability_EqualFloorHeight(i, j)) continue;
        if (AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(i, j)) continue;
        if (AAS_Reachability_Ladder(i, j)) continue;
        AAS_Reachability_Jump(i, j);
    }
}

// The weapon pass of area i: grapple (when asked for) and rocket jumps,
// which only go to grounded areas marked for weapon jumps.
static void AAS_WeaponReachabilities(int i) {
    for (int j = 1; j < aasworld.numAreas; j++) {
        if (!calcgrapplereach &&
            (aasworld.areaSettings[j].areaflags & (AREA_GROUNDED | AREA_WEAPONJUMP)) != (AREA_GROUNDED | AREA_WEAPONJUMP))
            continue;
        if (i == j || AAS_ReachabilityExists(i, j)) continue;
        if (calcgrapplereach) AAS_Reachability_Grapple(i, j);
        AAS_Reachability_WeaponJump(i, j);
    }
}

// The entity generators, the store, and the end of the link heap.
void AAS_FinishReachability(void) {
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
    AAS_FreeReachGrid();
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
