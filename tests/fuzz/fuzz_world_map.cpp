// fuzz_world_map.cpp -- any bytes as a world map and its side file for the
// GLSL library in process (its static library on the recording GL): the
// map is loaded through the export table with r_hdr on, so that its side
// files "maps/fuzz/vertlight.raw", "lm_0000.hdr" and "lightgrid.raw" are
// read beside it, then the library shuts down.
// A drop error ends an input normally; the load must give back the zone
// blocks of its grids and the file buffers, so that after the hunk returns
// to its mark nothing is left.
//
// Input: for each side file in that order a little-endian 32-bit length n
// and n bytes of it (none when n is 0xffffffff or more than what follows),
// then the map file. Seeds: the render map (every render lump) with and
// without side files of the right size, a stitching map and a map of
// patches only.
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "renderergl2/world_fixture.h"

static renderImport_t fz_imp;
static renderExport_t *fz_rx;

void FZ_Init(void) {
    FZ_StartClientFiles();
    Cvar_Set2("r_hdr", "1", qtrue);
    // a first load takes the zone blocks that stay for good (the error
    // path's variable among them) before any input's zone is counted
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/maps/fuzz.bsp", "", 0);
    FZ_DropOnly("the renderer start", [] { fz_rx = GW2_StartLibrary(&fz_imp); });
    if (fz_rx) {
        FZ_DropOnly("a first load", [] { fz_rx->LoadWorld("maps/fuzz.bsp"); });
        FZ_DropOnly("the renderer shut-down", [] { fz_rx->Shutdown(qfalse); });
    }
    GW_WriteShaderImages(FZ_ClientHome());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > (1 << 20)) return 0;
    for (const char *side : {BASEGAME "/maps/fuzz/vertlight.raw", BASEGAME "/maps/fuzz/lm_0000.hdr", BASEGAME "/maps/fuzz/lightgrid.raw"}) {
        uint32_t sideLength = 0xffffffffu;
        if (size >= 4) memcpy(&sideLength, data, 4), data += 4, size -= 4;
        if (sideLength <= size) {
            TH_WriteFile(FZ_ClientHome(), side, data, sideLength);
            data += sideLength, size -= sideLength;
        } else {
            unlink((std::string(FZ_ClientHome()) + "/" + side).c_str());
        }
    }
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/maps/fuzz.bsp", data, size);
    fz_rx = nullptr;
    FZ_DropOnly("the renderer start", [] { fz_rx = GW2_StartLibrary(&fz_imp); });
    if (!fz_rx) return 0;

    FZ_ExpectWorldLoadGivesBack(
        [] { FZ_DropOnly("RE_LoadWorldMap", [] { fz_rx->LoadWorld("maps/fuzz.bsp"); }); },
        [] { FZ_DropOnly("the renderer shut-down", [] { fz_rx->Shutdown(qfalse); }); });
    return 0;
}

// The side files (each its bytes, or none) and the map as one input.
static std::vector<uint8_t> FZ_WorldInput(const std::vector<uint8_t> &map, const std::vector<std::string> &sides = {}) {
    std::vector<uint8_t> input;
    for (size_t k = 0; k < 3; k++) {
        const bool present = k < sides.size() && !sides[k].empty();
        const uint32_t length = present ? (uint32_t)sides[k].size() : 0xffffffffu;
        input.insert(input.end(), (const uint8_t *)&length, (const uint8_t *)&length + 4);
        if (present) input.insert(input.end(), sides[k].begin(), sides[k].end());
    }
    input.insert(input.end(), map.begin(), map.end());
    return input;
}

// n little-endian floats counting up.
static std::string FZ_Floats(int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        const float f = (float)(i % 255);
        s.append((const char *)&f, 4);
    }
    return s;
}

void FZ_WriteSeeds(void) {
    MapBuilder mb = GW_RenderMap();
    const std::vector<uint8_t> render = mb.Build();
    int grid[3];
    mb.LightGridBounds(grid);
    FZ_Seed("render_map", FZ_WorldInput(render));
    FZ_Seed("render_map_side_files",
            FZ_WorldInput(render, {FZ_Floats(3 * MB_GetLump(render, BSPLUMP_DRAWVERTS).length / 44),
                                   "#?RADIANCE\n\n-Y 128 +X 128\n" + FZ_Floats(128 * 128 * 3), FZ_Floats(6 * grid[0] * grid[1] * grid[2])}));
    FZ_Seed("stitch_map", FZ_WorldInput(GW_StitchMap().Build()));
    MapBuilder patches;
    for (int i = 0; i < 4; i++) patches.AddPatch(5, 3, GW_PatchPoints(64.0f * i, 0, 24, 5, 3));
    FZ_Seed("patch_map", FZ_WorldInput(patches.Build()));
}
