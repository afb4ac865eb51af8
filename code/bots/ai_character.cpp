// ai_character.cpp -- bot characters. Until built, the export slots answer the
// neutral result.
#include "bots/bots_local.h"

BOTLIB_EXPORTS_CHARACTER(BOTLIB_STUB)

void BotShutdownCharacters(void) {}
