// gl2_scene_fixture.h -- GL2SceneTest: the GLSL library's static code
// registered on the offscreen context, with shaders of each sort made in
// place (the registry reads no scripts yet), an optional world of fog
// volumes, and the commands the frame's scenes queued.
#pragma once

// first: the library's header asks for the GL prototypes
#include "renderergl2/tr_local.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "renderergl1/scene_records.h"
#include "renderergl2/gl2_queue_reader.h"
#include "renderergl2/gl2_fixture.h"

class GL2SceneTest : public GL2StaticTest {
   protected:
    qhandle_t bad = 0, mirror = 0, portal = 0, flat = 0, flat2 = 0;
    std::vector<std::unique_ptr<renderShader_t>> made;
    worldData_t world{};
    worldFog_t fogs[4]{};
    worldNode_t leaf{};  // the fake world's tree: one leaf outside every cluster

    void SetUp() override {
        GL2StaticTest::SetUp();
        SC_WriteScripts(base.path);  // the scripted shaders of the pixel tests
        WriteGameFile("scripts/glass.shader", "scenes/glass\n{\nportal\n{\nmap $whiteimage\nblendFunc GL_ZERO GL_ONE\n}\n}\n");
        thError_t e{};
        Register(&e);
        ASSERT_FALSE(e.raised) << e.text;
        bad = Make("made/bad", SS_BAD);
        mirror = Make("made/mirror", SS_PORTAL);
        portal = Make("made/portal", SS_PORTAL, 256);
        flat = Make("made/flat", SS_OPAQUE);
        flat2 = Make("made/flat2", SS_OPAQUE);
        R_InitNextFrame();
    }
    void TearDown() override {
        tr.world = nullptr;
        GL2StaticTest::TearDown();
    }
    // A shader record of a sort, registered and placed in the sorted list
    // (it has no stages: the back end never draws it).
    qhandle_t Make(const char *name, float sort, float portalRange = 0) {
        made.push_back(std::make_unique<renderShader_t>());
        renderShader_t *sh = made.back().get();
        Y_strncpyz(sh->name, name, sizeof(sh->name));
        sh->sort = sort;
        sh->portalRange = portalRange;
        sh->index = sh->sortedIndex = tr.numShaders;
        tr.shaders[tr.numShaders] = tr.sortedShaders[tr.numShaders] = sh;
        tr.numShaders++;
        R_InsertSortedShader(sh);
        return sh->index;
    }
    // A world of fog volumes (slot 0 is no fog) and nothing else.
    void UseWorld(const std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> &boxes = {}) {
        world = worldData_t{};
        world.numfogs = 1 + (int)boxes.size();
        world.fogs = fogs;
        leaf = worldNode_t{};
        leaf.cluster = -1;
        world.nodes = &leaf;
        world.numnodes = 1;
        for (size_t i = 0; i < boxes.size(); i++)
            for (int j = 0; j < 3; j++) fogs[i + 1].bounds[0][j] = boxes[i].first[j], fogs[i + 1].bounds[1][j] = boxes[i].second[j];
        tr.world = &world;
    }
    void AddPoly(qhandle_t shader, const std::vector<polyVert_t> &v) { rx->AddPolyToScene(shader, (int)v.size(), v.data(), 1); }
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
    // The commands queued since the frame began.
    static std::vector<gl2Queued_t> Queued(void) { return GL2_Queued(); }
    static std::vector<gl2Queued_t> QueuedViews(void) {
        std::vector<gl2Queued_t> views;
        for (const gl2Queued_t &q : Queued())
            if (q.id == RCMD_DRAW_SURFS) views.push_back(q);
        return views;
    }
};
