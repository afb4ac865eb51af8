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
// dynamic-light cubes
// ===========================================================================

// The top-left 512 x 512 corner of the scene, where a shadow view without a
// framebuffer of its own is drawn and captured from.
static void R_ShadowViewportInScene(const trRefdef_t *refdef, int size, viewParms_t *parms) {
    parms->viewportX = refdef->x;
    parms->viewportY = glConfig.windowHeight - (refdef->y + size);
    parms->viewportWidth = parms->viewportHeight = size;
}

void R_RenderDlightCubemaps(const trRefdef_t *refdef) {
    // a light that reached no world surface of the last main view casts
    // nothing seen; each face's traversal rewrites the scene's mask, so it
    // is read once
    const uint32_t unseen = refdef->dlightMask;
    for (int i = 0; i < refdef->num_dlights && i < MAX_DLIGHTS; i++) {
        if (unseen & (1u << i)) continue;
        const dlight_t *dl = &refdef->dlights[i];
        viewParms_t parms{};
        R_ShadowViewportInScene(refdef, 512, &parms);
        parms.isMirror = qtrue;
        parms.fovX = parms.fovY = 90;
        parms.flags = VIEWFL_NO_FIRST_PERSON | VIEWFL_CUBE_SHADOW | VIEWFL_DEPTH_ONLY;
        parms.zFar = dl->radius;
        VectorCopy(dl->origin, parms.orient.origin);
        for (int j = 0; j < 6; j++) {
            R_SetCubeFaceAxes(j, parms.orient.axis);
            R_RenderView(&parms);
            R_AddCapShadowmapCmd(i, j);
        }
    }
}

// ===========================================================================
// projected shadows
// ===========================================================================

// The radius of a shadow candidate's model in its current frame, 0 for a
// kind that casts no projected shadow.
static float R_PshadowRadius(trRefEntity_t *ent, renderModel_t *model) {
    tr.currentModel = model;
    switch (model->type) {
    case MODTYPE_MESH: {
        const mdvModel_t *mdv = model->md3[0];
        if (!mdv || mdv->numFrames <= 0) return 0;
        R_CheckModelFrames(ent, mdv->numFrames, "R_RenderPshadowMaps");
        float radius = mdv->frames[ent->e.frame].radius;
        if (ent->e.nonNormalizedAxes) radius *= VectorLength(ent->e.axis[0]);
        return radius;
    }
    case MODTYPE_MDR: {
        const mdrHeader_t *header = (const mdrHeader_t *)model->modelData;
        if (!header || header->numFrames <= 0) return 0;
        R_CheckModelFrames(ent, header->numFrames, "R_RenderPshadowMaps");
        const mdrFrame_t *frame =
            (const mdrFrame_t *)((const byte *)header + header->ofsFrames + (size_t)ent->e.frame * R_MDRFrameSize(header->numBones));
        return frame->radius;
    }
    case MODTYPE_IQM: {
        const iqmModelData_t *data = (const iqmModelData_t *)model->modelData;
        if (!data || !data->bounds || data->num_frames <= 0) return 0;
        R_CheckModelFrames(ent, data->num_frames, "R_RenderPshadowMaps");
        const float *bounds = data->bounds + 6 * (size_t)ent->e.frame;
        vec3_t diagonal = {bounds[3] - bounds[0], bounds[4] - bounds[1], bounds[5] - bounds[2]};
        return VectorLength(diagonal) * 0.5f;
    }
    default: return 0;
    }
}

// Puts a shadow into the list ordered by sortValue (after equal values); a
// shadow carried past the last place is dropped.
static void R_InsertPshadow(pshadow_t *list, int *count, const pshadow_t *shadow) {
    int at = 0;
    while (at < *count && !(shadow->sortValue < list[at].sortValue)) at++;
    if (at >= MAX_CALC_PSHADOWS) return;
    const int kept = *count < MAX_CALC_PSHADOWS ? *count : MAX_CALC_PSHADOWS - 1;
    memmove(&list[at + 1], &list[at], (size_t)(kept - at) * sizeof(list[0]));
    list[at] = *shadow;
    if (*count < MAX_CALC_PSHADOWS) (*count)++;
}

