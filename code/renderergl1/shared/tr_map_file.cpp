// tr_map_file.cpp -- the world map file as both libraries read it: the
// buffer with its header and lump directory checked, records copied out of
// the lumps, and the lumps both load alike (planes, fog volumes, the node
// and leaf tree with its leaf surfaces, inline models, visibility, the world
// entity's keys).
//
// Maps come from servers' downloads, so every number that indexes
// something is checked here or in the library's surface pass, once: a lump
// outside the file, a record number out of its range, a tree that is not a
// tree, visibility rows past their lump are drop errors "LoadMap: ... in
// <map>", and everything downstream trusts what was loaded. Records are
// read through memcpy: a lump need not be aligned.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "tr_local.h"

// Set by R_OpenMapFile and null once R_CloseMapFile has run. Lump views point straight into this
// buffer, so none may be used after the close.
static byte *fileBase;  // the file being loaded, freed before any drop
static int fileLength;

// The message is built before the file is freed, because an argument may point into its buffer,
// and the file is freed before ri.Error, because control does not come back from a drop. Callers
// count on that: they have no return after a failed check.
void R_LoadFail(const char *fmt, ...) {
    char text[MAX_STRING_CHARS];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    R_CloseMapFile();
    // Passed through "%s" so that a percent sign in a map's name is not read as a format.
    ri.Error(ERRLVL_DROP, "%s", text);
}

lumpView_t R_MapLump(int lump) {
    // Offset and length pairs follow the first 8 bytes of the header: lump 3 has its offset at
    // byte 32 and its length at 36. The values are not checked here but in R_OpenMapFile.
    int32_t ofs, len;
    memcpy(&ofs, fileBase + 8 + 8 * lump, 4);
    memcpy(&len, fileBase + 8 + 8 * lump + 4, 4);
    return {fileBase + ofs, len};
}

int R_RecordCount(const lumpView_t &l, int size) {
    // A length must be a whole number of records: 160 bytes of 16-byte planes are 10, while 170
    // bytes are refused. An empty lump gives 0.
    if (l.length % size) R_LoadFail("LoadMap: funny lump size in %s", s_worldData.name);
    return l.length / size;
}

// The sum is taken in 64 bits, so a first near the int limit can't wrap. A first of 10 with a
// count of 5 fits a limit of 15, and a count of 0 is accepted even where first equals limit.
bool R_RangeInside(int first, int count, int limit) { return first >= 0 && count >= 0 && (int64_t)first + count <= limit; }

