// fuzz_gl1_shaders.cpp -- any text as a ".shader" file of the fixed-function
// library in process (its static library on the recording GL): the library
// starts (which reads and indexes the scripts), every name the text defines
// is registered with each lightmap index from -4 to 2, and "shaderlist"
// runs. Content errors only warn; the two drop errors of the parser (a fifth
// tcMod, an image name of 64 characters) are allowed.
//
// Input: the file. Seeds: the scripts of the snippet table.
#include "fuzz/fuzz.h"
#include "renderergl1/shader_fixture.h"

static renderImport_t fz_imp;
static renderImage_t *fz_lightmaps[3];

void FZ_Init(void) {
    FZ_StartClientFiles();
    for (const char *image : gs_images)
        TH_WriteFile(FZ_ClientHome(), (std::string(BASEGAME "/") + image).c_str(), GS_Tga().data(), GS_Tga().size());
}

// The names the text defines, as the script index reads them (at most 64).
static std::vector<std::string> FZ_ShaderNames(const std::string &text) {
    std::vector<std::string> names;
    const char *p = text.c_str();
    while (names.size() < 64) {
        const char *token = COM_ParseExt(&p, qtrue);
        if (!token[0]) break;
        names.push_back(token);
        SkipBracedSection(&p, 0);
    }
    return names;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/scripts/fuzz.shader", data, size);
    const std::string text((const char *)data, size);
    static renderExport_t *rx;
    rx = nullptr;
    FZ_DropOnly("the renderer start", [] { rx = GS_StartLibrary(&fz_imp); });
    if (!rx) return 0;
    for (renderImage_t *&lm : fz_lightmaps) lm = tr.whiteImage;
    tr.lightmaps = fz_lightmaps;
    tr.numLightmaps = 3;
    for (const std::string &name : FZ_ShaderNames(text))
        for (int lightmapIndex = -4; lightmapIndex <= 2; lightmapIndex++)
            FZ_DropOnly("R_FindShader", [&] { R_FindShader(name.c_str(), lightmapIndex, qtrue); });
    FZ_DropOnly("shaderlist", [] { Cmd_ExecuteString("shaderlist x"); });
    FZ_DropOnly("the renderer shut-down", [] { rx->Shutdown(qfalse); });
    return 0;
}

void FZ_WriteSeeds(void) {
    int n = 0;
    for (const shaderSnippet_t &row : GS_Snippets()) FZ_Seed(("snippet" + std::to_string(n++)).c_str(), "t\n" + row.body);
}
