// tr_sky.cpp -- the sky's batch iterator and the sun. Least so far: the
// iterator a sky shader names draws nothing and the sun is not drawn; the
// sky's texture coordinates and clipping are the shared tr_sky.cpp.
#include "renderergl2/tr_local.h"

void RB_StageIteratorSky(void) {}

void RB_DrawSun(float scale, renderShader_t *shader) { (void)scale, (void)shader; }
