// tr_animation.cpp -- skeletal (MDR) models: the surfaces of an entity's
// level of detail into the view, and the back end's skinning of a surface
// into the batch, blending the bones of two frames.
#include <string.h>

#include "renderergl1/tr_local.h"

// Draws skeletal models in two stages that meet at the surface record. The front end culls an
// entity by its two frames, walks the file's variable-sized blocks by byte offsets to the chosen
// level of detail and queues the surfaces there. The back end later gets the surface pointer
// alone, finds the header through the surface's own offset and skins the vertexes into tess.
static inline const mdrFrame_t *R_MDRFrameOf(const mdrHeader_t *header, int frame) {
    return (const mdrFrame_t *)((const byte *)header + header->ofsFrames +
                                (size_t)frame * R_MDRFrameSize(header->numBones));
}

// The part of an MDR frame the cull reads, as an MD3 frame.
static void R_MDRCullFrame(const mdrFrame_t *in, md3Frame_t *out) {
    // The rest of out stays unset, and R_MDRAddAnimSurfaces passes it uninitialised stack, so the
    // cull may read these three fields alone.
    memcpy(out->bounds, in->bounds, sizeof(out->bounds));
    VectorCopy(in->localOrigin, out->localOrigin);
    out->radius = in->radius;
}

void R_MDRAddAnimSurfaces(trRefEntity_t *ent) {
    renderModel_t *model = tr.currentModel;
    mdrHeader_t *header = (mdrHeader_t *)model->modelData;
    const qboolean personalModel = (ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.isPortal;

    R_CheckModelFrames(ent, header->numFrames, "R_MDRAddAnimSurfaces");

    md3Frame_t newFrame, oldFrame;
    R_MDRCullFrame(R_MDRFrameOf(header, ent->e.frame), &newFrame);
    R_MDRCullFrame(R_MDRFrameOf(header, ent->e.oldframe), &oldFrame);
    if (R_CullModelFrames(&newFrame, ent->e.frame == ent->e.oldframe ? &newFrame : &oldFrame, ent) == CULL_OUT)
        return;

    int lodnum = R_ComputeLOD(ent);
    if (header->numLODs <= 0) return;
    // A model with 3 levels asked for level 5 uses level 2, its last; the test above keeps an
    // empty model from reaching -1.
    if (lodnum >= header->numLODs) lodnum = header->numLODs - 1;
    mdrLOD_t *lod = (mdrLOD_t *)((byte *)header + header->ofsLODs);
    for (int i = 0; i < lodnum; i++) lod = (mdrLOD_t *)((byte *)lod + lod->ofsEnd);

    if (!personalModel || cg_shadows->integer > 1) R_SetupEntityLighting(&tr.refdef, ent);
    const int fogNum = R_MDRComputeFogNum(header, ent);

    mdrSurface_t *surface = (mdrSurface_t *)((byte *)lod + lod->ofsSurfaces);
    for (int i = 0; i < lod->numSurfaces; i++) {
        renderShader_t *own = surface->shaderIndex > 0 ? R_GetShaderByHandle(surface->shaderIndex) : tr.defaultShader;
        renderShader_t *shader = R_EntitySurfaceShader(ent, surface->name, own);
        R_AddModelSurface(&surface->ident, shader, fogNum, personalModel);
        surface = (mdrSurface_t *)((byte *)surface + surface->ofsEnd);
    }
}

void RB_MDRSurfaceAnim(void *data) {
    const mdrSurface_t *surface = (const mdrSurface_t *)data;
    const mdrHeader_t *header = (const mdrHeader_t *)((const byte *)surface + surface->ofsHeader);

    RB_CheckOverflow(surface->numVerts, 3 * surface->numTriangles);

    const int *triangles = (const int *)((const byte *)surface + surface->ofsTriangles);
    const int indexes = 3 * surface->numTriangles;
    const int baseVertex = tess.numVertexes;
    for (int j = 0; j < indexes; j++) tess.indexes[tess.numIndexes + j] = baseVertex + triangles[j];
    tess.numIndexes += indexes;

    // One scratch array serves all surfaces, so bones may be used only until the next call.
    static mdrBone_t work[MDR_MAX_BONES];
    const mdrBone_t *bones = R_MDREntityBones(header, &backEnd.currentEntity->e, work);
    const mdrVertex_t *v = (const mdrVertex_t *)((const byte *)surface + surface->ofsVerts);
    for (int j = 0; j < surface->numVerts; j++) {
        tess.texCoords[baseVertex + j][0][0] = v->texCoords[0];
        tess.texCoords[baseVertex + j][0][1] = v->texCoords[1];
        // Vertexes differ in length, so the next one can't be found by v + 1; the skinning returns
        // its address.
        v = R_MDRSkinVertex(v, bones, tess.xyz[baseVertex + j], tess.normal[baseVertex + j]);
    }
    tess.numVertexes += surface->numVerts;
}
