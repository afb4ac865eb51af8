// tr_main.cpp -- view processing: the eye and entity orientations, the
// perspective, oblique and orthographic projections with their frustum
// planes, culling, the draw-surface list with its packed sort keys and
// radix sort, the dispatch of scene entities, and the mirror or portal view
// that the first visible portal surface of a view renders before the view
// itself is queued.
#include <math.h>
#include <string.h>

#include "renderergl2/tr_local.h"

int entitySurface = SURFTYPE_ENTITY;

// the radix sort's second list, allocated once
static drawSurf_t r_sortScratch[MAX_DRAWSURFS];

// ===========================================================================
// culling
// ===========================================================================

static int R_FrustumPlaneCount(void) { return (tr.viewParms.flags & VIEWFL_FAR_PLANE) ? 5 : 4; }

int R_CullBox(vec3_t worldBounds[2]) {
    bool anyClip = false;
    const int numPlanes = R_FrustumPlaneCount();
    for (int i = 0; i < numPlanes; i++) {
        const int r = BoxOnPlaneSide(worldBounds[0], worldBounds[1], &tr.viewParms.frustum[i]);
        if (r == 2) return CULL_OUT;
        if (r == 3) anyClip = true;
    }
    return anyClip ? CULL_CLIP : CULL_IN;
}

int R_CullLocalBox(vec3_t localBounds[2]) {
    if (r_nocull->integer) return CULL_CLIP;
    vec3_t worldBounds[2];
    ClearBounds(worldBounds[0], worldBounds[1]);
    for (int i = 0; i < 8; i++) {
        vec3_t v;
        VectorCopy(tr.orient.origin, v);
        VectorMA(v, localBounds[i & 1][0], tr.orient.axis[0], v);
        VectorMA(v, localBounds[(i >> 1) & 1][1], tr.orient.axis[1], v);
        VectorMA(v, localBounds[(i >> 2) & 1][2], tr.orient.axis[2], v);
        AddPointToBounds(v, worldBounds[0], worldBounds[1]);
    }
    return R_CullBox(worldBounds);
}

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

int R_CullPointAndRadius(const vec3_t pt, float radius) {
    return R_CullPointAndRadiusEx(pt, radius, tr.viewParms.frustum, R_FrustumPlaneCount());
}

int R_CullLocalPointAndRadius(const vec3_t pt, float radius) {
    if (r_nocull->integer) return CULL_CLIP;
    vec3_t transformed;
    R_LocalPointToWorld(pt, transformed);
    return R_CullPointAndRadius(transformed, radius);
}

// ===========================================================================
// orientations
// ===========================================================================

// engine forward, left, up to GL's -z, -x, +y
static const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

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
    myGlMultMatrix(m, viewParms->world.modelMatrix, orient->modelMatrix);

    // the eye in the entity's space; a scaled axis scales the distances
    vec3_t delta;
    VectorSubtract(viewParms->orient.origin, orient->origin, delta);
    float axisLength = 1;
    if (ent->e.nonNormalizedAxes) {
        axisLength = VectorLength(ent->e.axis[0]);
        axisLength = axisLength ? 1.0f / axisLength : 0;
    }
    for (int k = 0; k < 3; k++) orient->viewOrigin[k] = DotProduct(delta, orient->axis[k]) * axisLength;
}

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
        viewerMatrix[k + 12] = -DotProduct(origin, axis);
    }
    viewerMatrix[3] = viewerMatrix[7] = viewerMatrix[11] = 0;
    viewerMatrix[15] = 1;

    myGlMultMatrix(viewerMatrix, s_flipMatrix, tr.orient.modelMatrix);
    tr.viewParms.world = tr.orient;
}

// ===========================================================================
// projection and frustum
// ===========================================================================

// A plane of the view volume through `point`, normal inwards.
static void R_SetViewPlane(plane_t *plane, const vec3_t normal, const vec3_t point) {
    VectorCopy(normal, plane->normal);
    plane->type = PLANE_NON_AXIAL;
    plane->dist = DotProduct(point, plane->normal);
    SetPlaneSignbits(plane);
}

