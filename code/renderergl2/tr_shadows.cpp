// tr_shadows.cpp -- the views a scene or a probe renders besides its main
// view: the six faces around a cubemap probe or a dynamic light, the
// projected shadows of groups of entities and the sun's cascades. Their
// pictures are captured as textures, never shown.
#include <math.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// The axes (forward, left, up) of the six faces of a cube around a point,
// in the order of the cube map's faces.
const float r_cubeFaceAxes[6][3][3] = {
    {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
};

static void R_SetCubeFaceAxes(int face, vec3_t axis[3]) {
    for (int k = 0; k < 3; k++) VectorCopy(r_cubeFaceAxes[face][k], axis[k]);
}

// ===========================================================================
// cubemap probes
// ===========================================================================

void R_RenderCubemapSide(int cubemapIndex, int cubemapSide, qboolean subscene) {
    framebuffer_t *target = tr.renderCubeFbo;
    if (!target || cubemapIndex < 0 || cubemapIndex >= tr.numCubemaps || cubemapSide < 0 || cubemapSide > 5) return;
    const cubemapProbe_t *probe = &tr.cubemaps[cubemapIndex];

    renderView_t refdef{};
    VectorCopy(probe->origin, refdef.vieworg);
    R_SetCubeFaceAxes(cubemapSide, refdef.viewaxis);
    refdef.fov_x = refdef.fov_y = 90;
    refdef.width = target->width;
    refdef.height = target->height;

    if (!subscene) RE_BeginScene(&refdef);

    // a probe the grid gives no light is in a wall or outside the world:
    // said once per probe, at its first face
    vec3_t ambient = {0, 0, 0}, directed = {0, 0, 0}, lightDir;
    R_LightForPoint(tr.refdef.vieworg, ambient, directed, lightDir);
    const float sum = ambient[0] + ambient[1] + ambient[2] + directed[0] + directed[1] + directed[2];
    if (sum < 1.0001f - 1.0f && cubemapSide == 0)
        ri.Printf(PRINTLVL_NORMAL, "cubemap %d %s (%f, %f, %f) is outside the lightgrid or inside a wall!\n", cubemapIndex,
                  probe->name, tr.refdef.vieworg[0], tr.refdef.vieworg[1], tr.refdef.vieworg[2]);

    viewParms_t parms{};
    parms.viewportWidth = target->width;
    parms.viewportHeight = target->height;
    parms.isMirror = qtrue;
    parms.flags = VIEWFL_NO_FIRST_PERSON | VIEWFL_NO_CUBEMAPS;
    parms.fovX = parms.fovY = 90;
    VectorCopy(refdef.vieworg, parms.orient.origin);
    for (int k = 0; k < 3; k++) VectorCopy(refdef.viewaxis[k], parms.orient.axis[k]);
    VectorCopy(probe->origin, parms.pvsOrigin);
    parms.targetFramebuffer = target;
    parms.targetLayer = cubemapSide;
    parms.targetCubemap = cubemapIndex;
    R_RenderView(&parms);

    if (!subscene) RE_EndScene();
}

// ===========================================================================
// shadows: least so far, they open no views and the cascade matrices stay
// zero
// ===========================================================================

void R_RenderDlightCubemaps(const trRefdef_t *refdef) { (void)refdef; }

void R_RenderPshadowMaps(const trRefdef_t *refdef) { (void)refdef; }

void R_RenderSunShadowMaps(trRefdef_t *refdef, int level) { (void)refdef, (void)level; }
