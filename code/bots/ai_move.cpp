// ai_move.cpp -- movement. Until built, the export slots answer the
// neutral result.
#include "bots/bots_local.h"

BOTLIB_EXPORTS_MOVE(BOTLIB_STUB)

int BotSetupMoveAI(void) { return BOTLIBERR_NONE; }
void BotShutdownMoveAI(void) {}
void BotSetBrushModelTypes(void) {}