// A frustum plane through `origin` whose normal is a * forward + b * side.
static void R_SetFrustumPlane(plane_t *plane, float a, const vec3_t forward, float b, const vec3_t side, const vec3_t origin) {
    vec3_t normal;
    VectorScale(forward, a, normal);
    VectorMA(normal, b, side, normal);
    R_SetViewPlane(plane, normal, origin);
}

void R_SetupFrustum(viewParms_t *dest, float xmin, float xmax, float ymax, float zProj, float zFar, float stereoSep) {
    const vec3_t *axis = dest->orient.axis;
    vec3_t ofsorigin;
    VectorCopy(dest->orient.origin, ofsorigin);

    if (stereoSep == 0 && xmin == -xmax) {
        const float length = sqrtf(xmax * xmax + zProj * zProj);
        R_SetFrustumPlane(&dest->frustum[0], xmax / length, axis[0], zProj / length, axis[1], ofsorigin);
        R_SetFrustumPlane(&dest->frustum[1], xmax / length, axis[0], -zProj / length, axis[1], ofsorigin);
    } else {
        // both side planes pass through the eye moved along the left axis
        VectorMA(ofsorigin, stereoSep, axis[1], ofsorigin);
        float o = xmax + stereoSep, length = sqrtf(o * o + zProj * zProj);
        R_SetFrustumPlane(&dest->frustum[0], o / length, axis[0], zProj / length, axis[1], ofsorigin);
        o = xmin + stereoSep;
        length = sqrtf(o * o + zProj * zProj);
        R_SetFrustumPlane(&dest->frustum[1], -o / length, axis[0], -zProj / length, axis[1], ofsorigin);
    }

    const float length = sqrtf(ymax * ymax + zProj * zProj);
    R_SetFrustumPlane(&dest->frustum[2], ymax / length, axis[0], zProj / length, axis[2], ofsorigin);
    R_SetFrustumPlane(&dest->frustum[3], ymax / length, axis[0], -zProj / length, axis[2], ofsorigin);

    if (zFar != 0) {
        vec3_t farPoint, back;
        VectorMA(ofsorigin, zFar, axis[0], farPoint);
        VectorSubtract(vec3_origin, axis[0], back);
        R_SetViewPlane(&dest->frustum[4], back, farPoint);
        dest->flags |= VIEWFL_FAR_PLANE;
    }
}

void R_SetupProjection(viewParms_t *dest, float zProj, float zFar, qboolean computeFrustum) {
    float stereoSep = r_stereoSeparation->value;
    if (stereoSep != 0) {
        if (dest->stereoFrame == STEREO_LEFT)
            stereoSep = zProj / stereoSep;
        else if (dest->stereoFrame == STEREO_RIGHT)
            stereoSep = zProj / -stereoSep;
        else
            stereoSep = 0;
    }

    const float ymax = zProj * tanf(dest->fovY * (float)M_PI / 360.0f);
    const float xmax = zProj * tanf(dest->fovX * (float)M_PI / 360.0f);
    const float width = 2 * xmax, height = 2 * ymax;

    float *m = dest->projectionMatrix;
    m[0] = 2 * zProj / width;
    m[4] = 0;
    m[8] = 2 * stereoSep / width;
    m[12] = 2 * zProj * stereoSep / width;
    m[1] = 0;
    m[5] = 2 * zProj / height;
    m[9] = 0;
    m[13] = 0;
    m[3] = 0;
    m[7] = 0;
    m[11] = -1;
    m[15] = 0;

    if (computeFrustum) R_SetupFrustum(dest, -xmax, xmax, ymax, zProj, zFar, stereoSep);
}

static float R_Sign(float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }

void R_SetupProjectionZ(viewParms_t *dest) {
    const float zNear = r_znear->value, zFar = dest->zFar;
    const float depth = zFar - zNear;
    float *m = dest->projectionMatrix;
    m[2] = 0;
    m[6] = 0;
    m[10] = -(zFar + zNear) / depth;
    m[14] = -2 * zFar * zNear / depth;

    if (!dest->isPortal) return;
    // the portal plane becomes the near plane: what lies behind it is clipped
    const float *n = dest->portalPlane.normal;
    const vec3_t *axis = dest->orient.axis;
    const float plane[4] = {-DotProduct(axis[1], n), DotProduct(axis[2], n), -DotProduct(axis[0], n),
                            DotProduct(n, dest->orient.origin) - dest->portalPlane.dist};
    const float q[4] = {(R_Sign(plane[0]) + m[8]) / m[0], (R_Sign(plane[1]) + m[9]) / m[5], -1.0f, (1.0f + m[10]) / m[14]};
    const float scale = 2.0f / (plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2] + plane[3] * q[3]);
    m[2] = plane[0] * scale;
    m[6] = plane[1] * scale;
    m[10] = plane[2] * scale + 1.0f;
    m[14] = plane[3] * scale;
}

