// gl2_model_fixture.h -- MD3, MDR and IQM models of the model writers
// registered by the GLSL library in process (the world fixture's static
// library on the recording GL) from a temporary install, scenes of model
// entities rendered through the export table without a world (the surfaces
// a scene added read from the frame's list), and one surface tessellated
// into the batch. Shared by the model tests and the model fuzz target.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "renderergl2/world_fixture.h"
#include "support/iqm_writer.h"
#include "support/model_writer.h"

// A model entity at (x, y, z) with the identity axes.
inline refEntity_t GM2_Entity(qhandle_t model, float x = 100, float y = 0, float z = 0) {
    refEntity_t ent{};
    ent.reType = RT_MODEL;
    ent.hModel = model;
    VectorSet(ent.origin, x, y, z);
    VectorCopy(ent.origin, ent.oldorigin);
    for (int k = 0; k < 3; k++) ent.axis[k][k] = 1;
    return ent;
}

// A 640 x 480 view from the origin along +x without a world.
inline renderView_t GM2_View(void) {
    renderView_t view{};
    view.width = 640, view.height = 480;
    view.fov_x = 90, view.fov_y = 73.74f;
    view.viewaxis[0][0] = view.viewaxis[1][1] = view.viewaxis[2][2] = 1;
    view.rdflags = RDF_NOWORLDMODEL;
    return view;
}

// The entities as a frame's only scene; the draw surfaces it added.
inline std::vector<drawSurf_t> GM2_Render(renderExport_t *rx, const std::vector<refEntity_t> &ents,
                                          const renderView_t &view = GM2_View()) {
    R_InitNextFrame();
    rx->ClearScene();
    for (const refEntity_t &ent : ents) rx->AddRefEntityToScene(&ent);
    rx->RenderScene(&view);
    return std::vector<drawSurf_t>(backEndData->drawSurfs, backEndData->drawSurfs + tr.refdef.numDrawSurfs);
}

class GL2ModelTest : public GL2WorldTest {
   protected:
    std::vector<drawSurf_t> added;  // by the last Render

    void TearDown() override {
        Cvar_Set("developer", "0");
        GL2WorldTest::TearDown();
    }
    void Write(const std::string &rel, const std::string &bytes) {
        TH_WriteFile(home.path, (std::string(BASEGAME "/") + rel).c_str(), bytes.data(), bytes.size());
    }
    // The handle of a registration; what it printed into out.
    qhandle_t Model(const char *name, std::string *out = nullptr) {
        qhandle_t h = 0;
        thError_t e{};
        const std::string text = TH_Printed([&] { e = TH_Catch([&] { h = rx->RegisterModel(name); }); });
        EXPECT_FALSE(e.raised) << e.text;
        if (out) *out = text;
        return h;
    }
    static const renderModel_t &Record(qhandle_t h) { return *R_GetModelByHandle(h); }
    // Renders the entities; what it printed.
    std::string Render(const std::vector<refEntity_t> &ents, const renderView_t &view = GM2_View()) {
        std::string out;
        thError_t e = TH_Catch([&] { out = TH_Printed([&] { added = GM2_Render(rx, ents, view); }); });
        EXPECT_FALSE(e.raised) << e.text << out;
        return out;
    }
    // Renders the entities and draws their surfaces through the back end's
    // walk (a whole frame's end would swap the recording GL's window).
    void Draw(const std::vector<refEntity_t> &ents) {
        Render(ents);
        backEnd.refdef = tr.refdef;
        backEnd.viewParms = tr.viewParms;
        thError_t e = TH_Catch([] { RB_RenderDrawSurfList(tr.refdef.drawSurfs, tr.refdef.numDrawSurfs); });
        EXPECT_FALSE(e.raised) << e.text;
        backEnd.currentEntity = nullptr;
    }
    // One surface tessellated by the handler into an empty batch at the
    // entity's frames: the batch's positions, 3 per vertex; its normals
    // unpacked and colours (16-bit) when asked; its index count into
    // tessIndexes.
    int tessIndexes = 0;
    std::vector<float> Tessellate(void (*tessellate)(void *), const void *surface, int frame, int oldframe, float backlerp,
                                  std::vector<float> *normals = nullptr, std::vector<int> *colors = nullptr) {
        trRefEntity_t ent{};
        ent.e.frame = frame, ent.e.oldframe = oldframe, ent.e.backlerp = backlerp;
        backEnd.currentEntity = &ent;
        RB_BeginSurface(tr.defaultShader, 0, 0);
        tessellate((void *)surface);
        backEnd.currentEntity = nullptr;
        std::vector<float> xyz;
        for (int i = 0; i < tess.numVertexes; i++) {
            xyz.insert(xyz.end(), tess.xyz[i], tess.xyz[i] + 3);
            if (normals)
                for (int k = 0; k < 3; k++) normals->push_back(tess.normal[i][k] / 32767.0f);
            if (colors) colors->insert(colors->end(), tess.color[i], tess.color[i] + 4);
        }
        tessIndexes = tess.numIndexes;
        tess.numVertexes = tess.numIndexes = 0;
        return xyz;
    }
    // The shader of each added surface, decoded from its sort key.
    std::vector<renderShader_t *> AddedShaders(void) const {
        std::vector<renderShader_t *> list;
        for (const drawSurf_t &d : added) {
            int entityNum, fogNum, dlight, pshadow;
            renderShader_t *sh;
            R_DecomposeSort(d.sort, &entityNum, &sh, &fogNum, &dlight, &pshadow);
            list.push_back(sh);
        }
        return list;
    }
};
