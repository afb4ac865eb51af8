// aas_route.cpp -- routing and the route cache file. So far the steps the
// world's lifecycle calls, with no caches to build, free or write.
#include "bots/bots_local.h"

void AAS_InitRouting(void) {}
void AAS_FreeRoutingCaches(void) {}
void AAS_RoutingInfo(void) {}
void AAS_WriteRouteCache(void) {}
