// Batches drawn on the offscreen context through the real programs: a
// generic stage, a light-mapped lightall stage and a dynamic light, read
// back from an 8 x 8 target.
#include <gtest/gtest.h>

#include "renderergl2/gl2_glsl_probe.h"

namespace {

// Each test sets up sh and stage, calls DrawBatch and compares single pixels of what comes back.
// The shader keeps pointers to stage, diffuse and lightmap, so all of them must live as long as
// the drawing. SetUp leaves the texture names at zero, so a test gives diffuse its glName before
// it draws.
class StagePixels : public GLSLProbeTest {
   protected:
    renderShader_t sh{};
    shaderStage_t stage{};
    renderImage_t diffuse{}, lightmap{};

    void Settings() override {
        // the plain light-mapped variant: no per-pixel lighting
        Cvar_Set("r_normalMapping", "0");
        Cvar_Set("r_specularMapping", "0");
    }
    void SetUp() override {
        GLSLProbeTest::SetUp();
        // With both matrices identity, vertex positions are clip coordinates, so corners at -1 and
        // 1 reach exactly to the edges of the target.
        mat4_t identity;
        Mat4Identity(identity);
        GL_SetModelviewMatrix(identity);
        GL_SetProjectionMatrix(identity);
        // backEnd is global and outlives a test, so both orientations are zeroed before the loop
        // puts ones on their diagonals. The axes are then unit vectors and the origins zero.
        memset(&backEnd.orient, 0, sizeof(backEnd.orient));
        memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
        for (int k = 0; k < 3; k++) backEnd.orient.axis[k][k] = backEnd.viewParms.orient.axis[k][k] = 1;
        backEnd.currentEntity = &tr.worldEntity;
        backEnd.refdef.floatTime = 1;
        // The dynamic light test leaves refdef.dlights pointing at a local variable. A count of
        // zero keeps the next test from reaching it.
        backEnd.refdef.num_dlights = 0;
        tr.overbrightBits = 1;

        strcpy(sh.name, "textures/test/pixels");
        sh.sort = SS_OPAQUE;
        sh.cullType = FACE_CULL_NONE;
        sh.vertexAttribs = ATTR_POSITION | ATTR_TEXCOORD | ATTR_LIGHTCOORD | ATTR_NORMAL | ATTR_COLOR;
        sh.stageIterator = RB_StageIteratorGeneric;
        sh.stages[0] = &stage;
        sh.passCount = 1;
        stage.active = qtrue;
        stage.bundles[0].images[0] = &diffuse;
        stage.bundles[0].tcGen = TCGEN_TEXTURE;
        stage.alphaGen = AGEN_IDENTITY;
    }
    // The whole target covered by one batch of the shader, vertex colour
    // given, normals up; its pixels.
    std::vector<uint8_t> DrawBatch(const byte color[4], uint32_t dlightBits = 0) {
        // Clearing on every call keeps one batch from showing through the next, so a test can draw
        // twice and compare the results.
        yglClearColor(0, 0, 0, 0);
        yglClear(GL_COLOR_BUFFER_BIT);
        polyVert_t v[4] = {};
        const float xy[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 4; i++) {
            v[i].xyz[0] = xy[i][0];
            v[i].xyz[1] = xy[i][1];
            // Only s varies, from 0 at x = -1 to 1 at x = 1. The t coordinate stays 0.
            v[i].st[0] = (xy[i][0] + 1) / 2;
            memcpy(v[i].modulate, color, 4);
        }
        srfPoly_t poly{SURFTYPE_POLYCHAIN, 0, 0, 4, v};
        RB_BeginSurface(&sh, 0, 0);
        rb_surfaceTable[SURFTYPE_POLYCHAIN](&poly);
        // RB_BeginSurface started an empty batch, so the polygon's vertexes are entries 0 to 3.
        // These writes must come after the surface function has filled the batch and before
        // RB_EndSurface draws it.
        for (int i = 0; i < 4; i++) {
            R_VaoPackNormal(tess.normal[i], up);
            tess.texCoords[i][1][0] = tess.texCoords[i][0][0];  // the light map across as well
        }
        tess.dlightBits = dlightBits;
        RB_EndSurface();
        std::vector<uint8_t> rgba(PROBE_SIZE * PROBE_SIZE * 4);
        yglReadPixels(0, 0, PROBE_SIZE, PROBE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        EXPECT_EQ(yglGetError(), (GLenum)GL_NO_ERROR);
        return rgba;
    }
    // The margin of 2 absorbs rounding in the shader arithmetic and in the conversion to bytes.
    static void ExpectPixel(const std::vector<int> &got, std::vector<int> want, const std::string &what) {
        for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], want[i], 2) << what << " channel " << i;
    }
};

