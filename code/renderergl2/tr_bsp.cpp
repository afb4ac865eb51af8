// tr_bsp.cpp -- world map loading: the load's order, the drawable surfaces
// (planar faces, curved patches, triangle soups, flares) with their packed
// vertexes, the optional HDR vertex colours, the vertexes' light directions
// and the entity text's spawn variables. The file itself and the lumps both
// libraries load alike are in shared/tr_map_file.cpp. Every number of a
// surface record is checked before any surface is built, so that a drop
// leaves no grid in the zone, and the traversal and the back end trust
// what was loaded, with the lightmaps (merged into atlases, with their
// deluxe maps and HDR files), the light grid and, with r_cubeMapping, the
// reflection probes (tr_cubemaps.cpp).
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// Builds the renderer's world in s_worldData from the lumps of one map file. RE_LoadWorldMap runs
// the loaders one after another, and each leaves results there or in tr that later ones read:
// shader count, lightmap layout and fog count must stand before the surfaces are built, and
// surfaces and light grid before the vertexes' light directions. A surface goes from its file
// record through a builder for its type into zeroed memory that begins with a type number. Bad
// numbers and wrongly sized side files end the load through R_LoadFail, so buffers are freed
// before that call.
worldData_t s_worldData;
// A surface's data is read first through an int pointer to its type, so this lone int can stand in
// for a whole surface. ParseMesh points undrawn patches at it; code must not read past the type
// without testing it.
int skipData = SURFTYPE_SKIP;

// ===========================================================================
// shaders and vertexes
// ===========================================================================

// The lightmap a face's lightmap number lies in: its atlas when lightmaps
// are merged; vertex light when that lightmap was not loaded.
static int R_LightmapIndexForNumber(int lightmapNum) {
    // Negative numbers name no lightmap and are handed on as they are, before the shift and
    // division below could alter them.
    if (lightmapNum < 0) return lightmapNum;
    // Lightmap and deluxe map form a pair in the file, so the pair's number comes first and the
    // atlas is found from that. With 16 slots an atlas, file number 70 is pair 35, which lies in
    // atlas 35 / 16 = 2.
    if (tr.worldDeluxeMapping) lightmapNum >>= 1;
    if (tr.atlasColumns > 0) lightmapNum /= tr.atlasColumns * tr.atlasRows;
    // numLightmaps counts atlases when lightmaps are merged, so the comparison must follow the
    // division.
    return lightmapNum < tr.numLightmaps ? lightmapNum : LIGHTMAP_VERTEX;
}

// The shader of a surface (its number was checked before the build).
static renderShader_t *ShaderForShaderNum(int shaderNum, int lightmapIndex) {
    if (shaderNum < 0 || shaderNum >= s_worldData.numShaders) R_LoadFail("ShaderForShaderNum: bad num %i", shaderNum);
    // Overrides whatever index the caller chose, vertex light included.
    if (r_fullbright->integer) lightmapIndex = LIGHTMAP_WHITE;
    renderShader_t *shader = R_FindShader(s_worldData.shaders[shaderNum].shader, lightmapIndex, qtrue);
    // Surfaces whose shader came out as a default share the one tr.defaultShader rather than an
    // entry of their own.
    if (shader->isDefault) shader = tr.defaultShader;
    // Sky shaders are left out, so the sky still draws as sky when everything else uses the
    // default shader.
    if (r_singleShader->integer && !shader->isSky) shader = tr.defaultShader;
    return shader;
}

// Faces and patches: their lightmap, or vertex light with r_vertexLight.
static renderShader_t *ShaderForLitSurface(const bspSurface_t *ds) {
    // r_vertexLight wins even when the surface has a usable lightmap; the vertexes' lightmap
    // coordinates are still computed, from the record's own number.
    const int index = r_vertexLight->integer ? LIGHTMAP_VERTEX : R_LightmapIndexForNumber(ds->lightmapNum);
    return ShaderForShaderNum(ds->shaderNum, index);
}

// Converts one map vertex into the packed form. realLightmapNum is the number from the file, not
// the atlas index, because the slot inside the atlas is worked out here; a negative one leaves the
// lightmap coordinates alone. A null hdrColor means the vertex's byte colours are used, and bounds
// may be null when the caller takes its bounds from elsewhere.
static void LoadDrawVertToSrfVert(surfaceVertex_t *s, const bspDrawVert_t *d, int realLightmapNum, const float *hdrColor,
                                  vec3_t *bounds) {
    VectorCopy(d->xyz, s->xyz);
    if (bounds) AddPointToBounds(d->xyz, bounds[0], bounds[1]);
    s->st[0] = d->st[0], s->st[1] = d->st[1];

    s->lightmap[0] = d->lightmap[0], s->lightmap[1] = d->lightmap[1];
    if (realLightmapNum >= 0) {
        int l = realLightmapNum;
        if (tr.worldDeluxeMapping) l >>= 1;
        if (tr.atlasColumns > 0) {
            // The remainder picks the slot where R_LightmapIndexForNumber's division picks the
            // atlas. Both, and the x and y in R_LoadLightmaps, must use the same row-by-row order.
            // In a 4 x 4 atlas, slot 6 is column 2, row 1, so the coordinates (0.5, 0.5) become
            // (2.5 / 4, 1.5 / 4) = (0.625, 0.375).
            const int i = l % (tr.atlasColumns * tr.atlasRows);
            s->lightmap[0] = (d->lightmap[0] + (float)(i % tr.atlasColumns)) / (float)tr.atlasColumns;
            s->lightmap[1] = (d->lightmap[1] + (float)(i / tr.atlasColumns)) / (float)tr.atlasRows;
        }
    }

    R_VaoPackNormal(s->normal, d->normal);

    vec4_t color;
    if (hdrColor) {
        // HDR colours pass through the same division by 255 below, so they are taken to be on the
        // scale of the bytes, not 0 .. 1.
        VectorCopy(hdrColor, color);
    } else {
        for (int k = 0; k < 3; k++) {
            color[k] = d->color[k];
            // Of the byte values only 0 lies under this floor, so with r_hdr a black channel
            // becomes 0.499 and the others stay as they are.
            if (r_hdr->integer && color[k] < 0.499f) color[k] = 0.499f;
        }
    }
    // Unlike R_MapLightScale this shift may be negative and then darkens the colour.
    const float scale = ldexpf(1.0f, r_mapOverBrightBits->integer - tr.overbrightBits) / 255.0f;
    VectorScale(color, scale, color);
    const float max = color[0] > color[1] ? (color[0] > color[2] ? color[0] : color[2]) : (color[1] > color[2] ? color[1] : color[2]);
    // Dividing all three channels by the largest keeps the hue where a clamp would shift it. With
    // a shift of 2, (128, 64, 32) scales to about (2.0, 1.0, 0.5) and ends as (1, 0.5, 0.25).
    if (max > 1.0f) VectorScale(color, 1.0f / max, color);
    // Alpha comes from the map's byte even with HDR colours, and takes no part in the light scale
    // or the range fit.
    color[3] = d->color[3] / 255.0f;
    R_VaoPackColor(s->color, color);

    // Both are filled in later: tangents once the triangles are known, light directions by
    // R_CalcVertexLightDirs once the light grid is loaded.
    memset(s->tangent, 0, sizeof(s->tangent));
    memset(s->lightdir, 0, sizeof(s->lightdir));
}

