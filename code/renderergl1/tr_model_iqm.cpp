// tr_model_iqm.cpp -- IQM models of this library: the loader over the shared
// one (no tangents kept), the surfaces of an entity into the view, and the
// back end's skinning of a surface into the batch.
#include <stdint.h>
#include <string.h>

#include "renderergl1/tr_local.h"

// Takes an IQM model from load to drawn triangles. R_LoadIQM hands the buffer to the shared loader
// and turns its bool into a qboolean. For each entity in view, R_AddIQMSurfaces culls the whole
// model once, then queues its surfaces with one fog number and one lighting setup. When a queued
// surface is drawn, RB_IQMSurfaceAnim finds its model through surf->data, poses it from the
// current entity's frames and appends the result to the global batch tess.
qboolean R_LoadIQM(renderModel_t *mod, const void *buffer, int filesize, const char *modName) {
    return R_LoadIQMData(mod, buffer, filesize, modName, false) ? qtrue : qfalse;
}

// ===========================================================================
// the view
// ===========================================================================

void R_AddIQMSurfaces(trRefEntity_t *ent) {
    renderModel_t *model = tr.currentModel;
    iqmModelData_t *data = (iqmModelData_t *)model->modelData;
    // In a portal view the flag is false even for a third-person entity, so there it is lit and
    // queued like any other model.
    const qboolean personalModel = (ent->e.renderfx & RF_THIRD_PERSON) && !tr.viewParms.isPortal;

    R_CheckModelFrames(ent, data->num_frames, "R_AddIQMSurfaces");

    switch (R_CullIQM(data, ent)) {
    case CULL_IN: break;
    case CULL_CLIP: tr.pc.c_box_cull_md3_clip++; break;  // also a model without bounds
    // Leaving here skips lighting, fog and shader lookup for an entity that is wholly out of view.
    default: tr.pc.c_box_cull_md3_out++; return;
    }

    if (!personalModel || cg_shadows->integer > 1) R_SetupEntityLighting(&tr.refdef, ent);
    const int fogNum = R_ComputeIQMFogNum(data, ent);

    for (int i = 0; i < data->num_surfaces; i++) {
        iqmSurface_t *surface = data->surfaces + i;
        renderShader_t *shader = R_EntitySurfaceShader(ent, surface->name, surface->shader);
        R_AddModelSurface(&surface->surfaceType, shader, fogNum, personalModel);
    }
}

// ===========================================================================
// the back end
// ===========================================================================

void RB_IQMSurfaceAnim(void *surfaceData) {
    const iqmSurface_t *surf = (const iqmSurface_t *)surfaceData;
    const iqmModelData_t *data = surf->data;
    const refEntity_t *e = &backEnd.currentEntity->e;
    int frame, oldFrame;
    R_IQMEntityFrames(data, e, &frame, &oldFrame);
    const float backlerp = e->backlerp;

    // Room is asked for before tess.numVertexes is read into base, so that base matches the batch
    // as the check leaves it.
    RB_CheckOverflow(surf->num_vertexes, 3 * surf->num_triangles);

    const int base = tess.numVertexes;
    const float *pos = data->positions + 3 * (size_t)surf->first_vertex;
    const float *nrm = data->normals + 3 * (size_t)surf->first_vertex;
    const float *tc = data->texcoords + 2 * (size_t)surf->first_vertex;
    if (data->poseMats && data->influences) {
        float poseMats[IQM_MAX_JOINTS * 12];
        ComputePoseMats(data, frame, oldFrame, backlerp, poseMats);
        // one matrix pair per influence of the surface, then each vertex
        static float influenceMats[SHADER_MAX_VERTEXES][2][12];
        R_IQMInfluenceMatrices(data, surf, poseMats, influenceMats);
        const int *influences = data->influences + surf->first_vertex;
        for (int v = 0; v < surf->num_vertexes; v++) {
            // Influence numbers count over the whole model, while the matrix table starts at this
            // surface: influence 57 with first_influence 50 uses pair 7.
            const int i = influences[v] - surf->first_influence;
            const float *m = influenceMats[i][0], *n = influenceMats[i][1];
            const float *p = pos + 3 * v, *q = nrm + 3 * v;
            float *xyz = tess.xyz[base + v], *normal = tess.normal[base + v];
            for (int r = 0; r < 3; r++) {
                // Each matrix is three rows of four floats with the translation in the fourth. The
                // normal uses its own matrix and no translation, as it is a direction.
                xyz[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
                normal[r] = n[4 * r] * q[0] + n[4 * r + 1] * q[1] + n[4 * r + 2] * q[2];
            }
            tess.texCoords[base + v][0][0] = tc[2 * v];
            tess.texCoords[base + v][0][1] = tc[2 * v + 1];
        }
    } else {
        for (int v = 0; v < surf->num_vertexes; v++) {
            VectorCopy(pos + 3 * v, tess.xyz[base + v]);
            VectorCopy(nrm + 3 * v, tess.normal[base + v]);
            tess.texCoords[base + v][0][0] = tc[2 * v];
            tess.texCoords[base + v][0][1] = tc[2 * v + 1];
        }
    }
    for (int v = 0; v < surf->num_vertexes; v++) {
        if (data->colors)
            memcpy(tess.vertexColors[base + v], data->colors + 4 * (size_t)(surf->first_vertex + v), 4);
        else
            memset(tess.vertexColors[base + v], 0, 4);
    }

    const int *tri = data->triangles + 3 * (size_t)surf->first_triangle;
    // Triangle indexes also count over the whole model. With first_vertex 100 and base 30, index
    // 120 becomes 50 in the batch.
    for (int k = 0; k < 3 * surf->num_triangles; k++)
        tess.indexes[tess.numIndexes + k] = base + (tri[k] - surf->first_vertex);
    // The counts move on only after all writes, because the index loop above still needs the old
    // numIndexes as its start.
    tess.numIndexes += 3 * surf->num_triangles;
    tess.numVertexes += surf->num_vertexes;
}
