// Stage shading on a real GL context: a picture through its shader on the
// loaded library, and batches drawn through the stage iterators of the
// linked static library (the recording GL logs each call and forwards it to
// the context), read back as pixels: lightmap stages under r_lightmap,
// animated bundles, r_primitives in every pass, dynamic lights, entity
// alpha and greyscale.
#include <math.h>

#include <array>
#include <functional>

// the renderer's own GL declarations come before the fixture's SDL ones
#include "renderergl1/tr_local.h"
#include "renderergl1/gl1_fixture.h"
#include "support/recording_gl.h"

extern "C" renderExport_t *GetRefAPI(int apiVersion, renderImport_t *rimp);

namespace {

// A solid opaque TGA of w x h.
std::string SolidTga(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    iwImage_t image;
    image.width = w, image.height = h;
    for (int i = 0; i < w * h; i++) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    return IW_Tga(image, 2, 32);
}

}  // namespace

// The 2 x 2 picture (red, green / blue, white) stretched to 64 x 64 shows
// each texel in its quadrant.
TEST_F(GL1Test, APictureShowsItsImageThroughItsShader) {
    iwImage_t image;
    image.width = image.height = 2;
    image.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    WriteGameFile("gfx/quad.tga", IW_Tga(image, 2, 32));
    Register();
    const qhandle_t h = rx->RegisterShaderNoMip("gfx/quad");
    ASSERT_GT(h, 0);
    rx->BeginFrame(STEREO_CENTER);
    rx->SetColor(nullptr);
    rx->DrawStretchPic(0, 0, 64, 64, 0, 0, 1, 1, h);
    Command("screenshot quad");
    rx->EndFrame(nullptr, nullptr);

    // a pixel beside a texel's centre takes a sliver of its neighbours (linear filtering)
    const std::string tga = HomeFile("screenshots/quad.tga");
    EXPECT_TRUE(GL1_Near(GL1_TgaPixel(tga, 16, 16), 255, 0, 0, 8));
    EXPECT_TRUE(GL1_Near(GL1_TgaPixel(tga, 48, 16), 0, 255, 0, 8));
    EXPECT_TRUE(GL1_Near(GL1_TgaPixel(tga, 16, 48), 0, 0, 255, 8));
    EXPECT_TRUE(GL1_Near(GL1_TgaPixel(tga, 48, 48), 255, 255, 255, 8));
}

// The static library on the test context, batches drawn by hand in 2-D
// window coordinates (y down, z 0 facing +z).
class GL1ShadeTest : public GL1Test {
   protected:
    trRefEntity_t entity{};
    worldData_t world{};
    worldFog_t fogs[2]{};

    GL1ShadeTest() { linkedEntry = ::GetRefAPI; }

    void TearDown() override {
        tr.world = nullptr;
        tr.lightmaps = nullptr;
        tr.numLightmaps = 0;
        backEnd.refdef.dlights = nullptr;
        backEnd.refdef.num_dlights = 0;
        backEnd.currentEntity = nullptr;
        GL1Test::TearDown();
        RGL_ResetDriver();
    }

