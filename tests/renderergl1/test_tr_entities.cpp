// Entity shapes of the fixed-function library in process: the current
// entity's record, built in code, drawn by the surface table's entity entry
// into the recording test shader's batch; the beam and the axis marker, which
// bypass the batch, are read from the recording GL.
#include <cmath>

#include "renderergl1/tess_fixture.h"

namespace {

void EN_SetParm(refEntity_t *e, int slot, float value) {
    memcpy((byte *)e + offsetof(refEntity_t, rotation) + 4 * slot, &value, sizeof(value));
}
void EN_SetIntParm(refEntity_t *e, int slot, int32_t value) {
    memcpy((byte *)e + offsetof(refEntity_t, rotation) + 4 * slot, &value, sizeof(value));
}

std::array<float, 3> EN_Mid(const tsBatch_t &b, int i, int j) {
    return {(b.xyz[i][0] + b.xyz[j][0]) / 2, (b.xyz[i][1] + b.xyz[j][1]) / 2, (b.xyz[i][2] + b.xyz[j][2]) / 2};
}
float EN_Dist(const tsBatch_t &b, int i, int j) {
    float d = 0;
    for (int k = 0; k < 3; k++) d += (b.xyz[i][k] - b.xyz[j][k]) * (b.xyz[i][k] - b.xyz[j][k]);
    return sqrtf(d);
}

#define EXPECT_VEC3_NEAR(v, x, y, z, tol)  \
    do {                                    \
        EXPECT_NEAR((v)[0], (x), (tol));    \
        EXPECT_NEAR((v)[1], (y), (tol));    \
        EXPECT_NEAR((v)[2], (z), (tol));    \
    } while (0)

}  // namespace

class GL1EntityTest : public GL1TessTest {
   protected:
    trRefEntity_t ent{};

    void SetUp() override {
        GL1TessTest::SetUp();
        ent.e.shaderRGBA[0] = ent.e.shaderRGBA[1] = ent.e.shaderRGBA[2] = ent.e.shaderRGBA[3] = 255;
        ent.e.axis[0][0] = ent.e.axis[1][1] = ent.e.axis[2][2] = 1;
        backEnd.currentEntity = &ent;
        RGL_Clear();
    }
    // The entity's shape in a batch of its own; every batch it filled.
    std::vector<tsBatch_t> Shape(int reType) {
        ent.e.reType = reType;
        ts_batches.clear();
        Begin();
        thError_t e = Draw(&entitySurfaceType);
        EXPECT_FALSE(e.raised) << e.text;
        End();
        return ts_batches;
    }
    int entitySurfaceType = SURFTYPE_ENTITY;
};

TEST_F(GL1EntityTest, SpritesFaceTheViewer) {
    VectorSet(ent.e.origin, 100, 0, 0);
    ent.e.radius = 8;
    auto one = Shape(RT_SPRITE);
    ASSERT_EQ(one.size(), 1u);
    const tsBatch_t &b = one[0];
    ASSERT_EQ(b.numVertexes, 4);
    EXPECT_VEC3_NEAR(b.xyz[0], 100, 8, 8, 1e-4);  // origin + left + up
    EXPECT_VEC3_NEAR(b.xyz[2], 100, -8, -8, 1e-4);
    EXPECT_FLOAT_EQ(EN_Dist(b, 0, 1), 16);
    EXPECT_FLOAT_EQ(EN_Dist(b, 1, 2), 16);

    // type 3 is type 1
    auto three = Shape(RT_SPRITE2);
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].xyz, b.xyz);
    EXPECT_EQ(three[0].texCoords, b.texCoords);
    EXPECT_EQ(three[0].indexes, b.indexes);

    // rotated by 90 degrees the left vector is the view's up negated
    ent.e.rotation = 90;
    auto rotated = Shape(RT_SPRITE);
    ASSERT_EQ(rotated.size(), 1u);
    std::array<float, 3> left;
    for (int k = 0; k < 3; k++) left[k] = (rotated[0].xyz[0][k] - rotated[0].xyz[1][k]) / 2;
    EXPECT_VEC3_NEAR(left, 0, 0, -8, 1e-4);

    // a mirror view negates the left vector
    ent.e.rotation = 0;
    backEnd.viewParms.isMirror = qtrue;
    auto mirrored = Shape(RT_SPRITE);
    ASSERT_EQ(mirrored.size(), 1u);
    for (int k = 0; k < 3; k++) left[k] = (mirrored[0].xyz[0][k] - mirrored[0].xyz[1][k]) / 2;
    EXPECT_VEC3_NEAR(left, 0, -8, 0, 1e-4);
}

