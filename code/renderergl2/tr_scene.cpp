// tr_scene.cpp -- scene building: entities and polygons added between
// RE_ClearScene and RE_RenderScene, the scene record filled from the view
// (sun, exposure, tone map and the module's view extension), and the scene
// turned into its shadow and cube views, its main view and its
// post-processing. The frame pool, the scene marks and the dynamic lights
// are the shared tr_scene_pool.cpp.
#include <math.h>
#include <string.h>

#include "renderergl2/tr_local.h"

void RE_AddRefEntityToScene(const refEntity_t *ent) {
    trRefEntity_t *slot = R_AddSceneEntity(ent);
    if (!slot) return;
    vec3_t cross;
    CrossProduct(ent->axis[0], ent->axis[1], cross);
    slot->axesFlipped = DotProduct(ent->axis[2], cross) < 0 ? qtrue : qfalse;
}

// The vertex counts a polygon may have: at least a triangle, and what a
// batch of the back end can hold.
#define MIN_POLY_VERTS 3
#define MAX_POLY_VERTS (SHADER_MAX_VERTEXES - 1)

void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys) {
    if (!tr.registered || numPolys <= 0) return;
    // counts from a module, refused before anything is copied
    if (numVerts < MIN_POLY_VERTS || numVerts > MAX_POLY_VERTS) {
        ri.Printf(PRINTLVL_DEVELOPER, "WARNING: RE_AddPolyToScene: dropped %i polygons of %i vertexes\n", numPolys, numVerts);
        return;
    }
    R_AddScenePolys(hShader, numVerts, verts, numPolys);
}

void R_AddPolygonSurfaces(void) {
    tr.currentEntityNumber = REFENTITYNUM_WORLD;
    tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
    const bool noFog = (tr.refdef.rdflags & RDF_NOFOG) != 0;
    srfPoly_t *poly = tr.refdef.polys;
    for (int i = 0; i < tr.refdef.numPolys; i++, poly++)
        R_AddDrawSurf((int *)poly, R_GetShaderByHandle(poly->hShader), noFog ? 0 : poly->fogIndex, 0, 0, 0);
}

void RE_BeginScene(const renderView_t *fd) {
    R_BeginSceneLists(fd);

    // the sun's direction is a direction (w 0), its colours opaque (w 1):
    // the back end adds the fourth components
    VectorCopy(tr.sunDirection, tr.refdef.sunDir);
    if ((tr.refdef.rdflags & RDF_NOWORLDMODEL) || !r_depthPrepass->value) {
        VectorClear(tr.refdef.sunLight);
        VectorClear(tr.refdef.sunAmbient);
    } else {
        const float scale = (float)(1 << r_mapOverBrightBits->integer) / 255.0f;
        const float ambientScale = r_forceSun->integer ? r_forceSunAmbientScale->value : tr.sunShadowScale;
        VectorScale(tr.sunColor, scale, tr.refdef.sunLight);
        if (r_forceSun->integer) VectorScale(tr.refdef.sunLight, r_forceSunLightScale->value, tr.refdef.sunLight);
        if (r_sunlightMode->integer == 1)
            tr.refdef.sunAmbient[0] = tr.refdef.sunAmbient[1] = tr.refdef.sunAmbient[2] = ambientScale;
        else
            VectorScale(tr.sunColor, scale * ambientScale, tr.refdef.sunAmbient);
    }

    if (r_forceAutoExposure->integer) {
        tr.refdef.exposureMinMax[0] = r_forceAutoExposureMin->value;
        tr.refdef.exposureMinMax[1] = r_forceAutoExposureMax->value;
    } else {
        tr.refdef.exposureMinMax[0] = tr.autoExposureMinMax[0];
        tr.refdef.exposureMinMax[1] = tr.autoExposureMinMax[1];
    }
    if (r_forceToneMap->integer) {
        tr.refdef.toneMinAvgMaxLinear[0] = powf(2, r_forceToneMapMin->value);
        tr.refdef.toneMinAvgMaxLinear[1] = powf(2, r_forceToneMapAvg->value);
        tr.refdef.toneMinAvgMaxLinear[2] = powf(2, r_forceToneMapMax->value);
    } else {
        for (int i = 0; i < 3; i++) tr.refdef.toneMinAvgMaxLinear[i] = powf(2, tr.toneMinAvgMaxLevel[i]);
    }

    // the module's extension record behind the view (the client has checked
    // that it lies inside the module's memory)
    tr.refdef.blurFactor = 0;
    if (fd->rdflags & RDF_EXTRA) {
        const byte *extension = (const byte *)(fd + 1);
        memcpy(&tr.refdef.blurFactor, extension + offsetof(viewExtension_t, blurFactor), sizeof(float));
        if (fd->rdflags & RDF_SUNLIGHT) {
            memcpy(tr.refdef.sunDir, extension + offsetof(viewExtension_t, sunDir), 3 * sizeof(float));
            memcpy(tr.refdef.sunLight, extension + offsetof(viewExtension_t, sunCol), 3 * sizeof(float));
            memcpy(tr.refdef.sunAmbient, extension + offsetof(viewExtension_t, sunAmbCol), 3 * sizeof(float));
        }
    }

    tr.refdef.floatTime = tr.refdef.time * 0.001;
    tr.refdef.num_pshadows = 0;
    tr.refdef.pshadows = backEndData->pshadows;
}

