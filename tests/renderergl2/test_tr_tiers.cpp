// The GLSL library's static code on the offscreen context, one GL tier per
// process (the environment's MESA_GL_VERSION_OVERRIDE: none, 3.0 or 2.1,
// with its GLSL version; 2.1 also without VAOs): start-up chooses the
// tier's features and makes the batch's and the cache's VAOs; a batch goes
// into each, read back from GL; binding and unbinding them and the
// shut-down raise no GL error.
// (first: the library's header asks for the GL prototypes)
#include "renderergl2/tr_local.h"
// (then the rest)
#include <stdlib.h>

#include <vector>

#include "client/client_fixture.h"  // TH_InOrder
#include "renderergl2/gl2_fixture.h"

extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

namespace {

std::string Tier(void) {
    const char *tier = getenv("MESA_GL_VERSION_OVERRIDE");
    return tier ? tier : "default";
}

// The bytes of a GL buffer, read with the test's own entry points.
std::vector<byte> BufferBytes(GLuint buffer, int offset, int size) {
    auto bindBuffer = (void(APIENTRY *)(GLenum, GLuint))SDL_GL_GetProcAddress("glBindBuffer");
    auto getBufferSubData = (void(APIENTRY *)(GLenum, GLintptr, GLsizeiptr, void *))SDL_GL_GetProcAddress("glGetBufferSubData");
    std::vector<byte> bytes(size);
    bindBuffer(GL_ARRAY_BUFFER, buffer);
    getBufferSubData(GL_ARRAY_BUFFER, offset, size, bytes.data());
    bindBuffer(GL_ARRAY_BUFFER, 0);
    return bytes;
}

class GLTier : public GL2StaticTest {};

TEST_F(GLTier, StartsUploadsBindsAndShutsDown) {
    const std::string tier = Tier();
    SCOPED_TRACE(tier);
    Cmd_ExecuteString("set r_ignoreGLErrors 0");
    if (tier == "2.1") Cmd_ExecuteString("set r_arb_vertex_array_object 0");

    std::string out = Register();
    ASSERT_TRUE(tr.registered) << out;
    struct {
        const char *tier;
        int vaos, dsa, glslMajor, glslMinor;
        std::initializer_list<const char *> printed;
    } tiers[] = {
        {"default",
         1,
         0,
         4,
         50,
         {"...using GL_ARB_framebuffer_object", "...using GL_ARB_vertex_array_object", "...using GL_ARB_depth_clamp",
          "...GL_EXT_direct_state_access not found"}},
        {"3.0",
         1,
         1,
         1,
         30,
         {"...using GL_ARB_framebuffer_object", "...using GL_ARB_vertex_array_object", "...using GLSL version 1.30",
          "...using GL_EXT_direct_state_access"}},
        {"2.1",
         0,
         1,
         1,
         20,
         {"...using GL_ARB_framebuffer_object", "...ignoring GL_ARB_vertex_array_object", "...using GLSL version 1.20",
          "...using GL_EXT_direct_state_access"}},
    };
    bool known = false;
    for (auto &t : tiers) {
        if (tier != t.tier) continue;
        known = true;
        EXPECT_EQ(glRefConfig.useVertexArrayObjects, t.vaos);
        EXPECT_EQ(glRefConfig.directStateAccess, t.dsa);
        EXPECT_EQ(glRefConfig.glslVersionMajor, t.glslMajor);
        EXPECT_EQ(glRefConfig.glslVersionMinor, t.glslMinor);
        EXPECT_TRUE(TH_InOrder(out, t.printed)) << out;
    }
    ASSERT_TRUE(known) << "no expectations for the tier";
    EXPECT_TRUE(TH_InOrder(out, {"------- R_InitVaos -------\n", "----- finished R_Init -----\n"})) << out;
    ASSERT_EQ(tr.numVaos, 2);
    vao_t *cacheVao = tr.vaos[1];

    // a batch of a triangle into the batch's VAO
    tess.numVertexes = 3;
    tess.numIndexes = 3;
    for (int i = 0; i < 3; i++) {
        tess.indexes[i] = (uint32_t)(2 - i);
        tess.xyz[i][0] = (float)i + 1;
        tess.texCoords[i][0][0] = 10.0f + i;
        tess.texCoords[i][1][0] = 20.0f + i;
        tess.color[i][0] = (uint16_t)(100 + i);
    }
    // two frames of the same world faces into the cache
    std::vector<surfaceVertex_t> faceVerts(4);
    for (int i = 0; i < 4; i++) faceVerts[i].xyz[1] = 5.0f + i;
    std::vector<uint32_t> faceA = {0, 1, 2}, faceB = {0, 2, 3};
    int firstIndex[2] = {-1, -1};
    thError_t e = Caught([&] {
        RB_UpdateTessVao(0);
        R_BindNullVao();
        for (int frame = 0; frame < 2; frame++) {
            VaoCache_BindVao();
            VaoCache_InitQueue();
            VaoCache_AddSurface(faceVerts.data(), 4, faceA.data(), 3);
            VaoCache_AddSurface(faceVerts.data(), 4, faceB.data(), 3);
            VaoCache_Commit();
            firstIndex[frame] = tess.firstIndex;
        }
        R_BindVao(tess.vao);
        VaoCache_BindVao();
        R_BindNullVao();
        GL_CheckErrors();
    });
    // the arrays were filled by hand with no batch begun: none to draw at the end
    tess.numVertexes = tess.numIndexes = 0;
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_EQ(firstIndex[0], 0);
    EXPECT_EQ(firstIndex[1], 0);

    // what GL holds: positions, both coordinate kinds and colours in their
    // blocks; the cache's second face indexes after the first face's vertexes
    std::vector<byte> positions = BufferBytes(tess.vao->vertexBuffer, 0, 48);
    EXPECT_EQ(((float *)positions.data())[4], 2.0f);
    std::vector<byte> coords = BufferBytes(tess.vao->vertexBuffer, 32000, 48);
    EXPECT_EQ(((float *)coords.data())[4], 11.0f);  // vertex 1's texture coordinate
    EXPECT_EQ(((float *)coords.data())[6], 21.0f);  // and its lightmap coordinate
    std::vector<byte> colors = BufferBytes(tess.vao->vertexBuffer, 48000, 24);
    EXPECT_EQ(((uint16_t *)colors.data())[8], 102);
    std::vector<byte> indexes = BufferBytes(cacheVao->indexBuffer, 0, 24);
    EXPECT_EQ(std::vector<uint32_t>((uint32_t *)indexes.data(), (uint32_t *)indexes.data() + 6), (std::vector<uint32_t>{0, 1, 2, 4, 6, 7}));
    std::vector<byte> faces = BufferBytes(cacheVao->vertexBuffer, 5 * 60, 60);
    EXPECT_EQ(((surfaceVertex_t *)faces.data())->xyz[1], 6.0f);

    // the arrays were filled by hand, not by a batch of a shader: nothing to draw
    tess.numIndexes = tess.numVertexes = 0;
    out = TH_Printed([this, &e] { e = Caught([this] { rx->Shutdown(qtrue); }); });
    rx = nullptr;
    EXPECT_FALSE(e.raised) << e.text;
    EXPECT_NE(out.find("------- R_ShutdownVaos -------\n"), std::string::npos) << out;
    // the window's end clears the GL state record with the capabilities
    EXPECT_EQ(glState.cullFrontFaces, qfalse);
    EXPECT_EQ(glState.currentStateBits, 0u);
    EXPECT_EQ(glRefConfig.useFramebuffers, 0);
}

// Greyscale pictures, lightmaps and depth targets are valid on every tier:
// a core profile has neither luminance formats nor a depth-texture mode.
TEST_F(GLTier, GreyscaleAndDepthImagesRaiseNoGLError) {
    Cmd_ExecuteString("set r_ignoreGLErrors 0");
    Cmd_ExecuteString("set r_greyscale 1");
    if (Tier() == "2.1") Cmd_ExecuteString("set r_arb_vertex_array_object 0");
    std::string out = Register();
    ASSERT_TRUE(tr.registered) << out;
    EXPECT_EQ(glRefConfig.coreProfile, Tier() == "default" ? 1 : 0);
    std::vector<byte> pixels(16 * 4, 200);
    pixels[3] = 9;
    thError_t e = Caught([&] {
        R_CreateImage("grey", pixels.data(), 4, 4, IMAGETYPE_COLOR, 0, 0);
        R_CreateImage("*lightmap0", pixels.data(), 4, 4, IMAGETYPE_COLOR, 0, 0);
        R_CreateImage("depth", nullptr, 4, 4, IMAGETYPE_COLOR, TEXFLAG_UNCOMPRESSED, GL_DEPTH_COMPONENT24);
        GL_CheckErrors();
    });
    EXPECT_FALSE(e.raised) << e.text;
}

}  // namespace
