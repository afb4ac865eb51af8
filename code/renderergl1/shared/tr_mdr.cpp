// tr_mdr.cpp -- MDR models: the compressed-bone decoding, the loader that
// rebuilds a file into one hunk block (every section of the file checked
// against the file, every write against the block), the tag query and the
// fog volume of a model entity.
#include <stdint.h>
#include <string.h>

#include "tr_local.h"

// Expands one bone of 24 bytes, twelve 16-bit values: three translations first, then the rotation
// row by row. The bytes are copied out because comp need not be aligned for 16-bit reads.
void MC_UnCompress(float mat[3][4], const unsigned char *comp) {
    uint16_t v[12];
    memcpy(v, comp, sizeof(v));
    // the single-precision value nearest 1 / 32766
    const float rotationScale = (float)(1.0 / 32766.0);
    for (int i = 0; i < 3; i++) {
        // The value 32768 stands for zero and a step is 1/64 unit, so 32832 gives 1.0. The range
        // is -512 to just under 512.
        mat[i][3] = ((int)v[i] - 32768) / 64.0f;
        // Rotations have the same zero point: 65534 gives 32766 steps, which is 1.0.
        for (int j = 0; j < 3; j++) mat[i][j] = (float)((int)v[3 + 3 * i + j] - 32768) * rotationScale;
    }
}

// ===========================================================================
// loading
// ===========================================================================

// bytes bytes at ofs lie inside a block of size bytes
static inline bool R_MDRFits(int64_t ofs, int64_t bytes, int64_t size) {
    // The size is compared with the room left after ofs, so ofs + bytes is never formed and cannot
    // overflow. An empty section may start right at the end.
    return ofs >= 0 && bytes >= 0 && ofs <= size && bytes <= size - ofs;
}

static qboolean R_MDRBroken(const char *name) {
    ri.Printf(PRINTLVL_WARNING, "R_LoadMDR: %s has broken structure.\n", name);
    return qfalse;
}

