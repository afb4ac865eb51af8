// tr_entity_shapes.cpp -- the entity shapes both libraries build alike
// into the batch: rail cores, rings and lightning, lines, ribbons, Bezier
// curves, tubes and electric arcs of the current entity. Each library
// makes room, writes a vertex and makes a line two-sided through its hooks
// (tr_shared.h); sprites and beams are each library's own.
#include <math.h>
#include <stddef.h>
#include <string.h>

#include "tr_local.h"

// Slot n of the shape parameters (bytes 132..159 of the record), as a float.
static float RB_ShapeParm(const refEntity_t *e, int slot) {
    // The shape parameters overlay the record's fields from rotation onwards, so the value is
    // copied byte by byte instead of through a cast pointer. Slot 6, the last, starts 24 bytes
    // past rotation.
    float f;
    memcpy(&f, (const byte *)e + offsetof(refEntity_t, rotation) + 4 * slot, sizeof(f));
    return f;
}

// The limits are the highest counts at which one quad still fits: 995 + 4 = 999 vertexes and 5993
// + 6 = 5999 indexes, the ceilings RB_SurfaceCylinder also tests. The call may end the batch, so
// callers read tess.numVertexes for their base only after it.
static void RB_RoomForPiece(void) { RB_ShapeRoom(995, 5993); }

// Expects the four corners in order around the quad's edge; the two triangles share the diagonal
// from corner 1 to corner 3. Because the base is passed in, it works before or after numVertexes
// is advanced.
static void RB_AppendQuadIndexes(int base) {
    uint32_t *index = tess.indexes + tess.numIndexes;
    index[0] = base, index[1] = base + 1, index[2] = base + 3;
    index[3] = base + 3, index[4] = base + 1, index[5] = base + 2;
    tess.numIndexes += 6;
}

// Writes at full brightness into an absolute slot and leaves tess.numVertexes alone; the caller
// adds its vertexes to the count itself.
static void RB_SetVertex(int n, const vec3_t xyz, float s, float t, const byte *color) {
    RB_ShapeVertex(n, xyz, s, t, color, 1);
}

// The normalised vector across a segment and across the line of sight.
static void RB_SegmentRight(const vec3_t a, const vec3_t b, vec3_t right) {
    // With the eye 10 units above a and the segment running 5 units along x, (0,0,10) x (5,0,0) =
    // (0,50,0), which normalises to the y axis. The product is zero when a equals b or the eye
    // lies on their line, and then it holds no direction.
    vec3_t toEye, along;
    VectorSubtract(backEnd.viewParms.orient.origin, a, toEye);
    VectorSubtract(b, a, along);
    CrossProduct(toEye, along, right);
    VectorNormalize(right);
}

// The quad reaches spanWidth to either side of the line, so it is twice that wide. The texture
// repeats every 256 units of len: a length of 512 gives s running from 0 to 2.
void DoRailCore(const vec3_t start, const vec3_t end, const vec3_t up, float len, float spanWidth) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    const float t = len / 256.0f;
    RB_ShapeBatchVao();
    RB_RoomForPiece();
    const int base = tess.numVertexes;
    vec3_t p;
    VectorMA(start, spanWidth, up, p);
    RB_ShapeVertex(base, p, 0, 0, e->shaderRGBA, 0.25f);  // a quarter as bright
    VectorMA(start, -spanWidth, up, p);
    RB_SetVertex(base + 1, p, 0, 1, e->shaderRGBA);
    VectorMA(end, spanWidth, up, p);
    RB_SetVertex(base + 2, p, t, 0, e->shaderRGBA);
    VectorMA(end, -spanWidth, up, p);
    RB_SetVertex(base + 3, p, t, 1, e->shaderRGBA);
    tess.numVertexes += 4;

    // The corners were written in zigzag order (both at start, then both at end), not around the
    // edge, so RB_AppendQuadIndexes would join them wrongly. These triangles share the edge
    // between corners 1 and 2.
    uint32_t *index = tess.indexes + tess.numIndexes;
    index[0] = base, index[1] = base + 1, index[2] = base + 2;
    index[3] = base + 2, index[4] = base + 1, index[5] = base + 3;
    tess.numIndexes += 6;
}

