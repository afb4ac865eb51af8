// cm_trace.cpp -- sweeping boxes, points and capsules through the clip world:
// the trace entry points, the walk down the BSP tree, clipping against
// brushes, position tests, and the capsule shapes (the moving capsule and the
// temporary capsule model). Curved patches are clipped in cm_patch.cpp.
//
// Sections: capsules, position tests, tracing, entry points.
#include <cmath>

#include "collision/cm_local.h"

// ===========================================================================
// capsules
// ===========================================================================

// Square root through the reciprocal-root estimate and two Newton steps: the
// contact fractions depend on its exact rounding.
float SquareRootFloat(float number) {
    // Each Newton step refines y towards 1/sqrt(number), using x as half the number; multiplying
    // by number then gives the root. For 4, y nears 0.5 and the result nears 2. An input of 0
    // gives 0; a negative one has no meaning here, so callers check first.
    const float threehalfs = 1.5f;
    float x = number * 0.5f;
    uint32_t bits;
    memcpy(&bits, &number, sizeof(bits));
    bits = 0x5f3759df - (bits >> 1);
    float y;
    memcpy(&y, &bits, sizeof(y));
    y = y * (threehalfs - (x * y * y));
    y = y * (threehalfs - (x * y * y));
    return number * y;
}

// dir must be the unit direction from lp1 to lp2, because the projection uses the dot product as a
// length. For the segment (0,0,0) to (10,0,0) and p (13,4,0), proj is (13,0,0), beyond both ends
// in x; the nearer end is lp2, and the result is 9 + 16 = 25.
float CM_DistanceFromLineSquared(const vec3_t p, const vec3_t lp1, const vec3_t lp2, const vec3_t dir) {
    vec3_t proj, t;
    VectorSubtract(p, lp1, t);
    VectorMA(lp1, DotProduct(t, dir), dir, proj);

    int j;
    for (j = 0; j < 3; j++) {
        if ((proj[j] > lp1[j] && proj[j] > lp2[j]) || (proj[j] < lp1[j] && proj[j] < lp2[j])) break;
    }
    if (j < 3) {
        // beyond an end of the segment: the distance to the nearer end
        if (fabsf(proj[j] - lp2[j]) > fabsf(proj[j] - lp1[j]))
            VectorSubtract(p, lp1, t);
        else
            VectorSubtract(p, lp2, t);
        return VectorLengthSquared(t);
    }
    VectorSubtract(p, proj, t);
    return VectorLengthSquared(t);
}

// A capsule hit: the normal is slightly short of unit length.
static void CM_SetCapsuleHit(traceSweep_t *tw, float fraction, const vec3_t intersection, const vec3_t dir, float radius) {
    // Callers have already checked that fraction is nearer than the current hit. dir runs from the
    // sphere centre or cylinder axis to the contact, so dividing by the enlarged radius the
    // quadratic solved for normalizes it without a root. It comes out short when a start inside
    // that radius was clamped to fraction 0.
    tw->trace.fraction = fraction;
    for (int i = 0; i < 3; i++) tw->trace.plane.normal[i] = dir[i] / (radius + RADIUS_EPSILON);
    vec3_t p;
    VectorAdd(tw->modelOrigin, intersection, p);
    tw->trace.plane.dist = DotProduct(p, tw->trace.plane.normal);
    tw->trace.contents = CONTENTS_BODY;
}

void CM_TraceThroughSphere(traceSweep_t *tw, const vec3_t origin, float radius, const vec3_t start, const vec3_t end) {
    vec3_t v1, dir, intersection;

    // A start inside the sphere has no entry point, so it is settled before the quadratic.
    // allsolid needs the end inside too; as a sphere is convex, the whole path is then inside.
    if (DistanceSquared(start, origin) < radius * radius) {
        tw->trace.fraction = 0;
        tw->trace.startsolid = qtrue;
        if (DistanceSquared(end, origin) < radius * radius) tw->trace.allsolid = qtrue;
        return;
    }

    VectorSubtract(end, start, dir);
    float length = VectorNormalize(dir);

    float l1 = CM_DistanceFromLineSquared(origin, start, end, dir);
    VectorSubtract(end, origin, v1);
    float l2 = VectorLengthSquared(v1);
    // Rejects a sweep whose nearest point stays outside the radius, unless its end comes within
    // SURFACE_CLIP_EPSILON of the surface. Such a near touch goes on to the exact solution.
    if (l1 >= radius * radius && l2 > (radius + SURFACE_CLIP_EPSILON) * (radius + SURFACE_CLIP_EPSILON)) return;

    VectorSubtract(start, origin, v1);
    // Solves for the distance s at which start + s * dir meets the enlarged sphere; dir has unit
    // length, so the leading coefficient is 1. With start (0,0,0), end (100,0,0), centre (50,0,0)
    // and an enlarged radius of 10, b is -100, c is 2400 and d is 400, so s = (100 - 20) / 2 = 40
    // and the fraction is 0.4.
    float b = 2.0f * (dir[0] * v1[0] + dir[1] * v1[1] + dir[2] * v1[2]);
    float c = v1[0] * v1[0] + v1[1] * v1[1] + v1[2] * v1[2] - (radius + RADIUS_EPSILON) * (radius + RADIUS_EPSILON);
    float d = b * b - 4.0f * c;
    if (d <= 0) return;

    float fraction = (-b - SquareRootFloat(d)) * 0.5f;
    // The smaller root is the entry. A negative one can mean that the start already lies within
    // the enlarged radius, so contact is immediate. Otherwise the root is a distance and must be
    // divided by the sweep length.
    if (fraction < 0)
        fraction = 0;
    else
        fraction /= length;
    if (fraction >= tw->trace.fraction) return;

    VectorSubtract(end, start, dir);
    VectorMA(start, fraction, dir, intersection);
    VectorSubtract(intersection, origin, dir);
    CM_SetCapsuleHit(tw, fraction, intersection, dir, radius);
}

