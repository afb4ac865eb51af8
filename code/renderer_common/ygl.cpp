// ygl.cpp -- the GL entry points: resolving them for a new context (with the
// version check), clearing them when the context goes, and the extension
// checks with their console switches.
#include <stdio.h>
#include <string.h>

#include <SDL.h>

#include "renderer_common/tr_common.h"

// For glBindTexture this expands to decltype(&glBindTexture) yglBindTexture. decltype does not
// evaluate its operand, so no GL symbol has to be linked. The pointers are globals and therefore
// start as null.
#define YGL_DEFINE(name) decltype(&name) y##name;
// The ES fixed-function names have no prototype for decltype to read, so their pointer type is
// passed in.
#define YGL_DEFINE_TYPED(name, type) type y##name;
YGL_TYPED(YGL_DEFINE)
YGL_ES_FIXED_1_1(YGL_DEFINE_TYPED)
#undef YGL_DEFINE
#undef YGL_DEFINE_TYPED

int yglMajorVersion, yglMinorVersion;
// Parsing the version string fills just one of the two pairs. The other has to be 0, because the
// branches in GLimp_GetProcAddresses tell desktop GL from GL ES by which pair passes its test.
int yglesMajorVersion, yglesMinorVersion;

qboolean textureFilterAnisotropic;
int maxAnisotropy;

// Looks one name up; a miss is reported and fails the resolution, which
// goes on so that every missing name is listed.
static void *GLimp_Resolve(const char *name, qboolean *ok) {
    // On some platforms a non-null address does not prove that the context supports the function,
    // so the version check matters as well as this lookup.
    void *p = SDL_GL_GetProcAddress(name);
    if (!p) {
        ri.Printf(PRINTLVL_NORMAL, "ERROR: Missing OpenGL function %s\n", name);
        *ok = qfalse;
    }
    return p;
}

// Expands to an assignment that uses a local named ok, so these two macros work only where such a
// qboolean is in scope.
#define YGL_RESOLVE(name) y##name = (decltype(&name))GLimp_Resolve(#name, &ok);
#define YGL_RESOLVE_TYPED(name, type) y##name = (type)GLimp_Resolve(#name, &ok);

static qboolean GLimp_VersionAtLeast(int major, int minor, int wantMajor, int wantMinor) {
    // The minor number counts only when the majors are equal: 3.0 passes a wanted 2.1, while 1.1
    // fails a wanted 1.2.
    return (major > wantMajor || (major == wantMajor && minor >= wantMinor)) ? qtrue : qfalse;
}

