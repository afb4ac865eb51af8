// tr_init.cpp -- this library's console variables and commands, start-up
// (R_Init) and shut-down, the default GL state, the GL error check and the
// GL information command. The entry point with the tables and the video
// modes are the shared tr_refapi.cpp.
#include <math.h>
#include <string.h>

#include "renderergl1/tr_local.h"

// Holds the renderer's shared state and takes it through start-up and shut-down. R_Init clears
// that state, registers variables and commands, opens a window and GL context only if there is
// none, puts GL into a known state, and then starts images, shaders, skins, models and fonts. One
// macro list of variables is expanded twice, once into the global pointers and once into the table
// that registration reads. RE_Shutdown takes the commands away, frees the textures, and closes the
// window only on request, so a later R_Init can reuse the context. The GL calls need that context,
// and code that reads a variable must wait until R_Register has run.
trGlobals_t tr;
backEndData_t *backEndData;
int max_polys, max_polyverts;

// ===========================================================================
// console variables
// ===========================================================================


// The renderer's 103 variables in registration order: name, default, flags.
#define R_CVARS(X)                                                                                              \
    X(com_altivec, "1", CV_A) X(r_fullscreen, "1", CV_A) X(r_lodbias, "0", CV_A) X(r_flares, "0", CV_A)          \
    X(r_zproj, "64", CV_A) X(r_stereoSeparation, "64", CV_A) X(r_ignoreGLErrors, "1", CV_A)                     \
    X(r_fastsky, "0", CV_A) X(r_origfastsky, "0", CV_A) X(r_inGameVideo, "1", CV_A) X(r_drawSun, "0", CV_A)     \
    X(r_dynamiclight, "1", CV_A) X(r_dlightBacks, "1", CV_A) X(r_finish, "0", CV_A)                             \
    X(r_textureMode, "GL_LINEAR_MIPMAP_NEAREST", CV_A) X(r_gamma, "1", CV_A) X(r_facePlaneCull, "1", CV_A)      \
    X(r_railWidth, "16", CV_A) X(r_railCoreWidth, "6", CV_A) X(r_railSegmentLength, "32", CV_A)                 \
    X(r_primitives, "0", CV_A) X(r_anaglyphMode, "0", CV_A) X(r_marksOnTriangleMeshes, "0", CV_A)               \
    X(r_aviMotionJpegQuality, "90", CV_A) X(r_screenshotJpegQuality, "90", CV_A)                                \
                                                                                                                 \
    X(r_allowExtensions, "1", CV_AL) X(r_ext_compress_textures, "0", CV_AL) X(r_ext_multitexture, "1", CV_AL)   \
    X(r_ext_compiled_vertex_array, "1", CV_AL) X(r_ext_texture_env_add, "1", CV_AL)                             \
    X(r_ext_texture_filter_anisotropic, "0", CV_AL) X(r_ext_max_anisotropy, "2", CV_AL)                         \
    X(r_picmip, "1", CV_AL) X(r_roundImagesDown, "1", CV_AL) X(r_detailtextures, "1", CV_AL)                    \
    X(r_texturebits, "0", CV_AL) X(r_colorbits, "0", CV_AL) X(r_stencilbits, "8", CV_AL)                        \
    X(r_depthbits, "0", CV_AL) X(r_ext_multisample, "0", CV_AL) X(r_overBrightBits, "1", CV_AL)                 \
    X(r_ignorehwgamma, "0", CV_AL) X(r_mode, "3", CV_AL) X(r_noborder, "0", CV_AL)                              \
    X(r_customwidth, "1600", CV_AL) X(r_customheight, "1024", CV_AL) X(r_customPixelAspect, "1", CV_AL)         \
    X(r_simpleMipMaps, "1", CV_AL) X(r_vertexLight, "0", CV_AL) X(r_subdivisions, "4", CV_AL)                   \
    X(r_stereoEnabled, "0", CV_AL) X(r_ignoreFastPath, "1", CV_AL) X(r_greyscale, "0", CV_AL)                   \
    X(r_swapInterval, "0", CV_AL)                                                                                \
                                                                                                                 \
    X(r_colorMipLevels, "0", CV_L) X(r_displayRefresh, "0", CV_L) X(r_mapOverBrightBits, "1", CV_L)             \
    X(r_intensity, "1", CV_L)                                                                                    \
                                                                                                                 \
    X(r_uifullscreen, "0", 0) X(r_printShaders, "0", 0) X(r_saveFontData, "0", 0) X(r_lightmap, "0", 0)         \
    X(cg_shadows, "1", 0) X(r_maxpolys, R_NUMBER(MAX_POLYS), 0) X(r_maxpolyverts, R_NUMBER(MAX_POLYVERTS), 0)   \
                                                                                                                 \
    X(r_fullbright, "0", CV_CL) X(r_singleShader, "0", CV_CL)                                                   \
                                                                                                                 \
    X(r_lodCurveError, "250", CV_AC)                                                                             \
                                                                                                                 \
    X(r_znear, "4", CV_C) X(r_ambientScale, "0.6", CV_C) X(r_directedScale, "1", CV_C) X(r_debugSort, "0", CV_C) \
    X(r_nocurves, "0", CV_C) X(r_drawworld, "1", CV_C) X(r_portalOnly, "0", CV_C) X(r_flareSize, "40", CV_C)    \
    X(r_flareFade, "7", CV_C) X(r_flareCoeff, "150", CV_C) X(r_skipBackEnd, "0", CV_C)                          \
    X(r_measureOverdraw, "0", CV_C) X(r_lodscale, "5", CV_C) X(r_norefresh, "0", CV_C)                          \
    X(r_drawentities, "1", CV_C) X(r_ignore, "1", CV_C) X(r_nocull, "0", CV_C) X(r_novis, "0", CV_C)            \
    X(r_showcluster, "0", CV_C) X(r_speeds, "0", CV_C) X(r_verbose, "0", CV_C) X(r_logFile, "0", CV_C)          \
    X(r_debugSurface, "0", CV_C) X(r_nobind, "0", CV_C) X(r_showtris, "0", CV_C) X(r_showsky, "0", CV_C)        \
    X(r_shownormals, "0", CV_C) X(r_clear, "0", CV_C) X(r_offsetfactor, "-1", CV_C)                             \
    X(r_offsetunits, "-2", CV_C) X(r_drawBuffer, "GL_BACK", CV_C) X(r_lockpvs, "0", CV_C)                       \
    X(r_noportals, "0", CV_C)                                                                                    \
                                                                                                                 \
    X(r_showImages, "0", CV_T) X(r_debuglight, "0", CV_T)

