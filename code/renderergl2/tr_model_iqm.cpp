// tr_model_iqm.cpp -- IQM models of this library: the loader over the shared
// one (tangents kept) with a static VAO per surface when the programs can
// hold the skeleton, the surfaces of an entity into the view, and the back
// end's two ways of drawing a surface: skinned by the programs from its VAO
// with the blended joint matrices, or skinned on the processor into the
// batch.
#include <string.h>

#include "renderergl2/tr_extramath.h"
#include "renderergl2/tr_local.h"

// ===========================================================================
// loading
// ===========================================================================

// The surface's VAO: per vertex position, texture coordinate, packed normal
// and tangent, then (with joints) its influence's four joint numbers and
// weights; the triangles count from the surface's first vertex.
static void R_CreateIQMVao(iqmVaoSurface_t *vaoSurf, const iqmModelData_t *data, const iqmSurface_t *surf) {
    // Joints count only when the model also has influences. Without them the vertexes stay static
    // and get no joint attributes.
    const bool joints = data->num_joints > 0 && data->influences;
    const bool floatWeights = data->blendWeightsType == IQM_FLOAT;
    // The base 36 bytes are 12 of position, 8 of texture coordinate, 8 of normal and 8 of tangent.
    // Joints add 4 index bytes, then 16 bytes of float weights (56) or 4 of byte weights (44). The
    // copy offsets and the attribute offsets below must both match this layout.
    const int stride = !joints ? 36 : floatWeights ? 56 : 44;
    const int nv = surf->num_vertexes, ni = 3 * surf->num_triangles;
    // At least one byte is asked for, so an empty surface never requests a zero-sized block. Both
    // buffers are scratch, freed once the VAO has been created.
    byte *verts = (byte *)ri.Malloc(nv * stride > 0 ? nv * stride : 1);
    uint32_t *indexes = (uint32_t *)ri.Malloc(ni > 0 ? 4 * ni : 4);
    for (int i = 0; i < nv; i++) {
        const int v = surf->first_vertex + i;
        byte *out = verts + i * stride;
        memcpy(out, data->positions + 3 * v, 12);
        memcpy(out + 12, data->texcoords + 2 * v, 8);
        int16_t packed[4];
        R_VaoPackNormal(packed, data->normals + 3 * v);
        memcpy(out + 20, packed, 8);
        R_VaoPackTangent(packed, data->tangents + 4 * v);
        memcpy(out + 28, packed, 8);
        if (joints) {
            // Influence numbers count over the whole model here, so they index the blend arrays
            // directly, without subtracting the surface's first influence.
            const int inf = data->influences[v];
            memcpy(out + 36, data->influenceBlendIndexes + 4 * inf, 4);
            if (floatWeights)
                memcpy(out + 40, data->influenceBlendWeights.f + 4 * inf, 16);
            else
                memcpy(out + 40, data->influenceBlendWeights.b + 4 * inf, 4);
        }
    }
    const int *tri = data->triangles + 3 * surf->first_triangle;
    // A surface starting at vertex 100 turns triangle 100, 102, 101 into 0, 2, 1, matching the
    // vertex buffer, which holds this surface alone.
    for (int k = 0; k < ni; k++) indexes[k] = (uint32_t)(tri[k] - surf->first_vertex);

    char name[MAX_QPATH + 32];
    Com_sprintf(name, sizeof(name), "staticIQMMesh_VAO '%s'", surf->name);
    vao_t *vao = R_CreateVao(name, verts, nv * stride, (const byte *)indexes, ni * 4, VAO_USAGE_STATIC);
    ri.Free(verts);
    ri.Free(indexes);
    R_SetVaoAttrib(vao, ATTR_INDEX_POSITION, 3, GL_FLOAT, GL_FALSE, stride, 0);
    R_SetVaoAttrib(vao, ATTR_INDEX_TEXCOORD, 2, GL_FLOAT, GL_FALSE, stride, 12);
    // Normalized, so the program reads the packed shorts as values in -1..1.
    R_SetVaoAttrib(vao, ATTR_INDEX_NORMAL, 4, GL_SHORT, GL_TRUE, stride, 20);
    R_SetVaoAttrib(vao, ATTR_INDEX_TANGENT, 4, GL_SHORT, GL_TRUE, stride, 28);
    if (joints) {
        // Not normalized: joint numbers must arrive as whole values. Byte weights are normalized
        // instead, so 255 reads as 1.0.
        R_SetVaoAttrib(vao, ATTR_INDEX_BONE_INDEXES, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, 36);
        if (floatWeights)
            R_SetVaoAttrib(vao, ATTR_INDEX_BONE_WEIGHTS, 4, GL_FLOAT, GL_FALSE, stride, 40);
        else
            R_SetVaoAttrib(vao, ATTR_INDEX_BONE_WEIGHTS, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, 40);
    }
    Vao_SetVertexPointers(vao);

    vaoSurf->surfaceType = SURFTYPE_IQM_VAO;
    // These pointers are borrowed, not copied, so the model data must live as long as the VAO
    // surface.
    vaoSurf->iqmData = (iqmModelData_t *)data;
    vaoSurf->iqmSurface = (iqmSurface_t *)surf;
    vaoSurf->numIndexes = ni;
    vaoSurf->numVerts = nv;
    vaoSurf->vao = vao;
}

