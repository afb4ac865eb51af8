// tr_flares.cpp -- light flares. Least so far: there are none.
#include "renderergl1/tr_local.h"

void R_ClearFlares(void) {}
