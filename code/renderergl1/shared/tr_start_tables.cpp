// tr_start_tables.cpp -- what both libraries' start-ups fill and name the
// same way: the six wave tables of the shader waveforms, and the names of GL
// error codes.
#include <math.h>

#include "tr_local.h"

void R_InitWaveTables(void) {
    const float step = 360.0f / (float)(FUNCTABLE_SIZE - 1);
    for (int i = 0; i < FUNCTABLE_SIZE; i++) {
        float degrees = (float)i * step;
        tr.sinTable[i] = (float)sin((double)degrees * M_PI / 180.0);
        tr.squareTable[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
        tr.sawToothTable[i] = (float)i * 0.0009765625f;
        tr.inverseSawToothTable[i] = 1.0f - tr.sawToothTable[i];
        if (i < FUNCTABLE_SIZE / 4)
            tr.triangleTable[i] = (float)i / (FUNCTABLE_SIZE / 4);
        else if (i < FUNCTABLE_SIZE / 2)
            tr.triangleTable[i] = 1.0f - tr.triangleTable[i - FUNCTABLE_SIZE / 4];
        else
            tr.triangleTable[i] = -tr.triangleTable[i - FUNCTABLE_SIZE / 2];
        tr.noiseTable[i] = R_NoiseGet4f(0, 0, 0, i);
    }
}

// The name of a GL error code for the fatal message of a GL error check:
// the code's own name, or its decimal number.
void R_GLErrorName(int err, char *s, int size) {
    switch (err) {
    case GL_INVALID_ENUM: Y_strncpyz(s, "GL_INVALID_ENUM", size); break;
    case GL_INVALID_VALUE: Y_strncpyz(s, "GL_INVALID_VALUE", size); break;
    case GL_INVALID_OPERATION: Y_strncpyz(s, "GL_INVALID_OPERATION", size); break;
    case GL_STACK_OVERFLOW: Y_strncpyz(s, "GL_STACK_OVERFLOW", size); break;
    case GL_STACK_UNDERFLOW: Y_strncpyz(s, "GL_STACK_UNDERFLOW", size); break;
    case GL_OUT_OF_MEMORY: Y_strncpyz(s, "GL_OUT_OF_MEMORY", size); break;
    default: Com_sprintf(s, size, "%i", err); break;
    }
}
