// The lighting family and the screen-space families of the GLSL library's
// catalogue without a context: which variants are built under which
// settings, their defines and attribute masks, the start-up's counts and
// failures over the recording GL, and every variant linked by the offline
// compiler for GLSL 1.20, 1.30 and 1.50.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "client/client_local.h"
#include "renderergl2/glsl_offline.h"
#include "renderergl2/tr_local.h"
#include "support/fs_fixture.h"
#include "support/recording_gl.h"

// The declaration is repeated here with C linkage, because the name has to match an exported
// function that is not C++ mangled.
extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

namespace {

// Runs the catalogue with a recording GL in place of a context. SetUp fills by hand what a context
// would report in glRefConfig and glConfig. A test then changes cvars with Set, or glRefConfig
// directly, and either asks a family's Variant function for its defines or runs the whole start-up
// and reads tr and the recorded calls. Settings have to be in place before either step, since both
// work from the current values.
class LightallTest : public FsTest {
   protected:
    // A member rather than a local of SetUp, so the address given to GetRefAPI stays valid for the
    // whole test.
    renderImport_t imp{};
    // The order matters: the import table is filled before GetRefAPI receives it, and tr and
    // glRefConfig are set last so that nothing earlier in the set-up shows in them.
    void SetUp() override {
        FsTest::SetUp();
        RGL_Install();
        RGL_ResetDriver();
        CL_FillRefImport(&imp);
        GetRefAPI(REF_API_VERSION, &imp);
        R_Register();
        // Zeroing makes every programObject 0, which the tests read as "not built".
        memset(&tr, 0, sizeof(tr));
        glRefConfig = glRefConfig_t{};
        glRefConfig.glslVersionMajor = 1;
        glRefConfig.glslVersionMinor = 50;
        // The number itself reaches the shader text as MAX_GLSL_BONES 12, and 0 takes the bone
        // variants out of the catalogue.
        glRefConfig.maxAnimatedBones = 12;
        glConfig.windowWidth = 640;
        glConfig.windowHeight = 480;
    }
    void TearDown() override {
        // A test may end with the catalogue built, partly built or never built, so an error raised
        // by the shut-down is caught here and the rest of the tear-down still runs.
        TH_Catch([] { GLSL_ShutdownGPUShaders(); });
        RGL_ResetDriver();
        FsTest::TearDown();
    }

    // Settings as a restart would take them.
    static void Set(const std::vector<std::pair<const char *, const char *>> &settings) {
        // The last argument forces the value in, so a latched cvar changes at once instead of
        // waiting for a restart.
        for (auto &s : settings) Cvar_Set2(s.first, s.second, qtrue);
    }

