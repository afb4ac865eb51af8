// tr_bsp.cpp -- world map loading: the shader list, lightmaps, planes, fog
// volumes, the drawable surfaces (faces, curved patches, triangle soups,
// flares), the node and leaf tree, the inline models, visibility, the
// entity text and the light grid, all in the hunk.
//
// Maps come from servers' downloads, so every number that indexes
// something is checked here, once: a lump outside the file, a record
// number out of its range, a tree that is not a tree, visibility rows past
// their lump are drop errors "LoadMap: ... in <map>", and the traversal and
// the tessellators downstream trust what was loaded. The file's records are
// read through memcpy: a lump need not be aligned.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "renderergl1/tr_local.h"

worldData_t s_worldData;

static byte *fileBase;         // the file being loaded, freed before any drop
static int fileLength;
static int c_gridVerts;        // vertexes of the grids built
static int skipData = SURFTYPE_SKIP;  // the record of every no-draw patch

#define MAX_FACE_POINTS 64
#define MAX_PATCH_SIZE 32
#define MAX_WORLD_FOGS 32        // volumes 1 .. 31: the sort key's 5 fog bits
#define SURF_NODRAW 0x80

// ===========================================================================
// reading the file
// ===========================================================================

// Drops the load: the file buffer is given back first.
[[noreturn]] static void R_LoadFail(const char *fmt, ...) Y_PRINTF(1, 2);
static void R_LoadFail(const char *fmt, ...) {
    char text[MAX_STRING_CHARS];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    if (fileBase) {
        ri.FS_FreeFile(fileBase);
        fileBase = nullptr;
    }
    ri.Error(ERRLVL_DROP, "%s", text);
}

struct lumpView_t {
    const byte *data;  // inside the file
    int length;
};

static lumpView_t R_Lump(int lump) {
    int32_t ofs, len;
    memcpy(&ofs, fileBase + 8 + 8 * lump, 4);
    memcpy(&len, fileBase + 8 + 8 * lump + 4, 4);
    return {fileBase + ofs, len};
}

// Record i of a lump, copied out.
template <class T>
static T R_Record(const lumpView_t &l, int i) {
    T t;
    memcpy(&t, l.data + (size_t)i * sizeof(T), sizeof(T));
    return t;
}

static int R_RecordCount(const lumpView_t &l, int size) {
    if (l.length % size) R_LoadFail("LoadMap: funny lump size in %s", s_worldData.name);
    return l.length / size;
}

// first + count within 0 .. limit, in 64 bits so that nothing wraps.
static bool R_RangeInside(int first, int count, int limit) {
    return first >= 0 && count >= 0 && (int64_t)first + count <= limit;
}

// ===========================================================================
// colours and shaders
// ===========================================================================

