// aas_file.cpp -- the navigation file "maps/%s.aas": the reader, the checks
// every loaded index passes before the world is used, and the writer. The
// file is outside input: a length or offset that leaves the file, or an index
// that leaves its lump, drops the data with one error line and result 7.
#include <climits>
#include <cmath>
#include <cstdlib>

#include "bots/aas_local.h"

// Record size of every lump, in lump order.
static const int aasLumpRecordSize[AAS_LUMPS] = {
    sizeof(aasBBox_t),          sizeof(aasVertex_t),  sizeof(aasPlane_t),        sizeof(aasEdge_t),      sizeof(aasEdgeIndex_t),
    sizeof(aasFace_t),          sizeof(aasFaceIndex_t), sizeof(aasArea_t),       sizeof(aasAreaSettings_t),
    sizeof(aasReachability_t),  sizeof(aasNode_t),    sizeof(aasPortal_t),       sizeof(aasPortalIndex_t), sizeof(aasCluster_t),
};

// Where each lump's array and count live in the world record.
static void **AAS_LumpArray(int lump, int **count) {
    aasWorld_t *w = &aasworld;
    switch (lump) {
    case AASLUMP_BBOXES: *count = &w->numBBoxes; return (void **)&w->bboxes;
    case AASLUMP_VERTEXES: *count = &w->numVertexes; return (void **)&w->vertexes;
    case AASLUMP_PLANES: *count = &w->numPlanes; return (void **)&w->planes;
    case AASLUMP_EDGES: *count = &w->numEdges; return (void **)&w->edges;
    case AASLUMP_EDGEINDEX: *count = &w->edgeIndexSize; return (void **)&w->edgeIndex;
    case AASLUMP_FACES: *count = &w->numFaces; return (void **)&w->faces;
    case AASLUMP_FACEINDEX: *count = &w->faceIndexSize; return (void **)&w->faceIndex;
    case AASLUMP_AREAS: *count = &w->numAreas; return (void **)&w->areas;
    case AASLUMP_AREASETTINGS: *count = &w->numAreaSettings; return (void **)&w->areaSettings;
    case AASLUMP_REACHABILITY: *count = &w->reachabilitySize; return (void **)&w->reachability;
    case AASLUMP_NODES: *count = &w->numNodes; return (void **)&w->nodes;
    case AASLUMP_PORTALS: *count = &w->numPortals; return (void **)&w->portals;
    case AASLUMP_PORTALINDEX: *count = &w->portalIndexSize; return (void **)&w->portalIndex;
    default: *count = &w->numClusters; return (void **)&w->clusters;
    }
}

void AAS_Error(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    Y_vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    botimport.Print(BOTPRINT_FATAL, "%s", text);
}

void AAS_SwapAASData(void) {}

void AAS_DData(unsigned char *data, int size) {
    for (int i = 0; i < size; i++) data[i] ^= (unsigned char)(i * AAS_SCRAMBLE_MULTIPLIER);
}

// The hunk blocks the reader made, lump by lump. The reachability
// computation, the clustering and the optimisation put zone blocks in their
// place; a map load frees those and forgets these.
static void *aasFileLumps[AAS_LUMPS];

void AAS_DumpAASData(void) {
    for (int lump = 0; lump < AAS_LUMPS; lump++) {
        int *count;
        void **array = AAS_LumpArray(lump, &count);
        if (*array) FreeMemory(*array);
        *array = nullptr;
        *count = 0;
        aasFileLumps[lump] = nullptr;
    }
    aasworld.loaded = 0;
    aasworld.initialized = 0;
    aasworld.saveFile = 0;
}

// Drops the lumps the file gave without reading them: after the engine has
// released the hunk the pointers lead into freed memory. The zone blocks
// made since the load are freed.
void AAS_ForgetAASData(void) {
    for (int lump = 0; lump < AAS_LUMPS; lump++) {
        int *count;
        void **array = AAS_LumpArray(lump, &count);
        if (*array && *array != aasFileLumps[lump]) FreeMemory(*array);
        *array = nullptr;
        *count = 0;
        aasFileLumps[lump] = nullptr;
    }
    aasworld.loaded = 0;
    aasworld.initialized = 0;
    aasworld.saveFile = 0;
}

