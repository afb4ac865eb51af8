// tr_mesh.cpp -- vertex-animated (MD3) models in the view: the level of
// detail (shared with MDR models), the cull of an entity's two frames, its
// fog volume, the shader of each surface from the custom shader, the
// custom skin or the model's own shaders, and the surfaces with their
// shadows into the draw-surface list.
#include <math.h>
#include <string.h>

#include "renderergl1/tr_local.h"

// Takes one animated model entity from its frame numbers to entries in the draw-surface list.
// R_AddMD3Surfaces drives the work: it validates the frames, picks a detail level here, culls,
// sets up lighting and fog, then chooses a shader per surface and hands it to R_AddModelSurface.
// The current model, entity and orientation in tr must already be set, as R_AddEntitySurfaces
// does. The level comes from the bounds of the current frame, read from the first MD3 level or the
// MDR data; a model with a single level passes radius 0 instead.
int R_ComputeLOD(trRefEntity_t *ent) {
    const renderModel_t *model = tr.currentModel;
    if (model->numLods >= 2) {
        float radius;
        if (model->type == MODTYPE_MDR) {
            const mdrHeader_t *mdr = (const mdrHeader_t *)model->modelData;
            // An MDR frame's size depends on the bone count, so the frame is reached by byte
            // arithmetic; MD3 frames have a fixed size and allow plain pointer arithmetic.
            const mdrFrame_t *frame = (const mdrFrame_t *)((const byte *)mdr + mdr->ofsFrames +
                                                           (size_t)ent->e.frame * R_MDRFrameSize(mdr->numBones));
            radius = RadiusFromBounds(frame->bounds[0], frame->bounds[1]);
        } else {
            const md3Frame_t *frame =
                (const md3Frame_t *)((const byte *)model->md3[0] + model->md3[0]->ofsFrames) + ent->e.frame;
            radius = RadiusFromBounds(frame->bounds[0], frame->bounds[1]);
        }
        return R_LodForRadius(radius, ent->e.origin, model->numLods);
    }
    return R_LodForRadius(0, ent->e.origin, model->numLods);
}

// Tries the cheap bounding spheres first and falls back to the box when they do not settle it.
// Spheres are skipped for non-normalized axes, because scaling would make the stored radius wrong.
int R_CullModelFrames(const md3Frame_t *newFrame, const md3Frame_t *oldFrame, trRefEntity_t *ent) {
    if (!ent->e.nonNormalizedAxes) {
        const int sphereCull = R_CullLocalPointAndRadius(newFrame->localOrigin, newFrame->radius);
        int cull = sphereCull;
        if (newFrame != oldFrame) {
            const int oldCull = R_CullLocalPointAndRadius(oldFrame->localOrigin, oldFrame->radius);
            // If one frame is out and the other clipped, say, neither answer holds for the pose
            // blended between them; -1 matches no cull result, so control reaches the box.
            if (oldCull != sphereCull) cull = -1;  // the box decides
        }
        if (cull == CULL_OUT) {
            tr.pc.c_sphere_cull_md3_out++;
            return CULL_OUT;
        }
        if (cull == CULL_IN) {
            tr.pc.c_sphere_cull_md3_in++;
            return CULL_IN;
        }
        // Two clipped spheres do not return either, since the tighter box may still prove the
        // model in or out.
        if (cull == CULL_CLIP) tr.pc.c_sphere_cull_md3_clip++;
    }

    vec3_t bounds[2];
    for (int i = 0; i < 3; i++) {
        // The box is the union of both frames: minimums of -10 and -16 give -16, maximums of 24
        // and 20 give 24.
        bounds[0][i] = oldFrame->bounds[0][i] < newFrame->bounds[0][i] ? oldFrame->bounds[0][i] : newFrame->bounds[0][i];
        bounds[1][i] = oldFrame->bounds[1][i] > newFrame->bounds[1][i] ? oldFrame->bounds[1][i] : newFrame->bounds[1][i];
    }
    switch (R_CullLocalBox(bounds)) {
    case CULL_IN: tr.pc.c_box_cull_md3_in++; return CULL_IN;
    case CULL_CLIP: tr.pc.c_box_cull_md3_clip++; return CULL_CLIP;
    default: tr.pc.c_box_cull_md3_out++; return CULL_OUT;
    }
}

