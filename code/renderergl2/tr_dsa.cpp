// tr_dsa.cpp -- the GL state cache. Least so far: the state record and the
// resets to nothing bound that the default state needs.
#include <string.h>

#include "renderergl2/tr_local.h"

glState_t glState;

void GL_BindNullTextures(void) {
    for (int i = 0; i < NUM_TEXTURE_BUNDLES; i++) {
        yglActiveTexture(GL_TEXTURE0 + i);
        yglBindTexture(GL_TEXTURE_2D, 0);
        glState.currenttextures[i] = 0;
    }
    yglActiveTexture(GL_TEXTURE0);
    glState.currenttmu = 0;
}

void GL_BindNullFramebuffers(void) {
    yglBindFramebuffer(GL_FRAMEBUFFER, 0);
    yglBindRenderbuffer(GL_RENDERBUFFER, 0);
    glState.currentFBO = nullptr;
}

void GL_BindNullProgram(void) {
    yglUseProgram(0);
    glState.currentProgram = nullptr;
}

void GL_SetProjectionMatrix(const mat4_t matrix) {
    Mat4Copy(matrix, glState.projectionMatrix);
    Mat4Multiply(glState.projectionMatrix, glState.modelviewMatrix, glState.mvpMatrix);
}

void GL_SetModelviewMatrix(const mat4_t matrix) {
    Mat4Copy(matrix, glState.modelviewMatrix);
    Mat4Multiply(glState.projectionMatrix, glState.modelviewMatrix, glState.mvpMatrix);
}
