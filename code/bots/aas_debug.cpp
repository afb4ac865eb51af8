// aas_debug.cpp -- developer drawing of the navigation data through the
// engine's debug lines and polygons (import slots 17-21), which the engine
// keeps and draws every frame until they are deleted.
//
// Sections: the line pool and polygons, shapes, faces and areas,
// reachabilities, the cluster flood.
#include "bots/aas_local.h"

// Draws faces, areas, reachabilities and cluster floods as engine lines and polygons, whose
// handles are kept here in two fixed tables. Area drawing breaks down into faces and edges, and a
// reachability adds an arrow and a predicted flight to its target area. Pool lines are first taken
// with AAS_TakeDebugLines and then shown with AAS_ShowPoolLine; a handle of 0 marks an empty slot.
// Shapes stay until the matching clear function runs, and one that finds no room is left out
// without a message. The same variable remembers which reachability is on show between calls.
aasDebug_t aasdebug;

// ===========================================================================
// the line pool and polygons
// ===========================================================================

// Takes count distinct pool slots, giving empty ones a new engine handle; 0
// (and nothing drawn) when the pool or the engine cannot supply them all.
// A slot is free when it is empty or its line has not been shown since the
// last clear.
static int AAS_TakeDebugLines(int *slots, int count) {
    // Slots are chosen before any handle is created, so a request the pool can't meet changes
    // nothing. If slot 0 is shown, slot 1 holds a hidden line and slot 2 is empty, a request for
    // two yields 1 and 2, and only 2 needs a new handle.
    int n = 0;
    for (int i = 0; i < MAX_DEBUGLINES && n < count; i++) {
        if (!aasdebug.debuglines[i] || !aasdebug.debuglinevisible[i]) slots[n++] = i;
    }
    if (n < count) return 0;
    for (int k = 0; k < count; k++) {
        int slot = slots[k];
        if (aasdebug.debuglines[slot]) continue;
        int handle = botimport.DebugLineCreate();
        // Handles created before the failure stay in the pool as hidden lines, and a later request
        // can use them.
        if (!handle) return 0;
        aasdebug.debuglines[slot] = handle;
        // Taking a slot does not reserve it. Until AAS_ShowPoolLine marks it visible, another call
        // would hand out the same slot, so a shape takes all its slots in one call.
        aasdebug.debuglinevisible[slot] = 0;
        aasdebug.numdebuglines++;
    }
    return 1;
}

// The slot must come from AAS_TakeDebugLines, which makes sure it has a handle; none is checked
// here.
static void AAS_ShowPoolLine(int slot, vec3_t start, vec3_t end, int color) {
    botimport.DebugLineShow(aasdebug.debuglines[slot], start, end, color);
    aasdebug.debuglinevisible[slot] = 1;
}

// Deletes hidden lines along with shown ones, so the pool is empty afterwards and the next shapes
// create new handles.
void AAS_ClearShownDebugLines(void) {
    for (int i = 0; i < MAX_DEBUGLINES; i++) {
        if (!aasdebug.debuglines[i]) continue;
        botimport.DebugLineDelete(aasdebug.debuglines[i]);
        aasdebug.debuglines[i] = 0;
        aasdebug.debuglinevisible[i] = 0;
    }
}

void AAS_DebugLine(vec3_t start, vec3_t end, int color) {
    int slot;
    if (AAS_TakeDebugLines(&slot, 1)) AAS_ShowPoolLine(slot, start, end, color);
}

// The handle is not kept, so the line takes no pool slot and AAS_ClearShownDebugLines can't remove
// it.
void AAS_PermanentLine(vec3_t start, vec3_t end, int color) {
    int line = botimport.DebugLineCreate();
    if (line) botimport.DebugLineShow(line, start, end, color);
}

void AAS_ShowPolygon(int color, int numpoints, vec3_t *points) {
    for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) {
        if (aasdebug.debugpolygons[i]) continue;
        // If the engine returns 0 the slot simply stays empty and serves the next polygon.
        aasdebug.debugpolygons[i] = botimport.DebugPolygonCreate(color, numpoints, points);
        return;
    }
}