void R_SetupProjectionOrtho(viewParms_t *dest, const vec3_t viewBounds[2]) {
    const float xmin = viewBounds[0][1], xmax = viewBounds[1][1];
    const float ymin = -viewBounds[1][2], ymax = -viewBounds[0][2];
    const float znear = viewBounds[0][0], zfar = viewBounds[1][0];

    float *m = dest->projectionMatrix;
    memset(m, 0, sizeof(dest->projectionMatrix));
    m[0] = 2 / (xmax - xmin);
    m[12] = (xmax + xmin) / (xmax - xmin);
    m[5] = 2 / (ymax - ymin);
    m[13] = (ymax + ymin) / (ymax - ymin);
    m[10] = -2 / (zfar - znear);
    m[14] = -(zfar + znear) / (zfar - znear);
    m[15] = 1;

    // four sides and the far end of the light-space box
    const vec3_t *axis = dest->orient.axis;
    const float *o = dest->orient.origin;
    const struct {
        int axis;
        float sign;
        float offset;
    } sides[5] = {{1, 1, viewBounds[0][1]}, {1, -1, viewBounds[1][1]}, {2, 1, viewBounds[0][2]},
                  {2, -1, viewBounds[1][2]}, {0, -1, viewBounds[1][0]}};
    for (int i = 0; i < 5; i++) {
        vec3_t normal, point;
        VectorScale(axis[sides[i].axis], sides[i].sign, normal);
        VectorMA(o, sides[i].offset, axis[sides[i].axis], point);
        R_SetViewPlane(&dest->frustum[i], normal, point);
    }
    dest->flags |= VIEWFL_FAR_PLANE;
}

// ===========================================================================
// the draw-surface list
// ===========================================================================

void R_AddDrawSurf(int *surface, renderShader_t *shader, int fogIndex, int dlightMap, int pshadowMap, int cubemap) {
    drawSurf_t *ds = &tr.refdef.drawSurfs[tr.refdef.numDrawSurfs & DRAWSURF_MASK];
    ds->sort = ((unsigned)shader->sortedIndex << QSORT_SHADERNUM_SHIFT) | (unsigned)tr.shiftedEntityNum |
               ((unsigned)fogIndex << QSORT_FOGNUM_SHIFT) | ((unsigned)pshadowMap << QSORT_PSHADOW_SHIFT) |
               (unsigned)dlightMap;
    ds->cubemapIndex = cubemap;
    ds->surface = surface;
    tr.refdef.numDrawSurfs++;
}

void R_DecomposeSort(unsigned sort, int *entityNum, renderShader_t **shader, int *fogNum, int *dlightMap, int *pshadowMap) {
    *fogNum = (sort >> QSORT_FOGNUM_SHIFT) & 31;
    *shader = tr.sortedShaders[(sort >> QSORT_SHADERNUM_SHIFT) & QSORT_SHADERNUM_MASK];
    *entityNum = (sort >> QSORT_ENTITYNUM_SHIFT) & 0x3ff;
    *pshadowMap = (sort >> QSORT_PSHADOW_SHIFT) & 1;
    *dlightMap = sort & 1;
}

// ===========================================================================
// mirrors and portals
// ===========================================================================