// Follows CM_TraceThroughSphere in the xy plane only, treating the cylinder as a circle and
// checking height at the contact. The sweep must move horizontally, since its 2D length is a
// divisor.
void CM_TraceThroughVerticalCylinder(traceSweep_t *tw, const vec3_t origin, float radius, float halfheight, const vec3_t start,
                                     const vec3_t end) {
    vec3_t v1, dir, start2d, end2d, org2d, intersection;
    VectorSet(start2d, start[0], start[1], 0);
    VectorSet(end2d, end[0], end[1], 0);
    VectorSet(org2d, origin[0], origin[1], 0);

    // The start is solid only if it is within both the height and the circle. A start above the
    // cylinder but inside the circle goes on, as it may still come down at a slant.
    if (start[2] <= origin[2] + halfheight && start[2] >= origin[2] - halfheight) {
        if (DistanceSquared(start2d, org2d) < radius * radius) {
            tw->trace.fraction = 0;
            tw->trace.startsolid = qtrue;
            if (DistanceSquared(end2d, org2d) < radius * radius) tw->trace.allsolid = qtrue;
            return;
        }
    }

    VectorSubtract(end2d, start2d, dir);
    float length = VectorNormalize(dir);

    float l1 = CM_DistanceFromLineSquared(org2d, start2d, end2d, dir);
    VectorSubtract(end2d, org2d, v1);
    float l2 = VectorLengthSquared(v1);
    if (l1 >= radius * radius && l2 > (radius + SURFACE_CLIP_EPSILON) * (radius + SURFACE_CLIP_EPSILON)) return;

    VectorSubtract(start, origin, v1);
    float b = 2.0f * (v1[0] * dir[0] + v1[1] * dir[1]);
    float c = v1[0] * v1[0] + v1[1] * v1[1] - (radius + RADIUS_EPSILON) * (radius + RADIUS_EPSILON);
    float d = b * b - 4.0f * c;
    if (d <= 0) return;

    float fraction = (-b - SquareRootFloat(d)) * 0.5f;
    if (fraction < 0)
        fraction = 0;
    else
        fraction /= length;
    if (fraction >= tw->trace.fraction) return;

    // Motion is linear, so the fraction found from the 2D length holds for z as well. dir is
    // rebuilt from the 3D points to place the contact at its true height.
    VectorSubtract(end, start, dir);
    VectorMA(start, fraction, dir, intersection);
    // only a contact on the straight part counts
    if (intersection[2] > origin[2] + halfheight || intersection[2] < origin[2] - halfheight) return;
    VectorSubtract(intersection, origin, dir);
    // The side of an upright cylinder has a horizontal normal, so any height difference from the
    // centre must be dropped before the normal is made.
    dir[2] = 0;
    CM_SetCapsuleHit(tw, fraction, intersection, dir, radius);
}

// The temporary capsule: the capsule fitted into the box of handle 8189.
typedef struct {
    // The box as CM_ModelBounds gives it, not centred. The quick reject in
    // CM_TraceCapsuleThroughCapsule compares the sweep bounds with it.
    vec3_t mins, maxs;
    vec3_t centre;
    vec3_t size[2];  // the box made symmetric about its centre
    // halfheight includes the round end, so the straight part reaches only halfheight - radius
    // either way from the centre.
    float radius, halfheight;
    vec3_t top, bottom;  // centres of the upper and lower spheres
} tempCapsule_t;

static void CM_TempCapsule(clipHandle_t model, tempCapsule_t *tc) {
    CM_ModelBounds(model, tc->mins, tc->maxs);
    for (int i = 0; i < 3; i++) {
        tc->centre[i] = (tc->mins[i] + tc->maxs[i]) * 0.5f;
        tc->size[0][i] = tc->mins[i] - tc->centre[i];
        tc->size[1][i] = tc->maxs[i] - tc->centre[i];
    }
    // Only the x width sets the radius, and it is capped by the half height so that the spheres
    // stay inside the box's height. A box from (-15,-15,-24) to (15,15,32) has centre z 4, half
    // height 28 and radius 15, which puts the sphere centres at z 17 and -9.
    float halfwidth = tc->size[1][0];
    tc->halfheight = tc->size[1][2];
    tc->radius = halfwidth > tc->halfheight ? tc->halfheight : halfwidth;
    float offs = tc->halfheight - tc->radius;
    VectorCopy(tc->centre, tc->top);
    tc->top[2] += offs;
    VectorCopy(tc->centre, tc->bottom);
    tc->bottom[2] -= offs;
}

