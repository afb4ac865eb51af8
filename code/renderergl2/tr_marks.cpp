// tr_marks.cpp -- decal marks: the world surfaces under a convex polygon
// projected along a vector, cut into pieces on the world's triangles (the
// query and the clipping are the shared tr_marks_clip.cpp).
#include "renderergl2/tr_extramath.h"
#include "renderergl2/tr_local.h"

#define MAX_MARK_SURFACES 64

// Collects the world surfaces in the leaves the box touches that can take
// a mark, each once per query (its view mark).
static void R_BoxSurfaces_r(worldNode_t *node, const vec3_t mins, const vec3_t maxs, surfaceGeometry_t **list,
                            int listsize, int *listlength, const vec3_t dir) {
    while (node->contents == -1) {
        const int s = BoxOnPlaneSide(mins, maxs, node->plane);
        if (s == 1) {
            node = node->children[0];
        } else if (s == 2) {
            node = node->children[1];
        } else {
            R_BoxSurfaces_r(node->children[0], mins, maxs, list, listsize, listlength, dir);
            node = node->children[1];
        }
    }

    for (int i = 0; i < node->numMarkSurfaces && *listlength < listsize; i++) {
        worldSurface_t *surf = node->markSurfaces[i];
        int *viewMark = &tr.world->surfacesViewCount[surf - tr.world->surfaces];
        const int type = *surf->data;
        bool rejected = (surf->shader->surfaceFlags & (0x10 | 0x20)) || (surf->shader->contentFlags & 0x40);
        if (!rejected && type == SURFTYPE_FACE) {
            const int side = BoxOnPlaneSide(mins, maxs, &surf->cullinfo.plane);
            rejected = side == 1 || side == 2 || DotProduct(surf->cullinfo.plane.normal, dir) > -0.5f;
        } else if (!rejected && type != SURFTYPE_GRID && type != SURFTYPE_TRIANGLES) {
            rejected = true;
        }
        if (rejected) {
            *viewMark = tr.viewCount;
        } else if (*viewMark != tr.viewCount) {
            *viewMark = tr.viewCount;
            list[(*listlength)++] = (surfaceGeometry_t *)surf->data;
        }
    }
}

// Every triangle of an index list; true once the fragment buffer is full.
static qboolean R_MarkTriangles(markSearch_t *q, const surfaceGeometry_t *g) {
    for (int k = 0; k + 2 < g->numIndexes; k += 3)
        if (R_MarkTriangle(q, g->verts[g->indexes[k]].xyz, g->verts[g->indexes[k + 1]].xyz, g->verts[g->indexes[k + 2]].xyz))
            return qtrue;
    return qfalse;
}

int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, markFragment_t *fragmentBuffer) {
    if (!tr.world || !tr.world->nodes) return 0;  // no world to mark
    markSearch_t q;
    vec3_t mins, maxs;
    if (!R_MarkBegin(&q, numPoints, points, projection, maxPoints, pointBuffer, maxFragments, fragmentBuffer, mins, maxs))
        return 0;
    tr.viewCount++;  // a fresh mark for this query

    surfaceGeometry_t *surfaces[MAX_MARK_SURFACES];
    int numSurfaces = 0;
    R_BoxSurfaces_r(tr.world->nodes, mins, maxs, surfaces, MAX_MARK_SURFACES, &numSurfaces, q.dir);

    for (int i = 0; i < numSurfaces; i++) {
        const surfaceGeometry_t *g = surfaces[i];
        if (g->surfaceType == SURFTYPE_GRID) {
            if (g->numVerts > 0 && R_MarkGrid(&q, g->verts[0].xyz, sizeof(surfaceVertex_t), g->width, g->height))
                break;
        } else if (g->surfaceType == SURFTYPE_FACE) {
            if (DotProduct(g->cullPlane.normal, q.dir) > -0.5f) continue;
            if (R_MarkTriangles(&q, g)) break;
        } else if (g->surfaceType == SURFTYPE_TRIANGLES && r_marksOnTriangleMeshes->integer) {
            if (R_MarkTriangles(&q, g)) break;
        }
    }
    return q.returnedFragments;
}
