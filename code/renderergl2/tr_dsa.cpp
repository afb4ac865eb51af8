// tr_dsa.cpp -- the GL state cache. Every binding and fixed state the
// library changes goes through here so that redundant GL calls are skipped:
// the bindings (glDsaState: textures per unit, program, framebuffers,
// renderbuffer), then the texture-unit, culling and state-word wrappers
// and the matrices (glState), then the direct-state-access emulation that
// stands behind the ygl...EXT pointers when the driver lacks the extension.
#include <string.h>

#include "renderergl2/tr_local.h"

// Each setter here compares the wanted value with the cached one, calls GL only on a difference
// and then records the new value. The functions that bind null skip the comparison and write both
// GL and cache, which gives the two a known common starting point. Texture binds go through
// yglBindMultiTextureEXT, either the driver's function or the emulation installed by
// GL_SetDsaEmulation, so that pointer must be set before the first bind. The emulated calls bind
// their object through the same cache before the classic call, so the object stays bound
// afterwards. A GL change made around these functions leaves the cache stale.
glState_t glState;

// The bindings GL has, as far as this library made them.
struct glDsaState_t {
    // One name per unit is enough to compare nonzero textures, because GL fixes the target of a
    // texture name at its first bind.
    GLuint boundTextures[NUM_TEXTURE_UNITS];  // names only, not targets
    // Zero until GL_BindNullTextures or an emulated bind sets it. Zero minus GL_TEXTURE0 wraps to
    // a huge index, so GL_BoundTexture then finds no cache entry.
    GLenum activeUnit;                        // GL_TEXTURE0 + n, kept by the emulation
    GLuint currentProgram;
    // Draw and read are kept apart because GL can bind them separately; GL_FRAMEBUFFER sets both
    // at once.
    GLuint drawFramebuffer;
    GLuint readFramebuffer;
    GLuint currentRenderbuffer;
};
static glDsaState_t glDsaState;

// Cube-map faces are bound through their cube map.
static GLenum GL_TextureBindTarget(GLenum target) {
    // The six face enums are consecutive, so one range test covers them. Faces are valid for image
    // uploads but not for glBindTexture.
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) return GL_TEXTURE_CUBE_MAP;
    return target;
}

// The cache entry of a unit, or null for a unit beyond the tracked ones
// (those are bound every time).
static GLuint *GL_BoundTexture(GLenum unit) {
    // The subtraction is unsigned, so a unit below GL_TEXTURE0 wraps to a large index and fails
    // the same test as one that is too high. GL_TEXTURE0 + 2 gives index 2.
    unsigned index = unit - GL_TEXTURE0;
    return index < NUM_TEXTURE_UNITS ? &glDsaState.boundTextures[index] : nullptr;
}

// ===========================================================================
// cached bindings
// ===========================================================================

void GL_BindNullTextures(void) {
    for (int i = 0; i < NUM_TEXTURE_UNITS; i++) {
        if (glRefConfig.directStateAccess) {
            yglBindMultiTextureEXT(GL_TEXTURE0 + i, GL_TEXTURE_2D, 0);
        } else {
            yglActiveTexture(GL_TEXTURE0 + i);
            yglBindTexture(GL_TEXTURE_2D, 0);
        }
        glDsaState.boundTextures[i] = 0;
    }
    // On this path the loop leaves the last unit active, so unit 0 is selected again and recorded.
    // The emulated binds trust activeUnit and would otherwise work on the wrong unit. Driver
    // direct state access does not move the active unit, so nothing needs restoring there.
    if (!glRefConfig.directStateAccess) {
        yglActiveTexture(GL_TEXTURE0);
        glDsaState.activeUnit = GL_TEXTURE0;
    }
}