    // The library started with the given scripts, the calls recorded and
    // forwarded from here on, in 2-D mode.
    void Start(const std::string &script = "") {
        WriteGameFile("img/red.tga", SolidTga(4, 4, 255, 0, 0));
        WriteGameFile("img/green.tga", SolidTga(4, 4, 0, 255, 0));
        WriteGameFile("img/blue.tga", SolidTga(4, 4, 0, 0, 255));
        WriteGameFile("img/grey.tga", SolidTga(4, 4, 100, 100, 100));
        // every test shader is two-sided, as pictures are
        std::string text = script;
        for (size_t at = 0; (at = text.find("\n{\n{\n", at)) != std::string::npos; at += 12) text.replace(at, 3, "\n{\ncull none\n");
        if (!text.empty()) WriteGameFile("scripts/shade.shader", text);
        Register();
        rglDriver.forward = true;
        RGL_Install();
        RB_SetGL2D();
        backEnd.currentEntity = &tr.worldEntity;
        backEnd.refdef.floatTime = 0;
    }
    renderShader_t *Shader(const char *name) {
        renderShader_t *sh = R_FindShader(name, LIGHTMAP_NONE, qtrue);
        EXPECT_FALSE(sh->isDefault) << name;
        return sh;
    }
    static void Clear(float r, float g, float b) {
        GL_State(GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE);
        yglClearColor(r, g, b, 1);
        yglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // A quad of window pixels into the open batch, st and lightmap st 0..1.
    static void Quad(float x, float y, float w, float h, const std::array<byte, 4> &color = {255, 255, 255, 255}) {
        const int v = tess.numVertexes;
        const uint32_t idx[6] = {3, 0, 2, 2, 0, 1};
        for (uint32_t i : idx) tess.indexes[tess.numIndexes++] = v + i;
        const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h}, ss[4] = {0, 1, 1, 0}, ts[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; i++) {
            float *p = tess.xyz[v + i];
            p[0] = xs[i], p[1] = ys[i], p[2] = 0;
            tess.normal[v + i][0] = tess.normal[v + i][1] = 0, tess.normal[v + i][2] = 1;
            tess.texCoords[v + i][0][0] = tess.texCoords[v + i][1][0] = ss[i];
            tess.texCoords[v + i][0][1] = tess.texCoords[v + i][1][1] = ts[i];
            memcpy(tess.vertexColors[v + i], color.data(), 4);
        }
        tess.numVertexes += 4;
    }
    // One batch of the shader: a grid of 4 x 4 quads over (x, y, 64, 64).
    static void DrawGrid(renderShader_t *sh, float x, float y, int fogNum = 0, int dlightBits = 0,
                         const std::array<byte, 4> &color = {255, 255, 255, 255}) {
        RB_BeginSurface(sh, fogNum);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) Quad(x + 16 * c, y + 16 * r, 16, 16, color);
        tess.dlightBits = dlightBits;
        RB_EndSurface();
    }
    // The window pixel at (x, y), y down, as RGB.
    static std::string Pixel(int x, int y) { return GLPixels(x, GL1_H - 1 - y, 1, 1); }
    static std::string Block(int x, int y) { return GLPixels(x, GL1_H - y - 64, 64, 64); }
    // A world of one fog volume, its colour packed, without a surface.
    void FogWorld(void) {
        fogs[1].colorInt = 0xff0000ffu;  // red, opaque (RGBA bytes in memory order)
        fogs[1].tcScale = 1.0f / 64;
        world.numfogs = 2;
        world.fogs = fogs;
        tr.world = &world;
        memset(&backEnd.orient, 0, sizeof(backEnd.orient));
        for (int k = 0; k < 3; k++) backEnd.orient.axis[k][k] = 1;
        backEnd.orient.modelMatrix[0] = backEnd.orient.modelMatrix[5] = backEnd.orient.modelMatrix[10] =
            backEnd.orient.modelMatrix[15] = 1;
    }
    static int DrawCalls(void) {
        return RGL_Calls("glDrawElements") + RGL_Calls("glBegin") + RGL_Calls("glArrayElement") + RGL_Calls("glVertex3fv");
    }
};

TEST_F(GL1ShadeTest, AnEmptyBatchMakesNoGLCall) {
    Start();
    RGL_Clear();
    RB_BeginSurface(tr.defaultShader, 0);
    RB_EndSurface();
    EXPECT_TRUE(RGL_Log().empty());
    EXPECT_EQ(tess.numIndexes, 0);
}

