// aas_routealt.cpp -- alternative route goals. So far the set-up and
// shut-down steps of the world's lifecycle, with nothing to keep.
#include "bots/bots_local.h"

void AAS_InitAlternativeRouting(void) {}
void AAS_ShutdownAlternativeRouting(void) {}
