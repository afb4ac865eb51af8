// tr_image.cpp -- the image registry and texture upload. Least so far: no
// image is registered, the texture mode and colour mappings change nothing.
#include "renderergl1/tr_local.h"

void R_InitImages(void) {}

void R_DeleteTextures(void) {}

void R_ImageList_f(void) {}

void GL_TextureMode(const char *string) {}

void R_SetColorMappings(void) {}

void R_InitFogTable(void) {}

int R_SumOfUsedImages(void) { return 0; }