// A lightmap stage and a filtering texture stage draw red; with r_lightmap
// only the lightmap (white here) is drawn, whether the two stages were
// merged into one multitexture stage or kept apart (the alpha test keeps
// them apart).
TEST_F(GL1ShadeTest, LightmapOnlyDrawsTheLightmapStage) {
    Start("shade/merged\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap img/red\nblendfunc filter\nrgbGen identity\n}\n}\n"
          "shade/apart\n{\n{\nmap $lightmap\nrgbGen identity\n}\n{\nmap img/red\nblendfunc filter\nrgbGen identity\n"
          "alphaFunc GE128\n}\n}\n");
    struct {
        const char *name;
        bool merged;
    } cases[] = {{"shade/merged", true}, {"shade/apart", false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        renderShader_t *sh = Shader(c.name);
        EXPECT_EQ(sh->stages[1] == nullptr, c.merged);
        for (const char *lightmap : {"0", "1"}) {
            Cvar_Set("r_lightmap", lightmap);
            Clear(0, 0, 0);
            DrawGrid(sh, 0, 0);
            if (lightmap[0] == '1')
                EXPECT_TRUE(GL1_Near(Pixel(32, 32), 255, 255, 255));
            else
                EXPECT_TRUE(GL1_Near(Pixel(32, 32), 255, 0, 0));
        }
    }
}

// Four images at 2 frames a second: image 1 at 0.5 s, image 0 again at 2 s
// and before the start.
TEST_F(GL1ShadeTest, AnAnimatedBundleShowsTheImageOfItsTime) {
    Start("shade/anim\n{\n{\nanimMap 2 img/red img/green img/blue img/grey\n}\n}\n");
    renderShader_t *sh = Shader("shade/anim");
    ASSERT_EQ(sh->stages[0]->bundle[0].numImageAnimations, 4);
    struct {
        float time;
        int frame;
        std::string rgb;
    } cases[] = {{0.5f, 1, GL1_Rgb(0, 255, 0)}, {1.0f, 2, GL1_Rgb(0, 0, 255)}, {1.5f, 3, GL1_Rgb(100, 100, 100)},
                 {2.0f, 0, GL1_Rgb(255, 0, 0)}, {-0.75f, 0, GL1_Rgb(255, 0, 0)}, {-1e30f, 0, GL1_Rgb(255, 0, 0)}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.time);
        backEnd.refdef.floatTime = c.time;
        Clear(0, 0, 0);
        DrawGrid(sh, 0, 0);
        EXPECT_EQ(Pixel(32, 32), c.rgb);
        EXPECT_EQ(R_AnimationFrame(&sh->stages[0]->bundle[0]), c.frame);
    }
    // hostile times and speeds pick a frame too
    textureBundle_t bundle = sh->stages[0]->bundle[0];
    for (float speed : {NAN, INFINITY, -INFINITY, 1e30f}) {
        bundle.imageAnimationSpeed = speed;
        tess.shaderTime = 1e300;
        const int frame = R_AnimationFrame(&bundle);
        EXPECT_TRUE(frame >= 0 && frame < 4) << speed;
    }
}

// r_primitives 1 and 3 (strips) draw what 2 (one call) draws, in the stage,
// light and fog passes; -1 and 4 draw nothing in any of them.
TEST_F(GL1ShadeTest, PrimitivesOneAndThreeMatchTwoAndOthersDrawNothing) {
    Start("shade/two\n{\n{\nmap img/grey\n}\n{\nmap img/blue\nblendfunc add\nalphaFunc GE128\n}\n}\n");
    renderShader_t *sh = Shader("shade/two");
    ASSERT_NE(sh->stages[1], nullptr);
    ASSERT_EQ(sh->fogPass, FOGPASS_EQUAL);
    FogWorld();
    dlight_t light{};
    light.transformed[0] = 24, light.transformed[1] = 40, light.transformed[2] = 10;
    light.radius = 48;
    light.color[0] = 1, light.color[1] = 0.5f;
    backEnd.refdef.dlights = &light;
    backEnd.refdef.num_dlights = 1;

    auto draw = [&](const char *primitives) {
        Cvar_Set("r_primitives", primitives);
        Clear(0, 0, 0);
        RGL_Clear();
        DrawGrid(sh, 0, 0, 1, 1);
        return Block(0, 0);
    };
    const std::string two = draw("2");
    EXPECT_EQ(RGL_Calls("glDrawElements"), 4);  // two stages, the light and the fog
    EXPECT_EQ(RGL_Calls("glBegin"), 0);
    EXPECT_NE(two, std::string(two.size(), '\0'));
    for (const char *strips : {"1", "3"}) {
        SCOPED_TRACE(strips);
        EXPECT_EQ(draw(strips), two);
        EXPECT_EQ(RGL_Calls("glDrawElements"), 0);
        EXPECT_EQ(RGL_Calls("glBegin"), 4 * 16);  // every quad is one strip, in each of the four passes
        EXPECT_EQ(RGL_Calls(strips[0] == '1' ? "glArrayElement" : "glVertex3fv"), 4 * 16 * 4);
    }
    for (const char *none : {"-1", "4"}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(draw(none), std::string(two.size(), '\0'));
        EXPECT_EQ(DrawCalls(), 0);
        EXPECT_GT(RGL_Calls("glBindTexture"), 0);  // the passes ran
    }
}

