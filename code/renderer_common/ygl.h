// ygl.h -- the GL entry points of both renderer libraries. No GL library is
// linked: every GL function is a pointer named "y" + its GL name
// (yglBindTexture), resolved through SDL once a context exists (ygl.cpp).
// Each group below is the set of functions of one GL level that the
// renderers use; one list per group, from which the pointers, their
// resolution and their clearing derive. A pointer's type is that of the GL
// prototype of the same name.
#pragma once

#include "renderer_common/tr_public.h"

#define GL_GLEXT_PROTOTYPES 1  // prototypes only name the pointer types
#include <SDL_opengl.h>

// GL ES 1.1 fixed-function entry points that desktop GL headers lack.
typedef void(APIENTRY *yglClipPlanef_t)(GLenum plane, const GLfloat *equation);
typedef void(APIENTRY *yglFrustumf_t)(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f);
typedef void(APIENTRY *yglOrthof_t)(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f);

#define YGL_COMMON_1_1(X)                                                                                       \
    X(glBindTexture) X(glBlendFunc) X(glClearColor) X(glClear) X(glClearStencil) X(glColorMask)               \
    X(glCopyTexSubImage2D) X(glCullFace) X(glDeleteTextures) X(glDepthFunc) X(glDepthMask) X(glDisable)       \
    X(glDrawArrays) X(glDrawElements) X(glEnable) X(glFinish) X(glFlush) X(glGenTextures) X(glGetBooleanv)     \
    X(glGetError) X(glGetIntegerv) X(glGetString) X(glLineWidth) X(glPolygonOffset) X(glReadPixels)          \
    X(glScissor) X(glStencilFunc) X(glStencilMask) X(glStencilOp) X(glTexImage2D) X(glTexParameterf)         \
    X(glTexParameteri) X(glTexSubImage2D) X(glTranslatef) X(glViewport)

#define YGL_DESKTOP_1_1(X) X(glClearDepth) X(glDepthRange) X(glDrawBuffer) X(glPolygonMode)

#define YGL_FIXED_1_1(X)                                                                                        \
    X(glAlphaFunc) X(glColor4f) X(glColorPointer) X(glDisableClientState) X(glEnableClientState)             \
    X(glLoadIdentity) X(glLoadMatrixf) X(glMatrixMode) X(glPopMatrix) X(glPushMatrix) X(glShadeModel)        \
    X(glTexCoordPointer) X(glTexEnvf) X(glVertexPointer)

#define YGL_DESKTOP_FIXED_1_1(X)                                                                                \
    X(glArrayElement) X(glBegin) X(glClipPlane) X(glColor3f) X(glColor4ubv) X(glEnd) X(glFrustum) X(glOrtho) \
    X(glTexCoord2f) X(glTexCoord2fv) X(glVertex2f) X(glVertex3f) X(glVertex3fv)

#define YGL_ES_1_1(X) X(glClearDepthf) X(glDepthRangef)

// Typed by hand (see above): X(name, pointer type).
#define YGL_ES_FIXED_1_1(X) X(glClipPlanef, yglClipPlanef_t) X(glFrustumf, yglFrustumf_t) X(glOrthof, yglOrthof_t)

#define YGL_1_3(X) X(glActiveTexture) X(glCompressedTexImage2D) X(glCompressedTexSubImage2D)

#define YGL_1_5(X) X(glBindBuffer) X(glDeleteBuffers) X(glGenBuffers) X(glBufferData) X(glBufferSubData)

