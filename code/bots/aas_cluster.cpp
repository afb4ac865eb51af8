// aas_cluster.cpp -- clusters and portals: finds the narrow areas that can
// serve as portals, floods the areas into clusters along their
// reachabilities, drops portals that do not part exactly two clusters, and
// numbers the areas inside each cluster the way routing expects.
//
// Every flood runs on an explicit stack: a map's chain of areas may be as
// long as its area count.
#include "bots/aas_local.h"

// Splits the navigation areas into clusters that meet at portal areas. AAS_InitClustering drives
// the work: it flags portal candidates, allocates the arrays, then runs passes that build portals
// from the flags, flood the clusters and test the portals. A pass that fails over an unfit portal
// clears that portal's flag, and the next pass starts again without it. The steps share their
// state through aasworld, where an area's cluster field is 0 while unassigned, a positive cluster
// number inside a cluster, and a negated portal number for a portal area.
#define AAS_MAX_PORTALS 65536
#define AAS_MAX_PORTALINDEXSIZE 65536
#define AAS_MAX_CLUSTERS 65536
#define MAX_PORTALAREAS 1024

// Reset before each pass and raised where AAS_UpdatePortal or AAS_TestPortals clears a flag. After
// a failed pass it tells AAS_InitClustering whether another try can end differently.
static int aas_removedPortals;  // portal flags dropped by the running pass

// ===========================================================================
// small loops over areas and portals
// ===========================================================================

void AAS_RemoveClusterAreas(void) {
    // Clears negated portal numbers as well as cluster numbers. AAS_FindClusters starts no cluster
    // at an area whose field is nonzero, so leftovers of an earlier pass would keep areas out of
    // the new division.
    for (int i = 1; i < aasworld.numAreas; i++) aasworld.areaSettings[i].cluster = 0;
}

// Portal areas hold a negated portal number, so a positive clusternum leaves them alone;
// AAS_RemovePortalsClusterReference handles the portals' side of the link.
void AAS_ClearCluster(int clusternum) {
    for (int i = 1; i < aasworld.numAreas; i++)
        if (aasworld.areaSettings[i].cluster == clusternum) aasworld.areaSettings[i].cluster = 0;
}

// Frees the side of each portal that names this cluster, so AAS_UpdatePortal can fill it again.
// The cluster's entries in portalIndex are not touched.
void AAS_RemovePortalsClusterReference(int clusternum) {
    for (int i = 1; i < aasworld.numPortals; i++) {
        if (aasworld.portals[i].frontcluster == clusternum) aasworld.portals[i].frontcluster = 0;
        if (aasworld.portals[i].backcluster == clusternum) aasworld.portals[i].backcluster = 0;
    }
}

// View and route portal flags stay set, so AAS_SetViewPortalsAsClusterPortals can still bring back
// the areas that have a view flag.
void AAS_RemoveAllPortals(void) {
    for (int i = 1; i < aasworld.numAreas; i++) aasworld.areaSettings[i].contents &= ~AREACONTENTS_CLUSTERPORTAL;
}

// Numbers the flagged areas in area order. The caller sets numPortals to 1 first: portal 0 stays
// unused, so a negated portal number can't be mistaken for an unassigned area. With areas 5 and 9
// flagged, they become portals 1 and 2.
void AAS_CreatePortals(void) {
    for (int i = 1; i < aasworld.numAreas; i++) {
        if (!(aasworld.areaSettings[i].contents & AREACONTENTS_CLUSTERPORTAL)) continue;
        if (aasworld.numPortals >= AAS_MAX_PORTALS) {
            AAS_Error("AAS_MAX_PORTALS\n");
            return;
        }
        aasPortal_t *p = &aasworld.portals[aasworld.numPortals++];
        // The slot may hold the previous pass's portal. AAS_UpdatePortal takes a zero front or
        // back cluster as a free side, so old values must go.
        memset(p, 0, sizeof(*p));
        p->areanum = i;
    }
}

