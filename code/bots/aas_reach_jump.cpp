// aas_reach_jump.cpp -- the last two pair generators of the computation:
// jumps (or runs off an edge) across the gap between two floors, with the
// closest-edge routine the func_bobbing generator shares, and ladders
// between ladder areas and the floors at their ends.
#include <cmath>
#include <cstdlib>

#include "bots/aas_local.h"

// ===========================================================================
// closest edge points
// ===========================================================================

// The foot of P on the horizontal line through Q along dir (x and y only).
static void AAS_FootOnLine(const vec3_t p, const vec3_t q, const vec3_t dir, vec3_t c) {
    // The slope form used here needs a dir[0] other than 0, so lines along y take the other
    // branch. c[2] is left unset; the caller must fill it from a plane before using the point.
    if (dir[0] != 0) {
        // The line as y = a * x + b. With q at (2, 5) and dir (4, 2), a is 0.5 and b is 4.
        float a = dir[1] / dir[0], b = q[1] - a * q[0];
        c[0] = (p[0] * dir[0] + p[1] * dir[1] - (a * dir[0] + b * dir[1])) / dir[0];
        c[1] = a * c[0] + b;
    } else {
        // On a line along y the foot keeps the line's x and takes the point's y.
        c[0] = q[0];
        c[1] = p[1];
    }
}

// Widens the stretch [a, b] of equally near points to take in s.
static void AAS_WidenStretch(vec3_t a, vec3_t b, const vec3_t s) {
    // Works for points that lie roughly on one line. For a at 0 and b at 10, s at 15 gives d1 15
    // and ds 10, so b moves to 15; s at -3 gives d2 13, so a moves to -3; s at 4 changes nothing.
    // When a and b still coincide, a is the end that moves.
    float d1 = VectorDistance(a, s), d2 = VectorDistance(b, s), ds = VectorDistance(a, b);
    if (d1 > d2) {
        if (d1 > ds) VectorCopy(s, b);
    } else if (d2 > ds) {
        VectorCopy(s, a);
    }
}

// Keeps a running minimum over many calls: bestdist and the four points come in from earlier edge
// pairs and are updated in place, so a caller must pass the returned distance and the same points
// to the next call. Starts lie on the first edge, ends on the second. Two of each are kept because
// parallel edges are equally near along a whole stretch.
float AAS_ClosestEdgePoints(vec3_t v1, vec3_t v2, vec3_t v3, vec3_t v4, aasPlane_t *plane1, aasPlane_t *plane2, vec3_t beststart1,
                            vec3_t bestend1, vec3_t beststart2, vec3_t bestend2, float bestdist) {
    vec3_t dir1, dir2, c[4];
    VectorSubtract(v2, v1, dir1);
    VectorSubtract(v4, v3, dir2);
    // Flattened, so the feet are found in x and y and get their height from the planes below.
    dir1[2] = dir2[2] = 0;
    AAS_FootOnLine(v1, v3, dir2, c[0]);
    AAS_FootOnLine(v2, v3, dir2, c[1]);
    AAS_FootOnLine(v3, v1, dir1, c[2]);
    AAS_FootOnLine(v4, v1, dir1, c[3]);
    for (int i = 0; i < 4; i++) {
        // Feet 0 and 1 lie on the second edge and so in plane2; feet 2 and 3 lie on the first edge
        // and so in plane1.
        const aasPlane_t *plane = i < 2 ? plane2 : plane1;
        // Solves the plane equation for z. This divides by normal[2], so the planes must not be
        // vertical; ground faces and platform tops meet that.
        c[i][2] = (plane->dist - (plane->normal[0] * c[i][0] + plane->normal[1] * c[i][1])) / plane->normal[2];
    }
    float *p[4] = {v1, v2, v3, v4};
    int found = 0;
    for (int i = 0; i < 4; i++) {
        int between = i < 2 ? VectorBetweenVectors(c[i], v3, v4) : VectorBetweenVectors(c[i], v1, v2);
        if (!between) continue;
        found = 1;
        float dist = VectorDistance(p[i], c[i]);
        // Keeps the direction the same whichever edge the foot is on: start on the first edge, end
        // on the second.
        const float *start = i < 2 ? p[i] : c[i], *end = i < 2 ? c[i] : p[i];
        // Within half a unit counts as a tie: the stretch grows and bestdist stays as it was. With
        // a best of 40, a distance of 39.8 widens the stretch, while 39.4 replaces it.
        if ((double)bestdist - 0.5 < dist && dist < (double)bestdist + 0.5) {
            AAS_WidenStretch(beststart1, beststart2, start);
            AAS_WidenStretch(bestend1, bestend2, end);
        } else if (dist < bestdist) {
            bestdist = dist;
            // A new best collapses both stretches to one point, dropping what was gathered for the
            // old distance.
            VectorCopy(start, beststart1);
            VectorCopy(start, beststart2);
            VectorCopy(end, bestend1);
            VectorCopy(end, bestend2);
        }
    }
    // With no foot on either edge the nearest points are a pair of end points. Here a pair must be
    // strictly nearer than the best, and ties do not widen the stretch.
    if (!found) {
        float *pairs[4][2] = {{v1, v3}, {v1, v4}, {v2, v3}, {v2, v4}};
        for (auto &pair : pairs) {
            float dist = VectorDistance(pair[0], pair[1]);
            if (dist < bestdist) {
                bestdist = dist;
                VectorCopy(pair[0], beststart1);
                VectorCopy(pair[0], beststart2);
                VectorCopy(pair[1], bestend1);
                VectorCopy(pair[1], bestend2);
            }
        }
    }
    return bestdist;
}

