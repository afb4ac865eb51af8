// The GLSL library's back end on the offscreen context: 2-D pictures and
// raw cinematic frames through each render target to the window, the
// scratch image of cinematics, the image display, views (the grey
// hyperspace clear, the depth-only and pre-pass walks, the depth hack of
// stereo views, the sun's shadow mask), the shadow-map capture and the
// names of exported cube maps. Pixels are read from the window after the
// frame's swap, GL state with the test's own entry points.
// (first: the library's header asks for the GL prototypes)
#include "renderergl2/tr_local.h"

#include "renderergl2/gl2_fixture.h"

namespace {

// A TGA of one colour.
std::string SolidTga(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    iwImage_t image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; i++) image.rgba.insert(image.rgba.end(), {r, g, b, a});
    return IW_Tga(image, 2, 32);
}

::testing::AssertionResult Near(std::array<int, 3> got, std::array<int, 3> want, int tolerance) {
    for (int i = 0; i < 3; i++)
        if (abs(got[i] - want[i]) > tolerance)
            return ::testing::AssertionFailure() << got[0] << "," << got[1] << "," << got[2] << " is not " << want[0] << ","
                                                 << want[1] << "," << want[2];
    return ::testing::AssertionSuccess();
}

GLint TextureOnUnit(int unit) {
    auto getIntegerv = (void(APIENTRY *)(GLenum, GLint *))SDL_GL_GetProcAddress("glGetIntegerv");
    auto activeTexture = (void(APIENTRY *)(GLenum))SDL_GL_GetProcAddress("glActiveTexture");
    GLint active = 0, name = 0;
    getIntegerv(GL_ACTIVE_TEXTURE, &active);
    activeTexture(GL_TEXTURE0 + unit);
    getIntegerv(GL_TEXTURE_BINDING_2D, &name);
    activeTexture(active);
    return name;
}

std::array<float, 2> DepthRange(void) {
    auto getFloatv = (void(APIENTRY *)(GLenum, GLfloat *))SDL_GL_GetProcAddress("glGetFloatv");
    std::array<float, 2> range{};
    getFloatv(GL_DEPTH_RANGE, range.data());
    return range;
}

// What a surface's handler saw when it ran: the projection and depth range.
struct drawnSurface_t {
    std::vector<float> projection;
    std::array<float, 2> depthRange;
};
std::vector<drawnSurface_t> drawn;
void RecordSurface(void *) {
    drawn.push_back({std::vector<float>(glState.projectionMatrix, glState.projectionMatrix + 16), DepthRange()});
}

}  // namespace

class GL2BackendTest : public GL2StaticTest {
   protected:
    void (*savedSkip)(void *) = nullptr;
    int skipSurface = SURFTYPE_SKIP;  // every draw surface points here
    void SetUp() override {
        GL2StaticTest::SetUp();
        Set("r_ignoreGLErrors", "0");
        savedSkip = rb_surfaceTable[SURFTYPE_SKIP];
    }
    void TearDown() override {
        rb_surfaceTable[SURFTYPE_SKIP] = savedSkip;
        GL2StaticTest::TearDown();
    }
    static void Set(const char *name, const char *value) { Cvar_Set2(name, value, qtrue); }
    // The window pixel at x, y counted from the top left.
    static std::array<int, 3> Pixel(int x, int y) {
        std::string rgb = GLPixels(x, 479 - y, 1, 1);
        return {(uint8_t)rgb[0], (uint8_t)rgb[1], (uint8_t)rgb[2]};
    }

    // A view over the whole window for the next draw-surfaces record.
    static void WholeWindowView(int rdflags, int viewFlags) {
        tr.refdef = trRefdef_t{};
        tr.refdef.width = 640;
        tr.refdef.height = 480;
        tr.refdef.rdflags = rdflags;
        tr.refdef.fov_x = tr.refdef.fov_y = 90;
        tr.viewParms = viewParms_t{};
        tr.viewParms.viewportWidth = 640;
        tr.viewParms.viewportHeight = 480;
        tr.viewParms.fovX = tr.viewParms.fovY = 90;
        tr.viewParms.zFar = 1024;
        tr.viewParms.flags = viewFlags;
        Mat4Identity(tr.viewParms.projectionMatrix);
        Mat4Identity(tr.viewParms.world.modelMatrix);
    }
    // Draw surfaces of the default shader, one per entity number given.
    std::vector<drawSurf_t> Surfaces(std::vector<int> entities) {
        std::vector<drawSurf_t> surfs;
        for (int e : entities)
            surfs.push_back({(unsigned)tr.defaultShader->sortedIndex << QSORT_SHADERNUM_SHIFT | (unsigned)e << 7, 0, &skipSurface});
        return surfs;
    }
};

