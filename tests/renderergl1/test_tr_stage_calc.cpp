// Vertex deforms and per-vertex colour, alpha, fog and texture-coordinate
// generation of the fixed-function library in process: one table per
// subject (the batch, the shader and entity fields, the time, the expected
// numbers), the drop error of a wave without a table, and hostile values
// drawn through the recording iterator.
#include <cfloat>
#include <climits>

#include "renderergl1/tess_fixture.h"

// Checks the stage calculations by putting known values straight into the global tess batch,
// calling one RB_ function and comparing what it left there. Batch() restarts the batch and fills
// positions, normals and coordinates by hand; Deform() puts one deform on the test shader, which
// RB_DeformTessGeometry then applies. Most tests walk a table whose rows carry a setup or run
// lambda and the expected numbers. Since tess, tr, backEnd and the test shader are shared globals,
// each loop resets the fields its rows change before the next row. The last test goes through
// Begin, Draw and End instead, with a hook that runs the calculations on the drawn batch.
class GL1StageCalcTest : public GL1TessTest {
   protected:
    trRefEntity_t entity{};
    worldData_t world{};
    // The tests select a fog by index through tess.fogNum, and they use index 1; entry 0 stays
    // zeroed.
    worldFog_t fogs[2]{};

    void SetUp() override {
        GL1TessTest::SetUp();
        world.numfogs = 2;
        world.fogs = fogs;
        tr.world = &world;
    }
    // world is a member of this fixture, so the global pointer is cleared before the object goes
    // away and would otherwise dangle.
    void TearDown() override {
        tr.world = nullptr;
        GL1TessTest::TearDown();
    }
    // A batch of the given positions, each with the normal and st given.
    void Batch(const std::vector<std::array<float, 3>> &xyz, std::array<float, 3> normal = {0, 0, 1},
               std::vector<std::array<float, 2>> st = {}) {
        // The vertex count is set by hand and no indexes are added, so a test whose deform works
        // on indexes must set numIndexes itself, and the indexes too where their order matters.
        ClearBatch();
        Begin();
        tess.numVertexes = (int)xyz.size();
        for (size_t i = 0; i < xyz.size(); i++) {
            for (int k = 0; k < 3; k++) tess.xyz[i][k] = xyz[i][k], tess.normal[i][k] = normal[k];
            // The coordinates go to two places: the stage's svars.texcoords here and the batch's
            // own texCoords on the next line. When st is shorter than xyz, the remaining vertexes
            // keep whatever ClearBatch and Begin left.
            if (i < st.size()) tess.svars.texcoords[0][i][0] = st[i][0], tess.svars.texcoords[0][i][1] = st[i][1];
            if (i < st.size()) tess.texCoords[i][0][0] = st[i][0], tess.texCoords[i][0][1] = st[i][1];
        }
    }
    // Replaces the whole list, because a count of 1 hides whatever later slots still hold.
    void Deform(vertexDeform_t d) {
        testShader.numDeforms = 1;
        testShader.deforms[0] = d;
    }
    static std::array<float, 3> Xyz(int i) { return {tess.xyz[i][0], tess.xyz[i][1], tess.xyz[i][2]}; }
    static std::array<byte, 4> Color(int i) {
        return {tess.svars.colors[i][0], tess.svars.colors[i][1], tess.svars.colors[i][2], tess.svars.colors[i][3]};
    }
};

static waveForm_t TS_Wave(int func, float base, float amplitude, float phase, float frequency) {
    return waveForm_t{func, base, amplitude, phase, frequency};
}
// Fields other than kind and wave are zero, so a caller that needs spread or moveVector sets it
// afterwards.
static vertexDeform_t TS_WaveDeform(int kind, waveForm_t wave) {
    vertexDeform_t d{};
    d.kind = kind;
    d.wave = wave;
    return d;
}

