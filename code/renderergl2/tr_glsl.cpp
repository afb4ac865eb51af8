// tr_glsl.cpp -- GLSL programs: the text put in front of every stage, the
// stage texts (built in, or loose files with r_externalGLSL), compiling and
// linking, the uniform lookup with a per-program cache of the values sent,
// and the catalogue of program families built at every renderer start.
#include <math.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// The built-in texts, made from glsl/*.glsl at build time.
extern const char fallbackShader_generic_vp[], fallbackShader_generic_fp[];
extern const char fallbackShader_texturecolor_vp[], fallbackShader_texturecolor_fp[];
extern const char fallbackShader_fogpass_vp[], fallbackShader_fogpass_fp[];
extern const char fallbackShader_dlight_vp[], fallbackShader_dlight_fp[];
extern const char fallbackShader_shadowfill_vp[], fallbackShader_shadowfill_fp[];
extern const char fallbackShader_pshadow_vp[], fallbackShader_pshadow_fp[];
extern const char fallbackShader_lightall_vp[], fallbackShader_lightall_fp[];
// down4x, bokeh and calclevels4x draw a screen quad with texturecolor's
// vertex stage
extern const char fallbackShader_down4x_fp[], fallbackShader_bokeh_fp[], fallbackShader_calclevels4x_fp[];
extern const char fallbackShader_tonemap_vp[], fallbackShader_tonemap_fp[];
extern const char fallbackShader_shadowmask_vp[], fallbackShader_shadowmask_fp[];
extern const char fallbackShader_ssao_vp[], fallbackShader_ssao_fp[];
extern const char fallbackShader_depthBlur_vp[], fallbackShader_depthBlur_fp[];

// The table is indexed by the same uniform numbers the setters take, so a row moved here without
// its number would send values to the wrong uniform. The name is what the linked program is asked
// for; the type decides both the room in the cache and which setter is accepted.
const uniformInfo_t uniformsInfo[UNIFORM_COUNT] = {
    {"u_DiffuseMap", UNIFORM_INT, 0},
    {"u_LightMap", UNIFORM_INT, 0},
    {"u_NormalMap", UNIFORM_INT, 0},
    {"u_DeluxeMap", UNIFORM_INT, 0},
    {"u_SpecularMap", UNIFORM_INT, 0},
    {"u_TextureMap", UNIFORM_INT, 0},
    {"u_LevelsMap", UNIFORM_INT, 0},
    {"u_CubeMap", UNIFORM_INT, 0},
    {"u_ScreenImageMap", UNIFORM_INT, 0},
    {"u_ScreenDepthMap", UNIFORM_INT, 0},
    {"u_ShadowMap", UNIFORM_INT, 0},
    {"u_ShadowMap2", UNIFORM_INT, 0},
    {"u_ShadowMap3", UNIFORM_INT, 0},
    {"u_ShadowMap4", UNIFORM_INT, 0},
    {"u_ShadowMvp", UNIFORM_MAT4, 0},
    {"u_ShadowMvp2", UNIFORM_MAT4, 0},
    {"u_ShadowMvp3", UNIFORM_MAT4, 0},
    {"u_ShadowMvp4", UNIFORM_MAT4, 0},
    {"u_EnableTextures", UNIFORM_VEC4, 0},
    {"u_DiffuseTexMatrix", UNIFORM_VEC4, 0},
    {"u_DiffuseTexOffTurb", UNIFORM_VEC4, 0},
    {"u_TCGen0", UNIFORM_INT, 0},
    {"u_TCGen0Vector0", UNIFORM_VEC3, 0},
    {"u_TCGen0Vector1", UNIFORM_VEC3, 0},
    {"u_DeformGen", UNIFORM_INT, 0},
    {"u_DeformParams", UNIFORM_FLOAT5, 0},
    {"u_ColorGen", UNIFORM_INT, 0},
    {"u_AlphaGen", UNIFORM_INT, 0},
    {"u_Color", UNIFORM_VEC4, 0},
    {"u_BaseColor", UNIFORM_VEC4, 0},
    {"u_VertColor", UNIFORM_VEC4, 0},
    {"u_DlightInfo", UNIFORM_VEC4, 0},
    {"u_LightForward", UNIFORM_VEC3, 0},
    {"u_LightUp", UNIFORM_VEC3, 0},
    {"u_LightRight", UNIFORM_VEC3, 0},
    {"u_LightOrigin", UNIFORM_VEC4, 0},
    {"u_ModelLightDir", UNIFORM_VEC3, 0},
    {"u_LightRadius", UNIFORM_FLOAT, 0},
    {"u_AmbientLight", UNIFORM_VEC3, 0},
    {"u_DirectedLight", UNIFORM_VEC3, 0},
    {"u_PortalRange", UNIFORM_FLOAT, 0},
    {"u_FogDistance", UNIFORM_VEC4, 0},
    {"u_FogDepth", UNIFORM_VEC4, 0},
    {"u_FogEyeT", UNIFORM_FLOAT, 0},
    {"u_FogColorMask", UNIFORM_VEC4, 0},
    {"u_ModelMatrix", UNIFORM_MAT4, 0},
    {"u_ModelViewProjectionMatrix", UNIFORM_MAT4, 0},
    {"u_Time", UNIFORM_FLOAT, 0},
    {"u_VertexLerp", UNIFORM_FLOAT, 0},
    {"u_NormalScale", UNIFORM_VEC4, 0},
    {"u_SpecularScale", UNIFORM_VEC4, 0},
    {"u_ViewInfo", UNIFORM_VEC4, 0},
    {"u_ViewOrigin", UNIFORM_VEC3, 0},
    {"u_LocalViewOrigin", UNIFORM_VEC3, 0},
    {"u_ViewForward", UNIFORM_VEC3, 0},
    {"u_ViewLeft", UNIFORM_VEC3, 0},
    {"u_ViewUp", UNIFORM_VEC3, 0},
    {"u_InvTexRes", UNIFORM_VEC2, 0},
    {"u_AutoExposureMinMax", UNIFORM_VEC2, 0},
    {"u_ToneMinAvgMaxLinear", UNIFORM_VEC3, 0},
    {"u_PrimaryLightOrigin", UNIFORM_VEC4, 0},
    {"u_PrimaryLightColor", UNIFORM_VEC3, 0},
    {"u_PrimaryLightAmbient", UNIFORM_VEC3, 0},
    {"u_PrimaryLightRadius", UNIFORM_FLOAT, 0},
    {"u_CubeMapInfo", UNIFORM_VEC4, 0},
    {"u_AlphaTest", UNIFORM_INT, 0},
    {"u_BoneMatrix", UNIFORM_MAT4_BONE_MATRIX, 0},
};

// ===========================================================================
// stage texts
// ===========================================================================

int GLSL_RoughnessMips(int size) {
    // A size of zero or less has no mip chain to count, and 1 keeps the shader's constant
    // positive.
    if (size <= 0) return 1;
    int levels = 0;
    // One level for each halving down to 1, so a size that is no power of two counts like the next
    // lower one: 256 and 300 both give 9.
    for (int s = size; s > 0; s >>= 1) levels++;
    // The two smallest levels are left out and the result never falls below 1. A size of 256 has 9
    // levels and gives 7; sizes 4, 2 and 1 all give 1.
    return (levels > 3 ? levels : 3) - 2;
}

// Gathers what the header depends on from the GL configuration and the cvars, so that
// GLSL_GetShaderHeader itself reads neither of them for these values. The values are those of the
// moment of the call, and a program built earlier keeps the ones it was built with.
glslHeaderSettings_t GLSL_CurrentHeaderSettings(void) {
    glslHeaderSettings_t s{};
    s.glslMajor = glRefConfig.glslVersionMajor;
    s.glslMinor = glRefConfig.glslVersionMinor;
    // Both dimensions must be nonzero by now: the header divides 1 by each of them for
    // r_FBufScale.
    s.videoWidth = glConfig.windowWidth;
    s.videoHeight = glConfig.windowHeight;
    s.pbr = r_pbr->integer;
    s.cubeMapping = r_cubeMapping->integer;
    s.cubemapSize = r_cubemapSize->integer;
    return s;
}

