// tr_main.cpp -- view processing: the eye and entity orientations, the
// projection and frustum, culling, the draw-surface list with its packed
// sort keys and radix sort, and the mirror or portal view that the first
// visible portal surface of a view renders before the view is queued.
#include <math.h>
#include <string.h>

#include "renderergl1/tr_local.h"

int entitySurface = SURFTYPE_ENTITY;

// the radix sort's second list, allocated once
static drawSurf_t r_sortScratch[MAX_DRAWSURFS];

// ===========================================================================
// culling
// ===========================================================================

int R_CullLocalBox(vec3_t bounds[2]) {
    if (r_nocull->integer) return CULL_CLIP;

    vec3_t transformed[8];
    for (int i = 0; i < 8; i++) {
        vec3_t v = {bounds[i & 1][0], bounds[(i >> 1) & 1][1], bounds[(i >> 2) & 1][2]};
        VectorCopy(tr.orient.origin, transformed[i]);
        VectorMA(transformed[i], v[0], tr.orient.axis[0], transformed[i]);
        VectorMA(transformed[i], v[1], tr.orient.axis[1], transformed[i]);
        VectorMA(transformed[i], v[2], tr.orient.axis[2], transformed[i]);
    }

    bool anyBack = false;
    for (int i = 0; i < 4; i++) {
        const plane_t *frust = &tr.viewParms.frustum[i];
        bool front = false, back = false;
        for (int j = 0; j < 8; j++) {
            if (DotProduct(transformed[j], frust->normal) > frust->dist) {
                front = true;
                if (back) break;
            } else {
                back = true;
            }
        }
        if (!front) return CULL_OUT;
        if (back) anyBack = true;
    }
    return anyBack ? CULL_CLIP : CULL_IN;
}

int R_CullPointAndRadius(const vec3_t pt, float radius) {
    if (r_nocull->integer) return CULL_CLIP;
    bool mightBeClipped = false;
    for (int i = 0; i < 4; i++) {
        const plane_t *frust = &tr.viewParms.frustum[i];
        const float dist = DotProduct(pt, frust->normal) - frust->dist;
        if (dist < -radius) return CULL_OUT;
        if (dist <= radius) mightBeClipped = true;
    }
    return mightBeClipped ? CULL_CLIP : CULL_IN;
}

int R_CullLocalPointAndRadius(const vec3_t pt, float radius) {
    if (r_nocull->integer) return CULL_CLIP;
    vec3_t transformed;
    R_LocalPointToWorld(pt, transformed);
    return R_CullPointAndRadius(transformed, radius);
}

// ===========================================================================
// orientations and projection
// ===========================================================================

