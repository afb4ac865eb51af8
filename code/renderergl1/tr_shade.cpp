// tr_shade.cpp -- stage shading. Least so far: the batch record `tess`, its
// begin and end; a batch is drawn once, in its vertex colours, until shaders
// have stages to iterate.
#include "renderergl1/tr_local.h"

tessBuffer_t tess;

void RB_BeginSurface(renderShader_t *shader, int fogNum) {
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.shader = shader;
    tess.fogNum = fogNum;
    tess.shaderTime = backEnd.refdef.floatTime - shader->timeOffset;
}

void RB_EndSurface(void) {
    if (tess.numIndexes == 0) return;
    if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) ri.Error(ERRLVL_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) ri.Error(ERRLVL_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");

    backEnd.pc.c_shaders++;
    backEnd.pc.c_vertexes += tess.numVertexes;
    backEnd.pc.c_indexes += tess.numIndexes;
    backEnd.pc.c_totalIndexes += tess.numIndexes;

    yglDisable(GL_TEXTURE_2D);
    yglEnableClientState(GL_COLOR_ARRAY);
    yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.vertexColors);
    yglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    yglDrawElements(GL_TRIANGLES, tess.numIndexes, GL_UNSIGNED_INT, tess.indexes);
    yglDisableClientState(GL_COLOR_ARRAY);
    yglEnable(GL_TEXTURE_2D);

    tess.numIndexes = 0;
    GLimp_LogComment("----------\n");
}