void R_PlaneForSurface(int *surfType, plane_t *plane) {
    memset(plane, 0, sizeof(*plane));
    plane->normal[0] = 1;
    if (!surfType) return;
    vec4_t plane4;
    switch (*surfType) {
    case SURFTYPE_POLYCHAIN: {
        const srfPoly_t *poly = (const srfPoly_t *)surfType;
        PlaneFromPoints(plane4, poly->verts[0].xyz, poly->verts[1].xyz, poly->verts[2].xyz);
        break;
    }
    default: return;  // faces and triangle soups come with the world
    }
    VectorCopy(plane4, plane->normal);
    plane->dist = plane4[3];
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

// The surface's plane (local, moved by the entity's origin) and in the
// world; an entity surface makes its entity current and tr.orient its.
static void R_PortalPlanes(drawSurf_t *drawSurf, int entityNum, plane_t *searchPlane, plane_t *plane) {
    R_PlaneForSurface(drawSurf->surface, searchPlane);
    *plane = *searchPlane;
    if (entityNum == REFENTITYNUM_WORLD) return;
    tr.currentEntityNumber = entityNum;
    tr.currentEntity = &tr.refdef.entities[entityNum];
    R_RotateForEntity(tr.currentEntity, &tr.viewParms, &tr.orient);
    R_LocalNormalToWorld(searchPlane->normal, plane->normal);
    plane->dist = searchPlane->dist + DotProduct(plane->normal, tr.orient.origin);
    searchPlane->dist += DotProduct(searchPlane->normal, tr.orient.origin);
}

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
        VectorScale(plane.normal, plane.dist, surface->origin);
        VectorCopy(surface->origin, camera->origin);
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
    VectorSubtract(vec3_origin, camera->axis[0], camera->axis[0]);
    VectorSubtract(vec3_origin, camera->axis[1], camera->axis[1]);

    // a rolling camera: frame degrees a second, a swing around skinNum, or fixed
    bool roll = false;
    float angle = 0;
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
        RotatePointAroundVector(transformed, camera->axis[0], camera->axis[1], angle);
        VectorCopy(transformed, camera->axis[1]);
        CrossProduct(camera->axis[0], camera->axis[1], camera->axis[2]);
    }
    *mirror = qfalse;
    return qtrue;
}

// Whether the portal surface's entity is a mirror (no camera of its own).
static bool R_IsMirror(drawSurf_t *drawSurf, int entityNum) {
    plane_t searchPlane;
    R_PlaneForSurface(drawSurf->surface, &searchPlane);
    if (entityNum != REFENTITYNUM_WORLD) {
        tr.currentEntityNumber = entityNum;
        tr.currentEntity = &tr.refdef.entities[entityNum];
        R_RotateForEntity(tr.currentEntity, &tr.viewParms, &tr.orient);
        searchPlane.dist += DotProduct(searchPlane.normal, tr.orient.origin);
    }
    const trRefEntity_t *e = R_PortalEntityNear(&searchPlane);
    return e && VectorCompare(e->e.origin, e->e.oldorigin);
}

// Whether a portal surface cannot be seen: every point outside one clip
// plane, every triangle facing away, or (not a mirror) all of it beyond the
// shader's portal range.
static bool R_SurfIsOffscreen(drawSurf_t *drawSurf) {
    R_RotateForViewer();

    int entityNum, fogNum, dlighted, pshadowed;
    renderShader_t *shader;
    R_DecomposeSort(drawSurf->sort, &entityNum, &shader, &fogNum, &dlighted, &pshadowed);

    if (tess.numIndexes) RB_EndSurface();  // the back end's open batch, with its state
    RB_BeginSurface(shader, fogNum);
    rb_surfaceTable[*drawSurf->surface](drawSurf->surface);

    // polygons carry no normals: their plane's stands for them
    bool planeNormal = false;
    plane_t surfacePlane;
    if (*drawSurf->surface == SURFTYPE_POLYCHAIN) {
        R_PlaneForSurface(drawSurf->surface, &surfacePlane);
        planeNormal = true;
    }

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

    int numTriangles = tess.numIndexes / 3;
    float shortest = 100000000;
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
        vec3_t toVertex, normal;
        VectorSubtract(tess.xyz[tess.indexes[i]], tr.viewParms.orient.origin, toVertex);
        const float len = VectorLengthSquared(toVertex);
        if (len < shortest) shortest = len;
        if (planeNormal) {
            VectorCopy(surfacePlane.normal, normal);
        } else {
            const int16_t *n = tess.normal[tess.indexes[i]];
            VectorSet(normal, n[0], n[1], n[2]);
        }
        if (DotProduct(toVertex, normal) >= 0) numTriangles--;
    }
    // the test's triangles are not the back end's to draw
    tess.numIndexes = tess.numVertexes = 0;

    if (pointAnd || !numTriangles) return true;
    if (R_IsMirror(drawSurf, entityNum)) return false;  // mirrors have no range
    return shortest > shader->portalRange * shader->portalRange;
}