// Counts the portals flagged before the candidate search runs, which is why AAS_InitClustering
// calls it ahead of AAS_FindPossiblePortals.
int AAS_CountForcedClusterPortals(void) {
    int num = 0;
    for (int i = 1; i < aasworld.numAreas; i++) {
        if (!(aasworld.areaSettings[i].contents & AREACONTENTS_CLUSTERPORTAL)) continue;
        Log_Write("area %d is a forced portal area\r\n", i);
        num++;
    }
    botimport.Print(BOTPRINT_MESSAGE, "%6d forced portal areas\n", num);
    return num;
}

// Keeps a second record of the portal flags before the passes start dropping some. An area that
// loses its cluster portal flag later still counts as a view portal.
void AAS_CreateViewPortals(void) {
    for (int i = 1; i < aasworld.numAreas; i++)
        if (aasworld.areaSettings[i].contents & AREACONTENTS_CLUSTERPORTAL)
            aasworld.areaSettings[i].contents |= AREACONTENTS_VIEWPORTAL;
}

// Turns the view flags back into cluster portal flags, so a new division starts from the full set,
// including portals that an earlier one dropped.
void AAS_SetViewPortalsAsClusterPortals(void) {
    for (int i = 1; i < aasworld.numAreas; i++)
        if (aasworld.areaSettings[i].contents & AREACONTENTS_VIEWPORTAL)
            aasworld.areaSettings[i].contents |= AREACONTENTS_CLUSTERPORTAL;
}

// ===========================================================================
// floods into clusters
// ===========================================================================

int AAS_UpdatePortal(int areanum, int clusternum) {
    // Returns 0 only when the portal already has two other clusters, which fails the flood. The
    // error cases return 1, so the flood carries on past them.
    int portalnum;
    for (portalnum = 1; portalnum < aasworld.numPortals; portalnum++)
        if (aasworld.portals[portalnum].areanum == areanum) break;
    if (portalnum >= aasworld.numPortals) {
        AAS_Error("no portal of area %d\n", areanum);
        return 1;
    }
    aasPortal_t *portal = &aasworld.portals[portalnum];
    // One flood can reach the same portal area along several reachabilities. Leaving here keeps
    // the portal from being listed twice in the cluster or from taking both of its sides.
    if (portal->frontcluster == clusternum || portal->backcluster == clusternum) return 1;
    // The first cluster to touch the portal becomes its front, the second its back. If clusters 1,
    // 2 and 3 touch it in turn, 3 finds both sides taken and the area loses its flag.
    if (!portal->frontcluster) portal->frontcluster = clusternum;
    else if (!portal->backcluster) portal->backcluster = clusternum;
    else {
        // Without the flag the area is flooded as a plain area in the next pass, which lets the
        // clusters around it merge.
        aasworld.areaSettings[areanum].contents &= ~AREACONTENTS_CLUSTERPORTAL;
        aas_removedPortals++;
        Log_Write("portal area %d is separating more than two clusters\r\n", areanum);
        return 0;
    }
    if (aasworld.portalIndexSize >= AAS_MAX_PORTALINDEXSIZE) {
        AAS_Error("AAS_MAX_PORTALINDEXSIZE\n");
        return 1;
    }
    aasCluster_t *cluster = &aasworld.clusters[clusternum];
    // Both clusters of a portal store the same negated number here; which clusters they are is
    // kept in the portal itself.
    aasworld.areaSettings[areanum].cluster = -portalnum;
    // A cluster's portals are one unbroken run in portalIndex. This holds because clusters are
    // flooded one at a time and firstportal is the index size at the start: a cluster starting at
    // 7 with three portals fills 7, 8 and 9, and the next starts at 10.
    aasworld.portalIndex[cluster->firstportal + cluster->numportals] = portalnum;
    aasworld.portalIndexSize++;
    cluster->numportals++;
    return 1;
}

