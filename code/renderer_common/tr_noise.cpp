// tr_noise.cpp -- the noise and random-bit tables behind the noise waves
// and deforms. Least so far: flat noise (0) and no random bits.
#include "renderer_common/tr_common.h"

void R_NoiseInit(void) {}

float R_NoiseGet4f(float x, float y, float z, double t) { return 0.0f; }

int R_RandomOn(double t) { return 0; }
