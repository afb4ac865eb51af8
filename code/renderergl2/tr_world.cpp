// tr_world.cpp -- the world traversal: the leaves the view's cluster sees
// (a cache of five clusters, so that alternating views need not re-mark),
// the tree walked front to back against the frustum while the sets of
// dynamic lights and projected shadows shrink to what reaches each part,
// and every reached surface culled by its plane, sphere or box before it is
// added as a draw surface. Brush-model entities go through the same
// per-surface steps.
#include <string.h>

#include "renderergl2/tr_local.h"

#define MAX_WORLD_DLIGHTS 32
#define MAX_WORLD_PSHADOWS 16

static bool R_SpheresIntersect(const vec3_t a, float ra, const vec3_t b, float rb) {
    vec3_t d;
    VectorSubtract(a, b, d);
    return DotProduct(d, d) <= (ra + rb) * (ra + rb);
}

// ---------------------------------------------------------------------------
// one surface
// ---------------------------------------------------------------------------

static bool R_CullSurface(const worldSurface_t *surf) {
    const cullInfo_t &ci = surf->cullinfo;
    if (r_nocull->integer || !ci.type) return false;
    if (*surf->data == SURFTYPE_GRID && r_nocurves->integer) return true;

    if (ci.type & CULL_PLANE) {
        if (!r_facePlaneCull->integer || surf->shader->cullType == FACE_CULL_NONE) return false;
        int side = surf->shader->cullType == FACE_CULL_FRONT ? 0 : 1;
        if (tr.viewParms.flags & (VIEWFL_CUBE_SHADOW | VIEWFL_DEPTH_ONLY)) side ^= 1;  // shadow views draw back faces
        if (tr.viewParms.flags & VIEWFL_ORTHOGRAPHIC) {
            const float d = DotProduct(tr.viewParms.orient.axis[0], ci.plane.normal);
            return side == 0 ? d > 0 : d < 0;
        }
        // 8 units of slack against gaps along the plane
        const float d = DotProduct(tr.orient.viewOrigin, ci.plane.normal);
        return side == 0 ? d < ci.plane.dist - 8 : d > ci.plane.dist + 8;
    }
    const bool world = tr.currentEntityNumber == REFENTITYNUM_WORLD;
    if (ci.type & CULL_SPHERE) {
        const int cull = world ? R_CullPointAndRadius(ci.localOrigin, ci.radius) : R_CullLocalPointAndRadius(ci.localOrigin, ci.radius);
        if (cull == CULL_OUT) return true;
    }
    if (ci.type & CULL_BOX) {
        vec3_t bounds[2];
        VectorCopy(ci.bounds[0], bounds[0]);
        VectorCopy(ci.bounds[1], bounds[1]);
        if ((world ? R_CullBox(bounds) : R_CullLocalBox(bounds)) == CULL_OUT) return true;
    }
    return false;
}

static surfaceGeometry_t *R_SurfaceGeometry(worldSurface_t *surf) {
    const int type = *surf->data;
    return type == SURFTYPE_FACE || type == SURFTYPE_GRID || type == SURFTYPE_TRIANGLES ? (surfaceGeometry_t *)surf->data : nullptr;
}

int R_DlightSurface(worldSurface_t *surf, int dlightBits) {
    const cullInfo_t &ci = surf->cullinfo;
    for (int i = 0; i < tr.refdef.num_dlights; i++) {
        if (!(dlightBits & (1 << i))) continue;
        const dlight_t *dl = &tr.refdef.dlights[i];
        bool out = false;
        if (ci.type & CULL_PLANE) {
            const float d = DotProduct(dl->origin, ci.plane.normal) - ci.plane.dist;
            out = d < -dl->radius || d > dl->radius;
        }
        if (!out && (ci.type & CULL_BOX)) {
            for (int j = 0; j < 3 && !out; j++)
                out = dl->origin[j] - dl->radius > ci.bounds[1][j] || dl->origin[j] + dl->radius < ci.bounds[0][j];
        }
        if (!out && (ci.type & CULL_SPHERE)) out = !R_SpheresIntersect(dl->origin, dl->radius, ci.localOrigin, ci.radius);
        if (out) dlightBits &= ~(1 << i);
    }
    surfaceGeometry_t *geo = R_SurfaceGeometry(surf);
    if (geo) geo->dlightBits = dlightBits;
    if (geo && dlightBits) {
        tr.pc.c_dlightSurfaces++;
        return dlightBits;
    }
    tr.pc.c_dlightSurfacesCulled++;
    return 0;
}

