// Light flares of the GLSL library: the cases both libraries pass
// (flare_cases.h, on the recording GL), then this library's own: its
// counters and window projection, the distance floor, the coefficient and
// the 16-bit channels, portal views, the restored matrices, and the depth
// read from a multisampled target's resolve target.
#include <cmath>

#include "renderergl2/world_fixture.h"

#define FLARE_BASE GL2WorldTest
#define FLARE_TEST GL2FlareTest
#include "renderergl1/shared/flare_cases.h"

namespace {

std::vector<framebuffer_t *> fl_readFrom;  // the bound target of each read
void APIENTRY FL_ReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum format, GLenum, void *pixels) {
    if (format != GL_DEPTH_COMPONENT) return;
    fl_readFrom.push_back(glState.currentFramebuffer);
    FL_AnswerDepth(pixels);
}

void FL_RecordFlares(void) {
    for (int v = 0; v + 3 < tess.numVertexes; v += 4) {
        drawnFlare_t d{};
        memcpy(d.rgba, tess.color[v], sizeof(d.rgba));
        d.x0 = tess.xyz[v][0], d.y0 = tess.xyz[v][1], d.x1 = tess.xyz[v + 2][0], d.y1 = tess.xyz[v + 2][1];
        memcpy(d.projection, glState.projectionMatrix, sizeof(d.projection));
        fl_drawn.push_back(d);
    }
}

}  // namespace

TEST_F(GL2FlareTest, MapFlaresAreAddedTestedAndDrawnOnlyWhenEnabled) {
    Cvar_Set("r_flares", "0");
    Frame(16);
    EXPECT_EQ(r_activeFlares, nullptr);
    EXPECT_EQ(fl_depthReads, 0);
    EXPECT_TRUE(fl_drawn.empty());

    Cvar_Set("r_flares", "1");
    Frame(16);
    ASSERT_NE(Active(FlareKey()), nullptr);
    EXPECT_EQ(fl_depthReads, 2);      // both map flares are tested
    ASSERT_EQ(fl_drawn.size(), 1u);   // the fogged one is lost in its fog
    EXPECT_EQ(backEnd.pc.c_flareTests, 2);
    EXPECT_EQ(backEnd.pc.c_flareRenders, 2);  // counted though skipped
    // drawn in window coordinates over the viewport, the view's matrices
    // back afterwards
    EXPECT_NEAR(fl_drawn[0].projection[0], 2.0f / 640, 1e-6f);
    EXPECT_NEAR(fl_drawn[0].projection[5], 2.0f / 480, 1e-6f);
    EXPECT_NEAR(std::fabs(fl_drawn[0].projection[10]), 1.0f / 99999, 1e-9f);
}

// The distance floor of 1, the coefficient, the colour's 16 bits.
TEST_F(GL2FlareTest, NearFlaresCoefficientAndChannels) {
    Frame(16);
    ViewState();
    int key = 0;
    // nearer than 1 unit: the size and colour of a flare at 1
    struct {
        float eyeZ;
    } near[] = {{-0.5f}, {0}, {-1}};
    std::vector<drawnFlare_t> drawn;
    for (auto &n : near) {
        AddOne(&key);
        Active(&key)->eyeZ = n.eyeZ;
        Active(&key)->fadeTime = backEnd.refdef.time - 1000;  // fully faded in
        Active(&key)->visible = qtrue;
        fl_drawn.clear();
        RB_RenderFlares();
        ASSERT_EQ(fl_drawn.size(), 1u) << n.eyeZ;
        drawn.push_back(fl_drawn[0]);
    }
    const float size = 640 * (40 / 640.0f + 8);
    for (const drawnFlare_t &d : drawn) {
        EXPECT_NEAR((d.x1 - d.x0) / 2, size, 1e-2f);
        EXPECT_EQ(memcmp(d.rgba, drawn[2].rgba, sizeof(d.rgba)), 0);
    }
    // white at distance 1: 150 x size^2 / (1 + size x sqrt 150)^2 of 255, x 257
    const float factor = 1 + size * sqrtf(150), intensity = 150 * size * size / (factor * factor);
    EXPECT_EQ(drawn[0].rgba[0], (uint16_t)(intensity * 255 * 257));

    // r_flareCoeff 0 is 150; a change counts from the next pass
    struct {
        const char *value;
        float coeff;
    } coeffs[] = {{"0", 150}, {"300", 300}, {"0", 150}, {"20", 20}};
    for (auto &c : coeffs) {
        Cvar_Set("r_flareCoeff", c.value);
        RB_RenderFlares();
        EXPECT_FLOAT_EQ(flareCoeff, c.coeff) << c.value;
    }
    Cvar_Set("r_flareCoeff", "150");
    RB_RenderFlares();

    // a map's brighter-than-white flare saturates at 65535, never wraps
    AddOne(&key);
    VectorSet(Active(&key)->color, 1000, 0.5f, -3);
    Active(&key)->eyeZ = -1;
    Active(&key)->visible = qtrue;
    Active(&key)->fadeTime = backEnd.refdef.time - 1000;
    fl_drawn.clear();
    RB_RenderFlares();
    ASSERT_EQ(fl_drawn.size(), 1u);
    EXPECT_EQ(fl_drawn[0].rgba[0], 65535);
    EXPECT_GT(fl_drawn[0].rgba[1], 0);
    EXPECT_EQ(fl_drawn[0].rgba[2], 0);
}