// Writes the text that precedes a stage's source, in an order that matters: the version line
// first, as GLSL demands, then the renames for newer language versions, the constants shared with
// the C++ code, the settings, the variant's own defines and last the line reset. Whatever dest
// held before is discarded.
void GLSL_GetShaderHeader(GLenum shaderType, const char *extra, const glslHeaderSettings_t *settings, char *dest, int size) {
    const glslHeaderSettings_t *s = settings;
    char line[512];
    dest[0] = '\0';

    // The highest of three language versions the driver reaches is asked for: 3.30 and 1.50 give
    // 150, 1.40 gives 130, and 1.20 gives 120.
    if (s->glslMajor > 1 || (s->glslMajor == 1 && s->glslMinor >= 50)) {
        Y_strcat(dest, size, "#version 150\n");
    } else if (s->glslMajor == 1 && s->glslMinor >= 30) {
        Y_strcat(dest, size, "#version 130\n");
    } else {
        // In GLSL 1.20 shadow2D returns a vec4, so the macro takes its red channel and the sources
        // can treat the result as one float. The name inside the macro's own body is not expanded
        // again, so this does not recurse.
        Y_strcat(dest, size, "#version 120\n#define shadow2D(a,b) shadow2D(a,b).r \n");
    }
    // The same bound as for version 130 above, so both 130 and 150 get the renames. They let
    // sources written with the older keywords and functions compile under the newer language.
    if (s->glslMajor > 1 || (s->glslMajor == 1 && s->glslMinor >= 30)) {
        if (shaderType == GL_VERTEX_SHADER) {
            Y_strcat(dest, size, "#define attribute in\n");
            Y_strcat(dest, size, "#define varying out\n");
        } else {
            // A varying is an output of the vertex stage but an input here, which is why the two
            // stages need different definitions of the same word.
            Y_strcat(dest, size, "#define varying in\n");
            Y_strcat(dest, size, "out vec4 out_Color;\n");
            Y_strcat(dest, size, "#define gl_FragColor out_Color\n");
            Y_strcat(dest, size, "#define texture2D texture\n");
            Y_strcat(dest, size, "#define textureCubeLod textureLod\n");
            // With a shadow sampler, texture already returns a single float, so no channel is
            // picked here as it is for version 120.
            Y_strcat(dest, size, "#define shadow2D texture\n");
        }
    }

    Y_strcat(dest, size, "#ifndef M_PI\n#define M_PI 3.14159265358979323846\n#endif\n");

    // The enumerators are printed as numbers, so a shader comparing u_DeformGen with these names
    // agrees with the C++ enum even after its values are reordered. A deform that a shader is to
    // handle by name needs a line here as well.
    Com_sprintf(line, sizeof(line),
                "#ifndef deformGen_t\n#define deformGen_t\n#define DGEN_WAVE_SIN %i\n#define DGEN_WAVE_SQUARE %i\n"
                "#define DGEN_WAVE_TRIANGLE %i\n#define DGEN_WAVE_SAWTOOTH %i\n#define DGEN_WAVE_INVERSE_SAWTOOTH %i\n"
                "#define DGEN_BULGE %i\n#define DGEN_MOVE %i\n#endif\n",
                DGEN_WAVE_SIN, DGEN_WAVE_SQUARE, DGEN_WAVE_TRIANGLE, DGEN_WAVE_SAWTOOTH, DGEN_WAVE_INVERSE_SAWTOOTH, DGEN_BULGE,
                DGEN_MOVE);
    Y_strcat(dest, size, line);

    Com_sprintf(line, sizeof(line),
                "#ifndef tcGen_t\n#define tcGen_t\n#define TCGEN_LIGHTMAP %i\n#define TCGEN_TEXTURE %i\n"
                "#define TCGEN_ENVIRONMENT_MAPPED %i\n#define TCGEN_FOG %i\n#define TCGEN_VECTOR %i\n#endif\n",
                TCGEN_LIGHTMAP, TCGEN_TEXTURE, TCGEN_ENVIRONMENT_MAPPED, TCGEN_FOG, TCGEN_VECTOR);
    Y_strcat(dest, size, line);

    // Just the one colour generator is passed on by name; a shader that needs to tell another one
    // apart needs its define added here.
    Com_sprintf(line, sizeof(line), "#ifndef colorGen_t\n#define colorGen_t\n#define CGEN_LIGHTING_DIFFUSE %i\n#endif\n",
                CGEN_LIGHTING_DIFFUSE);
    Y_strcat(dest, size, line);

    Com_sprintf(line, sizeof(line),
                "#ifndef alphaGen_t\n#define alphaGen_t\n#define AGEN_LIGHTING_SPECULAR %i\n#define AGEN_PORTAL %i\n#endif\n",
                AGEN_LIGHTING_SPECULAR, AGEN_PORTAL);
    Y_strcat(dest, size, line);

    // a fragment's window position times this is its place on the screen in 0..1
    Com_sprintf(line, sizeof(line), "#ifndef r_FBufScale\n#define r_FBufScale vec2(%f, %f)\n#endif\n",
                1.0f / (float)s->videoWidth, 1.0f / (float)s->videoHeight);
    // The two factors are fixed in the text with six decimals: a 1920 by 1080 window gives
    // vec2(0.000521, 0.000926). A program built for one window size therefore carries that size
    // until it is built again.
    Y_strcat(dest, size, line);

    if (s->pbr) Y_strcat(dest, size, "#define USE_PBR\n");

    if (s->cubeMapping) {
        // For a cubemapSize of 128 there are 8 levels, and the line reads ROUGHNESS_MIPS float(6).
        // The float() spares the shaders a conversion when they scale a roughness by it.
        Com_sprintf(line, sizeof(line), "#define ROUGHNESS_MIPS float(%d)\n", GLSL_RoughnessMips(s->cubemapSize));
        Y_strcat(dest, size, line);
    }

    // The variant's defines come after the common ones and before the source, so the source can
    // test both. Null is allowed and adds nothing.
    if (extra) Y_strcat(dest, size, extra);

    // the compiler's line numbers count from the source proper
    Y_strcat(dest, size, "#line 0\n");
}

// Builds the complete text of one stage in dest: the header for its type, then either a loose file
// or the built-in source. Returns qfalse when the two together do not fit, and dest then holds no
// source text, so it must not be compiled.
qboolean GLSL_LoadStageText(GLenum shaderType, const char *family, const char *extra, const char *builtin,
                            const glslHeaderSettings_t *settings, char *dest, int size) {
    char filename[GLSL_NAME_SIZE + 32];  // room for a name that is too long
    Com_sprintf(filename, sizeof(filename), "glsl/%s_%s.glsl", family, shaderType == GL_VERTEX_SHADER ? "vp" : "fp");

    // Stays null when r_externalGLSL is off or the file was refused, and null is what selects the
    // built-in text below.
    char *file = nullptr;
    if (r_externalGLSL->integer) {
        // Only a loose file is taken: a text inside an archive may have
        // come with a server's download and would be run by the driver.
        if (ri.FS_FileIsInPAK(filename, nullptr) == 1)
            ri.Printf(PRINTLVL_DEVELOPER, "...refusing '%s' inside an archive\n", filename);
        else
            ri.FS_ReadFile(filename, (void **)&file);
    }
    const char *text;
    if (file) {
        ri.Printf(PRINTLVL_DEVELOPER, "...loading '%s'\n", filename);
        text = file;
    } else {
        ri.Printf(PRINTLVL_DEVELOPER, "...loading built-in '%s'\n", filename);
        text = builtin;
    }

    // The header has to be written first because its length varies with the version, settings and
    // defines, and the fit test measures it in place.
    GLSL_GetShaderHeader(shaderType, extra, settings, dest, size);
    // The 1 is for the terminating zero: a header of 3000 characters and a source of 5000 need
    // 8001 bytes. Testing beforehand means a source is appended whole or not at all, never cut in
    // the middle.
    bool fits = strlen(dest) + strlen(text) + 1 <= (size_t)size;
    if (fits) Y_strcat(dest, size, text);
    // When a file was read, text points into its buffer, so it can be released only after the
    // append. It is released whether the text fitted or not.
    if (file) ri.FS_FreeFile(file);
    return fits ? qtrue : qfalse;
}