TEST_F(GL1StageCalcTest, Deforms) {
    const std::vector<std::array<float, 3>> three = {{0, 0, 0}, {10, 20, 30}, {-7, 3, 1}};
    // A phase of 0.25 in a table of 1024 entries is index 256, which is the entry the first row
    // reads.
    const float sin256 = tr.sinTable[256];
    struct row_t {
        const char *title;
        std::function<void()> setup;
        std::function<void()> check;
        const char *printed;
    };
    // setup runs before the deform and check after it. An empty printed text means the row makes
    // no claim about console output.
    const row_t rows[] = {
        {"wave of frequency 0 moves all alike at any time",
         [&] {
             // The spread of 0.1 would give each vertex its own phase, but with frequency 0 it
             // must be ignored along with the time. Every z therefore rises by the same base 1
             // plus 2 times the table's value.
             vertexDeform_t d = TS_WaveDeform(DEFORM_WAVE, TS_Wave(GF_SIN, 1, 2, 0.25f, 0));
             d.spread = 0.1f;
             Deform(d);
             Batch(three);
             tess.shaderTime = 1234.5;
         },
         [&] {
             for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(tess.xyz[i][2], three[i][2] + 1 + 2 * sin256) << i;
             EXPECT_EQ(tess.xyz[1][0], 10.0f);
         },
         ""},
        {"wave with spread and time",
         [&] {
             vertexDeform_t d = TS_WaveDeform(DEFORM_WAVE, TS_Wave(GF_SAWTOOTH, 0, 1, 0.125f, 0.5f));
             d.spread = 0.01f;
             Deform(d);
             Batch(three);
             // For vertex 0 the sum is 0, so k = (0.125 + 0.5 * 0.25) * 1024 = 256. For vertex 1
             // the sum is 60, which adds 0.6 and gives 0.85 * 1024 = 870 after truncation.
             tess.shaderTime = 0.25;
         },
         [&] {
             // k = ((x + y + z) * spread + phase + frequency * time) * 1024
             const int k1 = (int)((60 * 0.01f + 0.125 + 0.125) * 1024) & 1023;
             EXPECT_FLOAT_EQ(tess.xyz[1][2], 30 + tr.sawToothTable[k1]);
             EXPECT_FLOAT_EQ(tess.xyz[0][2], 0 + tr.sawToothTable[256]);
         },
         ""},
        {"static bulge depends only on s",
         [&] {
             vertexDeform_t d{};
             d.kind = DEFORM_BULGE;
             d.bulgeWidth = 0.5f, d.bulgeHeight = 3, d.bulgeSpeed = 0;
             Deform(d);
             // Vertexes 0 and 1 share s = 1.5 but differ in position and t, so they must move by
             // the same amount: index 122. Vertex 2 has s = 0.25 and index 20. The normals point
             // along +x, so x is what changes.
             Batch({{0, 0, 0}, {50, 0, 9}, {0, 0, 0}}, {1, 0, 0}, {{1.5f, 0}, {1.5f, 7}, {0.25f, 0}});
             // With bulgeSpeed 0 this large time must have no effect on the result.
             backEnd.refdef.time = 987654;
         },
         [&] {
             const float h = tr.sinTable[(int)(1.5f * 0.5f * 162.9746551513672) & 1023] * 3;
             EXPECT_FLOAT_EQ(tess.xyz[0][0], h);
             EXPECT_FLOAT_EQ(tess.xyz[1][0], 50 + h);
             EXPECT_FLOAT_EQ(tess.xyz[2][0], tr.sinTable[(int)(0.25f * 0.5f * 162.9746551513672) & 1023] * 3);
         },
         ""},
        {"text0 leaves the vertexes",
         [&] {
             vertexDeform_t d{};
             d.kind = DEFORM_TEXT0;
             Deform(d);
             Batch(three);
         },
         [&] {
             for (int i = 0; i < 3; i++) EXPECT_EQ(Xyz(i), three[i]);
         },
         ""},
        {"move adds the vector times the wave",
         [&] {
             // The wave is 0 + 1 * 0.25 = 0.25, so the vector (1, 2, 3) adds (0.25, 0.5, 0.75) to
             // each vertex.
             vertexDeform_t d = TS_WaveDeform(DEFORM_MOVE, TS_Wave(GF_SAWTOOTH, 0, 1, 0.25f, 0));
             VectorSet(d.moveVector, 1, 2, 3);
             Deform(d);
             Batch(three);
         },
         [&] {
             EXPECT_FLOAT_EQ(tess.xyz[1][0], 10.25f);
             EXPECT_FLOAT_EQ(tess.xyz[1][1], 20.5f);
             EXPECT_FLOAT_EQ(tess.xyz[1][2], 30.75f);
         },
         ""},
        {"normal noise keeps unit normals",
         [&] {
             // This deform changes normals alone, so the check also compares a position with its
             // input.
             Deform(TS_WaveDeform(DEFORM_NORMAL, TS_Wave(GF_SIN, 0, 0.5f, 0, 2)));
             Batch(three);
             tess.shaderTime = 3.3;
         },
         [&] {
             for (int i = 0; i < 3; i++) EXPECT_NEAR(VectorLength(tess.normal[i]), 1, 0.01) << i;
             EXPECT_EQ(Xyz(1), three[1]);
         },
         ""},
        {"autosprite on 6 vertexes makes two groups",
         [&] {
             vertexDeform_t d{};
             d.kind = DEFORM_AUTOSPRITE;
             Deform(d);
             // Six vertexes are one whole quad and half of another. The count is rounded up to two
             // groups of four, which gives 8 vertexes and 2 * 6 indexes, and a warning is printed.
             Batch({{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}, {0, 9, 9}, {0, 11, 9}});
             tess.numIndexes = 6;
         },
         [&] {
             EXPECT_EQ(tess.numVertexes, 8);
             EXPECT_EQ(tess.numIndexes, 12);
             // the first quad about its centre (0, 0, 0), radius sqrt(2) * 0.707
             EXPECT_NEAR(tess.xyz[0][1], 0.99985f, 1e-4);
             EXPECT_NEAR(tess.xyz[0][2], 0.99985f, 1e-4);
         },
         "Autosprite shader tess had odd vertex count\n"},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.title);
        // Clears the previous row's deform, so a row's result comes from its own setup.
        testShader.numDeforms = 0;
        row.setup();
        const std::string printed = TH_Printed([] { RB_DeformTessGeometry(); });
        row.check();
        if (row.printed[0]) {
            EXPECT_NE(printed.find(row.printed), std::string::npos) << printed;
        }
    }
}

