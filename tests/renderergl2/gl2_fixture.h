// gl2_fixture.h -- the GLSL renderer library's own tests: the renderer
// library fixture on that library.
#pragma once

#include "support/renderer_lib_fixture.h"

class GL2Test : public RendererLibTest {
   protected:
    GL2Test() { build = TH_RENDERER_OPENGL2; }
};