// ===========================================================================
// logs, compiling, linking
// ===========================================================================

void GLSL_PrintLog(GLuint object, int kind) {
    // Static, so the function must not be entered by two callers at once.
    static char msgPart[1024];
    GLint length = 0;

    // The kind chooses the query here and the matching read in the lambda below: 0 is a program's
    // log, 1 a shader's log, and anything else a shader's source. For 0 the object must be a
    // program, otherwise a shader.
    if (kind == 0) {
        ri.Printf(PRINTLVL_NORMAL, "Program info log:\n");
        yglGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else if (kind == 1) {
        ri.Printf(PRINTLVL_NORMAL, "Shader info log:\n");
        yglGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        ri.Printf(PRINTLVL_NORMAL, "Shader source:\n");
        yglGetShaderiv(object, GL_SHADER_SOURCE_LENGTH, &length);
    }

    // The GL's length counts the terminating zero and is 0 when there is no text. It also stays 0
    // if the query fails, so that case ends here too.
    if (length <= 0) {
        ri.Printf(PRINTLVL_NORMAL, "None.\n");
        return;
    }

    // one of the GL's calls for each kind, into a buffer of the given size
    auto read = [kind, object](GLsizei bufSize, char *buffer) {
        // Terminated at the front before the call, so a call that fails and writes nothing still
        // leaves a valid empty string; the last byte is set afterwards so that the text ends
        // inside the buffer. Both need bufSize to be at least 1, which the length test above
        // ensures.
        buffer[0] = '\0';
        if (kind == 0)
            yglGetProgramInfoLog(object, bufSize, nullptr, buffer);
        else if (kind == 1)
            yglGetShaderInfoLog(object, bufSize, nullptr, buffer);
        else
            yglGetShaderSource(object, bufSize, nullptr, buffer);
        buffer[bufSize - 1] = '\0';
    };

    // A text this short fits msgPart with its terminator and needs no allocation. A length of 1022
    // goes out here; 1023 already takes the path below.
    if (length < 1023) {
        read(sizeof(msgPart), msgPart);
        ri.Printf(PRINTLVL_NORMAL, "%s\n", msgPart);
        return;
    }

    // a long log goes out in pieces that fit the print buffer
    char *msg = (char *)ri.Malloc(length);
    // The reported length includes the terminator, so a buffer of exactly that many bytes holds
    // the whole text.
    read(length, msg);
    int textLength = (int)strlen(msg);
    // The step is one less than the size of msgPart, because each copy gives its last byte to the
    // terminator. A text of 2500 characters goes out as 1023, 1023 and 454; a step of 1024 would
    // lose one character between pieces.
    for (int i = 0; i < textLength; i += 1023) {
        Y_strncpyz(msgPart, msg + i, sizeof(msgPart));
        ri.Printf(PRINTLVL_NORMAL, "%s", msgPart);
    }
    // The pieces are printed without line ends, since a cut can fall inside a line; the one
    // newline follows the last piece.
    ri.Printf(PRINTLVL_NORMAL, "\n");
    ri.Free(msg);
}

// Compiles one stage and attaches it to the program in place of any before.
static void GLSL_CompileGPUShader(GLuint program, GLuint *prevShader, const char *text, GLenum shaderType) {
    // The new shader is made and checked before the old one is touched, so the program keeps its
    // former stage until there is a compiled replacement.
    GLuint shader = yglCreateShader(shaderType);
    GLint length = (GLint)strlen(text);
    yglShaderSource(shader, 1, &text, &length);
    yglCompileShader(shader);

    // Starting from 0 makes a failed status query count as a failed compile.
    GLint compiled = 0;
    yglGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        // The source goes out ahead of the log, with the header in front that was joined to it.
        // The compiler's line numbers refer to the part after the header's line reset, not to the
        // top of this printout.
        GLSL_PrintLog(shader, 2);
        GLSL_PrintLog(shader, 1);
        ri.Error(ERRLVL_DROP, "Couldn't compile shader");
    }

    // Zero in a cleared record means there is no earlier stage. Otherwise it is detached first,
    // because the GL merely marks an attached shader for deletion and keeps it alive until it is
    // detached.
    if (*prevShader) {
        yglDetachShader(program, *prevShader);
        yglDeleteShader(*prevShader);
    }
    yglAttachShader(program, shader);
    *prevShader = shader;
}

// The attribute names by location; 6 has none.
static const char *const glslAttributeNames[ATTR_INDEX_COUNT] = {
    "attr_Position", "attr_TexCoord0",  "attr_TexCoord1",   "attr_Tangent",    "attr_Normal",
    "attr_Color",    nullptr,           "attr_LightDirection", "attr_BoneIndexes", "attr_BoneWeights",
    "attr_Position2", "attr_Tangent2",  "attr_Normal2",
};
// The order the locations are bound in.
static const int glslAttributeOrder[] = {
    ATTR_INDEX_POSITION,      ATTR_INDEX_TEXCOORD,     ATTR_INDEX_LIGHTCOORD,   ATTR_INDEX_TANGENT,
    ATTR_INDEX_NORMAL,        ATTR_INDEX_COLOR,        ATTR_INDEX_LIGHTDIRECTION, ATTR_INDEX_BONE_INDEXES,
    ATTR_INDEX_BONE_WEIGHTS,  ATTR_INDEX_POSITION2,    ATTR_INDEX_NORMAL2,      ATTR_INDEX_TANGENT2,
};

// Makes a linked program in the given record from one family's two texts. It returns qfalse only
// when a text does not fit its buffer; a failed compile or link goes through ri.Error instead. The
// record's shader objects must be zero or belong to the program, since the compile step detaches
// and deletes nonzero ones. Uniform locations and the value cache are not set up here:
// GLSL_InitUniforms has to follow.
qboolean GLSL_InitGPUShader(glslProgram_t *program, const char *name, uint32_t attributeMask, const char *extra,
                            const char *vertexText, const char *fragmentText) {
    // both texts first: a failure makes no GL object
    static char vpCode[GLSL_TEXT_SIZE], fpCode[GLSL_TEXT_SIZE];
    // Taken once for both stages, so they get the same language version and constants; stages with
    // different versions might not link.
    glslHeaderSettings_t settings = GLSL_CurrentHeaderSettings();
    // The extra defines go to both stages, so a feature that passes data between them is switched
    // on or off on both sides together.
    if (!GLSL_LoadStageText(GL_VERTEX_SHADER, name, extra, vertexText, &settings, vpCode, sizeof(vpCode))) return qfalse;
    if (!GLSL_LoadStageText(GL_FRAGMENT_SHADER, name, extra, fragmentText, &settings, fpCode, sizeof(fpCode))) return qfalse;

    ri.Printf(PRINTLVL_DEVELOPER, "------- GPU shader -------\n");

    // Checked before the copy, which would otherwise shorten the name, and before any GL object is
    // made. A name that fills the array exactly is refused too, as there is no room for the
    // terminator.
    if (strlen(name) >= sizeof(program->name)) ri.Error(ERRLVL_DROP, "GLSL_InitGPUShader2: \"%s\" is too long", name);

    Y_strncpyz(program->name, name, sizeof(program->name));
    program->programObject = yglCreateProgram();
    // Kept with the program as the record of which attributes it was built to take.
    program->attributeMask = attributeMask;

    GLSL_CompileGPUShader(program->programObject, &program->vertexShaderObject, vpCode, GL_VERTEX_SHADER);
    GLSL_CompileGPUShader(program->programObject, &program->fragmentShaderObject, fpCode, GL_FRAGMENT_SHADER);

    // Locations must be bound before the link, since a binding takes effect only when the program
    // is linked. Bit n of the mask stands for location n: a mask with bit 1 set binds
    // attr_TexCoord0 to location 1. Fixed locations let the same vertex arrays serve different
    // programs. Location 6 has no name and must stay out of the order table.
    for (int location : glslAttributeOrder)
        if (attributeMask & (1u << location)) yglBindAttribLocation(program->programObject, location, glslAttributeNames[location]);

    yglLinkProgram(program->programObject);
    // As with the compile status, a query that fails leaves 0 and is treated as a failed link.
    GLint linked = 0;
    yglGetProgramiv(program->programObject, GL_LINK_STATUS, &linked);
    if (!linked) {
        GLSL_PrintLog(program->programObject, 0);
        ri.Error(ERRLVL_DROP, "shaders failed to link");
    }
    return qtrue;
}