void R_ColorShiftLightingBytes(const byte in[4], byte out[4]) {
    // a map darker than the overbright bits in effect is not brightened
    int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
    if (shift < 0) shift = 0;
    if (shift > 16) shift = 16;
    int r = in[0] << shift, g = in[1] << shift, b = in[2] << shift;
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

static void R_CopyShiftedVert(const bspDrawVert_t *in, bspDrawVert_t *out) {
    *out = *in;
    R_ColorShiftLightingBytes(in->color, out->color);
}

// The shader of a surface (its number was checked before the build).
static renderShader_t *ShaderForShaderNum(int shaderNum, int lightmapNum) {
    if (shaderNum < 0 || shaderNum >= s_worldData.numShaders) R_LoadFail("ShaderForShaderNum: bad num %i", shaderNum);
    const bspShader_t *dsh = &s_worldData.shaders[shaderNum];
    if (r_vertexLight->integer) lightmapNum = LIGHTMAP_VERTEX;
    if (r_fullbright->integer) lightmapNum = LIGHTMAP_WHITE;
    renderShader_t *shader = R_FindShader(dsh->shader, lightmapNum, qtrue);
    // a script that was not found, or every non-sky surface with r_singleShader
    if (shader->isDefault) shader = tr.defaultShader;
    if (r_singleShader->integer && !shader->isSky) shader = tr.defaultShader;
    return shader;
}

static int R_PlaneTypeForNormal(const vec3_t normal) {
    if (normal[0] == 1.0f) return PLANE_X;
    if (normal[1] == 1.0f) return PLANE_Y;
    if (normal[2] == 1.0f) return PLANE_Z;
    return PLANE_NON_AXIAL;
}

// ===========================================================================
// lumps
// ===========================================================================

static void R_LoadShaders(const lumpView_t &l) {
    const int count = R_RecordCount(l, sizeof(bspShader_t));
    s_worldData.shaders = (bspShader_t *)ri.Hunk_Alloc(count * (int)sizeof(bspShader_t), HUNKPREF_LOW);
    if (count) memcpy(s_worldData.shaders, l.data, (size_t)count * sizeof(bspShader_t));
    // 64 NUL-padded bytes carry no terminator of their own
    for (int i = 0; i < count; i++) s_worldData.shaders[i].shader[sizeof(s_worldData.shaders[i].shader) - 1] = 0;
    s_worldData.numShaders = count;
}

static void R_LoadLightmaps(const lumpView_t &l) {
    static byte image[BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE * 4];
    if (!l.length) return;
    R_IssuePendingRenderCommands();  // images are uploaded now

    int count = l.length / BSP_LIGHTMAP_BYTES;
    if (count == 1) count = 2;  // the second is built from the first (below)
    tr.numLightmaps = count;
    tr.lightmaps = (renderImage_t **)ri.Hunk_Alloc(count * (int)sizeof(renderImage_t *), HUNKPREF_LOW);
    if (r_vertexLight->integer) return;

    float maxIntensity = 0;
    for (int i = 0; i < count; i++) {
        // a lightmap whose bytes are not all in the lump repeats the first
        const byte *buf = l.data + (size_t)i * BSP_LIGHTMAP_BYTES;
        if ((int64_t)(i + 1) * BSP_LIGHTMAP_BYTES > l.length) buf = l.data;
        for (int j = 0; j < BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE; j++) {
            byte *out = &image[j * 4];
            if (r_lightmap->integer == 2) {
                const float intensity = 0.33f * buf[j * 3] + 0.685f * buf[j * 3 + 1] + 0.063f * buf[j * 3 + 2];
                if (intensity > 255) {
                    out[0] = 127, out[1] = 0, out[2] = 127;
                    if (maxIntensity < 1.0f) maxIntensity = 1.0f;
                } else {
                    const float in = intensity / 255;
                    if (in > maxIntensity) maxIntensity = in;
                    const float h = in * 5;
                    const int sector = (int)floorf(h);
                    const float f = h - sector;
                    const byte a = (byte)(f * 127.5f), b = (byte)((1 - f) * 127.5f);
                    switch (sector) {
                    case 0: out[0] = 127, out[1] = a, out[2] = 0; break;
                    case 1: out[0] = b, out[1] = 127, out[2] = 0; break;
                    case 2: out[0] = 0, out[1] = 127, out[2] = a; break;
                    case 3: out[0] = 0, out[1] = b, out[2] = 127; break;
                    case 4: out[0] = a, out[1] = 0, out[2] = 127; break;
                    case 5: out[0] = 127, out[1] = 0, out[2] = b; break;
                    default: out[0] = out[1] = out[2] = 0; break;
                    }
                }
                out[3] = 255;
            } else {
                const byte in[4] = {buf[j * 3], buf[j * 3 + 1], buf[j * 3 + 2], 255};
                R_ColorShiftLightingBytes(in, out);
            }
        }
        char name[MAX_QPATH];
        Com_sprintf(name, sizeof(name), "*lightmap%d", i);
        tr.lightmaps[i] = R_CreateImage(name, image, BSP_LIGHTMAP_SIZE, BSP_LIGHTMAP_SIZE, 0,
                                        TEXFLAG_UNCOMPRESSED | TEXFLAG_EDGE_CLAMP | 0x20);
    }
    if (r_lightmap->integer == 2) ri.Printf(PRINTLVL_NORMAL, "Brightest lightmap value: %d\n", (int)(maxIntensity * 255));
}

static void R_LoadPlanes(const lumpView_t &l) {
    const int count = R_RecordCount(l, sizeof(bspPlane_t));
    plane_t *out = (plane_t *)ri.Hunk_Alloc(count * (int)sizeof(plane_t), HUNKPREF_LOW);
    s_worldData.planes = out;
    s_worldData.numplanes = count;
    for (int i = 0; i < count; i++, out++) {
        const bspPlane_t in = R_Record<bspPlane_t>(l, i);
        VectorCopy(in.normal, out->normal);
        out->dist = in.dist;
        out->type = (byte)R_PlaneTypeForNormal(out->normal);
        SetPlaneSignbits(out);
    }
}

// Returns the file's fog count (surfaces are checked against it).
static int R_LoadFogs(const lumpView_t &l, const lumpView_t &brushLump, const lumpView_t &sideLump) {
    const int fileCount = R_RecordCount(l, sizeof(bspFog_t));
    int count = fileCount;
    if (count >= MAX_WORLD_FOGS) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: %s has %d fog volumes, only the first %d are kept\n", s_worldData.name, count,
                  MAX_WORLD_FOGS - 1);
        count = MAX_WORLD_FOGS - 1;
    }
    s_worldData.numfogs = count + 1;
    s_worldData.fogs = (worldFog_t *)ri.Hunk_Alloc(s_worldData.numfogs * (int)sizeof(worldFog_t), HUNKPREF_LOW);
    if (!count) return fileCount;

    const int brushesCount = R_RecordCount(brushLump, sizeof(bspBrush_t));
    const int sidesCount = R_RecordCount(sideLump, sizeof(bspBrushSide_t));
    for (int i = 0; i < count; i++) {
        worldFog_t *out = &s_worldData.fogs[i + 1];
        const bspFog_t fog = R_Record<bspFog_t>(l, i);
        out->originalBrushNumber = fog.brushNum;
        if ((unsigned)fog.brushNum >= (unsigned)brushesCount) R_LoadFail("fog brushNumber out of range");
        const bspBrush_t brush = R_Record<bspBrush_t>(brushLump, fog.brushNum);
        if (!R_RangeInside(brush.firstSide, 6, sidesCount)) R_LoadFail("fog brush sideNumber out of range");
        float d[6];
        for (int s = 0; s < 6; s++) {
            const int planeNum = R_Record<bspBrushSide_t>(sideLump, brush.firstSide + s).planeNum;
            if (planeNum < 0 || planeNum >= s_worldData.numplanes)
                R_LoadFail("LoadMap: fog brush side plane %i out of range in %s", planeNum, s_worldData.name);
            d[s] = s_worldData.planes[planeNum].dist;
        }
        out->bounds[0][0] = -d[0], out->bounds[1][0] = d[1];
        out->bounds[0][1] = -d[2], out->bounds[1][1] = d[3];
        out->bounds[0][2] = -d[4], out->bounds[1][2] = d[5];

        char name[sizeof(fog.shader)];
        memcpy(name, fog.shader, sizeof(name) - 1);
        name[sizeof(name) - 1] = 0;
        renderShader_t *shader = R_FindShader(name, LIGHTMAP_NONE, qtrue);
        out->parms = shader->fogParms;
        out->colorInt = ColorBytes4(shader->fogParms.color[0] * tr.identityLight, shader->fogParms.color[1] * tr.identityLight,
                                    shader->fogParms.color[2] * tr.identityLight, 1.0f);
        const float d2 = shader->fogParms.depthForOpaque < 1 ? 1 : shader->fogParms.depthForOpaque;
        out->tcScale = 1.0f / (d2 * 8);

        if (fog.visibleSide == -1) {
            out->hasSurface = qfalse;
        } else {
            if (fog.visibleSide < 0 || (int64_t)brush.firstSide + fog.visibleSide >= sidesCount)
                R_LoadFail("LoadMap: fog visible side %i out of range in %s", fog.visibleSide, s_worldData.name);
            const int planeNum = R_Record<bspBrushSide_t>(sideLump, brush.firstSide + fog.visibleSide).planeNum;
            if (planeNum < 0 || planeNum >= s_worldData.numplanes)
                R_LoadFail("LoadMap: fog brush side plane %i out of range in %s", planeNum, s_worldData.name);
            out->hasSurface = qtrue;
            const plane_t *plane = &s_worldData.planes[planeNum];
            VectorNegate(plane->normal, out->surface);
            out->surface[3] = -plane->dist;
        }
    }
    return fileCount;
}

