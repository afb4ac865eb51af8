// tr_md3_common.cpp -- what both libraries do alike with MD3 models: the
// check of a file's sections and triangles before it is converted, the
// check of an entity's frames before they are drawn, the level-of-detail
// choice, the search for a model's level files and the blend of two tags.
#include <math.h>
#include <stdint.h>

#include "tr_local.h"

// count records of size bytes at ofs lie inside the first end bytes, at a
// 4-byte boundary (the records are read in place)
static inline bool R_MD3Fits(int64_t ofs, int64_t count, int64_t size, int64_t end) {
    // Testing ofs <= end first keeps end - ofs from going negative. With end 136, three records of
    // 12 bytes fit at 100, where 36 remain, but not at 104, where 32 do.
    return ofs >= 0 && (ofs & 3) == 0 && count >= 0 && ofs <= end && count * size <= end - ofs;
}

// The result is qfalse so that a failed check can warn and return in one statement.
qboolean R_MD3Broken(const char *name) {
    ri.Printf(PRINTLVL_WARNING, "R_LoadMD3: %s has broken structure.\n", name);
    return qfalse;
}

// Tries the levels from the highest number down to 0. Returns -1 when no file that was found
// failed, else the level that failed, and lower levels are then not tried. Bit n of *loaded is set
// for a loaded level n, so levels 0 and 2 give 5; -1 with *loaded 0 means no file was found.
int R_ReadMD3Levels(renderModel_t *mod, const char *name, int *loaded) {
    char base[MAX_QPATH];
    Y_strncpyz(base, name, sizeof(base));
    const char *ext = "md3";
    // For "a.md3" the base is "a", so level 1 is read from "a_1.md3" and level 0 from "a.md3". A
    // name without a dot gets "md3".
    char *dot = strchr(base, '.');
    if (dot) {
        *dot = '\0';
        ext = dot + 1;
    }

    *loaded = 0;
    for (int lod = MD3_MAX_LODS - 1; lod >= 0; lod--) {
        char filename[MAX_QPATH + 20];
        if (lod)
            Com_sprintf(filename, sizeof(filename), "%s_%d.%s", base, lod, ext);
        else
            Com_sprintf(filename, sizeof(filename), "%s.%s", base, ext);
        void *buf = nullptr;
        const int size = ri.FS_ReadFile(filename, &buf);
        // A missing level is no error, as a model need not have each of them.
        if (!buf) continue;
        // A file under 4 bytes leaves ident 0 and is reported as an unknown type.
        int32_t ident = 0;
        if (size >= 4) memcpy(&ident, buf, 4);
        qboolean ok = qfalse;
        if (ident != MD3_IDENT)
            ri.Printf(PRINTLVL_WARNING, "R_RegisterMD3: unknown fileid for %s\n", name);
        else
            ok = R_LoadMD3(mod, lod, (const byte *)buf, size, name);
        // The buffer goes before the result is tested, so a failed load frees it too. Nothing in
        // mod may point into it.
        ri.FS_FreeFile(buf);
        if (!ok) return lod;
        *loaded |= 1 << lod;
    }
    return -1;
}

