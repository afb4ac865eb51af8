// tr_wave.cpp -- the periodic functions of shaders: the wave table of a
// function, a wave's value at the batch's shader time, the defined float to
// table index conversion every wave look-up goes through, and the move
// deform, which is nothing but a wave.
#include <math.h>
#include <stdint.h>

#include "tr_local.h"

float *TableForFunc(int func) {
    switch (func) {
        case GF_SIN:
            return tr.sinTable;
        case GF_TRIANGLE:
            return tr.triangleTable;
        case GF_SQUARE:
            return tr.squareTable;
        case GF_SAWTOOTH:
            return tr.sawToothTable;
        case GF_INVERSE_SAWTOOTH:
            return tr.inverseSawToothTable;
        case GF_NOISE:
            return tr.noiseTable;
        default:
            break;
    }
    ri.Error(ERRLVL_DROP, "TableForFunc called with invalid function '%d' in shader '%s'", func, tess.shader ? tess.shader->name : "");
    return tr.sinTable;  // not reached
}

// Shader times grow with the clock and phases and frequencies come from
// scripts, so v may be anything; a plain conversion of an out-of-range value
// would be undefined.
int R_TableIndex(double v) {
    if (fabs(v) < 9.0e18) return (int)((int64_t)v & FUNCTABLE_MASK);
    if (!isfinite(v)) return 0;
    // a double this large is a whole number: its residue is exact
    return (int)((int64_t)fmod(v, FUNCTABLE_SIZE) & FUNCTABLE_MASK);
}

float EvaluateWave(const waveForm_t *wf) {
    const float *table = TableForFunc(wf->func);
    const double x = ((double)wf->phase + tess.shaderTime * (double)wf->frequency) * FUNCTABLE_SIZE;
    return wf->base + table[R_TableIndex(x)] * wf->amplitude;
}

void RB_CalcMoveVertexes(vertexDeform_t *ds) {
    const float scale = EvaluateWave(&ds->wave);
    vec3_t offset;
    VectorScale(ds->moveVector, scale, offset);
    for (int i = 0; i < tess.numVertexes; i++) VectorAdd(tess.xyz[i], offset, tess.xyz[i]);
}
