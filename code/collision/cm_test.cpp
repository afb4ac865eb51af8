// cm_test.cpp -- the clip world's non-sweeping queries: the leaf of a point,
// the leaves of a box, the contents at a point, cluster visibility rows, and
// area connectivity through open area portals.
#include "collision/cm_local.h"

// ===========================================================================
// leaves
// ===========================================================================

int CM_PointLeafnum_r(const vec3_t p, int num) {
    // Each step picks one child by the side of the plane p lies on. For plane types below 3 only
    // one component of p is read, which relies on the normal being that unit axis.
    while (num >= 0) {
        const clipNode_t *node = cm.nodes + num;
        const plane_t *plane = node->plane;
        float d;
        if (plane->type < 3)
            d = p[plane->type] - plane->dist;
        else
            d = DotProduct(plane->normal, p) - plane->dist;
        num = d < 0 ? node->children[1] : node->children[0];  // on the plane: front
    }
    c_pointcontents++;
    // Leaves are stored as negative child numbers: -1 is leaf 0 and -5 is leaf 4, which leaves 0
    // free to mean the root node.
    return -1 - num;
}

int CM_PointLeafnum(const vec3_t p) {
    if (!cm.numNodes) return 0;
    return CM_PointLeafnum_r(p, 0);
}

void CM_StoreLeafs(leafCollector_t *ll, int nodenum) {
    int leafNum = -1 - nodenum;
    // lastLeaf is set before the room check, so it still follows the walk once the list is full. A
    // leaf with cluster -1 is listed but does not become lastLeaf.
    if (cm.leafs[leafNum].cluster != -1) ll->lastLeaf = leafNum;
    if (ll->count >= ll->maxcount) {
        ll->overflowed = qtrue;
        return;
    }
    ll->list[ll->count++] = leafNum;
}

void CM_BoxLeafnums_r(leafCollector_t *ll, int nodenum) {
    for (;;) {
        if (nodenum < 0) {
            ll->storeLeafs(ll, nodenum);
            return;
        }
        const clipNode_t *node = &cm.nodes[nodenum];
        int s = BoxOnPlaneSide(ll->bounds[0], ll->bounds[1], node->plane);
        // BoxOnPlaneSide gives 1 for wholly in front, 2 for wholly behind and another value for a
        // straddling box. Only the straddling case recurses, into the front child; the back child
        // reuses this loop, which saves stack depth.
        if (s == 1) {
            nodenum = node->children[0];
        } else if (s == 2) {
            nodenum = node->children[1];
        } else {
            CM_BoxLeafnums_r(ll, node->children[0]);
            nodenum = node->children[1];
        }
    }
}

int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf) {
    // without a map there are no leaves
    if (!cm.numNodes) {
        if (lastLeaf) *lastLeaf = 0;
        return 0;
    }
    cm.checkcount++;

    leafCollector_t ll;
    VectorCopy(mins, ll.bounds[0]);
    VectorCopy(maxs, ll.bounds[1]);
    ll.count = 0;
    ll.maxcount = listsize;
    ll.list = list;
    ll.storeLeafs = CM_StoreLeafs;
    ll.lastLeaf = 0;
    ll.overflowed = qfalse;

    CM_BoxLeafnums_r(&ll, 0);

    if (lastLeaf) *lastLeaf = ll.lastLeaf;
    return ll.count;
}

// ===========================================================================
// contents
// ===========================================================================

int CM_PointContents(const vec3_t p, clipHandle_t model) {
    if (!cm.numNodes) return 0;

    // Handle 0 is the world and needs the tree walk to find its leaf; another model carries its
    // brushes in a single leaf of its own.
    const clipLeaf_t *leaf;
    if (model)
        leaf = &CM_ClipHandleToModel(model)->leaf;
    else
        leaf = &cm.leafs[CM_PointLeafnum_r(p, 0)];

    int contents = 0;
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        const clipBrush_t *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
        if (!CM_BoundsIntersectPoint(b->bounds[0], b->bounds[1], p)) continue;

        // inside when on or behind every side
        int i;
        for (i = 0; i < b->numsides; i++) {
            const plane_t *plane = b->sides[i].plane;
            if (DotProduct(p, plane->normal) > plane->dist) break;
        }
        // i reaches numsides only when no side broke the loop. Overlapping brushes each add their
        // bits, so the result is a union of contents.
        if (i == b->numsides) contents |= b->contents;
    }
    return contents;
}

int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin, const vec3_t angles) {
    vec3_t p_l;
    VectorSubtract(p, origin, p_l);

    // the temporary box never rotates
    if (model != TEMP_BOX_HANDLE && (angles[0] || angles[1] || angles[2])) {
        vec3_t forward, right, up, temp;
        AngleVectors(angles, forward, right, up);
        VectorCopy(p_l, temp);
        p_l[0] = DotProduct(temp, forward);
        // The model's y axis points left while AngleVectors gives right, hence the minus. With a
        // yaw of 90, forward is (0, 1, 0), so an offset of (0, 10, 0) becomes (10, 0, 0).
        p_l[1] = -DotProduct(temp, right);
        p_l[2] = DotProduct(temp, up);
    }
    return CM_PointContents(p_l, model);
}

