// The GLSL library's post-process command on the offscreen context (Mesa):
// every framebuffer blit and every drawn quad is recorded through the
// forwarding recorder, with the real context's state at that moment
// (framebuffers, program, blending, colour, the quad's texture
// coordinates), and the window's pixels read back within a tolerance.
// (first: the library's header asks for the GL prototypes)
#include "renderergl2/tr_local.h"

#include <math.h>

#include <array>

#include "renderergl2/gl2_fixture.h"
#include "renderergl2/gl2_room_fixture.h"
#include "support/recording_gl.h"

namespace {

// One step of the post-processing, as a line: "fast <from> > <to> <src
// rect> > <dst rect> <mask> <filter>" or "draw <image> > <target>
// <program> <blend> <colour>".
struct postStep_t {
    std::string line;
    float st[4][2];         // a draw's texture coordinates, corner by corner
    float invTexRes[2];     // a draw's u_InvTexRes
    long long rect[8];      // a fast blit's rectangles
};
std::vector<postStep_t> steps;

template <class F>
F Proc(const char *name) {
    return (F)SDL_GL_GetProcAddress(name);
}
GLint RealInteger(GLenum name) {
    GLint v = 0;
    Proc<void(APIENTRY *)(GLenum, GLint *)>("glGetIntegerv")(name, &v);
    return v;
}
std::string FboName(GLint name) {
    if (!name) return "window";
    for (int i = 0; i < tr.numFBOs; i++)
        if ((GLint)tr.fbos[i]->frameBuffer == name) return tr.fbos[i]->name;
    return "?";
}
std::string ImageName(GLint name) {
    for (int i = 0; i < tr.numImages; i++)
        if ((GLint)tr.images[i]->glName == name) return tr.images[i]->name;
    return "?";
}
std::string ProgramName(GLuint name) {
    const struct {
        const glslProgram_t *program;
        const char *name;
    } programs[] = {{&tr.textureColorProgram, "texturecolor"},
                    {&tr.tonemapProgram, "tonemap"},
                    {&tr.bokehProgram, "bokeh"},
                    {&tr.calcLevelsPrograms[0], "calclevels"}};
    for (auto &p : programs)
        if (p.program->programObject == name) return p.name;
    return "?";
}
std::string BlendName(void) {
    if (!Proc<GLboolean(APIENTRY *)(GLenum)>("glIsEnabled")(GL_BLEND)) return "opaque";
    const GLint src = RealInteger(GL_BLEND_SRC_RGB), dst = RealInteger(GL_BLEND_DST_RGB);
    if (src == GL_DST_COLOR && dst == GL_ZERO) return "multiply";
    if (src == GL_ONE && dst == GL_ONE) return "add";
    if (src == GL_SRC_ALPHA && dst == GL_ONE_MINUS_SRC_ALPHA) return "alpha";
    return "blend " + std::to_string(src) + "," + std::to_string(dst);
}
void ProgramFloats(GLuint program, const char *uniform, float *out) {
    const GLint location = Proc<GLint(APIENTRY *)(GLuint, const char *)>("glGetUniformLocation")(program, uniform);
    if (location >= 0) Proc<void(APIENTRY *)(GLuint, GLint, GLfloat *)>("glGetUniformfv")(program, location, out);
}
std::string Num(double v) {
    char text[32];
    snprintf(text, sizeof(text), "%g", round(v * 1000) / 1000);
    return text;
}

GLint TextureOnUnit(int unit) {
    const GLint active = RealInteger(GL_ACTIVE_TEXTURE);
    auto activeTexture = Proc<void(APIENTRY *)(GLenum)>("glActiveTexture");
    activeTexture(GL_TEXTURE0 + unit);
    const GLint name = RealInteger(GL_TEXTURE_BINDING_2D);
    activeTexture(active);
    return name;
}

void RecordStep(const rglCall_t &call) {
    postStep_t step{};
    if (!strcmp(call.name, "glBlitFramebuffer")) {
        step.line = "fast " + FboName(RealInteger(GL_READ_FRAMEBUFFER_BINDING)) + " > " +
                    FboName(RealInteger(GL_DRAW_FRAMEBUFFER_BINDING));
        for (int i = 0; i < 8; i++) {
            step.rect[i] = call.Int(i);
            step.line += (i == 4 ? " > " : i ? "," : " ") + std::to_string(step.rect[i]);
        }
        step.line += call.Int(8) == (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT) ? " colour+depth" : call.Int(8) == GL_COLOR_BUFFER_BIT ? " colour" : " ?";
        step.line += call.Int(9) == GL_LINEAR ? " linear" : " nearest";
    } else if (!strcmp(call.name, "glDrawElements")) {
        const GLuint program = (GLuint)RealInteger(GL_CURRENT_PROGRAM);
        const GLint texture = TextureOnUnit(0);
        float color[4] = {-1, -1, -1, -1};  // none
        ProgramFloats(program, "u_Color", color);
        ProgramFloats(program, "u_InvTexRes", step.invTexRes);
        step.line = "draw " + ImageName(texture) + " > " + FboName(RealInteger(GL_DRAW_FRAMEBUFFER_BINDING)) + " " +
                    ProgramName(program) + " " + BlendName() + " " + Num(color[0]) + "," + Num(color[1]) + "," + Num(color[2]) +
                    "," + Num(color[3]);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 2; j++) step.st[i][j] = tess.texCoords[i][0][j];
    } else {
        return;
    }
    steps.push_back(step);
}