void R_RotateForEntity(const trRefEntity_t *ent, const viewParms_t *viewParms, orientationr_t *orient) {
    if (ent->e.reType != RT_MODEL) {
        *orient = viewParms->world;
        return;
    }
    VectorCopy(ent->e.origin, orient->origin);
    VectorCopy(ent->e.axis[0], orient->axis[0]);
    VectorCopy(ent->e.axis[1], orient->axis[1]);
    VectorCopy(ent->e.axis[2], orient->axis[2]);

    float glMatrix[16];
    for (int row = 0; row < 3; row++) {
        glMatrix[row + 0] = orient->axis[0][row];
        glMatrix[row + 4] = orient->axis[1][row];
        glMatrix[row + 8] = orient->axis[2][row];
        glMatrix[row + 12] = orient->origin[row];
    }
    glMatrix[3] = glMatrix[7] = glMatrix[11] = 0;
    glMatrix[15] = 1;
    myGlMultMatrix(glMatrix, viewParms->world.modelMatrix, orient->modelMatrix);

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

// A frustum plane through `origin` whose normal is a * forward + b * side.
static void R_SetFrustumPlane(plane_t *plane, float a, const vec3_t forward, float b, const vec3_t side,
                              const vec3_t origin) {
    VectorScale(forward, a, plane->normal);
    VectorMA(plane->normal, b, side, plane->normal);
    plane->type = PLANE_NON_AXIAL;
    plane->dist = DotProduct(origin, plane->normal);
    SetPlaneSignbits(plane);
}

void R_SetupFrustum(viewParms_t *dest, float xmin, float xmax, float ymax, float zProj, float stereoSep) {
    const vec3_t *axis = dest->orient.axis;
    vec3_t ofsorigin;
    VectorCopy(dest->orient.origin, ofsorigin);

    if (stereoSep == 0 && xmin == -xmax) {
        const float length = sqrtf(xmax * xmax + zProj * zProj);
        R_SetFrustumPlane(&dest->frustum[0], xmax / length, axis[0], zProj / length, axis[1], ofsorigin);
        R_SetFrustumPlane(&dest->frustum[1], xmax / length, axis[0], -zProj / length, axis[1], ofsorigin);
    } else {
        // both eyes' planes pass through the eye moved along the left axis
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
}

void R_SetupProjection(viewParms_t *dest, float zProj, qboolean computeFrustum) {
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

    if (computeFrustum) R_SetupFrustum(dest, -xmax, xmax, ymax, zProj, stereoSep);
}

void R_SetupProjectionZ(viewParms_t *dest) {
    const float zNear = r_znear->value, zFar = dest->zFar;
    const float depth = zFar - zNear;
    float *m = dest->projectionMatrix;
    m[2] = 0;
    m[6] = 0;
    m[10] = -(zFar + zNear) / depth;
    m[14] = -2 * zFar * zNear / depth;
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
    case SURFTYPE_FACE: *plane = ((faceSurface_t *)surfType)->plane; return;
    case SURFTYPE_TRIANGLES: {
        const triangleSurface_t *tri = (const triangleSurface_t *)surfType;
        if (tri->indexCount < 3) return;  // no triangle to take a plane from
        PlaneFromPoints(plane4, tri->verts[tri->indexes[0]].xyz, tri->verts[tri->indexes[1]].xyz,
                        tri->verts[tri->indexes[2]].xyz);
        break;
    }
    case SURFTYPE_POLYCHAIN: {
        const srfPoly_t *poly = (const srfPoly_t *)surfType;
        if (poly->numVerts < 3) return;  // a module's point or line
        PlaneFromPoints(plane4, poly->verts[0].xyz, poly->verts[1].xyz, poly->verts[2].xyz);
        break;
    }
    default: return;
    }
    VectorCopy(plane4, plane->normal);
    plane->dist = plane4[3];
}

// The plane of a portal surface, local (originalPlane) and in the world,
// and the first portal entity within 64 units of the local one. An entity
// surface makes its entity current and tr.orient its orientation.
static const trRefEntity_t *R_PortalEntity(drawSurf_t *drawSurf, int entityNum, plane_t *originalPlane, plane_t *plane) {
    R_PlaneForSurface(drawSurf->surface, originalPlane);
    if (entityNum != REFENTITYNUM_WORLD) {
        tr.currentEntityNum = entityNum;
        tr.currentEntity = &tr.refdef.entities[entityNum];
        R_RotateForEntity(tr.currentEntity, &tr.viewParms, &tr.orient);
        R_LocalNormalToWorld(originalPlane->normal, plane->normal);
        plane->dist = originalPlane->dist + DotProduct(plane->normal, tr.orient.origin);
        originalPlane->dist = originalPlane->dist + DotProduct(originalPlane->normal, tr.orient.origin);
    } else {
        *plane = *originalPlane;
    }
    for (int i = 0; i < tr.refdef.num_entities; i++) {
        const trRefEntity_t *e = &tr.refdef.entities[i];
        if (e->e.reType != RT_PORTALSURFACE) continue;
        const float d = DotProduct(e->e.origin, originalPlane->normal) - originalPlane->dist;
        if (d > 64 || d < -64) continue;
        return e;
    }
    return nullptr;
}

qboolean R_GetPortalOrientations(drawSurf_t *drawSurf, int entityNum, orientationr_t *surface, orientationr_t *camera,
                                 vec3_t pvsOrigin, qboolean *mirror) {
    plane_t originalPlane, plane;
    const trRefEntity_t *e = R_PortalEntity(drawSurf, entityNum, &originalPlane, &plane);

    VectorCopy(plane.normal, surface->axis[0]);
    PerpendicularVector(surface->axis[1], surface->axis[0]);
    CrossProduct(surface->axis[0], surface->axis[1], surface->axis[2]);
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

    // a rolling camera: frame degrees a second, or a swing around skinNum
    bool roll = false;
    float angle = 0;
    if (e->e.oldframe) {
        roll = true;
        if (e->e.frame)
            angle = e->e.frame * (tr.refdef.time / 1000.0f);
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

// Whether a portal surface cannot be seen: all its points outside one clip
// plane, all its triangles facing away, or (not a mirror) all of it beyond
// the shader's portal range.
static bool R_SurfIsOffscreen(drawSurf_t *drawSurf) {
    R_RotateForViewer();

    int entityNum, fogNum, dlighted;
    renderShader_t *shader;
    R_DecomposeSort(drawSurf->sort, &entityNum, &shader, &fogNum, &dlighted);

    if (tess.numIndexes) RB_EndSurface();  // the back end's open pictures, with its state
    RB_BeginSurface(shader, fogNum);
    rb_surfaceTable[*drawSurf->surface](drawSurf->surface);
    if (*drawSurf->surface == SURFTYPE_POLYCHAIN) {
        // polygons carry no normals: their plane's
        plane_t plane;
        R_PlaneForSurface(drawSurf->surface, &plane);
        for (int i = 0; i < tess.numVertexes; i++) VectorCopy(plane.normal, tess.normal[i]);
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
        vec3_t normal;
        VectorSubtract(tess.xyz[tess.indexes[i]], tr.viewParms.orient.origin, normal);
        const float len = VectorLengthSquared(normal);
        if (len < shortest) shortest = len;
        if (DotProduct(normal, tess.normal[tess.indexes[i]]) >= 0) numTriangles--;
    }
    // the test's triangles are not the back end's to draw
    tess.numIndexes = tess.numVertexes = 0;

    if (pointAnd || !numTriangles) return true;

    plane_t originalPlane, plane;
    const trRefEntity_t *e = R_PortalEntity(drawSurf, entityNum, &originalPlane, &plane);
    if (e && VectorCompare(e->e.origin, e->e.oldorigin)) return false;  // mirrors have no range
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
    orientationr_t surface, camera;
    if (!R_GetPortalOrientations(drawSurf, entityNum, &surface, &camera, newParms.pvsOrigin, &newParms.isMirror))
        return qfalse;

    R_MirrorPoint(oldParms.orient.origin, &surface, &camera, newParms.orient.origin);
    VectorSubtract(vec3_origin, camera.axis[0], newParms.portalPlane.normal);
    newParms.portalPlane.dist = DotProduct(camera.origin, newParms.portalPlane.normal);
    for (int k = 0; k < 3; k++) R_MirrorVector(oldParms.orient.axis[k], &surface, &camera, newParms.orient.axis[k]);

    R_RenderView(&newParms);
    tr.viewParms = oldParms;
    return qtrue;
}

// ===========================================================================
// the draw-surface list
// ===========================================================================

void R_AddDrawSurf(int *surface, renderShader_t *shader, int fogIndex, int dlightMap) {
    drawSurf_t *ds = &tr.refdef.drawSurfs[tr.refdef.numDrawSurfs & DRAWSURF_MASK];
    ds->sort = ((unsigned)shader->sortedIndex << QSORT_SHADERNUM_SHIFT) | (unsigned)tr.shiftedEntityNum |
               ((unsigned)fogIndex << QSORT_FOGNUM_SHIFT) | (unsigned)dlightMap;
    ds->surface = surface;
    tr.refdef.numDrawSurfs++;
}

void R_DecomposeSort(unsigned sort, int *entityNum, renderShader_t **shader, int *fogNum, int *dlightMap) {
    *fogNum = (sort >> QSORT_FOGNUM_SHIFT) & 31;
    *shader = tr.sortedShaders[(sort >> QSORT_SHADERNUM_SHIFT) & QSORT_SHADERNUM_MASK];
    *entityNum = (sort >> QSORT_ENTITYNUM_SHIFT) & 0x3ff;
    *dlightMap = sort & 3;
}

void R_SortDrawSurfs(drawSurf_t *drawSurfs, int numDrawSurfs) {
    if (numDrawSurfs < 1) {
        // the back end still sets the view up and clears it
        R_AddDrawSurfCmd(drawSurfs, numDrawSurfs);
        return;
    }
    R_Radix(0, numDrawSurfs, drawSurfs, r_sortScratch);
    R_Radix(1, numDrawSurfs, r_sortScratch, drawSurfs);
    R_Radix(2, numDrawSurfs, drawSurfs, r_sortScratch);
    R_Radix(3, numDrawSurfs, r_sortScratch, drawSurfs);

    // the first visible portal surface renders its view first
    for (int i = 0; i < numDrawSurfs; i++) {
        int entityNum, fogNum, dlighted;
        renderShader_t *shader;
        R_DecomposeSort(drawSurfs[i].sort, &entityNum, &shader, &fogNum, &dlighted);
        if (shader->sort > SS_PORTAL) break;
        if (shader->sort == SS_BAD) ri.Error(ERRLVL_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
        if (R_MirrorViewBySurface(&drawSurfs[i], entityNum)) {
            if (r_portalOnly->integer) return;  // only the portal's view is seen
            break;
        }
    }
    R_AddDrawSurfCmd(drawSurfs, numDrawSurfs);
}

void R_AddEntitySurfaces(void) {
    for (tr.currentEntityNum = 0; tr.currentEntityNum < tr.refdef.num_entities; tr.currentEntityNum++) {
        trRefEntity_t *ent = tr.currentEntity = &tr.refdef.entities[tr.currentEntityNum];
        tr.shiftedEntityNum = tr.currentEntityNum << QSORT_ENTITYNUM_SHIFT;
        ent->needDlights = qfalse;

        // the player's own model is seen in mirrors, his gun is not
        if ((ent->e.renderfx & RF_FIRST_PERSON) && tr.viewParms.isPortal) continue;

        switch (ent->e.reType) {
        case RT_PORTALSURFACE: break;  // marks a portal, adds no geometry
        case RT_MODEL:
            R_RotateForEntity(ent, &tr.viewParms, &tr.orient);
            tr.currentModel = R_GetModelByHandle(ent->e.hModel);
            switch (tr.currentModel->type) {
            case MODTYPE_MESH: R_AddMD3Surfaces(ent); break;
            case MODTYPE_MDR: R_MDRAddAnimSurfaces(ent); break;
            case MODTYPE_IQM: R_AddIQMSurfaces(ent); break;
            case MODTYPE_BRUSH: R_AddBrushModelSurfaces(ent); break;
            default:
                // no model: the entity surface, unless it is the player's own
                if ((ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.isPortal) break;
                R_AddDrawSurf(&entitySurface, tr.defaultShader, 0, 0);
                break;
            }
            break;
        default:
            if ((unsigned)ent->e.reType < RT_MAX_REF_ENTITY_TYPE) {
                if ((ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.isPortal) continue;
                R_AddDrawSurf(&entitySurface, R_GetShaderByHandle(ent->e.customShader), R_SpriteFogNum(ent), 0);
                break;
            }
            ri.Error(ERRLVL_DROP, "R_AddEntitySurfaces: Bad reType");
        }
    }
}

// The distance to the farthest corner of the visible bounds, or 2048 for a
// view without a world.
static void R_SetFarClip(void) {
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
    if (r_drawentities->integer) R_AddEntitySurfaces();
}

void R_DebugPolygon(int color, int numPoints, float *points) {
    GL_State(GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    yglColor3f((float)(color & 1), (float)((color >> 1) & 1), (float)((color >> 2) & 1));
    yglBegin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++) yglVertex3fv(points + i * 3);
    yglEnd();

    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    yglDepthRange(0, 0);
    yglColor3f(1, 1, 1);
    yglBegin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++) yglVertex3fv(points + i * 3);
    yglEnd();
    yglDepthRange(0, 1);
}

void R_RenderViewBody(viewParms_t *parms) {
    const int firstDrawSurf = tr.refdef.numDrawSurfs;
    tr.viewCount += 2;
    tr.viewParms = *parms;
    tr.viewParms.frameSceneNum = tr.frameSceneNum;
    tr.viewParms.frameCount = tr.frameCount;

    R_RotateForViewer();
    R_SetupProjection(&tr.viewParms, r_zproj->value, qtrue);
    R_GenerateDrawSurfs();

    // a view whose first surface lies past the list's end queues an empty one
    const int end = tr.refdef.numDrawSurfs < MAX_DRAWSURFS ? tr.refdef.numDrawSurfs : MAX_DRAWSURFS;
    if (firstDrawSurf >= MAX_DRAWSURFS)
        R_SortDrawSurfs(tr.refdef.drawSurfs, 0);
    else
        R_SortDrawSurfs(tr.refdef.drawSurfs + firstDrawSurf, end - firstDrawSurf);

    if (!(tr.refdef.rdflags & RDF_NOWORLDMODEL) && r_debugSurface->integer) {
        R_IssuePendingRenderCommands();
        GL_Bind(tr.whiteImage);
        GL_Cull(CT_FRONT_SIDED);
        ri.CM_DrawDebugSurface(R_DebugPolygon);
    }
}