// ===========================================================================
// lightmaps and the light grid
// ===========================================================================

// The map's light scale for floats: 2^(map overbright bits beyond the
// display's) / 255.
static float R_MapLightScale(void) {
    // Map bits below the display's count as no shift, so the scale does not fall under 1 / 255.
    int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
    if (shift < 0) shift = 0;
    return ldexpf(1.0f, shift) / 255.0f;
}

// A colour scaled into 0 .. 1 keeping its hue.
static void R_ScaleColorIntoRange(vec3_t c, float scale) {
    VectorScale(c, scale, c);
    const float max = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
    // The division happens only above 1, so black is not divided by zero and colours already in
    // range stay exact.
    if (max > 1.0f) VectorScale(c, 1.0f / max, c);
}

// Lightmaps per atlas row and column: doubled while more are needed and the
// doubled size still fits the texture limit.
static void R_LightmapAtlasLayout(int count, int perAxis, int *columns, int *rows) {
    // Starts from a square of 4 x 4, or smaller when fewer lightmaps fit along a texture's side.
    const int start = perAxis < 4 ? perAxis : 4;
    *columns = *rows = start;
    // Either the texture limit allows no doubling or 16 slots are enough. Otherwise columns grow
    // first, against the 4 starting rows, and rows only afterwards. With room for 16 a side, 40
    // lightmaps give 16 x 4; 300 give 16 x 16, and the caller then needs two atlases.
    if (perAxis <= 4 || count <= 16) return;
    while (*columns * 4 < count && *columns * 2 <= perAxis) *columns *= 2;
    while (*columns * *rows < count && *rows * 2 <= perAxis) *rows *= 2;
}

// The bytes of an HDR lightmap file after its header (the header ends with
// an empty line, then one more line), or null when the header never ends.
static const byte *R_HdrLightmapTexels(const byte *file, long size, long *left) {
    // The scan looks at two bytes at a time, so it stops one short of the end.
    const byte *p = file, *end = file + size;
    while (p + 1 < end && !(p[0] == '\n' && p[1] == '\n')) p++;
    // The loop also ends here when no empty line was found; files under two bytes land here too.
    if (p + 1 >= end) return nullptr;
    p += 2;
    while (p < end && *p != '\n') p++;  // the resolution line
    if (p + 1 >= end) return nullptr;  // nothing after it
    *left = (long)(end - ++p);
    // The text before it can have any length, so the floats may start at an unaligned address;
    // R_ConvertLightmap copies them out rather than reading them in place. The caller judges
    // whether enough bytes are left.
    return p;
}

// One map lightmap into RGBA: 16-bit from the HDR floats or the bytes, or
// 8-bit (false colour with r_lightmap 2).
static void R_ConvertLightmap(const byte *rgb, const byte *hdr, bool sixteen, byte *out, float *brightest) {
    const float scale = R_MapLightScale();
    for (int j = 0; j < BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE; j++) {
        // The 16-bit path also serves lightmaps without an HDR file, since all lightmaps of a map
        // share one texture format.
        if (sixteen) {
            vec3_t c;
            if (hdr) {
                memcpy(c, hdr + j * 12, 12);
            } else {
                // The same floor that LoadDrawVertToSrfVert gives vertex colours with r_hdr.
                for (int k = 0; k < 3; k++) c[k] = rgb[j * 3 + k] < 0.499f ? 0.499f : (float)rgb[j * 3 + k];
                const float sum = c[0] + c[1] + c[2];
                // The sum is of byte values: (3, 2, 1) adds up to 6 and becomes about 2 in each
                // channel. HDR texels skip this step.
                if (sum < 12.0f) c[0] = c[1] = c[2] = sum * 0.3333f;  // dim texels turn grey
            }
            R_ScaleColorIntoRange(c, scale);
            uint16_t texel[4];
            ColorToRGB16(c, texel);
            texel[3] = 65535;
            // Eight bytes a texel here, four in the branches below; the caller's buffer is sized
            // for the larger.
            memcpy(out + j * 8, texel, 8);
        } else if (r_lightmap->integer == 2) {
            // brightest belongs to the caller and carries over from one lightmap to the next, so
            // the value printed at the end covers the whole map.
            R_LightmapFalseColor(&rgb[j * 3], &out[j * 4], brightest);
        } else {
            const byte in[4] = {rgb[j * 3], rgb[j * 3 + 1], rgb[j * 3 + 2], 255};
            R_ColorShiftLightingBytes(in, &out[j * 4]);
        }
    }
}

// A deluxe map's directions as RGBA; an empty direction points along the
// surface normal of tangent space.
static void R_ConvertDeluxemap(const byte *rgb, byte *out) {
    for (int j = 0; j < BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE; j++) {
        const byte *in = rgb + j * 3;
        byte *o = out + j * 4;
        if (!in[0] && !in[1] && !in[2]) o[0] = o[1] = o[2] = 127;
        else o[0] = in[0], o[1] = in[1], o[2] = in[2];
        o[3] = 255;
    }
}