// The bottom-left texel of a framebuffer's colour, as floats (the levels:
// encoded log luminance in green).
std::array<float, 4> FirstTexel(const framebuffer_t *fbo) {
    std::array<float, 4> v{};
    GL_BindFramebuffer(GL_READ_FRAMEBUFFER, fbo->frameBuffer);
    yglReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, v.data());
    GL_BindNullFramebuffers();
    glState.currentFramebuffer = nullptr;
    return v;
}

std::vector<std::string> Lines(void) {
    std::vector<std::string> lines;
    for (auto &s : steps) lines.push_back(s.line);
    return lines;
}

::testing::AssertionResult AllNear(const std::string &rgb, std::array<int, 3> want, int tolerance) {
    for (size_t p = 0; p + 2 < rgb.size(); p += 3)
        for (int i = 0; i < 3; i++)
            if (abs((uint8_t)rgb[p + i] - want[i]) > tolerance)
                return ::testing::AssertionFailure() << "pixel " << p / 3 << ": " << (int)(uint8_t)rgb[p] << ","
                                                     << (int)(uint8_t)rgb[p + 1] << "," << (int)(uint8_t)rgb[p + 2] << " is not "
                                                     << want[0] << "," << want[1] << "," << want[2];
    return ::testing::AssertionSuccess();
}

using vec3 = std::array<float, 3>;

class GL2PostTest : public GL2StaticTest {
   protected:
    postProcessCommand_t cmd{};

    void SetUp() override {
        GL2StaticTest::SetUp();
        Set("r_ignoreGLErrors", "0");
        Set("r_autoExposure", "0");
        Register();
        View({1, 0, 0}, {0.45f, 0.3f, 0.9f});
    }
    void TearDown() override {
        rglDriver.onCall = nullptr;
        GL2StaticTest::TearDown();
        RGL_ResetDriver();
    }
    static void Set(const char *name, const char *value) { Cvar_Set2(name, value, qtrue); }