// Copies the header, expands the frames, then appends levels, surfaces and tags through one write
// position, cur. A failure can come after mod's type and data pointer are set, so the caller must
// mark the model bad on qfalse.
static qboolean R_LoadMDR(renderModel_t *mod, const byte *buffer, int filesize, const char *modName) {
    mdrHeader_t in;
    if (filesize < (int)sizeof(in)) {
        ri.Printf(PRINTLVL_WARNING, "R_LoadMDR: Header of %s is broken. Wrong filesize declared!\n", modName);
        return qfalse;
    }
    memcpy(&in, buffer, sizeof(in));
    if (in.version != MDR_VERSION) {
        ri.Printf(PRINTLVL_WARNING, "R_LoadMDR: %s has wrong version (%i should be %i)\n", modName, in.version,
                  MDR_VERSION);
        return qfalse;
    }
    if (filesize < in.ofsEnd) {
        ri.Printf(PRINTLVL_WARNING, "R_LoadMDR: Header of %s is broken. Wrong filesize declared!\n", modName);
        return qfalse;
    }
    mod->type = MODTYPE_MDR;

    // the bones index a fixed buffer when two frames blend; a negative frame
    // count would shrink the block below the file
    const int64_t end = in.ofsEnd, frames = in.numFrames, bones = in.numBones;
    if (end < (int64_t)sizeof(in) || frames < 0 || bones < 0 || bones > MDR_MAX_BONES) return R_MDRBroken(modName);
    // A negative frame offset marks compressed bones, and its size without the sign is the real
    // offset.
    const bool compressed = in.ofsFrames < 0;
    int64_t size = end;
    // An expanded frame gains a 16-byte name and 24 bytes for each bone, whose 12 floats take 48
    // bytes instead of 24. Ten frames of 50 bones add 160 + 12000 bytes.
    if (compressed) size += frames * 16 + frames * bones * 24;
    const int64_t frameSize = R_MDRFrameSize((int)bones);
    // The upper limit keeps the size and the offsets stored below within 32 bits. The second test
    // proves that the header and all expanded frames fit, so the frame loop writes without checks
    // of its own.
    if (size > 0x3fffffff || (int64_t)sizeof(in) + frames * frameSize > size) return R_MDRBroken(modName);
    // the frames read lie in the file
    const int64_t framesIn = compressed ? -(int64_t)in.ofsFrames : in.ofsFrames;
    const int64_t frameSizeIn = compressed ? (int64_t)offsetof(mdrCompFrame_t, bones) + bones * 24 : frameSize;
    // A file with no frames passes here and gets its own message further down.
    if (frames > 0 && !R_MDRFits(framesIn, frames * frameSizeIn, end)) return R_MDRBroken(modName);

    mod->dataSize += (int)size;
    byte *block = (byte *)ri.Hunk_Alloc((int)size, HUNKPREF_LOW);
    mdrHeader_t *out = (mdrHeader_t *)block;
    mod->modelData = out;
    out->ident = in.ident;
    out->version = in.version;
    Y_strncpyz(out->name, in.name, sizeof(out->name));
    out->numFrames = in.numFrames;
    out->numBones = in.numBones;
    out->numLODs = in.numLODs;
    out->numTags = in.numTags;
    mod->numLods = in.numLODs;
    // Later code counts on at least one frame: R_GetAnimTag falls back to frame 0, and
    // R_ModelBounds reads it without looking at the count.
    if (in.numFrames < 1) {
        ri.Printf(PRINTLVL_WARNING, "R_LoadMDR: %s has no frames\n", modName);
        return qfalse;
    }

    // frames, decompressed once here so that drawing never decodes a bone
    out->ofsFrames = sizeof(mdrHeader_t);
    for (int64_t f = 0; f < frames; f++) {
        mdrFrame_t *frame = (mdrFrame_t *)(block + out->ofsFrames + f * frameSize);
        const byte *src = buffer + framesIn + f * frameSizeIn;
        // The fields before the name are copied alike from both kinds of record, so one copy
        // serves both.
        memcpy(frame, src, offsetof(mdrFrame_t, name));  // bounds, origin, radius
        if (compressed) {
            memset(frame->name, 0, sizeof(frame->name));
            mdrBone_t *bone = frame->bones;  // through a pointer: the record declares one
            // The compressed bones start where that record's bones field does, 24 bytes apart.
            for (int b = 0; b < bones; b++) MC_UnCompress(bone[b].matrix, src + offsetof(mdrCompFrame_t, bones) + b * 24);
        } else {
            memcpy(frame->name, src + offsetof(mdrFrame_t, name), sizeof(frame->name));
            // The file's name may fill the whole field, so the last byte is forced to end it.
            frame->name[sizeof(frame->name) - 1] = '\0';
            memcpy(frame->bones, src + offsetof(mdrFrame_t, bones), (size_t)(bones * sizeof(mdrBone_t)));
        }
    }

    if (in.numLODs < 0) return R_MDRBroken(modName);
    // Each write from here on is tested against the block as well as each read against the file.
    // Two levels may point at the same bytes of the file and are then written twice, so the output
    // can outgrow the block although all reads are in range.
    int64_t cur = out->ofsFrames + frames * frameSize;  // the next byte of the block
    out->ofsLODs = (int32_t)cur;
    int64_t lodIn = in.ofsLODs;
    for (int l = 0; l < in.numLODs; l++) {
        mdrLOD_t lod;
        if (!R_MDRFits(lodIn, sizeof(lod), end) || !R_MDRFits(cur, sizeof(lod), size)) return R_MDRBroken(modName);
        memcpy(&lod, buffer + lodIn, sizeof(lod));
        if (lod.numSurfaces < 0) return R_MDRBroken(modName);
        const int64_t lodOut = cur;
        mdrLOD_t *outLod = (mdrLOD_t *)(block + lodOut);
        outLod->numSurfaces = lod.numSurfaces;
        // Surfaces are packed straight behind their level record, whatever gap the file leaves
        // there.
        outLod->ofsSurfaces = sizeof(mdrLOD_t);
        cur += sizeof(mdrLOD_t);

        // Offsets inside a level count from the level's start, and those inside a surface from the
        // surface's start.
        int64_t surfIn = lodIn + lod.ofsSurfaces;
        for (int s = 0; s < lod.numSurfaces; s++) {
            mdrSurface_t surf;
            if (!R_MDRFits(surfIn, sizeof(surf), end) || !R_MDRFits(cur, sizeof(surf), size))
                return R_MDRBroken(modName);
            memcpy(&surf, buffer + surfIn, sizeof(surf));
            const int64_t surfOut = cur;
            mdrSurface_t *os = (mdrSurface_t *)(block + surfOut);
            os->ident = SURFTYPE_MDR;
            Y_strncpyz(os->name, surf.name, sizeof(os->name));
            Y_strncpyz(os->shader, surf.shader, sizeof(os->shader));
            // The way back to the header is a negative offset: a surface 5000 bytes into the block
            // stores -5000.
            os->ofsHeader = (int32_t)-surfOut;
            os->numVerts = surf.numVerts;
            os->numTriangles = surf.numTriangles;
            const char *shown = os->name[0] ? os->name : "a surface";
            if (surf.numVerts >= SHADER_MAX_VERTEXES) {
                ri.Printf(PRINTLVL_WARNING, "R_LoadMDR: %s has more than %i verts on %s (%i).\n", modName,
                          SHADER_MAX_VERTEXES - 1, shown, surf.numVerts);
                return qfalse;
            }
            // The product is taken in 64 bits, as a large triangle count times 3 would overflow an
            // int.
            if ((int64_t)surf.numTriangles * 3 >= SHADER_MAX_INDEXES) {
                ri.Printf(PRINTLVL_WARNING, "R_LoadMDR: %s has more than %i triangles on %s (%i).\n", modName,
                          SHADER_MAX_INDEXES / 3 - 1, shown, surf.numTriangles);
                return qfalse;
            }
            if (surf.numVerts < 0 || surf.numTriangles < 0) return R_MDRBroken(modName);
            Y_strlwr(os->name);
            // the shader name keeps its case
            renderShader_t *sh = R_FindShader(os->shader, LIGHTMAP_NONE, qtrue);
            // A shader that could only be given as a default is stored as index 0, not under its
            // own index.
            os->shaderIndex = sh->isDefault ? 0 : sh->index;

            // vertexes with their weights, each weight on an existing bone
            os->ofsVerts = sizeof(mdrSurface_t);
            cur += sizeof(mdrSurface_t);
            int64_t vertIn = surfIn + surf.ofsVerts;
            // A vertex is as long as its weights make it, so the vertexes can only be walked in
            // order. The fixed part must be inside the file before numWeights is read from it, and
            // the whole record before it is copied.
            for (int v = 0; v < surf.numVerts; v++) {
                int32_t numWeights;
                if (!R_MDRFits(vertIn, offsetof(mdrVertex_t, weights), end)) return R_MDRBroken(modName);
                memcpy(&numWeights, buffer + vertIn + offsetof(mdrVertex_t, numWeights), sizeof(numWeights));
                const int64_t bytes = (int64_t)offsetof(mdrVertex_t, weights) + (int64_t)numWeights * sizeof(mdrWeight_t);
                // A negative weight count would make the record look shorter than its fixed part
                // and pass the size tests, so it is refused first.
                if (numWeights < 0 || !R_MDRFits(vertIn, bytes, end) || !R_MDRFits(cur, bytes, size))
                    return R_MDRBroken(modName);
                memcpy(block + cur, buffer + vertIn, (size_t)bytes);
                const mdrWeight_t *weight = ((const mdrVertex_t *)(block + cur))->weights;
                // R_MDRSkinVertex uses these indexes without a test, so an index outside 0 to
                // bones - 1 must stop the load here.
                for (int w = 0; w < numWeights; w++)
                    if (weight[w].boneIndex < 0 || weight[w].boneIndex >= bones) return R_MDRBroken(modName);
                vertIn += bytes;
                cur += bytes;
            }

            // triangles, each index on a vertex of the surface
            const int64_t triBytes = (int64_t)surf.numTriangles * sizeof(mdrTriangle_t);
            const int64_t triIn = surfIn + surf.ofsTriangles;
            if (!R_MDRFits(triIn, triBytes, end) || !R_MDRFits(cur, triBytes, size)) return R_MDRBroken(modName);
            memcpy(block + cur, buffer + triIn, (size_t)triBytes);
            const int32_t *idx = (const int32_t *)(block + cur);
            // An index must name a vertex of this surface: with 100 vertexes, 99 passes and 100 is
            // refused.
            for (int64_t i = 0; i < 3 * (int64_t)surf.numTriangles; i++)
                if (idx[i] < 0 || idx[i] >= surf.numVerts) return R_MDRBroken(modName);
            // Only now is the length of the vertexes known, so the offset is taken from the write
            // position.
            os->ofsTriangles = (int32_t)(cur - surfOut);
            cur += triBytes;
            // The file's bone reference list is not copied, and the zeros keep its old offset from
            // being used on the new layout.
            os->numBoneReferences = 0;
            os->ofsBoneReferences = 0;
            os->ofsEnd = (int32_t)(cur - surfOut);
            // The read position moves by the file's own length and the write position by what was
            // written, so the two layouts may differ. The next round tests the new position before
            // it reads.
            surfIn += surf.ofsEnd;
        }
        outLod->ofsEnd = (int32_t)(cur - lodOut);
        lodIn += lod.ofsEnd;
    }

    // tags, each on an existing bone
    const int64_t tagBytes = (int64_t)in.numTags * sizeof(mdrTag_t);
    // One test covers the whole tag table in both file and block, so the loop below needs only the
    // check of the bone.
    if (in.numTags < 0 || !R_MDRFits(in.ofsTags, tagBytes, end) || !R_MDRFits(cur, tagBytes, size))
        return R_MDRBroken(modName);
    out->ofsTags = (int32_t)cur;
    for (int t = 0; t < in.numTags; t++) {
        mdrTag_t tag;
        memcpy(&tag, buffer + in.ofsTags + t * (int64_t)sizeof(tag), sizeof(tag));
        if (tag.boneIndex < 0 || tag.boneIndex >= bones) return R_MDRBroken(modName);
        mdrTag_t *ot = (mdrTag_t *)(block + cur);
        ot->boneIndex = tag.boneIndex;
        // The name is copied as a string so that it ends inside its field, which the strcmp in
        // R_GetAnimTag depends on.
        Y_strncpyz(ot->name, tag.name, sizeof(ot->name));
        cur += sizeof(mdrTag_t);
    }
    // This is the space really used, which may be less than the block when the file had gaps or
    // data that was not taken over.
    out->ofsEnd = (int32_t)cur;
    return qtrue;
}