// Merges into each shadow the later ones that touch it and one of its
// casters, while it has room.
static void R_MergePshadows(pshadow_t *list, int *count) {
    for (int i = 0; i < *count; i++) {
        pshadow_t *a = &list[i];
        for (int j = i + 1; j < *count && a->entityCount < PSHADOW_MAX_CASTERS;) {
            const pshadow_t *b = &list[j];
            bool touches = SpheresIntersect(a->viewCenter, a->viewRadius, b->viewCenter, b->viewRadius) != 0;
            if (touches) {
                touches = false;
                for (int k = 0; k < a->entityCount && !touches; k++)
                    touches = SpheresIntersect(a->entityOrigins[k], a->entityRadii[k], b->viewCenter, b->viewRadius) != 0;
            }
            if (!touches) {
                j++;
                continue;
            }
            vec3_t center;
            float radius;
            BoundingSphereOfSpheres(a->viewCenter, a->viewRadius, b->viewCenter, b->viewRadius, center, &radius);
            VectorCopy(center, a->viewCenter);
            a->viewRadius = radius;
            const int n = a->entityCount++;
            a->entityNumbers[n] = b->entityNumbers[0];
            VectorCopy(b->viewCenter, a->entityOrigins[n]);
            a->entityRadii[n] = b->viewRadius;
            memmove(&list[j], &list[j + 1], (size_t)(*count - j - 1) * sizeof(list[0]));
            (*count)--;
        }
    }
}

// The shadow's light: from the grid at its centre, straight down where the
// grid gives none; its view's eye, axes and cull plane.
static void R_AimPshadow(pshadow_t *shadow) {
    vec3_t ambient, directed, lightDir = {0.57735f, 0.57735f, 0.57735f};
    R_LightForPoint(shadow->viewCenter, ambient, directed, lightDir);
    if (DotProduct(lightDir, lightDir) < 0.9f) VectorSet(lightDir, 0, 0, 1);

    if (shadow->lightRadius < 3 * shadow->viewRadius) shadow->lightRadius = 3 * shadow->viewRadius;
    VectorMA(shadow->viewCenter, shadow->viewRadius, lightDir, shadow->lightOrigin);

    vec3_t *axis = shadow->lightAxis, up = {0, 0, -1};
    VectorNegate(lightDir, axis[0]);
    if (fabsf(DotProduct(up, axis[0])) > 0.9f) VectorSet(up, -1, 0, 0);
    CrossProduct(axis[0], up, axis[1]);
    VectorNormalize(axis[1]);
    CrossProduct(axis[0], axis[1], axis[2]);

    R_SetViewPlane(&shadow->cullPlane, axis[0], shadow->lightOrigin);
}

// The depth of one shadow's casters seen from its light: a box of the
// shadow's sphere across, lightRadius deep.
static void R_RenderPshadowView(const trRefdef_t *refdef, int index, const pshadow_t *shadow) {
    viewParms_t parms{};
    if (glRefConfig.useFramebuffers) {
        parms.viewportWidth = parms.viewportHeight = 512;
        parms.targetFramebuffer = tr.shadowMapFbo[index];
    } else {
        R_ShadowViewportInScene(refdef, 512, &parms);
    }
    parms.fovX = parms.fovY = 90;
    parms.flags = VIEWFL_NO_FIRST_PERSON | VIEWFL_DEPTH_ONLY;
    parms.zFar = shadow->lightRadius;
    VectorCopy(shadow->lightOrigin, parms.orient.origin);
    for (int k = 0; k < 3; k++) VectorCopy(shadow->lightAxis[k], parms.orient.axis[k]);

    const int firstDrawSurf = R_MakeCurrentView(&parms);
    R_RotateForViewer();

    float *m = tr.viewParms.projectionMatrix;
    memset(m, 0, sizeof(tr.viewParms.projectionMatrix));
    m[0] = m[5] = 1.0f / shadow->viewRadius;
    m[10] = 2.0f / shadow->lightRadius;
    m[15] = 1;

    const vec3_t *axis = tr.viewParms.orient.axis;
    const float *o = tr.viewParms.orient.origin;
    const struct {
        int axis;
        float sign, offset;
    } sides[5] = {{1, 1, -shadow->viewRadius}, {1, -1, shadow->viewRadius}, {2, 1, -shadow->viewRadius},
                  {2, -1, shadow->viewRadius}, {0, -1, shadow->lightRadius}};
    for (int i = 0; i < 5; i++) {
        vec3_t normal, point;
        VectorScale(axis[sides[i].axis], sides[i].sign, normal);
        VectorMA(o, sides[i].offset, axis[sides[i].axis], point);
        R_SetViewPlane(&tr.viewParms.frustum[i], normal, point);
    }
    tr.viewParms.flags |= VIEWFL_FAR_PLANE;

    for (int k = 0; k < shadow->entityCount; k++) R_AddEntitySurface(shadow->entityNumbers[k]);
    R_SortViewDrawSurfs(firstDrawSurf);
    if (!glRefConfig.useFramebuffers) R_AddCapShadowmapCmd(index, -1);
}

