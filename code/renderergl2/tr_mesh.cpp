// tr_mesh.cpp -- MD3 models in a view: the level of detail (shared with
// MDR models), the cull of an entity's two frames, its fog volume, the
// shader of each surface from the custom shader, the custom skin or the
// model's own shaders, and its VAO surfaces with their shadows into the
// draw-surface list.
#include <math.h>
#include <string.h>

#include "renderergl2/tr_local.h"

int R_ComputeLOD(trRefEntity_t *ent) {
    const renderModel_t *model = tr.currentModel;
    if (model->numLods >= 2) {
        float radius;
        if (model->type == MODTYPE_MDR) {
            const mdrHeader_t *mdr = (const mdrHeader_t *)model->modelData;
            const mdrFrame_t *frame = (const mdrFrame_t *)((const byte *)mdr + mdr->ofsFrames +
                                                           (size_t)ent->e.frame * R_MDRFrameSize(mdr->numBones));
            radius = RadiusFromBounds(frame->bounds[0], frame->bounds[1]);
        } else {
            const mdvFrame_t *frame = &model->md3[0]->frames[ent->e.frame];
            radius = RadiusFromBounds(frame->bounds[0], frame->bounds[1]);
        }
        return R_LodForRadius(radius, ent->e.origin, model->numLods);
    }
    return R_LodForRadius(0, ent->e.origin, model->numLods);
}

int R_CullModelFrames(const mdvFrame_t *newFrame, const mdvFrame_t *oldFrame, const trRefEntity_t *ent) {
    if (!ent->e.nonNormalizedAxes) {
        const int sphereCull = R_CullLocalPointAndRadius(newFrame->localOrigin, newFrame->radius);
        int cull = sphereCull;
        if (newFrame != oldFrame) {
            const int oldCull = R_CullLocalPointAndRadius(oldFrame->localOrigin, oldFrame->radius);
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
        if (cull == CULL_CLIP) tr.pc.c_sphere_cull_md3_clip++;
    }
    vec3_t bounds[2];
    for (int i = 0; i < 3; i++) {
        bounds[0][i] = oldFrame->bounds[0][i] < newFrame->bounds[0][i] ? oldFrame->bounds[0][i] : newFrame->bounds[0][i];
        bounds[1][i] = oldFrame->bounds[1][i] > newFrame->bounds[1][i] ? oldFrame->bounds[1][i] : newFrame->bounds[1][i];
    }
    switch (R_CullLocalBox(bounds)) {
    case CULL_IN: tr.pc.c_box_cull_md3_in++; return CULL_IN;
    case CULL_CLIP: tr.pc.c_box_cull_md3_clip++; return CULL_CLIP;
    default: tr.pc.c_box_cull_md3_out++; return CULL_OUT;
    }
}

int R_ComputeFogNum(mdvModel_t *model, trRefEntity_t *ent) {
    const mdvFrame_t *frame = &model->frames[ent->e.frame];
    return R_ModelFrameFogNum(ent->e.origin, frame->localOrigin, frame->radius);
}

// The shader of one surface: the entity's custom shader, its custom skin's
// entry for the surface, or the surface's own shader by skin number.
static renderShader_t *R_MD3SurfaceShader(const trRefEntity_t *ent, const mdvSurface_t *surface) {
    if (ent->e.customShader) return R_GetShaderByHandle(ent->e.customShader);
    if (ent->e.customSkin > 0 && ent->e.customSkin < tr.numSkins) {
        const renderSkin_t *skin = R_GetSkinByHandle(ent->e.customSkin);
        renderShader_t *shader = R_SkinSurfaceShader(skin, surface->name);
        if (shader == tr.defaultShader)
            ri.Printf(PRINTLVL_DEVELOPER, "WARNING: no shader for surface %s in skin %s\n", surface->name, skin->name);
        else if (shader->isDefault)
            ri.Printf(PRINTLVL_DEVELOPER, "WARNING: shader %s in skin %s not found\n", shader->name, skin->name);
        return shader;
    }
    if (surface->numShaderIndexes <= 0) return tr.defaultShader;
    // a negative skin number counts as 0: a module may send any
    const int skinNum = ent->e.skinNum < 0 ? 0 : ent->e.skinNum;
    return tr.shaders[surface->shaderIndexes[skinNum % surface->numShaderIndexes]];
}

void R_AddMD3Surfaces(trRefEntity_t *ent) {
    renderModel_t *model = tr.currentModel;
    // the player's own body is seen only in portals and mirrors, and casts
    // no shadow into a cube or depth-only view
    const qboolean personalModel = R_PersonalModel(ent);
    // later stages read the frames: they are made valid here
    R_CheckModelFrames(ent, model->md3[0]->numFrames, "R_AddMD3Surfaces");

    mdvModel_t *mdv = model->md3[R_ComputeLOD(ent)];
    if (R_CullModelFrames(&mdv->frames[ent->e.frame], &mdv->frames[ent->e.oldframe], ent) == CULL_OUT) return;

    if (!personalModel || cg_shadows->integer > 1) R_SetupEntityLighting(&tr.refdef, ent);
    const int fogNum = R_ComputeFogNum(mdv, ent);
    const int cubemapIndex = R_CubemapForPoint(ent->e.origin);

    for (int i = 0; i < mdv->numSurfaces; i++)
        R_AddModelDrawSurfs(&mdv->vaoSurfaces[i].surfaceType, R_MD3SurfaceShader(ent, &mdv->surfaces[i]), ent, fogNum,
                            cubemapIndex, personalModel);
}

void R_AddModelDrawSurfs(int *surface, renderShader_t *shader, const trRefEntity_t *ent, int fogNum, int cubemapIndex,
                         qboolean personalModel) {
    const int renderfx = ent->e.renderfx;
    if (!personalModel && cg_shadows->integer == 2 && fogNum == 0 && !(renderfx & (RF_NOSHADOW | RF_DEPTHHACK)) &&
        shader->sort == SS_OPAQUE)
        R_AddDrawSurf(surface, tr.shadowShader, 0, 0, 0, 0);
    if (cg_shadows->integer == 3 && fogNum == 0 && (renderfx & RF_SHADOW_PLANE) && shader->sort == SS_OPAQUE)
        R_AddDrawSurf(surface, tr.projectionShadowShader, 0, 0, 0, 0);
    if (!personalModel) R_AddDrawSurf(surface, shader, fogNum, 0, 0, cubemapIndex);
}

qboolean R_PersonalModel(const trRefEntity_t *ent) {
    return (ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.isPortal &&
           !(tr.viewParms.flags & (VIEWFL_CUBE_SHADOW | VIEWFL_DEPTH_ONLY));
}
