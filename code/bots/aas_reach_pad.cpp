// aas_reach_pad.cpp -- jump pad, grapple and weapon-jump reachabilities
#include "bots/bots_local.h"

void AAS_Reachability_JumpPad(void) {}
int AAS_Reachability_Grapple(int area1num, int area2num) {
    (void)area1num;
    (void)area2num;
    return 0;
}
void AAS_SetWeaponJumpAreaFlags(void) {}
int AAS_Reachability_WeaponJump(int area1num, int area2num) {
    (void)area1num;
    (void)area2num;
    return 0;
}
