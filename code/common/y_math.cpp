// y_math.cpp -- 3D math on plain float arrays: planes with the shared
// box-on-plane test, bounds, vectors, axes and matrices, Euler angles in
// degrees, colours, the byte-direction table and small scalar helpers.
//
// Everything works in single precision on the caller's arrays and keeps no
// state. Angle sines and cosines are taken in double precision.
#include <cmath>

#include "common/y_shared.h"

const vec3_t vec3_origin = {0, 0, 0};
const vec3_t axisDefault[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const vec4_t g_color_table[8] = {
    {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1},
};

// ===========================================================================
// byte directions
// ===========================================================================

// The table is a Fibonacci sphere of 162 points, for i = 0..161:
//   z = 1 - (2i + 1) / 162,  r = sqrt(1 - z^2),  theta = i * pi * (3 - sqrt(5))
//   bytedirs[i] = (r cos(theta), r sin(theta), z), each rounded to float.
// It is evaluated at compile time in double precision with its own square
// root (Newton) and sine/cosine (Taylor series after reduction to -pi..pi)
// rather than the math library, so every build gets the same bits: a byte
// index into this table is sent over the network.
namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr double ConstSqrt(double x) {
    if (x <= 0) return 0;
    double y = x < 1 ? 1 : x;
    for (int i = 0; i < 200; i++) {
        double next = 0.5 * (y + x / y);
        if (next == y) break;
        y = next;
    }
    return y;
}

// sine (cosine when cosine is true) of x in -pi..pi
constexpr double ConstSinCos(double x, bool cosine) {
    double term = cosine ? 1.0 : x;
    double sum = term;
    for (int n = cosine ? 1 : 2, k = 1; k < 40; k++, n += 2) {
        term *= -x * x / (double)(n * (n + 1));
        sum += term;
    }
    return sum;
}

struct byteDirTable_t {
    vec3_t v[NUMVERTEXNORMALS];
};

constexpr byteDirTable_t BuildByteDirs() {
    byteDirTable_t t{};
    const double golden = kPi * (3.0 - ConstSqrt(5.0));
    for (int i = 0; i < NUMVERTEXNORMALS; i++) {
        double z = 1.0 - (2.0 * i + 1.0) / NUMVERTEXNORMALS;
        double r = ConstSqrt(1.0 - z * z);
        double theta = i * golden;
        long long turns = (long long)(theta / (2.0 * kPi) + 0.5);
        theta -= (double)turns * (2.0 * kPi);
        t.v[i][0] = (float)(r * ConstSinCos(theta, true));
        t.v[i][1] = (float)(r * ConstSinCos(theta, false));
        t.v[i][2] = (float)z;
    }
    return t;
}

constexpr byteDirTable_t kByteDirs = BuildByteDirs();

}  // namespace

const vec3_t (&bytedirs)[NUMVERTEXNORMALS] = kByteDirs.v;

int DirToByte(const vec3_t dir) {
    if (!dir) return 0;
    int best = 0;
    float bestd = 0;
    for (int i = 0; i < NUMVERTEXNORMALS; i++) {
        float d = DotProduct(dir, bytedirs[i]);
        if (d > bestd) {
            bestd = d;
            best = i;
        }
    }
    return best;
}

void ByteToDir(int b, vec3_t dir) {
    if (b < 0 || b >= NUMVERTEXNORMALS) {
        VectorCopy(vec3_origin, dir);
        return;
    }
    VectorCopy(bytedirs[b], dir);
}

// ===========================================================================
// planes and bounds
// ===========================================================================

void SetPlaneSignbits(plane_t *out) {
    int bits = 0;
    for (int j = 0; j < 3; j++)
        if (out->normal[j] < 0) bits |= 1 << j;
    out->signbits = (byte)bits;
}

// 1: the box is in front, 2: behind, 3: the plane crosses it. A box that
// touches the plane from the front counts as front.
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const plane_t *p) {
    if (p->type < 3) {
        if (p->dist <= emins[p->type]) return 1;
        if (p->dist >= emaxs[p->type]) return 2;
        return 3;
    }
    // dist[0] is the distance of the corner furthest along the normal,
    // dist[1] of the corner furthest against it
    float dist[2] = {0, 0};
    if (p->signbits < 8) {
        for (int i = 0; i < 3; i++) {
            int b = (p->signbits >> i) & 1;
            dist[b] += p->normal[i] * emaxs[i];
            dist[!b] += p->normal[i] * emins[i];
        }
    }
    int sides = 0;
    if (dist[0] >= p->dist) sides = 1;
    if (dist[1] < p->dist) sides |= 2;
    return sides;
}

