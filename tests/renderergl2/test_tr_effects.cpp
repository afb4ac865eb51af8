// Entity effects of the GLSL library on the recording GL with every
// program built: the current entity, made in code, drawn by the surface
// table's entity entry into the batch, which is read before it ends; the
// beam, drawn at once, is read from the log.
#include <cmath>

#include "renderergl2/batch_fixture.h"

namespace {

void EF_SetParm(refEntity_t *e, int slot, float value) {
    memcpy((byte *)e + offsetof(refEntity_t, rotation) + 4 * slot, &value, sizeof(value));
}

float EF_Dist(const float *a, const float *b) {
    float d = 0;
    for (int k = 0; k < 3; k++) d += (a[k] - b[k]) * (a[k] - b[k]);
    return sqrtf(d);
}

}  // namespace

class GL2EffectTest : public BatchTest {
   protected:
    trRefEntity_t ent{};
    renderShader_t other{};
    int entitySurface = SURFTYPE_ENTITY;

    void SetUp() override {
        BatchTest::SetUp();
        memset(ent.e.shaderRGBA, 255, 4);
        ent.e.axis[0][0] = ent.e.axis[1][1] = ent.e.axis[2][2] = 1;
        strcpy(other.name, "<default>");
        tr.shaders[0] = tr.defaultShader = &other;
        tr.shaders[1] = &sh;
        sh.index = 1;
        tr.numShaders = 2;
        backEnd.currentEntity = &ent;
    }
    void TearDown() override {
        tess.numVertexes = tess.numIndexes = 0;
        BatchTest::TearDown();
    }
    // The entity of a type drawn into an open batch, which stays open.
    void Shape(int reType) {
        ent.e.reType = reType;
        tess.numVertexes = tess.numIndexes = 0;
        RB_BeginSurface(&sh, 0, 0);
        thError_t e = TH_Catch([this] { rb_surfaceTable[SURFTYPE_ENTITY](&entitySurface); });
        EXPECT_FALSE(e.raised) << e.text;
    }
};

