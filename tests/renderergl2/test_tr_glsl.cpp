// The GLSL library's program manager without a context: the header of
// every stage for each GLSL version, program creation, the uniform cache
// and the log printer over the recording GL, the generic variant of a
// stage, and the external texts a player may put into the game folder.
#include <gtest/gtest.h>

#include <math.h>
#include <stdarg.h>

#include "client/client_local.h"
#include "renderergl2/glsl_offline.h"
#include "renderergl2/tr_local.h"
#include "support/fs_fixture.h"
#include "support/recording_gl.h"

// Runs the shader manager against a recording GL instead of a real driver, so a test reads back
// which GL calls were made, with which arguments, and what was printed. The fixture installs the
// recorder, hands the library an import table whose print function appends to one shared list, and
// empties the global renderer state. Tests then set the driver's answers (statuses, logs, uniform
// locations), call the manager and compare calls, prints and records. The recorded calls and the
// print list pile up until they are cleared, so a test that counts them clears them first or
// counts from its own start. The last test hands the assembled texts to an offline compiler
// instead.
extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

namespace {

// Every print of the library, one entry per call, with its level.
struct printed_t {
    int level;
    std::string text;
};
// Shared by all tests of the fixture. SetUp empties it, and a test that checks exact contents
// clears it again right before the call it looks at.
std::vector<printed_t> prints;
// One call makes one entry, however many lines it holds, so tests can check how a long text was
// split. vsnprintf cuts an entry at 8191 characters, well above the longest text the log tests
// print.
void GT_Printf(int level, const char *fmt, ...) {
    char text[8192];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    prints.push_back({level, text});
}

// The order in SetUp matters: the recorder and the import table must be in place before the
// library gets the table and registers its variables, and the global records are zeroed after
// that. Each test therefore starts with no program created, since a programObject of 0 marks an
// empty record.
class GLSLManager : public FsTest {
   protected:
    // A member rather than a local of SetUp, so the table stays valid for the whole test whether
    // or not the library keeps the pointer.
    renderImport_t imp{};
    void SetUp() override {
        FsTest::SetUp();
        RGL_Install();
        RGL_ResetDriver();
        CL_FillRefImport(&imp);
        // Replaced before the table is handed over, so prints the library makes through it land in
        // the list and can be compared.
        imp.Printf = GT_Printf;
        GetRefAPI(REF_API_VERSION, &imp);
        R_Register();
        memset(&tr, 0, sizeof(tr));
        // Version 1.50, twelve bones and a 640 by 480 window are the defaults of a test. Tests
        // that depend on other capabilities overwrite these globals before they call the manager.
        glRefConfig = glRefConfig_t{};
        glRefConfig.glslVersionMajor = 1;
        glRefConfig.glslVersionMinor = 50;
        glRefConfig.maxAnimatedBones = 12;
        glConfig.windowWidth = 640;
        glConfig.windowHeight = 480;
        // Comes last, so that whatever start-up printed cannot reach the comparisons of a test.
        prints.clear();
    }
    void TearDown() override {
        // Tests leave failing statuses and logs set in the driver, as the link failure below does.
        // Resetting here as well as in SetUp keeps them from reaching a later test.
        RGL_ResetDriver();
        FsTest::TearDown();
    }

    // Everything printed, joined; only the prints of one level when given.
    static std::string Printed(int level = -1) {
        // A negative level joins the whole list. Joining loses the borders between calls, so tests
        // that care about single prints walk the list itself.
        std::string all;
        for (auto &p : prints)
            if (level < 0 || p.level == level) all += p.text;
        return all;
    }