// ---------------------------------------------------------------------------
// surfaces
// ---------------------------------------------------------------------------

// Every number of every surface is checked before any is built, so that no
// grid is left in the zone by a drop.
static void R_CheckSurfaces(const lumpView_t &l, int numVerts, const lumpView_t &indexLump, int fileFogs) {
    const int numIndexes = indexLump.length / 4;
    const int count = l.length / (int)sizeof(bspSurface_t);
    for (int i = 0; i < count; i++) {
        const bspSurface_t in = R_Record<bspSurface_t>(l, i);
        if (in.surfaceType < BSPSURF_PLANAR || in.surfaceType > BSPSURF_FLARE) R_LoadFail("Bad surfaceType");
        if (in.shaderNum < 0 || in.shaderNum >= s_worldData.numShaders) R_LoadFail("ShaderForShaderNum: bad num %i", in.shaderNum);
        if (in.fogNum != -1 && (in.fogNum < 0 || in.fogNum >= fileFogs))
            R_LoadFail("LoadMap: surface %i has fog number %i out of range in %s", i, in.fogNum, s_worldData.name);
        if (in.surfaceType == BSPSURF_FLARE) continue;
        if (in.surfaceType == BSPSURF_PATCH) {
            // a bad size becomes the skip record (R_ParseMesh); the points
            // of a good one must lie in the vertex lump
            const int w = in.patchWidth, h = in.patchHeight;
            if (w < 3 || h < 3 || w > MAX_PATCH_SIZE || h > MAX_PATCH_SIZE || !(w & 1) || !(h & 1)) continue;
            if (!R_RangeInside(in.firstVert, w * h, numVerts))
                R_LoadFail("LoadMap: surface %i has draw vertexes %i + %i out of range in %s", i, in.firstVert, w * h, s_worldData.name);
            continue;
        }
        if (!R_RangeInside(in.firstVert, in.numVerts, numVerts))
            R_LoadFail("LoadMap: surface %i has draw vertexes %i + %i out of range in %s", i, in.firstVert, in.numVerts, s_worldData.name);
        if (!R_RangeInside(in.firstIndex, in.numIndexes, numIndexes))
            R_LoadFail("LoadMap: surface %i has draw indexes %i + %i out of range in %s", i, in.firstIndex, in.numIndexes, s_worldData.name);
        for (int k = 0; k < in.numIndexes; k++) {
            const int32_t index = R_Record<int32_t>(indexLump, in.firstIndex + k);
            if (index >= 0 && index < in.numVerts) continue;
            if (in.surfaceType == BSPSURF_TRIANGLES) R_LoadFail("Bad index in triangle surface");
            R_LoadFail("LoadMap: face %i has index %i of %i points in %s", i, index, in.numVerts, s_worldData.name);
        }
    }
}