// Reads one lump into a cleared hunk block of length + 1 bytes (an empty lump
// gets one record's worth, so no array is ever null). A lump away from the
// expected offset (124 plus the lengths read so far) costs a warning; the
// file is also sought whenever the lump is not where the last read ended,
// so a lump in its place after one read out of order is read from its own
// bytes. Returns 0 on failure.
static int AAS_LoadAASLump(fileHandle_t fp, int offset, int length, int *lastoffset, int *position, int recordSize,
                           void **array) {
    if (!length) {
        *array = GetClearedHunkMemory(recordSize + 1);
        return 1;
    }
    if (offset != *lastoffset) botimport.Print(BOTPRINT_WARNING, "AAS file not sequentially read\n");
    if (offset != *position && botimport.FS_Seek(fp, offset, FS_ORIGIN_START)) {
        AAS_Error("can't seek to aas lump\n");
        return 0;
    }
    *array = GetClearedHunkMemory(length + 1);
    if (botimport.FS_Read(*array, length, fp) != length) {
        AAS_Error("can't read aas lump\n");
        return 0;
    }
    *lastoffset += length;
    *position = offset + length;
    return 1;
}

// ---------------------------------------------------------------------------
// index checks
// ---------------------------------------------------------------------------

static int AAS_InRange(int value, int count) { return value >= 0 && value < count; }
// first .. first + num - 1 inside a table of size entries
static int AAS_RangeFits(int first, int num, int size) { return first >= 0 && num >= 0 && num <= size - first; }

// 1 when no node leads back to itself through its children, so that every
// walk of the tree ends.
static int AAS_NodesFormATree(void) {
    const int n = aasworld.numNodes;
    if (n < 2) return 1;
    // per node: 0 unseen, 1..3 on the walk (the next child to visit, 3 done), 4 finished
    unsigned char *state = (unsigned char *)GetClearedMemory((uint32_t)n * 5 + 4);
    int *stack = (int *)(state + n + (4 - n % 4) % 4), acyclic = 1;
    for (int root = 1; root < n && acyclic; root++) {
        if (state[root]) continue;
        int depth = 0;
        stack[depth++] = root;
        state[root] = 1;
        while (depth > 0 && acyclic) {
            int top = stack[depth - 1];
            if (state[top] == 3) {
                state[top] = 4;
                depth--;
                continue;
            }
            int child = aasworld.nodes[top].children[state[top] - 1];
            state[top]++;
            if (child <= 0) continue;
            if (state[child] == 0) {
                state[child] = 1;
                stack[depth++] = child;
            } else if (state[child] < 4) {
                acyclic = 0;
            }
        }
    }
    FreeMemory(state);
    return acyclic;
}

// The division into clusters as routing sizes and indexes its tables by it:
// each cluster's counts (areas with reachabilities among its areas, every
// area in one cluster and a portal area in two), each area's number inside
// its cluster, each portal's area and its numbers on both sides, and the
// portals a cluster lists as its own. Run after the plain range checks.
static const char *AAS_CheckClusters(void) {
    const aasWorld_t *w = &aasworld;
    int64_t clusterAreas = 0;
    for (int i = 0; i < w->numClusters; i++) {
        const aasCluster_t *c = &w->clusters[i];
        if (!AAS_RangeFits(0, c->numareas, w->numAreas) || !AAS_RangeFits(0, c->numreachabilityareas, c->numareas)) return "cluster areas";
        clusterAreas += c->numareas;
    }
    if (clusterAreas > (int64_t)w->numAreas + w->numPortals) return "cluster areas";
    for (int i = 0; i < w->numAreaSettings; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        if (s->cluster > 0 && !AAS_InRange(s->clusterareanum, w->clusters[s->cluster].numareas)) return "area cluster number";
        if (s->cluster < 0 && w->portals[-s->cluster].areanum != i) return "area portal";
    }
    // portal 0 is the empty record; real portals join two real clusters
    for (int p = 1; p < w->numPortals; p++) {
        const aasPortal_t *portal = &w->portals[p];
        if (portal->frontcluster < 1 || portal->backcluster < 1) return "portal clusters";
        if (w->areaSettings[portal->areanum].cluster != -p) return "portal area";
        if (!AAS_InRange(portal->clusterareanum[0], w->clusters[portal->frontcluster].numareas) ||
            !AAS_InRange(portal->clusterareanum[1], w->clusters[portal->backcluster].numareas))
            return "portal cluster number";
    }
    for (int i = 0; i < w->portalIndexSize; i++)
        if (w->portalIndex[i] < 1) return "portal index";
    // each cluster's numbers go once each to its areas and the portal sides facing it
    int *first = (int *)GetClearedMemory((uint32_t)(w->numClusters + 1) * sizeof(int));
    for (int c = 0; c < w->numClusters; c++) first[c + 1] = first[c] + w->clusters[c].numareas;
    byte *taken = (byte *)GetClearedMemory((uint32_t)first[w->numClusters] + 1);
    int duplicate = 0;
    auto take = [&](int cluster, int number) { duplicate |= taken[first[cluster] + number]++; };
    for (int i = 0; i < w->numAreaSettings; i++)
        if (w->areaSettings[i].cluster > 0) take(w->areaSettings[i].cluster, w->areaSettings[i].clusterareanum);
    for (int p = 1; p < w->numPortals; p++) {
        take(w->portals[p].frontcluster, w->portals[p].clusterareanum[0]);
        take(w->portals[p].backcluster, w->portals[p].clusterareanum[1]);
    }
    int missing = 0;
    for (int i = 0; i < first[w->numClusters]; i++) missing |= !taken[i];
    FreeMemory(taken);
    FreeMemory(first);
    if (duplicate || missing) return "cluster area numbers";
    for (int c = 0; c < w->numClusters; c++) {
        const aasCluster_t *cluster = &w->clusters[c];
        for (int k = 0; k < cluster->numportals; k++) {
            const aasPortal_t *portal = &w->portals[w->portalIndex[cluster->firstportal + k]];
            if (portal->frontcluster != c && portal->backcluster != c) return "cluster portals";
        }
    }
    return nullptr;
}

