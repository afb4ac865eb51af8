// tr_extensions.cpp -- the GL features beyond 2.0 that the library uses,
// chosen once per window into glRefConfig, with their entry points.
#include <SDL.h>

#include <cstdio>

#include "renderergl2/tr_local.h"

// Fills one table of feature flags from the context version, the extension list and the user's
// settings, and resolves the matching function pointers. GLimp_InitExtraExtensions clears the
// table, installs the direct-state-access emulation and then tests feature by feature. Groups of
// entry points are taken whole or not at all. It needs a current context, with yglMajorVersion,
// yglMinorVersion and the basic query functions already set.
glRefConfig_t glRefConfig;

static bool R_SDLExtensionSupported(const char *name) { return SDL_GL_ExtensionSupported(name) == SDL_TRUE; }
// The extension tests and lookups below go through these two pointers, so assigning other
// functions replaces SDL as their source.
bool (*R_GLExtensionSupported)(const char *name) = R_SDLExtensionSupported;
void *(*R_GLGetProcAddress)(const char *name) = SDL_GL_GetProcAddress;

// The minor number counts only when the major ones are equal: 4.1 satisfies (3, 2), while 3.1 does
// not.
static bool R_GLAtLeast(int major, int minor) { return yglMajorVersion > major || (yglMajorVersion == major && yglMinorVersion >= minor); }

static void R_ExtUsing(const char *ext, bool taken) { ri.Printf(PRINTLVL_NORMAL, taken ? "...using %s\n" : "...ignoring %s\n", ext); }
static void R_ExtNotFound(const char *ext) { ri.Printf(PRINTLVL_NORMAL, "...%s not found\n", ext); }

// A feature present or not, taken when its setting wants it: 1 or 0, said.
static int R_TakeFeature(bool present, const char *ext, bool wanted) {
    if (!present) {
        R_ExtNotFound(ext);
        return 0;
    }
    // A feature that is present but not wanted is logged as ignored, which tells it apart from a
    // missing one in the log.
    R_ExtUsing(ext, wanted);
    return wanted ? 1 : 0;
}

// Resolves every pointer of a feature; false when any does not resolve,
// then all of them are left null so that nothing calls a missing one.
#define R_RESOLVE(name) ok = ((y##name = (decltype(&name))R_GLGetProcAddress(#name)) != nullptr) && ok;
// Clearing covers the whole list, including pointers that did resolve, so testing one pointer of a
// group tells about all of it.
#define R_CLEAR(name) y##name = nullptr;
#define R_QUERY_PROCS(X) X(glGenQueries) X(glDeleteQueries) X(glBeginQuery) X(glEndQuery) X(glGetQueryObjectiv) X(glGetQueryObjectuiv)
#define R_FRAMEBUFFER_PROCS(X)                                                                                             \
    X(glBindRenderbuffer)                                                                                                  \
    X(glDeleteRenderbuffers)                                                                                               \
    X(glGenRenderbuffers)                                                                                                  \
    X(glRenderbufferStorage) X(glBindFramebuffer) X(glDeleteFramebuffers) X(glGenFramebuffers) X(glCheckFramebufferStatus) \
        X(glFramebufferTexture2D) X(glFramebufferRenderbuffer) X(glGenerateMipmap) X(glBlitFramebuffer)                    \
            X(glRenderbufferStorageMultisample)
#define R_VAO_PROCS(X) X(glBindVertexArray) X(glDeleteVertexArrays) X(glGenVertexArrays)
// A lambda called on the spot, so that the resolve and clear steps can stand inside a condition.
// It captures nothing and works on the global pointers alone.
#define R_RESOLVE_ALL(LIST) \
    [] {                    \
        bool ok = true;     \
        LIST(R_RESOLVE)     \
        if (!ok) {          \
            LIST(R_CLEAR)   \
        }                   \
        return ok;          \
    }()

// The driver's 21 direct-state-access functions over the emulation, only
// when every one resolves.
static bool R_ResolveDsa(void) {
    bool ok = true;
#define R_DSA_LOOKUP(name) void *p##name = R_GLGetProcAddress("gl" #name); ok = ok && p##name;
#define R_DSA_TAKE(name) ygl##name = (decltype(&gl##name))p##name;
    // The addresses go into locals first. The global pointers are replaced only after the last
    // lookup succeeds, so driver functions and emulation are not mixed: emulated calls rely on
    // activeUnit, which the driver's bind does not update.
    GLDSA_FUNCTIONS(R_DSA_LOOKUP)
    if (ok) {
        GLDSA_FUNCTIONS(R_DSA_TAKE)
    }
#undef R_DSA_LOOKUP
#undef R_DSA_TAKE
    return ok;
}

