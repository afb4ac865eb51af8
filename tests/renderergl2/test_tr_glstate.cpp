// The GLSL library's choice of GL features over the recording GL: a table of
// driver answers gives the capability record and the start-up lines.
#include <gtest/gtest.h>

#include "client/client_fixture.h"  // TH_InOrder
#include "renderergl2/gl2_recording_fixture.h"

namespace {

// Drives GLimp_InitExtraExtensions over the recording GL. A test fills rglDriver with the driver's
// answers, calls Choose, then compares glRefConfig and the printed lines.
class GLCapabilities : public GL2RecordingTest {
   protected:
    // Chooses the features for a GL version and settings (name, value pairs).
    std::string Choose(int major, int minor, std::initializer_list<std::pair<const char *, const char *>> settings) {
        // The values are forced and stay set after the call. A later Choose in the same test
        // inherits each setting it does not name itself.
        for (auto &s : settings) Cvar_Set2(s.first, s.second, qtrue);
        // The version is written straight into the globals that the feature choice reads, so no
        // version string has to be parsed.
        yglMajorVersion = major;
        yglMinorVersion = minor;
        return TH_Printed([] { GLimp_InitExtraExtensions(); });
    }
};

int realBlendCalls;
// Plays the driver's own glBlendFunc. Its counter tells a call that was handed on from one that
// was merely logged.
void APIENTRY RealBlendFunc(GLenum, GLenum) { realBlendCalls++; }

// The recorder logs each call with its arguments and can hand calls on to the
// pointers that were set before it was installed.
TEST_F(GLCapabilities, RecorderLogsArgumentsAndForwards) {
    static const float equation[4] = {1, 0, 0, -8};
    yglBlendFunc(GL_ONE, GL_ZERO);
    yglClearColor(0.5f, 0.25f, 0, 1);
    yglClipPlane(GL_CLIP_PLANE0, (const GLdouble *)equation);
    yglEnable(GL_BLEND);
    ASSERT_EQ(RGL_Log().size(), 4u);
    EXPECT_EQ(RGL_Sequence(), (std::vector<std::string>{"glBlendFunc", "glClearColor", "glClipPlane", "glEnable"}));
    // The names given act as a filter. The result keeps the order of the calls, not the order of
    // the filter.
    EXPECT_EQ(RGL_Sequence({"glEnable", "glBlendFunc"}), (std::vector<std::string>{"glBlendFunc", "glEnable"}));
    auto blend = RGL_CallsOf("glBlendFunc");
    ASSERT_EQ(blend.size(), 1u);
    EXPECT_EQ(blend[0].Int(0), GL_ONE);
    EXPECT_EQ(blend[0].Int(1), GL_ZERO);
    // 0.25 has an exact binary form, so it survives the trip through float and can be compared
    // without a tolerance.
    EXPECT_EQ(RGL_CallsOf("glClearColor")[0].Float(1), 0.25);
    // The pointer itself is compared, not the numbers behind it.
    EXPECT_EQ(RGL_CallsOf("glClipPlane")[0].Ptr(1), (const void *)equation);
    RGL_Clear();
    EXPECT_TRUE(RGL_Log().empty());
    EXPECT_EQ(RGL_Calls("glBlendFunc"), 0);

    realBlendCalls = 0;
    // The pointer must be in place before RGL_Install, because the install keeps what it finds
    // there as the target for forwarding.
    yglBlendFunc = RealBlendFunc;
    RGL_Install();
    yglBlendFunc(GL_ONE, GL_ONE);
    // Forwarding is still off, so the call above was logged without reaching the real function.
    EXPECT_EQ(realBlendCalls, 0);
    rglDriver.forward = true;
    yglBlendFunc(GL_ONE, GL_ONE);
    GLint size = 0;
    yglGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);  // no real pointer: the table answers
    EXPECT_EQ(realBlendCalls, 1);
    EXPECT_EQ(size, 2048);
    // Both calls since the clear are in the log, the one kept back and the one handed on.
    EXPECT_EQ(RGL_Calls("glBlendFunc"), 2);
    RGL_Install();  // a second install keeps the real pointer
    yglBlendFunc(GL_ONE, GL_ONE);
    // The count can go from 1 to 2 only if the forwarding target survived the second install.
    EXPECT_EQ(realBlendCalls, 2);
    yglBlendFunc = nullptr;  // forget the stand-in for the next install
    RGL_Install();
}

