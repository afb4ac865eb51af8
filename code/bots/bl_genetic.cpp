// bl_genetic.cpp -- genetic selection. Until built, the export slots answer the
// neutral result.
#include "bots/bots_local.h"

BOTLIB_EXPORTS_GENETIC(BOTLIB_STUB)