// The right vector of a rail seen from the eye: across both sight lines.
static void RB_RailRight(const vec3_t start, const vec3_t end, vec3_t right) {
    // The result is perpendicular to the plane through the eye and both ends, so the quad built on
    // it faces the viewer along its whole length. Swapping start and end flips its sign.
    vec3_t u1, u2;
    VectorSubtract(start, backEnd.viewParms.orient.origin, u1);
    VectorSubtract(end, backEnd.viewParms.orient.origin, u2);
    VectorNormalize(u1);
    VectorNormalize(u2);
    CrossProduct(u1, u2, right);
    VectorNormalize(right);
}

// A rail runs from oldorigin to origin, the reverse of the lightning bolt. Its length is cut to
// whole units for the texture only: 300.7 gives 300 / 256 = 1.171875 repeats, while the end point
// stays exact.
void RB_SurfaceRailCore(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t start, end, vec, right;
    VectorCopy(e->oldorigin, start);
    VectorCopy(e->origin, end);
    VectorSubtract(end, start, vec);
    const float len = VectorLength(vec);
    RB_RailRight(start, end, right);
    DoRailCore(start, end, right, truncf(len), (float)r_railCoreWidth->integer);
}

// Bounds the quads a single rail can append, however long it is or however short its segments are.
#define MAX_RAIL_DISCS 2000