// A portal view's flares are neither tested nor drawn in the main view and
// the reverse; they stay in the list untouched.
TEST_F(GL2FlareTest, PortalAndMainViewFlaresKeepApart) {
    Frame(16);
    ViewState();
    R_ClearFlares();
    int mainKey = 0, portalKey = 0;
    backEnd.viewParms.isPortal = qtrue;
    RB_AddFlare(&portalKey, 0, point, white, nullptr);
    backEnd.viewParms.isPortal = qfalse;
    RB_AddFlare(&mainKey, 0, point, white, nullptr);
    backEnd.viewParms.frameCount = Active(&mainKey)->addedFrame;
    ASSERT_EQ(ActiveCount(), 2);

    for (qboolean portal : {qfalse, qtrue}) {
        backEnd.viewParms.isPortal = portal;
        flareState_t *own = Active(portal ? &portalKey : &mainKey), *other = Active(portal ? &mainKey : &portalKey);
        const int otherFade = other->fadeTime;
        fl_depthReads = 0;
        fl_drawn.clear();
        RB_RenderFlares();
        EXPECT_EQ(fl_depthReads, 1) << portal;
        EXPECT_EQ(fl_drawn.size(), 1u) << portal;
        EXPECT_TRUE(own->visible) << portal;
        EXPECT_EQ(other->fadeTime, otherFade) << portal;
        EXPECT_EQ(ActiveCount(), 2) << portal;
    }
    backEnd.viewParms.isPortal = qfalse;
}

// The pool holds 128 records here; the view's matrices are back after the
// pass.
TEST_F(GL2FlareTest, APoolOf128AndTheMatricesBackAfterThePass) {
    EXPECT_EQ(MAX_FLARES, 128);
    Frame(16);
    ViewState();
    int key = 0;
    AddOne(&key);
    fl_drawn.clear();
    mat4_t projection, modelview;
    Mat4Copy(glState.projectionMatrix, projection);
    Mat4Copy(glState.modelviewMatrix, modelview);
    RB_RenderFlares();
    ASSERT_EQ(fl_drawn.size(), 1u);
    EXPECT_NE(memcmp(projection, fl_drawn[0].projection, sizeof(projection)), 0);
    EXPECT_EQ(memcmp(projection, glState.projectionMatrix, sizeof(projection)), 0);
    EXPECT_EQ(memcmp(modelview, glState.modelviewMatrix, sizeof(modelview)), 0);
}

// With a multisampled target the depth is read from its resolve target,
// and the target bound before is bound again.
TEST_F(GL2FlareTest, DepthIsReadFromTheResolveTargetWhenThereIsOne) {
    Frame(16);
    ViewState();
    int key = 0;
    framebuffer_t resolve{}, render{};
    resolve.frameBuffer = 7, render.frameBuffer = 8;
    const qboolean framebuffers = glRefConfig.useFramebuffers;
    glRefConfig.useFramebuffers = qtrue;
    struct {
        framebuffer_t *resolve, *readFrom;
    } cases[] = {{nullptr, &render}, {&resolve, &resolve}};
    for (auto &c : cases) {
        tr.msaaResolveFbo = c.resolve;
        glState.currentFramebuffer = &render;
        AddOne(&key);
        fl_readFrom.clear();
        RB_RenderFlares();
        ASSERT_EQ(fl_readFrom.size(), 1u);
        EXPECT_EQ(fl_readFrom[0], c.readFrom);
        EXPECT_EQ(glState.currentFramebuffer, &render);
    }
    tr.msaaResolveFbo = nullptr;
    glState.currentFramebuffer = nullptr;
    glRefConfig.useFramebuffers = framebuffers;
}
