// tr_iqm.cpp -- IQM models, the parts both libraries share: the 3 x 4
// matrix steps (joint to matrix, product, the blended pose of two frames),
// tags from joints, the fog volume of an entity, and registration over the
// library's own loader R_LoadIQM.
#include <math.h>
#include <string.h>

#include "tr_local.h"

// ===========================================================================
// matrices: 12 floats, 3 rows of 4, an implied last row (0, 0, 0, 1)
// ===========================================================================

void Matrix34Multiply(const float *a, const float *b, float *out) {
    for (int r = 0; r < 3; r++) {
        const float *ar = a + 4 * r;
        // b's implied last row adds a's translation to the last column only: moves of 5 and 3
        // along x give 8. out must not overlap a or b, which are still being read while it is
        // written.
        for (int c = 0; c < 4; c++)
            out[4 * r + c] = ar[0] * b[c] + ar[1] * b[4 + c] + ar[2] * b[8 + c] + (c == 3 ? ar[3] : 0.0f);
    }
}

void JointToMatrix(const float rot[4], const float scale[3], const float trans[3], float *mat) {
    const float x = rot[0], y = rot[1], z = rot[2], w = rot[3];
    // The formulas expect a unit quaternion in x, y, z, w order. A quarter turn about z has z = w
    // = 0.7071, so zz and wz are both 1 and the x axis lands on y.
    const float xx = 2 * x * x, yy = 2 * y * y, zz = 2 * z * z;
    const float xy = 2 * x * y, xz = 2 * x * z, yz = 2 * y * z;
    const float wx = 2 * w * x, wy = 2 * w * y, wz = 2 * w * z;
    // Scale multiplies whole rows, so it acts after the rotation, along the parent's axes.
    mat[0] = scale[0] * (1 - (yy + zz));
    mat[1] = scale[0] * (xy - wz);
    mat[2] = scale[0] * (xz + wy);
    mat[3] = trans[0];
    mat[4] = scale[1] * (xy + wz);
    mat[5] = scale[1] * (1 - (xx + zz));
    mat[6] = scale[1] * (yz - wx);
    mat[7] = trans[1];
    mat[8] = scale[2] * (xz - wy);
    mat[9] = scale[2] * (yz + wx);
    mat[10] = scale[2] * (1 - (xx + yy));
    mat[11] = trans[2];
}

void ComputePoseMats(const iqmModelData_t *data, int frame, int oldFrame, float backlerp, float *mats) {
    // The size_t cast keeps the offset from overflowing an int.
    const float *pose = data->poseMats + 12 * (size_t)data->num_poses * frame;
    const float *oldPose = data->poseMats + 12 * (size_t)data->num_poses * oldFrame;
    const float frontlerp = 1.0f - backlerp;
    for (int i = 0; i < data->num_poses; i++) {
        float m[12];
        if (frame == oldFrame) {
            memcpy(m, pose + 12 * i, sizeof(m));
        } else {
            // backlerp is the old frame's weight: 0.25 blends three quarters of frame with one
            // quarter of oldFrame, entry by entry.
            for (int k = 0; k < 12; k++) m[k] = pose[12 * i + k] * frontlerp + oldPose[12 * i + k] * backlerp;
        }
        const int parent = data->jointParents[i];  // an earlier joint: the loader checks
        // The parent's slot in mats is already in model space, so one product per joint is enough.
        // A negative parent marks a root, whose own matrix is used as it is.
        if (parent >= 0)
            Matrix34Multiply(mats + 12 * parent, m, mats + 12 * i);
        else
            memcpy(mats + 12 * i, m, sizeof(m));
    }
}

void R_IQMEntityFrames(const iqmModelData_t *data, const refEntity_t *e, int *frame, int *oldFrame) {
    *frame = *oldFrame = 0;
    if (data->num_frames <= 0) return;
    *frame = e->frame % data->num_frames;
    *oldFrame = e->oldframe % data->num_frames;
    // The remainder keeps the sign of the frame: with 10 frames, -1 stays -1 and becomes 9 here.
    if (*frame < 0) *frame += data->num_frames;
    if (*oldFrame < 0) *oldFrame += data->num_frames;
}

void R_IQMInfluenceMatrices(const iqmModelData_t *data, const iqmSurface_t *surf, const float *poseMats,
                            float (*out)[2][12]) {
    static const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // out is indexed from the surface's first influence, not from the model's, and needs room for
    // num_influences pairs.
    for (int i = 0; i < surf->num_influences; i++) {
        const int inf = surf->first_influence + i;
        const byte *index = data->influenceBlendIndexes + 4 * inf;
        float w[4];
        for (int k = 0; k < 4; k++)
            w[k] = data->blendWeightsType == IQM_FLOAT ? data->influenceBlendWeights.f[4 * inf + k]
                                                       : data->influenceBlendWeights.b[4 * inf + k] * (1.0f / 255.0f);
        float *m = out[i][0], *n = out[i][1];
        // Written as a negated test so that a NaN weight also gets the identity.
        if (!(w[0] > 0)) {
            memcpy(m, identity, sizeof(identity));
        } else {
            for (int k = 0; k < 12; k++) m[k] = w[0] * poseMats[12 * index[0] + k];
            // Blending stops at the first weight that is not positive, so the weights in use must
            // come first; in 0.5, 0, 0.5, 0 the third would be ignored.
            for (int j = 1; j < 4 && w[j] > 0; j++)
                for (int k = 0; k < 12; k++) m[k] += w[j] * poseMats[12 * index[j] + k];
        }
        // the transposed adjugate of the 3 x 3 part turns normals
        n[0] = m[5] * m[10] - m[6] * m[9];
        // Cofactors need no division by the determinant, so a flattened matrix is no problem, but
        // lengths change: a uniform scale of 2 gives 4 on the diagonal. Normals turned by it need
        // normalising.
        n[1] = m[6] * m[8] - m[4] * m[10];
        n[2] = m[4] * m[9] - m[5] * m[8];
        n[4] = m[2] * m[9] - m[1] * m[10];
        n[5] = m[0] * m[10] - m[2] * m[8];
        n[6] = m[1] * m[8] - m[0] * m[9];
        n[8] = m[1] * m[6] - m[2] * m[5];
        n[9] = m[2] * m[4] - m[0] * m[6];
        n[10] = m[0] * m[5] - m[1] * m[4];
        // Normals are directions, so no translation may reach them.
        n[3] = n[7] = n[11] = 0;
    }
}

