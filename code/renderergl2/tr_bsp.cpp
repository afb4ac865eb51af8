// tr_bsp.cpp -- world map loading. Least so far: no world is loaded.
#include "renderergl2/tr_local.h"

void RE_LoadWorldMap(const char *name) {}
