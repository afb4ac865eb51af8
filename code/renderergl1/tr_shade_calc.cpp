// tr_shade_calc.cpp -- per-vertex work of a batch before its stages draw:
// the vertex deforms of its shader, then, per stage, colours, alphas and
// texture coordinates. Wave look-ups go through R_TableIndex (tr_wave.cpp),
// so any time, phase or frequency a script or module hands in gives a
// defined index.
#include <math.h>
#include <string.h>

#include "renderergl1/tr_local.h"

// ===========================================================================
// vertex deforms
// ===========================================================================

void RB_CalcDeformVertexes(vertexDeform_t *ds) {
    const float *table = TableForFunc(ds->wave.func);
    float *xyz = tess.xyz[0], *normal = tess.normal[0];

    // With no frequency the wave depends on neither time nor position, so one displacement along
    // the normals is worked out once and shared by the batch. Spread plays no part in this branch.
    if (ds->wave.frequency == 0) {
        const float scale = ds->wave.base + table[R_TableIndex((double)ds->wave.phase * FUNCTABLE_SIZE)] * ds->wave.amplitude;
        for (int i = 0; i < tess.numVertexes; i++, xyz += 4, normal += 4) {
            vec3_t offset;
            VectorScale(normal, scale, offset);
            VectorAdd(xyz, offset, xyz);
        }
        return;
    }
    for (int i = 0; i < tess.numVertexes; i++, xyz += 4, normal += 4) {
        const float off = (xyz[0] + xyz[1] + xyz[2]) * ds->spread;
        // The sum of x, y and z times spread shifts the phase per vertex, so the wave travels
        // across the surface. The sum is made in double, which keeps the fraction of a cycle when
        // shaderTime has grown large.
        const double x = ((double)off + ds->wave.phase + tess.shaderTime * ds->wave.frequency) * FUNCTABLE_SIZE;
        const float scale = table[R_TableIndex(x)] * ds->wave.amplitude + ds->wave.base;
        vec3_t offset;
        VectorScale(normal, scale, offset);
        VectorAdd(xyz, offset, xyz);
    }
}

void RB_CalcDeformNormals(vertexDeform_t *ds) {
    float *xyz = tess.xyz[0], *normal = tess.normal[0];
    const double t = tess.shaderTime * ds->wave.frequency;
    for (int i = 0; i < tess.numVertexes; i++, xyz += 4, normal += 4) {
        const float x = 0.98f * xyz[0], y = 0.98f * xyz[1], z = 0.98f * xyz[2];
        normal[0] += ds->wave.amplitude * R_NoiseGet4f(x, y, z, t);
        // The shifts of 100 and 200 read the noise at other places, so the three components do not
        // all move by the same amount.
        normal[1] += ds->wave.amplitude * R_NoiseGet4f(x + 100, y, z, t);
        normal[2] += ds->wave.amplitude * R_NoiseGet4f(x + 200, y, z, t);
        // Adding noise changed the length, and the lighting and reflection code further down takes
        // the normals as unit vectors.
        const float scale = Y_rsqrt(DotProduct(normal, normal));
        VectorScale(normal, scale, normal);
    }
}

void RB_CalcBulgeVertexes(vertexDeform_t *ds) {
    const double now = backEnd.refdef.time * 0.001 * ds->bulgeSpeed;
    const float *st = tess.texCoords[0][0];
    float *xyz = tess.xyz[0], *normal = tess.normal[0];
    for (int i = 0; i < tess.numVertexes; i++, xyz += 4, st += 4, normal += 4) {
        // Radians become table entries: a phase of pi gives 512, half way round the sine. The
        // first texture coordinate sets the phase, so the bulge runs along s.
        const double x = ((double)(st[0] * ds->bulgeWidth) + now) * 162.9746551513672;  // 1024 / 2 pi
        const float scale = tr.sinTable[R_TableIndex(x)] * ds->bulgeHeight;
        VectorMA(xyz, scale, normal, xyz);
    }
}