// Has to run before the lump loaders: it empties s_worldData, fills in the names and checks the
// header, the lump ranges and the record sizes. The result is the marker to hand to R_MapDataSize
// after loading, and the file stays open until R_CloseMapFile.
const byte *R_OpenMapFile(const char *name) {
    tr.worldMapLoaded = qtrue;
    void *buffer = nullptr;
    const long length = ri.FS_ReadFile(name, &buffer);
    if (!buffer) ri.Error(ERRLVL_DROP, "RE_LoadWorldMap: %s not found", name);
    fileBase = (byte *)buffer;
    fileLength = (int)length;

    // Cleared before the checks below can fail, so a drop there does not leave the previous map in
    // place as the world.
    tr.world = nullptr;
    memset(&s_worldData, 0, sizeof(s_worldData));
    Y_strncpyz(s_worldData.name, name, sizeof(s_worldData.name));
    Y_strncpyz(s_worldData.baseName, COM_SkipPath(s_worldData.name), sizeof(s_worldData.baseName));
    COM_StripExtension(s_worldData.baseName, s_worldData.baseName, sizeof(s_worldData.baseName));
    const byte *startMarker = (const byte *)ri.Hunk_Alloc(0, HUNKPREF_LOW);

    if (fileLength < (int)sizeof(bspFileHeader_t)) R_LoadFail("LoadMap: %s is shorter than its header", name);
    int32_t version;
    memcpy(&version, fileBase + 4, 4);
    if (version != BSP_VERSION)
        R_LoadFail("RE_LoadWorldMap: %s has wrong version number (%i should be %i)", name, version, BSP_VERSION);

    lumpView_t lumps[BSP_NUM_LUMPS];
    for (int i = 0; i < BSP_NUM_LUMPS; i++) lumps[i] = R_MapLump(i);
    const int numFogs = lumps[BSPLUMP_FOGS].length >= 0 ? lumps[BSPLUMP_FOGS].length / (int)sizeof(bspFog_t) : 0;
    // the leaf brushes are not read, nor are brushes and sides without fogs
    auto unread = [numFogs](int lump) {
        return lump == BSPLUMP_LEAFBRUSHES || ((lump == BSPLUMP_BRUSHES || lump == BSPLUMP_BRUSHSIDES) && !numFogs);
    };
    for (int i = 0; i < BSP_NUM_LUMPS; i++) {
        if (unread(i)) continue;
        const int ofs = (int)(lumps[i].data - fileBase), len = lumps[i].length;
        if (!R_RangeInside(ofs, len, fileLength))
            R_LoadFail("LoadMap: lump %i (offset %i, length %i) lies outside %s", i, ofs, len, name);
    }
    static const struct {
        int lump, size;
    } recordSizes[] = {{BSPLUMP_SHADERS, 72},  {BSPLUMP_PLANES, 16},       {BSPLUMP_FOGS, 72},   {BSPLUMP_BRUSHES, 12},
                       {BSPLUMP_BRUSHSIDES, 8}, {BSPLUMP_SURFACES, 104},   {BSPLUMP_DRAWVERTS, 44},
                       {BSPLUMP_DRAWINDEXES, 4}, {BSPLUMP_LEAFSURFACES, 4}, {BSPLUMP_NODES, 36}, {BSPLUMP_LEAFS, 48},
                       {BSPLUMP_MODELS, 40}};
    for (const auto &r : recordSizes)
        if (!unread(r.lump)) R_RecordCount(lumps[r.lump], r.size);
    return startMarker;
}

void R_CloseMapFile(void) {
    if (!fileBase) return;
    ri.FS_FreeFile(fileBase);
    fileBase = nullptr;
}

int R_MapDataSize(const byte *startMarker) {
    // Another zero-byte allocation gives the second mark. Where the hunk fills downwards the
    // difference is negative and only its size counts: from 5000 to 3000 is 2000 bytes.
    const ptrdiff_t used = (const byte *)ri.Hunk_Alloc(0, HUNKPREF_LOW) - startMarker;
    return (int)(used < 0 ? -used : used);  // either end of the hunk
}

// ===========================================================================
// lumps
// ===========================================================================

void R_LoadShaders(const lumpView_t &l) {
    const int count = R_RecordCount(l, sizeof(bspShader_t));
    s_worldData.shaders = (bspShader_t *)ri.Hunk_Alloc(count * (int)sizeof(bspShader_t), HUNKPREF_LOW);
    if (count) memcpy(s_worldData.shaders, l.data, (size_t)count * sizeof(bspShader_t));
    // 64 NUL-padded bytes carry no terminator of their own
    for (int i = 0; i < count; i++) s_worldData.shaders[i].shader[sizeof(s_worldData.shaders[i].shader) - 1] = 0;
    s_worldData.numShaders = count;
}

int R_PlaneTypeForNormal(const vec3_t normal) {
    if (normal[0] == 1.0f) return PLANE_X;
    if (normal[1] == 1.0f) return PLANE_Y;
    if (normal[2] == 1.0f) return PLANE_Z;
    return PLANE_NON_AXIAL;
}

void R_LoadPlanes(const lumpView_t &l) {
    // Fogs and nodes point into this array, so it has to be loaded before them.
    const int count = R_RecordCount(l, sizeof(bspPlane_t));
    plane_t *out = (plane_t *)ri.Hunk_Alloc(count * (int)sizeof(plane_t), HUNKPREF_LOW);
    s_worldData.planes = out;
    s_worldData.numplanes = count;
    for (int i = 0; i < count; i++, out++) {
        const bspPlane_t in = R_MapRecord<bspPlane_t>(l, i);
        VectorCopy(in.normal, out->normal);
        out->dist = in.dist;
        out->type = (byte)R_PlaneTypeForNormal(out->normal);
        SetPlaneSignbits(out);
    }
}