qboolean PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c) {
    vec3_t d1, d2;
    VectorSubtract(b, a, d1);
    VectorSubtract(c, a, d2);
    CrossProduct(d2, d1, plane);
    if (VectorNormalize(plane) == 0) return qfalse;
    plane[3] = DotProduct(a, plane);
    return qtrue;
}

void ClearBounds(vec3_t mins, vec3_t maxs) {
    mins[0] = mins[1] = mins[2] = 99999;
    maxs[0] = maxs[1] = maxs[2] = -99999;
}

void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs) {
    for (int i = 0; i < 3; i++) {
        if (v[i] < mins[i]) mins[i] = v[i];
        if (v[i] > maxs[i]) maxs[i] = v[i];
    }
}

float RadiusFromBounds(const vec3_t mins, const vec3_t maxs) {
    vec3_t corner;
    for (int i = 0; i < 3; i++) {
        float a = fabsf(mins[i]), b = fabsf(maxs[i]);
        corner[i] = a > b ? a : b;
    }
    return VectorLength(corner);
}

qboolean BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2) {
    for (int i = 0; i < 3; i++)
        if (maxs[i] < mins2[i] || mins[i] > maxs2[i]) return qfalse;
    return qtrue;
}

qboolean BoundsIntersectSphere(const vec3_t mins, const vec3_t maxs, const vec3_t origin, vec_t radius) {
    for (int i = 0; i < 3; i++)
        if (origin[i] - radius > maxs[i] || origin[i] + radius < mins[i]) return qfalse;
    return qtrue;
}

qboolean BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t origin) {
    for (int i = 0; i < 3; i++)
        if (origin[i] > maxs[i] || origin[i] < mins[i]) return qfalse;
    return qtrue;
}

// ===========================================================================
// vectors
// ===========================================================================

vec_t VectorNormalize(vec3_t v) {
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
    return length;
}

vec_t VectorNormalize2(const vec3_t v, vec3_t out) {
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length) {
        out[0] = v[0] / length;
        out[1] = v[1] / length;
        out[2] = v[2] / length;
    } else {
        VectorClear(out);
    }
    return length;
}

vec_t VectorLength(const vec3_t v) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

vec_t VectorLengthSquared(const vec3_t v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

vec_t Distance(const vec3_t p1, const vec3_t p2) {
    vec3_t v;
    VectorSubtract(p2, p1, v);
    return VectorLength(v);
}

vec_t DistanceSquared(const vec3_t p1, const vec3_t p2) {
    vec3_t v;
    VectorSubtract(p2, p1, v);
    return VectorLengthSquared(v);
}

void CrossProduct(const vec3_t v1, const vec3_t v2, vec3_t cross) {
    cross[0] = v1[1] * v2[2] - v1[2] * v2[1];
    cross[1] = v1[2] * v2[0] - v1[0] * v2[2];
    cross[2] = v1[0] * v2[1] - v1[1] * v2[0];
}

int VectorCompare(const vec3_t v1, const vec3_t v2) { return v1[0] == v2[0] && v1[1] == v2[1] && v1[2] == v2[2]; }

void VectorInverse(vec3_t v) {
    v[0] = -v[0];
    v[1] = -v[1];
    v[2] = -v[2];
}

// p minus normal * dot(normal, p) / dot(normal, normal)^2: the projection
// of p onto the plane through the origin, for a unit normal.
void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal) {
    float inv_denom = 1.0f / DotProduct(normal, normal);
    float d = DotProduct(normal, p) * inv_denom;
    vec3_t n;
    VectorScale(normal, inv_denom, n);
    dst[0] = p[0] - d * n[0];
    dst[1] = p[1] - d * n[1];
    dst[2] = p[2] - d * n[2];
}

// Projects the axis of the smallest component (below 1 in size; ties go to
// the later axis, x when none qualifies) onto the plane of src.
void PerpendicularVector(vec3_t dst, const vec3_t src) {
    int pos;
    float minelem;
    if (fabsf(src[2]) < 1) {
        pos = 2;
        minelem = fabsf(src[2]);
    } else {
        pos = 0;
        minelem = 1;
    }
    if (fabsf(src[1]) < minelem) {
        pos = 1;
        minelem = fabsf(src[1]);
    }
    if (fabsf(src[0]) < minelem) pos = 0;

    vec3_t tempvec = {0, 0, 0};
    tempvec[pos] = 1;
    ProjectPointOnPlane(dst, tempvec, src);
    VectorNormalize(dst);
}

void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up) {
    // any vector that is not forward will do to start with
    right[1] = -forward[0];
    right[2] = forward[1];
    right[0] = forward[2];
    float d = DotProduct(right, forward);
    VectorMA(right, -d, forward, right);
    VectorNormalize(right);
    CrossProduct(right, forward, up);
}