TEST_F(GL1EntityTest, BeamsAndTheAxisMarkerDrawAtOnce) {
    VectorSet(ent.e.origin, 10, 0, 0);
    VectorSet(ent.e.oldorigin, 10, 0, 0);
    EXPECT_TRUE(Shape(RT_BEAM).empty());
    EXPECT_EQ(RGL_Calls("glBegin"), 0);

    VectorSet(ent.e.oldorigin, 10, 50, 0);
    EXPECT_TRUE(Shape(RT_BEAM).empty());
    ASSERT_EQ(RGL_CallsOf("glBegin").size(), 1u);
    EXPECT_EQ(RGL_CallsOf("glBegin")[0].Int(0), GL_TRIANGLE_STRIP);
    EXPECT_EQ(RGL_Calls("glVertex3fv"), 14);  // six sides, closed

    // a model without a model record shows three lines from its origin
    RGL_Clear();
    ent.e.hModel = 0;
    EXPECT_TRUE(Shape(RT_MODEL).empty());
    const auto widths = RGL_CallsOf("glLineWidth");
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_EQ(widths[0].Float(0), 3);
    EXPECT_EQ(widths[1].Float(0), 1);
    EXPECT_EQ(RGL_CallsOf("glBegin")[0].Int(0), GL_LINES);
    const auto v = RGL_CallsOf("glVertex3f");
    ASSERT_EQ(v.size(), 6u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(v[2 * i].Float(0) + v[2 * i].Float(1) + v[2 * i].Float(2), 0);
        EXPECT_EQ(v[2 * i + 1].Float(i), 16);
    }
}

TEST_F(GL1EntityTest, RailsRingsAndLightning) {
    // rings run from oldorigin to origin, one segment (32) apart
    VectorSet(ent.e.oldorigin, 0, 0, 0);
    VectorSet(ent.e.origin, 64, 0, 0);
    auto shortRail = Shape(RT_RAIL_RINGS);
    ASSERT_EQ(shortRail.size(), 1u);
    ASSERT_EQ(shortRail[0].numVertexes, 4);
    std::array<float, 3> c = EN_Mid(shortRail[0], 0, 2);
    EXPECT_VEC3_NEAR(c, 0, 0, 0, 1e-4);

    VectorSet(ent.e.origin, 320, 0, 0);
    auto longRail = Shape(RT_RAIL_RINGS);
    ASSERT_EQ(longRail.size(), 1u);
    ASSERT_EQ(longRail[0].numVertexes, 36);
    c = EN_Mid(longRail[0], 0, 2);
    EXPECT_VEC3_NEAR(c, 32, 0, 0, 1e-4);
    c = EN_Mid(longRail[0], 32, 34);
    EXPECT_VEC3_NEAR(c, 288, 0, 0, 1e-3);

    // a segment length below one unit counts as one, and at most 2,000 discs
    VectorSet(ent.e.origin, 100000, 0, 0);
    for (const char *segment : {"0", "0.001", "-5"}) {
        Cvar_Set("r_railSegmentLength", segment);
        int vertexes = 0;
        for (const tsBatch_t &b : Shape(RT_RAIL_RINGS)) vertexes += b.numVertexes;
        EXPECT_EQ(vertexes, 4 * 2000) << segment;
    }
    Cvar_Set("r_railSegmentLength", "32");

    // a core 512 long runs s from 0 to 2
    VectorSet(ent.e.oldorigin, 0, 0, 0);
    VectorSet(ent.e.origin, 512, 0, 0);
    VectorSet(backEnd.viewParms.orient.origin, 256, 0, 100);
    auto core = Shape(RT_RAIL_CORE);
    ASSERT_EQ(core.size(), 1u);
    ASSERT_EQ(core[0].numVertexes, 4);
    EXPECT_EQ(core[0].texCoords[0][0], 0);
    EXPECT_EQ(core[0].texCoords[2][0], 2);
    EXPECT_EQ(core[0].colors[0][0], 63);  // the start edge is dimmed
    EXPECT_EQ(core[0].colors[1][0], 255);

    // lightning: four ribbons sharing both ends, 45 degrees apart
    auto bolt = Shape(RT_LIGHTNING);
    ASSERT_EQ(bolt.size(), 1u);
    ASSERT_EQ(bolt[0].numVertexes, 16);
    std::array<float, 3> across[4];
    for (int r = 0; r < 4; r++) {
        c = EN_Mid(bolt[0], 4 * r, 4 * r + 1);
        EXPECT_VEC3_NEAR(c, 512, 0, 0, 1e-3);  // origin is the start here
        c = EN_Mid(bolt[0], 4 * r + 2, 4 * r + 3);
        EXPECT_VEC3_NEAR(c, 0, 0, 0, 1e-3);
        for (int k = 0; k < 3; k++) across[r][k] = (bolt[0].xyz[4 * r][k] - bolt[0].xyz[4 * r + 1][k]) / 16;
    }
    for (int r = 1; r < 4; r++) {
        const float dot = across[r][0] * across[r - 1][0] + across[r][1] * across[r - 1][1] + across[r][2] * across[r - 1][2];
        EXPECT_NEAR(dot, cosf((float)M_PI / 4), 1e-4) << r;
    }
}