// The plane of side s of the fog's brush, checked.
static const plane_t *R_FogSidePlane(const lumpView_t &sideLump, int side) {
    const int planeNum = R_MapRecord<bspBrushSide_t>(sideLump, side).planeNum;
    if (planeNum < 0 || planeNum >= s_worldData.numplanes)
        R_LoadFail("LoadMap: fog brush side plane %i out of range in %s", planeNum, s_worldData.name);
    return &s_worldData.planes[planeNum];
}

// Fog i of the file becomes entry i + 1, and entry 0 holds no fog of the file. Needs the planes
// loaded. colorScale changes the packed colour only, not the copy in parms. The return value is
// the count in the file, which can exceed the number kept.
int R_LoadFogs(const lumpView_t &l, const lumpView_t &brushLump, const lumpView_t &sideLump, float colorScale) {
    const int fileCount = R_RecordCount(l, sizeof(bspFog_t));
    int count = fileCount;
    if (count >= MAX_WORLD_FOGS) {
        // the sort key holds 5 fog bits: more would reach the entity bits
        ri.Printf(PRINTLVL_WARNING, "WARNING: %s has %d fog volumes, only the first %d are kept (%d ignored)\n", s_worldData.name,
                  count, MAX_WORLD_FOGS - 1, count - (MAX_WORLD_FOGS - 1));
        count = MAX_WORLD_FOGS - 1;
    }
    s_worldData.numfogs = count + 1;
    s_worldData.fogs = (worldFog_t *)ri.Hunk_Alloc(s_worldData.numfogs * (int)sizeof(worldFog_t), HUNKPREF_LOW);
    // Without fogs the brush and side lumps have not been checked, so this must come before they
    // are read.
    if (!count) return fileCount;

    const int brushesCount = R_RecordCount(brushLump, sizeof(bspBrush_t));
    const int sidesCount = R_RecordCount(sideLump, sizeof(bspBrushSide_t));
    for (int i = 0; i < count; i++) {
        worldFog_t *out = &s_worldData.fogs[i + 1];
        const bspFog_t fog = R_MapRecord<bspFog_t>(l, i);
        out->originalBrushNumber = fog.brushNum;
        if ((unsigned)fog.brushNum >= (unsigned)brushesCount) R_LoadFail("fog brushNumber out of range");
        const bspBrush_t brush = R_MapRecord<bspBrush_t>(brushLump, fog.brushNum);
        if (!R_RangeInside(brush.firstSide, 6, sidesCount)) R_LoadFail("fog brush sideNumber out of range");
        float d[6];
        for (int s = 0; s < 6; s++) d[s] = R_FogSidePlane(sideLump, brush.firstSide + s)->dist;
        // The sides are taken in the order -x, +x, -y, +y, -z, +z. A plane facing -x has the
        // negated minimum as its distance: a box from x 64 to 192 has d[0] = -64 and d[1] = 192,
        // which gives bounds of 64 and 192.
        out->bounds[0][0] = -d[0], out->bounds[1][0] = d[1];
        out->bounds[0][1] = -d[2], out->bounds[1][1] = d[3];
        out->bounds[0][2] = -d[4], out->bounds[1][2] = d[5];

        char name[sizeof(fog.shader)];
        memcpy(name, fog.shader, sizeof(name) - 1);
        name[sizeof(name) - 1] = 0;
        renderShader_t *shader = R_FindShader(name, LIGHTMAP_NONE, qtrue);
        out->parms = shader->fogParms;
        out->colorInt = ColorBytes4(shader->fogParms.color[0] * colorScale, shader->fogParms.color[1] * colorScale,
                                    shader->fogParms.color[2] * colorScale, 1.0f);
        // A depth below 1 counts as 1, which keeps the division finite. A depth of 100 gives 1 /
        // 800 = 0.00125.
        const float d2 = shader->fogParms.depthForOpaque < 1 ? 1 : shader->fogParms.depthForOpaque;
        out->tcScale = 1.0f / (d2 * 8);

        if (fog.visibleSide == -1) {
            out->hasSurface = qfalse;
        } else {
            // the visible side is one of the six
            if (fog.visibleSide < 0 || fog.visibleSide > 5)
                R_LoadFail("LoadMap: fog visible side %i out of range in %s", fog.visibleSide, s_worldData.name);
            const plane_t *plane = R_FogSidePlane(sideLump, brush.firstSide + fog.visibleSide);
            out->hasSurface = qtrue;
            // Turned round so that the distance to it is positive inside the fog. A top side with
            // normal (0, 0, 1) and dist 128 becomes (0, 0, -1) and -128; a point at z 100 then
            // gives -100 + 128 = 28.
            VectorNegate(plane->normal, out->surface);
            out->surface[3] = -plane->dist;
        }
    }
    return fileCount;
}

