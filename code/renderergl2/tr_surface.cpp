// tr_surface.cpp -- surface tessellation: the handler of each surface type,
// the batch's overflow rules, world faces, grids and triangle soups (through
// the VAO cache when their shader lets them), scene polygons, vertex-animated
// meshes, and the quads of sprites, deforms and blits.
#include <math.h>
#include <string.h>

#include "renderergl2/tr_local.h"

// Tells whether the vertexes must be deformed on the processor. Only a single wave or bulge can be
// left to the programs, and then only at a time a float holds exactly: 2.5 passes, 0.1 does not,
// so the answer can change from frame to frame for the same shader.
bool ShaderNeedsCpuDeforms(const renderShader_t *shader) {
    if (!shader->deformCount) return false;
    if (shader->deformCount > 1) return true;
    const int kind = shader->deforms[0].kind;
    if (kind != DEFORM_WAVE && kind != DEFORM_BULGE) return true;
    // the programs get the time as a float: only an exact one gives the
    // same shape as the processor
    return (double)(float)backEnd.refdef.floatTime != backEnd.refdef.floatTime;
}

// Ends the batch and begins another with the same shader, fog and cube map.
static void RB_RestartSurface(void) {
    // The new batch's arguments are read from tess after the old one has ended, so RB_EndSurface
    // must leave these three fields as they were.
    RB_EndSurface();
    RB_BeginSurface(tess.shader, tess.fogNum, tess.cubemapIndex);
}

// Call this before writing to the arrays and read tess.numVertexes only afterwards, since a
// restart changes it. The test is strict: a batch that would exactly reach a limit is restarted
// too.
void RB_CheckOverflow(int verts, int indexes) {
    if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES) return;
    RB_EndSurface();
    // A surface that reaches a limit by itself would not fit an empty batch either, so it raises
    // an error instead of starting one.
    if (verts >= SHADER_MAX_VERTEXES) ri.Error(ERRLVL_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
    if (indexes >= SHADER_MAX_INDEXES) ri.Error(ERRLVL_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
    RB_BeginSurface(tess.shader, tess.fogNum, tess.cubemapIndex);
}

// A batch is drawn from one VAO. When another is wanted, the pending batch is drawn while the old
// one is still bound, and only then is the new one bound.
void RB_CheckVao(vao_t *vao) {
    if (vao != glState.currentVao) {
        RB_RestartSurface();
        R_BindVao(vao);
    }
    // Passing tess.vao leaves the flag as it stands; nothing here sets it again.
    if (vao != tess.vao) tess.useInternalVao = 0;
}

// The attribute bits the batch's shader reads: only those arrays are filled.
static uint32_t RB_BatchAttribs(void) { return tess.shader->vertexAttribs; }

// Multiplying by 257 spreads a byte over the full 16 bits: 0 stays 0, 128 becomes 32896 and 255
// becomes 65535.
static void RB_PackColorBytes(uint16_t *out, const byte *in) {
    for (int k = 0; k < 4; k++) out[k] = (uint16_t)(in[k] * 257);
}

// left and up reach from the centre to the edges, so the quad is twice as long each way: with both
// of length 8 it measures 16 by 16.
void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const vec4_t color, float s1, float t1, float s2,
                        float t2) {
    // callers make room (sprites, deforms rebuilding the batch in place)
    const int n = tess.numVertexes;
    // Corners run from +left +up through -left +up and -left -up to +left -up; s1, t1 belongs to
    // the first and s2, t2 to the third.
    const float corners[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};  // left, up signs
    const float st[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
    vec3_t normal;
    // The normal is the reverse of the view's forward axis, whatever left and up are, so a tilted
    // quad is still lit as if it faced the viewer.
    VectorSubtract(vec3_origin, backEnd.viewParms.orient.axis[0], normal);
    int16_t packedNormal[4];
    R_VaoPackNormal(packedNormal, normal);
    uint16_t packedColor[4];
    R_VaoPackColor(packedColor, color);
    for (int i = 0; i < 4; i++) {
        float *xyz = tess.xyz[n + i];
        for (int k = 0; k < 3; k++) xyz[k] = origin[k] + corners[i][0] * left[k] + corners[i][1] * up[k];
        tess.texCoords[n + i][0][0] = tess.texCoords[n + i][1][0] = st[i][0];
        tess.texCoords[n + i][0][1] = tess.texCoords[n + i][1][1] = st[i][1];
        memcpy(tess.normal[n + i], packedNormal, sizeof(packedNormal));
        memcpy(tess.color[n + i], packedColor, sizeof(packedColor));
    }
    // Two triangles sharing the edge between corners 1 and 3. With 20 vertexes already in the
    // batch the indexes are 20 21 23 and 23 21 22.
    static const uint32_t quad[6] = {0, 1, 3, 3, 1, 2};
    for (int i = 0; i < 6; i++) tess.indexes[tess.numIndexes + i] = n + quad[i];
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}

void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const vec4_t color) {
    RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1);
}

