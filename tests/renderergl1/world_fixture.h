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
#include "support/map_builder.h"

// A 128 x 128 lightmap of one colour.
inline std::vector<uint8_t> GW_Lightmap(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb(BSP_LIGHTMAP_BYTES);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
    return rgb;
}

inline mbDrawVert GW_Vert(float x, float y, float z, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255) {
    mbDrawVert v{};
    v.xyz = {x, y, z};
    v.normal = {0, 0, 1};
    v.color[0] = r, v.color[1] = g, v.color[2] = b, v.color[3] = 255;
    return v;
}

// A 3 x 3 patch bulging up by `bulge` in its middle, over x0 .. x0 + 64.
inline std::vector<mbVec3> GW_PatchPoints(float x0, float y0, float bulge, int width = 3, int height = 3) {
    std::vector<mbVec3> pts;
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++)
            pts.push_back({x0 + 64.0f * i / (width - 1), y0 + 64.0f * j / (height - 1), (i == width / 2) ? bulge : 0.0f});
    return pts;
}

// Shaders of the render map.
enum { GW_SHADER_WALL = 1, GW_SHADER_NODRAW, GW_SHADER_FOG };

// Two rooms along x (clusters 0 and 1, areas 0 and 1, each seeing the
// other): room 0 is x -256 .. 0, room 1 x 0 .. 256, both y, z -128 .. 128;
// each room is two leaves split at y = 0 (3 nodes: the root splits x, node
// 1 room 1's leaves 0 (y > 0) and 1, node 2 room 0's leaves 2 and 3).
// Render content: the inward faces of room 0's box (lightmap 0), a patch
// and a triangle soup in room 1, a flare, a fog volume over room 1, two
// lightmaps and a light grid of the default spacing. Without seeing, the
// rooms do not see each other; outside adds x 256 .. 512 as a leaf outside
// the map (cluster and area -1).
inline MapBuilder GW_RenderMap(bool seeing = true, bool outside = false) {
    MapBuilder mb;
    mb.AddShader("textures/w/wall", 0, 1);
    mb.AddShader("textures/w/nodraw", 0x80, 0);
    mb.AddShader("textures/w/fog", 0, 0x40);
    mb.AddRegion({-256, -128, -128}, {0, 0, 128}, 0, 0);
    mb.AddRegion({-256, 0, -128}, {0, 128, 128}, 0, 0);
    mb.AddRegion({0, -128, -128}, {256, 0, 128}, 1, 1);
    mb.AddRegion({0, 0, -128}, {256, 128, 128}, 1, 1);
    if (outside) mb.AddRegion({256, -128, -128}, {512, 128, 128}, -1, -1);
    mb.EnableVisibility();
    if (seeing) mb.SetVisible(0, 1), mb.SetVisible(1, 0);
    const int room = mb.AddBox({-256, -128, -128}, {0, 128, 128}, GW_SHADER_WALL);
    mb.AddBoxFaces(room, GW_SHADER_WALL, 0, true);
    mb.AddPatch(3, 3, GW_PatchPoints(64, -32, 16), GW_SHADER_WALL);
    mb.AddTriangleSoup({GW_Vert(100, 0, 0), GW_Vert(120, 0, 0), GW_Vert(100, 20, 0)}, {0, 1, 2}, GW_SHADER_WALL);
    mb.AddFlare({128, 0, 64}, {1, 0.5f, 0.25f}, {0, 0, -1});
    const int fogBrush = mb.AddBox({0, -128, -128}, {256, 128, 128}, GW_SHADER_FOG);
    mb.AddFog(fogBrush, "textures/w/fog", 5);
    mb.AddLightmap(GW_Lightmap(200, 100, 50));
    mb.AddLightmap(GW_Lightmap(10, 20, 30));
    mb.SetLightGrid({64, 64, 128}, [](int x, int y, int z) {
        return std::array<uint8_t, 8>{(uint8_t)x, (uint8_t)y, (uint8_t)z, 10, 20, 30, 0, 64};
    });
    return mb;
}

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
        // the images of the map's shaders, so that none of them is a default
        for (const char *name : {"wall", "a", "b", "fog", "nodraw"}) {
            const std::string tga = GS_Tga(), path = std::string(BASEGAME "/textures/w/") + name + ".tga";
            TH_WriteFile(home.path, path.c_str(), tga.data(), tga.size());
        }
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
