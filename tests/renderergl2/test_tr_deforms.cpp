// Vertex deforms on the processor, single wave values, fog modulation and
// the texture matrices, over the batch's arrays.
#include <gtest/gtest.h>
#include <math.h>

#include "renderergl2/batch_fixture.h"

namespace {

class Deforms : public BatchTest {
   protected:
    void SetUp() override {
        BatchTest::SetUp();
        backEnd.refdef.floatTime = 1.001;  // not a float: every deform runs here
        RB_BeginSurface(&sh, 0, 0);
    }
    // One deform of the shader, with the batch begun again.
    vertexDeform_t *Deform(int kind, waveForm_t wave = {GF_SIN, 0, 1, 0, 1}) {
        sh.deformCount = 1;
        sh.deforms[0] = vertexDeform_t{};
        sh.deforms[0].kind = kind;
        sh.deforms[0].wave = wave;
        RB_BeginSurface(&sh, 0, 0);
        return &sh.deforms[0];
    }
    // n vertexes at (i, 2i, 0) with normal +z, st (i / 8, 0).
    static void Vertexes(int n) {
        const vec3_t up = {0, 0, 1};
        for (int i = 0; i < n; i++) {
            VectorSet(tess.xyz[i], (float)i, 2.0f * i, 0);
            R_VaoPackNormal(tess.normal[i], up);
            tess.texCoords[i][0][0] = i / 8.0f;
            tess.color[i][0] = tess.color[i][3] = 65535;
        }
        tess.numVertexes = n;
    }
};

TEST_F(Deforms, WavesMoveAlongTheNormals) {
    // frequency 0: the phase alone picks the entry, the spread plays no part
    vertexDeform_t *ds = Deform(DEFORM_WAVE, {GF_SIN, 1, 2, 0.25f, 0});
    ds->spread = 0.3f;
    Vertexes(4);
    RB_DeformTessGeometry();
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(tess.xyz[i][2], 1 + 2 * tr.sinTable[256]) << i;

    // otherwise each vertex's phase is offset by its position
    ds->wave.frequency = 1;
    Vertexes(4);
    RB_DeformTessGeometry();
    for (int i = 0; i < 4; i++) {
        const double x = ((double)((3.0f * i) * 0.3f) + 0.25f + 1.001 * 1) * 1024;
        EXPECT_FLOAT_EQ(tess.xyz[i][2], 1 + 2 * tr.sinTable[R_TableIndex(x)]) << i;
    }

    // at a float time the one wave is the programs': nothing moves here
    backEnd.refdef.floatTime = 1.0;
    Vertexes(4);
    RB_DeformTessGeometry();
    EXPECT_EQ(tess.xyz[3][2], 0);
    int gen;
    float params[5];
    ComputeDeformValues(&gen, params);
    EXPECT_EQ(gen, DGEN_WAVE_SIN);
    EXPECT_EQ(params[2], 0.25f);
    EXPECT_EQ(params[4], 0.3f);
}

TEST_F(Deforms, AWaveAndANormalDeformBothRunHere) {
    backEnd.refdef.floatTime = 1.0;
    sh.deformCount = 2;
    sh.deforms[0] = vertexDeform_t{};
    sh.deforms[0].kind = DEFORM_WAVE;
    sh.deforms[0].wave = {GF_SQUARE, 3, 0, 0, 1};  // always 3
    sh.deforms[1] = vertexDeform_t{};
    sh.deforms[1].kind = DEFORM_NORMAL;
    sh.deforms[1].wave = {GF_NONE, 0, 0.5f, 0, 2};
    RB_BeginSurface(&sh, 0, 0);
    EXPECT_TRUE(ShaderNeedsCpuDeforms(&sh));
    int gen;
    float params[5];
    ComputeDeformValues(&gen, params);
    EXPECT_EQ(gen, DGEN_NONE);
    Vertexes(3);
    RB_DeformTessGeometry();
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(tess.xyz[i][2], 3) << i;
        vec3_t n;
        R_VaoUnpackNormal(n, tess.normal[i]);
        EXPECT_NEAR(VectorLength(n), 1, 2e-3) << i;
    }
    vec3_t first, second;
    R_VaoUnpackNormal(first, tess.normal[1]);
    R_VaoUnpackNormal(second, tess.normal[2]);
    EXPECT_FALSE(VectorCompare(first, second));  // the noise differs by position
}

