// tr_vbo.cpp -- vertex arrays. Least so far: there are none.
#include "renderergl2/tr_local.h"

void R_InitVaos(void) {}

void R_ShutdownVaos(void) {
    if (glRefConfig.useVertexArrayObjects) yglBindVertexArray(0);
    glState.currentVao = nullptr;
}

// Signed components round half away from zero over 32767.
static int16_t R_VaoPackSigned(float v) { return (int16_t)(v > 0.0f ? (int)(v * 32767.0f + 0.5f) : (int)(v * 32767.0f - 0.5f)); }

void R_VaoPackNormal(int16_t *out, const vec3_t v) {
    for (int i = 0; i < 3; i++) out[i] = R_VaoPackSigned(v[i]);
    out[3] = 0;
}

void R_VaoPackTangent(int16_t *out, const vec4_t v) {
    for (int i = 0; i < 4; i++) out[i] = R_VaoPackSigned(v[i]);
}

void R_VaoPackColor(uint16_t *out, const vec4_t c) {
    for (int i = 0; i < 4; i++) out[i] = (uint16_t)(int)(c[i] * 65535.0f + 0.5f);
}

void R_VaoUnpackNormal(vec3_t v, const int16_t *packed) {
    for (int i = 0; i < 3; i++) v[i] = packed[i] * (1.0f / 32767.0f);
}

void R_VaoUnpackTangent(vec4_t v, const int16_t *packed) {
    for (int i = 0; i < 4; i++) v[i] = packed[i] * (1.0f / 32767.0f);
}