// The quad is 1 wide and 8 long, so the deform has to find the two short edges and rebuild the
// corners around the long axis. Which end of an edge goes to which side depends on the order in
// which the indexes visit it, so reversing that order mirrors y.
TEST_F(GL1StageCalcTest, Autosprite2TurnsQuadsByTheirIndexOrder) {
    // a long quad along z; its short edges (0,1) and (2,3)
    const std::vector<std::array<float, 3>> quad = {{0, -0.5f, -4}, {0, 0.5f, -4}, {0, 0.5f, 4}, {0, -0.5f, 4}};
    vertexDeform_t d{};
    d.kind = DEFORM_AUTOSPRITE2;
    Deform(d);
    // The first order runs along the short edge from 0 to 1 and leaves vertex 0 at y = -0.5. The
    // second runs from 1 to 0, so vertexes 0 and 1 trade sides while z stays at -4.
    const struct {
        uint32_t indexes[6];
        float y0;  // vertex 0's new y
    } rows[] = {{{0, 1, 2, 0, 2, 3}, -0.5f}, {{1, 0, 3, 3, 2, 1}, 0.5f}};
    for (const auto &row : rows) {
        // The deform rewrites the positions in place, so each row has to start from the original
        // quad.
        Batch(quad);
        memcpy(tess.indexes, row.indexes, sizeof(row.indexes));
        tess.numIndexes = 6;
        RB_DeformTessGeometry();
        EXPECT_NEAR(tess.xyz[0][1], row.y0, 1e-6);
        EXPECT_NEAR(tess.xyz[1][1], -row.y0, 1e-6);
        EXPECT_NEAR(tess.xyz[0][2], -4, 1e-6);
        EXPECT_EQ(tess.numVertexes, 4);
    }
}

