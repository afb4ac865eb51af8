// tr_extramath.cpp -- matrices, spheres, half floats and tangent space.
#include <cmath>
#include <cstring>

#include "renderergl2/tr_local.h"

void Mat4Zero(mat4_t out) { memset(out, 0, sizeof(mat4_t)); }

void Mat4Identity(mat4_t out) {
    Mat4Zero(out);
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void Mat4Copy(const mat4_t in, mat4_t out) { memcpy(out, in, sizeof(mat4_t)); }

// Combines two transforms so that b acts first: transforming v by the product equals transforming
// it by b and then by a. Elements are stored while both inputs are still being read, so out must
// be a different array from a and b.
void Mat4Multiply(const mat4_t a, const mat4_t b, mat4_t out) {
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            out[r + 4 * c] = a[r] * b[4 * c] + a[r + 4] * b[1 + 4 * c] + a[r + 8] * b[2 + 4 * c] + a[r + 12] * b[3 + 4 * c];
}

void Mat4Transform(const mat4_t m, const vec4_t in, vec4_t out) {
    for (int r = 0; r < 4; r++) out[r] = m[r] * in[0] + m[r + 4] * in[1] + m[r + 8] * in[2] + m[r + 12] * in[3];
}

int Mat4Compare(const mat4_t a, const mat4_t b) {
    // Exact float comparison with no tolerance: 0 and -0 count as equal, while a NaN in either
    // matrix makes the result 0.
    for (int i = 0; i < 16; i++)
        if (a[i] != b[i]) return 0;
    return 1;
}

void Mat4Dump(const mat4_t m) {
    for (int i = 0; i < 4; i++) ri.Printf(PRINTLVL_NORMAL, "%3.5f %3.5f %3.5f %3.5f\n", m[i], m[i + 4], m[i + 8], m[i + 12]);
}

void Mat4Translation(const vec3_t vec, mat4_t out) {
    Mat4Identity(out);
    out[12] = vec[0];
    out[13] = vec[1];
    out[14] = vec[2];
}

// The depth row maps near..far to -1..1 with a positive scale: the 2D set-up
// passes top 0 and bottom height so the origin sits at the top left.
void Mat4Ortho(float left, float right, float bottom, float top, float znear, float zfar, mat4_t out) {
    Mat4Zero(out);
    out[0] = 2.0f / (right - left);
    out[5] = 2.0f / (top - bottom);
    out[10] = 2.0f / (zfar - znear);
    out[12] = (right + left) / (left - right);
    // With bottom 480 and top 0, the y scale is -2/480 and this offset is 1, so y = 0 lands on 1
    // and y = 480 on -1.
    out[13] = (top + bottom) / (bottom - top);
    out[14] = (zfar + znear) / (znear - zfar);
    out[15] = 1.0f;
}

// The axes become the rows of the rotation, and the translation is minus the origin measured along
// each axis. A point p therefore comes out as (p - origin) dotted with each axis, and the origin
// itself maps to zero.
void Mat4View(const vec3_t axes[3], const vec3_t origin, mat4_t out) {
    for (int i = 0; i < 3; i++) {
        out[i] = axes[i][0];
        out[4 + i] = axes[i][1];
        out[8 + i] = axes[i][2];
        out[12 + i] = -DotProduct(origin, axes[i]);
    }
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}

// Inverts a transform whose upper 3x3 columns are orthogonal (any scale).
void Mat4SimpleInverse(const mat4_t in, mat4_t out) {
    for (int c = 0; c < 3; c++) {
        vec3_t col = {in[4 * c], in[4 * c + 1], in[4 * c + 2]};
        float len2 = VectorLengthSquared(col);
        // Dividing by the squared length undoes the scale as well as the rotation: a column (2, 0,
        // 0) becomes the inverse row (0.5, 0, 0). A zero column is left at zero rather than
        // divided by. Later columns are read after out is partly written, so in and out must not
        // be the same array.
        if (len2 != 0.0f) VectorScale(col, 1.0f / len2, col);
        out[c] = col[0];
        out[c + 4] = col[1];
        out[c + 8] = col[2];
        out[c + 12] = -DotProduct(col, &in[12]);
    }
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}

void VectorLerp(const vec3_t a, const vec3_t b, float t, vec3_t out) {
    for (int i = 0; i < 3; i++) out[i] = a[i] * (1.0f - t) + b[i] * t;
}

int SpheresIntersect(const vec3_t origin1, float radius1, const vec3_t origin2, float radius2) {
    float r = radius1 + radius2;
    // Comparing squares avoids a square root; spheres that just touch count as intersecting.
    return r * r >= DistanceSquared(origin1, origin2) ? 1 : 0;
}

// Centres the result midway and adds the larger radius to half the distance. It encloses both
// spheres but need not be the tightest fit: radii 1 and 3 at distance 4 give 5, where 4 would do.
// The distance is read after origin3 is written, so origin3 must not alias an input.
void BoundingSphereOfSpheres(const vec3_t origin1, float radius1, const vec3_t origin2, float radius2, vec3_t origin3, float *radius3) {
    for (int i = 0; i < 3; i++) origin3[i] = origin1[i] * 0.5f + origin2[i] * 0.5f;
    float dist = (float)sqrt((double)DistanceSquared(origin1, origin2));
    *radius3 = dist * 0.5f + (radius1 > radius2 ? radius1 : radius2);
}

// Rounds up, keeping exact powers: 5 gives 8, 8 gives 8, and zero or less gives 1. The input must
// not exceed 2^30, the largest power an int holds.
int NextPowerOfTwo(int in) {
    int out = 1;
    while (out < in) out <<= 1;
    return out;
}

uint16_t FloatToHalf(float in) {
    uint32_t bits;
    memcpy(&bits, &in, sizeof(bits));
    uint32_t sign = (bits >> 31) & 1, exponent = (bits >> 23) & 0xff, mantissa = bits & 0x7fffff;
    uint32_t half;
    if (exponent < 112)
        half = 0;
    else if (exponent > 142)
        half = 31;
    else
        half = exponent - 112;
    // The exponent bias moves from 127 to 15, hence the 112, and the low 13 mantissa bits are cut
    // off without rounding. For 1.0 the exponent 127 becomes 15, giving 0x3C00.
    return (uint16_t)((sign << 15) | (half << 10) | (mantissa >> 13));
}

float HalfToFloat(uint16_t in) {
    // The shift lines the fields up with a 32-bit float and the constant adds 112 to the exponent:
    // 0x3C00 becomes 0x3F800000, which is 1.0.
    uint32_t bits = ((uint32_t)(in & 0x7fff) << 13) + 0x38000000u;
    bits |= (uint32_t)(in & 0x8000) << 16;
    float out;
    memcpy(&out, &bits, sizeof(out));
    return out;
}

// ---------------------------------------------------------------------------
// Tangent space
// ---------------------------------------------------------------------------

void R_CalcTexDirs(vec3_t sdir, vec3_t tdir, const vec3_t v1, const vec3_t v2, const vec3_t v3, const vec2_t w1, const vec2_t w2,
                   const vec2_t w3) {
    vec3_t eB, eC;
    VectorSubtract(v2, v1, eB);
    VectorSubtract(v3, v1, eC);
    float sB = w2[0] - w1[0], sC = w3[0] - w1[0];
    float uB = w2[1] - w1[1], uC = w3[1] - w1[1];
    float r = sB * uC - sC * uB;
    // A triangle with no area in texture space leaves r at zero, so both directions come out as
    // zero vectors.
    if (r != 0.0f) r = 1.0f / r;
    for (int i = 0; i < 3; i++) {
        sdir[i] = (uC * eB[i] - uB * eC[i]) * r;
        tdir[i] = (sB * eC[i] - sC * eB[i]) * r;
    }
}

float R_CalcTangentSpace(vec3_t tangent, vec3_t bitangent, const vec3_t normal, const vec3_t sdir, const vec3_t tdir) {
    // Removes the part of sdir along the normal, which must be unit length for the result to be
    // perpendicular.
    VectorMA(sdir, -DotProduct(normal, sdir), normal, tangent);
    VectorNormalize(tangent);
    vec3_t n_cross_t;
    CrossProduct(normal, sdir, n_cross_t);
    float handedness = DotProduct(n_cross_t, tdir) < 0.0f ? -1.0f : 1.0f;
    // The bitangent is optional and is built without the handedness, so a caller that needs
    // mirrored mapping must apply the returned sign.
    if (bitangent) CrossProduct(normal, tangent, bitangent);
    return handedness;
}

// The point at texture coordinates (s, t) extrapolated linearly from the
// triangle's positions, minus `origin`, normalised.
static void R_TexPointDirection(surfaceVertex_t *const dv[3], float bb, float s, float t, const float *origin, vec3_t out) {
    // The weights are barycentric coordinates in texture space and sum to 1; at dv[0]'s own
    // coordinates they are 1, 0, 0.
    float b0 = ((dv[1]->st[0] - s) * (dv[2]->st[1] - t) - (dv[2]->st[0] - s) * (dv[1]->st[1] - t)) / bb;
    float b1 = ((dv[2]->st[0] - s) * (dv[0]->st[1] - t) - (dv[0]->st[0] - s) * (dv[2]->st[1] - t)) / bb;
    float b2 = ((dv[0]->st[0] - s) * (dv[1]->st[1] - t) - (dv[1]->st[0] - s) * (dv[0]->st[1] - t)) / bb;
    for (int k = 0; k < 3; k++) out[k] = b0 * dv[0]->xyz[k] + b1 * dv[1]->xyz[k] + b2 * dv[2]->xyz[k] - origin[k];
    VectorNormalize(out);
}

bool R_CalcTangentVectors(surfaceVertex_t *dv[3]) {
    float bb =
        (dv[1]->st[0] - dv[0]->st[0]) * (dv[2]->st[1] - dv[0]->st[1]) - (dv[2]->st[0] - dv[0]->st[0]) * (dv[1]->st[1] - dv[0]->st[1]);
    // Without usable texture area the weights cannot be divided by bb, so the three packed
    // tangents stay as they were.
    if (fabsf(bb) < 0.00000001f) return false;

    for (int i = 0; i < 3; i++) {
        vec4_t tangent;
        vec3_t bitangent, normal, n_cross_t;
        // Stepping along s alone gives the direction in which s grows; the mapping is linear, so
        // the step's length drops out when normalised. Only the first three floats of tangent are
        // filled here.
        R_TexPointDirection(dv, bb, dv[i]->st[0] + 10.0f, dv[i]->st[1], dv[i]->xyz, tangent);
        R_TexPointDirection(dv, bb, dv[i]->st[0], dv[i]->st[1] + 10.0f, dv[i]->xyz, bitangent);
        R_VaoUnpackNormal(normal, dv[i]->normal);
        CrossProduct(normal, tangent, n_cross_t);
        // The fourth component keeps the side on which the bitangent lies, so it can be rebuilt
        // from the normal and tangent.
        tangent[3] = DotProduct(n_cross_t, bitangent) < 0.0f ? -1.0f : 1.0f;
        R_VaoPackTangent(dv[i]->tangent, tangent);
    }
    return true;
}