static int AAS_ClusterAreaInRange(int areanum) {
    if (areanum >= 1 && areanum < aasworld.numAreas) return 1;
    AAS_Error("AAS_FloodClusterAreas_r: areanum out of range\n");
    return 0;
}

// Visits one area of the flood: 1 to go on into its reachabilities, 0 when
// it ends here (*ok tells whether that is a failure).
static int AAS_ClusterVisit(int areanum, int clusternum, int *ok) {
    aasAreaSettings_t *s = &aasworld.areaSettings[areanum];
    *ok = 1;
    // A reachability into an area of another cluster, with no portal between them, breaks the
    // division. No portal flag is dropped for it, so AAS_InitClustering gives up instead of trying
    // again.
    if (s->cluster > 0) {
        if (s->cluster == clusternum) return 0;
        AAS_Error("cluster %d touched cluster %d at area %d\n", clusternum, s->cluster, areanum);
        *ok = 0;
        return 0;
    }
    if (s->contents & AREACONTENTS_CLUSTERPORTAL) {
        *ok = AAS_UpdatePortal(areanum, clusternum);
        return 0;
    }
    s->cluster = clusternum;
    // A provisional number: AAS_NumberClusterAreas counts again from 0 once the cluster is
    // complete.
    s->clusterareanum = aasworld.clusters[clusternum].numareas++;
    return 1;
}

// Depth first along the reachabilities in their order, on an explicit stack
// of (area, next reachability) frames.
int AAS_FloodClusterAreas_r(int areanum, int clusternum) {
    if (!AAS_ClusterAreaInRange(areanum)) return 0;
    int ok;
    // When the start area is a portal or already belongs to this cluster there is nothing to walk,
    // and ok is the answer for the whole flood.
    if (!AAS_ClusterVisit(areanum, clusternum, &ok)) return ok;
    // An area gets its cluster before it is pushed and is not entered again after that, so one
    // frame of two ints per area is enough.
    int *stack = (int *)GetMemory((uint32_t)aasworld.numAreas * 2 * sizeof(int));
    int depth = 0, result = 1;
    stack[0] = areanum;
    stack[1] = 0;
    depth = 1;
    while (depth > 0) {
        int *frame = &stack[(depth - 1) * 2];
        aasAreaSettings_t *s = &aasworld.areaSettings[frame[0]];
        if (frame[1] >= s->numreachableareas) {
            depth--;
            continue;
        }
        // The frame's position moves on before the target is entered, so the walk resumes at the
        // next reachability when the target's frame is popped.
        int target = aasworld.reachability[s->firstreachablearea + frame[1]++].areanum;
        if (!target) continue;
        if (!AAS_ClusterAreaInRange(target)) {
            result = 0;
            break;
        }
        if (AAS_ClusterVisit(target, clusternum, &ok)) {
            stack[depth * 2] = target;
            stack[depth * 2 + 1] = 0;
            depth++;
        } else if (!ok) {
            result = 0;
            break;
        }
    }
    FreeMemory(stack);
    return result;
}

// Reachabilities run one way, so the forward flood misses areas that lead into the cluster but
// can't be reached from it. This pulls them in. Left out, such an area would start a cluster of
// its own and its flood would then touch this one.
int AAS_FloodClusterAreasUsingReachabilities(int clusternum) {
    for (int i = 1; i < aasworld.numAreas; i++) {
        aasAreaSettings_t *s = &aasworld.areaSettings[i];
        if (s->cluster || (s->contents & AREACONTENTS_CLUSTERPORTAL)) continue;
        for (int j = 0; j < s->numreachableareas; j++) {
            int target = aasworld.reachability[s->firstreachablearea + j].areanum;
            if (target < 1 || target >= aasworld.numAreas) continue;
            // A portal area already touched has a nonzero cluster field too. It must not pull its
            // neighbours in, or the cluster would spread through the portal.
            if (aasworld.areaSettings[target].contents & AREACONTENTS_CLUSTERPORTAL) continue;
            if (!aasworld.areaSettings[target].cluster) continue;
            if (!AAS_FloodClusterAreas_r(i, clusternum)) return 0;
            // An area passed over earlier may lead to one just added. If area 3 leads only to 7
            // and 7 leads into the cluster, 3 is skipped, 7 is flooded, and the new scan finds 3.
            // Each restart has assigned at least one area, so the loop ends.
            i = 0;  // start again at area 1
            break;
        }
    }
    return 1;
}

