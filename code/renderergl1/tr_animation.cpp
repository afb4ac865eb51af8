// tr_animation.cpp -- skeletal (MDR) models: the surfaces of an entity's
// level of detail into the view, and the back end's skinning of a surface
// into the batch, blending the bones of two frames.
#include <string.h>

#include "renderergl1/tr_local.h"

static inline const mdrFrame_t *R_MDRFrameOf(const mdrHeader_t *header, int frame) {
    return (const mdrFrame_t *)((const byte *)header + header->ofsFrames +
                                (size_t)frame * R_MDRFrameSize(header->numBones));
}

// The part of an MDR frame the cull reads, as an MD3 frame.
static void R_MDRCullFrame(const mdrFrame_t *in, md3Frame_t *out) {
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
    if (lodnum >= header->numLODs) lodnum = header->numLODs - 1;
    mdrLOD_t *lod = (mdrLOD_t *)((byte *)header + header->ofsLODs);
    for (int i = 0; i < lodnum; i++) lod = (mdrLOD_t *)((byte *)lod + lod->ofsEnd);

    if (!personalModel || cg_shadows->integer > 1) R_SetupEntityLighting(&tr.refdef, ent);
    const int fogNum = R_MDRComputeFogNum(header, ent);

    mdrSurface_t *surface = (mdrSurface_t *)((byte *)lod + lod->ofsSurfaces);
    for (int i = 0; i < lod->numSurfaces; i++) {
        renderShader_t *shader;
        if (ent->e.customShader) {
            shader = R_GetShaderByHandle(ent->e.customShader);
        } else if (ent->e.customSkin > 0 && ent->e.customSkin < tr.numSkins) {
            shader = R_SkinSurfaceShader(R_GetSkinByHandle(ent->e.customSkin), surface->name);
        } else if (surface->shaderIndex > 0) {
            shader = R_GetShaderByHandle(surface->shaderIndex);
        } else {
            shader = tr.defaultShader;
        }
        R_AddModelSurface(&surface->ident, shader, fogNum, personalModel);
        surface = (mdrSurface_t *)((byte *)surface + surface->ofsEnd);
    }
}

void RB_MDRSurfaceAnim(void *data) {
    const mdrSurface_t *surface = (const mdrSurface_t *)data;
    const refEntity_t *e = &backEnd.currentEntity->e;
    // the same frame twice is drawn from its own bones, whatever the backlerp
    float frontlerp, backlerp;
    if (e->oldframe == e->frame) {
        backlerp = 0;
        frontlerp = 1;
    } else {
        backlerp = e->backlerp;
        frontlerp = 1.0f - backlerp;
    }
    const mdrHeader_t *header = (const mdrHeader_t *)((const byte *)surface + surface->ofsHeader);
    const mdrFrame_t *frame = R_MDRFrameOf(header, e->frame);
    const mdrFrame_t *oldFrame = R_MDRFrameOf(header, e->oldframe);

    RB_CheckOverflow(surface->numVerts, 3 * surface->numTriangles);

    const int *triangles = (const int *)((const byte *)surface + surface->ofsTriangles);
    const int indexes = 3 * surface->numTriangles;
    const int baseVertex = tess.numVertexes;
    for (int j = 0; j < indexes; j++) tess.indexes[tess.numIndexes + j] = baseVertex + triangles[j];
    tess.numIndexes += indexes;

    // the loader refuses models of more bones than this buffer holds
    mdrBone_t bones[MDR_MAX_BONES];
    const mdrBone_t *bonePtr;
    if (backlerp == 0) {
        bonePtr = frame->bones;
    } else {
        const float *a = &frame->bones[0].matrix[0][0], *b = &oldFrame->bones[0].matrix[0][0];
        float *out = &bones[0].matrix[0][0];
        for (int i = 0; i < header->numBones * 12; i++) out[i] = frontlerp * a[i] + backlerp * b[i];
        bonePtr = bones;
    }

    const mdrVertex_t *v = (const mdrVertex_t *)((const byte *)surface + surface->ofsVerts);
    for (int j = 0; j < surface->numVerts; j++) {
        vec3_t tempVert = {0, 0, 0}, tempNormal = {0, 0, 0};
        const mdrWeight_t *w = v->weights;
        for (int k = 0; k < v->numWeights; k++, w++) {
            const mdrBone_t *bone = bonePtr + w->boneIndex;
            for (int r = 0; r < 3; r++) {
                tempVert[r] += w->boneWeight * (DotProduct(bone->matrix[r], w->offset) + bone->matrix[r][3]);
                tempNormal[r] += w->boneWeight * DotProduct(bone->matrix[r], v->normal);
            }
        }
        float *xyz = tess.xyz[baseVertex + j], *normal = tess.normal[baseVertex + j];
        VectorCopy(tempVert, xyz);
        VectorCopy(tempNormal, normal);
        tess.texCoords[baseVertex + j][0][0] = v->texCoords[0];
        tess.texCoords[baseVertex + j][0][1] = v->texCoords[1];
        v = (const mdrVertex_t *)w;  // the next vertex follows the weights
    }
    tess.numVertexes += surface->numVerts;
}