TEST_F(GL1StageCalcTest, AWaveWithoutATableIsADropError) {
    // GF_RANDOM is a real function that has no table, while 99 is no function at all. Both must
    // end in the same error, and the message carries the number.
    const vertexDeform_t deforms[] = {TS_WaveDeform(DEFORM_WAVE, TS_Wave(GF_RANDOM, 0, 1, 0, 1)),
                                      TS_WaveDeform(DEFORM_MOVE, TS_Wave(GF_RANDOM, 0, 1, 0, 1)),
                                      TS_WaveDeform(DEFORM_MOVE, TS_Wave(99, 0, 1, 0, 1))};
    for (const vertexDeform_t &d : deforms) {
        Deform(d);
        Batch({{0, 0, 0}});
        thError_t e = TH_Catch([] { RB_DeformTessGeometry(); });
        EXPECT_TRUE(e.raised);
        EXPECT_EQ(e.level, ERRLVL_DROP);
        char expected[128];
        snprintf(expected, sizeof(expected), "TableForFunc called with invalid function '%d' in shader 'tess'", d.wave.func);
        EXPECT_STREQ(e.text, expected);
    }
    Batch({{0, 0, 0}});
    const waveForm_t random = TS_Wave(GF_RANDOM, 0, 1, 0, 1);
    // Alpha looks its wave up in a table and so raises the error. Colour has its own path for a
    // random wave, which is why the next line expects none.
    EXPECT_TRUE(TH_Catch([&] { RB_CalcWaveAlpha(&random, tess.svars.colors[0]); }).raised);
    EXPECT_FALSE(TH_Catch([&] { RB_CalcWaveColor(&random, tess.svars.colors[0]); }).raised);
}

TEST_F(GL1StageCalcTest, ColoursAndAlphas) {
    // Points into the global batch, so it stays valid across the Batch() calls made for the rows.
    byte *colors = tess.svars.colors[0];
    struct row_t {
        const char *title;
        std::function<void()> run;
        std::array<byte, 4> first;  // the colour of vertex 0
        bool uniform = true;        // vertex 1 gets the same alpha
    };
    const row_t rows[] = {
        {"a table wave is scaled by the identity light",
         [&] {
             tr.identityLight = 0.5f;
             // The value is 0.8 * 0.5 = 0.4, and 0.4 * 255 = 102. Amplitude 0 leaves the base
             // alone to decide the result.
             const waveForm_t w = TS_Wave(GF_SAWTOOTH, 0.8f, 0, 0, 0);
             RB_CalcWaveColor(&w, colors);
         },
         {102, 102, 102, 255}},
        {"a noise wave is not",
         [&] {
             tr.identityLight = 0.5f;
             // Amplitude 0 removes the noise itself, leaving 0.8 * 255 = 204; scaling by the
             // identity light of 0.5 would have given 102.
             const waveForm_t w = TS_Wave(GF_NOISE, 0.8f, 0, 0, 0);
             RB_CalcWaveColor(&w, colors);
         },
         {204, 204, 204, 255}},
        {"nor a random one",
         [&] {
             tr.identityLight = 0.5f;
             const waveForm_t w = TS_Wave(GF_RANDOM, 0.8f, 0, 0, 0);
             RB_CalcWaveColor(&w, colors);
         },
         {204, 204, 204, 255}},
        {"1.2 clamps to white",
         [&] {
             const waveForm_t w = TS_Wave(GF_SAWTOOTH, 1.2f, 0, 0, 0);
             RB_CalcWaveColor(&w, colors);
         },
         {255, 255, 255, 255}},
        {"-0.5 clamps to black",
         [&] {
             const waveForm_t w = TS_Wave(GF_SAWTOOTH, -0.5f, 0, 0, 0);
             RB_CalcWaveColor(&w, colors);
         },
         {0, 0, 0, 255}},
        {"wave alpha truncates",
         [&] {
             // The square wave starts at 1, so the value is 0.5 and 127.5 truncates to 127. Red,
             // green and blue keep the fill value 9 because only alpha is written.
             const waveForm_t w = TS_Wave(GF_SQUARE, 0, 0.5f, 0, 0);
             RB_CalcWaveAlpha(&w, colors);
         },
         {9, 9, 9, 127}},
        {"diffuse facing away is the packed ambient",
         [&] {
             // The light direction is +z, so a normal of -z gets no directed light. The four
             // packed bytes are then copied as they are, including the alpha of 40; the lit row
             // below gets 10 + 100 = 110, 20 + 300 clamped to 255, 30 + 0, and alpha 255.
             tess.normal[0][2] = tess.normal[1][2] = -1;
             RB_CalcDiffuseColor(colors);
         },
         {10, 20, 30, 40}},
        {"diffuse facing the light", [&] { RB_CalcDiffuseColor(colors); }, {110, 255, 30, 255}},
        {"specular alpha towards the viewer",
         [&] {
             // Vertex 0 is at the origin and the viewer stands at the light's place, so normal,
             // light and view directions coincide and the highlight is at its strongest.
             VectorCopy(backEnd.orient.viewOrigin, tess.normal[0]);
             VectorNormalize(tess.normal[0]);
             RB_CalcSpecularAlpha(colors);
         },
         {9, 9, 9, 254},
         false},  // the fast reciprocal square root leaves l just below 1
        {"specular alpha facing away is 0",
         [&] {
             // The normal still points at the light, but the viewer moves to the opposite side, so
             // the reflection runs away from the viewer and alpha must be 0.
             VectorSet(tess.normal[0], -960, 1980, 96);
             VectorNormalize(tess.normal[0]);
             VectorScale(backEnd.orient.viewOrigin, -1, backEnd.orient.viewOrigin);
             RB_CalcSpecularAlpha(colors);
         },
         {9, 9, 9, 0},
         false},
        {"entity colour", [&] { RB_CalcColorFromEntity(colors); }, {1, 2, 3, 200}},
        {"one minus entity colour", [&] { RB_CalcColorFromOneMinusEntity(colors); }, {254, 253, 252, 55}},
        {"entity alpha", [&] { RB_CalcAlphaFromEntity(colors); }, {9, 9, 9, 200}},
        {"one minus entity alpha", [&] { RB_CalcAlphaFromOneMinusEntity(colors); }, {9, 9, 9, 55}},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.title);
        Batch({{0, 0, 0}, {1, 1, 1}});
        // The value 9 marks bytes a function did not write, which is how the alpha rows show that
        // the colour is left alone.
        memset(tess.svars.colors, 9, sizeof(tess.svars.colors));
        // Some rows set this to 0.5, so it goes back to 1 before each row.
        tr.identityLight = 1;
        entity = {};
        const byte rgba[4] = {1, 2, 3, 200}, ambient[4] = {10, 20, 30, 40};
        memcpy(entity.e.shaderRGBA, rgba, 4);
        // The packed ambient is four bytes in an int, so it is copied byte by byte, without
        // depending on the machine's byte order. It is kept beside the float ambient set on the
        // next line.
        memcpy(&entity.ambientLightInt, ambient, 4);
        VectorSet(entity.ambientLight, 10, 20, 30);
        VectorSet(entity.directedLight, 100, 300, 0);
        VectorSet(entity.lightDir, 0, 0, 1);
        backEnd.currentEntity = &entity;
        VectorSet(backEnd.orient.viewOrigin, -960, 1980, 96);  // the specular light's place
        row.run();
        EXPECT_EQ(Color(0), row.first);
        if (row.uniform) {
            EXPECT_EQ(Color(1)[3], row.first[3]) << "every vertex";
        }
    }
    backEnd.currentEntity = nullptr;
    memset(tess.svars.colors, 9, sizeof(tess.svars.colors));
    RB_CalcColorFromEntity(colors);
    EXPECT_EQ(Color(0), (std::array<byte, 4>{9, 9, 9, 9})) << "no entity writes nothing";
}

