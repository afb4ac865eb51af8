// aas_reach_jump.cpp -- jump and ladder reachabilities
#include "bots/bots_local.h"

int AAS_Reachability_Jump(int area1num, int area2num) {
    (void)area1num;
    (void)area2num;
    return 0;
}
int AAS_Reachability_Ladder(int area1num, int area2num) {
    (void)area1num;
    (void)area2num;
    return 0;
}
