// aas_sample.cpp -- geometric queries over the loaded navigation world and
// the per-area entity lists. Sections: point and area queries, the
// client-box and area traces, face tests, and the entity-link heap.
//
// Every walk of the area tree uses a fixed stack of AAS_TRACE_STACK entries
// and allocates nothing; the loader has checked that the tree's children
// stay inside their lumps and never lead back to an ancestor.
#include <cmath>

#include "bots/aas_local.h"

// Finds where points, lines and boxes lie among the map's areas by descending one binary tree, in
// which a positive number is a node, zero is solid and a negative number is a negated area. Point
// queries follow a single path, while traces split a line at the planes it crosses and take the
// near part first. Entity boxes descend the same tree and leave a link in each area they touch,
// which the client trace reads to find entities to test. Links sit in an area list and an entity
// list and come from a shared free list, so the heap and the per-area heads must exist before
// entities are linked.
#define AAS_ENTITY_CONTENTS 0x10001  // solid and player clip

// ===========================================================================
// point and area queries
// ===========================================================================

void AAS_PresenceTypeBoundingBox(int presencetype, vec3_t mins, vec3_t maxs) {
    // Boxes are relative to the client's origin. Both real ones are 30 units wide and start 24
    // below it; standing reaches 32 above, crouching only 8.
    static const vec3_t boxmins[3] = {{0, 0, 0}, {-15, -15, -24}, {-15, -15, -24}};
    static const vec3_t boxmaxs[3] = {{0, 0, 0}, {15, 15, 32}, {15, 15, 8}};
    int index;
    // The type must equal one of the two constants. Anything else, including a combination of
    // both, is reported and gets the crouch box.
    if (presencetype == PRESENCE_NORMAL) index = 1;
    else if (presencetype == PRESENCE_CROUCH) index = 2;
    else {
        botimport.Print(BOTPRINT_FATAL, "AAS_PresenceTypeBoundingBox: unknown presence type\n");
        index = 2;
    }
    VectorCopy(boxmins[index], mins);
    VectorCopy(boxmaxs[index], maxs);
}

// The area holding the point, 0 in solid (the world must be loaded).
static int AAS_PointAreaWalk(const vec3_t point) {
    // The walk starts at node 1, so a tree with fewer than two entries has nothing to descend and
    // the point counts as solid.
    if (aasworld.numNodes < 2) return 0;
    int nodenum = 1;
    while (nodenum > 0) {
        const aasNode_t *node = &aasworld.nodes[nodenum];
        const aasPlane_t *plane = &aasworld.planes[node->planenum];
        float dist = DotProduct(point, plane->normal) - plane->dist;
        // A point exactly on the plane goes to the back child.
        nodenum = dist > 0 ? node->children[0] : node->children[1];
    }
    // Leaves hold negated area numbers, so -12 becomes area 12 and a solid leaf stays 0.
    return -nodenum;
}

int AAS_PointAreaNum(vec3_t point) {
    if (!aasworld.loaded) {
        botimport.Print(BOTPRINT_ERROR, "AAS_PointAreaNum: aas not loaded\n");
        return 0;
    }
    return AAS_PointAreaWalk(point);
}

int AAS_PointPresenceType(vec3_t point) {
    if (!aasworld.loaded) return 0;
    int areanum = AAS_PointAreaWalk(point);
    // Solid has no area whose settings could be read, so it is answered before the lookup.
    if (!areanum) return PRESENCE_NONE;
    return aasworld.areaSettings[areanum].presencetype;
}

int AAS_AreaPresenceType(int areanum) {
    if (!aasworld.loaded) return 0;
    if (areanum <= 0 || areanum >= aasworld.numAreas) {
        botimport.Print(BOTPRINT_ERROR, "AAS_AreaPresenceType: invalid area number\n");
        return 0;
    }
    return aasworld.areaSettings[areanum].presencetype;
}

int AAS_AreaCluster(int areanum) {
    if (areanum <= 0 || areanum >= aasworld.numAreas) {
        botimport.Print(BOTPRINT_ERROR, "AAS_AreaCluster: invalid area number\n");
        return 0;
    }
    return aasworld.areaSettings[areanum].cluster;
}

