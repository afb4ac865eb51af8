// texture_fixture.h -- the GLSL library's texture code in process (its static
// library) on the recording GL, over the client's import table and a started
// file system: every texel upload is forwarded to a capture that copies the
// bytes the call hands over (so that a read past the data is the sanitizer's
// to see) and keeps them with the call's level, rectangle and format.
// Shared by the texture, scaling and DDS tests and the DDS fuzz target.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "client/client_local.h"  // CL_FillRefImport
#include "renderergl2/tr_local.h"
#include "support/recording_gl.h"

extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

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

// The library's variables registered and its state as after a start on a
// driver without features: no compression, no framebuffers, a 2048 limit.
// The core and the file system must be up.
inline void TX_StartLibrary(renderImport_t *imp) {
    yglTextureSubImage2DEXT = TX_SubImage;
    yglCompressedTextureSubImage2DEXT = TX_CompressedSubImage;
    RGL_Install();
    RGL_ResetDriver();
    rglDriver.forward = true;  // only the two captures have a pointer to go to
    CL_FillRefImport(imp);
    GetRefAPI(REF_API_VERSION, imp);
    R_Register();
    tr = trGlobals_t{};
    glRefConfig = glRefConfig_t{};
    glConfig = glConfig_t{};
    glConfig.textureSizeLimit = 2048;
    textureFilterAnisotropic = qfalse;
    R_SetColorMappings();  // identity tables
    txUploads.clear();
}

// Forgets the captures, so that a later install records only.
inline void TX_StopLibrary(void) {
    yglTextureSubImage2DEXT = nullptr;
    yglCompressedTextureSubImage2DEXT = nullptr;
    RGL_Install();
    RGL_ResetDriver();
    txUploads.clear();
}

// A variable set as if from the command line (latched ones included).
inline void TX_Set(const char *name, const char *value) { Cvar_Set2(name, value, qtrue); }