void GLimp_InitExtraExtensions(void) {
    // Flags default to zero here, so the branches below for absent features need only log.
    glRefConfig = glRefConfig_t{};
    const bool gl30 = R_GLAtLeast(3, 0), gl32 = R_GLAtLeast(3, 2);

    const char *vendor = (const char *)yglGetString(GL_VENDOR);
    glRefConfig.vendorIsIntel = vendor && strstr(vendor, "Intel") ? 1 : 0;
    // The profile mask can be queried from 3.2 on; older contexts keep coreProfile at 0.
    if (gl32) {
        GLint profile = 0;
        yglGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        glRefConfig.coreProfile = (profile & GL_CONTEXT_CORE_PROFILE_BIT) ? 1 : 0;
    }

    // Comes before the driver's functions are tried, so the pointers are usable even when the
    // extension is absent, disabled or incomplete.
    GL_SetDsaEmulation();

    // Queries are core since 1.5; only a driver missing one goes without.
    glRefConfig.occlusionQueries = R_RESOLVE_ALL(R_QUERY_PROCS) ? 1 : 0;

    const char *ext = "GL_ARB_framebuffer_object";
    // The lookups run only if the version or the extension list promises the feature. The setting
    // decides useFramebuffers alone: turned off, the pointers, limits and the two capability flags
    // are still filled in.
    if ((gl30 || R_GLExtensionSupported(ext)) && R_RESOLVE_ALL(R_FRAMEBUFFER_PROCS)) {
        glRefConfig.multisampleFramebuffers = 1;
        glRefConfig.framebufferBlits = 1;
        glRefConfig.useFramebuffers = r_ext_framebuffer_object->integer ? 1 : 0;
        yglGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &glRefConfig.maxRenderbufferSize);
        yglGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &glRefConfig.maxColorAttachments);
        R_ExtUsing(ext, glRefConfig.useFramebuffers);
    } else {
        R_ExtNotFound(ext);
    }

    // Core in 3.0: used whatever the variable says.
    ext = "GL_ARB_vertex_array_object";
    bool present = gl30 || R_GLExtensionSupported(ext);
    if (present && R_RESOLVE_ALL(R_VAO_PROCS)) {
        // Groups as (gl30 || setting) ? 1 : 0, so the setting matters only below 3.0.
        glRefConfig.useVertexArrayObjects = gl30 || r_arb_vertex_array_object->integer ? 1 : 0;
        R_ExtUsing(ext, glRefConfig.useVertexArrayObjects);
    } else {
        R_ExtNotFound(ext);
    }

    glRefConfig.floatTextures =
        R_TakeFeature(gl30 || R_GLExtensionSupported("GL_ARB_texture_float"), "GL_ARB_texture_float", r_ext_texture_float->integer);
    glRefConfig.depthClamp = R_TakeFeature(gl32 || R_GLExtensionSupported("GL_ARB_depth_clamp"), "GL_ARB_depth_clamp", true);
    glRefConfig.seamlessCubemaps = R_TakeFeature(gl32 || R_GLExtensionSupported("GL_ARB_seamless_cube_map"), "GL_ARB_seamless_cube_map",
                                                 r_arb_seamless_cube_map->integer);

    char glsl[256];
    const char *glslText = (const char *)yglGetString(GL_SHADING_LANGUAGE_VERSION);
    Y_strncpyz(glsl, glslText ? glslText : "", sizeof(glsl));
    // Text such as "4.60 vendor" gives 4 and 60, and "1.20" gives 1 and 20. Text that does not
    // begin with a number leaves both fields at zero.
    sscanf(glsl, "%d.%d", &glRefConfig.glslVersionMajor, &glRefConfig.glslVersionMinor);
    ri.Printf(PRINTLVL_NORMAL, "...using GLSL version %s\n", glsl);

    glRefConfig.memoryInfoKind = MEMINFO_NONE;
    // Both kinds listed: the first is taken.
    ext = "GL_NVX_gpu_memory_info";
    if (R_TakeFeature(R_GLExtensionSupported(ext), ext, true)) glRefConfig.memoryInfoKind = MEMINFO_NVX;
    ext = "GL_ATI_meminfo";
    // With both extensions listed, this one is logged as ignored and the kind stays MEMINFO_NVX.
    if (R_TakeFeature(R_GLExtensionSupported(ext), ext, glRefConfig.memoryInfoKind == MEMINFO_NONE))
        glRefConfig.memoryInfoKind = MEMINFO_ATI;

    ext = "GL_ARB_texture_compression_rgtc";
    // The setting works as a level: 1 allows RGTC only, 2 allows BPTC as well.
    if (R_TakeFeature(R_GLExtensionSupported(ext), ext, r_ext_compress_textures->integer >= 1))
        glRefConfig.compressionFormats |= COMPRESS_RGTC;
    // Must follow the RGTC test, whose bit it reads. With the setting at 1, swizzling is on only
    // if RGTC was not taken; at 0 it is off. BPTC has no influence.
    glRefConfig.swizzleNormalMaps = r_ext_compress_textures->integer && !(glRefConfig.compressionFormats & COMPRESS_RGTC) ? 1 : 0;
    ext = "GL_ARB_texture_compression_bptc";
    if (R_TakeFeature(R_GLExtensionSupported(ext), ext, r_ext_compress_textures->integer >= 2))
        glRefConfig.compressionFormats |= COMPRESS_BPTC;

    // A driver whose entry points do not all resolve counts as without it;
    // the emulation then stays behind the pointers.
    ext = "GL_EXT_direct_state_access";
    // With the setting off, the lookups are skipped and the extension is logged as ignored. With
    // it on, a failed lookup leads to the not-found message, and directStateAccess stays 0.
    if (R_GLExtensionSupported(ext) && (!r_ext_direct_state_access->integer || R_ResolveDsa())) {
        // GL_BindNullTextures reads this flag to choose its path, so it must agree with whose
        // functions stand behind the pointers.
        glRefConfig.directStateAccess = r_ext_direct_state_access->integer ? 1 : 0;
        R_ExtUsing(ext, glRefConfig.directStateAccess);
    } else {
        R_ExtNotFound(ext);
    }
}