// Returns 1 when a bind was issued and 0 when the unit already held the texture.
int GL_BindMultiTexture(GLenum unit, GLenum target, GLuint texture) {
    GLuint *bound = GL_BoundTexture(unit);
    if (bound && *bound == texture) return 0;
    yglBindMultiTextureEXT(unit, GL_TextureBindTarget(target), texture);
    if (bound) *bound = texture;
    return 1;
}

void GL_BindNullProgram(void) {
    yglUseProgram(0);
    glDsaState.currentProgram = 0;
}

// Returns 1 when the program changed and 0 on a cache hit. Either way it is current afterwards,
// which the emulated uniform setters need because the classic uniform calls write to the current
// program.
int GL_UseProgram(GLuint program) {
    if (glDsaState.currentProgram == program) return 0;
    yglUseProgram(program);
    glDsaState.currentProgram = program;
    return 1;
}

// Calls the framebuffer entry points unconditionally, so they must have been resolved first.
void GL_BindNullFramebuffers(void) {
    yglBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDsaState.drawFramebuffer = glDsaState.readFramebuffer = 0;
    yglBindRenderbuffer(GL_RENDERBUFFER, 0);
    glDsaState.currentRenderbuffer = 0;
}

void GL_BindFramebuffer(GLenum target, GLuint framebuffer) {
    switch (target) {
        case GL_DRAW_FRAMEBUFFER:
            if (glDsaState.drawFramebuffer == framebuffer) return;
            yglBindFramebuffer(target, framebuffer);
            glDsaState.drawFramebuffer = framebuffer;
            break;
        case GL_READ_FRAMEBUFFER:
            if (glDsaState.readFramebuffer == framebuffer) return;
            yglBindFramebuffer(target, framebuffer);
            glDsaState.readFramebuffer = framebuffer;
            break;
        case GL_FRAMEBUFFER:
            // Both sides must match before the call is skipped. With draw 3 and read 5, a request
            // for 3 still goes to GL because the read side has to move.
            if (glDsaState.drawFramebuffer == framebuffer && glDsaState.readFramebuffer == framebuffer) return;
            yglBindFramebuffer(target, framebuffer);
            glDsaState.drawFramebuffer = glDsaState.readFramebuffer = framebuffer;
            break;
        default:
            break;
    }
}

void GL_BindRenderbuffer(GLuint renderbuffer) {
    if (glDsaState.currentRenderbuffer == renderbuffer) return;
    yglBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glDsaState.currentRenderbuffer = renderbuffer;
}

// ===========================================================================
// texture units, culling, the state word, matrices
// ===========================================================================

void GL_BindToTMU(renderImage_t *image, int tmu) {
    if (!image) {
        ri.Printf(PRINTLVL_WARNING, "GL_BindToTMU: NULL image\n");
        // Only unit 0 gets the default image, and only once that exists. Other units get name 0,
        // which leaves no 2D texture bound there.
        GLuint fallback = tmu == 0 && tr.defaultImage ? tr.defaultImage->glName : 0;
        GL_BindMultiTexture(GL_TEXTURE0 + tmu, GL_TEXTURE_2D, fallback);
        return;
    }
    // Stamped even when the bind below turns out to be redundant, so it marks the last frame that
    // asked for the image.
    image->lastFrame = tr.frameCount;
    GL_BindMultiTexture(GL_TEXTURE0 + tmu, (image->flags & TEXFLAG_CUBEMAP) ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, image->glName);
}

void GL_Cull(faceCull_t cullType) {
    if (glState.cullMode == cullType) return;
    if (cullType == FACE_CULL_NONE) {
        yglDisable(GL_CULL_FACE);
    } else {
        // Needed only when leaving FACE_CULL_NONE; a switch between front and back finds culling
        // already enabled.
        if (glState.cullMode == FACE_CULL_NONE) yglEnable(GL_CULL_FACE);
        qboolean cullFront = cullType == FACE_CULL_FRONT ? qtrue : qfalse;
        // GL remembers the culled face while culling is disabled, and cullFrontFaces does the
        // same. Going front, none, front thus costs one disable and one enable but no second
        // glCullFace. A type that is neither none nor front culls back faces.
        if (glState.cullFrontFaces != cullFront) yglCullFace(cullFront ? GL_FRONT : GL_BACK);
        glState.cullFrontFaces = cullFront;
    }
    glState.cullMode = cullType;
}