    // A linked test program over the recorder with the given texts.
    static thError_t Create(glslProgram_t *program, const char *name = "test", uint32_t mask = ATTR_POSITION,
                            const char *vp = "void main() {}\n", const char *fp = "void main() {}\n", qboolean *ok = nullptr) {
        // Errors raised inside the call come back as the returned record instead of ending the
        // test. After a raise the assignment to ok is never reached, so the caller's variable
        // keeps its old value; it is meaningful only when nothing was raised.
        return TH_Catch([&] {
            qboolean built = GLSL_InitGPUShader(program, name, mask, "", vp, fp);
            if (ok) *ok = built;
        });
    }
};

glslHeaderSettings_t Settings(int major, int minor) {
    // Value initialisation leaves pbr and cubeMapping at 0, so the header carries none of their
    // lines unless a test switches them on.
    glslHeaderSettings_t s{};
    s.glslMajor = major;
    s.glslMinor = minor;
    // These sizes yield the r_FBufScale line of commonLines: 1/640 is 0.0015625 and 1/480 is
    // 0.0020833, printed with six decimals as 0.001563 and 0.002083. Changing them here means
    // changing that text too.
    s.videoWidth = 640;
    s.videoHeight = 480;
    s.cubemapSize = 128;
    return s;
}

std::string Header(GLenum stage, const glslHeaderSettings_t &s, const char *extra = "") {
    // The returned string is a copy, so the stack buffer may go out of scope. The result holds
    // only the header, without any stage source behind it.
    char text[GLSL_TEXT_SIZE];
    GLSL_GetShaderHeader(stage, extra, &s, text, sizeof(text));
    return text;
}

// The lines every header has after its version part.
const char *const commonLines =
    "#ifndef M_PI\n#define M_PI 3.14159265358979323846\n#endif\n"
    "#ifndef deformGen_t\n#define deformGen_t\n#define DGEN_WAVE_SIN 1\n#define DGEN_WAVE_SQUARE 2\n#define DGEN_WAVE_TRIANGLE 3\n"
    "#define DGEN_WAVE_SAWTOOTH 4\n#define DGEN_WAVE_INVERSE_SAWTOOTH 5\n#define DGEN_BULGE 7\n#define DGEN_MOVE 8\n#endif\n"
    "#ifndef tcGen_t\n#define tcGen_t\n#define TCGEN_LIGHTMAP 2\n#define TCGEN_TEXTURE 3\n#define TCGEN_ENVIRONMENT_MAPPED 4\n"
    "#define TCGEN_FOG 5\n#define TCGEN_VECTOR 6\n#endif\n"
    "#ifndef colorGen_t\n#define colorGen_t\n#define CGEN_LIGHTING_DIFFUSE 11\n#endif\n"
    "#ifndef alphaGen_t\n#define alphaGen_t\n#define AGEN_LIGHTING_SPECULAR 6\n#define AGEN_PORTAL 8\n#endif\n"
    "#ifndef r_FBufScale\n#define r_FBufScale vec2(0.001563, 0.002083)\n#endif\n";

TEST(GLSLHeader, VersionPartsOfBothStages) {
    // From 1.30 on the two stages differ: the vertex stage maps the old keywords to in and out,
    // while the fragment stage also declares its own output and renames the texture lookups. The
    // shader sources can thus keep the older spelling.
    const std::string vp130 = "#define attribute in\n#define varying out\n";
    const std::string fp130 =
        "#define varying in\nout vec4 out_Color;\n#define gl_FragColor out_Color\n#define texture2D texture\n"
        "#define textureCubeLod textureLod\n#define shadow2D texture\n";
    const std::string wrapper = "#version 120\n#define shadow2D(a,b) shadow2D(a,b).r \n";
    // The rows sit on both sides of each switch. Versions below 1.30 get the 1.20 header, 1.30 to
    // 1.49 the 1.30 header, and 1.50 and later the 1.50 header; so 1.29 still gives 120, 1.49
    // gives 130 and 4.60 gives 150.
    struct {
        int major, minor;
        std::string vertex, fragment;
    } cases[] = {
        {1, 20, wrapper, wrapper},
        {1, 29, wrapper, wrapper},
        {0, 99, wrapper, wrapper},
        {1, 30, "#version 130\n" + vp130, "#version 130\n" + fp130},
        {1, 49, "#version 130\n" + vp130, "#version 130\n" + fp130},
        {1, 50, "#version 150\n" + vp130, "#version 150\n" + fp130},
        {4, 60, "#version 150\n" + vp130, "#version 150\n" + fp130},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        glslHeaderSettings_t s = Settings(c.major, c.minor);
        // The whole text is compared, so an added, missing or moved line fails. With no extra
        // defines, the #line directive follows the common lines directly; it makes compiler
        // messages count from the stage's own source instead of from the header.
        EXPECT_EQ(Header(GL_VERTEX_SHADER, s), c.vertex + commonLines + "#line 0\n");
        EXPECT_EQ(Header(GL_FRAGMENT_SHADER, s), c.fragment + commonLines + "#line 0\n");
    }
}

TEST(GLSLHeader, SettingsAndExtraDefines) {
    glslHeaderSettings_t s = Settings(1, 50);
    s.videoWidth = 800;
    s.videoHeight = 600;
    s.pbr = 1;
    s.cubeMapping = 1;
    std::string h = Header(GL_VERTEX_SHADER, s, "#define USE_FOG\n");
    // Fixes the order after the common lines: the PBR define, the mip count, the caller's defines,
    // then the #line directive. 1/800 gives 0.001250 and 1/600 gives 0.001667.
    EXPECT_NE(h.find("#define r_FBufScale vec2(0.001250, 0.001667)\n#endif\n#define USE_PBR\n#define ROUGHNESS_MIPS float(6)\n"
                     "#define USE_FOG\n#line 0\n"),
              std::string::npos)
        << h;

    // The results fit the base-two logarithm of the size minus one, held at 1 or more: 128 is 2 to
    // the 7th and gives 6, 256 gives 7, 16 gives 3. Size 2 would give 0 and is raised to 1, and
    // sizes of zero or below also give 1.
    struct {
        int size, mips;
    } cases[] = {{128, 6}, {16, 3}, {1, 1}, {0, 1}, {-5, 1}, {2, 1}, {256, 7}};
    for (auto &c : cases) {
        EXPECT_EQ(GLSL_RoughnessMips(c.size), c.mips) << c.size;
        s.cubemapSize = c.size;
        EXPECT_NE(Header(GL_FRAGMENT_SHADER, s).find("#define ROUGHNESS_MIPS float(" + std::to_string(c.mips) + ")\n"),
                  std::string::npos);
    }
    // With both settings off the defines must be missing altogether, not present with a zero
    // value, because an #ifdef in a shader would still see them.
    s.cubeMapping = 0;
    s.pbr = 0;
    h = Header(GL_FRAGMENT_SHADER, s);
    EXPECT_EQ(h.find("ROUGHNESS_MIPS"), std::string::npos);
    EXPECT_EQ(h.find("USE_PBR"), std::string::npos);
}

TEST_F(GLSLManager, HeaderFollowsTheCapabilitiesAndSettings) {
    glConfig.windowWidth = 1024;
    glConfig.windowHeight = 768;
    glRefConfig.glslVersionMajor = 1;
    glRefConfig.glslVersionMinor = 30;
    Cvar_Set("r_cubeMapping", "1");
    Cvar_Set("r_cubemapSize", "16");
    // Must be taken after the globals and variables above are set, because it gathers them into
    // the settings at the moment of the call. 1/1024 and 1/768 then show up as 0.000977 and
    // 0.001302, and a cubemap size of 16 as three mips.
    glslHeaderSettings_t s = GLSL_CurrentHeaderSettings();
    std::string h = Header(GL_FRAGMENT_SHADER, s);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. GLSL requires the #version line to come before any other statement.
    EXPECT_EQ(h.rfind("#version 130\n", 0), 0u);
    EXPECT_NE(h.find("vec2(0.000977, 0.001302)"), std::string::npos) << h;
    EXPECT_NE(h.find("#define ROUGHNESS_MIPS float(3)\n"), std::string::npos);
}

TEST_F(GLSLManager, CreationCompilesBindsAttributesInOrderAndLinks) {
    glslProgram_t program{};
    qboolean ok = qfalse;
    // The extra bit 0x40 stands for location 6, which has no attribute name. It stays in the
    // program's mask but must not lead to a bind, hence the gap between 5 and 7 in the expected
    // locations.
    thError_t e = Create(&program, "test", ATTR_BITS | 0x40, "void main() { gl_Position = vec4(0.0); }\n", "void main() {}\n", &ok);
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_TRUE(ok);
    EXPECT_STREQ(program.name, "test");
    EXPECT_NE(program.programObject, 0u);
    EXPECT_EQ(program.attributeMask, ATTR_BITS | 0x40u);

    auto binds = RGL_CallsOf("glBindAttribLocation");
    std::vector<int> locations;
    std::vector<std::string> names;
    for (auto &b : binds) {
        EXPECT_EQ(b.Int(0), program.programObject);
        locations.push_back((int)b.Int(1));
        names.push_back((const char *)b.Ptr(2));
    }
    // A location is also the bit number in the attribute mask. The binds follow the order of the
    // names, not of the numbers: attr_Normal2 has location 12 and comes before attr_Tangent2 with
    // location 11.
    EXPECT_EQ(locations, (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 11}));
    EXPECT_EQ(names, (std::vector<std::string>{"attr_Position", "attr_TexCoord0", "attr_TexCoord1", "attr_Tangent", "attr_Normal",
                                               "attr_Color", "attr_LightDirection", "attr_BoneIndexes", "attr_BoneWeights",
                                               "attr_Position2", "attr_Normal2", "attr_Tangent2"}));