static void ParseFace(const bspSurface_t *ds, const lumpView_t &verts, const lumpView_t &indexes, worldSurface_t *surf) {
    surf->shader = ShaderForShaderNum(ds->shaderNum, ds->lightmapNum);
    int numPoints = ds->numVerts, numIndexes = ds->numIndexes;
    const bool cut = numPoints > MAX_FACE_POINTS;
    if (cut) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: MAX_FACE_POINTS exceeded: %i\n", numPoints);
        numPoints = MAX_FACE_POINTS;
        surf->shader = tr.defaultShader;
        // the triangles that use a dropped point are left out
        numIndexes = 0;
        for (int k = 0; k + 2 < ds->numIndexes; k += 3) {
            bool kept = true;
            for (int n = 0; n < 3; n++) kept = kept && R_Record<int32_t>(indexes, ds->firstIndex + k + n) < numPoints;
            if (kept) numIndexes += 3;
        }
    }

    const int ofsIndexes = (int)offsetof(faceSurface_t, points) + numPoints * (int)sizeof(float[FACE_VERTEX_SIZE]);
    const int size = ofsIndexes + numIndexes * (int)sizeof(int);
    faceSurface_t *face = (faceSurface_t *)ri.Hunk_Alloc(size, HUNKPREF_LOW);
    face->surfaceType = SURFTYPE_FACE;
    face->pointCount = numPoints;
    face->indexCount = numIndexes;
    face->indexOffset = ofsIndexes;

    VectorCopy(ds->lightmapVecs[2], face->plane.normal);
    SetPlaneSignbits(&face->plane);
    face->plane.type = (byte)R_PlaneTypeForNormal(face->plane.normal);

    float(*points)[FACE_VERTEX_SIZE] = face->points;  // pointCount of them
    for (int i = 0; i < numPoints; i++) {
        const bspDrawVert_t v = R_Record<bspDrawVert_t>(verts, ds->firstVert + i);
        float *p = points[i];
        VectorCopy(v.xyz, p);
        p[3] = v.st[0], p[4] = v.st[1];
        p[5] = v.lightmap[0], p[6] = v.lightmap[1];
        R_ColorShiftLightingBytes(v.color, (byte *)&p[7]);
    }
    int *out = (int *)((byte *)face + ofsIndexes);
    // (a cut face copies whole triangles only: a last partial one goes too)
    for (int k = 0, n = 0; (cut ? k + 2 : k) < ds->numIndexes && n < numIndexes; k += cut ? 3 : 1) {
        if (!cut) {
            out[n++] = R_Record<int32_t>(indexes, ds->firstIndex + k);
            continue;
        }
        int tri[3];
        for (int m = 0; m < 3; m++) tri[m] = R_Record<int32_t>(indexes, ds->firstIndex + k + m);
        if (tri[0] < numPoints && tri[1] < numPoints && tri[2] < numPoints)
            for (int m = 0; m < 3; m++) out[n++] = tri[m];
    }
    face->plane.dist = numPoints ? DotProduct(points[0], face->plane.normal) : 0;
    surf->data = (int *)face;
}

