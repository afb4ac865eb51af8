// tr_deforms_common.cpp -- the deforms of a batch run in their order, and
// the two sprite deforms of both libraries: every four vertexes of the
// batch rebuilt as a square facing the viewer, or turned about their long
// axis to face it.
#include <math.h>

#include "tr_local.h"

// A direction of the view in the current object frame.
static void RB_ViewDirection(const vec3_t world, vec3_t out) {
    if (backEnd.currentEntity && backEnd.currentEntity != &tr.worldEntity) {
        for (int k = 0; k < 3; k++) out[k] = DotProduct(world, backEnd.orient.axis[k]);
    } else {
        VectorCopy(world, out);
    }
}

// The quad-count warnings of both autosprites.
static void RB_CheckSpriteCounts(const char *kind, const char *lineEnd) {
    if (tess.numVertexes & 3) ri.Printf(PRINTLVL_WARNING, "%s shader %s had odd vertex count%s", kind, tess.shader->name, lineEnd);
    if (tess.numIndexes != (tess.numVertexes >> 2) * 6)
        ri.Printf(PRINTLVL_WARNING, "%s shader %s had odd index count%s", kind, tess.shader->name, lineEnd);
}

void RB_AutospriteDeform(bool partialGroup) {
    RB_CheckSpriteCounts("Autosprite", "\n");
    const int oldVerts = tess.numVertexes;
    tess.numVertexes = 0;
    tess.numIndexes = 0;

    vec3_t leftDir, upDir;
    RB_ViewDirection(backEnd.viewParms.orient.axis[1], leftDir);
    RB_ViewDirection(backEnd.viewParms.orient.axis[2], upDir);

    // a partial last group reads slots inside the batch arrays
    const int groupEnd = partialGroup ? oldVerts : oldVerts - 3;
    for (int i = 0; i < groupEnd; i += 4) {
        vec3_t mid, delta, left, up;
        const float *xyz = tess.xyz[i];
        for (int k = 0; k < 3; k++) mid[k] = 0.25f * (xyz[k] + xyz[4 + k] + xyz[8 + k] + xyz[12 + k]);
        VectorSubtract(xyz, mid, delta);
        const float radius = VectorLength(delta) * 0.707f;
        VectorScale(leftDir, radius, left);
        VectorScale(upDir, radius, up);
        if (backEnd.viewParms.isMirror) VectorSubtract(vec3_origin, left, left);

        const refEntity_t *e = backEnd.currentEntity ? &backEnd.currentEntity->e : nullptr;
        if (e && e->nonNormalizedAxes) {
            const float length = VectorLength(e->axis[0]);
            const float axisLength = length ? 1.0f / length : 0.0f;
            VectorScale(left, axisLength, left);
            VectorScale(up, axisLength, up);
        }
        RB_AutospriteStamp(i, mid, left, up);
    }
}

static const int edgeVerts[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

void RB_Autosprite2Deform(const char *lineEnd) {
    RB_CheckSpriteCounts("Autosprite2", lineEnd);
    vec3_t forward;
    RB_ViewDirection(backEnd.viewParms.orient.axis[0], forward);

    // the last group of an odd count reads slots past the batch's vertexes,
    // which stay inside its arrays (at most 999 vertexes are ever appended)
    for (int i = 0, indexes = 0; i < tess.numVertexes; i += 4, indexes += 6) {
        const float *xyz = tess.xyz[i];
        float lengths[2] = {999999, 999999};
        int nums[2] = {0, 0};
        for (int j = 0; j < 6; j++) {
            vec3_t temp;
            VectorSubtract(xyz + 4 * edgeVerts[j][0], xyz + 4 * edgeVerts[j][1], temp);
            const float l = DotProduct(temp, temp);
            if (l < lengths[0]) {
                nums[1] = nums[0];
                lengths[1] = lengths[0];
                nums[0] = j;
                lengths[0] = l;
            } else if (l < lengths[1]) {
                nums[1] = j;
                lengths[1] = l;
            }
        }

        vec3_t mid[2], major, minor;
        for (int j = 0; j < 2; j++) {
            const float *v1 = xyz + 4 * edgeVerts[nums[j]][0], *v2 = xyz + 4 * edgeVerts[nums[j]][1];
            for (int k = 0; k < 3; k++) mid[j][k] = 0.5f * (v1[k] + v2[k]);
        }
        VectorSubtract(mid[1], mid[0], major);
        CrossProduct(major, forward, minor);
        VectorNormalize(minor);

        for (int j = 0; j < 2; j++) {
            float *v1 = tess.xyz[i + edgeVerts[nums[j]][0]], *v2 = tess.xyz[i + edgeVerts[nums[j]][1]];
            const float l = 0.5f * sqrtf(lengths[j]);
            // the pair's direction in the group's index list
            const uint32_t p = (uint32_t)(i + edgeVerts[nums[j]][0]), q = (uint32_t)(i + edgeVerts[nums[j]][1]);
            bool forwards = false;
            for (int k = 0; k < 5 && indexes + k + 1 < SHADER_MAX_INDEXES; k++) {
                if (tess.indexes[indexes + k] == p && tess.indexes[indexes + k + 1] == q) forwards = true;
            }
            const float sign = forwards ? -1.0f : 1.0f;
            // slots past the batch's vertexes are not written: the last one
            // is the overrun marker RB_EndSurface checks
            for (int k = 0; k < 3; k++) {
                if ((int)p < tess.numVertexes) v1[k] = mid[j][k] + sign * l * minor[k];
                if ((int)q < tess.numVertexes) v2[k] = mid[j][k] - sign * l * minor[k];
            }
        }
    }
}

void RB_ApplyDeforms(vertexDeform_t *deforms, int count, bool partialSpriteGroup, const char *sprite2LineEnd) {
    for (int i = 0; i < count; i++) {
        vertexDeform_t *ds = &deforms[i];
        switch (ds->kind) {
            case DEFORM_WAVE:
                RB_CalcDeformVertexes(ds);
                break;
            case DEFORM_NORMAL:
                RB_CalcDeformNormals(ds);
                break;
            case DEFORM_BULGE:
                RB_CalcBulgeVertexes(ds);
                break;
            case DEFORM_MOVE:
                RB_CalcMoveVertexes(ds);
                break;
            case DEFORM_PROJECTION_SHADOW:
                RB_ProjectionShadowDeform();
                break;
            case DEFORM_AUTOSPRITE:
                RB_AutospriteDeform(partialSpriteGroup);
                break;
            case DEFORM_AUTOSPRITE2:
                RB_Autosprite2Deform(sprite2LineEnd);
                break;
            default:
                break;  // none, and text0 .. text7, leave the vertexes as they are
        }
    }
}