    // The whole window from the origin looking along forward; the sun
    // towards sun.
    // (level views: forward has no height)
    void View(vec3 forward, vec3 sun, float blur = 0) {
        viewParms_t view{};
        view.fovX = 90;
        view.fovY = 73.74f;
        VectorNormalize2(forward.data(), view.orient.axis[0]);
        VectorSet(view.orient.axis[2], 0, 0, 1);
        CrossProduct(view.orient.axis[2], view.orient.axis[0], view.orient.axis[1]);
        view.viewportWidth = glConfig.windowWidth;
        view.viewportHeight = glConfig.windowHeight;
        view.zFar = 2048;
        tr.viewParms = view;
        R_RotateForViewer();
        R_SetupProjection(&tr.viewParms, r_znear->value, view.zFar, qtrue);
        R_SetupProjectionZ(&tr.viewParms);
        cmd.commandId = RCMD_POSTPROCESS;
        cmd.viewParms = tr.viewParms;
        VectorNormalize2(sun.data(), cmd.refdef.sunDir);
        cmd.refdef.blurFactor = blur;
        cmd.refdef.exposureMinMax[0] = -2, cmd.refdef.exposureMinMax[1] = 2;
        for (int i = 0; i < 3; i++) cmd.refdef.toneMinAvgMaxLinear[i] = powf(2, tr.toneMinAvgMaxLevel[i]);
    }
    // A framebuffer (null: the window) filled with one colour.
    static void Fill(framebuffer_t *fbo, float r, float g, float b) {
        FBO_Bind(fbo);
        yglScissor(0, 0, 4096, 4096);
        yglClearColor(r, g, b, 1);
        yglClear(GL_COLOR_BUFFER_BIT);
        FBO_Bind(nullptr);
    }
    // The command run with every step recorded; it answers the record's end.
    void Run(void) {
        backEnd.framePostProcessed = qfalse;
        RGL_Install();
        rglDriver.forward = true;
        steps.clear();
        rglDriver.onCall = RecordStep;
        const void *next = RB_PostProcess(&cmd);
        rglDriver.onCall = nullptr;
        EXPECT_EQ(next, (const void *)(&cmd + 1));
        EXPECT_EQ(yglGetError(), (GLenum)GL_NO_ERROR);
    }
    // A fresh start with a latched setting, the view then copied as it is.
    void RestartCopying(const char *name, const char *value) {
        Set(name, value);
        Restart();
        Set("r_toneMap", "0");
        Set("r_cameraExposure", "0");
    }
    static std::string Window(int x, int y, int w, int h) {
        GL_BindNullFramebuffers();
        glState.currentFramebuffer = nullptr;
        return GLPixels(x, y, w, h);
    }
};