// ===========================================================================
// visibility
// ===========================================================================

byte *CM_ClusterPVS(int cluster) {
    // Without usable visibility the start of the table is returned. Either way the result points
    // into the shared table, so the caller does not own it.
    if (cluster < 0 || cluster >= cm.numClusters || !cm.vised) return cm.visibility;
    return cm.visibility + cluster * cm.clusterBytes;
}

// ===========================================================================
// areas
// ===========================================================================

void CM_FloodArea_r(int areaNum, int floodnum) {
    clipArea_t *area = &cm.areas[areaNum];
    // A matching floodvalid means this pass has been here. Meeting another floodnum would need a
    // one-way connection, since an earlier flood would otherwise have reached this area too.
    if (area->floodvalid == cm.floodvalid) {
        if (area->floodnum == floodnum) return;
        Com_Error(ERRLVL_DROP, "FloodArea_r: reflooded");
    }
    // The marks must be set before the recursion, or two areas joined to each other would call
    // back and forth without end.
    area->floodnum = floodnum;
    area->floodvalid = cm.floodvalid;

    const int *con = cm.areaPortals + areaNum * cm.numAreas;
    for (int i = 0; i < cm.numAreas; i++) {
        if (con[i] > 0) CM_FloodArea_r(i, floodnum);
    }
}

void CM_FloodAreaConnections(void) {
    // Raising floodvalid makes the marks of the previous pass stale without clearing them. With
    // three areas and only 0 and 1 joined, the flood numbers become 1, 1 and 2.
    cm.floodvalid++;
    int floodnum = 0;
    for (int i = 0; i < cm.numAreas; i++) {
        if (cm.areas[i].floodvalid == cm.floodvalid) continue;
        floodnum++;
        CM_FloodArea_r(i, floodnum);
    }
}

void CM_AdjustAreaPortalState(int area1, int area2, qboolean open) {
    if (area1 < 0 || area2 < 0) return;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas) Com_Error(ERRLVL_DROP, "CM_ChangeAreaPortalState: bad area number");

    // The entries are counts, not flags: two open portals between the same areas give 2, and
    // closing one leaves 1, still connected. Both directions change together to keep the table
    // symmetric for the flood.
    if (open) {
        cm.areaPortals[area1 * cm.numAreas + area2]++;
        cm.areaPortals[area2 * cm.numAreas + area1]++;
    } else {
        cm.areaPortals[area1 * cm.numAreas + area2]--;
        cm.areaPortals[area2 * cm.numAreas + area1]--;
        if (cm.areaPortals[area2 * cm.numAreas + area1] < 0) Com_Error(ERRLVL_DROP, "CM_AdjustAreaPortalState: negative reference count");
    }
    CM_FloodAreaConnections();
}

qboolean CM_AreasConnected(int area1, int area2) {
    if (cm_noAreas && cm_noAreas->integer) return qtrue;
    if (area1 < 0 || area2 < 0) return qfalse;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas) Com_Error(ERRLVL_DROP, "area >= cm.numAreas");
    // Compares the numbers left by the last CM_FloodAreaConnections, so a change to areaPortals
    // has no effect here until that has run again.
    return cm.areas[area1].floodnum == cm.areas[area2].floodnum ? qtrue : qfalse;
}

int CM_WriteAreaBits(byte *buffer, int area) {
    int bytes = (cm.numAreas + 7) >> 3;  // 0 without a map: nothing is written

    // an area outside the map counts as none
    if ((cm_noAreas && cm_noAreas->integer) || area < 0 || area >= cm.numAreas) {
        memset(buffer, 255, (size_t)bytes);
        return bytes;
    }

    int floodnum = cm.areas[area].floodnum;
    for (int i = 0; i < cm.numAreas; i++) {
        // Bits are only added, so the caller must pass a buffer whose bits it wants kept, normally
        // zeroed. Area 10 is bit 2 of byte 1.
        if (cm.areas[i].floodnum == floodnum) buffer[i >> 3] |= (byte)(1 << (i & 7));
    }
    return bytes;
}

// ===========================================================================
// bounds
// ===========================================================================

qboolean CM_BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2) {
    for (int i = 0; i < 3; i++) {
        // The epsilon widens the boxes, so boxes that just touch count as intersecting and
        // rounding does not drop a contact.
        if (maxs[i] < mins2[i] - CLIP_BOX_EPSILON || mins[i] > maxs2[i] + CLIP_BOX_EPSILON) return qfalse;
    }
    return qtrue;
}

qboolean CM_BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t point) {
    for (int i = 0; i < 3; i++) {
        if (maxs[i] < point[i] - CLIP_BOX_EPSILON || mins[i] > point[i] + CLIP_BOX_EPSILON) return qfalse;
    }
    return qtrue;
}