// ===========================================================================
// jumps
// ===========================================================================

// Standable floor, free of lava and slime, within barrier height below the
// point: no jump is needed there. -1 when the point is in solid.
static int AAS_FloorWithinBarrier(vec3_t point) {
    // The box is dropped 100 units, and hitting nothing within that depth counts as no floor. The
    // -1 for solid is also true in a plain test, so the caller gives up on a blocked point just as
    // on a nearby floor.
    vec3_t down = {point[0], point[1], point[2] - 100};
    aasTrace_t trace = AAS_TraceClientBBox(point, down, PRESENCE_NORMAL, -1);
    if (trace.startSolid) return -1;
    if (trace.fraction < 1 && aasworld.planes[trace.planeNum].normal[2] >= 0.7f &&
        !(AAS_PointContents(trace.endPos) & (REACH_CONTENTS_LAVA | REACH_CONTENTS_SLIME)) &&
        point[2] - trace.endPos[2] <= aassettings.phys_maxbarrier)
        return 1;
    return 0;
}

// Boxes the sphere that has the edge as its diameter. The edge's own box could be too small,
// because feet take their height from a plane and may lie a little off the edge. An edge 100 long
// gets a radius of 50.015.
void AAS_EdgeBallBounds(const aasEdge_t *edge, vec3_t mins, vec3_t maxs) {
    const float *v0 = aasworld.vertexes[edge->v[0]], *v1 = aasworld.vertexes[edge->v[1]];
    vec3_t mid;
    VectorMiddle(v0, v1, mid);
    // widened a little: the routine's points pass its float test slightly outside
    float radius = VectorDistance(v0, v1) * 0.5f * 1.0001f + 0.01f;
    for (int k = 0; k < 3; k++) {
        mins[k] = mid[k] - radius;
        maxs[k] = mid[k] + radius;
    }
}

