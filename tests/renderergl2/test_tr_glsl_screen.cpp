// The screen-space programs on SDL's offscreen context: pixel probes of
// the down-sampler, the ring blur, the tone mapper, the luminance levels,
// the sun shadow mask, the ambient occlusion and the depth-aware blur.
#include "renderergl2/gl2_glsl_probe.h"

#include <map>

namespace {

class ScreenProbeTest : public GLSLProbeTest {
   protected:
    std::map<int, GLuint> bound;  // the image of each unit

    // A full-screen quad drawn with the program, the images made so far on
    // their units (making one may take another's unit).
    std::vector<uint8_t> DrawImages(glslProgram_t *program, const std::function<void()> &set) {
        return Draw(program, 0, up, [&] {
            for (auto &b : bound) GL_BindMultiTexture(GL_TEXTURE0 + b.first, GL_TEXTURE_2D, b.second);
            set();
        });
    }

    // A w x h image of the given format for a unit.
    GLuint Image(int w, int h, GLint internalFormat, GLenum format, GLenum type, const void *data, int unit) {
        GLuint t = 0;
        yglGenTextures(1, &t);
        textures.push_back(t);
        yglTextureImage2DEXT(t, GL_TEXTURE_2D, 0, internalFormat, w, h, 0, format, type, data);
        yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        bound[unit] = t;
        return t;
    }
    // A w x h RGBA8 image, texel (x, y) at texels[y * w + x].
    GLuint Rgba(int w, int h, const std::vector<uint32_t> &texels, int unit = TEXUNIT_DIFFUSE) {
        return Image(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, texels.data(), unit);
    }
    // A 1 x 1 shadow map of one depth, sampled by comparison.
    void ShadowMap(float depth, int unit) {
        GLuint t = Image(1, 1, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, &depth, unit);
        yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    static void SetViewInfo(glslProgram_t *p, float zFarDivZNear, float zFar) {
        vec4_t info = {zFarDivZNear, zFar, 1.0f / PROBE_SIZE, 1.0f / PROBE_SIZE};
        GLSL_SetUniformVec4(p, UNIFORM_VIEWINFO, info);
    }
    static float Channel(uint32_t texel, int c) { return ((texel >> (8 * c)) & 0xff) / 255.0f; }
};

// The texture coordinate at the centre of probe pixel (4, 4), in texels of
// a 4 x 4 source: 4.5 / 8 x 4.
const float centre4 = 4.5f / PROBE_SIZE * 4;

// A 4 x 4 image of distinct texels.
std::vector<uint32_t> Pattern4x4() {
    std::vector<uint32_t> t;
    for (uint32_t i = 0; i < 16; i++) t.push_back(0xff000000u | (i * 3 + 10) << 16 | (i * 11 + 20) << 8 | (200 - i * 7));
    return t;
}

TEST_F(ScreenProbeTest, Down4xAveragesSixteenTexels) {
    std::vector<uint32_t> t = Pattern4x4();
    Rgba(4, 4, t);
    glslProgram_t *p = &tr.down4xProgram;
    auto rgba = DrawImages(p, [&] {
        vec2_t inv = {0.25f, 0.25f};
        GLSL_SetUniformVec2(p, UNIFORM_INVTEXRES, inv);
    });
    std::vector<float> want(4, 0.0f);
    for (uint32_t texel : t)
        for (int c = 0; c < 4; c++) want[c] += Channel(texel, c) / 16;
    ExpectNear(Pixel(rgba, 4, 4), want, "down4x");
}

TEST_F(ScreenProbeTest, BokehIsTheRingAverageTimesTheColor) {
    std::vector<uint32_t> t = Pattern4x4();
    Rgba(4, 4, t);
    glslProgram_t *p = &tr.bokehProgram;
    vec4_t color = {1.0f, 0.5f, 0.75f, 1.0f};
    auto rgba = DrawImages(p, [&] {
        vec2_t inv = {0.25f, 0.25f};
        GLSL_SetUniformVec2(p, UNIFORM_INVTEXRES, inv);
        GLSL_SetUniformVec4(p, UNIFORM_COLOR, color);
    });
    // every 22.5 degrees at one texel from the centre, the texels hit
    std::vector<float> want(4, 0.0f);
    for (int a = 0; a < 16; a++) {
        double angle = a * M_PI / 8;
        int x = (int)floor(centre4 + cos(angle)), y = (int)floor(centre4 + sin(angle));
        for (int c = 0; c < 4; c++) want[c] += Channel(t[y * 4 + x], c) / 16 * color[c];
    }
    ExpectNear(Pixel(rgba, 4, 4), want, "bokeh");
}

TEST_F(ScreenProbeTest, CalcLevelsEncodesThenReducesLuminance) {
    glslProgram_t *first = &tr.calcLevelsPrograms[0];
    struct {
        float luminance, level;
    } cases[] = {{1, 0.5f}, {1024, 1}, {4096, 1}, {0, 0}, {0.25f, 0.4f}, {32, 0.75f}};
    for (auto &c : cases) {
        // a grey of that luminance (the weights add up to 1)
        float texel[4] = {c.luminance, c.luminance, c.luminance, 1};
        Image(1, 1, GL_RGBA32F, GL_RGBA, GL_FLOAT, texel, TEXUNIT_DIFFUSE);
        auto rgba = DrawImages(first, [] {});
        ExpectNear(Pixel(rgba, 4, 4), {c.level, c.level, c.level, 1}, "first pass of " + std::to_string(c.luminance));
    }

    // later passes: minimum of red, average of green, maximum of blue
    std::vector<uint32_t> t = Pattern4x4();
    Rgba(4, 4, t);
    glslProgram_t *plain = &tr.calcLevelsPrograms[1];
    auto rgba = DrawImages(plain, [&] {
        vec2_t inv = {0.25f, 0.25f};
        GLSL_SetUniformVec2(plain, UNIFORM_INVTEXRES, inv);
    });
    float lowest = 1, sum = 0, highest = 0;
    for (uint32_t texel : t) {
        lowest = std::min(lowest, Channel(texel, 0));
        sum += Channel(texel, 1);
        highest = std::max(highest, Channel(texel, 2));
    }
    ExpectNear(Pixel(rgba, 4, 4), {lowest, sum / 16, highest, 1}, "reduction");
}

// The tone curve as the program computes it.
float Filmic(float x) {
    return (x * (0.22f * x + 0.1f * 0.30f) + 0.20f * 0.01f) / (x * (0.22f * x + 0.30f) + 0.20f * 0.30f) - 0.01f / 0.30f;
}

TEST_F(ScreenProbeTest, TonemapKeepsBlackAndFollowsTheFilmicCurve) {
    glslProgram_t *p = &tr.tonemapProgram;
    struct {
        float value;      // the source's channel
        float level;      // the encoded average log luminance
        float minimum;    // u_ToneMinAvgMaxLinear.x
    } cases[] = {{0, 0.5f, 0}, {0.1f, 0.5f, 0.3f}, {0.25f, 0.5f, 0}, {0.5f, 0.5f, 0}, {1, 0.5f, 0},
                 {0.5f, 0.55f, 0}, {0.5f, 1.0f, 0}, {1, 0.3f, 0.1f}};
    for (auto &c : cases) {
        uint8_t v = (uint8_t)lround(c.value * 255);
        Rgba(1, 1, {0xff000000u | v << 16 | v << 8 | v});
        uint8_t l = (uint8_t)lround(c.level * 255);
        Rgba(1, 1, {0xff000000u | l << 16 | l << 8 | l}, TEXUNIT_LIGHTMAP);
        const float average = 2, maximum = 4;
        auto rgba = DrawImages(p, [&] {
            vec4_t white = {1, 1, 1, 1};
            vec3_t tone = {c.minimum, average, maximum};
            vec2_t exposure = {-2, 2};  // the log levels stay within -2 .. 2
            GLSL_SetUniformVec4(p, UNIFORM_COLOR, white);
            GLSL_SetUniformVec3(p, UNIFORM_TONEMINAVGMAXLINEAR, tone);
            GLSL_SetUniformVec2(p, UNIFORM_AUTOEXPOSUREMINMAX, exposure);
        });
        float logLevel = std::min(2.0f, std::max(-2.0f, (l / 255.0f) * 20 - 10));
        float scaled = std::max(0.0f, (v / 255.0f) * average * exp2f(-logLevel) - c.minimum);
        float want = std::min(1.0f, std::max(0.0f, Filmic(scaled) / Filmic(maximum - c.minimum)));
        // the dither moves a channel by a quarter of a step at most
        for (int x : {3, 4})
            for (int ch = 0; ch < 3; ch++)
                EXPECT_NEAR(Pixel(rgba, x, 4)[ch], want * 255, 1.0) << c.value << " at level " << c.level << " x " << x;
        EXPECT_EQ(Pixel(rgba, 4, 4)[3], 255);
        if (scaled == 0) {
            EXPECT_LE(Pixel(rgba, 3, 4)[0], 1);
            EXPECT_LE(Pixel(rgba, 4, 4)[0], 1);
        }
    }
}

TEST_F(ScreenProbeTest, DepthBlurWithoutDepthIsASevenTapAverage) {
    // a row (or column) of distinct values, the same along the other axis
    const uint8_t line[PROBE_SIZE] = {0, 200, 40, 90, 120, 10, 250, 60};
    struct {
        int index;
        bool vertical;
    } cases[] = {{DEPTHBLURDEF_NO_DEPTH, false}, {DEPTHBLURDEF_NO_DEPTH | DEPTHBLURDEF_VERTICAL, true}};
    for (auto &c : cases) {
        std::vector<uint32_t> image(PROBE_SIZE * PROBE_SIZE);
        for (int y = 0; y < PROBE_SIZE; y++)
            for (int x = 0; x < PROBE_SIZE; x++) {
                uint32_t v = line[c.vertical ? y : x];
                image[y * PROBE_SIZE + x] = 0xff000000u | v << 16 | v << 8 | v;
            }
        Rgba(PROBE_SIZE, PROBE_SIZE, image);
        glslProgram_t *p = &tr.depthBlurPrograms[c.index];
        auto rgba = DrawImages(p, [&] { SetViewInfo(p, 1024, 2048); });
        // the coordinate runs from texel centre 0 to texel centre 7 across
        // the quad; taps at 1.5, 3.5 and 5.5 texels each side, clamped
        for (int i : {1, 4, 6}) {
            double at = 0.5 + 7.0 * (i + 0.5) / PROBE_SIZE;
            double sum = line[(int)floor(at)];
            for (double d : {1.5, 3.5, 5.5})
                for (int side : {-1, 1}) sum += line[std::min(PROBE_SIZE - 1, std::max(0, (int)floor(at + side * d)))];
            auto px = c.vertical ? Pixel(rgba, 4, i) : Pixel(rgba, i, 4);
            EXPECT_NEAR(px[0], sum / 7, 1.0) << (c.vertical ? "vertical" : "horizontal") << " at " << i;
        }
    }
}

TEST_F(ScreenProbeTest, SsaoOnAFlatSurfaceFacingTheViewerIsUnoccluded) {
    glslProgram_t *p = &tr.ssaoProgram;
    for (uint32_t depth : {0x80u, 0xf0u, 0x10u}) {
        Rgba(1, 1, {0xff000000u | depth});
        auto rgba = DrawImages(p, [&] { SetViewInfo(p, 1024, 2048); });
        for (int x : {2, 4, 5}) ExpectNear(Pixel(rgba, x, 4), {1, 1, 1, 1}, "ssao at depth " + std::to_string(depth));
    }
}

TEST_F(ScreenProbeTest, ShadowMaskTakesTheFirstCascadeHoldingThePoint) {
    ASSERT_NE(tr.shadowMaskProgram.programObject, 0u);
    glslProgram_t *p = &tr.shadowMaskProgram;
    Rgba(1, 1, {0xff000080u});  // the screen's depth
    // the cascades' maps: 1 and 3 in full shadow, 2 and 4 lit
    ShadowMap(0, TEXUNIT_SHADOWMAP);
    ShadowMap(1, TEXUNIT_DELUXEMAP);
    ShadowMap(0, TEXUNIT_LIGHTMAP);
    ShadowMap(1, TEXUNIT_CUBEMAP);
    // a cascade whose volume holds every point maps it to the middle of its
    // map at depth 0.5; one that holds none puts it at x = 2w
    mat4_t inside, outside;
    memset(inside, 0, sizeof(inside));
    inside[15] = 1;
    memcpy(outside, inside, sizeof(inside));
    outside[12] = 2;
    const int uniforms[4] = {UNIFORM_SHADOWMVP, UNIFORM_SHADOWMVP2, UNIFORM_SHADOWMVP3, UNIFORM_SHADOWMVP4};
    struct {
        int firstInside;  // 4: none of the first three
        float result;
    } cases[] = {{1, 0}, {2, 1}, {3, 0}, {4, 1}};
    for (auto &c : cases) {
        auto rgba = DrawImages(p, [&] {
            SetViewInfo(p, 1024, 2048);
            vec3_t origin = {0, 0, 0}, forward = {2048, 0, 0}, left = {0, 1024, 0}, upAxis = {0, 0, 768};
            GLSL_SetUniformVec3(p, UNIFORM_VIEWORIGIN, origin);
            GLSL_SetUniformVec3(p, UNIFORM_VIEWFORWARD, forward);
            GLSL_SetUniformVec3(p, UNIFORM_VIEWLEFT, left);
            GLSL_SetUniformVec3(p, UNIFORM_VIEWUP, upAxis);
            // the fourth is never tested: a volume that holds nothing still serves
            for (int i = 0; i < 4; i++) GLSL_SetUniformMat4(p, uniforms[i], i + 1 >= c.firstInside && i < 3 ? inside : outside);
        });
        float r = c.result;
        ExpectNear(Pixel(rgba, 4, 4), {r, r, r, 1}, "first inside " + std::to_string(c.firstInside));
    }
}

}  // namespace
