// tr_fbo.cpp -- framebuffer objects: the registry of at most 64, the fixed
// set made at start-up over the render-target images, renderbuffers,
// completeness, binding, shut-down, and the blits: drawn with a program
// over a quad, or the GL's framebuffer blit.
#include <string.h>

#include "renderergl2/tr_local.h"

// ===========================================================================
// records, renderbuffers, attachments
// ===========================================================================

qboolean R_CheckFBO(const framebuffer_t *fbo) {
    // The query names the framebuffer directly, so it can run at any point without disturbing the
    // current binding or glState.currentFramebuffer. A failure is only reported: FBO_Init ignores
    // the result and carries on with the framebuffer as it is.
    const GLenum code = yglCheckNamedFramebufferStatusEXT(fbo->frameBuffer, GL_FRAMEBUFFER);
    if (code == GL_FRAMEBUFFER_COMPLETE) return qtrue;

    switch (code) {
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
            ri.Printf(PRINTLVL_WARNING, "R_CheckFBO: (%s) Framebuffer incomplete attachment\n", fbo->name);
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
            ri.Printf(PRINTLVL_WARNING, "R_CheckFBO: (%s) Framebuffer incomplete, missing attachment\n", fbo->name);
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
            ri.Printf(PRINTLVL_WARNING, "R_CheckFBO: (%s) Framebuffer incomplete, missing draw buffer\n", fbo->name);
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
            ri.Printf(PRINTLVL_WARNING, "R_CheckFBO: (%s) Framebuffer incomplete, missing read buffer\n", fbo->name);
            break;
        case GL_FRAMEBUFFER_UNSUPPORTED:
            ri.Printf(PRINTLVL_WARNING, "R_CheckFBO: (%s) Unsupported framebuffer format\n", fbo->name);
            break;
        case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
            ri.Printf(PRINTLVL_WARNING, "R_CheckFBO: (%s) Framebuffer incomplete multisample\n", fbo->name);
            break;
        default:
            ri.Printf(PRINTLVL_WARNING, "R_CheckFBO: (%s) unknown error 0x%X\n", fbo->name, code);
            break;
    }
    return qfalse;
}

// Every limit is tested before the record is allocated or a GL name generated, so a rejected
// request takes up no slot. The size limit is the renderbuffer one because FBO_CreateBuffer later
// allocates storage at the size stored here.
framebuffer_t *FBO_Create(const char *name, int width, int height) {
    if (strlen(name) >= MAX_QPATH) ri.Error(ERRLVL_DROP, "FBO_Create: \"%s\" is too long", name);
    if (width <= 0 || width > glRefConfig.maxRenderbufferSize) ri.Error(ERRLVL_DROP, "FBO_Create: bad width %i", width);
    if (height <= 0 || height > glRefConfig.maxRenderbufferSize) ri.Error(ERRLVL_DROP, "FBO_Create: bad height %i", height);
    if (tr.numFBOs == MAX_FBOS) ri.Error(ERRLVL_DROP, "FBO_Create: MAX_FBOS hit");

    // The buffer names in a new record have to read as zero: FBO_CreateBuffer takes zero to mean
    // that no renderbuffer exists yet, and FBO_Shutdown skips zero names.
    framebuffer_t *fbo = (framebuffer_t *)ri.Hunk_Alloc(sizeof(*fbo), HUNKPREF_LOW);
    tr.fbos[tr.numFBOs] = fbo;
    // The name is copied because callers such as FBO_Init pass strings formatted by va(), whose
    // buffer is reused.
    Y_strncpyz(fbo->name, name, sizeof(fbo->name));
    // The index equals the record's slot in tr.fbos, and the count goes up only once the slot is
    // filled.
    fbo->index = tr.numFBOs++;
    fbo->width = width;
    fbo->height = height;
    yglGenFramebuffers(1, &fbo->frameBuffer);
    return fbo;
}