    // vertex stage, then fragment; each text is the header and the source
    auto shaders = RGL_CallsOf("glCreateShader");
    ASSERT_EQ(shaders.size(), 2u);
    EXPECT_EQ(shaders[0].Int(0), GL_VERTEX_SHADER);
    EXPECT_EQ(shaders[1].Int(0), GL_FRAGMENT_SHADER);
    // The link call must be the last of these, because attribute locations bound after linking
    // have no effect until the program is linked again.
    EXPECT_EQ(RGL_Sequence({"glCompileShader", "glAttachShader", "glBindAttribLocation", "glLinkProgram"}).back(), "glLinkProgram");
    EXPECT_EQ(RGL_Calls("glAttachShader"), 2);
    EXPECT_NE(Printed(PRINTLVL_DEVELOPER).find("...loading built-in 'glsl/test_vp.glsl'\n...loading built-in 'glsl/test_fp.glsl'\n"
                                              "------- GPU shader -------\n"),
              std::string::npos)
        << Printed();

    // Deletion detaches and deletes both shaders, deletes the program and then clears the record.
    // The byte-wise comparison with an empty record catches a handle or cache pointer left behind.
    GLSL_DeleteGPUShader(&program);
    EXPECT_EQ(RGL_Calls("glDetachShader"), 2);
    EXPECT_EQ(RGL_Calls("glDeleteShader"), 2);
    EXPECT_EQ(RGL_Calls("glDeleteProgram"), 1);
    glslProgram_t empty{};
    EXPECT_EQ(memcmp(&program, &empty, sizeof(empty)), 0);
    // an empty record, and the same record twice, delete nothing
    GLSL_DeleteGPUShader(&program);
    EXPECT_EQ(RGL_Calls("glDeleteProgram"), 1);
}

TEST_F(GLSLManager, FailuresOfCreation) {
    glslProgram_t program{};
    qboolean ok = qtrue;

    // a text that does not fit behind the header fails quietly, before any GL object
    std::string huge(GLSL_TEXT_SIZE, 'x');
    // The source alone is as long as the whole buffer, so with the header in front it cannot fit.
    // ok starts as qtrue, which makes the check for false prove that the function returned a
    // failure and did not merely leave it alone.
    thError_t e = Create(&program, "test", ATTR_POSITION, huge.c_str(), "void main() {}\n", &ok);
    EXPECT_FALSE(e.raised);
    EXPECT_FALSE(ok);
    EXPECT_EQ(RGL_Calls("glCreateProgram"), 0);
    EXPECT_EQ(Printed().find("GPU shader"), std::string::npos);

    // The longest accepted name has 63 characters. A name of 64 raises a drop error before a
    // program object is created, so nothing needs to be deleted for it.
    std::string name64(64, 'n');
    e = Create(&program, name64.c_str());
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_EQ(std::string(e.text), "GLSL_InitGPUShader2: \"" + name64 + "\" is too long");
    EXPECT_EQ(RGL_Calls("glCreateProgram"), 0);
    e = Create(&program, std::string(63, 'n').c_str());
    EXPECT_FALSE(e.raised) << e.text;
    GLSL_DeleteGPUShader(&program);

    // a compile failure prints the source and the log
    prints.clear();
    // The recorder answers the status query with this value, so compilation fails whatever the
    // source says. The printed source is the text the driver gives back, not the one passed to
    // Create, which is why it shows the line with oops.
    rglDriver.objectIntegers[GL_COMPILE_STATUS] = 0;
    rglDriver.shaderSource = "void main() { oops }";
    rglDriver.infoLog = "0:1(15): error: syntax error";
    e = Create(&program);
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_DROP);
    EXPECT_STREQ(e.text, "Couldn't compile shader");
    EXPECT_NE(Printed(PRINTLVL_NORMAL).find("Shader source:\nvoid main() { oops }\nShader info log:\n0:1(15): error: syntax error\n"),
              std::string::npos)
        << Printed();
    // Deleting after a raised error has to cope with a record that was only partly filled. It also
    // empties the record, so the next creation starts from a clean one.
    GLSL_DeleteGPUShader(&program);

    prints.clear();
    // Compilation has to succeed again, otherwise creation would stop there and the link failure
    // would never be reached.
    rglDriver.objectIntegers[GL_COMPILE_STATUS] = 1;
    rglDriver.objectIntegers[GL_LINK_STATUS] = 0;
    rglDriver.infoLog = "error: vertex output not read";
    e = Create(&program);
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "shaders failed to link");
    EXPECT_NE(Printed(PRINTLVL_NORMAL).find("Program info log:\nerror: vertex output not read\n"), std::string::npos) << Printed();
    GLSL_DeleteGPUShader(&program);
}