static void ParseMesh(int surfaceNum, const bspSurface_t *ds, const lumpView_t &verts, worldSurface_t *surf) {
    static bspDrawVert_t points[MAX_PATCH_SIZE * MAX_PATCH_SIZE];
    surf->shader = ShaderForShaderNum(ds->shaderNum, ds->lightmapNum);
    if (s_worldData.shaders[ds->shaderNum].surfaceFlags & SURF_NODRAW) {
        surf->data = &skipData;
        return;
    }
    const int width = ds->patchWidth, height = ds->patchHeight;
    if (width < 3 || height < 3 || width > MAX_PATCH_SIZE || height > MAX_PATCH_SIZE || !(width & 1) || !(height & 1)) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: %s: patch surface %d has a bad size %i x %i, not drawn\n", s_worldData.name,
                  surfaceNum, width, height);
        surf->data = &skipData;
        return;
    }
    for (int i = 0; i < width * height; i++) {
        const bspDrawVert_t v = R_Record<bspDrawVert_t>(verts, ds->firstVert + i);
        R_CopyShiftedVert(&v, &points[i]);
    }
    gridSurface_t *grid = R_SubdividePatchToGrid(width, height, points);
    c_gridVerts += grid->width * grid->height;

    // the map compiler's group: patches that share it are stitched together
    vec3_t bounds[2];
    VectorCopy(ds->lightmapVecs[0], bounds[0]);
    VectorCopy(ds->lightmapVecs[1], bounds[1]);
    VectorAdd(bounds[0], bounds[1], grid->lodOrigin);
    VectorScale(grid->lodOrigin, 0.5f, grid->lodOrigin);
    vec3_t tmp;
    VectorSubtract(bounds[0], grid->lodOrigin, tmp);
    grid->lodRadius = VectorLength(tmp);
    surf->data = (int *)grid;
}

static void ParseTriSurf(const bspSurface_t *ds, const lumpView_t &verts, const lumpView_t &indexes, worldSurface_t *surf) {
    surf->shader = ShaderForShaderNum(ds->shaderNum, LIGHTMAP_VERTEX);
    const int numVerts = ds->numVerts, numIndexes = ds->numIndexes;
    const int size = (int)sizeof(triangleSurface_t) + numVerts * (int)sizeof(bspDrawVert_t) + numIndexes * (int)sizeof(int);
    triangleSurface_t *tri = (triangleSurface_t *)ri.Hunk_Alloc(size, HUNKPREF_LOW);
    tri->surfaceType = SURFTYPE_TRIANGLES;
    tri->vertCount = numVerts;
    tri->indexCount = numIndexes;
    tri->verts = (bspDrawVert_t *)(tri + 1);
    tri->indexes = (int *)(tri->verts + numVerts);
    ClearBounds(tri->cullBounds[0], tri->cullBounds[1]);
    for (int i = 0; i < numVerts; i++) {
        const bspDrawVert_t v = R_Record<bspDrawVert_t>(verts, ds->firstVert + i);
        R_CopyShiftedVert(&v, &tri->verts[i]);
        AddPointToBounds(tri->verts[i].xyz, tri->cullBounds[0], tri->cullBounds[1]);
    }
    for (int i = 0; i < numIndexes; i++) tri->indexes[i] = R_Record<int32_t>(indexes, ds->firstIndex + i);
    surf->data = (int *)tri;
}

static void ParseFlare(const bspSurface_t *ds, worldSurface_t *surf) {
    surf->shader = ShaderForShaderNum(ds->shaderNum, LIGHTMAP_VERTEX);
    flareSurface_t *flare = (flareSurface_t *)ri.Hunk_Alloc(sizeof(*flare), HUNKPREF_LOW);
    flare->surfaceType = SURFTYPE_FLARE;
    VectorCopy(ds->lightmapOrigin, flare->origin);
    VectorCopy(ds->lightmapVecs[0], flare->color);
    VectorCopy(ds->lightmapVecs[2], flare->normal);
    surf->data = (int *)flare;
}

static void R_LoadSurfaces(const lumpView_t &l, const lumpView_t &verts, const lumpView_t &indexes, int fileFogs) {
    const int count = R_RecordCount(l, sizeof(bspSurface_t));
    const int numVerts = R_RecordCount(verts, sizeof(bspDrawVert_t));
    R_RecordCount(indexes, sizeof(int32_t));
    R_CheckSurfaces(l, numVerts, indexes, fileFogs);

    s_worldData.surfaces = (worldSurface_t *)ri.Hunk_Alloc(count * (int)sizeof(worldSurface_t), HUNKPREF_LOW);
    s_worldData.numsurfaces = count;
    int numFaces = 0, numMeshes = 0, numTriSurfs = 0, numFlares = 0;
    for (int i = 0; i < count; i++) {
        const bspSurface_t in = R_Record<bspSurface_t>(l, i);
        worldSurface_t *out = &s_worldData.surfaces[i];
        // fogs past the ones kept draw without fog
        out->fogIndex = in.fogNum + 1 < s_worldData.numfogs ? in.fogNum + 1 : 0;
        switch (in.surfaceType) {
        case BSPSURF_PLANAR: ParseFace(&in, verts, indexes, out), numFaces++; break;
        case BSPSURF_PATCH: ParseMesh(i, &in, verts, out), numMeshes++; break;
        case BSPSURF_TRIANGLES: ParseTriSurf(&in, verts, indexes, out), numTriSurfs++; break;
        default: ParseFlare(&in, out), numFlares++; break;
        }
    }
    R_StitchAllPatches();
    R_FixSharedVertexLodError();
    R_MovePatchSurfacesToHunk();
    ri.Printf(PRINTLVL_NORMAL, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", numFaces, numMeshes, numTriSurfs,
              numFlares);
}