// ===========================================================================
// uniforms
// ===========================================================================

// Bytes a uniform's cached value takes.
static int GLSL_UniformRoom(int type) {
    // GLSL_InitUniforms lays the cache out with these sizes and the setters copy by the same
    // types, so a new uniform type needs its size here; the default of 0 would let its value
    // overlap the next one.
    switch (type) {
    case UNIFORM_INT: return (int)sizeof(GLint);
    case UNIFORM_FLOAT: return (int)sizeof(GLfloat);
    case UNIFORM_FLOAT5: return (int)sizeof(vec_t) * 5;
    case UNIFORM_VEC2: return (int)sizeof(vec_t) * 2;
    case UNIFORM_VEC3: return (int)sizeof(vec_t) * 3;
    case UNIFORM_VEC4: return (int)sizeof(vec_t) * 4;
    case UNIFORM_MAT4: return (int)sizeof(mat4_t);
    // Room for the largest bone array the programs can take, which is why the bone setter refuses
    // more matrices than this. The maximum must not change between laying out a cache and using
    // it.
    case UNIFORM_MAT4_BONE_MATRIX: return (int)sizeof(mat4_t) * glRefConfig.maxAnimatedBones;
    default: return 0;
    }
}

// Asks the linked program for each uniform in the table and packs a cache with room for just those
// it has. It must run after the link, which is what assigns locations, and before the first
// setter, which relies on both the locations and the cache.
void GLSL_InitUniforms(glslProgram_t *program) {
    int size = 0;
    for (int i = 0; i < UNIFORM_COUNT; i++) {
        program->uniformLocations[i] = yglGetUniformLocation(program->programObject, uniformsInfo[i].name);
        // The GL answers -1 for a name the program lacks or that its compiler dropped as unused.
        // Such a row gets no offset and no room, so its offset must not be used without testing
        // the location first.
        if (program->uniformLocations[i] == -1) continue;
        // Offsets follow table order: a program with just an int, then a matrix, then a vec4 gets
        // 0, 4 and 68. They must fit int16_t; the bone array, by far the largest entry, is the
        // last row of the table, so its size is not part of another uniform's offset.
        program->uniformValueOffsets[i] = (int16_t)size;
        size += GLSL_UniformRoom(uniformsInfo[i].type);
    }
    // zero-filled, as the GL's own uniforms start
    program->uniformValueCache = (char *)ri.Malloc(size);
    // Because the cache matches the GL's starting values, a setter whose first value is zero can
    // skip the call. With garbage here a value could look as if it had been sent already.
    memset(program->uniformValueCache, 0, size);
}

void GLSL_ShowProgramUniforms(GLuint programObject) {
    GLint count = 0;
    yglGetProgramiv(programObject, GL_ACTIVE_UNIFORMS, &count);
    char uniformName[1000];
    for (int i = 0; i < count; i++) {
        GLint size = 0;
        GLenum type = 0;
        // Emptied first and closed at the end after the query, so the print below gets a
        // terminated string even if the query writes nothing.
        uniformName[0] = '\0';
        yglGetActiveUniform(programObject, i, sizeof(uniformName), nullptr, &size, &type, uniformName);
        uniformName[sizeof(uniformName) - 1] = '\0';
        ri.Printf(PRINTLVL_DEVELOPER, "active uniform: '%s'\n", uniformName);
    }
}

// Comes last in building a program, so an error raised by any earlier step, the sampler settings
// included, is picked up while it is still clear which program caused it.
void GLSL_FinishGPUShader(glslProgram_t *program) {
    GLSL_ShowProgramUniforms(program->programObject);
    GL_CheckErrors();
}

void GLSL_DeleteGPUShader(glslProgram_t *program) {
    // A record that was never built has no program object, which lets the shutdown pass whole
    // arrays, skipped variants included.
    if (!program->programObject) return;
    // Detaching before deleting lets the shader go at once instead of staying marked until the
    // program is gone.
    if (program->vertexShaderObject) {
        yglDetachShader(program->programObject, program->vertexShaderObject);
        yglDeleteShader(program->vertexShaderObject);
    }
    if (program->fragmentShaderObject) {
        yglDetachShader(program->programObject, program->fragmentShaderObject);
        yglDeleteShader(program->fragmentShaderObject);
    }
    yglDeleteProgram(program->programObject);
    if (program->uniformValueCache) ri.Free(program->uniformValueCache);
    // Clearing the record makes a second delete harmless, and a later GLSL_InitGPUShader finds no
    // old stages to detach. The cache pointer must be freed before this, as it is lost here.
    memset(program, 0, sizeof(*program));
}

void GLSL_BindProgram(glslProgram_t *program) {
    if (r_logFile->integer) GLimp_LogComment(va("--- GLSL_BindProgram( %s ) ---\n", program ? program->name : "NULL"));
    // Null binds program 0, that is, none. The counter goes up only when GL_UseProgram returns
    // true.
    if (GL_UseProgram(program ? program->programObject : 0)) backEnd.pc.c_glslShaderBinds++;
}

// The cached value of a uniform when the program declares it and the
// setter's type is the row's; null otherwise (with the warning for a type).
static void *GLSL_UniformSlot(glslProgram_t *program, int uniformNum, int type, const char *setter) {
    // The location is tested first because an absent uniform has no valid offset. It also means
    // that a wrong type goes unreported for a uniform the program lacks, and that callers may set
    // uniforms without knowing which variant declares them.
    if (program->uniformLocations[uniformNum] == -1) return nullptr;
    if (uniformsInfo[uniformNum].type != type) {
        ri.Printf(PRINTLVL_WARNING, "%s: wrong type for uniform %i in program %s\n", setter, uniformNum, program->name);
        return nullptr;
    }
    // The pointer leads into the program's own cache; the setters cast it to the type that was
    // just checked.
    return program->uniformValueCache + program->uniformValueOffsets[uniformNum];
}

// True when the n floats differ; a NaN on either side counts as equal.
static bool GLSL_FloatsDiffer(const float *cached, const float *value, int n) {
    // Both comparisons are false for a NaN, so a setter given one keeps the former value and sends
    // nothing. Likewise -0.0 equals 0.0 and is not sent.
    for (int i = 0; i < n; i++)
        if (cached[i] < value[i] || cached[i] > value[i]) return true;
    return false;
}

// The pattern of all the setters: find the cached value, stop if it is missing or already equal,
// otherwise store and send. The call names the program, so it need not be bound, which
// GLSL_InitGPUShaders relies on when it sets the samplers. A value sent to the GL around these
// setters would leave the cache stale, and a later set could be skipped wrongly.
void GLSL_SetUniformInt(glslProgram_t *program, int uniformNum, GLint value) {
    GLint *cached = (GLint *)GLSL_UniformSlot(program, uniformNum, UNIFORM_INT, "GLSL_SetUniformInt");
    if (!cached || *cached == value) return;
    *cached = value;
    yglProgramUniform1iEXT(program->programObject, program->uniformLocations[uniformNum], value);
}

void GLSL_SetUniformFloat(glslProgram_t *program, int uniformNum, GLfloat value) {
    GLfloat *cached = (GLfloat *)GLSL_UniformSlot(program, uniformNum, UNIFORM_FLOAT, "GLSL_SetUniformFloat");
    // Compared through the helper and not with ==, so that a NaN is treated as it is in the vector
    // setters.
    if (!cached || !GLSL_FloatsDiffer(cached, &value, 1)) return;
    *cached = value;
    yglProgramUniform1fEXT(program->programObject, program->uniformLocations[uniformNum], value);
}