// Rules the table pins down: from GL 3.0 on, vertex array objects are used even with their setting
// at 0; the framebuffer setting clears useFramebuffers but leaves multisampling and blits on;
// depth clamp and seamless cube maps are absent at 3.0 and present at 3.3, the latter subject to
// its setting.
TEST_F(GLCapabilities, VersionTiersAndSettings) {
    struct {
        int major, minor;
        std::initializer_list<std::pair<const char *, const char *>> settings;
        int useFramebuffers, multisample, vaos, floats, depthClamp, seamless;
        // Fragments that must appear in the output in this order. The choice prints its lines in a
        // fixed sequence, so a row need not name all of them.
        std::initializer_list<const char *> printed;
    } cases[] = {
        {3,
         0,
         {{"r_ext_framebuffer_object", "1"}, {"r_arb_seamless_cube_map", "1"}},
         1,
         1,
         1,
         1,
         0,
         0,
         {"...using GL_ARB_framebuffer_object", "...using GL_ARB_vertex_array_object", "...using GL_ARB_texture_float",
          "...GL_ARB_depth_clamp not found", "...GL_ARB_seamless_cube_map not found"}},
        {3, 3, {{"r_arb_seamless_cube_map", "1"}}, 1, 1, 1, 1, 1, 1, {"...using GL_ARB_depth_clamp", "...using GL_ARB_seamless_cube_map"}},
        {4, 5, {{"r_arb_seamless_cube_map", "0"}}, 1, 1, 1, 1, 1, 0, {"...ignoring GL_ARB_seamless_cube_map"}},
        {3, 0, {{"r_arb_vertex_array_object", "0"}}, 1, 1, 1, 1, 0, 0, {"...using GL_ARB_vertex_array_object"}},
        {3, 0, {{"r_ext_framebuffer_object", "0"}}, 0, 1, 1, 1, 0, 0, {"...ignoring GL_ARB_framebuffer_object"}},
        {2,
         1,
         {{"r_arb_vertex_array_object", "1"}},
         0,
         0,
         0,
         0,
         0,
         0,
         {"...GL_ARB_framebuffer_object not found", "...GL_ARB_vertex_array_object not found", "...GL_ARB_texture_float not found"}},
    };
    // The rows run in order within one test and share their settings. The 3.3 row, for instance,
    // still has r_ext_framebuffer_object at 1 from the row before it.
    for (auto &c : cases) {
        std::string out = Choose(c.major, c.minor, c.settings);
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "\n" + out);
        EXPECT_EQ(glRefConfig.useFramebuffers, c.useFramebuffers);
        EXPECT_EQ(glRefConfig.multisampleFramebuffers, c.multisample);
        // Blits have no column of their own: they are expected to come and go together with
        // multisampled framebuffers.
        EXPECT_EQ(glRefConfig.framebufferBlits, c.multisample);
        EXPECT_EQ(glRefConfig.useVertexArrayObjects, c.vaos);
        EXPECT_EQ(glRefConfig.floatTextures, c.floats);
        EXPECT_EQ(glRefConfig.depthClamp, c.depthClamp);
        EXPECT_EQ(glRefConfig.seamlessCubemaps, c.seamless);
        // Expected in every row, the 2.1 one included, since occlusion queries have been part of
        // GL since 1.5.
        EXPECT_EQ(glRefConfig.occlusionQueries, 1);
        EXPECT_TRUE(TH_InOrder(out, c.printed));
    }
}

TEST_F(GLCapabilities, ExtensionsOnAnOlderContext) {
    // At version 2.1 these features are not part of the core, so they can be found only through
    // this list.
    rglDriver.extensions = {"GL_ARB_framebuffer_object", "GL_ARB_vertex_array_object", "GL_ARB_depth_clamp", "GL_NVX_gpu_memory_info",
                            "GL_ATI_meminfo"};
    // The driver's answers to glGetIntegerv for these two limits, which must arrive unchanged in
    // glRefConfig.
    rglDriver.integers = {{GL_MAX_RENDERBUFFER_SIZE, 8192}, {GL_MAX_COLOR_ATTACHMENTS, 8}};
    rglDriver.vendor = "intel corp";
    // The parser has to take 1 and 30 from the front and ignore the words and the digit that
    // follow, while the printed line shows the whole string.
    rglDriver.glslVersion = "1.30 Vendor Words 7";
    std::string out = Choose(2, 1, {{"r_arb_vertex_array_object", "0"}, {"r_ext_framebuffer_object", "1"}});
    EXPECT_EQ(glRefConfig.useFramebuffers, 1);
    EXPECT_EQ(glRefConfig.maxRenderbufferSize, 8192);
    EXPECT_EQ(glRefConfig.maxColorAttachments, 8);
    // The extension is present but its setting is 0. Below 3.0 the setting decides, unlike in the
    // 3.0 row of the version table.
    EXPECT_EQ(glRefConfig.useVertexArrayObjects, 0);
    EXPECT_EQ(glRefConfig.depthClamp, 1);
    // Both memory extensions are offered. The NVX one wins, and the ATI one is reported as
    // ignored.
    EXPECT_EQ(glRefConfig.memoryInfoKind, MEMINFO_NVX);
    EXPECT_EQ(glRefConfig.vendorIsIntel, 0);  // case-sensitive
    EXPECT_EQ(glRefConfig.glslVersionMajor, 1);
    EXPECT_EQ(glRefConfig.glslVersionMinor, 30);
    EXPECT_TRUE(
        TH_InOrder(out, {"...ignoring GL_ARB_vertex_array_object", "...using GL_ARB_depth_clamp",
                         "...using GLSL version 1.30 Vendor Words 7", "...using GL_NVX_gpu_memory_info", "...ignoring GL_ATI_meminfo"}))
        << out;

    // This replaces the whole list, so with the NVX extension gone the ATI one is taken.
    rglDriver.extensions = {"GL_ATI_meminfo"};
    rglDriver.vendor = "Intel Open Source";
    Choose(3, 0, {});
    EXPECT_EQ(glRefConfig.memoryInfoKind, MEMINFO_ATI);
    EXPECT_EQ(glRefConfig.vendorIsIntel, 1);
}