// Two steps are needed because # turns its argument into text without expanding it. With a
// MAX_POLYS of 600, R_NUMBER(MAX_POLYS) gives "600", while R_STRINGIFY(MAX_POLYS) alone would give
// "MAX_POLYS". The limits must therefore be macros that expand to plain numbers, not enum values
// or constants.
#define R_STRINGIFY(n) #n
#define R_NUMBER(n) R_STRINGIFY(n)

// First expansion of the list: one global pointer per variable. The pointers start out null, so
// nothing may read through them before registration. The table below takes the address of each
// pointer, so that registration has a place to store the record it creates, and it turns the same
// identifier into the console name.
#define R_CVAR_DEFINE(name, value, flags) cvarRecord_t *name;
// An entry added to the list gets its pointer and its table row together. A name listed twice does
// not compile, because its pointer would be defined twice.
R_CVARS(R_CVAR_DEFINE)
#undef R_CVAR_DEFINE

static const rendererCvar_t rendererCvars[] = {
#define R_CVAR_ROW(name, value, flags) {&name, #name, value, flags},
    R_CVARS(R_CVAR_ROW)
#undef R_CVAR_ROW
};
// Adding or removing a list entry means changing this number too, so the list can't grow or shrink
// unnoticed.
static_assert(sizeof(rendererCvars) / sizeof(rendererCvars[0]) == 103, "the renderer registers 103 variables");

// Ranges applied right after their variable is created.
static const rendererCvarRange_t rendererCvarRanges[] = {
    {&r_picmip, 0, 16, qtrue},         {&r_ext_multisample, 0, 4, qtrue}, {&r_greyscale, 0, 1, qfalse},
    {&r_displayRefresh, 0, 200, qtrue}, {&r_znear, 0.001f, 200, qfalse},
};

// ===========================================================================
// console commands
// ===========================================================================