// The autosprite's quad of one group, in the group's first vertex colour.
void RB_AutospriteStamp(int firstVertex, const vec3_t mid, const vec3_t left, const vec3_t up) {
    // A local copy, so the colour handed on does not point into the batch's own colour array.
    byte color[4];
    memcpy(color, tess.vertexColors[firstVertex], 4);
    // the quad stamp's vectors are not written
    RB_AddQuadStamp((float *)mid, (float *)left, (float *)up, color);
}

void RB_DeformTessGeometry(void) { RB_ApplyDeforms(tess.shader->deforms, tess.shader->numDeforms, true, ""); }

// ===========================================================================
// colours and alphas
// ===========================================================================

void RB_CalcColorFromEntity(byte *dstColors) {
    // Without an entity the colours keep what they held; the three functions after this one do the
    // same.
    if (!backEnd.currentEntity) return;
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) memcpy(dstColors, backEnd.currentEntity->e.shaderRGBA, 4);
}

void RB_CalcColorFromOneMinusEntity(byte *dstColors) {
    if (!backEnd.currentEntity) return;
    // Alpha is inverted along with the colours: an entity byte of 200 gives 55.
    const byte *c = backEnd.currentEntity->e.shaderRGBA;
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4)
        for (int k = 0; k < 4; k++) dstColors[k] = (byte)(255 - c[k]);
}

void RB_CalcAlphaFromEntity(byte *dstColors) {
    if (!backEnd.currentEntity) return;
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) dstColors[3] = backEnd.currentEntity->e.shaderRGBA[3];
}

void RB_CalcAlphaFromOneMinusEntity(byte *dstColors) {
    if (!backEnd.currentEntity) return;
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) dstColors[3] = (byte)(255 - backEnd.currentEntity->e.shaderRGBA[3]);
}

// v in [0, 1] (NaN reads as 0) times 255.
static inline float RB_Clamp255(float v) { return (v > 1.0f ? 1.0f : v >= 0.0f ? v : 0.0f) * 255; }

void RB_CalcWaveColor(const waveForm_t *wf, byte *dstColors) {
    float glow;
    // Noise and random waves add the phase to the time before the frequency scales both: phase
    // 0.5, time 2 and frequency 4 give 10.
    const double t = ((double)wf->phase + tess.shaderTime) * wf->frequency;
    if (wf->func == GF_NOISE) {
        glow = wf->base + R_NoiseGet4f(0, 0, 0, t) * wf->amplitude;
    } else if (wf->func == GF_RANDOM) {
        glow = wf->base + R_RandomOn(t) * wf->amplitude;
    } else {
        glow = EvaluateWave(wf) * tr.identityLight;
    }
    const byte v = (byte)(ri.ftol(RB_Clamp255(glow)) & 0xff);
    // One value serves the whole batch. Alpha is overwritten with 255 too, so a wave alpha has to
    // be written after the colour.
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) {
        dstColors[0] = dstColors[1] = dstColors[2] = v;
        dstColors[3] = 255;
    }
}

void RB_CalcWaveAlpha(const waveForm_t *wf, byte *dstColors) {
    // The conversion cuts the fraction off: a wave at 0.5 gives 127.5 and so 127. The colour bytes
    // are left alone.
    const byte v = (byte)(int)RB_Clamp255(EvaluateWave(wf));
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) dstColors[3] = v;
}

void RB_CalcDiffuseColor(byte *colors) {
    const trRefEntity_t *ent = backEnd.currentEntity ? backEnd.currentEntity : &tr.worldEntity;
    const int ambientInt = ent->ambientLightInt;
    const float *normal = tess.normal[0];
    for (int i = 0; i < tess.numVertexes; i++, normal += 4, colors += 4) {
        const float incoming = DotProduct(normal, ent->lightDir);
        // A vertex turned away from the light, or one whose dot product is NaN, takes the packed
        // ambient colour, and its alpha is whatever the fourth packed byte holds.
        if (!(incoming > 0)) {
            memcpy(colors, &ambientInt, 4);
            continue;
        }
        // Ambient plus the directed light scaled by the angle: ambient 40, directed 100 and
        // incoming 0.5 give 90.
        for (int k = 0; k < 3; k++) {
            const float v = ent->ambientLight[k] + incoming * ent->directedLight[k];
            // clamped before the conversion so a bright light cannot overflow it
            const int j = v >= 255.0f ? 255 : ri.ftol(v);
            colors[k] = (byte)(j > 255 ? 255 : j);
        }
        colors[3] = 255;
    }
}