TEST_F(Deforms, BulgeMoveAndProjectionShadow) {
    vertexDeform_t *ds = Deform(DEFORM_BULGE);
    ds->bulgeWidth = 1;
    ds->bulgeHeight = 4;
    ds->bulgeSpeed = 1;
    backEnd.refdef.time = 0;
    Vertexes(5);
    RB_DeformTessGeometry();
    // vertex 4: s = 0.5, index trunc(0.5 x 162.97466) = 81
    EXPECT_FLOAT_EQ(tess.xyz[4][2], 4 * tr.sinTable[81]);
    int gen;
    float params[5];
    ComputeDeformValues(&gen, params);  // not a float time: nothing for the programs
    EXPECT_EQ(gen, DGEN_NONE);
    backEnd.refdef.floatTime = 1.0;
    ComputeDeformValues(&gen, params);
    EXPECT_EQ(gen, DGEN_BULGE);
    EXPECT_EQ(params[1], 4);
    backEnd.refdef.floatTime = 1.001;

    ds = Deform(DEFORM_MOVE, {GF_SQUARE, 2, 0, 0, 1});
    VectorSet(ds->moveVector, 1, 0, -1);
    Vertexes(2);
    RB_DeformTessGeometry();
    EXPECT_EQ(tess.xyz[1][0], 3);
    EXPECT_EQ(tess.xyz[1][2], -2);

    // flattened onto the plane z = -10 along a light straight above
    Deform(DEFORM_PROJECTION_SHADOW);
    trRefEntity_t ent{};
    ent.e.shadowPlane = -10;
    VectorSet(ent.lightDir, 0, 0, 1);
    backEnd.currentEntity = &ent;
    Vertexes(2);
    tess.xyz[1][2] = 5;
    RB_DeformTessGeometry();
    EXPECT_EQ(tess.xyz[1][2], -10);
    EXPECT_EQ(tess.xyz[1][0], 1);
}

TEST_F(Deforms, AutospritesFaceTheViewer) {
    Deform(DEFORM_AUTOSPRITE);
    Vertexes(6);
    tess.numIndexes = 9;
    std::string out = TH_Printed([] { RB_DeformTessGeometry(); });
    EXPECT_NE(out.find("Autosprite shader textures/test/batch had odd vertex count\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Autosprite shader textures/test/batch had odd index count\n"), std::string::npos) << out;
    // one quad from the first four, around their middle (1.5, 3, 0)
    ASSERT_EQ(tess.numVertexes, 4);
    EXPECT_EQ(tess.numIndexes, 6);
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(tess.xyz[i][0], 1.5f) << i;  // in the view's left-up plane
        EXPECT_NEAR(fabsf(tess.xyz[i][1] - 3), sqrtf(1.5f * 1.5f + 9) * 0.707f, 1e-4) << i;
    }

    // a 1 x 4 strip seen edge-on turns about its long axis
    Deform(DEFORM_AUTOSPRITE2);
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 4}, {0, 0, 4}};
    for (int i = 0; i < 4; i++) VectorCopy(corners[i], tess.xyz[i]);
    tess.numVertexes = 4;
    const uint32_t quad[6] = {0, 1, 3, 3, 1, 2};
    memcpy(tess.indexes, quad, sizeof(quad));
    tess.numIndexes = 6;
    out = TH_Printed([] { RB_DeformTessGeometry(); });
    EXPECT_EQ(out, "");
    float zMin = 99, zMax = -99;
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(tess.xyz[i][0], 0.5f) << i;
        EXPECT_FLOAT_EQ(fabsf(tess.xyz[i][1]), 0.5f) << i;
        zMin = std::min(zMin, tess.xyz[i][2]);
        zMax = std::max(zMax, tess.xyz[i][2]);
    }
    EXPECT_EQ(zMax - zMin, 4);
}

TEST_F(Deforms, TextDeformsChangeNothing) {
    for (int kind = DEFORM_TEXT0; kind <= DEFORM_TEXT7; kind++) {
        Deform(kind);
        Vertexes(4);
        RB_DeformTessGeometry();
        EXPECT_EQ(tess.xyz[3][0], 3);
        EXPECT_EQ(tess.xyz[3][2], 0);
        EXPECT_EQ(tess.numVertexes, 4);
    }
}

