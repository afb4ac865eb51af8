// fuzz_shader_scripts.cpp -- any text as a ".shader" file and, from its
// second half on, as the ".mtr" file beside it, read by the GLSL library in
// process (its static library on the recording GL): the images, frame data
// and shaders start (which reads and indexes the scripts), every name the
// texts define is registered with each lightmap index from -4 to 2, and
// "shaderlist" runs. Content errors only warn; the parser's one drop error
// (a fifth tcMod) is allowed.
//
// Input: the file. Seeds: the scripts of the snippet table.
#include "fuzz/fuzz.h"
#include "renderergl2/shader_fixture.h"

static renderImport_t fz_imp;

void FZ_Init(void) {
    FZ_StartClientFiles();
    for (const std::string &image : GS2_Images())
        TH_WriteFile(FZ_ClientHome(), (std::string(BASEGAME "/") + image).c_str(), GS2_Tga().data(), GS2_Tga().size());
    TX_StartLibrary(&fz_imp);
    GS2_GiveImports(&fz_imp);
}

// The names a text defines, as the script index reads them (at most 64).
static void FZ_ShaderNames(const std::string &text, std::vector<std::string> *names) {
    const char *p = text.c_str();
    while (names->size() < 64) {
        const char *token = COM_ParseExt(&p, qtrue);
        if (!token[0]) break;
        names->push_back(token);
        SkipBracedSection(&p, 0);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    txUploads.clear();  // each start uploads the built-in images again: keep one start's copies
    const std::string text((const char *)data, size), side = text.substr(size / 2);
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/scripts/fuzz.shader", text.data(), text.size());
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/scripts/fuzz2.shader", text.data(), text.size());
    TH_WriteFile(FZ_ClientHome(), BASEGAME "/scripts/fuzz2.mtr", side.data(), side.size());
    static bool started;
    started = false;
    FZ_DropOnly("the shaders' start", [] {
        GS2_StartShaders();
        started = true;
    });
    if (!started) return 0;
    std::vector<std::string> names;
    FZ_ShaderNames(text, &names);
    FZ_ShaderNames(side, &names);
    for (const std::string &name : names)
        for (int lightmapIndex = -4; lightmapIndex <= 2; lightmapIndex++)
            FZ_DropOnly("R_FindShader", [&] { R_FindShader(name.c_str(), lightmapIndex, qtrue); });
    FZ_DropOnly("shaderlist", [] { Cmd_ExecuteString("shaderlist x"); });
    return 0;
}

void FZ_WriteSeeds(void) {
    int n = 0;
    for (const shaderSnippet2_t &row : GS2_Snippets()) FZ_Seed(("snippet" + std::to_string(n++)).c_str(), "t\n" + row.body);
}
