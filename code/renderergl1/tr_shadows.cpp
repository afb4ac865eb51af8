// tr_shadows.cpp -- stencil shadow volumes: a shadow-casting batch's
// silhouette, seen from the entity's light, is extruded away from it and
// counted into the stencil buffer (front faces up, back faces down); after
// the view every pixel with a count left is darkened.
#include "renderergl1/tr_local.h"

#define MAX_EDGE_DEFS 32

struct shadowEdge_t {
    int toVertex;
    int facing;  // 1 when the edge's triangle faces the light
};

static shadowEdge_t edgeDefs[SHADER_MAX_VERTEXES][MAX_EDGE_DEFS];
static int numEdgeDefs[SHADER_MAX_VERTEXES];
static int facing[SHADER_MAX_INDEXES / 3];
static vec3_t shadowXyz[SHADER_MAX_VERTEXES];

void R_AddEdgeDef(int i1, int i2, int facingFlag) {
    const int c = numEdgeDefs[i1];
    if (c == MAX_EDGE_DEFS) return;  // the vertex's further edges are not kept
    edgeDefs[i1][c].toVertex = i2;
    edgeDefs[i1][c].facing = facingFlag;
    numEdgeDefs[i1]++;
}

void R_RenderShadowEdges(void) {
    for (int i = 0; i < tess.numVertexes; i++) {
        for (int j = 0; j < numEdgeDefs[i]; j++) {
            if (!edgeDefs[i][j].facing) continue;
            const int i2 = edgeDefs[i][j].toVertex;
            // an edge shared with another lit triangle is inside the lit part
            int hit = 0;
            for (int k = 0; k < numEdgeDefs[i2]; k++)
                if (edgeDefs[i2][k].toVertex == i && edgeDefs[i2][k].facing) hit++;
            if (hit) continue;
            yglBegin(GL_TRIANGLE_STRIP);
            yglVertex3fv(tess.xyz[i]);
            yglVertex3fv(shadowXyz[i]);
            yglVertex3fv(tess.xyz[i2]);
            yglVertex3fv(shadowXyz[i2]);
            yglEnd();
        }
    }
}

void RB_ShadowTessEnd(void) {
    if (glConfig.stencilBitCount < 4) return;

    const float *lightDir = backEnd.currentEntity->lightDir;
    for (int i = 0; i < tess.numVertexes; i++) VectorMA(tess.xyz[i], -512, lightDir, shadowXyz[i]);
    memset(numEdgeDefs, 0, sizeof(numEdgeDefs[0]) * tess.numVertexes);

    const int numTris = tess.numIndexes / 3;
    for (int t = 0; t < numTris; t++) {
        const int i1 = (int)tess.indexes[t * 3], i2 = (int)tess.indexes[t * 3 + 1], i3 = (int)tess.indexes[t * 3 + 2];
        vec3_t d1, d2, normal;
        VectorSubtract(tess.xyz[i2], tess.xyz[i1], d1);
        VectorSubtract(tess.xyz[i3], tess.xyz[i1], d2);
        CrossProduct(d1, d2, normal);
        facing[t] = DotProduct(normal, lightDir) > 0 ? 1 : 0;
        R_AddEdgeDef(i1, i2, facing[t]);
        R_AddEdgeDef(i2, i3, facing[t]);
        R_AddEdgeDef(i3, i1, facing[t]);
    }

    GL_Bind(tr.whiteImage);
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO);
    yglColor3f(0.2f, 0.2f, 0.2f);
    GLboolean rgba[4];
    yglGetBooleanv(GL_COLOR_WRITEMASK, rgba);
    yglColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    yglEnable(GL_STENCIL_TEST);
    yglStencilFunc(GL_ALWAYS, 1, 255);

    GL_Cull(CT_BACK_SIDED);
    yglStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    R_RenderShadowEdges();
    GL_Cull(CT_FRONT_SIDED);
    yglStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    R_RenderShadowEdges();

    yglColorMask(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void RB_ShadowFinish(void) {
    if (cg_shadows->integer != 2 || glConfig.stencilBitCount < 4) return;

    yglEnable(GL_STENCIL_TEST);
    yglStencilFunc(GL_NOTEQUAL, 0, 255);
    yglDisable(GL_CLIP_PLANE0);
    GL_Cull(CT_TWO_SIDED);
    GL_Bind(tr.whiteImage);
    yglLoadIdentity();
    yglColor3f(0.6f, 0.6f, 0.6f);
    GL_State(GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);

    // one quad over the whole view in eye space
    yglBegin(GL_QUADS);
    yglVertex3f(-100, 100, -10);
    yglVertex3f(100, 100, -10);
    yglVertex3f(100, -100, -10);
    yglVertex3f(-100, -100, -10);
    yglEnd();

    yglColor4f(1, 1, 1, 1);
    yglDisable(GL_STENCIL_TEST);
}