// A portal has a separate number in each of its two clusters: slot 0 for the front, slot 1 for the
// back. The numbers go on from the cluster's current numareas.
void AAS_NumberClusterPortals(int clusternum) {
    aasCluster_t *cluster = &aasworld.clusters[clusternum];
    for (int i = 0; i < cluster->numportals; i++) {
        aasPortal_t *portal = &aasworld.portals[aasworld.portalIndex[cluster->firstportal + i]];
        int side = portal->frontcluster == clusternum ? 0 : 1;
        portal->clusterareanum[side] = cluster->numareas++;
    }
}

// Reachability areas first (plain areas, then portal sides), then the rest.
void AAS_NumberClusterAreas(int clusternum) {
    aasCluster_t *cluster = &aasworld.clusters[clusternum];
    // Drops the provisional count of the flood. With three plain areas and one portal that have
    // reachabilities, and two plain areas without, the areas get 0 to 2, the portal 3 and the rest
    // 4 and 5, and numreachabilityareas is 4. A number below that count thus marks an area with
    // reachabilities.
    cluster->numareas = 0;
    cluster->numreachabilityareas = 0;
    for (int pass = 0; pass < 2; pass++) {
        int wantReach = pass == 0;
        for (int i = 1; i < aasworld.numAreas; i++) {
            // Portal areas carry a negated number and don't match here; the second loop numbers
            // them through the cluster's portal run.
            if (aasworld.areaSettings[i].cluster != clusternum) continue;
            if ((AAS_AreaReachability(i) != 0) != wantReach) continue;
            aasworld.areaSettings[i].clusterareanum = cluster->numareas++;
            if (wantReach) cluster->numreachabilityareas++;
        }
        for (int i = 0; i < cluster->numportals; i++) {
            aasPortal_t *portal = &aasworld.portals[aasworld.portalIndex[cluster->firstportal + i]];
            if ((AAS_AreaReachability(portal->areanum) != 0) != wantReach) continue;
            int side = portal->frontcluster == clusternum ? 0 : 1;
            portal->clusterareanum[side] = cluster->numareas++;
            if (wantReach) cluster->numreachabilityareas++;
        }
    }
}

// Starts a cluster at each unassigned area that has reachabilities and is no portal, then grows it
// both ways. An area without reachabilities joins only if a flood reaches it, otherwise its
// cluster stays 0. The result is 0 as soon as a flood fails, leaving a partial division behind.
int AAS_FindClusters(void) {
    AAS_RemoveClusterAreas();
    for (int i = 1; i < aasworld.numAreas; i++) {
        aasAreaSettings_t *s = &aasworld.areaSettings[i];
        if (s->cluster || !AAS_AreaReachability(i) || (s->contents & AREACONTENTS_CLUSTERPORTAL)) continue;
        if (aasworld.numClusters >= AAS_MAX_CLUSTERS) {
            AAS_Error("AAS_MAX_CLUSTERS\n");
            return 0;
        }
        aasCluster_t *cluster = &aasworld.clusters[aasworld.numClusters];
        memset(cluster, 0, sizeof(*cluster));
        // Must be set before the flood, since AAS_UpdatePortal writes the portal run relative to
        // it.
        cluster->firstportal = aasworld.portalIndexSize;
        if (!AAS_FloodClusterAreas_r(i, aasworld.numClusters)) return 0;
        if (!AAS_FloodClusterAreasUsingReachabilities(aasworld.numClusters)) return 0;
        // Numbering waits for both floods: portals are numbered between two groups of areas, so
        // the full lists must be known.
        AAS_NumberClusterAreas(aasworld.numClusters);
        aasworld.numClusters++;
    }
    return 1;
}