// The sun's whole-world cascade is drawn again only when the sun moved.
static void R_RenderSunCascades(void) {
    if (r_shadowCascadeZFar->integer) {
        for (int level = 0; level < 3; level++) R_RenderSunShadowMaps(&tr.refdef, level);
    } else {
        memset(tr.refdef.sunShadowMatrices, 0, 3 * sizeof(tr.refdef.sunShadowMatrices[0]));
    }
    if (r_forceSun->integer == 2 || !VectorCompare(tr.refdef.sunDir, tr.lastCascadeSunDirection)) {
        VectorCopy(tr.refdef.sunDir, tr.lastCascadeSunDirection);
        R_RenderSunShadowMaps(&tr.refdef, 3);
        memcpy(tr.lastCascadeSunMvp, tr.refdef.sunShadowMatrices[3], sizeof(tr.lastCascadeSunMvp));
    } else {
        memcpy(tr.refdef.sunShadowMatrices[3], tr.lastCascadeSunMvp, sizeof(tr.lastCascadeSunMvp));
    }
}

void RE_RenderScene(const renderView_t *fd) {
    if (!tr.registered) return;
    GLimp_LogComment("====== RE_RenderScene =====\n");
    if (r_norefresh->integer) return;
    const int startTime = ri.Milliseconds();

    if (!tr.world && !(fd->rdflags & RDF_NOWORLDMODEL)) ri.Error(ERRLVL_DROP, "R_RenderScene: NULL worldmodel");

    RE_BeginScene(fd);

    const bool world = !(tr.refdef.rdflags & RDF_NOWORLDMODEL);
    const bool sunShadows = r_forceSun->integer || tr.sunShadowsEnabled;
    if (world) {
        if (tr.refdef.num_dlights && r_dlightMode->integer >= 2) R_RenderDlightCubemaps(&tr.refdef);
        if (glRefConfig.useFramebuffers) {
            if (cg_shadows->integer == 4) R_RenderPshadowMaps(&tr.refdef);
            if (r_sunlightMode->integer && sunShadows) R_RenderSunCascades();
        }
    }

    viewParms_t parms;
    R_MainViewParms(fd, &parms);
    if (world && r_depthPrepass->value && sunShadows) parms.flags = VIEWFL_SUN_LIGHT;
    R_RenderView(&parms);

    if (world) R_AddPostProcessCmd();

    RE_EndScene();
    tr.frontEndMsec += ri.Milliseconds() - startTime;
}
