// tr_shade_calc.cpp -- the processor side of shader animation: the vertex
// deforms the programs cannot do (run over the batch's arrays just before
// its stages draw), single wave values for the stage colours, the fog's
// darkening of byte colours, and the texture matrices the stage code hands
// to the programs. Wave look-ups go through R_TableIndex, so any time, phase
// or frequency gives a defined index.
#include <math.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// ===========================================================================
// vertex deforms
// ===========================================================================

void RB_CalcDeformVertexes(vertexDeform_t *ds) {
    // Both branches push each vertex along its normal by base + table entry * amplitude and write
    // tess.xyz in place, so a deform run later starts from the moved positions.
    const float *table = TableForFunc(ds->wave.func);
    if (ds->wave.frequency == 0) {
        // the phase alone picks the entry: every vertex moves alike
        const float scale = ds->wave.base + table[R_TableIndex((double)ds->wave.phase * FUNCTABLE_SIZE)] * ds->wave.amplitude;
        for (int i = 0; i < tess.numVertexes; i++) {
            vec3_t normal;
            R_VaoUnpackNormal(normal, tess.normal[i]);
            VectorMA(tess.xyz[i], scale, normal, tess.xyz[i]);
        }
        return;
    }
    for (int i = 0; i < tess.numVertexes; i++) {
        float *xyz = tess.xyz[i];
        // The position becomes a phase offset, so the wave runs across the surface. With a spread
        // of 0.01 a vertex at (30, 20, 0) is half a cycle ahead of one at the origin.
        const float off = (xyz[0] + xyz[1] + xyz[2]) * ds->spread;
        // The sum counts cycles. Adding in double keeps the small per-vertex offset from being
        // rounded away once the time has grown large.
        const double x = ((double)off + ds->wave.phase + tess.shaderTime * ds->wave.frequency) * FUNCTABLE_SIZE;
        const float scale = ds->wave.base + table[R_TableIndex(x)] * ds->wave.amplitude;
        vec3_t normal;
        R_VaoUnpackNormal(normal, tess.normal[i]);
        VectorMA(xyz, scale, normal, xyz);
    }
}

void RB_CalcDeformNormals(vertexDeform_t *ds) {
    const double t = tess.shaderTime * ds->wave.frequency;
    for (int i = 0; i < tess.numVertexes; i++) {
        const float *xyz = tess.xyz[i];
        const float x = 0.98f * xyz[0], y = 0.98f * xyz[1], z = 0.98f * xyz[2];
        vec3_t normal;
        R_VaoUnpackNormal(normal, tess.normal[i]);
        // The second and third look-ups are shifted by 100 and 200 along x, so the components get
        // separate noise instead of one equal push along the three axes.
        normal[0] += ds->wave.amplitude * R_NoiseGet4f(x, y, z, t);
        normal[1] += ds->wave.amplitude * R_NoiseGet4f(x + 100, y, z, t);
        normal[2] += ds->wave.amplitude * R_NoiseGet4f(x + 200, y, z, t);
        // The noise has changed the length; this brings it back to about one before packing.
        const float scale = Y_rsqrt(DotProduct(normal, normal));  // once: the macro reads it per component
        VectorScale(normal, scale, normal);
        R_VaoPackNormal(tess.normal[i], normal);
    }
}

void RB_CalcBulgeVertexes(vertexDeform_t *ds) {
    const double now = backEnd.refdef.time * 0.001 * ds->bulgeSpeed;
    for (int i = 0; i < tess.numVertexes; i++) {
        // The s coordinate places the vertex on the wave, in radians. An angle of pi / 2 gives
        // 1.5708 * 162.97 = 256, a quarter of the table, where the sine peaks and the vertex moves
        // by the full bulgeHeight.
        const double x = ((double)(tess.texCoords[i][0][0] * ds->bulgeWidth) + now) * 162.9746551513672;  // 1024 / 2 pi
        const float scale = tr.sinTable[R_TableIndex(x)] * ds->bulgeHeight;
        vec3_t normal;
        R_VaoUnpackNormal(normal, tess.normal[i]);
        VectorMA(tess.xyz[i], scale, normal, tess.xyz[i]);
    }
}

