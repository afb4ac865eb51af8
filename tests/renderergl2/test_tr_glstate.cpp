// The GLSL library's choice of GL features over the recording GL: a table of
// driver answers gives the capability record and the start-up lines.
#include <gtest/gtest.h>

#include "client/client_fixture.h"  // TH_InOrder
#include "client/client_local.h"
#include "renderergl2/tr_local.h"
#include "support/harness.h"
#include "support/recording_gl.h"

extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

namespace {

class GLCapabilities : public ::testing::Test {
   protected:
    renderImport_t imp{};
    void SetUp() override {
        TH_StartCore();
        RGL_Install();
        RGL_ResetDriver();
        CL_FillRefImport(&imp);
        GetRefAPI(REF_API_VERSION, &imp);
        R_Register();
        R_GLExtensionSupported = RGL_ExtensionSupported;
        R_GLGetProcAddress = RGL_GetProcAddress;
    }
    void TearDown() override {
        RGL_ResetDriver();
        TH_StopCore();
    }

    // Chooses the features for a GL version and settings (name, value pairs).
    std::string Choose(int major, int minor, std::initializer_list<std::pair<const char *, const char *>> settings) {
        for (auto &s : settings) Cvar_Set2(s.first, s.second, qtrue);
        yglMajorVersion = major;
        yglMinorVersion = minor;
        return TH_Printed([] { GLimp_InitExtraExtensions(); });
    }
};

int realBlendCalls;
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
    EXPECT_EQ(RGL_Sequence({"glEnable", "glBlendFunc"}), (std::vector<std::string>{"glBlendFunc", "glEnable"}));
    auto blend = RGL_CallsOf("glBlendFunc");
    ASSERT_EQ(blend.size(), 1u);
    EXPECT_EQ(blend[0].Int(0), GL_ONE);
    EXPECT_EQ(blend[0].Int(1), GL_ZERO);
    EXPECT_EQ(RGL_CallsOf("glClearColor")[0].Float(1), 0.25);
    EXPECT_EQ(RGL_CallsOf("glClipPlane")[0].Ptr(1), (const void *)equation);
    RGL_Clear();
    EXPECT_TRUE(RGL_Log().empty());
    EXPECT_EQ(RGL_Calls("glBlendFunc"), 0);

    realBlendCalls = 0;
    yglBlendFunc = RealBlendFunc;
    RGL_Install();
    yglBlendFunc(GL_ONE, GL_ONE);
    EXPECT_EQ(realBlendCalls, 0);
    rglDriver.forward = true;
    yglBlendFunc(GL_ONE, GL_ONE);
    GLint size = 0;
    yglGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);  // no real pointer: the table answers
    EXPECT_EQ(realBlendCalls, 1);
    EXPECT_EQ(size, 2048);
    EXPECT_EQ(RGL_Calls("glBlendFunc"), 2);
    RGL_Install();  // a second install keeps the real pointer
    yglBlendFunc(GL_ONE, GL_ONE);
    EXPECT_EQ(realBlendCalls, 2);
    yglBlendFunc = nullptr;  // forget the stand-in for the next install
    RGL_Install();
}

TEST_F(GLCapabilities, VersionTiersAndSettings) {
    struct {
        int major, minor;
        std::initializer_list<std::pair<const char *, const char *>> settings;
        int useFramebuffers, multisample, vaos, floats, depthClamp, seamless;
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
    for (auto &c : cases) {
        std::string out = Choose(c.major, c.minor, c.settings);
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "\n" + out);
        EXPECT_EQ(glRefConfig.useFramebuffers, c.useFramebuffers);
        EXPECT_EQ(glRefConfig.multisampleFramebuffers, c.multisample);
        EXPECT_EQ(glRefConfig.framebufferBlits, c.multisample);
        EXPECT_EQ(glRefConfig.useVertexArrayObjects, c.vaos);
        EXPECT_EQ(glRefConfig.floatTextures, c.floats);
        EXPECT_EQ(glRefConfig.depthClamp, c.depthClamp);
        EXPECT_EQ(glRefConfig.seamlessCubemaps, c.seamless);
        EXPECT_EQ(glRefConfig.occlusionQueries, 1);
        EXPECT_TRUE(TH_InOrder(out, c.printed));
    }
}

