// aas_optimize.cpp -- compacts the navigation data before a file the library
// completed itself is written: of the face geometry only ladder faces
// survive, with their edges and vertexes, and areas keep only those faces;
// reachabilities are renumbered to the compacted faces and edges. Each old
// vertex, edge and face is copied at most once, in the order areas, faces and
// edges first use it, so compacting compacted data changes nothing.
#include "bots/aas_local.h"

int AAS_KeepEdge(aasEdge_t *edge) {
    (void)edge;
    return 1;
}

int AAS_KeepFace(aasFace_t *face) { return (face->faceflags & FACE_LADDER) ? 1 : 0; }

// A cleared zone block of count records (one spare, so no block is empty).
static void *AAS_OptimizeArray(int count, int recordSize) { return GetClearedMemory((uint32_t)(count + 1) * (uint32_t)recordSize); }

void AAS_OptimizeAlloc(aasOptimized_t *optimized) {
    memset(optimized, 0, sizeof(*optimized));
    optimized->vertexes = (aasVertex_t *)AAS_OptimizeArray(aasworld.numVertexes, sizeof(aasVertex_t));
    optimized->numVertexes = 0;
    optimized->edges = (aasEdge_t *)AAS_OptimizeArray(aasworld.numEdges, sizeof(aasEdge_t));
    optimized->numEdges = 1;
    optimized->edgeIndex = (aasEdgeIndex_t *)AAS_OptimizeArray(aasworld.edgeIndexSize, sizeof(aasEdgeIndex_t));
    optimized->maxEdgeIndexSize = aasworld.edgeIndexSize;
    optimized->faces = (aasFace_t *)AAS_OptimizeArray(aasworld.numFaces, sizeof(aasFace_t));
    optimized->numFaces = 1;
    optimized->faceIndex = (aasFaceIndex_t *)AAS_OptimizeArray(aasworld.faceIndexSize, sizeof(aasFaceIndex_t));
    optimized->maxFaceIndexSize = aasworld.faceIndexSize;
    optimized->areas = (aasArea_t *)AAS_OptimizeArray(aasworld.numAreas, sizeof(aasArea_t));
    optimized->numAreas = aasworld.numAreas;
    // new vertex numbers start at 0, so "not copied yet" is -1
    optimized->vertexOptimizeIndex = (int *)AAS_OptimizeArray(aasworld.numVertexes, sizeof(int));
    memset(optimized->vertexOptimizeIndex, 0xff, (size_t)aasworld.numVertexes * sizeof(int));
    optimized->edgeOptimizeIndex = (int *)AAS_OptimizeArray(aasworld.numEdges, sizeof(int));
    optimized->faceOptimizeIndex = (int *)AAS_OptimizeArray(aasworld.numFaces, sizeof(int));
}

static void AAS_OptimizeFreeMaps(aasOptimized_t *optimized) {
    FreeMemory(optimized->vertexOptimizeIndex);
    FreeMemory(optimized->edgeOptimizeIndex);
    FreeMemory(optimized->faceOptimizeIndex);
    optimized->vertexOptimizeIndex = optimized->edgeOptimizeIndex = optimized->faceOptimizeIndex = nullptr;
}

// Releases everything of a state that is not stored.
static void AAS_OptimizeFree(aasOptimized_t *optimized) {
    void *arrays[] = {optimized->vertexes, optimized->edges, optimized->edgeIndex,
                      optimized->faces,    optimized->faceIndex, optimized->areas};
    for (void *a : arrays) FreeMemory(a);
    AAS_OptimizeFreeMaps(optimized);
}

// Puts one new array and its count in place of the world's (the hunk blocks
// of a loaded file stay with the hunk).
template <typename T>
static void AAS_OptimizeReplace(T **worldArray, int *worldCount, T *array, int count) {
    if (*worldArray) FreeMemory(*worldArray);
    *worldArray = array;
    *worldCount = count;
}

void AAS_OptimizeStore(aasOptimized_t *optimized) {
    aasWorld_t *w = &aasworld;
    AAS_OptimizeReplace(&w->vertexes, &w->numVertexes, optimized->vertexes, optimized->numVertexes);
    AAS_OptimizeReplace(&w->edges, &w->numEdges, optimized->edges, optimized->numEdges);
    AAS_OptimizeReplace(&w->edgeIndex, &w->edgeIndexSize, optimized->edgeIndex, optimized->edgeIndexSize);
    AAS_OptimizeReplace(&w->faces, &w->numFaces, optimized->faces, optimized->numFaces);
    AAS_OptimizeReplace(&w->faceIndex, &w->faceIndexSize, optimized->faceIndex, optimized->faceIndexSize);
    AAS_OptimizeReplace(&w->areas, &w->numAreas, optimized->areas, optimized->numAreas);
    AAS_OptimizeFreeMaps(optimized);
}

