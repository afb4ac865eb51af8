// tr_vbo.cpp -- vertex arrays. Least so far: there are none.
#include "renderergl2/tr_local.h"

void R_InitVaos(void) {}

void R_ShutdownVaos(void) {
    if (glRefConfig.useVertexArrayObjects) yglBindVertexArray(0);
    glState.currentVao = nullptr;
}
