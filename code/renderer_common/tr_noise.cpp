// tr_noise.cpp -- the noise and random-bit tables behind the renderer's
// noise waves and deforms: four-dimensional value noise over a lattice of
// table entries, and a table of random bits by whole time steps.
#include <cmath>
#include <cstdlib>

#include "renderer_common/tr_common.h"

#define NOISE_SIZE 1024
#define NOISE_MASK (NOISE_SIZE - 1)

float s_noise_table[NOISE_SIZE];  // values in [-1, 1]
int s_noise_perm[NOISE_SIZE];     // bytes 0..255
int s_random[NOISE_SIZE];         // 0 or 1

// The tables come from the C library's generator with whatever seed the
// process set; RAND_MAX is its maximum on every platform.
void R_NoiseInit(void) {
    for (int i = 0; i < NOISE_SIZE; i++) {
        s_noise_table[i] = (float)((double)rand() / RAND_MAX * 2.0 - 1.0);
        s_noise_perm[i] = (int)((double)rand() * 255 / RAND_MAX) & 255;
        s_random[i] = rand() & 1;
    }
}

static inline int R_NoisePerm(int n) { return s_noise_perm[n & NOISE_MASK]; }

static inline float R_NoiseValue(int a, int b, int c, int d) {
    return s_noise_table[R_NoisePerm(a + R_NoisePerm(b + R_NoisePerm(c + R_NoisePerm(d))))];
}

static inline float R_NoiseMix(float a, float b, float w) { return a * (1 - w) + b * w; }

// A lattice coordinate: floor(v) reduced modulo the table, which the
// permutation look-ups wrap to anyway. Times and positions may be far beyond
// the int range (or NaN, which reads as 0), where a plain conversion would
// be undefined.
static inline int R_NoiseLattice(double floored) {
    if (!std::isfinite(floored)) return 0;
    return (int)std::fmod(floored, NOISE_SIZE);
}

float R_NoiseGet4f(float x, float y, float z, double t) {
    const float flx = floorf(x), fly = floorf(y), flz = floorf(z);
    const double flt = floor(t);
    const int ix = R_NoiseLattice(flx), iy = R_NoiseLattice(fly), iz = R_NoiseLattice(flz), it = R_NoiseLattice(flt);
    const float fx = x - flx, fy = y - fly, fz = z - flz, ft = (float)(t - flt);

    float value[2];
    for (int i = 0; i < 2; i++) {
        const int d = it + i;
        float side[2];
        for (int k = 0; k < 2; k++) {
            const int c = iz + k;
            const float low = R_NoiseMix(R_NoiseValue(ix, iy, c, d), R_NoiseValue(ix + 1, iy, c, d), fx);
            const float high = R_NoiseMix(R_NoiseValue(ix, iy + 1, c, d), R_NoiseValue(ix + 1, iy + 1, c, d), fx);
            side[k] = R_NoiseMix(low, high, fy);
        }
        value[i] = R_NoiseMix(side[0], side[1], fz);
    }
    return R_NoiseMix(value[0], value[1], ft);
}

int R_RandomOn(double t) { return s_random[R_NoiseLattice(floor(t)) & NOISE_MASK]; }