void CM_TestCapsuleInCapsule(traceSweep_t *tw, clipHandle_t model) {
    tempCapsule_t tc;
    CM_TempCapsule(model, &tc);

    vec3_t top, bottom;
    VectorAdd(tw->start, tw->sphere.offset, top);
    VectorSubtract(tw->start, tw->sphere.offset, bottom);
    // The square of the summed radii: two spheres overlap when their centres are closer than that
    // sum, and comparing squares avoids a root.
    float r = (tw->sphere.radius + tc.radius) * (tw->sphere.radius + tc.radius);

    qboolean hit = qfalse;
    if (DistanceSquared(tc.top, top) < r || DistanceSquared(tc.top, bottom) < r || DistanceSquared(tc.bottom, top) < r ||
        DistanceSquared(tc.bottom, bottom) < r) {
        hit = qtrue;
    } else if ((top[2] >= tc.bottom[2] && top[2] <= tc.top[2]) || (bottom[2] >= tc.bottom[2] && bottom[2] <= tc.top[2])) {
        // beside the straight part
        float dx = top[0] - tc.top[0], dy = top[1] - tc.top[1];
        if (dx * dx + dy * dy < r) hit = qtrue;
    }
    if (hit) {
        tw->trace.startsolid = tw->trace.allsolid = qtrue;
        tw->trace.fraction = 0;
    }
}

// The moving capsule is shrunk to points and the still one grown by its radius. What remains is a
// point against one cylinder and two spheres, each of which replaces the hit only when its own is
// nearer.
void CM_TraceCapsuleThroughCapsule(traceSweep_t *tw, clipHandle_t model) {
    tempCapsule_t tc;
    CM_TempCapsule(model, &tc);

    // quick reject
    for (int i = 0; i < 3; i++) {
        if (tw->bounds[0][i] > tc.maxs[i] + RADIUS_EPSILON || tw->bounds[1][i] < tc.mins[i] - RADIUS_EPSILON) return;
    }

    float radius = tc.radius + tw->sphere.radius;
    // A purely vertical sweep has no 2D length to divide by, and it can only meet the round ends,
    // which the sphere tests below handle.
    if (tw->start[0] != tw->end[0] || tw->start[1] != tw->end[1]) {
        // The half length of the grown cylinder is the sum of both straight parts. Two capsules of
        // half height 28 and radius 15 give 28 + 28 - 30 = 26, that is 13 + 13. With two plain
        // spheres it is 0 and there is no cylinder.
        float h = tc.halfheight + tw->sphere.halfheight - radius;
        if (h > 0) CM_TraceThroughVerticalCylinder(tw, tc.centre, radius, h, tw->start, tw->end);
    }

    // the moving capsule's lower sphere against the upper one, and the reverse
    vec3_t starttop, startbottom, endtop, endbottom;
    VectorAdd(tw->start, tw->sphere.offset, starttop);
    VectorSubtract(tw->start, tw->sphere.offset, startbottom);
    VectorAdd(tw->end, tw->sphere.offset, endtop);
    VectorSubtract(tw->end, tw->sphere.offset, endbottom);
    // Testing the lower moving sphere against the upper still one equals testing the capsule's
    // centre against the top cap of the grown shape. The other two pairings lie inside that shape,
    // so they add nothing to the sweep.
    CM_TraceThroughSphere(tw, tc.top, radius, startbottom, endbottom);
    CM_TraceThroughSphere(tw, tc.bottom, radius, starttop, endtop);
}

// A box against the temporary capsule swaps the roles: the capsule moves and
// the box becomes the temporary box.
static const clipLeaf_t *CM_SwapBoxAndCapsule(traceSweep_t *tw, clipHandle_t model) {
    tempCapsule_t tc;
    CM_TempCapsule(model, &tc);

    // Only the relative position matters, and both shapes are symmetric about their centres, so
    // the roles can be exchanged. A box moving from x 100 to 0 past a capsule centred at x 40
    // becomes that capsule moving from 60 to -40 past a box centred at 0.
    VectorSubtract(tw->start, tc.centre, tw->start);
    VectorSubtract(tw->end, tc.centre, tw->end);

    tw->sphere.use = qtrue;
    tw->sphere.radius = tc.radius;
    tw->sphere.halfheight = tc.halfheight;
    VectorSet(tw->sphere.offset, 0, 0, tc.halfheight - tc.radius);

    // the sweep bounds follow the swap: the capsule's sweep in the moved
    // frame (the box's own bounds would ignore the capsule's size and place)
    for (int i = 0; i < 3; i++) {
        float o = fabsf(tw->sphere.offset[i]);
        tw->bounds[0][i] = (tw->start[i] < tw->end[i] ? tw->start[i] : tw->end[i]) - o - tw->sphere.radius;
        tw->bounds[1][i] = (tw->start[i] < tw->end[i] ? tw->end[i] : tw->start[i]) + o + tw->sphere.radius;
    }

    // Made last, after the capsule's measures have been copied out of the model into tc. The box
    // takes the moving box's symmetric size, which matches the frame centred on the origin above.
    clipHandle_t h = CM_TempBoxModel(tw->size[0], tw->size[1], qfalse);
    return &CM_ClipHandleToModel(h)->leaf;
}