// Decides on deluxe mapping and the atlas layout, makes the textures, then converts and uploads
// lightmap by lightmap. The layout left in tr is read again for shader indexes and vertex
// coordinates, so this must run before the surfaces are built. The surface lump is needed only to
// detect deluxe maps.
static void R_LoadLightmaps(const lumpView_t &l, const lumpView_t &surfs) {
    if (!l.length) return;
    R_IssuePendingRenderCommands();  // textures are made now

    tr.lightmapSize = BSP_LIGHTMAP_SIZE;
    // Whole lightmaps only; a partial one at the lump's end is ignored.
    int count = l.length / BSP_LIGHTMAP_BYTES;

    // deluxe maps alternate with the lightmaps when no surface names an odd one
    tr.worldDeluxeMapping = count >= 2 ? qtrue : qfalse;
    // These records have not been through R_CheckSurfaces yet, so the number is only tested for
    // being odd and is not used as an index. The first odd one ends the loop.
    for (int i = 0; tr.worldDeluxeMapping && i < surfs.length / (int)sizeof(bspSurface_t); i++) {
        const int num = R_MapRecord<bspSurface_t>(surfs, i).lightmapNum;
        // Negative numbers must be left out: -1 has its low bit set and would count as an odd
        // lightmap.
        if (num >= 0 && (num & 1)) tr.worldDeluxeMapping = qfalse;
    }
    // From here on count means pairs.
    if (tr.worldDeluxeMapping) count >>= 1;

    const int flags = TEXFLAG_UNCOMPRESSED | TEXFLAG_NO_LIGHT_SCALE | TEXFLAG_EDGE_CLAMP;
    // Zero columns is the mark of unmerged lightmaps that the rest of the load tests before it
    // divides by the layout.
    tr.atlasColumns = tr.atlasRows = 0;
    // Lightmaps that fit along one side of the largest texture. With none the merge is skipped,
    // which also keeps the slot count from being zero.
    const int perAxis = glConfig.textureSizeLimit / tr.lightmapSize;
    if (r_mergeLightmaps->integer && perAxis >= 1) {
        R_LightmapAtlasLayout(count, perAxis, &tr.atlasColumns, &tr.atlasRows);
        const int slots = tr.atlasColumns * tr.atlasRows;
        // Rounded up so that a partly filled last atlas counts: 300 lightmaps in 256 slots make
        // (300 + 255) / 256 = 2.
        tr.numLightmaps = (count + slots - 1) / slots;
    } else {
        tr.numLightmaps = count;
    }
    tr.lightmapImages = (renderImage_t **)ri.Hunk_Alloc(tr.numLightmaps * (int)sizeof(renderImage_t *), HUNKPREF_LOW);
    if (tr.worldDeluxeMapping)
        tr.deluxeImages = (renderImage_t **)ri.Hunk_Alloc(tr.numLightmaps * (int)sizeof(renderImage_t *), HUNKPREF_LOW);

    char filename[MAX_QPATH];
    Com_sprintf(filename, sizeof(filename), "maps/%s/lm_0000.hdr", s_worldData.baseName);
    // The first lightmap's file decides for the whole map. Later files may be missing; their
    // lightmaps are then made from the map's bytes in the 16-bit format.
    const bool sixteen = r_hdr->integer && ri.FS_FileExists(filename);
    const int format = sixteen ? GL_RGBA16 : GL_RGBA8;

    // Atlases are created without texels first, because the loop below copies each lightmap into
    // its slot of an existing texture.
    if (tr.atlasColumns) {
        for (int i = 0; i < tr.numLightmaps; i++) {
            char name[MAX_QPATH];
            Com_sprintf(name, sizeof(name), "_fatlightmap%d", i);
            tr.lightmapImages[i] = R_CreateImage(name, nullptr, tr.atlasColumns * tr.lightmapSize, tr.atlasRows * tr.lightmapSize,
                                                 IMAGETYPE_COLOR, flags, format);
            if (!tr.worldDeluxeMapping) continue;
            Com_sprintf(name, sizeof(name), "_fatdeluxemap%d", i);
            tr.deluxeImages[i] = R_CreateImage(name, nullptr, tr.atlasColumns * tr.lightmapSize, tr.atlasRows * tr.lightmapSize,
                                               IMAGETYPE_DELUXE, flags, 0);
        }
    }

    // One scratch buffer of 8 bytes a texel, reused for each lightmap and deluxe map; the 8-bit
    // forms fill only half of it.
    byte *image = (byte *)ri.Malloc(BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE * 8);
    float brightest = 0;
    for (int i = 0; i < count; i++) {
        int atlas = 0, x = 0, y = 0;
        if (tr.atlasColumns) {
            // Slots run along a row, then down. In a 16 x 4 atlas lightmap 70 is slot 6 of atlas
            // 1, so column 6, row 0.
            const int slots = tr.atlasColumns * tr.atlasRows, slot = i % slots;
            atlas = i / slots;
            x = (slot % tr.atlasColumns) * tr.lightmapSize;
            y = (slot / tr.atlasColumns) * tr.lightmapSize;
        }
        // The lightmap's place in the file, which also numbers its HDR file; its deluxe map is the
        // next one, m + 1.
        const int m = tr.worldDeluxeMapping ? 2 * i : i;

        void *hdrFile = nullptr;
        const byte *hdr = nullptr;
        if (sixteen) {
            Com_sprintf(filename, sizeof(filename), "maps/%s/lm_%04d.hdr", s_worldData.baseName, m);
            const long size = ri.FS_ReadFile(filename, &hdrFile);
            if (hdrFile) {
                long left = 0;
                hdr = R_HdrLightmapTexels((const byte *)hdrFile, size, &left);
                // The size must match exactly, three floats a texel, because R_ConvertLightmap
                // reads that many without a check of its own.
                const bool sized = hdr && left == BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE * 12;
                if (!sized) {
                    // Both buffers go back first, as R_LoadFail gives up the load. Which of the
                    // two messages is given depends on whether the header's end was found.
                    ri.FS_FreeFile(hdrFile);
                    ri.Free(image);
                    if (!hdr) R_LoadFail("Bad header for %s!", filename);
                    R_LoadFail("Bad size for %s (%i)!", filename, (int)size);
                }
            }
        }
        R_ConvertLightmap(l.data + (size_t)m * BSP_LIGHTMAP_BYTES, hdr, sixteen, image, &brightest);
        if (tr.atlasColumns) {
            R_UpdateSubImage(tr.lightmapImages[atlas], image, x, y, tr.lightmapSize, tr.lightmapSize, format);
        } else {
            char name[MAX_QPATH];
            Com_sprintf(name, sizeof(name), "*lightmap%d", i);
            tr.lightmapImages[i] = R_CreateImage2(name, image, tr.lightmapSize, tr.lightmapSize, format, 0, IMAGETYPE_COLOR, flags, format);
        }
        // hdr points into this buffer, so it can be released only after the conversion.
        if (hdrFile) ri.FS_FreeFile(hdrFile);

        if (!tr.worldDeluxeMapping) continue;
        // Overwrites the scratch buffer, so the lightmap has to be uploaded before this.
        R_ConvertDeluxemap(l.data + (size_t)(m + 1) * BSP_LIGHTMAP_BYTES, image);
        if (tr.atlasColumns) {
            R_UpdateSubImage(tr.deluxeImages[atlas], image, x, y, tr.lightmapSize, tr.lightmapSize, GL_RGBA8);
        } else {
            char name[MAX_QPATH];
            Com_sprintf(name, sizeof(name), "*deluxemap%d", i);
            tr.deluxeImages[i] = R_CreateImage(name, image, tr.lightmapSize, tr.lightmapSize, IMAGETYPE_DELUXE, flags, 0);
        }
    }
    if (r_lightmap->integer == 2) ri.Printf(PRINTLVL_NORMAL, "Brightest lightmap value: %d\n", (int)(brightest * 255));
    ri.Free(image);
}

