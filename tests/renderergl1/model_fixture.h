// model_fixture.h -- MD3 and MDR models of the model writer registered by
// the fixed-function library in process (the world fixture's static
// library on the recording GL) from a temporary install, and scenes of
// model entities rendered through the export table, with or without a
// builder map; the surfaces a scene added are read from the frame's list.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "renderergl1/world_fixture.h"
#include "support/model_writer.h"

// A model entity at (x, y, z) with the identity axes.
inline refEntity_t GM_Entity(qhandle_t model, float x = 100, float y = 0, float z = 0) {
    refEntity_t ent{};
    ent.reType = RT_MODEL;
    ent.hModel = model;
    VectorSet(ent.origin, x, y, z);
    VectorCopy(ent.origin, ent.oldorigin);
    for (int k = 0; k < 3; k++) ent.axis[k][k] = 1;
    return ent;
}

// A 640 x 480 view from the origin along +x, without a world unless world.
inline renderView_t GM_View(bool world = false) {
    renderView_t view{};
    view.width = 640, view.height = 480;
    view.fov_x = 90, view.fov_y = 73.74f;
    view.viewaxis[0][0] = view.viewaxis[1][1] = view.viewaxis[2][2] = 1;
    if (!world) view.rdflags = RDF_NOWORLDMODEL;
    return view;
}

class GL1ModelTest : public GL1WorldTest {
   protected:
    std::vector<drawSurf_t> added;  // by the last Render

    void TearDown() override {
        Cvar_Set("developer", "0");
        GL1WorldTest::TearDown();
    }
    void Write(const std::string &rel, const std::string &bytes) {
        TH_WriteFile(home.path, (std::string(BASEGAME "/") + rel).c_str(), bytes.data(), bytes.size());
    }
    // The handle of a registration, what it printed into out.
    qhandle_t Model(const char *name, std::string *out = nullptr) {
        qhandle_t h = 0;
        thError_t e{};
        const std::string text = TH_Printed([&] { e = TH_Catch([&] { h = rx->RegisterModel(name); }); });
        EXPECT_FALSE(e.raised) << e.text;
        if (out) *out = text;
        return h;
    }
    static const renderModel_t &Record(qhandle_t h) { return *R_GetModelByHandle(h); }

    static refEntity_t Entity(qhandle_t model, float x = 100, float y = 0, float z = 0) {
        return GM_Entity(model, x, y, z);
    }
    static renderView_t View(bool world = false) { return GM_View(world); }
    // The entities as a frame's only scene (its queue dropped); what it printed.
    std::string Render(const std::vector<refEntity_t> &ents, const renderView_t &view = View(),
                       const std::function<void()> &more = nullptr) {
        std::string out;
        thError_t e = TH_Catch([&] {
            out = TH_Printed([&] {
                R_InitNextFrame();
                rx->ClearScene();
                for (const refEntity_t &ent : ents) rx->AddRefEntityToScene(&ent);
                if (more) more();
                rx->RenderScene(&view);
                added.assign(backEndData->drawSurfs, backEndData->drawSurfs + tr.refdef.numDrawSurfs);
            });
        });
        EXPECT_FALSE(e.raised) << e.text << out;
        return out;
    }
    // The shaders of the added surfaces, in the sorted list's order.
    std::vector<renderShader_t *> AddedShaders(void) const {
        std::vector<renderShader_t *> shaders;
        for (const drawSurf_t &d : added) {
            int entityNum, fogNum, dlight;
            renderShader_t *sh;
            R_DecomposeSort(d.sort, &entityNum, &sh, &fogNum, &dlight);
            shaders.push_back(sh);
        }
        return shaders;
    }
    int CountAdded(renderShader_t *shader) const {
        int n = 0;
        for (renderShader_t *sh : AddedShaders()) n += sh == shader;
        return n;
    }
    // A model surface through its tessellator into an empty batch at an
    // entity's frames: the batch's positions (and normals), 3 per vertex;
    // its index count into tessIndexes.
    int tessIndexes = 0;
    std::vector<float> Tessellate(void (*tessellate)(void *), const void *surface, int frame, int oldframe,
                                  float backlerp, std::vector<float> *normals = nullptr) {
        trRefEntity_t ent{};
        ent.e.frame = frame, ent.e.oldframe = oldframe, ent.e.backlerp = backlerp;
        backEnd.currentEntity = &ent;
        tess.numVertexes = tess.numIndexes = 0;
        tessellate((void *)surface);
        backEnd.currentEntity = nullptr;
        std::vector<float> xyz;
        for (int i = 0; i < tess.numVertexes; i++) {
            xyz.insert(xyz.end(), tess.xyz[i], tess.xyz[i] + 3);
            if (normals) normals->insert(normals->end(), tess.normal[i], tess.normal[i] + 3);
        }
        tessIndexes = tess.numIndexes;
        tess.numVertexes = tess.numIndexes = 0;
        return xyz;
    }
    // The scene's first entity as the library kept it.
    static trRefEntity_t &SceneEntity(int i = 0) { return backEndData->entities[i]; }
    // Images for shader names "models/<name>" (one colour each).
    void WriteImage(const char *rel, uint8_t r, uint8_t g, uint8_t b) {
        iwImage_t image;
        image.width = image.height = 4;
        for (int i = 0; i < 16; i++) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
        Write(rel, IW_Tga(image, 2, 32));
    }
};