void R_LoadMarksurfaces(const lumpView_t &l) {
    // The surfaces must be loaded first, for their count and addresses, and the leaves afterwards,
    // as they take ranges of this list.
    const int count = R_RecordCount(l, sizeof(int32_t));
    s_worldData.marksurfaces = (worldSurface_t **)ri.Hunk_Alloc(count * (int)sizeof(worldSurface_t *), HUNKPREF_LOW);
    s_worldData.nummarksurfaces = count;
    for (int i = 0; i < count; i++) {
        const int32_t j = R_MapRecord<int32_t>(l, i);
        if (j < 0 || j >= s_worldData.numsurfaces) R_LoadFail("LoadMap: leaf surface %i out of range in %s", j, s_worldData.name);
        s_worldData.marksurfaces[i] = &s_worldData.surfaces[j];
    }
}

// Decision nodes and leaves share one array, nodes first, so leaf n is entry numNodes + n. Needs
// the planes and the mark surfaces. Entry 0 is the root, which is a leaf if the map has no nodes;
// hence at least one leaf is required.
void R_LoadNodesAndLeafs(const lumpView_t &nodeLump, const lumpView_t &leafLump) {
    const int numNodes = R_RecordCount(nodeLump, sizeof(bspNode_t));
    const int numLeafs = R_RecordCount(leafLump, sizeof(bspLeaf_t));
    if (!numLeafs) R_LoadFail("LoadMap: no leafs in %s", s_worldData.name);
    worldNode_t *out = (worldNode_t *)ri.Hunk_Alloc((numNodes + numLeafs) * (int)sizeof(worldNode_t), HUNKPREF_LOW);
    s_worldData.nodes = out;
    s_worldData.numnodes = numNodes + numLeafs;
    s_worldData.numDecisionNodes = numNodes;

    for (int i = 0; i < numNodes; i++, out++) {
        const bspNode_t in = R_MapRecord<bspNode_t>(nodeLump, i);
        for (int j = 0; j < 3; j++) {
            out->mins[j] = (float)in.mins[j];
            out->maxs[j] = (float)in.maxs[j];
        }
        if (in.planeNum < 0 || in.planeNum >= s_worldData.numplanes)
            R_LoadFail("LoadMap: node %i has plane %i out of range in %s", i, in.planeNum, s_worldData.name);
        out->plane = &s_worldData.planes[in.planeNum];
        out->contents = -1;
        for (int j = 0; j < 2; j++) {
            // children are leaves or nodes numbered above their parent, so
            // every walk down the tree ends
            const int c = in.children[j];
            // Negative children name leaves: -1 is leaf 0 and -3 is leaf 2.
            const int64_t leaf = -1 - (int64_t)c;
            if (c >= 0 ? (c <= i || c >= numNodes) : leaf >= numLeafs)
                R_LoadFail("LoadMap: node %i has child %i out of range in %s", i, c, s_worldData.name);
            worldNode_t *child = c >= 0 ? &s_worldData.nodes[c] : &s_worldData.nodes[numNodes + leaf];
            // a node below two parents would be walked once per path
            if (c >= 0 && child->parent) R_LoadFail("LoadMap: node %i has two parents in %s", c, s_worldData.name);
            // Besides linking, this is what the test above looks at when another node names the
            // same child. Leaves are exempt from that test, so several nodes may share one.
            child->parent = out;
            out->children[j] = child;
        }
    }

    for (int i = 0; i < numLeafs; i++, out++) {
        const bspLeaf_t in = R_MapRecord<bspLeaf_t>(leafLump, i);
        for (int j = 0; j < 3; j++) {
            out->mins[j] = (float)in.mins[j];
            out->maxs[j] = (float)in.maxs[j];
        }
        out->cluster = in.cluster;
        // -1 is a leaf in the solid; others index the 32-byte area mask
        if (in.area < -1 || in.area > 255) R_LoadFail("LoadMap: leaf %i has area %i out of range in %s", i, in.area, s_worldData.name);
        out->area = in.area;
        // Gives a count for maps without visibility data; R_LoadVisibility replaces it when there
        // is some. Clusters 0 to 6 give 7, and a negative cluster changes nothing.
        if (out->cluster >= s_worldData.numClusters) s_worldData.numClusters = out->cluster + 1;
        if (!R_RangeInside(in.firstLeafSurface, in.numLeafSurfaces, s_worldData.nummarksurfaces))
            R_LoadFail("LoadMap: leaf %i has leaf surfaces %i + %i out of range in %s", i, in.firstLeafSurface, in.numLeafSurfaces,
                       s_worldData.name);
        out->markSurfaces = s_worldData.marksurfaces + in.firstLeafSurface;
        out->numMarkSurfaces = in.numLeafSurfaces;
    }

    R_SetParent(s_worldData.nodes, nullptr);
}

