// aas_move.cpp -- movement settings and client movement prediction. So far
// the settings step of the map load, which has nothing to read yet.
#include "bots/bots_local.h"

void AAS_InitSettings(void) {}