int AAS_OptimizeEdge(aasOptimized_t *optimized, int edgenum) {
    if (!edgenum) return 0;  // the dummy stays the dummy
    int old = edgenum < 0 ? -edgenum : edgenum;
    aasEdge_t *edge = &aasworld.edges[old];
    if (!AAS_KeepEdge(edge)) return 0;
    int num = optimized->edgeOptimizeIndex[old];
    if (!num) {
        num = optimized->numEdges++;
        aasEdge_t *copy = &optimized->edges[num];
        for (int i = 0; i < 2; i++) {
            int v = edge->v[i];
            if (optimized->vertexOptimizeIndex[v] < 0) {
                VectorCopy(aasworld.vertexes[v], optimized->vertexes[optimized->numVertexes]);
                optimized->vertexOptimizeIndex[v] = optimized->numVertexes++;
            }
            copy->v[i] = optimized->vertexOptimizeIndex[v];
        }
        optimized->edgeOptimizeIndex[old] = num;
    }
    return edgenum < 0 ? -num : num;
}

int AAS_OptimizeFace(aasOptimized_t *optimized, int facenum) {
    if (!facenum) return 0;
    int old = facenum < 0 ? -facenum : facenum;
    aasFace_t *face = &aasworld.faces[old];
    if (!AAS_KeepFace(face)) return 0;
    int num = optimized->faceOptimizeIndex[old];
    if (!num) {
        // faces whose edge lists overlap could need more room than the old list
        if (face->numedges > optimized->maxEdgeIndexSize - optimized->edgeIndexSize) {
            optimized->overflow = 1;
            return 0;
        }
        num = optimized->numFaces++;
        aasFace_t *copy = &optimized->faces[num];
        *copy = *face;
        copy->numedges = 0;
        copy->firstedge = optimized->edgeIndexSize;
        for (int i = 0; i < face->numedges; i++) {
            optimized->edgeIndex[optimized->edgeIndexSize++] = AAS_OptimizeEdge(optimized, aasworld.edgeIndex[face->firstedge + i]);
            copy->numedges++;
        }
        optimized->faceOptimizeIndex[old] = num;
    }
    return facenum < 0 ? -num : num;
}

void AAS_OptimizeArea(aasOptimized_t *optimized, int areanum) {
    const aasArea_t *area = &aasworld.areas[areanum];
    aasArea_t *copy = &optimized->areas[areanum];
    *copy = *area;
    copy->numfaces = 0;
    copy->firstface = optimized->faceIndexSize;
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = AAS_OptimizeFace(optimized, aasworld.faceIndex[area->firstface + i]);
        if (!facenum) continue;
        if (optimized->faceIndexSize >= optimized->maxFaceIndexSize) {
            optimized->overflow = 1;
            return;
        }
        optimized->faceIndex[optimized->faceIndexSize++] = facenum;
        copy->numfaces++;
    }
}

// The new number of an old face or edge reference with its sign; 0 when it
// was not kept.
static int AAS_OptimizedReference(const int *map, int num) { return num < 0 ? -map[-num] : map[num]; }

void AAS_Optimize(void) {
    aasOptimized_t optimized;
    AAS_OptimizeAlloc(&optimized);
    for (int i = 1; i < aasworld.numAreas && !optimized.overflow; i++) AAS_OptimizeArea(&optimized, i);
    if (optimized.overflow) {
        // only lists that share index entries get here: leave the data as they are
        AAS_OptimizeFree(&optimized);
        botimport.Print(BOTPRINT_WARNING, "AAS data not optimized: face or edge lists overlap\n");
        return;
    }
    for (int i = 0; i < aasworld.reachabilitySize; i++) {
        aasReachability_t *reach = &aasworld.reachability[i];
        int type = reach->traveltype & TRAVELTYPE_MASK;
        // these keep data of their own in the face and edge fields
        if (type == TRAVEL_ELEVATOR || type == TRAVEL_JUMPPAD || type == TRAVEL_FUNCBOB) continue;
        reach->facenum = AAS_OptimizedReference(optimized.faceOptimizeIndex, reach->facenum);
        reach->edgenum = AAS_OptimizedReference(optimized.edgeOptimizeIndex, reach->edgenum);
    }
    AAS_OptimizeStore(&optimized);
    botimport.Print(BOTPRINT_MESSAGE, "AAS data optimized.\n");
}