// A light below its height from every vertex clips every triangle and draws
// nothing; one just reaching the quad brightens its centre and fades out.
TEST_F(GL1ShadeTest, ALightDrawsOnlyWhereItsRadiusReaches) {
    Start("shade/grey\n{\n{\nmap img/grey\n}\n}\n");
    renderShader_t *sh = Shader("shade/grey");
    dlight_t light{};
    light.transformed[0] = 32, light.transformed[1] = 32, light.transformed[2] = 32;
    light.color[0] = light.color[1] = light.color[2] = 1;
    backEnd.refdef.dlights = &light;
    backEnd.refdef.num_dlights = 1;

    light.radius = 31;
    Clear(0, 0, 0);
    RGL_Clear();
    DrawGrid(sh, 0, 0, 0, 1);
    EXPECT_EQ(RGL_Calls("glDrawElements"), 1);  // the stage only
    EXPECT_TRUE(GL1_Near(Pixel(32, 32), 100, 100, 100));

    light.radius = 40;
    Clear(0, 0, 0);
    RGL_Clear();
    DrawGrid(sh, 0, 0, 0, 1);
    EXPECT_EQ(RGL_Calls("glDrawElements"), 2);
    const std::string centre = Pixel(32, 32);
    EXPECT_GT((uint8_t)centre[0], 120) << (int)(uint8_t)centre[0];
    EXPECT_EQ(centre[0], centre[1]);
    EXPECT_TRUE(GL1_Near(Pixel(2, 2), 100, 100, 100));  // beyond the light's square
    // a normal light multiplies what is there, an additive one adds to it
    for (int additive : {0, 1}) {
        light.additive = additive;
        RGL_Clear();
        DrawGrid(sh, 0, 0, 0, 1);
        const auto blends = RGL_CallsOf("glBlendFunc");
        ASSERT_FALSE(blends.empty());
        EXPECT_EQ(blends.back().Int(0), additive ? GL_ONE : GL_DST_COLOR);
        EXPECT_EQ(blends.back().Int(1), GL_ONE);
        const auto depth = RGL_CallsOf("glDepthFunc");
        ASSERT_FALSE(depth.empty());
        EXPECT_EQ(depth.back().Int(0), GL_EQUAL);  // only over the surface just drawn
    }
    // the light's bit off: no pass at all
    RGL_Clear();
    DrawGrid(sh, 0, 0, 0, 0);
    EXPECT_EQ(RGL_Calls("glDrawElements"), 1);
}

// Render flag 0x800 with alpha 128 blends an opaque stage at half.
TEST_F(GL1ShadeTest, EntityAlphaBlendsAnOpaqueStage) {
    Start("shade/white\n{\n{\nmap $whiteimage\n}\n}\n");
    renderShader_t *sh = Shader("shade/white");
    entity.e.shaderRGBA[3] = 128;
    backEnd.currentEntity = &entity;
    for (int renderfx : {0, RF_FORCE_ENT_ALPHA}) {
        SCOPED_TRACE(renderfx);
        entity.e.renderfx = renderfx;
        Clear(0, 0, 0);
        RGL_Clear();
        DrawGrid(sh, 0, 0);
        if (renderfx) {
            EXPECT_TRUE(GL1_Near(Pixel(32, 32), 128, 128, 128));
            const auto blends = RGL_CallsOf("glBlendFunc");
            ASSERT_FALSE(blends.empty());
            EXPECT_EQ(blends.back().Int(0), GL_SRC_ALPHA);
            EXPECT_EQ(blends.back().Int(1), GL_ONE_MINUS_SRC_ALPHA);
        } else {
            EXPECT_EQ(Pixel(32, 32), GL1_Rgb(255, 255, 255));
        }
    }
}

