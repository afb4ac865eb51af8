// aas_move.cpp -- movement settings and client movement prediction. So far
// only the settings record (zero until the settings are read at map load)
// and the least of the jump helpers that debug drawing calls: each answers
// its documented fallback until the prediction is built.
#include "bots/bots_local.h"

aasSettings_t aassettings;

int AAS_HorizontalVelocityForJump(float zvel, vec3_t start, vec3_t end, float *velocity) {
    (void)zvel;
    (void)start;
    (void)end;
    *velocity = aassettings.phys_maxvelocity;
    return 0;
}

void AAS_JumpReachRunStart(aasReachability_t *reach, vec3_t runstart) {
    VectorCopy(reach->start, runstart);
    runstart[2] += 1;
}

float AAS_RocketJumpZVelocity(vec3_t origin) {
    (void)origin;
    return aassettings.phys_jumpvel;
}