// ---------------------------------------------------------------------------
// tree, models, visibility
// ---------------------------------------------------------------------------

static void R_LoadMarksurfaces(const lumpView_t &l) {
    const int count = R_RecordCount(l, sizeof(int32_t));
    s_worldData.marksurfaces = (worldSurface_t **)ri.Hunk_Alloc(count * (int)sizeof(worldSurface_t *), HUNKPREF_LOW);
    s_worldData.nummarksurfaces = count;
    for (int i = 0; i < count; i++) {
        const int32_t j = R_Record<int32_t>(l, i);
        if (j < 0 || j >= s_worldData.numsurfaces)
            R_LoadFail("LoadMap: leaf surface %i out of range in %s", j, s_worldData.name);
        s_worldData.marksurfaces[i] = &s_worldData.surfaces[j];
    }
}

static void R_LoadNodesAndLeafs(const lumpView_t &nodeLump, const lumpView_t &leafLump) {
    const int numNodes = R_RecordCount(nodeLump, sizeof(bspNode_t));
    const int numLeafs = R_RecordCount(leafLump, sizeof(bspLeaf_t));
    if (!numLeafs) R_LoadFail("LoadMap: no leafs in %s", s_worldData.name);
    worldNode_t *out = (worldNode_t *)ri.Hunk_Alloc((numNodes + numLeafs) * (int)sizeof(worldNode_t), HUNKPREF_LOW);
    s_worldData.nodes = out;
    s_worldData.numnodes = numNodes + numLeafs;
    s_worldData.numDecisionNodes = numNodes;

    for (int i = 0; i < numNodes; i++, out++) {
        const bspNode_t in = R_Record<bspNode_t>(nodeLump, i);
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
            const int64_t leaf = -1 - (int64_t)c;
            if (c >= 0 ? (c <= i || c >= numNodes) : leaf >= numLeafs)
                R_LoadFail("LoadMap: node %i has child %i out of range in %s", i, c, s_worldData.name);
            worldNode_t *child = c >= 0 ? &s_worldData.nodes[c] : &s_worldData.nodes[numNodes + leaf];
            // a node below two parents would be walked once per path
            if (c >= 0 && child->parent)
                R_LoadFail("LoadMap: node %i has two parents in %s", c, s_worldData.name);
            child->parent = out;
            out->children[j] = child;
        }
    }

    for (int i = 0; i < numLeafs; i++, out++) {
        const bspLeaf_t in = R_Record<bspLeaf_t>(leafLump, i);
        for (int j = 0; j < 3; j++) {
            out->mins[j] = (float)in.mins[j];
            out->maxs[j] = (float)in.maxs[j];
        }
        out->cluster = in.cluster;
        // -1 is a leaf in the solid; others index the 32-byte area mask
        if (in.area < -1 || in.area > 255) R_LoadFail("LoadMap: leaf %i has area %i out of range in %s", i, in.area, s_worldData.name);
        out->area = in.area;
        if (out->cluster >= s_worldData.numClusters) s_worldData.numClusters = out->cluster + 1;
        if (!R_RangeInside(in.firstLeafSurface, in.numLeafSurfaces, s_worldData.nummarksurfaces))
            R_LoadFail("LoadMap: leaf %i has leaf surfaces %i + %i out of range in %s", i, in.firstLeafSurface,
                       in.numLeafSurfaces, s_worldData.name);
        out->markSurfaces = s_worldData.marksurfaces + in.firstLeafSurface;
        out->numMarkSurfaces = in.numLeafSurfaces;
    }

    R_SetParent(s_worldData.nodes, nullptr);
}

