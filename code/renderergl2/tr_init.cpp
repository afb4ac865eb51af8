// tr_init.cpp -- this library's console variables and commands, start-up
// (R_Init) and shut-down, the wave tables, the default GL state, the GL
// error check and the two information commands. The entry point with the
// export table and the video modes are the shared tr_refapi.cpp.
#include <string.h>

#include "renderergl2/tr_local.h"

// R_Init zeroes this record, so nothing stored here lasts into the next start. What must outlive a
// map change is kept in glConfig and glRefConfig instead.
trGlobals_t tr;
backEndData_t *backEndData;
int max_polys, max_polyverts;

// ===========================================================================
// console variables and commands
// ===========================================================================

#define R_CVAR_DEFINE(pointer, name, value, flags) cvarRecord_t *pointer;
// One list yields both the pointers here and the table rows below, so a variable added to it gets
// both. The pointers start null, so none may be read before R_Register has run.
R_CVARS(R_CVAR_DEFINE)
#undef R_CVAR_DEFINE

static const rendererCvar_t rendererCvars[] = {
#define R_CVAR_ROW(pointer, name, value, flags) {&pointer, name, value, flags},
    R_CVARS(R_CVAR_ROW)
#undef R_CVAR_ROW
};
// Adding or removing a variable stops the build until this count is changed too.
static_assert(sizeof(rendererCvars) / sizeof(rendererCvars[0]) == 157, "the renderer registers 157 variables");

// Ranges applied right after their variable is created.
static const rendererCvarRange_t rendererCvarRanges[] = {
    {&r_picmip, 0, 16, qtrue},          {&r_ext_multisample, 0, 4, qtrue}, {&r_greyscale, 0, 1, qfalse},
    {&r_displayRefresh, 0, 200, qtrue}, {&r_znear, 0.001f, 200, qfalse},
};

// Added in this order by R_Register, removed in it by RE_Shutdown.
static const rendererCommand_t rendererCommands[] = {
    {"imagelist", R_ImageList_f},
    {"shaderlist", R_ShaderList_f},
    {"skinlist", R_SkinList_f},
    {"modellist", R_Modellist_f},
    {"modelist", R_ModeList_f},
    {"screenshot", R_ScreenShot_f},
    {"screenshotJPEG", R_ScreenShotJPEG_f},
    {"gfxinfo", GfxInfo_f},
    {"minimize", GLimp_Minimize},
    {"gfxmeminfo", GfxMemInfo_f},
    {"exportCubemaps", R_ExportCubemaps_f},
};

void R_Register(void) {
    R_RegisterSettings(rendererCvars, ARRAY_LEN(rendererCvars), rendererCvarRanges, ARRAY_LEN(rendererCvarRanges),
                       rendererCommands, ARRAY_LEN(rendererCommands));
}

// ===========================================================================
// GL state, errors and information
// ===========================================================================

void GL_CheckErrs(const char *file, int line) {
    // The error is fetched before r_ignoreGLErrors is looked at, so an ignored one is still taken
    // out of GL and does not turn up at a later check.
    int err = (int)yglGetError();
    if (err == GL_NO_ERROR || r_ignoreGLErrors->integer) return;
    char s[64];
    R_GLErrorName(err, s, sizeof(s));
    ri.Error(ERRLVL_FATAL, "GL_CheckErrors: %s in %s at line %d", s, file, line);
}

