// Stage shading over the recording GL: the batch's time, animated images,
// program variants, colours, texture matrices, fog vectors, the passes after
// the stages and the batch's end.
#include <gtest/gtest.h>

#include "renderergl2/batch_fixture.h"

namespace {

// Tests edit the fixture's shader and stage records in place, then DrawBatch runs a batch through
// them and returns the draws read from the GL log. A few call one shading function directly; these
// must fill in the tess fields it reads themselves, since no batch has been begun.
class Stages : public BatchTest {
   protected:
    static void Set(const char *name, const char *value) { Cvar_Set2(name, value, qtrue); }
};

TEST_F(Stages, ClampTimeHoldsTheBatchTime) {
    sh.clampTime = 2;
    backEnd.refdef.floatTime = 5;
    stageRecords[0].rgbGen = CGEN_WAVE;
    // Base 0, amplitude 1 and phase 0 make the colour equal to the wave's position: at the clamped
    // time 2 it is 2 x 0.1 = 0.2, while the unclamped time 5 would give 0.5.
    stageRecords[0].rgbWave = {GF_SAWTOOTH, 0, 1, 0, 0.1f};  // 0.1 a second
    std::vector<batchDraw_t> draws = DrawBatch();
    EXPECT_EQ(tess.shaderTime, 2.0);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NEAR(draws[0].Uniform(UNIFORM_BASECOLOR)[0], 0.2, 1e-3);

    // a remapped shader's time offset is taken off first
    renderShader_t other = sh;
    other.clampTime = 0;
    // The remapped shader's own times count, not those of sh: 5 - 1.5 = 3.5, which the clamp of 2
    // still set on sh would have cut short.
    other.timeOffset = 1.5;
    sh.remappedShader = &other;
    RB_BeginSurface(&sh, 0, 0);
    EXPECT_EQ(tess.shader, &other);
    EXPECT_EQ(tess.shaderTime, 3.5);
}

TEST_F(Stages, AnimatedImagesPickTheirFrame) {
    textureBundle_t bundle{};
    bundle.images[0] = &images[IMG_A];
    bundle.images[1] = &images[IMG_B];
    bundle.images[2] = &images[IMG_C];
    bundle.imageCount = 3;
    // The frame is time x speed, cut to a whole number and wrapped at three images: 0.6 gives 1.2,
    // frame 1; 1.6 gives 3.2, which wraps to frame 0; 1.0e9 gives 2000000000, which leaves 2. A
    // negative time and one far beyond integer range both land on the first image.
    bundle.animSpeed = 2;
    struct {
        double time;
        int image;
    } cases[] = {{0.6, IMG_B}, {1.6, IMG_A}, {-3.0, IMG_A}, {1.0e9, IMG_C}, {1.0e30, IMG_A}};
    for (auto &c : cases) {
        // Another image is bound first so the unit never already holds the expected one. The times
        // 1.6 and -3.0 both pick IMG_A in a row, and a repeated bind could be left out of the log.
        // Clearing the log then leaves just the bind under test.
        GL_BindToTMU(&images[IMG_WHITE], 0);
        RGL_Clear();
        tess.shaderTime = c.time;
        R_BindAnimatedImageToTMU(&bundle, 0);  // a huge time returns at once
        std::vector<rglCall_t> binds = RGL_CallsOf("glBindTexture");
        ASSERT_EQ(binds.size(), 1u) << c.time;
        EXPECT_EQ(binds[0].Int(1), Image(c.image)) << c.time;
    }
}

TEST_F(Stages, GenericStageUniformsAndState) {
    // Blend and alpha test share one word of state bits. The blend reaches the GL state, while the
    // alpha test must also reach the program as a number, 3 for GE128 here and 1 for GT0 in the
    // dynamic light pass.
    stageRecords[0].stateBits = STATE_SRCBLEND_ONE | STATE_DSTBLEND_ONE | STATE_ALPHATEST_GE128;
    stageRecords[0].rgbGen = CGEN_VERTEX;
    stageRecords[0].alphaGen = AGEN_CONST;
    stageRecords[0].constantColor[3] = 51;
    std::vector<batchDraw_t> draws = DrawBatch();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(ProgramName(draws[0].program), "generic 0");
    EXPECT_EQ(draws[0].count, 6);
    EXPECT_EQ(draws[0].units[0], Image(IMG_A));
    EXPECT_EQ(draws[0].Uniform(UNIFORM_ALPHATEST), std::vector<double>{3});
    // The base colour is a constant and the vertex colour a factor on the vertex's own colour.
    // With these generators rgb comes wholly from the vertexes (base 0, factor 1) and alpha wholly
    // from the constant (51 / 255 = 0.2, factor 0).
    std::vector<double> base = draws[0].Uniform(UNIFORM_BASECOLOR), vert = draws[0].Uniform(UNIFORM_VERTCOLOR);
    ASSERT_EQ(base.size(), 4u);
    EXPECT_NEAR(base[3], 0.2, 1e-6);
    EXPECT_EQ(base[0], 0);
    EXPECT_EQ(vert, (std::vector<double>{1, 1, 1, 0}));
    EXPECT_EQ(draws[0].Uniform(UNIFORM_COLORGEN), std::vector<double>{CGEN_VERTEX});
    EXPECT_EQ(glState.currentStateBits, STATE_SRCBLEND_ONE | STATE_DSTBLEND_ONE | STATE_ALPHATEST_GE128);
    EXPECT_EQ(glState.cullMode, FACE_CULL_FRONT);
    // the batch is empty again and counted
    EXPECT_EQ(tess.numIndexes, 0);
    // The counters add up from batch to batch, so they are read before the further draws below.
    EXPECT_EQ(backEnd.pc.c_shaders, 1);
    EXPECT_EQ(backEnd.pc.c_genericDraws, 1);

    // a mirror turns the culled side, a flipped entity turns it back
    backEnd.viewParms.isMirror = qtrue;
    DrawBatch();
    EXPECT_EQ(glState.cullMode, FACE_CULL_BACK);
    trRefEntity_t ent{};
    // The mirror flag is still set here, so this batch has both reversals and they cancel out.
    ent.axesFlipped = qtrue;
    backEnd.currentEntity = &ent;
    DrawBatch();
    EXPECT_EQ(glState.cullMode, FACE_CULL_FRONT);
}

TEST_F(Stages, OverbrightFollowsTheBlend) {
    // A blend that multiplies by what is already on the target keeps factor 1, as doubling it
    // would brighten the picture a second time. Additive and opaque stages get the factor 2, and
    // alpha stays 1 in every case.
    struct {
        uint32_t blend;
        float base;
    } cases[] = {{STATE_SRCBLEND_DST_COLOR | STATE_DSTBLEND_ZERO, 1},  // "filter"
                 {STATE_SRCBLEND_ZERO | STATE_DSTBLEND_SRC_COLOR, 1},
                 {STATE_SRCBLEND_ONE | STATE_DSTBLEND_ONE, 2},
                 {0, 2}};
    for (auto &c : cases) {
        stageRecords[0].stateBits = c.blend;
        vec4_t base, vert;
        ComputeShaderColors(&stageRecords[0], base, vert, c.blend);
        EXPECT_EQ(base[0], c.base) << c.blend;
        EXPECT_EQ(base[3], 1);
    }
    // 2-D drawing never brightens
    backEnd.currentEntity = &backEnd.entity2D;
    vec4_t base, vert;
    // The same blend of 0 gave 2 in the table above, so the 2-D entity alone makes the difference.
    ComputeShaderColors(&stageRecords[0], base, vert, 0);
    EXPECT_EQ(base[0], 1);
}

TEST_F(Stages, LightmapViewDrawsTheLightmapAlone) {
    UseStages(2);
    // Only the first stage becomes a lightall stage; the second stays generic, which the draws
    // without the light-map view show below.
    LightallStage();
    Set("r_lightmap", "1");
    std::vector<batchDraw_t> draws = DrawBatch();
    ASSERT_EQ(draws.size(), 1u);  // the second stage is not drawn
    EXPECT_EQ(ProgramName(draws[0].program), "lightall 8");
    EXPECT_EQ(draws[0].units[TEXUNIT_DIFFUSE], Image(IMG_LIGHTMAP));
    // White in the other units keeps the stage's own textures from tinting the light map.
    for (int unit = 1; unit <= 6; unit++) EXPECT_EQ(draws[0].units[unit], Image(IMG_WHITE)) << unit;
    // The light map sits in the diffuse unit, so the coordinates that unit samples with must be
    // generated from the light-map set.
    EXPECT_EQ(draws[0].Uniform(UNIFORM_TCGEN0), std::vector<double>{TCGEN_LIGHTMAP});

    // without it: the texture and the light map, and the next stage
    Set("r_lightmap", "0");
    draws = DrawBatch();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(ProgramName(draws[0].program), "lightall 1");
    EXPECT_EQ(draws[0].units[TEXUNIT_DIFFUSE], Image(IMG_A));
    EXPECT_EQ(draws[0].units[TEXUNIT_LIGHTMAP], Image(IMG_LIGHTMAP));
    EXPECT_EQ(ProgramName(draws[1].program), "generic 0");
    EXPECT_EQ(backEnd.pc.c_lightallDraws, 2);  // one in each batch
}

TEST_F(Stages, ForcedEntityAlphaBlendsAndRestoresTheStage) {
    trRefEntity_t ent{};
    ent.e.renderfx = RF_FORCE_ENT_ALPHA;
    memset(ent.e.shaderRGBA, 255, 4);
    ent.e.shaderRGBA[3] = 128;
    ent.e.axis[0][0] = ent.e.axis[1][1] = ent.e.axis[2][2] = 1;
    backEnd.currentEntity = &ent;
    // Stage records are shared by every later batch, so any change made for the forced alpha has
    // to be undone after the draw. The byte-for-byte comparison below catches a field that was not
    // put back.
    const shaderStage_t before = stageRecords[0];
    std::vector<batchDraw_t> draws = DrawBatch();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(glState.currentStateBits, (uint32_t)(STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA));
    EXPECT_NEAR(draws[0].Uniform(UNIFORM_BASECOLOR)[3], 128 / 255.0, 1e-6);
    EXPECT_EQ(draws[0].Uniform(UNIFORM_ALPHAGEN), std::vector<double>{AGEN_ENTITY});
    EXPECT_EQ(memcmp(&before, &stageRecords[0], sizeof(before)), 0);
    // an entity of the scene takes the vertex-animated lightall variant
    LightallStage();
    draws = DrawBatch();
    // The same stage gave variant 1 in the light-map test, so the entity alone changes the
    // program.
    EXPECT_EQ(ProgramName(draws[0].program), "lightall 5");
}

TEST_F(Stages, TexModsComposeInOrderAndStopAtNone) {
    texMods[0].kind = TCMOD_SCROLL;
    texMods[0].scroll[0] = 0.25f;
    texMods[1].kind = TCMOD_SCALE;
    texMods[1].scale[0] = 2;
    texMods[1].scale[1] = 3;
    texMods[2].kind = TCMOD_ROTATE;
    texMods[2].rotateSpeed = 90;
    texMods[3].kind = TCMOD_SCALE;  // after the none: never applied
    texMods[3].scale[0] = texMods[3].scale[1] = 100;
    stageRecords[0].bundles[0].texMods = texMods;
    stageRecords[0].bundles[0].texModCount = 3;
    // The function reads the time and, for its error text, the shader from tess. At time 1 the
    // scroll is 0.25 and the turn 90 degrees.
    tess.shader = &sh;
    tess.shaderTime = 1;
    float m[4], off[4];
    ComputeTexMods(&stageRecords[0], 0, m, off);
    // scroll by (0.25, 0), scale by (2, 3), then rotate by -90 degrees
    // (s = -1, c = 0): s' = 3t, t' = -2s - 0.5 + 1
    const float want[4] = {0, -2, 3, 0};
    // The matrix is stored by columns: s' = m[0] s + m[2] t + off[0] and t' = m[1] s + m[3] t +
    // off[1]. The turn is about the image's middle, which is where the + 1 in t' comes from.
    for (int k = 0; k < 4; k++) EXPECT_NEAR(m[k], want[k], 1e-4) << k;
    EXPECT_NEAR(off[0], 0, 1e-5);
    EXPECT_NEAR(off[1], 0.5, 1e-4);
    EXPECT_EQ(off[2], 0);

    texMods[2].kind = TCMOD_NONE;
    // The count now takes in the fourth entry, so only the none keeps it out; merely skipping the
    // none would give scales of 200 and 300. The scroll comes before the scale and is scaled with
    // it: 0.25 x 2 = 0.5.
    stageRecords[0].bundles[0].texModCount = 4;
    ComputeTexMods(&stageRecords[0], 0, m, off);
    const float scaled[4] = {2, 0, 0, 3};
    for (int k = 0; k < 4; k++) EXPECT_NEAR(m[k], scaled[k], 1e-6) << k;
    EXPECT_NEAR(off[0], 0.5f, 1e-6);

    // an unknown kind is a drop error naming the shader
    texMods[0].kind = 12;
    thError_t e = TH_Catch([&] { ComputeTexMods(&stageRecords[0], 0, m, off); });
    EXPECT_TRUE(e.raised);
    EXPECT_NE(std::string(e.text).find("ERROR: unknown texmod '12' in shader 'textures/test/batch'"), std::string::npos) << e.text;
}

// A scene with two dynamic lights and a projected shadow for the passes.
class Passes : public Stages {
   protected:
    // The scene definition keeps pointers to these arrays rather than copies, so they are members
    // that live through every draw of a test.
    dlight_t lights[2] = {};
    pshadow_t shadows[1] = {};
    void SetUp() override {
        Stages::SetUp();
        // The values are origin, colour, radius, position in the object's space and the additive
        // flag. The two positions differ on purpose, so a pass that uses the wrong one fails.
        lights[0] = dlight_t{{10, 0, 0}, {1, 0.5f, 0.25f}, 200, {1, 2, 3}, 0};
        lights[1] = dlight_t{{0, 10, 0}, {0, 1, 0}, 50, {4, 5, 6}, 1};
        backEnd.refdef.dlights = lights;
        backEnd.refdef.num_dlights = 2;
        shadows[0].viewRadius = 2;
        shadows[0].lightRadius = 300;
        for (int k = 0; k < 3; k++) shadows[0].lightAxis[k][k] = 1;
        backEnd.refdef.pshadows = shadows;
        backEnd.refdef.num_pshadows = 1;
        Set("cg_shadows", "4");
    }
    // the names of the draws' programs
    static std::vector<std::string> Programs(const std::vector<batchDraw_t> &draws) {
        std::vector<std::string> out;
        for (auto &d : draws) out.push_back(ProgramName(d.program));
        return out;
    }
};

TEST_F(Passes, ProjectedLightsAndShadowsFollowTheStages) {
    // The arguments are the fog number, a bit for each dynamic light and a bit for each projected
    // shadow: no fog, both lights, the one shadow.
    std::vector<batchDraw_t> draws = DrawBatch(0, 0x3, 0x1);
    ASSERT_EQ(Programs(draws), (std::vector<std::string>{"generic 0", "pshadow", "dlight 0", "dlight 0"}));
    EXPECT_EQ(draws[1].units[0], Image(IMG_SHADOW));
    // The shadow's forward axis is divided by its view radius: 1 / 2 = 0.5.
    EXPECT_EQ(draws[1].Uniform(UNIFORM_LIGHTFORWARD), (std::vector<double>{0.5, 0, 0}));
    EXPECT_EQ(draws[1].Uniform(UNIFORM_LIGHTRADIUS), std::vector<double>{300});
    // each light in its object-space position, with its own source blend
    EXPECT_EQ(draws[2].units[0], Image(IMG_DLIGHT));
    EXPECT_EQ(draws[3].Uniform(UNIFORM_DLIGHTINFO), (std::vector<double>{4, 5, 6, 1.0f / 50}));
    EXPECT_EQ(draws[3].Uniform(UNIFORM_ALPHATEST), std::vector<double>{1});
    // This is the state left by the last draw, the additive second light, hence the source blend
    // of one. The equal depth test adds light only where the stage has already drawn.
    EXPECT_EQ(glState.currentStateBits, (uint32_t)(STATE_ALPHATEST_GT0 | STATE_DEPTHFUNC_EQUAL | STATE_DSTBLEND_ONE | STATE_SRCBLEND_ONE));
    EXPECT_EQ(backEnd.pc.c_dlightDraws, 2);
    EXPECT_EQ(backEnd.pc.c_dlightIndexes, 12);
    EXPECT_EQ(backEnd.pc.c_totalIndexes, 6 + 6 + 12);

    // no light or shadow on blended or "nodlight" surfaces, or in the
    // light-map view
    sh.sort = SS_BLEND;
    EXPECT_EQ(Programs(DrawBatch(0, 0x3, 0x1)), std::vector<std::string>{"generic 0"});
    // The sort is put back first so that the surface flag alone has to stop the passes.
    sh.sort = SS_OPAQUE;
    sh.surfaceFlags = 0x20000;
    EXPECT_EQ(Programs(DrawBatch(0, 0x3, 0x1)), std::vector<std::string>{"generic 0"});
}

TEST_F(Passes, LitLightsDrawThroughTheLightallStage) {
    LightallStage();
    stageRecords[0].bundles[TB_NORMALMAP].images[0] = &images[IMG_NORMAL];
    Set("r_dlightMode", "1");
    Set("r_specularMapping", "1");
    // Bit 1 picks the second light only. This path uses its world origin (0, 10, 0), where the
    // projected pass above uses the object-space position (4, 5, 6).
    std::vector<batchDraw_t> draws = DrawBatch(0, 0x2);
    ASSERT_EQ(Programs(draws), (std::vector<std::string>{"lightall 1", "lightall 2"}));
    const batchDraw_t &lit = draws[1];
    EXPECT_EQ(lit.Uniform(UNIFORM_LIGHTORIGIN), (std::vector<double>{0, 10, 0, 1}));
    EXPECT_EQ(lit.Uniform(UNIFORM_LIGHTRADIUS), std::vector<double>{50});
    EXPECT_EQ(lit.Uniform(UNIFORM_DIRECTEDLIGHT), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(lit.Uniform(UNIFORM_ENABLETEXTURES), std::vector<double>());  // (0, 0, 0, 0): never sent
    EXPECT_EQ(lit.units[TEXUNIT_DIFFUSE], Image(IMG_A));
    EXPECT_EQ(lit.units[TEXUNIT_NORMALMAP], Image(IMG_NORMAL));
    // The stage has a normal map but no specular map, so white stands in although specular mapping
    // is on.
    EXPECT_EQ(lit.units[TEXUNIT_SPECULARMAP], Image(IMG_WHITE));
    EXPECT_EQ(glState.currentStateBits, (uint32_t)(STATE_SRCBLEND_ONE | STATE_DSTBLEND_ONE | STATE_DEPTHFUNC_EQUAL));
    EXPECT_EQ(backEnd.pc.c_dlightVertexes, 4);
}

TEST_F(Passes, FogPassAndFogValues) {
    fogs[1].colorInt = 0x80ff4000u;  // bytes 0x00, 0x40, 0xff, 0x80
    fogs[1].tcScale = 0.5f;
    backEnd.orient.modelMatrix[2] = 1;  // -1 forward in the object's z
    backEnd.orient.origin[0] = 8;
    stageRecords[0].fogAdjust = FOGADJUST_ALPHA;

    struct {
        int fogPass;
        uint32_t depthFunc;
    } cases[] = {{FOGPASS_EQUAL, STATE_DEPTHFUNC_EQUAL}, {FOGPASS_LEQUAL, 0}};
    for (auto &c : cases) {
        sh.fogPass = c.fogPass;
        std::vector<batchDraw_t> draws = DrawBatch(1);
        // A fogged batch takes another variant of the generic program, 8 instead of 0, and keeps
        // it below even when the shader has no fog pass.
        ASSERT_EQ(Programs(draws), (std::vector<std::string>{"generic 8", "fog 0"})) << c.fogPass;
        EXPECT_EQ(glState.currentStateBits, STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA | c.depthFunc);
        if (c.fogPass != FOGPASS_EQUAL) continue;  // the uniforms are sent once
        EXPECT_EQ(draws[0].Uniform(UNIFORM_FOGCOLORMASK), (std::vector<double>{0, 0, 0, 1}));
        EXPECT_EQ(draws[1].Uniform(UNIFORM_COLOR), (std::vector<double>{0, 0x40 / 255.0f, 1, 0x80 / 255.0f}));
        // Everything is scaled by the fog's 0.5: the negated view-depth row gives -0.5 for x and
        // z, and the origin's 8 gives 4.
        EXPECT_EQ(draws[1].Uniform(UNIFORM_FOGDISTANCE), (std::vector<double>{-0.5, 0, -0.5, 4}));
    }
    sh.fogPass = FOGPASS_NONE;
    EXPECT_EQ(Programs(DrawBatch(1)), std::vector<std::string>{"generic 8"});

    // without a surface the eye counts as inside; with one, the plane moves
    // into the object's frame
    tess.fogNum = 1;
    vec4_t distance, depth = {0, 0, 0, 0};
    float eyeT = 0;
    ComputeFogValues(distance, depth, &eyeT);
    EXPECT_EQ(eyeT, 1);
    EXPECT_EQ(depth[3], 0);
    fogs[1].hasSurface = 1;
    const float plane[4] = {0, 0, 1, 16};
    memcpy(fogs[1].surface, plane, sizeof(plane));
    backEnd.orient.origin[2] = 4;
    backEnd.orient.viewOrigin[2] = 20;
    ComputeFogValues(distance, depth, &eyeT);
    EXPECT_EQ(depth[2], 1);
    // The object stands at z = 4 and the plane at 16, so the offset is 4 - 16 = -12. The eye at 20
    // in the object's frame then comes out at 20 - 12 = 8.
    EXPECT_EQ(depth[3], 4 - 16);
    EXPECT_EQ(eyeT, 20 + 4 - 16);
    // no fog: nothing written
    tess.fogNum = 0;
    // A value no calculation here yields, so an unwanted write would show.
    eyeT = 77;
    ComputeFogValues(distance, depth, &eyeT);
    EXPECT_EQ(eyeT, 77);
}

TEST_F(Passes, CubeShadowViewsWriteOpaqueDepthOnly) {
    backEnd.viewParms.flags = VIEWFL_CUBE_SHADOW;
    backEnd.viewParms.zFar = 640;
    sh.stageIterator = RB_StageIteratorSky;  // replaced in a shadow view
    // Both light bits are set, yet no light pass may follow the depth fill.
    std::vector<batchDraw_t> draws = DrawBatch(0, 0x3);
    ASSERT_EQ(Programs(draws), std::vector<std::string>{"shadowfill 0"});
    EXPECT_EQ(draws[0].Uniform(UNIFORM_LIGHTRADIUS), std::vector<double>{640});
    EXPECT_EQ(glState.currentStateBits, 0u);
    for (float sort : {SS_DECAL, SS_BLEND, SS_PORTAL}) {
        sh.sort = sort;
        EXPECT_TRUE(DrawBatch(0, 0x3).empty()) << sort;
    }
}

TEST_F(Passes, ShowTrisOutlinesTheBatch) {
    Set("r_showtris", "1");
    std::vector<batchDraw_t> draws = DrawBatch();
    ASSERT_EQ(Programs(draws), (std::vector<std::string>{"generic 0", "texturecolor"}));
    EXPECT_EQ(draws[1].units[0], Image(IMG_WHITE));
    EXPECT_EQ(draws[1].Uniform(UNIFORM_COLOR), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(glState.currentStateBits, (uint32_t)(STATE_POLYMODE_LINE | STATE_DEPTHMASK));
    std::vector<rglCall_t> ranges = RGL_CallsOf("glDepthRange");
    ASSERT_EQ(ranges.size(), 2u);
    // A depth range of 0 to 0 puts the lines in front of everything; the full range has to come
    // back or later draws would be flattened too.
    EXPECT_EQ(ranges[0].Float(1), 0);
    EXPECT_EQ(ranges[1].Float(1), 1);
}

TEST_F(Passes, OverflowMarkersAreDropErrorsOnce) {
    // The last slot of each array is a marker that must stay zero, and a value there means the
    // batch was overfilled. The quad itself fits, so the marker alone raises the error. It must be
    // cleared when that happens, or every later batch would fail as well.
    struct {
        bool indexes;
        const char *text;
    } cases[] = {{true, "RB_EndSurface() - SHADER_MAX_INDEXES hit"}, {false, "RB_EndSurface() - SHADER_MAX_VERTEXES hit"}};
    for (auto &c : cases) {
        RB_BeginSurface(&sh, 0, 0);
        Quad();
        if (c.indexes)
            tess.indexes[SHADER_MAX_INDEXES - 1] = 1;
        else
            tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 1;
        thError_t e = TH_Catch([] { RB_EndSurface(); });
        EXPECT_TRUE(e.raised);
        EXPECT_STREQ(e.text, c.text);
        // the batches after it draw again
        EXPECT_EQ(DrawBatch().size(), 1u);
    }
}

}  // namespace