// Looks for a portal that fewer than two clusters have touched, which parts nothing. It stops at
// the first one, because clearing that flag changes the floods and so the state of the other
// portals.
int AAS_TestPortals(void) {
    for (int i = 1; i < aasworld.numPortals; i++) {
        aasPortal_t *portal = &aasworld.portals[i];
        const char *missing = !portal->frontcluster ? "front" : !portal->backcluster ? "back" : nullptr;
        if (!missing) continue;
        aasworld.areaSettings[portal->areanum].contents &= ~AREACONTENTS_CLUSTERPORTAL;
        aas_removedPortals++;
        Log_Write("portal area %d has no %s cluster\r\n", portal->areanum, missing);
        return 0;
    }
    return 1;
}

// ===========================================================================
// portal candidates
// ===========================================================================

// The area on the other side of a face of area areanum.
static int AAS_OtherFaceArea(const aasFace_t *face, int areanum) {
    return face->frontarea == areanum ? face->backarea : face->frontarea;
}

static int AAS_InList(const int *list, int n, int value) {
    for (int i = 0; i < n; i++)
        if (list[i] == value) return 1;
    return 0;
}

// Adds the area, then depth first every neighbour through a non-solid face
// whose presence types are a strict subset of its own.
int AAS_GetAdjacentAreasWithLessPresenceTypes_r(int *areanums, int numareas, int curareanum) {
    if (numareas >= MAX_PORTALAREAS) {
        AAS_Error("MAX_PORTALAREAS\n");
        return numareas;
    }
    areanums[numareas++] = curareanum;
    int stack[MAX_PORTALAREAS][2];
    AAS_FloodFaces(curareanum, stack, MAX_PORTALAREAS, [&](int area, const aasFace_t *face, int other) {
        if (face->faceflags & FACE_SOLID) return 0;
        int presence = aasworld.areaSettings[area].presencetype;
        int otherPresence = aasworld.areaSettings[other].presencetype;
        // Both tests are needed for a strict subset. With presence 6, a neighbour with 2 lacks bit
        // 4 and adds none, so it is taken; one with 6 lacks nothing and one with 10 adds bit 8, so
        // both are refused.
        if (!(presence & ~otherPresence) || (otherPresence & ~presence)) return 0;
        if (AAS_InList(areanums, numareas, other)) return 0;
        if (numareas >= MAX_PORTALAREAS) {
            AAS_Error("MAX_PORTALAREAS\n");
            return -1;
        }
        areanums[numareas++] = other;
        return 1;
    });
    return numareas;
}

// Marks reached[i] for the areas of the list joined to the first one.
void AAS_ConnectedAreas_r(const int *areanums, int numareas, int *reached, int first) {
    // Holds positions in the list, not area numbers. A position is marked before it is pushed, so
    // it enters once and the stack needs no more room than the list.
    int stack[MAX_PORTALAREAS];
    int depth = 0;
    reached[first] = 1;
    stack[depth++] = first;
    while (depth > 0) {
        int area = areanums[stack[--depth]];
        aasArea_t *a = &aasworld.areas[area];
        for (int j = 0; j < a->numfaces; j++) {
            aasFace_t *face = AAS_AreaFace(a, j);
            if (face->faceflags & FACE_SOLID) continue;
            int other = AAS_OtherFaceArea(face, area);
            for (int k = 0; k < numareas; k++) {
                if (reached[k] || areanums[k] != other) continue;
                reached[k] = 1;
                stack[depth++] = k;
            }
        }
    }
}