// Needs the surfaces loaded. Entry 0 is the world itself, from which R_SetLightGridBounds takes
// its box, and the models are named by their number: *0, *1 and so on.
int R_LoadSubmodels(const lumpView_t &l) {
    const int count = R_RecordCount(l, sizeof(bspModel_t));
    brushModel_t *out = (brushModel_t *)ri.Hunk_Alloc(count * (int)sizeof(brushModel_t), HUNKPREF_LOW);
    s_worldData.bmodels = out;
    for (int i = 0; i < count; i++, out++) {
        const bspModel_t in = R_MapRecord<bspModel_t>(l, i);
        if (!R_RangeInside(in.firstSurface, in.numSurfaces, s_worldData.numsurfaces))
            R_LoadFail("LoadMap: submodel %i has surfaces %i + %i out of range in %s", i, in.firstSurface, in.numSurfaces,
                       s_worldData.name);
        renderModel_t *model = R_AllocModel();
        if (!model) R_LoadFail("R_LoadSubmodels: R_AllocModel() failed");
        model->type = MODTYPE_BRUSH;
        model->bmodel = out;
        Com_sprintf(model->name, sizeof(model->name), "*%d", i);
        for (int j = 0; j < 3; j++) {
            out->bounds[0][j] = in.mins[j];
            out->bounds[1][j] = in.maxs[j];
        }
        out->firstSurface = s_worldData.surfaces + in.firstSurface;
        out->numSurfaces = in.numSurfaces;
    }
    return count;
}

// Runs after R_LoadNodesAndLeafs, since the clusters of its leaves are tested here. An empty lump
// leaves vis unset and keeps the cluster count taken from the leaves.
void R_LoadVisibility(const lumpView_t &l, const lumpView_t &leafLump) {
    if (!l.length) return;
    // the header first: leaf clusters must lie below its cluster count, and
    // a row covers every cluster
    int32_t head[2] = {0, 0};
    if (l.length >= 8) memcpy(head, l.data, 8);
    // head[0] is the number of clusters and head[1] the bytes per row, one bit per cluster. 20
    // clusters need rows of 3 bytes, since 2 * 8 = 16 is too few, and then 60 bytes after the
    // header.
    const int64_t rows = (int64_t)head[0] * head[1];
    if (l.length < 8 || head[0] < 0 || head[1] < 0 || rows > l.length - 8 || (int64_t)head[1] * 8 < head[0])
        R_LoadFail("LoadMap: visibility rows past the lump in %s", s_worldData.name);
    const int numLeafs = leafLump.length / (int)sizeof(bspLeaf_t);
    for (int i = 0; i < numLeafs; i++) {
        const int cluster = s_worldData.nodes[s_worldData.numDecisionNodes + i].cluster;
        if (cluster >= head[0])
            R_LoadFail("LoadMap: leaf %i has cluster %i at or above the visibility cluster count %i in %s", i, cluster, head[0],
                       s_worldData.name);
    }
    s_worldData.numClusters = head[0];
    s_worldData.clusterBytes = head[1];
    // External data is pointed to, not copied, so it must outlive the world. The lump's own header
    // still gives the cluster count and the row size.
    if (tr.externalVisData) {
        s_worldData.vis = tr.externalVisData;
    } else {
        byte *dest = (byte *)ri.Hunk_Alloc(l.length - 8, HUNKPREF_LOW);
        memcpy(dest, l.data + 8, l.length - 8);
        s_worldData.vis = dest;
    }
}