TEST_F(Deforms, TextureMatrices) {
    float m[6];
    tess.shaderTime = 1;
    RB_CalcRotateTexMatrix(90, m);  // index -256: sine[768], sine[0]
    EXPECT_EQ(m[0], tr.sinTable[0]);
    EXPECT_EQ(m[1], tr.sinTable[768]);
    EXPECT_EQ(m[2], -tr.sinTable[768]);
    EXPECT_NEAR(m[4], 0, 1e-4);
    EXPECT_NEAR(m[5], 1, 1e-4);

    tess.shaderTime = 1.0e7;
    const float speeds[3][2] = {{0.37f, -1.3f}, {-0.001f, 123.456f}, {1, 1}};
    for (auto &speed : speeds) {
        RB_CalcScrollTexMatrix(speed, m);
        for (int k = 4; k < 6; k++) {
            EXPECT_GE(m[k], 0) << speed[0];
            EXPECT_LE(m[k], 1) << speed[0];
        }
        EXPECT_EQ(m[0], 1);
    }

    const waveForm_t two = {GF_SQUARE, 2, 0, 0, 1};
    RB_CalcStretchTexMatrix(&two, m);
    const float stretched[6] = {0.5f, 0, 0, 0.5f, 0.25f, 0.25f};
    for (int k = 0; k < 6; k++) EXPECT_EQ(m[k], stretched[k]) << k;

    texMod_t transform{};
    transform.matrix[0][0] = 1;
    transform.matrix[0][1] = 2;
    transform.matrix[1][0] = 3;
    transform.matrix[1][1] = 4;
    transform.translate[0] = 5;
    transform.translate[1] = 6;
    RB_CalcTransformTexMatrix(&transform, m);
    for (int k = 0; k < 6; k++) EXPECT_EQ(m[k], k + 1) << k;

    float amplitude, now;
    const waveForm_t turb = {GF_NONE, 0, 0.125f, 0.5f, 2};
    tess.shaderTime = 3;
    RB_CalcTurbulentFactors(&turb, &amplitude, &now);
    EXPECT_EQ(amplitude, 0.125f);
    EXPECT_EQ(now, 6.5f);
}

TEST_F(Deforms, SingleWaveValues) {
    tess.shaderTime = 0.75;
    tr.identityLight = 0.5f;
    const waveForm_t noise = {GF_NOISE, 0.5f, 0.4f, 0.25f, 2};
    EXPECT_FLOAT_EQ(RB_CalcWaveColorSingle(&noise), 0.5f + 0.4f * R_NoiseGet4f(0, 0, 0, (0.25f + 0.75) * 2));
    const waveForm_t random = {GF_RANDOM, 0.25f, 0.5f, 0, 3};
    EXPECT_FLOAT_EQ(RB_CalcWaveColorSingle(&random), 0.25f + 0.5f * R_RandomOn(0.75 * 3));
    // table waves carry the light scale and are clamped
    const waveForm_t bright = {GF_SQUARE, 3, 0, 0, 1};
    EXPECT_EQ(RB_CalcWaveColorSingle(&bright), 1);
    const waveForm_t half = {GF_SQUARE, 0.6f, 0, 0, 1};
    EXPECT_FLOAT_EQ(RB_CalcWaveColorSingle(&half), 0.3f);
    EXPECT_FLOAT_EQ(RB_CalcWaveAlphaSingle(&half), 0.6f);
    const waveForm_t below = {GF_SAWTOOTH, -2, 1, 0, 1};
    EXPECT_EQ(RB_CalcWaveAlphaSingle(&below), 0);

    // no table for these: a drop error naming the batch's shader
    for (int func : {GF_NONE, GF_RANDOM}) {
        const waveForm_t bad = {func, 0, 1, 0, 1};
        thError_t e = TH_Catch([&] { RB_CalcWaveAlphaSingle(&bad); });
        EXPECT_TRUE(e.raised) << func;
        EXPECT_EQ(std::string(e.text),
                  "TableForFunc called with invalid function '" + std::to_string(func) + "' in shader 'textures/test/batch'");
    }
}

TEST_F(Deforms, FogDarkensColoursWithDistance) {
    R_InitFogTable();
    fogs[1].tcScale = 1.0f / 64;
    RB_BeginSurface(&sh, 1, 0);
    Vertexes(2);
    VectorSet(tess.xyz[0], 0, 0, 0);
    VectorSet(tess.xyz[1], 0, 0, -4096);  // far along the view (model-view z)
    byte colors[2][4] = {{200, 100, 50, 77}, {200, 100, 50, 77}};
    RB_CalcModulateColorsByFog(colors[0]);
    EXPECT_EQ(colors[0][0], 200);  // at the eye: no fog
    EXPECT_EQ(colors[0][2], 50);
    EXPECT_LT(colors[1][0], 10);  // deep in the fog: its colour
    EXPECT_EQ(colors[1][3], 77);  // alpha unchanged
}

}  // namespace
