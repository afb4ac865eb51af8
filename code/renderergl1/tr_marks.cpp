// tr_marks.cpp -- decal marks: the world surfaces under a convex polygon
// projected along a vector, cut into pieces on the world's triangles.
#include "renderergl1/tr_local.h"

// Turns a polygon and a projection vector into decal fragments in the caller's buffers.
// R_MarkFragments has R_MarkBegin fill a search record and a bounding box, walks the BSP tree with
// that box to gather candidates, then passes their triangles or grids to helpers that share the
// record. The view counter must advance before the walk, which uses it to recognise surfaces
// already taken. This define caps the candidates; surfaces found past it get no mark.
#define MAX_MARK_SURFACES 64

// Collects the world surfaces in the leaves the box touches that can take
// a mark, each once per query (its view stamp).
static void R_BoxSurfaces_r(worldNode_t *node, const vec3_t mins, const vec3_t maxs, worldSurface_t **list,
                            int listsize, int *listlength, const vec3_t dir) {
    // A contents value of -1 marks an inner node. A box wholly in front of the plane (1) or behind
    // it (2) just descends; a straddling box recurses into the front child and the loop carries on
    // with the back one.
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
        const int type = *surf->data;
        bool rejected = (surf->shader->surfaceFlags & (0x10 | 0x20)) || (surf->shader->contentFlags & 0x40);
        if (!rejected && type == SURFTYPE_FACE) {
            const faceSurface_t *face = (const faceSurface_t *)surf->data;
            const int side = BoxOnPlaneSide(mins, maxs, &face->plane);
            // The box must straddle the face's plane and the face must look against the
            // projection: with dir (0,0,-1), a floor with normal (0,0,1) gives -1 and stays, a
            // wall gives 0 and is dropped.
            rejected = side == 1 || side == 2 || DotProduct(face->plane.normal, dir) > -0.5f;
        } else if (!rejected && type != SURFTYPE_GRID && type != SURFTYPE_TRIANGLES) {
            rejected = true;
        }
        if (rejected) {
            surf->viewStamp = tr.viewCount;
        } else if (surf->viewStamp != tr.viewCount) {
            // One surface can be listed in several leaves; the stamp keeps it from entering the
            // list twice.
            surf->viewStamp = tr.viewCount;
            list[(*listlength)++] = surf;
        }
    }
}

int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, markFragment_t *fragmentBuffer) {
    if (!tr.world || !tr.world->nodes) return 0;  // no world to mark
    markSearch_t q;
    vec3_t mins, maxs;
    if (!R_MarkBegin(&q, numPoints, points, projection, maxPoints, pointBuffer, maxFragments, fragmentBuffer, mins,
                     maxs))
        return 0;
    tr.viewCount++;  // a fresh stamp for this query

    worldSurface_t *surfaces[MAX_MARK_SURFACES];
    int numSurfaces = 0;
    R_BoxSurfaces_r(tr.world->nodes, mins, maxs, surfaces, MAX_MARK_SURFACES, &numSurfaces, q.dir);

    for (int i = 0; i < numSurfaces; i++) {
        const int *data = surfaces[i]->data;
        if (*data == SURFTYPE_GRID) {
            const gridSurface_t *grid = (const gridSurface_t *)data;
            // A nonzero result ends the whole query, and the caller gets the fragments counted so
            // far.
            if (R_MarkGrid(&q, R_GridVerts(grid)[0].xyz, sizeof(bspDrawVert_t), grid->width, grid->height))
                return q.returnedFragments;
        } else if (*data == SURFTYPE_FACE) {
            const faceSurface_t *face = (const faceSurface_t *)data;
            if (DotProduct(face->plane.normal, q.dir) > -0.5f) continue;
            // The indexes start at a byte offset from the face itself, while vertices are counted
            // in floats: index 2 begins at points + 2 * FACE_VERTEX_SIZE.
            const int *indexes = (const int *)((const byte *)face + face->indexOffset);
            const float *points = face->points[0];  // pointCount records follow the first
            for (int k = 0; k + 2 < face->indexCount; k += 3) {
                if (R_MarkTriangle(&q, points + indexes[k] * FACE_VERTEX_SIZE, points + indexes[k + 1] * FACE_VERTEX_SIZE,
                                   points + indexes[k + 2] * FACE_VERTEX_SIZE))
                    return q.returnedFragments;
            }
        } else if (*data == SURFTYPE_TRIANGLES && r_marksOnTriangleMeshes->integer) {
            const triangleSurface_t *tris = (const triangleSurface_t *)data;
            for (int k = 0; k + 2 < tris->indexCount; k += 3) {
                if (R_MarkTriangle(&q, tris->verts[tris->indexes[k]].xyz, tris->verts[tris->indexes[k + 1]].xyz,
                                   tris->verts[tris->indexes[k + 2]].xyz))
                    return q.returnedFragments;
            }
        }
    }
    return q.returnedFragments;
}