// The XOR leaves just the bits that change, and each block below acts only on its own bits. A
// state word of 0 means no blending, GL_LEQUAL, no depth writes, filled polygons and the depth
// test on.
void GL_State(uint32_t stateBits) {
    const uint32_t diff = stateBits ^ glState.currentStateBits;
    if (!diff) return;

    // New factors are checked before GL is touched: an error leaves GL as
    // the cache says.
    const uint32_t blend = stateBits & STATE_BLEND_BITS;
    // lastBlendBits outlives a disable, since GL keeps its blend factors. Returning to the same
    // factors after an unblended state therefore only enables blending again, without a range
    // check or a glBlendFunc call.
    const bool newFactors = (diff & STATE_BLEND_BITS) && blend && blend != glState.lastBlendBits;
    if (newFactors) {
        const uint32_t src = blend & STATE_SRCBLEND_BITS, dst = blend & STATE_DSTBLEND_BITS;
        if (src < STATE_SRCBLEND_ZERO || src > STATE_SRCBLEND_ALPHA_SATURATE)
            ri.Error(ERRLVL_DROP, "GL_State: invalid src blend state bits");
        if (dst < STATE_DSTBLEND_ZERO || dst > STATE_DSTBLEND_ONE_MINUS_DST_ALPHA)
            ri.Error(ERRLVL_DROP, "GL_State: invalid dst blend state bits");
    }

    // GL_LEQUAL is the case with neither bit set. If both were set, EQUAL would win because it is
    // tested first.
    if (diff & STATE_DEPTHFUNC_BITS) {
        if (stateBits & STATE_DEPTHFUNC_EQUAL)
            yglDepthFunc(GL_EQUAL);
        else if (stateBits & STATE_DEPTHFUNC_GREATER)
            yglDepthFunc(GL_GREATER);
        else
            yglDepthFunc(GL_LEQUAL);
    }

    if (diff & STATE_BLEND_BITS) {
        // Reads the old state word, so blending is enabled only on the step from off to on. A
        // change from one factor pair to another skips it.
        if (!(glState.currentStateBits & STATE_BLEND_BITS)) yglEnable(GL_BLEND);
        if (!blend) {
            yglDisable(GL_BLEND);
        } else if (newFactors) {
            glState.lastBlendBits = (byte)blend;
            // The source factor sits in the low bits and indexes its table directly; the shift
            // drops four bits to reach the destination factor. A blend value of 0x65 picks
            // destination entry 6.
            yglBlendFunc(srcBlendFactors[blend & STATE_SRCBLEND_BITS], dstBlendFactors[blend >> 4]);
        }
    }

    if (diff & STATE_DEPTHMASK) yglDepthMask((stateBits & STATE_DEPTHMASK) ? GL_TRUE : GL_FALSE);
    if (diff & STATE_POLYMODE_LINE) yglPolygonMode(GL_FRONT_AND_BACK, (stateBits & STATE_POLYMODE_LINE) ? GL_LINE : GL_FILL);
    // This bit is inverted: set means the depth test is off.
    if (diff & STATE_DEPTHTEST_OFF) {
        if (stateBits & STATE_DEPTHTEST_OFF)
            yglDisable(GL_DEPTH_TEST);
        else
            yglEnable(GL_DEPTH_TEST);
    }
    // Stored last because the blend block above still needs the previous word.
    glState.currentStateBits = stateBits;
}