TEST_F(GL1StageCalcTest, FogCoordinates) {
    // fog 1 lies below z = 0 (its surface plane faces down: t = -z)
    fogs[1].hasSurface = 1;
    // With the normal (0, 0, -1) a vertex at z = -5 has depth 5, and an eye at z = -10 has depth
    // 10 and so is inside the fog.
    fogs[1].surface[2] = -1;
    fogs[1].tcScale = 0.125f;
    backEnd.orient.modelMatrix[10] = -1;
    // s is z * 0.125 + 1/512 and does not depend on the eye. t is 1/32 for no fog and 31/32 for
    // full fog. In between, with the eye 10 outside and the vertex 5 deep, the fogged share is 5 /
    // (5 + 10), so t = 1/32 + 10/32 = 11/32.
    const struct {
        const char *title;
        float eyeZ, vertexZ;
        float s, t;
    } rows[] = {
        {"inside, above the surface", -10, 5, 5 * 0.125f + 1.0f / 512, 1.0f / 32},
        {"inside, below it", -10, -5, -5 * 0.125f + 1.0f / 512, 31.0f / 32},
        {"outside, depth below 1", 10, -0.5f, -0.5f * 0.125f + 1.0f / 512, 1.0f / 32},
        {"outside, deeper", 10, -5, -5 * 0.125f + 1.0f / 512, 1.0f / 32 + 30.0f / 32 * 5 / 15},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        Batch({{0, 0, row.vertexZ}});
        tess.fogNum = 1;
        // The eye is set both in world and in entity space, so the two views of it agree.
        backEnd.viewParms.orient.origin[2] = row.eyeZ;
        backEnd.orient.viewOrigin[2] = row.eyeZ;
        RB_CalcFogTexCoords(tess.svars.texcoords[0][0]);
        EXPECT_FLOAT_EQ(tess.svars.texcoords[0][0][0], row.s);
        EXPECT_FLOAT_EQ(tess.svars.texcoords[0][0][1], row.t);
    }
    // fading by the fog factor of those coordinates
    Batch({{0, 0, -2}});
    tess.fogNum = 1;
    backEnd.viewParms.orient.origin[2] = backEnd.orient.viewOrigin[2] = -10;
    // Flips the sign of the distance, so a vertex at z = -2 gets s = 2 * 0.125 + 1/512, a positive
    // distance that really fades.
    backEnd.orient.modelMatrix[10] = 1;  // distance grows downwards
    RB_CalcFogTexCoords(tess.svars.texcoords[0][0]);
    const float f = R_FogFactor(tess.svars.texcoords[0][0][0], tess.svars.texcoords[0][0][1]);
    // With a factor near 0 the colours would hardly change and the comparisons below would prove
    // nothing.
    ASSERT_GT(f, 0.1f);
    const byte faded = (byte)(int)(200 * (1 - f));
    memset(tess.svars.colors, 200, sizeof(tess.svars.colors));
    // The three calls work on the same colours in turn. The first fades red, green and blue and
    // leaves alpha at 200, the second fades alpha once, and the third fades it again, hence faded
    // * (1 - f) at the end.
    RB_CalcModulateColorsByFog(tess.svars.colors[0]);
    EXPECT_EQ(Color(0), (std::array<byte, 4>{faded, faded, faded, 200}));
    RB_CalcModulateAlphasByFog(tess.svars.colors[0]);
    EXPECT_EQ(Color(0)[3], faded);
    RB_CalcModulateRGBAsByFog(tess.svars.colors[0]);
    EXPECT_EQ(Color(0)[3], (byte)(int)(faded * (1 - f)));
}

