// fuzz_skin_file.cpp -- ".skin" files as the fixed-function renderer library
// registers them: surfaces and their shaders parsed from the text (shaders
// of names without images fall back to the default), listed by "skinlist".
// The library runs in process on a real GL context (SDL's offscreen driver,
// Mesa) with the client's import table.
//
// Input: the skin file. No error at all is expected.
#include <SDL.h>

#include "client/client_local.h"
#include "fuzz/fuzz_client.h"
#include "support/renderer_fixture.h"

#define FZ_SKINS_PER_START 900  // below the library's skin list of 1024

static void *fz_library;
static renderExport_t *fz_re;
static renderImport_t fz_import;
static glConfig_t fz_config;

void FZ_Init(void) {
    FZ_StartClientFiles();
    TH_UseOffscreenSdl();
    Cvar_Get("r_fullscreen", "0", CVAR_ARCHIVE);
    fz_library = SDL_LoadObject(TH_RendererPath(TH_RENDERER_OPENGL1).c_str());
    if (!fz_library) {
        fprintf(stderr, "the renderer library did not load: %s\n", SDL_GetError());
        abort();
    }
    CL_FillRefImport(&fz_import);
    getRefAPI_t getRefAPI = (getRefAPI_t)SDL_LoadFunction(fz_library, "GetRefAPI");
    fz_re = getRefAPI ? getRefAPI(REF_API_VERSION, &fz_import) : nullptr;
    if (!fz_re) abort();
    FZ_NoError("BeginRegistration", [] { fz_re->BeginRegistration(&fz_config); });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    static int next;
    if (next == FZ_SKINS_PER_START) {
        // the skin list is full: the library starts again, as at a map change
        FZ_NoError("restart", [] {
            fz_re->Shutdown(qfalse);
            Hunk_Clear();
            fz_re->BeginRegistration(&fz_config);
        });
        next = 0;
    }
    char name[MAX_QPATH];
    Com_sprintf(name, sizeof(name), "models/players/fuzz/skin%d.skin", next++);
    TH_WriteFile(FZ_ClientHome(), va(BASEGAME "/%s", name), data, size);
    FZ_NoError("RegisterSkin", [&name] {
        fz_re->RegisterSkin(name);
        fz_re->RegisterSkin(name);  // found in the list the second time
    });
    return 0;
}

void FZ_WriteSeeds(void) {
    FZ_Seed("head", "tag_head,\nh_head,models/players/fuzz/head.tga\nh_eyes , models/players/fuzz/eyes\n");
    FZ_Seed("lower", "l_legs,models/players/fuzz/legs.tga\r\nl_legs,other\n,\nl_belt,\"quoted name\"\nlast");
    std::string many;
    for (int i = 0; i < 300; i++) many += "s" + std::to_string(i) + ",shader" + std::to_string(i % 7) + "\n";
    FZ_Seed("many", many);
}