void RB_SurfaceRailRings(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t start, end, direction, right, up;
    VectorCopy(e->oldorigin, start);
    VectorCopy(e->origin, end);
    VectorSubtract(end, start, direction);
    const float len = VectorNormalize(direction);
    MakeNormalVectors(direction, right, up);

    // a user setting below one unit would give a disc count without bound
    float segLength = r_railSegmentLength->value;
    // The negated test also catches NaN, which would pass a plain "less than 1" check.
    if (!(segLength >= 1)) segLength = 1;
    // Kept as a float until it has been compared with the cap, so a huge length never reaches the
    // integer conversion.
    const float count = truncf(truncf(len) / segLength);
    int discs = 1;
    vec3_t position;
    VectorCopy(start, position);
    vec3_t step;
    VectorScale(direction, segLength, step);
    // Short rails get one disc at start. Longer ones begin one step in and stop short of the end:
    // a length of 100.9 with segments of 32 gives count 3, hence two discs, at 32 and 64 units.
    if (count >= 3) {
        discs = count > MAX_RAIL_DISCS + 1 ? MAX_RAIL_DISCS : (int)count - 1;
        VectorAdd(position, step, position);
    }
    const float w = r_railWidth->integer * 0.25f;

    // Each corner is a unit vector on a diagonal, so w is the distance from the disc's centre to a
    // corner, not half a side. A width setting of 16 gives w = 4 and sides of about 5.66 units.
    static const float corner[4][2] = {
        {0.70710677f, 0.70710677f}, {-0.70710677f, 0.70710677f}, {-0.70710677f, -0.70710677f}, {0.70710677f, -0.70710677f}};
    static const float st[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    vec3_t points[4];
    for (int j = 0; j < 4; j++) {
        for (int k = 0; k < 3; k++) points[j][k] = position[k] + (right[k] * corner[j][0] + up[k] * corner[j][1]) * w;
    }
    RB_ShapeBatchVao();
    for (int i = 0; i < discs; i++) {
        // Room is made for every disc, because 2000 discs need 8000 vertexes and must spread over
        // several batches. The base is read again each time for the same reason.
        RB_RoomForPiece();
        const int base = tess.numVertexes;
        for (int j = 0; j < 4; j++) {
            RB_SetVertex(base + j, points[j], st[j][0], st[j][1], e->shaderRGBA);
            // The corners themselves move along by one step, so the next disc needs no new corner
            // calculation.
            VectorAdd(points[j], step, points[j]);
        }
        tess.numVertexes += 4;
        RB_AppendQuadIndexes(base);
    }
}

void RB_SurfaceLightningBolt(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t start, end, axis, right;
    VectorCopy(e->origin, start);
    VectorCopy(e->oldorigin, end);
    VectorSubtract(end, start, axis);
    const float len = VectorNormalize(axis);
    RB_RailRight(start, end, right);
    // Four quads at 0, 45, 90 and 135 degrees about the axis make the bolt visible from any side.
    // Each extends to both sides of the axis, so half a turn is enough.
    for (int i = 0; i < 4; i++) {
        DoRailCore(start, end, right, truncf(len), 8);
        vec3_t temp;
        // The rotated vector goes through temp so that right is not overwritten while it is still
        // the input.
        RotatePointAroundVector(temp, axis, right, 45);
        VectorCopy(temp, right);
    }
}

// One quad from start +- right to end -+ right, with texture t 0 .. tEnd.
static void RB_LineQuad(const vec3_t start, const vec3_t end, const vec3_t right, float tEnd) {
    // The right vector must already be scaled to half the wanted width. The corners go around the
    // quad's edge, as RB_AppendQuadIndexes requires.
    const refEntity_t *e = &backEnd.currentEntity->e;
    RB_RoomForPiece();
    const int base = tess.numVertexes;
    RB_AppendQuadIndexes(base);
    vec3_t p;
    VectorAdd(start, right, p);
    RB_SetVertex(base, p, 0, 0, e->shaderRGBA);
    VectorSubtract(start, right, p);
    RB_SetVertex(base + 1, p, 1, 0, e->shaderRGBA);
    VectorSubtract(end, right, p);
    RB_SetVertex(base + 2, p, 1, tEnd, e->shaderRGBA);
    VectorAdd(end, right, p);
    RB_SetVertex(base + 3, p, 0, tEnd, e->shaderRGBA);
    tess.numVertexes += 4;
}

void RB_SurfaceLine(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t right;
    RB_SegmentRight(e->origin, e->oldorigin, right);
    // Slot 0 holds the full width, halved here because the quad extends by this vector to both
    // sides; slot 2 is the texture coordinate reached at oldorigin.
    VectorScale(right, RB_ShapeParm(e, 0) * 0.5f, right);
    RB_LineQuad(e->origin, e->oldorigin, right, RB_ShapeParm(e, 2));
    RB_ShapeTwoSided(e);
}

void RB_SurfaceOrientedLine(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t right;
    // The width direction comes from the entity's own axis, not from the eye, so this line does
    // not turn towards the viewer.
    VectorCopy(e->axis[1], right);
    VectorNormalize(right);
    VectorScale(right, RB_ShapeParm(e, 0) * 0.5f, right);
    RB_LineQuad(e->origin, e->oldorigin, right, 1);
    RB_ShapeTwoSided(e);
}

void RB_SurfaceLine2(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    // This shape adds six vertexes and twelve indexes at once, so its limits are lower than a
    // quad's: 993 + 6 = 999 and 5987 + 12 = 5999.
    RB_ShapeRoom(993, 5987);
    vec3_t h;
    RB_SegmentRight(e->origin, e->oldorigin, h);
    // Halving the vector lets w0 and w1 be full widths, at origin and oldorigin respectively. The
    // middle vertexes hold s at 0.5 along the centre line even when the two widths differ.
    VectorScale(h, 0.5f, h);
    const float w0 = RB_ShapeParm(e, 0), w1 = RB_ShapeParm(e, 1);
    const int base = tess.numVertexes;
    vec3_t p;
    VectorMA(e->origin, w0, h, p);
    RB_SetVertex(base, p, 0, 0, e->shaderRGBA);
    RB_SetVertex(base + 1, e->origin, 0.5f, 0, e->shaderRGBA);
    VectorMA(e->origin, -w0, h, p);
    RB_SetVertex(base + 2, p, 1, 0, e->shaderRGBA);
    VectorMA(e->oldorigin, -w1, h, p);
    RB_SetVertex(base + 3, p, 1, 1, e->shaderRGBA);
    RB_SetVertex(base + 4, e->oldorigin, 0.5f, 1, e->shaderRGBA);
    VectorMA(e->oldorigin, w1, h, p);
    RB_SetVertex(base + 5, p, 0, 1, e->shaderRGBA);
    tess.numVertexes += 6;
    static const int order[12] = {0, 1, 5, 5, 4, 1, 1, 4, 3, 3, 2, 1};
    for (int i = 0; i < 12; i++) tess.indexes[tess.numIndexes + i] = base + order[i];
    tess.numIndexes += 12;
}

// One ribbon segment from the trailing corners a, b to cur -+ right.
static void RB_RibbonSegment(vec3_t a, vec3_t b, const vec3_t cur, const vec3_t right, float t1, float t2, float s2) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    RB_RoomForPiece();
    const int base = tess.numVertexes;
    vec3_t p;
    RB_SetVertex(base, a, 0, t1, e->shaderRGBA);
    RB_SetVertex(base + 1, b, s2, t1, e->shaderRGBA);
    VectorSubtract(cur, right, p);
    RB_SetVertex(base + 2, p, s2, t2, e->shaderRGBA);
    VectorAdd(cur, right, p);
    RB_SetVertex(base + 3, p, 0, t2, e->shaderRGBA);
    tess.numVertexes += 4;
    RB_AppendQuadIndexes(base);
    // The new end corners become the next segment's trailing corners, so neighbouring segments
    // share an edge without a gap. They are kept as positions, not vertex numbers, so the ribbon
    // also continues across a batch change.
    VectorAdd(cur, right, a);
    VectorSubtract(cur, right, b);
}