// Gives the framebuffer a renderbuffer of its own size, choosing the record field and attachment
// point from the format. The index matters only for colour formats and must be a valid slot of
// colorBuffers. Calling it again for the same slot replaces the storage and keeps the renderbuffer
// name.
void FBO_CreateBuffer(framebuffer_t *fbo, int format, int index, int multisample) {
    GLuint *pRenderBuffer;
    GLenum attachment;
    bool absent;
    bool packed = false;

    switch (format) {
        case GL_RGB:
        case GL_RGBA:
        case GL_RGB8:
        case GL_RGBA8:
        case GL_RGB16F:
        case GL_RGBA16F:
        case GL_RGB32F:
        case GL_RGBA32F:
            fbo->colorFormat = (GLenum)format;
            pRenderBuffer = &fbo->colorBuffers[index];
            attachment = GL_COLOR_ATTACHMENT0 + index;
            break;
        case GL_DEPTH_COMPONENT:
        case GL_DEPTH_COMPONENT16:
        case GL_DEPTH_COMPONENT24:
        case GL_DEPTH_COMPONENT32:
            fbo->depthFormat = (GLenum)format;
            pRenderBuffer = &fbo->depthBuffer;
            attachment = GL_DEPTH_ATTACHMENT;
            break;
        case GL_STENCIL_INDEX:
        case GL_STENCIL_INDEX1:
        case GL_STENCIL_INDEX4:
        case GL_STENCIL_INDEX8:
        case GL_STENCIL_INDEX16:
            fbo->stencilFormat = (GLenum)format;
            pRenderBuffer = &fbo->stencilBuffer;
            attachment = GL_STENCIL_ATTACHMENT;
            break;
        // One renderbuffer holds both depth and stencil, so it is kept in its own field and
        // attached at two points below.
        case GL_DEPTH_STENCIL:
        case GL_DEPTH24_STENCIL8:
            fbo->packedDepthStencilFormat = (GLenum)format;
            pRenderBuffer = &fbo->packedDepthStencilBuffer;
            attachment = 0;  // both attachment points
            packed = true;
            break;
        default:
            // An unknown format leaves the framebuffer unchanged, with no buffer created or
            // attached.
            ri.Printf(PRINTLVL_WARNING, "FBO_CreateBuffer: invalid format %d\n", format);
            return;
    }

    // Remembered before the name is generated, because afterwards the field is nonzero either way
    // and the attach step below could not tell a new buffer from an old one.
    absent = *pRenderBuffer == 0;
    if (absent) yglGenRenderbuffers(1, pRenderBuffer);

    // A sample count of zero, or a GL without multisampled framebuffers, falls back to ordinary
    // single-sample storage.
    if (multisample && glRefConfig.multisampleFramebuffers)
        yglNamedRenderbufferStorageMultisampleEXT(*pRenderBuffer, multisample, (GLenum)format, fbo->width, fbo->height);
    else
        yglNamedRenderbufferStorageEXT(*pRenderBuffer, (GLenum)format, fbo->width, fbo->height);

    // An existing renderbuffer is already attached, and attachments follow the name, so new
    // storage needs no second attach.
    if (absent) {
        if (packed) {
            yglNamedFramebufferRenderbufferEXT(fbo->frameBuffer, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, *pRenderBuffer);
            yglNamedFramebufferRenderbufferEXT(fbo->frameBuffer, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, *pRenderBuffer);
        } else {
            yglNamedFramebufferRenderbufferEXT(fbo->frameBuffer, attachment, GL_RENDERBUFFER, *pRenderBuffer);
        }
    }
}

void FBO_AttachImage(framebuffer_t *fbo, renderImage_t *image, GLenum attachment, GLuint cubemapside) {
    // The side counts from +X in GL's face order and is ignored for images that are not cube maps.
    // Mip level 0 is the one attached.
    const GLenum target = (image->flags & TEXFLAG_CUBEMAP) ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + cubemapside : GL_TEXTURE_2D;
    yglNamedFramebufferTexture2DEXT(fbo->frameBuffer, attachment, target, image->glName, 0);
    const int index = (int)attachment - GL_COLOR_ATTACHMENT0;
    // Colour images are remembered so that FBO_Blit can use the framebuffer as a texture source.
    // Depth attachments fall outside the range and are not recorded. The framebuffer does not own
    // the image, and FBO_Shutdown leaves it alone.
    if (index >= 0 && index < FBO_MAX_COLOR_ATTACHMENTS) fbo->colorImage[index] = image;
}

