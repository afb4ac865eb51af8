// tr_shade.cpp -- stage shading. Least so far: the batch record `tess`.
#include "renderergl1/tr_local.h"

tessBuffer_t tess;