static const rendererCommand_t rendererCommands[] = {
    {"imagelist", R_ImageList_f},     {"shaderlist", R_ShaderList_f}, {"skinlist", R_SkinList_f},
    {"modellist", R_Modellist_f},     {"modelist", R_ModeList_f},     {"screenshot", R_ScreenShot_f},
    {"screenshotJPEG", R_ScreenShotJPEG_f}, {"gfxinfo", GfxInfo_f},   {"minimize", GLimp_Minimize},
};

// The range rows, like the variable rows, hold addresses of the pointers and not the pointers
// themselves, which are still null when the tables are built. The command table is also the one
// RE_Shutdown hands to R_RemoveCommands, so a command added there is both registered and removed.
void R_Register(void) {
    R_RegisterSettings(rendererCvars, ARRAY_LEN(rendererCvars), rendererCvarRanges, ARRAY_LEN(rendererCvarRanges),
                       rendererCommands, ARRAY_LEN(rendererCommands));
}

// ===========================================================================
// GL state, errors and information
// ===========================================================================

void GL_CheckErrors(void) {
    // Reading the error also clears it in GL. The read comes before the variable is tested, so an
    // ignored error is dropped here and does not turn up at a later check.
    int err = (int)yglGetError();
    // The variable is looked at only when there is an error. Its default is "1", so errors are
    // fatal only after it has been set to 0.
    if (err == GL_NO_ERROR || r_ignoreGLErrors->integer) return;
    char s[64];
    R_GLErrorName(err, s, sizeof(s));
    ri.Error(ERRLVL_FATAL, "GL_CheckErrors: %s", s);
}

// Runs on each R_Init, also when the context was kept, so it can't count on GL's own initial
// values and sets them explicitly. It needs a current context and a registered r_textureMode.
void GL_SetDefaultState(void) {
    yglClearDepth(1.0f);
    // This only picks which side would be culled; culling itself is switched off further down.
    yglCullFace(GL_FRONT);
    yglColor4f(1, 1, 1, 1);

    // the second unit is set up like the first, then left disabled
    if (yglActiveTextureARB) {
        // Units count from 0, so this is the second one. Texture enable and environment belong to
        // the selected unit, so unit 0 must be selected again before the block ends; otherwise the
        // enable below would turn texturing on for the second unit.
        GL_SelectTexture(1);
        GL_TextureMode(r_textureMode->string);
        GL_TexEnv(GL_MODULATE);
        yglDisable(GL_TEXTURE_2D);
        GL_SelectTexture(0);
    }
    yglEnable(GL_TEXTURE_2D);
    GL_TextureMode(r_textureMode->string);
    GL_TexEnv(GL_MODULATE);

    yglShadeModel(GL_SMOOTH);
    // Equal depth passes, so a further pass over the same geometry is not rejected by the depth
    // the first pass wrote.
    yglDepthFunc(GL_LEQUAL);
    yglEnableClientState(GL_VERTEX_ARRAY);

    // what the state cache assumes from here on
    glState.glStateBits = GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE;
    // This call and the depth and blend calls below bring GL in line with the bits just stored:
    // filled polygons, depth writes on, depth test off, no blending. Change one side and the other
    // must follow, or the cache describes a state GL is not in.
    yglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // GL writes no depth while the depth test is off, so the mask takes effect once the test is
    // enabled.
    yglDepthMask(GL_TRUE);
    yglDisable(GL_DEPTH_TEST);
    // With the scissor test on, clears are limited to the scissor box as well as drawing.
    yglEnable(GL_SCISSOR_TEST);
    yglDisable(GL_CULL_FACE);
    yglDisable(GL_BLEND);
}

static const char *R_EnabledText(bool on) { return on ? "enabled" : "disabled"; }