void AAS_ClearShownPolygons(void) {
    for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) {
        if (!aasdebug.debugpolygons[i]) continue;
        botimport.DebugPolygonDelete(aasdebug.debugpolygons[i]);
        aasdebug.debugpolygons[i] = 0;
    }
}

// ===========================================================================
// shapes
// ===========================================================================

// A cross's line along one axis: origin + size to origin - size.
static void AAS_CrossLine(vec3_t origin, float size, int axis, vec3_t start, vec3_t end) {
    VectorCopy(origin, start);
    // With origin (10, 20, 30), size 4 and axis 2, the line runs from z 34 to z 26 at x 10, y 20.
    start[axis] += size;
    VectorCopy(origin, end);
    end[axis] -= size;
}

void AAS_DrawCross(vec3_t origin, float size, int color) {
    int slots[3];
    // Three slots at once, so a cross appears whole or not at all.
    if (!AAS_TakeDebugLines(slots, 3)) return;
    for (int i = 0; i < 3; i++) {
        vec3_t start, end;
        AAS_CrossLine(origin, size, i, start, end);
        AAS_ShowPoolLine(slots[i], start, end, color);
    }
}

void AAS_DrawPermanentCross(vec3_t origin, float size, int color) {
    for (int i = 0; i < 3; i++) {
        vec3_t start, end;
        AAS_CrossLine(origin, size, i, start, end);
        // Each line is drawn twice: the pool copy goes with the next clear, the permanent one
        // stays. A full pool drops only the first.
        AAS_DebugLine(start, end, color);
        AAS_PermanentLine(start, end, color);
    }
}

void AAS_DrawPlaneCross(vec3_t point, vec3_t normal, float dist, int type, int color) {
    int slots[2];
    if (!AAS_TakeDebugLines(slots, 2)) return;
    // a is the axis the plane equation is solved for, b and c the two that span the cross. Types 3
    // to 5 fold onto 0 to 2: type 5 gives a = 2, b = 0, c = 1. The normal must not be 0 along a,
    // as it is the divisor below.
    int a = type % 3, b = (type + 1) % 3, c = (type + 2) % 3;
    // line 1 from (-6, -6) to (+6, +6) on (b, c), line 2 from (+6, -6) to (-6, +6)
    static const float offsets[4][2] = {{-6, -6}, {6, 6}, {6, -6}, {-6, 6}};
    vec3_t p[4];
    for (int i = 0; i < 4; i++) {
        VectorCopy(point, p[i]);
        p[i][b] += offsets[i][0];
        p[i][c] += offsets[i][1];
        // Puts the end on the plane, replacing the point's own coordinate, so the point need not
        // lie on it. For normal (0.6, 0, 0.8), dist 80, type 5 and a point at x 0, the offset -6
        // gives z = (80 + 3.6) / 0.8 = 104.5.
        p[i][a] = (dist - (p[i][b] * normal[b] + p[i][c] * normal[c])) / normal[a];
    }
    AAS_ShowPoolLine(slots[0], p[0], p[1], color);
    AAS_ShowPoolLine(slots[1], p[2], p[3], color);
}

void AAS_ShowBoundingBox(vec3_t origin, vec3_t mins, vec3_t maxs) {
    // The corners go round the box, so each one and the next share a side; the & 3 below leads
    // from corner 3 back to 0.
    const float cx[4] = {maxs[0], mins[0], mins[0], maxs[0]}, cy[4] = {maxs[1], maxs[1], mins[1], mins[1]};
    vec3_t top[4], bottom[4];
    for (int i = 0; i < 4; i++) {
        VectorSet(top[i], origin[0] + cx[i], origin[1] + cy[i], origin[2] + maxs[2]);
        VectorSet(bottom[i], origin[0] + cx[i], origin[1] + cy[i], origin[2] + mins[2]);
    }
    for (int i = 0; i < 4; i++) {
        int slots[3];
        // Slots are taken per corner: a top, a bottom and an upright edge, twelve lines in all.
        // When the pool runs out, the corners already done stay drawn.
        if (!AAS_TakeDebugLines(slots, 3)) return;
        AAS_ShowPoolLine(slots[0], top[i], top[(i + 1) & 3], LINECOLOR_RED);
        AAS_ShowPoolLine(slots[1], bottom[i], bottom[(i + 1) & 3], LINECOLOR_RED);
        AAS_ShowPoolLine(slots[2], top[i], bottom[i], LINECOLOR_RED);
    }
}