    // Looks the family up by name in the global table. An unknown name records a test failure and
    // still returns the first family, because the reference has to bind to something.
    static const glslFamily_t &Family(const char *name) {
        for (int f = 0; f < glslNumFamilies; f++)
            if (!strcmp(glslFamilies[f].name, name)) return glslFamilies[f];
        ADD_FAILURE() << "no family " << name;
        return glslFamilies[0];
    }
    // A variant's defines, or "skipped"; its mask into mask.
    static std::string Variant(const char *family, int index, uint32_t *mask = nullptr) {
        // Starts empty, so a variant that is built without defines gives "" and stays distinct
        // from "skipped".
        char defines[GLSL_DEFINES_SIZE] = "";
        // A local mask lets callers that don't care pass null. It is copied out for skipped
        // variants too, where its value means nothing to the tests.
        uint32_t m = 0;
        bool built = Family(family).Variant(index, &m, defines, sizeof(defines));
        if (mask) *mask = m;
        return built ? defines : "skipped";
    }
    // Counts the indexes whose Variant call accepts them under the current settings. Nothing is
    // compiled, so it is cheap to call for each case.
    static int Built(const char *family) {
        int count = 0;
        for (int i = 0; i < Family(family).count; i++) count += Variant(family, i) != "skipped";
        return count;
    }
};

// The counts are products. With sun light there are 7 light choices: 4 light types without the sun
// and 3 with it, as unlit has no sun variant. Times 3 animation choices (none, vertex, bones) and
// 2 for texture coordinate generation gives 42. Parallax doubles that to 84. No bones leaves 2
// animation choices: 7 x 2 x 2 = 28. No sun leaves 4 light choices: 4 x 3 x 2 x 2 = 48 with
// parallax, and 4 x 2 x 2 = 16 with neither parallax nor bones.
TEST_F(LightallTest, VariantCountsFollowParallaxSunLightAndBones) {
    struct {
        const char *parallax, *sunlight;
        int bones, count;
    } cases[] = {
        {"0", "1", 12, 42}, {"1", "1", 12, 84}, {"0", "0", 0, 16},
        {"2", "2", 12, 84}, {"0", "1", 0, 28},  {"1", "0", 12, 48},
    };
    for (auto &c : cases) {
        // Both cvars and the bone count are set for every case, so no case depends on the one
        // before it.
        Set({{"r_parallaxMapping", c.parallax}, {"r_sunlightMode", c.sunlight}});
        glRefConfig.maxAnimatedBones = c.bones;
        EXPECT_EQ(Built("lightall"), c.count) << c.parallax << " " << c.sunlight << " " << c.bones;
    }
}

TEST_F(LightallTest, LightallDefinesAndMasks) {
    // the defaults: normal, specular and deluxe mapping on, parallax and
    // cube maps off, deluxe specular 0.3, gloss type 1, sun light mode 1
    const std::string lit = "#define USE_NORMALMAP\n#define USE_SPECULARMAP\n#define r_deluxeSpecular 0.300000\n"
                            "#define GLOSS_IS_SMOOTHNESS\n";
    // The index is a set of bits: the low two choose the light type (0 unlit, 1 light map, 2 light
    // vector, 3 vertex light), 4 is vertex animation, 8 texture coordinate generation, 16
    // parallax, 32 sun shadows and 64 bones. The defines are compared as one string, so their
    // order is tested as well. Parallax combined with either animation is still built, but without
    // USE_PARALLAXMAP, so its text equals that of the variant without bit 16.
    struct {
        const char *what;
        std::vector<std::pair<const char *, const char *>> settings;
        int index;
        // The vertex attributes the variant needs. Normal mapping and animation change it: the
        // light map variant falls from 0xBF to 0xB7 without normal maps, bones raise 0xBF to
        // 0x3BF, and vertex animation raises 0x3B to 0x1C3B. Parallax and sun shadows leave it
        // alone.
        uint32_t mask;
        std::string defines;
    } cases[] = {
        {"unlit", {}, 0, 0x33, ""},
        {"unlit, vertex animation", {}, 4, 0x1C33, "#define USE_VERTEX_ANIMATION\n#define USE_MODELMATRIX\n"},
        {"light map", {}, 1, 0xBF, "#define USE_LIGHT\n#define USE_LIGHTMAP\n#define USE_DELUXEMAP\n" + lit},
        {"light map, no normal mapping", {{"r_normalMapping", "0"}}, 1, 0xB7,
         "#define USE_LIGHT\n#define USE_LIGHTMAP\n#define USE_DELUXEMAP\n#define USE_SPECULARMAP\n"
         "#define r_deluxeSpecular 0.300000\n#define GLOSS_IS_SMOOTHNESS\n"},
        {"light map, fast light", {{"r_normalMapping", "0"}, {"r_specularMapping", "0"}}, 1, 0xB7,
         "#define USE_LIGHT\n#define USE_FAST_LIGHT\n#define USE_LIGHTMAP\n#define r_deluxeSpecular 0.300000\n"
         "#define GLOSS_IS_SMOOTHNESS\n"},
        {"light vector, sun", {}, 2 | 32, 0x3B,
         "#define USE_LIGHT\n#define USE_LIGHT_VECTOR\n" + lit + "#define USE_SHADOWMAP\n#define SHADOWMAP_MODULATE\n"},
        {"vertex light, sun mode 2, tcgen, bones", {{"r_sunlightMode", "2"}}, 3 | 8 | 32 | 64, 0x3BB,
         "#define USE_LIGHT\n#define USE_LIGHT_VERTEX\n" + lit +
             "#define USE_SHADOWMAP\n#define USE_PRIMARY_LIGHT\n#define USE_TCGEN\n#define USE_TCMOD\n#define USE_MODELMATRIX\n"
             "#define USE_BONE_ANIMATION\n#define MAX_GLSL_BONES 12\n"},
        {"light vector, vertex animation", {}, 2 | 4, 0x1C3B,
         "#define USE_LIGHT\n#define USE_LIGHT_VECTOR\n" + lit + "#define USE_VERTEX_ANIMATION\n#define USE_MODELMATRIX\n"},
        {"vertex animation, no normal mapping", {{"r_normalMapping", "0"}}, 3 | 4, 0x14B3,
         "#define USE_LIGHT\n#define USE_LIGHT_VERTEX\n#define USE_SPECULARMAP\n#define r_deluxeSpecular 0.300000\n"
         "#define GLOSS_IS_SMOOTHNESS\n#define USE_VERTEX_ANIMATION\n#define USE_MODELMATRIX\n"},
        {"parallax", {{"r_parallaxMapping", "1"}}, 1 | 16, 0xBF,
         "#define USE_LIGHT\n#define USE_LIGHTMAP\n#define USE_DELUXEMAP\n#define USE_NORMALMAP\n#define USE_PARALLAXMAP\n"
         "#define USE_SPECULARMAP\n#define r_deluxeSpecular 0.300000\n#define GLOSS_IS_SMOOTHNESS\n"},
        {"relief", {{"r_parallaxMapping", "2"}}, 1 | 16, 0xBF,
         "#define USE_LIGHT\n#define USE_LIGHTMAP\n#define USE_DELUXEMAP\n#define USE_NORMALMAP\n#define USE_PARALLAXMAP\n"
         "#define USE_RELIEFMAP\n#define USE_SPECULARMAP\n#define r_deluxeSpecular 0.300000\n#define GLOSS_IS_SMOOTHNESS\n"},
        {"parallax with vertex animation", {{"r_parallaxMapping", "1"}}, 1 | 4 | 16, 0x1CBF,
         "#define USE_LIGHT\n#define USE_LIGHTMAP\n#define USE_DELUXEMAP\n" + lit +
             "#define USE_VERTEX_ANIMATION\n#define USE_MODELMATRIX\n"},
        {"parallax with bones", {{"r_parallaxMapping", "1"}}, 1 | 16 | 64, 0x3BF,
         "#define USE_LIGHT\n#define USE_LIGHTMAP\n#define USE_DELUXEMAP\n" + lit +
             "#define USE_MODELMATRIX\n#define USE_BONE_ANIMATION\n#define MAX_GLSL_BONES 12\n"},
        {"cube maps drop deluxe specular", {{"r_cubeMapping", "1"}}, 2, 0x3B,
         "#define USE_LIGHT\n#define USE_LIGHT_VECTOR\n#define USE_NORMALMAP\n#define USE_SPECULARMAP\n#define USE_CUBEMAP\n"
         "#define GLOSS_IS_SMOOTHNESS\n"},
        {"deluxe specular 0", {{"r_deluxeSpecular", "0"}}, 2, 0x3B,
         "#define USE_LIGHT\n#define USE_LIGHT_VECTOR\n#define USE_NORMALMAP\n#define USE_SPECULARMAP\n#define GLOSS_IS_SMOOTHNESS\n"},
        {"deluxe mapping off", {{"r_deluxeMapping", "0"}}, 1, 0xBF, "#define USE_LIGHT\n#define USE_LIGHTMAP\n" + lit},
        {"dynamic light shadows", {{"r_dlightMode", "2"}}, 0, 0x33, "#define USE_SHADOWMAP\n"},
        {"parallax off", {}, 1 | 16, 0, "skipped"},
        {"sun without a light type", {}, 32, 0, "skipped"},
        {"sun mode 0", {{"r_sunlightMode", "0"}}, 1 | 32, 0, "skipped"},
        {"both animations", {}, 1 | 4 | 64, 0, "skipped"},
    };
    for (auto &c : cases) {
        // each case from the defaults
        Set({{"r_normalMapping", "1"}, {"r_specularMapping", "1"}, {"r_deluxeMapping", "1"}, {"r_parallaxMapping", "0"},
             {"r_cubeMapping", "0"}, {"r_deluxeSpecular", "0.3"}, {"r_glossType", "1"}, {"r_sunlightMode", "1"},
             {"r_dlightMode", "0"}});
        // Applied after the defaults, so a case lists only what differs from them.
        Set(c.settings);
        uint32_t mask = 0;
        std::string defines = Variant("lightall", c.index, &mask);
        EXPECT_EQ(defines, c.defines) << c.what;
        // A skipped variant has no meaningful mask; the 0 in its row is only a filler.
        if (c.defines != "skipped") {
            EXPECT_EQ(mask, c.mask) << c.what;
        }
    }

    // the gloss conversion of every value of r_glossType
    struct {
        // Values outside 0 to 3, here 4 and -1, fall back to GLOSS_IS_GLOSS.
        const char *type, *define;
    } gloss[] = {{"0", "GLOSS_IS_GLOSS"},     {"1", "GLOSS_IS_SMOOTHNESS"}, {"2", "GLOSS_IS_ROUGHNESS"},
                 {"3", "GLOSS_IS_SHININESS"}, {"4", "GLOSS_IS_GLOSS"},      {"-1", "GLOSS_IS_GLOSS"}};
    for (auto &g : gloss) {
        Set({{"r_glossType", g.type}});
        // Index 3 is a lit variant; an unlit one carries no gloss define. The other settings are
        // still the defaults, as the last case above changed none.
        std::string d = Variant("lightall", 3);
        EXPECT_NE(d.find(std::string("#define ") + g.define + "\n"), std::string::npos) << g.type << ": " << d;
        // The second search starts one character past the first hit, so finding nothing means
        // there is exactly one gloss define. Had the first search failed, the expectation above
        // would already have reported it.
        EXPECT_EQ(d.find("GLOSS_IS_", d.find("GLOSS_IS_") + 1), std::string::npos) << "one gloss define: " << d;
    }

    // whatever the settings: fast light never has a deluxe map, shadowed
    // dynamic lights put USE_SHADOWMAP first, swizzled normal maps say so
    Set({{"r_glossType", "1"}, {"r_dlightMode", "2"}, {"r_parallaxMapping", "1"}});
    // Stays set until the end of the test; the next SetUp clears glRefConfig.
    glRefConfig.swizzleNormalMaps = 1;
    for (const char *normal : {"0", "1"})
        for (const char *specular : {"0", "1"}) {
            Set({{"r_normalMapping", normal}, {"r_specularMapping", specular}});
            bool fast = !strcmp(normal, "0") && !strcmp(specular, "0");
            for (int i = 0; i < LIGHTDEF_COUNT; i++) {
                std::string d = Variant("lightall", i);
                if (d == "skipped") continue;
                // rfind with position 0 can match only at the start of the string, so this is a
                // "starts with" test. It holds for unlit variants too.
                EXPECT_EQ(d.rfind("#define USE_SHADOWMAP\n#define SWIZZLE_NORMALMAP\n", 0), 0u) << i << ": " << d;
                if (fast) {
                    EXPECT_EQ(d.find("USE_DELUXEMAP"), std::string::npos) << i;
                }
                // Fast light needs both maps off and a light type: with both off, index 5 (light
                // map, vertex animation) has it and index 4 (unlit, vertex animation) does not.
                EXPECT_EQ(d.find("USE_FAST_LIGHT") != std::string::npos, fast && (i & 3)) << i;
            }
        }
}

TEST_F(LightallTest, ScreenSpaceDefinesAndMasks) {
    struct {
        // Filter 2 adds its define to that of filter 1 rather than replacing it. A far distance of
        // 0.5 is written out as 0.500000 but brings no USE_SHADOW_CASCADE, so a fraction below 1
        // counts as off. Sizes and distances always appear as floats with six decimals.
        const char *filter, *zFar, *mapSize;
        std::string defines;
    } masks[] = {
        {"1", "1024", "1024",
         "#define USE_SHADOW_FILTER\n#define USE_SHADOW_CASCADE\n#define r_shadowMapSize 1024.000000\n"
         "#define r_shadowCascadeZFar 1024.000000\n"},
        {"2", "1024", "512",
         "#define USE_SHADOW_FILTER\n#define USE_SHADOW_FILTER2\n#define USE_SHADOW_CASCADE\n#define r_shadowMapSize 512.000000\n"
         "#define r_shadowCascadeZFar 1024.000000\n"},
        {"0", "0", "1024", "#define r_shadowMapSize 1024.000000\n#define r_shadowCascadeZFar 0.000000\n"},
        {"0", "0.5", "2048", "#define r_shadowMapSize 2048.000000\n#define r_shadowCascadeZFar 0.500000\n"},
    };
    for (auto &c : masks) {
        Set({{"r_shadowFilter", c.filter}, {"r_shadowCascadeZFar", c.zFar}, {"r_shadowMapSize", c.mapSize}});
        uint32_t mask = 0;
        EXPECT_EQ(Variant("shadowmask", 0, &mask), c.defines) << c.filter << " " << c.zFar;
        EXPECT_EQ(mask, 0x3u);
    }

    // For depthBlur, even indexes blur horizontally and odd ones vertically, and only the first
    // pair uses depth. The families with a single program have index 0 and no defines.
    struct {
        const char *family;
        int index;
        std::string defines;
    } cases[] = {
        {"depthBlur", 0, "#define USE_HORIZONTAL_BLUR\n#define USE_DEPTH\n"},
        {"depthBlur", 1, "#define USE_VERTICAL_BLUR\n#define USE_DEPTH\n"},
        {"depthBlur", 2, "#define USE_HORIZONTAL_BLUR\n"},
        {"depthBlur", 3, "#define USE_VERTICAL_BLUR\n"},
        {"calclevels4x", 0, "#define FIRST_PASS\n"},
        {"calclevels4x", 1, ""},
        {"down4x", 0, ""},
        {"bokeh", 0, ""},
        {"tonemap", 0, ""},
        {"ssao", 0, ""},
    };
    for (auto &c : cases) {
        uint32_t mask = 0;
        EXPECT_EQ(Variant(c.family, c.index, &mask), c.defines) << c.family << " " << c.index;
        EXPECT_EQ(mask, 0x3u) << c.family;
    }
}

TEST_F(LightallTest, StartUpBuildsTheFamiliesInOrderAndStopsAtAFailure) {
    // The recording driver answers location queries by sampler name, so a sampler has the same
    // location in every program, and the numbers below can stand for the names.
    rglDriver.uniformLocations = {{"u_DiffuseMap", 0}, {"u_LightMap", 1}, {"u_NormalMap", 2}, {"u_DeluxeMap", 3},
                                  {"u_SpecularMap", 4}, {"u_ShadowMap", 5}, {"u_CubeMap", 6}, {"u_ShadowMap2", 7},
                                  {"u_ShadowMap3", 8}, {"u_ShadowMap4", 9}, {"u_LevelsMap", 10}, {"u_ScreenDepthMap", 11},
                                  {"u_ScreenImageMap", 12}, {"u_TextureMap", 13}};
    // Drops the calls recorded during set-up, so that only the start-up's own are examined.
    RGL_Clear();
    std::string out = TH_Printed([] { GLSL_InitGPUShaders(); });
    // The 24 others are 6 fog, 2 dlight, 3 shadowfill, texturecolor and pshadow (13), then 2
    // calclevels4x, 4 depthBlur and 5 single screen-space programs (11).
    EXPECT_NE(out.find("loaded 114 GLSL shaders (48 gen 42 light 24 etc) in "), std::string::npos) << out;
    auto built = [](const glslProgram_t *p, int n) {
        int count = 0;
        for (int i = 0; i < n; i++) count += p[i].programObject != 0;
        return count;
    };
    EXPECT_EQ(built(tr.lightallPrograms, LIGHTDEF_COUNT), 42);
    EXPECT_EQ(built(tr.calcLevelsPrograms, 2), 2);
    EXPECT_EQ(built(tr.depthBlurPrograms, 4), 4);
    for (const glslProgram_t *p : {&tr.down4xProgram, &tr.bokehProgram, &tr.tonemapProgram, &tr.shadowMaskProgram, &tr.ssaoProgram})
        EXPECT_NE(p->programObject, 0u);
    // lightall's programs come after dlight's and before shadowfill's
    EXPECT_LT(tr.dlightPrograms[1].programObject, tr.lightallPrograms[0].programObject);
    // Index 127 - 16 - 4 = 107 is the highest one built by default: parallax is off, and vertex
    // animation cannot join bones. These comparisons rely on the recording GL giving out rising
    // program names, so a smaller name means an earlier build.
    EXPECT_LT(tr.lightallPrograms[127 - 16 - 4].programObject, tr.shadowFillPrograms[0].programObject);
    EXPECT_LT(tr.pshadowProgram.programObject, tr.down4xProgram.programObject);
    EXPECT_LT(tr.ssaoProgram.programObject, tr.depthBlurPrograms[0].programObject);

    // every sampler on its unit; unit 0 is the fresh cache's and not sent
    std::map<std::pair<GLuint, int>, int> sent;
    // Keyed by program and location, so a repeated call leaves the last unit sent.
    for (auto &call : RGL_CallsOf("glProgramUniform1iEXT")) sent[{(GLuint)call.Int(0), (int)call.Int(1)}] = (int)call.Int(2);
    // A sampler that was never sent reads as unit 0, the value a fresh program already holds.
    auto unit = [&](const glslProgram_t &p, int location) {
        auto it = sent.find({p.programObject, location});
        return it == sent.end() ? 0 : it->second;
    };
    // The second argument is a location from the table above, the expected value a texture unit.
    // For this light map variant the two happen to be equal.
    const glslProgram_t &l = tr.lightallPrograms[1];
    EXPECT_EQ(unit(l, 0), 0);
    EXPECT_EQ(unit(l, 1), 1);
    EXPECT_EQ(unit(l, 2), 2);
    EXPECT_EQ(unit(l, 3), 3);
    EXPECT_EQ(unit(l, 4), 4);
    EXPECT_EQ(unit(l, 5), 5);
    EXPECT_EQ(unit(l, 6), 6);
    // Here they differ: the extra shadow maps at locations 7, 8 and 9 go to units 3, 1 and 6,
    // which lightall uses for its deluxe, light and cube maps.
    const glslProgram_t &m = tr.shadowMaskProgram;
    EXPECT_EQ(unit(m, 11), 0);
    EXPECT_EQ(unit(m, 5), 5);
    EXPECT_EQ(unit(m, 7), 3);
    EXPECT_EQ(unit(m, 8), 1);
    EXPECT_EQ(unit(m, 9), 6);
    EXPECT_EQ(unit(tr.tonemapProgram, 10), 1);
    EXPECT_EQ(unit(tr.depthBlurPrograms[0], 12), 0);
    // The unit belongs to the program, not to the sampler name: u_ScreenDepthMap is on unit 1 here
    // but on unit 0 in the shadow mask program.
    EXPECT_EQ(unit(tr.depthBlurPrograms[0], 11), 1);
    EXPECT_EQ(unit(tr.calcLevelsPrograms[0], 13), 0);
    // Clears the program names, without which the "not built" checks below would see the programs
    // of this first start.
    GLSL_ShutdownGPUShaders();

    // a family whose text does not fit stops the start-up with its message;
    // no later family is built
    struct {
        const char *family, *message;
        // A program from a later family, expected to stay 0. Null for depthBlur, which has no
        // later program to look at.
        const glslProgram_t *notBuilt;
    } failures[] = {
        {"lightall", "Could not load lightall shader!", &tr.shadowFillPrograms[0]},
        {"down4x", "Could not load down4x shader!", &tr.bokehProgram},
        {"depthBlur", "Could not load depthBlur shader!", nullptr},
    };
    auto text = [&](const char *family) { return Join(install.path, std::string(BASEGAME "/glsl/") + family + "_fp.glsl"); };
    StartFS();
    // Makes the library take shader text from the game folder, where the loop puts its oversized
    // file.
    Cvar_Set2("r_externalGLSL", "1", qtrue);
    for (auto &f : failures) {
        // only this family's long text is in the game folder
        for (auto &other : failures) remove(text(other.family).c_str());
        // GLSL_TEXT_SIZE blanks fill a whole text buffer and leave no room for the terminating
        // zero, let alone the header.
        Write(install.path, std::string(BASEGAME "/glsl/") + f.family + "_fp.glsl", std::string(GLSL_TEXT_SIZE, ' '));
        thError_t e = TH_Catch([] { GLSL_InitGPUShaders(); });
        EXPECT_TRUE(e.raised) << f.family;
        EXPECT_EQ(e.level, ERRLVL_FATAL);
        EXPECT_NE(std::string(e.text).find(f.message), std::string::npos) << e.text;
        // The dlight family comes before all three failing ones, so this shows that the start-up
        // did begin and stopped part-way.
        EXPECT_NE(tr.dlightPrograms[1].programObject, 0u);
        if (f.notBuilt) {
            EXPECT_EQ(f.notBuilt->programObject, 0u) << f.family;
        }
        // Deletes the part that was built, so the next case starts from an empty catalogue.
        TH_Catch([] { GLSL_ShutdownGPUShaders(); });
    }
}

// Every distinct lighting variant under the settings that change its
// source, and every screen-space variant, for the three GLSL versions.
TEST_F(LightallTest, EveryVariantPassesTheOfflineCompiler) {
#ifndef YTEST_GLSLANG_VALIDATOR
    GTEST_SKIP() << "glslangValidator is not installed (scripts/setup installs it)";
#else
    thTempDir_t dir{};
    TH_MakeTempDir(&dir);
    glRefConfig.maxAnimatedBones = 12;
    using settings_t = std::vector<std::pair<const char *, const char *>>;
    // Each run lists its changes from the defaults; the empty first run is the defaults
    // themselves. Together they cover both parallax modes, cube maps, the four gloss types, the
    // three shadow filters and fast light.
    const settings_t runs[] = {
        {},
        {{"r_parallaxMapping", "1"}, {"r_sunlightMode", "2"}, {"r_glossType", "0"}, {"r_dlightMode", "2"}},
        {{"r_parallaxMapping", "2"}, {"r_cubeMapping", "1"}, {"r_glossType", "2"}, {"r_shadowFilter", "2"}},
        {{"r_normalMapping", "0"}, {"r_glossType", "3"}, {"r_deluxeMapping", "0"}, {"r_shadowFilter", "0"},
         {"r_shadowCascadeZFar", "0"}},
        {{"r_normalMapping", "0"}, {"r_specularMapping", "0"}},
    };
    const char *families[] = {"lightall", "down4x", "bokeh", "tonemap", "calclevels4x", "shadowmask", "ssao", "depthBlur"};
    // Static to keep two whole shader texts off the stack.
    static char vp[GLSL_TEXT_SIZE], fp[GLSL_TEXT_SIZE];
    std::set<std::string> checked;
    std::vector<std::string> stems;
    // Maps a file stem back to a readable description, since the stem alone does not tell the
    // variant or its defines.
    std::map<std::string, std::string> what;
    for (int r = 0; r < (int)ARRAY_LEN(runs); r++) {
        Set({{"r_normalMapping", "1"}, {"r_specularMapping", "1"}, {"r_deluxeMapping", "1"}, {"r_parallaxMapping", "0"},
             {"r_cubeMapping", "0"}, {"r_glossType", "1"}, {"r_sunlightMode", "1"}, {"r_dlightMode", "0"},
             {"r_shadowFilter", "1"}, {"r_shadowCascadeZFar", "1024"}});
        Set(runs[r]);
        // Only the third run has swizzled normal maps.
        glRefConfig.swizzleNormalMaps = r == 2;
        for (int version : {120, 130, 150}) {
            for (int pbr : {0, 1}) {
                glslHeaderSettings_t s{};
                s.glslMajor = 1;
                // The minor version is the last two digits: 120 gives 20, 150 gives 50.
                s.glslMinor = version % 100;
                s.videoWidth = 640;
                s.videoHeight = 480;
                s.pbr = pbr;
                // Read from the cvar after the run's settings are applied, so the header agrees
                // with the defines.
                s.cubeMapping = r_cubeMapping->integer;
                s.cubemapSize = 128;
                for (const char *name : families) {
                    const glslFamily_t &family = Family(name);
                    for (int i = 0; i < family.count; i++) {
                        char defines[GLSL_DEFINES_SIZE] = "";
                        uint32_t mask = 0;
                        if (!family.Variant(i, &mask, defines, sizeof(defines))) continue;
                        // The run is not part of the key, so a variant whose defines come out the
                        // same in several runs is compiled once. down4x, which has no defines, is
                        // checked 6 times (3 versions x 2 pbr values) rather than 30.
                        std::string key = std::string(name) + std::to_string(version) + std::to_string(pbr) + defines;
                        if (!checked.insert(key).second) continue;
                        ASSERT_TRUE(GLSL_LoadStageText(GL_VERTEX_SHADER, name, defines, family.vertexText, &s, vp, sizeof(vp)));
                        ASSERT_TRUE(GLSL_LoadStageText(GL_FRAGMENT_SHADER, name, defines, family.fragmentText, &s, fp, sizeof(fp)));
                        // The set has just grown by this key, so its size gives every stem a new
                        // number, starting with lightall_1.
                        std::string stem = std::string(name) + "_" + std::to_string(checked.size());
                        TH_WriteFile(dir.path, (stem + ".vert").c_str(), vp, strlen(vp));
                        TH_WriteFile(dir.path, (stem + ".frag").c_str(), fp, strlen(fp));
                        stems.push_back(stem);
                        what[stem] = std::string(name) + " " + std::to_string(i) + " GLSL " + std::to_string(version) +
                                     " pbr " + std::to_string(pbr) + " (" + defines + ")";
                    }
                }
            }
        }
    }
    // All pairs are written first and linked in one call. The result holds an entry, with the
    // compiler's output, for each stem that failed.
    auto failed = GLSL_OfflineLinkAll(YTEST_GLSLANG_VALIDATOR, dir.path, stems);
    for (auto &f : failed) ADD_FAILURE() << what[f.first] << "\n" << f.second;
    // Guards against a pass that comes from checking next to nothing, as when the variants are
    // skipped by mistake.
    EXPECT_GT(stems.size(), 500u);
    // the compiler does refuse a broken text
    stems = {stems[0]};
    // Overwrites the fragment text of the first pair and leaves its vertex text as it was, so a
    // refusal can be put down to the broken fragment. 21 is the length of the text with its
    // newline.
    TH_WriteFile(dir.path, (stems[0] + ".frag").c_str(), "void main() { oops }\n", 21);
    EXPECT_EQ(GLSL_OfflineLinkAll(YTEST_GLSLANG_VALIDATOR, dir.path, stems).count(stems[0]), 1u);
    TH_RemoveTempDir(&dir);
#endif
}

}  // namespace