// Distance between two boxes over the first dims axes, 0 where they overlap or touch. Gaps of 3 in
// x and 4 in y give 5. With dims 2 the height difference does not count.
float AAS_BoxGap(const vec3_t mins1, const vec3_t maxs1, const vec3_t mins2, const vec3_t maxs2, int dims) {
    float sum = 0;
    for (int k = 0; k < dims; k++) {
        float d = mins2[k] - maxs1[k], e = mins1[k] - maxs2[k];
        // The NaN is handed on: a later "gap > limit" test is then false, so odd coordinates lead
        // to the full search and not to a skipped pair.
        if (d != d || e != e) return d + e;  // NaN
        // The larger of the two differences is the gap when one box lies beyond the other; both
        // are negative when they overlap on this axis.
        if (e > d) d = e;
        if (d > 0) sum += d * d;
    }
    return sqrtf(sum);
}

// An upper bound on the horizontal distance a link can span for a given drop, used to give up on
// two floors before comparing their edges. It must not come out too small, or links that the full
// search would make are lost.
float AAS_JumpRange(float drop) {
    const aasSettings_t *set = &aassettings;
    // Doubles keep rounding well below the margin added at the end.
    double g = set->phys_gravity, maxvel = set->phys_maxvelocity, zvel = set->phys_jumpvel;
    // settings under which a far or unfound pair could still link
    if (!(g > 0) || !(maxvel >= 0) || !(zvel >= 0) || !std::isfinite(g + maxvel + zvel + drop)) return INFINITY;
    // 999999 is the distance the edge search starts from. Were the jump limit above it, even a
    // pair with no nearest points would pass the distance check. INFINITY turns the early exit
    // off, as no gap is greater.
    if (!(2 * AAS_MaxJumpDistance(set->phys_jumpvel) < 999999)) return INFINITY;
    // the longest flight: up with the jump speed, down by the drop
    double t = zvel / g, height = drop + t * t * g * 0.5;
    // A floor above the top of the jump gives a negative height, which must not reach the square
    // root.
    if (height > 0) t += sqrt(height / (g * 0.5));
    double range = maxvel * t;
    if (range < 48) range = 48;  // the run across a small gap
    // Rounds the bound outwards to cover float error: 240 becomes about 242.2.
    return (float)(range * 1.001 + 2);
}

// The floor's edges of an area: bounds of each ground face's edge spheres,
// and of them all (mins > maxs when the area has none).
struct jumpFloor_t {
    int numFaces;
    int faces[64];
    // Indexed by the count of ground faces met so far, not by position in the area's face list.
    // Code that walks the faces must count ground faces the same way to find the matching box.
    vec3_t mins[64], maxs[64];
    vec3_t allMins, allMaxs;
};

// Gathers the boxes in one pass so that the pair search can skip whole faces. It stops at 64
// ground faces, and the caller takes a full table as possibly incomplete.
static void AAS_JumpFloor(const aasArea_t *area, jumpFloor_t *floor) {
    floor->numFaces = 0;
    ClearBounds(floor->allMins, floor->allMaxs);
    for (int i = 0; i < area->numfaces && floor->numFaces < 64; i++) {
        const aasFace_t *face = AAS_AreaFace(area, i);
        if (!(face->faceflags & FACE_GROUND)) continue;
        int n = floor->numFaces++;
        floor->faces[n] = i;
        ClearBounds(floor->mins[n], floor->maxs[n]);
        for (int k = 0; k < face->numedges; k++) {
            vec3_t mins, maxs;
            AAS_EdgeBallBounds(AAS_FaceEdge(face, k), mins, maxs);
            // Adding both corners of the edge's box merges that box into the face's bounds.
            AddPointToBounds(mins, floor->mins[n], floor->maxs[n]);
            AddPointToBounds(maxs, floor->mins[n], floor->maxs[n]);
        }
        AddPointToBounds(floor->mins[n], floor->allMins, floor->allMaxs);
        AddPointToBounds(floor->maxs[n], floor->allMins, floor->allMaxs);
    }
}

// A pair of edges (or faces) whose bounds lie this far apart cannot change
// the running best: the closest-edge routine only looks at distances below
// the best plus 0.5.
static int AAS_BeyondBest(float gap, float bestdist) { return gap > bestdist + 0.5f + 0.01f + bestdist * 0.0001f; }