int AAS_ConnectedAreas(int *areanums, int numareas) {
    // An empty list counts as not connected, so a candidate side with no outside area fails.
    if (numareas < 1) return 0;
    if (numareas == 1) return 1;
    if (numareas > MAX_PORTALAREAS) numareas = MAX_PORTALAREAS;
    int reached[MAX_PORTALAREAS];
    memset(reached, 0, sizeof(reached[0]) * numareas);
    AAS_ConnectedAreas_r(areanums, numareas, reached, 0);
    for (int i = 0; i < numareas; i++)
        if (!reached[i]) return 0;
    return 1;
}

// The faces of one side of a candidate: their plane, faces and outside areas.
typedef struct {
    int planenum;  // -1 until the first face
    int numFaces, faces[MAX_PORTALAREAS];
    // Each outside area once, even when several faces lead to it.
    int numAreas, areas[MAX_PORTALAREAS];
    int perArea[MAX_PORTALAREAS];  // faces on this side of each candidate area
} portalSide_t;

static int AAS_FacesShareEdge(int face1, int face2) {
    aasFace_t *f1 = &aasworld.faces[face1], *f2 = &aasworld.faces[face2];
    for (int i = 0; i < f1->numedges; i++) {
        // Edge numbers are signed by the direction a face runs along them. Two faces that use edge
        // 7 in opposite directions store 7 and -7, which must match.
        int e1 = abs(aasworld.edgeIndex[f1->firstedge + i]);
        for (int j = 0; j < f2->numedges; j++)
            if (e1 == abs(aasworld.edgeIndex[f2->firstedge + j])) return 1;
    }
    return 0;
}

// Tests whether the area, with its neighbours of fewer presence types, forms a passage: its open
// faces lie on two planes, each area opens to both, the outside areas of each side are connected,
// and the two sides share no edge. Returns the number of areas flagged, or 0.
int AAS_CheckAreaForPossiblePortals(int areanum) {
    if (aasworld.areaSettings[areanum].contents & AREACONTENTS_CLUSTERPORTAL) return 0;
    if (!(aasworld.areaSettings[areanum].areaflags & AREA_GROUNDED)) return 0;
    int areanums[MAX_PORTALAREAS];
    int numareas = AAS_GetAdjacentAreasWithLessPresenceTypes_r(areanums, 0, areanum);
    // two sides are large: keep them off the stack
    portalSide_t *sides = (portalSide_t *)GetClearedMemory(2 * sizeof(portalSide_t));
    sides[0].planenum = sides[1].planenum = -1;
    int result = 0;
    for (int i = 0; i < numareas; i++) {
        aasArea_t *a = &aasworld.areas[areanums[i]];
        for (int j = 0; j < a->numfaces; j++) {
            int facenum = abs(aasworld.faceIndex[a->firstface + j]);
            aasFace_t *face = &aasworld.faces[facenum];
            if (face->faceflags & FACE_SOLID) continue;
            int other = AAS_OtherFaceArea(face, areanums[i]);
            if (AAS_InList(areanums, numareas, other)) continue;
            // Keeps a new portal from lying next to an existing one. As areas are tried in
            // ascending order, the group found first wins.
            if (aasworld.areaSettings[other].contents & AREACONTENTS_CLUSTERPORTAL) goto done;
            // Planes are stored in pairs of opposite facing that differ in the lowest bit.
            // Clearing it makes planes 10 and 11 both count as 10, so the way a face is turned
            // doesn't matter.
            int plane = face->planenum & ~1, s;
            for (s = 0; s < 2; s++) {
                // The first plane met claims side 0 and the next different one side 1. A third
                // matches neither, leaving s at 2.
                if (sides[s].planenum == -1) sides[s].planenum = plane;
                if (sides[s].planenum == plane) break;
            }
            if (s == 2) goto done;  // a third plane
            portalSide_t *side = &sides[s];
            if (side->numFaces >= MAX_PORTALAREAS) goto done;  // more faces than a candidate may have
            side->faces[side->numFaces++] = facenum;
            side->perArea[i]++;
            if (!AAS_InList(side->areas, side->numAreas, other)) side->areas[side->numAreas++] = other;
        }
    }
    // An area that opens to one side only would not lead through, so the group as a whole is
    // refused.
    for (int i = 0; i < numareas; i++)
        if (!sides[0].perArea[i] || !sides[1].perArea[i]) goto done;
    if (!AAS_ConnectedAreas(sides[0].areas, sides[0].numAreas)) goto done;
    if (!AAS_ConnectedAreas(sides[1].areas, sides[1].numAreas)) goto done;
    for (int i = 0; i < sides[0].numFaces; i++)
        for (int j = 0; j < sides[1].numFaces; j++)
            if (AAS_FacesShareEdge(sides[0].faces[i], sides[1].faces[j])) goto done;
    for (int i = 0; i < numareas; i++) {
        // Flags are written only after all tests have passed, so a refused candidate leaves the
        // areas as they were.
        aasworld.areaSettings[areanums[i]].contents |= AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL;
        Log_Write("possible portal: %d\r\n", areanums[i]);
    }
    result = numareas;
done:
    // The exits taken after the allocation all jump here, so the sides are freed on refusal too.
    FreeMemory(sides);
    return result;
}

