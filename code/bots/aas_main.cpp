// aas_main.cpp -- navigation. Until built, the export slots answer the
// neutral result.
#include "bots/bots_local.h"

BOTLIB_EXPORTS_AAS(BOTLIB_STUB)