int R_MirrorViewBySurface(drawSurf_t *drawSurf, int entityNum) {
    if (tr.viewParms.isPortal) {
        ri.Printf(PRINTLVL_DEVELOPER, "WARNING: recursive mirror/portal found\n");
        return qfalse;
    }
    if (r_noportals->integer || r_fastsky->integer == 1) return qfalse;
    if (R_SurfIsOffscreen(drawSurf)) return qfalse;

    const viewParms_t oldParms = tr.viewParms;
    viewParms_t newParms = tr.viewParms;
    newParms.isPortal = qtrue;
    newParms.zFar = 0;
    newParms.flags &= ~VIEWFL_FAR_PLANE;
    orientationr_t surface, camera;
    if (!R_GetPortalOrientations(drawSurf, entityNum, &surface, &camera, newParms.pvsOrigin, &newParms.isMirror))
        return qfalse;
    newParms.flags |= VIEWFL_NO_FIRST_PERSON;

    R_MirrorPoint(oldParms.orient.origin, &surface, &camera, newParms.orient.origin);
    for (int k = 0; k < 3; k++) R_MirrorVector(oldParms.orient.axis[k], &surface, &camera, newParms.orient.axis[k]);
    VectorSubtract(vec3_origin, camera.axis[0], newParms.portalPlane.normal);
    newParms.portalPlane.dist = DotProduct(camera.origin, newParms.portalPlane.normal);

    R_RenderView(&newParms);  // queues the mirrored picture before this view
    tr.viewParms = oldParms;
    return qtrue;
}