void CM_TraceBoundingBoxThroughCapsule(traceSweep_t *tw, clipHandle_t model) { CM_TraceThroughLeaf(tw, CM_SwapBoxAndCapsule(tw, model)); }

void CM_TestBoundingBoxInCapsule(traceSweep_t *tw, clipHandle_t model) { CM_TestInLeaf(tw, CM_SwapBoxAndCapsule(tw, model)); }


// ===========================================================================
// position tests
// ===========================================================================

void CM_TestBoxInBrush(traceSweep_t *tw, const clipBrush_t *brush) {
    // A brush without sides bounds nothing; without this check, the loops below would find no
    // separating side and report it solid.
    if (!brush->numsides) return;

    // the first six sides are the bounds
    if (tw->bounds[0][0] > brush->bounds[1][0] || tw->bounds[0][1] > brush->bounds[1][1] || tw->bounds[0][2] > brush->bounds[1][2] ||
        tw->bounds[1][0] < brush->bounds[0][0] || tw->bounds[1][1] < brush->bounds[0][1] || tw->bounds[1][2] < brush->bounds[0][2]) {
        return;
    }

    if (tw->sphere.use) {
        // Starts at 6 because the bounds test above has already dealt with the first six sides.
        // Only sloped sides can still separate the shape from the brush.
        for (int i = 6; i < brush->numsides; i++) {
            const plane_t *plane = brush->sides[i].plane;
            float dist = plane->dist + tw->sphere.radius;
            vec3_t startp, endp;
            CM_CapsulePoints(tw, plane->normal, startp, endp);
            // One side with the whole shape in front of it is enough to prove there is no overlap.
            // A distance of exactly 0 does not count as separated, so touching is solid, as in the
            // bounds test.
            if (DotProduct(startp, plane->normal) - dist > 0) return;
        }
    } else {
        for (int i = 6; i < brush->numsides; i++) {
            const plane_t *plane = brush->sides[i].plane;
            // Moves the plane out by the reach of the box corner that lies deepest against the
            // normal, so the box can be tested as its centre point. For signbits 0 that corner is
            // the minimum one; with half sizes of 10 and normal (0.6, 0, 0.8) its dot product is
            // -14, and dist grows by 14.
            float dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
            if (DotProduct(tw->start, plane->normal) - dist > 0) return;
        }
    }

    tw->trace.startsolid = tw->trace.allsolid = qtrue;
    tw->trace.fraction = 0;
    tw->trace.contents = brush->contents;
}

void CM_TestInLeaf(traceSweep_t *tw, const clipLeaf_t *leaf) {
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        clipBrush_t *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
        if (b->checkcount == cm.checkcount) continue;  // already tested
        // Marked before the contents test, so a brush listed in several leaves is skipped in the
        // later ones even when its contents do not match. This is valid because the mask stays
        // fixed during a trace.
        b->checkcount = cm.checkcount;
        if (!(b->contents & tw->contents)) continue;
        CM_TestBoxInBrush(tw, b);
        // allsolid is the final answer of a position test, so further brushes or patches could not
        // change it.
        if (tw->trace.allsolid) return;
    }

    if (cm_noCurves && cm_noCurves->integer) return;
    for (int k = 0; k < leaf->numLeafSurfaces; k++) {
        clipPatch_t *patch = cm.surfaces[cm.leafsurfaces[leaf->firstLeafSurface + k]];
        // Entries of cm.surfaces are null for surfaces without a collision patch.
        if (!patch) continue;
        if (patch->checkcount == cm.checkcount) continue;
        patch->checkcount = cm.checkcount;
        if (!(patch->contents & tw->contents)) continue;
        if (CM_PositionTestInPatchCollide(tw, patch->pc)) {
            tw->trace.startsolid = tw->trace.allsolid = qtrue;
            tw->trace.fraction = 0;
            tw->trace.contents = patch->contents;
            return;
        }
    }
}

// Also passed as maxcount, so CM_StoreLeafs stops adding before the end of the array on the stack.
#define MAX_POSITION_LEAFS 1024