// Both matrix setters rebuild mvpMatrix as projection times modelview, so it follows whichever
// changed last. Between two calls that replace both, it combines the new matrix with the old other
// one.
void GL_SetProjectionMatrix(const mat4_t matrix) {
    Mat4Copy(matrix, glState.projectionMatrix);
    Mat4Multiply(glState.projectionMatrix, glState.modelviewMatrix, glState.mvpMatrix);
}

void GL_SetModelviewMatrix(const mat4_t matrix) {
    Mat4Copy(matrix, glState.modelviewMatrix);
    Mat4Multiply(glState.projectionMatrix, glState.modelviewMatrix, glState.mvpMatrix);
}

// ===========================================================================
// direct state access over the classic functions
// ===========================================================================

// Makes a texture current on the active unit; the caller's target goes on
// to the classic call unchanged.
static void GLDSA_BindTexture(GLuint texture, GLenum target) {
    // The texture displaces whatever the active unit held. Because the new name is recorded, the
    // next GL_BindMultiTexture for that unit sees the difference and binds its own texture again.
    GLuint *bound = GL_BoundTexture(glDsaState.activeUnit);
    if (bound && *bound == texture) return;
    yglBindMultiTextureEXT(glDsaState.activeUnit, GL_TextureBindTarget(target), texture);
    if (bound) *bound = texture;
}

// Makes a framebuffer current on both targets.
static void GLDSA_BindFramebuffer(GLuint framebuffer) { GL_BindFramebuffer(GL_FRAMEBUFFER, framebuffer); }

// Only the unit switch is cached here; the bind is always sent. The texture name is not recorded,
// so callers must update boundTextures themselves, as GL_BindMultiTexture does.
void APIENTRY GLDSA_BindMultiTextureEXT(GLenum texunit, GLenum target, GLuint texture) {
    if (glDsaState.activeUnit != texunit) {
        yglActiveTexture(texunit);
        glDsaState.activeUnit = texunit;
    }
    yglBindTexture(target, texture);
}

void APIENTRY GLDSA_TextureParameterfEXT(GLuint texture, GLenum target, GLenum pname, GLfloat param) {
    GLDSA_BindTexture(texture, target);
    yglTexParameterf(target, pname, param);
}

void APIENTRY GLDSA_TextureParameteriEXT(GLuint texture, GLenum target, GLenum pname, GLint param) {
    GLDSA_BindTexture(texture, target);
    yglTexParameteri(target, pname, param);
}

void APIENTRY GLDSA_TextureImage2DEXT(GLuint texture, GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                                      GLint border, GLenum format, GLenum type, const void *pixels) {
    // For a cube face such as GL_TEXTURE_CUBE_MAP_POSITIVE_X this binds the whole cube map, while
    // the upload below still names the single face.
    GLDSA_BindTexture(texture, target);
    yglTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}

void APIENTRY GLDSA_TextureSubImage2DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                         GLsizei height, GLenum format, GLenum type, const void *pixels) {
    GLDSA_BindTexture(texture, target);
    yglTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

void APIENTRY GLDSA_CopyTextureSubImage2DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                             GLsizei width, GLsizei height) {
    GLDSA_BindTexture(texture, target);
    yglCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
}

void APIENTRY GLDSA_CompressedTextureImage2DEXT(GLuint texture, GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                                GLsizei height, GLint border, GLsizei imageSize, const void *bits) {
    GLDSA_BindTexture(texture, target);
    yglCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, bits);
}

void APIENTRY GLDSA_CompressedTextureSubImage2DEXT(GLuint texture, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                                   GLsizei height, GLenum format, GLsizei imageSize, const void *bits) {
    GLDSA_BindTexture(texture, target);
    yglCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, imageSize, bits);
}

void APIENTRY GLDSA_GenerateTextureMipmapEXT(GLuint texture, GLenum target) {
    GLDSA_BindTexture(texture, target);
    // This pointer is resolved with the framebuffer functions, so the call is valid only when that
    // group was found.
    yglGenerateMipmap(target);
}

