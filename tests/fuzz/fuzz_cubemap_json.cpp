// fuzz_cubemap_json.cpp -- any bytes as a map's probe side files for the
// GLSL library in process (its static library on the recording GL): a
// builder map with probe entities is loaded with r_cubeMapping and
// r_ext_compress_textures on, so that "cubemaps/fuzz/env.json" is read,
// the probes are given to the surfaces, and "cubemaps/fuzz/000.dds" and
// "001.dds" are read as the probes' cube maps (the capability record says
// framebuffers are in use; the recording GL has no cube framebuffer, so
// the missing probes are made but not drawn), then the library shuts down.
// A drop error ends an input normally; afterwards the hunk is back at its
// mark and the zone as it was.
//
// Input: for env.json and then 000.dds a little-endian 32-bit length n and
// n bytes of it (none when n is 0xffffffff or more than what follows), then
// 001.dds (none when empty). Seeds: a side file of three probes with two
// cube-map files, damaged side files and none (the entity fallbacks).
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "renderergl2/world_fixture.h"
#include "support/dds_writer.h"

static renderImport_t fz_imp;
static renderExport_t *fz_rx;

static const char *const fz_sideFiles[3] = {BASEGAME "/cubemaps/fuzz/env.json", BASEGAME "/cubemaps/fuzz/000.dds",
                                            BASEGAME "/cubemaps/fuzz/001.dds"};

static void FZ_WriteProbeMap(void) {
    MapBuilder mb;
    mb.AddRegion({-1024, -1024, -1024}, {1024, 1024, 1024}, 0, 0);
    mb.AddBoxFaces(mb.AddBox({-512, -512, -512}, {512, 512, 512}), 0, -1, true);
    mb.AddFlare({0, 0, 0}, {1, 1, 1}, {1, 0, 0});
    mb.SetEntities(
        "{\n\"classname\" \"worldspawn\"\n}\n"
        "{\n\"classname\" \"misc_cubemap\"\n\"origin\" \"0 0 0\"\n\"name\" \"a\"\n}\n"
        "{\n\"classname\" \"misc_cubemap\"\n\"radius\" \"0\"\n}\n"
        "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"64 0 24\"\n}\n");
    MB_WriteToGame(FZ_ClientHome(), "fuzz", mb.Build());
}

// The load with the capability record saying framebuffers are in use, so
// that the probe images are read; the next start must find them off again,
// as the recording GL has none.
static void FZ_Load(void) {
    FZ_DropOnly("RE_LoadWorldMap", [] {
        glRefConfig.useFramebuffers = qtrue;
        fz_rx->LoadWorld("maps/fuzz.bsp");
    });
    glRefConfig.useFramebuffers = qfalse;
}

void FZ_Init(void) {
    FZ_StartClientFiles();
    Cvar_Set2("r_cubeMapping", "1", qtrue);
    Cvar_Set2("r_ext_compress_textures", "1", qtrue);
    Cvar_Set2("r_cubemapSize", "16", qtrue);
    GW_WriteShaderImages(FZ_ClientHome());
    FZ_WriteProbeMap();
    // a first load takes the zone blocks that stay for good before any
    // input's zone is counted
    FZ_DropOnly("the renderer start", [] { fz_rx = GW2_StartLibrary(&fz_imp); });
    if (fz_rx) {
        FZ_Load();
        FZ_DropOnly("the renderer shut-down", [] { fz_rx->Shutdown(qfalse); });
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    for (int k = 0; k < 3; k++) {
        const std::string path = std::string(FZ_ClientHome()) + "/" + fz_sideFiles[k];
        uint32_t length = (uint32_t)size;  // the last file takes the rest
        if (k < 2) {
            length = 0xffffffffu;
            if (size >= 4) memcpy(&length, data, 4), data += 4, size -= 4;
        }
        if (length <= size && (k < 2 || length)) {
            TH_WriteFile(FZ_ClientHome(), fz_sideFiles[k], data, length);
            data += length, size -= length;
        } else {
            unlink(path.c_str());
        }
    }
    fz_rx = nullptr;
    FZ_DropOnly("the renderer start", [] { fz_rx = GW2_StartLibrary(&fz_imp); });
    if (!fz_rx) return 0;

    FZ_ExpectWorldLoadGivesBack(
        [] { FZ_Load(); },
        [] { FZ_DropOnly("the renderer shut-down", [] { fz_rx->Shutdown(qfalse); }); });
    return 0;
}

// The side files (each its bytes, or none) as one input.
static std::string FZ_ProbeInput(const std::string *json, const std::string *first, const std::string &second = "") {
    std::string input;
    for (const std::string *file : {json, first}) {
        const uint32_t length = file ? (uint32_t)file->size() : 0xffffffffu;
        input.append((const char *)&length, 4);
        if (file) input += *file;
    }
    return input + second;
}

void FZ_WriteSeeds(void) {
    ddsFile_t header = DDS_Raw(16, 16);
    header.caps2 = 0xFE00;
    const std::string cube = DDS_Write(header, DDS_Levels(16, 16, 1, 6, 4, true));
    ddsFile_t compressed = DDS_WithLevels(DDS_Raw(16, 16), 5);
    compressed.pixelFlags = 0x4;
    compressed.fourCC = "DXT5";
    compressed.caps2 = 0xFE00;
    const std::string dxt = DDS_Write(compressed, DDS_Levels(16, 16, 5, 6, 16));
    const std::string three =
        R"({"Cubemaps": [{"Name": "hall", "Position": [0, 0, 0], "Radius": 512},)"
        R"( {"Name": "..\/up\"q", "Position": [64, 0]}, {"Position": [0, 64, 8], "Radius": 0}]})";
    FZ_Seed("three_probes", FZ_ProbeInput(&three, &cube, dxt));
    FZ_Seed("no_side_file", FZ_ProbeInput(nullptr, &cube));
    for (const char *bad : {"", R"({"Cubemaps": {}})", R"({"Probes": []})", R"({"Cubemaps": [})", "[[[[{{{{"}) {
        const std::string json = bad;
        FZ_Seed((std::string("bad_json_") + std::to_string(json.size())).c_str(), FZ_ProbeInput(&json, nullptr));
    }
}