TEST_F(GL2BackendTest, PicturesReachTheWindowThroughEachTarget) {
    WriteGameFile("gfx/blue.tga", SolidTga(8, 8, 0, 0, 255, 255));
    WriteGameFile("gfx/white.tga", SolidTga(8, 8, 255, 255, 255, 255));
    struct {
        const char *hdr, *samples;
        bool render, resolve;
    } targets[] = {{"1", "0", true, false}, {"0", "0", false, false}, {"1", "4", true, true}};
    for (const auto &t : targets) {
        SCOPED_TRACE(std::string("r_hdr ") + t.hdr + " samples " + t.samples);
        Set("r_hdr", t.hdr);
        Set("r_ext_framebuffer_multisample", t.samples);
        if (rx) rx->Shutdown(qfalse);
        Register();
        ASSERT_EQ(tr.renderFbo != nullptr, t.render);
        ASSERT_EQ(tr.msaaResolveFbo != nullptr, t.resolve);
        const qhandle_t blue = rx->RegisterShaderNoMip("gfx/blue.tga"), white = rx->RegisterShaderNoMip("gfx/white.tga");
        ASSERT_NE(blue, 0);
        ASSERT_NE(white, 0);

        thError_t e = Caught([&] {
            rx->BeginFrame(STEREO_CENTER);
            rx->SetColor(nullptr);
            rx->DrawStretchPic(0, 0, 640, 480, 0, 0, 1, 1, blue);
            const float tint[4] = {1, 0.5f, 0, 0.5f};  // half of orange over the blue
            rx->SetColor(tint);
            rx->DrawStretchPic(100, 50, 64, 32, 0, 0, 1, 1, white);
            rx->EndFrame(nullptr, nullptr);
        });
        ASSERT_FALSE(e.raised) << e.text;
        FBO_Bind(nullptr);
        EXPECT_TRUE(Near(Pixel(10, 10), {0, 0, 255}, 2));
        EXPECT_TRUE(Near(Pixel(101, 51), {128, 64, 128}, 2));
        EXPECT_TRUE(Near(Pixel(162, 80), {128, 64, 128}, 2));
        EXPECT_TRUE(Near(Pixel(165, 51), {0, 0, 255}, 2));  // just right of the rectangle
        EXPECT_TRUE(Near(Pixel(101, 83), {0, 0, 255}, 2));  // and below it
    }
}

