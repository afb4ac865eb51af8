// tr_world.cpp -- the world surfaces of a view: the leaves the view's
// cluster can see (limited by the area mask) are marked on the tree, the
// tree is walked with whole subtrees culled against the frustum, single
// surfaces are culled, the dynamic lights touching each are found, and the
// survivors go to the draw-surface list; the same per-surface step serves
// the inline brush models drawn as entities. The loader has checked every
// link and row this walks.
#include "renderergl1/tr_local.h"

// ===========================================================================
// single surfaces
// ===========================================================================

// Whether the surface can be seen at all (r_nocull skips this entirely).
static bool R_CullSurface(const worldSurface_t *surf) {
    const int *data = surf->data;
    switch (*data) {
    case SURFTYPE_GRID: {
        if (r_nocurves->integer) return true;
        gridSurface_t *grid = (gridSurface_t *)data;
        const int sphere = tr.currentEntityNum != REFENTITYNUM_WORLD ? R_CullLocalPointAndRadius(grid->cullOrigin, grid->cullRadius)
                                                                   : R_CullPointAndRadius(grid->cullOrigin, grid->cullRadius);
        if (sphere == CULL_OUT) {
            tr.pc.c_sphere_cull_patch_out++;
            return true;
        }
        if (sphere == CULL_CLIP) {
            tr.pc.c_sphere_cull_patch_clip++;
            switch (R_CullLocalBox(grid->cullBounds)) {
            case CULL_OUT: tr.pc.c_box_cull_patch_out++; return true;
            case CULL_IN: tr.pc.c_box_cull_patch_in++; break;
            default: tr.pc.c_box_cull_patch_clip++; break;
            }
        } else {
            tr.pc.c_sphere_cull_patch_in++;
        }
        return false;
    }
    case SURFTYPE_TRIANGLES: return R_CullLocalBox(((triangleSurface_t *)data)->cullBounds) == CULL_OUT;
    case SURFTYPE_FACE: {
        if (surf->shader->cullType == FACECULL_TWO_SIDED || !r_facePlaneCull->integer) return false;
        const plane_t *plane = &((const faceSurface_t *)data)->plane;
        const float d = DotProduct(tr.orient.viewOrigin, plane->normal);
        // 8 units of slack for surfaces drawn a little off their plane
        if (surf->shader->cullType == FACECULL_FRONT) return d < plane->dist - 8;
        return d > plane->dist + 8;
    }
    default: return false;
    }
}

static int R_DlightFace(faceSurface_t *face, int dlightBits) {
    for (int i = 0; i < tr.refdef.num_dlights; i++) {
        if (!(dlightBits & (1 << i))) continue;
        const dlight_t *dl = &tr.refdef.dlights[i];
        const float d = DotProduct(dl->origin, face->plane.normal) - face->plane.dist;
        if (d < -dl->radius || d > dl->radius) dlightBits &= ~(1 << i);  // too far from the plane
    }
    if (!dlightBits) tr.pc.c_dlightSurfacesCulled++;
    face->dlightBits = dlightBits;
    return dlightBits;
}

static int R_DlightGrid(gridSurface_t *grid, int dlightBits) {
    for (int i = 0; i < tr.refdef.num_dlights; i++) {
        if (!(dlightBits & (1 << i))) continue;
        const dlight_t *dl = &tr.refdef.dlights[i];
        for (int k = 0; k < 3; k++) {
            if (dl->origin[k] - dl->radius > grid->cullBounds[1][k] || dl->origin[k] + dl->radius < grid->cullBounds[0][k]) {
                dlightBits &= ~(1 << i);  // the light's cube misses the grid's bounds
                break;
            }
        }
    }
    if (!dlightBits) tr.pc.c_dlightSurfacesCulled++;
    grid->dlightBits = dlightBits;
    return dlightBits;
}

// The lights of dlightBits that touch the surface, stored in its record.
static int R_DlightSurface(worldSurface_t *surf, int dlightBits) {
    int *data = surf->data;
    switch (*data) {
    case SURFTYPE_FACE: dlightBits = R_DlightFace((faceSurface_t *)data, dlightBits); break;
    case SURFTYPE_GRID: dlightBits = R_DlightGrid((gridSurface_t *)data, dlightBits); break;
    case SURFTYPE_TRIANGLES: ((triangleSurface_t *)data)->dlightBits = dlightBits; return dlightBits;
    default: return 0;
    }
    if (dlightBits) tr.pc.c_dlightSurfaces++;
    return dlightBits;
}

// Each surface once per view, however many leaves hold it.
static void R_AddWorldSurface(worldSurface_t *surf, int dlightBits) {
    if (surf->viewStamp == tr.viewCount) return;
    surf->viewStamp = tr.viewCount;
    if (!r_nocull->integer && R_CullSurface(surf)) return;
    if (dlightBits) dlightBits = R_DlightSurface(surf, dlightBits) ? 1 : 0;
    R_AddDrawSurf(surf->data, surf->shader, surf->fogIndex, dlightBits);
}

// ===========================================================================
// brush models
// ===========================================================================