TEST_F(GLSLManager, LogsPrintInPiecesOrSayNone) {
    // The rows cover the lengths where the printing changes. A log of 1021 characters still goes
    // out in one print with its newline, while longer ones are cut into pieces of at most 1023
    // with the newline printed on its own: 1500 becomes 1023 and 477, and 2046 becomes two full
    // pieces.
    struct {
        std::string log;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {"Shader info log:\n", "None.\n"}},
        {"short log", {"Shader info log:\n", "short log\n"}},
        {std::string(1021, 'a'), {"Shader info log:\n", std::string(1021, 'a') + "\n"}},
        {std::string(1500, 'b'), {"Shader info log:\n", std::string(1023, 'b'), std::string(477, 'b'), "\n"}},
        {std::string(2046, 'c'), {"Shader info log:\n", std::string(1023, 'c'), std::string(1023, 'c'), "\n"}},
    };
    for (auto &c : cases) {
        rglDriver.infoLog = c.log;
        prints.clear();
        // Measured before and after the call, so that a temporary buffer taken from the zone and
        // not given back shows up for each log length.
        int zoneFree = Z_AvailableMemory();
        // The recorder returns infoLog for whatever object is asked about, so the number 7 need
        // not belong to a shader. The second argument picks the shader log, and 0 further down
        // picks the program log.
        GLSL_PrintLog(7, 1);
        std::vector<std::string> pieces;
        for (auto &p : prints) {
            EXPECT_EQ(p.level, PRINTLVL_NORMAL);
            pieces.push_back(p.text);
        }
        EXPECT_EQ(pieces, c.pieces) << c.log.size();
        EXPECT_EQ(Z_AvailableMemory(), zoneFree);
    }
    rglDriver.infoLog = "linker says";
    prints.clear();
    GLSL_PrintLog(7, 0);
    EXPECT_EQ(Printed(), "Program info log:\nlinker says\n");
}