// Walks the whole file without changing it. The header is copied before any size is tested, so the
// caller must make sure that fileSize covers an md3Header_t.
qboolean R_CheckMD3(const byte *buffer, int fileSize, const char *name) {
    md3Header_t h;
    memcpy(&h, buffer, sizeof(h));
    const int64_t end = h.ofsEnd;
    // From here on end is the only limit needed: what lies inside it lies inside the file. Bytes
    // after it are allowed.
    if (end < (int64_t)sizeof(h) || end > fileSize) return R_MD3Broken(name);
    if (!R_MD3Fits(h.ofsFrames, h.numFrames, sizeof(md3Frame_t), end)) return R_MD3Broken(name);
    // numTags needs its own test, since with 0 frames a negative count multiplies to 0 and would
    // pass.
    if (h.numTags < 0 || !R_MD3Fits(h.ofsTags, (int64_t)h.numFrames * h.numTags, sizeof(md3Tag_t), end))
        return R_MD3Broken(name);
    if (h.numSurfaces < 0) return R_MD3Broken(name);
    int64_t at = h.ofsSurfaces;
    for (int i = 0; i < h.numSurfaces; i++) {
        if (!R_MD3Fits(at, 1, sizeof(md3Surface_t), end)) return R_MD3Broken(name);
        md3Surface_t s;
        memcpy(&s, buffer + at, sizeof(s));
        // the loader stops here with its limit message, before anything after
        if (s.vertCount >= SHADER_MAX_VERTEXES || (int64_t)s.triangleCount * 3 >= SHADER_MAX_INDEXES) return qtrue;
        if (s.frameCount != h.numFrames || s.vertCount < 0 || s.triangleCount < 0) return R_MD3Broken(name);
        // These offsets count from the surface's own start. The sums are 64-bit because at is, so
        // a large offset cannot wrap around.
        if (!R_MD3Fits(at + s.shaderOffset, s.shaderCount, sizeof(md3Shader_t), end) ||
            !R_MD3Fits(at + s.triangleOffset, s.triangleCount, 3 * sizeof(int32_t), end) ||
            !R_MD3Fits(at + s.stOffset, s.vertCount, 2 * sizeof(float), end) ||
            !R_MD3Fits(at + s.xyzNormalOffset, (int64_t)s.frameCount * s.vertCount, sizeof(md3XyzNormal_t), end))
            return R_MD3Broken(name);
        int32_t index;
        for (int64_t t = 0; t < 3 * (int64_t)s.triangleCount; t++) {
            memcpy(&index, buffer + at + s.triangleOffset + 4 * t, sizeof(index));
            // With 24 vertexes the valid indexes are 0 to 23.
            if (index < 0 || index >= s.vertCount) return R_MD3Broken(name);
        }
        // the chain only moves forward, so it ends and never repeats a surface
        if (s.endOffset < (int32_t)sizeof(md3Surface_t)) return R_MD3Broken(name);
        // The new position is tested at the top of the next round, before it is read.
        at += s.endOffset;
    }
    return qtrue;
}

// Leaves both frame numbers of the entity below numFrames and not negative, or both at 0, changing
// them in place.
void R_CheckModelFrames(trRefEntity_t *ent, int numFrames, const char *caller) {
    // without frames there is nothing to wrap, and frame 0 is drawn
    if ((ent->e.renderfx & RF_WRAP_FRAMES) && numFrames > 0) {
        // The remainder keeps its sign: 13 of 10 frames becomes 3, but -1 stays -1 and is caught
        // by the range test below.
        ent->e.frame %= numFrames;
        ent->e.oldframe %= numFrames;
    }
    // One bad number resets both, so a valid frame is not blended with a replaced one.
    if (ent->e.frame >= numFrames || ent->e.frame < 0 || ent->e.oldframe >= numFrames || ent->e.oldframe < 0) {
        ri.Printf(PRINTLVL_DEVELOPER, "%s: no such frame %d to %d for '%s'\n", caller, ent->e.oldframe, ent->e.frame,
                  tr.currentModel->name);
        ent->e.frame = 0;
        ent->e.oldframe = 0;
    }
}


// The radius's projected size on screen along y (0..1), 0 behind the eye.
static float R_ProjectRadius(float r, const vec3_t location) {
    const float d = DotProduct(tr.viewParms.orient.axis[0], location) -
                    DotProduct(tr.viewParms.orient.axis[0], tr.viewParms.orient.origin);
    if (d <= 0) return 0;
    const float *P = tr.viewParms.projectionMatrix;
    // This projects the point (0, |r|, -d) in eye space, leaving out the x terms, which are zero.
    // With an ordinary perspective matrix w equals d, so radius 50 at distance 200 with P[5] = 1.5
    // gives 0.375.
    const float y = fabsf(r) * P[5] - d * P[9] + P[13];
    const float w = fabsf(r) * P[7] - d * P[11] + P[15];
    float projected = y / w;
    if (projected > 1) projected = 1;
    return projected;
}

