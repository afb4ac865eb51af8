// tr_view_math.cpp -- what both libraries compute alike for views: matrix
// products and transforms through the current orientation (tr.orient),
// mirror reflections, clip and window coordinates, the radix pass of the
// draw-surface sort, the fog of a sprite, and the front of R_RenderView.
#include <math.h>
#include <string.h>

#include "tr_local.h"

// In GL's column order the product applies a first and then b. The result is written while both
// inputs are still being read, so out must be neither a nor b.
void myGlMultMatrix(const float *a, const float *b, float *out) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                             a[i * 4 + 3] * b[3 * 4 + j];
}

// Adds up the three axes weighted by the local components, with no translation. A scaled axis
// therefore scales the result, and world must not be the same array as local.
void R_LocalNormalToWorld(const vec3_t local, vec3_t world) {
    for (int i = 0; i < 3; i++)
        world[i] = local[0] * tr.orient.axis[0][i] + local[1] * tr.orient.axis[1][i] + local[2] * tr.orient.axis[2][i];
}

void R_LocalPointToWorld(const vec3_t local, vec3_t world) {
    R_LocalNormalToWorld(local, world);
    VectorAdd(world, tr.orient.origin, world);
}

// Turns a direction by projecting it on the axes; the origin is not subtracted. It undoes
// R_LocalNormalToWorld as long as the axes are perpendicular and of unit length.
void R_WorldToLocal(const vec3_t world, vec3_t local) {
    local[0] = DotProduct(world, tr.orient.axis[0]);
    local[1] = DotProduct(world, tr.orient.axis[1]);
    local[2] = DotProduct(world, tr.orient.axis[2]);
}

// Measures the vector along the surface's axes and rebuilds it from the camera's. Since out is
// cleared before in is read, the two must be different arrays.
void R_MirrorVector(const vec3_t in, const orientationr_t *surface, const orientationr_t *camera, vec3_t out) {
    VectorClear(out);
    for (int i = 0; i < 3; i++) {
        const float d = DotProduct(in, surface->axis[i]);
        VectorMA(out, d, camera->axis[i], out);
    }
}

// Works on the offset from the surface's origin and sets it down again at the camera's. The copy
// in local lets out be the same array as in.
void R_MirrorPoint(const vec3_t in, const orientationr_t *surface, const orientationr_t *camera, vec3_t out) {
    vec3_t local, transformed;
    VectorSubtract(in, surface->origin, local);
    R_MirrorVector(local, surface, camera, transformed);
    VectorAdd(transformed, camera->origin, out);
}

// The matrices are in GL's column order and src has an implied w of 1, which is why the fourth
// column is added unscaled. The eye-space point goes back to the caller as well.
void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix, vec4_t eye,
                            vec4_t dst) {
    for (int i = 0; i < 4; i++)
        eye[i] = src[0] * modelMatrix[i + 0 * 4] + src[1] * modelMatrix[i + 1 * 4] + src[2] * modelMatrix[i + 2 * 4] +
                 modelMatrix[i + 3 * 4];
    for (int i = 0; i < 4; i++)
        dst[i] = eye[0] * projectionMatrix[i + 0 * 4] + eye[1] * projectionMatrix[i + 1 * 4] +
                 eye[2] * projectionMatrix[i + 2 * 4] + eye[3] * projectionMatrix[i + 3 * 4];
}

// A window coordinate that can become an int.
static bool R_WindowCoordinateFits(float v) { return isfinite(v) && v > -2147483000.0f && v < 2147483000.0f; }

qboolean R_TransformClipToWindow(const vec4_t clip, const viewParms_t *view, vec4_t normalized, vec4_t window) {
    normalized[0] = clip[0] / clip[3];
    normalized[1] = clip[1] / clip[3];
    normalized[2] = (clip[2] + clip[3]) / (2 * clip[3]);

    window[0] = 0.5f * (1.0f + normalized[0]) * view->viewportWidth;
    window[1] = 0.5f * (1.0f + normalized[1]) * view->viewportHeight;
    window[2] = normalized[2];

    // A w of 0 gives an infinity or a NaN, and converting such a float, or one beyond int's range,
    // is undefined. The test must therefore come before the casts that round to whole pixels.
    if (!R_WindowCoordinateFits(window[0] + 0.5f) || !R_WindowCoordinateFits(window[1] + 0.5f)) {
        window[0] = window[1] = -1;  // off screen
        return qfalse;
    }
    window[0] = (float)(int)(window[0] + 0.5f);
    window[1] = (float)(int)(window[1] + 0.5f);
    return qtrue;
}