TEST_F(GL2PostTest, OffOnlyEndsTheBatch) {
    Set("r_postProcess", "0");
    // a pending triangle of the default shader
    backEnd.viewParms = cmd.viewParms;
    backEnd.currentEntity = &tr.worldEntity;
    RB_BeginSurface(tr.defaultShader, 0, 0);
    for (int i = 0; i < 3; i++) {
        VectorSet(tess.xyz[i], 100, (float)(i == 1), (float)(i == 2));
        tess.indexes[i] = i;
    }
    tess.numVertexes = tess.numIndexes = 3;
    Run();
    EXPECT_EQ(tess.numIndexes, 0);
    // the batch's own draw, and nothing else
    ASSERT_EQ(steps.size(), 1u) << ::testing::PrintToString(Lines());
    EXPECT_EQ(steps[0].line.rfind("draw ", 0), 0u);
    EXPECT_EQ(steps[0].line.find("texturecolor"), std::string::npos);
    EXPECT_FALSE(backEnd.framePostProcessed);
    EXPECT_EQ(RB_PostProcess(nullptr), nullptr);

    // on, and the frame is marked; what follows draws on the window and a
    // screenshot reads it, though the view's target was bound before
    Set("r_postProcess", "1");
    FBO_Bind(tr.renderFbo);
    Run();
    EXPECT_TRUE(backEnd.framePostProcessed);
    EXPECT_EQ(RealInteger(GL_READ_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(RealInteger(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(glState.currentFramebuffer, nullptr);
}

TEST_F(GL2PostTest, CopiesExposesOrToneMapsTheView) {
    const struct {
        const char *toneMap, *autoExposure, *exposure;
        std::string step;
        std::array<int, 3> pixel;  // of a render target at 0.25 grey
        int tolerance;
    } rows[] = {
        {"0", "0", "0", "fast _render > window 0,0,640,480 > 0,0,640,480 colour nearest", {64, 64, 64}, 1},
        {"0", "0", "1", "draw _render > window texturecolor opaque 2,2,2,1", {128, 128, 128}, 1},
        {"0", "1", "-1", "draw _render > window texturecolor opaque 0.5,0.5,0.5,1", {32, 32, 32}, 1},
        {"1", "0", "1", "draw _render > window tonemap opaque 2,2,2,1", {0, 0, 0}, -1},
        {"1", "1", "1", "draw _render > window tonemap opaque 1,1,1,1", {0, 0, 0}, -1},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(std::string("toneMap ") + r.toneMap + " autoExposure " + r.autoExposure + " exposure " + r.exposure);
        Set("r_toneMap", r.toneMap);
        Set("r_autoExposure", r.autoExposure);
        Set("r_cameraExposure", r.exposure);
        Fill(tr.renderFbo, 0.25f, 0.25f, 0.25f);
        Fill(nullptr, 1, 0, 0);
        tr.frameCount = 1;
        tr.toneMapLevelsFrame = 0;
        Run();
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().line, r.step);
        if (r.tolerance >= 0) {
            EXPECT_TRUE(AllNear(Window(0, 0, 640, 480), r.pixel, r.tolerance));
        } else {
            EXPECT_EQ(ImageName(TextureOnUnit(TEXUNIT_LIGHTMAP)), r.autoExposure[0] == '1' ? "*calcLevels" : "*fixedLevels");
        }
    }
}

TEST_F(GL2PostTest, AutomaticExposureMeasuresEverySixthFrame) {
    Set("r_toneMap", "1");
    Set("r_autoExposure", "1");
    Fill(tr.renderFbo, 0.25f, 0.25f, 0.25f);
    const std::string measure = "draw _render > _texturescratch0 calclevels opaque -1,-1,-1,-1";
    const std::string adapt = "draw *targetLevels > _calclevels texturecolor alpha 1,1,1,0.03";
    ASSERT_TRUE(glRefConfig.floatTextures);

    // the first frame: the whole measurement, the step towards it, the picture
    tr.frameCount = 1;
    Run();
    std::vector<std::string> want = {measure};
    for (int size = 256, from = 0; size > 2; size /= 2, from = !from)
        want.push_back("fast _texturescratch" + std::to_string(from) + " > _texturescratch" + std::to_string(!from) + " 0,0," +
                       std::to_string(size) + "," + std::to_string(size) + " > 0,0," + std::to_string(size / 2) + "," +
                       std::to_string(size / 2) + " colour linear");
    want.push_back("fast _texturescratch1 > _targetlevels 0,0,2,2 > 0,0,1,1 colour linear");
    want.push_back(adapt);
    want.push_back("draw _render > window tonemap opaque 1,1,1,1");
    EXPECT_EQ(Lines(), want);

    // then frames 2 to 6 only adapt, 7 measures, and a count gone back at once
    const struct {
        int frame;
        bool measures;
    } frames[] = {{2, false}, {3, false}, {6, false}, {7, true}, {8, false}, {3, true}, {4, false}, {9, true}};
    for (auto &f : frames) {
        tr.frameCount = f.frame;
        Run();
        ASSERT_GE(steps.size(), 2u) << f.frame;
        EXPECT_EQ(steps[0].line == measure, f.measures) << f.frame;
        EXPECT_EQ(steps.size(), f.measures ? 11u : 2u) << f.frame;
        EXPECT_EQ(steps[steps.size() - 2].line, adapt) << f.frame;
    }

    // the adapted levels settle at the scene's: encoded log luminance of 0.25
    tr.toneMapLevelsFrame = 0;
    for (int frame = 1; frame < 400; frame++) {
        tr.frameCount = frame;
        RB_PostProcess(&cmd);
    }
    const float encoded = log2f(0.25f) * 0.05f + 0.5f;
    EXPECT_NEAR(FirstTexel(tr.calcLevelsFbo)[1], encoded, 0.01f);
}

TEST_F(GL2PostTest, MultisamplingResolvesFirst) {
    RestartCopying("r_ext_framebuffer_multisample", "4");
    ASSERT_NE(tr.msaaResolveFbo, nullptr);
    Fill(tr.renderFbo, 0.5f, 0.25f, 0);
    Run();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"fast _render > _msaaResolve 0,0,640,480 > 0,0,640,480 colour+depth nearest",
                                                 "fast _msaaResolve > window 0,0,640,480 > 0,0,640,480 colour nearest"}));
    EXPECT_TRUE(AllNear(Window(0, 0, 640, 480), {128, 64, 0}, 1));
}