// Brings GL and the cache in glState to the same known state. Both sides must change together: the
// cached setters skip a call when the cache says GL already has the value. It needs a current
// context and registered variables.
void GL_SetDefaultState(void) {
    yglClearDepth(1.0f);
    yglCullFace(GL_FRONT);

    GL_BindNullTextures();
    if (glRefConfig.useFramebuffers) GL_BindNullFramebuffers();
    GL_TextureMode(r_textureMode->string);
    yglDepthFunc(GL_LEQUAL);

    // what the state cache assumes from here on
    glState.cullMode = FACE_CULL_NONE;
    // Matches the glCullFace(GL_FRONT) above. Culling itself is switched off below, which is what
    // FACE_CULL_NONE records.
    glState.cullFrontFaces = qtrue;
    // The word is 0x10100: depth test off and depth writes on. The absent bits count as well: no
    // blend bits means blending off, no line bit means filled polygons, and no depth function bits
    // means GL_LEQUAL.
    glState.currentStateBits = STATE_DEPTHTEST_OFF | STATE_DEPTHMASK;
    glState.lastBlendBits = 0;

    GL_BindNullProgram();
    // The index buffer binding belongs to the bound vertex array, so the array is released first.
    // Otherwise clearing GL_ELEMENT_ARRAY_BUFFER below would strip the index buffer from whichever
    // array was still bound.
    if (glRefConfig.useVertexArrayObjects) yglBindVertexArray(0);
    yglBindBuffer(GL_ARRAY_BUFFER, 0);
    yglBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glState.currentVao = nullptr;
    glState.enabledAttribs = 0;

    yglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    yglDepthMask(GL_TRUE);
    yglDisable(GL_DEPTH_TEST);
    // No STATE_ bit covers the scissor test. While it is on, clears are limited to the scissor
    // rectangle as well as drawing.
    yglEnable(GL_SCISSOR_TEST);
    yglDisable(GL_CULL_FACE);
    yglDisable(GL_BLEND);

    if (glRefConfig.seamlessCubemaps) yglEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    yglPolygonOffset(r_offsetFactor->value, r_offsetUnits->value);
    yglClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

static const char *R_EnabledText(bool on) { return on ? "enabled" : "disabled"; }

void GfxInfo_f(void) {
    R_PrintGLInfo("GL_MAX_TEXTURE_IMAGE_UNITS");
    ri.Printf(PRINTLVL_NORMAL, "texturemode: %s\n", r_textureMode->string);
    ri.Printf(PRINTLVL_NORMAL, "picmip: %d\n", r_picmip->integer);
    ri.Printf(PRINTLVL_NORMAL, "texture bits: %d\n", r_texturebits->integer);
    ri.Printf(PRINTLVL_NORMAL, "compiled vertex arrays: %s\n", R_EnabledText(yglLockArraysEXT != nullptr));
    ri.Printf(PRINTLVL_NORMAL, "texenv add: %s\n", R_EnabledText(glConfig.envAddUsable != 0));
    ri.Printf(PRINTLVL_NORMAL, "compressed textures: %s\n", R_EnabledText(glConfig.compressionKind != 0));
    if (r_vertexLight->integer) ri.Printf(PRINTLVL_NORMAL, "HACK: using vertex lightmap approximation\n");
    if (r_finish->integer) ri.Printf(PRINTLVL_NORMAL, "Forcing glFinish\n");
}

// The memory-information extensions' query names.
#define GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX 0x9047
#define GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX 0x9048
#define GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX 0x9049
#define GL_GPU_MEMORY_INFO_EVICTION_COUNT_NVX 0x904A
#define GL_GPU_MEMORY_INFO_EVICTED_MEMORY_NVX 0x904B
#define GL_VBO_FREE_MEMORY_ATI 0x87FB
#define GL_TEXTURE_FREE_MEMORY_ATI 0x87FC
#define GL_RENDERBUFFER_FREE_MEMORY_ATI 0x87FD

void GfxMemInfo_f(void) {
    switch (glRefConfig.memoryInfoKind) {
    case MEMINFO_NVX: {
        // Each row has its own format because the eviction count is a plain number while the
        // others are kilobytes. A format must take exactly one int.
        static const struct {
            GLenum name;
            const char *format;
        } queries[] = {
            {GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, "GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX: %ikb\n"},
            {GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, "GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX: %ikb\n"},
            {GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, "GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX: %ikb\n"},
            {GL_GPU_MEMORY_INFO_EVICTION_COUNT_NVX, "GPU_MEMORY_INFO_EVICTION_COUNT_NVX: %i\n"},
            {GL_GPU_MEMORY_INFO_EVICTED_MEMORY_NVX, "GPU_MEMORY_INFO_EVICTED_MEMORY_NVX: %ikb\n"},
        };
        for (const auto &q : queries) {
            // A query that GL rejects leaves the variable alone, so it prints as 0.
            GLint value = 0;
            yglGetIntegerv(q.name, &value);
            ri.Printf(PRINTLVL_NORMAL, q.format, value);
        }
        break;
    }
    case MEMINFO_ATI: {
        static const struct {
            GLenum name;
            const char *label;
        } queries[] = {
            {GL_VBO_FREE_MEMORY_ATI, "VBO_FREE_MEMORY_ATI"},
            {GL_TEXTURE_FREE_MEMORY_ATI, "TEXTURE_FREE_MEMORY_ATI"},
            {GL_RENDERBUFFER_FREE_MEMORY_ATI, "RENDERBUFFER_FREE_MEMORY_ATI"},
        };
        for (const auto &q : queries) {
            // These queries write four integers each, so a smaller array would be overrun.
            GLint value[4] = {0, 0, 0, 0};
            yglGetIntegerv(q.name, value);
            ri.Printf(PRINTLVL_NORMAL, "%s: %ikb total %ikb largest aux: %ikb total %ikb largest\n", q.label, value[0],
                      value[1], value[2], value[3]);
        }
        break;
    }
    default: ri.Printf(PRINTLVL_NORMAL, "No extension found for GPU memory info.\n"); break;
    }
}

// ===========================================================================
// start-up and shut-down
// ===========================================================================

int R_MaxAnimatedBones(int vertexUniformComponents) {
    // 160 components stay for the other uniforms; a bone matrix takes 16
    int bones = (int)Com_Clamp(0, MAX_ANIMATED_BONES, (float)((vertexUniformComponents - 160) / 16));
    // Fewer than 12 bones counts as no support. For example 1024 components give (1024 - 160) / 16
    // = 54 bones, 351 give 11 and so 0, 4096 give 246 clamped to 128, and a failed query of 0
    // gives -10 clamped to 0.
    return bones < 12 ? 0 : bones;
}

// Creation and deletion share this condition. It reads glRefConfig, so the queries must be deleted
// before RE_Shutdown clears that record.
static bool R_UseSunFlareQueries(void) { return glRefConfig.occlusionQueries && r_drawSunRays->integer; }

void R_InitQueries(void) {
    if (R_UseSunFlareQueries()) yglGenQueries(2, tr.sunFlareQuery);
}

void R_ShutDownQueries(void) {
    if (R_UseSunFlareQueries()) yglDeleteQueries(2, tr.sunFlareQuery);
}

// Runs in dependent stages: cleared records, tables and variables, frame memory, the context if
// there is none, default GL state, then the resources that need GL.
void R_Init(void) {
    ri.Printf(PRINTLVL_NORMAL, "----- R_Init -----\n");

    // Any GL object names still held here are forgotten, so RE_Shutdown has to delete those
    // objects beforehand.
    memset(&tr, 0, sizeof(tr));
    memset(&backEnd, 0, sizeof(backEnd));
    memset(&tess, 0, sizeof(tess));

    R_NoiseInit();
    // The wave tables are part of tr, so filling them before the memset would lose them.
    R_InitWaveTables();
    R_InitFogTable();
    R_Register();

    R_InitFrameData();
    R_InitNextFrame();

    // the window, context and capabilities outlive a map change
    if (glConfig.windowWidth == 0) {
        // The capability queries below need the context this creates.
        GLimp_Init(qfalse);
        GLimp_InitExtraExtensions();
        glConfig.envAddUsable = 1;
        glConfig.anisotropyUsable = textureFilterAnisotropic;
        GLint value = 0;
        yglGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
        glConfig.textureSizeLimit = value > 0 ? value : 0;
        // Reset so that a failed query reports 0 units and not the texture size left from the
        // query before.
        value = 0;
        yglGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &value);
        glConfig.textureUnitCount = value;
        value = 0;
        yglGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &value);
        glRefConfig.maxAnimatedBones = R_MaxAnimatedBones(value);
    }

    // Done on every start, also when the context was kept, because glState and GL may hold
    // anything from the previous map.
    GL_SetDefaultState();

    R_InitImages();
    if (glRefConfig.useFramebuffers) FBO_Init();
    GLSL_InitGPUShaders();
    R_InitVaos();
    R_InitShaders();
    R_InitSkins();
    R_ModelInit();
    R_InitFreeType();
    R_InitQueries();

    R_FinishInit();
}

// With destroyWindow false the context and both configuration records stay, and the next R_Init
// can skip creating them. GL objects are deleted in either case.
void RE_Shutdown(qboolean destroyWindow) {
    ri.Printf(PRINTLVL_NORMAL, "RE_Shutdown( %i )\n", destroyWindow);
    R_RemoveCommands(rendererCommands, ARRAY_LEN(rendererCommands));

    // Cleared at the end of this function, so a repeated shutdown does not delete the GL objects
    // twice.
    if (tr.registered) {
        R_IssuePendingRenderCommands();  // nothing queued is lost
        R_ShutDownQueries();
        // Framebuffers go before the textures attached to them.
        if (glRefConfig.useFramebuffers) FBO_Shutdown();
        R_DeleteTextures();
        R_ShutdownVaos();
        GLSL_ShutdownGPUShaders();
    }
    R_DoneFreeType();

    if (destroyWindow) {
        R_DestroyWindow();
        // Cleared only now because its flags decide above which objects are deleted. They
        // described the context that has just gone.
        memset(&glRefConfig, 0, sizeof(glRefConfig));
    }
    tr.registered = qfalse;
}