void RB_SurfaceBezier(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    // Slots 1 to 3 and 4 to 6 are the two inner control points of a cubic curve whose ends are
    // origin and oldorigin. The sums are done in double and rounded once per coordinate.
    const double p1[3] = {RB_ShapeParm(e, 1), RB_ShapeParm(e, 2), RB_ShapeParm(e, 3)};
    const double p2[3] = {RB_ShapeParm(e, 4), RB_ShapeParm(e, 5), RB_ShapeParm(e, 6)};
    const float halfWidth = RB_ShapeParm(e, 0) * 0.5f;
    auto point = [&](double t, vec3_t out) {
        const double u = 1 - t;
        for (int k = 0; k < 3; k++)
            out[k] = (float)(e->origin[k] * u * u * u + 3 * p1[k] * t * u * u + 3 * p2[k] * t * t * u + e->oldorigin[k] * t * t * t);
    };
    vec3_t a, b, prev, cur, right;
    // Both trailing corners start on the origin itself, so the first segment is a triangle and the
    // ribbon opens from a point.
    VectorCopy(e->origin, a);
    VectorCopy(e->origin, b);
    VectorCopy(e->origin, prev);
    for (int k = 1; k <= BEZIER_STEPS; k++) {
        const double t = k * 0.03125;
        point(t, cur);
        RB_SegmentRight(prev, cur, right);
        VectorScale(right, halfWidth, right);
        // The texture advances at half the curve parameter: step 8 covers 0.109375 to 0.125.
        RB_RibbonSegment(a, b, cur, right, (float)((k - 1) * 0.03125 * 0.5), (float)(t * 0.5), 1);
        VectorCopy(cur, prev);
    }
}