TEST_F(GL2PostTest, AmbientOcclusionDarkensTheScene) {
    RestartCopying("r_ssao", "1");
    ASSERT_NE(tr.screenSsaoFbo, nullptr);
    Fill(tr.renderFbo, 1, 0.5f, 1);
    Fill(tr.screenSsaoFbo, 0.5f, 0.5f, 0.5f);
    Run();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].line, "draw *screenSsao > _render texturecolor multiply 1,1,1,1");
    // the viewport scaled to the half-size image: its corners
    EXPECT_FLOAT_EQ(steps[0].st[0][0], 0);
    EXPECT_FLOAT_EQ(steps[0].st[0][1], 1);
    EXPECT_FLOAT_EQ(steps[0].st[2][0], 1);
    EXPECT_FLOAT_EQ(steps[0].st[2][1], 0);
    EXPECT_TRUE(AllNear(Window(0, 0, 640, 480), {128, 64, 128}, 1));
}

TEST_F(GL2PostTest, BlurAmounts) {
    Set("r_toneMap", "0");
    Set("r_cameraExposure", "0");
    const std::string quarter = "fast window > _quarter0 0,0,640,480 > 0,240,320,0 colour linear";
    const struct {
        float amount;
        std::vector<std::string> steps;  // after the copy
    } rows[] = {
        {0.0003f, {}},
        {0.05f, {quarter, "draw *quarter0 > window texturecolor alpha 1,1,1,0.5"}},
        {0.15f,
         {quarter, "fast _quarter0 > _texturescratch0 0,0,320,240 > 0,0,256,256 colour linear",
          "draw *quarter0 > window texturecolor opaque 1,1,1,1", "draw *textureScratch0 > window texturecolor alpha 1,1,1,0.5"}},
        {0.5f,
         {quarter, "fast _quarter0 > _texturescratch0 0,0,320,240 > 0,0,256,256 colour linear",
          "draw *textureScratch0 > _texturescratch1 bokeh opaque 0.5,0.5,0.5,1",
          "draw *textureScratch0 > _texturescratch1 bokeh add 0.5,0.5,0.5,1",
          "draw *textureScratch1 > window texturecolor opaque 1,1,1,1"}},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.amount);
        View({1, 0, 0}, {0, 0, 1}, r.amount);
        Fill(tr.renderFbo, 0.5f, 0.25f, 0.75f);
        Run();
        std::vector<std::string> want = {"fast _render > window 0,0,640,480 > 0,0,640,480 colour nearest"};
        want.insert(want.end(), r.steps.begin(), r.steps.end());
        EXPECT_EQ(Lines(), want);
        // a picture of one colour blurs to itself
        EXPECT_TRUE(AllNear(Window(0, 0, 640, 480), {128, 64, 191}, 2));
    }
    // the bokeh rings: k = 0.5 scratch texels, then 2k
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_FLOAT_EQ(steps[3].invTexRes[0], 0.5f / 256);
    EXPECT_FLOAT_EQ(steps[4].invTexRes[1], 1.0f / 256);
}

TEST_F(GL2PostTest, GaussianBlurKeepsThePictureUpright) {
    // red below, blue above, blurred fully over the window
    FBO_Bind(nullptr);
    yglScissor(0, 0, 640, 240);
    yglClearColor(1, 0, 0, 1);
    yglClear(GL_COLOR_BUFFER_BIT);
    yglScissor(0, 240, 640, 240);
    yglClearColor(0, 0, 1, 1);
    yglClear(GL_COLOR_BUFFER_BIT);
    yglScissor(0, 0, 640, 480);  // the window's blit is scissored too
    RB_GaussianBlur(1);
    EXPECT_TRUE(AllNear(Window(0, 0, 640, 8), {255, 0, 0}, 3));
    EXPECT_TRUE(AllNear(Window(0, 472, 640, 8), {0, 0, 255}, 3));
    EXPECT_EQ(yglGetError(), (GLenum)GL_NO_ERROR);
    // nothing for 0
    RGL_Install();
    rglDriver.forward = true;
    RB_GaussianBlur(0);
    EXPECT_EQ(RGL_Calls("glDrawElements") + RGL_Calls("glBlitFramebuffer"), 0);
}

