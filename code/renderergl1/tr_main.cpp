// tr_main.cpp -- view processing: the eye and entity orientations, the
// projection and frustum, culling, the draw-surface list with its packed
// sort keys and radix sort, and the mirror or portal view that the first
// visible portal surface of a view renders before the view is queued.
#include <math.h>
#include <string.h>

#include "renderergl1/tr_local.h"

int entitySurface = SURFTYPE_ENTITY;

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
    return R_CullPointAndRadiusEx(pt, radius, tr.viewParms.frustum, 4);
}

// ===========================================================================
// orientations and projection
// ===========================================================================

void R_SetupFrustum(viewParms_t *dest, float xmin, float xmax, float ymax, float zProj, float stereoSep) {
    vec3_t apex;
    R_SetupFrustumSides(dest, xmin, xmax, ymax, zProj, stereoSep, apex);
}

void R_SetupProjection(viewParms_t *dest, float zProj, qboolean computeFrustum) {
    float xmax, ymax;
    const float stereoSep = R_SetupProjectionXY(dest, zProj, &xmax, &ymax);
    if (computeFrustum) R_SetupFrustum(dest, -xmax, xmax, ymax, zProj, stereoSep);
}

void R_SetupProjectionZ(viewParms_t *dest) { R_SetupProjectionDepth(dest); }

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
    return R_BatchIsOffscreen(drawSurf, entityNum, shader);
}

int R_MirrorViewBySurface(drawSurf_t *drawSurf, int entityNum) {
    if (!R_PortalViewAllowed() || R_SurfIsOffscreen(drawSurf)) return qfalse;

    const viewParms_t oldParms = tr.viewParms;
    viewParms_t newParms = tr.viewParms;
    newParms.isPortal = qtrue;
    orientationr_t surface, camera;
    if (!R_GetPortalOrientations(drawSurf, entityNum, &surface, &camera, newParms.pvsOrigin, &newParms.isMirror))
        return qfalse;

    R_MirrorViewer(&oldParms, &surface, &camera, &newParms);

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
    R_RadixSort(drawSurfs, numDrawSurfs);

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