// Reachability areas of the clusters before the given one.
static int AAS_ReachabilityAreasBefore(int cluster) {
    // Cluster 0 is part of the sum, and a cluster number beyond the last simply gives the total.
    int sum = 0;
    for (int i = 0; i < cluster && i < aasworld.numClusters; i++) sum += aasworld.clusters[i].numreachabilityareas;
    return sum;
}

int AAS_PointReachabilityAreaIndex(vec3_t origin) {
    if (!aasworld.initialized) return 0;
    // A null origin asks for the size of the index space, the total over all clusters, instead of
    // a position in it.
    if (!origin) return AAS_ReachabilityAreasBefore(aasworld.numClusters);
    int areanum = AAS_PointAreaNum(origin);
    // Solid and areas without reachability give 0, the same value as an uninitialized world.
    if (!areanum || !AAS_AreaReachability(areanum)) return 0;
    int cluster = aasworld.areaSettings[areanum].cluster, areacluster = aasworld.areaSettings[areanum].clusterareanum;
    // A negative cluster number is a negated portal index. The area number has to come from slot
    // 0, the one belonging to the front cluster, or it would be counted in the wrong numbering.
    if (cluster < 0) {
        // a portal area counts in its portal's front cluster
        const aasPortal_t *portal = &aasworld.portals[-cluster];
        cluster = portal->frontcluster;
        areacluster = portal->clusterareanum[0];
    }
    // Numbers inside a cluster start over, so the sizes of the clusters before it are added. If
    // clusters 0 to 2 hold 0, 40 and 25, area 7 of cluster 3 gets index 72.
    return areacluster + (cluster > 0 ? AAS_ReachabilityAreasBefore(cluster) : 0);
}

int AAS_AreaInfo(int areanum, aasAreaInfo_t *info) {
    // The return value is the size of the filled structure on success and 0 on failure, when info
    // is left untouched.
    if (!info) return 0;
    if (areanum <= 0 || areanum >= aasworld.numAreas) {
        botimport.Print(BOTPRINT_ERROR, "AAS_AreaInfo: areanum %d out of range\n", areanum);
        return 0;
    }
    const aasAreaSettings_t *settings = &aasworld.areaSettings[areanum];
    const aasArea_t *area = &aasworld.areas[areanum];
    info->contents = settings->contents;
    info->flags = settings->areaflags;
    info->presenceType = settings->presencetype;
    info->cluster = settings->cluster;
    VectorCopy(area->mins, info->mins);
    VectorCopy(area->maxs, info->maxs);
    VectorCopy(area->center, info->center);
    return (int)sizeof(aasAreaInfo_t);
}

aasPlane_t *AAS_PlaneFromNum(int planenum) {
    if (!aasworld.loaded) return nullptr;
    // The number is used as it is, so the caller must pass a valid plane. The result points into
    // the world data and not to a copy.
    return &aasworld.planes[planenum];
}

void AAS_FacePlane(int facenum, vec3_t normal, float *dist) {
    // Needs a loaded world and a valid, non-negative face number; the signed entries of faceIndex
    // must have their sign removed first.
    const aasPlane_t *plane = &aasworld.planes[aasworld.faces[facenum].planenum];
    VectorCopy(plane->normal, normal);
    *dist = plane->dist;
}

// ===========================================================================
// traces
// ===========================================================================

typedef struct {
    vec3_t start, end;  // the part of the line this entry traces
    int planenum;       // the plane the part starts on
    int nodenum;        // the node (> 0), area (< 0) or solid (0) it is in
} aasTraceEntry_t;

typedef struct {
    aasTraceEntry_t entries[AAS_TRACE_STACK];
    // Index of the next free slot. A popped entry stays intact in its slot until something is
    // pushed, and the walks rely on this to edit it in place and put it back by raising count.
    int count;
} aasTraceStack_t;

// Pushes an entry; 0 when the stack is then full (the walk must end).
static int AAS_PushTrace(aasTraceStack_t *stack, const vec3_t start, const vec3_t end, int planenum, int nodenum) {
    // The entry is written before the limit is tested, so a free slot must exist on entry. Callers
    // keep to this by ending the walk as soon as 0 is returned.
    aasTraceEntry_t *e = &stack->entries[stack->count++];
    VectorCopy(start, e->start);
    VectorCopy(end, e->end);
    e->planenum = planenum;
    e->nodenum = nodenum;
    return stack->count < AAS_TRACE_STACK;
}