// Uses the batch's arrays as scratch space and discards what they hold without drawing it, so
// pending geometry has to be ended first. The caller also binds the program and sets its uniforms.
void RB_InstantQuad2(vec4_t quadVerts[4], vec2_t texCoords[4]) {
    GLimp_LogComment("--- RB_InstantQuad2 ---\n");
    tess.numVertexes = 0;
    tess.numIndexes = 0;
    tess.firstIndex = 0;
    for (int i = 0; i < 4; i++) {
        memcpy(tess.xyz[i], quadVerts[i], sizeof(vec4_t));
        tess.texCoords[i][0][0] = texCoords[i][0];
        tess.texCoords[i][0][1] = texCoords[i][1];
    }
    tess.numVertexes = 4;
    static const uint32_t quadIndexes[6] = {0, 1, 2, 0, 2, 3};
    memcpy(tess.indexes, quadIndexes, sizeof(quadIndexes));
    tess.numIndexes = 6;

    // Only positions and the first texture coordinates are written above, so only those two are
    // uploaded.
    RB_UpdateTessVao(ATTR_POSITION | ATTR_TEXCOORD);
    R_DrawElements(tess.numIndexes, tess.firstIndex);

    // Emptied again so that the quad is not drawn a second time with the next batch.
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.firstIndex = 0;
}