// Degrees to radians with the double value of pi/180, rounded to float.
static inline double Y_DegToRad(float degrees) { return (double)(float)(degrees * (M_PI / 180.0)); }

void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees) {
    // basis (vr, vup, vf) with vf the direction; vup = vr x vf makes it
    // left-handed, hence the sign of the sine below
    vec3_t vr, vup;
    const float *vf = dir;
    PerpendicularVector(vr, vf);
    CrossProduct(vr, vf, vup);

    double rad = Y_DegToRad(degrees);
    double s = sin(rad), c = cos(rad);
    double a = DotProduct(vr, point), b = DotProduct(vup, point), z = DotProduct(vf, point);
    double ra = a * c + b * s;
    double rb = -a * s + b * c;
    for (int i = 0; i < 3; i++) dst[i] = (float)(ra * vr[i] + rb * vup[i] + z * vf[i]);
}

void RotateAroundDirection(vec3_t axis[3], float yaw) {
    PerpendicularVector(axis[1], axis[0]);
    if (yaw) {
        vec3_t temp;
        RotatePointAroundVector(temp, axis[0], axis[1], yaw);
        VectorCopy(temp, axis[1]);
    }
    CrossProduct(axis[0], axis[1], axis[2]);
}

void VectorRotate(const vec3_t in, const vec3_t matrix[3], vec3_t out) {
    out[0] = DotProduct(in, matrix[0]);
    out[1] = DotProduct(in, matrix[1]);
    out[2] = DotProduct(in, matrix[2]);
}

void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3]) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out[i][j] = in1[i][0] * in2[0][j] + in1[i][1] * in2[1][j] + in1[i][2] * in2[2][j];
}

void AxisClear(vec3_t axis[3]) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) axis[i][j] = i == j ? 1.0f : 0.0f;
}

void AxisCopy(const vec3_t in[3], vec3_t out[3]) {
    VectorCopy(in[0], out[0]);
    VectorCopy(in[1], out[1]);
    VectorCopy(in[2], out[2]);
}

// ===========================================================================
// colours and clamps
// ===========================================================================

// float x 255, truncated and cut to 8 bits; NaN and huge values go through
// the range-checked conversion
static inline unsigned Y_ColorByte(float f) { return (unsigned)Y_FloatToInt(f * 255) & 0xFF; }

unsigned ColorBytes3(float r, float g, float b) { return Y_ColorByte(r) | (Y_ColorByte(g) << 8) | (Y_ColorByte(b) << 16); }

unsigned ColorBytes4(float r, float g, float b, float a) {
    return Y_ColorByte(r) | (Y_ColorByte(g) << 8) | (Y_ColorByte(b) << 16) | (Y_ColorByte(a) << 24);
}

float NormalizeColor(const vec3_t in, vec3_t out) {
    float max = in[0];
    if (in[1] > max) max = in[1];
    if (in[2] > max) max = in[2];
    if (!max) {
        VectorClear(out);
    } else {
        out[0] = in[0] / max;
        out[1] = in[1] / max;
        out[2] = in[2] / max;
    }
    return max;
}

signed char ClampChar(int i) {
    if (i < -128) return -128;
    if (i > 127) return 127;
    return (signed char)i;
}

signed short ClampShort(int i) {
    if (i < -32768) return -32768;
    if (i > 32767) return 32767;
    return (signed short)i;
}

// ===========================================================================
// angles
// ===========================================================================

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
    double angle = Y_DegToRad(angles[YAW]);
    double sy = sin(angle), cy = cos(angle);
    angle = Y_DegToRad(angles[PITCH]);
    double sp = sin(angle), cp = cos(angle);
    angle = Y_DegToRad(angles[ROLL]);
    double sr = sin(angle), cr = cos(angle);

    if (forward) {
        forward[0] = (float)(cp * cy);
        forward[1] = (float)(cp * sy);
        forward[2] = (float)-sp;
    }
    if (right) {
        right[0] = (float)(-sr * sp * cy + cr * sy);
        right[1] = (float)(-sr * sp * sy - cr * cy);
        right[2] = (float)(-sr * cp);
    }
    if (up) {
        up[0] = (float)(cr * sp * cy + sr * sy);
        up[1] = (float)(cr * sp * sy - sr * cy);
        up[2] = (float)(cr * cp);
    }
}

// forward, left, up
void AnglesToAxis(const vec3_t angles, vec3_t axis[3]) {
    vec3_t right;
    AngleVectors(angles, axis[0], right, axis[2]);
    VectorSubtract(vec3_origin, right, axis[1]);
}