void RB_AutospriteStamp(int firstVertex, const vec3_t mid, const vec3_t left, const vec3_t up) {
    vec4_t color;
    for (int k = 0; k < 4; k++) color[k] = tess.color[firstVertex][k] * (1.0f / 65535);
    RB_AddQuadStamp(mid, left, up, color);
}

void RB_DeformTessGeometry(void) {
    // The choice is for the whole shader: either its complete deform list is applied or the arrays
    // stay as they are.
    if (!ShaderNeedsCpuDeforms(tess.shader)) return;
    RB_ApplyDeforms(tess.shader->deforms, tess.shader->deformCount, false, "\n");
}

void DeformText(const char *text) {
    // The first four vertices must form an upright quad, which is replaced by one quad per visible
    // character. The downward vector serves the cross product, which gives a horizontal direction
    // in the quad's plane.
    vec3_t height = {0, 0, -1}, width, mid, origin;
    vec3_t normal;
    R_VaoUnpackNormal(normal, tess.normal[0]);
    CrossProduct(normal, height, width);

    VectorClear(mid);
    float bottom = 999999, top = -999999;
    for (int i = 0; i < 4; i++) {
        VectorAdd(tess.xyz[i], mid, mid);
        if (tess.xyz[i][2] < bottom) bottom = tess.xyz[i][2];
        if (tess.xyz[i][2] > top) top = tess.xyz[i][2];
    }
    VectorScale(mid, 0.25f, origin);
    // From here on height is half the quad's height. A quad 16 units high gives height 8 and, with
    // a level normal, a width vector 6 long.
    height[2] = (top - bottom) * 0.5f;
    VectorScale(width, height[2] * -0.75f, width);

    const int len = (int)strlen(text);
    // Starting len - 1 widths to one side and stepping back two per character centres the line:
    // three characters sit at +2, 0 and -2 widths.
    VectorMA(origin, (float)(len - 1), width, origin);
    // The source quad has been measured by now, so the batch can be emptied for the stamps. An
    // empty text leaves it without geometry.
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.firstIndex = 0;

    static const vec4_t white = {1, 1, 1, 1};
    for (int i = 0; i < len; i++) {
        const int ch = (unsigned char)text[i];
        if (ch != ' ') {
            // The font image is a grid of 16 by 16 cells, the high four bits giving the row and
            // the low four the column. 'A' is 65: row 4, column 1, so t 0.25 and s 0.0625.
            const float frow = (ch >> 4) * 0.0625f, fcol = (ch & 15) * 0.0625f, size = 0.0625f;
            RB_AddQuadStampExt(origin, width, height, white, fcol, frow, fcol + size, frow + size);
        }
        VectorMA(origin, -2, width, origin);
    }
}

// ===========================================================================
// single wave values and fog
// ===========================================================================

static float RB_Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

float RB_CalcWaveColorSingle(const waveForm_t *wf) {
    float glow;
    // Noise and random values are computed here instead of by EvaluateWave, and without the
    // identityLight factor.
    if (wf->func == GF_NOISE) {
        glow = wf->base + R_NoiseGet4f(0, 0, 0, (wf->phase + tess.shaderTime) * wf->frequency) * wf->amplitude;
    } else if (wf->func == GF_RANDOM) {
        glow = wf->base + R_RandomOn((wf->phase + tess.shaderTime) * wf->frequency) * wf->amplitude;
    } else {
        glow = EvaluateWave(wf) * tr.identityLight;
    }
    return RB_Clamp01(glow);
}

float RB_CalcWaveAlphaSingle(const waveForm_t *wf) { return RB_Clamp01(EvaluateWave(wf)); }

void RB_CalcModulateColorsByFog(unsigned char *colors) {
    float texCoords[SHADER_MAX_VERTEXES][2] = {};
    RB_CalcFogTexCoords(texCoords[0]);
    for (int i = 0; i < tess.numVertexes; i++, colors += 4) {
        const float f = 1.0f - R_FogFactor(texCoords[i][0], texCoords[i][1]);
        // Colour fades towards black and alpha stays. A fog factor of 0.25 turns 200 into 150; the
        // cast drops fractions.
        for (int k = 0; k < 3; k++) colors[k] = (unsigned char)(colors[k] * f);
    }
}

