// scene_fixture.h -- GL1SceneTest: the fixed-function library's static
// library in process on the recording GL (as shader_fixture.h starts it),
// with the scene scripts of scene_records.h installed and registered, and
// the draw-surface commands a frame queued.
#pragma once

#include <string>
#include <vector>

#include "renderergl1/scene_records.h"
#include "renderergl1/shader_fixture.h"

class GL1SceneTest : public ::testing::Test {
   protected:
    thTempDir_t base{}, home{};
    renderImport_t imp{};
    renderExport_t *rx = nullptr;
    qhandle_t flat = 0, flat2 = 0, merged = 0, mirror = 0, portal = 0;

    void SetUp() override { Start(); }
    void TearDown() override {
        if (rx) TH_Catch([this] { rx->Shutdown(qfalse); });
        GS_StopInstall(&base, &home);
    }
    // Settings before the start go in `before` (pairs of name and value).
    void Start(const std::vector<std::pair<const char *, const char *>> &before = {}) {
        std::string error;
        ASSERT_TRUE(GS_StartInstall(&base, &home, &error)) << error;
        SC_WriteScripts(base.path);
        for (auto &s : before) Cvar_Get(s.first, s.second, 0), Cvar_Set(s.first, s.second);
        thError_t e{};
        TH_CaptureBegin();
        rx = GS_StartLibrary(&imp, &e);
        TH_CaptureEnd();
        ASSERT_FALSE(e.raised) << e.text;
        flat = rx->RegisterShader("scenes/flat");
        flat2 = rx->RegisterShader("scenes/flat2");
        merged = rx->RegisterShader("scenes/merged");
        mirror = rx->RegisterShader("scenes/mirror");
        portal = rx->RegisterShader("scenes/portal");
        ASSERT_TRUE(flat && flat2 && merged && mirror && portal);
    }
    void AddPoly(qhandle_t shader, const std::vector<polyVert_t> &v) {
        rx->AddPolyToScene(shader, (int)v.size(), v.data(), 1);
    }
    // Renders a scene; what it printed, with any error in e.
    std::string Render(const renderView_t &view, thError_t *e = nullptr) {
        std::string out;
        thError_t err = TH_Catch([&] { out = TH_Printed([&] { rx->RenderScene(&view); }); });
        if (e)
            *e = err;
        else
            EXPECT_FALSE(err.raised) << err.text;
        return out;
    }
    // The draw-surface commands queued since the frame began.
    static std::vector<drawSurfsCommand_t> QueuedViews(void) {
        std::vector<drawSurfsCommand_t> views;
        const byte *p = backEndData->commands.cmds, *end = p + backEndData->commands.used;
        while (p < end) {
            int id;
            memcpy(&id, p, sizeof(id));
            if (id != RCMD_DRAW_SURFS) break;  // scenes queue nothing else
            views.push_back(*(const drawSurfsCommand_t *)p);
            p += R_PadCommandSize(sizeof(drawSurfsCommand_t));
        }
        return views;
    }
};
