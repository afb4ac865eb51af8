// tr_glsl.cpp -- the GLSL program manager. Least so far: no program is
// built.
#include "renderergl2/tr_local.h"

void GLSL_InitGPUShaders(void) {}

void GLSL_ShutdownGPUShaders(void) { GL_BindNullProgram(); }
