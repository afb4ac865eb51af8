// cm_load.cpp -- loading a world map into the clip world `cm`: the file is
// read whole, its header and every lump range checked, then the lumps are
// turned into the clip world's records in a fixed order. Also the inline
// models, the clip handle lookup and the temporary box.
//
// Maps arrive in downloaded archives: every index that a later query follows
// is checked against the lump it points into, and a bad map is a drop error
// that names the map.
#include <pthread.h>

#include <climits>
#include <cstddef>
#include <cstdlib>

#include "collision/cm_local.h"

clipWorld_t cm;
int last_checksum;

int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;

cvarRecord_t *cm_noAreas;
cvarRecord_t *cm_noCurves;
cvarRecord_t *cm_playerCurveClip;

clipModel_t box_model;
plane_t *box_planes;
clipBrush_t *box_brush;

#define BOX_BRUSHES 1
#define BOX_SIDES 6
#define BOX_LEAFBRUSHES 1
#define BOX_PLANES 12

// ===========================================================================
// the file being loaded
// ===========================================================================

// Valid only while a map is being loaded.
static struct {
    const char *name;
    const byte *base;
    int length;
    bspLump_t lumps[BSP_NUM_LUMPS];
    int modelLeafBrushes;   // room after the map's leaf brushes for inline models' lists
    int modelLeafSurfaces;  // the same for leaf surfaces
} cmf;

// A damaged map: a drop error naming the map and what is wrong.
Y_NORETURN static void CM_BadMap(const char *fmt, ...) Y_PRINTF(1, 2);
static void CM_BadMap(const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    Y_vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    Com_Error(ERRLVL_DROP, "CM_LoadMap: %s: %s", cmf.name, text);
}

static int CMod_LumpLength(int lump) { return cmf.lumps[lump].filelen; }

// Record count of a lump; a length that is not a whole number of records is
// the "funny" error with the caller's message.
static int CMod_LumpCount(int lump, int recordSize, const char *funny) {
    int len = cmf.lumps[lump].filelen;
    if (len % recordSize) Com_Error(ERRLVL_DROP, "%s", funny);
    return len / recordSize;
}

// Records of a lump are copied out one by one: lump offsets need not be
// aligned for the record type.
static void CMod_ReadRecord(int lump, int index, int recordSize, void *out) {
    memcpy(out, cmf.base + cmf.lumps[lump].fileofs + (size_t)index * (size_t)recordSize, (size_t)recordSize);
}