qboolean R_LoadIQM(renderModel_t *mod, const void *buffer, int filesize, const char *modName) {
    iqmModelData_t *data = R_LoadIQMData(mod, buffer, filesize, modName, true);
    if (!data) return qfalse;
    // a skeleton the programs cannot hold is skinned on the processor
    if (data->num_surfaces > 0 && data->num_joints <= glRefConfig.maxAnimatedBones) {
        data->vaoSurfaces = (iqmVaoSurface_t *)ri.Hunk_Alloc(sizeof(iqmVaoSurface_t) * data->num_surfaces, HUNKPREF_LOW);
        for (int i = 0; i < data->num_surfaces; i++) R_CreateIQMVao(&data->vaoSurfaces[i], data, &data->surfaces[i]);
        // R_AddIQMSurfaces tests this count to choose between the two kinds of surface, so it is
        // set once every VAO surface is filled in. A model without joints passes the limit too and
        // gets VAOs.
        data->num_vaoSurfaces = data->num_surfaces;
    }
    return qtrue;
}

// ===========================================================================
// the view
// ===========================================================================

void R_AddIQMSurfaces(trRefEntity_t *ent) {
    // The caller must already have made this entity's model the current one.
    iqmModelData_t *data = (iqmModelData_t *)tr.currentModel->modelData;
    const qboolean personalModel = R_PersonalModel(ent);
    R_CheckModelFrames(ent, data->num_frames, "R_AddIQMSurfaces");

    switch (R_CullIQM(data, ent)) {
    case CULL_IN: tr.pc.c_box_cull_md3_in++; break;
    case CULL_CLIP: tr.pc.c_box_cull_md3_clip++; break;  // also a model without bounds
    default: tr.pc.c_box_cull_md3_out++; return;
    }

    // A personal model skips the lighting setup unless cg_shadows is above 1.
    if (!personalModel || cg_shadows->integer > 1) R_SetupEntityLighting(&tr.refdef, ent);
    // Fog and cubemap are found once for the entity and shared by all its surfaces, the cubemap
    // from the entity's origin.
    const int fogNum = R_ComputeIQMFogNum(data, ent);
    const int cubemapIndex = R_CubemapForPoint(ent->e.origin);
    for (int i = 0; i < data->num_surfaces; i++) {
        iqmSurface_t *surface = &data->surfaces[i];
        // VAO surfaces run parallel to the plain ones, so the same index serves both. The draw
        // list gets the address of the type field, which the back end casts back to the whole
        // surface.
        int *drawn = data->num_vaoSurfaces ? &data->vaoSurfaces[i].surfaceType : &surface->surfaceType;
        R_AddModelDrawSurfs(drawn, R_EntitySurfaceShader(ent, surface->name, surface->shader), ent, fogNum, cubemapIndex,
                            personalModel);
    }
}

// ===========================================================================
// the back end
// ===========================================================================

