// yal.h -- the OpenAL library, loaded at run time. The engine never links
// OpenAL: the back end reaches it only through these pointers, "y" followed
// by the OpenAL name (yalGenSources, yalcOpenDevice), each with the
// signature of the OpenAL 1.1 function. The headers supply the types only.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include "client/sound/yal_names.h"
#include "common/ycommon.h"

#define YAL_DECLARE(name) extern decltype(&::name) y##name;
YAL_ENTRY_POINTS(YAL_DECLARE)
#undef YAL_DECLARE

// The loaded library's handle, null while none is loaded.
extern void *OpenALLib;

// Loads the library by file name (found as Sys_LoadDll finds libraries) and
// resolves every entry point; any one missing unloads it again. True when
// it was already loaded or every name resolved.
qboolean YAL_Init(const char *libName);
// Unloads the library (if loaded) and clears every pointer.
void YAL_Shutdown(void);