void CM_PositionTest(traceSweep_t *tw) {
    int leafs[MAX_POSITION_LEAFS];
    leafCollector_t ll;

    VectorAdd(tw->start, tw->size[0], ll.bounds[0]);
    VectorAdd(tw->start, tw->size[1], ll.bounds[1]);
    for (int i = 0; i < 3; i++) {
        // One extra unit on each side also collects leaves the box merely touches, whose brushes
        // could otherwise be missed through rounding at a node plane.
        ll.bounds[0][i] -= 1;
        ll.bounds[1][i] += 1;
    }
    ll.count = 0;
    ll.maxcount = MAX_POSITION_LEAFS;
    ll.list = leafs;
    ll.storeLeafs = CM_StoreLeafs;
    ll.lastLeaf = 0;
    ll.overflowed = qfalse;

    cm.checkcount++;
    CM_BoxLeafnums_r(&ll, 0);
    // A fresh count makes the marks on brushes and patches stale, so CM_TestInLeaf tests each of
    // them at most once across the collected leaves.
    cm.checkcount++;

    for (int i = 0; i < ll.count; i++) {
        CM_TestInLeaf(tw, &cm.leafs[leafs[i]]);
        if (tw->trace.allsolid) break;
    }
}

// ===========================================================================
// tracing
// ===========================================================================

void CM_TraceThroughBrush(traceSweep_t *tw, clipBrush_t *brush) {
    if (!brush->numsides) return;
    c_brush_traces++;

    // The brush is the space behind all its sides, so the sweep is inside it from the latest entry
    // to the earliest exit. enterFrac -1 means that no side has been entered yet.
    float enterFrac = -1.0f, leaveFrac = 1.0f;
    const plane_t *clipplane = nullptr;
    const clipBrushSide_t *leadside = nullptr;
    qboolean getout = qfalse, startout = qfalse;

    for (int i = 0; i < brush->numsides; i++) {
        const clipBrushSide_t *side = brush->sides + i;
        const plane_t *plane = side->plane;
        float d1, d2;
        if (tw->sphere.use) {
            // Pushing the plane out by the radius lets the capsule be tested by the points
            // CM_CapsulePoints supplies for this normal, rather than by its round surface.
            float dist = plane->dist + tw->sphere.radius;
            vec3_t startp, endp;
            CM_CapsulePoints(tw, plane->normal, startp, endp);
            d1 = DotProduct(startp, plane->normal) - dist;
            d2 = DotProduct(endp, plane->normal) - dist;
        } else {
            // the box meets the plane first at the corner its sign bits choose
            float dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
            d1 = DotProduct(tw->start, plane->normal) - dist;
            d2 = DotProduct(tw->end, plane->normal) - dist;
        }

        if (d2 > 0) getout = qtrue;  // the end is outside this brush
        if (d1 > 0) startout = qtrue;

        // wholly in front of a side: the sweep misses the brush
        if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1)) return;
        // wholly behind: this side does not matter
        if (d1 <= 0 && d2 <= 0) continue;

        if (d1 > d2) {  // entering
            // The contact is placed SURFACE_CLIP_EPSILON in front of the plane, so the mover stops
            // just short and the next sweep does not start solid. With d1 10 and d2 -10 the
            // fraction is slightly under 0.5. The clamp covers a start already within the epsilon.
            float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
            if (f < 0) f = 0;
            if (f > enterFrac) {
                enterFrac = f;
                clipplane = plane;
                leadside = side;
            }
        } else {  // leaving
            float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
            if (f > 1) f = 1;
            if (f < leaveFrac) leaveFrac = f;
        }
    }

    // No side had the start in front of it. If some side had the end in front, only startsolid is
    // set and the fraction is left alone, so a mover stuck in a brush can still leave it.
    if (!startout) {
        // the start is inside this brush
        tw->trace.startsolid = qtrue;
        if (!getout) {
            tw->trace.allsolid = qtrue;
            tw->trace.fraction = 0;
            tw->trace.contents = brush->contents;
        }
        return;
    }

    // Entering after leaving means that the path crosses the planes but passes beside the brush.
    // The test against -1 also guarantees that clipplane and leadside are set, as they change
    // together with enterFrac.
    if (enterFrac < leaveFrac && enterFrac > -1 && enterFrac < tw->trace.fraction) {
        if (enterFrac < 0) enterFrac = 0;
        tw->trace.fraction = enterFrac;
        tw->trace.plane = *clipplane;
        tw->trace.surfaceFlags = leadside->surfaceFlags;
        tw->trace.contents = brush->contents;
    }
}

