// tr_sky.cpp -- the sky and the sun. Least so far: the sun is not drawn.
#include "renderergl2/tr_local.h"

void RB_DrawSun(float scale, renderShader_t *shader) { (void)scale, (void)shader; }
