// tr_surface.cpp -- surface tessellation: the table that picks a surface's
// tessellator by its type, the overflow rule that ends a full batch, the
// quad stamps, and the tessellators of faces, grids, triangle soups, scene
// polygons and MD3 surfaces. Tessellators only append to `tess`; drawing is
// RB_EndSurface's.
//
// Index contract: faces, triangle soups and MD3 surfaces copy their indexes
// into the batch as they are (plus the batch's vertex count). They trust the
// loaders, which check every index against the surface's own vertex count;
// a record built anywhere else must hold the same.
#include <math.h>
#include <stddef.h>
#include <string.h>

#include "renderergl1/tr_local.h"

// ===========================================================================
// room in the batch, quad stamps
// ===========================================================================

void RB_CheckOverflow(int verts, int indexes) {
    // Both sums must stay strictly below the limits, so a batch never holds more than
    // SHADER_MAX_VERTEXES - 1 vertices. With SHADER_MAX_VERTEXES - 10 already in, 9 more fit and
    // 10 end the batch.
    if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES) return;
    RB_EndSurface();
    // These tests look at the surface alone: one that reaches a limit by itself would not fit even
    // in an empty batch, so starting another cannot help.
    if (verts >= SHADER_MAX_VERTEXES) ri.Error(ERRLVL_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
    if (indexes >= SHADER_MAX_INDEXES) ri.Error(ERRLVL_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
    // The new batch keeps the shader and fog of the one just ended. Callers must read
    // tess.numVertexes after this call, since a base taken earlier would belong to the ended
    // batch.
    RB_BeginSurface(tess.shader, tess.fogNum);
}

// Ends a batch that cannot take another quad; never an error.
static void RB_RoomForQuad(void) {
    // Applies the same strict limit as RB_CheckOverflow to the fixed four vertices and six indexes
    // of a quad.
    if (tess.numVertexes + 4 >= SHADER_MAX_VERTEXES || tess.numIndexes + 6 >= SHADER_MAX_INDEXES) {
        RB_EndSurface();
        RB_BeginSurface(tess.shader, tess.fogNum);
    }
}

void RB_AddQuadStampExt(vec3_t origin, vec3_t left, vec3_t up, byte *color, float s1, float t1, float s2, float t2) {
    RB_RoomForQuad();
    // Taken only after RB_RoomForQuad, which may have started a new batch.
    const int base = tess.numVertexes;
    uint32_t *index = tess.indexes + tess.numIndexes;
    // Two triangles share the diagonal between corners 1 and 3. With base 8 the indexes are 8, 9,
    // 11 and 11, 9, 10.
    index[0] = base;
    index[1] = base + 1;
    index[2] = base + 3;
    index[3] = base + 3;
    index[4] = base + 1;
    index[5] = base + 2;

    for (int k = 0; k < 3; k++) {
        // The corners run around the quad's rim: left-up, right-up, right-down, left-down. The
        // indexes above and the st table below both depend on this order.
        tess.xyz[base][k] = origin[k] + left[k] + up[k];
        tess.xyz[base + 1][k] = origin[k] - left[k] + up[k];
        tess.xyz[base + 2][k] = origin[k] - left[k] - up[k];
        tess.xyz[base + 3][k] = origin[k] + left[k] - up[k];
    }

    // facing the viewer
    vec3_t normal;
    VectorSubtract(vec3_origin, backEnd.viewParms.orient.axis[0], normal);
    // One row per corner in the same rim order, so the left-up corner gets (s1, t1) and the one
    // opposite gets (s2, t2).
    const float st[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
    for (int i = 0; i < 4; i++) {
        VectorCopy(normal, tess.normal[base + i]);
        // Both texture coordinate sets get the same values, so a stage reading either one sees the
        // same mapping.
        for (int b = 0; b < 2; b++) {
            tess.texCoords[base + i][b][0] = st[i][0];
            tess.texCoords[base + i][b][1] = st[i][1];
        }
        memcpy(tess.vertexColors[base + i], color, 4);
    }
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}

void RB_AddQuadStamp(vec3_t origin, vec3_t left, vec3_t up, byte *color) { RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1); }

// Works in place on the first three floats of each vec4_t and leaves the fourth alone. A zero
// vector is skipped because it has no direction and its reciprocal length would not be finite.
void VectorArrayNormalize(vec4_t *normals, unsigned int count) {
    for (unsigned int i = 0; i < count; i++) {
        float *n = normals[i];
        const float length2 = DotProduct(n, n);
        if (length2 == 0) continue;
        const float scale = Y_rsqrt(length2);
        VectorScale(n, scale, n);
    }
}

// ===========================================================================
// world surfaces
// ===========================================================================

// Appends count indexes of a surface, each plus the batch's vertex count.
static void RB_AppendIndexes(const int *indexes, int count) {
    // Adds to tess.numIndexes but not to tess.numVertexes, so it must run before the caller counts
    // its new vertices. With 100 vertices in the batch, surface index 2 becomes 102. Room must
    // already have been made.
    uint32_t *out = tess.indexes + tess.numIndexes;
    const uint32_t base = (uint32_t)tess.numVertexes;
    for (int i = 0; i < count; i++) out[i] = (uint32_t)indexes[i] + base;
    tess.numIndexes += count;
}

// One map vertex into batch slot n.
static inline void RB_AppendDrawVert(int n, const bspDrawVert_t *v, bool normals, int dlightBits) {
    // Fills the slot without counting it; the caller raises tess.numVertexes once all its vertices
    // are in. Coordinate set 0 holds the surface texture and set 1 the lightmap.
    VectorCopy(v->xyz, tess.xyz[n]);
    if (normals) VectorCopy(v->normal, tess.normal[n]);
    tess.texCoords[n][0][0] = v->st[0];
    tess.texCoords[n][0][1] = v->st[1];
    tess.texCoords[n][1][0] = v->lightmap[0];
    tess.texCoords[n][1][1] = v->lightmap[1];
    memcpy(tess.vertexColors[n], v->color, 4);
    tess.vertexDlightBits[n] = dlightBits;
}

void RB_SurfaceFace(void *surface) {
    const faceSurface_t *face = (const faceSurface_t *)surface;
    RB_CheckOverflow(face->pointCount, face->indexCount);
    // Merged after the overflow check, so the bits go to the batch that really receives the face
    // and not to the one just ended.
    tess.dlightBits |= face->dlightBits;

    // The face's indexes lie in the same memory block as the face, indexOffset bytes from its
    // start.
    RB_AppendIndexes((const int *)((const byte *)face + face->indexOffset), face->indexCount);

    const int base = tess.numVertexes;
    const float *p = face->points[0];
    // A face is flat, so the plane's normal serves every vertex; it is written only when the
    // shader asks for normals.
    if (tess.shader->needsNormals) {
        for (int i = 0; i < face->pointCount; i++) VectorCopy(face->plane.normal, tess.normal[base + i]);
    }
    // Each point takes FACE_VERTEX_SIZE floats: position in 0 to 2, texture coordinates in 3 and
    // 4, lightmap coordinates in 5 and 6. Slot 7 holds four colour bytes, which is why they are
    // copied raw and not read as a float.
    for (int i = 0; i < face->pointCount; i++, p += FACE_VERTEX_SIZE) {
        const int n = base + i;
        VectorCopy(p, tess.xyz[n]);
        tess.texCoords[n][0][0] = p[3];
        tess.texCoords[n][0][1] = p[4];
        tess.texCoords[n][1][0] = p[5];
        tess.texCoords[n][1][1] = p[6];
        memcpy(tess.vertexColors[n], p + 7, 4);
        tess.vertexDlightBits[n] = face->dlightBits;
    }
    tess.numVertexes += face->pointCount;
}

void RB_SurfaceTriangles(void *surface) {
    const triangleSurface_t *tri = (const triangleSurface_t *)surface;
    RB_CheckOverflow(tri->vertCount, tri->indexCount);
    tess.dlightBits |= tri->dlightBits;

    // Goes before the vertices are counted, because the current vertex count is the offset added
    // to each index.
    RB_AppendIndexes(tri->indexes, tri->indexCount);

    const bool normals = tess.shader->needsNormals != 0;
    const int base = tess.numVertexes;
    for (int i = 0; i < tri->vertCount; i++) RB_AppendDrawVert(base + i, tri->verts + i, normals, tri->dlightBits);
    tess.numVertexes += tri->vertCount;
}

void RB_SurfacePolychain(void *surface) {
    const srfPoly_t *p = (const srfPoly_t *)surface;
    // A fan of n vertices has n - 2 triangles and thus 3n - 6 indexes: 6 for a quad, 9 for a
    // pentagon.
    RB_CheckOverflow(p->numVerts, 3 * p->numVerts - 6);

    const int base = tess.numVertexes;
    for (int i = 0; i < p->numVerts; i++) {
        VectorCopy(p->verts[i].xyz, tess.xyz[base + i]);
        tess.texCoords[base + i][0][0] = p->verts[i].st[0];
        tess.texCoords[base + i][0][1] = p->verts[i].st[1];
        memcpy(tess.vertexColors[base + i], p->verts[i].modulate, 4);
    }

    // a fan around the first vertex
    uint32_t *index = tess.indexes + tess.numIndexes;
    // With base 10 and five vertices the triangles are 10 11 12, 10 12 13 and 10 13 14.
    for (int i = 0; i < p->numVerts - 2; i++, index += 3) {
        index[0] = base;
        index[1] = base + i + 1;
        index[2] = base + i + 2;
    }
    // With fewer than three vertices the product would be zero or negative, and a negative one
    // would take back indexes of earlier surfaces.
    if (p->numVerts > 2) tess.numIndexes += 3 * (p->numVerts - 2);
    tess.numVertexes += p->numVerts;
}

// The columns (or rows) a grid draws at this error: the first, every inner
// one whose threshold the error reaches, and the last.
static int RB_GridLodList(const float *lodError, int size, float error, int *list) {
    // The two ends are kept at any error, so the grid's outline never shrinks. For size 5 with
    // inner thresholds 2, 0.5, 2 and an error of 1, the list is 0, 2, 4. A larger error therefore
    // means more detail.
    int used = 0;
    list[used++] = 0;
    for (int i = 1; i < size - 1; i++) {
        if (lodError[i] <= error) list[used++] = i;
    }
    list[used++] = size - 1;
    return used;
}

// The grid's level-of-detail error from its distance along the view axis.
static float RB_GridLodError(const gridSurface_t *grid) {
    // A negative setting switches distance off: with an error of 0, only inner lines whose
    // threshold is zero or less are kept.
    if (r_lodCurveError->value < 0) return 0;
    const orientationr_t *ori = &backEnd.orient;
    vec3_t world, delta;
    // The grid's centre is stored in the entity's space; its origin and axes bring it into the
    // world, where the viewer's position is known.
    for (int k = 0; k < 3; k++)
        world[k] = ori->origin[k] + grid->lodOrigin[0] * ori->axis[0][k] + grid->lodOrigin[1] * ori->axis[1][k] +
                   grid->lodOrigin[2] * ori->axis[2][k];
    VectorSubtract(world, backEnd.viewParms.orient.origin, delta);
    // Depth along the view's forward axis, not straight-line distance: a centre 300 ahead and 400
    // to the side counts as 300. The sign is dropped, so a grid behind the viewer is treated like
    // one in front.
    float d = DotProduct(delta, backEnd.viewParms.orient.axis[0]);
    if (d < 0) d = -d;
    d -= grid->lodRadius;
    // Keeps the divisor positive when the viewer is within or near the grid's radius. With a
    // setting of 250, a depth of 300 and a radius of 50, the error is 250 / 250 = 1; at the clamp
    // it is 250.
    if (d < 1) d = 1;
    return r_lodCurveError->value / d;
}

void RB_SurfaceGrid(void *surface) {
    const gridSurface_t *grid = (const gridSurface_t *)surface;
    const float error = RB_GridLodError(grid);
    int widthTable[MAX_GRID_SIZE], heightTable[MAX_GRID_SIZE];
    const int lodWidth = RB_GridLodList(grid->widthLodError, grid->width, error, widthTable);
    const int lodHeight = RB_GridLodList(grid->heightLodError, grid->height, error, heightTable);
    const bool normals = tess.shader->needsNormals != 0;

    int used = 0;
    // The grid goes out in strips of rows, as many as the batch has room for. Here `used` is the
    // first row of the next strip, and the loop ends once it reaches the last row, which has no
    // quads below it.
    while (used < lodHeight - 1) {
        int vrows, irows;
        for (;;) {
            // vrows is how many rows of vertices still fit, irows how many rows of quads. One row
            // of quads needs two rows of vertices; with less room the batch is ended and measured
            // again. An empty batch must hold that much, or this loop would not end.
            vrows = (SHADER_MAX_VERTEXES - tess.numVertexes) / lodWidth;
            irows = (SHADER_MAX_INDEXES - tess.numIndexes) / (lodWidth * 6);
            if (vrows >= 2 && irows >= 1) break;
            RB_EndSurface();
            RB_BeginSurface(tess.shader, tess.fogNum);
        }
        // Repeated for each strip, since the room loop may have opened a new batch.
        tess.dlightBits |= grid->dlightBits;

        // Counts rows of vertices, held to irows or to one below vrows so that both arrays have
        // room. The last strip is cut to what is left: with lodHeight 9 and used 6, at most 3
        // rows.
        int rows = vrows > irows ? irows : vrows - 1;
        if (used + rows > lodHeight) rows = lodHeight - used;

        const int base = tess.numVertexes;
        int n = base;
        for (int r = 0; r < rows; r++) {
            // The tables turn positions in the reduced grid into those of the full one, so the row
            // step is grid->width and not lodWidth.
            const bspDrawVert_t *row = grid->verts + heightTable[used + r] * grid->width;
            for (int j = 0; j < lodWidth; j++) RB_AppendDrawVert(n++, row + widthTable[j], normals, grid->dlightBits);
        }

        uint32_t *index = tess.indexes + tess.numIndexes;
        for (int i = 0; i < rows - 1; i++) {
            for (int j = 0; j < lodWidth - 1; j++, index += 6) {
                // v2 and v1 are the left and right corners of the upper row, v3 and v4 those below
                // them. With base 0 and lodWidth 3 the first quad has v1 = 1, v2 = 0, v3 = 3, v4 =
                // 4, giving triangles 0 3 1 and 1 3 4.
                const uint32_t v1 = base + i * lodWidth + j + 1, v2 = v1 - 1, v3 = v2 + lodWidth, v4 = v3 + 1;
                index[0] = v2;
                index[1] = v3;
                index[2] = v1;
                index[3] = v1;
                index[4] = v3;
                index[5] = v4;
            }
        }
        if (rows > 1) tess.numIndexes += (rows - 1) * (lodWidth - 1) * 6;
        tess.numVertexes += rows * lodWidth;
        // Steps back one row, because the last row of this strip is sent again as the first of the
        // next; otherwise a gap would open between them. With 9 rows, a first strip of 5 leaves
        // used at 4, and the next covers rows 4 to 8.
        used += rows - 1;
    }
}

// ===========================================================================
// MD3 surfaces
// ===========================================================================

// A packed MD3 normal: latitude and longitude in 256 steps each.
static inline void RB_DecodeMD3Normal(int16_t packed, float *out) {
    // The high byte is the latitude, the low byte the longitude, both stretched to the sine
    // table's size. Cosines are read a quarter of the table ahead, and the mask wraps that index.
    // A packed value of 0x0040 has longitude 64, a quarter turn, and gives the normal (1, 0, 0).
    const unsigned lat = ((unsigned)(uint16_t)packed >> 8 & 0xff) * (FUNCTABLE_SIZE / 256);
    const unsigned lng = ((unsigned)(uint16_t)packed & 0xff) * (FUNCTABLE_SIZE / 256);
    out[0] = tr.sinTable[(lat + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK] * tr.sinTable[lng];
    out[1] = tr.sinTable[lat] * tr.sinTable[lng];
    out[2] = tr.sinTable[(lng + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
}

void RB_SurfaceMesh(void *surface) {
    const md3Surface_t *md3 = (const md3Surface_t *)surface;
    const refEntity_t *e = backEnd.currentEntity ? &backEnd.currentEntity->e : &tr.worldEntity.e;
    // With equal frames there is nothing to blend, so the entity's backlerp is ignored and the
    // single-frame path is taken.
    const float backlerp = e->oldframe == e->frame ? 0.0f : e->backlerp;

    RB_CheckOverflow(md3->vertCount, 3 * md3->triangleCount);

    const byte *base = (const byte *)md3;
    // Frames follow one another, each with vertCount entries: frame 3 of a 100-vertex surface
    // starts at entry 300. The frame numbers are used as they are and must lie within the
    // surface's frames.
    const md3XyzNormal_t *newXyz = (const md3XyzNormal_t *)(base + md3->xyzNormalOffset) + e->frame * md3->vertCount;
    const md3XyzNormal_t *oldXyz = (const md3XyzNormal_t *)(base + md3->xyzNormalOffset) + e->oldframe * md3->vertCount;
    const int first = tess.numVertexes;
    const int count = md3->vertCount;

    if (backlerp == 0) {
        for (int i = 0; i < count; i++) {
            float *xyz = tess.xyz[first + i];
            for (int k = 0; k < 3; k++) xyz[k] = newXyz[i].xyz[k] * MD3_XYZ_SCALE;
            RB_DecodeMD3Normal(newXyz[i].normal, tess.normal[first + i]);
        }
    } else {
        // The blend weights and the unit scale are folded into one factor per frame. A backlerp of
        // 0.25 takes a quarter of the old position and three quarters of the new.
        const float oldScale = backlerp * MD3_XYZ_SCALE, newScale = (1.0f - backlerp) * MD3_XYZ_SCALE;
        for (int i = 0; i < count; i++) {
            float *xyz = tess.xyz[first + i];
            for (int k = 0; k < 3; k++) xyz[k] = oldXyz[i].xyz[k] * oldScale + newXyz[i].xyz[k] * newScale;
            vec3_t oldNormal, newNormal;
            RB_DecodeMD3Normal(oldXyz[i].normal, oldNormal);
            RB_DecodeMD3Normal(newXyz[i].normal, newNormal);
            float *n = tess.normal[first + i];
            for (int k = 0; k < 3; k++) n[k] = oldNormal[k] * backlerp + newNormal[k] * (1.0f - backlerp);
        }
        // A blend of two different unit normals is shorter than one, so the lengths are restored
        // here for just this surface's vertices.
        VectorArrayNormalize(tess.normal + first, (unsigned)count);
    }

    RB_AppendIndexes((const int *)(base + md3->triangleOffset), 3 * md3->triangleCount);

    // Texture coordinates are stored once, two floats per vertex, and shared by all frames.
    const float *st = (const float *)(base + md3->stOffset);
    for (int i = 0; i < count; i++) {
        tess.texCoords[first + i][0][0] = st[2 * i];
        tess.texCoords[first + i][0][1] = st[2 * i + 1];
    }
    tess.numVertexes += count;
}

// ===========================================================================
// entity shapes
// ===========================================================================

// The shared entity shapes' hooks (tr_entity_shapes.cpp): a batch that
// lacks room is ended and the next one opened under the same shader; a
// shape vertex with its colour bytes, red, green and blue scaled.
void RB_ShapeRoom(int vertLimit, int indexLimit) {
    // The arguments are the highest counts at which the shape may still begin, not the room it
    // needs; a count equal to its limit stays in the batch.
    if (tess.numVertexes > vertLimit || tess.numIndexes > indexLimit) {
        RB_EndSurface();
        RB_BeginSurface(tess.shader, tess.fogNum);
    }
}

void RB_ShapeVertex(int n, const vec3_t xyz, float s, float t, const byte *rgba, float scale) {
    VectorCopy(xyz, tess.xyz[n]);
    tess.texCoords[n][0][0] = s;
    tess.texCoords[n][0][1] = t;
    // The product is cut to a whole byte: 200 at scale 0.5 becomes 100. A scale from 0 to 1 keeps
    // it in range; alpha is copied unscaled.
    for (int k = 0; k < 3; k++) tess.vertexColors[n][k] = (byte)(rgba[k] * scale);
    tess.vertexColors[n][3] = rgba[3];
}

void RB_ShapeBatchVao(void) {}

// A line entity's shader draws both faces from now on; a bad handle leaves
// the default shader, which every defaulted surface shares, as it is.
void RB_ShapeTwoSided(const refEntity_t *e) {
    if (e->customShader >= 0 && e->customShader < tr.numShaders) tr.shaders[e->customShader]->cullType = CT_TWO_SIDED;
    // The open batch has its own cull setting, so it is changed along with the shader's.
    tess.cullType = CT_TWO_SIDED;
}

static void RB_SurfaceSprite(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    const float *axis1, *axis2;
    // An oriented quad lies in the plane of the entity's own axes; the other sprites use the
    // view's left and up axes and so stay parallel to the screen.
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
        // Degrees to radians. Both edge vectors turn by the same angle and stay at right angles:
        // at 90 degrees left becomes -radius * axis2 and up becomes radius * axis1.
        const float angle = e->rotation * 0.017453292519943295f;
        const float s = sinf(angle), c = cosf(angle);
        VectorScale(axis1, c * radius, left);
        VectorMA(left, -s * radius, axis2, left);
        VectorScale(axis2, c * radius, up);
        VectorMA(up, s * radius, axis1, up);
    }
    // A mirrored view reverses the winding of what it shows; negating left reverses the quad's
    // winding too, and the two cancel out.
    if (backEnd.viewParms.isMirror) VectorSubtract(vec3_origin, left, left);
    byte color[4];
    // Colour and origin are copied because the entity is const here while the stamp function takes
    // plain pointers.
    memcpy(color, e->shaderRGBA, 4);
    vec3_t origin;
    VectorCopy(e->origin, origin);
    RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1);
}

// A red six-sided tube, drawn at once.
static void RB_SurfaceBeam(void) {
    const refEntity_t *e = &backEnd.currentEntity->e;
    vec3_t direction, normalized;
    VectorSubtract(e->oldorigin, e->origin, direction);
    VectorCopy(direction, normalized);
    // With both ends at the same point there is no axis to build the tube around, so nothing is
    // drawn.
    if (VectorNormalize(normalized) == 0) return;

    vec3_t perp, start[6], end[6];
    PerpendicularVector(perp, normalized);
    // The perpendicular's length becomes the tube's radius of 4 units; turning it in 60-degree
    // steps gives the six corners of one end, and adding the full direction gives the other.
    VectorScale(perp, 4, perp);
    for (int i = 0; i < 6; i++) {
        RotatePointAroundVector(start[i], normalized, perp, 60.0f * i);
        VectorAdd(start[i], direction, end[i]);
    }

    GL_Bind(tr.whiteImage);
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    yglColor3f(1, 0, 0);
    yglBegin(GL_TRIANGLE_STRIP);
    // Seven pairs for six corners: the last step wraps to corner 0 and closes the tube.
    for (int i = 0; i <= 6; i++) {
        yglVertex3fv(start[i % 6]);
        yglVertex3fv(end[i % 6]);
    }
    yglEnd();
}

// Three coloured lines of the entity's axes from its origin, drawn at once.
static void RB_SurfaceAxis(void) {
    GL_Bind(tr.whiteImage);
    GL_State(GLS_DEFAULT);
    yglLineWidth(3);
    yglBegin(GL_LINES);
    yglColor3f(1, 0, 0);
    yglVertex3f(0, 0, 0);
    yglVertex3f(16, 0, 0);
    yglColor3f(0, 1, 0);
    yglVertex3f(0, 0, 0);
    yglVertex3f(0, 16, 0);
    yglColor3f(0, 0, 1);
    yglVertex3f(0, 0, 0);
    yglVertex3f(0, 0, 16);
    yglEnd();
    // Line width is GL state that outlasts this call, so it is put back to 1 for whatever draws
    // lines next.
    yglLineWidth(1);
}

void RB_SurfaceEntity(void *) {
    // The surface argument is not used: the shape comes from backEnd.currentEntity, which must be
    // set before this runs.
    switch (backEnd.currentEntity->e.reType) {
    case RT_SPRITE:
    case RT_ORIENTED_QUAD:
    case RT_SPRITE2: RB_SurfaceSprite(); break;
    case RT_BEAM: RB_SurfaceBeam(); break;
    default:
        if (!RB_SurfaceEntityShape()) RB_SurfaceAxis();  // a model that cannot be drawn, or no shape
        break;
    }
}

// ===========================================================================
// the table
// ===========================================================================

void (*rb_surfaceTable[SURFTYPE_NUM_TYPES])(void *) = {
    RB_SurfaceBad,        // SURFTYPE_BAD
    RB_SurfaceSkip,       // SURFTYPE_SKIP
    RB_SurfaceFace,       // SURFTYPE_FACE
    RB_SurfaceGrid,       // SURFTYPE_GRID
    RB_SurfaceTriangles,  // SURFTYPE_TRIANGLES
    RB_SurfacePolychain,  // SURFTYPE_POLYCHAIN
    RB_SurfaceMesh,       // SURFTYPE_MESH
    RB_MDRSurfaceAnim,  // SURFTYPE_MDR
    RB_IQMSurfaceAnim,  // SURFTYPE_IQM
    RB_SurfaceFlare,   // SURFTYPE_FLARE
    RB_SurfaceEntity,  // SURFTYPE_ENTITY
};