// Every index the loaded lumps hold points inside its lump; else the name of
// the first one that does not.
static const char *AAS_CheckIndexes(void) {
    const aasWorld_t *w = &aasworld;
    if (w->numAreaSettings != w->numAreas) return "area settings";
    for (int i = 0; i < w->numEdges; i++)
        if (!AAS_InRange(w->edges[i].v[0], w->numVertexes) || !AAS_InRange(w->edges[i].v[1], w->numVertexes)) return "edge vertex";
    for (int i = 0; i < w->edgeIndexSize; i++) {
        int e = w->edgeIndex[i];
        if (e == INT_MIN || !AAS_InRange(e < 0 ? -e : e, w->numEdges)) return "edge index";
    }
    for (int i = 0; i < w->numFaces; i++) {
        const aasFace_t *f = &w->faces[i];
        if (!AAS_InRange(f->planenum, w->numPlanes)) return "face plane";
        if (!AAS_RangeFits(f->firstedge, f->numedges, w->edgeIndexSize)) return "face edges";
        if (!AAS_InRange(f->frontarea, w->numAreas + (w->numAreas == 0)) || !AAS_InRange(f->backarea, w->numAreas + (w->numAreas == 0)))
            return "face area";
    }
    for (int i = 0; i < w->faceIndexSize; i++) {
        int f = w->faceIndex[i];
        if (f == INT_MIN || !AAS_InRange(f < 0 ? -f : f, w->numFaces)) return "face index";
    }
    for (int i = 0; i < w->numAreas; i++)
        if (!AAS_RangeFits(w->areas[i].firstface, w->areas[i].numfaces, w->faceIndexSize)) return "area faces";
    for (int i = 0; i < w->numAreaSettings; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        if (!AAS_RangeFits(s->firstreachablearea, s->numreachableareas, w->reachabilitySize)) return "area reachabilities";
        if (s->cluster > 0 ? s->cluster >= w->numClusters : (s->cluster == INT_MIN || -s->cluster >= w->numPortals + (s->cluster == 0)))
            return "area cluster";
    }
    // each reachability belongs to one area: routing's reversed links are
    // sized by the lump
    byte *owned = (byte *)GetClearedMemory((uint32_t)w->reachabilitySize + 1);
    int shared = 0;
    for (int i = 0; i < w->numAreaSettings; i++) {
        const aasAreaSettings_t *s = &w->areaSettings[i];
        for (int r = 0; r < s->numreachableareas; r++) shared |= owned[s->firstreachablearea + r]++;
    }
    FreeMemory(owned);
    if (shared) return "shared reachabilities";
    for (int i = 0; i < w->reachabilitySize; i++) {
        const aasReachability_t *r = &w->reachability[i];
        if (!AAS_InRange(r->areanum, w->numAreas)) return "reachability area";
        int type = r->traveltype & TRAVELTYPE_MASK;
        // elevators, jump pads and bobbing platforms keep data of their own there
        if (type == TRAVEL_ELEVATOR || type == TRAVEL_JUMPPAD || type == TRAVEL_FUNCBOB) continue;
        if (r->facenum == INT_MIN || !AAS_InRange(r->facenum < 0 ? -r->facenum : r->facenum, w->numFaces + (w->numFaces == 0)))
            return "reachability face";
        if (r->edgenum == INT_MIN || !AAS_InRange(r->edgenum < 0 ? -r->edgenum : r->edgenum, w->numEdges + (w->numEdges == 0)))
            return "reachability edge";
    }
    for (int i = 0; i < w->numNodes; i++) {
        const aasNode_t *n = &w->nodes[i];
        if (!AAS_InRange(n->planenum, w->numPlanes)) return "node plane";
        for (int side = 0; side < 2; side++) {
            int c = n->children[side];
            if (c > 0 ? c >= w->numNodes : (c == INT_MIN || -c >= w->numAreas + (c == 0))) return "node child";
        }
    }
    if (!AAS_NodesFormATree()) return "node loop";
    for (int i = 0; i < w->numPortals; i++) {
        const aasPortal_t *p = &w->portals[i];
        if (!AAS_InRange(p->areanum, w->numAreas) || !AAS_InRange(p->frontcluster, w->numClusters) ||
            !AAS_InRange(p->backcluster, w->numClusters))
            return "portal";
    }
    for (int i = 0; i < w->portalIndexSize; i++)
        if (!AAS_InRange(w->portalIndex[i], w->numPortals)) return "portal index";
    for (int i = 0; i < w->numClusters; i++)
        if (!AAS_RangeFits(w->clusters[i].firstportal, w->clusters[i].numportals, w->portalIndexSize)) return "cluster portals";
    const char *bad = AAS_CheckClusters();
    if (bad) return bad;
    return nullptr;
}