static const vec3_t lightOrigin = {-960, 1980, 96};  // of specular alpha

void RB_CalcSpecularAlpha(byte *alphas) {
    const float *v = tess.xyz[0], *normal = tess.normal[0];
    // Starts at the first alpha byte and then steps by four, so the colours stay as they are.
    alphas += 3;
    for (int i = 0; i < tess.numVertexes; i++, v += 4, normal += 4, alphas += 4) {
        vec3_t lightDir, reflected, viewer;
        VectorSubtract(lightOrigin, v, lightDir);
        const float ilength = Y_rsqrt(DotProduct(lightDir, lightDir));
        VectorScale(lightDir, ilength, lightDir);

        const float d = DotProduct(normal, lightDir);
        // Mirrors the light direction about the normal, 2(N.L)N - L. The result has unit length
        // just when the normal has.
        for (int k = 0; k < 3; k++) reflected[k] = normal[k] * 2 * d - lightDir[k];

        VectorSubtract(backEnd.orient.viewOrigin, v, viewer);
        const float l = DotProduct(reflected, viewer) * Y_rsqrt(DotProduct(viewer, viewer));
        // The test has to come before the power: an even power would turn a negative cosine into a
        // highlight on the far side. NaN ends up here too.
        if (!(l >= 0)) {
            *alphas = 0;
            continue;
        }
        // The fourth power narrows the highlight: a cosine of 0.5 gives 0.0625 * 255, stored as
        // 15.
        const float power = l * l * l * l * 255;
        *alphas = power >= 255 ? 255 : (byte)(int)power;
    }
}

// Fog factors of every vertex, scaled into what is left of a colour byte.
template <int First, int Count>
static void RB_ModulateByFog(byte *colors) {
    float texCoords[SHADER_MAX_VERTEXES][2];
    RB_CalcFogTexCoords(texCoords[0]);
    for (int i = 0; i < tess.numVertexes; i++, colors += 4) {
        // A fog factor of 0.25 leaves three quarters, so a byte of 200 becomes 150. The bytes are
        // scaled in place, so they must hold the stage's final colours and alphas before this
        // runs.
        const float f = 1.0f - R_FogFactor(texCoords[i][0], texCoords[i][1]);
        for (int k = First; k < First + Count; k++) colors[k] = (byte)(int)(colors[k] * f);
    }
}

// The template arguments are the first channel and the number of channels: 0 to 2 are the colours,
// 3 is alpha.
void RB_CalcModulateColorsByFog(byte *colors) { RB_ModulateByFog<0, 3>(colors); }
void RB_CalcModulateAlphasByFog(byte *colors) { RB_ModulateByFog<3, 1>(colors); }
void RB_CalcModulateRGBAsByFog(byte *colors) { RB_ModulateByFog<0, 4>(colors); }

// ===========================================================================
// texture coordinates
// ===========================================================================

void RB_CalcEnvironmentTexCoords(float *st) {
    const float *v = tess.xyz[0], *normal = tess.normal[0];
    for (int i = 0; i < tess.numVertexes; i++, v += 4, normal += 4, st += 2) {
        vec3_t viewer;
        VectorSubtract(backEnd.orient.viewOrigin, v, viewer);
        const float ilength = Y_rsqrt(DotProduct(viewer, viewer));
        VectorScale(viewer, ilength, viewer);
        const float d = DotProduct(normal, viewer);
        // The y and z of the reflected view vector are moved from [-1, 1] to [0, 1], with t
        // flipped. Seen head on along x, y and z are 0 and the result is the centre, (0.5, 0.5).
        st[0] = 0.5f + (normal[1] * 2 * d - viewer[1]) * 0.5f;
        st[1] = 0.5f - (normal[2] * 2 * d - viewer[2]) * 0.5f;
    }
}

