// tr_common.h -- what both renderer libraries share: the engine's import
// table, the window and GL context, the GL entry points and the common
// helpers of code/renderer_common. Each renderer library defines `ri`.
#pragma once

#include "renderer_common/tr_public.h"

// The library's copy of the engine's import table, filled by GetRefAPI.
extern renderImport_t ri;

// ===========================================================================
// sdl_glimp.cpp -- window and GL context
// ===========================================================================

// The renderer's description of its GL context (copied to the modules).
extern glConfig_t glConfig;