// The tree walk starts with the whole line at node 1.
static void AAS_BeginTrace(aasTraceStack_t *stack, const vec3_t start, const vec3_t end) {
    stack->count = 0;
    AAS_PushTrace(stack, start, end, 0, 1);
}

// The entry's node, with the distances of its start and end from the plane.
static const aasNode_t *AAS_NodeSides(const aasTraceEntry_t *e, float *front, float *back) {
    // Valid only for a positive nodenum; the walks deal with areas and solid before calling this.
    const aasNode_t *node = &aasworld.nodes[e->nodenum];
    const aasPlane_t *plane = &aasworld.planes[node->planenum];
    *front = DotProduct(e->start, plane->normal) - plane->dist;
    *back = DotProduct(e->end, plane->normal) - plane->dist;
    return node;
}

// Splits the popped entry e at frac of its way across the node's plane: the
// far part stays where the entry was, the near part (on the given side) goes
// above it so that it is traced first. 0 when the stack is then full.
static int AAS_SplitTrace(aasTraceStack_t *stack, aasTraceEntry_t *e, const aasNode_t *node, double frac, int side) {
    vec3_t mid, nearStart;
    for (int i = 0; i < 3; i++) mid[i] = (float)(e->start[i] + (e->end[i] - e->start[i]) * frac);
    // The near part still begins on the plane the whole part began on, while the far part begins
    // on this node's plane. That number later tells a hit which plane it stopped on.
    int formerPlane = e->planenum;
    // The old start must be saved before mid overwrites it, because e is the slot that becomes the
    // far part. For x from 0 to 100 and frac 0.4, the near part is 0 to 40 and the far part 40 to
    // 100.
    VectorCopy(e->start, nearStart);
    VectorCopy(mid, e->start);
    e->planenum = node->planenum;
    e->nodenum = node->children[1 - side];
    // Puts the popped slot back as the far part, so the push below lands above it and does not
    // overwrite it.
    stack->count++;
    return AAS_PushTrace(stack, nearStart, mid, formerPlane, node->children[side]);
}

static double AAS_Distance(const vec3_t a, const vec3_t b) {
    // Working in double keeps the squares of large map coordinates from losing the small
    // differences that matter for a fraction.
    double dx = (double)a[0] - b[0], dy = (double)a[1] - b[1], dz = (double)a[2] - b[2];
    return sqrt(dx * dx + dy * dy + dz * dz);
}

// |point - start| / |end - start|; a trace that does not move stops at once.
static float AAS_TraceFraction(const vec3_t point, const vec3_t start, const vec3_t end) {
    double length = AAS_Distance(end, start);
    if (length == 0) return 0;
    return (float)(AAS_Distance(point, start) / length);
}

int AAS_AreaEntityCollision(int areanum, vec3_t start, vec3_t end, int presencetype, int passent, aasTrace_t *trace) {
    vec3_t boxmins, boxmaxs;
    AAS_PresenceTypeBoundingBox(presencetype, boxmins, boxmaxs);
    botTrace_t bsptrace;
    memset(&bsptrace, 0, sizeof(bsptrace));
    bsptrace.fraction = 1;
    int collision = 0;
    // Only entities linked to this area are considered, so they must have been linked for their
    // current position. Without per-area lists nothing can be hit.
    aasLink_t *link = aasworld.areaLinkedEntities ? aasworld.areaLinkedEntities[areanum] : nullptr;
    for (; link; link = link->nextInArea) {
        // Lets the moving entity pass through itself.
        if (link->entityNum == passent) continue;
        if (AAS_EntityCollision(link->entityNum, start, boxmins, boxmaxs, end, AAS_ENTITY_CONTENTS, &bsptrace)) collision = 1;
    }
    if (!collision) return 0;
    // The trace is written only after a hit, and its fraction is left to the caller, because start
    // and end here may be just a part of the full line.
    trace->startSolid = bsptrace.startSolid;
    trace->area = 0;
    trace->planeNum = 0;
    VectorCopy(bsptrace.endPos, trace->endPos);
    trace->entityNum = bsptrace.entityNum;
    return 1;
}

