// bl_actions.cpp -- elementary actions. Until built, the export slots answer the
// neutral result.
#include "bots/bots_local.h"

BOTLIB_EXPORTS_EA(BOTLIB_STUB)