void GLSL_SetUniformVec2(glslProgram_t *program, int uniformNum, const vec2_t v) {
    vec_t *cached = (vec_t *)GLSL_UniformSlot(program, uniformNum, UNIFORM_VEC2, "GLSL_SetUniformVec2");
    // A change in one component is enough to store and send the whole vector.
    if (!cached || !GLSL_FloatsDiffer(cached, v, 2)) return;
    memcpy(cached, v, sizeof(vec_t) * 2);
    yglProgramUniform2fEXT(program->programObject, program->uniformLocations[uniformNum], v[0], v[1]);
}

void GLSL_SetUniformVec3(glslProgram_t *program, int uniformNum, const vec3_t v) {
    vec_t *cached = (vec_t *)GLSL_UniformSlot(program, uniformNum, UNIFORM_VEC3, "GLSL_SetUniformVec3");
    if (!cached || !GLSL_FloatsDiffer(cached, v, 3)) return;
    memcpy(cached, v, sizeof(vec_t) * 3);
    yglProgramUniform3fEXT(program->programObject, program->uniformLocations[uniformNum], v[0], v[1], v[2]);
}

void GLSL_SetUniformVec4(glslProgram_t *program, int uniformNum, const vec4_t v) {
    vec_t *cached = (vec_t *)GLSL_UniformSlot(program, uniformNum, UNIFORM_VEC4, "GLSL_SetUniformVec4");
    if (!cached || !GLSL_FloatsDiffer(cached, v, 4)) return;
    memcpy(cached, v, sizeof(vec_t) * 4);
    yglProgramUniform4fEXT(program->programObject, program->uniformLocations[uniformNum], v[0], v[1], v[2], v[3]);
}

void GLSL_SetUniformFloat5(glslProgram_t *program, int uniformNum, const float v[5]) {
    vec_t *cached = (vec_t *)GLSL_UniformSlot(program, uniformNum, UNIFORM_FLOAT5, "GLSL_SetUniformFloat5");
    if (!cached || !GLSL_FloatsDiffer(cached, v, 5)) return;
    memcpy(cached, v, sizeof(vec_t) * 5);
    // Sent as an array of five floats, not as a vector, so the shader has to declare it as a float
    // array.
    yglProgramUniform1fvEXT(program->programObject, program->uniformLocations[uniformNum], 5, v);
}

void GLSL_SetUniformMat4(glslProgram_t *program, int uniformNum, const mat4_t matrix) {
    vec_t *cached = (vec_t *)GLSL_UniformSlot(program, uniformNum, UNIFORM_MAT4, "GLSL_SetUniformMat4");
    // Here a true result means equal, the reverse of GLSL_FloatsDiffer, hence no negation.
    if (!cached || Mat4Compare(cached, matrix)) return;
    Mat4Copy(matrix, cached);
    // GL_FALSE passes the matrix on untransposed: the GL reads the sixteen floats column by
    // column.
    yglProgramUniformMatrix4fvEXT(program->programObject, program->uniformLocations[uniformNum], 1, GL_FALSE, matrix);
}

void GLSL_SetUniformMat4BoneMatrix(glslProgram_t *program, int uniformNum, const mat4_t *matrices, int numMatricies) {
    const char *setter = "GLSL_SetUniformMat4BoneMatrix";
    vec_t *cached = (vec_t *)GLSL_UniformSlot(program, uniformNum, UNIFORM_MAT4_BONE_MATRIX, setter);
    if (!cached) return;
    // The cache holds exactly maxAnimatedBones matrices, and a longer copy would run past its end.
    // The whole call is refused, not cut down, so the program keeps its former bones.
    if (numMatricies > glRefConfig.maxAnimatedBones) {
        ri.Printf(PRINTLVL_WARNING, "%s: too many matricies (%d/%d) for uniform %i in program %s\n", setter, numMatricies,
                  glRefConfig.maxAnimatedBones, uniformNum, program->name);
        return;
    }
    // A negative count would turn into an enormous size once converted to size_t.
    if (numMatricies <= 0) return;
    size_t bytes = sizeof(mat4_t) * numMatricies;
    // Just the matrices passed in are compared and stored. After a set of 40 and then one of 20,
    // entries 20 to 39 still hold the earlier values, in the cache and in the GL alike. The
    // comparison is by bytes, so unlike the float setters it tells -0.0 from 0.0.
    if (!memcmp(matrices, cached, bytes)) return;
    memcpy(cached, matrices, bytes);
    yglProgramUniformMatrix4fvEXT(program->programObject, program->uniformLocations[uniformNum], numMatricies, GL_FALSE,
                                  &matrices[0][0]);
}

// ===========================================================================
// the catalogue
// ===========================================================================

// Appends "#define MAX_GLSL_BONES n" with USE_BONE_ANIMATION.
static void GLSL_AddBoneDefines(char *defines, int size) {
    // The shader's array length is the same maximum that sizes the cache and bounds
    // GLSL_SetUniformMat4BoneMatrix, so an accepted count fits in all three.
    Y_strcat(defines, size, va("#define USE_BONE_ANIMATION\n#define MAX_GLSL_BONES %d\n", glRefConfig.maxAnimatedBones));
}

// Turns the bits of an index into the defines and the attribute mask of that variant. The Variant
// functions share this contract: defines arrives empty and is appended to, and false means the
// combination is not built, which leaves its record unused. GLSL_GetGenericShaderProgram makes its
// index from the same bits.
static bool GLSL_GenericVariant(int index, uint32_t *mask, char *defines, int size) {
    bool vertexAnimation = index & GENERICDEF_USE_VERTEX_ANIMATION, bones = index & GENERICDEF_USE_BONE_ANIMATION;
    // A surface is animated either between two vertex frames or by bones, so the combination is
    // dropped instead of being compiled for nothing.
    if (vertexAnimation && bones) return false;
    // Without bones the shader's array would have length zero.
    if (bones && !glRefConfig.maxAnimatedBones) return false;

    *mask = ATTR_POSITION | ATTR_TEXCOORD | ATTR_LIGHTCOORD | ATTR_NORMAL | ATTR_COLOR;
    if (index & GENERICDEF_USE_DEFORM_VERTEXES) Y_strcat(defines, size, "#define USE_DEFORM_VERTEXES\n");
    if (index & GENERICDEF_USE_TCGEN_AND_TCMOD) {
        Y_strcat(defines, size, "#define USE_TCGEN\n");
        Y_strcat(defines, size, "#define USE_TCMOD\n");
    }
    // Each kind of animation adds its own inputs: a second position and normal to blend with, or
    // the bone indexes and weights. A define without its attributes would leave those inputs
    // without their fixed locations.
    if (vertexAnimation) {
        Y_strcat(defines, size, "#define USE_VERTEX_ANIMATION\n");
        *mask |= ATTR_POSITION2 | ATTR_NORMAL2;
    } else if (bones) {
        GLSL_AddBoneDefines(defines, size);
        *mask |= ATTR_BONE_INDEXES | ATTR_BONE_WEIGHTS;
    }
    if (index & GENERICDEF_USE_FOG) Y_strcat(defines, size, "#define USE_FOG\n");
    if (index & GENERICDEF_USE_RGBAGEN) Y_strcat(defines, size, "#define USE_RGBAGEN\n");
    return true;
}

static bool GLSL_TextureColorVariant(int, uint32_t *mask, char *, int) {
    *mask = ATTR_POSITION | ATTR_TEXCOORD;
    return true;
}

// The same exclusions as for the generic family, but with fog's own bits, which must not be mixed
// with the GENERICDEF ones.
static bool GLSL_FogVariant(int index, uint32_t *mask, char *defines, int size) {
    bool vertexAnimation = index & FOGDEF_USE_VERTEX_ANIMATION, bones = index & FOGDEF_USE_BONE_ANIMATION;
    if (vertexAnimation && bones) return false;
    if (bones && !glRefConfig.maxAnimatedBones) return false;

    *mask = ATTR_POSITION | ATTR_TEXCOORD | ATTR_NORMAL;
    if (index & FOGDEF_USE_DEFORM_VERTEXES) Y_strcat(defines, size, "#define USE_DEFORM_VERTEXES\n");
    if (vertexAnimation) {
        Y_strcat(defines, size, "#define USE_VERTEX_ANIMATION\n");
        *mask |= ATTR_POSITION2 | ATTR_NORMAL2;
    } else if (bones) {
        GLSL_AddBoneDefines(defines, size);
        *mask |= ATTR_BONE_INDEXES | ATTR_BONE_WEIGHTS;
    }
    return true;
}

