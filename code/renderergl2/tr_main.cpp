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

int R_CullPointAndRadius(const vec3_t pt, float radius) {
    return R_CullPointAndRadiusEx(pt, radius, tr.viewParms.frustum, R_FrustumPlaneCount());
}

// ===========================================================================
// projection and frustum
// ===========================================================================

void R_SetupFrustum(viewParms_t *dest, float xmin, float xmax, float ymax, float zProj, float zFar, float stereoSep) {
    vec3_t apex;
    R_SetupFrustumSides(dest, xmin, xmax, ymax, zProj, stereoSep, apex);
    if (zFar != 0) {
        vec3_t farPoint, back;
        VectorMA(apex, zFar, dest->orient.axis[0], farPoint);
        VectorSubtract(vec3_origin, dest->orient.axis[0], back);
        R_SetViewPlane(&dest->frustum[4], back, farPoint);
        dest->flags |= VIEWFL_FAR_PLANE;
    }
}

void R_SetupProjection(viewParms_t *dest, float zProj, float zFar, qboolean computeFrustum) {
    float xmax, ymax;
    const float stereoSep = R_SetupProjectionXY(dest, zProj, &xmax, &ymax);
    if (computeFrustum) R_SetupFrustum(dest, -xmax, xmax, ymax, zProj, zFar, stereoSep);
}

static float R_Sign(float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }

void R_SetupProjectionZ(viewParms_t *dest) {
    R_SetupProjectionDepth(dest);
    float *m = dest->projectionMatrix;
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

// Whether a portal surface cannot be seen: every point outside one clip
// plane, every triangle facing away, or (not a mirror) all of it beyond the
// shader's portal range.
static bool R_SurfIsOffscreen(drawSurf_t *drawSurf) {
    R_RotateForViewer();

    int entityNum, fogNum, dlighted, pshadowed;
    renderShader_t *shader;
    R_DecomposeSort(drawSurf->sort, &entityNum, &shader, &fogNum, &dlighted, &pshadowed);

    if (tess.numIndexes) RB_EndSurface();  // the back end's open batch, with its state
    RB_BeginSurface(shader, fogNum, drawSurf->cubemapIndex);
    rb_surfaceTable[*drawSurf->surface](drawSurf->surface);
    return R_BatchIsOffscreen(drawSurf, entityNum, shader);
}

int R_MirrorViewBySurface(drawSurf_t *drawSurf, int entityNum) {
    if (!R_PortalViewAllowed() || R_SurfIsOffscreen(drawSurf)) return qfalse;

    const viewParms_t oldParms = tr.viewParms;
    viewParms_t newParms = tr.viewParms;
    newParms.isPortal = qtrue;
    newParms.zFar = 0;
    newParms.flags &= ~VIEWFL_FAR_PLANE;
    orientationr_t surface, camera;
    if (!R_GetPortalOrientations(drawSurf, entityNum, &surface, &camera, newParms.pvsOrigin, &newParms.isMirror))
        return qfalse;
    newParms.flags |= VIEWFL_NO_FIRST_PERSON;

    R_MirrorViewer(&oldParms, &surface, &camera, &newParms);

    R_RenderView(&newParms);  // queues the mirrored picture before this view
    tr.viewParms = oldParms;
    return qtrue;
}

void R_SortDrawSurfs(drawSurf_t *drawSurfs, int numDrawSurfs) {
    R_RadixSort(drawSurfs, numDrawSurfs);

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
    ent->touchesDlight = qfalse;

    // the player's own gun is not seen in mirrors and shadows
    if ((ent->e.renderfx & RF_FIRST_PERSON) && (tr.viewParms.flags & VIEWFL_NO_FIRST_PERSON)) return;
    const bool hiddenThirdPerson = (ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.isPortal;

    if ((unsigned)ent->e.reType >= RT_MAX_REF_ENTITY_TYPE) ri.Error(ERRLVL_DROP, "R_AddEntitySurfaces: Bad reType");
    switch (ent->e.reType) {
    case RT_PORTALSURFACE: return;  // marks a portal, adds no geometry
    case RT_MODEL:
        R_RotateForEntity(ent, &tr.viewParms, &tr.orient);
        tr.currentModel = R_GetModelByHandle(ent->e.hModel);  // model 0 (bad) for an unknown handle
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

void R_GenerateDrawSurfs(void) {
    R_AddWorldSurfaces();
    R_AddPolygonSurfaces();
    // model level of detail reads the projection, so it is complete first
    if (!(tr.viewParms.flags & VIEWFL_CUBE_SHADOW)) R_SetFarClip();  // a cube face keeps its own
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

int R_MakeCurrentView(const viewParms_t *parms) {
    const int firstDrawSurf = tr.refdef.numDrawSurfs;
    tr.viewCount++;
    tr.viewParms = *parms;
    tr.viewParms.frameSceneNum = tr.frameSceneNum;
    tr.viewParms.frameCount = tr.frameCount;
    return firstDrawSurf;
}

void R_SortViewDrawSurfs(int firstDrawSurf) {
    // a view that starts past the pool's end (an earlier view filled it)
    // queues its command without surfaces
    const int end = tr.refdef.numDrawSurfs < MAX_DRAWSURFS ? tr.refdef.numDrawSurfs : MAX_DRAWSURFS;
    if (firstDrawSurf >= MAX_DRAWSURFS)
        R_SortDrawSurfs(tr.refdef.drawSurfs, 0);
    else
        R_SortDrawSurfs(tr.refdef.drawSurfs + firstDrawSurf, end - firstDrawSurf);
}

void R_RenderViewBody(viewParms_t *parms) {
    const int firstDrawSurf = R_MakeCurrentView(parms);
    R_RotateForViewer();
    R_SetupProjection(&tr.viewParms, r_zproj->value, tr.viewParms.zFar, qtrue);
    R_GenerateDrawSurfs();
    R_SortViewDrawSurfs(firstDrawSurf);
    R_DebugGraphics();
}
