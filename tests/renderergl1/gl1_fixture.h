// gl1_fixture.h -- the fixed-function renderer library's own tests: the
// renderer library fixture on that library.
#pragma once

#include "support/renderer_lib_fixture.h"

class GL1Test : public RendererLibTest {
   protected:
    GL1Test() { build = TH_RENDERER_OPENGL1; }
};
