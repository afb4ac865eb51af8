// The lighting family on SDL's offscreen context: every variant of the
// settings that change its source compiles and links on each context tier,
// and pixel probes of a light vector's attenuation, light maps and vertex
// light under fast light.
#include "renderergl2/gl2_glsl_probe.h"

namespace {

// The settings of one start-up, and the lighting variants it builds.
struct lightSettings_t {
    // Name and value pairs, set before the renderer is registered again and reset after the row. A
    // row lists just the settings it changes; the others keep their defaults.
    std::vector<std::pair<const char *, const char *>> cvars;
    // The number of programs the row must build. It is checked twice: against the count in the
    // printed start-up line and against the filled slots of tr.lightallPrograms.
    int lightall;
};

const lightSettings_t starts[] = {
    {{{"r_parallaxMapping", "2"}, {"r_sunlightMode", "2"}, {"r_cubeMapping", "1"}, {"r_dlightMode", "2"}, {"r_pbr", "1"},
      {"r_glossType", "3"}, {"r_shadowFilter", "2"}},
     84},
    {{{"r_parallaxMapping", "1"}, {"r_glossType", "0"}, {"r_deluxeSpecular", "0"}, {"r_shadowCascadeZFar", "0"},
      {"r_shadowFilter", "0"}},
     84},
    {{{"r_normalMapping", "0"}, {"r_specularMapping", "0"}, {"r_sunlightMode", "0"}, {"r_glossType", "2"}}, 24},
};

class LightallTierTest : public GLSLContextTest {
   protected:
    // The Mesa overrides belong to the process, not to the fixture, so they are removed here;
    // otherwise the next test's context would be made with this test's version.
    void TearDown() override {
        GLSLContextTest::TearDown();
        RGL_ResetDriver();
        unsetenv("MESA_GL_VERSION_OVERRIDE");
        unsetenv("MESA_GLSL_VERSION_OVERRIDE");
    }
    // Null arguments leave the driver's own version in place. The first Register starts the
    // renderer with default settings, and each row then restarts it with its own.
    void BuildsEverySetting(const char *gl, const char *glsl) {
        if (gl) {
            // Mesa reads these while a context is being made, so they have to be set before the
            // first Register.
            setenv("MESA_GL_VERSION_OVERRIDE", gl, 1);
            setenv("MESA_GLSL_VERSION_OVERRIDE", glsl, 1);
        }
        Cmd_ExecuteString("set r_ignoreGLErrors 0");  // a GL error is fatal
        Register();
        for (auto &start : starts) {
            for (auto &c : start.cvars) Cvar_Set(c.first, c.second);
            // The programs are built during registration, so changed settings need a shutdown and
            // a second Register to show in the sources.
            rx->Shutdown(qfalse);
            thError_t e{};
            std::string out = Register(&e);
            ASSERT_FALSE(e.raised) << e.text << "\n" << out;
            // The first row, for example, looks for " gen 84 light 24 etc) in ". The light count
            // is 24 in every row, while the gen count follows the settings.
            EXPECT_NE(out.find(" gen " + std::to_string(start.lightall) + " light 24 etc) in "), std::string::npos) << out;
            EXPECT_EQ(Built(tr.lightallPrograms, LIGHTDEF_COUNT), start.lightall);
            // The rows name different settings, so one left set here would leak into the next row
            // and change its count.
            for (auto &c : start.cvars) Cmd_ExecuteString(va("reset %s", c.first));
        }
    }
};

TEST_F(LightallTierTest, EverySettingBuildsOnTheCoreContext) { BuildsEverySetting(nullptr, nullptr); }
TEST_F(LightallTierTest, EverySettingBuildsOnAGL30Context) { BuildsEverySetting("3.0", "130"); }
TEST_F(LightallTierTest, EverySettingBuildsOnAGL21Context) { BuildsEverySetting("2.1", "120"); }

// ===========================================================================
// pixel probes
// ===========================================================================

class LightallProbeTest : public GLSLProbeTest {
   protected:
    // A constant value of an attribute whose array is off.
    static void Attribute(int location, float x, float y, float z, float w) {
        auto vertexAttrib4f = (void(APIENTRY *)(GLuint, GLfloat, GLfloat, GLfloat, GLfloat))SDL_GL_GetProcAddress("glVertexAttrib4f");
        vertexAttrib4f(location, x, y, z, w);
    }
    // Weights for the two sources of vertex colour: (none, white) gives constant white whatever
    // the attribute holds, and (one, none) passes the attribute through.
    static void Colors(glslProgram_t *p, const vec4_t vertColor, const vec4_t baseColor) {
        GLSL_SetUniformVec4(p, UNIFORM_VERTCOLOR, vertColor);
        GLSL_SetUniformVec4(p, UNIFORM_BASECOLOR, baseColor);
    }
};

TEST_F(LightallProbeTest, PointLightAttenuatesToZeroAtItsRadius) {
    glslProgram_t *p = &tr.lightallPrograms[LIGHTDEF_USE_LIGHT_VECTOR];
    ASSERT_NE(p->programObject, 0u);
    Texture({0xffffffffu});
    // the probed pixel's point, the light 2 above the plane's origin
    const double x = 2 * 4.5 / PROBE_SIZE - 1, y = x, h = 2;
    // NL is the cosine between the plane's normal and the direction to the light. With 8 probe
    // pixels x and y are 0.125, so d2 is 4.03125 and NL about 0.996.
    const double d2 = x * x + y * y + h * h, NL = h / sqrt(d2);
    struct {
        double radius2;  // radius squared
        // The values follow 0.5 * radius2 / d2 - 0.5, clamped to 0 .. 1: a ratio of 2 gives 0.5, 3
        // gives 1, and 0.9 gives -0.05 and so 0. A radius of zero is the exception and means no
        // attenuation.
        double light;    // attenuation
    } cases[] = {{d2, 0}, {d2 * 0.9, 0}, {2 * d2, 0.5}, {3 * d2, 1}, {10 * d2, 1}, {0, 1}};
    for (auto &c : cases) {
        auto rgba = Draw(p, 0, up, [&] {
            vec4_t none = {0, 0, 0, 0}, white = {1, 1, 1, 1}, origin = {0, 0, (float)h, 1};
            vec3_t directed = {1, 1, 1}, ambient = {0, 0, 0}, eye = {0, 0, 5};
            Colors(p, none, white);
            GLSL_SetUniformVec4(p, UNIFORM_LIGHTORIGIN, origin);
            GLSL_SetUniformFloat(p, UNIFORM_LIGHTRADIUS, (float)sqrt(c.radius2));
            GLSL_SetUniformVec3(p, UNIFORM_DIRECTEDLIGHT, directed);
            GLSL_SetUniformVec3(p, UNIFORM_AMBIENTLIGHT, ambient);
            GLSL_SetUniformVec3(p, UNIFORM_VIEWORIGIN, eye);
            // a flat normal map, no specular part
            GLSL_SetUniformVec4(p, UNIFORM_NORMALSCALE, none);
            GLSL_SetUniformVec4(p, UNIFORM_SPECULARSCALE, none);
        });
        // Ambient light is zero and the texture white, so the directed light is all that remains.
        // A ratio of 2 gives 0.5 * 0.996, about 0.498.
        float v = (float)(c.light * NL);
        ExpectNear(Pixel(rgba, 4, 4), {v, v, v, 1}, "radius squared " + std::to_string(c.radius2 / d2) + " x d^2");
    }
}

class FastLightProbeTest : public LightallProbeTest {
   protected:
    void Settings() override {
        Cvar_Set("r_normalMapping", "0");
        Cvar_Set("r_specularMapping", "0");
    }
};

TEST_F(FastLightProbeTest, LightMapAndVertexLightMultiplyTheDiffuseTexture) {
    GLuint diffuseImage = Texture({0xff4080c0u});  // (192, 128, 64)
    const float diffuse[3] = {192 / 255.0f, 128 / 255.0f, 64 / 255.0f};

    glslProgram_t *mapped = &tr.lightallPrograms[LIGHTDEF_USE_LIGHTMAP];
    ASSERT_NE(mapped->programObject, 0u);
    Texture({0xff20ff80u}, TEXUNIT_LIGHTMAP);  // (128, 255, 32)
    auto rgba = Draw(mapped, 0, up, [&] {
        vec4_t none = {0, 0, 0, 0}, white = {1, 1, 1, 1};
        Colors(mapped, none, white);
        GL_BindMultiTexture(GL_TEXTURE0, GL_TEXTURE_2D, diffuseImage);  // making the light map took its unit
    });
    // Each channel is a plain product: red is 192 * 128 / 255, about 96 of 255, and green is
    // unchanged because the light map's green is full.
    ExpectNear(Pixel(rgba, 4, 4), {diffuse[0] * 128 / 255, diffuse[1], diffuse[2] * 32 / 255, 1}, "light map");

    glslProgram_t *vertexLit = &tr.lightallPrograms[LIGHTDEF_USE_LIGHT_VERTEX];
    ASSERT_NE(vertexLit->programObject, 0u);
    rgba = Draw(vertexLit, 0, up, [&] {
        vec4_t one = {1, 1, 1, 1}, none = {0, 0, 0, 0};
        Colors(vertexLit, one, none);
        Attribute(ATTR_INDEX_COLOR, 0.5f, 0.25f, 1.0f, 0.8f);
    });
    // The attribute scales the texture channel by channel, and its alpha of 0.8 becomes the alpha
    // of the result.
    ExpectNear(Pixel(rgba, 4, 4), {diffuse[0] * 0.5f, diffuse[1] * 0.25f, diffuse[2], 0.8f}, "vertex light");
    // An attribute's constant value is context state that outlives the draw, so it goes back to
    // GL's initial (0, 0, 0, 1).
    Attribute(ATTR_INDEX_COLOR, 0, 0, 0, 1);
}

}  // namespace