// ===========================================================================
// without a render target, and the sun
// ===========================================================================

class GL2PostWindowTest : public GL2PostTest {
   protected:
    void SetUp() override {
        GL2StaticTest::SetUp();
        Set("r_ignoreGLErrors", "0");
        Set("r_hdr", "0");
        Set("r_drawSunRays", "1");
        Register();
        ASSERT_EQ(tr.renderFbo, nullptr);
        ASSERT_NE(tr.sunRaysFbo, nullptr);
        ASSERT_TRUE(glRefConfig.occlusionQueries);
    }
};

TEST_F(GL2PostWindowTest, WithoutARenderTargetSunRaysAndBlurWorkOnTheWindow) {
    View({1, 0, 0}, {1, 0.2f, 0.3f}, 0.05f);  // tan(fovY / 2) = 0.75
    Fill(nullptr, 0.5f, 0.5f, 0.5f);
    Fill(tr.sunRaysFbo, 0, 0, 0);  // the mask lets nothing through
    Run();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 15u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "fast window > _quarter0 0,0,640,480 > 0,240,320,0 colour linear");
    EXPECT_EQ(lines[1], "draw *sunRays > _quarter0 texturecolor multiply 1,1,1,1");
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(lines[2 + pass * 5 + i], std::string("draw *quarter") + (pass ? "1 > _quarter0" : "0 > _quarter1") +
                                                   " texturecolor " + (i ? "add" : "opaque") + " 0.225,0.225,0.225,1");
    EXPECT_EQ(lines[12], "draw *quarter0 > window texturecolor add 1,1,1,1");
    EXPECT_EQ(lines[13], "fast window > _quarter0 0,0,640,480 > 0,240,320,0 colour linear");
    EXPECT_EQ(lines[14], "draw *quarter0 > window texturecolor alpha 1,1,1,0.5");
    // the sun up and to the left of the middle, at (0.4, 0.7) of the screen:
    // each zoomed copy is centred on it, counted from the top in the
    // upside-down quarter image
    for (int pass = 0; pass < 2; pass++) {
        const float m = pass ? powf(7.0f / 3.0f, 0.2f) : 1.1075663554970014f;
        for (int i = 1; i < 5; i++) {
            const float inv = 1.0f / powf(m, (float)i);
            const int x = (int)(0.4f * 320 * (1 - inv)), y = (int)(0.3f * 240 * (1 - inv));
            const float *st0 = steps[2 + pass * 5 + i].st[0], *st2 = steps[2 + pass * 5 + i].st[2];
            SCOPED_TRACE(std::to_string(pass) + " " + std::to_string(i));
            EXPECT_NEAR(st0[0], x / 320.0f, 1e-5);
            EXPECT_NEAR(st2[0], (x + (int)(inv * 320)) / 320.0f, 1e-5);
            EXPECT_NEAR(st2[1], y / 240.0f, 1e-5);
            EXPECT_NEAR(st0[1], (y + (int)(inv * 240)) / 240.0f, 1e-5);
        }
    }
    // a black mask adds nothing: the window keeps its grey under the blur
    EXPECT_TRUE(AllNear(Window(0, 0, 640, 480), {128, 128, 128}, 2));

    // a white one adds the rays, each pass five copies at 0.225: 64 becomes
    // 64 + 64 x 1.125 x 1.125 in the middle
    Fill(nullptr, 0.25f, 0.25f, 0.25f);
    Fill(tr.sunRaysFbo, 1, 1, 1);
    cmd.refdef.blurFactor = 0;
    Run();
    EXPECT_TRUE(AllNear(Window(316, 236, 8, 8), {145, 145, 145}, 3));
}

