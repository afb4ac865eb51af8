// The GLSL library's program catalogue on SDL's offscreen context (Mesa):
// the families build at every start, on each context tier, with their
// samplers on their units, and are deleted at shut-down; and pixel probes,
// a quad drawn with a program into a small target read back.
// (first: the library's header asks for the GL prototypes)
#include "renderergl2/gl2_glsl_probe.h"

namespace {

// Context tiers: the 3.2 core request on Mesa, and the 3.0 and 2.1
// contexts of older drivers, with the GLSL version each gives.
struct tier_t {
    const char *gl, *glsl;  // Mesa overrides, null for none
    const char *header;     // the version line the programs get
};

class GLSLTierTest : public GLSLContextTest {
   protected:
    void TearDown() override {
        GLSLContextTest::TearDown();
        RGL_ResetDriver();
        unsetenv("MESA_GL_VERSION_OVERRIDE");
        unsetenv("MESA_GLSL_VERSION_OVERRIDE");
    }
    void BuildsAndRebuilds(const tier_t &tier);
};

void GLSLTierTest::BuildsAndRebuilds(const tier_t &tier) {
    if (tier.gl) {
        setenv("MESA_GL_VERSION_OVERRIDE", tier.gl, 1);
        setenv("MESA_GLSL_VERSION_OVERRIDE", tier.glsl, 1);
    }
    std::string out = Register();
    glslHeaderSettings_t s = GLSL_CurrentHeaderSettings();
    char header[GLSL_TEXT_SIZE];
    GLSL_GetShaderHeader(GL_FRAGMENT_SHADER, "", &s, header, sizeof(header));
    ASSERT_EQ(std::string(header).rfind(tier.header, 0), 0u) << header;
    ASSERT_GT(glRefConfig.maxAnimatedBones, 0);

    EXPECT_TRUE(TH_InOrder(out, {"------- GLSL_InitGPUShaders -------\n", "loaded 114 GLSL shaders (48 gen 42 light 24 etc) in "}))
        << out;
    EXPECT_EQ(Built(tr.genericPrograms, GENERICDEF_COUNT), 48);
    EXPECT_EQ(Built(tr.fogPrograms, FOGDEF_COUNT), 6);
    EXPECT_EQ(Built(tr.dlightPrograms, DLIGHTDEF_COUNT), 2);
    EXPECT_EQ(Built(tr.shadowFillPrograms, SHADOWFILLDEF_COUNT), 3);
    EXPECT_NE(tr.textureColorProgram.programObject, 0u);
    EXPECT_NE(tr.pshadowProgram.programObject, 0u);

    // samplers hold their units, and the same unit is never sent again (the
    // surface programs sample unit 0 only, which their fresh cache holds)
    const glslProgram_t &generic = tr.genericPrograms[GENERICDEF_USE_TCGEN_AND_TCMOD];
    EXPECT_EQ(UniformValue(generic, UNIFORM_DIFFUSEMAP), TEXUNIT_DIFFUSE);
    EXPECT_EQ(generic.uniformLocations[UNIFORM_LIGHTMAP], -1);
    EXPECT_EQ(UniformValue(tr.pshadowProgram, UNIFORM_SHADOWMAP), TEXUNIT_DIFFUSE);
    EXPECT_EQ(UniformValue(tr.dlightPrograms[1], UNIFORM_DIFFUSEMAP), TEXUNIT_DIFFUSE);
    RGL_Install();
    rglDriver.forward = true;
    GLSL_SetUniformInt(&tr.genericPrograms[GENERICDEF_USE_TCGEN_AND_TCMOD], UNIFORM_DIFFUSEMAP, TEXUNIT_DIFFUSE);
    GLSL_SetUniformInt(&tr.pshadowProgram, UNIFORM_SHADOWMAP, TEXUNIT_DIFFUSE);
    EXPECT_TRUE(RGL_AllCalls().empty());

    // a restart that keeps the window, with no bone support this time
    // (what 351 vertex uniform components give)
    std::vector<GLuint> names;
    for (auto &p : tr.genericPrograms)
        if (p.programObject) names.push_back(p.programObject);
    names.push_back(tr.pshadowProgram.programObject);
    out = TH_Printed([this] { rx->Shutdown(qfalse); });
    EXPECT_NE(out.find("------- GLSL_ShutdownGPUShaders -------\n"), std::string::npos) << out;
    EXPECT_EQ(RGL_Calls("glDeleteProgram"), 114);
    for (GLuint name : names) EXPECT_FALSE(IsProgram(name)) << name;
    EXPECT_EQ(Built(tr.genericPrograms, GENERICDEF_COUNT), 0);

    glRefConfig.maxAnimatedBones = R_MaxAnimatedBones(351);
    ASSERT_EQ(glRefConfig.maxAnimatedBones, 0);
    RGL_Clear();
    out = Register();
    EXPECT_NE(out.find("loaded 81 GLSL shaders (32 gen 28 light 21 etc) in "), std::string::npos) << out;
    EXPECT_EQ(Built(tr.genericPrograms, GENERICDEF_COUNT), 32);
    EXPECT_EQ(Built(tr.fogPrograms, FOGDEF_COUNT), 4);
    EXPECT_EQ(Built(tr.dlightPrograms, DLIGHTDEF_COUNT), 2);
    EXPECT_EQ(Built(tr.shadowFillPrograms, SHADOWFILLDEF_COUNT), 2);
    EXPECT_EQ(tr.genericPrograms[GENERICDEF_USE_BONE_ANIMATION].programObject, 0u);
    // every program compiled and linked on this context; no surface
    // program was sent a sampler
    EXPECT_EQ(RGL_Calls("glLinkProgram"), 81);
    for (auto &call : RGL_CallsOf("glProgramUniform1iEXT")) {
        bool lit = false;
        for (auto &p : tr.lightallPrograms) lit = lit || (p.programObject && call.Int(0) == p.programObject);
        for (const glslProgram_t *p : {&tr.tonemapProgram, &tr.shadowMaskProgram, &tr.depthBlurPrograms[0],
                                       &tr.depthBlurPrograms[1], &tr.depthBlurPrograms[2], &tr.depthBlurPrograms[3]})
            lit = lit || call.Int(0) == p->programObject;
        EXPECT_TRUE(lit) << "sampler sent to program " << call.Int(0);
    }
}

TEST_F(GLSLTierTest, BuildOnTheCoreContextWithGLSL150) { BuildsAndRebuilds({nullptr, nullptr, "#version 150\n"}); }
TEST_F(GLSLTierTest, BuildOnAGL30ContextWithGLSL130) { BuildsAndRebuilds({"3.0", "130", "#version 130\n"}); }
TEST_F(GLSLTierTest, BuildOnAGL21ContextWithGLSL120) { BuildsAndRebuilds({"2.1", "120", "#version 120\n"}); }

TEST_F(GLSLContextTest, ASecondStartAfterAShutDownRebuilds) {
    Cmd_ExecuteString("set r_ignoreGLErrors 0");  // a GL error is fatal
    Register();
    rx->Shutdown(qfalse);
    EXPECT_EQ(Built(tr.genericPrograms, GENERICDEF_COUNT), 0);
    std::string out = Register();
    EXPECT_NE(out.find("loaded 114 GLSL shaders (48 gen 42 light 24 etc)"), std::string::npos) << out;
    EXPECT_EQ(Built(tr.genericPrograms, GENERICDEF_COUNT), 48);
}

// ===========================================================================
// pixel probes (the fixture is in gl2_glsl_probe.h)
// ===========================================================================

TEST_F(GLSLProbeTest, TextureColorIsTexelTimesColor) {
    Texture({0xff3264c8u});  // (200, 100, 50, 255)
    vec4_t color = {0.5f, 1.0f, 0.25f, 0.8f};
    auto rgba = Draw(&tr.textureColorProgram, 0, up, [&] { GLSL_SetUniformVec4(&tr.textureColorProgram, UNIFORM_COLOR, color); });
    ExpectNear(Pixel(rgba, 4, 4), {100 / 255.0f, 100 / 255.0f, 12.5f / 255.0f, 0.8f}, "texturecolor");
}

TEST_F(GLSLProbeTest, GenericLightingDiffuseIsClampedAmbientPlusDirected) {
    Texture({0xffffffffu});
    glslProgram_t *p = &tr.genericPrograms[GENERICDEF_USE_RGBAGEN];
    struct {
        float lightDir[3];
        std::vector<float> rgb;
    } cases[] = {
        {{0, 0.6f, 0.8f}, {0.2f + 0.5f * 0.8f, 1.0f, 0.1f + 0.25f * 0.8f}},  // green would be 1.1
        {{0, 0, -1}, {0.2f, 0.3f, 0.1f}},                                    // from behind: ambient only
        {{0, 1, 0}, {0.2f, 0.3f, 0.1f}},
    };
    for (auto &c : cases) {
        auto rgba = Draw(p, 0, up, [&] {
            vec4_t white = {1, 1, 1, 1}, none = {0, 0, 0, 0};
            vec3_t ambient = {0.2f, 0.3f, 0.1f}, directed = {0.5f, 1.0f, 0.25f};
            GLSL_SetUniformVec4(p, UNIFORM_BASECOLOR, white);
            GLSL_SetUniformVec4(p, UNIFORM_VERTCOLOR, none);
            GLSL_SetUniformInt(p, UNIFORM_COLORGEN, CGEN_LIGHTING_DIFFUSE);
            GLSL_SetUniformInt(p, UNIFORM_ALPHAGEN, AGEN_IDENTITY);
            GLSL_SetUniformVec3(p, UNIFORM_AMBIENTLIGHT, ambient);
            GLSL_SetUniformVec3(p, UNIFORM_DIRECTEDLIGHT, directed);
            GLSL_SetUniformVec3(p, UNIFORM_MODELLIGHTDIR, c.lightDir);
        });
        ExpectNear(Pixel(rgba, 4, 4), {c.rgb[0], c.rgb[1], c.rgb[2], 1.0f}, "lighting diffuse");
    }
}

TEST_F(GLSLProbeTest, AlphaTestKeepsAndDiscards) {
    // four columns of texture alpha 0, 0.25, 0.5 and 1 (red texels) over blue
    Texture({0x000000ffu, 0x400000ffu, 0x800000ffu, 0xff0000ffu});
    glslProgram_t *p = &tr.genericPrograms[0];
    struct {
        int alphaTest;
        float colorAlpha;  // the alpha tested is texture alpha x colour alpha
        std::vector<bool> kept;
    } cases[] = {
        {0, 1, {true, true, true, true}},
        {1, 1, {false, true, true, true}},
        {2, 1, {true, true, false, false}},  // 128/255 is above one half
        {3, 1, {false, false, true, true}},
        {4, 1, {true, true, true, true}},
        {2, 0.5f, {true, true, true, false}},  // exactly one half in the last column
        {3, 0.5f, {false, false, false, true}},
    };
    for (auto &c : cases) {
        auto rgba = Draw(p, 0, up, [&] {
            vec4_t base = {1, 1, 1, c.colorAlpha}, none = {0, 0, 0, 0};
            GLSL_SetUniformVec4(p, UNIFORM_BASECOLOR, base);
            GLSL_SetUniformVec4(p, UNIFORM_VERTCOLOR, none);
            GLSL_SetUniformInt(p, UNIFORM_ALPHATEST, c.alphaTest);
        });
        for (int column = 0; column < 4; column++) {
            auto px = Pixel(rgba, column * 2 + 1, 4);
            EXPECT_EQ(px[0] == 255 && px[2] == 0, c.kept[column])
                << "u_AlphaTest " << c.alphaTest << " colour alpha " << c.colorAlpha << " column " << column;
        }
    }
}

TEST_F(GLSLProbeTest, AnimationMovesTheQuad) {
    Texture({0xffffffffu});
    // the second frame's arrays and the bone arrays are off: the second
    // position reads (0, 0, 0), the bone indexes and weights (0, 0, 0, 1)
    glslProgram_t *lerped = &tr.genericPrograms[GENERICDEF_USE_VERTEX_ANIMATION];
    glslProgram_t *skinned = &tr.genericPrograms[GENERICDEF_USE_BONE_ANIMATION];
    auto colors = [](glslProgram_t *p) {
        vec4_t white = {1, 1, 1, 1}, none = {0, 0, 0, 0};
        GLSL_SetUniformVec4(p, UNIFORM_BASECOLOR, white);
        GLSL_SetUniformVec4(p, UNIFORM_VERTCOLOR, none);
    };
    struct {
        const char *what;
        glslProgram_t *program;
        std::function<void()> set;
        std::vector<bool> drawn;  // at x = 0, 3, 4 and 7 of the middle row
    } cases[] = {
        {"first frame", lerped, [&] { GLSL_SetUniformFloat(lerped, UNIFORM_VERTEXLERP, 0); }, {true, true, true, true}},
        {"half way to a point", lerped, [&] { GLSL_SetUniformFloat(lerped, UNIFORM_VERTEXLERP, 0.5f); }, {false, true, true, false}},
        {"bone 1 moves right", skinned,
         [&] {
             mat4_t bones[2];
             Mat4Identity(bones[0]);
             Mat4Identity(bones[1]);
             bones[0][12] = -1;  // weighted 0: no part
             bones[1][12] = 1;
             GLSL_SetUniformMat4BoneMatrix(skinned, UNIFORM_BONEMATRIX, bones, 2);
         },
         {false, false, true, true}},
    };
    for (auto &c : cases) {
        auto rgba = Draw(c.program, 0, up, [&] {
            colors(c.program);
            c.set();
        });
        int xs[] = {0, 3, 4, 7};
        for (int i = 0; i < 4; i++) EXPECT_EQ(Pixel(rgba, xs[i], 4)[0] == 255, c.drawn[i]) << c.what << " at x " << xs[i];
    }
}

TEST_F(GLSLProbeTest, DlightFallsOffWithHeightAboveTheSurface) {
    Texture({0xffffffffu});
    glslProgram_t *p = &tr.dlightPrograms[0];
    // the light at the origin with radius 4: full to 2, none from 4
    struct {
        float z;
        const float *normal;
        float modulation;
    } cases[] = {{0.5f, down, 1}, {1, down, 1}, {2, down, 1}, {3, down, 0.5f}, {3.5f, down, 0.25f},
                 {4, down, 0},    {5, down, 0}, {1, up, 0},   {-1, up, 1}};
    for (auto &c : cases) {
        auto rgba = Draw(p, c.z, c.normal, [&] {
            vec4_t info = {0, 0, 0, 0.25f}, color = {1, 1, 1, 1};
            GLSL_SetUniformVec4(p, UNIFORM_DLIGHTINFO, info);
            GLSL_SetUniformVec4(p, UNIFORM_COLOR, color);
        }, 0);
        float m = c.modulation;
        ExpectNear(Pixel(rgba, 4, 4), {m, m, m, m}, "dlight at " + std::to_string(c.z));
    }
}

TEST_F(GLSLProbeTest, FogAlphaIsTheRootOfTheClampedScale) {
    glslProgram_t *p = &tr.fogPrograms[0];
    // depth 1 inside the fog, the eye inside too: the factor is 8 x distance
    struct {
        float distance, alpha, want;
    } cases[] = {{0.25f / 8, 1, 0.5f}, {1.0f / 8, 0.5f, 0.5f}, {0.0625f / 8, 1, 0.25f}, {2.0f / 8, 1, 1}, {-1.0f / 8, 1, 0}};
    for (auto &c : cases) {
        auto rgba = Draw(p, 0, up, [&] {
            vec4_t distance = {0, 0, 0, c.distance}, depth = {0, 0, 0, 1}, color = {0.2f, 0.4f, 0.6f, c.alpha};
            GLSL_SetUniformVec4(p, UNIFORM_FOGDISTANCE, distance);
            GLSL_SetUniformVec4(p, UNIFORM_FOGDEPTH, depth);
            GLSL_SetUniformFloat(p, UNIFORM_FOGEYET, 0.5f);
            GLSL_SetUniformVec4(p, UNIFORM_COLOR, color);
        });
        ExpectNear(Pixel(rgba, 4, 4), {0.2f, 0.4f, 0.6f, c.want}, "fog distance " + std::to_string(c.distance));
    }
}

TEST_F(GLSLProbeTest, ProjectedShadowDarkensAtMostThreeQuarters) {
    glslProgram_t *p = &tr.pshadowProgram;
    auto set = [&] {
        vec4_t origin = {0, 0, 1, 1};
        vec3_t forward = {0, 0, -1}, right = {0.1f, 0, 0}, upAxis = {0, 0.1f, 0};
        GLSL_SetUniformVec4(p, UNIFORM_LIGHTORIGIN, origin);
        GLSL_SetUniformVec3(p, UNIFORM_LIGHTFORWARD, forward);
        GLSL_SetUniformVec3(p, UNIFORM_LIGHTRIGHT, right);
        GLSL_SetUniformVec3(p, UNIFORM_LIGHTUP, upAxis);
        GLSL_SetUniformFloat(p, UNIFORM_LIGHTRADIUS, 100);
    };
    // fully in shadow: alpha stops at 0.75; blended over white, a quarter stays
    Texture({0xff000000u});
    auto rgba = Draw(p, 0, up, set);
    ExpectNear(Pixel(rgba, 4, 4), {0, 0, 0, 0.75f}, "shadowed");
    GL_State(STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    rgba = Draw(p, 0, up, set, 0xffffffffu);
    ExpectNear(Pixel(rgba, 4, 4), {0.25f, 0.25f, 0.25f, 0.25f * 1 + 0.75f * 0.75f}, "over white");
    GL_State(0);
    // nothing in the shadow map, or the surface facing away: untouched
    Texture({0xff0000ffu});
    rgba = Draw(p, 0, up, set);
    ExpectNear(Pixel(rgba, 4, 4), {0, 0, 1, 1}, "unshadowed");
    Texture({0xff000000u});
    rgba = Draw(p, 0, down, set);
    ExpectNear(Pixel(rgba, 4, 4), {0, 0, 1, 1}, "facing away");
}

TEST_F(GLSLProbeTest, ShadowFillIsOpaqueBlack) {
    glslProgram_t *p = &tr.shadowFillPrograms[0];
    auto rgba = Draw(p, 0, up, [&] { GLSL_SetUniformInt(p, UNIFORM_DEFORMGEN, 0); }, 0x80ffffffu);
    ExpectNear(Pixel(rgba, 4, 4), {0, 0, 0, 1}, "shadowfill");
}

}  // namespace
