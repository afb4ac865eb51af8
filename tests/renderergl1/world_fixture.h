// world_fixture.h -- world maps of the map builder loaded by the
// fixed-function library in process (its static library on the recording
// GL, started as shader_fixture.h does) through its export table, from a
// temporary install; the loaded world is read from s_worldData and tr. The
// render map (GW_RenderMap) holds every render lump and seeds the fuzz
// target too.
#pragma once

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "renderergl1/shader_fixture.h"
#include "support/render_map.h"

// A field of 50 x 50 floor tiles of 64 units around the origin (y and x
// -1600 .. 1600) and 16 x 16 pillars of varied height standing on them
// (their six sides as faces), 3,936 faces, and 2 curved patches: tiles,
// pillars and patches take shader "textures/field/s<n % 8>" and lightmap
// n / 8 % 4 in the order they are added.
enum { GW_FIELD_SHADERS = 8, GW_FIELD_LIGHTMAPS = 4, GW_FIELD_TILES = 50, GW_FIELD_PILLARS = 16 };
inline MapBuilder GW_TileField(void) {
    const int kShaders = GW_FIELD_SHADERS, kLightmaps = GW_FIELD_LIGHTMAPS, kTiles = GW_FIELD_TILES, kPillars = GW_FIELD_PILLARS;
    MapBuilder mb;
    int shaders[kShaders];
    for (int i = 0; i < kShaders; i++) shaders[i] = mb.AddShader(("textures/field/s" + std::to_string(i)).c_str(), 0, 1);
    int lightmaps[kLightmaps];
    for (int i = 0; i < kLightmaps; i++) lightmaps[i] = mb.AddLightmap(std::vector<uint8_t>(128 * 128 * 3, (uint8_t)(64 + 32 * i)));
    const float half = kTiles * 32;
    mb.AddBox({-half, -half, -16}, {half, half, 0});
    int n = 0;
    for (int y = 0; y < kTiles; y++) {
        for (int x = 0; x < kTiles; x++, n++) {
            const float x0 = -half + 64 * x, y0 = -half + 64 * y;
            std::vector<mbDrawVert> quad;
            for (const auto &c : {std::array<float, 2>{0, 0}, {0, 64}, {64, 64}, {64, 0}}) {  // clockwise from above
                mbDrawVert v{};
                v.xyz = {x0 + c[0], y0 + c[1], 0};
                v.st[0] = c[0] / 64, v.st[1] = c[1] / 64;
                v.lightmap[0] = c[0] / 64, v.lightmap[1] = c[1] / 64;
                v.normal = {0, 0, 1};
                memset(v.color, 255, 4);
                quad.push_back(v);
            }
            mb.AddFace(quad, {}, shaders[n % kShaders], lightmaps[n / kShaders % kLightmaps]);
        }
    }
    const float step = 2 * half / kPillars;
    for (int y = 0; y < kPillars; y++) {
        for (int x = 0; x < kPillars; x++, n++) {
            const float x0 = -half + step * x + 24, y0 = -half + step * y + 24;
            const int brush = mb.AddBox({x0, y0, 0}, {x0 + 24, y0 + 24, (float)(64 + (x * 7 + y * 13) % 5 * 32)}, shaders[n % kShaders]);
            mb.AddBoxFaces(brush, shaders[n % kShaders], lightmaps[n / kShaders % kLightmaps]);
        }
    }
    for (int p = 0; p < 2; p++) {
        std::vector<mbVec3> points;
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++) points.push_back({-256.0f + 512 * p + 64 * i, 64.0f * j, i == 1 ? 96.0f : 16.0f});
        const int patch = mb.AddPatch(3, 3, points, shaders[p]);
        mb.SetPatchRender(patch, lightmaps[p]);
    }
    return mb;
}

// The field from behind its -x edge, 1400 up, looking along +x and 35
// degrees down over the whole window: it sees about 3,300 of the faces.
inline renderView_t GW_TileFieldView(int time) {
    renderView_t view{};
    view.width = 640, view.height = 480;
    view.fov_x = 90, view.fov_y = 73.74f;
    VectorSet(view.vieworg, -2000, 0, 1400);
    const float pitch = DEG2RAD(-35.0f);
    VectorSet(view.viewaxis[0], cosf(pitch), 0, sinf(pitch));
    VectorSet(view.viewaxis[1], 0, 1, 0);
    VectorSet(view.viewaxis[2], -sinf(pitch), 0, cosf(pitch));
    view.time = time;
    return view;
}

