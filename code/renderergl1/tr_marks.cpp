// tr_marks.cpp -- decal marks: the world surfaces under a convex polygon
// projected along a vector, cut into pieces on the world's triangles.
#include "renderergl1/tr_local.h"

#define MAX_MARK_SURFACES 64
#define MAX_MARK_PLANES (MAX_VERTS_ON_POLY + 2)

// Collects the world surfaces in the leaves the box touches that can take
// a mark, each once per query (its view stamp).
static void R_BoxSurfaces_r(worldNode_t *node, const vec3_t mins, const vec3_t maxs, worldSurface_t **list,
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
        const int type = *surf->data;
        bool rejected = (surf->shader->surfaceFlags & (0x10 | 0x20)) || (surf->shader->contentFlags & 0x40);
        if (!rejected && type == SURFTYPE_FACE) {
            const faceSurface_t *face = (const faceSurface_t *)surf->data;
            const int side = BoxOnPlaneSide(mins, maxs, &face->plane);
            rejected = side == 1 || side == 2 || DotProduct(face->plane.normal, dir) > -0.5f;
        } else if (!rejected && type != SURFTYPE_GRID && type != SURFTYPE_TRIANGLES) {
            rejected = true;
        }
        if (rejected) {
            surf->viewStamp = tr.viewCount;
        } else if (surf->viewStamp != tr.viewCount) {
            surf->viewStamp = tr.viewCount;
            list[(*listlength)++] = surf;
        }
    }
}

// The fast normalisation of the mark code: scaled by the approximate
// inverse square root of the squared length.
static void R_FastNormalize(vec3_t v) {
    const float lengthSq = DotProduct(v, v);
    if (lengthSq > 0) VectorScale(v, Y_rsqrt(lengthSq), v);
}

int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, markFragment_t *fragmentBuffer) {
    if (numPoints <= 0) return 0;
    if (!tr.world || !tr.world->nodes) return 0;  // no world to mark
    // no room for any piece: the buffers are not touched
    if (maxFragments <= 0 || maxPoints <= 0) return 0;

    tr.viewCount++;  // a fresh stamp for this query

    vec3_t projectionDir;
    VectorNormalize2(projection, projectionDir);

    // the box over every point, its projection and a little behind it
    vec3_t mins, maxs;
    ClearBounds(mins, maxs);
    for (int i = 0; i < numPoints; i++) {
        vec3_t temp;
        AddPointToBounds(points[i], mins, maxs);
        VectorAdd(points[i], projection, temp);
        AddPointToBounds(temp, mins, maxs);
        VectorMA(points[i], -20, projectionDir, temp);
        AddPointToBounds(temp, mins, maxs);
    }

    if (numPoints > MAX_VERTS_ON_POLY) numPoints = MAX_VERTS_ON_POLY;

    // a side plane for each edge of the outline, then near and far
    vec3_t normals[MAX_MARK_PLANES];
    float dists[MAX_MARK_PLANES];
    for (int i = 0; i < numPoints; i++) {
        vec3_t v1, negProjection;
        VectorSubtract(points[(i + 1) % numPoints], points[i], v1);
        VectorNegate(projection, negProjection);
        CrossProduct(v1, negProjection, normals[i]);
        R_FastNormalize(normals[i]);
        dists[i] = DotProduct(normals[i], points[i]);
    }
    VectorCopy(projectionDir, normals[numPoints]);
    dists[numPoints] = DotProduct(normals[numPoints], points[0]) - 32;
    VectorNegate(projectionDir, normals[numPoints + 1]);
    dists[numPoints + 1] = DotProduct(normals[numPoints + 1], points[0]) - 20;
    const int numPlanes = numPoints + 2;

    worldSurface_t *surfaces[MAX_MARK_SURFACES];
    int numSurfaces = 0;
    R_BoxSurfaces_r(tr.world->nodes, mins, maxs, surfaces, MAX_MARK_SURFACES, &numSurfaces, projectionDir);

    int returnedPoints = 0, returnedFragments = 0;
    vec3_t clipPoints[2][MAX_VERTS_ON_POLY];
    auto addTriangle = [&](const float *a, const float *b, const float *c) {
        VectorCopy(a, clipPoints[0][0]);
        VectorCopy(b, clipPoints[0][1]);
        VectorCopy(c, clipPoints[0][2]);
        R_AddMarkFragments(3, clipPoints, numPlanes, normals, dists, maxPoints, pointBuffer, maxFragments,
                           fragmentBuffer, &returnedPoints, &returnedFragments);
        return returnedFragments == maxFragments;
    };

    for (int i = 0; i < numSurfaces; i++) {
        const int *data = surfaces[i]->data;
        if (*data == SURFTYPE_GRID) {
            const gridSurface_t *grid = (const gridSurface_t *)data;
            const bspDrawVert_t *verts = R_GridVerts(grid);
            for (int m = 0; m < grid->height - 1; m++) {
                for (int c = 0; c < grid->width - 1; c++) {
                    const bspDrawVert_t *v = verts + m * grid->width + c;
                    const float *p0 = v[0].xyz, *p1 = v[1].xyz, *pw = v[grid->width].xyz, *pw1 = v[grid->width + 1].xyz;
                    vec3_t e1, e2, normal;
                    VectorSubtract(p0, pw, e1);
                    VectorSubtract(p1, pw, e2);
                    CrossProduct(e1, e2, normal);
                    R_FastNormalize(normal);
                    if (DotProduct(normal, projectionDir) < -0.1f && addTriangle(p0, pw, p1)) return returnedFragments;

                    VectorSubtract(p1, pw, e1);
                    VectorSubtract(pw1, pw, e2);
                    CrossProduct(e1, e2, normal);
                    R_FastNormalize(normal);
                    if (DotProduct(normal, projectionDir) < -0.05f && addTriangle(p1, pw, pw1))
                        return returnedFragments;
                }
            }
        } else if (*data == SURFTYPE_FACE) {
            const faceSurface_t *face = (const faceSurface_t *)data;
            if (DotProduct(face->plane.normal, projectionDir) > -0.5f) continue;
            const int *indexes = (const int *)((const byte *)face + face->indexOffset);
            const float *points = face->points[0];  // pointCount records follow the first
            for (int k = 0; k + 2 < face->indexCount; k += 3) {
                if (addTriangle(points + indexes[k] * FACE_VERTEX_SIZE, points + indexes[k + 1] * FACE_VERTEX_SIZE,
                                points + indexes[k + 2] * FACE_VERTEX_SIZE))
                    return returnedFragments;
            }
        } else if (*data == SURFTYPE_TRIANGLES && r_marksOnTriangleMeshes->integer) {
            const triangleSurface_t *tris = (const triangleSurface_t *)data;
            for (int k = 0; k + 2 < tris->indexCount; k += 3) {
                if (addTriangle(tris->verts[tris->indexes[k]].xyz, tris->verts[tris->indexes[k + 1]].xyz,
                                tris->verts[tris->indexes[k + 2]].xyz))
                    return returnedFragments;
            }
        }
    }
    return returnedFragments;
}