// Makes fbo the target for both reading and drawing; null selects the window's own framebuffer.
void FBO_Bind(framebuffer_t *fbo) {
    if (!glRefConfig.useFramebuffers) {
        ri.Printf(PRINTLVL_WARNING, "FBO_Bind() called without framebuffers enabled!\n");
        return;
    }
    // Repeated binds are skipped on the strength of this cached pointer. Code that binds through
    // GL_BindFramebuffer directly must therefore bring the pointer back into step, as FBO_FastBlit
    // and FBO_Init do, or a later bind may be wrongly skipped.
    if (glState.currentFramebuffer == fbo) return;
    if (r_logFile->integer) GLimp_LogComment(va("--- FBO_Bind( %s ) ---\n", fbo ? fbo->name : "NULL"));
    GL_BindFramebuffer(GL_FRAMEBUFFER, fbo ? fbo->frameBuffer : 0);
    glState.currentFramebuffer = fbo;
}

// ===========================================================================
// the fixed set
// ===========================================================================

// A framebuffer over images: colour at attachment 0 and depth, either may be
// null; the size is the colour image's, else the depth image's, unless given.
static framebuffer_t *FBO_CreateOver(const char *name, renderImage_t *color, renderImage_t *depth, const renderImage_t *size = nullptr) {
    // At least one of the three images must be given, since the chosen one is read for the size
    // straight away.
    if (!size) size = color ? color : depth;
    framebuffer_t *fbo = FBO_Create(name, size->storedWidth, size->storedHeight);
    if (color) FBO_AttachImage(fbo, color, GL_COLOR_ATTACHMENT0, 0);
    if (depth) FBO_AttachImage(fbo, depth, GL_DEPTH_ATTACHMENT, 0);
    return fbo;
}