// A cheap test on area data alone, made before edges are looked at: both areas need ground and
// room for a standing player, and their bounds must come within jumping distance.
int AAS_JumpAreasQualify(int area1num, int area2num) {
    const aasAreaSettings_t *s1 = &aasworld.areaSettings[area1num], *s2 = &aasworld.areaSettings[area2num];
    if (!AAS_AreaGrounded(area1num) || !AAS_AreaGrounded(area2num)) return 0;
    if (!(s1->presencetype & PRESENCE_NORMAL) || !(s2->presencetype & PRESENCE_NORMAL)) return 0;
    const aasSettings_t *set = &aassettings;
    float maxjumpdistance = 2 * AAS_MaxJumpDistance(set->phys_jumpvel), maxjumpheight = AAS_MaxJumpHeight(set->phys_jumpvel);
    const aasArea_t *area1 = &aasworld.areas[area1num], *area2 = &aasworld.areas[area2num];
    // Tested per axis, so areas that are diagonally too far apart can still pass here; the
    // measured edge distance settles those.
    for (int axis = 0; axis < 2; axis++)
        if (area1->mins[axis] > area2->maxs[axis] + maxjumpdistance || area2->mins[axis] - maxjumpdistance > area1->maxs[axis]) return 0;
    // Limits only the climb. A lower area2 passes at whatever depth, since falling needs no jump
    // height.
    if (area2->mins[2] > area1->maxs[2] + maxjumpheight) return 0;
    return 1;
}

// Finds the nearest points between the ground edges of the two areas and hands them to
// AAS_Reachability_JumpAcross, which decides whether a link is made. The result is 0 even when one
// was.
int AAS_Reachability_Jump(int area1num, int area2num) {
    if (!AAS_JumpAreasQualify(area1num, area2num)) return 0;
    const aasArea_t *area1 = &aasworld.areas[area1num], *area2 = &aasworld.areas[area2num];
    // Static buffers, refilled on each call that gets this far, so two threads must not run this
    // function at once.
    static jumpFloor_t floor1, floor2;
    AAS_JumpFloor(area1, &floor1);
    AAS_JumpFloor(area2, &floor2);
    // An area with exactly 64 ground faces is treated as overfull too. The flag also guards the
    // tables below: face counts may then pass 64, and the boxes are not read.
    int exhaustive = floor1.numFaces == 64 || floor2.numFaces == 64;  // more floor than the bounds keep
    // floors beyond every jump's reach: nothing can link them
    if (!exhaustive && floor1.numFaces && floor2.numFaces &&
        AAS_BoxGap(floor1.allMins, floor1.allMaxs, floor2.allMins, floor2.allMaxs, 2) >
            AAS_JumpRange(floor1.allMaxs[2] - floor2.allMins[2]))
        return 0;

    // the nearest points of the two floors' edges; pairs whose bounds lie
    // beyond the best so far are skipped
    float bestdist = 999999;
    vec3_t beststart1 = {0, 0, 0}, beststart2 = {0, 0, 0}, bestend1 = {0, 0, 0}, bestend2 = {0, 0, 0};
    int f1 = 0;
    for (int i = 0; i < area1->numfaces; i++) {
        const aasFace_t *face1 = AAS_AreaFace(area1, i);
        if (!(face1->faceflags & FACE_GROUND)) continue;
        int f2 = 0;
        for (int j = 0; j < area2->numfaces; j++) {
            const aasFace_t *face2 = AAS_AreaFace(area2, j);
            if (!(face2->faceflags & FACE_GROUND)) continue;
            // f2 advances before the skip below, so it stays in step with the boxes even when a
            // pair is passed over.
            int n1 = f1, n2 = f2++;
            // Skipping starts to pay once a near pair has been found; while bestdist is still
            // 999999 hardly a pair is far enough to skip.
            if (!exhaustive && AAS_BeyondBest(AAS_BoxGap(floor1.mins[n1], floor1.maxs[n1], floor2.mins[n2], floor2.maxs[n2], 3), bestdist))
                continue;
            for (int k = 0; k < face1->numedges; k++) {
                const aasEdge_t *edge1 = AAS_FaceEdge(face1, k);
                vec3_t mins1, maxs1;
                AAS_EdgeBallBounds(edge1, mins1, maxs1);
                for (int l = 0; l < face2->numedges; l++) {
                    const aasEdge_t *edge2 = AAS_FaceEdge(face2, l);
                    vec3_t mins2, maxs2;
                    AAS_EdgeBallBounds(edge2, mins2, maxs2);
                    if (AAS_BeyondBest(AAS_BoxGap(mins1, maxs1, mins2, maxs2, 3), bestdist)) continue;
                    // Feeding bestdist and the points back in makes the result the minimum over
                    // all the pairs tried.
                    bestdist = AAS_ClosestEdgePoints(aasworld.vertexes[edge1->v[0]], aasworld.vertexes[edge1->v[1]],
                                                     aasworld.vertexes[edge2->v[0]], aasworld.vertexes[edge2->v[1]],
                                                     &aasworld.planes[face1->planenum], &aasworld.planes[face2->planenum], beststart1,
                                                     bestend1, beststart2, bestend2, bestdist);
                }
            }
        }
        f1++;
    }
    vec3_t start, end;
    // The middle of the equally near stretch. Facing edges that overlap from y 0 to y 64 give a
    // jump at y 32 and not at a corner.
    VectorMiddle(beststart1, beststart2, start);
    VectorMiddle(bestend1, bestend2, end);
    // If no edges were compared, bestdist is still 999999 and normally fails the first distance
    // check there.
    AAS_Reachability_JumpAcross(area1num, area2num, bestdist, start, end);
    return 0;  // the driver tries nothing after this generator
}

