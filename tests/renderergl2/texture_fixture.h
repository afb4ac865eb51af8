// texture_fixture.h -- the GLSL library's texture code in process (its static
// library) on the recording GL, over the client's import table and a started
// file system: every texel upload is forwarded to a capture that copies the
// bytes the call hands over (so that a read past the data is the sanitizer's
// to see) and keeps them with the call's level, rectangle and format.
// Shared by the texture, scaling, DDS and image-registry tests (the last two
// with files of a temporary install), the DDS fuzz target and the
// texture benchmark.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "renderergl2/gl2_recording_fixture.h"
#include "support/renderer_fixture.h"

// One captured upload.
struct txUpload_t {
    bool compressed;
    GLuint texture;
    GLenum target;
    int level, x, y, width, height;
    int format;  // the data format, or the block format when compressed
    std::string bytes;
};
inline std::vector<txUpload_t> txUploads;

inline void APIENTRY TX_SubImage(GLuint texture, GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                 GLenum format, GLenum type, const void *pixels) {
    const size_t size = (size_t)width * height * (type == GL_UNSIGNED_SHORT ? 8 : 4);
    txUploads.push_back({false, texture, target, level, x, y, width, height, (int)format, std::string((const char *)pixels, size)});
}
inline void APIENTRY TX_CompressedSubImage(GLuint texture, GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                           GLenum format, GLsizei size, const void *data) {
    txUploads.push_back({true, texture, target, level, x, y, width, height, (int)format, std::string((const char *)data, (size_t)size)});
}

// The capture installed and the texture state as after a start on a driver
// without features: no compression, no framebuffers, a 2048 limit. The
// library's variables must be registered.
inline void TX_StartCaptures(void) {
    yglTextureSubImage2DEXT = TX_SubImage;
    yglCompressedTextureSubImage2DEXT = TX_CompressedSubImage;
    RGL_Install();  // keeps the two captures as the pointers to forward to
    RGL_ResetDriver();
    rglDriver.forward = true;  // only the two captures have a pointer to go to
    tr = trGlobals_t{};
    glRefConfig = glRefConfig_t{};
    glConfig = glConfig_t{};
    glConfig.textureSizeLimit = 2048;
    textureFilterAnisotropic = qfalse;
    R_SetColorMappings();  // identity tables
    txUploads.clear();
}

// Forgets the captures, so that a later install records only.
inline void TX_StopCaptures(void) {
    yglTextureSubImage2DEXT = nullptr;
    yglCompressedTextureSubImage2DEXT = nullptr;
    RGL_Install();
    RGL_ResetDriver();
    txUploads.clear();
}

// For programs without a test fixture (the fuzz target, the benchmark):
// with the core up, the import table given, the variables registered and
// the captures installed.
inline void TX_StartLibrary(renderImport_t *imp) {
    CL_FillRefImport(imp);
    GetRefAPI(REF_API_VERSION, imp);
    R_Register();
    TX_StartCaptures();
}

// A variable set as if from the command line (latched ones included).
inline void TX_Set(const char *name, const char *value) { Cvar_Set2(name, value, qtrue); }

// The recording fixture with the captures.
class GL2TextureTest : public GL2RecordingTest {
   protected:
    void SetUp() override {
        GL2RecordingTest::SetUp();
        TX_StartCaptures();
    }
    void TearDown() override {
        TX_StopCaptures();
        GL2RecordingTest::TearDown();
    }
};

// With a temporary install and home folder, and the file system started
// over them, for files read through it.
class GL2TextureFilesTest : public GL2TextureTest {
   protected:
    thTempDir_t base{}, home{};
    void SetUp() override {
        GL2TextureTest::SetUp();
        TH_MakeTempDir(&base);
        TH_MakeTempDir(&home);
        std::string error;
        ASSERT_TRUE(TH_StartClientFiles(base.path, home.path, &error)) << error;
    }
    void TearDown() override {
        GL2TextureTest::TearDown();
        TH_RemoveTempDir(&base);
        TH_RemoveTempDir(&home);
    }
    // A file of the install's game folder.
    void Write(const std::string &rel, const std::string &bytes) {
        TH_WriteFile(base.path, (BASEGAME "/" + rel).c_str(), bytes.data(), bytes.size());
    }
};
