// world_fixture.h -- world maps of the map builder loaded by the
// fixed-function library in process (its static library on the recording
// GL, started as shader_fixture.h does) through its export table, from a
// temporary install; the loaded world is read from s_worldData and tr. The
// render map (GW_RenderMap) holds every render lump and seeds the fuzz
// target too.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "renderergl1/shader_fixture.h"
#include "support/render_map.h"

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