// Little-endian fields read in place from the file's bytes, inline: a map
// has tens of thousands of records, and a call per field would cost as much
// as the rest of their loading.
static inline int CMod_Le32(const byte *p) {
    return (int)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

static inline float CMod_LeFloat(const byte *p) {
    uint32_t bits = (uint32_t)CMod_Le32(p);
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

static const byte *CMod_LumpBytes(int lump) { return cmf.base + cmf.lumps[lump].fileofs; }

static int CMod_ReadInt(int lump, int index) { return CMod_Le32(CMod_LumpBytes(lump) + (size_t)index * 4); }

// first..first+count-1 must lie inside 0..limit-1.
static qboolean CMod_RunInside(int first, int count, int limit) { return first >= 0 && count >= 0 && (int64_t)first + count <= limit; }

static void CMod_CheckAlloc(int64_t bytes) {
    if (bytes < 0 || bytes > INT_MAX / 2) CM_BadMap("needs %lld bytes of memory", (long long)bytes);
}

static void *CMod_Alloc(int64_t bytes) {
    CMod_CheckAlloc(bytes);
    return Hunk_Alloc((int)bytes, HUNKPREF_HIGH);
}

// For arrays whose every record the loader writes in full.
static void *CMod_AllocUncleared(int64_t bytes) {
    CMod_CheckAlloc(bytes);
    return Hunk_AllocUncleared((int)bytes, HUNKPREF_HIGH);
}

// ===========================================================================
// lumps, in load order
// ===========================================================================

static void CMod_LoadShaders(void) {
    int count = CMod_LumpCount(BSPLUMP_SHADERS, sizeof(bspShader_t), "CMod_LoadShaders: funny lump size");
    if (count < 1) Com_Error(ERRLVL_DROP, "Map with no shaders");
    cm.shaders = (bspShader_t *)CMod_Alloc((int64_t)count * sizeof(bspShader_t));
    cm.numShaders = count;
    for (int i = 0; i < count; i++) {
        bspShader_t *out = &cm.shaders[i];
        CMod_ReadRecord(BSPLUMP_SHADERS, i, sizeof(*out), out);
        out->surfaceFlags = LittleLong(out->surfaceFlags);
        out->contentFlags = LittleLong(out->contentFlags);
    }
}

static void CMod_LoadLeafs(void) {
    int count = CMod_LumpCount(BSPLUMP_LEAFS, sizeof(bspLeaf_t), "MOD_LoadBmodel: funny lump size");
    if (count < 1) Com_Error(ERRLVL_DROP, "Map with no leafs");
    int leafBrushes = CMod_LumpLength(BSPLUMP_LEAFBRUSHES) / 4;
    int leafSurfaces = CMod_LumpLength(BSPLUMP_LEAFSURFACES) / 4;

    // every leaf is written below; the count is published once all are
    cm.leafs = (clipLeaf_t *)CMod_AllocUncleared((int64_t)count * sizeof(clipLeaf_t));
    const byte *in = CMod_LumpBytes(BSPLUMP_LEAFS);
    for (int i = 0; i < count; i++, in += sizeof(bspLeaf_t)) {
        clipLeaf_t *out = &cm.leafs[i];
        out->cluster = CMod_Le32(in + offsetof(bspLeaf_t, cluster));
        out->area = CMod_Le32(in + offsetof(bspLeaf_t, area));
        out->firstLeafBrush = CMod_Le32(in + offsetof(bspLeaf_t, firstLeafBrush));
        out->numLeafBrushes = CMod_Le32(in + offsetof(bspLeaf_t, numLeafBrushes));
        out->firstLeafSurface = CMod_Le32(in + offsetof(bspLeaf_t, firstLeafSurface));
        out->numLeafSurfaces = CMod_Le32(in + offsetof(bspLeaf_t, numLeafSurfaces));

        // every cluster and area is made of leaves, so neither can reach the
        // leaf count; areas also have to fit a snapshot's area bits
        if (out->cluster < -1 || out->cluster >= count) CM_BadMap("leaf %i has a bad cluster %i", i, out->cluster);
        if (out->area < -1 || out->area >= MAX_MAP_AREAS) CM_BadMap("leaf %i has a bad area %i", i, out->area);
        if (!CMod_RunInside(out->firstLeafBrush, out->numLeafBrushes, leafBrushes))
            CM_BadMap("leaf %i has bad leaf brushes %i+%i", i, out->firstLeafBrush, out->numLeafBrushes);
        if (!CMod_RunInside(out->firstLeafSurface, out->numLeafSurfaces, leafSurfaces))
            CM_BadMap("leaf %i has bad leaf surfaces %i+%i", i, out->firstLeafSurface, out->numLeafSurfaces);

        if (out->cluster >= cm.numClusters) cm.numClusters = out->cluster + 1;
        if (out->area >= cm.numAreas) cm.numAreas = out->area + 1;
    }
    cm.numLeafs = count;

    cm.areas = (clipArea_t *)CMod_Alloc((int64_t)cm.numAreas * sizeof(clipArea_t));
    cm.areaPortals = (int *)CMod_Alloc((int64_t)cm.numAreas * cm.numAreas * sizeof(int));
}

static void CMod_LoadLeafBrushes(void) {
    int count = CMod_LumpCount(BSPLUMP_LEAFBRUSHES, 4, "MOD_LoadBmodel: funny lump size");
    int brushes = CMod_LumpLength(BSPLUMP_BRUSHES) / (int)sizeof(bspBrush_t);
    cm.leafbrushes = (int *)CMod_Alloc(((int64_t)count + BOX_LEAFBRUSHES + cmf.modelLeafBrushes) * sizeof(int));
    cm.numLeafBrushes = count;
    const byte *in = CMod_LumpBytes(BSPLUMP_LEAFBRUSHES);
    int *out = cm.leafbrushes;
    for (int i = 0; i < count; i++) {
        int v = CMod_Le32(in + (size_t)i * 4);
        if ((unsigned)v >= (unsigned)brushes) CM_BadMap("leaf brush %i names a bad brush %i", i, v);
        out[i] = v;
    }
}

static void CMod_LoadLeafSurfaces(void) {
    int count = CMod_LumpCount(BSPLUMP_LEAFSURFACES, 4, "MOD_LoadBmodel: funny lump size");
    int surfaces = CMod_LumpLength(BSPLUMP_SURFACES) / (int)sizeof(bspSurface_t);
    cm.leafsurfaces = (int *)CMod_Alloc(((int64_t)count + cmf.modelLeafSurfaces) * sizeof(int));
    cm.numLeafSurfaces = count;
    const byte *in = CMod_LumpBytes(BSPLUMP_LEAFSURFACES);
    int *out = cm.leafsurfaces;
    for (int i = 0; i < count; i++) {
        int v = CMod_Le32(in + (size_t)i * 4);
        if ((unsigned)v >= (unsigned)surfaces) CM_BadMap("leaf surface %i names a bad surface %i", i, v);
        out[i] = v;
    }
}

static void CMod_LoadPlanes(void) {
    int count = CMod_LumpCount(BSPLUMP_PLANES, sizeof(bspPlane_t), "MOD_LoadBmodel: funny lump size");
    if (count < 1) Com_Error(ERRLVL_DROP, "Map with no planes");
    cm.planes = (plane_t *)CMod_Alloc(((int64_t)count + BOX_PLANES) * sizeof(plane_t));
    cm.numPlanes = count;
    const byte *in = CMod_LumpBytes(BSPLUMP_PLANES);
    for (int i = 0; i < count; i++, in += sizeof(bspPlane_t)) {
        plane_t *out = &cm.planes[i];
        for (int j = 0; j < 3; j++) out->normal[j] = CMod_LeFloat(in + 4 * j);
        out->dist = CMod_LeFloat(in + offsetof(bspPlane_t, dist));
        out->type = PLANE_NON_AXIAL;
        for (int j = 0; j < 3; j++) {
            if (out->normal[j] == 1.0f) {
                out->type = (byte)j;
                break;
            }
        }
        SetPlaneSignbits(out);
    }
}

static void CMod_LoadBrushSides(void) {
    int count = CMod_LumpCount(BSPLUMP_BRUSHSIDES, sizeof(bspBrushSide_t), "MOD_LoadBmodel: funny lump size");
    // every side is written below, the box hull's by CM_InitBoxHull
    cm.brushsides = (clipBrushSide_t *)CMod_AllocUncleared(((int64_t)count + BOX_SIDES) * sizeof(clipBrushSide_t));
    // the world's tables in locals: the stores below could otherwise be
    // taken to change them
    const byte *in = CMod_LumpBytes(BSPLUMP_BRUSHSIDES);
    clipBrushSide_t *out = cm.brushsides;
    plane_t *planes = cm.planes;
    const bspShader_t *shaders = cm.shaders;
    const unsigned numPlanes = (unsigned)cm.numPlanes, numShaders = (unsigned)cm.numShaders;
    for (int i = 0; i < count; i++, in += sizeof(bspBrushSide_t), out++) {
        int planeNum = CMod_Le32(in + offsetof(bspBrushSide_t, planeNum));
        int shaderNum = CMod_Le32(in + offsetof(bspBrushSide_t, shaderNum));
        if ((unsigned)shaderNum >= numShaders) Com_Error(ERRLVL_DROP, "CMod_LoadBrushSides: bad shaderNum: %i", shaderNum);
        if ((unsigned)planeNum >= numPlanes) CM_BadMap("brush side %i has a bad plane %i", i, planeNum);
        out->plane = &planes[planeNum];
        out->surfaceFlags = shaders[shaderNum].surfaceFlags;
        out->shaderNum = shaderNum;
    }
    cm.numBrushSides = count;  // published once every side is written
}

static void CMod_LoadBrushes(void) {
    int count = CMod_LumpCount(BSPLUMP_BRUSHES, sizeof(bspBrush_t), "MOD_LoadBmodel: funny lump size");
    cm.brushes = (clipBrush_t *)CMod_Alloc(((int64_t)count + BOX_BRUSHES) * sizeof(clipBrush_t));
    cm.numBrushes = count;
    const byte *in = CMod_LumpBytes(BSPLUMP_BRUSHES);
    clipBrush_t *out = cm.brushes;
    clipBrushSide_t *sides = cm.brushsides;
    const bspShader_t *shaders = cm.shaders;
    const int numSides = cm.numBrushSides;
    const unsigned numShaders = (unsigned)cm.numShaders;
    for (int i = 0; i < count; i++, in += sizeof(bspBrush_t), out++) {
        int firstSide = CMod_Le32(in + offsetof(bspBrush_t, firstSide));
        int sideCount = CMod_Le32(in + offsetof(bspBrush_t, numSides));
        int shaderNum = CMod_Le32(in + offsetof(bspBrush_t, shaderNum));
        if ((unsigned)shaderNum >= numShaders) Com_Error(ERRLVL_DROP, "CMod_LoadBrushes: bad shaderNum: %i", shaderNum);
        if (!CMod_RunInside(firstSide, sideCount, numSides)) CM_BadMap("brush %i has bad sides %i+%i", i, firstSide, sideCount);
        out->numsides = sideCount;
        out->shaderNum = shaderNum;
        out->sides = sides + firstSide;
        out->contents = shaders[shaderNum].contentFlags;

        if (sideCount < 6) {
            // no bounding sides to take the bounds from: an empty box that
            // no query overlaps
            ClearBounds(out->bounds[0], out->bounds[1]);
            continue;
        }
        const clipBrushSide_t *s = sides + firstSide;
        out->bounds[0][0] = -s[0].plane->dist;
        out->bounds[1][0] = s[1].plane->dist;
        out->bounds[0][1] = -s[2].plane->dist;
        out->bounds[1][1] = s[3].plane->dist;
        out->bounds[0][2] = -s[4].plane->dist;
        out->bounds[1][2] = s[5].plane->dist;
    }
}

static void CMod_LoadSubmodels(void) {
    int count = CMod_LumpCount(BSPLUMP_MODELS, sizeof(bspModel_t), "CMod_LoadSubmodels: funny lump size");
    if (count < 1) Com_Error(ERRLVL_DROP, "Map with no models");
    if (count > MAX_SUBMODELS) Com_Error(ERRLVL_DROP, "MAX_SUBMODELS exceeded");
    // the handles from the temporary capsule's up name the temporary model
    if (count > TEMP_CAPSULE_HANDLE) CM_BadMap("%i inline models, more than the %i that clip handles leave room for", count, TEMP_CAPSULE_HANDLE);
    int surfaces = CMod_LumpLength(BSPLUMP_SURFACES) / (int)sizeof(bspSurface_t);

    cm.cmodels = (clipModel_t *)CMod_Alloc((int64_t)count * sizeof(clipModel_t));
    cm.numSubModels = count;

    // inline models' private lists go after the map's own lists (and the
    // temporary box's leaf brush)
    int nextLeafBrush = cm.numLeafBrushes + BOX_LEAFBRUSHES;
    int nextLeafSurface = cm.numLeafSurfaces;

    for (int i = 0; i < count; i++) {
        bspModel_t in;
        CMod_ReadRecord(BSPLUMP_MODELS, i, sizeof(in), &in);
        clipModel_t *out = &cm.cmodels[i];
        for (int j = 0; j < 3; j++) {
            out->mins[j] = LittleFloat(in.mins[j]) - 1;
            out->maxs[j] = LittleFloat(in.maxs[j]) + 1;
        }
        if (i == 0) continue;  // the world answers through the tree

        int firstBrush = LittleLong(in.firstBrush), numBrushes = LittleLong(in.numBrushes);
        int firstSurface = LittleLong(in.firstSurface), numSurfaces = LittleLong(in.numSurfaces);
        if (!CMod_RunInside(firstBrush, numBrushes, cm.numBrushes)) CM_BadMap("model %i has bad brushes %i+%i", i, firstBrush, numBrushes);
        if (!CMod_RunInside(firstSurface, numSurfaces, surfaces))
            CM_BadMap("model %i has bad surfaces %i+%i", i, firstSurface, numSurfaces);

        out->leaf.firstLeafBrush = nextLeafBrush;
        out->leaf.numLeafBrushes = numBrushes;
        for (int j = 0; j < numBrushes; j++) cm.leafbrushes[nextLeafBrush++] = firstBrush + j;

        out->leaf.firstLeafSurface = nextLeafSurface;
        out->leaf.numLeafSurfaces = numSurfaces;
        for (int j = 0; j < numSurfaces; j++) cm.leafsurfaces[nextLeafSurface++] = firstSurface + j;
    }
}

// Returns the node count; the caller publishes it once the whole map loaded,
// so that a load that fails later leaves a world that answers as empty.
static int CMod_LoadNodes(void) {
    int count = CMod_LumpCount(BSPLUMP_NODES, sizeof(bspNode_t), "MOD_LoadBmodel: funny lump size");
    if (count < 1) Com_Error(ERRLVL_DROP, "Map has no nodes");
    // every node is written below
    cm.nodes = (clipNode_t *)CMod_AllocUncleared((int64_t)count * sizeof(clipNode_t));
    const byte *in = CMod_LumpBytes(BSPLUMP_NODES);
    for (int i = 0; i < count; i++, in += sizeof(bspNode_t)) {
        clipNode_t *out = &cm.nodes[i];
        int planeNum = CMod_Le32(in + offsetof(bspNode_t, planeNum));
        if ((unsigned)planeNum >= (unsigned)cm.numPlanes) CM_BadMap("node %i has a bad plane %i", i, planeNum);
        out->plane = &cm.planes[planeNum];
        for (int j = 0; j < 2; j++) {
            int child = CMod_Le32(in + offsetof(bspNode_t, children) + 4 * j);
            // node children come after their parent, so every descent ends
            if (child >= 0 ? (child <= i || child >= count) : (-1 - child >= cm.numLeafs))
                CM_BadMap("node %i has a bad child %i", i, child);
            out->children[j] = child;
        }
    }
    return count;
}

static void CMod_LoadEntityString(void) {
    int len = CMod_LumpLength(BSPLUMP_ENTITIES);
    // one byte more than the lump: the text is zero-terminated even when the
    // file's is not
    cm.entityString = (char *)CMod_Alloc((int64_t)len + 1);
    cm.numEntityChars = len;
    memcpy(cm.entityString, cmf.base + cmf.lumps[BSPLUMP_ENTITIES].fileofs, (size_t)len);
    cm.entityString[len] = 0;
}

static void CMod_LoadVisibility(void) {
    int len = CMod_LumpLength(BSPLUMP_VISIBILITY);
    if (!len) {
        cm.clusterBytes = (cm.numClusters + 31) & ~31;
        cm.visibility = (byte *)CMod_Alloc(cm.clusterBytes);
        memset(cm.visibility, 255, (size_t)cm.clusterBytes);
        return;
    }
    if (len < BSP_VIS_HEADER_BYTES) CM_BadMap("visibility lump of %i bytes has no header", len);

    cm.vised = qtrue;
    int numClusters = CMod_ReadInt(BSPLUMP_VISIBILITY, 0);
    int clusterBytes = CMod_ReadInt(BSPLUMP_VISIBILITY, 1);
    // the rows must hold a bit for every cluster, and all of them (at least
    // the first, which answers for clusters out of range) must be in the lump
    if (numClusters < 0 || clusterBytes < 0 || (int64_t)clusterBytes * 8 < numClusters ||
        BSP_VIS_HEADER_BYTES + (int64_t)(numClusters > 0 ? numClusters : 1) * clusterBytes > len)
        CM_BadMap("visibility of %i clusters of %i bytes does not fit its %i bytes", numClusters, clusterBytes, len);
    for (int i = 0; i < cm.numLeafs; i++) {
        if (cm.leafs[i].cluster >= numClusters) CM_BadMap("leaf %i has cluster %i of only %i", i, cm.leafs[i].cluster, numClusters);
    }
    cm.numClusters = numClusters;
    cm.clusterBytes = clusterBytes;
    cm.visibility = (byte *)CMod_Alloc(len - BSP_VIS_HEADER_BYTES);
    memcpy(cm.visibility, cmf.base + cmf.lumps[BSPLUMP_VISIBILITY].fileofs + BSP_VIS_HEADER_BYTES, (size_t)(len - BSP_VIS_HEADER_BYTES));
}

static void CMod_LoadPatches(void) {
    int count = CMod_LumpCount(BSPLUMP_SURFACES, sizeof(bspSurface_t), "MOD_LoadBmodel: funny lump size");
    int numVerts = CMod_LumpCount(BSPLUMP_DRAWVERTS, sizeof(bspDrawVert_t), "MOD_LoadBmodel: funny lump size");
    cm.surfaces = (clipPatch_t **)CMod_Alloc((int64_t)count * sizeof(clipPatch_t *));
    cm.numSurfaces = count;

    vec3_t points[MAX_PATCH_VERTS];
    for (int i = 0; i < count; i++) {
        bspSurface_t in;
        CMod_ReadRecord(BSPLUMP_SURFACES, i, sizeof(in), &in);
        if (LittleLong(in.surfaceType) != BSPSURF_PATCH) continue;

        int width = LittleLong(in.patchWidth), height = LittleLong(in.patchHeight);
        int firstVert = LittleLong(in.firstVert), shaderNum = LittleLong(in.shaderNum);
        if (width < 0 || height < 0) CM_BadMap("patch %i has a bad size %i x %i", i, width, height);
        int64_t c = (int64_t)width * height;
        if (c > MAX_PATCH_VERTS) Com_Error(ERRLVL_DROP, "ParseMesh: MAX_PATCH_VERTS");
        if (!CMod_RunInside(firstVert, (int)c, numVerts)) CM_BadMap("patch %i has bad vertices %i+%i", i, firstVert, (int)c);
        if (shaderNum < 0 || shaderNum >= cm.numShaders) CM_BadMap("patch %i has a bad shader %i", i, shaderNum);

        clipPatch_t *patch = (clipPatch_t *)CMod_Alloc(sizeof(*patch));
        cm.surfaces[i] = patch;
        patch->contents = cm.shaders[shaderNum].contentFlags;
        patch->surfaceFlags = cm.shaders[shaderNum].surfaceFlags;
        const byte *v = CMod_LumpBytes(BSPLUMP_DRAWVERTS) + (size_t)firstVert * sizeof(bspDrawVert_t);
        for (int j = 0; j < (int)c; j++, v += sizeof(bspDrawVert_t)) {
            for (int k = 0; k < 3; k++) points[j][k] = CMod_LeFloat(v + offsetof(bspDrawVert_t, xyz) + 4 * k);
        }
        patch->pc = CM_GeneratePatchCollide(width, height, points);
    }
}

// ===========================================================================
// loading
// ===========================================================================

// Reads the header and checks that every lump lies inside the file; sums the
// room the inline models' private lists need.
static void CMod_ReadHeader(void) {
    if (cmf.length < (int)sizeof(bspFileHeader_t)) CM_BadMap("%i bytes are too short for a map header", cmf.length);
    bspFileHeader_t header;
    memcpy(&header, cmf.base, sizeof(header));
    int version = LittleLong(header.version);
    if (version != BSP_VERSION)
        Com_Error(ERRLVL_DROP, "CM_LoadMap: %s has wrong version number (%i should be %i)", cmf.name, version, BSP_VERSION);
    for (int i = 0; i < BSP_NUM_LUMPS; i++) {
        bspLump_t *l = &cmf.lumps[i];
        l->fileofs = LittleLong(header.lumps[i].fileofs);
        l->filelen = LittleLong(header.lumps[i].filelen);
        if (l->fileofs < 0 || l->filelen < 0 || (int64_t)l->fileofs + l->filelen > cmf.length)
            CM_BadMap("lump %i (offset %i, length %i) lies outside the file of %i bytes", i, l->fileofs, l->filelen, cmf.length);
    }

    // the models lump is checked in full later; here only the sums count
    int64_t brushes = 0, surfaces = 0;
    int models = CMod_LumpLength(BSPLUMP_MODELS) / (int)sizeof(bspModel_t);
    if (models > MAX_SUBMODELS) models = MAX_SUBMODELS;
    int brushLimit = CMod_LumpLength(BSPLUMP_BRUSHES) / (int)sizeof(bspBrush_t);
    int surfaceLimit = CMod_LumpLength(BSPLUMP_SURFACES) / (int)sizeof(bspSurface_t);
    for (int i = 1; i < models; i++) {
        bspModel_t in;
        CMod_ReadRecord(BSPLUMP_MODELS, i, sizeof(in), &in);
        int nb = LittleLong(in.numBrushes), ns = LittleLong(in.numSurfaces);
        brushes += nb < 0 ? 0 : nb > brushLimit ? brushLimit : nb;
        surfaces += ns < 0 ? 0 : ns > surfaceLimit ? surfaceLimit : ns;
    }
    if (brushes > INT_MAX / 16 || surfaces > INT_MAX / 16)
        CM_BadMap("inline models list %lld brushes and %lld surfaces", (long long)brushes, (long long)surfaces);
    cmf.modelLeafBrushes = (int)brushes;
    cmf.modelLeafSurfaces = (int)surfaces;
}

// Steps 1 to 4 of a load; false when a client load may keep the clip world.
static qboolean CM_BeginLoad(const char *name, qboolean clientload, int *checksum) {
    if (!name || !name[0]) Com_Error(ERRLVL_DROP, "CM_LoadMap: NULL name");

    cm_noAreas = Cvar_Get("cm_noAreas", "0", CVAR_CHEAT);
    cm_noCurves = Cvar_Get("cm_noCurves", "0", CVAR_CHEAT);
    cm_playerCurveClip = Cvar_Get("cm_playerCurveClip", "1", CVAR_ARCHIVE | CVAR_CHEAT);
    Com_DPrintf("CM_LoadMap( %s, %i )\n", name, clientload);

    if (clientload && !strcmp(cm.name, name)) {
        *checksum = last_checksum;
        return qfalse;
    }
    CM_ClearMap();
    return qtrue;
}

// ===========================================================================
// the checksum beside the load
// ===========================================================================

// On a big map the checksum costs as much as building the clip world, and
// neither needs the other: a second thread takes it while the lumps load.
// The thread hashes its own copy of the file, so a drop error that unwinds
// the load while it runs leaves it nothing the caller may free; such a job
// is joined by the next load or clear. The copy comes from the system
// allocator (the zone is not shared between threads, and an error resets
// the hunk) and is kept for the next map: freeing it would hand its pages
// back, and every load would fault them in again. Below this size starting
// the thread costs more than it saves.
#define CM_CHECKSUM_THREAD_BYTES (256 * 1024)

static struct {
    pthread_t thread;
    qboolean running;
    byte *copy;  // the file's bytes, for the thread only while it runs
    size_t capacity;
    int length;
    unsigned checksum;  // written by the thread, read after the join
} cm_checksumJob;

static void *CM_ChecksumThread(void *) {
    cm_checksumJob.checksum = Com_BlockChecksum(cm_checksumJob.copy, cm_checksumJob.length);
    return nullptr;
}

// Joins a running checksum thread; returns its checksum.
static unsigned CM_JoinChecksum(void) {
    if (!cm_checksumJob.running) return 0;
    pthread_join(cm_checksumJob.thread, nullptr);
    cm_checksumJob.running = qfalse;
    return cm_checksumJob.checksum;
}

// Starts the checksum of a big map on its own thread; false when the caller
// takes it here (small map, or no memory or thread for it).
static qboolean CM_StartChecksum(const void *data, int length) {
    CM_JoinChecksum();
    if (length < CM_CHECKSUM_THREAD_BYTES) return qfalse;
    if (cm_checksumJob.capacity < (size_t)length) {
        free(cm_checksumJob.copy);
        cm_checksumJob.capacity = 0;
        cm_checksumJob.copy = (byte *)malloc((size_t)length);
        if (!cm_checksumJob.copy) return qfalse;
        cm_checksumJob.capacity = (size_t)length;
    }
    memcpy(cm_checksumJob.copy, data, (size_t)length);
    cm_checksumJob.length = length;
    if (pthread_create(&cm_checksumJob.thread, nullptr, CM_ChecksumThread, nullptr) != 0) return qfalse;
    cm_checksumJob.running = qtrue;
    return qtrue;
}

// Everything after the read: checksum, header, lumps, box, areas, name.
static void CM_LoadMapBuffer(const char *name, const void *data, int length, qboolean clientload, int *checksum) {
    qboolean threaded = CM_StartChecksum(data, length);
    if (!threaded) {
        last_checksum = (int)Com_BlockChecksum(data, length);
        *checksum = last_checksum;
    }

    memset(&cmf, 0, sizeof(cmf));
    cmf.name = name;
    cmf.base = (const byte *)data;
    cmf.length = length;
    CMod_ReadHeader();

    CMod_LoadShaders();
    CMod_LoadLeafs();
    CMod_LoadLeafBrushes();
    CMod_LoadLeafSurfaces();
    CMod_LoadPlanes();
    CMod_LoadBrushSides();
    CMod_LoadBrushes();
    CMod_LoadSubmodels();
    int numNodes = CMod_LoadNodes();
    CMod_LoadEntityString();
    CMod_LoadVisibility();
    CMod_LoadPatches();

    memset(&cmf, 0, sizeof(cmf));
    cm.numNodes = numNodes;
    if (threaded) {
        last_checksum = (int)CM_JoinChecksum();
        *checksum = last_checksum;
    }
}

static void CM_FinishLoad(const char *name, qboolean clientload) {
    CM_InitBoxHull();
    CM_FloodAreaConnections();
    if (!clientload) Y_strncpyz(cm.name, name, sizeof(cm.name));
}

void CM_LoadMap(const char *name, qboolean clientload, int *checksum) {
    if (!CM_BeginLoad(name, clientload, checksum)) return;

    void *buf = nullptr;
    long length = FS_ReadFile(name, &buf);
    if (!buf) Com_Error(ERRLVL_DROP, "Couldn't load %s", name);
    CM_LoadMapBuffer(name, buf, (int)length, clientload, checksum);
    FS_FreeFile(buf);
    CM_FinishLoad(name, clientload);
}

void CM_LoadMapFromMemory(const char *name, const void *data, int length, qboolean clientload, int *checksum) {
    if (!CM_BeginLoad(name, clientload, checksum)) return;
    if (!data || length < 0) Com_Error(ERRLVL_DROP, "Couldn't load %s", name);
    CM_LoadMapBuffer(name, data, length, clientload, checksum);
    CM_FinishLoad(name, clientload);
}

void CM_ClearMap(void) {
    CM_JoinChecksum();  // of a load that failed
    memset(&cm, 0, sizeof(cm));
    CM_ClearLevelPatches();
    // the temporary box lived in the cleared arrays
    box_planes = nullptr;
    box_brush = nullptr;
}

// ===========================================================================
// models and handles
// ===========================================================================

clipModel_t *CM_ClipHandleToModel(clipHandle_t handle) {
    if (handle < 0) Com_Error(ERRLVL_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
    if (handle < cm.numSubModels) return &cm.cmodels[handle];
    if (handle == TEMP_BOX_HANDLE || handle == TEMP_CAPSULE_HANDLE) return &box_model;
    if (handle < MAX_SUBMODELS)
        Com_Error(ERRLVL_DROP, "CM_ClipHandleToModel: bad handle %i < %i < %i", cm.numSubModels, handle, MAX_SUBMODELS);
    Com_Error(ERRLVL_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
}

clipHandle_t CM_InlineModel(int index) {
    if (index < 0 || index >= cm.numSubModels) Com_Error(ERRLVL_DROP, "CM_InlineModel: bad number");
    return index;
}

int CM_NumInlineModels(void) { return cm.numSubModels; }

char *CM_EntityString(void) { return cm.entityString; }

int CM_LeafCluster(int leafnum) {
    if (leafnum < 0 || leafnum >= cm.numLeafs) Com_Error(ERRLVL_DROP, "CM_LeafCluster: bad number");
    return cm.leafs[leafnum].cluster;
}

int CM_LeafArea(int leafnum) {
    if (leafnum < 0 || leafnum >= cm.numLeafs) Com_Error(ERRLVL_DROP, "CM_LeafArea: bad number");
    return cm.leafs[leafnum].area;
}

void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs) {
    clipModel_t *cmod = CM_ClipHandleToModel(model);
    VectorCopy(cmod->mins, mins);
    VectorCopy(cmod->maxs, maxs);
}

// ===========================================================================
// the temporary box
// ===========================================================================

// Builds the temporary box in the spare entries after the map's own data:
// twelve planes in +axis/-axis pairs, six sides +x, -x, +y, -y, +z, -z.
void CM_InitBoxHull(void) {
    box_planes = &cm.planes[cm.numPlanes];

    box_brush = &cm.brushes[cm.numBrushes];
    box_brush->numsides = 6;
    box_brush->sides = cm.brushsides + cm.numBrushSides;
    box_brush->contents = CONTENTS_BODY;

    box_model.leaf.numLeafBrushes = 1;
    box_model.leaf.firstLeafBrush = cm.numLeafBrushes;
    box_model.leaf.numLeafSurfaces = 0;
    box_model.leaf.firstLeafSurface = 0;
    cm.leafbrushes[cm.numLeafBrushes] = cm.numBrushes;

    for (int i = 0; i < 6; i++) {
        int side = i & 1;

        clipBrushSide_t *s = &cm.brushsides[cm.numBrushSides + i];
        s->plane = cm.planes + (cm.numPlanes + i * 2 + side);
        s->surfaceFlags = 0;
        s->shaderNum = 0;

        // pair i lies on axis i >> 1
        plane_t *p = &box_planes[i * 2];
        p->type = (byte)(i >> 1);
        p->signbits = 0;
        VectorClear(p->normal);
        p->normal[i >> 1] = 1;

        p = &box_planes[i * 2 + 1];
        p->type = (byte)(3 + (i >> 1));
        p->signbits = 0;
        VectorClear(p->normal);
        p->normal[i >> 1] = -1;
        SetPlaneSignbits(p);
    }
}

clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, int capsule) {
    VectorCopy(mins, box_model.mins);
    VectorCopy(maxs, box_model.maxs);
    if (capsule) return TEMP_CAPSULE_HANDLE;

    // without a map there are no box planes to move
    if (box_planes && box_brush) {
        box_planes[0].dist = maxs[0];
        box_planes[1].dist = -maxs[0];
        box_planes[2].dist = mins[0];
        box_planes[3].dist = -mins[0];
        box_planes[4].dist = maxs[1];
        box_planes[5].dist = -maxs[1];
        box_planes[6].dist = mins[1];
        box_planes[7].dist = -mins[1];
        box_planes[8].dist = maxs[2];
        box_planes[9].dist = -maxs[2];
        box_planes[10].dist = mins[2];
        box_planes[11].dist = -mins[2];
        VectorCopy(mins, box_brush->bounds[0]);
        VectorCopy(maxs, box_brush->bounds[1]);
    }
    return TEMP_BOX_HANDLE;
}
