// aas_reach_mover.cpp -- teleporter, elevator and func_bobbing reachabilities
#include "bots/bots_local.h"

int AAS_Reachability_Teleport(void) { return 0; }
int AAS_Reachability_Elevator(void) { return 0; }
void AAS_Reachability_FuncBobbing(void) {}