void R_AddBrushModelSurfaces(trRefEntity_t *ent) {
    const renderModel_t *model = R_GetModelByHandle(ent->e.hModel);
    brushModel_t *bmodel = model->bmodel;
    if (!bmodel || R_CullLocalBox(bmodel->bounds) == CULL_OUT) return;
    R_SetupEntityLighting(&tr.refdef, ent);
    R_DlightBmodel(bmodel);
    for (int i = 0; i < bmodel->numSurfaces; i++) R_AddWorldSurface(bmodel->firstSurface + i, tr.currentEntity->dlightMask);
}

// ===========================================================================
// the tree
// ===========================================================================

static void R_RecursiveWorldNode(worldNode_t *node, int planeBits, int dlightBits) {
    for (;;) {
        if (node->visStamp != tr.visCount) return;  // not in the view's potentially visible set

        if (!r_nocull->integer) {
            for (int i = 0; i < 4; i++) {
                if (!(planeBits & (1 << i))) continue;
                const int r = BoxOnPlaneSide(node->mins, node->maxs, &tr.viewParms.frustum[i]);
                if (r == 2) return;                // wholly behind
                if (r == 1) planeBits &= ~(1 << i);  // wholly in front: not tested below
            }
        }

        if (node->contents != -1) break;  // a leaf

        int newDlights[2] = {0, 0};
        if (dlightBits) {
            for (int i = 0; i < tr.refdef.num_dlights; i++) {
                if (!(dlightBits & (1 << i))) continue;
                const dlight_t *dl = &tr.refdef.dlights[i];
                const float dist = DotProduct(dl->origin, node->plane->normal) - node->plane->dist;
                if (dist > -dl->radius) newDlights[0] |= 1 << i;
                if (dist < dl->radius) newDlights[1] |= 1 << i;
            }
        }
        R_RecursiveWorldNode(node->children[0], planeBits, newDlights[0]);
        node = node->children[1];
        dlightBits = newDlights[1];
    }

    tr.pc.c_leafs++;
    AddPointToBounds(node->mins, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
    AddPointToBounds(node->maxs, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
    for (int i = 0; i < node->numMarkSurfaces; i++) R_AddWorldSurface(node->markSurfaces[i], dlightBits);
}

static const byte *R_ClusterPVS(int cluster) {
    if (!tr.world->vis || cluster < 0 || cluster >= tr.world->numClusters) return tr.world->novis;
    return tr.world->vis + cluster * tr.world->clusterBytes;
}

// Marks the records the view's cluster can see; a view from the same
// cluster, with the same area mask and r_showcluster untouched, keeps the
// previous view's marks.
static void R_MarkLeaves(void) {
    const worldNode_t *leaf = R_PointInLeaf(tr.viewParms.pvsOrigin);
    const int cluster = leaf->cluster;
    if (tr.viewCluster == cluster && !tr.refdef.areamaskModified && !r_showcluster->modified) return;

    if (r_showcluster->modified || r_showcluster->integer) {
        r_showcluster->modified = qfalse;
        if (r_showcluster->integer) ri.Printf(PRINTLVL_NORMAL, "cluster:%i  area:%i\n", cluster, leaf->area);
    }

    tr.visCount++;
    tr.viewCluster = cluster;
    worldNode_t *nodes = tr.world->nodes;
    if (r_novis->integer || cluster == -1) {
        for (int i = 0; i < tr.world->numnodes; i++)
            if (nodes[i].contents != 1) nodes[i].visStamp = tr.visCount;  // 1: solid
        return;
    }

    const byte *vis = R_ClusterPVS(cluster);
    for (int i = 0; i < tr.world->numnodes; i++) {
        worldNode_t *node = &nodes[i];
        const int c = node->cluster;
        if (c < 0 || c >= tr.world->numClusters) continue;
        if (!(vis[c >> 3] & (1 << (c & 7)))) continue;
        // a closed door hides its area (a leaf in the solid has none)
        if (node->area >= 0 && (tr.refdef.areamask[node->area >> 3] & (1 << (node->area & 7)))) continue;
        for (worldNode_t *parent = node; parent && parent->visStamp != tr.visCount; parent = parent->parent)
            parent->visStamp = tr.visCount;
    }
}

void R_AddWorldSurfaces(void) {
    if (!r_drawworld->integer || (tr.refdef.rdflags & RDF_NOWORLDMODEL)) return;

    tr.currentEntityNum = REFENTITYNUM_WORLD;
    tr.shiftedEntityNum = tr.currentEntityNum << QSORT_ENTITYNUM_SHIFT;

    if (!r_lockpvs->integer) R_MarkLeaves();
    ClearBounds(tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);

    // the world takes the first 32 lights; the scene keeps no more
    if (tr.refdef.num_dlights > 32) tr.refdef.num_dlights = 32;
    const int dlightBits = tr.refdef.num_dlights == 32 ? -1 : (1 << tr.refdef.num_dlights) - 1;
    R_RecursiveWorldNode(tr.world->nodes, 15, dlightBits);
}