// The light grid, after the submodels; with r_hdr its float samples from
// "maps/<map>/lightgrid.raw".
static void R_LoadLightGrid(const lumpView_t &l, int numSubmodels) {
    worldData_t *w = &s_worldData;
    // A negative count means there is no grid to use, and the light grid pointer is left null.
    const int64_t points = R_LightGridPoints(l, numSubmodels);
    if (points < 0) {
        w->lightGridData = nullptr;
        return;
    }
    // The colours are changed in place below, so the grid needs its own writable copy of the lump.
    byte *grid = (byte *)ri.Hunk_Alloc(l.length, HUNKPREF_LOW);
    memcpy(grid, l.data, l.length);
    for (int i = 0; i < (int)points; i++) {
        // Each point takes 8 bytes: two colours at offsets 0 and 3, which are shifted, and two
        // last bytes that stay as the file has them.
        byte *p = grid + i * 8, out[4];
        for (int k = 0; k < 2; k++) {
            // The shift works on four bytes, so it goes through scratch arrays; writing straight
            // to the grid would overwrite the byte after the colour.
            const byte in[4] = {p[k * 3], p[k * 3 + 1], p[k * 3 + 2], 0};
            R_ColorShiftLightingBytes(in, out);
            memcpy(p + k * 3, out, 3);
        }
    }
    w->lightGridData = grid;

    // The 8-bit grid above is kept in either case; the float samples come in addition to it.
    if (!r_hdr->integer) return;
    char filename[MAX_QPATH];
    Com_sprintf(filename, sizeof(filename), "maps/%s/lightgrid.raw", w->baseName);
    void *file = nullptr;
    const long size = ri.FS_ReadFile(filename, &file);
    // The file is optional, unlike its size once it is there.
    if (!file) return;
    // Two colours of three floats make 24 bytes a point. The comparison is in 64 bits so that a
    // large grid cannot wrap round to a matching size.
    if ((int64_t)size != points * 24) {
        ri.FS_FreeFile(file);
        R_LoadFail("Bad size for %s (%i, expected %i)!", filename, (int)size, (int)(points * 24));
    }
    const float scale = R_MapLightScale();
    w->lightGridDataHdr = (uint16_t *)ri.Hunk_Alloc((int)points * 6 * (int)sizeof(uint16_t), HUNKPREF_LOW);
    for (int i = 0; i < (int)points; i++) {
        for (int k = 0; k < 2; k++) {
            vec3_t c;
            memcpy(c, (const byte *)file + i * 24 + k * 12, 12);
            // Float samples get the lightmaps' scale and range fit, which keeps light from the
            // grid in step with light from lightmaps.
            R_ScaleColorIntoRange(c, scale);
            ColorToRGB16(c, w->lightGridDataHdr + i * 6 + k * 3);
        }
    }
    ri.FS_FreeFile(file);
}

// ===========================================================================
// surfaces
// ===========================================================================

struct surfaceLumps_t {
    // What the surface builders need besides the record itself.
    lumpView_t verts, indexes;
    const float *hdrColors;  // 3 floats per map vertex, or null
    // Fog volumes the file holds, which can be more than s_worldData keeps. Records are checked
    // against this count; R_FogIndex deals with the volumes left out.
    int fileFogs;
};

// Passes null on, so that the vertex conversion falls back to byte colours.
static const float *R_HdrColor(const surfaceLumps_t &in, int vertex) { return in.hdrColors ? in.hdrColors + 3 * vertex : nullptr; }

// A patch the subdivision can build: 3 .. 32 odd control points each way.
static bool R_PatchSizeUsable(int width, int height) {
    // Neighbouring segments of three points share an end, so n segments need 2n + 1 points: 5
    // points are two segments, while 4 would leave one incomplete.
    return width >= 3 && height >= 3 && width <= MAX_PATCH_SIZE && height <= MAX_PATCH_SIZE && (width & 1) && (height & 1);
}

