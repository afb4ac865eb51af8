// tr_model.cpp -- the start of a registration, MD3 models (up to three
// levels of detail, each file checked section by section before it is
// kept), and the tag and bounds queries over every model type. The
// registry and the MDR loader are the shared tr_model_registry.cpp and
// tr_mdr.cpp.
#include <stdint.h>
#include <string.h>

#include "renderergl1/tr_local.h"

void RE_BeginRegistration(glConfig_t *glconfigOut) {
    R_Init();
    *glconfigOut = glConfig;
    R_IssuePendingRenderCommands();
    tr.viewCluster = -1;  // the world traversal finds its leaves again
    R_ClearFlares();
    RE_ClearScene();
    tr.registered = qtrue;
}

// ===========================================================================
// MD3 loading
// ===========================================================================

qboolean R_LoadMD3(renderModel_t *mod, int lod, const byte *buffer, int fileSize, const char *modName) {
    md3Header_t h;
    if (fileSize < (int)sizeof(h)) return R_MD3Broken(modName);
    memcpy(&h, buffer, sizeof(h));
    if (h.version != MD3_VERSION) {
        ri.Printf(PRINTLVL_WARNING, "R_LoadMD3: %s has wrong version (%i should be %i)\n", modName, h.version,
                  MD3_VERSION);
        return qfalse;
    }
    mod->type = MODTYPE_MESH;
    if (h.numFrames < 1) {
        ri.Printf(PRINTLVL_WARNING, "R_LoadMD3: %s has no frames\n", modName);
        return qfalse;
    }
    if (!R_CheckMD3(buffer, fileSize, modName)) return qfalse;

    mod->dataSize += h.ofsEnd;
    byte *data = (byte *)ri.Hunk_Alloc(h.ofsEnd, HUNKPREF_LOW);
    memcpy(data, buffer, h.ofsEnd);
    md3Header_t *header = (md3Header_t *)data;

    md3Tag_t *tags = (md3Tag_t *)(data + header->ofsTags);
    for (int i = 0; i < header->numFrames * header->numTags; i++) tags[i].name[MAX_QPATH - 1] = '\0';

    md3Surface_t *surf = (md3Surface_t *)(data + header->ofsSurfaces);
    for (int i = 0; i < header->numSurfaces; i++) {
        surf->name[MAX_QPATH - 1] = '\0';
        const char *shown = surf->name[0] ? surf->name : "a surface";
        if (surf->vertCount >= SHADER_MAX_VERTEXES) {
            ri.Printf(PRINTLVL_WARNING, "R_LoadMD3: %s has more than %i verts on %s (%i).\n", modName,
                      SHADER_MAX_VERTEXES - 1, shown, surf->vertCount);
            return qfalse;
        }
        if ((int64_t)surf->triangleCount * 3 >= SHADER_MAX_INDEXES) {
            ri.Printf(PRINTLVL_WARNING, "R_LoadMD3: %s has more than %i triangles on %s (%i).\n", modName,
                      SHADER_MAX_INDEXES / 3 - 1, shown, surf->triangleCount);
            return qfalse;
        }
        surf->ident = SURFTYPE_MESH;
        // lower case, so that skins compare names as they are; "body_1" is "body"
        Y_strlwr(surf->name);
        const int len = (int)strlen(surf->name);
        if (len > 2 && surf->name[len - 2] == '_') surf->name[len - 2] = '\0';

        md3Shader_t *shaders = (md3Shader_t *)((byte *)surf + surf->shaderOffset);
        for (int j = 0; j < surf->shaderCount; j++) {
            shaders[j].name[MAX_QPATH - 1] = '\0';
            renderShader_t *sh = R_FindShader(shaders[j].name, LIGHTMAP_NONE, qtrue);
            shaders[j].shaderIndex = sh->isDefault ? 0 : sh->index;
        }
        surf = (md3Surface_t *)((byte *)surf + surf->endOffset);
    }
    // kept only whole: a level that failed half way is never drawn
    mod->md3[lod] = header;
    return qtrue;
}

int R_RegisterMD3(const char *name, renderModel_t *mod) {
    int mask;
    const int endedAt = R_ReadMD3Levels(mod, name, &mask);
    int loaded = __builtin_popcount((unsigned)mask);
    mod->numLods += loaded;
    if (endedAt > 0) mod->numLods += endedAt;  // the finer levels not tried

    // a level that did not load draws the nearest coarser one
    for (int lod = MD3_MAX_LODS - 2; lod >= 0; lod--)
        if (!mod->md3[lod]) mod->md3[lod] = mod->md3[lod + 1];
    // the entity's frame is checked against level 0's frames: every level
    // has as many
    for (int lod = 1; loaded && lod < MD3_MAX_LODS; lod++)
        if (mod->md3[lod] && mod->md3[0] && mod->md3[lod]->numFrames != mod->md3[0]->numFrames) {
            R_MD3Broken(name);
            loaded = 0;
        }
    if (!loaded || !mod->md3[0]) {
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
    if (frame >= mod->numFrames) frame = mod->numFrames - 1;
    if (frame < 0) frame = 0;  // a module's negative frame reads the first
    const md3Tag_t *tag = (const md3Tag_t *)((const byte *)mod + mod->ofsTags) + frame * mod->numTags;
    for (int i = 0; i < mod->numTags; i++, tag++)
        if (!strcmp(tag->name, tagName)) {
            VectorCopy(tag->origin, out->origin);
            for (int k = 0; k < 3; k++) VectorCopy(tag->axis[k], out->axis[k]);
            return true;
        }
    return false;
}

void R_MD3Bounds(const modelLod_t *mod, vec3_t mins, vec3_t maxs) {
    const md3Frame_t *frame = (const md3Frame_t *)((const byte *)mod + mod->ofsFrames);
    VectorCopy(frame->bounds[0], mins);
    VectorCopy(frame->bounds[1], maxs);
}
