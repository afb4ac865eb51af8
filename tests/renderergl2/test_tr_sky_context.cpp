// The GLSL library's sky box drawn through the real lightall program on
// the offscreen context: a sky batch straight overhead, seen through a
// projection that flattens the box's up side onto the whole target, read
// back from an 8 x 8 target.
#include <gtest/gtest.h>

#include "renderergl2/gl2_glsl_probe.h"

namespace {

class SkyPixels : public GLSLProbeTest {
   protected:
    renderShader_t sh{};
    renderImage_t sides[6] = {};
    const vec3_t eye = {10, 20, 30};

    void SetUp() override {
        GLSLProbeTest::SetUp();
        memset(&backEnd.orient, 0, sizeof(backEnd.orient));
        memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
        for (int k = 0; k < 3; k++) backEnd.orient.axis[k][k] = backEnd.viewParms.orient.axis[k][k] = 1;
        VectorCopy(eye, backEnd.viewParms.orient.origin);
        backEnd.viewParms.zFar = 1750;  // a box of 1000
        backEnd.currentEntity = &tr.worldEntity;
        backEnd.refdef.floatTime = 1;

        // the world seen from the eye, x and y of the box's 1000 to the
        // whole target, depth flat
        mat4_t view, projection;
        const vec3_t back = {-eye[0], -eye[1], -eye[2]};
        Mat4Translation(back, view);
        Mat4Identity(projection);
        projection[0] = projection[5] = 1.0f / 1000;
        projection[10] = 0;
        GL_SetProjectionMatrix(projection);
        GL_SetModelviewMatrix(view);

        // every side blue, the up side red at s = 0 and green at s = 1
        for (int i = 0; i < 6; i++) {
            sides[i].glName = i == 4 ? Texture({0xff0000ffu, 0xff00ff00u}) : Texture({0xffff0000u});
            sh.sky.outerBox[i] = &sides[i];
        }
        strcpy(sh.name, "textures/test/sky");
        sh.isSky = qtrue;
        sh.sort = SS_SKY;
        sh.cullType = FACE_CULL_NONE;
        sh.stageIterator = RB_StageIteratorSky;
        sh.vertexAttribs = ATTR_POSITION | ATTR_TEXCOORD;
    }
    void TearDown() override {
        Cvar_Set("r_fastsky", "0");
        GLSLProbeTest::TearDown();
    }
    // One sky batch covering the up side (two triangles overhead); the
    // target's pixels.
    std::vector<uint8_t> DrawSky(void) {
        yglClearColor(0, 0, 0, 1);
        yglClear(GL_COLOR_BUFFER_BIT);
        const float corners[4][2] = {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}};
        RB_BeginSurface(&sh, 0, 0);
        for (int i : {0, 1, 2, 0, 2, 3}) {
            const vec3_t p = {corners[i][0], corners[i][1], 100};
            VectorAdd(p, eye, tess.xyz[tess.numVertexes]);
            tess.indexes[tess.numIndexes++] = tess.numVertexes++;
        }
        RB_EndSurface();
        std::vector<uint8_t> rgba(PROBE_SIZE * PROBE_SIZE * 4);
        yglReadPixels(0, 0, PROBE_SIZE, PROBE_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        EXPECT_EQ(yglGetError(), (GLenum)GL_NO_ERROR);
        return rgba;
    }
};

// The up side's image fills the target at full strength, its s running
// from the top of the target (the box's +y) to the bottom; r_fastsky
// leaves the clear.
TEST_F(SkyPixels, TheUpSideFillsTheViewWithItsImage) {
    auto rgba = DrawSky();
    ExpectNear(Pixel(rgba, 1, 7), {1, 0, 0, 1}, "top");
    ExpectNear(Pixel(rgba, 6, 6), {1, 0, 0, 1}, "top right");
    ExpectNear(Pixel(rgba, 1, 0), {0, 1, 0, 1}, "bottom");
    ExpectNear(Pixel(rgba, 6, 1), {0, 1, 0, 1}, "bottom right");
    EXPECT_TRUE(backEnd.skyRenderedThisView);

    Cvar_Set("r_fastsky", "1");
    rgba = DrawSky();
    ExpectNear(Pixel(rgba, 4, 4), {0, 0, 0, 1}, "fast sky");
}

}  // namespace