// Level 0 has the most detail. The result lies in 0 to numLods - 1, or is 0 when there are no
// levels, because the lower limit is applied last.
int R_LodForRadius(float radius, const vec3_t origin, int numLods) {
    int lod = 0;
    if (numLods >= 2) {
        const float projected = R_ProjectRadius(radius, origin);
        float lodscale = r_lodscale->value;
        if (lodscale > 20) lodscale = 20;
        // A larger size on screen lowers the level: 0.125 with scale 4 gives 0.5, and of 4 levels
        // that picks 2. A model behind the eye has size 0 and gets level 0 before the bias.
        const float flod = projected != 0 ? 1.0f - projected * lodscale : 0;
        lod = ri.ftol(flod * numLods);
        if (lod < 0) lod = 0;
        if (lod >= numLods) lod = numLods - 1;
    }
    // The bias also reaches models with one level and can leave the range either way, hence the
    // second pair of limits.
    lod += r_lodbias->integer;
    if (lod >= numLods) lod = numLods - 1;
    if (lod < 0) lod = 0;
    return lod;
}

// A missing tag still yields a usable result, unit axes at the origin, together with qfalse. start
// and end are read only when found is true, so they may be unset otherwise.
int R_BlendTags(tagOrientation_t *tag, const tagOrientation_t *start, const tagOrientation_t *end, bool found,
                float frac) {
    if (!found) {
        memset(tag, 0, sizeof(*tag));
        tag->axis[0][0] = tag->axis[1][1] = tag->axis[2][2] = 1;
        return qfalse;
    }
    // frac is the share of end: 0.25 between 0 and 8 gives 2.
    const float frontLerp = frac, backLerp = 1.0f - frac;
    for (int i = 0; i < 3; i++) {
        tag->origin[i] = start->origin[i] * backLerp + end->origin[i] * frontLerp;
        for (int k = 0; k < 3; k++) tag->axis[k][i] = start->axis[k][i] * backLerp + end->axis[k][i] * frontLerp;
    }
    // A blend of unit axes is shorter than 1: halfway between (1,0,0) and (0,1,0) its length is
    // about 0.71.
    for (int k = 0; k < 3; k++) VectorNormalize(tag->axis[k]);
    return qtrue;
}

int R_LerpTag(tagOrientation_t *tag, qhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName) {
    const renderModel_t *model = R_GetModelByHandle(handle);
    tagOrientation_t start, end;
    bool found = false;
    if (model->md3[0]) {
        // Both frames must have the tag. If the first lookup fails the second is not made, and
        // R_BlendTags then reads neither. Level 0 is used whatever level is drawn.
        found = R_MD3Tag(model->md3[0], startFrame, tagName, &start) && R_MD3Tag(model->md3[0], endFrame, tagName, &end);
    } else if (model->type == MODTYPE_MDR && model->modelData) {
        const mdrHeader_t *mdr = (const mdrHeader_t *)model->modelData;
        found = R_GetAnimTag(mdr, startFrame, tagName, &start) && R_GetAnimTag(mdr, endFrame, tagName, &end);
    } else if (model->type == MODTYPE_IQM && model->modelData) {
        return R_IQMLerpTag(tag, (const iqmModelData_t *)model->modelData, startFrame, endFrame, frac, tagName);
    }
    // Models of other kinds arrive here with found false and get the unit axes.
    return R_BlendTags(tag, &start, &end, found, frac);
}

void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs) {
    const renderModel_t *model = R_GetModelByHandle(handle);
    if (model->type == MODTYPE_BRUSH && model->bmodel) {
        VectorCopy(model->bmodel->bounds[0], mins);
        VectorCopy(model->bmodel->bounds[1], maxs);
        return;
    }
    if (model->type == MODTYPE_MESH && model->md3[0]) {
        R_MD3Bounds(model->md3[0], mins, maxs);
        return;
    }
    if (model->type == MODTYPE_MDR && model->modelData) {
        const mdrHeader_t *mdr = (const mdrHeader_t *)model->modelData;
        // The box of the first frame stands for the whole MDR model.
        const mdrFrame_t *frame = (const mdrFrame_t *)((const byte *)mdr + mdr->ofsFrames);
        VectorCopy(frame->bounds[0], mins);
        VectorCopy(frame->bounds[1], maxs);
        return;
    }
    if (model->type == MODTYPE_IQM && model->modelData && ((const iqmModelData_t *)model->modelData)->bounds) {
        const float *bounds = ((const iqmModelData_t *)model->modelData)->bounds;
        VectorCopy(bounds, mins);
        VectorCopy(bounds + 3, maxs);
        return;
    }
    // A model without usable bounds gets an empty box at the origin, so the outputs are set on
    // each path.
    VectorClear(mins);
    VectorClear(maxs);
}