// Returns the model's index, or 0 with the type set to MODTYPE_BAD when the file is missing, is of
// another kind or is refused by the loader.
int R_RegisterMDR(const char *name, renderModel_t *mod) {
    void *buf = nullptr;
    const int filesize = ri.FS_ReadFile(name, &buf);
    if (!buf) {
        mod->type = MODTYPE_BAD;
        return 0;
    }
    int32_t ident = 0;
    if (filesize >= 4) memcpy(&ident, buf, 4);
    qboolean loaded = qfalse;
    if (ident == MDR_IDENT) loaded = R_LoadMDR(mod, (const byte *)buf, filesize, name);
    // The file can go on success as well, since R_LoadMDR copies what it keeps into the block.
    ri.FS_FreeFile(buf);
    if (!loaded) {
        ri.Printf(PRINTLVL_WARNING, "R_RegisterMDR: couldn't load mdr file %s\n", name);
        // The loader may have set MODTYPE_MDR and the data pointer before it failed. R_LerpTag and
        // R_ModelBounds look at the type first, so this keeps them off a half-built block.
        mod->type = MODTYPE_BAD;
        return 0;
    }
    return mod->index;
}

// ===========================================================================
// queries of loaded models
// ===========================================================================

static inline const mdrFrame_t *R_MDRFrame(const mdrHeader_t *mod, int frame) {
    // A frame's length depends on the bone count, so frames are found by byte offset and not by
    // indexing an array of mdrFrame_t. The number is not limited here; callers must pass a valid
    // one.
    return (const mdrFrame_t *)((const byte *)mod + mod->ofsFrames + (size_t)frame * R_MDRFrameSize(mod->numBones));
}