int R_PshadowSurface(worldSurface_t *surf, int pshadowBits) {
    const cullInfo_t &ci = surf->cullinfo;
    for (int i = 0; i < tr.refdef.num_pshadows; i++) {
        if (!(pshadowBits & (1 << i))) continue;
        const pshadow_t *ps = &tr.refdef.pshadows[i];
        bool out = false;
        if (ci.type & CULL_PLANE) {
            const float d = DotProduct(ps->lightOrigin, ci.plane.normal) - ci.plane.dist;
            out = d < -ps->lightRadius || d > ps->lightRadius;
        }
        if (!out && (ci.type & CULL_BOX)) {
            for (int j = 0; j < 3 && !out; j++)
                out = ps->lightOrigin[j] - ps->lightRadius > ci.bounds[1][j] || ps->lightOrigin[j] + ps->lightRadius < ci.bounds[0][j];
            if (!out) out = BoxOnPlaneSide(ci.bounds[0], ci.bounds[1], &ps->cullPlane) == 2;
        }
        if (!out && (ci.type & CULL_SPHERE)) {
            out = !R_SpheresIntersect(ps->viewCenter, ps->viewRadius, ci.localOrigin, ci.radius) ||
                  DotProduct(ci.localOrigin, ps->cullPlane.normal) - ps->cullPlane.dist < -ci.radius;
        }
        if (out) pshadowBits &= ~(1 << i);
    }
    surfaceGeometry_t *geo = R_SurfaceGeometry(surf);
    if (!geo) return 0;
    geo->pshadowBits = pshadowBits;
    return pshadowBits;
}

static void R_AddWorldSurface(worldSurface_t *surf, int dlightBits, int pshadowBits) {
    if (R_CullSurface(surf)) return;
    dlightBits = R_DlightSurface(surf, dlightBits);
    pshadowBits = R_PshadowSurface(surf, pshadowBits);
    R_AddDrawSurf(surf->data, surf->shader, surf->fogIndex, dlightBits != 0, pshadowBits != 0, surf->cubemapIndex);
}

// ---------------------------------------------------------------------------
// brush models
// ---------------------------------------------------------------------------

void R_AddBrushModelSurfaces(trRefEntity_t *ent) {
    brushModel_t *bmodel = R_GetModelByHandle(ent->e.hModel)->bmodel;
    if (!bmodel || R_CullLocalBox(bmodel->bounds) == CULL_OUT) return;
    R_SetupEntityLighting(&tr.refdef, ent);
    R_DlightBmodel(bmodel);
    for (int i = 0; i < bmodel->numSurfaces; i++) {
        const int n = (int)(bmodel->firstSurface - tr.world->surfaces) + i;
        if (tr.world->surfacesViewCount[n] == tr.viewCount) continue;
        tr.world->surfacesViewCount[n] = tr.viewCount;
        worldSurface_t *surf = bmodel->firstSurface + i;
        const surfaceGeometry_t *geo = R_SurfaceGeometry(surf);
        R_AddWorldSurface(surf, geo ? geo->dlightBits : 0, 0);
    }
}

// ---------------------------------------------------------------------------
// the tree
// ---------------------------------------------------------------------------

