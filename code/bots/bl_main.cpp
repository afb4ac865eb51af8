// bl_main.cpp -- the bot library's entry point: copies the engine's import
// table and fills the export table from the one slot list.
#include "bots/bots_local.h"

botlibImport_t botimport;
static botlibExport_t be_botlib_export;

BOTLIB_EXPORTS_LIBRARY(BOTLIB_STUB)
BOTLIB_EXPORTS_FRAME(BOTLIB_STUB)

extern "C" botlibExport_t *GetBotLibAPI(int apiVersion, botlibImport_t *import) {
    if (!import) return nullptr;
    botimport = *import;
    memset(&be_botlib_export, 0, sizeof(be_botlib_export));
    if (apiVersion != BOTLIB_API_VERSION) {
        botimport.Print(BOTPRINT_ERROR, "Mismatched BOTLIB_API_VERSION: expected %i, got %i\n", BOTLIB_API_VERSION, apiVersion);
        return nullptr;
    }
#define BOTLIB_FILL(slot, ret, name, params, neutral) be_botlib_export.name = name;
    BOTLIB_EXPORTS(BOTLIB_FILL)
#undef BOTLIB_FILL
    return &be_botlib_export;
}
