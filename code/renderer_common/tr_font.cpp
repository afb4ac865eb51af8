// tr_font.cpp -- pre-rendered fonts for the client-game and menu modules.
// Least so far: no font is registered, the caller's record stays as it was.
#include "renderer_common/tr_common.h"

void R_InitFreeType(void) {}

void R_DoneFreeType(void) {}

void RE_RegisterFont(const char *fontName, int pointSize, fontInfo_t *font) {}