void R_RenderPshadowMaps(const trRefdef_t *refdef) {
    pshadow_t *list = refdef->pshadows;
    int count = 0;

    for (int i = 0; i < refdef->num_entities; i++) {
        trRefEntity_t *ent = &refdef->entities[i];
        if (ent->e.reType != RT_MODEL || (ent->e.renderfx & (RF_FIRST_PERSON | RF_NOSHADOW))) continue;
        renderModel_t *model = R_GetModelByHandle(ent->e.hModel);
        if (!model) continue;
        const float radius = R_PshadowRadius(ent, model);
        if (radius == 0) continue;

        vec3_t diff;
        VectorSubtract(ent->e.origin, refdef->vieworg, diff);
        if (DotProduct(diff, refdef->viewaxis[0]) < -r_pshadowDist->value) continue;  // well behind the eye

        pshadow_t shadow{};
        shadow.entityCount = 1;
        shadow.entityNumbers[0] = i;
        VectorCopy(ent->e.origin, shadow.entityOrigins[0]);
        shadow.entityRadii[0] = radius;
        VectorCopy(ent->e.origin, shadow.viewCenter);
        shadow.viewRadius = radius;
        shadow.lightRadius = r_pshadowDist->value;
        shadow.sortValue = DotProduct(diff, diff) / (radius * radius);
        R_InsertPshadow(list, &count, &shadow);
    }

    R_MergePshadows(list, &count);
    if (count > MAX_DRAWN_PSHADOWS) count = MAX_DRAWN_PSHADOWS;
    tr.refdef.num_pshadows = count;

    for (int i = 0; i < count; i++) R_AimPshadow(&list[i]);
    for (int i = 0; i < count; i++) R_RenderPshadowView(refdef, i, &list[i]);
}

// ===========================================================================
// sun cascades
// ===========================================================================

// r_forceSun 2: the sun crosses the sky every 32.768 seconds, dark at its
// ends. The scene keeps these values.
static void R_MoveForcedSun(trRefdef_t *refdef) {
    const float angle = (float)(refdef->time % 32768) / 32768.0f * (float)M_PI;
    VectorSet(refdef->sunDir, cosf(angle), 0.57357645f, 0.8191520442889918f * sinf(angle));
    float light = 2 * sinf(angle);
    light = light < 0 ? 0 : light > 1 ? 1 : light;
    VectorSet(refdef->sunLight, 2 * light, 2 * light, 2 * light);
    VectorScale(refdef->sunLight, 0.2f, refdef->sunAmbient);
}

// The near and far distances of cascade 0 .. 2 along the view.
static void R_CascadeRange(int level, float *zNear, float *zFar) {
    const float n = r_shadowCascadeZNear->value, f = r_shadowCascadeZFar->value, bias = r_shadowCascadeZBias->value;
    float split[4];
    for (int k = 1; k < 3; k++) split[k] = (n * powf(f / n, k / 3.0f) + (f - n) * k / 3.0f) / 2 + bias;
    split[0] = n;
    split[3] = f;
    *zNear = split[level];
    *zFar = split[level + 1];
}

// Forward (away from the sun), left and up of a cascade's view.
static void R_SunCascadeAxes(const trRefdef_t *refdef, int level, vec3_t axis[3]) {
    const vec3_t *view = refdef->viewaxis;
    VectorNegate(refdef->sunDir, axis[0]);
    vec3_t up, fallback;
    if (level == 0) {
        VectorAdd(view[0], view[1], up);
        VectorAdd(view[0], view[2], fallback);
    } else if (level < 3) {
        VectorCopy(view[2], up);
        VectorCopy(view[1], fallback);
    } else {
        VectorSet(up, 0, 0, 1);
        VectorSet(fallback, 0, 1, 0);
    }
    if (fabsf(DotProduct(up, axis[0])) > 0.9f) VectorCopy(fallback, up);
    CrossProduct(up, axis[0], axis[1]);
    VectorNormalize(axis[1]);
    CrossProduct(axis[0], axis[1], axis[2]);
}

