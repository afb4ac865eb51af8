// tr_scene.cpp -- scene submission: entities and polygons added between
// RE_ClearScene and RE_RenderScene, and the scene turned into its main
// view. The frame pool, the scene marks and the dynamic lights are the
// shared tr_scene_pool.cpp.
#include <string.h>

#include "renderergl1/tr_local.h"

void RE_AddRefEntityToScene(const refEntity_t *ent) {
    if (!tr.registered) return;
    if (r_numentities >= MAX_REFENTITIES) {
        ri.Printf(PRINTLVL_DEVELOPER, "RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n");
        return;
    }
    if (Y_isnan(ent->origin[0]) || Y_isnan(ent->origin[1]) || Y_isnan(ent->origin[2])) {
        static qboolean warned = qfalse;
        if (!warned) {
            warned = qtrue;
            ri.Printf(PRINTLVL_WARNING, "RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n");
        }
        return;
    }
    if ((unsigned)ent->reType >= RT_MAX_REF_ENTITY_TYPE)
        ri.Error(ERRLVL_DROP, "RE_AddRefEntityToScene: bad reType %i", ent->reType);

    trRefEntity_t *slot = &backEndData->entities[r_numentities++];
    slot->e = *ent;
    slot->lightingCalculated = qfalse;
}

// The lowest fog volume whose box overlaps the points' bounds, or 0.
static int R_PolyFogNum(const polyVert_t *verts, int numVerts) {
    if (!tr.world || tr.world->numfogs <= 1) return 0;
    vec3_t bounds[2];
    VectorCopy(verts[0].xyz, bounds[0]);
    VectorCopy(verts[0].xyz, bounds[1]);
    for (int i = 1; i < numVerts; i++) AddPointToBounds(verts[i].xyz, bounds[0], bounds[1]);
    for (int f = 1; f < tr.world->numfogs; f++) {
        const worldFog_t *fog = &tr.world->fogs[f];
        if (bounds[1][0] >= fog->bounds[0][0] && bounds[1][1] >= fog->bounds[0][1] && bounds[1][2] >= fog->bounds[0][2] &&
            bounds[0][0] <= fog->bounds[1][0] && bounds[0][1] <= fog->bounds[1][1] && bounds[0][2] <= fog->bounds[1][2])
            return f;
    }
    return 0;
}

void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys) {
    if (!tr.registered) return;
    if (!hShader) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: RE_AddPolyToScene: NULL poly shader\n");
        return;
    }
    // counts from a module: a polygon needs a vertex, a call a polygon
    if (numVerts <= 0 || numPolys < 1) {
        ri.Printf(PRINTLVL_DEVELOPER, "RE_AddPolyToScene: ignored %i polygons of %i vertexes\n", numPolys, numVerts);
        return;
    }
    for (int j = 0; j < numPolys; j++) {
        if (numVerts > max_polyverts - r_numpolyverts || r_numpolys >= max_polys) {
            ri.Printf(PRINTLVL_DEVELOPER, "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
            return;
        }
        srfPoly_t *poly = &backEndData->polys[r_numpolys];
        poly->surfaceType = SURFTYPE_POLYCHAIN;
        poly->hShader = hShader;
        poly->numVerts = numVerts;
        poly->verts = &backEndData->polyVerts[r_numpolyverts];
        memcpy(poly->verts, &verts[(size_t)numVerts * j], (size_t)numVerts * sizeof(*verts));
        poly->fogIndex = R_PolyFogNum(poly->verts, numVerts);
        r_numpolys++;
        r_numpolyverts += numVerts;
    }
}

void R_AddPolygonSurfaces(void) {
    tr.currentEntityNum = REFENTITYNUM_WORLD;
    tr.shiftedEntityNum = tr.currentEntityNum << QSORT_ENTITYNUM_SHIFT;
    srfPoly_t *poly = tr.refdef.polys;
    for (int i = 0; i < tr.refdef.numPolys; i++, poly++)
        R_AddDrawSurf((int *)poly, R_GetShaderByHandle(poly->hShader), poly->fogIndex, 0);
}