TEST_F(GLSLManager, UniformCacheSendsOnlyChanges) {
    // a program without any of the names: an empty cache, setters do nothing
    glslProgram_t bare{};
    ASSERT_FALSE(Create(&bare).raised);
    GLSL_InitUniforms(&bare);
    // Each entry of the uniform table is looked up once, present or not. GL answers -1 for a name
    // the program lacks, and the setters take that as a sign to do nothing.
    EXPECT_EQ(RGL_Calls("glGetUniformLocation"), UNIFORM_COUNT);
    for (int i = 0; i < UNIFORM_COUNT; i++) EXPECT_EQ(bare.uniformLocations[i], -1);
    ASSERT_NE(bare.uniformValueCache, nullptr);
    // Creation and the lookups have filled the recorder. Without clearing it, the empty call list
    // below could not show that the setters stay silent.
    RGL_Clear();
    prints.clear();
    vec4_t v4 = {1, 2, 3, 4};
    mat4_t m;
    Mat4Identity(m);
    GLSL_SetUniformInt(&bare, UNIFORM_DIFFUSEMAP, 3);
    GLSL_SetUniformFloat(&bare, UNIFORM_TIME, 1);
    GLSL_SetUniformVec4(&bare, UNIFORM_COLOR, v4);
    GLSL_SetUniformMat4(&bare, UNIFORM_MODELMATRIX, m);
    GLSL_SetUniformFloat(&bare, UNIFORM_DIFFUSEMAP, 1);  // wrong type, but absent first
    EXPECT_TRUE(RGL_AllCalls().empty());
    EXPECT_TRUE(prints.empty());
    GLSL_DeleteGPUShader(&bare);

    // Locations the driver will report for the next program. u_DiffuseMap gets 0, which is a valid
    // location and must not be mistaken for an absent one.
    rglDriver.uniformLocations = {{"u_DiffuseMap", 0}, {"u_Color", 3}, {"u_Time", 4}, {"u_DeformParams", 5},
                                  {"u_ModelMatrix", 6}, {"u_BoneMatrix", 7}, {"u_ViewOrigin", 8}, {"u_InvTexRes", 9}};
    glslProgram_t p{};
    ASSERT_FALSE(Create(&p).raised);
    GLSL_InitUniforms(&p);
    EXPECT_EQ(p.uniformLocations[UNIFORM_COLOR], 3);
    // packed in table order, each taking the room of its type
    EXPECT_EQ(p.uniformValueOffsets[UNIFORM_DIFFUSEMAP], 0);
    // The int before it takes 4 bytes. The five floats here take 20, which puts the colour at 24;
    // its 16 bytes lead to the matrix at 40, whose 64 lead to the time at 104, then 4 to 108, 12
    // to 120 and 8 to 128. Uniforms the program lacks take no room.
    EXPECT_EQ(p.uniformValueOffsets[UNIFORM_DEFORMPARAMS], 4);
    EXPECT_EQ(p.uniformValueOffsets[UNIFORM_COLOR], 24);
    EXPECT_EQ(p.uniformValueOffsets[UNIFORM_MODELMATRIX], 40);
    EXPECT_EQ(p.uniformValueOffsets[UNIFORM_TIME], 104);
    EXPECT_EQ(p.uniformValueOffsets[UNIFORM_VIEWORIGIN], 108);
    EXPECT_EQ(p.uniformValueOffsets[UNIFORM_INVTEXRES], 120);
    EXPECT_EQ(p.uniformValueOffsets[UNIFORM_BONEMATRIX], 128);
    RGL_Clear();

    GLSL_SetUniformVec4(&p, UNIFORM_COLOR, v4);
    GLSL_SetUniformVec4(&p, UNIFORM_COLOR, v4);
    EXPECT_EQ(RGL_Calls("glProgramUniform4fEXT"), 1);
    // One changed component is enough to send the whole vector again. In the recorded call the
    // program is argument 0, the location 1 and the components 2 to 5, so Float(5) is the last
    // one.
    v4[3] = 5;
    GLSL_SetUniformVec4(&p, UNIFORM_COLOR, v4);
    auto sent = RGL_CallsOf("glProgramUniform4fEXT");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].Int(0), p.programObject);
    EXPECT_EQ(sent[1].Int(1), 3);
    EXPECT_EQ(sent[1].Float(5), 5.0);
    // a NaN against the cached value counts as equal
    v4[2] = NAN;
    // Only the third component differs from the cached 1, 2, 3, 5, so a second
    // glProgramUniform4fEXT could not be missed for another reason. The counts stay at 2 and 0.
    GLSL_SetUniformVec4(&p, UNIFORM_COLOR, v4);
    GLSL_SetUniformFloat(&p, UNIFORM_TIME, NAN);
    EXPECT_EQ(RGL_Calls("glProgramUniform4fEXT"), 2);
    EXPECT_EQ(RGL_Calls("glProgramUniform1fEXT"), 0);
    // the zero-filled cache equals the GL's first values
    GLSL_SetUniformInt(&p, UNIFORM_DIFFUSEMAP, 0);
    GLSL_SetUniformFloat(&p, UNIFORM_TIME, 0);
    EXPECT_EQ(RGL_Calls("glProgramUniform1iEXT"), 0);
    EXPECT_EQ(RGL_Calls("glProgramUniform1fEXT"), 0);
    float five[5] = {1, 2, 3, 4, 5};
    // The five floats go out as one array call with a count of 5, and the repeated call finds them
    // in the cache.
    GLSL_SetUniformFloat5(&p, UNIFORM_DEFORMPARAMS, five);
    GLSL_SetUniformFloat5(&p, UNIFORM_DEFORMPARAMS, five);
    auto arrays = RGL_CallsOf("glProgramUniform1fvEXT");
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0].Int(2), 5);
    // Each vector differs from the zero-filled cache in a single component, the last here and the
    // first in the next line, so a comparison that left that component out would send nothing.
    vec3_t v3 = {0, 0, 1};
    vec2_t v2 = {0.5f, 0};
    GLSL_SetUniformVec3(&p, UNIFORM_VIEWORIGIN, v3);
    GLSL_SetUniformVec2(&p, UNIFORM_INVTEXRES, v2);
    GLSL_SetUniformMat4(&p, UNIFORM_MODELMATRIX, m);
    GLSL_SetUniformMat4(&p, UNIFORM_MODELMATRIX, m);
    EXPECT_EQ(RGL_Calls("glProgramUniform3fEXT"), 1);
    EXPECT_EQ(RGL_Calls("glProgramUniform2fEXT"), 1);
    auto matrices = RGL_CallsOf("glProgramUniformMatrix4fvEXT");
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices[0].Int(2), 1);
    EXPECT_EQ(matrices[0].Int(3), GL_FALSE);
    EXPECT_EQ(RGL_Calls("glUseProgram"), 0);  // never bound to be set

    // the wrong setter prints its warning and sends nothing
    prints.clear();
    RGL_Clear();
    // The type check comes before the cache, so the cached values are untouched. The number in the
    // warning is the index in the uniform table, not the GL location: u_Color is at location 3 but
    // is reported as 28.
    GLSL_SetUniformFloat(&p, UNIFORM_DIFFUSEMAP, 2.0f);
    GLSL_SetUniformVec3(&p, UNIFORM_COLOR, v3);
    EXPECT_TRUE(RGL_AllCalls().empty());
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[0].level, PRINTLVL_WARNING);
    EXPECT_EQ(prints[0].text, "GLSL_SetUniformFloat: wrong type for uniform 0 in program test\n");
    EXPECT_EQ(prints[1].text, "GLSL_SetUniformVec3: wrong type for uniform 28 in program test\n");

    // bone matrices: up to maxAnimatedBones are sent, one more is refused
    std::vector<float> bones(16 * 13, 0.0f);
    // The values only have to differ from the zero-filled cache, so that the first call has
    // something to send.
    for (size_t i = 0; i < bones.size(); i += 5) bones[i] = 1.0f;
    prints.clear();
    // Twelve equals maxAnimatedBones from SetUp and is the largest count accepted. The repeated
    // call sends nothing, and the 13 further down is refused with a warning and leaves the number
    // of sends at 1.
    GLSL_SetUniformMat4BoneMatrix(&p, UNIFORM_BONEMATRIX, (const mat4_t *)bones.data(), 12);
    GLSL_SetUniformMat4BoneMatrix(&p, UNIFORM_BONEMATRIX, (const mat4_t *)bones.data(), 12);
    matrices = RGL_CallsOf("glProgramUniformMatrix4fvEXT");
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices[0].Int(2), 12);
    GLSL_SetUniformMat4BoneMatrix(&p, UNIFORM_BONEMATRIX, (const mat4_t *)bones.data() + 1, 13);
    EXPECT_EQ(RGL_Calls("glProgramUniformMatrix4fvEXT"), 1);
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].text, "GLSL_SetUniformMat4BoneMatrix: too many matricies (13/12) for uniform 66 in program test\n");
    // only the first n are compared: fewer, changed, are sent
    bones[1] = 7.0f;
    // The changed float lies in the first matrix, within the two compared. The count of sends
    // therefore rises to 2 although fewer matrices are passed than before.
    GLSL_SetUniformMat4BoneMatrix(&p, UNIFORM_BONEMATRIX, (const mat4_t *)bones.data(), 2);
    EXPECT_EQ(RGL_Calls("glProgramUniformMatrix4fvEXT"), 2);
    GLSL_DeleteGPUShader(&p);
}

TEST_F(GLSLManager, BindingCountsProgramChanges) {
    glslProgram_t p{};
    ASSERT_FALSE(Create(&p).raised);
    backEnd.pc.c_glslShaderBinds = 0;
    // Puts the state at program 0 first, so the binds below start from a known point. It issues
    // glUseProgram without raising the counter, which explains three recorded calls against a
    // count of 2: the repeated bind of p does neither.
    GL_BindNullProgram();
    GLSL_BindProgram(&p);
    GLSL_BindProgram(&p);
    GLSL_BindProgram(nullptr);
    EXPECT_EQ(backEnd.pc.c_glslShaderBinds, 2);
    auto uses = RGL_CallsOf("glUseProgram");
    ASSERT_EQ(uses.size(), 3u);
    EXPECT_EQ(uses[1].Int(0), p.programObject);
    EXPECT_EQ(uses[2].Int(0), 0);
    GLSL_DeleteGPUShader(&p);
}

