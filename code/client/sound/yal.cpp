// yal.cpp -- the OpenAL library loader: every entry point is required.
#include "client/sound/yal.h"

#include <SDL.h>

#define YAL_DEFINE(name) decltype(&::name) y##name;
YAL_ENTRY_POINTS(YAL_DEFINE)
#undef YAL_DEFINE

void *OpenALLib;
static qboolean alinit_fail;

static_assert(YAL_ENTRY_POINT_COUNT == 74, "the loader resolves 74 entry points");

// One name: its address, or a report and the failure flag.
static void *YAL_GetProcAddress(const char *name) {
    void *symbol = SDL_LoadFunction(OpenALLib, name);
    if (!symbol) {
        Com_Printf(" Can't load symbol %s\n", name);
        alinit_fail = qtrue;
        return nullptr;
    }
    Com_DPrintf(" Loaded symbol %s (%p)\n", name, symbol);
    return symbol;
}

qboolean YAL_Init(const char *libName) {
    if (OpenALLib) return qtrue;
    OpenALLib = Sys_LoadDll(libName, qtrue);
    if (!OpenALLib) return qfalse;
    alinit_fail = qfalse;
    // every name is tried, so that each missing one is reported
#define YAL_RESOLVE(name) y##name = (decltype(y##name))YAL_GetProcAddress(#name);
    YAL_ENTRY_POINTS(YAL_RESOLVE)
#undef YAL_RESOLVE
    if (alinit_fail) {
        YAL_Shutdown();
        Com_Printf(" One or more symbols not found\n");
        return qfalse;
    }
    return qtrue;
}

void YAL_Shutdown(void) {
    if (OpenALLib) {
        SDL_UnloadObject(OpenALLib);
        OpenALLib = nullptr;
    }
#define YAL_CLEAR(name) y##name = nullptr;
    YAL_ENTRY_POINTS(YAL_CLEAR)
#undef YAL_CLEAR
}