void CM_TraceThroughLeaf(traceSweep_t *tw, const clipLeaf_t *leaf) {
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        clipBrush_t *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
        // A brush can lie in several leaves, and its result does not depend on the leaf, since it
        // is clipped against the whole sweep. Once per trace is therefore enough.
        if (b->checkcount == cm.checkcount) continue;  // already clipped in this trace
        b->checkcount = cm.checkcount;
        if (!(b->contents & tw->contents)) continue;
        if (!CM_BoundsIntersect(tw->bounds[0], tw->bounds[1], b->bounds[0], b->bounds[1])) continue;
        CM_TraceThroughBrush(tw, b);
        // Nothing can be nearer than fraction 0, so the remaining brushes and the patches are
        // skipped.
        if (!tw->trace.fraction) return;
    }

    if (cm_noCurves && cm_noCurves->integer) return;
    for (int k = 0; k < leaf->numLeafSurfaces; k++) {
        clipPatch_t *patch = cm.surfaces[cm.leafsurfaces[leaf->firstLeafSurface + k]];
        if (!patch) continue;
        if (patch->checkcount == cm.checkcount) continue;
        patch->checkcount = cm.checkcount;
        if (!(patch->contents & tw->contents)) continue;

        c_patch_traces++;
        // CM_TraceThroughPatchCollide reports a hit only by lowering the fraction. Flags and
        // contents belong to the patch record, so they are copied here, and only when this patch
        // became the nearest hit.
        float oldFrac = tw->trace.fraction;
        CM_TraceThroughPatchCollide(tw, patch->pc);
        if (tw->trace.fraction < oldFrac) {
            tw->trace.surfaceFlags = patch->surfaceFlags;
            tw->trace.contents = patch->contents;
        }
        if (!tw->trace.fraction) return;
    }
}

// p1 and p2 are the ends of the current piece of the sweep, and p1f and p2f are their fractions
// along the whole sweep. Pieces are walked near side first, so a hit there lets the test below
// drop farther ones.
void CM_TraceThroughTree(traceSweep_t *tw, int num, float p1f, float p2f, const vec3_t p1, const vec3_t p2) {
    if (tw->trace.fraction <= p1f) return;  // already hit something nearer

    if (num < 0) {
        CM_TraceThroughLeaf(tw, &cm.leafs[-1 - num]);
        return;
    }

    const clipNode_t *node = cm.nodes + num;
    const plane_t *plane = node->plane;
    float t1, t2, offset;
    // An axial plane needs one component, and the box's reach towards it is its half size on that
    // axis.
    if (plane->type < 3) {
        t1 = p1[plane->type] - plane->dist;
        t2 = p2[plane->type] - plane->dist;
        offset = tw->extents[plane->type];
    } else {
        t1 = DotProduct(plane->normal, p1) - plane->dist;
        t2 = DotProduct(plane->normal, p2) - plane->dist;
        // For a sloped plane a fixed 2048 is used instead of the box's true reach. A box then goes
        // down both sides unless both its ends are about 2049 units from the plane: more leaves
        // are visited, but none is missed while the true reach stays below that.
        offset = tw->isPoint ? 0 : 2048;
    }

    // wholly on one side: go down that side only
    if (t1 >= offset + 1 && t2 >= offset + 1) {
        CM_TraceThroughTree(tw, node->children[0], p1f, p2f, p1, p2);
        return;
    }
    if (t1 < -offset - 1 && t2 < -offset - 1) {
        CM_TraceThroughTree(tw, node->children[1], p1f, p2f, p1, p2);
        return;
    }

    // split, with the crossing moved towards the near side
    int side;
    float frac, frac2;
    // Moving towards the front, the sweep starts on the back side, so the near child is 1;
    // otherwise it is 0. The two pieces overlap because the box straddles the plane for a while:
    // with t1 100, t2 -100 and offset 16, the near piece ends just past 0.58 and the far one
    // starts just before 0.42.
    if (t1 < t2) {
        float idist = 1.0f / (t1 - t2);
        side = 1;
        frac2 = (t1 + offset + SURFACE_CLIP_EPSILON) * idist;
        frac = (t1 - offset + SURFACE_CLIP_EPSILON) * idist;
    } else if (t1 > t2) {
        float idist = 1.0f / (t1 - t2);
        side = 0;
        frac2 = (t1 - offset - SURFACE_CLIP_EPSILON) * idist;
        frac = (t1 + offset + SURFACE_CLIP_EPSILON) * idist;
    } else {
        // The sweep runs parallel to the plane and within reach of it, so there is no crossing to
        // compute and dividing by t1 - t2 would fail. Both children get the full piece.
        side = 0;
        frac = 1;
        frac2 = 0;
    }

    vec3_t mid;
    // The offset can push a crossing beyond the ends of this piece; clamping keeps the child's
    // piece within its parent's.
    if (frac < 0) frac = 0;
    if (frac > 1) frac = 1;
    float midf = p1f + (p2f - p1f) * frac;
    for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    // The near child must come first: a hit in it lowers trace.fraction, and the far call returns
    // at once when its own start is not nearer.
    CM_TraceThroughTree(tw, node->children[side], p1f, midf, p1, mid);

    if (frac2 < 0) frac2 = 0;
    if (frac2 > 1) frac2 = 1;
    midf = p1f + (p2f - p1f) * frac2;
    for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac2 * (p2[i] - p1[i]);
    CM_TraceThroughTree(tw, node->children[side ^ 1], midf, p2f, mid, p2);
}

// ===========================================================================
// entry points
// ===========================================================================