void RB_IQMSurfaceAnim(void *surface) {
    const iqmSurface_t *surf = (const iqmSurface_t *)surface;
    const iqmModelData_t *data = surf->data;
    const refEntity_t *e = &backEnd.currentEntity->e;
    int frame, oldFrame;
    R_IQMEntityFrames(data, e, &frame, &oldFrame);

    RB_CheckVao(tess.vao);
    RB_CheckOverflow(surf->num_vertexes, 3 * surf->num_triangles);

    // Read only after the overflow check, which may flush the batch and start the vertex count
    // again.
    const int base = tess.numVertexes;
    const int first = surf->first_vertex;
    if (data->poseMats && data->influences) {
        static float poseMats[IQM_MAX_JOINTS * 12];
        static float influenceMats[SHADER_MAX_VERTEXES][2][12];
        ComputePoseMats(data, frame, oldFrame, e->backlerp, poseMats);
        // Blending is done once per influence, so vertexes sharing one reuse its pair of matrices:
        // the first for positions, the second for normals and tangents.
        R_IQMInfluenceMatrices(data, surf, poseMats, influenceMats);
        for (int i = 0; i < surf->num_vertexes; i++) {
            const int v = first + i;
            // The matrices are stored from the surface's first influence, so the model-wide number
            // is rebased.
            const float(*mats)[12] = influenceMats[data->influences[v] - surf->first_influence];
            const float *m = mats[0], *n = mats[1];
            const float *p = data->positions + 3 * v, *q = data->normals + 3 * v, *t = data->tangents + 4 * v;
            vec3_t normal;
            vec4_t tangent;
            for (int r = 0; r < 3; r++) {
                // Each matrix is three rows of four, the fourth column being the translation.
                // Normals and tangents are directions and leave it out.
                tess.xyz[base + i][r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
                normal[r] = n[4 * r] * q[0] + n[4 * r + 1] * q[1] + n[4 * r + 2] * q[2];
                tangent[r] = n[4 * r] * t[0] + n[4 * r + 1] * t[1] + n[4 * r + 2] * t[2];
            }
            // The fourth component is the handedness of the tangent frame, not a direction, so it
            // passes through unrotated.
            tangent[3] = t[3];
            R_VaoPackNormal(tess.normal[base + i], normal);
            R_VaoPackTangent(tess.tangent[base + i], tangent);
        }
    } else {
        for (int i = 0; i < surf->num_vertexes; i++) {
            const int v = first + i;
            VectorCopy(data->positions + 3 * v, tess.xyz[base + i]);
            R_VaoPackNormal(tess.normal[base + i], data->normals + 3 * v);
            R_VaoPackTangent(tess.tangent[base + i], data->tangents + 4 * v);
        }
    }
    for (int i = 0; i < surf->num_vertexes; i++) {
        const int v = first + i;
        tess.texCoords[base + i][0][0] = data->texcoords[2 * v];
        tess.texCoords[base + i][0][1] = data->texcoords[2 * v + 1];
        // Multiplying by 257 stretches a byte over the full 16 bits: 255 becomes 65535 and 128
        // becomes 32896. Without vertex colours all four channels are 0.
        for (int k = 0; k < 4; k++) tess.color[base + i][k] = data->colors ? (uint16_t)(data->colors[4 * v + k] * 257) : 0;
    }

    const int *tri = data->triangles + 3 * surf->first_triangle;
    // With the batch at vertex 50 and the surface starting at 100, index 102 becomes 52.
    for (int k = 0; k < 3 * surf->num_triangles; k++) tess.indexes[tess.numIndexes + k] = (uint32_t)(base + tri[k] - first);
    // The counts advance only after the loops, which use the old values as their starting points.
    tess.numIndexes += 3 * surf->num_triangles;
    tess.numVertexes += surf->num_vertexes;
}

void RB_IQMSurfaceAnimVao(void *surface) {
    iqmVaoSurface_t *vaoSurface = (iqmVaoSurface_t *)surface;
    GLimp_LogComment("--- RB_IQMSurfaceAnimVao ---\n");
    // Processor deforms need the vertexes in the batch, which the static VAO bypasses, so the
    // plain surface is drawn instead.
    if (ShaderNeedsCpuDeforms(tess.shader)) {
        RB_IQMSurfaceAnim(vaoSurface->iqmSurface);
        return;
    }
    const iqmModelData_t *data = vaoSurface->iqmData;

    // Whatever is already batched is drawn first, and an empty batch begun with the same shader,
    // fog and cubemap, because this surface draws from its own VAO.
    RB_EndSurface();
    RB_BeginSurface(tess.shader, tess.fogNum, tess.cubemapIndex);
    R_BindVao(vaoSurface->vao);
    tess.useInternalVao = 0;
    // The counts describe the VAO's contents; nothing is copied into the batch arrays.
    tess.numIndexes = vaoSurface->numIndexes;
    tess.numVertexes = vaoSurface->numVerts;

    // a model with poses but no frames has no pose matrices: its bind pose,
    // the vertexes as they are
    glState.boneCount = data->poseMats ? data->num_poses : 0;
    if (glState.boneCount > 0) {
        static float poseMats[IQM_MAX_JOINTS * 12];
        int frame, oldFrame;
        const refEntity_t *e = &backEnd.currentEntity->e;
        R_IQMEntityFrames(data, e, &frame, &oldFrame);
        ComputePoseMats(data, frame, oldFrame, e->backlerp, poseMats);
        // Rows of a 3x4 matrix become columns of a 4x4 one: the translation in m[3], m[7], m[11]
        // lands in out[12] to out[14], and the missing bottom row is filled with 0 0 0 1.
        for (int j = 0; j < glState.boneCount; j++) {
            const float *m = poseMats + 12 * j;
            float *out = glState.boneMatrices[j];
            for (int c = 0; c < 4; c++) {
                for (int r = 0; r < 3; r++) out[4 * c + r] = m[4 * r + c];
                out[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
            }
        }
    }
    // The draw happens here, while the bone matrices are set. The count is then cleared so that
    // later surfaces are not skinned with this skeleton.
    RB_EndSurface();
    glState.boneCount = 0;
}