void AAS_DrawArrow(vec3_t start, vec3_t end, int linecolor, int arrowcolor) {
    int slots[3];
    if (!AAS_TakeDebugLines(slots, 3)) return;
    vec3_t dir, side, p1, p2;
    VectorSubtract(end, start, dir);
    VectorNormalize(dir);
    // straight up or down has no horizontal side: take x
    if (dir[2] > 0.99f || dir[2] < -0.99f) VectorSet(side, 1, 0, 0);
    else VectorSet(side, dir[1], -dir[0], 0);
    // Both barbs start 6 units behind the tip and 6 to either side. For an arrow along x ending at
    // (100, 0, 0), side is (0, -1, 0) and the barbs start at (94, -6, 0) and (94, 6, 0).
    VectorMA(end, -6, dir, p1);
    // Copied now because the next call moves p1 off the shaft.
    VectorCopy(p1, p2);
    VectorMA(p1, 6, side, p1);
    VectorMA(p2, -6, side, p2);
    AAS_ShowPoolLine(slots[0], start, end, linecolor);
    AAS_ShowPoolLine(slots[1], p1, end, arrowcolor);
    AAS_ShowPoolLine(slots[2], p2, end, arrowcolor);
}

// ===========================================================================
// faces and areas
// ===========================================================================

static int AAS_DebugFaceValid(int facenum) {
    if (facenum >= 0 && facenum < aasworld.numFaces) return 1;
    botimport.Print(BOTPRINT_ERROR, "facenum %d out of range\n", facenum);
    return 0;
}

static int AAS_DebugEdgeValid(int edgenum) {
    // The number must have its direction sign removed first; a negative one is reported as out of
    // range.
    if (edgenum >= 0 && edgenum < aasworld.numEdges) return 1;
    botimport.Print(BOTPRINT_ERROR, "edgenum %d out of range\n", edgenum);
    return 0;
}

static int AAS_DebugAreaValid(int areanum) {
    // Area 0 passes, so a caller that can't use it has to test for it.
    if (areanum >= 0 && areanum < aasworld.numAreas) return 1;
    botimport.Print(BOTPRINT_ERROR, "area %d out of range [0, %d]\n", areanum, aasworld.numAreas);
    return 0;
}

// Strips the direction sign from face and edge index entries, leaving the array position.
static int AAS_AbsNum(int num) { return num < 0 ? -num : num; }

// The selection of "ground faces only".
static int AAS_GroundOrLadderFace(const aasFace_t *face) { return (face->faceflags & (FACE_GROUND | FACE_LADDER)) != 0; }

// Draws the outline through the line pool, with a new colour for each edge so that their order can
// be seen, and a line of 20 units along the plane's normal.
void AAS_ShowFace(int facenum) {
    if (!AAS_DebugFaceValid(facenum)) return;
    const aasFace_t *face = &aasworld.faces[facenum];
    int color = LINECOLOR_RED;
    for (int i = 0; i < face->numedges; i++) {
        int edgenum = AAS_AbsNum(aasworld.edgeIndex[face->firstedge + i]);
        if (!AAS_DebugEdgeValid(edgenum)) continue;
        const aasEdge_t *edge = &aasworld.edges[edgenum];
        AAS_DebugLine(aasworld.vertexes[edge->v[0]], aasworld.vertexes[edge->v[1]], color);
        color = color % 4 + 1;  // 1, 2, 3, 4, 1 ...
    }
    // Without an edge there is no vertex to start the normal from.
    if (face->numedges < 1) return;
    // the plane's normal from the first vertex of the first edge
    int edgenum = AAS_AbsNum(aasworld.edgeIndex[face->firstedge]);
    if (!AAS_DebugEdgeValid(edgenum)) return;
    vec3_t start, end;
    VectorCopy(aasworld.vertexes[aasworld.edges[edgenum].v[0]], start);
    VectorMA(start, 20, aasworld.planes[face->planenum].normal, end);
    AAS_DebugLine(start, end, LINECOLOR_RED);
}