TEST_F(GL2PostWindowTest, SunRaysNeedTheSunInViewAndSeen) {
    const struct {
        vec3 sun;
        bool drawn;
    } rows[] = {
        {{1, 0, 0}, true},
        {{1, 0.2f, 0.1f}, true},
        {{-1, 0, 0}, false},                       // behind
        {{0.24f, 0, 0.9708f}, false},              // s . f just under 0.25
        {{0.26f, 0, 0.9656f}, true},               // just over
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.sun[0]);
        View({1, 0, 0}, r.sun);
        tr.sunFlareQueryActive[0] = tr.sunFlareQueryActive[1] = qfalse;
        Run();
        EXPECT_EQ(steps.size(), r.drawn ? 13u : 0u);
    }

    // the other query of the pair answers: none seen ends the effect
    View({1, 0, 0}, {1, 0, 0});
    for (bool seen : {false, true}) {
        const int other = !tr.sunFlareQueryIndex;
        FBO_Bind(tr.sunRaysFbo);
        yglBeginQuery(GL_SAMPLES_PASSED, tr.sunFlareQuery[other]);
        if (seen) FBO_BlitFromTexture(tr.whiteImage, nullptr, nullptr, tr.sunRaysFbo, nullptr, nullptr, nullptr, 0);
        yglEndQuery(GL_SAMPLES_PASSED);
        FBO_Bind(nullptr);
        tr.sunFlareQueryActive[other] = qtrue;
        Run();
        EXPECT_EQ(tr.sunFlareQueryIndex, other);
        EXPECT_EQ(steps.size(), seen ? 13u : 0u) << seen;
    }
}

// ===========================================================================
// the built room through tone mapping
// ===========================================================================

class GL2PostRoomTest : public GL2RoomTest {
   protected:
    void Settings() override {
        GL2RoomTest::Settings();
        Set("r_postProcess", "1");
        Set("r_toneMap", "1");
        Set("r_autoExposure", "1");
        Set("r_cameraExposure", "1");
    }
};

// The tone mapper's picture of a scene colour (0..1) under an adapted
// average of encoded log luminance, in 0..255.
float Filmic(float x) { return (x * (0.22f * x + 0.03f) + 0.002f) / (x * (0.22f * x + 0.30f) + 0.06f) - 0.01f / 0.30f; }
float ToneMapped(float scene, float level) {
    const float toneMin = powf(2, -8), toneAvg = powf(2, -2), toneMax = 1;  // the map's defaults
    const float logAvg = std::min(2.0f, std::max(-2.0f, level * 20 - 10));
    const float x = std::max(0.0f, scene * toneAvg * exp2f(-logAvg) - toneMin);
    return std::min(1.0f, std::max(0.0f, Filmic(x) / Filmic(toneMax - toneMin))) * 255;
}