void CM_Trace(traceResult_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs, clipHandle_t model,
              const vec3_t origin, int brushmask, int capsule, const capsuleShape_t *sphere) {
    // Null mins and maxs both become the zero vector, which makes the sweep that of a point.
    if (!mins) mins = vec3_origin;
    if (!maxs) maxs = vec3_origin;

    clipModel_t *cmod = CM_ClipHandleToModel(model);
    cm.checkcount++;  // brushes and patches are tested once per trace
    c_traces++;

    traceSweep_t tw;
    memset(&tw, 0, sizeof(tw));
    tw.trace.fraction = 1;  // assume the whole sweep is done
    tw.trace.surfaceFlags = 16;
    VectorCopy(origin, tw.modelOrigin);

    if (!cm.numNodes) {
        *results = tw.trace;
        return;
    }

    tw.contents = brushmask;

    // the box made symmetric about its centre, the points moved with it
    vec3_t offset;
    for (int i = 0; i < 3; i++) {
        // With mins z -24 and maxs z 32 the offset is 4, the sizes are -28 and 28, and both end
        // points move up by 4. The symmetric form lets the code below use one half size per axis.
        offset[i] = (mins[i] + maxs[i]) * 0.5f;
        tw.size[0][i] = mins[i] - offset[i];
        tw.size[1][i] = maxs[i] - offset[i];
        tw.start[i] = start[i] + offset[i];
        tw.end[i] = end[i] + offset[i];
    }

    // CM_TransformedBoxTrace passes its own shape because its axis may be tilted in the model's
    // frame. The shape built here stands upright.
    if (sphere) {
        tw.sphere = *sphere;
    } else {
        tw.sphere.use = capsule;
        tw.sphere.radius = (tw.size[1][0] > tw.size[1][2]) ? tw.size[1][2] : tw.size[1][0];
        tw.sphere.halfheight = tw.size[1][2];
        VectorSet(tw.sphere.offset, 0, 0, tw.size[1][2] - tw.sphere.radius);
    }

    // corner k takes the maximum on the axes whose bit of k is set
    for (int k = 0; k < 8; k++) {
        // Corner 5, binary 101, takes the maximum x, the minimum y and the maximum z. The same bit
        // order is used by a plane's signbits, which index this table.
        tw.offsets[k][0] = tw.size[(k >> 0) & 1][0];
        tw.offsets[k][1] = tw.size[(k >> 1) & 1][1];
        tw.offsets[k][2] = tw.size[(k >> 2) & 1][2];
    }

    // the box that encloses the whole sweep
    if (tw.sphere.use) {
        for (int i = 0; i < 3; i++) {
            // offset may have negative components when the capsule is tilted, and a sphere sits at
            // each end of it, so its absolute value counts on both sides.
            float o = fabsf(tw.sphere.offset[i]);
            if (tw.start[i] < tw.end[i]) {
                tw.bounds[0][i] = tw.start[i] - o - tw.sphere.radius;
                tw.bounds[1][i] = tw.end[i] + o + tw.sphere.radius;
            } else {
                tw.bounds[0][i] = tw.end[i] - o - tw.sphere.radius;
                tw.bounds[1][i] = tw.start[i] + o + tw.sphere.radius;
            }
        }
    } else {
        for (int i = 0; i < 3; i++) {
            if (tw.start[i] < tw.end[i]) {
                tw.bounds[0][i] = tw.start[i] + tw.size[0][i];
                tw.bounds[1][i] = tw.end[i] + tw.size[1][i];
            } else {
                tw.bounds[0][i] = tw.end[i] + tw.size[0][i];
                tw.bounds[1][i] = tw.start[i] + tw.size[1][i];
            }
        }
    }

    // a zero-size box is a point, wherever it lies; position tests know it too
    // so that a point never overlaps a patch
    if (tw.size[0][0] == 0 && tw.size[0][1] == 0 && tw.size[0][2] == 0) {
        tw.isPoint = qtrue;
        VectorClear(tw.extents);
    } else {
        tw.isPoint = qfalse;
        VectorCopy(tw.size[1], tw.extents);
    }

    // Compares the caller's own points: the offset is added to both ends alike and does not decide
    // whether the sweep moves. The tracing branch divides by the sweep length, so a zero sweep
    // must not reach it.
    if (start[0] == end[0] && start[1] == end[1] && start[2] == end[2]) {
        // a position test
        if (model == 0) {
            CM_PositionTest(&tw);
        } else if (model == TEMP_CAPSULE_HANDLE) {
            if (tw.sphere.use)
                CM_TestCapsuleInCapsule(&tw, model);
            else
                CM_TestBoundingBoxInCapsule(&tw, model);
        } else {
            CM_TestInLeaf(&tw, &cmod->leaf);
        }
    } else {
        if (model == 0) {
            // Starts at the root with the whole sweep, fractions 0 to 1.
            CM_TraceThroughTree(&tw, 0, 0, 1, tw.start, tw.end);
        } else if (model == TEMP_CAPSULE_HANDLE) {
            if (tw.sphere.use)
                CM_TraceCapsuleThroughCapsule(&tw, model);
            else
                CM_TraceBoundingBoxThroughCapsule(&tw, model);
        } else {
            CM_TraceThroughLeaf(&tw, &cmod->leaf);
        }
    }

    if (tw.trace.fraction == 1) {
        // A completed sweep ends exactly at end, with no rounding from the interpolation.
        VectorCopy(end, tw.trace.endpos);
    } else {
        // Interpolates between the caller's points, not tw.start and tw.end, which carry the box
        // offset and may have been moved by CM_SwapBoxAndCapsule. The fraction is the same for
        // both.
        for (int i = 0; i < 3; i++) tw.trace.endpos[i] = start[i] + tw.trace.fraction * (end[i] - start[i]);
    }
    *results = tw.trace;
}

