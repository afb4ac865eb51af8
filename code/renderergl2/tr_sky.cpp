// tr_sky.cpp -- the sky's batch iterator. Least so far: the iterator a sky
// shader names draws nothing; the sky's texture coordinates and clipping
// are the shared tr_sky.cpp.
#include "renderergl2/tr_local.h"

void RB_StageIteratorSky(void) {}