// A viewport's bottom edge in GL's rows, which count from the bottom.
static int R_ViewportBottom(int y, int height) {
    const long long bottom = (long long)glConfig.windowHeight - ((long long)y + height);
    if (bottom < -0x7fffffffLL) return -0x7fffffff;
    if (bottom > 0x7fffffffLL) return 0x7fffffff;
    return (int)bottom;
}

void RE_RenderScene(const renderView_t *fd) {
    if (!tr.registered) return;
    GLimp_LogComment("====== RE_RenderScene =====\n");
    if (r_norefresh->integer) return;
    const int startTime = ri.Milliseconds();

    if (!tr.world && !(fd->rdflags & RDF_NOWORLDMODEL)) ri.Error(ERRLVL_DROP, "R_RenderScene: NULL worldmodel");

    tr.refdef.x = fd->x;
    tr.refdef.y = fd->y;
    tr.refdef.width = fd->width;
    tr.refdef.height = fd->height;
    tr.refdef.fov_x = fd->fov_x;
    tr.refdef.fov_y = fd->fov_y;
    VectorCopy(fd->vieworg, tr.refdef.vieworg);
    VectorCopy(fd->viewaxis[0], tr.refdef.viewaxis[0]);
    VectorCopy(fd->viewaxis[1], tr.refdef.viewaxis[1]);
    VectorCopy(fd->viewaxis[2], tr.refdef.viewaxis[2]);
    tr.refdef.time = fd->time;
    tr.refdef.rdflags = fd->rdflags;

    // a changed area mask makes the world traversal find the visible leafs again
    tr.refdef.areamaskModified = qfalse;
    if (!(tr.refdef.rdflags & RDF_NOWORLDMODEL)) {
        if (memcmp(tr.refdef.areamask, fd->areamask, sizeof(tr.refdef.areamask))) tr.refdef.areamaskModified = qtrue;
        memcpy(tr.refdef.areamask, fd->areamask, sizeof(tr.refdef.areamask));
    }

    tr.refdef.floatTime = tr.refdef.time * 0.001f;
    tr.refdef.numDrawSurfs = r_firstSceneDrawSurf;
    tr.refdef.drawSurfs = backEndData->drawSurfs;
    tr.refdef.num_entities = r_numentities - r_firstSceneEntity;
    tr.refdef.entities = &backEndData->entities[r_firstSceneEntity];
    tr.refdef.num_dlights = r_numdlights - r_firstSceneDlight;
    tr.refdef.dlights = &backEndData->dlights[r_firstSceneDlight];
    tr.refdef.numPolys = r_numpolys - r_firstScenePoly;
    tr.refdef.polys = &backEndData->polys[r_firstScenePoly];
    if (r_dynamiclight->integer == 0 || r_vertexLight->integer == 1) tr.refdef.num_dlights = 0;

    tr.frameSceneNum++;
    tr.sceneCount++;

    viewParms_t parms;
    memset(&parms, 0, sizeof(parms));
    parms.viewportX = tr.refdef.x;
    parms.viewportY = R_ViewportBottom(tr.refdef.y, tr.refdef.height);
    parms.viewportWidth = tr.refdef.width;
    parms.viewportHeight = tr.refdef.height;
    parms.isPortal = qfalse;
    parms.fovX = tr.refdef.fov_x;
    parms.fovY = tr.refdef.fov_y;
    parms.stereoFrame = tr.refdef.stereoFrame;
    VectorCopy(fd->vieworg, parms.orient.origin);
    VectorCopy(fd->viewaxis[0], parms.orient.axis[0]);
    VectorCopy(fd->viewaxis[1], parms.orient.axis[1]);
    VectorCopy(fd->viewaxis[2], parms.orient.axis[2]);
    VectorCopy(fd->vieworg, parms.pvsOrigin);
    R_RenderView(&parms);

    // the next scene of the frame starts after this one
    r_firstSceneDrawSurf = tr.refdef.numDrawSurfs;
    r_firstSceneEntity = r_numentities;
    r_firstSceneDlight = r_numdlights;
    r_firstScenePoly = r_numpolys;

    tr.frontEndMsec += ri.Milliseconds() - startTime;
}