void GfxInfo_f(void) {
    R_PrintGLInfo("GL_MAX_TEXTURE_UNITS_ARB");

    ri.Printf(PRINTLVL_NORMAL, "rendering primitives: ");
    switch (r_primitives->integer) {
    // Zero leaves the choice to the renderer, so the text depends on whether the array locking
    // entry point was found. The other values name a fixed method.
    case 0:
        ri.Printf(PRINTLVL_NORMAL, yglLockArraysEXT ? "single glDrawElements\n" : "multiple glArrayElement\n");
        break;
    case -1: ri.Printf(PRINTLVL_NORMAL, "none\n"); break;
    case 1: ri.Printf(PRINTLVL_NORMAL, "multiple glArrayElement\n"); break;
    case 2: ri.Printf(PRINTLVL_NORMAL, "single glDrawElements\n"); break;
    case 3: ri.Printf(PRINTLVL_NORMAL, "multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n"); break;
    default: break;
    }

    ri.Printf(PRINTLVL_NORMAL, "texturemode: %s\n", r_textureMode->string);
    ri.Printf(PRINTLVL_NORMAL, "picmip: %d\n", r_picmip->integer);
    ri.Printf(PRINTLVL_NORMAL, "texture bits: %d\n", r_texturebits->integer);
    // The entry point doubles as the flag: a null pointer is reported as disabled. The same goes
    // for the compiled vertex arrays below.
    ri.Printf(PRINTLVL_NORMAL, "multitexture: %s\n", R_EnabledText(yglActiveTextureARB != nullptr));
    ri.Printf(PRINTLVL_NORMAL, "compiled vertex arrays: %s\n", R_EnabledText(yglLockArraysEXT != nullptr));
    ri.Printf(PRINTLVL_NORMAL, "texenv add: %s\n", R_EnabledText(glConfig.envAddUsable != 0));
    ri.Printf(PRINTLVL_NORMAL, "compressed textures: %s\n", R_EnabledText(glConfig.compressionKind != 0));
    if (r_vertexLight->integer) ri.Printf(PRINTLVL_NORMAL, "HACK: using vertex lightmap approximation\n");
    if (r_finish->integer) ri.Printf(PRINTLVL_NORMAL, "Forcing glFinish\n");
}

// ===========================================================================
// start-up and shut-down
// ===========================================================================

void R_Init(void) {
    ri.Printf(PRINTLVL_NORMAL, "----- R_Init -----\n");

    // Must come before anything that fills these structures. It also resets tr.registered.
    // glConfig is left out on purpose of the test further down, which relies on the window width
    // surviving from an earlier start.
    memset(&tr, 0, sizeof(tr));
    memset(&backEnd, 0, sizeof(backEnd));
    memset(&tess, 0, sizeof(tess));
    // Sets each byte to 255 and has to follow the clearing of tess, which would zero it again.
    memset(tess.constantColor255, 255, sizeof(tess.constantColor255));

    R_NoiseInit();
    R_InitWaveTables();
    R_InitFogTable();
    // Comes before the window and the GL state, since GL_SetDefaultState reads r_textureMode
    // through its pointer.
    R_Register();

    R_InitFrameData();
    R_InitNextFrame();

    // the window and context outlive a map change
    if (glConfig.windowWidth == 0) {
        // A width of zero means no window exists yet. After RE_Shutdown(qfalse) the width is still
        // set, so this block is skipped and the limits found the first time stay in use.
        GLimp_Init(qtrue);
        glConfig.anisotropyUsable = textureFilterAnisotropic;
        GLint size = 0;
        yglGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        // The size starts at 0 because a failed query leaves it untouched. A result of 4096 is
        // kept as it is, while 0 or a negative value gives 0.
        glConfig.textureSizeLimit = size > 0 ? size : 0;
    }

    GL_SetDefaultState();

    // Images come first because shaders are built from them, and skins and models in turn refer to
    // shaders.
    R_InitImages();
    R_InitShaders();
    R_InitSkins();
    R_ModelInit();
    R_InitFreeType();

    R_FinishInit();
}

void RE_Shutdown(qboolean destroyWindow) {
    ri.Printf(PRINTLVL_NORMAL, "RE_Shutdown( %i )\n", destroyWindow);
    R_RemoveCommands(rendererCommands, ARRAY_LEN(rendererCommands));

    // The flag is false after R_Init has cleared tr and after an earlier shutdown, so in those
    // cases there is no drawing to finish and no texture to delete.
    if (tr.registered) {
        // Queued drawing may still use the textures, so it has to finish before they are deleted.
        // Both steps need the context and so come before the window is destroyed.
        R_IssuePendingRenderCommands();  // nothing queued is lost
        R_DeleteTextures();
    }
    // Outside the test above, because R_Init starts the font library whether or not registration
    // follows.
    R_DoneFreeType();

    if (destroyWindow) {
        R_DestroyWindow();
    }
    tr.registered = qfalse;
}