void AAS_ShowFacePolygon(int facenum, int color, int flip) {
    if (!AAS_DebugFaceValid(facenum)) return;
    const aasFace_t *face = &aasworld.faces[facenum];
    vec3_t points[MAX_FACEPOLYGON_POINTS];
    int numpoints = 0;
    for (int i = 0; i < face->numedges && numpoints < MAX_FACEPOLYGON_POINTS; i++) {
        // Flipping reads the edges from last to first: with four edges, i = 0 takes number 3. The
        // same points come out in reverse order, which turns the polygon to face the other way.
        int edgenum = aasworld.edgeIndex[face->firstedge + (flip ? face->numedges - 1 - i : i)];
        if (!AAS_DebugEdgeValid(AAS_AbsNum(edgenum))) continue;
        // the first vertex of the edge in the direction the face uses it
        const aasEdge_t *edge = &aasworld.edges[AAS_AbsNum(edgenum)];
        // The comparison serves as an index: a positive number picks v[0], a negative one v[1],
        // where the face starts along that edge. Taking v[0] each time would repeat some corners
        // and miss others.
        VectorCopy(aasworld.vertexes[edge->v[edgenum < 0]], points[numpoints]);
        numpoints++;
    }
    AAS_ShowPolygon(color, numpoints, points);
}

// Gathers the edges of the chosen faces first and draws them afterwards. Neighbouring faces share
// edges, and drawing face by face would spend two pool lines on each shared one.
void AAS_ShowArea(int areanum, int groundfacesonly) {
    if (!AAS_DebugAreaValid(areanum)) return;
    const aasArea_t *area = &aasworld.areas[areanum];
    int edges[MAX_SHOWAREA_EDGES], numedges = 0;
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = AAS_AbsNum(aasworld.faceIndex[area->firstface + i]);
        if (!AAS_DebugFaceValid(facenum)) continue;
        const aasFace_t *face = &aasworld.faces[facenum];
        if (groundfacesonly && !AAS_GroundOrLadderFace(face)) continue;
        for (int j = 0; j < face->numedges; j++) {
            int edgenum = AAS_AbsNum(aasworld.edgeIndex[face->firstedge + j]), k;
            for (k = 0; k < numedges && edges[k] != edgenum; k++) {
            }
            // k reaches numedges only when the edge is not yet in the list. Once the list is full,
            // further edges are left out.
            if (k == numedges && numedges < MAX_SHOWAREA_EDGES) edges[numedges++] = edgenum;
        }
    }
    static const int colors[4] = {LINECOLOR_RED, LINECOLOR_YELLOW, LINECOLOR_GREEN, LINECOLOR_BLUE};
    for (int k = 0; k < numedges; k++) {
        if (!AAS_DebugEdgeValid(edges[k])) continue;
        const aasEdge_t *edge = &aasworld.edges[edges[k]];
        AAS_DebugLine(aasworld.vertexes[edge->v[0]], aasworld.vertexes[edge->v[1]], colors[k % 4]);
    }
}

void AAS_ShowAreaPolygons(int areanum, int color, int groundfacesonly) {
    if (!AAS_DebugAreaValid(areanum)) return;
    const aasArea_t *area = &aasworld.areas[areanum];
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = AAS_AbsNum(aasworld.faceIndex[area->firstface + i]);
        if (!AAS_DebugFaceValid(facenum)) continue;
        const aasFace_t *face = &aasworld.faces[facenum];
        if (groundfacesonly && !AAS_GroundOrLadderFace(face)) continue;
        // A face is stored once for both of its areas. Flipping it when this area is not in front
        // gives the area's polygons the same winding relative to it.
        AAS_ShowFacePolygon(facenum, color, face->frontarea != areanum);
    }
}