// The trace stops where the entry starts (step back 0.125 along the way),
// with the plane it stopped on turned to face the start.
static void AAS_TraceHit(aasTrace_t *trace, aasTraceEntry_t *e, const vec3_t start, const vec3_t end, int area) {
    vec3_t v;
    // Exact equality is meant: an entry that still has the original start was blocked before
    // moving at all. The direction is then zero, so the plane is not turned below.
    if (e->start[0] == start[0] && e->start[1] == start[1] && e->start[2] == start[2]) {
        trace->startSolid = 1;
        trace->fraction = 0;
        VectorClear(v);
    } else {
        trace->startSolid = 0;
        VectorSubtract(end, start, v);
        VectorNormalize(v);
        // The fraction is taken before the start is pulled back, so it belongs to the point of
        // contact and endPos lies 0.125 units short of it.
        trace->fraction = AAS_TraceFraction(e->start, start, end);
        VectorMA(e->start, -0.125f, v, e->start);
    }
    VectorCopy(e->start, trace->endPos);
    trace->entityNum = 0;
    trace->area = area;
    trace->planeNum = e->planenum;
    // Planes come in opposite pairs that differ in the lowest bit. Moving along (1,0,0) onto plane
    // 6 with normal (1,0,0) gives a positive product, so plane 7, which faces the mover, is
    // reported.
    if (DotProduct(v, aasworld.planes[trace->planeNum].normal) > 0) trace->planeNum ^= 1;
}

aasTrace_t AAS_TraceClientBBox(vec3_t start, vec3_t end, int presencetype, int passent) {
    aasTrace_t trace;
    // The zeroed trace is also the answer for an unloaded world: fraction 0 and no entity or area.
    memset(&trace, 0, sizeof(trace));
    aasworld.numClientBBoxTraces++;
    if (!aasworld.loaded) return trace;
    aasTraceStack_t stack;
    AAS_BeginTrace(&stack, start, end);
    while (stack.count > 0) {
        aasTraceEntry_t *e = &stack.entries[--stack.count];
        if (e->nodenum < 0) {
            int areanum = -e->nodenum;
            // No box is swept through the world; the line is traced as a point, and the area's
            // presence type tells whether a client of the wanted size fits. One shared bit is
            // enough to pass.
            if (!(aasworld.areaSettings[areanum].presencetype & presencetype)) {
                AAS_TraceHit(&trace, e, start, end, areanum);
                return trace;
            }
            // A negative passent skips entities altogether. Parts come in order along the line, so
            // the first area with a collision ends the trace.
            if (passent >= 0 && AAS_AreaEntityCollision(areanum, e->start, e->end, presencetype, passent, &trace)) {
                // The entity test saw only this part, so the fraction is computed again over the
                // whole line. If it started in solid, the fraction stays at the 0 set above.
                if (!trace.startSolid) trace.fraction = AAS_TraceFraction(trace.endPos, start, end);
                return trace;
            }
            // Set only when an area has been passed. After a hit it therefore names the last open
            // area, the one whose faces AAS_TraceEndFace searches.
            trace.lastArea = areanum;
            continue;
        }
        // A tree too small to hold node 1 is treated as solid, so the trace stops at its start
        // without reading a node.
        if (e->nodenum == 0 || aasworld.numNodes < 2) {
            AAS_TraceHit(&trace, e, start, end, 0);
            return trace;
        }
        float front, back;
        const aasNode_t *node = AAS_NodeSides(e, &front, &back);
        // The whole part lies on one side, so the popped slot is reused with the child's number
        // and no extra stack is needed. Touching the plane counts as front.
        if (front >= 0 && back >= 0) {
            e->nodenum = node->children[0];
            stack.count++;
            continue;
        }
        if (front < 0 && back < 0) {
            e->nodenum = node->children[1];
            stack.count++;
            continue;
        }
        double span;
        if (front == back) {
            front -= 0.001f;
            span = -0.001;
        } else {
            span = (double)front - back;
        }
        // The split is placed 0.125 units before the plane, on the side the line comes from. With
        // front 10 and back -10 the fraction is 9.875 / 20 = 0.49375, and the mirrored case gives
        // the same.
        double frac = front < 0 ? (front + 0.125) / span : (front - 0.125) / span;
        // A start closer than 0.125 to the plane gives a negative fraction. A small positive one
        // is used so that the far part normally begins off the original start, since AAS_TraceHit
        // would otherwise report a start in solid.
        if (frac < 0) frac = 0.001;
        else if (frac > 1) frac = 0.999;
        // On overflow the trace is returned with fraction 0, so the caller sees no movement and
        // not a free path.
        if (!AAS_SplitTrace(&stack, e, node, frac, front < 0)) {
            botimport.Print(BOTPRINT_ERROR, "AAS_TraceBoundingBox: stack overflow\n");
            return trace;
        }
    }
    // nothing in the way
    trace.startSolid = 0;
    trace.fraction = 1;
    VectorCopy(end, trace.endPos);
    trace.entityNum = 0;
    trace.area = 0;
    trace.planeNum = 0;
    return trace;
}

