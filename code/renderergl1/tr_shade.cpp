// tr_shade.cpp -- stage shading: the batch record `tess`, its begin and end,
// and the stage iterators a finished shader names. Least so far: the
// generic, vertex-lit and lightmapped iterators draw the batch once in its
// vertex colours, and the sky iterator draws nothing.
#include "renderergl1/tr_local.h"

tessBuffer_t tess;

void RB_BeginSurface(renderShader_t *shader, int fogNum) {
    renderShader_t *state = shader->remappedShader ? shader->remappedShader : shader;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.dlightBits = 0;
    tess.shader = state;
    tess.fogNum = fogNum;
    tess.stages = state->stages;
    tess.numPasses = state->numStages;
    tess.currentStageIteratorFunc = state->stageIterator;
    tess.shaderTime = backEnd.refdef.floatTime - state->timeOffset;
    if (state->clampTime && tess.shaderTime >= state->clampTime) tess.shaderTime = state->clampTime;
}

// least: the batch in its vertex colours, untextured
static void RB_DrawInVertexColors(void) {
    yglDisable(GL_TEXTURE_2D);
    yglEnableClientState(GL_COLOR_ARRAY);
    yglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.vertexColors);
    yglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    yglDrawElements(GL_TRIANGLES, tess.numIndexes, GL_UNSIGNED_INT, tess.indexes);
    yglDisableClientState(GL_COLOR_ARRAY);
    yglEnable(GL_TEXTURE_2D);
}

// least: the batch in its vertex colours
void RB_StageIteratorGeneric(void) { RB_DrawInVertexColors(); }

// least: the batch in its vertex colours
void RB_StageIteratorVertexLitTexture(void) { RB_DrawInVertexColors(); }

// least: the batch in its vertex colours
void RB_StageIteratorLightmappedMultitexture(void) { RB_DrawInVertexColors(); }

// least: the sky draws nothing yet
void RB_StageIteratorSky(void) {}

void RB_EndSurface(void) {
    if (tess.numIndexes == 0) return;
    if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) ri.Error(ERRLVL_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) ri.Error(ERRLVL_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");

    backEnd.pc.c_shaders++;
    backEnd.pc.c_vertexes += tess.numVertexes;
    backEnd.pc.c_indexes += tess.numIndexes;
    backEnd.pc.c_totalIndexes += tess.numIndexes * tess.numPasses;

    tess.currentStageIteratorFunc();

    tess.numIndexes = 0;
    GLimp_LogComment("----------\n");
}