// Only the current frame's sphere is used, not the old frame's. A result of 0 is what permits
// shadows in R_AddModelSurface.
int R_ComputeFogNum(md3Header_t *header, trRefEntity_t *ent) {
    const md3Frame_t *frame = (const md3Frame_t *)((const byte *)header + header->ofsFrames) + ent->e.frame;
    return R_ModelFrameFogNum(ent->e.origin, frame->localOrigin, frame->radius);
}

// Adds up to two entries for one surface. Both shadow kinds need an opaque shader and no fog, but
// only the projected kind (cg_shadows 3) accepts a personal model, so the player's unseen body can
// still cast that shadow.
void R_AddModelSurface(int *surface, renderShader_t *shader, int fogNum, qboolean personalModel) {
    const int renderfx = tr.currentEntity->e.renderfx;
    if (!personalModel && cg_shadows->integer == 2 && fogNum == 0 && !(renderfx & (RF_NOSHADOW | RF_DEPTHHACK)) &&
        shader->sort == SS_OPAQUE)
        R_AddDrawSurf(surface, tr.shadowShader, 0, qfalse);
    if (cg_shadows->integer == 3 && fogNum == 0 && (renderfx & RF_SHADOW_PLANE) && shader->sort == SS_OPAQUE)
        R_AddDrawSurf(surface, tr.projectionShadowShader, 0, qfalse);
    if (!personalModel) R_AddDrawSurf(surface, shader, fogNum, qfalse);
}

void R_AddMD3Surfaces(trRefEntity_t *ent) {
    renderModel_t *model = tr.currentModel;
    // the player's own body is seen only in portals and mirrors
    const qboolean personalModel = (ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.isPortal;
    // later stages read the frames: they are made valid here
    R_CheckModelFrames(ent, model->md3[0]->numFrames, "R_AddMD3Surfaces");

    // This must follow the frame check, because R_ComputeLOD indexes the frame array with
    // ent->e.frame.
    md3Header_t *header = model->md3[R_ComputeLOD(ent)];
    const md3Frame_t *frames = (const md3Frame_t *)((const byte *)header + header->ofsFrames);
    if (R_CullModelFrames(frames + ent->e.frame, frames + ent->e.oldframe, ent) == CULL_OUT) return;

    // With cg_shadows at 1 or below, a personal model adds no surfaces at all, so its lighting is
    // skipped.
    if (!personalModel || cg_shadows->integer > 1) R_SetupEntityLighting(&tr.refdef, ent);
    const int fogNum = R_ComputeFogNum(header, ent);

    md3Surface_t *surface = (md3Surface_t *)((byte *)header + header->ofsSurfaces);
    for (int i = 0; i < header->numSurfaces; i++) {
        renderShader_t *shader;
        // A custom shader overrides every surface; next comes a custom skin, matched by surface
        // name, then the model's own list.
        if (ent->e.customShader) {
            shader = R_GetShaderByHandle(ent->e.customShader);
        } else if (ent->e.customSkin > 0 && ent->e.customSkin < tr.numSkins) {
            const renderSkin_t *skin = R_GetSkinByHandle(ent->e.customSkin);
            shader = R_SkinSurfaceShader(skin, surface->name);
            if (shader == tr.defaultShader)
                ri.Printf(PRINTLVL_DEVELOPER, "WARNING: no shader for surface %s in skin %s\n", surface->name,
                          skin->name);
            else if (shader->isDefault)
                ri.Printf(PRINTLVL_DEVELOPER, "WARNING: shader %s in skin %s not found\n", shader->name, skin->name);
        } else if (surface->shaderCount <= 0) {
            shader = tr.defaultShader;
        } else {
            // the non-negative remainder: a module may send any skin number
            int n = ent->e.skinNum % surface->shaderCount;
            // The remainder keeps the sign of skinNum: with 3 shaders, -1 gives -1 and becomes 2,
            // while 7 gives 1.
            if (n < 0) n += surface->shaderCount;
            const md3Shader_t *md3Shader = (const md3Shader_t *)((const byte *)surface + surface->shaderOffset) + n;
            shader = tr.shaders[md3Shader->shaderIndex];
        }
        R_AddModelSurface(&surface->ident, shader, fogNum, personalModel);
        // Surfaces vary in size, so each one's endOffset leads to the next.
        surface = (md3Surface_t *)((byte *)surface + surface->endOffset);
    }
}