// Like the other emulated uniform setters, this leaves the program current, whereas the driver's
// version would not change the current program.
void APIENTRY GLDSA_ProgramUniform1iEXT(GLuint program, GLint location, GLint v0) {
    GL_UseProgram(program);
    yglUniform1i(location, v0);
}

void APIENTRY GLDSA_ProgramUniform1fEXT(GLuint program, GLint location, GLfloat v0) {
    GL_UseProgram(program);
    yglUniform1f(location, v0);
}

void APIENTRY GLDSA_ProgramUniform2fEXT(GLuint program, GLint location, GLfloat v0, GLfloat v1) {
    GL_UseProgram(program);
    yglUniform2f(location, v0, v1);
}

void APIENTRY GLDSA_ProgramUniform3fEXT(GLuint program, GLint location, GLfloat v0, GLfloat v1, GLfloat v2) {
    GL_UseProgram(program);
    yglUniform3f(location, v0, v1, v2);
}

void APIENTRY GLDSA_ProgramUniform4fEXT(GLuint program, GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3) {
    GL_UseProgram(program);
    yglUniform4f(location, v0, v1, v2, v3);
}

void APIENTRY GLDSA_ProgramUniform1fvEXT(GLuint program, GLint location, GLsizei count, const GLfloat *value) {
    GL_UseProgram(program);
    yglUniform1fv(location, count, value);
}

void APIENTRY GLDSA_ProgramUniformMatrix4fvEXT(GLuint program, GLint location, GLsizei count, GLboolean transpose, const GLfloat *value) {
    GL_UseProgram(program);
    yglUniformMatrix4fv(location, count, transpose, value);
}

// The classic storage call acts on the bound renderbuffer, so the bind has to come first. It stays
// bound and recorded.
void APIENTRY GLDSA_NamedRenderbufferStorageEXT(GLuint renderbuffer, GLenum internalformat, GLsizei width, GLsizei height) {
    GL_BindRenderbuffer(renderbuffer);
    yglRenderbufferStorage(GL_RENDERBUFFER, internalformat, width, height);
}

void APIENTRY GLDSA_NamedRenderbufferStorageMultisampleEXT(GLuint renderbuffer, GLsizei samples, GLenum internalformat, GLsizei width,
                                                           GLsizei height) {
    GL_BindRenderbuffer(renderbuffer);
    yglRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internalformat, width, height);
}

// Binds only the side that the target names, so a check on GL_READ_FRAMEBUFFER keeps the draw
// binding.
GLenum APIENTRY GLDSA_CheckNamedFramebufferStatusEXT(GLuint framebuffer, GLenum target) {
    GL_BindFramebuffer(target, framebuffer);
    return yglCheckFramebufferStatus(target);
}

// Attaching replaces both the draw and the read binding. Code that draws afterwards must bind its
// own framebuffer again, which the cache will pass on to GL if it differs.
void APIENTRY GLDSA_NamedFramebufferTexture2DEXT(GLuint framebuffer, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
    GLDSA_BindFramebuffer(framebuffer);
    yglFramebufferTexture2D(GL_FRAMEBUFFER, attachment, textarget, texture, level);
}

void APIENTRY GLDSA_NamedFramebufferRenderbufferEXT(GLuint framebuffer, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer) {
    GLDSA_BindFramebuffer(framebuffer);
    yglFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, renderbuffertarget, renderbuffer);
}

// For each listed name such as BindMultiTextureEXT, this points yglBindMultiTextureEXT at
// GLDSA_BindMultiTextureEXT. A name added to the list therefore needs an emulation function here.
// The emulation reads the classic pointers when called, so it can be installed before those are
// resolved.
void GL_SetDsaEmulation(void) {
#define GL_SET_EMULATION(name) ygl##name = GLDSA_##name;
    GLDSA_FUNCTIONS(GL_SET_EMULATION)
#undef GL_SET_EMULATION
}
