// tr_extensions.cpp -- the GL capabilities beyond 2.0 that the library
// uses, found once per window. Least so far: the occlusion queries,
// framebuffer and vertex array objects, seamless cube maps and the memory
// information kind are detected and their entry points resolved; nothing
// else is chosen yet.
#include <SDL.h>

#include "renderergl2/tr_local.h"

glRefConfig_t glRefConfig;

static bool R_GLAtLeast(int major, int minor) {
    return yglMajorVersion > major || (yglMajorVersion == major && yglMinorVersion >= minor);
}

#define R_RESOLVE(name) y##name = (decltype(&name))SDL_GL_GetProcAddress(#name);

void GLimp_InitExtraExtensions(void) {
    glRefConfig = glRefConfig_t{};

    if (R_GLAtLeast(1, 5)) {
        R_RESOLVE(glGenQueries) R_RESOLVE(glDeleteQueries) R_RESOLVE(glBeginQuery) R_RESOLVE(glEndQuery)
        R_RESOLVE(glGetQueryObjectiv) R_RESOLVE(glGetQueryObjectuiv)
        glRefConfig.occlusionQueries = yglGenQueries && yglDeleteQueries;
    }

    if (R_GLAtLeast(3, 0) || SDL_GL_ExtensionSupported("GL_ARB_framebuffer_object")) {
        R_RESOLVE(glBindFramebuffer) R_RESOLVE(glDeleteFramebuffers) R_RESOLVE(glGenFramebuffers)
        R_RESOLVE(glBindRenderbuffer) R_RESOLVE(glDeleteRenderbuffers) R_RESOLVE(glGenRenderbuffers)
        glRefConfig.framebufferObject = yglBindFramebuffer != nullptr;
    }
    glRefConfig.useFramebuffers = glRefConfig.framebufferObject && r_ext_framebuffer_object->integer;

    if (R_GLAtLeast(3, 0) || SDL_GL_ExtensionSupported("GL_ARB_vertex_array_object")) {
        R_RESOLVE(glBindVertexArray) R_RESOLVE(glDeleteVertexArrays) R_RESOLVE(glGenVertexArrays)
        glRefConfig.vertexArrayObject = yglBindVertexArray != nullptr;
    }
    glRefConfig.useVertexArrayObjects = glRefConfig.vertexArrayObject && r_arb_vertex_array_object->integer;

    glRefConfig.seamlessCubeMap = R_GLAtLeast(3, 2) || SDL_GL_ExtensionSupported("GL_ARB_seamless_cube_map");
    glRefConfig.seamlessCubemaps = glRefConfig.seamlessCubeMap && r_arb_seamless_cube_map->integer;

    if (SDL_GL_ExtensionSupported("GL_NVX_gpu_memory_info"))
        glRefConfig.memInfo = MEMINFO_NVX;
    else if (SDL_GL_ExtensionSupported("GL_ATI_meminfo"))
        glRefConfig.memInfo = MEMINFO_ATI;
}