TEST_F(GLCapabilities, ExtensionsOnAnOlderContext) {
    rglDriver.extensions = {"GL_ARB_framebuffer_object", "GL_ARB_vertex_array_object", "GL_ARB_depth_clamp", "GL_NVX_gpu_memory_info",
                            "GL_ATI_meminfo"};
    rglDriver.integers = {{GL_MAX_RENDERBUFFER_SIZE, 8192}, {GL_MAX_COLOR_ATTACHMENTS, 8}};
    rglDriver.vendor = "intel corp";
    rglDriver.glslVersion = "1.30 Vendor Words 7";
    std::string out = Choose(2, 1, {{"r_arb_vertex_array_object", "0"}, {"r_ext_framebuffer_object", "1"}});
    EXPECT_EQ(glRefConfig.useFramebuffers, 1);
    EXPECT_EQ(glRefConfig.maxRenderbufferSize, 8192);
    EXPECT_EQ(glRefConfig.maxColorAttachments, 8);
    EXPECT_EQ(glRefConfig.useVertexArrayObjects, 0);
    EXPECT_EQ(glRefConfig.depthClamp, 1);
    EXPECT_EQ(glRefConfig.memoryInfoKind, MEMINFO_NVX);
    EXPECT_EQ(glRefConfig.vendorIsIntel, 0);  // case-sensitive
    EXPECT_EQ(glRefConfig.glslVersionMajor, 1);
    EXPECT_EQ(glRefConfig.glslVersionMinor, 30);
    EXPECT_TRUE(
        TH_InOrder(out, {"...ignoring GL_ARB_vertex_array_object", "...using GL_ARB_depth_clamp",
                         "...using GLSL version 1.30 Vendor Words 7", "...using GL_NVX_gpu_memory_info", "...ignoring GL_ATI_meminfo"}))
        << out;

    rglDriver.extensions = {"GL_ATI_meminfo"};
    rglDriver.vendor = "Intel Open Source";
    Choose(3, 0, {});
    EXPECT_EQ(glRefConfig.memoryInfoKind, MEMINFO_ATI);
    EXPECT_EQ(glRefConfig.vendorIsIntel, 1);
}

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
        rglDriver.extensions = c.extensions;
        Choose(3, 3, {{"r_ext_compress_textures", c.level}});
        EXPECT_EQ(glRefConfig.compressionFormats, c.formats) << c.level;
        EXPECT_EQ(glRefConfig.swizzleNormalMaps, c.swizzle) << c.level;
    }
}

// A feature reported present whose entry points do not all resolve is not used.
TEST_F(GLCapabilities, MissingEntryPointMeansAbsent) {
    rglDriver.extensions = {"GL_EXT_direct_state_access"};
    std::string out = Choose(3, 3, {{"r_ext_direct_state_access", "1"}});
    EXPECT_EQ(glRefConfig.directStateAccess, 1);
    EXPECT_NE(out.find("...using GL_EXT_direct_state_access"), std::string::npos);

    rglDriver.missingProcs = {"glNamedFramebufferRenderbufferEXT", "glBlitFramebuffer", "glGenVertexArrays"};
    out = Choose(3, 3, {});
    EXPECT_EQ(glRefConfig.directStateAccess, 0);
    EXPECT_EQ(glRefConfig.useFramebuffers, 0);
    EXPECT_EQ(glRefConfig.framebufferBlits, 0);
    EXPECT_EQ(glRefConfig.useVertexArrayObjects, 0);
    EXPECT_EQ(yglBindFramebuffer, nullptr);
    EXPECT_EQ(yglBindVertexArray, nullptr);
    EXPECT_TRUE(TH_InOrder(out, {"...GL_ARB_framebuffer_object not found", "...GL_ARB_vertex_array_object not found",
                                 "...GL_EXT_direct_state_access not found"}))
        << out;
}

}  // namespace

namespace {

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
        thError_t e = TH_Catch([] { GL_CheckErrs("code/renderergl2/tr_fbo", 12); });
        EXPECT_TRUE(e.raised) << c.name;
        EXPECT_EQ(e.level, ERRLVL_FATAL);
        EXPECT_STREQ(e.text, (std::string("GL_CheckErrors: ") + c.name + " in code/renderergl2/tr_fbo at line 12").c_str());
    }
    EXPECT_FALSE(TH_Catch([] { GL_CheckErrs("x", 1); }).raised);
    Cvar_Set2("r_ignoreGLErrors", "1", qtrue);
    rglDriver.error = 0x0502;
    EXPECT_FALSE(TH_Catch([] { GL_CheckErrs("x", 1); }).raised);
}

TEST_F(GLCapabilities, GfxMemInfoForBothKinds) {
    rglDriver.integers = {{0x9047, 4096}, {0x904A, 3}, {0x87FC, 77}};
    glRefConfig.memoryInfoKind = MEMINFO_NVX;
    std::string out = TH_Printed([] { GfxMemInfo_f(); });
    EXPECT_TRUE(TH_InOrder(out, {"GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX: 4096kb", "GPU_MEMORY_INFO_EVICTION_COUNT_NVX: 3\n",
                                 "GPU_MEMORY_INFO_EVICTED_MEMORY_NVX: 0kb"}))
        << out;
    glRefConfig.memoryInfoKind = MEMINFO_ATI;
    out = TH_Printed([] { GfxMemInfo_f(); });
    EXPECT_NE(out.find("TEXTURE_FREE_MEMORY_ATI: 77kb total 0kb largest aux: 0kb total 0kb largest\n"), std::string::npos) << out;
    glRefConfig.memoryInfoKind = MEMINFO_NONE;
    EXPECT_EQ(TH_Printed([] { GfxMemInfo_f(); }), "No extension found for GPU memory info.\n");
}

}  // namespace