// One counting pass over one byte of the sort key. Entries with equal bytes keep their order,
// which is what lets a later pass build on an earlier one. source and dest must not overlap.
void R_Radix(int byte, int size, const drawSurf_t *source, drawSurf_t *dest) {
    int count[256] = {0}, index[256];
    const int shift = byte * 8;
    for (int i = 0; i < size; i++) count[(source[i].sort >> shift) & 0xff]++;
    index[0] = 0;
    // Turns the counts into the first slot of each byte value: counts of 2, 0, 3 give starts of 0,
    // 2, 2. The loop below moves a start on by one as it places an entry.
    for (int i = 1; i < 256; i++) index[i] = index[i - 1] + count[i - 1];
    for (int i = 0; i < size; i++) dest[index[(source[i].sort >> shift) & 0xff]++] = source[i];
}

// Returns the first fog whose box overlaps the cube of half-width radius around the sprite. Index
// 0 stands for no fog, so the search starts at 1.
int R_SpriteFogNum(const trRefEntity_t *ent) {
    if ((tr.refdef.rdflags & RDF_NOWORLDMODEL) || !tr.world) return 0;
    if (ent->e.renderfx & RF_CROSSHAIR) return 0;
    for (int i = 1; i < tr.world->numfogs; i++) {
        const worldFog_t *fog = &tr.world->fogs[i];
        int j;
        for (j = 0; j < 3; j++) {
            // One axis that separates the two is enough to rule the fog out. Merely touching a
            // face counts as outside.
            if (ent->e.origin[j] - ent->e.radius >= fog->bounds[1][j]) break;
            if (ent->e.origin[j] + ent->e.radius <= fog->bounds[0][j]) break;
        }
        // j gets to 3 when no axis broke out of the loop, so the boxes overlap on all three.
        if (j == 3) return i;
    }
    return 0;
}

void R_RenderView(viewParms_t *parms) {
    if (parms->viewportWidth <= 0 || parms->viewportHeight <= 0) return;
    R_RenderViewBody(parms);
}

// ===========================================================================
// orientations, projection rows and frustum sides, culls, portal cameras
// ===========================================================================

// engine forward, left, up to GL's -z, -x, +y
const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// Makes the world's own orientation current: identity axes, a zero origin, and the eye in world
// coordinates. It must run before R_RotateForEntity, which reads the copy saved in
// tr.viewParms.world.
void R_RotateForViewer(void) {
    memset(&tr.orient, 0, sizeof(tr.orient));
    tr.orient.axis[0][0] = tr.orient.axis[1][1] = tr.orient.axis[2][2] = 1;
    VectorCopy(tr.viewParms.orient.origin, tr.orient.viewOrigin);

    const float *origin = tr.viewParms.orient.origin;
    float viewerMatrix[16];
    for (int k = 0; k < 3; k++) {
        const float *axis = tr.viewParms.orient.axis[k];
        viewerMatrix[k + 0] = axis[0];
        viewerMatrix[k + 4] = axis[1];
        viewerMatrix[k + 8] = axis[2];
        // Moves the eye to the origin along the view axes. With the eye at x = 10 and unturned
        // axes, a point at x = 15 lands 5 ahead, and the flip matrix then puts it at z = -5.
        viewerMatrix[k + 12] = -DotProduct(origin, axis);
    }
    viewerMatrix[3] = viewerMatrix[7] = viewerMatrix[11] = 0;
    viewerMatrix[15] = 1;

    myGlMultMatrix(viewerMatrix, s_flipMatrix, tr.orient.modelMatrix);
    tr.viewParms.world = tr.orient;
}