static void R_RecursiveWorldNode(worldNode_t *node, int planeBits, int dlightBits, int pshadowBits) {
    for (;;) {
        if (!(tr.viewParms.flags & VIEWFL_DEPTH_ONLY) && node->visFrames[tr.pvsSlot] != tr.pvsMarks[tr.pvsSlot]) return;
        if (!r_nocull->integer) {
            for (int i = 0; i < 5; i++) {
                if (!(planeBits & (1 << i))) continue;
                const int side = BoxOnPlaneSide(node->mins, node->maxs, &tr.viewParms.frustum[i]);
                if (side == 2) return;
                if (side == 1) planeBits &= ~(1 << i);
            }
        }
        if (node->contents != -1) break;

        // the lights and shadows on each side of the plane
        int frontLights = 0, backLights = 0, frontShadows = 0, backShadows = 0;
        for (int i = 0; i < tr.refdef.num_dlights; i++) {
            if (!(dlightBits & (1 << i))) continue;
            const dlight_t *dl = &tr.refdef.dlights[i];
            const float d = DotProduct(dl->origin, node->plane->normal) - node->plane->dist;
            if (d > -dl->radius) frontLights |= 1 << i;
            if (d < dl->radius) backLights |= 1 << i;
        }
        for (int i = 0; i < tr.refdef.num_pshadows; i++) {
            if (!(pshadowBits & (1 << i))) continue;
            const pshadow_t *ps = &tr.refdef.pshadows[i];
            const float d = DotProduct(ps->lightOrigin, node->plane->normal) - node->plane->dist;
            if (d > -ps->lightRadius) frontShadows |= 1 << i;
            if (d < ps->lightRadius) backShadows |= 1 << i;
        }
        R_RecursiveWorldNode(node->children[0], planeBits, frontLights, frontShadows);
        node = node->children[1];
        dlightBits = backLights, pshadowBits = backShadows;
    }

    // a leaf: mark its surfaces with the sets that reach it
    tr.pc.c_leafs++;
    AddPointToBounds(node->mins, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
    AddPointToBounds(node->maxs, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
    for (int i = 0; i < node->numMarkSurfaces; i++) {
        const int n = (int)(node->markSurfaces[i] - tr.world->surfaces);
        if (tr.world->surfacesViewCount[n] == tr.viewCount) {
            tr.world->surfacesDlightBits[n] |= dlightBits;
            tr.world->surfacesPshadowBits[n] |= pshadowBits;
        } else {
            tr.world->surfacesViewCount[n] = tr.viewCount;
            tr.world->surfacesDlightBits[n] = dlightBits;
            tr.world->surfacesPshadowBits[n] = pshadowBits;
        }
    }
}

// The view's cluster's visible leaves, marked for a slot of the cache.
static void R_MarkLeaves(void) {
    if (r_lockpvs->integer) return;  // the last marks stay
    const worldNode_t *leaf = R_PointInLeaf(tr.viewParms.pvsOrigin);
    const int cluster = leaf->cluster;

    if (tr.refdef.areamaskModified || r_showcluster->modified) {
        for (int i = 0; i < 5; i++) tr.pvsClusters[i] = -2;
    } else {
        for (int i = 0; i < 5; i++) {
            if (tr.pvsClusters[i] != cluster) continue;
            if (r_showcluster->integer && cluster != tr.pvsClusters[tr.pvsSlot])
                ri.Printf(PRINTLVL_NORMAL, "found cluster:%i  area:%i  index:%i\n", cluster, leaf->area, i);
            tr.pvsSlot = i;
            return;
        }
    }
    tr.pvsSlot = (tr.pvsSlot + 1) % 5;
    const int mark = ++tr.pvsMarks[tr.pvsSlot];
    tr.pvsClusters[tr.pvsSlot] = cluster;
    if (r_showcluster->modified) r_showcluster->modified = qfalse;
    if (r_showcluster->integer) ri.Printf(PRINTLVL_NORMAL, "cluster:%i  area:%i\n", cluster, leaf->area);

    worldData_t *w = tr.world;
    const byte *vis = w->vis && cluster >= 0 && cluster < w->numClusters ? w->vis + (size_t)cluster * w->clusterBytes : nullptr;
    for (int i = 0; i < w->numnodes; i++) {
        worldNode_t *node = &w->nodes[i];
        const int c = node->cluster;
        if (node->contents == -1 || c < 0 || c >= w->numClusters) continue;
        if (vis && !(vis[c >> 3] & (1 << (c & 7)))) continue;
        if (tr.refdef.areamask[node->area >> 3] & (1 << (node->area & 7))) continue;  // a closed door
        for (worldNode_t *parent = node; parent && parent->visFrames[tr.pvsSlot] != mark; parent = parent->parent)
            parent->visFrames[tr.pvsSlot] = mark;
    }
}

void R_AddWorldSurfaces(void) {
    if (!r_drawworld->integer || (tr.refdef.rdflags & RDF_NOWORLDMODEL) || !tr.world) return;
    tr.currentEntityNumber = REFENTITYNUM_WORLD;
    tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;

    if (!(tr.viewParms.flags & VIEWFL_DEPTH_ONLY)) R_MarkLeaves();
    ClearBounds(tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);

    if (tr.refdef.num_dlights > MAX_WORLD_DLIGHTS) tr.refdef.num_dlights = MAX_WORLD_DLIGHTS;
    if (tr.refdef.num_pshadows > MAX_WORLD_PSHADOWS) tr.refdef.num_pshadows = MAX_WORLD_PSHADOWS;
    int dlightBits = 0, pshadowBits = 0;
    if (!(tr.viewParms.flags & VIEWFL_DEPTH_ONLY)) {
        dlightBits = tr.refdef.num_dlights >= 32 ? ~0 : (1 << tr.refdef.num_dlights) - 1;
        if (!(tr.viewParms.flags & VIEWFL_CUBE_SHADOW)) pshadowBits = (1 << tr.refdef.num_pshadows) - 1;
    }
    const int planeBits = (tr.viewParms.flags & VIEWFL_FAR_PLANE) ? 31 : 15;
    R_RecursiveWorldNode(tr.world->nodes, planeBits, dlightBits, pshadowBits);

    uint32_t reached = 0;
    worldData_t *w = tr.world;
    for (int i = 0; i < w->numWorldSurfaces; i++) {
        if (w->surfacesViewCount[i] != tr.viewCount) continue;
        R_AddWorldSurface(&w->surfaces[i], w->surfacesDlightBits[i], w->surfacesPshadowBits[i]);
        reached |= (uint32_t)w->surfacesDlightBits[i];
    }
    tr.refdef.dlightMask = ~reached;
}