static bool GLSL_DlightVariant(int index, uint32_t *mask, char *defines, int size) {
    *mask = ATTR_POSITION | ATTR_TEXCOORD | ATTR_NORMAL;
    if (index & DLIGHTDEF_USE_DEFORM_VERTEXES) Y_strcat(defines, size, "#define USE_DEFORM_VERTEXES\n");
    return true;
}

static bool GLSL_ShadowFillVariant(int index, uint32_t *mask, char *defines, int size) {
    *mask = ATTR_POSITION | ATTR_TEXCOORD | ATTR_NORMAL;
    // The index is compared as a whole here, not bit by bit: the variants are alternatives, so no
    // combination has to be ruled out. Any other index gives the plain program.
    if (index == SHADOWFILLDEF_VERTEX_ANIMATION) {
        Y_strcat(defines, size, "#define USE_VERTEX_ANIMATION\n");
        *mask |= ATTR_POSITION2 | ATTR_NORMAL2;
    } else if (index == SHADOWFILLDEF_BONE_ANIMATION) {
        // The mask has already been written, but the caller ignores it when the variant is
        // refused.
        if (!glRefConfig.maxAnimatedBones) return false;
        GLSL_AddBoneDefines(defines, size);
        *mask |= ATTR_BONE_INDEXES | ATTR_BONE_WEIGHTS;
    }
    return true;
}

static bool GLSL_PshadowVariant(int, uint32_t *mask, char *defines, int size) {
    *mask = ATTR_POSITION | ATTR_NORMAL;
    Y_strcat(defines, size, "#define USE_PCF\n#define USE_DISCARD\n");
    return true;
}

// Works out one lightall variant from its index and from the cvars as they stand at build time.
// The light type is a small number in the masked bits, while the other features are single bits.
// Changing one of the cvars has no effect on programs already built.
static bool GLSL_LightallVariant(int index, uint32_t *mask, char *defines, int size) {
    int lightType = index & LIGHTDEF_LIGHTTYPE_MASK;
    bool vertexAnimation = index & LIGHTDEF_ENTITY_VERTEX_ANIMATION, bones = index & LIGHTDEF_ENTITY_BONE_ANIMATION;
    bool parallax = index & LIGHTDEF_USE_PARALLAXMAP, sunShadow = index & LIGHTDEF_USE_SHADOWMAP;
    // Variants that the current settings cannot use are skipped, which saves compile time in the
    // largest job of the start-up.
    if (parallax && !r_parallaxMapping->integer) return false;
    // A sun shadow needs a surface that is lit in some way, and a sunlight mode that is on.
    if (sunShadow && (!lightType || !r_sunlightMode->integer)) return false;
    if (vertexAnimation && bones) return false;
    if (bones && !glRefConfig.maxAnimatedBones) return false;

    // With neither normal nor specular maps, the lit variants take the cheaper path, which also
    // leaves out the deluxe map below.
    bool fastLight = !r_normalMapping->integer && !r_specularMapping->integer;
    *mask = ATTR_POSITION | ATTR_TEXCOORD | ATTR_NORMAL | ATTR_COLOR;

    // Depends on the cvar alone, so it applies to unlit variants too. The sun shadow step further
    // down may add the same define again, which the preprocessor accepts because the two are
    // identical.
    if (r_dlightMode->integer >= 2) Y_strcat(defines, size, "#define USE_SHADOWMAP\n");
    if (glRefConfig.swizzleNormalMaps) Y_strcat(defines, size, "#define SWIZZLE_NORMALMAP\n");

    if (lightType) {
        Y_strcat(defines, size, "#define USE_LIGHT\n");
        if (fastLight) Y_strcat(defines, size, "#define USE_FAST_LIGHT\n");
        // The type was masked out as a number, so exactly one of the cases can apply. An index
        // without a light type skips this whole block and with it the normal, specular and gloss
        // defines.
        switch (lightType) {
        case LIGHTDEF_USE_LIGHTMAP:
            Y_strcat(defines, size, "#define USE_LIGHTMAP\n");
            // The light direction attribute is in the mask either way; this decides only whether
            // the direction is also read from a map.
            if (r_deluxeMapping->integer && !fastLight) Y_strcat(defines, size, "#define USE_DELUXEMAP\n");
            *mask |= ATTR_LIGHTCOORD | ATTR_LIGHTDIRECTION;
            break;
        case LIGHTDEF_USE_LIGHT_VECTOR: Y_strcat(defines, size, "#define USE_LIGHT_VECTOR\n"); break;
        case LIGHTDEF_USE_LIGHT_VERTEX:
            Y_strcat(defines, size, "#define USE_LIGHT_VERTEX\n");
            *mask |= ATTR_LIGHTDIRECTION;
            break;
        }
        if (r_normalMapping->integer) {
            Y_strcat(defines, size, "#define USE_NORMALMAP\n");
            // parallax needs the plain vertices its height search assumes
            if (parallax && !vertexAnimation && !bones && r_parallaxMapping->integer) {
                Y_strcat(defines, size, "#define USE_PARALLAXMAP\n");
                // A setting of 1 gives plain parallax; 2 or more adds the relief define on top of
                // it, not in its place.
                if (r_parallaxMapping->integer > 1) Y_strcat(defines, size, "#define USE_RELIEFMAP\n");
            }
            *mask |= ATTR_TANGENT;
        }
        if (r_specularMapping->integer) Y_strcat(defines, size, "#define USE_SPECULARMAP\n");
        // The two are alternatives: the r_deluxeSpecular value reaches the shader only when cube
        // mapping is off and the value is above a tiny threshold that screens out zero.
        if (r_cubeMapping->integer)
            Y_strcat(defines, size, "#define USE_CUBEMAP\n");
        else if (r_deluxeSpecular->value > 0.000001f)
            Y_strcat(defines, size, va("#define r_deluxeSpecular %f\n", r_deluxeSpecular->value));
        // One define is always chosen; any value but 1, 2 or 3 falls back to GLOSS_IS_GLOSS.
        switch (r_glossType->integer) {
        case 1: Y_strcat(defines, size, "#define GLOSS_IS_SMOOTHNESS\n"); break;
        case 2: Y_strcat(defines, size, "#define GLOSS_IS_ROUGHNESS\n"); break;
        case 3: Y_strcat(defines, size, "#define GLOSS_IS_SHININESS\n"); break;
        default: Y_strcat(defines, size, "#define GLOSS_IS_GLOSS\n"); break;
        }
    }

    if (sunShadow) {
        Y_strcat(defines, size, "#define USE_SHADOWMAP\n");
        // The mode is known to be nonzero here. Modes 1 and 2 each add a define; any other leaves
        // the shadow map define alone.
        if (r_sunlightMode->integer == 1)
            Y_strcat(defines, size, "#define SHADOWMAP_MODULATE\n");
        else if (r_sunlightMode->integer == 2)
            Y_strcat(defines, size, "#define USE_PRIMARY_LIGHT\n");
    }
    if (index & LIGHTDEF_USE_TCGEN_AND_TCMOD) {
        Y_strcat(defines, size, "#define USE_TCGEN\n");
        Y_strcat(defines, size, "#define USE_TCMOD\n");
    }
    if (vertexAnimation) {
        Y_strcat(defines, size, "#define USE_VERTEX_ANIMATION\n#define USE_MODELMATRIX\n");
        *mask |= ATTR_POSITION2 | ATTR_NORMAL2;
        // The second frame needs its own tangent to blend with when normal maps are on.
        if (r_normalMapping->integer) *mask |= ATTR_TANGENT2;
    } else if (bones) {
        // Both kinds of animated entity ask for the model matrix; a variant with neither goes
        // without it.
        Y_strcat(defines, size, "#define USE_MODELMATRIX\n");
        GLSL_AddBoneDefines(defines, size);
        *mask |= ATTR_BONE_INDEXES | ATTR_BONE_WEIGHTS;
    }
    return true;
}