// r_greyscale 0.5 turns a red vertex colour half way to its luminance.
TEST_F(GL1ShadeTest, GreyscaleTurnsColoursTowardTheirLuminance) {
    Cvar_Set("r_greyscale", "0.5");
    Start("shade/vertex\n{\n{\nmap $whiteimage\nrgbGen vertex\n}\n}\n");
    renderShader_t *sh = Shader("shade/vertex");
    Clear(0, 0, 0);
    DrawGrid(sh, 0, 0, 0, 0, {255, 0, 0, 255});
    EXPECT_EQ(tess.svars.colors[0][0], 154);
    EXPECT_EQ(tess.svars.colors[0][1], 27);
    EXPECT_EQ(tess.svars.colors[0][2], 27);
    EXPECT_TRUE(GL1_Near(Pixel(32, 32), 154, 27, 27));
}

// The two fast iterators draw what the generic one draws for the implicit
// shaders that choose them (a model's image lit by the entity, a world
// image over its lightmap), with arrays (r_primitives 2) and with immediate
// vertexes (3), a light and the fog pass included.
TEST_F(GL1ShadeTest, FastIteratorsDrawWhatTheGenericOneDraws) {
    Cvar_Set("r_ignoreFastPath", "0");
    Start();
    renderImage_t *lightmap = R_FindImageFile("img/grey", 0, TEXFLAG_NONE);
    ASSERT_NE(lightmap, nullptr);
    tr.lightmaps = &lightmap;
    tr.numLightmaps = 1;
    renderShader_t *lit = R_FindShader("img/grey", LIGHTMAP_NONE, qtrue);
    renderShader_t *lightmapped = R_FindShader("img/blue", 0, qtrue);
    tr.worldEntity.ambientLight[0] = tr.worldEntity.ambientLight[1] = tr.worldEntity.ambientLight[2] = 40;
    tr.worldEntity.directedLight[0] = 200, tr.worldEntity.directedLight[1] = 100, tr.worldEntity.directedLight[2] = 0;
    tr.worldEntity.lightDir[2] = 1;
    const byte ambient[4] = {40, 40, 40, 255};
    memcpy(&tr.worldEntity.ambientLightInt, ambient, 4);
    FogWorld();
    dlight_t light{};
    light.transformed[0] = 20, light.transformed[1] = 30, light.transformed[2] = 8;
    light.radius = 40;
    light.color[1] = 1;
    backEnd.refdef.dlights = &light;
    backEnd.refdef.num_dlights = 1;

    struct {
        const char *name;
        renderShader_t *sh;
        void (*fast)(void);
    } cases[] = {{"lit", lit, RB_StageIteratorVertexLitTexture},
                 {"lightmapped", lightmapped, RB_StageIteratorLightmappedMultitexture}};
    for (auto &c : cases) {
        renderShader_t *sh = c.sh;
        ASSERT_EQ(sh->stageIterator, c.fast) << c.name;
        for (const char *primitives : {"2", "3"}) {
            SCOPED_TRACE(std::string(c.name) + " r_primitives " + primitives);
            Cvar_Set("r_primitives", primitives);
            auto draw = [&](void (*iterator)(void)) {
                sh->stageIterator = iterator;
                Clear(0, 0, 0);
                DrawGrid(sh, 0, 0, 1, 1);
                return Block(0, 0);
            };
            const std::string fast = draw(c.fast), generic = draw(RB_StageIteratorGeneric);
            EXPECT_NE(generic, std::string(generic.size(), '\0'));
            EXPECT_EQ(fast, generic);
            sh->stageIterator = c.fast;
        }
    }
}