// ===========================================================================
// reachabilities
// ===========================================================================

void AAS_PrintTravelType(int traveltype) { (void)traveltype; }

void AAS_ShowReachability(aasReachability_t *reach) {
    AAS_ShowAreaPolygons(reach->areanum, LINECOLOR_PURPLE, 1);
    AAS_DrawArrow(reach->start, reach->end, LINECOLOR_YELLOW, LINECOLOR_BLUE);

    // The type shares its field with flag bits, which must be masked off before the comparisons.
    int type = reach->traveltype & TRAVELTYPE_MASK;
    if (type != TRAVEL_JUMP && type != TRAVEL_WALKOFFLEDGE && type != TRAVEL_ROCKETJUMP && type != TRAVEL_JUMPPAD) return;
    // the predicted flight
    vec3_t dir, velocity, cmdmove;
    VectorSubtract(reach->end, reach->start, dir);
    // Height is removed before normalizing, so dir has full length on the ground plane and can be
    // scaled by a horizontal speed.
    dir[2] = 0;
    VectorNormalize(dir);
    aasClientMove_t move;
    float speed;
    const int airStops = SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE;
    if (type == TRAVEL_JUMP || type == TRAVEL_WALKOFFLEDGE) {
        AAS_HorizontalVelocityForJump(aassettings.phys_jumpvel, reach->start, reach->end, &speed);
        VectorScale(dir, speed, velocity);
        // A jump or a walk off a ledge puts the horizontal speed in the velocity and the upward
        // part in the movement command. The rocket jump below does it the other way round.
        VectorSet(cmdmove, 0, 0, aassettings.phys_jumpvel);
        AAS_PredictClientMovement(&move, -1, reach->start, PRESENCE_NORMAL, 1, velocity, cmdmove, 3, 30, 0.1f,
                                  SE_HITGROUND | airStops, 0, 1);
        if (type == TRAVEL_JUMP) {
            vec3_t runstart;
            AAS_JumpReachRunStart(reach, runstart);
            AAS_DrawCross(runstart, 4, LINECOLOR_YELLOW);
        }
        return;
    }
    // The rocket supplies the upward speed as starting velocity, and the horizontal speed becomes
    // the movement command for the flight.
    if (type == TRAVEL_ROCKETJUMP) {
        float zvel = AAS_RocketJumpZVelocity(reach->start);
        AAS_HorizontalVelocityForJump(zvel, reach->start, reach->end, &speed);
        VectorSet(velocity, 0, 0, zvel);
        VectorScale(dir, speed, cmdmove);
    } else {
        // a jump pad keeps its horizontal speed in edgenum and its upward speed in facenum
        VectorScale(dir, (float)reach->edgenum, velocity);
        velocity[2] = (float)reach->facenum;
        VectorClear(cmdmove);
    }
    // Unlike the jump above, which stops on any ground and names area 0, these flights name the
    // reachability's target area as the one to stop in.
    AAS_PredictClientMovement(&move, -1, reach->start, PRESENCE_NORMAL, 1, velocity, cmdmove, 30, 30, 0.1f,
                              airStops | SE_TOUCHJUMPPAD | SE_HITGROUNDAREA, reach->areanum, 1);
}