int AAS_TraceAreas(vec3_t start, vec3_t end, int *areas, vec3_t *points, int maxareas) {
    if (maxareas < 1) return 0;
    // Lets a caller that looks only at the first entry see 0 when no area is found.
    areas[0] = 0;
    if (!aasworld.loaded || aasworld.numNodes < 2) return 0;
    int numareas = 0;
    aasTraceStack_t stack;
    AAS_BeginTrace(&stack, start, end);
    while (stack.count > 0) {
        aasTraceEntry_t *e = &stack.entries[--stack.count];
        if (e->nodenum < 0) {
            // One entry is written per area leaf visited, so an area split over several leaves can
            // appear more than once. The matching point is where the line enters that leaf.
            areas[numareas] = -e->nodenum;
            if (points) VectorCopy(e->start, points[numareas]);
            if (++numareas >= maxareas) return numareas;
            continue;
        }
        // Solid parts are skipped and the walk goes on, so areas behind a wall are listed too.
        // Presence types are not looked at either.
        if (e->nodenum == 0) continue;
        float front, back;
        const aasNode_t *node = AAS_NodeSides(e, &front, &back);
        if (front > 0 && back > 0) {
            e->nodenum = node->children[0];
            stack.count++;
            continue;
        }
        // A part lying in the plane goes to the back child, which agrees with AAS_PointAreaWalk
        // and differs from the client trace.
        if (front <= 0 && back <= 0) {
            e->nodenum = node->children[1];
            stack.count++;
            continue;
        }
        // The line is cut on the plane itself, without the margin of the client trace: front 30
        // and back -10 give 30 / 40 = 0.75.
        float frac = front / (front - back);
        if (frac < 0) frac = 0;
        else if (frac > 1) frac = 1;
        if (!AAS_SplitTrace(&stack, e, node, frac, front < 0)) {
            botimport.Print(BOTPRINT_ERROR, "AAS_TraceAreas: stack overflow\n");
            return numareas;
        }
    }
    return numareas;
}

// ===========================================================================
// face tests
// ===========================================================================

int AAS_InsideFace(aasFace_t *face, vec3_t pnormal, vec3_t point, float epsilon) {
    if (!aasworld.loaded) return 0;
    for (int i = 0; i < face->numedges; i++) {
        int edgenum = aasworld.edgeIndex[face->firstedge + i];
        const aasEdge_t *edge = &aasworld.edges[edgenum < 0 ? -edgenum : edgenum];
        // A negative edge number means that the face uses the edge backwards. Swapping its ends
        // keeps all edges running the same way round, so that one sign test works for each of
        // them.
        int first = edgenum < 0 ? 1 : 0;
        const float *v0 = aasworld.vertexes[edge->v[first]], *v1 = aasworld.vertexes[edge->v[!first]];
        vec3_t edgevec, sepnormal, pointvec;
        VectorSubtract(v1, v0, edgevec);
        // The product lies in the face's plane, at right angles to the edge, and points inward if
        // pnormal suits the winding. The opposite normal would turn every test round.
        CrossProduct(edgevec, pnormal, sepnormal);
        VectorSubtract(point, v0, pointvec);
        // sepnormal is not normalized, so the value is the distance times the edge length. For an
        // edge of 64 units, a point 0.001 outside gives -0.064 and fails an epsilon of 0.01.
        // Height above the plane is not tested.
        if (DotProduct(pointvec, sepnormal) < -epsilon) return 0;
    }
    return 1;
}