qboolean GLimp_GetProcAddresses(qboolean fixedFunction) {
    qboolean ok = qtrue;

    // Fetched by hand ahead of the lists, since the version string decides which lists are
    // resolved.
    yglGetString = (decltype(&glGetString))SDL_GL_GetProcAddress("glGetString");
    if (!yglGetString) {
        ri.Printf(PRINTLVL_NORMAL, "ERROR: Missing OpenGL function %s\n", "glGetString");
        ri.Error(ERRLVL_FATAL, "glGetString is NULL");
    }
    const char *version = (const char *)yglGetString(GL_VERSION);
    if (!version) ri.Error(ERRLVL_FATAL, "GL_VERSION is NULL\n");

    if (Y_stricmpn("OpenGL ES", version, 9) == 0) {
        char profile[6] = "";
        // "OpenGL ES-CM 1.1" gives the profile "ES-CM" and 1.1, and "OpenGL ES 3.2" gives "ES" and
        // 3.2. The width of 5 leaves room for the terminator in profile[6].
        sscanf(version, "OpenGL %5s %d.%d", profile, &yglesMajorVersion, &yglesMinorVersion);
        if (Y_stricmp(profile, "ES-CL") == 0) {
            // Version 0.0 fails every test below, so an ES-CL context ends in the
            // unsupported-version error.
            yglesMajorVersion = 0;
            yglesMinorVersion = 0;
        }
    } else {
        // Desktop strings begin with the number: "4.6.0" followed by driver text gives 4 and 6,
        // and the rest is ignored.
        sscanf(version, "%d.%d", &yglMajorVersion, &yglMinorVersion);
    }

    if (fixedFunction) {
        if (GLimp_VersionAtLeast(yglMajorVersion, yglMinorVersion, 1, 2)) {
            YGL_COMMON_1_1(YGL_RESOLVE)
            YGL_FIXED_1_1(YGL_RESOLVE)
            YGL_DESKTOP_1_1(YGL_RESOLVE)
            YGL_DESKTOP_FIXED_1_1(YGL_RESOLVE)
        } else if (yglesMajorVersion == 1 && yglesMinorVersion >= 1) {
            YGL_COMMON_1_1(YGL_RESOLVE)
            YGL_FIXED_1_1(YGL_RESOLVE)
            YGL_ES_1_1(YGL_RESOLVE)
            YGL_ES_FIXED_1_1(YGL_RESOLVE_TYPED)
            ri.Error(ERRLVL_FATAL, "Unsupported OpenGL Version: %s\n", version);
        } else {
            ri.Error(ERRLVL_FATAL, "Unsupported OpenGL Version (%s), OpenGL 1.2 is required\n", version);
        }
    } else {
        if (GLimp_VersionAtLeast(yglMajorVersion, yglMinorVersion, 2, 0)) {
            YGL_COMMON_1_1(YGL_RESOLVE)
            YGL_DESKTOP_1_1(YGL_RESOLVE)
            YGL_1_3(YGL_RESOLVE)
            YGL_1_5(YGL_RESOLVE)
            YGL_2_0(YGL_RESOLVE)
        } else if (GLimp_VersionAtLeast(yglesMajorVersion, yglesMinorVersion, 2, 0)) {
            YGL_COMMON_1_1(YGL_RESOLVE)
            YGL_ES_1_1(YGL_RESOLVE)
            YGL_1_3(YGL_RESOLVE)
            YGL_1_5(YGL_RESOLVE)
            YGL_2_0(YGL_RESOLVE)
            ri.Error(ERRLVL_FATAL, "Unsupported OpenGL Version: %s\n", version);
        } else {
            ri.Error(ERRLVL_FATAL, "Unsupported OpenGL Version (%s), OpenGL 2.0 is required\n", version);
        }
    }

    // Tested apart from the branches above because it applies to either renderer and to both kinds
    // of GL. One passing pair is enough.
    if (GLimp_VersionAtLeast(yglMajorVersion, yglMinorVersion, 3, 0) ||
        GLimp_VersionAtLeast(yglesMajorVersion, yglesMinorVersion, 3, 0)) {
        YGL_3_0(YGL_RESOLVE)
    }
    // False after any miss, though the pointers that were found stay set.
    return ok;
}

void GLimp_ClearProcAddresses(void) {
// YGL_TYPED also takes in the extension and GLSL-only groups, so pointers filled outside
// GLimp_GetProcAddresses are cleared too.
#define YGL_CLEAR(name) y##name = nullptr;
#define YGL_CLEAR_TYPED(name, type) y##name = nullptr;
    YGL_TYPED(YGL_CLEAR)
    YGL_ES_FIXED_1_1(YGL_CLEAR_TYPED)
#undef YGL_CLEAR
#undef YGL_CLEAR_TYPED
    yglMajorVersion = yglMinorVersion = 0;
    // The next context writes only its own pair, so a leftover ES 3.x version would pass the ES
    // tests under a desktop context.
    yglesMajorVersion = yglesMinorVersion = 0;
}

// One extension test: "...using", "...ignoring" or "... not found"; true
// when the extension is present and its switch is on.
static qboolean GLimp_UseExtension(const char *name, int switchValue) {
    // Presence is tested before the switch, so a missing extension reads as "not found" even when
    // it is switched off. Success prints nothing here, and the caller reports it.
    if (!SDL_GL_ExtensionSupported(name)) {
        ri.Printf(PRINTLVL_NORMAL, "...%s not found\n", name);
        return qfalse;
    }
    if (!switchValue) {
        ri.Printf(PRINTLVL_NORMAL, "...ignoring %s\n", name);
        return qfalse;
    }
    return qtrue;
}

static void GLimp_ClearMultitexture(void) {
    yglMultiTexCoord2fARB = nullptr;
    yglActiveTextureARB = nullptr;
    yglClientActiveTextureARB = nullptr;
}