// Draws with whatever texture is bound and the current model-view-projection matrix; the first
// vertex gets texture coordinate 0, 0 and the third 1, 1.
void RB_InstantQuad(vec4_t quadVerts[4]) {
    vec2_t texCoords[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const vec4_t white = {1, 1, 1, 1};
    GLSL_BindProgram(&tr.textureColorProgram);
    GLSL_SetUniformMat4(&tr.textureColorProgram, UNIFORM_MODELVIEWPROJECTIONMATRIX, glState.mvpMatrix);
    GLSL_SetUniformVec4(&tr.textureColorProgram, UNIFORM_COLOR, white);
    RB_InstantQuad2(quadVerts, texCoords);
}

// Copies the fields the shader reads of count surface vertexes to the batch
// at its vertex count.
static void RB_CopySurfaceVertexes(const surfaceVertex_t *verts, int count, uint32_t attribs) {
    // The vertex count is not raised here: callers do that after the copy, and must have made room
    // before it. Arrays whose bit is not set keep their old contents.
    const int base = tess.numVertexes;
    if (attribs & ATTR_POSITION)
        for (int i = 0; i < count; i++) VectorCopy(verts[i].xyz, tess.xyz[base + i]);
    if (attribs & ATTR_NORMAL)
        for (int i = 0; i < count; i++) memcpy(tess.normal[base + i], verts[i].normal, sizeof(verts[i].normal));
    if (attribs & ATTR_TANGENT)
        for (int i = 0; i < count; i++) memcpy(tess.tangent[base + i], verts[i].tangent, sizeof(verts[i].tangent));
    if (attribs & ATTR_TEXCOORD)
        for (int i = 0; i < count; i++) memcpy(tess.texCoords[base + i][0], verts[i].st, sizeof(vec2_t));
    if (attribs & ATTR_LIGHTCOORD)
        for (int i = 0; i < count; i++) memcpy(tess.texCoords[base + i][1], verts[i].lightmap, sizeof(vec2_t));
    if (attribs & ATTR_COLOR)
        for (int i = 0; i < count; i++) memcpy(tess.color[base + i], verts[i].color, sizeof(verts[i].color));
    if (attribs & ATTR_LIGHTDIRECTION)
        for (int i = 0; i < count; i++) memcpy(tess.lightdir[base + i], verts[i].lightdir, sizeof(verts[i].lightdir));
}

void RB_SurfaceVertsAndIndexes(int numVerts, const surfaceVertex_t *verts, int numIndexes, const uint32_t *indexes, int dlightBits,
                               int pshadowBits) {
    // Both checks may restart the batch, so they come before any index, vertex or light bit is
    // added.
    RB_CheckVao(tess.vao);
    RB_CheckOverflow(numVerts, numIndexes);
    // Surface indexes count from the surface's own first vertex, so they are shifted by the
    // vertexes already present: with 100 in the batch, 0 1 2 becomes 100 101 102. This and the
    // copy below need the old count, which is why it is raised last.
    for (int i = 0; i < numIndexes; i++) tess.indexes[tess.numIndexes + i] = indexes[i] + tess.numVertexes;
    tess.numIndexes += numIndexes;
    RB_CopySurfaceVertexes(verts, numVerts, RB_BatchAttribs());
    // The batch carries the union of its surfaces' bits, so one light touching one surface marks
    // the whole batch.
    tess.dlightBits |= dlightBits;
    tess.pshadowBits |= pshadowBits;
    tess.numVertexes += numVerts;
}

// World geometry the batch's shader lets stream into the VAO cache: true
// when it went there.
static bool RB_SurfaceVaoCached(int numVerts, surfaceVertex_t *verts, int numIndexes, uint32_t *indexes, int dlightBits, int pshadowBits) {
    const renderShader_t *shader = tess.shader;
    // This path never fills the batch's own arrays, while deforms on the processor and the
    // clipping of sky need the vertexes there. Such surfaces, and empty ones, are left to the
    // caller.
    if (ShaderNeedsCpuDeforms(shader) || shader->isSky || shader->isPortal || !numIndexes || !numVerts) return false;

    VaoCache_BindVao();
    tess.dlightBits |= dlightBits;
    tess.pshadowBits |= pshadowBits;

    qboolean endSurface = qfalse, recycleVertexBuffer = qfalse, recycleIndexBuffer = qfalse;  // the cache only raises them
    VaoCache_CheckAdd(&endSurface, &recycleVertexBuffer, &recycleIndexBuffer, numVerts, numIndexes);
    // The restart comes before the recycling, so that what the batch has queued is drawn while its
    // data is still in the buffers.
    if (endSurface) RB_RestartSurface();
    if (recycleVertexBuffer) VaoCache_RecycleVertexBuffer();
    if (recycleIndexBuffer) VaoCache_RecycleIndexBuffer();
    // No vertexes means a batch just begun, perhaps by the restart above, so its queue starts
    // afresh.
    if (!tess.numVertexes) VaoCache_InitQueue();
    VaoCache_AddSurface(verts, numVerts, indexes, numIndexes);

    // The counts rise although tess.xyz and tess.indexes received nothing; a non-zero vertex count
    // also keeps the next surface from resetting the queue.
    tess.numIndexes += numIndexes;
    tess.numVertexes += numVerts;
    tess.useInternalVao = 0;
    tess.useCacheVao = 1;
    return true;
}

// Tries the cache first and copies into the batch's arrays only when that declines; doing both
// would draw the surface twice.
void RB_SurfaceFace(void *surface) {
    surfaceGeometry_t *srf = (surfaceGeometry_t *)surface;
    if (RB_SurfaceVaoCached(srf->numVerts, srf->verts, srf->numIndexes, srf->indexes, srf->dlightBits, srf->pshadowBits)) return;
    RB_SurfaceVertsAndIndexes(srf->numVerts, srf->verts, srf->numIndexes, srf->indexes, srf->dlightBits, srf->pshadowBits);
}

void RB_SurfaceTriangles(void *surface) { RB_SurfaceFace(surface); }

// The columns (or rows) of a grid drawn at an allowed error: both edges and
// each inner one whose error is within it.
static int RB_GridLodLines(const float *errors, int count, float allowed, int *used) {
    // Returns how many line numbers were written, in rising order; count must be at least 2, or
    // the single edge is listed twice. Errors {0, 0.5, 2, 0.5, 0} with 1 allowed give 0, 1, 3, 4.
    // A larger allowance therefore keeps more lines, not fewer.
    int n = 0;
    used[n++] = 0;
    for (int i = 1; i < count - 1; i++)
        if (errors[i] <= allowed) used[n++] = i;
    used[n++] = count - 1;
    return n;
}

// The error a grid may show at its distance from the eye.
static float RB_GridAllowedError(const surfaceGeometry_t *grid) {
    // A negative setting allows no error at all, which leaves the edges and those inner lines
    // whose error is not above zero.
    if (r_lodCurveError->value < 0) return 0;
    vec3_t world, delta;
    const orientationr_t *o = &backEnd.orient;
    for (int k = 0; k < 3; k++)
        world[k] =
            o->origin[k] + grid->lodOrigin[0] * o->axis[0][k] + grid->lodOrigin[1] * o->axis[1][k] + grid->lodOrigin[2] * o->axis[2][k];
    VectorSubtract(world, backEnd.viewParms.orient.origin, delta);
    // Depth along the view's forward axis, not straight-line distance, less the grid's radius. The
    // floor of 1 prevents dividing by zero or a negative number when the eye is within the radius.
    // With a setting of 250, depth 600 and radius 100, the result is 250 / 500 = 0.5.
    float dist = fabsf(DotProduct(delta, backEnd.viewParms.orient.axis[0])) - grid->lodRadius;
    if (dist < 1) dist = 1;
    return r_lodCurveError->value / dist;
}

void RB_SurfaceGrid(void *surface) {
    surfaceGeometry_t *grid = (surfaceGeometry_t *)surface;
    // The cached path draws the grid's stored indexes at full detail; only the path below thins it
    // by distance and rebuilds its triangles.
    if (RB_SurfaceVaoCached(grid->numVerts, grid->verts, grid->numIndexes, grid->indexes, grid->dlightBits, grid->pshadowBits))
        return;
    if (grid->width < 2 || grid->height < 2) return;  // no cell to draw

    RB_CheckVao(tess.vao);
    tess.dlightBits |= grid->dlightBits;
    tess.pshadowBits |= grid->pshadowBits;

    const float allowed = RB_GridAllowedError(grid);
    int widthTable[SHADER_MAX_VERTEXES], heightTable[SHADER_MAX_VERTEXES];
    // a grid is at most 65 x 65; one whose two rows cannot share a batch
    // would restart batches for ever
    if (grid->width > SHADER_MAX_VERTEXES / 2 || grid->height > SHADER_MAX_VERTEXES) return;
    const int lodWidth = RB_GridLodLines(grid->widthLodError, grid->width, allowed, widthTable);
    const int lodHeight = RB_GridLodLines(grid->heightLodError, grid->height, allowed, heightTable);
    const uint32_t attribs = RB_BatchAttribs();

    int used = 0;
    while (used < lodHeight - 1) {
        int vrows, irows;
        for (;;) {
            // How many rows of vertexes, and rows of cells, still fit. Six indexes per column
            // slightly overstates the need, as a row has one cell fewer than it has columns.
            vrows = (SHADER_MAX_VERTEXES - tess.numVertexes) / lodWidth;
            irows = (SHADER_MAX_INDEXES - tess.numIndexes) / (lodWidth * 6);
            // The smallest drawable strip is two rows of vertexes with one row of cells between
            // them.
            if (vrows >= 2 && irows >= 1) break;
            RB_RestartSurface();
        }
        int rows = irows;
        // rows counts rows of vertexes, which give rows - 1 rows of cells. It is held within both
        // kinds of room and then within what is left of the grid.
        if (vrows < irows + 1) rows = vrows - 1;
        if (used + rows > lodHeight) rows = lodHeight - used;

        const int base = tess.numVertexes;
        for (int i = 0; i < rows; i++) {
            // The tables translate a drawn row or column into its place in the full grid, whose
            // vertexes are stored row by row at the original width.
            const surfaceVertex_t *row = grid->verts + heightTable[used + i] * grid->width;
            for (int j = 0; j < lodWidth; j++) {
                RB_CopySurfaceVertexes(row + widthTable[j], 1, attribs);
                // Raised for each vertex because the copy writes at the current count.
                tess.numVertexes++;
            }
        }
        int numIndexes = tess.numIndexes;
        for (int i = 0; i < rows - 1; i++) {
            for (int j = 0; j < lodWidth - 1; j++) {
                // The cell's corner in the batch, counted in thinned columns. With base 0 and 4
                // columns, the first cell gives triangles 0 4 1 and 1 4 5.
                const uint32_t c = base + i * lodWidth + j;
                uint32_t *out = tess.indexes + numIndexes;
                out[0] = c;
                out[1] = c + lodWidth;
                out[2] = c + 1;
                out[3] = c + 1;
                out[4] = c + lodWidth;
                out[5] = c + lodWidth + 1;
                numIndexes += 6;
            }
        }
        tess.numIndexes = numIndexes;
        // The strip's last row is sent again as the first of the next, since the cells between
        // need both rows in one batch. Nine rows taken five at a time go as 0 to 4, then 4 to 8,
        // and used ends at 8, which stops the loop.
        used += rows - 1;
    }
}

void RB_SurfacePolychain(void *surface) {
    const srfPoly_t *p = (const srfPoly_t *)surface;
    RB_CheckVao(tess.vao);
    // The polygon is drawn as a fan around its first vertex, and needs at least three: five
    // vertexes give 3 triangles and 9 indexes, 0 1 2, 0 2 3 and 0 3 4.
    RB_CheckOverflow(p->numVerts, 3 * (p->numVerts - 2));

    const int first = tess.numVertexes;
    for (int i = 0; i < p->numVerts; i++) {
        VectorCopy(p->verts[i].xyz, tess.xyz[first + i]);
        tess.texCoords[first + i][0][0] = p->verts[i].st[0];
        tess.texCoords[first + i][0][1] = p->verts[i].st[1];
        RB_PackColorBytes(tess.color[first + i], p->verts[i].modulate);
    }
    for (int i = 0; i < p->numVerts - 2; i++) {
        uint32_t *out = tess.indexes + tess.numIndexes;
        out[0] = first;
        out[1] = first + i + 1;
        out[2] = first + i + 2;
        tess.numIndexes += 3;
    }
    tess.numVertexes += p->numVerts;
}

// The entity's back-lerp, or 0 when it shows a single frame.
static float RB_EntityBackLerp(void) {
    // Equal frames return exactly 0 whatever the entity asks for, which lets RB_SurfaceMesh copy
    // one frame instead of blending two.
    const refEntity_t *e = &backEnd.currentEntity->e;
    return e->frame == e->oldframe ? 0.0f : e->backlerp;
}

void RB_SurfaceMesh(void *surface) {
    const mdvSurface_t *srf = (const mdvSurface_t *)surface;
    const float backlerp = RB_EntityBackLerp();
    RB_CheckVao(tess.vao);
    RB_CheckOverflow(srf->numVerts, srf->numIndexes);

    const int base = tess.numVertexes;
    const refEntity_t *e = &backEnd.currentEntity->e;
    // Frames lie one after another, numVerts vertexes each: with 50 vertexes, frame 3 starts at
    // 150. Neither frame number is checked here, so both must already be within the model.
    const mdvVertex_t *newVerts = srf->verts + e->frame * srf->numVerts;
    const mdvVertex_t *oldVerts = srf->verts + e->oldframe * srf->numVerts;
    if (backlerp == 0) {
        for (int i = 0; i < srf->numVerts; i++) {
            VectorCopy(newVerts[i].xyz, tess.xyz[base + i]);
            memcpy(tess.normal[base + i], newVerts[i].normal, sizeof(newVerts[i].normal));
            memcpy(tess.tangent[base + i], newVerts[i].tangent, sizeof(newVerts[i].tangent));
        }
    } else {
        const float frontlerp = 1.0f - backlerp;
        for (int i = 0; i < srf->numVerts; i++) {
            for (int k = 0; k < 3; k++) {
                tess.xyz[base + i][k] = newVerts[i].xyz[k] * frontlerp + oldVerts[i].xyz[k] * backlerp;
                // The packed components are blended directly and cut to integers, without being
                // brought back to unit length.
                tess.normal[base + i][k] = (int16_t)(newVerts[i].normal[k] * frontlerp + oldVerts[i].normal[k] * backlerp);
                tess.tangent[base + i][k] = (int16_t)(newVerts[i].tangent[k] * frontlerp + oldVerts[i].tangent[k] * backlerp);
            }
            tess.normal[base + i][3] = 0;
            // The fourth tangent component is taken whole from the current frame, not blended like
            // the other three.
            tess.tangent[base + i][3] = newVerts[i].tangent[3];
        }
    }
    for (int i = 0; i < srf->numIndexes; i++) tess.indexes[tess.numIndexes + i] = srf->indexes[i] + base;
    for (int i = 0; i < srf->numVerts; i++) {
        tess.texCoords[base + i][0][0] = srf->st[i][0];
        tess.texCoords[base + i][0][1] = srf->st[i][1];
    }
    tess.numIndexes += srf->numIndexes;
    tess.numVertexes += srf->numVerts;
}

// Points an attribute at its stored layout plus a frame's offset.
static void RB_PointAttrib(int index, const vaoAttrib_t *a, int offset) {
    // OpenGL takes the pointer argument as a byte offset into the buffer bound to GL_ARRAY_BUFFER,
    // so the right buffer has to be bound before this call.
    yglVertexAttribPointer(index, a->count, a->type, a->normalized, a->stride, (const void *)(uintptr_t)(a->offset + offset));
}

// Draws a mesh straight from its stored buffers, in a batch of its own, leaving the blending of
// frames to the vertex program. Deforms that need the processor send it to RB_SurfaceMesh, which
// puts the vertexes in the batch's arrays.
void RB_SurfaceVaoMdvMesh(void *surface) {
    mdvVaoSurface_t *vaoSurface = (mdvVaoSurface_t *)surface;
    GLimp_LogComment("--- RB_SurfaceVaoMdvMesh ---\n");
    if (ShaderNeedsCpuDeforms(tess.shader)) {
        RB_SurfaceMesh(vaoSurface->mdvSurface);
        return;
    }
    vao_t *vao = vaoSurface->vao;
    if (!vao) return;

    // Draws what is pending with its own VAO, so the counts set below replace those of an empty
    // batch.
    RB_RestartSurface();
    R_BindVao(vao);
    tess.useInternalVao = 0;
    tess.numIndexes = vaoSurface->numIndexes;
    tess.numVertexes = vaoSurface->numVerts;

    const refEntity_t *e = &backEnd.currentEntity->e;
    glState.attribLerp = RB_EntityBackLerp();
    if (vaoSurface->mdvModel->numFrames > 1) {
        glState.vertexAnimating = qtrue;
        // A vertex array object does not restore the GL_ARRAY_BUFFER binding, so the buffer is
        // bound by hand before the pointers are set.
        if (glRefConfig.useVertexArrayObjects) yglBindBuffer(GL_ARRAY_BUFFER, vao->vertexBuffer);
        // frameSize is in bytes: at 1600 bytes a frame, frame 2 starts 3200 bytes in. The current
        // frame feeds the first set of attributes, and the old frame, in the same layout, feeds
        // the second.
        const int frameOffset = e->frame * vao->frameSize, oldFrameOffset = e->oldframe * vao->frameSize;
        RB_PointAttrib(ATTR_INDEX_POSITION, &vao->attribs[ATTR_INDEX_POSITION], frameOffset);
        RB_PointAttrib(ATTR_INDEX_NORMAL, &vao->attribs[ATTR_INDEX_NORMAL], frameOffset);
        RB_PointAttrib(ATTR_INDEX_TANGENT, &vao->attribs[ATTR_INDEX_TANGENT], frameOffset);
        RB_PointAttrib(ATTR_INDEX_POSITION2, &vao->attribs[ATTR_INDEX_POSITION], oldFrameOffset);
        RB_PointAttrib(ATTR_INDEX_NORMAL2, &vao->attribs[ATTR_INDEX_NORMAL], oldFrameOffset);
        RB_PointAttrib(ATTR_INDEX_TANGENT2, &vao->attribs[ATTR_INDEX_TANGENT], oldFrameOffset);
        // Texture coordinates do not change with the frame, hence the offset of 0.
        if (!glRefConfig.useVertexArrayObjects) RB_PointAttrib(ATTR_INDEX_TEXCOORD, &vao->attribs[ATTR_INDEX_TEXCOORD], 0);
    }
    // The draw happens here, so vertexAnimating must stay set until it returns and be cleared
    // before another batch is drawn.
    RB_EndSurface();
    glState.vertexAnimating = qfalse;
}

// ===========================================================================
// entity effects: sprites and beams here, the other shapes in the shared
// tr_entity_shapes.cpp over the hooks below
// ===========================================================================

void RB_ShapeRoom(int vertLimit, int indexLimit) {
    // The limits are the highest counts the batch may already have, not the amount to be added;
    // the caller works them out from the size of its shape.
    if (tess.numVertexes > vertLimit || tess.numIndexes > indexLimit) RB_RestartSurface();
}

void RB_ShapeVertex(int n, const vec3_t xyz, float s, float t, const byte *rgba, float scale) {
    VectorCopy(xyz, tess.xyz[n]);
    tess.texCoords[n][0][0] = s;
    tess.texCoords[n][0][1] = t;
    // The scale dims the colour but not the alpha: 200 at scale 0.5 becomes 25700. It has to stay
    // between 0 and 1, because 255 * 257 already fills the 16 bits.
    for (int k = 0; k < 3; k++) tess.color[n][k] = (uint16_t)(rgba[k] * 257 * scale);
    tess.color[n][3] = (uint16_t)(rgba[3] * 257);
}

void RB_ShapeBatchVao(void) { RB_CheckVao(tess.vao); }

// A line entity's shader draws both faces from now on (an out-of-range
// handle names the default shader).
void RB_ShapeTwoSided(const refEntity_t *e) { R_GetShaderByHandle(e->customShader)->cullType = FACE_CULL_NONE; }

static void RB_SurfaceSprite(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    const float *axis1, *axis2;
    // An oriented quad lies in the entity's own axes; the other sprites use the view's left and up
    // and so face the viewer.
    if (e->reType == RT_ORIENTED_QUAD) {
        axis1 = e->axis[1], axis2 = e->axis[2];
    } else {
        axis1 = backEnd.viewParms.orient.axis[1], axis2 = backEnd.viewParms.orient.axis[2];
    }
    const float radius = e->radius;
    vec3_t left, up;
    if (e->rotation == 0) {
        VectorScale(axis1, radius, left);
        VectorScale(axis2, radius, up);
    } else {
        const float angle = (float)(e->rotation * M_PI / 180);
        const float s = sinf(angle), c = cosf(angle);
        // Turns both edges within their plane. At 90 degrees left becomes -radius * axis2 and up
        // becomes radius * axis1.
        VectorScale(axis1, c * radius, left);
        VectorMA(left, -s * radius, axis2, left);
        VectorScale(axis2, c * radius, up);
        VectorMA(up, s * radius, axis1, up);
    }
    // A mirrored view reverses the winding of what it shows; turning left around reverses the
    // quad's as well, so the two cancel.
    if (backEnd.viewParms.isMirror) VectorSubtract(vec3_origin, left, left);
    const vec4_t color = {e->shaderRGBA[0] / 255.0f, e->shaderRGBA[1] / 255.0f, e->shaderRGBA[2] / 255.0f,
                          e->shaderRGBA[3] / 255.0f};
    RB_CheckVao(tess.vao);
    // Leaves room for the quad's 4 vertexes and 6 indexes: from the highest counts let through,
    // 995 and 5993, the batch ends at 999 and 5999.
    RB_ShapeRoom(995, 5993);
    RB_AddQuadStampExt(e->origin, left, up, color, 0, 0, 1, 1);
}

// A red six-sided tube drawn at once through the batch's arrays: the open
// batch is drawn first so that what it holds is not lost, and a batch under
// the same shader begun again after.
static void RB_SurfaceBeam(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t direction, normalized;
    VectorSubtract(e->oldorigin, e->origin, direction);
    VectorCopy(direction, normalized);
    // A beam without length has no direction to build a ring around; leaving here keeps the open
    // batch untouched.
    if (VectorNormalize(normalized) == 0) return;

    vec3_t perp, start[6], end[6];
    PerpendicularVector(perp, normalized);
    VectorScale(perp, 4, perp);
    // Six points 60 degrees apart, 4 units from the axis. The entity's origin is not added, so the
    // ring lies around zero and the current matrix decides where the tube appears.
    for (int i = 0; i < 6; i++) {
        RotatePointAroundVector(start[i], normalized, perp, 60.0f * i);
        VectorAdd(start[i], direction, end[i]);
    }

    // Saved before the batch ends, so that the one begun at the bottom does not depend on what is
    // left in tess.
    renderShader_t *shader = tess.shader;
    const int fogNum = tess.fogNum, cubemapIndex = tess.cubemapIndex;
    RB_EndSurface();
    R_BindVao(tess.vao);
    GL_BindToTMU(tr.whiteImage, TB_DIFFUSEMAP);
    GL_State(STATE_SRCBLEND_ONE | STATE_DSTBLEND_ONE);

    tess.numVertexes = tess.numIndexes = tess.firstIndex = 0;
    // The seventh pair repeats the first to close the tube, giving 14 vertexes with start points
    // at even places and end points at odd ones. The last side uses 10 12 11 and 11 12 13.
    for (int i = 0; i <= 6; i++) {
        VectorCopy(start[i % 6], tess.xyz[2 * i]);
        VectorCopy(end[i % 6], tess.xyz[2 * i + 1]);
    }
    tess.numVertexes = 14;
    for (int i = 0; i < 6; i++) {
        uint32_t *index = tess.indexes + 6 * i;
        index[0] = 2 * i, index[1] = 2 * i + 2, index[2] = 2 * i + 1;
        index[3] = 2 * i + 1, index[4] = 2 * i + 2, index[5] = 2 * i + 3;
    }
    tess.numIndexes = 36;
    RB_UpdateTessVao(ATTR_POSITION);

    static const vec4_t red = {1, 0, 0, 1};
    glslProgram_t *sp = &tr.textureColorProgram;
    GLSL_BindProgram(sp);
    GLSL_SetUniformMat4(sp, UNIFORM_MODELVIEWPROJECTIONMATRIX, glState.mvpMatrix);
    GLSL_SetUniformVec4(sp, UNIFORM_COLOR, red);
    GLSL_SetUniformInt(sp, UNIFORM_ALPHATEST, 0);
    R_DrawElements(tess.numIndexes, 0);
    // Cleared before the new batch begins, so the tube is not drawn again under the entity's
    // shader.
    tess.numIndexes = tess.numVertexes = 0;
    RB_BeginSurface(shader, fogNum, cubemapIndex);
}

// The argument carries nothing: the shape is chosen and built from backEnd.currentEntity, which
// must be set before the call.
void RB_SurfaceEntity(void *) {
    switch (backEnd.currentEntity->e.reType) {
    case RT_SPRITE:
    case RT_ORIENTED_QUAD:
    case RT_SPRITE2: RB_SurfaceSprite(); break;
    case RT_BEAM: RB_SurfaceBeam(); break;
    default: RB_SurfaceEntityShape(); break;  // types without a shape draw nothing
    }
}

// Indexed by surface type, so the entries must stay in the order of the SURFTYPE values; a type
// added in the middle there needs its handler at the same place here.
void (*rb_surfaceTable[SURFTYPE_COUNT])(void *) = {
    RB_SurfaceBad,         // SURFTYPE_BAD
    RB_SurfaceSkip,        // SURFTYPE_SKIP
    RB_SurfaceFace,        // SURFTYPE_FACE
    RB_SurfaceGrid,        // SURFTYPE_GRID
    RB_SurfaceTriangles,   // SURFTYPE_TRIANGLES
    RB_SurfacePolychain,   // SURFTYPE_POLYCHAIN
    RB_SurfaceMesh,        // SURFTYPE_MESH
    RB_MDRSurfaceAnim,     // SURFTYPE_MDR
    RB_IQMSurfaceAnim,     // SURFTYPE_IQM
    RB_SurfaceFlare,       // SURFTYPE_FLARE
    RB_SurfaceEntity,      // SURFTYPE_ENTITY
    RB_SurfaceVaoMdvMesh,  // SURFTYPE_VAO_MDV_MESH
    RB_IQMSurfaceAnimVao,  // SURFTYPE_IQM_VAO
};