// ---------------------------------------------------------------------------
// the world entity
// ---------------------------------------------------------------------------

// Splits "old;new" for a remap key; false (and the warning) without ';'.
static bool R_RemapPair(const char *value, const char *warning, char *oldName, char *newName) {
    const char *semi = strchr(value, ';');
    if (!semi) {
        ri.Printf(PRINTLVL_WARNING, warning, value);
        return false;
    }
    // Room for the name and its NUL: for "a;b" the semicolon is at 1, len is 2 and "a" is copied.
    int len = (int)(semi - value) + 1;
    if (len > MAX_STRING_CHARS) len = MAX_STRING_CHARS;
    Y_strncpyz(oldName, value, len);
    Y_strncpyz(newName, semi + 1, MAX_STRING_CHARS);
    return true;
}

// Reads the keys of the first entity, the world's, and leaves entityParsePoint at the start of the
// text. It sets the light grid size, so it must run before R_SetLightGridBounds divides by it. The
// defaults come first because several paths leave early.
void R_LoadEntities(const lumpView_t &l) {
    VectorSet(s_worldData.lightGridSize, 64, 64, 128);
    char *text = (char *)ri.Hunk_Alloc(l.length + 1, HUNKPREF_LOW);
    // The lump need not end with a NUL, and one in the middle ends the text there. The extra byte
    // allocated above leaves room for the terminator.
    const byte *nul = (const byte *)memchr(l.data, 0, l.length);
    const int len = nul ? (int)(nul - l.data) : l.length;
    memcpy(text, l.data, len);
    text[len] = 0;
    s_worldData.entityString = text;
    s_worldData.entityParsePoint = text;

    const char *p = text;
    const char *token = COM_ParseExt(&p, qtrue);
    if (!*token || *token != '{') return;
    for (;;) {
        char keyname[MAX_STRING_CHARS], value[MAX_STRING_CHARS];
        token = COM_ParseExt(&p, qtrue);
        if (!*token || *token == '}') break;
        Y_strncpyz(keyname, token, sizeof(keyname));
        token = COM_ParseExt(&p, qtrue);
        if (!*token || *token == '}') break;
        Y_strncpyz(value, token, sizeof(value));

        char oldName[MAX_STRING_CHARS], newName[MAX_STRING_CHARS];
        if (!strncmp(keyname, "vertexremapshader", 17)) {
            // A pair without a semicolon ends the whole loop: the world's later keys are not read.
            if (!R_RemapPair(value, "WARNING: no semi colon in vertexshaderremap '%s'\n", oldName, newName)) break;
            if (r_vertexLight->integer) R_RemapShader(oldName, newName, "0");
            continue;
        }
        if (!strncmp(keyname, "remapshader", 11)) {
            if (!R_RemapPair(value, "WARNING: no semi colon in shaderremap '%s'\n", oldName, newName)) break;
            R_RemapShader(oldName, newName, "0");
            continue;
        }
        if (!Y_stricmp(keyname, "gridsize")) {
            // a component that is not a positive number keeps its default
            float size[3] = {0, 0, 0};
            // sscanf stops at the first thing that is not a number and leaves the rest 0. "256 -1"
            // gives 256, then the defaults 64 and 128.
            sscanf(value, "%f %f %f", &size[0], &size[1], &size[2]);
            for (int i = 0; i < 3; i++)
                if (size[i] > 0 && isfinite(size[i])) s_worldData.lightGridSize[i] = size[i];
            continue;
        }
        R_WorldEntityKey(keyname, value);
    }
}

