// tr_color_tables.cpp -- the colour tables shared by the image upload and
// the captures: the software gamma and intensity tables (filled by each
// library's R_SetColorMappings), the light scale of uploaded texels, the
// gamma pass over captured pixels and the fog density table.
#include <math.h>

#include "tr_local.h"

#define FOG_TABLE_SIZE 256

byte s_gammatable[256];
byte s_intensitytable[256];
static float s_fogTable[FOG_TABLE_SIZE];

void R_LightScaleTexture(byte *in, int inwidth, int inheight, qboolean onlyGamma) {
    const int c = inwidth * inheight;
    if (onlyGamma) {
        if (glConfig.hardwareGamma) return;
        for (int i = 0; i < c; i++, in += 4)
            for (int k = 0; k < 3; k++) in[k] = s_gammatable[in[k]];
        return;
    }
    for (int i = 0; i < c; i++, in += 4)
        for (int k = 0; k < 3; k++)
            in[k] = glConfig.hardwareGamma ? s_intensitytable[in[k]] : s_gammatable[s_intensitytable[in[k]]];
}

void R_CorrectColorSettings(float *gamma, float *intensity) {
    // the intensity is latched, so the tables take its corrected value now
    *intensity = r_intensity->value;
    if (*intensity <= 1) {
        ri.Cvar_Set("r_intensity", "1");
        *intensity = 1;
    }
    if (r_gamma->value < 0.5f)
        ri.Cvar_Set("r_gamma", "0.5");
    else if (r_gamma->value > 3.0f)
        ri.Cvar_Set("r_gamma", "3.0");
    *gamma = r_gamma->value;
}

void R_GammaCorrect(byte *buffer, int bufSize) {
    for (int i = 0; i < bufSize; i++) buffer[i] = s_gammatable[buffer[i]];
}

void R_InitFogTable(void) {
    for (int i = 0; i < FOG_TABLE_SIZE; i++) s_fogTable[i] = sqrtf((float)i / (FOG_TABLE_SIZE - 1));
}

float R_FogFactor(float s, float t) {
    s -= 1.0f / 512;
    // written so that NaN coordinates (from NaN shader times) give no fog
    // rather than an undefined table index
    if (!(s >= 0)) return 0;
    if (!(t >= 1.0f / 32)) return 0;
    if (t < 31.0f / 32) s *= (t - 1.0f / 32) / (30.0f / 32);
    s *= 8;  // the density is reached within the first eighth
    if (s > 1.0f) s = 1.0f;
    return s_fogTable[(int)(s * (FOG_TABLE_SIZE - 1))];
}