// Every number of every record is checked before any is built.
static void R_CheckSurfaces(const lumpView_t &l, const surfaceLumps_t &in) {
    const int numVerts = in.verts.length / (int)sizeof(bspDrawVert_t);
    const int numIndexes = in.indexes.length / 4;
    const int count = l.length / (int)sizeof(bspSurface_t);
    for (int i = 0; i < count; i++) {
        const bspSurface_t ds = R_MapRecord<bspSurface_t>(l, i);
        if (ds.surfaceType < BSPSURF_PLANAR || ds.surfaceType > BSPSURF_FLARE) R_LoadFail("Bad surfaceType");
        // Has to come before the patch case, which uses the number to look up the shader's surface
        // flags.
        if (ds.shaderNum < 0 || ds.shaderNum >= s_worldData.numShaders) R_LoadFail("ShaderForShaderNum: bad num %i", ds.shaderNum);
        // -1 is the one negative number allowed and means no fog.
        if (ds.fogNum != -1 && (ds.fogNum < 0 || ds.fogNum >= in.fileFogs))
            R_LoadFail("LoadMap: surface %i has fog number %i out of range in %s", i, ds.fogNum, s_worldData.name);
        // A flare takes its data from the record alone, so there are no vertex or index ranges to
        // check.
        if (ds.surfaceType == BSPSURF_FLARE) continue;
        if (ds.surfaceType == BSPSURF_PATCH) {
            // ParseMesh leaves before it reads such a patch's vertexes, so its sizes and range may
            // be anything.
            if (s_worldData.shaders[ds.shaderNum].surfaceFlags & SURF_NODRAW) continue;
            // The unsigned casts turn negative sizes into huge ones that fail as well. Too large a
            // patch ends the load, while one that is too small or even is only skipped. The limit
            // also keeps the product of width and height from overflowing and within ParseMesh's
            // point buffer.
            if ((unsigned)ds.patchWidth > MAX_PATCH_SIZE || (unsigned)ds.patchHeight > MAX_PATCH_SIZE) R_LoadFail("ParseMesh: bad size");
            if (!R_PatchSizeUsable(ds.patchWidth, ds.patchHeight)) continue;  // drawn as nothing
            if (!R_RangeInside(ds.firstVert, ds.patchWidth * ds.patchHeight, numVerts))
                R_LoadFail("LoadMap: surface %i has draw vertexes %i + %i out of range in %s", i, ds.firstVert,
                           ds.patchWidth * ds.patchHeight, s_worldData.name);
            continue;
        }
        if (!R_RangeInside(ds.firstVert, ds.numVerts, numVerts))
            R_LoadFail("LoadMap: surface %i has draw vertexes %i + %i out of range in %s", i, ds.firstVert, ds.numVerts,
                       s_worldData.name);
        if (!R_RangeInside(ds.firstIndex, ds.numIndexes, numIndexes))
            R_LoadFail("LoadMap: surface %i has draw indexes %i + %i out of range in %s", i, ds.firstIndex, ds.numIndexes,
                       s_worldData.name);
        // a face keeps at most 64 vertexes; whole triangles only
        const int kept = ds.surfaceType == BSPSURF_PLANAR && ds.numVerts > MAX_FACE_POINTS ? MAX_FACE_POINTS : ds.numVerts;
        // Indexes count from the surface's first vertex. They are held against the vertexes that
        // are kept: in a face of 70 cut down to 64, index 65 ends the load. The rounding matches
        // R_LoadPolygon's, so 8 indexes are checked and used as 6.
        for (int k = 0; k < ds.numIndexes / 3 * 3; k++)
            if ((unsigned)R_MapRecord<int32_t>(in.indexes, ds.firstIndex + k) >= (unsigned)kept) R_LoadFail("Bad index in face surface");
    }
}

// Index 0 stands for no fog, so the file's volumes move up by one. With numfogs at 3, file fog 1
// becomes 2, while file fog 2 and -1 both become 0.
static int R_FogIndex(int fogNum) {
    // volumes past the kept ones are no fog
    return fogNum >= 0 && fogNum + 1 < s_worldData.numfogs ? fogNum + 1 : 0;
}

// Faces and triangle soups: vertexes, whole triangles without repeated
// indexes, tangents. Returns the triangles dropped.
static int R_LoadPolygon(const bspSurface_t *ds, const surfaceLumps_t &in, int numPoints, int lightmapNum, surfaceGeometry_t *geo,
                         vec3_t *bounds) {
    const int numIndexes = ds->numIndexes / 3 * 3;
    geo->numIndexes = numIndexes;
    // Sized for all triangles; when some are dropped the tail stays unused.
    geo->indexes = (uint32_t *)ri.Hunk_Alloc(numIndexes * (int)sizeof(uint32_t), HUNKPREF_LOW);
    geo->numVerts = numPoints;
    geo->verts = (surfaceVertex_t *)ri.Hunk_Alloc(numPoints * (int)sizeof(surfaceVertex_t), HUNKPREF_LOW);
    for (int k = 0; k < numPoints; k++) {
        const bspDrawVert_t dv = R_MapRecord<bspDrawVert_t>(in.verts, ds->firstVert + k);
        // HDR colours are numbered like the map's vertexes, not the surface's, hence firstVert in
        // both lookups.
        LoadDrawVertToSrfVert(&geo->verts[k], &dv, lightmapNum, R_HdrColor(in, ds->firstVert + k), bounds);
    }
    int kept = 0, dropped = 0;
    for (int k = 0; k < numIndexes; k += 3) {
        uint32_t tri[3];
        for (int m = 0; m < 3; m++) tri[m] = (uint32_t)R_MapRecord<int32_t>(in.indexes, ds->firstIndex + k + m);
        // A triangle that uses a vertex twice has no area, so it draws nothing and gives no basis
        // for a tangent.
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) {
            dropped++;
            continue;
        }
        // Kept triangles close up over dropped ones, so the list has no gaps.
        memcpy(&geo->indexes[kept], tri, sizeof(tri));
        kept += 3;
    }
    geo->numIndexes = kept;
    for (int k = 0; k < kept; k += 3) {
        // Pointers into the surface's own vertexes, so the tangents are written in place. This
        // waits until the vertexes are converted and the index list is final.
        surfaceVertex_t *dv[3] = {&geo->verts[geo->indexes[k]], &geo->verts[geo->indexes[k + 1]], &geo->verts[geo->indexes[k + 2]]};
        R_CalcTangentVectors(dv);
    }
    return dropped;
}

// Fills the zeroed geometry R_LoadSurfaces allocated. The culling bounds are emptied first and
// grow with each vertex R_LoadPolygon converts.
static void ParseFace(const bspSurface_t *ds, const surfaceLumps_t &in, worldSurface_t *surf) {
    surf->fogIndex = R_FogIndex(ds->fogNum);
    surf->shader = ShaderForLitSurface(ds);
    int numPoints = ds->numVerts;
    // Extra vertexes are cut off and the default shader makes the surface stand out.
    // R_CheckSurfaces has already refused indexes that point past the cut.
    if (numPoints > MAX_FACE_POINTS) {
        ri.Printf(PRINTLVL_WARNING, "WARNING: MAX_FACE_POINTS exceeded: %i\n", numPoints);
        numPoints = MAX_FACE_POINTS;
        surf->shader = tr.defaultShader;
    }
    surfaceGeometry_t *geo = (surfaceGeometry_t *)surf->data;
    geo->surfaceType = SURFTYPE_FACE;
    surf->cullinfo.type = CULL_BOX | CULL_PLANE;
    ClearBounds(surf->cullinfo.bounds[0], surf->cullinfo.bounds[1]);
    const int dropped = R_LoadPolygon(ds, in, numPoints, ds->lightmapNum, geo, surf->cullinfo.bounds);
    if (dropped)
        ri.Printf(PRINTLVL_WARNING, "Face has bad triangles, originally shader %s %d tris %d verts, now %d tris\n",
                  surf->shader->name, ds->numIndexes / 3, numPoints, ds->numIndexes / 3 - dropped);

    plane_t *plane = &geo->cullPlane;
    // The normal is the one stored in the record, not one computed from the triangles.
    VectorCopy(ds->lightmapVecs[2], plane->normal);
    // Any vertex of the face would do, since they share the plane: with normal (0, 0, 1) and a
    // first vertex at height 64 the distance is 64. A face without vertexes gets 0.
    plane->dist = numPoints ? DotProduct(geo->verts[0].xyz, plane->normal) : 0;
    SetPlaneSignbits(plane);
    plane->type = (byte)R_PlaneTypeForNormal(plane->normal);
    // Copied last, once sign bits and type are set, so both planes are complete.
    surf->cullinfo.plane = *plane;
}

