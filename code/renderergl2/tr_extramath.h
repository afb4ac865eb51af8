// tr_extramath.h -- the 4x4 matrix, sphere and half-float helpers of the GLSL
// renderer, and the tangent-space operations the model and world loaders use.
// Matrices are 16 floats, column-major: row r, column c at index r + 4c.
#pragma once

#include <cstdint>

#include "common/y_shared.h"

typedef float mat4_t[16];

void Mat4Zero(mat4_t out);
void Mat4Identity(mat4_t out);
void Mat4Copy(const mat4_t in, mat4_t out);
void Mat4Multiply(const mat4_t a, const mat4_t b, mat4_t out);
void Mat4Transform(const mat4_t m, const vec4_t in, vec4_t out);
int Mat4Compare(const mat4_t a, const mat4_t b);
void Mat4Dump(const mat4_t m);
void Mat4Translation(const vec3_t vec, mat4_t out);
void Mat4Ortho(float left, float right, float bottom, float top, float znear, float zfar, mat4_t out);
void Mat4View(const vec3_t axes[3], const vec3_t origin, mat4_t out);
void Mat4SimpleInverse(const mat4_t in, mat4_t out);

void VectorLerp(const vec3_t a, const vec3_t b, float t, vec3_t out);
int SpheresIntersect(const vec3_t origin1, float radius1, const vec3_t origin2, float radius2);
void BoundingSphereOfSpheres(const vec3_t origin1, float radius1, const vec3_t origin2, float radius2, vec3_t origin3, float *radius3);
int NextPowerOfTwo(int in);
uint16_t FloatToHalf(float in);
float HalfToFloat(uint16_t in);

// One vertex of the world, grid and model loaders (60 bytes; the VAO cache's
// surface-vertex layout).
struct surfaceVertex_t {
    vec3_t xyz;
    vec2_t st;
    vec2_t lightmap;
    int16_t normal[4];
    int16_t tangent[4];
    int16_t lightdir[4];
    uint16_t color[4];
};
static_assert(sizeof(surfaceVertex_t) == 60, "surface-vertex layout is 60 bytes");

// Packed vertex components: signed values rounded half away from zero over
// 32767, colours over 65535.
void R_VaoPackNormal(int16_t *out, const vec3_t v);
void R_VaoPackTangent(int16_t *out, const vec4_t v);
void R_VaoPackColor(uint16_t *out, const vec4_t c);
void R_VaoUnpackNormal(vec3_t v, const int16_t *packed);
void R_VaoUnpackTangent(vec4_t v, const int16_t *packed);

void R_CalcTexDirs(vec3_t sdir, vec3_t tdir, const vec3_t v1, const vec3_t v2, const vec3_t v3, const vec2_t w1, const vec2_t w2,
                   const vec2_t w3);
float R_CalcTangentSpace(vec3_t tangent, vec3_t bitangent, const vec3_t normal, const vec3_t sdir, const vec3_t tdir);
bool R_CalcTangentVectors(surfaceVertex_t *dv[3]);