// A texture modifier of no known kind drops the game naming it and the shader.
TEST_F(GL1ShadeTest, AnUnknownTexModDropsTheGame) {
    Start("shade/scroll\n{\n{\nmap img/red\ntcMod scroll 1 0\n}\n}\n");
    renderShader_t *sh = Shader("shade/scroll");
    ASSERT_EQ(sh->stages[0]->bundle[0].numTcMods, 1);
    sh->stages[0]->bundle[0].tcMods[0].type = 99;
    thError_t e = Caught([&] { DrawGrid(sh, 0, 0); });
    EXPECT_TRUE(e.raised);
    EXPECT_STREQ(e.text, "ERROR: unknown texmod '99' in shader 'shade/scroll'");
    tess.numIndexes = 0;
}

// Through the loaded library's scene: a polygon in red vertex colours drawn
// by a vertex-coloured stage comes out half way to grey with r_greyscale 0.5.
TEST_F(GL1Test, AScenePolygonIsShadedByItsStages) {
    Cvar_Set("r_greyscale", "0.5");
    WriteGameFile("scripts/scene.shader", "scene/vertex\n{\ncull none\n{\nmap $whiteimage\nrgbGen vertex\n}\n}\n");
    Register();
    const qhandle_t h = rx->RegisterShader("scene/vertex");
    ASSERT_GT(h, 0);
    polyVert_t verts[4]{};
    const float corners[4][2] = {{50, 50}, {-50, 50}, {-50, -50}, {50, -50}};
    for (int i = 0; i < 4; i++) {
        verts[i].xyz[0] = 100, verts[i].xyz[1] = corners[i][0], verts[i].xyz[2] = corners[i][1];
        verts[i].modulate[0] = 255, verts[i].modulate[3] = 255;
    }
    renderView_t view{};
    view.width = GL1_W, view.height = GL1_H;
    view.fov_x = 90, view.fov_y = 73.74f;
    view.viewaxis[0][0] = view.viewaxis[1][1] = view.viewaxis[2][2] = 1;
    view.rdflags = 0x1;  // no world

    rx->BeginFrame(STEREO_CENTER);
    rx->ClearScene();
    rx->AddPolyToScene(h, 4, verts, 1);
    rx->RenderScene(&view);
    Command("screenshot scene");
    rx->EndFrame(nullptr, nullptr);
    const std::string tga = HomeFile("screenshots/scene.tga");
    EXPECT_TRUE(GL1_Near(GL1_TgaPixel(tga, GL1_W / 2, GL1_H / 2), 154, 27, 27));
}

// r_showtris and r_shownormals draw white lines over the batch, in front of
// everything, and give the depth range back.
TEST_F(GL1ShadeTest, ShowTrisAndNormalsDrawLinesInFront) {
    Start("shade/grey\n{\n{\nmap img/grey\n}\n}\n");
    renderShader_t *sh = Shader("shade/grey");
    Cvar_Set("r_showtris", "1");
    Cvar_Set("r_shownormals", "1");
    Clear(0, 0, 0);
    RGL_Clear();
    DrawGrid(sh, 0, 0);
    const auto ranges = RGL_CallsOf("glDepthRange");
    ASSERT_EQ(ranges.size(), 4u);  // 0..0 then 0..1, for each
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(ranges[i].Float(1), i % 2 ? 1.0 : 0.0) << i;
    EXPECT_EQ(RGL_Calls("glDrawElements"), 2);  // the stage, then the lines
    const auto modes = RGL_CallsOf("glPolygonMode");
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.back().Int(1), GL_LINE);
    EXPECT_EQ(RGL_Calls("glVertex3fv"), 2 * 16 * 4);  // a normal's two ends for each vertex
    EXPECT_EQ(Pixel(4, 10), GL1_Rgb(100, 100, 100));  // inside a triangle, away from its edges
    EXPECT_EQ(Pixel(8, 8), GL1_Rgb(255, 255, 255));   // on the quad's diagonal
}