// The screen-space programs: a quad with texture coordinates.
static bool GLSL_ScreenVariant(int, uint32_t *mask, char *, int) {
    *mask = ATTR_POSITION | ATTR_TEXCOORD;
    return true;
}

static bool GLSL_CalcLevelsVariant(int index, uint32_t *mask, char *defines, int size) {
    *mask = ATTR_POSITION | ATTR_TEXCOORD;
    // Just the first of the records gets the define; the others are built without it.
    if (index == 0) Y_strcat(defines, size, "#define FIRST_PASS\n");
    return true;
}

static bool GLSL_ShadowMaskVariant(int, uint32_t *mask, char *defines, int size) {
    *mask = ATTR_POSITION | ATTR_TEXCOORD;
    // The filter levels add up: a setting of 2 gets both defines, 1 only the first.
    if (r_shadowFilter->integer >= 1) Y_strcat(defines, size, "#define USE_SHADOW_FILTER\n");
    if (r_shadowFilter->integer >= 2) Y_strcat(defines, size, "#define USE_SHADOW_FILTER2\n");
    // The integer form is tested, so a distance such as 0.5 counts as off here, although its value
    // is still written out below.
    if (r_shadowCascadeZFar->integer != 0) Y_strcat(defines, size, "#define USE_SHADOW_CASCADE\n");
    // Written into the text as a constant, so a new shadow map size reaches this program only when
    // it is built again.
    Y_strcat(defines, size, va("#define r_shadowMapSize %f\n", r_shadowMapSize->value));
    Y_strcat(defines, size, va("#define r_shadowCascadeZFar %f\n", r_shadowCascadeZFar->value));
    return true;
}

static bool GLSL_DepthBlurVariant(int index, uint32_t *mask, char *defines, int size) {
    *mask = ATTR_POSITION | ATTR_TEXCOORD;
    // The direction bit picks one of two defines, so each variant blurs along a single axis and a
    // full blur takes a pass of each.
    Y_strcat(defines, size, index & DEPTHBLURDEF_VERTICAL ? "#define USE_VERTICAL_BLUR\n" : "#define USE_HORIZONTAL_BLUR\n");
    // The bit means the absence of depth, so the define is added when it is clear.
    if (!(index & DEPTHBLURDEF_NO_DEPTH)) Y_strcat(defines, size, "#define USE_DEPTH\n");
    return true;
}

// One accessor per family, so that a table row can treat an array of programs and a single one
// alike: the build loop takes a pointer to the first record and a count. The count in the row must
// not exceed the records behind the pointer.
static glslProgram_t *GLSL_GenericRecords(void) { return tr.genericPrograms; }
static glslProgram_t *GLSL_TextureColorRecords(void) { return &tr.textureColorProgram; }
static glslProgram_t *GLSL_FogRecords(void) { return tr.fogPrograms; }
static glslProgram_t *GLSL_DlightRecords(void) { return tr.dlightPrograms; }
static glslProgram_t *GLSL_ShadowFillRecords(void) { return tr.shadowFillPrograms; }
static glslProgram_t *GLSL_PshadowRecords(void) { return &tr.pshadowProgram; }
static glslProgram_t *GLSL_LightallRecords(void) { return tr.lightallPrograms; }
static glslProgram_t *GLSL_Down4xRecords(void) { return &tr.down4xProgram; }
static glslProgram_t *GLSL_BokehRecords(void) { return &tr.bokehProgram; }
static glslProgram_t *GLSL_TonemapRecords(void) { return &tr.tonemapProgram; }
static glslProgram_t *GLSL_CalcLevelsRecords(void) { return tr.calcLevelsPrograms; }
static glslProgram_t *GLSL_ShadowMaskRecords(void) { return &tr.shadowMaskProgram; }
static glslProgram_t *GLSL_SsaoRecords(void) { return &tr.ssaoProgram; }
static glslProgram_t *GLSL_DepthBlurRecords(void) { return tr.depthBlurPrograms; }

// The families in the order they are built. "generic" is counted as "gen",
// "lightall" as "light", every other as "etc".
const glslFamily_t glslFamilies[] = {
    {"generic", fallbackShader_generic_vp, fallbackShader_generic_fp, GENERICDEF_COUNT, GLSL_GenericRecords, GLSL_GenericVariant,
     {{UNIFORM_DIFFUSEMAP, TEXUNIT_DIFFUSE}, {UNIFORM_LIGHTMAP, TEXUNIT_LIGHTMAP}}, 2, "Could not load generic shader!"},
    {"texturecolor", fallbackShader_texturecolor_vp, fallbackShader_texturecolor_fp, 1, GLSL_TextureColorRecords,
     GLSL_TextureColorVariant, {{UNIFORM_TEXTUREMAP, TEXUNIT_DIFFUSE}}, 1, "Could not load texturecolor shader!"},
    {"fogpass", fallbackShader_fogpass_vp, fallbackShader_fogpass_fp, FOGDEF_COUNT, GLSL_FogRecords, GLSL_FogVariant, {}, 0,
     "Could not load fogpass shader!"},
    {"dlight", fallbackShader_dlight_vp, fallbackShader_dlight_fp, DLIGHTDEF_COUNT, GLSL_DlightRecords, GLSL_DlightVariant,
     {{UNIFORM_DIFFUSEMAP, TEXUNIT_DIFFUSE}}, 1, "Could not load dlight shader!"},
    {"lightall", fallbackShader_lightall_vp, fallbackShader_lightall_fp, LIGHTDEF_COUNT, GLSL_LightallRecords, GLSL_LightallVariant,
     {{UNIFORM_DIFFUSEMAP, TEXUNIT_DIFFUSE},
      {UNIFORM_LIGHTMAP, TEXUNIT_LIGHTMAP},
      {UNIFORM_NORMALMAP, TEXUNIT_NORMALMAP},
      {UNIFORM_DELUXEMAP, TEXUNIT_DELUXEMAP},
      {UNIFORM_SPECULARMAP, TEXUNIT_SPECULARMAP},
      {UNIFORM_SHADOWMAP, TEXUNIT_SHADOWMAP},
      {UNIFORM_CUBEMAP, TEXUNIT_CUBEMAP}},
     7, "Could not load lightall shader!"},
    {"shadowfill", fallbackShader_shadowfill_vp, fallbackShader_shadowfill_fp, SHADOWFILLDEF_COUNT, GLSL_ShadowFillRecords,
     GLSL_ShadowFillVariant, {}, 0, "Could not load shadowfill shader!"},
    {"pshadow", fallbackShader_pshadow_vp, fallbackShader_pshadow_fp, 1, GLSL_PshadowRecords, GLSL_PshadowVariant,
     {{UNIFORM_SHADOWMAP, TEXUNIT_DIFFUSE}}, 1, "Could not load pshadow shader!"},
    {"down4x", fallbackShader_texturecolor_vp, fallbackShader_down4x_fp, 1, GLSL_Down4xRecords, GLSL_ScreenVariant,
     {{UNIFORM_TEXTUREMAP, TEXUNIT_DIFFUSE}}, 1, "Could not load down4x shader!"},
    {"bokeh", fallbackShader_texturecolor_vp, fallbackShader_bokeh_fp, 1, GLSL_BokehRecords, GLSL_ScreenVariant,
     {{UNIFORM_TEXTUREMAP, TEXUNIT_DIFFUSE}}, 1, "Could not load bokeh shader!"},
    {"tonemap", fallbackShader_tonemap_vp, fallbackShader_tonemap_fp, 1, GLSL_TonemapRecords, GLSL_ScreenVariant,
     {{UNIFORM_TEXTUREMAP, TEXUNIT_DIFFUSE}, {UNIFORM_LEVELSMAP, TEXUNIT_LIGHTMAP}}, 2, "Could not load tonemap shader!"},
    {"calclevels4x", fallbackShader_texturecolor_vp, fallbackShader_calclevels4x_fp, ARRAY_LEN(tr.calcLevelsPrograms),
     GLSL_CalcLevelsRecords, GLSL_CalcLevelsVariant, {{UNIFORM_TEXTUREMAP, TEXUNIT_DIFFUSE}}, 1,
     "Could not load calclevels4x shader!"},
    {"shadowmask", fallbackShader_shadowmask_vp, fallbackShader_shadowmask_fp, 1, GLSL_ShadowMaskRecords, GLSL_ShadowMaskVariant,
     {{UNIFORM_SCREENDEPTHMAP, TEXUNIT_DIFFUSE},
      {UNIFORM_SHADOWMAP, TEXUNIT_SHADOWMAP},
      {UNIFORM_SHADOWMAP2, TEXUNIT_DELUXEMAP},
      {UNIFORM_SHADOWMAP3, TEXUNIT_LIGHTMAP},
      {UNIFORM_SHADOWMAP4, TEXUNIT_CUBEMAP}},
     5, "Could not load shadowmask shader!"},
    {"ssao", fallbackShader_ssao_vp, fallbackShader_ssao_fp, 1, GLSL_SsaoRecords, GLSL_ScreenVariant,
     {{UNIFORM_SCREENDEPTHMAP, TEXUNIT_DIFFUSE}}, 1, "Could not load ssao shader!"},
    {"depthBlur", fallbackShader_depthBlur_vp, fallbackShader_depthBlur_fp, DEPTHBLURDEF_COUNT, GLSL_DepthBlurRecords,
     GLSL_DepthBlurVariant, {{UNIFORM_SCREENIMAGEMAP, TEXUNIT_DIFFUSE}, {UNIFORM_SCREENDEPTHMAP, TEXUNIT_LIGHTMAP}}, 2,
     "Could not load depthBlur shader!"},
};
// Taken from the table itself, so an added row is built without a change here.
const int glslNumFamilies = ARRAY_LEN(glslFamilies);