// Picks the cheapest way across (run, drop off the edge, jump), then requires that a predicted
// move really ends in or just past area2 before it makes the link.
void AAS_Reachability_JumpAcross(int area1num, int area2num, float bestdist, vec3_t start, vec3_t end) {
    const aasSettings_t *set = &aassettings;
    float maxjumpdistance = 2 * AAS_MaxJumpDistance(set->phys_jumpvel);
    // Floors 4 units apart or less need no jump. Written as a negated test so that a NaN distance
    // is rejected too.
    if (!(bestdist > 4 && bestdist < maxjumpdistance)) return;

    int traveltype;
    float speed;
    if (bestdist <= 48 && fabsf(start[2] - end[2]) < 8) {
        speed = 400;  // small enough to run across
        traveltype = TRAVEL_WALKOFFLEDGE;
    } else if (AAS_HorizontalVelocityForJump(0, start, end, &speed)) {
        // A margin over the speed computed for the fall; the jump below gets a smaller one.
        speed *= 1.2f;
        traveltype = TRAVEL_WALKOFFLEDGE;
    } else {
        // With both the drop and the full jump ruled out there is no way across, and the pair gets
        // no link.
        if (!AAS_HorizontalVelocityForJump(set->phys_jumpvel, start, end, &speed)) return;
        speed *= 1.05f;
        traveltype = TRAVEL_JUMP;
        vec3_t hdist = {end[0] - start[0], end[1] - start[1], 0};
        // A jump that goes almost straight up is refused: at least 10 units of horizontal distance
        // are needed.
        if (VectorLength(hdist) < 10) return;
    }

    // floor within barrier height just past either edge: no jump needed
    vec3_t dir, testpoint;
    VectorSubtract(end, start, dir);
    VectorNormalize(dir);
    // One unit past the takeoff edge, towards the landing; the second test looks one unit short of
    // the landing edge.
    VectorAdd(start, dir, testpoint);
    if (AAS_FloorWithinBarrier(testpoint)) return;
    VectorSubtract(end, dir, testpoint);
    if (AAS_FloorWithinBarrier(testpoint)) return;

    vec3_t cmdmove = {0, 0, traveltype == TRAVEL_JUMP ? set->phys_jumpvel : 0}, hdir = {end[0] - start[0], end[1] - start[1], 0};
    VectorNormalize(hdir);
    // hdir turned a quarter circle in the plane, and still of unit length.
    vec3_t side = {hdir[1], -hdir[0], 0};
    int stopevent = SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE;
    // Passing through a cluster portal on the way rejects the link, unless one of the two areas is
    // itself a portal and touching it is expected.
    if (!AAS_AreaClusterPortal(area1num) && !AAS_AreaClusterPortal(area2num)) stopevent |= SE_TOUCHCLUSTERPORTAL;
    int passed = 0;
    // Aims at the landing point first, then one unit to either side. A miss tries the next target,
    // but a bad stop ends the whole attempt.
    for (int k = 0; k < 3 && !passed; k++) {
        vec3_t target, vdir, velocity, p;
        VectorCopy(end, target);
        if (k == 1) VectorAdd(target, side, target);
        if (k == 2) VectorSubtract(target, side, target);
        VectorSubtract(target, start, vdir);
        vdir[2] = 0;
        VectorNormalize(vdir);
        VectorScale(vdir, speed, velocity);
        aasClientMove_t move;
        AAS_PredictClientMovement(&move, -1, start, PRESENCE_NORMAL, 1, velocity, cmdmove, 3, 30, 0.1f, stopevent, 0, 0);
        // 30 frames means that no stop event came in time, so the landing is unknown.
        if (move.frames >= 30 || (move.stopEvent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_TOUCHCLUSTERPORTAL))) return;
        // Looks back 64 units along the run from where the move ended, one unit up. A player who
        // lands slightly beyond area2 has still crossed it and counts as arrived.
        VectorMA(move.endPos, -64, vdir, p);
        p[2] += 1;
        int areas[10];
        int numareas = AAS_TraceAreas(move.endPos, p, areas, nullptr, 10);
        for (int i = 0; i < numareas; i++)
            if (areas[i] == area2num) passed = 1;
    }
    if (!passed) return;

    vec3_t hdist = {end[0] - start[0], end[1] - start[1], 0};
    int traveltime;
    if (traveltype == TRAVEL_WALKOFFLEDGE && end[2] - start[2] > VectorLength(hdist))
        traveltime = (int)((end[2] - start[2]) * 50 / set->phys_gravity + set->rs_startwalkoffledge);
    else
        traveltime = (int)(VectorDistance(end, start) * 240 / set->phys_maxwalkvelocity + set->rs_startjump);
    aasReachLink_t *lreach = AAS_NewReachability(area1num, area2num, 0, 0, start, end, traveltype, traveltime);
    // The link may not be made; nothing below may touch it then.
    if (!lreach) return;
    // A jump pad landing gets no extra time for the fall.
    if (!AAS_AreaJumpPad(area2num)) {
        float fd = AAS_FallDelta(start[2] - end[2]);
        if (fd > set->phys_falldelta5)
            AAS_AddTravelTime(lreach, set->rs_falldamage5);
        else if (fd > set->phys_falldelta10)
            AAS_AddTravelTime(lreach, set->rs_falldamage10);
    }
}