// An entity that is not a model has its vertexes taken as world coordinates, so it gets the
// world's orientation unchanged.
void R_RotateForEntity(const trRefEntity_t *ent, const viewParms_t *viewParms, orientationr_t *orient) {
    if (ent->e.reType != RT_MODEL) {
        *orient = viewParms->world;
        return;
    }
    VectorCopy(ent->e.origin, orient->origin);
    VectorCopy(ent->e.axis[0], orient->axis[0]);
    VectorCopy(ent->e.axis[1], orient->axis[1]);
    VectorCopy(ent->e.axis[2], orient->axis[2]);

    float *m = orient->transformMatrix;
    for (int row = 0; row < 3; row++) {
        m[row + 0] = orient->axis[0][row];
        m[row + 4] = orient->axis[1][row];
        m[row + 8] = orient->axis[2][row];
        m[row + 12] = orient->origin[row];
    }
    m[3] = m[7] = m[11] = 0;
    m[15] = 1;
    // The entity's transform comes first, then the world's view matrix, so viewParms->world must
    // already be set for this view.
    myGlMultMatrix(m, viewParms->world.modelMatrix, orient->modelMatrix);

    // the eye in the entity's space; a scaled axis scales the distances
    vec3_t delta;
    VectorSubtract(viewParms->orient.origin, orient->origin, delta);
    float axisLength = 1;
    if (ent->e.nonNormalizedAxes) {
        // Takes out the length of axis 0, and uses that one factor for all three axes. An eye 10
        // units off along an axis of length 2 gives a product of 20, halved to 10. A zero-length
        // axis gives 0 and avoids the division.
        axisLength = VectorLength(ent->e.axis[0]);
        axisLength = axisLength ? 1.0f / axisLength : 0;
    }
    for (int k = 0; k < 3; k++) orient->viewOrigin[k] = DotProduct(delta, orient->axis[k]) * axisLength;
}

// Sets the x, y and w rows of the projection; R_SetupProjectionDepth adds the z row once zFar is
// known. The separation returned is the one R_SetupFrustumSides needs for planes that match this
// matrix.
float R_SetupProjectionXY(viewParms_t *dest, float zProj, float *xmaxOut, float *ymaxOut) {
    float stereoSep = r_stereoSeparation->value;
    // The setting is a divisor, so a larger value brings the eyes closer together: zProj 64 with a
    // setting of 64 gives 1 for the left eye and -1 for the right. Testing for 0 also prevents a
    // division by zero.
    if (stereoSep != 0) {
        if (dest->stereoFrame == STEREO_LEFT)
            stereoSep = zProj / stereoSep;
        else if (dest->stereoFrame == STEREO_RIGHT)
            stereoSep = zProj / -stereoSep;
        else
            stereoSep = 0;
    }

    // Half the angle in radians is fov * pi / 360. At 90 degrees the tangent is 1, so the half
    // extent equals zProj.
    const float ymax = zProj * tanf(dest->fovY * (float)M_PI / 360.0f);
    const float xmax = zProj * tanf(dest->fovX * (float)M_PI / 360.0f);
    const float width = 2 * xmax, height = 2 * ymax;

    float *m = dest->projectionMatrix;
    m[0] = 2 * zProj / width;
    m[4] = 0;
    // This shear and the shift in m[12] cancel where eye z is -zProj, so a point at that distance
    // falls on the same x for both eyes. Nearer and farther points move apart.
    m[8] = 2 * stereoSep / width;
    m[12] = 2 * zProj * stereoSep / width;
    m[1] = 0;
    m[5] = 2 * zProj / height;
    m[9] = 0;
    m[13] = 0;
    m[3] = 0;
    m[7] = 0;
    // Makes clip w the distance in front of the eye, since GL looks down -z.
    m[11] = -1;
    m[15] = 0;
    *xmaxOut = xmax;
    *ymaxOut = ymax;
    return stereoSep;
}

// Maps the near distance to -1 and the far one to 1 after the divide by w. With near 1 and far 3,
// m[10] is -2 and m[14] is -3: eye z -1 gives -1 / 1, eye z -3 gives 3 / 3. zFar must be set
// beforehand and differ from the near distance.
void R_SetupProjectionDepth(viewParms_t *dest) {
    const float zNear = r_znear->value, zFar = dest->zFar;
    const float depth = zFar - zNear;
    float *m = dest->projectionMatrix;
    m[2] = 0;
    m[6] = 0;
    m[10] = -(zFar + zNear) / depth;
    m[14] = -2 * zFar * zNear / depth;
}

void R_SetViewPlane(plane_t *plane, const vec3_t normal, const vec3_t point) {
    VectorCopy(normal, plane->normal);
    plane->type = PLANE_NON_AXIAL;
    plane->dist = DotProduct(point, plane->normal);
    // The sign bits are derived from the normal, so this has to come after the copy.
    SetPlaneSignbits(plane);
}