// Grows the light-space box by a world point.
static void R_AddLightSpacePoint(const mat4_t lightView, const vec3_t point, vec3_t bounds[2]) {
    const vec4_t in = {point[0], point[1], point[2], 1};
    vec4_t out;
    Mat4Transform(lightView, in, out);
    AddPointToBounds(out, bounds[0], bounds[1]);
}

void R_RenderSunShadowMaps(trRefdef_t *refdef, int level) {
    if (level < 0 || level >= MAX_SUN_SHADOW_CASCADES || !tr.world) return;
    if (r_forceSun->integer == 2) R_MoveForcedSun(refdef);

    vec3_t axis[3], origin;
    R_SunCascadeAxes(refdef, level, axis);
    VectorCopy(level < 3 ? refdef->vieworg : tr.world->lightGridOrigin, origin);

    // the box, in the light's axes, around what the cascade must cover
    mat4_t lightView;
    Mat4View(axis, origin, lightView);
    vec3_t bounds[2];
    ClearBounds(bounds[0], bounds[1]);
    if (level < 3) {
        float distance[2];
        R_CascadeRange(level, &distance[0], &distance[1]);
        const float tanX = tanf(refdef->fov_x * (float)M_PI / 360.0f), tanY = tanf(refdef->fov_y * (float)M_PI / 360.0f);
        for (int d = 0; d < 2; d++) {
            vec3_t center;
            VectorMA(refdef->vieworg, distance[d], refdef->viewaxis[0], center);
            const float lx = distance[d] * tanX, ly = distance[d] * tanY;
            for (int c = 0; c < 4; c++) {
                vec3_t corner;
                VectorMA(center, (c & 1) ? lx : -lx, refdef->viewaxis[1], corner);
                VectorMA(corner, (c & 2) ? ly : -ly, refdef->viewaxis[2], corner);
                R_AddLightSpacePoint(lightView, corner, bounds);
            }
        }
    } else {
        const worldData_t *w = tr.world;
        for (int c = 0; c < 8; c++) {
            vec3_t corner;
            for (int k = 0; k < 3; k++)
                corner[k] = w->lightGridOrigin[k] + (((c >> k) & 1) ? w->lightGridBounds[k] * w->lightGridSize[k] : 0);
            R_AddLightSpacePoint(lightView, corner, bounds);
        }
    }
    // without depth clamping whatever lies between the sun and the box is
    // drawn by making the box deeper
    if (!glRefConfig.depthClamp) bounds[0][0] = bounds[1][0] - 8192;

    viewParms_t parms{};
    framebuffer_t *fbo = tr.sunShadowFbo[level];
    const int width = fbo ? fbo->width : r_shadowMapSize->integer, height = fbo ? fbo->height : r_shadowMapSize->integer;
    if (glRefConfig.useFramebuffers) {
        parms.viewportWidth = width;
        parms.viewportHeight = height;
        parms.targetFramebuffer = fbo;
    } else {
        parms.viewportX = refdef->x;
        parms.viewportY = glConfig.windowHeight - height - refdef->y;
        parms.viewportWidth = width;
        parms.viewportHeight = height;
    }
    parms.fovX = parms.fovY = 90;
    parms.flags = VIEWFL_NO_FIRST_PERSON | VIEWFL_DEPTH_ONLY | VIEWFL_DEPTH_CLAMP | VIEWFL_ORTHOGRAPHIC;
    parms.zFar = bounds[1][0];
    VectorCopy(origin, parms.orient.origin);
    VectorCopy(origin, parms.pvsOrigin);
    for (int k = 0; k < 3; k++) VectorCopy(axis[k], parms.orient.axis[k]);

    const int firstDrawSurf = R_MakeCurrentView(&parms);
    R_RotateForViewer();
    R_SetupProjectionOrtho(&tr.viewParms, bounds);
    R_AddWorldSurfaces();
    R_AddPolygonSurfaces();
    R_AddEntitySurfaces();  // with r_drawentities
    R_SortViewDrawSurfs(firstDrawSurf);

    Mat4Multiply(tr.viewParms.projectionMatrix, tr.viewParms.world.modelMatrix, refdef->sunShadowMatrices[level]);
}