void vectoangles(const vec3_t value1, vec3_t angles) {
    float yaw, pitch;
    if (value1[1] == 0 && value1[0] == 0) {
        yaw = 0;
        pitch = value1[2] > 0 ? 90 : 270;
    } else {
        if (value1[0])
            yaw = (float)(atan2(value1[1], value1[0]) * 180 / M_PI);
        else
            yaw = value1[1] > 0 ? 90 : 270;
        if (yaw < 0) yaw += 360;

        float forward = sqrtf(value1[0] * value1[0] + value1[1] * value1[1]);
        pitch = (float)(atan2(value1[2], forward) * 180 / M_PI);
        if (pitch < 0) pitch += 360;
    }
    angles[PITCH] = -pitch;
    angles[YAW] = yaw;
    angles[ROLL] = 0;
}

float LerpAngle(float from, float to, float frac) {
    if (to - from > 180) to -= 360;
    if (to - from < -180) to += 360;
    return from + frac * (to - from);
}

// a1 - a2 wrapped into -180..180
float AngleSubtract(float a1, float a2) {
    float a = a1 - a2;
    while (a > 180) a -= 360;
    while (a < -180) a += 360;
    return a;
}

void AnglesSubtract(const vec3_t v1, const vec3_t v2, vec3_t v3) {
    v3[0] = AngleSubtract(v1[0], v2[0]);
    v3[1] = AngleSubtract(v1[1], v2[1]);
    v3[2] = AngleSubtract(v1[2], v2[2]);
}

// Quantised to 65536 steps of a full turn, wrapped into 0..360. The
// conversion is range-checked: NaN and huge angles give defined results.
float AngleMod(float a) { return (360.0f / 65536) * (float)(Y_FloatToInt(a * (65536 / 360.0f)) & 65535); }

float AngleNormalize360(float angle) { return AngleMod(angle); }

float AngleNormalize180(float angle) {
    angle = AngleNormalize360(angle);
    if (angle > 180.0f) angle -= 360.0f;
    return angle;
}

float AngleDelta(float angle1, float angle2) { return AngleNormalize180(angle1 - angle2); }

// ===========================================================================
// scalars
// ===========================================================================

// Outside -1..1 (and for NaN) the arc cosine is not a number: give pi.
float Y_acos(float c) {
    if (!(c >= -1.0f && c <= 1.0f)) return (float)M_PI;
    return (float)acos(c);
}

float Y_rsqrt(float number) {
    int32_t i;
    float y;
    memcpy(&i, &number, 4);
    i = 0x5f3759df - (i >> 1);
    memcpy(&y, &i, 4);
    return y * (1.5f - (number * 0.5f * y * y));
}

float Y_fabs(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    u &= 0x7FFFFFFF;
    memcpy(&f, &u, 4);
    return f;
}

int Y_isnan(float x) {
    uint32_t u;
    memcpy(&u, &x, 4);
    return (u & 0x7FFFFFFF) > 0x7F800000;
}

// position of the highest set bit (0 for 0 and 1)
int Y_log2(int val) {
    unsigned u = (unsigned)val;
    int answer = 0;
    while ((u >>= 1) != 0) answer++;
    return answer;
}

int Y_rand(int *seed) {
    *seed = (int)(69069u * (unsigned)*seed + 1u);
    return *seed;
}

float Y_random(int *seed) { return (Y_rand(seed) & 0xffff) / (float)0x10000; }

float Y_crandom(int *seed) { return 2.0f * (Y_random(seed) - 0.5f); }

// ===========================================================================
// function forms of the vector macros
// ===========================================================================

void _VectorMA(const vec3_t veca, float scale, const vec3_t vecb, vec3_t vecc) { VectorMA(veca, scale, vecb, vecc); }

vec_t _DotProduct(const vec3_t v1, const vec3_t v2) { return DotProduct(v1, v2); }

void _VectorSubtract(const vec3_t veca, const vec3_t vecb, vec3_t out) { VectorSubtract(veca, vecb, out); }

void _VectorAdd(const vec3_t veca, const vec3_t vecb, vec3_t out) { VectorAdd(veca, vecb, out); }

void _VectorCopy(const vec3_t in, vec3_t out) { VectorCopy(in, out); }

void _VectorScale(const vec3_t in, float scale, vec3_t out) { VectorScale(in, scale, out); }

void Vector4Scale(const vec4_t in, vec_t scale, vec4_t out) {
    out[0] = in[0] * scale;
    out[1] = in[1] * scale;
    out[2] = in[2] * scale;
    out[3] = in[3] * scale;
}