TEST_F(GLSLManager, CatalogueCountsWithAndWithoutBones) {
    // The six generic flags give 64 indexes. The 16 with both vertex and bone animation are
    // skipped, which leaves 48; without bones another 16 drop out and 32 remain. In the printed
    // line the etc part is the remainder: 114 - 48 - 42 = 24 and 81 - 32 - 28 = 21.
    struct {
        int bones;
        int generic, fog, shadowFill, light;
        const char *line;
    } cases[] = {
        {12, 48, 6, 3, 42, "loaded 114 GLSL shaders (48 gen 42 light 24 etc) in "},
        {0, 32, 4, 2, 28, "loaded 81 GLSL shaders (32 gen 28 light 21 etc) in "},
    };
    for (auto &c : cases) {
        // The second row runs on the same global records, so it also depends on the shutdown at
        // the end of the first row having emptied them.
        glRefConfig.maxAnimatedBones = c.bones;
        rglDriver.uniformLocations = {{"u_DiffuseMap", 0}, {"u_LightMap", 1}, {"u_ShadowMap", 2}};
        prints.clear();
        RGL_Clear();
        thError_t e = TH_Catch([] { GLSL_InitGPUShaders(); });
        ASSERT_FALSE(e.raised) << e.text;
        // Counts the records that hold a program. Skipped variants stay zeroed at their index, so
        // an index keeps its meaning as a set of flags and the arrays have gaps.
        auto built = [](const glslProgram_t *records, int n) {
            int count = 0;
            for (int i = 0; i < n; i++) count += records[i].programObject != 0;
            return count;
        };
        EXPECT_EQ(built(tr.genericPrograms, GENERICDEF_COUNT), c.generic);
        EXPECT_EQ(built(tr.fogPrograms, FOGDEF_COUNT), c.fog);
        EXPECT_EQ(built(tr.dlightPrograms, DLIGHTDEF_COUNT), 2);
        EXPECT_EQ(built(tr.shadowFillPrograms, SHADOWFILLDEF_COUNT), c.shadowFill);
        EXPECT_NE(tr.textureColorProgram.programObject, 0u);
        EXPECT_NE(tr.pshadowProgram.programObject, 0u);
        EXPECT_EQ(tr.genericPrograms[GENERICDEF_USE_VERTEX_ANIMATION | GENERICDEF_USE_BONE_ANIMATION].programObject, 0u);
        std::string out = Printed(PRINTLVL_NORMAL);
        EXPECT_EQ(out.rfind("------- GLSL_InitGPUShaders -------\n", 0), 0u) << out;
        // The line goes on with the time taken, so only the part before it can be compared.
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        // samplers: u_LightMap of each generic program once; unit 0 equals
        // the fresh cache and is not sent
        int genericSamplers = 0;
        for (auto &s : RGL_CallsOf("glProgramUniform1iEXT"))
            for (auto &g : tr.genericPrograms)
                if (g.programObject && s.Int(0) == g.programObject) {
                    EXPECT_EQ(s.Int(2), TEXUNIT_LIGHTMAP);
                    genericSamplers++;
                }
        EXPECT_EQ(genericSamplers, c.generic);
        EXPECT_EQ(built(tr.lightallPrograms, LIGHTDEF_COUNT), c.light);

        // The fixed numbers are two dlight programs, the texture colour and pshadow programs, and
        // eleven others not counted above. With bones this adds up to 48 + 6 + 2 + 3 + 2 + 42 + 11
        // = 114, the total of the printed line.
        int programs = c.generic + c.fog + 2 + c.shadowFill + 2 + c.light + 11;
        prints.clear();
        RGL_Clear();
        GLSL_ShutdownGPUShaders();
        EXPECT_EQ(Printed(), "------- GLSL_ShutdownGPUShaders -------\n");
        EXPECT_EQ(RGL_Calls("glDeleteProgram"), programs);
        // Thirteen matches the attribute indexes 0 to 12, so the unnamed index 6 is included.
        EXPECT_EQ(RGL_Calls("glDisableVertexAttribArray"), 13);
        EXPECT_EQ(built(tr.genericPrograms, GENERICDEF_COUNT), 0);
        EXPECT_EQ(tr.pshadowProgram.programObject, 0u);
    }
}

TEST_F(GLSLManager, VariantDefinesAndMasks) {
    glRefConfig.maxAnimatedBones = 54;
    // Finds a family by its name, so the rows do not depend on the order of the table. A variant
    // that must not be built is reported as the text skipped, which lets one comparison cover both
    // outcomes.
    auto variant = [](const char *family, int index, uint32_t *mask) {
        for (int f = 0; f < glslNumFamilies; f++)
            if (!strcmp(glslFamilies[f].name, family)) {
                char defines[GLSL_DEFINES_SIZE] = "";
                if (!glslFamilies[f].Variant(index, mask, defines, sizeof(defines))) return std::string("skipped");
                return std::string(defines);
            }
        return std::string("no family");
    };
    // Each mask is the family's base plus what the flags need. Generic starts at 0x37; vertex
    // animation adds 0x1400, the second position and normal at locations 10 and 12, and bones add
    // 0x300, the indexes and weights at 8 and 9. Index 0x2b is 1 + 2 + 8 + 32: deform, texture
    // coordinates, fog and bones, so its mask is 0x337. A skipped variant leaves the mask at 0.
    struct {
        const char *family;
        int index;
        uint32_t mask;
        const char *defines;
    } cases[] = {
        {"generic", 0, 0x37, ""},
        {"generic", 0x2b, 0x337,
         "#define USE_DEFORM_VERTEXES\n#define USE_TCGEN\n#define USE_TCMOD\n#define USE_BONE_ANIMATION\n#define MAX_GLSL_BONES 54\n"
         "#define USE_FOG\n"},
        {"generic", 0x1c, 0x1437, "#define USE_VERTEX_ANIMATION\n#define USE_FOG\n#define USE_RGBAGEN\n"},
        {"generic", 0x24, 0, "skipped"},
        {"texturecolor", 0, 0x3, ""},
        {"fogpass", 7, 0, "skipped"},
        {"fogpass", 3, 0x1413, "#define USE_DEFORM_VERTEXES\n#define USE_VERTEX_ANIMATION\n"},
        {"fogpass", 5, 0x313, "#define USE_DEFORM_VERTEXES\n#define USE_BONE_ANIMATION\n#define MAX_GLSL_BONES 54\n"},
        {"dlight", 1, 0x13, "#define USE_DEFORM_VERTEXES\n"},
        {"shadowfill", 1, 0x1413, "#define USE_VERTEX_ANIMATION\n"},
        {"shadowfill", 2, 0x313, "#define USE_BONE_ANIMATION\n#define MAX_GLSL_BONES 54\n"},
        {"pshadow", 0, 0x11, "#define USE_PCF\n#define USE_DISCARD\n"},
    };
    for (auto &c : cases) {
        uint32_t mask = 0;
        EXPECT_EQ(variant(c.family, c.index, &mask), c.defines) << c.family << " " << c.index;
        EXPECT_EQ(mask, c.mask) << c.family << " " << c.index;
    }
    // Without bones the variants that use them are skipped even when no other flag stands in the
    // way.
    glRefConfig.maxAnimatedBones = 0;
    uint32_t mask = 0;
    EXPECT_EQ(variant("generic", 0x20, &mask), "skipped");
    EXPECT_EQ(variant("shadowfill", 2, &mask), "skipped");
}