// Builds the whole catalogue: for each family and each index it asks Variant for the defines,
// compiles and links, looks up the uniforms, points the samplers at their texture units and checks
// for errors.
void GLSL_InitGPUShaders(void) {
    ri.Printf(PRINTLVL_NORMAL, "------- GLSL_InitGPUShaders -------\n");
    R_IssuePendingRenderCommands();
    // Read after the pending commands are issued, so the time reported covers the programs alone.
    int startTime = ri.Milliseconds();

    int numGenShaders = 0, numLightShaders = 0, numEtcShaders = 0;
    char extradefines[GLSL_DEFINES_SIZE];
    for (int f = 0; f < glslNumFamilies; f++) {
        const glslFamily_t *family = &glslFamilies[f];
        glslProgram_t *records = family->Records();
        for (int i = 0; i < family->count; i++) {
            // The buffer is shared by all variants and they only append, so without this one
            // variant's defines would run on into the next.
            extradefines[0] = '\0';
            uint32_t mask = 0;
            // A skipped variant leaves a gap and does not move the later ones up, so the index
            // worked out at draw time remains the position in the array.
            if (!family->Variant(i, &mask, extradefines, sizeof(extradefines))) continue;
            glslProgram_t *program = &records[i];
            if (!GLSL_InitGPUShader(program, family->name, mask, extradefines, family->vertexText, family->fragmentText))
                ri.Error(ERRLVL_FATAL, "%s", family->failure);
            // Has to come before the sampler settings, which go through the locations and the
            // cache made here.
            GLSL_InitUniforms(program);
            // A sampler's unit does not change with the material, so it is set once here and draws
            // just bind textures to that unit. For unit 0 the zeroed cache already matches and no
            // call is made.
            for (int s = 0; s < family->numSamplers; s++)
                GLSL_SetUniformInt(program, family->samplers[s].uniform, family->samplers[s].unit);
            GLSL_FinishGPUShader(program);

            // The family is told by the address of its records, which does not depend on the order
            // of the table.
            if (records == tr.genericPrograms)
                numGenShaders++;
            else if (records == tr.lightallPrograms)
                numLightShaders++;
            else
                numEtcShaders++;
        }
    }

    ri.Printf(PRINTLVL_NORMAL, "loaded %i GLSL shaders (%i gen %i light %i etc) in %5.2f seconds\n",
              numGenShaders + numLightShaders + numEtcShaders, numGenShaders, numLightShaders, numEtcShaders,
              (ri.Milliseconds() - startTime) / 1000.0);
}

// Releases the programs of the catalogue and leaves their records cleared, ready for another
// GLSL_InitGPUShaders.
void GLSL_ShutdownGPUShaders(void) {
    ri.Printf(PRINTLVL_NORMAL, "------- GLSL_ShutdownGPUShaders -------\n");

    for (int i = 0; i < ATTR_INDEX_COUNT; i++) yglDisableVertexAttribArray(i);
    // The GL puts off deleting a program that is in use, so none may be current when the deletes
    // below run.
    GL_BindNullProgram();

    // This list is kept by hand apart from glslFamilies: a family added to the table must be added
    // here as well, or its programs and caches outlive the shutdown. Its order need not follow the
    // table's, but it must match the counts below.
    glslProgram_t *groups[] = {tr.genericPrograms,  &tr.textureColorProgram, tr.fogPrograms,         tr.dlightPrograms,
                               tr.lightallPrograms, tr.shadowFillPrograms,   &tr.pshadowProgram,     &tr.down4xProgram,
                               &tr.bokehProgram,    &tr.tonemapProgram,      tr.calcLevelsPrograms,  &tr.shadowMaskProgram,
                               &tr.ssaoProgram,     tr.depthBlurPrograms};
    int counts[] = {GENERICDEF_COUNT, 1, FOGDEF_COUNT, DLIGHTDEF_COUNT, LIGHTDEF_COUNT, SHADOWFILLDEF_COUNT, 1, 1, 1, 1,
                    ARRAY_LEN(tr.calcLevelsPrograms), 1, 1, ARRAY_LEN(tr.depthBlurPrograms)};
    // Catches a group without a count, but not two counts that have changed places.
    static_assert(ARRAY_LEN(groups) == ARRAY_LEN(counts), "one count per group");
    // Goes over every index, built or not; GLSL_DeleteGPUShader passes over the empty records.
    for (int g = 0; g < (int)ARRAY_LEN(groups); g++)
        for (int i = 0; i < counts[g]; i++) GLSL_DeleteGPUShader(&groups[g][i]);
}

// ===========================================================================
// the generic variant of a stage
// ===========================================================================

glslProgram_t *GLSL_GetGenericShaderProgram(int stage) {
    // Picks the generic program for a stage of the current batch. Each test sets a bit that
    // GLSL_GenericVariant turned into a define at build time, so a feature the stage needs and the
    // chosen program have to stay in step.
    const shaderStage_t *pStage = tess.shader->stages[stage];
    int index = 0;

    // Needs both a fog volume on the batch and a stage that adjusts itself for fog.
    if (tess.fogNum && pStage->fogAdjust != FOGADJUST_NONE) index |= GENERICDEF_USE_FOG;

    // These three generators are worked out in the program and need its extra code; stages with
    // others can use the cheaper variant.
    if (pStage->rgbGen == CGEN_LIGHTING_DIFFUSE || pStage->alphaGen == AGEN_LIGHTING_SPECULAR || pStage->alphaGen == AGEN_PORTAL)
        index |= GENERICDEF_USE_RGBAGEN;

    // Only the first bundle is looked at. Plain texture coordinates with no modification need
    // neither of the two defines.
    if (pStage->bundles[0].tcGen != TCGEN_TEXTURE || pStage->bundles[0].texModCount) index |= GENERICDEF_USE_TCGEN_AND_TCMOD;

    // one wave or bulge deform runs in the program while the scene time
    // survives the trip to a float uniform
    if (tess.shader->deformCount && !ShaderNeedsCpuDeforms(tess.shader)) index |= GENERICDEF_USE_DEFORM_VERTEXES;

    // Vertex animation takes precedence and the else keeps both bits from being set together, a
    // combination that is never built and whose record would be empty.
    if (glState.vertexAnimating)
        index |= GENERICDEF_USE_VERTEX_ANIMATION;
    else if (glState.boneCount)
        index |= GENERICDEF_USE_BONE_ANIMATION;

    // A batch with fog and vertex animation, for example, gets the record whose index is those two
    // bits joined. The result points into tr, so the caller must not free it.
    return &tr.genericPrograms[index];
}
