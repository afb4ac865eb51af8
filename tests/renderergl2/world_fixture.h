// world_fixture.h -- world maps of the map builder loaded by the GLSL
// library in process (its static library on the recording GL, started
// through its export table like the client does, with a window size set so
// that the start keeps "the window it has") from a temporary install; the
// loaded world is read from s_worldData and tr. Shared by the world tests
// and the world fuzz target.
#pragma once

#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "renderergl2/gl2_recording_fixture.h"
#include "support/renderer_fixture.h"
#include "support/render_map.h"

// The library started on the recording GL; its export table, or null when
// the start raised an error (in *e when given).
inline renderExport_t *GW2_StartLibrary(renderImport_t *imp, thError_t *e = nullptr) {
    Hunk_Clear();  // the level memory of a previous start
    RGL_Install();
    RGL_ResetDriver();
    CL_FillRefImport(imp);
    renderExport_t *rx = GetRefAPI(REF_API_VERSION, imp);
    glConfig.windowWidth = 640;
    glConfig.windowHeight = 480;
    glConfig.textureSizeLimit = 2048;
    glConfig.textureUnitCount = 8;
    glConfig_t config;
    thError_t err = TH_Catch([&] { TH_Printed([&] { rx->BeginRegistration(&config); }); });
    if (e) *e = err;
    return err.raised ? nullptr : rx;
}

class GL2WorldTest : public ::testing::Test {
   protected:
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    renderExport_t *rx = nullptr;
    std::string printed;  // by the last Load

    void SetUp() override {
        TH_StartCore();
        TH_MakeTempDir(&base);
        TH_MakeTempDir(&home);
        std::string error;
        ASSERT_TRUE(TH_StartClientFiles(base.path, home.path, &error)) << error;
        GW_WriteShaderImages(home.path);
        Start();
    }
    void TearDown() override {
        CM_ClearMap();
        if (rx) TH_Catch([this] { TH_Printed([this] { rx->Shutdown(qfalse); }); });
        RGL_ResetDriver();
        TH_StopCore();
        TH_RemoveTempDir(&base);
        TH_RemoveTempDir(&home);
    }
    // The library (re)started: a new registration, an empty hunk. Settings
    // set before it (latched ones as from the command line) take effect.
    void Start(void) {
        if (rx) TH_Catch([this] { TH_Printed([this] { rx->Shutdown(qfalse); }); });
        thError_t e{};
        rx = GW2_StartLibrary(&imp, &e);
        ASSERT_FALSE(e.raised) << e.text;
    }
    static void Set(const char *name, const char *value) { Cvar_Set2(name, value, qtrue); }
    void Install(const std::vector<uint8_t> &map, const char *name = "w") { MB_WriteToGame(home.path, name, map); }
    // Installs and loads "maps/<name>.bsp"; what it printed is in printed.
    thError_t Load(const std::vector<uint8_t> &map, const char *name = "w") {
        Install(map, name);
        return LoadInstalled(name);
    }
    thError_t LoadInstalled(const char *name = "w") {
        const std::string path = std::string("maps/") + name + ".bsp";
        thError_t e{};
        printed = TH_Printed([&] { e = TH_Catch([&] { rx->LoadWorld(path.c_str()); }); });
        return e;
    }
    // The installed map as the engine's collision model too: the
    // visibility rows the library asks the engine for (R_inPVS).
    static thError_t LoadCollision(const char *name = "w") {
        const std::string path = std::string("maps/") + name + ".bsp";
        CM_ClearMap();
        return TH_Catch([&] {
            int checksum;
            CM_LoadMap(path.c_str(), qtrue, &checksum);
        });
    }
    static worldSurface_t &Surface(int n) { return s_worldData.surfaces[n]; }
    static int Type(int n) { return *s_worldData.surfaces[n].data; }
    static surfaceGeometry_t *Geometry(int n) { return (surfaceGeometry_t *)s_worldData.surfaces[n].data; }
    bool Printed(const std::string &text) const { return printed.find(text) != std::string::npos; }
};