void FBO_Init(void) {
    ri.Printf(PRINTLVL_NORMAL, "------- FBO_Init -------\n");
    if (!glRefConfig.useFramebuffers) return;

    // Restarts the registry, so the records made below fill tr.fbos from slot 0 again.
    tr.numFBOs = 0;
    GL_CheckErrors();
    R_IssuePendingRenderCommands();

    // Half-float colour needs both the setting and float texture support; otherwise the colour
    // buffer has 8 bits per channel.
    const int hdrFormat = r_hdr->integer && glRefConfig.floatTextures ? GL_RGBA16F : GL_RGBA8;

    // The sample count is the lower of the GL's maximum and the setting. With a maximum of 8, a
    // setting of 16 gives 8, and a setting of 1 gives 0, as fewer than two samples is no
    // multisampling. It is also 0 without framebuffer blits, which are needed to resolve the
    // samples. The maximum stays 0 when multisampled framebuffers are not supported.
    int multisample = 0;
    if (glRefConfig.multisampleFramebuffers) yglGetIntegerv(GL_MAX_SAMPLES, &multisample);
    if (r_ext_framebuffer_multisample->integer < multisample) multisample = r_ext_framebuffer_multisample->integer;
    if (multisample < 2 || !glRefConfig.framebufferBlits) multisample = 0;
    // the setting says what is in use
    if (multisample != r_ext_framebuffer_multisample->integer) ri.Cvar_SetValue("r_ext_framebuffer_multisample", (float)multisample);

    // The render depth image sets the screen size. The framebuffers that share it as their depth
    // attachment mostly take their size from it too, rather than from their colour image.
    const renderImage_t *screen = tr.renderDepthImage;
    if (multisample && glRefConfig.multisampleFramebuffers) {
        // Multisampled rendering goes to renderbuffers, which cannot be sampled as textures. The
        // second framebuffer, over the ordinary render images, is where the samples are resolved
        // so that later passes can read them.
        tr.renderFbo = FBO_Create("_render", screen->storedWidth, screen->storedHeight);
        FBO_CreateBuffer(tr.renderFbo, hdrFormat, 0, multisample);
        FBO_CreateBuffer(tr.renderFbo, GL_DEPTH_COMPONENT24, 0, multisample);
        R_CheckFBO(tr.renderFbo);

        tr.msaaResolveFbo = FBO_CreateOver("_msaaResolve", tr.renderImage, tr.renderDepthImage, screen);
        R_CheckFBO(tr.msaaResolveFbo);
    } else if (r_hdr->integer) {
        // Without multisampling the scene can be drawn straight into the textures, so no resolve
        // framebuffer is needed. With HDR off as well, neither framebuffer is created here.
        tr.renderFbo = FBO_CreateOver("_render", tr.renderImage, tr.renderDepthImage, screen);
        R_CheckFBO(tr.renderFbo);
    }

    // New storage has undefined contents, so it is cleared before anything can read it.
    if (tr.renderFbo) {
        FBO_Bind(tr.renderFbo);
        yglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // From here on each framebuffer depends on its image: where the image was not created, the
    // framebuffer is not either, and its pointer is not set here.
    if (tr.screenScratchImage) {
        tr.screenScratchFbo = FBO_CreateOver("screenScratch", tr.screenScratchImage, tr.renderDepthImage);
        R_CheckFBO(tr.screenScratchFbo);
    }
    if (tr.sunRaysImage) {
        tr.sunRaysFbo = FBO_CreateOver("_sunRays", tr.sunRaysImage, tr.renderDepthImage, screen);
        R_CheckFBO(tr.sunRaysFbo);
    }

    // shadow maps keep a colour renderbuffer only to be complete
    for (int i = 0; i < MAX_DRAWN_PSHADOWS; i++) {
        if (!tr.shadowmapImage[i]) continue;
        // With no colour image the size comes from the shadow map itself, and the colour
        // renderbuffer added next takes that same size.
        tr.shadowMapFbo[i] = FBO_CreateOver(va("_shadowmap%d", i), nullptr, tr.shadowmapImage[i]);
        FBO_CreateBuffer(tr.shadowMapFbo[i], GL_RGBA8, 0, 0);
        R_CheckFBO(tr.shadowMapFbo[i]);
    }
    for (int i = 0; i < MAX_SUN_SHADOW_CASCADES; i++) {
        if (!tr.sunShadowDepthImage[i]) continue;
        // The cascades all carry the same name, which is allowed because names serve only messages
        // and listings; the index tells the records apart.
        tr.sunShadowFbo[i] = FBO_CreateOver("_sunshadowmap", nullptr, tr.sunShadowDepthImage[i]);
        FBO_CreateBuffer(tr.sunShadowFbo[i], GL_RGBA8, 0, 0);
        R_CheckFBO(tr.sunShadowFbo[i]);
    }
    if (tr.screenShadowImage) {
        tr.screenShadowFbo = FBO_CreateOver("_screenshadow", tr.screenShadowImage, nullptr);
        R_CheckFBO(tr.screenShadowFbo);
    }
    for (int i = 0; i < 2; i++) {
        if (!tr.textureScratchImage[i]) continue;
        tr.textureScratchFbo[i] = FBO_CreateOver(va("_texturescratch%d", i), tr.textureScratchImage[i], nullptr);
        R_CheckFBO(tr.textureScratchFbo[i]);
    }
    if (tr.calcLevelsImage) {
        tr.calcLevelsFbo = FBO_CreateOver("_calclevels", tr.calcLevelsImage, nullptr);
        R_CheckFBO(tr.calcLevelsFbo);
    }
    if (tr.targetLevelsImage) {
        tr.targetLevelsFbo = FBO_CreateOver("_targetlevels", tr.targetLevelsImage, nullptr);
        R_CheckFBO(tr.targetLevelsFbo);
    }
    for (int i = 0; i < 2; i++) {
        if (!tr.quarterImage[i]) continue;
        tr.quarterFbo[i] = FBO_CreateOver(va("_quarter%d", i), tr.quarterImage[i], nullptr);
        R_CheckFBO(tr.quarterFbo[i]);
    }
    if (tr.hdrDepthImage) {
        tr.hdrDepthFbo = FBO_CreateOver("_hdrDepth", tr.hdrDepthImage, nullptr);
        R_CheckFBO(tr.hdrDepthFbo);
    }
    if (tr.screenSsaoImage) {
        tr.screenSsaoFbo = FBO_CreateOver("_screenssao", tr.screenSsaoImage, nullptr);
        R_CheckFBO(tr.screenSsaoFbo);
    }
    if (tr.renderCubeImage) {
        // face +X; the cube views attach the others in turn
        tr.renderCubeFbo = FBO_CreateOver("_renderCubeFbo", tr.renderCubeImage, nullptr);
        // The depth renderbuffer belongs to the framebuffer rather than to a face, so it stays
        // attached while the cube views swap the colour face.
        FBO_CreateBuffer(tr.renderCubeFbo, GL_DEPTH_COMPONENT24, 0, 0);
        R_CheckFBO(tr.renderCubeFbo);
    }

    GL_CheckErrors();
    // The direct unbind bypasses FBO_Bind, so the cached pointer is cleared to match it.
    GL_BindNullFramebuffers();
    glState.currentFramebuffer = nullptr;
}

void FBO_Shutdown(void) {
    ri.Printf(PRINTLVL_NORMAL, "------- FBO_Shutdown -------\n");
    if (!glRefConfig.useFramebuffers) return;

    // Moves rendering back to the window before the objects go, so that no framebuffer is deleted
    // while it is bound and the cached pointer does not refer to a deleted one.
    FBO_Bind(nullptr);
    int colorSlots = glRefConfig.maxColorAttachments;
    // The GL may offer more attachment points than the record has slots, so the loop is held to
    // the array's size.
    if (colorSlots > FBO_MAX_COLOR_ATTACHMENTS) colorSlots = FBO_MAX_COLOR_ATTACHMENTS;
    // Only GL objects are released: attached images are not touched, and the records and their
    // count remain until FBO_Init starts the registry again.
    for (int i = 0; i < tr.numFBOs; i++) {
        framebuffer_t *fbo = tr.fbos[i];
        for (int j = 0; j < colorSlots; j++)
            if (fbo->colorBuffers[j]) yglDeleteRenderbuffers(1, &fbo->colorBuffers[j]);
        if (fbo->depthBuffer) yglDeleteRenderbuffers(1, &fbo->depthBuffer);
        if (fbo->stencilBuffer) yglDeleteRenderbuffers(1, &fbo->stencilBuffer);
        if (fbo->packedDepthStencilBuffer) yglDeleteRenderbuffers(1, &fbo->packedDepthStencilBuffer);
        if (fbo->frameBuffer) yglDeleteFramebuffers(1, &fbo->frameBuffer);
    }
}

void R_FBOList_f(void) {
    if (!glRefConfig.useFramebuffers) {
        ri.Printf(PRINTLVL_NORMAL, "GL_EXT_framebuffer_object is not available.\n");
        return;
    }
    ri.Printf(PRINTLVL_NORMAL, "             size       name\n");
    ri.Printf(PRINTLVL_NORMAL, "----------------------------------------------------------\n");
    for (int i = 0; i < tr.numFBOs; i++)
        ri.Printf(PRINTLVL_NORMAL, "  %4i: %4i %4i %s\n", i, tr.fbos[i]->width, tr.fbos[i]->height, tr.fbos[i]->name);
    ri.Printf(PRINTLVL_NORMAL, " %i FBOs\n", tr.numFBOs);
}

// ===========================================================================
// blits
// ===========================================================================

// Draws src over the quad of dst given by its corners (destination pixels,
// y from the bottom) with their texture coordinates.
static void FBO_DrawQuad(renderImage_t *src, const vec2_t texCoords[4], const vec2_t srcTexScale, framebuffer_t *dst, const ivec4_t dstBox,
                         glslProgram_t *shaderProgram, const vec4_t inColor, int blend) {
    // A null destination means the window, so its size sets the viewport and projection.
    const int width = dst ? dst->width : glConfig.windowWidth;
    const int height = dst ? dst->height : glConfig.windowHeight;

    float corners[4][2];
    // Corner i is paired with texCoords[i], so the order matters. A given box runs top left, top
    // right, bottom right, bottom left, while the whole target runs bottom left, bottom right, top
    // right, top left. Callers must supply texture coordinates in the order that suits the branch
    // taken.
    if (dstBox) {
        const float x = (float)dstBox[0], y = (float)dstBox[1], w = (float)dstBox[2], h = (float)dstBox[3];
        const float c[4][2] = {{x, y + h}, {x + w, y + h}, {x + w, y}, {x, y}};
        memcpy(corners, c, sizeof(c));
    } else {
        const float c[4][2] = {{0, 0}, {(float)width, 0}, {(float)width, (float)height}, {0, (float)height}};
        memcpy(corners, c, sizeof(c));
    }
    // the projection counts y from the top
    vec4_t quadVerts[4];
    vec2_t quadTexCoords[4];
    for (int i = 0; i < 4; i++) {
        quadVerts[i][0] = corners[i][0];
        // The flip here and the one in the projection cancel out. For a height of 480, a corner at
        // y = 100 becomes 380, which projects to 1 - 760/480, about -0.58: 100 pixels up from the
        // bottom edge.
        quadVerts[i][1] = (float)height - corners[i][1];
        quadVerts[i][2] = 0;
        quadVerts[i][3] = 1;
        quadTexCoords[i][0] = texCoords[i][0];
        quadTexCoords[i][1] = texCoords[i][1];
    }

    // The size of one source texel in texture coordinates, for shaders that sample neighbours. A
    // scale of 2 on a 512-wide image gives a step of 2/512; a null scale leaves it at one texel.
    vec2_t invTexRes = {1.0f / (float)src->width, 1.0f / (float)src->height};
    if (srcTexScale) {
        invTexRes[0] *= srcTexScale[0];
        invTexRes[1] *= srcTexScale[1];
    }

    // The caller's framebuffer is remembered and bound again after the draw. The viewport,
    // scissor, culling, blend state and bound texture are not restored, so later drawing must set
    // its own.
    framebuffer_t *oldFbo = glState.currentFramebuffer;
    FBO_Bind(dst);
    yglViewport(0, 0, width, height);
    yglScissor(0, 0, width, height);
    mat4_t projection;
    // Passing the height as bottom and 0 as top puts the origin at the top left, in destination
    // pixels.
    Mat4Ortho(0, (float)width, (float)height, 0, 0, 1, projection);
    GL_Cull(FACE_CULL_NONE);
    // The source must not also be attached to dst, because GL leaves sampling from the image being
    // drawn to undefined.
    GL_BindToTMU(src, TEXUNIT_DIFFUSE);
    GL_State((uint32_t)blend);

    // Without a program the plain textured one is used, and without a colour the texture is
    // multiplied by white, which leaves it unchanged.
    if (!shaderProgram) shaderProgram = &tr.textureColorProgram;
    static const vec4_t white = {1, 1, 1, 1};
    GLSL_BindProgram(shaderProgram);
    GLSL_SetUniformMat4(shaderProgram, UNIFORM_MODELVIEWPROJECTIONMATRIX, projection);
    GLSL_SetUniformVec4(shaderProgram, UNIFORM_COLOR, inColor ? inColor : white);
    GLSL_SetUniformVec2(shaderProgram, UNIFORM_INVTEXRES, invTexRes);
    // The exposure and tone values come from the back end's current refdef, so a tone-mapping blit
    // uses whichever view was set last.
    GLSL_SetUniformVec2(shaderProgram, UNIFORM_AUTOEXPOSUREMINMAX, backEnd.refdef.exposureMinMax);
    GLSL_SetUniformVec3(shaderProgram, UNIFORM_TONEMINAVGMAXLINEAR, backEnd.refdef.toneMinAvgMaxLinear);

    RB_InstantQuad2(quadVerts, quadTexCoords);
    FBO_Bind(oldFbo);
}

void FBO_BlitFromTexture(renderImage_t *src, const vec4_t srcTexCorners, const vec2_t srcTexScale, framebuffer_t *dst, const ivec4_t dstBox,
                         glslProgram_t *shaderProgram, const vec4_t color, int blend) {
    if (!src) {
        ri.Printf(PRINTLVL_WARNING, "Tried to blit from a NULL texture!\n");
        return;
    }
    vec2_t texCoords[4];
    if (srcTexCorners) {
        // The four values are two opposite corners: the first quad corner receives (c[0], c[1])
        // and the third (c[2], c[3]). Swapping c[1] and c[3] therefore flips the picture
        // vertically.
        const float *c = srcTexCorners;
        const vec2_t t[4] = {{c[0], c[1]}, {c[2], c[1]}, {c[2], c[3]}, {c[0], c[3]}};
        memcpy(texCoords, t, sizeof(t));
    } else {
        const vec2_t t[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        memcpy(texCoords, t, sizeof(t));
    }
    // The blend bits are passed on as they are, whereas FBO_Blit adds the flag that turns the
    // depth test off.
    FBO_DrawQuad(src, texCoords, srcTexScale, dst, dstBox, shaderProgram, color, blend);
}

void FBO_Blit(framebuffer_t *src, const ivec4_t inSrcBox, const vec2_t srcTexScale, framebuffer_t *dst, const ivec4_t dstBox,
              glslProgram_t *shaderProgram, const vec4_t color, int blend) {
    if (!src) {
        ri.Printf(PRINTLVL_WARNING, "Tried to blit from a NULL FBO!\n");
        return;
    }
    // Only a colour image at attachment 0 can be sampled. A framebuffer with just renderbuffers,
    // such as the multisampled tr.renderFbo, is refused here and has to be resolved with
    // FBO_FastBlit first.
    if (!src->colorImage[0]) {
        ri.Printf(PRINTLVL_WARNING, "Tried to blit from a NULL texture!\n");
        return;
    }
    vec2_t texCoords[4];
    if (inSrcBox) {
        const float sw = (float)src->width, sh = (float)src->height;
        const float x = (float)inSrcBox[0], y = (float)inSrcBox[1], w = (float)inSrcBox[2], h = (float)inSrcBox[3];
        // The pixel box becomes texture coordinates, starting at its top left to match a
        // destination box. For a 640x480 source, the box 320, 0, 320, 240 gives s from 0.5 to 1
        // and t from 0.5 down to 0.
        const vec2_t t[4] = {{x / sw, (y + h) / sh}, {(x + w) / sw, (y + h) / sh}, {(x + w) / sw, y / sh}, {x / sw, y / sh}};
        memcpy(texCoords, t, sizeof(t));
    } else {
        const vec2_t t[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        memcpy(texCoords, t, sizeof(t));
    }
    FBO_DrawQuad(src->colorImage[0], texCoords, srcTexScale, dst, dstBox, shaderProgram, color, blend | STATE_DEPTHTEST_OFF);
}

// Copies with the GL's own blit where it exists and otherwise draws a textured quad. The boxes are
// x, y, width and height with y from the bottom, and a null box means the whole framebuffer.
void FBO_FastBlit(framebuffer_t *src, const ivec4_t srcBox, framebuffer_t *dst, const ivec4_t dstBox, int buffers, int filter) {
    // The drawn fallback copies only the colour image at attachment 0 and ignores buffers and
    // filter, so depth cannot be copied this way. It also needs a real source, while the GL path
    // below accepts null for the window.
    if (!glRefConfig.framebufferBlits) {
        if (!src) {
            ri.Printf(PRINTLVL_WARNING, "Tried to blit from a NULL FBO!\n");
            return;
        }
        vec4_t corners = {0, 0, 1, 1};
        if (srcBox) {
            const float sw = (float)src->width, sh = (float)src->height;
            corners[0] = srcBox[0] / sw;
            // The top edge comes first because FBO_BlitFromTexture gives the first t value to the
            // first two quad corners, which are the top ones of a destination box.
            corners[1] = (srcBox[1] + srcBox[3]) / sh;
            corners[2] = (srcBox[0] + srcBox[2]) / sw;
            corners[3] = srcBox[1] / sh;
        }
        FBO_BlitFromTexture(src->colorImage[0], corners, nullptr, dst, dstBox, nullptr, nullptr, STATE_DEPTHTEST_OFF);
        return;
    }

    // The GL blit takes two opposite corners instead of a width and height, so a box 10, 20, 100,
    // 50 becomes 10, 20, 110, 70.
    ivec4_t srcRect = {0, 0, src ? src->width : glConfig.windowWidth, src ? src->height : glConfig.windowHeight};
    ivec4_t dstRect = {0, 0, dst ? dst->width : glConfig.windowWidth, dst ? dst->height : glConfig.windowHeight};
    if (srcBox) {
        srcRect[0] = srcBox[0];
        srcRect[1] = srcBox[1];
        srcRect[2] = srcBox[0] + srcBox[2];
        srcRect[3] = srcBox[1] + srcBox[3];
    }
    if (dstBox) {
        dstRect[0] = dstBox[0];
        dstRect[1] = dstBox[1];
        dstRect[2] = dstBox[0] + dstBox[2];
        dstRect[3] = dstBox[1] + dstBox[3];
    }

    // Reading and drawing need different framebuffers at once, which FBO_Bind cannot express, so
    // they are bound directly. When the source is multisampled and the destination is not, this
    // blit is what resolves the samples, and GL then requires both rectangles to have the same
    // size.
    GL_BindFramebuffer(GL_READ_FRAMEBUFFER, src ? src->frameBuffer : 0);
    GL_BindFramebuffer(GL_DRAW_FRAMEBUFFER, dst ? dst->frameBuffer : 0);
    yglBlitFramebuffer(srcRect[0], srcRect[1], srcRect[2], srcRect[3], dstRect[0], dstRect[1], dstRect[2], dstRect[3], (GLbitfield)buffers,
                       (GLenum)filter);
    // Binding GL_FRAMEBUFFER resets the read and draw targets together, and the cached pointer is
    // cleared to agree. Unlike the drawn blits, this leaves the window bound, so the caller must
    // bind its own framebuffer again before drawing on.
    GL_BindFramebuffer(GL_FRAMEBUFFER, 0);
    glState.currentFramebuffer = nullptr;
}