int AAS_PointInsideFace(int facenum, vec3_t point, float epsilon) {
    if (!aasworld.loaded) return 0;
    aasFace_t *face = &aasworld.faces[facenum];
    return AAS_InsideFace(face, aasworld.planes[face->planenum].normal, point, epsilon);
}

aasFace_t *AAS_AreaGroundFace(int areanum, vec3_t point) {
    if (!aasworld.loaded) return nullptr;
    const aasArea_t *area = &aasworld.areas[areanum];
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = aasworld.faceIndex[area->firstface + i];
        aasFace_t *face = &aasworld.faces[facenum < 0 ? -facenum : facenum];
        if (!(face->faceflags & FACE_GROUND)) continue;
        // A vertical normal tests the point as seen from above, so sloped ground works and the
        // point's height does not matter. Its sign follows the plane's to match the winding of the
        // face.
        vec3_t normal = {0, 0, 1};
        if (aasworld.planes[face->planenum].normal[2] < 0) normal[2] = -1;
        if (AAS_InsideFace(face, normal, point, 0.01f)) return face;
    }
    return nullptr;
}

aasFace_t *AAS_TraceEndFace(aasTrace_t *trace) {
    if (!aasworld.loaded || trace->startSolid) return nullptr;
    const aasArea_t *area = &aasworld.areas[trace->lastArea];
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = aasworld.faceIndex[area->firstface + i];
        aasFace_t *face = &aasworld.faces[facenum < 0 ? -facenum : facenum];
        // The lowest bit is ignored because the trace may have turned its plane to the opposite
        // one of the pair while the face kept its own.
        if ((face->planenum & ~1) != (trace->planeNum & ~1)) continue;
        if (AAS_InsideFace(face, aasworld.planes[face->planenum].normal, trace->endPos, 0.01f)) return face;
    }
    return nullptr;
}

int AAS_BoxOnPlaneSide2(vec3_t absmins, vec3_t absmaxs, aasPlane_t *p) {
    vec3_t corners[2];
    for (int i = 0; i < 3; i++) {
        // Corner 0 is the one farthest along the normal and corner 1 the one farthest against it.
        // These two alone decide which sides the box reaches.
        if (p->normal[i] < 0) {
            corners[0][i] = absmins[i];
            corners[1][i] = absmaxs[i];
        } else {
            corners[1][i] = absmins[i];
            corners[0][i] = absmaxs[i];
        }
    }
    float dist1 = DotProduct(p->normal, corners[0]) - p->dist;
    float dist2 = DotProduct(p->normal, corners[1]) - p->dist;
    // Bit 1 is the front and bit 2 the back. A box from x 0 to 10 against a plane at x 4 gives
    // distances 6 and -4, so 3. The result is never 0, since corner 1 cannot be in front of corner
    // 0.
    int sides = 0;
    if (dist1 >= 0) sides = 1;
    if (dist2 < 0) sides |= 2;
    return sides;
}

float AAS_BoxOriginDistanceFromPlane(vec3_t normal, vec3_t mins, vec3_t maxs, int side) {
    vec3_t v;
    for (int i = 0; i < 3; i++) {
        // A nonzero side picks the corner farthest along the normal, and 0 the opposite one. Axes
        // on which the normal is almost zero add nothing.
        if (normal[i] > 0.001f) v[i] = side ? maxs[i] : mins[i];
        else if (normal[i] < -0.001f) v[i] = side ? mins[i] : maxs[i];
        else v[i] = 0;
    }
    // For the normal (0,0,1) and a box from -24 to 32, side 0 gives 24, the height of the origin
    // above a floor it stands on, and side 1 gives -32.
    return -DotProduct(v, normal);
}

// ===========================================================================
// entity links
// ===========================================================================

// The heap is a zone block made at the first map load and kept until the
// navigation shutdown, so a hunk release between maps cannot leave entities
// holding links into freed memory. A heap of fewer than two links hands out
// none.
#define MAX_AASLINKS (64 * MAX_GENTITIES)

