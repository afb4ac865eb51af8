#include "renderergl2/tr_local.h"
#include "renderergl2/gl2_fixture.h"
