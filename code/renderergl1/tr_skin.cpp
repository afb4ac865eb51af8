// tr_skin.cpp -- skins. Least so far: every skin is skin 0.
#include "renderergl1/tr_local.h"

void R_InitSkins(void) {}

qhandle_t RE_RegisterSkin(const char *name) { return 0; }

void R_SkinList_f(void) {}
