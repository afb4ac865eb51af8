// The GLSL library's framebuffers on SDL's offscreen context (Mesa), with GL
// errors fatal: the fixed set under the settings that choose it, multisample
// counts, the limits of FBO_Create, renderbuffers, the list, and blits read
// back from a two-colour source; the completeness warnings over the
// recording GL, which answers statuses Mesa never gives here.
// (first: the library's header asks for the GL prototypes)
#include "renderergl2/tr_local.h"

#include "renderergl2/gl2_fixture.h"
#include "renderergl2/gl2_recording_fixture.h"
#include "support/recording_gl.h"

namespace {

// Nothing is registered in SetUp: each test sets its settings first and then calls Register()
// itself, because the images and framebuffers are made during that start.
class GL2FboTest : public GL2StaticTest {
   protected:
    void SetUp() override {
        GL2StaticTest::SetUp();
        // Set after the base's SetUp so that this value is the one in force. A GL error in any
        // later step is then raised by the library, even where the test checks nothing.
        Set("r_ignoreGLErrors", "0");
    }
    void TearDown() override {
        GL2StaticTest::TearDown();
        // Comes after the base's teardown, since CreateLimitsAndRenderbuffers leaves the recording
        // driver installed. Resetting it last keeps its forward flag and call counts out of the
        // next test.
        RGL_ResetDriver();
    }
    // A setting as the command line gives it (latched ones at once).
    static void Set(const char *name, const char *value) { Cvar_Set2(name, value, qtrue); }
    // Names in slot order, which is the order of creation, so a comparison with FixedSet checks
    // order and number as well as spelling.
    static std::vector<std::string> Names(void) {
        std::vector<std::string> names;
        for (int i = 0; i < tr.numFBOs; i++) names.push_back(tr.fbos[i]->name);
        return names;
    }
    // The names expected after a start, in creation order. render adds "_render"; all adds the
    // framebuffers that exist only with blur, sun rays, SSAO and cube mapping switched on.
    // FixedSet(true, false) gives 1 + 16 + 4 + 7 = 28 names, FixedSet(true, true) gives 33.
    static std::vector<std::string> FixedSet(bool render, bool all) {
        std::vector<std::string> n;
        if (render) n.push_back("_render");
        if (all) n.insert(n.end(), {"screenScratch", "_sunRays"});
        for (int i = 0; i < 16; i++) n.push_back("_shadowmap" + std::to_string(i));
        // The four sun maps share one name, so only their position tells them apart.
        for (int i = 0; i < 4; i++) n.push_back("_sunshadowmap");
        n.insert(n.end(),
                 {"_screenshadow", "_texturescratch0", "_texturescratch1", "_calclevels", "_targetlevels", "_quarter0", "_quarter1"});
        if (all) n.insert(n.end(), {"_hdrDepth", "_screenssao", "_renderCubeFbo"});
        return n;
    }
    // Asks the GL for each status instead of relying on the library's printed warnings, so a
    // framebuffer the library forgot to check is caught too.
    static void ExpectAllComplete(void) {
        for (int i = 0; i < tr.numFBOs; i++)
            EXPECT_EQ(yglCheckNamedFramebufferStatusEXT(tr.fbos[i]->frameBuffer, GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE)
                << tr.fbos[i]->name;
    }
};

TEST_F(GL2FboTest, TheFixedSetFollowsItsImagesAndIsComplete) {
    std::string out = Register();
    ASSERT_TRUE(glRefConfig.useFramebuffers);
    EXPECT_NE(out.find("------- FBO_Init -------\n"), std::string::npos) << out;
    // Each warning of R_CheckFBO starts with its own name, so the absence of that word means that
    // no framebuffer was reported.
    EXPECT_EQ(out.find("R_CheckFBO"), std::string::npos) << out;
    EXPECT_EQ(Names(), FixedSet(true, false));
    ExpectAllComplete();

    // r_hdr 1: "_render" over the HDR image and "*renderdepth"
    ASSERT_NE(tr.renderFbo, nullptr);
    EXPECT_EQ(tr.renderFbo->colorImage[0], tr.renderImage);
    EXPECT_EQ(tr.renderImage->glFormat, GL_RGBA16F);
    EXPECT_EQ(tr.renderFbo->width, tr.renderDepthImage->storedWidth);
    EXPECT_EQ(tr.renderFbo->height, tr.renderDepthImage->storedHeight);
    GLint depthName = 0;
    auto attachment = (void(APIENTRY *)(GLenum, GLenum, GLenum, GLint *))SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv");
    // The attachment query answers for the framebuffer bound at that moment, so "_render" must be
    // bound before it and released after it.
    GL_BindFramebuffer(GL_FRAMEBUFFER, tr.renderFbo->frameBuffer);
    attachment(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depthName);
    GL_BindNullFramebuffers();
    EXPECT_EQ((GLuint)depthName, tr.renderDepthImage->glName);
    EXPECT_EQ(tr.msaaResolveFbo, nullptr);
    EXPECT_EQ(glState.currentFramebuffer, nullptr);
    EXPECT_EQ(tr.shadowMapFbo[15]->depthBuffer, 0u);
    EXPECT_NE(tr.shadowMapFbo[15]->colorBuffers[0], 0u);  // only to be complete

    // the list
    out = TH_Printed([] { R_FBOList_f(); });
    // rfind with position 0 can match only at the very start, which makes this a starts-with test.
    // The ruler below the heading is 58 dashes.
    EXPECT_EQ(out.rfind("             size       name\n" + std::string(58, '-') + "\n     0:  640  480 _render\n", 0), 0u) << out;
    // Slot 0 is "_render" and slots 1 to 16 are the shadow maps, so "_shadowmap15" stands at 16
    // and the first sun map at 17.
    EXPECT_NE(out.find("    16:  512  512 _shadowmap15\n    17: 1024 1024 _sunshadowmap\n"), std::string::npos) << out;
    // The last slot is one less than the total: 27 for 28 framebuffers.
    EXPECT_NE(out.find("    27:  320  240 _quarter1\n 28 FBOs\n"), std::string::npos) << out;

    // every conditional image, then every framebuffer over them
    for (const char *name : {"r_shadowBlur", "r_drawSunRays", "r_ssao", "r_cubeMapping"}) Set(name, "1");
    // A changed setting has no effect on framebuffers that already exist; only a shutdown and a
    // new start build the set again.
    rx->Shutdown(qfalse);
    out = Register();
    EXPECT_EQ(out.find("R_CheckFBO"), std::string::npos) << out;
    EXPECT_EQ(Names(), FixedSet(true, true));
    ExpectAllComplete();
    EXPECT_EQ(tr.renderCubeFbo->width, 128);
    EXPECT_NE(tr.renderCubeFbo->depthBuffer, 0u);
    // Half the width of the 640-wide frame.
    EXPECT_EQ(tr.screenSsaoFbo->width, 320);
    EXPECT_EQ(tr.sunRaysFbo->colorImage[0], tr.sunRaysImage);

    // without the sun's shadows
    Set("r_sunlightMode", "0");
    rx->Shutdown(qfalse);
    Register();
    // Both earlier starts filled these pointers, so null here also shows that nothing stale
    // survives the shutdown.
    EXPECT_EQ(tr.sunShadowFbo[0], nullptr);
    EXPECT_EQ(tr.screenShadowFbo, nullptr);
}

TEST_F(GL2FboTest, MultisampleCountsAndTheSetting) {
    Register();
    const int maxSamples = GLInteger(GL_MAX_SAMPLES);
    // The rows asking for 4 samples expect exactly 4 back, which a lower limit would make
    // impossible.
    ASSERT_GE(maxSamples, 4);
    struct {
        const char *hdr, *requested;
        // The two are separate: HDR alone gives "_render" without a resolve target, multisampling
        // needs both, and with neither there is no "_render".
        bool render, msaa;
        // What the library writes back into the setting: the count in effect. A request above the
        // limit is lowered to it (16 becomes 4 where the limit is 4), and 1 becomes 0, as one
        // sample is no multisampling.
        std::string after;
    } rows[] = {
        {"1", "4", true, true, "4"},   {"1", "16", true, true, std::to_string(maxSamples)},
        {"1", "1", true, false, "0"},  {"0", "4", true, true, "4"},  // multisampling makes "_render" without HDR
        {"0", "0", false, false, "0"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(std::string("r_hdr ") + r.hdr + " samples " + r.requested);
        Set("r_hdr", r.hdr);
        Set("r_ext_framebuffer_multisample", r.requested);
        // The setting was changed to the raw request just above, so each row needs a fresh start
        // to have it checked and corrected.
        rx->Shutdown(qfalse);
        std::string out = Register();
        EXPECT_EQ(out.find("R_CheckFBO"), std::string::npos) << out;
        EXPECT_EQ(tr.renderFbo != nullptr, r.render);
        EXPECT_EQ(tr.msaaResolveFbo != nullptr, r.msaa);
        EXPECT_EQ(std::string(Cvar_VariableString("r_ext_framebuffer_multisample")), r.after);
        if (r.msaa) {
            EXPECT_STREQ(tr.msaaResolveFbo->name, "_msaaResolve");
            // With multisampling the two swap roles: "_render" draws into renderbuffers and has no
            // image, while renderImage hangs on the resolve target.
            EXPECT_EQ(tr.msaaResolveFbo->colorImage[0], tr.renderImage);
            // Stops the test on 0, because the sample query below needs a real renderbuffer bound.
            ASSERT_NE(tr.renderFbo->colorBuffers[0], 0u);
            EXPECT_EQ(tr.renderFbo->colorImage[0], nullptr);
            GLint samples = 0;
            auto parameter = (void(APIENTRY *)(GLenum, GLenum, GLint *))SDL_GL_GetProcAddress("glGetRenderbufferParameteriv");
            GL_BindRenderbuffer(tr.renderFbo->colorBuffers[0]);
            parameter(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
            // The GL may allot more samples than were asked for, so the count is read from the
            // storage itself and must agree with the setting.
            EXPECT_EQ(std::to_string(samples), r.after);
            EXPECT_EQ((int)tr.renderFbo->depthFormat, GL_DEPTH_COMPONENT24);
            ExpectAllComplete();
        }
    }
}

TEST_F(GL2FboTest, CreateLimitsAndRenderbuffers) {
    Register();
    thError_t e = TH_Catch([] { FBO_Create("_zero", 0, 16); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(std::string(e.text), "FBO_Create: bad width 0");
    // One past the largest renderbuffer size, the first height that is refused.
    e = TH_Catch([] { FBO_Create("_tall", 16, glRefConfig.maxRenderbufferSize + 1); });
    EXPECT_EQ(std::string(e.text), "FBO_Create: bad height " + std::to_string(glRefConfig.maxRenderbufferSize + 1));
    // 64 characters leave no room for the terminating zero. The 63-character name used below is
    // the longest that is accepted.
    const std::string longName(64, 'n');
    e = TH_Catch([&] { FBO_Create(longName.c_str(), 16, 16); });
    EXPECT_EQ(std::string(e.text), "FBO_Create: \"" + longName + "\" is too long");

    // renderbuffers: a bad format, then one depth renderbuffer given storage twice
    framebuffer_t *fbo = FBO_Create(std::string(63, 'k').c_str(), 16, 16);
    // A new framebuffer takes the next free slot, and index is its position in tr.fbos.
    EXPECT_EQ(fbo->index, tr.numFBOs - 1);
    // An unknown format is only a printed warning, unlike the errors above, and the framebuffer
    // stays usable for the next steps. 6406 is GL_ALPHA in decimal.
    std::string out = TH_Printed([&] { FBO_CreateBuffer(fbo, GL_ALPHA, 0, 0); });
    EXPECT_NE(out.find("FBO_CreateBuffer: invalid format 6406\n"), std::string::npos) << out;
    RGL_Install();
    // Forwarding passes the calls on to the real GL while they are counted, so the renderbuffers
    // made from here on exist and can be queried.
    rglDriver.forward = true;
    FBO_CreateBuffer(fbo, GL_DEPTH_COMPONENT24, 0, 0);
    const GLuint depth = fbo->depthBuffer;
    // A different width lets the query below tell the second storage from the first: 16 would mean
    // that the second call did nothing.
    fbo->width = 32;
    FBO_CreateBuffer(fbo, GL_DEPTH_COMPONENT24, 0, 0);
    EXPECT_EQ(fbo->depthBuffer, depth);
    // Counted before the depth-stencil buffer is made below. Two calls for the same depth buffer
    // must generate one name and reuse it, or the first would leak.
    EXPECT_EQ(RGL_Calls("glGenRenderbuffers"), 1);
    GLint width = 0;
    auto parameter = (void(APIENTRY *)(GLenum, GLenum, GLint *))SDL_GL_GetProcAddress("glGetRenderbufferParameteriv");
    GL_BindRenderbuffer(depth);
    parameter(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    EXPECT_EQ(width, 32);
    FBO_CreateBuffer(fbo, GL_DEPTH24_STENCIL8, 0, 0);
    EXPECT_NE(fbo->packedDepthStencilBuffer, 0u);
    EXPECT_EQ((int)fbo->packedDepthStencilFormat, GL_DEPTH24_STENCIL8);

    // up to 64, then the 65th
    while (tr.numFBOs < MAX_FBOS) FBO_Create("_more", 4, 4);
    // The slots were filled with one repeated name, so duplicates are allowed and the slot count
    // is the only limit met here. The refused call must leave numFBOs at 64.
    e = TH_Catch([] { FBO_Create("_one_more", 4, 4); });
    EXPECT_EQ(std::string(e.text), "FBO_Create: MAX_FBOS hit");
    EXPECT_EQ(tr.numFBOs, MAX_FBOS);
}

// ===========================================================================
// blits
// ===========================================================================

class GL2BlitTest : public GL2FboTest {
   protected:
    framebuffer_t *src = nullptr, *dst = nullptr;
    // 4 x 4 pixels of 4 bytes make 64 bytes. The GL takes the first row as the lowest, which is
    // why red is below.
    std::string source;  // RGBA rows as uploaded: red below, blue above

    void SetUp() override {
        GL2FboTest::SetUp();
        Register();
        // The explicit length of 4 is needed because the pixels contain zero bytes, where a plain
        // C string would end.
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) source += y < 2 ? std::string("\xff\x00\x00\xff", 4) : std::string("\x00\x00\xff\xff", 4);
        src = Over("_blitsrc", (byte *)source.data());
        dst = Over("_blitdst", nullptr);
    }
    // Makes an image and a framebuffer of the same name and size and joins them. The uncompressed
    // RGBA8 format keeps the bytes exact for the comparisons, and clamping keeps one edge's colour
    // from bleeding into the opposite edge.
    framebuffer_t *Over(const char *name, byte *pixels) {
        renderImage_t *image = R_CreateImage(name, pixels, 4, 4, IMAGETYPE_COLOR, TEXFLAG_UNCOMPRESSED | TEXFLAG_EDGE_CLAMP, GL_RGBA8);
        framebuffer_t *fbo = FBO_Create(name, 4, 4);
        FBO_AttachImage(fbo, image, GL_COLOR_ATTACHMENT0, 0);
        EXPECT_TRUE(R_CheckFBO(fbo));
        return fbo;
    }
    // The destination cleared, the blit, the destination read back.
    template <class F>
    std::string Blit(F &&blit) {
        // The clear colour is green, which the source lacks, so pixels that a blit missed stand
        // out in the result.
        FBO_Bind(dst);
        // A clear is limited by the scissor box, so the box has to cover the whole destination.
        yglScissor(0, 0, 4, 4);
        yglClearColor(0, 1, 0, 1);
        yglClear(GL_COLOR_BUFFER_BIT);
        // Unbound again so that the blit has to bind its destination by itself.
        FBO_Bind(nullptr);
        blit();
        std::string rgba(64, '\0');
        // Rows are read from the bottom up, the same order as in source, so the two strings can be
        // compared directly.
        GL_BindFramebuffer(GL_READ_FRAMEBUFFER, dst->frameBuffer);
        yglReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        GL_BindNullFramebuffers();
        EXPECT_EQ(yglGetError(), (GLenum)GL_NO_ERROR);
        return rgba;
    }
    // Swaps the lower two rows (bytes 0 to 31) with the upper two. Each half has a single colour,
    // so this equals a full vertical mirroring.
    std::string Flipped(void) const { return source.substr(32) + source.substr(0, 32); }
};

TEST_F(GL2BlitTest, BoxesDecideWhichWayUp) {
    // Boxes are x, y, width and height. The second covers the same rows as the first but starts at
    // the top edge, y = 4, and runs down by a height of -4.
    const ivec4_t whole = {0, 0, 4, 4}, flip = {0, 4, 4, -4};
    EXPECT_EQ(Blit([&] { FBO_Blit(src, nullptr, nullptr, dst, nullptr, nullptr, nullptr, 0); }), source);
    // A source box without a destination box turns the picture over; giving both, as in the next
    // case, leaves it upright. Callers depend on this, so it must not be evened out.
    EXPECT_EQ(Blit([&] { FBO_Blit(src, whole, nullptr, dst, nullptr, nullptr, nullptr, 0); }), Flipped());
    EXPECT_EQ(Blit([&] { FBO_Blit(src, whole, nullptr, dst, whole, nullptr, nullptr, 0); }), source);
    // The same null boxes as in the first case, yet turned over: FBO_Blit and FBO_BlitFromTexture
    // differ in their defaults.
    EXPECT_EQ(Blit([&] { FBO_BlitFromTexture(src->colorImage[0], nullptr, nullptr, dst, nullptr, nullptr, nullptr, 0); }), Flipped());
    EXPECT_EQ(glState.currentFramebuffer, nullptr);  // the drawn blits restore it

    // Kept as the reference for the drawn copies further down, which must give the same bytes.
    const std::string fast = Blit([&] { FBO_FastBlit(src, nullptr, dst, nullptr, GL_COLOR_BUFFER_BIT, GL_NEAREST); });
    EXPECT_EQ(fast, source);
    EXPECT_EQ(Blit([&] { FBO_FastBlit(src, nullptr, dst, flip, GL_COLOR_BUFFER_BIT, GL_NEAREST); }), Flipped());
    EXPECT_EQ(Blit([&] { FBO_FastBlit(src, whole, dst, whole, GL_COLOR_BUFFER_BIT, GL_NEAREST); }), source);

    // without the GL's blit the copy is drawn, to the same pixels
    glRefConfig.framebufferBlits = 0;
    EXPECT_EQ(Blit([&] { FBO_FastBlit(src, nullptr, dst, nullptr, GL_COLOR_BUFFER_BIT, GL_NEAREST); }), fast);
    EXPECT_EQ(Blit([&] { FBO_FastBlit(src, whole, dst, whole, GL_COLOR_BUFFER_BIT, GL_NEAREST); }), fast);
    glRefConfig.framebufferBlits = 1;

    // missing sources draw nothing
    const std::string green = Blit([] {});
    std::string out;
    // Two results are needed at once: Blit returns the pixels, so the printed text leaves through
    // out.
    EXPECT_EQ(Blit([&] { out = TH_Printed([&] { FBO_Blit(nullptr, nullptr, nullptr, dst, nullptr, nullptr, nullptr, 0); }); }), green);
    EXPECT_NE(out.find("Tried to blit from a NULL FBO!\n"), std::string::npos) << out;
    out = TH_Printed([&] { FBO_BlitFromTexture(nullptr, nullptr, nullptr, dst, nullptr, nullptr, nullptr, 0); });
    EXPECT_NE(out.find("Tried to blit from a NULL texture!\n"), std::string::npos) << out;
    // A framebuffer without an image passes the check for a null FBO and is stopped by the one for
    // a null texture, hence the other message.
    framebuffer_t *empty = FBO_Create("_empty", 4, 4);
    out = TH_Printed([&] { FBO_Blit(empty, nullptr, nullptr, dst, nullptr, nullptr, nullptr, 0); });
    EXPECT_NE(out.find("Tried to blit from a NULL texture!\n"), std::string::npos) << out;
}

TEST_F(GL2FboTest, WithoutFramebuffersTheLibraryStartsAndBindsWarn) {
    Set("r_ext_framebuffer_object", "0");
    // The start itself must succeed: images that serve only as render targets are left out, while
    // ordinary ones such as the fog image are still made.
    std::string out = Register();
    EXPECT_FALSE(glRefConfig.useFramebuffers);
    EXPECT_EQ(tr.numFBOs, 0);
    EXPECT_EQ(tr.renderImage, nullptr);
    EXPECT_EQ(tr.renderDepthImage, nullptr);
    EXPECT_NE(tr.fogImage, nullptr);
    for (int i = 0; i < tr.numImages; i++) EXPECT_NE(tr.images[i]->name[0], '_') << tr.images[i]->name;

    const char *warning = "FBO_Bind() called without framebuffers enabled!\n";
    out = TH_Printed([] { FBO_Bind(nullptr); });
    EXPECT_NE(out.find(warning), std::string::npos) << out;
    // the drawn blit warns on its bind and on binding back, and draws to the window
    out = TH_Printed([] { FBO_BlitFromTexture(tr.whiteImage, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0); });
    // The second search begins one character after the first hit, so it can only find a second
    // warning.
    size_t first = out.find(warning);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(warning, first + 1), std::string::npos) << out;
    // The warnings do not stop the draw: the white image reaches the window's corner pixel, read
    // here as three bytes of colour.
    EXPECT_EQ(GLPixels(0, 0, 1, 1), std::string("\xff\xff\xff", 3));
    out = TH_Printed([] { R_FBOList_f(); });
    EXPECT_EQ(out, "GL_EXT_framebuffer_object is not available.\n");
    // The exact match shows that the shutdown prints its heading and nothing more, so it makes no
    // bind that would warn.
    out = TH_Printed([] { FBO_Shutdown(); });
    EXPECT_EQ(out, "------- FBO_Shutdown -------\n");
}

// ===========================================================================
// completeness statuses over the recording GL
// ===========================================================================

class GL2FboRecordingTest : public GL2RecordingTest {};

TEST_F(GL2FboRecordingTest, CompletenessWarnings) {
    StartEmulatedState();
    // Never created in the GL. Only the name matters, since the recording driver supplies the
    // status and the warnings quote the name.
    framebuffer_t fbo{};
    Y_strncpyz(fbo.name, "_probe", sizeof(fbo.name));
    struct {
        unsigned status;
        const char *warning;  // null: complete
    } rows[] = {
        {GL_FRAMEBUFFER_COMPLETE, nullptr},
        {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, "R_CheckFBO: (_probe) Framebuffer incomplete attachment\n"},
        {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT, "R_CheckFBO: (_probe) Framebuffer incomplete, missing attachment\n"},
        {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER, "R_CheckFBO: (_probe) Framebuffer incomplete, missing draw buffer\n"},
        {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER, "R_CheckFBO: (_probe) Framebuffer incomplete, missing read buffer\n"},
        {GL_FRAMEBUFFER_UNSUPPORTED, "R_CheckFBO: (_probe) Unsupported framebuffer format\n"},
        {GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE, "R_CheckFBO: (_probe) Framebuffer incomplete multisample\n"},
        {0x1234, "R_CheckFBO: (_probe) unknown error 0x1234\n"},
        {0, "R_CheckFBO: (_probe) unknown error 0x0\n"},
    };
    // The last two rows stand for values outside the known list. The GL returns 0 when the check
    // itself fails, so 0 must count as incomplete too.
    for (auto &r : rows) {
        rglDriver.framebufferStatus = r.status;
        qboolean complete = qfalse;
        std::string out = TH_Printed([&] { complete = R_CheckFBO(&fbo); });
        EXPECT_EQ(complete, r.warning ? qfalse : qtrue) << std::hex << r.status;
        // The warning has to be the last thing printed: its position plus its length equals the
        // length of the output. For a complete framebuffer the prefix must not occur at all.
        EXPECT_EQ(out.find(r.warning ? r.warning : "R_CheckFBO"), r.warning ? out.size() - strlen(r.warning) : std::string::npos) << out;
    }
}

}  // namespace