TEST_F(GL2EffectTest, SpritesSpanTwiceTheirRadiusAndSwapInAMirror) {
    VectorSet(ent.e.origin, 100, 0, 0);
    ent.e.radius = 8;
    Shape(RT_SPRITE);
    ASSERT_EQ(tess.numVertexes, 4);
    vec3_t first[4];
    for (int i = 0; i < 4; i++) VectorCopy(tess.xyz[i], first[i]);
    EXPECT_FLOAT_EQ(EF_Dist(first[0], first[1]), 16);
    EXPECT_FLOAT_EQ(EF_Dist(first[1], first[2]), 16);
    EXPECT_NEAR(first[0][1] - first[3][1] + first[0][2] - first[3][2], 16, 1e-4);  // along left or up only

    Shape(RT_SPRITE2);  // type 3 is type 1
    ASSERT_EQ(tess.numVertexes, 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(EF_Dist(first[i], tess.xyz[i]), 0) << i;

    backEnd.viewParms.isMirror = qtrue;
    Shape(RT_SPRITE);
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(tess.xyz[i][1], -first[i][1]) << i;  // left and right exchanged
    backEnd.viewParms.isMirror = qfalse;

    for (int type : {(int)RT_MODEL, (int)RT_PORTALSURFACE, 15}) {
        Shape(type);
        EXPECT_EQ(tess.numVertexes, 0) << type;
    }
}

TEST_F(GL2EffectTest, RailRingsAndCore) {
    Cvar_Set("r_railSegmentLength", "32");
    const struct {
        float length;
        int rings;
        float firstAlong;  // of the first ring from the start
    } cases[] = {{20, 1, 0}, {64, 1, 0}, {96, 2, 32}};
    for (const auto &c : cases) {
        VectorSet(ent.e.oldorigin, 0, 0, 0);
        VectorSet(ent.e.origin, c.length, 0, 0);
        Shape(RT_RAIL_RINGS);
        ASSERT_EQ(tess.numVertexes, 4 * c.rings) << c.length;
        const float x = (tess.xyz[0][0] + tess.xyz[2][0]) / 2;
        EXPECT_NEAR(x, c.firstAlong, 1e-3) << c.length;
    }

    VectorSet(ent.e.oldorigin, 100, -50, 0);
    VectorSet(ent.e.origin, 100, 50, 0);
    ent.e.shaderRGBA[0] = 200;
    Shape(RT_RAIL_CORE);
    ASSERT_EQ(tess.numVertexes, 4);
    EXPECT_EQ(tess.color[0][0], (uint16_t)(200 * 64.25));  // a quarter as bright
    for (int i = 1; i < 4; i++) EXPECT_EQ(tess.color[i][0], 200 * 257) << i;
}

TEST_F(GL2EffectTest, AStraightBezierIsARibbonPastItsEnd) {
    VectorSet(ent.e.origin, 100, -64, 0);
    VectorSet(ent.e.oldorigin, 100, 64, 0);
    EF_SetParm(&ent.e, 0, 4);                                          // width
    EF_SetParm(&ent.e, 1, 100), EF_SetParm(&ent.e, 2, -32), EF_SetParm(&ent.e, 3, 0);  // control 1
    EF_SetParm(&ent.e, 4, 100), EF_SetParm(&ent.e, 5, 32), EF_SetParm(&ent.e, 6, 0);   // control 2
    Shape(RT_BEZIER);
    ASSERT_EQ(tess.numVertexes, 33 * 4);
    EXPECT_EQ(memcmp(tess.xyz[0], tess.xyz[1], sizeof(vec3_t)), 0);  // the first quad is a triangle
    for (int i = 0; i < tess.numVertexes; i++) EXPECT_NEAR(tess.xyz[i][0], 100, 2.01f) << i;  // straight
    const float lastY = (tess.xyz[tess.numVertexes - 1][1] + tess.xyz[tess.numVertexes - 2][1]) / 2;
    EXPECT_GT(lastY, 64);  // the last step passes the end
}

TEST_F(GL2EffectTest, CylinderSegmentsByDistance) {
    VectorSet(ent.e.origin, 0, 0, 0);
    EF_SetParm(&ent.e, 0, 8), EF_SetParm(&ent.e, 1, 4), EF_SetParm(&ent.e, 2, 1), EF_SetParm(&ent.e, 3, 16);
    for (const auto &c : {std::pair<float, int>{1000, 8}, {10, 64}}) {
        VectorSet(backEnd.viewParms.orient.origin, -c.first, 0, 0);
        Shape(RT_CYLINDER);
        EXPECT_EQ(tess.numVertexes, 4 * c.second) << c.first;
    }
    VectorClear(backEnd.viewParms.orient.origin);
}

TEST_F(GL2EffectTest, ElectricityEndsAtItsEndAndLinesAreTwoSided) {
    VectorSet(ent.e.origin, 100, -64, 0);
    VectorSet(ent.e.oldorigin, 100, 64, 8);
    EF_SetParm(&ent.e, 0, 4), EF_SetParm(&ent.e, 1, 0.2f), EF_SetParm(&ent.e, 2, 1);
    Shape(RT_ELECTRICITY);
    ASSERT_EQ(tess.numVertexes, 16 * 4);
    const int n = tess.numVertexes;
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR((tess.xyz[n - 1][k] + tess.xyz[n - 2][k]) / 2, ent.e.oldorigin[k], 1e-3) << k;

    ent.e.customShader = 1;
    sh.cullType = FACE_CULL_FRONT;
    Shape(RT_LINE);
    EXPECT_EQ(tess.numVertexes, 4);
    EXPECT_EQ(sh.cullType, FACE_CULL_NONE);
}

// A beam draws itself at once: a sprite batched before it under the same
// shader is drawn first, not dropped; a beam of no length draws nothing.
TEST_F(GL2EffectTest, ABeamKeepsWhatWasBatchedBeforeIt) {
    GL_BindNullProgram();
    RGL_Clear();
    RB_BeginSurface(&sh, 0, 0);
    VectorSet(ent.e.origin, 100, 0, 0);
    ent.e.radius = 8;
    ent.e.reType = RT_SPRITE;
    rb_surfaceTable[SURFTYPE_ENTITY](&entitySurface);
    VectorSet(ent.e.oldorigin, 100, 0, 0);
    ent.e.reType = RT_BEAM;
    rb_surfaceTable[SURFTYPE_ENTITY](&entitySurface);  // no length
    EXPECT_EQ(tess.numVertexes, 4);
    VectorSet(ent.e.oldorigin, 200, 0, 0);
    rb_surfaceTable[SURFTYPE_ENTITY](&entitySurface);
    EXPECT_EQ(tess.numVertexes, 0);  // a batch begun again
    EXPECT_EQ(tess.shader, &sh);
    thError_t e = TH_Catch([] { RB_EndSurface(); });
    ASSERT_FALSE(e.raised) << e.text;
    const std::vector<batchDraw_t> draws = Draws();
    ASSERT_GE(draws.size(), 2u);
    EXPECT_EQ(draws.front().count, 6);  // the sprite
    EXPECT_EQ(draws.back().count, 36);  // the beam
    EXPECT_EQ(ProgramName(draws.back().program), "texturecolor");
}