// A frustum plane through `origin` whose normal is a * forward + b * side.
static void R_SetFrustumPlane(plane_t *plane, float a, const vec3_t forward, float b, const vec3_t side, const vec3_t origin) {
    // The callers pass a and b with squares that add up to 1. With perpendicular unit axes the
    // normal then has unit length, which the comparison with a radius in R_CullPointAndRadiusEx
    // relies on.
    vec3_t normal;
    VectorScale(forward, a, normal);
    VectorMA(normal, b, side, normal);
    R_SetViewPlane(plane, normal, origin);
}

// Builds the left, right, top and bottom planes with normals pointing into the view; near and far
// are not set here. apex returns the point all four pass through.
void R_SetupFrustumSides(viewParms_t *dest, float xmin, float xmax, float ymax, float zProj, float stereoSep, vec3_t apex) {
    const vec3_t *axis = dest->orient.axis;
    VectorCopy(dest->orient.origin, apex);

    // A symmetric view shares one length for both sides. At 90 degrees xmax equals zProj, so the
    // normals are 0.707 forward plus or minus 0.707 along the left axis.
    if (stereoSep == 0 && xmin == -xmax) {
        const float length = sqrtf(xmax * xmax + zProj * zProj);
        R_SetFrustumPlane(&dest->frustum[0], xmax / length, axis[0], zProj / length, axis[1], apex);
        R_SetFrustumPlane(&dest->frustum[1], xmax / length, axis[0], -zProj / length, axis[1], apex);
    } else {
        // both side planes pass through the eye moved along the left axis
        VectorMA(apex, stereoSep, axis[1], apex);
        float o = xmax + stereoSep, length = sqrtf(o * o + zProj * zProj);
        R_SetFrustumPlane(&dest->frustum[0], o / length, axis[0], zProj / length, axis[1], apex);
        // xmin is negative in an ordinary view, so o is negated below to keep the forward part of
        // the normal pointing inward.
        o = xmin + stereoSep;
        length = sqrtf(o * o + zProj * zProj);
        R_SetFrustumPlane(&dest->frustum[1], -o / length, axis[0], -zProj / length, axis[1], apex);
    }

    const float length = sqrtf(ymax * ymax + zProj * zProj);
    R_SetFrustumPlane(&dest->frustum[2], ymax / length, axis[0], zProj / length, axis[2], apex);
    R_SetFrustumPlane(&dest->frustum[3], ymax / length, axis[0], -zProj / length, axis[2], apex);
}

// A sphere wholly behind one plane is out; one that reaches across a plane is clipped unless a
// later plane rejects it. With radius 10, a distance of -12 is out, 5 is clipped, and 30 from all
// the planes is in. With r_nocull set the answer is CULL_CLIP, which neither rejects nor fully
// accepts.
int R_CullPointAndRadiusEx(const vec3_t pt, float radius, const plane_t *frustum, int numPlanes) {
    if (r_nocull->integer) return CULL_CLIP;
    bool mightBeClipped = false;
    for (int i = 0; i < numPlanes; i++) {
        const float dist = DotProduct(pt, frustum[i].normal) - frustum[i].dist;
        if (dist < -radius) return CULL_OUT;
        if (dist <= radius) mightBeClipped = true;
    }
    return mightBeClipped ? CULL_CLIP : CULL_IN;
}

// Takes the point through tr.orient, so the entity's orientation must be current when this is
// called.
int R_CullLocalPointAndRadius(const vec3_t pt, float radius) {
    if (r_nocull->integer) return CULL_CLIP;
    vec3_t transformed;
    R_LocalPointToWorld(pt, transformed);
    return R_CullPointAndRadius(transformed, radius);
}

// Sets the far distance to the farthest corner of visBounds, which must be complete by then. Views
// without a world use a fixed distance instead.
void R_SetFarClip(void) {
    if (tr.refdef.rdflags & RDF_NOWORLDMODEL) {
        tr.viewParms.zFar = 2048;
        return;
    }
    float farthest = 0;
    for (int i = 0; i < 8; i++) {
        // The three low bits of i pick the minimum or maximum for x, y and z: i = 5 is binary 101,
        // so maximum x, minimum y, maximum z.
        vec3_t v = {tr.viewParms.visBounds[i & 1][0], tr.viewParms.visBounds[(i >> 1) & 1][1],
                    tr.viewParms.visBounds[(i >> 2) & 1][2]};
        const float distance = DistanceSquared(v, tr.viewParms.orient.origin);
        if (distance > farthest) farthest = distance;
    }
    tr.viewParms.zFar = sqrtf(farthest);
}

