// ai_weapon.cpp -- weapons. Until built, the export slots answer the
// neutral result.
#include "bots/bots_local.h"

BOTLIB_EXPORTS_WEAPON(BOTLIB_STUB)

int BotSetupWeaponAI(void) { return BOTLIBERR_NONE; }
void BotShutdownWeaponAI(void) {}