// ===========================================================================
// ladders
// ===========================================================================

static int AAS_PlaneVertical(const aasPlane_t *plane) { return fabs((double)plane->normal[2]) < 0.1; }

// A pair of links between area1 and area2; 0 when the first could not be
// made (the second missing keeps the first).
static int AAS_LadderLinkPair(int area1num, int area2num, int face1, int face2, int edge1, int edge2, const vec3_t start1,
                              const vec3_t end1, int type1, const vec3_t start2, const vec3_t end2, int type2) {
    // The way back is tried after the way there succeeds, so a failure cannot leave a lone return
    // link.
    if (!AAS_NewReachability(area1num, area2num, face1, edge1, start1, end1, type1, 10)) return 0;
    if (!AAS_NewReachability(area2num, area1num, face2, edge2, start2, end2, type2, 10)) return 0;
    return 1;
}

// Picks the shared edge of the best pair of ladder faces, then handles one of three cases: ladder
// to ladder, ladder to floor at the top, or ladder to the floor below. The last one links area1
// with a third area, not with area2.
int AAS_Reachability_Ladder(int area1num, int area2num) {
    if (!AAS_AreaLadder(area1num) || !AAS_AreaLadder(area2num)) return 0;
    const aasArea_t *area1 = &aasworld.areas[area1num], *area2 = &aasworld.areas[area2num];
    float bestarea1 = -9999, bestarea2 = -9999;
    int f1e = 0, f2e = 0, sharededge = 0, found = 0;
    for (int i = 0; i < area1->numfaces; i++) {
        // The signed entry is kept, since its sign later chooses which side's plane to use.
        int face1entry = aasworld.faceIndex[area1->firstface + i];
        aasFace_t *face1 = &aasworld.faces[abs(face1entry)];
        if (!(face1->faceflags & FACE_LADDER)) continue;
        for (int j = 0; j < area2->numfaces; j++) {
            int face2entry = aasworld.faceIndex[area2->firstface + j];
            aasFace_t *face2 = &aasworld.faces[abs(face2entry)];
            if (!(face2->faceflags & FACE_LADDER)) continue;
            int shared = 0;
            for (int k = 0; k < face1->numedges && !shared; k++) {
                int ref = aasworld.edgeIndex[face1->firstedge + k];
                for (int l = 0; l < face2->numedges; l++) {
                    // The two faces may run along the same edge in opposite directions, so signs
                    // are ignored. The signed reference from face1 is what gets kept.
                    if (abs(ref) != abs(aasworld.edgeIndex[face2->firstedge + l])) continue;
                    shared = ref;
                    break;
                }
            }
            if (!shared) continue;
            float a1 = AAS_FaceArea(face1), a2 = AAS_FaceArea(face2);
            // Both faces must be larger than the best so far. After a pair of 100 and 50, one of
            // 200 and 40 does not replace it.
            if (a1 > bestarea1 && a2 > bestarea2) {
                bestarea1 = a1;
                bestarea2 = a2;
                f1e = face1entry;
                f2e = face2entry;
                sharededge = shared;
                found = 1;
            }
        }
    }
    if (!found) return 0;

    const aasFace_t *face1 = &aasworld.faces[abs(f1e)], *face2 = &aasworld.faces[abs(f2e)];
    const float *v1, *v2;
    AAS_EdgeVertexes(sharededge, &v1, &v2);
    vec3_t mid, edgevec, dir, point1, point2;
    VectorMiddle(v1, v2, mid);
    // Planes come in opposite pairs that differ in the lowest bit, so a negative face reference
    // flips it: plane 6 becomes 7.
    const aasPlane_t *plane1 = &aasworld.planes[face1->planenum ^ (f1e < 0)], *plane2 = &aasworld.planes[face2->planenum ^ (f2e < 0)];
    VectorSubtract(v2, v1, edgevec);
    // Square to both the edge and the face normal, so it lies in the ladder's surface and crosses
    // the shared edge. The points 32 units to either side of the edge serve as the places in area1
    // and area2.
    CrossProduct(plane1->normal, edgevec, dir);
    VectorNormalize(dir);
    VectorMA(mid, -32, dir, point1);
    VectorMA(mid, 32, dir, point2);
    int vertical1 = AAS_PlaneVertical(plane1), vertical2 = AAS_PlaneVertical(plane2);
    if (!vertical1 && !vertical2) return 0;
    int edgenum = abs(sharededge);

    // from one ladder face to the next around a blunt corner
    if (vertical1 && vertical2 && DotProduct(plane1->normal, plane2->normal) > 0.7f && fabsf(edgevec[2]) < 0.7f) {
        vec3_t end1, end2;
        // Pushed 3 units against the normal, into the ladder face, so that a climber heading for
        // the end keeps pressing on the ladder.
        VectorMA(point2, -3, plane1->normal, end1);
        VectorMA(point1, -3, plane1->normal, end2);
        return AAS_LadderLinkPair(area1num, area2num, f1e, f2e, edgenum, edgenum, point1, end1, TRAVEL_LADDER, point2, end2, TRAVEL_LADDER);
    }
    if (!vertical1) return 0;
    // the top of the ladder onto a floor
    if (face2->faceflags & FACE_GROUND) {
        vec3_t end1;
        VectorCopy(point2, end1);
        // Up 16 and then 15 units in past the ladder's face, which aims the climber over the lip
        // and onto the floor.
        end1[2] += 16;
        VectorMA(end1, -15, plane1->normal, end1);
        return AAS_LadderLinkPair(area1num, area2num, f1e, f2e, edgenum, edgenum, point1, end1, TRAVEL_LADDER, point2, point1,
                                  TRAVEL_WALKOFFLEDGE);
    }
    // the bottom of the ladder: the floor below its lowest edge
    float lowestz = 99999;
    int lowestedge = 0;
    vec3_t low = {0, 0, 0};
    // Compares edge middles, so a level bottom edge wins over the sides that rise from it. On a
    // tie the first edge is kept.
    for (int k = 0; k < face1->numedges; k++) {
        int e = abs(aasworld.edgeIndex[face1->firstedge + k]);
        vec3_t m;
        VectorMiddle(aasworld.vertexes[aasworld.edges[e].v[0]], aasworld.vertexes[aasworld.edges[e].v[1]], m);
        if (m[2] < lowestz) {
            lowestz = m[2];
            lowestedge = e;
            VectorCopy(m, low);
        }
    }
    const aasPlane_t *pl = &aasworld.planes[face1->planenum];
    vec3_t top, start, down;
    // 5 units off the ladder's face, then a drop from 5 above that point to 100 below it, 105
    // units in all.
    VectorMA(low, 5, pl->normal, top);
    VectorCopy(top, start);
    start[2] += 5;
    VectorCopy(top, down);
    down[2] -= 100;
    aasTrace_t trace = AAS_TraceClientBBox(start, down, PRESENCE_NORMAL, -1);
    vec3_t landed = {trace.endPos[0], trace.endPos[1], trace.endPos[2] + 1};
    int area3num = AAS_PointAreaNum(landed);
    const aasArea_t *area3 = &aasworld.areas[area3num];
    for (int i = 0; i < area3->numfaces; i++) {
        const aasFace_t *face3 = AAS_AreaFace(area3, i);
        // The area below has a ladder face of its own, so this is not the bottom of the ladder.
        if ((face3->faceflags & FACE_LADDER) && AAS_PlaneVertical(&aasworld.planes[face3->planenum])) return 0;
    }
    // area1 can come up again with another area2 and find the same floor, so an existing link in
    // either direction stops a duplicate.
    if (area3num == area1num || AAS_ReachabilityExists(area1num, area3num) || AAS_ReachabilityExists(area3num, area1num)) return 0;
    // The return link is a jump, so the ladder must be within jump height. With start at z 105 and
    // landed at z 61, the jump height must be above 44.
    if (!(AAS_MaxJumpHeight(aassettings.phys_jumpvel) > start[2] - landed[2])) return 0;
    vec3_t jumpend;
    // The jump aims 5 units into the ladder and 10 above its lowest edge, to end against the face.
    VectorMA(low, -5, pl->normal, jumpend);
    jumpend[2] += 10;
    return AAS_LadderLinkPair(area1num, area3num, f1e, f1e, lowestedge, lowestedge, low, landed, TRAVEL_LADDER, landed, jumpend,
                              TRAVEL_JUMP);
}