void RB_SurfaceCylinder(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    const float baseDiameter = RB_ShapeParm(e, 0), topDiameter = RB_ShapeParm(e, 1), span = RB_ShapeParm(e, 2),
                height = RB_ShapeParm(e, 3);
    int32_t wrap;
    // Slot 5 is an integer flag, so its bits are copied into an int32_t instead of being read
    // through RB_ShapeParm.
    memcpy(&wrap, (const byte *)e + offsetof(refEntity_t, rotation) + 4 * 5, sizeof(wrap));
    const float *axis = e->axis[0];
    vec3_t top, toEye;
    VectorMA(e->origin, height, axis, top);

    // the nearest of the two ends and the axis between them
    VectorSubtract(backEnd.viewParms.orient.origin, e->origin, toEye);
    float dist = VectorLength(toEye);
    vec3_t fromTop;
    VectorSubtract(backEnd.viewParms.orient.origin, top, fromTop);
    const float topDist = VectorLength(fromTop);
    if (topDist < dist) dist = topDist;
    const float d = DotProduct(toEye, axis);
    // The axis counts only when the eye projects between the two ends. For an eye 50 units up a
    // tube of height 100 and 30 units off it, both ends are about 58.3 away but the axis is 30, so
    // 30 is used. The projection is a true distance only if the axis has unit length.
    if (d > 0 && d < height) {
        vec3_t across;
        VectorMA(toEye, -d, axis, across);
        const float axisDist = VectorLength(across);
        if (axisDist < dist) dist = axisDist;
    }
    // a viewer within a unit of the tube (on its axis, at its base) gets the
    // finest tube; module values never reach the conversion unbounded
    float sidesF = 64;
    if (dist >= 1) {
        const float larger = baseDiameter > topDiameter ? baseDiameter : topDiameter;
        // The side count grows with apparent size: a diameter of 16 seen from 256 units gives 16 *
        // 4 / 256 * 64 = 16 sides. From 1024 units it gives 4, which is raised to 8.
        sidesF = larger * 4 / dist * 64;
        if (!(sidesF >= 8)) sidesF = 8;  // NaN and small values
        if (sidesF > 64) sidesF = 64;
    }
    const int sides = (int)sidesF;

    // Room is tested once for the whole tube, at most 256 vertexes and 384 indexes, so the loop
    // below adds its sides without further checks.
    if (tess.numVertexes + 4 * sides > 999 || tess.numIndexes + 6 * sides > 5999) {
        RB_ShapeRoom(-1, -1);  // ends the batch and opens the next
    }

    vec3_t perp, rb, rt;
    PerpendicularVector(perp, axis);
    // Half a unit long, so scaling by the diameters gives the radii at the base and the top.
    VectorScale(perp, 0.5f, perp);
    VectorScale(perp, baseDiameter, rb);
    VectorScale(perp, topDiameter, rt);
    const float step = 360.0f / sides;
    // The entity's alpha is ignored; the tube is always written with 255.
    const byte color[4] = {e->shaderRGBA[0], e->shaderRGBA[1], e->shaderRGBA[2], 255};
    const float st = span / sides;

    vec3_t bottom0, top0, bottom1, top1;
    VectorAdd(rb, e->origin, bottom0);
    VectorAdd(rt, top, top0);
    for (int i = 0; i < sides; i++) {
        // The last side reuses the unrotated starting points, so the tube closes exactly and
        // rounding in the rotation leaves no seam.
        if (i + 1 == sides) {
            VectorAdd(rb, e->origin, bottom1);
            VectorAdd(rt, top, top1);
        } else {
            RotatePointAroundVector(bottom1, axis, rb, (i + 1) * step);
            RotatePointAroundVector(top1, axis, rt, (i + 1) * step);
            VectorAdd(bottom1, e->origin, bottom1);
            VectorAdd(top1, top, top1);
        }
        const int base = tess.numVertexes;
        // With wrap set, span is spread once around the tube: a span of 2 over 8 sides gives 0.25
        // each. Without it, every side runs from 0 to span.
        const float s1 = wrap ? i * st : 0, s2 = wrap ? (i + 1) * st : span;
        RB_SetVertex(base, bottom0, s1, 0, color);
        RB_SetVertex(base + 1, top0, s1, 1, color);
        RB_SetVertex(base + 2, bottom1, s2, 0, color);
        RB_SetVertex(base + 3, top1, s2, 1, color);
        tess.numVertexes += 4;
        // The corners alternate bottom and top, so this needs its own index order, with both
        // triangles sharing the diagonal from corner 0 to corner 3.
        uint32_t *index = tess.indexes + tess.numIndexes;
        index[0] = base, index[1] = base + 2, index[2] = base + 3;
        index[3] = base, index[4] = base + 3, index[5] = base + 1;
        tess.numIndexes += 6;
        VectorCopy(bottom1, bottom0);
        VectorCopy(top1, top0);
    }
}

// The arc's generator: 15-bit values, its own sequence.
static int rb_electricSeed = 0x1234567;
// Drops the low 8 bits, keeps the next 15 and scales them to 0..1 with both ends included. The
// seed persists between calls, so successive arcs take different values.
static float RB_ElectricRandom(void) { return (float)((Y_rand(&rb_electricSeed) >> 8) & 0x7fff) / 32767.0f; }