static int R_LoadSubmodels(const lumpView_t &l) {
    const int count = R_RecordCount(l, sizeof(bspModel_t));
    brushModel_t *out = (brushModel_t *)ri.Hunk_Alloc(count * (int)sizeof(brushModel_t), HUNKPREF_LOW);
    s_worldData.bmodels = out;
    for (int i = 0; i < count; i++, out++) {
        const bspModel_t in = R_Record<bspModel_t>(l, i);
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

// Visibility first reads its header: leaf clusters must lie below its
// cluster count, and the all-visible row covers it.
static void R_LoadVisibility(const lumpView_t &l, const lumpView_t &leafLump) {
    if (l.length) {
        int32_t head[2] = {0, 0};
        if (l.length >= 8) memcpy(head, l.data, 8);
        const int64_t rows = (int64_t)head[0] * head[1];
        if (l.length < 8 || head[0] < 0 || head[1] < 0 || rows > l.length - 8 || (int64_t)head[1] * 8 < head[0])
            R_LoadFail("LoadMap: visibility rows past the lump in %s", s_worldData.name);
        const int numLeafs = leafLump.length / (int)sizeof(bspLeaf_t);
        for (int i = 0; i < numLeafs; i++) {
            const int cluster = s_worldData.nodes[s_worldData.numDecisionNodes + i].cluster;
            if (cluster >= head[0])
                R_LoadFail("LoadMap: leaf %i has cluster %i at or above the visibility cluster count %i in %s", i, cluster,
                           head[0], s_worldData.name);
        }
        s_worldData.numClusters = head[0];
        s_worldData.clusterBytes = head[1];
    }

    const int novisBytes = (s_worldData.numClusters + 63) & ~63;
    s_worldData.novis = (byte *)ri.Hunk_Alloc(novisBytes, HUNKPREF_LOW);
    memset(s_worldData.novis, 0xff, novisBytes);

    if (!l.length) return;
    if (tr.externalVisData) {
        s_worldData.vis = tr.externalVisData;
    } else {
        byte *dest = (byte *)ri.Hunk_Alloc(l.length - 8, HUNKPREF_LOW);
        memcpy(dest, l.data + 8, l.length - 8);
        s_worldData.vis = dest;
    }
}

// ---------------------------------------------------------------------------
// entities and light grid
// ---------------------------------------------------------------------------

// Splits "old;new" for a remap key; false (and the warning) without ';'.
static bool R_RemapPair(const char *value, const char *warning, char *oldName, char *newName) {
    const char *semi = strchr(value, ';');
    if (!semi) {
        ri.Printf(PRINTLVL_WARNING, warning, value);
        return false;
    }
    int len = (int)(semi - value) + 1;
    if (len > MAX_STRING_CHARS) len = MAX_STRING_CHARS;
    Y_strncpyz(oldName, value, len);
    Y_strncpyz(newName, semi + 1, MAX_STRING_CHARS);
    return true;
}

static void R_LoadEntities(const lumpView_t &l) {
    VectorSet(s_worldData.lightGridSize, 64, 64, 128);
    char *text = (char *)ri.Hunk_Alloc(l.length + 1, HUNKPREF_LOW);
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
            sscanf(value, "%f %f %f", &size[0], &size[1], &size[2]);
            for (int i = 0; i < 3; i++)
                if (size[i] > 0 && isfinite(size[i])) s_worldData.lightGridSize[i] = size[i];
            continue;
        }
    }
}

static void R_LoadLightGrid(const lumpView_t &l, int numSubmodels) {
    worldData_t *w = &s_worldData;
    for (int i = 0; i < 3; i++) w->lightGridInverseSize[i] = 1.0f / w->lightGridSize[i];
    if (!numSubmodels) return;  // without the world model there is nothing to span
    const brushModel_t *world = w->bmodels;

    double bounds[3], cells = 1;
    for (int i = 0; i < 3; i++) {
        w->lightGridOrigin[i] = w->lightGridSize[i] * ceilf(world->bounds[0][i] / w->lightGridSize[i]);
        const float top = w->lightGridSize[i] * floorf(world->bounds[1][i] / w->lightGridSize[i]);
        bounds[i] = floor(((double)top - w->lightGridOrigin[i]) * w->lightGridInverseSize[i] + 1);
        cells *= bounds[i];
    }
    const bool fits = isfinite(cells) && bounds[0] >= 1 && bounds[1] >= 1 && bounds[2] >= 1 && cells * 8 == (double)l.length;
    if (!fits) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: light grid mismatch\n");
        w->lightGridData = nullptr;
        return;
    }
    for (int i = 0; i < 3; i++) w->lightGridBounds[i] = (int)bounds[i];
    w->lightGridData = (lightGridPoint_t *)ri.Hunk_Alloc(l.length, HUNKPREF_LOW);
    memcpy(w->lightGridData, l.data, l.length);
    const int points = l.length / (int)sizeof(lightGridPoint_t);
    for (int i = 0; i < points; i++) {
        lightGridPoint_t *p = &w->lightGridData[i];
        byte in[4] = {p->ambient[0], p->ambient[1], p->ambient[2], 0}, out[4];
        R_ColorShiftLightingBytes(in, out);
        memcpy(p->ambient, out, 3);
        memcpy(in, p->directed, 3);
        R_ColorShiftLightingBytes(in, out);
        memcpy(p->directed, out, 3);
    }
}

// ===========================================================================
// the load
// ===========================================================================