// ===========================================================================
// the map's light
// ===========================================================================

void R_ColorShiftLightingBytes(const byte in[4], byte out[4]) {
    // a map darker than the overbright bits in effect is not brightened
    int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
    if (shift < 0) shift = 0;
    if (shift > 16) shift = 16;
    int r = in[0] << shift, g = in[1] << shift, b = in[2] << shift;
    // An OR above 255 means that at least one channel is. All three are then scaled alike, which
    // keeps the hue: (200, 100, 50) shifted by 1 is (400, 200, 100) and becomes (255, 127, 63).
    if ((r | g | b) > 255) {
        int max = r > g ? r : g;
        max = max > b ? max : b;
        r = r * 255 / max;
        g = g * 255 / max;
        b = b * 255 / max;
    }
    out[0] = (byte)r;
    out[1] = (byte)g;
    out[2] = (byte)b;
    out[3] = in[3];
}

void R_LightmapFalseColor(const byte in[3], byte out[4], float *brightest) {
    // The weights add up to 1.078, so pure white comes to about 275 and falls in the purple case
    // for light over the range.
    const float intensity = 0.33f * in[0] + 0.685f * in[1] + 0.063f * in[2];
    out[3] = 255;
    if (intensity > 255) {
        out[0] = 127, out[1] = 0, out[2] = 127;
        if (*brightest < 1.0f) *brightest = 1.0f;
        return;
    }
    const float v = intensity / 255;
    if (v > *brightest) *brightest = v;
    const float h = v * 5;
    // Five bands cover the range, with f the place within one. An intensity of 127.5 gives v 0.5,
    // h 2.5, sector 2 and f 0.5, hence (0, 127, 63). Sector 5 is met only at the very top of the
    // range.
    const int sector = (int)floorf(h);
    const float f = h - sector;
    const byte up = (byte)(f * 127.5f), down = (byte)((1 - f) * 127.5f);
    switch (sector) {
    case 0: out[0] = 127, out[1] = up, out[2] = 0; break;
    case 1: out[0] = down, out[1] = 127, out[2] = 0; break;
    case 2: out[0] = 0, out[1] = 127, out[2] = up; break;
    case 3: out[0] = 0, out[1] = down, out[2] = 127; break;
    case 4: out[0] = up, out[1] = 0, out[2] = 127; break;
    case 5: out[0] = 127, out[1] = 0, out[2] = down; break;
    default: out[0] = out[1] = out[2] = 0; break;
    }
}

// Needs the grid size from R_LoadEntities and the world model from R_LoadSubmodels. Returns the
// number of grid points, or -1 when no grid can be spanned. lightGridBounds is written only on
// success, while the inverse size is set either way.
int64_t R_SetLightGridBounds(int numSubmodels) {
    worldData_t *w = &s_worldData;
    for (int i = 0; i < 3; i++) w->lightGridInverseSize[i] = 1.0f / w->lightGridSize[i];
    if (!numSubmodels) return -1;  // without the world model there is nothing to span
    const brushModel_t *world = w->bmodels;
    double bounds[3], points = 1;
    for (int i = 0; i < 3; i++) {
        // The grid points lie inside the world's box: the minimum is rounded up to a multiple of
        // the size and the maximum down. With a size of 64 and a box from -100 to 200 they run
        // from -64 to 192, which makes 256 / 64 + 1 = 5 points.
        w->lightGridOrigin[i] = w->lightGridSize[i] * ceilf(world->bounds[0][i] / w->lightGridSize[i]);
        const float top = w->lightGridSize[i] * floorf(world->bounds[1][i] / w->lightGridSize[i]);
        bounds[i] = floor(((double)top - w->lightGridOrigin[i]) * w->lightGridInverseSize[i] + 1);
        points *= bounds[i];
    }
    // a count below 1 (or none at all) spans nothing, whatever the lump holds
    if (!isfinite(points) || bounds[0] < 1 || bounds[1] < 1 || bounds[2] < 1 || points > (double)INT32_MAX) return -1;
    for (int i = 0; i < 3; i++) w->lightGridBounds[i] = (int)bounds[i];
    return (int64_t)points;
}