// Limits the frame number to the model's range, then searches the tags by exact name and takes the
// first match. Without a match dest is left untouched, so its content counts only after qtrue.
qboolean R_GetAnimTag(const mdrHeader_t *mod, int framenum, const char *tagName, tagOrientation_t *dest) {
    if (framenum >= mod->numFrames) framenum = mod->numFrames - 1;
    if (framenum < 0) framenum = 0;
    const mdrTag_t *tag = (const mdrTag_t *)((const byte *)mod + mod->ofsTags);
    for (int i = 0; i < mod->numTags; i++, tag++) {
        if (strcmp(tag->name, tagName)) continue;
        const mdrBone_t *bone = R_MDRFrame(mod, framenum)->bones + tag->boneIndex;
        for (int k = 0; k < 3; k++) {
            dest->origin[k] = bone->matrix[k][3];
            // The indexes are swapped because the axes are the columns of the bone's matrix:
            // axis[0] is matrix[0][0], matrix[1][0], matrix[2][0]. The fourth column is the
            // origin.
            for (int j = 0; j < 3; j++) dest->axis[k][j] = bone->matrix[j][k];
        }
        return qtrue;
    }
    return qfalse;
}

// Returns the first fog whose box overlaps the cube around the model's sphere, or 0 for none.
// Counting starts at 1 because 0 means no fog.
int R_ModelFrameFogNum(const vec3_t origin, const vec3_t localOrigin, float radius) {
    if (tr.refdef.rdflags & RDF_NOWORLDMODEL) return 0;
    vec3_t centre;
    VectorAdd(origin, localOrigin, centre);
    for (int i = 1; i < tr.world->numfogs; i++) {
        const worldFog_t *fog = &tr.world->fogs[i];
        int j;
        // The loop reaches j == 3 only if no axis separates the two. Touching is not overlap:
        // centre 100 with radius 10 against a fog ending at 90 gives 90 >= 90 and leaves the loop.
        for (j = 0; j < 3; j++) {
            if (centre[j] - radius >= fog->bounds[1][j]) break;
            if (centre[j] + radius <= fog->bounds[0][j]) break;
        }
        if (j == 3) return i;
    }
    return 0;
}