TEST_F(GL1StageCalcTest, TextureCoordinates) {
    float *st = tess.svars.texcoords[0][0];
    struct row_t {
        const char *title;
        double time;
        std::array<float, 2> in;
        std::function<void()> run;
        std::array<float, 2> out;
        float tolerance;
    };
    const row_t rows[] = {
        {"scroll 0.5 per second for 3.25 s adds 0.625",
         3.25,
         {0.1f, 0.2f},
         [&] {
             // The offset is 0.5 * 3.25 = 1.625; its whole part is dropped because textures repeat
             // every 1, so 0.1 becomes 0.725.
             const float speed[2] = {0.5f, 0.5f};
             RB_CalcScrollTexCoords(speed, st);
         },
         {0.725f, 0.825f},
         1e-6f},
        {"rotate 90 degrees per second for 1 s", 1, {1, 0.5f}, [&] { RB_CalcRotateTexCoords(90, st); }, {0.5f, 0}, 0.01f},
        {"stretch by 2 zooms about the centre",
         0,
         {1, 0.5f},
         [&] {
             // The coordinates are scaled by 1 / 2 about 0.5, so s = (1 - 0.5) * 0.5 + 0.5 = 0.75,
             // and a t of 0.5 stays where it is.
             const waveForm_t w = TS_Wave(GF_SAWTOOTH, 2, 0, 0, 0);
             RB_CalcStretchTexCoords(&w, st);
         },
         {0.75f, 0.5f},
         1e-6f},
        {"stretch by 0 leaves the coordinates",
         0,
         {0.3f, 0.7f},
         [&] {
             // The scale is the reciprocal of the wave, which does not exist for 0, so the
             // coordinates must come back unchanged and finite.
             const waveForm_t w = TS_Wave(GF_SAWTOOTH, 0, 0, 0, 0);
             RB_CalcStretchTexCoords(&w, st);
         },
         {0.3f, 0.7f},
         0},
        {"scale",
         0,
         {0.5f, 2},
         [&] {
             const float scale[2] = {4, 0.25f};
             RB_CalcScaleTexCoords(scale, st);
         },
         {2, 0.5f},
         0},
        {"transform",
         0,
         {1, 2},
         [&] {
             tcMod_t m{};
             // The first index is the input coordinate and the second the output one: s = 1 * 1 +
             // 2 * 2 + 0.5 = 5.5 and t = 1 * 3 + 2 * 4 - 1 = 10.
             m.matrix[0][0] = 1, m.matrix[1][0] = 2, m.matrix[0][1] = 3, m.matrix[1][1] = 4;
             m.translate[0] = 0.5f, m.translate[1] = -1;
             RB_CalcTransformTexCoords(&m, st);
         },
         {5.5f, 10},
         0},
        {"turbulence of amplitude 0",
         7,
         {0.25f, 0.75f},
         [&] {
             const waveForm_t w = TS_Wave(GF_SIN, 0, 0, 0.1f, 1);
             RB_CalcTurbulentTexCoords(&w, st);
         },
         {0.25f, 0.75f},
         0},
        {"environment map seen head on", 0, {0, 0}, [&] { RB_CalcEnvironmentTexCoords(st); }, {0.5f, 0.5f}, 1e-3f},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.title);
        Batch({{0, 0, 0}}, {1, 0, 0});
        // The viewer is on the +x axis, straight along the normal given to Batch(), so the
        // reflected direction has no sideways part and the environment row lands on the middle,
        // 0.5.
        VectorSet(backEnd.orient.viewOrigin, 10, 0, 0);
        tess.shaderTime = row.time;
        // Written after Batch(), because the functions that modify coordinates read and write them
        // in place.
        st[0] = row.in[0], st[1] = row.in[1];
        row.run();
        EXPECT_NEAR(st[0], row.out[0], row.tolerance);
        EXPECT_NEAR(st[1], row.out[1], row.tolerance);
        EXPECT_TRUE(std::isfinite(st[0]) && std::isfinite(st[1]));
    }
}

