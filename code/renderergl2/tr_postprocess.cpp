// tr_postprocess.cpp -- the post-process command: the view's render target
// resolved, darkened by ambient occlusion, tone-mapped (or exposed, or
// copied) into the window, then sun rays and the blur on top. Everything is
// drawn with the framebuffer blits; the quarter images are kept upside down
// and a blit without a source box turns them back.
#include <math.h>

#include "renderergl2/tr_local.h"

#define STATE_OPAQUE 0
#define STATE_MULTIPLY (STATE_SRCBLEND_DST_COLOR | STATE_DSTBLEND_ZERO)
#define STATE_ADD (STATE_SRCBLEND_ONE | STATE_DSTBLEND_ONE)
#define STATE_ALPHA_BLEND (STATE_SRCBLEND_SRC_ALPHA | STATE_DSTBLEND_ONE_MINUS_SRC_ALPHA)

static const vec4_t white = {1, 1, 1, 1};

static int RB_TargetWidth(const framebuffer_t *fbo) { return fbo ? fbo->width : glConfig.windowWidth; }
static int RB_TargetHeight(const framebuffer_t *fbo) { return fbo ? fbo->height : glConfig.windowHeight; }

// ===========================================================================
// tone mapping
// ===========================================================================

// The scene's log luminance into "_targetlevels": encoded at 256 x 256, then
// halved by linear blits down to one texel.
static void RB_MeasureLevels(framebuffer_t *src, const ivec4_t srcBox) {
    static const ivec4_t scratch = {0, 0, 256, 256};
    FBO_Blit(src, srcBox, nullptr, tr.textureScratchFbo[0], scratch, &tr.calcLevelsPrograms[0], nullptr, STATE_OPAQUE);
    int size = 256, from = 0;
    while (size > 2) {
        const ivec4_t fromBox = {0, 0, size, size};
        size /= 2;
        const ivec4_t toBox = {0, 0, size, size};
        FBO_FastBlit(tr.textureScratchFbo[from], fromBox, tr.textureScratchFbo[!from], toBox, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        from = !from;
    }
    static const ivec4_t last = {0, 0, 2, 2}, texel = {0, 0, 1, 1};
    FBO_FastBlit(tr.textureScratchFbo[from], last, tr.targetLevelsFbo, texel, GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

void RB_ToneMap(framebuffer_t *src, const ivec4_t srcBox, framebuffer_t *dst, const ivec4_t dstBox, int autoExposure) {
    // the exposure's factor, and the levels the program reads on unit 1
    float c;
    if (autoExposure) {
        // at most every sixth frame, and at once when the count started again
        const int frame = tr.frameCount, last = tr.toneMapLevelsFrame;
        if (tr.textureScratchFbo[0] && tr.textureScratchFbo[1] && tr.targetLevelsFbo &&
            (!last || frame < last || frame - last > 5)) {
            tr.toneMapLevelsFrame = frame;
            RB_MeasureLevels(src, srcBox);
        }
        // the adapted levels move a step towards the measured ones
        if (tr.targetLevelsFbo && tr.calcLevelsFbo) {
            static const ivec4_t oneTexel = {0, 0, 0, 0};
            const vec4_t step = {1, 1, 1, glRefConfig.floatTextures ? 0.03f : 0.1f};
            FBO_Blit(tr.targetLevelsFbo, oneTexel, nullptr, tr.calcLevelsFbo, nullptr, nullptr, step, STATE_ALPHA_BLEND);
        }
        c = powf(2.0f, r_cameraExposure->value - 1.0f);
        GL_BindToTMU(tr.calcLevelsImage, TEXUNIT_LIGHTMAP);
    } else {
        c = powf(2.0f, r_cameraExposure->value);
        GL_BindToTMU(tr.fixedLevelsImage, TEXUNIT_LIGHTMAP);
    }
    const vec4_t color = {c, c, c, 1.0f};
    FBO_Blit(src, srcBox, nullptr, dst, dstBox, &tr.tonemapProgram, color, STATE_OPAQUE);
}

// ===========================================================================
// sun rays
// ===========================================================================

// Where the sun is on the screen, 0..1 from the bottom left.
static void RB_SunScreenPosition(vec2_t out) {
    const viewParms_t &view = backEnd.viewParms;
    vec4_t point, clip;
    VectorScale(backEnd.refdef.sunDir, view.zFar * 0.5714285714285714f, point);
    point[3] = 1.0f;
    mat4_t translation, modelView, mvp;
    Mat4Translation(view.orient.origin, translation);
    Mat4Multiply(view.world.modelMatrix, translation, modelView);
    Mat4Multiply(view.projectionMatrix, modelView, mvp);
    Mat4Transform(mvp, point, clip);
    out[0] = 0.5f + clip[0] * 0.5f / clip[3];
    out[1] = 0.5f + clip[1] * 0.5f / clip[3];
}

// Whether the sun-flare query of the last frame saw the sun; no answer
// counts as seen.
static bool RB_SunWasVisible(void) {
    if (!glRefConfig.occlusionQueries) return true;
    tr.sunFlareQueryIndex ^= 1;
    if (!tr.sunFlareQueryActive[tr.sunFlareQueryIndex]) return true;
    GLuint samples = 0;
    yglGetQueryObjectuiv(tr.sunFlareQuery[tr.sunFlareQueryIndex], GL_QUERY_RESULT, &samples);
    return samples != 0;
}

void RB_SunRays(framebuffer_t *src, const ivec4_t srcBox, framebuffer_t *dst, const ivec4_t dstBox) {
    if (DotProduct(backEnd.refdef.sunDir, backEnd.viewParms.orient.axis[0]) < 0.25f) return;
    if (!RB_SunWasVisible()) return;
    if (!tr.sunRaysFbo || !tr.quarterFbo[0] || !tr.quarterFbo[1]) return;

    vec2_t sun;
    RB_SunScreenPosition(sun);

    const int srcWidth = RB_TargetWidth(src), srcHeight = RB_TargetHeight(src);
    const int maskWidth = tr.sunRaysFbo->width, maskHeight = tr.sunRaysFbo->height;
    const ivec4_t sunBox = {srcBox[0] * maskWidth / srcWidth, srcBox[1] * maskHeight / srcHeight,
                            srcBox[2] * maskWidth / srcWidth, srcBox[3] * maskHeight / srcHeight};
    const int w = tr.quarterFbo[0]->width, h = tr.quarterFbo[0]->height;
    const ivec4_t quarterBox = {0, h, w, -h};

    // the scene, kept only where the mask lets the sun through
    FBO_FastBlit(src, srcBox, tr.quarterFbo[0], quarterBox, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    FBO_Blit(tr.sunRaysFbo, sunBox, nullptr, tr.quarterFbo[0], quarterBox, nullptr, white, STATE_MULTIPLY);

    // two radial passes, each the image and four copies zoomed about the sun
    static const vec4_t rayColor = {0.225f, 0.225f, 0.225f, 1.0f};
    const float zoomSteps[2] = {1.1075663554970014f, powf(7.0f / 3.0f, 0.2f)};
    const ivec4_t rayBox = {0, 0, w, h};
    for (int pass = 0; pass < 2; pass++) {
        framebuffer_t *from = tr.quarterFbo[pass], *to = tr.quarterFbo[!pass];
        const float fw = (float)from->width, fh = (float)from->height;
        const ivec4_t whole = {0, 0, from->width, from->height};
        FBO_Blit(from, whole, nullptr, to, rayBox, nullptr, rayColor, STATE_OPAQUE);
        float zoom = 1.0f;
        for (int i = 0; i < 4; i++) {
            zoom *= zoomSteps[pass];
            const float inv = 1.0f / zoom;
            // the quarter images are upside down: the sun's height counts from the top
            const ivec4_t box = {(int)(sun[0] * fw * (1.0f - inv)), (int)((1.0f - sun[1]) * fh * (1.0f - inv)), (int)(inv * fw),
                                 (int)(inv * fh)};
            FBO_Blit(from, box, nullptr, to, rayBox, nullptr, rayColor, STATE_ADD);
        }
    }

    FBO_Blit(tr.quarterFbo[0], nullptr, nullptr, dst, dstBox, nullptr, white, STATE_ADD);
}

// ===========================================================================
// blurs
// ===========================================================================

void RB_BokehBlur(framebuffer_t *src, const ivec4_t srcBox, framebuffer_t *dst, const ivec4_t dstBox, float blur) {
    blur *= 10.0f;
    if (blur < 0.004f || !glRefConfig.useFramebuffers) return;
    if (!tr.quarterFbo[0] || !tr.textureScratchFbo[0] || !tr.textureScratchFbo[1]) return;

    const int w = tr.quarterFbo[0]->width, h = tr.quarterFbo[0]->height;
    const ivec4_t quarterBox = {0, h, w, -h};
    FBO_FastBlit(src, srcBox, tr.quarterFbo[0], quarterBox, GL_COLOR_BUFFER_BIT, GL_LINEAR);

    if (blur <= 1.0f) {
        const vec4_t color = {1, 1, 1, blur};
        FBO_Blit(tr.quarterFbo[0], nullptr, nullptr, dst, dstBox, nullptr, color, STATE_ALPHA_BLEND);
        return;
    }

    FBO_FastBlit(tr.quarterFbo[0], nullptr, tr.textureScratchFbo[0], nullptr, GL_COLOR_BUFFER_BIT, GL_LINEAR);

    if (blur <= 2.0f) {
        const vec4_t color = {1, 1, 1, blur - 1.0f};
        FBO_Blit(tr.quarterFbo[0], nullptr, nullptr, dst, dstBox, nullptr, nullptr, STATE_OPAQUE);
        FBO_Blit(tr.textureScratchFbo[0], nullptr, nullptr, dst, dstBox, nullptr, color, STATE_ALPHA_BLEND);
        return;
    }

    // two rings of 16 taps, k and 2k scratch texels out, averaged
    static const vec4_t half = {0.5f, 0.5f, 0.5f, 1.0f};
    const float k = (blur - 2.0f) * 0.16666667f;
    const vec2_t nearRing = {k, k}, farRing = {2 * k, 2 * k};
    FBO_Blit(tr.textureScratchFbo[0], nullptr, nearRing, tr.textureScratchFbo[1], nullptr, &tr.bokehProgram, half, STATE_OPAQUE);
    FBO_Blit(tr.textureScratchFbo[0], nullptr, farRing, tr.textureScratchFbo[1], nullptr, &tr.bokehProgram, half, STATE_ADD);
    FBO_Blit(tr.textureScratchFbo[1], nullptr, nullptr, dst, dstBox, nullptr, nullptr, STATE_OPAQUE);
}

void RB_BlurAxis(framebuffer_t *src, framebuffer_t *dst, float strength, qboolean horizontal) {
    if (!src || !src->colorImage[0]) return;
    // five taps between texels: the centre, then two pairs either side
    static const float weights[3] = {0.22702703f, 0.31621623f, 0.07027027f};
    static const float offsets[3] = {0.0f, 1.3846154f, 3.2307692f};
    const float texel = horizontal ? 1.0f / (float)src->width : 1.0f / (float)src->height;
    for (int tap = 0; tap < 5; tap++) {
        const int ring = (tap + 1) / 2;
        const float offset = (tap & 1 ? 1.0f : -1.0f) * offsets[ring] * strength * texel;
        const float dx = horizontal ? offset : 0.0f, dy = horizontal ? 0.0f : offset;
        const vec4_t corners = {dx, dy, 1.0f + dx, 1.0f + dy};
        const float wgt = weights[ring];
        const vec4_t color = {wgt, wgt, wgt, wgt};
        FBO_BlitFromTexture(src->colorImage[0], corners, nullptr, dst, nullptr, nullptr, color, tap ? STATE_ADD : STATE_OPAQUE);
    }
}

void RB_GaussianBlur(float blur) {
    const float b = Com_Clamp(0.0f, 1.0f, blur);
    if (b <= 0.0f) return;
    if (!tr.quarterFbo[0] || !tr.textureScratchFbo[0] || !tr.textureScratchFbo[1]) return;

    FBO_FastBlit(nullptr, nullptr, tr.quarterFbo[0], nullptr, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    FBO_FastBlit(tr.quarterFbo[0], nullptr, tr.textureScratchFbo[0], nullptr, GL_COLOR_BUFFER_BIT, GL_LINEAR);

    // alpha 1 throughout, so that the weighted taps sum to an opaque image
    yglColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    FBO_BlitFromTexture(tr.whiteImage, nullptr, nullptr, tr.textureScratchFbo[0], nullptr, nullptr, nullptr, STATE_OPAQUE);
    yglColorMask(!backEnd.colorMask[0], !backEnd.colorMask[1], !backEnd.colorMask[2], !backEnd.colorMask[3]);

    RB_BlurAxis(tr.textureScratchFbo[0], tr.textureScratchFbo[1], 1.0f, qtrue);
    RB_BlurAxis(tr.textureScratchFbo[1], tr.textureScratchFbo[0], 1.0f, qfalse);

    // the scratch image is upright: given a box on both sides it stays so
    const ivec4_t whole = {0, 0, tr.textureScratchFbo[0]->width, tr.textureScratchFbo[0]->height};
    const ivec4_t window = {0, 0, glConfig.windowWidth, glConfig.windowHeight};
    const vec4_t color = {1, 1, 1, b};
    FBO_Blit(tr.textureScratchFbo[0], whole, nullptr, nullptr, window, nullptr, color, STATE_ALPHA_BLEND);
}

// ===========================================================================
// the command
// ===========================================================================

const void *RB_PostProcess(const void *data) {
    const postProcessCommand_t *cmd = (const postProcessCommand_t *)data;
    const void *next = cmd ? (const void *)(cmd + 1) : nullptr;
    if (tess.numIndexes) RB_EndSurface();
    if (!glRefConfig.useFramebuffers || !r_postProcess->integer) return next;

    if (cmd) {
        backEnd.refdef = cmd->refdef;
        backEnd.viewParms = cmd->viewParms;
    }
    const viewParms_t &view = backEnd.viewParms;

    framebuffer_t *srcFbo = tr.renderFbo;
    if (tr.msaaResolveFbo) {
        FBO_FastBlit(tr.renderFbo, nullptr, tr.msaaResolveFbo, nullptr, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        srcFbo = tr.msaaResolveFbo;
    }

    const ivec4_t dstBox = {view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight};

    if (r_ssao->integer && tr.screenSsaoFbo) {
        const int iw = tr.screenSsaoFbo->width, ih = tr.screenSsaoFbo->height;
        const float vw = (float)glConfig.windowWidth, vh = (float)glConfig.windowHeight;
        const ivec4_t ssaoBox = {(int)((float)(dstBox[0] * iw) / vw), (int)((float)(dstBox[1] * ih) / vh),
                                 (int)((float)(dstBox[2] * iw) / vw), (int)((float)(dstBox[3] * ih) / vh)};
        FBO_Blit(tr.screenSsaoFbo, ssaoBox, nullptr, srcFbo, dstBox, nullptr, white, STATE_MULTIPLY);
    }

    const ivec4_t srcBox = {dstBox[0], dstBox[1], dstBox[2], dstBox[3]};

    if (srcFbo) {
        if (r_hdr->integer && (r_toneMap->integer || r_forceToneMap->integer)) {
            const int autoExposure = r_autoExposure->integer || r_forceAutoExposure->integer;
            RB_ToneMap(srcFbo, srcBox, nullptr, dstBox, autoExposure);
        } else if (r_cameraExposure->value != 0.0f) {
            const float c = powf(2.0f, r_cameraExposure->value);
            const vec4_t color = {c, c, c, 1.0f};
            FBO_Blit(srcFbo, srcBox, nullptr, nullptr, dstBox, nullptr, color, STATE_OPAQUE);
        } else {
            FBO_FastBlit(srcFbo, srcBox, nullptr, dstBox, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }

    if (r_drawSunRays->integer) RB_SunRays(nullptr, srcBox, nullptr, dstBox);

    RB_BokehBlur(nullptr, srcBox, nullptr, dstBox, backEnd.refdef.blurFactor);

    // the rest of the frame is drawn on the window, and read from it by a
    // screenshot; the blits moved the viewport, so 2-D pictures set theirs again
    backEnd.framePostProcessed = qtrue;
    FBO_Bind(nullptr);
    backEnd.projection2D = qfalse;
    return next;
}
