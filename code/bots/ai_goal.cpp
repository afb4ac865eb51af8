// ai_goal.cpp -- goals, level items and item weights. Until built, the export slots answer the
// neutral result.
#include "bots/bots_local.h"

BOTLIB_EXPORTS_GOAL(BOTLIB_STUB)

int BotSetupGoalAI(void) { return BOTLIBERR_NONE; }
void BotShutdownGoalAI(void) {}
