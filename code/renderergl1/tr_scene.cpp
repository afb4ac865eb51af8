// tr_scene.cpp -- scene submission: entities and polygons added between
// RE_ClearScene and RE_RenderScene, and the scene turned into its main
// view. The frame pool, the scene marks and the dynamic lights are the
// shared tr_scene_pool.cpp.
#include <string.h>

#include "renderergl1/tr_local.h"

void RE_AddRefEntityToScene(const refEntity_t *ent) { R_AddSceneEntity(ent); }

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
    R_AddScenePolys(hShader, numVerts, verts, numPolys);
}

void R_AddPolygonSurfaces(void) {
    tr.currentEntityNum = REFENTITYNUM_WORLD;
    tr.shiftedEntityNum = tr.currentEntityNum << QSORT_ENTITYNUM_SHIFT;
    srfPoly_t *poly = tr.refdef.polys;
    for (int i = 0; i < tr.refdef.numPolys; i++, poly++)
        R_AddDrawSurf((int *)poly, R_GetShaderByHandle(poly->hShader), poly->fogIndex, 0);
}

void RE_RenderScene(const renderView_t *fd) {
    if (!tr.registered) return;
    GLimp_LogComment("====== RE_RenderScene =====\n");
    if (r_norefresh->integer) return;
    const int startTime = ri.Milliseconds();

    if (!tr.world && !(fd->rdflags & RDF_NOWORLDMODEL)) ri.Error(ERRLVL_DROP, "R_RenderScene: NULL worldmodel");

    R_BeginSceneLists(fd);
    tr.refdef.floatTime = tr.refdef.time * 0.001f;

    viewParms_t parms;
    R_MainViewParms(fd, &parms);
    R_RenderView(&parms);

    RE_EndScene();  // the next scene of the frame starts after this one
    tr.frontEndMsec += ri.Milliseconds() - startTime;
}