void AAS_FindPossiblePortals(void) {
    int num = 0;
    for (int i = 1; i < aasworld.numAreas; i++) num += AAS_CheckAreaForPossiblePortals(i);
    botimport.Print(BOTPRINT_MESSAGE, "\r%6d possible portal areas\n", num);
}

// ===========================================================================
// the division
// ===========================================================================

// The division's own arrays: zone blocks, since it runs in a frame step
// after the hunk is closed. They replace the file's lumps in the world.
static struct {
    aasPortal_t *portals;
    aasPortalIndex_t *portalIndex;
    aasCluster_t *clusters;
} aasclustering;

// Frees the division's arrays while the world still holds them (a map load
// forgets the world's lumps unread, so they go here instead).
void AAS_FreeClustering(void) {
    // The comparison tells the division's own block from a lump that a map load has put in its
    // place. The count goes to 0 with the pointer, so loops over the array end at once.
    if (aasclustering.portals && aasworld.portals == aasclustering.portals) {
        FreeMemory(aasworld.portals);
        aasworld.portals = nullptr;
        aasworld.numPortals = 0;
    }
    if (aasclustering.portalIndex && aasworld.portalIndex == aasclustering.portalIndex) {
        FreeMemory(aasworld.portalIndex);
        aasworld.portalIndex = nullptr;
        aasworld.portalIndexSize = 0;
    }
    if (aasclustering.clusters && aasworld.clusters == aasclustering.clusters) {
        FreeMemory(aasworld.clusters);
        aasworld.clusters = nullptr;
        aasworld.numClusters = 0;
    }
    memset(&aasclustering, 0, sizeof(aasclustering));
}

// The portal, portal index and cluster arrays at their limits, cleared.
static void AAS_AllocClustering(void) {
    // Must come first: it frees the division's own blocks and clears their world pointers. In the
    // other order the calls below would free those blocks and this one would free them again.
    AAS_FreeClustering();
    // the file's lumps (hunk blocks) stay where they are
    if (aasworld.portals) FreeMemory(aasworld.portals);
    if (aasworld.portalIndex) FreeMemory(aasworld.portalIndex);
    if (aasworld.clusters) FreeMemory(aasworld.clusters);
    // Allocated at full size, as the number of portals and clusters is not known before the
    // floods, and each pass reuses the same arrays.
    aasclustering.portals = (aasPortal_t *)GetClearedMemory(AAS_MAX_PORTALS * sizeof(aasPortal_t));
    aasclustering.portalIndex = (aasPortalIndex_t *)GetClearedMemory(AAS_MAX_PORTALINDEXSIZE * sizeof(aasPortalIndex_t));
    aasclustering.clusters = (aasCluster_t *)GetClearedMemory(AAS_MAX_CLUSTERS * sizeof(aasCluster_t));
    aasworld.portals = aasclustering.portals;
    aasworld.portalIndex = aasclustering.portalIndex;
    aasworld.clusters = aasclustering.clusters;
}