TEST_F(GLSLManager, GenericVariantOfAStage) {
    static shaderStage_t stage;
    static renderShader_t shader;
    // The expected index is a sum of flags: 1 deform, 2 texture coordinates, 4 vertex animation, 8
    // fog, 16 colour or alpha generation, 32 bones. Fog counts only together with an adjustment. A
    // deform counts only if it is a single wave or bulge and the time survives conversion to
    // float, as 1.5 and 1024.25 do and 0.1 does not. The last row gives 1 + 2 + 8 + 16 + 32 = 59.
    struct {
        const char *what;
        int fogNum, fogAdjust, rgbGen, alphaGen, tcGen, texMods;
        std::vector<int> deforms;
        double time;
        int vertexAnimating, boneCount;
        int index;
    } cases[] = {
        {"plain", 0, FOGADJUST_NONE, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {}, 1.5, 0, 0, 0},
        {"fog and adjust", 1, FOGADJUST_RGB, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {}, 1.5, 0, 0, 8},
        {"fog without adjust", 1, FOGADJUST_NONE, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {}, 1.5, 0, 0, 0},
        {"adjust without fog", 0, FOGADJUST_ALPHA, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {}, 1.5, 0, 0, 0},
        {"lighting diffuse", 0, 0, CGEN_LIGHTING_DIFFUSE, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {}, 1.5, 0, 0, 16},
        {"specular", 0, 0, CGEN_VERTEX, AGEN_LIGHTING_SPECULAR, TCGEN_TEXTURE, 0, {}, 1.5, 0, 0, 16},
        {"portal", 0, 0, CGEN_VERTEX, AGEN_PORTAL, TCGEN_TEXTURE, 0, {}, 1.5, 0, 0, 16},
        {"environment", 0, 0, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_ENVIRONMENT_MAPPED, 0, {}, 1.5, 0, 0, 2},
        {"lightmap coordinates", 0, 0, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_LIGHTMAP, 0, {}, 1.5, 0, 0, 2},
        {"texture modifier", 0, 0, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 1, {}, 1.5, 0, 0, 2},
        {"wave at an exact time", 0, 0, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {DEFORM_WAVE}, 1.5, 0, 0, 1},
        {"wave at an inexact time", 0, 0, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {DEFORM_WAVE}, 0.1, 0, 0, 0},
        {"bulge", 0, 0, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {DEFORM_BULGE}, 1024.25, 0, 0, 1},
        {"move", 0, 0, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {DEFORM_MOVE}, 1.5, 0, 0, 0},
        {"two waves", 0, 0, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {DEFORM_WAVE, DEFORM_WAVE}, 1.5, 0, 0, 0},
        {"vertex animation", 0, 0, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {}, 1.5, 1, 0, 4},
        {"bones", 0, 0, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {}, 1.5, 0, 20, 32},
        {"vertex animation wins", 0, 0, CGEN_IDENTITY, AGEN_IDENTITY, TCGEN_TEXTURE, 0, {}, 1.5, 1, 20, 4},
        {"all at once", 2, FOGADJUST_RGBA, CGEN_LIGHTING_DIFFUSE, AGEN_IDENTITY, TCGEN_VECTOR, 2, {DEFORM_BULGE}, 3.0, 0, 4,
         1 | 2 | 8 | 16 | 32},
    };
    for (auto &c : cases) {
        // Both records are reused, so they are emptied for each row; otherwise a deform or texture
        // modifier of an earlier row would change the index.
        stage = shaderStage_t{};
        shader = renderShader_t{};
        stage.active = qtrue;
        stage.fogAdjust = c.fogAdjust;
        stage.rgbGen = c.rgbGen;
        stage.alphaGen = c.alphaGen;
        stage.bundles[0].tcGen = c.tcGen;
        stage.bundles[0].texModCount = c.texMods;
        // The stage goes into slot 1 to match the argument of the call below, so a lookup that
        // used the first slot would not find it.
        shader.stages[1] = &stage;
        shader.passCount = 2;
        shader.deformCount = (int)c.deforms.size();
        for (size_t i = 0; i < c.deforms.size(); i++) shader.deforms[i].kind = c.deforms[i];
        tess.shader = &shader;
        tess.fogNum = c.fogNum;
        backEnd.refdef.floatTime = c.time;
        glState.vertexAnimating = c.vertexAnimating ? qtrue : qfalse;
        glState.boneCount = c.boneCount;
        // Subtracting the start of the array turns the returned pointer into the index. No program
        // has to be created for this, since only the position of the record is looked at.
        EXPECT_EQ(GLSL_GetGenericShaderProgram(1) - tr.genericPrograms, c.index) << c.what;
    }
    // These globals outlive the test. The reset drops the pointer to the local record and the
    // animation state, which would otherwise steer later choices of a variant.
    tess.shader = nullptr;
    glState.vertexAnimating = qfalse;
    glState.boneCount = 0;
}

