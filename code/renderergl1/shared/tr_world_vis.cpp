// tr_world_vis.cpp -- what the world map tells the engine and the modules:
// the collision model's visibility rows taken over by the loader, the
// entity text token by token, the leaf of a point, the parent links of the
// tree and the point-to-point visibility test.
#include "tr_local.h"

void RE_SetWorldVisData(const byte *vis) { tr.externalVisData = vis; }

qboolean R_GetEntityToken(char *buffer, int size) {
    const char *s = COM_Parse(&s_worldData.entityParsePoint);
    Y_strncpyz(buffer, s, size);
    if (!s_worldData.entityParsePoint && !s[0]) {
        s_worldData.entityParsePoint = s_worldData.entityString;
        return qfalse;
    }
    return qtrue;
}

worldNode_t *R_PointInLeaf(const vec3_t p) {
    if (!tr.world) ri.Error(ERRLVL_DROP, "R_PointInLeaf: bad model");
    worldNode_t *node = tr.world->nodes;
    while (node->contents == -1) {
        const plane_t *plane = node->plane;
        const float d = DotProduct(p, plane->normal) - plane->dist;
        node = d > 0 ? node->children[0] : node->children[1];
    }
    return node;
}

void R_SetParent(worldNode_t *node, worldNode_t *parent) {
    node->parent = parent;
    if (node->contents != -1) return;
    R_SetParent(node->children[0], node);
    R_SetParent(node->children[1], node);
}

qboolean R_inPVS(const vec3_t p1, const vec3_t p2) {
    const worldNode_t *leaf = R_PointInLeaf(p1);
    const byte *vis = ri.CM_ClusterPVS(leaf->cluster);
    leaf = R_PointInLeaf(p2);
    const int c = leaf->cluster;
    if (c < 0 || !vis) return qfalse;
    return (vis[c >> 3] & (1 << (c & 7))) ? qtrue : qfalse;
}