// Triangle soups use vertex light whatever lightmap number the record has; the -1 below keeps
// their lightmap coordinates unmapped to match. Their triangles can face different ways, so they
// are culled by box alone, without a plane.
static void ParseTriSurf(const bspSurface_t *ds, const surfaceLumps_t &in, worldSurface_t *surf) {
    surf->fogIndex = R_FogIndex(ds->fogNum);
    surf->shader = ShaderForShaderNum(ds->shaderNum, LIGHTMAP_VERTEX);
    surfaceGeometry_t *geo = (surfaceGeometry_t *)surf->data;
    geo->surfaceType = SURFTYPE_TRIANGLES;
    surf->cullinfo.type = CULL_BOX;
    ClearBounds(surf->cullinfo.bounds[0], surf->cullinfo.bounds[1]);
    const int dropped = R_LoadPolygon(ds, in, ds->numVerts, -1, geo, surf->cullinfo.bounds);
    if (dropped)
        ri.Printf(PRINTLVL_WARNING, "Trisurf has bad triangles, originally shader %s %d tris %d verts, now %d tris\n",
                  surf->shader->name, ds->numIndexes / 3, ds->numVerts, ds->numIndexes / 3 - dropped);
}

// A flare has no geometry: the record's lightmap fields carry its origin, colour and normal
// instead.
static void ParseFlare(const bspSurface_t *ds, worldSurface_t *surf) {
    surf->fogIndex = R_FogIndex(ds->fogNum);
    surf->shader = ShaderForShaderNum(ds->shaderNum, LIGHTMAP_VERTEX);
    flareSurface_t *flare = (flareSurface_t *)surf->data;
    flare->surfaceType = SURFTYPE_FLARE;
    VectorCopy(ds->lightmapOrigin, flare->origin);
    VectorCopy(ds->lightmapVecs[2], flare->normal);
    VectorCopy(ds->lightmapVecs[0], flare->color);
    // No bounds are computed for a flare, so no cull test is named.
    surf->cullinfo.type = 0;
}

// Turns a patch's control points into a grid. Patches not to be drawn get the shared skipData in
// place of their own geometry, so the later passes step over them by type.
static void ParseMesh(int surfaceNum, const bspSurface_t *ds, const surfaceLumps_t &in, worldSurface_t *surf) {
    surf->fogIndex = R_FogIndex(ds->fogNum);
    surf->shader = ShaderForLitSurface(ds);
    // Must stay ahead of the vertex reads, because R_CheckSurfaces let these patches through
    // without checking their range.
    if (s_worldData.shaders[ds->shaderNum].surfaceFlags & SURF_NODRAW) {
        surf->data = &skipData;
        return;
    }
    const int width = ds->patchWidth, height = ds->patchHeight;
    if (!R_PatchSizeUsable(width, height)) {
        // the subdivision reads three points a segment: draw nothing
        ri.Printf(PRINTLVL_DEVELOPER, "WARNING: surface %i is a patch of %i x %i points, not drawn\n", surfaceNum, width, height);
        surf->data = &skipData;
        return;
    }
    // Static to keep a large array off the stack. Each patch overwrites the last one's points, so
    // patches have to be built one at a time.
    static surfaceVertex_t points[MAX_PATCH_SIZE * MAX_PATCH_SIZE];
    for (int i = 0; i < width * height; i++) {
        const bspDrawVert_t dv = R_MapRecord<bspDrawVert_t>(in.verts, ds->firstVert + i);
        // No bounds are collected from the control points; the culling bounds come from the
        // finished grid below.
        LoadDrawVertToSrfVert(&points[i], &dv, ds->lightmapNum, R_HdrColor(in, ds->firstVert + i), nullptr);
    }
    surfaceGeometry_t *grid = (surfaceGeometry_t *)surf->data;
    R_SubdividePatchToGrid(grid, width, height, points);

    // the level-of-detail group: the bounds the map compiler wrote
    vec3_t a, b, d;
    VectorCopy(ds->lightmapVecs[0], a);
    VectorCopy(ds->lightmapVecs[1], b);
    // The middle of the two stored corners, and below it the distance from there to a corner.
    // Corners (0, 0, 0) and (64, 48, 0) give origin (32, 24, 0) and radius 40. Patches with the
    // same stored bounds thus get the same values.
    VectorAdd(a, b, grid->lodOrigin);
    VectorScale(grid->lodOrigin, 0.5f, grid->lodOrigin);
    VectorSubtract(a, grid->lodOrigin, d);
    grid->lodRadius = VectorLength(d);

    surf->cullinfo.type = CULL_BOX | CULL_SPHERE;
    VectorCopy(grid->cullBounds[0], surf->cullinfo.bounds[0]);
    VectorCopy(grid->cullBounds[1], surf->cullinfo.bounds[1]);
    VectorCopy(grid->cullOrigin, surf->cullinfo.localOrigin);
    surf->cullinfo.radius = grid->cullRadius;
}

