// tr_shade.cpp -- surface batches. Least so far: the batch record `tess`,
// its begin and end; nothing is drawn until programs exist.
#include "renderergl2/tr_local.h"

tessBuffer_t tess;

void RB_BeginSurface(renderShader_t *shader, int fogNum) {
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.shader = shader;
    tess.fogNum = fogNum;
    tess.shaderTime = backEnd.refdef.floatTime - shader->timeOffset;
}

void RB_EndSurface(void) {
    tess.numIndexes = 0;
    tess.numVertexes = 0;
}

void R_DrawElements(int numIndexes, int firstIndex) {
    yglDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, (const void *)(uintptr_t)(firstIndex * sizeof(uint32_t)));
}

// The iterator of every shader that is not a sky (least: draws nothing yet).
void RB_StageIteratorGeneric(void) {}
