// tr_model.cpp -- the start of a registration, MD3 models converted into
// mdvModel_t (frames, tags, surfaces with normals and tangents, one static
// VAO per surface) for up to three levels of detail, and the tag and bounds
// queries over every model type. The registry is the shared
// tr_model_registry.cpp, the file check the shared tr_md3_common.cpp.
#include <stdint.h>
#include <string.h>

#include "renderergl2/tr_extramath.h"
#include "renderergl2/tr_local.h"

void RE_BeginRegistration(glConfig_t *glconfigOut) {
    // R_Init comes before the copy of glConfig, so the caller receives the configuration as it
    // stands after start-up. The registered flag is set last, once the visibility cache, flares
    // and scene have been reset.
    R_Init();
    *glconfigOut = glConfig;
    R_IssuePendingRenderCommands();
    tr.pvsSlot = 0;
    // The slots hold -2 and not the -1 that viewCluster gets below, so an empty slot never
    // compares equal to that reset view cluster.
    for (int i = 0; i < 5; i++) tr.pvsClusters[i] = -2;  // no cluster cached
    tr.viewCluster = -1;
    R_ClearFlares();
    RE_ClearScene();
    tr.registered = qtrue;
}

// ===========================================================================
// MD3 conversion
// ===========================================================================

// One surface's vertexes of every frame: positions, normals from the
// latitude and longitude bytes, texture coordinates, then tangents from
// the triangles' texture directions.
static void R_ConvertMD3Vertexes(mdvSurface_t *surf, const md3Surface_t *md3Surf, int numFrames) {
    const byte *base = (const byte *)md3Surf;
    const md3XyzNormal_t *in = (const md3XyzNormal_t *)(base + md3Surf->xyzNormalOffset);
    // Vertexes lie frame after frame: vertex v of frame f is entry f * numVerts + v, in the file's
    // records and in surf->verts alike.
    const int total = numFrames * surf->numVerts;
    for (int i = 0; i < total; i++) {
        mdvVertex_t *v = &surf->verts[i];
        // Positions are fixed point with 64 steps to a unit, so a stored 96 becomes 1.5.
        for (int k = 0; k < 3; k++) v->xyz[k] = (float)(in[i].xyz[k] * (1.0 / 64));
        // The high byte is the latitude and the low byte the longitude. Times 4, a byte becomes a
        // sine table index from 0 to 1020, so 64 gives 256.
        const unsigned lat = (((unsigned)in[i].normal >> 8) & 0xff) * 4;
        const unsigned lng = ((unsigned)in[i].normal & 0xff) * 4;
        const float *sinT = tr.sinTable;
        vec3_t normal;
        // Adding a quarter of the table turns the sine into a cosine, and the mask wraps an index
        // that runs past the end. The result is (cos lat * sin lng, sin lat * sin lng, cos lng); a
        // longitude of 0 gives (0, 0, 1) whatever the latitude.
        normal[0] = sinT[(lat + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK] * sinT[lng];
        normal[1] = sinT[lat] * sinT[lng];
        normal[2] = sinT[(lng + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
        R_VaoPackNormal(v->normal, normal);
    }
    const float *st = (const float *)(base + md3Surf->stOffset);
    // Texture coordinates are stored once per vertex and shared by all frames, so this loop runs
    // over numVerts and not over total.
    for (int i = 0; i < surf->numVerts; i++) {
        surf->st[i][0] = st[2 * i];
        surf->st[i][1] = st[2 * i + 1];
    }

    vec3_t *sdirs = (vec3_t *)ri.Malloc(sizeof(vec3_t) * total);
    vec3_t *tdirs = (vec3_t *)ri.Malloc(sizeof(vec3_t) * total);
    // The triangle loop only adds to these sums, so they have to start at zero.
    memset(sdirs, 0, sizeof(vec3_t) * total);
    memset(tdirs, 0, sizeof(vec3_t) * total);
    for (int f = 0; f < numFrames; f++) {
        // Triangle indexes count from the start of a frame, and first moves them to frame f. With
        // 100 vertexes, index 5 in frame 2 reads verts[205] but still st[5].
        const int first = f * surf->numVerts;
        for (int t = 0; t < surf->numIndexes; t += 3) {
            const uint32_t *tri = surf->indexes + t;
            vec3_t sdir, tdir;
            R_CalcTexDirs(sdir, tdir, surf->verts[first + tri[0]].xyz, surf->verts[first + tri[1]].xyz,
                          surf->verts[first + tri[2]].xyz, surf->st[tri[0]], surf->st[tri[1]], surf->st[tri[2]]);
            for (int k = 0; k < 3; k++) {
                // A vertex shared by several triangles gathers the directions of each, which
                // smooths the tangents across their common edges. The sums are normalized after
                // the loop.
                VectorAdd(sdirs[first + tri[k]], sdir, sdirs[first + tri[k]]);
                VectorAdd(tdirs[first + tri[k]], tdir, tdirs[first + tri[k]]);
            }
        }
    }
    for (int i = 0; i < total; i++) {
        VectorNormalize(sdirs[i]);
        VectorNormalize(tdirs[i]);
        vec3_t normal;
        vec4_t tangent;
        // The tangent is built against the normal as it reads back from its packed form, the one
        // the vertex buffer will hold, and not against the more precise value computed above.
        R_VaoUnpackNormal(normal, surf->verts[i].normal);
        // The return value becomes the fourth component and is packed with the other three, so it
        // reaches the vertex buffer too.
        tangent[3] = R_CalcTangentSpace(tangent, nullptr, normal, sdirs[i], tdirs[i]);
        R_VaoPackTangent(surf->verts[i].tangent, tangent);
    }
    ri.Free(sdirs);
    ri.Free(tdirs);
}

// This only records the layout in the vao_t. Vao_SetVertexPointers has to follow once all
// attributes are filled in, as R_CreateMD3Vao does.
void R_SetVaoAttrib(vao_t *vao, int index, int count, GLenum type, GLboolean normalized, int stride, int offset) {
    vaoAttrib_t *a = &vao->attribs[index];
    a->enabled = 1;
    a->count = count;
    a->type = type;
    a->normalized = normalized;
    a->stride = stride;
    a->offset = offset;
}

// The surface's static VAO: one interleaved 36-byte stream for a single
// frame; for more, the texture coordinates and then every frame's 28-byte
// records, a frame apart by frameSize, so that two frames are blended on
// the graphics processor.
static void R_CreateMD3Vao(mdvVaoSurface_t *vaoSurf, const mdvSurface_t *surf, int numFrames) {
    const int nv = surf->numVerts;
    const int single = numFrames == 1;
    // A 36-byte vertex is 12 for position, 8 for texture coordinates, 8 for the normal and 8 for
    // the tangent; the 28-byte record leaves out the texture coordinates. 100 vertexes take 3600
    // bytes with one frame, and 800 + 28000 = 28800 bytes with ten.
    const int dataSize = single ? nv * 36 : nv * 8 + numFrames * nv * 28;
    byte *data = (byte *)ri.Malloc(dataSize > 0 ? dataSize : 1);
    if (single) {
        for (int i = 0; i < nv; i++) {
            byte *out = data + i * 36;
            // These byte positions must agree with the offsets 0, 12, 20 and 28 given to
            // R_SetVaoAttrib below; a change to one needs the same change to the other.
            memcpy(out, surf->verts[i].xyz, 12);
            memcpy(out + 12, surf->st[i], 8);
            memcpy(out + 20, surf->verts[i].normal, 8);
            memcpy(out + 28, surf->verts[i].tangent, 8);
        }
    } else {
        memcpy(data, surf->st, (size_t)nv * 8);
        // The records keep the frame order of surf->verts, so frame f starts at byte nv * 8 + f *
        // 28 * nv.
        for (int i = 0; i < numFrames * nv; i++) {
            byte *out = data + nv * 8 + i * 28;
            memcpy(out, surf->verts[i].xyz, 12);
            memcpy(out + 12, surf->verts[i].normal, 8);
            memcpy(out + 20, surf->verts[i].tangent, 8);
        }
    }
    char name[MAX_QPATH + 32];
    Com_sprintf(name, sizeof(name), "staticMD3Mesh_VAO '%s'", surf->name);
    vao_t *vao = R_CreateVao(name, data, dataSize, (const byte *)surf->indexes, surf->numIndexes * 4, VAO_USAGE_STATIC);
    ri.Free(data);

    if (single) {
        R_SetVaoAttrib(vao, ATTR_INDEX_POSITION, 3, GL_FLOAT, GL_FALSE, 36, 0);
        R_SetVaoAttrib(vao, ATTR_INDEX_TEXCOORD, 2, GL_FLOAT, GL_FALSE, 36, 12);
        // Four normalized shorts fill the 8 packed bytes, and the shader reads them as values from
        // -1 to 1.
        R_SetVaoAttrib(vao, ATTR_INDEX_NORMAL, 4, GL_SHORT, GL_TRUE, 36, 20);
        R_SetVaoAttrib(vao, ATTR_INDEX_TANGENT, 4, GL_SHORT, GL_TRUE, 36, 28);
    } else {
        R_SetVaoAttrib(vao, ATTR_INDEX_TEXCOORD, 2, GL_FLOAT, GL_FALSE, 8, 0);
        R_SetVaoAttrib(vao, ATTR_INDEX_POSITION, 3, GL_FLOAT, GL_FALSE, 28, nv * 8);
        R_SetVaoAttrib(vao, ATTR_INDEX_NORMAL, 4, GL_SHORT, GL_TRUE, 28, nv * 8 + 12);
        R_SetVaoAttrib(vao, ATTR_INDEX_TANGENT, 4, GL_SHORT, GL_TRUE, 28, nv * 8 + 20);
        // The second set starts as a copy of the first, so until an offset is moved by a multiple
        // of frameSize both sets read frame 0.
        vao->attribs[ATTR_INDEX_POSITION2] = vao->attribs[ATTR_INDEX_POSITION];
        vao->attribs[ATTR_INDEX_NORMAL2] = vao->attribs[ATTR_INDEX_NORMAL];
        vao->attribs[ATTR_INDEX_TANGENT2] = vao->attribs[ATTR_INDEX_TANGENT];
        vao->frameSize = 28 * nv;
    }
    Vao_SetVertexPointers(vao);
    vaoSurf->vao = vao;
}

// One level: the file has been checked whole (R_CheckMD3), so its counts
// and offsets are read as they are.
qboolean R_LoadMD3(renderModel_t *mod, int lod, const byte *buffer, int fileSize, const char *modName) {
    // The header is copied into a local only after the size test, so a file shorter than a header
    // is never read past its end.
    md3Header_t h;
    if (fileSize < (int)sizeof(h)) {
        ri.Printf(PRINTLVL_WARNING, "R_LoadMD3: %s has broken structure.\n", modName);
        return qfalse;
    }
    memcpy(&h, buffer, sizeof(h));
    if (h.version != MD3_VERSION) {
        ri.Printf(PRINTLVL_WARNING, "R_LoadMD3: %s has wrong version (%i should be %i)\n", modName, h.version,
                  MD3_VERSION);
        return qfalse;
    }
    // The type is set before the remaining checks, so a level that fails below still leaves it at
    // MODTYPE_MESH. R_RegisterMD3 puts MODTYPE_BAD back when no level is usable.
    mod->type = MODTYPE_MESH;
    if (h.numFrames < 1) {
        ri.Printf(PRINTLVL_WARNING, "R_LoadMD3: %s has no frames\n", modName);
        return qfalse;
    }
    // This has to pass before any offset in the file is followed, the surface walk just below
    // included.
    if (!R_CheckMD3(buffer, fileSize, modName)) return qfalse;

    // the limits first: a level is kept only whole
    const md3Surface_t *in = (const md3Surface_t *)(buffer + h.ofsSurfaces);
    // This pass allocates nothing, so a level refused here has taken no hunk memory and has not
    // been added to dataSize.
    for (int i = 0; i < h.numSurfaces; i++) {
        char shown[MAX_QPATH];
        Y_strncpyz(shown, in->name, sizeof(shown));
        if (!shown[0]) Y_strncpyz(shown, "a surface", sizeof(shown));
        if (in->vertCount >= SHADER_MAX_VERTEXES) {
            ri.Printf(PRINTLVL_WARNING, "R_LoadMD3: %s has more than %i verts on %s (%i).\n", modName,
                      SHADER_MAX_VERTEXES - 1, shown, in->vertCount);
            return qfalse;
        }
        // The product is taken in 64 bits: 800000000 triangles would make 2400000000 indexes, more
        // than a 32-bit int can hold.
        if ((int64_t)in->triangleCount * 3 >= SHADER_MAX_INDEXES) {
            ri.Printf(PRINTLVL_WARNING, "R_LoadMD3: %s has more than %i triangles on %s (%i).\n", modName,
                      SHADER_MAX_INDEXES / 3 - 1, shown, in->triangleCount);
            return qfalse;
        }
        in = (const md3Surface_t *)((const byte *)in + in->endOffset);
    }

    mod->dataSize += h.ofsEnd;
    mdvModel_t *mdv = (mdvModel_t *)ri.Hunk_Alloc(sizeof(*mdv), HUNKPREF_LOW);
    memset(mdv, 0, sizeof(*mdv));

    mdv->numFrames = h.numFrames;
    mdv->frames = (mdvFrame_t *)ri.Hunk_Alloc(sizeof(mdvFrame_t) * h.numFrames, HUNKPREF_LOW);
    const md3Frame_t *frames = (const md3Frame_t *)(buffer + h.ofsFrames);
    for (int i = 0; i < h.numFrames; i++) {
        VectorCopy(frames[i].bounds[0], mdv->frames[i].bounds[0]);
        VectorCopy(frames[i].bounds[1], mdv->frames[i].bounds[1]);
        VectorCopy(frames[i].localOrigin, mdv->frames[i].localOrigin);
        // R_CullModelFrames tests the sphere of localOrigin and radius first and falls back on the
        // bounds; R_ComputeFogNum uses the same sphere.
        mdv->frames[i].radius = frames[i].radius;
    }

    mdv->numTags = h.numTags;
    // Tags are stored frame by frame. With 3 tags per frame, tag 1 of frame 2 is entry 2 * 3 + 1 =
    // 7, the index R_MD3Tag computes.
    const int numTags = h.numFrames * h.numTags;
    mdv->tags = (mdvTag_t *)ri.Hunk_Alloc(sizeof(mdvTag_t) * (numTags > 0 ? numTags : 1), HUNKPREF_LOW);
    mdv->tagNames = (char(*)[MAX_QPATH])ri.Hunk_Alloc(MAX_QPATH * (h.numTags > 0 ? h.numTags : 1), HUNKPREF_LOW);
    const md3Tag_t *tags = (const md3Tag_t *)(buffer + h.ofsTags);
    for (int i = 0; i < numTags; i++) {
        VectorCopy(tags[i].origin, mdv->tags[i].origin);
        for (int k = 0; k < 3; k++) VectorCopy(tags[i].axis[k], mdv->tags[i].axis[k]);
    }
    // Names are taken from the first frame's records only, so a tag is expected to keep its place
    // in every frame.
    for (int i = 0; i < h.numTags; i++) {
        memcpy(mdv->tagNames[i], tags[i].name, MAX_QPATH - 1);
        mdv->tagNames[i][MAX_QPATH - 1] = '\0';
    }

    // The two arrays run in parallel: R_AddMD3Surfaces draws vaoSurfaces[i] with the shader it
    // picks for surfaces[i].
    mdv->numSurfaces = mdv->numVaoSurfaces = h.numSurfaces;
    const int nsurf = h.numSurfaces > 0 ? h.numSurfaces : 1;
    mdv->surfaces = (mdvSurface_t *)ri.Hunk_Alloc(sizeof(mdvSurface_t) * nsurf, HUNKPREF_LOW);
    mdv->vaoSurfaces = (mdvVaoSurface_t *)ri.Hunk_Alloc(sizeof(mdvVaoSurface_t) * nsurf, HUNKPREF_LOW);
    in = (const md3Surface_t *)(buffer + h.ofsSurfaces);
    for (int i = 0; i < h.numSurfaces; i++) {
        mdvSurface_t *surf = &mdv->surfaces[i];
        memset(surf, 0, sizeof(*surf));
        surf->surfaceType = SURFTYPE_MESH;
        surf->model = mdv;
        memcpy(surf->name, in->name, MAX_QPATH - 1);
        surf->name[MAX_QPATH - 1] = '\0';
        // lower case, so that skins compare names as they are; "body_1" is "body"
        Y_strlwr(surf->name);
        const int len = (int)strlen(surf->name);
        // Any last character is cut, not just a digit. The length test keeps a name from becoming
        // empty: "a_1" turns into "a", while "_1" stays.
        if (len > 2 && surf->name[len - 2] == '_') surf->name[len - 2] = '\0';

        surf->numShaderIndexes = in->shaderCount;
        surf->shaderIndexes = (int *)ri.Hunk_Alloc(sizeof(int) * (in->shaderCount > 0 ? in->shaderCount : 1), HUNKPREF_LOW);
        const md3Shader_t *shaders = (const md3Shader_t *)((const byte *)in + in->shaderOffset);
        for (int j = 0; j < in->shaderCount; j++) {
            char shaderName[MAX_QPATH];
            memcpy(shaderName, shaders[j].name, MAX_QPATH - 1);
            shaderName[MAX_QPATH - 1] = '\0';
            renderShader_t *sh = R_FindShader(shaderName, LIGHTMAP_NONE, qtrue);
            // A shader that comes back as a default is stored as 0, so R_MD3SurfaceShader takes
            // tr.shaders[0] for it.
            surf->shaderIndexes[j] = sh->isDefault ? 0 : sh->index;
        }

        surf->numIndexes = in->triangleCount * 3;
        surf->indexes = (uint32_t *)ri.Hunk_Alloc(4 * (surf->numIndexes > 0 ? surf->numIndexes : 1), HUNKPREF_LOW);
        memcpy(surf->indexes, (const byte *)in + in->triangleOffset, 4 * (size_t)surf->numIndexes);

        surf->numVerts = in->vertCount;
        const int totalVerts = h.numFrames * in->vertCount;
        surf->verts = (mdvVertex_t *)ri.Hunk_Alloc(sizeof(mdvVertex_t) * (totalVerts > 0 ? totalVerts : 1), HUNKPREF_LOW);
        surf->st = (vec2_t *)ri.Hunk_Alloc(sizeof(vec2_t) * (in->vertCount > 0 ? in->vertCount : 1), HUNKPREF_LOW);
        // The conversion reads numVerts, numIndexes and the indexes, so these are set first.
        // R_CreateMD3Vao below then needs the finished normals and tangents.
        R_ConvertMD3Vertexes(surf, in, h.numFrames);

        mdvVaoSurface_t *vaoSurf = &mdv->vaoSurfaces[i];
        // The address of this field is what goes into the draw-surface list, and the back end
        // picks its drawing function by the value found there.
        vaoSurf->surfaceType = SURFTYPE_VAO_MDV_MESH;
        vaoSurf->mdvModel = mdv;
        vaoSurf->mdvSurface = surf;
        vaoSurf->numIndexes = surf->numIndexes;
        vaoSurf->numVerts = surf->numVerts;
        R_CreateMD3Vao(vaoSurf, surf, h.numFrames);

        in = (const md3Surface_t *)((const byte *)in + in->endOffset);
    }
    // The slot is filled only once the level is complete, so a failed load leaves it as it was.
    mod->md3[lod] = mdv;
    return qtrue;
}

int R_RegisterMD3(const char *name, renderModel_t *mod) {
    int mask;
    // Bit n of the mask stands for level n. Only slots whose bit is set are taken over below.
    R_ReadMD3Levels(mod, name, &mask);
    mdvModel_t *levels[MD3_MAX_LODS] = {};
    for (int lod = 0; lod < MD3_MAX_LODS; lod++)
        if (mask & (1 << lod)) levels[lod] = mod->md3[lod];

    // the loaded levels fill the slots from 0 upward, finest first, so that
    // slot 0 (read by tags, bounds and the frame checks) always holds one
    memset(mod->md3, 0, sizeof(mod->md3));
    // With a mask of 5, levels 0 and 2 are present; they move to slots 0 and 1, and numLods
    // becomes 2.
    mod->numLods = 0;
    for (int lod = 0; lod < MD3_MAX_LODS; lod++)
        if (levels[lod]) mod->md3[mod->numLods++] = levels[lod];
    // the entity's frame is checked against slot 0's frames: every level has as many
    for (int lod = 1; lod < mod->numLods; lod++)
        if (mod->md3[lod]->numFrames != mod->md3[0]->numFrames) {
            ri.Printf(PRINTLVL_WARNING, "R_LoadMD3: %s has broken structure.\n", name);
            // Setting the count to 0 also ends the loop and leads into the failure branch, so one
            // level with a different frame count rejects the whole model.
            mod->numLods = 0;
        }
    if (!mod->numLods) {
        memset(mod->md3, 0, sizeof(mod->md3));
        mod->type = MODTYPE_BAD;
        return 0;
    }
    return mod->index;
}

// ===========================================================================
// tags and bounds
// ===========================================================================

bool R_MD3Tag(const modelLod_t *mod, int frame, const char *tagName, tagOrientation_t *out) {
    // A frame past the end reads the last one: 12 of 10 frames becomes 9.
    if (frame >= mod->numFrames) frame = mod->numFrames - 1;
    if (frame < 0) frame = 0;  // a module's negative frame reads the first
    for (int i = 0; i < mod->numTags; i++)
        if (!strcmp(mod->tagNames[i], tagName)) {
            // The match is exact, case included, since tag names are kept as the file spells them,
            // unlike surface names.
            const mdvTag_t *tag = &mod->tags[frame * mod->numTags + i];
            VectorCopy(tag->origin, out->origin);
            for (int k = 0; k < 3; k++) VectorCopy(tag->axis[k], out->axis[k]);
            return true;
        }
    // When no tag matches, out is left untouched and the caller has to act on the false result.
    return false;
}

void R_MD3Bounds(const modelLod_t *mod, vec3_t mins, vec3_t maxs) {
    // The bounds are those of frame 0 alone, whatever frame the entity shows.
    VectorCopy(mod->frames[0].bounds[0], mins);
    VectorCopy(mod->frames[0].bounds[1], maxs);
}