void RB_SurfaceElectricity(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t start, end, d;
    VectorCopy(e->origin, start);
    VectorCopy(e->oldorigin, end);
    VectorSubtract(end, start, d);
    const float len = VectorLength(d);
    const float dev = RB_ShapeParm(e, 1), halfWidth = RB_ShapeParm(e, 0) * 0.5f, segT = RB_ShapeParm(e, 2);
    // The jitter follows the world axes, not the arc's direction, and z gets half the spread of x
    // and y. For a length of 160 and dev 0.1, dxy is 32, so x strays by at most 1 unit per step.
    const float dxy = len * 2 * dev, dz = len * dev;

    vec3_t prev, next, right, a, b;
    VectorCopy(start, prev);
    for (int i = 0; i < 16; i++) {
        // The last of the 16 segments goes straight to the end point, so the random walk always
        // lands on it.
        if (i == 15) {
            VectorCopy(end, next);
        } else {
            vec3_t base;
            // The walk has drifted by now, so this step starts from halfway between the previous
            // point and the end, which shortens the final jump.
            if (i == 14) {
                VectorAdd(prev, end, base);
                VectorScale(base, 0.5f, base);
            } else {
                VectorCopy(prev, base);
            }
            const float rx = RB_ElectricRandom(), ry = RB_ElectricRandom(), rz = RB_ElectricRandom();
            next[0] = base[0] + ((rx - 0.5f) * dxy + d[0]) / 16;
            next[1] = base[1] + ((ry - 0.5f) * dxy + d[1]) / 16;
            next[2] = base[2] + ((rz - 0.5f) * dz + d[2]) / 16;
        }
        RB_SegmentRight(prev, next, right);
        VectorScale(right, halfWidth, right);
        // The starting corners need the first segment's right vector, so they are set here; unlike
        // the Bezier ribbon, the arc begins at full width.
        if (i == 0) {
            VectorAdd(start, right, a);
            VectorSubtract(start, right, b);
        }
        RB_RibbonSegment(a, b, next, right, 0, segT, 1);
        VectorCopy(next, prev);
    }
}

void RB_Line(const vec3_t start, const vec3_t end, const vec3_t offset, float *cache, float t1, float t2, const refEntity_t *e) {
    RB_RoomForPiece();
    const int base = tess.numVertexes;
    RB_AppendQuadIndexes(base);
    vec3_t p;
    // The cache holds six floats: the previous end plus offset, then the previous end minus
    // offset. It is read before it is written, so the caller must fill it before the first call.
    // With a cache, start is not used.
    if (cache) {
        RB_SetVertex(base, cache, 0, t1, e->shaderRGBA);
        RB_SetVertex(base + 1, cache + 3, 1, t1, e->shaderRGBA);
    } else {
        VectorAdd(start, offset, p);
        RB_SetVertex(base, p, 0, t1, e->shaderRGBA);
        VectorSubtract(start, offset, p);
        RB_SetVertex(base + 1, p, 1, t1, e->shaderRGBA);
    }
    VectorSubtract(end, offset, p);
    RB_SetVertex(base + 2, p, 1, t2, e->shaderRGBA);
    VectorAdd(end, offset, p);
    RB_SetVertex(base + 3, p, 0, t2, e->shaderRGBA);
    tess.numVertexes += 4;
    // Leaves this line's end corners for the next call, so chained lines join without a gap even
    // when the offset changes.
    if (cache) {
        VectorAdd(end, offset, cache);
        VectorSubtract(end, offset, cache + 3);
    }
}


// Returns qfalse without touching the batch for entity types not handled here, so the caller can
// tell that it must deal with them itself.
qboolean RB_SurfaceEntityShape(void) {
    switch (backEnd.currentEntity->e.reType) {
    case RT_RAIL_CORE: RB_SurfaceRailCore(); return qtrue;
    case RT_RAIL_RINGS: RB_SurfaceRailRings(); return qtrue;
    case RT_LIGHTNING: RB_SurfaceLightningBolt(); return qtrue;
    case RT_LINE: RB_SurfaceLine(); return qtrue;
    case RT_ORIENTED_LINE: RB_SurfaceOrientedLine(); return qtrue;
    case RT_LINE2: RB_SurfaceLine2(); return qtrue;
    case RT_BEZIER: RB_SurfaceBezier(); return qtrue;
    case RT_CYLINDER: RB_SurfaceCylinder(); return qtrue;
    case RT_ELECTRICITY: RB_SurfaceElectricity(); return qtrue;
    default: return qfalse;
    }
}