// ===========================================================================
// tags and fog
// ===========================================================================

static inline int R_IQMClampFrame(const iqmModelData_t *data, int frame) {
    // Frames past the end stop at the last one instead of wrapping as in R_IQMEntityFrames. With
    // no frames the first step gives -1, which the second lifts to 0.
    if (frame >= data->num_frames) frame = data->num_frames - 1;
    return frame < 0 ? 0 : frame;
}

int R_IQMLerpTag(tagOrientation_t *tag, const iqmModelData_t *data, int startFrame, int endFrame, float frac,
                 const char *tagName) {
    const char *name = data->jointNames;
    int joint;
    for (joint = 0; joint < data->num_joints; joint++) {
        if (!strcmp(name, tagName)) break;
        // The names lie back to back in joint order, each ending in a zero byte, so this steps to
        // the next joint's name.
        name += strlen(name) + 1;
    }
    if (joint == data->num_joints) {
        // An unknown tag still yields a usable result, the identity axes at the origin, along with
        // qfalse.
        memset(tag, 0, sizeof(*tag));
        tag->axis[0][0] = tag->axis[1][1] = tag->axis[2][2] = 1;
        return qfalse;
    }

    // ComputePoseMats fills num_poses matrices here, so that count must not exceed IQM_MAX_JOINTS.
    float mats[IQM_MAX_JOINTS * 12];
    const float *m;
    // endFrame is passed as the old frame, so frac is its weight: 0 gives startFrame alone and 1
    // gives endFrame.
    if (data->poseMats) {
        // the pose of two frames takes the bind pose back off
        ComputePoseMats(data, R_IQMClampFrame(data, startFrame), R_IQMClampFrame(data, endFrame), frac, mats);
        float tagMat[12];
        Matrix34Multiply(mats + 12 * joint, data->bindJoints + 12 * joint, tagMat);
        memcpy(mats, tagMat, sizeof(tagMat));
        m = mats;
    } else {
        m = data->bindJoints + 12 * joint;
    }
    for (int k = 0; k < 3; k++) {
        // The axes are the matrix's columns while m is stored by rows, hence the swapped indexes.
        for (int i = 0; i < 3; i++) tag->axis[k][i] = m[4 * i + k];
        tag->origin[k] = m[4 * k + 3];
    }
    return qtrue;
}

int R_CullIQM(const iqmModelData_t *data, const trRefEntity_t *ent) {
    if (!data->bounds) return CULL_CLIP;
    // Both frame numbers index the bounds directly, so they must already lie within the model's
    // frames.
    const float *a = data->bounds + 6 * ent->e.frame, *b = data->bounds + 6 * ent->e.oldframe;
    vec3_t bounds[2];
    for (int i = 0; i < 3; i++) {
        // The box spans both frames, as the blended pose lies between them: minimums of -8 and -12
        // give -12.
        bounds[0][i] = a[i] < b[i] ? a[i] : b[i];
        bounds[1][i] = a[3 + i] > b[3 + i] ? a[3 + i] : b[3 + i];
    }
    return R_CullLocalBox(bounds);
}

int R_ComputeIQMFogNum(const iqmModelData_t *data, const trRefEntity_t *ent) {
    static const float defaultBounds[6] = {-8, -8, -8, 8, 8, 8};
    const float *bounds = data->bounds ? data->bounds + 6 * (size_t)ent->e.frame : defaultBounds;
    vec3_t half, localOrigin;
    for (int i = 0; i < 3; i++) {
        // The fog test gets a sphere round the box, its radius half the diagonal: about 13.9 for
        // the default box.
        half[i] = (bounds[3 + i] - bounds[i]) * 0.5f;
        localOrigin[i] = bounds[i] + half[i];
    }
    return R_ModelFrameFogNum(ent->e.origin, localOrigin, VectorLength(half));
}

// ===========================================================================
// registration
// ===========================================================================

int R_RegisterIQM(const char *name, renderModel_t *mod) {
    void *buf = nullptr;
    const int filesize = ri.FS_ReadFile(name, &buf);
    if (!buf) {
        mod->type = MODTYPE_BAD;
        return 0;
    }
    const qboolean loaded = R_LoadIQM(mod, buf, filesize, name);
    // The file buffer goes away whether or not loading worked, so the model must keep no pointers
    // into it.
    ri.FS_FreeFile(buf);
    if (!loaded) {
        ri.Printf(PRINTLVL_WARNING, "R_RegisterIQM: couldn't load iqm file %s\n", name);
        mod->type = MODTYPE_BAD;
        return 0;
    }
    return mod->index;
}