TEST_F(GL1EntityTest, CylindersChooseTheirSidesByDistance) {
    // base diameter 16, top 8, texture span 4, height 64 along z
    EN_SetParm(&ent.e, 0, 16);
    EN_SetParm(&ent.e, 1, 8);
    EN_SetParm(&ent.e, 2, 4);
    EN_SetParm(&ent.e, 3, 64);
    VectorSet(ent.e.axis[0], 0, 0, 1);
    const struct {
        const char *title;
        vec3_t eye;
        int sides;
    } cases[] = {
        {"far away", {10000, 0, 0}, 8},
        {"32 units from the base", {32, 0, 0}, 64},
        {"on the axis", {0, 0, 32}, 64},
        {"at the base point", {0, 0, 0}, 64},
    };
    for (const auto &c : cases) {
        VectorCopy(c.eye, backEnd.viewParms.orient.origin);
        auto batches = Shape(RT_CYLINDER);
        ASSERT_EQ(batches.size(), 1u) << c.title;
        EXPECT_EQ(batches[0].numVertexes, 4 * c.sides) << c.title;
        EXPECT_EQ(batches[0].numIndexes, 6 * c.sides) << c.title;
    }

    // the tube closes exactly; wrapped, s runs 0 .. span once around
    VectorSet(backEnd.viewParms.orient.origin, 10000, 0, 0);
    EN_SetIntParm(&ent.e, 5, 1);
    auto wrapped = Shape(RT_CYLINDER)[0];
    EXPECT_EQ(wrapped.xyz[0], wrapped.xyz[4 * 7 + 2]);
    EXPECT_EQ(wrapped.texCoords[0][0], 0);
    EXPECT_FLOAT_EQ(wrapped.texCoords[4][0], 0.5f);
    EXPECT_FLOAT_EQ(wrapped.texCoords[4 * 7 + 2][0], 4);
    EN_SetIntParm(&ent.e, 5, 0);
    auto plain = Shape(RT_CYLINDER)[0];
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(plain.texCoords[4 * i][0], 0);
        EXPECT_EQ(plain.texCoords[4 * i + 2][0], 4);
    }
}

TEST_F(GL1EntityTest, RibbonsAndArcsReachTheirEnds) {
    VectorSet(backEnd.viewParms.orient.origin, 80, 0, 500);
    VectorSet(ent.e.origin, 0, 0, 0);
    VectorSet(ent.e.oldorigin, 160, 0, 0);

    // a Bezier ribbon: a point at origin, full width at oldorigin
    EN_SetParm(&ent.e, 0, 10);
    for (int slot = 1; slot <= 6; slot++) EN_SetParm(&ent.e, slot, 0);
    EN_SetParm(&ent.e, 1, 40), EN_SetParm(&ent.e, 2, 30);
    EN_SetParm(&ent.e, 4, 120), EN_SetParm(&ent.e, 5, -30);
    auto bezier = Shape(RT_BEZIER);
    ASSERT_EQ(bezier.size(), 1u);
    const tsBatch_t &b = bezier[0];
    ASSERT_EQ(b.numVertexes, 4 * 32);
    EXPECT_EQ(b.xyz[0], b.xyz[1]);
    EXPECT_VEC3_NEAR(b.xyz[0], 0, 0, 0, 0);
    std::array<float, 3> end = EN_Mid(b, 4 * 31 + 2, 4 * 31 + 3);
    EXPECT_VEC3_NEAR(end, 160, 0, 0, 1e-3);
    EXPECT_NEAR(EN_Dist(b, 4 * 31 + 2, 4 * 31 + 3), 10, 1e-3);
    EXPECT_EQ(b.texCoords[0][1], 0);
    EXPECT_EQ(b.texCoords[4 * 31 + 2][1], 0.5f);

    // an arc without deviation: points at k/16 of the way, the 15th on the end
    EN_SetParm(&ent.e, 1, 0);
    EN_SetParm(&ent.e, 2, 1);
    auto arc = Shape(RT_ELECTRICITY);
    ASSERT_EQ(arc.size(), 1u);
    ASSERT_EQ(arc[0].numVertexes, 64);
    for (int k = 1; k <= 14; k++) {
        std::array<float, 3> p = EN_Mid(arc[0], 4 * (k - 1) + 2, 4 * (k - 1) + 3);
        SCOPED_TRACE(k);
        EXPECT_VEC3_NEAR(p, 10.0f * k, 0, 0, 1e-3);
    }
    std::array<float, 3> p15 = EN_Mid(arc[0], 4 * 14 + 2, 4 * 14 + 3);
    EXPECT_VEC3_NEAR(p15, 160, 0, 0, 1e-3);
    // the last segment has no length: both its far corners on the end
    EXPECT_VEC3_NEAR(arc[0].xyz[4 * 15 + 2], 160, 0, 0, 1e-3);
    EXPECT_VEC3_NEAR(arc[0].xyz[4 * 15 + 3], 160, 0, 0, 1e-3);
}

