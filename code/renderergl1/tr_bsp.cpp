// tr_bsp.cpp -- world map loading: lightmaps, the drawable surfaces (faces,
// curved patches, triangle soups, flares) and the light grid, over the file
// and the lumps both libraries load alike (shared/tr_map_file.cpp), all in
// the hunk. Every number of a surface record is checked here before any is
// built; the tessellators downstream trust what was loaded.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "renderergl1/tr_local.h"

// Builds the renderer's world from a map file. RE_LoadWorldMap takes views of the lumps and runs
// the loaders in an order where later ones use what earlier ones left behind: shaders, lightmaps
// and fogs come before the surfaces. R_LoadSurfaces checks all the surface records, then builds
// each by its type and leaves in its data pointer the address of an int that tells the type.
// Vertex and light grid colours go through R_ColorShiftLightingBytes on the way.
worldData_t s_worldData;

static int c_gridVerts;        // vertexes of the grids built
// Surfaces are told apart by the int their data points at, so this one int can stand for any
// number of undrawn patches, and nothing may write to it.
static int skipData = SURFTYPE_SKIP;  // the record of every no-draw patch

// ===========================================================================
// colours and shaders
// ===========================================================================

static void R_CopyShiftedVert(const bspDrawVert_t *in, bspDrawVert_t *out) {
    *out = *in;
    R_ColorShiftLightingBytes(in->color, out->color);
}

// The shader of a surface (its number was checked before the build).
static renderShader_t *ShaderForShaderNum(int shaderNum, int lightmapNum) {
    if (shaderNum < 0 || shaderNum >= s_worldData.numShaders) R_LoadFail("ShaderForShaderNum: bad num %i", shaderNum);
    const bspShader_t *dsh = &s_worldData.shaders[shaderNum];
    if (r_vertexLight->integer) lightmapNum = LIGHTMAP_VERTEX;
    // Tested second, so r_fullbright wins when both settings are on.
    if (r_fullbright->integer) lightmapNum = LIGHTMAP_WHITE;
    renderShader_t *shader = R_FindShader(dsh->shader, lightmapNum, qtrue);
    // a script that was not found, or every non-sky surface with r_singleShader
    if (shader->isDefault) shader = tr.defaultShader;
    if (r_singleShader->integer && !shader->isSky) shader = tr.defaultShader;
    return shader;
}

// ===========================================================================
// lumps
// ===========================================================================