void RB_CalcTurbulentTexCoords(const waveForm_t *wf, float *st) {
    const double now = wf->phase + tess.shaderTime * wf->frequency;
    const float *v = tess.xyz[0];
    for (int i = 0; i < tess.numVertexes; i++, v += 4, st += 2) {
        // Position over 1024 is a phase in cycles, so 256 units along an axis are a quarter wave.
        // x and z push s, y pushes t, and the offsets add to the coordinates already there.
        st[0] += tr.sinTable[R_TableIndex(((v[0] + v[2]) * 1.0 / 1024 + now) * FUNCTABLE_SIZE)] * wf->amplitude;
        st[1] += tr.sinTable[R_TableIndex((v[1] * 1.0 / 1024 + now) * FUNCTABLE_SIZE)] * wf->amplitude;
    }
}

void RB_CalcScaleTexCoords(const float scale[2], float *st) {
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        st[0] *= scale[0];
        st[1] *= scale[1];
    }
}

void RB_CalcScrollTexCoords(const float scrollSpeed[2], float *st) {
    double s = scrollSpeed[0] * tess.shaderTime, t = scrollSpeed[1] * tess.shaderTime;
    // only the fraction counts, and it keeps the coordinates small
    s -= floor(s);
    // Floor also brings a negative scroll into [0, 1): speed -0.25 at 5 seconds gives -1.25, and
    // that becomes 0.75.
    t -= floor(t);
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        st[0] += (float)s;
        st[1] += (float)t;
    }
}

void RB_CalcTransformTexCoords(const tcMod_t *tmi, float *st) {
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        // Both results need the old pair, so it is read before st[0] is overwritten.
        const float s = st[0], t = st[1];
        st[0] = s * tmi->matrix[0][0] + t * tmi->matrix[1][0] + tmi->translate[0];
        st[1] = s * tmi->matrix[0][1] + t * tmi->matrix[1][1] + tmi->translate[1];
    }
}

void RB_CalcRotateTexCoords(float degsPerSecond, float *st) {
    // The angle is counted in table entries, 1024 to a full turn, so 90 degrees are 256.
    const double angle = -degsPerSecond * (2.844444513320923 * tess.shaderTime);  // 1024 / 360
    const int k = R_TableIndex(angle);
    // The cosine is the sine a quarter table further on, and the mask wraps the end of the table
    // back to its start.
    const float sinValue = tr.sinTable[k], cosValue = tr.sinTable[(k + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
    tcMod_t tmi{};
    tmi.matrix[0][0] = cosValue;
    tmi.matrix[1][0] = -sinValue;
    // The translation keeps the centre in place: (0.5, 0.5) goes through the matrix and comes out
    // as (0.5, 0.5).
    tmi.translate[0] = 0.5f - 0.5f * cosValue + 0.5f * sinValue;
    tmi.matrix[0][1] = sinValue;
    tmi.matrix[1][1] = cosValue;
    tmi.translate[1] = 0.5f - 0.5f * sinValue - 0.5f * cosValue;
    RB_CalcTransformTexCoords(&tmi, st);
}

void RB_CalcStretchTexCoords(const waveForm_t *wf, float *st) {
    const float value = EvaluateWave(wf);
    // a wave through 0 would divide by zero: the coordinates stay
    if (value == 0) return;
    // Scaling by the inverse makes a larger wave show a larger image: value 2 gives p 0.5 and
    // translate 0.25, so the range 0 to 1 shrinks to 0.25 to 0.75 about the fixed centre 0.5.
    const float p = 1.0f / value;
    tcMod_t tmi{};
    tmi.matrix[0][0] = p;
    tmi.matrix[1][0] = 0;
    tmi.translate[0] = 0.5f - 0.5f * p;
    tmi.matrix[0][1] = 0;
    tmi.matrix[1][1] = p;
    tmi.translate[1] = 0.5f - 0.5f * p;
    RB_CalcTransformTexCoords(&tmi, st);
}
