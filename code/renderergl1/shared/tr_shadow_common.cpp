// tr_shadow_common.cpp -- geometry both libraries share for shadows and
// lines: the projection of the batch onto the current entity's shadow plane
// along its light, and the offset that gives a line its width.
#include "tr_local.h"

void RB_ProjectionShadowDeform(void) {
    const trRefEntity_t *ent = backEnd.currentEntity;
    // the world's up direction in the object frame
    const vec3_t ground = {backEnd.orient.axis[0][2], backEnd.orient.axis[1][2], backEnd.orient.axis[2][2]};
    const float groundDist = backEnd.orient.origin[2] - ent->e.shadowPlane;

    vec3_t lightDir;
    VectorCopy(ent->lightDir, lightDir);
    float d = DotProduct(lightDir, ground);
    // a light near the ground plane is tilted up: the shadow stays short
    if (d < 0.5f) {
        VectorMA(lightDir, 0.5f - d, ground, lightDir);
        d = DotProduct(lightDir, ground);
    }
    d = 1.0f / d;
    const vec3_t light = {lightDir[0] * d, lightDir[1] * d, lightDir[2] * d};

    for (int i = 0; i < tess.numVertexes; i++) {
        float *xyz = tess.xyz[i];
        const float h = DotProduct(xyz, ground) + groundDist;
        xyz[0] -= light[0] * h;
        xyz[1] -= light[1] * h;
        xyz[2] -= light[2] * h;
    }
}

void RB_LineNormal(const vec3_t a, const vec3_t b, float width, vec3_t out) {
    CrossProduct(a, b, out);
    VectorNormalize(out);
    VectorScale(out, width * 0.5f, out);
}