TEST_F(StagePixels, GenericStageIsTextureTimesVertexColour) {
    diffuse.glName = Texture({0xff3264c8u});  // (200, 100, 50)
    stage.rgbGen = CGEN_VERTEX;
    stage.alphaGen = AGEN_VERTEX;
    const byte color[4] = {128, 255, 64, 255};
    auto rgba = DrawBatch(color);
    // Each channel is texture times colour over 255: 200 x 128 / 255 = 100.4, 100 x 255 / 255 =
    // 100 and 50 x 64 / 255 = 12.5.
    ExpectPixel(Pixel(rgba, 4, 4), {100, 100, 13, 255}, "generic");
    ExpectPixel(Pixel(rgba, 0, 7), {100, 100, 13, 255}, "generic corner");
}

TEST_F(StagePixels, LightMappedStageIsTextureTimesLightMapOverbright) {
    diffuse.glName = Texture({0xff4080c0u});                     // (192, 128, 64)
    lightmap.glName = Texture({0xff20ff60u}, TEXUNIT_LIGHTMAP);  // (96, 255, 32)
    stage.program = tr.lightallPrograms;
    stage.programIndex = LIGHTDEF_USE_LIGHTMAP;
    stage.rgbGen = CGEN_IDENTITY;  // one overbright bit: twice
    stage.bundles[TB_LIGHTMAP].images[0] = &lightmap;
    stage.bundles[TB_LIGHTMAP].tcGen = TCGEN_LIGHTMAP;
    ASSERT_NE(tr.lightallPrograms[LIGHTDEF_USE_LIGHTMAP].programObject, 0u);
    const byte white[4] = {255, 255, 255, 255};
    auto rgba = DrawBatch(white);
    // 192 x 96 / 255 x 2, 128 x 1 x 2 (clamped), 64 x 32 / 255 x 2
    ExpectPixel(Pixel(rgba, 4, 4), {145, 255, 16, 255}, "light-mapped");
}

TEST_F(StagePixels, DynamicLightBrightensWhereItsFalloffSays) {
    diffuse.glName = tr.whiteImage->glName;
    stage.rgbGen = CGEN_CONST;
    stage.constantColor[0] = stage.constantColor[1] = stage.constantColor[2] = 64;
    stage.constantColor[3] = 255;
    dlight_t light{};
    // There is no blue in the light, so the blue channel must come out of the lit draw unchanged.
    VectorSet(light.color, 0.5f, 0.25f, 0);
    light.radius = 2;
    VectorSet(light.transformed, 0, 0, 0.5f);
    light.additive = 1;
    backEnd.refdef.dlights = &light;
    backEnd.refdef.num_dlights = 1;
    const byte white[4] = {255, 255, 255, 255};
    auto plain = DrawBatch(white);
    auto lit = DrawBatch(white, 1);
    // the falloff image is bright at its centre, black at its rim
    ExpectPixel(Pixel(lit, 0, 0), Pixel(plain, 0, 0), "corner");
    // Pixel 4 of 8 has its centre at 0.125 in clip space, close beside the light's axis at 0.
    std::vector<int> centre = Pixel(lit, 4, 4);
    EXPECT_GT(centre[0], 64 + 100);
    // Green is half of red in the light (0.25 to 0.5), so its gain over the base of 64 must be
    // half of red's gain.
    EXPECT_NEAR(centre[1] - 64, (centre[0] - 64) / 2, 2);  // the light's colour
    EXPECT_NEAR(centre[2], 64, 2);
    ExpectPixel(Pixel(plain, 4, 4), {64, 64, 64, 255}, "unlit");
}

}  // namespace
