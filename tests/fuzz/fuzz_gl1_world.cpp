// fuzz_gl1_world.cpp -- any bytes as a world map of the fixed-function
// library in process (its static library on the recording GL): the map is
// loaded through the export table, one view from the first point of the
// world model's bounds marks and walks the tree, and every surface it built
// is tessellated into the batch and drawn. A drop error ends an input
// normally; the load must give back the zone blocks of its grids and the
// file buffer, so that after the hunk returns to its mark nothing is left.
//
// Input: the map file. Seeds: the render map of world_fixture.h (every
// render lump), a stitching map and a map of patches only.
#include "fuzz/fuzz.h"
#include "renderergl1/world_fixture.h"

static renderImport_t fz_imp;
static renderExport_t *fz_rx;

void FZ_Init(void) {
    FZ_StartClientFiles();
    // a first load takes the zone blocks that stay for good (the error
    // path's variable among them) before any input's zone is counted
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/maps/fuzz.bsp", "", 0);
    FZ_DropOnly("the renderer start", [] { fz_rx = GS_StartLibrary(&fz_imp); });
    if (fz_rx) {
        FZ_DropOnly("a first load", [] { fz_rx->LoadWorld("maps/fuzz.bsp"); });
        FZ_DropOnly("the renderer shut-down", [] { fz_rx->Shutdown(qfalse); });
    }
    GW_WriteShaderImages(FZ_ClientHome());
}

// Every surface of the loaded world through its tessellator.
static void FZ_DrawWorld(void) {
    backEnd.currentEntity = &tr.worldEntity;
    for (int k = 0; k < 3; k++) backEnd.viewParms.orient.axis[k][k] = backEnd.orient.axis[k][k] = 1;
    for (int i = 0; i < s_worldData.numsurfaces; i++) {
        const worldSurface_t *surf = &s_worldData.surfaces[i];
        RB_BeginSurface(surf->shader, surf->fogIndex);
        rb_surfaceTable[*surf->data](surf->data);
        RB_EndSurface();
    }
    backEnd.currentEntity = nullptr;
}

// A scene from inside the world model's bounds, looking along +x.
static void FZ_RenderView(void) {
    renderView_t view{};
    view.width = 64, view.height = 48;
    view.fov_x = view.fov_y = 90;
    view.viewaxis[0][0] = view.viewaxis[1][1] = view.viewaxis[2][2] = 1;
    if (tr.numModels > 1 && tr.models[1]->bmodel) {
        const brushModel_t *world = tr.models[1]->bmodel;
        for (int i = 0; i < 3; i++) view.vieworg[i] = 0.5f * (world->bounds[0][i] + world->bounds[1][i]);
    }
    R_InitNextFrame();
    fz_rx->RenderScene(&view);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/maps/fuzz.bsp", data, size);
    fz_rx = nullptr;
    FZ_DropOnly("the renderer start", [] { fz_rx = GS_StartLibrary(&fz_imp); });
    if (!fz_rx) return 0;

    FZ_ExpectWorldLoadGivesBack(
        [] {
            if (!FZ_DropOnly("RE_LoadWorldMap", [] { fz_rx->LoadWorld("maps/fuzz.bsp"); })) {
                FZ_DropOnly("a view of the world", [] { FZ_RenderView(); });
                FZ_DropOnly("the world's surfaces", [] { FZ_DrawWorld(); });
            }
        },
        [] { FZ_DropOnly("the renderer shut-down", [] { fz_rx->Shutdown(qfalse); }); });
    return 0;
}

void FZ_WriteSeeds(void) {
    FZ_Seed("render_map", GW_RenderMap().Build());
    MapBuilder stitch;
    const int a = stitch.AddPatch(3, 3, GW_PatchPoints(0, -64, 16), GW_SHADER_WALL);
    const int b = stitch.AddPatch(3, 3, GW_PatchPoints(0, 0, 6), GW_SHADER_WALL);
    stitch.SetPatchGroup(a, {0, -64, 0}, {64, 64, 16});
    stitch.SetPatchGroup(b, {0, -64, 0}, {64, 64, 16});
    stitch.AddBox({-128, -128, -128}, {128, 128, -64});
    FZ_Seed("stitch_map", stitch.Build());
    MapBuilder patches;
    for (int i = 0; i < 4; i++) patches.AddPatch(5, 3, GW_PatchPoints(64.0f * i, 0, 24, 5, 3));
    FZ_Seed("patch_map", patches.Build());
}