// The distinct shader and fog pairs among the frame's draw surfaces so far
// (a shader's lightmaps are shaders of their own): the least batches that
// draw them.
inline size_t GW_FrameShaderCombinations(void) {
    std::set<std::pair<int, int>> pairs;
    for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
        int entity, fog, dlight;
        renderShader_t *shader;
        R_DecomposeSort(tr.refdef.drawSurfs[i].sort, &entity, &shader, &fog, &dlight);
        pairs.insert({shader->index, fog});
    }
    return pairs.size();
}

// Counts the library's glDrawElements calls, passing each on, from
// GW_CountDrawCalls(true) to GW_CountDrawCalls(false).
inline int gw_drawCalls;
inline decltype(yglDrawElements) gw_nextDrawElements;
inline void APIENTRY GW_CountedDrawElements(GLenum mode, GLsizei count, GLenum type, const void *indices) {
    gw_drawCalls++;
    gw_nextDrawElements(mode, count, type, indices);
}
inline void GW_CountDrawCalls(bool on) {
    if (on == (yglDrawElements == GW_CountedDrawElements)) return;
    if (on) {
        gw_nextDrawElements = yglDrawElements;
        yglDrawElements = GW_CountedDrawElements;
    } else {
        yglDrawElements = gw_nextDrawElements;
    }
}

// Its shaders' images, 64 x 64 patterns, into a game folder's root.
inline void GW_WriteTileFieldImages(const char *root) {
    for (int i = 0; i < GW_FIELD_SHADERS; i++) {
        const std::string tga = IW_Tga(IW_Pattern(64, 64, (unsigned)i + 1), 2, 32);
        TH_WriteFile(root, (BASEGAME "/textures/field/s" + std::to_string(i) + ".tga").c_str(), tga.data(), tga.size());
    }
}

class GL1WorldTest : public ::testing::Test {
   protected:
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    renderExport_t *rx = nullptr;
    std::string printed;  // by the last Load

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GS_StartInstall(&base, &home, &error)) << error;
        GW_WriteShaderImages(home.path);  // so that none of the shaders is a default
        Start();
    }
    void TearDown() override {
        CM_ClearMap();
        if (rx) TH_Catch([this] { rx->Shutdown(qfalse); });
        GS_StopInstall(&base, &home);
    }
    // The library (re)started: a new registration, an empty hunk.
    void Start(void) {
        if (rx) TH_Catch([this] { rx->Shutdown(qfalse); });
        thError_t e{};
        TH_CaptureBegin();
        rx = GS_StartLibrary(&imp, &e);
        TH_CaptureEnd();
        ASSERT_FALSE(e.raised) << e.text;
    }
    void Install(const std::vector<uint8_t> &map, const char *name = "w") { MB_WriteToGame(home.path, name, map); }
    // Installs and loads "maps/<name>.bsp"; what it printed is in printed.
    thError_t Load(const std::vector<uint8_t> &map, const char *name = "w") {
        Install(map, name);
        return LoadInstalled(name);
    }
    thError_t LoadInstalled(const char *name = "w") {
        const std::string path = std::string("maps/") + name + ".bsp";
        TH_CaptureBegin();
        thError_t e = TH_Catch([&] { rx->LoadWorld(path.c_str()); });
        printed = TH_Captured();
        TH_CaptureEnd();
        return e;
    }
    static worldSurface_t &Surface(int n) { return s_worldData.surfaces[n]; }
    static int Type(int n) { return *s_worldData.surfaces[n].data; }
    static renderImage_t *Image(const char *name) {
        for (int i = 0; i < tr.numImages; i++)
            if (!strcmp(tr.images[i]->name, name)) return tr.images[i];
        return nullptr;
    }
};

// Builder maps on a real offscreen context (the recording GL passing every
// call on), for pixels: Prepare writes the install's files before the
// library starts; Centre renders a view and reads the window's centre.
class GL1OffscreenWorldTest : public ::testing::Test {
   protected:
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    renderExport_t *rx = nullptr;

    virtual void Prepare(void) {}
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GS_StartInstall(&base, &home, &error)) << error;
        Prepare();
        thError_t e{};
        rx = GS_StartLibraryOffscreen(&imp, &e);
        ASSERT_FALSE(e.raised) << e.text;
    }
    void TearDown() override {
        if (rx) TH_Catch([this] { rx->Shutdown(qtrue); });
        rglDriver.forward = false;
        GS_StopInstall(&base, &home);
    }
    std::array<int, 3> Centre(const renderView_t &view) {
        yglClearColor(0, 0, 0, 1);
        yglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        R_InitNextFrame();
        thError_t e = TH_Catch([&] {
            TH_Printed([&] {
                rx->RenderScene(&view);
                R_IssuePendingRenderCommands();
            });
        });
        EXPECT_FALSE(e.raised) << e.text;
        byte rgba[4];
        yglReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
};