TEST_F(GL1EntityTest, LinesMakeAValidShaderTwoSidedAndTaperedLinesMakeRoom) {
    VectorSet(ent.e.origin, 100, -10, 0);
    VectorSet(ent.e.oldorigin, 100, 10, 0);
    EN_SetParm(&ent.e, 0, 4);
    EN_SetParm(&ent.e, 2, 3);

    // a valid handle: its shader draws both faces from now on
    const qhandle_t valid = tr.numShaders - 1;
    renderShader_t *sh = tr.shaders[valid];
    ASSERT_NE(sh, tr.defaultShader);
    sh->cullType = CT_FRONT_SIDED;
    ent.e.customShader = valid;
    auto line = Shape(RT_LINE);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].texCoords[2][1], 3);
    EXPECT_NEAR(EN_Dist(line[0], 0, 1), 4, 1e-4);
    EXPECT_EQ(sh->cullType, CT_TWO_SIDED);
    RB_BeginSurface(sh, 0);
    EXPECT_EQ(tess.cullType, CT_TWO_SIDED);
    tess.numIndexes = 0;

    // a bad handle leaves the shared default shader front-culled
    tr.defaultShader->cullType = CT_FRONT_SIDED;
    ent.e.customShader = 12345;
    ent.e.reType = RT_LINE;
    Begin();
    ASSERT_FALSE(Draw(&entitySurfaceType).raised);
    EXPECT_EQ(tess.cullType, CT_TWO_SIDED);  // this batch still draws both faces
    End();
    EXPECT_EQ(tr.defaultShader->cullType, CT_FRONT_SIDED);
    RB_BeginSurface(tr.defaultShader, 0);
    EXPECT_EQ(tess.cullType, CT_FRONT_SIDED);
    tess.numIndexes = 0;

    // a tapered line at 994 vertexes ends the batch first
    ent.e.reType = RT_LINE2;
    ts_batches.clear();
    Begin();
    tess.numVertexes = 994, tess.numIndexes = 6;
    ASSERT_FALSE(Draw(&entitySurfaceType).raised);
    ASSERT_EQ(ts_batches.size(), 1u);
    EXPECT_EQ(ts_batches[0].numVertexes, 994);
    EXPECT_EQ(tess.numVertexes, 6);
    EXPECT_EQ(tess.numIndexes, 12);
    End();
}

// Module values of every kind in every slot of every type: nothing traps
// (the sanitizer preset stops at a float-to-integer conversion out of range)
// and nothing overruns the batch.
TEST_F(GL1EntityTest, HostileEntitiesStayDefined) {
    const float values[] = {NAN, 1e30f, -1e30f, 0};
    VectorSet(backEnd.viewParms.orient.origin, 0, 0, 0);
    for (int type = 0; type < RT_MAX_REF_ENTITY_TYPE; type++)
        for (float v : values)
            for (bool same : {false, true}) {
                trRefEntity_t saved = ent;
                for (int slot = 0; slot < 7; slot++) EN_SetParm(&ent.e, slot, v);
                VectorSet(ent.e.origin, 0, 0, 0);
                if (same)
                    VectorCopy(ent.e.origin, ent.e.oldorigin);
                else
                    VectorSet(ent.e.oldorigin, v, 1, 2);
                for (const tsBatch_t &b : Shape(type)) {
                    EXPECT_LT(b.numVertexes, SHADER_MAX_VERTEXES);
                    for (uint32_t i : b.indexes) ASSERT_LT(i, (uint32_t)b.numVertexes) << type;
                }
                ent = saved;
            }
}