void AAS_InitAASLinkHeap(void) {
    if (!aasworld.linkHeap) {
        // a negative value counts as 0; 64 links for each of the game's
        // entities is ten times the default, and a larger heap would ask the
        // zone for a block it may not have, a fatal error
        int max = AAS_CountVariable("max_aaslinks", "6144");
        if (max > MAX_AASLINKS) max = MAX_AASLINKS;
        aasworld.linkHeapSize = max;
        if (max >= 2) aasworld.linkHeap = (aasLink_t *)GetMemory((uint32_t)(max * sizeof(aasLink_t)));
    }
    // Cleared before the test below, so that without a heap the free list is empty and allocation
    // fails in the ordinary way.
    aasworld.freeLinks = nullptr;
    aasworld.numaaslinks = 0;
    if (!aasworld.linkHeap) return;
    int size = aasworld.linkHeapSize;
    // The whole heap is chained again for each map, even if links were still in use. Links held
    // from before must not be used or freed afterwards.
    for (int i = 0; i < size; i++) {
        aasLink_t *link = &aasworld.linkHeap[i];
        memset(link, 0, sizeof(*link));
        link->prevInArea = i > 0 ? &aasworld.linkHeap[i - 1] : nullptr;
        link->nextInArea = i < size - 1 ? &aasworld.linkHeap[i + 1] : nullptr;
    }
    aasworld.freeLinks = &aasworld.linkHeap[0];
    aasworld.numaaslinks = size;
}

void AAS_FreeAASLinkHeap(void) {
    if (aasworld.linkHeap) FreeMemory(aasworld.linkHeap);
    aasworld.linkHeap = nullptr;
    aasworld.linkHeapSize = 0;
    aasworld.freeLinks = nullptr;
    aasworld.numaaslinks = 0;
}

aasLink_t *AAS_AllocAASLink(void) {
    aasLink_t *link = aasworld.freeLinks;
    // Running out is an expected case: the message appears only in developer mode and callers must
    // handle null.
    if (!link) {
        if (botDeveloper) botimport.Print(BOTPRINT_FATAL, "empty aas link heap\n");
        return nullptr;
    }
    // Free links are chained through the area pointers. The link returned still holds old values,
    // so the caller has to set all its fields.
    aasworld.freeLinks = link->nextInArea;
    if (aasworld.freeLinks) aasworld.freeLinks->prevInArea = nullptr;
    aasworld.numaaslinks--;
    return link;
}

void AAS_DeAllocAASLink(aasLink_t *link) {
    // The link must already be out of its area's list, because its area pointers are overwritten
    // here to join the free list.
    if (aasworld.freeLinks) aasworld.freeLinks->prevInArea = link;
    link->prevInArea = nullptr;
    link->nextInArea = aasworld.freeLinks;
    link->prevOfEntity = nullptr;
    link->nextOfEntity = nullptr;
    aasworld.freeLinks = link;
    aasworld.numaaslinks++;
}

// The per-area heads are a hunk block of the map; the old block is only
// forgotten, as hunk blocks go with the hunk.
void AAS_InitAASLinkedEntities(void) {
    if (!aasworld.loaded) return;
    // Starts with every area empty. Links in the old lists are not returned to the heap here.
    aasworld.areaLinkedEntities = (aasLink_t **)GetClearedHunkMemory((uint32_t)(aasworld.numAreas + 1) * sizeof(aasLink_t *));
}

// With the heads gone, linking returns null and entity collision finds nothing. Entities have to
// be unlinked before this, as unlinking writes to the heads.
void AAS_FreeAASLinkedEntities(void) { aasworld.areaLinkedEntities = nullptr; }