void CM_BoxTrace(traceResult_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs, clipHandle_t model,
                 int brushmask, int capsule) {
    CM_Trace(results, start, end, mins, maxs, model, vec3_origin, brushmask, capsule, nullptr);
}

// Rows forward, -right, up: world to the model's frame.
static void CM_CreateRotationMatrix(const vec3_t angles, vec3_t matrix[3]) {
    AngleVectors(angles, matrix[0], matrix[1], matrix[2]);
    // AngleVectors gives the right vector, but the y axis points left. Without the sign change,
    // the matrix would mirror points instead of only rotating them.
    VectorInverse(matrix[1]);
}

static void CM_TransposeMatrix(const vec3_t matrix[3], vec3_t transpose[3]) {
    // The rows are perpendicular unit vectors, so the transpose is the inverse rotation. The two
    // arrays must be different, since entries are written while others are still to be read.
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) transpose[i][j] = matrix[j][i];
    }
}

static void CM_RotatePoint(vec3_t point, const vec3_t matrix[3]) {
    // A copy is needed because each result component reads the three old ones, while point is
    // overwritten.
    vec3_t tvec;
    VectorCopy(point, tvec);
    point[0] = DotProduct(matrix[0], tvec);
    point[1] = DotProduct(matrix[1], tvec);
    point[2] = DotProduct(matrix[2], tvec);
}

void CM_TransformedBoxTrace(traceResult_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                            clipHandle_t model, int brushmask, const vec3_t origin, const vec3_t angles, int capsule) {
    if (!mins) mins = vec3_origin;
    if (!maxs) maxs = vec3_origin;

    vec3_t offset, symetricSize[2], start_l, end_l;
    // The box offset is added in world axes, before any rotation, and the origin is taken off so
    // that the rotation turns about the model's origin. CM_Trace then gets a symmetric box and
    // finds an offset of 0.
    for (int i = 0; i < 3; i++) {
        offset[i] = (mins[i] + maxs[i]) * 0.5f;
        symetricSize[0][i] = mins[i] - offset[i];
        symetricSize[1][i] = maxs[i] - offset[i];
        start_l[i] = start[i] + offset[i] - origin[i];
        end_l[i] = end[i] + offset[i] - origin[i];
    }

    // the temporary box never rotates
    qboolean rotated = (model != TEMP_BOX_HANDLE && (angles[0] || angles[1] || angles[2])) ? qtrue : qfalse;

    capsuleShape_t sphere;
    float halfwidth = symetricSize[1][0];
    float halfheight = symetricSize[1][2];
    sphere.use = capsule;
    sphere.radius = (halfwidth > halfheight) ? halfheight : halfwidth;
    sphere.halfheight = halfheight;
    // Distance from the capsule's centre to each sphere centre. It is 0 when the radius was capped
    // by the half height, which leaves a single sphere.
    float t = halfheight - sphere.radius;

    vec3_t matrix[3];
    if (rotated) {
        CM_CreateRotationMatrix(angles, matrix);
        CM_RotatePoint(start_l, matrix);
        CM_RotatePoint(end_l, matrix);
        // the world's up axis in the model's frame: the matrix times (0, 0, 1)
        sphere.offset[0] = matrix[0][2] * t;
        sphere.offset[1] = matrix[1][2] * t;
        sphere.offset[2] = matrix[2][2] * t;
    } else {
        VectorSet(sphere.offset, 0, 0, t);
    }

    traceResult_t trace;
    // The sweep runs in the model's frame with the tilted capsule axis. A fraction is a ratio
    // along the path, so it holds in world space unchanged.
    CM_Trace(&trace, start_l, end_l, symetricSize[0], symetricSize[1], model, origin, brushmask, capsule, &sphere);

    // the normal back to the world; its distance stays in the model's frame
    if (rotated && trace.fraction != 1.0f) {
        vec3_t transpose[3];
        CM_TransposeMatrix(matrix, transpose);
        CM_RotatePoint(trace.plane.normal, transpose);
    }

    // CM_Trace computed endpos from the points in the model's frame, so it is replaced by the same
    // fraction of the caller's world points.
    for (int i = 0; i < 3; i++) trace.endpos[i] = start[i] + trace.fraction * (end[i] - start[i]);
    *results = trace;
}