// "maps/<map>/vertlight.raw" with r_hdr: three floats per map vertex.
static float *R_LoadHdrVertexColors(int numVerts) {
    // Null, for r_hdr off or no such file, makes the builders use byte colours. Otherwise the
    // caller owns the buffer and releases it with FS_FreeFile.
    if (!r_hdr->integer) return nullptr;
    char filename[MAX_QPATH];
    Com_sprintf(filename, sizeof(filename), "maps/%s/vertlight.raw", s_worldData.baseName);
    void *buffer = nullptr;
    const long size = ri.FS_ReadFile(filename, &buffer);
    if (!buffer) return nullptr;
    // Checked exactly, since R_HdrColor indexes the buffer by map vertex without a test.
    if ((int64_t)size != (int64_t)numVerts * 12) {
        ri.FS_FreeFile(buffer);
        R_LoadFail("Bad size for %s (%i, expected %i)!", filename, (int)size, numVerts * 12);
    }
    return (float *)buffer;
}

// Checks all records, allocates, builds each surface by type and then joins the patches. The steps
// must keep this order: the builders rely on the checks, and the patch passes at the end need all
// the grids.
static void R_LoadSurfaces(const lumpView_t &l, const lumpView_t &verts, const lumpView_t &indexes, int fileFogs) {
    const int count = R_RecordCount(l, sizeof(bspSurface_t));
    surfaceLumps_t in{verts, indexes, nullptr, fileFogs};
    R_CheckSurfaces(l, in);

    s_worldData.numsurfaces = count;
    s_worldData.surfaces = (worldSurface_t *)ri.Hunk_Alloc(count * (int)sizeof(worldSurface_t), HUNKPREF_LOW);
    // These arrays run parallel to surfaces, one int for each.
    s_worldData.surfacesViewCount = (int *)ri.Hunk_Alloc(count * (int)sizeof(int), HUNKPREF_LOW);
    s_worldData.surfacesDlightBits = (int *)ri.Hunk_Alloc(count * (int)sizeof(int), HUNKPREF_LOW);
    s_worldData.surfacesPshadowBits = (int *)ri.Hunk_Alloc(count * (int)sizeof(int), HUNKPREF_LOW);

    // A file of the wrong size ends the load, so it is read before the first patch is built.
    float *hdrColors = R_LoadHdrVertexColors(verts.length / (int)sizeof(bspDrawVert_t));
    in.hdrColors = hdrColors;

    for (int i = 0; i < count; i++) {
        const int type = R_MapRecord<bspSurface_t>(l, i).surfaceType;
        if (type == BSPSURF_FLARE) {
            // Kept as an int pointer because both structures are told apart by the type number
            // read through it.
            s_worldData.surfaces[i].data = (int *)ri.Hunk_Alloc(sizeof(flareSurface_t), HUNKPREF_LOW);
        } else {
            s_worldData.surfaces[i].data = (int *)ri.Hunk_Alloc(sizeof(surfaceGeometry_t), HUNKPREF_LOW);
        }
        // The builders set only the fields their type uses and leave the rest at zero.
        memset(s_worldData.surfaces[i].data, 0, type == BSPSURF_FLARE ? sizeof(flareSurface_t) : sizeof(surfaceGeometry_t));
    }

    int numFaces = 0, numMeshes = 0, numTriSurfs = 0, numFlares = 0;
    for (int i = 0; i < count; i++) {
        const bspSurface_t ds = R_MapRecord<bspSurface_t>(l, i);
        worldSurface_t *surf = &s_worldData.surfaces[i];
        switch (ds.surfaceType) {
        case BSPSURF_PLANAR: ParseFace(&ds, in, surf), numFaces++; break;
        case BSPSURF_PATCH: ParseMesh(i, &ds, in, surf), numMeshes++; break;
        case BSPSURF_TRIANGLES: ParseTriSurf(&ds, in, surf), numTriSurfs++; break;
        // R_CheckSurfaces refused types out of range, so what remains here is a flare.
        default: ParseFlare(&ds, surf), numFlares++; break;
        }
    }
    // The colours were packed into the vertexes by now; nothing points into the buffer any more.
    if (hdrColors) ri.FS_FreeFile(hdrColors);

    // Runs once every surface exists, as a patch may border any other. The move to the hunk comes
    // last, after stitching and the error pass have worked on the grids.
    R_StitchAllPatches();
    R_FixSharedVertexLodError();
    R_MovePatchSurfacesToHunk();
    ri.Printf(PRINTLVL_NORMAL, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", numFaces, numMeshes, numTriSurfs, numFlares);
}

// Every vertex of faces, grids and triangle soups: the direction towards
// the light; the normal where the world gives none.
static void R_CalcVertexLightDirs(void) {
    for (int i = 0; i < s_worldData.numsurfaces; i++) {
        const int *data = s_worldData.surfaces[i].data;
        // Leaves out flares and skipData, which have no vertexes behind their type.
        if (*data != SURFTYPE_FACE && *data != SURFTYPE_GRID && *data != SURFTYPE_TRIANGLES) continue;
        surfaceGeometry_t *geo = (surfaceGeometry_t *)s_worldData.surfaces[i].data;
        for (int k = 0; k < geo->numVerts; k++) {
            surfaceVertex_t *v = &geo->verts[k];
            vec3_t normal, lightDir;
            R_VaoUnpackNormal(normal, v->normal);
            // s_worldData is passed explicitly because tr.world is not yet set at this point of
            // the load.
            if (!R_LightDirForPoint(v->xyz, lightDir, normal, &s_worldData)) {
                // Both are in the same packed form, so the bytes can be copied without unpacking.
                memcpy(v->lightdir, v->normal, sizeof(v->lightdir));
                continue;
            }
            R_VaoPackNormal(v->lightdir, lightDir);
        }
    }
}

// ===========================================================================
// entities
// ===========================================================================

void R_WorldEntityKey(const char *key, const char *value) {
    // The key is matched without regard to case. A value with a single number changes only the
    // minimum, and one without numbers leaves both as they were.
    if (!Y_stricmp(key, "autoExposureMinMax")) sscanf(value, "%f %f", &tr.autoExposureMinMax[0], &tr.autoExposureMinMax[1]);
}

// Reads one entity per call; R_GetEntityToken keeps the place in the text between calls. The pairs
// point into spawnVarChars, so they last only as long as the caller's buffer. qfalse means the end
// of the text or an error, and pairs read before an error are still counted in numSpawnVars.
qboolean R_ParseSpawnVars(char *spawnVarChars, int maxSpawnVarChars, int *numSpawnVars, char *spawnVars[MAX_SPAWN_VARS][2]) {
    char keyname[MAX_TOKEN_CHARS], com_token[MAX_TOKEN_CHARS];
    int numSpawnVarChars = 0;
    *numSpawnVars = 0;

    if (!R_GetEntityToken(com_token, sizeof(com_token))) return qfalse;  // the end of the entities
    if (com_token[0] != '{') {
        ri.Printf(PRINTLVL_NORMAL, "R_ParseSpawnVars: found %s when expecting {\n", com_token);
        return qfalse;
    }
    for (;;) {
        if (!R_GetEntityToken(keyname, sizeof(keyname))) {
            ri.Printf(PRINTLVL_NORMAL, "R_ParseSpawnVars: EOF without closing brace\n");
            return qfalse;
        }
        // A brace where a key is due closes the entity; an empty entity succeeds with no pairs.
        if (keyname[0] == '}') return qtrue;
        if (!R_GetEntityToken(com_token, sizeof(com_token))) {
            ri.Printf(PRINTLVL_NORMAL, "R_ParseSpawnVars: EOF without closing brace\n");
            return qfalse;
        }
        if (com_token[0] == '}') {
            ri.Printf(PRINTLVL_NORMAL, "R_ParseSpawnVars: closing brace without data\n");
            return qfalse;
        }
        // Tested only when another pair has arrived, so an entity with exactly MAX_SPAWN_VARS
        // pairs passes.
        if (*numSpawnVars == MAX_SPAWN_VARS) {
            ri.Printf(PRINTLVL_NORMAL, "R_ParseSpawnVars: MAX_SPAWN_VARS\n");
            return qfalse;
        }
        const int keyLength = (int)strlen(keyname) + 1, tokenLength = (int)strlen(com_token) + 1;
        // Lengths include the terminating zeros: "classname" and "light" take 10 + 6 = 16 bytes.
        // Room for both is checked before either is copied, so no half pair is stored, and a
        // buffer filled to the last byte is accepted.
        if (numSpawnVarChars + keyLength + tokenLength > maxSpawnVarChars) {
            ri.Printf(PRINTLVL_NORMAL, "R_ParseSpawnVars: MAX_SPAWN_VAR_CHARS\n");
            return qfalse;
        }
        memcpy(spawnVarChars + numSpawnVarChars, keyname, keyLength);
        spawnVars[*numSpawnVars][0] = spawnVarChars + numSpawnVarChars;
        numSpawnVarChars += keyLength;
        memcpy(spawnVarChars + numSpawnVarChars, com_token, tokenLength);
        spawnVars[*numSpawnVars][1] = spawnVarChars + numSpawnVarChars;
        numSpawnVarChars += tokenLength;
        (*numSpawnVars)++;
    }
}

// ===========================================================================
// the load
// ===========================================================================

void RE_LoadWorldMap(const char *name) {
    // There is one s_worldData, so a second map cannot be loaded beside the first.
    if (tr.worldMapLoaded) ri.Error(ERRLVL_DROP, "ERROR: attempted to redundantly load world map");

    // the map-dependent lighting defaults
    tr.sunShadowScale = 0.5f;
    VectorSet(tr.sunDirection, 0.45f, 0.3f, 0.9f);
    // The vector is 1.05 long as written and becomes about (0.43, 0.29, 0.86).
    VectorNormalize(tr.sunDirection);
    tr.autoExposureMinMax[0] = -2.0f, tr.autoExposureMinMax[1] = 2.0f;
    tr.toneMinAvgMaxLevel[0] = -8.0f, tr.toneMinAvgMaxLevel[1] = -2.0f, tr.toneMinAvgMaxLevel[2] = 0.0f;
    VectorClear(tr.lastCascadeSunDir);

    // The marker is kept until the end, where R_MapDataSize derives dataSize from it.
    const byte *startMarker = R_OpenMapFile(name);
    lumpView_t lumps[BSP_NUM_LUMPS];
    for (int i = 0; i < BSP_NUM_LUMPS; i++) lumps[i] = R_MapLump(i);

    // Comes after the defaults above, so that values from the entity text are not overwritten by
    // them.
    R_LoadEntities(lumps[BSPLUMP_ENTITIES]);
    R_LoadShaders(lumps[BSPLUMP_SHADERS]);
    // Takes the raw surface lump because the surfaces themselves are not loaded yet.
    R_LoadLightmaps(lumps[BSPLUMP_LIGHTMAPS], lumps[BSPLUMP_SURFACES]);
    R_LoadPlanes(lumps[BSPLUMP_PLANES]);
    // Sets numfogs for R_FogIndex and returns the file's own count for the check of the records,
    // so it precedes the surfaces.
    const int fileFogs = R_LoadFogs(lumps[BSPLUMP_FOGS], lumps[BSPLUMP_BRUSHES], lumps[BSPLUMP_BRUSHSIDES], 1.0f);
    R_LoadSurfaces(lumps[BSPLUMP_SURFACES], lumps[BSPLUMP_DRAWVERTS], lumps[BSPLUMP_DRAWINDEXES], fileFogs);
    R_LoadMarksurfaces(lumps[BSPLUMP_LEAFSURFACES]);
    R_LoadNodesAndLeafs(lumps[BSPLUMP_NODES], lumps[BSPLUMP_LEAFS]);
    s_worldData.numBModels = R_LoadSubmodels(lumps[BSPLUMP_MODELS]);
    // Model 0 is the world itself; without submodels there is no entry to read.
    if (s_worldData.numBModels) s_worldData.numWorldSurfaces = s_worldData.bmodels[0].numSurfaces;
    R_LoadVisibility(lumps[BSPLUMP_VISIBILITY], lumps[BSPLUMP_LEAFS]);
    R_LoadLightGrid(lumps[BSPLUMP_LIGHTGRID], s_worldData.numBModels);
    // Needs the light grid, and the grids as they are after stitching.
    R_CalcVertexLightDirs();
    if (r_cubeMapping->integer) R_FindCubemapProbes(s_worldData.baseName);

    s_worldData.dataSize = R_MapDataSize(startMarker);
    // Set only once the world's data is complete, so code that goes through tr.world does not see
    // a half-built map.
    tr.world = &s_worldData;
    R_BindNullVao();
    // probe images need the finished world (a missing one is rendered from it)
    if (r_cubeMapping->integer && glRefConfig.useFramebuffers && tr.numCubemaps) {
        // Existing images are loaded first, which leaves only the missing ones to be rendered.
        R_LoadCubemaps();
        R_RenderMissingCubemaps();
    }
    // Last, because the lump views handed to the loaders refer to the open file.
    R_CloseMapFile();
}