// Level 1 allows RGTC and level 2 allows BPTC as well. Normal maps are swizzled when compression
// is on but RGTC is not available, so BPTC alone still gives swizzle 1, and level 0 gives 0.
TEST_F(GLCapabilities, CompressionGrades) {
    struct {
        std::set<std::string> extensions;
        const char *level;
        int formats, swizzle;
    } cases[] = {
        {{}, "1", 0, 1},
        {{}, "0", 0, 0},
        {{"GL_ARB_texture_compression_rgtc", "GL_ARB_texture_compression_bptc"}, "1", COMPRESS_RGTC, 0},
        {{"GL_ARB_texture_compression_rgtc", "GL_ARB_texture_compression_bptc"}, "2", COMPRESS_RGTC | COMPRESS_BPTC, 0},
        {{"GL_ARB_texture_compression_bptc"}, "2", COMPRESS_BPTC, 1},
    };
    for (auto &c : cases) {
        // The list is replaced for each row, so no format is carried over from the row before.
        rglDriver.extensions = c.extensions;
        Choose(3, 3, {{"r_ext_compress_textures", c.level}});
        EXPECT_EQ(glRefConfig.compressionFormats, c.formats) << c.level;
        EXPECT_EQ(glRefConfig.swizzleNormalMaps, c.swizzle) << c.level;
    }
}

// A feature reported present whose entry points do not all resolve is not used.
TEST_F(GLCapabilities, MissingEntryPointMeansAbsent) {
    // The first pass has every entry point, which proves that the later refusal comes from the
    // missing ones and not from the setting or the extension list.
    rglDriver.extensions = {"GL_EXT_direct_state_access"};
    std::string out = Choose(3, 3, {{"r_ext_direct_state_access", "1"}});
    EXPECT_EQ(glRefConfig.directStateAccess, 1);
    EXPECT_NE(out.find("...using GL_EXT_direct_state_access"), std::string::npos);

    // One name from each of three groups: direct state access, framebuffer objects and vertex
    // array objects. A single gap is enough to rule out its whole group, even at version 3.3.
    rglDriver.missingProcs = {"glNamedFramebufferRenderbufferEXT", "glBlitFramebuffer", "glGenVertexArrays"};
    out = Choose(3, 3, {});
    EXPECT_EQ(glRefConfig.directStateAccess, 0);
    EXPECT_EQ(glRefConfig.useFramebuffers, 0);
    EXPECT_EQ(glRefConfig.framebufferBlits, 0);
    EXPECT_EQ(glRefConfig.useVertexArrayObjects, 0);
    // glBindFramebuffer was not among the missing names, yet its pointer ends as null: a group is
    // either complete or cleared.
    EXPECT_EQ(yglBindFramebuffer, nullptr);
    EXPECT_EQ(yglBindVertexArray, nullptr);
    // direct state access falls back to the emulation, never to null
    EXPECT_EQ(yglNamedFramebufferRenderbufferEXT, GLDSA_NamedFramebufferRenderbufferEXT);
    // This entry point was not missing either. The emulation replaces the whole set, so driver
    // functions and emulated ones are not mixed.
    EXPECT_EQ(yglBindMultiTextureEXT, GLDSA_BindMultiTextureEXT);
    EXPECT_TRUE(TH_InOrder(out, {"...GL_ARB_framebuffer_object not found", "...GL_ARB_vertex_array_object not found",
                                 "...GL_EXT_direct_state_access not found"}))
        << out;
}

}  // namespace