// ===========================================================================
// texture matrices: (m0, m1, m2, m3, m4, m5) with s' = s m0 + t m2 + m4 and
// t' = s m1 + t m3 + m5
// ===========================================================================

static void RB_SetTexMatrix(float *matrix, float m0, float m1, float m2, float m3, float m4, float m5) {
    matrix[0] = m0;
    matrix[1] = m1;
    matrix[2] = m2;
    matrix[3] = m3;
    matrix[4] = m4;
    matrix[5] = m5;
}

void RB_CalcTurbulentFactors(const waveForm_t *wf, float *amplitude, float *now) {
    *now = (float)(wf->phase + tess.shaderTime * wf->frequency);
    *amplitude = wf->amplitude;
}

void RB_CalcScaleTexMatrix(const float scale[2], float *matrix) { RB_SetTexMatrix(matrix, scale[0], 0, 0, scale[1], 0, 0); }

void RB_CalcScrollTexMatrix(const float scrollSpeed[2], float *matrix) {
    // only the fraction matters: it keeps the offset small at any time
    const double a = scrollSpeed[0] * tess.shaderTime, b = scrollSpeed[1] * tess.shaderTime;
    // floor rounds down for negative speeds too: -0.25 becomes 0.75, which looks the same on a
    // repeating texture.
    RB_SetTexMatrix(matrix, 1, 0, 0, 1, (float)(a - floor(a)), (float)(b - floor(b)));
}

void RB_CalcRotateTexMatrix(float degsPerSecond, float *matrix) {
    const int index = R_TableIndex(-degsPerSecond * 2.8444445f * tess.shaderTime);  // 1024 / 360
    // The cosine is the sine a quarter of the table further on, wrapped by the mask: index 900
    // reads 1156 - 1024 = 132.
    const float s = tr.sinTable[index], c = tr.sinTable[(index + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
    // The offsets turn the image about its centre: (0.5, 0.5) maps to itself whatever s and c are.
    RB_SetTexMatrix(matrix, c, s, -s, c, 0.5f - 0.5f * c + 0.5f * s, 0.5f - 0.5f * s - 0.5f * c);
}

void RB_CalcTransformTexMatrix(const texMod_t *tmi, float *matrix) {
    RB_SetTexMatrix(matrix, tmi->matrix[0][0], tmi->matrix[0][1], tmi->matrix[1][0], tmi->matrix[1][1], tmi->translate[0],
                    tmi->translate[1]);
}

void RB_CalcStretchTexMatrix(const waveForm_t *wf, float *matrix) {
    // The reciprocal makes a larger wave show a larger image. A value of 2 gives p = 0.5 and
    // offsets of 0.25, so coordinates 0 to 1 sample the middle half.
    const float p = 1.0f / EvaluateWave(wf);
    RB_SetTexMatrix(matrix, p, 0, 0, p, 0.5f - 0.5f * p, 0.5f - 0.5f * p);
}

// ===========================================================================
// stencil shadows: this library draws none
// ===========================================================================

#define MAX_EDGE_DEFS 32

static int numEdgeDefs[SHADER_MAX_VERTEXES];
static struct {
    int i2;
    int facing;
} edgeDefs[SHADER_MAX_VERTEXES][MAX_EDGE_DEFS];

void R_AddEdgeDef(int i1, int i2, int facing) {
    // An edge from a vertex out of range, or beyond the 32 kept per vertex, is dropped silently.
    if (i1 < 0 || i1 >= SHADER_MAX_VERTEXES || numEdgeDefs[i1] == MAX_EDGE_DEFS) return;
    edgeDefs[i1][numEdgeDefs[i1]].i2 = i2;
    edgeDefs[i1][numEdgeDefs[i1]].facing = facing;
    numEdgeDefs[i1]++;
}

void R_RenderShadowEdges(void) {}

void RB_ShadowTessEnd(void) {}

void RB_ShadowFinish(void) {}