static void R_LoadLightmaps(const lumpView_t &l) {
    static byte image[BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE * 4];
    if (!l.length) return;
    R_IssuePendingRenderCommands();  // images are uploaded now

    int count = l.length / BSP_LIGHTMAP_BYTES;
    if (count == 1) count = 2;  // the second is built from the first (below)
    tr.numLightmaps = count;
    tr.lightmaps = (renderImage_t **)ri.Hunk_Alloc(count * (int)sizeof(renderImage_t *), HUNKPREF_LOW);
    // With vertex lighting the table exists but no image is made, since ShaderForShaderNum then
    // replaces every lightmap number.
    if (r_vertexLight->integer) return;

    float maxIntensity = 0;
    for (int i = 0; i < count; i++) {
        // a lightmap whose bytes are not all in the lump repeats the first
        const byte *buf = l.data + (size_t)i * BSP_LIGHTMAP_BYTES;
        // For a map with one lightmap count is 2; at i = 1 the bytes of two lightmaps exceed the
        // lump, so the second image repeats the first one's texels. The product is taken in 64
        // bits so that it cannot overflow.
        if ((int64_t)(i + 1) * BSP_LIGHTMAP_BYTES > l.length) buf = l.data;
        for (int j = 0; j < BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE; j++) {
            byte *out = &image[j * 4];
            if (r_lightmap->integer == 2) {
                R_LightmapFalseColor(&buf[j * 3], out, &maxIntensity);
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

// ---------------------------------------------------------------------------
// surfaces
// ---------------------------------------------------------------------------

// Every number of every surface is checked before any is built, so that no
// grid is left in the zone by a drop.
static void R_CheckSurfaces(const lumpView_t &l, int numVerts, const lumpView_t &indexLump, int fileFogs) {
    const int numIndexes = indexLump.length / 4;
    const int count = l.length / (int)sizeof(bspSurface_t);
    for (int i = 0; i < count; i++) {
        const bspSurface_t in = R_MapRecord<bspSurface_t>(l, i);
        if (in.surfaceType < BSPSURF_PLANAR || in.surfaceType > BSPSURF_FLARE) R_LoadFail("Bad surfaceType");
        if (in.shaderNum < 0 || in.shaderNum >= s_worldData.numShaders) R_LoadFail("ShaderForShaderNum: bad num %i", in.shaderNum);
        // -1 means no fog. The limit is the number of fogs in the file, not of those kept, which
        // R_LoadSurfaces deals with.
        if (in.fogNum != -1 && (in.fogNum < 0 || in.fogNum >= fileFogs))
            R_LoadFail("LoadMap: surface %i has fog number %i out of range in %s", i, in.fogNum, s_worldData.name);
        if (in.surfaceType == BSPSURF_FLARE) continue;
        if (in.surfaceType == BSPSURF_PATCH) {
            // a bad size becomes the skip record (R_ParseMesh); the points
            // of a good one must lie in the vertex lump
            const int w = in.patchWidth, h = in.patchHeight;
            // The same size test as in ParseMesh, and the two must agree, because ParseMesh reads
            // w * h vertexes of whatever passes its own. 3 x 5 passes; 4 x 3 has an even side and
            // is skipped. The test also bounds w * h before it is used.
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
            const int32_t index = R_MapRecord<int32_t>(indexLump, in.firstIndex + k);
            // Indexes count from the surface's own first vertex, so the limit is its numVerts and
            // not the size of the vertex lump.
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
        // This pass only counts; the copy loop further down applies the same test, so it fills
        // exactly the space allocated. A triangle using point MAX_FACE_POINTS - 1 stays, one using
        // point MAX_FACE_POINTS goes. Of 7 indexes two triangles are looked at, as k = 6 fails 8 <
        // 7.
        for (int k = 0; k + 2 < ds->numIndexes; k += 3) {
            bool kept = true;
            for (int n = 0; n < 3; n++) kept = kept && R_MapRecord<int32_t>(indexes, ds->firstIndex + k + n) < numPoints;
            if (kept) numIndexes += 3;
        }
    }

    // The block holds the header, numPoints points of FACE_VERTEX_SIZE floats, then the indexes.
    // The number of points varies, so the start of the indexes is kept in indexOffset.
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
        const bspDrawVert_t v = R_MapRecord<bspDrawVert_t>(verts, ds->firstVert + i);
        float *p = points[i];
        VectorCopy(v.xyz, p);
        p[3] = v.st[0], p[4] = v.st[1];
        p[5] = v.lightmap[0], p[6] = v.lightmap[1];
        // The four colour bytes take the place of one float, so p[7] must be read back as bytes;
        // its value as a float means nothing.
        R_ColorShiftLightingBytes(v.color, (byte *)&p[7]);
    }
    int *out = (int *)((byte *)face + ofsIndexes);
    // (a cut face copies whole triangles only: a last partial one goes too)
    for (int k = 0, n = 0; (cut ? k + 2 : k) < ds->numIndexes && n < numIndexes; k += cut ? 3 : 1) {
        if (!cut) {
            out[n++] = R_MapRecord<int32_t>(indexes, ds->firstIndex + k);
            continue;
        }
        int tri[3];
        for (int m = 0; m < 3; m++) tri[m] = R_MapRecord<int32_t>(indexes, ds->firstIndex + k + m);
        if (tri[0] < numPoints && tri[1] < numPoints && tri[2] < numPoints)
            for (int m = 0; m < 3; m++) out[n++] = tri[m];
    }
    // Any point of the face gives the distance, so the first will do; a face without points has
    // none to read and gets 0.
    face->plane.dist = numPoints ? DotProduct(points[0], face->plane.normal) : 0;
    surf->data = (int *)face;
}

static void ParseMesh(int surfaceNum, const bspSurface_t *ds, const lumpView_t &verts, worldSurface_t *surf) {
    // Scratch space shared by all patches, overwritten by the next one that is built.
    static bspDrawVert_t points[MAX_PATCH_SIZE * MAX_PATCH_SIZE];
    surf->shader = ShaderForShaderNum(ds->shaderNum, ds->lightmapNum);
    // Tested before the size, so a no-draw patch of bad size gives no warning.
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
        const bspDrawVert_t v = R_MapRecord<bspDrawVert_t>(verts, ds->firstVert + i);
        R_CopyShiftedVert(&v, &points[i]);
    }
    gridSurface_t *grid = R_SubdividePatchToGrid(width, height, points);
    c_gridVerts += grid->width * grid->height;

    // the map compiler's group: patches that share it are stitched together
    vec3_t bounds[2];
    // For a patch these two vectors hold the corners of its group's box. The centre is half their
    // sum and the radius half the diagonal: corners (0, 0, 0) and (6, 8, 0) give the origin (3, 4,
    // 0) and a radius of 5. Patches with the same box get equal values, whatever their own size.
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
    // One block holds the header, the vertexes and then the indexes, and the two pointers set
    // below lead into it. With 4 vertexes and 6 indexes, indexes starts just past verts[3].
    const int size = (int)sizeof(triangleSurface_t) + numVerts * (int)sizeof(bspDrawVert_t) + numIndexes * (int)sizeof(int);
    triangleSurface_t *tri = (triangleSurface_t *)ri.Hunk_Alloc(size, HUNKPREF_LOW);
    tri->surfaceType = SURFTYPE_TRIANGLES;
    tri->vertCount = numVerts;
    tri->indexCount = numIndexes;
    tri->verts = (bspDrawVert_t *)(tri + 1);
    tri->indexes = (int *)(tri->verts + numVerts);
    ClearBounds(tri->cullBounds[0], tri->cullBounds[1]);
    for (int i = 0; i < numVerts; i++) {
        const bspDrawVert_t v = R_MapRecord<bspDrawVert_t>(verts, ds->firstVert + i);
        R_CopyShiftedVert(&v, &tri->verts[i]);
        AddPointToBounds(tri->verts[i].xyz, tri->cullBounds[0], tri->cullBounds[1]);
    }
    for (int i = 0; i < numIndexes; i++) tri->indexes[i] = R_MapRecord<int32_t>(indexes, ds->firstIndex + i);
    surf->data = (int *)tri;
}

static void ParseFlare(const bspSurface_t *ds, worldSurface_t *surf) {
    surf->shader = ShaderForShaderNum(ds->shaderNum, LIGHTMAP_VERTEX);
    flareSurface_t *flare = (flareSurface_t *)ri.Hunk_Alloc(sizeof(*flare), HUNKPREF_LOW);
    flare->surfaceType = SURFTYPE_FLARE;
    // A flare's record uses the lightmap fields for its place, colour and direction. It reads no
    // vertexes, which is why R_CheckSurfaces lets it off before the range tests.
    VectorCopy(ds->lightmapOrigin, flare->origin);
    VectorCopy(ds->lightmapVecs[0], flare->color);
    VectorCopy(ds->lightmapVecs[2], flare->normal);
    surf->data = (int *)flare;
}

static void R_LoadSurfaces(const lumpView_t &l, const lumpView_t &verts, const lumpView_t &indexes, int fileFogs) {
    const int count = R_RecordCount(l, sizeof(bspSurface_t));
    const int numVerts = R_RecordCount(verts, sizeof(bspDrawVert_t));
    R_RecordCount(indexes, sizeof(int32_t));
    // Must run before the build: the Parse functions use the vertex and index ranges of a record
    // without testing them again.
    R_CheckSurfaces(l, numVerts, indexes, fileFogs);

    s_worldData.surfaces = (worldSurface_t *)ri.Hunk_Alloc(count * (int)sizeof(worldSurface_t), HUNKPREF_LOW);
    s_worldData.numsurfaces = count;
    int numFaces = 0, numMeshes = 0, numTriSurfs = 0, numFlares = 0;
    for (int i = 0; i < count; i++) {
        const bspSurface_t in = R_MapRecord<bspSurface_t>(l, i);
        // fogIndex is one more than the file's number, which leaves 0 for no fog. With numfogs at
        // 3, fog -1 gives 0 and fog 1 gives 2, while fog 2 would give 3 and falls back to 0.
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
    // Stitching works between patches, so all the grids must exist first. They move to the hunk
    // last, when no later step here changes them.
    R_StitchAllPatches();
    R_FixSharedVertexLodError();
    R_MovePatchSurfacesToHunk();
    ri.Printf(PRINTLVL_NORMAL, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", numFaces, numMeshes, numTriSurfs,
              numFlares);
}

// ---------------------------------------------------------------------------
// entities and light grid
// ---------------------------------------------------------------------------

void R_WorldEntityKey(const char *key, const char *value) { (void)key, (void)value; }

static void R_LoadLightGrid(const lumpView_t &l, int numSubmodels) {
    worldData_t *w = &s_worldData;
    const int64_t points = R_SetLightGridBounds(numSubmodels);
    if (!numSubmodels) return;  // without the world model there is nothing to span
    // A grid point takes 8 bytes in the file, so 100 points need a lump of exactly 800. The
    // comparison is in 64 bits, so a product past the int range cannot wrap to a matching length.
    // On a mismatch the map loads without a grid.
    if (points < 0 || points * 8 != (int64_t)l.length) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: light grid mismatch\n");
        w->lightGridData = nullptr;
        return;
    }
    w->lightGridData = (lightGridPoint_t *)ri.Hunk_Alloc(l.length, HUNKPREF_LOW);
    memcpy(w->lightGridData, l.data, l.length);
    for (int i = 0; i < (int)points; i++) {
        lightGridPoint_t *p = &w->lightGridData[i];
        // The shift is given four bytes and a grid colour has three, so it works on copies and
        // three bytes are copied back. The bytes outside ambient and directed keep the file's
        // values.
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
    // The three numbers above have a length of 1.05, so they are scaled to a unit vector.
    VectorNormalize(tr.sunDirection);

    const byte *startMarker = R_OpenMapFile(name);
    c_gridVerts = 0;
    lumpView_t lumps[BSP_NUM_LUMPS];
    for (int i = 0; i < BSP_NUM_LUMPS; i++) lumps[i] = R_MapLump(i);

    R_LoadShaders(lumps[BSPLUMP_SHADERS]);
    R_LoadLightmaps(lumps[BSPLUMP_LIGHTMAPS]);
    R_LoadPlanes(lumps[BSPLUMP_PLANES]);
    // Comes before the surfaces, whose records are checked against fileFogs and whose fogIndex is
    // limited by s_worldData.numfogs.
    const int fileFogs = R_LoadFogs(lumps[BSPLUMP_FOGS], lumps[BSPLUMP_BRUSHES], lumps[BSPLUMP_BRUSHSIDES], tr.identityLight);
    R_LoadSurfaces(lumps[BSPLUMP_SURFACES], lumps[BSPLUMP_DRAWVERTS], lumps[BSPLUMP_DRAWINDEXES], fileFogs);
    R_LoadMarksurfaces(lumps[BSPLUMP_LEAFSURFACES]);
    R_LoadNodesAndLeafs(lumps[BSPLUMP_NODES], lumps[BSPLUMP_LEAFS]);
    const int numSubmodels = R_LoadSubmodels(lumps[BSPLUMP_MODELS]);
    R_LoadVisibility(lumps[BSPLUMP_VISIBILITY], lumps[BSPLUMP_LEAFS]);
    // Rounded up to a multiple of 64: 100 clusters give 163 & ~63 = 128, and 64 stay 64. Every bit
    // of the row is set, so a look-up in it finds each cluster visible.
    const int novisBytes = (s_worldData.numClusters + 63) & ~63;
    s_worldData.novis = (byte *)ri.Hunk_Alloc(novisBytes, HUNKPREF_LOW);
    memset(s_worldData.novis, 0xff, novisBytes);
    R_LoadEntities(lumps[BSPLUMP_ENTITIES]);
    R_LoadLightGrid(lumps[BSPLUMP_LIGHTGRID], numSubmodels);

    s_worldData.dataSize = R_MapDataSize(startMarker);
    // Set only after the loaders have returned, so a drop in one of them does not get as far as
    // making a half-built world current. The file is closed last because the lumps are views of
    // it.
    tr.world = &s_worldData;
    R_CloseMapFile();
}