TEST_F(GL2PostRoomTest, ToneMappedProbesStayOnTheCurveAndSettle) {
    ASSERT_NE(tr.renderFbo, nullptr);
    ASSERT_EQ(tr.renderImage->glFormat, GL_RGBA16F);
    struct probe_t {
        const rrWall_t *wall;
        rgb_t lit;  // as drawn into the render target
    };
    std::vector<probe_t> probes;
    for (const rrWall_t &wall : RR_WALLS)
        if (strcmp(wall.name, "back"))
            probes.push_back({&wall, RR_Lit(strcmp(wall.shader, RR_SHADER_WALL_A) ? RR_WALL_B : RR_WALL_A, RR_LIGHTMAPS[wall.lightmap])});

    // adapted to a much darker scene before: the room starts too bright
    FBO_Bind(tr.calcLevelsFbo);
    yglScissor(0, 0, 1, 1);
    yglClearColor(0.2f, 0.2f, 0.2f, 1);
    yglClear(GL_COLOR_BUFFER_BIT);
    FBO_Bind(nullptr);

    const std::array<float, 3> far = RR_WallProbe(RR_WALLS[0]);
    std::vector<float> adapted;
    std::vector<int> brightness;  // the far wall's green every 30 frames
    for (int frame = 0; frame < 240; frame++) {
        DrawRoom();
        adapted.push_back(FirstTexel(tr.calcLevelsFbo)[1]);
        if (frame % 30) continue;
        brightness.push_back(PixelAt(far[0], far[1], far[2])[1]);
        // each probe lies between the curve at the darkest and the
        // brightest adaptation the exposure range allows
        for (const probe_t &p : probes) {
            const std::array<float, 3> at = RR_WallProbe(*p.wall);
            const rgb_t got = PixelAt(at[0], at[1], at[2]);
            for (int c = 0; c < 3; c++) {
                EXPECT_GE(got[c], ToneMapped(p.lit[c] / 255.0f, 1.0f) - 2) << frame << " " << p.wall->name;
                EXPECT_LE(got[c], ToneMapped(p.lit[c] / 255.0f, 0.0f) + 2) << frame << " " << p.wall->name;
            }
        }
    }

    // the picture darkens towards the measured level and settles there
    // (a sixth of a stop off at most: nearer, 0.03 of the distance rounds away
    // in the half-float texel)
    const float target = FirstTexel(tr.targetLevelsFbo)[1];
    ASSERT_GT(target, 0.3f);
    ASSERT_LT(target, 0.7f);
    EXPECT_NEAR(adapted.back(), target, 0.01f);
    for (size_t i = 1; i < brightness.size(); i++) EXPECT_LE(brightness[i], brightness[i - 1]) << i;
    EXPECT_GT(brightness.front(), brightness.back() + 20) << ::testing::PrintToString(brightness);
    EXPECT_NEAR(brightness[brightness.size() - 2], brightness.back(), 1);

    // settled, each probe is the curve at that level
    for (const probe_t &p : probes) {
        const std::array<float, 3> at = RR_WallProbe(*p.wall);
        rgb_t want;
        for (int c = 0; c < 3; c++) want[c] = (int)lrintf(ToneMapped(p.lit[c] / 255.0f, adapted.back()));
        EXPECT_TRUE(Near(PixelAt(at[0], at[1], at[2]), want, 3)) << p.wall->name;
    }
}

// The sun through the sky ceiling, looked at: the draw pass counts it in
// the query and masks it, and the post-process adds its rays around it.
TEST_F(GL2PostRoomTest, TheSunThroughTheSkyGivesRays) {
    RestartWith([] {
        Set("r_drawSunRays", "1");
        Set("r_autoExposure", "0");
        Set("r_cameraExposure", "-2");  // the sky box's sides unsaturated, so that rays show
    });
    ASSERT_NE(tr.sunRaysFbo, nullptr);
    ASSERT_TRUE(glRefConfig.occlusionQueries);
    view.pitch = 45;
    vec3_t sun;
    VectorCopy(tr.sunDirection, sun);
    const float far[3] = {view.eye[0] + sun[0] * 1000, view.eye[1] + sun[1] * 1000, view.eye[2] + sun[2] * 1000};
    const rrPixel_t at = RR_Project(view, far);
    ASSERT_TRUE(at.x > 40 && at.x < 600 && at.y > 40 && at.y < 440) << at.x << "," << at.y;

    auto brightness = [&] {
        const std::string rgb = GLPixels(at.x - 24, 479 - at.y - 24, 48, 48);
        long sum = 0;
        for (char c : rgb) sum += (uint8_t)c;
        return sum / (48 * 48 * 3);
    };
    DrawRoom();
    DrawRoom();  // the rays read the query of the frame before
    EXPECT_TRUE(tr.sunFlareQueryActive[0] && tr.sunFlareQueryActive[1]);
    GLuint samples = 0;
    yglGetQueryObjectuiv(tr.sunFlareQuery[tr.sunFlareQueryIndex], GL_QUERY_RESULT, &samples);
    EXPECT_GT(samples, 0u);
    const long withRays = brightness();

    // (read as a screenshot would: from what the frame left bound)
    Set("r_drawSunRays", "0");
    DrawRoom();
    const long without = brightness();
    EXPECT_GT(withRays, without + 8) << withRays << " " << without;

    // looking away, the sun more than 75 degrees off: no rays, the same picture
    view.pitch = -30;
    DrawRoom();
    const std::string plain = GLPixels(0, 0, 640, 480);
    Set("r_drawSunRays", "1");
    DrawRoom();
    DrawRoom();
    EXPECT_EQ(GLPixels(0, 0, 640, 480), plain);
}

}  // namespace