// the radix sort's second list, allocated once
static drawSurf_t r_sortScratch[MAX_DRAWSURFS];

// Sorts by the 32-bit key from the lowest byte to the highest. The even number of passes leaves
// the result in the caller's array. The count must not exceed MAX_DRAWSURFS, the size of the
// shared scratch list.
void R_RadixSort(drawSurf_t *drawSurfs, int numDrawSurfs) {
    if (numDrawSurfs <= 0) return;
    R_Radix(0, numDrawSurfs, drawSurfs, r_sortScratch);
    R_Radix(1, numDrawSurfs, r_sortScratch, drawSurfs);
    R_Radix(2, numDrawSurfs, drawSurfs, r_sortScratch);
    R_Radix(3, numDrawSurfs, r_sortScratch, drawSurfs);
}

// The AND of the batch's vertexes' outside bits: x, y, z at or past +w set
// bit 2j, at or past -w bit 2j + 1.
static unsigned R_BatchClipFlags(void) {
    // Starting from all ones lets the AND keep just the sides that all vertexes lie beyond. Flags
    // 000001 and 000101 leave 000001, so the batch is off one side; 000001 and 000010 leave 0 and
    // it may cross the view. An empty batch stays nonzero and counts as off screen.
    unsigned pointAnd = ~0u;
    for (int i = 0; i < tess.numVertexes; i++) {
        vec4_t eye, clip;
        R_TransformModelToClip(tess.xyz[i], tr.orient.modelMatrix, tr.viewParms.projectionMatrix, eye, clip);
        unsigned pointFlags = 0;
        for (int j = 0; j < 3; j++) {
            if (clip[j] >= clip[3])
                pointFlags |= 1u << (j * 2);
            else if (clip[j] <= -clip[3])
                pointFlags |= 1u << (j * 2 + 1);
        }
        pointAnd &= pointFlags;
    }
    return pointAnd;
}

// Expects the surface already in the batch. The clip flags must be taken first: R_PortalIsMirror
// may replace tr.orient, and the batch is emptied before it is called.
qboolean R_BatchIsOffscreen(drawSurf_t *drawSurf, int entityNum, const renderShader_t *shader) {
    const unsigned pointAnd = R_BatchClipFlags();

    // polygons carry no normals: their plane's stands for them
    plane_t polyPlane;
    const bool polygon = *drawSurf->surface == SURFTYPE_POLYCHAIN;
    if (polygon) R_PlaneForSurface(drawSurf->surface, &polyPlane);

    // Starts at the full count and drops one for each triangle that faces away, judged at its
    // first vertex. A count of 0 means that nothing shows its front to the eye.
    int numTriangles = tess.numIndexes / 3;
    float shortest = 100000000;
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
        vec3_t toVertex, normal;
        VectorSubtract(tess.xyz[tess.indexes[i]], tr.viewParms.orient.origin, toVertex);
        const float len = VectorLengthSquared(toVertex);
        if (len < shortest) shortest = len;
        if (polygon)
            VectorCopy(polyPlane.normal, normal);
        else
            VectorCopy(tess.normal[tess.indexes[i]], normal);
        if (DotProduct(toVertex, normal) >= 0) numTriangles--;
    }
    // the test's triangles are not the back end's to draw
    tess.numIndexes = tess.numVertexes = 0;

    if (pointAnd || !numTriangles) return qtrue;
    if (R_PortalIsMirror(drawSurf, entityNum)) return qfalse;  // mirrors have no range
    // Both sides are squared, which saves a root: with a range of 256, a nearest vertex at 300
    // gives 90000 > 65536 and the portal is skipped.
    return shortest > shader->portalRange * shader->portalRange ? qtrue : qfalse;
}