// Needs a current context and a prior GLimp_GetProcAddresses, as the limits are read through
// yglGetIntegerv.
void GLimp_InitExtensions(qboolean fixedFunction) {
    if (!r_allowExtensions->integer) {
        ri.Printf(PRINTLVL_NORMAL, "* IGNORING OPENGL EXTENSIONS *\n");
        return;
    }
    ri.Printf(PRINTLVL_NORMAL, "Initializing OpenGL extensions\n");
    // 0 means no compression, 1 GL_S3_s3tc and 2 GL_EXT_texture_compression_s3tc.
    glConfig.compressionKind = 0;

    // S3TC needs both; it is found but left unused while the switch is off
    if (SDL_GL_ExtensionSupported("GL_ARB_texture_compression") &&
        SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc")) {
        if (r_ext_compress_textures->integer) {
            glConfig.compressionKind = 2;
            ri.Printf(PRINTLVL_NORMAL, "...using GL_EXT_texture_compression_s3tc\n");
        } else {
            ri.Printf(PRINTLVL_NORMAL, "...ignoring GL_EXT_texture_compression_s3tc\n");
        }
    } else {
        ri.Printf(PRINTLVL_NORMAL, "...GL_EXT_texture_compression_s3tc not found\n");
    }
    // The older extension is tried only when the first was not taken. Both share one switch, so
    // switching off the first cannot let this one in.
    if (glConfig.compressionKind == 0 && GLimp_UseExtension("GL_S3_s3tc", r_ext_compress_textures->integer)) {
        glConfig.compressionKind = 1;
        ri.Printf(PRINTLVL_NORMAL, "...using GL_S3_s3tc\n");
    }

    if (fixedFunction) {
        glConfig.envAddUsable = 0;
        if (GLimp_UseExtension("GL_EXT_texture_env_add", r_ext_texture_env_add->integer)) {
            glConfig.envAddUsable = 1;
            ri.Printf(PRINTLVL_NORMAL, "...using GL_EXT_texture_env_add\n");
        }

        // Null pointers mean no multitexture, so they are cleared first and a failed test leaves
        // none from before.
        GLimp_ClearMultitexture();
        if (GLimp_UseExtension("GL_ARB_multitexture", r_ext_multitexture->integer)) {
            yglMultiTexCoord2fARB = (decltype(&glMultiTexCoord2fARB))SDL_GL_GetProcAddress("glMultiTexCoord2fARB");
            yglActiveTextureARB = (decltype(&glActiveTextureARB))SDL_GL_GetProcAddress("glActiveTextureARB");
            yglClientActiveTextureARB =
                (decltype(&glClientActiveTextureARB))SDL_GL_GetProcAddress("glClientActiveTextureARB");
            if (yglActiveTextureARB) {
                // Starts at 0 so that a query which writes nothing counts as too few units.
                GLint units = 0;
                yglGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
                glConfig.textureUnitCount = units;
                if (units < 2) {
                    // With a single unit the pointers are dropped again, while textureUnitCount
                    // keeps the reported number.
                    GLimp_ClearMultitexture();
                    ri.Printf(PRINTLVL_NORMAL, "...not using GL_ARB_multitexture, < 2 texture units\n");
                } else {
                    ri.Printf(PRINTLVL_NORMAL, "...using GL_ARB_multitexture\n");
                }
            }
        }

        if (GLimp_UseExtension("GL_EXT_compiled_vertex_array", r_ext_compiled_vertex_array->integer)) {
            ri.Printf(PRINTLVL_NORMAL, "...using GL_EXT_compiled_vertex_array\n");
            yglLockArraysEXT = (decltype(&glLockArraysEXT))SDL_GL_GetProcAddress("glLockArraysEXT");
            yglUnlockArraysEXT = (decltype(&glUnlockArraysEXT))SDL_GL_GetProcAddress("glUnlockArraysEXT");
            // Locking and unlocking are used as a pair, so an advertised extension lacking either
            // one is fatal.
            if (!yglLockArraysEXT || !yglUnlockArraysEXT) ri.Error(ERRLVL_FATAL, "bad getprocaddress");
        }
    }

    // Set to true only once a usable limit has been read. This part runs for both renderers.
    textureFilterAnisotropic = qfalse;
    if (GLimp_UseExtension("GL_EXT_texture_filter_anisotropic", r_ext_texture_filter_anisotropic->integer)) {
        GLint most = 0;
        yglGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
        // A driver may list the extension yet report no positive limit. It is then treated as
        // absent, with a maximum of 0.
        if (most <= 0) {
            ri.Printf(PRINTLVL_NORMAL, "...GL_EXT_texture_filter_anisotropic not properly supported!\n");
            maxAnisotropy = 0;
        } else {
            maxAnisotropy = most;
            ri.Printf(PRINTLVL_NORMAL, "...using GL_EXT_texture_filter_anisotropic (max: %i)\n", maxAnisotropy);
            textureFilterAnisotropic = qtrue;
        }
    }
}
