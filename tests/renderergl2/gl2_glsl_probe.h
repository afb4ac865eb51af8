// gl2_glsl_probe.h -- the GLSL library's programs on SDL's offscreen
// context (Mesa) with the library's code linked in, and pixel probes: a
// quad drawn with a program into a small target, read back.
#pragma once

// (first: the library's header asks for the GL prototypes)
#include "renderergl2/tr_local.h"

#include <cmath>
#include <functional>

#include "renderergl2/gl2_fixture.h"
#include "support/recording_gl.h"

extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

// The library's own code is linked into this program: its records are
// read directly, on the context it makes.
class GLSLContextTest : public GL2Test {
   protected:
    void SetUp() override {
        GL2Test::SetUp();
        rx = ::GetRefAPI(REF_API_VERSION, &imp);
    }

    static int Built(const glslProgram_t *records, int n) {
        int count = 0;
        for (int i = 0; i < n; i++) count += records[i].programObject != 0;
        return count;
    }
    static GLint UniformValue(const glslProgram_t &p, int uniform) {
        auto getUniformiv = (void(APIENTRY *)(GLuint, GLint, GLint *))SDL_GL_GetProcAddress("glGetUniformiv");
        GLint v = -99;
        getUniformiv(p.programObject, p.uniformLocations[uniform], &v);
        return v;
    }
    static bool IsProgram(GLuint name) {
        auto isProgram = (GLboolean(APIENTRY *)(GLuint))SDL_GL_GetProcAddress("glIsProgram");
        return isProgram(name) != 0;
    }
};


struct probeVertex_t {
    float position[3];
    float st[2];
    float normal[3];
};

#define PROBE_SIZE 8

class GLSLProbeTest : public GLSLContextTest {
   protected:
    GLuint fbo = 0, target = 0, vao = 0, vbo = 0;
    std::vector<GLuint> textures;

    // Settings of the start a derived fixture probes, given before it.
    virtual void Settings() {}

    void SetUp() override {
        GLSLContextTest::SetUp();
        Settings();
        Register();
        ASSERT_TRUE(glRefConfig.useFramebuffers);
        yglGenTextures(1, &target);
        yglTextureImage2DEXT(target, GL_TEXTURE_2D, 0, GL_RGBA8, PROBE_SIZE, PROBE_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        yglTextureParameteriEXT(target, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        yglGenFramebuffers(1, &fbo);
        yglNamedFramebufferTexture2DEXT(fbo, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        GL_BindFramebuffer(GL_FRAMEBUFFER, fbo);
        ASSERT_EQ(yglCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
        yglViewport(0, 0, PROBE_SIZE, PROBE_SIZE);
        yglScissor(0, 0, PROBE_SIZE, PROBE_SIZE);
        yglGenVertexArrays(1, &vao);
        yglGenBuffers(1, &vbo);
    }
    void TearDown() override {
        if (vao) {
            yglBindVertexArray(0);
            yglDeleteVertexArrays(1, &vao);
            yglBindBuffer(GL_ARRAY_BUFFER, 0);
            yglDeleteBuffers(1, &vbo);
            GL_BindFramebuffer(GL_FRAMEBUFFER, 0);
            yglDeleteFramebuffers(1, &fbo);
            GL_BindNullTextures();
            yglDeleteTextures(1, &target);
            if (!textures.empty()) yglDeleteTextures((GLsizei)textures.size(), textures.data());
        }
        GLSLContextTest::TearDown();
    }

    // A w x 1 texture of RGBA texels, sampled nearest, bound to a unit.
    GLuint Texture(std::vector<uint32_t> texels, int unit = TEXUNIT_DIFFUSE) {
        GLuint t = 0;
        yglGenTextures(1, &t);
        textures.push_back(t);
        yglTextureImage2DEXT(t, GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)texels.size(), 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        yglTextureParameteriEXT(t, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        GL_BindMultiTexture(GL_TEXTURE0 + unit, GL_TEXTURE_2D, t);
        return t;
    }

    // The whole target covered by a quad at height z with one normal, the
    // texture across it from s = 0 to 1; drawn with the program after
    // set() gave its uniforms; the target's RGBA pixels, bottom row first.
    std::vector<uint8_t> Draw(glslProgram_t *program, float z, const vec3_t normal, const std::function<void()> &set,
                              uint32_t clear = 0xffff0000u) {
        probeVertex_t quad[4] = {
            {{-1, -1, z}, {0, 0}, {normal[0], normal[1], normal[2]}},
            {{1, -1, z}, {1, 0}, {normal[0], normal[1], normal[2]}},
            {{-1, 1, z}, {0, 1}, {normal[0], normal[1], normal[2]}},
            {{1, 1, z}, {1, 1}, {normal[0], normal[1], normal[2]}},
        };
        yglBindVertexArray(vao);
        yglBindBuffer(GL_ARRAY_BUFFER, vbo);
        yglBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STREAM_DRAW);
        yglEnableVertexAttribArray(ATTR_INDEX_POSITION);
        yglVertexAttribPointer(ATTR_INDEX_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(probeVertex_t), (void *)0);
        yglEnableVertexAttribArray(ATTR_INDEX_TEXCOORD);
        yglVertexAttribPointer(ATTR_INDEX_TEXCOORD, 2, GL_FLOAT, GL_FALSE, sizeof(probeVertex_t), (void *)(3 * sizeof(float)));
        yglEnableVertexAttribArray(ATTR_INDEX_NORMAL);
        yglVertexAttribPointer(ATTR_INDEX_NORMAL, 3, GL_FLOAT, GL_FALSE, sizeof(probeVertex_t), (void *)(5 * sizeof(float)));

        // x and y straight to the screen; z plays no part in the position
        mat4_t mvp;
        Mat4Identity(mvp);
        mvp[10] = 0;
        GLSL_BindProgram(program);
        GLSL_SetUniformMat4(program, UNIFORM_MODELVIEWPROJECTIONMATRIX, mvp);
        set();

        yglClearColor((clear & 0xff) / 255.0f, ((clear >> 8) & 0xff) / 255.0f, ((clear >> 16) & 0xff) / 255.0f,
                      (clear >> 24) / 255.0f);
        yglClear(GL_COLOR_BUFFER_BIT);
        yglDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        std::vector<uint8_t> rgba(PROBE_SIZE * PROBE_SIZE * 4);
        yglReadPixels(0, 0, PROBE_SIZE, PROBE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        EXPECT_EQ(yglGetError(), (GLenum)GL_NO_ERROR);
        return rgba;
    }
    // One pixel as a vector of four bytes.
    static std::vector<int> Pixel(const std::vector<uint8_t> &rgba, int x, int y) {
        const uint8_t *p = &rgba[(y * PROBE_SIZE + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    static void ExpectNear(const std::vector<int> &got, std::vector<float> want, const std::string &what) {
        for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], std::lround(want[i] * 255.0f), 1) << what << " channel " << i;
    }
};

inline const vec3_t up = {0, 0, 1}, down = {0, 0, -1};