// The surface's plane moved by its entity's origin (searchPlane, the normal
// unrotated) and in the world (plane); an entity's surface makes the entity
// current and tr.orient its orientation.
static void R_PortalPlanes(drawSurf_t *drawSurf, int entityNum, plane_t *searchPlane, plane_t *plane) {
    R_PlaneForSurface(drawSurf->surface, searchPlane);
    *plane = *searchPlane;
    // A world surface needs no moving, so both planes stay equal and tr.orient is left alone.
    if (entityNum == REFENTITYNUM_WORLD) return;
    tr.currentEntity = &tr.refdef.entities[entityNum];
    R_RotateForEntity(tr.currentEntity, &tr.viewParms, &tr.orient);
    // Needs the orientation set just above. For an unrotated entity at x = 100 and a local plane
    // with normal x and distance 8, both planes end up at 108.
    R_LocalNormalToWorld(searchPlane->normal, plane->normal);
    plane->dist = searchPlane->dist + DotProduct(plane->normal, tr.orient.origin);
    searchPlane->dist += DotProduct(searchPlane->normal, tr.orient.origin);
}

// The first portal entity whose origin lies within 64 units of a plane.
static const trRefEntity_t *R_PortalEntityNear(const plane_t *plane) {
    for (int i = 0; i < tr.refdef.num_entities; i++) {
        const trRefEntity_t *e = &tr.refdef.entities[i];
        if (e->e.reType != RT_PORTALSURFACE) continue;
        const float d = DotProduct(e->e.origin, plane->normal) - plane->dist;
        if (d > 64 || d < -64) continue;
        return e;
    }
    return nullptr;
}

// A portal entity whose origin equals its oldorigin marks a mirror; with no entity near the plane
// the answer is false. For an entity's surface the call also changes tr.currentEntity and
// tr.orient.
qboolean R_PortalIsMirror(drawSurf_t *drawSurf, int entityNum) {
    plane_t searchPlane, plane;
    R_PortalPlanes(drawSurf, entityNum, &searchPlane, &plane);
    const trRefEntity_t *e = R_PortalEntityNear(&searchPlane);
    return e && VectorCompare(e->e.origin, e->e.oldorigin) ? qtrue : qfalse;
}

// Gives the two frames that R_MirrorPoint and R_MirrorVector map between. If no portal entity is
// near it returns false with camera, pvsOrigin and mirror unset, so callers must check the result
// first.
qboolean R_GetPortalOrientations(drawSurf_t *drawSurf, int entityNum, orientationr_t *surface, orientationr_t *camera,
                                 vec3_t pvsOrigin, qboolean *mirror) {
    plane_t searchPlane, plane;
    R_PortalPlanes(drawSurf, entityNum, &searchPlane, &plane);

    VectorCopy(plane.normal, surface->axis[0]);
    PerpendicularVector(surface->axis[1], surface->axis[0]);
    CrossProduct(surface->axis[0], surface->axis[1], surface->axis[2]);

    const trRefEntity_t *e = R_PortalEntityNear(&searchPlane);
    if (!e) return qfalse;
    VectorCopy(e->e.oldorigin, pvsOrigin);

    if (VectorCompare(e->e.origin, e->e.oldorigin)) {  // a mirror
        // Normal times distance is a point on the plane, and any such point serves a mirror.
        VectorScale(plane.normal, plane.dist, surface->origin);
        VectorCopy(surface->origin, camera->origin);
        // Reversing just the normal axis makes the mapping a reflection. With the plane at x = 10,
        // an eye at x = 15 is 5 in front and comes out at x = 5.
        VectorSubtract(vec3_origin, surface->axis[0], camera->axis[0]);
        VectorCopy(surface->axis[1], camera->axis[1]);
        VectorCopy(surface->axis[2], camera->axis[2]);
        *mirror = qtrue;
        return qtrue;
    }

    // the entity's origin on the plane is the point the view turns around
    const float d = DotProduct(e->e.origin, plane.normal) - plane.dist;
    VectorMA(e->e.origin, -d, surface->axis[0], surface->origin);
    VectorCopy(e->e.oldorigin, camera->origin);
    AxisCopy(e->e.axis, camera->axis);
    // Reversing two axes is a half turn, not a reflection. A view heading into the surface,
    // against its normal, leaves along the entity's own axis 0.
    VectorSubtract(vec3_origin, camera->axis[0], camera->axis[0]);
    VectorSubtract(vec3_origin, camera->axis[1], camera->axis[1]);

    // a rolling camera: frame degrees a second, a swing around skinNum, or fixed
    bool roll = false;
    float angle = 0;
    // A nonzero oldframe turns the camera over time. A frame of 90 at time 2000 gives 180 degrees;
    // with frame 0 it sways 4 degrees either way, about once in 2.1 seconds.
    if (e->e.oldframe) {
        roll = true;
        if (e->e.frame)
            angle = e->e.frame * (tr.refdef.time * 0.001f);
        else
            angle = e->e.skinNum + sinf(tr.refdef.time * 0.003f) * 4;
    } else if (e->e.skinNum) {
        roll = true;
        angle = (float)e->e.skinNum;
    }
    if (roll) {
        vec3_t transformed;
        // Rolls axis 1 around the view direction, then rebuilds axis 2 from the other two so that
        // the frame stays perpendicular.
        RotatePointAroundVector(transformed, camera->axis[0], camera->axis[1], angle);
        VectorCopy(transformed, camera->axis[1]);
        CrossProduct(camera->axis[0], camera->axis[1], camera->axis[2]);
    }
    *mirror = qfalse;
    return qtrue;
}