// Values from scripts, modules and a long-running clock: every look-up
// stays defined (the sanitizer preset reports an out-of-range conversion)
// and every read stays inside the batch.
TEST_F(GL1StageCalcTest, HostileValuesDrawClean) {
    // It is static so that the hook below, a lambda without captures, can still use it.
    static const waveForm_t far = TS_Wave(GF_SIN, 0.5f, 1, 1e20f, 1e10f);
    // The recording iterator runs this hook on a batch before recording it, so the deforms and
    // generators see what the draw really produced.
    ts_beforeRecord = [] {
        RB_DeformTessGeometry();
        byte *colors = tess.svars.colors[0];
        float *st = tess.svars.texcoords[0][0];
        for (int func = GF_SIN; func <= GF_RANDOM; func++) {
            waveForm_t w = far;
            w.func = func;
            RB_CalcWaveColor(&w, colors);
            // A random wave has no table and would end in a drop error here and in the stretch
            // below, so only the colour function receives it.
            if (func != GF_RANDOM) RB_CalcWaveAlpha(&w, colors);
            if (func != GF_RANDOM) RB_CalcStretchTexCoords(&w, st);
        }
        RB_CalcRotateTexCoords(1e9f, st);
        RB_CalcTurbulentTexCoords(&far, st);
        const waveForm_t turbulent = TS_Wave(GF_SIN, 0, 1e30f, 0.5f, 3);
        RB_CalcTurbulentTexCoords(&turbulent, st);
        const float speed[2] = {1e30f, -1e30f};
        RB_CalcScrollTexCoords(speed, st);
        RB_CalcDiffuseColor(colors);
        RB_CalcSpecularAlpha(colors);
        RB_CalcEnvironmentTexCoords(st);
        RB_CalcModulateRGBAsByFog(colors);
    };
    vertexDeform_t wave = TS_WaveDeform(DEFORM_WAVE, far), normal = TS_WaveDeform(DEFORM_NORMAL, far), bulge{},
                   move = TS_WaveDeform(DEFORM_MOVE, far), sprite{}, sprite2{};
    bulge.kind = DEFORM_BULGE, bulge.bulgeWidth = 1e30f, bulge.bulgeSpeed = 1e10f, bulge.bulgeHeight = 1;
    wave.spread = 1e30f;
    sprite.kind = DEFORM_AUTOSPRITE, sprite2.kind = DEFORM_AUTOSPRITE2;
    fogs[1].hasSurface = 1;
    fogs[1].surface[2] = 1;
    fogs[1].tcScale = 1e30f;
    const struct {
        const char *title;
        double sceneTime;   // seconds
        double shaderTime;  // NaN: an entity's shader time of NaN
        vertexDeform_t deforms[3];
    } rows[] = {
        {"a scene time of 10^12 s", 1e12, 0, {wave, normal, bulge}},
        {"an entity shader time of NaN", 5, NAN, {move, wave, bulge}},
        {"sprites over 999 vertexes", 1e12, 0, {sprite2, sprite, normal}},
        {"an infinite shader time", 5, INFINITY, {sprite, move, wave}},
    };
    // the last, partial group's shortest edges run to the unused slot 999
    tsFace_t face = TS_Face(999, {0, 1, 2, 0, 2, 3});
    float *last = face.face()->points[0] + 996 * FACE_VERTEX_SIZE;
    // The three vertexes get 500 on x, y and z in turn, so they lie about 707 apart but only 500
    // from the zeroed slot 999. A sprite deform that picks the shortest edges of this group
    // therefore picks edges that end in the unused slot.
    for (int i = 0; i < 3; i++, last += FACE_VERTEX_SIZE) last[0] = last[1] = last[2] = 0, last[i] = 500;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        ts_batches.clear();
        testShader.numDeforms = 3;
        memcpy(testShader.deforms, row.deforms, sizeof(row.deforms));
        backEnd.refdef.floatTime = (float)row.sceneTime;
        // 10^12 s in milliseconds does not fit an int and converting it would be undefined, so it
        // is capped; 5 s simply becomes 5000.
        backEnd.refdef.time = row.sceneTime > INT_MAX / 1000 ? INT_MAX : (int)(row.sceneTime * 1000);
        entity = {};
        // The entity was just zeroed, so its axes have length 0 while this flag asks for their
        // length to be taken into account.
        entity.e.nonNormalizedAxes = 1;
        backEnd.currentEntity = &entity;
        // Fog 1 is the one given the huge tcScale above, so the fog modulation in the hook meets
        // it.
        Begin(1);
        // Set after Begin(), which would otherwise overwrite it. A 0 in the table means the time
        // from Begin() is kept.
        if (row.shaderTime != 0) tess.shaderTime = row.shaderTime;
        std::string printed;
        thError_t e = TH_Catch([&] { printed = TH_Printed([&] { Draw(face.face()), End(); }); });
        EXPECT_FALSE(e.raised) << e.text;
        EXPECT_FALSE(ts_batches.empty());
        for (int k = 0; k < 3; k++) EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][k], 0.0f) << "the last slot stays unwritten";
        EXPECT_EQ(tess.indexes[SHADER_MAX_INDEXES - 1], 0u);
        // 999 is not a multiple of 4, so the warning must appear. It is checked for the row where
        // this deform comes first and sees the face's own vertex count.
        if (row.deforms[0].kind == DEFORM_AUTOSPRITE2) {
            EXPECT_NE(printed.find("Autosprite2 shader tess had odd vertex count"), std::string::npos) << printed;
        }
        // Puts the slot back to zero, so a stray write in one row is not reported again by the
        // rows after it.
        memset(tess.xyz[SHADER_MAX_VERTEXES - 1], 0, sizeof(tess.xyz[0]));
    }
    // deforms on an empty batch
    ts_batches.clear();
    testShader.numDeforms = 3;
    testShader.deforms[0] = sprite, testShader.deforms[1] = sprite2, testShader.deforms[2] = bulge;
    Begin();
    // With nothing drawn there is no batch to flush, so the hook is called directly; the deforms
    // and generators must cope with zero vertexes and add none.
    EXPECT_FALSE(TH_Catch([] { TH_Printed([] { ts_beforeRecord(); }); }).raised);
    EXPECT_EQ(tess.numVertexes, 0);
    // The hook is a global and would otherwise run on batches recorded by later tests.
    ts_beforeRecord = nullptr;
}