void RE_LoadWorldMap(const char *name) {
    if (tr.worldMapLoaded) ri.Error(ERRLVL_DROP, "ERROR: attempted to redundantly load world map");

    tr.sunDirection[0] = 0.45f;
    tr.sunDirection[1] = 0.3f;
    tr.sunDirection[2] = 0.9f;
    VectorNormalize(tr.sunDirection);

    tr.worldMapLoaded = qtrue;
    void *buffer = nullptr;
    const long length = ri.FS_ReadFile(name, &buffer);
    if (!buffer) ri.Error(ERRLVL_DROP, "RE_LoadWorldMap: %s not found", name);
    fileBase = (byte *)buffer;
    fileLength = (int)length;

    tr.world = nullptr;
    memset(&s_worldData, 0, sizeof(s_worldData));
    Y_strncpyz(s_worldData.name, name, sizeof(s_worldData.name));
    Y_strncpyz(s_worldData.baseName, COM_SkipPath(s_worldData.name), sizeof(s_worldData.baseName));
    COM_StripExtension(s_worldData.baseName, s_worldData.baseName, sizeof(s_worldData.baseName));
    const byte *startMarker = (const byte *)ri.Hunk_Alloc(0, HUNKPREF_LOW);
    c_gridVerts = 0;

    if (fileLength < (int)sizeof(bspFileHeader_t)) R_LoadFail("LoadMap: %s is shorter than its header", name);
    int32_t version;
    memcpy(&version, fileBase + 4, 4);
    if (version != BSP_VERSION)
        R_LoadFail("RE_LoadWorldMap: %s has wrong version number (%i should be %i)", name, version, BSP_VERSION);

    lumpView_t lumps[BSP_NUM_LUMPS];
    for (int i = 0; i < BSP_NUM_LUMPS; i++) lumps[i] = R_Lump(i);
    const int numFogs = lumps[BSPLUMP_FOGS].length >= 0 ? lumps[BSPLUMP_FOGS].length / (int)sizeof(bspFog_t) : 0;
    for (int i = 0; i < BSP_NUM_LUMPS; i++) {
        // the leaf brushes are not read, nor are brushes and sides without fogs
        if (i == BSPLUMP_LEAFBRUSHES || ((i == BSPLUMP_BRUSHES || i == BSPLUMP_BRUSHSIDES) && !numFogs)) continue;
        int32_t ofs, len;
        memcpy(&ofs, fileBase + 8 + 8 * i, 4);
        memcpy(&len, fileBase + 8 + 8 * i + 4, 4);
        if (!R_RangeInside(ofs, len, fileLength))
            R_LoadFail("LoadMap: lump %i (offset %i, length %i) lies outside %s", i, ofs, len, name);
    }
    static const struct {
        int lump, size;
    } recordSizes[] = {{BSPLUMP_SHADERS, 72},  {BSPLUMP_PLANES, 16},       {BSPLUMP_FOGS, 72},   {BSPLUMP_BRUSHES, 12},
                       {BSPLUMP_BRUSHSIDES, 8}, {BSPLUMP_SURFACES, 104},   {BSPLUMP_DRAWVERTS, 44},
                       {BSPLUMP_DRAWINDEXES, 4}, {BSPLUMP_LEAFSURFACES, 4}, {BSPLUMP_NODES, 36}, {BSPLUMP_LEAFS, 48},
                       {BSPLUMP_MODELS, 40}};
    for (const auto &r : recordSizes) {
        if ((r.lump == BSPLUMP_BRUSHES || r.lump == BSPLUMP_BRUSHSIDES) && !numFogs) continue;
        R_RecordCount(lumps[r.lump], r.size);
    }

    R_LoadShaders(lumps[BSPLUMP_SHADERS]);
    R_LoadLightmaps(lumps[BSPLUMP_LIGHTMAPS]);
    R_LoadPlanes(lumps[BSPLUMP_PLANES]);
    const int fileFogs = R_LoadFogs(lumps[BSPLUMP_FOGS], lumps[BSPLUMP_BRUSHES], lumps[BSPLUMP_BRUSHSIDES]);
    R_LoadSurfaces(lumps[BSPLUMP_SURFACES], lumps[BSPLUMP_DRAWVERTS], lumps[BSPLUMP_DRAWINDEXES], fileFogs);
    R_LoadMarksurfaces(lumps[BSPLUMP_LEAFSURFACES]);
    R_LoadNodesAndLeafs(lumps[BSPLUMP_NODES], lumps[BSPLUMP_LEAFS]);
    const int numSubmodels = R_LoadSubmodels(lumps[BSPLUMP_MODELS]);
    R_LoadVisibility(lumps[BSPLUMP_VISIBILITY], lumps[BSPLUMP_LEAFS]);
    R_LoadEntities(lumps[BSPLUMP_ENTITIES]);
    R_LoadLightGrid(lumps[BSPLUMP_LIGHTGRID], numSubmodels);

    const ptrdiff_t used = (const byte *)ri.Hunk_Alloc(0, HUNKPREF_LOW) - startMarker;
    s_worldData.dataSize = (int)(used < 0 ? -used : used);  // either end of the hunk
    tr.world = &s_worldData;
    ri.FS_FreeFile(fileBase);
    fileBase = nullptr;
}