// Meant to be called repeatedly: it shows one reachability of the area at a time and moves to the
// next after more than 1.5 seconds.
void AAS_ShowReachableAreas(int areanum) {
    if (!AAS_DebugAreaValid(areanum)) return;
    // A different area starts again at its first reachability, since the old position means
    // nothing there.
    if (areanum != aasdebug.lastArea) {
        aasdebug.nextReach = 0;
        aasdebug.lastArea = areanum;
    }
    const aasAreaSettings_t *settings = &aasworld.areaSettings[areanum];
    if (!settings->numreachableareas) return;
    // Wraps round, so an area with three reachabilities shows 0, 1, 2 and then 0 again.
    if (aasdebug.nextReach >= settings->numreachableareas) aasdebug.nextReach = 0;
    if (AAS_Time() - aasdebug.lastSwitch > 1.5f) {
        // Copied by value, so the calls between two switches keep drawing the same one.
        aasdebug.shownReach = aasworld.reachability[settings->firstreachablearea + aasdebug.nextReach];
        aasdebug.nextReach++;
        aasdebug.lastSwitch = AAS_Time();
        AAS_PrintTravelType(aasdebug.shownReach.traveltype & TRAVELTYPE_MASK);
        botimport.Print(BOTPRINT_MESSAGE, "\n");
    }
    AAS_ShowReachability(&aasdebug.shownReach);
}

// ===========================================================================
// the cluster flood
// ===========================================================================

// One area of the flood: the area and the next of its faces, then
// reachabilities, to look across.
typedef struct {
    int area;
    // One counter covers both lists: with 6 faces and 3 reachabilities, 0 to 5 are faces and 6 to
    // 8 are reachabilities 0 to 2.
    int next;
} aasFloodFrame_t;

// The next area of the flood beyond the frame's area, flagging every area it
// looks at; 0 when the area has no more.
static int AAS_FloodNextArea(aasFloodFrame_t *frame, int cluster, byte *done) {
    const aasArea_t *area = &aasworld.areas[frame->area];
    const aasAreaSettings_t *settings = &aasworld.areaSettings[frame->area];
    while (frame->next < area->numfaces + settings->numreachableareas) {
        // Moved on before the area is looked at, so a frame that is resumed after its neighbour
        // was flooded continues with the next entry.
        int k = frame->next++, other;
        if (k < area->numfaces) {
            const aasFace_t *face = &aasworld.faces[AAS_AbsNum(aasworld.faceIndex[area->firstface + k])];
            other = face->frontarea == frame->area ? face->backarea : face->frontarea;
        } else {
            other = aasworld.reachability[settings->firstreachablearea + k - area->numfaces].areanum;
        }
        if (!other || done[other]) continue;
        // Set before the tests below, so an area refused once is not tested again from another
        // neighbour.
        done[other] = 1;
        // view portals and areas of other clusters end the flood
        const aasAreaSettings_t *s = &aasworld.areaSettings[other];
        if ((s->contents & AREACONTENTS_VIEWPORTAL) || s->cluster != cluster) continue;
        return other;
    }
    return 0;
}

// Depth first, as a recursion would go, but on a stack of its own: every area
// is flagged before it is entered, so the stack holds at most one frame per
// area.
void AAS_FloodAreasFromArea(int areanum) {
    // Area 0 is turned away here because the range check accepts it.
    if (!areanum || !AAS_DebugAreaValid(areanum)) return;
    int cluster = aasworld.areaSettings[areanum].cluster;
    byte *done = (byte *)GetClearedMemory((uint32_t)aasworld.numAreas);
    aasFloodFrame_t *stack = (aasFloodFrame_t *)GetMemory((uint32_t)aasworld.numAreas * sizeof(aasFloodFrame_t));
    int depth = 0;
    done[areanum] = 1;  // so the start is not entered, and drawn, a second time
    // The loop draws only areas it finds, so the starting one is drawn here.
    AAS_ShowAreaPolygons(areanum, LINECOLOR_RED, 1);
    stack[depth++] = {areanum, 0};
    while (depth > 0) {
        // The frame is passed by address so that its counter advances in the stack itself; a copy
        // would find the first neighbours over again.
        int other = AAS_FloodNextArea(&stack[depth - 1], cluster, done);
        if (!other) {
            depth--;
            continue;
        }
        AAS_ShowAreaPolygons(other, LINECOLOR_RED, 1);
        stack[depth++] = {other, 0};
    }
    FreeMemory(stack);
    FreeMemory(done);
}

// If the point lies in no area and the lookup gives 0, the flood returns without drawing.
void AAS_FloodAreas(vec3_t origin) { AAS_FloodAreasFromArea(AAS_PointAreaNum(origin)); }