namespace {

// Errors are fatal while r_ignoreGLErrors is 0. A code without a name is printed in decimal, so
// 0x0506 appears as 1286.
TEST_F(GLCapabilities, CheckErrsNamesTheErrorAndIsSilentWhenIgnored) {
    const struct {
        unsigned code;
        const char *name;
    } cases[] = {{0x0500, "GL_INVALID_ENUM"},
                 {0x0501, "GL_INVALID_VALUE"},
                 {0x0502, "GL_INVALID_OPERATION"},
                 {0x0503, "GL_STACK_OVERFLOW"},
                 {0x0504, "GL_STACK_UNDERFLOW"},
                 {0x0505, "GL_OUT_OF_MEMORY"},
                 {0x0506, "1286"}};
    Cvar_Set2("r_ignoreGLErrors", "0", qtrue);
    for (auto &c : cases) {
        rglDriver.error = c.code;
        // The file and line are the caller's and must come back in the message, which is compared
        // in full below.
        thError_t e = TH_Catch([] { GL_CheckErrs("code/renderergl2/tr_fbo", 12); });
        EXPECT_TRUE(e.raised) << c.name;
        EXPECT_EQ(e.level, ERRLVL_FATAL);
        EXPECT_STREQ(e.text, (std::string("GL_CheckErrors: ") + c.name + " in code/renderergl2/tr_fbo at line 12").c_str());
    }
    // Nothing here has cleared rglDriver.error since the loop, so the silence shows that the last
    // error was used up when it was read.
    EXPECT_FALSE(TH_Catch([] { GL_CheckErrs("x", 1); }).raised);
    Cvar_Set2("r_ignoreGLErrors", "1", qtrue);
    // An error is pending again, so this time the silence can come only from the setting.
    rglDriver.error = 0x0502;
    EXPECT_FALSE(TH_Catch([] { GL_CheckErrs("x", 1); }).raised);
}

TEST_F(GLCapabilities, GfxMemInfoForBothKinds) {
    // Answers keyed by the raw query number. The evicted memory figure is left out of the table on
    // purpose and must print as 0kb.
    rglDriver.integers = {{0x9047, 4096}, {0x904A, 3}, {0x87FC, 77}};
    // The kind is set by hand, so the command can be tested without choosing features first.
    glRefConfig.memoryInfoKind = MEMINFO_NVX;
    std::string out = TH_Printed([] { GfxMemInfo_f(); });
    EXPECT_TRUE(TH_InOrder(out, {"GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX: 4096kb", "GPU_MEMORY_INFO_EVICTION_COUNT_NVX: 3\n",
                                 "GPU_MEMORY_INFO_EVICTED_MEMORY_NVX: 0kb"}))
        << out;
    glRefConfig.memoryInfoKind = MEMINFO_ATI;
    out = TH_Printed([] { GfxMemInfo_f(); });
    // The ATI query returns four numbers at once. The table supplies the first, and the other
    // three print as 0.
    EXPECT_NE(out.find("TEXTURE_FREE_MEMORY_ATI: 77kb total 0kb largest aux: 0kb total 0kb largest\n"), std::string::npos) << out;
    glRefConfig.memoryInfoKind = MEMINFO_NONE;
    // The whole output is compared here, so nothing may be printed beside this one line.
    EXPECT_EQ(TH_Printed([] { GfxMemInfo_f(); }), "No extension found for GPU memory info.\n");
}

}  // namespace

// ===========================================================================
// the state cache
// ===========================================================================

