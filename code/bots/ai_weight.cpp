// ai_weight.cpp -- fuzzy weights. Until built there are no weight
// configurations to release.
#include "bots/bots_local.h"

void BotShutdownWeights(void) {}