void AAS_InitClustering(void) {
    if (!aasworld.loaded) return;
    // A division that came with the navigation data is kept unless one of the two variables is
    // set. The cast drops fractions, so 0.5 counts as unset.
    if (aasworld.numClusters > 0 && !(int)LibVarGetValue("forceclustering") && !(int)LibVarGetValue("forcereachability"))
        return;
    // The order of these steps matters. Old portals must be flagged before the candidate search,
    // which refuses areas beside them, and the view flags must be copied after it, to include the
    // new candidates, but before any pass drops one.
    AAS_SetViewPortalsAsClusterPortals();
    AAS_CountForcedClusterPortals();
    AAS_RemoveClusterAreas();
    AAS_FindPossiblePortals();
    AAS_CreateViewPortals();
    AAS_AllocClustering();
    botimport.Print(BOTPRINT_MESSAGE, "\r%6d removed portal areas", 0);
    // Each failing pass clears at most one portal flag, and one that clears none ends the loop.
    // With n flagged areas there are at most n + 1 passes.
    for (int pass = 0;;) {
        botimport.Print(BOTPRINT_MESSAGE, "\r%6d", pass);
        // Portals and clusters count from 1 because 0 stands for none in the area and portal
        // fields; the portal index is a plain list and starts at 0.
        aasworld.numPortals = 1;
        aasworld.portalIndexSize = 0;
        aasworld.numClusters = 1;
        AAS_CreatePortals();
        pass++;
        aas_removedPortals = 0;
        // The portals are tested only after complete floods. After a flood that stopped early a
        // portal could lack a cluster merely because it had not been reached yet.
        if (AAS_FindClusters() && AAS_TestPortals()) break;
        // a pass that dropped no portal would meet the same data again
        if (!aas_removedPortals) {
            AAS_Error("AAS_InitClustering: the areas cannot be divided into clusters, navigation data dropped\n");
            AAS_DumpAASData();
            return;
        }
    }
    botimport.Print(BOTPRINT_MESSAGE, "\n");
    // Reached only with a complete division, since the failing path has dropped the data and
    // returned.
    aasworld.saveFile = 1;
    for (int i = 1; i < aasworld.numPortals; i++) Log_Write("portal %d: area %d\r\n", i, aasworld.portals[i].areanum);
    botimport.Print(BOTPRINT_MESSAGE, "%6d portals created\n", aasworld.numPortals);
    botimport.Print(BOTPRINT_MESSAGE, "%6d clusters created\n", aasworld.numClusters);
    for (int i = 1; i < aasworld.numClusters; i++)
        botimport.Print(BOTPRINT_MESSAGE, "cluster %d has %d reachability areas\n", i, aasworld.clusters[i].numreachabilityareas);
    unsigned total = 0, squares = 0;  // the figure may wrap on huge maps
    // Cluster 0 is included but adds nothing: its entry was cleared on allocation and no cluster
    // is built there.
    for (int i = 0; i < aasworld.numClusters; i++) {
        unsigned n = (unsigned)aasworld.clusters[i].numreachabilityareas;
        total += n;
        squares += n * n;
    }
    botimport.Print(BOTPRINT_MESSAGE, "%6i total reachability areas\n", (int)total);
    // With two clusters of 10 and 20 reachability areas and numPortals at 3, total is 30 and
    // squares is 500, so the figure is (30 * 3 + 500) * 3 = 1770. The squares make a few large
    // clusters dearer than many small ones.
    botimport.Print(BOTPRINT_MESSAGE, "%6i AAS memory/CPU usage (the lower the better)\n", (int)((total * (unsigned)aasworld.numPortals + squares) * 3));
}