void R_SortDrawSurfs(drawSurf_t *drawSurfs, int numDrawSurfs) {
    if (numDrawSurfs > 0) {
        R_Radix(0, numDrawSurfs, drawSurfs, r_sortScratch);
        R_Radix(1, numDrawSurfs, r_sortScratch, drawSurfs);
        R_Radix(2, numDrawSurfs, drawSurfs, r_sortScratch);
        R_Radix(3, numDrawSurfs, r_sortScratch, drawSurfs);
    }

    // the first visible portal surface renders its view first
    if (!(tr.viewParms.flags & (VIEWFL_CUBE_SHADOW | VIEWFL_DEPTH_ONLY))) {
        for (int i = 0; i < numDrawSurfs; i++) {
            int entityNum, fogNum, dlighted, pshadowed;
            renderShader_t *shader;
            R_DecomposeSort(drawSurfs[i].sort, &entityNum, &shader, &fogNum, &dlighted, &pshadowed);
            if (shader->sort > SS_PORTAL) break;
            if (shader->sort == SS_BAD) ri.Error(ERRLVL_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
            if (R_MirrorViewBySurface(&drawSurfs[i], entityNum)) {
                if (r_portalOnly->integer) return;  // only the portal's view is seen
                break;
            }
        }
    }
    R_AddDrawSurfCmd(drawSurfs, numDrawSurfs);
}

// ===========================================================================
// entities and the view's draw surfaces
// ===========================================================================

// The default-shader entity surface of a model entity without geometry.
static void R_AddDefaultEntitySurface(void) { R_AddDrawSurf(&entitySurface, tr.defaultShader, 0, 0, 0, 0); }

void R_AddEntitySurface(int entityNum) {
    tr.currentEntityNumber = entityNum;
    tr.shiftedEntityNum = entityNum << QSORT_ENTITYNUM_SHIFT;
    trRefEntity_t *ent = tr.currentEntity = &tr.refdef.entities[entityNum];
    ent->needDlights = qfalse;

    // the player's own gun is not seen in mirrors and shadows
    if ((ent->e.renderfx & RF_FIRST_PERSON) && (tr.viewParms.flags & VIEWFL_NO_FIRST_PERSON)) return;
    const bool hiddenThirdPerson = (ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.isPortal;

    if ((unsigned)ent->e.reType >= RT_MAX_REF_ENTITY_TYPE) ri.Error(ERRLVL_DROP, "R_AddEntitySurfaces: Bad reType");
    switch (ent->e.reType) {
    case RT_PORTALSURFACE: return;  // marks a portal, adds no geometry
    case RT_MODEL:
        R_RotateForEntity(ent, &tr.viewParms, &tr.orient);
        tr.currentModel = R_GetModelByHandle(ent->e.hModel);
        if (!tr.currentModel) {
            R_AddDefaultEntitySurface();
            return;
        }
        switch (tr.currentModel->type) {
        case MODTYPE_BRUSH: R_AddBrushModelSurfaces(ent); return;
        case MODTYPE_MESH: R_AddMD3Surfaces(ent); return;
        case MODTYPE_MDR: R_MDRAddAnimSurfaces(ent); return;
        case MODTYPE_IQM: R_AddIQMSurfaces(ent); return;
        case MODTYPE_BAD:
            if (hiddenThirdPerson) return;
            R_AddDefaultEntitySurface();
            return;
        default: ri.Error(ERRLVL_DROP, "R_AddEntitySurfaces: Bad modeltype");
        }
        return;
    default:  // sprites, beams and lines
        if (hiddenThirdPerson) return;
        R_AddDrawSurf(&entitySurface, R_GetShaderByHandle(ent->e.customShader), R_SpriteFogNum(ent), 0, 0, 0);
        return;
    }
}

void R_AddEntitySurfaces(void) {
    if (!r_drawentities->integer) return;
    for (int i = 0; i < tr.refdef.num_entities; i++) R_AddEntitySurface(i);
}

// The distance to the farthest corner of the visible bounds, 2048 for a
// view without a world; a cube-shadow view keeps its own.
static void R_SetFarClip(void) {
    if (tr.viewParms.flags & VIEWFL_CUBE_SHADOW) return;
    if (tr.refdef.rdflags & RDF_NOWORLDMODEL) {
        tr.viewParms.zFar = 2048;
        return;
    }
    float farthestCornerDistance = 0;
    for (int i = 0; i < 8; i++) {
        vec3_t v = {tr.viewParms.visBounds[i & 1][0], tr.viewParms.visBounds[(i >> 1) & 1][1],
                    tr.viewParms.visBounds[(i >> 2) & 1][2]};
        const float distance = DistanceSquared(v, tr.viewParms.orient.origin);
        if (distance > farthestCornerDistance) farthestCornerDistance = distance;
    }
    tr.viewParms.zFar = sqrtf(farthestCornerDistance);
}

void R_GenerateDrawSurfs(void) {
    R_AddWorldSurfaces();
    R_AddPolygonSurfaces();
    // model level of detail reads the projection, so it is complete first
    R_SetFarClip();
    R_SetupProjectionZ(&tr.viewParms);
    R_AddEntitySurfaces();
}

// The collision model's debug polygons: this library draws none.
void R_DebugPolygon(int color, int numPoints, float *points) { (void)color, (void)numPoints, (void)points; }

void R_DebugGraphics(void) {
    if (tr.refdef.rdflags & RDF_NOWORLDMODEL) return;
    if (!r_debugSurface->integer) return;
    R_IssuePendingRenderCommands();
    GL_BindToTMU(tr.whiteImage, 0);
    GL_Cull(FACE_CULL_FRONT);
    ri.CM_DrawDebugSurface(R_DebugPolygon);
}

void R_RenderViewBody(viewParms_t *parms) {
    const int firstDrawSurf = tr.refdef.numDrawSurfs;
    tr.viewCount++;
    tr.viewParms = *parms;
    tr.viewParms.frameSceneNum = tr.frameSceneNum;
    tr.viewParms.frameCount = tr.frameCount;

    R_RotateForViewer();
    R_SetupProjection(&tr.viewParms, r_zproj->value, tr.viewParms.zFar, qtrue);
    R_GenerateDrawSurfs();

    // a view that starts past the pool's end (an earlier view filled it)
    // queues its command without surfaces
    const int end = tr.refdef.numDrawSurfs < MAX_DRAWSURFS ? tr.refdef.numDrawSurfs : MAX_DRAWSURFS;
    if (firstDrawSurf >= MAX_DRAWSURFS)
        R_SortDrawSurfs(tr.refdef.drawSurfs, 0);
    else
        R_SortDrawSurfs(tr.refdef.drawSurfs + firstDrawSurf, end - firstDrawSurf);

    R_DebugGraphics();
}