TEST_F(GLSLManager, ExternalTextsOnlyFromLooseFiles) {
    Write(install.path, BASEGAME "/glsl/generic_fp.glsl", "// loose generic\nvoid main() {}\n");
    WritePk3(install.path, BASEGAME "/pak0.pk3", {{"glsl/dlight_fp.glsl", "// packed dlight\nvoid main() {}\n"}});
    // Started after both files are written, because archives are picked up when the file system
    // builds its search path.
    StartFS();
    Cvar_Set("developer", "1");
    char text[GLSL_TEXT_SIZE];
    glslHeaderSettings_t s = GLSL_CurrentHeaderSettings();
    // Sets the switch, clears the prints and loads one fragment text. Loading has to succeed in
    // all cases here, since a missing or refused external text falls back to the built-in one; the
    // prints tell which way was taken.
    auto load = [&](const char *family, int on) {
        Cvar_Set2("r_externalGLSL", on ? "1" : "0", qtrue);
        prints.clear();
        EXPECT_TRUE(GLSL_LoadStageText(GL_FRAGMENT_SHADER, family, "", "// built in\n", &s, text, sizeof(text)));
        return std::string(text);
    };
    std::string t = load("generic", 1);
    // The loose text takes the place of the built-in source only. The generated header still comes
    // before it, as the #line directive in front shows.
    EXPECT_NE(t.find("#line 0\n// loose generic\n"), std::string::npos);
    EXPECT_EQ(Printed(PRINTLVL_DEVELOPER), "...loading 'glsl/generic_fp.glsl'\n");

    t = load("dlight", 1);
    // The archived file exists but is not used: the refusal is printed and the built-in text is
    // loaded. A name found nowhere, as with fogpass below, gives no refusal line.
    EXPECT_NE(t.find("#line 0\n// built in\n"), std::string::npos);
    EXPECT_EQ(Printed(PRINTLVL_DEVELOPER),
              "...refusing 'glsl/dlight_fp.glsl' inside an archive\n...loading built-in 'glsl/dlight_fp.glsl'\n");

    // The loose file is still there, so this shows that the variable alone decides whether it is
    // looked for.
    t = load("generic", 0);
    EXPECT_NE(t.find("#line 0\n// built in\n"), std::string::npos);
    t = load("fogpass", 1);  // absent anywhere
    EXPECT_EQ(Printed(PRINTLVL_DEVELOPER), "...loading built-in 'glsl/fogpass_fp.glsl'\n");

    // a loose text too long for the buffer fails the family at start-up
    Write(install.path, BASEGAME "/glsl/generic_vp.glsl", std::string(GLSL_TEXT_SIZE, ' '));
    Cvar_Set2("r_externalGLSL", "1", qtrue);
    // The same kind of overflow that makes GLSL_InitGPUShader return false is turned into a fatal
    // error at start-up. It stops at the generic family, so neither its first program nor the
    // texture colour program is created.
    thError_t e = TH_Catch([] { GLSL_InitGPUShaders(); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.level, ERRLVL_FATAL);
    EXPECT_NE(std::string(e.text).find("Could not load generic shader!"), std::string::npos) << e.text;
    EXPECT_EQ(tr.genericPrograms[0].programObject, 0u);
    EXPECT_EQ(tr.textureColorProgram.programObject, 0u);
}

// Every variant the catalogue builds, assembled for GLSL 1.20, 1.30 and
// 1.50 and linked by the offline reference compiler.
TEST_F(GLSLManager, EveryVariantPassesTheOfflineCompiler) {
#ifndef YTEST_GLSLANG_VALIDATOR
    GTEST_SKIP() << "glslangValidator is not installed (scripts/setup installs it)";
#else
    thTempDir_t dir{};
    TH_MakeTempDir(&dir);
    // A bone count above zero is needed for the variants with bone animation to be built at all;
    // the total at the end relies on it.
    glRefConfig.maxAnimatedBones = 54;
    static char vp[GLSL_TEXT_SIZE], fp[GLSL_TEXT_SIZE];
    int checked = 0;
    // The remainder is the minor version, so 120, 130 and 150 become 1.20, 1.30 and 1.50, one for
    // each form of the version header.
    for (int version : {120, 130, 150}) {
        glslHeaderSettings_t s = Settings(1, version % 100);
        // Switched on together with cube mapping, so the optional header lines are compiled along
        // with the sources.
        s.pbr = 1;
        s.cubeMapping = 1;
        for (int f = 0; f < glslNumFamilies; f++) {
            const glslFamily_t &family = glslFamilies[f];
            for (int i = 0; i < family.count; i++) {
                char defines[GLSL_DEFINES_SIZE] = "";
                uint32_t mask = 0;
                // Skipped combinations are not compiled and do not raise the count.
                if (!family.Variant(i, &mask, defines, sizeof(defines))) continue;
                // Both stages get the same defines and settings, because the outputs of the vertex
                // stage must match the inputs of the fragment stage when the pair is linked.
                ASSERT_TRUE(GLSL_LoadStageText(GL_VERTEX_SHADER, family.name, defines, family.vertexText, &s, vp, sizeof(vp)));
                ASSERT_TRUE(GLSL_LoadStageText(GL_FRAGMENT_SHADER, family.name, defines, family.fragmentText, &s, fp, sizeof(fp)));
                // Family, index and version make the stem unique, for example generic_0_120, so no
                // two links share a name in the directory and a failure names its variant.
                std::string stem = std::string(family.name) + "_" + std::to_string(i) + "_" + std::to_string(version);
                std::string out;
                int status = GLSL_OfflineLink(YTEST_GLSLANG_VALIDATOR, dir.path, stem, vp, fp, &out);
                EXPECT_EQ(status, 0) << stem << " (" << defines << ")\n" << out;
                checked++;
            }
        }
    }
    // Guards against a loop that silently checks too little: 114 variants, the catalogue's total
    // with bones, in three versions make 342. A new variant changes this number and the one in the
    // catalogue test.
    EXPECT_EQ(checked, 3 * 114);
    TH_RemoveTempDir(&dir);
#endif
}

}  // namespace