#define YGL_2_0(X)                                                                                              \
    X(glAttachShader) X(glBindAttribLocation) X(glCompileShader) X(glCreateProgram) X(glCreateShader)        \
    X(glDeleteProgram) X(glDeleteShader) X(glDetachShader) X(glDisableVertexAttribArray)                     \
    X(glEnableVertexAttribArray) X(glGetActiveUniform) X(glGetProgramiv) X(glGetProgramInfoLog)              \
    X(glGetShaderiv) X(glGetShaderInfoLog) X(glGetShaderSource) X(glGetUniformLocation) X(glLinkProgram)     \
    X(glShaderSource) X(glUseProgram) X(glUniform1f) X(glUniform2f) X(glUniform3f) X(glUniform4f)            \
    X(glUniform1i) X(glUniform1fv) X(glUniformMatrix4fv) X(glValidateProgram) X(glVertexAttribPointer)

#define YGL_3_0(X) X(glGetStringi)

// Filled only by the extension checks.
#define YGL_EXTENSIONS(X)                                                                                       \
    X(glActiveTextureARB) X(glClientActiveTextureARB) X(glMultiTexCoord2fARB) X(glLockArraysEXT)             \
    X(glUnlockArraysEXT)

// Resolved by the GLSL library's own extension code; cleared here with the rest.
#define YGL_GLSL_ONLY(X)                                                                                        \
    X(glGenQueries) X(glDeleteQueries) X(glBeginQuery) X(glEndQuery) X(glGetQueryObjectiv)                   \
    X(glGetQueryObjectuiv) X(glBindRenderbuffer) X(glDeleteRenderbuffers) X(glGenRenderbuffers)              \
    X(glRenderbufferStorage) X(glBindFramebuffer) X(glDeleteFramebuffers) X(glGenFramebuffers)               \
    X(glCheckFramebufferStatus) X(glFramebufferTexture2D) X(glFramebufferRenderbuffer) X(glGenerateMipmap)   \
    X(glBlitFramebuffer) X(glRenderbufferStorageMultisample) X(glBindVertexArray) X(glDeleteVertexArrays)    \
    X(glGenVertexArrays) X(glBindMultiTextureEXT) X(glTextureParameterfEXT) X(glTextureParameteriEXT)        \
    X(glTextureImage2DEXT) X(glTextureSubImage2DEXT) X(glCopyTextureSubImage2DEXT)                           \
    X(glCompressedTextureImage2DEXT) X(glCompressedTextureSubImage2DEXT) X(glGenerateTextureMipmapEXT)       \
    X(glProgramUniform1iEXT) X(glProgramUniform1fEXT) X(glProgramUniform2fEXT) X(glProgramUniform3fEXT)      \
    X(glProgramUniform4fEXT) X(glProgramUniform1fvEXT) X(glProgramUniformMatrix4fvEXT)                       \
    X(glNamedRenderbufferStorageEXT) X(glNamedRenderbufferStorageMultisampleEXT)                             \
    X(glCheckNamedFramebufferStatusEXT) X(glNamedFramebufferTexture2DEXT) X(glNamedFramebufferRenderbufferEXT)

// Every pointer with a GL prototype of its name, for declaring and clearing.
#define YGL_TYPED(X)                                                                                            \
    YGL_COMMON_1_1(X) YGL_DESKTOP_1_1(X) YGL_FIXED_1_1(X) YGL_DESKTOP_FIXED_1_1(X) YGL_ES_1_1(X) YGL_1_3(X)   \
    YGL_1_5(X) YGL_2_0(X) YGL_3_0(X) YGL_EXTENSIONS(X) YGL_GLSL_ONLY(X)

#define YGL_DECLARE(name) extern decltype(&name) y##name;
#define YGL_DECLARE_TYPED(name, type) extern type y##name;
YGL_TYPED(YGL_DECLARE)
YGL_ES_FIXED_1_1(YGL_DECLARE_TYPED)
#undef YGL_DECLARE
#undef YGL_DECLARE_TYPED

// GL versions of the current context, 0 when none (desktop and GL ES).
extern int yglMajorVersion, yglMinorVersion;
extern int yglesMajorVersion, yglesMinorVersion;

// Extension results beside glConfig.
extern qboolean textureFilterAnisotropic;
extern int maxAnisotropy;