// Portals go one level deep: a view that is itself a portal's is refused, which stops facing
// mirrors from recursing without end.
qboolean R_PortalViewAllowed(void) {
    if (tr.viewParms.isPortal) {
        ri.Printf(PRINTLVL_DEVELOPER, "WARNING: recursive mirror/portal found\n");
        return qfalse;
    }
    if (r_noportals->integer || r_fastsky->integer == 1) return qfalse;
    return qtrue;
}

// Fills in the origin, axes and portal plane and leaves the other fields to the caller. The axes
// are cleared while being built, so newParms must not be oldParms.
void R_MirrorViewer(const viewParms_t *oldParms, const orientationr_t *surface, const orientationr_t *camera,
                    viewParms_t *newParms) {
    R_MirrorPoint(oldParms->orient.origin, surface, camera, newParms->orient.origin);
    for (int k = 0; k < 3; k++) R_MirrorVector(oldParms->orient.axis[k], surface, camera, newParms->orient.axis[k]);
    // The plane goes through the camera's origin, facing against its axis 0. For a mirror that is
    // the surface's own normal.
    VectorSubtract(vec3_origin, camera->axis[0], newParms->portalPlane.normal);
    newParms->portalPlane.dist = DotProduct(camera->origin, newParms->portalPlane.normal);
}

// ===========================================================================
// the main view of a scene
// ===========================================================================

// A viewport's bottom edge in GL's rows, which count from the bottom.
static int R_ViewportBottom(int y, int height) {
    // The sum is done in 64 bits so that extreme coordinates cannot overflow, then clamped to int.
    // A window 1080 high with y 100 and height 200 gives 780.
    const long long bottom = (long long)glConfig.windowHeight - ((long long)y + height);
    if (bottom < -0x7fffffffLL) return -0x7fffffff;
    if (bottom > 0x7fffffffLL) return 0x7fffffff;
    return (int)bottom;
}

// Size and field of view come from tr.refdef, position and axes from fd, so tr.refdef must already
// be set for this scene. The projection, zFar and frustum start at zero and are set by later
// steps.
void R_MainViewParms(const renderView_t *fd, viewParms_t *parms) {
    memset(parms, 0, sizeof(*parms));
    parms->viewportX = tr.refdef.x;
    parms->viewportY = R_ViewportBottom(tr.refdef.y, tr.refdef.height);
    parms->viewportWidth = tr.refdef.width;
    parms->viewportHeight = tr.refdef.height;
    parms->isPortal = qfalse;
    parms->fovX = tr.refdef.fov_x;
    parms->fovY = tr.refdef.fov_y;
    parms->stereoFrame = tr.refdef.stereoFrame;
    VectorCopy(fd->vieworg, parms->orient.origin);
    VectorCopy(fd->viewaxis[0], parms->orient.axis[0]);
    VectorCopy(fd->viewaxis[1], parms->orient.axis[1]);
    VectorCopy(fd->viewaxis[2], parms->orient.axis[2]);
    // In the main view visibility is taken from the eye itself; for a portal,
    // R_GetPortalOrientations supplies the entity's oldorigin instead.
    VectorCopy(fd->vieworg, parms->pvsOrigin);
}