TEST_F(GL2BackendTest, RawFramesArePowersOfTwoSampledAtTexelCentres) {
    Register();
    const byte texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    rx->BeginFrame(STEREO_CENTER);
    thError_t e = Caught([&] { rx->DrawStretchRaw(0, 0, 64, 64, 3, 4, texels, 0, qtrue); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "Draw_StretchRaw: size not a power of 2: 3 by 4");
    e = Caught([&] { rx->DrawStretchRaw(100, 0, 8, 8, 1, 1, texels, 0, qtrue); });
    EXPECT_FALSE(e.raised) << e.text;
    e = Caught([&] { rx->DrawStretchRaw(0, 0, 64, 64, 2, 2, texels, 0, qtrue); });
    EXPECT_FALSE(e.raised) << e.text;
    rx->EndFrame(nullptr, nullptr);
    FBO_Bind(nullptr);

    EXPECT_TRUE(Near(Pixel(103, 3), {255, 0, 0}, 2));  // the 1 x 1 frame
    // a corner is its texel; a quarter of the way across, a quarter of the
    // next texel (sampling from the edges would give the texel alone there)
    EXPECT_TRUE(Near(Pixel(0, 0), {255, 0, 0}, 4));
    EXPECT_TRUE(Near(Pixel(63, 63), {255, 255, 255}, 4));
    EXPECT_TRUE(Near(Pixel(16, 0), {189, 66, 2}, 5));
}

TEST_F(GL2BackendTest, CinematicFramesRespecifyOnlyOnANewSize) {
    Register();
    renderImage_t *image = tr.scratchImage[1];
    ASSERT_NE(image, nullptr);
    auto level = [image](GLenum what) {
        auto getTexLevelParameteriv =
            (void(APIENTRY *)(GLenum, GLint, GLenum, GLint *))SDL_GL_GetProcAddress("glGetTexLevelParameteriv");
        GL_BindToTMU(image, 0);
        GLint v = 0;
        getTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &v);
        return v;
    };
    auto firstTexel = [image] {
        auto getTexImage = (void(APIENTRY *)(GLenum, GLint, GLenum, GLenum, void *))SDL_GL_GetProcAddress("glGetTexImage");
        GL_BindToTMU(image, 0);
        std::vector<byte> rgba(8 * 8 * 4);
        getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return std::array<int, 3>{rgba[0], rgba[1], rgba[2]};
    };
    std::vector<byte> red(8 * 4 * 4), green(8 * 4 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = red[i + 3] = 255;
        green[i + 1] = green[i + 3] = 255;
    }
    rx->UploadCinematic(640, 480, 4, 4, red.data(), 1, qfalse);  // a new size: made even though not dirty
    EXPECT_EQ(level(GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(image->storedWidth, 4);
    EXPECT_EQ(firstTexel(), (std::array<int, 3>{255, 0, 0}));
    rx->UploadCinematic(640, 480, 4, 4, green.data(), 1, qfalse);  // the same size, not dirty: kept
    EXPECT_EQ(firstTexel(), (std::array<int, 3>{255, 0, 0}));
    rx->UploadCinematic(640, 480, 4, 4, green.data(), 1, qtrue);
    EXPECT_EQ(firstTexel(), (std::array<int, 3>{0, 255, 0}));
    rx->UploadCinematic(640, 480, 8, 4, red.data(), 1, qfalse);
    EXPECT_EQ(level(GL_TEXTURE_WIDTH), 8);
    EXPECT_EQ(level(GL_TEXTURE_HEIGHT), 4);
    EXPECT_EQ(level(GL_TEXTURE_MIN_FILTER + 0) >= 0, true);

    // a client without a scratch image
    std::string out = TH_Printed([&] { rx->UploadCinematic(8, 8, 4, 4, red.data(), NUM_SCRATCH_IMAGES, qtrue); });
    EXPECT_EQ(out, "^3RE_UploadCinematic: scratch images not initialized\n");
}

TEST_F(GL2BackendTest, TheImageDisplayScalesCellsByUploadSize) {
    Register();
    renderImage_t *white = tr.whiteImage;
    const int savedCount = tr.numImages, savedWidth = white->storedWidth, savedHeight = white->storedHeight;
    renderImage_t *first = tr.images[0];
    tr.images[0] = white;
    tr.numImages = 1;
    white->storedWidth = 1024;  // cells of 32 x 32: 64 x 16
    white->storedHeight = 256;
    struct {
        const char *mode;
        std::array<int, 3> at62x14, at40x5, at5x20;
    } cases[] = {{"2", {255, 255, 255}, {255, 255, 255}, {0, 0, 0}}, {"1", {0, 0, 0}, {0, 0, 0}, {255, 255, 255}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        Set("r_showImages", c.mode);
        FBO_Bind(nullptr);
        std::string out = TH_Printed([] { RB_ShowImages(); });
        EXPECT_NE(out.find(" msec to draw all images\n"), std::string::npos) << out;
        EXPECT_TRUE(Near(Pixel(62, 14), c.at62x14, 2));
        EXPECT_TRUE(Near(Pixel(40, 5), c.at40x5, 2));
        EXPECT_TRUE(Near(Pixel(5, 20), c.at5x20, 2));
    }
    Set("r_showImages", "0");
    tr.images[0] = first;
    tr.numImages = savedCount;
    white->storedWidth = savedWidth;
    white->storedHeight = savedHeight;
}

TEST_F(GL2BackendTest, AHyperspaceViewOnlyClearsToTheGreyOfItsTime) {
    Register();
    rx->BeginFrame(STEREO_CENTER);
    WholeWindowView(RDF_HYPERSPACE, 0);
    tr.refdef.time = 0x1280;
    std::vector<drawSurf_t> surfs = Surfaces({REFENTITYNUM_WORLD});
    R_AddDrawSurfCmd(surfs.data(), (int)surfs.size());
    rx->EndFrame(nullptr, nullptr);
    EXPECT_EQ(backEnd.pc.c_surfaces, 0);  // nothing drawn
    FBO_Bind(nullptr);
    EXPECT_TRUE(Near(Pixel(320, 240), {128, 128, 128}, 1));
    GLfloat clear[4];
    auto getFloatv = (void(APIENTRY *)(GLenum, GLfloat *))SDL_GL_GetProcAddress("glGetFloatv");
    getFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f);  // set back to black
}

TEST_F(GL2BackendTest, DepthOnlyViewsRunOnlyThePrePass) {
    Register();
    ASSERT_TRUE(glRefConfig.useFramebuffers);
    // the surface walks of one view, counted by the surfaces they pass
    struct {
        bool framebuffers;
        int rdflags, viewFlags;
        const char *prepass;
        int walked;
    } cases[] = {
        {true, 0, VIEWFL_DEPTH_ONLY, "1", 1},
        {true, RDF_NOWORLDMODEL, VIEWFL_DEPTH_ONLY, "1", 0},
        {false, 0, VIEWFL_DEPTH_ONLY, "1", 0},  // only cleared
        {true, 0, 0, "1", 2},                   // the pre-pass, then the main pass
        {true, 0, 0, "0", 1},
        {true, RDF_NOWORLDMODEL, 0, "1", 1},
        {false, 0, 0, "1", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.framebuffers << " " << c.rdflags << " " << c.viewFlags << " " << c.prepass);
        Set("r_depthPrepass", c.prepass);
        glRefConfig.useFramebuffers = c.framebuffers;
        thError_t e = Caught([&] {
            rx->BeginFrame(STEREO_CENTER);
            WholeWindowView(c.rdflags, c.viewFlags);
            std::vector<drawSurf_t> surfs = Surfaces({REFENTITYNUM_WORLD});
            R_AddDrawSurfCmd(surfs.data(), 1);
            rx->EndFrame(nullptr, nullptr);
        });
        glRefConfig.useFramebuffers = 1;
        ASSERT_FALSE(e.raised) << e.text;
        EXPECT_EQ(backEnd.pc.c_surfaces, c.walked);
        EXPECT_FALSE(backEnd.depthFill);
    }
}

TEST_F(GL2BackendTest, AnEmptyRunRestoresTargetMatrixAndDepthRange) {
    Register();
    WholeWindowView(0, 0);
    backEnd.viewParms = tr.viewParms;
    backEnd.viewParms.world.modelMatrix[12] = 7;
    FBO_Bind(tr.renderFbo);
    yglDepthRange(0.2, 0.4);
    mat4_t other;
    Mat4Identity(other);
    other[13] = 3;
    GL_SetModelviewMatrix(other);
    RB_RenderDrawSurfList(nullptr, 0);
    EXPECT_EQ(glState.currentFramebuffer, tr.renderFbo);
    EXPECT_EQ(glState.modelviewMatrix[12], 7.0f);
    EXPECT_EQ(glState.modelviewMatrix[13], 0.0f);
    EXPECT_EQ(DepthRange(), (std::array<float, 2>{0, 1}));
    FBO_Bind(nullptr);
}

TEST_F(GL2BackendTest, StereoDepthHackProjections) {
    Register();
    WholeWindowView(0, 0);
    tr.viewParms.stereoFrame = STEREO_LEFT;
    for (int i = 0; i < 16; i++) tr.viewParms.projectionMatrix[i] = 0.5f + i;  // the view's own, depth rows too
    backEnd.viewParms = tr.viewParms;
    backEnd.refdef = tr.refdef;
    trRefEntity_t entities[3] = {};
    for (trRefEntity_t &ent : entities) AxisClear(ent.e.axis);
    entities[1].e.renderfx = RF_DEPTHHACK;                 // a weapon
    entities[2].e.renderfx = RF_DEPTHHACK | RF_CROSSHAIR;  // a crosshair
    backEnd.refdef.entities = entities;
    backEnd.refdef.num_entities = 3;

    drawn.clear();
    rb_surfaceTable[SURFTYPE_SKIP] = RecordSurface;
    std::vector<drawSurf_t> surfs = Surfaces({1, 2, 0});
    RB_RenderDrawSurfList(surfs.data(), 3);
    ASSERT_EQ(drawn.size(), 3u);

    // the weapon: the perspective rebuilt at r_znear for the left eye (no far
    // plane of its own), the view's depth rows kept
    std::vector<float> view(tr.viewParms.projectionMatrix, tr.viewParms.projectionMatrix + 16);
    std::vector<float> weapon = view;
    const float zNear = Cvar_VariableValue("r_znear"), sep = zNear / Cvar_VariableValue("r_stereoSeparation");
    const float xmax = zNear * tanf(45 * (float)M_PI / 180);  // ymax alike
    for (int i : {1, 3, 4, 7, 9, 13, 15}) weapon[i] = 0;
    weapon[0] = weapon[5] = zNear / xmax;
    weapon[8] = sep / xmax;
    weapon[12] = zNear * sep / xmax;
    weapon[11] = -1;
    for (int i = 0; i < 16; i++) EXPECT_NEAR(drawn[0].projection[i], weapon[i], 1e-5) << i;
    EXPECT_NEAR(drawn[0].depthRange[1], 0.3f, 1e-6);
    // the crosshair keeps the view's projection in the same depth range
    EXPECT_EQ(drawn[1].projection, view);
    EXPECT_NEAR(drawn[1].depthRange[1], 0.3f, 1e-6);
    // a plain entity: all of the depth range
    EXPECT_EQ(drawn[2].projection, view);
    EXPECT_EQ(drawn[2].depthRange, (std::array<float, 2>{0, 1}));
    backEnd.refdef.entities = nullptr;
}

TEST_F(GL2BackendTest, TheSunsShadowMaskBindsItsCascades) {
    const int units[4] = {TEXUNIT_SHADOWMAP, TEXUNIT_DELUXEMAP, TEXUNIT_LIGHTMAP, TEXUNIT_CUBEMAP};
    for (const char *zFar : {"1024", "0"}) {
        SCOPED_TRACE(zFar);
        Set("r_shadowCascadeZFar", zFar);
        if (rx) rx->Shutdown(qfalse);
        Register();
        ASSERT_NE(tr.screenShadowFbo, nullptr);
        thError_t e = Caught([&] {
            rx->BeginFrame(STEREO_CENTER);
            WholeWindowView(0, VIEWFL_SUN_LIGHT);
            std::vector<drawSurf_t> surfs = Surfaces({REFENTITYNUM_WORLD});
            R_AddDrawSurfCmd(surfs.data(), 1);
            rx->EndFrame(nullptr, nullptr);
        });
        ASSERT_FALSE(e.raised) << e.text;
        if (!strcmp(zFar, "0")) {
            EXPECT_EQ((GLuint)TextureOnUnit(TEXUNIT_SHADOWMAP), tr.sunShadowDepthImage[3]->glName);
            for (int i = 1; i < 4; i++)
                for (int c = 0; c < 4; c++) EXPECT_NE((GLuint)TextureOnUnit(units[i]), tr.sunShadowDepthImage[c]->glName) << i;
        } else {
            for (int i = 0; i < 4; i++) EXPECT_EQ((GLuint)TextureOnUnit(units[i]), tr.sunShadowDepthImage[i]->glName) << i;
        }
    }
}

TEST_F(GL2BackendTest, AShadowMapCaptureCopiesTheScenesRectangle) {
    Register();
    auto enable = (void(APIENTRY *)(GLenum))SDL_GL_GetProcAddress("glEnable");
    auto disable = (void(APIENTRY *)(GLenum))SDL_GL_GetProcAddress("glDisable");
    auto clearDepth = (void(APIENTRY *)(GLdouble))SDL_GL_GetProcAddress("glClearDepth");
    // the window's depth: 0.25 left of x 200, 0.75 from there on
    FBO_Bind(nullptr);
    GL_State(STATE_DEPTHMASK);
    enable(GL_SCISSOR_TEST);
    for (auto [x, depth] : {std::pair{0, 0.25}, std::pair{200, 0.75}}) {
        yglScissor(x, 0, 640 - x, 480);
        clearDepth(depth);
        yglClear(GL_DEPTH_BUFFER_BIT);
    }
    clearDepth(1);
    disable(GL_SCISSOR_TEST);
    yglScissor(0, 0, 640, 480);

    rx->BeginFrame(STEREO_CENTER);
    R_AddCapShadowmapCmd(2, -1);
    backEnd.refdef.x = 100;  // the shadow view's place, top-down
    backEnd.refdef.y = -32;
    rx->EndFrame(nullptr, nullptr);

    auto getTexImage = (void(APIENTRY *)(GLenum, GLint, GLenum, GLenum, void *))SDL_GL_GetProcAddress("glGetTexImage");
    GL_BindToTMU(tr.shadowmapImage[2], 0);
    std::vector<float> depth(512 * 512);
    getTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    // texel x is window x + 100: the edge at texel 100
    EXPECT_NEAR(depth[10 * 512 + 99], 0.25f, 1e-3);
    EXPECT_NEAR(depth[10 * 512 + 100], 0.75f, 1e-3);
    EXPECT_NEAR(depth[300 * 512 + 50], 0.25f, 1e-3);
}

TEST_F(GL2BackendTest, ExportedProbesKeepToTheMapsFolder) {
    Set("r_cubeMapping", "1");
    Register();
    ASSERT_NE(tr.renderCubeFbo, nullptr);
    worldData_t world{};
    Y_strncpyz(world.baseName, "hall", sizeof(world.baseName));
    cubemapProbe_t probes[2] = {};
    Y_strncpyz(probes[0].name, "../x/evil", sizeof(probes[0].name));  // as a map's files may name it
    for (cubemapProbe_t &p : probes)
        p.image = R_CreateImage2("*cube", nullptr, 128, 128, GL_RGBA8, 0, IMAGETYPE_COLOR,
                                 TEXFLAG_CUBEMAP | TEXFLAG_UNCOMPRESSED | TEXFLAG_EDGE_CLAMP, GL_RGBA8);
    tr.world = &world;
    tr.cubemaps = probes;
    tr.numCubemaps = 2;
    rx->BeginFrame(STEREO_CENTER);
    Cmd_ExecuteString("exportCubemaps");
    std::string out = TH_Printed([this] { rx->EndFrame(nullptr, nullptr); });
    tr.world = nullptr;
    tr.cubemaps = nullptr;
    tr.numCubemaps = 0;
    EXPECT_EQ(out, "Saved cubemap 0 as cubemaps/hall/evil.dds\nSaved cubemap 1 as cubemaps/hall/001.dds\n");
    for (const char *name : {"cubemaps/hall/evil.dds", "cubemaps/hall/001.dds"}) {
        const std::string dds = HomeFile(name);
        EXPECT_EQ(dds.substr(0, 4), "DDS ") << name;
        EXPECT_GE(dds.size(), 128u * 128 * 4 * 6) << name;  // six faces of RGBA
    }
    EXPECT_EQ(HomeFile("x/evil.dds"), "");
    EXPECT_EQ(HomeFile("cubemaps/x/evil.dds"), "");
}

TEST(GL2CubemapNames, AProbesNameStaysInTheMapsFolder) {
    struct {
        const char *name;
        int number;
        const char *file;
    } cases[] = {
        {"wall", 0, "cubemaps/hall/wall.dds"},
        {"textures/base/wall.tga", 1, "cubemaps/hall/wall.dds"},
        {"../x/evil", 2, "cubemaps/hall/evil.dds"},
        {"", 7, "cubemaps/hall/007.dds"},
        {"???", 12, "cubemaps/hall/012.dds"},
        {"..\\x\\evil", 3, "cubemaps/hall/003.dds"},
        {"probe-1_a.b", 4, "cubemaps/hall/probe-1_a.dds"},
        {"..", 5, "cubemaps/hall/005.dds"},
    };
    for (const auto &c : cases) {
        char out[MAX_QPATH];
        R_CubemapFileName(out, sizeof(out), "hall", c.name, c.number);
        EXPECT_STREQ(out, c.file) << c.name;
    }
}