aasLink_t *AAS_AASLinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum) {
    if (!aasworld.loaded) {
        botimport.Print(BOTPRINT_ERROR, "AAS_LinkEntity: aas not loaded\n");
        return nullptr;
    }
    aasLink_t *arealinks = nullptr;
    if (!aasworld.areaLinkedEntities || aasworld.numNodes < 2) return nullptr;
    int stack[AAS_TRACE_STACK], count = 0;
    stack[count++] = 1;
    while (count > 0) {
        int nodenum = stack[--count];
        if (nodenum < 0) {
            int areanum = -nodenum;
            // Links this entity still has from an earlier call are found here as well, and their
            // areas would be missing from the new list. An entity must therefore be unlinked
            // before it is linked again.
            aasLink_t *link = aasworld.areaLinkedEntities[areanum];
            while (link && link->entityNum != entnum) link = link->nextInArea;
            if (link) continue;  // another leaf of the tree names the same area
            link = AAS_AllocAASLink();
            // With the heap empty, the links made so far are returned. They form a complete list
            // that AAS_UnlinkFromAreas can take apart.
            if (!link) return arealinks;
            link->entityNum = entnum;
            link->areaNum = areanum;
            link->prevOfEntity = nullptr;
            // New links go to the front of both lists, so the head returned is the last area
            // found.
            link->nextOfEntity = arealinks;
            if (arealinks) arealinks->prevOfEntity = link;
            arealinks = link;
            link->prevInArea = nullptr;
            link->nextInArea = aasworld.areaLinkedEntities[areanum];
            if (link->nextInArea) link->nextInArea->prevInArea = link;
            aasworld.areaLinkedEntities[areanum] = link;
            continue;
        }
        if (nodenum == 0) continue;
        const aasNode_t *node = &aasworld.nodes[nodenum];
        int side = AAS_BoxOnPlaneSide2(absmins, absmaxs, &aasworld.planes[node->planenum]);
        for (int child = 0; child < 2; child++) {
            // Bit 1 selects child 0 and bit 2 child 1, so a box across the plane goes down both
            // ways.
            if (!(side & (1 << child))) continue;
            stack[count++] = node->children[child];
            // Tested after each push, so the last slot may be filled but never passed. The links
            // made until then are still returned and need unlinking.
            if (count >= AAS_TRACE_STACK) {
                botimport.Print(BOTPRINT_ERROR, "AAS_LinkEntity: stack overflow\n");
                return arealinks;
            }
        }
    }
    return arealinks;
}

aasLink_t *AAS_LinkEntityClientBBox(vec3_t absmins, vec3_t absmaxs, int entnum, int presencetype) {
    vec3_t mins, maxs, newabsmins, newabsmaxs;
    AAS_PresenceTypeBoundingBox(presencetype, mins, maxs);
    // The box grows by the client's box turned round, so that it covers each origin at which a
    // client would touch the entity. A height of 0 to 10 becomes -32 to 34 for a standing client:
    // 32 below for its head, 24 above for its feet.
    VectorSubtract(absmins, maxs, newabsmins);
    VectorSubtract(absmaxs, mins, newabsmaxs);
    return AAS_AASLinkEntity(newabsmins, newabsmaxs, entnum);
}

void AAS_UnlinkFromAreas(aasLink_t *areas) {
    aasLink_t *next;
    for (aasLink_t *link = areas; link; link = next) {
        // Must be read first, because freeing the link clears its entity pointers.
        next = link->nextOfEntity;
        // A link without a predecessor is the head of its area's list, so the head itself has to
        // move on. Otherwise the area would keep pointing to a freed link.
        if (link->prevInArea) link->prevInArea->nextInArea = link->nextInArea;
        else aasworld.areaLinkedEntities[link->areaNum] = link->nextInArea;
        if (link->nextInArea) link->nextInArea->prevInArea = link->prevInArea;
        AAS_DeAllocAASLink(link);
    }
}

int AAS_BBoxAreas(vec3_t absmins, vec3_t absmaxs, int *areas, int maxareas) {
    if (maxareas < 1) return 0;
    // The box is linked for a moment as entity -1, which gives each touched area once. The result
    // therefore also depends on free links being left in the heap.
    aasLink_t *linkedareas = AAS_AASLinkEntity(absmins, absmaxs, -1);
    int num = 0;
    for (aasLink_t *link = linkedareas; link && num < maxareas; link = link->nextOfEntity) areas[num++] = link->areaNum;
    // Unlinks all of them, including those beyond maxareas that were not copied, so nothing of the
    // query stays in the area lists.
    AAS_UnlinkFromAreas(linkedareas);
    return num;
}