// Every coordinate of the geometry is a finite number: a NaN or an infinity
// would reach the reachability and trace arithmetic as a position. Else the
// name of the first lump that holds one.
static const char *AAS_CheckCoordinates(void) {
    const aasWorld_t *w = &aasworld;
    auto finite = [](const float *v, int n) {
        for (int i = 0; i < n; i++)
            if (!std::isfinite(v[i])) return false;
        return true;
    };
    for (int i = 0; i < w->numVertexes; i++)
        if (!finite(w->vertexes[i], 3)) return "vertexes";
    for (int i = 0; i < w->numPlanes; i++)
        if (!finite(w->planes[i].normal, 3) || !finite(&w->planes[i].dist, 1)) return "planes";
    for (int i = 0; i < w->numAreas; i++) {
        const aasArea_t *a = &w->areas[i];
        if (!finite(a->mins, 3) || !finite(a->maxs, 3) || !finite(a->center, 3)) return "areas";
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// reading
// ---------------------------------------------------------------------------

int AAS_LoadAASFile(const char *filename) {
    botimport.Print(BOTPRINT_MESSAGE, "trying to load %s\n", filename);
    AAS_DumpAASData();

    fileHandle_t fp = 0;
    int fileLength = botimport.FS_FOpenFile(filename, &fp, FSMODE_READ);
    if (!fp) {
        AAS_Error("can't open %s\n", filename);
        return BOTLIBERR_CANNOT_OPEN_AAS_FILE;
    }
    aasFileHeader_t header;
    memset(&header, 0, sizeof(header));
    if (fileLength < AAS_HEADER_SIZE || botimport.FS_Read(&header, AAS_HEADER_SIZE, fp) != AAS_HEADER_SIZE ||
        LittleLong(header.ident) != AASID) {
        AAS_Error("%s is not an AAS file\n", filename);
        botimport.FS_FCloseFile(fp);
        return BOTLIBERR_WRONG_AAS_FILE_ID;
    }
    header.version = LittleLong(header.version);
    if (header.version != AASVERSION_OLD && header.version != AASVERSION) {
        AAS_Error("aas file %s is version %i, not %i\n", filename, header.version, AASVERSION);
        botimport.FS_FCloseFile(fp);
        return BOTLIBERR_WRONG_AAS_FILE_VERSION;
    }
    if (header.version == AASVERSION) AAS_DData((unsigned char *)&header + 8, AAS_HEADER_SIZE - 8);

    aasworld.bspChecksum = atoi(LibVarGetString("sv_mapChecksum"));
    if (LittleLong(header.bspchecksum) != aasworld.bspChecksum) {
        AAS_Error("aas file %s is out of date\n", filename);
        botimport.FS_FCloseFile(fp);
        return BOTLIBERR_WRONG_AAS_FILE_VERSION;
    }

    int lastoffset = AAS_HEADER_SIZE, position = AAS_HEADER_SIZE;
    for (int lump = 0; lump < AAS_LUMPS; lump++) {
        int offset = LittleLong(header.lumps[lump].fileofs), length = LittleLong(header.lumps[lump].filelen);
        int *count;
        void **array = AAS_LumpArray(lump, &count);
        // a lump must lie inside the file
        if (length < 0 || (length > 0 && (offset < AAS_HEADER_SIZE || offset > fileLength || length > fileLength - offset))) {
            AAS_Error("aas file %s has a bad lump %d (offset %d, length %d)\n", filename, lump, offset, length);
            AAS_DumpAASData();
            botimport.FS_FCloseFile(fp);
            return BOTLIBERR_CANNOT_READ_AAS_LUMP;
        }
        if (!AAS_LoadAASLump(fp, offset, length, &lastoffset, &position, aasLumpRecordSize[lump], array)) {
            AAS_DumpAASData();
            botimport.FS_FCloseFile(fp);
            return BOTLIBERR_CANNOT_READ_AAS_LUMP;
        }
        *count = length / aasLumpRecordSize[lump];
        aasFileLumps[lump] = *array;
    }
    botimport.FS_FCloseFile(fp);

    const char *bad = AAS_CheckIndexes();
    if (bad) {
        AAS_Error("aas file %s has an index out of range (%s)\n", filename, bad);
        AAS_DumpAASData();
        return BOTLIBERR_CANNOT_READ_AAS_LUMP;
    }
    bad = AAS_CheckCoordinates();
    if (bad) {
        AAS_Error("aas file %s has a coordinate that is not a number (%s)\n", filename, bad);
        AAS_DumpAASData();
        return BOTLIBERR_CANNOT_READ_AAS_LUMP;
    }
    aasworld.loaded = 1;
    return BOTLIBERR_NONE;
}

// ---------------------------------------------------------------------------
// writing
// ---------------------------------------------------------------------------

static void AAS_WriteAASLump(fileHandle_t fp, aasFileHeader_t *h, int lump, void *data, int length, int *offset) {
    h->lumps[lump].fileofs = LittleLong(*offset);
    h->lumps[lump].filelen = LittleLong(length);
    if (length > 0) botimport.FS_Write(data, length, fp);
    *offset += length;
}

int AAS_WriteAASFile(const char *filename) {
    botimport.Print(BOTPRINT_MESSAGE, "writing %s\n", filename);
    aasFileHeader_t header;
    memset(&header, 0, sizeof(header));
    header.ident = LittleLong(AASID);
    header.version = LittleLong(AASVERSION);
    header.bspchecksum = LittleLong(aasworld.bspChecksum);

    fileHandle_t fp = 0;
    botimport.FS_FOpenFile(filename, &fp, FSMODE_WRITE);
    if (!fp) {
        botimport.Print(BOTPRINT_ERROR, "error opening %s\n", filename);
        return 0;
    }
    botimport.FS_Write(&header, AAS_HEADER_SIZE, fp);
    int offset = AAS_HEADER_SIZE;
    for (int lump = 0; lump < AAS_LUMPS; lump++) {
        int *count;
        void **array = AAS_LumpArray(lump, &count);
        AAS_WriteAASLump(fp, &header, lump, *array, *count * aasLumpRecordSize[lump], &offset);
    }
    botimport.FS_Seek(fp, 0, FS_ORIGIN_START);
    AAS_DData((unsigned char *)&header + 8, AAS_HEADER_SIZE - 8);
    botimport.FS_Write(&header, AAS_HEADER_SIZE, fp);
    botimport.FS_FCloseFile(fp);
    return 1;
}
