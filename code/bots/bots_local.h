// bots_local.h -- the bot library's internals: the prototypes of the export
// slots (derived from the one list in botlib.h), the library-wide globals,
// and the services every part of the library stands on.
#pragma once

#include "bots/botlib.h"

// Prototypes of every export slot's operation, from the one list.
#define BOTLIB_DECLARE(slot, ret, name, params, neutral) ret name params;
BOTLIB_EXPORTS(BOTLIB_DECLARE)
#undef BOTLIB_DECLARE

// The do-nothing body of a slot whose operation is not built yet: it answers
// the neutral result.
#define BOTLIB_STUB(slot, ret, name, params, neutral) \
    ret name params { return ret(neutral); }

// ===========================================================================
// bl_main.cpp -- entry, export table, top-level operations
// ===========================================================================

extern botlibImport_t botimport;  // the library's copy of the engine's table