namespace {

// Tests of the cache that stands between the renderer and GL. Each one makes state changes and
// compares the calls that got through with the expected text, so a missing call and a superfluous
// one both fail.
class GLStateCache : public GL2RecordingTest {
   protected:
    // The base fixture goes first, since StartEmulatedState needs the recording GL in place. It
    // gives each test a known cached state and direct state access through the emulation.
    void SetUp() override {
        GL2RecordingTest::SetUp();
        StartEmulatedState();
    }
    // The calls of the names given since the last check, as "name(arg, ...)"
    // with the first n integer arguments; the log is cleared.
    static std::vector<std::string> Calls(const std::set<std::string> &only, size_t n = 2) {
        std::vector<std::string> out;
        for (const rglCall_t &c : RGL_Log()) {
            // An empty set lets every name through, so Calls({}) being empty means that nothing at
            // all reached GL.
            if (!only.empty() && !only.count(c.name)) continue;
            std::string s = std::string(c.name) + "(";
            // A call with fewer than n arguments shows those it has, and one with more is cut.
            // With n = 2 enabling blending reads "glEnable(3042)"; with n = 1 a glBlendFunc would
            // show its source factor alone.
            for (size_t i = 0; i < n && i < c.args.size(); i++) s += (i ? ", " : "") + std::to_string(c.Int(i));
            out.push_back(s + ")");
        }
        // The log is emptied of the filtered-out calls too, so a later check cannot find them any
        // more.
        RGL_Clear();
        return out;
    }
    // Builds the expected text in the format of Calls. The arguments are long long so that both GL
    // enums and plain integers fit.
    static std::string Call(const char *name, long long a) { return std::string(name) + "(" + std::to_string(a) + ")"; }
    static std::string Call(const char *name, long long a, long long b) {
        return std::string(name) + "(" + std::to_string(a) + ", " + std::to_string(b) + ")";
    }
};

using strings = std::vector<std::string>;

TEST_F(GLStateCache, DefaultStateUnbindsTheSevenTrackedUnits) {
    GL_SetDefaultState();
    EXPECT_EQ(RGL_Calls("glBindTexture"), NUM_TEXTURE_UNITS);
    // Unit 0 is left active at the end, whatever order the units were visited in.
    EXPECT_EQ(RGL_CallsOf("glActiveTexture").back().Int(0), GL_TEXTURE0);
    EXPECT_EQ(glState.cullMode, FACE_CULL_NONE);
    EXPECT_EQ(glState.currentStateBits, (uint32_t)(STATE_DEPTHTEST_OFF | STATE_DEPTHMASK));
}

TEST_F(GLStateCache, StateWord) {
    const std::set<std::string> blend = {"glEnable", "glDisable", "glBlendFunc"};
    // The word that GL_SetDefaultState leaves behind: no depth test, but depth writes on. Adding
    // bits to it isolates the effect of those bits.
    const uint32_t base = STATE_DEPTHTEST_OFF | STATE_DEPTHMASK;

    // blending off and back on with the same factors costs only the enable
    GL_State(base | STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(Calls(blend, 2), (strings{Call("glEnable", GL_BLEND), Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)}));
    GL_State(base);
    EXPECT_EQ(Calls(blend, 1), (strings{Call("glDisable", GL_BLEND)}));
    GL_State(base | 0x65);
    // The same factors as in the first call, written as raw bits. GL kept them while blending was
    // off, so no glBlendFunc is due.
    EXPECT_EQ(Calls(blend, 1), (strings{Call("glEnable", GL_BLEND)}));
    GL_State(base | 0x65);
    EXPECT_TRUE(Calls({}).empty());
    GL_State(base | STATE_SRCBLEND_ALPHA_SATURATE | STATE_DSTBLEND_ZERO);
    // Blending is already on, so a new pair of factors costs one glBlendFunc and no second enable.
    EXPECT_EQ(Calls(blend, 2), (strings{Call("glBlendFunc", GL_SRC_ALPHA_SATURATE, GL_ZERO)}));

    // the depth function: equal wins over greater, neither is less-or-equal
    const struct {
        uint32_t bits;
        GLenum func;
    } depth[] = {{STATE_DEPTHFUNC_EQUAL | STATE_DEPTHFUNC_GREATER, GL_EQUAL}, {STATE_DEPTHFUNC_GREATER, GL_GREATER}, {0, GL_LEQUAL}};
    // The order of the rows matters, as a call is made only on a change: the last row's GL_LEQUAL
    // shows up because the row before left GL_GREATER.
    for (auto &d : depth) {
        GL_State(base | d.bits);
        EXPECT_EQ(Calls({"glDepthFunc"}, 1), (strings{Call("glDepthFunc", d.func)})) << d.bits;
    }

    // depth writes, lines and the depth test, in that order
    GL_State(STATE_POLYMODE_LINE);
    // The new word lacks both base bits, which turns depth writes off and the depth test on.
    // Blending went off during the loop above, so no glDisable appears here.
    EXPECT_EQ(Calls({"glDepthMask", "glPolygonMode", "glEnable", "glDisable"}),
              (strings{Call("glDepthMask", GL_FALSE), Call("glPolygonMode", GL_FRONT_AND_BACK, GL_LINE), Call("glEnable", GL_DEPTH_TEST)}));
    // alpha-test bits are kept but change nothing in GL
    GL_State(STATE_POLYMODE_LINE | STATE_ALPHATEST_GT0);
    EXPECT_TRUE(Calls({}).empty());
    EXPECT_EQ(glState.currentStateBits, (uint32_t)(STATE_POLYMODE_LINE | STATE_ALPHATEST_GT0));
}

TEST_F(GLStateCache, InvalidBlendBitsAreDropErrors) {
    const struct {
        uint32_t bits;
        const char *error;
    } cases[] = {
        {0x0A | STATE_DSTBLEND_ONE, "GL_State: invalid src blend state bits"},
        {STATE_DSTBLEND_ONE, "GL_State: invalid src blend state bits"},  // source 0 with a destination
        {STATE_SRCBLEND_ONE | 0x90, "GL_State: invalid dst blend state bits"},
        {STATE_SRCBLEND_ONE, "GL_State: invalid dst blend state bits"},  // destination 0 with a source
    };
    for (auto &c : cases) {
        // Each row starts from a fresh cache, so its result does not depend on what the failed
        // call before it left.
        StartEmulatedState();
        // with a depth change beside it: nothing reaches GL
        thError_t e = TH_Catch([&] { GL_State(c.bits | STATE_DEPTHFUNC_EQUAL); });
        EXPECT_TRUE(e.raised) << c.bits;
        EXPECT_EQ(e.level, ERRLVL_DROP);
        EXPECT_STREQ(e.text, c.error);
        // The depth function is valid and differs from the cached one, so an empty log shows that
        // the blend bits are checked before any call is made.
        EXPECT_TRUE(RGL_Log().empty()) << c.bits;
    }
}

// (a burst of five errors turns fatal: this one on its own)
TEST_F(GLStateCache, AFailedStateChangeLeavesGLAsTheCacheSays) {
    // Valid but for its source factor. The changed depth function is there to show whether a
    // failed word leaves traces in the cache.
    const uint32_t base = STATE_DEPTHTEST_OFF | STATE_DEPTHMASK, bad = base | STATE_DEPTHFUNC_EQUAL | 0x0A | STATE_DSTBLEND_ONE;
    // the same bits fail again rather than pass as the factors last set
    for (int attempt = 0; attempt < 2; attempt++) EXPECT_TRUE(TH_Catch([&] { GL_State(bad); }).raised);
    GL_State(base);
    // Had the failed word been stored, going back to base would have to restore the depth function
    // and would show a call here.
    EXPECT_TRUE(RGL_Log().empty());
}

// Two things are cached separately, whether culling is enabled and which face GL culls, so a
// change of one does not repeat the call for the other.
TEST_F(GLStateCache, Culling) {
    const std::set<std::string> cull = {"glEnable", "glDisable", "glCullFace"};
    // GL's cull face starts as GL_FRONT
    GL_Cull(FACE_CULL_BACK);
    EXPECT_EQ(Calls(cull, 1), (strings{Call("glEnable", GL_CULL_FACE), Call("glCullFace", GL_BACK)}));
    GL_Cull(FACE_CULL_BACK);
    GL_Cull(FACE_CULL_NONE);
    // The repeated GL_BACK cost nothing, and turning culling off leaves the face alone.
    EXPECT_EQ(Calls(cull, 1), (strings{Call("glDisable", GL_CULL_FACE)}));
    // GL's face is already GL_BACK
    GL_Cull(FACE_CULL_BACK);
    EXPECT_EQ(Calls(cull, 1), (strings{Call("glEnable", GL_CULL_FACE)}));
    GL_Cull(FACE_CULL_FRONT);
    EXPECT_EQ(Calls(cull, 1), (strings{Call("glCullFace", GL_FRONT)}));
    // This remembers the face last given to GL, which is why it must follow the glCullFace above.
    EXPECT_TRUE(glState.cullFrontFaces);
}

TEST_F(GLStateCache, FramebufferProgramAndRenderbufferBindings) {
    GL_BindFramebuffer(GL_DRAW_FRAMEBUFFER, 4);
    GL_BindFramebuffer(GL_DRAW_FRAMEBUFFER, 4);
    // the read target still differs
    GL_BindFramebuffer(GL_FRAMEBUFFER, 4);
    GL_BindFramebuffer(GL_FRAMEBUFFER, 4);
    // GL_FRAMEBUFFER set the draw and the read binding at once, so the read target already holds 4
    // and this call is dropped.
    GL_BindFramebuffer(GL_READ_FRAMEBUFFER, 4);
    GL_BindFramebuffer(GL_READ_FRAMEBUFFER, 5);
    // The call must be ignored altogether: no bind is made and neither cached binding changes.
    GL_BindFramebuffer(GL_RENDERBUFFER, 6);  // not a framebuffer target
    EXPECT_EQ(Calls({"glBindFramebuffer"}),
              (strings{Call("glBindFramebuffer", GL_DRAW_FRAMEBUFFER, 4), Call("glBindFramebuffer", GL_FRAMEBUFFER, 4),
                       Call("glBindFramebuffer", GL_READ_FRAMEBUFFER, 5)}));
    GL_BindRenderbuffer(7);
    GL_BindRenderbuffer(7);
    // The return value tells whether the program really changed: 1 when glUseProgram was called, 0
    // when it was already current.
    EXPECT_EQ(GL_UseProgram(9), 1);
    EXPECT_EQ(GL_UseProgram(9), 0);
    EXPECT_EQ(Calls({}, 2), (strings{Call("glBindRenderbuffer", GL_RENDERBUFFER, 7), Call("glUseProgram", 9)}));
}

TEST_F(GLStateCache, TexturesAreCachedByNameAndUnit) {
    const std::set<std::string> binds = {"glActiveTexture", "glBindTexture"};
    EXPECT_EQ(GL_BindMultiTexture(GL_TEXTURE1, GL_TEXTURE_2D, 5), 1);
    // the cache holds names only
    EXPECT_EQ(GL_BindMultiTexture(GL_TEXTURE1, GL_TEXTURE_CUBE_MAP, 5), 0);
    EXPECT_EQ(Calls(binds), (strings{Call("glActiveTexture", GL_TEXTURE1), Call("glBindTexture", GL_TEXTURE_2D, 5)}));
    EXPECT_EQ(GL_BindMultiTexture(GL_TEXTURE1, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 6), 1);
    // A cube face is not a valid target for glBindTexture, so it becomes GL_TEXTURE_CUBE_MAP. Unit
    // 1 is still active, so no glActiveTexture is needed.
    EXPECT_EQ(Calls(binds), (strings{Call("glBindTexture", GL_TEXTURE_CUBE_MAP, 6)}));

    // with the driver's direct state access the same goes to its function
    rglDriver.extensions = {"GL_EXT_direct_state_access"};
    Cvar_Set2("r_ext_direct_state_access", "1", qtrue);
    // Choosing the features again switches the pointers from the emulation to the driver's
    // functions. Its output is of no interest here and is swallowed.
    TH_Printed([] { GLimp_InitExtraExtensions(); });
    ASSERT_EQ(glRefConfig.directStateAccess, 1);
    // Drops what the feature choice itself has logged, so the check below sees the bind alone.
    RGL_Clear();
    EXPECT_EQ(GL_BindMultiTexture(GL_TEXTURE2, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 8), 1);
    EXPECT_EQ(Calls({}, 3),
              (strings{"glBindMultiTextureEXT(" + std::to_string(GL_TEXTURE2) + ", " + std::to_string(GL_TEXTURE_CUBE_MAP) + ", 8)"}));
}

TEST_F(GLStateCache, BindToTMU) {
    // Value-initialised, so flags and lastFrame start at zero and fallback counts as an ordinary
    // 2D image.
    renderImage_t fallback{}, cube{};
    fallback.glName = 42;
    cube.glName = 43;
    cube.flags = TEXFLAG_CUBEMAP;
    tr.defaultImage = &fallback;
    tr.frameCount = 17;

    GL_BindToTMU(&cube, 3);
    // Binding stamps the image with the current frame number, here the 17 set above.
    EXPECT_EQ(cube.lastFrame, 17);
    EXPECT_EQ(Calls({"glBindTexture"}), (strings{Call("glBindTexture", GL_TEXTURE_CUBE_MAP, 43)}));

    std::string out = TH_Printed([] { GL_BindToTMU(nullptr, 3); });
    EXPECT_NE(out.find("GL_BindToTMU: NULL image\n"), std::string::npos) << out;
    // With no image, a unit other than 0 gets texture 0, that is, nothing.
    EXPECT_EQ(Calls({"glBindTexture"}), (strings{Call("glBindTexture", GL_TEXTURE_2D, 0)}));
    TH_Printed([] { GL_BindToTMU(nullptr, 0); });
    // On unit 0 the default image takes the place of the missing one, hence 42 instead of 0.
    EXPECT_EQ(Calls({"glBindTexture"}), (strings{Call("glBindTexture", GL_TEXTURE_2D, 42)}));
    // fallback lives on this test's stack, so the global pointer must not outlast it.
    tr.defaultImage = nullptr;
}

// Each emulated function makes its object current through the cache only
// when it differs, then calls its classic function with the caller's target.
TEST_F(GLStateCache, EmulatedDirectStateAccess) {
    // Static, so the lambdas can use it without a capture; one with a capture would not convert to
    // the plain function pointer in the table. Sixteen floats cover the largest read, a 4 x 4
    // matrix.
    static const float values[16] = {};
    // A single cube face tells the two calls apart: the bind must use GL_TEXTURE_CUBE_MAP, while
    // the classic call must get the face itself.
    const GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_Y;
    const struct {
        const char *name;
        void (*call)(GLuint object);
        const char *bind;     // the call that makes the object current
        long long bindArg0;   // its first argument (-1: the object)
        const char *classic;  // then this, with the caller's target first
        long long classicArg0;
    } cases[] = {
        {"BindMultiTextureEXT", [](GLuint o) { yglBindMultiTextureEXT(GL_TEXTURE0 + o, GL_TEXTURE_2D, 3); }, "glActiveTexture", -2,
         "glBindTexture", GL_TEXTURE_2D},
        {"TextureParameterfEXT", [](GLuint o) { yglTextureParameterfEXT(o, face, GL_TEXTURE_MIN_LOD, 1); }, "glBindTexture",
         GL_TEXTURE_CUBE_MAP, "glTexParameterf", face},
        {"TextureParameteriEXT", [](GLuint o) { yglTextureParameteriEXT(o, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); },
         "glBindTexture", GL_TEXTURE_2D, "glTexParameteri", GL_TEXTURE_2D},
        {"TextureImage2DEXT", [](GLuint o) { yglTextureImage2DEXT(o, face, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         "glBindTexture", GL_TEXTURE_CUBE_MAP, "glTexImage2D", face},
        {"TextureSubImage2DEXT",
         [](GLuint o) { yglTextureSubImage2DEXT(o, GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, values); }, "glBindTexture",
         GL_TEXTURE_2D, "glTexSubImage2D", GL_TEXTURE_2D},
        {"CopyTextureSubImage2DEXT", [](GLuint o) { yglCopyTextureSubImage2DEXT(o, face, 0, 0, 0, 0, 0, 8, 8); }, "glBindTexture",
         GL_TEXTURE_CUBE_MAP, "glCopyTexSubImage2D", face},
        {"CompressedTextureImage2DEXT", [](GLuint o) { yglCompressedTextureImage2DEXT(o, GL_TEXTURE_2D, 0, 0x8DBD, 4, 4, 0, 16, values); },
         "glBindTexture", GL_TEXTURE_2D, "glCompressedTexImage2D", GL_TEXTURE_2D},
        {"CompressedTextureSubImage2DEXT", [](GLuint o) { yglCompressedTextureSubImage2DEXT(o, face, 0, 0, 0, 4, 4, 0x8DBD, 16, values); },
         "glBindTexture", GL_TEXTURE_CUBE_MAP, "glCompressedTexSubImage2D", face},
        {"GenerateTextureMipmapEXT", [](GLuint o) { yglGenerateTextureMipmapEXT(o, GL_TEXTURE_2D); }, "glBindTexture", GL_TEXTURE_2D,
         "glGenerateMipmap", GL_TEXTURE_2D},
        {"ProgramUniform1iEXT", [](GLuint o) { yglProgramUniform1iEXT(o, 11, 1); }, "glUseProgram", -1, "glUniform1i", 11},
        {"ProgramUniform1fEXT", [](GLuint o) { yglProgramUniform1fEXT(o, 12, 1); }, "glUseProgram", -1, "glUniform1f", 12},
        {"ProgramUniform2fEXT", [](GLuint o) { yglProgramUniform2fEXT(o, 13, 1, 2); }, "glUseProgram", -1, "glUniform2f", 13},
        {"ProgramUniform3fEXT", [](GLuint o) { yglProgramUniform3fEXT(o, 14, 1, 2, 3); }, "glUseProgram", -1, "glUniform3f", 14},
        {"ProgramUniform4fEXT", [](GLuint o) { yglProgramUniform4fEXT(o, 15, 1, 2, 3, 4); }, "glUseProgram", -1, "glUniform4f", 15},
        {"ProgramUniform1fvEXT", [](GLuint o) { yglProgramUniform1fvEXT(o, 16, 2, values); }, "glUseProgram", -1, "glUniform1fv", 16},
        {"ProgramUniformMatrix4fvEXT", [](GLuint o) { yglProgramUniformMatrix4fvEXT(o, 17, 1, GL_FALSE, values); }, "glUseProgram", -1,
         "glUniformMatrix4fv", 17},
        {"NamedRenderbufferStorageEXT", [](GLuint o) { yglNamedRenderbufferStorageEXT(o, GL_DEPTH_COMPONENT24, 64, 64); },
         "glBindRenderbuffer", GL_RENDERBUFFER, "glRenderbufferStorage", GL_RENDERBUFFER},
        {"NamedRenderbufferStorageMultisampleEXT", [](GLuint o) { yglNamedRenderbufferStorageMultisampleEXT(o, 4, GL_RGBA8, 64, 64); },
         "glBindRenderbuffer", GL_RENDERBUFFER, "glRenderbufferStorageMultisample", GL_RENDERBUFFER},
        {"CheckNamedFramebufferStatusEXT", [](GLuint o) { yglCheckNamedFramebufferStatusEXT(o, GL_READ_FRAMEBUFFER); }, "glBindFramebuffer",
         GL_READ_FRAMEBUFFER, "glCheckFramebufferStatus", GL_READ_FRAMEBUFFER},
        {"NamedFramebufferTexture2DEXT", [](GLuint o) { yglNamedFramebufferTexture2DEXT(o, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 3, 0); },
         "glBindFramebuffer", GL_FRAMEBUFFER, "glFramebufferTexture2D", GL_FRAMEBUFFER},
        {"NamedFramebufferRenderbufferEXT",
         [](GLuint o) { yglNamedFramebufferRenderbufferEXT(o, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 3); }, "glBindFramebuffer",
         GL_FRAMEBUFFER, "glFramebufferRenderbuffer", GL_FRAMEBUFFER},
    };
    static_assert(sizeof(cases) / sizeof(cases[0]) == 21, "one row per emulated function");
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the bindings of the row before, which used the same object number and would make
        // the first call look already current.
        StartEmulatedState();
        const GLuint object = 2;
        c.call(object);
        const std::vector<rglCall_t> &log = RGL_Log();
        // This has to stop the test on failure, because both entries are read below.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_STREQ(log[0].name, c.bind);
        // -1: the object is the first argument; -2: the unit it names
        const long long want = c.bindArg0 == -1 ? object : c.bindArg0 == -2 ? GL_TEXTURE0 + object : c.bindArg0;
        EXPECT_EQ(log[0].Int(0), want);
        // These three bind calls take a target first and the object second. glUseProgram and
        // glActiveTexture have one argument, which was checked above.
        if (!strcmp(c.bind, "glBindTexture") || !strcmp(c.bind, "glBindFramebuffer") || !strcmp(c.bind, "glBindRenderbuffer")) {
            EXPECT_EQ(log[0].Int(1), object);
        }
        EXPECT_STREQ(log[1].name, c.classic);
        EXPECT_EQ(log[1].Int(0), c.classicArg0);

        // already current: only the classic call
        RGL_Clear();
        c.call(object);
        // This holds for BindMultiTextureEXT too: the emulation remembers the active unit but
        // binds the texture again. Repeated textures are filtered one level up, in
        // GL_BindMultiTexture.
        ASSERT_EQ(RGL_Log().size(), 1u);
        EXPECT_STREQ(RGL_Log()[0].name, c.classic);
    }
}

}  // namespace
