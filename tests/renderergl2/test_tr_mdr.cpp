#include "renderergl2/gl2_model_fixture.h"