int R_MDRComputeFogNum(mdrHeader_t *header, trRefEntity_t *ent) {
    // The frame number must already be in range, as R_MDRFrame does not limit it. Only the current
    // frame's sphere counts, not the old frame's.
    const mdrFrame_t *frame = R_MDRFrame(header, ent->e.frame);
    return R_ModelFrameFogNum(ent->e.origin, frame->localOrigin, frame->radius);
}

// ===========================================================================
// skinning
// ===========================================================================

const mdrBone_t *R_MDREntityBones(const mdrHeader_t *header, const refEntity_t *e, mdrBone_t *work) {
    // The result points either into the model or at work, so the caller must treat it as read-only
    // and must not reuse work while the bones are needed.
    const mdrFrame_t *frame = R_MDRFrame(header, e->frame);
    // the same frame twice is drawn from its own bones, whatever the backlerp
    if (e->oldframe == e->frame || e->backlerp == 0) return frame->bones;
    // backlerp is the share of the old frame: 0.25 takes three quarters from the current one.
    const float backlerp = e->backlerp, frontlerp = 1.0f - backlerp;
    // The bones lie one after another with 12 floats each, so the blend can run over them as one
    // flat array.
    const float *a = &frame->bones[0].matrix[0][0];
    const float *b = &R_MDRFrame(header, e->oldframe)->bones[0].matrix[0][0];
    float *out = &work[0].matrix[0][0];
    // the loader refuses models of more bones than the work space holds
    for (int i = 0; i < header->numBones * 12; i++) out[i] = frontlerp * a[i] + backlerp * b[i];
    return work;
}

// Adds up the vertex as each of its bones places it, scaled by weight. A vertex without weights
// ends at the origin with a zero normal.
const mdrVertex_t *R_MDRSkinVertex(const mdrVertex_t *v, const mdrBone_t *bones, vec3_t xyz, vec3_t normal) {
    VectorClear(xyz);
    VectorClear(normal);
    const mdrWeight_t *w = v->weights;
    for (int k = 0; k < v->numWeights; k++, w++) {
        const mdrBone_t *bone = bones + w->boneIndex;
        for (int r = 0; r < 3; r++) {
            // Each weight has its own offset, the vertex's place relative to that bone. If two
            // bones put x at 4 and 8 with weights 0.75 and 0.25, the sum is 3 + 2 = 5.
            xyz[r] += w->boneWeight * (DotProduct(bone->matrix[r], w->offset) + bone->matrix[r][3]);
            // A normal is a direction, so the bone's translation is left out. The sum is not
            // scaled back to length 1.
            normal[r] += w->boneWeight * DotProduct(bone->matrix[r], v->normal);
        }
    }
    // This holds because the loader packs the vertexes without gaps. A caller has to start at the
    // surface's first vertex and follow the returned pointers, since an array index would ignore
    // the varying lengths.
    return (const mdrVertex_t *)w;  // the next vertex follows the weights
}
